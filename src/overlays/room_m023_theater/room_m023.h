// The room M023 module: the theater enemy's two-joint attack program (drift
// rays and pulses scattered from joints 8 and 16, a glow at each, then a
// beacon from each that hurts the player once) and the reset of its state
// the room loader calls.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM023Effects;
extern const uint16_t g_RoomM023EffectScript[];

struct RoomM023ScatterRec {
    int16_t counter;
    int16_t joint;
    int16_t spare[6];
};
static_assert(sizeof(RoomM023ScatterRec) == 16);

// A drift ray (kind 0: x, y, z are its angles) or pulse (kind 1).
struct RoomM023DriftPulse {
    int16_t x, y, z;
    int16_t kind;
    int16_t vx, vy, vz;
    int16_t spare;
};
static_assert(sizeof(RoomM023DriftPulse) == 16);

struct RoomM023GlowRec {
    int16_t joint;
    int16_t counter;
    int16_t stage;
    int16_t spare;
};
static_assert(sizeof(RoomM023GlowRec) == 8);

struct RoomM023BeaconRec {
    GteShortVector origin;
    GteShortVector tip;
    GteShortVector angles;
    int16_t length;
    int16_t scale;
    int16_t joint;
    int16_t flag;  // 1 until the beacon has hit
    int16_t phase;
    int16_t counter;
    int16_t width;
    int16_t colour_time;
    int16_t spare[4];
};
static_assert(sizeof(RoomM023BeaconRec) == 48);

extern const GteShortVector g_RoomM023JointAnchor;
extern FieldFxTrackStore g_RoomM023BeaconColorTrack;
extern const RenderColor g_RoomM023RingBandColor;
extern const RenderColor g_RoomM023StarFanColor;
inline constexpr uint32_t kRoomM023BeamModelKey = 0xC5463704u;
extern FieldTexturedModel* g_RoomM023BeaconModel;

int32_t RoomM023_ScatterEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM023_DriftPulseCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM023_JointGlow(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM023_JointBeacon(int32_t mode, void* record, intptr_t argument, int32_t index);

// Clears the record words 0-9 and the beacon model.
void RoomM023_ResetModule();
