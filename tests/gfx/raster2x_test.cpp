// The software rasterizer's scaled picture: started, read and rejected
// through its entry points, drawn through the backend table, and compared
// with native video memory blown up where the two must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/render/software_rasterizer.h"
#include "platform/render/video_settings.h"
#include "sw_packets.h"

namespace {

using namespace swtest;


// Red goes in the low byte, the layout of the colour in a packet's command word, so the result
// serves both Cmd and Fill.
uint32_t Rgb24(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }




// Takes the packed colour apart again for the backend's separate channel arguments.
void Fill(int x, int y, int w, int h, uint32_t rgb) {
    RECT r{int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
    B.clear_image(&r, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16));
}
void Move(int x, int y, int w, int h, int dx, int dy) {
    RECT r{int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
    B.move_image(&r, dx, dy);
}

// The region a test starts the raster on.
struct Region {
    // Position and size are in native pixels. The picture that belongs to the region is w * scale
    // by h * scale pixels.
    int x, y, w, h, scale;
};

// A start also clears the previous reason and coverage counters, so tests call it again between
// cases.
bool Begin(const Region& r) { return SoftwareRasterizer_Begin2x(r.x, r.y, r.w, r.h, r.scale); }

// The picture read through Alloc2x, back in 15-bit pixels (the byte
// expansion keeps the 5 bits on top); empty when Alloc2x gives nothing.
std::vector<uint16_t> Picture(const Region& r) {
    // The request has to repeat the started rectangle and scale. A different one rejects the
    // picture as a side effect, so this helper is not a neutral read.
    uint8_t* rgb = SoftwareRasterizer_Alloc2x(r.x, r.y, r.w, r.h, r.scale);
    if (!rgb) return {};
    const size_t n = size_t(r.w) * r.scale * size_t(r.h) * r.scale;
    std::vector<uint16_t> out(n);
    // The top five bits of a byte are the original channel, for example 132 >> 3 = 16.
    for (size_t k = 0; k < n; k++) out[k] = Rgb(rgb[3 * k] >> 3, rgb[3 * k + 1] >> 3, rgb[3 * k + 2] >> 3);
    // The pixels were already copied to the vector, so the allocated output can be given back
    // here.
    SoftwareRasterizer_ReleaseGeometryFrame(rgb);
    return out;
}

// Native video memory of the region with every pixel blown up to a block.
std::vector<uint16_t> Upscaled(const Region& r) {
    // Scaled column x shows native column r.x + x / scale: in a region at x 95 with scale 4,
    // column 5 shows native column 96. The mask bit is dropped because the picture's bytes do not
    // carry it.
    const int w = r.w * r.scale, h = r.h * r.scale;
    std::vector<uint16_t> out(size_t(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) out[size_t(y) * w + x] = Px(r.x + x / r.scale, r.y + y / r.scale) & 0x7FFF;
    return out;
}

// The first scaled pixel where two pictures differ, for messages.
std::string FirstDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int w) {
    // Sizes come first, because the loop indexes both vectors by the length of the first.
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t k = 0; k < a.size(); k++)
        if (a[k] != b[k])
            return "at " + std::to_string(k % size_t(w)) + "," + std::to_string(k / size_t(w)) + ": " +
                   std::to_string(a[k]) + " vs " + std::to_string(b[k]);
    return "none";
}

// Number of scaled pixels written from material samples since the last start. Either output
// pointer of the coverage call may be null.
uint64_t Covered() {
    uint64_t c = 0;
    SoftwareRasterizer_MaterialCoverage(&c, nullptr);
    return c;
}
// Number of textured sprite samples taken since the last start, whether or not a material replaced
// them.
uint64_t Total() {
    uint64_t t = 0;
    SoftwareRasterizer_MaterialCoverage(nullptr, &t);
    return t;
}

// A material sampler under the test's control: sample k of texel (px, py)
// is SampleOf(px, py, k); it refuses texels whose native value is `refuse`.
struct SamplerState {
    // Counts calls, one for each scaled pixel that asks, while asked holds the distinct texels.
    // Comparing the two shows how often a texel is looked up.
    int calls = 0;
    // The default matches none of the colours in the sprite texture below, so nothing is refused
    // unless a test sets it.
    uint16_t refuse = 0xFFFF;
    std::set<std::pair<int, int>> asked;
};
// Global because the sampler is registered as a plain function. SetUp puts it back to its initial
// state.
SamplerState g_sampler;

// The result differs for the four samples of a texel, so a wrong choice of k is noticed:
// SampleOf(2, 3, 1) is Rgb(3, 5, 8). Only sample 0 has the mask bit, which would reveal a picture
// that took that bit from the sample.
uint16_t SampleOf(int px, int py, int k) {
    return Rgb(px + k, py + 2 * k, (k + 1) * 4) | uint16_t(k == 0 ? 0x8000 : 0);
}

// The request is recorded before the refusal, so refused texels count as asked. A result of 0
// makes the raster keep the native texel.
int TestSampler(int px, int py, uint16_t native, uint16_t* out) {
    g_sampler.calls++;
    g_sampler.asked.insert({px, py});
    if (native == g_sampler.refuse) return 0;
    for (int k = 0; k < 4; k++) out[k] = SampleOf(px, py, k);
    return 1;
}

// Allocations through the raster's seam: refused once `fail` is set.
bool g_refuse_alloc = false;
void* TestAllocator(size_t bytes) { return g_refuse_alloc ? nullptr : std::malloc(bytes); }

class Raster2x : public ::testing::Test {
  protected:
    // Sampler, allocator and geometry buffer live in the rasterizer, not in the fixture, so they
    // have to be reset before a test relies on its start state.
    void SetUp() override {
        SoftwareRasterizer_Reset();
        SoftwareRasterizer_FreeGeometry();
        SoftwareRasterizer_SetMaterialSampler(nullptr);
        SoftwareRasterizer_SetAllocator2x(nullptr);
        g_sampler = SamplerState{};
        g_refuse_alloc = false;
    }
    // Removes this test's hooks so that later tests in the same program do not call into them.
    void TearDown() override {
        SoftwareRasterizer_FreeGeometry();
        SoftwareRasterizer_SetMaterialSampler(nullptr);
        SoftwareRasterizer_SetAllocator2x(nullptr);
    }
};

// ---------------------------------------------------------------------------
// Starting and reading

TEST_F(Raster2x, StartRectangleAndScaleAreChecked) {
    struct Case {
        int x, y, w, h, scale;
        bool ok;
    };
    // Accepted scales are 1, 2, 4, 6 and 8, with a size from 1x1 to 320x240 that lies inside the
    // 1024x512 video memory. 704 + 320 = 1024 still fits, 705 + 320 does not, and neither does 273
    // + 240 = 513.
    const Case cases[] = {
        {0, 0, 320, 240, 1, true},     {0, 0, 320, 240, 2, true},   {10, 20, 100, 50, 4, true},
        {0, 0, 16, 16, 6, true},       {704, 272, 320, 240, 8, true},
        {0, 0, 320, 240, 3, false},    {0, 0, 320, 240, 0, false},  {0, 0, 320, 240, 5, false},
        {0, 0, 320, 240, 7, false},    {0, 0, 320, 240, 16, false}, {0, 0, 321, 240, 2, false},
        {0, 0, 320, 241, 2, false},    {0, 0, 0, 10, 2, false},     {0, 0, 10, 0, 2, false},
        {-1, 0, 10, 10, 2, false},     {0, -1, 10, 10, 2, false},   {705, 0, 320, 10, 2, false},
        {0, 273, 10, 240, 2, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.x << "," << tc.y << " " << tc.w << "x" << tc.h << " scale " << tc.scale);
        EXPECT_EQ(SoftwareRasterizer_Begin2x(tc.x, tc.y, tc.w, tc.h, tc.scale), tc.ok);
        // A successful start leaves the reason at VN2_EMPTY, so that value stands for "not
        // rejected" in all these tests.
        EXPECT_EQ(SoftwareRasterizer_GeometryReason(), tc.ok ? VN2_EMPTY : VN2_BOUNDS);
        Fill(0, 0, 1024, 512, Grey(80));  // draws into any started picture
        EXPECT_EQ(Picture({tc.x, tc.y, tc.w, tc.h, tc.scale}).empty(), !tc.ok);
    }
}

// An empty result has two meanings: rejected, or started without any drawing so far. Only the
// reason tells them apart, and it stays VN2_EMPTY in the second case.
TEST_F(Raster2x, NothingDrawnGivesNoPictureAndNoReason) {
    const Region r{0, 0, 64, 32, 2};
    ASSERT_TRUE(Begin(r));
    EXPECT_TRUE(Picture(r).empty());
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);
    // Settings are not drawing.
    B.area_start(0, 0);
    B.offset(3, 3);
    SetTexpage(Page(1, 0, 1));
    EXPECT_TRUE(Picture(r).empty());
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);
}

