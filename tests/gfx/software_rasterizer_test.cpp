// The software rasterizer drawn through its backend table, checked pixel by
// pixel. VN_DUMP_PNG=<dir> writes each test's video memory there as a PNG.
#include "platform/render/software_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lumo/log.h"
#include "platform/render/video_settings.h"
#include "vram_png.h"
#include "sw_packets.h"

namespace {

using namespace swtest;






// Writes one raw 16-bit pixel through the upload path, so bit 15 and the colour arrive as given;
// FillHonoursTheMaskWhileUploadsIgnoreIt shows that uploads disregard the mask settings.
void Poke(int x, int y, uint16_t v) { Upload(x, y, 1, 1, {v}); }

using PixelSet = std::set<std::pair<int, int>>;

// Pixels of [x0, x1) x [y0, y1) that differ from `bg`.
PixelSet Drawn(int x0, int y0, int x1, int y1, uint16_t bg = 0) {
    // Compares values only: a pixel drawn in the background's own value is not reported, so
    // callers draw in colours that differ from `bg`.
    PixelSet s;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (Px(x, y) != bg) s.insert({x, y});
    return s;
}

// Stores values row by row, so two snapshots of the same rectangle can be compared directly.
// Unlike Drawn it keeps the colours, which also reveals pixels blended twice.
std::vector<uint16_t> Snapshot(int x0, int y0, int x1, int y1) {
    std::vector<uint16_t> out;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) out.push_back(Px(x, y));
    return out;
}

// The expected counterpart of Drawn, with the same half-open bounds: Block(0, 0, 4, 4) holds 16
// pixels, the last at (3, 3).
PixelSet Block(int x0, int y0, int x1, int y1) {
    PixelSet s;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) s.insert({x, y});
    return s;
}

// Fixture for all the tests here. Video memory and drawing state belong to the rasterizer and not
// to the fixture, so they outlive a test and must be put back before the next one; the optional
// picture is written after the body, while memory still holds its result.
class Raster : public ::testing::Test {
  protected:
    void SetUp() override {
        // A test may leave the host mode off, as DitheringFollowsTheDrawModeTheKindAndTheHost does
        // at its end, so each test sets it again before drawing.
        Lumo_VideoSetDitheringMode(LUMO_DITHER_AUTO);
        SoftwareRasterizer_Reset();
    }
    void TearDown() override {
        const char* dir = std::getenv("VN_DUMP_PNG");
        // An unset and an empty variable both mean that no picture is written.
        if (!dir || !*dir) return;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // A slash in a suite or test name would otherwise be taken as a directory in the output
        // path.
        for (char& ch : name)
            if (ch == '/') ch = '_';
        EXPECT_TRUE(vram_png::Write(std::string(dir) + "/" + name + ".png", SoftwareRasterizer_GetVram(),
                                    SW_VRAM_WIDTH, SW_VRAM_HEIGHT, SW_VRAM_WIDTH));
    }
};

// ---------------------------------------------------------------------------
// Command lengths

// A primitive of command byte c that draws something inside (0..99, 0..99),
// textured from page 8 (x 512), colour table at (0, 480), both filled by
// UseTestTexture.
std::vector<uint32_t> BuildPrim(uint32_t c) {
    // The command word also carries the first colour. The words that follow depend on the kind:
    // 0x3C, for example, gives 1 command, 4 positions, 4 texture words and 3 further colours, 12
    // in all.
    std::vector<uint32_t> w{Cmd(c, Grey(200))};
    const bool textured = c & 4, gouraud = c & 0x10;
    if ((c & 0x60) == 0x20) {
        const int nv = (c & 8) ? 4 : 3;
        const int xs[4] = {10, 60, 10, 60}, ys[4] = {10, 10, 60, 60};
        for (int i = 0; i < nv; i++) {
            // The first vertex takes its colour from the command word, so only the later ones
            // bring a colour word, placed before their position.
            if (gouraud && i > 0) w.push_back(Grey(100 + 20 * i));
            w.push_back(XY(xs[i], ys[i]));
            // The upper half of the first texture word names the colour table and that of the
            // second names the texture page; the later vertices have nothing to add and pass 0.
            if (textured) w.push_back(Tex(xs[i], ys[i], i == 0 ? ClutId(0, 480) : i == 1 ? Page(8, 0, 0) : 0));
        }
    } else if ((c & 0x60) == 0x40) {
        // Bits 2 and 3 choose the number of points here: 0x40 and 0x44 give 2, 0x48 gives 3 and
        // 0x4C gives 4.
        const int points = std::max(int((c >> 2) & 3) + 1, 2);
        for (int i = 0; i < points; i++) {
            if (gouraud && i > 0) w.push_back(Grey(50 * i));
            w.push_back(XY(5 + 20 * i, 5 + 7 * i * i));
        }
        // Any command with bit 2 or 3 set is a polyline and needs the end word, even with two
        // points: 0x44 has 1 + 2 + 1 = 4 words, while 0x40 has 3.
        if (c & 0x0C) w.push_back(0x55555555);
    } else {
        w.push_back(XY(20, 30));
        if (textured) w.push_back(Tex(0, 0, ClutId(0, 480)));
        // Only rectangles with bits 3 and 4 clear carry a size word. 0x60 has 3 words, whereas
        // 0x68 has a fixed size and needs 2.
        if (((c >> 3) & 3) == 0) w.push_back(Size(33, 17));
    }
    return w;
}

// Makes every texel of the page the same visible white, so a textured primitive shows wherever it
// is drawn. The page is also set as draw mode because rectangles have no page word of their own,
// unlike polygons.
void UseTestTexture() {
    Paint(512, 0, 64, 256, 0x1111);  // every 4-bit index 1
    Poke(1, 480, 0x7FFF);
    SetTexpage(Page(8, 0, 0));
}

TEST_F(Raster, EveryPrimitiveConsumesItsLengthAndDrawsNothingWhenShort) {
    struct Case {
        uint32_t c;
        int length;
    };
    const Case cases[] = {
        {0x20, 4},  {0x22, 4},  {0x24, 7},  {0x25, 7},  {0x28, 5},  {0x2C, 9},  {0x30, 6},  {0x34, 9},
        {0x38, 8},  {0x3C, 12}, {0x3E, 12}, {0x40, 3},  {0x42, 3},  {0x44, 4},  {0x48, 5},  {0x4C, 6},
        {0x50, 4},  {0x58, 7},  {0x5C, 9},  {0x60, 3},  {0x62, 3},  {0x64, 4},  {0x65, 4},  {0x68, 2},
        {0x6C, 3},  {0x70, 2},  {0x74, 3},  {0x78, 2},  {0x7C, 3},  {0x7F, 3},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "command " << std::hex << tc.c);
        SoftwareRasterizer_Reset();
        UseTestTexture();
        const std::vector<uint32_t> words = BuildPrim(tc.c);
        // Checks the builder against the table first, so that a wrong packet is not mistaken for a
        // wrong length in the rasterizer.
        ASSERT_EQ(int(words.size()), tc.length);
        // With one word missing the primitive uses up what is there and must leave no partial
        // drawing.
        EXPECT_EQ(Push(words, tc.length - 1), tc.length - 1);
        // The 200 x 200 window leaves out the texture at x 512 and the colour table at y 480, so
        // it sees only the primitive.
        EXPECT_TRUE(Drawn(0, 0, 200, 200).empty());
        EXPECT_EQ(Push(words), tc.length);
        EXPECT_FALSE(Drawn(0, 0, 200, 200).empty());
    }
}

// Words straight from game memory: whatever they hold, a command consumes
// between 1 and the slots available and draws only inside video memory (the
// sanitizers watch the writes).
TEST_F(Raster, ArbitraryWordsAndSettingsStayInsideTheirBounds) {
    // The fixed seed repeats the same sequence of words on each run, so a failing step can be
    // reproduced.
    std::mt19937 rng(5);
    auto word = [&] { return uint32_t(rng()); };
    for (int n = 0; n < 20000; n++) {
        // Settings are not reset between steps, so they pile up into odd combinations; two of the
        // eight outcomes change nothing and draw with what earlier steps left.
        switch (rng() % 8) {
            case 0: B.offset(word() & 0x7FF, word() & 0x7FF); break;
            case 1: B.area_start(word() & 0x3FF, word() & 0x3FF); break;
            case 2: B.area_end(word() & 0x3FF, word() & 0x3FF); break;
            // About one in four first arguments is an arbitrary 32-bit word, the others lie in 1
            // to 700. The second stays within 1 to 900 and is never zero.
            case 3: B.horizontal_grid(word() % 4 == 0 ? word() : 1 + word() % 700, 1 + word() % 900); break;
            case 4: SetTexpage(word()); break;
            case 5: B.texture_window(word() & 0x1F, word() & 0x1F, word() & 0x1F, word() & 0x1F); break;
            default: break;
        }
        B.mask(word() & 1, word() & 1);
        std::vector<uint64_t> slots(1 + rng() % 14);
        // A quarter of the slots are polyline end words; with purely random words a polyline would
        // hardly ever find its end and be drawn.
        for (auto& slot : slots) slot = rng() % 4 ? word() : 0x55555555;
        // Forces the command byte into 0x20 to 0x7F, which spans polygons, lines and rectangles,
        // and keeps the random low 24 bits as the colour.
        slots[0] = (slots[0] & 0x00FFFFFF) | uint32_t(0x20 + rng() % 0x60) << 24;
        const int available = int(slots.size());
        const int used = B.push_prim(slots.data(), available);
        // A result of 0 would keep a caller that advances by it on the same word, and one above
        // `available` would send it past the end of the slots.
        ASSERT_GE(used, 1);
        ASSERT_LE(used, available);
    }
}

