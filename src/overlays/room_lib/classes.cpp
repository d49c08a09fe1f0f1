// The actor-control classes: the shove (A), the leap (B), the hop (C), the
// looping swoop (D) and the glide (E). Rooms bind them from one table, in the
// order D, D, E, B, C, A.
#include "room_lib/classes.h"

#include <algorithm>
#include <iterator>

#include "entity/entity.h"
#include "fieldfx/effect_geometry.h"
#include "room_lib/room_lib.h"

namespace {

// Moves actors, and in class A the player, along scripted paths, with one slot per movement. Init
// fills in defaults, numbered ops then set targets, speeds and gates, and each update calls the
// step function the slot currently holds. Steps replace one another: an arm gate installs the main
// step, which may install a hold at the top of an arc, and an op installs the arc that follows.
// Progress is reported through flag3 and an optional signal word, and Finish closes the movement
// for all five classes. Positions are 16.16 fixed point with y growing downward, and angles count
// 4096 to a turn.
constexpr uint32_t kSignalFlags = 0x40000 | 0x80000;
constexpr uint32_t kLeaping = 0x2;
// Put on the owner's core_flags when a movement starts with `active` set; see LinkOwner.
constexpr uint32_t kLinkedToClass = 0x40000000;
constexpr uint8_t kActionStarted = 1;
constexpr uint8_t kActionFinished = 4;
constexpr int32_t kOne = 0x10000;

RoomActorHead* Head(RoomEnt* ent) { return RoomEnt_State<RoomActorHead>(ent); }
template <typename State>
State* StateOf(PmSlotHeader* slot) {
    return RoomEnt_State<State>(RoomEnt_Of(slot));
}

// Views pos_x, pos_y and pos_z as one vector, so the three must stay next to each other in
// FieldActor.
Vec3Fixed* PosOf(FieldActor* a) { return reinterpret_cast<Vec3Fixed*>(&a->pos_x); }
Vec3Fixed Vec(const int32_t* p) { return Vec3Fixed{p[0], p[1], p[2]}; }

// C division on wrapped words: truncates toward zero; a zero divisor is the
// caller's to prevent.
int32_t Div(int64_t a, int64_t b) { return int32_t(int64_t(int32_t(a)) / b); }
// Keeps the low 32 bits. Sums are made in 64 bits and wrapped here, because overflow of a signed
// int is undefined: 0x7FFFFFFF + 1 comes out as -2147483648.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// The matrix starts as the identity, with 4096 as one, because RotMatrixY turns the matrix it is
// given and does not fill it from nothing.
MATRIX RotY(int32_t angle) {
    MATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    RotMatrixY(angle, &m);
    return m;
}

// m x v >> 12 without narrowing v to halfwords.
void Apply(const MATRIX& m, const int32_t v[3], int32_t out[3]) {
    // The products are summed in 64 bits. Callers pass 16.16 values shifted right by 12 and
    // multiply the result by 4096, so movement keeps a sixteenth of a unit.
    for (int i = 0; i < 3; ++i)
        out[i] = int32_t((int64_t(m.m[i][0]) * v[0] + int64_t(m.m[i][1]) * v[1] + int64_t(m.m[i][2]) * v[2]) >> 12);
}

// The word belongs to the script and is optional. It reads 1 from the moment op 25 hands it over,
// 2 when a shove begins or an arc is interrupted, and 0 at the end.
void WriteSignal(RoomEnt* ent, int32_t value) {
    if (ent->sub.signal != nullptr) *ent->sub.signal = value;
}

// Returns the first living actor with both ids, or null. A null link makes the steps fall back on
// the stored target point.
FieldActor* FindActor(intptr_t type, intptr_t sub) {
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next)
        if (a->type_id == type && a->sub_id == sub && !(a->flags & ACTOR_DEAD)) return a;
    return nullptr;
}

// Needs a nonzero `active`, which op 10 supplies as its second argument; without it the owner's
// state is left alone.
void LinkOwner(RoomEnt* ent) {
    if (Head(ent)->active != 0 && ent->link->state != nullptr) ent->link->state->core_flags |= kLinkedToClass;
}

// The end of every movement: status 0, the slot ends, a linked action is
// over and the script learns it. `only_started`: the owner's action is
// finished only while it is still in its first state.
void Finish(RoomEnt* ent, bool only_started = false) {
    ent->flag3 = 0;
    // From here the slot is asked to end. The owner's action is closed as well, but just when
    // `active` is still nonzero and the pointers down to its action state exist.
    ent->state = PM_STATE_END_REQUESTED;
    FieldActor* a = ent->link;
    if (Head(ent)->active != 0 && a != nullptr && a->state != nullptr && a->state->action_state != nullptr &&
        (!only_started || *a->state->action_state == kActionStarted))
        *a->state->action_state = kActionFinished;
    WriteSignal(ent, 0);
}

// The controller is a local built anew for each call, so the repeats it has left must be copied
// back into `active`; otherwise the count would start over every frame.
void LoopAnimation(RoomEnt* ent) {
    RoomActorHead* h = Head(ent);
    FieldFxAnimLoopController loop{ent->link, h->active, h->optionC};
    FieldFx_LoopLinkedAnimation(&loop);
    h->active = loop.repeats;
}

// Hands the RoomEnt over as a FieldFxTaskOwner, which relies on the two having matching layouts.
bool OwnerBusy(RoomEnt* ent) { return FieldFx_IsOwnerBusy(reinterpret_cast<FieldFxTaskOwner*>(ent)) != 0; }

// Turns the actor toward a point (or an actor, whose place becomes the
// point) by at most `rate`; actors face rot_y + 2048, so the heading is taken
// from the point to the actor.
void FacePoint(FieldActor* a, int32_t rate, FieldActor* link, int32_t* x, int32_t* z) {
    // A rate of zero or less means "do not turn", which is how the classes start out until op 21
    // or 22 gives a rate.
    if (rate <= 0) return;
    if (link != nullptr) {
        *x = link->pos_x;
        *z = link->pos_z;
    }
    const Vec3Fixed point{*x, 0, *z};
    a->rot_y = int16_t(FieldFx_TurnToward(a->rot_y, FieldFx_VecToAngle(&point, PosOf(a)), rate));
}

// The target moved by the landing offset, turned toward the approach.
void LandingPoint(FieldActor* a, const int32_t target[3], const int32_t offset[3], int32_t out[3]) {
    const Vec3Fixed t = Vec(target);
    // The angle runs from the actor to the target, so the offset is measured along the approach.
    // An offset z of -0x20000 lands two units short of the target, from whichever side the actor
    // comes.
    const MATRIX m = RotY(FieldFx_VecToAngle(PosOf(a), &t) & 0xFFF);
    // The height of the offset is not used; the landing height is the target's own.
    const int32_t in[3] = {offset[0] >> 12, 0, offset[2] >> 12};
    int32_t r[3];
    Apply(m, in, r);
    out[0] = Wrap(int64_t(target[0]) + (int64_t(r[0]) << 12));
    out[1] = target[1];
    out[2] = Wrap(int64_t(target[2]) + (int64_t(r[2]) << 12));
}