TEST_F(Raster2x, StartCopiesVideoMemoryNearestAtEveryScale) {
    std::vector<uint16_t> pattern(40 * 30);
    // A multiplicative hash gives neighbouring pixels different colours, so a copy shifted by one
    // pixel would be noticed. The mask bit is left out.
    for (size_t k = 0; k < pattern.size(); k++) pattern[k] = uint16_t((k * 2654435761u) >> 17) & 0x7FFF;
    Upload(100, 50, 40, 30, pattern);
    for (int scale : {1, 2, 4, 6, 8}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        // Reaches five pixels beyond the pattern on all four sides, so the copied area includes
        // both the pattern's edges and the empty memory around it.
        const Region r{95, 45, 50, 40, scale};
        ASSERT_TRUE(Begin(r));
        Upload(0, 0, 1, 1, {1});  // outside the region: video memory only
        EXPECT_TRUE(Picture(r).empty());
        // Writing a pixel's own value counts as drawing and makes the picture readable without
        // changing it. What is compared is therefore purely the copy made at the start.
        Upload(96, 46, 1, 1, {Px(96, 46)});  // inside, unchanged
        const std::vector<uint16_t> picture = Picture(r);
        EXPECT_EQ(picture, Upscaled(r)) << FirstDifference(picture, Upscaled(r), r.w * scale);
    }
}

TEST_F(Raster2x, OutputExpandsEachChannelToEightBits) {
    const uint16_t pixels[4] = {Rgb(31, 0, 16), Rgb(1, 2, 30), uint16_t(0x8000 | Rgb(4, 8, 12)), 0};
    // A 5-bit value v becomes v << 3 | v >> 2, so that 31 reaches 255: 16 gives 128 + 4 = 132 and
    // 30 gives 240 + 7 = 247. The third pixel shows that the mask bit has no effect.
    const uint8_t bytes[4][3] = {{255, 0, 132}, {8, 16, 247}, {33, 66, 99}, {0, 0, 0}};
    ASSERT_TRUE(SoftwareRasterizer_Begin2x(0, 0, 4, 1, 1));
    Upload(0, 0, 4, 1, {pixels[0], pixels[1], pixels[2], pixels[3]});
    uint8_t* rgb = SoftwareRasterizer_Alloc2x(0, 0, 4, 1, 1);
    ASSERT_NE(rgb, nullptr);
    for (int k = 0; k < 4; k++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(rgb[3 * k + c], bytes[k][c]) << "pixel " << k << " channel " << c;
    SoftwareRasterizer_ReleaseGeometryFrame(rgb);
}

TEST_F(Raster2x, TheLargestPictureCanBeRead) {
    // The maximum size and scale in the last corner of video memory: 320 * 8 by 240 * 8 is 2560 x
    // 1920, or 4915200 pixels.
    const Region r{704, 272, 320, 240, 8};
    ASSERT_TRUE(Begin(r));
    Fill(800, 300, 10, 10, Rgb24(255, 0, 0));
    const std::vector<uint16_t> picture = Picture(r);
    ASSERT_EQ(picture.size(), 4915200u);
    // The fill begins at native (800, 300), which is (96, 28) inside the region, so its first
    // scaled pixel is row 28 * 8, column 96 * 8.
    EXPECT_EQ(picture[size_t(28 * 8) * 2560 + (96 * 8)], Rgb(31, 0, 0));
    EXPECT_EQ(picture, Upscaled(r));
}

TEST_F(Raster2x, OutputAskedForAnotherScaleOrRegionRejects) {
    struct Case {
        const char* name;
        Region ask;
        int reason;
    };
    // No value here is 0, so a request that differs in x or y is a real mismatch and not a
    // default.
    const Region started{16, 8, 100, 60, 4};
    const Case cases[] = {
        {"same", started, VN2_EMPTY},
        {"another scale", {16, 8, 100, 60, 2}, VN2_CONFIG},
        {"another x", {17, 8, 100, 60, 4}, VN2_PAGE},
        {"another y", {16, 0, 100, 60, 4}, VN2_PAGE},
        {"another width", {16, 8, 99, 60, 4}, VN2_PAGE},
        {"another height", {16, 8, 100, 61, 4}, VN2_PAGE},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_TRUE(Begin(started));
        // Something must be drawn, or the matching request would come back empty as well.
        Fill(20, 10, 4, 4, Grey(255));
        EXPECT_EQ(Picture(tc.ask).empty(), tc.reason != VN2_EMPTY);
        EXPECT_EQ(SoftwareRasterizer_GeometryReason(), tc.reason);
        // Once rejected, even the right request gets nothing.
        EXPECT_EQ(Picture(started).empty(), tc.reason != VN2_EMPTY);
    }
}

TEST_F(Raster2x, MemoryFailuresRejectAndTheBufferOnlyGrows) {
    SoftwareRasterizer_SetAllocator2x(TestAllocator);
    g_refuse_alloc = true;
    EXPECT_FALSE(SoftwareRasterizer_Begin2x(0, 0, 10, 10, 2));
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_ALLOC);

    g_refuse_alloc = false;
    ASSERT_TRUE(SoftwareRasterizer_Begin2x(0, 0, 100, 100, 2));  // 40000 pixels
    g_refuse_alloc = true;
    // Smaller or equal pictures reuse the buffer; a larger one needs memory.
    EXPECT_TRUE(SoftwareRasterizer_Begin2x(0, 0, 200, 50, 2));
    // 40 * 40 native pixels at scale 4 are 25600 scaled ones, below the 40000 already held. The
    // larger scale alone does not need new memory.
    EXPECT_TRUE(SoftwareRasterizer_Begin2x(5, 5, 40, 40, 4));
    // 100 * 101 * 4 = 40400 pixels, just over the 40000 held, so the refusing allocator is asked
    // and the start fails.
    EXPECT_FALSE(SoftwareRasterizer_Begin2x(0, 0, 100, 101, 2));
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_ALLOC);

    // The output copy is memory too.
    g_refuse_alloc = false;
    const Region r{0, 0, 100, 100, 2};
    ASSERT_TRUE(Begin(r));
    Fill(0, 0, 8, 8, Grey(255));
    g_refuse_alloc = true;
    EXPECT_EQ(SoftwareRasterizer_Alloc2x(0, 0, 100, 100, 2), nullptr);
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_ALLOC);
    g_refuse_alloc = false;
    // Memory is available again, yet the picture stays rejected: a failed output copy counts like
    // the other rejections until the next start.
    EXPECT_TRUE(Picture(r).empty());
}

// ---------------------------------------------------------------------------
// Rejections

