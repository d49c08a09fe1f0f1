// The room M256 module: the museum creature's swinging limb (an
// actor-control class that swings one bone in three eased segments), its
// scatter of drops and swirl sparks from a limb, and the pulse at its head
// that launches two homing trails; and the reset of its state the room
// loader calls.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"
#include "room_lib/room_ent.h"

extern const PmCommand g_RoomM256SwingClass;
extern const FieldFxTaskProgram g_RoomM256ScatterEffects;
extern const FieldFxTaskProgram g_RoomM256TrailEffects;
extern const uint16_t g_RoomM256ScatterScript[];
extern const uint16_t g_RoomM256TrailScript[];

// The swing's state behind its slot header (the slot's state byte is its
// status, the header's owner its driven actor). It holds pointers, so its
// size on the console (72 bytes) is not this one.
struct RoomM256Swing {
    RoomSub sub;  // the step and the completion word
    uint8_t started;
    int16_t segment;
    uint16_t angles[4];
    uint16_t durations[3];
    int16_t start_angle;
    int16_t sweep;
    int16_t tick;
    int16_t length;
};
static_assert(kRoomStateFits<RoomM256Swing>);

struct RoomM256TrailHistory {
    GteShortVector points[17];
};
static_assert(sizeof(RoomM256TrailHistory) == 17 * 8);

enum : int16_t { kRoomM256Falling = 0, kRoomM256Skidding = 1, kRoomM256Splash = 2, kRoomM256Mist = 3,
                 kRoomM256Glint = 4 };
struct RoomM256Drop {
    int16_t x, y, z;
    int16_t can_hit;
    int16_t vx, vy, vz;
    int16_t spare;
    int16_t type;
    int16_t counter;
};
static_assert(sizeof(RoomM256Drop) == 20);

struct RoomM256SwirlSpark {
    int16_t x, y, z;
    int16_t small;
    int16_t vx, vy, vz;
    int16_t spin;
    int16_t state;
    int16_t timer;
};
static_assert(sizeof(RoomM256SwirlSpark) == 20);

struct RoomM256PulseParticle {
    int16_t counter;
    int16_t angle;
    int16_t radius;
    int16_t spare;
};
static_assert(sizeof(RoomM256PulseParticle) == 8);

enum : int16_t { kRoomM256Launch = 0, kRoomM256Flight = 1, kRoomM256Spark = 2, kRoomM256Spine = 3,
                 kRoomM256LaunchFlash = 4, kRoomM256Impact = 5 };
struct RoomM256TrailEffect {
    int16_t x, y, z;
    int16_t index;
    int16_t mx, my, mz;  // motion angles (a spark's velocity)
    int16_t ending;
    int16_t speed;
    int16_t angle;
    int16_t kind;
    int16_t frame;
};
static_assert(sizeof(RoomM256TrailEffect) == 24);

struct RoomM256Word {
    int16_t value;
    int16_t spare;
};
static_assert(sizeof(RoomM256Word) == 4);

extern int32_t g_RoomM256TrailTurnScale;
extern int32_t g_RoomM256TrailConfig;
extern int32_t g_RoomM256ScatterConfig;
extern RoomM256TrailHistory g_RoomM256TrailHistory[3];
extern const GteRotation g_RoomM256PulseAnchor;
extern FieldFxTrackStore g_RoomM256PulseColorTrack;
extern FieldFxTrackStore g_RoomM256PulseParticleColorTrack;
extern GteShortVector g_RoomM256PulseCenter;
extern GteRotation g_RoomM256PulseAngles;
extern int32_t g_RoomM256PulseBrightness;
extern const RenderColor g_RoomM256DropColor;
extern const GteRotation g_RoomM256SpriteTilt;
extern const RenderColor g_RoomM256TrailColor;
extern const RenderColor g_RoomM256TrailDarkColor;
inline constexpr uint32_t kRoomM256PulseModelKey = 0xC5487704u;
inline constexpr uint32_t kRoomM256SpineModelKey = 0xC5887704u;
extern FieldTexturedModel* g_RoomM256PulseModel;
extern FieldTexturedModel* g_RoomM256TrailModel;

void RoomM256_SwingNop0();
void RoomM256_SwingInit(PmSlotHeader* slot);
int32_t RoomM256_SwingConfigure(PmSlotHeader* slot, int32_t query, int32_t command, intptr_t a, intptr_t b,
                                intptr_t c);
int32_t RoomM256_SwingNop3(PmSlotHeader* slot);
int32_t RoomM256_SwingRelease(PmSlotHeader* slot);
void RoomM256_SwingNop6();
int32_t RoomM256_SwingAwaitMode(RoomEnt* ent);
int32_t RoomM256_SwingStep(RoomEnt* ent);

intptr_t RoomM256_SetTrailTurnScale(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomM256_ScatterConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
int32_t RoomM256_ScatterDropEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM256_ScatterDropCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM256_SwirlSparkEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM256_SwirlSparkCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM256_ModelPulse(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM256_ModelPulseParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM256_TrailEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM256_TrailCallback(int32_t mode, void* data, intptr_t argument);

// Clears the turn scale, both configuration words, both models, the three
// trail histories and the pulse's shared values.
void RoomM256_ResetModule();
