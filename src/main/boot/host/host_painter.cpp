// The host's CPU painter. Blending and rounded rectangles are the mods
// overlay's own (the same bytes for the same arguments), reached through a
// view of the surface without its spare row; text is drawn here, one byte a
// character and never localised, so that the host's fixed English texts look
// the same whatever language pack is loaded.
//
// Design units become pixels by one rule everywhere: a coordinate v lands on
// pixel edge floor(v * s + 0.5), a design rectangle covers the pixels from the
// edge of its left (top) side up to, not including, the edge of its right
// (bottom) side, and a length standing alone (an arm, an inset) is rounded the
// same way. Lines called 1-pixel stay one pixel at every scale.
#include "boot/host/host_painter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <stb/stb_truetype.h>

#include "boot/host/host_overlay.h"
#include "host/ui/vn_ui_raster.h"

OverlaySurface s_overlaySurface = {nullptr, 0, 0};

namespace {

// 0 not tried yet, 1 ready, -1 failed (never tried again).
int s_fontState = 0;
stbtt_fontinfo s_font;
const unsigned char* s_fontFile = nullptr;  // null: the embedded font

void* (*s_zeroedAlloc)(size_t, size_t) = std::calloc;

// One glyph's coverage at a time; larger glyphs are not drawn.
constexpr int kGlyphBuffer = 256;
unsigned char s_glyph[kGlyphBuffer * kGlyphBuffer];

constexpr float kLineR = 0.8f, kLineG = 0.86f, kLineB = 0.95f;

Color Line(float alpha) { return Color{kLineR, kLineG, kLineB, alpha}; }
Color WithAlpha(Color c, float alpha) { return Color{c.r, c.g, c.b, alpha}; }

// The rasteriser's picture is the drawable part of ours.
VnSurface DrawableView(const OverlaySurface* surface) { return VnSurface{surface->pixels, surface->w, surface->h - 1}; }
VnColor AsVn(Color c) { return VnColor{c.r, c.g, c.b, c.a}; }

// Where a gradient stands at step i of n: 0 at the first, 1 at the last, and
// 0 throughout a one-step run.
float Along(int i, int n) { return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f; }

// The drawable pixels of [from, to) on an axis of `size` pixels.
void Clip(int from, int to, int size, int* first, int* end) {
    *first = std::max(from, 0);
    *end = std::min(to, size);
}

// Pixels [x0, x1) x [y0, y1), each blended once with the colour `at` gives
// for its column and row offsets from (x0, y0).
template <typename ColourAt>
void FillPixels(OverlaySurface* surface, int x0, int y0, int x1, int y1, ColourAt at) {
    if (surface->pixels == nullptr) return;
    int cx0, cx1, cy0, cy1;
    Clip(x0, x1, surface->w, &cx0, &cx1);
    Clip(y0, y1, surface->h - 1, &cy0, &cy1);
    for (int y = cy0; y < cy1; ++y) {
        for (int x = cx0; x < cx1; ++x) BlendPixel(surface, x, y, at(x - x0, y - y0), 1.0f);
    }
}

void FillSolid(OverlaySurface* surface, int x0, int y0, int x1, int y1, Color c) {
    FillPixels(surface, x0, y0, x1, y1, [c](int, int) { return c; });
}

// A 1-pixel row from x0 to x1 whose alpha falls linearly from `alpha` at the
// left to 0 at the right.
void FadingRow(OverlaySurface* surface, int x0, int x1, int y, Color c, float alpha) {
    const int n = x1 - x0;
    FillPixels(surface, x0, y, x1, y + 1, [=](int i, int) { return WithAlpha(c, alpha * (1.0f - Along(i, n))); });
}

// Design units of the painter to pixels.
int Edge(const Painter* p, float v) { return static_cast<int>(std::floor(v * p->s + 0.5f)); }

struct PixelRect {
    int x0, y0, x1, y1;
};

PixelRect Rect(const Painter* p, float x, float y, float w, float h) {
    return PixelRect{Edge(p, x), Edge(p, y), Edge(p, x + w), Edge(p, y + h)};
}

int Thickness(const Painter* p, float units, int least) { return std::max(least, static_cast<int>(units * p->s)); }

float GlyphScale(float em) { return stbtt_ScaleForMappingEmToPixels(&s_font, em); }

float CharAdvance(unsigned char ch, float scale) {
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&s_font, stbtt_FindGlyphIndex(&s_font, ch), &advance, &bearing);
    return static_cast<float>(advance) * scale;
}