// The arm gate: waits for the actor's mode and for its animation to cross
// the arm frame (`strictly`: the previous frame below it, else at most it).
bool Armed(RoomEnt* ent, bool strictly) {
    const RoomActorHead* h = Head(ent);
    const FieldActor* a = ent->link;
    // A negative mode or arm frame switches that part of the gate off, so a gate with both at -1
    // opens at once.
    if (h->variant >= 0 && h->variant != a->mode) return false;
    if (h->optionB >= 0) {
        // Frames are the whole part of 16.16 values. With arm frame 5 and both frames at 5, the
        // strict test fails because the crossing has passed, while the loose one still opens.
        const int32_t cur = a->anim.fixed >> 16, prev = a->anim_prev >> 16;
        const bool crossed = strictly ? prev < h->optionB : prev <= h->optionB;
        if (!(cur >= h->optionB && crossed)) return false;
    }
    return true;
}

// Sets the shared head to "not armed": no signal word, both gates off at -1, status 1 in flag3 and
// `started` clear, so that the main step does its one-time setup when it first runs.
void InitHead(RoomEnt* ent, RoomStep main, uint8_t flags) {
    RoomActorHead* h = Head(ent);
    h->sub.cb = main;
    h->sub.signal = nullptr;
    h->active = 0;
    h->variant = -1;
    h->optionB = -1;
    h->optionC = int8_t(-1);
    h->flags = flags;
    h->started = 0;
    ent->flag3 = 1;
}

// The sends every class B-E reads alike; true when `op` was one of them.
bool CommonSend(RoomEnt* ent, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t c, RoomStep gate,
                bool only_while_initial) {
    RoomActorHead* h = Head(ent);
    switch (op) {
        case 10:
            // Once the status has left 1 the op is swallowed: it counts as handled but changes
            // nothing, so a hop waiting at its top or already on its second arc cannot be gated
            // again.
            if (only_while_initial && ent->flag3 != 1) return true;
            h->variant = int8_t(a);
            h->active = int16_t(b);
            // Installing the gate replaces the current step, so movement waits until the gate
            // opens.
            h->sub.cb = gate;
            return true;
        case 11:
            if (only_while_initial && ent->flag3 != 1) return true;
            h->optionB = int8_t(a);
            h->optionC = int8_t(b);
            return true;
        case 19:
            // Op 19 reads the status through the pointer in `a` when `query` is 1, and otherwise
            // sets it.
            if (query == 1)
                *reinterpret_cast<int32_t*>(a) = ent->flag3;
            else
                ent->flag3 = uint8_t(a);
            return true;
        case 23:
            // Packs three yes or no values into bits 0, 1 and 2: a and c set with b clear gives 1
            // + 4 = 5.
            h->flags = uint8_t((a != 0) | (b != 0) << 1 | (c != 0) << 2);
            return true;
        case 25:
            // The pointer is kept and written until the movement finishes, so the word must live
            // at least that long. It is set to 1 at once, so a script that polls it sees the
            // movement as pending.
            if (query == 1) {
                h->sub.signal = reinterpret_cast<int32_t*>(a);
                *h->sub.signal = 1;
            }
            return true;
        default:
            return false;
    }
}

void SetTarget(int32_t* target, FieldActor** link, intptr_t a, intptr_t b, intptr_t c) {
    target[0] = int32_t(a);
    // A height of -1 stands for the player's height at the time of the op. With no player the -1
    // itself is stored. The actor link is cleared below because the steps prefer it to the point.
    target[1] = b == -1 && g_PlayerEntity != nullptr ? g_PlayerEntity->pos_y : int32_t(b);
    target[2] = int32_t(c);
    *link = nullptr;
}

int32_t StartNothing(PmSlotHeader*) { return 0; }

}  // namespace

// ---------------------------------------------------------------- A

int32_t RoomLib_HandlerA(RoomEnt* ent);
int32_t RoomLib_HandlerF(RoomEnt* ent);

// The shove's gate: it waits for the actor's mode to match the one from op 10, then hands over to
// RoomLib_HandlerA, which runs on the next update.
int32_t RoomLib_RearmHandlerA(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerAState>(ent);
    if (s->t16 != ent->link->mode) return 0;
    s->head.sub.cb = RoomLib_HandlerA;
    return 0;
}

// The opening of a shove. It fixes the direction and the facing once and installs
// RoomLib_HandlerF, which does the pushing from the next update. With no player it changes nothing
// and tries again.
int32_t RoomLib_HandlerA(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerAState>(ent);
    FieldActor* player = g_PlayerEntity;
    if (player == nullptr) return 0;
    // A busy player cannot be shoved: an armed shove waits for its arm mode
    // again, one never armed tries again next frame.
    if (player->mode > 3) {
        // A negative t16 means no arm mode was given, so there is no gate to go back to and this
        // step stays installed.
        if (s->t16 >= 0) s->head.sub.cb = RoomLib_RearmHandlerA;
        return 0;
    }
    // RoomLib_HandlerF ends the shove on either of these flags, so leftovers must be cleared
    // before it runs.
    player->flags &= ~kSignalFlags;
    s->head.sub.cb = RoomLib_HandlerF;
    WriteSignal(ent, 2);
    // 0xFFFF asks for an automatic value, which is what -1 becomes in the halfword. The push then
    // runs from the actor to the player, and the player is turned half a circle against it: a push
    // along 0 gives a facing of 2048.
    if (s->h44 == 0xFFFF) s->h44 = uint16_t(FieldFx_VecToAngle(PosOf(ent->link), PosOf(player)));
    if (s->h48 == 0xFFFF) s->h48 = uint16_t(s->h44 + 2048);
    s->mat = RotY(int16_t(s->h44));
    return 0;
}

// Pushes the player a little less each frame. A player who is gone, in a mode above 3 or carrying
// a signal flag ends the shove at once.
int32_t RoomLib_HandlerF(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerAState>(ent);
    FieldActor* player = g_PlayerEntity;
    if (player == nullptr || player->mode > 3 || (player->flags & kSignalFlags)) {
        if (player != nullptr) player->flags &= ~kSignalFlags;
        Finish(ent);
        return 0;
    }
    const int32_t in[3] = {0, 0, s->pos[0] >> 12};
    int32_t r[3];
    Apply(s->mat, in, r);
    player->pos_x = Wrap(int64_t(player->pos_x) + int64_t(r[0]) * 4096);
    player->pos_z = Wrap(int64_t(player->pos_z) + int64_t(r[2]) * 4096);
    // pos[0] is the speed and pos[1] what it loses per frame. With 0x30000 and 0x10000 the player
    // moves 3, 2, 1 and 0 units, and the shove ends as the speed turns negative. With a loss of 0
    // the speed never ends it.
    s->pos[0] = Wrap(int64_t(s->pos[0]) - s->pos[1]);
    if (s->pos[0] < 0) {
        Finish(ent);
        return 0;
    }
    // h46 is the turning rate. Init sets it to 0, so without op 28 the player keeps their facing.
    if (s->h46 != 0) player->rot_y = int16_t(FieldFx_TurnToward(player->rot_y, s->h48, s->h46));
    return 0;
}

// Speed, loss and heading are not given defaults here, so op 4 has to be sent before the first
// update.
void RoomLib_InitHandlerA(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    InitHead(ent, RoomLib_HandlerA, 3);
    auto* s = RoomEnt_State<RoomLibHandlerAState>(ent);
    s->h46 = 0;
    // Not armed until op 10 gives an arm mode: the slot's leftover bytes
    // must not send a shove that meets a busy player to a gate.
    s->t16 = -1;
}

