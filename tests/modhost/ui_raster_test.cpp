// The overlay rasterizer: its blend and rounded rectangles against an
// independent model (tests/modhost/ui_raster_model.py), UTF-8 decoding, and
// its text against fontTools' metrics and FreeType's unhinted rendering of the
// same embedded font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "font_reference.h"
#include "host/ui/vn_ui_raster.h"
#include "long_runs.h"
#include "scratch_dir.h"

namespace uirastertest {
namespace {

// A surface that frees itself.
struct Surface {
    // Begin looks at what the surface already holds and may keep its buffer, so it has to start
    // out null and 0 x 0.
    VnSurface s{nullptr, 0, 0};
    // EXPECT, not ASSERT: the ASSERT macros return from the enclosing function with a void
    // expression, which a constructor does not allow. Sizes must be positive, as begin returns 0
    // for an empty picture.
    Surface(int w, int h) { EXPECT_EQ(vn_ui_surface_begin(&s, w, h), 1); }
    ~Surface() { vn_ui_surface_free(&s); }
    // A copy would hold the same pixel pointer, and the second destructor would free it again.
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    // Rows follow each other without padding, four bytes to a pixel. Nothing is range checked, but
    // y == s.h is valid and reaches the reserved row: in a 4 x 3 picture at(0, 3) is byte 48.
    const uint8_t* at(int x, int y) const { return s.pixels + (static_cast<size_t>(y) * s.w + x) * 4; }
    std::vector<uint8_t> bytes() const {
        // One row more than the height, so a comparison of two pictures also notices a write into
        // the reserved row. A 4 x 4 picture gives 80 bytes.
        return std::vector<uint8_t>(s.pixels, s.pixels + static_cast<size_t>(s.w) * (s.h + 1) * 4);
    }
    // The alpha byte (for white text on a clear picture: the coverage).
    int alpha(int x, int y) const { return at(x, y)[3]; }
};

// Two lowercase digits a byte, high half first, so 0x3F becomes "3f". The text is compared
// directly with the model's output lines, so the two formats must stay the same.
std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// %a writes the binary value exactly, so the model computes from the very same floats; a short
// decimal form would round them and could change a byte of the result.
std::string HexFloat(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", static_cast<double>(v));
    return buf;
}

// Opaque white: drawn once on a clear picture, each byte of a pixel equals the coverage.
constexpr VnColor kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// ---- Surfaces and the blend ------------------------------------------------

TEST(UiSurface, BeginClearsKeepsOrReallocatesAndFinishMarksTheReservedRow) {
    VnSurface s{nullptr, 0, 0};
    ASSERT_EQ(vn_ui_surface_begin(&s, 4, 3), 1);
    EXPECT_EQ(s.w, 4);
    EXPECT_EQ(s.h, 3);
    // The rectangle overlaps the picture on all sides and would also cover the row below the
    // third, so the checks on that row show that it was clipped.
    vn_ui_fill_round_rect(&s, -10, -10, 100, 100, 0, &kWhite);
    vn_ui_surface_finish(&s);
    // The reserved row: only its first alpha byte, and only from finish.
    const uint8_t* reserved = s.pixels + 3 * 4 * 4;
    EXPECT_EQ(reserved[3], 255);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(reserved[i], i == 3 ? 255 : 0) << "reserved byte " << i;
    EXPECT_EQ(s.pixels[0], 255);
    uint8_t* kept = s.pixels;
    // The same size again keeps the buffer but clears all of it, the byte marked by finish
    // included: three rows and the reserved one, 4 * 4 * 4 = 64 bytes.
    ASSERT_EQ(vn_ui_surface_begin(&s, 4, 3), 1);
    EXPECT_EQ(s.pixels, kept);
    for (int i = 0; i < 4 * 4 * 4; ++i) ASSERT_EQ(s.pixels[i], 0) << "byte " << i;
    // For another size only the contents are checked, not the pointer, since an allocator is free
    // to hand back the same address.
    ASSERT_EQ(vn_ui_surface_begin(&s, 5, 2), 1);
    EXPECT_EQ(s.w, 5);
    EXPECT_EQ(s.h, 2);
    for (int i = 0; i < 5 * 3 * 4; ++i) ASSERT_EQ(s.pixels[i], 0) << "byte " << i;
    vn_ui_surface_free(&s);
    EXPECT_EQ(s.pixels, nullptr);
    EXPECT_EQ(s.w, 0);
    EXPECT_EQ(s.h, 0);
}

TEST(UiSurface, AnEmptySizeGivesAnEmptySurfaceThatNothingWritesInto) {
    // A zero-wide picture has no reserved pixel for finish to mark.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {-3, 4}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        VnSurface s{nullptr, 0, 0};
        EXPECT_EQ(vn_ui_surface_begin(&s, w, h), 0);
        EXPECT_EQ(s.pixels, nullptr);
        // With null pixels each of these calls has to return without touching memory; a crash here
        // is the failure this test looks for.
        vn_ui_surface_finish(&s);
        vn_ui_fill_round_rect(&s, 0, 0, 4, 4, 1, &kWhite);
        vn_blend(&s, 0, 0, &kWhite, 1.0f);
        vn_ui_surface_free(&s);
    }
}

TEST(UiBlend, FullCoverageWritesTheColourAndNoneChangesNothing) {
    Surface pic(4, 4);
    const VnColor c = {0.2f, 0.6f, 1.0f, 1.0f};
    // The expected bytes are the channels times 255: 0.2 gives 51 and 0.6 gives 153.
    vn_blend(&pic.s, 1, 1, &c, 1.0f);
    EXPECT_EQ(pic.at(1, 1)[0], 51);
    EXPECT_EQ(pic.at(1, 1)[1], 153);
    EXPECT_EQ(pic.at(1, 1)[2], 255);
    EXPECT_EQ(pic.at(1, 1)[3], 255);
    // The snapshot holds the reserved row too, so the writes at y = 4 below would show up in the
    // comparison.
    const std::vector<uint8_t> before = pic.bytes();
    const VnColor other = {1.0f, 0.0f, 0.0f, 1.0f};
    vn_blend(&pic.s, 1, 1, &other, 0.0f);
    const VnColor clear = {1.0f, 0.0f, 0.0f, 0.0f};
    vn_blend(&pic.s, 1, 1, &clear, 1.0f);
    // Outside, and the reserved row.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {4, 0}, {0, -1}, {0, 4}, {3, 4}, {0, 5}}) {
        // Some of these points still map to memory inside the buffer: (4, 0) has the address of
        // (0, 1), and (0, 4) and (3, 4) lie in the reserved row. Both coordinates therefore need
        // their own check against the width and the height.
        vn_blend(&pic.s, x, y, &other, 1.0f);
    }
    EXPECT_EQ(pic.bytes(), before);
}

