// The opcodes that act on the running actor: flags and fields, actions and
// animation frames, questions about other actors, floor and polygon tests,
// spawning, and parent links and model attachments.
#include <gmock/gmock.h>

#include <climits>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/actor_motion.h"
#include "fake_support.h"
#include "field/collision.h"
#include "libgte/libgte.h"
#include "render/camera.h"
#include "render_fake.h"
#include "script_fixture.h"

using namespace scripttest;
using ::testing::_;
using ::testing::Invoke;

namespace {

// Exercises script opcodes in two ways. Call hands cells straight to a handler, which suits those
// that finish at once; the other tests emit a small script, load it, add actors and run frames,
// which shows yielding, script locals and data offsets. Both ways work on global actor lists,
// pools, floor data and polygon slots. SetUp and TearDown reset these between tests, and a loop
// that loads several scripts clears the code, actors and script nodes itself. Positions and steps
// are 16.16 fixed point, and a full turn is 4096.
constexpr int32_t kOne = 0x10000;
// Indexes sequences_ and the bank rows, so it must stay below kModelTypeCount.
constexpr uint8_t kModelType = 1;

class ActorOpcodeTest : public ScriptTest {
protected:
    // The base fixture goes first, then the state these opcodes use. The log is cleared last, so
    // nothing written during set-up is counted as a warning by a test.
    void SetUp() override {
        ScriptTest::SetUp();
        Entity_InitFreePool();
        g_EntitySerialCounter = 1;
        std::memset(g_GameState.bank_slots, 0, sizeof g_GameState.bank_slots);
        std::memset(g_GameState.bank_rows, 0, sizeof g_GameState.bank_rows);
        std::memset(sequences_, 0, sizeof sequences_);
        g_GeomScroll.position.focusHeight = 0;
        g_CollisionDb = nullptr;
        g_FloorPolygonVertices = nullptr;
        g_FloorPolygonVertexCount = 0;
        g_EntityCollisionWallSlot = nullptr;
        g_EntityCollisionWallParam = 0;
        fakes::ClearLog();
    }
    // The bank rows and the floor pointers may refer to buffers inside the fixture or a test, so
    // they are cleared before those go away. The base fixture is taken down last.
    void TearDown() override {
        std::memset(g_GameState.bank_rows, 0, sizeof g_GameState.bank_rows);
        g_CollisionDb = nullptr;
        g_FloorPolygonVertices = nullptr;
        g_EntityCollisionWallSlot = nullptr;
        Entity_InitFreePool();
        ScriptTest::TearDown();
    }

    // Calls the handler of `opcode` for `actor` with these cells, as the
    // interpreter would for a handler that does not touch its thread.
    static int Call(FieldActor* actor, uint32_t opcode, std::vector<int32_t>& cells) {
        // Operands the test did not supply point to spare zeros, so a handler can read or write
        // any of its operand slots. Results land in the caller's cells, where the test reads them.
        std::vector<int32_t> spare(kScriptMaxOperands, 0);
        ScriptOperand ops[kScriptMaxOperands];
        for (int k = 0; k < kScriptMaxOperands; ++k)
            ops[k] = k < static_cast<int>(cells.size()) ? &cells[k] : &spare[k];
        // The handler finds its actor and opcode in these globals. The actor is cleared again
        // after the call, because it is usually a local of the test.
        g_CurrentEntity = actor;
        g_ScriptCurrentOpcode = opcode;
        const int result = g_ScriptQueueOpcodeHandlers[opcode](ops);
        g_CurrentEntity = nullptr;
        return result;
    }

    // Action `action` of `type` lasts `frames` frames.
    void SetSequence(uint8_t type, int action, uint8_t frames) {
        uint8_t* seq = sequences_[type][action];
        // The third byte of a sequence is its frame count; SetUp left the others zero. An action
        // of 8 frames thus has 7 as its last frame.
        seq[2] = frames;
        g_GameState.bank_rows[type][action] = seq;
    }

    // Polygon corners (whole units) as data words after the code; returns
    // their script offset.
    int32_t EmitCorners(std::initializer_list<std::pair<int32_t, int32_t>> corners) {
        // Taken before the words are added, so it is the offset of the first corner. Call this
        // after OP_END, or the interpreter would run into the corners as code. Each corner takes
        // two words: x = 3, z = -4 becomes 0x00030000 and 0xFFFC0000.
        const int32_t at = Here();
        for (auto [x, z] : corners) {
            code_.push_back(static_cast<uint32_t>(x) << 16);
            code_.push_back(static_cast<uint32_t>(z) << 16);
        }
        return at;
    }

    // Picks out the log lines that begin with "W ", so a test can count warnings without regard to
    // other logged calls.
    static std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        for (const std::string& line : fakes::CallLog())
            if (line.rfind("W ", 0) == 0) out.push_back(line);
        return out;
    }

    // The bank rows point straight into this array, so it has to live as long as the actors that
    // play from it.
    uint8_t sequences_[kModelTypeCount][kActorActionCount][4];
};

// ---- Flags and fields ----

struct FlagCase {
    uint32_t opcode;
    uint32_t bit;
    bool sets;
};

// Each case starts with the bit in the opposite state, so doing nothing fails, and compares the
// whole word, so a change to another bit fails too.
TEST_F(ActorOpcodeTest, FlagOpcodesSetOrClearTheirBitOnly) {
    const FlagCase cases[] = {
        {30, 0x80, true},         {50, 0x80, false},        {65, 0x40, true},          {66, 0x40, false},
        {79, 0x100, true},        {80, 0x100, false},       {55, 0x4000, true},        {57, 0x4000, false},
        {121, 0x20, true},        {120, 0x20, false},       {186, 0x01, true},         {185, 0x01, false},
        {193, 0x400, true},       {194, 0x400, false},      {201, 0x20000, true},      {200, 0x20000, false},
        {220, 0x1000000, true},   {223, 0x02, true},        {224, 0x02, false},        {235, 0x20000000, true},
        {236, 0x20000000, false},
    };
    constexpr uint32_t kOthers = 0x08000008;  // bits none of these opcodes touch
    for (const FlagCase& c : cases) {
        FieldActor a{};
        a.flags = kOthers | (c.sets ? 0 : c.bit);
        std::vector<int32_t> none;
        EXPECT_EQ(Call(&a, c.opcode, none), 1) << c.opcode;
        EXPECT_EQ(a.flags, kOthers | (c.sets ? c.bit : 0)) << c.opcode;
    }
}