// The shove reads its own ops and does not use CommonSend, because its arm mode lives in t16 and
// its gate looks at nothing but the mode.
int32_t RoomLib_ConfigureHandlerA(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b,
                                  intptr_t c) {
    RoomEnt* ent = RoomEnt_Of(slot);
    auto* s = RoomEnt_State<RoomLibHandlerAState>(ent);
    switch (op) {
        case 4:
            s->pos[0] = int32_t(a);
            s->pos[1] = int32_t(b);
            // Pass -1 to have the push aimed at the player when the shove starts.
            s->h44 = uint16_t(c);
            break;
        case 10:
            s->t16 = int16_t(a);
            s->head.sub.cb = RoomLib_RearmHandlerA;
            break;
        case 25:
            if (query == 1) {
                s->head.sub.signal = reinterpret_cast<int32_t*>(a);
                *s->head.sub.signal = 1;
            }
            break;
        case 28:
            // Pass -1 to turn the player against the push; `b` is the turning rate.
            s->h48 = uint16_t(a);
            s->h46 = int16_t(b);
            break;
        default:
            break;
    }
    return 0;
}

int32_t RoomLib_UpdateHandlerA(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    return ent->sub.cb(ent);
}

// Stopping a slot from outside takes the same path as a natural end, so the script and a linked
// action are told either way.
int32_t RoomLib_ReleaseHandlerA(PmSlotHeader* slot) {
    Finish(RoomEnt_Of(slot));
    return 0;
}

// ---------------------------------------------------------------- B

int32_t RoomLib_HandlerB(RoomEnt* ent);

// Holds the actor still at the top of a leap. Op 18 ends the hold by installing the second arc.
int32_t RoomLib_HandlerBPhase(RoomEnt*) { return 0; }

// Uses the strict test: the previous frame must lie below the arm frame.
int32_t RoomLib_ArmHandlerB(RoomEnt* ent) {
    if (Armed(ent, true)) ent->sub.cb = RoomLib_HandlerB;
    return 0;
}

namespace {

// A leap or hop that a stop condition interrupts keeps falling, straight
// down; true when this frame is the interruption.
template <typename State>
bool Interrupted(RoomEnt* ent, State* s) {
    // Fires once: `finished` is set here and blocks later calls. It also tells the leap to stop
    // adding horizontal movement.
    if (s->finished || !OwnerBusy(ent)) return false;
    s->finished = 1;
    s->horizontalVelocity[0] = s->horizontalVelocity[1] = 0;
    WriteSignal(ent, 2);
    return true;
}

// Clears old signal flags and marks the actor as leaping. Setting `started` keeps this setup from
// running again on the next frame.
void BeginMove(RoomEnt* ent, RoomActorHead* h) {
    h->started = 1;
    ent->link->flags = (ent->link->flags & ~kSignalFlags) | kLeaping;
    LinkOwner(ent);
}

// Frames an arc takes to come down to `land_y`; an arc that never comes down
// stops counting at the limit.
int32_t ArcFrames(int32_t y, int32_t v, int32_t gravity, int32_t land_y) {
    // Counts at least one frame, so the result can be divided by. From y = 0 with speed 0, gravity
    // 1 and landing at 3, y goes 0, 1, 3 and the answer is 3.
    int32_t n = 0;
    do {
        y = Wrap(int64_t(y) + v);
        v = Wrap(int64_t(v) + gravity);
        ++n;
    } while (y < land_y && n < kRoomArcMaxFrames);
    return n;
}

// The second half of a leap or hop, entered through op 18 after the hold. Its first frame works
// out the landing point and the flight time, and spreads the horizontal distance evenly over that
// time. `land` keeps the landing point between frames, so it must be part of the state.
template <typename State>
void AdvanceArc(RoomEnt* ent, State* s, int32_t* land, bool snap_xz) {
    FieldActor* a = ent->link;
    // The hold cleared `started`, so this setup runs again for the second arc even though the
    // first had one.
    if (!s->head.started) {
        s->head.started = 1;
        s->finished = 0;
        int32_t target[3] = {s->target[0], s->target[1], s->target[2]};
        if (s->targetLink != nullptr) {
            target[0] = s->targetLink->pos_x;
            target[1] = s->targetLink->pos_y;
            target[2] = s->targetLink->pos_z;
        }
        LandingPoint(a, target, s->localOffset, land);
        // `mode` is the gravity here and phaseValue the starting speed from op 18, both counted
        // downward.
        const int32_t n = ArcFrames(a->pos_y, s->phaseValue, s->mode, land[1]);
        s->horizontalVelocity[0] = Div(int64_t(land[0]) - a->pos_x, n);
        s->horizontalVelocity[1] = Div(int64_t(land[2]) - a->pos_z, n);
    }
    // The result is not needed: an interrupted arc has its horizontal speed at zero and falls on
    // through the lines below.
    Interrupted(ent, s);
    // While the actor's mode is 0 or 1 the arc stands still, and neither position nor speed
    // changes.
    if (a->mode <= 1) return;
    a->pos_x = Wrap(int64_t(a->pos_x) + s->horizontalVelocity[0]);
    // The sign is the opposite of the first half: here a positive phaseValue moves down, so a
    // second arc that should rise needs a negative value in op 18.
    a->pos_y = Wrap(int64_t(a->pos_y) + s->phaseValue);
    a->pos_z = Wrap(int64_t(a->pos_z) + s->horizontalVelocity[1]);
    s->phaseValue = Wrap(int64_t(s->phaseValue) + s->mode);
    // Compares whole units, so a fraction left above the landing height does not cost another
    // frame.
    if ((a->pos_y >> 16) >= (land[1] >> 16)) {
        // The divided speed is truncated, so the last frame may end slightly off. A leap is put
        // exactly on the point, while a hop keeps the x and z it reached.
        if (snap_xz) {
            a->pos_x = land[0];
            a->pos_z = land[2];
        }
        a->pos_y = land[1];
        Finish(ent);
    }
}

}  // namespace

int32_t RoomLib_AdvanceArcToTarget(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerBState>(ent);
    // Passes the target itself as `land`, so the stored target is replaced by the landing point.
    AdvanceArc(ent, s, s->target, true);
    return 0;
}

