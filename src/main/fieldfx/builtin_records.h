// Slot records of the built-in object-script effect classes: the bytes an
// object's slot reserves in its data arena and its handlers read and write.
#pragma once

#include <cstdint>

#include "math/geometry.h"
#include "render/render_object.h"

// A world point of a slot. World coordinates are signed: the weapon sits
// above the ground at negative y, and the handlers compare y against 0.
struct FieldFxParticlePosition {
    int16_t x, y, z;
    int16_t reserved;
};
static_assert(sizeof(FieldFxParticlePosition) == 8);

// A point glow that grows and fades: the core glow, the ground glow and the
// burst classes' ground glow and rising spark.
struct FieldFxGlowPoint {
    uint8_t reserved00[4];
    uint16_t brightness;
    int16_t scale;
    FieldFxParticlePosition position;
};
static_assert(sizeof(FieldFxGlowPoint) == 16);

// A particle thrown from the weapon that falls and bounces off the ground.
struct FieldFxMovingParticle {
    uint8_t reserved00;
    uint8_t age;
    uint8_t lifetime;
    uint8_t reserved03;
    uint16_t brightness;
    int16_t scale;
    FieldFxParticlePosition position;
    GteShortVector velocity;
};
static_assert(sizeof(FieldFxMovingParticle) == 24);

// A glow placed by a copy of a joint matrix: the flare layers and the halo.
struct FieldFxMatrixGlow {
    uint8_t reserved00;
    uint8_t age;
    uint8_t reserved02[2];
    uint16_t brightness;
    int16_t scale;
    FieldFxParticlePosition position;
    RenderMatrix transform;
};
static_assert(sizeof(FieldFxMatrixGlow) == 48);

// Two point glows that grow and fade together.
struct FieldFxTwinGlow {
    uint8_t reserved00[4];
    uint16_t brightness;
    int16_t scale;
    FieldFxParticlePosition position[2];
};
static_assert(sizeof(FieldFxTwinGlow) == 24);
