// The HD dialogue font on the GL renderer: loading a glyph sheet, selecting
// glyphs, the watches over the native font page and its palette, drawing a
// selected glyph at a scaled resolution and reading the font page back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl_fixture.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"

namespace {

// The sheet is 8 columns by 10 rows of 52-texel cells: 8 * 52 = 416 and 10 * 52 = 520. Each cell
// holds a 48 x 48 glyph image behind a 2-texel margin, which is the layout the drawing test
// computes its cell origins from.
constexpr int kSheetW = 416;
constexpr int kSheetH = 520;
// The native font: a 4-bit page at x 512 (page 8) and its palette at (512, 480).
constexpr unsigned kPage = 8;
// The row sits from bit 6 upwards and the column, in steps of 16 words, in the low six bits: 32 *
// 16 = 512. The packed value is 0x7820.
constexpr unsigned kClut = (480u << 6) | 32u;

// Widens a 5-bit channel to 8 bits, rounded to nearest: 0 gives 0, 5 gives 41 and 31 gives exactly
// 255.
uint8_t Expand5(int c) { return uint8_t((c * 255 + 15) / 31); }

// Sheet texel (x, y): 5-bit channels that differ by 5 between neighbours (so
// a one-texel shift shows beyond the tolerance) and a sparse transparent
// diagonal pattern.
struct SheetTexel {
    int r, g, b;
    // Decides the alpha byte alone; transparent texels keep their colour channels in the sheet.
    bool opaque;
};
// Red and green repeat every 32 texels, so blue changes from one 32 x 32 block to the next and
// tells a wrong cell from the right one. Texel (35, 2) gives red 175 % 32 = 15, green 10, blue 3,
// and is opaque because 37 % 7 is 2.
SheetTexel SheetAt(int x, int y) {
    return SheetTexel{(x * 5) % 32, (y * 5) % 32, ((x / 32) * 3 + (y / 32) * 7) % 32, (x + y) % 7 != 0};
}

// Encodes SheetAt as tightly packed RGBA8, top row first. The tests also pass kFontSheetBytes as
// the length of this buffer, so the sheet dimensions and that constant must stay in step.
std::vector<unsigned char> Sheet() {
    std::vector<unsigned char> rgba(size_t(kSheetW) * kSheetH * 4);
    for (int y = 0; y < kSheetH; y++)
        for (int x = 0; x < kSheetW; x++) {
            const SheetTexel t = SheetAt(x, y);
            unsigned char* p = &rgba[(size_t(y) * kSheetW + size_t(x)) * 4];
            p[0] = Expand5(t.r);
            p[1] = Expand5(t.g);
            p[2] = Expand5(t.b);
            p[3] = t.opaque ? 255 : 0;
        }
    return rgba;
}

// Coordinates and sizes are narrowed to 16 bits, and `words` must hold at least w * h entries, row
// by row.
void Upload(int x, int y, int w, int h, const std::vector<uint16_t>& words) {
    const RECT r{int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
    Draw_LoadImage(&r, words.data());
}

// Draw_PushPrim takes 64-bit slots; each 32-bit primitive word goes in the low half with the upper
// half zero.
uint64_t Slot(uint32_t w) { return w; }

// ------------------------------------------------------------- fixture --

// The GL renderer at scale 1 with no sheet loaded, no glyph selected, the
// drawing state at its start-up values; watches are put back afterwards.
class HdFont : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so readiness is
        // checked again before any renderer state is touched.
        ASSERT_TRUE(GpuReady()) << gpu_first_error;
        // Constructing a DrawingState is what captures the globals. It is done again here because
        // the member was first built before the base SetUp, which may have restarted the platform.
        saved_ = gltest::DrawingState{};
        for (int i = 0; i < 2; i++) watches_[i] = dialogue_watches[i];
        Lumo_VideoSetInternalResolution(1);
        Draw_ResetBuffer();
        ReleaseNativeFonts();
        gltest::StartUpDrawingState();
    }
    void TearDown() override {
        Draw_ResetBuffer();
        ReleaseNativeFonts();
        Lumo_VideoSetInternalResolution(1);
        // The token test leaves a watch in its dead state, in which it refuses every later
        // binding, so the saved copies must go back for the tests that follow.
        for (int i = 0; i < 2; i++) dialogue_watches[i] = watches_[i];
        saved_.Restore();
    }