// The test opcode asks whether all bits of the mask are set. With flags 0x8011, the mask 0x8111
// fails for want of 0x100, while mask 0 passes because nothing is missing.
TEST_F(ActorOpcodeTest, SetFlagsOrsTheMaskAndTestFlagsNeedsEveryBit) {
    FieldActor a{};
    a.flags = 0x1;
    std::vector<int32_t> set{0x8010};
    Call(&a, 19, set);
    EXPECT_EQ(a.flags, 0x8011u);
    struct {
        uint32_t mask;
        int32_t expected;
    } tests[] = {{0x8011, 1}, {0x0011, 1}, {0x8111, 0}, {0, 1}, {0x80000000u, 0}};
    for (const auto& t : tests) {
        // The result cell starts at 7, so an answer of 0 must really have been written.
        std::vector<int32_t> cells{static_cast<int32_t>(t.mask), 7};
        Call(&a, 74, cells);
        EXPECT_EQ(cells[1], t.expected) << std::hex << t.mask;
    }
}

// The operands are narrowed in different ways: the sub id keeps the low byte, 0x107 becoming 7;
// the radius keeps the whole units, -2.0 becoming -2; the table index keeps the low part, 0x10005
// becoming 5. The factor and the step are stored in 16.16 as they come. 0xBEEF must read back as a
// positive number.
TEST_F(ActorOpcodeTest, FieldGettersAndSetters) {
    FieldActor a{};
    a.field_sfx_id = 0xBEEF;
    a.sub_id = 4;
    std::vector<int32_t> serial{0}, sub{0}, newSub{0x107}, factor{3 * kOne}, step{-kOne / 2}, radius{-2 * kOne},
        bound{0x10005};
    Call(&a, 37, serial);
    Call(&a, 38, sub);
    Call(&a, 39, newSub);
    Call(&a, 93, factor);
    Call(&a, 77, step);
    Call(&a, 62, radius);
    Call(&a, 202, bound);
    EXPECT_EQ(serial[0], 0xBEEF);
    EXPECT_EQ(sub[0], 4);
    EXPECT_EQ(a.sub_id, 7);
    EXPECT_EQ(a.move_factor, 3 * kOne);
    EXPECT_EQ(a.anim_step, -kOne / 2);
    EXPECT_EQ(a.render_object.hit_cylinder.radius, -2);
    EXPECT_EQ(a.render_object.table_index, 5);
}

// The operand is 16.16 and the stored speed has 4096 for 1.0, so 0x8000, one half, becomes 0x800.
// For the player the camera height is 384 times the scale, 768 at 2.0; for another actor it keeps
// its old value.
TEST_F(ActorOpcodeTest, MoveSpeedScalesTheActorAndForThePlayerTheCameraFocus) {
    FieldActor player{}, other{};
    g_PlayerEntity = &player;
    g_GeomScroll.position.focusHeight = 11;
    std::vector<int32_t> half{0x8000};
    Call(&other, 27, half);
    EXPECT_EQ(other.move_speed, 0x800);
    EXPECT_EQ(g_GeomScroll.position.focusHeight, 11);
    std::vector<int32_t> twice{0x20000};
    Call(&player, 27, twice);
    EXPECT_EQ(player.move_speed, 0x2000);
    EXPECT_EQ(g_GeomScroll.position.focusHeight, 768);  // 384 at the normal scale
}

// The result is the factor times twice the radius: 0.25 x 2 x 100 = 50.
TEST_F(ActorOpcodeTest, ShadowRadiusFollowsTheHitCylinderAndNeedsAModel) {
    RenderObjectHeader header{};
    FieldActor a{};
    a.model_state.model_header = &header;
    a.render_object.hit_cylinder.radius = 100;
    std::vector<int32_t> half{0x4000};
    Call(&a, 157, half);
    EXPECT_EQ(header.shadow_radius, 50);
    FieldActor bare{};
    bare.render_object.hit_cylinder.radius = 100;
    // With no model header there is nowhere to store the radius; the opcode must still return 1
    // and must not follow the null pointer.
    EXPECT_EQ(Call(&bare, 157, half), 1);
}

// One turn is added or taken off once: 4000 + 200 = 4200 gives 104, and 50 - 150 = -100 gives
// 3996. A sum of exactly 4096 is kept, and wrapping starts at 4097, which gives 1.
TEST_F(ActorOpcodeTest, TurningByADeltaWrapsOnceIntoTheTurn) {
    const struct {
        int16_t start;
        int32_t delta;
        int16_t expected;
    } cases[] = {{4000, 200, 104}, {50, -150, 3996}, {4000, 96, 4096}, {0, 0, 0}, {4096, 1, 1}, {0, -4096, 0}};
    for (const auto& c : cases) {
        FieldActor a{};
        a.rot_y = c.start;
        std::vector<int32_t> cells{c.delta};
        Call(&a, 196, cells);
        EXPECT_EQ(a.rot_y, c.expected) << c.start << " + " << c.delta;
    }
}

// A factor of 5.0 at normal speed, facing -x, gives a motion of exactly -5.0 on x and none on z.
// The leftover values of 9 are there to show that opcode 101 clears acceleration and vertical
// motion too.
TEST_F(ActorOpcodeTest, MotionAlongTheFacingAndClearingIt) {
    FieldActor a{};
    a.move_factor = 5 * kOne;
    a.move_speed = 4096;
    a.rot_y = 1024;  // facing -x
    a.accel_x = a.accel_y = a.accel_z = 9;
    a.motion_y = 9;
    std::vector<int32_t> none;
    Call(&a, 102, none);
    EXPECT_EQ(a.motion_x, -5 * kOne);
    EXPECT_EQ(a.motion_z, 0);
    Call(&a, 101, none);
    EXPECT_EQ(a.motion_x, 0);
    EXPECT_EQ(a.motion_y, 0);
    EXPECT_EQ(a.motion_z, 0);
    // The combined value is zero only if all three are zero.
    EXPECT_EQ(a.accel_x | a.accel_y | a.accel_z, 0);
}

// Every term is the position minus the operand, over T = frames in 16.16;
// the vertical term adds half of (frames + 1) frames of gravity.
TEST_F(ActorOpcodeTest, AirborneMotionFromPositionMinusOperand) {
    FieldActor a{};
    a.pos_x = 100 * kOne;
    a.pos_y = -3 * kOne;
    a.pos_z = 50 * kOne;
    a.gravity_y = 0x4000;
    // The first three operands are 16.16 coordinates, while the frame count is a plain integer.
    std::vector<int32_t> cells{110 * kOne, -23 * kOne, 20 * kOne, 10};
    Call(&a, 23, cells);
    EXPECT_TRUE(a.flags & ACTOR_AIRBORNE);
    EXPECT_EQ(a.motion_x, -kOne);                      // (100 - 110) / 10
    EXPECT_EQ(a.motion_z, 3 * kOne);                   // (50 - 20) / 10
    EXPECT_EQ(a.motion_y, 0x4000 * 11 / 2 + 2 * kOne);  // 11 x 0.25 / 2 + (-3 + 23) / 10
}

