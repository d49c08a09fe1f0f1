// The field camera record and the screen tint.
#pragma once

#include <cstdint>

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

// Camera scroll to a 16.16 world position over `frames` (-1 = 30) in `mode`.
void Render_UpdateScrollPosition(const int32_t* position, int32_t frames, int32_t mode);
// One step of a running camera transition.
void Render_StepCameraTransition();
// The camera follows this 16.16 world point.
void Render_SetViewport(const int32_t* focus);
// Scripted camera scroll to (x, y) over `duration` frames, linear (mode 0)
// or eased (mode 8); negative while the camera is off.
int32_t Render_SetScrollMode(int32_t x, int32_t y, int32_t duration, int32_t mode);
// Selects view `index` of the room's view table (one outside it is ignored).
int32_t Render_LoadGeomState(int32_t index);
