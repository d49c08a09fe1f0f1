// What a shot does to an enemy: the evasion roll, the damage with the
// weapon's modifications against the enemy's affinities, the flinch with its
// knockback and the affinity effect shown after the last shot at an enemy.
#include <algorithm>
#include <cstdint>

#include "asset/resident.h"
#include "battle/attack_rules.h"
#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "entity/entity.h"
#include "host/vn_hooks.h"
#include "libetc/libetc.h"
#include "libgte/libgte.h"
#include "pm/process_manager.h"

using namespace attack_rules;

namespace {

constexpr int32_t kFarBand = 1800, kGrazeBand1 = 1500, kGrazeBand2 = 1200, kReachBand = 1000;
constexpr int32_t kCriticalFar = 800, kCriticalNear = 500;
constexpr int32_t kFlinchFront = 0, kFlinchBehind = 1;
constexpr int32_t kBehindFirst = 1025, kBehindLast = 3071;

// Classes and task programs of the affinity effects, with their sounds.
constexpr uint32_t kClassPointSprite = 7;
constexpr uint32_t kProgramAffinityAB = 90, kProgramAffinityA = 88, kProgramAffinityB = 89;
constexpr int32_t kSoundInstantKill = 1156, kSoundAffinityA = 1160, kSoundAffinityB = 1158;
constexpr int32_t kSoundPoison = 1154, kSoundStun = 1152;

Combatant& Player() { return *g_ActiveActor; }
const BattleAction& Weapon() { return *g_ActiveActor->action; }
bool Even() { return (Lumo_Rand() & 1) == 0; }
// An affinity pair of 2 always takes, 0 takes on an even random number.
bool Takes(uint32_t pair) { return pair == 2 || (pair == 0 && Even()); }

// Damage in 64 bits: the boosted shot multiplies three factors.
int64_t TransformationDamage(const Combatant& c, int32_t def) {
    const double raw = double((c.stat1E + c.identity.rank) * 6 - 150);
    const double spread = 1 + (g_BattleTargetCount - 1) * 0.1;
    return static_cast<int64_t>(raw * spread / 7) - def;
}

int64_t BoostedDamage(const Combatant& c, int64_t base, int32_t def) {
    const int64_t level_factor = (c.identity.rank * 7 + 120) / 160;
    const int64_t full = c.maxVn >> 16;
    // Without a whole unit of maximum energy the energy adds nothing (rather
    // than dividing by zero).
    const int64_t energy = full > 0 ? base * level_factor * (c.currentVn >> 16) / full : 0;
    return base + energy - def;
}

int32_t ShotPercent(uint32_t actions) {
    switch (actions) {
    case 1: return 100;
    case 2: return 60;
    case 3: return 41;
    case 5: return 25;
    case 7: return 18;
    case 10: return 13;
    default: return 0;
    }
}

// The least damage of a hit: 1, 2 for a critical.
int64_t Least(int32_t reaction) { return reaction == kReactionCritical ? 2 : 1; }

// The damage of the resolved hit on `e` (steps 2 to 6), leaving its side
// effects on the enemy.
int64_t Damage(FieldActor* enemy, EnemyCombatant& e) {
    const Combatant& c = Player();
    const BattleAction& w = Weapon();
    const int32_t def = e.defense;
    if (c.stateFlags & COMBATANT_TRANSFORMING) return TransformationDamage(c, def);

    const int64_t base = int64_t(w.powerBonus) + c.stat1E / 5;
    if (c.stateFlags & COMBATANT_BOOSTED_SHOT) return BoostedDamage(c, base, def);

    const int32_t reaction = int32_t((e.coreFlags >> kCoreReactionShift) & 0x7);
    const uint32_t category = (e.coreFlags >> kCoreCategoryShift) & 0x3;
    const uint32_t actions = BattleTurnActions(w);
    int64_t dmg = base * ShotPercent(actions) / 100;
    // A weapon action read from a save or copied by the menus may say 0 shots:
    // the defence is then taken whole.
    dmg -= WeaponKind(w) == kKindMelee ? def : def / int64_t(actions != 0 ? actions : 1);
    if (dmg <= 0) {
        if (category == 3) e.statusFlags2 |= kStatus2Category3Hit;
        return Least(reaction);
    }

    if (reaction == kReactionGraze) dmg = dmg * 3 / 10;
    else if (reaction == kReactionCritical) dmg = dmg * 3 / 2;
    else if (reaction == kReactionSplash) dmg /= 10;
    const bool weak_hit = reaction == kReactionGraze || reaction == kReactionSplash;

    if (category == 2 || category == 3) {
        if (category == 3) e.statusFlags2 |= kStatus2Category3Hit;
        return weak_hit && dmg == 0 ? 1 : dmg;
    }
    const uint32_t pairs = e.statusFlags2;
    if ((w.turnWord & kTurnInstantKill) && Takes(Pair(pairs, kPairInstantKill))) {
        e.coreFlags |= kCoreInstantKill;
        return dmg;
    }
    if (e.coreFlags & kCoreInstantKill) return dmg;

    // The affinity factor as numerator / denominator.
    int64_t num = 1, den = 1;
    const uint32_t a = Pair(pairs, kPairAffinityA), b = Pair(pairs, kPairAffinityB);
    if ((w.turnWord & kTurnAffinityA) && a == 2) {
        num = 3, den = 2;
    } else if (w.turnWord & kTurnAffinityB) {
        if (b == 1) den = 5;
        else if (b == 2) num = 3, den = 2;
    } else if ((w.turnWord & kTurnAffinityA) && a == 1) {
        den = 5;
    }

    if ((w.turnWord & kTurnPoison) && Takes(Pair(pairs, kPairPoison))) {
        e.coreFlags = (e.coreFlags | kCorePoisoned) & ~kCorePoisonTicks;
    }
    if ((w.turnWord & kTurnStun) && Takes(Pair(pairs, kPairStun))) {
        e.coreFlags |= 3u << kCoreStunShift;
        enemy->flags |= kActorEnemyActing;
        if (e.identity.kind != 0) Entity_SetActionMode(enemy, e.low);
    }

    dmg = dmg * num / den;
    if (dmg == 0) {
        if (category == 3) e.statusFlags2 |= kStatus2Category3Hit;
        return Least(reaction);
    }
    return dmg;
}

// Starts an affinity effect on the enemy and plays its sound at the enemy's
// target point.
void StartAffinityEffect(FieldActor* enemy, uint32_t id, int32_t variant, int32_t sound) {
    g_BattleAilmentPmSlot = Scene_LoadRoomAssets(id, enemy);
    if (variant >= 0 && g_BattleAilmentPmSlot >= 0) Pm_SendCmd(g_BattleAilmentPmSlot, 0, 0, variant, 0, 0);
    const RenderObjectEntity& m = enemy->render_object;
    Asset_Find08Alt(sound, 0, m.target_x, m.target_y, m.target_z);
}

}  // namespace

