// The homing flash (a glowing line from a joint that releases a steering
// spark) and the homing projectile (thrown from the hand, it flies, falls
// and bounces inside the floor area, then hands its resting point to class
// 37).
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "math/geometry.h"
#include "room_lib/room_attack.h"

struct RoomFlashSpriteState {
    int16_t x, y, z;  // the spark's start point
    int16_t reserved06;
    int16_t ax, ay, az;  // aim angles
    int16_t reserved0E;
    int16_t state;
    uint16_t frame;
    int16_t attachment;   // the joint the line starts from
    int16_t soundHandle;  // -1: none
};
static_assert(sizeof(RoomFlashSpriteState) == 24);

struct RoomHomingSpark {
    int16_t x, y, z;
    int16_t reserved06;
    int16_t hx, hy, hz;  // flight angles
    int16_t reserved0E;
    int16_t state;
    int16_t timer;
    int16_t soundHandle;
};
static_assert(sizeof(RoomHomingSpark) == 22);

struct RoomHomingLaunch {
    int32_t speed, drag, lift, gravity, scriptArg0, scriptArg1, bounce, damping;
};
static_assert(sizeof(RoomHomingLaunch) == 32);

struct RoomHomingModel {
    int32_t x, y, z;  // 16.16
    int32_t floor;    // 16.16
    int32_t speed;    // 16.16 units per frame
    int32_t scriptArg0, scriptArg1, drag, lift, gravity;
    int32_t soundHandle;
    int16_t angle;        // heading, 0-4095
    int16_t state;        // 0 held, 1 flying, -1 given up
    int16_t finished;     // 0, then frames since the flight ended
    int16_t matrixIndex;  // the owner joint that holds it
    int16_t escaped;      // set once it has been inside the floor polygon
    int16_t bounce;
    int16_t damping;
    uint8_t released;
    uint8_t armed;
};
static_assert(sizeof(RoomHomingModel) == 60);

extern RoomHomingLaunch g_RoomHomingLaunch;
extern const int16_t g_RoomHomingReportFields[5];
extern const GteRotation g_RoomHomingRingRotation;
extern const GteRotation g_RoomHomingSparkRotation;
extern const RenderColor g_RoomHomingRingInner;
extern const RenderColor g_RoomHomingRingOuter;
extern const RenderColor g_RoomHomingSparkColor;
extern FieldFxTrackStore g_RoomFlashColorRamp;

intptr_t RoomEffect_HomingProjectileConfigure(int32_t mode, intptr_t first, intptr_t second, intptr_t third);

int32_t RoomEffect_FlashSpriteController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_HomingSpark(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_HomingProjectileThrow(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_HomingProjectile(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_HomingBounceSpark(int32_t mode, void* data, intptr_t argument);

// The class that receives the projectile's resting point.
inline constexpr uint32_t kRoomHomingReportClass = 37;

void RoomLib_ResetHomingAttackState();
