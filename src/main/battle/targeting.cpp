// Target selection: the list of actors the player can aim at, nearest first,
// the cursor that moves through it and the pulsing highlight of what the next
// shot or power would hit.
#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "entity/entity.h"
#include "field/pad_map.h"
#include "libgte/libgte.h"
#include "render/render_object.h"

namespace {

// One slot fewer than the array holds, so the null actor that Battle_BuildTargetList writes behind
// the last entry still fits when the list is full.
constexpr int32_t kMaxTargets = kBattleTargetSlots - 1;
constexpr uint32_t kActorHidden = 0x4000;
constexpr uint32_t kActorFollowsBound = 0x2000;
constexpr uint32_t kPadNext = 0x10;
constexpr uint32_t kPadPrevious = 0x40;
constexpr int32_t kCueCycle = 1102;
constexpr int32_t kOverlayNone = 8;
constexpr int32_t kLastWeaponMode = 3;
constexpr int32_t kLastPowerMode = 7;
constexpr int32_t kDarkReach = 200;
// A full turn is 4096, so 512 is 45 degrees to either side of the aim and the cone spans 90
// degrees.
constexpr int32_t kConeHalfWidth = 512;
constexpr int32_t kFullTurn = 4096;
constexpr int32_t kFadeLow = 64;
constexpr int32_t kFadeHigh = 192;
constexpr int32_t kFadeStart = 128;
constexpr int32_t kFadeStep = 8;
constexpr int32_t kEnemyKindGroup = 4;
constexpr uint32_t kTurnModeCone = 2;
constexpr uint32_t kTurnAllTargetsBit = 0x40;

// The state test has to come before the hpAlive read, which goes through that pointer. An actor
// flagged as no opponent still counts when kActorFollowsBound is set as well, but a hidden one is
// refused either way.
bool IsTarget(const FieldActor* a, const FieldActor* player) {
    if (a == player || a->state == nullptr) return false;
    if ((a->flags & battle_flow::kActorNotOpponent) && !(a->flags & kActorFollowsBound)) return false;
    if (a->flags & kActorHidden) return false;
    return AsEnemyCombatant(a->state)->hpAlive > 0;
}

// Distance between two directions around the circle, 0..2048.
int32_t AngleGap(int32_t a, int32_t b) {
    // The mask brings a negative difference into 0..4095: for 100 and 4000, -3900 becomes 196. The
    // other way round gives 3900, which is over half a turn and folds back to the same 196.
    const int32_t d = (a - b) & (kFullTurn - 1);
    return d > kFullTurn / 2 ? kFullTurn - d : d;
}

// The selected target's highlighted models: a part shows on its body, a
// group member with its whole group.
template <class F>
void ForSelected(FieldActor* actor, F&& f) {
    // A part without a parent falls through to the last branch and stands for itself.
    const int32_t kind = battle_flow::EnemyKind(actor);
    if (kind == battle_flow::kEnemyKindPart && actor->parent != nullptr) {
        f(actor->parent);
    } else if (kind == kEnemyKindGroup) {
        battle_flow::ForOthers([&](FieldActor* a) {
            if (a->state != nullptr && battle_flow::EnemyKind(a) == kEnemyKindGroup) f(a);
        });
    } else {
        f(actor);
    }
}

// The models a weapon shot at the selected target would hit.
template <class F>
void ForWeaponTargets(BattleTarget* list, int32_t index, F&& f) {
    const Combatant* core = battle_flow::PlayerCore();
    const uint32_t turn = core != nullptr && core->action != nullptr ? core->action->turnWord : 0;
    const int32_t count = g_BattleTargetCount;
    // Bits 6-7 choose the spread: 0x80 gives 2, the cone. Of the other values, 1 and 3 have bit
    // 0x40 set and take the whole list, and 0 takes the selection alone. Without a player core or
    // an action, turn is 0 and the selection alone is used too.
    const uint32_t mode = (turn >> 6) & 3;
    if (mode == kTurnModeCone) {
        const int32_t aim = list[index].angle;
        for (int32_t i = 0; i < count; ++i) {
            // The selected entry has a gap of 0 to itself, so it is in the cone too. Actors go to
            // f straight from the list here, without the step from a part to its body that
            // ForSelected makes.
            if (AngleGap(list[i].angle, aim) <= kConeHalfWidth) f(list[i].actor);
        }
    } else if (turn & kTurnAllTargetsBit) {
        for (int32_t i = 0; i < count; ++i) f(list[i].actor);
    } else {
        ForSelected(list[index].actor, f);
    }
}

// Modes up to kLastWeaponMode follow the weapon's spread; above that just the selection is shown,
// whatever weapon is held.
template <class F>
void ForHighlighted(BattleTarget* list, int32_t index, int32_t mode, F&& f) {
    if (mode <= kLastWeaponMode) {
        ForWeaponTargets(list, index, f);
    } else {
        ForSelected(list[index].actor, f);
    }
}

// Checks against the global count, so a list passed along with the index has to be the one that
// count was taken from.
bool HasSelection(int32_t index) {
    return g_BattleTargetCount > 0 && index >= 0 && index < g_BattleTargetCount;
}

// A value of 1 in stateFlags bits 4-5 fixes the reach at 200 and overrides the weapon's range,
// even a shorter one. The result is 0 without an action.
int32_t Reach(const Combatant& core) {
    const int32_t darkness = (core.stateFlags >> 4) & 3;
    if (darkness == 1) return kDarkReach;
    return core.action != nullptr ? core.action->range : 0;
}

// The old target's highlight is ended before the index moves, since the models are found through
// the index. Adding the count keeps a step back from 0 positive: with three targets, (0 - 1 + 3) %
// 3 is 2. The count must not be 0 here; Battle_CycleTarget calls this with two or more.
void MoveCursor(int32_t step) {
    Battle_MarkActiveEntities(g_BattleTargetList, g_BattleTargetIndex);
    g_BattleTargetIndex = (g_BattleTargetIndex + step + g_BattleTargetCount) % g_BattleTargetCount;
    Battle_InitFadeVars();
    battle_flow::Cue(kCueCycle);
}

}  // namespace

