// Event scene E08's four classes: their object scripts, their init, update
// and draw lists and slot sizes, and the operations each class runs them
// with.
#include <iterator>

#include "room_lib/room_lib.h"
#include "scene_e08_skytower/e08_parts.h"

namespace {

using namespace roomfx;

// Class 0: the controller and the glow rings at once, the particle cluster
// 11 frames later, and the end in the frame after.
const uint32_t k_Class0Script[] = {
    Start(0), Set(0, 0),
    Beq(0, 4, 0), Beq(0, 7, 1), Add(0, 1), Wait(0), Jmp(-5),  // loop
    Start(1), Wait(10), Start(2), Jmp(-7),
    kEnd,
};
// Each entry is one word, and a branch counts from the entry after itself, so inserting a step
// means recounting each offset that crosses it. With words counted from 0, Beq(0, 4, 0) at word 2
// lands on 3 + 4 = 7, Start(1), and the Jmp(-7) at word 10 lands on 11 - 7 = 4, the Add that ends
// the frame. The length is asserted because the script is handed on as a pointer and a word count.
static_assert(std::size(k_Class0Script) == kSceneE08Class0Words);

// The slot sizes by handler id.
constexpr uint16_t k_FadeSizes[4] = {48, 636, 602, 0xFFFF};
// Entry n is the record size in bytes for handler n of the class's init, update and draw lists,
// the same n a script's Start(n) names. 0xFFFF closes the table one place past the last handler,
// so the size of an added handler goes in before it.
constexpr uint16_t k_OrbSizes[5] = {56, 72, 172, 16, 0xFFFF};
// The two ribbon records, ids 2 and 5, take 640 + 672 = 1312 bytes, by far the largest share of
// this class's memory.
constexpr uint16_t k_SlotsSizes[11] = {48, 16, 640, 92, 24, 672, 8, 320, 28, 48, 0xFFFF};
// The 56 for the controller is an upper limit on SceneE08Context, while the other five sizes must
// equal their structs exactly; the asserts further down hold both rules.
constexpr uint16_t k_LayeredSizes[7] = {56, 144, 224, 36, 24, 44, 0xFFFF};

// ---- The classes' common operations: no owner-status gate ----

FieldFxObject* ObjectOf(PmSlotHeader* slot) { return reinterpret_cast<FieldFxObject*>(slot); }

// Gives the library the class's draw list for this object. The result is 0 whatever happens, so
// closing the object is left to UpdatePass and to the class's close operation.
int32_t DrawPass(PmSlotHeader* slot, const FieldFxHandler* draw) {
    FieldFx_Register(ObjectOf(slot), draw);
    return 0;
}

// One step of an object: its live slots are updated first, then its script advances and may start
// new ones through the init list. In that order a slot started now gets its first update on the
// next step, after its init has filled the record. The init list and the sizes must describe the
// same handlers in the same order, as the script picks from both by id.
int32_t UpdatePass(PmSlotHeader* slot, const FieldFxHandler* update, const FieldFxHandler* init,
                   const uint16_t* sizes) {
    FieldFxObject* object = ObjectOf(slot);
    const int32_t updated = FieldFx_UpdateSlots(object, update);
    const int32_t ran = FieldFx_RunScript(object, init, sizes);
    // Both calls have already run when their results are tested, so a -1 from the slot update does
    // not keep the script from taking its step. Either -1 alone is enough to close the object.
    if (updated == -1 || ran == -1) RoomLib_CloseTarget(slot);
    return 0;
}

}  // namespace

// The extern is needed because a const object at namespace scope otherwise has internal linkage.
// Class 0 publishes its script through this record, while classes 1 to 3 pass theirs straight to
// RoomLib_PlantScriptWith.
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

// Position is the handler id: Start(1) in class 0's script means the glow rings here, in the two
// lists below and in the size table. Reordering one list without the others would run one effect's
// code on another effect's record.
const FieldFxHandler g_RoomInitList__scene_e08_skytower[3] = {SceneE08_InitContext, SceneE08_InitGlowRings,
                                                              SceneE08_InitParticleCluster};
const FieldFxHandler g_RoomUpdateList__scene_e08_skytower[3] = {SceneE08_UpdateContext, SceneE08_UpdateGlowRings,
                                                                SceneE08_UpdateParticleCluster};
const FieldFxHandler g_RoomDrawList__scene_e08_skytower[3] = {SceneE08_DrawContext, SceneE08_DrawGlowRings,
                                                              SceneE08_DrawParticleCluster};
// Copied entry by entry from the constexpr table, so the sizes checked by the asserts below are
// the ones used to start slots.
const uint16_t g_SceneE08FadeSpawnLayout[4] = {k_FadeSizes[0], k_FadeSizes[1], k_FadeSizes[2], k_FadeSizes[3]};

// The orb is handler 2. The script starts it at frames 34, 36 and so on to 46, with variable 2 set
// just before each test, so the orb of frame 36 starts with yaw 100 and that of frame 38 with
// -100.
const FieldFxHandler g_SceneE08OrbInitList[4] = {SceneE08_InitOrbContext, SceneE08_InitFadeSlots,
                                                 SceneE08_InitPlayerOrb, SceneE08_InitRingSprites};
