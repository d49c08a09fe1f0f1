// The opcodes of the model's colour and lighting, the camera, the screen tint
// and the background layers and animation controllers.
#include <cstring>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "fake_support.h"
#include "field/movement.h"
#include "render/background.h"
#include "render/camera.h"
#include "render_fake.h"
#include "script_fixture.h"

using namespace scripttest;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::NiceMock;
using ::testing::StrictMock;

namespace {

// Runs scripts whose opcodes act on drawing state and checks both the render calls they make and
// the fields they change. Most tests assemble a script, set up the actor, create a render mock
// with its expectations and then run a frame; the expectations must be in place before the frame
// starts. Local 0 records whether the thread got past the opcode, which separates opcodes that
// finish at once from those that hold the thread over several frames. Where the order of calls
// matters, a sequence or the call log of the fakes is compared. Layer tests also build a geometry
// block in memory.
class ViewOpcodeTest : public ScriptTest {
protected:
    void SetUp() override {
        // The base goes first; the render state it does not touch is cleared afterwards, so no
        // test sees another's camera, geometry or call log.
        ScriptTest::SetUp();
        g_GeomScroll = GeomScrollRecord{};
        g_GameState.scene_object = RenderObjectEntity{};
        g_GameState.geometry_state = nullptr;
        g_GameState.geometry_disk_bytes = 0;
        g_GameState.geometry_disk_entry_offset = 0;
        g_FieldMoveLock = 0;
        g_ActiveDrawSlot = 0;
        fakes::g_LastPose = {};
        fakes::ClearLog();
    }
    void TearDown() override {
        g_GameState.geometry_state = nullptr;  // points into the test
        ScriptTest::TearDown();
    }

    // One instruction of literal operands.
    int32_t EmitLiterals(uint32_t opcode, const std::vector<int32_t>& v) {
        // An initializer list has a fixed length in the source, so each operand count needs its
        // own call. Five is the most this handles: further values would be left out.
        switch (v.size()) {
        case 0: return Emit(opcode, {});
        case 1: return Emit(opcode, {Lit(v[0])});
        case 2: return Emit(opcode, {Lit(v[0]), Lit(v[1])});
        case 3: return Emit(opcode, {Lit(v[0]), Lit(v[1]), Lit(v[2])});
        case 4: return Emit(opcode, {Lit(v[0]), Lit(v[1]), Lit(v[2]), Lit(v[3])});
        default: return Emit(opcode, {Lit(v[0]), Lit(v[1]), Lit(v[2]), Lit(v[3]), Lit(v[4])});
        }
    }
    // The instruction, then local 0 = 1 (the thread went past it), then the
    // end of the thread; run by an actor of `type` (0 = the player).
    FieldActor* Script(uint32_t opcode, const std::vector<int32_t>& operands, uint8_t type = 1) {
        EmitLiterals(opcode, operands);
        Emit(OP_ASSIGN, {Local(0), Lit(1)});
        Emit(OP_END, {});
        Load();
        return AddActor(type, 0, 1);
    }
    // Relies on local 0 being zero when the actor is added.
    static bool WentOn(const FieldActor* a) { return a->scriptLocals[0] == 1; }
    // Needs the thread to be in the list still, so it is meant for a thread that is held, not one
    // that has ended.
    static uint16_t ThreadFlags(const FieldActor* a) { return a->script_node_lists[2]->flags; }
};

// ---- Camera, tint, background and controller services ----

struct ServiceCase {
    const char* name;
    uint32_t opcode;
    std::vector<int32_t> operands;
    // A plain function pointer is enough because the expectation captures nothing; it receives the
    // mock made inside the test.
    void (*expect)(fakes::RenderMock&);
};

class ViewServiceTest : public ViewOpcodeTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ViewServiceTest, CallsTheServiceWithItsOperandsAndGoesOn) {
    FieldActor* a = Script(GetParam().opcode, GetParam().operands);
    // Strict, so a render call other than the expected one fails the test as well.
    StrictMock<fakes::RenderMock> render;
    GetParam().expect(render);
    RunFrame();
    EXPECT_TRUE(WentOn(a));
}

