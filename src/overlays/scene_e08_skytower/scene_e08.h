// The event scene E08 module (map 418): the enemy's four object-script
// effect classes (a burst of glow rings and sparks, a volley of orbs at the
// player, a ground strike that may freeze the player, and two rolling
// fireballs), their scripts, lists, slot records and shared sprite, ring and
// colour records, and the reset of its state the room loader calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/glow_sprites.h"
#include "fieldfx/object_script.h"
#include "pm/process_manager.h"
#include "render/render_object.h"

struct FieldActor;

extern const PmCommand g_SceneE08Classes[4];

// Every load of map 418, before its directory is bound: sprite records,
// rings, vertex buffers, limb-beam tables and the model pointer cleared;
// colour ramps, scales, rotations and colours back to their starting values.
void SceneE08_ResetModule();

// ---- The classes' tables (handler id = position) ----

inline constexpr int kSceneE08Class0Words = 12;
inline constexpr int kSceneE08OrbWords = 26;
inline constexpr int kSceneE08SlotsWords = 35;
inline constexpr int kSceneE08LayeredSpriteWords = 28;
extern const uint32_t g_SceneE08OrbScript[kSceneE08OrbWords];
extern const uint32_t g_SceneE08SlotsScript[kSceneE08SlotsWords];
extern const uint32_t g_SceneE08LayeredSpriteScript[kSceneE08LayeredSpriteWords];

extern const FieldFxHandler g_RoomInitList__scene_e08_skytower[3];
extern const FieldFxHandler g_RoomUpdateList__scene_e08_skytower[3];
extern const FieldFxHandler g_RoomDrawList__scene_e08_skytower[3];
extern const uint16_t g_SceneE08FadeSpawnLayout[4];
extern const FieldFxHandler g_SceneE08OrbInitList[4];
extern const FieldFxHandler g_SceneE08OrbUpdateList[4];
extern const FieldFxHandler g_SceneE08OrbDrawList[4];
extern const uint16_t g_SceneE08OrbSpawnLayout[5];
extern const FieldFxHandler g_SceneE08SlotsInitList[10];
extern const FieldFxHandler g_SceneE08SlotsUpdateList[10];
extern const FieldFxHandler g_SceneE08SlotsDrawList[10];
extern const uint16_t g_SceneE08SlotsSpawnLayout[11];
extern const FieldFxHandler g_SceneE08LayeredSpriteInitList[6];
extern const FieldFxHandler g_SceneE08LayeredSpriteUpdateList[6];
extern const FieldFxHandler g_SceneE08LayeredSpriteDrawList[6];
extern const uint16_t g_SceneE08LayeredSpriteSpawnLayout[7];

// ---- The classes' operations ----

int32_t SceneE08_RegisterDrawList(PmSlotHeader* slot);
int32_t SceneE08_StartModule(PmSlotHeader* slot);
void SceneE08_OrbNop0();
void SceneE08_OrbPlantScript(PmSlotHeader* slot);
int32_t SceneE08_OrbSpawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d);
int32_t SceneE08_OrbRegister(PmSlotHeader* slot);
int32_t SceneE08_OrbStart(PmSlotHeader* slot);
int32_t SceneE08_OrbClose(PmSlotHeader* slot);
void SceneE08_OrbNop6();
void SceneE08_SlotsNop0();
void SceneE08_SlotsPlantScript(PmSlotHeader* slot);
int32_t SceneE08_SlotsSpawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d);
int32_t SceneE08_SlotsRegister(PmSlotHeader* slot);
int32_t SceneE08_SlotsStart(PmSlotHeader* slot);
int32_t SceneE08_SlotsClose(PmSlotHeader* slot);
void SceneE08_SlotsNop6();
void SceneE08_LayeredSpriteNop0();
void SceneE08_LayeredSpritePlantScript(PmSlotHeader* slot);
int32_t SceneE08_LayeredSpriteSpawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d);
int32_t SceneE08_LayeredSpriteRegister(PmSlotHeader* slot);
int32_t SceneE08_LayeredSpriteStart(PmSlotHeader* slot);
int32_t SceneE08_LayeredSpriteClose(PmSlotHeader* slot);
void SceneE08_LayeredSpriteNop6();