    // Loading and enabling are separate steps: a context that is loaded but not enabled accepts no
    // glyph. The assertion returns from this helper only, so after a failed load the calling test
    // still runs on.
    static void LoadAndEnable(unsigned context) {
        const std::vector<unsigned char> sheet = Sheet();
        ASSERT_EQ(Lumo_GpuLoadFontContext(context, sheet.data(), unsigned(sheet.size())), 1) << gpu_first_error;
        Lumo_GpuSetFontContextEnabled(context, 1);
    }

private:
    gltest::DrawingState saved_;
    NativeFontWatch watches_[2];
};

// -------------------------------------------------------------- sheets --

TEST_F(HdFont, LoadRefusesWrongRequests) {
    const std::vector<unsigned char> sheet = Sheet();
    struct Case {
        const char* name;
        unsigned context;
        const unsigned char* rgba;
        unsigned bytes;
    };
    // The length must match exactly, and each row breaks a single condition, so a wrong acceptance
    // points to one check.
    const Case cases[] = {
        {"one byte short", 0, sheet.data(), kFontSheetBytes - 1},
        {"one byte long", 0, sheet.data(), kFontSheetBytes + 1},
        {"no sheet", 0, nullptr, kFontSheetBytes},
        {"context 2", 2, sheet.data(), kFontSheetBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lumo_GpuLoadFontContext(c.context, c.rgba, c.bytes), 0);
    }
    // Refused requests must leave context 0 as it was, without a texture or a valid mark.
    EXPECT_EQ(native_fonts[0].valid, 0);
    EXPECT_EQ(native_fonts[0].texture, 0u);
    // The call without a context number works on context 0, which is why context 1 is still
    // invalid at the end.
    EXPECT_EQ(Lumo_GpuLoadDialogueFont(sheet.data(), kFontSheetBytes - 1), 0);
    EXPECT_EQ(Lumo_GpuLoadDialogueFont(sheet.data(), kFontSheetBytes), 1);
    EXPECT_EQ(native_fonts[0].valid, 1);
    EXPECT_EQ(native_fonts[1].valid, 0);
}

TEST_F(HdFont, SheetIsUsableOnlyOnAScaledTargetOfTwoOrMore) {
    const std::vector<unsigned char> sheet = Sheet();
    ASSERT_EQ(Lumo_GpuLoadFontContext(1, sheet.data(), kFontSheetBytes), 1);
    EXPECT_EQ(Lumo_GpuHasFontContext(1), 0) << "native resolution";
    // The sheet was loaded at native resolution; raising the scale afterwards makes it usable
    // without another load.
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    EXPECT_EQ(Lumo_GpuHasFontContext(1), 1);
    EXPECT_EQ(Lumo_GpuHasFontContext(0), 0) << "context 0 has no sheet";
    EXPECT_EQ(Lumo_GpuHasDialogueFont(), 0);
    EXPECT_EQ(Lumo_GpuHasFontContext(2), 0);
    // A second load replaces the sheet and keeps the sampler.
    const GLuint sampler = native_fonts[1].sampler;
    ASSERT_EQ(Lumo_GpuLoadFontContext(1, sheet.data(), kFontSheetBytes), 1);
    EXPECT_EQ(native_fonts[1].sampler, sampler);
    EXPECT_EQ(Lumo_GpuHasFontContext(1), 1);
}

