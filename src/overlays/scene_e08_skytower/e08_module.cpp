// Event scene E08's module: the four classes' operations, scripts and lists,
// the module's shared records and their reset, the controllers every class
// starts first, and class 0's burst of glow rings and sparks.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "entity/entity.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "room_lib/room_attack.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"
#include "scene_e08_skytower/e08_parts.h"

// ---- Module state ----

FieldGlowSprite g_SceneE08GlowRingsSprite;
FieldGlowSprite g_SceneE08ParticleClusterSprite;
FieldGlowSprite g_SceneE08GlowSpritesSprite;
FieldGlowSprite g_SceneE08PlayerOrbPointSprite;
FieldGlowSprite g_SceneE08RingSpritesFlashSprite;
FieldGlowSprite g_SceneE08RingSpritesGlowSprite;
FieldGlowSprite g_SceneE08CentreGlowSpriteRecord;
FieldGlowSprite g_SceneE08GlowModelHaloSprite;
FieldGlowSprite g_SceneE08TrailGlowSpriteRecord;
FieldGlowSprite g_SceneE08TrailGlowFloorSprite;
FieldGlowSprite g_SceneE08ArmGlowSprite;
SceneE08PositionedSprite g_SceneE08LayeredSpriteStorage;
SceneE08PositionedSprite g_SceneE08SpinningGlowStorage;

FieldRingGeometry g_SceneE08RingSpritesRings[2];
GteShortVector g_SceneE08RingSpritesSource[2 * 16];
FieldRingGeometry g_SceneE08RingEffectRings[2];
GteShortVector g_SceneE08RingEffectSource[2 * 64];

GteVector g_SceneE08PlayerOrbPointScale;
GteVector g_SceneE08RingSpritesFlashScale;
GteVector g_SceneE08RingSpritesGlowScale;
GteVector g_SceneE08LayeredSpriteScale;
GteShortVector g_SceneE08GlowRingsRotationSeed;
GteShortVector g_SceneE08PlayerOrbRotationSeed;
GteShortVector g_SceneE08RingSpritesRotation;
RenderColor g_SceneE08PlayerOrbTrailBColor;
RenderColor g_SceneE08ArmGlowHeadColor;
RenderColor g_SceneE08ArmGlowTailColor;
RenderColor g_SceneE08ScreenFadeColor;

// The ramps are writable copies of the constant tables below; the reset restores them. Each must
// have as many entries as its table.
RenderColorRampEntry g_SceneE08GlowRingsGlowRamp[4];
RenderColorRampEntry g_SceneE08GlowRingsRingRamp[4];
RenderColorRampEntry g_SceneE08PlayerOrbRamp[5];
RenderColorRampEntry g_SceneE08RadialRibbonsRamp[5];
RenderColorRampEntry g_SceneE08SpiralRibbonsRamp[5];
RenderColorRampEntry g_SceneE08OrbitParticlesRamp[6];
RenderColorRampEntry g_SceneE08LimbBeamsHeadRamp[5];
RenderColorRampEntry g_SceneE08LimbBeamsTailRamp[5];
RenderColorRampEntry g_SceneE08SpinningGlowRamp[3];

FieldTexturedModel* g_SceneE08GlowModel;
uint16_t g_SceneE08LimbBeamAngles[kSceneE08LimbBeams];
SceneLimbBeamShape g_SceneE08LimbBeamOffsets[kSceneE08LimbBeams];

