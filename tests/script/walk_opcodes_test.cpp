// The walking and turning opcodes (68, 219, 97, 54, 75, 184, 118): edge cases
// run through the interpreter and the actors' real frame callback, and a
// frame-by-frame comparison with an independent model (walk_model.py).
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "fake_support.h"
#include "host/vn_hooks.h"
#include "libgte/libgte.h"
#include "mods_fake.h"
#include "script_fixture.h"

using namespace scripttest;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

namespace {

// Positions, motion and move_factor are 16.16 fixed point, so one whole unit is 65536 and a shift
// right by 16 gives the whole part, rounded down.
constexpr int32_t kUnit = 0x10000;

// The operands differ by opcode: 68, 219 and 184 take x, z and a turn; 97 takes an offset in x and
// z and a turn; 54 and 75 take an actor's type, its sub and a turn; 118 takes an angle and a turn.
// Turn values and facings count 4096 to a full circle.
enum : uint32_t {
    OP_WALK = 68,
    OP_WALK_219 = 219,
    OP_WALK_BY = 97,
    OP_WALK_TO_ACTOR = 54,
    OP_FACE_ACTOR = 75,
    OP_FACE_POINT = 184,
    OP_TURN_TO = 118,
};

// Shared base of the suites here. A case loads its program first, adds the other actors, then the
// walker, and steps the room with Frame() until Done().
class WalkOpcodesTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        fakes::ClearLog();
    }

    // Everything a case touches, back to a fresh room.
    void ResetWorld() {
        // Tests that loop over several cases call this between them, since gtest runs SetUp only
        // once per test. Without it the emitted code, the actors and the completion mark of one
        // case would carry over into the next.
        ScriptTest::SetUp();
        code_.clear();
        block_.clear();
        actor_count_ = 0;
        fakes::ClearLog();
    }

    // The instruction under test, then the completion mark (variable 0) and
    // the end of the thread.
    void Program(uint32_t opcode, int32_t a, int32_t b, int32_t c) {
        // Three literals are emitted for every opcode; 118 gets a 0 as its third. The assignment
        // runs only once the instruction under test lets the thread go on, so variable 0 shows the
        // frame in which it finished.
        Emit(opcode, {Lit(a), Lit(b), Lit(c)});
        Emit(OP_ASSIGN, {Var(0), Lit(1)});
        Emit(OP_END, {});
        Load();
    }

    // The actor running the program; added last, so it heads the list and
    // runs before the others.
    FieldActor* Walker(uint8_t type = 1, int32_t x = 0, int32_t z = 0, int16_t rot = 0) {
        // Sub 0 and serial id 1 are fixed. A move_factor of 5 units with a move_speed of 4096
        // gives a step of 5 units a frame, or 25 for type 0, the player.
        FieldActor* a = AddActor(type, 0, 1, 0);
        a->move_factor = 5 * kUnit;
        a->move_speed = 4096;
        a->pos_x = x;
        a->pos_z = z;
        a->rot_y = rot;
        return a;
    }
    FieldActor* Other(uint8_t type, uint8_t sub, uint16_t serial, int32_t x, int32_t z) {
        FieldActor* a = AddActor(type, sub, serial, -1);
        a->pos_x = x;
        a->pos_z = z;
        return a;
    }

    // One field frame as the field runs it: events, every actor's frame
    // callback (scripts, then motion), collection of ended threads.
    void Frame() {
        // With the walker at the head of the list, its script reads another actor's position
        // before that actor has moved in the same frame. A model of the walk has to use the same
        // order.
        Scene_UpdateEntityList();
        for (FieldActor* a = g_FieldActorListHead; a; a = a->next) Entity_IntegratePositionConditional(a);
        Script_GarbageCollectNodes();
    }
    // The mark stays set once written, so it means "finished in this or an earlier frame".
    static bool Done() { return g_ScriptVariableBank[0] == 1; }
    // Counts the hook entries logged since the last ClearLog(). A count of zero shows that no
    // walking step was taken.
    static size_t StepHooks() { return fakes::LogOnly({"hook:22"}).size(); }
};

// ---- Edge cases ----

