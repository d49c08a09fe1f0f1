#include "battle_parts_fake.h"

#include <string>

namespace {

void RecordArgs(const char* name, std::initializer_list<long long> args) {
    std::string s = name;
    s += '(';
    bool first = true;
    for (long long a : args) {
        if (!first) s += ',';
        s += std::to_string(a);
        first = false;
    }
    s += ')';
    fakes::Record(s.c_str());
}

}  // namespace

void Battle_SetupEnemyAnims() { fakes::Record("Battle_SetupEnemyAnims"); }
int32_t Battle_BuildTargetList() {
    fakes::Record("Battle_BuildTargetList");
    if (fakes::BattlePartsMock::current) return fakes::BattlePartsMock::current->Battle_BuildTargetList();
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
void Battle_SyncEnemyAttributes() { fakes::Record("Battle_SyncEnemyAttributes"); }
void Battle_CopyPadStateToRecord() { fakes::Record("Battle_CopyPadStateToRecord"); }
void Inv_BuildWeaponList(int32_t, BattleAction*) { fakes::Record("Inv_BuildWeaponList"); }

void Battle_DispatchEntityEffect() { fakes::Record("Battle_DispatchEntityEffect"); }
FAKE_VOID(BattlePartsMock, Battle_UpdatePlayerTurn, (), ())
void Battle_ResolveHitOnTimer() { fakes::Record("Battle_ResolveHitOnTimer"); }

FAKE_VOID(BattlePartsMock, Battle_UpdateEnemy, (FieldActor * enemy), (enemy))
FAKE_RET(BattlePartsMock, int32_t, Battle_ProcessActionSlot, (FieldActor * enemy), (enemy), 1)

int32_t g_BattleStatusPanelSlot;
int32_t g_BattleAttackAnimFrame;
int32_t g_BattleSpritePrimCountdown;
void Battle_DrawStatusPanel(int32_t mode, BattleStatusPanel* panel) {
    RecordArgs("Battle_DrawStatusPanel", {mode, panel ? panel->value : 0, panel ? panel->timer : 0});
}
void Draw_QueuePrimitive() { fakes::Record("Draw_QueuePrimitive"); }
void Battle_FlashGauges(int32_t energy) { RecordArgs("Battle_FlashGauges", {energy}); }
void Battle_ResetGaugeColors() { fakes::Record("Battle_ResetGaugeColors"); }

FAKE_VOID(BattlePartsMock, Battle_ApplyPlayerHit, (), ())
FAKE_VOID(BattlePartsMock, Battle_AdvancePhase, (), ())

void Menu_MainUpdate(int32_t turn_state) {
    RecordArgs("Menu_MainUpdate", {turn_state});
    if (fakes::BattlePartsMock::current) fakes::BattlePartsMock::current->Menu_MainUpdate(turn_state);
}
void Menu_SaveOverlayDraw() { fakes::Record("Menu_SaveOverlayDraw"); }
void Save_DrawSlotMetadata() { fakes::Record("Save_DrawSlotMetadata"); }

// Services the encounter flow calls that are still stand-ins: the item list,
// the HUD corner, the player's status block and the write-back of HP and
// ammunition at the end of a battle.
void Inv_OpenIlkaItemList(int32_t in_battle) { RecordArgs("Inv_OpenIlkaItemList", {in_battle}); }
void Battle_SetWindowBoundsByMode(int32_t corner) { RecordArgs("Battle_SetWindowBoundsByMode", {corner}); }
void Battle_DrawActiveStatus() { fakes::Record("Battle_DrawActiveStatus"); }
void BattleCmd_SyncActiveAmmo() { fakes::Record("BattleCmd_SyncActiveAmmo"); }
