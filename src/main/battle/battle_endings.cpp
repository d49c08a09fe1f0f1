// The battle's endings and pauses: victory with its rewards, the player down
// (revive or game over with its end panel), escape, withdrawal, the scripted
// rest and pause, and the cut-off. Each sequence counts its steps in
// g_BattleStepIndex and its frames in g_BattleEndTimer, and every ending runs
// the common clean-up and leaves its end code in g_BattleModeState.
#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/cd_stream.h"
#include "asset/tim.h"
#include "draw/textbox.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "ilka/stats.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "orka/orka.h"
#include "pm/process_manager.h"
#include "render/background.h"
#include "render/render.h"
#include "render/render_object.h"

using namespace battle_flow;

// Plays out the ends and interruptions of a battle a little per call: a step function does one
// frame's work, and waits by leaving g_BattleStepIndex where it is. The sequences share that index
// and g_BattleEndTimer, so two of them cannot overlap, and each expects to be entered with the
// index at 0. Battle_RunPlayerDown chooses between reviving and game over, and a revive with no
// enemy left passes straight into victory. Game over shapes s_endPanel, from which QueueEndPanel
// fills the packet of the current draw buffer. Battle_ResetEndPanels has to run before that,
// because QueueEndPanel writes only colour and corners.
POLY_FT4 g_BattleEndPanels[2];