class WalkOnTargetTest : public WalkOpcodesTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(WalkOnTargetTest, StartedOnItsTargetContinuesAtOnceWithoutATurn) {
    // The extra 123 is a fraction of a unit, so the start equals the target in all 32 bits. The
    // turn operand of 1024 would be free to change the facing of 300 if a turn were made.
    const int32_t x = 5 * kUnit + 123, z = -7 * kUnit;
    Program(GetParam(), x, z, 1024);
    FieldActor* w = Walker(1, x, z, 300);
    Frame();
    EXPECT_TRUE(Done());
    EXPECT_EQ(w->rot_y, 300);
    EXPECT_EQ(w->pos_x, x);
    EXPECT_EQ(w->pos_z, z);
    EXPECT_EQ(StepHooks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Walkers, WalkOnTargetTest, ::testing::Values(OP_WALK, OP_WALK_219));

class WalkZeroTurnTest : public WalkOpcodesTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(WalkZeroTurnTest, KeepsTheFacingWhileMoving) {
    // The walker starts at the origin, so for opcode 97 the offset and the target point are the
    // same numbers and one set of expectations serves all three opcodes.
    const int32_t x = -40 * kUnit, z = 30 * kUnit;  // 50 units away at 5 a frame
    const uint32_t op = GetParam();
    if (op == OP_WALK_TO_ACTOR) {
        Program(op, 3, 1, 0);
        Other(3, 1, 7, x, z);
    } else {
        Program(op, x, z, 0);
    }
    FieldActor* w = Walker(1, 0, 0, 777);
    int frames = 0;
    // The cap of 100 frames keeps a walk that never arrives from hanging the test.
    while (!Done() && frames < 100) {
        Frame();
        ++frames;
        EXPECT_EQ(w->rot_y, 777) << frames;
        // Movement in the first frame proves that the facing is checked while the actor is really
        // under way.
        if (frames == 1) {
            EXPECT_NE(w->pos_x, 0);
        }
    }
    EXPECT_TRUE(Done());
    // The ideal count is 50 / 5 = 10 frames. The looser bound leaves room for rounding of the
    // step, yet still rules out a jump to the target.
    EXPECT_GE(frames, 8);
    EXPECT_EQ(w->pos_x, x);
    EXPECT_EQ(w->pos_z, z);
    // Motion is added to the position every frame, so anything left here would carry the actor off
    // its target after the walk.
    EXPECT_EQ(w->motion_x, 0);
    EXPECT_EQ(w->motion_z, 0);
}

INSTANTIATE_TEST_SUITE_P(Walkers, WalkZeroTurnTest, ::testing::Values(OP_WALK, OP_WALK_BY, OP_WALK_TO_ACTOR));

// A walk to an actor must notice when that actor is gone, and stop without a last step or turn.
TEST_F(WalkOpcodesTest, WalkToAnActorThatIsRemovedEndsWhereTheWalkerStands) {
    // Removed: dead, or its slot taken by a new actor with another serial id.
    for (bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "slot reused" : "dead");
        ResetWorld();
        Program(OP_WALK_TO_ACTOR, 3, 1, 256);
        FieldActor* target = Other(3, 1, 9, -100 * kUnit, 20 * kUnit);
        FieldActor* w = Walker();
        // Three frames cover about 15 of the roughly 102 units, so the walk is under way but far
        // from done when the target goes.
        for (int i = 0; i < 3; ++i) Frame();
        ASSERT_FALSE(Done());
        ASSERT_NE(w->pos_x, 0);
        const int32_t x = w->pos_x, z = w->pos_z;
        const int16_t rot = w->rot_y;
        // The serial id is held in field_sfx_id. Changing it from 9 to 10 makes the same slot look
        // like a different actor, while type, sub and position still match.
        if (reused) target->field_sfx_id = 10;
        else target->flags |= ACTOR_DEAD;
        // Clearing the log drops the hooks of the first three steps, so the final count covers
        // only the frames after the removal.
        fakes::ClearLog();
        Frame();
        EXPECT_TRUE(Done());
        // A second frame after completion would expose leftover motion, which the frame that ends
        // the walk might not show yet.
        Frame();
        EXPECT_EQ(w->pos_x, x);
        EXPECT_EQ(w->pos_z, z);
        EXPECT_EQ(w->rot_y, rot);
        EXPECT_EQ(w->motion_x, 0);
        EXPECT_EQ(w->motion_z, 0);
        EXPECT_EQ(StepHooks(), 0u);
    }
}

// When the selection finds nobody, the opcode must neither wait nor touch the facing or the motion
// the actor already has.
TEST_F(WalkOpcodesTest, ActorOpcodesWithNobodyToSelectEndAtOnceAndChangeNothing) {
    struct Row {
        uint32_t op;
        int32_t type, sub;
    } rows[] = {
        {OP_WALK_TO_ACTOR, 3, 9}, {OP_WALK_TO_ACTOR, 0, 0},  // no such actor; no player
        {OP_FACE_ACTOR, 3, 9},    {OP_FACE_ACTOR, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "op " << r.op << " type " << r.type);
        ResetWorld();
        Program(r.op, r.type, r.sub, 512);
        Other(3, 1, 5, 50 * kUnit, 50 * kUnit);
        FieldActor* w = Walker(1, 0, 0, 1500);
        // One unit of motion set beforehand tells "left alone" from "cleared": after one frame
        // pos_x must be exactly 1 unit.
        w->motion_x = kUnit;
        Frame();
        EXPECT_TRUE(Done());
        EXPECT_EQ(w->rot_y, 1500);
        EXPECT_EQ(w->motion_x, kUnit);
        EXPECT_EQ(w->motion_z, 0);
        EXPECT_EQ(w->pos_x, kUnit);  // the motion it had, nothing more
        EXPECT_EQ(StepHooks(), 0u);
    }
}

