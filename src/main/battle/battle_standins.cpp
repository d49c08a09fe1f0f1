// Least body of the battle reset until battle is written.
#include "battle/battle.h"
#include "lumo/standin.h"

LUMO_STANDIN void Save_InitSystem() {}
LUMO_STANDIN int32_t g_IlkaActionStep;
LUMO_STANDIN void Battle_DrawHPBar() {}

LUMO_STANDIN int32_t g_BattleModeState;
LUMO_STANDIN int16_t g_MenuFrameCommand;

LUMO_STANDIN int32_t Inv_AddItem(int32_t) { return 0; }
LUMO_STANDIN int32_t Inv_CountByValue(int32_t) { return 0; }
LUMO_STANDIN int32_t Inv_CountTotal() { return 0; }
LUMO_STANDIN int32_t Inv_GetIlkaSlotLimit() { return 0; }
LUMO_STANDIN int32_t Inv_DispatchCommand(int32_t, int32_t, int32_t, int32_t*) { return 0; }
LUMO_STANDIN int32_t Math_IntSqrt(int32_t) { return 0; }
LUMO_STANDIN void Script_SignalExit() {}
LUMO_STANDIN void Battle_StartEncounter(int32_t) {}
LUMO_STANDIN void Battle_DrawActiveStatus() {}
LUMO_STANDIN void Battle_SetWindowBoundsByMode(int32_t) {}

LUMO_STANDIN BattleAction g_BattleMenuActionRecord;
LUMO_STANDIN void Battle_InitEquipLists(FieldActor*) {}
LUMO_STANDIN void Battle_Update() {}
LUMO_STANDIN void Inv_OpenIlkaItemList(int32_t) {}
