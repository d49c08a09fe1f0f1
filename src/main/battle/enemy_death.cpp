// An enemy's death: it leaves the live count, fades green and back (or
// vanishes at once), frees its core, pays its rewards, and the last one to go
// while the player stands starts the victory.
#include <cstdint>

#include "asset/resident.h"
#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "battle/enemy_rules.h"
#include "entity/entity.h"
#include "orka/orka.h"
#include "render/render_object.h"

using namespace enemy_rules;
using battle_flow::Stop;

namespace {

constexpr int32_t kDeathFadeFrames = 22;
constexpr int32_t kGreenSteps = 8;
constexpr int32_t kGreenFall = 16;
constexpr int32_t kNeutral = 128;
constexpr uint32_t kActorDeathDone = 0x400;

// Actors without a core that hang on the enemy (its effects, its weapon):
// they fade and go with it.
template <class F>
void ForChildren(FieldActor* enemy, F&& f) {
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) {
        if (a->parent == enemy && a->state == nullptr) f(a);
    }
}

void LeaveLiveCount(EnemyCombatant& e) {
    // Only an enemy the count took in leaves it (an actor spawned without a
    // slot link never entered), and the count never goes below none: a
    // negative count would keep the victory from ever starting.
    if (!e.liveCounted) return;
    e.liveCounted = 0;
    if (g_BattleLiveEnemyCount > 0) --g_BattleLiveEnemyCount;
}

void StartFade(FieldActor* enemy, EnemyCombatant& e) {
    enemy->flags |= ACTOR_ANIM_HALTED | battle_flow::kActorScriptsHeld;
    Anim_SetInterpRate(&enemy->render_object, kDeathFadeFrames);
    ForChildren(enemy, [](FieldActor* c) { Anim_SetInterpRate(&c->render_object, kDeathFadeFrames); });
    Stop(enemy);
    Orka_Cmd_21(0, e.slotBit);
    e.deathAnimPhase = 2;
    e.deathFadeStep = 0;
}

void StepGreen(FieldActor* enemy, EnemyCombatant& e) {
    const int32_t c = uint8_t(kNeutral - kGreenFall * e.deathFadeStep);
    Render_FadeEntityColor(&enemy->render_object, c, kNeutral, c);
    ForChildren(enemy, [c](FieldActor* a) { Render_FadeEntityColor(&a->render_object, c, kNeutral, c); });
    if (e.deathFadeStep == 0 && e.deathAssetEnabled) {
        const RenderObjectEntity& m = enemy->render_object;
        Asset_Find08w(e.deathAssetId, 0, m.target_x, m.target_y, m.target_z);
    }
    if (e.deathFadeStep == kGreenSteps) {
        enemy->render_object.flags_9C |= battle_flow::kFadeToNormal;
        ForChildren(enemy, [](FieldActor* a) { a->render_object.flags_9C |= battle_flow::kFadeToNormal; });
        e.deathFadeStep = 0;
        e.deathAnimPhase = 3;
    } else {
        ++e.deathFadeStep;
    }
}

BattleRewardSlot* FreeRewardSlot() {
    for (BattleRewardSlot& s : g_BattleRewardSlots) {
        if (s.id == 0) return &s;
    }
    return nullptr;
}

void GrantRewards(const EnemyCombatant& e) {
    g_BattleExpReward += e.hpMirror;
    const int64_t bonus = int64_t(e.rewardBase) - int64_t(e.rewardFactorA) * e.rewardFactorB;
    if (bonus > 0) g_BattleVnBonusReward = uint16_t(g_BattleVnBonusReward + bonus);
    if (BattleRewardSlot* s = FreeRewardSlot()) s->id = e.rewardSlotId;
    if (e.lootItemId != 0) {
        if (BattleRewardSlot* s = FreeRewardSlot()) {
            s->id = e.lootItemId;
            if (e.lootItemAux >= 0) s->extra = e.lootItemAux;
        }
    }
}

bool AnyOtherCore() {
    bool any = false;
    battle_flow::ForOthers([&](FieldActor* a) { any = any || a->state != nullptr; });
    return any;
}

void Finish(FieldActor* enemy, EnemyCombatant& e) {
    if (e.deathPersist && battle_flow::FadeRunning(enemy->render_object)) return;
    enemy->flags |= kActorDeathDone | ACTOR_DEAD;
    Battle_SlotFree(enemy);
    ForChildren(enemy, [](FieldActor* a) { a->flags |= ACTOR_DEAD; });
    GrantRewards(e);
    const Combatant* player = battle_flow::PlayerCore();
    if (g_BattleLiveEnemyCount == 0 && !AnyOtherCore() && player != nullptr && player->curHP > 0) {
        Battle_StartDeathAnim();
    }
}

}  // namespace

void Battle_StepEntityAnimState(FieldActor* enemy) {
    if (enemy == nullptr || enemy->state == nullptr) return;
    EnemyCombatant& e = Core(enemy);
    switch (e.deathAnimPhase) {
        case 0:
        case 1:
            if (e.deathAnimPhase == 0) {
                e.deathAnimPhase = 1;
                LeaveLiveCount(e);
            }
            if (!e.deathPersist) {
                Orka_Cmd_21(0, e.slotBit);
                e.deathAnimPhase = 3;
            } else if (enemy->anim.parts.frame >= e.deathAnimFrame || enemy->mode != 0 || e.identity.kind > kKindPart) {
                StartFade(enemy, e);
            }
            break;
        case 2:
            StepGreen(enemy, e);
            break;
        case 3:
            Finish(enemy, e);
            break;
        default:
            break;
    }
}
