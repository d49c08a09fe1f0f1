// Primitive conversion without GL: the converter runs in conversion-only mode
// with the flush replaced by a recorder, and its batch is read back vertex by
// vertex. Slot counts and plane values are checked against the software
// rasterizer, the reference for every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "lumo/log.h"
#include "lumo/pgxp.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"
#include "platform/render/software_rasterizer.h"

namespace converttest {
namespace {

// The command code fills the top byte and the colour is masked to 24 bits, so a colour can't spill
// into the code. Cmd(0x60, 0x112233) gives 0x60112233.
uint32_t Cmd(uint32_t c, uint32_t rgb = 0) { return c << 24 | (rgb & 0xFFFFFF); }
// Coordinates are 11-bit two's complement fields, x in the low half and y in the high half.
// Masking is what lets a test pass negative values: x = -5 is stored as 0x7FB.
uint32_t XY(int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; }
// The upper half of a texture word means something different for each vertex. The converter takes
// the first vertex's as the value that ends up in `c` and the second vertex's as the texture page.
uint32_t Tex(int u, int v, uint16_t hi = 0) { return uint32_t(u & 0xFF) | uint32_t(v & 0xFF) << 8 | uint32_t(hi) << 16; }
// Fields are a full 16 bits wide here, not 11, so a negative size survives as a value such as
// 0xFFFC for -4. The malformed-size cases depend on that.
uint32_t Size(int w, int h) { return uint32_t(w & 0xFFFF) | uint32_t(h & 0xFFFF) << 16; }
// Red is the low byte. A colour written as a hex literal therefore reads blue, green, red:
// 0x112233 has red 0x33 and blue 0x11.
uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
// Terminator word that closes a polyline packet; the converter compares against it unless the
// code's raw bit is set.
constexpr uint32_t kEnd = 0x55555555u;

// Flushes seen by the recorder, with the batch size each one found.
struct FlushRecord {
    int count = 0;
    // One entry per flush, holding the batch size just before it was emptied, so element 0 belongs
    // to the first flush.
    std::vector<int> vertices, indices;
} g_flushes;

// Stands in for the real flush. The sizes have to be recorded before Draw_ResetBuffer zeroes them,
// and the reset itself is required: the converter counts on a flush to make room for the primitive
// it is about to add.
void RecordFlush() {
    g_flushes.count++;
    g_flushes.vertices.push_back(n_vertices);
    g_flushes.indices.push_back(n_indices);
    Draw_ResetBuffer();
}

std::vector<std::string> g_warnings;
// Keeps warnings only, so that messages of other levels don't disturb a test that counts them.
void CollectLog(int level, const char* message) {
    if (level == LUMO_LOG_WARN) g_warnings.emplace_back(message);
}

// Every case converts into an empty batch with the drawing state at its
// start-up values, and leaves the state as it found it.
class Convert : public ::testing::Test {
protected:
    // The current state is saved before anything is changed, since TearDown puts back exactly what
    // was captured here. Conversion-only mode and the recorder are installed before the first test
    // primitive, so a flush never reaches GL.
    void SetUp() override {
        saved_ = gltest::DrawingState{};
        saved_pgxp_[0] = pgxp_active;
        saved_pgxp_[1] = pgxp_effect_enabled;
        saved_pgxp_[2] = pgxp_effect_mode;
        Draw_SetConversionOnlyForTest(true);
        Draw_SetFlushHookForTest(RecordFlush);
        Draw_ResetBuffer();
        cur_tpage = 0;
        s_dither = 0;
        dither_mode = LUMO_DITHER_AUTO;
        // The neutral texture window: AND masks of 0xFF for u and v, OR values of 0. It equals
        // what Draw_SetTextureWindow gives for a zero mask.
        cur_twin = 0x0000FFFF;
        draw_offset = {0, 0};
        // Equal source and target widths make the horizontal grid an identity, so x positions come
        // out as the packet states them.
        draw_grid_source_width = draw_grid_target_width = 1;
        geometry_correction = effect_geometry_correction = false;
        g_flushes = FlushRecord{};
        g_warnings.clear();
    }
    // The batch is emptied while the recorder is still installed, so that no test vertices remain
    // queued once the real flush is back. The saved drawing state is restored last, over whatever
    // the calls before it changed.
    void TearDown() override {
        Draw_ResetBuffer();
        Lumo_PgxpSetActive(saved_pgxp_[0]);
        Lumo_PgxpSetEffectEnabled(saved_pgxp_[1]);
        Lumo_GteSetPgxpEffectMode(saved_pgxp_[2]);
        Lumo_LogSetObserverForTest(nullptr);
        // A sprite selection waits for the next primitive, and the atlas it points to can be a
        // local of the test body. Clearing it keeps a dangling pointer from reaching the next
        // test.
        next_sprite_atlas = nullptr;
        next_sprite_cell = 0;
        next_sprite_extension = 0;
        Draw_SetFlushHookForTest(nullptr);
        Draw_SetConversionOnlyForTest(false);
        saved_.Restore();
    }

    // Converts a packet held in a buffer of exactly `available` slots (all
    // its words by default), so that a read past them is a memory error.
    int Push(const std::vector<uint32_t>& words, int available = -1) {
        const size_t n = available < 0 ? words.size() : size_t(available);
        // Copies no more than the packet holds; the resize that follows fills further slots with
        // zero. A 3-word packet with 4 available slots becomes its 3 words and one zero slot.
        slots_.assign(words.begin(), words.begin() + std::min(n, words.size()));
        slots_.resize(n);
        // The vector is reused between pushes and would otherwise keep the capacity of an earlier,
        // longer packet. A read past `n` would then land in owned memory and go unnoticed by a
        // memory checker.
        slots_.shrink_to_fit();
        return Draw_PushPrim(slots_.data(), int(n));
    }

