// The room M089 module: the park creature's pulse program (spiral trails
// rising around a point the room script names, a core model spinning up,
// then three stretched shells, a star fan and a ring of rising sprites that
// hurt a player close by) and the reset of its state the room loader calls.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM089Program;
extern const uint16_t g_RoomM089Script[];

// The effect's world point, set by the script's command 1: the task
// argument.
extern int16_t g_RoomM089Anchor[3];
extern FieldFxTrackStore g_RoomM089PulseColorTrack;
extern const RenderColor g_RoomM089SpinGlowColor;
extern const RenderColor g_RoomM089SwirlSpriteColor;
extern const RenderColor g_RoomM089TrailHeadColor;
extern const RenderColor g_RoomM089TrailTailColor;
inline constexpr uint32_t kRoomM089ShellModelKey = 0xC5464704u;
inline constexpr uint32_t kRoomM089CoreModelKey = 0xC5864704u;
extern FieldTexturedModel* g_RoomM089PulseModel;
extern FieldTexturedModel* g_RoomM089CoreModel;

struct RoomM089SpiralEmitterRec {
    int16_t x, y, z;
    int16_t spare;
};
static_assert(sizeof(RoomM089SpiralEmitterRec) == 8);

// The head with its start radius in the fourth word, then five older
// points; the first one's fourth word holds the angular speed.
struct RoomM089Spiral {
    GteShortVector head;
    GteShortVector older[5];
    int16_t counter;
    int16_t phase;
    int16_t angle;
    int16_t height;
};
static_assert(sizeof(RoomM089Spiral) == 56);

struct RoomM089SpinRec {
    int16_t counter;
    int16_t stage;
};
static_assert(sizeof(RoomM089SpinRec) == 4);

struct RoomM089PulseRec {
    GteShortVector point;
    int16_t counter;
    int16_t spare;
};
static_assert(sizeof(RoomM089PulseRec) == 12);

enum : int16_t { kRoomM089RingSprite = 0, kRoomM089Ray = 1 };
// A ring sprite's position, or a ray's rotation angles, in x, y, z.
struct RoomM089SwirlSprite {
    int16_t x, y, z;
    int16_t spare;
    int16_t kind;
    int16_t angle;
    int16_t radius;
    int16_t spare2;
};
static_assert(sizeof(RoomM089SwirlSprite) == 16);

intptr_t RoomM089_SetAnchor(int32_t command, intptr_t a, intptr_t b, intptr_t c);
int32_t RoomM089_SpiralTrail(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM089_SpiralTrailCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM089_SpinModel(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM089_ModelPulse(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM089_SwirlRiseSprite(int32_t mode, void* data, intptr_t argument);

// Clears the anchor, both models and the pulse track's cached timing.
void RoomM089_ResetModule();