namespace {

constexpr int32_t kActionVictory = 20;
constexpr int32_t kActionVictoryEnd = 21;
constexpr int32_t kActionHeldEnd = 24;
constexpr int32_t kActionDown = 19;
constexpr int32_t kActionGettingUp = 15;
constexpr int32_t kSoundVictory = 1115;
constexpr int32_t kSoundRevive = 1199;
constexpr uint32_t kReviveEffectProcess = 105;
constexpr int32_t kItemRevive = 18;
// One bit of g_FieldMoveLock. It is set and cleared by mask, so locks held in the other bits
// survive.
constexpr uint32_t kMoveLockBattle = 0x1;
constexpr uint32_t kGameStateVictory = 0x8000;
// Either bit selects the held end action, but only GSB_HELD_800 also skips the wait for the pose
// in Battle_StepLevelUp.
constexpr uint32_t kHeldEndBits = GSB_HELD_800 | GSB_HELD_1000;
// The starting value of a panel's timer. A timer still equal to it means the panel has not been
// drawn yet, which is what Battle_PhaseHitReaction tests before placing one.
constexpr int32_t kPanelShown = 30;
constexpr int32_t kEndPanelEntry = 4;
// The hit state is a two-bit field in bits 13 and 14 of an enemy's coreFlags, so the mask is
// 0x6000 and the values run from 0 to 3.
constexpr uint32_t kHitStateShift = 13;
constexpr uint32_t kHitStateMask = 3u << kHitStateShift;

// The game-over end panel as the sequence shapes it; both draw buffers'
// packets take it when their frame is built.
struct EndPanelShape {
    int32_t left, right, top, bottom;
    int32_t colour;
};
// Kept between calls because a step may change only some fields: the opening step leaves colour at
// the 120 reached by the step before it.
EndPanelShape s_endPanel;

// Advances the CD read state by one step and is true once the result is no longer 1. Callers
// repeat it each frame and do their final clean-up only after it succeeds.
bool StopMusicTransition() { return CdRom_StepReadState(0) != 1; }

// Sets the rate before raising the flag that FadeRunning tests. The flag is only added, so a fade
// flag already set stays set beside it.
void StartFade(RenderObjectEntity& obj, int32_t frames, uint16_t flag) {
    Anim_SetInterpRate(&obj, frames);
    obj.flags_9C |= flag;
}

// Gives the player and the scene object the same grey level, so both brighten and darken together
// during a revive.
void FlatColour(FieldActor* player, int32_t v) {
    Render_FadeEntityColor(&player->render_object, v, v, v);
    Render_FadeEntityColor(&g_GameState.scene_object, v, v, v);
}

// An actor loses its core at the end of a battle (and is removed) when it
// was marked for it and its script does not keep it.
void RemovalRule(FieldActor* a) {
    // The core is tested first because deathPersist is read from it. An actor without a core is
    // left alone here even if it carries the flag.
    if (a->state == nullptr || !(a->flags & kActorLosesCore)) return;
    if (AsEnemyCombatant(a->state)->deathPersist != 0) return;
    Battle_SlotFree(a);
    a->flags |= ACTOR_DEAD;
}

void UpdateEnemies() {
    ForOthers([](FieldActor* a) {
        if (a->state != nullptr) Battle_UpdateEnemy(a);
    });
}

// Draws a panel while its timer runs; false while it runs.
bool DrawPanel(int32_t mode, BattleStatusPanel& p) {
    // A timer of 30 gives 30 drawn frames, each returning false, and true from the 31st call on. A
    // panel that was never started returns true at once.
    if (p.timer == 0) return true;
    Battle_DrawStatusPanel(mode, &p);
    --p.timer;
    return false;
}

void PlacePanel(BattleStatusPanel& p, const FieldActor* a) {
    p.x = uint16_t(a->render_object.projected_x);
    p.y = uint16_t(a->render_object.projected_y);
}

bool GaugeFull(const Combatant& c) { return c.atb >= kBattleGaugeFull; }
bool Stunned(const Combatant& c) { return (c.stateFlags & COMBATANT_STUNNED) != 0; }

// The end action of victory and cut-off: a held end (script flags 0x800 or
// 0x1000) has its own and consumes the flags.
void StartEndAction(FieldActor* player) {
    // The held bits are cleared as they are used, so a second call would pick the ordinary end
    // action. Call it once per ending.
    int32_t action = kActionVictoryEnd;
    if (g_GameStateBlock.flags & kHeldEndBits) {
        action = kActionHeldEnd;
        g_GameStateBlock.flags &= ~kHeldEndBits;
    }
    Entity_SetActionMode(player, action);
}

// Enemies withdrawing at an escape or a withdrawal: each one marked or
// parented whose fade has ended loses its core and is removed; true once
// none is left.
bool RemoveFadedEnemies() {
    bool all = true;
    ForOthers([&](FieldActor* a) {
        // Actors with neither a core nor a parent are bystanders and stay. Those already flagged
        // dead are skipped so that their slot is not freed again on the next frame.
        if ((a->state == nullptr && a->parent == nullptr) || (a->flags & ACTOR_DEAD)) return;
        // An actor flagged kActorNotOpponent does not hold up the ending: it is removed at once,
        // even in the middle of its fade.
        if (FadeRunning(a->render_object) && !(a->flags & kActorNotOpponent)) {
            all = false;
            return;
        }
        Battle_SlotFree(a);
        a->flags |= ACTOR_DEAD;
    });
    return all;
}

void FinishWithdrawal(FieldActor* player, int32_t end_code) {
    // Nothing below runs until the read state has moved on, so the end code appears only together
    // with the finished clean-up.
    if (!StopMusicTransition()) return;
    Battle_ClearMotionTable();
    Entity_SetActionMode(player, kActionVictoryEnd);
    Battle_SetupPlayerPalette();
    g_BattleModeState = end_code;
}

// Actors the game-over sequence holds and fades: every other actor with a
// core (the parts of a multi-part enemy follow their body), and those without
// a core that are drawn as models.
bool HeldAtGameOver(const FieldActor* a) {
    // The core has to be checked before EnemyKind, which reads through it.
    if (a->state != nullptr) return EnemyKind(a) != kEnemyKindPart;
    return !(a->flags & kActorNotOpponent);
}

void QueueEndPanel() {
    // Only the packet of the buffer being built is written, as the GPU may still be reading the
    // other one.
    const int32_t slot = g_ActiveDrawSlot;
    POLY_FT4* q = &g_BattleEndPanels[slot];
    const EndPanelShape& s = s_endPanel;
    q->r0 = q->g0 = q->b0 = uint8_t(s.colour);
    // The corners go top left, top right, bottom left, bottom right, the order in which the GPU
    // joins a four-point polygon. Going round the outline instead would fold the quad.
    q->x0 = int16_t(s.left), q->y0 = int16_t(s.top);
    q->x1 = int16_t(s.right), q->y1 = int16_t(s.top);
    q->x2 = int16_t(s.left), q->y2 = int16_t(s.bottom);
    q->x3 = int16_t(s.right), q->y3 = int16_t(s.bottom);
    AddPrim(&g_GameState.render_buffers.ordering[slot][kEndPanelEntry], q);
}

}  // namespace