// Values carry bits above what the service should see where that matters. For the linear scroll
// 0x1FFFF keeps its low 16 bits, 0xFFFF, and arrives as -1; for the eased one 0x1002D arrives as
// 45. The two scrolls differ only in the last argument, 0 or 8.
const ServiceCase kServiceCases[] = {
    // The frame count is a 16-bit value.
    {"LinearScroll", 3, {100, -20, 0x1FFFF},
     [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetScrollMode(100, -20, -1, 0)); }},
    {"EasedScroll", 70, {5, 6, 0x1002D},
     [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetScrollMode(5, 6, 45, 8)); }},
    {"FadeToBlack", 133, {60}, [](fakes::RenderMock& m) { EXPECT_CALL(m, CdRom_SetSeekPos(60)); }},
    {"TintAway", 134, {30}, [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetFadeColour(30)); }},
    {"TintToColour", 135, {16, 255, 128, 0, 3},
     [](fakes::RenderMock& m) { EXPECT_CALL(m, CdRom_SetScreenPos(16, 255, 128, 0, 3)); }},
    {"LayerVisible", 114, {3, 1}, [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetEntryVisible(3, 1)); }},
    {"ClipPoint", 115, {10, -4, 7}, [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_ClipPoint(10, -4, 7)); }},
    {"LayerPosition", 230, {2, 40, 50},
     [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetEntryPosition(2, 40, 50)); }},
    {"LayerScrolled", 187, {1, 1, 0x180, -0x100},
     [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetEntryScrolled(1, 1, 0x180, -0x100)); }},
    {"LayerParallax", 188, {4, 0, 0x8000, 0x4000},
     [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetEntryMirrored(4, 0, 0x8000, 0x4000)); }},
    {"ControllerSlot", 116, {5, 2}, [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetEntryLimit(5, 2)); }},
    {"ControllerStop", 117, {5, 0}, [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetFlagSlot(5, 0)); }},
    {"ControllerStep", 123, {5, 0x180}, [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetEntryField8(5, 0x180)); }},
    {"ControllerDurations", 124, {5, 12},
     [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_FillEntrySlotValues(5, 12)); }},
    {"ControllerOneDuration", 125, {5, 3, -1},
     [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetEntrySlotValue(5, 3, -1)); }},
    {"ControllerSetsBits", 126, {5, 0x30}, [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_SetEntryFlags(5, 0x30)); }},
    // The clear form gets the bits themselves, not their complement.
    {"ControllerClearsBits", 127, {5, 0x20},
     [](fakes::RenderMock& m) { EXPECT_CALL(m, Render_ClearEntryFlags(5, 0x20)); }},
    {"ControllerPlays", 154, {5, 1, 6}, [](fakes::RenderMock& m) { EXPECT_CALL(m, Menu_SetSlotEntry(5, 1, 6)); }},
};

INSTANTIATE_TEST_SUITE_P(Opcodes, ViewServiceTest, ::testing::ValuesIn(kServiceCases),
                         [](const ::testing::TestParamInfo<ServiceCase>& info) {
                             // The number keeps names distinct and lets a failing case be traced
                             // to its opcode, as in 3LinearScroll.
                             return std::to_string(info.param.opcode) + info.param.name;
                         });

