// One battle frame in mode 0: the player with its gauges on, seven enemies
// that took the seven enemy slots, and a full action queue of 45 entries;
// the enemies update and the status block is drawn. The goal: at most 33 us
// a frame in a release build, a thousandth of the console's 33.4 ms field
// frame.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "battle/battle.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "script/script.h"

#include "battle_bench_setup.h"

namespace {

using battlebench::kEnemies;

void BM_BattleModeZeroFrame(benchmark::State& state) {
    std::array<FieldActor*, kEnemies> enemies = battlebench::SpawnPlayerAndEnemies();

    for (int i = 0; i < kEnemies; ++i) enemies[i]->pos_x = (200 * (i + 1)) << 16;
    battlebench::StartBattleWithGauges(enemies);

    // The queue as the command cycle leaves it: 45 shots on the enemies in
    // turn, from one cycle slot.
    std::array<BattleInitSlot, kBattleQueueEntries> queue{};
    for (int k = 0; k < kBattleQueueEntries; ++k) {
        queue[k].actor = enemies[k % kEnemies];
        queue[k].command = BATTLE_CMD_SHOT;
        queue[k].actionGeneration = 1;
    }
    auto fill_queue = [&] {
        for (int k = 0; k < kBattleQueueEntries; ++k) g_BattleActionQueue[k] = queue[k];
        g_BattleActionQueueCount = kBattleQueueEntries;
        g_BattleActionIndex = 0;
    };

    // A frame counts itself only when it runs the whole of mode 0 (the
    // gauges on).
    const int32_t counted_before = g_BattleFrameCounter;
    int64_t frames_in_mode_0 = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fill_queue();
        battlebench::BeginDrawFrame();
        Battle_Update();
        frames_in_mode_0 += g_BattleModeState == BATTLE_MODE_RUNNING;
        benchmark::ClobberMemory();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (frames_in_mode_0 != state.iterations()) state.SkipWithError("a frame left mode 0");
    if (g_BattleFrameCounter - counted_before != static_cast<int32_t>(state.iterations()))
        state.SkipWithError("a frame did not run the whole of mode 0");
    if (g_BattleLiveEnemyCount != kEnemies) state.SkipWithError("not seven live enemies");
    for (FieldActor* e : enemies)
        if (!e->state) state.SkipWithError("an enemy has no battle core");
    if (!g_PlayerEntity || !g_PlayerEntity->state) state.SkipWithError("the player has no battle core");

    battlebench::ReportShareOfFieldFrame(state, elapsed);

    g_GameStateBlock.flags &= ~GSB_BATTLE;
    g_BattleActionQueueCount = 0;
    Save_InitSystem();
    Script_InitNodePool();
    Entity_InitFreePool();
}
BENCHMARK(BM_BattleModeZeroFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
