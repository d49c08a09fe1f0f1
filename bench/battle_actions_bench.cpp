// The player's command-cycle frame while shot targets are chosen: seven
// enemies listed in reach and sorted, the cursor moved, the overlay drawn and
// the highlight pulsed; then one resolved hit on the selected enemy (evasion
// roll and damage). The goal: at most 33 us in a release build, a thousandth
// of the console's 33.4 ms field frame.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/pad_map.h"
#include "script/script.h"

namespace {

constexpr int kEnemies = kBattleEnemySlots;
constexpr uint8_t kEnemyType = 11;
constexpr double kFieldFrameSeconds = 33.4e-3;
constexpr uint32_t kPadNext = 0x10;

void BM_CommandCycleFrameAndHit(benchmark::State& state) {
    Script_InitNodePool();
    Script_InitNodeFreeList();
    Entity_ResetAllPools();
    Entity_InitFreePool();
    g_GameStateBlock = {};
    g_GameState.flags = 0;
    Save_InitSystem();

    const uint8_t player[2] = {0, 0};
    Scene_LoadMap(player, nullptr, 1);
    std::array<FieldActor*, kEnemies> enemies{};
    for (int i = 0; i < kEnemies; ++i) {
        const uint8_t descriptor[2] = {kEnemyType, static_cast<uint8_t>(i)};
        enemies[i] = Scene_LoadMap(descriptor, nullptr, 1);
        // Out of order, so that the sort has work to do.
        const int ring = (i * 3) % kEnemies + 1;
        enemies[i]->render_object.target_x = static_cast<int16_t>(90 * ring);
        enemies[i]->render_object.target_z = static_cast<int16_t>(40 * (i - 3));
        Entity_AllocSlot(enemies[i]);
        // Enemies stand as models (without a model bank they would not be
        // opponents).
        enemies[i]->flags &= ~static_cast<uint32_t>(ACTOR_NO_MODEL);
    }
    g_GameStateBlock.flags |= GSB_BATTLE;
    Battle_StartEncounter(0);
    Script_SignalExit();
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

    const double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
    state.counters["ppm_of_field_frame"] = 1e6 * seconds / kFieldFrameSeconds;
    char label[96];
    std::snprintf(label, sizeof label, "%.3f us a frame, %.5f %% of the 33.4 ms field frame (goal 0.1 %%)",
                  seconds * 1e6, 100 * seconds / kFieldFrameSeconds);
    state.SetLabel(label);

    g_FieldPadPressed = 0;
    g_GameStateBlock.flags &= ~GSB_BATTLE;
    Save_InitSystem();
    Script_InitNodePool();
    Entity_InitFreePool();
}
BENCHMARK(BM_CommandCycleFrameAndHit)->Unit(benchmark::kMicrosecond);

}  // namespace
