// The player's battle status each battle frame: the active-time gauge, the
// energy gauge and its regeneration, the movement lock, the stun and the
// start-of-battle grace, the enemies' touch damage and knockback, the
// floating HP numbers, the gauge flashes and the player's fall at 0 HP. And
// the two message strips of the battle screen: the item message strip and
// the scan strip.
#include "menu/main_update.h"

#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/textbox.h"
#include "draw/window.h"
#include "entity/contacts.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "host/vn_hooks.h"
#include "libgte/libgte.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/widget.h"
#include "pm/process_manager.h"
#include "render/camera.h"
#include "render/render.h"

// Advances the player's battle state in one ordered pass and runs two small state machines for the
// message strips. Menu_MainUpdate fills the gauges, settles the movement lock, handles stun, then
// contact and knockback, then the floating numbers, and tests for the fall last, so a fatal hit
// takes effect in the same call. The steps communicate through the combatant's stateFlags and
// through hpMirror, the HP last accounted for on screen, so their order matters. Both strips open
// their text in textbox 0 and reset all textboxes when they close, so opening one replaces the
// other's text.
int8_t g_IlkaStatusEffectTimer;
int32_t g_SaveOverlayTimer;

// Game text (font codes, 0xFF at the end), the same in both variants; the
// 0xFB 8 pairs are the dialogue numbers.
// "HP unknown"
const uint8_t g_AnalyzeHpUnknownText[2][11] = {
    {23, 31, 15, 68, 61, 58, 61, 62, 70, 61, 0xFF},
    {23, 31, 15, 68, 61, 58, 61, 62, 70, 61, 0xFF},
};
// "HP <n> of <n>"
const uint8_t g_AnalyzeHpFormatText[2][12] = {
    {23, 31, 15, 0xFB, 8, 15, 62, 53, 15, 0xFB, 8, 0xFF},
    {23, 31, 15, 0xFB, 8, 15, 62, 53, 15, 0xFB, 8, 0xFF},
};
// "Susceptible to poison"
const uint8_t g_TextSusceptibleToPoison[2][22] = {
    {34, 68, 66, 50, 52, 63, 67, 56, 49, 59, 52, 15, 67, 62, 15, 63, 62, 56, 66, 62, 61, 0xFF},
    {34, 68, 66, 50, 52, 63, 67, 56, 49, 59, 52, 15, 67, 62, 15, 63, 62, 56, 66, 62, 61, 0xFF},
};
// "Susceptible to acid"
const uint8_t g_TextSusceptibleToAcid[2][20] = {
    {34, 68, 66, 50, 52, 63, 67, 56, 49, 59, 52, 15, 67, 62, 15, 48, 50, 56, 51, 0xFF},
    {34, 68, 66, 50, 52, 63, 67, 56, 49, 59, 52, 15, 67, 62, 15, 48, 50, 56, 51, 0xFF},
};
// "Tranquilizers work!"
const uint8_t g_AnalyzeTranquilizerWeakTexts[2][20] = {
    {35, 65, 48, 61, 64, 68, 56, 59, 56, 73, 52, 65, 66, 15, 70, 62, 65, 58, 43, 0xFF},
    {35, 65, 48, 61, 64, 68, 56, 59, 56, 73, 52, 65, 66, 15, 70, 62, 65, 58, 43, 0xFF},
};
// "Weak against heat"
const uint8_t g_AnalyzeHeatWeakTexts[2][18] = {
    {38, 52, 48, 58, 15, 48, 54, 48, 56, 61, 66, 67, 15, 55, 52, 48, 67, 0xFF},
    {38, 52, 48, 58, 15, 48, 54, 48, 56, 61, 66, 67, 15, 55, 52, 48, 67, 0xFF},
};
// "Weak against cold"
const uint8_t g_AnalyzeColdWeakTexts[2][18] = {
    {38, 52, 48, 58, 15, 48, 54, 48, 56, 61, 66, 67, 15, 50, 62, 59, 51, 0xFF},
    {38, 52, 48, 58, 15, 48, 54, 48, 56, 61, 66, 67, 15, 50, 62, 59, 51, 0xFF},
};
// "Has an item to steal!"
const uint8_t g_AnalyzeStealWeakTexts[2][22] = {
    {23, 48, 66, 15, 48, 61, 15, 56, 67, 52, 60, 15, 67, 62, 15, 66, 67, 52, 48, 59, 43, 0xFF},
    {23, 48, 66, 15, 48, 61, 15, 56, 67, 52, 60, 15, 67, 62, 15, 66, 67, 52, 48, 59, 43, 0xFF},
};
// "Confusion works well"
const uint8_t g_AnalyzeConfusionWeakTexts[2][21] = {
    {18, 62, 61, 53, 68, 66, 56, 62, 61, 15, 70, 62, 65, 58, 66, 15, 70, 52, 59, 59, 0xFF},
    {18, 62, 61, 53, 68, 66, 56, 62, 61, 15, 70, 62, 65, 58, 66, 15, 70, 52, 59, 59, 0xFF},
};