TEST_F(WalkOpcodesTest, StepHookSeesTheWalkingSpeedAndMayChangeIt) {
    // The player's speed factor counts five times.
    for (uint8_t type : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(testing::Message() << "type " << int{type});
        ResetWorld();
        Program(OP_WALK, -100 * kUnit, 0, 0);
        FieldActor* w = Walker(type);
        // Both types start from the same move_factor of 5 units, so the player's step is 5 * 5 =
        // 25 units.
        const int32_t expected = type == 0 ? 25 * kUnit : 5 * kUnit;
        NiceMock<fakes::ModsMock> mods;
        int calls = 0;
        // The hook gets a pointer to the speed before the step is made, so the value written here
        // replaces the 5 or 25 units and both types then cover 20 units a frame.
        ON_CALL(mods, vn_hook_dispatch(VN_HOOK_ACTOR_STEP, _)).WillByDefault(Invoke([&](int32_t, void* p) {
            auto* step = static_cast<VnHookActorStep*>(p);
            EXPECT_EQ(step->actor, w);
            EXPECT_EQ(step->anim, nullptr);
            EXPECT_EQ(*step->speed, expected);
            *step->speed = 20 * kUnit;
            ++calls;
            return 0;
        }));
        Frame();
        EXPECT_EQ(w->pos_x, -20 * kUnit);
        EXPECT_EQ(w->pos_z, 0);
        int frames = 1;
        while (!Done() && frames < 20) {
            Frame();
            ++frames;
        }
        // 100 units at 20 a frame: the fifth step lands on the target.
        EXPECT_EQ(frames, 5);
        // One call for each frame, the landing one included, and none after the walk has ended.
        EXPECT_EQ(calls, 5);
        EXPECT_EQ(w->pos_x, -100 * kUnit);
    }
}

// 46340 squared is 2147395600, just below 2^31. The first row is 50000 units apart, which squares
// to 2500000000; in the second each axis gives 34000, whose square fits, but the sum of the two,
// 2312000000, does not. A distance that wrapped could pass for a short one and end the walk at
// once.
TEST_F(WalkOpcodesTest, FarTargetIsNotReachedInOneFrame) {
    // Whole-unit differences beyond 46340 square past 32 bits.
    struct Row {
        int32_t from_x, from_z, to_x, to_z;
    } rows[] = {
        {-20000 * kUnit, 0, 30000 * kUnit, 0},
        {-17000 * kUnit, -17000 * kUnit, 17000 * kUnit, 17000 * kUnit},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.from_x >> 16);
        ResetWorld();
        Program(OP_WALK, r.to_x, r.to_z, 0);
        FieldActor* w = Walker(1, r.from_x, r.from_z);
        Frame();
        EXPECT_FALSE(Done());
        EXPECT_NE(w->pos_x, r.to_x);
        EXPECT_TRUE(w->motion_x != 0 || w->motion_z != 0);
        // The squares are taken in 64 bits, as the square of a single 5-unit step, 327680 squared,
        // already passes 32 bits. The limit of 6 units leaves a margin for rounding.
        const int64_t moved = int64_t{w->pos_x - r.from_x} * (w->pos_x - r.from_x) +
                              int64_t{w->pos_z - r.from_z} * (w->pos_z - r.from_z);
        EXPECT_LE(moved, int64_t{6 * kUnit} * (6 * kUnit));  // one 5-unit step
    }
}

