// Least body of the battle reset until battle is written.
#include "battle/battle.h"
#include "lumo/standin.h"

LUMO_STANDIN void Save_InitSystem() {}
LUMO_STANDIN int32_t g_IlkaActionStep;
LUMO_STANDIN void Battle_DrawHPBar() {}

LUMO_STANDIN int32_t g_BattleModeState;
LUMO_STANDIN int16_t g_MenuFrameCommand;

LUMO_STANDIN int32_t Inv_DispatchCommand(int32_t, int32_t, int32_t, int32_t*) { return 0; }
LUMO_STANDIN void Inv_SetActiveList(int32_t, void*) {}
LUMO_STANDIN void Script_SignalExit() {}
LUMO_STANDIN void Battle_StartEncounter(int32_t) {}
LUMO_STANDIN void Battle_DrawActiveStatus() {}
LUMO_STANDIN void Battle_SetWindowBoundsByMode(int32_t) {}

LUMO_STANDIN BattleAction g_BattleMenuActionRecord;
LUMO_STANDIN void Battle_InitEquipLists(FieldActor*) {}
LUMO_STANDIN void Battle_Update() {}
LUMO_STANDIN void Inv_OpenIlkaItemList(int32_t) {}

LUMO_STANDIN int32_t Battle_GetContextField(int32_t) { return -1000; }
LUMO_STANDIN void Battle_SetContextField(int32_t, int32_t) {}
LUMO_STANDIN int32_t Battle_GetEnemyContextField(FieldActor*, int32_t) { return 0; }
LUMO_STANDIN void Entity_WriteFieldByCmd(FieldActor*, int32_t, int32_t) {}
LUMO_STANDIN void Battle_SetEntryCoords(FieldActor*, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Script_SetObjAnimEntry12(FieldActor*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                           int32_t, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Script_SetObjAnimEntry5(FieldActor*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
LUMO_STANDIN int32_t Entity_TriggerAnimEvent(FieldActor*, int32_t) { return 1; }
LUMO_STANDIN void Entity_AllocSlot(FieldActor*) {}
LUMO_STANDIN int32_t Battle_CalcRelativeAngle(FieldActor*, FieldActor*) { return 0; }
LUMO_STANDIN void Battle_ApplyEnemyAttack(FieldActor*) {}
LUMO_STANDIN void Battle_ApplyDamage(int32_t) {}
LUMO_STANDIN void Battle_SubActionStep() {}

LUMO_STANDIN Combatant* g_ActiveActor = nullptr;
LUMO_STANDIN uint8_t g_BattleHitActionMode;
LUMO_STANDIN uint8_t g_BattleHitActionSubmode;
LUMO_STANDIN int32_t g_BattleHitActionParam;
LUMO_STANDIN uint8_t g_BattleHitActionPending;
LUMO_STANDIN FieldActor* g_BattlePendingEnemySpawn = nullptr;
LUMO_STANDIN int16_t g_ActorEffectFlag100Timer;
LUMO_STANDIN int8_t g_IlkaStatusEffectTimer;

LUMO_STANDIN int8_t g_BattleLiveEnemyCount;
LUMO_STANDIN uint32_t g_BattleExpReward;
LUMO_STANDIN uint16_t g_BattleVnBonusReward;
LUMO_STANDIN BattleRewardSlot g_BattleRewardSlots[kBattleRewardSlots];
LUMO_STANDIN int32_t g_BattleFrameCounter;
LUMO_STANDIN int8_t g_BattleItemMenuState;
LUMO_STANDIN int8_t g_BattleTargetCycleMode;
LUMO_STANDIN int32_t g_BattleTargetIndex;
LUMO_STANDIN int8_t g_BattleActiveTurnSlot;
LUMO_STANDIN uint8_t g_BattleRemainingActions;
LUMO_STANDIN uint8_t g_BattleActionQueueCount;
LUMO_STANDIN int32_t g_BattleTargetCount;
LUMO_STANDIN BattleTarget g_BattleTargetList[kBattleTargetSlots];

LUMO_STANDIN int16_t g_InvActiveListItems[10];

LUMO_STANDIN IlkaBattleState g_IlkaBattleState;
LUMO_STANDIN BattleAction g_SavedBattleStateTail;
LUMO_STANDIN BattleAttributes g_BattleEquipStateBlock;
