// Widescreen: the field layer squeezed into the display area so that the
// present can stretch it to 16:9, 2D overlays drawn centred at 4:3, and the
// per-buffer picture records that keep the view inside the game's picture.
// Batching and the flush read this state while they draw.
#pragma once

#include <cstdint>

// One display buffer's picture, published by the game after each frame.
struct WidescreenPicture {
    int y;            // VRAM row of the display buffer it describes; -1 no record
    int left, right;  // columns spanned by the picture, relative to the display area
    int shift;        // horizontal shift of the view centre, display pixels
    bool field;       // the record carries a sub-pixel field shift
    bool ends_move;   // the picture covers the view, so its bounds move with the shift
    float ex, ey;     // sub-pixel shift left after the integer shift
    int camera_x;     // the camera's x scroll that frame
};

// Widescreen display requested.
extern bool widescreen;
// The primitives now drawn are 2D overlays, centred at 4:3.
extern bool ws_centred;
// The primitives now drawn are the field layer.
extern bool ws_field;
// One record per display buffer.
extern WidescreenPicture ws_picture[2];

// Whether the current drawing area is a display buffer that gets the
// widescreen treatment.
bool WidescreenDraw();
// The part of record `picture`'s sub-pixel shift that is drawn at internal
// resolution `n`.
void WidescreenFieldStep(int picture, float n, float* qx, float* qy);
// The record whose rows (its y up to y + display height - 1) contain VRAM
// row `row`; -1 when none does.
int WidescreenPictureAt(int row);
