// The glow-sprite state setters: texture presets, colour depth, blend modes
// and the cell size, and the page word every setter rebuilds.
#include <string>

#include "glow_fixture.h"

namespace glowtest {
namespace {

using GlowState = GlowFixture;

// Drives one sprite-state setter per test through a table of steps, then reads back the globals it
// writes. The page word is the thread between three of the tests: the page sits in its low bits,
// the blend rate starts at bit 5 and 256-colour depth is 0x80, so a setter that rebuilds it must
// keep what the others set. The cell-size test checks extents and corners instead. State is global
// and carries from row to row, so the order of the table rows is part of what is tested.
struct Preset {
    int preset;
    int page_x, page_y, clut_x, clut_y, v_base;
    uint16_t word;  // 4-bit, opaque
};

TEST_F(GlowState, PresetsPickPageClutAndVBaseAndOthersKeepThem) {
    const Preset cases[] = {
        {0, 832, 256, 0, 471, 0, 0x1D},
        {1, 832, 352, 0, 475, 96, 0x1D},
        {2, 832, 256, 0, 470, 0, 0x1D},
        {3, 896, 256, 0, 456, 0, 0x1E},
    };
    for (const Preset& c : cases) {
        SCOPED_TRACE(c.preset);
        EXPECT_EQ(FieldFx_SetSpriteTexturePreset(uint8_t(c.preset)), c.word);
        EXPECT_EQ(g_FieldFxSpriteTpageX, c.page_x);
        EXPECT_EQ(g_FieldFxSpriteTpageY, c.page_y);
        EXPECT_EQ(g_FieldFxSpriteClutX, c.clut_x);
        EXPECT_EQ(g_FieldFxSpriteClutY, c.clut_y);
        EXPECT_EQ(g_FieldFxSpriteCellVBase, c.v_base);
        EXPECT_EQ(g_FieldFxSpriteTpageValue, c.word);
        // Any other preset keeps all of it but rebuilds the word from the
        // current depth and rate.
        FieldFx_SetSpriteColorMode(256);
        // Mode 3 means rate 2, which is 0x40 in the word; with the 0x80 of 256 colours, preset 0
        // goes from 0x1D to 0xDD.
        FieldFx_SetSpriteBlendMode(3);
        for (int other : {4, 9, 255}) {
            EXPECT_EQ(FieldFx_SetSpriteTexturePreset(uint8_t(other)), c.word | 0x80 | 0x40) << other;
            EXPECT_EQ(g_FieldFxSpriteTpageX, c.page_x);
            EXPECT_EQ(g_FieldFxSpriteClutY, c.clut_y);
            EXPECT_EQ(g_FieldFxSpriteCellVBase, c.v_base);
        }
        // Back to 16 colours and opaque, since the next preset's expected word has neither bit
        // set.
        FieldFx_SetSpriteColorMode(16);
        FieldFx_SetSpriteBlendMode(0);
    }
}

TEST_F(GlowState, ColourDepthOf16Or256OnlyAndARefusalOnStandardError) {
    FieldFx_SetSpriteTexturePreset(3);
    const struct {
        int mode;
        int depth;       // after the call
        uint16_t word;
        // 24 is tried at both depths, so a refusal that fell back to either one would show.
        bool message;
    } steps[] = {{256, 1, 0x9E, false}, {24, 1, 0x9E, true}, {16, 0, 0x1E, false},
                 {24, 0, 0x1E, true},   {0, 0, 0x1E, true},  {-16, 0, 0x1E, true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        FieldFx_SetSpriteColorMode(s.mode);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_FieldFxSpriteColorMode, s.depth);
        EXPECT_EQ(g_FieldFxSpriteTpageValue, s.word);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, s.message ? "Wrong Color Mode\n" : "");
    }
}

TEST_F(GlowState, BlendModesSetRateAndSemiTransparencyAndUnknownOnesKeepThem) {
    FieldFx_SetSpriteTexturePreset(0);
    // Mode 7 comes after mode 2 and again after mode 0: it keeps semi 1 and rate 1 the first time,
    // 0 and 0 the second, yet the mode itself is stored as 7.
    const struct {
        int mode, semi, rate;
    } steps[] = {{1, 1, 0}, {2, 1, 1}, {7, 1, 1}, {3, 1, 2}, {4, 1, 3}, {200, 1, 3}, {0, 0, 0}, {7, 0, 0}, {5, 0, 0}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        const uint16_t word = FieldFx_SetSpriteBlendMode(uint8_t(s.mode));
        EXPECT_EQ(g_FieldFxSpriteBlendMode, s.mode);
        EXPECT_EQ(g_FieldFxSpriteSemiTrans, s.semi);
        EXPECT_EQ(g_FieldFxSpriteBlendRate, s.rate);
        EXPECT_EQ(word, 0x1D | s.rate << 5);
        EXPECT_EQ(g_FieldFxSpriteTpageValue, word);
    }
}

TEST_F(GlowState, CellSizeSetsTexelExtentsAndQuadCornersFromItsLowBytes) {
    // For 256x258 the low bytes are 0 and 2: the extents are 0 - 1 wrapped to 255 and 2 - 1 = 1,
    // and the half sizes are 16 times the bytes, 0 and 32.
    const struct {
        int w, h;
        int umax, vext, x, y;
    } cases[] = {{4, 2, 3, 1, 64, 32}, {16, 16, 15, 15, 256, 256}, {255, 1, 254, 0, 4080, 16},
                 {256, 258, 255, 1, 0, 32}, {1, 0, 0, 255, 16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        FieldFx_SetSpriteCellSize(c.w, c.h);
        EXPECT_EQ(g_FieldFxSpriteCellUMax, c.umax);
        EXPECT_EQ(g_FieldFxSpriteCellVExtent, c.vext);
        const int xs[4] = {-c.x, c.x, -c.x, c.x}, ys[4] = {-c.y, -c.y, c.y, c.y};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(g_FieldFxCellQuad[k].vx, xs[k]) << k;
            EXPECT_EQ(g_FieldFxCellQuad[k].vy, ys[k]) << k;
            EXPECT_EQ(g_FieldFxCellQuad[k].vz, 0) << k;
        }
    }
}

}  // namespace
}  // namespace glowtest
