// The sprite-parameter settings and texture lookups every built-in emitter
// uses before it draws its sprites.
#pragma once

#include <cstdint>

#include "fieldfx/effect_draw.h"

// The texture page word of texture id `id` (0-15).
uint16_t FieldFx_TexturePage(int32_t id);

// A sprite's palette: row g_FieldFxPaletteTable[palette] + k (k + 4 when the
// palette is 4 and the alternate sheet is on), column `x`; palette is the
// current g_FieldFxSpriteParams.palette.
uint16_t FieldFx_EffectClut(int32_t x, int32_t k);

// The default parameters: parameter00 32, parameter02 2, palette 0,
// parameter06 0, texture id 0, shape 0, depth 64, extent 32 x 32, effect
// image 0.
void FieldFx_SetDefaultSpriteParams();

// The small parameters: parameter00 16, parameter02 1, extent 16 x 16; the
// rest as given.
void FieldFx_SetSmallSpriteParams(int32_t texture_id, int32_t palette, int32_t image, int32_t shape, int32_t depth,
                                  int32_t parameter06);

// Any setting: parameter00, parameter02, extent (both ways), texture id,
// palette, effect image, parameter06, shape, depth, in the order the
// emitters write them.
void FieldFx_SetSpriteParams(int32_t parameter00, int32_t parameter02, int32_t extent, int32_t texture_id,
                             int32_t palette, int32_t image, int32_t parameter06, int32_t shape, int32_t depth);