// Fills the list and sorts it, so index 0 is the nearest target. The count is only returned:
// g_BattleTargetCount, which the cursor and highlight code reads, is not set here. Without a
// player the list is just its null end mark.
int32_t Battle_BuildTargetList() {
    g_BattleTargetIndex = 0;
    FieldActor* player = g_PlayerEntity;
    int32_t count = 0;
    if (player != nullptr) {
        for (FieldActor* a = g_FieldActorListHead; a != nullptr && count < kMaxTargets; a = a->next) {
            if (!IsTarget(a, player)) continue;
            BattleTarget& t = g_BattleTargetList[count++];
            t.actor = a;
            t.dist = Battle_CalcDistToPlayer(a, player);
            // The player's position is 16.16 fixed point and is cut to whole units to match the
            // model's target. With x as the first argument, angle 0 points along +z. Negative
            // results are fine, as AngleGap wraps them.
            t.angle = static_cast<int16_t>(ratan2(a->render_object.target_x - (player->pos_x >> 16),
                                                  a->render_object.target_z - (player->pos_z >> 16)));
        }
        if (count >= 2) Battle_SortTargets(g_BattleTargetList, 0, count - 1);
    }
    g_BattleTargetList[count].actor = nullptr;
    return count;
}

void Battle_SwapRecords(BattleTarget* list, int32_t i, int32_t j) {
    const BattleTarget t = list[i];
    list[i] = list[j];
    list[j] = t;
}