const char* g_failing_stage = nullptr;
// The fault hook is a plain function without user data, so the stage to fail is passed through the
// global. With no stage set it fails nothing.
bool FailStage(const char* stage) { return g_failing_stage != nullptr && std::strcmp(stage, g_failing_stage) == 0; }

// A load whose upload completion is unconfirmed keeps its texture and
// transfer in quarantine and the context refuses loads from then on; a load
// that cannot even wait for the GPU first creates nothing.
TEST_F(HdFont, UnconfirmedUploadIsQuarantined) {
    const std::vector<unsigned char> sheet = Sheet();
    struct Case {
        const char* stage;
        bool quarantined;
    };
    for (const Case& c : {Case{"glClientWaitSync", true}, Case{"glFinish", false}}) {
        SCOPED_TRACE(c.stage);
        g_failing_stage = c.stage;
        Gpu_SetFaultHookForTest(FailStage);
        EXPECT_EQ(Lumo_GpuLoadFontContext(1, sheet.data(), kFontSheetBytes), 0);
        // The hook goes before the recovery steps, so that the loads further down meet no injected
        // fault.
        Gpu_SetFaultHookForTest(nullptr);
        g_failing_stage = nullptr;
        EXPECT_TRUE(gpu_failed);
        // Empties the SDL queue of quit requests so that none is left over for a later test.
        SDL_FlushEvent(SDL_QUIT);
        // The recorded failure is cleared before loading again, so a refusal below comes from the
        // context's own quarantine and not from the renderer-wide failure flag.
        Gpu_ClearFailureForTest();
        EXPECT_EQ(native_fonts[1].quarantine_texture != 0, c.quarantined);
        EXPECT_EQ(native_fonts[1].quarantine_transfer != 0, c.quarantined);
        EXPECT_EQ(native_fonts[1].valid, 0);
        // Quarantined objects count as outstanding state, so the dialogue font is not idle while a
        // context holds them.
        EXPECT_EQ(Lumo_GpuDialogueStateIdle(), c.quarantined ? 0 : 1);
        EXPECT_EQ(Lumo_GpuLoadFontContext(1, sheet.data(), kFontSheetBytes), c.quarantined ? 0 : 1);
        EXPECT_EQ(Lumo_GpuLoadFontContext(0, sheet.data(), kFontSheetBytes), 1) << "the other context is free";
        // Also ends the quarantine; otherwise the second case would start with the first one's
        // texture and transfer still held.
        ReleaseNativeFonts();
    }
}

// ----------------------------------------------------------- selection --