    const uint64_t* Slots() const { return slots_.data(); }

private:
    std::vector<uint64_t> slots_;
    gltest::DrawingState saved_;
    int saved_pgxp_[3];
};

// ------------------------------------------------------------ polygons --

struct PolygonShape {
    uint32_t code;
    // `slots` is the packet length the converter must return. `vertices` counts what lands in the
    // batch, which for a quad is 6 rather than the packet's 4.
    int slots, vertices;
};

// Words of a polygon packet with vertices at (10 + 8i, 20 + 4i^2).
std::vector<uint32_t> Polygon(uint32_t code, uint32_t colour = Rgb(200, 100, 50)) {
    // Code bits choose the layout: 8 adds a fourth vertex, 0x10 a colour for each vertex after the
    // first, 4 a texture word for each vertex. Code 0x3C thus has 1 command, 4 positions, 3
    // colours and 4 texture words, 12 in total.
    const int nv = (code & 8) ? 4 : 3;
    std::vector<uint32_t> w{Cmd(code, colour)};
    for (int i = 0; i < nv; i++) {
        // The first vertex has no colour word of its own because its colour travels in the command
        // word.
        if ((code & 0x10) && i > 0) w.push_back(Rgb(10 * i, 20 * i, 30 * i));
        // The squared term bends the points, (10,20), (18,24), (26,36), (34,56), so that neither
        // triangle of a quad is degenerate.
        w.push_back(XY(10 + 8 * i, 20 + 4 * i * i));
        // Vertex 0 supplies 0x7FC0 and vertex 1 the page 0x0185. The later vertices carry 0, which
        // would show up if the converter took either value from the wrong vertex.
        if (code & 4) w.push_back(Tex(16 * i, 8 * i, i == 0 ? 0x7FC0 : i == 1 ? 0x0185 : 0));
    }
    return w;
}

TEST_F(Convert, PolygonShapesGiveTheirVerticesIndicesAndSlots) {
    const PolygonShape shapes[] = {
        {0x20, 4, 3},  {0x28, 5, 6},  {0x24, 7, 3},  {0x2C, 9, 6},
        {0x30, 6, 3},  {0x38, 8, 6},  {0x34, 9, 3},  {0x3C, 12, 6},
    };
    for (const PolygonShape& s : shapes) {
        SCOPED_TRACE(s.code);
        // Pushes accumulate in one batch, so each case has to start from an empty one for the
        // counts and vertex_buf[0] to be its own.
        Draw_ResetBuffer();
        EXPECT_EQ(Push(Polygon(s.code)), s.slots);
        EXPECT_EQ(n_vertices, s.vertices);
        // Polygons don't share corners through the index buffer: there is one index per vertex, in
        // plain ascending order.
        EXPECT_EQ(n_indices, s.vertices);
        EXPECT_EQ(vertex_cur, vertex_buf + s.vertices);
        EXPECT_EQ(index_cur, index_buf + s.vertices);
        for (int i = 0; i < s.vertices; i++) EXPECT_EQ(index_buf[i], i);
        EXPECT_EQ(batch_has_texture, (s.code & 4) != 0);
        EXPECT_TRUE(vertex_buf[0].t & kVertexPolygon);
    }
}

TEST_F(Convert, AQuadIsItsFirstTriangleAndACopyOfVerticesOneTwoThree) {
    // Bit 2 of the code requests semi-transparency, which the converter stores in vertex alpha:
    // 128 for a blended vertex, 129 on the vertex that opens the second triangle, 255 when opaque.
    ASSERT_EQ(Push(Polygon(0x2A)), 5);  // flat, semi-transparent quad
    // Entries 3, 4 and 5 of the batch repeat packet vertices 1, 2 and 3, so vertices 1 and 2 are
    // stored twice.
    const int copies[3] = {1, 2, 3};
    const int xs[4] = {10, 18, 26, 34}, ys[4] = {20, 24, 36, 56};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(vertex_buf[i].x, xs[i]);
        EXPECT_EQ(vertex_buf[3 + i].x, xs[copies[i]]);
        EXPECT_EQ(vertex_buf[3 + i].y, ys[copies[i]]);
    }
    EXPECT_EQ(vertex_buf[0].a, 128);
    EXPECT_EQ(vertex_buf[3].a, 129);  // first vertex of the further triangle
    EXPECT_EQ(vertex_buf[4].a, 128);
    Draw_ResetBuffer();
    ASSERT_EQ(Push(Polygon(0x28)), 5);
    for (int i = 0; i < 6; i++) EXPECT_EQ(vertex_buf[i].a, 255);
}

// Bit 1 of the code means raw texture, for which the colour is replaced by 128, the neutral
// factor. Otherwise shaded codes use each vertex's colour, (10, 20, 30) for vertex 1, and flat
// codes repeat the command word's (200, 100, 50).
TEST_F(Convert, PolygonColoursFollowShadingAndModulation) {
    struct Case {
        uint32_t code;
        uint8_t r1, g1, b1;  // vertex 1's colour
        uint8_t r0;          // vertex 0's red
    } cases[] = {
        {0x3D, 128, 128, 128, 128},  // raw textured gouraud: neutral everywhere
        {0x25, 128, 128, 128, 128},  // raw textured flat
        {0x34, 10, 20, 30, 200},     // modulated gouraud keeps per-vertex colours
        {0x30, 10, 20, 30, 200},
        {0x24, 200, 100, 50, 200},   // flat copies vertex 0
        {0x20, 200, 100, 50, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Draw_ResetBuffer();
        Push(Polygon(c.code));
        EXPECT_EQ(vertex_buf[0].r, c.r0);
        EXPECT_EQ(vertex_buf[1].r, c.r1);
        EXPECT_EQ(vertex_buf[1].g, c.g1);
        EXPECT_EQ(vertex_buf[1].b, c.b1);
        // None of the listed codes has the semi-transparency bit, so the vertices stay opaque
        // whichever way they are coloured.
        EXPECT_EQ(vertex_buf[2].a, 255);
    }
}

TEST_F(Convert, TexturedPolygonsCarryTheirOwnPageAndUntexturedOnesTheCurrentOne) {
    // A value different from the packet's 0x185, so the test can tell which page was used and
    // whether the current one was overwritten.
    cur_tpage = 0x1A3;
    Push(Polygon(0x24));
    EXPECT_EQ(vertex_buf[0].t, kVertexPolygon | 0x185);
    // Vertex 2's own texture word has a zero upper half; 0x7FC0 came from vertex 0 and is copied
    // to the whole polygon.
    EXPECT_EQ(vertex_buf[2].c, 0x7FC0);
    EXPECT_EQ(vertex_buf[1].u, 16);
    EXPECT_EQ(vertex_buf[1].v, 8);
    EXPECT_EQ(cur_tpage, 0x1A3);  // the packet's page does not stay
    Draw_ResetBuffer();
    Push(Polygon(0x20));
    EXPECT_EQ(vertex_buf[0].t, kVertexUntextured | kVertexPolygon | 0x1A3);
    // Untextured primitives have no such word in the packet, and the converter stores 0xFFFF in
    // its place.
    EXPECT_EQ(vertex_buf[0].c, 0xFFFF);
}

// A primitive is dithered when the user's mode allows it, the game has requested it and its kind
// qualifies. Lines qualify, and so do polygons that are shaded or have a modulated texture; raw
// textures, flat untextured polygons and rectangles don't.
TEST_F(Convert, DitheringFollowsTheSoftwareRasterizersRule) {
    struct Case {
        uint32_t code;
        LumoDitherMode mode;
        int requested;
        bool dithered;
    } cases[] = {
        {0x24, LUMO_DITHER_AUTO, 1, true},   // flat textured modulated
        {0x24, LUMO_DITHER_OFF, 1, false},   // the user's option wins
        {0x24, LUMO_DITHER_AUTO, 0, false},  // not requested by the game
        {0x25, LUMO_DITHER_AUTO, 1, false},  // raw texture
        {0x30, LUMO_DITHER_AUTO, 1, true},   // shaded untextured
        {0x34, LUMO_DITHER_AUTO, 1, true},
        {0x20, LUMO_DITHER_AUTO, 1, false},  // flat untextured
        {0x40, LUMO_DITHER_AUTO, 1, true},   // lines, flat ones too
        {0x40, LUMO_DITHER_OFF, 1, false},
        {0x64, LUMO_DITHER_AUTO, 1, false},  // rectangles never
        {0x60, LUMO_DITHER_AUTO, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Draw_ResetBuffer();
        dither_mode = c.mode;
        s_dither = c.requested;
        std::vector<uint32_t> words;
        if (c.code >= 0x60) {
            words = {Cmd(c.code, 0x404040), XY(4, 4)};
            if (c.code & 4) words.push_back(Tex(0, 0));
            words.push_back(Size(8, 8));
        } else if (c.code >= 0x40) {
            // The end points must differ: a one-point line is never dithered, whatever the
            // settings, and would make the line case fail.
            words = {Cmd(c.code, 0x404040), XY(0, 0), XY(9, 3)};
        } else {
            words = Polygon(c.code);
        }
        Push(words);
        // vertex_buf keeps old contents after a reset, so without this check a primitive that drew
        // nothing would be judged by the previous case's vertex.
        ASSERT_GT(n_vertices, 0);
        EXPECT_EQ((vertex_buf[0].t & kVertexDither) != 0, c.dithered);
    }
}

// With every bit of the halfword set, only the low nine reach cur_tpage, the dither request goes
// to s_dither and the rest is dropped. 0x0025 fits in the nine bits and clears the request again.
TEST_F(Convert, SetTexpageModeKeepsNineBitsAndTheDitherBit) {
    Draw_SetTexpageMode(std::bit_cast<ParamDrawTexpageMode>(0xFFFFu));
    EXPECT_EQ(cur_tpage, 0x1FF);
    EXPECT_EQ(s_dither, 1);
    Draw_SetTexpageMode(std::bit_cast<ParamDrawTexpageMode>(0x0025u));
    EXPECT_EQ(cur_tpage, 0x25);
    EXPECT_EQ(s_dither, 0);
}

// The arguments are mask x, mask y, offset x and offset y in units of 8 texels. The packed bytes
// are the AND masks for u and v, then the OR values for u and v.
TEST_F(Convert, TextureWindowIsPackedIntoEveryVertex) {
    Draw_SetTextureWindow(1, 2, 1, 3);
    // Mask 1 gives ~8 = 0xF7 and mask 2 gives ~16 = 0xEF. Offsets count only where the mask has
    // bits: 1 & 1 = 1 gives 8, and 3 & 2 = 2 gives 16, not 24.
    EXPECT_EQ(cur_twin, 0xF7u | 0xEFu << 8 | 8u << 16 | 16u << 24);
    // A zero mask cancels the offsets of 31, which leaves the neutral window.
    Draw_SetTextureWindow(0, 0, 31, 31);
    EXPECT_EQ(cur_twin, 0x0000FFFFu);
    Draw_SetTextureWindow(31, 31, 31, 31);
    EXPECT_EQ(cur_twin, 0x07u | 0x07u << 8 | 0xF8u << 16 | 0xF8u << 24);
    Push(Polygon(0x24));
    for (int i = 0; i < 3; i++) EXPECT_EQ(vertex_buf[i].twin, cur_twin);
}

// ---------------------------------------------------------------- planes --

// The plane of every attribute, rebuilt from vertex 0's value and the
// gradients in the 32-bit accumulator the software rasterizer uses.
int PlaneAt(const Vertex& v0, int k, int x, int y) {
    // Attributes 0 and 1 are u and v, 2 to 4 are red, green and blue; gradients are stored in the
    // same order as x, y pairs.
    const float value = k < 2 ? v0.polygon_uv[k] : v0.polygon_rgb[k - 2];
    // Twelve fractional bits: a value of 100.5 becomes 411648, and shifting right by 12 gives 100
    // again.
    uint32_t acc = uint32_t(int64_t(std::llround(double(value) * 4096.0)));
    // Unsigned arithmetic wraps modulo 2^32, so points left of or above vertex 0 and negative
    // gradients still add up correctly. The same sum in signed integers could overflow, which is
    // undefined.
    acc += v0.polygon_gradient[2 * k] * uint32_t(x - v0.x) + v0.polygon_gradient[2 * k + 1] * uint32_t(y - v0.y);
    return int((acc >> 12) & 0xFF);
}

// Each triangle is drawn by the software rasterizer and converted from the same words; the plane
// stored in the vertices is then evaluated at each pixel that was drawn. The set covers both
// windings, ties for the leftmost vertex and a vertical left edge, where the choice of anchor
// could differ.
TEST_F(Convert, ShadedTrianglePlanesReproduceTheSoftwareRasterizersPixels) {
    struct Tri {
        int x[3], y[3];
        uint32_t c[3];
    } tris[] = {
        {{0, 40, 0}, {0, 0, 40}, {Rgb(8, 8, 8), Rgb(255, 40, 9), Rgb(30, 250, 200)}},
        {{0, 0, 40}, {0, 40, 0}, {Rgb(8, 8, 8), Rgb(255, 40, 9), Rgb(30, 250, 200)}},  // other winding
        {{30, 5, 5}, {0, 10, 37}, {Rgb(100, 9, 77), Rgb(13, 201, 66), Rgb(240, 240, 12)}},  // tie at the left
        {{5, 30, 5}, {37, 0, 10}, {Rgb(100, 9, 77), Rgb(13, 201, 66), Rgb(240, 240, 12)}},
        {{3, 61, 17}, {2, 9, 50}, {Rgb(9, 250, 128), Rgb(177, 8, 33), Rgb(64, 99, 255)}},
        {{12, 12, 50}, {3, 45, 20}, {Rgb(255, 255, 255), Rgb(8, 8, 8), Rgb(120, 60, 30)}},  // vertical left edge
    };
    for (const Tri& t : tris) {
        SCOPED_TRACE(testing::Message() << t.x[0] << "," << t.y[0] << " " << t.x[1] << "," << t.y[1] << " " << t.x[2]
                                        << "," << t.y[2]);
        const std::vector<uint32_t> words{Cmd(0x30, t.c[0]), XY(t.x[0], t.y[0]), t.c[1], XY(t.x[1], t.y[1]),
                                          t.c[2], XY(t.x[2], t.y[2])};
        // Video memory must start out as zero, because a non-zero word is what marks a pixel as
        // drawn.
        SoftwareRasterizer_Reset();
        std::vector<uint64_t> sw(words.begin(), words.end());
        ASSERT_EQ(software_rasterizer.push_prim(sw.data(), int(sw.size())), 6);
        Draw_ResetBuffer();
        ASSERT_EQ(Push(words), 6);
        const Vertex& v0 = vertex_buf[0];
        int drawn = 0;
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                const uint16_t px = SoftwareRasterizer_GetVram()[y * SW_VRAM_WIDTH + x];
                // Colour channels in the table are at least 8, so a corner is at least 1 in its
                // 5-bit field. That keeps drawn pixels apart from the zero background.
                if (px == 0) continue;
                drawn++;
                // Software pixels hold 5 bits per channel, so the 8-bit plane value drops its low
                // three bits before the comparison.
                ASSERT_EQ(px & 0x1F, PlaneAt(v0, 2, x, y) >> 3) << x << "," << y;
                ASSERT_EQ((px >> 5) & 0x1F, PlaneAt(v0, 3, x, y) >> 3) << x << "," << y;
                ASSERT_EQ((px >> 10) & 0x1F, PlaneAt(v0, 4, x, y) >> 3) << x << "," << y;
            }
        }
        // Guards against an empty pass: with nothing drawn, the loop above would compare no pixel
        // at all.
        EXPECT_GT(drawn, 100);
    }
}

// Converting vertices 1, 2 and 3 as a separate triangle must give the same values and gradients as
// the quad's second half. Vertices 1 at (0, 0) and 3 at (0, 30) share the leftmost column, so both
// paths also have to settle the tie alike.
TEST_F(Convert, AQuadsSecondTriangleHasThePlanesOfTriangleOneTwoThree) {
    const uint32_t c[4] = {Rgb(10, 20, 30), Rgb(200, 30, 90), Rgb(9, 250, 4), Rgb(128, 128, 0)};
    const int x[4] = {40, 0, 40, 0}, y[4] = {0, 0, 30, 30};  // vertices 1 and 3 tie at the left
    Push({Cmd(0x38, c[0]), XY(x[0], y[0]), c[1], XY(x[1], y[1]), c[2], XY(x[2], y[2]), c[3], XY(x[3], y[3])});
    Vertex quad[6];
    // The quad is copied out because the next push reuses the same vertex buffer.
    std::copy(vertex_buf, vertex_buf + 6, quad);
    Draw_ResetBuffer();
    Push({Cmd(0x30, c[1]), XY(x[1], y[1]), c[2], XY(x[2], y[2]), c[3], XY(x[3], y[3])});
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(quad[3 + i].polygon_rgb[k], vertex_buf[i].polygon_rgb[k]);
        for (int k = 0; k < 10; k++) EXPECT_EQ(quad[3 + i].polygon_gradient[k], vertex_buf[i].polygon_gradient[k]);
    }
}

