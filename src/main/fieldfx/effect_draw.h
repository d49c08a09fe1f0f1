// Effect drawing primitives: glowing points and lines, trails, ring bands,
// star fans, rotated quads and triangles, textured ribbons, shaped sprite
// quads, pulled sprites and the screen tint, built as the console's graphics
// packets in the draw slot's packet buffer and linked into its ordering
// table; with them the effect texture pages and palette rows, the current
// sprite parameters, colour tracks and ramps.
//
// Colours are references to r, g, b bytes (null = black unless a routine
// says otherwise); a blend "mode" or "abr" is a rate 0-3, or 255 for opaque.
#pragma once

#include <cstdint>

#include "math/geometry.h"

struct OT_TYPE;

struct RenderColor {
    uint8_t r, g, b;
};
static_assert(sizeof(RenderColor) == 3);

// Angles (x pitch, y yaw, z roll) with a flags halfword in the fourth place.
using GteRotation = GteShortVector;

// The current sprite parameters effect code writes before drawing.
struct RenderEffectParameters {
    uint16_t parameter00;
    uint16_t parameter02;
    uint16_t palette;      // index into g_FieldFxPaletteTable; 4 the alternate sheet
    uint16_t parameter06;  // non-zero: cells with bit 3 lie 128 texels left, 32 lower
    uint16_t tpage;        // texture page word
    uint16_t parameter0A;  // shape 0-5 of FieldFx_DrawShapeQuads
    int16_t depth;         // subtracted from every ordering entry
    uint16_t extent_x, extent_y;  // sprite cell size in texels
};
static_assert(sizeof(RenderEffectParameters) == 18);

// One head/tail pair of a history trail; each point's fourth halfword marks
// it valid.
struct FieldTrailPair {
    GteShortVector head;
    GteShortVector tail;
};
static_assert(sizeof(FieldTrailPair) == 16);

// A colour track: a header, then keys until one whose frame byte is 0.
struct RenderColorKey {
    uint8_t r, g, b;
    uint8_t frames;  // 0 ends the track and gives the final colour
    uint16_t length, start;  // filled on first use
};
static_assert(sizeof(RenderColorKey) == 8);
struct RenderColorTrack {
    int32_t duration;  // total frames, 0 until first use
    int32_t count;     // timed keys, filled on first use
    // RenderColorKey keys[] follow.
};
static_assert(sizeof(RenderColorTrack) == 8);
inline RenderColorKey* FieldFx_TrackKeys(RenderColorTrack* track) { return reinterpret_cast<RenderColorKey*>(track + 1); }

// A colour ramp entry; frames 255 ends the ramp and gives the final colour.
struct RenderColorRampEntry {
    uint8_t r, g, b;
    uint8_t frames;
};
static_assert(sizeof(RenderColorRampEntry) == 4);

extern RenderEffectParameters g_FieldFxSpriteParams;
extern int16_t g_FieldFxLoadedTexturePage;   // which effect image is at (896, 256)
extern uint16_t g_FieldFxTpageTable[4];      // filled when the task class loads
extern const uint16_t g_FieldFxTpageSlots[16];
extern const uint16_t g_FieldFxPaletteTable[6];
extern const int16_t g_FieldFxShapeVertexTable[6][4][4][2];  // shape, quad, vertex, (x, y)
extern const uint8_t g_FieldFxStripPacketCounts[6];

extern const RenderColor g_FieldFxBlackColor;
extern const GteShortVector g_FieldFxZeroVector;
extern const GteRotation g_FieldFxZeroRotation;
extern const GteVector g_FieldFxUnitScale;
extern const GteMatrix g_FieldFxIdentityMatrix;

// ---- Drawing ----
void FieldFx_DrawPointTile(const GteShortVector* position, const RenderColor* color, int32_t scale, int32_t abr);
void FieldFx_DrawHaloedPoint(const GteShortVector* position, const RenderColor* color, int32_t scale, int32_t abr);
void FieldFx_DrawOrbitPoint(int32_t x, int32_t angle, const RenderColor* color, int32_t scale);
void FieldFx_DrawGlowLine(const GteShortVector* from, const GteShortVector* to, const RenderColor* color0,
                          const RenderColor* color1, int32_t scale0, int32_t scale1, int32_t mode);