TEST_F(HdFont, SelectionTakesOnlyGlyphsThatFit) {
    LoadAndEnable(0);
    const std::vector<unsigned char> sheet = Sheet();
    ASSERT_EQ(Lumo_GpuLoadFontContext(1, sheet.data(), kFontSheetBytes), 1);  // loaded, not enabled
    struct Case {
        unsigned context, code, crop, width;
        int glyph, context_stored;
    };
    // Codes 0 to 77 are accepted, the width must be at least 1, and crop plus width may not exceed
    // the 12 native columns: 3 + 9 = 12 fits, 3 + 10 = 13 does not. A refusal stores glyph -1 but
    // still records a valid context number; context 2 is stored as -1.
    const Case cases[] = {
        {0, 0, 0, 12, 0, 0},     {0, 77, 0, 12, 77, 0},  {0, 78, 0, 12, -1, 0},  {0, 5, 11, 1, 5, 0},
        {0, 5, 11, 2, -1, 0},    {0, 5, 12, 0, -1, 0},   {0, 5, 3, 0, -1, 0},    {0, 5, 3, 9, 5, 0},
        {0, 5, 3, 10, -1, 0},    {1, 5, 0, 12, -1, 1},   {2, 5, 0, 12, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "context " << c.context << " code " << c.code << " crop " << c.crop
                                          << " width " << c.width);
        // Cases run without a reset between them, so a refused request also has to replace the
        // glyph an earlier case selected.
        Lumo_GpuSelectFontGlyph(c.context, c.code, c.crop, c.width);
        EXPECT_EQ(dialogue_next_glyph, c.glyph);
        EXPECT_EQ(dialogue_next_context, c.context_stored);
    }
    Lumo_GpuSelectDialogueGlyph(78);
    EXPECT_EQ(dialogue_next_glyph, -1);
    Lumo_GpuSelectDialogueGlyph(40);
    // The short form selects the full glyph in context 0: crop 0 and width 12.
    EXPECT_EQ(dialogue_next_glyph, 40);
    EXPECT_EQ(dialogue_next_crop, 0);
    EXPECT_EQ(dialogue_next_width, 12);
    EXPECT_EQ(Lumo_GpuDialogueStateIdle(), 0) << "a glyph is selected";
    // Switching the context off drops the selection; switching to the same
    // value leaves a new one alone.
    Lumo_GpuSetDialogueFontEnabled(0);
    EXPECT_EQ(dialogue_next_glyph, -1);
    EXPECT_EQ(dialogue_next_context, -1);
    Lumo_GpuSelectDialogueGlyph(40);
    EXPECT_EQ(dialogue_next_glyph, -1) << "context switched off";
    Lumo_GpuSetFontContextEnabled(1, 1);
    Lumo_GpuSelectFontGlyph(1, 7, 2, 4);
    Lumo_GpuSetFontContextEnabled(1, 1);
    // The repeated enable changed nothing, so the selection made between the two calls survives.
    EXPECT_EQ(dialogue_next_glyph, 7);
}

TEST_F(HdFont, AnyPrimitiveTakesTheSelection) {
    LoadAndEnable(0);
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    Lumo_GpuSelectDialogueGlyph(3);
    ASSERT_EQ(dialogue_next_glyph, 3);
    // A flat rectangle is not a glyph: the selection goes and nothing is batched as one.
    const uint64_t flat[] = {Slot(0x60404040u), Slot(10u << 16 | 10u), Slot(0x000C000Cu)};
    // The rectangle has the same 12 x 12 size as a glyph, so only its lack of a texture sets it
    // apart. The return value is the number of slots consumed.
    EXPECT_EQ(Draw_PushPrim(flat, 3), 3);
    EXPECT_EQ(dialogue_next_glyph, -1);
    EXPECT_EQ(dialogue_font_batch, -1);
    Draw_FlushBuffer();
    EXPECT_EQ(Lumo_GpuDialogueStateIdle(), 1);
}

// -------------------------------------------------------------- drawing --

