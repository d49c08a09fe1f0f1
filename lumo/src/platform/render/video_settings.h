// Host video settings that the renderers read while drawing.
#pragma once

// The user's dithering option: automatic (the console's own draw-mode bit
// decides) or off for everything.
enum LumoDitherMode : int {
    LUMO_DITHER_AUTO = 0,
    LUMO_DITHER_OFF = 1,
};

LumoDitherMode Lumo_VideoGetDitheringMode();
