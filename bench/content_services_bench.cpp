// Costs of the host's content services that run often, on the real host
// started with a bench mod (16 payout modifiers, a Junk wallet, one item and
// its shop offer) and the game bound:
// - the equipment sync's FRAME step while the equipment is unchanged (every
//   field frame pays it): goal under 1 us;
// - a shop quote, whose FNV-1a over the 4612-byte inventory dominates,
//   against one zlib CRC-32 pass over the same bytes in the same run: goal at
//   most 4 times that pass (reported as quote_per_crc);
// - a payout preview through 16 modifiers: goal under 34 us (0.1 % of the
//   console's 33.4 ms field frame).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "host/vn_api_native.h"
#include "host/vn_content_api.h"
#include "host/vn_economy_policy.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_inventory_api.h"
#include "host/vn_mods.h"
#include "host/vn_services.h"
#include "host/vn_shop_api.h"
#include "menu/save_state.h"
#include "vn_economy/vn_junk.h"

namespace {

// The goals only scale the of_goal counters, where a value below 1 meets the goal; missing one
// does not fail the run.
constexpr double kSyncGoalNs = 1000;
constexpr double kPreviewGoalNs = 34e3;
constexpr int kModifiers = 16;
constexpr const char* kOwner = "bench";

// All the modifiers share this callback. It ignores the context and does next to no work, so the
// preview figure is mainly the host's own cost per modifier.
VnRegResult Modify(const VnPayoutContext*, VnPayoutContribution* c) {
    c->add_junk = 1;
    c->factor_10000 = 10500;
    return VN_REG_OK;
}

uint32_t g_junk = 50000;
int JunkEnabled() { return 1; }
uint32_t JunkCounter() { return g_junk; }
// Spends the whole amount or nothing. The check comes first because the balance is unsigned: with
// 5 left, spending 10 returns 0 and leaves 5 instead of wrapping round.
int JunkSpend(uint32_t n) {
    if (g_junk < n) return 0;
    g_junk -= n;
    return 1;
}
const VnJunkApi kJunk = {JunkEnabled, JunkCounter, JunkSpend, nullptr, nullptr, nullptr, nullptr, nullptr};

// Static storage keeps the definitions at fixed addresses after BenchInit returns.
VnEconomyPolicyDef g_policies[kModifiers];

// Returns 0 on success and 1 at the first refusal. The registrations are expected to answer
// VN_REG_PENDING, not VN_REG_OK, so Setup checks the outcome once the host has started.
int BenchInit() {
    if (vn_reg_batch("b", 0, nullptr) != VN_REG_OK) return 1;
    for (int i = 0; i < kModifiers; ++i) {
        VnEconomyPolicyDef& d = g_policies[i];
        d.api = {1, sizeof d};
        // Every modifier needs its own key; these run from bench/m00 to bench/m15.
        std::snprintf(d.key, sizeof d.key, "bench/m%02d", i);
        std::snprintf(d.name, sizeof d.name, "Modifier");
        d.kind = VN_POLICY_MODIFIER;
        d.modifier = Modify;
        if (vn_economy_policy_register("b", &d) != VN_REG_PENDING) return 1;
    }
    VnContentDef item{};
    item.api = {1, sizeof item};
    std::snprintf(item.key, sizeof item.key, "bench/item");
    std::snprintf(item.name, sizeof item.name, "Item");
    item.revision = 1;
    item.kind = 1;
    item.native_item = 1;
    VnShopOfferDef offer{};
    offer.api = {1, sizeof offer};
    std::snprintf(offer.key, sizeof offer.key, "bench/offer");
    std::snprintf(offer.name, sizeof offer.name, "Offer");
    // The target must equal the item's key above, since this is what ties the offer to the item.
    std::snprintf(offer.target, sizeof offer.target, "bench/item");
    offer.junk_price = 10;
    offer.kind = VN_OFFER_CONTENT;
    if (vn_content_register("b", &item) != VN_REG_PENDING || vn_shop_offer_register("b", &offer) != VN_REG_PENDING)
        return 1;
    // Here 0 means success, unlike the registrations above.
    return vn_service_publish("junk", 1, &kJunk, kOwner) == 0 ? 0 : 1;
}

const VnMod kBenchMod = {kOwner, "Bench", "1.0", nullptr, BenchInit, nullptr};
// The null entry ends the list.
const VnMod* const kMods[] = {&kBenchMod, nullptr};

// The game's globals are pointed at these two objects, so they must outlive Setup.
FieldActor g_player;
Combatant g_core;

// Starts the host once with the game bound and a game on the free field: a
// gun equipped in bag slot 0 and an armour in slot 1.
void Setup() {
    // Every benchmark calls Setup, and the library may run a benchmark function several times
    // while it picks an iteration count. Any failure below aborts, so no later call goes on with a
    // half-started host.
    static bool done = false;
    if (done) return;
    done = true;
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/vn-content-bench-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    // Static, so that the pointer handed to vn_host_init stays valid after Setup returns.
    static std::string prefs = std::string(folder) + "/options.toml";
    FILE* ini = std::fopen((std::string(folder) + "/vn_mods.ini").c_str(), "w");
    // The result of fclose counts too, as buffered text may reach the disk only then.
    if (!ini || std::fputs("Manage mods/All mods=1\n", ini) < 0 || std::fclose(ini) != 0) std::abort();
    // The mod list must be in place before vn_host_init, which is expected to leave the bench mod
    // running.
    vn_host_test_reset(VnHostTestSeam{kMods});
    vn_registry_reset();
    if (vn_mod_bind_native() != 1) std::abort();
    const VnHookInit init{0, prefs.c_str()};
    vn_host_init(&init);
    // Without this check a refused mod or a missing modifier would go unnoticed and the preview
    // would time less work than its name says.
    if (!vn_mod_is_running(kOwner) || vn_economy_policy_count(VN_POLICY_MODIFIER) != kModifiers) std::abort();

    g_SaveRuntimeState.player.ilka.max_hp = 100;
    g_player.state = reinterpret_cast<FieldActorState*>(&g_core);
    g_core.action = &g_SavedBattleStateTail;
    g_core.attributes = &g_BattleEquipStateBlock;
    g_PlayerEntity = &g_player;
    g_GameStateBlock.flags = 0;
    g_GameState.flags = 0;
    InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    inv.equipment[0].iconId = 1;
    inv.equipment[0].kind = 1;
    inv.equipment[1].iconId = 2;
    inv.equipment[1].kind = 9;
    inv.slots[0] = 256;
    inv.slots[1] = 257;
    // These are indices into the equipment array filled above: entry 0 is the weapon and entry 1
    // the armour.
    g_SaveRuntimeState.player.ilka.equipped_weapon_slot = 0;
    g_SaveRuntimeState.player.ilka.equipped_armor_slot = 1;
    VnHookNewGame payload{VN_NEW_GAME_TITLE};
    vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload);
    // Run here, outside any timing, so that the first timed call already finds the equipment
    // unchanged.
    vn_equip_sync_frame(nullptr, nullptr);  // the signature remembered
}

