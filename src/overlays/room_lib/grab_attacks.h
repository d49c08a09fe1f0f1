// The grab monsters' attack programs: the ground sweep, the orbit trail and
// the rising spray, with the setters that store their arguments.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "math/geometry.h"

struct RoomGroundSweep {
    int16_t x, y, z;  // the beam's tip on the floor
    int16_t reserved06;
    GteShortVector heading;   // yaw in y
    FieldTrailPair trail[10];  // the history the trail primitive keeps
    int16_t phase;             // 0 reach, 1 stroke, 2 turn, 3 fade, 4 wait for the marks
    uint16_t timer;
    int16_t sweeps;       // strokes left
    int16_t soundHandle;  // -1: nothing playing
};
static_assert(sizeof(RoomGroundSweep) == 184);

struct RoomGroundSweepMark {
    int16_t x, y, z;
    int16_t reserved06;
    int16_t blocked;  // non-zero: neither ages nor draws
    uint16_t frame;
};
static_assert(sizeof(RoomGroundSweepMark) == 12);

struct RoomOrbitTrailBurst {
    int16_t x, y, z;
    int16_t reserved06;
    int16_t counterA, counterB;
};
static_assert(sizeof(RoomOrbitTrailBurst) == 12);

struct RoomOrbitTrailParticle {
    int16_t x, y, z;
    int16_t radius;
    int16_t heading[4];  // angles, or a velocity for a spark; the fourth unused
    int16_t state;
    uint16_t timer;
};
static_assert(sizeof(RoomOrbitTrailParticle) == 20);

struct RoomSpraySpark {
    int16_t x, y, z;
    int16_t swirl;
    int16_t vx, vy, vz;
    int16_t reserved0E;
    int16_t state;
    uint16_t timer;
};
static_assert(sizeof(RoomSpraySpark) == 20);

struct RoomGroundSweepParams {
    int32_t distance;  // the stroke length
};
struct RoomRisingSprayParams {
    int32_t speed;
    int32_t spread;
};

extern int32_t g_RoomGrabSlot;
extern int32_t g_RoomGrabPair[2];
extern int32_t g_RoomGrabSweepSide;
extern int16_t g_RoomGrabOrbitCentre[3];
extern FieldFxTrackStore g_RoomGrabTrailTrack;

intptr_t RoomEffect_GrabSetSlot(int32_t mode, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomEffect_GrabGetSlot(int32_t mode, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomEffect_GrabSetPair(int32_t mode, intptr_t a, intptr_t b, intptr_t c);

int32_t RoomEffect_GroundSweepController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_GroundSweepMark(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_OrbitTrailBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_OrbitTrailParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_RisingSprayController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_RisingSprayParticle(int32_t mode, void* data, intptr_t argument);

// The grab attacks' statics as a room's binding leaves them.
void RoomLib_ResetGrabAttackState();
