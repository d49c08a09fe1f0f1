// The batch flush on GL: how batches split into runs and overlap-free
// semi-transparent batches (read through the flush statistics, without
// pixels), the overlap test and the copy-rectangle merge as plain functions,
// the per-pass uniforms, and pixel comparisons against the software
// rasterizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"
#include "platform/render/software_rasterizer.h"
#include "platform/render/video_settings.h"

namespace {

// The command byte sits in bits 24 to 31 and the colour is cut to 24 bits so that it cannot spill
// into it: Cmd(0x60, 0xF8F8F8) is 0x60F8F8F8.
uint32_t Cmd(uint32_t c, uint32_t rgb = 0x404040) { return c << 24 | (rgb & 0xFFFFFF); }
// Each coordinate is cut to 11 bits in two's complement, x in the low half and y in the high half.
// XY(-1, 2) gives 0x000207FF.
uint32_t XY(int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; }
// Width in the low 16 bits, height in the high 16. Only rectangles carry this word; a polygon
// spells out its corners.
uint32_t Size(int w, int h) { return uint32_t(w & 0xFFFF) | uint32_t(h & 0xFFFF) << 16; }

// What a case draws: flat rectangles and four-point polygons, opaque or
// semi-transparent, and single semi-transparent triangles.
enum class Shape { OpaqueRect, SemiRect, OpaqueQuad, SemiQuad, SemiTriangle };
struct Prim {
    Shape shape;
    int x, y, w, h;
};

// Builds the packet for one shape. Quad corners go left to right and then down (top left, top
// right, bottom left, bottom right), not around the outline. Bit 0x02 of the command byte is what
// makes a shape semi-transparent: 0x60 against 0x62, 0x28 against 0x2A.
std::vector<uint32_t> Words(const Prim& p, uint32_t rgb = 0x404040) {
    switch (p.shape) {
        case Shape::OpaqueRect: return {Cmd(0x60, rgb), XY(p.x, p.y), Size(p.w, p.h)};
        case Shape::SemiRect: return {Cmd(0x62, rgb), XY(p.x, p.y), Size(p.w, p.h)};
        case Shape::OpaqueQuad:
        case Shape::SemiQuad:
            return {Cmd(p.shape == Shape::SemiQuad ? 0x2A : 0x28, rgb), XY(p.x, p.y), XY(p.x + p.w, p.y),
                    XY(p.x, p.y + p.h), XY(p.x + p.w, p.y + p.h)};
        case Shape::SemiTriangle: return {Cmd(0x22, rgb), XY(p.x, p.y), XY(p.x + p.w, p.y), XY(p.x, p.y + p.h)};
    }
    // Reached only by a value outside the enumeration; the switch returns for each named shape.
    return {};
}

// Widens each 32-bit word to the 64-bit slot that Draw_PushPrim takes, one word per slot, and
// hands back its result.
int PushWords(const std::vector<uint32_t>& words) {
    std::vector<uint64_t> slots(words.begin(), words.end());
    return Draw_PushPrim(slots.data(), int(slots.size()));
}

void Push(const Prim& p) { PushWords(Words(p)); }

// One draw: target, pass kind, index range, copy rectangles taken before it.
struct Drawn {
    // The tests expect target 0 for native video memory, 1 for the scaled one and 2 for the
    // interpolated one, and kind 0 for opaque colour, 1 for opaque mask and 2 for
    // semi-transparent. first and count are in indices, not vertices: a rectangle has four
    // vertices but counts as 6.
    int target, kind, first, count, rects;
    bool operator==(const Drawn&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the fields
// instead of raw bytes. It has to stay in the namespace of Drawn.
void PrintTo(const Drawn& d, std::ostream* os) {
    *os << "{target " << d.target << ", kind " << d.kind << ", first " << d.first << ", count " << d.count
        << ", rects " << d.rects << "}";
}

// Copies the records out of the live statistics, so the result survives a later
// Draw_ResetFlushStatsForTest. Call it after the flush and before that reset.
std::vector<Drawn> Recorded() {
    const FlushStats& s = Draw_GetFlushStatsForTest();
    std::vector<Drawn> out;
    for (int i = 0; i < s.recorded; i++) {
        const FlushDrawRecord& r = s.draw[i];
        out.push_back({r.target, r.pass_kind, r.first, r.count, r.copy_rects});
    }
    return out;
}

// Fills the corners and derives the whole-pixel bounding box from them, rounding outwards: corners
// from 5.5 to 12 give a box from 5 to 12, and a right edge at 20.5 gives 21. The box must enclose
// the triangle, or a box test could call two overlapping triangles apart.
SemiTri Tri(float x0, float y0, float x1, float y1, float x2, float y2) {
    SemiTri t{};
    t.x[0] = x0, t.y[0] = y0, t.x[1] = x1, t.y[1] = y1, t.x[2] = x2, t.y[2] = y2;
    t.rx0 = int(std::floor(std::min({x0, x1, x2})));
    t.ry0 = int(std::floor(std::min({y0, y1, y2})));
    t.rx1 = int(std::ceil(std::max({x0, x1, x2})));
    t.ry1 = int(std::ceil(std::max({y0, y1, y2})));
    return t;
}

}  // namespace

// ------------------------------------------------------ overlap and merge --

struct OverlapCase {
    const char* name;
    SemiTri n, b;
    bool overlap;
};

// The answer may err towards overlap, which costs an extra batch, but not towards apart. Against
// the edge x + y = 10, the corner (9, 9) is 8 / 1.41 = 5.7 pixels away and separates; (5.5, 5.5)
// is only 0.7 away and counts as overlapping. A shared edge is the exception: at distance zero the
// triangles are still apart if their third corners lie on opposite sides.
TEST(FlushOverlap, Table) {
    const OverlapCase cases[] = {
        {"boxes apart", Tri(0, 0, 10, 0, 0, 10), Tri(20, 0, 30, 0, 20, 10), false},
        {"boxes touching only", Tri(0, 0, 10, 0, 0, 10), Tri(10, 0, 20, 0, 10, 10), false},
        {"same triangle", Tri(0, 0, 10, 0, 0, 10), Tri(0, 0, 10, 0, 0, 10), true},
        {"two halves of one square", Tri(0, 0, 10, 0, 0, 10), Tri(10, 0, 10, 10, 0, 10), false},
        {"shared edge, third vertices on one side", Tri(0, 0, 10, 0, 0, 10), Tri(10, 0, 0, 10, 2, 2), true},
        {"edge of n separates by more than a pixel", Tri(0, 0, 10, 0, 0, 10), Tri(9, 9, 12, 9, 9, 12), false},
        {"b's corner within a pixel of n's edge", Tri(0, 0, 10, 0, 0, 10), Tri(5.5f, 5.5f, 12, 6, 6, 12), true},
        {"b inside n", Tri(0, 0, 40, 0, 0, 40), Tri(5, 5, 8, 5, 5, 8), true},
        {"n inside b", Tri(5, 5, 8, 5, 5, 8), Tri(0, 0, 40, 0, 0, 40), true},
        {"degenerate n in b's box", Tri(0, 0, 10, 10, 20, 20), Tri(0, 12, 12, 12, 0, 20), true},
        // Two polygon quads side by side at scale 1 (pixel centres): the
        // triangles that meet in one corner are not provably apart.
        {"one shared corner, boxes overlapping by the half pixel", Tri(10.5f, 0.5f, 20.5f, 0.5f, 10.5f, 10.5f),
         Tri(0.5f, 0.5f, 10.5f, 0.5f, 0.5f, 10.5f), true},
        {"reversed winding separates too", Tri(0, 10, 10, 0, 0, 0), Tri(9, 9, 12, 9, 9, 12), false},
    };
    // The case name is appended because the loop reports the same source line for each row.
    for (const OverlapCase& c : cases) {
        EXPECT_EQ(SemiTrianglesOverlap(c.n, c.b), c.overlap) << c.name;
    }
}

struct MergeCase {
    const char* name;
    std::vector<SDL_Rect> existing;
    SDL_Rect box;
    uint32_t scale;
    std::vector<SDL_Rect> after;  // in any order
};

// Waste is the area of the joined box minus the areas of the two parts. For 1 x 1 boxes at x = 0
// and x = 1025 that is 1026 - 2 = 1024, which still joins; one pixel further gives 1025 and does
// not. The 10 x 10 boxes at 0 and 40 waste 2500 - 200 = 2300: too much at scale 1, accepted at
// scale 2. In the last row, 8..32 joins 0..10 into 0..32, which now reaches 30..40, so a single
// pass over the list would not be enough.
TEST(FlushMerge, Table) {
    const MergeCase cases[] = {
        {"first box", {}, {10, 10, 5, 5}, 1, {{10, 10, 5, 5}}},
        {"far apart stay apart", {{0, 0, 10, 10}}, {500, 300, 10, 10}, 1, {{0, 0, 10, 10}, {500, 300, 10, 10}}},
        {"intersecting join", {{0, 0, 10, 10}}, {5, 5, 10, 10}, 1, {{0, 0, 15, 15}}},
        {"side by side join (no waste)", {{0, 0, 10, 10}}, {10, 0, 10, 10}, 1, {{0, 0, 20, 10}}},
        {"small waste joins", {{0, 0, 10, 10}}, {10, 10, 10, 10}, 1, {{0, 0, 20, 20}}},
        {"waste of exactly 1024 joins", {{0, 0, 1, 1}}, {1025, 0, 1, 1}, 1, {{0, 0, 1026, 1}}},
        {"waste of 1025 stays apart", {{0, 0, 1, 1}}, {1026, 0, 1, 1}, 1, {{0, 0, 1, 1}, {1026, 0, 1, 1}}},
        {"waste over 1024 stays apart",
         {{0, 0, 10, 10}},
         {40, 40, 10, 10},
         1,
         {{0, 0, 10, 10}, {40, 40, 10, 10}}},
        {"the same waste at scale 2 joins", {{0, 0, 10, 10}}, {40, 40, 10, 10}, 2, {{0, 0, 50, 50}}},
        {"a join that reaches a third joins it too",
         {{0, 0, 10, 10}, {30, 0, 10, 10}},
         {8, 0, 24, 10},
         1,
         {{0, 0, 40, 10}}},
    };
    for (const MergeCase& c : cases) {
        // The array and its count are changed in place: the count goes in as the number of
        // existing rectangles and comes out as the number left, which may be smaller after a join.
        SDL_Rect rects[kCopyRectCapacity];
        int count = 0;
        for (const SDL_Rect& r : c.existing) rects[count++] = r;
        MergeCopyRect(rects, &count, c.box, c.scale);
        // SDL_Rect has no comparison operators, so each one becomes a vector of four ints that can
        // be sorted, compared and printed.
        auto key = [](const SDL_Rect& r) { return std::vector<int>{r.x, r.y, r.w, r.h}; };
        std::vector<std::vector<int>> got, want;
        for (int i = 0; i < count; i++) got.push_back(key(rects[i]));
        for (const SDL_Rect& r : c.after) want.push_back(key(r));
        // The merge promises no order, so both lists are sorted before they are compared.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.name;
    }
}

// ------------------------------------------------------------- fixture --

// The GL renderer at scale 1 with the drawing state at its start-up values,
// video memory black and the statistics cleared.
class Flush : public GlTest {
protected:
    // Order matters here: the drawing state is saved before it is overwritten, and the statistics
    // are cleared last so that nothing done during set-up is counted in a test.
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_TRUE(GpuReady()) << gpu_first_error;
        saved_ = gltest::DrawingState{};
        Lumo_VideoSetInternalResolution(1);
        Draw_ResetBuffer();
        gltest::StartUpDrawingState();
        gltest::FillWords(vram_render, 0);
        gltest::FillWords(vram_sample, 0);
        // Video memory and its sampled copy have just been filled alike, so no area is left
        // waiting to be copied.
        vram_dirty = {0, 0, 0, 0};
        Draw_ResetFlushStatsForTest();
    }
    // Also runs after a test that stopped at a failed ASSERT, so it undoes what such a test may
    // have left: plan-only mode, primitives still in the buffer and a raised resolution.
    void TearDown() override {
        Draw_SetFlushPlanOnlyForTest(false);
        Draw_ResetBuffer();
        Lumo_VideoSetInternalResolution(1);
        saved_.Restore();
        Draw_ResetFlushStatsForTest();
    }

