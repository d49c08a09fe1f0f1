/*
 * Replaces a set of battle services with functions that log the call and do none of the work, so
 * code can be tested by what it asked for. The plain functions write their own entry through
 * `fakes::Record`; those made with FAKE_VOID and FAKE_RET also hand the call to an installed
 * `BattleMock`. Several names, such as `Battle_ApplyDamage` and `Battle_CalcDistToPlayer`, are
 * defined again in battle_parts_fake.cpp, so one binary cannot link both object files.
 */
#include "battle_fake.h"

#include <string>

#include "battle/battle_parts.h"

void Save_InitSystem() { fakes::Record("Save_InitSystem"); }
void Battle_InitEquipLists(FieldActorState**) { fakes::Record("Battle_InitEquipLists"); }
void Battle_Update() { fakes::Record("Battle_Update"); }
// The argument is part of the recorded text: a call with 2 leaves `Battle_StartEncounter(2)`,
// which an expectation on the bare name would not equal.
void Battle_StartEncounter(int32_t hud_corner) {
    fakes::Record(("Battle_StartEncounter(" + std::to_string(hud_corner) + ")").c_str());
}
void Script_SignalExit() { fakes::Record("Script_SignalExit"); }
void Inv_OpenIlkaItemList(int32_t in_battle) {
    fakes::Record(("Inv_OpenIlkaItemList(" + std::to_string(in_battle) + ")").c_str());
}

// With no mock installed this answers -1000 while the enemy lookup below answers 0, so a test that
// depends on a field's value must supply it.
FAKE_RET(BattleMock, int32_t, Battle_GetContextField, (int32_t field_id), (field_id), -1000)
FAKE_VOID(BattleMock, Battle_SetContextField, (int32_t field_id, int32_t value), (field_id, value))
FAKE_RET(BattleMock, int32_t, Battle_GetEnemyContextField, (FieldActor * actor, int32_t field_id), (actor, field_id),
         0)
FAKE_VOID(BattleMock, Entity_WriteFieldByCmd, (FieldActor * actor, int32_t field_id, int32_t value),
          (actor, field_id, value))
FAKE_VOID(BattleMock, Battle_SetEntryCoords, (FieldActor * actor, int32_t pair, int32_t a, int32_t b),
          (actor, pair, a, b))
FAKE_VOID(BattleMock, Script_SetObjAnimEntry12,
          (FieldActor * actor, int32_t index, int32_t effect_type, int32_t enter_mode, int32_t exit_mode,
           int32_t power, int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t category, int32_t frame),
          (actor, index, effect_type, enter_mode, exit_mode, power, p0, p1, p2, p3, category, frame))
FAKE_VOID(BattleMock, Script_SetObjAnimEntry5,
          (FieldActor * actor, int32_t index, int32_t effect_type, int32_t enter_mode, int32_t exit_mode,
           int32_t power),
          (actor, index, effect_type, enter_mode, exit_mode, power))
FAKE_RET(BattleMock, int32_t, Entity_TriggerAnimEvent, (FieldActor * actor, int32_t record), (actor, record), 1)
FAKE_VOID(BattleMock, Entity_AllocSlot, (FieldActor * actor), (actor))
FAKE_RET(BattleMock, int32_t, Battle_CalcRelativeAngle, (FieldActor * viewer, FieldActor* target), (viewer, target),
         0)
FAKE_VOID(BattleMock, Battle_ApplyEnemyAttack, (FieldActor * enemy), (enemy))
FAKE_VOID(BattleMock, Battle_ApplyDamage, (int32_t item), (item))
FAKE_VOID(BattleMock, Battle_SubActionStep, (), ())

// The rest of the battle's geometry, which the target list reaches: every
// actor is at the player.
int32_t Battle_CalcDistToPlayer(FieldActor*, FieldActor*) {
    fakes::Record("Battle_CalcDistToPlayer");
    return 0;
}
// Neither pointer is read: the angle is 0 for whatever model and position come in, null included.
int32_t Battle_CalcAngleToTarget(const RenderObjectEntity*, const int32_t*) {
    fakes::Record("Battle_CalcAngleToTarget");
    return 0;
}
