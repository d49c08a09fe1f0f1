/*
 * Fills the one shared g_FieldFxSpriteParams record from an emitter's settings and turns texture
 * and palette numbers into the page and palette words that drawing needs. Set the parameters
 * before asking for a palette word, since FieldFx_EffectClut reads the palette number left there
 * by the last setting.
 */
#include "fieldfx/emitter_params.h"

#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"

uint16_t FieldFx_TexturePage(int32_t id) {
    // Id 17 wraps to slot 1, and the slot's low two bits pick the page.
    return g_FieldFxTpageTable[g_FieldFxTpageSlots[id & 15] & 3];
}

uint16_t FieldFx_EffectClut(int32_t x, int32_t k) {
    const uint16_t palette = g_FieldFxSpriteParams.palette;
    // A palette of 6 or more uses entry 0 instead of reading past the table.
    int32_t row = g_FieldFxPaletteTable[palette < 6 ? palette : 0] + k;
    if (palette == 4 && g_FieldFxAltPaletteFlag != 0) row += 4;
    return static_cast<uint16_t>(GetClut(x, row));
}

void FieldFx_SetSpriteParams(int32_t parameter00, int32_t parameter02, int32_t extent, int32_t texture_id,
                             int32_t palette, int32_t image, int32_t parameter06, int32_t shape, int32_t depth) {
    RenderEffectParameters& p = g_FieldFxSpriteParams;
    p.parameter00 = static_cast<uint16_t>(parameter00);
    p.parameter02 = static_cast<uint16_t>(parameter02);
    p.extent_x = p.extent_y = static_cast<uint16_t>(extent);
    p.tpage = FieldFx_TexturePage(texture_id);
    p.palette = static_cast<uint16_t>(palette);
    p.parameter06 = static_cast<uint16_t>(parameter06);
    p.parameter0A = static_cast<uint16_t>(shape);
    p.depth = static_cast<int16_t>(depth);
    FieldFx_EnsureEffectTexturePage(image);
}

void FieldFx_SetDefaultSpriteParams() { FieldFx_SetSpriteParams(32, 2, 32, 0, 0, 0, 0, 0, 64); }

void FieldFx_SetSmallSpriteParams(int32_t texture_id, int32_t palette, int32_t image, int32_t shape, int32_t depth,
                                  int32_t parameter06) {
    FieldFx_SetSpriteParams(16, 1, 16, texture_id, palette, image, parameter06, shape, depth);
}
