// The software rasterizer: every drawing command is decoded once, the
// decisions that hold for a whole primitive (texture depth, shading, blending,
// mask handling) are taken before its pixels are visited, and the pixel loops
// are left with table lookups and integer arithmetic.
#define LUMO_LOG_FILE "lumo/src/platform/render/software_rasterizer"

#include "platform/render/software_rasterizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lumo/log.h"
#include "platform/render/video_settings.h"

namespace {

constexpr int kW = SW_VRAM_WIDTH;
constexpr int kH = SW_VRAM_HEIGHT;

struct Point {
    int x, y;
};

// A decoded vertex; fx is the fraction of a pixel lost when x was scaled by
// the horizontal grid.
struct SwVertex {
    int x, y, u, v, r, g, b;
    double fx;
};

alignas(64) uint16_t vram[kW * kH];

Point draw_offset{0, 0};
Point draw_area_start{0, 0};
Point draw_area_end{kW - 1, kH - 1};
uint16_t cur_tpage = 0;
uint32_t draw_mode_high = 0;  // bits 11-13 of the last draw-mode word (texture flips)
bool dither_enabled = false;
uint8_t twin_and_x = 0xFF, twin_and_y = 0xFF, twin_or_x = 0, twin_or_y = 0;
bool set_mask_bit = false, preserve_masked = false;
unsigned grid_source = 1, grid_target = 1;

constexpr int dither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// The scaled material raster's state: a second picture of one region of
// video memory, drawn at an integer scale. Nothing in this program starts it.
struct Vn2Frame {
    uint16_t* pixels;
    uint64_t capacity;
    uint64_t material_covered, material_total;
    int scale, reason;
    int w, h, page_x, page_y;
    int sx0, sy0, sx1, sy1;
    bool active, failed, drawn;
};
Vn2Frame raster2x{};
Vn2MaterialSampler material_sample = nullptr;

void* MallocBytes(size_t bytes) { return std::malloc(bytes); }
Vn2Allocator vn2_allocate = MallocBytes;

// The first reason is the one worth reporting: later ones follow from it.
void Vn2Reject(int reason = VN2_UNSUPPORTED) {
    if (!raster2x.active) return;
    if (raster2x.reason == 0) raster2x.reason = reason;
    raster2x.failed = true;
}

// Whether drawing has to be mirrored into the picture.
inline bool Vn2Live() { return raster2x.active && !raster2x.failed; }

// 8-bit channel to 5 bits: row 16 plain (>> 3); rows 0-15 with the dither
// offset of matrix cell (y & 3) * 4 + (x & 3) added first, limited to 0..31.
constexpr int kPlainRow = 16;
constexpr auto kChannelLut = [] {
    std::array<std::array<uint8_t, 256>, 17> t{};
    for (int cell = 0; cell < 17; cell++) {
        int d = cell == kPlainRow ? 0 : dither[cell >> 2][cell & 3];
        for (int v = 0; v < 256; v++) t[cell][v] = uint8_t(std::clamp((v + d) >> 3, 0, 31));
    }
    return t;
}();

// How a primitive's pixels are written into video memory.
struct Paint {
    bool check;    // leave pixels whose bit 15 is set alone
    uint16_t set;  // 0x8000 when the mask bit is forced on
    bool semi;     // the primitive is semi-transparent
    int abr;       // semi-transparency mode
};

Paint MakePaint(bool semi, uint16_t tpage) {
    return Paint{preserve_masked, uint16_t(set_mask_bit ? 0x8000 : 0), semi, (tpage >> 5) & 3};
}

template <int Abr>
inline uint16_t BlendT(uint16_t back, uint16_t front) {
    int br = back & 31, bg = (back >> 5) & 31, bb = (back >> 10) & 31;
    int fr = front & 31, fg = (front >> 5) & 31, fb = (front >> 10) & 31;
    int r, g, b;
    if constexpr (Abr == 0) {
        r = (br + fr) >> 1, g = (bg + fg) >> 1, b = (bb + fb) >> 1;
    } else if constexpr (Abr == 1) {
        r = std::min(br + fr, 31), g = std::min(bg + fg, 31), b = std::min(bb + fb, 31);
    } else if constexpr (Abr == 2) {
        r = std::max(br - fr, 0), g = std::max(bg - fg, 0), b = std::max(bb - fb, 0);
    } else {
        r = std::min(br + (fr >> 2), 31), g = std::min(bg + (fg >> 2), 31), b = std::min(bb + (fb >> 2), 31);
    }
    return uint16_t(r | g << 5 | b << 10 | (front & 0x8000));
}

inline uint16_t Blend(uint16_t back, uint16_t front, int abr) {
    switch (abr) {
        case 0: return BlendT<0>(back, front);
        case 1: return BlendT<1>(back, front);
        case 2: return BlendT<2>(back, front);
        default: return BlendT<3>(back, front);
    }
}

// Writes one pixel that is already known to lie inside the drawing area and
// video memory.
inline void Put(uint16_t* dst, uint16_t colour, bool semi, const Paint& p) {
    uint16_t back = *dst;
    if (p.check && (back & 0x8000)) return;
    if (semi) colour = Blend(back, colour, p.abr);
    *dst = uint16_t(colour | p.set);
}

// Put that says whether the pixel was written (false: kept by its mask bit).
inline bool PutChecked(uint16_t* dst, uint16_t colour, bool semi, const Paint& p) {
    const uint16_t back = *dst;
    if (p.check && (back & 0x8000)) return false;
    if (semi) colour = Blend(back, colour, p.abr);
    *dst = uint16_t(colour | p.set);
    return true;
}

// Put with the primitive's choices fixed at compile time: Semi (the primitive
// is semi-transparent; `blend` says whether this pixel blends) and Check
// (pixels with bit 15 set are kept).
template <bool Semi, bool Check>
inline void PutT(uint16_t* dst, uint16_t colour, bool blend, const Paint& p) {
    if constexpr (!Semi && !Check) {
        *dst = uint16_t(colour | p.set);
    } else {
        const uint16_t back = *dst;
        if (Check && (back & 0x8000)) return;
        if (Semi && blend) colour = Blend(back, colour, p.abr);
        *dst = uint16_t(colour | p.set);
    }
}

// Runs f.operator()<Semi, Check>() for the paint's choices.
template <class F>
inline void WithPaint(const Paint& p, F&& f) {
    if (p.semi)
        p.check ? f.template operator()<true, true>() : f.template operator()<true, false>();
    else
        p.check ? f.template operator()<false, true>() : f.template operator()<false, false>();
}

inline bool InsideDrawing(int x, int y) {
    return x >= draw_area_start.x && y >= draw_area_start.y && x <= draw_area_end.x && y <= draw_area_end.y &&
           x >= 0 && x < kW && y >= 0 && y < kH;
}

// The drawing area cut to video memory (inclusive); empty when lo > hi.
struct Clip {
    int x0, y0, x1, y1;
};
Clip DrawingClip() {
    return Clip{std::max(draw_area_start.x, 0), std::max(draw_area_start.y, 0), std::min(draw_area_end.x, kW - 1),
                std::min(draw_area_end.y, kH - 1)};
}

// Texture sampling context of one primitive.
struct TexCtx {
    int px, py, depth;
    const uint16_t* clut_row;
    int clut_x;
    unsigned and_x, and_y, or_x, or_y;
};

TexCtx MakeTex(uint16_t tpage, uint16_t clut) {
    return TexCtx{(tpage & 0xF) * 64, ((tpage >> 4) & 1) * 256, (tpage >> 7) & 3, vram + ((clut >> 6) & 0x1FF) * kW,
                  (clut & 0x3F) * 16, twin_and_x, twin_and_y, twin_or_x, twin_or_y};
}

// The texel in column tx (texture window applied) of a texture row of video
// memory.
template <int Depth>
inline uint16_t FetchT(const TexCtx& t, const uint16_t* row, unsigned tx) {
    if constexpr (Depth == 0) {
        const unsigned word = row[t.px + int(tx >> 2)];
        const unsigned index = (word >> ((tx & 3) * 4)) & 0xF;
        return t.clut_row[t.clut_x + int(index)];
    } else if constexpr (Depth == 1) {
        const unsigned word = row[(t.px + int(tx >> 1)) & 0x3FF];
        const unsigned index = (word >> ((tx & 1) * 8)) & 0xFF;
        return t.clut_row[(t.clut_x + int(index)) & 0x3FF];
    } else {
        return row[(t.px + int(tx)) & 0x3FF];
    }
}

inline const uint16_t* TextureRow(const TexCtx& t, unsigned v) {
    return vram + (t.py + int((v & t.and_y) | t.or_y)) * kW;
}

template <int Depth>
inline uint16_t SampleT(const TexCtx& t, unsigned u, unsigned v) {
    return FetchT<Depth>(t, TextureRow(t, v), (u & t.and_x) | t.or_x);
}

inline uint16_t Sample(const TexCtx& t, unsigned u, unsigned v) {
    switch (t.depth) {
        case 0: return SampleT<0>(t, u, v);
        case 1: return SampleT<1>(t, u, v);
        default: return SampleT<2>(t, u, v);
    }
}

// Modulates a texel by an 8-bit colour; `lut` is the plain row or the dither
// row of the pixel. Bit 15 of the texel is kept.
inline uint16_t ShadeTexel(uint16_t t, int r, int g, int b, const uint8_t* lut) {
    int tr = t & 31, tg = (t >> 5) & 31, tb = (t >> 10) & 31;
    return uint16_t(lut[std::min((tr * r) >> 4, 255)] | lut[std::min((tg * g) >> 4, 255)] << 5 |
                    lut[std::min((tb * b) >> 4, 255)] << 10 | (t & 0x8000));
}

// Modulation by one colour without dithering, as three 32-entry tables:
// entry t is min(t x c >> 7, 31) in its channel's place. The last colour's
// tables are kept, since runs of sprites share a colour.
struct ShadeTable {
    uint16_t r[32], g[32], b[32];
};

const ShadeTable& FlatShadeTable(int r, int g, int b) {
    static ShadeTable table;
    static int key = -1;
    const int k = r | g << 8 | b << 16;
    if (k != key) {
        key = k;
        for (int t = 0; t < 32; t++) {
            table.r[t] = uint16_t(std::min((t * r) >> 7, 31));
            table.g[t] = uint16_t(std::min((t * g) >> 7, 31) << 5);
            table.b[t] = uint16_t(std::min((t * b) >> 7, 31) << 10);
        }
    }
    return table;
}

inline uint16_t ShadeFlat(const ShadeTable& s, uint16_t t) {
    return uint16_t(s.r[t & 31] | s.g[(t >> 5) & 31] | s.b[(t >> 10) & 31] | (t & 0x8000));
}

inline uint16_t FlatColour(int r, int g, int b) {
    return uint16_t((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10);
}

bool HostDithers() { return Lumo_VideoGetDitheringMode() != LUMO_DITHER_OFF; }

int SignExtend11(uint32_t v) { return int32_t(v << 21) >> 21; }

SwVertex VertexXY(uint32_t word, uint32_t colour) {
    SwVertex v{};
    int x = SignExtend11(word & 0x7FF);
    int y = SignExtend11((word >> 16) & 0x7FF);
    if (grid_source == grid_target) {
        v.x = draw_offset.x + x;
    } else {
        int64_t scaled = int64_t(grid_target) * x;
        v.x = draw_offset.x + int(scaled / int64_t(grid_source));
        v.fx = double(scaled % int64_t(grid_source)) / double(grid_source);
    }
    v.y = draw_offset.y + y;
    v.r = colour & 0xFF;
    v.g = (colour >> 8) & 0xFF;
    v.b = (colour >> 16) & 0xFF;
    return v;
}

// ---------------------------------------------------------------------------
// Blocks of one colour

// One colour over a block of rows (tiles, flat polygon spans, fills). Kept
// free of branches so that the compiler can work on several pixels at once.
template <int Abr, bool Check>  // Abr -1: opaque
void FillBlock(int x0, int y0, int x1, int y1, uint16_t colour, uint16_t set) {
    const size_t n = size_t(x1 - x0 + 1);
    for (int y = y0; y <= y1; y++) {
        uint16_t* row = vram + y * kW + x0;
        for (size_t x = 0; x < n; x++) {
            uint16_t back = row[x];
            uint16_t out;
            if constexpr (Abr < 0)
                out = uint16_t(colour | set);
            else
                out = uint16_t(BlendT<Abr>(back, colour) | set);
            if constexpr (Check) out = (back & 0x8000) ? back : out;
            row[x] = out;
        }
    }
}

template <bool Check>
void FillBlockMode(int abr, int x0, int y0, int x1, int y1, uint16_t colour, uint16_t set) {
    switch (abr) {
        case -1: FillBlock<-1, Check>(x0, y0, x1, y1, colour, set); break;
        case 0: FillBlock<0, Check>(x0, y0, x1, y1, colour, set); break;
        case 1: FillBlock<1, Check>(x0, y0, x1, y1, colour, set); break;
        case 2: FillBlock<2, Check>(x0, y0, x1, y1, colour, set); break;
        default: FillBlock<3, Check>(x0, y0, x1, y1, colour, set); break;
    }
}

void FillBlockPaint(const Paint& p, int x0, int y0, int x1, int y1, uint16_t colour) {
    int abr = p.semi ? p.abr : -1;
    if (p.check)
        FillBlockMode<true>(abr, x0, y0, x1, y1, colour, p.set);
    else
        FillBlockMode<false>(abr, x0, y0, x1, y1, colour, p.set);
}

// ---------------------------------------------------------------------------
// Triangles

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// One edge s -> t. A sample P is inside it when
// E = (P.x - 2 s.x)(t.y - s.y) - (P.y - 2 s.y)(t.x - s.x) <= lim, where lim is
// 0 for the edges that own their boundary (top-left rule), else -1.
struct Edge {
    int64_t sx, sy, dx, dy, lim;
};

Edge MakeEdge(const SwVertex& s, const SwVertex& t) {
    int64_t dx = int64_t(t.x) - s.x, dy = int64_t(t.y) - s.y;
    bool owns = dy < 0 || (dy == 0 && dx > 0);
    return Edge{s.x, s.y, dx, dy, owns ? 0 : -1};
}

inline int64_t EdgeValue(const Edge& e, int64_t px, int64_t py) {
    return (px - 2 * e.sx) * e.dy - (py - 2 * e.sy) * e.dx;
}

struct Coverage {
    Edge e[3];  // a->b, b->c, c->a (counter-clockwise in screen terms)
    int x0, y0, x1, y1;
    int o;  // 0: pixel corners (polygons), 1: pixel centres (lines)
};

// The triangle's covered columns of row y, inside the bounding box.
bool RowSpan(const Coverage& c, int y, int& lo, int& hi) {
    int64_t l = c.x0, h = c.x1;
    int64_t py = 2 * int64_t(y) + c.o;
    int64_t px = 2 * int64_t(c.x0) + c.o;
    for (const Edge& e : c.e) {
        int64_t e0 = EdgeValue(e, px, py);  // at column x0; each column adds 2 dy
        if (e.dy == 0) {
            if (e0 > e.lim) return false;
        } else if (e.dy > 0) {
            h = std::min(h, c.x0 + FloorDiv(e.lim - e0, 2 * e.dy));
        } else {
            l = std::max(l, c.x0 + CeilDiv(e0 - e.lim, -2 * e.dy));
        }
    }
    if (l > h) return false;
    lo = int(l);
    hi = int(h);
    return true;
}

// Orients the triangle (area > 0 afterwards), builds its edges and bounding
// box inside `clip`; false when nothing can be covered.
bool SetupCoverage(SwVertex& a, SwVertex& b, SwVertex& c, int64_t& area, int o, Coverage& cov, const Clip& clip) {
    area = (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
    if (area == 0) return false;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    cov.x0 = std::max(std::min({a.x, b.x, c.x}), clip.x0);
    cov.x1 = std::min(std::max({a.x, b.x, c.x}), clip.x1);
    cov.y0 = std::max(std::min({a.y, b.y, c.y}), clip.y0);
    cov.y1 = std::min(std::max({a.y, b.y, c.y}), clip.y1);
    if (cov.x0 > cov.x1 || cov.y0 > cov.y1) return false;
    cov.e[0] = MakeEdge(a, b);
    cov.e[1] = MakeEdge(b, c);
    cov.e[2] = MakeEdge(c, a);
    cov.o = o;
    return true;
}

// A plane of one attribute in 12-bit fixed point, measured from the anchor.
struct Gradient {
    int64_t step_x, step_y, base;  // base: anchor value x 4096 + 2048
};

Gradient MakeGradient(const SwVertex& a, const SwVertex& b, const SwVertex& c, int64_t area, int va, int vb, int vc,
                      int vanchor) {
    int64_t dab = vb - va, dac = vc - va;
    Gradient g;
    g.step_x = ((dab * (int64_t(c.y) - a.y) - dac * (int64_t(b.y) - a.y)) * 4096) / area;
    g.step_y = ((dac * (int64_t(b.x) - a.x) - dab * (int64_t(c.x) - a.x)) * 4096) / area;
    g.base = int64_t(vanchor) * 4096 + 2048;
    return g;
}

// The value of a gradient at (x, y), as a wrapping 32-bit accumulator: bits
// 12-19 of the 64-bit sum are all that is read, and they survive the wrap.
inline uint32_t GradientAt(const Gradient& g, const SwVertex& anchor, int x, int y) {
    return uint32_t(g.step_x * (int64_t(x) - anchor.x) + g.step_y * (int64_t(y) - anchor.y) + g.base);
}

struct PolyStyle {
    bool textured, raw, gouraud, dither;
    Paint paint;
    TexCtx tex;
    int r, g, b;  // flat colour (vertex a)
};

// Four pixels at a time, for opaque shaded spans (vector types of the
// compiler, lowered to whatever the target offers). Four lanes keep one lane
// per column of the dither matrix.
using U32x4 = uint32_t __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));
using U16x4 = uint16_t __attribute__((vector_size(8)));

inline I32x4 Channel5(U32x4 acc, I32x4 dither_row) {
    I32x4 v = (I32x4((acc >> 12) & 0xFF) + dither_row) >> 3;
    v = v < 0 ? 0 : v;
    return v > 31 ? 31 : v;
}

// Writes pixels [0, n) of a shaded span, accumulators given at pixel 0, four
// at a time; returns how many it wrote.
size_t ShadedSpan4(uint16_t* dst, size_t n, uint32_t ar, uint32_t ag, uint32_t ab, uint32_t sr, uint32_t sg,
                   uint32_t sb, const int* dither_row, int first_column, uint16_t set) {
    const U32x4 lane = {0, 1, 2, 3};
    I32x4 d;
    for (int k = 0; k < 4; k++) d[k] = dither_row[(first_column + k) & 3];
    U32x4 vr = ar + lane * sr, vg = ag + lane * sg, vb = ab + lane * sb;
    const uint32_t jr = sr * 4, jg = sg * 4, jb = sb * 4;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const I32x4 colour = Channel5(vr, d) | Channel5(vg, d) << 5 | Channel5(vb, d) << 10 | int32_t(set);
        const U16x4 out = __builtin_convertvector(colour, U16x4);
        std::memcpy(dst + i, &out, sizeof out);
        vr += jr, vg += jg, vb += jb;
    }
    return i;
}