// Opcode 130 chooses a view of the room's view table through the camera:
// with three views loaded, view 2 becomes the current group and marks a cut;
// a view the table does not hold changes nothing.
TEST_F(ViewOpcodeTest, ViewOpcodeSelectsTheRoomsView) {
    const GeomScrollRecord saved_scroll = g_GeomScroll;
    void* saved_geometry = g_GameState.geometry_state;
    constexpr size_t kTable = 64;
    // Held in 64-bit words, rounded up, so that the header and the records laid over the bytes are
    // aligned.
    std::vector<uint64_t> storage((kTable + 3 * sizeof(CameraViewport) + 7) / 8, 0);
    auto* block = reinterpret_cast<uint8_t*>(storage.data());
    GeomState h{};
    const uint32_t length = uint32_t(kTable + 3 * sizeof(CameraViewport));
    const uint16_t views = 3;
    // The header needs the block's length, the number of views and the offset of the table; they
    // are copied in by hand because two of them sit in fields without names of their own.
    std::memcpy(h.pad00, &length, 4);
    std::memcpy(h.pad08 + 2, &views, 2);
    h.entry_offset_1C = int32_t(kTable);
    std::memcpy(block, &h, sizeof h);
    for (uint16_t i = 0; i < views; ++i) {
        CameraViewport v{};
        // Each view gets a different screen distance, so the distance read later tells which view
        // was taken: 202 is view 2.
        v.prefix.gpu.geom_screen = uint16_t(200 + i);
        std::memcpy(block + kTable + i * sizeof v, &v, sizeof v);
    }
    g_GameState.geometry_state = block;
    MATRIX view{};
    int32_t distance = 0;
    // The camera writes to this matrix and distance when a view is chosen, which is how the
    // frame's effect becomes visible in a local variable.
    Render_InitViewState(&view, &distance);

    FieldActor* a = Script(130, {2});
    RunFrame();
    EXPECT_TRUE(WentOn(a));
    EXPECT_EQ(g_GeomScroll.position.groupSelect, 2);
    EXPECT_EQ(distance, 202);
    EXPECT_NE(g_GeomScroll.flags & 0x80, 0);

    a = Script(130, {3});
    RunFrame();
    EXPECT_TRUE(WentOn(a));
    EXPECT_EQ(g_GeomScroll.position.groupSelect, 2);
    EXPECT_EQ(distance, 202);

    g_GameState.geometry_state = saved_geometry;
    g_GeomScroll = saved_scroll;
}

TEST_F(ViewOpcodeTest, ControllerSlotLandsInTheResultCell) {
    // The second operand is a variable cell, so the service's return value must end up in the
    // script variable bank and not in the actor's locals.
    Emit(122, {Lit(7), Var(9)});
    Emit(OP_END, {});
    Load();
    AddActor(1, 0, 1);
    StrictMock<fakes::RenderMock> render;
    EXPECT_CALL(render, Render_GetEntryField6(7)).WillOnce(Return(4));
    RunFrame();
    EXPECT_EQ(g_ScriptVariableBank[9], 4u);
}

TEST_F(ViewOpcodeTest, CentringOnThePlayerScrollsToItsPositionOver30Frames) {
    // Type 0 makes this actor the player, whose position the opcode reads when the frame runs; it
    // can therefore still be set below.
    Script(72, {}, 0);
    g_PlayerEntity->pos_x = 0x120000;
    g_PlayerEntity->pos_y = -0x8000;
    g_PlayerEntity->pos_z = 0x7FFF0001;
    StrictMock<fakes::RenderMock> render;
    // The pointer itself is left open and the three values are checked while the call is running.
    // A negative number and one with its lowest bit set show that whole 32-bit values are passed
    // on.
    EXPECT_CALL(render, Render_UpdateScrollPosition(_, 30, 0)).WillOnce([](const int32_t* p, int32_t, int32_t) {
        EXPECT_EQ(p[0], 0x120000);
        EXPECT_EQ(p[1], -0x8000);
        EXPECT_EQ(p[2], 0x7FFF0001);
        return 0;
    });
    RunFrame();
    EXPECT_TRUE(WentOn(g_PlayerEntity));
}

TEST_F(ViewOpcodeTest, CentringWithoutAPlayerDoesNothing) {
    // An actor of type 1 does not become the player, and the fixture has cleared the player
    // pointer.
    FieldActor* a = Script(72, {});
    StrictMock<fakes::RenderMock> render;  // no call expected
    RunFrame();
    EXPECT_TRUE(WentOn(a));
}

// ---- Camera record ----

struct CameraFlagCase {
    uint32_t opcode;
    int32_t before, after;
};

TEST_F(ViewOpcodeTest, CameraFlagOpcodes) {
    // Opcode 91 clears 0xC0 and 92 sets it. Opcode 73 clears 0x47 and sets 0x80: 0x1CF becomes
    // 0x188, with 0x08 and 0x100 untouched.
    const CameraFlagCase cases[] = {
        {91, 0x1FF, 0x13F},  // follow and view-changed off
        {92, 0x101, 0x1C1},  // both on
        {73, 0x1CF, 0x188},  // scroll state and follow cleared, view changed, eased bit kept
        {73, 0x000, 0x080},
    };
    // The wait after each opcode limits a frame to one case, so the starting flags can be written
    // anew before each.
    for (const CameraFlagCase& c : cases) EmitLiterals(c.opcode, {}), Emit(OP_WAIT, {Lit(1)});
    Emit(OP_END, {});
    Load();
    AddActor(1, 0, 1);
    for (const CameraFlagCase& c : cases) {
        g_GeomScroll.flags = c.before;
        RunFrame();
        EXPECT_EQ(g_GeomScroll.flags, c.after) << c.opcode << " from " << c.before;
    }
}