// Both 0x80 and 0x1F have bits 5 and 6 clear, so neither names a polygon, line or rectangle. One
// word is consumed although more follow; with no words available the result is 0.
TEST_F(Raster, ByteWithoutKindBitsIsSkippedOneWordAtATime) {
    EXPECT_EQ(Push({Cmd(0x80), XY(0, 0), XY(10, 0), XY(0, 10)}), 1);
    EXPECT_EQ(Push({Cmd(0x1F), XY(0, 0)}), 1);
    EXPECT_EQ(Push({Cmd(0x20)}, 0), 0);
    EXPECT_TRUE(Drawn(0, 0, 64, 64).empty());
}

// ---------------------------------------------------------------------------
// Polygon coverage

TEST_F(Raster, FlatQuadCoversItsSixteenPixelsOnceEach) {
    SetTexpage(Page(0, 0, 0, 1));  // additive: a pixel drawn twice would read 2
    // The four corners come in Z order, as two triangles sharing the diagonal. The right and
    // bottom edges are not drawn, so corners at 0 and 4 give columns and rows 0 to 3. Channel 8
    // becomes 8 >> 3 = 1 in five bits.
    EXPECT_EQ(Push({Cmd(0x2A, Grey(8)), XY(0, 0), XY(4, 0), XY(0, 4), XY(4, 4)}), 5);
    EXPECT_EQ(Drawn(0, 0, 16, 16), Block(0, 0, 4, 4));
    for (auto [x, y] : Block(0, 0, 4, 4)) EXPECT_EQ(Px(x, y), Rgb(1, 1, 1)) << x << "," << y;
}

// Draws each triangle twice with the last two vertices exchanged, which reverses its winding, and
// expects the same pixels both times.
TEST_F(Raster, CollinearTriangleDrawsNothingAndVertexOrderDoesNotMatter) {
    struct Case {
        int ax, ay, bx, by, cx, cy;
    };
    const Case cases[] = {
        {0, 0, 5, 5, 10, 10},     // collinear
        {3, 3, 3, 3, 9, 1},       // two vertices equal
        {0, 0, 17, 3, 5, 20},     // ordinary
        {-7, -3, 30, 11, -2, 40}, // partly off video memory
        {10, 0, 10, 20, 0, 10},   // vertical edge
        {0, 5, 20, 5, 10, 0},     // horizontal edge
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.ax << "," << tc.ay << " " << tc.bx << "," << tc.by << " " << tc.cx
                                        << "," << tc.cy);
        SoftwareRasterizer_Reset();
        Push({Cmd(0x20, Grey(255)), XY(tc.ax, tc.ay), XY(tc.bx, tc.by), XY(tc.cx, tc.cy)});
        const PixelSet forward = Drawn(0, 0, 64, 64);
        SoftwareRasterizer_Reset();
        Push({Cmd(0x20, Grey(255)), XY(tc.ax, tc.ay), XY(tc.cx, tc.cy), XY(tc.bx, tc.by)});
        EXPECT_EQ(Drawn(0, 0, 64, 64), forward);
        // Twice the signed area, which is 0 for collinear or coinciding vertices. The
        // vertical-edge case gives 0 x 10 - 20 x -10 = 200, so it must draw something; its sign
        // depends only on the vertex order.
        const long long area = (long long)(tc.bx - tc.ax) * (tc.cy - tc.ay) - (long long)(tc.by - tc.ay) * (tc.cx - tc.ax);
        EXPECT_EQ(forward.empty(), area == 0);
    }
}

// A convex quad split along either diagonal covers the same pixels, each
// exactly once: shared edges are neither doubled nor left open.
TEST_F(Raster, TrianglesSharingAnEdgeTileWithoutGapsOrOverlap) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> coord(-20, 120);
    SetTexpage(Page(0, 0, 0, 1));
    int tested = 0;
    // Rejected quads do not count, so exactly 300 convex ones are drawn.
    while (tested < 300) {
        int p[4][2];
        for (auto& v : p) v[0] = coord(rng), v[1] = coord(rng);
        // Keep strictly convex quads (all turns the same way).
        int sign = 0;
        bool convex = true;
        for (int i = 0; i < 4 && convex; i++) {
            const int* a = p[i];
            const int* b = p[(i + 1) % 4];
            const int* c = p[(i + 2) % 4];
            // Cross product of two consecutive edges; its sign tells which way the outline turns
            // at `b`.
            long long cr = (long long)(b[0] - a[0]) * (c[1] - b[1]) - (long long)(b[1] - a[1]) * (c[0] - b[0]);
            int s = cr > 0 ? 1 : cr < 0 ? -1 : 0;
            // A zero turn means three corners in line and is refused too. Four turns of less than
            // half a circle each cannot add up to two full circles, so equal signs also rule out a
            // quad that crosses itself.
            if (s == 0 || (sign && s != sign)) convex = false;
            sign = s;
        }
        if (!convex) continue;
        tested++;
        auto tri = [&](int i, int j, int k) {
            // Drawn additively under the blend mode set before the loop: a pixel reads 1 after one
            // triangle and 2 after two.
            Push({Cmd(0x22, Grey(8)), XY(p[i][0], p[i][1]), XY(p[j][0], p[j][1]), XY(p[k][0], p[k][1])});
        };
        Paint(0, 0, 128, 128, 0);
        tri(0, 1, 2);
        tri(0, 2, 3);
        const std::vector<uint16_t> split_ac = Snapshot(0, 0, 128, 128);
        // A value other than 0 or 1 means that both triangles drew the same pixel along the shared
        // diagonal.
        for (uint16_t p : split_ac) ASSERT_TRUE(p == 0 || p == Rgb(1, 1, 1)) << "overlap in quad " << tested;
        Paint(0, 0, 128, 128, 0);
        // Now split along the other diagonal, from corner 1 to corner 3. A gap on one diagonal
        // runs through the interior of the other split's triangles, so it shows up as a difference
        // between the snapshots.
        tri(1, 2, 3);
        tri(3, 0, 1);
        ASSERT_EQ(Snapshot(0, 0, 128, 128), split_ac) << "quad " << tested;
    }
}

// The per-row spans agree with the coverage rule evaluated at every pixel,
// including clipping by the drawing area.
TEST_F(Raster, TriangleCoverageFollowsTheTopLeftRuleAtEveryPixel) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> coord(-40, 140);
    for (int n = 0; n < 300; n++) {
        int v[3][2];
        for (auto& p : v) p[0] = coord(rng), p[1] = coord(rng);
        Paint(0, 0, 160, 160, 0);
        // Both corners of the drawing area belong to it: columns 5 to 90 and rows 7 to 97, the
        // same bounds the reference loop below uses.
        B.area_start(5, 7);
        B.area_end(90, 97);
        Push({Cmd(0x20, Grey(255)), XY(v[0][0], v[0][1]), XY(v[1][0], v[1][1]), XY(v[2][0], v[2][1])});
        long long area = (long long)(v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) -
                         (long long)(v[1][1] - v[0][1]) * (v[2][0] - v[0][0]);
        // Gives the reference one winding so that inside has one sign for all three edges. The
        // rasterizer has already drawn the vertices in their random order, so both windings are
        // still tested.
        if (area < 0) std::swap(v[1], v[2]);
        PixelSet expected;
        // A triangle without area expects no pixels at all, so the loop is skipped for it.
        for (int y = 7; y <= 97 && area != 0; y++)
            for (int x = 5; x <= 90; x++) {
                bool in = true;
                for (int e = 0; e < 3; e++) {
                    const int* s = v[e];
                    const int* t = v[(e + 1) % 3];
                    // Negative when the pixel lies on the inner side of the edge from `s` to `t`,
                    // zero when it lies exactly on it. Doubling both coordinates leaves the sign
                    // as it is.
                    long long ev = (long long)(2 * x - 2 * s[0]) * (t[1] - s[1]) - (long long)(2 * y - 2 * s[1]) * (t[0] - s[0]);
                    // An edge keeps its own pixels if it runs upward (left side) or level to the
                    // right (top side). For (0,0), (4,0), (0,4) that keeps pixel (0,0), but drops
                    // (4,0) and (3,1), which lie on the slanted edge.
                    bool owns = t[1] < s[1] || (t[1] == s[1] && t[0] > s[0]);
                    if (!(ev < 0 || (ev == 0 && owns))) in = false;
                }
                if (in) expected.insert({x, y});
            }
        ASSERT_EQ(Drawn(0, 0, 160, 160), expected) << "triangle " << n;
    }
}