namespace {

using namespace roomfx;

// Stands in the last field of each ramp's closing entry. Ramp passes on a bare pointer without a
// length, so the end has to be marked in the data.
constexpr uint8_t kRampEnd = 255;

// The ramps' stored contents, written back by every reset.
constexpr RenderColorRampEntry k_GlowRingsGlowRamp[] = {
    {128, 200, 64, 10}, {200, 200, 64, 10}, {100, 255, 32, 10}, {0, 0, 0, kRampEnd}};
constexpr RenderColorRampEntry k_GlowRingsRingRamp[] = {
    {64, 200, 64, 10}, {200, 100, 64, 10}, {200, 255, 32, 10}, {0, 0, 0, kRampEnd}};
constexpr RenderColorRampEntry k_PlayerOrbRamp[] = {
    {255, 255, 0, 14}, {255, 255, 128, 8}, {80, 80, 255, 30}, {0, 0, 0, 200}, {0, 0, 0, kRampEnd}};
constexpr RenderColorRampEntry k_RadialRibbonsRamp[] = {
    {136, 32, 255, 7}, {64, 128, 160, 4}, {40, 40, 64, 10}, {0, 0, 0, 200}, {0, 0, 0, kRampEnd}};
constexpr RenderColorRampEntry k_SpiralRibbonsRamp[] = {
    {136, 32, 255, 8}, {64, 178, 160, 8}, {40, 40, 128, 30}, {0, 0, 0, 200}, {0, 0, 0, kRampEnd}};
constexpr RenderColorRampEntry k_OrbitParticlesRamp[] = {{0, 0, 0, 10},       {0, 32, 100, 14}, {120, 255, 255, 8},
                                                         {255, 255, 255, 10}, {28, 64, 20, 10}, {0, 0, 0, kRampEnd}};
constexpr RenderColorRampEntry k_LimbBeamsHeadRamp[] = {
    {64, 128, 255, 1}, {64, 128, 255, 10}, {240, 160, 128, 10}, {0, 0, 128, 10}, {0, 0, 0, kRampEnd}};
constexpr RenderColorRampEntry k_LimbBeamsTailRamp[] = {
    {0, 0, 0, 1}, {0, 0, 0, 5}, {128, 240, 240, 10}, {16, 64, 128, 10}, {0, 0, 0, kRampEnd}};
// Unlike the other ramps, this one closes on grey instead of black, so its final entry does not
// fade the colour out.
constexpr RenderColorRampEntry k_SpinningGlowRamp[] = {{50, 64, 0, 14}, {100, 90, 0, 10}, {64, 64, 64, kRampEnd}};

// Both arrays share the one size parameter, so a ramp and a stored table of different lengths fail
// to compile instead of being copied past the end.
template <size_t N>
void Rewrite(RenderColorRampEntry (&ramp)[N], const RenderColorRampEntry (&stored)[N]) {
    std::copy(std::begin(stored), std::end(stored), std::begin(ramp));
}

// Class 0: the controller and the glow rings at once, the particle cluster
// 11 frames later, and the end in the frame after.
const uint32_t k_Class0Script[] = {
    Start(0), Set(0, 0),
    Beq(0, 4, 0), Beq(0, 7, 1), Add(0, 1), Wait(0), Jmp(-5),  // loop
    Start(1), Wait(10), Start(2), Jmp(-7),
    kEnd,
};
// Jump offsets count from the word after the jump. Beq(0, 4, 0) is word 2 and lands on word 7,
// Start(1); the Jmp(-7) in word 10 returns to word 4, Add(0, 1). A word added or removed shifts
// each jump that crosses it, and the assert catches just the changed length.
static_assert(std::size(k_Class0Script) == kSceneE08Class0Words);

// The slot sizes by handler id.
constexpr uint16_t k_FadeSizes[4] = {48, 636, 602, 0xFFFF};
// Entry 0 is the controller's slot, the others follow the handler lists below. The closing 0xFFFF
// is needed because UpdatePass receives the sizes as a pointer without a count.
constexpr uint16_t k_OrbSizes[5] = {56, 72, 172, 16, 0xFFFF};
constexpr uint16_t k_SlotsSizes[11] = {48, 16, 640, 92, 24, 672, 8, 320, 28, 48, 0xFFFF};
constexpr uint16_t k_LayeredSizes[7] = {56, 144, 224, 36, 24, 44, 0xFFFF};

// ---- The classes' common operations: no owner-status gate ----

FieldFxObject* ObjectOf(PmSlotHeader* slot) { return reinterpret_cast<FieldFxObject*>(slot); }

// Hands over the class's draw list; the drawing itself is left to the handlers in it.
int32_t DrawPass(PmSlotHeader* slot, const FieldFxHandler* draw) {
    FieldFx_Register(ObjectOf(slot), draw);
    return 0;
}

// One pass for a class: the live slots are updated first, then the script runs and may start new
// ones. A slot started by the script therefore gets its first update in the next pass, after its
// init has filled it.
int32_t UpdatePass(PmSlotHeader* slot, const FieldFxHandler* update, const FieldFxHandler* init,
                   const uint16_t* sizes) {
    FieldFxObject* object = ObjectOf(slot);
    // Both calls are made before either result is tested, so the script still runs in a pass in
    // which the slot update returned -1. A -1 from one of them is enough to close the target.
    const int32_t updated = FieldFx_UpdateSlots(object, update);
    const int32_t ran = FieldFx_RunScript(object, init, sizes);
    if (updated == -1 || ran == -1) RoomLib_CloseTarget(slot);
    return 0;
}

}  // namespace

// The extern is needed for other files to link to this: a const object at namespace scope is
// otherwise local to its file in C++.
extern const RoomObjectScript g_RoomScript__scene_e08_skytower = {k_Class0Script, kSceneE08Class0Words};

// Class 1: seven orbs at script frames 34 to 46, each with delay 6 and its
// yaw offset; the end at frame 50.
const uint32_t g_SceneE08OrbScript[kSceneE08OrbWords] = {
    Set(1, 6),       Start(0),       Set(0, 0),
    Set(2, 0),       Beq(0, 18, 34), Set(2, 100),     Beq(0, 16, 36), Set(2, -100), Beq(0, 14, 38),  // loop
    Set(2, 200),     Beq(0, 12, 40), Set(2, -200),    Beq(0, 10, 42), Set(2, 300),  Beq(0, 8, 44),
    Set(2, -300),    Beq(0, 6, 46),  Beq(0, 7, 50),
    Add(0, 1),       Wait(0),        Jmp(-18),  // next
    Start(1),        Jmp(-5),        Start(2),        Jmp(-7),
    kEnd,
};

// Class 2: the controller and the limb beams; 31 frames later the decision
// the limb beams wrote into variable 1; on a strike the particle slots,
// radial ribbons, spiral ribbons, ring effect, glow model and screen fade
// at 0, 5, 15, 75, 120 and 145, the end at 250.
const uint32_t g_SceneE08SlotsScript[kSceneE08SlotsWords] = {
    Set(0, 0),       Store(0, 1),     Start(0),        Set(0, 0),       Start(9),       Wait(30),
    Load(1, 1),      Beq(1, 26, 0),   Beq(1, 1, 1),    Jmp(24),
    Beq(0, 17, 0),   Beq(0, 12, 5),   Beq(0, 13, 15),  Beq(0, 16, 75),  Beq(0, 17, 120), Beq(0, 6, 145),  // loop
    Beq(0, 17, 250),
    Add(0, 1),       Wait(0),         Jmp(-10),  // next
    Start(7),        Jmp(-5),         Start(6),        Jmp(-7),         Start(2),       Jmp(-9),
    Start(5),        Jmp(-11),        Start(3),        Jmp(-13),        Start(4),       Jmp(-15),
    Start(8),        Jmp(-17),
    kEnd,
};

