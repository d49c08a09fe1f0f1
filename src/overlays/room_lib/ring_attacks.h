// The spark ring, which rains embers where the player stood, and the burst
// sparks, which fly along the owner's aim and burst where they land.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "math/geometry.h"
#include "room_lib/room_attack.h"

struct RoomSparkRingState {
    int16_t state;
    int16_t timer;
    GteShortVector target;  // the player's model position at creation
};
static_assert(sizeof(RoomSparkRingState) == 12);

using RoomSparkRingParticle = RoomAttackParticle;  // w: size, vw: angle
// vx..vw hold the flight direction of a flying spark, or a flash's spin.
using RoomBurstSpark = RoomAttackParticle;

extern int32_t g_RoomSparkSlot;
extern FieldFxTrackStore g_RoomSparkRingColorRamp;

intptr_t RoomEffect_SetSparkSlot(int32_t mode, intptr_t value, intptr_t b, intptr_t c);

int32_t RoomEffect_SparkRingController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_SparkRingParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_BurstSparkSpawner(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_BurstSparkParticle(int32_t mode, void* data, intptr_t argument);

void RoomLib_ResetRingAttackState();
