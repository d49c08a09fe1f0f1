// The script sprites' pool: where a spawn lands, the live count, a full pool,
// the room-start reset, and the field-script commands that spawn sprites.
#include <random>
#include <vector>

#include "long_runs.h"
#include "script/opcodes.h"
#include "script/script.h"
#include "sprites_fixture.h"

namespace spritestest {
namespace {

using SpritesPool = SpritesFixture;

// Sprite k of a pool filled in order sits at walk position k, its x is k.
void Fill(int n) {
    for (int k = 0; k < n; ++k) Spawn(k, 0, 512, 1, 64, 1, 255, 255, 255);
}

// Spawns land on walk positions 0 to 20; with those 21 live the count is 21,
// every one of them is stepped and drawn, and a 22nd replaces position 0.
TEST_F(SpritesPool, TwentyOneLiveSpritesAllDrawAndTheTwentySecondReplacesWalkPositionZero) {
    Fill(21);
    for (int k = 0; k <= 20; ++k) EXPECT_EQ(At(k).x, k) << k;
    EXPECT_EQ(At(21).active, 0);
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 21);

    for (int f = 0; f < 3; ++f) {
        const std::vector<Quad> q = Frame();
        EXPECT_EQ(q.size(), 21u) << "frame " << f;
        for (const Quad& k : q) EXPECT_EQ(255 - k.r(), f) << "frame " << f << " at x " << k.x(0);
    }

    Spawn(-7, 3, 600, 0, 80, 2);
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 21);
    EXPECT_EQ(LiveRecords(), 21);
    const FieldScriptSprite& s = At(0);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.x, -7);
    EXPECT_EQ(s.y, 3);
    EXPECT_EQ(s.z, 600);
    EXPECT_EQ(s.size, 80);
    EXPECT_EQ(s.delay, 2);
    EXPECT_EQ(s.remaining, 2);
    EXPECT_EQ(s.cell, 0);
    EXPECT_EQ(s.fade, 0);
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(At(k).x, k) << k;
    EXPECT_EQ(At(21).active, 0);
}

// The first free walk position at or below the count takes the spawn.
TEST_F(SpritesPool, SpawnTakesTheFirstFreeWalkPosition) {
    Spawn(0, 0, 512, 0, 64, 0);  // ends in the fourth frame
    Fill(3);                     // walk positions 1-3
    for (int f = 0; f < 4; ++f) Frame();
    ASSERT_EQ(At(0).active, 0);
    ASSERT_EQ(g_FieldFxScriptSpriteCount, 3);
    Spawn(99, 0, 512, 1, 64, 1);
    EXPECT_EQ(At(0).x, 99);
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 4);
    Spawn(98, 0, 512, 1, 64, 1);
    EXPECT_EQ(At(4).x, 98);
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 5);
}

TEST_F(SpritesPool, NothingIsSpawnedWithoutAPositionOrBeforeThePoolIsSetUp) {
    FieldFx_SpawnScriptSprite(nullptr, 0, 64, 1, 0, 0, 0);
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 0);
    EXPECT_EQ(LiveRecords(), 0);

    FieldScriptSprite* const list = g_FieldFxScriptSpriteList;
    g_FieldFxScriptSpriteList = nullptr;
    Spawn(0, 0, 512, 0, 64, 1);
    FieldFx_UpdateScriptSprites();
    g_FieldFxScriptSpriteList = list;
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 0);
    EXPECT_EQ(LiveRecords(), 0);
    EXPECT_TRUE(Read().empty());
}

TEST_F(SpritesPool, RoomStartEmptiesThePool) {
    Fill(21);
    Spawn(1, 1, 512, 2, 64, 1);
    FieldFx_ClearScriptSprites();
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 0);
    EXPECT_EQ(LiveRecords(), 0);
    EXPECT_TRUE(Frame().empty());
    Spawn(5, 0, 512, 0, 64, 1);
    EXPECT_EQ(At(0).x, 5);
}

