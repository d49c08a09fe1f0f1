// The player's weapon attacks: the effect processes of an attack, playing the
// queued shot entries with their aiming and firing rhythm, firing a shot and
// resolving its hit frame by weapon and mode.
#include <cstdint>

#include "battle/attack_rules.h"
#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "entity/entity.h"
#include "host/vn_hooks.h"
#include "item/random_bytes.h"
#include "libetc/libetc.h"
#include "libgte/libgte.h"
#include "pm/process_manager.h"
#include "scene/field_sound.h"

using namespace attack_rules;
using battle_flow::AnimAtLastFrame;
using battle_flow::AnimEnded;
using battle_flow::kActorActing;
using battle_flow::SoundAt;

namespace {

constexpr int32_t kActionReload = 12;
// Effect classes started by an attack (owned by the player).
constexpr uint32_t kClassGlow = 0, kClassGlowB = 1, kClassGlowC = 2, kClassFourLayerGlow = 3;
constexpr uint32_t kClassBurstB = 4, kClassBurst = 5, kClassBurstC = 6;
// The command word of an effect process: fire, end.
constexpr int32_t kEffectFire = 1, kEffectEnd = 2;
constexpr int32_t kSoundMeleeSwing = 1132, kSoundMeleeHit = 1133, kSoundEmpty = 1134;
// The weapon's ready sound records: the first is the shot, the second the
// reload (the resident table before them is no ready record).
constexpr int32_t kReadyShot = 0, kReadyReload = 1;
// Aiming angles that split below, level and above.
constexpr int32_t kAimBelow = -171, kAimLevel = 228;
constexpr uint8_t kMissTimer = 30;
constexpr int32_t kMissRaise = 20;

Combatant& Player() { return *g_ActiveActor; }
BattleAction& Weapon() { return *g_ActiveActor->action; }

// The queue entry at `index`; none past the queue's last entry.
BattleInitSlot* EntryAt(int32_t index) { return index < kBattleQueueEntries ? &g_BattleActionQueue[index] : nullptr; }

void SendEffect(int32_t slot, int32_t command) { Pm_SendCmd(slot, 0, 0, command, 0, 0); }

void ReadySoundAtPlayer(int32_t index) {
    const FieldActor* p = g_PlayerEntity;
    Orka_SetPos3D(index, 0, p->pos_x >> 16, p->pos_y >> 16, p->pos_z >> 16);
}

// Which of the three aiming (or shot) actions fits the target's height.
int32_t Elevation(FieldActor* target) {
    if (target == nullptr) return 1;
    const int32_t rise = target->render_object.target_y - g_BattlePlayerAimHeight;
    const int32_t angle = ratan2(rise, Battle_CalcDistToPlayer(target, g_PlayerEntity));
    return angle < kAimBelow ? 0 : angle < kAimLevel ? 1 : 2;
}
void StartAim(FieldActor* target) {
    Entity_SetActionMode(g_PlayerEntity, Player().targetAngleActionModes[Elevation(target)]);
}
void StartShot(FieldActor* target) {
    Entity_SetActionMode(g_PlayerEntity, Player().followUpAngleActionModes[Elevation(target)]);
}
void GoIdle() { Entity_SetActionMode(g_PlayerEntity, Player().actionMode12); }
void ResetShots() { g_BattleRemainingActions = uint8_t(BattleTurnActions(Weapon())); }

// Reloads the weapon from its stock; with ammunition loaded the reload pose
// and its sound start. Returns the ammunition loaded.
int32_t Reload() {
    const int32_t loaded = BattleCmd_CommitAmmoAndUpdate(&Weapon());
    if (loaded > 0) {
        Entity_SetActionMode(g_PlayerEntity, kActionReload);
        ReadySoundAtPlayer(kReadyReload);
    }
    return loaded;
}

// Ends the attack's muzzle (not a melee weapon's) and impact processes.
void EndAttackProcesses() {
    if (WeaponKind(Weapon()) != kKindMelee) SendEffect(g_BattleAttackPmSlot, kEffectEnd);
    if (g_BattleImpactPmSlot != -1) SendEffect(g_BattleImpactPmSlot, kEffectEnd);
}

// After a shot's animation: the next shot, the next entry or the end.
int32_t StepAfterShot(BattleInitSlot* entry) {
    Combatant& c = Player();
    BattleAction& w = Weapon();
    FieldActor* target = entry->actor;

    // The hit reads its target from the entry at the queue index, so a shot
    // still in flight keeps its entry current until its hit frame: an
    // every-target weapon fires again at once when its shot animation ends,
    // and moving on then would land that shot on the next entry's enemy (or
    // drop it after the last entry). A hit frame the 8-bit timer never
    // reaches does not hold the queue up.
    if (g_BattleHitPending != 0 && w.hitTrigger > 0 && w.hitTrigger <= UINT8_MAX) return 0;

    if (BattleTurnMode(w) == kModeEveryTarget && g_BattleRemainingActions > 1) {
        if (LoadedAmmo(w) != 0 && Living(target)) {
            --g_BattleRemainingActions;
            Battle_FinalizeAttackResult();
            return 0;
        }
        if (!Living(target)) {
            GoIdle();
            c.stateFlags |= COMBATANT_FRESH_ACTION;
            ResetShots();
            return 1;
        }
        // Out of ammunition: with nothing left to load no shot is left either,
        // so the entry ends below instead of trying to reload every frame.
        if (Reload() > 0) return 0;
    }

    const BattleInitSlot* next = EntryAt(g_BattleActionIndex + 1);
    const bool last = g_BattleActionIndex + 1 >= g_BattleActionQueueCount;
    if (last || next == nullptr || (next->command != BATTLE_CMD_SHOT && next->command != BATTLE_CMD_BURST_SHOT)) {
        GoIdle();
        c.stateFlags |= COMBATANT_FRESH_ACTION;
        for (int i = 0; i < 4; ++i) g_BattleActionAnimModes[i] = w.animMode[i];
        return 1;
    }
    if (Living(next->actor)) {
        if (LoadedAmmo(w) != 0) {
            FieldActor* player = g_PlayerEntity;
            StartAim(target);
            player->anim.fixed = int32_t(player->action) << 16;
            player->flags |= kActorActing;
            g_BattleActionAnimModes[1] = uint8_t(g_BattleActionAnimModes[1] + g_BattleActionAnimModes[2]);
            ResetShots();
        } else {
            Reload();
        }
        return 1;
    }
    GoIdle();
    ++g_BattleActionIndex;
    c.stateFlags |= COMBATANT_FRESH_ACTION;
    return 1;
}

void MarkHit(FieldActor* enemy, const BattleEvasionOutcome& outcome) {
    EnemyCombatant& e = *EnemyCore(enemy);
    const uint32_t bits = 1u << kCoreHitStateShift | uint32_t(outcome.reaction & 0x7) << kCoreReactionShift |
                          AmmoCategory(Weapon()) << kCoreCategoryShift;
    e.coreFlags = (e.coreFlags & ~(0x7Fu << kCoreHitStateShift)) | bits;
}

void ShowMiss(FieldActor* enemy) {
    BattleStatusPanel& panel = EnemyCore(enemy)->panelC;
    panel.value = -1;
    panel.timer = kMissTimer;
    panel.x = uint16_t(enemy->render_object.projected_target_x);
    panel.y = uint16_t(enemy->render_object.projected_target_y - kMissRaise);
}

// Rolls for `enemy` and marks the hit or shows the miss; true on a hit.
bool RollAndMark(FieldActor* enemy, int32_t attack_type) {
    Battle_CheckEvasion(enemy, &g_EvasionOutcome, attack_type);
    if (g_EvasionOutcome.status == 1) {
        MarkHit(enemy, g_EvasionOutcome);
        return true;
    }
    ShowMiss(enemy);
    return false;
}

// A melee blow may take the enemy's item.
void TrySteal(FieldActor* enemy) {
    EnemyCombatant& e = *EnemyCore(enemy);
    const uint32_t pair = Pair(e.statusFlags2, kPairSteal);
    if (!(pair == 2 || (pair == 0 && (Lumo_Rand() & 1) == 0))) return;
    vn_hook_dispatch(VN_HOOK_STEAL, nullptr);
    const int32_t item = e.stealItemId;
    const bool full = Inv_AddItem(item) != 0;
    g_BattleSaveOverlayActive = 1;
    g_CurItemEffectData = Inv_GetItemEffectData(item, full ? 2 : 1);
    if (!full) e.stealItemId = 0;
}

// The enemy's direction from the player lies within 512 of where the player
// faces (the facing looks half a turn away from its direction).
bool InCone(FieldActor* enemy) {
    const FieldActor* p = g_PlayerEntity;
    const RenderObjectEntity& m = enemy->render_object;
    const int32_t direction = ratan2(m.target_x - (p->pos_x >> 16), m.target_z - (p->pos_z >> 16));
    const int32_t off = (direction - (p->rot_y - 2048)) & 4095;
    return off <= 512 || off >= 4096 - 512;
}

void ResolveHit(FieldActor* target) {
    const Combatant& c = Player();
    const BattleAction& w = Weapon();
    const int32_t kind = WeaponKind(w);
    if (kind == kKindMelee) {
        Battle_CheckEvasion(target, &g_EvasionOutcome, 0);
        if (g_EvasionOutcome.status != 1) return ShowMiss(target);
        const BattleEvasionOutcome outcome = g_EvasionOutcome;
        SoundAt(target, kSoundMeleeHit);
        if (TurnHitState(w) != 0) TrySteal(target);
        return MarkHit(target, outcome);
    }
    if (kind == kKindSplash) {
        if (!RollAndMark(target, 0)) return;
        const int32_t attack_type = g_EvasionOutcome.reaction;
        for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) {
            if (a != target && Targetable(a)) RollAndMark(a, attack_type);
        }
        return;
    }
    if (BattleTurnMode(w) == kModeCone && !(c.stateFlags & COMBATANT_BOOSTED_SHOT)) {
        for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) {
            if (Targetable(a) && InCone(a)) RollAndMark(a, 0);
        }
        return;
    }
    RollAndMark(target, 0);
}

}  // namespace