// The width of a text when the font is ready.
float Width(const char* text, float em) {
    const float scale = GlyphScale(em);
    float total = 0.0f;
    for (const char* c = text; *c != '\0'; ++c) total += CharAdvance(static_cast<unsigned char>(*c), scale);
    return total;
}

// One character with its pen at (penX, penY), whole pixels.
void DrawGlyph(OverlaySurface* surface, int glyph, float scale, float penX, float penY, Color colour) {
    if (stbtt_IsGlyphEmpty(&s_font, glyph)) return;
    int left, top, right, bottom;
    stbtt_GetGlyphBitmapBoxSubpixel(&s_font, glyph, scale, scale, 0.0f, 0.0f, &left, &top, &right, &bottom);
    const int cols = right - left;
    const int rows = bottom - top;
    if (cols <= 0 || rows <= 0 || cols > kGlyphBuffer || rows > kGlyphBuffer) return;
    // Nothing to rasterise for a glyph wholly off the surface; the test is
    // made in float so that far-off pens never overflow an int.
    if (penX + static_cast<float>(right) <= 0.0f || penX + static_cast<float>(left) >= static_cast<float>(surface->w) ||
        penY + static_cast<float>(bottom) <= 0.0f || penY + static_cast<float>(top) >= static_cast<float>(surface->h - 1)) {
        return;
    }
    stbtt_MakeGlyphBitmapSubpixel(&s_font, s_glyph, cols, rows, cols, scale, scale, 0.0f, 0.0f, glyph);
    const int ox = static_cast<int>(penX) + left;
    const int oy = static_cast<int>(penY) + top;
    for (int row = 0; row < rows; ++row) {
        const unsigned char* line = s_glyph + static_cast<size_t>(row) * static_cast<size_t>(cols);
        for (int col = 0; col < cols; ++col) {
            if (line[col] != 0) BlendPixel(surface, ox + col, oy + row, colour, static_cast<float>(line[col]) / 255.0f);
        }
    }
}

float Aligned(float x, float width, TextAlign align) {
    if (align == ALIGN_CENTRE) return x - width / 2.0f;
    if (align == ALIGN_RIGHT) return x - width;
    return x;
}

}  // namespace

void OverlaySetFontForTest(const unsigned char* ttf) {
    s_fontFile = ttf;
    s_fontState = 0;
}

void OverlaySetZeroedAllocForTest(void* (*zeroed)(size_t count, size_t size)) {
    s_zeroedAlloc = zeroed != nullptr ? zeroed : std::calloc;
}

int OverlaySurfaceResize(int width, int height) {
    OverlaySurface& s = s_overlaySurface;
    if (s.pixels != nullptr && s.w == width && s.h == height + 1) return 1;
    std::free(s.pixels);
    s = OverlaySurface{nullptr, 0, 0};
    // No size has no pixels, and a height whose spare row would not fit an
    // int cannot be told apart from a wrong one.
    if (width <= 0 || height <= 0 || height == INT_MAX) return 0;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height + 1);
    auto* pixels = static_cast<uint8_t*>(s_zeroedAlloc(count, 4));
    if (pixels == nullptr) return 0;
    s = OverlaySurface{pixels, width, height + 1};
    return 1;
}

void BlendPixel(OverlaySurface* surface, int x, int y, Color colour, float coverage) {
    VnSurface view = DrawableView(surface);
    const VnColor c = AsVn(colour);
    vn_blend(&view, x, y, &c, coverage);
}

void FillRoundRect(OverlaySurface* surface, float x, float y, float w, float h, float radius, Color colour) {
    VnSurface view = DrawableView(surface);
    const VnColor c = AsVn(colour);
    vn_ui_fill_round_rect(&view, x, y, w, h, radius, &c);
}

int OverlayFontReady() {
    if (s_fontState == 0) {
        const unsigned char* file = s_fontFile != nullptr ? s_fontFile : ibm_plex_sans_ttf;
        s_fontState = stbtt_InitFont(&s_font, file, 0) ? 1 : -1;
    }
    return s_fontState == 1 ? 1 : 0;
}

float TextWidth(const char* text, float em) {
    if (text == nullptr || !OverlayFontReady()) return 0.0f;
    return Width(text, em);
}

