// Scene E19's grab: the enemy seizes a player who stands within reach of its
// joint 11 during frames 4 to 11 of its seize, carries the player on that
// joint through the throw, and reports each stage to the scene's script
// through the word the script linked.
#include <cstring>

#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_records.h"
#include "fieldfx/effect_geometry.h"
#include "libgte/libgte.h"
#include "room_lib/room_grab.h"
#include "room_lib/room_lib.h"
#include "scene_e19_cruiser/scene_e19_internal.h"

// In libgte's angle units, where 4096 is a full turn, 3840 is 22.5 degrees short of one turn and
// 3072 is three quarters of a turn. The 4096 in the matrix below is 1.0.
extern const int16_t g_SceneE19GrabAngles[3] = {3840, 3072, 0};
extern const GteMatrix g_SceneE19GrabIdentityMatrix = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, 0}};
extern const int32_t g_SceneE19GrabPlayerTranslation[3] = {176, 320, -48};

namespace {

constexpr uint32_t kHeldFlag = ACTOR_KEEP_MATRIX;  // 0x10000: the grab places the player's model
constexpr uint16_t kNoShadowRender = 0x400;
constexpr int16_t kBorrowedJoint = 11;
constexpr int32_t kPlayerWasHit = 0x4000;
constexpr uint32_t kAttackHit = 0x80000000u;

constexpr int32_t kCallOffAtOrBelow = 1000000;
constexpr uint8_t kPlayerBusyAbove = 17;
constexpr uint8_t kThrowMode = 13, kSeizeMode = 16, kHoldMode = 12;
constexpr int32_t kCatchFrom = 4, kCatchTo = 11, kReach = 320;
constexpr int32_t kSeizeJumpPast = 11, kSeizeJumpTo = 40;
constexpr int32_t kThrowHurtsAt = 3, kThrowDropsAt = 18;
constexpr int32_t kMissOverPast = 37;
constexpr int32_t kSignalOver = 0, kSignalLinked = 1, kSignalSeizeOver = 2, kSignalMissed = 3, kSignalCalledOff = 4;

// The record lives inside the slot itself, so it lasts only as long as the slot does; the header
// asserts that it fits.
SceneGrabControl* ControlOf(RoomEnt* ent) { return RoomEnt_State<SceneGrabControl>(ent); }
PmSlotHeader* SlotOf(RoomEnt* ent) { return reinterpret_cast<PmSlotHeader*>(ent); }

// A report reaches the script only through a word it linked: one made
// before any link is dropped.
void Report(SceneGrabControl* c, int32_t value) {
    if (c->sub.signal != nullptr) *c->sub.signal = value;
}

// A missing player or state counts as 0 HP, so callers treat it like a dead player.
int32_t PlayerHp() {
    const FieldActor* p = g_PlayerEntity;
    return p != nullptr && p->state != nullptr ? AsCombatant(p->state)->curHP : 0;
}

int32_t FrameFixed(const FieldActor* a) { return a->anim.fixed; }
int32_t Frame(const FieldActor* a) { return a->anim.parts.frame; }
// True on the one step whose animation time passes the start of `frame`, even if no step lands on
// it exactly. For frame 18 the mark is 18 x 65536 = 1179648: a move from 17.5 to 18.25 crosses it,
// and the next move, starting at 18.25, does not.
bool Crossed(const FieldActor* a, int32_t frame) {
    const int32_t at = int32_t(uint32_t(frame) << 16);
    return a->anim_prev < at && FrameFixed(a) >= at;
}

// With `any` set, `from` is ignored and the state is overwritten whatever it holds.
void SetAction(FieldActor* a, uint8_t from, uint8_t to, bool any) {
    if (a == nullptr || a->state == nullptr || a->state->action_state == nullptr) return;
    if (any || *a->state->action_state == from) *a->state->action_state = to;
}

// The translation of the grabber's joint 11 as a 16.16 point; false when
// its model has no such joint.
bool JointPoint(const FieldActor* a, Vec3Fixed* out) {
    const RenderObjectEntity& r = a->render_object;
    if (r.matrices == nullptr || r.header == nullptr || r.header->part_count <= kBorrowedJoint) return false;
    const int32_t* t = r.matrices[kBorrowedJoint].translation;
    *out = Vec3Fixed{int32_t(uint32_t(t[0]) << 16), int32_t(uint32_t(t[1]) << 16), int32_t(uint32_t(t[2]) << 16)};
    return true;
}

// A held player let go: back to its idle action while it has HP, and put
// back on the floor.
void LetGo(RoomEnt* ent) {
    // The `grabbed` test makes a second release harmless: once the throw has dropped the player,
    // the End that follows does not send the player to idle again.
    if (!ControlOf(ent)->grabbed) return;
    if (PlayerHp() > 0) Battle_ReturnToIdle();
    SceneE19_ResetPlayerMotion(ent);
}

// The end of the class: the signal cleared, the slot ended, a held player
// let go.
int32_t End(RoomEnt* ent) { return SceneE19_GrabRelease(SlotOf(ent)); }

}  // namespace

