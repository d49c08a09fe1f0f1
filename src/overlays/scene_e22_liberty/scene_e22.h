// The event scene E22 module (map 432): the enemy's six attack programs and
// the reset of their shared state the room loader calls.
// - The swirl bolt (slot 162): a charge of converging glows at the enemy,
//   a bolt along its gaze, a second bolt that sweeps down onto the target
//   and stuns and shakes, and a quake blast there that hits once.
// - The link beams A and B (slots 149, 163): ribbons along two chains of
//   joints with sparks from each chain's last joint; they never hit.
// - The ember drift (slot 150): a flare under the player that stuns, erupts
//   and hits.
// - The ember column (slot 151): sparks and glows at the player; a stun of
//   28 frames and one hit.
// - The ring burst (slot 165): streaks, sparks and blades at the player,
//   played only when the player gate sees the enemy's touch attack land.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"
#include "room_lib/grab_attacks.h"

extern const FieldFxTaskProgram g_SceneE22LinkBeamProgramA;
extern const FieldFxTaskProgram g_SceneE22LinkBeamProgramB;
extern const FieldFxTaskProgram g_SceneE22RingBurstProgram;
extern const FieldFxTaskProgram g_SceneE22EmberDriftProgram;
extern const FieldFxTaskProgram g_SceneE22EmberColumnProgram;
extern const FieldFxTaskProgram g_SceneE22SwirlBoltProgram;
extern const uint16_t g_SceneE22LinkBeamProgramAScript[];
extern const uint16_t g_SceneE22LinkBeamProgramBScript[];
extern const uint16_t g_SceneE22EmberDriftProgramScript[];
extern const uint16_t g_SceneE22EmberColumnProgramScript[];
extern const uint16_t g_SceneE22SwirlBoltProgramScript[];
extern const uint16_t g_SceneE22RingBurstProgramScript[];

// The swirl bolt's target point and hit radius: its initialize callback's
// address, the argument of all four stages.
struct SceneE22QuakeTarget {
    int16_t x, y, z;
    int16_t reserved06;
    int32_t radius;
};
static_assert(sizeof(SceneE22QuakeTarget) == 12);

struct SceneE22SwirlRing {
    int16_t x, y, z;  // the charge point
    int16_t reserved06;
    int16_t state;  // 0 charge, 1 burst
    int16_t timer;
    int16_t glow;
    int16_t ring;
};
static_assert(sizeof(SceneE22SwirlRing) == 16);

struct SceneE22TwistModel {
    GteRotation heading;  // pitch, yaw, roll; the fourth word is not read
    GteShortVector position;
    GteShortVector origin;
    int16_t state;  // 0 pulse, 1 flight, 2 done
    int16_t timer;
    int16_t reserved1C;
};
static_assert(sizeof(SceneE22TwistModel) == 30);

struct SceneE22SweepBolt {
    GteRotation heading;
    GteShortVector origin;  // the target
    GteShortVector position;
    int16_t state;  // 0 descent, 1 impact
    int16_t timer;
    int16_t reserved1C;
    int16_t sweep;  // steps of descent
};
static_assert(sizeof(SceneE22SweepBolt) == 32);

struct SceneE22QuakeBlast {
    GteShortVector position;
    uint8_t reserved08[8];
    int16_t state;  // stays 0
    int16_t timer;
};
static_assert(sizeof(SceneE22QuakeBlast) == 20);

// A piece of the quake's debris.
struct SceneE22Effect {
    uint16_t x, y, z;
    int16_t speed;
    int16_t state;
    int16_t frame;
};
static_assert(sizeof(SceneE22Effect) == 12);

struct SceneE22LinkBeam {
    int16_t reserved00;
    int16_t timer;
    int16_t alpha;
    int16_t jointSet;
    FieldTrailPair trailA[11];
    FieldTrailPair trailB[11];
};
static_assert(sizeof(SceneE22LinkBeam) == 360);

struct RoomOrbitRingBurst {
    int16_t x, y, z;  // the centre
    int16_t reserved06;
    int16_t counterA, counterB;
    int16_t sweep;  // non-zero: the burst lays streaks
};
static_assert(sizeof(RoomOrbitRingBurst) == 14);

// The particle kinds of the programs (the `state` of RoomOrbitTrailParticle).
enum : int16_t {
    kSceneE22Ray = 0,        // swirl ring
    kSceneE22Converge = 1,   // swirl ring
    kSceneE22Trail = 0,      // twist model, sweep bolt
    kSceneE22Crack = 1,      // sweep bolt
    kSceneE22Shard = 2,      // sweep bolt
    kSceneE22Ember = 0,      // ember drift
    kSceneE22Spark = 1,      // ember drift, ring burst
    kSceneE22Ring = 2,       // ember drift
    kSceneE22Wobble = 0,     // ember column
    kSceneE22Glow = 1,       // ember column
    kSceneE22Flake = 2,      // ember column
    kSceneE22Streak = 0,     // ring burst
    kSceneE22Blade = 2,      // ring burst
};