    // Checks that the scaled target really exists, not just that the setting was accepted. ASSERT
    // returns from this helper only; the failure is recorded, but the calling test carries on.
    static void UseScale(int n) {
        ASSERT_EQ(Lumo_VideoSetInternalResolution(n), 0);
        ASSERT_TRUE(scaled_vram_render) << "no scaled target at " << n;
        ASSERT_EQ(internal_res, uint32_t(n));
    }

private:
    gltest::DrawingState saved_;
};

// ------------------------------------------------------------------ runs --

namespace {
// One row of the split table. The skipped count is in batches, not primitives: two separate shapes
// outside the scissor form one batch and count as 1.
struct SplitCase {
    const char* name;
    std::vector<Prim> prims;
    SDL_Rect scissor;
    std::vector<Drawn> draws;  // all on the native target
    int skipped;               // semi-transparent batches with nothing inside the scissor
};
}  // namespace

const SDL_Rect kAll{0, 0, VRAM_WIDTH, VRAM_HEIGHT};

// Opaque primitives may overlap freely within a run, so three of them give one range of 3 x 6 = 18
// indices, drawn twice. Semi-transparent ones blend against a copy of the destination taken before
// the draw, so an overlap must start a new batch: 10..30 and 30..50 share one, while 10..30 and
// 29..49 need two, the second starting at index 6 with a fresh copy.
TEST_F(Flush, RunsAndBatchesSplitAsWritten) {
    using S = Shape;
    const SplitCase cases[] = {
        {"opaque only: one run, colour then mask",
         {{S::OpaqueRect, 0, 0, 10, 10}, {S::OpaqueQuad, 5, 5, 10, 10}, {S::OpaqueRect, 2, 2, 10, 10}},
         kAll,
         {{0, 0, 0, 18, 0}, {0, 1, 0, 18, 0}},
         0},
        {"a semi-transparent quad is one primitive", {{S::SemiQuad, 10, 10, 20, 20}}, kAll, {{0, 2, 0, 6, 1}}, 0},
        {"rectangles sharing an edge: one batch, joined copy",
         {{S::SemiRect, 10, 10, 20, 20}, {S::SemiRect, 30, 10, 20, 20}},
         kAll,
         {{0, 2, 0, 12, 1}},
         0},
        {"rectangles overlapping by one pixel: two batches",
         {{S::SemiRect, 10, 10, 20, 20}, {S::SemiRect, 29, 10, 20, 20}},
         kAll,
         {{0, 2, 0, 6, 1}, {0, 2, 6, 6, 1}},
         0},
        {"far apart: one batch, two copies",
         {{S::SemiRect, 10, 10, 8, 8}, {S::SemiRect, 300, 200, 8, 8}},
         kAll,
         {{0, 2, 0, 12, 2}},
         0},
        {"alternating kinds keep their order",
         {{S::OpaqueRect, 0, 0, 10, 10},
          {S::SemiRect, 0, 0, 10, 10},
          {S::OpaqueRect, 0, 0, 10, 10},
          {S::SemiRect, 0, 0, 10, 10}},
         kAll,
         {{0, 0, 0, 6, 0}, {0, 1, 0, 6, 0}, {0, 2, 6, 6, 1}, {0, 0, 12, 6, 0}, {0, 1, 12, 6, 0}, {0, 2, 18, 6, 1}},
         0},
        {"outside the scissor only: nothing drawn",
         {{S::SemiRect, 200, 200, 10, 10}, {S::SemiQuad, 300, 10, 10, 10}},
         {0, 0, 100, 100},
         {},
         1},
        {"outside the scissor is drawn with the batch, without a copy",
         {{S::SemiRect, 10, 10, 10, 10}, {S::SemiRect, 200, 200, 10, 10}},
         {0, 0, 100, 100},
         {{0, 2, 0, 12, 1}},
         0},
        {"an opaque primitive ends the semi-transparent batch",
         {{S::SemiRect, 10, 10, 10, 10}, {S::OpaqueRect, 100, 100, 10, 10}, {S::SemiRect, 40, 10, 10, 10}},
         kAll,
         {{0, 2, 0, 6, 1}, {0, 0, 6, 6, 0}, {0, 1, 6, 6, 0}, {0, 2, 12, 6, 1}},
         0},
        {"three overlapping: three batches",
         {{S::SemiRect, 10, 10, 10, 10}, {S::SemiRect, 12, 12, 10, 10}, {S::SemiRect, 14, 14, 10, 10}},
         kAll,
         {{0, 2, 0, 6, 1}, {0, 2, 6, 6, 1}, {0, 2, 12, 6, 1}},
         0},
    };
    for (const SplitCase& c : cases) {
        Draw_ResetFlushStatsForTest();
        // Set before the pushes and the flush, since the scissor decides which batches are skipped
        // and which boxes are copied.
        scissor_rect = c.scissor;
        for (const Prim& p : c.prims) Push(p);
        Draw_FlushBuffer();
        EXPECT_EQ(Recorded(), c.draws) << c.name;
        EXPECT_EQ(Draw_GetFlushStatsForTest().skipped_batches, uint64_t(c.skipped)) << c.name;
        // The buffer must come out empty even when the flush drew nothing, as in the row outside
        // the scissor; leftovers would shift the index ranges of the next row.
        EXPECT_EQ(n_vertices, 0) << c.name;
        EXPECT_EQ(n_indices, 0) << c.name;
    }
}

TEST_F(Flush, QuadIsNeverSplitAtTheTriangleCap) {
    // 255 small apart triangles, then a quad: its two triangles would make
    // 257, so the quad starts the next batch whole.
    for (int i = 0; i < 255; i++) Push({Shape::SemiTriangle, (i % 32) * 16, (i / 32) * 16, 4, 4});
    // Lies clear of the triangles, which end at x = 496 + 4 and y = 112 + 4, so only the cap can
    // cause the split, not an overlap.
    Push({Shape::SemiQuad, 600, 400, 10, 10});
    Draw_FlushBuffer();
    // The 255 copy rectangles in the first entry are not compared below: neighbours 16 pixels
    // apart waste just 20 x 4 - 32 = 48 pixels and may be joined. Only the index range of that
    // batch is checked.
    const std::vector<Drawn> want{{0, 2, 0, 255 * 3, 255}, {0, 2, 255 * 3, 6, 1}};
    const std::vector<Drawn> got = Recorded();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[0].first, want[0].first);
    EXPECT_EQ(got[0].count, want[0].count);
    EXPECT_EQ(got[1], want[1]);

