// The primitive and clear programs drawn directly through their pipelines,
// compared pixel for pixel with the software rasterizer drawing the same
// packets on the same video memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "platform/render/software_rasterizer.h"

namespace shadertest {
namespace {

// Size of the native picture in 16-bit words. It also serves as the row stride wherever a pixel is
// indexed as y * kW + x.
constexpr int kW = 1024;
constexpr int kH = 512;

// ----------------------------------------------------------- test drawing

// What one draw needs besides the vertices.
struct Pass {
    float offset_x = 0, offset_y = 0;
    // 0 places vertices by their integer x and y; 2 lets a vertex with a positive pgxp_pos[2] use
    // its precise position instead.
    float position_mode = 0;
    uint32_t features = 0;
};

// Overwrites the start of the two shared buffers, so the batch must fit their existing storage and
// stays current until the next Upload. Indices take two bytes each, matching GL_UNSIGNED_SHORT in
// DrawIndexed.
void Upload(const std::vector<Vertex>& v, const std::vector<uint16_t>& idx) {
    glBindBuffer(GL_ARRAY_BUFFER, vbuf);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(v.size() * sizeof(Vertex)), v.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The index buffer goes through the copy target because the GL_ELEMENT_ARRAY_BUFFER binding
    // belongs to the bound vertex array object; this way none has to be bound or altered.
    glBindBuffer(GL_COPY_WRITE_BUFFER, ibuf);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, GLsizeiptr(idx.size() * 2), idx.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void Blit(const GpuTexture& from, const GpuTexture& to) {
    // A blit is clipped by the scissor box, so a test left enabled would copy just part of the
    // picture.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
    glBlitFramebuffer(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws the first count indices of the last Upload. mode and pass_kind go in pairs: BLEND_ADD with
// 0, BLEND_MASK with 1, BLEND_DIRECT with 2. It leaves framebuffer 0 and no vertex array bound, so
// each call sets up its own target.
void DrawIndexed(BlendMode mode, uint32_t pass_kind, const Pass& pass, int count,
                 const GpuTexture& target = vram_render, int scale = 1) {
    PrimVertexUniforms vu{pass.offset_x, pass.offset_y, pass.position_mode, scale >= 2 ? 1.0f : 0.0f, 1.0f, 0.0f,
                          0.0f, 0.0f};
    PrimFragmentUniforms fu{pass_kind, uint32_t(scale), 1, pass.features};
    glBindBuffer(GL_UNIFORM_BUFFER, prim_vertex_ubo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof vu, &vu);
    glBindBuffer(GL_UNIFORM_BUFFER, prim_fragment_ubo);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof fu, &fu);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // The shapes sample copies, not vram_render, because reading a texture that is also the draw
    // target is undefined in OpenGL. Units 0 and 2 share the native copy and unit 1 holds the
    // blend background. A scaled target changes none of this.
    const GLuint textures[3] = {vram_sample.texture, blend_sample.texture, vram_sample.texture};
    for (int i = 0; i < 3; i++) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glBindSampler(GLuint(i), vram_sampler);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
    // The viewport alone enlarges the drawing: vertices keep native coordinates, and at scale 2 a
    // native pixel spans two target pixels each way.
    glViewport(0, 0, kW * scale, kH * scale);
    glDisable(GL_SCISSOR_TEST);
    BindPipeline(pipe_tri[mode]);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Colour mask and blending go back to their defaults so that the next draw does not inherit
    // them from this pipeline.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
}

// An opaque run: colour, then the mask bit.
void DrawOpaque(const std::vector<Vertex>& v, const std::vector<uint16_t>& idx, const Pass& pass = {}) {
    Upload(v, idx);
    // Taken before drawing, so the texture reads see video memory as it was before this primitive.
    Blit(vram_render, vram_sample);
    DrawIndexed(BLEND_ADD, 0, pass, int(idx.size()));
    // Repeats the same geometry without a new Blit. The texels that decide the mask bit are
    // therefore the ones the colour pass saw, even if the primitive has just covered its own
    // texture.
    DrawIndexed(BLEND_MASK, 1, pass, int(idx.size()));
}

// A semi-transparent primitive, against a copy of the target taken first.
void DrawSemi(const std::vector<Vertex>& v, const std::vector<uint16_t>& idx, const Pass& pass = {}) {
    Upload(v, idx);
    Blit(vram_render, vram_sample);
    // The background is copied after the previous primitive has finished, so overlapping
    // primitives blend in drawing order, one DrawSemi call at a time.
    Blit(vram_render, blend_sample);
    DrawIndexed(BLEND_DIRECT, 2, pass, int(idx.size()));
}

// -------------------------------------------------- packets and vertices

struct Pt {
    // The tests fill this by position in braces, so the order of the members matters: position,
    // texture coordinate, colour.
    int x, y, u, v, r, g, b;
};

// Packs y above x as 11-bit two's complement fields, so negative coordinates survive: (-20, -10)
// gives 0x7EC and 0x7F6, together 0x07F607EC.
uint32_t XY(const Pt& p) { return uint32_t(p.y & 0x7FF) << 16 | uint32_t(p.x & 0x7FF); }
// Red is the lowest byte. Components must stay within 0 to 255 or they spill into the next one;
// (200, 40, 90) gives 0x5A28C8.
uint32_t RGB(const Pt& p) { return uint32_t(p.r | p.g << 8 | p.b << 16); }

// Drawing state shared by both renderers in a test.
struct State {
    // Bits 5 and 6 choose the semi-transparency equation. Rect, Line and untextured polygons take
    // it from here, while a textured polygon takes it from the page in its own packet.
    uint16_t tpage = 0;  // low 9 bits of the draw mode
    bool dither = false;
    // Texture window mask and offset, in steps of 8 texels.
    unsigned win_mask_x = 0, win_mask_y = 0, win_off_x = 0, win_off_y = 0;

    // Packs the window as four bytes for the vertex: AND masks for u and v, then OR values for u
    // and v. Masks of 3 with offsets 1 and 2 give 0xE7, 0xE7, 0x08 and 0x10, so 0x1008E7E7.
    uint32_t Twin() const {
        const uint32_t and_x = ~(win_mask_x * 8) & 0xFF, and_y = ~(win_mask_y * 8) & 0xFF;
        // Offset bits outside the mask are dropped. With a zero mask the result is 0x0000FFFF
        // whatever the offset, which leaves coordinates below 256 unchanged.
        const uint32_t or_x = ((win_off_x & win_mask_x) * 8) & 0xFF, or_y = ((win_off_y & win_mask_y) * 8) & 0xFF;
        return and_x | and_y << 8 | or_x << 16 | or_y << 24;
    }
    // Must run before push_prim, since the software rasterizer takes these settings from its own
    // state and not from the packet. Bit 0x200 of the mode word turns dithering on.
    void ApplySoftware() const {
        ParamDrawTexpageMode mode{};
        uint32_t word = tpage | (dither ? 0x200u : 0u);
        std::memcpy(&mode, &word, sizeof word);
        software_rasterizer.texpage_mode(mode);
        software_rasterizer.texture_window(win_mask_x, win_mask_y, win_off_x, win_off_y);
    }
};

// Solves the plane of u, v, r, g and b over one triangle and stores the same gradients and corners
// in all three vertices, so it makes no difference which vertex the programs read them from. The
// corners must already be in drawing order.
void Plane(Vertex* tri) {
    const int64_t x0 = tri[0].x, y0 = tri[0].y, x1 = tri[1].x, y1 = tri[1].y, x2 = tri[2].x, y2 = tri[2].y;
    // Twice the signed area; its sign gives the winding. (0,0), (10,0), (0,10) gives 100, and
    // swapping the last two points gives -100.
    const int64_t area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    auto attr = [&](const Vertex& v, int k) -> int64_t {
        const int64_t values[5] = {v.u, v.v, v.r, v.g, v.b};
        return values[k];
    };
    for (int k = 0; k < 5; k++) {
        int64_t dx = 0, dy = 0;
        // A triangle with no area keeps zero gradients, which avoids a division by zero.
        if (area != 0) {
            const int64_t a0 = attr(tri[0], k), a1 = attr(tri[1], k), a2 = attr(tri[2], k);
            // Gradients carry 12 fractional bits. In the 10 by 10 triangle above, with u of 0, 20
            // and 0, dx is 200 * 4096 / 100 = 8192, or 2 texels per pixel. Multiplying before
            // dividing keeps the precision and needs 64 bits; the division truncates towards zero.
            dx = ((y2 - y0) * (a1 - a0) - (y1 - y0) * (a2 - a0)) * 4096 / area;
            dy = ((x1 - x0) * (a2 - a0) - (a1 - a0) * (x2 - x0)) * 4096 / area;
        }
        for (int i = 0; i < 3; i++) {
            // The cast keeps the two's complement bits of a negative gradient.
            tri[i].polygon_gradient[2 * k] = uint32_t(dx);
            tri[i].polygon_gradient[2 * k + 1] = uint32_t(dy);
        }
    }
    // The three corners, the sign of the area, then its size capped to fit 16 bits: legs of 250 by
    // 250 give 62500, stored as 32767. The sign has its own slot, so the cap does not lose the
    // winding.
    const int16_t cov[8] = {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2),
                            int16_t(area > 0 ? 1 : area < 0 ? -1 : 0),
                            int16_t(std::min<int64_t>(area < 0 ? -area : area, 32767))};
    for (int i = 0; i < 3; i++) std::memcpy(tri[i].polygon_coverage, cov, sizeof cov);
}

// Builds a vertex as all three primitive kinds need it. Gradients and corners stay zero here;
// Polygon fills them through Plane, while Rect and Line leave them zero.
Vertex MakeVertex(const Pt& p, uint16_t t, uint16_t clut, uint8_t alpha, uint32_t twin) {
    Vertex v{};
    v.x = int16_t(p.x);
    v.y = int16_t(p.y);
    v.u = uint16_t(p.u);
    v.v = uint16_t(p.v);
    v.c = clut;
    v.t = t;
    v.r = uint8_t(p.r);
    v.g = uint8_t(p.g);
    v.b = uint8_t(p.b);
    v.a = alpha;
    v.twin = twin;
    v.pgxp_pos[0] = float(p.x) + 0.5f;
    v.pgxp_pos[1] = float(p.y) + 0.5f;
    // A negative third component makes the programs place the vertex by its integers, even in a
    // pass that accepts precise positions.
    v.pgxp_pos[2] = -1.0f;
    // Limits wide enough to hold every u and v built here, including Rect's far edges beyond 255,
    // so they restrict nothing.
    v.uv_bounds[0] = v.uv_bounds[1] = -32768.0f;
    v.uv_bounds[2] = v.uv_bounds[3] = 32767.0f;
    return v;
}

struct Batch {
    std::vector<Vertex> v;
    std::vector<uint16_t> idx;
    std::vector<uint64_t> words;  // the same primitive as a packet
    // Chooses the path in Draw: one blended pass if set, the colour and mask passes if not.
    bool semi = false;
};

// A polygon packet (3 or 4 points) and its triangles; the quad's second
// triangle is (1, 2, 3) as the console draws it.
Batch Polygon(const State& s, uint8_t code, std::vector<Pt> pts, uint16_t clut, uint16_t page) {
    Batch b;
    // The command byte is read bit by bit: 4 textured, 0x10 a colour per vertex, 8 four points, 2
    // semi-transparent, and 1 raw texels, which counts only together with 4.
    const bool textured = code & 4, gouraud = code & 0x10, raw = textured && (code & 1);
    b.semi = code & 2;
    const int n = (code & 8) ? 4 : 3;
    // Callers may pass four points for a triangle; the last is dropped here.
    pts.resize(size_t(n));
    b.words.push_back(uint64_t(code) << 24 | RGB(pts[0]));
    // Packet order: the first colour shares its word with the command, later colours come before
    // their vertex, and texture coordinates follow it. 0x3C thus takes 1 + 3 + 4 + 4 = 12 words.
    for (int i = 0; i < n; i++) {
        if (gouraud && i > 0) b.words.push_back(RGB(pts[size_t(i)]));
        b.words.push_back(XY(pts[size_t(i)]));
        if (textured) {
            // The CLUT travels above the first texture coordinate and the page above the second;
            // the other upper halves stay zero.
            const uint32_t high = i == 0 ? clut : i == 1 ? page : 0;
            b.words.push_back(uint32_t(pts[size_t(i)].u | pts[size_t(i)].v << 8) | high << 16);
        }
    }
    // The low 9 bits hold page, equation and colour depth. Above them, 0x8000 marks an untextured
    // primitive, 0x2000 a polygon and 0x4000 dithering.
    uint16_t t = textured ? uint16_t(page & 0x1FF) : uint16_t(s.tpage | 0x8000);
    t |= 0x2000;
    // Dithering applies to shaded or texture-modulated colour. A flat untextured polygon and raw
    // texels stay undithered even when the state asks for it.
    const bool dither = s.dither && (textured ? !raw : gouraud);
    if (dither) t |= 0x4000;
    std::vector<Vertex> verts;
    for (int i = 0; i < n; i++) {
        Pt p = pts[size_t(i)];
        if (!gouraud) p.r = pts[0].r, p.g = pts[0].g, p.b = pts[0].b;
        // 128 is the neutral factor when a texel is multiplied by a colour, so raw texels come out
        // unchanged.
        if (raw) p.r = p.g = p.b = 128;
        verts.push_back(MakeVertex(p, t, textured ? clut : 0xFFFF, b.semi ? 128 : 255, s.Twin()));
    }
    // With corners in the order top left, top right, bottom left, bottom right, the second
    // triangle winds the other way from the first, so Plane gives it a negative area.
    const int order[2][3] = {{0, 1, 2}, {1, 2, 3}};
    for (int k = 0; k < n - 2; k++) {
        // Each triangle gets its own copies of the vertices, since the two halves of a quad carry
        // different gradients and corners and cannot share any.
        Vertex tri[3] = {verts[size_t(order[k][0])], verts[size_t(order[k][1])], verts[size_t(order[k][2])]};
        // Alpha 129 on the first vertex marks the second half of a semi-transparent quad. Rect and
        // Line mark theirs the same way, through vertex 3, which their second triangle lists
        // first.
        if (k == 1 && b.semi) tri[0].a = 129;
        Plane(tri);
        for (const Vertex& v : tri) {
            b.idx.push_back(uint16_t(b.v.size()));
            b.v.push_back(v);
        }
    }
    return b;
}

// A textured or plain rectangle of w x h at p (the page is the draw mode's).
Batch Rect(const State& s, uint8_t code, Pt p, int w, int h, uint16_t clut) {
    Batch b;
    const bool textured = code & 4, raw = textured && (code & 1);
    b.semi = code & 2;
    b.words = {uint64_t(code) << 24 | RGB(p), XY(p)};
    // The packet has no room for a page, so a textured rectangle depends on the page in the State
    // that Draw applies first.
    if (textured) b.words.push_back(uint32_t(p.u | p.v << 8) | uint32_t(clut) << 16);
    b.words.push_back(uint32_t(w) | uint32_t(h) << 16);
    if (raw) p.r = p.g = p.b = 128;
    // Neither 0x2000 nor 0x4000 is set: a rectangle is not a polygon to the programs and is never
    // dithered, whatever the state says.
    const uint16_t t = uint16_t(s.tpage | (textured ? 0 : 0x8000));
    // Far corners are exclusive: a width of 24 at x 40 puts them at 64 and covers columns 40 to
    // 63.
    const Pt corners[4] = {{p.x, p.y, p.u, p.v, p.r, p.g, p.b},
                           {p.x + w, p.y, p.u + w, p.v, p.r, p.g, p.b},
                           {p.x, p.y + h, p.u, p.v + h, p.r, p.g, p.b},
                           {p.x + w, p.y + h, p.u + w, p.v + h, p.r, p.g, p.b}};
    for (int i = 0; i < 4; i++) {
        b.v.push_back(MakeVertex(corners[i], t, textured ? clut : 0xFFFF, b.semi ? 128 : 255, s.Twin()));
    }
    if (b.semi) b.v[3].a = 129;
    // Both triangles wind the same way and share the diagonal from corner 1 to corner 2.
    b.idx = {0, 1, 2, 3, 2, 1};
    return b;
}

// A gouraud line segment (0x50, or 0x52 semi-transparent) drawn towards
// larger coordinates, as the one-pixel-thick quad the console samples at
// pixel centres.
Batch Line(const State& s, uint8_t code, const Pt& a, const Pt& b) {
    // b must not lie left of or above a, because the quad below is widened towards larger x and y
    // only.
    Batch out;
    out.semi = code & 2;
    out.words = {uint64_t(code) << 24 | RGB(a), XY(a), RGB(b), XY(b)};
    const uint16_t t = uint16_t(s.tpage | 0x8000 | (s.dither ? 0x4000 : 0));
    // A line at exactly 45 degrees counts as not steep.
    const bool steep = std::abs(b.x - a.x) < std::abs(b.y - a.y);
    Pt q[4] = {a, b, b, a};
    if (steep) {
        q[1].y += 1, q[2].y += 1, q[2].x += 1, q[3].x += 1;
    } else {
        // A flat line is one pixel high and reaches one past b, so its last pixel is included:
        // (2,3) to (7,5) becomes (2,3), (8,5), (8,6), (2,4), covering columns 2 to 7. A steep line
        // swaps the roles of x and y.
        q[1].x += 1, q[2].x += 1, q[2].y += 1, q[3].y += 1;
    }
    for (const Pt& p : q) out.v.push_back(MakeVertex(p, t, 0xFFFF, out.semi ? 128 : 255, s.Twin()));
    if (out.semi) out.v[3].a = 129;
    out.idx = {0, 1, 2, 3, 0, 2};
    return out;
}

// ------------------------------------------------------------- fixture

class ShaderTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // The software rasterizer is one global object, so without this a drawing offset or
        // texture window set by one test would carry over into the next.
        SoftwareRasterizer_Reset();
    }

