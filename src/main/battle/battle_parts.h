// Services of the battle's commands and targeting, attacks, enemies, display
// and powers that the encounter flow and the command cycle call.
#pragma once

#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_records.h"

// ---- Commands and targeting ----
void Battle_SetupEnemyAnims();
// Fills g_BattleTargetList (nearest first, null after the last) and returns
// the count.
int32_t Battle_BuildTargetList();
void Battle_CycleTarget(int32_t overlay_mode);
void Battle_InitFadeVars();
void Battle_MarkActiveEntities(BattleTarget* list, int32_t index);
void BattleCmd_UndoPending();
void Battle_SyncEnemyAttributes();
void Battle_CopyPadStateToRecord();
void Inv_BuildWeaponList(int32_t ignored, BattleAction* out);

// ---- Attacks ----
void Battle_DispatchEntityEffect();
void Battle_UpdatePlayerTurn();
void Battle_ResolveHitOnTimer();

// ---- Enemies ----
void Battle_UpdateEnemy(FieldActor* enemy);
// 1 when nothing more is pending for the actor.
int32_t Battle_ProcessActionSlot(FieldActor* enemy);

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

// ---- Powers and items ----
void Battle_ApplyPlayerHit();
void Battle_AdvancePhase();
