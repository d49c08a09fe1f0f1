// The screen tint: its black start, the fades scripts start, the colour of
// each frame of a fade, the packets linked over the field and how a fade
// ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "headless_gpu.h"
#include "libgpu/libgpu.h"
#include "render/camera.h"
#include "render/render.h"

namespace screentinttest {
namespace {

constexpr int kEntries = 4096;

class ScreenTintTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_tint_ = g_GeomScroll.position.tint;
        saved_slot_ = g_ActiveDrawSlot;
        for (int s = 0; s < 2; s++) {
            saved_ordering_[s] = g_GameState.render_buffers.ordering[s];
            ordering_[s].assign(kEntries, OT_TYPE{LUMO_OT_END, 0});
            // Something already linked at every entry, to be kept behind.
            for (int e = 0; e < kEntries; e++) ordering_[s][e].tag = reinterpret_cast<uintptr_t>(&earlier_[s]);
            g_GameState.render_buffers.ordering[s] = ordering_[s].data();
        }
        g_ActiveDrawSlot = 0;
        // Whatever the darkening counters hold must survive the tint.
        g_GeomScroll.position.tint.fadeFrameCount = 60;
        g_GeomScroll.position.tint.fadeFrameCounter = 17;
        CdRom_InitScreenState();
    }
    void TearDown() override {
        g_GeomScroll.position.tint = saved_tint_;
        g_ActiveDrawSlot = saved_slot_;
        for (int s = 0; s < 2; s++) g_GameState.render_buffers.ordering[s] = saved_ordering_[s];
    }

    RenderTintState& Tint() { return g_GeomScroll.position.tint; }

    // One field frame's tint, alternating the draw buffers as the frame loop
    // does; the colour drawn, or -1 when nothing was linked.
    struct Drawn {
        int r, g, b;
        bool operator==(const Drawn&) const = default;
    };
    Drawn Frame() {
        const int slot = g_ActiveDrawSlot;
        OT_TYPE& entry = ordering_[slot][3];
        entry.tag = reinterpret_cast<uintptr_t>(&earlier_[slot]);
        Render_SetCDDCSlot();
        g_ActiveDrawSlot = 1 - slot;
        if (entry.tag == reinterpret_cast<uintptr_t>(&earlier_[slot])) return Drawn{-1, -1, -1};
        const RenderTintTile& tile = Tint().tiles[slot];
        return Drawn{tile.r, tile.g, tile.b};
    }

    void SetTarget(int r, int g, int b) {
        Tint().targetR = static_cast<int16_t>(r);
        Tint().targetG = static_cast<int16_t>(g);
        Tint().targetB = static_cast<int16_t>(b);
    }

    std::vector<OT_TYPE> ordering_[2];
    P_TAG earlier_[2]{};

private:
    RenderTintState saved_tint_{};
    int32_t saved_slot_ = 0;
    OT_TYPE* saved_ordering_[2]{};
};

TEST_F(ScreenTintTest, StartsAsASubtractiveWhiteScreen) {
    const RenderTintState& t = Tint();
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        const RenderTintTile& tile = t.tiles[s];
        EXPECT_EQ(tile.link.len, 3u);
        EXPECT_EQ(tile.r, 255);
        EXPECT_EQ(tile.g, 255);
        EXPECT_EQ(tile.b, 255);
        EXPECT_EQ(tile.command, 0x62);
        EXPECT_EQ(tile.x, 0);
        EXPECT_EQ(tile.y, 0);
        EXPECT_EQ(tile.width, 320);
        EXPECT_EQ(tile.height, 224);
        EXPECT_EQ(t.modes[s].link.len, 1u);
        EXPECT_EQ(t.modes[s].command, 0xE1000440u);
    }
    EXPECT_EQ(t.targetR, 255);
    EXPECT_EQ(t.targetG, 255);
    EXPECT_EQ(t.targetB, 255);
    EXPECT_EQ(t.fadeMode, 1);
    EXPECT_EQ(t.blendMode, 2);
    EXPECT_EQ(t.startR, 0);
    EXPECT_EQ(t.startG, 0);
    EXPECT_EQ(t.startB, 0);
    EXPECT_EQ(t.duration, 0);
    EXPECT_EQ(t.frame, 0);
    EXPECT_EQ(t.fadeFrameCount, 60);
    EXPECT_EQ(t.fadeFrameCounter, 17);
    EXPECT_EQ(Frame(), (Drawn{255, 255, 255}));
}

