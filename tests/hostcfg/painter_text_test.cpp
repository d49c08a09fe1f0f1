// The host painter's text: one byte a character, advances against fontTools'
// widths, glyphs against FreeType's unhinted rendering of the same embedded
// font, the pen's rounding, letter spacing, clipping, the font that fails for
// good, and the texts the look functions place (the help box's wrapping, the
// key line, the value box's texts, the title).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boot/host/host_painter.h"
#include "command_fixture.h"
#include "font_reference.h"
#include "host/ui/vn_ui_raster.h"
#include "painter_fixture.h"
#include "scratch_dir.h"

namespace {

using fontref::Reference;
using paintertest::Canvas;
using paintertest::kWhite;
using paintertest::PainterTest;
using paintertest::TextOff;
using paintertest::TextOn;

// Checks the painter's text by drawing into small RGBA canvases and comparing the bytes, or their
// alpha, with a reference. The glyph tests take theirs from font data loaded once at this em, so
// drawing at another size would no longer match the bitmaps. The placement tests build the
// expected picture from simpler calls, one character at a time from a pen worked out with
// TextWidth, so they lean on the width tests. The look function tests paint a whole element and
// compare it with its bare shapes plus separately drawn texts.
constexpr int kEm = 24;

// Fixture for the tests that need the reference glyphs. SetUp stops a test before its body runs if
// the references are incomplete or the painter's font is not ready, so test bodies may use refs_
// without checking it for null.
class PainterTextTest : public PainterTest {
protected:
    void SetUp() override {
        PainterTest::SetUp();
        // Read once for the whole binary; a failure shows in every test.
        static const std::map<int, Reference>* const loaded = [] {
            // The map is never deleted, so the pointer in refs_ stays valid for every test in the
            // process. The EXPECT_TRUE below runs once, in the first test that gets here; later
            // tests notice a short load through the size check.
            auto* refs = new std::map<int, Reference>;
            EXPECT_TRUE(fontref::LoadReferences(kEm, refs));
            return refs;
        }();
        refs_ = loaded;
        // 95 is the number of printable ASCII characters, 0x20 to 0x7E.
        ASSERT_EQ(refs_->size(), 95u);
        ASSERT_EQ(OverlayFontReady(), 1);
    }
    // One character drawn white with its pen at (kPen, kPen) of a clear 80 x 80
    // picture; its coverage is the alpha.
    static void Alone(Canvas* pic, int code) {
        // The code is narrowed to a single byte followed by the terminator, so the painter gets a
        // one-character string.
        const char text[2] = {static_cast<char>(code), '\0'};
        DrawText(&pic->s, kPen, kPen, kEm, text, kWhite, ALIGN_LEFT);
    }
    // Leaves 40 pixels on each side of the pen, room for ink left of it and below the baseline at
    // em 24. Tests subtract it from picture coordinates to get positions relative to the pen.
    static constexpr int kPen = 40;
    const std::map<int, Reference>* refs_ = nullptr;
};

TEST_F(PainterTextTest, AdvancesAreTheFontsWidthsTimesEmOverItsUnitsPerEm) {
    float sum = 0.0f;
    std::string all;
    for (const auto& [code, r] : *refs_) {
        const char one[2] = {static_cast<char>(code), '\0'};
        // Font units become pixels by em / upm: an advance of 500 in a font of 1000 units per em
        // would be 12 pixels at em 24.
        EXPECT_NEAR(TextWidth(one, kEm), static_cast<double>(r.advance) * kEm / r.upm, 1e-4) << "'" << one << "'";
        // A fractional em shows that the size is not rounded first: the same 500 of 1000 units
        // would give 6.875 pixels, not 7.
        EXPECT_NEAR(TextWidth(one, 13.75f), static_cast<double>(r.advance) * 13.75 / r.upm, 1e-4) << "'" << one << "'";
        sum += TextWidth(one, kEm);
        all += one;
    }
    // No kerning: a text is the sum of its characters ("AV", "To" included).
    EXPECT_NEAR(TextWidth(all.c_str(), kEm), sum, 1e-2);
    // The pairs AV, VA, AT and To are ones that fonts commonly kern, so a kerned width would come
    // out smaller than this sum.
    EXPECT_FLOAT_EQ(TextWidth("AVATo", kEm),
                    TextWidth("A", kEm) * 2 + TextWidth("V", kEm) + TextWidth("T", kEm) + TextWidth("o", kEm));
    // Empty and null texts both measure exactly zero, so callers may pass either without a check.
    EXPECT_EQ(TextWidth("", kEm), 0.0f);
    EXPECT_EQ(TextWidth(nullptr, kEm), 0.0f);
}

TEST_F(PainterTextTest, EveryByteIsOneCharacterOfTheSameCodePoint) {
    // Bytes above ASCII are Latin-1 code points, never UTF-8: "\xC3\xA9" is
    // two characters, not one.
    testenv::ScratchDir dir("vn-painter-font");
    std::string font, model;
    ASSERT_TRUE(fontref::WriteEmbeddedFont(dir, &font));
    ASSERT_TRUE(testcmd::SourceTool("tests/hostcfg/painter_model.py", &model));
    std::string command = "/usr/bin/python3 " + testcmd::Quote(model) + " advances " + testcmd::Quote(font);
    // Asks for the 96 codes from 0xA0 to 0xFF; the range 0x80 to 0x9F holds control codes in
    // Latin-1 and is left out.
    for (int code = 0xA0; code <= 0xFF; ++code) command += " " + std::to_string(code);
    const testcmd::Outcome o = testcmd::Run(command);
    ASSERT_TRUE(testcmd::Succeeded(o));
    std::istringstream lines(o.output);
    int seen = 0;
    // Each line of output is a code, its advance and the units per em. The loop ends at the first
    // triple that does not parse, so seen counts complete triples.
    for (int code, advance, upm; lines >> code >> advance >> upm; ++seen) {
        // Where char is signed these codes become negative values, so this also exercises the
        // painter's conversion back to 0xA0 to 0xFF.
        const char one[2] = {static_cast<char>(code), '\0'};
        EXPECT_NEAR(TextWidth(one, kEm), static_cast<double>(advance) * kEm / upm, 1e-4) << "byte " << code;
    }
    // Without this count, output that was empty or cut short would pass with few or no widths
    // compared.
    EXPECT_EQ(seen, 0x60);
    EXPECT_FLOAT_EQ(TextWidth("\xC3\xA9", kEm), TextWidth("\xC3", kEm) + TextWidth("\xA9", kEm));
    Canvas pair(120, 60), apart(120, 60);
    DrawText(&pair.s, 10, 40, kEm, "\xC3\xA9", kWhite, ALIGN_LEFT);
    DrawText(&apart.s, 10, 40, kEm, "\xC3", kWhite, ALIGN_LEFT);
    // The second pen is the first plus the unrounded width of the first character, which is where
    // the two-byte string must place its second glyph.
    DrawText(&apart.s, 10 + TextWidth("\xC3", kEm), 40, kEm, "\xA9", kWhite, ALIGN_LEFT);
    EXPECT_EQ(pair.bytes, apart.bytes);
}

TEST_F(PainterTextTest, InkLiesInTheGlyphsBoxReachingEachSide) {
    for (const auto& [code, r] : *refs_) {
        SCOPED_TRACE(testing::Message() << "'" << static_cast<char>(code) << "'");
        Canvas pic(80, 80);
        Alone(&pic, code);
        // The starting values lie outside the possible range of -40 to 40, so a picture without
        // ink ends with left greater than right, which the checks below rely on.
        int left = 99, top = 99, right = -99, bottom = -99;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) {
                if (pic.alpha(x, y) == 0) continue;
                // Right and bottom are exclusive edges, hence the + 1: a single inked pixel at x
                // 42 gives left 2 and right 3. That makes them comparable with the rounded-up
                // edges of the outline's box.
                left = std::min(left, x - kPen), right = std::max(right, x + 1 - kPen);
                top = std::min(top, y - kPen), bottom = std::max(bottom, y + 1 - kPen);
            }
        }
        if (!r.has_box) {
            EXPECT_GT(left, right) << "a glyph without an outline drew";
            continue;
        }
        ASSERT_LE(left, right) << "no ink";
        const double scale = static_cast<double>(kEm) / r.upm;
        const int bl = static_cast<int>(std::floor(r.x0 * scale)), br = static_cast<int>(std::ceil(r.x1 * scale));
        // Font y grows upwards and picture y downwards, so the box's upper edge y1 gives the top.
        // With 1000 units per em, a y1 of 700 scales to -16.8 and floors to -17, and a y0 of -200
        // scales to 4.8 and rounds up to 5.
        const int bt = static_cast<int>(std::floor(-r.y1 * scale)), bb = static_cast<int>(std::ceil(-r.y0 * scale));
        for (const auto& [ink, box, inward] : std::vector<std::tuple<int, int, int>>{
                 {left, bl, 1}, {top, bt, 1}, {right, br, -1}, {bottom, bb, -1}}) {
            // Ink may stop one pixel inside the box, since an outline that barely enters a pixel
            // can have coverage that rounds to zero. The third tuple value gives the inward
            // direction: +1 for left and top, -1 for right and bottom. Ink outside the box fails.
            EXPECT_TRUE(ink == box || ink == box + inward) << "ink edge " << ink << ", box edge " << box;
        }
    }
}