// ---- Actions and animation frames ----

TEST_F(ActorOpcodeTest, StartingAnActionLetsItPlay) {
    // Registers action 5 with 8 frames. Starting it puts the action number in mode and the last
    // frame, 8 - 1 = 7, in the field called action. The old frame position and both flags are
    // planted below so that their clearing shows.
    SetSequence(kModelType, 5, 8);
    FieldActor a{};
    a.type_id = kModelType;
    a.flags = ACTOR_ANIM_HALTED | ACTOR_ANIM_TARGET;
    a.anim.fixed = 3 * kOne;
    std::vector<int32_t> cells{5};
    Call(&a, 46, cells);
    EXPECT_EQ(a.mode, 5);
    EXPECT_EQ(a.action, 7);
    EXPECT_EQ(a.anim.fixed, 0);
    EXPECT_EQ(a.flags, 0u);
}

TEST_F(ActorOpcodeTest, TargetAndCurrentFrameStopAtTheLastFrame) {
    FieldActor a{};
    // Here action is the last frame, so it is the ceiling for both opcodes. The operand is cut to
    // 16 bits before it is compared: 0x10002 counts as frame 2 and is not held at 7.
    a.action = 7;
    const struct {
        int32_t frame;
        uint16_t expected;
    } cases[] = {{3, 3}, {7, 7}, {8, 7}, {100, 7}, {0x10002, 2}};
    for (const auto& c : cases) {
        a.flags = 0;
        std::vector<int32_t> target{c.frame}, current{c.frame};
        Call(&a, 47, target);
        EXPECT_EQ(a.anim_frame_target, c.expected) << c.frame;
        EXPECT_EQ(a.flags, ACTOR_ANIM_TARGET);
        Call(&a, 78, current);
        // Opcode 78 stores the frame in the upper half of the 16.16 position and leaves no
        // fraction, while the target above is a plain frame number.
        EXPECT_EQ(a.anim.fixed, static_cast<int32_t>(c.expected) << 16) << c.frame;
    }
}

// One advance of the animation, given by the frames before and after it, and whether the waiting
// script may then go on.
struct ActionWaitCase {
    uint8_t frames;
    int32_t step;
    int32_t previous, now;  // frames around the last advance
    bool done;
};

// The wait ends when the frame jumps against the direction of the step. Forward, 6 to 7 is
// ordinary play and 7 to 0 is the end; backward, 1 to 0 is ordinary and 0 to 7 the end. A step of
// zero does not finish, but a one-frame action that stays at 0 counts as done.
TEST_F(ActorOpcodeTest, ActionAndWaitCompletesWhenTheAnimationComesRound) {
    const ActionWaitCase cases[] = {
        {8, kOne, 6, 7, false},  {8, kOne, 7, 0, true},   {8, 2 * kOne, 6, 0, true}, {8, -kOne, 1, 0, false},
        {8, -kOne, 0, 7, true},  {8, 0, 3, 3, false},     {1, kOne, 0, 0, true},
    };
    for (const ActionWaitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.frames) << " frames, step " << c.step << ", " << c.previous
                                        << " -> " << c.now);
        code_.clear();
        // Local 0 becomes 1 only once the script gets past the wait, so it shows whether the wait
        // has ended.
        Emit(198, {Lit(5)});
        Emit(OP_ASSIGN, {Local(0), Lit(1)});
        Emit(OP_END, {});
        Load();
        // Each case loads a new script, so the actors of the previous one have to leave the list
        // before the next are added.
        memset(actors_, 0, sizeof actors_);
        actor_count_ = 0;
        g_FieldActorListHead = nullptr;
        SetSequence(kModelType, 5, c.frames);
        FieldActor* a = AddActor(kModelType, 0, 1);
        a->anim_step = c.step;
        a->flags = ACTOR_ANIM_HALTED;
        RunFrame();
        EXPECT_EQ(a->mode, 5);
        EXPECT_EQ(a->flags & ACTOR_ANIM_HALTED, 0u);
        EXPECT_EQ(a->scriptLocals[0], 0u);
        // The test places the frames by hand between the two runs, so each case describes exactly
        // one advance.
        a->anim_prev = c.previous << 16;
        a->anim.fixed = c.now << 16;
        RunFrame();
        EXPECT_EQ(a->scriptLocals[0], c.done ? 1u : 0u);
        // The action was started once, not again at the second run.
        EXPECT_EQ(a->anim.fixed, c.now << 16);
        // Gives the next case fresh script nodes, as its script starts from the beginning.
        Script_InitNodePool();
        Script_InitNodeFreeList();
    }
}

// Frame 2 keeps the script waiting through two runs. On frame 4, the target, it still yields, and
// local 0 is set in the run after that although the frame has moved on to 5. The match is
// therefore remembered and not tested again.
TEST_F(ActorOpcodeTest, FrameMatchWaitRepeatsUntilTheTargetThenGoesOnNextFrame) {
    Emit(48, {});
    Emit(OP_ASSIGN, {Local(0), Lit(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(kModelType, 0, 1);
    a->anim_frame_target = 4;
    a->anim.fixed = 2 << 16;
    RunFrame();
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 0u);
    a->anim.fixed = 4 << 16;
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 0u);  // it yields on the matching frame too
    a->anim.fixed = 5 << 16;
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 1u);
}

// One decision of the range wait: the last frame, the step, the current frame and the target, with
// the expected answer.
struct RangeCase {
    uint8_t last;
    int32_t step;
    int16_t frame;
    uint16_t target;
    bool reached;
};