// ---------------------------------------------------------------------------
// Texturing

// A texture whose texel at (u, v) is unique, in the given depth, at page
// x 64 * 4 = 256, with its colour table at (0, 500).
void UploadIdentityTexture(int depth) {
    // Direct colours run from 1 to 0x7FFF, so no texel is 0, which would be transparent, and none
    // has bit 15. The numbering starts again after 32767 texels: (255, 127) holds 1 like (0, 0).
    if (depth == 2) {
        std::vector<uint16_t> t(256 * 256);
        for (int v = 0; v < 256; v++)
            for (int u = 0; u < 256; u++) t[v * 256 + u] = uint16_t(1 + (v * 256 + u) % 0x7FFF);
        Upload(256, 0, 256, 256, t);
        return;
    }
    // Colour table: entry i is i + 1 (never transparent).
    std::vector<uint16_t> table(256);
    for (int i = 0; i < 256; i++) table[i] = uint16_t(i + 1);
    Upload(0, 500, 256, 1, table);
    // A 16-bit pixel holds four 4-bit or two 8-bit indices, so the 256 texels of a row take 64 or
    // 128 pixels of video memory.
    const int per_word = depth == 0 ? 4 : 2;
    const int bits = 16 / per_word;
    std::vector<uint16_t> t(size_t(256 / per_word) * 256);
    for (int v = 0; v < 256; v++)
        for (int u = 0; u < 256; u++) {
            // The factor 3 shifts the pattern from row to row, so a fetch from a neighbouring row
            // gives a different index.
            const int index = (u + 3 * v) & ((1 << bits) - 1);
            // The leftmost texel sits in the lowest bits. At 4 bits, u 5 and v 1 have index 8,
            // which goes into the row's second word shifted left by 4, as 0x80.
            t[v * (256 / per_word) + u / per_word] |= uint16_t(index << (bits * (u % per_word)));
        }
    Upload(256, 0, 256 / per_word, 256, t);
}

// Repeats the arithmetic of UploadIdentityTexture and must change together with it. For an indexed
// depth the table adds 1: texel (5, 1) at 4 bits has index 8 and colour 9.
uint16_t IdentityTexel(int depth, int u, int v) {
    if (depth == 2) return uint16_t(1 + (v * 256 + u) % 0x7FFF);
    return uint16_t(1 + ((u + 3 * v) & (depth == 0 ? 0xF : 0xFF)));
}

TEST_F(Raster, TexturedQuadReproducesItsTextureInEveryDepth) {
    for (int depth = 0; depth < 3; depth++) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        SoftwareRasterizer_Reset();
        UploadIdentityTexture(depth);
        // The far corners name texel 47 and row 33, one past the last ones drawn, so 40 pixels
        // step through exactly 40 texels. Drawing at (600, 300) and beyond stays clear of the
        // texture and of the table in row 500.
        const uint16_t page = Page(4, 0, depth);
        const uint16_t clut = ClutId(0, 500);
        // Raw textured quad, 40 x 24 pixels from texel (7, 9).
        Push({Cmd(0x2D), XY(600, 300), Tex(7, 9, clut), XY(640, 300), Tex(47, 9, page), XY(600, 324), Tex(7, 33),
              XY(640, 324), Tex(47, 33)});
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 40; x++) ASSERT_EQ(Px(600 + x, 300 + y), IdentityTexel(depth, 7 + x, 9 + y)) << x << "," << y;
        // A sprite of the same texels: rectangles take the page from the draw mode.
        SetTexpage(page);
        Push({Cmd(0x65), XY(700, 300), Tex(7, 9, clut), Size(40, 24)});
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 40; x++) ASSERT_EQ(Px(700 + x, 300 + y), IdentityTexel(depth, 7 + x, 9 + y));
        // Texture coordinates wrap at 256 within a row.
        Push({Cmd(0x65), XY(800, 300), Tex(250, 9, clut), Size(16, 4)});
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 16; x++) ASSERT_EQ(Px(800 + x, 300 + y), IdentityTexel(depth, (250 + x) & 0xFF, 9 + y));
    }
}

// Pixels are drawn one after the other: a sprite drawing over the texels or
// colour table it reads sees its own writes.
TEST_F(Raster, SpriteReadingWhatItDrawsSeesItsOwnWrites) {
    std::vector<uint16_t> table(16);
    for (int k = 0; k < 16; k++) table[k] = uint16_t(0x1000 + k);
    Upload(0, 500, 16, 1, table);
    Poke(1, 0, 0x4321);  // 4-bit page 0, texels 4 to 7: indices 1, 2, 3, 4
    SetTexpage(Page(0, 0, 0));
    // The first pixel replaces the word being read with 0x1001. The next three texels then come
    // from its remaining digits 0, 0 and 1, giving table entries 0, 0 and 1. Fetching the four
    // texels in advance would give entries 1 to 4 instead.
    Push({Cmd(0x65), XY(1, 0), Tex(4, 0, ClutId(0, 500)), Size(4, 1)});
    EXPECT_EQ(Px(1, 0), 0x1001);
    EXPECT_EQ(Px(2, 0), 0x1000);  // the word now holds 0x1001
    EXPECT_EQ(Px(3, 0), 0x1000);
    EXPECT_EQ(Px(4, 0), 0x1001);

    const uint16_t entry = 0x2222;  // channels 2, 17, 8
    Upload(0, 500, 4, 1, {0x7FFF, entry, 0x7FFF, 0x7FFF});
    Poke(512, 0, 0x1111);  // page 8: four texels of index 1
    SetTexpage(Page(8, 0, 0));
    // The sprite covers the colour table itself. Its second pixel replaces entry 1 with the halved
    // colour, so the third and fourth read (1, 8, 4) and halve that to (0, 4, 2).
    Push({Cmd(0x64, Grey(64)), XY(0, 500), Tex(0, 0, ClutId(0, 500)), Size(4, 1)});  // halves each texel
    EXPECT_EQ(Px(0, 500), Rgb(1, 8, 4));
    EXPECT_EQ(Px(1, 500), Rgb(1, 8, 4));  // entry 1 itself, halved
    EXPECT_EQ(Px(2, 500), Rgb(0, 4, 2));  // read back halved, halved again
    EXPECT_EQ(Px(3, 500), Rgb(0, 4, 2));
}

TEST_F(Raster, TextureCoordinatesInterpolateWithRounding) {
    UploadIdentityTexture(2);
    // 32 pixels across 16 texels: pixel x samples (x * 2048 + 2048) >> 12.
    Push({Cmd(0x2D), XY(100, 100), Tex(0, 0), XY(132, 100), Tex(16, 0, Page(4, 0, 2)), XY(100, 101), Tex(0, 0),
          XY(132, 101), Tex(16, 0)});
    // Pixel 1 gives (2048 + 2048) >> 12 = 1 and pixel 2 gives 6144 >> 12 = 1, so texel 0 appears
    // once and the others twice; without the rounding term pixel 1 would still show texel 0.
    for (int x = 0; x < 32; x++) EXPECT_EQ(Px(100 + x, 100), IdentityTexel(2, (x + 1) / 2, 0)) << x;
}

TEST_F(Raster, EightBitPagesWrapAroundVideoMemory) {
    // Page x 960, 8-bit: texel u lies in column (960 + u / 2) & 1023.
    Poke(960 + 10, 0, 0x0005);  // u 20: index 5
    Poke(36, 0, 0x0700);        // u 201: (960 + 100) & 1023 = 36, high byte: index 7
    Poke(5, 510, 0x1234);
    Poke(7, 510, 0x4321);
    SetTexpage(Page(15, 0, 1));
    // Only table entries 5 and 7 are filled. A fetch from another column or the wrong byte finds
    // index 0, whose entry is 0 and therefore transparent, and the pixel stays 0.
    Push({Cmd(0x6D), XY(100, 100), Tex(20, 0, ClutId(0, 510))});
    Push({Cmd(0x6D), XY(101, 100), Tex(201, 0, ClutId(0, 510))});
    EXPECT_EQ(Px(100, 100), 0x1234);
    EXPECT_EQ(Px(101, 100), 0x4321);
}