TEST_F(PainterTextTest, StraightEdgedGlyphsMatchFreeTypeWithinFourGreyLevels) {
    for (char ch : std::string("EFHILT-[]_|")) {
        const Reference& r = refs_->at(ch);
        Canvas pic(80, 80);
        Alone(&pic, ch);
        int worst = 0;
        for (int y = 0; y < 80; ++y) {
            // The reference is indexed relative to the pen, so picture pixel (40, 40) is compared
            // with its (0, 0). Every pixel of the canvas is visited, so stray ink far from the
            // glyph counts as well.
            for (int x = 0; x < 80; ++x) worst = std::max(worst, std::abs(pic.alpha(x, y) - r.ft(x - kPen, y - kPen)));
        }
        EXPECT_LE(worst, 4) << "'" << ch << "'";
    }
}

TEST_F(PainterTextTest, EveryPrintableGlyphsInkIsWithinATenthOfFreeTypes) {
    for (const auto& [code, r] : *refs_) {
        if (!r.has_box) continue;
        Canvas pic(80, 80);
        Alone(&pic, code);
        long mine = 0, theirs = 0;
        // Sums the alpha, the fourth byte of each pixel. Comparing totals tolerates edge pixels
        // that differ on curves, but not a glyph drawn clearly too heavy or too light.
        for (size_t i = 3; i < pic.bytes.size(); i += 4) mine += pic.bytes[i];
        for (uint8_t v : r.bitmap) theirs += v;
        ASSERT_GT(theirs, 0);
        // Integer division rounds the allowance down: a reference total of 12345 allows a
        // difference of 1234.
        EXPECT_LE(std::labs(mine - theirs), theirs / 10) << "'" << static_cast<char>(code) << "': mine " << mine
                                                          << ", FreeType's " << theirs;
    }
}