TEST(UiBlend, AlphaReplacesOnlyTheAlpha) {
    VnColor out{};
    // The result is the out pointer itself, so a call can stand directly where a colour pointer is
    // wanted.
    EXPECT_EQ(vn_ui_alpha(&out, &vn_ui_text, 0.25f), &out);
    EXPECT_EQ(out.r, vn_ui_text.r);
    EXPECT_EQ(out.g, vn_ui_text.g);
    EXPECT_EQ(out.b, vn_ui_text.b);
    EXPECT_EQ(out.a, 0.25f);
}

// ---- Rounded rectangles ----------------------------------------------------

TEST(UiRoundRect, AUnitSquareOnThePixelGridCoversExactlyThatPixel) {
    Surface pic(20, 20);
    vn_ui_fill_round_rect(&pic.s, 10, 10, 1, 1, 0, &kWhite);
    for (int y = 9; y <= 11; ++y) {
        for (int x = 9; x <= 11; ++x) {
            EXPECT_EQ(pic.alpha(x, y), x == 10 && y == 10 ? 255 : 0) << x << "," << y;
        }
    }
}

TEST(UiRoundRect, AUnitSquareHalfwayAcrossCoversTwoPixelsByHalf) {
    Surface pic(20, 20);
    // The square spans 10.5 to 11.5, which leaves half of column 10 and half of column 11 covered.
    vn_ui_fill_round_rect(&pic.s, 10.5f, 10, 1, 1, 0, &kWhite);
    // floor(0.5 x 255 + 0.5)
    EXPECT_EQ(pic.alpha(10, 10), 128);
    EXPECT_EQ(pic.alpha(11, 10), 128);
    // The colour byte is scaled by the coverage as well, not stored as 255 beside an alpha of 128.
    EXPECT_EQ(pic.at(10, 10)[0], 128);
    for (int x : {9, 12}) EXPECT_EQ(pic.alpha(x, 10), 0);
    for (int x = 9; x <= 12; ++x) {
        EXPECT_EQ(pic.alpha(x, 9), 0);
        EXPECT_EQ(pic.alpha(x, 11), 0);
    }
}

