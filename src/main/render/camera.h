// The field camera record and the screen tint.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "math/geometry.h"

// One draw buffer's full-screen tint rectangle (a semi-transparent tile
// packet: link, colour and code, position, size).
struct RenderTintTile {
    P_TAG link;
    uint8_t r, g, b, command;
    int16_t x, y;
    uint16_t width, height;
};
static_assert(sizeof(RenderTintTile) == 32);

// The draw-mode packet linked in front of a buffer's tint tile.
struct RenderTintMode {
    P_TAG link;
    uint32_t command;
};
static_assert(sizeof(RenderTintMode) == 24);

// The screen tint: one rectangle per draw buffer drawn over the field with
// one of the four semi-transparency modes, fading from a start colour to a
// target colour.
struct RenderTintState {
    RenderTintTile tiles[2];
    RenderTintMode modes[2];
    int16_t targetR, targetG, targetB;
    // Low two bits: 0 off, 1 hold the target, 2 fading; 0x04 switch off when
    // the fade ends; 0x40 the room-start fade-in may run.
    uint8_t fadeMode;
    uint8_t blendMode;  // 0 average, 1 add, 2 subtract, 3 add a quarter
    int16_t startR, startG, startB;
    uint16_t duration, frame;
    // The background darkening after a battle: its length and its counter.
    uint8_t fadeFrameCount, fadeFrameCounter;
};

struct GeomScrollCoordinates {
    int16_t x, y;  // scroll position, inside the view's bounds
    uint16_t savedX, savedY;  // position saved when the view last changed
    uint16_t screenOffsetX, screenOffsetY;  // the geometry unit's screen offset
    uint16_t startX, startY, targetX, targetY;  // scroll start and target
    uint16_t elapsed, duration;  // scroll frame counter and length
    uint32_t* matrixWords;  // the current view matrix (a GteMatrix)
    int32_t* projectionDistance;  // the current projection distance H
    int16_t boundsMinX, boundsMaxX, boundsMinY, boundsMaxY;
    int16_t cameraOffsetX, cameraOffsetY;  // smoothed screen point of the follow
    RenderTintState tint;
    int8_t meshTintLevel;  // background dim level
    uint8_t groupSelect;   // current view (and background group)
    int16_t focusHeight;   // subtracted from a followed world y
    GteMatrix cameraBasis;  // turns pad directions into world axes
    uint16_t baseAngleDigital, baseAngleAnalog;
    uint8_t otZ;  // how far the background CLUTs reach into rows 480-511
    uint8_t lightTint[3];
    int16_t originX, originY;  // camera origin of the parallax layers
};

struct GeomScrollState {
    int32_t flags;
    GeomScrollCoordinates position;
};

// The same storage seen as words, to copy coordinate pairs at once.
struct GeomScrollWords {
    int32_t flags;
    uint32_t nativeAlignment;  // the filler before `position`
    uint32_t position, saved, screenOffset, start, target, timer;
    GteMatrix* viewMatrix;
    int32_t* projectionDistance;
    uint32_t savedBoundsX, savedBoundsY;  // (boundsMinX, boundsMaxX), (boundsMinY, boundsMaxY)
    uint32_t cameraOffset;
    // Over the tint and the fields up to the light tint (with the padding in
    // front of the tint).
    uint8_t reserved30[offsetof(GeomScrollCoordinates, originX) - offsetof(GeomScrollCoordinates, cameraOffsetY) - 2];
    uint32_t origin;
};

// The camera record. Flags: bits 0-2 the scroll state (0 none, 1 scripted
// scroll starting, 2 running, 3 scroll to a world point, 4 scripted scroll
// ended with the follow held); 0x08 eased; 0x10 and 0x20 set at
// initialisation; 0x40 camera active; 0x80 view changed (the follow
// smoothing restarts); 0x400 and 0x800 the background darkening; 0x1000 to
// 0x8000 the background dimming.
union GeomScrollRecord {
    struct {
        int32_t flags;
        GeomScrollCoordinates position;
    };
    GeomScrollState state;
    GeomScrollWords words;
};
static_assert(offsetof(GeomScrollState, position) == offsetof(GeomScrollWords, position));
static_assert(offsetof(GeomScrollState, position) + offsetof(GeomScrollCoordinates, matrixWords) ==
              offsetof(GeomScrollWords, viewMatrix));