TEST_F(Raster2x, WhatCannotBeMirroredRejectsWithUnsupported) {
    struct Case {
        const char* name;
        // A plain function pointer, so the actions cannot capture anything and build their packets
        // from constants.
        void (*action)();
        bool rejects;
    };
    // Textures for the page tests: page 8 (x 512) and a table at (512, 500).
    const Case cases[] = {
        {"flat triangle", [] { Push({Cmd(0x20, Grey(90)), XY(0, 0), XY(20, 0), XY(0, 20)}); }, false},
        {"semi-transparent triangle", [] { Push({Cmd(0x22, Grey(90)), XY(0, 0), XY(20, 0), XY(0, 20)}); }, true},
        {"raw bit on an untextured triangle", [] { Push({Cmd(0x21, Grey(90)), XY(0, 0), XY(20, 0), XY(0, 20)}); },
         true},
        {"semi-transparent textured quad",
         [] {
             Push({Cmd(0x2E, Grey(90)), XY(0, 0), Tex(0, 0, ClutId(512, 500)), XY(8, 0), Tex(8, 0, Page(8, 0, 0)),
                   XY(0, 8), Tex(0, 8), XY(8, 8), Tex(8, 8)});
         },
         true},
        {"semi-transparent line", [] { Push({Cmd(0x42, Grey(90)), XY(0, 0), XY(20, 3)}); }, false},
        {"polyline with the open bit", [] { Push({Cmd(0x44, Grey(90)), XY(0, 0), XY(20, 3), 0x55555555}); }, true},
        {"line with the raw bit", [] { Push({Cmd(0x41, Grey(90)), XY(0, 0), XY(20, 3)}); }, true},
        {"semi-transparent rectangle", [] { Push({Cmd(0x62, Grey(90)), XY(0, 0), Size(4, 4)}); }, true},
        {"semi-transparent sprite", [] { Push({Cmd(0x7E, Grey(90)), XY(0, 0), Tex(0, 0, ClutId(512, 500))}); },
         true},
        {"byte without kind bits", [] { Push({Cmd(0x02)}); }, true},
        {"short polygon", [] { Push({Cmd(0x20, Grey(90)), XY(0, 0), XY(20, 0), XY(0, 20)}, 3); }, true},
        {"short line", [] { Push({Cmd(0x50, Grey(90)), XY(0, 0), Grey(9), XY(20, 0)}, 3); }, true},
        {"short rectangle", [] { Push({Cmd(0x60, Grey(90)), XY(0, 0), Size(4, 4)}, 2); }, true},
        {"line on a scaled grid",
         [] {
             // A grid ratio other than 1:1 rejects lines and rectangles. Polygons are still
             // accepted with one, as the case with ratio 2:3 shows.
             B.horizontal_grid(320, 368);
             Push({Cmd(0x40, Grey(90)), XY(0, 0), XY(20, 3)});
         },
         true},
        {"rectangle on a scaled grid",
         [] {
             B.horizontal_grid(2, 1);
             Push({Cmd(0x60, Grey(90)), XY(0, 0), Size(4, 4)});
         },
         true},
        {"polygon on a scaled grid",
         [] {
             B.horizontal_grid(2, 3);
             Push({Cmd(0x20, Grey(90)), XY(0, 0), XY(20, 0), XY(0, 20)});
         },
         false},
        {"polygon vertex past 2047",
         [] {
             // The grid doubles the vertex to 2046 and the offset of 2 takes it to 2048, one past
             // the limit. With offset 1, as in the next case, it is 2047 and accepted.
             B.horizontal_grid(1, 2);
             B.offset(2, 0);
             Push({Cmd(0x20, Grey(90)), XY(0, 0), XY(1023, 0), XY(0, 20)});
         },
         true},
        {"polygon vertex at 2047",
         [] {
             B.horizontal_grid(1, 2);
             B.offset(1, 0);
             Push({Cmd(0x20, Grey(90)), XY(0, 0), XY(1023, 0), XY(0, 20)});
         },
         false},
        {"rectangle with x flip", [] { SetTexpage(1u << 12), Push({Cmd(0x60), XY(0, 0), Size(4, 4)}); }, true},
        {"rectangle with y flip", [] { SetTexpage(1u << 13), Push({Cmd(0x60), XY(0, 0), Size(4, 4)}); }, true},
        {"rectangle with bit 11", [] { SetTexpage(1u << 11), Push({Cmd(0x60), XY(0, 0), Size(4, 4)}); }, true},
        {"triangle with x flip", [] { SetTexpage(1u << 12), Push({Cmd(0x20), XY(0, 0), XY(9, 0), XY(0, 9)}); }, false},
        {"drawing area past 2047",
         [] {
             // The limit applies to the end of the drawing area too. It takes effect when the next
             // primitive is drawn, even though this line lies far inside.
             B.area_end(2048, 100);
             Push({Cmd(0x40, Grey(90)), XY(0, 0), XY(20, 3)});
         },
         true},
        {"drawing area at 2047",
         [] {
             B.area_end(2047, 2047);
             Push({Cmd(0x40, Grey(90)), XY(0, 0), XY(20, 3)});
         },
         false},
        {"display reset", [] { B.reset(); }, true},
        {"renderer rejection", [] { SoftwareRasterizer_Reject2x(); }, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Begins from clean video memory and settings, since the actions change the grid, the draw
        // mode, the offset and the drawing area.
        SoftwareRasterizer_Reset();
        const Region r{0, 0, 64, 64, 2};
        ASSERT_TRUE(Begin(r));
        tc.action();
        // Puts the settings back before the closing fill, so that the fill behaves the same for
        // all the cases.
        B.horizontal_grid(1, 1);
        SetTexpage(0);
        B.offset(0, 0);
        B.area_end(1023, 511);
        Fill(60, 60, 1, 1, Grey(40));  // something is drawn either way
        // An accepted case has to give a picture and leave no reason. A rejected one has to give
        // the reason and no picture, in spite of the fill.
        EXPECT_EQ(SoftwareRasterizer_GeometryReason(), tc.rejects ? VN2_UNSUPPORTED : VN2_EMPTY);
        EXPECT_EQ(Picture(r).empty(), tc.rejects);
    }
}

// A textured primitive drawn over its own texture page or colour table
// would have the picture read texels the native drawing has not written yet.
TEST_F(Raster2x, TexturedPrimitivesOverTheirOwnTexturesReject) {
    // A page's width in video memory depends on its depth: from x 512, 4-bit covers columns up to
    // 575, 8-bit up to 639 and 15-bit up to 767. Page 15 starts at 960 and at 15 bits wraps around
    // to columns 0 to 191, so a shape at x 192 is clear of it. The colour table covers columns 768
    // to 783 at 4 bits and reaches 1023 at 8 bits.
    struct Case {
        const char* name;
        uint16_t page;  // for the rectangle: the draw mode; for the quad: its own
        int x, y, w, h;  // where it is drawn
        bool rejects;
    };
    // Pages at x 512 (page 8) row 0, colour table at (768, 300).
    const Case cases[] = {
        {"4-bit, left of the page", Page(8, 0, 0), 496, 0, 16, 16, false},
        {"4-bit, first page column", Page(8, 0, 0), 497, 0, 16, 16, true},
        {"4-bit, last page column", Page(8, 0, 0), 575, 100, 16, 16, true},
        {"4-bit, right of the page", Page(8, 0, 0), 576, 0, 16, 16, false},
        {"8-bit, column 639", Page(8, 0, 1), 639, 0, 16, 16, true},
        {"8-bit, column 640", Page(8, 0, 1), 640, 0, 16, 16, false},
        {"15-bit, column 767", Page(8, 0, 2), 767, 0, 16, 16, true},
        {"15-bit, column 768", Page(8, 0, 2), 768, 0, 16, 16, false},
        {"below the page rows", Page(8, 0, 2), 600, 256, 16, 16, false},
        {"last page row", Page(8, 0, 2), 600, 241, 16, 15, true},
        {"lower page", Page(8, 1, 2), 600, 241, 16, 16, true},
        {"lower page, above it", Page(8, 1, 2), 600, 240, 16, 15, false},
        {"15-bit page wrapping past 1023", Page(15, 0, 2), 0, 0, 16, 16, true},
        {"15-bit page wrapping, clear of it", Page(15, 0, 2), 192, 0, 16, 16, false},
        {"4-bit colour table", Page(8, 0, 0), 780, 290, 16, 16, true},
        {"4-bit colour table, right of it", Page(8, 0, 0), 784, 290, 16, 16, false},
        {"8-bit colour table", Page(8, 0, 1), 1000, 290, 16, 16, true},
        {"15-bit ignores the table", Page(8, 0, 2), 780, 290, 16, 16, false},
        {"outside video memory", Page(8, 0, 2), 600, 520, 16, 16, false},
        {"partly outside video memory", Page(8, 0, 2), 1020, 0, 16, 16, false},
    };
    for (int kind = 0; kind < 2; kind++) {
        for (const Case& tc : cases) {
            SCOPED_TRACE(testing::Message() << (kind ? "quad " : "sprite ") << tc.name);
            SoftwareRasterizer_Reset();
            ASSERT_TRUE(SoftwareRasterizer_Begin2x(0, 0, 64, 64, 2));
            const uint16_t clut = ClutId(768, 300);
            B.offset(512, 0);  // vertex x fields reach 1023 only
            // The quad's far vertices sit on the last covered pixel, because vertex positions
            // count as touched in the overlap test. For x 497 and width 16 that is column 512, the
            // first one of the page.
            const int x0 = tc.x - 512, x1 = x0 + tc.w - 1, y1 = tc.y + tc.h - 1;
            if (kind == 0) {
                // A sprite takes its page from the draw mode, while the quad below carries the
                // page in its second vertex.
                SetTexpage(tc.page);
                Push({Cmd(0x64, Grey(128)), XY(x0, tc.y), Tex(0, 0, clut), Size(tc.w, tc.h)});
            } else {
                Push({Cmd(0x2C, Grey(128)), XY(x0, tc.y), Tex(0, 0, clut), XY(x1, tc.y), Tex(8, 0, tc.page),
                      XY(x0, y1), Tex(0, 8), XY(x1, y1), Tex(8, 8)});
            }
            EXPECT_EQ(SoftwareRasterizer_GeometryReason(), tc.rejects ? VN2_UNSUPPORTED : VN2_EMPTY);
        }
    }
    // Depth 3 counts as overlapping for sprites, and is not tested for
    // polygons.
    SoftwareRasterizer_Reset();
    ASSERT_TRUE(SoftwareRasterizer_Begin2x(0, 0, 64, 64, 2));
    Push({Cmd(0x2C, Grey(128)), XY(0, 0), Tex(0, 0), XY(8, 0), Tex(8, 0, Page(0, 0, 3)), XY(0, 8), Tex(0, 8), XY(8, 8),
          Tex(8, 8)});
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);
    SetTexpage(Page(8, 0, 3));
    // Position (100, 300) is away from page 8, so the rejection comes from the depth alone.
    Push({Cmd(0x64, Grey(128)), XY(100, 300), Tex(0, 0), Size(4, 4)});
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_UNSUPPORTED);
}

