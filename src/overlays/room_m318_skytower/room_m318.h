// The room M318 module: the boss's ember burst, ember fountain with its
// spiral, rising column, the flash that answers the player's action, the
// fan sweep with its spiral drop, the shake sweep with its arcing sparks,
// the shake burst with its star flares and the twin ribbons of its arms;
// the actor search the effects place themselves by, and the reset of the
// module's state the room loader calls on every load of room 318.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"
#include "room_lib/grab_attacks.h"

// ---- Task programs (task slots 168 to 175 of room 318) ----
extern const FieldFxTaskProgram g_RoomM318FanSweepEffects;
extern const FieldFxTaskProgram g_RoomM318ShakeSweepEffects;
extern const FieldFxTaskProgram g_RoomM318ShakeBurstEffects;
extern const FieldFxTaskProgram g_RoomM318EmberBurstEffects;
extern const FieldFxTaskProgram g_RoomM318RisingColumnEffects;
extern const FieldFxTaskProgram g_RoomM318FlashEffects;
extern const FieldFxTaskProgram g_RoomM318TwinRibbonEffects;
extern const FieldFxTaskProgram g_RoomM318EmberFountainEffects;

extern const uint16_t g_RoomM318EmberBurstScript[];
extern const uint16_t g_RoomM318EmberFountainScript[];
extern const uint16_t g_RoomM318RisingColumnScript[];
extern const uint16_t g_RoomM318FlashScript[];
extern const uint16_t g_RoomM318FanSweepScript[];
extern const uint16_t g_RoomM318ShakeSweepScript[];
extern const uint16_t g_RoomM318ShakeBurstScript[];
extern const uint16_t g_RoomM318TwinRibbonScript[];

// ---- Records ----

// Every ember particle of the module, and the flash burst's sparks.
enum : int16_t {
    kRoomM318Spark = 0,
    kRoomM318OrbitGlow = 1,
    kRoomM318Puff = 2,
    kRoomM318ColumnFlash = 0,
    kRoomM318ColumnEmber = 1,
    kRoomM318FlashSpark = 0,
    kRoomM318BouncingSpark = 1,
};
// The particles are the room library's RoomOrbitTrailParticle: heading[0-2]
// a spark's velocity or an orbiting glow's YXZ angles, heading[3] its spin.

enum : int16_t { kRoomEmberGather = 0, kRoomEmberBurst = 1, kRoomEmberFade = 2 };
struct RoomEmberBurst {
    int16_t x, y, z;
    int16_t reserved06;
    int16_t state;
    int16_t timer;
    int16_t glow;
};
static_assert(sizeof(RoomEmberBurst) == 14);

struct RoomEmberFountain {
    int16_t x, y, z;
    int16_t reserved06;
    int16_t reserved08;
    int16_t timer;
    int16_t glow;
    int16_t ringScale;
};
static_assert(sizeof(RoomEmberFountain) == 16);

// x, y, z hold the look angles of the owner's joint 0, not a position.
struct RoomEmberSpiral {
    int16_t x, y, z;
    int16_t reserved06;
    int16_t reserved08;
    int16_t timer;
    int16_t glow;
};
static_assert(sizeof(RoomEmberSpiral) == 14);

struct RoomRisingColumn {
    int16_t x, y, z;
    int16_t reserved06;
    int16_t counter;  // cleared, never read
    int16_t timer;
};
static_assert(sizeof(RoomRisingColumn) == 12);

struct RoomEmberBurstParams {
    int32_t subId;
    int32_t typeId;
};
static_assert(sizeof(RoomEmberBurstParams) == 8);

struct RoomRisingColumnParams {
    int32_t descend;
    int32_t duration;
    int32_t height;
    int32_t offset;
};
static_assert(sizeof(RoomRisingColumnParams) == 16);

struct RoomTwinRibbonParams {
    int32_t stop;
};
static_assert(sizeof(RoomTwinRibbonParams) == 4);

struct RoomCrossFlash {
    int16_t x, y, z;
    int16_t reserved06;
    GteRotation rotation;
};
static_assert(sizeof(RoomCrossFlash) == 16);