void Battle_DispatchEntityEffect() {
    BattleAction& w = Weapon();
    FieldActor* player = g_PlayerEntity;
    const int32_t kind = WeaponKind(w);
    if (kind == kKindMelee) {
        g_BattleImpactPmSlot = Scene_LoadRoomAssets(kClassBurstC, player);
        return;
    }
    if (LoadedAmmo(w) == 0) BattleCmd_CommitAmmoAndUpdate(&w);
    if (kind == kKindSplash) {
        g_BattleAttackPmSlot = g_BattleImpactPmSlot = Scene_LoadRoomAssets(kClassFourLayerGlow, player);
        return;
    }
    const bool effects = (w.turnWord & kTurnEffectBits) != 0;
    const uint32_t muzzle = kind == kKindHeavy || effects                                    ? kClassGlow
                            : kind == kKindSpread || BattleTurnMode(w) == kModeCone ? kClassGlowB
                                                                                     : kClassGlowC;
    const uint32_t impact = kind == kKindHeavy || effects ? kClassBurst : kClassBurstB;
    g_BattleAttackPmSlot = Scene_LoadRoomAssets(muzzle, player);
    g_BattleImpactPmSlot = Scene_LoadRoomAssets(impact, player);
}

void Battle_UpdatePlayerTurn() {
    FieldActor* player = g_PlayerEntity;
    Combatant& c = Player();
    BattleInitSlot* entry = &g_BattleActionQueue[g_BattleActionIndex];
    FieldActor* target = entry->actor;

    if (player->mode == kActionReload) {
        if (AnimEnded(player)) StartAim(target);
        return;
    }
    if ((c.stateFlags & COMBATANT_FRESH_ACTION) && Living(target)) {
        StartAim(target);
        c.stateFlags &= ~COMBATANT_FRESH_ACTION;
    }
    if (target != nullptr) player->rot_y = int16_t(Battle_CalcAngleToTarget(&target->render_object, &player->pos_x));
    if (Battle_StepCharacterAction(entry) != 1) return;

    const BattleInitSlot* next = EntryAt(g_BattleActionIndex + 1);
    if (next == nullptr || next->actor != target || !Living(target)) {
        g_BattleActionAnimModes[1] = uint8_t(g_BattleActionAnimModes[1] + g_BattleActionAnimModes[3]);
        if (LoadedAmmo(Weapon()) != 0) Battle_StartEnemyAttackEffect(target);
    }
    ++g_BattleActionIndex;
    if (g_BattleActionIndex >= g_BattleActionQueueCount) EndAttackProcesses();
}

