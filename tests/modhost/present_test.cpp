// Presented images: the conversion to console colours (box and strips), the
// paste into the drawing area of the frame just drawn (whole or not at all),
// the frames it leaves alone, and the hook the host start registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_present.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "libgpu/libgpu.h"
#include "scratch_dir.h"

namespace {

struct Picture {
    int w, h;
    std::vector<uint8_t> rgba;
    Picture(int width, int height) : w(width), h(height), rgba(size_t(4 * width * height), 0) {}
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t* p = &rgba[size_t(4 * (y * w + x))];
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    VnImage Image() { return VnImage{w, h, rgba.data()}; }
};

uint16_t Console(int r, int g, int b) { return static_cast<uint16_t>(r | g << 5 | b << 10); }

constexpr uint16_t kBackground = 0x1234;

class PresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGraph(0);
        for (int i = 0; i < VN_PRESENT_SLOTS; ++i) vn_present_hide(i);
        kept_slot_ = g_ActiveDrawSlot;
        std::memcpy(kept_disp_, g_RenderDispEnvArray, sizeof kept_disp_);
        std::memcpy(kept_draw_, g_RenderDrawEnvArray, sizeof kept_draw_);
        // Drawing into buffer 0 this frame: the frame just drawn is buffer 1's
        // area, at (0, 240) and 320 x 240.
        g_ActiveDrawSlot = 0;
        g_RenderDispEnvArray[0].isrgb24 = 0;
        g_RenderDrawEnvArray[1].clip = RECT{0, 240, 320, 240};
        Fill(RECT{0, 240, 320, 240}, kBackground);
    }
    void TearDown() override {
        for (int i = 0; i < VN_PRESENT_SLOTS; ++i) vn_present_hide(i);
        g_ActiveDrawSlot = kept_slot_;
        std::memcpy(g_RenderDispEnvArray, kept_disp_, sizeof kept_disp_);
        std::memcpy(g_RenderDrawEnvArray, kept_draw_, sizeof kept_draw_);
    }

    static void Fill(RECT r, uint16_t colour) {
        std::vector<uint16_t> px(size_t(r.w * r.h), colour);
        LoadImage(&r, px.data());
        DrawSync(0);
    }
    static std::vector<uint16_t> Read(RECT r) {
        std::vector<uint16_t> px(size_t(r.w * r.h));
        StoreImage(&r, px.data());
        DrawSync(0);
        return px;
    }
    static uint16_t At(int x, int y) { return Read(RECT{int16_t(x), int16_t(y), 1, 1})[0]; }

    int kept_slot_ = 0;
    DISPENV kept_disp_[2];
    DRAWENV kept_draw_[2];
};

TEST_F(PresentTest, RefusesWhatItCannotShow) {
    Picture p(2, 2);
    VnImage ok = p.Image();
    VnImage no_pixels{2, 2, nullptr};
    Picture wide(321, 1), high(1, 225), largest(320, 224);
    VnImage w0{0, 2, p.rgba.data()}, h0{2, 0, p.rgba.data()}, w321 = wide.Image(), h225 = high.Image(),
                                          max = largest.Image();
    struct Row {
        const char* why;
        int slot;
        const VnImage* image;
        int result;
    };
    for (const Row& r : {Row{"slot -1", -1, &ok, -1}, Row{"slot 4", 4, &ok, -1}, Row{"no image", 0, nullptr, -1},
                         Row{"no pixels", 0, &no_pixels, -1}, Row{"width 0", 0, &w0, -1},
                         Row{"height 0", 0, &h0, -1}, Row{"width 321", 0, &w321, -1},
                         Row{"height 225", 0, &h225, -1}, Row{"320 x 224", 3, &max, 0}}) {
        EXPECT_EQ(vn_present_show(r.slot, 0, 0, r.image, VN_PRESENT_BOX, 0), r.result) << r.why;
    }
}

// Box mode mixes each channel with the box colour by alpha and reduces it to
// five bits in one step.
TEST_F(PresentTest, BoxPixelsMixWithTheBoxColour) {
    Picture p(4, 1);
    p.Set(0, 0, 10, 20, 30, 0);      // transparent: the box colour
    p.Set(1, 0, 255, 255, 255, 255);  // opaque white: 31 each
    p.Set(2, 0, 100, 8, 255, 255);    // opaque: its own colour
    p.Set(3, 0, 100, 0, 0, 128);      // half: (100 x 128 + 200 x 127) / 2040 = 18
    VnImage image = p.Image();
    ASSERT_EQ(vn_present_show(0, 5, 7, &image, VN_PRESENT_BOX, 0xC80800), 0);
    vn_on_frame_drawn(nullptr, nullptr);
    EXPECT_EQ(Read(RECT{5, 247, 4, 1}),
              (std::vector<uint16_t>{Console(200 * 255 / 2040, 8 * 255 / 2040, 0), Console(31, 31, 31),
                                     Console(12, 1, 31), Console(18, 0, 0)}));
    EXPECT_EQ(At(4, 247), kBackground);
    EXPECT_EQ(At(9, 247), kBackground);
}

