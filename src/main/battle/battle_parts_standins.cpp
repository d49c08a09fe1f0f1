// Least bodies of the battle's commands, attacks, enemies, display and powers
// until they are written. None may hold a battle mode: an enemy reports
// nothing pending, an empty target list, no effect started.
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

LUMO_STANDIN void Battle_DispatchEntityEffect() {}
LUMO_STANDIN void Battle_UpdatePlayerTurn() {}
LUMO_STANDIN void Battle_ResolveHitOnTimer() {}

LUMO_STANDIN void Battle_UpdateEnemy(FieldActor*) {}
LUMO_STANDIN int32_t Battle_ProcessActionSlot(FieldActor*) { return 1; }

LUMO_STANDIN int32_t g_BattleStatusPanelSlot;
LUMO_STANDIN int32_t g_BattleAttackAnimFrame;
LUMO_STANDIN int32_t g_BattleSpritePrimCountdown;
LUMO_STANDIN void Battle_DrawStatusPanel(int32_t, BattleStatusPanel*) {}
LUMO_STANDIN void Draw_QueuePrimitive() {}
LUMO_STANDIN void Battle_FlashGauges(int32_t) {}
LUMO_STANDIN void Battle_ResetGaugeColors() {}

LUMO_STANDIN void Battle_ApplyPlayerHit() {}
LUMO_STANDIN void Battle_AdvancePhase() {}
