// Scene E19's records, constants and callbacks: the grab class's slot, the
// blast, the spin rays and the homing burst, and the five lesser attacks.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "render/render_object.h"
#include "room_lib/ember_burst.h"
#include "room_lib/room_attack.h"
#include "room_lib/room_ent.h"
#include "room_lib/spark_attacks.h"
#include "scene_e19_cruiser/scene_e19.h"

// ---- The grab class ----

// What the grab keeps behind the secondary slot's header (whose owner is the
// grabbing enemy and whose second status byte is `flag3`).
struct SceneGrabControl {
    RoomSub sub;  // the current step; `signal` the linked script word, null until linked
    uint8_t spare[6];
    uint8_t started;
    uint8_t spare2;
    RenderMatrix player_matrix;  // the player's placement on joint 11 while held
    int32_t saved_x, saved_z;    // the player's field x and z when seized (16.16)
    uint8_t grabbed;             // 1 while the player is held
};
static_assert(kRoomStateFits<SceneGrabControl>);
using SceneGrabTrigger = RoomEnt;

extern const int16_t g_SceneE19GrabAngles[3];
extern const GteMatrix g_SceneE19GrabIdentityMatrix;
extern const int32_t g_SceneE19GrabPlayerTranslation[3];

void SceneE19_GrabNop0();
void SceneE19_GrabInit(PmSlotHeader* slot);
int32_t SceneE19_GrabConfigure(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t c);
int32_t SceneE19_GrabNop3(PmSlotHeader* slot);
// Stop: the signal cleared, the slot ended, a held player let go.
int32_t SceneE19_GrabRelease(PmSlotHeader* slot);
void SceneE19_GrabNop6();
int32_t SceneE19_GrabSequence(RoomEnt* ent);
int32_t SceneE19_RunAfterFrame37(RoomEnt* ent);
void SceneE19_ResetPlayerMotion(RoomEnt* ent);

// ---- Task records ----

struct SceneE19Blast {
    GteShortVector position;  // the owner's field position on the floor
    GteShortVector target;    // the owner's model translation
    GteShortVector origin;    // the look angles of the owner's joint 0
    int16_t state;            // 0 gather, 1 column, 2 flare, 3 explosion, 4 collapse
    int16_t timer;
};
static_assert(sizeof(SceneE19Blast) == 28);

struct SceneE19Effect {
    uint16_t x, y, z;
    int16_t pad;
    int16_t state;  // non-zero: frozen
    int16_t frame;
};
static_assert(sizeof(SceneE19Effect) == 12);

struct SceneSpinRayBurst {
    uint16_t timer;
    int16_t blades;  // rays still to add
};
static_assert(sizeof(SceneSpinRayBurst) == 4);

struct SceneSpinRay {
    GteShortVector angles;  // also the YXZ rotation, flags in the fourth word
    int16_t state;          // 0 ray, 1 blade, 2 glow
    uint16_t timer;
    int16_t reach;
    int16_t spinY;
};
static_assert(sizeof(SceneSpinRay) == 16);

struct SceneHomingBurst {
    GteShortVector position;  // the launch point
    int16_t timer;
    int16_t released;  // fireballs launched so far
};
static_assert(sizeof(SceneHomingBurst) == 12);

struct SceneE19HomingParticle {
    GteShortVector position;  // the fourth word holds the launch index
    GteShortVector angles;    // pitch, yaw, roll, flags
    GteShortVector target;
    int16_t speed;
    int16_t turnPhase;
    int16_t state;  // 0 new, 1 flying, 2 exploding
    int16_t timer;
};
static_assert(sizeof(SceneE19HomingParticle) == 32);

struct RoomGlintRibbon {
    int16_t reserved00;
    int16_t timer;
    int16_t alpha;
    int16_t reserved06;
    FieldTrailPair trailA[11];
    FieldTrailPair trailB[11];
};
static_assert(sizeof(RoomGlintRibbon) == 360);

struct SceneTwinGlow {
    int16_t state;  // stays 0
    int16_t timer;
    int16_t jointA, jointB;
    GteShortVector position;  // the shock centre
};
static_assert(sizeof(SceneTwinGlow) == 16);