// Both walks run in one thread, so the second must replace the target stored by the first. A stale
// target would leave the walker at z = 0, where it already stands on the old point.
TEST_F(WalkOpcodesTest, ConsecutiveWalksEachTakeTheirOwnTarget) {
    Emit(OP_WALK, {Lit(-10 * kUnit), Lit(0), Lit(0)});
    Emit(OP_WALK, {Lit(-10 * kUnit), Lit(-10 * kUnit), Lit(0)});
    Emit(OP_ASSIGN, {Var(0), Lit(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* w = Walker();
    for (int i = 0; i < 10 && !Done(); ++i) Frame();
    EXPECT_TRUE(Done());
    EXPECT_EQ(w->pos_x, -10 * kUnit);
    EXPECT_EQ(w->pos_z, -10 * kUnit);
}

// Pins down which field of the thread holds which value while an opcode waits, since the layout
// differs between opcodes. Changing it on purpose means changing the expectations here as well.
TEST_F(WalkOpcodesTest, WaitingOpcodesKeepTheirTargetsInTheThread) {
    const int32_t x = -300 * kUnit, z = 200 * kUnit;
    for (uint32_t op : {OP_WALK, OP_WALK_219, OP_FACE_POINT, OP_WALK_BY, OP_WALK_TO_ACTOR, OP_FACE_ACTOR}) {
        SCOPED_TRACE(op);
        ResetWorld();
        const bool by_actor = op == OP_WALK_TO_ACTOR || op == OP_FACE_ACTOR;
        if (by_actor) Program(op, 3, 1, 16);
        else Program(op, x, z, 16);
        FieldActor* other = Other(3, 1, 42, x, z);
        // Starting off the origin tells an offset from a target: for opcode 97 the stored x must
        // be 3 - 300 = -297 units and z 4 + 200 = 204. At 16 a frame neither the turn nor the walk
        // can finish in the single frame run here.
        FieldActor* w = Walker(1, 3 * kUnit, 4 * kUnit, 0);
        Frame();
        ASSERT_FALSE(Done());
        const ScriptNode* t = w->script_node_lists[2];
        ASSERT_NE(t, nullptr);
        // The flag marks an instruction that has stored its targets and is waiting, so later
        // frames continue it.
        EXPECT_TRUE(t->flags & SCRIPT_NODE_PHASE2);
        switch (op) {
        case OP_WALK_BY:
            EXPECT_EQ(t->target18.coordinate, 3 * kUnit + x);
            EXPECT_EQ(t->target1c, 4 * kUnit + z);
            EXPECT_EQ(t->target14, 16);
            break;
        // Opcode 54 also stores the serial id, 42 here, next to the actor pointer. The pointer
        // alone could not tell the actor from a new one in the same slot.
        case OP_WALK_TO_ACTOR:
            EXPECT_EQ(t->target18.actor, other);
            EXPECT_EQ(t->target1c, 16);
            EXPECT_EQ(t->target20, 42);
            break;
        case OP_FACE_ACTOR:
            EXPECT_EQ(t->target18.actor, other);
            EXPECT_EQ(t->target14, 16);
            break;
        default:
            EXPECT_EQ(t->target14, x);
            EXPECT_EQ(t->target18.coordinate, z);
            EXPECT_EQ(t->target1c, 16);
        }
    }
    // Opcode 118: the signed step and the wrapped target angle.
    for (auto [angle, step] : {std::pair{5000, 16}, std::pair{4000, -16}}) {
        ResetWorld();
        Program(OP_TURN_TO, angle, 16, 0);
        FieldActor* w = Walker();
        Frame();
        const ScriptNode* t = w->script_node_lists[2];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->target14, step) << angle;
        EXPECT_EQ(t->target18.coordinate, angle & 4095) << angle;
    }
}

// ---- Turning ----

struct TurnCase {
    const char* name;
    uint32_t op;
    int16_t rot;
    int32_t a, b;  // 118: angle, turn; 184: point x (z = 0), turn
    std::vector<int16_t> facings;  // after each frame; done with the last
};

// gtest finds this by argument lookup, so it must stay in the namespace of TurnCase. Without it a
// failure would print the parameter as raw bytes.
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class TurnOpcodesTest : public WalkOpcodesTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnOpcodesTest, TurnsFrameByFrame) {
    const TurnCase& c = GetParam();
    // The turn is the second operand of 118 but the third of 184, where the second is the point's
    // z.
    if (c.op == OP_TURN_TO) Program(c.op, c.a, c.b, 0);
    else Program(c.op, c.a, 0, c.b);
    FieldActor* w = Walker(1, 0, 0, c.rot);
    for (size_t i = 0; i < c.facings.size(); ++i) {
        ASSERT_FALSE(Done()) << "frame " << i;
        Frame();
        EXPECT_EQ(w->rot_y, c.facings[i]) << "frame " << i;
    }
    EXPECT_TRUE(Done());
    EXPECT_EQ(w->pos_x, 0);
    EXPECT_EQ(StepHooks(), 0u);
}

// In the first case 4000 steps up by 64 to 4064 and 4128; the next sum, 4192, is stored as 96, and
// the last 4 are taken in one snap to 100. Downward, 100 goes to 36 and -28, then -92 becomes
// 4004. In the wrapped case -1048 stands for 3048 and 5096 for 1000, so it must match the case
// before it. A turn of 0 still finishes when the wrapped angle is already faced.
INSTANTIATE_TEST_SUITE_P(
    Cases, TurnOpcodesTest,
    ::testing::Values(
        // 118 keeps the unwrapped sum between frames and snaps across the wrap.
        TurnCase{"UpAcrossTheWrap", OP_TURN_TO, 4000, 100, 64, {4064, 4128, 96, 100}},
        TurnCase{"DownAcrossTheWrap", OP_TURN_TO, 100, 4000, 64, {36, -28, 4004, 4000}},
        // Half a turn apart, 118 goes up toward a larger angle, down toward a
        // smaller one.
        TurnCase{"HalfTurnToALargerAngle", OP_TURN_TO, 1000, 3048, 512, {1512, 2024, 2536, 3048}},
        TurnCase{"HalfTurnToASmallerAngle", OP_TURN_TO, 3048, 1000, 512, {2536, 2024, 1512, 1000}},
        TurnCase{"WrappedFacingAndAngle", OP_TURN_TO, -1048, 5096, 512, {2536, 2024, 1512, 1000}},
        TurnCase{"AlreadyThere", OP_TURN_TO, 4196, 100, 0, {100}},
        // The turning rule: half a turn apart it goes down toward a larger
        // angle (here across 0) and up toward a smaller one (across 4095).
        // A point on +x lies at 3072, one on -x at 1024.
        TurnCase{"RuleHalfTurnToALargerAngle", OP_FACE_POINT, 1024, 10 * kUnit, 256,
                 {768, 512, 256, 0, 3840, 3584, 3328, 3072}},
        TurnCase{"RuleHalfTurnToASmallerAngle", OP_FACE_POINT, 3072, -10 * kUnit, 256,
                 {3328, 3584, 3840, 0, 256, 512, 768, 1024}},
        TurnCase{"RuleTakesTheTargetWithinOneStep", OP_FACE_POINT, 3000, 10 * kUnit, 100, {3072}}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

// ---- Comparison with the model ----

struct ModelCase {
    uint32_t op = 0;
    int32_t operands[3] = {};
    int frames = 0;
    // walker
    int wtype = 1, wsub = 0;
    int32_t wx = 0, wz = 0, wmx = 0, wmz = 0, factor = 0;
    int16_t wrot = 0;
    uint16_t scale = 0;
    // the other actor
    bool has_other = false;
    int otype = 0, osub = 0, oserial = 0;
    int32_t ox = 0, oz = 0, omx = 0, omz = 0;
    bool has_hook = false;
    int32_t hook = 0;
    // Frame indices start at 0, so -1 means that the event does not happen.
    int kill_at = -1, reserial_at = -1, new_serial = 0;
};

// All draws come from one seeded generator, so a draw added or removed anywhere changes every case
// after it. The standard leaves the distribution's algorithm open, so another library may yield
// other cases; the comparison still holds, because both sides get the same ones.
class CaseMaker {
public:
    explicit CaseMaker(uint32_t seed) : rng_(seed) {}

    // Both bounds are inclusive. The result is narrowed to 32 bits, so callers must keep the
    // bounds within that range.
    int32_t Range(int64_t lo, int64_t hi) {
        return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(rng_));
    }
    bool Chance(int percent) { return Range(0, 99) < percent; }

    // A 16.16 position: mostly room-sized, sometimes near the edge of range.
    int32_t Position() {
        // The limit of 32000 leaves room below 32768 for the offsets of up to about 401 units that
        // are added later.
        const int32_t whole = Chance(10) ? Range(-32000, 32000) : Range(-3000, 3000);
        return whole * kUnit + Range(0, kUnit - 1);
    }
    // An offset to a target: on the spot, a fraction away, near or far.
    int32_t Offset() {
        // One case in ten is exactly 0, one lies within a unit either way, one within about 8
        // units, and the other seven reach up to about 400 units.
        switch (Range(0, 9)) {
        case 0: return 0;
        case 1: return Range(-kUnit, kUnit);
        case 2: return Range(-8, 8) * kUnit + Range(0, kUnit - 1);
        default: return Range(-400, 400) * kUnit + Range(0, kUnit - 1);
        }
    }
    // Two in ten give no turn at all. The rest mix tiny turns, ordinary ones, turns of more than
    // half a circle and turns of a full circle or more.
    int32_t Turn() {
        switch (Range(0, 9)) {
        case 0:
        case 1: return 0;
        case 2: return Range(1, 16);
        case 3: return Range(4096, 9000);
        case 4: return Range(2048, 4095);
        default: return Range(17, 700);
        }
    }
    // One facing in five may lie outside 0..4095, as a stored facing can be negative or more than
    // a full turn.
    int16_t Facing() { return static_cast<int16_t>(Chance(20) ? Range(-8000, 9000) : Range(0, 4095)); }

    ModelCase Make(int index) {
        static constexpr uint32_t kOps[] = {OP_WALK, OP_WALK_219, OP_WALK_BY, OP_WALK_TO_ACTOR,
                                            OP_FACE_ACTOR, OP_FACE_POINT, OP_TURN_TO};
        ModelCase c;
        // The remainder picks the opcode and the quotient the variant, so 210 cases give each of
        // the seven opcodes variants 0 to 29 and every special case below comes up several times.
        c.op = kOps[index % 7];
        const int variant = index / 7;
        c.frames = 120;
        c.wtype = Chance(25) ? 0 : Range(1, 12);
        c.wsub = Range(0, 3);
        c.wx = Position();
        c.wz = Position();
        c.wrot = Facing();
        if (Chance(25)) {
            c.wmx = Range(-3 * kUnit, 3 * kUnit);
            c.wmz = Range(-3 * kUnit, 3 * kUnit);
        }
        // Small and big speeds; the player's factor counts five times.
        switch (Range(0, 4)) {
        case 0: c.factor = Range(0x100, 0x4000); break;
        case 1: c.factor = Range(0x80000, 0x400000); break;
        default: c.factor = Range(0x8000, 0x60000);
        }
        c.scale = static_cast<uint16_t>(Chance(60) ? 4096 : Range(0, 65535));
        // A hook may also set a speed of zero or below, which the model has to follow too.
        if (Chance(15)) {
            c.has_hook = true;
            c.hook = Chance(20) ? Range(-4 * kUnit, 0) : Range(0, 40 * kUnit);
        }
        const int32_t turn = Turn();
        switch (c.op) {
        case OP_WALK:
        case OP_WALK_219:
        case OP_FACE_POINT:
            // The sum is made unsigned, where passing the range would wrap instead of being
            // undefined signed overflow.
            c.operands[0] = static_cast<int32_t>(static_cast<uint32_t>(c.wx) + static_cast<uint32_t>(Offset()));
            c.operands[1] = static_cast<int32_t>(static_cast<uint32_t>(c.wz) + static_cast<uint32_t>(Offset()));
            if (variant % 9 == 0) {  // anywhere
                c.operands[0] = Position();
                c.operands[1] = Position();
            }
            c.operands[2] = turn;
            // Two ranges starting at 23200 on opposite sides of 0 put the ends at least 46400
            // units apart, just over the 46340 whose square still fits in 31 bits.
            if (c.op != OP_FACE_POINT && variant % 9 == 4) {
                // Far apart: whole-unit differences whose squares pass 32 bits.
                c.wx = -Range(23200, 32000) * kUnit;
                c.operands[0] = Range(23200, 32000) * kUnit;
                c.operands[1] = Range(-32000, 32000) * kUnit;
            }
            if (variant % 9 == 2) {
                // On the spot: exactly for the walkers, within the same whole
                // unit for opcode 184.
                c.operands[0] = c.wx;
                c.operands[1] = c.wz;
                if (c.op == OP_FACE_POINT) {
                    // Masking off the low 16 bits keeps the whole unit, rounded down for negative
                    // values too, and a new fraction is then added. The point differs from the
                    // walker's position but shares its whole unit.
                    c.operands[0] = (c.wx & ~0xFFFF) + Range(0, 0xFFFF);
                    c.operands[1] = (c.wz & ~0xFFFF) + Range(0, 0xFFFF);
                }
            }
            if (c.op == OP_WALK_219 && variant % 9 == 6) {
                // Toward -x (direction 1024), facing just off it but stored
                // a turn below: only a positive facing compares close.
                c.operands[0] = c.wx - Range(50, 300) * kUnit;
                c.operands[1] = c.wz;
                // An offset of 10, for example, stores -3062, which wraps to 1034 and lies 10 from
                // the direction 1024. The turn of at least 31 always exceeds the offset, so the
                // outcome hangs on how the negative facing is compared.
                c.wrot = static_cast<int16_t>(1024 - 4096 + Range(-30, 30));
                c.operands[2] = Range(31, 100);
            }
            if (c.op == OP_WALK_219 && variant % 9 == 7) {
                // Toward -z (direction 0), facing just below 4096: the plain
                // difference is large, the short way small.
                c.operands[0] = c.wx;
                c.operands[1] = c.wz - Range(50, 300) * kUnit;
                // A facing of 4050, for instance, differs from 0 by 4050 directly but by 46 the
                // short way. Turns from 5 to 200 fall on both sides of that short distance.
                c.wrot = static_cast<int16_t>(Range(4000, 4095));
                c.operands[2] = Range(5, 200);
            }
            if (c.op == OP_WALK_219 && variant % 9 == 8) {
                // Half a turn from the way along the x axis.
                const bool east = Chance(50);
                c.operands[0] = c.wx + (east ? 1 : -1) * Range(50, 300) * kUnit;
                c.operands[1] = c.wz;
                // A point on +x lies at 3072 and one on -x at 1024, so the facing is set to the
                // opposite one, exactly 2048 away.
                c.wrot = static_cast<int16_t>(east ? 1024 : 3072);
                c.operands[2] = Range(1, 300);
            }
            // Coming last, it overrides the variants above where both apply: variant 9 is first
            // placed anywhere and then put on the axis here. The whole-unit distance of at least 1
            // keeps the point off the walker's own unit.
            if (c.op == OP_FACE_POINT && variant % 4 == 1) {
                // Half a turn to face a point on the x axis.
                c.operands[0] = c.wx + (Chance(50) ? 1 : -1) * Range(1, 50) * kUnit;
                c.operands[1] = c.wz;
                c.wrot = static_cast<int16_t>(c.operands[0] > c.wx ? 1024 : 3072);
            }
            break;
        case OP_WALK_BY:
            // These are offsets from the walker, not positions, so the start is not added here.
            c.operands[0] = Offset();
            c.operands[1] = Offset();
            c.operands[2] = turn;
            break;
        case OP_WALK_TO_ACTOR:
        case OP_FACE_ACTOR:
            c.has_other = true;
            c.otype = Range(1, 12);
            c.osub = Range(4, 7);  // never the walker's own (type, sub)
            c.oserial = Range(2, 500);
            c.ox = static_cast<int32_t>(static_cast<uint32_t>(c.wx) + static_cast<uint32_t>(Offset()));
            c.oz = static_cast<int32_t>(static_cast<uint32_t>(c.wz) + static_cast<uint32_t>(Offset()));
            if (Chance(30)) {
                c.omx = Range(-2 * kUnit, 2 * kUnit);
                c.omz = Range(-2 * kUnit, 2 * kUnit);
            }
            c.operands[0] = c.otype;
            c.operands[1] = c.osub;
            c.operands[2] = turn;
            switch (variant % 8) {
            // The result is a sub of 8 to 11, while the other actor has 4 to 7 and the walker 0 to
            // 3, so neither can match.
            case 1: c.operands[1] = c.osub + 4; break;  // nobody matches
            // The other actor's type is at least 1, so only the walker itself can be of type 0
            // here.
            case 2: c.operands[0] = 0; c.operands[1] = 0; break;  // the player
            case 3: c.kill_at = Range(0, 30); break;
            case 4: c.reserial_at = Range(0, 30); c.new_serial = c.oserial + 1; break;
            case 5: c.reserial_at = Range(0, 30); c.new_serial = c.oserial; break;  // same id again
            // Writing the same id back leaves nothing for a comparison of serial ids to notice,
            // unlike the variant before it.
            case 6:  // far apart
                c.wx = Range(23200, 32000) * kUnit;
                c.ox = -Range(23200, 32000) * kUnit;
                break;
            default: break;
            }
            break;
        case OP_TURN_TO: {
            const int32_t step = Chance(15) ? 0 : Range(1, 600);
            // The wrapped facing is taken before the variants change wrot. Variants 2 and 3 build
            // on it and leave wrot alone; variants 0 and 1 replace wrot and do not use it.
            const int32_t c0 = c.wrot & 4095;
            switch (variant % 6) {
            // From 3600..4095 up to 0..400 is at most 896, less than half a turn, so the short way
            // always crosses the wrap. Adding 4096 to the facing tests the same turn from an
            // unwrapped value.
            case 0:  // up across 4095/0
                c.wrot = static_cast<int16_t>(Range(3600, 4095) + (Chance(30) ? 4096 : 0));
                c.operands[0] = Range(0, 400);
                break;
            case 1:  // down across 0/4095
                c.wrot = static_cast<int16_t>(Range(0, 400) - (Chance(30) ? 4096 : 0));
                c.operands[0] = Range(3600, 4095) + (Chance(30) ? 4096 : 0);
                break;
            case 2: c.operands[0] = c0 < 2048 ? c0 + 2048 : c0 - 2048; break;  // half a turn
            // Whole turns added to the operand must not matter: a facing of 100 with -2 turns
            // gives -6044, which wraps to 2148, still 2048 away.
            case 3: c.operands[0] = c0 + 2048 + 4096 * Range(-2, 2); break;   // half, wrapped operand
            case 4: c.operands[0] = c.wrot; break;                            // already there
            default: c.operands[0] = Range(-10000, 10000);
            }
            c.operands[1] = step;
            break;
        }
        default: break;
        }
        return c;
    }

private:
    std::mt19937 rng_;
};

// The key names are an interface to the model script and must change together with it. A missing
// actor or hook is written as null. The same text is printed on a mismatch, so the failing case
// can be run again by hand.
std::string CaseJson(const ModelCase& c) {
    std::ostringstream o;
    o << "{\"op\":" << c.op << ",\"operands\":[" << c.operands[0] << "," << c.operands[1] << "," << c.operands[2]
      << "],\"frames\":" << c.frames << ",\"walker\":{\"type\":" << c.wtype << ",\"sub\":" << c.wsub
      << ",\"pos_x\":" << c.wx << ",\"pos_z\":" << c.wz << ",\"rot_y\":" << c.wrot << ",\"motion_x\":" << c.wmx
      << ",\"motion_z\":" << c.wmz << ",\"move_factor\":" << c.factor << ",\"move_speed\":" << c.scale << "},\"other\":";
    if (c.has_other) {
        o << "{\"type\":" << c.otype << ",\"sub\":" << c.osub << ",\"serial\":" << c.oserial << ",\"pos_x\":" << c.ox
          << ",\"pos_z\":" << c.oz << ",\"motion_x\":" << c.omx << ",\"motion_z\":" << c.omz << "}";
    } else {
        o << "null";
    }
    o << ",\"hook\":";
    if (c.has_hook) o << c.hook;
    else o << "null";
    o << ",\"kill_at\":" << c.kill_at << ",\"reserial_at\":" << c.reserial_at << ",\"new_serial\":" << c.new_serial
      << "}";
    return o.str();
}

// A done_at of -1 means that the program did not finish within the frames run. The defaulted
// comparison covers the completion frame and the number of values as well as the values
// themselves.
struct Trace {
    int done_at = -1;
    std::vector<int64_t> values;  // pos_x, pos_z, rot_y per frame
    bool operator==(const Trace&) const = default;
};

class WalkModelTest : public WalkOpcodesTest {
protected:
    Trace RunProgram(const ModelCase& c) {
        ResetWorld();
        Program(c.op, c.operands[0], c.operands[1], c.operands[2]);
        FieldActor* other = nullptr;
        if (c.has_other) {
            other = Other(static_cast<uint8_t>(c.otype), static_cast<uint8_t>(c.osub), static_cast<uint16_t>(c.oserial),
                          c.ox, c.oz);
            other->motion_x = c.omx;
            other->motion_z = c.omz;
        }
        // The walker is added directly, not through Walker(), because its sub and speeds vary; it
        // still has to come after the other actor to head the list.
        FieldActor* w = AddActor(static_cast<uint8_t>(c.wtype), static_cast<uint8_t>(c.wsub), 1, 0);
        w->pos_x = c.wx;
        w->pos_z = c.wz;
        w->rot_y = c.wrot;
        w->motion_x = c.wmx;
        w->motion_z = c.wmz;
        w->move_factor = c.factor;
        w->move_speed = c.scale;

        NiceMock<fakes::ModsMock> mods;
        ON_CALL(mods, vn_hook_dispatch(VN_HOOK_ACTOR_STEP, _)).WillByDefault(Invoke([&](int32_t, void* p) {
            // The mock is installed in every case, but it leaves the speed alone unless the case
            // asks for a hook.
            if (c.has_hook) *static_cast<VnHookActorStep*>(p)->speed = c.hook;
            return 0;
        }));

        Trace t;
        // The loop goes on after completion, so the trace also shows whether the actor keeps still
        // or keeps drifting afterwards.
        for (int f = 0; f < c.frames; ++f) {
            Frame();
            if (t.done_at < 0 && Done()) t.done_at = f;
            t.values.insert(t.values.end(), {w->pos_x, w->pos_z, w->rot_y});
            // Both changes are made after the frame has been recorded, so a kill_at of 5 is first
            // seen by the script in frame 6. The model must apply them at the same point.
            if (other && f == c.kill_at) other->flags |= ACTOR_DEAD;
            if (other && f == c.reserial_at) other->field_sfx_id = static_cast<uint16_t>(c.new_serial);
        }
        return t;
    }
};

// The sine and arctangent tables travel with the cases, so the model can work from the same values
// and a mismatch points to the walking logic rather than to rounding. The arctangent table has
// 1025 entries because both ends, 0 and 1024, are included.
std::string TablesJson() {
    std::ostringstream o;
    o << "\"sincos\":[";
    for (int i = 0; i < 4096; ++i) o << (i ? "," : "") << "[" << rcossin_tbl[i][0] << "," << rcossin_tbl[i][1] << "]";
    o << "],\"atan\":[";
    for (int i = 0; i < 1025; ++i) o << (i ? "," : "") << ratan_tbl[i];
    o << "]";
    return o.str();
}

// Runs the model once for all cases. On failure it fills in *error and returns an empty list, so
// the caller must check the error before using the traces.
std::vector<Trace> RunModel(const std::vector<ModelCase>& cases, std::string* error) {
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0) {
        *error = "no /usr/bin/python3 to run the walking model";
        return {};
    }
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's input.
    const std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("walk_model_" + std::to_string(getpid()) + ".json");
    {
        // The enclosing block closes the stream, which flushes it to disk before the model is
        // started on the file.
        std::ofstream f(input);
        f << "{" << TablesJson() << ",\"cases\":[";
        for (size_t i = 0; i < cases.size(); ++i) f << (i ? "," : "") << CaseJson(cases[i]);
        f << "]}";
    }
    // VN_WALK_MODEL has to be a string literal from the build, as it is joined to its neighbours
    // at compile time. The single quotes allow spaces in the paths.
    const std::string command = std::string(python) + " '" VN_WALK_MODEL "' < '" + input.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    // The output is read to its end before pclose(), which waits for the child; a child still
    // writing to a full pipe would otherwise be cut off.
    if (pipe) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    }
    // The value is a wait status, not the plain exit code: an exit code of 1 shows up as 256. If
    // the pipe could not be opened, -1 takes the same failure path.
    const int status = pipe ? pclose(pipe) : -1;
    std::filesystem::remove(input);
    if (status != 0) {
        *error = "the walking model failed (status " + std::to_string(status) + "): " + command;
        return {};
    }
    std::vector<Trace> traces;
    std::istringstream lines(out);
    std::string line;
    // The model prints one line per case, in input order: the completion frame, then x, z and
    // facing for each frame. The inner read stops at the end of the line.
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        Trace t;
        in >> t.done_at;
        int64_t v;
        while (in >> v) t.values.push_back(v);
        traces.push_back(std::move(t));
    }
    return traces;
}