    // 128 quads are exactly 256 triangles: one batch; one more starts another.
    Draw_ResetFlushStatsForTest();
    // The grid step of 16 keeps the 4 x 4 quads apart, so again the cap alone decides: 128 x 2 =
    // 256 triangles fit and the 129th quad opens the second batch at index 768.
    for (int i = 0; i < 129; i++) Push({Shape::SemiQuad, (i % 32) * 16, (i / 32) * 16, 4, 4});
    Draw_FlushBuffer();
    const std::vector<Drawn> quads = Recorded();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].count, 128 * 6);
    EXPECT_EQ(quads[1].first, 128 * 6);
    EXPECT_EQ(quads[1].count, 6);
}

// One flush walks the same index ranges once per target, native first and then scaled. The ranges
// are equal because both targets draw from the same buffers; only uniforms, viewport and scissor
// differ.
TEST_F(Flush, ScaledTargetDrawsEveryPrimitiveTwiceFromTheNativeTextures) {
    UseScale(2);
    // Near-white, so that blending the default grey over it gives a visibly different word for the
    // last check.
    PushWords({Cmd(0x60, 0xF8F8F8), XY(0, 0), Size(10, 10)});
    Push({Shape::SemiRect, 5, 5, 10, 10});
    Draw_FlushBuffer();
    const std::vector<Drawn> want{{0, 0, 0, 6, 0}, {0, 1, 0, 6, 0}, {0, 2, 6, 6, 1},
                                  {1, 0, 0, 6, 0}, {1, 1, 0, 6, 0}, {1, 2, 6, 6, 1}};
    EXPECT_EQ(Recorded(), want);
    const FlushStats& s = Draw_GetFlushStatsForTest();
    ASSERT_EQ(s.recorded, 6);
    for (int i = 0; i < 6; i++) {
        const FlushDrawRecord& r = s.draw[i];
        // Pixels per native pixel on this target: 1 on native, 2 on scaled. The expected viewport
        // and scissor sizes follow from it, 1024 x 512 against 2048 x 1024.
        const int n = r.target == 0 ? 1 : 2;
        EXPECT_EQ(r.fragment.target_scale, uint32_t(n)) << i;
        EXPECT_EQ(r.vertex.scaled_target, n >= 2 ? 1.0f : 0.0f) << i;
        EXPECT_EQ(r.viewport[2], 1024 * n) << i;
        EXPECT_EQ(r.viewport[3], 512 * n) << i;
        EXPECT_EQ(r.scissor.w, 1024 * n) << i;
    }
    // Both targets got the rectangles; the scaled one at twice the size.
    const std::vector<uint16_t> native = gltest::ReadWords(vram_render, 0, 0, 20, 20);
    const std::vector<uint16_t> scaled = gltest::ReadWords(scaled_vram_render, 0, 0, 40, 40);
    for (int y = 0; y < 20; y++) {
        for (int x = 0; x < 20; x++) {
            // Compares the top left pixel of each 2 x 2 block with its native pixel. Both arrays
            // are row by row with their own width, so native (3, 1) is entry 23 and its partner
            // (6, 2) is entry 86.
            EXPECT_EQ(scaled[size_t(2 * y) * 40 + size_t(2 * x)], native[size_t(y) * 20 + size_t(x)]) << x << "," << y;
        }
    }
    // Pixel (7, 7) is covered by both rectangles and (2, 2) by the opaque one alone.
    EXPECT_NE(native[7 * 20 + 7], native[2 * 20 + 2]) << "the semi-transparent rectangle blended over the opaque one";
}