TEST_F(Raster2x, TheFirstReasonIsKeptUntilTheNextStart) {
    const Region r{0, 0, 32, 32, 2};
    ASSERT_TRUE(Begin(r));
    Fill(0, 0, 4, 4, Grey(200));
    // Wrong scale, the first thing to go wrong here. The wrong x, the semi-transparent triangle
    // and the direct rejection that follow must not replace its VN2_CONFIG.
    EXPECT_EQ(SoftwareRasterizer_Alloc2x(0, 0, 32, 32, 4), nullptr);
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_CONFIG);
    EXPECT_EQ(SoftwareRasterizer_Alloc2x(1, 0, 32, 32, 2), nullptr);
    Push({Cmd(0x22), XY(0, 0), XY(9, 0), XY(0, 9)});
    SoftwareRasterizer_Reject2x();
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_CONFIG);

    // Only a new start removes the reason and lets the same region be drawn and read again.
    ASSERT_TRUE(Begin(r));
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);
    Fill(0, 0, 4, 4, Grey(200));
    EXPECT_FALSE(Picture(r).empty());
}

TEST_F(Raster2x, RejectionsWithoutARunningRasterAreIgnored) {
    // With no raster started there is nothing to reject, so this call, a primitive that would
    // otherwise be rejected and a read all leave the reason at VN2_EMPTY.
    SoftwareRasterizer_Reject2x();
    Push({Cmd(0x22), XY(0, 0), XY(9, 0), XY(0, 9)});
    EXPECT_EQ(SoftwareRasterizer_Alloc2x(0, 0, 32, 32, 2), nullptr);
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);

    const Region r{0, 0, 32, 32, 2};
    ASSERT_TRUE(Begin(r));
    Fill(0, 0, 4, 4, Grey(200));
    SoftwareRasterizer_FreeGeometry();  // stops it and forgets everything
    // After FreeGeometry the state is as if no start had happened, so this rejection is ignored as
    // well.
    SoftwareRasterizer_Reject2x();
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);
    EXPECT_TRUE(Picture(r).empty());
    EXPECT_EQ(Total(), 0u);
}

// ---------------------------------------------------------------------------
// Drawing at the scale

// Primitives whose scaled drawing is exactly their native drawing blown up:
// axis-aligned shapes with a flat or uniform colour, sprites, fills,
// uploads and copies, with the drawing area, offset, mask and dithering in
// play.
void DrawSimpleScene() {
    // A background with a masked square in it, and a uniform texture page at
    // x 768 (4-bit index 3 everywhere, table entry 3 at (768, 500)).
    Fill(0, 0, 400, 200, Rgb24(40, 80, 120));
    // Each 16-bit word holds four 4-bit texels, so 0x3333 is index 3 four times over.
    Paint(768, 0, 64, 256, 0x3333);
    Upload(768, 500, 4, 1, {0, 0x1234, 0, Rgb(20, 10, 5)});
    // From here written pixels get the mask bit, which marks the yellow square. The mask(0, 1)
    // after it makes later drawing leave marked pixels alone.
    B.mask(1, 0);
    Fill(30, 30, 6, 6, Rgb24(255, 255, 0));
    B.mask(0, 1);
    // Drawing area cutting through the region; offset moves the vertices.
    B.area_start(12, 9);
    B.area_end(150, 95);
    B.offset(3, 2);
    // Starts left of and above the drawing area, so it is cut at the area's edges. These edges
    // fall on native pixel borders and scale exactly.
    Push({Cmd(0x28, Rgb24(200, 10, 10)), XY(-10, -10), XY(50, -10), XY(-10, 40), XY(50, 40)});
    Push({Cmd(0x38, Grey(100)), XY(60, 5), Grey(100), XY(90, 5), Grey(100), XY(60, 25), Grey(100), XY(90, 25)});
    SetTexpage(Page(12, 0, 0) | 1u << 9);  // dithering on
    // The same uniform quad as before, now with dithering. The result can still match block by
    // block because the dither value belongs to the native pixel.
    Push({Cmd(0x38, Grey(100)), XY(60, 30), Grey(100), XY(90, 30), Grey(100), XY(60, 50), Grey(100), XY(90, 50)});
    Push({Cmd(0x2C, Grey(90)), XY(100, 5), Tex(0, 0, ClutId(768, 500)), XY(130, 5), Tex(30, 0, Page(12, 0, 0)),
          XY(100, 30), Tex(0, 25), XY(130, 30), Tex(30, 25)});
    Push({Cmd(0x40, Rgb24(0, 200, 50)), XY(5, 60), XY(140, 60)});
    // Drawn from right to left, to cover the direction opposite to that of the line above.
    Push({Cmd(0x40, Rgb24(0, 200, 50)), XY(140, 62), XY(5, 62)});
    Push({Cmd(0x50, Grey(77)), XY(20, 70), Grey(77), XY(20, 100)});
    // A polyline with one horizontal and one vertical segment. The last word ends the list of
    // points.
    Push({Cmd(0x48, Grey(30)), XY(30, 70), XY(50, 70), XY(50, 90), 0x55555555});
    // Both end points are equal, which still draws a single native pixel.
    Push({Cmd(0x40, Grey(255)), XY(70, 70), XY(70, 70)});
    SetTexpage(Page(12, 0, 0, 1));  // additive lines over what is there
    Push({Cmd(0x42, Rgb24(60, 0, 0)), XY(0, 64), XY(150, 64)});
    // With the offset this runs down column 31 from row 22 to row 52, straight through the masked
    // square, whose pixels have to survive the blending.
    Push({Cmd(0x42, Rgb24(60, 0, 0)), XY(28, 20), XY(28, 50)});
    Push({Cmd(0x60, Rgb24(10, 250, 10)), XY(80, 70), Size(30, 12)});
    // The next three rectangles have their size in the command byte, 1, 8 and 16 pixels square,
    // and so carry no size word.
    Push({Cmd(0x68, Grey(250)), XY(115, 70)});
    Push({Cmd(0x70, Grey(250)), XY(120, 70)});
    Push({Cmd(0x78, Grey(250)), XY(130, 70)});
    Push({Cmd(0x7C, Grey(64)), XY(100, 85), Tex(0, 0, ClutId(768, 500))});
    Push({Cmd(0x65), XY(120, 85), Tex(0, 0, ClutId(768, 500)), Size(20, 7)});
    // Settings off; fills, uploads and copies ignore the drawing area.
    B.area_start(0, 0);
    B.area_end(1023, 511);
    B.offset(0, 0);
    B.mask(0, 1);
    Fill(25, 25, 20, 20, Rgb24(0, 0, 255));  // keeps the masked square
    B.mask(0, 0);
    Upload(150, 90, 3, 2, {Rgb(1, 2, 3), Rgb(4, 5, 6), Rgb(7, 8, 9), Rgb(31, 0, 0), Rgb(0, 31, 0), Rgb(0, 0, 31)});
    // The target begins at x 155. It crosses the right edge of the first test region and lies
    // wholly to the right of the second, so the copy has to be cut to the picture.
    Move(10, 10, 40, 20, 155, 100);
    Move(0, 60, 100, 10, 0, 62);  // overlapping: rows copied top to bottom
}

