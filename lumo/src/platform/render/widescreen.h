// Widescreen: the field layer squeezed into the display area so that the
// present can stretch it to 16:9, 2D overlays drawn centred at 4:3, and the
// per-buffer picture records that keep the view inside the game's picture.
// Batching and the flush read this state while they draw.
#pragma once

#include <SDL2/SDL_rect.h>

#include <cstdint>

struct GpuTexture;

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
// The rest of the in-between frame's values per record (the averaged shift
// and drawn sub-pixel step are with interpolation's state in gpu_internal.h):
// the averaged sub-pixel shift and picture bounds.
extern float ws_mid_ex[2];
extern float ws_mid_ey[2];
extern float ws_mid_left[2];
extern float ws_mid_right[2];

// The host's switch (video_settings.h) flushes, forgets both records and,
// when switched off, releases the upscale and capture textures.
// Targets of the game's custom commands 0x1E (centred 2D overlays) and 0x1D
// (the field layer): a change flushes first. Return the new setting.
int Lumo_VideoSetWidescreenCentred(int enabled);
int Lumo_VideoSetWidescreenField(int enabled);
// The game publishes, after drawing the buffer at VRAM row `buffer_y`, the
// columns its background spans (relative to the display area); the shifted
// form adds the field's sub-pixel shift (each clamped to -2 .. 2) and the
// camera's x scroll.
void Lumo_VideoSetWidescreenPicture(int buffer_y, int left, int right);
void Lumo_VideoSetWidescreenPictureShifted(int buffer_y, int left, int right, float dx, float dy, int camera_x);
void SetWidescreenPicture(int buffer_y, int left, int right, bool field, float dx, float dy, int camera_x);

// The view's size for a display `width` pixels wide and the game `aspect`:
// half the view width, the display centre and how far the view reaches
// beyond the display on each side.
struct WidescreenGeometry {
    int half;
    double centre;
    double margin;
};
WidescreenGeometry WidescreenGeometryOf(int width, double aspect);

// Whether the current drawing area is a display buffer that gets the
// widescreen treatment.
bool WidescreenDraw();
// The part of record `picture`'s sub-pixel shift that is drawn at internal
// resolution `n`.
void WidescreenFieldStep(int picture, float n, float* qx, float* qy);
// The record whose rows (its y up to y + display height - 1) contain VRAM
// row `row`; -1 when none does.
int WidescreenPictureAt(int row);

// The target a rendered-frame capture draws the widescreen view into (the
// present draws there instead of the window while `ws_capture_active`).
extern GpuTexture ws_capture;
extern int ws_capture_width, ws_capture_height;
extern bool ws_capture_active;

// The present-time view: what part of a texture to show where.
struct WidescreenView {
    const GpuTexture* source;  // the prepared display texture or the prescale texture
    SDL_Rect region;           // texels of `source`
    SDL_Rect dest;             // target pixels, rows from the top
};
// The view of the prepared display texture `source` (its texels `region`)
// at internal resolution `n` in a target of target_w x target_h for the game
// aspect `aspect`; false when no view applies (the plain picture is shown).
bool WidescreenPresentView(const GpuTexture& source, SDL_Rect region, unsigned n, int target_w, int target_h,
                           double aspect, WidescreenView* view);