TEST(UiRoundRect, TheReservedRowIsNeverPaintedWhateverTheCoordinates) {
    Surface pic(8, 6);
    // With a height of 3, the rectangles from 4.5 and 5.2 run across the bottom edge at 6, and
    // those from 6 and 7 begin at or below it.
    const float ys[] = {-1e9f, -3, 4.5f, 5.2f, 6, 7, 1e9f};
    for (float y : ys) {
        vn_ui_fill_round_rect(&pic.s, -2, y, 20, 3, 1, &kWhite);
        // These edges are far beyond the range of int, so they have to be clamped to the picture
        // before any conversion to a pixel index.
        vn_ui_fill_round_rect(&pic.s, -1e30f, y, 2e30f, 1e30f, 0, &kWhite);
    }
    // Finish has not been called, so even the alpha byte it would mark must still be 0.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(std::vector<uint8_t>(pic.at(x, 6), pic.at(x, 6) + 4), std::vector<uint8_t>(4, 0));
    // The rows above are painted.
    EXPECT_EQ(pic.alpha(0, 5), 255);
}

TEST(UiRoundRect, RandomRectanglesMatchTheModelByteForByte) {
    const int count = vntest::LongRunCases(300, 3000);
    // The fixed seed makes a failing case repeatable. The model never needs the generator, because
    // the drawn values themselves are written to its input.
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<float> pos(-6.0f, 40.0f);
    // Sizes start below zero so that empty and negative rectangles are compared too.
    std::uniform_real_distribution<float> size(-2.0f, 30.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> dim(1, 36);
    std::uniform_int_distribution<int> rects(1, 4);
    std::ostringstream input;
    std::vector<std::string> mine;
    for (int n = 0; n < count; ++n) {
        const int w = dim(rng), h = dim(rng);
        Surface pic(w, h);
        input << w << ' ' << h;
        const int k = rects(rng);
        for (int i = 0; i < k; ++i) {
            // Declarators are evaluated from left to right, which fixes the order of the draws.
            // Drawing inside a call's argument list would leave that order to the compiler.
            const float x = pos(rng), y = pos(rng), rw = size(rng), rh = size(rng);
            // Radii up to beyond half the size, and exactly zero now and then.
            const float r = unit(rng) < 0.2f ? 0.0f : unit(rng) * 12.0f;
            // Whole and fractional colours, alpha 1 now and then.
            VnColor c = {unit(rng), unit(rng), unit(rng), unit(rng) < 0.3f ? 1.0f : unit(rng)};
            vn_ui_fill_round_rect(&pic.s, x, y, rw, rh, r, &c);
            // A case is one line: width, height, then nine values for each rectangle, so two
            // rectangles make 2 + 18 = 20 fields. The order here must match what the model reads.
            for (float v : {x, y, rw, rh, r, c.r, c.g, c.b, c.a}) input << ' ' << HexFloat(v);
        }
        input << '\n';
        mine.push_back(Hex(pic.bytes()));
    }
    testenv::ScratchDir dir("vn-ui-model");
    ASSERT_TRUE(dir.ok());
    const std::string cases = dir / "cases.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the model opens it.
    std::ofstream(cases) << input.str();
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/modhost/ui_raster_model.py", &model));
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " rects < " + testcmd::Quote(cases));
    ASSERT_TRUE(testcmd::Succeeded(o));
    std::istringstream lines(o.output);
    std::istringstream inputs(input.str());
    int n = 0;
    // Both streams advance together, and the input lines bound n, so mine[n] stays in range even
    // if the model prints more. If it prints fewer, the loop just ends, which is why the count is
    // checked afterwards.
    for (std::string line, in; std::getline(lines, line) && std::getline(inputs, in); ++n) {
        ASSERT_EQ(mine[n], line) << "case " << n << ": " << in;
    }
    EXPECT_EQ(n, count) << "the model answered fewer cases";
}