using battle_flow::SoundAt;
using battle_flow::Stop;

namespace {

// `Combatant::stateFlags` bits read or set here.
constexpr int32_t kSlowA = 0x40, kSlowB = 0x80;
constexpr int32_t kNoRegeneration = 0x2600;  // shield, regeneration, stun
constexpr int32_t kAttackTouching = 0x4000;
constexpr int32_t kCriticalShift = 14;       // 0x8000 >> 14 = style 2
constexpr int32_t kNoTouchCheck = 0x180000;
constexpr int32_t kTouchResolved = 0x10000000;
constexpr int32_t kInvulnerable = COMBATANT_TIMED_EFFECT_B;

constexpr uint32_t kGsbFrozen = GSB_SCRIPTS_FROZEN;
constexpr uint32_t kMoveLock = 0x1;
constexpr uint32_t kActorInactive = ACTOR_DEAD;
constexpr uint32_t kActorTouchHurts = ACTOR_PLAYER_TOUCHED;
constexpr uint32_t kActorHitSignals = ACTOR_ROLLED_BACK | ACTOR_FLOOR_PUT_BACK;
constexpr uint32_t kEnemyAttackArmed = kEnemyHitLanded;
constexpr uint32_t kArmourMoveWhileAttacking = BATTLE_EFFECT_AUTO_HEAL;  // effect bit 0x4000
constexpr uint16_t kGeomBackgroundDimmed = 0x2000;

constexpr int32_t kRestingSpecialMode = 5;
constexpr int32_t kLastLockedMode = 13;
constexpr int32_t kStunAction = 18;
constexpr int32_t kDownAction = 19;
constexpr int32_t kEnergyOne = 0x10000;
// About a tenth of kEnergyOne, so even the slowest regeneration restores roughly one unit every
// ten frames.
constexpr int32_t kEnergyStepFloor = 6553;
constexpr int32_t kFullGuardFrames = 240;
constexpr int32_t kInvulnerableFrames = 90;
constexpr int8_t kKnockbackFrames = 6;
constexpr uint8_t kPanelFrames = 30;
constexpr int32_t kHealNumberRise = 8;
constexpr int32_t kCueGaugeFull = 1109;
constexpr int32_t kSoundDown = 1131;
constexpr int32_t kProcessStop = 2;
constexpr int kTouchSounds = 3;

// Gauge colours: the gradients and the middle colour of the flashes.
constexpr BattleGaugeGradient kMainNormal{{0, 130, 54}, {74, 255, 59}};
constexpr BattleGaugeGradient kSecondNormal{{255, 61, 129}, {131, 19, 1}};
constexpr uint8_t kMainMiddle[3] = {37, 193, 57};
constexpr uint8_t kSecondMiddle[3] = {193, 40, 65};

// Strips.
constexpr int32_t kStripTextX[2] = {97, 20};  // by the name window index
constexpr int32_t kStripTextTop = 15, kStripTextBottom = 195;
constexpr int32_t kStripWindowTop = 11, kStripWindowBottom = 191;
constexpr int32_t kStripWidth = 320, kStripHeight = 20;
constexpr int16_t kStripTextHeight = 12;
constexpr int32_t kStripStyleRect = 2;

void SetGradient(BattleGaugeGradient& g, const uint8_t* left, const uint8_t* right) {
    for (int i = 0; i < 3; ++i) {
        g.left[i] = left[i];
        g.right[i] = right[i];
    }
}

// Pattern by the battle frame: 0 the gradient, 2 swapped, 1 and 3 flat in
// the middle colour.
void Flash(BattleGaugeGradient& g, const BattleGaugeGradient& normal, const uint8_t* middle) {
    switch (g_BattleFrameCounter & 3) {
        case 0: SetGradient(g, normal.left, normal.right); break;
        case 2: SetGradient(g, normal.right, normal.left); break;
        default: SetGradient(g, middle, middle); break;
    }
}

// Colours are kept for each of the two draw buffers. A flash writes only the buffer now being
// built, while the resets write both, so no flash colour is left behind in the other one.
BattleVnGaugeColors& CurrentSlotGauges() { return g_BattleVnGauges[g_ActiveDrawSlot & 1]; }

void ResetMainQuads() {
    for (BattleVnGaugeColors& c : g_BattleVnGauges) c.main = kMainNormal;
}
void ResetSecondQuads() {
    for (BattleVnGaugeColors& c : g_BattleVnGauges) c.second = kSecondNormal;
}
// Every gauge colour back to normal: the active-time gauge and both energy
// quads of both draw buffers.
void ResetAllGauges() {
    Battle_ResetGaugeColors();
    ResetMainQuads();
    ResetSecondQuads();
}

// The queue count read as the console's signed byte.
int32_t QueuedCount() { return int8_t(Pad_GetMenuPressedBitOrDisabled()); }

// Modes 0 to 13 hold the player in place; higher modes let the player move.
void LockByMode(int32_t mode) {
    if (mode <= kLastLockedMode) g_FieldMoveLock |= kMoveLock;
    else g_FieldMoveLock &= ~kMoveLock;
}

// Outside the two resting modes, the mode number alone decides. At rest the player is free, except
// when the armour effect is on, an attack is touching and something is queued; then the mode
// number decides again.
void DecideMoveLock(const FieldActor* player, const Combatant& c) {
    const int32_t mode = player->mode;
    if (mode != c.actionMode12 && mode != kRestingSpecialMode) {
        LockByMode(mode);
        return;
    }
    const bool armour_lets_move = c.attributes != nullptr && (c.attributes->effectFlags & kArmourMoveWhileAttacking);
    // kAttackTouching has to be read here, because UnlessFrozen clears it later in the same
    // update.
    if (armour_lets_move && (c.stateFlags & kAttackTouching) && QueuedCount() > 0) {
        LockByMode(mode);
    } else {
        g_FieldMoveLock &= ~kMoveLock;
    }
}

void FillGauges(Combatant& c) {
    const int32_t offense = c.scaledOffense;
    const int32_t slow = c.stateFlags & (kSlowA | kSlowB);
    int32_t gain;
    if (slow == kSlowA || slow == kSlowB) {
        // Exactly one slow bit costs two fifths: an offense of 100 gains 60, and haste is ignored.
        // With neither bit or with both, the gain is the full 100, or 150 with haste.
        gain = offense - 2 * offense / 5;
    } else {
        gain = offense;
        if (c.stateFlags & COMBATANT_HASTE) gain += offense / 2;
    }
    c.atb = uint16_t(c.atb + gain);

    if (c.currentVn >= c.maxVn || (c.stateFlags & kNoRegeneration)) return;
    // The divisor drops by 3 each call and stops at 1, so the amount taken off the step keeps
    // growing and regeneration slows down. With maxVn at 6553600 and a divisor of 103, the divisor
    // becomes 100, the reduction is 6553600 / 10000 = 655, and a step of 20000 becomes 19345.
    const int32_t divisor = c.vnRecoveryDivisor - 3 < 1 ? 1 : c.vnRecoveryDivisor - 3;
    c.vnRecoveryDivisor = divisor;
    // 64 bits: a script-made divisor times 100 must neither wrap nor reach 0.
    const int64_t shrink = int64_t(c.maxVn) / (int64_t(divisor) * 100);
    const int64_t step = int64_t(c.vnRecoveryStep) - shrink;
    c.vnRecoveryStep = step < kEnergyStepFloor ? kEnergyStepFloor : int32_t(step);
    // Added as unsigned because signed overflow would be undefined.
    c.currentVn = int32_t(uint32_t(c.currentVn) + uint32_t(c.vnRecoveryStep));
    // The early return above skips a gauge that is already full, so this runs only on the call
    // that fills it, and the cue sounds once per fill.
    if (c.currentVn >= c.maxVn) {
        c.vnFullGuardFrames = kFullGuardFrames;
        if (void* table = g_GameState.sound_table_handles[0]) Orka_SendTableCommand(table, kCueGaugeFull, 0, 128, 127);
    }
}

// Runs on every update while the stun flag is set, counting g_BattleHaltTimer up to
// kBattleStunFrames. It puts the stun mode back if something else changed it, and stops the player
// until the count is reached.
void Stun(FieldActor* player, Combatant& c) {
    Flash(CurrentSlotGauges().second, kSecondNormal, kSecondMiddle);
    if (player->mode != kStunAction) Entity_SetActionMode(player, kStunAction);
    if (g_BattleHaltTimer >= kBattleStunFrames) {
        Entity_SetActionMode(player, c.actionMode12);
        c.stateFlags &= ~COMBATANT_STUNNED;
        g_BattleHaltTimer = 0;
        // Regeneration is off during a stun, so energy would still be 0 here. Without this unit,
        // the check at the end of Menu_MainUpdate would stun the player again in the same call.
        c.currentVn = kEnergyOne;
        ResetSecondQuads();
    } else {
        Stop(player);
        g_BattleHaltTimer = int8_t(g_BattleHaltTimer + 1);
    }
}

// The damage number over the player: what was lost since the HUD last
// showed HP, tinted by a critical hit.
void ShowDamage(const FieldActor* player, Combatant& c) {
    // With 120 HP in the mirror and 95 left, the number is 25. This works only while hpMirror
    // still holds the old value, so the mirror is updated after the call.
    const int32_t lost = int32_t(c.hpMirror) - int32_t(c.curHP);
    // Saved before the critical flag is cleared below, because the style is worked out from it
    // afterwards.
    const int32_t old_flags = c.stateFlags;
    c.panelA.value = int16_t(lost);
    c.panelA.x = uint16_t(player->render_object.projected_x);
    c.panelA.y = uint16_t(player->render_object.projected_y);
    c.panelA.timer = kPanelFrames;
    c.stateFlags &= ~COMBATANT_LAST_HIT_CRITICAL;
    // Moves the critical bit down to bit 1, giving style 2 for a critical hit and 0 otherwise. A
    // loss of 0 takes style 0 even on a critical hit.
    c.panelA.style = lost == 0 ? 0 : uint8_t((old_flags >> kCriticalShift) & 2);
}

void ShowDamageIfShown(const FieldActor* player, Combatant& c) {
    // While HP is above the maximum, no number is started and the critical flag is left as it was.
    if (c.maxHP >= c.curHP) ShowDamage(player, c);
}

// An enemy's attack that touched the player this frame lands.
void ResolveAttackTouch(FieldActor* player, Combatant& c, FieldActor* enemy, EnemyCombatant& e) {
    // The phase field of the enemy's flags picks the contact sound. Phases 0 to 2 have one; higher
    // phases play nothing.
    const uint32_t effect = (e.coreFlags >> kEnemyPhaseShift) & kEnemyPhaseMask;
    if (effect < kTouchSounds) {
        const RenderObjectEntity& m = enemy->render_object;
        Asset_Find08w(e.contactAssetIds[effect], 0, m.target_x, m.target_y, m.target_z);
    }
    c.stateFlags |= kTouchResolved;
    Entity_ResolveDropTable(enemy);
    g_IlkaStatusEffectTimer = kInvulnerableFrames;
    Stop(player);
    // TouchCheck requires this bit, so clearing it keeps the same attack from landing again on the
    // next update.
    e.coreFlags &= ~kEnemyAttackArmed;
    e.rewardFactorB = uint16_t(e.rewardFactorB + 1);
    // Also keeps this enemy's body contact, tested right after in TouchCheck, from hurting the
    // player in the same pass.
    c.stateFlags |= kInvulnerable;
    ShowDamageIfShown(player, c);
}

// An enemy that hurts by touch ran into the player.
void TouchDamage(FieldActor* player, Combatant& c, FieldActor* enemy, const EnemyCombatant& e) {
    // The shield stops only the HP loss; the invulnerability, the halt and the knockback still
    // follow.
    if (!(c.stateFlags & COMBATANT_ENERGY_SHIELD)) {
        int32_t loss = e.contactDamage;
        if (c.curHP > 0 && loss > 0) {
            // The hook receives a pointer to the loss and may change it, so the subtraction below
            // uses the value left after the call. It is not called for a loss of 0 or for a player
            // already at 0 HP.
            VnHookHpLoss payload{&c, c.curHP, &loss, 2};
            vn_hook_dispatch(VN_HOOK_HP_LOSS, &payload);
        }
        // A loss above the HP left leaves 0 rather than wrapping to a full
        // gauge; a handler's negative loss heals within the field's range.
        const int32_t hp = int32_t(c.curHP) - loss;
        // 30 HP with a loss of 50 gives -20 and is stored as 0; 65500 HP with a loss of -100 gives
        // 65600 and is stored as 65535.
        c.curHP = uint16_t(hp < 0 ? 0 : (hp > 0xFFFF ? 0xFFFF : hp));
    }
    g_IlkaStatusEffectTimer = kInvulnerableFrames;
    c.stateFlags |= kInvulnerable;
    ShowDamageIfShown(player, c);
    // Knockback takes these signals as the end of a push. One left over from earlier movement
    // would cancel the new push before its first step.
    player->flags &= ~kActorHitSignals;
    Stop(player);
    c.knockbackAngle = int16_t(Entity_ApplyHitAndSetAnim(enemy));
    c.knockbackFrames = kKnockbackFrames;
    c.knockbackDistance = e.contactKnockback;
}

// Goes through every other live actor. The first body contact sets kInvulnerable, so later enemies
// in the list cannot add another in the same pass. Attack touches do not test that flag.
void TouchCheck(FieldActor* player, Combatant& c) {
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) {
        if (a == player || a->state == nullptr || (a->flags & kActorInactive)) continue;
        EnemyCombatant& e = *AsEnemyCombatant(a->state);
        // An attack lands only if it touched the player since the last check, is still armed, and
        // its effect is in state 1 or 2.
        if (e.effect != nullptr && (c.stateFlags & kAttackTouching) && (e.coreFlags & kEnemyAttackArmed) &&
            (e.effect->state == 1 || e.effect->state == 2)) {
            ResolveAttackTouch(player, c, a, e);
        }
        if ((a->flags & kActorTouchHurts) && !(c.stateFlags & kInvulnerable) && e.hpAlive > 0) {
            TouchDamage(player, c, a, e);
        }
    }
    // Also catches HP lost outside this loop, as long as the mirror is still behind.
    if (c.curHP < c.hpMirror) {
        ShowDamageIfShown(player, c);
        c.hpMirror = c.curHP;
    }
}