template <bool Textured, bool Gouraud, int Depth, bool Semi, bool Check>
void PolySpans(const Coverage& cov, const PolyStyle& st, const SwVertex& anchor, const Gradient* grad) {
    const Paint paint = st.paint;
    const TexCtx tex = st.tex;
    // Texels: 0 unchanged, 1 one colour from tables, 2 per-pixel colour or dither.
    const int shading = !Textured || st.raw ? 0 : (!Gouraud && !st.dither) ? 1 : 2;
    const ShadeTable& flat = FlatShadeTable(st.r, st.g, st.b);
    const uint32_t su = uint32_t(grad[0].step_x), sv = uint32_t(grad[1].step_x);
    const uint32_t sr = uint32_t(grad[2].step_x), sg = uint32_t(grad[3].step_x), sb = uint32_t(grad[4].step_x);
    for (int y = cov.y0; y <= cov.y1; y++) {
        int lo, hi;
        if (!RowSpan(cov, y, lo, hi)) continue;
        if constexpr (!Textured && !Gouraud) {
            FillBlockPaint(paint, lo, y, hi, y, FlatColour(st.r, st.g, st.b));
            continue;
        }
        const uint8_t* luts[4];
        for (int k = 0; k < 4; k++) luts[k] = kChannelLut[st.dither ? (y & 3) * 4 + k : kPlainRow].data();
        uint16_t* dst = vram + y * kW + lo;
        const size_t n = size_t(hi - lo + 1);
        uint32_t au = 0, av = 0, ar = 0, ag = 0, ab = 0;
        if constexpr (Textured) {
            au = GradientAt(grad[0], anchor, lo, y);
            av = GradientAt(grad[1], anchor, lo, y);
        }
        if constexpr (Gouraud) {
            ar = GradientAt(grad[2], anchor, lo, y);
            ag = GradientAt(grad[3], anchor, lo, y);
            ab = GradientAt(grad[4], anchor, lo, y);
        }
        size_t i = 0;
        if constexpr (!Textured && Gouraud && !Semi && !Check) {
            static constexpr int kNoDither[4] = {0, 0, 0, 0};
            i = ShadedSpan4(dst, n, ar, ag, ab, sr, sg, sb, st.dither ? dither[y & 3] : kNoDither, lo, paint.set);
            ar += sr * uint32_t(i), ag += sg * uint32_t(i), ab += sb * uint32_t(i);
        }
        for (; i < n; i++) {
            int r = st.r, g = st.g, b = st.b;
            if constexpr (Gouraud) {
                r = (ar >> 12) & 0xFF, g = (ag >> 12) & 0xFF, b = (ab >> 12) & 0xFF;
                ar += sr, ag += sg, ab += sb;
            }
            const uint8_t* lut = luts[(lo + int(i)) & 3];
            if constexpr (Textured) {
                const uint16_t texel = SampleT<Depth>(tex, (au >> 12) & 0xFF, (av >> 12) & 0xFF);
                au += su, av += sv;
                if (texel == 0) continue;
                const uint16_t colour = shading == 0   ? texel
                                        : shading == 1 ? ShadeFlat(flat, texel)
                                                       : ShadeTexel(texel, r, g, b, lut);
                PutT<Semi, Check>(dst + i, colour, texel & 0x8000, paint);
            } else {
                PutT<Semi, Check>(dst + i, uint16_t(lut[r] | lut[g] << 5 | lut[b] << 10), true, paint);
            }
        }
    }
}