// The first half of a leap: forward at a growing speed, up and down under gravity, ending on the
// player's height as it was at the start. When op 16 asks for it, the leap instead stops at its
// top and waits for op 18.
int32_t RoomLib_HandlerB(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerBState>(ent);
    FieldActor* a = ent->link;
    if (!s->head.started) {
        BeginMove(ent, &s->head);
        s->finished = 0;
        // Actors face rot_y + 2048, so a `rate` of 0 leaps straight ahead and other values turn
        // the path away from the facing. The matrix is fixed here, and later turning does not bend
        // the leap.
        s->matrix = RotY((s->rate + a->rot_y + 2048) & 0xFFF);
        s->floorY = int16_t(g_PlayerEntity != nullptr ? g_PlayerEntity->pos_y >> 16 : 0);
    }
    if (Interrupted(ent, s)) return 0;
    if (a->mode <= 1) return 0;
    const int32_t y = a->pos_y;
    // phaseValue is the upward speed in this step, and it is subtracted because y grows downward.
    int32_t next = Wrap(int64_t(y) - s->phaseValue);
    int32_t step = s->finished ? 0 : s->speed;
    bool landed = false;
    // Landing is looked for on the way down alone, so an actor starting at or below the floor
    // height can still take off.
    if (s->phaseValue < 0 && (next >> 16) >= s->floorY) {
        landed = true;
        next = int32_t(uint32_t(int32_t(s->floorY)) << 16);
        // Shortens the last horizontal step to the part of the fall that was left. Three units
        // above the floor with a speed of -4 units, the step is cut to 3/4. The divisor cannot be
        // 0, since a negative speed shifted right stays at -1 or below.
        step = Div(int64_t(step) * ((int64_t(y) - next) >> 12), s->phaseValue >> 12);
    }
    a->pos_y = next;
    const int32_t in[3] = {0, 0, step >> 12};
    int32_t r[3];
    Apply(s->matrix, in, r);
    a->pos_x = Wrap(int64_t(a->pos_x) + int64_t(r[0]) * 4096);
    a->pos_z = Wrap(int64_t(a->pos_z) + int64_t(r[2]) * 4096);
    const int32_t old = s->phaseValue;
    s->phaseValue = Wrap(int64_t(s->phaseValue) - s->mode);
    // A change of sign between the old and the new speed marks the top. `heading` is used as a
    // switch for the hold. Clearing `started` makes the next arc set itself up, and status 2 is
    // what op 18 checks for.
    if (s->heading != 0 && (old ^ s->phaseValue) < 0) {
        s->head.started = 0;
        s->head.sub.cb = RoomLib_HandlerBPhase;
        ent->flag3 = 2;
    }
    if (!s->finished) {
        // `duration` is what the speed gains per frame and `acceleration` is its upper limit, with
        // 0 for no limit. The gain comes after the move, so the first frame uses the speed from op
        // 4 as sent.
        s->speed = Wrap(int64_t(s->speed) + s->duration);
        if (s->acceleration != 0 && s->speed > s->acceleration) s->speed = s->acceleration;
    }
    FacePoint(a, s->secondaryHeading, s->secondaryLink, &s->secondaryX, &s->secondaryZ);
    LoopAnimation(ent);
    // Finish comes last, after the final turn and animation step, because it closes the status and
    // the linked action.
    if (landed) Finish(ent);
    return 0;
}

void RoomLib_InitHandlerB(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    InitHead(ent, RoomLib_HandlerB, 7);
    auto* s = RoomEnt_State<RoomLibHandlerBState>(ent);
    // For this class `mode` is the gravity, one unit per frame per frame unless op 13 changes it.
    s->mode = kOne;
    std::fill(std::begin(s->localOffset), std::end(s->localOffset), 0);
    s->speed = s->acceleration = s->duration = 0;
    s->phaseValue = 0;
    s->horizontalVelocity[0] = s->horizontalVelocity[1] = 0;
    std::fill(std::begin(s->target), std::end(s->target), 0);
    s->targetLink = s->secondaryLink = nullptr;
    s->secondaryX = s->secondaryZ = 0;
    s->rate = s->heading = s->secondaryHeading = 0;
    s->finished = 0;
    s->floorY = 0;
    FieldActor* a = ent->link;
    // Clears the actor's own speed, acceleration and gravity, so that values from an earlier
    // motion are not left beside the positions this class writes.
    if (a != nullptr) {
        a->motion_x = a->motion_y = a->motion_z = 0;
        a->accel_x = a->accel_y = a->accel_z = 0;
        a->gravity_x = a->gravity_y = a->gravity_z = 0;
    }
}

namespace {

// The ops the leap and the hop share: the target, the landing offset, the
// mode, the heading, the arc toward the target (`arc` its step) and the
// secondary actor or point. False for an op the class handles itself.
template <typename State>
bool ArcClassOp(RoomEnt* ent, State* s, int32_t op, intptr_t a, intptr_t b, intptr_t c, RoomStep arc) {
    switch (op) {
        case 0: s->targetLink = FindActor(a, b); return true;
        case 6:
            s->localOffset[0] = int32_t(a);
            s->localOffset[1] = int32_t(b);
            s->localOffset[2] = int32_t(c);
            return true;
        case 13: s->mode = int32_t(a); return true;
        case 16: s->heading = int16_t(a); return true;
        case 17: SetTarget(s->target, &s->targetLink, a, b, c); return true;
        case 18:
            // The second arc is accepted during the hold at the top and ignored at other times.
            // Status 3 then shows that it is under way, which also makes a second op 18 have no
            // effect.
            if (ent->flag3 == 2) {
                s->phaseValue = int32_t(a);
                s->head.sub.cb = arc;
                ent->flag3 = 3;
            }
            return true;
        case 21:
            // While this link is set, FacePoint overwrites the stored point with the actor's place
            // on each call, so the turn follows a moving actor.
            s->secondaryLink = FindActor(a, b);
            s->secondaryHeading = int16_t(c);
            return true;
        case 22:
            s->secondaryX = int32_t(a);
            s->secondaryZ = int32_t(b);
            s->secondaryHeading = int16_t(c);
            return true;
        default: return false;
    }
}

}  // namespace

// The ops are offered to the shared readers first, then to this switch. An op number that one of
// the shared readers handles never reaches the cases below.
int32_t RoomLib_ConfigureHandlerB(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b,
                                  intptr_t c) {
    RoomEnt* ent = RoomEnt_Of(slot);
    auto* s = RoomEnt_State<RoomLibHandlerBState>(ent);
    if (CommonSend(ent, query, op, a, b, c, RoomLib_ArmHandlerB, false)) return 0;
    if (ArcClassOp(ent, s, op, a, b, c, RoomLib_AdvanceArcToTarget)) return 0;
    switch (op) {
        case 2: s->duration = int32_t(a); break;
        case 4:
            s->speed = int32_t(a);
            s->acceleration = int32_t(b);
            break;
        // Upward speed at take-off; positive values rise.
        case 12: s->phaseValue = int32_t(a); break;
        // The angle is taken from the second argument; the first is not used.
        case 14: s->rate = int16_t(b); break;
        default: break;
    }
    return 0;
}

// No check for a busy owner here, unlike D and E: the step handles that itself, because an
// interrupted leap still has to come down.
int32_t RoomLib_UpdateHandlerB(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    return ent->sub.cb(ent);
}

int32_t RoomLib_ReleaseHandlerB(PmSlotHeader* slot) {
    Finish(RoomEnt_Of(slot));
    return 0;
}

// ---------------------------------------------------------------- C

int32_t RoomLib_HandlerC(RoomEnt* ent);

int32_t RoomLib_HandlerCPhase(RoomEnt*) { return 0; }

int32_t RoomLib_ArmHandlerC(RoomEnt* ent) {
    // Uses the loose test, so a previous frame equal to the arm frame still opens the gate.
    if (Armed(ent, false)) ent->sub.cb = RoomLib_HandlerC;
    return 0;
}

int32_t RoomLib_AdvanceArcToTargetY(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerCState>(ent);
    // The landing point goes to arcTarget and the scripted target stays as it was; x and z are not
    // corrected at the end.
    AdvanceArc(ent, s, s->arcTarget, false);
    return 0;
}

