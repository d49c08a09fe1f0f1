// The window primitives of the 2D interface: bevelled outlines drawn as bands
// of flat semi-transparent triangles, interior fills that brighten the
// background, tiled-texture interiors, the fixed gauge and the window colour
// pair. Everything draws at the 2D text cursor into the frame's 2D packet
// arena and links at the head of the 2D ordering entry (see draw/print.h), so
// a draw-mode packet linked after a group of primitives takes effect before
// them.
#pragma once

#include <cstdint>

#include "draw/print.h"

// ---- Packet records ----
using ColorTriPrim = POLY_F3;  // flat triangle: tag, colour, three (x, y) points
struct ColorTriPair {          // one band: two triangles taken together
    ColorTriPrim first;
    ColorTriPrim second;
};
static_assert(sizeof(ColorTriPair) == 64);
using TilePrim = TILE;                       // flat rectangle, 32 bytes
using DrawModePrim = RenderDrawModePacket;   // one draw-mode command, 24 bytes
using RenderTexWindowPacket = DR_TWIN;       // texture window, 32 bytes
using RenderGouraudQuad = POLY_G4;           // four colour and point pairs, 48 bytes
using RenderColorTilePacket = TILE;
static_assert(sizeof(TilePrim) == 32);
static_assert(sizeof(RenderGouraudQuad) == 48);
static_assert(sizeof(RenderTexWindowPacket) == 32);
// A draw mode and a sprite merged into one packet (the battle display keeps them).
struct RenderPagedSpritePacket {
    RenderDrawModePacket page;
    RenderSpritePacket sprite;
};
// A draw mode and a flat rectangle merged into one packet.
struct RenderModeTilePacket {
    RenderDrawModePacket mode;
    RenderColorTilePacket tile;
};
static_assert(sizeof(RenderPagedSpritePacket) == 56);
static_assert(sizeof(RenderModeTilePacket) == 56);

// ---- Window state ----
// [0] the window colour 0x00BBGGRR, [1] its companion colour, each channel the
// mean of the other two channels of [0].
extern uint32_t g_DrawBlendColorPair[2];
// When non-zero, the window colour Draw_AllocColorTriGradient draws with
// instead of the current one (a save slot shows the colour stored with it).
extern int32_t g_DrawGradientBlendColor;

// One outline vertex, y first.
struct DrawWipeVertex {
    int16_t y;
    int16_t x;
};
static_assert(sizeof(DrawWipeVertex) == 4);
inline constexpr int32_t kDrawWipeVertices = 12;
extern DrawWipeVertex g_DrawVertexList[kDrawWipeVertices];
extern DrawWipeVertex* g_DrawVertexWritePtr;  // next vertex to fill
// Edge list of a rectangle with vertices 0 top left, 1 top right, 2 bottom
// left, 3 bottom right: top and left edges, then right and bottom edges.
extern const uint8_t g_WipeRectEdgeList[10];

// The vertical-blank count a pulsing fill follows: VSync (-1) unless a test
// points it elsewhere.
extern int32_t (*g_DrawWindowVBlankCount)();

// ---- Colours ----
// Sets the window colour (colour & 0xFFFFFF) and its companion; returns the companion.
uint32_t Draw_BlendColor(uint32_t colour);
uint32_t Draw_GetBlendColor();               // the window colour
void Menu_SetSaveSlotBlendBase(int32_t colour);  // g_DrawGradientBlendColor = colour

// ---- Outlines ----
// One edge band from vertex a to vertex b (low 7 bits; bit 7 of b turns the
// far mitre the other way), moved inward by `width`, in window colour `mode`
// (0 the window colour, 1 the companion).
void Draw_AllocColorRect(int32_t a, int32_t b, int32_t width, int32_t mode);
// The two edge groups of `edges` with their blend-mode packets: the first
// group adds (mode 0) or subtracts (mode 1), the second does the opposite.
// Nothing is drawn when the two mode packets do not both fit.
void Draw_EmitWipeBar(const uint8_t* edges, int32_t mode);
// Rectangle outline width x height at the text cursor.
void Draw_EmitWipeBarRect(int32_t width, int32_t height, int32_t mode);
// Outline from a point list ((dx, dy) pairs ended by 0xFF, then an edge list)
// in mode 0; the first two arguments are not used.
void Draw_EmitWipeBarPoly(int32_t unused0, int32_t unused1, const uint8_t* points);

// ---- Windows ----
// Window frame of width x height at the text cursor: a raised outline (from
// the point list `points` when given, else the plain rectangle), with a
// tiled-texture interior from texture page 7 when `textured` is non-zero.
void Draw_AllocColorGradient(int32_t width, int32_t height, const uint8_t* points, int32_t textured);
// Interior fill that brightens the background over (width - 4) x (height - 4)
// at 2 pixels in from the text cursor; steady (the dimmed print colour), or a
// grey pulsing with the vertical blank when `pulse` is non-zero.
void Draw_AllocColorTri(int32_t width, int32_t height, int32_t pulse);
// Whole window: the outline of width x height at the text cursor (mode 0
// raised, 1 sunken) and the interior fill (pulsing when `pulse` is non-zero).
// The text cursor is left 2 pixels left of and above where it was.
void Draw_AllocColorTriGradient(int32_t width, int32_t height, int32_t mode, int32_t pulse);
// The energy gauge at its fixed place: min(value, maximum) of maximum filled.
// Afterwards the print colour is 0x808080 (dimmed 0x404040), not dimmed.
void Draw_AllocColorQuad(int32_t value, int32_t maximum);

// ---- Merged packets the battle display keeps ----
// Makes `raw` a draw mode (texture page tpage, dithering on) merged with a
// sprite record; with a tile record for the second.
void Draw_InitDrawModeSprtPacket(RenderPagedSpritePacket* raw, int32_t tpage);
void Draw_InitDrawModeTilePacket(RenderModeTilePacket* raw, int32_t tpage);

// ---- Who drew which window ----
// Calls of the three window operations, told to an observer when one is set,
// so that the menu code drawing them can be checked call by call.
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
// Null: nobody watches. A whole window tells only its own call, not the fill
// it draws.
extern void (*g_DrawWindowObserver)(const DrawWindowCall& call);
