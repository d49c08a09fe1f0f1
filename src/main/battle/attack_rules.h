// What the player's attacks, their hit and their damage share: the fields of
// the weapon action, the enemy's affinity pairs and hit bits, and which
// enemies a shot can reach.
#pragma once

#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "battle/battle_state.h"
#include "entity/entity.h"

namespace attack_rules {

// Weapon kinds (the low byte of `actionCode`) with rules of their own.
inline constexpr int32_t kKindSpread = 2;
inline constexpr int32_t kKindHeavy = 5;
inline constexpr int32_t kKindSplash = 6;
inline constexpr int32_t kKindMelee = 8;

// `turnWord` bits and modes.
inline constexpr uint32_t kTurnAffinityA = 1u << 8;
inline constexpr uint32_t kTurnAffinityB = 1u << 9;
inline constexpr uint32_t kTurnInstantKill = 1u << 10;
inline constexpr uint32_t kTurnPoison = 1u << 11;
inline constexpr uint32_t kTurnStun = 1u << 12;
inline constexpr uint32_t kTurnEffectBits = 0x1F00;  // the five above
inline constexpr uint32_t kTurnCloseAccuracy = 1u << 17;
inline constexpr uint32_t kModeCone = 2;
inline constexpr uint32_t kModeEveryTarget = 3;

// Hit reactions of the evasion roll (enemy core bits 15-17).
inline constexpr int32_t kReactionGraze = 1;
inline constexpr int32_t kReactionNormal = 2;
inline constexpr int32_t kReactionCritical = 3;
inline constexpr int32_t kReactionSplash = 4;

// Enemy `statusFlags2` pairs (their shift) and bits.
inline constexpr int kPairInstantKill = 0;
inline constexpr int kPairPoison = 2;
inline constexpr int kPairStun = 4;
inline constexpr int kPairSteal = 12;
inline constexpr int kPairAffinityA = 14;
inline constexpr int kPairAffinityB = 16;
inline constexpr uint32_t kStatus2Category3Hit = 1u << 24;

// Enemy `coreFlags` bits.
inline constexpr uint32_t kCoreStopBits = 0xE;
inline constexpr uint32_t kCorePoisoned = 0x10;
inline constexpr uint32_t kCorePoisonTicks = 0x3E0;
inline constexpr uint32_t kCoreInstantKill = 0x400;
inline constexpr int kCoreStunShift = 11;
inline constexpr int kCoreHitStateShift = 13;
inline constexpr int kCoreReactionShift = 15;
inline constexpr int kCoreCategoryShift = 18;
inline constexpr uint32_t kCoreKnockback = 1u << 20;

// Actor flags.
inline constexpr uint32_t kActorInterpolates = 0x200;
inline constexpr uint32_t kActorEnemyActing = 0x1000;
inline constexpr uint32_t kActorTakesNoSlot = 0x2000;
inline constexpr uint32_t kActorUntargetable = 0x4000;
inline constexpr uint32_t kActorNotOpponent = 0x40;

inline int32_t WeaponKind(const BattleAction& a) { return static_cast<uint8_t>(a.actionCode); }
inline uint32_t LoadedAmmo(const BattleAction& a) { return a.attackWord & 0x3FF; }
inline uint32_t AmmoCategory(const BattleAction& a) { return (a.attackWord >> 20) & 0x3; }
inline uint32_t TurnHitState(const BattleAction& a) { return (a.turnWord >> 13) & 0x3; }
inline uint32_t Pair(uint32_t word, int shift) { return (word >> shift) & 0x3; }

// The player's darkness pair leaves a reach of 200.
inline int32_t Reach(const Combatant& player, const BattleAction& a) {
    return Pair(static_cast<uint32_t>(player.stateFlags), 4) == 1 ? 200 : a.range;
}

inline EnemyCombatant* EnemyCore(FieldActor* a) { return a != nullptr ? AsEnemyCombatant(a->state) : nullptr; }
inline bool Living(FieldActor* a) {
    const EnemyCombatant* core = EnemyCore(a);
    return core != nullptr && core->hpAlive > 0;
}
// A living enemy a shot can be aimed at: the target list's rule without its
// count.
inline bool Targetable(FieldActor* a) {
    if (a == nullptr || a == g_PlayerEntity || a->state == nullptr) return false;
    if ((a->flags & kActorNotOpponent) && !(a->flags & kActorTakesNoSlot)) return false;
    if (a->flags & kActorUntargetable) return false;
    return AsEnemyCombatant(a->state)->hpAlive > 0;
}

}  // namespace attack_rules