// Pushes the player for up to six updates, with a shorter step each time. It ends early when
// movement reports that the actor was put back, or when no distance is left.
void Knockback(FieldActor* player, Combatant& c) {
    if (c.knockbackFrames == 0) return;
    if (player->flags & kActorHitSignals) {
        player->flags &= ~kActorHitSignals;
    } else if (c.knockbackDistance != 0) {
        // The step in 64 bits: distance x sine x 16 must not wrap.
        const int64_t distance = c.knockbackDistance;
        // rsin and rcos use 4096 for 1.0, so the factor 16 makes a full sine 65536. A distance of
        // 10 straight along the axis therefore moves the position by 655360, or 10 whole units in
        // 16.16 fixed point.
        const int64_t dx = distance * rsin(c.knockbackAngle) * 16;
        const int64_t dz = distance * rcos(c.knockbackAngle) * 16;
        player->pos_x = int32_t(uint32_t(player->pos_x) + uint32_t(uint64_t(dx)));
        player->pos_z = int32_t(uint32_t(player->pos_z) + uint32_t(uint64_t(dz)));
        const int32_t frames = c.knockbackFrames;
        c.knockbackFrames = int8_t(frames - 1);
        // Takes off an equal share each time, so the distance falls evenly: 60 over six frames
        // gives steps of 60, 50, 40, 30, 20 and 10. The frame count from before the decrement is
        // used, so the last division is by 1 and not by 0.
        c.knockbackDistance = uint8_t(c.knockbackDistance - c.knockbackDistance / frames);
        return;
    }
    c.knockbackFrames = 0;
    c.knockbackDistance = 0;
}

