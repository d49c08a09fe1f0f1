// The target bursts and the status flash: classes 4, 5 and 6 walk the
// target list a shot hit and draw sparks on each target, class 7 plays one
// flash, ring and fountain on an enemy hit by a status weapon.
#include "fieldfx/burst_classes.h"

#include <cstring>
#include <iterator>

#include "boot/field/game_state.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/glow_sprites.h"
#include "fieldfx/object_script.h"
#include "libetc/libetc.h"
#include "libgte/libgte.h"
#include "orka/orka.h"
#include "pm/process_manager.h"

// Runs four effect classes as small scripted processes: three throw sparks on each target of a hit
// list, and one plays a flash around its owner. Planting a class stores its script and fills a
// block of statics that sits right behind the effect object. Each pass then updates the live slots
// and runs the script, while drawing goes through a separately registered handler list. In the
// target classes, slot kind 0 moves the shared target point and the later kinds copy it when they
// start, so the script must start kind 0 first. The flash class takes its owner's position once,
// at planting, and its kinds start from that point.
GteMatrix g_BurstEffectScaleMatrix0 = {{{1348, 0, 0}, {0, 1348, 0}, {0, 0, 1348}}, 0, {0, 0, 0}};
GteMatrix g_BurstEffectScaleMatrix1 = {{{948, 0, 0}, {0, 948, 0}, {0, 0, 948}}, 0, {0, 0, 0}};
GteMatrix g_BurstEffectScaleMatrix2 = {{{100, 0, 0}, {0, 100, 0}, {0, 0, 100}}, 0, {0, 0, 0}};
// libgte counts 4096 to a full turn, so 3072 is three quarters of a turn about x. That tips a
// sprite from the upright xy plane into the ground plane.
const GteShortVector g_BurstEffectSpriteRotation = {3072, 0, 0, 0};

namespace {

// The script registers the target step shares with the scripts: 13 the
// index of the next target, 14 set once the list is walked.
constexpr int kTargetIndexRegister = 13;
constexpr int kLastTargetRegister = 14;
// A target list holds at most eight entries (seven targets and the null).
constexpr int32_t kLastTargetIndex = 7;
// The target sound: ready sound record 3, untagged, centred, full volume.
constexpr int kTargetSoundRecord = 3;
constexpr int32_t kCentrePan = 128;
constexpr int32_t kFullVolume = 127;

// Colour modes for SpriteState, named by texel depth: 4 bits can pick 16 colours, 8 bits can pick
// 256.
constexpr int32_t kFourBit = 16;
constexpr int32_t kEightBit = 256;
constexpr uint8_t kOpaque = 0;
constexpr uint8_t kAdditive = 2;
constexpr uint8_t kSubtractive = 3;
// Every sprite of these classes comes from texture preset 3.
constexpr uint8_t kSpritePreset = 3;

// With this action id the owner flash draws fewer particles: 8 instead of 16 in the radial ring
// and 4 instead of 16 in the scattered fountain.
constexpr int32_t kActionWithFewerSparks = 3;

// Returns the class's private data, which lies in the process slot directly after the effect
// object. The bytes carry no type tag, so an object must only be read through the accessor of the
// class that planted it.
template <class T>
T& SlotStatics(FieldFxObject* object) {
    // The two checks stop the build if the statics would run past the end of the primary slot, or
    // if the object's size would leave them misaligned. Adding fields to a statics type can trip
    // the first one.
    static_assert(sizeof(FieldFxObject) + sizeof(T) <= sizeof(PmPrimarySlot));
    static_assert(sizeof(FieldFxObject) % alignof(T) == 0);
    return *reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(object) + sizeof(FieldFxObject));
}

// The cast relies on the effect object starting with the process slot header, so both pointers
// name the same address.
FieldFxObject* AsObject(PmSlotHeader* header) { return reinterpret_cast<FieldFxObject*>(header); }

// With a non-negative random number the result runs from 0 to modulus - 1. Callers subtract about
// half to centre it: RandMod(201) - 100 gives -100 to 100, while RandMod(50) - 25 gives -25 to 24.
// The modulus must not be 0.
int16_t RandMod(int32_t modulus) { return static_cast<int16_t>(Lumo_Rand() % modulus); }

// These settings are global to the sprite drawing, not kept per effect. Each draw handler that
// draws sets them first, because another handler may have left a different colour mode, cell size
// or blend.
void SpriteState(int32_t colour_mode, int32_t cell, uint8_t blend) {
    FieldFx_SetSpriteTexturePreset(kSpritePreset);
    FieldFx_SetSpriteColorMode(colour_mode);
    FieldFx_SetSpriteCellSize(cell, cell);
    FieldFx_SetSpriteBlendMode(blend);
}

// Adds are done in 32 bits by the callers and cut to 16 bits here, so coordinates outside -32768
// to 32767 wrap instead of clamping.
GteShortVector Point(int32_t x, int32_t y, int32_t z) {
    return GteShortVector{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 0};
}

// A handler ends its slot through this flag alone. The return value is no signal: the handlers
// here return 0 whether or not the slot is done.
void Done(FieldFxSlot* slot) { slot->flag = FIELDFX_SLOT_DONE; }