template <bool Textured, bool Gouraud, int Depth>
void PolySpansPaint(const Coverage& cov, const PolyStyle& st, const SwVertex& anchor, const Gradient* grad) {
    WithPaint(st.paint, [&]<bool Semi, bool Check>() {
        PolySpans<Textured, Gouraud, Depth, Semi, Check>(cov, st, anchor, grad);
    });
}

template <bool Textured, int Depth>
void PolySpansShading(const Coverage& cov, const PolyStyle& st, const SwVertex& anchor, const Gradient* grad) {
    if (st.gouraud)
        PolySpansPaint<Textured, true, Depth>(cov, st, anchor, grad);
    else
        PolySpansPaint<Textured, false, Depth>(cov, st, anchor, grad);
}

void RasterPolygonTriangle(SwVertex a, SwVertex b, SwVertex c, const PolyStyle& st) {
    // The leftmost vertex anchors the attribute planes.
    const SwVertex anchor = (a.x < b.x && a.x <= c.x) ? a : (a.x >= b.x && b.x < c.x) ? b : c;
    int64_t area;
    Coverage cov;
    if (!SetupCoverage(a, b, c, area, 0, cov, DrawingClip())) return;
    Gradient grad[5]{};
    if (st.textured) {
        grad[0] = MakeGradient(a, b, c, area, a.u, b.u, c.u, anchor.u);
        grad[1] = MakeGradient(a, b, c, area, a.v, b.v, c.v, anchor.v);
    }
    if (st.gouraud) {
        grad[2] = MakeGradient(a, b, c, area, a.r, b.r, c.r, anchor.r);
        grad[3] = MakeGradient(a, b, c, area, a.g, b.g, c.g, anchor.g);
        grad[4] = MakeGradient(a, b, c, area, a.b, b.b, c.b, anchor.b);
    }
    if (!st.textured) return PolySpansShading<false, 0>(cov, st, anchor, grad);
    switch (st.tex.depth) {
        case 0: return PolySpansShading<true, 0>(cov, st, anchor, grad);
        case 1: return PolySpansShading<true, 1>(cov, st, anchor, grad);
        default: return PolySpansShading<true, 2>(cov, st, anchor, grad);
    }
}

// One triangle of a line's quad: sampled at pixel centres, colour weighted by
// the edge values opposite each vertex.
void RasterLineTriangle(SwVertex a, SwVertex b, SwVertex c, bool dithered, const Paint& paint) {
    int64_t area;
    Coverage cov;
    if (!SetupCoverage(a, b, c, area, 1, cov, DrawingClip())) return;
    const int64_t den = 2 * area;
    for (int y = cov.y0; y <= cov.y1; y++) {
        int lo, hi;
        if (!RowSpan(cov, y, lo, hi)) continue;
        uint16_t* row = vram + y * kW;
        const int64_t py = 2 * int64_t(y) + 1;
        for (int x = lo; x <= hi; x++) {
            const int64_t px = 2 * int64_t(x) + 1;
            const int64_t wc = EdgeValue(cov.e[0], px, py);  // a->b, opposite c
            const int64_t wa = EdgeValue(cov.e[1], px, py);  // b->c, opposite a
            const int64_t wb = EdgeValue(cov.e[2], px, py);  // c->a, opposite b
            int r = int(-(wa * a.r + wb * b.r + wc * c.r) / den) & 0xFF;
            int g = int(-(wa * a.g + wb * b.g + wc * c.g) / den) & 0xFF;
            int bl = int(-(wa * a.b + wb * b.b + wc * c.b) / den) & 0xFF;
            const uint8_t* lut = kChannelLut[dithered ? (y & 3) * 4 + (x & 3) : kPlainRow].data();
            Put(row + x, uint16_t(lut[r] | lut[g] << 5 | lut[bl] << 10), paint.semi, paint);
        }
    }
}

