// The frame callbacks, the field frame update's order and passes, the floor
// and parent passes, the end-of-frame collection and the rollback.
#include <cstring>
#include <string>

#include "entity_fixture.h"

namespace entitytest {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::InSequence;
using ::testing::IsEmpty;
using ::testing::Return;

// ---------------------------------------------------------------- callbacks

struct Motion {
    // Values are 16.16 fixed point, so 0x10000 is one whole unit. The same triple serves for a
    // velocity and for a position.
    int32_t x, y, z;
};

// The order of the steps shows in the numbers. Acceleration, and gravity when airborne, go into
// the velocity first, then the new velocity and the displacement go into the position. On the
// ground x gives 0x1000 + 1 = 0x1001 and 0x10000 + 0x1001 + 0x100 = 0x11101. In the air y gives
// -0x2000 + 2 + 0x4000 = 0x2002 and 0x20000 + 0x2002 = 0x22002.
TEST_F(EntityTest, ConditionalCallbackRunsThreadsThenIntegrates) {
    struct Case {
        const char* name;
        uint32_t flags;
        Motion velocity, position;
    };
    // Position (1, 2, 3), displacement (0x100, 0, -0x100), velocity
    // (0x1000, -0x2000, 0), acceleration (1, 2, 3), gravity (0x10, 0x4000, 0x20).
    const Case cases[] = {
        {"on the ground", 0, {0x1001, -0x1FFE, 0x3}, {0x11101, 0x1E002, 0x2FF03}},
        {"airborne", ACTOR_AIRBORNE, {0x1011, 0x2002, 0x23}, {0x11111, 0x22002, 0x2FF23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldActor* a = Spawn(3);
        // A plain assignment drops whatever flags spawning set, so the airborne bit alone
        // separates the two cases.
        a->flags = c.flags;
        a->pos_x = 0x10000, a->pos_y = 0x20000, a->pos_z = 0x30000;
        a->delta_x = 0x100, a->delta_y = 0, a->delta_z = -0x100;
        a->motion_x = 0x1000, a->motion_y = -0x2000, a->motion_z = 0;
        a->accel_x = 1, a->accel_y = 2, a->accel_z = 3;
        a->gravity_x = 0x10, a->gravity_y = 0x4000, a->gravity_z = 0x20;
        a->rot_x = 11, a->rot_y = -12, a->rot_z = 13;

        a->frame_callback(a);

        EXPECT_EQ(a->scriptLocals[0], kScriptMarkBase + 3) << "the actor's threads ran";
        EXPECT_EQ(g_CurrentEntity, a);
        EXPECT_EQ(a->motion_x, c.velocity.x);
        EXPECT_EQ(a->motion_y, c.velocity.y);
        EXPECT_EQ(a->motion_z, c.velocity.z);
        EXPECT_EQ(a->pos_x, c.position.x);
        EXPECT_EQ(a->pos_y, c.position.y);
        EXPECT_EQ(a->pos_z, c.position.z);
        // The base position is the one held before this step: base_x stays at 0x10000 while pos_x
        // has moved on. The rollback tests below restore an actor from these fields, so they must
        // be saved before the position changes.
        EXPECT_EQ(a->base_x, 0x10000);
        EXPECT_EQ(a->base_y, 0x20000);
        EXPECT_EQ(a->base_z, 0x30000);
        EXPECT_EQ(a->saved_rot_x, 11);
        EXPECT_EQ(a->saved_rot_y, -12);
        EXPECT_EQ(a->saved_rot_z, 13);
    }
}

// Every input that integration would use is made non-zero or recognisable. If it ran, acceleration
// 9 would show in motion_x, velocity 0x100 would show in pos_y, and base_x would lose its marker
// 0x7777.
TEST_F(EntityTest, ConditionalCallbackOnlyRunsThreadsWhileTheFieldIsFrozen) {
    FieldActor* a = Spawn(3);
    a->flags = ACTOR_AIRBORNE;
    a->pos_x = 0x50000;
    a->base_x = 0x7777;
    a->motion_y = 0x100;
    a->accel_x = 9;
    g_GameStateBlock.flags = GSB_SCRIPTS_FROZEN;
    // Threads marked to run through a freeze still run.
    a->script_node_lists[2]->flags |= SCRIPT_NODE_UNFROZEN;

    a->frame_callback(a);

    EXPECT_EQ(a->scriptLocals[0], kScriptMarkBase + 3);
    EXPECT_EQ(a->pos_x, 0x50000);
    EXPECT_EQ(a->pos_y, 0);
    EXPECT_EQ(a->base_x, 0x7777);
    EXPECT_EQ(a->motion_x, 0);
    EXPECT_EQ(a->motion_y, 0x100);
}

// The callback hands the movement rules a mode index. It is the actor's own mode, here 6, unless a
// state is present and its bits 0x80 and 0x40 read as set and clear, which gives 17. For example
// 0x1B80 & 0xC0 is 0x80, so the higher bits do not matter, while 0xC0 and 0x40 both fall back to
// 6.
TEST_F(EntityTest, PlayerCallbackAppliesMovementRulesForItsInputMode) {
    struct Case {
        const char* name;
        uint32_t lock;
        bool state;
        int32_t stateFlags;
        int expectedMode;  // -1: movement rules not applied
    };
    const Case cases[] = {
        {"action as mode", 0, false, 0, 6},
        {"slowed turn", 0, true, 0x80, 17},
        {"slowed turn among other bits", 0xFE, true, 0x1B80, 17},
        {"both input bits", 0, true, 0xC0, 6},
        {"other input bit", 0, true, 0x40, 6},
        {"movement locked", 0x1, true, 0x80, -1},
    };
    // Lock bit 0 by itself suppresses the movement rules. The case with 0xFE sets the other seven
    // low bits and still expects the rules to be applied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh pools, so the player's local 0 is unset until its thread
        // runs in this very case. SetUp also zeroes the move lock and the field flags, which is
        // why both are written after it.
        SetUp();
        FieldActor* p = Spawn(0);
        FieldActorState state{};
        state.flags = c.stateFlags;
        p->state = c.state ? &state : nullptr;
        // Mode 6 differs from the slowed turn's 17, so the index received tells which source was
        // used.
        p->mode = 6;
        p->flags = 0;
        p->pos_x = 0x10000;
        p->motion_x = 0x20;
        g_FieldMoveLock = c.lock;
        // Integration goes on while frozen for the player.
        g_GameStateBlock.flags = GSB_SCRIPTS_FROZEN;
        fakes::ActorNeighboursMock neighbours;
        if (c.expectedMode < 0) {
            EXPECT_CALL(neighbours, Scene_CheckFlagBits(_, _, _)).Times(0);
        } else {
            // The index is passed by pointer, and the checks must run inside the call. Once the
            // callback has returned, the position has already moved and the order of the steps can
            // no longer be seen.
            EXPECT_CALL(neighbours, Scene_CheckFlagBits(p, g_EntityInputRulesByMode, _))
                .WillOnce([&](void*, SceneFlagRecord* const*, int32_t* index) {
                    EXPECT_EQ(*index, c.expectedMode);
                    EXPECT_EQ(p->scriptLocals[0], kScriptMarkBase) << "threads run first";
                    EXPECT_EQ(p->pos_x, 0x10000) << "movement comes before the integration";
                });
        }
        p->frame_callback(p);
        EXPECT_EQ(p->base_x, 0x10000);
        // The mocked rules change nothing, so the move is the velocity alone: 0x10000 + 0x20. It
        // is expected in the locked case too, since the lock stops the rules but not the
        // integration.
        EXPECT_EQ(p->pos_x, 0x10020);
        TearDown();
    }
}

// ---------------------------------------------------------------- frame order

void RecordingCallback(FieldActor* a) { fakes::Record(("callback " + std::to_string(a->field_sfx_id)).c_str()); }

// These names pick entries out of the call log. The result keeps the order of the calls and not
// the order of this list: a closing menu logs Menu_RunFrameWithArg before Render_BeginSceneLoad,
// although they stand the other way round here.
const std::vector<std::string> kMilestones = {
    "callback 1",         "callback 2",          "Battle_Update",        "Inv_OpenIlkaItemList(0)",
    "Render_BeginSceneLoad", "Menu_RunFrameWithArg", "Pm_RunBatch",       "Entity_UpdateAndRender",
    "Render_SetViewport", "Pgxp_StoreModelMatrix", "Render_DrawEntity",   "Scene_LoadEntityTextures",
    "Pm_RunPrimary",      "Orka_LoadVoiceBank",
};

// Sets up the smallest room that takes both drawing paths: a player with a model, followed in the
// list by a prop without one. Tests that need more actors insert them behind these two or relink
// the list by hand.
class FrameTest : public EntityTest {
protected:
    void SetUp() override {
        // The base setup must come first because it clears the model headers, the sequences and
        // the pools that the next lines fill.
        EntityTest::SetUp();
        // The model and the sequence are registered before the spawn, so that the new player finds
        // them. The sequence's 8 frames leave room for the single steps the tests take.
        SetModel(0);
        SetSequence(0, 21, 8);
        player_ = Spawn(0);      // serial 1, drawn as a model
        // Serials count up from 1 in spawn order, and the log entries "callback 1" and "callback
        // 2" rely on that. Passing the player as the predecessor also makes the list order match
        // the serials.
        prop_ = Spawn(5, 0, player_);  // serial 2, no model
        // The recorder replaces script threads and integration, so positions and angles written by
        // a test reach the later passes unchanged.
        for (FieldActor* a : {player_, prop_}) a->frame_callback = RecordingCallback;
        fakes::ClearLog();
    }
    std::vector<std::string> Milestones() const { return fakes::LogOnly(kMilestones); }

    FieldActor* player_ = nullptr;
    FieldActor* prop_ = nullptr;
};

// Two switches shape the frame. An open menu drops the callbacks, the floor pass, the matrix
// rebuild, the voice bank load and the end-of-frame work, but still draws. A movie keeps the
// callbacks and the end-of-frame work and drops what lies between. With both set, nothing in the
// list runs.
TEST_F(FrameTest, OrderOfTheFramePassesPerFieldState) {
    struct Case {
        const char* name;
        uint32_t F, G;
        std::vector<std::string> expected;
        bool endOfFrame;
    };
    const std::vector<std::string> full = {
        "callback 1",    "callback 2",         "Menu_RunFrameWithArg",     "Pm_RunBatch",
        "Entity_UpdateAndRender", "Render_SetViewport", "Pgxp_StoreModelMatrix", "Render_DrawEntity",
        "Scene_LoadEntityTextures", "Pm_RunPrimary", "Orka_LoadVoiceBank"};
    // A battle frame differs from a field frame in one place: the battle update takes the slot of
    // the menu call, index 2.
    std::vector<std::string> battle = full;
    battle[2] = "Battle_Update";
    const Case cases[] = {
        {"field", 0, 0, full, true},
        {"battle", GSB_BATTLE, 0, battle, true},
        {"menu over the field",
         GSB_MENU_OVER_FIELD,
         0,
         {"Menu_RunFrameWithArg", "Pm_RunBatch", "Render_SetViewport", "Render_DrawEntity",
          "Scene_LoadEntityTextures", "Pm_RunPrimary"},
         false},
        {"battle menu over the field",
         GSB_MENU_OVER_FIELD | GSB_BATTLE,
         0,
         {"Battle_Update", "Pm_RunBatch", "Render_SetViewport", "Render_DrawEntity", "Scene_LoadEntityTextures",
          "Pm_RunPrimary"},
         false},
        {"movie under the menu", GSB_MENU_OVER_FIELD, GS_MOVIE_OWNS_DISPLAY, {}, false},
        {"movie", 0, GS_MOVIE_OWNS_DISPLAY, {"callback 1", "callback 2"}, true},
        {"movie in battle",
         GSB_BATTLE,
         GS_MOVIE_OWNS_DISPLAY,
         {"callback 1", "callback 2"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is set again for every case because a completed frame clears it. Its state
        // afterwards therefore tells whether the end-of-frame pass was reached.
        for (FieldActor* a : {player_, prop_}) a->flags |= ACTOR_SPAWNED_THIS_FRAME;
        fakes::ClearLog();
        g_GameStateBlock.flags = c.F;
        g_GameState.flags = c.G;
        Entity_FrameUpdate();
        EXPECT_THAT(Milestones(), ElementsAreArray(c.expected));
        for (FieldActor* a : {player_, prop_})
            EXPECT_EQ(bool(a->flags & ACTOR_SPAWNED_THIS_FRAME), !c.endOfFrame) << "serial " << a->field_sfx_id;
        // Apart from opening and closing a menu, which no case here does, the frame must leave
        // both flag words as it found them.
        EXPECT_EQ(g_GameStateBlock.flags, c.F);
        EXPECT_EQ(g_GameState.flags, c.G);
    }
}

// A non-zero menu result ends the menu within the same frame. The callbacks are missing from the
// expected order because the frame began under the menu, while the floor pass, matrix rebuild and
// voice bank load are back.
TEST_F(FrameTest, ClosingMenuLetsTheRestOfTheFrameRun) {
    // The menu's result is kept as 16 bits.
    const std::pair<int32_t, int16_t> results[] = {{1, 1}, {0x12345, 0x2345}, {-1, -1}, {0x8000, -0x8000}};
    // The stored result is the low half read as signed: 0x12345 becomes 0x2345 and 0x8000 becomes
    // -0x8000. Negative results close the menu just as positive ones do.
    for (auto [result, kept] : results) {
        SCOPED_TRACE(result);
        // One unrelated bit is set in each flag word, GSB_PAUSED here and 0x1 below. Closing must
        // clear the menu bit and 0x9000 and leave these two standing.
        g_GameStateBlock.flags = GSB_MENU_OVER_FIELD | GSB_PAUSED;
        g_GameState.flags = 0x9000 | 0x1;
        fakes::ClearLog();
        fakes::MenuMock menu;
        EXPECT_CALL(menu, Menu_RunFrameWithArg(&g_BattleMenuActionRecord)).WillOnce(Return(result));

        Entity_FrameUpdate();

        EXPECT_EQ(g_MenuFrameCommand, kept);
        EXPECT_EQ(g_GameStateBlock.flags, uint32_t(GSB_PAUSED));
        EXPECT_EQ(g_GameState.flags, 0x1u);
        EXPECT_THAT(Milestones(), ElementsAre("Menu_RunFrameWithArg", "Render_BeginSceneLoad", "Pm_RunBatch",
                                              "Entity_UpdateAndRender", "Render_SetViewport", "Pgxp_StoreModelMatrix",
                                              "Render_DrawEntity", "Scene_LoadEntityTextures", "Pm_RunPrimary",
                                              "Orka_LoadVoiceBank"));
    }
}

TEST_F(FrameTest, MenuResultZeroKeepsTheMenuOpen) {
    g_GameStateBlock.flags = GSB_MENU_OVER_FIELD;
    g_GameState.flags = 0x9000;
    // The old command 5 shows that a zero result is written as well and not skipped.
    g_MenuFrameCommand = 5;
    Entity_FrameUpdate();
    EXPECT_EQ(g_MenuFrameCommand, 0);
    EXPECT_EQ(g_GameStateBlock.flags, uint32_t(GSB_MENU_OVER_FIELD));
    EXPECT_EQ(g_GameState.flags, 0x9000u);
    EXPECT_THAT(fakes::LogOnly({"Render_BeginSceneLoad"}), IsEmpty());
}

// Opening needs pad bit 0x80, a current player that has a state, no scene change, and none of the
// game bits 0x400, 0x1000 and 0x2000. Bit 0x4000 does not block it, and other buttons may be
// pressed at the same time.
TEST_F(FrameTest, ItemListOpensOnANewPressForAPlayerWithAState) {
    struct Case {
        const char* name;
        bool player, state;
        uint32_t pad, F, G;
        bool opens;
    };
    const Case cases[] = {
        {"opens", true, true, 0x80, 0, 0, true},
        {"opens with other buttons", true, true, 0x8F, 0, 0x4000, true},
        {"other button", true, true, 0x40, 0, 0, false},
        {"no press", true, true, 0, 0, 0, false},
        {"player without state", true, false, 0x80, 0, 0, false},
        {"no player", false, true, 0x80, 0, 0, false},
        {"scene change", true, true, 0x80, GSB_SCENE_CHANGE, 0, false},
        {"game bit 0x400", true, true, 0x80, 0, 0x400, false},
        {"game bit 0x1000", true, true, 0x80, 0, 0x1000, false},
        {"game bit 0x2000", true, true, 0x80, 0, 0x2000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldActorState state{};
        player_->state = c.state ? &state : nullptr;
        // The player actor stays in the list in every case. The "no player" case clears the global
        // pointer alone, which shows that the check goes through that pointer.
        g_PlayerEntity = c.player ? player_ : nullptr;
        g_FieldPadPressed = c.pad;
        // Both words are rewritten for every case, since a case that opens the list leaves the
        // menu bit and 0x9000 behind.
        g_GameStateBlock.flags = c.F;
        g_GameState.flags = c.G;
        // The end-of-frame collection normally clears this bit, but a frame that ends under the
        // menu does not get that far. Clearing it by hand keeps one case from affecting the next.
        player_->flags &= ~ACTOR_ANIM_ADVANCED;
        fakes::ClearLog();

        Entity_FrameUpdate();

        if (c.opens) {
            EXPECT_EQ(g_GameStateBlock.flags, c.F | GSB_MENU_OVER_FIELD);
            // Opening adds 0x9000 to the bits already there, so the case with 0x4000 ends with
            // 0xD000. These are the same bits that closing the menu removes.
            EXPECT_EQ(g_GameState.flags, c.G | 0x9000u);
            // The rest of the frame runs under the menu.
            EXPECT_THAT(Milestones(),
                        ElementsAre("callback 1", "callback 2", "Inv_OpenIlkaItemList(0)", "Render_BeginSceneLoad",
                                    "Menu_RunFrameWithArg", "Pm_RunBatch", "Render_SetViewport", "Render_DrawEntity",
                                    "Scene_LoadEntityTextures", "Pm_RunPrimary"));
        } else {
            EXPECT_EQ(g_GameStateBlock.flags, c.F);
            EXPECT_EQ(g_GameState.flags, c.G);
            EXPECT_THAT(fakes::LogOnly({"Inv_OpenIlkaItemList(0)", "Render_BeginSceneLoad"}), IsEmpty());
        }
    }
}

// The focus is the followed actor's position with y lowered by focusHeight whole units. With a
// height of 4 the player's 0xA0000 becomes 0xA0000 - 0x40000 = 0x60000, and the first model
// actor's -0x10000 becomes -0x50000.
TEST_F(FrameTest, CameraFollowsThePlayerElseTheFirstActorWithAModel) {
    g_GeomScroll.position.focusHeight = 4;
    player_->pos_x = 0x18000, player_->pos_y = 0xA0000, player_->pos_z = -0x30000;
    Entity_FrameUpdate();
    EXPECT_THAT(fakes::g_LastViewportFocus, ElementsAre(0x18000, 0x60000, -0x30000));
    // The transition has to step before the viewport is set, so that the view uses this frame's
    // camera.
    EXPECT_THAT(fakes::LogOnly({"Render_StepCameraTransition", "Render_SetViewport"}),
                ElementsAre("Render_StepCameraTransition", "Render_SetViewport"));

    // Without a player: the first actor in the list that has a model.
    SetModel(3);
    SetArchive({{3, 0}});
    // The list becomes player, prop, first, second. Two candidates with models are needed to show
    // that the earlier one in the list wins.
    FieldActor* first = Spawn(3, 0, prop_);
    FieldActor* second = Spawn(3, 1, first);
    first->pos_x = 0x70000, first->pos_y = -0x10000, first->pos_z = 0x90000;
    second->pos_x = 0x123;
    g_PlayerEntity = nullptr;
    // The old player still heads the list, so it must lose its model as well as the global
    // pointer, or the search would stop at it.
    player_->model_state.model_header = nullptr;
    player_->flags |= ACTOR_NO_MODEL;
    Entity_FrameUpdate();
    EXPECT_THAT(fakes::g_LastViewportFocus, ElementsAre(0x70000, -0x50000, 0x90000));

    // Nothing to follow.
    g_FieldActorListHead = prop_;
    prop_->prev = nullptr;
    prop_->next = nullptr;
    Entity_FrameUpdate();
    // With nothing to follow, the focus is the plain origin. The focus height is still 4 but is
    // not subtracted, otherwise y would be -0x40000.
    EXPECT_THAT(fakes::g_LastViewportFocus, ElementsAre(0, 0, 0));
}

// The integer model matrix as it stands when its precise copy is stored.
struct StoredMatrix {
    // An entry of 4096 stands for 1.0. The translation holds whole units, which are the upper 16
    // bits of a 16.16 position.
    int16_t rotation[3][3];
    int32_t translation[3];
};

// Angles count 4096 to a full turn, so 1024 is a quarter. In "x then y" the matrix is the x turn
// times the y turn: its second row is the y turn's third row negated, -(-4096, 0, 0) = (4096, 0,
// 0). The reverse product would have a different first row, (0, 4096, 0), so the case tells the
// two orders apart.
TEST_F(FrameTest, ModelMatrixIsRotationTimesScaleWithTheIntegerPositionBeforeItsCopiesAreStored) {
    struct Case {
        const char* name;
        int16_t rx, ry, rz;
        uint16_t scale;
        int32_t x, y, z;
        StoredMatrix want;
    };
    // Quarter turns give exact sines; x then y shows the order of the
    // rotations (x applied last).
    const Case cases[] = {
        {"rest", 0, 0, 0, 4096, 0, 0, 0, {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, 0, 0}}},
        {"quarter turn about x", 1024, 0, 0, 4096, 0, 0, 0, {{{4096, 0, 0}, {0, 0, -4096}, {0, 4096, 0}}, {0, 0, 0}}},
        {"quarter turn about y", 0, 1024, 0, 4096, 0, 0, 0, {{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}, {0, 0, 0}}},
        {"quarter turn about z", 0, 0, 1024, 4096, 0, 0, 0, {{{0, -4096, 0}, {4096, 0, 0}, {0, 0, 4096}}, {0, 0, 0}}},
        {"x then y", 1024, 1024, 0, 4096, 0, 0, 0, {{{0, 0, 4096}, {4096, 0, 0}, {0, 4096, 0}}, {0, 0, 0}}},
        {"half scale", 1024, 0, 0, 2048, 0, 0, 0, {{{2048, 0, 0}, {0, 0, -2048}, {0, 2048, 0}}, {0, 0, 0}}},
        {"double scale", 0, 0, 0, 8192, 0, 0, 0, {{{8192, 0, 0}, {0, 8192, 0}, {0, 0, 8192}}, {0, 0, 0}}},
        // The integer part of a 16.16 position rounds towards minus infinity.
        {"position", 0, 0, 0, 4096, 0x18000, -0x28000, 0x7FFFFFFF,
         {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {1, -3, 0x7FFF}}},
        {"fractions only", 0, 0, 0, 4096, -1, 0xFFFF, int32_t(0x80000000u),
         {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {-1, 0, -0x8000}}},
    };
    FieldActor* kept = Spawn(5, 1, player_);  // keeps its own matrix
    // The assignment replaces all flags. Leaving out the floor pass keeps this actor's part in the
    // frame down to the matrix handling under test.
    kept->flags = ACTOR_KEEP_MATRIX | ACTOR_NO_FLOOR;
    // An actor without a callback is allowed: the frame skips the call and still puts the actor
    // through the other passes.
    kept->frame_callback = nullptr;
    RenderMatrix& matrix = player_->render_object.model_matrix;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player_->rot_x = c.rx, player_->rot_y = c.ry, player_->rot_z = c.rz;
        // The scale is taken from move_speed, and the frame also copies it into the model header,
        // which the check on headers_[0] below confirms.
        player_->move_speed = c.scale;
        player_->pos_x = c.x, player_->pos_y = c.y, player_->pos_z = c.z;
        std::memset(&matrix, 0x5A, sizeof matrix);  // nothing left over from the last frame
        std::memset(&kept->render_object.model_matrix, 0x5A, sizeof matrix);
        // This copy is taken while the precise matrix is being stored. Looking at the matrix after
        // the frame alone would not show whether it was already complete at that call.
        StoredMatrix seen{};
        fakes::RenderMock render;
        {
            // The sequence covers just the two Pgxp calls, matrix before position. The shadow
            // expectation lies outside the block, so its place relative to them is left open.
            InSequence order;
            EXPECT_CALL(render, Pgxp_StoreModelMatrix(&matrix, c.rx, c.ry, c.rz, c.scale))
                .WillOnce([&](RenderMatrix* m, int32_t, int32_t, int32_t, int32_t) {
                    std::memcpy(seen.rotation, m->rotation, sizeof seen.rotation);
                    std::memcpy(seen.translation, m->translation, sizeof seen.translation);
                });
            EXPECT_CALL(render, Pgxp_StoreModelPosition16(&matrix, c.x, c.y, c.z));
        }
        EXPECT_CALL(render, Render_DrawActorShadow(player_));
        Entity_FrameUpdate();
        for (int i = 0; i < 3; ++i) {
            EXPECT_THAT(seen.rotation[i], ElementsAreArray(c.want.rotation[i])) << "row " << i;
            EXPECT_THAT(matrix.rotation[i], ElementsAreArray(c.want.rotation[i])) << "row " << i;
        }
        EXPECT_THAT(seen.translation, ElementsAreArray(c.want.translation));
        // The matrix is compared a second time after the frame, so no later pass may have altered
        // it once its copies were stored.
        EXPECT_THAT(matrix.translation, ElementsAreArray(c.want.translation));
        // The angles used for the matrix are also kept in the render object, as unsigned 16-bit
        // values.
        EXPECT_EQ(player_->render_object.table_value2c, uint16_t(c.rx));
        EXPECT_EQ(player_->render_object.table_value2e, uint16_t(c.ry));
        EXPECT_EQ(player_->render_object.table_value30, uint16_t(c.rz));
        EXPECT_EQ(headers_[0].scale, c.scale);
        EXPECT_EQ(kept->render_object.model_matrix.translation[0], 0x5A5A5A5A) << "a kept matrix is not rebuilt";
    }
}

// Hiding a model drops its drawing and its shadow, but its reference points are still computed.
// Either of the two model flags leads to the same value 1 in flags_9C.
TEST_F(FrameTest, ModelFlagAndHiddenModels) {
    struct Case {
        uint32_t flags;
        bool drawn;
        uint16_t modelFlag;
    };
    const Case cases[] = {
        {0, true, 0},
        {ACTOR_MODEL_FLAG_A, true, 1},
        {ACTOR_MODEL_FLAG_B, true, 1},
        {ACTOR_NOT_DRAWN, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        player_->flags = c.flags;
        // Cleared for each case, so that a 1 left by the previous case cannot pass for a fresh
        // result.
        player_->render_object.flags_9C = 0;
        fakes::ClearLog();
        Entity_FrameUpdate();
        // The prop has no model, so the counts belong to the player alone.
        EXPECT_EQ(fakes::LogOnly({"Render_DrawEntity"}).size(), c.drawn ? 1u : 0u);
        EXPECT_EQ(fakes::LogOnly({"Render_DrawActorShadow"}).size(), c.drawn ? 1u : 0u);
        EXPECT_EQ(fakes::LogOnly({"Render_TransformSkinnedVertices"}).size(), 1u) << "reference points either way";
        EXPECT_EQ(player_->render_object.flags_9C, c.modelFlag);
    }
}

// Positions are reduced to whole units by rounding down: 0x5FFFF gives 5 and -0x28000, which is
// -2.5, gives -3. In the other direction the bound point's words are read as signed 16-bit values
// and scaled up, so 0xFFF0 is -16 and becomes -16 * 0x10000.
TEST_F(FrameTest, ActorsWithoutModelDrawingTrackTheirPositions) {
    // No model: the hit body sits at the integer position.
    prop_->pos_x = 0x5FFFF, prop_->pos_y = -0x28000, prop_->pos_z = 0x7FFF0000;
    // Bound to its model: the position follows the model's bound point.
    FieldActor* bound = Spawn(5, 1, prop_);
    bound->flags = ACTOR_NO_MODEL | ACTOR_FOLLOWS_BOUND | ACTOR_NO_FLOOR;
    bound->frame_callback = nullptr;
    bound->render_object.rotation_overrides[0] = {0xFFF0, 7, 0x8000, 1, 0};
    bound->render_object.hit_body = {11, 12, 13, 0, 0, 0};
    // Not drawn but with a model: the hit body is the model's business.
    player_->flags |= ACTOR_NO_MODEL;
    player_->render_object.hit_body = {21, 22, 23, 0, 0, 0};

    Entity_FrameUpdate();

    EXPECT_EQ(prop_->render_object.hit_body.value0, 5);
    EXPECT_EQ(prop_->render_object.hit_body.value1, -3);
    EXPECT_EQ(prop_->render_object.hit_body.value2, 0x7FFF);
    EXPECT_EQ(bound->pos_x, -16 * kOne);
    EXPECT_EQ(bound->pos_y, 7 * kOne);
    EXPECT_EQ(bound->pos_z, int32_t(0x80000000u));
    // For the bound actor the model drives the position, so its hit body must keep the values set
    // above.
    EXPECT_EQ(bound->render_object.hit_body.value0, 11);
    EXPECT_EQ(player_->render_object.hit_body.value0, 21);
    EXPECT_THAT(fakes::LogOnly({"Render_DrawEntity", "Pgxp_StoreModelMatrix", "Orka_LoadVoiceBank"}), IsEmpty());
}

// A freeze halts the animation of other actors but not the player's. Game bit 0x40000 stops the
// player's animation and also hides the player. The two act independently, so with both set
// neither actor advances.
TEST_F(FrameTest, AnimationPassPerFieldState) {
    SetModel(3);
    SetSequence(3, 0, 8);
    SetArchive({{3, 0}});
    FieldActor* other = Spawn(3, 0, prop_);
    other->frame_callback = RecordingCallback;
    struct Case {
        const char* name;
        uint32_t F, G;
        bool player, other;
    };
    const Case cases[] = {
        {"field", 0, 0, true, true},
        {"frozen", GSB_SCRIPTS_FROZEN, 0, true, false},
        {"player hidden", 0, 0x40000, false, true},
        {"frozen and player hidden", GSB_SCRIPTS_FROZEN, 0x40000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from zero, one step is exactly 0x10000, so a skipped step and a double step
        // would both show.
        player_->anim.fixed = other->anim.fixed = 0;
        g_GameStateBlock.flags = c.F;
        g_GameState.flags = c.G;
        fakes::ClearLog();
        Entity_FrameUpdate();
        EXPECT_EQ(player_->anim.fixed, c.player ? kOne : 0);
        EXPECT_EQ(other->anim.fixed, c.other ? kOne : 0);
        // A frozen actor is still drawn, so the count stays at 2 under a freeze and falls to 1
        // when the player is hidden.
        EXPECT_EQ(fakes::LogOnly({"Render_DrawEntity"}).size(), (c.G & 0x40000) ? 1u : 2u);
        EXPECT_FALSE(player_->flags & ACTOR_ANIM_ADVANCED) << "cleared by the collection";
    }
}

// The follower must show its parent's action and frame even though it is visited first. The parent
// therefore has to be advanced when the follower needs it, and must not be advanced again when its
// own turn in the list comes.
TEST_F(FrameTest, AttachedActorMirrorsItsParentEveryFrame) {
    SetSequence(0, 3, 5);
    SetSequence(5, 21, 8);
    SetSequence(5, 3, 6);
    SetSequence(5, 1, 6);
    // The follower comes before its parent in the list.
    prop_->parent = player_;
    prop_->flags = ACTOR_FOLLOWS_PARENT_ANIM | ACTOR_NO_FLOOR | ACTOR_NO_CONTACTS;
    // The follower starts in an action the player is not in, so the very first frame already has
    // to bring it into line.
    Entity_SetActionMode(prop_, 1);
    player_->flags |= ACTOR_HAS_ATTACHED;
    // The list is relinked by hand to prop, player. Both directions and both ends must be set,
    // since the passes walk these links.
    g_FieldActorListHead = prop_;
    prop_->prev = nullptr;
    prop_->next = player_;
    player_->prev = prop_;
    player_->next = nullptr;

    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        // The change restarts the player's animation, so the final value counts frames 2 and 3
        // alone: 2 * 0x10000. Advancing twice a frame would give 4 * 0x10000. Both new sequences
        // are longer than two frames, so no wrap hides the count.
        if (frame == 2) Entity_SetActionMode(player_, 3);
        Entity_FrameUpdate();
        EXPECT_EQ(prop_->mode, player_->mode);
        EXPECT_EQ(prop_->anim.fixed, player_->anim.fixed);
        // The follower takes the parent's action number but plays the sequence of its own type, 5.
        EXPECT_EQ(prop_->action_data, sequences_[5][player_->mode]);
    }
    EXPECT_EQ(player_->mode, 3);
    EXPECT_EQ(player_->anim.fixed, 2 * kOne) << "advanced once a frame";
}

// ---------------------------------------------------------------- passes

TEST_F(EntityTest, FloorPassResolvesActorsInOrderAfterThePlayersWallResponse) {
    // Without a predecessor a new actor goes to the head of the list, so these spawns build a, b,
    // c, and the player is then placed behind c. Actor b has no floor handling and is passed over.
    FieldActor* c = Spawn(3);
    FieldActor* b = Spawn(3);
    b->flags = ACTOR_NO_FLOOR;
    FieldActor* a = Spawn(3);
    a->flags = 0;
    c->flags = 0;
    FieldActor* p = Spawn(0, 0, c);
    p->flags = 0;
    // Bit 0x4 of the move lock calls for the player's wall response. 0xB holds the other three low
    // bits, which do not ask for it.
    for (uint32_t lock : {0x4u, 0xBu}) {
        SCOPED_TRACE(lock);
        g_FieldMoveLock = lock;
        fakes::ActorNeighboursMock neighbours;
        // The wall response must precede the whole floor pass, even though the player is last in
        // the list, so that the floor is resolved at the corrected position.
        InSequence order;
        if (lock & 0x4) EXPECT_CALL(neighbours, Entity_ApplyCollisionResponse(p));
        EXPECT_CALL(neighbours, Entity_UpdateAndRender(a));
        EXPECT_CALL(neighbours, Entity_UpdateAndRender(c));
        EXPECT_CALL(neighbours, Entity_UpdateAndRender(p));
        Entity_UpdateList();
    }
}

// Copying needs both the flag and a parent. The attached actor has a parent without the flag, the
// orphan has the flag without a parent, and both keep their marker 99.
TEST_F(EntityTest, AttachedActorsCopyTheirParentsPlacement) {
    FieldActor* parent = Spawn(3);
    FieldActor* copier = Spawn(3);
    FieldActor* attached = Spawn(3);
    FieldActor* orphan = Spawn(3);
    parent->pos_x = 1, parent->pos_y = 2, parent->pos_z = 3;
    parent->rot_x = 4, parent->rot_y = 5, parent->rot_z = 6;
    copier->parent = attached->parent = parent;
    copier->flags |= ACTOR_COPIES_PARENT_POSITION;
    orphan->flags |= ACTOR_COPIES_PARENT_POSITION;
    attached->pos_x = orphan->pos_x = 99;

    Entity_CopyParentPosition();

    EXPECT_EQ(copier->pos_x, 1);
    EXPECT_EQ(copier->pos_y, 2);
    EXPECT_EQ(copier->pos_z, 3);
    EXPECT_EQ(copier->rot_x, 4);
    EXPECT_EQ(copier->rot_y, 5);
    EXPECT_EQ(copier->rot_z, 6);
    EXPECT_EQ(attached->pos_x, 99);
    EXPECT_EQ(attached->rot_y, 0);
    EXPECT_EQ(orphan->pos_x, 99);
}

// ---------------------------------------------------------------- collection

TEST_F(EntityTest, CollectionRemovesTheDeadAndTheChildrenOfTheDead) {
    SetModel(0);
    FieldActor* alive = Spawn(3);
    FieldActor* player = Spawn(0, 0, alive);
    FieldActor* child = Spawn(3, 1, player);
    FieldActor* dead = Spawn(3, 2, child);
    FieldActor* grandchild = Spawn(3, 3, dead);
    // The player's model occupies the first work slot, so the test can later check that removal
    // gives the slot back.
    ASSERT_EQ(player->allocation_block, Slot(0));
    player->flags |= ACTOR_DEAD;
    dead->flags |= ACTOR_DEAD;
    child->parent = player;
    grandchild->parent = alive;
    alive->flags |= ACTOR_ANIM_ADVANCED;
    grandchild->flags |= ACTOR_ANIM_ADVANCED;
    g_FieldMoveLock = 0xFF;
    FieldActor* oldFreeHead = g_EntityFreeListHead;

    fakes::ActorNeighboursMock neighbours;
    {
        InSequence order;
        // Each removed actor's table is released once, in list order.
        EXPECT_CALL(neighbours, Scene_FreeEntityTable(player));
        EXPECT_CALL(neighbours, Scene_FreeEntityTable(child));
        EXPECT_CALL(neighbours, Scene_FreeEntityTable(dead));
    }
    Entity_CollectGarbage();

    EXPECT_THAT(List(), ElementsAre(alive, grandchild));
    ExpectLinksConsistent();
    // Going by the values, this counter holds the number of actors in use: two survive here.
    EXPECT_EQ(g_EntityFreePoolCount, 2);
    EXPECT_EQ(g_PlayerEntity, nullptr);
    // Removing the player releases lock bits 0x1, 0x4 and 0x8: 0xFF less 0x0D is 0xF2. The
    // remaining bits stay as they were.
    EXPECT_EQ(g_FieldMoveLock, 0xF2u);
    EXPECT_EQ(g_EntityAllocationTable[0].address, nullptr);
    const std::vector<FieldActor*> free = FreeList();
    ASSERT_GE(free.size(), 4u);
    // Each freed record goes to the head of the free list, so the records stand in reverse order
    // of removal, in front of the old head.
    EXPECT_EQ(free[0], dead);
    EXPECT_EQ(free[1], child);
    EXPECT_EQ(free[2], player);
    EXPECT_EQ(free[3], oldFreeHead);
    EXPECT_EQ(free.size(), size_t(kEntityPoolSize - 2));
    EXPECT_FALSE(alive->flags & ACTOR_ANIM_ADVANCED);
    EXPECT_FALSE(grandchild->flags & ACTOR_ANIM_ADVANCED);
    // The work slot is available again.
    EXPECT_EQ(Entity_AllocBlock(1), Slot(0));
}

// The actor removed here was spawned last and heads the list. Its removal must therefore move the
// head to the player and clear the player's prev link.
TEST_F(EntityTest, RemovingAnotherActorLeavesThePlayerAndTheMoveLock) {
    FieldActor* player = Spawn(0);
    FieldActor* other = Spawn(3);
    other->flags |= ACTOR_DEAD;
    g_FieldMoveLock = 0xFF;
    Entity_CollectGarbage();
    EXPECT_EQ(g_PlayerEntity, player);
    EXPECT_EQ(g_FieldMoveLock, 0xFFu);
    EXPECT_THAT(List(), ElementsAre(player));
    EXPECT_EQ(player->prev, nullptr);
}

TEST_F(EntityTest, DeadActorsLeaveWithTheirThreadsAtTheEndOfTheFrame) {
    auto freeThreads = [] {
        int n = 0;
        for (ScriptNode* node = g_ScriptNodeFreeListHead; node; node = node->next) ++n;
        return n;
    };
    FieldActor* stays = Spawn(3);
    FieldActor* goes = Spawn(4);
    // Without callbacks the threads do not run, so the scripts cannot reach their end instruction.
    // The node that comes back must then have been released by the removal itself.
    stays->frame_callback = goes->frame_callback = nullptr;
    const int before = freeThreads();
    goes->flags |= ACTOR_DEAD;
    Entity_FrameUpdate();
    EXPECT_THAT(List(), ElementsAre(stays));
    // An actor starts with one main thread, so exactly one node returns. The check below makes
    // sure the survivor's thread was not the one taken.
    EXPECT_EQ(freeThreads(), before + 1);
    EXPECT_EQ(stays->script_node_lists[2]->current.script, reinterpret_cast<uint32_t*>(ScriptOf(3)));
}

// A root, its child and its grandchild leave together when the root dies,
// with every thread of all three: room after room of such deaths in one room
// must not use up the 72 threads, and no survivor may stay linked to a freed
// record.
TEST_F(EntityTest, DeathTakesEveryDescendantAndItsThreads) {
    auto freeThreads = [] {
        int n = 0;
        for (ScriptNode* node = g_ScriptNodeFreeListHead; node; node = node->next) ++n;
        return n;
    };
    FieldActor* stays = Spawn(5);
    stays->frame_callback = nullptr;
    const int before = freeThreads();
    for (int round = 0; round < 40; ++round) {
        FieldActor* root = Spawn(3, 0, stays);
        FieldActor* child = Spawn(3, 1, root);
        // The grandchild is met before the child and the root, so a single forward walk that looks
        // at the direct parent alone would miss it. It would then outlive the record its parent
        // field points to.
        FieldActor* grandchild = Spawn(3, 2);  // at the head: before its parent in the list
        ASSERT_NE(grandchild, nullptr) << round;
        child->parent = root;
        grandchild->parent = child;
        // A second thread on the child, as a contact or event thread would be.
        ScriptNode* extra = Script_AllocNode(reinterpret_cast<uint32_t*>(ScriptOf(3)), child->script_node_lists[2]);
        ASSERT_NE(extra, nullptr) << round;
        for (FieldActor* a : {root, child, grandchild}) a->frame_callback = nullptr;
        root->flags |= ACTOR_DEAD;
        Entity_FrameUpdate();
        ASSERT_THAT(List(), ElementsAre(stays)) << round;
        // Comparing with the count taken before the first round catches a lost thread at once, and
        // also a node that was put back twice.
        ASSERT_EQ(freeThreads(), before) << round;
        ASSERT_EQ(g_EntityFreePoolCount, 1) << round;
    }
}

// ---------------------------------------------------------------- rollback

TEST_F(EntityTest, RollbackPutsBackTheParentFirstThenTheSiblings) {
    FieldActor* root = Spawn(3);
    FieldActor* child1 = Spawn(3);
    FieldActor* child2 = Spawn(3);
    FieldActor* grand1 = Spawn(3);
    FieldActor* grand2 = Spawn(3);
    FieldActor* other = Spawn(3);
    child1->parent = child2->parent = root;
    grand1->parent = grand2->parent = child1;
    // The values are not read. The array supplies two distinct addresses for each of the six
    // actors, so a face and its mirror differ until a rollback makes them equal.
    int32_t faces[12];
    int i = 0;
    for (FieldActor* a : List()) {
        a->flags = 0;
        // Every actor gets its own base values and a position of -1, which matches none of them. A
        // position copied from the wrong actor would therefore be noticed.
        a->base_x = i, a->base_y = 100 + i, a->base_z = 200 + i;
        a->pos_x = a->pos_y = a->pos_z = -1;
        a->collision_face = &faces[2 * i];
        a->collision_face_mirror = &faces[2 * i + 1];
        ++i;
    }

    Entity_RollbackPositionHierarchy(grand1);

    for (FieldActor* a : {root, child1, child2, grand1, grand2}) {
        EXPECT_EQ(a->pos_x, a->base_x);
        EXPECT_EQ(a->pos_y, a->base_y);
        EXPECT_EQ(a->pos_z, a->base_z);
        EXPECT_EQ(a->collision_face, a->collision_face_mirror);
    }
    // The mark goes on the root alone, although the call named a grandchild. The flags were zeroed
    // above, so the comparison also rules out other bits being set.
    EXPECT_EQ(root->flags, ACTOR_ROLLED_BACK);
    for (FieldActor* a : {child1, child2, grand1, grand2}) EXPECT_EQ(a->flags, 0u);
    EXPECT_EQ(other->pos_x, -1);
    EXPECT_NE(other->collision_face, other->collision_face_mirror);

    // An actor without a parent is its own root, so it is both restored and marked.
    Entity_RollbackPositionHierarchy(other);
    EXPECT_EQ(other->flags, ACTOR_ROLLED_BACK);
    EXPECT_EQ(other->pos_z, other->base_z);
    EXPECT_EQ(other->collision_face, other->collision_face_mirror);
}

}  // namespace
}  // namespace entitytest