// ---- Handlers (object, slot, slot data) ----

#define SCENE_E08_HANDLERS(name)                                               \
    int32_t SceneE08_Init##name(FieldFxObject* object, FieldFxSlot* slot, void* data);   \
    int32_t SceneE08_Update##name(FieldFxObject* object, FieldFxSlot* slot, void* data); \
    int32_t SceneE08_Draw##name(FieldFxObject* object, FieldFxSlot* slot, void* data);
SCENE_E08_HANDLERS(Context)
SCENE_E08_HANDLERS(GlowRings)
SCENE_E08_HANDLERS(ParticleCluster)
SCENE_E08_HANDLERS(OrbContext)
SCENE_E08_HANDLERS(FadeSlots)
SCENE_E08_HANDLERS(PlayerOrb)
SCENE_E08_HANDLERS(RingSprites)
SCENE_E08_HANDLERS(SlotsContext)
SCENE_E08_HANDLERS(CentreGlow)
SCENE_E08_HANDLERS(RadialRibbons)
SCENE_E08_HANDLERS(ParticleSlots)
SCENE_E08_HANDLERS(RingEffect)
SCENE_E08_HANDLERS(SpiralRibbons)
SCENE_E08_HANDLERS(ScreenFade)
SCENE_E08_HANDLERS(OrbitParticles)
SCENE_E08_HANDLERS(GlowModel)
SCENE_E08_HANDLERS(LimbBeams)
SCENE_E08_HANDLERS(LayeredSpriteContext)
SCENE_E08_HANDLERS(TrailGlow)
SCENE_E08_HANDLERS(LayeredSprite)
SCENE_E08_HANDLERS(SpinningGlow)
SCENE_E08_HANDLERS(ExpandingGlow)
SCENE_E08_HANDLERS(ArmGlow)
#undef SCENE_E08_HANDLERS

// ---- Slot records ----

// The controller of every class (handler id 0) and the script context.
// Classes 0 and 2 reserve 48 console bytes and use the first three fields;
// the owner pointer makes it longer here, so classes 1 and 3 (56 bytes)
// hold it whole and classes 0 and 2 the part they use.
struct SceneE08Context {
    FieldActor* source;
    RenderMatrix rootMatrix;  // the owner's first model matrix at the start
    int32_t spriteAsset;      // the effect sheet holding the room's image of type 46
    int16_t hitReload, hitTimer, hitRequest;
};
static_assert(sizeof(SceneE08Context) <= 56);
static_assert(offsetof(SceneE08Context, spriteAsset) + sizeof(int32_t) <= 48);

// A shaded ring as a slot keeps it: the ring geometry without its vertex
// pointer (the slot's own buffer follows the record).
struct SceneE08SlotRing {
    RenderColor color0;
    uint8_t pad03;
    RenderColor color1;
    uint8_t pad07;
    uint16_t mode;
    uint16_t extent0, extent1;
    int16_t offset;
    int16_t intensity;
    uint8_t pad[14];
};
static_assert(sizeof(SceneE08SlotRing) == 32);

struct SceneE08GlowRings {
    SceneE08SlotRing rings[2];
    int16_t ringScale[2];
    int16_t spriteScale[4];
    int16_t spriteAngle[4];
    int16_t intensity;
    uint8_t spare[38];
    GteShortVector vertices[2][32];
};
static_assert(sizeof(SceneE08GlowRings) == 636);

