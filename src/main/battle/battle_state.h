// The battle's own state: the queue, the enemy slots, the global battle
// state every battle source reads, and the services of the encounter flow,
// the battle modes and the command cycle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_records.h"

// ---- Records ----

// One queued action: its target (or the player for commands on the player),
// the command and the command cycle slot that queued it.
struct BattleInitSlot {
    FieldActor* actor;
    int16_t command;
    int16_t actionGeneration;
    uint32_t entryFlags;  // kBattleEntryItemKept
};
// An item command whose item a mod kept in the bag when it was chosen: a
// cancel of the queue has nothing to give back for it.
inline constexpr uint32_t kBattleEntryItemKept = 0x1;
static_assert(sizeof(BattleInitSlot) == 16);
static_assert(offsetof(BattleInitSlot, command) == 8);
static_assert(offsetof(BattleInitSlot, actionGeneration) == 10);

// One of the seven cores handed to enemies a script spawns.
struct BattleEnemySlot {
    int32_t active;  // non-zero when taken
    uint8_t reserved04[4];
    EnemyCombatant combatant;
};
static_assert(sizeof(BattleEnemySlot) == 256);
static_assert(offsetof(BattleEnemySlot, combatant) == 8);

// The last evasion roll.
struct BattleEvasionOutcome {
    int8_t status;    // 1 hit, 0 miss, -1 cannot be hit
    int8_t reaction;  // the hit reaction (core flag bits 15-17)
};
static_assert(sizeof(BattleEvasionOutcome) == 2);

// The scanned enemy and its message state: bits 0-7 timer, 8-9 phase, 10-11
// the HP display mode, 12-18 the weaknesses still to show.
struct BattleScanPanel {
    FieldActor* target;
    uint32_t state;
    uint8_t reserved0C[4];
};
static_assert(sizeof(BattleScanPanel) == 16);

inline constexpr int kBattleQueueEntries = 45;
inline constexpr int kBattleEnemySlots = 7;
inline constexpr int kBattleActionActors = 7;
inline constexpr int kBattleCmdStackEntries = 4;
inline constexpr int32_t kBattleGaugeFull = 9000;

// Battle modes and end codes left in g_BattleModeState.
enum : int32_t {
    BATTLE_MODE_RUNNING = 0,
    BATTLE_MODE_COMMAND = 1,
    BATTLE_MODE_VICTORY = 2,
    BATTLE_MODE_DOWN = 3,
    BATTLE_MODE_ESCAPE = 4,
    BATTLE_MODE_WITHDRAW = 5,
    BATTLE_MODE_REST = 6,
    BATTLE_MODE_PAUSE = 7,
    BATTLE_MODE_CUT_OFF = 8,
    BATTLE_END_VICTORY = 9,
    BATTLE_END_ESCAPED = 10,
    BATTLE_END_WITHDRAWN = 11,
    BATTLE_END_CUT_OFF = 12,
    BATTLE_END_GAME_OVER = -1,
};

// Queue commands (ranges; see the dispatcher).
enum : int32_t {
    BATTLE_CMD_SHOT = 1,
    BATTLE_CMD_BURST_SHOT = 2,
    BATTLE_CMD_ITEM_FIRST = 3,
    BATTLE_CMD_ITEM_LAST = 386,
    BATTLE_CMD_POWER_FIRST = 387,
    BATTLE_CMD_POWER_BOOSTED_SHOT = 393,
    BATTLE_CMD_POWER_TRANSFORM = 406,
    BATTLE_CMD_WEAPON_CHANGE = 407,
    BATTLE_CMD_ARMOUR_CHANGE = 408,
    BATTLE_CMD_ESCAPE = 409,
};

// `Combatant::stateFlags` bits of the battle flow.
enum : int32_t {
    COMBATANT_AUTO_REVIVE = 0x800,
    COMBATANT_TRANSFORMING = 0x80000,
    COMBATANT_BOOSTED_SHOT = 0x100000,
    COMBATANT_FRESH_ACTION = 0x200000,
    COMBATANT_GRACE = 0x800000,
    COMBATANT_RESET_KEEP = static_cast<int32_t>(0xC0C00000u),
};

// `BattleAction::turnWord` fields.
inline uint32_t BattleTurnActions(const BattleAction& a) { return a.turnWord & 0xF; }
inline uint32_t BattleTurnSlots(const BattleAction& a) { return (a.turnWord >> 4) & 0x3; }
inline uint32_t BattleTurnMode(const BattleAction& a) { return (a.turnWord >> 6) & 0x3; }
inline constexpr uint32_t kBattleTurnCounter = 1u << 15;
inline constexpr uint32_t kBattleTurnFirstStrike = 1u << 16;

