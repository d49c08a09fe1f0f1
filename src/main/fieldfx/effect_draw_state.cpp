// The state effect drawing shares: the current sprite parameters, the effect
// texture pages and palette rows, and the constant colour, vector and matrix
// effects pass for "none".
#include "fieldfx/effect_draw.h"

RenderEffectParameters g_FieldFxSpriteParams;
int16_t g_FieldFxLoadedTexturePage;
uint16_t g_FieldFxTpageTable[4];

// Effect texture id -> entry of the page table.
const uint16_t g_FieldFxTpageSlots[16] = {0, 0, 1, 1, 1, 0, 0, 0, 2, 2, 3, 3, 3, 0, 0, 0};
// Palette index -> video-memory row of its first CLUT.
const uint16_t g_FieldFxPaletteTable[6] = {456, 463, 470, 471, 471, 0};

const RenderColor g_FieldFxBlackColor = {0, 0, 0};
const GteShortVector g_FieldFxZeroVector = {0, 0, 0, 0};
const GteRotation g_FieldFxZeroRotation = {0, 0, 0, 0};
const GteVector g_FieldFxUnitScale = {4096, 4096, 4096, 0};
const GteMatrix g_FieldFxIdentityMatrix = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, 0}};