TEST_F(PainterTextTest, ThePenRoundsToWholePixelsAndAdvancesUnrounded) {
    // Each character at its own rounded pen: the same as drawing them one by
    // one from pens that keep their fractions.
    const char* text = "HiTw";
    const float em = 17.0f, x = 30.3f, base = 40.6f;
    Canvas together(140, 60), apart(140, 60);
    DrawText(&together.s, x, base, em, text, kWhite, ALIGN_LEFT);
    // This pen keeps its fraction from character to character. Rounding it at each step would let
    // the error add up and move later glyphs away from where the whole string puts them.
    float pen = x;
    for (const char* c = text; *c != '\0'; ++c) {
        const char one[2] = {*c, '\0'};
        DrawText(&apart.s, pen, base, em, one, kWhite, ALIGN_LEFT);
        // A pen with fractions draws as the whole-pixel pen nearest to it.
        Canvas fractional(140, 60), whole(140, 60);
        DrawText(&fractional.s, pen, base, em, one, kWhite, ALIGN_LEFT);
        // The expected rounding is floor(v + 0.5): the first pen, 30.3, goes to 30 and the
        // baseline, 40.6, to 41.
        DrawText(&whole.s, std::floor(pen + 0.5f), std::floor(base + 0.5f), em, one, kWhite, ALIGN_LEFT);
        EXPECT_EQ(fractional.bytes, whole.bytes) << "'" << *c << "'";
        pen += TextWidth(one, em);
    }
    EXPECT_EQ(together.bytes, apart.bytes);
    // Halves round up, just below half down, both ways of the axis.
    for (const auto& [a, b] : std::vector<std::pair<float, float>>{{10.5f, 11.0f}, {10.49f, 10.0f}, {-2.5f, -2.0f}}) {
        Canvas one(60, 60), other(60, 60);
        // The offsets bring the pens onto the canvas. 10.5 is drawn at 30.5 and 40.5 and must
        // match 31 and 41, 10.49 at 30.49 must match 30, and -2.5 at 17.5 must match 18.
        DrawText(&one.s, a + 20, a + 30, em, "H", kWhite, ALIGN_LEFT);
        DrawText(&other.s, b + 20, b + 30, em, "H", kWhite, ALIGN_LEFT);
        EXPECT_EQ(one.bytes, other.bytes) << a << " against " << b;
    }
    // Centre and right shift by half and all of the width.
    const float width = TextWidth(text, em);
    // Each start is moved right by what its alignment takes off again, so both pictures must equal
    // the left-aligned one that begins at x.
    for (const auto& [align, start] : std::vector<std::pair<TextAlign, float>>{{ALIGN_CENTRE, x + width / 2},
                                                                            {ALIGN_RIGHT, x + width}}) {
        Canvas aligned(140, 60);
        DrawText(&aligned.s, start, base, em, text, kWhite, align);
        EXPECT_EQ(aligned.bytes, together.bytes) << "alignment " << align;
    }
}