// The gradients are exact 64-bit quotients truncated toward zero, also for
// extreme shapes (slivers, the whole coordinate range) and steep planes.
TEST_F(Convert, GradientsAreTheTruncatedQuotientsForAnyShape) {
    // A fixed seed makes the 2000 shapes the same in each run, so the `n` in a failure message
    // identifies a repeatable case.
    uint32_t seed = 12345;
    auto next = [&](int range) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after short periods, so they are shifted
        // out before the range is applied.
        return int((seed >> 8) % uint32_t(range));
    };
    for (int n = 0; n < 2000; n++) {
        // Spread 2048 covers the 11-bit range from -1024 to 1023, 64 gives ordinary triangles, and
        // 4 keeps points within -2 to 1, where slivers and zero areas are frequent.
        const int spread = n % 3 == 0 ? 2048 : n % 3 == 1 ? 64 : 4;
        int x[3], y[3], u[3], v[3], c[3][3];
        for (int i = 0; i < 3; i++) {
            x[i] = next(spread) - spread / 2;
            y[i] = next(spread) - spread / 2;
            u[i] = next(256), v[i] = next(256);
            for (int k = 0; k < 3; k++) c[i][k] = next(256);
        }
        Draw_ResetBuffer();
        std::vector<uint32_t> words{Cmd(0x34, Rgb(c[0][0], c[0][1], c[0][2]))};
        for (int i = 0; i < 3; i++) {
            if (i > 0) words.push_back(Rgb(c[i][0], c[i][1], c[i][2]));
            words.push_back(XY(x[i], y[i]));
            words.push_back(Tex(u[i], v[i], 0));
        }
        ASSERT_EQ(Push(words), 9);
        // Twice the signed area; its sign follows the winding and carries into the quotients
        // below, so it must not be made positive.
        const int64_t area = int64_t(x[1] - x[0]) * (y[2] - y[0]) - int64_t(y[1] - y[0]) * (x[2] - x[0]);
        for (int k = 0; k < 5; k++) {
            const int a[3] = {k == 0 ? u[0] : k == 1 ? v[0] : c[0][k - 2], k == 0 ? u[1] : k == 1 ? v[1] : c[1][k - 2],
                              k == 0 ? u[2] : k == 1 ? v[2] : c[2][k - 2]};
            int64_t dx = 0, dy = 0;
            if (area != 0) {
                // Multiplying by 4096 before dividing keeps the fraction, and integer division
                // truncates toward zero. For (0,0), (40,0), (0,40) with red going from 8 to 255
                // along x, 40 * 247 * 4096 / 1600 = 25292.8 becomes 25292.
                dx = (int64_t(y[2] - y[0]) * (a[1] - a[0]) - int64_t(y[1] - y[0]) * (a[2] - a[0])) * 4096 / area;
                dy = (int64_t(x[1] - x[0]) * (a[2] - a[0]) - int64_t(a[1] - a[0]) * (x[2] - x[0])) * 4096 / area;
            }
            // The quotient is at most 2047 * 255 * 4096 = 2138050560 in size, just inside the
            // signed 32-bit range, so the cast keeps its full two's complement value. Vertex 1 is
            // read because a triangle's planes are repeated in its vertices.
            ASSERT_EQ(vertex_buf[1].polygon_gradient[2 * k], uint32_t(dx)) << n << " attribute " << k;
            ASSERT_EQ(vertex_buf[1].polygon_gradient[2 * k + 1], uint32_t(dy)) << n << " attribute " << k;
        }
    }
}