void Battle_CheckEvasion(FieldActor* enemy, BattleEvasionOutcome* outcome, int32_t attack_type) {
    outcome->status = 0;
    outcome->reaction = 0;
    if (enemy->flags & kActorUntargetable) {
        outcome->status = -1;
        return;
    }
    const Combatant& c = Player();
    if (c.stateFlags & COMBATANT_BOOSTED_SHOT) {
        outcome->status = 1;
        outcome->reaction = kReactionNormal;
        return;
    }

    const BattleAction& w = Weapon();
    const int32_t reach = Reach(c, w);
    const int64_t dist = Battle_CalcDistToPlayer(enemy, g_PlayerEntity);
    // A weapon without reach reaches nothing: every distance lies beyond it.
    const int64_t d = reach > 0 ? dist * 1000 / reach : INT64_MAX;
    const int32_t r = Lumo_Rand() % 100;
    int32_t chance = d > kCriticalFar ? 5 : d <= kCriticalNear ? 50 : 20;
    if (w.turnWord & kTurnCloseAccuracy) chance += 20;

    auto hit = [&](int32_t reaction) {
        outcome->status = 1;
        outcome->reaction = int8_t(reaction);
    };
    if (WeaponKind(w) == kKindMelee) {
        if (d <= kReachBand) {
            outcome->status = 1;
            if (r < chance) outcome->reaction = kReactionCritical;
        }
        return;
    }
    if (attack_type != 0 && WeaponKind(w) == kKindSplash) {
        hit(attack_type == 2 ? kReactionGraze : attack_type == 3 ? kReactionNormal : kReactionSplash);
    } else if (d > kFarBand) {
        // a miss
    } else if (d > kGrazeBand1) {
        if (r <= 24) hit(kReactionGraze);
    } else if (d > kGrazeBand2) {
        if (r < 50) hit(kReactionGraze);
    } else if (d > kReachBand) {
        if (r < 80) hit(kReactionGraze);
    } else {
        hit(r < chance ? kReactionCritical : kReactionNormal);
    }
}

