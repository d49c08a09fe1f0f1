// Battle services the field engine calls.
#pragma once

#include <cstdint>

#include "battle/battle_records.h"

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

// Script access to battle fields: the player's combatant (unknown ids read
// -1000), another actor's battle core (nothing for an actor without one).
int32_t Battle_GetContextField(int32_t field_id);
void Battle_SetContextField(int32_t field_id, int32_t value);
int32_t Battle_GetEnemyContextField(FieldActor* actor, int32_t field_id);
void Entity_WriteFieldByCmd(FieldActor* actor, int32_t field_id, int32_t value);
// Action records of an actor's battle core (nothing above record 5 or
// without a core).
void Battle_SetEntryCoords(FieldActor* actor, int32_t pair, int32_t a, int32_t b);
void Script_SetObjAnimEntry12(FieldActor* actor, int32_t index, int32_t effect_type, int32_t enter_mode,
                              int32_t exit_mode, int32_t power, int32_t param0, int32_t param1, int32_t param2,
                              int32_t param3, int32_t category, int32_t frame);
void Script_SetObjAnimEntry5(FieldActor* actor, int32_t index, int32_t effect_type, int32_t enter_mode,
                             int32_t exit_mode, int32_t power);
// Starts or follows action record 0-5: 1 outside battle or when it has
// ended, 0 or 2 while it runs.
int32_t Entity_TriggerAnimEvent(FieldActor* actor, int32_t record);
// Gives an actor an enemy battle core from the seven enemy slots.
void Entity_AllocSlot(FieldActor* actor);
// Facing angle of `target` relative to `viewer`, -4095..4095.
int32_t Battle_CalcRelativeAngle(FieldActor* viewer, FieldActor* target);
// The secondary effect of an enemy's attack on the player.
void Battle_ApplyEnemyAttack(FieldActor* enemy);
// Applies a recovery or cure item to the player.
void Battle_ApplyDamage(int32_t item);
// One periodic HP drain step of the player.
void Battle_SubActionStep();
// Removes one of `item` from the bag: 0, or -1 when none is held.
int32_t Inv_FindItemById(int32_t item);

// The player's combatant, taken from the player actor every battle frame.
extern Combatant* g_ActiveActor;
// The player action a hit interrupted, resumed when the hit reaction ends.
extern uint8_t g_BattleHitActionMode;
extern uint8_t g_BattleHitActionSubmode;   // its last frame
extern int32_t g_BattleHitActionParam;     // frame to resume at, 16.16
extern uint8_t g_BattleHitActionPending;
// The enemy that last hit the player, for the counter-attack.
extern FieldActor* g_BattlePendingEnemySpawn;
// Frames left of the player's timed effects A (state bit 8) and B (bit 24).
extern int16_t g_ActorEffectFlag100Timer;
extern int8_t g_IlkaStatusEffectTimer;