// A segment is a quad one pixel thick, sampled at pixel centres, that reaches
// one pixel past its far end point along the major axis. Built towards
// smaller coordinates, that quad would leave out its start pixel and cover
// one pixel beyond the end, so those segments are drawn from the other end
// (colours travel with their points): both end points are always drawn and a
// segment covers the same pixels in either direction.
// The quad of a segment whose end points differ, as q[0..3]: triangles
// (q0, q1, q2) and (q0, q2, q3).
void LineQuad(SwVertex a, SwVertex b, SwVertex q[4]) {
    const bool y_major = std::abs(b.x - a.x) < std::abs(b.y - a.y);
    if (y_major ? b.y < a.y : b.x < a.x) std::swap(a, b);
    SwVertex b2 = b, c2 = b, d2 = a;
    if (y_major) {
        b2.y = b.y + 1;
        c2 = b2;
        c2.x += 1;
        d2.x += 1;
    } else {
        b2.x = b.x + 1;
        c2 = b2;
        c2.y += 1;
        d2.y += 1;
    }
    q[0] = a, q[1] = b2, q[2] = c2, q[3] = d2;
}

void DrawLineSegment(SwVertex a, SwVertex b, bool dithered, const Paint& paint) {
    if (a.x == b.x && a.y == b.y) {
        if (InsideDrawing(a.x, a.y)) Put(vram + a.y * kW + a.x, FlatColour(a.r, a.g, a.b), paint.semi, paint);
        return;
    }
    SwVertex q[4];
    LineQuad(a, b, q);
    RasterLineTriangle(q[0], q[1], q[2], dithered, paint);
    RasterLineTriangle(q[0], q[2], q[3], dithered, paint);
}

// ---------------------------------------------------------------------------
// Rectangles

struct RectStyle {
    TexCtx tex;
    Paint paint;
    int u0, v0, w, dw;  // texture origin, size in texels and drawn width
    int r, g, b;
    bool shade;
};

// Textured rectangle pixels [i0, i1) x [j0, j1) relative to (ox, oy), drawn
// at their texture size.
template <int Depth, bool Shade, bool Semi, bool Check>
void TexturedRect(const RectStyle& s, int ox, int oy, int i0, int i1, int j0, int j1) {
    const TexCtx tex = s.tex;
    const Paint paint = s.paint;
    const ShadeTable& shade = FlatShadeTable(s.r, s.g, s.b);
    const size_t n = size_t(i1 - i0);
    const unsigned u0 = unsigned(s.u0 + i0);
    auto put = [&](uint16_t* d, uint16_t texel) {
        if (texel != 0) PutT<Semi, Check>(d, Shade ? ShadeFlat(shade, texel) : texel, texel & 0x8000, paint);
    };
    // Without a texture window and without wrapping around the page or video
    // memory, a row's texels lie side by side: each texture word is read once
    // for the texels it packs.
    // The sprite must also not draw over the texels or colour table it reads:
    // a pixel-by-pixel read would see its own writes.
    constexpr unsigned kPerWord = Depth == 0 ? 4 : Depth == 1 ? 2 : 1;
    const int word0 = tex.px + int((u0 & 0xFF) / kPerWord);
    const int word1 = tex.px + int(((u0 & 0xFF) + n + kPerWord - 1) / kPerWord);  // end, exclusive
    const int dx0 = ox + i0, dx1 = ox + i1, dy0 = oy + j0, dy1 = oy + j1;
    const int clut_y = int(tex.clut_row - vram) / kW;
    const bool reads_drawn = (dx0 < word1 && word0 < dx1 && dy0 < tex.py + 256 && tex.py < dy1) ||
                             (Depth < 2 && dy0 <= clut_y && clut_y < dy1);
    const bool contiguous = tex.and_x == 0xFF && tex.or_x == 0 && (u0 & 0xFF) + n <= 256 && word1 <= kW && !reads_drawn;
    // A 4-bit colour table has 16 entries: shade them once for the sprite.
    uint16_t clut_raw[16], clut_out[16];
    if (Depth == 0 && contiguous) {
        for (int k = 0; k < 16; k++) {
            clut_raw[k] = tex.clut_row[tex.clut_x + k];
            clut_out[k] = Shade ? ShadeFlat(shade, clut_raw[k]) : clut_raw[k];
        }
    }
    auto put4 = [&](uint16_t* d, unsigned index) {
        const uint16_t texel = clut_raw[index];
        if (texel != 0) PutT<Semi, Check>(d, clut_out[index], texel & 0x8000, paint);
    };
    for (int j = j0; j < j1; j++) {
        uint16_t* dst = vram + (oy + j) * kW + ox + i0;
        const uint16_t* src = TextureRow(tex, unsigned(s.v0 + j));
        size_t i = 0;
        if (contiguous) {
            for (; i < n && ((u0 + i) % kPerWord) != 0; i++) put(dst + i, FetchT<Depth>(tex, src, (u0 + i) & 0xFF));
            const uint16_t* words = src + tex.px + ((u0 + i) & 0xFF) / kPerWord;
            for (; i + kPerWord <= n; i += kPerWord) {
                const unsigned word = *words++;
                if constexpr (Depth == 0) {
                    put4(dst + i, word & 0xF);
                    put4(dst + i + 1, (word >> 4) & 0xF);
                    put4(dst + i + 2, (word >> 8) & 0xF);
                    put4(dst + i + 3, word >> 12);
                } else if constexpr (Depth == 1) {
                    put(dst + i, tex.clut_row[(tex.clut_x + int(word & 0xFF)) & 0x3FF]);
                    put(dst + i + 1, tex.clut_row[(tex.clut_x + int(word >> 8)) & 0x3FF]);
                } else {
                    put(dst + i, uint16_t(word));
                }
            }
        }
        for (; i < n; i++) put(dst + i, FetchT<Depth>(tex, src, ((u0 + unsigned(i)) & tex.and_x) | tex.or_x));
    }
}

// The same with the horizontal grid: texel column i x w / drawn width.
void TexturedRectScaled(const RectStyle& s, int ox, int oy, int i0, int i1, int j0, int j1) {
    const TexCtx tex = s.tex;
    const Paint paint = s.paint;
    const ShadeTable& shade = FlatShadeTable(s.r, s.g, s.b);
    for (int j = j0; j < j1; j++) {
        uint16_t* dst = vram + (oy + j) * kW + ox;
        for (int i = i0; i < i1; i++) {
            const unsigned u = unsigned(s.u0 + int(int64_t(i) * s.w / s.dw));
            const uint16_t texel = Sample(tex, u, unsigned(s.v0 + j));
            if (texel == 0) continue;
            Put(dst + i, s.shade ? ShadeFlat(shade, texel) : texel, paint.semi && (texel & 0x8000), paint);
        }
    }
}

template <int Depth>
void TexturedRectDepth(const RectStyle& s, int ox, int oy, int i0, int i1, int j0, int j1) {
    WithPaint(s.paint, [&]<bool Semi, bool Check>() {
        if (s.shade)
            TexturedRect<Depth, true, Semi, Check>(s, ox, oy, i0, i1, j0, j1);
        else
            TexturedRect<Depth, false, Semi, Check>(s, ox, oy, i0, i1, j0, j1);
    });
}

// ---------------------------------------------------------------------------
// The scaled raster
//
// While it runs, every primitive the raster can reproduce is drawn a second
// time into the picture, pixel by pixel. Positions are in scaled pixels of
// the whole of video memory (native x times the scale); the picture holds the
// part from (page_x, page_y) times the scale. At scale 1 the picture follows
// native drawing pixel for pixel, so the primitive is drawn into video memory
// here and each pixel written there is written into the picture too; at
// larger scales the picture is drawn from its own samples and native drawing
// follows as usual.

inline constexpr uint64_t kVn2MaxOutputPixels = 4915200;  // 320 x 240 at scale 8

constexpr auto kVn2Accepted = [] {
    std::array<bool, 256> t{};
    for (int c : {0x20, 0x24, 0x25, 0x28, 0x2C, 0x2D, 0x30, 0x34, 0x35, 0x38, 0x3C, 0x3D,  // opaque polygons
                  0x40, 0x42, 0x48, 0x4A, 0x4C, 0x4E, 0x50, 0x52, 0x58, 0x5A, 0x5C, 0x5E,  // lines
                  0x60, 0x64, 0x65, 0x68, 0x6C, 0x6D, 0x70, 0x74, 0x75, 0x78, 0x7C, 0x7D})  // opaque rectangles
        t[size_t(c)] = true;
    return t;
}();