const FieldFxHandler g_SceneE08OrbUpdateList[4] = {SceneE08_UpdateOrbContext, SceneE08_UpdateFadeSlots,
                                                   SceneE08_UpdatePlayerOrb, SceneE08_UpdateRingSprites};
const FieldFxHandler g_SceneE08OrbDrawList[4] = {SceneE08_DrawOrbContext, SceneE08_DrawFadeSlots,
                                                 SceneE08_DrawPlayerOrb, SceneE08_DrawRingSprites};
const uint16_t g_SceneE08OrbSpawnLayout[5] = {k_OrbSizes[0], k_OrbSizes[1], k_OrbSizes[2], k_OrbSizes[3], k_OrbSizes[4]};

// The script does not start these in id order: its timeline from frame 0 runs 3, 2, 5, 4, 8 and 6,
// after ids 0 and 9 have been started ahead of the decision.
const FieldFxHandler g_SceneE08SlotsInitList[10] = {
    SceneE08_InitSlotsContext,   SceneE08_InitCentreGlow, SceneE08_InitRadialRibbons, SceneE08_InitParticleSlots,
    SceneE08_InitRingEffect,     SceneE08_InitSpiralRibbons, SceneE08_InitScreenFade, SceneE08_InitOrbitParticles,
    SceneE08_InitGlowModel,      SceneE08_InitLimbBeams};
const FieldFxHandler g_SceneE08SlotsUpdateList[10] = {
    SceneE08_UpdateSlotsContext,   SceneE08_UpdateCentreGlow,    SceneE08_UpdateRadialRibbons,
    SceneE08_UpdateParticleSlots,  SceneE08_UpdateRingEffect,    SceneE08_UpdateSpiralRibbons,
    SceneE08_UpdateScreenFade,     SceneE08_UpdateOrbitParticles, SceneE08_UpdateGlowModel,
    SceneE08_UpdateLimbBeams};
const FieldFxHandler g_SceneE08SlotsDrawList[10] = {
    SceneE08_DrawSlotsContext,   SceneE08_DrawCentreGlow, SceneE08_DrawRadialRibbons, SceneE08_DrawParticleSlots,
    SceneE08_DrawRingEffect,     SceneE08_DrawSpiralRibbons, SceneE08_DrawScreenFade, SceneE08_DrawOrbitParticles,
    SceneE08_DrawGlowModel,      SceneE08_DrawLimbBeams};
// A handler added to this class needs its size in k_SlotsSizes and one more element here, with
// both array bounds raised; the terminator has to stay last.
const uint16_t g_SceneE08SlotsSpawnLayout[11] = {k_SlotsSizes[0], k_SlotsSizes[1], k_SlotsSizes[2], k_SlotsSizes[3], k_SlotsSizes[4], k_SlotsSizes[5], k_SlotsSizes[6], k_SlotsSizes[7], k_SlotsSizes[8], k_SlotsSizes[9], k_SlotsSizes[10]};

// Handler 2 is started twice in the same frame, at 20. Variables 2 and 3 are set to 28 and 0
// before the first start and to 60 and 1 before the second, which is how two records of one
// handler come to differ.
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
// The counts follow the handler ids. The records alone come to 56 + 7 * (72 + 172 + 16) = 1876
// bytes, the largest total of the four classes, so another orb or a bigger orb record presses on
// the limit here first.
static_assert(RoomFx_SizesFit(k_OrbSizes, {1, 7, 7, 7}));
// With ids 1 and 7 counted at zero the records come to 1560 bytes. A script change that starts a
// handler more often must raise its count here, or the check no longer covers the real load.
static_assert(RoomFx_SizesFit(k_SlotsSizes, {1, 0, 1, 1, 1, 1, 1, 0, 1, 1}));
// The twos and threes match the script: two fireballs at frame 20, spinning glows at 10, 18 and
// 26, expanding glows at 24 and 28. Together the records take 848 bytes.
static_assert(RoomFx_SizesFit(k_LayeredSizes, {1, 1, 2, 3, 2, 1}));
// The handlers cast the slot's raw data to these structs, so a field added to one of them must
// come with a new size in the table, or it would lie outside the slot's record.
static_assert(sizeof(SceneE08GlowRings) == k_FadeSizes[1] &&
              sizeof(SceneE08ParticleCluster) == k_FadeSizes[2]);
// The controller is compared with <= because the classes share one context struct but reserve
// different amounts for it; the other records belong to one size entry and must match it.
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
// Holds the fifth place in class 0's row of g_SceneE08Classes. In spite of its name it does the
// recurring work: the script's waits pass only as repeated calls reach UpdatePass.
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

// Each use defines seven functions whose order matches a PmCommand row: nop, plant script, spawn,
// register draw list, update step, close, nop. The draw, update and init lists have the same
// element type, so swapping two of these arguments would still compile and then run the wrong
// handlers.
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