struct SpacedCase {
    const char* text;
    float track;
    TextAlign align;
};

TEST_F(PainterTextTest, SpacedTextAddsTheTrackBetweenCharactersOnly) {
    const SpacedCase cases[] = {
        {"MOVIE PAUSED", 3.0f, ALIGN_RIGHT}, {"VORLANE NYRA", 4.0f, ALIGN_LEFT}, {"ON", 2.5f, ALIGN_CENTRE},
        {"W", 9.0f, ALIGN_CENTRE},           {"W", 9.0f, ALIGN_RIGHT},          {"OFF", 0.0f, ALIGN_CENTRE},
    };
    const float em = 14.0f, x = 100.25f, base = 30.0f;
    for (const SpacedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " track " << c.track << " align " << c.align);
        // The length decides the number of gaps: n characters have n - 1. A single character has
        // none, so the two "W" cases align as if their track of 9 were zero.
        const size_t n = std::strlen(c.text);
        // The track counts only between characters when aligning.
        const float total = TextWidth(c.text, em) + (n >= 2 ? static_cast<float>(n - 1) * c.track : 0.0f);
        // Works out the left end for each alignment. "ON" with track 2.5, centred, starts half of
        // (both widths + 2.5) to the left of x.
        float pen = c.align == ALIGN_LEFT ? x : c.align == ALIGN_CENTRE ? x - total / 2 : x - total;
        Canvas spaced(220, 50), want(220, 50);
        DrawSpaced(&spaced.s, x, base, em, c.track, c.text, kWhite, c.align);
        for (size_t i = 0; i < n; ++i) {
            const char one[2] = {c.text[i], '\0'};
            DrawText(&want.s, pen, base, em, one, kWhite, ALIGN_LEFT);
            // The track is also added after the last character, but no glyph follows to use that
            // pen.
            pen += TextWidth(one, em) + c.track;
        }
        EXPECT_EQ(spaced.bytes, want.bytes);
    }
}