// The answer is 1 exactly when the low three bits equal 4: 0xCC and 0x4C pass, while 0x05 has bit
// 2 set and still fails.
TEST_F(ViewOpcodeTest, ScrollHeldQueryLooksAtTheStateBitsOnly) {
    const struct {
        int32_t flags;
        uint32_t held;
    } cases[] = {{0x04, 1}, {0xCC, 1}, {0x03, 0}, {0x05, 0}, {0x00, 0}, {0x44 | 0x08, 1}};
    for (size_t i = 0; i < std::size(cases); ++i) Emit(71, {Local(static_cast<uint32_t>(i))}), Emit(OP_WAIT, {Lit(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Filled with 99 so that a result of 0 proves the query wrote it.
        a->scriptLocals[i] = 99;
        g_GeomScroll.flags = cases[i].flags;
        RunFrame();
        EXPECT_EQ(a->scriptLocals[i], cases[i].held) << std::hex << cases[i].flags;
        // A query must not change the flags it looks at.
        EXPECT_EQ(g_GeomScroll.flags, cases[i].flags);
    }
}

TEST_F(ViewOpcodeTest, CameraRecordValues) {
    // 0x10800 is cut to 16 bits and stored as 0x0800.
    Emit(132, {Lit(0x1400), Lit(0x10800)});
    // Only the low byte 0xD8 counts and it is read as signed, which makes -40.
    Emit(225, {Lit(0x1D8)});
    Emit(136, {});
    Emit(OP_END, {});
    Load();
    AddActor(1, 0, 1);
    g_GeomScroll.position.tint.fadeMode = 0x43;
    // None of the three opcodes may touch the camera flags; the value is checked again at the end.
    g_GeomScroll.flags = 0x70;
    RunFrame();
    EXPECT_EQ(g_GeomScroll.position.baseAngleDigital, 0x1400);
    EXPECT_EQ(g_GeomScroll.position.baseAngleAnalog, 0x0800);
    EXPECT_EQ(g_GeomScroll.position.meshTintLevel, -40);
    EXPECT_EQ(g_GeomScroll.position.tint.fadeMode, 0x03);  // only the tint-on bit goes
    EXPECT_EQ(g_GeomScroll.flags, 0x70);
}

// ---- Model colour fades ----

TEST_F(ViewOpcodeTest, FadeOutOfAnActorLeavesTheSceneObjectAlone) {
    FieldActor* a = Script(147, {12});
    // Starts with other bits set to show that the fade only adds 0x02: 0x0101 becomes 0x0103.
    a->render_object.flags_9C = 0x0101;
    // A call for the scene object would be unexpected here and fail the test.
    StrictMock<fakes::RenderMock> render;
    EXPECT_CALL(render, Anim_SetInterpRate(&a->render_object, 12));
    RunFrame();
    EXPECT_TRUE(WentOn(a));
    EXPECT_EQ(a->render_object.flags_9C, 0x0103);
    EXPECT_EQ(g_GameState.scene_object.flags_9C, 0);
}

TEST_F(ViewOpcodeTest, FadeOutOfThePlayerFadesTheSceneObjectToo) {
    // For the player the same opcode drives two objects, and a rate of 0 is passed on unchanged to
    // both.
    FieldActor* p = Script(147, {0}, 0);
    StrictMock<fakes::RenderMock> render;
    EXPECT_CALL(render, Anim_SetInterpRate(&p->render_object, 0));
    EXPECT_CALL(render, Anim_SetInterpRate(&g_GameState.scene_object, 0));
    RunFrame();
    EXPECT_EQ(p->render_object.flags_9C, 0x02);
    EXPECT_EQ(g_GameState.scene_object.flags_9C, 0x02);
}

// What differs between the player and any other actor when a model fades in.
struct FadeInCase {
    uint8_t type;
    bool scene_object_fades;
    uint32_t lock_after;  // from 0x7
};

class FadeInTest : public ViewOpcodeTest, public ::testing::WithParamInterface<FadeInCase> {};

TEST_P(FadeInTest, StartsAtTheFirstRunAndCompletesWhenTheModelClearsTheFlag) {
    const FadeInCase& c = GetParam();
    FieldActor* a = Script(146, {20}, c.type);
    RenderObjectHeader header{};
    a->render_object.header = &header;
    // The model needs both a header and something to draw; otherwise the thread would stop waiting
    // at its second run, as the undrawable case below does.
    a->render_object.draw_count = 1;
    a->flags = ACTOR_NO_MODEL | ACTOR_NO_SHADOW;
    g_FieldMoveLock = 0x7;
    StrictMock<fakes::RenderMock> render;
    // Exactly one call over all three frames: later runs only look at the flag and must not
    // restart the fade.
    EXPECT_CALL(render, Anim_SetInterpRate(&a->render_object, 20)).Times(1);
    EXPECT_CALL(render, Anim_SetInterpRate(&g_GameState.scene_object, 20)).Times(c.scene_object_fades ? 1 : 0);

    RunFrame();
    EXPECT_FALSE(WentOn(a));
    // The actor must be drawn again for its fade to be seen, so the no-model flag goes while the
    // no-shadow flag stays.
    EXPECT_EQ(a->flags, ACTOR_NO_SHADOW);
    EXPECT_EQ(a->render_object.flags_9C, 0x04);
    EXPECT_EQ(g_GameState.scene_object.flags_9C, c.scene_object_fades ? 0x04 : 0);
    EXPECT_EQ(g_FieldMoveLock, c.lock_after);
    // The phase bit tells the opcode at its next run that the fade has been started and only has
    // to be waited for.
    EXPECT_TRUE(ThreadFlags(a) & SCRIPT_NODE_PHASE2);

    RunFrame();  // the fade runs
    EXPECT_FALSE(WentOn(a));

    // Takes the part of the model's own update, which does not run in this test.
    a->render_object.flags_9C &= ~0x04;  // the fade ends
    RunFrame();
    EXPECT_TRUE(WentOn(a));
}

// The player also loses bit 0x2 of the move lock, 0x7 becoming 0x5; another actor leaves the lock
// alone.
INSTANTIATE_TEST_SUITE_P(Actors, FadeInTest,
                         ::testing::Values(FadeInCase{1, false, 0x7}, FadeInCase{0, true, 0x5}),
                         [](const ::testing::TestParamInfo<FadeInCase>& info) {
                             return info.param.type == 0 ? std::string("Player") : std::string("Other");
                         });

// Nothing would ever step the fade of a model that cannot be drawn: the
// thread must not wait for it for ever.
class UndrawableFadeTest : public ViewOpcodeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UndrawableFadeTest, CompletesAtTheSecondRun) {
    FieldActor* a = Script(146, {8});
    RenderObjectHeader header{};
    const bool has_header = GetParam();
    // The two cases each remove one requirement: a header with nothing to draw, or a draw count
    // without a header.
    a->render_object.header = has_header ? &header : nullptr;
    a->render_object.draw_count = has_header ? 0 : 1;
    RunFrame();
    EXPECT_FALSE(WentOn(a));
    RunFrame();
    EXPECT_TRUE(WentOn(a));
    // The flag is still up, so the thread went on because the model cannot be drawn and not
    // because the fade ended.
    EXPECT_EQ(a->render_object.flags_9C, 0x04);
}

INSTANTIATE_TEST_SUITE_P(Models, UndrawableFadeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("NoPackets") : std::string("NoModelData");
                         });