// The second and third quads touch only in the corner (30, 30). The overlap table shows that
// triangles meeting in one corner may count as overlapping at scale 1, so just the scaled target
// is held to a single batch.
TEST_F(Flush, PolygonQuadsSharingAnEdgeAreOneBatchAtScaleTwo) {
    UseScale(2);
    Push({Shape::SemiQuad, 10, 10, 20, 20});
    Push({Shape::SemiQuad, 30, 10, 20, 20});
    Push({Shape::SemiQuad, 10, 30, 20, 20});
    Draw_FlushBuffer();
    int scaled_batches = 0;
    // Each comparison adds 0 or 1, which counts the semi-transparent draws on the scaled target.
    for (const Drawn& d : Recorded()) scaled_batches += d.target == 1 && d.kind == 2;
    EXPECT_EQ(scaled_batches, 1);
}

// Turns the enhancements on and checks which passes see them. Two primitives of different kinds
// give three passes on each of the two targets, hence six records.
TEST_F(Flush, UniformsFollowThePass) {
    UseScale(2);
    dither_mode = LUMO_DITHER_OFF;
    model_filtering = true;
    sprite_filtering = true;
    geometry_correction = true;
    draw_offset = {16, 8};
    Push({Shape::OpaqueRect, 0, 0, 10, 10});
    Push({Shape::SemiRect, 20, 0, 10, 10});
    Draw_FlushBuffer();
    const FlushStats& s = Draw_GetFlushStatsForTest();
    ASSERT_EQ(s.recorded, 6);
    for (int i = 0; i < s.recorded; i++) {
        const FlushDrawRecord& r = s.draw[i];
        const bool native = r.target == 0;
        EXPECT_EQ(r.fragment.pass_kind, uint32_t(r.pass_kind)) << i;
        EXPECT_EQ(r.fragment.grid_one_to_one, 1u) << i;
        // With the same settings, the native pass carries only one of the three feature bits and
        // the scaled pass carries them all (7 = 1 + 2 + 4).
        EXPECT_EQ(r.fragment.features, native ? 2u : 7u) << i;
        EXPECT_EQ(r.vertex.position_mode, native ? 0.0f : 1.0f) << i;
        // The offset stays in native pixels on both targets: 16, not 32, at scale 2. The larger
        // viewport does the scaling.
        EXPECT_EQ(r.vertex.offset_x, 16.0f) << i;
        EXPECT_EQ(r.vertex.offset_y, 8.0f) << i;
        EXPECT_EQ(r.vertex.squeeze, 1.0f) << i;
        EXPECT_EQ(r.vertex.sub_x, 0.0f) << i;
        EXPECT_EQ(r.vertex.sub_y, 0.0f) << i;
    }
}

