// The enemies' per-frame battle update: the gauge that lets an enemy's
// script act, the stop, stun and poison the player's weapon inflicts, the
// player's hits turned into damage, flinches and numbers, and the moment a
// death starts. Also the bookkeeping of a hit: the impact list, the splash
// effect and the highlight that fades on the model hit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "asset/resident.h"
#include "battle/attack_rules.h"
#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "battle/enemy_rules.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "libgte/libgte.h"
#include "pm/process_manager.h"
#include "render/render_object.h"

using namespace enemy_rules;
using attack_rules::kActorEnemyActing;
using attack_rules::kActorInterpolates;
using attack_rules::kCoreInstantKill;
using attack_rules::kCorePoisoned;
using attack_rules::kCorePoisonTicks;
using attack_rules::kCoreStopBits;
using battle_flow::Stop;

namespace {

constexpr uint32_t kTaskProgramSplash = 91;
constexpr uint8_t kHighlightFull = 255;
constexpr uint8_t kHighlightEnd = 128;
constexpr uint8_t kHighlightFall = 8;
constexpr int32_t kPanelFrames = 30;
constexpr int32_t kPanelRaise = 20;
constexpr int32_t kPanelMostShown = 32767;  // what the five-digit number pool holds
constexpr uint32_t kPoisonTickLast = 29;
constexpr int32_t kSpinStep = 128;
constexpr int32_t kFullTurn = 4096;

void EndHighlight(FieldActor* a) { a->render_object.flags_9C |= battle_flow::kFadeEndHighlight; }

bool ScriptsFrozen() { return (g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN) != 0; }

bool Transforming() {
    const Combatant* c = battle_flow::PlayerCore();
    return c != nullptr && (c->stateFlags & COMBATANT_TRANSFORMING) != 0;
}

// The enemy may go on with its script: it is no longer acting, its waiting
// script threads run again and its running action record is over.
void Release(FieldActor* enemy, EnemyCombatant& e) {
    enemy->flags &= ~kActorEnemyActing;
    Entity_TickAnimSequences(enemy);
    if (e.effect != nullptr) e.effect->state = 4;
    e.coreFlags &= ~kScriptBits;
}

// An emptied gauge counts the stop, then the stun, down by one.
void CountDownHolds(FieldActor* enemy, EnemyCombatant& e) {
    if (Stopped(e)) {
        e.coreFlags = (e.coreFlags & ~kCoreStopBits) | (StopCount(e) - 1) << kStopShift;
        if (!Stopped(e) && !Stunned(e)) Release(enemy, e);
    }
    if (Stunned(e)) {
        e.coreFlags = (e.coreFlags & ~kStunMask) | (StunCount(e) - 1) << attack_rules::kCoreStunShift;
        if (!Stopped(e) && !Stunned(e)) Release(enemy, e);
    }
}

void FillGauge(FieldActor* enemy, EnemyCombatant& e) {
    // Added in 32 bits: a step near the top of the 16-bit range must not wrap
    // the gauge back below full.
    uint32_t gauge = e.atbCharge;
    if (gauge < uint32_t(kBattleGaugeFull)) {
        uint32_t step = e.chargeStep;
        if (e.coreFlags & kSlowed) step -= step * 2 / 5;
        gauge += step;
    }
    if (gauge >= uint32_t(kBattleGaugeFull)) {
        // Full until the enemy's script starts an action, then empty.
        gauge = (enemy->flags & kActorEnemyActing) ? 0 : uint32_t(kBattleGaugeFull);
    }
    e.atbCharge = uint16_t(gauge);
}

void TickPoison(EnemyCombatant& e) {
    if (!(e.coreFlags & kCorePoisoned)) return;
    const uint32_t ticks = (e.coreFlags & kCorePoisonTicks) >> kPoisonTickShift;
    if (ticks > kPoisonTickLast) {
        e.coreFlags &= ~kCorePoisonTicks;
        e.hpAlive -= e.periodicDamage;
    } else {
        e.coreFlags = (e.coreFlags & ~kCorePoisonTicks) | (ticks + 1) << kPoisonTickShift;
    }
}

// The flinch is over: resume the action the hit interrupted, or the base
// action.
void EndFlinch(FieldActor* enemy, EnemyCombatant& e) {
    if (e.resumePhase == 2 && !Stunned(e)) {
        e.resumePhase = 1;
        Entity_SetActionMode(enemy, e.savedActionMode);
        if (e.savedInterpolation) enemy->flags |= kActorInterpolates;
        else enemy->flags &= ~kActorInterpolates;
        enemy->anim.fixed = e.savedAnimFrame;
        enemy->anim_prev = e.savedAnimPrev;
        enemy->anim_step = e.savedAnimStep;
    } else {
        Entity_SetActionMode(enemy, e.low);
    }
    ClearHitState(e);
    if (!Transforming() && !Stunned(e)) {
        enemy->flags &= ~kActorEnemyActing;
        Entity_TickAnimSequences(enemy);
    }
}

void StepFlinch(FieldActor* enemy, EnemyCombatant& e) {
    if (Stopped(e)) {
        ClearHitState(e);
        Stop(enemy);
    } else if (battle_flow::AnimEnded(enemy)) {
        EndFlinch(enemy, e);
    } else if (e.motionPhase >= 2 && e.motionFrames != 0) {
        // The knockback slides on for its frames.
        enemy->pos_x += e.motionAmplitude * rsin(e.motionAngle) * 16;
        enemy->pos_z += e.motionAmplitude * rcos(e.motionAngle) * 16;
        --e.motionFrames;
    } else {
        Stop(enemy);
    }
}

void StepHitState(FieldActor* enemy, EnemyCombatant& e) {
    const uint32_t state = HitState(e);
    if (state == 0) return;
    Battle_ProcessActionSlot(enemy);
    const int32_t kind = e.identity.kind;
    if (state == 1) {
        Battle_StepEnemyMovement(enemy);
        const RenderObjectEntity& m = enemy->render_object;
        Asset_Find08w(e.attackAssetId, 0, m.target_x, m.target_y, m.target_z);
        if (kind != kKindPart) Stop(enemy);
    } else if (state == 2) {
        if (kind == kKindStandalone) {
            StepFlinch(enemy, e);
        } else if (Stopped(e)) {
            ClearHitState(e);
            if (e.hpAlive > 0) ForHighlighted(enemy, EndHighlight);
        } else if (kind != kKindPart) {
            Stop(enemy);
        }
    }
}

// Panel C: the damage (or healing) since the last frame, held for 30 frames.
void StepDamageNumber(FieldActor* enemy, EnemyCombatant& e) {
    if (e.coreFlags & kCoreInstantKill) e.hpAlive = -1;
    BattleStatusPanel& panel = e.panelC;
    if (e.hpAlive != e.previousHP) {
        const int64_t d = int64_t(e.previousHP) - e.hpAlive;
        // The panel holds a signed 16-bit value and a negative one reads as a
        // miss: a larger change (HP a script set) shows the most it holds.
        panel.value = int16_t(std::min<int64_t>(std::llabs(d), kPanelMostShown));
        const uint32_t reaction = (e.coreFlags >> attack_rules::kCoreReactionShift) & 0x7;
        panel.style = d < 0 ? 1 : reaction == uint32_t(attack_rules::kReactionCritical) ? 2 : 0;
        panel.x = uint16_t(enemy->render_object.projected_target_x);
        panel.y = uint16_t(enemy->render_object.projected_target_y - kPanelRaise);
        panel.timer = kPanelFrames;
    }
    if (panel.timer != 0) {
        Battle_DrawStatusPanel(1, &panel);
        --panel.timer;
    }
}

bool PartnerLives(FieldActor* enemy) {
    bool lives = false;
    battle_flow::ForOthers([&](FieldActor* a) {
        if (a == enemy || a->state == nullptr) return;
        const EnemyCombatant& o = Core(a);
        const int32_t kind = o.identity.kind;
        if ((kind == kKindPart || kind == kKindBody || kind > kKindGroup) && o.hpAlive > 0) lives = true;
    });
    return lives;
}

void Remove(FieldActor* actor) {
    actor->flags |= ACTOR_DEAD;
    Battle_SlotFree(actor);
}

void StepDeath(FieldActor* enemy, EnemyCombatant& e) {
    const int32_t kind = e.identity.kind;
    const uint32_t hit = HitState(e);
    if (kind == kKindPart || kind == kKindBody) {
        if (kind == kKindPart && hit == 0) Remove(enemy);
        if (PartnerLives(enemy)) return;
        if (kind == kKindBody) {
            Stop(enemy);
            Battle_StepEntityAnimState(enemy);
            return;
        }
        Remove(enemy);
        if (FieldActor* body = enemy->parent; body != nullptr && body->state != nullptr) {
            Stop(body);
            Battle_StepEntityAnimState(body);
        }
        return;
    }
    if (kind == kKindGroup && hit != 0) return;
    Stop(enemy);
    Battle_StepEntityAnimState(enemy);
}

// A resolved hit joins the list of actors the shot's impact effect is sent
// (fresh for each shot, at most seven); a splash weapon starts one effect
// for the whole blast, on the shot's own target, instead. The powers that
// handle their own hits keep out of both.
void ListHit(FieldActor* enemy) {
    const BattleInitSlot* entry =
        g_BattleActionIndex < kBattleQueueEntries ? &g_BattleActionQueue[g_BattleActionIndex] : nullptr;
    const int32_t command = entry != nullptr ? entry->command : 0;
    if (command == BATTLE_CMD_POWER_BOOSTED_SHOT || command == BATTLE_CMD_POWER_TRANSFORM) return;
    const Combatant* c = battle_flow::PlayerCore();
    const bool splash =
        c != nullptr && c->action != nullptr && attack_rules::WeaponKind(*c->action) == attack_rules::kKindSplash;
    if (!splash) {
        if (g_BattleActionActorCount == 0) std::fill_n(g_BattleActionActors, kBattleActionActors, nullptr);
        if (g_BattleActionActorCount < kBattleActionActors) g_BattleActionActors[g_BattleActionActorCount++] = enemy;
    } else if (entry != nullptr && entry->actor == enemy) {
        g_BattleAilmentPmSlot = Scene_LoadRoomAssets(kTaskProgramSplash, enemy);
        g_BattleActionActorCount = 0;
    }
}

}  // namespace

