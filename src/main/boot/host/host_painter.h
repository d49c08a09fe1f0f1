// The host's own interface is painted on the CPU into one RGBA surface: the
// settings pages, the cutscene-skip prompt, the screenshot panel and the setup
// window. Colours are stored premultiplied; text comes from the embedded
// IBM Plex Sans, one byte a character. Every measure a look function takes is
// in design units, multiplied by the painter's scale when drawn.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostOverlayState;

// Rows top to bottom, 4 bytes a pixel (R, G, B, A premultiplied). `h` counts
// one spare row below the requested height that drawing never touches: its
// first pixel is the presenter's opaque texel for dimming the game.
struct OverlaySurface {
    uint8_t* pixels;
    int w;
    int h;
};

// Straight (not premultiplied) channels 0..1.
struct Color {
    float r, g, b, a;
};

enum TextAlign : int {
    ALIGN_LEFT = 0,
    ALIGN_CENTRE = 1,
    ALIGN_RIGHT = 2,
};

struct Painter {
    OverlaySurface* surface;
    const HostOverlayState* state;
    float s;  // layout scale
};

// Where a panel lies in the window, in window pixels.
struct OverlayLayout {
    float scale;
    int x, y, w, h;
};

inline constexpr Color kLookRed{0.9f, 0.14f, 0.15f, 1.0f};
inline constexpr Color kLookSteel{0.42f, 0.58f, 0.8f, 1.0f};
inline constexpr Color kLookText{0.92f, 0.94f, 0.98f, 1.0f};
inline constexpr Color kLookDim{0.55f, 0.62f, 0.74f, 1.0f};
inline constexpr Color kText{0.93f, 0.95f, 0.98f, 1.0f};
inline constexpr Color kMuted{0.6f, 0.65f, 0.73f, 1.0f};

extern OverlaySurface s_overlaySurface;

// Makes s_overlaySurface width x (height + 1) pixels: the buffer is kept when
// the size is unchanged, else a zeroed one replaces it. 0 (and a 0 x 0
// surface) when there is no memory.
int OverlaySurfaceResize(int width, int height);
void BlendPixel(OverlaySurface* surface, int x, int y, Color colour, float coverage);
void FillRoundRect(OverlaySurface* surface, float x, float y, float w, float h, float radius, Color colour);
// Sets the font up on first use; 1 when text can be drawn. A font that fails
// is never tried again.
int OverlayFontReady();
float TextWidth(const char* text, float em);
void DrawText(OverlaySurface* surface, float x, float baseline, float em, const char* text, Color colour,
              TextAlign align);
void DrawSpaced(OverlaySurface* surface, float x, float baseline, float em, float track, const char* text,
                Color colour, TextAlign align);

void OverlayFitLayout(float designW, float designH, int windowW, int windowH, OverlayLayout* out);
void OverlayComputeStateLayout(const HostOverlayState* state, int windowW, int windowH, OverlayLayout* out);

// Surface-level look functions: pixel arguments.
void LookFrame(OverlaySurface* surface, int x, int y, int w, int h, Color colour);
void LookCorners(OverlaySurface* surface, int x, int y, int w, int h, int len, int t, Color colour);
void LookArrow(OverlaySurface* surface, float x, float y, float size, int dir, Color colour);
// Painter-level look functions: design units.
void PaintFrame(const Painter* p, float width, float height);
void LookTitle(const Painter* p, float panelW, float ruleY, const char* title, const char* corner);
void LookRowBand(const Painter* p, float panelW, float top, float mid, int selected, int first);
void PaintValueRow(const Painter* p, const char* label, const char* value, float mid, float baseline, int selected,
                   int highlightValue, Color labelColour);
void LookHelpBox(const Painter* p, float panelW, float boxTop, float boxH, const char* help, const char* keys);
void LookScrollBar(const Painter* p, float x, float trackTop, float trackH, float thumbTop, float thumbH);
// Makes the first pixel of the spare row opaque, after a full paint.
void OverlayMarkSolidTexel(OverlaySurface* surface);

// Test seams. The font file the next OverlayFontReady sets up (null: the
// embedded one); the outcome of an earlier try is forgotten.
void OverlaySetFontForTest(const unsigned char* ttf);
// Where OverlaySurfaceResize takes its zeroed buffer from (null: calloc); the
// buffer is released with free.
void OverlaySetZeroedAllocForTest(void* (*zeroed)(size_t count, size_t size));