// ---- UTF-8 -----------------------------------------------------------------

struct Utf8Case {
    const char* what;
    std::string bytes;
    // The expected result of decoding up to the terminating zero, with U+FFFD (0xFFFD) where a
    // fault is replaced.
    std::vector<uint32_t> code_points;
};

TEST(UiUtf8, DecodesWellFormedTextAndReplacesEveryFault) {
    // E0, ED, F0 and F4 take their continuation bytes with them, so a bad value gives one U+FFFD
    // for the whole sequence. C0 and F5 are not accepted as leads, so they and the continuation
    // byte after them are replaced one by one. A byte that cuts a sequence short is not swallowed:
    // E2 82 Z gives U+FFFD, then Z.
    const Utf8Case cases[] = {
        {"ASCII", "Az~", {'A', 'z', '~'}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"overlong two bytes", "\xC0\xAF!", {0xFFFD, 0xFFFD, '!'}},
        {"overlong three bytes", "\xE0\x80\xAF!", {0xFFFD, '!'}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF!", {0xFFFD, '!'}},
        {"surrogate", "\xED\xA0\x80!", {0xFFFD, '!'}},
        {"last surrogate", "\xED\xBF\xBF", {0xFFFD}},
        {"above U+10FFFF", "\xF4\x90\x80\x80!", {0xFFFD, '!'}},
        {"lead F5", "\xF5\x80!", {0xFFFD, 0xFFFD, '!'}},
        {"cut by the end", "a\xE2\x82", {'a', 0xFFFD}},
        {"cut by a letter", "\xE2\x82Z", {0xFFFD, 'Z'}},
        {"cut by a new lead", "\xC3\xC3\xA9", {0xFFFD, 0xE9}},
        {"lone continuation", "\x80x", {0xFFFD, 'x'}},
        {"lone 0xFF", "\xFF" "b", {0xFFFD, 'b'}},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> got;
        // The decoder moves p itself. It must take at least one byte per call or this loop would
        // not end, and it must not step over the terminating zero when a sequence is cut by the
        // end.
        for (const char* p = c.bytes.c_str(); *p != '\0';) got.push_back(vn_ui_utf8_next(&p));
        EXPECT_EQ(got, c.code_points);
    }
}

// ---- Text --------------------------------------------------------------------

using fontref::Reference;

// The references are loaded for this size only, so tests that compare with their bitmaps must draw
// at it too.
constexpr int kEm = 24;

// The references are loaded once and shared by the whole suite through a static pointer; the tests
// only read them.
class UiTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        refs_ = new std::map<int, Reference>;
        ASSERT_TRUE(fontref::LoadReferences(kEm, refs_));
    }
    static void TearDownTestSuite() {
        delete refs_;
        // Cleared so that no stale pointer is left if the suite is set up again in the same
        // process, as with a repeated run.
        refs_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(refs_, nullptr);
        // Several tests loop over the references and would pass without checking anything if the
        // set were empty or cut short.
        ASSERT_EQ(refs_->size(), 95u);
        ASSERT_EQ(vn_ui_font_ready(), 1);
    }
    // `ch` drawn white at the origin (kOx, kOy) of a clear picture.
    static void DrawAlone(Surface* pic, char ch) {
        const char text[2] = {ch, '\0'};
        vn_ui_draw_text(&pic->s, kOx, kOy, kEm, text, kWhite, VN_ALIGN_LEFT);
    }
    // Whole numbers keep the glyph on the pixel grid, and 40 leaves room on each side in an 80 x
    // 80 picture. Pixel (x, y) is then at (x - 40, y - 40) from the pen on the baseline.
    static constexpr int kOx = 40, kOy = 40;
    static std::map<int, Reference>* refs_;
};

std::map<int, Reference>* UiTextTest::refs_ = nullptr;