TEST_F(ViewOpcodeTest, CutPlaneVariants) {
    Emit(189, {Lit(-300), Lit(10), Lit(20), Lit(0x1FF)});
    // Waits split the script into three frames, so the state can be checked between the steps.
    Emit(OP_WAIT, {Lit(1)});
    Emit(190, {});
    Emit(191, {Lit(77)});
    Emit(OP_WAIT, {Lit(1)});
    Emit(192, {});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RenderObjectEntity& obj = a->render_object;
    // Bits unrelated to the cut plane, which must come through all the changes; the last check
    // expects exactly this value again.
    obj.flags_9C = 0x0201;

    RunFrame();
    EXPECT_EQ(obj.script_value9a, -300);
    EXPECT_EQ(obj.script_param97, 10);
    EXPECT_EQ(obj.script_param98, 20);
    // Stored as a byte, so 0x1FF becomes 0xFF.
    EXPECT_EQ(obj.script_param99, 0xFF);
    EXPECT_EQ(obj.flags_9C, 0x0209);

    RunFrame();
    // After both opcodes 0x08 is off and 0x10 is on: the second kind of cut replaces the first and
    // does not add to it.
    EXPECT_EQ(obj.flags_9C, 0x0211);
    EXPECT_EQ(obj.script_value9a, 77);

    RunFrame();
    EXPECT_EQ(obj.flags_9C, 0x0201);
}