int32_t Battle_StepCharacterAction(BattleInitSlot* entry) {
    FieldActor* player = g_PlayerEntity;
    const bool boosted = entry->command == BATTLE_CMD_POWER_BOOSTED_SHOT;
    uint8_t* delays = g_BattleActionAnimModes;
    switch (player->mode) {
    case 6:
    case 8:
    case 10: {
        if (!AnimAtLastFrame(player)) return 0;
        for (int i = 0; i < 2; ++i) {
            if (delays[i] != 0) {
                --delays[i];
                player->flags |= kActorActing;
                return 0;
            }
        }
        const BattleAction& w = Weapon();
        g_BattleHitTimer = 0;
        delays[1] = w.animMode[1];
        StartShot(entry->actor);
        player->flags &= ~kActorActing;
        g_BattleRemainingActions = uint8_t(BattleTurnActions(w));
        Battle_FinalizeAttackResult();
        return 0;
    }
    case 7:
    case 9:
    case 11:
        if (!AnimEnded(player) || boosted) return 0;
        return StepAfterShot(entry);
    default:
        if (boosted) return 0;
        ++g_BattleActionIndex;
        if (g_BattleActionIndex >= g_BattleActionQueueCount && g_BattleAttackPmSlot != -1) EndAttackProcesses();
        return 0;
    }
}

void Battle_FinalizeAttackResult() {
    FieldActor* player = g_PlayerEntity;
    BattleAction& w = Weapon();
    if (WeaponKind(w) == kKindMelee) {
        g_BattleHitPending = 1;
        SoundAt(player, kSoundMeleeSwing);
    } else if (LoadedAmmo(w) != 0) {
        g_BattleHitPending = 1;
        if (!(Player().stateFlags & COMBATANT_BOOSTED_SHOT)) {
            SendEffect(g_BattleAttackPmSlot, kEffectFire);
            ReadySoundAtPlayer(kReadyShot);
        }
        w.attackWord -= 1;
    } else {
        g_BattleHitPending = 0;
        SoundAt(player, kSoundEmpty);
    }
}

void Battle_ResolveHitOnTimer() {
    ++g_BattleHitTimer;
    if (int32_t(g_BattleHitTimer) != Weapon().hitTrigger) return;
    const BattleInitSlot* entry = EntryAt(g_BattleActionIndex);
    if (entry != nullptr && entry->actor != nullptr && entry->actor->state != nullptr) ResolveHit(entry->actor);
    g_BattleHitPending = 0;
    g_BattleHitTimer = 0;
}