void UnlessFrozen(FieldActor* player, Combatant& c) {
    // The full-gauge flash counts down each update and ends at once when energy drops below the
    // maximum.
    if (c.vnFullGuardFrames > 0) {
        --c.vnFullGuardFrames;
        if (c.currentVn < c.maxVn) c.vnFullGuardFrames = 0;
        if (c.vnFullGuardFrames > 0) Flash(CurrentSlotGauges().main, kMainNormal, kMainMiddle);
    }
    if (c.vnFullGuardFrames <= 0) ResetMainQuads();

    // Contact is not tested during grace. A timer of 2 drops to 1 and grace holds; the next update
    // takes it to 0 and clears the flag, and testing resumes on the update after that.
    if (c.stateFlags & COMBATANT_GRACE) {
        const int8_t before = int8_t(g_BattleEnemyHoldTimer);
        g_BattleEnemyHoldTimer = uint8_t(before - 1);
        if (before <= 1) c.stateFlags &= ~COMBATANT_GRACE;
    } else if (!(c.stateFlags & kNoTouchCheck)) {
        TouchCheck(player, c);
    }
    // The flag counts for one update only, so it is dropped once DecideMoveLock and TouchCheck
    // have used it.
    c.stateFlags &= ~kAttackTouching;
    // Runs after the contact check, so a push that starts in this update takes its first step now.
    Knockback(player, c);
    Entity_UpdateTimers();
}

