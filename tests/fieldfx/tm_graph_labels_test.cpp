// The travel map's destination labels and night shade: the packets of each
// enabled destination (a line from its map point to its label and two
// textured quadrilaterals), the room they need, and the labels' fade.
#include "boot/field/game_state.h"
#include "libgpu/libgpu_prim.h"
#include "tm_graph_fixture.h"

namespace tmgraph {
namespace {

// Draws the destination labels into a packet buffer, then reads the packets back to check their
// place, colour, texture and cost in bytes. The fixture puts map points and labels on whole pixels
// at regular steps, so a packet's x tells which destination it belongs to. A test enables
// destinations, points the active buffer at a frame and draws, either directly with a fade value,
// which returns the stepped value, or through the night shade routine, which keeps the fade in a
// global from frame to frame.
constexpr int kScreenDepth = 768;  // where one unit is one pixel

class TmGraphLabels : public World {
protected:
    // The base set-up has to run first: it enables all ten destinations and fills in positions
    // that the loop then replaces, and it sets the projection on which the pixel positions rest.
    void SetUp() override {
        World::SetUp();
        FxCommon_InitFadeQuads();
        g_ActiveDrawSlot = 0;
        // Map point i at (160 + 10 i, 120) on the screen, its label at (60 + 20 i, 70).
        for (int i = 0; i < 10; ++i) {
            FxCommonEffectSetupRecord& r = g_FxCommonEffectSetup[i];
            r.position[0] = int16_t(10 * i), r.position[1] = 0, r.position[2] = int16_t(kScreenDepth - kViewDepth);
            r.enabled = 0;
            // Label positions are 16.16 fixed point, and the fractions show that they round down:
            // label 0 has x -99.5, which must become -100 and so pixel 60, where rounding towards
            // zero would give 61.
            g_FxCommonMotionPositions[i].point = {(-100 + 20 * i) * 65536 + 0x8000, -50 * 65536 + 0x4000,
                                                  (kScreenDepth - kViewDepth) * 65536 + 0xFFFF};
        }
    }
    // Only switches destinations on; it relies on the set-up having switched them all off.
    void Enable(std::initializer_list<int> ks) {
        for (int k : ks) g_FxCommonEffectSetup[k].enabled = 1;
    }
};

TEST_F(TmGraphLabels, EachEnabledDestinationGetsALineAndTwoTexturedQuads) {
    Enable({0, 3, 7});
    // Puts the cursor on destination 3, which changes the grey of its line and the palette of its
    // name.
    g_FxCommonRoomVariant = 3;
    EXPECT_EQ(FxCommon_DrawEffectMarkers(200), 208);
    const FxCommonBuffer* b = frame_.buffer();
    EXPECT_EQ(b->error, FXCOMMON_BUFFER_OK);
    EXPECT_EQ(b->data - frame_.base(), 3 * 160);
    int modes = 0, lines = 0, quads = 0;
    for (const auto& p : frame_.Packets()) {
        if (p.draw_mode()) {
            ++modes;
            EXPECT_EQ(p.entry, 0);
            EXPECT_EQ(p.blend(), 1);  // additive
            continue;
        }
        if (p.vertices() == 2) {
            // Higher entries are drawn earlier, so the line lies under the quads of entry 9.
            EXPECT_EQ(p.entry, 10);
            EXPECT_TRUE(p.semi());
            const int i = (p.x(0) - 160) / 10;
            ASSERT_TRUE(i == 0 || i == 3 || i == 7) << p.x(0);
            EXPECT_EQ(p.y(0), 120);
            EXPECT_EQ(p.x(1), 60 + 20 * i);
            EXPECT_EQ(p.y(1), 70);
            const uint32_t grey = i == 3 ? 104 : 26;  // brightness 208 / 2 at the cursor, / 8 elsewhere
            EXPECT_EQ(p.colour(), grey * 0x010101u);
            ++lines;
            continue;
        }
        ASSERT_EQ(p.vertices(), 4);
        EXPECT_EQ(p.entry, 9);
        EXPECT_TRUE(p.semi());
        EXPECT_TRUE(p.textured());
        EXPECT_TRUE(p.gouraud());
        const int i = (p.x(0) - 60) / 20;
        // Both quads of a label have the same corners and texture rows; only u tells them apart,
        // starting at 0 for the name and at 128 for the other.
        const bool name = p.u(0) == 0;
        const int xs[4] = {0, 127, 0, 127}, ys[4] = {0, 0, 12, 13};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p.x(k), 60 + 20 * i + xs[k]);
            EXPECT_EQ(p.y(k), 70 + ys[k]);
            EXPECT_EQ(p.u(k), (name ? 0 : 128) + (k % 2 ? 127 : 0));
            // Each destination has 13 texture rows of its own: number 7 uses rows 91 to 103.
            EXPECT_EQ(p.v(k), 13 * i + (k >= 2 ? 12 : 0));
            EXPECT_EQ(p.colour(k), (name ? 104u : 128u) * 0x010101u);
        }
        const int palette = name ? (i == 3 ? 144 : 143) : 145;
        EXPECT_EQ(p.clut(), GetClut(960, palette));
        // Blend mode 1 adds the name to the picture, mode 2 subtracts the other quad from it.
        EXPECT_EQ(p.page(), GetTPage(0, name ? 1 : 2, 960, 0));
        ++quads;
    }
    EXPECT_EQ(modes, 1);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(quads, 6);
}