// At resolution 4 a selected glyph's 12 x 12 rectangle shows the glyph's
// 48 x 48 sheet cell texel for texel: the sheet's alpha is the shape and the
// native texel gives the mask bit.
TEST_F(HdFont, SelectedGlyphShowsItsSheetCellAtResolutionFour) {
    constexpr int kScale = 4;
    LoadAndEnable(0);
    ASSERT_EQ(Lumo_VideoSetInternalResolution(kScale), 0);
    ASSERT_TRUE(scaled_vram_render);
    ASSERT_EQ(Lumo_GpuHasDialogueFont(), 1);

    // Native glyph at (0, 0) of the page: columns 0-5 palette index 1 (mask
    // bit set), columns 6-11 index 0 (transparent).
    std::vector<uint16_t> page(64 * 48, 0);
    // Each word holds four 4-bit texels, the leftmost in the low nibble. 0x1111 covers columns 0
    // to 3 and 0x0011 covers columns 4 and 5, leaving 6 to 11 at index 0.
    for (int y = 0; y < 12; y++) {
        page[size_t(y) * 64 + 0] = 0x1111;
        page[size_t(y) * 64 + 1] = 0x0011;
    }
    Upload(512, 0, 64, 48, page);
    std::vector<uint16_t> palette(16, 0);
    // Mask bit plus full red. The red must not appear in the result, since the colours have to
    // come from the sheet.
    palette[1] = 0x801F;
    Upload(512, 480, 16, 1, palette);
    // A rectangle primitive carries no texture page of its own, so the page is taken from the
    // current drawing state.
    cur_tpage = uint16_t(kPage);

    // The mask bit is clear here, so a mask bit found in the result was written by the glyph draw.
    constexpr uint16_t kBackground = 0x1234;
    constexpr int kX = 100, kY = 100;
    // First cell, a cell in the second row, and the last accepted code.
    for (const int glyph : {0, 13, 77}) {
        SCOPED_TRACE(::testing::Message() << "glyph " << glyph);
        const std::vector<uint16_t> back(size_t(12 * kScale) * 12 * kScale, kBackground);
        // Repainted for every glyph, so that no pixel of the previous one can pass for a correct
        // result.
        gltest::WriteWords(scaled_vram_render, kX * kScale, kY * kScale, 12 * kScale, 12 * kScale, back.data());
        Lumo_GpuSelectDialogueGlyph(unsigned(glyph));
        // A textured, unblended rectangle: command and colour, position, palette with texture
        // coordinate (0, 0), then size 12 x 12.
        const uint64_t rect[] = {Slot(0x65808080u), Slot(uint32_t(kY) << 16 | uint32_t(kX)), Slot(kClut << 16),
                                 Slot(0x000C000Cu)};
        ASSERT_EQ(Draw_PushPrim(rect, 4), 4);
        // The batch variable names the font context of the pending glyphs; -1 means none are
        // pending.
        EXPECT_EQ(dialogue_font_batch, 0);
        // The primitive is only batched until this point, so the flush must come before the
        // read-back.
        Draw_FlushBuffer();
        ASSERT_TRUE(GpuCheck("glyph draw"));

        const std::vector<uint16_t> got =
            gltest::ReadWords(scaled_vram_render, kX * kScale, kY * kScale, 12 * kScale, 12 * kScale);
        // Skips the cell margin. Glyph 13 is column 5, row 1, so its image starts at (262, 54);
        // glyph 77 starts at (262, 470) and ends within the sheet's 520 rows.
        const int cx = 52 * (glyph % 8) + 2, cy = 52 * (glyph / 8) + 2;
        int wrong = 0;
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 48; x++) {
                const uint16_t w = got[size_t(y) * 48 + size_t(x)];
                const SheetTexel t = SheetAt(cx + x, cy + y);
                bool ok;
                if (!t.opaque) {
                    // A transparent sheet texel must leave the background untouched, even over an
                    // opaque native texel.
                    ok = w == kBackground;
                } else {
                    // Six native columns at scale 4 make output columns 0 to 23 carry the mask
                    // bit.
                    const bool mask = x / kScale < 6;
                    // The tolerance of 2 absorbs rounding between 5 and 8 bits yet stays below the
                    // step of 5 between neighbouring texels.
                    ok = std::abs((w & 31) - t.r) <= 2 && std::abs(((w >> 5) & 31) - t.g) <= 2 &&
                         std::abs(((w >> 10) & 31) - t.b) <= 2 && ((w & 0x8000) != 0) == mask;
                }
                // Every mismatch is counted, but only the first four are printed.
                if (!ok && ++wrong <= 4)
                    ADD_FAILURE() << "(" << x << "," << y << ") got " << std::hex << w << " sheet " << std::dec
                                  << t.r << "," << t.g << "," << t.b << (t.opaque ? "" : " transparent");
            }
        EXPECT_EQ(wrong, 0);
    }
    Draw_ResetBuffer();
    EXPECT_EQ(Lumo_GpuDialogueStateIdle(), 1);
}

// -------------------------------------------------------------- watches --

