// The sweep, orbit and spinning-model emitters of the energy-power programs
// 92-99 (declared in builtin_effects.h) and their particles: sparks sweeping
// around the player and leaving embers, orbiting and helical sprites with
// fading trails, rising rings, a ground glow, arcing sparks, damped spark
// fountains, rising and falling spinning sprites and spinning effect models.
//
// Records and particles are laid out as the task arena holds them; the
// statics below are shared by every live instance of a program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/fieldfx_types.h"

// ---- Records ----

// The emitters with a second particle list (the fan sweep, the orbiting
// emitter and burst, the helical emitter): 16 bytes, the list pointer at 8.
struct FieldFxSweepRecord {
    int32_t angle;
    int32_t pad;
    FieldFxCallbackList* second;
};
static_assert(sizeof(FieldFxSweepRecord) == 16);
static_assert(offsetof(FieldFxSweepRecord, second) == 8);

// The ground glow and the damped spark fountain (the glow does not read
// `angle`).
struct FieldFxPointRecord {
    int16_t x, y, z, pad;
    int32_t angle;
};
static_assert(sizeof(FieldFxPointRecord) == 12);

struct FieldFxArcingRecord {
    int16_t x, y, z, pad;
    int32_t angle;
    int32_t radius;
};
static_assert(sizeof(FieldFxArcingRecord) == 16);

// The spinning-model emitters.
struct FieldFxAngleRecord {
    int32_t angle;
};

// The rising and descending spin emitters.
struct FieldFxPositionRecord {
    int16_t x, y, z;
};

// ---- Particles (the data behind the 8-byte list header) ----

// A sweep sprite: three phases of 12 counted frames (grow, hold, fade).
struct FieldFxSweepSprite {
    int16_t phase, angle, count, x, y, z, radius, direction;
};
static_assert(sizeof(FieldFxSweepSprite) == 16);

struct FieldFxTrailPoint {
    int16_t x, y, z;
};

struct FieldFxRingSprite {
    int16_t phase, angle, count, x, y, z;
};
static_assert(sizeof(FieldFxRingSprite) == 12);

// An arcing spark and a spin sprite: a position and a vertical speed.
struct FieldFxRisingPoint {
    int16_t x, y, z, speed;
};
static_assert(sizeof(FieldFxRisingPoint) == 8);

struct FieldFxDampedSparkData {
    int16_t x, y, z, vx, vy, vz;
};
static_assert(sizeof(FieldFxDampedSparkData) == 12);

// A model flare: a lead (copy 0) follows the anchor and leaves copies
// (copy 1) that fade where they were left.
struct FieldFxModelFlare {
    int16_t x, y, z, copy, brightness, angle, count, scale;
};
static_assert(sizeof(FieldFxModelFlare) == 16);

// ---- Particle callbacks (mode 1 step, 2 draw) ----
int32_t FieldFx_FanSweepSpark(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_EmberSpark(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_ArcingSpark(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_OrbitingSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_OrbitTrailPoint(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_VerticalRingSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_HelicalSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_HelicalTrailPoint(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_DampedSpark(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_SpinningModelFlareA(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_SpinningModelFlareB(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_RisingSpinSprite(int32_t mode, void* data, intptr_t argument);
int32_t FieldFx_DescendingSprite(int32_t mode, void* data, intptr_t argument);

// ---- Shared statics ----
// Anchors an emitter writes (in its draw, the vertical emitter in its step
// too) and its particles read when they step.
extern GteShortVector g_FanSweepSparkAnchor;
extern GteShortVector g_OrbitingEffectAnchor;
extern GteShortVector g_VerticalEffectAnchor;
extern GteShortVector g_HelicalEffectAnchor;
extern GteShortVector g_SpinningModelAnchorA;
extern GteShortVector g_SpinningModelAnchorB;
// The second list of the emitter stepped last, where its sprites leave
// their embers and trail points.
extern FieldFxCallbackList* g_FanSweepSparkTrailPool;
extern FieldFxCallbackList* g_OrbitingEffectParticlePool;
extern FieldFxCallbackList* g_HelicalEffectParticlePool;
