// The field a battle benchmark starts from: empty script and actor pools, a
// cleared game state, the battle's boot-time reset, the player and seven enemy
// actors (not yet given battle cores).
#pragma once

#include <array>
#include <cstdint>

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

}  // namespace battlebench