// Class 3: the controller and the arm glow; the trail glow at 2, spinning
// glows at 10, 18 and 26, the two fireballs at 20, expanding glows at 24
// and 28, the end at 110.
const uint32_t g_SceneE08LayeredSpriteScript[kSceneE08LayeredSpriteWords] = {
    Start(0),        Start(5),        Set(0, 0),
    Beq(0, 10, 2),   Beq(0, 18, 10),  Beq(0, 17, 18),  Beq(0, 16, 26),  Beq(0, 8, 20),  Beq(0, 16, 24),  // loop
    Beq(0, 15, 28),  Beq(0, 16, 110),
    Add(0, 1),       Wait(0),         Jmp(-11),  // next
    Start(1),        Jmp(-5),
    Set(2, 28),      Set(3, 0),       Start(2),        Set(2, 60),      Set(3, 1),      Start(2),        Jmp(-12),
    Start(3),        Jmp(-14),        Start(4),        Jmp(-16),
    kEnd,
};

const FieldFxHandler g_RoomInitList__scene_e08_skytower[3] = {SceneE08_InitContext, SceneE08_InitGlowRings,
                                                              SceneE08_InitParticleCluster};
// The init, update, draw and size lists are parallel: a handler's place in them is the number the
// script gives to Start. Changing the order in one list means changing all four and the script.
const FieldFxHandler g_RoomUpdateList__scene_e08_skytower[3] = {SceneE08_UpdateContext, SceneE08_UpdateGlowRings,
                                                                SceneE08_UpdateParticleCluster};
const FieldFxHandler g_RoomDrawList__scene_e08_skytower[3] = {SceneE08_DrawContext, SceneE08_DrawGlowRings,
                                                              SceneE08_DrawParticleCluster};
// Built from the constexpr sizes, so the list used at run time and the static_asserts below cannot
// drift apart.
const uint16_t g_SceneE08FadeSpawnLayout[4] = {k_FadeSizes[0], k_FadeSizes[1], k_FadeSizes[2], k_FadeSizes[3]};

// The class 1 script sets register 2 to the yaw offset and register 1 to the delay before it runs
// Start(2), the player orb.
const FieldFxHandler g_SceneE08OrbInitList[4] = {SceneE08_InitOrbContext, SceneE08_InitFadeSlots,
                                                 SceneE08_InitPlayerOrb, SceneE08_InitRingSprites};
const FieldFxHandler g_SceneE08OrbUpdateList[4] = {SceneE08_UpdateOrbContext, SceneE08_UpdateFadeSlots,
                                                   SceneE08_UpdatePlayerOrb, SceneE08_UpdateRingSprites};
const FieldFxHandler g_SceneE08OrbDrawList[4] = {SceneE08_DrawOrbContext, SceneE08_DrawFadeSlots,
                                                 SceneE08_DrawPlayerOrb, SceneE08_DrawRingSprites};
const uint16_t g_SceneE08OrbSpawnLayout[5] = {k_OrbSizes[0], k_OrbSizes[1], k_OrbSizes[2], k_OrbSizes[3], k_OrbSizes[4]};

const FieldFxHandler g_SceneE08SlotsInitList[10] = {
    SceneE08_InitSlotsContext,   SceneE08_InitCentreGlow, SceneE08_InitRadialRibbons, SceneE08_InitParticleSlots,
    SceneE08_InitRingEffect,     SceneE08_InitSpiralRibbons, SceneE08_InitScreenFade, SceneE08_InitOrbitParticles,
    SceneE08_InitGlowModel,      SceneE08_InitLimbBeams};
// Ids follow the list order, not the order of appearance: the script begins with Start(9), the
// limb beams, and on a strike goes on with 3, 2, 5, 4, 8 and 6.
const FieldFxHandler g_SceneE08SlotsUpdateList[10] = {
    SceneE08_UpdateSlotsContext,   SceneE08_UpdateCentreGlow,    SceneE08_UpdateRadialRibbons,
    SceneE08_UpdateParticleSlots,  SceneE08_UpdateRingEffect,    SceneE08_UpdateSpiralRibbons,
    SceneE08_UpdateScreenFade,     SceneE08_UpdateOrbitParticles, SceneE08_UpdateGlowModel,
    SceneE08_UpdateLimbBeams};
const FieldFxHandler g_SceneE08SlotsDrawList[10] = {
    SceneE08_DrawSlotsContext,   SceneE08_DrawCentreGlow, SceneE08_DrawRadialRibbons, SceneE08_DrawParticleSlots,
    SceneE08_DrawRingEffect,     SceneE08_DrawSpiralRibbons, SceneE08_DrawScreenFade, SceneE08_DrawOrbitParticles,
    SceneE08_DrawGlowModel,      SceneE08_DrawLimbBeams};
const uint16_t g_SceneE08SlotsSpawnLayout[11] = {k_SlotsSizes[0], k_SlotsSizes[1], k_SlotsSizes[2], k_SlotsSizes[3], k_SlotsSizes[4], k_SlotsSizes[5], k_SlotsSizes[6], k_SlotsSizes[7], k_SlotsSizes[8], k_SlotsSizes[9], k_SlotsSizes[10]};

// In the class 3 script Start(2) is a fireball, Start(3) a spinning glow, Start(4) an expanding
// glow and Start(5) the arm glow, which comes right after the controller.
const FieldFxHandler g_SceneE08LayeredSpriteInitList[6] = {
    SceneE08_InitLayeredSpriteContext, SceneE08_InitTrailGlow,     SceneE08_InitLayeredSprite,
    SceneE08_InitSpinningGlow,         SceneE08_InitExpandingGlow, SceneE08_InitArmGlow};
