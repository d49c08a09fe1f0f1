// The global battle state. Every battle source, the menus and the harness read
// these; the encounter start and the end sequences reset them.
#include "battle/battle_state.h"
#include "battle/powers.h"
#include "menu/input_queue.h"

// Defines the storage behind the battle's shared state, from turn, target and pending-hit
// bookkeeping to the enemy slots and the player's record. Scalars without an initialiser start at
// zero or null. Actors hold pointers straight into the slots and the record, so a reset here
// changes what those actors see.
Combatant* g_ActiveActor;
int32_t g_BattleModeState;
uint8_t g_BattleSuspendedModeState;
uint8_t g_BattleStepIndex;
uint8_t g_BattleEndTimer;
int32_t g_BattleFrameCounter;
uint8_t g_BattleEnemyEscapeFlag;
uint8_t g_BattleGaugeCapLatch;
// Entity_AllocSlot raises this only for actors without flag 0x2000: three plain and two flagged
// spawns fill five slots but add 3.
int8_t g_BattleLiveEnemyCount;
uint8_t g_BattleEnemyHoldTimer;
uint32_t g_BattleExpReward;
uint16_t g_BattleVnBonusReward;
BattleRewardSlot g_BattleRewardSlots[kBattleRewardSlots];
int8_t g_BattleItemMenuState;
int8_t g_BattleActiveTurnSlot;
uint8_t g_BattleRemainingActions;
uint8_t g_BattleSlotCancelPending;
BattleTarget g_BattleTargetList[kBattleTargetSlots];
int32_t g_BattleTargetCount;
int32_t g_BattleTargetIndex;
int8_t g_BattleTargetCycleMode;
uint16_t g_BattlePendingCommand;
uint8_t g_BattleFadeLevel;
int8_t g_BattleFadeStep;
FieldActor* g_BattleActionActors[kBattleActionActors];
uint8_t g_BattleActionActorCount;
int32_t g_BattleAttackPmSlot = -1;
int32_t g_BattleImpactPmSlot = -1;
int32_t g_BattleEffectPmSlot = -1;
int32_t g_BattleAilmentPmSlot = -1;
uint8_t g_BattleHitPending;
uint8_t g_BattleHitTimer;
uint8_t g_BattleActionAnimModes[4];
int16_t g_BattlePlayerAimHeight;
FieldActor* g_BattlePendingEnemySpawn;
uint8_t g_BattleHitActionPending;
uint8_t g_BattleHitActionMode;
uint8_t g_BattleHitActionSubmode;
int32_t g_BattleHitActionParam;
int8_t g_BattleHaltTimer;
int16_t g_ActorEffectFlag100Timer;
BattleScanPanel g_BattleScanPanel;
uint8_t g_BattleSaveOverlayActive;
uint16_t g_BattleCrossFlashStop;
const uint8_t* g_CurItemEffectData;
BattleAction g_BattleMenuActionRecord;
int32_t g_MenuCommandResult;
int16_t g_MenuFrameCommand;
int32_t g_IlkaActionStep;
int32_t g_IlkaAttackStep;
int32_t g_IlkaActionTimer;
int32_t g_IlkaSavedPos[3];
int16_t g_IlkaSavedRotation[3];
// Raised before use, so the first spawn after a reset gets id 1; the 256th wraps to 0.
uint8_t g_EntityInstanceCounter;

BattleInitSlot g_BattleActionQueue[kBattleQueueEntries];
uint8_t g_BattleActionQueueCount;
uint8_t g_BattleActionIndex;
// Battle_SlotFree finds an entry by comparing its core's address with the actor's state pointer.
BattleEnemySlot g_BattleEnemySlots[kBattleEnemySlots];
BattleEvasionOutcome g_EvasionOutcome;

// Battle_SaveIlkaState nulls this record's pointers to the next two objects; Battle_InitEquipLists
// must then set them again.
IlkaBattleState g_IlkaBattleState;
BattleAction g_SavedBattleStateTail;
BattleAttributes g_BattleEquipStateBlock;
