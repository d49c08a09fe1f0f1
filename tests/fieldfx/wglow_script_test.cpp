// The weapon glows' scripts as the battle drives them: each send of 1 fires
// one shot, the ground glow and halo need ten quiet frames before a shot,
// 2 ends the object once its last slot is done, and stop ends it at once.
#include "wglow_fixture.h"

namespace wglowtest {
namespace {

using WglowScript = GlowFixture;

// What one shot starts (before the owner slot's first update).
std::string ShotSlots(const GlowCase& c, bool rested) {
    std::string s = "0:1 1:1 2:1";
    if (c.handler_count > 3) s += " 3:1";
    if (rested && c.ground_and_halo) s += " 4:1 5:1";
    return s;
}

TEST_F(WglowScript, CommandOneSentTwiceBetweenUpdatesFiresOnce) {
    for (const GlowCase& c : kGlowCases) {
        Arrange();
        const int32_t slot = Start(c.id);
        Frames(2);
        Send(slot, 0, 1);
        Send(slot, 0, 1);
        Frame();
        EXPECT_EQ(LiveSlots(slot), ShotSlots(c, false)) << c.name;
        EXPECT_EQ(Object(slot).state.vars[0], 0) << c.name << ": the script takes the command";
        Frames(5);
        // The single particle and flare are still the only ones.
        EXPECT_NE(FindSlot(slot, 1), nullptr) << c.name;
        EXPECT_EQ(FindSlot(slot, 1, 1), nullptr) << c.name;
        EXPECT_TRUE(GuardsIntact()) << c.name;
    }
}

// Whether the last shot started a ground glow and a halo: a fresh one shows
// its starting brightness.
bool FreshGroundAndHalo(int32_t slot) {
    bool ground = false, halo = false;
    for (int n = 0; n < 4; ++n) {
        if (auto* g = GlowFixture::Record<FieldFxGlowPoint>(slot, 4, n)) ground |= g->brightness == 127;
        if (auto* h = GlowFixture::Record<FieldFxMatrixGlow>(slot, 5, n)) halo |= h->brightness == 127;
    }
    EXPECT_EQ(ground, halo);
    return ground;
}

TEST_F(WglowScript, GroundGlowAndHaloOnlyAfterTenQuietFrames) {
    struct Step {
        int quiet;  // frames run between the previous shot's frame and this one's
        bool fresh;
    };
    // The first shot needs the quiet frames too (the start's frame runs the
    // script's set-up). Shots fewer than 10 frames apart add none, however
    // many came before; 10 apart do.
    const Step steps[] = {{9, false}, {4, false}, {8, false}, {9, true},
                          {1, false}, {0, false}, {5, false}, {4, false}, {12, true}};
    for (uint32_t id : {0u, 3u}) {
        Arrange();
        const int32_t slot = Start(id);
        int at = 0;
        for (const Step& s : steps) {
            Frames(s.quiet);
            Send(slot, 0, 1);
            Frame();
            EXPECT_EQ(FreshGroundAndHalo(slot), s.fresh) << "class " << id << " step " << at;
            ++at;
        }
        EXPECT_TRUE(GuardsIntact());
    }
}

TEST_F(WglowScript, TheClassesWithoutGroundGlowNeverStartOne) {
    for (const GlowCase& c : kGlowCases) {
        Arrange();
        const int32_t slot = Start(c.id);
        Frames(20);
        Send(slot, 0, 1);
        Frame();
        EXPECT_EQ(LiveSlots(slot), ShotSlots(c, true)) << c.name;
    }
}

TEST_F(WglowScript, CommandTwoEndsTheObjectWithItsLastSlot) {
    for (const GlowCase& c : kGlowCases) {
        Arrange();
        const int32_t slot = StartAndFire(c.id);
        Send(slot, 0, 2);
        // The particle outlives the rest: its 21st update frees the last slot
        // and the object asks to end in that same update.
        int frames = 0;
        while (State(slot) == PM_STATE_RUNNING && frames < 100) {
            EXPECT_NE(LiveSlots(slot), "") << c.name << " frame " << frames;
            Frame();
            ++frames;
        }
        EXPECT_EQ(frames, 21) << c.name;
        EXPECT_EQ(State(slot), PM_STATE_END_REQUESTED) << c.name;
        EXPECT_EQ(LiveSlots(slot), "") << c.name;
        Frames(2);
        EXPECT_TRUE(Free(slot)) << c.name;
        Frame();
        EXPECT_EQ(TableDump(), "") << c.name;
    }
}

TEST_F(WglowScript, CommandTwoWhileIdleEndsAtOnceEvenRightAfterAOne) {
    Arrange();
    const int32_t idle = Start(0);
    Frames(3);
    Send(idle, 0, 2);
    Frame();
    EXPECT_EQ(State(idle), PM_STATE_END_REQUESTED);
    Frames(2);
    EXPECT_TRUE(Free(idle));

    // 1 then 2 in the same frame: the mailbox holds the 2, so no shot.
    Arrange();
    const int32_t both = Start(1);
    Frames(3);
    Send(both, 0, 1);
    Send(both, 0, 2);
    Frame();
    EXPECT_EQ(State(both), PM_STATE_END_REQUESTED);
    EXPECT_EQ(LiveSlots(both), "");
}

TEST_F(WglowScript, StopEndsTheObjectAtOnce) {
    for (const GlowCase& c : kGlowCases) {
        Arrange();
        const int32_t slot = StartAndFire(c.id);
        Frame();
        ASSERT_NE(TableDump(), "") << c.name;
        EXPECT_EQ(g_PmCmdHandlerArray[c.id]->stop(Header(slot)), 0);
        EXPECT_EQ(State(slot), PM_STATE_END_REQUESTED) << c.name;
        Frame();
        EXPECT_EQ(TableDump(), "") << c.name << ": an ending object draws nothing";
        Frame();
        EXPECT_TRUE(Free(slot)) << c.name;
    }
}

TEST_F(WglowScript, TheSendOperationAnswersZeroAndKeepsEveryVariable) {
    const int32_t slot = Start(0);
    for (int32_t index = 0; index <= 8; ++index)
        EXPECT_EQ(Pm_SendCmd(slot, 0, index, 100 + index, 0, 0), 0) << index;
    EXPECT_EQ(Pm_SendCmd(slot, 0, 9, 1, 0, 0), 0) << "out of range: refused, but the class answers 0";
    for (int32_t index = 1; index <= 8; ++index) EXPECT_EQ(Object(slot).state.vars[index], 100 + index);
}

}  // namespace
}  // namespace wglowtest