TEST_F(PainterTextTest, TextOffTheSurfaceIsClippedPixelByPixel) {
    // A small picture sees exactly its window onto a larger one.
    const int dx = 30, dy = 30;
    for (const auto& [x, base] : std::vector<std::pair<float, float>>{{-12, 10}, {20, -3}, {28, 30}, {-40, 45}}) {
        SCOPED_TRACE(testing::Message() << x << ", " << base);
        // The small picture corresponds to columns 30 to 69 and rows 30 to 54 of the large one.
        // The shift is a whole number of pixels, so the pens round alike in both.
        Canvas small(40, 25), large(100, 90);
        DrawText(&small.s, x, base, 32, "Wgj|", kWhite, ALIGN_LEFT);
        DrawText(&large.s, x + dx, base + dy, 32, "Wgj|", kWhite, ALIGN_LEFT);
        for (int y = 0; y < 25; ++y) {
            for (int px = 0; px < 40; ++px) {
                ASSERT_EQ(small.alpha(px, y), large.alpha(px + dx, y + dy)) << px << ", " << y;
            }
        }
        // The canvas's spare bytes, as many as a row of 40 pixels, must stay zero, which catches a
        // write past the picture when a glyph is cut off.
        EXPECT_EQ(small.spare(), std::vector<uint8_t>(40 * 4, 0));
    }
    // Far away in every direction: nothing drawn and nothing overflows.
    Canvas pic(40, 25);
    // 1e9 still fits a 32-bit int, but 3e38 does not, and converting such a float to int is
    // undefined in C++. The painter therefore has to reject or limit the pen before converting it.
    for (const auto& [x, base] : std::vector<std::pair<float, float>>{{1e9f, 10}, {-1e9f, 10}, {10, 1e9f}, {10, -1e9f}, {3e38f, -3e38f}}) {
        DrawText(&pic.s, x, base, 32, "Wgj|", kWhite, ALIGN_LEFT);
        DrawSpaced(&pic.s, x, base, 32, 4, "Wgj|", kWhite, ALIGN_CENTRE);
    }
    for (uint8_t b : pic.bytes) ASSERT_EQ(b, 0);
}

TEST_F(PainterTextTest, GlyphsOverTheBufferAreSkippedButStillAdvance) {
    Canvas pic(400, 400);
    // "H" is about 209 pixels tall at em 300 and 279 at em 400.
    DrawText(&pic.s, 0, 350, 300, "H", kWhite, ALIGN_LEFT);
    long ink = 0;
    for (size_t i = 3; i < pic.bytes.size(); i += 4) ink += pic.bytes[i];
    EXPECT_GT(ink, 0);
    Canvas big(400, 400);
    // At this size the "H" is left out, but its advance still counts: the picture must equal a
    // lone dot drawn at the width of "H".
    DrawText(&big.s, 0, 350, 400, "H.", kWhite, ALIGN_LEFT);
    Canvas dot(400, 400);
    DrawText(&dot.s, TextWidth("H", 400), 350, 400, ".", kWhite, ALIGN_LEFT);
    EXPECT_EQ(big.bytes, dot.bytes);
    // Measuring has no size limit of its own here: the width keeps scaling with the em although
    // the glyph is too large to draw.
    EXPECT_NEAR(TextWidth("H", 400), refs_->at('H').advance * 400.0 / refs_->at('H').upm, 1e-2);
}

