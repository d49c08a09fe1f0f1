// The overlay's small CPU rasterizer: the mods panel, its question and the
// toasts are painted into an RGBA picture at the window's resolution, which
// the presenter draws over the game's frame. Premultiplied "over" blending,
// anti-aliased rounded rectangles and anti-aliased text in one built-in font.
// Game thread only.
#pragma once

#include <cstdint>

// A colour, each channel 0 to 1, not premultiplied.
struct VnColor {
    float r, g, b, a;
};

// A picture: w x h pixels of R, G, B, A (premultiplied), rows top to bottom,
// no padding, and one more row below them reserved for the presenter that is
// never painted.
struct VnSurface {
    uint8_t* pixels;
    int w;
    int h;
};

enum VnAlign : int {
    VN_ALIGN_LEFT = 0,
    VN_ALIGN_CENTRE = 1,
    VN_ALIGN_RIGHT = 2,
};

extern const VnColor vn_ui_panel;
extern const VnColor vn_ui_border;
extern const VnColor vn_ui_text;

// The built-in font's bytes, embedded at build time.
extern const unsigned char ibm_plex_sans_ttf[];
extern const unsigned ibm_plex_sans_ttf_size;

// 1 when the built-in font is usable; the first call sets it up, and a font
// that fails is never tried again.
int vn_ui_font_ready(void);

// Readies `s` for a w x h picture, all transparent black (its buffer is kept
// when the size is unchanged): 1, or 0 with an empty surface when there is no
// memory for it.
int vn_ui_surface_begin(VnSurface* s, int w, int h);
// Makes the first pixel of the reserved row opaque black: the presenter
// samples it to dim the game behind the picture.
void vn_ui_surface_finish(VnSurface* s);
// Frees the buffer and empties the record.
void vn_ui_surface_free(VnSurface* s);

// `c` with its alpha replaced by `a`, written to `out`; returns out.
VnColor* vn_ui_alpha(VnColor* out, const VnColor* c, float a);

// Blends `c` over pixel (x, y) with `coverage` (0 to 1). Pixels outside the
// picture and in its reserved row are left alone.
void vn_blend(VnSurface* s, int x, int y, const VnColor* c, float coverage);

// An anti-aliased rectangle with corners of radius r (pixels, fractions
// allowed; r 0 is a plain rectangle with soft edges).
void vn_ui_fill_round_rect(VnSurface* s, float x, float y, float w, float h, float r, const VnColor* c);

// Draws UTF-8 `text` (localised first) with its baseline at `baseline`,
// starting at x, centred on x or ending at x; em is the font size in pixels.
// A pen or size that is not a number or lies more than 2^20 pixels outside
// the picture draws nothing and writes a log line.
void vn_ui_draw_text(VnSurface* s, float x, float baseline, float em, const char* text, VnColor c, VnAlign align);
// The advance width in pixels of `text` (localised first) at size em.
float vn_ui_text_width(const char* text, float em);

// The code point at `*p` of a UTF-8 text, moving `*p` past it; U+FFFD for a
// byte or sequence that is not well-formed UTF-8.
uint32_t vn_ui_utf8_next(const char** p);
