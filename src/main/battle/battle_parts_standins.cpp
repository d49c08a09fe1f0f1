// Least bodies of the battle's commands, attacks and powers until they are
// written. None may hold a battle mode: an empty target list, no effect
// started.
#include "battle/battle_parts.h"
#include "lumo/standin.h"

LUMO_STANDIN void Battle_SetupEnemyAnims() {}
LUMO_STANDIN int32_t Battle_BuildTargetList() {
    g_BattleTargetList[0].actor = nullptr;
    return 0;
}
LUMO_STANDIN void Battle_CycleTarget(int32_t) {}
LUMO_STANDIN void Battle_InitFadeVars() {}
LUMO_STANDIN void Battle_MarkActiveEntities(BattleTarget*, int32_t) {}
LUMO_STANDIN void BattleCmd_UndoPending() {}
LUMO_STANDIN void Battle_SyncEnemyAttributes() {}
LUMO_STANDIN void Battle_CopyPadStateToRecord() {}
LUMO_STANDIN void Inv_BuildWeaponList(int32_t, BattleAction*) {}
LUMO_STANDIN int32_t BattleCmd_CommitAmmoAndUpdate(BattleAction*) { return 0; }
LUMO_STANDIN void Battle_SortTargets(BattleTarget*, int32_t, int32_t) {}
LUMO_STANDIN void Battle_SwapRecords(BattleTarget*, int32_t, int32_t) {}
LUMO_STANDIN void Battle_StepPlayerTurn(BattleTarget*, int32_t, int32_t) {}
LUMO_STANDIN int32_t Battle_CalcDistToPlayer(FieldActor*, FieldActor*) { return 0; }
LUMO_STANDIN int32_t Battle_CalcAngleToTarget(const RenderObjectEntity*, const int32_t*) { return 0; }