TEST_F(UiTextTest, AdvancesAreTheFontsWidthsScaledToTheEm) {
    float sum = 0.0f;
    std::string all;
    for (const auto& [code, r] : *refs_) {
        const char text[2] = {static_cast<char>(code), '\0'};
        // Font units to pixels: an advance of 600 in a font with 1000 units to the em would be 600
        // * 24 / 1000 = 14.4.
        const double want = static_cast<double>(r.advance) * kEm / r.upm;
        EXPECT_NEAR(vn_ui_text_width(text, kEm), want, 1e-4) << "'" << text << "'";
        sum += vn_ui_text_width(text, kEm);
        all += text;
    }
    // The width of a text is the plain sum of its advances, with no kerning between neighbours.
    // The tolerance is wider than for one glyph because rounding errors add up over the float
    // additions.
    EXPECT_NEAR(vn_ui_text_width(all.c_str(), kEm), sum, 1e-2);
    EXPECT_EQ(vn_ui_text_width("", kEm), 0.0f);
    EXPECT_EQ(vn_ui_text_width(nullptr, kEm), 0.0f);
}

TEST_F(UiTextTest, InkStaysInTheGlyphsBoxRoundedOutward) {
    for (const auto& [code, r] : *refs_) {
        SCOPED_TRACE(testing::Message() << "'" << static_cast<char>(code) << "'");
        Surface pic(80, 80);
        DrawAlone(&pic, static_cast<char>(code));
        // Inverted limits: if no pixel has ink they stay at 1000 and -1000, and a left edge
        // greater than the right one means an empty picture.
        int ix0 = 1000, iy0 = 1000, ix1 = -1000, iy1 = -1000;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) {
                if (pic.alpha(x, y) == 0) continue;
                // The right and bottom limits are exclusive, hence the + 1; they can then be
                // compared directly with the rounded-up edges of the box.
                ix0 = std::min(ix0, x - kOx), ix1 = std::max(ix1, x - kOx + 1);
                iy0 = std::min(iy0, y - kOy), iy1 = std::max(iy1, y - kOy + 1);
            }
        }
        if (!r.has_box) {
            EXPECT_GT(ix0, ix1) << "a glyph without an outline drew";
            continue;
        }
        const double scale = static_cast<double>(kEm) / r.upm;
        const int bx0 = static_cast<int>(std::floor(r.x0 * scale)), bx1 = static_cast<int>(std::ceil(r.x1 * scale));
        // Font y grows upward and picture y downward, so the top edge comes from -y1. With 1000
        // units to the em, y1 = 700 gives -16.8, rounded outward to -17, and y0 = -200 gives 4.8,
        // rounded to 5.
        const int by0 = static_cast<int>(std::floor(-r.y1 * scale)), by1 = static_cast<int>(std::ceil(-r.y0 * scale));
        ASSERT_LE(ix0, ix1) << "no ink";
        // Inside the box, and reaching within a pixel of each side.
        EXPECT_GE(ix0, bx0);
        // A pixel of slack, because an outermost column covered by only a sliver can round to
        // alpha 0.
        EXPECT_LE(ix0, bx0 + 1);
        EXPECT_LE(ix1, bx1);
        EXPECT_GE(ix1, bx1 - 1);
        EXPECT_GE(iy0, by0);
        EXPECT_LE(iy0, by0 + 1);
        EXPECT_LE(iy1, by1);
        EXPECT_GE(iy1, by1 - 1);
    }
}

TEST_F(UiTextTest, StraightEdgedGlyphsMatchFreeTypeWithinFourGreyLevels) {
    // These glyphs have no curves, so the way a curve is approximated plays no part and a tight
    // limit for every pixel is possible.
    for (char ch : std::string("EFHILT[]-_|")) {
        SCOPED_TRACE(testing::Message() << "'" << ch << "'");
        const Reference& r = refs_->at(ch);
        Surface pic(80, 80);
        DrawAlone(&pic, ch);
        int worst = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) {
                // The whole picture is compared, not just the reference's box, so stray ink
                // elsewhere counts as a difference as well.
                worst = std::max(worst, std::abs(pic.alpha(x, y) - r.ft(x - kOx, y - kOy)));
            }
        }
        EXPECT_LE(worst, 4);
    }
}

TEST_F(UiTextTest, EveryGlyphsInkIsWithinATenthOfFreeTypes) {
    for (const auto& [code, r] : *refs_) {
        if (!r.has_box) continue;
        SCOPED_TRACE(testing::Message() << "'" << static_cast<char>(code) << "'");
        Surface pic(80, 80);
        DrawAlone(&pic, static_cast<char>(code));
        // Only the sums are compared, since single pixels on curved edges may differ more. At most
        // 80 * 80 * 255 = 1632000, which fits in a long.
        long mine = 0, theirs = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) mine += pic.alpha(x, y);
        }
        for (uint8_t v : r.bitmap) theirs += v;
        ASSERT_GT(theirs, 0);
        EXPECT_LE(std::labs(mine - theirs), theirs / 10) << "mine " << mine << ", FreeType's " << theirs;
    }
}