void Battle_ResetEndPanels() {
    // A zeroed shape has no area and no brightness, so the panel can be queued from the first
    // game-over step without showing.
    s_endPanel = EndPanelShape{};
    for (POLY_FT4& q : g_BattleEndPanels) {
        q = POLY_FT4{};
        // The order matters: clearing would wipe the packet's length and code, and SetSemiTrans
        // changes a bit in the code that SetPolyFT4 writes.
        SetPolyFT4(&q);
        SetSemiTrans(&q, 1);
        // The print layer's page: additive blending over a blank texel.
        q.tpage = GetTPage(0, 1, 320, 0);
    }
}

// ---- Victory ----

void Battle_StartDeathAnim() {
    // Switches the battle to victory. The step index is not touched here, so the caller must have
    // it at 0 for Battle_StepLevelUp to begin with the rewards; Battle_StepVictory clears it just
    // before calling.
    FieldActor* player = g_PlayerEntity;
    Battle_ResetEnemyStats(0);
    Battle_ResetGaugeColors();
    g_BattleModeState = BATTLE_MODE_VICTORY;
    g_FieldMoveLock |= kMoveLockBattle;
    player->flags &= ~kActorActing;
    Stop(player);
    g_GameState.flags |= kGameStateVictory;
    // With a held end the player keeps the current action, and neither the victory pose nor its
    // sound starts.
    if (!(g_GameStateBlock.flags & kHeldEndBits)) {
        Entity_SetActionMode(player, kActionVictory);
        SoundAt(player, kSoundVictory);
    }
}

void Battle_StepLevelUp() {
    FieldActor* player = g_PlayerEntity;
    switch (g_BattleStepIndex) {
        case 0: {
            // The rewards come at the pose's frame 10, or when the animation
            // holds fewer frames or steps past 10, at its end.
            const bool posed = player->anim.parts.frame >= 10 || player->anim.parts.frame >= int32_t(player->action) ||
                               AnimEnded(player);
            // GSB_HELD_800 gives the rewards at once. With only the other held bit set, the wait
            // still applies to whatever animation is playing.
            if (!posed && !(g_GameStateBlock.flags & GSB_HELD_800)) break;
            player->flags |= kActorActing;
            Pm_StopAllBoth();
            Ilka_SetTotalExp(int32_t(g_BattleExpReward), g_BattleVnBonusReward, g_BattleRewardSlots);
            Render_BeginSceneLoad();
            g_BattleStepIndex = 1;
            break;
        }
        case 1:
            // The sequence rests here until g_MenuFrameCommand reads 1000; there is no timeout.
            if (g_MenuFrameCommand != 1000) break;
            player->flags &= ~kActorActing;
            g_BattleStepIndex = 2;
            break;
        case 2:
            if (!AnimEnded(player)) break;
            StartEndAction(player);
            g_BattleStepIndex = 3;
            break;
        case 3:
            if (!StopMusicTransition()) break;
            Battle_SetupPlayerPalette();
            g_BattleModeState = BATTLE_END_VICTORY;
            // Takes back the flag raised in Battle_StartDeathAnim.
            g_GameState.flags &= ~kGameStateVictory;
            break;
        default:
            break;
    }
}

// ---- Player down ----