// Takes the next target of the list in variable 1. A null entry (or no list
// at all) ends the walk and keeps the last target and its point; the walk
// also ends at the list's eighth entry, never reading past it.
template <class Statics>
void TargetStep(FieldFxObject* object, Statics& statics, bool with_sound) {
    // Example with the list A, B, null: the first call takes A and moves the index to 1; the
    // second takes B, sees the null after it, sets the last-target register and moves the index to
    // 2. A third call would find the null, set the register again and leave B as the target.
    FieldFxState& st = object->state;
    const int32_t index = st.regs[kTargetIndexRegister];
    FieldActor* const* list = reinterpret_cast<FieldActor* const*>(st.vars[1]);
    FieldActor* target = list != nullptr ? list[index] : nullptr;
    if (target == nullptr) {
        st.regs[kLastTargetRegister] = 1;
    } else {
        // The end is flagged together with the last target, so the script can stop without one
        // more empty step. The index test must come first: at index 7 it short-circuits and
        // list[8] is never read.
        if (index >= kLastTargetIndex || list[index + 1] == nullptr) st.regs[kLastTargetRegister] = 1;
        // The index sticks at 7, so repeated calls on a full list stay inside its eight entries.
        st.regs[kTargetIndexRegister] = index < kLastTargetIndex ? index + 1 : kLastTargetIndex;
        statics.target = target;
        // The point is stored as a copy. Sparks started later use this position even if the target
        // has moved since the step.
        statics.target_position = FieldFx_ActorTarget(target);
    }
    // The sound depends only on the class's flag and a non-zero read mode, not on whether this
    // step found a target.
    if (with_sound && g_GameState.cd_range_read_mode != 0)
        Orka_Cmd_24(g_GameState.sound_table_handles[kTargetSoundRecord], 0, kCentrePan, kFullVolume);
    FieldFx_EnsureEffectTexturePage(0);
}

// Gives the position taken when the effect was planted, not the owner's current one, so the
// particles do not follow a moving owner.
GteShortVector OwnerPoint(FieldFxObject* object) { return PointSprite_Statics(object).actor_position; }

}  // namespace

// The four accessors read the same bytes behind the object as different types. A handler is
// therefore tied to the class whose accessor it calls and cannot be put in another class's list.
BurstEffectBStatics& BurstEffectB_Statics(FieldFxObject* object) { return SlotStatics<BurstEffectBStatics>(object); }
BurstEffectStatics& BurstEffect_Statics(FieldFxObject* object) { return SlotStatics<BurstEffectStatics>(object); }
BurstEffectCStatics& BurstEffectC_Statics(FieldFxObject* object) { return SlotStatics<BurstEffectCStatics>(object); }
PointSpriteStatics& PointSprite_Statics(FieldFxObject* object) { return SlotStatics<PointSpriteStatics>(object); }

// ---- Class operations. The four classes differ in their script, their
// handler lists and what their initialize writes.

#define VN_BURST_CLASS_OPS(Prefix)                                                                         \
    void Prefix##_ClassNop0() {}                                                                           \
    int32_t Prefix##_Spawn6(PmSlotHeader* header, int32_t op, int32_t index, intptr_t value, intptr_t a2, \
                            intptr_t a3) {                                                                 \
        return FieldFx_Spawn6(AsObject(header), op, index, value, a2, a3);                                 \
    }                                                                                                      \
    int32_t Prefix##_RegisterDrawList(PmSlotHeader* header) {                                              \
        return FieldFx_Register(AsObject(header), g_##Prefix##DrawList);                                   \
    }                                                                                                      \
    int32_t Prefix##_RegisterPairedTables(PmSlotHeader* header) {                                          \
        FieldFxObject* object = AsObject(header);                                                          \
        const int32_t updated = FieldFx_UpdateSlots(object, g_##Prefix##UpdateList);                       \
        const int32_t ran = FieldFx_RunScript(object, g_##Prefix##InitList, g_##Prefix##SlotSizes);       \
        if ((updated | ran) == -1) header->state = PM_STATE_END_REQUESTED;                                 \
        return 0;                                                                                          \
    }                                                                                                      \
    int32_t Prefix##_CloseTarget(PmSlotHeader* header) {                                                   \
        header->state = PM_STATE_END_REQUESTED;                                                            \
        return 0;                                                                                          \
    }                                                                                                      \
    void Prefix##_ClassNop6() {}                                                                           \
    extern const PmCommand g_##Prefix##Class = {Prefix##_ClassNop0,          Prefix##_PlantScript,         \
                                                Prefix##_Spawn6,             Prefix##_RegisterDrawList,    \
                                                Prefix##_RegisterPairedTables, Prefix##_CloseTarget,       \
                                                Prefix##_ClassNop6};

namespace {

// The array length is deduced from the reference parameter, so the count stored with the script
// cannot drift from the script itself. It counts 32-bit words and must fit in 16 bits. The script
// is stored by address and so has to outlive the object.
template <size_t N>
FieldFxObject* PlantScript(PmSlotHeader* header, const uint32_t (&script)[N]) {
    FieldFxObject* object = AsObject(header);
    *FieldFx_GetSlot(object) = script;
    object->command_count = static_cast<uint16_t>(N);
    return object;
}

}  // namespace

// Clears the target so that the shared point is the origin until the first target step. The sprite
// templates are copied into the statics because the draw handlers overwrite position, scale and
// brightness; working on copies keeps the global templates unchanged and keeps two running effects
// apart.
void BurstEffectB_PlantScript(PmSlotHeader* header) {
    BurstEffectBStatics& s = BurstEffectB_Statics(PlantScript(header, g_BurstEffectBScript));
    s.target = nullptr;
    s.target_position = GteShortVector{};
    s.state0 = g_BurstEffectBState0;
    s.state1 = g_BurstEffectBState1;
    s.state2 = g_BurstEffectBState2;
}

// Follows the same pattern as class 4, with four glow sprites as working copies. Drawing changes
// the cell or depth of three of them, so the templates must be copied again for each new object.
void BurstEffect_PlantScript(PmSlotHeader* header) {
    BurstEffectStatics& s = BurstEffect_Statics(PlantScript(header, g_BurstEffectScript));
    s.target = nullptr;
    s.target_position = GteShortVector{};
    s.sprite0 = g_BurstEffectSprite0;
    s.sprite1 = g_BurstEffectSprite1;
    s.sprite2 = g_BurstEffectSprite2;
    s.sprite3 = g_BurstEffectSprite3;
}

// Class 6 needs one working billboard only, since its sparks differ just in position and cell.
void BurstEffectC_PlantScript(PmSlotHeader* header) {
    BurstEffectCStatics& s = BurstEffectC_Statics(PlantScript(header, g_BurstEffectCScript));
    s.target = nullptr;
    s.target_position = GteShortVector{};
    s.state = g_BurstEffectCState;
}