void DrawText(OverlaySurface* surface, float x, float baseline, float em, const char* text, Color colour,
              TextAlign align) {
    if (text == nullptr || surface->pixels == nullptr || !OverlayFontReady()) return;
    const float scale = GlyphScale(em);
    float pen = Aligned(x, Width(text, em), align);
    const float penY = std::floor(baseline + 0.5f);
    for (const char* c = text; *c != '\0'; ++c) {
        const auto ch = static_cast<unsigned char>(*c);
        DrawGlyph(surface, stbtt_FindGlyphIndex(&s_font, ch), scale, std::floor(pen + 0.5f), penY, colour);
        pen += CharAdvance(ch, scale);
    }
}

void DrawSpaced(OverlaySurface* surface, float x, float baseline, float em, float track, const char* text,
                Color colour, TextAlign align) {
    if (text == nullptr || !OverlayFontReady()) return;
    const size_t length = std::strlen(text);
    float total = Width(text, em);
    if (length >= 2) total += static_cast<float>(length - 1) * track;
    float pen = Aligned(x, total, align);
    for (size_t i = 0; i < length; ++i) {
        const char one[2] = {text[i], '\0'};
        DrawText(surface, pen, baseline, em, one, colour, ALIGN_LEFT);
        pen += Width(one, em) + track;
    }
}

void OverlayFitLayout(float designW, float designH, int windowW, int windowH, OverlayLayout* out) {
    const float byHeight = 0.94f * static_cast<float>(windowH) / designH;
    const float byWidth = 0.94f * static_cast<float>(windowW) / designW;
    // Keeps the smaller panels at about the settings panel's scale.
    const float bySettings = static_cast<float>(windowH) / 820.0f;
    float scale = std::min(std::min(byHeight, byWidth), bySettings);
    if (scale > 2.5f) {
        scale = 2.5f;
    } else {
        scale = std::floor(std::max(scale, 0.5f) * 8.0f) / 8.0f;
    }
    out->scale = scale;
    out->w = static_cast<int>(std::ceil(designW * scale));
    out->h = static_cast<int>(std::ceil(designH * scale));
    out->x = (windowW - out->w) / 2;
    out->y = (windowH - out->h) / 2;
}

void OverlayComputeStateLayout(const HostOverlayState* state, int windowW, int windowH, OverlayLayout* out) {
    if (state->prompt) {
        OverlayFitLayout(460.0f, 264.0f, windowW, windowH, out);
    } else if (state->screenshot) {
        OverlayFitLayout(600.0f, state->osk_open ? 614.0f : 450.0f, windowW, windowH, out);
    } else {
        OverlayFitLayout(600.0f, 794.0f, windowW, windowH, out);
    }
}

void LookFrame(OverlaySurface* surface, int x, int y, int w, int h, Color colour) {
    if (w <= 0 || h <= 0) return;
    FillSolid(surface, x, y, x + w, y + 1, colour);
    if (h > 1) FillSolid(surface, x, y + h - 1, x + w, y + h, colour);
    FillSolid(surface, x, y + 1, x + 1, y + h - 1, colour);
    if (w > 1) FillSolid(surface, x + w - 1, y + 1, x + w, y + h - 1, colour);
}

void LookCorners(OverlaySurface* surface, int x, int y, int w, int h, int len, int t, Color colour) {
    const int right = x + w, bottom = y + h;
    // Each bracket: its arm along the edge, then the arm down (or up) the side
    // without the square the two share.
    FillSolid(surface, x, y, x + len, y + t, colour);
    FillSolid(surface, x, y + t, x + t, y + len, colour);
    FillSolid(surface, right - len, y, right, y + t, colour);
    FillSolid(surface, right - t, y + t, right, y + len, colour);
    FillSolid(surface, x, bottom - t, x + len, bottom, colour);
    FillSolid(surface, x, bottom - len, x + t, bottom - t, colour);
    FillSolid(surface, right - len, bottom - t, right, bottom, colour);
    FillSolid(surface, right - t, bottom - len, right, bottom - t, colour);
}

void LookArrow(OverlaySurface* surface, float x, float y, float size, int dir, Color colour) {
    const int n = static_cast<int>(size / 2.0f + 0.5f);
    const int ax = static_cast<int>(std::floor(x + 0.5f));
    const int ay = static_cast<int>(std::floor(y + 0.5f));
    for (int k = 1; k <= n; ++k) {
        const int column = dir == 1 ? ax - k : ax + k - 1;
        FillSolid(surface, column, ay - k, column + 1, ay + k, colour);
    }
}