// ---- Global battle state ----

extern uint8_t g_BattleSuspendedModeState;  // a mode 6 parked during the transformation
extern uint8_t g_BattleStepIndex;
extern uint8_t g_BattleEndTimer;
extern uint8_t g_BattleEnemyEscapeFlag;  // gauges, commands and status display run
extern uint8_t g_BattleGaugeCapLatch;
extern uint8_t g_BattleEnemyHoldTimer;
extern uint8_t g_BattleSlotCancelPending;
extern uint16_t g_BattlePendingCommand;
extern uint8_t g_BattleFadeLevel;
extern int8_t g_BattleFadeStep;
extern FieldActor* g_BattleActionActors[kBattleActionActors];
extern uint8_t g_BattleActionActorCount;
extern int32_t g_BattleAttackPmSlot, g_BattleImpactPmSlot, g_BattleEffectPmSlot, g_BattleAilmentPmSlot;
extern uint8_t g_BattleHitPending;
extern uint8_t g_BattleHitTimer;
extern uint8_t g_BattleActionAnimModes[4];
extern int16_t g_BattlePlayerAimHeight;
extern int8_t g_BattleHaltTimer;
extern BattleScanPanel g_BattleScanPanel;
extern uint8_t g_BattleSaveOverlayActive;    // the message strip: 0 off, 1 start, 2 showing
extern const uint8_t* g_CurItemEffectData;  // its text
extern int32_t g_IlkaAttackStep;
extern int32_t g_IlkaActionTimer;
extern int32_t g_IlkaSavedPos[3];
extern int16_t g_IlkaSavedRotation[3];
extern uint8_t g_EntityInstanceCounter;
extern BattleInitSlot g_BattleActionQueue[kBattleQueueEntries];
extern uint8_t g_BattleActionIndex;
extern BattleEnemySlot g_BattleEnemySlots[kBattleEnemySlots];
extern BattleEvasionOutcome g_EvasionOutcome;
extern IlkaBattleState g_IlkaBattleStateInitial;
extern BattleAction g_SavedBattleStateTailInitial;
// g_MenuCommandResult (menu/input_queue.h) is defined with the rest.

// ---- Records' life cycle ----

void Battle_SaveIlkaState();
void Battle_SlotFree(FieldActor* actor);
void Battle_ClearMotionTable();
int32_t Ilka_HasVorlaneSpell(int32_t power);
uint32_t Ilka_UnlockVorlaneSpell(int32_t power);

// ---- Encounter flow and modes ----

void Battle_StartDeathAnim();
void Battle_ResetEnemyStats(int32_t revive);
void Battle_SetupPlayerPalette();
int32_t Battle_StepVictory();      // the revive sequence; 1 on the frame it completes
void Battle_StepPostBattle();      // the game-over sequence
void Battle_StepLevelUp();         // mode 2
void Battle_StepEscapeOrDeath();   // mode 4
void Battle_StepEntityDeath();     // mode 5
void Battle_PhaseInitEnemyTurn();  // mode 6
void Battle_PhaseHitReaction();    // mode 7
void Battle_PhaseEndTurn();        // mode 8

// ---- Turns and the action queue ----

void Battle_Init();
int32_t Battle_HandleItemMenu();
int32_t Battle_StepEnemyTurn(int32_t state);
int32_t Battle_FillActionQueue(BattleTarget* target);
void Battle_AdvanceTurnSlot();
void Battle_FlushScriptSounds();
void Save_ResetGlobalFlags();
int32_t Pad_GetMenuPressedBitOrDisabled();
void Battle_StepScriptEntry();
int32_t Battle_RollEscapeChance();
void Battle_CheckDropChance();
void Battle_RollEnemySpawn(FieldActor* enemy);
void Battle_SetupEntityTarget(FieldActor* enemy);
// Appends an entry for `actor` with the current command slot as its
// generation: 1, or 0 when the queue is full and the entry is dropped (the
// first drop of a battle is reported).
int32_t Battle_QueueAction(FieldActor* actor, int32_t command);
// The escape messages of the message strip: two text variants each.
extern const uint8_t g_EscapeBlockedTexts[2][14];
extern const uint8_t g_EscapeFailedTexts[2][17];
// Battle_IsActive and Pad_IsMenuConfirmAvailable: ilka/stats.h.