TEST_F(Raster2x, SimplePrimitivesAtTheScaleAreNativeBlownUp) {
    for (int scale : {1, 2, 4, 6, 8}) {
        // The second region has odd corners and cuts through several shapes, so errors in the
        // region's own offset or in cutting at its edges show up.
        for (const Region& region : {Region{0, 0, 160, 120, scale}, Region{7, 5, 147, 103, scale}}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " at " << region.x << "," << region.y);
            SoftwareRasterizer_Reset();
            ASSERT_TRUE(Begin(region));
            DrawSimpleScene();
            // Checked before the picture is read, so a scene that was rejected is reported as such
            // and not as a picture of the wrong size.
            EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);
            const std::vector<uint16_t> picture = Picture(region);
            const std::vector<uint16_t> expected = Upscaled(region);
            ASSERT_EQ(picture, expected) << FirstDifference(picture, expected, region.w * scale);
        }
    }
    // Native drawing is the same whether the raster runs or not.
    SoftwareRasterizer_Reset();
    DrawSimpleScene();
    // A copy of the whole 1024 x 512 video memory, needed because the resets in the loop below
    // wipe it.
    std::vector<uint16_t> alone(SoftwareRasterizer_GetVram(), SoftwareRasterizer_GetVram() + 1024 * 512);
    for (int scale : {1, 2, 8}) {
        SoftwareRasterizer_Reset();
        ASSERT_TRUE(SoftwareRasterizer_Begin2x(7, 5, 147, 103, scale));
        DrawSimpleScene();
        // Compares all of video memory and not only the region, so that a stray write by the
        // scaled drawing is found anywhere.
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), SoftwareRasterizer_GetVram())) << "scale " << scale;
    }
}

// Scaled coverage samples the centre of each scaled pixel with the native
// top-left rule: checked at every scaled pixel of random triangles.
TEST_F(Raster2x, ScaledTriangleCoverageSamplesScaledPixelCentres) {
    // The seed is fixed, so a run repeats the same triangles and the number in a failure message
    // can be found again.
    std::mt19937 rng(7);
    // The range goes beyond the region on all sides, which gives triangles that are cut, lie
    // wholly outside or have no area.
    std::uniform_int_distribution<int> coord(-10, 60);
    for (int scale : {2, 4}) {
        const Region r{4, 6, 40, 36, scale};
        const int w = r.w * scale, h = r.h * scale;
        for (int n = 0; n < 60; n++) {
            int v[3][2];
            for (auto& p : v) p[0] = coord(rng), p[1] = coord(rng);
            SoftwareRasterizer_Reset();
            ASSERT_TRUE(Begin(r));
            // Smaller than the region, which covers x 4 to 43 and y 6 to 41, so both the area test
            // and the region's own edges are exercised.
            B.area_start(8, 9);
            B.area_end(39, 37);
            Push({Cmd(0x20, Grey(255)), XY(v[0][0], v[0][1]), XY(v[1][0], v[1][1]), XY(v[2][0], v[2][1])});
            Fill(r.x, r.y, 1, 1, 0);  // drawn even when the triangle is not
            const std::vector<uint16_t> picture = Picture(r);
            ASSERT_EQ(picture.size(), size_t(w) * h);
            // Twice the signed area. Its sign gives the winding, and zero marks a triangle that
            // must draw nothing.
            long long area = (long long)(v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) -
                             (long long)(v[1][1] - v[0][1]) * (v[2][0] - v[0][0]);
            // Brings both windings to one order, so that the inside of an edge is where ev is
            // negative.
            if (area < 0) std::swap(v[1], v[2]);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    // Coordinates are multiplied by 2 * scale so that pixel centres are whole
                    // numbers. With r.x 4, scale 2 and x 0, px is 17, which stands for 17 / 4 =
                    // 4.25, the centre of the first half-size pixel.
                    const long long px = 2LL * scale * r.x + 2 * x + 1, py = 2LL * scale * r.y + 2 * y + 1;
                    // The drawing area is given in native pixels, so it is tested with the native
                    // pixel that contains the scaled one.
                    const int nx = r.x + x / scale, ny = r.y + y / scale;
                    bool in = area != 0 && nx >= 8 && nx <= 39 && ny >= 9 && ny <= 37;
                    for (int e = 0; e < 3 && in; e++) {
                        const int* s = v[e];
                        const int* t = v[(e + 1) % 3];
                        const long long ev =
                            (px - 2LL * scale * s[0]) * (t[1] - s[1]) - (py - 2LL * scale * s[1]) * (t[0] - s[0]);
                        // A centre exactly on an edge belongs to the triangle only for a left
                        // edge, which runs upwards in this order, or a top edge, which runs to the
                        // right. Two triangles sharing an edge then do not both draw it. Centres
                        // are odd and vertices even in this scaling, so such ties occur only on
                        // slanted edges.
                        const bool owns = t[1] < s[1] || (t[1] == s[1] && t[0] > s[0]);
                        in = ev < 0 || (ev == 0 && owns);
                    }
                    ASSERT_EQ(picture[size_t(y) * w + x], in ? Rgb(31, 31, 31) : 0)
                        << "triangle " << n << " scale " << scale << " at " << x << "," << y;
                }
        }
    }
}

// Attributes are taken at the scaled pixel's centre, with the native
// rounding half: across a texture mapped one texel per pixel, scaled
// column X of 2 samples texel (X + 1) / 2.
TEST_F(Raster2x, ScaledTextureCoordinatesAreTakenAtScaledCentres) {
    // The texture is larger than the part drawn natively, because the last scaled column already
    // samples texel 8. Blue is at least 1, so no texel is 0 and drops out as transparent.
    std::vector<uint16_t> texture(64 * 16);
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 64; u++) texture[v * 64 + u] = Rgb(u & 31, v, 1 + u / 32);
    Upload(512, 0, 64, 16, texture);
    const Region r{0, 0, 16, 16, 2};
    ASSERT_TRUE(Begin(r));
    // A raw 8 x 8 quad with one texel per native pixel, so the colours in the picture are the
    // texels themselves and show directly which one was sampled.
    Push({Cmd(0x2D), XY(0, 0), Tex(0, 0), XY(8, 0), Tex(8, 0, Page(8, 0, 2)), XY(0, 8), Tex(0, 8), XY(8, 8),
          Tex(8, 8)});
    const std::vector<uint16_t> picture = Picture(r);
    ASSERT_EQ(picture.size(), 32u * 32u);
    // Scaled column 1 has its centre at 0.75. Adding the rounding half gives 1.25, so texel 1.
    // Column 0 gives 0.75 and texel 0, and column 15 gives texel 8.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(picture[size_t(y) * 32 + x], texture[((y + 1) / 2) * 64 + (x + 1) / 2]) << x << "," << y;
    // Native drawing keeps its own rule: texel = pixel.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) ASSERT_EQ(Px(x, y), texture[y * 64 + x]);
}

TEST_F(Raster2x, ScaledGouraudDitherFollowsTheNativePixel) {
    const Region r{0, 0, 8, 8, 4};
    ASSERT_TRUE(Begin(r));
    // Bit 9 of the draw mode turns dithering on.
    SetTexpage(1u << 9);
    // A uniform gouraud quad: every sample of one native pixel has the same
    // colour and dither, so each native pixel stays one block.
    Push({Cmd(0x38, Grey(96)), XY(0, 0), Grey(96), XY(8, 0), Grey(96), XY(0, 8), Grey(96), XY(8, 8)});
    const std::vector<uint16_t> picture = Picture(r);
    EXPECT_EQ(picture, Upscaled(r)) << FirstDifference(picture, Upscaled(r), 32);
    // The host's video setting can switch dithering off altogether. Two neighbouring pixels are
    // then equal, so the expectation follows the setting.
    const bool host_dithers = Lumo_VideoGetDitheringMode() != LUMO_DITHER_OFF;
    EXPECT_EQ(Px(0, 0) != Px(1, 0), host_dithers);  // dither cells -4 and 0: 92 >> 3 vs 96 >> 3
}

