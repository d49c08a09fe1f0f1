// Primitive conversion and drawing state of the GPU renderer: the state the
// console's drawing-environment commands set, and the conversion of every
// drawing packet (polygons, lines, rectangles) into batch vertices and 16-bit
// indices that the flush draws. Headless runs hand every operation to the
// software rasterizer instead.
//
// The software rasterizer is the reference for every pixel, so conversion
// consumes exactly the slots it consumes (also for malformed and cut-off
// packets), draws nothing where it draws nothing, and hands the shaders the
// same integer planes (gradients in 20.12 measured from the same anchor
// vertex) that it rasterizes with.
#define LUMO_LOG_FILE "lumo/src/platform/render/gpu_convert"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lumo/log.h"
#include "lumo/pgxp.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"
#include "platform/render/widescreen.h"

// ------------------------------------------------------------ batch state --

Vertex vertex_buf[kBatchVertices];
uint16_t index_buf[kBatchIndices];
Vertex* vertex_cur = vertex_buf;
uint16_t* index_cur = index_buf;
uint16_t n_vertices = 0;
int n_indices = 0;
bool batch_has_texture = false;
const void* interpolation_packet_current = nullptr;

// ---------------------------------------------------------- drawing state --

int s_dither = 0;
LumoDitherMode dither_mode = LUMO_DITHER_AUTO;
uint32_t cur_twin = 0x0000FFFF;
Posi draw_area_start = {0, 0};
Posi draw_area_end = {65536, 65536};
SDL_Rect scissor_rect = {0, 0, VRAM_WIDTH, VRAM_HEIGHT};
Posi draw_offset = {0, 0};
uint32_t draw_grid_source_width = 1;
uint32_t draw_grid_target_width = 1;

