// The game's lagged random generator and its timers.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "boot/field/game_state.h"
#include "draw/prim_generator.h"
#include "time/game_time.h"

namespace {

// The tests share global state, so each one starts with no movie, zero flags, zeroed timers and a
// freshly seeded generator.
class GameTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_GameState.scene_audio = {};  // no movie
        g_GameStateBlock.flags = 0;
        for (auto& t : g_GameTimers) t = {};
        // Puts the seed and both indexes back, so exact draws such as 378 do not depend on which
        // tests ran earlier.
        Draw_InitGpuHwRegs();
    }
    void TearDown() override {
        g_GameState.scene_audio = {};
        g_GameStateBlock.flags = 0;
    }
    // Both indexes are byte offsets into the 17 state words that start at word 16: 64 selects
    // s[16] and 16 selects s[4].
    static uint32_t IndexA() { return g_DrawPrimGeneratorWords[14]; }
    static uint32_t IndexB() { return g_DrawPrimGeneratorWords[15]; }
};

TEST_F(GameTimeTest, SeedIsTheFibonacciRunDownTheWords) {
    // From s[14] down, each word is the sum of the two above it: 1, 2, 3, 5 and so on to 2584 in
    // s[0].
    const uint32_t* s = &g_DrawPrimGeneratorWords[16];
    EXPECT_EQ(s[16], 1u);
    EXPECT_EQ(s[15], 2u);
    EXPECT_EQ(s[14], 3u);
    EXPECT_EQ(s[4], 377u);
    EXPECT_EQ(s[0], 2584u);
    EXPECT_EQ(IndexA(), 64u);
    EXPECT_EQ(IndexB(), 16u);
}

TEST_F(GameTimeTest, FirstStepsAndTheIndexPeriod) {
    EXPECT_EQ(Draw_FlushPrimQueue(), 378u);  // s[16] + s[4] = 1 + 377
    EXPECT_EQ(IndexA(), 60u);
    EXPECT_EQ(IndexB(), 12u);
    EXPECT_EQ(Draw_FlushPrimQueue(), 2u + 610u);  // s[15] + s[3]
    // Fifteen more steps make 17 in all. Each lowers an index by 4, and one at 0 wraps to 64, so
    // both are back where they began.
    for (int i = 2; i < 17; ++i) Draw_FlushPrimQueue();
    EXPECT_EQ(IndexA(), 64u);
    EXPECT_EQ(IndexB(), 16u);
}

TEST_F(GameTimeTest, StepsFollowTheLaggedRecurrence) {
    // x(n) = x(n-17) + x(n-5) mod 2^32, starting from the seed read as
    // x(-17) .. x(-1) = s[16], s[15], ..., s[0].
    std::vector<uint32_t> x;
    // Pushed oldest first, so the 17 seed words make x[i - 17] valid from the first step.
    for (int k = 16; k >= 0; --k) x.push_back(g_DrawPrimGeneratorWords[16 + k]);
    for (int n = 0; n < 5000; ++n) {
        const size_t i = x.size();
        x.push_back(x[i - 17] + x[i - 5]);
        ASSERT_EQ(Draw_FlushPrimQueue(), x.back()) << "step " << n;
    }
}

TEST_F(GameTimeTest, RangedDrawsStayInRange) {
    EXPECT_EQ(Draw_PackPrimColor(5, 5), 5);
    // Seeds again so that the next draw is the first, 378, whatever the empty range did to the
    // generator.
    Draw_InitGpuHwRegs();
    EXPECT_EQ(Draw_PackPrimColor(0, 256), 378 >> 8);  // top 8 of the low 16 bits
    for (int i = 0; i < 2000; ++i) {
        const int32_t v = Draw_PackPrimColor(-3, 4);
        ASSERT_GE(v, -3);
        ASSERT_LT(v, 4);
    }
    // The product is taken in 64 bits: a full 32-bit span does not overflow.
    for (int i = 0; i < 100; ++i) {
        // The span here is 2^32 - 1. Only the upper bound is checked, since no int32_t is below
        // INT32_MIN.
        const int32_t v = Draw_PackPrimColor(INT32_MIN, INT32_MAX);
        ASSERT_LT(v, INT32_MAX);
    }
}

TEST_F(GameTimeTest, TimersMoveByTheirFlags) {
    struct Case {
        uint32_t flags;
        int32_t start;
        int32_t after_two;
    };
    // Bit 0 lets a timer move, bit 1 turns it downwards and bit 2 holds it. Counting down passes
    // zero: 1 becomes -1 after two ticks.
    const Case cases[] = {
        {0x1, 0, 2}, {0x3, 1, -1}, {0x5, 7, 7}, {0x0, 7, 7}, {0x2, 7, 7}, {0x7, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        g_GameTimers[3] = {c.flags, c.start, 0};
        Scene_TickTimers();
        Scene_TickTimers();
        EXPECT_EQ(g_GameTimers[3].current, c.after_two);
    }
}

TEST_F(GameTimeTest, PlayTimeStopsWhilePausedBetweenScenesAndDuringMovies) {
    GameTime_InitCounters();
    EXPECT_EQ(g_GameTimers[0].flags, 1u);
    EXPECT_EQ(g_GameTimers[0].limit, 21600000);
    EXPECT_EQ(g_GameTimers[1].flags, 1u);
    EXPECT_EQ(g_GameTimers[2].flags, 1u);
    EXPECT_EQ(g_GameTimers[3].flags, 0u);

    // The movie is the scene's own state: it counts as playing once it has
    // drawn a frame (narrow or wide alike).
    struct Case {
        uint32_t state_flags;
        uint8_t movie_active;
        int16_t movie_frame;
        int8_t movie_wide;
        int32_t ticks;
    };
    // A movie stops the clock only when it is active and its frame is non-zero; either one alone
    // still gives a tick.
    const Case cases[] = {
        {0, 0, 0, 0, 1},         {GSB_PAUSED, 0, 0, 0, 0}, {GSB_BETWEEN_SCENES, 0, 0, 0, 0},
        {0, 2, 5, 0, 0},         {0, 2, 5, 1, 0},          {0, 2, 0, 0, 1},
        {0, 0, 5, 0, 1},         {GSB_BATTLE, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state_flags << "/" << int(c.movie_active) << "/" << c.movie_frame
                                        << "/" << int(c.movie_wide));
        g_GameStateBlock.flags = c.state_flags;
        g_GameState.scene_audio.movie_active = c.movie_active;
        g_GameState.scene_audio.movie_frame = c.movie_frame;
        g_GameState.scene_audio.movie_wide = c.movie_wide;
        // The timer runs on from case to case, so only the difference is compared.
        const int32_t before = g_GameTimers[0].current;
        Boot_VsyncCallback();
        EXPECT_EQ(g_GameTimers[0].current - before, c.ticks);
    }
}

TEST_F(GameTimeTest, VerticalBlankCallbackStepsTheGeneratorEvenWhenPaused) {
    g_GameStateBlock.flags = GSB_PAUSED;
    Boot_VsyncCallback();
    EXPECT_EQ(IndexA(), 60u);
    // Getting the second value of the sequence shows that the callback used up exactly one step.
    EXPECT_EQ(Draw_FlushPrimQueue(), 2u + 610u);
}

}  // namespace