// Strips mode pastes only pixels of alpha 128 or more, run by run.
TEST_F(PresentTest, StripsPasteOnlyTheOpaqueRuns) {
    Picture p(5, 2);
    p.Set(0, 0, 255, 0, 0, 255);
    p.Set(1, 0, 0, 255, 0, 127);  // below half: left alone
    p.Set(2, 0, 0, 0, 255, 128);
    p.Set(3, 0, 0, 0, 255, 200);
    p.Set(4, 1, 8, 16, 24, 255);
    VnImage image = p.Image();
    ASSERT_EQ(vn_present_show(1, 0, 0, &image, VN_PRESENT_STRIPS, 0xFFFFFF), 0);
    vn_on_frame_drawn(nullptr, nullptr);
    EXPECT_EQ(Read(RECT{0, 240, 5, 2}),
              (std::vector<uint16_t>{Console(31, 0, 0), kBackground, Console(0, 0, 31), Console(0, 0, 31),
                                     kBackground, kBackground, kBackground, kBackground, kBackground,
                                     Console(1, 2, 3)}));
    VnPresentStats stats{};
    vn_present_stats(&stats);
    EXPECT_EQ(stats.pastes, 3u) << "three runs";
    EXPECT_EQ(stats.frame_y, 240);
    EXPECT_EQ(stats.frame_w, 320);
    EXPECT_EQ(stats.draw_slot, 0);
}

// A picture that does not fit the drawing area is skipped whole, never
// clipped; a strips picture is judged run by run.
TEST_F(PresentTest, WhatDoesNotFitIsSkippedNotClipped) {
    Picture p(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) p.Set(x, y, 255, 255, 255, 255);
    VnImage image = p.Image();
    struct Row {
        int x, y;
        unsigned pastes;
    };
    for (const Row& r : {Row{-1, 0, 0}, Row{0, -1, 0}, Row{319, 0, 0}, Row{318, 0, 1}, Row{0, 239, 0},
                         Row{0, 238, 1}}) {
        Fill(RECT{0, 240, 320, 240}, kBackground);
        ASSERT_EQ(vn_present_show(2, r.x, r.y, &image, VN_PRESENT_BOX, 0), 0);
        vn_on_frame_drawn(nullptr, nullptr);
        VnPresentStats stats{};
        vn_present_stats(&stats);
        EXPECT_EQ(stats.pastes, r.pastes) << r.x << "," << r.y;
        const std::vector<uint16_t> area = Read(RECT{0, 240, 320, 240});
        int touched = 0;
        for (uint16_t v : area) touched += v != kBackground;
        EXPECT_EQ(touched, r.pastes ? 4 : 0) << r.x << "," << r.y;
    }
    // Strips: the run that fits goes, the one past the edge does not.
    Picture s(3, 2);
    s.Set(0, 0, 255, 255, 255, 255);
    s.Set(2, 1, 255, 255, 255, 255);
    VnImage strips = s.Image();
    vn_present_hide(2);
    Fill(RECT{0, 240, 320, 240}, kBackground);
    ASSERT_EQ(vn_present_show(0, 318, 0, &strips, VN_PRESENT_STRIPS, 0), 0);
    vn_on_frame_drawn(nullptr, nullptr);
    EXPECT_EQ(At(318, 240), Console(31, 31, 31));
    EXPECT_EQ(At(319, 241), kBackground);
}

TEST_F(PresentTest, MoviesAndHiddenSlotsAreLeftAlone) {
    Picture p(1, 1);
    p.Set(0, 0, 255, 255, 255, 255);
    VnImage image = p.Image();
    ASSERT_EQ(vn_present_show(3, 10, 10, &image, VN_PRESENT_BOX, 0), 0);
    g_RenderDispEnvArray[0].isrgb24 = 1;
    vn_on_frame_drawn(nullptr, nullptr);
    EXPECT_EQ(At(10, 250), kBackground) << "a 24-bit picture is not in console colours";
    g_RenderDispEnvArray[0].isrgb24 = 0;
    vn_present_hide(3);
    vn_present_hide(-1);  // ignored
    vn_present_hide(4);
    vn_on_frame_drawn(nullptr, nullptr);
    EXPECT_EQ(At(10, 250), kBackground);
    // Drawing into buffer 1: the frame just drawn is buffer 0's area.
    g_ActiveDrawSlot = 1;
    g_RenderDrawEnvArray[0].clip = RECT{0, 0, 320, 240};
    Fill(RECT{0, 0, 320, 240}, kBackground);
    ASSERT_EQ(vn_present_show(3, 10, 10, &image, VN_PRESENT_BOX, 0), 0);
    vn_on_frame_drawn(nullptr, nullptr);
    EXPECT_EQ(At(10, 10), Console(31, 31, 31));
    EXPECT_EQ(At(10, 250), kBackground);
}

// The host start registers the paste on FRAME_DRAWN when mods run.
TEST_F(PresentTest, TheHostPastesAtFrameDrawn) {
    testenv::ScratchDir dir("vn-present");
    ASSERT_TRUE(dir.ok());
    vn_save_reset_state();
    vn_hooks_reset();
    gamedouble::GameDouble game;
    gamedouble::TestModTable table({gamedouble::MakeMod("present_mod", "Present Mod")});
    gamedouble::ResetHost(&table, gamedouble::Toggles().AllMods(true), dir.path());
    const std::string prefs = dir / "options.toml";
    VnHookInit init{0, prefs.c_str()};
    ASSERT_EQ(vn_host_init(&init), 0);
    Picture p(1, 1);
    p.Set(0, 0, 0, 255, 0, 255);
    VnImage image = p.Image();
    ASSERT_EQ(vn_present_show(0, 3, 4, &image, VN_PRESENT_BOX, 0), 0);
    vn_hook_dispatch(VN_HOOK_FRAME_DRAWN, nullptr);
    EXPECT_EQ(At(3, 244), Console(0, 31, 0));
    vn_hooks_reset();
    vn_save_reset_state();
}

}  // namespace
