// The thrown-loop class.
#include "room_lib/room_window.h"

#include "fieldfx/effect_geometry.h"
#include "room_lib/room_lib.h"
#include "script/script.h"

namespace {

constexpr uint32_t kThrownFlag = ACTOR_KEEP_MATRIX;  // 0x10000: the class places the model
constexpr uint16_t kNoShadowRender = 0x400;
constexpr uint32_t kLinkedToRoomClass = 1u << 30;
constexpr uint32_t kAttackHit = 1u << 31;
constexpr int32_t kPlayerWasHit = 0x4000;
constexpr uint8_t kActionFinished = 4;
constexpr int32_t kHoldFrom = 45;
constexpr int32_t kContactReach = 199;
constexpr int32_t kReturnReach = 255;

RoomWindowState* StateOf(RoomEnt* ent) { return RoomEnt_State<RoomWindowState>(ent); }

MATRIX Identity() {
    MATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    return m;
}

// Rotates a vector about the vertical axis. Angles run 4096 to a full turn, so 1024 is a quarter
// turn, and 4096 in the matrix stands for 1.0.
VECTOR TurnY(int32_t angle, int16_t x, int16_t y, int16_t z) {
    MATRIX m = Identity();
    RotMatrixY(angle, &m);
    const SVECTOR v{x, y, z, 0};
    VECTOR out{};
    ApplyMatrix(&m, &v, &out);
    return out;
}

// The actor's stop conditions, as the other actor classes test them: bit 2
// its mode below 2; bit 1 its flag 0x80000, bit 0 its flag 0x40000 (both
// consumed); otherwise its state's hurt bits.
bool StopConditionHolds(FieldActor* actor, uint8_t flags) {
    if (actor == nullptr) return false;
    // This bit decides alone: with it set, neither the other two bits nor the hurt bits are looked
    // at.
    if (flags & 4) return actor->mode < 2;
    if ((flags & 2) && (actor->flags & ACTOR_FLOOR_PUT_BACK)) {
        actor->flags &= ~uint32_t(ACTOR_FLOOR_PUT_BACK);
        return true;
    }
    if ((flags & 1) && (actor->flags & ACTOR_ROLLED_BACK)) {
        actor->flags &= ~uint32_t(ACTOR_ROLLED_BACK);
        return true;
    }
    return actor->state != nullptr && (actor->state->core_flags & kFieldActorHurtBits) != 0;
}

FieldActor* ParentOf(RoomEnt* ent) { return ent->link != nullptr ? ent->link->parent : nullptr; }

// Runs once, on the first handler frame of a throw: it marks the actor as placed by this class,
// fixes both ends of the loop and derives the turning rate. The parent must not be null here;
// RoomLib_UpdateWindowClass has checked that before the handler runs.
void Begin(RoomEnt* ent, RoomWindowState* s, FieldActor* actor, FieldActor* parent) {
    s->started = 1;
    actor->flags |= kThrownFlag;
    actor->render_object.flags_9C |= kNoShadowRender;
    ent->ticks = 0;
    if (parent->state != nullptr) parent->state->core_flags |= kLinkedToRoomClass;

    // The hand is a fixed offset turned by the parent's heading. Positions are 16.16 fixed point,
    // hence the shifts by 16.
    const VECTOR hand = TurnY(parent->rot_y, 128, 0, -350);
    s->origin[0] = parent->pos_x + (hand.vx << 16);
    s->origin[1] = parent->pos_y + (hand.vy << 16);
    s->origin[2] = parent->pos_z + (hand.vz << 16);
    const Vec3Fixed from{s->origin[0], s->origin[1], s->origin[2]};
    // The target's position is sampled once, so a target that moves later does not bend a loop
    // already in flight.
    if (s->targetNode != nullptr) {
        s->target[0] = s->targetNode->pos_x;
        s->target[1] = s->targetNode->pos_y;
        s->target[2] = s->targetNode->pos_z;
    }
    Vec3Fixed to{s->target[0], s->target[1], s->target[2]};
    // The offset is turned by the heading from hand to target, so it is relative to the line of
    // the throw and not to the world axes.
    const VECTOR shift = TurnY(FieldFx_VecToAngle(&from, &to), s->offset[0], s->offset[1], s->offset[2]);
    s->target[0] += shift.vx << 16;
    s->target[1] += shift.vy << 16;
    s->target[2] += shift.vz << 16;
    to = Vec3Fixed{s->target[0], s->target[1], s->target[2]};

    // n is the width of the loop in whole units: the distance plus 3.5 times the per-frame speed
    // change. The floor of 328 also keeps a zero distance from dividing by zero below.
    int32_t n = FieldFx_GetFixedDistance3D(&from, &to) + (s->step * 112 >> 21);
    if (n < 328) n = 328;
    // 0x516 is 1302, close to 4096 / pi, so turning 1302 / n per unit travelled closes a circle
    // about n across. With n = 1000, a full turn of 4096 takes some 3146 units.
    s->spinSpeed = (0x5160000 / n) << 8;
    // A head start worth 32 units of travel, so the first direction already points slightly
    // forward and not purely sideways.
    s->spin = s->spinSpeed >> 3;
    SVECTOR look{};
    FieldFx_FixedVecToLookAngles(&from, &to, &look);
    s->angles[0] = look.vx;
    s->angles[1] = look.vy;
    s->angles[2] = look.vz;
    RotMatrixYXZ(&look, &s->rotation);
}

}  // namespace