// Draws before counting down, so a panel started at 30 is drawn 30 times.
bool DrawWhileRunning(BattleStatusPanel& p) {
    if (p.timer == 0) return false;
    Battle_DrawStatusPanel(0, &p);
    --p.timer;
    return true;
}

void FloatingNumbers(const FieldActor* player, Combatant& c) {
    DrawWhileRunning(c.panelA);
    // HP above the mirror means healing. The number is only set up here and is first drawn on the
    // next update, slightly higher than a damage number would be.
    if (c.curHP > c.hpMirror) {
        c.panelB.value = int16_t(c.curHP - c.hpMirror);
        c.panelB.x = uint16_t(player->render_object.projected_x);
        c.panelB.y = uint16_t(player->render_object.projected_y - kHealNumberRise);
        c.panelB.timer = kPanelFrames;
        c.panelB.style = 1;
        c.hpMirror = c.curHP;
    } else {
        DrawWhileRunning(c.panelB);
    }
    DrawWhileRunning(c.panelAux);
    // Brings the mirror level even when TouchCheck was skipped, so a loss during grace is not
    // reported later.
    c.hpMirror = c.curHP;
}

// The queued actions end: a running attack and its impacts stop when
// anything was queued, then the queue is given back.
void CancelQueue() {
    if (Pad_GetMenuPressedBitOrDisabled() != int32_t(g_BattleActionIndex)) {
        Pm_SendCmd(g_BattleAttackPmSlot, kProcessStop, 0, 0, 0, 0);
        Pm_SendCmd(g_BattleImpactPmSlot, kProcessStop, 0, 0, 0, 0);
        g_BattleAttackPmSlot = -1;
        g_BattleImpactPmSlot = -1;
        Battle_FlushScriptSounds();
    }
}