const FieldFxHandler g_SceneE08LayeredSpriteUpdateList[6] = {
    SceneE08_UpdateLayeredSpriteContext, SceneE08_UpdateTrailGlow,     SceneE08_UpdateLayeredSprite,
    SceneE08_UpdateSpinningGlow,         SceneE08_UpdateExpandingGlow, SceneE08_UpdateArmGlow};
const FieldFxHandler g_SceneE08LayeredSpriteDrawList[6] = {
    SceneE08_DrawLayeredSpriteContext, SceneE08_DrawTrailGlow,     SceneE08_DrawLayeredSprite,
    SceneE08_DrawSpinningGlow,         SceneE08_DrawExpandingGlow, SceneE08_DrawArmGlow};
const uint16_t g_SceneE08LayeredSpriteSpawnLayout[7] = {k_LayeredSizes[0], k_LayeredSizes[1], k_LayeredSizes[2], k_LayeredSizes[3], k_LayeredSizes[4], k_LayeredSizes[5], k_LayeredSizes[6]};

// Each class's records fit the arena with everything it ever starts live at
// once (its scripts start each slot once, the orbs their glows and impacts).
static_assert(RoomFx_SizesFit(k_FadeSizes, {1, 1, 1}));
// The counts go by handler id and have to follow the scripts. Here one controller and seven of
// each other slot take 56 + 7 * (72 + 172 + 16) = 1876 bytes of slot data.
static_assert(RoomFx_SizesFit(k_OrbSizes, {1, 7, 7, 7}));
static_assert(RoomFx_SizesFit(k_SlotsSizes, {1, 0, 1, 1, 1, 1, 1, 0, 1, 1}));
// One sweep, two fireballs, three spinning glows, two expanding glows and one arm glow beside the
// controller: 848 bytes of slot data. One more Start in the class 3 script needs a higher count
// here.
static_assert(RoomFx_SizesFit(k_LayeredSizes, {1, 1, 2, 3, 2, 1}));
static_assert(sizeof(SceneE08GlowRings) == k_FadeSizes[1] &&
              sizeof(SceneE08ParticleCluster) == k_FadeSizes[2]);
// The controller's slot holds the shared context and may be larger than it, hence the <=. The
// other records must match their slot size exactly, so a field added to one of them stops the
// build until the size table is changed too.
static_assert(sizeof(SceneE08Context) <= k_OrbSizes[0] &&
              sizeof(SceneEmitterSlots) == k_OrbSizes[1] &&
              sizeof(ScenePlayerOrb) == k_OrbSizes[2] &&
              sizeof(SceneRingSpritesState) == k_OrbSizes[3]);
static_assert(sizeof(SceneE08CentreGlow) == k_SlotsSizes[1] &&
              sizeof(SceneMovingSlots) == k_SlotsSizes[2] &&
              sizeof(SceneE08ParticleSlots) == k_SlotsSizes[3] &&
              sizeof(SceneE08RingEffect) == k_SlotsSizes[4] &&
              sizeof(SceneE08SpiralRibbons) == k_SlotsSizes[5] &&
              sizeof(SceneE08ScreenFade) == k_SlotsSizes[6] &&
              sizeof(SceneE08OrbitParticles) == k_SlotsSizes[7] &&
              sizeof(SceneE08GlowModelState) == k_SlotsSizes[8] &&
              sizeof(SceneE08LimbBeams) == k_SlotsSizes[9]);
static_assert(sizeof(SceneE08Context) <= k_LayeredSizes[0] &&
              sizeof(SceneE08TrailGlow) == k_LayeredSizes[1] &&
              sizeof(SceneLayeredSpriteState) == k_LayeredSizes[2] &&
              sizeof(SceneE08SpinningGlow) == k_LayeredSizes[3] &&
              sizeof(SceneE08ExpandingGlow) == k_LayeredSizes[4] &&
              sizeof(SceneArmGlow) == k_LayeredSizes[5]);

// ---- Operations ----

int32_t SceneE08_RegisterDrawList(PmSlotHeader* slot) { return DrawPass(slot, g_RoomDrawList__scene_e08_skytower); }
// Each call is a whole pass through UpdatePass, slots first and then the script, not a one-time
// start.
int32_t SceneE08_StartModule(PmSlotHeader* slot) {
    return UpdatePass(slot, g_RoomUpdateList__scene_e08_skytower, g_RoomInitList__scene_e08_skytower,
                      g_SceneE08FadeSpawnLayout);
}

// Classes 1 to 3 carry their own named copies of the common operations.
#define SCENE_E08_CLASS_OPS(Name, script, words, draw, update, init, sizes)                                     \
    void SceneE08_##Name##Nop0() {}                                                                             \
    void SceneE08_##Name##Nop6() {}                                                                             \
    void SceneE08_##Name##PlantScript(PmSlotHeader* slot) { RoomLib_PlantScriptWith(slot, script, words); }     \
    int32_t SceneE08_##Name##Spawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c,          \
                                    intptr_t d) {                                                               \
        return RoomLib_Spawn6(slot, op, a, b, c, d);                                                            \
    }                                                                                                           \
    int32_t SceneE08_##Name##Register(PmSlotHeader* slot) { return DrawPass(slot, draw); }                      \
    int32_t SceneE08_##Name##Start(PmSlotHeader* slot) { return UpdatePass(slot, update, init, sizes); }        \
    int32_t SceneE08_##Name##Close(PmSlotHeader* slot) { return RoomLib_CloseTarget(slot); }