TEST_F(Convert, ZeroAreaTriangleHasNoGradientsAndTheAnchorsValuePlusAHalf) {
    // The points (5,5), (10,10) and (20,20) lie on one line, so the area is 5 * 15 - 5 * 15 = 0
    // and there is nothing to divide by.
    Push({Cmd(0x34, Rgb(50, 60, 70)), XY(5, 5), Tex(100, 30, 0), Rgb(90, 9, 9), XY(10, 10), Tex(140, 60, 0),
          Rgb(1, 2, 3), XY(20, 20), Tex(7, 9, 0)});
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 10; k++) EXPECT_EQ(vertex_buf[i].polygon_gradient[k], 0u);
        // The anchor is the leftmost vertex, (5, 5).
        EXPECT_EQ(vertex_buf[i].polygon_uv[0], 100.5f);
        EXPECT_EQ(vertex_buf[i].polygon_uv[1], 30.5f);
        EXPECT_EQ(vertex_buf[i].polygon_rgb[0], 50.5f);
        EXPECT_EQ(vertex_buf[i].polygon_rgb[2], 70.5f);
        EXPECT_EQ(vertex_buf[i].polygon_coverage[6], 0);
        EXPECT_EQ(vertex_buf[i].polygon_coverage[7], 0);
    }
}

TEST_F(Convert, CoverageAndTextureBoundsDescribeTheTriangle) {
    // Coverage holds the three positions in packet order, then the sign of the doubled area and
    // its size limited to 16 bits: 0 * 0 - 300 * 400 = -120000 becomes -1 and 32767.
    Push({Cmd(0x24, 0x808080), XY(0, 0), Tex(10, 200, 0), XY(0, 300), Tex(90, 20, 0), XY(400, 0), Tex(50, 70, 0)});
    const Vertex& v = vertex_buf[2];
    const int16_t coverage[8] = {0, 0, 0, 300, 400, 0, -1, 32767};  // area -120000
    for (int k = 0; k < 8; k++) EXPECT_EQ(v.polygon_coverage[k], coverage[k]) << k;
    // Bounds are minimum u, minimum v, maximum u, maximum v, each taken over the three vertices
    // separately; 10 and 20 come from different vertices.
    EXPECT_EQ(v.uv_bounds[0], 10.0f);
    EXPECT_EQ(v.uv_bounds[1], 20.0f);
    EXPECT_EQ(v.uv_bounds[2], 90.0f);
    EXPECT_EQ(v.uv_bounds[3], 200.0f);
}

