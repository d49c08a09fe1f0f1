// The small attacks: the line burst, the orbiting flares, the dropped
// flare, the sound burst and the timed ring attack.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "math/geometry.h"
#include "room_lib/room_attack.h"
#include "room_lib/spark_attacks.h"

using RoomLineBurstParticle = RoomAttackParticle;
// The line burst keeps the beam spark's record and argument.
using RoomLineBurstState = RoomBeamSpark;
using RoomLineBurstParams = RoomBeamSparkParams;

struct RoomOrbitFlareState {
    int16_t x, y, z;
    int16_t reserved06;
    int16_t state;  // 0 charge, 1 flight, 2 fade
    uint16_t frame;
    int16_t soundHandle;  // -1: none
    int16_t angle;        // heading offset, then heading
    int16_t height;       // sprite scale
    int16_t spread;       // sprite intensity
};
static_assert(sizeof(RoomOrbitFlareState) == 20);

struct RoomOrbitFlareSpawn {
    int32_t radius;    // distance per frame in flight
    int32_t angle;     // yaw offset of the side flares
    int32_t attached;  // 0: charge at joint 25; else at joint 0
};

struct RoomFxDriftParticle {
    int16_t x, y, z;
    int16_t pad;
    int32_t radius;  // scale
};
static_assert(sizeof(RoomFxDriftParticle) == 12);

struct RoomDroppedFlareEmitter {
    int16_t x, y, z;
    int16_t reserved06;
    GteShortVector angles;
};
static_assert(sizeof(RoomDroppedFlareEmitter) == 16);

struct RoomDroppedFlareSpawn {
    int32_t reserved00;  // launch speed, read as s16
    int32_t lift;        // size and reach, 4096 = 1.0
};

struct RoomDroppedFlare {
    int16_t x, y, z;
    int16_t swing;
    GteShortVector velocity;
    int16_t state;
    uint16_t timer;
};
static_assert(sizeof(RoomDroppedFlare) == 20);

struct RoomSoundBurstState {
    int32_t frames;
    int32_t loopHandle;
    int32_t reserved[2];
};
static_assert(sizeof(RoomSoundBurstState) == 16);

struct RoomSoundBurstParticle {
    int16_t ox, oy, oz;
    int16_t phase;
    int16_t x, y, z;
    int16_t brightness;
    int16_t yaw;
    int16_t swing;
    int16_t radius;
    int16_t amplitude;
};
static_assert(sizeof(RoomSoundBurstParticle) == 24);

struct RoomTimedSpawnState {
    int16_t word;
    int16_t x, y, z;
    int16_t reserved[2];
};
static_assert(sizeof(RoomTimedSpawnState) == 12);

struct RoomFxTimedRenderState {
    int16_t x, y, z;
    int16_t pad06;
    int16_t disabled;
    uint16_t frame;
};
static_assert(sizeof(RoomFxTimedRenderState) == 12);

extern RoomDroppedFlareSpawn g_RoomDroppedFlareArgs;
extern FieldFxTrackStore RoomLib_TimedRenderTable;

intptr_t RoomEffect_DroppedFlareSetArgs(int32_t mode, intptr_t first, intptr_t second, intptr_t c);

int32_t RoomEffect_LineBurstController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_LineBurstParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_OrbitFlareController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_OrbitFlareDrift(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_DroppedFlareEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_DroppedFlareParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_SoundBurstController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_SoundBurstParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomLib_ControlTimedSpawn(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomLib_UpdateTimedRender(int32_t mode, void* data, intptr_t argument);

// The statics of these attacks as a room's binding leaves them.
void RoomLib_ResetFlareAttackState();