struct RoomJitterSpark {
    int16_t x, y, z;
    uint16_t angle;
    int16_t vx, vy, vz;
    int16_t size;
    int16_t state;
    uint16_t timer;
};
static_assert(sizeof(RoomJitterSpark) == 20);

// ---- Module state ----

extern int32_t g_SceneE19BlastGlow;
extern FieldTexturedModel* g_SceneE19BlastModel0;
extern FieldTexturedModel* g_SceneE19BlastModel1;
extern FieldTexturedModel* g_SceneE19BlastModel2;
extern FieldTexturedModel* g_SceneE19BlastModel3;
extern FieldTexturedModel* g_SceneE19BlastModel4;
extern int16_t g_SceneE19HomingBurstParams[2];
extern GteShortVector g_SceneE19SpinRayOrigin;
extern GteShortVector g_SceneE19OrbitTrailCenter;

// ---- Constants ----

inline constexpr uint32_t kSceneE19BlastModelKey = 0xC54C0704u;  // model i: + i x 0x400000
inline constexpr int kSceneE19BlastModels = 5;

extern const GteRotation g_SceneE19ZeroSpin;
extern const GteRotation g_SceneE19FlatTilt;
extern const GteShortVector g_SceneE19RollTilt;
extern const RenderColor g_SceneE19SpinRayColor;
extern const RenderColor g_SceneE19SpinRayBladeHeadColor;
extern const RenderColor g_SceneE19SpinRayBladeTailColor;
extern const RenderColor g_SceneE19SpinRayBurstRingColor;
extern const RenderColor g_SceneE19HomingBurstFlashColor;
extern const RenderColor g_SceneE19HomingBurstRingColor;
extern const RenderColor g_SceneE19HomingParticleColor;
extern const RenderColor g_SceneE19EmberFlareColor;
extern const RenderColor g_SceneE19EmberParticleColor;
extern const int16_t g_SceneE19GlintRibbonJoints[3];
extern const GteShortVector g_SceneE19JointOrigin;
extern const GteShortVector g_SceneE19JointAnchor;
extern const RenderColor g_SceneE19GlintRibbonHeadColor;
extern const RenderColor g_SceneE19GlintRibbonMidColor;
extern const RenderColor g_SceneE19GlintRibbonTailColor;
extern const RenderColor g_SceneE19GlintRibbonSparkColor;
extern const RenderColor g_SceneE19OrbitTrailBurstColor;
extern const RenderColor g_SceneE19OrbitTrailBurstRingColor;
extern const RenderColor g_SceneE19TwinGlowColor;
extern const GteShortVector g_SceneE19TwinGlowJointOrigin;
extern FieldFxTrackStore g_SceneE19SpinRayBurstColorTrack;
extern FieldFxTrackStore g_SceneE19SpinRayColorTrack;
extern FieldFxTrackStore g_SceneE19EmberFlareColorTrack;
extern FieldFxTrackStore g_SceneE19OrbitTrailColorTrack;

// ---- Initialize callbacks ----

intptr_t SceneE19_BlastConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t SceneE19_SetHomingBurstParams(int32_t command, intptr_t first, intptr_t second, intptr_t extra);
intptr_t SceneE19_EmberFlareConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t SceneE19_OrbitTrailConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t SceneE19_GlintRibbonConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t SceneE19_TwinGlowConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t SceneE19_JitterSparkConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);

// ---- Task and particle callbacks ----

int32_t SceneE19_Blast(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE19_BlastGlowCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE19_SpinRayBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE19_SpinRayCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE19_HomingBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE19_HomingParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE19_EmberFlare(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE19_EmberFlareParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE19_OrbitTrailBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE19_OrbitTrailParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE19_GlintRibbon(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE19_GlintRibbonSparkCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE19_TwinGlow(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE19_TwinGlowSparkCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE19_JitterSparkSpawner(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE19_JitterSparkCallback(int32_t mode, void* data, intptr_t argument);