int32_t Battle_StepVictory() {
    // The revive sequence: the screen brightens, an effect plays, the player gets up and the stats
    // are restored. It returns 1 on the single call that finishes and 0 on every other, and the
    // caller uses that 1 to settle what paid for the revive.
    FieldActor* player = g_PlayerEntity;
    Combatant& c = *AsCombatant(player->state);
    RenderObjectEntity& scene = g_GameState.scene_object;
    switch (g_BattleStepIndex) {
        case 0:
            if (player->mode != kActionDown) Entity_SetActionMode(player, kActionDown);
            if (AnimAtLastFrame(player)) {
                player->flags |= kActorActing;
                g_BattleEndTimer = 16;
                g_BattleStepIndex = 1;
            } else {
                player->flags &= ~kActorActing;
            }
            break;
        case 1:
            if (g_BattleEndTimer != 0) {
                // The level climbs from 127 at timer 16 (255 - 128) to 247 at timer 1; the call
                // after that sets the full 255.
                FlatColour(player, 255 - g_BattleEndTimer * 8);
                --g_BattleEndTimer;
                break;
            }
            FlatColour(player, 255);
            StartFade(player->render_object, 30, kFadeToNormal);
            StartFade(scene, 30, kFadeToNormal);
            g_BattleStepIndex = 2;
            break;
        case 2:
            if (FadeRunning(player->render_object) || FadeRunning(scene)) break;
            Scene_LoadRoomAssets(kReviveEffectProcess, player);
            SoundAt(player, kSoundRevive);
            g_BattleEndTimer = 52;
            g_BattleStepIndex = 3;
            break;
        case 3:
            if (g_BattleEndTimer != 0) {
                --g_BattleEndTimer;
                break;
            }
            player->render_object.variant_visible = 1;
            FlatColour(player, 255);
            StartFade(player->render_object, 30, kFadeToFlat);
            StartFade(scene, 30, kFadeToFlat);
            Entity_SetActionMode(player, kActionGettingUp);
            // Positions are 16.16 fixed point, so the action starts at frame 35. The previous
            // position is set one frame behind it, since AnimEnded judges by that field and must
            // not see a stale value.
            player->anim.fixed = 35 << 16;
            player->anim_prev = 34 << 16;
            g_BattleEndTimer = 30;
            g_BattleStepIndex = 4;
            break;
        case 4:
            // Stops at 16 rather than 0 because the next step goes on with the same timer: 16 * 8
            // + 127 is exactly 255, while starting from 30 would give 367, beyond a colour byte.
            if (g_BattleEndTimer > 16) {
                --g_BattleEndTimer;
                break;
            }
            player->flags &= ~kActorActing;
            g_BattleStepIndex = 5;
            break;
        case 5:
            if (g_BattleEndTimer != 0) {
                FlatColour(player, g_BattleEndTimer * 8 + 127);
                --g_BattleEndTimer;
                break;
            }
            player->render_object.flags_9C |= kFadeEndHighlight;
            g_BattleStepIndex = 6;
            break;
        case 6:
            if (!AnimEnded(player)) break;
            Entity_SetActionMode(player, c.actionMode12);
            g_BattleStepIndex = 7;
            break;
        case 7:
            // Leaves a quarter of currentVn and half of the maximum HP, both rounded down: a
            // maximum of 75 gives 37. The panel then shows the restored HP, so curHP has to be set
            // before panelB.value.
            c.currentVn >>= 2;
            c.curHP = uint16_t(c.maxHP / 2);
            Battle_ResetEnemyStats(1);
            c.panelB.value = int16_t(c.curHP);
            PlacePanel(c.panelB, player);
            c.panelB.timer = kPanelShown;
            c.panelB.style = 1;
            Ilka_DeriveStats(&c.vnRecoveryStep, &c.vnRecoveryDivisor);
            Battle_ResetGaugeColors();
            // Index and mode are set before the enemy count is tested, because
            // Battle_StartDeathAnim replaces the mode with victory and needs the index at 0. This
            // covers a last enemy that fell along with the player.
            g_BattleStepIndex = 0;
            g_BattleModeState = BATTLE_MODE_RUNNING;
            if (g_BattleLiveEnemyCount <= 0) Battle_StartDeathAnim();
            return 1;
        default:
            break;
    }
    return 0;
}

