// What the enemies' per-frame update, their hit bookkeeping and their death
// share: the fields of an enemy's core flags and which models show its
// highlight.
#pragma once

#include <cstdint>

#include "battle/attack_rules.h"
#include "battle/battle_flow.h"
#include "battle/battle_records.h"
#include "entity/entity.h"

namespace enemy_rules {

inline constexpr uint32_t kHitStateMask = 3u << attack_rules::kCoreHitStateShift;
inline constexpr uint32_t kStunMask = 3u << attack_rules::kCoreStunShift;
inline constexpr uint32_t kSlowed = 0x1;
inline constexpr int kStopShift = 1;
inline constexpr int kPoisonTickShift = 5;
inline constexpr uint32_t kScriptBits = 0x3Fu << 24;  // set by the enemy's running action

inline constexpr int32_t kKindStandalone = 0;
inline constexpr int32_t kKindPart = 1;
inline constexpr int32_t kKindBody = 3;
inline constexpr int32_t kKindGroup = 4;

inline uint32_t HitState(const EnemyCombatant& e) {
    return (e.coreFlags & kHitStateMask) >> attack_rules::kCoreHitStateShift;
}
inline uint32_t StopCount(const EnemyCombatant& e) { return (e.coreFlags & attack_rules::kCoreStopBits) >> kStopShift; }
inline uint32_t StunCount(const EnemyCombatant& e) { return (e.coreFlags & kStunMask) >> attack_rules::kCoreStunShift; }
inline bool Stopped(const EnemyCombatant& e) { return StopCount(e) != 0; }
inline bool Stunned(const EnemyCombatant& e) { return StunCount(e) != 0; }
inline void ClearHitState(EnemyCombatant& e) { e.coreFlags &= ~kHitStateMask; }

inline EnemyCombatant& Core(FieldActor* a) { return *AsEnemyCombatant(a->state); }

// Calls `f` on every model that shows the enemy's hit highlight: a part's
// body, every member of a group, any other enemy itself. A part without a
// body has none.
template <class F>
void ForHighlighted(FieldActor* enemy, F&& f) {
    const int32_t kind = Core(enemy).identity.kind;
    if (kind == kKindPart) {
        if (enemy->parent != nullptr) f(enemy->parent);
    } else if (kind == kKindGroup) {
        battle_flow::ForOthers([&](FieldActor* a) {
            if (a->state != nullptr && Core(a).identity.kind == kKindGroup) f(a);
        });
    } else {
        f(enemy);
    }
}

}  // namespace enemy_rules
