// Player movement: the rule tables that pick stand, walk, run or turn from the
// field-pad bits and the player's action, and the routines they run.
#pragma once

#include <cstdint>

// Movement lock: bit 0 takes pad control from the player; bit 4 scrambles
// the controls (set while the player's confusion status runs).
extern uint32_t g_FieldMoveLock;
inline constexpr uint32_t FIELD_MOVE_LOCKED = 0x1;
inline constexpr uint32_t FIELD_MOVE_SCRAMBLED = 0x10;

struct SceneFlagRecord;
// The player's movement rules, indexed by input mode (the player's action,
// or 17 while its state turns it in place).
extern SceneFlagRecord* g_EntityInputRulesByMode[50];

// Player actions of the field.
inline constexpr int32_t PLAYER_ACTION_TURN = 17;
inline constexpr int32_t PLAYER_ACTION_STAND = 21;
inline constexpr int32_t PLAYER_ACTION_WALK = 22;
inline constexpr int32_t PLAYER_ACTION_RUN = 23;

// The rule routines: (player actor, input mode). In battle the combatant's
// base action and battle move take the place of stand, walk and run.
// Stand: stops the player and starts action 21.
void Scene_Init(void* actor, int32_t* mode);
// Keeps the base action (the combatant's in battle; stand outside it).
void Scene_SyncEntityAction(void* actor, int32_t* mode);
// Walk (the battle move in battle).
void Scene_UpdatePlayerEntity(void* actor, int32_t* mode);
// Run (the battle move in battle).
void Scene_UpdateEntityFacing(void* actor, int32_t* mode);
// Turns the player in place toward the pad's direction; the velocity stays.
void Scene_UpdateEntityFacingFromPad(void* actor, int32_t* mode);