// The wait ends when the current frame is the target or the next step would jump over it. From 3
// with a step of 2 the next frame is 5, so 4 is passed but 5 itself is not. Round the end, 6 + 3 =
// 9 becomes 1 in an 8-frame action, passing 7 and 0. Downwards, 0 - 2 becomes 6 and passes 7.
TEST_F(ActorOpcodeTest, RangeWaitEndsWhenTheNextStepWouldPassTheTarget) {
    const RangeCase cases[] = {
        {7, kOne, 3, 3, true},         // on it
        {7, 2 * kOne, 3, 4, true},     // strictly between 3 and 5
        {7, 2 * kOne, 3, 5, false},    // the next frame itself is not between
        {7, kOne, 3, 4, false},        // nothing lies between 3 and 4
        {7, 2 * kOne, 5, 2, false},    // behind
        {7, 3 * kOne, 6, 7, true},     // 6 -> 1 round past the last frame
        {7, 3 * kOne, 6, 0, true},
        {7, 3 * kOne, 6, 1, false},
        {7, 3 * kOne, 6, 4, false},
        {7, -2 * kOne, 3, 2, true},    // going down
        {7, -2 * kOne, 3, 4, false},
        {7, -2 * kOne, 0, 7, true},    // 0 -> 6 round past frame 0
        {7, -2 * kOne, 0, 5, false},
        {7, 0, 3, 4, false},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " from " << c.frame << " target " << c.target);
        code_.clear();
        Emit(131, {});
        Emit(OP_ASSIGN, {Local(0), Lit(1)});
        Emit(OP_END, {});
        Load();
        memset(actors_, 0, sizeof actors_);
        actor_count_ = 0;
        g_FieldActorListHead = nullptr;
        FieldActor* a = AddActor(kModelType, 0, 1);
        // The last frame is read from this field, and wrapping uses it plus one as the length: 7
        // means 8 frames.
        a->action = c.last;
        a->anim_step = c.step;
        a->anim.fixed = c.frame << 16;
        a->anim_frame_target = c.target;
        RunFrame();
        EXPECT_EQ(a->scriptLocals[0], 0u);  // yields every time
        // Running a frame does not move the animation here, so the second run shows what the first
        // one decided about the same frame.
        RunFrame();
        EXPECT_EQ(a->scriptLocals[0], c.reached ? 1u : 0u);
        Script_InitNodePool();
        Script_InitNodeFreeList();
    }
}

// ---- Questions about other actors ----

TEST_F(ActorOpcodeTest, QueryFieldFindsItselfEvenDeadButNoOtherDeadActor) {
    // The operands of opcode 14 are what is asked, the type, the sub and the result cell. Kind 0
    // reads mode, 1 the flags, 2 the whole frame number and 3 the field called action.
    Emit(14, {Lit(0), Lit(2), Lit(1), Local(0)});   // own mode, while dead
    Emit(14, {Lit(1), Lit(2), Lit(1), Local(1)});   // own flags
    Emit(14, {Lit(2), Lit(0), Lit(0), Local(2)});   // the player's current frame
    Emit(14, {Lit(3), Lit(0), Lit(9), Local(3)});   // type 0 is the player, whatever the sub
    Emit(14, {Lit(0), Lit(3), Lit(0), Local(4)});   // a dead other actor: none
    Emit(14, {Lit(0), Lit(5), Lit(5), Local(5)});   // nobody
    Emit(14, {Lit(4), Lit(2), Lit(1), Local(6)});   // unknown kind
    Emit(OP_END, {});
    Load();
    FieldActor* player = AddActor(0, 0, 1, -1);
    player->anim.fixed = 6 << 16;
    player->action = 9;
    FieldActor* dead = AddActor(3, 0, 2, -1);
    dead->flags = ACTOR_DEAD;
    FieldActor* self = AddActor(2, 1, 3);
    self->mode = 12;
    // The dead bit hides other actors from the query but not the one that is asking, so the script
    // can still read its own record. The dead actor of type 3 below local 4 is the counterpart.
    self->flags = ACTOR_DEAD | ACTOR_NO_FLOOR;
    // 77 is neither a real answer nor -1, so a cell that is left alone can be told from one that
    // was written. The unknown kind 4 must leave it standing.
    for (uint32_t& local : self->scriptLocals) local = 77;
    RunFrame();
    EXPECT_EQ(self->scriptLocals[0], 12u);
    EXPECT_EQ(self->scriptLocals[1], ACTOR_DEAD | ACTOR_NO_FLOOR);
    EXPECT_EQ(self->scriptLocals[2], 6u);
    EXPECT_EQ(self->scriptLocals[3], 9u);
    // The locals are unsigned, so -1 reads back as 0xFFFFFFFF.
    EXPECT_EQ(self->scriptLocals[4], 0xFFFFFFFFu);
    EXPECT_EQ(self->scriptLocals[5], 0xFFFFFFFFu);
    EXPECT_EQ(self->scriptLocals[6], 77u);
}

// Type 0 means the player, and none is added here. The field, distance and angle queries put -1 in
// their result; the vector query puts -1 in its last cell and must not touch the three before it.
TEST_F(ActorOpcodeTest, QueryWithoutAPlayerGivesMinusOne) {
    Emit(14, {Lit(0), Lit(0), Lit(0), Local(0)});
    Emit(94, {Lit(0), Lit(0), Lit(0), Local(1), Local(2), Local(3), Local(4)});
    Emit(84, {Lit(0), Lit(0), Local(5)});
    Emit(69, {Lit(0), Lit(0), Local(6)});
    Emit(OP_END, {});
    Load();
    FieldActor* self = AddActor(2, 0, 1);
    for (uint32_t& local : self->scriptLocals) local = 77;
    RunFrame();
    EXPECT_EQ(self->scriptLocals[0], 0xFFFFFFFFu);
    EXPECT_EQ(self->scriptLocals[1], 77u);  // the vector is left alone
    EXPECT_EQ(self->scriptLocals[3], 77u);
    EXPECT_EQ(self->scriptLocals[4], 0xFFFFFFFFu);
    EXPECT_EQ(self->scriptLocals[5], 0xFFFFFFFFu);
    EXPECT_EQ(self->scriptLocals[6], 0xFFFFFFFFu);
}

// The first operand of opcode 94 selects the vector: 0 is the position and 5 the rotation. The
// last cell tells whether the actor was found, and it is 1 even for the unknown selector 9, which
// leaves the vector cells as they were.
TEST_F(ActorOpcodeTest, VectorOfAnotherActor) {
    Emit(94, {Lit(0), Lit(3), Lit(1), Local(0), Local(1), Local(2), Local(3)});
    Emit(94, {Lit(5), Lit(3), Lit(1), Local(4), Local(5), Local(6), Local(7)});
    Emit(94, {Lit(9), Lit(3), Lit(1), Local(8), Local(9), Local(10), Local(11)});
    Emit(OP_END, {});
    Load();
    FieldActor* other = AddActor(3, 1, 1, -1);
    other->pos_x = 1 * kOne, other->pos_y = -2 * kOne, other->pos_z = 3 * kOne;
    other->rot_x = -5, other->rot_y = 2048, other->rot_z = 7;
    FieldActor* self = AddActor(2, 0, 2);
    // The running actor gets a position of its own, so reading the wrong actor would show.
    self->pos_x = 99;
    for (uint32_t& local : self->scriptLocals) local = 77;
    RunFrame();
    EXPECT_EQ(self->scriptLocals[0], uint32_t(kOne));
    EXPECT_EQ(self->scriptLocals[1], uint32_t(-2 * kOne));
    EXPECT_EQ(self->scriptLocals[2], uint32_t(3 * kOne));
    EXPECT_EQ(self->scriptLocals[3], 1u);
    // The angle is signed, so a negative one must keep its sign when it is widened to a cell.
    EXPECT_EQ(self->scriptLocals[4], uint32_t(-5));
    EXPECT_EQ(self->scriptLocals[5], 2048u);
    EXPECT_EQ(self->scriptLocals[6], 7u);
    // A selector the vector opcodes do not know leaves the vector alone.
    EXPECT_EQ(self->scriptLocals[8], 77u);
    EXPECT_EQ(self->scriptLocals[11], 1u);
}

