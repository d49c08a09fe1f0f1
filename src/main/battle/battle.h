// Battle services the field engine calls.
#pragma once

#include <cstdint>

struct FieldActor;

// The player's current weapon action.
struct BattleAction {
    uint16_t powerBonus;
    int16_t range;
    uint16_t reserved04;
    int16_t actionCode;  // low byte: weapon kind 0-8
    int32_t hitTrigger;
    uint32_t attackWord;
    uint32_t turnWord;
    uint8_t animMode[4];
};

// Boot-time battle reset: player battle state, live enemy count, instance
// counter, the seven enemy slots and global flags.
void Save_InitSystem();


// The player's battle action step (above 1 once the battle rebuild may go on).
extern int32_t g_IlkaActionStep;
// Sets up every battle HUD primitive packet of both draw buffers.
void Battle_DrawHPBar();

// Battle, item and player-stat services the field scripts call.
extern int32_t g_BattleModeState;
extern int16_t g_MenuFrameCommand;  // menu result of this frame

int32_t Inv_AddItem(int32_t item);
int32_t Inv_CountByValue(int32_t item);
int32_t Inv_CountTotal();
int32_t Inv_GetIlkaSlotLimit();
int32_t Inv_DispatchCommand(int32_t command, int32_t value, int32_t other, int32_t* extra);
int32_t Math_IntSqrt(int32_t value);  // floor of the square root
// Lets the player's gauges and commands run in battle.
void Script_SignalExit();
void Battle_StartEncounter(int32_t hud_corner);
void Battle_DrawActiveStatus();
void Battle_SetWindowBoundsByMode(int32_t corner);

static_assert(sizeof(BattleAction) == 24);
// The menu's copy of the action for weapon changes.
extern BattleAction g_BattleMenuActionRecord;
// Points the player actor's `state` at the player's combatant record.
void Battle_InitEquipLists(FieldActor* player);
// The per-frame battle entry (runs the menu frame itself).
void Battle_Update();
// Opens the inventory menu (`in_battle` non-zero in battle).
void Inv_OpenIlkaItemList(int32_t in_battle);