// Unlike the target classes, this one has no target list: the actor in the object's prefix is the
// owner, and it must be set before planting.
void PointSprite_PlantScript(PmSlotHeader* header) {
    FieldFxObject* object = PlantScript(header, g_PointSpriteScript);
    PointSpriteStatics& s = PointSprite_Statics(object);
    s.owner = object->prefix.actor;
    // Cleared before the call so that the position has a defined value whatever the call writes.
    // It is read once here and is the starting point of all six slot kinds.
    s.actor_position = GteShortVector{};
    FieldFx_GetActorPosition(s.owner, 1, &s.actor_position);
    s.streak_sprite = g_PointSpriteStreakSprite;
    s.state0 = g_PointSpriteState0;
    s.state1 = g_PointSpriteState1;
    s.state4 = g_PointSpriteState4;
    s.ground_ring_sprite = g_PointSpriteGroundRingSprite;
    s.state3 = g_PointSpriteState3;
}

// Each expansion defines the class's operations and its command table, and needs the matching
// PlantScript, handler lists and slot sizes to be declared under the same prefix. The generated
// step updates the running slots before it runs the script, and both calls are made on every pass,
// whatever the first one returns.
VN_BURST_CLASS_OPS(BurstEffectB)
VN_BURST_CLASS_OPS(BurstEffect)
VN_BURST_CLASS_OPS(BurstEffectC)
VN_BURST_CLASS_OPS(PointSprite)
#undef VN_BURST_CLASS_OPS

// ---- Class 4: a spark cluster and a rising spark point on each target.

int32_t BurstEffectB_InitTarget(FieldFxObject* object, FieldFxSlot*, void*) {
    TargetStep(object, BurstEffectB_Statics(object), true);
    return 0;
}

// The target step did all its work in the init handler, so the slot ends on its first update and
// is not kept longer than needed.
int32_t BurstEffectB_UpdateEnd(FieldFxObject*, FieldFxSlot* slot, void*) {
    Done(slot);
    return 0;
}

// Slot kind 0 shows nothing, but it needs an entry so that the later handlers keep their index in
// the draw list.
int32_t BurstEffectB_DrawNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Places a centre and eight sparks on the current target point. The shared random displacement is
// kept apart from the positions and added only when drawing, so the whole cluster shifts as one.
int32_t BurstEffectB_InitSparkCluster(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* c = static_cast<FieldFxSparkCluster*>(data);
    const GteShortVector t = BurstEffectB_Statics(object).target_position;
    c->center.x = t.vx;
    c->center.y = t.vy;
    c->center.z = t.vz;
    const int16_t dx = static_cast<int16_t>(RandMod(201) - 100);
    const int16_t dy = static_cast<int16_t>(RandMod(101) - 50);
    c->center.displacement_x = dx;
    c->center.displacement_y = dy;
    c->center.displacement_z = 0;
    c->center.brightness = 127;
    c->center.scaleStep = 0;
    for (int i = 0; i < 8; ++i) {
        c->position[0][i] = t.vx;
        c->position[1][i] = t.vy;
        c->position[2][i] = t.vz;
        // Separate statements fix the order in which the random numbers are drawn. The speeds run
        // from -25 to 24 per update in x and y; z stays 0, so the sparks spread in a plane of
        // constant z.
        const int16_t vx = static_cast<int16_t>(RandMod(50) - 25);
        const int16_t vy = static_cast<int16_t>(RandMod(50) - 25);
        c->velocity[0][i] = vx;
        c->velocity[1][i] = vy;
        c->velocity[2][i] = 0;
    }
    return 0;
}

// Moves the eight sparks in a straight line while the centre grows and everything fades.
// Brightness goes 127, 111, 95 and so on down to 15, so the slot ends on the seventh update, when
// scaleStep has reached 84.
int32_t BurstEffectB_UpdateSparkCluster(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<FieldFxSparkCluster*>(data);
    c->center.scaleStep = static_cast<uint8_t>(c->center.scaleStep + 12);
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 8; ++i)
            c->position[axis][i] = static_cast<int16_t>(c->position[axis][i] + c->velocity[axis][i]);
    c->center.brightness = static_cast<uint8_t>(c->center.brightness - 16);
    // The signed compare also ends the slot if the byte has wrapped below zero, since such a value
    // reads as negative.
    if (static_cast<int8_t>(c->center.brightness) <= 15) Done(slot);
    return 0;
}

int32_t BurstEffectB_DrawSparkCluster(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* c = static_cast<const FieldFxSparkCluster*>(data);
    BurstEffectBStatics& s = BurstEffectB_Statics(object);
    const FieldFxSparkPoint& p = c->center;
    SpriteState(kEightBit, 32, kAdditive);
    s.state1.position = Point(p.x + p.displacement_x, p.y + p.displacement_y, p.z + p.displacement_z);
    // The centre grows from 524 by 96 per update, because scaleStep rises by 12 and counts
    // eightfold: after one update it is 620.
    s.state1.scaleX = s.state1.scaleY = 524 + 8 * p.scaleStep;
    s.state1.brightness = p.brightness;
    FieldFx_DrawBillboard(&s.state1);
    // Only the colour mode changes between the centre and the eight sparks. The sparks keep the
    // scale of their template and share the centre's brightness.
    FieldFx_SetSpriteColorMode(kFourBit);
    for (int i = 0; i < 8; ++i) {
        s.state0.position = Point(c->position[0][i] + p.displacement_x, c->position[1][i] + p.displacement_y,
                                  c->position[2][i] + p.displacement_z);
        s.state0.brightness = p.brightness;
        FieldFx_DrawBillboard(&s.state0);
    }
    return 0;
}

