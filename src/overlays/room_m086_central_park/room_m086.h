// The room M086 module: the park creature's two attack programs (glints
// that bounce on the floor; a seeker bomb thrown from joint 7 that bursts
// into debris and a fan of seekers that hurt the player they land on) and
// the reset of its state the room loader calls.
#pragma once

#include <cstdint>

#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM086SeekerProgram;
extern const FieldFxTaskProgram g_RoomM086GlintProgram;
extern const uint16_t g_RoomM086GlintScript[];
extern const uint16_t g_RoomM086SeekerScript[];

// The glints' scale and the script's two values: the glint task argument.
struct RoomM086BounceGlintParams {
    int32_t scale;
    int32_t a, b;
};
// Size, speed (low half used), fan spacing and fan count: the seeker task
// argument.
struct RoomM086ControllerParams {
    int32_t size;
    int32_t speed;
    int32_t spacing;
    int32_t count;
};
extern RoomM086BounceGlintParams g_RoomM086BounceGlintParams;
extern RoomM086ControllerParams g_RoomM086ControllerParams;
extern const GteShortVector g_RoomM086JointAnchor;
extern const GteShortVector g_RoomM086LaunchVelocity;
inline constexpr uint32_t kRoomM086BombModelKey = 0xC5465704u;
inline constexpr uint32_t kRoomM086SeekerModelKey = 0xC5865704u;
extern FieldTexturedModel* g_RoomM086SeekerModelA;
extern FieldTexturedModel* g_RoomM086SeekerModelB;

struct RoomM086GlintEmitterRec {
    int16_t x, y, z;
    int16_t spare;
};
static_assert(sizeof(RoomM086GlintEmitterRec) == 8);

enum : int16_t { kRoomM086Spark = 0, kRoomM086Bouncer = 1 };
struct RoomM086Glint {
    int16_t x, y, z;
    int16_t variant;
    int16_t vx, vy, vz;
    int16_t spare;
    int16_t counter;
    int16_t kind;
};
static_assert(sizeof(RoomM086Glint) == 20);

enum : int16_t { kRoomM086Seeker = 0, kRoomM086Flash = 1, kRoomM086Debris = 2 };
// A seeker keeps its angles in a, b, c; a flash and debris their velocity.
struct RoomM086SeekerParticle {
    int16_t x, y, z;
    int16_t spare;
    int16_t a, b, c;
    int16_t spare2;
    int16_t counter;
    int16_t kind;
};
static_assert(sizeof(RoomM086SeekerParticle) == 20);

struct RoomM086SeekerRec {
    int16_t x, y, z, spare;
    int16_t vx, vy, vz, spare2;
    GteShortVector look;
    int16_t phase;
    int16_t counter;
};
static_assert(sizeof(RoomM086SeekerRec) == 28);

intptr_t RoomM086_SetBounceGlintParams(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomM086_SetControllerParams(int32_t command, intptr_t a, intptr_t b, intptr_t c);
int32_t RoomM086_BounceGlint(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM086_BounceGlintCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM086_SeekerController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM086_SeekerCallback(int32_t mode, void* data, intptr_t argument);

// Clears both parameter blocks and both models.
void RoomM086_ResetModule();