// The window works in steps of 8 texels: mask bits are cleared from the coordinate and replaced by
// the offset bits under the same mask. For mask 0x1E, offset 0x15 and u 0x3A, 0x0A remains of u,
// and 0x15 & 0x1E = 0x14 adds 0xA0, giving 0xAA.
TEST_F(Raster, TextureWindowMasksAndOffsetsCoordinates) {
    struct Case {
        unsigned mask_x, off_x, mask_y, off_y;
        int u, v, tx, ty;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 0, 0, 8, 0},            {1, 1, 0, 0, 0x17, 3, 0x1F, 3},
        {1, 1, 0, 0, 0xFF, 0, 0xFF, 0},      {0x1F, 0, 0, 0, 0x3A, 0, 0x02, 0},
        {0x1E, 0x15, 0, 0, 0x3A, 0, 0xAA, 0}, {0, 0, 3, 2, 5, 0x1F, 5, 0x17},
        {0, 0x1F, 0, 0x1F, 200, 100, 200, 100},  // offset without mask has no effect
    };
    UploadIdentityTexture(2);
    SetTexpage(Page(4, 0, 2));
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "u " << tc.u << " v " << tc.v << " mask " << tc.mask_x << "/" << tc.mask_y);
        // The backend takes both masks first and then both offsets, while the cases list mask and
        // offset by axis.
        B.texture_window(tc.mask_x, tc.mask_y, tc.off_x, tc.off_y);
        Push({Cmd(0x7D), XY(10, 10), Tex(tc.u, tc.v)});
        EXPECT_EQ(Px(10, 10), IdentityTexel(2, tc.tx, tc.ty));
        // The same window applies to polygons.
        Push({Cmd(0x2D), XY(20, 20), Tex(tc.u, tc.v), XY(21, 20), Tex(tc.u, tc.v, Page(4, 0, 2)), XY(20, 21),
              Tex(tc.u, tc.v), XY(21, 21), Tex(tc.u, tc.v)});
        EXPECT_EQ(Px(20, 20), IdentityTexel(2, tc.tx, tc.ty));
    }
}

TEST_F(Raster, ZeroTexelsAreTransparentAndOnlyMaskedTexelsBlend) {
    const uint16_t bg = Rgb(10, 10, 10);
    Paint(0, 100, 64, 4, bg);
    // One texel for each situation: fully zero, black with bit 15, white without it, and a colour
    // with it. Only bit 15 lets a texel blend under a semi-transparent command, so the white one
    // stays opaque in all three rows.
    Upload(512, 0, 4, 1, {0x0000, 0x8000, 0x7FFF, uint16_t(Rgb(4, 4, 4) | 0x8000)});
    struct Case {
        uint32_t c;
        int abr;
        uint16_t expect[4];
    };
    const Case cases[] = {
        // opaque sprite: 0 keeps the background, 0x8000 is black with its mask bit
        {0x65, 0, {bg, 0x8000, 0x7FFF, uint16_t(Rgb(4, 4, 4) | 0x8000)}},
        // semi-transparent, averaging: only texels with bit 15 blend
        {0x67, 0, {bg, uint16_t(Rgb(5, 5, 5) | 0x8000), 0x7FFF, uint16_t(Rgb(7, 7, 7) | 0x8000)}},
        // semi-transparent, subtracting
        {0x67, 2, {bg, uint16_t(bg | 0x8000), 0x7FFF, uint16_t(Rgb(6, 6, 6) | 0x8000)}},
    };
    int row = 100;
    for (const Case& tc : cases) {
        SetTexpage(Page(8, 0, 2, tc.abr));
        Push({Cmd(tc.c, Grey(128)), XY(0, row), Tex(0, 0), Size(4, 1)});
        for (int i = 0; i < 4; i++) EXPECT_EQ(Px(i, row), tc.expect[i]) << "command " << tc.c << " texel " << i;
        row++;
    }
}

TEST_F(Raster, TexelsAreModulatedByTheColour) {
    struct Case {
        int texel, colour, expect;
    };
    // Colour 128 leaves a texel unchanged. The product is divided by 128, rounded down and limited
    // to 31: 30 x 100 = 3000 gives 23, and 31 x 200 = 6200 gives 48, so 31.
    const Case cases[] = {
        {16, 128, 16}, {16, 255, 31}, {16, 64, 8}, {31, 200, 31}, {1, 127, 0}, {1, 128, 1}, {20, 0, 0}, {30, 100, 23},
    };
    int x = 0;
    for (const Case& tc : cases) {
        Poke(512, 0, Rgb(tc.texel, tc.texel, tc.texel));
        SetTexpage(Page(8, 0, 2));
        Push({Cmd(0x64, Grey(tc.colour)), XY(x, 0), Tex(0, 0), Size(1, 1)});
        // The same texel with the raw flag ignores the colour.
        Push({Cmd(0x65, Grey(tc.colour)), XY(x, 1), Tex(0, 0), Size(1, 1)});
        EXPECT_EQ(Px(x, 0), Rgb(tc.expect, tc.expect, tc.expect)) << tc.texel << " x " << tc.colour;
        EXPECT_EQ(Px(x, 1), Rgb(tc.texel, tc.texel, tc.texel));
        x++;
    }
}

// The polygon brings page 8 in its second texture word. The sprite drawn afterwards must still
// read page 1 from the draw mode, so the polygon's page may not replace that setting.
TEST_F(Raster, PolygonTexturePageAppliesToThatPolygonOnly) {
    Poke(512, 0, Rgb(31, 0, 0));  // page 8, 15-bit
    Poke(64, 0, Rgb(0, 31, 0));  // page 1, 15-bit
    SetTexpage(Page(1, 0, 2));
    Push({Cmd(0x2D), XY(100, 100), Tex(0, 0), XY(102, 100), Tex(0, 0, Page(8, 0, 2)), XY(100, 102), Tex(0, 0),
          XY(102, 102), Tex(0, 0)});
    EXPECT_EQ(Px(100, 100), Rgb(31, 0, 0));
    Push({Cmd(0x7D), XY(200, 100), Tex(0, 0)});
    EXPECT_EQ(Px(200, 100), Rgb(0, 31, 0));
}

TEST_F(Raster, RectanglesIgnoreTheTextureFlipBits) {
    UploadIdentityTexture(2);
    // Bits 12 and 13 are the flip flags for x and y; the texels must still come out in their
    // unmirrored order.
    SetTexpage(Page(4, 0, 2) | 0x3000);
    Push({Cmd(0x65), XY(10, 10), Tex(0, 0), Size(4, 2)});
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(Px(10 + x, 10 + y), IdentityTexel(2, x, y));
}

TEST_F(Raster, SpriteCrossingTheRightEdgeDrawsOnlyItsColumnsInside) {
    Paint(512, 0, 16, 16, 0x7FFF);
    SetTexpage(Page(8, 0, 2));
    // The 16-pixel sprite starts at column 1016, so 8 columns fit before 1024. The checks start at
    // 600 and end at 512 to leave out the texture's own pixels.
    B.offset(1016, 0);
    Push({Cmd(0x7D), XY(0, 0), Tex(0, 0)});
    EXPECT_EQ(Drawn(600, 0, 1024, 20), Block(1016, 0, 1024, 16));
    EXPECT_TRUE(Drawn(0, 0, 512, 20).empty());  // nothing wraps to the left edge
}

// ---------------------------------------------------------------------------
// Blending and the mask bit

TEST_F(Raster, SemiTransparencyModes) {
    struct Case {
        int abr;
        uint16_t back;
        uint32_t colour;  // 8-bit channels
        uint16_t expect;
    };
    // Colours are cut to five bits before blending: 0x302010 has red 16, green 32 and blue 48,
    // thus 2, 4 and 6. Averaged with 10, 20 and 30 they give 6, 12 and 18. A quarter of white is
    // 31 / 4 = 7.
    const Case cases[] = {
        {0, Rgb(10, 20, 30), 0x302010, Rgb(6, 12, 18)},   // average
        {0, Rgb(31, 0, 1), 0x0000F8, Rgb(31, 0, 0)},      // rounds down
        {1, Rgb(20, 5, 0), 0x0808A0, Rgb(31, 6, 1)},      // add, limited to 31
        {2, Rgb(0, 0, 0), 0xFFFFFF, Rgb(0, 0, 0)},        // white subtracted from black
        {2, Rgb(10, 20, 30), 0x101010, Rgb(8, 18, 28)},   // subtract
        {3, Rgb(0, 0, 0), 0xFFFFFF, Rgb(7, 7, 7)},        // quarter added
        {3, Rgb(30, 2, 0), 0x1010F8, Rgb(31, 2, 0)},      // quarter rounds down, limited
    };
    int x = 0;
    for (const Case& tc : cases) {
        SetTexpage(Page(0, 0, 0, tc.abr));
        Paint(x, 50, 1, 3, tc.back);
        Push({Cmd(0x6A, tc.colour), XY(x, 50)});                              // 1 x 1 tile
        // The triangle covers just the pixel (x, 51), since its right and lower edges are left
        // out. Tile, triangle and line thus each blend once, on a row of their own.
        Push({Cmd(0x22, tc.colour), XY(x, 51), XY(x + 1, 51), XY(x, 52)});    // flat triangle
        Push({Cmd(0x42, tc.colour), XY(x, 52), XY(x, 52)});                   // line
        for (int row = 50; row < 53; row++)
            EXPECT_EQ(Px(x, row), tc.expect) << "mode " << tc.abr << " case " << x << " row " << row;
        x += 2;
    }
}