inline constexpr int kSceneE08ClusterParticles = 30;
struct SceneE08ParticleCluster {
    GteShortVector position[kSceneE08ClusterParticles];
    int16_t scale[kSceneE08ClusterParticles];
    int16_t angle[kSceneE08ClusterParticles];
    int16_t brightness[kSceneE08ClusterParticles];
    uint8_t kind[kSceneE08ClusterParticles];  // its first cell: 68, 76 or 88
    uint8_t row[kSceneE08ClusterParticles];
    uint8_t frame[kSceneE08ClusterParticles];
    uint8_t active[kSceneE08ClusterParticles];
    uint8_t delay[kSceneE08ClusterParticles];
    uint8_t count;  // particles still to finish
    uint8_t spare[31];
};
static_assert(sizeof(SceneE08ParticleCluster) == 602);

// Class 1's launch glows.
struct SceneEmitterSlots {
    GteShortVector position[4];
    int16_t scale[4];
    int16_t intensity[4];
    uint8_t cell[4], row[4], frame[4], active[4], delay[4];
    uint8_t count;
    uint8_t pad[3];
};
static_assert(sizeof(SceneEmitterSlots) == 72);

struct ScenePlayerOrb {
    GteShortVector position;  // the landing point
    GteShortVector start, anchor;
    uint8_t reserved[16];
    GteShortVector points[8];
    GteShortVector trailA[3];
    GteShortVector trailB[3];
    RenderColor head, tail;
    uint8_t pad[2];
    int32_t alpha;
    int32_t fade;  // frames since launch
    uint8_t delay;
    uint8_t active;  // 0 before launch, then 1 + frames since launch
    uint8_t count;
    uint8_t pad2;
};
static_assert(sizeof(ScenePlayerOrb) == 172);

struct SceneRingSpritesState {
    int16_t x, y, z;
    uint8_t reserved[2];
    int16_t size;
    int16_t depth;
    uint8_t ticks;
    uint8_t pad[3];
};
static_assert(sizeof(SceneRingSpritesState) == 16);

// Class 2.
struct SceneE08CentreGlow {
    int16_t offset[3];
    int16_t spare;
    int16_t scale;
    uint8_t spare2[6];
};
static_assert(sizeof(SceneE08CentreGlow) == 16);

inline constexpr int kSceneE08Ribbons = 16;
struct SceneMovingSlots {
    GteShortVector points[kSceneE08Ribbons][3];  // start, middle, end
    int32_t age[kSceneE08Ribbons];
    int16_t active[kSceneE08Ribbons];  // the spiral's state 0-2
    int16_t life[kSceneE08Ribbons];
    int16_t intensity[kSceneE08Ribbons];
    int16_t angle[kSceneE08Ribbons];
    int16_t width[kSceneE08Ribbons];   // the spiral's spin speed
    int16_t radius[kSceneE08Ribbons];  // the spiral's outer width
};
static_assert(sizeof(SceneMovingSlots) == 640);
struct SceneE08SpiralRibbons {
    SceneMovingSlots slots;
    int16_t inner[kSceneE08Ribbons];
};
static_assert(sizeof(SceneE08SpiralRibbons) == 672);

struct SceneE08ParticleSlots {
    uint8_t spare[8];
    GteShortVector rotation[4];
    int32_t life[4];
    int16_t intensity[4];
    uint8_t spare2[8];
    int16_t spin[4];
    int16_t spare3[4];
    int16_t grow;
    int16_t elapsed;
};
static_assert(sizeof(SceneE08ParticleSlots) == 92);

struct SceneE08RingEffect {
    uint8_t spare[8];
    int16_t rotation[3];
    int16_t spare2;
    int16_t firstScale;
    int16_t secondScale;
    uint8_t pad[4];
};
static_assert(sizeof(SceneE08RingEffect) == 24);

struct SceneE08ScreenFade {
    int16_t spare;
    int16_t level;
    uint8_t spare2[4];
};
static_assert(sizeof(SceneE08ScreenFade) == 8);