// The order of calls matters: the failed first attempt has to happen before the bytes are mended.
// No reference glyphs are used, so the plain PainterTest fixture is enough.
TEST_F(PainterTest, AFontThatFailsIsNeverTriedAgainAndDrawsNoText) {
    // A copy of the font, spoilt for the first try and mended afterwards.
    std::vector<unsigned char> file(ibm_plex_sans_ttf, ibm_plex_sans_ttf + ibm_plex_sans_ttf_size);
    std::vector<unsigned char> spoilt(file.size(), 0);
    std::vector<unsigned char> buffer = spoilt;
    OverlaySetFontForTest(buffer.data());
    EXPECT_EQ(OverlayFontReady(), 0);
    // Mends the same memory the painter was given, so a second attempt to read it would succeed.
    // The 0 that follows therefore shows that the failure was remembered.
    std::copy(file.begin(), file.end(), buffer.begin());
    EXPECT_EQ(OverlayFontReady(), 0);
    EXPECT_EQ(TextWidth("Hello", 20), 0.0f);
    Canvas pic(100, 40);
    DrawText(&pic.s, 5, 30, 20, "Hello", kWhite, ALIGN_LEFT);
    DrawSpaced(&pic.s, 5, 30, 20, 2, "Hello", kWhite, ALIGN_LEFT);
    for (uint8_t b : pic.bytes) ASSERT_EQ(b, 0);
    // Handed the font anew, it is read again.
    OverlaySetFontForTest(buffer.data());
    EXPECT_EQ(OverlayFontReady(), 1);
    EXPECT_GT(TextWidth("Hello", 20), 0.0f);
}

// ---- The look functions' texts ------------------------------------------------

// The picture of `paint` with text, and the one of `paint` without text and
// then `texts` drawn: the texts come after the shapes they lie on.
template <typename Paint, typename Texts>
void ExpectShapesThenTexts(int w, int h, Paint paint, Texts texts) {
    Canvas with(w, h), want(w, h);
    paint(&with.s);
    // Text is off just for the shapes. It must be on again before texts runs, or those calls would
    // add nothing to the expected picture.
    TextOff();
    paint(&want.s);
    TextOn();
    texts(&want.s);
    EXPECT_EQ(with.bytes, want.bytes);
    long ink = 0, bare = 0;
    for (size_t i = 3; i < with.bytes.size(); i += 4) ink += with.bytes[i];
    // A third, bare picture is needed because want already has its texts.
    Canvas shapes(w, h);
    TextOff();
    paint(&shapes.s);
    TextOn();
    for (size_t i = 3; i < shapes.bytes.size(); i += 4) bare += shapes.bytes[i];
    // Guards against both pictures agreeing because neither holds text. It compares alpha totals,
    // so the text must change the alpha somewhere and not just the colour.
    EXPECT_NE(ink, bare) << "no text was drawn";
}

// One value box: the inputs of PaintValueRow, then the text, spacing and colour expected in the
// box.
struct ValueCase {
    const char* value;
    int selected, highlight;
    const char* drawn;  // what appears in the box
    bool spaced;
    Color colour;
};

// Only the exact spellings "On" and "Off" get capitals and letter spacing; "on" and "Off " with
// its trailing space are drawn as they are. Selection raises the alpha of "On" and of ordinary
// values to 1, "Off" looks the same in the selected and highlighted cases, and a highlighted
// ordinary value turns red.
TEST_F(PainterTextTest, TheValueBoxSpellsOnAndOffAndCentresOtherValues) {
    const Color kLabel = {0.92f, 0.94f, 0.98f, 0.78f};
    const ValueCase cases[] = {
        {"On", 1, 0, "ON", true, {0.9f, 0.14f, 0.15f, 1.0f}},
        {"On", 0, 0, "ON", true, {0.9f, 0.14f, 0.15f, 0.85f}},
        {"On", 0, 1, "ON", true, {0.9f, 0.14f, 0.15f, 0.85f}},
        {"Off", 1, 0, "OFF", true, {0.55f, 0.62f, 0.74f, 0.9f}},
        {"Off", 0, 1, "OFF", true, {0.55f, 0.62f, 0.74f, 0.9f}},
        {"Mounted", 0, 0, "Mounted", false, {0.92f, 0.94f, 0.98f, 0.85f}},
        {"Mounted", 1, 0, "Mounted", false, {0.92f, 0.94f, 0.98f, 1.0f}},
        {"Run again", 0, 1, "Run again", false, {0.9f, 0.14f, 0.15f, 1.0f}},
        {"on", 0, 0, "on", false, {0.92f, 0.94f, 0.98f, 0.85f}},
        {"Off ", 0, 0, "Off ", false, {0.92f, 0.94f, 0.98f, 0.85f}},
    };
    const float s = 1.25f, mid = 40, baseline = 46;
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " selected " << c.selected << " highlighted " << c.highlight);
        ExpectShapesThenTexts(
            760, 80,
            [&](OverlaySurface* o) {
                const Painter p{o, nullptr, s};
                PaintValueRow(&p, "Window mode", c.value, mid, baseline, c.selected, c.highlight, kLabel);
            },
            [&](OverlaySurface* o) {
                DrawText(o, 48 * s, baseline * s, 17 * s, "Window mode", kLabel, ALIGN_LEFT);
                if (c.spaced) {
                    // The spaced words are smaller and sit one design unit higher than the label:
                    // at scale 1.25 their baseline is 45 * 1.25 = 56.25 pixels, against 57.5 for
                    // other values. Both kinds are centred on design x 443.
                    DrawSpaced(o, 443 * s, (baseline - 1) * s, 14 * s, 3 * s, c.drawn, c.colour, ALIGN_CENTRE);
                } else {
                    DrawText(o, 443 * s, baseline * s, 17 * s, c.drawn, c.colour, ALIGN_CENTRE);
                }
            });
    }
}