TEST_F(WalkModelTest, EveryFrameMatchesTheModel) {
    // The fixed seed makes every run use the same cases, so a case number in a failure message can
    // be found again.
    CaseMaker maker(0x57A1C0DE);
    std::vector<ModelCase> cases;
    for (int i = 0; i < 210; ++i) cases.push_back(maker.Make(i));

    std::string error;
    const std::vector<Trace> expected = RunModel(cases, &error);
    ASSERT_TRUE(error.empty()) << error;
    // The loop below indexes both lists together, so a short reply from the model has to stop the
    // test here.
    ASSERT_EQ(expected.size(), cases.size());

    int mismatches = 0, completed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Trace got = RunProgram(cases[i]);
        completed += got.done_at >= 0;
        if (got == expected[i]) continue;
        // Every mismatch is counted, but only the first five are described, to keep the output
        // readable.
        if (++mismatches > 5) continue;
        size_t frame = 0;
        // Finds the first frame whose three values differ. If the traces agree and only the
        // completion frame differs, the result is the number of frames compared.
        while (frame * 3 < got.values.size() && frame * 3 < expected[i].values.size() &&
               std::equal(got.values.begin() + frame * 3, got.values.begin() + frame * 3 + 3,
                          expected[i].values.begin() + frame * 3))
            ++frame;
        ADD_FAILURE() << "case " << i << " (op " << cases[i].op << "): done at " << got.done_at << ", model "
                      << expected[i].done_at << "; first differing frame " << frame << "\n"
                      << CaseJson(cases[i]);
    }
    EXPECT_EQ(mismatches, 0);
    // The cases must mostly run to completion to say anything about the end.
    EXPECT_GT(completed, static_cast<int>(cases.size()) / 2);
}

}  // namespace