// The first half of a hop: it reaches its target in `rate` frames, with the height following from
// that number and the gravity. Like the leap it can hold at the top for op 18.
int32_t RoomLib_HandlerC(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerCState>(ent);
    FieldActor* a = ent->link;
    if (!s->head.started) {
        BeginMove(ent, &s->head);
        s->finished = 0;
        // This take-off speed brings the actor back to its starting height after `rate` frames.
        // With 16 frames and a gravity of 1 unit it is 15 / 2 = 7.5 units, and the sixteen steps
        // from 7.5 down to -7.5 add up to 0.
        s->phaseValue = Wrap(int64_t(s->rate - 1) * s->mode) >> 1;
        int32_t target[3] = {s->target[0], s->target[1], s->target[2]};
        if (s->targetLink != nullptr) {
            target[0] = s->targetLink->pos_x;
            target[1] = s->targetLink->pos_y;
            target[2] = s->targetLink->pos_z;
        } else if (target[1] == -1 && g_PlayerEntity != nullptr) {
            // Covers a -1 that was still stored when the hop began, for example because there was
            // no player when op 17 was sent.
            target[1] = g_PlayerEntity->pos_y;
        }
        LandingPoint(a, target, s->localOffset, s->arcTarget);
        // `rate` is 16 by default and op 15 keeps it at 1 or more, so the division is defined.
        s->horizontalVelocity[0] = Div(int64_t(s->arcTarget[0]) - a->pos_x, s->rate);
        s->horizontalVelocity[1] = Div(int64_t(s->arcTarget[2]) - a->pos_z, s->rate);
    }
    if (Interrupted(ent, s)) return 0;
    if (a->mode <= 1) return 0;
    a->pos_x = Wrap(int64_t(a->pos_x) + s->horizontalVelocity[0]);
    a->pos_y = Wrap(int64_t(a->pos_y) - s->phaseValue);
    a->pos_z = Wrap(int64_t(a->pos_z) + s->horizontalVelocity[1]);
    const int32_t old = s->phaseValue;
    s->phaseValue = Wrap(int64_t(s->phaseValue) - s->mode);
    if (s->heading != 0 && (old ^ s->phaseValue) < 0) {
        s->head.started = 0;
        s->head.sub.cb = RoomLib_HandlerCPhase;
        // The landing offset was for the first arc. For the second one it counts as zero unless op
        // 6 is sent again during the hold.
        std::fill(std::begin(s->localOffset), std::end(s->localOffset), 0);
        ent->flag3 = 2;
    }
    bool landed = false;
    // Needs a falling actor, so a hop onto a lower or equal height does not end on its first
    // rising frames. Just the height is corrected.
    if (s->phaseValue < 0 && (a->pos_y >> 16) >= (s->arcTarget[1] >> 16)) {
        a->pos_y = s->arcTarget[1];
        landed = true;
    }
    FacePoint(a, s->secondaryHeading, s->secondaryLink, &s->secondaryX, &s->secondaryZ);
    LoopAnimation(ent);
    if (landed) Finish(ent);
    return 0;
}

void RoomLib_InitHandlerC(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    InitHead(ent, RoomLib_HandlerC, 7);
    auto* s = RoomEnt_State<RoomLibHandlerCState>(ent);
    s->mode = kOne;
    s->rate = 16;
    std::fill(std::begin(s->localOffset), std::end(s->localOffset), 0);
    std::fill(std::begin(s->target), std::end(s->target), 0);
    std::fill(std::begin(s->arcTarget), std::end(s->arcTarget), 0);
    s->targetLink = s->secondaryLink = nullptr;
    s->secondaryX = s->secondaryZ = 0;
    s->secondaryHeading = s->heading = 0;
    s->phaseValue = 0;
    s->horizontalVelocity[0] = s->horizontalVelocity[1] = 0;
    s->finished = 0;
    FieldActor* a = ent->link;
    if (a != nullptr) {
        a->motion_x = a->motion_y = a->motion_z = 0;
        a->accel_x = a->accel_y = a->accel_z = 0;
        a->gravity_x = a->gravity_y = a->gravity_z = 0;
    }
}

int32_t RoomLib_ConfigureHandlerC(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b,
                                  intptr_t c) {
    RoomEnt* ent = RoomEnt_Of(slot);
    auto* s = RoomEnt_State<RoomLibHandlerCState>(ent);
    // The `true` makes ops 10 and 11 work for a hop only while its status is still 1.
    if (CommonSend(ent, query, op, a, b, c, RoomLib_ArmHandlerC, true)) return 0;
    if (ArcClassOp(ent, s, op, a, b, c, RoomLib_AdvanceArcToTargetY)) return 0;
    // The hop's frames divide its distance: fewer than one is one.
    if (op == 15) s->rate = std::max<int16_t>(int16_t(a), 1);
    return 0;
}

int32_t RoomLib_UpdateHandlerC(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    return ent->sub.cb(ent);
}

int32_t RoomLib_ReleaseHandlerC(PmSlotHeader* slot) {
    Finish(RoomEnt_Of(slot));
    return 0;
}

// ---------------------------------------------------------------- D

int32_t RoomLib_HandlerD(RoomEnt* ent);

// The swoop's target: the target actor or point, pulled onto the line from
// the anchor at the fixed distance when one is set, plus the target offset
// turned toward it.
void RoomLib_HandlerDTransformTarget(RoomLibHandlerDState* s, int32_t out[3]) {
    int32_t t[3] = {s->target[0], s->target[1], s->target[2]};
    if (s->targetLink != nullptr) {
        t[0] = s->targetLink->pos_x;
        t[1] = s->targetLink->pos_y;
        t[2] = s->targetLink->pos_z;
    }
    const Vec3Fixed anchor = Vec(s->anchor);
    // target[3] is a fixed distance in 16.16. When set, the target gives just the direction, and
    // the swoop reaches that far from the anchor whether the target is nearer or farther.
    if (s->target[3] != 0) {
        const int32_t dist = s->target[3] >> 16;
        const Vec3Fixed to = Vec(t);
        const int32_t h = FieldFx_VecToAngle(&anchor, &to);
        // rsin carries 4096 as one, so a further shift by 4 gives 16.16: a distance of 2 at full
        // sine is 2 * 4096 << 4 = 0x20000.
        t[0] = Wrap(int64_t(s->anchor[0]) + (int64_t(dist) * rsin(h) << 4));
        t[2] = Wrap(int64_t(s->anchor[2]) + (int64_t(dist) * rcos(h) << 4));
    }
    const Vec3Fixed to = Vec(t);
    const MATRIX m = RotY(FieldFx_VecToAngle(&anchor, &to) & 0xFFF);
    // Despite its name, `rotation` holds an offset in whole units, so the result is shifted by 16
    // to become a position.
    const int32_t offset[3] = {s->rotation[0], s->rotation[1], s->rotation[2]};
    int32_t r[3];
    Apply(m, offset, r);
    for (int i = 0; i < 3; ++i) out[i] = Wrap(int64_t(t[i]) + (int64_t(r[i]) << 16));
}