// Each use defines seven functions whose names are pasted together, such as SceneE08_OrbStart and
// SceneE08_OrbClose. A text search finds those names in the class table below but not at a
// definition.
SCENE_E08_CLASS_OPS(Orb, g_SceneE08OrbScript, kSceneE08OrbWords, g_SceneE08OrbDrawList, g_SceneE08OrbUpdateList,
                    g_SceneE08OrbInitList, g_SceneE08OrbSpawnLayout)
SCENE_E08_CLASS_OPS(Slots, g_SceneE08SlotsScript, kSceneE08SlotsWords, g_SceneE08SlotsDrawList,
                    g_SceneE08SlotsUpdateList, g_SceneE08SlotsInitList, g_SceneE08SlotsSpawnLayout)
SCENE_E08_CLASS_OPS(LayeredSprite, g_SceneE08LayeredSpriteScript, kSceneE08LayeredSpriteWords,
                    g_SceneE08LayeredSpriteDrawList, g_SceneE08LayeredSpriteUpdateList,
                    g_SceneE08LayeredSpriteInitList, g_SceneE08LayeredSpriteSpawnLayout)
#undef SCENE_E08_CLASS_OPS

extern const PmCommand g_SceneE08Classes[4] = {
    {RoomLib_ClassNop0, RoomLib_PlantScript__scene_e08_skytower, RoomLib_Spawn6, SceneE08_RegisterDrawList,
     SceneE08_StartModule, RoomLib_CloseTarget, RoomLib_ClassNop6},
    {SceneE08_OrbNop0, SceneE08_OrbPlantScript, SceneE08_OrbSpawn6, SceneE08_OrbRegister, SceneE08_OrbStart,
     SceneE08_OrbClose, SceneE08_OrbNop6},
    {SceneE08_SlotsNop0, SceneE08_SlotsPlantScript, SceneE08_SlotsSpawn6, SceneE08_SlotsRegister,
     SceneE08_SlotsStart, SceneE08_SlotsClose, SceneE08_SlotsNop6},
    {SceneE08_LayeredSpriteNop0, SceneE08_LayeredSpritePlantScript, SceneE08_LayeredSpriteSpawn6,
     SceneE08_LayeredSpriteRegister, SceneE08_LayeredSpriteStart, SceneE08_LayeredSpriteClose,
     SceneE08_LayeredSpriteNop6},
};

// ---- Reset ----

void SceneE08_ResetModule() {
    // Clears the sprite templates. They are usable again once a controller's init has filled those
    // of its class, so a class must run its controller before its other handlers draw.
    for (FieldGlowSprite* t :
         {&g_SceneE08GlowRingsSprite, &g_SceneE08ParticleClusterSprite, &g_SceneE08GlowSpritesSprite,
          &g_SceneE08PlayerOrbPointSprite, &g_SceneE08RingSpritesFlashSprite, &g_SceneE08RingSpritesGlowSprite,
          &g_SceneE08CentreGlowSpriteRecord, &g_SceneE08GlowModelHaloSprite, &g_SceneE08TrailGlowSpriteRecord,
          &g_SceneE08TrailGlowFloorSprite, &g_SceneE08ArmGlowSprite})
        *t = FieldGlowSprite{};
    // Also zeroes the two origin fields that CentreX and CentreZ read.
    g_SceneE08LayeredSpriteStorage = SceneE08PositionedSprite{};
    g_SceneE08SpinningGlowStorage = SceneE08PositionedSprite{};
    for (FieldRingGeometry& r : g_SceneE08RingSpritesRings) r = FieldRingGeometry{};
    for (FieldRingGeometry& r : g_SceneE08RingEffectRings) r = FieldRingGeometry{};
    std::memset(g_SceneE08RingSpritesSource, 0, sizeof g_SceneE08RingSpritesSource);
    std::memset(g_SceneE08RingEffectSource, 0, sizeof g_SceneE08RingEffectSource);
    std::memset(g_SceneE08LimbBeamAngles, 0, sizeof g_SceneE08LimbBeamAngles);
    std::memset(g_SceneE08LimbBeamOffsets, 0, sizeof g_SceneE08LimbBeamOffsets);
    // Just forgets the pointer; nothing is released here.
    g_SceneE08GlowModel = nullptr;

    // Scales are fixed point with 4096 as 1.0, so 400 is a little under a tenth of full size.
    g_SceneE08PlayerOrbPointScale = GteVector{400, 400, 400, 0};
    g_SceneE08RingSpritesFlashScale = GteVector{1800, 1800, 1800, 0};
    g_SceneE08RingSpritesGlowScale = GteVector{2400, 2400, 2400, 0};
    // The fireball draw takes the x value for all three axes, so changing y or z here does not
    // alter the fireball.
    g_SceneE08LayeredSpriteScale = GteVector{1224, 1224, 1224, 0};
    g_SceneE08GlowRingsRotationSeed = GteShortVector{};
    g_SceneE08PlayerOrbRotationSeed = GteShortVector{};
    // Angles count 4096 to a full turn; 1024 about x is a quarter turn.
    g_SceneE08RingSpritesRotation = GteShortVector{1024, 0, 0, 0};
    g_SceneE08PlayerOrbTrailBColor = RenderColor{16, 16, 16};
    g_SceneE08ArmGlowHeadColor = RenderColor{32, 64, 128};
    g_SceneE08ArmGlowTailColor = RenderColor{64, 32, 128};
    g_SceneE08ScreenFadeColor = RenderColor{255, 255, 255};

    // Restores the ramps from their constant tables, so a colour changed at run time does not
    // outlast a reset.
    Rewrite(g_SceneE08GlowRingsGlowRamp, k_GlowRingsGlowRamp);
    Rewrite(g_SceneE08GlowRingsRingRamp, k_GlowRingsRingRamp);
    Rewrite(g_SceneE08PlayerOrbRamp, k_PlayerOrbRamp);
    Rewrite(g_SceneE08RadialRibbonsRamp, k_RadialRibbonsRamp);
    Rewrite(g_SceneE08SpiralRibbonsRamp, k_SpiralRibbonsRamp);
    Rewrite(g_SceneE08OrbitParticlesRamp, k_OrbitParticlesRamp);
    Rewrite(g_SceneE08LimbBeamsHeadRamp, k_LimbBeamsHeadRamp);
    Rewrite(g_SceneE08LimbBeamsTailRamp, k_LimbBeamsTailRamp);
    Rewrite(g_SceneE08SpinningGlowRamp, k_SpinningGlowRamp);
}

