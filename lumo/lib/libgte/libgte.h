// The console geometry library: math types and the calls the game makes.
// Console `long` arguments are 32-bit here.
#pragma once

#include <cstdint>

struct MATRIX {
    int16_t m[3][3];
    int16_t pad;
    int32_t t[3];
};
static_assert(sizeof(MATRIX) == 32);

struct SVECTOR {
    int16_t vx, vy, vz, pad;
};
static_assert(sizeof(SVECTOR) == 8);

struct VECTOR {
    int32_t vx, vy, vz, pad;
};
static_assert(sizeof(VECTOR) == 16);

struct CVECTOR {
    uint8_t r, g, b, cd;
};
static_assert(sizeof(CVECTOR) == 4);

void InitGeom();
void SetGeomOffset(int32_t ofx, int32_t ofy);
void SetGeomScreen(int32_t h);