void RoomLib_InitWindowClass(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomWindowState* s = StateOf(ent);
    // Without op 10 the throw starts at the first update; op 10 puts RoomLib_ArmWindowClass in
    // front of it.
    s->sub.cb = &RoomLib_WindowHandler;
    ent->flag3 = 1;
    s->optionC = int8_t(255);
    s->scale = 1024;
    s->sub.signal = nullptr;
    s->active = 0;
    // A negative variant or optionB means that RoomLib_ArmWindowClass does not wait for that
    // condition.
    s->variant = -1;
    s->optionB = -1;
    s->touched = 0;
    s->travel = 0;
    s->targetNode = nullptr;
    for (int i = 0; i < 3; ++i) {
        s->pos[i] = 0;
        s->offset[i] = 0;
    }
    s->flags = 0;
    // The first frame of the throw sets itself up; a throw started without
    // op 2 or a target keeps a still radius and aims at the origin.
    s->started = 0;
    s->step = 0;
    for (int32_t& v : s->target) v = 0;
}

// Stores the options that Begin and the handlers read later. Ops not listed are ignored, and the
// result is 0 in each case.
int32_t RoomLib_ConfigureWindowClass(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b,
                                     intptr_t c) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomWindowState* s = StateOf(ent);
    switch (op) {
    case 0: s->targetNode = Script_FindActor(int32_t(a), int32_t(b)); break;
    case 2: s->step = int32_t(a); break;
    case 3: s->scale = int32_t(a); break;
    case 4: s->travel = int32_t(a); break;
    case 6:
        // The arguments are 16.16 fixed point; the offset keeps their whole units.
        s->offset[0] = int16_t(int32_t(a) >> 16);
        s->offset[1] = int16_t(int32_t(b) >> 16);
        s->offset[2] = int16_t(int32_t(c) >> 16);
        break;
    case 10:
        s->variant = int8_t(a);
        s->active = int16_t(b);
        s->sub.cb = &RoomLib_ArmWindowClass;
        break;
    case 11: s->optionB = int8_t(a); break;
    case 17:
        s->target[0] = int32_t(a);
        // A height of -1 stands for the player's current height, if there is a player.
        s->target[1] = int32_t(b) == -1 && g_PlayerEntity != nullptr ? g_PlayerEntity->pos_y : int32_t(b);
        s->target[2] = int32_t(c);
        // Begin prefers a target node over a stored point, so the node has to go for this point to
        // count.
        s->targetNode = nullptr;
        break;
    case 19:
        if (query != 0) {
            if (auto* out = reinterpret_cast<int32_t*>(a)) *out = ent->flag3;
        } else {
            ent->flag3 = uint8_t(a);
        }
        break;
    case 23: s->flags = uint8_t((a != 0) | (b != 0) << 1 | (c != 0) << 2); break;
    default: break;
    }
    return 0;
}