enum : int16_t { kRoomCrossFlashRing = 0, kRoomCrossFlashBeam = 1 };
// A beam's x, y and z are its turning speeds.
struct RoomCrossFlashParticle {
    int16_t x, y, z;
    int16_t reserved06;
    GteRotation rotation;
    int16_t state;
    uint16_t timer;
};
static_assert(sizeof(RoomCrossFlashParticle) == 20);

struct RoomM318TrailPoint {
    int16_t x, y, z;
    int16_t pad;
};
static_assert(sizeof(RoomM318TrailPoint) == 8);

struct RoomFanSweep {
    int16_t x, y, z;
    int16_t reserved06;
    int32_t angle;
    FieldFxCallbackList* pool;  // the trail points' list, right behind the sparks'
};
static_assert(sizeof(RoomFanSweep) == 24);

enum : int16_t { kRoomFanSparkGrow = 0, kRoomFanSparkHold = 1, kRoomFanSparkFade = 2 };
struct RoomFanSweepSpark {
    int16_t state;
    uint16_t angle;
    uint16_t timer;
    int16_t x, y, z;
    int16_t radius;
    int16_t reserved0E;
};
static_assert(sizeof(RoomFanSweepSpark) == 16);

struct RoomSpiralDrop {
    int16_t x, y, z;
    int16_t reserved06;
    int32_t angle;
    int32_t radius;
};
static_assert(sizeof(RoomSpiralDrop) == 16);

struct RoomSpiralDropSpark {
    int16_t x, y, z;
    int16_t speed;
};
static_assert(sizeof(RoomSpiralDropSpark) == 8);

struct RoomShakeSweepAnchor {
    int16_t x, y, z;
    int16_t reserved06;
    int32_t angle;
};
static_assert(sizeof(RoomShakeSweepAnchor) == 12);

enum : int16_t { kRoomShakeBlade = 0, kRoomShakeAfterImage = 1 };
struct RoomShakeSweepParticle {
    int16_t x, y, z;
    int16_t state;
    int16_t size;
    uint16_t angle;
    uint16_t timer;
    int16_t stretch;
};
static_assert(sizeof(RoomShakeSweepParticle) == 16);

struct RenderArcingEffect {
    int16_t x, y, z;
    int16_t velocity_y;
};
static_assert(sizeof(RenderArcingEffect) == 8);

struct RoomShakeBurstPoint {
    int16_t x, y, z;
};
static_assert(sizeof(RoomShakeBurstPoint) == 6);

struct RoomShakeBurstParticle {
    int16_t x, y, z;
    int16_t spare;
};
static_assert(sizeof(RoomShakeBurstParticle) == 8);

struct RenderSparkEmitter {
    GteShortVector position;
    int32_t phase;
};
static_assert(sizeof(RenderSparkEmitter) == 12);

struct RoomTwinRibbon {
    int16_t boneA, boneB;
    int16_t reserved04;
    uint16_t timer;
    FieldTrailPair trailA[5];
    FieldTrailPair trailB[5];
    FieldTrailPair trailC[7];
    FieldTrailPair trailD[7];
};
static_assert(sizeof(RoomTwinRibbon) == 392);

// A pulse acts only while its delay is 0; it is spawned with 0.
struct RoomTwinRibbonPulse {
    uint16_t x, y, z;
    uint8_t reserved06[10];
    int16_t delay;
    int16_t age;
};
static_assert(sizeof(RoomTwinRibbonPulse) == 20);

// ---- Stores, shared points and pointers (cleared on every load of room 318) ----
extern int32_t g_RoomM318ActorParams[2];  // [0] sub id, [1] type id
extern RoomEmberBurstParams g_RoomM318EmberBurstParams;
extern RoomRisingColumnParams g_RoomM318RisingColumnParams;
extern RoomTwinRibbonParams g_RoomM318ScriptArg2;
extern GteShortVector g_RoomM318EmberFountainAnchor;
extern GteShortVector g_RoomM318RisingColumnAnchor;
extern GteShortVector g_RoomM318CrossFlashAnchor;
extern GteShortVector g_RoomM318FanSweepAnchor;
extern GteShortVector g_RoomM318ShakeSweepAnchor;
extern FieldTexturedModel* g_RoomM318EmberSpiralModel;
extern FieldFxCallbackList* g_RoomM318FanSweepSparkPool;
extern int32_t g_RoomM318StarFlarePhase;

inline constexpr uint32_t kRoomM318EmberSpiralModelKey = 0xC5509704u;

