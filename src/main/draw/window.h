// The window primitives of the 2D interface: bevelled outlines, interior
// fills and whole windows, all drawn at the 2D text cursor into the frame's
// 2D packet arena (see draw/print.h).
#pragma once

#include <cstdint>

// Window frame of width x height at the text cursor: a raised outline (from
// the point list `points` when given: (dx, dy) byte pairs ended by 0xFF, then
// an edge list; else the plain rectangle), with a tiled-texture interior when
// `textured` is non-zero.
void Draw_AllocColorGradient(int32_t width, int32_t height, const uint8_t* points, int32_t textured);
// Interior fill that brightens the background over (width - 4) x (height - 4)
// at 2 pixels in from the text cursor; steady, or pulsing with the vertical
// blank when `pulse` is non-zero.
void Draw_AllocColorTri(int32_t width, int32_t height, int32_t pulse);
// Whole window: the outline of width x height at the text cursor (mode 0
// raised, 1 sunken) and the interior fill (pulsing when `pulse` is non-zero).
// The text cursor is left 2 pixels left of and above where it was.
void Draw_AllocColorTriGradient(int32_t width, int32_t height, int32_t mode, int32_t pulse);
// The window colour (0x00BBGGRR) and its companion colour; returns the companion.
uint32_t Draw_BlendColor(uint32_t colour);
uint32_t Draw_GetBlendColor();

// ---- Calls recorded while the primitives are stand-ins ----
// The stand-ins draw nothing; they keep the last calls so that the drawing
// code built on them can be checked. Removed with the stand-ins.
enum DrawWindowCallKind : int32_t {
    kDrawWindowFrame = 1,  // Draw_AllocColorGradient
    kDrawWindowFill = 2,   // Draw_AllocColorTri
    kDrawWindowWhole = 3,  // Draw_AllocColorTriGradient
};
struct DrawWindowCall {
    int32_t kind;
    int32_t x, y;           // text cursor at the call
    int32_t width, height;
    int32_t a;              // frame: textured; fill: pulse; whole: mode
    int32_t b;              // whole: pulse; else 0
    const uint8_t* points;  // frame only
    int32_t dimmed;         // g_DrawTextDimmed at the call
    uint32_t color;         // g_DrawPrimColor at the call
    uint32_t shaded;        // g_DrawColorShaded at the call
};
inline constexpr int32_t kDrawWindowCallLogEntries = 64;
// Ring of the last calls: call n (counting from 0) is at n % entries.
extern DrawWindowCall g_DrawWindowCallLog[kDrawWindowCallLogEntries];
extern int32_t g_DrawWindowCallCount;  // calls since the last clear
void Draw_ClearWindowCallLog();