void SceneE19_GrabNop0() {}
void SceneE19_GrabNop6() {}
int32_t SceneE19_GrabNop3(PmSlotHeader*) { return 0; }

void SceneE19_GrabInit(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    SceneGrabControl* c = ControlOf(ent);
    c->started = 0;
    c->sub.cb = &RoomLib_GrabAwaitStance__scene_e19_cruiser;
    // The process manager leaves the slot as the last process left it: a
    // grab the script never linked has no word to report into.
    c->sub.signal = nullptr;
    c->grabbed = 0;
    c->saved_x = c->saved_z = 0;
    ent->flag3 = 255;
    // The placement is worked out once here; SceneE19_GrabSequence copies it into the player's
    // model on each step of the hold.
    c->player_matrix = RoomLib_GrabPlacement(g_SceneE19GrabIdentityMatrix, g_SceneE19GrabAngles,
                                             g_SceneE19GrabPlayerTranslation[0], g_SceneE19GrabPlayerTranslation[1],
                                             g_SceneE19GrabPlayerTranslation[2]);
}

int32_t SceneE19_GrabConfigure(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t, intptr_t) {
    if (query == 0 || op != 25) return 0;
    SceneGrabControl* c = ControlOf(RoomEnt_Of(slot));
    // `a` carries the address of the script's word. The grab keeps writing through it until the
    // slot ends, so the word must live at least that long.
    c->sub.signal = reinterpret_cast<int32_t*>(a);
    Report(c, kSignalLinked);
    return 0;
}

int32_t SceneE19_GrabRelease(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    SceneGrabControl* c = ControlOf(ent);
    Report(c, kSignalOver);
    ent->state = PM_STATE_END_REQUESTED;
    LetGo(ent);
    return 0;
}

// Tests the seize frame by frame. A player in a mode of 17 or less is left alone before frame 4
// and tested on each step from 4 to 11; past 11, or as soon as the mode exceeds 17, the seize
// counts as missed.
int32_t RoomLib_GrabOnApproach__scene_e19_cruiser(RoomEnt* ent) {
    SceneGrabControl* c = ControlOf(ent);
    FieldActor* owner = ent->link;
    FieldActor* player = g_PlayerEntity;
    if (owner == nullptr || player == nullptr) return 0;
    if (owner->state != nullptr && owner->state->control10 <= kCallOffAtOrBelow) {
        // This branch does not go through End, which would overwrite the 4 in the script's word
        // with 0 in the same call.
        Report(c, kSignalCalledOff);
        ent->state = PM_STATE_END_REQUESTED;
        LetGo(ent);
        return 0;
    }
    const int32_t f = Frame(owner);
    if (player->mode <= kPlayerBusyAbove && f < kCatchFrom) return 0;
    if (player->mode <= kPlayerBusyAbove && f <= kCatchTo) {
        Vec3Fixed joint{};
        if (!JointPoint(owner, &joint)) return 0;
        const Vec3Fixed at{player->pos_x, player->pos_y, player->pos_z};
        // Exactly 320 is out of reach. The step stays installed, so a player who walks closer by
        // frame 11 can still be caught.
        if (FieldFx_GetDistanceXZ(&at, &joint) >= kReach) return 0;
        c->sub.cb = &SceneE19_GrabSequence;
        RoomLib_TakePlayer(player, owner, kBorrowedJoint, c->player_matrix);
        c->grabbed = 1;
        // Read after RoomLib_TakePlayer has run. SceneE19_GrabSequence writes both values back
        // each step, so the player's field position stays put while the model rides the joint.
        c->saved_x = player->pos_x;
        c->saved_z = player->pos_z;
        return 0;
    }
    Report(c, kSignalMissed);
    c->sub.cb = &SceneE19_RunAfterFrame37;
    return 0;
}