// A line one native pixel thick is s scaled pixels thick at scale s: every
// scaled column of an x-major segment holds exactly s adjacent pixels.
TEST_F(Raster2x, ScaledLinesAreOneNativePixelThick) {
    struct Case {
        int ax, ay, bx, by;
    };
    // Covers both directions of the same line, a falling and a rising slope, an exact diagonal and
    // a line that is steeper than it is wide.
    const Case cases[] = {{2, 3, 40, 20}, {40, 20, 2, 3}, {2, 30, 40, 4}, {5, 5, 45, 45}, {3, 1, 12, 40}};
    for (int scale : {2, 4}) {
        for (const Case& tc : cases) {
            SCOPED_TRACE(testing::Message() << tc.ax << "," << tc.ay << " to " << tc.bx << "," << tc.by << " scale "
                                            << scale);
            SoftwareRasterizer_Reset();
            const Region r{0, 0, 50, 50, scale};
            ASSERT_TRUE(Begin(r));
            Push({Cmd(0x40, Grey(255)), XY(tc.ax, tc.ay), XY(tc.bx, tc.by)});
            const std::vector<uint16_t> picture = Picture(r);
            ASSERT_FALSE(picture.empty());
            const int w = 50 * scale;
            // On a tie, as with the diagonal, x is the major axis.
            const bool x_major = std::abs(tc.bx - tc.ax) >= std::abs(tc.by - tc.ay);
            // Along the major axis the line covers the whole blocks of both end pixels: from 2 to
            // 40 at scale 2 these are the scaled columns 4 to 81. The upper bound hi is exclusive.
            const int lo = std::min(x_major ? tc.ax : tc.ay, x_major ? tc.bx : tc.by) * scale;
            const int hi = (std::max(x_major ? tc.ax : tc.ay, x_major ? tc.bx : tc.by) + 1) * scale;
            // The region is square, so w bounds both axes. The loop also visits the columns before
            // and after the line, which must be empty.
            for (int major = 0; major < w; major++) {
                std::vector<int> hits;
                for (int minor = 0; minor < w; minor++) {
                    const int x = x_major ? major : minor, y = x_major ? minor : major;
                    if (picture[size_t(y) * w + x] != 0) hits.push_back(minor);
                }
                if (major < lo || major >= hi) {
                    ASSERT_TRUE(hits.empty()) << "line " << major;
                    continue;
                }
                ASSERT_EQ(int(hits.size()), scale) << "line " << major;
                // The hits are in rising order, so a span of scale - 1 for scale hits means that
                // there is no gap between them.
                EXPECT_EQ(hits.back() - hits.front(), scale - 1) << "line " << major;
            }
            // Both end points' blocks are touched.
            for (auto [px, py] : {std::pair{tc.ax, tc.ay}, std::pair{tc.bx, tc.by}}) {
                // One lit pixel in the block is enough, since a sloping line need not fill the
                // block of its end pixel.
                bool touched = false;
                for (int y = py * scale; y < (py + 1) * scale; y++)
                    for (int x = px * scale; x < (px + 1) * scale; x++) touched |= picture[size_t(y) * w + x] != 0;
                EXPECT_TRUE(touched) << px << "," << py;
            }
        }
    }
}

// At scale 1 the picture follows native drawing pixel for pixel, and native
// drawing is unchanged by it: random streams of the accepted primitives with
// every setting varied.
TEST_F(Raster2x, AtScaleOneThePictureFollowsNativeDrawingExactly) {
    // Only commands the raster accepts may appear, because one rejection would end the comparison:
    // no semi-transparent polygons or rectangles and no raw lines. The three tables have twelve
    // entries each, to match pick(0, 11) below.
    static const int kPolys[] = {0x20, 0x24, 0x25, 0x28, 0x2C, 0x2D, 0x30, 0x34, 0x35, 0x38, 0x3C, 0x3D};
    static const int kLines[] = {0x40, 0x42, 0x48, 0x4A, 0x4C, 0x4E, 0x50, 0x52, 0x58, 0x5A, 0x5C, 0x5E};
    static const int kRects[] = {0x60, 0x64, 0x65, 0x68, 0x6C, 0x6D, 0x70, 0x74, 0x75, 0x78, 0x7C, 0x7D};
    for (int seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // One stream, drawn twice.
        std::mt19937 rng{uint32_t(seed)};
        // Gives a number from lo to hi, both included.
        auto pick = [&](int lo, int hi) { return int(lo + rng() % unsigned(hi - lo + 1)); };
        // All random values are drawn while this list is built and captured by value. Running it
        // twice therefore repeats exactly the same drawing, once without the raster and once with
        // it.
        std::vector<std::function<void()>> stream;
        // Textures live at x 768 rows 256 up (page 12, lower half), tables
        // on row 511: primitives stay left of and above them.
        std::vector<uint16_t> texels(256 * 256);
        // About one texel in five is 0, so that transparent texels are frequent.
        for (auto& t : texels) t = uint16_t(rng() % 5 == 0 ? 0 : rng());
        std::vector<uint16_t> tables(256);
        for (auto& t : tables) t = uint16_t(rng() % 7 == 0 ? 0 : rng());
        stream.push_back([=] { Upload(768, 256, 256, 256, texels); });
        stream.push_back([=] { Upload(512, 511, 256, 1, tables); });
        for (int n = 0; n < 150; n++) {
            const int kind = pick(0, 9);
            if (kind == 0) {
                // Random depth, blending mode and dithering, but the page stays fixed at 12 in the
                // lower half, away from the primitives.
                const uint32_t word = uint32_t(Page(12, 1, pick(0, 2), pick(0, 3))) | uint32_t(pick(0, 1)) << 9;
                stream.push_back([=] { SetTexpage(word); });
            } else if (kind == 1) {
                const int mx = pick(0, 3), my = pick(0, 3), ox = pick(0, 31), oy = pick(0, 31);
                // Half of these steps set the neutral window, so that later sprites are also drawn
                // without one.
                const bool identity = pick(0, 1);
                stream.push_back([=] { identity ? B.texture_window(0, 0, 0, 0) : B.texture_window(mx, my, ox, oy); });
            } else if (kind == 2) {
                // The start can lie beyond the end, for example x 200 against 100, which gives an
                // empty drawing area.
                const int x0 = pick(0, 200), y0 = pick(0, 120), x1 = pick(100, 700), y1 = pick(60, 250);
                const int ox = pick(-20, 20), oy = pick(-20, 20), set = pick(0, 1), check = pick(0, 1);
                stream.push_back([=] {
                    B.area_start(x0, y0);
                    B.area_end(x1, y1);
                    // Offsets are passed as 11-bit two's complement fields, so -20 becomes 0x7EC.
                    B.offset(ox & 0x7FF, oy & 0x7FF);
                    B.mask(set, check);
                });
            } else if (kind == 3) {
                // The largest target ends at column 679 and row 239, so none of these steps
                // touches the texels or the tables.
                const int x = pick(0, 600), y = pick(0, 200), w = pick(1, 80), h = pick(1, 40);
                const uint32_t rgb = uint32_t(rng());
                const int dx = pick(0, 600), dy = pick(0, 200), what = pick(0, 2);
                // Random pixels include the mask bit, which gives the check-mask setting something
                // to protect.
                std::vector<uint16_t> px(size_t(w) * h);
                for (auto& p : px) p = uint16_t(rng());
                stream.push_back([=] {
                    if (what == 0) Fill(x, y, w, h, rgb);
                    if (what == 1) Upload(x, y, w, h, px);
                    if (what == 2) Move(x, y, w, h, dx, dy);
                });
            } else {
                // A primitive: vertices in -40..700 x -40..240.
                const int family = pick(0, 2);
                const int* table = family == 0 ? kPolys : family == 1 ? kLines : kRects;
                const int c = table[pick(0, 11)];
                std::vector<uint32_t> w{Cmd(uint32_t(c), uint32_t(rng()) & 0xFFFFFF)};
                auto xy = [&] { return XY(pick(-40, 660), pick(-40, 220)); };
                const bool textured = c & 4, gouraud = c & 0x10;
                // The table's x is stored in steps of 16, so 32 means column 512. The sixteen
                // choices start within the uploaded row 511.
                const uint16_t clut = uint16_t((511 << 6) | (32 + pick(0, 15)));
                if ((c & 0x60) == 0x20) {
                    const int nv = (c & 8) ? 4 : 3;
                    const uint16_t page = uint16_t(Page(12, 1, pick(0, 2), pick(0, 3)));
                    for (int i = 0; i < nv; i++) {
                        // The first vertex takes its colour from the command word, so only the
                        // later ones bring their own.
                        if (gouraud && i > 0) w.push_back(uint32_t(rng()) & 0xFFFFFF);
                        w.push_back(xy());
                        // The first texture word carries the colour table and the second the page.
                        // The others have nothing in that half.
                        if (textured) w.push_back(Tex(pick(0, 255), pick(0, 255), i == 0 ? clut : i == 1 ? page : 0));
                    }
                } else if ((c & 0x60) == 0x40) {
                    // Bits 2 and 3 of the command choose the length: 0x40 gives two points, 0x48
                    // three and 0x4C four.
                    const int points = std::max(((c >> 2) & 3) + 1, 2);
                    uint32_t last = 0;
                    for (int i = 0; i < points; i++) {
                        if (gouraud && i > 0) w.push_back(uint32_t(rng()) & 0xFFFFFF);
                        // About one point in six repeats the one before it, which makes a segment
                        // of zero length.
                        last = pick(0, 5) == 0 && i > 0 ? last : xy();
                        w.push_back(last);
                    }
                    // Polylines need the end word. A single line has a fixed length and goes
                    // without it.
                    if (c & 0x0C) w.push_back(0x55555555);
                } else {
                    // Kept clear of the texture page even at their largest.
                    w.push_back(XY(pick(-40, 580), pick(-40, 160)));
                    if (textured) w.push_back(Tex(pick(0, 255), pick(0, 255), clut));
                    // Only size code 0 carries a size word. Half of the picks for a dimension are
                    // 16, to reach the 16 x 16 sprite often, and the others include zero and
                    // negative values.
                    if (((c >> 3) & 3) == 0)
                        w.push_back(Size(pick(0, 1) ? 16 : pick(-2, 90), pick(0, 1) ? 16 : pick(-2, 60)));
                }
                stream.push_back([=] { Push(w); });
            }
        }
        SoftwareRasterizer_Reset();
        // Rectangles in the stream use the page of the draw mode, which has to point at the
        // uploaded textures before the first random setting arrives.
        SetTexpage(Page(12, 1, 0));
        for (auto& op : stream) op();
        const std::vector<uint16_t> alone(SoftwareRasterizer_GetVram(), SoftwareRasterizer_GetVram() + 1024 * 512);
        // Picked once the stream is complete, so it does not disturb the stream's random values.
        // At scale 1 the region is as large as a picture may be.
        const Region r{pick(0, 300), pick(0, 20), 320, 240, 1};
        SoftwareRasterizer_Reset();
        ASSERT_TRUE(Begin(r));
        SetTexpage(Page(12, 1, 0));
        for (auto& op : stream) op();
        ASSERT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);
        // Native drawing is compared first, because the expected picture is taken from it.
        ASSERT_TRUE(std::equal(alone.begin(), alone.end(), SoftwareRasterizer_GetVram()));
        const std::vector<uint16_t> picture = Picture(r);
        ASSERT_EQ(picture, Upscaled(r)) << FirstDifference(picture, Upscaled(r), r.w);
    }
}