// The game-over sequence. It queues the panel on every call, whichever step it is in, because the
// ordering-table link lasts for one frame only.
void Battle_StepPostBattle() {
    FieldActor* player = g_PlayerEntity;
    RenderObjectEntity& scene = g_GameState.scene_object;
    EndPanelShape& panel = s_endPanel;
    switch (g_BattleStepIndex) {
        case 0:
            if (player->mode != kActionDown) Entity_SetActionMode(player, kActionDown);
            if (!AnimAtLastFrame(player)) {
                player->flags &= ~kActorActing;
                break;
            }
            ForOthers([](FieldActor* a) {
                if (!HeldAtGameOver(a)) return;
                a->render_object.flags_9C |= kFadeToNormal;
                a->flags |= kActorScriptsHeld;
                if (a->state != nullptr) {
                    // The resting action is read from the core before RemovalRule, which may take
                    // the core away.
                    Entity_SetActionMode(a, AsEnemyCombatant(a->state)->low);
                    RemovalRule(a);
                }
                Stop(a);
            });
            Battle_ResetEnemyStats(0);
            g_BattleStepIndex = 1;
            // Values 70 to 61 are a ten-frame hold; at 60 the screen, sound and actor fades start,
            // and they share the remaining 60 frames.
            g_BattleEndTimer = 70;
            player->flags |= kActorActing;
            break;
        case 1:
            if (g_BattleEndTimer == 0) {
                Pm_StopAllBoth();
                Orka_Cmd_21(0, 255);
                g_BattleEndTimer = 30;
                g_BattleStepIndex = 2;
                break;
            }
            // The timer drops by one per call and so equals 60 once, which starts the fades a
            // single time. On the other frames, held actors whose fade has finished are flagged
            // for removal.
            if (g_BattleEndTimer == 60) {
                Render_StartFadeIn(60);
                Orka_Cmd_C1_WithSlot(0, 60, 0);
                ForOthers([](FieldActor* a) {
                    if (HeldAtGameOver(a)) StartFade(a->render_object, 60, kFadeToNormal);
                });
            } else {
                ForOthers([](FieldActor* a) {
                    if (HeldAtGameOver(a) && !FadeRunning(a->render_object)) a->flags |= ACTOR_DEAD;
                });
            }
            --g_BattleEndTimer;
            break;
        case 2: {
            // A line that narrows to the panel's width as it brightens.
            const int32_t d = g_BattleEndTimer * 4;
            panel = EndPanelShape{100 - d, 220 + d, 122, 124, 120 - d};
            if (g_BattleEndTimer == 0) {
                g_BattleEndTimer = 80;
                g_BattleStepIndex = 3;
            } else {
                --g_BattleEndTimer;
            }
            break;
        }
        case 3:
            // The panel opens upwards on a cosine ease.
            panel.left = 100;
            panel.right = 220;
            panel.bottom = 124;
            // For rcos a full turn is 4096 and 1.0 is 4096. Timer 80 gives a quarter turn, cosine
            // 0 and top 122; timer 48 gives 45 degrees and top 107; timer 26 gives 101. From 25
            // down the top is fixed at 100, since below 16 the cosine would fall again and the
            // edge would sink back.
            panel.top = g_BattleEndTimer > 25 ? 122 - (rcos((g_BattleEndTimer - 16) * 16) * 11 >> 11) : 100;
            if (g_BattleEndTimer == 0) {
                StartFade(player->render_object, 60, kFadeToNormal);
                StartFade(scene, 60, kFadeToNormal);
                g_BattleEndTimer = 60;
                g_BattleStepIndex = 4;
            } else {
                --g_BattleEndTimer;
            }
            break;
        case 4:
            if (FadeRunning(player->render_object) || FadeRunning(scene)) {
                // Starts at 60 * 2 = 120, the brightness the panel already has, so there is no
                // jump. The timer stops at 0 if the model fades take longer, which keeps the
                // colour from going negative.
                panel.colour = g_BattleEndTimer * 2;
                if (g_BattleEndTimer != 0) --g_BattleEndTimer;
            } else {
                g_BattleStepIndex = 5;
            }
            break;
        case 5:
            Battle_SetupPlayerPalette();
            g_BattleModeState = BATTLE_END_GAME_OVER;
            Boot_Shutdown();
            break;
        default:
            break;
    }
    QueueEndPanel();
}

// The branch is chosen afresh on every call while the sequences share one step index, so the
// condition must hold until the sequence ends. That is why the auto-revive flag is cleared only
// after Battle_StepVictory returns 1; clearing it earlier would drop into another branch halfway.
// Auto-revive is tested first, so the inventory is not consulted while it is set.
void Battle_RunPlayerDown() {
    FieldActor* player = g_PlayerEntity;
    Combatant& c = *AsCombatant(player->state);
    if (c.stateFlags & COMBATANT_AUTO_REVIVE) {
        if (Battle_StepVictory()) c.stateFlags &= ~COMBATANT_AUTO_REVIVE;
    } else if (Inv_CountByValue(kItemRevive) == 0) {
        Battle_StepPostBattle();
    } else if (Battle_StepVictory()) {
        Inv_FindItemById(kItemRevive);
    }
    DrawPanel(0, c.panelA);
    DrawPanel(0, c.panelAux);
    UpdateEnemies();
}

// ---- Escape and withdrawal ----