inline bool Vn2InRange(int64_t v) { return v >= -2048 && v <= 2047; }

// Where a mirrored primitive draws: its scale and the scaled pixels it may
// touch (inclusive). At scale 1 that is the native drawing area.
struct Vn2Target {
    int scale;
    Clip clip;
};

// The scaled scissor from the native drawing area.
bool Vn2Scissor(Vn2Target& t) {
    if (!Vn2InRange(draw_area_start.x) || !Vn2InRange(draw_area_start.y) || !Vn2InRange(draw_area_end.x) ||
        !Vn2InRange(draw_area_end.y)) {
        Vn2Reject();
        return false;
    }
    Vn2Frame& f = raster2x;
    const int s = f.scale;
    f.sx0 = std::clamp((draw_area_start.x - f.page_x) * s, 0, f.w);
    f.sx1 = std::clamp((draw_area_end.x - f.page_x + 1) * s, 0, f.w);
    f.sy0 = std::clamp((draw_area_start.y - f.page_y) * s, 0, f.h);
    f.sy1 = std::clamp((draw_area_end.y - f.page_y + 1) * s, 0, f.h);
    t.scale = s;
    if (s == 1) {
        t.clip = DrawingClip();
    } else {
        const int ox = f.page_x * s, oy = f.page_y * s;
        t.clip = Clip{ox + f.sx0, oy + f.sy0, ox + f.sx1 - 1, oy + f.sy1 - 1};
    }
    return true;
}

// Writes one pixel of a mirrored primitive at scaled position (gx, gy):
// `native` into video memory (scale 1 only), then, when that was written,
// `scaled` into the picture with the same blending and mask rules. Returns
// whether the picture's pixel was written.
bool Vn2Write(int gx, int gy, uint16_t native, uint16_t scaled, bool semi, const Paint& p) {
    Vn2Frame& f = raster2x;
    if (f.scale == 1 && !PutChecked(vram + gy * kW + gx, native, semi, p)) return false;
    const int x = gx - f.page_x * f.scale, y = gy - f.page_y * f.scale;
    if (x < f.sx0 || x >= f.sx1 || y < f.sy0 || y >= f.sy1) return false;
    if (!PutChecked(f.pixels + int64_t(y) * f.w + x, scaled, semi, p)) return false;
    f.drawn = true;
    return true;
}

// A gradient's value at sample (px, py), in units of 1 / (2 x scale) native
// pixels; at scale 1 with corner samples this is the native rule.
inline int Vn2Attribute(const Gradient& g, const SwVertex& anchor, int64_t px, int64_t py, int s) {
    const int64_t sum = g.step_x * (px - 2 * s * int64_t(anchor.x)) + g.step_y * (py - 2 * s * int64_t(anchor.y)) +
                        g.base * 2 * s;
    return int(FloorDiv(sum, 8192 * int64_t(s)) & 0xFF);
}

SwVertex Vn2Scaled(SwVertex v, int s) {
    v.x *= s;
    v.y *= s;
    return v;
}

// Coverage of a triangle at the target's scale, sampled at pixel corners (o
// 0, only at scale 1) or centres (o 1); the vertices are native.
bool Vn2Coverage(SwVertex a, SwVertex b, SwVertex c, int o, const Vn2Target& t, Coverage& cov, int64_t& area) {
    a = Vn2Scaled(a, t.scale), b = Vn2Scaled(b, t.scale), c = Vn2Scaled(c, t.scale);
    return SetupCoverage(a, b, c, area, o, cov, t.clip);
}

// One triangle of a polygon: the native rule (orientation, leftmost anchor,
// 12-bit gradients, top-left rule), sampled at the centre of each scaled
// pixel above scale 1. Dithering follows the native pixel a sample lies in.
void Vn2PolygonTriangle(SwVertex a, SwVertex b, SwVertex c, const PolyStyle& st, const Vn2Target& t) {
    const SwVertex anchor = (a.x < b.x && a.x <= c.x) ? a : (a.x >= b.x && b.x < c.x) ? b : c;
    int64_t area = (int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - (int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
    if (area == 0) return;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    Gradient grad[5]{};
    if (st.textured) {
        grad[0] = MakeGradient(a, b, c, area, a.u, b.u, c.u, anchor.u);
        grad[1] = MakeGradient(a, b, c, area, a.v, b.v, c.v, anchor.v);
    }
    if (st.gouraud) {
        grad[2] = MakeGradient(a, b, c, area, a.r, b.r, c.r, anchor.r);
        grad[3] = MakeGradient(a, b, c, area, a.g, b.g, c.g, anchor.g);
        grad[4] = MakeGradient(a, b, c, area, a.b, b.b, c.b, anchor.b);
    }
    const int s = t.scale;
    const int o = s == 1 ? 0 : 1;
    Coverage cov;
    int64_t scaled_area;
    if (!Vn2Coverage(a, b, c, o, t, cov, scaled_area)) return;
    for (int y = cov.y0; y <= cov.y1; y++) {
        int lo, hi;
        if (!RowSpan(cov, y, lo, hi)) continue;
        const int64_t py = 2 * int64_t(y) + o;
        const int ny = y / s;
        for (int x = lo; x <= hi; x++) {
            const int64_t px = 2 * int64_t(x) + o;
            const int nx = x / s;
            int r = st.r, g = st.g, bl = st.b;
            if (st.gouraud) {
                r = Vn2Attribute(grad[2], anchor, px, py, s);
                g = Vn2Attribute(grad[3], anchor, px, py, s);
                bl = Vn2Attribute(grad[4], anchor, px, py, s);
            }
            const uint8_t* lut = kChannelLut[st.dither ? (ny & 3) * 4 + (nx & 3) : kPlainRow].data();
            uint16_t colour;
            bool semi = st.paint.semi;
            if (st.textured) {
                const uint16_t texel = Sample(st.tex, unsigned(Vn2Attribute(grad[0], anchor, px, py, s)),
                                              unsigned(Vn2Attribute(grad[1], anchor, px, py, s)));
                if (texel == 0) continue;
                colour = st.raw ? texel : ShadeTexel(texel, r, g, bl, lut);
                semi = semi && (texel & 0x8000);
            } else {
                colour = uint16_t(lut[r] | lut[g] << 5 | lut[bl] << 10);
            }
            Vn2Write(x, y, colour, colour, semi, st.paint);
        }
    }
}

// One triangle of a line's quad at the target's scale: centre samples, the
// colour weighted by the edge values opposite each vertex.
void Vn2LineTriangle(const SwVertex& a0, const SwVertex& b0, const SwVertex& c0, bool dithered, const Paint& paint,
                     const Vn2Target& t) {
    const int s = t.scale;
    SwVertex a = Vn2Scaled(a0, s), b = Vn2Scaled(b0, s), c = Vn2Scaled(c0, s);
    int64_t area;
    Coverage cov;
    if (!SetupCoverage(a, b, c, area, 1, cov, t.clip)) return;
    const int64_t den = 2 * area;
    for (int y = cov.y0; y <= cov.y1; y++) {
        int lo, hi;
        if (!RowSpan(cov, y, lo, hi)) continue;
        const int64_t py = 2 * int64_t(y) + 1;
        for (int x = lo; x <= hi; x++) {
            const int64_t px = 2 * int64_t(x) + 1;
            const int64_t wc = EdgeValue(cov.e[0], px, py);
            const int64_t wa = EdgeValue(cov.e[1], px, py);
            const int64_t wb = EdgeValue(cov.e[2], px, py);
            const int r = int(-(wa * a.r + wb * b.r + wc * c.r) / den) & 0xFF;
            const int g = int(-(wa * a.g + wb * b.g + wc * c.g) / den) & 0xFF;
            const int bl = int(-(wa * a.b + wb * b.b + wc * c.b) / den) & 0xFF;
            const uint8_t* lut = kChannelLut[dithered ? ((y / s) & 3) * 4 + ((x / s) & 3) : kPlainRow].data();
            const uint16_t colour = uint16_t(lut[r] | lut[g] << 5 | lut[bl] << 10);
            Vn2Write(x, y, colour, colour, paint.semi, paint);
        }
    }
}

// The scaled pixels of native block [x0, x1) x [y0, y1) inside the target.
Clip Vn2Block(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const Vn2Target& t) {
    const int64_t s = t.scale;
    return Clip{int(std::max<int64_t>(x0 * s, t.clip.x0)), int(std::max<int64_t>(y0 * s, t.clip.y0)),
                int(std::min<int64_t>(x1 * s - 1, t.clip.x1)), int(std::min<int64_t>(y1 * s - 1, t.clip.y1))};
}

void Vn2LineSegment(const SwVertex& a, const SwVertex& b, bool dithered, const Paint& paint, const Vn2Target& t) {
    if (a.x == b.x && a.y == b.y) {
        const uint16_t colour = FlatColour(a.r, a.g, a.b);
        const Clip box = Vn2Block(a.x, a.y, a.x + 1, a.y + 1, t);
        for (int y = box.y0; y <= box.y1; y++)
            for (int x = box.x0; x <= box.x1; x++) Vn2Write(x, y, colour, colour, paint.semi, paint);
        return;
    }
    SwVertex q[4];
    LineQuad(a, b, q);
    Vn2LineTriangle(q[0], q[1], q[2], dithered, paint, t);
    Vn2LineTriangle(q[0], q[2], q[3], dithered, paint, t);
}

// Whether columns [first, first + count) of video memory, wrapping at its
// width, meet columns [x0, x1].
bool Vn2ColumnsMeet(int first, int count, int x0, int x1) {
    const int end = first + count - 1;
    if (first <= x1 && x0 <= std::min(end, kW - 1)) return true;
    return end >= kW && x0 <= end - kW;
}

// Whether a textured primitive with native bounding box [x0, x1] x [y0, y1]
// leaves its texture page and colour table alone: drawn over them, the
// picture would sample what the native drawing has not written yet.
bool Vn2TextureDisjoint(int x0, int y0, int x1, int y1, const TexCtx& tex, bool rectangle) {
    if (tex.depth == 3) return !rectangle;
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, kW - 1), y1 = std::min(y1, kH - 1);
    if (x0 > x1 || y0 > y1) return true;
    const int columns = tex.depth == 0 ? 64 : tex.depth == 1 ? 128 : 256;
    if (tex.py <= y1 && y0 <= tex.py + 255 && Vn2ColumnsMeet(tex.px, columns, x0, x1)) return false;
    if (tex.depth == 2) return true;
    const int clut_y = int((tex.clut_row - vram) / kW);
    return !(clut_y >= y0 && clut_y <= y1 && Vn2ColumnsMeet(tex.clut_x, tex.depth == 0 ? 16 : 256, x0, x1));
}

// Mirrors a polygon. True when it has been drawn (scale 1, into video memory
// as well); false when native drawing is still to be done.
bool Vn2Polygon(const SwVertex* v, int nv, const PolyStyle& st) {
    int x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 0; i < nv; i++) {
        // Attributes come from bytes and are always 0..255.
        if (!Vn2InRange(v[i].x) || !Vn2InRange(v[i].y)) {
            Vn2Reject();
            return false;
        }
        x0 = std::min(x0, v[i].x), x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y), y1 = std::max(y1, v[i].y);
    }
    if (st.textured && !Vn2TextureDisjoint(x0, y0, x1, y1, st.tex, false)) {
        Vn2Reject();
        return false;
    }
    Vn2Target t;
    if (!Vn2Scissor(t)) return false;
    Vn2PolygonTriangle(v[0], v[1], v[2], st, t);
    if (nv == 4) Vn2PolygonTriangle(v[1], v[2], v[3], st, t);
    return t.scale == 1;
}