// Every fade starts from the colour the tint was heading for, at frame 0;
// the starter decides target, fade mode and blending.
TEST_F(ScreenTintTest, FadesStartFromTheCurrentTarget) {
    struct Case {
        const char* name;
        void (*start)();
        int r, g, b;
        int fade_mode, blend_mode;
    } cases[] = {
        {"colour", [] { CdRom_SetScreenPos(12, 40, 50, 60, 0); }, 40, 50, 60, 2, 0},
        {"colour, blend 3", [] { CdRom_SetScreenPos(12, 1, 2, 3, 3); }, 1, 2, 3, 2, 3},
        {"to black", [] { CdRom_SetSeekPos(12); }, 255, 255, 255, 2, 2},
        {"away", [] { Render_SetFadeColour(12); }, 0, 0, 0, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTarget(10, 20, 30);
        Tint().fadeMode = 0x41;
        Tint().blendMode = 1;
        Tint().frame = 7;
        c.start();
        const RenderTintState& t = Tint();
        EXPECT_EQ(t.startR, 10);
        EXPECT_EQ(t.startG, 20);
        EXPECT_EQ(t.startB, 30);
        EXPECT_EQ(t.targetR, c.r);
        EXPECT_EQ(t.targetG, c.g);
        EXPECT_EQ(t.targetB, c.b);
        EXPECT_EQ(t.frame, 0);
        EXPECT_EQ(t.duration, 12);
        EXPECT_EQ(t.fadeMode, c.fade_mode);
        EXPECT_EQ(t.blendMode, c.blend_mode);
    }
}

// The blend value picks the draw mode linked in front of the tile: the
// console's four semi-transparency modes, values above 3 additive.
TEST_F(ScreenTintTest, BlendValuesPickTheDrawMode) {
    const uint32_t expected[] = {0xE1000400, 0xE1000420, 0xE1000440, 0xE1000460, 0xE1000420, 0xE1000420};
    for (int blend = 0; blend < 6; blend++) {
        SCOPED_TRACE(blend);
        CdRom_SetScreenPos(1, 0, 0, 0, blend);
        EXPECT_EQ(Tint().blendMode, blend > 3 ? 1 : blend);
        const int slot = g_ActiveDrawSlot;
        Frame();
        EXPECT_EQ(Tint().modes[slot].command, expected[blend]);
    }
}

// The colour of each frame: start + (target - start) x frame / (duration -
// 1), truncated, the last frame showing the target; then the target holds.
TEST_F(ScreenTintTest, FadeColoursStepFromStartToTarget) {
    struct Case {
        const char* name;
        int duration;
        Drawn start, target;
        std::vector<Drawn> frames;  // while fading
    } cases[] = {
        {"1 frame", 1, {10, 20, 30}, {200, 100, 0}, {{10, 20, 30}}},
        {"2 frames", 2, {10, 20, 30}, {200, 100, 0}, {{10, 20, 30}, {200, 100, 0}}},
        {"4 frames", 4, {0, 100, 100}, {90, 0, 100}, {{0, 100, 100}, {30, 67, 100}, {60, 34, 100}, {90, 0, 100}}},
        {"3 frames down", 3, {200, 0, 255}, {10, 255, 0}, {{200, 0, 255}, {105, 127, 128}, {10, 255, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTarget(c.start.r, c.start.g, c.start.b);
        CdRom_SetScreenPos(c.duration, c.target.r, c.target.g, c.target.b, 1);
        for (size_t f = 0; f < c.frames.size(); f++) {
            EXPECT_EQ(Tint().fadeMode, 2) << "frame " << f;
            EXPECT_EQ(Frame(), c.frames[f]) << "frame " << f;
        }
        EXPECT_EQ(Tint().fadeMode, 1);
        EXPECT_EQ(Frame(), c.target);
        EXPECT_EQ(Frame(), c.target);
    }
}

TEST_F(ScreenTintTest, LongFadesKeepTheirPace) {
    SetTarget(0, 255, 40);
    CdRom_SetScreenPos(300, 255, 0, 40, 0);
    std::vector<Drawn> seen;
    int frames = 0;
    while (Tint().fadeMode == 2 && frames < 1000) {
        seen.push_back(Frame());
        frames++;
    }
    ASSERT_EQ(frames, 300);
    EXPECT_EQ(seen[0], (Drawn{0, 255, 40}));
    EXPECT_EQ(seen[150], (Drawn{127, 128, 40}));  // 255 x 150 / 299 = 127.9
    EXPECT_EQ(seen[299], (Drawn{255, 0, 40}));
    for (size_t f = 1; f < seen.size(); f++) ASSERT_GE(seen[f].r, seen[f - 1].r) << f;
}

// The tile and its draw-mode packet go to entry 3 of the current buffer's
// table, drawn in the order entry -> mode -> tile -> what was there.
TEST_F(ScreenTintTest, LinksTheModeInFrontOfTheTileAtEntry3) {
    for (int slot = 0; slot < 2; slot++) {
        SCOPED_TRACE(slot);
        for (int s = 0; s < 2; s++) ordering_[s][3].tag = reinterpret_cast<uintptr_t>(&earlier_[s]);
        g_ActiveDrawSlot = slot;
        Render_SetCDDCSlot();
        const RenderTintState& t = Tint();
        EXPECT_EQ(ordering_[slot][3].tag, reinterpret_cast<uintptr_t>(&t.modes[slot]));
        EXPECT_EQ(t.modes[slot].link.addr, reinterpret_cast<uintptr_t>(&t.tiles[slot]));
        EXPECT_EQ(t.tiles[slot].link.addr, reinterpret_cast<uintptr_t>(&earlier_[slot]));
        for (int e : {2, 4})
            EXPECT_EQ(ordering_[slot][e].tag, reinterpret_cast<uintptr_t>(&earlier_[slot])) << "entry " << e;
        EXPECT_EQ(ordering_[1 - slot][3].tag, reinterpret_cast<uintptr_t>(&earlier_[1 - slot]));
    }
}

// A fade away ends with the tint off: nothing is linked any more. A fade to
// black ends holding the black: the tile stays.
TEST_F(ScreenTintTest, FadesEndOffOrHolding) {
    SetTarget(255, 255, 255);
    Render_SetFadeColour(2);
    EXPECT_EQ(Frame(), (Drawn{255, 255, 255}));
    EXPECT_EQ(Frame(), (Drawn{0, 0, 0}));
    EXPECT_EQ(Tint().fadeMode, 0);
    EXPECT_EQ(Frame(), (Drawn{-1, -1, -1}));
    EXPECT_EQ(Frame(), (Drawn{-1, -1, -1}));

    SetTarget(0, 0, 0);
    CdRom_SetSeekPos(2);
    EXPECT_EQ(Frame(), (Drawn{0, 0, 0}));
    EXPECT_EQ(Frame(), (Drawn{255, 255, 255}));
    EXPECT_EQ(Tint().fadeMode, 1);
    for (int f = 0; f < 3; f++) {
        const int slot = g_ActiveDrawSlot;
        EXPECT_EQ(Frame(), (Drawn{255, 255, 255}));
        EXPECT_EQ(Tint().modes[slot].command, 0xE1000440u);
    }
}

// A fade of 0 frames is over after one frame like a fade of 1: the colour
// never passes the target and scripts waiting for the fade go on.
TEST_F(ScreenTintTest, ZeroFrameFadesLastOneFrame) {
    struct Case {
        const char* name;
        void (*start)();
        Drawn first, after;
        int fade_mode;
    } cases[] = {
        {"colour", [] { CdRom_SetScreenPos(0, 90, 80, 70, 0); }, {10, 20, 30}, {90, 80, 70}, 1},
        {"to black", [] { CdRom_SetSeekPos(0); }, {10, 20, 30}, {255, 255, 255}, 1},
        {"away", [] { Render_SetFadeColour(0); }, {10, 20, 30}, {-1, -1, -1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTarget(10, 20, 30);
        c.start();
        EXPECT_EQ(Frame(), c.first);
        EXPECT_EQ(Tint().fadeMode, c.fade_mode);
        EXPECT_EQ(Tint().fadeMode & 0x02, 0) << "a script waiting for the fade would wait for ever";
        for (int f = 0; f < 4; f++) EXPECT_EQ(Frame(), c.after) << "frame " << f;
    }
}

// What the GPU makes of the packets: subtractive white turns the picture
// black; a subtractive grey takes its level off every channel.
TEST_F(ScreenTintTest, TheTileDarkensThePictureOnTheGpu) {
    rendertest::UseSoftwareRasterizer();
    struct Case {
        const char* name;
        int level;
        uint16_t expected;
    } cases[] = {
        {"white", 255, 0x0000},
        {"grey", 64, static_cast<uint16_t>((20 - 8) | (16 - 8) << 5 | (31 - 8) << 10)},
        {"none", 0, static_cast<uint16_t>(20 | 16 << 5 | 31 << 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> picture(320 * 224, static_cast<uint16_t>(20 | 16 << 5 | 31 << 10));
        rendertest::Upload(0, 0, 320, 224, picture.data());
        SetTarget(c.level, c.level, c.level);
        Tint().blendMode = 2;
        Tint().fadeMode = 1;
        const int slot = g_ActiveDrawSlot;
        OT_TYPE& entry = ordering_[slot][3];
        entry = OT_TYPE{LUMO_OT_END, 0};
        Render_SetCDDCSlot();
        DrawOTag(&entry);
        DrawSync(0);
        for (int y : {0, 100, 223})
            for (int x : {0, 160, 319}) EXPECT_EQ(rendertest::Pixel(x, y), c.expected) << x << "," << y;
        EXPECT_EQ(rendertest::Pixel(0, 224), 0) << "below the tile";
    }
    Lumo_GpuSetVramCopy(0);
}

}  // namespace
}  // namespace screentinttest