void FieldFx_DrawHistoryTrail(const GteShortVector* head, const GteShortVector* tail, uint32_t count,
                              const RenderColor* color0, const RenderColor* color1, int32_t scale,
                              FieldTrailPair* history, int32_t mode);
void FieldFx_DrawRingBand(const GteShortVector* position, int32_t inner, int32_t outer, int32_t segments,
                          const GteRotation* rotation, int32_t scale_x, int32_t scale_y, const RenderColor* color0,
                          const RenderColor* color1, int32_t intensity, int32_t mode);
void FieldFx_DrawStarFan(const GteShortVector* pos, int32_t width, int32_t height, int32_t segments,
                         const GteRotation* rot, int32_t sx, int32_t sy, const RenderColor* c0, const RenderColor* c1,
                         int32_t intensity, int32_t mode);
void FieldFx_DrawRotatedQuad(const GteShortVector* position, const GteRotation* rotation, int32_t length,
                             int32_t width, int32_t u, int32_t v, int32_t texture_width, int32_t texture_height,
                             int32_t clut, const RenderColor* color0, const RenderColor* color1, int32_t intensity,
                             int32_t mode);
void FieldFx_DrawRotatedTriangle(const GteShortVector* position, const GteRotation* rotation, int32_t length,
                                 int32_t width, const RenderColor* color0, const RenderColor* color1,
                                 const RenderColor* color2, int32_t intensity, int32_t mode);
// `points` holds count + 1 points.
void FieldFx_DrawTexturedRibbon(const GteShortVector* points, int16_t count, int32_t width, int32_t u, int32_t v,
                                int32_t du, int32_t height, int32_t tpage, int32_t clut, int32_t scale,
                                const RenderColor* color0, const RenderColor* color1, int32_t mode);
void FieldFx_DrawShapeQuads(const GteShortVector* position, const GteRotation* rotation, int32_t scale_x,
                            int32_t scale_y, int32_t texture, int32_t clut, int32_t page, int32_t intensity,
                            const RenderColor* color);
void FieldFx_DrawPulledSprite(const GteShortVector* position, int32_t scale_x, int32_t scale_y, int32_t texture,
                              int32_t clut, int32_t page, int32_t intensity, const RenderColor* color, int32_t pull);
void FieldFx_DrawScreenTint(const RenderColor* color, int32_t scale, int32_t abr, uint32_t depth);

// ---- Support ----
// Links `packet` (may be null) into `entry`; with a mode other than 255 it
// sets the packet's semi-transparent bit first and puts a draw-mode packet
// for that blend rate in front of it.
void FieldFx_LinkBlendedPacket(OT_TYPE* entry, void* packet, int32_t mode);
// dst = src x scale / 128 per component, 255 once the product reaches 32768.
void FieldFx_ScaleColor(int32_t scale, const RenderColor* src, RenderColor* dst);
void FieldFx_SampleColorTrack(RenderColorTrack* track, RenderColor* out, int32_t time);
void FieldFx_InterpolateColorRamp(const RenderColorRampEntry* ramp, uint32_t step, RenderColor* out);
// shift -1 reads CLUT `index` into buffer; any other rotates colours 1-15
// back into video memory.
void FieldFx_LoadRotatedClutRow(int32_t index, int32_t shift, uint16_t buffer[16]);
void FieldFx_InitTexturePageTable();
void FieldFx_EnsureEffectTexturePage(int32_t index);
void FieldFx_LoadEffectTexturePage(int32_t index);
// 0 and 1: effect images 0 and 1; 2: the field resource slot 2; else null.
void* FieldFx_GetEffectResource(int32_t index);
// Test seam: an effect image too small to upload is reported again.
void FieldFx_ResetEffectPageWarningsForTest();