// The distance is the sum of the absolute differences, not a straight line: 3 + 6 + 0.5 = 9.5 in
// 16.16.
TEST_F(ActorOpcodeTest, DistanceSumsTheAxesAndSaturatesFarApart) {
    FieldActor self{}, other{};
    g_FieldActorListHead = &other;
    other.type_id = 3;
    self.pos_x = 10 * kOne, self.pos_y = -4 * kOne, self.pos_z = 0;
    other.pos_x = 7 * kOne, other.pos_y = 2 * kOne, other.pos_z = -kOne / 2;
    std::vector<int32_t> cells{3, 0, 0};
    Call(&self, 84, cells);
    EXPECT_EQ(cells[2], 3 * kOne + 6 * kOne + kOne / 2);
    // The difference on x alone no longer fits a signed 32-bit number. The sum must stop at the
    // largest value instead of wrapping round to a small or negative distance.
    self.pos_x = INT32_MAX, other.pos_x = INT32_MIN;
    Call(&self, 84, cells);
    EXPECT_EQ(cells[2], INT32_MAX);
}

// The heading runs from 1 to 4096 before the facing is taken off, so straight toward -z gives
// 4096. A negative difference gets one turn added: 1024 - 3072 = -2048 becomes 2048. When heading
// and facing agree at 3072, the answer is 0.
TEST_F(ActorOpcodeTest, AngleToAPointIsTheWalkingDirectionLessTheFacing) {
    const struct {
        int32_t x, z;
        int16_t facing;
        int32_t expected;
    } cases[] = {
        {10, 0, 0, 3072},     // toward +x
        {-10, 0, 0, 1024},    // toward -x
        {0, 10, 0, 2048},     // toward +z
        {0, -10, 0, 4096},    // toward -z: a whole turn, not 0
        {-10, 0, 3072, 2048}, // facing +x, the point behind on -x
        {10, 0, 3072, 0},
    };
    for (const auto& c : cases) {
        FieldActor self{};
        // The actor stands away from the origin, so an opcode that took the point as an offset
        // would give a different angle.
        self.pos_x = 5 * kOne, self.pos_z = -8 * kOne;
        self.rot_y = c.facing;
        const int32_t x = self.pos_x + c.x * kOne, z = self.pos_z + c.z * kOne;
        std::vector<int32_t> cells{x, z, 77};
        Call(&self, 203, cells);
        EXPECT_EQ(cells[2], c.expected) << c.x << "," << c.z << " facing " << c.facing;
        // The walking opcodes head the same way.
        EXPECT_EQ((actor_motion::DirectionTo(&self, x, z) - c.facing + 4096) % 4096, c.expected % 4096);
        // The same toward an actor standing there.
        FieldActor other{};
        other.type_id = 4;
        other.pos_x = x, other.pos_z = z;
        g_FieldActorListHead = &other;
        std::vector<int32_t> toActor{4, 0, 77};
        Call(&self, 69, toActor);
        EXPECT_EQ(toActor[2], c.expected);
        g_FieldActorListHead = nullptr;
    }
}

// Facing -x, ten units ahead of x = 100 is x = 90 with z unchanged. The loop then uses opcode 182
// as the measure for opcode 221, which takes the angle as an operand.
TEST_F(ActorOpcodeTest, PointsInFrontAndAtAnAngle) {
    FieldActor a{};
    a.pos_x = 100 * kOne, a.pos_z = 200 * kOne;
    a.rot_y = 1024;  // facing -x
    std::vector<int32_t> front{10 * kOne, 0, 0};
    Call(&a, 182, front);
    EXPECT_EQ(front[1], 90 * kOne);
    EXPECT_EQ(front[2], 200 * kOne);
    // At angle a the point lies where it would in front of an actor facing a.
    for (int16_t angle : {0, 300, 1024, 2048, 3000, 4095}) {
        a.rot_y = angle;
        std::vector<int32_t> ahead{7 * kOne, 0, 0}, at{7 * kOne, angle, 0, 0};
        a.rot_y = angle;
        Call(&a, 182, ahead);
        // Turned to an unrelated angle, so opcode 221 can match only if it uses its operand and
        // not the actor's facing.
        a.rot_y = 1234;  // the facing plays no part
        Call(&a, 221, at);
        EXPECT_EQ(at[2], ahead[1]) << angle;
        EXPECT_EQ(at[3], ahead[2]) << angle;
    }
}

// ---- Floor, polygons and walls ----