TEST_F(UiTextTest, AlignmentShiftsByTheWidthAndThePenKeepsFractions) {
    // Three glyphs drawn together land where each drawn alone at its pen does.
    const char* text = "HiT";
    const float em = 17.0f, x = 30.3f, base = 40.6f;
    Surface together(120, 60), apart(120, 60);
    vn_ui_draw_text(&together.s, x, base, em, text, kWhite, VN_ALIGN_LEFT);
    float pen = x;
    for (const char* p = text; *p; ++p) {
        const char one[2] = {*p, '\0'};
        vn_ui_draw_text(&apart.s, pen, base, em, one, kWhite, VN_ALIGN_LEFT);
        // The pen is carried on as a float, without rounding to pixels. Drawing the whole text
        // must add up the same fractions, or the two pictures would differ.
        pen += vn_ui_text_width(one, em);
    }
    EXPECT_EQ(together.bytes(), apart.bytes());
    const float width = vn_ui_text_width(text, em);
    // The start is moved by just what the alignment takes off again, half the width or all of it,
    // so the glyphs should begin at 30.3 in each case.
    for (const auto& [align, start] : std::vector<std::pair<VnAlign, float>>{{VN_ALIGN_CENTRE, x + width / 2}, {VN_ALIGN_RIGHT, x + width}}) {
        Surface aligned(120, 60);
        vn_ui_draw_text(&aligned.s, start, base, em, text, kWhite, align);
        EXPECT_EQ(aligned.bytes(), together.bytes()) << "alignment " << align;
    }
}

TEST_F(UiTextTest, InvalidBytesDrawTheReplacementGlyph) {
    Surface lone(60, 60), replacement(60, 60);
    // The Z ends the hex escape, as it is no hex digit. Drawn after the bad byte, it also shows
    // that just one byte was replaced and that the pen moved on by the same width.
    vn_ui_draw_text(&lone.s, 10, 40, kEm, "\xFFZ", kWhite, VN_ALIGN_LEFT);
    vn_ui_draw_text(&replacement.s, 10, 40, kEm, "\xEF\xBF\xBDZ", kWhite, VN_ALIGN_LEFT);
    EXPECT_EQ(lone.bytes(), replacement.bytes());
    EXPECT_EQ(vn_ui_text_width("\xFF", kEm), vn_ui_text_width("\xEF\xBF\xBD", kEm));
    // Without this, two widths of zero would satisfy the comparison above.
    EXPECT_GT(vn_ui_text_width("\xFF", kEm), 0.0f);
}

TEST_F(UiTextTest, TextNeverReachesTheReservedRow) {
    Surface pic(60, 20);
    // The size is twice the picture's height and the lower baselines lie at or below its bottom
    // edge, so glyphs run across row 20 and have to be cut there.
    for (float base : {10.0f, 18.0f, 20.0f, 24.0f, 30.0f}) vn_ui_draw_text(&pic.s, 2, base, 40, "Jgq|_", kWhite, VN_ALIGN_LEFT);
    for (int x = 0; x < 60; ++x) EXPECT_EQ(pic.alpha(x, 20), 0) << x;
    // Ink in the last visible row proves that the text did reach the bottom, so the empty row
    // below is due to clipping.
    EXPECT_GT(pic.alpha(4, 19) + pic.alpha(5, 19) + pic.alpha(6, 19) + pic.alpha(7, 19) + pic.alpha(8, 19), 0);
}

