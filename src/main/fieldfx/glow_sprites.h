// The glow-sprite family: effect sprites drawn from one shared texture state
// (texture preset, colour depth, blend mode, cell size) that effect code sets
// before drawing any number of them: placed or camera-facing textured quads
// of one texture cell, four-colour quads of the same size, gouraud rings, and
// textured strips through the links of a chain, with the chain's builder and
// the strip's collision step against the player.
#pragma once

#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "math/geometry.h"

// ---- Shared state ----
extern uint8_t g_FieldFxSpriteBlendMode;    // the last requested mode 0-4
extern uint8_t g_FieldFxSpriteSemiTrans;    // 1: sprites are semi-transparent
extern uint8_t g_FieldFxSpriteBlendRate;    // 0-3
extern uint8_t g_FieldFxSpriteColorMode;    // 0: 4-bit CLUT textures, 1: 8-bit
extern uint16_t g_FieldFxSpriteTpageX, g_FieldFxSpriteTpageY;
extern uint16_t g_FieldFxSpriteTpageValue;  // from colour mode, blend rate and position
extern uint16_t g_FieldFxSpriteClutX, g_FieldFxSpriteClutY;  // base of the CLUT block
extern uint8_t g_FieldFxSpriteCellVBase;    // added to a glow sprite's v
extern uint8_t g_FieldFxSpriteCellUMax;     // cell width - 1 in texels
extern uint8_t g_FieldFxSpriteCellVExtent;  // cell height - 1 in texels
// (-16w, -16h, 0), (16w, -16h, 0), (-16w, 16h, 0), (16w, 16h, 0) for a cell of
// w x h texels; all zero until a cell size is set.
extern GteShortVector g_FieldFxCellQuad[4];

// ---- Records ----
struct FieldGlowSprite {
    uint8_t r, g, b;
    uint8_t pad03;
    uint8_t cell;
    uint8_t clut;
    uint8_t flip;  // bit 0 mirrors u, bit 1 mirrors v
    uint8_t pad07;
    int16_t offset;  // added to the ordering entry
    uint16_t depth;  // colour intensity, 128 = as given
    uint8_t pad0C[4];
};
static_assert(sizeof(FieldGlowSprite) == 16);

struct FieldOrientedSprite {
    GteShortVector position;
    GteShortVector rotation;
    GteVector scale;
    uint8_t rgb[4];
    uint8_t cell;
    uint8_t clut;
    int16_t depth;        // ordering offset
    uint16_t brightness;  // intensity, 128 = as given
    uint8_t pad2A[2];
};
static_assert(sizeof(FieldOrientedSprite) == 44);

struct FieldBillboard {
    GteShortVector position;
    uint8_t pad08[4];
    int16_t angle;  // turn about the view axis
    uint8_t pad0E[2];
    int32_t scaleX, scaleY;  // 4096 = 1
    uint8_t pad18[8];
    uint8_t rgb[4];
    uint8_t cell;
    uint8_t clut;
    int16_t depth;        // ordering offset
    uint16_t brightness;  // intensity, 128 = as given
    uint8_t pad2A[2];
};
static_assert(sizeof(FieldBillboard) == 44);

struct FieldShadedQuadColors {
    uint8_t rgb[4][4];  // one colour a corner, in g_FieldFxCellQuad order
    int16_t depth;      // ordering offset
    int16_t brightness;
};
static_assert(sizeof(FieldShadedQuadColors) == 20);

struct FieldRingGeometry {
    GteShortVector* source;  // 2 x mode points: the outer circle, then the inner
    RenderColor color0;      // inner
    uint8_t pad07;
    RenderColor color1;  // outer
    uint8_t pad0B;
    uint16_t mode;     // segment count
    uint16_t extent0;  // inner radius
    uint16_t extent1;  // outer radius
    int16_t offset;    // ordering offset
    int16_t intensity;
    uint8_t pad16[10];
};
using FieldShadedRing = FieldRingGeometry;

struct FieldTexturedChainNode {
    uint8_t visible;  // 0 hidden, 2 active
    uint8_t pad01;
    uint8_t cellStep;  // added to the strip's cell
    uint8_t pad03;
    int16_t brightness;  // intensity, also the link's remaining life
    uint8_t pad06[4];
    int16_t tiltX, tiltY;  // turn angles of the first two links
    uint8_t pad0E[2];
    uint8_t rgb[4];
    GteShortVector edgeA, edgeB;  // the link's two edge points
    GteMatrix matrix;             // the running frame after this link
};
static_assert(sizeof(FieldTexturedChainNode) == 68);
using FieldStripNode = FieldTexturedChainNode;
using FieldChainLink = FieldTexturedChainNode;

struct FieldTexturedStrip {
    FieldTexturedChainNode* nodes;
    int16_t count;
    int16_t pad06;
    int16_t collision_step;  // frames of the collision step so far
    uint8_t cell;
    uint8_t clut;
};

struct FieldChainRecord {
    FieldTexturedChainNode* links;
    int16_t count;
    int16_t field06;
    int16_t depth;   // step length between links
    int16_t length;  // half-width of a link
    int16_t field0C;
    int16_t field0E;  // cleared by the builder
    uint8_t field10, field11;
    uint8_t bend;  // 0 while the first two links are laid, 1 after
    uint8_t pad13;
    GteMatrix matrix;  // the chain's start frame
};

// ---- State setters ----
// 0-3 pick a page, CLUT block and v base; any other value keeps them. The
// page word is rebuilt either way and returned.
uint16_t FieldFx_SetSpriteTexturePreset(uint8_t preset);
// 16: 4-bit, 256: 8-bit; anything else is refused with a message.
void FieldFx_SetSpriteColorMode(int32_t mode);
// 0 opaque; 1-4 semi-transparent at rates 0-3; anything else keeps the
// semi-transparency and rate. Returns the page word.
uint16_t FieldFx_SetSpriteBlendMode(uint8_t mode);
void FieldFx_SetSpriteCellSize(int32_t width, int32_t height);

// ---- Drawing ----
// A placement mode of 0 places by world transform; any other takes the
// placement's rotation as screen-relative and writes its view-space
// translation back into `placement`.
void FieldFx_DrawGlowSprite(const FieldGlowSprite* sprite, GteMatrix* placement, uint8_t mode);
void FieldFx_DrawShadedQuad(const FieldShadedQuadColors* colors, GteMatrix* placement, uint8_t mode);
void FieldFx_DrawOrientedSprite(const FieldOrientedSprite* sprite);
void FieldFx_DrawBillboard(const FieldBillboard* billboard);
// Fills ring->source with the outer, then the inner circle; returns the
// segment count.
int32_t FieldFx_BuildRingGeometry(FieldRingGeometry* ring);
void FieldFx_DrawShadedRing(const FieldShadedRing* ring, GteMatrix* placement, uint8_t mode);

// ---- Chains ----
void FieldFx_BuildParticleChain(FieldChainRecord* chain);
void FieldFx_DrawTexturedStrip(const FieldTexturedStrip* strip);
// 1 on the call whose counter was 100 before it, else 0; *hit is 1 when the
// player stands on an active link.
int32_t FieldFx_UpdateStripCollision(FieldTexturedStrip* strip, void* unused, int32_t* hit);