// ------------------------------------------------------ precise positions --

class ConvertPrecise : public Convert {
protected:
    // A triangle whose vertex slots carry precise records of depths `w`;
    // `effect` records them as effect geometry.
    int PushPrecise(const float w[3], bool effect = false, uint32_t code = 0x30) {
        Lumo_PgxpSetActive(1);
        Lumo_PgxpSetEffectEnabled(1);
        Lumo_GteSetPgxpEffectMode(effect ? 1 : 0);
        const std::vector<uint32_t> words{Cmd(code, 0x404040), XY(1, 2), 0x404040, XY(30, 4), 0x404040, XY(9, 40)};
        // Slots are filled here rather than through Push, which would copy the words into another
        // buffer. The records are stored through the addresses of these slots, so the same buffer
        // has to go to the converter.
        slots_.assign(words.begin(), words.end());
        // Position words of a shaded triangle: the command is slot 0, and colours sit in slots 2
        // and 4.
        const int xy[3] = {1, 3, 5};
        for (int i = 0; i < 3; i++) {
            // The precise position (1.25 + i, 2.5 + i) deliberately disagrees with the packet's
            // integer position, so a test can see which one was used.
            Lumo_GteStorePgxpVertex(&slots_[xy[i]], words[xy[i]], 1.25f + float(i), 2.5f + float(i), w[i]);
        }
        return Draw_PushPrim(slots_.data(), int(slots_.size()));
    }
    std::vector<uint64_t> slots_;
};

// Depths 1 to 9 span a factor of nine and are all replaced by 1, while a factor of exactly eight
// is kept. A single zero depth makes the whole triangle lose its weights, shown as -1.
TEST_F(ConvertPrecise, DepthRangeAboveEightFallsBackToWeightOne) {
    // Without this switch the depths would not reach the vertices, and each weight would read -1.
    geometry_correction = true;
    const struct {
        float w[3];
        float expect[3];
    } cases[] = {
        {{1.0f, 9.0f, 5.0f}, {1.0f, 1.0f, 1.0f}},
        {{1.0f, 8.0f, 4.0f}, {1.0f, 8.0f, 4.0f}},
        {{2.0f, 0.0f, 4.0f}, {-1.0f, -1.0f, -1.0f}},  // all or nothing
    };
    for (const auto& c : cases) {
        Draw_ResetBuffer();
        ASSERT_EQ(PushPrecise(c.w), 6);
        for (int i = 0; i < 3; i++) EXPECT_EQ(vertex_buf[i].pgxp_pos[2], c.expect[i]) << i;
        EXPECT_EQ(vertex_buf[1].pgxp_pos[0], 2.25f);  // precise x and y are kept
    }
}

TEST_F(ConvertPrecise, ModelBitTwelveAndDitherBitFourteenSurviveThePageWord) {
    s_dither = 1;
    const float w[3] = {2.0f, 3.0f, 4.0f};
    ASSERT_EQ(PushPrecise(w), 6);
    const uint16_t t = vertex_buf[0].t;
    // Compared as a whole word rather than bit by bit, which also proves that no unexpected page
    // bit is set; the current page is 0 here.
    EXPECT_EQ(t, kVertexUntextured | kVertexDither | kVertexPolygon | kVertexModel);
    // Without geometry correction only the flag reaches the shader.
    EXPECT_EQ(vertex_buf[0].pgxp_pos[2], -1.0f);

    Draw_ResetBuffer();
    geometry_correction = true;
    ASSERT_EQ(PushPrecise(w), 6);
    EXPECT_TRUE(vertex_buf[2].t & kVertexModel);
    EXPECT_EQ(vertex_buf[2].pgxp_pos[2], 4.0f);

    // Effect records are precise but not model geometry.
    Draw_ResetBuffer();
    // With `geometry_correction` on and `effect_geometry_correction` off, an effect record still
    // passes its depth on, but the model flag stays clear.
    ASSERT_EQ(PushPrecise(w, true), 6);
    EXPECT_FALSE(vertex_buf[0].t & kVertexModel);
    EXPECT_EQ(vertex_buf[0].pgxp_pos[2], 2.0f);
}

TEST_F(Convert, WithoutPreciseRecordsPolygonsSitOnTheirPixelsHalf) {
    Push(Polygon(0x20));
    // Packet vertex 1 is at (18, 24). The third component, -1, marks a position without a depth.
    EXPECT_EQ(vertex_buf[1].pgxp_pos[0], 18.5f);
    EXPECT_EQ(vertex_buf[1].pgxp_pos[1], 24.5f);
    EXPECT_EQ(vertex_buf[1].pgxp_pos[2], -1.0f);
    EXPECT_FALSE(vertex_buf[1].t & kVertexModel);
}

// ----------------------------------------------------------------- lines --

struct LineCase {
    int x0, y0, x1, y1;
    // Expected corners in batch order: start, end, then the same two shifted by one pixel across
    // the line, end first.
    int qx[4], qy[4];
};

// Flat lines are drawn from left to right and steep ones from top to bottom, with the far end
// moved one pixel on so that the last point is covered. From (10, 5) to (20, 5) the quad spans x
// 10 to 21 and y 5 to 6; from (3, 1) to (4, 9) it ends at y 10 and is one pixel wide in x.
TEST_F(Convert, LineSegmentsBecomeQuadsCoveringBothEndPoints) {
    const LineCase cases[] = {
        {10, 5, 20, 5, {10, 21, 21, 10}, {5, 5, 6, 6}},
        {20, 5, 10, 5, {10, 21, 21, 10}, {5, 5, 6, 6}},  // leftward: drawn from the other end
        {3, 1, 4, 9, {3, 4, 5, 4}, {1, 10, 10, 1}},
        {4, 9, 3, 1, {3, 4, 5, 4}, {1, 10, 10, 1}},      // upward
        {7, 7, 7, 7, {7, 8, 8, 7}, {7, 7, 8, 8}},        // one point
        {0, 0, -5, 5, {-5, 1, 1, -5}, {5, 0, 1, 6}},     // diagonal: flat, leftward
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        Draw_ResetBuffer();
        ASSERT_EQ(Push({Cmd(0x40, 0x102030), XY(c.x0, c.y0), XY(c.x1, c.y1)}), 3);
        ASSERT_EQ(n_vertices, 4);
        ASSERT_EQ(n_indices, 6);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(vertex_buf[i].x, c.qx[i]) << i;
            EXPECT_EQ(vertex_buf[i].y, c.qy[i]) << i;
            EXPECT_EQ(vertex_buf[i].pgxp_pos[0], float(c.qx[i]));
            EXPECT_EQ(vertex_buf[i].pgxp_pos[2], -1.0f);
        }
        // The triangles are 0, 1, 2 and 3, 0, 2, so corner 3 opens the second one and is the one
        // that carries alpha 129 when blended.
        const uint16_t expect_idx[6] = {0, 1, 2, 3, 0, 2};
        for (int i = 0; i < 6; i++) EXPECT_EQ(index_buf[i], expect_idx[i]);
        EXPECT_EQ(vertex_buf[0].t, kVertexUntextured);
        EXPECT_EQ(vertex_buf[0].c, 0xFFFF);
    }
}