// Mirrors a line of `n` points, as Vn2Polygon.
bool Vn2Line(const SwVertex* p, int n, bool dithered, const Paint& paint) {
    if (grid_source != grid_target) {
        Vn2Reject();
        return false;
    }
    Vn2Target t;
    if (!Vn2Scissor(t)) return false;
    for (int i = 1; i < n; i++) Vn2LineSegment(p[i - 1], p[i], dithered, paint, t);
    return t.scale == 1;
}

// The colour of one textured sprite sample at local scaled position (lx, ly)
// from the sprite's corner: `native` the native texel (zero: not visible),
// `scaled` the texel for the picture, a material sample when the sampler has
// one for it. Returns whether the pixel is visible.
bool Vn2NativeSample(const TexCtx& tex, unsigned u, unsigned v, int lx, int ly, int s, bool candidate,
                     uint16_t& native, uint16_t& scaled, bool& from_material) {
    raster2x.material_total++;
    native = Sample(tex, u, v);
    scaled = native;
    from_material = false;
    if (native == 0) return false;
    uint16_t out[4];
    if (candidate && material_sample && material_sample(lx / s, ly / s, native, out) == 1) {
        const int k = ((lx % s) * 2 + 1) / s + (((ly % s) * 2 + 1) / s) * 2;
        scaled = uint16_t((out[k] & 0x7FFF) | (native & 0x8000));
        from_material = true;
    }
    return true;
}

// Mirrors a rectangle of w x h texels drawn dw wide, as Vn2Polygon.
bool Vn2Rectangle(const SwVertex& o, int w, int h, int dw, bool textured, const RectStyle& rs) {
    if (grid_source != grid_target || (draw_mode_high & 0x3800) || !Vn2InRange(o.x) || !Vn2InRange(o.y) ||
        w >= 32768 || h >= 32768) {
        Vn2Reject();
        return false;
    }
    const bool empty = dw <= 0 || h <= 0;
    if (textured && !empty && !Vn2TextureDisjoint(o.x, o.y, o.x + dw - 1, o.y + h - 1, rs.tex, true)) {
        Vn2Reject();
        return false;
    }
    Vn2Target t;
    if (!Vn2Scissor(t)) return false;
    if (empty) return t.scale == 1;
    const int s = t.scale;
    const Clip box = Vn2Block(o.x, o.y, int64_t(o.x) + dw, int64_t(o.y) + h, t);
    const Paint& paint = rs.paint;
    if (!textured) {
        const uint16_t colour = FlatColour(o.r, o.g, o.b);
        for (int y = box.y0; y <= box.y1; y++)
            for (int x = box.x0; x <= box.x1; x++) Vn2Write(x, y, colour, colour, paint.semi, paint);
        return s == 1;
    }
    // A 16 x 16 sprite read straight from its texels can take HD material.
    const bool candidate = w == 16 && h == 16 && dw == 16 && twin_and_x == 0xFF && twin_and_y == 0xFF &&
                           twin_or_x == 0 && twin_or_y == 0;
    const ShadeTable& shade = FlatShadeTable(rs.r, rs.g, rs.b);
    const Vn2Frame& f = raster2x;
    const int ox = o.x * s, oy = o.y * s;
    for (int y = box.y0; y <= box.y1; y++) {
        const int ly = y - oy;
        const unsigned v = unsigned(ly / s + rs.v0) & 0xFF;
        const int py = y - f.page_y * s;
        for (int x = box.x0; x <= box.x1; x++) {
            const int lx = x - ox;
            const unsigned u = unsigned(lx / s + rs.u0) & 0xFF;
            uint16_t native, scaled;
            bool from_material = false;
            const int px = x - f.page_x * s;
            if (px >= f.sx0 && px < f.sx1 && py >= f.sy0 && py < f.sy1) {
                if (!Vn2NativeSample(rs.tex, u, v, lx, ly, s, candidate, native, scaled, from_material)) continue;
            } else {
                // Native only (scale 1): outside the picture nothing is sampled for it.
                native = scaled = Sample(rs.tex, u, v);
                if (native == 0) continue;
            }
            const bool semi = paint.semi && (native & 0x8000);
            const uint16_t n = rs.shade ? ShadeFlat(shade, native) : native;
            const uint16_t m = rs.shade ? ShadeFlat(shade, scaled) : scaled;
            if (Vn2Write(x, y, n, m, semi, paint) && from_material) raster2x.material_covered++;
        }
    }
    return s == 1;
}

// Fills the picture's blocks of native pixels [x0, x1) x [y0, y1) from video
// memory; false when none lies in the picture.
bool Vn2Replicate(int x0, int y0, int x1, int y1) {
    Vn2Frame& f = raster2x;
    const int s = f.scale;
    x0 = std::max(x0, f.page_x), y0 = std::max(y0, f.page_y);
    x1 = std::min(x1, f.page_x + f.w / s), y1 = std::min(y1, f.page_y + f.h / s);
    if (x0 >= x1 || y0 >= y1) return false;
    for (int y = y0; y < y1; y++) {
        const uint16_t* src = vram + y * kW;
        for (int k = 0; k < s; k++) {
            uint16_t* dst = f.pixels + int64_t((y - f.page_y) * s + k) * f.w;
            for (int x = x0; x < x1; x++) std::fill_n(dst + (x - f.page_x) * s, s, src[x]);
        }
    }
    return true;
}

// Uploads and copies: what video memory now holds in the rectangle.
void Vn2MirrorWritten(int x0, int y0, int x1, int y1) {
    if (Vn2Live() && Vn2Replicate(x0, y0, x1, y1)) raster2x.drawn = true;
}