// Uses the same displacement range as the cluster but draws its own numbers, so the rising spark
// normally starts away from the cluster's centre.
int32_t BurstEffectB_InitSparkPoint(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* p = static_cast<FieldFxSparkPoint*>(data);
    const GteShortVector t = BurstEffectB_Statics(object).target_position;
    p->x = t.vx;
    p->y = t.vy;
    p->z = t.vz;
    const int16_t dx = static_cast<int16_t>(RandMod(201) - 100);
    const int16_t dy = static_cast<int16_t>(RandMod(101) - 50);
    p->displacement_x = dx;
    p->displacement_y = dy;
    p->displacement_z = 0;
    p->brightness = 127;
    return 0;
}

// Negative y is up, so the spark climbs 4 units per update and jitters sideways by -5 to 5.
// Brightness falls by 3 from 127 and reaches 1 on the 42nd update, which ends the slot after a
// climb of 168 units.
int32_t BurstEffectB_UpdateSparkPoint(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<FieldFxSparkPoint*>(data);
    p->y = static_cast<int16_t>(p->y - 4);
    p->brightness = static_cast<uint8_t>(p->brightness - 3);
    p->x = static_cast<int16_t>(p->x + RandMod(11) - 5);
    if (static_cast<int8_t>(p->brightness) <= 2) Done(slot);
    return 0;
}

int32_t BurstEffectB_DrawSparkPoint(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* p = static_cast<const FieldFxSparkPoint*>(data);
    FieldBillboard& b = BurstEffectB_Statics(object).state2;
    SpriteState(kEightBit, 32, kSubtractive);
    b.position = Point(p->x + p->displacement_x, p->y + p->displacement_y, p->z + p->displacement_z);
    b.brightness = p->brightness;
    FieldFx_DrawBillboard(&b);
    return 0;
}

// ---- Class 5: spark pairs on every target; on the first of every four
// targets also a ground glow and a rising spark.

int32_t BurstEffect_InitTarget(FieldFxObject* object, FieldFxSlot*, void*) {
    TargetStep(object, BurstEffect_Statics(object), true);
    return 0;
}

int32_t BurstEffect_UpdateEnd(FieldFxObject*, FieldFxSlot* slot, void*) {
    Done(slot);
    return 0;
}