TEST_F(HdFont, WatchRefusesWhatIsNoFontPage) {
    struct Case {
        const char* name;
        unsigned context, page, clut;
    };
    // Bits 7 and 8 of the page select the colour depth, and only 4-bit pages qualify. Palette
    // 0x8000 means row 512, one past the last. The values above 16 bits would look valid if they
    // were truncated: 0x10008 would become page 8.
    const Case cases[] = {
        {"8-bit page", 0, kPage | 0x80, kClut},   {"15-bit page", 0, kPage | 0x100, kClut},
        {"page above 16 bits", 0, 0x10008, kClut}, {"palette row beyond memory", 0, kPage, 0x8000},
        {"palette above 16 bits", 0, kPage, 0x10000}, {"context 2", 2, kPage, kClut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lumo_GpuWatchFontContext(c.context, c.page, c.clut), 0u);
    }
    const uint64_t first = Lumo_GpuWatchDialogueFont(kPage, kClut);
    ASSERT_NE(first, 0u);
    // Binding the same page and palette again is no change, so callers can repeat the call without
    // losing their token.
    EXPECT_EQ(Lumo_GpuWatchDialogueFont(kPage, kClut), first) << "same page and palette";
    // Bit 4 of the page selects the lower half of video memory, hence the row 256 checked below.
    // Rebinding counts as a change and advances the token by one.
    EXPECT_EQ(Lumo_GpuWatchDialogueFont(kPage | 0x10, kClut), first + 1) << "another page";
    EXPECT_EQ(dialogue_watches[0].pixels.y, 256);
}

// Writes that touch the watched page or its palette advance the token; others
// leave it. Each upload is checked from a freshly bound watch.
TEST_F(HdFont, UploadsIntoTheWatchedPageAdvanceTheToken) {
    struct Case {
        const char* name;
        int x, y, w, h;
        bool advances;
    };
    // The watched areas are columns 512 to 575 by rows 0 to 47, and palette columns 512 to 527 on
    // row 480. The cases sit on both sides of those edges: column 575 counts and 576 does not, 527
    // counts and 528 does not.
    const Case cases[] = {
        {"inside the page", 520, 10, 4, 4, true},
        {"last word of the page", 575, 47, 1, 1, true},
        {"overlapping the page's left edge", 508, 0, 8, 2, true},
        {"right of the page", 576, 0, 8, 8, false},
        {"below the page", 512, 48, 64, 8, false},
        {"the other half of memory", 512, 256, 64, 48, false},
        {"a palette word", 527, 480, 1, 1, true},
        {"next to the palette", 528, 480, 16, 1, false},
        {"elsewhere", 0, 300, 32, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Lumo_GpuWatchFontContext(1, 0, 0), 0u);  // rebinds elsewhere first
        // This call both binds the watch and returns its token, so the step caused by rebinding is
        // already included in `before`.
        const uint64_t before = Lumo_GpuFontContextGeneration(1, kPage, kClut);
        ASSERT_NE(before, 0u);
        Upload(c.x, c.y, c.w, c.h, std::vector<uint16_t>(size_t(c.w) * c.h, 0x5555));
        // Page and palette are unchanged since the last call, so any difference comes from the
        // upload alone.
        const uint64_t after = Lumo_GpuFontContextGeneration(1, kPage, kClut);
        EXPECT_EQ(after, c.advances ? before + 1 : before);
    }
    // Context 0's watch is a separate one.
    const uint64_t zero = Lumo_GpuDialogueFontGeneration(kPage + 1, kClut + 1);
    Upload(520, 10, 4, 4, std::vector<uint16_t>(16, 1));
    EXPECT_EQ(Lumo_GpuDialogueFontGeneration(kPage + 1, kClut + 1), zero);
}

