// The spark barrages: bouncing sparks with phased sparks that fall where
// the player stood (program 124), a wave along the limbs with comets onto the
// floor ahead (program 125), and a column of lifted sparks (program 127).
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "math/geometry.h"
#include "room_lib/room_attack.h"

struct RoomPhasedSpark {
    int16_t x, y, z;
    int16_t angle;
    int16_t vx, vy, vz;
    int16_t reserved0E;
    int16_t state;
    uint16_t timer;
    int16_t phase;
    int16_t reserved16;
};
static_assert(sizeof(RoomPhasedSpark) == 24);

struct RoomWaveSpark {
    int16_t x, y, z;  // cleared: the draw takes its points from the joints
    int16_t reserved06[5];
    int16_t state;
    uint16_t timer;
    int16_t phase;  // joint step 0-10
    int16_t reserved16;
};
static_assert(sizeof(RoomWaveSpark) == 24);

struct RoomCometSpark {
    int16_t x, y, z;
    int16_t reserved06;
    int16_t vx, vy, vz;  // for the comet: the strike point
    int16_t reserved0E;
    GteRotation steer;
    GteRotation drift;
    int16_t state;
    uint16_t timer;
};
static_assert(sizeof(RoomCometSpark) == 36);

struct RoomCometSparkAnchor {
    int16_t x, y, z;
    int16_t reserved;
    int32_t count;  // strikes left
};
static_assert(sizeof(RoomCometSparkAnchor) == 12);

extern GteShortVector g_RoomCometSparkTrail[4];
extern FieldFxTrackStore g_RoomBouncingSparkColors;
extern FieldFxTrackStore g_RoomCometSparkColors;
extern FieldFxTrackStore g_RoomLiftedSparkColors;
extern FieldFxTrackStore g_RoomWaveSparkColors;

int32_t RoomEffect_BouncingSparkController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_BouncingSparkParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_PhasedSparkController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_PhasedSparkParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_WaveSparkController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_WaveSparkParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_CometSparkController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_CometSparkParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_LiftedSparkController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_LiftedSparkParticle(int32_t mode, void* data, intptr_t argument);