TEST_F(Convert, ShadedLineColoursTravelWithTheirPoints) {
    s_dither = 1;
    // Red belongs to (20, 5) and blue to (10, 5). Swapping the ends must swap the colours with
    // them, or the gradient would run backwards.
    Push({Cmd(0x52, Rgb(255, 0, 0)), XY(20, 5), Rgb(0, 0, 255), XY(10, 5)});
    // Drawn from (10, 5): q0 and q3 carry that point's blue.
    EXPECT_EQ(vertex_buf[0].b, 255);
    EXPECT_EQ(vertex_buf[3].b, 255);
    EXPECT_EQ(vertex_buf[1].r, 255);
    EXPECT_EQ(vertex_buf[2].r, 255);
    EXPECT_EQ(vertex_buf[0].a, 128);
    EXPECT_EQ(vertex_buf[3].a, 129);
    EXPECT_TRUE(vertex_buf[0].t & kVertexDither);

    // A one-point segment is one pixel in the start point's colour, undithered.
    Draw_ResetBuffer();
    Push({Cmd(0x50, Rgb(255, 0, 0)), XY(3, 3), Rgb(0, 0, 255), XY(3, 3)});
    for (int i = 0; i < 4; i++) EXPECT_EQ(vertex_buf[i].r, 255);
    EXPECT_FALSE(vertex_buf[0].t & kVertexDither);
}

// Bits 2 and 3 of the code select the point count: 0 and 1 mean two points, 2 means three, 3 means
// four. Non-zero values add a terminator slot. Code 0x58 has 1 command, 3 points, 2 colours and a
// terminator, 7 slots for two segments.
TEST_F(Convert, PolylinesReadTheirPointsAndTerminator) {
    const struct {
        std::vector<uint32_t> words;
        int slots, vertices;
    } cases[] = {
        {{Cmd(0x40), XY(0, 0), XY(5, 0)}, 3, 4},
        {{Cmd(0x48), XY(0, 0), XY(5, 0), XY(5, 5), kEnd}, 5, 8},
        {{Cmd(0x4C), XY(0, 0), XY(5, 0), XY(5, 5), XY(0, 5), kEnd}, 6, 12},
        {{Cmd(0x58), XY(0, 0), 0, XY(5, 0), 0, XY(5, 5), kEnd}, 7, 8},
        {{Cmd(0x44), XY(0, 0), XY(5, 0), 0}, 4, 4},                 // field 1: two points and a terminator slot
        {{Cmd(0x48), XY(0, 0), XY(5, 0), XY(5, 5), 0x12345678}, 5, 0},  // terminator missing: nothing drawn
        {{Cmd(0x49), XY(0, 0), XY(5, 0), XY(5, 5), 0x12345678}, 5, 8},  // raw bit: not checked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] >> 24);
        Draw_ResetBuffer();
        // The full length is returned even if the terminator is wrong and nothing is drawn, so a
        // caller stepping through packets still moves past this one.
        EXPECT_EQ(Push(c.words), c.slots);
        EXPECT_EQ(n_vertices, c.vertices);
        EXPECT_EQ(n_indices, c.vertices / 4 * 6);
        EXPECT_FALSE(batch_has_texture);
    }
}

// ------------------------------------------------------------ rectangles --

TEST_F(Convert, RectanglesSpanTheirSizeWithUnwrappedTextureCoordinates) {
    cur_tpage = 0x87;
    // u starts at 250 and the width is 16, so the right edge is 266. It is stored beyond 255 on
    // purpose: wrapped to 10, interpolation would run backwards across the sprite.
    ASSERT_EQ(Push({Cmd(0x64, 0x808080), XY(100, 50), Tex(250, 10, 0x1234), Size(16, 20)}), 4);
    const int x[4] = {100, 116, 100, 116}, y[4] = {50, 50, 70, 70};
    const int u[4] = {250, 266, 250, 266}, v[4] = {10, 10, 30, 30};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(vertex_buf[i].x, x[i]);
        EXPECT_EQ(vertex_buf[i].y, y[i]);
        EXPECT_EQ(vertex_buf[i].u, u[i]);
        EXPECT_EQ(vertex_buf[i].v, v[i]);
        EXPECT_EQ(vertex_buf[i].t, 0x87);
        EXPECT_EQ(vertex_buf[i].c, 0x1234);
        EXPECT_EQ(vertex_buf[i].pgxp_pos[0], float(x[i]));
        EXPECT_EQ(vertex_buf[i].pgxp_pos[2], -1.0f);
        // Bounds as wide as the 16-bit range leave the coordinates unrestricted, unlike a
        // polygon's, which enclose its own texels.
        EXPECT_EQ(vertex_buf[i].uv_bounds[0], -32768.0f);
        EXPECT_EQ(vertex_buf[i].uv_bounds[3], 32767.0f);
    }
    // Corners go top left, top right, bottom left, bottom right; the second triangle starts at
    // corner 3.
    const uint16_t expect_idx[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(index_buf[i], expect_idx[i]);
    EXPECT_TRUE(batch_has_texture);
}

// Bits 3 and 4 of the code choose the size: 0 reads a size word, 1 is one pixel, 2 is 8 x 8 and 3
// is 16 x 16. A zero or negative width or height draws nothing but still takes the packet's slots.
TEST_F(Convert, RectangleSizesAndMalformedSizes) {
    const struct {
        std::vector<uint32_t> words;
        int slots, w, h;  // w 0: nothing drawn
        uint8_t alpha3;
    } cases[] = {
        {{Cmd(0x60, 0x112233), XY(8, 8), Size(5, 7)}, 3, 5, 7, 255},
        {{Cmd(0x62, 0x112233), XY(8, 8), Size(5, 7)}, 3, 5, 7, 129},
        {{Cmd(0x68, 0x112233), XY(8, 8)}, 2, 1, 1, 255},
        {{Cmd(0x70, 0x112233), XY(8, 8)}, 2, 8, 8, 255},
        {{Cmd(0x7C, 0x112233), XY(8, 8), Tex(0, 0)}, 3, 16, 16, 255},
        {{Cmd(0x60, 0x112233), XY(8, 8), Size(0, 7)}, 3, 0, 0, 0},
        {{Cmd(0x60, 0x112233), XY(8, 8), Size(-4, 7)}, 3, 0, 0, 0},
        {{Cmd(0x64, 0x112233), XY(8, 8), Tex(0, 0), Size(3, 0xFFFF)}, 4, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] >> 24);
        Draw_ResetBuffer();
        EXPECT_EQ(Push(c.words), c.slots);
        if (c.w == 0) {
            EXPECT_EQ(n_vertices, 0);
            // There is no vertex 3 to inspect after a rejected size; the buffer would show an
            // earlier case's data.
            continue;
        }
        ASSERT_EQ(n_vertices, 4);
        EXPECT_EQ(vertex_buf[3].x - vertex_buf[0].x, c.w);
        EXPECT_EQ(vertex_buf[3].y - vertex_buf[0].y, c.h);
        EXPECT_EQ(vertex_buf[3].a, c.alpha3);
        EXPECT_EQ(vertex_buf[3].r, 0x33);
        EXPECT_EQ(vertex_buf[3].b, 0x11);
    }
}