    // The same 16-bit picture in both video memories.
    void Load(const std::vector<uint16_t>& words) {
        gltest::WriteWords(vram_render, 0, 0, kW, kH, words.data());
        RECT all{0, 0, kW, kH};
        software_rasterizer.load_image(&all, words.data());
    }

    // Sends one primitive to both renderers. The hardware side uses a default Pass, so a test that
    // needs a drawing offset has to issue the two draws itself.
    void Draw(const State& s, const Batch& b) {
        s.ApplySoftware();
        software_rasterizer.push_prim(b.words.data(), int(b.words.size()));
        if (b.semi)
            DrawSemi(b.v, b.idx);
        else
            DrawOpaque(b.v, b.idx);
    }

    // The rows [y0, y1) of both, compared; the first differences are listed.
    ::testing::AssertionResult Same(int y0, int y1) {
        std::vector<uint16_t> gpu = gltest::ReadWords(vram_render, 0, y0, kW, y1 - y0);
        const uint16_t* sw = SoftwareRasterizer_GetVram();
        int differences = 0;
        std::string first;
        for (int y = y0; y < y1; y++) {
            for (int x = 0; x < kW; x++) {
                // The rows read back start at y0, while the software picture is indexed from its
                // own row 0.
                const uint16_t g = gpu[size_t(y - y0) * kW + size_t(x)], c = sw[y * kW + x];
                if (g != c) {
                    // Eight pixels are listed, but all are counted, so the total still shows how
                    // far the pictures diverge.
                    if (differences < 8) {
                        char line[96];
                        std::snprintf(line, sizeof line, " (%d,%d) gpu %04x software %04x;", x, y, g, c);
                        first += line;
                    }
                    ++differences;
                }
            }
        }
        if (differences == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differences << " pixels differ:" << first;
    }
};

// A background of varied colours with some mask bits set, and texture data
// in pages at x 512 upward (4-bit, 8-bit and 15-bit) with CLUTs at row 480.
std::vector<uint16_t> Picture(uint32_t seed) {
    // The output of mt19937 is fixed by the C++ standard, so a seed names the same picture
    // everywhere.
    std::mt19937 rng(seed);
    std::vector<uint16_t> words(size_t(kW) * kH);
    for (uint16_t& w : words) w = uint16_t(rng());
    // Some zero texels and some texels with only the mask bit, where textures live.
    for (int y = 0; y < 256; y++)
        for (int x = 512; x < kW; x += 7) words[size_t(y) * kW + size_t(x)] = (x / 7) % 2 ? 0 : 0x8000;
    // Puts transparent entries into the palettes: from x 512, the 16 colours of a 4-bit CLUT have
    // zeros at 515, 520 and 525, which are entries 3, 8 and 13.
    for (int x = 0; x < kW; x += 5) words[size_t(480) * kW + size_t(x)] = 0;
    return words;
}

// The row sits above bit 6 and x is counted in units of 16, so 32 means x 512.
constexpr uint16_t kClut = uint16_t((480 << 6) | (32));  // x 512, row 480
// Page x is counted in units of 64, so 8 means x 512. Bits 7 and 8 hold the depth: 0 for 4-bit, 1
// for 8-bit, 2 for 15-bit.
constexpr uint16_t kPage4 = uint16_t(8 | (0 << 7));       // x 512, 4-bit
constexpr uint16_t kPage8 = uint16_t(9 | (1 << 7));       // x 576, 8-bit
constexpr uint16_t kPage15 = uint16_t(10 | (2 << 7));     // x 640, 15-bit

Pt RandomPt(std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> pos(lo, hi), byte(0, 255);
    // Braces evaluate from left to right, so the seven random numbers always go to the same
    // members.
    return Pt{pos(rng), pos(rng), byte(rng), byte(rng), byte(rng), byte(rng), byte(rng)};
}

// --------------------------------------------------------------- tests

TEST_F(ShaderTest, TrianglesMatchTheSoftwareRasterizer) {
    struct Case {
        const char* name;
        uint8_t code;
        uint16_t page;
        bool dither;
        // Used for both axes; 0 turns the window off.
        unsigned win_mask;
    };
    const Case cases[] = {
        {"flat", 0x20, 0, false, 0},
        {"gouraud", 0x30, 0, false, 0},
        {"gouraud dithered", 0x30, 0, true, 0},
        {"textured 4-bit", 0x24, kPage4, false, 0},
        {"textured 8-bit dithered", 0x24, kPage8, true, 0},
        {"textured 15-bit raw", 0x25, kPage15, true, 0},
        {"gouraud textured 4-bit", 0x34, kPage4, false, 0},
        {"gouraud textured 15-bit dithered", 0x34, kPage15, true, 0},
        {"textured window", 0x24, kPage8, false, 3},
        {"quad gouraud textured", 0x3C, kPage4, true, 0},
        {"quad flat", 0x28, 0, false, 0},
    };
    // One generator runs through all cases, so adding or moving a case changes the shapes of those
    // after it.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(Picture(1));
        State s;
        s.dither = c.dither;
        s.win_mask_x = s.win_mask_y = c.win_mask;
        // Set for every case but without effect where the mask is 0, as Twin drops the uncovered
        // offset bits.
        s.win_off_x = 1;
        s.win_off_y = 2;
        for (int i = 0; i < 40; i++) {
            std::vector<Pt> pts;
            // Even rounds crowd into 20 to 90 and odd ones spread over 0 to 250. Four points are
            // drawn even for triangles. Nothing reaches x 512 or row 480, so textures and palettes
            // survive all 40 shapes.
            for (int k = 0; k < 4; k++) pts.push_back(RandomPt(rng, i % 2 ? 0 : 20, i % 2 ? 250 : 90));
            Draw(s, Polygon(s, c.code, pts, kClut, c.page));
        }
        ASSERT_TRUE(Same(0, 260));
    }
}

TEST_F(ShaderTest, SemiTransparencyEquationsMatch) {
    std::mt19937 rng(11);
    for (uint16_t abr = 0; abr < 4; abr++) {
        for (uint8_t code : {uint8_t(0x32), uint8_t(0x26), uint8_t(0x36)}) {
            SCOPED_TRACE(testing::Message() << "abr " << abr << " code " << int(code));
            Load(Picture(2));
            State s;
            // The equation goes into both the draw mode and the page: 0x32 is untextured and reads
            // the first, while 0x26 and 0x36 read the second.
            s.tpage = uint16_t(abr << 5);
            s.dither = true;
            const uint16_t page = uint16_t(kPage15 | abr << 5);
            for (int i = 0; i < 12; i++) {
                std::vector<Pt> pts;
                for (int k = 0; k < 3; k++) pts.push_back(RandomPt(rng, 0, 200));
                Draw(s, Polygon(s, code, pts, kClut, page));
            }
            ASSERT_TRUE(Same(0, 210));
        }
    }
}

TEST_F(ShaderTest, RectanglesMatch) {
    struct Case {
        const char* name;
        uint8_t code;
        uint16_t tpage;
    };
    const Case cases[] = {
        {"plain", 0x60, 0},
        {"plain semi add", 0x62, 1 << 5},
        {"sprite 4-bit", 0x64, kPage4},
        {"sprite 8-bit raw", 0x65, kPage8},
        {"sprite 15-bit semi subtract", 0x66, uint16_t(kPage15 | 2 << 5)},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(Picture(3));
        State s;
        s.tpage = c.tpage;
        for (int i = 0; i < 20; i++) {
            Pt p = RandomPt(rng, 0, 200);
            std::uniform_int_distribution<int> size(1, 60);
            Draw(s, Rect(s, c.code, p, size(rng), size(rng), kClut));
        }
        // The lowest rectangle starts at 200 and is 60 high, so it ends at row 259 and the
        // compared rows include an untouched margin.
        ASSERT_TRUE(Same(0, 270));
    }
}

TEST_F(ShaderTest, LinesMatch) {
    std::mt19937 rng(9);
    for (bool dither : {false, true}) {
        for (uint8_t code : {uint8_t(0x50), uint8_t(0x52)}) {
            SCOPED_TRACE(testing::Message() << "dither " << dither << " code " << int(code));
            Load(Picture(6));
            State s;
            s.dither = dither;
            s.tpage = 3 << 5;  // semi-transparent lines add a quarter
            for (int i = 0; i < 30; i++) {
                Pt a = RandomPt(rng, 0, 150), b = RandomPt(rng, 0, 150);
                // x and y are sorted separately, as Line requires, and the colours stay with their
                // ends: (90,10) to (20,140) becomes (20,10) to (90,140).
                if (b.x < a.x) std::swap(a.x, b.x);
                if (b.y < a.y) std::swap(a.y, b.y);
                // Two equal points are stretched into a line of two pixels.
                if (a.x == b.x && a.y == b.y) b.x++;
                Draw(s, Line(s, code, a, b));
            }
            ASSERT_TRUE(Same(0, 160));
        }
    }
}

TEST_F(ShaderTest, QuadWhoseLeftEdgeIsVerticalMatches) {
    // The second triangle's two leftmost vertices share x: which of them
    // anchors the planes decides the rounding of every pixel.
    Load(Picture(8));
    State s;
    Draw(s, Polygon(s, 0x3C,
                    {{40, 3, 3, 7, 10, 240, 30}, {181, 17, 251, 9, 250, 20, 90}, {20, 40, 13, 101, 77, 130, 3},
                     {20, 93, 200, 250, 5, 60, 201}},
                    kClut, kPage15));
    EXPECT_TRUE(Same(0, 100));
}

TEST_F(ShaderTest, ScaledTargetDrawsEveryNativePixelAsABlock) {
    // A sprite and a flat triangle at scale 2 and 3 over the same picture
    // scaled up: textures still come from native memory, and each native
    // pixel of the sprite covers scale x scale target pixels with the native
    // result (its transparent texels keep the picture).
    Load(Picture(10));
    GpuTexture big[2];
    for (int i = 0; i < 2; i++) {
        const int scale = i + 2;
        ASSERT_TRUE(CreateGpuTexture(big[i], kW * scale, kH * scale));
        // The enlarged copies must be made before the native draws below, so that both start from
        // the same untouched picture. Nearest filtering with a whole factor repeats each pixel
        // exactly.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, vram_render.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, big[i].framebuffer);
        glBlitFramebuffer(0, 0, kW, kH, 0, 0, kW * scale, kH * scale, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    State s;
    s.tpage = kPage4;
    Batch sprite = Rect(s, 0x64, {40, 30, 16, 8, 100, 140, 60}, 24, 20, kClut);
    Batch tri = Polygon(s, 0x20, {{100, 100, 0, 0, 200, 40, 90}, {140, 100, 0, 0, 0, 0, 0}, {100, 130, 0, 0, 0, 0, 0}},
                        0, 0);
    for (const Batch* b : {&sprite, &tri}) Draw(s, *b);
    const std::vector<uint16_t> native = gltest::ReadWords(vram_render, 0, 0, 160, 140);
    for (int i = 0; i < 2; i++) {
        const int scale = i + 2;
        SCOPED_TRACE(scale);
        for (const Batch* b : {&sprite, &tri}) {
            // The two passes of DrawOpaque on the large target, without a fresh copy: vram_sample
            // still holds native memory, and neither shape touched the texture area at x 512.
            Upload(b->v, b->idx);
            DrawIndexed(BLEND_ADD, 0, Pass{}, int(b->idx.size()), big[i], scale);
            DrawIndexed(BLEND_MASK, 1, Pass{}, int(b->idx.size()), big[i], scale);
        }
        const size_t stride = size_t(160 * scale);
        const std::vector<uint16_t> got = gltest::ReadWords(big[i], 0, 0, 160 * scale, 140 * scale);
        int differences = 0;
        // k walks the block of one native pixel: at scale 3, k = 5 is row 1, column 2, so native
        // (40, 30) is compared with target (122, 91).
        for (int y = 30; y < 50; y++)
            for (int x = 40; x < 64; x++)
                for (int k = 0; k < scale * scale; k++)
                    differences += got[size_t(y * scale + k / scale) * stride + size_t(x * scale + k % scale)] !=
                                   native[size_t(y) * 160 + size_t(x)];
        EXPECT_EQ(differences, 0);
        // (110, 110) lies inside the triangle and (135, 135) outside it, where the picture must
        // remain.
        EXPECT_EQ(got[size_t(110 * scale) * stride + size_t(110 * scale)], native[110 * 160 + 110]);
        EXPECT_EQ(got[size_t(135 * scale) * stride + size_t(135 * scale)], native[135 * 160 + 135]);
        ReleaseGpuTexture(big[i]);
    }
    EXPECT_TRUE(GpuCheck("scaled"));
}

TEST_F(ShaderTest, SharedDiagonalOfAQuadIsDrawnOnce) {
    // Semi-transparent additive white at half: a pixel drawn twice would
    // come out brighter than one drawn once.
    std::vector<uint16_t> grey(size_t(kW) * kH, uint16_t(4 | 4 << 5 | 4 << 10));
    Load(grey);
    State s;
    s.tpage = 1 << 5;  // B + F
    Batch quad = Polygon(s, 0x2A, {{0, 0, 0, 0, 64, 64, 64}, {4, 0, 0, 0, 0, 0, 0}, {0, 4, 0, 0, 0, 0, 0},
                                   {4, 4, 0, 0, 0, 0, 0}}, 0, 0);
    Draw(s, quad);
    std::vector<uint16_t> got = gltest::ReadWords(vram_render, 0, 0, 6, 6);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++) {
            // 64 is 8 in five bits, so one blend gives 4 + 8 = 12 per channel, and a second would
            // give 20. The 6 by 6 area also checks two columns and rows beyond the quad.
            const uint16_t want = (x < 4 && y < 4) ? uint16_t(12 | 12 << 5 | 12 << 10) : uint16_t(4 | 4 << 5 | 4 << 10);
            EXPECT_EQ(got[size_t(y) * 6 + size_t(x)], want) << x << "," << y;
        }
    EXPECT_TRUE(Same(0, 8));
}

TEST_F(ShaderTest, TransparentTexelLeavesColourAndMaskUnchanged) {
    // Background: a colour with the mask bit set; the texture: zero texels
    // except one column of 0x8000 (drawn black, mask set) and one of 0x001F.
    std::vector<uint16_t> words(size_t(kW) * kH, uint16_t(0x8000 | 0x1234));
    // x 640 is where kPage15 begins, so these are texels 0 to 15 of the rows the sprite reads.
    for (int y = 0; y < 16; y++)
        for (int x = 640; x < 656; x++) words[size_t(y) * kW + size_t(x)] = 0;
    for (int y = 0; y < 16; y++) {
        words[size_t(y) * kW + 643] = 0x8000;
        words[size_t(y) * kW + 645] = 0x001F;
    }
    Load(words);
    State s;
    s.tpage = kPage15;
    Draw(s, Rect(s, 0x65, {100, 100, 0, 0, 128, 128, 128}, 16, 16, 0));
    std::vector<uint16_t> got = gltest::ReadWords(vram_render, 100, 100, 16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // Zero texels leave 0x9234, the background with its mask bit. Column 3 turns black
            // with the mask set, and column 5 is red with the mask cleared.
            const uint16_t want = x == 3 ? 0x8000 : x == 5 ? 0x001F : 0x9234;
            ASSERT_EQ(got[size_t(y) * 16 + size_t(x)], want) << x << "," << y;
        }
    EXPECT_TRUE(Same(90, 130));
}

TEST_F(ShaderTest, FillWritesItsColourWithTheMaskClear) {
    std::vector<uint16_t> words(size_t(kW) * kH, 0xFFFF);
    gltest::WriteWords(vram_render, 0, 0, kW, kH, words.data());
    // The fill quad as a triangle strip: (8, 4) to (40, 20), colour 0x7C1F.
    Vertex quad[4]{};
    // The right and bottom edges are exclusive: columns 8 to 39 and rows 4 to 19 are filled.
    const int16_t xs[4] = {8, 40, 8, 40}, ys[4] = {4, 4, 20, 20};
    uint8_t rgba[4];
    gltest::FromWord(0x7C1F, rgba);
    for (int i = 0; i < 4; i++) {
        quad[i].x = xs[i];
        quad[i].y = ys[i];
        quad[i].r = rgba[0];
        quad[i].g = rgba[1];
        quad[i].b = rgba[2];
        // Alpha supplies the mask bit: over a background of 0xFFFF, a result of 0x7C1F shows that
        // the bit was cleared and not kept.
        quad[i].a = 0;
    }
    glBindBuffer(GL_ARRAY_BUFFER, clear_vbuf);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, vram_render.framebuffer);
    glViewport(0, 0, kW, kH);
    BindPipeline(pipe_clear);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<uint16_t> got = gltest::ReadWords(vram_render, 0, 0, 48, 24);
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 48; x++) {
            const bool inside = x >= 8 && x < 40 && y >= 4 && y < 20;
            ASSERT_EQ(got[size_t(y) * 48 + size_t(x)], inside ? 0x7C1F : 0xFFFF) << x << "," << y;
        }
    EXPECT_TRUE(GpuCheck("fill"));
}

