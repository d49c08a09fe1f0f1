// The room M350 module: the boss's six attacks (hand sweep, orb throw,
// turning area, drops, rush and body burst). Five attacks are played over
// passes of the attacking actor's animation by a controller task; the
// others are emitters that watch its animation frame and the module's
// shared state. And the reset of that state the room loader calls.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "libgte/libgte.h"
#include "pm/process_manager.h"
#include "room_lib/room_attack.h"

extern const FieldFxTaskProgram g_RoomM350HandEffects;
extern const FieldFxTaskProgram g_RoomM350OrbEffects;
extern const FieldFxTaskProgram g_RoomM350AreaEffects;
extern const FieldFxTaskProgram g_RoomM350DropEffects;
extern const FieldFxTaskProgram g_RoomM350RushEffects;
extern const FieldFxTaskProgram g_RoomM350BodyEffects;
extern const uint16_t g_RoomM350HandScript[];
extern const uint16_t g_RoomM350OrbScript[];
extern const uint16_t g_RoomM350AreaScript[];
extern const uint16_t g_RoomM350DropScript[];
extern const uint16_t g_RoomM350RushScript[];
extern const uint16_t g_RoomM350BodyScript[];

// ---- Shared state ----

// The orb throw's bookkeeping. Flag 0 of `completionFlags`: the attack is over.
struct RoomM350TrailSequence {
    int16_t repeats;
    int16_t pointerCount;   // used entries of `pointers`
    int16_t positionCount;  // used entries of `positions`
    int16_t activeCount;    // orbs alive
    uint8_t completionFlags[3];
    uint8_t pad;
};
static_assert(sizeof(RoomM350TrailSequence) == 12);

// The orb throw's store (it holds pointers: its console size, 128 bytes, is
// not this one).
struct RoomM350OrbStorage {
    GteShortVector spawn;            // where orbs are launched
    GteShortVector* pointers[4];     // orbs to mark with an impact
    GteShortVector positions[8];     // orb positions for trail puffs
    FieldActor* actor;               // whose joints launch the orbs
    RoomM350TrailSequence state;
};

// The drop attack's store. Cue bytes: 0 a flare, 1 throw a drop, 2 a drop
// splashed, 3 a drop touched the player or the floor, 5 bursts left.
enum : int32_t { kRoomM350CueFlare = 0, kRoomM350CueThrow = 1, kRoomM350CueSplashed = 2, kRoomM350CueTouched = 3,
                 kRoomM350CueBursts = 5 };
struct RoomM350TrailQueue {
    GteShortVector points[4];  // flying drops, for the trail emitter
    uint8_t event_slots[8];    // the cue bytes
    int16_t count;             // used entries of `points`
    int16_t reserved2A;        // passes left
    int16_t splash_x, splash_z;
    int16_t hit_x, hit_y, hit_z;
    int16_t lunge_timer;
    int16_t hit_cooldown;
    uint8_t done;
    uint8_t pad;
};
static_assert(sizeof(RoomM350TrailQueue) == 60);

struct RoomM350AreaStorage {
    GteMatrix matrix;  // the wedge's yaw and the owner's position
    int16_t repeats;
    int16_t yaw[2];    // start yaw and a spare word
    uint8_t done, inside, entered, track;
    int16_t pad;
};
static_assert(sizeof(RoomM350AreaStorage) == 44);

struct RoomM350CloudTracking {
    int16_t repeats;
    int16_t playerDistance;
    int16_t playerAngle;
    uint8_t complete;
    uint8_t pad;
};
static_assert(sizeof(RoomM350CloudTracking) == 8);

// The rush's store; a fourth word of 1 marks a stored end of the bar.
struct RoomM350RushStorage {
    GteMatrix matrix;  // the rush's yaw, no translation
    GteShortVector center;
    GteShortVector endpoint, opposite, previous_endpoint, previous_opposite;
    RoomM350CloudTracking state;
    uint8_t player_hit;
    uint8_t body_done;
    uint8_t reserved[6];
};
static_assert(sizeof(RoomM350RushStorage) == 88);