TEST_F(PainterTextTest, TheTitleSpellsTheWordmarkTheCornerAndTheTitleLetterByLetter) {
    for (float s : {0.5f, 1.375f}) {
        SCOPED_TRACE(testing::Message() << "scale " << s);
        // The + 1 makes up for the truncated fraction: at scale 1.375 the width 632.5 becomes 632
        // and then 633, so the last partly covered column is on the canvas.
        ExpectShapesThenTexts(
            static_cast<int>(460 * s) + 1, static_cast<int>(100 * s) + 1,
            [&](OverlaySurface* o) {
                const Painter p{o, nullptr, s};
                LookTitle(&p, 460, 66, "SKIP CUTSCENE", "MOVIE PAUSED");
            },
            [&](OverlaySurface* o) {
                DrawSpaced(o, 32 * s, 26 * s, 11 * s, 4 * s, "VORLANE NYRA", {0.9f, 0.14f, 0.15f, 1.0f}, ALIGN_LEFT);
                // The corner text ends at 428, which is 32 short of the panel's 460, mirroring the
                // left margin of the other two texts.
                DrawSpaced(o, 428 * s, 26 * s, 11 * s, 3 * s, "MOVIE PAUSED", {0.55f, 0.62f, 0.74f, 0.85f},
                           ALIGN_RIGHT);
                DrawSpaced(o, 32 * s, 55 * s, 24 * s, 5 * s, "SKIP CUTSCENE", {0.92f, 0.94f, 0.98f, 1.0f}, ALIGN_LEFT);
            });
    }
}

struct HelpCase {
    const char* what;
    float panelW;
    const char* help;
    const char* first;  // the first line as drawn
    const char* second;  // the rest, or null
    const char* next;   // the word that did not fit on the first line, or null
};

