// The emitters of energy powers 100-104 and their particles: pulsing fans and
// rings with orbit points and sweeping triangles, a shrinking diamond over
// the target, ring flashes around the player, jittering, rising and drifting
// sprites, two spinning effect models and tilting textured quads. The
// emitters themselves are declared with the others in builtin_effects.h;
// this header gives their records, their particles and the statics they
// share, for the task runtime and for tests.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"

// ---- Emitter records (the task arena bytes of each emitter).
// Cosine, sine and tilting-sprite emitters, and the ring flash.
struct FieldFxWaveRecord {
    GteShortVector position;
    int32_t angle;
};
static_assert(sizeof(FieldFxWaveRecord) == 12);

struct FieldFxDiamondRecord {
    GteShortVector centre;
    int32_t offset_x;
    int32_t offset_y;
    int32_t angle;
    int32_t radius;
    int32_t size;
};
static_assert(sizeof(FieldFxDiamondRecord) == 28);

// Jitter, rising-jitter and drifting emitters.
struct FieldFxSpotRecord {
    int16_t x, y, z;
};
static_assert(sizeof(FieldFxSpotRecord) <= 8);

struct FieldFxTwinModelRecord {
    GteShortVector position;
    int32_t phase;
    int32_t count;
    int32_t spin;
};
static_assert(sizeof(FieldFxTwinModelRecord) == 20);

// ---- Particle data (behind each particle's 8-byte head).
struct FieldFxOrbitPoint {
    int16_t offset;
    int16_t amplitude;
    int16_t angle;
    int16_t duration;
};
static_assert(sizeof(FieldFxOrbitPoint) == 8);

// The sweep triangles of the sine emitter and the tilting quads.
struct FieldFxSweepTriangle {
    GteRotation rotation;
    int16_t width;
    int16_t length;
    int16_t tilt;
    int16_t turn;
};
static_assert(sizeof(FieldFxSweepTriangle) == 16);

struct FieldFxDiamond {
    int16_t offset_x;
    int16_t offset_y;
    int16_t angle;
    int16_t radius;
    // reserved[0]: the emitter's age when the diamond was made, the time of
    // its colour.
    int16_t reserved[2];
};
static_assert(sizeof(FieldFxDiamond) == 12);

// Jitter, rising-jitter and drifting sprites.
struct FieldFxPointSprite {
    int16_t x, y, z;
};
static_assert(sizeof(FieldFxPointSprite) <= 8);

// ---- Particles (callbacks of the emitters' lists).
int32_t FieldFx_CosineEffect(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_SineSweepTriangle(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_DiamondParticle(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_JitterSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_RisingJitterSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_DriftingEffect(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_TiltingSprite(int32_t mode, void* data, intptr_t argument);

// ---- Shared statics: anchors the emitters' draws write for their particles,
// and the angle of the next ring flash (each flash takes it and moves it on
// by a third of a turn, across programs too).
extern GteShortVector g_SineEffectAnchor;
extern GteShortVector g_DiamondParticleAnchor;
extern GteShortVector g_TiltingSpriteAnchor;
extern int32_t g_SparkEmitterPhaseSeed;