// The player's flag an enemy's touch attack leaves when it has landed.
inline constexpr int32_t kSceneE22TouchLanded = 0x10000000;

// The effect models' keys in the scene archive.
inline constexpr uint32_t kSceneE22BoltModelKey = 0xC54C4704u;
inline constexpr uint32_t kSceneE22QuakeModel0Key = 0xC58C4704u;
inline constexpr uint32_t kSceneE22QuakeModel1Key = 0xC5CC4704u;

// Module state.
extern GteShortVector g_SceneE22BurstAnchor;
extern SceneE22QuakeTarget g_SceneE22BlastTarget;
extern FieldTexturedModel* g_SceneE22BoltModel;
extern FieldTexturedModel* g_SceneE22QuakeModel0;
extern FieldTexturedModel* g_SceneE22QuakeModel1;
extern int16_t g_SceneE22TwistBeamStop;

// Constants.
extern const GteShortVector g_SceneE22JointAnchor;
extern const GteShortVector g_SceneE22JointOrigin;
extern const GteRotation g_SceneE22FlatTilt;
extern const GteRotation g_SceneE22ZeroSpin;
extern const RenderColor g_SceneE22SwirlRingColor;
extern const RenderColor g_SceneE22BoltColor;
extern const RenderColor g_SceneE22SweepBoltHaloColor;
extern const RenderColor g_SceneE22TwistBeamColorA;
extern const RenderColor g_SceneE22TwistBeamColorB;
extern const RenderColor g_SceneE22QuakeFlashColor;
struct SceneE22JointSet {
    int16_t first, middle, last;
};
extern const SceneE22JointSet g_SceneE22LinkBeamJoints[2];
extern const RenderColor g_SceneE22LinkBeamHeadColor;
extern const RenderColor g_SceneE22LinkBeamMidColor;
extern const RenderColor g_SceneE22LinkBeamTailColor;
extern const RenderColor g_SceneE22EmberDriftRingColor;
extern const RenderColor g_SceneE22EmberDriftHaloColor;
extern const RenderColor g_SceneE22EmberColumnColor;
extern const RenderColor g_SceneE22EmberParticleColor;
extern const RenderColor g_SceneE22RingBurstRingColor;
extern const RenderColor g_SceneE22RingBurstHaloColor;
extern const RenderColor g_SceneE22RingBurstTriangleColor;

extern FieldFxTrackStore g_SceneE22SwirlRingParticleColorTrack;
extern FieldFxTrackStore g_SceneE22TwistTrailColorTrack;
extern FieldFxTrackStore g_SceneE22TwistBeamColorTrack;
extern FieldFxTrackStore g_SceneE22QuakeColorTrack;
extern FieldFxTrackStore g_SceneE22LinkBeamSparkColorTrack;
extern FieldFxTrackStore g_SceneE22EmberDriftColorTrack;
extern FieldFxTrackStore g_SceneE22EmberColumnColorTrack;
extern FieldFxTrackStore g_SceneE22RingBurstParticleColorTrack;

// Initialize callbacks. Command 1 aims the swirl bolt at the player's field
// position; any other command sets its radius (1 when not above 0). The
// others ignore their values. All return the address of a module global.
intptr_t SceneE22_ConfigureBlastTarget(int32_t command, intptr_t value, intptr_t ignored, intptr_t extra);
intptr_t SceneE22_GetBurstAnchor(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t SceneE22_EmberColumnConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);
intptr_t SceneE22_EmberDriftConfigure(int32_t command, intptr_t a, intptr_t b, intptr_t c);

int32_t SceneE22_SwirlRing(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE22_TwistModel(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE22_SweepBolt(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE22_QuakeBlast(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE22_LinkBeam(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE22_EmberDrift(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE22_EmberColumn(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE22_RingBurst(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t SceneE22_PlayerGate(int32_t mode, void* record, intptr_t argument, int32_t index);

int32_t SceneE22_SwirlRingParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE22_TwistTrailCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE22_TwistBeamCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE22_QuakeSparkCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE22_LinkBeamSparkCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE22_EmberDriftParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE22_EmberColumnParticleCallback(int32_t mode, void* data, intptr_t argument);
int32_t SceneE22_RingBurstParticleCallback(int32_t mode, void* data, intptr_t argument);

// Clears the burst anchor, the blast target, the three model pointers and
// the cracks' stop flag.
void SceneE22_ResetModule();