TEST_F(ShaderTest, VertexWithoutPrecisePositionIsPlacedByItsIntegers) {
    State s;
    std::vector<uint16_t> black(size_t(kW) * kH, 0);
    struct Case {
        float w;
        float position_mode;
        int shift;  // where the triangle lands relative to its integers
    };
    // Precise positions 30 pixels to the right: used only with w > 0 on a
    // pass that takes them (mode 2 takes them for every vertex). Precise
    // positions are corners like the integers: both get the same half pixel.
    for (Case c : {Case{-1.0f, 2.0f, 0}, Case{0.0f, 2.0f, 0}, Case{1.0f, 2.0f, 30}, Case{1.0f, 0.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << "w " << c.w << " mode " << c.position_mode);
        gltest::WriteWords(vram_render, 0, 0, kW, kH, black.data());
        Batch b = Polygon(s, 0x20, {{10, 10, 0, 0, 255, 255, 255}, {20, 10, 0, 0, 0, 0, 0}, {10, 20, 0, 0, 0, 0, 0}},
                          0, 0);
        // Overrides the values from MakeVertex after the batch is built; the integers and planes
        // stay as they were.
        for (Vertex& v : b.v) {
            v.pgxp_pos[0] = float(v.x) + 30.0f;
            v.pgxp_pos[1] = float(v.y);
            v.pgxp_pos[2] = c.w;
        }
        Pass pass;
        pass.position_mode = c.position_mode;
        DrawOpaque(b.v, b.idx, pass);
        std::vector<uint16_t> got = gltest::ReadWords(vram_render, 0, 0, 64, 32);
        auto at = [&](int x, int y) { return got[size_t(y) * 64 + size_t(x)]; };
        // White packs to 0x7FFF with the mask clear. The probes cover both ends of the top row and
        // left column, then the first pixel beyond each.
        EXPECT_EQ(at(10 + c.shift, 10), 0x7FFF);
        EXPECT_EQ(at(10 + c.shift, 19), 0x7FFF);
        EXPECT_EQ(at(19 + c.shift, 10), 0x7FFF);
        EXPECT_EQ(at(9 + c.shift, 10), 0);
        EXPECT_EQ(at(20 + c.shift, 10), 0);
        EXPECT_EQ(at(10 + c.shift, 20), 0);
        // Looks where the other placement would have drawn, so a triangle drawn at both positions
        // fails too.
        EXPECT_EQ(at(c.shift == 0 ? 40 : 10, 10), 0);
    }
}

TEST_F(ShaderTest, DrawingOffsetMovesPolygonsAndTheirPlanes) {
    Load(Picture(4));
    State s;
    Batch b = Polygon(s, 0x34, {{-20, -10, 0, 0, 200, 10, 90}, {60, 5, 80, 20, 10, 200, 30}, {0, 70, 10, 90, 50, 50,
                                                                                               250}},
                      kClut, kPage4);
    // The software rasterizer adds the offset itself, so the packet keeps its negative
    // coordinates; the hardware side gets the same numbers through Pass. Gradients depend on
    // coordinate differences alone, so Plane's results hold after the move.
    software_rasterizer.offset(100, 50);
    s.ApplySoftware();
    software_rasterizer.push_prim(b.words.data(), int(b.words.size()));
    Pass pass;
    pass.offset_x = 100;
    pass.offset_y = 50;
    DrawOpaque(b.v, b.idx, pass);
    EXPECT_TRUE(Same(0, 200));
}

// Upload copies vertices as raw bytes, so a change in size would make the programs read the wrong
// fields.
static_assert(sizeof(Vertex) == 136, "the vertex layout the programs read");

// Inspects the source strings alone, so it is a plain TEST without the fixture.
TEST(ShaderSources, AreGlsl330WithTheirEntryPoints) {
    for (const char* src : {prim_vert_glsl, prim_geom_glsl, prim_frag_glsl, clear_vert_glsl, clear_frag_glsl}) {
        // GLSL wants the version directive ahead of all other code; the 18 characters compared
        // include the line break.
        EXPECT_EQ(std::strncmp(src, "#version 330 core\n", 18), 0);
        EXPECT_NE(std::strstr(src, "void main()"), nullptr);
    }
    // Fails if the stored length counts a terminator or the text contains an embedded zero.
    EXPECT_EQ(prim_frag_glsl_len, std::strlen(prim_frag_glsl));
    EXPECT_NE(std::strstr(prim_frag_glsl, "uniform sampler2D texBlend;"), nullptr);
    EXPECT_NE(std::strstr(prim_frag_glsl, "uniform sampler2D texHD;"), nullptr);
}

}  // namespace
}  // namespace shadertest
