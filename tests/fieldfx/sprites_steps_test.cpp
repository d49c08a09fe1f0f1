// Script sprites frame by frame: the flip-book's cells, the fade's colours,
// and a sprite ending in the walk not costing a later one its frame.
#include <vector>

#include "sprites_fixture.h"

namespace spritestest {
namespace {

using SpritesSteps = SpritesFixture;

struct FlipBookCase {
    int delay;
    std::vector<int> cells;  // the cell drawn in each frame until it ends
};

TEST_F(SpritesSteps, FlipBookDrawsEachCellDelayPlusOneFramesAndTheLastDelayFrames) {
    const FlipBookCase cases[] = {
        {0, {0, 16, 32}},
        {1, {0, 0, 16, 16, 32, 32, 48}},
        {3, {0, 0, 0, 0, 16, 16, 16, 16, 32, 32, 32, 32, 48, 48, 48}},
    };
    for (const FlipBookCase& c : cases) {
        SCOPED_TRACE(c.delay);
        FieldFx_ClearScriptSprites();
        Spawn(0, 0, 512, 0, 64, c.delay, 9, 9, 9);
        for (size_t f = 0; f < c.cells.size(); ++f) {
            const std::vector<Quad> q = Frame();
            ASSERT_EQ(q.size(), 1u) << "frame " << f;
            EXPECT_EQ(q[0].u(0), c.cells[f]) << "frame " << f;
            EXPECT_EQ(q[0].v(0), 208);
            EXPECT_EQ(q[0].clut(), kFlipBookClut);
            // A flip-book is drawn in its cells' own colours whatever colour
            // it was given.
            EXPECT_EQ(q[0].r(), 128);
            EXPECT_EQ(q[0].g(), 128);
            EXPECT_EQ(q[0].b(), 128);
            EXPECT_EQ(g_FieldFxScriptSpriteCount, 1);
        }
        EXPECT_TRUE(Frame().empty());
        EXPECT_EQ(g_FieldFxScriptSpriteCount, 0);
        EXPECT_EQ(LiveRecords(), 0);
        EXPECT_EQ(At(0).cell, 0);
        EXPECT_TRUE(Frame().empty());
    }
}

TEST_F(SpritesSteps, FadeDarkensToBlackAndBrightensAgainThenEnds) {
    struct Colour {
        int fade, r, g, b;
    };
    // Colour (200, 100, 255) less the fade amount, never below 0.
    const Colour drawn[] = {{0, 200, 100, 255},  {64, 136, 36, 191}, {128, 72, 0, 127}, {192, 8, 0, 63},
                            {255, 0, 0, 0},      {191, 9, 0, 64},    {127, 73, 0, 128}};
    Spawn(0, 0, 512, 1, 64, 64, 200, 100, 255);
    for (const Colour& c : drawn) {
        SCOPED_TRACE(c.fade);
        const std::vector<Quad> q = Frame();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].r(), c.r);
        EXPECT_EQ(q[0].g(), c.g);
        EXPECT_EQ(q[0].b(), c.b);
        EXPECT_EQ(q[0].u(0), 192);
        EXPECT_EQ(q[0].v(0), 202);
        EXPECT_EQ(q[0].clut(), kFadeClut);
    }
    EXPECT_EQ(At(0).active, 2);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 0);
    EXPECT_EQ(At(0).active, 0);
    EXPECT_EQ(At(0).fade, 0);
}

TEST_F(SpritesSteps, ASpriteOfAnotherModeStaysLiveUndrawnAndCounted) {
    Spawn(0, 0, 512, 2, 64, 0);
    Spawn(40, 0, 512, 0, 64, 0);
    for (int f = 0; f < 6; ++f) {
        const std::vector<Quad> q = Frame();
        EXPECT_EQ(q.size(), f < 3 ? 1u : 0u) << "frame " << f;
    }
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 1);
    EXPECT_EQ(At(0).active, 1);
}

// A flip-book at walk position 0 ends in the fourth frame; the sprites behind
// it are stepped and drawn in that frame as in every other.
TEST_F(SpritesSteps, ASpriteEndingInTheWalkDoesNotSkipTheOnesAfterIt) {
    Spawn(0, 0, 512, 0, 64, 0);
    Spawn(100, 0, 512, 1, 64, 10, 255, 255, 255);
    Spawn(-100, 0, 512, 1, 64, 20, 255, 255, 255);
    ASSERT_EQ(At(1).x, 100);
    ASSERT_EQ(At(2).x, -100);
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        const std::vector<Quad> q = Frame();
        std::vector<int> fade_a, fade_b;
        for (const Quad& k : q) {
            const int centre = (k.x(0) + k.x(1)) / 2;
            if (centre == kOffsetX + 50) fade_a.push_back(255 - k.r());
            if (centre == kOffsetX - 50) fade_b.push_back(255 - k.r());
        }
        EXPECT_EQ(fade_a, std::vector<int>{10 * f});
        EXPECT_EQ(fade_b, std::vector<int>{20 * f});
        EXPECT_EQ(q.size(), f < 3 ? 3u : 2u);
        EXPECT_EQ(g_FieldFxScriptSpriteCount, LiveRecords());
    }
}

}  // namespace
}  // namespace spritestest
