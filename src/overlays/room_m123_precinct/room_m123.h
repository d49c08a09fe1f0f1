// The room M123 module: the precinct creature's charged attack (a glowing
// triangle between joints 40, 34 and 29, a glow burst with a lens flare at
// its head, a beacon along the head's direction, a swirl of sparks), its
// floor shock of pulse rings that strike at their end, and its burst of
// waves from a hand; and the reset of its state the room loader calls.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM123JointEffects;
extern const FieldFxTaskProgram g_RoomM123PulseRingEffects;
extern const FieldFxTaskProgram g_RoomM123WaveBurstEffects;
extern const uint16_t g_RoomM123JointScript[];
extern const uint16_t g_RoomM123PulseRingScript[];
extern const uint16_t g_RoomM123WaveScript[];

extern const GteShortVector g_RoomM123JointAnchor;
extern const GteShortVector g_RoomM123BeaconAnchor;
extern const GteShortVector g_RoomM123JointOffset;
extern const GteShortVector g_RoomM123JointOrigin;
extern const RenderColor g_RoomM123TriangleColor;
extern const GteRotation g_RoomM123PulseRingTilt;
extern FieldFxTrackStore g_RoomM123GlowColorTrack;
extern FieldFxTrackStore g_RoomM123GlowBurstColorTrack;
extern FieldFxTrackStore g_RoomM123BeaconColorTrack;
extern FieldFxTrackStore g_RoomM123PulseColorTrack0;
extern FieldFxTrackStore g_RoomM123PulseColorTrack1;
extern FieldFxTrackStore g_RoomM123WaveColorTrack;
// The pulse rings' track; its address is the pulse program's task argument.
extern FieldFxTrackStore* g_RoomM123SelectedColorTrack;
inline constexpr uint32_t kRoomM123BeamModelKey = 0xC5483704u;
inline constexpr uint32_t kRoomM123RingModelKey = 0xC5883704u;
extern FieldTexturedModel* g_RoomM123BeaconModel0;
extern FieldTexturedModel* g_RoomM123BeaconModel1;
extern GteShortVector g_RoomM123GlowBurstCenter;
extern GteRotation g_RoomM123GlowBurstAngles;
extern GteShortVector g_RoomM123SwirlOrigin;
extern GteRotation g_RoomM123SwirlAngles;
extern int32_t g_RoomM123SwirlBrightness;
extern int32_t g_RoomM123SwirlSpeed;

struct RoomM123Word {
    int16_t value;  // the glow burst's brightness; unused by the others
    int16_t spare;
};
static_assert(sizeof(RoomM123Word) == 4);

// A glow-burst or swirl particle.
struct RoomM123Orbiter {
    int16_t counter;
    int16_t angle;
    int16_t radius;
    int16_t spare;
};
static_assert(sizeof(RoomM123Orbiter) == 8);

enum : int16_t { kRoomM123Triangle = 0, kRoomM123Runner = 1 };
struct RoomM123TriangleParticle {
    int16_t kind;
    int16_t counter;
    int16_t position;  // along the outline A-B-C-A, 0 to 12287
    int16_t spare;
};
static_assert(sizeof(RoomM123TriangleParticle) == 8);

struct RoomM123BeaconRec {
    GteShortVector origin;
    GteShortVector tip;
    GteShortVector angles;
    int32_t w;  // the beam's width
    int32_t r;  // the outer beam's scale
    int32_t q;  // the inner beam's scale
    int16_t spare;
    int16_t flare;
    int16_t flag;  // 1 until the player has first stood in the band
    int16_t phase;
    int16_t counter;
    int16_t size;
    int16_t colour_time;
    int16_t spare2;
};
static_assert(sizeof(RoomM123BeaconRec) == 52);

// A pulse ring or a wave; the pulse program's and the wave program's
// records have the same layout.
struct RoomM123Ring {
    int16_t x, y, z;
    int16_t spare;
    int16_t counter;
    int16_t kind;
};
static_assert(sizeof(RoomM123Ring) == 12);

intptr_t RoomM123_SelectSlotPointer(int32_t command, intptr_t a, intptr_t b, intptr_t c);
int32_t RoomM123_JointTriangleEmitter(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM123_JointTriangleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM123_GlowBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM123_GlowBurstParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM123_JointBeacon(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM123_JointSwirl(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM123_JointSwirlParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM123_PulseRing(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM123_PulseRingCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM123_WaveBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM123_WaveCallback(int32_t mode, void* data, intptr_t argument);

// Clears record word 0, the script argument, the selected track, both
// models, the glow burst's and the swirl's shared values and the six
// tracks' cached timing.
void RoomM123_ResetModule();