// Settles which way the actor faces; it does not move it. With lockY set the facing is left alone
// altogether.
int32_t RoomLib_FxNotify(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerDState>(ent);
    if (s->lockY) return 0;
    FieldActor* a = ent->link;
    // 0x7FFFFFF is just under 2048 in 16.16, half of the loop. With `reverse` set the actor faces
    // the given point on the way out, and from here on takes its angles from its path.
    if (s->reverse && s->progress > 0x7FFFFFF) {
        s->heading = 0;
        s->duration = 0;
    }
    if (s->heading > 0) {
        FacePoint(a, s->heading, s->secondaryLink, &s->positionX, &s->positionZ);
    } else {
        // Without a turning rate all three angles come from the line between the actor's position
        // and its base point.
        GteShortVector look{};
        FieldFx_FixedVecToLookAngles(PosOf(a), reinterpret_cast<const Vec3Fixed*>(&a->base_x), &look);
        a->rot_x = look.vx;
        a->rot_y = look.vy;
        a->rot_z = look.vz;
    }
    return 0;
}

int32_t RoomLib_ArmHandlerD(RoomEnt* ent) {
    // With mirrorPosition set, through the third argument of op 10, the actor already turns while
    // it waits for the gate.
    if (RoomEnt_State<RoomLibHandlerDState>(ent)->mirrorPosition) RoomLib_FxNotify(ent);
    if (Armed(ent, false)) ent->sub.cb = RoomLib_HandlerD;
    return 0;
}

// Flies a closed loop out toward the target and back to the start. The loop is traced in a flat
// space of its own in `motion`, by adding a step of length value88 whose direction turns with
// `progress`, then rotated toward the target and added to the anchor.
int32_t RoomLib_HandlerD(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerDState>(ent);
    FieldActor* a = ent->link;
    const Vec3Fixed anchor_at_start{a->pos_x, a->pos_y, a->pos_z};
    if (!s->head.started) {
        s->head.started = 1;
        ent->ticks = 0;
        a->flags &= ~kSignalFlags;
        LinkOwner(ent);
        s->anchor[0] = anchor_at_start.x;
        s->anchor[1] = anchor_at_start.y;
        s->anchor[2] = anchor_at_start.z;
        int32_t t[3];
        RoomLib_HandlerDTransformTarget(s, t);
        const Vec3Fixed anchor = Vec(s->anchor), to = Vec(t);
        // Distance and acceleration set the turning speed: the larger n is, the slower the turn
        // and the wider the loop. The minimum of 328 keeps the division defined and the shifted
        // result within 32 bits.
        int32_t n = Wrap(int64_t(FieldFx_GetFixedDistance3D(&anchor, &to)) + (Wrap(int64_t(s->value8C) * 112) >> 21));
        n = std::max(n, 328);
        s->speed = Wrap(int64_t(0x5160000 / n) << 8);
        s->progress = s->speed >> 3;
        FieldFx_FixedVecToLookAngles(&anchor, &to, &s->angles);
        RotMatrixYXZ(&s->angles, &s->matrix);
    }
    // The quarter turn taken off makes the path begin sideways. It points outward at progress
    // 1024, is farthest away at 2048 and points back at 3072.
    const int32_t angle = ((s->progress + 0x8000) >> 16) - 1024;
    const int32_t radius_in[3] = {0, 0, s->value88 >> 12};
    int32_t r[3];
    Apply(RotY(angle), radius_in, r);
    s->motion[0] = Wrap(int64_t(s->motion[0]) + int64_t(r[0]) * 4096);
    s->motion[2] = Wrap(int64_t(s->motion[2]) + int64_t(r[2]) * 4096);
    // Past half of the loop the status becomes 2, so a script can tell the way back from the way
    // out.
    if (s->progress > 0x8000000) ent->flag3 = 2;
    int32_t radius;
    // Outward, the speed grows before it is used; on the way back it is used before it shrinks.
    // The return thus mirrors the way out.
    if (r[2] < 0) {
        radius = s->value88;
        s->value88 = Wrap(int64_t(s->value88) - s->value8C);
    } else {
        s->value88 = Wrap(int64_t(s->value88) + s->value8C);
        radius = s->value88;
    }
    // The turn is proportional to the step length, so speeding up moves the actor faster along the
    // loop without changing its size. At a speed of 0 the progress stands still.
    s->progress = Wrap(int64_t(s->progress) +
                       (int64_t(Wrap(int64_t(s->speed >> 12) * ((int64_t(radius) + 0x8000) >> 16)) >> 8) << 12));
    bool done = false;
    int32_t o[3] = {0, 0, 0};
    // Past three quarters, x coming back to 0 closes the loop. The offset `o` stays zero in that
    // case, which puts the actor exactly on the anchor.
    if ((s->progress >> 16) > 3072 && s->motion[0] <= 0) {
        done = true;
    } else {
        // value90 sets the width of the loop with 4096 as one: at the default 1024, a sideways
        // distance of 400 becomes 100.
        const int32_t in[3] = {Wrap(int64_t((int64_t(s->motion[0]) + 0x8000) >> 16) * s->value90) >> 12, 0,
                               int32_t((int64_t(s->motion[2]) + 0x8000) >> 16)};
        Apply(s->matrix, in, o);
    }
    // An optional earlier stop at a given angle of the loop; 0 flies all of it. The actor stays at
    // the point it reached.
    if (s->rate != 0 && (s->progress >> 16) > s->rate) done = true;
    a->pos_x = Wrap(int64_t(s->anchor[0]) + (int64_t(o[0]) << 16));
    a->pos_z = Wrap(int64_t(s->anchor[2]) + (int64_t(o[2]) << 16));
    // With copyPosition set the height is left to others and the swoop moves the actor in x and z.
    if (!s->copyPosition) a->pos_y = Wrap(int64_t(s->anchor[1]) + (int64_t(o[1]) << 16));
    // The model's translation is kept in whole units and is rounded from the new position here, so
    // both agree within this frame.
    a->render_object.model_matrix.translation[0] = (a->pos_x + 0x8000) >> 16;
    a->render_object.model_matrix.translation[1] = (a->pos_y + 0x8000) >> 16;
    a->render_object.model_matrix.translation[2] = (a->pos_z + 0x8000) >> 16;
    const int32_t rate = s->range[0], first = s->range[1], last = s->range[2];
    // The loop can be swung toward a moving target, but on the outward part alone and between two
    // ticks, where a last tick of 0 means no limit. The yaw changes; the anchor stays.
    if (rate != 0 && r[2] >= 0 && int32_t(ent->ticks) >= first && (last == 0 || int32_t(ent->ticks) <= last)) {
        int32_t t[3];
        RoomLib_HandlerDTransformTarget(s, t);
        const Vec3Fixed anchor = Vec(s->anchor), to = Vec(t);
        GteShortVector look{};
        FieldFx_FixedVecToLookAngles(&anchor, &to, &look);
        s->angles.vy = int16_t(FieldFx_TurnToward(s->angles.vy, look.vy, rate));
        RotMatrixYXZ(&s->angles, &s->matrix);
    }
    RoomLib_FxNotify(ent);
    LoopAnimation(ent);
    if (done) Finish(ent, s->copyRotation != 0);
    return 0;
}