// Ends the class from any stage. Undoing the actor's flags again after a catch does no harm, and
// the parent is tested for null because a missing parent is one of the reasons to get here.
int32_t RoomLib_ReleaseWindowClass(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    ent->state = PM_STATE_END_REQUESTED;
    ent->flag3 = 0;
    if (FieldActor* actor = ent->link) {
        actor->flags &= ~kThrownFlag;
        actor->render_object.flags_9C &= uint16_t(~kNoShadowRender);
    }
    FieldActor* parent = ParentOf(ent);
    if (parent != nullptr && parent->state != nullptr && parent->state->action_state != nullptr)
        *parent->state->action_state = kActionFinished;
    return 0;
}

int32_t RoomLib_UpdateWindowClass(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomWindowState* s = StateOf(ent);
    // Every step works from the parent's hand and animation: a driven actor
    // without a parent has nothing to be thrown from or caught by.
    if (ParentOf(ent) == nullptr || StopConditionHolds(ent->link, s->flags)) return RoomLib_ReleaseWindowClass(slot);
    // The current stage is whatever callback is installed: arming, flight or the wait after the
    // catch. The stages use the parent unchecked, relying on the test above.
    if (s->sub.cb != nullptr) s->sub.cb(ent);
    return 0;
}

// Holds the throw back until the parent is in the wanted mode and its animation reaches the wanted
// frame. The throw then begins on the next update, since this call just swaps the callback.
int32_t RoomLib_ArmWindowClass(RoomEnt* ent) {
    RoomWindowState* s = StateOf(ent);
    const FieldActor* parent = ParentOf(ent);
    if (s->variant >= 0 && s->variant != parent->mode) return 0;
    // The frame counts as reached when it lies between the previous and the current one, so a
    // skipped frame is not missed: with optionB 20, going from 19 to 21 passes.
    if (s->optionB >= 0 && !((parent->anim_prev >> 16) <= s->optionB && parent->anim.parts.frame >= s->optionB))
        return 0;
    s->sub.cb = &RoomLib_WindowHandler;
    return 0;
}