extern FieldActor* g_RoomM350HandActor;
extern GteShortVector g_RoomM350HandPoints[2];
extern int16_t g_RoomM350HandSweepRepeats;
extern uint8_t g_RoomM350HandSweepDone;
extern uint8_t g_RoomM350HandSweepHit;
extern GteShortVector g_RoomM350HandSweepTrapCorners[4];
extern const GteShortVector g_RoomM350HandSweepTrapInitialCorners[4];
extern RoomM350OrbStorage g_RoomM350OrbData;
extern RoomM350TrailQueue g_RoomEffectTrailPositions;
extern RoomM350AreaStorage g_RoomM350AreaData;
extern RoomM350RushStorage g_RoomM350RushData;
inline constexpr uint32_t kRoomM350AreaZoneModelKey = 0xC54E0704u;

// ---- Constant data ----

extern const RenderColor g_RoomM350HandSparkColor;
extern const RenderColor g_RoomM350HandPulseColors[8];
extern const RenderColor g_RoomM350GlowSpriteColor;
extern const RenderColor g_RoomM350HandSweepTrapPulseColors[2];
extern const RenderColor g_RoomM350HandSweepTrapRingColor;
extern const RenderColor g_RoomM350HandSweepTrapTriangleColor;
extern const RenderColor g_RoomM350HandSweepHitColor;
extern const RenderColor g_RoomM350BlackColor;
extern const RenderColor g_RoomM350OrbGroundFanColor;
extern const RenderColor g_RoomM350OrbHandSparkColor;
extern const RenderColor g_RoomM350OrbImpactColor;
extern const RenderColor g_RoomM350OrbBurstRingColorA;
extern const RenderColor g_RoomM350OrbBurstRingColorB;
extern const GteRotation g_RoomM350StarFanTilt;
extern const uint8_t g_RoomM350OrbTableFlashSizes[4];
struct RoomM350TableFlashEntry {
    uint8_t index;      // joint; 0 ends a frame's list
    uint8_t alternate;  // 1 the orb actor, 0 the owner
};
static_assert(sizeof(RoomM350TableFlashEntry) == 2);
extern const RoomM350TableFlashEntry g_RoomM350OrbTableFlashEntries[6][2];  // owner frames 7 to 12

struct RoomM350DropEvent {
    uint8_t frame, cue, value, pad;
};
static_assert(sizeof(RoomM350DropEvent) == 4);
extern const RoomM350DropEvent g_RoomM350DropEvents[8];
extern const RenderColor g_RoomM350DropColors[3];
extern const RenderColor g_RoomM350DropFlareColors[2];
extern const RenderColor g_RoomM350DropSplashColor;
extern const RenderColor g_RoomM350DropHitColor;
extern const RenderColor g_RoomM350DropTrailColor;
extern const RenderColor g_RoomM350DropBurstColor;
extern const VECTOR g_RoomM350AreaCorners[4];
extern const RenderColor g_RoomM350AreaSparkColor;
extern const RenderColor g_RoomM350AreaSparkEmitterColor;
extern const RenderColor g_RoomM350AreaZoneTriangleColor;
extern const RenderColor g_RoomM350AreaDropletColor;
extern const RenderColor g_RoomM350AreaPlayerPulseColor;
extern const RenderColor g_RoomM350RushFlareColors[4];
extern const RenderColor g_RoomM350BodyRingColor0;
extern const RenderColor g_RoomM350BodyRingColor1;

// ---- Records ----

// A hand sweep trap: the hand point it hangs from, and whether it hit.
struct RoomM350SweepTrap {
    const GteShortVector* anchor;
    int16_t done;
};

// An orb: its fourth position word is 16 as launched.
struct RoomM350Particle {
    GteShortVector position;
    GteShortVector heading;  // pitch, yaw, roll
    int32_t speed;
    int16_t brightness;
    int16_t frame;
    int16_t hit;
    int16_t pad;
};
static_assert(sizeof(RoomM350Particle) == 28);