// Fills: each native pixel's block takes the colour, where the mask allows.
void Vn2MirrorFill(int x0, int y0, int x1, int y1, uint16_t colour, bool check) {
    if (!Vn2Live()) return;
    Vn2Frame& f = raster2x;
    const int s = f.scale;
    x0 = std::max(x0, f.page_x), y0 = std::max(y0, f.page_y);
    x1 = std::min(x1, f.page_x + f.w / s), y1 = std::min(y1, f.page_y + f.h / s);
    if (x0 >= x1 || y0 >= y1) return;
    for (int y = (y0 - f.page_y) * s; y < (y1 - f.page_y) * s; y++) {
        uint16_t* row = f.pixels + int64_t(y) * f.w;
        for (int x = (x0 - f.page_x) * s; x < (x1 - f.page_x) * s; x++)
            if (!check || !(row[x] & 0x8000)) row[x] = colour;
    }
    f.drawn = true;
}

// ---------------------------------------------------------------------------
// Primitives

inline uint32_t Word(const uint64_t* words, int k) { return uint32_t(words[k]); }

int PushPolygon(const uint64_t* words, int max_len, uint32_t c) {
    const int nv = (c & 8) ? 4 : 3;
    const bool textured = c & 4;
    const bool gouraud = c & 0x10;
    const int need = (textured ? 2 : 1) * nv + 1 + (gouraud ? nv - 1 : 0);
    if (max_len < need) {
        Vn2Reject();
        return max_len;
    }

    SwVertex v[4];
    uint16_t clut = 0, tpage = cur_tpage;
    const uint32_t first = Word(words, 0);
    int k = 1;
    for (int i = 0; i < nv; i++) {
        uint32_t colour = (gouraud && i > 0) ? Word(words, k++) : first;
        v[i] = VertexXY(Word(words, k++), colour);
        if (textured) {
            uint32_t t = Word(words, k++);
            v[i].u = t & 0xFF;
            v[i].v = (t >> 8) & 0xFF;
            if (i == 0) clut = uint16_t(t >> 16);
            if (i == 1) tpage = uint16_t(t >> 16);
        }
    }

    PolyStyle st{};
    st.textured = textured;
    st.raw = textured && (c & 1);
    st.gouraud = gouraud;
    const bool dither_on = dither_enabled && HostDithers();
    st.dither = textured ? (dither_on && !st.raw) : (gouraud && dither_on);
    st.paint = MakePaint(c & 2, tpage);
    st.r = v[0].r, st.g = v[0].g, st.b = v[0].b;
    if (textured) {
        st.tex = MakeTex(tpage, clut);
        // A neutral flat colour leaves texels unchanged (t x 128 >> 7 = t).
        if (!st.gouraud && !st.dither && st.r == 128 && st.g == 128 && st.b == 128) st.raw = true;
    }
    if (Vn2Live() && Vn2Polygon(v, nv, st)) return need;
    RasterPolygonTriangle(v[0], v[1], v[2], st);
    if (nv == 4) RasterPolygonTriangle(v[1], v[2], v[3], st);
    return need;
}

int PushLine(const uint64_t* words, int max_len, uint32_t c) {
    const int points = std::max(int((c >> 2) & 3) + 1, 2);
    const bool gouraud = c & 0x10;
    const bool polyline = c & 0x0C;
    const int need = points + (gouraud ? points - 1 : 0) + 1 + (polyline ? 1 : 0);
    if (max_len < need) {
        Vn2Reject();
        return max_len;
    }
    if ((c & 0x08) && !(c & 0x01) && words[need - 1] != 0x55555555ull) return need;

    const bool dithered = dither_enabled && HostDithers();
    const Paint paint = MakePaint(c & 2, cur_tpage);
    const uint32_t first = Word(words, 0);
    SwVertex p[4];
    int k = 1;
    p[0] = VertexXY(Word(words, k++), first);
    for (int i = 1; i < points; i++) {
        uint32_t colour = gouraud ? Word(words, k++) : first;
        p[i] = VertexXY(Word(words, k++), colour);
    }
    if (Vn2Live() && Vn2Line(p, points, dithered, paint)) return need;
    for (int i = 1; i < points; i++) DrawLineSegment(p[i - 1], p[i], dithered, paint);
    return need;
}

int PushRectangle(const uint64_t* words, int max_len, uint32_t c) {
    const bool textured = c & 4;
    const int size_kind = (c >> 3) & 3;
    const int need = 2 + (textured ? 1 : 0) + (size_kind == 0 ? 1 : 0);
    if (max_len < need) {
        Vn2Reject();
        return max_len;
    }

    const uint32_t first = Word(words, 0);
    const SwVertex o = VertexXY(Word(words, 1), first);
    int w, h;
    switch (size_kind) {
        case 0: {
            uint32_t s = Word(words, need - 1);
            w = int16_t(s & 0xFFFF);
            h = int16_t(s >> 16);
            break;
        }
        case 1: w = h = 1; break;
        case 2: w = h = 8; break;
        default: w = h = 16; break;
    }
    int dw = w;
    if (grid_source != grid_target) dw = int(int64_t(grid_target) * w / int64_t(grid_source));
    const Paint paint = MakePaint(c & 2, cur_tpage);
    RectStyle s{};
    s.paint = paint;
    s.r = o.r, s.g = o.g, s.b = o.b;
    if (textured) {
        const uint32_t t = Word(words, 2);
        s.tex = MakeTex(cur_tpage, uint16_t(t >> 16));
        s.u0 = t & 0xFF;
        s.v0 = (t >> 8) & 0xFF;
        s.w = w;
        s.dw = dw;
        s.shade = !(c & 1) && !(o.r == 128 && o.g == 128 && o.b == 128);
    }
    if (Vn2Live() && Vn2Rectangle(o, w, h, dw, textured, s)) return need;
    if (dw <= 0 || h <= 0) return need;

    // Pixels (i, j) in [i0, i1) x [j0, j1) land inside the drawing area.
    const Clip clip = DrawingClip();
    const int64_t i0 = std::max<int64_t>(0, int64_t(clip.x0) - o.x);
    const int64_t i1 = std::min<int64_t>(dw, int64_t(clip.x1) + 1 - o.x);
    const int64_t j0 = std::max<int64_t>(0, int64_t(clip.y0) - o.y);
    const int64_t j1 = std::min<int64_t>(h, int64_t(clip.y1) + 1 - o.y);
    if (i0 >= i1 || j0 >= j1) return need;

    if (!textured) {
        FillBlockPaint(paint, o.x + int(i0), o.y + int(j0), o.x + int(i1) - 1, o.y + int(j1) - 1,
                       FlatColour(o.r, o.g, o.b));
        return need;
    }
    if (w != dw) {
        TexturedRectScaled(s, o.x, o.y, int(i0), int(i1), int(j0), int(j1));
        return need;
    }
    switch (s.tex.depth) {
        case 0: TexturedRectDepth<0>(s, o.x, o.y, int(i0), int(i1), int(j0), int(j1)); break;
        case 1: TexturedRectDepth<1>(s, o.x, o.y, int(i0), int(i1), int(j0), int(j1)); break;
        default: TexturedRectDepth<2>(s, o.x, o.y, int(i0), int(i1), int(j0), int(j1)); break;
    }
    return need;
}

// ---------------------------------------------------------------------------
// The backend table's operations

void Software_Reset() {
    cur_tpage = 0;
    draw_mode_high = 0;
    draw_offset = {0, 0};
    draw_area_start = {0, 0};
    draw_area_end = {kW - 1, kH - 1};
    set_mask_bit = false;
    preserve_masked = false;
    Vn2Reject(VN2_UNSUPPORTED);
}

void Software_SetTexpageMode(ParamDrawTexpageMode mode) {
    uint32_t word = std::bit_cast<uint32_t>(mode);
    cur_tpage = uint16_t(word & 0x1FF);
    draw_mode_high = word & 0x3800;
    dither_enabled = (word >> 9) & 1;
}

void Software_SetTextureWindow(unsigned mask_x, unsigned mask_y, unsigned off_x, unsigned off_y) {
    twin_and_x = uint8_t(~(mask_x * 8));
    twin_and_y = uint8_t(~(mask_y * 8));
    twin_or_x = uint8_t((off_x & mask_x) * 8);
    twin_or_y = uint8_t((off_y & mask_y) * 8);
}

void Software_SetAreaStart(unsigned x, unsigned y) { draw_area_start = {int(x), int(y)}; }
void Software_SetAreaEnd(unsigned x, unsigned y) { draw_area_end = {int(x), int(y)}; }
void Software_SetOffset(unsigned x, unsigned y) { draw_offset = {SignExtend11(x & 0x7FF), SignExtend11(y & 0x7FF)}; }

int Software_SetHorizontalGrid(unsigned source_width, unsigned target_width) {
    if (source_width == 0 || target_width == 0) return -1;
    grid_source = source_width;
    grid_target = target_width;
    return 0;
}