TEST_F(Raster, MaskBitSettings) {
    struct Case {
        bool set, check, back_masked, semi;
        bool kept;
        bool mask_out;
    };
    // A pixel is kept only when checking is on and its bit 15 is set. Otherwise it is replaced,
    // and its new bit 15 comes from the `set` flag: in the first case a masked pixel loses its
    // bit.
    const Case cases[] = {
        {false, false, true, false, false, false}, {false, true, true, false, true, true},
        {false, true, true, true, true, true},     {false, true, false, true, false, false},
        {true, false, false, false, false, true},  {true, true, false, true, false, true},
        {true, true, true, false, true, true},
    };
    int x = 0;
    for (const Case& tc : cases) {
        const uint16_t back = uint16_t(Rgb(8, 8, 8) | (tc.back_masked ? 0x8000 : 0));
        // Switches off the previous case's settings so that they have no part in preparing the
        // background.
        B.mask(0, 0);
        Paint(x, 0, 1, 2, back);
        B.mask(tc.set, tc.check);
        SetTexpage(Page(0, 0, 0, 1));
        Push({Cmd(tc.semi ? 0x6A : 0x68, Grey(16)), XY(x, 0)});
        // the same through a polygon
        Push({Cmd(tc.semi ? 0x22 : 0x20, Grey(16)), XY(x, 1), XY(x + 1, 1), XY(x, 2)});
        // Grey 16 is 2 in five bits; added to the background's 8 it gives 10.
        const uint16_t colour = tc.semi ? Rgb(10, 10, 10) : Rgb(2, 2, 2);
        for (int y = 0; y < 2; y++) {
            if (tc.kept)
                EXPECT_EQ(Px(x, y), back) << "case " << x;
            else
                EXPECT_EQ(Px(x, y), colour | (tc.mask_out ? 0x8000 : 0)) << "case " << x;
        }
        x += 2;
    }
}

TEST_F(Raster, FillHonoursTheMaskWhileUploadsIgnoreIt) {
    Poke(1, 0, 0x8001);
    Poke(3, 0, 0x0001);
    B.mask(1, 1);
    RECT fill{0, 0, 4, 2};
    // Red 0xFF becomes 31, and the set flag adds bit 15, hence 0x801F. Pixel (1, 0) already has
    // bit 15 and the check protects it, while the unmasked pixel (3, 0) is overwritten.
    B.clear_image(&fill, 0xFF, 0, 0);
    EXPECT_EQ(Px(0, 0), 0x801F);
    EXPECT_EQ(Px(1, 0), 0x8001);  // masked pixel kept
    EXPECT_EQ(Px(3, 0), 0x801F);
    EXPECT_EQ(Px(3, 1), 0x801F);
    Upload(0, 0, 2, 1, {0x1234, 0x0042});
    EXPECT_EQ(Px(0, 0), 0x1234);  // no mask bit added
    EXPECT_EQ(Px(1, 0), 0x0042);  // masked pixel overwritten
}

TEST_F(Raster, FillIgnoresTheDrawingAreaAndOffset) {
    struct Case {
        RECT r;
        PixelSet expect;
    };
    const Case cases[] = {
        {{10, 10, 5, 3}, Block(10, 10, 15, 13)},
        {{1020, 509, 10, 10}, Block(1020, 509, 1024, 512)},  // cut at the edges, no wrap
        {{-3, -2, 5, 4}, Block(0, 0, 2, 2)},
        {{30, 30, 0, 5}, {}},
        {{40, 40, -5, 5}, {}},
    };
    for (const Case& tc : cases) {
        SoftwareRasterizer_Reset();
        // The area lies away from every rectangle and the offset is not zero, so applying either
        // of them to the fill would change the result.
        B.area_start(100, 100);
        B.area_end(120, 120);
        B.offset(50, 50);
        B.clear_image(&tc.r, 8, 8, 8);
        EXPECT_EQ(Drawn(0, 0, 1024, 512), tc.expect) << tc.r.x << "," << tc.r.y;
    }
}

// ---------------------------------------------------------------------------
// Lines

TEST_F(Raster, PolylineNeedsItsTerminator) {
    const std::vector<uint32_t> three = {Cmd(0x48, Grey(255)), XY(0, 0), XY(10, 0), XY(10, 10)};
    std::vector<uint32_t> without = three;
    without.push_back(0x12345678);
    EXPECT_EQ(Push(without), 5);
    EXPECT_TRUE(Drawn(0, 0, 32, 32).empty());
    std::vector<uint64_t> slots(without.begin(), without.end());
    // The low 32 bits alone would look like the end word; the set bit above them makes the slot an
    // ordinary one.
    slots[4] = 0x0000000155555555ull;  // the whole slot must match
    EXPECT_EQ(B.push_prim(slots.data(), 5), 5);
    EXPECT_TRUE(Drawn(0, 0, 32, 32).empty());
    std::vector<uint32_t> with = three;
    with.push_back(0x55555555);
    with.push_back(Cmd(0x20));  // the next command is not read
    EXPECT_EQ(Push(with), 5);
    // The two segments share the corner (10, 0). The row already holds it, so the column is added
    // from y 1 on.
    PixelSet expect = Block(0, 0, 11, 1);
    for (int y = 1; y <= 10; y++) expect.insert({10, y});
    EXPECT_EQ(Drawn(0, 0, 32, 32), expect);
    // Gouraud, four points: colour words before every point after the first.
    SoftwareRasterizer_Reset();
    EXPECT_EQ(Push({Cmd(0x5C, 0xF8), XY(0, 0), 0xF8, XY(3, 0), 0xF800, XY(3, 3), 0xF80000, XY(0, 3), 0x55555555}), 9);
    // Checks only which channels are lit, since the test does not fix the exact shade in the
    // middle of a segment.
    auto channels = [](uint16_t p) { return std::vector<bool>{(p & 31) != 0, ((p >> 5) & 31) != 0, ((p >> 10) & 31) != 0}; };
    EXPECT_EQ(Px(1, 0), Rgb(31, 0, 0));                               // red to red
    EXPECT_EQ(channels(Px(3, 1)), std::vector<bool>({true, true, false}));  // red to green
    EXPECT_EQ(channels(Px(1, 3)), std::vector<bool>({false, true, true}));  // green to blue
}

TEST_F(Raster, LineSegmentsCoverOnePixelPerMajorStep) {
    EXPECT_EQ(Push({Cmd(0x40, Grey(255)), XY(10, 10), XY(10, 10)}), 3);
    EXPECT_EQ(Drawn(0, 0, 64, 64), PixelSet({{10, 10}}));

    // Drawn additively: a pixel written twice would read 2.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 60);
    for (int n = 0; n < 400; n++) {
        const int ax = coord(rng), ay = coord(rng), bx = coord(rng), by = coord(rng);
        // The reset must come before the page is set, because it puts the drawing state back and
        // the additive mode would be lost.
        SoftwareRasterizer_Reset();
        SetTexpage(Page(0, 0, 0, 1));
        Push({Cmd(0x42, Grey(8)), XY(ax, ay), XY(bx, by)});
        const PixelSet drawn = Drawn(0, 0, 64, 64);
        SCOPED_TRACE(testing::Message() << ax << "," << ay << " -> " << bx << "," << by);
        ASSERT_TRUE(drawn.count({ax, ay}));
        ASSERT_TRUE(drawn.count({bx, by}));
        // The longer axis sets the number of pixels; from (0, 0) to (5, 3) it is x, with 5 + 1 = 6
        // pixels. Equal lengths count as x.
        const bool x_major = std::abs(bx - ax) >= std::abs(by - ay);
        ASSERT_EQ(int(drawn.size()), std::max(std::abs(bx - ax), std::abs(by - ay)) + 1);
        std::set<int> steps;
        for (auto [x, y] : drawn) {
            ASSERT_EQ(Px(x, y), Rgb(1, 1, 1));
            steps.insert(x_major ? x : y);
        }
        // The set drops repeated columns, or rows for a steep line, so equal sizes prove that no
        // step has two pixels.
        ASSERT_EQ(steps.size(), drawn.size());  // one pixel per column (row)
    }
}