// Returns the mean time of one call of `fn` in nanoseconds. The clock is read once per batch of
// `repeat` calls, which spreads its cost: 10 iterations of 1000 calls taking 5,000,000 ns in total
// give 500 ns. The library's own time column covers a whole batch instead.
template <typename Fn>
double NsPer(benchmark::State& state, int repeat, Fn fn) {
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < repeat; ++i) fn();
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    return total / static_cast<double>(state.iterations()) / repeat;
}

void BM_EquipSyncFrameUnchanged(benchmark::State& state) {
    Setup();
    const double ns = NsPer(state, 1000, [] { benchmark::DoNotOptimize(vn_equip_sync_frame(nullptr, nullptr)); });
    state.counters["ns"] = ns;
    state.counters["of_goal"] = ns / kSyncGoalNs;
}
BENCHMARK(BM_EquipSyncFrameUnchanged);

void BM_ShopQuoteAgainstOneCrcPass(benchmark::State& state) {
    Setup();
    const InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    double quote_ns = 0, crc_ns = 0;
    // Quote and CRC pass alternate within one iteration, so changes in machine speed weigh on both
    // sums about equally. The reading t1 ends one span and starts the other.
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        VnShopQuote q{};
        if (vn_economy_shop_quote("bench/offer", &q) != VN_REG_OK) std::abort();
        benchmark::DoNotOptimize(q);
        auto t1 = std::chrono::steady_clock::now();
        // `inv` is a reference, so sizeof gives the size of the whole inventory, not of a pointer.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(&inv), sizeof inv);
        benchmark::DoNotOptimize(crc);
        auto t2 = std::chrono::steady_clock::now();
        quote_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        crc_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["quote_ns"] = quote_ns / n;
    state.counters["crc_ns"] = crc_ns / n;
    // The iteration count cancels out, so the plain sums will do: 20,000 ns against 8,000 ns gives
    // 2.5, within the goal of 4.
    state.counters["quote_per_crc"] = quote_ns / crc_ns;
}
BENCHMARK(BM_ShopQuoteAgainstOneCrcPass);

void BM_PolicyPreviewSixteenModifiers(benchmark::State& state) {
    Setup();
    VnPayoutContext c{};
    c.api = {1, sizeof c};
    // Read after Setup, so that it is the registry's generation with the bench mod's content in
    // place.
    c.generation = vn_reg_generation();
    c.operation = 1;
    c.nominal_10000 = 123456;
    c.remainder = 77;
    c.final_factor_10000 = 12500;
    c.configurable = 1;
    // The context is shared by all calls, while each call gets a freshly zeroed result, whose
    // clearing is part of the time.
    const double ns = NsPer(state, 100, [&c] {
        VnPayoutResult r{};
        // A failed preview ends the program, so that a quick error return cannot pass for a fast
        // result.
        if (vn_economy_policy_preview(&c, &r) != VN_REG_OK) std::abort();
        benchmark::DoNotOptimize(r);
    });
    state.counters["ns"] = ns;
    // At 17,000 ns per preview this reads 0.5, half of the allowed time.
    state.counters["of_goal"] = ns / kPreviewGoalNs;
}
BENCHMARK(BM_PolicyPreviewSixteenModifiers);

}  // namespace