// A 3 / 2 grid widens the viewport from 1024 to 1536 and shifts it so that the draw offset stays
// put: -50 + 1.5 x 100 = 100.
TEST_F(Flush, HorizontalGridStretchesTheViewportAroundTheOffset) {
    draw_grid_source_width = 2;
    draw_grid_target_width = 3;
    draw_offset = {100, 0};
    scissor_rect = {100, 0, 300, 240};
    Push({Shape::OpaqueRect, 0, 0, 10, 10});
    Draw_FlushBuffer();
    const FlushStats& s = Draw_GetFlushStatsForTest();
    // One opaque run on the native target alone: the colour pass and the mask pass.
    ASSERT_EQ(s.recorded, 2);
    const FlushDrawRecord& r = s.draw[0];
    EXPECT_EQ(r.viewport[0], -50);  // 100 x (1 - 1.5)
    EXPECT_EQ(r.viewport[2], 1536);
    EXPECT_EQ(r.vertex.position_mode, 4.0f);
    EXPECT_EQ(r.fragment.grid_one_to_one, 0u);
    // centre in grid space: (0 - (1 - 1.5) x 100) / 1.5
    EXPECT_FLOAT_EQ(r.vertex.centre, 100.0f / 3.0f);
    // The scissor is not stretched with the viewport; it stays in plain video memory pixels.
    EXPECT_EQ(r.scissor.x, 100);
    EXPECT_EQ(r.scissor.w, 300);
}

// The cut comes before the scaling: 1024 - 1000 = 24 columns and 512 - 500 = 12 rows are left, and
// at scale 3 these become 72 and 36. Records 0 and 1 are the native colour and mask passes, so
// record 2 is the first scaled one.
TEST_F(Flush, ScissorIsCutToVideoMemoryAndScaled) {
    UseScale(3);
    scissor_rect = {1000, 500, 100, 100};
    Push({Shape::OpaqueRect, 1000, 500, 10, 10});
    Draw_FlushBuffer();
    const FlushStats& s = Draw_GetFlushStatsForTest();
    ASSERT_EQ(s.recorded, 4);
    EXPECT_EQ(s.draw[0].scissor.x, 1000);
    EXPECT_EQ(s.draw[0].scissor.w, 24);
    EXPECT_EQ(s.draw[0].scissor.h, 12);
    EXPECT_EQ(s.draw[2].scissor.x, 3000);
    EXPECT_EQ(s.draw[2].scissor.y, 1500);
    EXPECT_EQ(s.draw[2].scissor.w, 72);
    EXPECT_EQ(s.draw[2].scissor.h, 36);
}