TEST_F(Raster, GouraudLineBlendsFromStartToEnd) {
    Push({Cmd(0x50, 0x000000), XY(0, 0), 0x0000FF, XY(255, 0)});
    int last = 0;
    for (int x = 0; x < 256; x++) {
        int r = Px(x, 0) & 31;
        // Red may stay level between neighbouring pixels, as 256 columns share 32 shades, but it
        // must not fall.
        EXPECT_GE(r, last) << x;
        last = r;
    }
    EXPECT_EQ(Px(0, 0), 0);
    EXPECT_EQ(Px(255, 0), 31);
}

// ---------------------------------------------------------------------------
// Dithering

TEST_F(Raster, DitheringFollowsTheDrawModeTheKindAndTheHost) {
    static const int matrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    const int c = 102;  // 8-bit channel: dithering moves it between 12 and 13
    auto dithered = [&](int x, int y) {
        // The sum lies between 98 and 105, and only 104 and above reach 13: the matrix entries 2
        // and 3 brighten a pixel and the others leave it at 12.
        int v = std::clamp((c + matrix[y & 3][x & 3]) >> 3, 0, 31);
        return Rgb(v, v, v);
    };
    // Texels 16 at colour 102: (16 x 102 >> 4) = 102 before the dither.
    Paint(512, 0, 16, 16, Rgb(16, 16, 16));
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        bool dither_bit;
        LumoDitherMode host;
        bool expect;
        uint16_t plain = Rgb(12, 12, 12);
    };
    const uint16_t page = Page(8, 0, 2);
    // Shaded quads get the same colour at every corner, so differences between pixels come from
    // the dither alone. The low corners are exclusive, which gives 8 x 8 pixels and two full
    // periods of the matrix each way.
    auto quad = [&](uint32_t cmd) -> std::vector<uint32_t> {
        if (cmd & 4)
            return {Cmd(cmd, Grey(c)), XY(0, 0), Tex(0, 0), XY(8, 0), Tex(8, 0, page), XY(0, 8), Tex(0, 8), XY(8, 8),
                    Tex(8, 8)};
        if (cmd & 0x10) return {Cmd(cmd, Grey(c)), XY(0, 0), Grey(c), XY(8, 0), Grey(c), XY(0, 8), Grey(c), XY(8, 8)};
        return {Cmd(cmd, Grey(c)), XY(0, 0), XY(8, 0), XY(0, 8), XY(8, 8)};
    };
    const Case cases[] = {
        {"gouraud polygon", quad(0x38), true, LUMO_DITHER_AUTO, true},
        {"flat polygon", quad(0x28), true, LUMO_DITHER_AUTO, false},
        {"textured flat polygon", quad(0x2C), true, LUMO_DITHER_AUTO, true},
        {"raw textured polygon", quad(0x2D), true, LUMO_DITHER_AUTO, false, Rgb(16, 16, 16)},
        {"gouraud polygon, bit off", quad(0x38), false, LUMO_DITHER_AUTO, false},
        {"gouraud polygon, host off", quad(0x38), true, LUMO_DITHER_OFF, false},
        {"textured polygon, host off", quad(0x2C), true, LUMO_DITHER_OFF, false},
        {"sprite", {Cmd(0x64, Grey(c)), XY(0, 0), Tex(0, 0), Size(8, 8)}, true, LUMO_DITHER_AUTO, false},
        {"tile", {Cmd(0x60, Grey(c)), XY(0, 0), Size(8, 8)}, true, LUMO_DITHER_AUTO, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        Lumo_VideoSetDitheringMode(tc.host);
        SetTexpage(page | (tc.dither_bit ? 0x200 : 0));
        // Without clearing, a case that draws nothing could pass on the pixels of the case before
        // it.
        Paint(0, 0, 8, 8, 0);
        Push(tc.words);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                ASSERT_EQ(Px(x, y), tc.expect ? dithered(x, y) : tc.plain) << x << "," << y;
    }
    // Flat lines are dithered like shaded ones.
    Lumo_VideoSetDitheringMode(LUMO_DITHER_AUTO);
    SetTexpage(0x200);
    // Four lines on neighbouring rows go through all four rows of the matrix.
    for (int y = 0; y < 4; y++) Push({Cmd(0x40, Grey(c)), XY(20, 20 + y), XY(27, 20 + y)});
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(Px(20 + x, 20 + y), dithered(20 + x, 20 + y)) << "line " << x << "," << y;
    Lumo_VideoSetDitheringMode(LUMO_DITHER_OFF);
    Push({Cmd(0x40, Grey(c)), XY(20, 30), XY(27, 30)});
    for (int x = 0; x < 8; x++) EXPECT_EQ(Px(20 + x, 30), Rgb(12, 12, 12));
}

// A shaded ramp from a column that is not a multiple of 4: colours follow the
// 12-bit gradient from the leftmost vertex, and the dither matrix stays tied
// to screen columns.
TEST_F(Raster, ShadedSpansFollowTheGradientAndDitherColumns) {
    static const int matrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither ? "dithered" : "plain");
        SoftwareRasterizer_Reset();
        SetTexpage(dither ? 0x200 : 0);
        // Red rises from 0 to 255 over 256 columns while green stays at its maximum, so the limits
        // at both ends are exercised along with the gradient.
        Push({Cmd(0x38, 0x00FF00), XY(3, 10), 0x00FFFF, XY(259, 10), 0x00FF00, XY(3, 12), 0x00FFFF, XY(259, 12)});
        for (int y = 10; y < 12; y++)
            for (int x = 3; x < 259; x++) {
                // The added 2048 rounds to the nearest step. Sixteen columns in, 4080 x 16 + 2048
                // = 67328 gives red 16, which is 2 in five bits without dithering.
                const int r = (4080 * (x - 3) + 2048) >> 12;  // 255 x 4096 / 256 per column
                const int d = dither ? matrix[y & 3][x & 3] : 0;
                // The clamp matters at both ends: 0 - 4 would fall below 0, and 255 + 3 = 258
                // would give 32.
                auto five = [&](int c) { return std::clamp((c + d) >> 3, 0, 31); };
                ASSERT_EQ(Px(x, y), Rgb(five(r), five(255), 0)) << x << "," << y;
            }
        EXPECT_EQ(Px(2, 10), 0);
        EXPECT_EQ(Px(259, 10), 0);
    }
}

// ---------------------------------------------------------------------------
// Coordinates: offset, drawing area, grid

TEST_F(Raster, OffsetAndVerticesAreSignExtendedFromElevenBits) {
    struct Case {
        unsigned off_x, off_y;
        uint32_t vertex;
        int x, y;  // -1: not drawn
    };
    // A vertex word holds y in the upper half and x in the lower, each in eleven bits. 0x7F6 is
    // 2038 - 2048 = -10, so offsets 100 and 200 give (90, 190), and an offset of 0x7FF counts as
    // -1.
    const Case cases[] = {
        {0, 0, 0x00050005, 5, 5},
        {0x7FF, 0x7FF, 0x00050005, 4, 4},
        {100, 200, 0x07F607F6, 90, 190},
        {0x3FF, 0, 0x00030401, 0, 3},
        {0, 0, 0x01FF03FF, 1023, 511},
        {0x400, 0, 0x000003FF, -1, -1},   // -1024 + 1023
        {0, 0x400, 0x03FF0000, -1, -1},
        {0, 0, 0xF800F805, 5, 0},         // bits above each field are ignored
    };
    for (const Case& tc : cases) {
        SoftwareRasterizer_Reset();
        B.offset(tc.off_x, tc.off_y);
        Push({Cmd(0x68, Grey(255)), tc.vertex});
        PixelSet expect;
        if (tc.x >= 0) expect.insert({tc.x, tc.y});
        EXPECT_EQ(Drawn(0, 0, 1024, 512), expect) << std::hex << tc.off_x << "," << tc.off_y << " " << tc.vertex;
    }
}

TEST_F(Raster, DrawingAreaClipsEveryKind) {
    const std::vector<std::vector<uint32_t>> prims = {
        {Cmd(0x60, Grey(255)), XY(0, 0), Size(100, 100)},
        {Cmd(0x20, Grey(255)), XY(-50, -50), XY(200, 0), XY(0, 200)},
        {Cmd(0x30, Grey(255)), XY(0, 0), Grey(10), XY(100, 0), Grey(90), XY(0, 100)},
        {Cmd(0x40, Grey(255)), XY(0, 15), XY(99, 15)},
        {Cmd(0x40, Grey(255)), XY(12, 12), XY(12, 12)},
    };
    // Not black, so that a stray write of 0 outside the area is noticed as well.
    const uint16_t outside = Rgb(3, 5, 7);
    for (size_t i = 0; i < prims.size(); i++) {
        SoftwareRasterizer_Reset();
        Paint(0, 0, 128, 128, outside);
        B.area_start(10, 12);
        B.area_end(29, 31);
        Push(prims[i]);
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                // The end corner belongs to the area, hence <= here and the exclusive bounds 30
                // and 32 in the check below the loop.
                const bool inside = x >= 10 && x <= 29 && y >= 12 && y <= 31;
                if (!inside) {
                    ASSERT_EQ(Px(x, y), outside) << "primitive " << i << " at " << x << "," << y;
                }
            }
        EXPECT_FALSE(Drawn(10, 12, 30, 32, outside).empty()) << "primitive " << i;
    }
}