void PaintFrame(const Painter* p, float width, float height) {
    OverlaySurface* surface = p->surface;
    // Rounded up as the layout rounds the surface's size, so the background
    // reaches its last row and column.
    const int w = static_cast<int>(std::ceil(width * p->s));
    const int h = static_cast<int>(std::ceil(height * p->s));
    FillPixels(surface, 0, 0, w, h, [h](int, int row) {
        const float t = Along(row, h);
        return Color{0.055f - 0.045f * t, 0.075f - 0.061f * t, 0.14f - 0.108f * t, 0.97f};
    });
    for (int row = 0; row < h; row += 3) FillSolid(surface, 1, row, w - 1, row + 1, Line(0.022f));
    LookFrame(surface, 0, 0, w, h, Line(0.5f));
    const int inset = Edge(p, 5.0f);
    LookFrame(surface, inset, inset, w - 2 * inset, h - 2 * inset, Line(0.13f));
    LookCorners(surface, 0, 0, w, h, Edge(p, 22.0f), Thickness(p, 2.0f, 2), Line(0.95f));
}

void LookTitle(const Painter* p, float panelW, float ruleY, const char* title, const char* corner) {
    OverlaySurface* surface = p->surface;
    const float s = p->s;
    DrawSpaced(surface, 32.0f * s, 26.0f * s, 11.0f * s, 4.0f * s, "VORLANE NYRA", kLookRed, ALIGN_LEFT);
    DrawSpaced(surface, (panelW - 32.0f) * s, 26.0f * s, 11.0f * s, 3.0f * s, corner, WithAlpha(kLookDim, 0.85f),
               ALIGN_RIGHT);
    DrawSpaced(surface, 32.0f * s, 55.0f * s, 24.0f * s, 5.0f * s, title, kLookText, ALIGN_LEFT);
    const PixelRect rule = Rect(p, 32.0f, ruleY, panelW - 64.0f, 0.0f);
    const int n = rule.x1 - rule.x0;
    FillPixels(surface, rule.x0, rule.y0, rule.x1, rule.y0 + Thickness(p, 2.0f, 2),
               [n](int i, int) { return WithAlpha(kLookRed, 1.0f - Along(i, n)); });
    const int under = Edge(p, ruleY + 6.0f);
    FillSolid(surface, rule.x0, under, rule.x1, under + 1, Line(0.08f));
}

void LookRowBand(const Painter* p, float panelW, float top, float mid, int selected, int first) {
    OverlaySurface* surface = p->surface;
    if (selected) {
        const PixelRect band = Rect(p, 16.0f, top + 4.0f, panelW - 32.0f, 38.0f);
        const int n = band.x1 - band.x0;
        FillPixels(surface, band.x0, band.y0, band.x1, band.y1,
                   [n](int i, int) { return WithAlpha(kLookSteel, 0.34f * (1.0f - Along(i, n))); });
        FadingRow(surface, band.x0, band.x1, band.y0, Line(1.0f), 0.55f);
        FadingRow(surface, band.x0, band.x1, band.y1 - 1, Line(1.0f), 0.4f);
        LookArrow(surface, 42.0f * p->s, mid * p->s, 12.0f * p->s, 1, kLookRed);
    } else if (!first) {
        const PixelRect line = Rect(p, 48.0f, top, panelW - 80.0f, 0.0f);
        FadingRow(surface, line.x0, line.x1, line.y0, Line(1.0f), 0.07f);
    }
}