void Battle_StepEscapeOrDeath() {
    FieldActor* player = g_PlayerEntity;
    RenderObjectEntity& scene = g_GameState.scene_object;
    switch (g_BattleStepIndex) {
        case 0:
            g_BattleEnemyEscapeFlag = 0;
            Pm_StopUpperHalf();
            StartFade(scene, 30, kFadeToNormal);
            StartFade(player->render_object, 30, kFadeToNormal);
            ForOthers([](FieldActor* a) {
                if (a->state != nullptr) {
                    // Needs the core, so it comes before RemovalRule. The fade is started for the
                    // actor in either case.
                    Entity_SetActionMode(a, AsEnemyCombatant(a->state)->low);
                    Stop(a);
                    a->flags |= kActorScriptsHeld;
                    RemovalRule(a);
                    StartFade(a->render_object, 30, kFadeToNormal);
                } else if (a->parent != nullptr) {
                    StartFade(a->render_object, 30, kFadeToNormal);
                }
            });
            g_BattleStepIndex = 1;
            break;
        case 1:
            if (FadeRunning(player->render_object) || FadeRunning(scene)) break;
            Battle_ResetEnemyStats(0);
            g_BattleStepIndex = 2;
            ForOthers([](FieldActor* a) {
                // Raises the fade flag once more on everything that is leaving, so the next step
                // waits until it has been cleared again before removing them.
                if (a->state != nullptr || a->parent != nullptr) a->render_object.flags_9C |= kFadeToNormal;
            });
            break;
        case 2:
            if (!RemoveFadedEnemies()) break;
            Orka_Cmd_21(0, 255);
            Pm_StopAllBoth();
            g_BattleStepIndex = 3;
            break;
        case 3:
            FinishWithdrawal(player, BATTLE_END_ESCAPED);
            break;
        default:
            break;
    }
}

// Withdrawal differs from escape in that only the enemies fade: the player and the scene stay as
// they are, and there is no separate wait for them.
void Battle_StepEntityDeath() {
    FieldActor* player = g_PlayerEntity;
    switch (g_BattleStepIndex) {
        case 0:
            g_BattleEnemyEscapeFlag = 0;
            ForOthers([](FieldActor* a) {
                // Remembered before RemovalRule, after which a->state may no longer tell whether
                // this actor was a combatant.
                const bool fights = a->state != nullptr;
                if (fights) {
                    Entity_SetActionMode(a, AsEnemyCombatant(a->state)->low);
                    Stop(a);
                    a->flags |= kActorScriptsHeld;
                    RemovalRule(a);
                }
                if (fights || a->parent != nullptr) StartFade(a->render_object, 30, kFadeToNormal);
            });
            g_BattleStepIndex = 1;
            break;
        case 1:
            if (!RemoveFadedEnemies()) break;
            Pm_StopAllBoth();
            g_BattleStepIndex = 2;
            break;
        case 2:
            FinishWithdrawal(player, BATTLE_END_WITHDRAWN);
            break;
        default:
            break;
    }
}

// ---- Scripted rest, pause and cut-off ----

void Battle_PhaseInitEnemyTurn() {
    FieldActor* player = g_PlayerEntity;
    Combatant& c = *AsCombatant(player->state);
    Battle_FlushScriptSounds();
    Draw_ResetTextboxes();
    g_FieldMoveLock |= kMoveLockBattle;
    Stop(player);
    g_GameStateBlock.flags &= ~GSB_MENU_OVER_FIELD;
    if (GaugeFull(c)) Battle_FlashGauges(Stunned(c) ? 1 : 0);

    bool ready = DrawPanel(0, c.panelA);
    // DrawPanel stands on the left of && so that it runs even when ready is already false. The
    // other way round, a later panel would not be drawn or counted down while an earlier one was
    // showing.
    ready = DrawPanel(0, c.panelB) && ready;
    ready = DrawPanel(0, c.panelAux) && ready;

    if (player->mode != c.actionMode12) {
        // Not ready even on the call that switches the action, so at least one more pass follows.
        // A pending hit reaction is played first if the mode is 3 or lower.
        ready = false;
        if (AnimEnded(player)) {
            if (player->mode <= 3 && g_BattleHitActionPending) {
                StartPendingHitReaction(player);
            } else {
                Entity_SetActionMode(player, c.actionMode12);
            }
        }
    }

    ForOthers([&](FieldActor* a) {
        if (a->state == nullptr || EnemyKind(a) == kEnemyKindPart) return;
        if (a->mode != 2 && a->mode != 3) {
            a->flags &= ~kActorScriptsHeld;
            Entity_TickAnimSequences(a);
            if (AnimEnded(a)) {
                Entity_SetActionMode(a, AsEnemyCombatant(a->state)->low);
            } else {
                // One whole frame per step in 16.16 fixed point, so an action still running plays
                // on to its end.
                a->anim_step = 65536;
            }
            ready = false;
        }
        Battle_UpdateEnemy(a);
    });

    // The load call comes first in the condition so that it is made on every pass, including those
    // where the actors are not ready.
    if (Asset_LoadTimTextures(0) == 0 && ready) {
        Orka_Cmd_21(0, 255);
        g_FieldMoveLock &= ~kMoveLockBattle;
        g_BattleModeState = BATTLE_MODE_PAUSE;
        c.knockbackFrames = 0;
        c.knockbackDistance = 0;
        Battle_ResetGaugeColors();
    }
}