TEST_F(Raster2x, FailedRasterIgnoresFurtherDrawing) {
    const Region r{0, 0, 64, 64, 2};
    SoftwareRasterizer_SetMaterialSampler(TestSampler);
    // Four words per row over sixteen rows make a 16 x 16 texture in which all texels have index
    // 1, a visible colour.
    Paint(512, 0, 4, 16, 0x1111);
    Upload(512, 500, 2, 1, {0, Rgb(3, 3, 3)});
    SetTexpage(Page(8, 0, 0));
    ASSERT_TRUE(Begin(r));
    Push({Cmd(0x7D), XY(0, 0), Tex(0, 0, ClutId(512, 500))});
    // The values before the rejection. They have to stay as they are while the same sprite is
    // drawn once more at another place.
    const uint64_t total = Total(), covered = Covered();
    EXPECT_EQ(total, 16u * 16u * 4u);
    SoftwareRasterizer_Reject2x();
    Push({Cmd(0x7D), XY(20, 0), Tex(0, 0, ClutId(512, 500))});
    EXPECT_EQ(Total(), total);
    EXPECT_EQ(Covered(), covered);
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_UNSUPPORTED);
    // A new start clears the counters and the reason.
    ASSERT_TRUE(Begin(r));
    // Starting again is what clears the counters, so a caller has to read the coverage before the
    // next start.
    EXPECT_EQ(Total(), 0u);
    EXPECT_EQ(Covered(), 0u);
    EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);
}

// ---------------------------------------------------------------------------
// Material samples

// A 16 x 16 sprite of 4-bit texels at page 8: index (u + v) & 3, entry 0
// transparent, the others opaque with entry 3 carrying the mask bit.
void UploadSpriteTexture() {
    std::vector<uint16_t> words(4 * 16);
    // Four texels share a word, with the leftmost in the lowest four bits: the first row begins
    // with indices 0, 1, 2, 3, stored as 0x3210.
    for (int v = 0; v < 16; v++)
        for (int u = 0; u < 16; u++) words[v * 4 + u / 4] |= uint16_t(((u + v) & 3) << (4 * (u % 4)));
    // Clears the whole page first, so that texels outside the sprite have index 0 and are
    // transparent.
    Paint(512, 0, 64, 256, 0);
    Upload(512, 0, 4, 16, words);
    Upload(512, 500, 4, 1, {0, Rgb(10, 0, 0), Rgb(0, 10, 0), uint16_t(0x8000 | Rgb(0, 0, 10))});
    SetTexpage(Page(8, 0, 0));
}

TEST_F(Raster2x, SpriteTexelsTakeTheirMaterialSamples) {
    for (int scale : {1, 2, 4, 6, 8}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        SoftwareRasterizer_Reset();
        UploadSpriteTexture();
        // Set on each pass, together with a fresh state, so that the call counts below belong to
        // one scale only.
        SoftwareRasterizer_SetMaterialSampler(TestSampler);
        g_sampler = SamplerState{};
        g_sampler.refuse = Rgb(0, 10, 0);  // texels of index 2 stay native
        const Region r{10, 20, 32, 32, scale};
        ASSERT_TRUE(Begin(r));
        // Placed at (4, 2) inside the region, so that a mix-up of screen, region and texel
        // coordinates changes the result.
        Push({Cmd(0x7D), XY(14, 22), Tex(0, 0, ClutId(512, 500))});
        const std::vector<uint16_t> picture = Picture(r);
        ASSERT_FALSE(picture.empty());
        const int w = r.w * scale;
        uint64_t covered = 0;
        for (int y = 0; y < 16 * scale; y++)
            for (int x = 0; x < 16 * scale; x++) {
                const int u = x / scale, v = y / scale, index = (u + v) & 3;
                const uint16_t native = Px(14 + u, 22 + v) & 0x7FFF;
                uint16_t expected = native;
                // Index 0 is transparent and index 2 is refused by the sampler. In both cases the
                // picture has to show the blown-up native pixel.
                if (index == 1 || index == 3) {
                    // Chooses the quarter of the texel that the scaled pixel's centre falls in,
                    // with a centre on the border going to the far side. At scale 6, columns 0 to
                    // 2 give 0 and 3 to 5 give 1. At scale 1 the only pixel gives 1 in both
                    // directions, so sample 3.
                    const int k = ((x % scale) * 2 + 1) / scale + (((y % scale) * 2 + 1) / scale) * 2;
                    expected = SampleOf(u, v, k) & 0x7FFF;
                    covered++;
                }
                ASSERT_EQ(picture[size_t((22 - 20) * scale + y) * w + (14 - 10) * scale + x], expected)
                    << x << "," << y;
            }
        EXPECT_EQ(Covered(), covered);
        // The total includes transparent and refused texels: all 256 texels count, scale * scale
        // times each.
        EXPECT_EQ(Total(), uint64_t(256) * scale * scale);
        // Transparent texels are not asked about; visible ones are, by texel.
        EXPECT_EQ(g_sampler.asked.size(), 192u);
        EXPECT_FALSE(g_sampler.asked.count({0, 0}));
        // The sampler is asked again for each scaled pixel, so the calls grow with the square of
        // the scale while the set of texels stays at 192.
        EXPECT_EQ(g_sampler.calls, 192 * scale * scale);
        // Video memory holds the native sprite.
        EXPECT_EQ(Px(15, 22), Rgb(10, 0, 0));
    }
}