struct RoomM350Drop {
    GteShortVector velocity;
    int16_t x, y, z;
    uint8_t landed;
    uint8_t pad;
};
static_assert(sizeof(RoomM350Drop) == 16);

struct RoomM350RadialSpriteParticle {
    int16_t position[3];  // offset from the owner's joint 33
    int16_t size;
};
static_assert(sizeof(RoomM350RadialSpriteParticle) == 8);

struct RoomM350RadialSpriteState {
    GteRotation rotation;
    int16_t count, brightness, fade, size;
};
static_assert(sizeof(RoomM350RadialSpriteState) == 16);

struct RoomM350AreaZoneRecord {
    FieldTexturedModel* model;
    int32_t yaw;  // 8 fraction bits
    int16_t size, brightness, spare, turn_speed;
    uint8_t started;
};

struct RoomM350Droplet {
    int16_t x, y, z, speed, gravity, pad;
};
static_assert(sizeof(RoomM350Droplet) == 12);

struct RoomM350CloudShades {
    int16_t animatedSize, firstShade, secondShade;
};
struct RoomM350CloudParticle {
    const int32_t* anchor;  // a joint's translation: the puff follows it
    int16_t position[3];
    int16_t size;
    RoomM350CloudShades state;
};

struct RoomM350FlareParticle {
    int16_t y, z, shade, size;
};
static_assert(sizeof(RoomM350FlareParticle) == 8);

struct RoomM350FadingParticle {
    GteShortVector position;
    int16_t velocity, acceleration, brightness, size, phase, counter;
};
static_assert(sizeof(RoomM350FadingParticle) == 20);

struct RoomM350SineParticle {
    GteShortVector position;
    GteRotation rotation;
    int16_t brightness, size, amplitude, pad;
};
static_assert(sizeof(RoomM350SineParticle) == 24);

// Emitter records of a count and a delay; of a target and a level.
struct RoomM350CountDelay {
    int16_t count, delay;
};
static_assert(sizeof(RoomM350CountDelay) == 4);
struct RoomM350GlowRecord {
    int16_t target, level;
};
static_assert(sizeof(RoomM350GlowRecord) == 4);
struct RoomM350DropControllerRecord {
    uint16_t event_index;
    uint16_t pad;
};
static_assert(sizeof(RoomM350DropControllerRecord) == 4);
struct RoomM350RushControllerRecord {
    int32_t sound;
    int16_t speed, target, rise, phase;
};
static_assert(sizeof(RoomM350RushControllerRecord) == 12);

// ---- Functions ----

intptr_t RoomM350_HandConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomM350_OrbConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomM350_AreaConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomM350_DropConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomM350_RushConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);

// 1 when the player's model position lies inside the floor quad (world x, z
// of the four corners in order), else 0.
int32_t RoomM350_PlayerInQuad(const GteShortVector corners[4]);
// 1 when the drop registers a hit on the player within `radius`, else 0.
int32_t RoomM350_TestDropPlayerHit(const RoomM350Drop* drop, int32_t radius);

