/*
 * Stands in for the battle's targeting, turn, hit and command functions, so that a caller can be
 * driven one step at a time with known answers. Most functions log their name or their integer
 * arguments and return a constant; pointer arguments are left out of the log. A test that needs
 * other behaviour installs `BattlePartsMock`, which the FAKE_ functions and the two hand-written
 * target functions consult after recording. A few command helpers leave no record, so a test
 * cannot count calls to them.
 */
#include "battle_parts_fake.h"

#include "menu/input_queue.h"

using fakes::RecordArgs;

void Battle_SetupEnemyAnims() { fakes::Record("Battle_SetupEnemyAnims"); }
// An installed mock takes over completely: it supplies the count, and the list must be filled by
// the test or the mock's action, since the lines after the return are skipped.
int32_t Battle_BuildTargetList() {
    fakes::Record("Battle_BuildTargetList");
    if (fakes::BattlePartsMock::current) return fakes::BattlePartsMock::current->Battle_BuildTargetList();
    // Empties the first entry to agree with the count of 0, so a target left by an earlier test is
    // not found there. Later entries keep their contents.
    g_BattleTargetList[0].actor = nullptr;
    return 0;
}
void Battle_CycleTarget(int32_t mode) {
    RecordArgs("Battle_CycleTarget", {mode});
    if (fakes::BattlePartsMock::current) fakes::BattlePartsMock::current->Battle_CycleTarget(mode);
}
void Battle_InitFadeVars() { fakes::Record("Battle_InitFadeVars"); }
void Battle_MarkActiveEntities(BattleTarget*, int32_t index) { RecordArgs("Battle_MarkActiveEntities", {index}); }
FAKE_VOID(BattlePartsMock, BattleCmd_UndoPending, (), ())
FAKE_RET(BattlePartsMock, int32_t, BattleCmd_LastItemKept, (), (), 0)
void Battle_SyncEnemyAttributes() { fakes::Record("Battle_SyncEnemyAttributes"); }
void Battle_CopyPadStateToRecord() { fakes::Record("Battle_CopyPadStateToRecord"); }
void Inv_BuildWeaponList(int32_t, BattleAction*) { fakes::Record("Inv_BuildWeaponList"); }
int32_t BattleCmd_CommitAmmoAndUpdate(BattleAction*) {
    fakes::Record("BattleCmd_CommitAmmoAndUpdate");
    return 0;
}
// Only the range is logged and the entries stay in the order they had, so a test must set up its
// list already in the order it wants.
void Battle_SortTargets(BattleTarget*, int32_t first, int32_t last) { RecordArgs("Battle_SortTargets", {first, last}); }
void Battle_SwapRecords(BattleTarget*, int32_t i, int32_t j) { RecordArgs("Battle_SwapRecords", {i, j}); }
void Battle_StepPlayerTurn(BattleTarget*, int32_t index, int32_t mode) {
    RecordArgs("Battle_StepPlayerTurn", {index, mode});
}
int32_t Battle_CalcDistToPlayer(FieldActor*, FieldActor*) {
    fakes::Record("Battle_CalcDistToPlayer");
    return 0;
}
int32_t Battle_CalcAngleToTarget(const RenderObjectEntity*, const int32_t*) {
    fakes::Record("Battle_CalcAngleToTarget");
    return 0;
}

void Battle_DispatchEntityEffect() { fakes::Record("Battle_DispatchEntityEffect"); }
FAKE_VOID(BattlePartsMock, Battle_UpdatePlayerTurn, (), ())
void Battle_ResolveHitOnTimer() { fakes::Record("Battle_ResolveHitOnTimer"); }
// Reports 1 on the first call and every later one, so an action never spans several calls here.
int32_t Battle_StepCharacterAction(BattleInitSlot*) {
    fakes::Record("Battle_StepCharacterAction");
    return 1;
}
void Battle_FinalizeAttackResult() { fakes::Record("Battle_FinalizeAttackResult"); }
// Both fields are written on every call, so the caller never reads an unset outcome. `outcome` is
// not checked and must not be null.
void Battle_CheckEvasion(FieldActor*, BattleEvasionOutcome* outcome, int32_t attack_type) {
    RecordArgs("Battle_CheckEvasion", {attack_type});
    outcome->status = 0;
    outcome->reaction = 0;
}
void Battle_StepEnemyMovement(FieldActor*) { fakes::Record("Battle_StepEnemyMovement"); }
void Battle_UpdateEntityFacing(FieldActor*) { fakes::Record("Battle_UpdateEntityFacing"); }
void Battle_StartEnemyAttackEffect(FieldActor*) { fakes::Record("Battle_StartEnemyAttackEffect"); }

FAKE_VOID(BattlePartsMock, Battle_ApplyPlayerHit, (), ())
FAKE_VOID(BattlePartsMock, Battle_AdvancePhase, (), ())
void Battle_ApplySpellEffect(int32_t power, FieldActor*) { RecordArgs("Battle_ApplySpellEffect", {power}); }
int32_t Battle_StepIlkaAction() {
    fakes::Record("Battle_StepIlkaAction");
    return 1;
}
void Battle_ApplyDamage(int32_t item) { RecordArgs("Battle_ApplyDamage", {item}); }

// The command stack's reset and the write-back of HP and ammunition at the end
// of a battle.
void BattleCmd_ResetTableCursor() { fakes::Record("BattleCmd_ResetTableCursor"); }
void BattleCmd_SyncActiveAmmo() { fakes::Record("BattleCmd_SyncActiveAmmo"); }

// ---- What the item code, the stats, the menus and the actor contacts call of
// ---- the commands and the geometry: recorded, with the least results.
void Inv_SetActiveList(int32_t mode, void*) { RecordArgs("Inv_SetActiveList", {mode}); }
// This pair works on the real `g_MenuCommandResult` and is not recorded: if a test stores 7 there,
// the getter returns 7 until the clear sets it back to 0.
void Menu_ClearCommandResult() { g_MenuCommandResult = 0; }
int32_t Menu_GetCommandResult() { return g_MenuCommandResult; }
void BattleCmd_LoadWeaponModifiers() { fakes::Record("BattleCmd_LoadWeaponModifiers"); }
// The maximum is optional, so a caller that wants only the remaining count may pass null. Both
// numbers are 0, which means code under test always sees an empty weapon.
int32_t BattleCmd_GetRemainingAmmo(int32_t* max_out) {
    if (max_out != nullptr) *max_out = 0;
    return 0;
}
void BattleCmd_CommitAndSyncAmmo(int32_t item) { RecordArgs("BattleCmd_CommitAndSyncAmmo", {item}); }
// The value goes to the log alone; no HP is stored, so a test checks the recorded argument and not
// the state afterwards.
void BattleCmd_SetCurrentHP(int32_t value) { RecordArgs("BattleCmd_SetCurrentHP", {value}); }
void BattleCmd_SetCurrentMP(int32_t value) { RecordArgs("BattleCmd_SetCurrentMP", {value}); }
void BattleCmd_ChangeWeaponAndSync(int32_t power) { RecordArgs("BattleCmd_ChangeWeaponAndSync", {power}); }
// No slot is ever handed out, so callers always get the null result, and nothing is recorded.
BattleCmdEntry* BattleCmd_AllocSlot() { return nullptr; }
int32_t Battle_CalcRelativeAngle(FieldActor*, FieldActor*) {
    fakes::Record("Battle_CalcRelativeAngle");
    return 0;
}