int32_t SceneE19_GrabSequence(RoomEnt* ent) {
    SceneGrabControl* c = ControlOf(ent);
    FieldActor* owner = ent->link;
    FieldActor* player = g_PlayerEntity;
    if (owner == nullptr || player == nullptr) return 0;
    player->render_object.model_matrix = c->player_matrix;
    player->pos_x = c->saved_x;
    player->pos_z = c->saved_z;
    // A player who dies in the hold is released without Battle_ReturnToIdle, so the idle action
    // does not replace the death.
    if (PlayerHp() <= 0) {
        SceneE19_ResetPlayerMotion(ent);
        return End(ent);
    }
    switch (owner->mode) {
    case kThrowMode:
        // Moves the state from 1 to 2 once; on later steps it no longer holds 1 and the call
        // changes nothing.
        SetAction(owner, 1, 2, false);
        // Tested before the hurt frame, so a single step that crossed both 3 and 18 would only
        // drop the player.
        if (Crossed(owner, kThrowDropsAt)) {
            Battle_ReturnToIdle();
            SceneE19_ResetPlayerMotion(ent);
            return 0;
        }
        if (Crossed(owner, kThrowHurtsAt)) {
            // No null test is needed on the player's state: PlayerHp returned more than 0 above,
            // which it can only do when the state exists.
            player->state->flags |= kPlayerWasHit;
            if (owner->state != nullptr) owner->state->core_flags |= kAttackHit;
            return 0;
        }
        if (Frame(owner) < int32_t(owner->action) - 1) return 0;
        SetAction(owner, 0, 4, true);
        return End(ent);
    case kSeizeMode:
        // Skips frames 12 to 39 of the seize once the player is caught. The last-frame report sits
        // in the else branch, so it is not made on the step that jumps.
        if (Crossed(owner, kSeizeJumpPast)) {
            owner->anim.fixed = int32_t(uint32_t(kSeizeJumpTo) << 16);
        } else if (Frame(owner) >= int32_t(owner->action) - 1) {
            Report(c, kSignalSeizeOver);
        }
        return 0;
    case kHoldMode: return 0;
    default:
        Battle_ReturnToIdle();
        // Clears `grabbed` before End runs, so End's own release does nothing and the player is
        // sent to idle only once.
        SceneE19_ResetPlayerMotion(ent);
        return End(ent);
    }
}

// Lets a missed seize play on through frame 37; from frame 38 End replaces the missed signal, 3,
// with 0.
int32_t SceneE19_RunAfterFrame37(RoomEnt* ent) {
    if (ent->link != nullptr && Frame(ent->link) > kMissOverPast) return End(ent);
    return 0;
}

void SceneE19_ResetPlayerMotion(RoomEnt* ent) {
    FieldActor* player = g_PlayerEntity;
    if (player != nullptr) {
        player->flags &= ~kHeldFlag;
        player->render_object.flags_9C &= uint16_t(~kNoShadowRender);
        player->render_object.animation_state = 0;
        player->render_object.animation_source = nullptr;
        RoomLib_SettlePlayer(player);
    }
    // Cleared even when there is no player, so the slot never stays marked as holding one.
    ControlOf(ent)->grabbed = 0;
}

extern const PmCommand g_SceneE19GrabClass = {
    &SceneE19_GrabNop0,      &SceneE19_GrabInit,    &SceneE19_GrabConfigure, &SceneE19_GrabNop3,
    &RoomLib_UpdateCallback, &SceneE19_GrabRelease, &SceneE19_GrabNop6,
};
