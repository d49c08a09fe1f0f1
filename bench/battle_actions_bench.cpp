// The player's command-cycle frame while shot targets are chosen: seven
// enemies listed in reach and sorted, the cursor moved, the overlay drawn and
// the highlight pulsed; then one resolved hit on the selected enemy (evasion
// roll and damage). The goal: at most 33 us in a release build, a thousandth
// of the console's 33.4 ms field frame.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/pad_map.h"
#include "script/script.h"

#include "battle_bench_setup.h"

namespace {

using battlebench::kEnemies;
constexpr uint32_t kPadNext = 0x10;

void BM_CommandCycleFrameAndHit(benchmark::State& state) {
    std::array<FieldActor*, kEnemies> enemies = battlebench::SpawnPlayerAndEnemies();

    for (int i = 0; i < kEnemies; ++i) {
        // Out of order, so that the sort has work to do.
        const int ring = (i * 3) % kEnemies + 1;
        enemies[i]->render_object.target_x = static_cast<int16_t>(90 * ring);
        enemies[i]->render_object.target_z = static_cast<int16_t>(40 * (i - 3));
        // Enemies stand as models (without a model bank they would not be
        // opponents).
        enemies[i]->flags &= ~static_cast<uint32_t>(ACTOR_NO_MODEL);
    }
    battlebench::StartBattleWithGauges(enemies);
    Combatant* core = AsCombatant(g_PlayerEntity->state);
    core->action->range = 1000;
    core->action->turnWord = 0x11 | 2u << 6;  // a cone: the widest highlight search

    const auto revive = [&] {
        for (FieldActor* e : enemies) {
            EnemyCombatant* c = AsEnemyCombatant(e->state);
            c->hpAlive = 1000;
            c->coreFlags &= ~kEnemyHitLanded;
        }
    };
    int64_t full_lists = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        revive();
        g_BattleTargetCount = Battle_BuildTargetList();
        full_lists += g_BattleTargetCount == kEnemies;
        g_FieldPadPressed = kPadNext;
        Battle_CycleTarget(0);
        FieldActor* target = g_BattleTargetList[g_BattleTargetIndex].actor;
        Battle_CheckEvasion(target, &g_EvasionOutcome, 0);
        Battle_StepEnemyMovement(target);
        benchmark::ClobberMemory();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (full_lists != state.iterations()) state.SkipWithError("a frame did not list seven targets");

    battlebench::ReportShareOfFieldFrame(state, elapsed);

    g_FieldPadPressed = 0;
    g_GameStateBlock.flags &= ~GSB_BATTLE;
    Save_InitSystem();
    Script_InitNodePool();
    Entity_InitFreePool();
}
BENCHMARK(BM_CommandCycleFrameAndHit)->Unit(benchmark::kMicrosecond);

}  // namespace
