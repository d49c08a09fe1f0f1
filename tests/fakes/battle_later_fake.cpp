/*
 * Lets battle code run without its enemy, display and menu side: the calls are logged, nothing is
 * drawn, and the globals that side would own are defined here. Two enemy functions and
 * `Menu_MainUpdate` also reach `BattlePartsMock` when a test has installed one. The few results
 * are fixed or taken from shared state.
 */
#include "battle_later_fake.h"

#include "battle/battle_state.h"
#include "menu/input_queue.h"

using fakes::RecordArgs;

FAKE_VOID(BattlePartsMock, Battle_UpdateEnemy, (FieldActor * enemy), (enemy))
FAKE_RET(BattlePartsMock, int32_t, Battle_ProcessActionSlot, (FieldActor * enemy), (enemy), 1)

int32_t g_BattleStatusPanelSlot;
// These globals start at zero and no function in this file writes them, so a value set during one
// test stays until something else resets it.
int32_t g_BattleAttackAnimFrame;
int32_t g_BattleSpritePrimCountdown;
// The panel is optional. Mode 1 with value 30 and timer 5 logs 1, 30, 5; a null panel logs 1, 0,
// 0, the same as a panel holding zeros.
void Battle_DrawStatusPanel(int32_t mode, BattleStatusPanel* panel) {
    RecordArgs("Battle_DrawStatusPanel", {mode, panel ? panel->value : 0, panel ? panel->timer : 0});
}
void Draw_QueuePrimitive() { fakes::Record("Draw_QueuePrimitive"); }
void Battle_FlashGauges(int32_t energy) { RecordArgs("Battle_FlashGauges", {energy}); }
void Battle_ResetGaugeColors() { fakes::Record("Battle_ResetGaugeColors"); }

// The mock is only told of the call and its result is not used. `g_ActiveActor` is read
// afterwards, so a mock action that changes it also changes what the caller gets.
Combatant* Menu_MainUpdate(int32_t turn_state) {
    RecordArgs("Menu_MainUpdate", {turn_state});
    if (fakes::BattlePartsMock::current) fakes::BattlePartsMock::current->Menu_MainUpdate(turn_state);
    return g_ActiveActor;
}
int8_t g_IlkaStatusEffectTimer;
void Menu_SaveOverlayDraw() { fakes::Record("Menu_SaveOverlayDraw"); }
void Save_DrawSlotMetadata() { fakes::Record("Save_DrawSlotMetadata"); }

void Inv_OpenIlkaItemList(int32_t in_battle) { RecordArgs("Inv_OpenIlkaItemList", {in_battle}); }
void Battle_SetWindowBoundsByMode(int32_t corner) { RecordArgs("Battle_SetWindowBoundsByMode", {corner}); }
int32_t Menu_GetActiveMode() { return 0; }  // the corner the battle starts in
void Battle_DrawHPBar() { fakes::Record("Battle_DrawHPBar"); }
void Battle_DrawActiveStatus() { fakes::Record("Battle_DrawActiveStatus"); }

// The model is logged only as present (1) or null (0), because a pointer value would differ from
// run to run.
void Battle_DrawStatusOverlay(const RenderObjectEntity* model, int32_t mode, int32_t out_of_range, int32_t number) {
    RecordArgs("Battle_DrawStatusOverlay", {model != nullptr, mode, out_of_range, number});
}
// Only the icon is logged; calls that differ just in the actor or the second argument look the
// same in the record.
void Draw_SetupSprites(FieldActor*, int32_t, int32_t icon) { RecordArgs("Draw_SetupSprites", {icon}); }
void Render_AnimationFrame() { fakes::Record("Render_AnimationFrame"); }
void Battle_HaltOnPositiveX() { fakes::Record("Battle_HaltOnPositiveX"); }
void Battle_BeginPlayerAction() { fakes::Record("Battle_BeginPlayerAction"); }
void Battle_ReturnToIdle() { fakes::Record("Battle_ReturnToIdle"); }
void Battle_InitEntityColors() { fakes::Record("Battle_InitEntityColors"); }