// ---- Constant data ----
extern const RenderColor g_RoomM318EmberRingColor;
extern const RenderColor g_RoomM318EmberHaloColor;
extern const RenderColor g_RoomM318EmberParticleColor;
extern const RenderColor g_RoomM318EmberFountainParticleColor;
extern const RenderColor g_RoomM318FlashBurstColor;
extern const RenderColor g_RoomM318FanSweepSparkColor;
extern const RenderColor g_RoomM318TwinRibbonColorA;
extern const RenderColor g_RoomM318TwinRibbonColorB;
extern const RenderColor g_RoomM318TwinRibbonColorC;
extern const GteRotation g_RoomM318ZeroSpin;
extern const GteRotation g_RoomM318FlatTilt;
extern const GteShortVector g_RoomM318TwinRibbonRoot;
extern const GteShortVector g_RoomM318TwinRibbonTip;
extern const GteShortVector g_RoomM318TwinRibbonFork;
extern const GteShortVector g_RoomM318TwinRibbonShed;
// Colour tracks (their cached timing words are laid out again identically
// on every use, so a room load leaves them).
extern FieldFxTrackStore g_RoomM318EmberBurstParticleColorTrack;
extern FieldFxTrackStore g_RoomM318EmberFountainParticleColorTrack;
extern FieldFxTrackStore g_RoomM318EmberSpiralColorTrack;
extern FieldFxTrackStore g_RoomM318RisingColumnParticleColorTrack;
extern FieldFxTrackStore g_RoomM318FlashBurstColorTrack;
extern FieldFxTrackStore g_RoomM318CrossFlashParticleColorTrack;
extern FieldFxTrackStore g_RoomM318FanSweepTrailColorTrack;
extern FieldFxTrackStore g_RoomM318SpiralDropColorTrack;
extern FieldFxTrackStore g_RoomM318SpiralDropSparkColorTrack;
extern FieldFxTrackStore g_RoomM318StarFlareColorTrackA;
extern FieldFxTrackStore g_RoomM318StarFlareColorTrackB;
extern FieldFxTrackStore g_RoomM318ShakeBurstParticleColorTrack;

// ---- Initialize callbacks: each returns its store's address ----
// Word 0 = b (the sub id), word 1 = a (the type id).
intptr_t RoomM318_SetActorParams(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomM318_SetEmberBurstParams(int32_t command, intptr_t a, intptr_t b, intptr_t c);
// Command 1 sets `descend` from a; any other sets duration, height, offset.
intptr_t RoomM318_SetRisingColumnParams(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t RoomM318_GetActorParams(int32_t command, intptr_t a, intptr_t b, intptr_t c);
// Stores a as the ribbons' stop word.
intptr_t RoomM318_SetScriptArg2(int32_t command, intptr_t a, intptr_t b, intptr_t c);

// The first field actor other than the player with a command value above 0,
// sub id `first` and type id `second`; its model position goes into `out`.
// A miss reports both values on standard error, leaves `out` and gives null.
FieldActor* RoomM318_FindActorPosition(int32_t first, int32_t second, GteShortVector* out);

// ---- Task and particle callbacks ----
int32_t RoomM318_EmberBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_EmberBurstParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_EmberFountain(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_EmberFountainParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_EmberSpiral(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_EmberSpiralParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_RisingColumn(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_RisingColumnParticleCallback(int32_t mode, void* data, intptr_t argument);

// The flash program's gate (callback 2): task variable 0 becomes 1 when it
// closes, variable 1 tells whether the player acted in time.
inline constexpr int32_t kRoomM318PlayerActed = 0x10000000;
int32_t RoomM318_PlayerGate(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_FlashBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_FlashBurstParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_CrossFlash(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_CrossFlashParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_FanSweep(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_FanSweepSpark(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_FanSweepTrailCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_SpiralDrop(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_SpiralDropSparkCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_ShakeSweep(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_ShakeSweepParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_ArcingSparks(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_ArcingSparkCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_StarFlare(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_ShakeBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_ShakeBurstParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t RoomM318_TwinRibbon(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomM318_TwinRibbonPulseCallback(int32_t mode, void* data, intptr_t argument);

// Clears the module's stores, shared points, model and pool pointers, the
// star flares' phase and g_RoomScriptArg.
void RoomM318_ResetModule();