static_assert(offsetof(GeomScrollState, position) + offsetof(GeomScrollCoordinates, boundsMinX) ==
              offsetof(GeomScrollWords, savedBoundsX));
static_assert(offsetof(GeomScrollState, position) + offsetof(GeomScrollCoordinates, cameraOffsetX) ==
              offsetof(GeomScrollWords, cameraOffset));
static_assert(offsetof(GeomScrollState, position) + offsetof(GeomScrollCoordinates, originX) ==
              offsetof(GeomScrollWords, origin));
static_assert(sizeof(GeomScrollState) == sizeof(GeomScrollWords));

extern GeomScrollRecord g_GeomScroll;

// One view of the room's view table (52 bytes, in the room geometry block at
// `entry_offset_1C`; the block's header bytes 10-11 count the views). The
// geometry unit's part comes first: projection distance, rotation (nine
// values, read as signed 4.12) and translation.
struct GeomViewportGpuPrefix {
    uint16_t geom_screen;
    uint16_t rotation[9];  // m[0][0] .. m[2][2]
    int32_t word14, word18, word1C;
};
static_assert(sizeof(GeomViewportGpuPrefix) == 32);
struct GeomViewportPrefix {
    GeomViewportGpuPrefix gpu;
    uint8_t reserved[8];
};
static_assert(sizeof(GeomViewportPrefix) == 40);
struct CameraViewport {
    GeomViewportPrefix prefix;
    uint16_t width, height;  // background size of this view
    int16_t minX, maxX, minY, maxY;  // scroll bounds
};
static_assert(sizeof(CameraViewport) == 52);

// Where the current view lives: the record's `matrixWords` and
// `projectionDistance` point here once the room's view is started.
struct EntityRenderScratch {
    MATRIX view;
    int32_t projection_distance;
};
extern EntityRenderScratch g_EntityRenderScratch;

// Restarts the camera record over the view storage `matrix` and `screen`
// (scroll, bounds and offsets cleared, the camera active, full-white model
// light); returns 0.
int32_t Render_InitViewState(MATRIX* matrix, int32_t* screen);

// Scroll that centres a 16.16 world position over `frames` frames (-1 = 30)
// in `mode` (8 eased); 0, or -21 while the camera is off.
int32_t Render_UpdateScrollPosition(const int32_t* position, int32_t frames, int32_t mode);
// One frame of a running scroll; 0, or -20 while the camera is off.
int32_t Render_StepCameraTransition();
// The camera follows this 16.16 world point; 0, -23 while a scroll state is
// set, -24 while the camera is off.
int32_t Render_SetViewport(const int32_t* focus);
// Scripted camera scroll to (x, y) over `duration` frames, linear (mode 0)
// or eased (mode 8); 0, or -19 while the camera is off.
int32_t Render_SetScrollMode(int32_t x, int32_t y, int32_t duration, int32_t mode);
// While the camera is active: position = (x, y) inside the view's bounds.
int32_t Render_ClampCameraPosition(int32_t x, int32_t y);
// Save the view's bounds and open them to -32768..32767; put them back.
int32_t Render_SaveAndOpenBounds();
int32_t Render_RestoreBounds();
// The renderer's sub-pixel shift of the field: 1 with (dx, dy) in -2..2 and
// the camera x when a fresh exact follow value matches the integer one, else
// 0 with (0, 0). Reading consumes the fresh value.
int32_t Render_GetCameraSubpixel(float* dx, float* dy, int32_t* camera_x);
// Rebuilds `cameraBasis` from the base angle for the pad kind in use.
void Render_DrawSprite();

// The follow's exact track, kept beside the integer one so the renderer can
// shift the field by the sub-pixel difference.
struct CameraExactTrack {
    double offset_x, offset_y;  // smoothed exact screen point of the follow
    double target_x, target_y;  // exact scroll position
    int16_t game_x, game_y;     // the integer smoothed point they belong to
    int16_t position_x, position_y;  // integer scroll position
    uint16_t screen_x, screen_y;     // the screen offsets
    uint8_t tracking;  // the exact values are valid for smoothing
    uint8_t fresh;     // a new exact value waits for the renderer
};
// Test seam: a copy of the exact track.
CameraExactTrack Render_GetExactCameraForTest();
// Selects view `index` of the room's view table: its projection distance
// (also into the geometry unit) and view matrix, a cut (0x80) and the
// background group; one outside the table is ignored. Returns 0.
int32_t Render_LoadGeomState(int32_t index);