inline constexpr int kSceneE08OrbitParticles = 32;
struct SceneE08OrbitParticles {
    uint8_t active[kSceneE08OrbitParticles];
    uint8_t frame[kSceneE08OrbitParticles];
    int16_t angle[kSceneE08OrbitParticles];
    int16_t size[kSceneE08OrbitParticles];
    int16_t radius[kSceneE08OrbitParticles];
    uint8_t radialSpeed[kSceneE08OrbitParticles];
    uint8_t angularSpeed[kSceneE08OrbitParticles];
};
static_assert(sizeof(SceneE08OrbitParticles) == 320);

struct RoomFxSeed8 {
    int16_t x, y, z, pad;
};
struct SceneE08GlowModelState {
    int16_t spare;
    int16_t height;
    uint8_t spare2[4];
    RoomFxSeed8 rotation;
    int16_t scale[3];
    int16_t spare3;
    uint16_t intensity;
    uint8_t pad[2];
};
static_assert(sizeof(SceneE08GlowModelState) == 28);

inline constexpr int kSceneE08LimbBeams = 10;
struct SceneE08LimbBeams {
    uint8_t spare[12];
    uint16_t age[kSceneE08LimbBeams];
    uint8_t spare2[4];
    uint8_t active[kSceneE08LimbBeams];
    uint8_t pad[2];
};
static_assert(sizeof(SceneE08LimbBeams) == 48);

struct SceneLimbBeamShape {
    uint16_t rise, bend, reach, swing;  // signed offsets kept in halfwords
};
static_assert(sizeof(SceneLimbBeamShape) == 8);

// Class 3.
struct SceneE08PositionSample {
    int32_t x, y, z, spare;
};
struct SceneE08TrailGlow {
    SceneE08PositionSample sample[3];  // 0 is the current one
    GteShortVector rotation[3];
    GteShortVector scale[3];
    uint8_t spare[40];
    int16_t spare2;
    uint16_t speed;
    int16_t acceleration;
    uint8_t pad[2];
};
static_assert(sizeof(SceneE08TrailGlow) == 144);

struct SceneLayeredSpriteState {
    int32_t center[3];  // 16.16
    int32_t spare;
    int32_t velocity[3];  // 16.16 a frame
    int32_t spare2;
    RoomFxSeed8 initialSeed;  // the current rotation
    uint8_t direction;        // the side
    uint8_t spare3;
    uint16_t drift;
    int32_t phase;
    GteShortVector layers[5];
    RoomFxSeed8 layerSeeds[5];
    uint8_t own[96];
};
static_assert(sizeof(SceneLayeredSpriteState) == 224);

struct SceneE08SpinningGlow {
    int32_t position[3];
    int32_t spare;
    int16_t rotation[3];
    int16_t spare2;
    uint16_t scale;
    uint16_t shrink;
    int16_t intensity;
    uint8_t timer;
    uint8_t pad[5];
};
static_assert(sizeof(SceneE08SpinningGlow) == 36);

struct SceneE08ExpandingGlow {
    int32_t position[3];
    int32_t spare;
    int16_t scale;
    int16_t growth;
    int16_t intensity;
    uint8_t pad[2];
};
static_assert(sizeof(SceneE08ExpandingGlow) == 24);

struct SceneArmGlow {
    uint8_t spare[8];
    int16_t scale;
    uint16_t intensity;
    int16_t offsets[5][3];
    uint8_t pad[2];
};
static_assert(sizeof(SceneArmGlow) == 44);

// ---- Module state ----

// A sprite template whose last word holds one coordinate of class 2's
// strike centre.
struct SceneE08PositionedSprite {
    uint8_t r, g, b;
    uint8_t pad03;
    uint8_t cell;
    uint8_t clut;
    uint8_t flip;
    uint8_t pad07;
    int16_t offset;
    uint16_t depth;
    int32_t origin;
};
static_assert(sizeof(SceneE08PositionedSprite) == sizeof(FieldGlowSprite));