// Quicksort by distance with inclusive bounds. The middle entry is moved to the front as the
// pivot; during the loop, entries first+1 to pivot are the ones nearer than it. Distances 30, 10,
// 20 become 10, 30, 20, and the call on the right half then swaps the last two. Entries at equal
// distance may change order.
void Battle_SortTargets(BattleTarget* list, int32_t first, int32_t last) {
    if (first >= last) return;
    Battle_SwapRecords(list, first, (first + last) / 2);
    int32_t pivot = first;
    for (int32_t i = first + 1; i <= last; ++i) {
        if (list[i].dist < list[first].dist) Battle_SwapRecords(list, ++pivot, i);
    }
    Battle_SwapRecords(list, first, pivot);
    Battle_SortTargets(list, first, pivot - 1);
    Battle_SortTargets(list, pivot + 1, last);
}

void Battle_CycleTarget(int32_t mode) {
    const int32_t count = g_BattleTargetCount;
    // Modes 1 and 2 keep the cursor where it is. If both buttons are pressed in one frame, both
    // moves run and the cursor ends on the target it started from.
    if (count >= 2 && mode != 1 && mode != 2) {
        if (g_FieldPadPressed & kPadNext) MoveCursor(1);
        if (g_FieldPadPressed & kPadPrevious) MoveCursor(-1);
    }
    if (mode <= kLastWeaponMode) Render_AnimationFrame();
    if (count <= 0 || mode > kLastPowerMode || !HasSelection(g_BattleTargetIndex)) {
        Battle_DrawStatusOverlay(nullptr, kOverlayNone, 0, 0);
    } else {
        const BattleTarget& t = g_BattleTargetList[g_BattleTargetIndex];
        int32_t out_of_range = 0;
        if (mode <= kLastWeaponMode) {
            const Combatant* core = battle_flow::PlayerCore();
            // A reach of 0 or less (no weapon, or stat 1 at 0) reaches nothing.
            const int32_t reach = core != nullptr ? Reach(*core) : 0;
            // A target exactly at the reach is still in range. The separate test for 0 matters for
            // a target at distance 0, which the comparison alone would let through.
            out_of_range = reach <= 0 || t.dist > reach ? 1 : 0;
        }
        Battle_DrawStatusOverlay(&t.actor->render_object, mode, out_of_range,
                                 AsEnemyCombatant(t.actor->state)->entityId);
    }
    // Runs after the cursor has moved, so a newly selected target starts to pulse in the same
    // frame.
    if (count > 0) Battle_StepPlayerTurn(g_BattleTargetList, g_BattleTargetIndex, mode);
}

// Steps the level by 8 per call between 64 and 192 and applies it as an equal grey to the
// highlighted models. From 128 it falls to 64, where the step turns to +8 and gives 72; at 192 it
// turns to -8 and gives 184. A step of 0 holds the level between those ends.
void Battle_StepPlayerTurn(BattleTarget* list, int32_t index, int32_t mode) {
    if (!HasSelection(index) || mode > kLastPowerMode) return;
    int32_t level = g_BattleFadeLevel;
    if (level <= kFadeLow) {
        g_BattleFadeStep = kFadeStep;
        level += kFadeStep;
    } else if (level < kFadeHigh) {
        level += g_BattleFadeStep;
    } else {
        g_BattleFadeStep = -kFadeStep;
        level -= kFadeStep;
    }
    g_BattleFadeLevel = static_cast<uint8_t>(level);
    ForHighlighted(list, index, mode,
                   [level](FieldActor* a) { Render_FadeEntityColor(&a->render_object, level, level, level); });
}

// Must run while the list, count and index still describe the old selection, because the models to
// flag are looked up through them.
void Battle_MarkActiveEntities(BattleTarget* list, int32_t index) {
    if (!HasSelection(index)) return;
    g_BattleFadeStep = 0;
    ForWeaponTargets(list, index, [](FieldActor* a) { a->render_object.flags_9C |= battle_flow::kFadeEndHighlight; });
}

// Restarts the pulse halfway and falling, so the first step after it gives 120.
void Battle_InitFadeVars() {
    if (g_BattleTargetCount <= 0) return;
    g_BattleFadeLevel = kFadeStart;
    g_BattleFadeStep = -kFadeStep;
}