// Flies one frame of the loop in a flat frame of its own, with z pointing at the target, then
// carries the result into the world through the rotation made by Begin.
int32_t RoomLib_WindowHandler(RoomEnt* ent) {
    RoomWindowState* s = StateOf(ent);
    FieldActor* actor = ent->link;
    FieldActor* parent = ParentOf(ent);
    if (s->started == 0) Begin(ent, s, actor, parent);

    // The loop.
    const int32_t a = ((s->spin + 0x8000) >> 16) - 1024;
    // The heading starts a quarter turn to the side. Travel is cut to 1/16 units to fit 16 bits,
    // so it must stay below 2048 units a frame; the shifts by 12 bring the result back to 16.16.
    const VECTOR r = TurnY(a, 0, 0, int16_t(s->travel >> 12));
    s->pos[0] += r.vx << 12;
    s->pos[2] += r.vz << 12;
    int32_t used;
    // The outward half gains speed before using it and the homeward half uses it before losing it,
    // so the way back mirrors the way out.
    if (r.vz < 0) {
        used = s->travel;
        s->travel -= s->step;
    } else {
        s->travel += s->step;
        used = s->travel;
    }
    s->spin += ((s->spinSpeed >> 12) * ((used + 0x8000) >> 16) >> 8) << 12;
    // Only the sideways part is scaled, with 4096 as 1.0: the default 1024 squeezes the circle to
    // a quarter of its width.
    const int32_t px = ((((s->pos[0] + 0x8000) >> 16) * s->scale + 2048) >> 12);
    const int32_t pz = (s->pos[2] + 0x8000) >> 16;

    // Back at the hand: the catch.
    const int32_t wx = s->pos[0] >> 16, wz = s->pos[2] >> 16;
    // Testing for homeward flight keeps the throw from being caught on its first frames, when it
    // is still close to the hand. The distance uses the unscaled position, and 64 bits because two
    // squared 16-bit values can overflow 32.
    if (r.vz < 0 && int64_t(wx) * wx + int64_t(wz) * wz <= int64_t(kReturnReach) * kReturnReach) {
        parent->anim.fixed = kRoomWindowCatch;
        actor->flags &= ~kThrownFlag;
        actor->render_object.flags_9C &= uint16_t(~kNoShadowRender);
        // Returning here leaves the actor where the last frame put it.
        s->sub.cb = &RoomLib_WindowArrived;
        return 0;
    }

    // Out on the loop: the actor on its path, the drawn object tumbling
    // around it 200 units above.
    const int32_t theta = int32_t(ent->ticks) * 640 + 1600;
    const SVECTOR p{int16_t(px), 0, int16_t(pz), 0};
    VECTOR placed{};
    ApplyMatrix(&s->rotation, &p, &placed);
    actor->pos_x = s->origin[0] + (placed.vx << 16);
    actor->pos_y = s->origin[1] + (placed.vy << 16);
    actor->pos_z = s->origin[2] + (placed.vz << 16);
    // The drawn object circles the path point at 256 units, advancing 640 of 4096 per tick, or one
    // turn in 6.4 ticks.
    const VECTOR around = TurnY(theta, 256, 0, 0);
    const SVECTOR drawn{int16_t(px + around.vx), -200, int16_t(pz + around.vz), 0};
    VECTOR shown{};
    ApplyMatrix(&s->rotation, &drawn, &shown);
    RenderMatrix& model = actor->render_object.model_matrix;
    model.translation[0] = (s->origin[0] >> 16) + shown.vx;
    model.translation[1] = (s->origin[1] >> 16) + shown.vy;
    model.translation[2] = (s->origin[2] >> 16) + shown.vz;
    const SVECTOR tumble{0, int16_t(theta), -1024, 0};
    MATRIX spin{};
    RotMatrixYXZ(&tumble, &spin);
    // The tumble is multiplied on the right of the path's rotation, so it turns within the tilted
    // frame of the loop.
    MATRIX m = s->rotation;
    MulMatrix(&m, &spin);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) model.rotation[i][j] = m.m[i][j];

    // One hit per throw.
    if (s->touched == 0 && g_PlayerEntity != nullptr) {
        const Vec3Fixed self{actor->pos_x, actor->pos_y, actor->pos_z};
        const Vec3Fixed player{g_PlayerEntity->pos_x, g_PlayerEntity->pos_y, g_PlayerEntity->pos_z};
        if (FieldFx_GetDistanceXZ(&self, &player) <= kContactReach) {
            // Set before the flags are raised and kept until the class is initialised again, so
            // staying in contact does not report a second hit.
            s->touched = 1;
            if (g_PlayerEntity->state != nullptr) g_PlayerEntity->state->flags |= kPlayerWasHit;
            if (parent->state != nullptr) parent->state->core_flags |= kAttackHit;
        }
    }

    // The thrower holds its pose until the catch.
    if ((parent->anim_prev >> 16) > kHoldFrom) parent->anim.fixed = kRoomWindowHoldPose;
    return 0;
}

// Waits for the parent's catch animation: with an action value of 60, the class is released once
// the previous frame reaches 59.
int32_t RoomLib_WindowArrived(RoomEnt* ent) {
    const FieldActor* parent = ParentOf(ent);
    if ((parent->anim_prev >> 16) >= int32_t(parent->action) - 1)
        return RoomLib_ReleaseWindowClass(reinterpret_cast<PmSlotHeader*>(ent));
    return 0;
}

// The entries are matched by position, so their order must follow PmCommand. The extern gives this
// const table external linkage.
extern const PmCommand g_RoomWindowClassHandlers = {
    &RoomLib_ClassNop0,
    &RoomLib_InitWindowClass,
    &RoomLib_ConfigureWindowClass,
    nullptr,
    &RoomLib_UpdateWindowClass,
    &RoomLib_ReleaseWindowClass,
    &RoomLib_ClassNop6,
};