extern FieldGlowSprite g_SceneE08GlowRingsSprite;
extern FieldGlowSprite g_SceneE08ParticleClusterSprite;
extern FieldGlowSprite g_SceneE08GlowSpritesSprite;
extern FieldGlowSprite g_SceneE08PlayerOrbPointSprite;
extern FieldGlowSprite g_SceneE08RingSpritesFlashSprite;
extern FieldGlowSprite g_SceneE08RingSpritesGlowSprite;
extern FieldGlowSprite g_SceneE08CentreGlowSpriteRecord;
extern FieldGlowSprite g_SceneE08GlowModelHaloSprite;
extern FieldGlowSprite g_SceneE08TrailGlowSpriteRecord;
extern FieldGlowSprite g_SceneE08TrailGlowFloorSprite;
extern FieldGlowSprite g_SceneE08ArmGlowSprite;
extern SceneE08PositionedSprite g_SceneE08LayeredSpriteStorage;  // origin: the strike centre's x
extern SceneE08PositionedSprite g_SceneE08SpinningGlowStorage;   // origin: the strike centre's z

extern FieldRingGeometry g_SceneE08RingSpritesRings[2];
extern GteShortVector g_SceneE08RingSpritesSource[2 * 16];
extern FieldRingGeometry g_SceneE08RingEffectRings[2];
extern GteShortVector g_SceneE08RingEffectSource[2 * 64];

extern GteVector g_SceneE08PlayerOrbPointScale;
extern GteVector g_SceneE08RingSpritesFlashScale;
extern GteVector g_SceneE08RingSpritesGlowScale;
extern GteVector g_SceneE08LayeredSpriteScale;
extern GteShortVector g_SceneE08GlowRingsRotationSeed;
extern GteShortVector g_SceneE08PlayerOrbRotationSeed;
extern GteShortVector g_SceneE08RingSpritesRotation;
extern RenderColor g_SceneE08PlayerOrbTrailBColor;
extern RenderColor g_SceneE08ArmGlowHeadColor;
extern RenderColor g_SceneE08ArmGlowTailColor;
extern RenderColor g_SceneE08ScreenFadeColor;

extern RenderColorRampEntry g_SceneE08GlowRingsGlowRamp[4];
extern RenderColorRampEntry g_SceneE08GlowRingsRingRamp[4];
extern RenderColorRampEntry g_SceneE08PlayerOrbRamp[5];
extern RenderColorRampEntry g_SceneE08RadialRibbonsRamp[5];
extern RenderColorRampEntry g_SceneE08SpiralRibbonsRamp[5];
extern RenderColorRampEntry g_SceneE08OrbitParticlesRamp[6];
extern RenderColorRampEntry g_SceneE08LimbBeamsHeadRamp[5];
extern RenderColorRampEntry g_SceneE08LimbBeamsTailRamp[5];
extern RenderColorRampEntry g_SceneE08SpinningGlowRamp[3];

inline constexpr uint32_t kSceneE08GlowModelKey = 0x010D8704u;
extern FieldTexturedModel* g_SceneE08GlowModel;
extern uint16_t g_SceneE08LimbBeamAngles[kSceneE08LimbBeams];
extern SceneLimbBeamShape g_SceneE08LimbBeamOffsets[kSceneE08LimbBeams];

// The player's joints the limb beams reach for: beam i < 5 aims at entry i;
// the rest keep the joint of the last beam drawn before them (the root joint
// when none was).
inline constexpr int32_t kSceneE08BeamRootJoint = 2;
inline constexpr int32_t kSceneE08BeamJoints[5] = {18, 24, 28, 24, 28};
// The owner's joints the arm glow joins.
inline constexpr int32_t kSceneE08ArmJointA = 32;
inline constexpr int32_t kSceneE08ArmJointB = 22;