// ---- What the handlers share ----

namespace e08 {

// Takes the point from the matrix that StartController copied, not from the living joint, so an
// effect placed here does not by itself follow an owner that moves on. Without a context it gives
// the world origin.
GteShortVector OwnerPoint() {
    const SceneE08Context* c = Context();
    if (c == nullptr) return GteShortVector{};
    return GteShortVector{int16_t(c->rootMatrix.translation[0]), int16_t(c->rootMatrix.translation[1]),
                          int16_t(c->rootMatrix.translation[2]), 0};
}

// Gives -1 when there is no context, as the sheet is looked up by the controller at its start.
int32_t Sheet() {
    const SceneE08Context* c = Context();
    return c != nullptr ? c->spriteAsset : -1;
}

// Sets the class's sprite sheet together with the cell size. Draw handlers call it before their
// sprites, because the effects use different cell sizes and each call replaces the last one's
// state.
void SpriteState(int32_t cell_w, int32_t cell_h) { RoomFx_SpriteState(Sheet(), 16, 2, cell_w, cell_h); }

// The centre's x and z are kept in the origin fields of two sprite records that otherwise serve
// class 3. The draws shown for that class change no origin, so code that edits those records must
// leave the field alone.
int32_t CentreX() { return g_SceneE08LayeredSpriteStorage.origin; }
int32_t CentreZ() { return g_SceneE08SpinningGlowStorage.origin; }

// Places and scales without turning. A factor of 4096 leaves an axis at its size, which is what
// the flat glows pass for z.
GteMatrix Scaled(int32_t sx, int32_t sy, int32_t sz, int32_t x, int32_t y, int32_t z) {
    GteMatrix m = RoomFx_At(x, y, z);
    RoomFx_Scale(&m, sx, sy, sz);
    return m;
}

// The order matters. RotMatrix overwrites the 3x3 part but leaves the translation, so the position
// may be set before it, while a scale applied before it would be lost.
GteMatrix Turned(const GteShortVector& r, int32_t sx, int32_t sy, int32_t sz, int32_t x, int32_t y, int32_t z) {
    GteMatrix m = RoomFx_At(x, y, z);
    RotMatrix(&r, &m);
    RoomFx_Scale(&m, sx, sy, sz);
    return m;
}

// Copies the fields the two records have in common and leaves out the origin. The result is a
// separate sprite, so a caller can change it without touching the stored record.
FieldGlowSprite AsSprite(const SceneE08PositionedSprite& p) {
    FieldGlowSprite s{};
    s.r = p.r;
    s.g = p.g;
    s.b = p.b;
    s.cell = p.cell;
    s.clut = p.clut;
    s.flip = p.flip;
    s.offset = p.offset;
    s.depth = p.depth;
    return s;
}

// Turns the controller's own slot data into the shared context, so the other handlers of the class
// depend on that slot staying alive. The owner is stored before its joint is read, and the root
// matrix is copied by value, which fixes the point that OwnerPoint returns.
SceneE08Context* StartController(FieldFxObject* object, void* data, bool contact) {
    auto* c = static_cast<SceneE08Context*>(data);
    FieldFx_SetScriptContext(c);
    c->source = RoomFx_Owner(object);
    std::memcpy(&c->rootMatrix, RoomFx_Joint(c->source, 0), sizeof c->rootMatrix);
    c->spriteAsset = RoomFx_Sheet(46);
    // Class 0 passes false and does not tick contact in its update, so its context gets no reload
    // value. Class 3 passes true and gets 30.
    if (contact) {
        c->hitReload = 30;
        c->hitRequest = 0;
    }
    return c;
}

// Returns the colour of a ramp at a step, for which the handlers pass their slot counter. The
// result starts as black before the ramp is read.
RenderColor Ramp(const RenderColorRampEntry* ramp, uint32_t step) {
    RenderColor c{};
    FieldFx_InterpolateColorRamp(ramp, step, &c);
    return c;
}

// The first argument is the texture depth of GetTPage, 0 for 4-bit and 1 for 8-bit texels. The
// page's x is fixed at 832, so callers choose between pages by y alone.
int32_t Page(int32_t eight_bit, int32_t y) { return GetTPage(eight_bit, 0, 832, y); }
int32_t Clut(int32_t y) { return GetClut(0, y); }

// Fills the description first and builds last, since the build reads it through the pointer. The
// returned copy still points to the caller's vertex buffer, so that buffer must be large enough
// for the segments and must outlive the geometry.
FieldRingGeometry Ring(GteShortVector* source, uint16_t segments, uint16_t extent0, uint16_t extent1,
                       int16_t offset, RenderColor inner, RenderColor outer) {
    FieldRingGeometry g{};
    g.source = source;
    g.color0 = inner;
    g.color1 = outer;
    // The segment count travels in the field named mode.
    g.mode = segments;
    g.extent0 = extent0;
    g.extent1 = extent1;
    g.offset = offset;
    g.intensity = 128;
    FieldFx_BuildRingGeometry(&g);
    return g;
}

// Drops the 16-bit fraction of the player's fixed-point position. With no player entity it returns
// the world origin, which a caller cannot tell from a player standing there.
GteShortVector PlayerPoint() {
    const FieldActor* p = g_PlayerEntity;
    if (p == nullptr) return GteShortVector{};
    return GteShortVector{int16_t(p->pos_x >> 16), int16_t(p->pos_y >> 16), int16_t(p->pos_z >> 16), 0};
}

// Reads the joint as it is at the moment of the call, so calling it in each draw makes an effect
// follow the animation.
GteShortVector JointPoint(const FieldActor* actor, int32_t index) {
    const RenderMatrix* m = RoomFx_Joint(actor, index);
    return GteShortVector{int16_t(m->translation[0]), int16_t(m->translation[1]), int16_t(m->translation[2]), 0};
}

void Sound(int32_t id) { RoomAttack_TableSound(id, 0); }

}  // namespace e08

