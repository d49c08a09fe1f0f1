// The glow-sprite state every effect shares; it persists between frames until
// an effect sets it again.
#include "fieldfx/glow_sprites.h"

uint8_t g_FieldFxSpriteBlendMode;
uint8_t g_FieldFxSpriteSemiTrans;
uint8_t g_FieldFxSpriteBlendRate;
uint8_t g_FieldFxSpriteColorMode;
uint16_t g_FieldFxSpriteTpageX, g_FieldFxSpriteTpageY;
uint16_t g_FieldFxSpriteTpageValue;
uint16_t g_FieldFxSpriteClutX, g_FieldFxSpriteClutY;
uint8_t g_FieldFxSpriteCellVBase;
uint8_t g_FieldFxSpriteCellUMax;
uint8_t g_FieldFxSpriteCellVExtent;
GteShortVector g_FieldFxCellQuad[4];
