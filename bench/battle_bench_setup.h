// The field a battle benchmark starts from: empty script and actor pools, a
// cleared game state, the battle's boot-time reset, the player and seven enemy
// actors (not yet given battle cores).
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "battle/battle.h"
#include "battle/battle_state.h"
#include "battle/battle_parts.h"
#include "boot/field/game_state.h"
#include "fieldfx/fieldfx.h"
#include "libgpu/libgpu.h"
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

inline constexpr int kOrderingEntries = 4096;
inline constexpr size_t kPacketAreaBytes = 57344;

// Both draw buffers' ordering tables and effect packet areas, as the field's
// frame loop provides them, with the battle display's primitives built.
inline void SetUpDrawBuffers() {
    static std::vector<OT_TYPE> ordering[2] = {std::vector<OT_TYPE>(kOrderingEntries),
                                               std::vector<OT_TYPE>(kOrderingEntries)};
    static std::vector<uint8_t> area[2] = {std::vector<uint8_t>(kPacketAreaBytes), std::vector<uint8_t>(kPacketAreaBytes)};
    for (int s = 0; s < 2; ++s) {
        ClearOTagR(ordering[s].data(), kOrderingEntries);
        g_GameState.render_buffers.ordering[s] = ordering[s].data();
        g_GameState.render_buffers.animation[s] = area[s].data();
    }
    Battle_DrawHPBar();
}

// What the field's frame loop does before a frame draws: the other draw
// buffer, its ordering table cleared and its packet area empty.
inline void BeginDrawFrame() {
    g_ActiveDrawSlot ^= 1;
    ClearOTagR(g_GameState.render_buffers.ordering[g_ActiveDrawSlot & 1], kOrderingEntries);
    g_DrawPacketOffset = 0;
}

// Gives every enemy a battle core with HP to spare, sets up the draw buffers
// and starts a battle with the gauges on.
inline void StartBattleWithGauges(const std::array<FieldActor*, kEnemies>& enemies) {
    SetUpDrawBuffers();
    for (FieldActor* e : enemies) {
        Entity_AllocSlot(e);
        EnemyCombatant& core = *AsEnemyCombatant(e->state);
        core.hpAlive = core.hpAliveCap = core.previousHP = 1000000;
    }
    // The player with a new game's HP: a player at 0 HP falls in the first frame.
    if (g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr) {
        Combatant& player = *AsCombatant(g_PlayerEntity->state);
        player.curHP = player.hpMirror = player.maxHP = 300;
    }
    g_GameStateBlock.flags |= GSB_BATTLE;
    Battle_StartEncounter(0);
    Script_SignalExit();
}

// Reports the time a frame took over the run and its share of the console's
// field frame against the goal (`goal_percent` of the frame; 0.1 % is 1000
// parts per million), with the ratio to the goal (at most 1 meets it).
inline void ReportShareOfFieldFrame(benchmark::State& state, std::chrono::steady_clock::duration elapsed,
                                    double goal_percent = 0.1) {
    const double seconds = std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
    const double goal_seconds = goal_percent / 100 * kFieldFrameSeconds;
    state.counters["ppm_of_field_frame"] = 1e6 * seconds / kFieldFrameSeconds;
    state.counters["ratio_to_goal"] = seconds / goal_seconds;
    char label[128];
    std::snprintf(label, sizeof label, "%.3f us a frame, %.5f %% of the 33.4 ms field frame (goal %g %%: ratio %.4f)",
                  seconds * 1e6, 100 * seconds / kFieldFrameSeconds, goal_percent, seconds / goal_seconds);
    state.SetLabel(label);
}

}  // namespace battlebench