void Battle_UpdateEnemy(FieldActor* enemy) {
    if (enemy == nullptr || enemy->state == nullptr) return;
    EnemyCombatant& e = Core(enemy);
    if (e.hpAlive > e.hpAliveCap) e.hpAlive = e.hpAliveCap;

    const bool frozen = ScriptsFrozen();
    if (!frozen) {
        if (e.atbCharge == 0) CountDownHolds(enemy, e);
        FillGauge(enemy, e);
        TickPoison(e);
    }

    StepHitState(enemy, e);

    if (Stopped(e) && e.hpAlive > 0) {
        Stop(enemy);
        if (!frozen) enemy->rot_y = int16_t((enemy->rot_y + kSpinStep) % kFullTurn);
    }
    if (Stunned(e)) Stop(enemy);

    StepDamageNumber(enemy, e);

    if (e.hpAlive <= 0 && !frozen) StepDeath(enemy, e);

    e.previousHP = e.hpAlive;
}

int32_t Battle_ProcessActionSlot(FieldActor* enemy) {
    if (enemy == nullptr || enemy->state == nullptr) return 1;
    EnemyCombatant& e = Core(enemy);
    const int32_t kind = e.identity.kind;
    const uint32_t state = HitState(e);
    if (state == 1) {
        ListHit(enemy);
        if (kind != kKindStandalone && e.hpAlive > 0) g_BattleFadeLevel = kHighlightFull;
        return 0;
    }
    if (state == 2 && kind != kKindStandalone) {
        g_BattleFadeLevel = uint8_t(g_BattleFadeLevel - kHighlightFall);
        // A dead enemy's own model shows no highlight; a part's body and a
        // group's members still do.
        const bool self_shown = e.hpAlive > 0 || kind == kKindGroup;
        auto each = [&](auto&& f) {
            ForHighlighted(enemy, [&](FieldActor* a) {
                if (a != enemy || self_shown) f(a);
            });
        };
        if (g_BattleFadeLevel > kHighlightEnd) {
            const int32_t level = g_BattleFadeLevel;
            each([&](FieldActor* a) { Render_FadeEntityColor(&a->render_object, level, level, level); });
            return 0;
        }
        each(EndHighlight);
        ClearHitState(e);
    }
    return 1;
}