int32_t BurstEffect_DrawNop0(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Combines two points: x and z come from the target, the height from the player's position. The
// glow thus lies at the player's level, not at the height of the target point.
int32_t BurstEffect_InitGroundGlow(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* g = static_cast<FieldFxGlowPoint*>(data);
    const GteShortVector t = BurstEffect_Statics(object).target_position;
    GteShortVector player{};
    FieldFx_GetActorPosition(g_PlayerEntity, 1, &player);
    g->position.x = t.vx;
    g->position.y = player.vy;
    g->position.z = t.vz;
    g->brightness = 127;
    g->scale = 1548;
    return 0;
}

// Brightness drops by 10 from 127 and hits 17 on the eleventh update, when the scale has grown
// from 1548 to 2208. It is then forced to 0, so that a draw which still follows shows no leftover
// glow.
int32_t BurstEffect_UpdateGroundGlow(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<FieldFxGlowPoint*>(data);
    g->scale = static_cast<int16_t>(g->scale + 60);
    g->brightness = static_cast<uint16_t>(g->brightness - 10);
    if (g->brightness <= 19) {
        g->brightness = 0;
        Done(slot);
    }
    return 0;
}

int32_t BurstEffect_DrawGroundGlow(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* g = static_cast<const FieldFxGlowPoint*>(data);
    FieldGlowSprite& sprite = BurstEffect_Statics(object).sprite1;
    SpriteState(kEightBit, 32, kAdditive);
    GteMatrix placement{};
    // The order matters: RotMatrix fills the rotation part, ScaleMatrix then scales what is there.
    // The other way round the rotation would overwrite the scale.
    RotMatrix(&g_BurstEffectSpriteRotation, &placement);
    const GteVector scale{g->scale, g->scale, g->scale, 0};
    ScaleMatrix(&placement, &scale);
    placement.t[0] = g->position.x;
    placement.t[1] = g->position.y;
    placement.t[2] = g->position.z;
    // Glow sprites of this class fade through their depth field, which takes the record's
    // brightness.
    sprite.depth = g->brightness;
    FieldFx_DrawGlowSprite(&sprite, &placement, 0);
    return 0;
}

// Reads the class 5 statics, so despite its general name it belongs only in that class's list. The
// centre stays on the target point while two sparks start there and fly off with their own random
// speeds.
int32_t FieldFx_InitRandomOffsetPairs(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* m = static_cast<FieldFxTwoPointMotion*>(data);
    const GteShortVector t = BurstEffect_Statics(object).target_position;
    m->age = 0;
    m->brightness = 127;
    m->scale = 948;
    m->center_x = t.vx;
    m->center_y = t.vy;
    m->center_z = t.vz;
    for (int i = 0; i < 2; ++i) {
        m->position[i] = FieldFxParticlePosition{t.vx, t.vy, t.vz, 0};
        const int16_t vx = static_cast<int16_t>(RandMod(50) - 25);
        const int16_t vy = static_cast<int16_t>(RandMod(50) - 25);
        m->velocity[i] = GteShortVector{vx, vy, 0, 0};
    }
    return 0;
}

// The age alone sets the lifetime: it starts at 0 and ends the slot on the eighth update.
// Positions are cut to 16 bits on each step.
int32_t BurstEffect_UpdateSparkPairs(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* m = static_cast<FieldFxTwoPointMotion*>(data);
    for (int i = 0; i < 2; ++i) {
        m->position[i].x = static_cast<int16_t>(m->position[i].x + m->velocity[i].vx);
        m->position[i].y = static_cast<int16_t>(m->position[i].y + m->velocity[i].vy);
        m->position[i].z = static_cast<int16_t>(m->position[i].z + m->velocity[i].vz);
    }
    m->age = static_cast<uint8_t>(m->age + 1);
    if (m->age > 7) Done(slot);
    return 0;
}

int32_t BurstEffect_DrawSparkPairs(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* m = static_cast<const FieldFxTwoPointMotion*>(data);
    BurstEffectStatics& s = BurstEffect_Statics(object);
    SpriteState(kFourBit, 32, kAdditive);
    // The centre sprite is animated by age, two cells per update: age 0 shows cell 128, age 3
    // shows cell 134.
    s.sprite0.cell = static_cast<uint8_t>(128 + 2 * m->age);
    g_BurstEffectScaleMatrix1.t[0] = m->center_x;
    g_BurstEffectScaleMatrix1.t[1] = m->center_y;
    g_BurstEffectScaleMatrix1.t[2] = m->center_z;
    FieldFx_DrawGlowSprite(&s.sprite0, &g_BurstEffectScaleMatrix1, 1);
    // The centre is drawn additively and the two flying sparks subtractively, so the blend must be
    // switched between them. The shared matrix is moved before each draw because both sparks use
    // the same one.
    FieldFx_SetSpriteBlendMode(kSubtractive);
    for (int i = 0; i < 2; ++i) {
        g_BurstEffectScaleMatrix2.t[0] = m->position[i].x;
        g_BurstEffectScaleMatrix2.t[1] = m->position[i].y;
        g_BurstEffectScaleMatrix2.t[2] = m->position[i].z;
        FieldFx_DrawGlowSprite(&s.sprite3, &g_BurstEffectScaleMatrix2, 1);
    }
    return 0;
}

// Here the random offset is added to the position at once, unlike class 4, where it is kept in
// separate fields.
int32_t BurstEffect_InitSparkPoint(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* g = static_cast<FieldFxGlowPoint*>(data);
    const GteShortVector t = BurstEffect_Statics(object).target_position;
    const int16_t dx = static_cast<int16_t>(RandMod(201) - 100);
    const int16_t dy = static_cast<int16_t>(RandMod(101) - 50);
    g->position = FieldFxParticlePosition{static_cast<int16_t>(t.vx + dx), static_cast<int16_t>(t.vy + dy), t.vz, 0};
    g->brightness = 127;
    g->scale = 1348;
    return 0;
}

// Climbs 8 units per update and fades by 8, so brightness goes from 127 to 7 in fifteen updates, a
// climb of 120 units. At 7 the slot ends, before the unsigned value could wrap.
int32_t BurstEffect_UpdateSparkPoint(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<FieldFxGlowPoint*>(data);
    g->position.y = static_cast<int16_t>(g->position.y - 8);
    g->brightness = static_cast<uint16_t>(g->brightness - 8);
    g->position.x = static_cast<int16_t>(g->position.x + RandMod(11) - 5);
    if (g->brightness <= 7) Done(slot);
    return 0;
}

int32_t BurstEffect_DrawSparkPoint(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* g = static_cast<const FieldFxGlowPoint*>(data);
    FieldGlowSprite& sprite = BurstEffect_Statics(object).sprite2;
    SpriteState(kFourBit, 32, kSubtractive);
    sprite.depth = g->brightness;
    g_BurstEffectScaleMatrix0.t[0] = g->position.x;
    g_BurstEffectScaleMatrix0.t[1] = g->position.y;
    g_BurstEffectScaleMatrix0.t[2] = g->position.z;
    FieldFx_DrawGlowSprite(&sprite, &g_BurstEffectScaleMatrix0, 1);
    return 0;
}

// Slot kind 4 has no record and draws nothing; its only effect is a slot that ends on its first
// update. Its three handlers keep the script's kind numbers and the lists in step.
int32_t BurstEffect_InitNop4(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

int32_t BurstEffect_UpdateEnd4(FieldFxObject*, FieldFxSlot* slot, void*) {
    Done(slot);
    return 0;
}

int32_t BurstEffect_DrawNop4(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// ---- Class 6: three timed sparks on each target.

int32_t BurstEffectC_InitTarget(FieldFxObject* object, FieldFxSlot*, void*) {
    // This class steps through its targets without the target sound.
    TargetStep(object, BurstEffectC_Statics(object), false);
    return 0;
}

int32_t BurstEffectC_UpdateEnd(FieldFxObject*, FieldFxSlot* slot, void*) {
    Done(slot);
    return 0;
}

int32_t BurstEffectC_DrawNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Scatters the spark on all three axes, by -40 to 39 each, where classes 4 and 5 shift theirs in x
// and y only.
int32_t BurstEffectC_InitTimedSpark(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* t = static_cast<FieldFxTimedSpark*>(data);
    const GteShortVector p = BurstEffectC_Statics(object).target_position;
    const int16_t dx = static_cast<int16_t>(RandMod(80) - 40);
    const int16_t dy = static_cast<int16_t>(RandMod(80) - 40);
    const int16_t dz = static_cast<int16_t>(RandMod(80) - 40);
    t->x = static_cast<int16_t>(p.vx + dx);
    t->y = static_cast<int16_t>(p.vy + dy);
    t->z = static_cast<int16_t>(p.vz + dz);
    t->brightness = 127;
    t->age = 0;
    return 0;
}

// Tests the age found before the increment, so ages 0 to 5 are passed and the slot ends on the
// sixth update. Brightness is not changed: this spark does not fade but plays through its cells.
int32_t BurstEffectC_UpdateTimedSpark(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* t = static_cast<FieldFxTimedSpark*>(data);
    const uint8_t found = t->age;
    t->age = static_cast<uint8_t>(found + 1);
    if (found == 5) Done(slot);
    return 0;
}

int32_t BurstEffectC_DrawTimedSpark(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* t = static_cast<const FieldFxTimedSpark*>(data);
    FieldBillboard& b = BurstEffectC_Statics(object).state;
    SpriteState(kFourBit, 32, kAdditive);
    b.position = Point(t->x, t->y, t->z);
    b.brightness = t->brightness;
    // Steps two cells per update from 160, so age 0 shows cell 160 and age 5 shows cell 170.
    b.cell = static_cast<uint8_t>(160 + 2 * t->age);
    FieldFx_DrawBillboard(&b);
    return 0;
}

// ---- Class 7: the status flash around its owner.

int32_t PointSprite_InitRisingStreak(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* p = static_cast<FieldFxPointSprite*>(data);
    PointSpriteStatics& s = PointSprite_Statics(object);
    const FieldFxState& st = object->state;
    // The script must load registers 0 to 2 with the colour before it starts a streak. The colour
    // goes into the sprite shared by all streaks of this object, so a new streak also recolours
    // those still showing.
    s.streak_sprite.rgb[0] = static_cast<uint8_t>(st.regs[0]);
    s.streak_sprite.rgb[1] = static_cast<uint8_t>(st.regs[1]);
    s.streak_sprite.rgb[2] = static_cast<uint8_t>(st.regs[2]);
    const GteShortVector o = s.actor_position;
    const int16_t dx = static_cast<int16_t>(RandMod(201) - 100);
    const int16_t dz = static_cast<int16_t>(RandMod(201) - 100);
    p->point = FieldFxPointTriple{static_cast<int16_t>(o.vx + dx), o.vy, static_cast<int16_t>(o.vz + dz)};
    p->scale = 127;
    p->extent = 524;
    return 0;
}

// Here scale serves as the lifetime, falling by 2 from 127 until it is 29 on the 49th update. By
// then the streak has climbed 490 units and its extent has grown from 524 to 1994.
int32_t PointSprite_UpdateRisingStreak(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<FieldFxPointSprite*>(data);
    p->point.y = static_cast<int16_t>(p->point.y - 10);
    p->extent = static_cast<int16_t>(p->extent + 30);
    p->scale = static_cast<uint8_t>(p->scale - 2);
    if (p->scale < 30) Done(slot);
    return 0;
}

int32_t PointSprite_DrawRisingStreak(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    const auto* p = static_cast<const FieldFxPointSprite*>(data);
    FieldBillboard& b = PointSprite_Statics(object).streak_sprite;
    SpriteState(kFourBit, 32, kAdditive);
    b.position = Point(p->point.x, p->point.y, p->point.z);
    b.scaleX = p->extent;
    b.scaleY = 2 * p->extent;
    // The streak fades by its slot's counter, not by the record: counter 10 gives 108. From 64 on
    // the result is held at 0, because a negative value would turn into a very large brightness in
    // the unsigned cast.
    const int32_t brightness = 128 - 2 * slot->counter;
    b.brightness = static_cast<uint16_t>(brightness < 0 ? 0 : brightness);
    FieldFx_DrawBillboard(&b);
    return 0;
}

// Builds a ring of particles that fly outwards and up from the owner's point. It takes its colour
// from registers 3 to 5, so those must be set before the slot starts.
int32_t FieldFx_InitRadialEntries(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* r = static_cast<FieldFxRadialParticles*>(data);
    PointSpriteStatics& s = PointSprite_Statics(object);
    const FieldFxState& st = object->state;
    s.state0.rgb[0] = static_cast<uint8_t>(st.regs[3]);
    s.state0.rgb[1] = static_cast<uint8_t>(st.regs[4]);
    s.state0.rgb[2] = static_cast<uint8_t>(st.regs[5]);
    r->scale = 127;
    r->count = static_cast<int8_t>(FieldFx_PlayerActionId() == kActionWithFewerSparks ? 8 : 16);
    // Step times count is a full turn of 4096 in both cases: 16 x 256 or 8 x 512. Changing a count
    // without its step would leave a gap or overlap in the ring.
    const int32_t step = r->count == 16 ? 256 : 512;
    const GteShortVector o = s.actor_position;
    for (int i = 0; i < r->count; ++i) {
        r->points[i] = FieldFxRadialPoint{o.vx, o.vy, o.vz, 0};
        const int32_t angle = i * step;
        // rsin and rcos give up to 4096 in fixed point. After the shift by 9 in the update that is
        // 8 units outwards per update, and -5120 is 10 units upwards.
        r->velocity[i] =
            GteShortVector{static_cast<int16_t>(rsin(angle)), -5120, static_cast<int16_t>(rcos(angle)), 0};
        r->extent[i] = 600;
    }
    return 0;
}

// Velocities are stored 512 times too large so that gravity can act in fractions of a unit. Adding
// 180 per update to -5120 gives -80 after 28 updates and 100 after 29, where the fall begins. The
// fade from 127 in steps of 2 ends the slot on the 63rd update.
int32_t PointSprite_UpdateRadialParticles(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* r = static_cast<FieldFxRadialParticles*>(data);
    for (int i = 0; i < r->count; ++i) {
        FieldFxRadialPoint& p = r->points[i];
        GteShortVector& v = r->velocity[i];
        // The shift rounds towards minus infinity: -100 >> 9 is -1, while 100 >> 9 is 0. Positions
        // move with the old velocity; gravity is added afterwards.
        p.x = static_cast<int16_t>(p.x + (v.vx >> 9));
        p.y = static_cast<int16_t>(p.y + (v.vy >> 9));
        p.z = static_cast<int16_t>(p.z + (v.vz >> 9));
        v.vy = static_cast<int16_t>(v.vy + 180);
        r->extent[i] = static_cast<uint16_t>(r->extent[i] + 24);
    }
    r->scale = static_cast<uint8_t>(r->scale - 2);
    if (r->scale <= 1) Done(slot);
    return 0;
}

int32_t FieldFx_ProcessInterleavedPoints(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* r = static_cast<const FieldFxRadialParticles*>(data);
    FieldBillboard& b = PointSprite_Statics(object).state0;
    SpriteState(kFourBit, 32, kAdditive);
    // One extent serves the whole ring, because all particles start at 600 and grow by 24
    // together.
    b.scaleX = b.scaleY = r->extent[0];
    for (int i = 0; i < r->count; ++i) {
        b.position = Point(r->points[i].x, r->points[i].y, r->points[i].z);
        b.brightness = r->scale;
        FieldFx_DrawBillboard(&b);
    }
    return 0;
}

// In these records extent is the size and scale is the brightness that fades out, whatever the
// names suggest.
int32_t PointSprite_InitGroundRing(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* p = static_cast<FieldFxPointSprite*>(data);
    const GteShortVector o = OwnerPoint(object);
    p->point = FieldFxPointTriple{o.vx, o.vy, o.vz};
    p->extent = 3048;
    p->scale = 127;
    return 0;
}

// Widens slowly from 3048 by 40 per update and ends on the 49th, when the brightness has fallen to
// 29.
int32_t PointSprite_UpdateGroundRing(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<FieldFxPointSprite*>(data);
    p->extent = static_cast<int16_t>(p->extent + 40);
    p->scale = static_cast<uint8_t>(p->scale - 2);
    if (p->scale < 30) Done(slot);
    return 0;
}

int32_t PointSprite_DrawGroundRing(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* p = static_cast<const FieldFxPointSprite*>(data);
    FieldOrientedSprite& o = PointSprite_Statics(object).ground_ring_sprite;
    SpriteState(kFourBit, 32, kSubtractive);
    o.position = Point(p->point.x, p->point.y, p->point.z);
    o.scale = GteVector{p->extent, p->extent, p->extent, 0};
    o.brightness = p->scale;
    FieldFx_DrawOrientedSprite(&o);
    return 0;
}

int32_t PointSprite_InitBillboard(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* p = static_cast<FieldFxPointSprite*>(data);
    const GteShortVector o = OwnerPoint(object);
    // The flash sits 100 units above the owner's point, as negative y is up, and grows from
    // nothing.
    p->point = FieldFxPointTriple{o.vx, static_cast<int16_t>(o.vy - 100), o.vz};
    p->extent = 0;
    p->scale = 127;
    return 0;
}

// Gains 180 in size per update while losing 6 in brightness, so it ends on the 17th update with
// size 3060 and brightness 25.
int32_t PointSprite_UpdateBillboardFlash(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<FieldFxPointSprite*>(data);
    p->extent = static_cast<int16_t>(p->extent + 180);
    p->scale = static_cast<uint8_t>(p->scale - 6);
    if (p->scale < 30) Done(slot);
    return 0;
}

// The flash fades with its record's brightness: the template holds none.
int32_t PointSprite_DrawBillboardFlash(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* p = static_cast<const FieldFxPointSprite*>(data);
    FieldBillboard& b = PointSprite_Statics(object).state4;
    SpriteState(kEightBit, 32, kAdditive);
    b.position = Point(p->point.x, p->point.y, p->point.z);
    b.scaleX = b.scaleY = p->extent;
    b.brightness = p->scale;
    FieldFx_DrawBillboard(&b);
    return 0;
}

// Throws particles up from the owner's point in a fountain. The count is stored in the record, so
// update and draw keep using the number chosen here even if the player's action changes meanwhile.
int32_t FieldFx_InitScatteredParticles(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* f = static_cast<FieldFxScatteredParticles*>(data);
    const GteShortVector o = OwnerPoint(object);
    f->points.scale = 127;
    f->points.count = static_cast<int16_t>(FieldFx_PlayerActionId() == kActionWithFewerSparks ? 4 : 16);
    for (int i = 0; i < f->points.count; ++i) {
        f->points.x[i] = o.vx;
        f->points.y[i] = o.vy;
        f->points.z[i] = o.vz;
        const int32_t vx = RandMod(11) - 5;
        const int32_t vz = RandMod(11) - 5;
        const int32_t rise = Lumo_Rand() & 15;
        // Velocities carry 8 fraction bits. Sideways speed is a whole number from -5 to 5 units
        // per update; the upward speed is 20 to 35, so a rise of 4 stores -24 x 256 = -6144.
        f->velocity_x[i] = static_cast<int16_t>(vx * 256);
        f->velocity_z[i] = static_cast<int16_t>(vz * 256);
        f->velocity_y[i] = static_cast<int16_t>(-(20 + rise) * 256);
    }
    return 0;
}

// Moves each particle by the whole part of its velocity, then adds 180 of gravity. The slowest
// start, -5120, turns downwards after 29 updates, the fastest, -8960, after 50; the slot ends on
// the 63rd, when the shared fade value reaches 1.
int32_t PointSprite_UpdateScatteredParticles(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* f = static_cast<FieldFxScatteredParticles*>(data);
    for (int i = 0; i < f->points.count; ++i) {
        f->points.x[i] = static_cast<int16_t>(f->points.x[i] + (f->velocity_x[i] >> 8));
        f->points.y[i] = static_cast<int16_t>(f->points.y[i] + (f->velocity_y[i] >> 8));
        f->velocity_y[i] = static_cast<int16_t>(f->velocity_y[i] + 180);
        f->points.z[i] = static_cast<int16_t>(f->points.z[i] + (f->velocity_z[i] >> 8));
    }
    f->points.scale = static_cast<uint8_t>(f->points.scale - 2);
    if (f->points.scale <= 1) Done(slot);
    return 0;
}

int32_t FieldFx_ProcessPointTriples(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* f = static_cast<const FieldFxScatteredParticles*>(data);
    FieldBillboard& b = PointSprite_Statics(object).state1;
    SpriteState(kFourBit, 16, kOpaque);
    for (int i = 0; i < f->points.count; ++i) {
        b.position = Point(f->points.x[i], f->points.y[i], f->points.z[i]);
        // The fade value is doubled here, so the particles start at 254 rather than 127. The cells
        // are also smaller than in the other handlers, 16 instead of 32, and drawn opaque.
        b.brightness = static_cast<uint16_t>(2 * f->points.scale);
        FieldFx_DrawBillboard(&b);
    }
    return 0;
}

int32_t PointSprite_InitOrientedFlash(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* p = static_cast<FieldFxPointSprite*>(data);
    const GteShortVector o = OwnerPoint(object);
    p->point = FieldFxPointTriple{o.vx, o.vy, o.vz};
    p->extent = 548;
    p->scale = 127;
    return 0;
}

// The quickest of the owner effects: brightness falls by 8 and reaches 15 on the 14th update, with
// the size up from 548 to 6428. It is then set to 0 so that a draw which still follows adds no
// light.
int32_t PointSprite_UpdateOrientedFlash(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<FieldFxPointSprite*>(data);
    p->extent = static_cast<int16_t>(p->extent + 420);
    p->scale = static_cast<uint8_t>(p->scale - 8);
    if (p->scale < 20) {
        p->scale = 0;
        Done(slot);
    }
    return 0;
}

// Like the billboard flash, drawn at the record's brightness.
int32_t PointSprite_DrawOrientedFlash(FieldFxObject* object, FieldFxSlot*, void* data) {
    const auto* p = static_cast<const FieldFxPointSprite*>(data);
    FieldOrientedSprite& o = PointSprite_Statics(object).state3;
    SpriteState(kEightBit, 32, kAdditive);
    o.position = Point(p->point.x, p->point.y, p->point.z);
    o.scale = GteVector{p->extent, p->extent, p->extent, 0};
    o.brightness = p->scale;
    FieldFx_DrawOrientedSprite(&o);
    return 0;
}

// ---- Handler lists and slot sizes.

const FieldFxHandler g_BurstEffectBInitList[] = {BurstEffectB_InitTarget, BurstEffectB_InitSparkCluster,
                                                 BurstEffectB_InitSparkPoint, FieldFx_NoHandler()};
// The init, update and draw lists and the slot sizes of a class are parallel: entry k of each
// describes slot kind k. A new kind has to be added at the same place in all four, before the end
// marker, and the script must use the same number.
const FieldFxHandler g_BurstEffectBUpdateList[] = {BurstEffectB_UpdateEnd, BurstEffectB_UpdateSparkCluster,
                                                   BurstEffectB_UpdateSparkPoint, FieldFx_NoHandler()};
const FieldFxHandler g_BurstEffectBDrawList[] = {BurstEffectB_DrawNop, BurstEffectB_DrawSparkCluster,
                                                 BurstEffectB_DrawSparkPoint, FieldFx_NoHandler()};
// Size 0 means the kind keeps no record, so its handlers must not touch their data pointer. 0xFFFF
// ends the list, where the handler lists end with FieldFx_NoHandler().
const uint16_t g_BurstEffectBSlotSizes[] = {0, sizeof(FieldFxSparkCluster), sizeof(FieldFxSparkPoint), 0xFFFF};

const FieldFxHandler g_BurstEffectInitList[] = {BurstEffect_InitTarget, BurstEffect_InitGroundGlow,
                                                FieldFx_InitRandomOffsetPairs, BurstEffect_InitSparkPoint,
                                                BurstEffect_InitNop4, FieldFx_NoHandler()};
// Kinds 0 and 4 only end their slot; the three between them carry the visible parts.
const FieldFxHandler g_BurstEffectUpdateList[] = {BurstEffect_UpdateEnd, BurstEffect_UpdateGroundGlow,
                                                  BurstEffect_UpdateSparkPairs, BurstEffect_UpdateSparkPoint,
                                                  BurstEffect_UpdateEnd4, FieldFx_NoHandler()};
const FieldFxHandler g_BurstEffectDrawList[] = {BurstEffect_DrawNop0, BurstEffect_DrawGroundGlow,
                                                BurstEffect_DrawSparkPairs, BurstEffect_DrawSparkPoint,
                                                BurstEffect_DrawNop4, FieldFx_NoHandler()};
// Kinds 1 and 3 share one record type but not its use: the ground glow changes its scale, the
// rising spark its position.
const uint16_t g_BurstEffectSlotSizes[] = {0, sizeof(FieldFxGlowPoint), sizeof(FieldFxTwoPointMotion),
                                           sizeof(FieldFxGlowPoint), 0, 0xFFFF};

const FieldFxHandler g_BurstEffectCInitList[] = {BurstEffectC_InitTarget, BurstEffectC_InitTimedSpark,
                                                 FieldFx_NoHandler()};
const FieldFxHandler g_BurstEffectCUpdateList[] = {BurstEffectC_UpdateEnd, BurstEffectC_UpdateTimedSpark,
                                                   FieldFx_NoHandler()};
const FieldFxHandler g_BurstEffectCDrawList[] = {BurstEffectC_DrawNop, BurstEffectC_DrawTimedSpark,
                                                 FieldFx_NoHandler()};
const uint16_t g_BurstEffectCSlotSizes[] = {0, sizeof(FieldFxTimedSpark), 0xFFFF};

// This class has no target step, so kind 0 is already a visible effect and the kinds can be
// started in any order. Only kinds 0 and 1 need registers set beforehand, for their colours.
const FieldFxHandler g_PointSpriteInitList[] = {
    PointSprite_InitRisingStreak,   FieldFx_InitRadialEntries,      PointSprite_InitGroundRing,
    PointSprite_InitBillboard,      FieldFx_InitScatteredParticles, PointSprite_InitOrientedFlash,
    FieldFx_NoHandler()};
const FieldFxHandler g_PointSpriteUpdateList[] = {
    PointSprite_UpdateRisingStreak,   PointSprite_UpdateRadialParticles,    PointSprite_UpdateGroundRing,
    PointSprite_UpdateBillboardFlash, PointSprite_UpdateScatteredParticles, PointSprite_UpdateOrientedFlash,
    FieldFx_NoHandler()};
const FieldFxHandler g_PointSpriteDrawList[] = {
    PointSprite_DrawRisingStreak,   FieldFx_ProcessInterleavedPoints, PointSprite_DrawGroundRing,
    PointSprite_DrawBillboardFlash, FieldFx_ProcessPointTriples,      PointSprite_DrawOrientedFlash,
    FieldFx_NoHandler()};
// Four kinds use the same point record; the ring and the fountain need larger ones for their
// particle arrays. Each size must match the type its handlers cast the data to, or they would
// write past the record.
const uint16_t g_PointSpriteSlotSizes[] = {sizeof(FieldFxPointSprite),     sizeof(FieldFxRadialParticles),
                                           sizeof(FieldFxPointSprite),     sizeof(FieldFxPointSprite),
                                           sizeof(FieldFxScatteredParticles), sizeof(FieldFxPointSprite), 0xFFFF};
