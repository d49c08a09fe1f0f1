// The battle's endings and pauses, frame by frame: victory with its rewards,
// revive, game over with its end panel, escape, withdrawal, rest and pause,
// cut-off.
#include <algorithm>
#include <sstream>

#include "battle_fixture.h"
#include "command_fixture.h"
#include "libgpu/libgpu.h"

namespace {

using battletest::BattleFixture;
using battletest::RecordedClass;
using ::testing::ElementsAre;

// Drives the battle's closing and pausing modes one frame at a time: 2 victory, 3 player down, 4
// escape, 5 withdrawal, 6 rest, 7 pause and 8 cut-off. A test sets the mode, or starts the victory
// by its function, and follows g_BattleStepIndex as the steps advance. Steps wait for animations,
// fades or menu answers, and the tests supply these by hand with Ended, AtFrame, ClearFades and
// menu_result_. Modes that finish the battle are checked through ExpectEnded with their end code:
// 9, -1, 10, 11 or 12.
class Endings : public BattleFixture {
protected:
    size_t Count(uint16_t sound) const { return size_t(std::count(sounds_.begin(), sounds_.end(), sound)); }
    static size_t Logged(const char* name) { return fakes::LogOnly({name}).size(); }
    // The log lines that begin with `prefix`.
    static std::vector<std::string> LoggedStarting(const std::string& prefix) {
        // The lines keep their order in the log, so a whole sequence of calls can be compared at
        // once.
        std::vector<std::string> out;
        for (const std::string& line : fakes::CallLog())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    // Runs frames until `done` holds, at most `limit`; the frames run.
    template <class F>
    int RunUntil(F done, int limit = 200) {
        // The condition is tested before each frame, so the result is 0 if it already holds. A
        // result equal to the limit means that it may never have come true, which is why callers
        // expect less than 200.
        int n = 0;
        while (!done() && n < limit) {
            Frame();
            ++n;
        }
        return n;
    }
    // Frames that keep the step index where it is, then the one that moves on.
    int FramesInStep() {
        // The mode is watched too, because a final step may leave the mode altogether. The frame
        // that moves on is counted: a step with 16 timed frames gives 17.
        const uint8_t step = g_BattleStepIndex;
        const int32_t mode = g_BattleModeState;
        return RunUntil([&] { return g_BattleStepIndex != step || g_BattleModeState != mode; }) ;
    }
    // An enemy actor of the room that is a part of the multi-part enemy `body`.
    FieldActor* Part(FieldActor* body) {
        // A part needs both the kind in its core and the parent link; Enemy() supplies the core.
        FieldActor* p = Enemy();
        CoreOf(p).identity.kind = 1;
        p->parent = body;
        return p;
    }
    // Bits 0x2 and 0x4 mark a running fade. Clearing both tells the battle code that the fade has
    // ended, whichever of the two started it.
    static void ClearFades(FieldActor* a) { a->render_object.flags_9C &= ~0x6; }
    static void ClearSceneFade() { g_GameState.scene_object.flags_9C &= ~0x6; }
};

// ---- Victory ----

TEST_F(Endings, VictoryPosesGrantsTheRewardsAndWaitsForTheResultScreen) {
    FieldActor* p = Player();
    StartBattle();
    g_BattleExpReward = 345;
    g_BattleVnBonusReward = 7;
    g_BattleRewardSlots[0] = BattleRewardSlot{5, -1};
    const int32_t process = StartRecordedProcess(20);
    ASSERT_GE(process, 0);
    fakes::ModsScript mods;
    std::vector<std::pair<int32_t, BattleRewardSlot*>> rewards;
    // Keeps the experience and the list pointer of the reward hook and answers 0 to every hook, so
    // the battle goes on as usual.
    mods.other = [&](int32_t id, void* payload) {
        if (id == VN_HOOK_BATTLE_REWARDS) {
            const auto* hook = static_cast<VnHookRewards*>(payload);
            rewards.push_back({hook->exp, hook->list});
        }
        return 0;
    };
    // Both are preset so that the start of the victory has something to clear: the flag must go
    // and the motion must stop.
    p->flags |= 0x100;
    p->motion_x = 77;

    Battle_StartDeathAnim();
    EXPECT_EQ(g_BattleModeState, 2);
    EXPECT_EQ(p->mode, 20);
    EXPECT_EQ(Count(1115), 1u);
    EXPECT_TRUE(g_GameState.flags & 0x8000);
    EXPECT_TRUE(g_FieldMoveLock & 1);
    EXPECT_FALSE(p->flags & 0x100);
    EXPECT_EQ(p->motion_x, 0);

    // Frame 9 is the last one before the rewards: neither the step nor the hook may move yet.
    AtFrame(p, 9);
    Frame();
    EXPECT_EQ(g_BattleStepIndex, 0);
    EXPECT_TRUE(rewards.empty());
    RecordedClass::calls.clear();
    AtFrame(p, 10);
    fakes::ClearLog();
    Frame();
    EXPECT_EQ(g_BattleStepIndex, 1);
    EXPECT_TRUE(p->flags & 0x100);
    ASSERT_EQ(rewards.size(), 1u);
    EXPECT_EQ(rewards[0].first, 345);
    // The hook gets the global list itself and not a copy, so a change made through the pointer
    // reaches the battle's own slots.
    EXPECT_EQ(rewards[0].second, g_BattleRewardSlots);
    EXPECT_EQ(g_SaveRuntimeState.player.ilka.vn_bonus_pool, 7) << "the bonus reaches the save record";
    EXPECT_THAT(RecordedClass::calls, ElementsAre("stop 20"));
    EXPECT_EQ(Logged("Render_BeginSceneLoad"), 1u);

    // The result screen is open until the menus answer 1000.
    menu_result_ = 5;
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(g_BattleStepIndex, 1);
    menu_result_ = 1000;
    Frame();
    EXPECT_EQ(g_BattleStepIndex, 2);
    EXPECT_FALSE(p->flags & 0x100);
    // Taken back at once, so that the steps after the result screen do not see the closing answer
    // again.
    menu_result_ = 0;
    AtFrame(p, 15);
    Frame();
    EXPECT_EQ(g_BattleStepIndex, 2) << "the pose plays to its end";
    Ended(p);
    Frame();
    EXPECT_EQ(p->mode, 21);
    EXPECT_EQ(g_BattleStepIndex, 3);
    fakes::ClearLog();
    EXPECT_LT(RunUntil([] { return g_BattleModeState != 2; }), 200);
    ExpectEnded(9);
    EXPECT_FALSE(g_GameState.flags & 0x8000);
    // Checked again after the whole ending, because granting twice would pay out the rewards
    // twice.
    EXPECT_EQ(rewards.size(), 1u);
}

TEST_F(Endings, AHeldVictoryHasNoPoseAndEndsInItsOwnAction) {
    FieldActor* p = Player();
    StartBattle();
    // A held victory skips pose and sound, so the player keeps action 4 and the rewards step comes
    // on the first frame.
    g_GameStateBlock.flags |= GSB_HELD_800;
    Entity_SetActionMode(p, 4);
    Battle_StartDeathAnim();
    EXPECT_EQ(p->mode, 4);
    EXPECT_EQ(Count(1115), 0u);
    Frame();
    EXPECT_EQ(g_BattleStepIndex, 1) << "no pose to wait for";
    menu_result_ = 1000;
    Frame();
    menu_result_ = 0;
    Ended(p);
    Frame();
    // 24 replaces the 21 of an ordinary victory, and both held flags are used up with it.
    EXPECT_EQ(p->mode, 24);
    EXPECT_EQ(g_GameStateBlock.flags & (GSB_HELD_800 | GSB_HELD_1000), 0u);
}

// The rewards come at the pose's frame 10, or at the end of a pose that is
// shorter or steps past frame 10.
TEST_F(Endings, VictoryFiresAtFrameTenOrLaterOrAtThePosesEnd) {
    struct Case {
        const char* name;
        int last_frame;
        int frame;
        bool fires;
    };
    // The rule is "frame at least 10, or last frame reached": 12 fires although 10 was never seen,
    // 6 of 6 fires although 10 can never come, and 5 of 6 still waits.
    const Case cases[] = {
        {"before frame 10", 20, 9, false},
        {"frame 10", 20, 10, true},
        {"stepped past frame 10", 20, 12, true},
        {"a short pose at its last frame", 6, 6, true},
        {"a short pose playing", 6, 5, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Arrange();
        SetLastFrame(battletest::kPlayerType, 20, k.last_frame);
        FieldActor* p = Player();
        StartBattle();
        Battle_StartDeathAnim();
        AtFrame(p, k.frame);
        // Several frames are run to show that a waiting row keeps waiting. A row that fires stops
        // at step 1, where the result screen holds it.
        for (int i = 0; i < 3; ++i) Frame();
        EXPECT_EQ(g_BattleStepIndex, k.fires ? 1 : 0);
    }
}

// ---- Revive ----

TEST_F(Endings, ReviveFrameByFrame) {
    struct Case {
        const char* name;
        bool automatic;
        int revives_in_bag;
        bool enemy_left;
        int revives_after;
    };
    // An automatic revive comes before the bag, so the item in the first row is kept. In the last
    // row the item is still used before the battle turns to victory.
    const Case cases[] = {
        {"automatic revive keeps the bag", true, 1, true, 1},
        {"automatic revive without a Revive", true, 0, true, 0},
        {"a Revive is used up", false, 2, true, 1},
        {"no enemy left: straight to the victory", false, 1, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Arrange();
        FieldActor* p = Player();
        if (k.enemy_left) Enemy();
        StartBattle();
        int16_t* bag = g_SaveRuntimeState.player.runtime.inventory.slots;
        // Item number 18 goes into slots 2 and 5, so the search has to look past empty slots and
        // may remove only one.
        for (int i = 0; i < k.revives_in_bag; ++i) bag[2 + 3 * i] = 18;
        Combatant& c = Core();
        if (k.automatic) c.stateFlags |= COMBATANT_AUTO_REVIVE;
        c.curHP = 0;
        c.currentVn = 3 << 16;
        c.panelA.timer = 2;
        p->render_object.projected_x = 140;
        p->render_object.projected_y = 90;
        g_BattleModeState = 3;
        RenderObjectEntity& scene = g_GameState.scene_object;

        // Down: the player falls, then is held.
        Frame();
        EXPECT_EQ(p->mode, 19);
        EXPECT_EQ(g_BattleStepIndex, 0);
        EXPECT_THAT(fakes::LogOnly({"Battle_DrawStatusPanel(0,0,2)"}), ElementsAre("Battle_DrawStatusPanel(0,0,2)"));
        AtFrame(p, battletest::kDefaultLastFrame);
        Frame();
        EXPECT_EQ(g_BattleStepIndex, 1);
        EXPECT_TRUE(p->flags & 0x100);

        // 16 frames of flat colour brightening to white, both models alike;
        // then white and 30-frame fades.
        fakes::ClearLog();
        fades_.clear();
        // The timer runs 16 frames, and the seventeenth sets full white, starts the fades and
        // moves on.
        EXPECT_EQ(FramesInStep(), 17);
        std::vector<std::string> expected;
        // For t = 16 the level is 255 - 128 = 127 and for t = 1 it is 247. Each line is expected
        // twice, once for the player's model and once for the scene's.
        for (int t = 16; t >= 1; --t) {
            const std::string v = std::to_string(255 - 8 * t);
            expected.insert(expected.end(), 2, "Render_FadeEntityColor(" + v + "," + v + "," + v + ")");
        }
        expected.insert(expected.end(), 2, "Render_FadeEntityColor(255,255,255)");
        EXPECT_EQ(LoggedStarting("Render_FadeEntityColor("), expected);
        EXPECT_THAT(FadesOf(&p->render_object), ElementsAre(30));
        EXPECT_THAT(FadesOf(&scene), ElementsAre(30));
        EXPECT_TRUE(p->render_object.flags_9C & 0x2);
        EXPECT_TRUE(scene.flags_9C & 0x2);

        // The effect waits for both fades.
        for (int i = 0; i < 3; ++i) Frame();
        // Only the player's fade has ended here, so the step must stay at 2 until the scene's has
        // ended too.
        ClearFades(p);
        Frame();
        EXPECT_EQ(g_BattleStepIndex, 2);
        RecordedClass::calls.clear();
        ClearSceneFade();
        Frame();
        EXPECT_EQ(g_BattleStepIndex, 3);
        EXPECT_THAT(RecordedClass::calls, ElementsAre("initialize 105"));
        EXPECT_EQ(Count(1199), 1u);

        // 52 frames, then getting up at frame 35 under a fade to white.
        fades_.clear();
        EXPECT_EQ(FramesInStep(), 53);
        EXPECT_EQ(p->mode, 15);
        // Getting up begins at frame 35 rather than at 0, with the previous position set one frame
        // behind.
        EXPECT_EQ(p->anim.fixed, 35 << 16);
        EXPECT_EQ(p->anim_prev, 34 << 16);
        EXPECT_EQ(p->render_object.variant_visible, 1);
        EXPECT_TRUE(p->render_object.flags_9C & 0x4);
        EXPECT_TRUE(scene.flags_9C & 0x4);
        EXPECT_THAT(FadesOf(&p->render_object), ElementsAre(30));
        EXPECT_THAT(FadesOf(&scene), ElementsAre(30));

        // The timer counts from 30 to 16, then the player is free again.
        EXPECT_EQ(FramesInStep(), 15);
        EXPECT_FALSE(p->flags & 0x100);
        fakes::ClearLog();
        EXPECT_EQ(FramesInStep(), 17);
        expected.clear();
        // The way back from white: t = 16 gives 255 and t = 1 gives 135. The seventeenth frame
        // moves on without another colour call.
        for (int t = 16; t >= 1; --t) {
            const std::string v = std::to_string(8 * t + 127);
            expected.insert(expected.end(), 2, "Render_FadeEntityColor(" + v + "," + v + "," + v + ")");
        }
        EXPECT_EQ(LoggedStarting("Render_FadeEntityColor("), expected);
        EXPECT_TRUE(p->render_object.flags_9C & 0x20);

        // Back to the idle action once getting up has ended, then up.
        Frame();
        EXPECT_EQ(g_BattleStepIndex, 6);
        // Step 6 does not end by a timer but waits for the getting-up animation, so the test has
        // to end it.
        Ended(p);
        Frame();
        EXPECT_EQ(p->mode, 4);
        EXPECT_EQ(g_BattleStepIndex, 7);
        Frame();
        EXPECT_EQ(g_BattleStepIndex, 0);
        // 3 units shifted from 16 to 14 places are a quarter: 196608 becomes 49152.
        EXPECT_EQ(c.currentVn, 3 << 14);
        EXPECT_EQ(c.curHP, 50);
        EXPECT_EQ(c.panelB.value, 50);
        EXPECT_EQ(c.panelB.x, 140);
        EXPECT_EQ(c.panelB.y, 90);
        EXPECT_EQ(c.panelB.style, 1);
        // The automatic revive works once; its flag is gone afterwards in every row.
        EXPECT_EQ(c.stateFlags & COMBATANT_AUTO_REVIVE, 0);
        EXPECT_EQ(g_BattleEnemyHoldTimer, 90);
        // Back in the fight with the grace period and the new HP shown; the
        // victory resets the state again.
        EXPECT_EQ(c.panelB.timer, k.enemy_left ? 30 : 0);
        EXPECT_EQ((c.stateFlags & COMBATANT_GRACE) != 0, k.enemy_left);
        EXPECT_EQ(g_BattleModeState, k.enemy_left ? 0 : 2);
        EXPECT_EQ(g_BattleEnemyEscapeFlag, k.enemy_left ? 1 : 0);
        EXPECT_EQ(std::count(bag, bag + 10, 18), k.revives_after);
        EXPECT_TRUE(g_GameStateBlock.flags & GSB_BATTLE);
    }
}

// ---- Game over ----

// The end panel of every frame from the opening line to the last closing
// frame, as the reference computes it: corners and colour per line.
std::vector<std::string> ReferencePanel(int fade_frames) {
    // The expected lines come from a separate script, so the panel is not compared with the
    // formula under test. EXPECT is used because gtest's ASSERT cannot be used in a function that
    // returns a value; on a failure the caller's size check stops the test.
    std::string tool;
    EXPECT_TRUE(testcmd::SourceTool("tests/battle/game_over_panel_ref.py", &tool));
    const testcmd::Outcome o =
        testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " " + std::to_string(fade_frames));
    EXPECT_TRUE(testcmd::Succeeded(o));
    std::vector<std::string> lines;
    std::istringstream in(o.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string PanelLine(const POLY_FT4& q) {
    std::ostringstream s;
    // Corners and colour are written in the layout of the script's lines. The colour bytes are
    // cast to int, since a stream would print them as characters.
    s << q.x0 << ' ' << q.y0 << ' ' << q.x1 << ' ' << q.y1 << ' ' << q.x2 << ' ' << q.y2 << ' ' << q.x3 << ' '
      << q.y3 << ' ' << int(q.r0) << ' ' << int(q.g0) << ' ' << int(q.b0);
    return s.str();
}

TEST_F(Endings, GameOverFrameByFrame) {
    // The closing step lasts until the fades have ended, so two lengths show that the panel
    // follows the fades and not a fixed count.
    for (int fade_frames : {45, 70}) {
        SCOPED_TRACE(fade_frames);
        Arrange();
        FieldActor* p = Player();
        FieldActor* marked = Enemy();
        // The cleared deathPersist and the actor flag 0x40000000 together make this the marked
        // enemy, whose core is taken away when the end begins.
        CoreOf(marked).deathPersist = 0;
        marked->flags |= 0x40000000;
        FieldActor* body = Enemy();
        FieldActor* part = Part(body);
        FieldActor* scenery = Actor(battletest::kEnemyType);
        FieldActor* hidden = Actor(battletest::kEnemyType);
        hidden->flags |= 0x40;
        // All five start with the same action and motion, so any difference afterwards comes from
        // how the end treats each kind.
        for (FieldActor* a : {marked, body, part, scenery, hidden}) {
            Entity_SetActionMode(a, 7);
            a->motion_z = 9;
        }
        StartBattle();
        const int32_t process = StartRecordedProcess(20);
        ASSERT_GE(process, 0);
        g_BattleModeState = 3;  // no automatic revive, no Revive in the bag

        Frame();
        EXPECT_EQ(p->mode, 19);
        EXPECT_FALSE(p->flags & 0x100);
        AtFrame(p, battletest::kDefaultLastFrame);
        Frame();
        EXPECT_EQ(g_BattleStepIndex, 1);
        EXPECT_EQ(g_BattleEndTimer, 70);
        EXPECT_TRUE(p->flags & 0x100);
        // The marked enemy lost its core and is removed; the body is held in
        // its base action; the part follows its body; the scenery is held;
        // what is not drawn as a model is left alone.
        EXPECT_EQ(marked->state, nullptr);
        EXPECT_TRUE(marked->flags & 0x10);
        EXPECT_EQ(body->mode, 2);
        EXPECT_NE(body->state, nullptr);
        for (FieldActor* a : {marked, body, scenery}) {
            EXPECT_TRUE(a->flags & 0x1000);
            EXPECT_TRUE(a->render_object.flags_9C & 0x2);
            EXPECT_EQ(a->motion_z, 0);
        }
        for (FieldActor* a : {part, hidden}) {
            EXPECT_FALSE(a->flags & 0x1000);
            EXPECT_EQ(a->render_object.flags_9C, 0);
            EXPECT_EQ(a->motion_z, 9);
        }
        EXPECT_EQ(part->mode, 7);

        // Ten frames, then the darkening, the music slide and 60-frame fades.
        fakes::ClearLog();
        fades_.clear();
        // The timer starts at 70, so ten frames pass before the eleventh starts the 60-frame
        // fades.
        for (int i = 0; i < 10; ++i) Frame();
        EXPECT_EQ(Logged("Render_StartFadeIn(60)"), 0u);
        Frame();
        EXPECT_EQ(Logged("Render_StartFadeIn(60)"), 1u);
        EXPECT_EQ(Logged("Orka_Cmd_C1_WithSlot(0,60,0)"), 1u);
        EXPECT_THAT(FadesOf(&body->render_object), ElementsAre(60));
        EXPECT_THAT(FadesOf(&scenery->render_object), ElementsAre(60));
        EXPECT_TRUE(FadesOf(&part->render_object).empty());
        // A faded actor is removed; one still fading stays.
        ClearFades(body);
        Frame();
        EXPECT_TRUE(body->flags & 0x10);
        EXPECT_FALSE(scenery->flags & 0x10);
        RecordedClass::calls.clear();
        fakes::ClearLog();
        // With the 10, 1 and 1 frames already run this makes 71: the timer's 70 and the frame that
        // moves on.
        EXPECT_EQ(FramesInStep(), 59);
        EXPECT_THAT(RecordedClass::calls, ElementsAre("stop 20"));
        EXPECT_EQ(Logged("Orka_Cmd_21(0,255)"), 1u);
        EXPECT_EQ(g_BattleEndTimer, 30);

        // The panel, frame by frame, in the buffer being built.
        const std::vector<std::string> reference = ReferencePanel(fade_frames);
        // For 45 closing frames that is 158 lines, for 70 it is 183. Fatal, because the loop below
        // takes its limit from this size.
        ASSERT_EQ(reference.size(), size_t(31 + 81 + fade_frames + 1));
        std::vector<std::string> panel;
        int closing = 0;
        // The extra 5 frames are a brake: a panel that never closes ends the loop and then fails
        // the comparison by its length.
        while (g_BattleStepIndex >= 2 && g_BattleStepIndex <= 4 && panel.size() < reference.size() + 5) {
            // The counter moves in step 4 alone, because && skips the right side before that. The
            // fades end just ahead of closing frame number fade_frames + 1, which is the last line
            // of the reference.
            if (g_BattleStepIndex == 4 && closing++ == fade_frames) {
                ClearFades(p);
                ClearSceneFade();
            }
            // The two draw buffers take turns, starting with 0, as the panel has one primitive for
            // each.
            const int slot = int(panel.size() % 2);
            g_ActiveDrawSlot = slot;
            // The entry is emptied first, so the primitive found after the frame must have been
            // linked during it.
            ordering_[slot][4] = OT_TYPE{};
            Frame();
            const POLY_FT4& q = g_BattleEndPanels[slot];
            EXPECT_EQ(NextPrim(&ordering_[slot][4]), &q) << "entry 4 of the buffer built";
            EXPECT_TRUE(q.code & 0x2) << "semi-transparent";
            panel.push_back(PanelLine(q));
        }
        EXPECT_EQ(panel, reference);
        EXPECT_EQ(g_BattleStepIndex, 5);

        fakes::ClearLog();
        Frame();
        ExpectEnded(-1);
        EXPECT_EQ(g_SceneDispatchToken, SCENE_CODE_TITLE) << "soft reset to the title";
        EXPECT_TRUE(g_GameState.flags & GS_SOFT_RESET);
        EXPECT_EQ(Logged("Spu_Shutdown"), 1u);
    }
}

// ---- Escape and withdrawal ----

TEST_F(Endings, EscapeAndWithdrawalFrameByFrame) {
    struct Case {
        const char* name;
        int32_t mode, code;
    };
    for (const Case& k : {Case{"escape", 4, 10}, Case{"withdrawal", 5, 11}}) {
        SCOPED_TRACE(k.name);
        Arrange();
        FieldActor* p = Player();
        FieldActor* marked = Enemy();
        CoreOf(marked).deathPersist = 0;
        marked->flags |= 0x40000000;
        FieldActor* body = Enemy();
        FieldActor* limb = Actor(battletest::kEnemyType);  // a coreless part
        limb->parent = body;
        // Neither a core nor a parent: this actor is not part of an enemy and has to stay in the
        // room.
        FieldActor* scenery = Actor(battletest::kEnemyType);
        for (FieldActor* a : {marked, body, limb, scenery}) {
            Entity_SetActionMode(a, 7);
            a->motion_y = 3;
        }
        StartBattle();
        const int32_t primary = StartRecordedProcess(20);
        const int32_t secondary = StartRecordedProcess(70);
        ASSERT_GE(primary, 0);
        // The two processes must lie on either side of kPmPrimarySlots, because the escape stops
        // the two groups at different times.
        ASSERT_LT(primary, kPmPrimarySlots);
        ASSERT_GE(secondary, kPmPrimarySlots);
        const bool escape = k.mode == 4;
        g_BattleModeState = k.mode;
        RecordedClass::calls.clear();
        fades_.clear();
        Frame();
        EXPECT_EQ(g_BattleEnemyEscapeFlag, 0);
        EXPECT_EQ(g_BattleStepIndex, 1);
        EXPECT_EQ(marked->state, nullptr);
        EXPECT_TRUE(marked->flags & 0x10);
        EXPECT_EQ(body->mode, 2);
        EXPECT_TRUE(body->flags & 0x1000);
        EXPECT_EQ(body->motion_y, 0);
        // A limb without a core is faded along with its body but not held itself, so its motion
        // stays.
        EXPECT_EQ(limb->motion_y, 3);
        EXPECT_THAT(FadesOf(&body->render_object), ElementsAre(30));
        EXPECT_THAT(FadesOf(&limb->render_object), ElementsAre(30));
        EXPECT_TRUE(FadesOf(&scenery->render_object).empty());
        if (escape) {
            EXPECT_THAT(RecordedClass::calls, ElementsAre("stop 70")) << "the secondary processes";
            EXPECT_THAT(FadesOf(&p->render_object), ElementsAre(30));
            EXPECT_THAT(FadesOf(&g_GameState.scene_object), ElementsAre(30));
            // The escape waits for the player's and the scene's fades.
            Frame();
            EXPECT_EQ(g_BattleStepIndex, 1);
            ClearFades(p);
            ClearSceneFade();
            // The enemies' fade bits are cleared as well, so finding 0x2 set after the next frame
            // proves that a new fade was started.
            ClearFades(body);
            ClearFades(limb);
            Core().atb = 9000;
            Frame();
            EXPECT_EQ(g_BattleStepIndex, 2);
            EXPECT_EQ(Core().atb, 0) << "the player's state is reset";
            EXPECT_TRUE(body->render_object.flags_9C & 0x2) << "fading back";
            EXPECT_TRUE(limb->render_object.flags_9C & 0x2);
        } else {
            EXPECT_TRUE(RecordedClass::calls.empty());
            EXPECT_TRUE(FadesOf(&p->render_object).empty());
        }
        // Each one goes when its fade has ended; then every process stops.
        Frame();
        EXPECT_FALSE(body->flags & 0x10);
        // Body and limb end their fades one after the other: each is removed on its own, and the
        // step may not go on while the limb is still fading.
        ClearFades(body);
        Frame();
        EXPECT_TRUE(body->flags & 0x10);
        EXPECT_EQ(body->state, nullptr);
        EXPECT_FALSE(limb->flags & 0x10);
        RecordedClass::calls.clear();
        fakes::ClearLog();
        ClearFades(limb);
        Frame();
        EXPECT_TRUE(limb->flags & 0x10);
        EXPECT_FALSE(scenery->flags & 0x10);
        if (escape) {
            // Process 70 was already stopped in the escape's first frame, so 20 is the only one
            // left; a withdrawal stops both here.
            EXPECT_THAT(RecordedClass::calls, ElementsAre("stop 20"));
        } else {
            EXPECT_THAT(RecordedClass::calls, ElementsAre("stop 20", "stop 70"));
        }
        EXPECT_EQ(Logged("Orka_Cmd_21(0,255)"), escape ? 1u : 0u);
        // Marks an enemy slot as used, so that the clearing of the slots at the end can be seen.
        g_BattleEnemySlots[4].active = 1;
        EXPECT_LT(RunUntil([&] { return g_BattleModeState != k.mode; }), 200);
        ExpectEnded(k.code);
        EXPECT_EQ(p->mode, 21);
        for (const BattleEnemySlot& s : g_BattleEnemySlots) EXPECT_EQ(s.active, 0);
    }
}

// ---- Rest and pause ----

TEST_F(Endings, ARestWaitsForEveryActorThenPauses) {
    FieldActor* p = Player();
    FieldActor* body = Enemy();
    FieldActor* part = Part(body);
    StartBattle();
    Entity_SetActionMode(p, 5);
    p->motion_x = 4;
    Entity_SetActionMode(body, 7);
    body->flags |= 0x1000;
    // A slowed animation, far below one frame per step; the rest has to bring it back to 65536,
    // which is 1.0 in 16.16.
    body->anim_step = 1000;
    Entity_SetActionMode(part, 7);
    Combatant& c = Core();
    c.panelA.timer = 2;
    c.knockbackFrames = 5;
    c.knockbackDistance = 6;
    g_GameStateBlock.flags |= GSB_MENU_OVER_FIELD;
    g_BattleModeState = 6;
    ::testing::NiceMock<fakes::BattlePartsMock> parts;
    std::vector<FieldActor*> updated;
    // Notes each update instead of running it, so the enemies stay as the test puts them.
    ON_CALL(parts, Battle_UpdateEnemy(::testing::_)).WillByDefault([&](FieldActor* a) { updated.push_back(a); });

    Frame();
    EXPECT_EQ(g_BattleModeState, 6);
    EXPECT_TRUE(g_FieldMoveLock & 1);
    EXPECT_EQ(p->motion_x, 0);
    EXPECT_FALSE(g_GameStateBlock.flags & GSB_MENU_OVER_FIELD);
    EXPECT_FALSE(body->flags & 0x1000);
    EXPECT_EQ(body->anim_step, 65536);
    EXPECT_THAT(updated, ElementsAre(body)) << "a part follows its body";
    EXPECT_EQ(c.panelA.timer, 1);

    // Both come to rest as their animations end; the panel runs out.
    Ended(p);
    Ended(body);
    Frame();
    EXPECT_EQ(p->mode, 4);
    EXPECT_EQ(body->mode, 2);
    EXPECT_EQ(g_BattleModeState, 6) << "not ready on the frame they were moved";
    fakes::ClearLog();
    // The actors came to rest during the previous frame, so this is the first frame that finds
    // everything ready. It also gives the movement lock back.
    Frame();
    EXPECT_EQ(g_BattleModeState, 7);
    EXPECT_FALSE(g_FieldMoveLock & 1);
    EXPECT_EQ(c.knockbackFrames, 0);
    EXPECT_EQ(c.knockbackDistance, 0);
    EXPECT_EQ(Logged("Orka_Cmd_21(0,255)"), 1u);
    EXPECT_EQ(Logged("Battle_ResetGaugeColors"), 1u);

    // The pause: hits resolve, numbers show at the actors' screen places,
    // nothing else runs until a script sets another mode.
    CoreOf(body).coreFlags = 1u << 13;
    CoreOf(body).panelC.timer = 30;
    body->render_object.projected_x = 200;
    body->render_object.projected_y = 60;
    c.panelB.timer = 30;
    c.panelB.style = 0;
    p->render_object.projected_x = 150;
    p->render_object.projected_y = 100;
    std::vector<FieldActor*> processed;
    // The answer 1 reports the action slot as finished, so the hit can move on.
    ON_CALL(parts, Battle_ProcessActionSlot(::testing::_)).WillByDefault([&](FieldActor* a) {
        processed.push_back(a);
        return 1;
    });
    fakes::ClearLog();
    updated.clear();
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(g_BattleModeState, 7);
    EXPECT_THAT(processed, ElementsAre(body, body, body));
    // A two-bit field at bits 13-14 goes from 1 to 2 and stays there, although three frames have
    // run.
    EXPECT_EQ((CoreOf(body).coreFlags >> 13) & 3, 2u);
    EXPECT_EQ(CoreOf(body).panelC.x, 200);
    EXPECT_EQ(CoreOf(body).panelC.y, 60);
    EXPECT_EQ(CoreOf(body).panelC.timer, 27);
    EXPECT_EQ(c.panelB.x, 150);
    EXPECT_EQ(c.panelB.style, 1);
    // The panel is drawn with its remaining time, so the value 30 appears in the first of the
    // three frames only.
    EXPECT_EQ(Logged("Battle_DrawStatusPanel(1,0,30)"), 1u);
    EXPECT_TRUE(updated.empty());
    EXPECT_EQ(Logged("Menu_MainUpdate(1)"), 0u);
}

// ---- Cut-off ----

TEST_F(Endings, ACutOffWaitsForTheEnemiesThenEndsWithItsCode) {
    FieldActor* p = Player();
    FieldActor* body = Enemy();
    StartBattle();
    Entity_SetActionMode(p, 5);
    p->motion_z = 8;
    Entity_SetActionMode(body, 7);
    body->anim_step = 10;
    g_GameStateBlock.flags |= GSB_HELD_1000;
    const int32_t process = StartRecordedProcess(20);
    ASSERT_GE(process, 0);
    ::testing::NiceMock<fakes::BattlePartsMock> parts;
    int pending = 2;
    // The post-decrement answers 0 on the first two calls and 1 from the third on, so the cut-off
    // has to wait exactly two frames for this enemy.
    ON_CALL(parts, Battle_ProcessActionSlot(body)).WillByDefault([&](FieldActor*) { return pending-- > 0 ? 0 : 1; });
    g_BattleModeState = 8;
    RecordedClass::calls.clear();
    Frame();
    EXPECT_EQ(p->mode, 4) << "kept in the idle action";
    EXPECT_EQ(p->motion_z, 0);
    EXPECT_TRUE(g_FieldMoveLock & 1);
    EXPECT_EQ(body->anim_step, 65536);
    EXPECT_EQ(g_BattleStepIndex, 0);
    Frame();
    EXPECT_EQ(g_BattleStepIndex, 0);
    EXPECT_TRUE(RecordedClass::calls.empty());
    Frame();
    EXPECT_EQ(g_BattleStepIndex, 1);
    EXPECT_THAT(RecordedClass::calls, ElementsAre("stop 20"));
    // Gauge and enemy slot are filled after the waiting step, so the later steps have to clear
    // them.
    Core().atb = 4000;
    g_BattleEnemySlots[6].active = 1;
    fakes::ClearLog();
    EXPECT_LT(RunUntil([] { return g_BattleModeState != 8; }), 200);
    ExpectEnded(12);
    EXPECT_EQ(p->mode, 24) << "a held end has its own action";
    EXPECT_EQ(g_GameStateBlock.flags & (GSB_HELD_800 | GSB_HELD_1000), 0u);
    EXPECT_EQ(Core().atb, 0);
    for (const BattleEnemySlot& s : g_BattleEnemySlots) EXPECT_EQ(s.active, 0);
}

}  // namespace