TEST_F(Convert, RawTexturedRectangleIsNeutralGrey) {
    // Code 0x7D has the raw bit set, so the command word's colour 0x102030 must not show up in the
    // vertices.
    Push({Cmd(0x7D, 0x102030), XY(0, 0), Tex(0, 0)});
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(vertex_buf[i].r, 128);
        EXPECT_EQ(vertex_buf[i].g, 128);
    }
}

TEST_F(Convert, HdSpriteSelectionAppliesToTheNextSixteenSquareSpriteOnly) {
    // The atlas begins at global cell 241, and selecting its cell 1 addresses 242. The grid has
    // 240 columns of 68 texels (16320 / 68), so 242 falls in column 2, row 1. Skipping a 2-texel
    // border gives u = 2 * 68 + 2 = 138 and v = 68 + 2 = 70, and the 64-texel sprite ends at 202
    // and 134.
    const SpriteAtlas atlas{42, 4, 2, 241, false, false, false};
    // No coverage flags on the cell (an earlier atlas load may have left some).
    sprite_atlas_cell_alpha[242] = 0;
    sprite_atlases_enabled = true;
    next_sprite_atlas = &atlas;
    next_sprite_cell = 1;
    Push({Cmd(0x7C, 0x808080), XY(0, 0), Tex(0, 0)});
    EXPECT_EQ(next_sprite_atlas, nullptr);
    // Global cell 242: column 2, row 1 of the atlas texture's grid.
    EXPECT_FLOAT_EQ(vertex_buf[0].hd_uv[0], 138.0f / 16320.0f);
    EXPECT_FLOAT_EQ(vertex_buf[0].hd_uv[1], 70.0f / 8160.0f);
    EXPECT_FLOAT_EQ(vertex_buf[3].hd_uv[0], 202.0f / 16320.0f);
    EXPECT_FLOAT_EQ(vertex_buf[3].hd_uv[1], 134.0f / 8160.0f);
    EXPECT_EQ(vertex_buf[0].hd_uv[2], 1.0f);

    // Any other primitive takes the selection without using it.
    Draw_ResetBuffer();
    next_sprite_atlas = &atlas;
    // Measures 16 x 16 as well, but through a size word. Only the fixed-size code uses the
    // selection, and it is cleared all the same so that it can't reach a later sprite.
    Push({Cmd(0x64, 0x808080), XY(0, 0), Tex(0, 0), Size(16, 16)});
    EXPECT_EQ(next_sprite_atlas, nullptr);
    EXPECT_EQ(vertex_buf[0].hd_uv[2], 0.0f);

    // A variant that names no atlas still marks the sprite.
    Draw_ResetBuffer();
    next_sprite_extension = 2;
    Push({Cmd(0x7C, 0x808080), XY(0, 0), Tex(0, 0)});
    EXPECT_EQ(next_sprite_extension, 0u);
    // The third component tells the cases apart: 0 for no selection, 1 for an atlas cell, and here
    // extension 2 arrives as 3.
    EXPECT_EQ(vertex_buf[0].hd_uv[2], 3.0f);
}

// -------------------------------------------------------- malformed input --

TEST_F(Convert, UnsupportedCodesWarnAndTakeOneSlot) {
    Lumo_LogSetObserverForTest(CollectLog);
    // Three slots are offered but one is consumed, so a caller can step over an unknown word and
    // carry on with the next.
    EXPECT_EQ(Push({Cmd(0x1F), 0, 0}), 1);
    EXPECT_EQ(n_vertices, 0);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "code 1F not supported");
}

// Words of a whole packet of `code` with small coordinates; polylines end
// with their terminator unless `terminated` is false.
std::vector<uint32_t> Packet(uint32_t code, bool terminated = true) {
    std::vector<uint32_t> w{Cmd(code, 0x406080)};
    // Gives (3,2), (8,5), (13,14) and (18,29), curved so that the triangles have an area.
    auto vertex = [&](int i) { return XY(3 + 5 * i, 2 + 3 * i * i); };
    if (code < 0x40) {
        const int nv = (code & 8) ? 4 : 3;
        for (int i = 0; i < nv; i++) {
            if ((code & 0x10) && i > 0) w.push_back(0x203040);
            w.push_back(vertex(i));
            if (code & 4) w.push_back(Tex(i, i, 0));
        }
    } else if (code < 0x60) {
        // The two-bit field plus one, but at least two: codes 0x40 and 0x44 both have two points
        // and differ only in the terminator slot.
        const int points = std::max(int((code >> 2) & 3) + 1, 2);
        for (int i = 0; i < points; i++) {
            if ((code & 0x10) && i > 0) w.push_back(0x203040);
            w.push_back(vertex(i));
        }
        if (code & 0x0C) w.push_back(terminated ? kEnd : 0x01020304u);
    } else {
        w.push_back(vertex(1));
        if (code & 4) w.push_back(Tex(1, 2, 0));
        // A malformed packet gets a width of -6 here. Polygons and fixed-size rectangles have no
        // field to spoil, so both passes test the same words for them.
        if (((code >> 3) & 3) == 0) w.push_back(Size(terminated ? 6 : -6, 5));
    }
    return w;
}

TEST_F(Convert, SlotCountsMatchTheSoftwareRasterizerForWholeCutOffAndMalformedPackets) {
    SoftwareRasterizer_Reset();
    for (uint32_t code = 0x20; code < 0x80; code++) {
        for (bool whole : {true, false}) {
            const std::vector<uint32_t> words = Packet(code, whole);
            // Runs from a lone command word to one slot more than the packet needs, which checks
            // both the cut-off result and that a spare slot is not consumed.
            for (int available = 1; available <= int(words.size()) + 1; available++) {
                SCOPED_TRACE(testing::Message() << std::hex << code << std::dec << " available " << available
                                                << (whole ? "" : " malformed"));
                std::vector<uint64_t> sw(words.begin(), words.end());
                // Cuts the packet short or pads it with a zero slot, the same way Push does for
                // the converter.
                sw.resize(size_t(available));
                const int expected = software_rasterizer.push_prim(sw.data(), available);
                Draw_ResetBuffer();
                // The converter sees exactly `available` slots: a read past
                // them is a memory error.
                EXPECT_EQ(Push(words, available), expected);
                if (available < int(words.size())) {
                    EXPECT_EQ(n_vertices, 0) << "a cut-off packet draws nothing";
                }
            }
        }
    }
}

// ----------------------------------------------------------- batch limits --

