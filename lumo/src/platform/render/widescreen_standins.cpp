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

// No capture target and no view: captures and presents show the plain picture.
LUMO_STANDIN GpuTexture ws_capture;
LUMO_STANDIN int ws_capture_width = 0;
LUMO_STANDIN int ws_capture_height = 0;
LUMO_STANDIN bool ws_capture_active = false;
LUMO_STANDIN bool WidescreenPresentView(const GpuTexture&, SDL_Rect, unsigned, int, int, double, WidescreenView*) {
    return false;
}
