// The records and particles of the item and status effects (programs 85-91):
// bouncing falling sprites, pulsing rings and fans, scatter bursts, rising
// sprites, a spiral of sprites round a spinning model and a spark fountain.
// The emitters themselves are declared in builtin_effects.h.
#pragma once

#include <cstdint>

#include "math/geometry.h"

// ---- Emitter records (the bytes each program reserves for them).

// The falling-sprite and bouncing-spin emitters: the direction of the next
// sprite.
struct FieldFxAngleRecord {
    int32_t angle;
};
static_assert(sizeof(FieldFxAngleRecord) == 4);

// The scatter-burst and rising-sprite emitters.
struct FieldFxCentreAngleRecord {
    GteShortVector centre;  // the fourth halfword is padding
    int32_t angle;
};
static_assert(sizeof(FieldFxCentreAngleRecord) == 12);

// The cosine-spark emitter: its orbit points start at `radius`, which the
// draw step sets from the ring's size.
struct FieldFxCosineSparkRecord {
    GteShortVector centre;
    int32_t angle;
    int32_t radius;
};
static_assert(sizeof(FieldFxCosineSparkRecord) == 16);

struct FieldFxSpiralRecord {
    int16_t x, y, z;
    int16_t pad;
    int16_t spin;
};
static_assert(sizeof(FieldFxSpiralRecord) == 10);

// The ring pulse keeps a point above its centre that nothing draws.
struct FieldFxRingPulseRecord {
    GteShortVector centre;
    GteShortVector upper;
    int32_t random;
};
static_assert(sizeof(FieldFxRingPulseRecord) == 20);

// ---- Particles (data behind the list's 8-byte record head).

// Falling, scatter and bouncing-spin sprites.
struct FieldFxBouncingSprite {
    int16_t x, y, z;
    int16_t vx, vy, vz;
    int16_t duration;
    int16_t spin;
};
static_assert(sizeof(FieldFxBouncingSprite) == 16);

struct FieldFxRisingSprite {
    int16_t x, y, z;
    int16_t vx, vy, vz;
    int16_t spin;
    int16_t pad;
};
static_assert(sizeof(FieldFxRisingSprite) == 16);

// A point that circles the cosine spark's centre, drawn round the geometry
// unit's translation.
struct FieldFxOrbitPoint {
    int16_t offset;
    int16_t radius;
    int16_t angle;
    int16_t duration;
};
static_assert(sizeof(FieldFxOrbitPoint) == 8);

struct FieldFxSpiralSprite {
    int16_t x, y, z;
    int16_t reserved0;
    int16_t angle;
    int16_t reserved1;
    int16_t phase;
    int16_t pad;
};
static_assert(sizeof(FieldFxSpiralSprite) == 16);

// The spiral's centre and radius, written by its emitter's step and read by
// its sprites (shared by every live spiral).
extern GteShortVector g_SpiralEffectAnchor;
extern int32_t g_SpiralEffectRadius;

// The particles' callbacks (mode 1 step, 2 draw).
int32_t FieldFx_FallingSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_ScatterBurstSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_CosineEffectB(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_RisingSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_SpiralSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_BouncingSpinSprite(int32_t mode, void* data, intptr_t argument);

// The sound the rising sprites start with, from the resident sound table.
inline constexpr int32_t kFieldFxRisingSpriteSound = 1159;