TEST_F(Flush, PlanOnlyWalksLikeTheRealFlush) {
    UseScale(2);
    // Uses fixed arithmetic instead of random numbers, so both calls push identical primitives.
    // Every fifth one is opaque, which breaks up the semi-transparent runs, and the positions
    // overlap often enough to force further splits.
    auto fill = [] {
        for (int i = 0; i < 40; i++) {
            Push({i % 5 == 0 ? Shape::OpaqueQuad : Shape::SemiRect, (i * 37) % 300, (i * 53) % 200, 30, 20});
        }
    };
    fill();
    Draw_FlushBuffer();
    const std::vector<Drawn> drawn = Recorded();
    const uint64_t copies = Draw_GetFlushStatsForTest().copy_rects;
    // Guards the comparison below: two nearly empty lists would match without proving anything.
    ASSERT_GT(drawn.size(), 10u);

    Draw_ResetFlushStatsForTest();
    Draw_SetFlushPlanOnlyForTest(true);
    fill();
    Draw_FlushBuffer();
    // Switched off before the checks, so nothing after this point runs in plan-only mode.
    Draw_SetFlushPlanOnlyForTest(false);
    EXPECT_EQ(Recorded(), drawn);
    EXPECT_EQ(Draw_GetFlushStatsForTest().copy_rects, copies);
    EXPECT_EQ(n_vertices, 0);
}