// Pens and sizes that are not numbers, or lie far outside the picture, are
// refused before they are rounded to pixels (one log line each); those
// within reach are drawn as ever, and a pen that runs out of reach along a
// long text stops there without a word.
TEST_F(UiTextTest, PensOutOfReachDrawNothingAndSaySo) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // 2^20 = 1048576 is exact in a float, and the floats just above it are 0.125 apart, so 60 +
    // kReach + 64 = 1048700 in the table is not rounded back to the limit.
    constexpr float kReach = 1 << 20;
    // Right aligned at a size of 1e6, this text starts far to the left of its x of 30: the pen
    // after alignment is what has to be within reach. The string must outlive the table, which
    // holds only its c_str().
    const std::string wide(40, 'W');
    // Starts within reach at x = 0 and leaves it along the way, which ends the drawing without a
    // log line.
    const std::string endless(5000, 'W');
    struct Case {
        const char* name;
        float x, baseline, em;
        const char* text;
        VnAlign align;
        bool refused;
    };
    const Case cases[] = {
        {"x not a number", kNaN, 30, kEm, "Hi", VN_ALIGN_LEFT, true},
        {"x infinite", kInf, 30, kEm, "Hi", VN_ALIGN_LEFT, true},
        {"x minus infinite", -kInf, 30, kEm, "Hi", VN_ALIGN_CENTRE, true},
        {"x past int", 3e9f, 30, kEm, "Hi", VN_ALIGN_LEFT, true},
        {"x below int", -3e9f, 30, kEm, "Hi", VN_ALIGN_RIGHT, true},
        {"x just past the reach", 60 + kReach + 64, 30, kEm, "Hi", VN_ALIGN_LEFT, true},
        {"baseline not a number", 10, kNaN, kEm, "Hi", VN_ALIGN_LEFT, true},
        {"baseline infinite", 10, kInf, kEm, "Hi", VN_ALIGN_LEFT, true},
        {"baseline far below", 10, 1e12f, kEm, "Hi", VN_ALIGN_LEFT, true},
        {"baseline far above", 10, -1e12f, kEm, "Hi", VN_ALIGN_LEFT, true},
        {"size not a number", 10, 30, kNaN, "Hi", VN_ALIGN_LEFT, true},
        {"size infinite", 10, 30, kInf, "Hi", VN_ALIGN_LEFT, true},
        {"size huge", 10, 30, 1e12f, "Hi", VN_ALIGN_LEFT, true},
        {"aligned out of reach", 30, 30, 1e6f, wide.c_str(), VN_ALIGN_RIGHT, true},
        {"far left but within reach", -kReach + 64, 30, kEm, "Hi", VN_ALIGN_LEFT, false},
        {"running out of reach", 0, 30, 1e6f, endless.c_str(), VN_ALIGN_LEFT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface pic(60, 60);
        testing::internal::CaptureStderr();
        vn_ui_draw_text(&pic.s, c.x, c.baseline, c.em, c.text, kWhite, c.align);
        // Taken before the first ASSERT, since a failing ASSERT returns from the test and would
        // leave the capture running.
        const std::string log = testing::internal::GetCapturedStderr();
        for (uint8_t b : pic.bytes()) ASSERT_EQ(b, 0);
        size_t lines = 0;
        // Counts the messages, so a refusal logged twice fails as well; searching on from at + 1
        // steps past the one just found.
        for (size_t at = log.find("[mods] host: text not drawn: "); at != std::string::npos;
             at = log.find("[mods] host: text not drawn: ", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.refused ? 1u : 0u) << log;
    }
    // The same text at a pen inside the picture is drawn.
    Surface pic(60, 60);
    vn_ui_draw_text(&pic.s, 10, 30, kEm, "Hi", kWhite, VN_ALIGN_LEFT);
    int ink = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) ink += pic.alpha(x, y);
    // Guards the table above, which a function that draws nothing at all could otherwise pass in
    // part.
    EXPECT_GT(ink, 0);
}

TEST_F(UiTextTest, GlyphsLargerThanTheBufferAreSkippedButAdvance) {
    Surface pic(400, 400);
    // At this pen an H would lie well inside the picture, so the empty result comes from its size
    // and not from clipping.
    vn_ui_draw_text(&pic.s, 0, 350, 400, "H", kWhite, VN_ALIGN_LEFT);
    for (uint8_t b : pic.bytes()) ASSERT_EQ(b, 0);
    // Measuring does not depend on the glyph being drawable, so text after a skipped glyph still
    // lands at the right pen.
    EXPECT_NEAR(vn_ui_text_width("H", 400), refs_->at('H').advance * 400.0 / refs_->at('H').upm, 1e-2);
}

}  // namespace
}  // namespace uirastertest