TEST_F(Convert, ANearlyFullBatchIsFlushedBeforeThePrimitive) {
    // Each case flushes at 4092 of 4096 vertices. A triangle or rectangle would still fit in the 4
    // left, so the converter asks for more room than these need before it adds a single primitive.
    const struct {
        std::vector<uint32_t> words;
        int per_vertices, per_indices, flushed_at;  // batch size when the flush came
    } cases[] = {
        {Polygon(0x20), 3, 3, 4092},
        {Polygon(0x28), 6, 6, 4092},
        {{Cmd(0x60), XY(0, 0), Size(2, 2)}, 4, 6, 4092},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] >> 24);
        Draw_ResetBuffer();
        g_flushes = FlushRecord{};
        int pushed = 0;
        // Ends at the first flush. The limit checks inside the loop also stop it should a flush
        // never come, before the batch grows far past its arrays.
        while (g_flushes.count == 0) {
            Push(c.words);
            pushed++;
            ASSERT_LE(n_vertices, kBatchVertices);
            ASSERT_LE(n_indices, kBatchIndices);
        }
        EXPECT_EQ(g_flushes.vertices[0], c.flushed_at);
        // The last push caused the flush and is not part of the flushed batch. For triangles, 4092
        // / 3 = 1364 were in it and the 1365th push triggered it.
        EXPECT_EQ(g_flushes.vertices[0] / c.per_vertices, pushed - 1);
        EXPECT_EQ(n_vertices, c.per_vertices);  // the primitive went into the fresh batch
        EXPECT_EQ(n_indices, c.per_indices);
    }
}

TEST_F(Convert, APolylineFlushesWhenItsSegmentsWouldNotFit) {
    // 1022 rectangles leave 8 vertices free: too few for three segments.
    for (int i = 0; i < 1022; i++) Push({Cmd(0x60), XY(0, 0), Size(2, 2)});
    ASSERT_EQ(n_vertices, 4088);
    ASSERT_EQ(g_flushes.count, 0);
    Push(Packet(0x4C));
    EXPECT_EQ(g_flushes.count, 1);
    // The polyline goes into the new batch in one piece: 3 segments of 4 vertices, with none left
    // behind in the old batch.
    EXPECT_EQ(n_vertices, 12);
    EXPECT_EQ(n_indices, 18);
    // Two segments (8 vertices, 12 indices) fit exactly.
    Draw_ResetBuffer();
    g_flushes = FlushRecord{};
    for (int i = 0; i < 1022; i++) Push({Cmd(0x60), XY(0, 0), Size(2, 2)});
    // Here 4088 + 8 fills the batch completely without a flush, so for polylines the room needed
    // is computed from the segments rather than reserved generously.
    Push(Packet(0x48));
    EXPECT_EQ(g_flushes.count, 0);
    EXPECT_EQ(n_vertices, kBatchVertices);
}

// ------------------------------------------------------- state operations --

TEST_F(Convert, SetOffsetFlushesAndKeepsTheOffsetInsideVideoMemory) {
    // Leaves a triangle queued under the old offset, which has to be flushed before the offset
    // changes.
    Push(Polygon(0x20));
    // The fields are signed and then wrapped to the 1024 x 512 video memory: -1 becomes 1023
    // across and 511 down.
    Draw_SetOffset(0x7FF, 0x7FF);  // -1, -1 as 11-bit fields
    EXPECT_EQ(g_flushes.count, 1);
    EXPECT_EQ(draw_offset.x, 1023);
    EXPECT_EQ(draw_offset.y, 511);
    Draw_SetOffset(0x400, 0x300);  // -1024, 768
    EXPECT_EQ(draw_offset.x, 0);
    EXPECT_EQ(draw_offset.y, 256);
    // Only y wraps here, 600 - 512 = 88; 17 is already in range.
    Draw_SetOffset(17, 600);
    EXPECT_EQ(draw_offset.x, 17);
    EXPECT_EQ(draw_offset.y, 88);
}

// A zero width is refused before any state changes, so the old grid stays and nothing is flushed.
// Repeating the current grid succeeds without a flush, which keeps batches together.
TEST_F(Convert, HorizontalGridRejectsZeroAndFlushesOnlyOnAChange) {
    EXPECT_EQ(Draw_SetHorizontalGrid(0, 320), -1);
    EXPECT_EQ(Draw_SetHorizontalGrid(320, 0), -1);
    EXPECT_EQ(draw_grid_source_width, 1u);
    EXPECT_EQ(g_flushes.count, 0);
    EXPECT_EQ(Draw_SetHorizontalGrid(320, 368), 0);
    EXPECT_EQ(g_flushes.count, 1);
    EXPECT_EQ(draw_grid_source_width, 320u);
    EXPECT_EQ(draw_grid_target_width, 368u);
    EXPECT_EQ(Draw_SetHorizontalGrid(320, 368), 0);
    EXPECT_EQ(g_flushes.count, 1);
    // A rectangle the grid narrows to nothing draws nothing.
    EXPECT_EQ(Draw_SetHorizontalGrid(2, 1), 0);
    // The one-pixel rectangle has its edges at 0 and 1, which both land on column 0 when two
    // columns become one. Its two slots are still consumed.
    EXPECT_EQ(Push({Cmd(0x68), XY(0, 0)}), 2);
    EXPECT_EQ(n_vertices, 0);
}

// The start is only stored; setting the end flushes and applies both. The end is inclusive, so 10
// to 100 is 100 - 10 + 1 = 91 wide and 20 to 200 is 181 high.
TEST_F(Convert, AreaEndSetsTheScissorUnlessTheAreaIsInverted) {
    Draw_SetAreaStart(10, 20);
    EXPECT_EQ(g_flushes.count, 0);
    Draw_SetAreaEnd(100, 200);
    EXPECT_EQ(g_flushes.count, 1);
    EXPECT_EQ(scissor_rect.x, 10);
    EXPECT_EQ(scissor_rect.y, 20);
    EXPECT_EQ(scissor_rect.w, 91);
    EXPECT_EQ(scissor_rect.h, 181);
    Draw_SetAreaStart(300, 20);
    // The end x of 299 lies left of the start at 300. The new end is remembered, but the scissor
    // keeps its last valid rectangle and no flush takes place.
    Draw_SetAreaEnd(299, 400);
    EXPECT_EQ(g_flushes.count, 1);
    EXPECT_EQ(scissor_rect.w, 91);
    EXPECT_EQ(draw_area_end.x, 299);
}

TEST_F(Convert, ResetBufferEmptiesTheBatch) {
    // A textured packet, so that the reset has a set batch_has_texture flag to clear as well as
    // the counts.
    Push(Polygon(0x2C));
    ASSERT_TRUE(batch_has_texture);
    Draw_ResetBuffer();
    EXPECT_EQ(n_vertices, 0);
    EXPECT_EQ(n_indices, 0);
    EXPECT_EQ(vertex_cur, vertex_buf);
    EXPECT_EQ(index_cur, index_buf);
    EXPECT_FALSE(batch_has_texture);
    // Synchronizing with an empty batch has nothing to draw and reports 0.
    EXPECT_EQ(Draw_ExequeSync(), 0);
}

}  // namespace
}  // namespace converttest