// ---- Class 0: controller, glow rings, particle cluster ----

int32_t SceneE08_InitContext(FieldFxObject* object, FieldFxSlot*, void* data) {
    e08::StartController(object, data, false);
    // The two templates differ in a single argument, -30 against -400. The draws later overwrite
    // depth in both, the colour in the first, and the cell and clut in the second.
    e08::SetTemplate(&g_SceneE08GlowRingsSprite, 160, 128, 240, 70, 3, 0, -30, 128);
    e08::SetTemplate(&g_SceneE08ParticleClusterSprite, 160, 128, 240, 70, 3, 0, -400, 128);
    return 0;
}

int32_t SceneE08_UpdateContext(FieldFxObject*, FieldFxSlot* slot, void*) {
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t SceneE08_DrawContext(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Builds two rings of 16 segments into vertex buffers inside the slot itself and keeps the rest of
// each description beside them. The source pointer is not stored; the draw points to the slot's
// own vertices again.
int32_t SceneE08_InitGlowRings(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneE08GlowRings*>(data);
    for (int i = 0; i < 2; ++i) {
        const FieldRingGeometry built =
            e08::Ring(g->vertices[i], 16, 1300, 800, 0, RenderColor{0, 0, 0}, RenderColor{0, 0, 0});
        SceneE08SlotRing& r = g->rings[i];
        r = SceneE08SlotRing{};
        r.color0 = built.color0;
        r.color1 = built.color1;
        r.mode = built.mode;
        r.extent0 = built.extent0;
        r.extent1 = built.extent1;
        r.offset = built.offset;
        r.intensity = built.intensity;
    }
    g->ringScale[0] = 700;
    g->ringScale[1] = 1400;
    for (int i = 0; i < 4; ++i) {
        // Staggers the four glows at scales 0, 300, 600 and 900, each a quarter turn of 1024 on
        // from the last, so they open one behind the other.
        g->spriteScale[i] = int16_t(300 * i);
        g->spriteAngle[i] = int16_t(1024 * i);
    }
    g->intensity = 128;
    return 0;
}

// The glows grow and spin while the rings close in, so the burst moves outward and inward at once.
// The slot ends by its counter, whatever sizes have been reached.
int32_t SceneE08_UpdateGlowRings(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<SceneE08GlowRings*>(data);
    for (int i = 0; i < 4; ++i) {
        g->spriteScale[i] = int16_t(g->spriteScale[i] + 60);
        g->spriteAngle[i] = int16_t(g->spriteAngle[i] + 128);
    }
    for (int16_t& s : g->ringScale) {
        s = int16_t(s - 30);
        // Once below 0 a ring is held at -30. The first ring gets there in the 24th update, from
        // 700 by way of 10 and -20; the second starts at 1400 and is still about 200 wide when the
        // slot ends.
        if (s < 0) s = -30;
    }
    // Stops at 2. From 128 that would take 63 updates, so the slot ends at counter 40 with a good
    // third of the intensity left.
    if (g->intensity > 2) g->intensity = int16_t(g->intensity - 2);
    if (slot->counter >= 40) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawGlowRings(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<SceneE08GlowRings*>(data);
    const GteShortVector at = e08::OwnerPoint();
    e08::SpriteState(32, 32);
    const RenderColor glow = e08::Ramp(g_SceneE08GlowRingsGlowRamp, slot->counter);
    g_SceneE08GlowRingsSprite.r = glow.r;
    g_SceneE08GlowRingsSprite.g = glow.g;
    g_SceneE08GlowRingsSprite.b = glow.b;
    g_SceneE08GlowRingsSprite.depth = uint16_t(g->intensity);
    for (int i = 0; i < 4; ++i) {
        // Works on a copy, so the angle of one glow does not stay behind in the shared rotation
        // seed.
        GteShortVector seed = g_SceneE08GlowRingsRotationSeed;
        seed.vz = g->spriteAngle[i];
        GteMatrix m = e08::Turned(seed, g->spriteScale[i], g->spriteScale[i], g->spriteScale[i], at.vx, at.vy, at.vz);
        FieldFx_DrawGlowSprite(&g_SceneE08GlowRingsSprite, &m, 1);
    }
    // Only the outer colour runs through the ramp; the inner one stays the black set by the init,
    // so the rings shade off towards one edge.
    const RenderColor outer = e08::Ramp(g_SceneE08GlowRingsRingRamp, slot->counter);
    for (int i = 0; i < 2; ++i) {
        const SceneE08SlotRing& r = g->rings[i];
        // Puts the full description together anew in each draw, from the stored fields and the
        // slot's vertex buffer.
        FieldRingGeometry ring{};
        ring.source = g->vertices[i];
        ring.color0 = r.color0;
        ring.color1 = outer;
        ring.mode = r.mode;
        ring.extent0 = r.extent0;
        ring.extent1 = r.extent1;
        ring.offset = r.offset;
        ring.intensity = r.intensity;
        GteMatrix m = e08::Scaled(g->ringScale[i], g->ringScale[i], g->ringScale[i], at.vx, at.vy, at.vz);
        FieldFx_DrawShadedRing(&ring, &m, 1);
    }
    return 0;
}

// Scatters the particles, sets each one's kind and gives it a random delay, so that they light up
// one after another. The first four are the growing kind 68; the rest fall to kind 88 or 76 by the
// lowest random bit.
int32_t SceneE08_InitParticleCluster(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<SceneE08ParticleCluster*>(data);
    for (int i = 0; i < kSceneE08ClusterParticles; ++i) {
        // World coordinates around the origin, not around the owner.
        p->position[i].vx = int16_t(RoomFx_Rand() % 800 - 200);
        p->position[i].vy = 0;
        p->position[i].vz = int16_t(RoomFx_Rand() % 600 - 300);
        p->position[i].pad = 0;
        p->frame[i] = 0;
        p->active[i] = 0;
        // Must not be 0: the update activates a particle when its delay counts down to 0, so one
        // that began at 0 would not start, and the slot would wait for it without end. A
        // non-negative draw gives 2 to 51.
        p->delay[i] = uint8_t(RoomFx_Rand() % 50 + 2);
        p->angle[i] = 0;
        if (i < 4) {
            p->brightness[i] = 128;
            p->kind[i] = 68;
            p->row[i] = 2;
            p->scale[i] = 124;
        } else {
            // The kind fixes the cells, the clut row, the lifetime and the range of sizes: 768 to
            // 1279 for kind 88 and 512 to 767 for kind 76.
            p->brightness[i] = 255;
            if (RoomFx_Rand() & 1) {
                p->kind[i] = 88;
                p->row[i] = 6;
                p->scale[i] = int16_t(768 + (RoomFx_Rand() & 511));
            } else {
                p->kind[i] = 76;
                p->row[i] = 5;
                p->scale[i] = int16_t(512 + (RoomFx_Rand() & 255));
            }
        }
    }
    // Counts the particles that have not finished, those still waiting included, so the slot
    // cannot end before the last delay has run out.
    p->count = kSceneE08ClusterParticles;
    e08::Sound(1544);
    return 0;
}

int32_t SceneE08_UpdateParticleCluster(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<SceneE08ParticleCluster*>(data);
    for (int i = 0; i < kSceneE08ClusterParticles; ++i) {
        // Activates once, in the update that brings the delay to 0, and the particle takes its
        // first step in that same update. Afterwards the delay stays at 0, so a finished particle
        // is not started again.
        if (p->delay[i] != 0 && --p->delay[i] == 0) p->active[i] = 1;
        if (!p->active[i]) continue;
        // The lifetimes end the fade in time. Kind 68 falls from 128 to 0 in its eighth step and
        // kind 88 from 255 to -1 in its sixteenth, the very steps that deactivate them, so the
        // draw sees no value below 15.
        p->brightness[i] = int16_t(p->brightness[i] - 16);
        // Kind 68 swells from 124 to 1524 by its seventh step, the last one drawn.
        if (p->kind[i] == 68) p->scale[i] = int16_t(p->scale[i] + 200);
        ++p->frame[i];
        const int last = p->kind[i] == 88 ? 15 : 7;
        if (p->frame[i] > last) {
            p->active[i] = 0;
            if (p->count > 0) --p->count;
        }
    }
    // Ends with the last particle, not at a fixed frame. A particle of kind 88 with the longest
    // delay, 51, finishes in the 66th update.
    if (p->count == 0) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawParticleCluster(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<SceneE08ParticleCluster*>(data);
    e08::SpriteState(16, 16);
    for (int i = 0; i < kSceneE08ClusterParticles; ++i) {
        if (!p->active[i]) continue;
        FieldGlowSprite& t = g_SceneE08ParticleClusterSprite;
        t.depth = uint16_t(p->brightness[i]);
        t.clut = p->row[i];
        // The cell size is set again for each particle because the one before it may have been of
        // the other size.
        if (p->kind[i] == 68) {
            FieldFx_SetSpriteCellSize(32, 32);
            t.cell = 68;
        } else {
            FieldFx_SetSpriteCellSize(16, 16);
            // The animation runs backwards through the cells, two frames to each: kind 76 goes
            // from 79 down to 76 and kind 88 from 95 down to 88, so the kind is also the number of
            // its last cell.
            t.cell = uint8_t((p->kind[i] == 76 ? 79 : 95) - p->frame[i] / 2);
        }
        GteMatrix m = e08::Scaled(p->scale[i], p->scale[i], p->scale[i], p->position[i].vx, p->position[i].vy,
                                  p->position[i].vz);
        FieldFx_DrawGlowSprite(&t, &m, 1);
    }
    return 0;
}
