// The field camera record and the screen tint.
#pragma once

#include <cstdint>

#include "libgte/libgte.h"

struct RenderTintState {
    int16_t targetR, targetG, targetB;
    uint8_t fadeMode;  // 0x40 tint on (set at room start), 0x02 while a fade runs
    uint8_t reserved[9];
};

struct GeomScrollCoordinates {
    int16_t x, y;
    uint16_t savedX, savedY;
    uint16_t screenOffsetX, screenOffsetY;
    uint16_t startX, startY, targetX, targetY;
    uint16_t elapsed, duration;
    uint32_t* matrixWords;
    int32_t* projectionDistance;
    int16_t boundsMinX, boundsMaxX, boundsMinY, boundsMaxY;
    int16_t cameraOffsetX, cameraOffsetY;
    RenderTintState tint;
    int8_t meshTintLevel;
    uint8_t groupSelect;
    int16_t focusHeight;
    int16_t cameraBasis[3][3];
    int16_t cameraBasisPad;
    int32_t cameraBasisT[3];
    uint16_t baseAngleDigital, baseAngleAnalog;
    uint8_t otZ;
    uint8_t lightTint[3];
    int16_t originX, originY;
};

struct GeomScrollRecord {
    int32_t flags;
    GeomScrollCoordinates position;
};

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

// Camera scroll to a 16.16 world position over `frames` (-1 = 30) in `mode`.
void Render_UpdateScrollPosition(const int32_t* position, int32_t frames, int32_t mode);
// One step of a running camera transition.
void Render_StepCameraTransition();
// The camera follows this 16.16 world point.
void Render_SetViewport(const int32_t* focus);
// Scripted camera scroll to (x, y) over `duration` frames, linear (mode 0)
// or eased (mode 8); negative while the camera is off.
int32_t Render_SetScrollMode(int32_t x, int32_t y, int32_t duration, int32_t mode);
// Selects view `index` of the room's view table: its projection distance
// (also into the geometry unit) and view matrix, a cut (0x80) and the
// background group; one outside the table is ignored. Returns 0.
int32_t Render_LoadGeomState(int32_t index);