// Random spawns and frames: the count is always the number of live records,
// and every live sprite of the two drawn kinds is drawn in every frame it
// does not end.
TEST_F(SpritesPool, CountMatchesTheLiveRecordsThroughRandomSpawnsAndFrames) {
    std::mt19937 rng(55);
    const int runs = vntest::LongRunCases(40, 400);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        FieldFx_ClearScriptSprites();
        const int spawn_odds = 1 + int(rng() % 6);  // of 8
        for (int step = 0; step < 200; ++step) {
            if (int(rng() % 8) < spawn_odds) {
                const int count = g_FieldFxScriptSpriteCount;
                const int roll = int(rng() % 64);
                const int mode = roll == 0 ? 2 : roll & 1;
                const int delay = mode == 1 ? 1 + int(rng() % 120) : int(rng() % 4);
                const int x = int(rng() % 200) - 100;
                Spawn(x, 0, 400 + int(rng() % 400), mode, 16 + int(rng() % 64), delay);
                ASSERT_EQ(g_FieldFxScriptSpriteCount, count < 21 ? count + 1 : 21);
                // A full pool gives walk position 0 to the new sprite.
                if (count == 21) {
                    EXPECT_EQ(At(0).x, x);
                }
            } else {
                const std::vector<Quad> q = Frame();
                int drawn_kinds = 0;
                for (int k = 0; k < kFieldScriptSpritePool; ++k)
                    drawn_kinds += At(k).active != 0 && At(k).mode <= 1;
                ASSERT_EQ(int(q.size()), drawn_kinds) << "step " << step;
            }
            ASSERT_EQ(g_FieldFxScriptSpriteCount, LiveRecords()) << "step " << step;
            ASSERT_EQ(At(21).active, 0);
        }
    }
}

// Commands 2400-2402 of the field script reach the pool: a flip-book at the
// integer parts of three 16.16 values, a stored fade colour, a fade sprite
// in it.
TEST_F(SpritesPool, ScriptCommandsSpawnFlipBookAndFadeSprites) {
    int32_t cells[6] = {2400, (40 << 16) | 0xC000, -(30 << 16) - 0x8000, (512 << 16) | 1, 64, 0x102};
    ScriptOperand ops[6];
    for (int k = 0; k < 6; ++k) ops[k] = &cells[k];
    Script_DispatchScriptCmd(ops);
    ASSERT_EQ(g_FieldFxScriptSpriteCount, 1);
    const FieldScriptSprite& flip = At(0);
    EXPECT_EQ(flip.mode, 0);
    EXPECT_EQ(flip.x, 40);
    EXPECT_EQ(flip.y, -31);
    EXPECT_EQ(flip.z, 512);
    EXPECT_EQ(flip.size, 64);
    EXPECT_EQ(flip.delay, 2);
    EXPECT_EQ(flip.r + flip.g + flip.b, 0);

    int32_t colour[6] = {2401, 250, 120, 0x130, 0, 0};
    for (int k = 0; k < 6; ++k) ops[k] = &colour[k];
    Script_DispatchScriptCmd(ops);
    EXPECT_EQ(g_FieldFxScriptSpriteCount, 1);

    int32_t fade[6] = {2402, -(100 << 16), 0, 640 << 16, 32, 5};
    for (int k = 0; k < 6; ++k) ops[k] = &fade[k];
    Script_DispatchScriptCmd(ops);
    ASSERT_EQ(g_FieldFxScriptSpriteCount, 2);
    const FieldScriptSprite& fading = At(1);
    EXPECT_EQ(fading.mode, 1);
    EXPECT_EQ(fading.x, -100);
    EXPECT_EQ(fading.z, 640);
    EXPECT_EQ(fading.delay, 5);
    EXPECT_EQ(fading.r, 250);
    EXPECT_EQ(fading.g, 120);
    EXPECT_EQ(fading.b, 0x30);

    const std::vector<Quad> q = Frame();
    ASSERT_EQ(q.size(), 2u);
    // Deeper first: the fade at 640 / 4 - 8, the flip-book at 512 / 4 - 8.
    EXPECT_EQ(q[0].entry, 152);
    EXPECT_EQ(q[0].clut(), kFadeClut);
    EXPECT_EQ(q[0].r(), 250);
    EXPECT_EQ(q[0].g(), 120);
    EXPECT_EQ(q[0].b(), 0x30);
    EXPECT_EQ(q[1].entry, 120);
    EXPECT_EQ(q[1].clut(), kFlipBookClut);
    EXPECT_EQ(q[1].x(0) + q[1].x(1), 2 * (kOffsetX + 20));
}

}  // namespace
}  // namespace spritestest