// ---- Relighting ----

class RelightTest : public ViewOpcodeTest {
protected:
    FieldActor* Actor155() {
        // The first and last operands exceed a byte on purpose; they are stored as 0x80 and 0xFF.
        FieldActor* a = Script(155, {0x180, 12, 0x1FF});
        // Every angle and coordinate is different, so a swapped argument would be noticed.
        // Positions are whole numbers in 16.16 form.
        a->rot_x = 1, a->rot_y = 2, a->rot_z = 3;
        a->move_speed = 4096;
        a->pos_x = 5 << 16, a->pos_y = -(6 << 16), a->pos_z = 7 << 16;
        a->action_data = animation_;
        return a;
    }
    // The calls each rebuild has to make, with the values set up by Actor155; the colour table
    // calls are left to the tests because their number per run varies.
    void ExpectRebuild(StrictMock<fakes::RenderMock>& render, FieldActor* a) {
        RenderObjectEntity* obj = &a->render_object;
        EXPECT_CALL(render, Pgxp_StoreModelMatrix(&obj->model_matrix, 1, 2, 3, 4096));
        EXPECT_CALL(render, Pgxp_StoreModelPosition16(&obj->model_matrix, 5 << 16, -(6 << 16), 7 << 16));
        EXPECT_CALL(render, Render_DrawObject(obj, &g_RenderLightingBlock));
    }
    // Keeps only the rebuild steps from the log, in the order they were made, so that unrelated
    // calls do not disturb the comparison.
    static std::vector<std::string> Steps() {
        return fakes::LogOnly({"Pgxp_StoreModelMatrix", "Pgxp_StoreModelPosition16", "Render_InitRoomPrimState",
                               "Anim_BuildRotationMatrices", "Render_TransformVertices", "Render_DrawObject",
                               "Render_UpdateClutTable"});
    }
    // Only the address matters: the tests check that this pointer reaches the pose step.
    uint8_t animation_[16] = {};
};

TEST_F(RelightTest, ActorSpawnedThisFrameGetsBothBuffersAtOnce) {
    FieldActor* a = Actor155();
    a->flags = ACTOR_SPAWNED_THIS_FRAME;
    // With slot 1 active both buffers must still be written, 0 first and then 1, which shows that
    // the slot does not pick the buffer in this case.
    g_ActiveDrawSlot = 1;
    StrictMock<fakes::RenderMock> render;
    ExpectRebuild(render, a);
    EXPECT_CALL(render, Render_UpdateClutTable(&a->render_object, 1, 0));
    EXPECT_CALL(render, Render_UpdateClutTable(&a->render_object, 1, 1));
    RunFrame();
    EXPECT_TRUE(WentOn(a));
    // The flags are unchanged: with both buffers done in one run there is no second half to
    // remember.
    EXPECT_EQ(a->flags, ACTOR_SPAWNED_THIS_FRAME);
    EXPECT_EQ(a->render_object.shade, 0x80);
    EXPECT_EQ(a->render_object.lightNegativeY, 12);
    EXPECT_EQ(a->render_object.lightPositiveY, 0xFF);
    EXPECT_EQ(fakes::g_LastPose.obj, &a->render_object);
    EXPECT_EQ(fakes::g_LastPose.animation, animation_);
    EXPECT_EQ(fakes::g_LastPose.frame, 0);
    // Matrix and position come before the pose, the pose before the vertices, and the lighting
    // before the colour tables, each step using what the earlier ones prepared.
    EXPECT_EQ(Steps(), (std::vector<std::string>{"Pgxp_StoreModelMatrix", "Pgxp_StoreModelPosition16",
                                                 "Render_InitRoomPrimState", "Anim_BuildRotationMatrices",
                                                 "Render_TransformVertices", "Render_DrawObject",
                                                 "Render_UpdateClutTable", "Render_UpdateClutTable"}));
}