// Sampler 2 reads the batch's dialogue font, else the sprite atlas, else the
// native copy.
TEST_F(Flush, HdSamplerTakesTheFontThenTheAtlasThenVideoMemory) {
    // Two textures and two samplers, the first pair standing for the font and the second for the
    // atlas, so the bound names tell which source was chosen.
    GLuint textures[2] = {}, samplers[2] = {};
    glGenTextures(2, textures);
    glGenSamplers(2, samplers);
    // The test overwrites these globals, so their values are kept and put back at the end.
    const NativeFontGpu saved_font = native_fonts[1];
    const GLuint saved_atlas = sprite_atlas_texture, saved_atlas_sampler = sprite_atlas_sampler;
    struct Case {
        const char* name;
        bool font, atlas;
        GLuint texture, sampler;
    } cases[] = {
        {"font and atlas", true, true, textures[0], samplers[0]},
        {"atlas", false, true, textures[1], samplers[1]},
        {"neither", false, false, vram_sample.texture, vram_sampler},
    };
    for (const Case& c : cases) {
        // Cleared for each row, or the font of the first row would still win in the later ones.
        native_fonts[1] = NativeFontGpu{};
        if (c.font) {
            native_fonts[1].texture = textures[0];
            native_fonts[1].sampler = samplers[0];
        }
        sprite_atlas_texture = c.atlas ? textures[1] : 0;
        sprite_atlas_sampler = c.atlas ? samplers[1] : 0;
        Push({Shape::OpaqueRect, 0, 0, 4, 4});
        // Set after the push, so the flush sees font slot 1 whatever the push left there. The rows
        // without a font keep this value too: an empty slot must fall through to the atlas or the
        // native copy.
        dialogue_font_batch = 1;
        Draw_FlushBuffer();
        GLint texture = 0, sampler = 0;
        // Binding queries answer for the active texture unit, so unit 2 is selected for the two
        // reads and unit 0 is made active again afterwards.
        glActiveTexture(GL_TEXTURE2);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(GLuint(texture), c.texture) << c.name;
        EXPECT_EQ(GLuint(sampler), c.sampler) << c.name;
    }
    // The globals get their own names back before the temporary objects are deleted, so they do
    // not refer to deleted textures or samplers.
    native_fonts[1] = saved_font;
    sprite_atlas_texture = saved_atlas;
    sprite_atlas_sampler = saved_atlas_sampler;
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(2, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(2, textures);
    glDeleteSamplers(2, samplers);
}

// --------------------------------------------------- copies and failures --

TEST_F(Flush, TexturedBatchRefreshesTheSampledCopyFirst) {
    const uint16_t word = 0x7C1F;
    // Written straight into the render texture, past the drawing code, so the changed pixel has to
    // be marked dirty by hand on the next line.
    gltest::WriteWords(vram_render, 700, 300, 1, 1, &word);
    MarkVramDirty({700, 300, 1, 1});

    // Untextured: the sampled copy stays as it was.
    Push({Shape::OpaqueRect, 0, 0, 4, 4});
    Draw_FlushBuffer();
    // Still the 0 from set-up: an untextured batch does not read the sampled copy, so the pending
    // area is left waiting.
    EXPECT_EQ(gltest::ReadWords(vram_sample, 700, 300, 1, 1)[0], 0);

    // Textured (a raw-textured 8 x 8 sprite): copied before drawing.
    PushWords({Cmd(0x75), XY(0, 0), 0});
    Draw_FlushBuffer();
    EXPECT_EQ(gltest::ReadWords(vram_sample, 700, 300, 1, 1)[0], word);
}

// The whole scissor is marked, not just the 4 x 4 rectangle drawn: x from 40 to 240 and y from 30
// to 130. The comparisons are one-sided because a larger dirty area is also correct.
TEST_F(Flush, MarksTheScissorDirty) {
    scissor_rect = {40, 30, 200, 100};
    vram_dirty = {0, 0, 0, 0};
    Push({Shape::OpaqueRect, 50, 50, 4, 4});
    Draw_FlushBuffer();
    EXPECT_LE(vram_dirty.x, 40);
    EXPECT_LE(vram_dirty.y, 30);
    EXPECT_GE(vram_dirty.x + vram_dirty.w, 240);
    EXPECT_GE(vram_dirty.y + vram_dirty.h, 130);
}

// A flush without primitives must return before it counts itself, so both counters stay at zero.
TEST_F(Flush, EmptyBatchDrawsNothing) {
    Draw_FlushBuffer();
    EXPECT_EQ(Draw_GetFlushStatsForTest().flushes, 0u);
    EXPECT_EQ(Draw_GetFlushStatsForTest().draws, 0u);
}

namespace {
// Fault hook: returning true makes the named stage fail. Only the stage that makes the GL context
// current is refused; the others go on as usual.
bool RefuseContext(const char* stage) { return std::strcmp(stage, "SDL_GL_MakeCurrent") == 0; }
}  // namespace

TEST_F(Flush, WithoutACommandBufferTheBatchIsDropped) {
    Push({Shape::SemiRect, 10, 10, 10, 10});
    ASSERT_GT(n_vertices, 0);
    // Submitted before the hook is installed, so the refusal meets the flush and not this call.
    ASSERT_TRUE(SubmitCmd());
    Gpu_SetFaultHookForTest(RefuseContext);
    Draw_FlushBuffer();
    // Removed at once, so the second flush below is stopped by the recorded failure and not by the
    // hook.
    Gpu_SetFaultHookForTest(nullptr);
    EXPECT_TRUE(gpu_failed);
    EXPECT_EQ(n_vertices, 0);
    EXPECT_EQ(n_indices, 0);
    EXPECT_EQ(Draw_GetFlushStatsForTest().draws, 0u);
    // A later flush after the failure returns quietly and empties too.
    Push({Shape::SemiRect, 10, 10, 10, 10});
    n_vertices = 4;  // conversion stops after a failure; the batch is forced here
    n_indices = 6;
    Draw_FlushBuffer();
    EXPECT_EQ(n_vertices, 0);
    // Takes any quit event out of the SDL queue, and the next line clears the failure state, so
    // that later tests find a working renderer.
    SDL_FlushEvent(SDL_QUIT);
    Gpu_ClearFailureForTest();
}

// Draws one rectangle at x = 100 in native memory and at x = 120 in the interpolated target, using
// the same indices with a second set of vertices.
TEST_F(Flush, InterpolatedTargetIsDrawnWithTheInBetweenVertices) {
    GpuTexture target;
    ASSERT_TRUE(CreateGpuTexture(target, VRAM_WIDTH, VRAM_HEIGHT));
    gltest::FillWords(target, 0);
    // Both variables now refer to the same texture, so only one of them may release it.
    interpolated_vram = target;
    interpolated_scale = 1;
    interpolation_enabled = true;

    PushWords({Cmd(0x60, 0xF8F8F8), XY(100, 100), Size(10, 10)});
    ASSERT_EQ(n_vertices, 4);
    // The in-between vertices run parallel to vertex_buf, entry for entry, because the index
    // buffer is shared. Moving them by 20, more than the width of 10, keeps the two pictures from
    // overlapping.
    for (int i = 0; i < n_vertices; i++) {
        interpolated_vertices[i] = vertex_buf[i];
        interpolated_vertices[i].pgxp_pos[0] = float(vertex_buf[i].x + 20);
        interpolated_vertices[i].pgxp_pos[1] = float(vertex_buf[i].y);
        interpolated_vertices[i].pgxp_pos[2] = 1.0f;
    }
    Draw_FlushBuffer();

    // Target 1 is missing because the internal resolution is 1; the interpolated target follows
    // the native one directly.
    const std::vector<Drawn> want{{0, 0, 0, 6, 0}, {0, 1, 0, 6, 0}, {2, 0, 0, 6, 0}, {2, 1, 0, 6, 0}};
    EXPECT_EQ(Recorded(), want);
    const FlushStats& s = Draw_GetFlushStatsForTest();
    ASSERT_EQ(s.recorded, 4);
    EXPECT_EQ(s.draw[2].vertex.position_mode, 2.0f);
    // 0xF8 in each channel is 31 in five bits, which makes 0x7FFF. Pixel 105 lies in the native
    // rectangle (100..110) and 125 in the shifted one (120..130), so each picture must have one
    // and lack the other.
    EXPECT_EQ(gltest::ReadWords(vram_render, 105, 105, 1, 1)[0], 0x7FFF);
    EXPECT_EQ(gltest::ReadWords(vram_render, 125, 105, 1, 1)[0], 0);
    EXPECT_EQ(gltest::ReadWords(target, 105, 105, 1, 1)[0], 0);
    EXPECT_EQ(gltest::ReadWords(target, 125, 105, 1, 1)[0], 0x7FFF);

    interpolation_enabled = false;
    interpolated_scale = 0;
    // The global is emptied before the texture is released, so later flushes cannot draw into it.
    interpolated_vram = GpuTexture{};
    ReleaseGpuTexture(target);
}

// ---------------------------------------------------------------- pixels --

namespace {

// Random convex quads, most of them semi-transparent, flat and gouraud, over
// a random picture, in all four blending modes. (A quad is one primitive:
// its two triangles are blended against one destination copy, which is the
// console's picture only when they do not overlap, that is when it is convex.)
std::vector<std::vector<uint32_t>> RandomQuads(unsigned seed, int count) {
    // A fixed seed repeats the same packets on each call, so both scales draw the same scene. The
    // standard leaves the algorithm of uniform_int_distribution open, so another library may
    // produce different quads.
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::vector<uint32_t>> packets;
    for (int i = 0; i < count; i++) {
        // Runs for i = 0 too, so a mode word comes before the first quad and both rasterizers
        // start from the same blending mode. 300 quads get 8 such words.
        if (i % 40 == 0) {
            // A texture-page word selecting the next blending mode (no dither).
            packets.push_back({Cmd(0xE1, 0) | uint32_t(pick(0, 3) << 5)});
        }
        const bool semi = pick(0, 5) != 0;
        const bool gouraud = pick(0, 1) != 0;
        // Corners at increasing angles around a centre: convex. Around the
        // quad the console's vertices run 0, 1, 3, 2.
        const double cx = pick(42, 280), cy = pick(42, 214);
        const double start = pick(0, 359) * 3.14159265358979 / 180.0;
        int px[4], py[4];
        static constexpr int kOrder[4] = {0, 1, 3, 2};
        // Rolls four new corners around the same centre until they are convex.
        for (bool convex = false; !convex;) {
            int cross_sign = 0;
            convex = true;
            for (int k = 0; k < 4; k++) {
                // Corners are 90 degrees apart, give or take 30 each, so neighbours stay 30 to 150
                // degrees apart and their order around the centre holds. Unequal radii can still
                // dent the outline, hence the test below.
                const double angle = start + (k * 90 + pick(-30, 30)) * 3.14159265358979 / 180.0;
                // With centres in 42..280 by 42..214 and a radius of at most 40, corners lie in
                // 2..320 by 2..254, inside the compared area or on its right border.
                const double radius = pick(2, 40);
                px[kOrder[k]] = int(std::lround(cx + radius * std::cos(angle)));
                py[kOrder[k]] = int(std::lround(cy + radius * std::sin(angle)));
            }
            for (int k = 0; k < 4 && convex; k++) {
                const int a = kOrder[k], b = kOrder[(k + 1) % 4], c = kOrder[(k + 2) % 4];
                // Cross product of two successive edges; its sign is the direction of the turn.
                // For (0, 0), (10, 0), (10, 10) it is 10 x 10 - 0 x 0 = 100. Convex means no two
                // turns differ in sign. Zero, from corners in line or rounded onto each other, is
                // accepted and does not set the direction.
                const long cross = long(px[b] - px[a]) * (py[c] - py[b]) - long(py[b] - py[a]) * (px[c] - px[b]);
                const int sign = cross > 0 ? 1 : cross < 0 ? -1 : 0;
                if (sign != 0 && cross_sign != 0 && sign != cross_sign) convex = false;
                if (sign != 0) cross_sign = sign;
            }
        }
        auto colour = [&] { return uint32_t(pick(0, 0xFFFFFF)); };
        // Adds the flags to the flat quad command: gouraud and semi-transparent together give
        // 0x3A.
        const uint32_t code = 0x28 | (gouraud ? 0x10 : 0) | (semi ? 0x02 : 0);
        std::vector<uint32_t> words{Cmd(code, colour())};
        // The command word already holds the first colour, so a gouraud quad adds one only before
        // the later three corners: 8 words, against 5 for a flat quad.
        for (int v = 0; v < 4; v++) {
            if (gouraud && v > 0) words.push_back(colour());
            words.push_back(XY(px[v], py[v]));
        }
        packets.push_back(words);
    }
    return packets;
}

}  // namespace

// The native picture is the console's whether or not a scaled target is
// drawn beside it.
TEST_F(Flush, RandomSemiTransparentQuadsMatchTheSoftwareRasterizer) {
    constexpr int kW = 320, kH = 256;
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        if (scale > 1) UseScale(scale);
        Draw_ResetFlushStatsForTest();
        // Seeded anew for each scale, so both rounds begin with the same picture.
        std::mt19937 rng(7);
        std::vector<uint16_t> picture(size_t(kW) * kH);
        // Keeps the top bit, the mask bit, clear in the starting picture.
        for (uint16_t& p : picture) p = uint16_t(rng() & 0x7FFF);
        const RECT area{0, 0, kW, kH};

        // Both sides load the same picture, replacing the result of the previous round.
        SoftwareRasterizer_Reset();
        software_rasterizer.load_image(&area, picture.data());
        Draw_LoadImage(&area, picture.data());

        for (const std::vector<uint32_t>& words : RandomQuads(11, 300)) {
            std::vector<uint64_t> slots(words.begin(), words.end());
            // Mode words go to the two rasterizers through their own setters; only drawing packets
            // reach push_prim.
            if (words[0] >> 24 == 0xE1) {
                const ParamDrawTexpageMode mode = std::bit_cast<ParamDrawTexpageMode>(words[0] & 0xFFFFFF);
                software_rasterizer.texpage_mode(mode);
                Draw_SetTexpageMode(mode);
                continue;
            }
            const int n = int(slots.size());
            // The return values are compared as well, so the two sides must agree on each packet
            // and not only on the final picture.
            EXPECT_EQ(Draw_PushPrim(slots.data(), n), software_rasterizer.push_prim(slots.data(), n));
        }
        Draw_FlushBuffer();
        // Makes sure the scene really splits into many batches, or the pixel comparison would say
        // little about them. The threshold doubles at scale 2 because batches are counted for each
        // target.
        EXPECT_GT(Draw_GetFlushStatsForTest().semi_batches, 20u * unsigned(scale == 1 ? 1 : 2)) << "many batches";

        std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
        ASSERT_TRUE(DownloadVramRegionAsRGBA8888(0, 0, kW, kH, rgba.data()));
        const uint16_t* soft = SoftwareRasterizer_GetVram();
        int differ = 0;
        std::string first;
        for (int y = 0; y < kH; y++) {
            for (int x = 0; x < kW; x++) {
                const uint16_t gpu = gltest::ToWord(&rgba[(size_t(y) * kW + size_t(x)) * 4]);
                // The software picture is a full video memory, so its rows are SW_VRAM_WIDTH
                // apart, while the downloaded region is packed at kW.
                const uint16_t want = soft[y * SW_VRAM_WIDTH + x];
                // Each mismatch is counted, but the increment compares against zero first, so only
                // the first one is written out.
                if (gpu != want && differ++ == 0) {
                    first = std::to_string(x) + "," + std::to_string(y) + ": gpu " + std::to_string(gpu) +
                            " software " + std::to_string(want);
                }
            }
        }
        EXPECT_EQ(differ, 0) << "first difference at " << first;
    }
    SoftwareRasterizer_Reset();
}
