// The CPU-painted picture the overlay UI hands to the presenter.
#pragma once

#include <cstdint>

// RGBA8, premultiplied, rows top to bottom without padding. A surface for
// w x h holds h + 1 rows: the last is the presenter's (its first pixel is
// opaque black once painting is finished, which the presenter samples to
// darken the game).
struct VnSurface {
    uint8_t* pixels;
    int w;
    int h;
};