TEST_F(PainterTextTest, TheHelpTextWrapsAtTheLastSpaceThatFitsIntoTwoLinesAtMost) {
    const HelpCase cases[] = {
        {"fits whole", 600, "Type note or press South/Enter on Note for controller keyboard. Start saves.",
         "Type note or press South/Enter on Note for controller keyboard. Start saves.", nullptr, nullptr},
        {"wraps", 300, "Press a key or controller button to bind. Esc cancels.", "Press a key or controller button to",
         "bind. Esc cancels.", "bind."},
        {"the rest is never wrapped again", 300,
         "Type note or press South/Enter on Note for controller keyboard. Start saves.",
         "Type note or press South/Enter on", "Note for controller keyboard. Start saves.", "Note"},
        {"spaces before the rest are skipped", 300, "Press a key or controller button to      bind.",
         "Press a key or controller button to", "bind.", nullptr},
        {"no spaces: one unwrapped line", 300,
         "Unbreakable_help_text_without_any_spaces_that_is_far_too_wide_for_the_box",
         "Unbreakable_help_text_without_any_spaces_that_is_far_too_wide_for_the_box", nullptr, nullptr},
        {"a first word wider than the box stays whole", 300,
         "Extraordinarily-long-first-word-that-overflows-the-box then short words",
         "Extraordinarily-long-first-word-that-overflows-the-box", "then short words", nullptr},
    };
    const Color kMain = {0.92f, 0.94f, 0.98f, 1.0f};
    const Color kKeys = {0.55f, 0.62f, 0.74f, 0.85f};
    for (float s : {1.0f, 1.5f}) {
        for (const HelpCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at scale " << s);
            // The expectations hold for this font: the first line fits and one
            // more word would not.
            const float room = (c.panelW - 64) * s;
            // A first line without a space may be wider than the box, since a single long word is
            // not broken, so the fit is checked just for lines of several words.
            if (std::strchr(c.first, ' ') != nullptr) {
                EXPECT_LE(TextWidth(c.first, 14 * s), room);
            }
            if (c.next != nullptr) {
                // One more word must overflow, which shows that the break comes at the last space
                // that fits and not at an earlier one.
                EXPECT_GT(TextWidth((std::string(c.first) + " " + c.next).c_str(), 14 * s), room);
            }
            const float top = 20, boxH = 80;
            // The canvas is 1.6 times as wide as the panel, 480 pixels for a 300 wide panel at
            // scale 1, so that text running past the box still shows up in the comparison.
            ExpectShapesThenTexts(
                static_cast<int>(c.panelW * s * 1.6f), static_cast<int>(130 * s),
                [&](OverlaySurface* o) {
                    const Painter p{o, nullptr, s};
                    LookHelpBox(&p, c.panelW, top, boxH, c.help, "Up/Down select   Esc resume");
                },
                [&](OverlaySurface* o) {
                    DrawText(o, 32 * s, (top + 23) * s, 14 * s, c.first, kMain, ALIGN_LEFT);
                    if (c.second != nullptr) {
                        // The second line's baseline is 19 design units below the first, at 62
                        // against 43 for a top of 20. The remainder is drawn there whole, even
                        // when it is wider than the box.
                        DrawText(o, 32 * s, (top + 42) * s, 14 * s, c.second, kMain, ALIGN_LEFT);
                    }
                    // The key line hangs from the box's bottom edge, not from the help text: its
                    // baseline is 20 + 80 - 12 = 88 design units, whether the help takes one line
                    // or two.
                    DrawSpaced(o, 32 * s, (top + boxH - 12) * s, 10 * s, 1.6f * s, "UP/DOWN SELECT   ESC RESUME", kKeys,
                               ALIGN_LEFT);
                });
        }
    }
}

TEST_F(PainterTextTest, TheKeyLineIsUpperCasedFromAToZOnlyAndCutAt159Characters) {
    // 200 characters are well over the limit, so exactly the first 159 must appear, in capitals.
    const std::string long_keys(200, 'k');
    struct KeyCase {
        std::string keys, drawn;
    };
    // The second case holds bytes just outside a to z, such as the braces, and two Latin-1
    // letters; all of them must pass through unchanged while the z between the braces becomes Z.
    const KeyCase cases[] = {
        {"Enter / click activate   PgUp/PgDn page", "ENTER / CLICK ACTIVATE   PGUP/PGDN PAGE"},
        {"esc\xe9\xfc{z}~1", "ESC\xe9\xfc{Z}~1"},
        {long_keys, std::string(159, 'K')},
    };
    const Color kKeys = {0.55f, 0.62f, 0.74f, 0.85f};
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.keys);
        ExpectShapesThenTexts(
            2000, 100,
            [&](OverlaySurface* o) {
                const Painter p{o, nullptr, 1.0f};
                // The empty help text draws nothing, so the key line is the one text expected,
                // with its baseline at 0 + 78 - 12 = 66.
                LookHelpBox(&p, 600, 0, 78, "", c.keys.c_str());
            },
            [&](OverlaySurface* o) { DrawSpaced(o, 32, 66, 10, 1.6f, c.drawn.c_str(), kKeys, ALIGN_LEFT); });
    }
}

}  // namespace