void PaintValueRow(const Painter* p, const char* label, const char* value, float mid, float baseline, int selected,
                   int highlightValue, Color labelColour) {
    OverlaySurface* surface = p->surface;
    const float s = p->s;
    constexpr float kCentre = 443.0f;
    DrawText(surface, 48.0f * s, baseline * s, 17.0f * s, label, labelColour, ALIGN_LEFT);
    const PixelRect box = Rect(p, kCentre - 119.0f, mid - 15.0f, 238.0f, 30.0f);
    FillSolid(surface, box.x0, box.y0, box.x1, box.y1, Color{0.0f, 0.0f, 0.0f, selected ? 0.45f : 0.25f});
    LookFrame(surface, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, Line(selected ? 0.38f : 0.12f));
    if (selected) {
        LookArrow(surface, (kCentre - 105.0f) * s, mid * s, 10.0f * s, 0, kLookRed);
        LookArrow(surface, (kCentre + 105.0f) * s, mid * s, 10.0f * s, 1, kLookRed);
    }
    if (value == nullptr) return;
    if (std::strcmp(value, "On") == 0 || std::strcmp(value, "Off") == 0) {
        const bool on = value[1] == 'n';
        const Color c = on ? WithAlpha(kLookRed, selected ? 1.0f : 0.85f) : WithAlpha(kLookDim, 0.9f);
        DrawSpaced(surface, kCentre * s, (baseline - 1.0f) * s, 14.0f * s, 3.0f * s, on ? "ON" : "OFF", c,
                   ALIGN_CENTRE);
        return;
    }
    const Color c = highlightValue ? kLookRed : kLookText;
    DrawText(surface, kCentre * s, baseline * s, 17.0f * s, value,
             WithAlpha(c, selected || highlightValue ? 1.0f : 0.85f), ALIGN_CENTRE);
}

void LookHelpBox(const Painter* p, float panelW, float boxTop, float boxH, const char* help, const char* keys) {
    OverlaySurface* surface = p->surface;
    const float s = p->s;
    const PixelRect box = Rect(p, 16.0f, boxTop, panelW - 32.0f, boxH);
    const int rows = box.y1 - box.y0;
    FillPixels(surface, box.x0, box.y0, box.x1, box.y1, [rows](int, int row) {
        const float k = 1.0f - Along(row, rows);
        return Color{0.02f * k, 0.03f * k, 0.06f * k, 0.85f};
    });
    const int bw = box.x1 - box.x0;
    LookFrame(surface, box.x0, box.y0, bw, rows, Line(0.3f));
    LookCorners(surface, box.x0, box.y0, bw, rows, Edge(p, 10.0f), Thickness(p, 1.0f, 1), Line(0.85f));

    if (help != nullptr && *help != '\0') {
        // The first line: the longest run of whole words that fits (the whole
        // text when it does), at least the first word, at most 319 bytes.
        char line[320];
        const size_t length = std::strlen(help);
        const float room = (panelW - 64.0f) * s;
        size_t cut = 0;
        for (size_t k = 1; k <= length && k < sizeof line; ++k) {
            if (k < length && help[k] != ' ') continue;
            std::memcpy(line, help, k);
            line[k] = '\0';
            if (cut == 0 || TextWidth(line, 14.0f * s) <= room) cut = k;
            else break;
        }
        if (cut == 0) cut = std::min(length, sizeof line - 1);
        std::memcpy(line, help, cut);
        line[cut] = '\0';
        DrawText(surface, 32.0f * s, (boxTop + 23.0f) * s, 14.0f * s, line, kLookText, ALIGN_LEFT);
        const char* rest = help + cut;
        while (*rest == ' ') ++rest;
        if (*rest != '\0') DrawText(surface, 32.0f * s, (boxTop + 42.0f) * s, 14.0f * s, rest, kLookText, ALIGN_LEFT);
    }
    if (keys != nullptr) {
        char upper[160];
        size_t n = 0;
        for (; keys[n] != '\0' && n < sizeof upper - 1; ++n) {
            upper[n] = keys[n] >= 'a' && keys[n] <= 'z' ? static_cast<char>(keys[n] - 'a' + 'A') : keys[n];
        }
        upper[n] = '\0';
        DrawSpaced(surface, 32.0f * s, (boxTop + boxH - 12.0f) * s, 10.0f * s, 1.6f * s, upper,
                   WithAlpha(kLookDim, 0.85f), ALIGN_LEFT);
    }
}

void LookScrollBar(const Painter* p, float x, float trackTop, float trackH, float thumbTop, float thumbH) {
    OverlaySurface* surface = p->surface;
    const int column = Edge(p, x + 1.0f);
    FillSolid(surface, column, Edge(p, trackTop), column + 1, Edge(p, trackTop + trackH), Line(0.15f));
    const PixelRect thumb = Rect(p, x, thumbTop, 3.0f, thumbH);
    FillSolid(surface, thumb.x0, thumb.y0, thumb.x1, thumb.y1, kLookRed);
}

void OverlayMarkSolidTexel(OverlaySurface* surface) {
    if (surface->pixels == nullptr || surface->w <= 0 || surface->h <= 0) return;
    surface->pixels[static_cast<size_t>(surface->h - 1) * static_cast<size_t>(surface->w) * 4 + 3] = 255;
}