TEST_F(TmGraphLabels, LabelsNeed160BytesPerEnabledDestination) {
    struct Case {
        int enabled;
        uint32_t room;
        bool fits;
    };
    // Room is needed for all enabled destinations or none is drawn: 479 bytes would hold two of
    // three, yet no packet appears. With none enabled the draw mode packet is still there in a
    // buffer of no bytes, so it takes nothing from the frame's room.
    const Case cases[] = {{3, 480, true}, {3, 479, false}, {10, 1600, true}, {10, 1599, false}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " destinations in " << c.room << " bytes");
        for (int i = 0; i < 10; ++i) g_FxCommonEffectSetup[i].enabled = i < c.enabled;
        tmmodels::Frame small(c.room);
        g_FxCommonActiveBuffer = small.buffer();
        // The fade steps on from 1 to 9 even when the labels do not fit.
        EXPECT_EQ(FxCommon_DrawEffectMarkers(1), 9);
        EXPECT_EQ(small.buffer()->error, c.fits ? FXCOMMON_BUFFER_OK : FXCOMMON_BUFFER_FULL);
        const auto packets = small.Packets();
        EXPECT_EQ(packets.size(), c.fits ? size_t(1 + 3 * c.enabled) : 0u);
        EXPECT_EQ(small.buffer()->data - small.base(), c.fits ? 160 * c.enabled : 0);
        EXPECT_TRUE(small.GuardIntact());
    }
}

// The next fade value and the cursor line's grey (-1: nothing drawn).
TEST_F(TmGraphLabels, FadeValuesStepByEight) {
    Enable({0});
    struct Case {
        int32_t value, next;
        int grey;
    };
    // Positive values fade in, with half the stepped value as grey: 100 gives 108 and 54. Negative
    // ones fade out, with half of what is left of 255: -100 gives -108, then 147 / 2 = 73. Steps
    // stop at 255 and -255. At -254 the line is still drawn, in grey 0, while 0 and -255 draw
    // nothing.
    const Case cases[] = {{0, 0, -1},        {1, 9, 4},          {100, 108, 54},     {247, 255, 127},
                          {248, 255, 127},   {255, 255, 127},    {-1, -9, 123},      {-100, -108, 73},
                          {-246, -254, 0},   {-247, -255, -1},   {-248, -255, -1},   {-254, -255, -1},
                          {-255, -255, -1},  {-300, -255, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        tmmodels::Frame f(kFxCommonPacketBufferBytes);
        g_FxCommonActiveBuffer = f.buffer();
        EXPECT_EQ(FxCommon_DrawEffectMarkers(c.value), c.next);
        const auto packets = f.Packets();
        if (c.grey < 0) {
            EXPECT_TRUE(packets.empty());
            continue;
        }
        bool line = false;
        for (const auto& p : packets) {
            if (p.draw_mode() || p.vertices() != 2) continue;
            line = true;
            EXPECT_EQ(p.colour(), uint32_t(c.grey) * 0x010101u);
        }
        EXPECT_TRUE(line);
    }
}

TEST_F(TmGraphLabels, LabelsFadeInAndOutOver32Frames) {
    Enable({0, 1});
    struct Case {
        int16_t from, end;
    };
    for (const Case c : {Case{1, 255}, Case{-1, -255}}) {
        g_FxCommonMarkerFade = c.from;
        // From 1, step 31 reaches 1 + 31 * 8 = 249 and step 32 is cut to 255; fading out mirrors
        // this.
        for (int step = 1; step <= 32; ++step) {
            tmmodels::Frame f(kFxCommonPacketBufferBytes);
            g_FxCommonActiveBuffer = f.buffer();
            FxCommon_DrawNightShadeAndMarkers();
            const bool drawn = !f.Packets().empty();
            // The last frame is left out because the directions differ there: 255 still draws the
            // labels, -255 does not.
            if (step < 32) {
                EXPECT_NE(g_FxCommonMarkerFade, c.end) << c.from << " step " << step;
                EXPECT_TRUE(drawn) << c.from << " step " << step;
            }
        }
        EXPECT_EQ(g_FxCommonMarkerFade, c.end);
    }
}

TEST_F(TmGraphLabels, AtNightTheShadeIsDrawnFirstBehindEverything) {
    for (bool night : {false, true}) {
        tmmodels::Frame f(kFxCommonPacketBufferBytes);
        g_FxCommonActiveBuffer = f.buffer();
        g_FxCommonNight = night;
        // A fade of 0 draws no labels and stays 0, so the shade is the only packet that can
        // appear.
        g_FxCommonMarkerFade = 0;
        FxCommon_DrawNightShadeAndMarkers();
        const auto packets = f.Packets();
        ASSERT_EQ(packets.size(), night ? 1u : 0u);
        EXPECT_EQ(g_FxCommonMarkerFade, 0);
        if (!night) continue;
        const auto& q = packets[0];
        EXPECT_EQ(q.entry, 4095);
        EXPECT_TRUE(q.gouraud());
        EXPECT_FALSE(q.semi());
        const int xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
        const uint32_t colours[4] = {0x28180A, 0x28180A, 0x0F0705, 0x0F0705};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(q.x(k), xs[k]);
            EXPECT_EQ(q.y(k), ys[k]);
            EXPECT_EQ(q.colour(k), colours[k]);
        }
    }
}

}  // namespace
}  // namespace tmgraph