void Battle_StepEnemyMovement(FieldActor* enemy) {
    vn_hook_dispatch(VN_HOOK_ENEMY_HIT, enemy);
    EnemyCombatant& e = *AsEnemyCombatant(enemy->state);
    // The transformation's blows and the boosted shot take the defence from
    // their damage without a least damage of their own: a defence above it
    // takes nothing, rather than healing the enemy.
    const int64_t dmg = std::max<int64_t>(Damage(enemy, e), 0);
    e.hpAlive = static_cast<int32_t>(e.hpAlive - dmg);
    if (!(Player().stateFlags & COMBATANT_TRANSFORMING)) Battle_UpdateEntityFacing(enemy);
    e.coreFlags = (e.coreFlags & ~(3u << kCoreHitStateShift)) | 2u << kCoreHitStateShift;
    vn_hook_dispatch(VN_HOOK_ENEMY_HIT_END, enemy);
}

void Battle_UpdateEntityFacing(FieldActor* enemy) {
    EnemyCombatant& e = *AsEnemyCombatant(enemy->state);
    if (e.identity.kind != 0 || (e.coreFlags & kCoreStopBits)) return;
    const bool transforming = Player().stateFlags & COMBATANT_TRANSFORMING;

    const uint32_t selected = EnemyPhase(e);
    const bool record_active = selected < 6 && e.records[selected].state == 1;
    if (!(transforming && record_active) && e.resumePhase == 1) {
        // The enemy update resumes the interrupted action after the flinch.
        e.savedActionMode = enemy->mode;
        e.savedInterpolation = uint8_t((enemy->flags & kActorInterpolates) ? 1 : 0);
        e.savedAnimFrame = enemy->anim.fixed;
        e.savedAnimPrev = enemy->anim_prev;
        e.savedAnimStep = enemy->anim_step;
        e.resumePhase = 2;
    }

    const int32_t seen = Battle_CalcRelativeAngle(enemy, g_PlayerEntity);
    Entity_SetActionMode(enemy, seen >= kBehindFirst && seen <= kBehindLast ? kFlinchBehind : kFlinchFront);
    enemy->anim_step = 65536;
    enemy->flags |= kActorEnemyActing;

    if (transforming || !(e.coreFlags & kCoreKnockback)) return;
    switch (e.motionPhase) {
    case 1: e.motionAmplitude = 400; break;
    case 2: e.motionAmplitude = 70, e.motionFrames = 2; break;
    case 3: e.motionAmplitude = 20, e.motionFrames = 5; break;
    default: return;
    }
    e.motionAngle = int16_t(g_PlayerEntity->rot_y + 2048);
    enemy->pos_x += e.motionAmplitude * rsin(e.motionAngle) * 16;
    enemy->pos_z += e.motionAmplitude * rcos(e.motionAngle) * 16;
}

void Battle_StartEnemyAttackEffect(FieldActor* enemy) {
    const uint32_t turn = Weapon().turnWord;
    const uint32_t pairs = AsEnemyCombatant(enemy->state)->statusFlags2;
    const uint32_t kill = Pair(pairs, kPairInstantKill), a = Pair(pairs, kPairAffinityA),
                   b = Pair(pairs, kPairAffinityB);
    const bool has_a = turn & kTurnAffinityA, has_b = turn & kTurnAffinityB;

    if ((turn & kTurnInstantKill) && kill != 1) return StartAffinityEffect(enemy, kClassPointSprite, 2, kSoundInstantKill);
    if (has_a && has_b) {
        if (!(a == 1 && b == 1)) return StartAffinityEffect(enemy, kProgramAffinityAB, -1, kSoundAffinityA);
    } else if (has_a && a != 1) {
        return StartAffinityEffect(enemy, kProgramAffinityA, -1, kSoundAffinityA);
    } else if (has_b && b != 1) {
        return StartAffinityEffect(enemy, kProgramAffinityB, -1, kSoundAffinityB);
    }
    if ((turn & kTurnPoison) && Pair(pairs, kPairPoison) != 1) {
        StartAffinityEffect(enemy, kClassPointSprite, 1, kSoundPoison);
    } else if ((turn & kTurnStun) && Pair(pairs, kPairStun) != 1) {
        StartAffinityEffect(enemy, kClassPointSprite, 0, kSoundStun);
    }
}