// Clears whatever the battle screen may still be showing or running, including textboxes, queued
// actions, both strips and open menus, before the player goes into the down action.
void Fall(FieldActor* player, Combatant& c) {
    ResetAllGauges();
    Stop(player);
    if (c.stateFlags & COMBATANT_GRABBED) Battle_ReturnToIdle();
    Draw_ResetTextboxes();
    CancelQueue();
    g_BattleModeState = BATTLE_MODE_DOWN;
    // The textboxes were reset above, so both strips are switched off as well; otherwise their
    // windows would go on being drawn without text.
    g_BattleScanPanel.state &= ~kScanPhaseMask;
    g_BattleSaveOverlayActive = 0;
    SoundAt(player, kSoundDown);
    g_BattleEnemyEscapeFlag = 0;
    MenuWidget_InitPool();
    if (g_GeomScroll.flags & kGeomBackgroundDimmed) Render_BeginSceneLoad();
    g_GameStateBlock.flags &= ~GSB_MENU_OVER_FIELD;
    g_FieldMoveLock |= kMoveLock;
    Entity_SetActionMode(player, kDownAction);
    c.curHP = 0;
}

// ---- Strips ----

bool HudAtBottom() { return Menu_GetActiveMode() == 0 || Menu_GetActiveMode() == 1; }