TEST_F(Raster, HorizontalGridScalesXOfVerticesAndRectangles) {
    // A zero in either argument is refused with -1.
    EXPECT_EQ(B.horizontal_grid(0, 5), -1);
    EXPECT_EQ(B.horizontal_grid(5, 0), -1);
    ASSERT_EQ(B.horizontal_grid(2, 3), 0);
    // With grid (2, 3) x is multiplied by 3 and divided by 2, so 10 becomes 15; y is left alone.
    Push({Cmd(0x68, Grey(255)), XY(10, 1)});
    EXPECT_EQ(Drawn(0, 0, 64, 4), PixelSet({{15, 1}}));
    Push({Cmd(0x68, Grey(255)), XY(-3, 2)});  // 3 x -3 / 2 truncates to -4
    B.offset(20, 0);
    // The offset is added after scaling: -4 + 20 = 16. Scaling the sum -3 + 20 = 17 would give 25.
    Push({Cmd(0x68, Grey(255)), XY(-3, 3)});
    EXPECT_EQ(Px(16, 3), 0x7FFF);

    UploadIdentityTexture(2);
    SetTexpage(Page(4, 0, 2));
    B.offset(0, 0);
    // Both edges are scaled: 10 becomes 15 and 14 becomes 21, so the sprite fills columns 15 to
    // 20. Its four texels are stretched over six pixels, and column 21 stays empty.
    Push({Cmd(0x65), XY(10, 10), Tex(0, 0), Size(4, 1)});  // drawn 6 wide: u = i x 4 / 6
    const int us[6] = {0, 0, 1, 2, 2, 3};
    for (int i = 0; i < 6; i++) EXPECT_EQ(Px(15 + i, 10), IdentityTexel(2, us[i], 0)) << i;
    EXPECT_EQ(Px(21, 10), 0);
}

TEST_F(Raster, ResetKeepsWindowDitherAndGrid) {
    // Every setting gets a value other than its start value, so that the checks can tell what
    // B.reset() restores from what it leaves alone.
    B.texture_window(1, 0, 1, 0);
    SetTexpage(0x200 | Page(3, 1, 1, 2));
    B.horizontal_grid(1, 2);
    B.offset(7, 9);
    B.area_start(5, 5);
    B.area_end(6, 6);
    B.mask(1, 1);
    B.reset();
    // Offset, area and mask are back to their start; the grid is kept (x doubled).
    Push({Cmd(0x68, Grey(255)), XY(100, 100)});
    EXPECT_EQ(Px(200, 100), 0x7FFF);
    // The page is back to 0: a semi-transparent tile averages.
    Poke(300, 100, Rgb(10, 10, 10));
    // Column 150 is doubled to 300. Grey 80 is 10 in five bits, and the average with 10 stays 10;
    // the subtracting mode chosen before the reset would leave 0.
    Push({Cmd(0x6A, Grey(80)), XY(150, 100)});
    EXPECT_EQ(Px(300, 100), Rgb(10, 10, 10));
    // Back to unscaled x, because the remaining checks use plain coordinates.
    B.horizontal_grid(1, 1);
    // The dither flag is kept: a shaded triangle is dithered.
    Push({Cmd(0x30, Grey(102)), XY(400, 400), Grey(102), XY(404, 400), Grey(102), XY(400, 404)});
    // The matrix gives -4 at (400, 400) and +3 at (402, 401): 98 >> 3 = 12 against 105 >> 3 = 13.
    EXPECT_NE(Px(400, 400), Px(402, 401));  // dither -4 and +3
    // The texture window is kept: u 0 reads texel 8.
    Poke(512, 0, 0x0456);
    Poke(520, 0, 0x0123);
    // The page set before the reset is gone, so it must be named again, whereas the window is
    // deliberately not set a second time.
    SetTexpage(Page(8, 0, 2));
    Push({Cmd(0x7D), XY(300, 300), Tex(0, 0)});
    EXPECT_EQ(Px(300, 300), 0x0123);
    // Goes further than B.reset(): it also clears video memory and drops the dither flag, so the
    // same triangle now has equal shades at both points.
    SoftwareRasterizer_Reset();
    EXPECT_TRUE(Drawn(0, 0, 1024, 512).empty());
    Push({Cmd(0x30, Grey(102)), XY(400, 400), Grey(102), XY(404, 400), Grey(102), XY(400, 404)});
    EXPECT_EQ(Px(400, 400), Px(402, 401));
}

// ---------------------------------------------------------------------------
// Transfers

TEST_F(Raster, CopyRowsTopToBottomSmearOverlappingAreas) {
    for (int y = 0; y < 5; y++) Paint(0, y, 8, 1, uint16_t(100 + y));
    RECT src{0, 0, 8, 4};
    // Each row is written before the next is read. Row 1 receives 100, row 2 then copies that 100
    // from row 1, and so on down to row 4.
    B.move_image(&src, 0, 1);
    for (int y = 1; y <= 4; y++)
        for (int x = 0; x < 8; x++) EXPECT_EQ(Px(x, y), 100) << x << "," << y;
    EXPECT_EQ(Px(0, 0), 100);
    // Upward copies read each row before it is overwritten.
    SoftwareRasterizer_Reset();
    for (int y = 0; y < 5; y++) Paint(0, y, 8, 1, uint16_t(100 + y));
    RECT up{0, 1, 8, 4};
    B.move_image(&up, 0, 0);
    for (int y = 0; y < 4; y++) EXPECT_EQ(Px(3, y), 101 + y);
}

TEST_F(Raster, CopyCornersAreLimitedNotClipped) {
    struct Case {
        RECT src;
        int dx, dy;
        int sx0, sy0, dx0, dy0, w, h;  // effective copy
    };
    // A negative corner moves to 0 and the size stays: the copy from x -8 still has 16 columns,
    // read from x 0. Only the right and bottom borders shorten it, so 16 columns from x 1020
    // become 4.
    const Case cases[] = {
        {{-8, 0, 16, 2}, 100, 50, 0, 0, 100, 50, 16, 2},
        {{10, 10, 8, 4}, -5, -3, 10, 10, 0, 0, 8, 4},
        {{1020, 0, 16, 1}, 100, 60, 1020, 0, 100, 60, 4, 1},
        {{0, 0, 16, 16}, 1016, 508, 0, 0, 1016, 508, 8, 4},
        {{30, 30, 0, 4}, 200, 200, 0, 0, 0, 0, 0, 0},
        {{30, 30, -2, 4}, 200, 200, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& tc : cases) {
        SoftwareRasterizer_Reset();
        std::vector<uint16_t> pattern(1024 * 512);
        // Repeats after 32767 values, which is not a whole number of 1024-pixel rows, so a copy
        // taken from a wrong row does not match by accident.
        for (size_t i = 0; i < pattern.size(); i++) pattern[i] = uint16_t(1 + i % 0x7FFF);
        Upload(0, 0, 1024, 512, pattern);
        B.move_image(&tc.src, tc.dx, tc.dy);
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 1024; x++) {
                const int i = x - tc.dx0, j = y - tc.dy0;
                const bool copied = i >= 0 && j >= 0 && i < tc.w && j < tc.h;
                // Compares all of video memory, so a pixel changed outside the target is found
                // too; unchanged ones must still hold the pattern.
                const uint16_t want = copied ? pattern[(tc.sy0 + j) * 1024 + tc.sx0 + i] : pattern[y * 1024 + x];
                ASSERT_EQ(Px(x, y), want) << "copy from " << tc.src.x << "," << tc.src.y << " at " << x << "," << y;
            }
    }
}