void RoomLib_InitHandlerD(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    InitHead(ent, RoomLib_HandlerD, 3);
    auto* s = RoomEnt_State<RoomLibHandlerDState>(ent);
    // A quarter of full width. Unless op 4 or op 2 gives value88 or value8C a value, the actor
    // does not travel.
    s->value90 = 1024;
    s->value88 = s->value8C = 0;
    std::fill(std::begin(s->motion), std::end(s->motion), 0);
    std::fill(std::begin(s->rotation), std::end(s->rotation), int16_t(0));
    std::fill(std::begin(s->target), std::end(s->target), 0);
    s->progress = s->speed = 0;
    std::fill(std::begin(s->range), std::end(s->range), int16_t(0));
    s->rate = 0;
    s->heading = 0;
    s->duration = 256;
    s->mirrorPosition = s->reverse = s->lockY = s->copyPosition = s->copyRotation = 0;
    s->targetLink = s->secondaryLink = nullptr;
    s->positionX = s->positionZ = 0;
    s->angles = SVECTOR{};
    std::fill(std::begin(s->anchor), std::end(s->anchor), 0);
}

int32_t RoomLib_ConfigureHandlerD(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b,
                                  intptr_t c) {
    RoomEnt* ent = RoomEnt_Of(slot);
    auto* s = RoomEnt_State<RoomLibHandlerDState>(ent);
    // Done before CommonSend, which would consume op 19. A query thus needs two pointers: `a`
    // receives the status and `b` the angle of the loop, 0 to 4096.
    if (op == 19 && query == 1) *reinterpret_cast<int32_t*>(b) = s->progress >> 16;
    if (CommonSend(ent, query, op, a, b, c, RoomLib_ArmHandlerD, false)) {
        if (op == 10) s->mirrorPosition = uint8_t(c);
        return 0;
    }
    switch (op) {
        case 0: s->targetLink = FindActor(a, b); break;
        case 2: s->value8C = int32_t(a); break;
        case 3:
            s->value90 = int32_t(a);
            s->rate = int16_t(b);
            if (c > 0) s->duration = int16_t(c);
            break;
        case 4: s->value88 = int32_t(a); break;
        case 6:
            // The offset arrives in 16.16 and is stored as whole units, so fractions are dropped.
            s->rotation[0] = int16_t(a >> 16);
            s->rotation[1] = int16_t(b >> 16);
            s->rotation[2] = int16_t(c >> 16);
            break;
        case 17: SetTarget(s->target, &s->targetLink, a, b, c); break;
        case 20:
            s->range[0] = int16_t(a);
            s->range[1] = int16_t(b);
            s->range[2] = int16_t(c);
            break;
        case 21:
        case 22:
            if (op == 21) {
                s->secondaryLink = FindActor(a, b);
            } else {
                s->positionX = int32_t(a);
                s->positionZ = int32_t(b);
            }
            // The third argument holds two things: the low 12 bits are the turning rate and the
            // top bit sets `reverse`. 0x80000040 gives a rate of 64 with `reverse` on.
            s->heading = int16_t(c & 0xFFF);
            s->reverse = (uint32_t(c) & 0x80000000u) ? 1 : 0;
            break;
        case 26:
            // A swoop of fixed length in the direction of a point, level with the actor as it
            // stands when the op is sent.
            s->target[0] = int32_t(a);
            s->target[1] = ent->link->pos_y;
            s->target[2] = int32_t(b);
            s->target[3] = int32_t(c);
            s->targetLink = nullptr;
            break;
        case 30: s->lockY = uint8_t(a); break;
        case 31:
            s->copyPosition = uint8_t(a);
            s->copyRotation = uint8_t(b);
            break;
        default: break;
    }
    return 0;
}

int32_t RoomLib_ReleaseHandlerD(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    // With copyRotation set, an owner whose action has already moved on from its first state keeps
    // that action.
    Finish(ent, RoomEnt_State<RoomLibHandlerDState>(ent)->copyRotation != 0);
    return 0;
}

int32_t RoomLib_UpdateHandlerD(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    // A busy owner ends the swoop outright, gate or not. There is no fall to complete, as there is
    // for a leap.
    if (OwnerBusy(ent)) return RoomLib_ReleaseHandlerD(slot);
    // In modes 0 and 1 the swoop is paused, including the wait at its gate.
    if (ent->link->mode <= 1) return 0;
    return ent->sub.cb(ent);
}

// ---------------------------------------------------------------- E

int32_t RoomLib_HandlerE(RoomEnt* ent);

int32_t RoomLib_HandlerESteerToward(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerEState>(ent);
    FacePoint(ent->link, s->secondaryHeading, s->secondaryLink, &s->secondary[0], &s->secondary[2]);
    return 0;
}

int32_t RoomLib_ArmHandlerE(RoomEnt* ent) {
    if (RoomEnt_State<RoomLibHandlerEState>(ent)->mirrorPosition) RoomLib_HandlerESteerToward(ent);
    if (Armed(ent, false)) ent->sub.cb = RoomLib_HandlerE;
    return 0;
}

// Glides in a line from the start to the landing point over `duration` phases. The position is
// computed from the start and the phase each time, so rounding does not build up, and a target
// actor is read once and not followed.
int32_t RoomLib_HandlerE(RoomEnt* ent) {
    auto* s = RoomEnt_State<RoomLibHandlerEState>(ent);
    FieldActor* a = ent->link;
    if (!s->head.started) {
        s->head.started = 1;
        s->phase = 1;
        a->flags &= ~kSignalFlags;
        LinkOwner(ent);
        s->start[0] = a->pos_x;
        s->start[1] = a->pos_y;
        s->start[2] = a->pos_z;
        if (s->targetLink != nullptr) {
            s->target[0] = s->targetLink->pos_x;
            s->target[1] = s->targetLink->pos_y;
            s->target[2] = s->targetLink->pos_z;
        }
        int32_t landed[3];
        LandingPoint(a, s->target, s->localOffset, landed);
        std::copy(std::begin(landed), std::end(landed), s->target);
        if (s->duration == 0) {
            const Vec3Fixed from = Vec(s->start), to = Vec(s->target);
            const int64_t d = FieldFx_GetFixedDistance3D(&from, &to);
            // The frames follow from distance and speed: 10 units at 0x20000 a frame gives 5 + 1 =
            // 6. The next line catches a count that turned negative when cut to a halfword.
            s->duration = int16_t(std::max<int32_t>(Div(d * 0x10000, s->speed) + 1, 1));
            if (s->duration < 1) s->duration = 1;
        }
        // The added 2048 rounds to the nearest sixteenth of a unit, the precision the steps below
        // work in.
        for (int i = 0; i < 3; ++i) s->delta[i] = Wrap(int64_t(s->target[i]) - s->start[i] + 2048) >> 12;
        // The direction of travel, kept for op 24 to read; it does not turn the actor.
        s->heading = int16_t(ratan2(s->delta[0], s->delta[2]));
    }
    // A speed sent while the glide runs clears its duration: the glide then
    // ends at its target rather than dividing by nothing.
    if (s->duration < 1) s->duration = 1;
    // A phase may be shown over several frames, each lagging by its own amount. With a lag of 2 in
    // entry 1, phase 5 shows place 5 and then place 3 before phase 6 begins. Entry 0 has no lag.
    const int32_t lag = s->phaseFrame[s->frame];
    const int32_t remain = std::min<int32_t>(std::max<int32_t>(s->phase - lag, 0), s->duration);
    int32_t* pos = &a->pos_x;
    for (int i = 0; i < 3; ++i) {
        if (i == 1 && s->lockY) continue;
        if (s->eased) {
            // The cosine runs half a turn, so e goes from 0 to 8192 and the shift by 13 makes that
            // 0 to 1. Halfway e is 4096, half of the distance, with a slow start and end.
            const int32_t e = 4096 - rcos((remain * 2048 / s->duration) & 0xFFF);
            pos[i] = Wrap(int64_t(s->start[i]) + int64_t(Wrap(int64_t(s->delta[i]) * e + 4096) >> 13) * 4096);
        } else {
            pos[i] = Wrap(int64_t(s->start[i]) + int64_t(Div(int64_t(remain) * s->delta[i], s->duration)) * 4096);
        }
    }
    if (s->copyPosition) {
        a->base_x = a->pos_x;
        a->base_y = a->pos_y;
        a->base_z = a->pos_z;
    }
    bool done = false;
    // The glide is over when the last lagging frame has arrived too. With a duration of 10 and a
    // final lag of 2, the phase runs on to 12, while the limit above keeps the leading frame at
    // its target.
    if (remain < s->duration || s->frame < s->frameLimit) {
        if (++s->frame > s->frameLimit) {
            s->frame = 0;
            ++s->phase;
        }
    } else {
        done = true;
    }
    RoomLib_HandlerESteerToward(ent);
    LoopAnimation(ent);
    if (done) Finish(ent);
    return 0;
}