void Software_SetMask(int bit0, int bit1) {
    set_mask_bit = bit0 != 0;
    preserve_masked = bit1 != 0;
}

// The fill ignores the drawing area and offset but honours the mask settings.
void Software_ClearImage(const RECT* rect, uint8_t r, uint8_t g, uint8_t b) {
    const int x0 = std::clamp(int(rect->x), 0, kW), x1 = std::clamp(rect->x + rect->w, 0, kW);
    const int y0 = std::clamp(int(rect->y), 0, kH), y1 = std::clamp(rect->y + rect->h, 0, kH);
    if (x0 >= x1 || y0 >= y1) return;
    const Paint p{preserve_masked, uint16_t(set_mask_bit ? 0x8000 : 0), false, 0};
    FillBlockPaint(p, x0, y0, x1 - 1, y1 - 1, FlatColour(r, g, b));
    Vn2MirrorFill(x0, y0, x1, y1, uint16_t(FlatColour(r, g, b) | p.set), p.check);
}

bool WhollyInside(const RECT* rect) {
    return rect->x >= 0 && rect->y >= 0 && rect->x + rect->w <= kW && rect->y + rect->h <= kH;
}

// Uploads ignore the mask settings.
void Software_LoadImage(const RECT* rect, const uint16_t* data) {
    const int w = rect->w, h = rect->h;
    if (w < 1 || h < 1) return;
    if (WhollyInside(rect)) {
        for (int j = 0; j < h; j++) std::memcpy(vram + (rect->y + j) * kW + rect->x, data + j * w, size_t(w) * 2);
        Vn2MirrorWritten(rect->x, rect->y, rect->x + w, rect->y + h);
        return;
    }
    for (int j = 0; j < h; j++) {
        const int y = rect->y + j;
        if (y < 0 || y >= kH) continue;
        for (int i = 0; i < w; i++) {
            const int x = rect->x + i;
            if (x >= 0 && x < kW) vram[y * kW + x] = data[j * w + i];
        }
    }
    Vn2MirrorWritten(rect->x, rect->y, rect->x + w, rect->y + h);
}

void Software_StoreImage(const RECT* rect, uint16_t* data) {
    const int w = rect->w, h = rect->h;
    if (w < 1 || h < 1) return;
    for (int j = 0; j < h; j++) {
        const int y = rect->y + j;
        for (int i = 0; i < w; i++) {
            const int x = rect->x + i;
            data[j * w + i] = (x >= 0 && x < kW && y >= 0 && y < kH) ? vram[y * kW + x] : 0;
        }
    }
}

// Corners are limited to video memory rather than clipped, and rows go top to
// bottom: a copy onto an overlapping area lower down repeats its first rows.
void Software_MoveImage(const RECT* rect, int dst_x, int dst_y) {
    if (rect->w < 0 || rect->h < 0) return;
    const int sx = std::clamp(int(rect->x), 0, kW - 1), sy = std::clamp(int(rect->y), 0, kH - 1);
    const int dx = std::clamp(dst_x, 0, kW - 1), dy = std::clamp(dst_y, 0, kH - 1);
    const int w = std::min(int(rect->w), kW - std::max(sx, dx));
    const int h = std::min(int(rect->h), kH - std::max(sy, dy));
    if (w <= 0 || h <= 0) return;
    for (int j = 0; j < h; j++) std::memmove(vram + (dy + j) * kW + dx, vram + (sy + j) * kW + sx, size_t(w) * 2);
    Vn2MirrorWritten(dx, dy, dx + w, dy + h);
}

void Software_ResetBuffer() {}
void Software_FlushBuffer() {}

int Software_PushPrim(const uint64_t* words, int max_len) {
    if (max_len < 1) return 0;
    const uint32_t c = Word(words, 0) >> 24;
    if (Vn2Live() && !kVn2Accepted[c]) Vn2Reject();
    switch (c & 0x60) {
        case 0x20: return PushPolygon(words, max_len, c);
        case 0x40: return PushLine(words, max_len, c);
        case 0x60: return PushRectangle(words, max_len, c);
        default: LUMO_LOGW("unsupported GP0 primitive %02x", c); return 1;
    }
}

int Software_ExequeSync() { return 0; }

}  // namespace

const DrawBackend software_rasterizer = {
    Software_Reset,          Software_SetTexpageMode, Software_SetTextureWindow, Software_SetAreaStart,
    Software_SetAreaEnd,     Software_SetOffset,      Software_SetHorizontalGrid, Software_SetMask,
    Software_ClearImage,     Software_LoadImage,      Software_StoreImage,        Software_MoveImage,
    Software_ResetBuffer,    Software_FlushBuffer,    Software_PushPrim,          Software_ExequeSync,
};

void SoftwareRasterizer_Reset() {
    std::memset(vram, 0, sizeof vram);
    Software_Reset();
    Software_SetTextureWindow(0, 0, 0, 0);
    grid_source = grid_target = 1;
    dither_enabled = false;
}

const uint16_t* SoftwareRasterizer_GetVram() { return vram; }

bool SoftwareRasterizer_Begin2x(int x, int y, int w, int h, int scale) {
    Vn2Frame& f = raster2x;
    f.drawn = f.active = f.failed = false;
    f.reason = 0;
    f.material_covered = f.material_total = 0;
    f.scale = scale;
    const bool scale_ok = scale == 1 || scale == 2 || scale == 4 || scale == 6 || scale == 8;
    if (!scale_ok || x < 0 || y < 0 || w <= 0 || w > 320 || h <= 0 || h > 240 || x + w > kW || y + h > kH) {
        f.reason = VN2_BOUNDS;
        return false;
    }
    const uint64_t need = uint64_t(w) * uint64_t(h) * uint64_t(scale) * uint64_t(scale);
    if (need > f.capacity) {
        // The old picture is dropped only once the new one exists.
        auto* grown = static_cast<uint16_t*>(vn2_allocate(size_t(need) * sizeof(uint16_t)));
        if (!grown) {
            f.reason = VN2_ALLOC;
            return false;
        }
        std::free(f.pixels);
        f.pixels = grown;
        f.capacity = need;
    }
    f.page_x = x, f.page_y = y;
    f.w = w * scale, f.h = h * scale;
    f.sx0 = f.sy0 = 0;
    f.sx1 = f.w, f.sy1 = f.h;
    Vn2Replicate(x, y, x + w, y + h);
    f.active = true;
    return true;
}

uint8_t* SoftwareRasterizer_Alloc2x(int x, int y, int w, int h, int scale) {
    Vn2Frame& f = raster2x;
    if (scale != f.scale) Vn2Reject(VN2_CONFIG);
    if (!Vn2Live() || !f.drawn) return nullptr;
    if (x != f.page_x || y != f.page_y || int64_t(w) * scale != f.w || int64_t(h) * scale != f.h) {
        Vn2Reject(VN2_PAGE);
        return nullptr;
    }
    const uint64_t n = uint64_t(f.w) * uint64_t(f.h);
    if (n > kVn2MaxOutputPixels) {
        Vn2Reject(VN2_BOUNDS);
        return nullptr;
    }
    auto* out = static_cast<uint8_t*>(vn2_allocate(size_t(n) * 3));
    if (!out) {
        Vn2Reject(VN2_ALLOC);
        return nullptr;
    }
    for (uint64_t k = 0; k < n; k++) {
        const unsigned p = f.pixels[k];
        const unsigned r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
        out[3 * k] = uint8_t(r << 3 | r >> 2);
        out[3 * k + 1] = uint8_t(g << 3 | g >> 2);
        out[3 * k + 2] = uint8_t(b << 3 | b >> 2);
    }
    return out;
}

void SoftwareRasterizer_ReleaseGeometryFrame(uint8_t* pixels) { std::free(pixels); }

int SoftwareRasterizer_GeometryReason() { return raster2x.reason != 0 ? raster2x.reason : int(VN2_EMPTY); }

void SoftwareRasterizer_SetAllocator2x(Vn2Allocator allocate) { vn2_allocate = allocate ? allocate : MallocBytes; }

void SoftwareRasterizer_SetMaterialSampler(Vn2MaterialSampler sample) { material_sample = sample; }

void SoftwareRasterizer_MaterialCoverage(uint64_t* covered, uint64_t* total) {
    if (covered) *covered = raster2x.material_covered;
    if (total) *total = raster2x.material_total;
}

void SoftwareRasterizer_FreeGeometry() {
    std::free(raster2x.pixels);
    raster2x = Vn2Frame{};
}

void SoftwareRasterizer_Reject2x() { Vn2Reject(VN2_UNSUPPORTED); }
void SoftwareRasterizer_InvalidateMaterial() {}
void SoftwareRasterizer_WideReject() {}
void SoftwareRasterizer_WideReset() {}