// Material pixels keep the native texel's mask bit (not the sample's) and
// are shaded by the sprite colour.
TEST_F(Raster2x, MaterialSamplesAreShadedAndKeepTheNativeMaskBit) {
    UploadSpriteTexture();
    SoftwareRasterizer_SetMaterialSampler(TestSampler);
    const Region r{0, 0, 16, 16, 2};
    ASSERT_TRUE(Begin(r));
    Push({Cmd(0x7C, Grey(64)), XY(0, 0), Tex(0, 0, ClutId(512, 500))});  // halves every channel
    // The check-mask fill makes the otherwise invisible mask bit visible. If the bit came from the
    // sample, sample 0 of indices 1 and 2 would survive and the other samples of index 3 would be
    // erased.
    B.mask(0, 1);
    Fill(0, 0, 16, 16, Grey(0));  // keeps only pixels whose bit 15 is set: index 3
    const std::vector<uint16_t> picture = Picture(r);
    ASSERT_EQ(picture.size(), 32u * 32u);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            const int u = x / 2, v = y / 2;
            uint16_t expected = 0;
            if (((u + v) & 3) == 3) {
                const uint16_t s = SampleOf(u, v, (x % 2) + (y % 2) * 2);
                // A sprite colour of 64 is half of the neutral 128, and halving a 5-bit channel
                // rounds down.
                expected = Rgb((s & 31) >> 1, ((s >> 5) & 31) >> 1, ((s >> 10) & 31) >> 1);
            }
            ASSERT_EQ(picture[size_t(y) * 32 + x], expected) << x << "," << y;
        }
}

// With check-mask on, material pixels over masked pixels are neither
// written nor counted as written; their samples still count.
TEST_F(Raster2x, MaskedPixelsKeepTheirPlaceAndAreNotCountedAsMaterial) {
    UploadSpriteTexture();
    SoftwareRasterizer_SetMaterialSampler(TestSampler);
    const Region r{0, 0, 16, 16, 2};
    ASSERT_TRUE(Begin(r));
    B.mask(1, 0);
    // Marks the left half of the target, so the sprite can write only columns 8 to 15.
    Fill(0, 0, 8, 16, Rgb24(0, 0, 255));
    B.mask(0, 1);
    Push({Cmd(0x7D), XY(0, 0), Tex(0, 0, ClutId(512, 500))});
    // All 256 texels at four samples each, masked half included: the total counts samples taken
    // and not pixels written.
    EXPECT_EQ(Total(), 16u * 16u * 4u);
    EXPECT_EQ(Covered(), 16u * 6u * 4u);  // columns 8 to 15: 6 of every 8 texels are visible
    const std::vector<uint16_t> picture = Picture(r);
    ASSERT_EQ(picture.size(), 32u * 32u);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 16; x++) ASSERT_EQ(picture[size_t(y) * 32 + x], Rgb(0, 0, 31)) << x << "," << y;
}

// The decision follows the resulting size and not the command: a variable-size sprite of exactly
// 16 x 16 qualifies as well. A texture window or a polygon rules the material out, but none of
// these cases rejects the picture.
TEST_F(Raster2x, OnlyPlainSixteenBySixteenSpritesAreMaterialCandidates) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        bool window;
        bool candidate;
    };
    const uint16_t clut = ClutId(512, 500);
    const Case cases[] = {
        {"16 x 16 sprite", {Cmd(0x7C, Grey(128)), XY(0, 0), Tex(0, 0, clut)}, false, true},
        {"raw 16 x 16 sprite", {Cmd(0x7D), XY(0, 0), Tex(0, 0, clut)}, false, true},
        {"variable size 16 x 16", {Cmd(0x64, Grey(128)), XY(0, 0), Tex(0, 0, clut), Size(16, 16)}, false, true},
        {"variable size 16 x 15", {Cmd(0x64, Grey(128)), XY(0, 0), Tex(0, 0, clut), Size(16, 15)}, false, false},
        {"variable size 17 x 16", {Cmd(0x64, Grey(128)), XY(0, 0), Tex(0, 0, clut), Size(17, 16)}, false, false},
        {"8 x 8 sprite", {Cmd(0x74, Grey(128)), XY(0, 0), Tex(0, 0, clut)}, false, false},
        {"16 x 16 with a texture window", {Cmd(0x7C, Grey(128)), XY(0, 0), Tex(0, 0, clut)}, true, false},
        {"textured quad", {Cmd(0x2C, Grey(128)), XY(0, 0), Tex(0, 0, clut), XY(16, 0), Tex(16, 0, Page(8, 0, 0)),
                           XY(0, 16), Tex(0, 16), XY(16, 16), Tex(16, 16)}, false, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        SoftwareRasterizer_Reset();
        UploadSpriteTexture();
        SoftwareRasterizer_SetMaterialSampler(TestSampler);
        g_sampler = SamplerState{};
        ASSERT_TRUE(SoftwareRasterizer_Begin2x(0, 0, 32, 32, 2));
        // A mask of 1 in x is enough to make the window more than neutral.
        if (tc.window) B.texture_window(1, 0, 0, 0);
        Push(tc.words);
        // Other primitives must not even reach the sampler, so its call count is checked along
        // with the coverage.
        EXPECT_EQ(g_sampler.calls > 0, tc.candidate);
        EXPECT_EQ(Covered() > 0, tc.candidate);
        EXPECT_EQ(SoftwareRasterizer_GeometryReason(), VN2_EMPTY);
    }
    // Every textured sprite sample counts; polygons are not sprites.
    SoftwareRasterizer_SetMaterialSampler(nullptr);
    SoftwareRasterizer_Reset();
    UploadSpriteTexture();
    ASSERT_TRUE(SoftwareRasterizer_Begin2x(0, 0, 32, 32, 2));
    Push({Cmd(0x74, Grey(128)), XY(0, 0), Tex(0, 0, ClutId(512, 500))});
    // 64 texels at four samples each. An 8 x 8 sprite is no material candidate, yet it is part of
    // the total.
    EXPECT_EQ(Total(), 8u * 8u * 4u);
    Push({Cmd(0x2C, Grey(128)), XY(0, 0), Tex(0, 0, ClutId(512, 500)), XY(16, 0), Tex(16, 0, Page(8, 0, 0)), XY(0, 16),
          Tex(0, 16), XY(16, 16), Tex(16, 16)});
    EXPECT_EQ(Total(), 8u * 8u * 4u);
    // Samples outside the picture or the drawing area are not taken.
    B.area_end(19, 511);
    Push({Cmd(0x7C, Grey(128)), XY(28, 10), Tex(0, 0, ClutId(512, 500))});
    EXPECT_EQ(Total(), 8u * 8u * 4u);
    B.area_end(1023, 511);
    Push({Cmd(0x7C, Grey(128)), XY(28, 10), Tex(0, 0, ClutId(512, 500))});
    // The picture ends at column 31, so only columns 28 to 31 of the sprite are sampled: 4 columns
    // by 16 rows by 4 samples.
    EXPECT_EQ(Total(), 8u * 8u * 4u + 4u * 16u * 4u);
    EXPECT_EQ(Covered(), 0u);  // no sampler
}

// Material pixels stay in the picture until something replaces them: a
// semi-transparent line blends over the material, not over the native
// texel.
TEST_F(Raster2x, LaterDrawingBlendsOverMaterialPixels) {
    UploadSpriteTexture();
    SoftwareRasterizer_SetMaterialSampler(TestSampler);
    g_sampler.refuse = Rgb(0, 10, 0);  // texels of index 2 stay native
    const Region r{0, 0, 16, 16, 1};
    // At scale 1 a material pixel and a native pixel have the same size, and the sampler's sample
    // 3 is the one used.
    ASSERT_TRUE(Begin(r));
    Push({Cmd(0x7D), XY(0, 0), Tex(0, 0, ClutId(512, 500))});
    SetTexpage(Page(8, 0, 0, 1));  // additive
    // Colour 8 is 1 in a 5-bit channel, so the additive line raises the channels by one step in
    // row 1 only.
    Push({Cmd(0x42, Rgb24(8, 8, 8)), XY(0, 1), XY(15, 1)});
    const std::vector<uint16_t> picture = Picture(r);
    ASSERT_EQ(picture.size(), 256u);
    for (int x = 0; x < 16; x++) {
        const int index = (x + 1) & 3;
        // What should lie under the line: the material sample for indices 1 and 3, the native
        // colour for the refused index 2, and black where the sprite was transparent.
        const uint16_t under = index == 1 || index == 3 ? uint16_t(SampleOf(x, 1, 3) & 0x7FFF)
                               : index == 2             ? Rgb(0, 10, 0)
                                                        : 0;
        // Addition stops at 31. For x 0 the sample is Rgb(3, 7, 16), so the expected pixel is
        // Rgb(4, 8, 17).
        const uint16_t expected =
            Rgb(std::min((under & 31) + 1, 31), std::min(((under >> 5) & 31) + 1, 31), std::min((under >> 10) + 1, 31));
        EXPECT_EQ(picture[16 + x], expected) << x;
    }
}

}  // namespace
