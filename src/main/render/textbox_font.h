// Where the dialogue font lives in video memory, with the texture-page and
// palette words its sprites are drawn with.
#pragma once

#include <cstdint>

struct TextboxFontPage {
    int16_t textureX, textureY;
    int16_t paletteX, paletteY;
    uint16_t tpage, clut;
};

struct FieldFontTextureState {
    TextboxFontPage pages[4];  // page 3 holds the choice cursor
};

extern FieldFontTextureState g_FieldFontTextureState;