// The strip's dialogue box: its rectangle by the name window index and the
// HUD corner, opened on `text` and kept open until the strip closes it. No
// text (a mod's lookup that gave none) opens nothing: false.
bool OpenStripText(const uint8_t* text, const int16_t* numbers) {
    // Done before the null test, so a missing text still closes whatever was open.
    Draw_ResetTextboxes();
    if (text == nullptr) return false;
    const int32_t x = kStripTextX[g_SaveMetadataWindowIndex != 0 ? 1 : 0];
    const int32_t y = HudAtBottom() ? kStripTextTop : kStripTextBottom;
    // Leaves the same margin on both sides: x = 97 gives a width of 126, and x = 20 gives 280.
    Menu_SetTextCursorRect(int16_t(x), int16_t(y), int16_t(kStripWidth - 2 * x), kStripTextHeight);
    Render_SetupColorTable(0, kStripStyleRect, numbers);
    TextboxEntry& e = g_TextboxEntries[0];
    e.message = const_cast<uint8_t*>(text);
    e.state = 2;
    // Keeps the box from closing by itself; the strips end it through Draw_ResetTextboxes.
    e.control.flags |= kTextboxKeepOpen;
    return true;
}

// Called on every frame the strip is up, unlike the text, which is set up once. The window starts
// four pixels above the text line.
void DrawStripWindow() {
    Draw_SetCursor(0, HudAtBottom() ? kStripWindowTop : kStripWindowBottom);
    Draw_AllocColorGradient(kStripWidth, kStripHeight, nullptr, 0);
}

// Callers pass the first variant's row and the size of one row, so the lookup can step from one
// variant to the other.
const uint8_t* Variant(const uint8_t* texts, int32_t stride, int32_t message) {
    return Text_LookupBattleMessage(message, texts, stride);
}

// A dialogue number: the numbers end at -1 (65535 as the box reads them), so
// a value is kept within 0 to 65534.
int16_t ShownNumber(int32_t value) { return int16_t(value < 0 ? 0 : (value > 65534 ? 65534 : value)); }

bool ScanTargetAlive() {
    const FieldActor* a = g_BattleScanPanel.target;
    return a != nullptr && a->state != nullptr && AsEnemyCombatant(a->state)->hpAlive > 0;
}

}  // namespace

// The index is the weakness bit's position counted from kScanFirstWeakness. Message ids 0 and 1
// belong to the HP lines, so weakness 0 is message 2. An index past 6 gives null, which
// OpenStripText treats as no text.
const uint8_t* Menu_ScanWeaknessText(int32_t weakness) {
    switch (weakness) {
        case 0: return Variant(g_TextSusceptibleToPoison[0], sizeof g_TextSusceptibleToPoison[0], 2);
        case 1: return Variant(g_TextSusceptibleToAcid[0], sizeof g_TextSusceptibleToAcid[0], 3);
        case 2: return Variant(g_AnalyzeTranquilizerWeakTexts[0], sizeof g_AnalyzeTranquilizerWeakTexts[0], 4);
        case 3: return Variant(g_AnalyzeHeatWeakTexts[0], sizeof g_AnalyzeHeatWeakTexts[0], 5);
        case 4: return Variant(g_AnalyzeColdWeakTexts[0], sizeof g_AnalyzeColdWeakTexts[0], 6);
        case 5: return Variant(g_AnalyzeStealWeakTexts[0], sizeof g_AnalyzeStealWeakTexts[0], 7);
        case 6: return Variant(g_AnalyzeConfusionWeakTexts[0], sizeof g_AnalyzeConfusionWeakTexts[0], 8);
        default: return nullptr;
    }
}

