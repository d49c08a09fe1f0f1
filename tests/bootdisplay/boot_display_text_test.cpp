// The credit lines: rows 18 pixels apart rising from line 224, the lines
// kept between -7 and 224, and the brightening of the 24-bit frame.
#include <tuple>

#include "boot_display_fixture.h"
#include "draw/text_layout.h"

namespace bootdisplay {
namespace {

struct Glyph {
    int x, y, code;
    bool operator==(const Glyph&) const = default;
};
std::vector<Glyph> g_glyphs;
void RecordGlyph(int x, int y, int code) { g_glyphs.push_back({x, y, code}); }

class TextTest : public BootDisplayTest {
protected:
    void SetUp() override {
        BootDisplayTest::SetUp();
        g_glyphs.clear();
        table_ = BootDisplayCallbacks{};
        table_.glyph = RecordGlyph;
        g_BootDisplayCallbacks = &table_;
        g_BootDisplayTextScrollStepX = -256;
    }
    BootDisplayCallbacks table_{};
};

TEST_F(TextTest, RowsAre18PixelsApartAndKeptBetweenMinus7And224) {
    SetLines({"A", "B", "C"});
    struct Case {
        int top;                 // the first line's row
        std::vector<int> rows;   // rows drawn, first line first
        int result;
    } cases[] = {
        {224, {224}, 0},               // just below the screen, still counted
        {225, {}, 1},                  // every line below 224
        {206, {206, 224}, 0},
        {-7, {-7, 11, 29}, 0},         // the topmost row kept
        {-8, {10, 28}, 0},             // the first line gone
        {-43, {-7}, 0},                // only the last line left, at -7
        {-44, {}, 1},                  // scrolled away
    };
    for (const Case& c : cases) {
        g_glyphs.clear();
        g_BootDisplayTextScrollX = c.top * 256 + 128;  // the fraction is dropped
        EXPECT_EQ(BootDisplay_DrawTextBlock(), c.result) << c.top;
        std::vector<int> rows;
        for (const Glyph& g : g_glyphs) rows.push_back(g.y);
        EXPECT_EQ(rows, c.rows) << c.top;
        EXPECT_EQ(g_BootDisplayTextScrollX, c.top * 256 + 128 - 256) << "one pixel up a frame";
    }
}

TEST_F(TextTest, LettersStartAtPen24AndAdvanceByTheirWidths) {
    SetLines({"Ab c", "\\CREDITS"});
    g_BootDisplayTextScrollX = 100 << 8;
    g_BootDisplayFontStyle = 2;  // any style ends with the line
    EXPECT_EQ(BootDisplay_DrawTextBlock(), 0);
    // Style 2 for the first line (A 10, b 8, space 8), style 0 after it:
    // the centred line starts at (320 - 52) / 2.
    const std::vector<Glyph> want = {{24, 100, 'A'},  {34, 100, 'b'},  {50, 100, 'c'},  {134, 118, 'C'},
                                     {142, 118, 'R'}, {150, 118, 'E'}, {157, 118, 'D'}, {166, 118, 'I'},
                                     {171, 118, 'T'}, {180, 118, 'S'}};
    EXPECT_EQ(g_glyphs, want);
    EXPECT_EQ(g_BootDisplayFontStyle, 0);
}

TEST_F(TextTest, AnEmptyBlockDrawsNothing) {
    SetLines({});
    g_BootDisplayTextScrollX = 100 << 8;
    EXPECT_EQ(BootDisplay_DrawTextBlock(), 1);
    EXPECT_TRUE(g_glyphs.empty());
}

// The front frame after adding glyphs onto known pixels.
class BrightenTest : public BootDisplayTest {
protected:
    void SetUp() override {
        BootDisplayTest::SetUp();
        g_GameStateBlock.flags = 0x10000;
        ASSERT_EQ(BootDisplay_InitDisplayBuffers(), 0);
        ASSERT_EQ(g_BootDisplayState, 0);
        frame_ = g_BootDisplayImageBuffers[0].pixels;
    }
    BootRgb24Pixel& At(int x, int y) { return frame_[y * 320 + x]; }
    BootRgb24Pixel* frame_ = nullptr;
};

TEST_F(BrightenTest, AGlyphAddsItsPaletteColourTimes8AndSaturates) {
    // 'A' in style 0 is cell 40: palette index 40 % 15 + 1 = 11, 88 a channel.
    ASSERT_EQ(VnText_CreditCell(0, 'A'), 40u);
    const std::tuple<uint8_t, uint8_t> cases[] = {{0, 88}, {100, 188}, {167, 255}, {168, 255}, {255, 255}};
    for (const auto& [before, after] : cases) {
        for (int y = 50; y < 66; ++y)
            for (int x = 30; x < 46; ++x) At(x, y) = {before, before, before};
        At(29, 50) = At(46, 50) = At(30, 49) = At(30, 66) = {before, before, before};
        BootDisplay_BrightenGlyph(30, 50, 'A');
        EXPECT_EQ(At(30, 50).red, after) << int(before);
        EXPECT_EQ(At(45, 65).blue, after) << int(before);
        EXPECT_EQ(At(37, 57).green, after) << int(before);
        // Only the 16 x 16 cell.
        EXPECT_EQ(At(29, 50).red, before);
        EXPECT_EQ(At(46, 50).red, before);
        EXPECT_EQ(At(30, 49).red, before);
        EXPECT_EQ(At(30, 66).red, before);
    }
}

TEST_F(BrightenTest, PixelsOutsideTheFrameAreSkipped) {
    // Corners and edges: nothing is written outside the 320 x 224 frame.
    for (const auto& [x, y] : {std::pair{-8, -8}, {312, 216}, {-15, 100}, {100, -15}}) {
        BootDisplay_BrightenGlyph(x, y, 'A');
    }
    EXPECT_EQ(At(0, 0).red, 88);
    EXPECT_EQ(At(7, 7).red, 88);
    EXPECT_EQ(At(8, 8).red, 0);
    EXPECT_EQ(At(319, 223).red, 88);
    EXPECT_EQ(At(311, 216).red, 0);
    EXPECT_EQ(At(0, 100).red, 88);
    EXPECT_EQ(At(1, 100).red, 0);
}

TEST_F(BrightenTest, TheClosingBlockIsAddedAtItsPlaceWhateverTheLevel) {
    for (int level : {0, 255}) {
        std::memset(frame_, 0, kBootDisplayFrameBytes);
        BootDisplay_BrightenImageRegion(level);
        // The 96 x 24 block of palette index 1 (8 a channel) at (100, 110).
        EXPECT_EQ(At(100, 110).red, 8) << level;
        EXPECT_EQ(At(195, 133).green, 8) << level;
        EXPECT_EQ(At(99, 110).red, 0) << level;
        EXPECT_EQ(At(196, 110).red, 0) << level;
        EXPECT_EQ(At(100, 134).red, 0) << level;
    }
}

}  // namespace
}  // namespace bootdisplay
