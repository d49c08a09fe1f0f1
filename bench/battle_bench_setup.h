// The field a battle benchmark starts from: empty script and actor pools, a
// cleared game state, the battle's boot-time reset, the player and seven enemy
// actors (not yet given battle cores).
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "battle/battle.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "script/script.h"

namespace battlebench {

inline constexpr int kEnemies = kBattleEnemySlots;
inline constexpr uint8_t kEnemyType = 11;
inline constexpr double kFieldFrameSeconds = 33.4e-3;

// No task block: the actors run no script, and without a model bank they
// draw nothing.
inline std::array<FieldActor*, kEnemies> SpawnPlayerAndEnemies() {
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
    }
    return enemies;
}

// Reports the time a frame took over the run and its share of the console's
// field frame (the goal: at most 0.1 %, 1000 parts per million).
inline void ReportShareOfFieldFrame(benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
    state.counters["ppm_of_field_frame"] = 1e6 * seconds / kFieldFrameSeconds;
    char label[96];
    std::snprintf(label, sizeof label, "%.3f us a frame, %.5f %% of the 33.4 ms field frame (goal 0.1 %%)",
                  seconds * 1e6, 100 * seconds / kFieldFrameSeconds);
    state.SetLabel(label);
}

}  // namespace battlebench