#define ROOM_M350_TASK(name) int32_t name(int32_t mode, void* record, intptr_t argument, int32_t index)
#define ROOM_M350_PARTICLE(name) int32_t name(int32_t mode, void* data, intptr_t argument)
ROOM_M350_TASK(RoomM350_HandSweepController);
ROOM_M350_TASK(RoomM350_HandSparkEmitter);
ROOM_M350_TASK(RoomM350_HandPulseEmitter);
ROOM_M350_TASK(RoomM350_HandGlowEmitter);
ROOM_M350_TASK(RoomM350_HandSweepTrapEmitter);
ROOM_M350_TASK(RoomM350_HandSweepHitEmitter);
ROOM_M350_TASK(RoomM350_HandFlashEmitter);
ROOM_M350_PARTICLE(RoomM350_HandSparkCallback);
ROOM_M350_PARTICLE(RoomM350_HandPulseCallback);
ROOM_M350_PARTICLE(RoomM350_HandGlowCallback);
ROOM_M350_PARTICLE(RoomM350_HandSweepTrapCallback);
ROOM_M350_PARTICLE(RoomM350_HandSweepHitCallback);
ROOM_M350_PARTICLE(RoomM350_HandFlashCallback);
ROOM_M350_TASK(RoomM350_OrbController);
ROOM_M350_TASK(RoomM350_OrbHandSparkEmitter);
ROOM_M350_TASK(RoomM350_OrbBurstEmitter);
ROOM_M350_TASK(RoomM350_OrbEmitter);
ROOM_M350_TASK(RoomM350_OrbImpactEmitter);
ROOM_M350_TASK(RoomM350_OrbTrailEmitter);
ROOM_M350_TASK(RoomM350_OrbTableFlashEmitter);
ROOM_M350_PARTICLE(RoomM350_OrbHandSparkCallback);
ROOM_M350_PARTICLE(RoomM350_OrbBurstCallback);
ROOM_M350_PARTICLE(RoomM350_OrbCallback);
ROOM_M350_PARTICLE(RoomM350_OrbImpactCallback);
ROOM_M350_PARTICLE(RoomM350_OrbTrailCallback);
ROOM_M350_PARTICLE(RoomM350_OrbTableFlashCallback);
ROOM_M350_TASK(RoomM350_DropController);
ROOM_M350_TASK(RoomM350_DropFlareEmitter);
ROOM_M350_TASK(RoomM350_DropEmitter);
ROOM_M350_TASK(RoomM350_DropSplashEmitter);
ROOM_M350_TASK(RoomM350_DropHitEmitter);
ROOM_M350_TASK(RoomM350_DropTrailEmitter);
ROOM_M350_TASK(RoomM350_DropBurstEmitter);
ROOM_M350_PARTICLE(RoomM350_DropFlareCallback);
ROOM_M350_PARTICLE(RoomM350_DropCallback);
ROOM_M350_PARTICLE(RoomM350_DropSplashCallback);
ROOM_M350_PARTICLE(RoomM350_DropHitCallback);
ROOM_M350_PARTICLE(RoomM350_DropTrailCallback);
ROOM_M350_PARTICLE(RoomM350_DropBurstCallback);
ROOM_M350_TASK(RoomM350_AreaController);
ROOM_M350_TASK(RoomM350_AreaSparkEmitter);
ROOM_M350_TASK(RoomM350_AreaZoneEmitter);
ROOM_M350_TASK(RoomM350_AreaDropletEmitter);
ROOM_M350_TASK(RoomM350_AreaPlayerPulseEmitter);
ROOM_M350_PARTICLE(RoomM350_AreaSparkCallback);
ROOM_M350_PARTICLE(RoomM350_AreaDropletCallback);
ROOM_M350_PARTICLE(RoomM350_AreaPlayerPulseCallback);
ROOM_M350_TASK(RoomM350_RushController);
ROOM_M350_TASK(RoomM350_RushFlareEmitter);
ROOM_M350_TASK(RoomM350_RushCloudEmitter);
ROOM_M350_PARTICLE(RoomM350_RushFlareCallback);
ROOM_M350_PARTICLE(RoomM350_RushCloudCallback);
ROOM_M350_TASK(RoomM350_BodyDebrisEmitter);
ROOM_M350_TASK(RoomM350_BodyRingEmitter);
ROOM_M350_PARTICLE(RoomM350_BodyDebrisCallback);
ROOM_M350_PARTICLE(RoomM350_BodyRingCallback);
#undef ROOM_M350_TASK
#undef ROOM_M350_PARTICLE

// Clears the hand actor and points, the sweep counters and flags, the orb,
// area and rush stores and the drop store; the trap corners go back to
// their initial corners.
void RoomM350_ResetModule();
