// The overlay rasterizer. All arithmetic on colours and coverage is single
// precision so that a picture is the same bytes on every build.
#include "host/ui/vn_ui_raster.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <stb/stb_truetype.h>

#include "host/vn_host.h"
#include "host/vn_l10n.h"

const VnColor vn_ui_panel = {0.075f, 0.082f, 0.102f, 0.96f};
const VnColor vn_ui_border = {1.0f, 1.0f, 1.0f, 0.1f};
const VnColor vn_ui_text = {0.93f, 0.95f, 0.98f, 1.0f};

namespace {

// 0 not tried yet, 1 ready, -1 failed (never tried again).
int s_font_state = 0;
stbtt_fontinfo s_font;

// Glyphs are rasterized one at a time into this buffer; larger ones are not
// drawn.
constexpr int kGlyphMax = 256;
unsigned char s_glyph[kGlyphMax * kGlyphMax];

uint8_t BlendByte(float c, float a, uint8_t old) {
    return static_cast<uint8_t>(std::floor(c * a * 255.0f + static_cast<float>(old) * (1.0f - a) + 0.5f));
}

// The whole pixels from `from` to `to` (both whole numbers) that lie in
// 0..last, as *first..*end (empty when *first > *end). Clamping before the
// conversion keeps far-off or huge coordinates out of int overflow.
void PixelSpan(float from, float to, int last, int* first, int* end) {
    const float lo = std::fmax(from, 0.0f);
    const float hi = std::fmin(to, static_cast<float>(last));
    if (!(lo <= hi)) {
        *first = 0;
        *end = -1;
        return;
    }
    *first = static_cast<int>(lo);
    *end = static_cast<int>(hi);
}

float Scale(float em) { return stbtt_ScaleForMappingEmToPixels(&s_font, em); }

// How far outside a picture text may still be placed: every pixel position
// derived from a pen or size within this reach is a whole number well inside
// int, and nothing drawn from farther away could reach the picture anyway.
constexpr float kTextReach = 1 << 20;

// `v` (a pen coordinate) lies within reach of a picture side of `size`
// pixels; false for NaN.
bool WithinReach(float v, int size) { return v >= -kTextReach && v <= static_cast<float>(size) + kTextReach; }

// The advance width of an already localised text; the font is ready.
float Width(const char* text, float em) {
    const float scale = Scale(em);
    float width = 0.0f;
    for (const char* p = text; *p != '\0';) {
        const int glyph = stbtt_FindGlyphIndex(&s_font, static_cast<int>(vn_ui_utf8_next(&p)));
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&s_font, glyph, &advance, &lsb);
        width += static_cast<float>(advance) * scale;
    }
    return width;
}

}  // namespace

int vn_ui_font_ready(void) {
    if (s_font_state == 0) {
        const int offset = stbtt_GetFontOffsetForIndex(ibm_plex_sans_ttf, 0);
        s_font_state = offset >= 0 && stbtt_InitFont(&s_font, ibm_plex_sans_ttf, offset) ? 1 : -1;
    }
    return s_font_state == 1 ? 1 : 0;
}

int vn_ui_surface_begin(VnSurface* s, int w, int h) {
    if (s->pixels != nullptr && s->w == w && s->h == h && w > 0 && h > 0) {
        std::memset(s->pixels, 0, static_cast<size_t>(w) * static_cast<size_t>(h + 1) * 4);
        return 1;
    }
    std::free(s->pixels);
    *s = VnSurface{nullptr, 0, 0};
    // A picture without pixels has no reserved row either: nothing to allocate.
    if (w <= 0 || h <= 0) return 0;
    auto* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w) * static_cast<size_t>(h + 1), 4));
    if (pixels == nullptr) return 0;
    *s = VnSurface{pixels, w, h};
    return 1;
}

void vn_ui_surface_finish(VnSurface* s) {
    if (s->pixels == nullptr || s->w <= 0 || s->h <= 0) return;
    s->pixels[static_cast<size_t>(s->h) * static_cast<size_t>(s->w) * 4 + 3] = 255;
}

void vn_ui_surface_free(VnSurface* s) {
    std::free(s->pixels);
    *s = VnSurface{nullptr, 0, 0};
}

VnColor* vn_ui_alpha(VnColor* out, const VnColor* c, float a) {
    *out = *c;
    out->a = a;
    return out;
}

void vn_blend(VnSurface* s, int x, int y, const VnColor* c, float coverage) {
    // The row at y == h is the presenter's.
    if (s->pixels == nullptr || x < 0 || y < 0 || x >= s->w || y >= s->h) return;
    const float a = c->a * coverage;
    if (!(a > 0.0f)) return;
    uint8_t* px = s->pixels + (static_cast<size_t>(y) * static_cast<size_t>(s->w) + static_cast<size_t>(x)) * 4;
    px[0] = BlendByte(c->r, a, px[0]);
    px[1] = BlendByte(c->g, a, px[1]);
    px[2] = BlendByte(c->b, a, px[2]);
    px[3] = static_cast<uint8_t>(std::floor(a * 255.0f + static_cast<float>(px[3]) * (1.0f - a) + 0.5f));
}