void Battle_PhaseHitReaction() {
    FieldActor* player = g_PlayerEntity;
    Combatant& c = *AsCombatant(player->state);
    if (GaugeFull(c)) Battle_FlashGauges(0);
    // Placed only before its first drawing, as DrawPanel then lowers the timer. The number
    // therefore stays at the screen position where it appeared.
    if (c.panelA.timer == kPanelShown) PlacePanel(c.panelA, player);
    DrawPanel(0, c.panelA);
    if (c.panelB.timer == kPanelShown) PlacePanel(c.panelB, player);
    c.panelB.style = 1;
    DrawPanel(0, c.panelB);
    ForOthers([](FieldActor* a) {
        if (a->state == nullptr) return;
        EnemyCombatant& e = *AsEnemyCombatant(a->state);
        // Taken before Battle_ProcessActionSlot runs, so the test below uses the state as it was
        // on entry. State 1 moves to 2, for example 0x2000 becomes 0x4000 with the other bits
        // kept; states 2 and 3 are not changed here.
        const uint32_t hit = (e.coreFlags & kHitStateMask) >> kHitStateShift;
        if (hit != 0) {
            Battle_ProcessActionSlot(a);
            if (hit == 1) e.coreFlags = (e.coreFlags & ~kHitStateMask) | (2u << kHitStateShift);
        }
        if (e.panelC.timer == kPanelShown) PlacePanel(e.panelC, a);
        DrawPanel(1, e.panelC);
    });
}

void Battle_PhaseEndTurn() {
    FieldActor* player = g_PlayerEntity;
    Combatant& c = *AsCombatant(player->state);
    Stop(player);
    if (GaugeFull(c)) Battle_FlashGauges(Stunned(c) ? 1 : 0);
    // The player is put into the resting action at once, without waiting for the running animation
    // as the scripted rest does.
    if (player->mode != c.actionMode12) Entity_SetActionMode(player, c.actionMode12);
    switch (g_BattleStepIndex) {
        case 0: {
            g_FieldMoveLock |= kMoveLockBattle;
            bool done = true;
            ForOthers([&](FieldActor* a) {
                if (a->state == nullptr || EnemyKind(a) == kEnemyKindPart) return;
                if (a->mode != 2 && a->mode != 3) {
                    if (AnimEnded(a)) {
                        Entity_SetActionMode(a, AsEnemyCombatant(a->state)->low);
                    } else {
                        a->anim_step = 65536;
                    }
                }
                // Called for each enemy even after one has reported 0, so all of them advance in
                // the same frame. The step ends only on a pass where none returns 0.
                if (Battle_ProcessActionSlot(a) == 0) done = false;
            });
            if (!done) break;
            Orka_Cmd_21(0, 255);
            Pm_StopAllBoth();
            g_BattleStepIndex = 1;
            break;
        }
        case 1:
            if (!StopMusicTransition()) break;
            Battle_ClearMotionTable();
            // Comes after the resting action set at the top of this same call, so the end action
            // is the one that remains when the end code is stored.
            StartEndAction(player);
            Battle_SetupPlayerPalette();
            Battle_ResetGaugeColors();
            g_BattleModeState = BATTLE_END_CUT_OFF;
            Battle_ResetEnemyStats(0);
            break;
        default:
            break;
    }
}
