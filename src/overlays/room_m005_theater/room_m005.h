// The room M005 module: the theater enemy's attack program (sparks that
// circle the owner and gather at its hand on the room script's command, a
// cross flare, a beacon growing out of joint 20 that hurts the player in its
// path) and the reset of its state the room loader calls.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM005Effects;
extern const uint16_t g_RoomM005EffectScript[];

// The owner's record: phase 0 circles, 1 gathers; the gathering's count.
struct RoomM005OrbiterRec {
    int16_t phase;
    int16_t counter;
    int16_t spare[4];
};
static_assert(sizeof(RoomM005OrbiterRec) == 12);

struct RoomM005OrbitSpark {
    int16_t x, y, z;
    int16_t brightness;
    int16_t angle;
    int16_t radius;
    int16_t phase;
    int16_t counter;
};
static_assert(sizeof(RoomM005OrbitSpark) == 16);

struct RoomM005CrossFlareRec {
    int16_t spare[2];
};
static_assert(sizeof(RoomM005CrossFlareRec) == 4);

struct RoomM005BeaconRec {
    GteShortVector origin;
    GteShortVector tip;
    GteShortVector angles;  // look angles of joint 0, roll word 1
    int16_t length;
    int16_t scale;
    int16_t phase;
    int16_t counter;
    int16_t spare[2];
};
static_assert(sizeof(RoomM005BeaconRec) == 36);

struct RoomM005DriftRay {
    int16_t ax, ay, az;
    int16_t spare;
    int16_t vx, vy, vz;
    int16_t spare2;
};
static_assert(sizeof(RoomM005DriftRay) == 16);

extern const GteShortVector g_RoomM005OrbiterJointAnchor;
extern const GteShortVector g_RoomM005CrossFlareTwinAnchor;
extern const GteShortVector g_RoomM005CrossFlareFlashAnchor;
extern const GteShortVector g_RoomM005JointBeaconAnchor;
extern FieldFxTrackStore g_RoomM005CrossFlareColorTrack;
extern FieldFxTrackStore RoomM005_Rec2;
extern const RenderColor g_RoomM005BeaconTint;
inline constexpr uint32_t kRoomM005BeamModelKey = 0xC5462704u;
inline constexpr uint32_t kRoomM005RingModelKey = 0xC5862704u;
extern FieldTexturedModel* g_RoomM005BeaconModel0;
extern FieldTexturedModel* g_RoomM005BeaconModel1;
extern GteShortVector g_RoomM005BeaconCenter;
extern GteShortVector g_RoomM005BeaconOffset;
// The room script's view of the shared record words: the owner's model
// position (words 2-4) and the sparks' gathering point (words 6-8).
extern int16_t* const g_RoomM005ScriptAnchorView;
extern int16_t* const g_RoomM005ScriptFadeView;

int32_t RoomM005_Orbiter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM005_FxOrbiter(int32_t mode, void* data, intptr_t argument);
int32_t RoomM005_CrossFlare(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM005_JointBeacon(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM005_BeaconDriftCallback(int32_t mode, void* data, intptr_t argument);

// Clears the record words 0-9, both beacon models and the drift rays'
// centre and yaw.
void RoomM005_ResetModule();