TEST_F(ActorOpcodeTest, PolygonTestsWriteTheirResultCell) {
    // Inside the square: the running actor (21), the point (1, 1) (119, 226);
    // a polygon of no corners (226) holds nothing.
    const int32_t quad[8] = {0, 0, 10 * kOne, 0, 10 * kOne, 10 * kOne, 0, 10 * kOne};
    Emit(21, {Lit(quad[0]), Lit(quad[1]), Lit(quad[2]), Lit(quad[3]), Lit(quad[4]), Lit(quad[5]), Lit(quad[6]),
              Lit(quad[7]), Local(0)});
    Emit(119, {Lit(quad[0]), Lit(quad[1]), Lit(quad[2]), Lit(quad[3]), Lit(quad[4]), Lit(quad[5]), Lit(quad[6]),
               Lit(quad[7]), Lit(kOne), Lit(kOne), Local(1)});
    // Opcode 226 takes a corner count and a script offset instead of the corners. The offset is
    // not known until the data is emitted after OP_END, so 0 is put in and patched below.
    const int32_t call = Emit(226, {Lit(kOne), Lit(kOne), Lit(4), Lit(0), Local(2)});
    Emit(226, {Lit(kOne), Lit(kOne), Lit(0), Lit(0), Local(3)});
    Emit(OP_END, {});
    Patch(call, 3, EmitCorners({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    a->pos_x = 5 * kOne;
    a->pos_z = 5 * kOne;
    // The last polygon must give 0 and the others 1, so the cells start with a value that is
    // neither.
    for (uint32_t& local : a->scriptLocals) local = 77;
    RunFrame();
    const uint32_t expected[4] = {1, 1, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a->scriptLocals[i], expected[i]) << i;
}

// Both opcodes keep a pointer into the loaded script and copy nothing, so the polygon is good only
// while that script stays loaded. Floor and wall share the same corners here but take different
// counts, 3 and 4.
TEST_F(ActorOpcodeTest, ScriptPolygonsPointIntoTheScript) {
    const int32_t floor = Emit(227, {Lit(0), Lit(3)});
    const int32_t wall = Emit(172, {Lit(0), Lit(4)});
    Emit(OP_END, {});
    const int32_t corners = EmitCorners({{1, 2}, {3, -4}, {5, 6}, {-7, 8}});
    Patch(floor, 0, corners);
    Patch(wall, 0, corners);
    Load();
    AddActor(1, 0, 1);
    RunFrame();
    // Fatal on failure, because the checks below read through this pointer.
    ASSERT_EQ(g_FloorPolygonVertices, reinterpret_cast<PolygonVertex*>(At(corners)));
    EXPECT_EQ(g_FloorPolygonVertexCount, 3);
    EXPECT_EQ(g_EntityCollisionWallSlot, reinterpret_cast<PolygonVertex*>(At(corners)));
    EXPECT_EQ(g_EntityCollisionWallParam, 4);
    EXPECT_EQ(g_FloorPolygonVertices[1].x, 3);
    EXPECT_EQ(g_FloorPolygonVertices[1].z, -4);
    EXPECT_EQ(g_FloorPolygonVertices[1].xFraction, 0);
}

// A corner count and a shift of the offset that together leave the script block, with the
// beginning of the message the run must die with.
struct PolygonBoundsCase {
    uint32_t opcode;
    int32_t count;
    int32_t offsetDelta;  // from the corners, in 16-bit units
    const char* message;
};

TEST_F(ActorOpcodeTest, ScriptPolygonsOutsideTheTaskBlockAreFatal) {
    // Four corners end the code; only the empty spawn list's word follows them.
    const PolygonBoundsCase cases[] = {
        {226, 5, 0, "bad polygon offset"},      {227, 5, 0, "bad polygon offset"},
        {172, 5, 0, "bad polygon offset"},      {227, 4, 4, "bad polygon offset"},
        {226, -1, 0, "bad polygon corner count -1"}, {172, 1, -100000, "bad polygon offset -"},
        {227, 1, 0x3FFFFFFF, "bad polygon offset"},
    };
    // A corner is two words, or four 16-bit units. Five corners from the right offset, or four
    // from one corner further on, therefore reach 8 bytes past the data, where just one 4-byte
    // word is left. The other cases take a negative count, a start before the block and an offset
    // far beyond it.
    for (const PolygonBoundsCase& c : cases) {
        SCOPED_TRACE(c.opcode);
        code_.clear();
        int32_t at;
        // Opcode 226 has the point first, so its offset is operand 3; the other two have it as
        // operand 0, which the patch below allows for.
        if (c.opcode == 226) at = Emit(226, {Lit(0), Lit(0), Lit(c.count), Lit(0), Local(0)});
        else at = Emit(c.opcode, {Lit(0), Lit(c.count)});
        Emit(OP_END, {});
        const int32_t corners = EmitCorners({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        // The huge value is used as the offset itself, not added to that of the corners.
        Patch(at, c.opcode == 226 ? 3 : 0, c.offsetDelta == 0x3FFFFFFF ? c.offsetDelta : corners + c.offsetDelta);
        Load();
        memset(actors_, 0, sizeof actors_);
        actor_count_ = 0;
        g_FieldActorListHead = nullptr;
        AddActor(1, 0, 1);
        const std::string expected = std::string("Original script opcode ") + std::to_string(c.opcode) + ": " +
                                     c.message;
        // The run dies in a separate process, so this one keeps its state and must still reset the
        // script nodes for the next case.
        EXPECT_DEATH(RunFrame(), expected);
        Script_InitNodePool();
        Script_InitNodeFreeList();
    }
}

// The counterpart of the fatal cases: the last corner ends where the data ends, so a limit that is
// one corner too strict would fail here.
TEST_F(ActorOpcodeTest, FourCornersRightAtTheEndOfTheBlockAreFine) {
    const int32_t at = Emit(227, {Lit(0), Lit(4)});
    Emit(OP_END, {});
    Patch(at, 0, EmitCorners({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    Load();
    AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(g_FloorPolygonVertexCount, 4);
}

// A room's floor triangles in a buffer, flat (22-byte records) or sloped
// (28-byte records with a plane table).
struct FloorRoom {
    // Room for four records though the room has three triangles: the spare one shows a write past
    // the end. The plane table is set for the sloped form only and null for the flat one, which
    // tells the two record sizes apart. The database points into this object, so it must not be
    // copied.
    explicit FloorRoom(bool sloped) : records(4 * (sloped ? 28 : 22), 0) {
        db.triangleCount = 3;
        db.triangles = records.data();
        db.planes = sloped ? &plane : nullptr;
        for (int i = 0; i < 3; ++i) Kind(i, sloped) = static_cast<uint8_t>(i + 1);
        records.back() = 0x55;  // past the last triangle
    }
    // The first byte of record i. Triangle 2 starts at byte 44 in the flat form and at byte 56 in
    // the sloped one.
    uint8_t& Kind(int i, bool sloped) { return records[size_t(i) * (sloped ? 28 : 22)]; }
    std::vector<uint8_t> records;
    CollisionPlane plane{};
    CollisionDatabase db{};
};

// Opcode 128 sets the top bit of the first byte and opcode 129 clears it, leaving the kind in the
// lower bits: 3 becomes 0x83 and then 3 again. Blocking twice must not change more. Using the
// wrong record size would hit another byte, which the final comparison of the whole buffer shows.
TEST_F(ActorOpcodeTest, BlockingAFloorTriangleMarksItsFirstByte) {
    for (bool sloped : {false, true}) {
        SCOPED_TRACE(sloped ? "sloped" : "flat");
        FloorRoom room(sloped);
        g_CollisionDb = &room.db;
        const std::vector<uint8_t> before = room.records;
        FieldActor a{};
        std::vector<int32_t> two{2}, one{1};
        Call(&a, 128, two);
        EXPECT_EQ(room.Kind(2, sloped), 0x83);
        Call(&a, 128, two);
        EXPECT_EQ(room.Kind(2, sloped), 0x83);
        room.Kind(1, sloped) |= 0x80;
        Call(&a, 129, one);
        EXPECT_EQ(room.Kind(1, sloped), 0x02);
        Call(&a, 129, two);
        EXPECT_EQ(room.records, before);
        EXPECT_TRUE(Warnings().empty());
    }
}

// With three triangles, index 3 is the first bad one; negative and huge indexes must be caught
// before they are multiplied by the record size. Without a room even index 0 is bad. The script
// goes on in all cases, as the return value 1 shows.
TEST_F(ActorOpcodeTest, FloorTrianglesPastTheRoomOnesWarnOnceAndChangeNothing) {
    FloorRoom room(false);
    const std::vector<uint8_t> before = room.records;
    FieldActor a{};
    a.pos_y = 5;
    const struct {
        uint32_t opcode;
        int32_t index;
        bool room;
    } cases[] = {{128, 3, true}, {129, 3, true}, {128, -1, true}, {129, 0x7FFFFFFF, true}, {175, 3, true},
                 {175, 0xFFFF, true}, {128, 0, false}, {129, 0, false}, {175, 0, false}};
    for (const auto& c : cases) {
        g_CollisionDb = c.room ? &room.db : nullptr;
        // Cleared for each case, so the count of one below belongs to this call alone.
        fakes::ClearLog();
        std::vector<int32_t> cells{c.index};
        EXPECT_EQ(Call(&a, c.opcode, cells), 1);
        EXPECT_EQ(Warnings().size(), 1u) << c.opcode << " " << c.index;
        EXPECT_EQ(room.records, before);
        EXPECT_EQ(a.pos_y, 5);
    }
}

// The list runs from the spawner to the older actor, and the new one must go in between them. Its
// base position is set from the same operands as its position. Type 3 is not the player, so the
// player pointer stays null.
TEST_F(ActorOpcodeTest, SpawningPutsTheNewActorRightAfterTheSpawner) {
    Emit(8, {Lit(3), Lit(2), Lit(kOne), Lit(-2 * kOne), Lit(3 * kOne)});
    Emit(OP_END, {});
    Load();
    FieldActor* last = AddActor(5, 0, 1, -1);
    FieldActor* self = AddActor(4, 0, 2);
    // Actor records are reused, so a value from the last owner must not survive; the spawn has to
    // overwrite it.
    g_EntityPool[0].base_x = 999;  // left by an earlier owner of the record
    RunFrame();
    FieldActor* spawned = self->next;
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->next, last);
    EXPECT_EQ(spawned->type_id, 3);
    EXPECT_EQ(spawned->sub_id, 2);
    EXPECT_EQ(spawned->pos_x, kOne);
    EXPECT_EQ(spawned->pos_y, -2 * kOne);
    EXPECT_EQ(spawned->pos_z, 3 * kOne);
    EXPECT_EQ(spawned->base_x, kOne);
    EXPECT_EQ(spawned->base_y, -2 * kOne);
    EXPECT_EQ(spawned->base_z, 3 * kOne);
    EXPECT_EQ(g_PlayerEntity, nullptr);
}

// Three types are out of range, and 256 would pass as type 0 if it were cut to a byte before the
// check. Type 3 is valid but fails because no free actor is left.
TEST_F(ActorOpcodeTest, SpawningThatCannotBeDoneIsFatal) {
    for (int32_t type : {13, 256, -1, 3}) {
        SCOPED_TRACE(type);
        code_.clear();
        Emit(8, {Lit(type), Lit(0), Lit(0), Lit(0), Lit(0)});
        Emit(OP_END, {});
        Load();
        memset(actors_, 0, sizeof actors_);
        actor_count_ = 0;
        g_FieldActorListHead = nullptr;
        AddActor(4, 0, 1);
        if (type == 3) g_EntityFreeListHead = nullptr;  // every actor in use
        EXPECT_DEATH(RunFrame(), "Original script opcode 8 failed: -1");
        // Puts back the free list that the last case emptied.
        Entity_InitFreePool();
        Script_InitNodePool();
        Script_InitNodeFreeList();
    }
}

// The centre is held in signed whole units and the position in 16.16, so each value is multiplied
// by 65536. -5 must keep its sign, and 0x7FFF gives 0x7FFF0000, which still fits.
TEST_F(ActorOpcodeTest, SnapToTheHitCylinderCentre) {
    FieldActor a{};
    a.render_object.hit_cylinder.value0 = -5;
    a.render_object.hit_cylinder.value1 = 6;
    a.render_object.hit_cylinder.value2 = 0x7FFF;
    std::vector<int32_t> none;
    Call(&a, 205, none);
    EXPECT_EQ(a.pos_x, -5 * kOne);
    EXPECT_EQ(a.pos_y, 6 * kOne);
    EXPECT_EQ(a.pos_z, 0x7FFF * kOne);
}

// ---- Parent links and attachments ----

class ParentLinkTest : public ActorOpcodeTest {
protected:
    // The running actor A (type 1), B (type 2) attached below A, C (type 3)
    // below B, and D (type 4) on its own; `opcode` runs in A with `ops`.
    void Build(uint32_t opcode, std::initializer_list<Operand> ops) {
        // Emits a one-opcode script, loads it and then adds the actors, A being the one the tests
        // treat as running. B and C form a chain below A, while D has no links and serves as a new
        // parent. A test may change the links after this and before it runs the frame.
        Emit(opcode, ops);
        Emit(OP_END, {});
        Load();
        d_ = AddActor(4, 0, 4, -1);
        c_ = AddActor(3, 0, 3, -1);
        b_ = AddActor(2, 0, 2, -1);
        a_ = AddActor(1, 0, 1);
        a_->flags = ACTOR_HAS_ATTACHED;
        b_->parent = a_;
        b_->flags = ACTOR_FOLLOWS_PARENT_ANIM | ACTOR_COPIES_PARENT_POSITION | ACTOR_HAS_ATTACHED;
        c_->parent = b_;
        c_->flags = ACTOR_FOLLOWS_PARENT_ANIM | ACTOR_COPIES_PARENT_POSITION;
    }
    FieldActor *a_ = nullptr, *b_ = nullptr, *c_ = nullptr, *d_ = nullptr;
};

// The child gets the parent pointer and the two bits of 0x600000, and the parent is marked as
// having something attached. A keeps its own mark, because B still hangs below it.
TEST_F(ParentLinkTest, LinkToAnActorAttachesBoth) {
    Build(212, {Lit(4), Lit(0)});
    RunFrame();
    EXPECT_EQ(a_->parent, d_);
    EXPECT_EQ(a_->flags, ACTOR_HAS_ATTACHED | 0x600000u);
    EXPECT_EQ(d_->flags, ACTOR_HAS_ATTACHED);
}

// Opcode 214 releases the direct children of the running actor, however many there are, and then
// clears its mark. C is moved up beside B to give it two. B keeps its mark and its own child, so
// the release must not go down a further level.
TEST_F(ParentLinkTest, UnlinkingFromTheParentSide) {
    Build(214, {});
    c_->parent = a_;  // a second child of A
    FieldActor* grandchild = AddActor(5, 0, 5, -1);
    grandchild->parent = b_;
    grandchild->flags = ACTOR_COPIES_PARENT_POSITION;
    RunFrame();
    EXPECT_EQ(a_->flags, 0u);
    for (FieldActor* child : {b_, c_}) {
        EXPECT_EQ(child->parent, nullptr);
        EXPECT_EQ(child->flags & 0x600000u, 0u);
    }
    EXPECT_EQ(b_->flags, ACTOR_HAS_ATTACHED);
    EXPECT_EQ(grandchild->parent, b_);
    EXPECT_EQ(grandchild->flags, ACTOR_COPIES_PARENT_POSITION);
}

// Opcode 213 is the same parting seen from the child: A loses its parent and the two 0x600000
// bits. Its mark stays, since B is still attached to it.
TEST_F(ParentLinkTest, UnlinkingFromTheChildSide) {
    Build(213, {});
    a_->parent = d_;
    a_->flags |= 0x600000u;
    RunFrame();
    EXPECT_EQ(a_->parent, nullptr);
    EXPECT_EQ(a_->flags, ACTOR_HAS_ATTACHED);
}

// An opcode that sets a parent, with a target that would make the actor its own ancestor.
struct LoopCase {
    uint32_t opcode;
    uint8_t type;  // A itself (1) or its grandchild C (3)
};

// C hangs below B and B below A, so giving A the parent C, or A itself, would close a ring. All
// three linking opcodes must refuse before they change anything: parent, flags, position and model
// stay, and one warning is logged.
TEST_F(ParentLinkTest, LinksThatWouldCloseALoopAreRefusedWithOneWarning) {
    const LoopCase cases[] = {{212, 1}, {212, 3}, {197, 1}, {197, 3}, {164, 1}, {164, 3}};
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " to type " << int(c.type));
        code_.clear();
        memset(actors_, 0, sizeof actors_);
        actor_count_ = 0;
        g_FieldActorListHead = nullptr;
        fakes::RenderMock render;
        // The mock is set up before the frame runs and checked at the end of each case, so a model
        // call made before the refusal fails the test.
        EXPECT_CALL(render, Render_SetObjectAnim(_, _, _)).Times(0);
        EXPECT_CALL(render, Render_InitObjectFromTable(_, _, _)).Times(0);
        if (c.opcode == 212) Build(212, {Lit(c.type), Lit(0)});
        else Build(c.opcode, {Lit(c.type), Lit(0), Lit(2)});
        // Opcode 164 moves the actor when it succeeds, so this position shows that a refusal
        // stopped it early enough.
        a_->pos_x = 42;
        fakes::ClearLog();
        RunFrame();
        EXPECT_EQ(a_->parent, nullptr);
        EXPECT_EQ(a_->flags, ACTOR_HAS_ATTACHED);
        EXPECT_EQ(a_->pos_x, 42);
        EXPECT_EQ(c_->flags, ACTOR_FOLLOWS_PARENT_ANIM | ACTOR_COPIES_PARENT_POSITION);
        EXPECT_EQ(Warnings().size(), 1u);
        // The animation step walks up the parent chain: it ends.
        Entity_AdvanceAnim(c_);
        Script_InitNodePool();
        Script_InitNodeFreeList();
    }
}

// Type 9 is not in the list, and type 0 asks for a player who does not exist. Unlike a ring this
// is no cause for a warning: the opcode does nothing and logs nothing.
TEST_F(ParentLinkTest, LinksToNobodyChangeNothing) {
    for (uint32_t opcode : {212u, 197u, 164u}) {
        SCOPED_TRACE(opcode);
        code_.clear();
        memset(actors_, 0, sizeof actors_);
        actor_count_ = 0;
        g_FieldActorListHead = nullptr;
        fakes::RenderMock render;
        EXPECT_CALL(render, Render_SetObjectAnim(_, _, _)).Times(0);
        EXPECT_CALL(render, Render_InitObjectFromTable(_, _, _)).Times(0);
        if (opcode == 212) Build(opcode, {Lit(9), Lit(0)});
        else Build(opcode, {Lit(0), Lit(0), Lit(2)});  // no player either
        fakes::ClearLog();
        RunFrame();
        EXPECT_EQ(a_->parent, nullptr);
        EXPECT_EQ(a_->flags, ACTOR_HAS_ATTACHED);
        EXPECT_TRUE(Warnings().empty());
        Script_InitNodePool();
        Script_InitNodeFreeList();
    }
}

// Opcode 197 sets the parent pointer and hands both models to the renderer, but takes neither of
// the 0x600000 bits and leaves D unmarked. The flag checked on A is the one Build gave it.
TEST_F(ParentLinkTest, FollowingAnotherModelsAnimation) {
    Build(197, {Lit(4), Lit(0), Lit(9)});
    fakes::RenderMock render;
    EXPECT_CALL(render, Render_SetObjectAnim(&a_->render_object, &d_->render_object, 9));
    RunFrame();
    EXPECT_EQ(a_->parent, d_);
    EXPECT_EQ(a_->flags, ACTOR_HAS_ATTACHED);
    EXPECT_EQ(d_->flags, 0u);
}

TEST_F(ParentLinkTest, BindingToAnotherModelsPointTakesItsPosition) {
    Build(164, {Lit(4), Lit(0), Lit(3)});
    fakes::RenderMock render;
    EXPECT_CALL(render, Render_InitObjectFromTable(&a_->render_object, &d_->render_object, 3))
        .WillOnce(Invoke([](RenderObjectEntity* obj, RenderObjectEntity*, int32_t) {
            obj->rotation_overrides[0].x = static_cast<uint16_t>(-2);
            obj->rotation_overrides[0].y = 3;
            obj->rotation_overrides[0].z = 400;
        }));
    RunFrame();
    EXPECT_EQ(a_->parent, d_);
    EXPECT_EQ(a_->flags, ACTOR_HAS_ATTACHED | ACTOR_FOLLOWS_BOUND);
    // The position comes from the bound point in whole units, turned into 16.16, and not from the
    // parent's own position.
    EXPECT_EQ(a_->pos_x, -2 * kOne);
    EXPECT_EQ(a_->pos_y, 3 * kOne);
    EXPECT_EQ(a_->pos_z, 400 * kOne);
}

// Opcode 204 clears the model's link in the renderer and the actor's parent pointer together, so
// the actor does not go on following a model it is no longer attached to.
TEST_F(ParentLinkTest, DetachingTheModelDropsTheParent) {
    Build(204, {});
    a_->parent = d_;
    fakes::RenderMock render;
    EXPECT_CALL(render, Render_ClearObjectAnim(&a_->render_object));
    RunFrame();
    EXPECT_EQ(a_->parent, nullptr);
}

}  // namespace