namespace {

// Room kept free before every polygon or rectangle: six vertices and indices.
constexpr int kPrimitiveHeadroom = 6;
// The polyline terminator slot.
constexpr uint64_t kPolylineEnd = 0x55555555ull;
// Rectangle sizes beyond any visible extent are cut here, so that corners and
// unwrapped texture coordinates stay inside the vertex's 16-bit fields.
constexpr int kRectExtentLimit = 8192;

void (*flush_hook)() = nullptr;
bool conversion_only = false;

void FlushBatch() {
    if (flush_hook != nullptr) {
        flush_hook();
    } else {
        Draw_FlushBuffer();
    }
}

// Conversion may fill the batch: the GL renderer runs (window, not failed),
// or a test converts without any platform.
bool ConversionReady() { return conversion_only || (GpuReady() && sdl3_window != nullptr); }

inline uint32_t Word(const uint64_t* words, int k) { return static_cast<uint32_t>(words[k]); }
inline int SignExtend11(uint32_t v) { return static_cast<int32_t>(v << 21) >> 21; }
inline int VertexX(uint32_t word) { return SignExtend11(word & 0x7FF); }
inline int VertexY(uint32_t word) { return SignExtend11((word >> 16) & 0x7FF); }

// ---------------------------------------------------------- slot counting --

// The slots a drawing packet occupies when it is whole, as the software
// rasterizer counts them.
int PolygonSlots(uint32_t code) {
    const int nv = (code & 8) ? 4 : 3;
    return 1 + nv * ((code & 4) ? 2 : 1) + ((code & 0x10) ? nv - 1 : 0);
}
int LinePoints(uint32_t code) { return std::max(static_cast<int>((code >> 2) & 3) + 1, 2); }
int LineSlots(uint32_t code) {
    const int points = LinePoints(code);
    return points + ((code & 0x10) ? points - 1 : 0) + 1 + ((code & 0x0C) ? 1 : 0);
}
int RectSlots(uint32_t code) { return 2 + ((code & 4) ? 1 : 0) + (((code >> 3) & 3) == 0 ? 1 : 0); }

bool Supported(uint32_t code) { return code >= 0x20 && code < 0x80; }

int WholeSlots(uint32_t code) {
    switch (code & 0x60) {
        case 0x20: return PolygonSlots(code);
        case 0x40: return LineSlots(code);
        default: return RectSlots(code);
    }
}

// --------------------------------------------------------------- vertices --

// Position, texture coordinates, colour, no precise position and no HD
// coordinates; the plane fields are left to SetPolygonAttributes.
inline void StartPolygonVertex(Vertex& d, int x, int y, unsigned u, unsigned v, unsigned r, unsigned g, unsigned b,
                               uint8_t a) {
    d.x = static_cast<int16_t>(x);
    d.y = static_cast<int16_t>(y);
    d.u = static_cast<uint16_t>(u);
    d.v = static_cast<uint16_t>(v);
    d.r = static_cast<uint8_t>(r);
    d.g = static_cast<uint8_t>(g);
    d.b = static_cast<uint8_t>(b);
    d.a = a;
    d.pgxp_pos[0] = static_cast<float>(x);
    d.pgxp_pos[1] = static_cast<float>(y);
    d.pgxp_pos[2] = -1.0f;
    d.hd_uv[0] = d.hd_uv[1] = d.hd_uv[2] = 0.0f;
}

// The same with every other field cleared (lines and rectangles).
inline void StartVertex(Vertex& d, int x, int y, unsigned u, unsigned v, unsigned r, unsigned g, unsigned b,
                        uint8_t a) {
    std::memset(&d, 0, sizeof d);
    StartPolygonVertex(d, x, y, u, v, r, g, b, a);
}

inline void SetStyle(Vertex* v, int count, uint16_t t, uint16_t clut) {
    for (int i = 0; i < count; i++) {
        v[i].t = t;
        v[i].c = clut;
        v[i].twin = cur_twin;
    }
}

// Fewer than `vertices` vertices or `indices` indices are free.
inline bool BatchFull(int vertices, int indices) {
    return n_vertices + vertices > kBatchVertices || n_indices + indices > kBatchIndices;
}

inline bool DitherRequested() { return dither_mode != LUMO_DITHER_OFF && s_dither != 0; }

// Truncating 64-bit division by the triangle's doubled area through a
// floating-point reciprocal: exact after the one-step correction, and much
// cheaper than ten integer divisions per triangle. `d` is positive.
inline int64_t DivideByArea(int64_t n, int64_t d, double inv) {
    if (n == 0) return 0;
    // |n| stays below 2^46, so the estimate is off by less than one and one
    // correction step either way makes it exact.
    int64_t q = static_cast<int64_t>(static_cast<double>(n) * inv);
    const int64_t r = n - q * d;
    if (n > 0) {
        q -= r < 0;
        q += r >= d;
    } else {
        q += r > 0;
        q -= r <= -d;
    }
    return q;
}

// ------------------------------------------------------ HD selections ----

struct SpriteSelection {
    const SpriteAtlas* atlas;
    unsigned cell;
    unsigned extension;
};

// Every primitive takes the pending sprite-atlas selection and clears it.
SpriteSelection TakeSpriteSelection() {
    SpriteSelection s{next_sprite_atlas, next_sprite_cell, next_sprite_extension};
    next_sprite_atlas = nullptr;
    next_sprite_cell = 0;
    next_sprite_extension = 0;
    return s;
}

struct GlyphSelection {
    int context;  // -1 none
    int glyph, crop, width;
};

// Every primitive takes the pending glyph selection and clears it. The glyph
// applies only to the shape its context draws glyphs with: context 0 a 12 x 12
// textured rectangle, context 1 a textured quad whose texture coordinates
// lie exactly on the glyph's cell of the font page.
GlyphSelection TakeGlyphSelection(const uint64_t* words, int available, uint32_t code) {
    GlyphSelection s{-1, dialogue_next_glyph, dialogue_next_crop, dialogue_next_width};
    const int context = dialogue_next_context;
    dialogue_next_glyph = -1;
    dialogue_next_context = -1;
    if (s.glyph < 0 || (context != 0 && context != 1)) return s;
    if (s.crop < 0 || s.width < 1 || s.crop + s.width > 12) return s;
    if (context == 0) {
        if ((code & ~3u) != 0x64 || available < 4 || Word(words, 3) != 0x000C000Cu) return s;
    } else {
        if ((code & ~3u) != 0x2C || available < 9) return s;
        const unsigned col = 12u * static_cast<unsigned>(s.glyph % 21) + static_cast<unsigned>(s.crop);
        const unsigned row = 12u * static_cast<unsigned>(s.glyph / 21);
        const unsigned right = col + static_cast<unsigned>(s.width);
        const unsigned expect[4][2] = {{col, row}, {right, row}, {col, row + 12}, {right, row + 12}};
        for (int i = 0; i < 4; i++) {
            const uint32_t t = Word(words, 2 + 2 * i);
            if ((t & 0xFF) != expect[i][0] || ((t >> 8) & 0xFF) != expect[i][1]) return s;
        }
    }
    if (!Lumo_GpuHasFontContext(static_cast<unsigned>(context))) return s;
    s.context = context;
    return s;
}

// Sheet coordinates of the selected glyph on a four-corner primitive.
void ApplyGlyph(Vertex* v, const GlyphSelection& s) {
    const float u0 = static_cast<float>(52 * (s.glyph % 8) + 4 * s.crop + 2);
    const float u1 = u0 + static_cast<float>(4 * s.width);
    const float v0 = static_cast<float>(52 * (s.glyph / 8) + 2);
    const float v1 = v0 + 48.0f;
    const float corner[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    for (int i = 0; i < 4; i++) {
        v[i].hd_uv[0] = corner[i][0] / kFontSheetWidth;
        v[i].hd_uv[1] = corner[i][1] / kFontSheetHeight;
        v[i].hd_uv[2] = 4.0f;
    }
}

// HD cell coordinates and mode of a 16 x 16 textured sprite.
void ApplySpriteSelection(Vertex* v, const SpriteSelection& s) {
    if (s.atlas == nullptr) {
        // A variant that names no loaded atlas still marks the sprite.
        if (s.extension != 0) {
            for (int i = 0; i < 4; i++) v[i].hd_uv[2] = 3.0f;
        }
        return;
    }
    const unsigned g = s.atlas->first_cell + s.cell;
    const uint8_t alpha = g < kSpriteAtlasCellsMax ? sprite_atlas_cell_alpha[g] : 0;
    float mode;
    if (s.extension != 0) {
        mode = sprite_atlases_enabled && (widescreen || s.extension == 1) ? 2.0f : 3.0f;
    } else if (!sprite_atlases_enabled) {
        mode = 0.0f;
    } else if (s.atlas->static_hd_coverage || (s.atlas->selective_hd_coverage && (alpha & 2))) {
        mode = 7.0f;
    } else if (alpha & 1) {
        mode = 6.0f;
    } else {
        mode = 1.0f;
    }
    const float u0 = static_cast<float>((g % kSpriteAtlasCellsAcross) * kSpriteAtlasCellTexels + 2);
    const float v0 = static_cast<float>((g / kSpriteAtlasCellsAcross) * kSpriteAtlasCellTexels + 2);
    const float corner[4][2] = {{u0, v0}, {u0 + 64.0f, v0}, {u0, v0 + 64.0f}, {u0 + 64.0f, v0 + 64.0f}};
    for (int i = 0; i < 4; i++) {
        v[i].hd_uv[0] = corner[i][0] / kSpriteAtlasWidth;
        v[i].hd_uv[1] = corner[i][1] / kSpriteAtlasHeight;
        v[i].hd_uv[2] = mode;
    }
}

// --------------------------------------------------------------- polygons --

void CountPrecision(const Vertex* v, int nv, int precise_count, bool fallback) {
    bool nonfinite = false;
    for (int i = 0; i < nv; i++) {
        if (!std::isfinite(v[i].pgxp_pos[0]) || !std::isfinite(v[i].pgxp_pos[1]) || !std::isfinite(v[i].pgxp_pos[2])) {
            nonfinite = true;
        }
    }
    if (precise_count == nv) {
        (fallback ? pgxp_fallback_polygons : pgxp_valid_polygons)++;
    } else if (precise_count == 0) {
        pgxp_none_polygons++;
    } else {
        pgxp_mixed_polygons++;
    }
    if (nonfinite) pgxp_nonfinite_polygons++;
}

void ConvertPolygon(const uint64_t* words, uint32_t code, const GlyphSelection& glyph) {
    const int nv = (code & 8) ? 4 : 3;
    const bool textured = code & 4;
    const bool gouraud = code & 0x10;
    const bool modulate = !(textured && (code & 1));
    const uint8_t alpha = (code & 2) ? 128 : 255;
    Vertex* v = vertex_cur;

    uint16_t page = static_cast<uint16_t>(cur_tpage | kVertexUntextured);
    uint16_t clut = 0xFFFF;
    uint32_t colour = Word(words, 0);
    int model_vertices = 0;
    int k = 1;
    for (int i = 0; i < nv; i++) {
        if (gouraud && i > 0) colour = Word(words, k++);
        const uint64_t* slot = &words[k++];
        const uint32_t xy = static_cast<uint32_t>(*slot);
        unsigned u = 0, tv = 0;
        if (textured) {
            const uint32_t t = Word(words, k++);
            u = t & 0xFF;
            tv = (t >> 8) & 0xFF;
            if (i == 0) clut = static_cast<uint16_t>(t >> 16);
            if (i == 1) page = static_cast<uint16_t>((t >> 16) & 0x1FF);
        }
        const int x = VertexX(xy), y = VertexY(xy);
        if (modulate) {
            StartPolygonVertex(v[i], x, y, u, tv, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, alpha);
        } else {
            StartPolygonVertex(v[i], x, y, u, tv, 128, 128, 128, alpha);
        }
        float px, py, pw;
        const int found = Lumo_PgxpLookupVertex(slot, xy, &px, &py, &pw);
        if (found == 0) {
            v[i].pgxp_pos[0] = static_cast<float>(x) + 0.5f;
            v[i].pgxp_pos[1] = static_cast<float>(y) + 0.5f;
        } else {
            v[i].pgxp_pos[0] = px;
            v[i].pgxp_pos[1] = py;
            v[i].pgxp_pos[2] = pw;
            if (found == 1) model_vertices++;
        }
    }

    // The software rasterizer dithers textured polygons when they are
    // modulated and untextured ones when they are shaded.
    const bool dithered = DitherRequested() && (textured ? modulate : gouraud);
    if (!textured) WidenFullWidthFill(v, nv);

    // Precise positions are all or nothing; a depth range above 8 keeps the
    // precise x and y without perspective weighting.
    int precise = 0;
    float wmin = 0.0f, wmax = 0.0f;
    for (int i = 0; i < nv; i++) {
        const float w = v[i].pgxp_pos[2];
        if (w > 0.0f) {
            wmin = precise == 0 ? w : std::min(wmin, w);
            wmax = precise == 0 ? w : std::max(wmax, w);
            precise++;
        }
    }
    const bool fallback = precise == nv && wmax > 8.0f * wmin;
    if ((geometry_correction || effect_geometry_correction) && pgxp_trace_budget != 0) {
        CountPrecision(v, nv, precise, fallback);
    }
    if (precise != nv) {
        for (int i = 0; i < nv; i++) v[i].pgxp_pos[2] = -1.0f;
    } else if (fallback) {
        for (int i = 0; i < nv; i++) v[i].pgxp_pos[2] = 1.0f;
    }
    // A model polygon: every vertex came from ordinary geometry and stayed
    // precise. Without geometry correction only the flag reaches the shader.
    const bool model = model_vertices == nv && precise == nv;
    if (model && !geometry_correction) {
        for (int i = 0; i < nv; i++) v[i].pgxp_pos[2] = -1.0f;
    }

    if (textured && murn_enabled) MurnReplacePolygon(v, nv, page, clut);
    if (glyph.context == 1) ApplyGlyph(v, glyph);

    const uint16_t t = static_cast<uint16_t>(page | kVertexPolygon | (model ? kVertexModel : 0) |
                                             (dithered ? kVertexDither : 0));
    const int n = n_vertices;
    uint16_t* idx = index_cur;
    if (nv == 4) {
        // The second triangle is vertices 1, 2, 3, as the software rasterizer
        // draws it: the same anchor vertex, so the same plane values.
        v[5] = v[3];
        v[3] = v[1];
        v[4] = v[2];
        if (alpha == 128) v[3].a = 129;
        SetStyle(v, 6, t, clut);
        SetPolygonAttributes(v);
        SetPolygonAttributes(v + 3);
        for (int i = 0; i < 6; i++) idx[i] = static_cast<uint16_t>(n + i);
        Draw_EnqueueBuffer(6, 6);
    } else {
        SetStyle(v, 3, t, clut);
        SetPolygonAttributes(v);
        for (int i = 0; i < 3; i++) idx[i] = static_cast<uint16_t>(n + i);
        Draw_EnqueueBuffer(3, 3);
    }
}

// ------------------------------------------------------------------ lines --

struct LinePoint {
    int x, y;
    uint32_t colour;
};

// One segment as a quad one pixel thick that reaches one pixel past its far
// end along the major axis. Drawn from the end with the smaller major
// coordinate, as the software rasterizer draws it, so both end points are
// covered and nothing beyond them; a segment of one point is that pixel in
// the start point's colour, never dithered.
void ConvertSegment(LinePoint a, LinePoint b, uint8_t alpha, uint16_t t) {
    Vertex* q = vertex_cur;
    int qx[4], qy[4];
    if (a.x == b.x && a.y == b.y) {
        b.colour = a.colour;
        t = static_cast<uint16_t>(t & ~kVertexDither);
        qx[0] = a.x, qy[0] = a.y;
        qx[1] = a.x + 1, qy[1] = a.y;
        qx[2] = a.x + 1, qy[2] = a.y + 1;
        qx[3] = a.x, qy[3] = a.y + 1;
    } else {
        const bool steep = std::abs(b.x - a.x) < std::abs(b.y - a.y);
        if (steep ? b.y < a.y : b.x < a.x) std::swap(a, b);
        if (steep) {
            qx[0] = a.x, qy[0] = a.y;
            qx[1] = b.x, qy[1] = b.y + 1;
            qx[2] = b.x + 1, qy[2] = b.y + 1;
            qx[3] = a.x + 1, qy[3] = a.y;
        } else {
            qx[0] = a.x, qy[0] = a.y;
            qx[1] = b.x + 1, qy[1] = b.y;
            qx[2] = b.x + 1, qy[2] = b.y + 1;
            qx[3] = a.x, qy[3] = a.y + 1;
        }
    }
    for (int i = 0; i < 4; i++) {
        const uint32_t c = (i == 0 || i == 3) ? a.colour : b.colour;
        StartVertex(q[i], qx[i], qy[i], 0, 0, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, alpha);
    }
    if (alpha == 128) q[3].a = 129;
    SetStyle(q, 4, t, 0xFFFF);
    const uint16_t n = n_vertices;
    uint16_t* idx = index_cur;
    idx[0] = n, idx[1] = static_cast<uint16_t>(n + 1), idx[2] = static_cast<uint16_t>(n + 2);
    idx[3] = static_cast<uint16_t>(n + 3), idx[4] = n, idx[5] = static_cast<uint16_t>(n + 2);
    Draw_EnqueueBuffer(4, 6);
}

void ConvertLine(const uint64_t* words, uint32_t code) {
    const int points = LinePoints(code);
    const bool gouraud = code & 0x10;
    const uint8_t alpha = (code & 2) ? 128 : 255;
    LinePoint p[4];
    uint32_t colour = Word(words, 0);
    int k = 1;
    for (int i = 0; i < points; i++) {
        if (gouraud && i > 0) colour = Word(words, k++);
        const uint32_t xy = Word(words, k++);
        p[i] = {VertexX(xy), VertexY(xy), colour};
    }
    const int segments = points - 1;
    if (BatchFull(4 * segments, 6 * segments)) {
        FlushBatch();
        if (BatchFull(4 * segments, 6 * segments)) return;
    }
    const uint16_t t = static_cast<uint16_t>(cur_tpage | kVertexUntextured | (DitherRequested() ? kVertexDither : 0));
    for (int i = 1; i < points; i++) ConvertSegment(p[i - 1], p[i], alpha, t);
}

// ------------------------------------------------------------- rectangles --

// Returns false when the rectangle draws nothing (a size below 1, also after
// the horizontal grid), as in the software rasterizer.
bool RectangleSize(const uint64_t* words, uint32_t code, int need, int& w, int& h) {
    switch ((code >> 3) & 3) {
        case 0: {
            const uint32_t s = Word(words, need - 1);
            w = static_cast<int16_t>(s & 0xFFFF);
            h = static_cast<int16_t>(s >> 16);
            break;
        }
        case 1: w = h = 1; break;
        case 2: w = h = 8; break;
        default: w = h = 16; break;
    }
    int drawn = w;
    if (draw_grid_source_width != draw_grid_target_width) {
        drawn = static_cast<int>(int64_t{draw_grid_target_width} * w / int64_t{draw_grid_source_width});
    }
    return drawn > 0 && h > 0;
}

void ConvertRectangle(const uint64_t* words, uint32_t code, int need, const SpriteSelection& sprite,
                      const GlyphSelection& glyph) {
    int w, h;
    if (!RectangleSize(words, code, need, w, h)) return;
    w = std::min(w, kRectExtentLimit);
    h = std::min(h, kRectExtentLimit);
    const bool textured = code & 4;
    const bool modulate = !(textured && (code & 1));
    const uint8_t alpha = (code & 2) ? 128 : 255;
    const uint32_t colour = modulate ? (Word(words, 0) & 0xFFFFFF) : 0x808080u;
    const uint32_t xy = Word(words, 1);
    const int x = VertexX(xy), y = VertexY(xy);
    unsigned u = 0, tv = 0;
    uint16_t clut = 0xFFFF;
    uint16_t page = static_cast<uint16_t>(cur_tpage | kVertexUntextured);
    if (textured) {
        const uint32_t t = Word(words, 2);
        u = t & 0xFF;
        tv = (t >> 8) & 0xFF;
        clut = static_cast<uint16_t>(t >> 16);
        page = cur_tpage;
    }
    const unsigned r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    Vertex* v = vertex_cur;
    StartVertex(v[0], x, y, u, tv, r, g, b, alpha);
    StartVertex(v[1], x + w, y, u + w, tv, r, g, b, alpha);
    StartVertex(v[2], x, y + h, u, tv + h, r, g, b, alpha);
    StartVertex(v[3], x + w, y + h, u + w, tv + h, r, g, b, alpha);
    if (alpha == 128) v[3].a = 129;
    float bounds[4] = {-32768.0f, -32768.0f, 32767.0f, 32767.0f};
    if (textured && WidescreenDraw()) {
        bounds[0] = static_cast<float>(u);
        bounds[1] = static_cast<float>(tv);
        bounds[2] = static_cast<float>(u + w - 1);
        bounds[3] = static_cast<float>(tv + h - 1);
    }
    for (int i = 0; i < 4; i++) std::memcpy(v[i].uv_bounds, bounds, sizeof bounds);
    if (!textured) WidenFullWidthFill(v, 4);
    if (textured && code >= 0x7C) ApplySpriteSelection(v, sprite);
    if (glyph.context == 0) ApplyGlyph(v, glyph);
    SetStyle(v, 4, page, clut);
    const uint16_t n = n_vertices;
    uint16_t* idx = index_cur;
    idx[0] = n, idx[1] = static_cast<uint16_t>(n + 1), idx[2] = static_cast<uint16_t>(n + 2);
    idx[3] = static_cast<uint16_t>(n + 3), idx[4] = static_cast<uint16_t>(n + 2), idx[5] = static_cast<uint16_t>(n + 1);
    Draw_EnqueueBuffer(4, 6);
}

// --------------------------------------------------------------- headless --

// A sprite whose selection carries variant 1 is drawn only by the HD path;
// without it the sprite is skipped rather than drawn at native resolution.
int HeadlessPushPrim(const uint64_t* words, int available) {
    const SpriteSelection sprite = TakeSpriteSelection();
    if (sprite.extension == 1 && available >= 3) {
        const uint32_t code = Word(words, 0) >> 24;
        if (code >= 0x7C && code <= 0x7F) return 3;
    }
    return software_rasterizer.push_prim(words, available);
}

}  // namespace

// ------------------------------------------------------------ backend choice --

bool DrawHeadless() {
    if (conversion_only) return false;
    if (!is_platform_initialized && !gpu_failed) InitPlatform();
    return headless_renderer;
}

// The platform made the choice when it started: tearing it down makes the
// next drawing operation start it again and read the variable afresh.
void Draw_ResetBackendChoiceForTest() {
    if (is_platform_initialized) QuitPlatform();
}

void Draw_SetFlushHookForTest(void (*hook)()) { flush_hook = hook; }
void Draw_SetConversionOnlyForTest(bool on) { conversion_only = on; }

// ------------------------------------------------------- state operations --

void Draw_Reset() {
    if (DrawHeadless()) software_rasterizer.reset();
}

void Draw_SetTexpageMode(ParamDrawTexpageMode mode) {
    if (DrawHeadless()) return software_rasterizer.texpage_mode(mode);
    const uint32_t word = std::bit_cast<uint32_t>(mode);
    cur_tpage = static_cast<uint16_t>(word & 0x1FF);
    s_dither = static_cast<int>((word >> 9) & 1);
}

void Draw_SetTextureWindow(unsigned mask_x, unsigned mask_y, unsigned off_x, unsigned off_y) {
    if (DrawHeadless()) return software_rasterizer.texture_window(mask_x, mask_y, off_x, off_y);
    const uint32_t and_x = ~(mask_x * 8) & 0xFF;
    const uint32_t and_y = ~(mask_y * 8) & 0xFF;
    const uint32_t or_x = ((off_x & mask_x & 31) * 8) & 0xFF;
    const uint32_t or_y = ((off_y & mask_y) * 8) & 0xFF;
    cur_twin = and_x | and_y << 8 | or_x << 16 | or_y << 24;
}

void Draw_SetAreaStart(unsigned x, unsigned y) {
    if (DrawHeadless()) return software_rasterizer.area_start(x, y);
    draw_area_start = {static_cast<int>(x), static_cast<int>(y)};
}

void Draw_SetAreaEnd(unsigned x, unsigned y) {
    if (DrawHeadless()) return software_rasterizer.area_end(x, y);
    draw_area_end = {static_cast<int>(x), static_cast<int>(y)};
    UpdateScissor();
}

void Draw_SetOffset(unsigned x, unsigned y) {
    if (DrawHeadless()) return software_rasterizer.offset(x, y);
    FlushBatch();
    // The 11-bit two's complement value modulo 1024 and 512: the low bits.
    draw_offset = {static_cast<int>(x & 0x3FF), static_cast<int>(y & 0x1FF)};
}

int Draw_SetHorizontalGrid(unsigned source_width, unsigned target_width) {
    if (DrawHeadless()) return software_rasterizer.horizontal_grid(source_width, target_width);
    if (source_width == 0 || target_width == 0) return -1;
    if (source_width != draw_grid_source_width || target_width != draw_grid_target_width) {
        FlushBatch();
        draw_grid_source_width = source_width;
        draw_grid_target_width = target_width;
    }
    return 0;
}

// The GPU renderer does not emulate the mask-bit setting and test.
void Draw_SetMask(int set_mask, int check_mask) {
    if (DrawHeadless()) software_rasterizer.mask(set_mask, check_mask);
}

void Draw_ResetBuffer() {
    if (DrawHeadless()) return software_rasterizer.reset_buffer();
    vertex_cur = vertex_buf;
    index_cur = index_buf;
    n_vertices = 0;
    n_indices = 0;
    batch_has_texture = false;
    dialogue_font_batch = -1;
}

int Draw_ExequeSync() {
    if (DrawHeadless()) return software_rasterizer.exeque_sync();
    return 0;
}

void UpdateScissor() {
    if (draw_area_end.x < draw_area_start.x || draw_area_end.y < draw_area_start.y) return;
    if (!ConversionReady()) return;
    FlushBatch();
    scissor_rect = {draw_area_start.x, draw_area_start.y, draw_area_end.x - draw_area_start.x + 1,
                    draw_area_end.y - draw_area_start.y + 1};
}

// ------------------------------------------------------------- conversion --

int Draw_PushPrim(const uint64_t* words, int available) {
    if (DrawHeadless()) return HeadlessPushPrim(words, available);
    if (available < 1) return 0;
    const uint32_t code = Word(words, 0) >> 24;
    if (!Supported(code)) {
        LUMO_LOGW("code %02X not supported", code);
        TakeSpriteSelection();
        dialogue_next_glyph = -1;
        dialogue_next_context = -1;
        return 1;
    }
    interpolation_packet_current = words;
    const GlyphSelection glyph = TakeGlyphSelection(words, available, code);
    const SpriteSelection sprite = TakeSpriteSelection();
    const int need = WholeSlots(code);
    // A packet cut off at the end of the queue is not read past it: nothing
    // is drawn and every slot left is consumed.
    if (need > available) return available;
    // A polyline that must end with the terminator and does not draws nothing.
    if ((code & 0x60) == 0x40 && (code & 0x08) && !(code & 0x01) && words[need - 1] != kPolylineEnd) return need;
    if (!ConversionReady()) return need;

    if (glyph.context != dialogue_font_batch) {
        FlushBatch();
        dialogue_font_batch = glyph.context;
    }
    if (BatchFull(kPrimitiveHeadroom, kPrimitiveHeadroom)) {
        FlushBatch();
        // A flush that could not empty the batch drops the primitive rather
        // than write past the arrays.
        if (BatchFull(kPrimitiveHeadroom, kPrimitiveHeadroom)) return need;
    }
    const bool textured = (code & 0x60) != 0x40 && (code & 4);
    switch (code & 0x60) {
        case 0x20: ConvertPolygon(words, code, glyph); break;
        case 0x40: ConvertLine(words, code); break;
        default: ConvertRectangle(words, code, need, sprite, glyph); break;
    }
    batch_has_texture = batch_has_texture || textured;
    return need;
}

void Draw_EnqueueBuffer(int vertices, int indices) {
    InterpMatchPrimitive(interpolation_packet_current, n_vertices, vertices);
    n_vertices = static_cast<uint16_t>(n_vertices + vertices);
    n_indices += indices;
    vertex_cur += vertices;
    index_cur += indices;
}

void SetPolygonAttributes(Vertex* tri) {
    const int64_t x0 = tri[0].x, y0 = tri[0].y, x1 = tri[1].x, y1 = tri[1].y, x2 = tri[2].x, y2 = tri[2].y;
    const int64_t area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    const int16_t coverage[8] = {static_cast<int16_t>(x0),
                                 static_cast<int16_t>(y0),
                                 static_cast<int16_t>(x1),
                                 static_cast<int16_t>(y1),
                                 static_cast<int16_t>(x2),
                                 static_cast<int16_t>(y2),
                                 static_cast<int16_t>(area > 0 ? 1 : area < 0 ? -1 : 0),
                                 static_cast<int16_t>(std::min<int64_t>(area < 0 ? -area : area, 32767))};
    const float bounds[4] = {static_cast<float>(std::min({tri[0].u, tri[1].u, tri[2].u})),
                             static_cast<float>(std::min({tri[0].v, tri[1].v, tri[2].v})),
                             static_cast<float>(std::max({tri[0].u, tri[1].u, tri[2].u})),
                             static_cast<float>(std::max({tri[0].v, tri[1].v, tri[2].v}))};
    // The leftmost vertex anchors the planes, ties broken as the software
    // rasterizer breaks them.
    const int anchor = x0 < x1 ? (x2 < x0 ? 2 : 0) : (x1 < x2 ? 1 : 2);
    const int64_t xa = tri[anchor].x, ya = tri[anchor].y;
    const int64_t values[3][5] = {{tri[0].u, tri[0].v, tri[0].r, tri[0].g, tri[0].b},
                                  {tri[1].u, tri[1].v, tri[1].r, tri[1].g, tri[1].b},
                                  {tri[2].u, tri[2].v, tri[2].r, tri[2].g, tri[2].b}};
    // The division is by |area| with the sign moved to the numerators.
    const int64_t d = area < 0 ? -area : area;
    const int64_t sign = area < 0 ? -1 : 1;
    const double inv = d != 0 ? 1.0 / static_cast<double>(d) : 0.0;
    int64_t step_x[5] = {}, step_y[5] = {};
    uint32_t gradient[10] = {};
    if (d != 0) {
        for (int k = 0; k < 5; k++) {
            const int64_t d1 = values[1][k] - values[0][k], d2 = values[2][k] - values[0][k];
            if (d1 == 0 && d2 == 0) continue;
            step_x[k] = DivideByArea(sign * ((y2 - y0) * d1 - (y1 - y0) * d2) * 4096, d, inv);
            step_y[k] = DivideByArea(sign * ((x1 - x0) * d2 - d1 * (x2 - x0)) * 4096, d, inv);
            gradient[2 * k] = static_cast<uint32_t>(step_x[k]);
            gradient[2 * k + 1] = static_cast<uint32_t>(step_y[k]);
        }
    }
    for (int i = 0; i < 3; i++) {
        Vertex& vx = tri[i];
        const int64_t dx = vx.x - xa, dy = vx.y - ya;
        float plane[5];
        for (int k = 0; k < 5; k++) {
            const int64_t acc = step_x[k] * dx + step_y[k] * dy + values[anchor][k] * 4096 + 2048;
            plane[k] = static_cast<float>(static_cast<double>(acc) * (1.0 / 4096.0));
        }
        std::memcpy(vx.polygon_uv, plane, sizeof vx.polygon_uv);
        std::memcpy(vx.polygon_rgb, plane + 2, sizeof vx.polygon_rgb);
        std::memcpy(vx.polygon_gradient, gradient, sizeof gradient);
        std::memcpy(vx.polygon_coverage, coverage, sizeof coverage);
        std::memcpy(vx.uv_bounds, bounds, sizeof bounds);
    }
}

void WidenFullWidthFill(Vertex* v, int count) {
    if (!WidescreenDraw()) return;
    int m = v[0].x, M = v[0].x;
    for (int i = 1; i < count; i++) {
        m = std::min<int>(m, v[i].x);
        M = std::max<int>(M, v[i].x);
    }
    // A primitive that starts or ends inside the picture is not a full-width fill.
    if (draw_offset.x + m - display_area.x >= 1 || draw_offset.x + M - display_area.x < display_size.x) return;
    const int picture = WidescreenPictureAt(draw_area_start.y);
    const int shift = picture >= 0 && picture < 2 ? ws_picture[picture].shift : 0;
    const int margin = std::abs(shift) + (ws_field ? (display_size.x + 5) / 6 + 3 : 0);
    for (int i = 0; i < count; i++) {
        if (v[i].x == m) {
            v[i].x = static_cast<int16_t>(v[i].x - margin);
            v[i].pgxp_pos[0] -= static_cast<float>(margin);
        } else if (v[i].x == M) {
            v[i].x = static_cast<int16_t>(v[i].x + margin);
            v[i].pgxp_pos[0] += static_cast<float>(margin);
        }
    }
}
