// Script opcodes that walk the current actor to a point or to another actor,
// and that turn it toward a point, an actor or an absolute angle, a little
// every frame. Each keeps its target in the thread's scratch cells and marks
// the thread with SCRIPT_NODE_PHASE2 until it completes, so the instruction
// runs again every frame until then.
#include <cstdint>
#include <cstdlib>

#include "entity/actor_motion.h"
#include "entity/entity.h"
#include "host/vn_hooks.h"
#include "script/opcodes.h"
#include "script/opcodes_internal.h"
#include "script/script.h"

using script_opcodes::Actor;
using script_opcodes::Thread;

namespace {

// The whole family waits as three-operand instructions.
constexpr int kWaitOperands = 3;
constexpr int32_t kAngleMask = 4095;

bool FirstRun(const ScriptNode* t) { return !(t->flags & SCRIPT_NODE_PHASE2); }
void Mark(ScriptNode* t) { t->flags |= SCRIPT_NODE_PHASE2; }

int Finish(ScriptNode* t) {
    t->flags &= ~SCRIPT_NODE_PHASE2;
    return 1;
}

int WaitNextFrame() { return Script_WaitHere(kWaitOperands); }

int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrapNegate(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// The short way round from c to t is upward (increasing angles); exactly half
// a turn apart the caller's tie decides.
bool ShortWayUp(int32_t c, int32_t t, bool up_on_tie) {
    const int32_t up = (t - c) & kAngleMask;
    const int32_t down = (c - t) & kAngleMask;
    return up == down ? up_on_tie : up < down;
}

// Turns the facing toward t (0-4095) by at most s, the short way round; half a
// turn apart it turns downward toward a larger t and upward toward a smaller
// one. Within s of t it takes t itself. An equal facing is left untouched.
void TurnToward(FieldActor* a, int32_t t, int32_t s) {
    const int32_t c = a->rot_y & kAngleMask;
    if (c == t) return;
    const bool up = ShortWayUp(c, t, t < c);
    const int32_t remaining = (up ? t - c : c - t) & kAngleMask;
    if (remaining <= s) {
        a->rot_y = static_cast<int16_t>(t);
        return;
    }
    const int64_t next = up ? int64_t{c} + s : int64_t{c} - s;
    a->rot_y = static_cast<int16_t>(next & kAngleMask);
}

bool FacingReached(const FieldActor* a, int32_t t) { return (a->rot_y & kAngleMask) == t; }

// The facing of opcode 219: it moves by s the short way round only while s is
// below the plain difference of the angles (not the short-way one), so it may
// stop short of t or, near the wrap, never settle on it; then it is wrapped
// into 0-4095.
void TurnByPlainDifference(FieldActor* a, int32_t t, int32_t s) {
    int64_t c = a->rot_y;
    if (s < std::llabs(t - c)) {
        const bool up = ShortWayUp(static_cast<int32_t>(c), t, t < c);
        c = up ? c + s : c - s;
    }
    a->rot_y = static_cast<int16_t>(c & kAngleMask);
}

bool StandsOn(const FieldActor* a, int32_t x, int32_t z) { return a->pos_x == x && a->pos_z == z; }

int64_t Square(int64_t v) { return v * v; }

enum class Facing {
    TurnThenMove,    // motion along the new facing, or along the way with no turn
    MoveThenTurn219, // motion along the way, then opcode 219's own facing rule
};

// One walking frame toward (x, z): speed, the step hook, direction and
// facing, then the arrival test on whole units. Squares are 64-bit: whole
// unit differences reach 65535, and their 32-bit squares would wrap negative
// and put a far walker on its target at once.
int WalkFrame(ScriptNode* t, FieldActor* a, int32_t x, int32_t z, int32_t turn, Facing facing) {
    int32_t speed = actor_motion::Speed(a);
    VnHookActorStep step{a, &speed, nullptr};
    vn_hook_dispatch(VN_HOOK_ACTOR_STEP, &step);

    const int32_t way = actor_motion::DirectionTo(a, x, z);
    if (facing == Facing::MoveThenTurn219) {
        actor_motion::SetMotionAlong(a, way, speed);
        TurnByPlainDifference(a, way, turn);
    } else if (turn != 0) {
        TurnToward(a, way, turn);
        actor_motion::SetMotionAlong(a, a->rot_y, speed);
    } else {
        actor_motion::SetMotionAlong(a, way, speed);
    }

    const int64_t stride = Square(a->motion_x >> 16) + Square(a->motion_z >> 16);
    const int64_t left =
        Square(int64_t{x >> 16} - (a->pos_x >> 16)) + Square(int64_t{z >> 16} - (a->pos_z >> 16));
    if (stride < left) return WaitNextFrame();
    a->pos_x = x;
    a->pos_z = z;
    a->motion_x = 0;
    a->motion_z = 0;
    return Finish(t);
}

// Opcodes 68 and 219: target14 = x, target18 = z, target1c = turn.
int WalkToPoint(const ScriptOperand* ops, Facing facing) {
    ScriptNode* t = Thread();
    FieldActor* a = Actor();
    if (FirstRun(t)) {
        if (facing == Facing::MoveThenTurn219 && a->rot_y < 0) a->rot_y &= kAngleMask;
        t->target14 = *ops[0];
        t->target18.coordinate = *ops[1];
        t->target1c = *ops[2];
        Mark(t);
        if (StandsOn(a, t->target14, t->target18.coordinate)) return Finish(t);
    }
    return WalkFrame(t, a, t->target14, t->target18.coordinate, t->target1c, facing);
}

}  // namespace

int Script_MoveTowardPoint(const ScriptOperand* ops) { return WalkToPoint(ops, Facing::TurnThenMove); }

int Render_CameraTrackEntityAngle(const ScriptOperand* ops) { return WalkToPoint(ops, Facing::MoveThenTurn219); }

// Walks by (dx, dz) from where the walk starts: target18 = x, target1c = z,
// target14 = turn.
int Render_CameraTrackRelativeOffset(const ScriptOperand* ops) {
    ScriptNode* t = Thread();
    FieldActor* a = Actor();
    if (FirstRun(t)) {
        t->target18.coordinate = WrapAdd(a->pos_x, *ops[0]);
        t->target1c = WrapAdd(a->pos_z, *ops[1]);
        t->target14 = *ops[2];
        Mark(t);
    }
    return WalkFrame(t, a, t->target18.coordinate, t->target1c, t->target14, Facing::TurnThenMove);
}

// Walks to another actor where it stands now: target18 = the actor,
// target1c = turn, target20 = its serial id. Its serial id tells a slot that
// was reused for another actor.
int Render_CameraTrackEntityZoom(const ScriptOperand* ops) {
    ScriptNode* t = Thread();
    FieldActor* a = Actor();
    if (FirstRun(t)) {
        FieldActor* target = Script_FindActor(*ops[0], *ops[1]);
        if (!target) return 1;  // nobody to walk to: nothing to do
        t->target18.actor = target;
        t->target1c = *ops[2];
        t->target20 = target->field_sfx_id;
        Mark(t);
    }
    const FieldActor* target = t->target18.actor;
    if (!target || (target->flags & ACTOR_DEAD) || target->field_sfx_id != t->target20) {
        // The target is gone: stop on the spot rather than keep the last
        // frame's motion going.
        a->motion_x = 0;
        a->motion_z = 0;
        return Finish(t);
    }
    if (StandsOn(a, target->pos_x, target->pos_z)) return Finish(t);
    return WalkFrame(t, a, target->pos_x, target->pos_z, t->target1c, Facing::TurnThenMove);
}

// Turns toward another actor until facing it: target18 = the actor,
// target14 = turn.
int Render_CameraSnapToEntity(const ScriptOperand* ops) {
    ScriptNode* t = Thread();
    FieldActor* a = Actor();
    if (FirstRun(t)) {
        FieldActor* target = Script_FindActor(*ops[0], *ops[1]);
        if (!target) return 1;  // nobody to face: nothing to do
        t->target18.actor = target;
        t->target14 = *ops[2];
        Mark(t);
    }
    const FieldActor* target = t->target18.actor;
    if (!target || (target->flags & ACTOR_DEAD)) return Finish(t);
    const int32_t way = actor_motion::DirectionTo(a, target->pos_x, target->pos_z);
    TurnToward(a, way, t->target14);
    return FacingReached(a, way) ? Finish(t) : WaitNextFrame();
}

// Turns toward a point until facing it, or ends when standing on it (whole
// units): target14 = x, target18 = z, target1c = turn.
int Script_TurnTowardPointStep(const ScriptOperand* ops) {
    ScriptNode* t = Thread();
    FieldActor* a = Actor();
    if (FirstRun(t)) {
        t->target14 = *ops[0];
        t->target18.coordinate = *ops[1];
        t->target1c = *ops[2];
        Mark(t);
    }
    const int32_t x = t->target14, z = t->target18.coordinate;
    if ((a->pos_x >> 16) == (x >> 16) && (a->pos_z >> 16) == (z >> 16)) return Finish(t);
    const int32_t way = actor_motion::DirectionTo(a, x, z);
    TurnToward(a, way, t->target1c);
    return FacingReached(a, way) ? Finish(t) : WaitNextFrame();
}

// Turns to an absolute angle. The way round is chosen once, at the first run
// (half a turn apart: upward toward a larger angle, downward toward a smaller
// one), and kept as a signed step in target14, the angle in target18. The
// facing may pass 4095 or 0 between frames; each frame works on it wrapped.
int Render_CameraStepAngleFade(const ScriptOperand* ops) {
    ScriptNode* t = Thread();
    FieldActor* a = Actor();
    if (FirstRun(t)) {
        const int32_t goal = *ops[0] & kAngleMask;
        const int32_t c = a->rot_y & kAngleMask;
        const bool up = ShortWayUp(c, goal, goal >= c);
        t->target14 = up ? *ops[1] : WrapNegate(*ops[1]);
        t->target18.coordinate = goal;
        Mark(t);
    }
    const int32_t step = t->target14;
    const int32_t goal = t->target18.coordinate & kAngleMask;
    const int32_t c = a->rot_y & kAngleMask;
    const int32_t remaining = (step >= 0 ? goal - c : c - goal) & kAngleMask;
    if (remaining <= std::llabs(int64_t{step})) {
        a->rot_y = static_cast<int16_t>(goal);
        return Finish(t);
    }
    a->rot_y = static_cast<int16_t>(c + step);
    return WaitNextFrame();
}