void vn_ui_fill_round_rect(VnSurface* s, float x, float y, float w, float h, float r, const VnColor* c) {
    if (s->pixels == nullptr) return;
    // Pixels from floor(x)-1 to ceil(x+w) (and likewise down) may be touched;
    // only those inside the picture are visited.
    int x0, x1, y0, y1;
    PixelSpan(std::floor(x) - 1.0f, std::ceil(x + w), s->w - 1, &x0, &x1);
    PixelSpan(std::floor(y) - 1.0f, std::ceil(y + h), s->h - 1, &y0, &y1);
    const float cx = x + w / 2.0f;
    const float cy = y + h / 2.0f;
    const float hx = w / 2.0f - r;
    const float hy = h / 2.0f - r;
    for (int iy = y0; iy <= y1; ++iy) {
        const float py = static_cast<float>(iy) + 0.5f;
        const float qy = std::fabs(py - cy) - hy;
        for (int ix = x0; ix <= x1; ++ix) {
            const float px = static_cast<float>(ix) + 0.5f;
            const float qx = std::fabs(px - cx) - hx;
            const float ox = std::fmax(qx, 0.0f);
            const float oy = std::fmax(qy, 0.0f);
            const float d = std::fmin(std::fmax(qx, qy), 0.0f) + std::sqrt(ox * ox + oy * oy) - r;
            const float coverage = std::fmin(std::fmax(0.5f - d, 0.0f), 1.0f);
            vn_blend(s, ix, iy, c, coverage);
        }
    }
}

uint32_t vn_ui_utf8_next(const char** p) {
    const auto* b = reinterpret_cast<const unsigned char*>(*p);
    const unsigned lead = b[0];
    if (lead < 0x80) {
        *p += 1;
        return lead;
    }
    int more;
    uint32_t cp;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, cp = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, cp = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, cp = lead & 0x07, least = 0x10000;
    } else {
        *p += 1;
        return 0xFFFD;
    }
    int used = 1;
    for (; used <= more; ++used) {
        // A byte that does not continue the sequence (the end included) starts
        // the next character.
        if ((b[used] & 0xC0) != 0x80) {
            *p += used;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b[used] & 0x3F);
    }
    *p += used;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

float vn_ui_text_width(const char* text, float em) {
    text = vn_l10n_ui(text);
    if (text == nullptr || *text == '\0' || !vn_ui_font_ready()) return 0.0f;
    return Width(text, em);
}

void vn_ui_draw_text(VnSurface* s, float x, float baseline, float em, const char* text, VnColor c, VnAlign align) {
    text = vn_l10n_ui(text);
    if (text == nullptr || *text == '\0' || s->pixels == nullptr || !vn_ui_font_ready()) return;
    // Pens and sizes become whole pixel positions below: one that is not a
    // number, or lies far outside the picture, is refused before it is
    // rounded.
    const bool size_ok = em >= -kTextReach && em <= kTextReach;
    if (size_ok && WithinReach(x, s->w)) {
        if (align == VN_ALIGN_CENTRE) {
            x -= Width(text, em) / 2.0f;
        } else if (align == VN_ALIGN_RIGHT) {
            x -= Width(text, em);
        }
    }
    if (!size_ok || !WithinReach(x, s->w) || !WithinReach(baseline, s->h)) {
        vn_mod_log(nullptr, "text not drawn: pen (%g, %g) at size %g lies out of the picture's reach",
                   static_cast<double>(x), static_cast<double>(baseline), static_cast<double>(em));
        return;
    }
    const float scale = Scale(em);
    const int oy = static_cast<int>(std::floor(baseline + 0.5f));
    for (const char* p = text; *p != '\0';) {
        // The pen only moves away from the picture once out of reach.
        if (!WithinReach(x, s->w)) break;
        const int glyph = stbtt_FindGlyphIndex(&s_font, static_cast<int>(vn_ui_utf8_next(&p)));
        int advance = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&s_font, glyph, &advance, &lsb);
        int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
        if (stbtt_GetGlyphBox(&s_font, glyph, &bx0, &by0, &bx1, &by1)) {
            stbtt_GetGlyphBitmapBox(&s_font, glyph, scale, scale, &bx0, &by0, &bx1, &by1);
            const int gw = bx1 - bx0;
            const int gh = by1 - by0;
            if (gw > 0 && gh > 0 && gw <= kGlyphMax && gh <= kGlyphMax) {
                stbtt_MakeGlyphBitmap(&s_font, s_glyph, gw, gh, gw, scale, scale, glyph);
                const int ox = static_cast<int>(std::floor(x + 0.5f));
                for (int j = 0; j < gh; ++j) {
                    for (int i = 0; i < gw; ++i) {
                        const unsigned char v = s_glyph[j * gw + i];
                        if (v != 0) vn_blend(s, ox + bx0 + i, oy + by0 + j, &c, static_cast<float>(v) / 255.0f);
                    }
                }
            }
        }
        x += static_cast<float>(advance) * scale;
    }
}