TEST_F(RelightTest, IntegerModelMatrixIsSetBeforeItsCopiesAreStored) {
    FieldActor* a = Actor155();
    a->rot_x = 0, a->rot_y = 1024, a->rot_z = 0;  // a quarter turn about y
    a->move_speed = 2048;
    a->pos_y = -(6 << 16) + 0x8000;  // -5.5: the integer part is -6
    RenderMatrix& m = a->render_object.model_matrix;
    // Filled with a pattern so that any element the opcode fails to write shows up in the
    // comparison.
    std::memset(&m, 0x5A, sizeof m);
    RenderMatrix seen{};
    // Lenient, because only the two store calls matter here and the rest of the rebuild may run
    // without expectations.
    NiceMock<fakes::RenderMock> render;
    {
        InSequence order;
        // The matrix is copied at the moment of the call; looking at it after the frame would not
        // prove that it was complete by then.
        EXPECT_CALL(render, Pgxp_StoreModelMatrix(&m, 0, 1024, 0, 2048)).WillOnce([&](RenderMatrix* stored, auto...) {
            seen = *stored;
        });
        EXPECT_CALL(render, Pgxp_StoreModelPosition16(&m, 5 << 16, -(6 << 16) + 0x8000, 7 << 16));
    }
    RunFrame();
    // 4096 stands for 1.0 and for a full turn, so 1024 is 90 degrees and a scale of 2048 is one
    // half: each sine of 1 becomes 2048 and each cosine 0.
    const int16_t want[3][3] = {{0, 0, 2048}, {0, 2048, 0}, {-2048, 0, 0}};
    for (int i = 0; i < 3; ++i) EXPECT_THAT(seen.rotation[i], ElementsAreArray(want[i])) << "row " << i;
    // The fraction is dropped downwards: -5.5 gives -6, where rounding toward zero would give -5.
    EXPECT_THAT(seen.translation, ElementsAre(5, -6, 7));
}

TEST_F(RelightTest, OtherActorGetsOneBufferARunOverTwoRuns) {
    FieldActor* a = Actor155();
    // The actor is at frame 9 of its animation, yet the pose below must be built from frame 0.
    a->anim.parts.frame = 9;
    StrictMock<fakes::RenderMock> render;
    {
        // The whole rebuild is repeated in each run and then one buffer is written, the one with
        // the number of the active draw slot.
        InSequence order;
        ExpectRebuild(render, a);
        EXPECT_CALL(render, Render_UpdateClutTable(&a->render_object, 1, 0));
        ExpectRebuild(render, a);
        EXPECT_CALL(render, Render_UpdateClutTable(&a->render_object, 1, 1));
    }
    RunFrame();
    EXPECT_FALSE(WentOn(a));
    // This flag carries the half-finished state to the next run and is cleared once the second
    // buffer is written.
    EXPECT_EQ(a->flags, ACTOR_RELIGHTING);
    EXPECT_EQ(fakes::g_LastPose.frame, 0);

    g_ActiveDrawSlot = 1;  // the buffers swap between frames
    RunFrame();
    EXPECT_TRUE(WentOn(a));
    EXPECT_EQ(a->flags, 0u);
}

// Without an animation pointer the pose step has to be skipped, while the colour tables of both
// buffers are still rebuilt.
TEST_F(RelightTest, ActorWithoutAnimationIsNotPosed) {
    FieldActor* a = Actor155();
    a->action_data = nullptr;
    a->flags = ACTOR_SPAWNED_THIS_FRAME;
    RunFrame();
    EXPECT_TRUE(WentOn(a));
    EXPECT_EQ(fakes::LogOnly({"Anim_BuildRotationMatrices"}).size(), 0u);
    EXPECT_EQ(fakes::LogOnly({"Render_UpdateClutTable"}).size(), 2u);
}

// ---- Layer placement ----