void RoomLib_InitHandlerE(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    InitHead(ent, RoomLib_HandlerE, 3);
    auto* s = RoomEnt_State<RoomLibHandlerEState>(ent);
    // One unit per frame, used when neither op 4 nor op 15 is sent.
    s->speed = kOne;
    std::fill(std::begin(s->localOffset), std::end(s->localOffset), 0);
    s->secondaryHeading = 0;
    s->mirrorPosition = 0;
    s->frameLimit = s->frame = s->phase = 0;
    std::fill(std::begin(s->phaseFrame), std::end(s->phaseFrame), int16_t(0));
    s->lockY = s->copyPosition = 0;
    s->targetLink = s->secondaryLink = nullptr;
    // A glide a script never gave a duration or a speed takes its frames
    // from the default speed, linear.
    s->duration = 0;
    s->eased = 0;
    std::fill(std::begin(s->target), std::end(s->target), 0);
    std::fill(std::begin(s->secondary), std::end(s->secondary), 0);
    // Op 24 may ask for the heading before the glide has taken it.
    s->heading = 0;
}

int32_t RoomLib_ConfigureHandlerE(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b,
                                  intptr_t c) {
    RoomEnt* ent = RoomEnt_Of(slot);
    auto* s = RoomEnt_State<RoomLibHandlerEState>(ent);
    if (CommonSend(ent, query, op, a, b, c, RoomLib_ArmHandlerE, false)) {
        if (op == 10) s->mirrorPosition = int16_t(c);
        return 0;
    }
    switch (op) {
        case 0: s->targetLink = FindActor(a, b); break;
        // The speed and the duration divide the glide: below 1 they are 1.
        case 4:
            s->speed = std::max<int32_t>(int32_t(a), 1);
            s->eased = int16_t(b);
            // Clears the duration so that the first step works it out from this speed. The later
            // of ops 4 and 15 therefore decides.
            s->duration = 0;
            break;
        case 6:
            s->localOffset[0] = int32_t(a);
            s->localOffset[1] = int32_t(b);
            s->localOffset[2] = int32_t(c);
            break;
        case 15:
            s->duration = std::max<int16_t>(int16_t(a), 1);
            s->eased = int16_t(b);
            break;
        case 17: SetTarget(s->target, &s->targetLink, a, b, c); break;
        case 21:
            s->secondaryLink = FindActor(a, b);
            s->secondaryHeading = int16_t(c);
            break;
        case 22:
            s->secondary[0] = int32_t(a);
            s->secondary[2] = int32_t(b);
            s->secondaryHeading = int16_t(c);
            break;
        case 24:
            // Reads 0 until the glide has begun and set its direction.
            if (query == 1) *reinterpret_cast<int32_t*>(a) = s->heading;
            break;
        case 27:
            s->phaseFrame[1] = int16_t(a);
            s->phaseFrame[2] = int16_t(b);
            s->phaseFrame[3] = int16_t(c);
            // The first -1 ends the list of lags: (2, 4, -1) gives a limit of 2, so each phase
            // takes three frames.
            s->frameLimit = a == -1 ? 0 : b == -1 ? 1 : c == -1 ? 2 : 3;
            break;
        // Holds the height during the glide. This is not the swoop's lockY, which stops the
        // turning.
        case 31: s->lockY = uint8_t(a); break;
        case 32: s->copyPosition = uint8_t(a); break;
        default: break;
    }
    return 0;
}

int32_t RoomLib_ReleaseHandlerE(PmSlotHeader* slot) {
    Finish(RoomEnt_Of(slot));
    return 0;
}

int32_t RoomLib_UpdateHandlerE(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    // As with the swoop, a busy owner ends the glide where it is, and modes 0 and 1 pause it.
    if (OwnerBusy(ent)) return RoomLib_ReleaseHandlerE(slot);
    if (ent->link->mode <= 1) return 0;
    return ent->sub.cb(ent);
}

// ---------------------------------------------------------------- table

namespace {

constexpr PmCommand kClassA = {RoomLib_ClassNop0,      RoomLib_InitHandlerA,   RoomLib_ConfigureHandlerA,
                               StartNothing,           RoomLib_UpdateHandlerA, RoomLib_ReleaseHandlerA,
                               RoomLib_ClassNop6};
constexpr PmCommand kClassB = {RoomLib_ClassNop0,      RoomLib_InitHandlerB,   RoomLib_ConfigureHandlerB,
                               StartNothing,           RoomLib_UpdateHandlerB, RoomLib_ReleaseHandlerB,
                               RoomLib_ClassNop6};
constexpr PmCommand kClassC = {RoomLib_ClassNop0,      RoomLib_InitHandlerC,   RoomLib_ConfigureHandlerC,
                               StartNothing,           RoomLib_UpdateHandlerC, RoomLib_ReleaseHandlerC,
                               RoomLib_ClassNop6};
constexpr PmCommand kClassD = {RoomLib_ClassNop0,      RoomLib_InitHandlerD,   RoomLib_ConfigureHandlerD,
                               StartNothing,           RoomLib_UpdateHandlerD, RoomLib_ReleaseHandlerD,
                               RoomLib_ClassNop6};
constexpr PmCommand kClassE = {RoomLib_ClassNop0,      RoomLib_InitHandlerE,   RoomLib_ConfigureHandlerE,
                               StartNothing,           RoomLib_UpdateHandlerE, RoomLib_ReleaseHandlerE,
                               RoomLib_ClassNop6};

}  // namespace

// The position in this table is what identifies a class, so the order has to be kept. The swoop
// fills the first two places, and both behave the same.
extern const PmCommand g_RoomActorClassTable[kRoomActorClassCount] = {kClassD, kClassD, kClassE,
                                                                      kClassB, kClassC, kClassA};