// Returns the active combatant, and does nothing more if it or the player is missing. Turn state 0
// locks movement and fills nothing, and state 1 fills the gauges and decides the lock. Other
// states fill the gauges and leave the lock alone.
Combatant* Menu_MainUpdate(int32_t turn_state) {
    Combatant* core = g_ActiveActor;
    FieldActor* player = g_PlayerEntity;
    if (core == nullptr || player == nullptr) return core;
    Combatant& c = *core;
    const bool frozen = (g_GameStateBlock.flags & kGsbFrozen) != 0;

    if (turn_state == 0) {
        g_FieldMoveLock |= kMoveLock;
    } else {
        if (!frozen) FillGauges(c);
        if (turn_state == 1) DecideMoveLock(player, c);
    }
    // Energy spent below zero counts as zero, so regeneration after a stun starts from a known
    // level.
    if (c.currentVn < 0) c.currentVn = 0;
    if (c.stateFlags & COMBATANT_STUNNED) Stun(player, c);
    if (!frozen) UnlessFrozen(player, c);
    FloatingNumbers(player, c);

    // Sets the flag after Stun has had its turn, so the stun itself begins on the next update.
    // Queued actions are dropped at once.
    if (c.currentVn <= 0) {
        c.stateFlags |= COMBATANT_STUNNED;
        CancelQueue();
    }
    // Comes after the flashes so that it overrides any colour they wrote earlier in this call.
    if (g_BattleModeState == BATTLE_MODE_COMMAND) ResetAllGauges();
    if (c.curHP > 0) return core;
    Fall(player, c);
    return core;
}

void Menu_SaveOverlayDraw() {
    // State 1 asks for the strip, 2 means it is showing and 0 means it is off. If there is no
    // text, the strip goes straight from 1 to 0.
    if (g_BattleSaveOverlayActive == 1) {
        g_BattleSaveOverlayActive = OpenStripText(g_CurItemEffectData, nullptr) ? 2 : 0;
        // The opening call already counts down once below, so the window is drawn for
        // kSaveOverlayFrames calls and the next call closes it.
        g_SaveOverlayTimer = kSaveOverlayFrames;
    } else if (g_BattleSaveOverlayActive == 2 && g_SaveOverlayTimer == 0) {
        Draw_ResetTextboxes();
        g_BattleSaveOverlayActive = 0;
    }
    if (g_SaveOverlayTimer > 0) --g_SaveOverlayTimer;
    if (g_BattleSaveOverlayActive != 0) DrawStripWindow();
}

void Save_DrawSlotMetadata() {
    // One word packs the phase, the HP mode, the pending weakness bits and, lowest, the timer.
    // Each change has to mask its own field and leave the others alone.
    uint32_t& state = g_BattleScanPanel.state;
    // Checked on every call, so the strip closes partway through if the target dies or is gone.
    if (!ScanTargetAlive()) {
        Draw_ResetTextboxes();
        state &= ~kScanPhaseMask;
        return;
    }
    const uint32_t phase = state & kScanPhaseMask;
    if (phase == kScanPhaseShow) {
        const EnemyCombatant& e = *AsEnemyCombatant(g_BattleScanPanel.target->state);
        // The -1 ends the list of numbers, which is why ShownNumber never yields it.
        const int16_t numbers[3] = {ShownNumber(e.hpAlive), ShownNumber(e.hpAliveCap), -1};
        const bool known = ((state >> kScanHpModeShift) & 3) == 1;
        const uint8_t* text = known ? Variant(g_AnalyzeHpFormatText[0], sizeof g_AnalyzeHpFormatText[0], 1)
                                    : Variant(g_AnalyzeHpUnknownText[0], sizeof g_AnalyzeHpUnknownText[0], 0);
        OpenStripText(text, numbers);
        // The timer bits are left as they are, so the HP line stays up for whatever time they
        // already hold.
        state = (state & ~kScanPhaseMask) | kScanPhaseNext;
    } else if (phase == kScanPhaseNext && (state & kScanTimerMask) == 0) {
        state = (state & ~kScanTimerMask) | kScanMessageFrames;
        int weakness = 0;
        while (weakness < kScanWeaknesses && !(state & (kScanFirstWeakness << weakness))) ++weakness;
        if (weakness < kScanWeaknesses) {
            // Each bit is used up as its message is shown, and the lowest comes first. With bits 1
            // and 4 pending, the acid line shows, then the cold line, and the pass after that
            // closes the strip.
            state &= ~(kScanFirstWeakness << weakness);
            OpenStripText(Menu_ScanWeaknessText(weakness), nullptr);
        } else {
            Draw_ResetTextboxes();
            state &= ~kScanPhaseMask;
        }
    }
    // The timer stops at 0 rather than borrowing from the phase bits.
    if (state & kScanTimerMask) --state;
    // Tests the state as just updated, so no empty window is drawn on the call that closes the
    // strip.
    if (state & kScanPhaseMask) DrawStripWindow();
}
