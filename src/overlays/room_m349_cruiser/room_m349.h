// The room M349 module: the flare ring (sparks rising around a point on the
// floor at a set period while two glows burn at the owner's head), and the
// reset of its state the room loader calls when it binds the ring.
#pragma once

#include <cstdint>

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"
#include "room_lib/room_attack.h"

extern const FieldFxTaskProgram g_RoomM349FlareEffects;
extern const uint16_t g_RoomM349FlareScript[];

// The ring's parameters, the task argument of its program.
struct RoomM349FlareParams {
    int16_t x, y, z, pad;  // the ring's centre (y is replaced by the floor height)
    int32_t radius;
    int32_t period;     // frames between rising sparks, at least 2
    int32_t lastFrame;  // the last age that spawns
};
static_assert(sizeof(RoomM349FlareParams) == 20);

// The ring task's record.
struct RoomM349FlareRecord {
    int16_t x, y, z;
    int16_t spare;
    int16_t sound;  // a looping sound's handle to stop, -1 for none
    int16_t pad;
};
static_assert(sizeof(RoomM349FlareRecord) == 12);

// The kinds of the ring's sparks (their `state`).
enum : int16_t { kRoomM349Rising = 0, kRoomM349Small = 1, kRoomM349Body = 2 };

extern RoomM349FlareParams g_RoomM349FlareParams;
extern const RenderColor g_RoomM349FlareColor;
extern const GteShortVector g_RoomM349JointGlowAnchorNegY;
extern const GteShortVector g_RoomM349JointGlowAnchorPosY;
extern const GteRotation g_RoomM349SparkRotationBase;

intptr_t RoomM349_SetFlareParams(int32_t command, intptr_t a, intptr_t b, intptr_t c);
int32_t RoomM349_FlareRing(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM349_FlareSparkCallback(int32_t mode, void* data, intptr_t argument);

// Clears the ring's parameters.
void RoomM349_ResetModule();