TEST_F(HdFont, ExhaustedTokenKillsTheWatch) {
    ASSERT_NE(Lumo_GpuWatchFontContext(0, kPage, kClut), 0u);
    ASSERT_NE(Lumo_GpuWatchFontContext(1, kPage, kClut), 0u);
    const uint64_t zero = dialogue_watches[0].token;
    // One step below the maximum, so the first invalidation reaches the maximum and the second has
    // no value left.
    dialogue_watches[1].token = UINT64_MAX - 1;
    EXPECT_EQ(Lumo_GpuInvalidateDialogueFont(), UINT64_MAX);
    EXPECT_EQ(dialogue_watches[0].token, zero + 1);
    // Reaching the maximum is still a live state; only the attempt to go past it marks the
    // overflow.
    EXPECT_EQ(dialogue_watches[1].overflow, 0);
    EXPECT_EQ(Lumo_GpuDialogueStateIdle(), 1);
    EXPECT_EQ(Lumo_GpuInvalidateDialogueFont(), UINT64_MAX) << "token at its maximum kills the watch";
    EXPECT_EQ(dialogue_watches[1].overflow, 1);
    // A dead watch answers 0 even for the page and palette it was bound to, so a wrapped token can
    // never be mistaken for an old one.
    EXPECT_EQ(Lumo_GpuWatchFontContext(1, kPage, kClut), 0u);
    EXPECT_EQ(Lumo_GpuFontContextGeneration(1, kPage, kClut), 0u);
    EXPECT_EQ(Lumo_GpuDialogueStateIdle(), 0);
    // Each invalidation advanced this watch once, and asking again for the same binding adds
    // nothing.
    EXPECT_EQ(Lumo_GpuDialogueFontGeneration(kPage, kClut), zero + 2) << "the other watch lives on";
}

// ------------------------------------------------------------ read-back --

TEST_F(HdFont, ReadBackReturnsTheUploadedWords) {
    for (const unsigned page : {kPage, kPage | 0x10u}) {
        SCOPED_TRACE(::testing::Message() << "page " << page);
        // The low four bits count columns of 64 words and bit 4 picks the half: page 8 is at (512,
        // 0) and page 24 at (512, 256).
        const int px = int(page & 0xF) * 64, py = (page & 0x10) ? 256 : 0;
        std::vector<uint16_t> words(64 * 48);
        // The page number is mixed into the texels and the palette, so data left over from the
        // first pass cannot satisfy the second.
        for (size_t i = 0; i < words.size(); i++) words[i] = uint16_t(i * 2654435761u >> 7) ^ uint16_t(page);
        std::vector<uint16_t> palette(16);
        for (size_t i = 0; i < 16; i++) palette[i] = uint16_t(0x8421 * (i + 1) + page);
        Upload(px, py, 64, 48, words);
        Upload(512, 480, 16, 1, palette);
        // The buffers start at zero and differ from the uploaded data, so a read that reports
        // success without filling them fails the comparison.
        std::vector<unsigned short> texels(64 * 48, 0), colours(16, 0);
        ASSERT_EQ(Lumo_GpuReadDialogueFont(page, kClut, texels.data(), colours.data()), 1);
        EXPECT_EQ(std::vector<uint16_t>(texels.begin(), texels.end()), words);
        EXPECT_EQ(std::vector<uint16_t>(colours.begin(), colours.end()), palette);
    }
}

TEST_F(HdFont, ReadBackRefusesBadRequests) {
    std::vector<unsigned short> texels(64 * 48), colours(16);
    struct Case {
        const char* name;
        unsigned page, clut;
        unsigned short *t, *p;
    };
    // Both output buffers are required, and the page and palette limits match those of the watch.
    const Case cases[] = {
        {"no texel buffer", kPage, kClut, nullptr, colours.data()},
        {"no palette buffer", kPage, kClut, texels.data(), nullptr},
        {"8-bit page", kPage | 0x80, kClut, texels.data(), colours.data()},
        {"palette beyond memory", kPage, 0x8000, texels.data(), colours.data()},
        {"page above 16 bits", 0x10000 | kPage, kClut, texels.data(), colours.data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lumo_GpuReadDialogueFont(c.page, c.clut, c.t, c.p), 0);
    }
}

}  // namespace
