// The room M404 module: the enemy's sinking drop (a drop that falls from its
// mouth, slides over the floor leaving splashes and puddles that hurt the
// player) and its debris burst; and the reset of its state the room loader
// calls.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"
#include "room_lib/room_attack.h"

extern const FieldFxTaskProgram g_RoomM404SinkingDropEffects;
extern const FieldFxTaskProgram g_RoomM404DebrisBurstEffects;
extern const uint16_t g_RoomM404SinkingDropScript[];
extern const uint16_t g_RoomM404DebrisBurstScript[];

// The kinds of a sinking drop's particles (their `state`).
enum : int16_t {
    kRoomM404Falling = 0,
    kRoomM404Sliding = 1,
    kRoomM404Splash = 2,
    kRoomM404Spray = 3,
    kRoomM404Puddle = 4,
};
// The kinds of the debris burst's particles.
enum : int16_t { kRoomM404Spark = 0, kRoomM404Ember = 1 };

// The debris burst's record: where its particles start.
struct RoomM404DebrisRecord {
    GteShortVector position;
};
static_assert(sizeof(RoomM404DebrisRecord) == 8);

extern const RenderColor g_RoomM404DropGlowColor;
extern const RenderColor g_RoomM404DropFanColor;
extern const GteRotation g_RoomM404DropFanTilt;
extern FieldFxTrackStore g_RoomM404SinkingDropColorTrack;
extern FieldFxTrackStore g_RoomM404DebrisSparkColorTrack;
extern const RenderColor g_RoomM404DebrisPointColor;
extern const GteShortVector g_RoomM404DebrisLaunchPoint;  // in the owner's joint 0
extern const GteShortVector g_RoomM404DropLaunchPoint;    // in the owner's joint 3

// The hit values of the drop: a falling drop leaves 61 in the owner's
// counter, a sliding drop or a puddle 25.
inline constexpr int32_t kRoomM404FallingHit = kRoomHitCounter61;
inline constexpr int32_t kRoomM404PuddleHit = kRoomHitCounter25;
inline constexpr int32_t kRoomM404HitRadius = 110;

int32_t RoomM404_SinkingDrop(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM404_SinkingDropCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM404_DebrisBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM404_DebrisSparkCallback(int32_t mode, void* data, intptr_t argument);

// Clears the drop's speed word (the shared script argument).
void RoomM404_ResetModule();