// A loaded geometry block: the room file's payload (header and three 56-byte
// layer records from byte 60, 228 bytes) and, from byte 232, the two native
// layer entries of 64 bytes.
class LayerPlacementTest : public ViewOpcodeTest {
protected:
    // 60 + 3 * 56 is 228, the end of the payload; the native entries begin at 232, the next
    // multiple of 8, and two of them end at 360.
    static constexpr uint32_t kPayload = 228, kNative = 232, kBytes = kNative + 2 * 64;
    void SetUp() override {
        ViewOpcodeTest::SetUp();
        GeomState header{};
        const uint32_t bytes = kBytes;
        // Written as raw bytes because the length goes into a field that has no name of its own.
        std::memcpy(header.pad00, &bytes, 4);
        header.entry_count06 = 2;
        header.entry_offset = kNative;
        std::memcpy(block_, &header, sizeof header);
        g_GameState.geometry_state = block_;
        // The payload size bounds the room file's records, so a layer number past the native
        // entries can be checked against it.
        g_GameState.geometry_disk_bytes = kPayload;
        g_GameState.geometry_disk_entry_offset = 60;
    }
    GeomScrollEntry* At(uint32_t offset) {
        return reinterpret_cast<GeomScrollEntry*>(reinterpret_cast<uint8_t*>(block_) + offset);
    }
    // 64-bit words give the block the alignment that the records read from it need.
    uint64_t block_[kBytes / 8] = {};
};

TEST_F(LayerPlacementTest, NativeLayersThenTheRoomFilesRecords) {
    const struct {
        int32_t layer;
        // Layer 2 is the first without a native entry, and it keeps its own number in the file's
        // table: 60 + 2 * 56 is 172. The count does not start again from 0.
        uint32_t offset;
    } cases[] = {{0, kNative}, {1, kNative + 64}, {2, 60 + 2 * 56}};
    for (const auto& c : cases) Emit(113, {Lit(c.layer), Lit(-3), Lit(4), Lit(0x20)});
    Emit(OP_END, {});
    Load();
    AddActor(1, 0, 1);
    StrictMock<fakes::RenderMock> render;
    InSequence order;
    // The expected address identifies the record that was chosen; the position values are the same
    // for all three.
    for (const auto& c : cases) EXPECT_CALL(render, Render_TransformPoint(At(c.offset), -3, 4, 0x20));
    RunFrame();
}

// Each case breaks one rule for finding a layer's record; the offset replaces the one the fixture
// has set.
struct BadLayerCase {
    const char* name;
    int32_t layer;
    int32_t disk_entry_offset;
    bool geometry;
};

class BadLayerTest : public LayerPlacementTest, public ::testing::WithParamInterface<BadLayerCase> {};

TEST_P(BadLayerTest, IsFatal) {
    const BadLayerCase& c = GetParam();
    // Set after the fixture's SetUp and before the frame, as the opcode looks the offset up when
    // it runs.
    g_GameState.geometry_disk_entry_offset = c.disk_entry_offset;
    if (!c.geometry) g_GameState.geometry_state = nullptr;
    Script(113, {c.layer, 0, 0, 0});
    // Only the frame runs in the child process, and the same message is expected for every case.
    EXPECT_DEATH(RunFrame(), "Original script opcode 113 failed: -1");
}

// The huge number guards the multiplication: in 32 bits 0x7FFFFFFF * 56 would wrap to -56, and
// adding 60 would give offset 4, inside the block. The unaligned record at 170 lies within the
// payload but is not a multiple of 4.
INSTANTIATE_TEST_SUITE_P(
    Layers, BadLayerTest,
    ::testing::Values(BadLayerCase{"PastThePayload", 3, 60, true},      // record at 228..284, payload ends at 228
                      BadLayerCase{"Negative", -1, 60, true},
                      BadLayerCase{"Huge", 0x7FFFFFFF, 60, true},
                      BadLayerCase{"IntoTheHeader", 2, -100, true},     // record at 12
                      BadLayerCase{"Unaligned", 2, 58, true},           // record at 170
                      BadLayerCase{"NoGeometry", 0, 60, false}),
    [](const ::testing::TestParamInfo<BadLayerCase>& info) { return std::string(info.param.name); });

}  // namespace