TEST_F(Raster, TransfersOutsideVideoMemoryDropOrReadZero) {
    std::vector<uint16_t> block(16 * 16);
    for (size_t i = 0; i < block.size(); i++) block[i] = uint16_t(i + 1);
    Upload(1016, 0, 16, 16, block);
    EXPECT_EQ(Drawn(0, 0, 1024, 512), Block(1016, 0, 1024, 16));
    // Source rows keep their full length of 16 although only 8 columns are stored, so row 3 starts
    // at block[48].
    EXPECT_EQ(Px(1016, 3), block[3 * 16]);
    EXPECT_EQ(Px(1023, 15), block[15 * 16 + 7]);
    // Only columns 4 to 7 and the first two rows of this block fall inside, landing at x 0 to 3
    // and y 510 to 511.
    Upload(-4, 510, 8, 4, std::vector<uint16_t>(32, 0x7C00));
    EXPECT_EQ(Px(0, 511), 0x7C00);
    EXPECT_EQ(Px(3, 510), 0x7C00);
    EXPECT_EQ(Px(4, 510), 0);

    std::vector<uint16_t> out(16 * 16, 0xFFFF);
    RECT r{1016, -2, 16, 16};
    B.store_image(&r, out.data());
    EXPECT_EQ(out[0], 0);                     // row -2
    EXPECT_EQ(out[2 * 16 + 0], block[0]);     // (1016, 0)
    EXPECT_EQ(out[2 * 16 + 8], 0);            // x 1024
    RECT empty{0, 0, 0, 5};
    // The marker value proves that an empty rectangle leaves the caller's buffer unwritten.
    std::vector<uint16_t> untouched(4, 0xABCD);
    B.store_image(&empty, untouched.data());
    EXPECT_EQ(untouched[0], 0xABCD);
}

// Unlike the GPU renderer, which refuses a rectangle that leaves video
// memory, this rasterizer clips transfers pixel by pixel: uploads drop the
// pixels outside, read-backs give 0 for them; nothing is logged. Empty and
// negative sizes move nothing.
int g_transfer_logs = 0;
// Counts each message whatever it says, so a single one during a transfer fails the test.
void CountLog(int, const char*) { g_transfer_logs++; }

TEST_F(Raster, TransfersClipPixelByPixelWithoutAWord) {
    struct Case {
        const char* name;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"inside", 100, 100, 16, 8},         {"on the right and bottom edges", 1008, 504, 16, 8},
        {"one past the right", 1009, 100, 16, 8}, {"one past the bottom", 100, 505, 16, 8},
        {"one before the left", -1, 100, 16, 8},  {"one above the top", 100, -1, 16, 8},
        {"wholly outside", 2000, 600, 4, 4},      {"negative width", 100, 100, -4, 8},
        {"negative height", 100, 100, 4, -8},     {"zero width", 100, 100, 0, 8},
        {"zero height", 100, 100, 8, 0},
    };
    // The observer is shared by the whole program; the previous one is kept and put back at the
    // end so that later tests are not counted here.
    const LumoLogObserver previous = Lumo_LogSetObserverForTest(CountLog);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftwareRasterizer_Reset();
        g_transfer_logs = 0;
        // Empty and negative sizes still get a buffer of at least one pixel, so the calls receive
        // a usable pointer and a stray write can be seen.
        const int bw = std::max(c.w, 1), bh = std::max(c.h, 1);
        std::vector<uint16_t> block(size_t(bw) * size_t(bh));
        // Bit 15 keeps every value different from 0, so each stored pixel appears in Drawn.
        for (size_t i = 0; i < block.size(); i++) block[i] = uint16_t(0x8000 | (i + 1));
        const auto inside = [](int x, int y) { return x >= 0 && x < 1024 && y >= 0 && y < 512; };
        const RECT r{int16_t(c.x), int16_t(c.y), int16_t(c.w), int16_t(c.h)};
        B.load_image(&r, block.data());
        PixelSet want;
        // A width or height below 1 ends these loops at once and leaves `want` empty, which
        // demands that nothing was stored.
        for (int j = 0; j < c.h; j++)
            for (int i = 0; i < c.w; i++)
                if (inside(c.x + i, c.y + j)) {
                    want.insert({c.x + i, c.y + j});
                    EXPECT_EQ(Px(c.x + i, c.y + j), block[size_t(j) * c.w + i]);
                }
        EXPECT_EQ(Drawn(0, 0, 1024, 512), want);

        std::vector<uint16_t> back(block.size(), 0xDEAD);
        B.store_image(&r, back.data());
        // An empty transfer must leave the marker alone, which is a different rule from the zeros
        // written for pixels outside video memory.
        if (c.w < 1 || c.h < 1) {
            EXPECT_EQ(back, std::vector<uint16_t>(block.size(), 0xDEAD));
        } else {
            for (int j = 0; j < c.h; j++)
                for (int i = 0; i < c.w; i++)
                    EXPECT_EQ(back[size_t(j) * c.w + i], inside(c.x + i, c.y + j) ? block[size_t(j) * c.w + i] : 0)
                        << i << "," << j;
        }
        EXPECT_EQ(g_transfer_logs, 0);
    }
    Lumo_LogSetObserverForTest(previous);
}

// ---------------------------------------------------------------------------
// The scaled material raster is never started: its hooks change nothing and
// the material sampler is never asked.

int g_sampler_calls = 0;
// Would give itself away twice if it were asked: by the count and by its blue colour, where the
// texture below is green.
int CountingSampler(int, int, uint16_t, uint16_t* out) {
    g_sampler_calls++;
    for (int k = 0; k < 4; k++) out[k] = 0x7C00;
    return 1;
}

TEST_F(Raster, ScaledMaterialRasterStaysInactive) {
    g_sampler_calls = 0;
    SoftwareRasterizer_SetMaterialSampler(CountingSampler);
    SoftwareRasterizer_Reject2x();
    SoftwareRasterizer_InvalidateMaterial();
    SoftwareRasterizer_WideReject();
    SoftwareRasterizer_WideReset();
    Paint(512, 0, 16, 16, 0x03E0);
    SetTexpage(Page(8, 0, 2));
    // Colour 128 leaves the texels unchanged, so the sprite must show the plain 0x03E0 of the
    // texture.
    Push({Cmd(0x7C, Grey(128)), XY(100, 100), Tex(0, 0)});
    EXPECT_EQ(g_sampler_calls, 0);
    EXPECT_EQ(Drawn(100, 100, 116, 116), Block(100, 100, 116, 116));
    EXPECT_EQ(Px(107, 107), 0x03E0);
    // Starts from 99 so that the zeros are known to have been written by the call.
    uint64_t covered = 99, total = 99;
    SoftwareRasterizer_MaterialCoverage(&covered, &total);
    EXPECT_EQ(covered, 0u);
    EXPECT_EQ(total, 0u);
    // Null pointers are accepted for both results.
    SoftwareRasterizer_MaterialCoverage(nullptr, nullptr);
    // Called twice because freeing again with nothing left to free must also work.
    SoftwareRasterizer_FreeGeometry();
    SoftwareRasterizer_FreeGeometry();
    // Takes the test's sampler out again, since the registration would otherwise last beyond this
    // test.
    SoftwareRasterizer_SetMaterialSampler(nullptr);
}

// ---------------------------------------------------------------------------
// A picture of every kind, for looking at with VN_DUMP_PNG.

TEST_F(Raster, GalleryOfEveryKind) {
    UploadIdentityTexture(0);
    SetTexpage(0x200 | Page(4, 0, 0));
    const uint16_t clut = ClutId(0, 500);
    // Each sprite starts 16 texels further along the texture and is tinted brighter, from grey 64
    // up to 232.
    for (int i = 0; i < 8; i++) Push({Cmd(0x7C, Grey(64 + 24 * i)), XY(20 + 20 * i, 300), Tex(16 * i, 0, clut)});
    Push({Cmd(0x30, 0x0000FF), XY(20, 20), 0x00FF00, XY(300, 40), 0xFF0000, XY(80, 260)});
    Push({Cmd(0x3C, Grey(128)), XY(320, 20), Tex(0, 0, clut), Grey(200), XY(480, 40), Tex(63, 0, Page(4, 0, 0)),
          Grey(60), XY(330, 200), Tex(0, 63), Grey(128), XY(500, 220), Tex(63, 63)});
    for (int abr = 0; abr < 4; abr++) {
        SetTexpage(Page(0, 0, 0, abr));
        // The tiles lie partly over the shaded triangle, so the four blend modes can be compared
        // side by side against a coloured background.
        Push({Cmd(0x62, 0x2080F0), XY(40 + 60 * abr, 120), Size(48, 100)});
    }
    SetTexpage(0x200);
    for (int i = 0; i < 16; i++) {
        const int x = 560 + i * 12, y = 40;
        // The upper ends are 12 pixels apart and the lower ones 12 - 8 = 4, so the lines run
        // together like a fan and show many slopes.
        Push({Cmd(0x50, 0xFFFFFF), XY(x, y), 0x0040FF, XY(x + 60 - i * 8, y + 200)});
    }
    Push({Cmd(0x4C, 0x00FFFF), XY(600, 300), XY(700, 260), XY(760, 360), XY(620, 380), 0x55555555});
    EXPECT_FALSE(Drawn(0, 0, 1024, 512).empty());
}

}  // namespace
