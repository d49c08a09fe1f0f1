// Slot records of the target bursts and the status flash: the bytes a slot
// of classes 4-7 reserves in its object's data arena and its handlers read
// and write. World coordinates are stored as 16-bit words; they are signed
// (a target stands above the ground at negative y). The glow point shared
// with the weapon glows is in builtin_records.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fieldfx/builtin_records.h"
#include "math/geometry.h"

// A spark that drifts from a target, drawn shifted by a random displacement.
struct FieldFxSparkPoint {
    uint8_t reserved00;
    uint8_t brightness;  // read as a signed byte by the end test
    uint8_t reserved02;
    uint8_t scaleStep;
    int16_t x, y, z;
    int16_t displacement_x, displacement_y, displacement_z;
};
static_assert(sizeof(FieldFxSparkPoint) == 16);

// A flare at a target and eight sparks flying out of it.
struct FieldFxSparkCluster {
    FieldFxSparkPoint center;
    int16_t position[3][8];  // eight x, eight y, eight z
    int16_t velocity[3][8];
};
static_assert(sizeof(FieldFxSparkCluster) == 112);

// Two sparks leaving a target's centre in random directions.
struct FieldFxTwoPointMotion {
    uint8_t reserved00[3];
    uint8_t age;
    uint16_t brightness;  // written, never read
    uint16_t scale;       // written, never read
    int16_t center_x, center_y, center_z;
    uint16_t reserved0E;
    FieldFxParticlePosition position[2];
    GteShortVector velocity[2];
};
static_assert(sizeof(FieldFxTwoPointMotion) == 48);

// A spark near a target that plays a short flip-book at full brightness.
struct FieldFxTimedSpark {
    uint8_t reserved00;
    uint8_t brightness;
    uint8_t reserved02;
    uint8_t age;
    uint16_t reserved04;
    int16_t x, y, z;
};
static_assert(sizeof(FieldFxTimedSpark) == 12);

struct FieldFxPointTriple {
    int16_t x, y, z;
};
static_assert(sizeof(FieldFxPointTriple) == 6);

// One sprite of the status flash: a point, a growing extent and a fading
// brightness.
struct FieldFxPointSprite {
    uint8_t reserved00[3];
    uint8_t scale;  // the brightness
    int16_t extent;  // the sprite's scale
    FieldFxPointTriple point;
};
static_assert(sizeof(FieldFxPointSprite) == 12);

struct FieldFxRadialPoint {
    int16_t x, y, z;
    int16_t reserved;
};
static_assert(sizeof(FieldFxRadialPoint) == 8);

// Up to sixteen sparks thrown out in a circle and falling back.
struct FieldFxRadialParticles {
    uint8_t reserved00;
    uint8_t scale;  // the brightness
    int8_t count;
    uint8_t reserved03[3];
    uint16_t extent[16];
    FieldFxRadialPoint points[16];
    GteShortVector velocity[16];
};
static_assert(sizeof(FieldFxRadialParticles) == 294);
static_assert(offsetof(FieldFxRadialParticles, points) == 38);
static_assert(offsetof(FieldFxRadialParticles, velocity) == 166);

struct FieldFxPointData {
    uint8_t reserved00[3];
    uint8_t scale;  // the brightness
    int16_t count;
    uint16_t reserved06;
    int16_t x[16];
    int16_t y[16];
    int16_t z[16];
};
static_assert(sizeof(FieldFxPointData) == 104);

// Up to sixteen particles of a fountain; velocities in 8.8 fixed point.
struct FieldFxScatteredParticles {
    FieldFxPointData points;
    int16_t velocity_x[16];
    int16_t velocity_y[16];
    int16_t velocity_z[16];
};
static_assert(sizeof(FieldFxScatteredParticles) == 200);
