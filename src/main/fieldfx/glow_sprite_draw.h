// What the glow-sprite routines share when they fill a textured quad from the
// sprite state: a cell's texel rectangle and CLUT, and the packet itself.
#pragma once

#include <cstdint>

#include "fieldfx/effect_draw.h"

struct POLY_FT4;

// The texel rectangle (u0, v0)-(u1, v1) and CLUT word of cell `cell` with CLUT
// byte `clut` under the current cell size and CLUT block.
struct FieldFxCellTexture {
    uint8_t u0, v0, u1, v1;
    uint16_t clut;
};
FieldFxCellTexture FieldFx_CellTexture(uint8_t cell, uint8_t clut, uint8_t v_base);

// Initialises `q` as a textured quad in the sprite state's page and blending,
// coloured `color`; flip bit 0 mirrors u, bit 1 mirrors v.
void FieldFx_SetSpriteQuad(POLY_FT4* q, const RenderColor& color, const FieldFxCellTexture& texture, int flip);
