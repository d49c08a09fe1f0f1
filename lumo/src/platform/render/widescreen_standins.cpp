// Least bodies of widescreen until it is written: off, no picture records,
// and a display of 256 x 240 at (0, 0).
#include "lumo/standin.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/widescreen.h"

LUMO_STANDIN bool widescreen = false;
LUMO_STANDIN bool ws_centred = false;
LUMO_STANDIN bool ws_field = false;
LUMO_STANDIN WidescreenPicture ws_picture[2] = {{-1, 0, 0, 0, false, false, 0.0f, 0.0f, 0},
                                                {-1, 0, 0, 0, false, false, 0.0f, 0.0f, 0}};

LUMO_STANDIN bool WidescreenDraw() { return false; }
LUMO_STANDIN void WidescreenFieldStep(int, float, float* qx, float* qy) {
    if (qx) *qx = 0.0f;
    if (qy) *qy = 0.0f;
}
LUMO_STANDIN int WidescreenPictureAt(int) { return -1; }

// The displayed rectangle (presentation): where widening measures the
// displayed width from.
LUMO_STANDIN Posi display_area = {0, 0};
LUMO_STANDIN Posi display_size = {256, 240};
