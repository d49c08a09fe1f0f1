// Costs of the economy mod's work that runs often:
// - the loot tick on the free field with a full bag and trunk walked by the
//   sweep (every field frame pays it): goal under 33 us, 0.1 % of the
//   console's 33.4 ms field frame;
// - one battle of the payout engine with every reward switched on, against
//   64 plain xorshift steps in the same run: goal at most 4 times those
//   steps (reported as battle_per_64_steps).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field_frame_goal.h"
#include "host/vn_api_native.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mods.h"
#include "menu/save_state.h"
#include "vn_economy/vn_econ_engine.h"
#include "vn_economy/vn_loot.h"

namespace {

constexpr double kTickGoalPercent = 0.1;
constexpr double kBattleGoalRatio = 4;

FieldActor g_player;
Combatant g_core;

// Starts the host once with the economy mod alone and a game on the free
// field whose bag (50 slots) and trunk hold items other than Junk.
void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    char folder[] = "/tmp/vn-economy-bench-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    static std::string prefs = std::string(folder) + "/options.toml";
    FILE* ini = std::fopen((std::string(folder) + "/vn_mods.ini").c_str(), "w");
    if (!ini || std::fputs("Manage mods/All mods=1\n", ini) < 0 || std::fclose(ini) != 0) std::abort();
    static const VnMod* mods[2] = {nullptr, nullptr};
    for (int i = 0; g_vn_mods[i] != nullptr; ++i)
        if (std::strcmp(g_vn_mods[i]->id, "vn_economy") == 0) mods[0] = g_vn_mods[i];
    if (mods[0] == nullptr) std::abort();
    vn_host_test_reset(VnHostTestSeam{mods});
    const VnHookInit init{0, prefs.c_str()};
    vn_host_init(&init);
    if (!vn_mod_is_running("vn_economy")) std::abort();
    g_SaveRuntimeState.player.ilka.max_hp = 100;
    g_SaveRuntimeState.player.ilka.inventory_slot_count = 50;
    g_player.state = reinterpret_cast<FieldActorState*>(&g_core);
    g_PlayerEntity = &g_player;
    g_GameStateBlock.flags = 0;
    g_GameState.flags = 0;
    InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    for (int16_t& s : inv.slots) s = 14;
    for (int16_t& s : inv.storage) s = 15;
    vn_loot_tick();
    if (!vn_free_field() || !vn_game_loaded()) std::abort();
}

void BM_LootTickFullBagAndTrunk(benchmark::State& state) {
    Setup();
    constexpr int kRepeat = 1000;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRepeat; ++i) vn_loot_tick();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ReportFieldFrameShare(state, total / static_cast<double>(state.iterations()) / kRepeat, kTickGoalPercent);
}
BENCHMARK(BM_LootTickFullBagAndTrunk);

int Pricing(const VnPayoutContext* ctx, VnPayoutResult* result) {
    result->junk = ctx->nominal_10000 / 10000;
    result->remainder = ctx->remainder;
    return 0;
}

void BM_EconBattleAgainst64XorshiftSteps(benchmark::State& state) {
    VnEconConfig config{};
    config.engine = 1;
    config.algorithm = 1;
    config.price_pct = 100;
    config.flags = 0xFF;
    config.income = 3;
    config.boss_income = 10;
    config.payment_chance = 5000;
    config.item_chance = 5000;
    config.super_chance = 3000;
    config.duper_chance = 2000;
    config.super_value = 10;
    config.duper_value = 20;
    config.performance_pct = 50;
    config.steal_junk = 2;
    VnEconProgress start{};
    vn_econ_seed(&start, 7);
    start.next_sequence = 1;
    VnEconBattleIn in{};
    in.exp = 80;
    in.wallet_room = 99999;
    in.hits = 1;
    in.has_list = 1;
    in.econ_missing = 0xF;
    in.preview = Pricing;
    constexpr int kRepeat = 1000;
    double battle_ns = 0, steps_ns = 0;
    uint32_t x = 1;
    for (auto _ : state) {
        VnEconProgress progress = start;
        VnEconBattleOut out;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRepeat; ++i) {
            progress.pending[0] = progress.pending[1] = progress.pending[2] = VnEconPending{};
            vn_econ_battle(&config, &progress, &in, &out);
            benchmark::DoNotOptimize(out);
        }
        battle_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRepeat; ++i) {
            for (int k = 0; k < 64; ++k) x = vn_econ_xorshift(x);
            benchmark::DoNotOptimize(x);
        }
        steps_ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        start = progress;
    }
    state.counters["battle_ns"] = battle_ns / static_cast<double>(state.iterations()) / kRepeat;
    state.counters["steps_ns"] = steps_ns / static_cast<double>(state.iterations()) / kRepeat;
    state.counters["battle_per_64_steps"] = battle_ns / steps_ns;
    state.counters["ratio_to_goal"] = battle_ns / steps_ns / kBattleGoalRatio;
}
BENCHMARK(BM_EconBattleAgainst64XorshiftSteps);

}  // namespace
