// Services of the battle's commands and targeting, attacks, enemies, display
// and powers that the encounter flow and the command cycle call.
#pragma once

#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "battle/battle_state.h"

struct RenderObjectEntity;

// ---- Commands and targeting ----
void Battle_SetupEnemyAnims();
// Fills g_BattleTargetList (nearest first, null after the last) and returns
// the count.
int32_t Battle_BuildTargetList();
void Battle_CycleTarget(int32_t overlay_mode);
void Battle_InitFadeVars();
void Battle_MarkActiveEntities(BattleTarget* list, int32_t index);
void BattleCmd_UndoPending();
// 1 when the newest entry of the command stack is an item use whose item a
// mod kept in the bag (nothing was taken), else 0.
int32_t BattleCmd_LastItemKept();
void Battle_SyncEnemyAttributes();
void Battle_CopyPadStateToRecord();
void Inv_BuildWeaponList(int32_t ignored, BattleAction* out);
// Writes HP and loaded ammunition back, reloads the weapon from its stock and
// rebuilds the action into `action`; returns the ammunition loaded.
int32_t BattleCmd_CommitAmmoAndUpdate(BattleAction* action);
void Battle_SortTargets(BattleTarget* list, int32_t first, int32_t last);
void Battle_SwapRecords(BattleTarget* list, int32_t i, int32_t j);
void Battle_StepPlayerTurn(BattleTarget* list, int32_t index, int32_t mode);
int32_t Battle_CalcDistToPlayer(FieldActor* actor, FieldActor* player);
// The facing that looks at the model's target point from `position` (16.16
// x, y, z).
int32_t Battle_CalcAngleToTarget(const RenderObjectEntity* model, const int32_t* position);

// ---- Attacks ----
void Battle_DispatchEntityEffect();
void Battle_UpdatePlayerTurn();
void Battle_ResolveHitOnTimer();
// The shot rhythm of a queue entry; 1 when the entry is done.
int32_t Battle_StepCharacterAction(BattleInitSlot* entry);
void Battle_FinalizeAttackResult();
void Battle_CheckEvasion(FieldActor* enemy, BattleEvasionOutcome* outcome, int32_t attack_type);
void Battle_StepEnemyMovement(FieldActor* enemy);
void Battle_UpdateEntityFacing(FieldActor* enemy);
void Battle_StartEnemyAttackEffect(FieldActor* enemy);

// ---- Enemies ----
void Battle_UpdateEnemy(FieldActor* enemy);
// 1 when nothing more is pending for the actor.
int32_t Battle_ProcessActionSlot(FieldActor* enemy);
// Steps the death of an enemy whose HP reached 0.
void Battle_StepEntityAnimState(FieldActor* enemy);

// ---- Display ----
extern int32_t g_BattleStatusPanelSlot;     // floating numbers drawn this frame
extern int32_t g_BattleAttackAnimFrame;     // the range ring's frame
extern int32_t g_BattleSpritePrimCountdown; // the rising status icon's frames
void Battle_DrawStatusPanel(int32_t mode, BattleStatusPanel* panel);
void Draw_QueuePrimitive();
// Gauge colours: the full active-time gauge flashes by g_FrameRngCounter
// modulo 4, and the energy gauge's empty part with it while `energy` is set;
// the reset restores every gauge's normal colours.
void Battle_FlashGauges(int32_t energy);
void Battle_ResetGaugeColors();
// The vertex colours of the energy gauge's two quads in one draw buffer: the
// main (filled) quad and the second (empty) quad, each a left-to-right
// gradient. The display draws them as they stand; the flashes and the resets
// only change these colours.
struct BattleGaugeGradient {
    uint8_t left[3];
    uint8_t right[3];
};
struct BattleVnGaugeColors {
    BattleGaugeGradient main;
    BattleGaugeGradient second;
};
static_assert(sizeof(BattleVnGaugeColors) == 12);
extern BattleVnGaugeColors g_BattleVnGauges[2];
// The target overlay of the target cursor (mode 8 and a null model: none).
void Battle_DrawStatusOverlay(const RenderObjectEntity* model, int32_t mode, int32_t out_of_range, int32_t number);
// The rising status icon over an actor.
void Draw_SetupSprites(FieldActor* actor, int32_t unused, int32_t icon);
// The weapon range ring around the player.
void Render_AnimationFrame();

// ---- Script interface ----
// Stuns the player while its HP is above 0.
void Battle_HaltOnPositiveX();
// A grab attack holds the player; the grab ends.
void Battle_BeginPlayerAction();
void Battle_ReturnToIdle();
// Ends a stun at once and restores the energy gauge's colours.
void Battle_InitEntityColors();

// ---- Powers and items ----
void Battle_ApplyPlayerHit();
void Battle_AdvancePhase();
void Battle_ApplySpellEffect(int32_t power, FieldActor* target);
// Steps the transformation; 1 when it has ended.
int32_t Battle_StepIlkaAction();
