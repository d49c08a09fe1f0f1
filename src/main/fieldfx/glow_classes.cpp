// The weapon glow classes 0-3 on the object-script machine.
#include "fieldfx/glow_classes.h"

#include <initializer_list>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/object_script.h"
#include "libetc/libetc.h"
#include "libgte/libgte.h"

// ---- Constant tables ----

const int16_t g_GlowEffectScaleByAction[7] = {150, 190, 150, 180, 200, 250, 150};
// Row n belongs to player action n + 1, as ActionRow computes it, so the action id must be 1 to 7.
// These are GTE scales with 4096 as full size: 150 draws a particle at about 3.7 percent and 250
// at about 6.1 percent.
const int16_t g_GlowEffectBScaleByAction[7] = {150, 190, 150, 180, 200, 250, 150};
const int16_t g_GlowEffectCScaleByAction[7] = {150, 190, 150, 180, 200, 250, 150};
const int16_t g_FourLayerGlowScaleByAction[7] = {150, 190, 150, 180, 200, 250, 150};

// Offsets in the weapon joint's own axes. AtWeapon turns them by the joint's rotation and then
// adds the anchor, so a row keeps its place relative to the weapon however it is held. The fourth
// number only pads the vector.
const GteShortVector g_GlowEffectFlareOffsets[7] = {{0, 0, -150, 0}, {0, -15, -250, 0}, {0, -15, -220, 0}, {0, -15, -300, 0}, {0, 0, -300, 0},
    {0, 0, -300, 0}, {0, 0, -150, 0}};
const GteShortVector g_GlowEffectBFlareOffsets[7] = {{0, 0, -150, 0}, {0, -15, -250, 0}, {0, -15, -220, 0}, {0, -15, -300, 0}, {0, 0, -300, 0},
    {0, 0, -300, 0}, {0, 0, -150, 0}};
const GteShortVector g_GlowEffectCFlareOffsets[7] = {{0, 0, -150, 0}, {0, -15, -250, 0}, {0, -15, -220, 0}, {0, -15, -300, 0}, {0, 0, -300, 0},
    {0, 0, -300, 0}, {0, 0, -150, 0}};
// Row 6 differs: the four-layer flash is the one action 6 starts, and its
// flare lies on the other side of the joint.
const GteShortVector g_FourLayerGlowFlareOffsets[7] = {{0, 0, -150, 0}, {0, -15, -250, 0}, {0, -15, -220, 0}, {0, -15, -300, 0}, {0, 0, -300, 0},
    {0, 0, 200, 0}, {0, 0, -150, 0}};

// In z each row lies 50 units nearer the joint than the same row of g_GlowEffectFlareOffsets: -100
// against -150 in the first, -250 against -300 in the fourth. Only the classes with a handler id 5
// need a halo table.
const GteShortVector g_GlowEffectHaloOffsets[7] = {{0, 0, -100, 0},    {0, -15, -200, 0}, {0, -15, -170, 0},
                                                   {0, -15, -250, 0}, {0, -15, -250, 0}, {0, -15, -250, 0},
                                                   {0, 0, -100, 0}};
const GteShortVector g_FourLayerGlowHaloOffsets[7] = {{0, 0, -100, 0},    {0, -15, -200, 0}, {0, -15, -170, 0},
                                                      {0, -15, -250, 0}, {0, -15, -250, 0}, {0, -15, -250, 0},
                                                      {0, 0, -100, 0}};

const GteShortVector g_GlowEffectPointOffset = {0, 0, -150, 0};
const GteShortVector g_GlowEffectBPointOffset = {0, 0, -200, 0};
// The twin glow's two centres, 150 units to either side of the joint along its z axis, so 300
// units apart.
const GteShortVector g_FourLayerGlowPointOffsetA = {0, 0, -150, 0};
const GteShortVector g_FourLayerGlowPointOffsetB = {0, 0, 150, 0};

// Angles count 4096 to a full turn, so 3072 is 270 degrees about Y. Each spin B adds a quarter
// turn about X. RotMatrixYXZ applies X before Y, so the sprite's own X axis points the same way in
// both layers and the pair stands crossed along it.
const GteShortVector g_GlowEffectLayersSpinA = {0, 3072, 0, 0};
const GteShortVector g_GlowEffectBLayersSpinA = {0, 3072, 0, 0};
const GteShortVector g_GlowEffectCLayersSpinA = {0, 3072, 0, 0};
const GteShortVector g_FourLayerGlowSpinA = {0, 3072, 0, 0};
const GteShortVector g_GlowLayers1SpinB = {1024, 3072, 0, 0};
const GteShortVector g_GlowEffectBSpinB = {1024, 3072, 0, 0};
const GteShortVector g_GlowEffectCLayersSpinB = {1024, 3072, 0, 0};
const GteShortVector g_FourLayerGlowSpinB = {1024, 3072, 0, 0};
// Spins C and D are A and B with Y at 1024 instead of 3072, which is half a turn further round.
// The far pair of DrawFourFlareLayers uses them.
const GteShortVector g_FourLayerGlowSpinC = {0, 1024, 0, 0};
const GteShortVector g_FourLayerGlowSpinD = {1024, 1024, 0, 0};

// Flare sizes with 4096 as full size: 1168 is about 0.29, 968 about 0.24 and 768 about 0.19. The
// three axes are equal, so scaling doesn't distort the layers.
const GteVector g_GlowLayers1Scale = {1168, 1168, 1168, 0};
const GteVector g_GlowEffectBLayersScale = {968, 968, 968, 0};
const GteVector g_GlowLayers3Scale = {768, 768, 768, 0};
const GteVector g_FourLayerGlowScale = {1168, 1168, 1168, 0};

// A quarter turn about X, which tips the sprite over so that the ground glow lies flat.
const GteShortVector g_GlowEffectSpriteRotation = {1024, 0, 0, 0};
const GteShortVector g_FourLayerGlowSpriteRotation = {1024, 0, 0, 0};

// ---- Per-object state ----

FieldFxGlowObjectState* FieldFx_GlowObjectState(FieldFxObject* object) {
    // Classes 0-7 only ever run in primary slots; the slot's bytes behind
    // the object belong to the class.
    return reinterpret_cast<FieldFxGlowObjectState*>(reinterpret_cast<uint8_t*>(object) + sizeof(FieldFxObject));
}

namespace {

// FieldFx_GlowObjectState casts the address just behind the object, so the object's size must be a
// multiple of the state's alignment. A field added to FieldFxObject could break that, and this
// stops the build if it does.
static_assert(sizeof(FieldFxObject) % alignof(FieldFxGlowObjectState) == 0);

// Every fading part starts here, so its life follows from its fade step alone. See Fade for the
// counts.
constexpr uint16_t kStartBrightness = 127;
// A fading glow ends once its brightness falls to this or below.
constexpr int32_t kFadedOut = 19;
// UpdateParticle tests for zero before it counts down, so 20 gives 21 updates: twenty that count
// down and one that ends the slot.
constexpr int32_t kParticleLifetime = 20;
// Common first scale of the ground glow and the halo, about 0.13 of full size. They differ in
// growth: after 13 updates the ground glow is at 548 + 13 * 120 = 2108, the halo at 548 + 13 * 10
// = 678.
constexpr int16_t kGlowScaleStart = 548;

// What differs between the four classes.
struct GlowClass {
    // Particle scale, one row per player action.
    const int16_t* scale_by_action;
    const GteShortVector* flare_offsets;
    // Null in a class whose handler lists have no halo (id 5), since only InitHaloGlow reads it.
    const GteShortVector* halo_offsets;
    const GteShortVector* spin_a;
    const GteShortVector* spin_b;
    const GteVector* flare_scale;
    int flare_sprite;  // the template the flare layers draw with
    // InitPointGlow dereferences this without a test, so a class that lists the point glow must
    // set it. The four-layer class has the twin glow at id 3 with its own two offsets and leaves
    // this null.
    const GteShortVector* point_offset;
    int16_t point_scale_step;
    // Keeps the glow visible on its first draw, when its own scale is still 0.
    int16_t point_scale_base;  // added to the point glow's scale when drawn
    // Null in a class without a ground glow (id 4), because DrawGroundGlow hands it straight to
    // RotMatrix.
    const GteShortVector* ground_rotation;
};

// The initialisers are positional, so their order must follow the fields of GlowClass. The core
// glow of this class is drawn at 368 at first and at 368 + 13 * 60 = 1148 after 13 updates.
constexpr GlowClass kGlowEffect = {g_GlowEffectScaleByAction, g_GlowEffectFlareOffsets, g_GlowEffectHaloOffsets,
                                   &g_GlowEffectLayersSpinA,  &g_GlowLayers1SpinB,      &g_GlowLayers1Scale,
                                   2,                         &g_GlowEffectPointOffset, 60,
                                   368,                       &g_GlowEffectSpriteRotation};
// The null halo and ground entries are fine because this class's lists end after id 3. Adding id 4
// or 5 to them means filling these in as well.
constexpr GlowClass kGlowEffectB = {g_GlowEffectBScaleByAction, g_GlowEffectBFlareOffsets, nullptr,
                                    &g_GlowEffectBLayersSpinA,  &g_GlowEffectBSpinB,       &g_GlowEffectBLayersScale,
                                    2,                          &g_GlowEffectBPointOffset, 40,
                                    368,                        nullptr};
// The flare draws with template 1 here, not 2, because GlowEffectC_PlantScript copies just two
// templates. The lists end after id 2, so the point, halo and ground entries aren't read.
constexpr GlowClass kGlowEffectC = {g_GlowEffectCScaleByAction, g_GlowEffectCFlareOffsets, nullptr,
                                    &g_GlowEffectCLayersSpinA,  &g_GlowEffectCLayersSpinB, &g_GlowLayers3Scale,
                                    1,                          nullptr,                   0,
                                    0,                          nullptr};
// DrawTwinGlow takes its base of 1068 from here, so the twin glows start far larger than the point
// glow of classes 0 and 1, at about a quarter of full size.
constexpr GlowClass kFourLayerGlow = {g_FourLayerGlowScaleByAction, g_FourLayerGlowFlareOffsets,
                                      g_FourLayerGlowHaloOffsets,   &g_FourLayerGlowSpinA,
                                      &g_FourLayerGlowSpinB,        &g_FourLayerGlowScale,
                                      2,                            nullptr,
                                      60,                           1068,
                                      &g_FourLayerGlowSpriteRotation};

FieldFxGlowObjectState& Statics(FieldFxObject* object) { return *FieldFx_GlowObjectState(object); }

// Valid because the object's prefix lies over the process slot header at the same address. The
// offset asserts in fieldfx_types.h hold the two layouts together.
FieldFxObject* AsObject(PmSlotHeader* header) { return reinterpret_cast<FieldFxObject*>(header); }

// Prepares a fresh object for its class: script, script length, cleared state, then private copies
// of the sprite templates. The copies matter because the draw handlers write brightness into them.
// With shared templates, two running glows would overwrite each other, and the constants would
// have to be writable.
void PlantScript(PmSlotHeader* header, const uint32_t* script, uint16_t words,
                 std::initializer_list<const FieldGlowSprite*> templates) {
    FieldFxObject* object = AsObject(header);
    *FieldFx_GetSlot(object) = script;
    // Must be the true length of the script, since a position outside it counts as the end. Too
    // small a number cuts the effect short, and too large a one lets the script run past its
    // array.
    object->command_count = words;
    FieldFxGlowObjectState& st = Statics(object);
    // Clears the owner and the anchor too, so both stay empty until the id 0 handler fills them.
    // It has to come before the copy loop, or it would wipe the templates.
    st = FieldFxGlowObjectState{};
    int i = 0;
    // The list order is the index the draw handlers use: 0 for particles, 1 for the point or twin
    // glow, 2 for the flare (1 in class C), 3 for the ground glow and halo. The list must not be
    // longer than the state's sprite array.
    for (const FieldGlowSprite* t : templates) st.sprite[i++] = *t;
}

// One update pass of the object: step the slots, run the script, and ask for the end of the
// process if either call reports it. The result is always 0, so the end is signalled only through
// the header's state.
int32_t RegisterPairedTables(PmSlotHeader* header, const FieldFxHandler* update, const FieldFxHandler* init,
                             const uint16_t* sizes) {
    FieldFxObject* object = AsObject(header);
    // Running slots are stepped before the script can start new ones, so a slot started in this
    // pass gets its first update in the next and isn't faded or moved before it has been shown.
    const int32_t r1 = FieldFx_UpdateSlots(object, update);
    const int32_t r2 = FieldFx_RunScript(object, init, sizes);
    // -1 has all bits set, so ORing it with anything gives -1 again: a -1 from either call is
    // enough, as in 0 | -1 == -1.
    if ((r1 | r2) == -1) header->state = PM_STATE_END_REQUESTED;
    return 0;
}

// Index into the seven-row action tables.
int32_t ActionRow() { return FieldFx_PlayerActionId() - 1; }

// Depends on the owner that InitOwner stored, so the script must start id 0 before any slot that
// places itself on the weapon.
const RenderMatrix* WeaponJoint(FieldFxObject* object) {
    return FieldFx_JointOrFirst(Statics(object).owner, kFieldFxWeaponJoint);
}

// The anchor plus `offset` turned by the weapon joint.
FieldFxParticlePosition AtWeapon(FieldFxObject* object, const GteShortVector& offset) {
    // The anchor was taken once, when id 0 started, but the joint's rotation is read now. A slot
    // started later therefore sits around the old weapon point, turned by the weapon's present
    // pose.
    GteShortVector turned{};
    // ApplyMatrixSV uses only the 3x3 rotation and ignores the translation, which is why the
    // anchor is added by hand below.
    ApplyMatrixSV(FieldFx_JointMatrix(WeaponJoint(object)), &offset, &turned);
    const GteShortVector& a = Statics(object).anchor;
    // The sums are cut to 16 bits, so positions have to stay within -32768 to 32767 or they wrap
    // to the far side of the world.
    return {static_cast<int16_t>(a.vx + turned.vx), static_cast<int16_t>(a.vy + turned.vy),
            static_cast<int16_t>(a.vz + turned.vz), 0};
}

// Sets the sprite drawing state through calls that take no object, so the settings outlast the
// handler that made them. Each draw handler below calls this before its first sprite and must not
// count on what the one before it left.
void SpriteState(int32_t color_mode, int32_t width, int32_t height, uint8_t blend) {
    FieldFx_SetSpriteTexturePreset(3);
    FieldFx_SetSpriteColorMode(color_mode);
    FieldFx_SetSpriteCellSize(width, height);
    FieldFx_SetSpriteBlendMode(blend);
}

// Writes only the translation. RotMatrix, MulMatrix0 and ScaleMatrix work on the 3x3 part, so this
// may come before or after scaling.
void Place(GteMatrix* m, const FieldFxParticlePosition& p) {
    m->t[0] = p.x;
    m->t[1] = p.y;
    m->t[2] = p.z;
}

// Multiplies the 3x3 part in place, with 4096 leaving it unchanged. Calling it twice on one matrix
// would compound the scale.
void ScaleUniform(GteMatrix* m, int32_t scale) {
    const GteVector s = {scale, scale, scale, 0};
    ScaleMatrix(m, &s);
}

// The GTE's fixed-point 1.0 is 4096, so the diagonal gets that and not 1. The empty braces clear
// the rest, translation included.
GteMatrix Identity() {
    GteMatrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    return m;
}

// A fading glow's step: the slot ends once the brightness falls to 19.
void Fade(FieldFxSlot* slot, uint16_t* brightness, int32_t step) {
    // Worked out in signed 32 bits, so a step larger than the brightness gives a negative number
    // and ends the glow instead of wrapping to a bright value.
    const int32_t b = *brightness - step;
    // Starting at 127, a step of 20 gives 107, 87, 67, 47, 27 and ends on the sixth update at 7. A
    // step of 8 is still at 23 after 13 updates and ends on the fourteenth at 15.
    if (b <= kFadedOut) {
        *brightness = 0;
        // Only marks the slot. It is freed after the update, so the handler must not release
        // anything itself.
        slot->flag = FIELDFX_SLOT_DONE;
    } else {
        *brightness = static_cast<uint16_t>(b);
    }
}

// ---- Owner (id 0) ----

int32_t InitOwner(FieldFxObject* object) {
    // Fills the state that the other handlers read: whose weapon it is and where the joint was at
    // this moment. Both live in the object's state and not in slot data, so they outlast this
    // slot. The anchor isn't refreshed later, so the effect stays where it was set off while the
    // actor moves on.
    FieldFxGlowObjectState& st = Statics(object);
    st.owner = object->prefix.actor;
    st.anchor = FieldFx_JointPoint(st.owner, kFieldFxWeaponJoint);
    FieldFx_EnsureEffectTexturePage(0);
    return 0;
}

// The owner slot's work is finished in its init handler, so its first update gives the slot back
// for reuse.
int32_t UpdateEnd(FieldFxSlot* slot) {
    slot->flag = FIELDFX_SLOT_DONE;
    return 0;
}

// ---- Particle (id 1) ----

int32_t InitParticle(FieldFxObject* object, void* data) {
    // Throws a spark from the weapon's anchor. The throw is -9 to -11 in x and y and -2 to 2 in z,
    // in the axes of joint 0 rather than the weapon joint. A remainder of 4 from the last random
    // number, for instance, gives z = 4 - 2 = 2.
    auto* p = static_cast<FieldFxMovingParticle*>(data);
    const int32_t r3 = Lumo_Rand() % 3;
    const int32_t r3b = Lumo_Rand() % 3;
    const int32_t r5 = Lumo_Rand() % 5;
    const GteShortVector throw_at = {static_cast<int16_t>(-9 - r3), static_cast<int16_t>(-9 - r3b),
                                     static_cast<int16_t>(r5 - 2), 0};
    const RenderMatrix* hand = FieldFx_JointOrFirst(Statics(object).owner, 0);
    p->velocity = GteShortVector{};
    // Turns the throw into world axes once. Later turns of the actor don't bend the path of a
    // spark already in flight.
    ApplyMatrixSV(FieldFx_JointMatrix(hand), &throw_at, &p->velocity);
    const GteShortVector& a = Statics(object).anchor;
    p->position = {a.vx, a.vy, a.vz, 0};
    p->age = 0;
    p->lifetime = kParticleLifetime;
    return 0;
}

int32_t UpdateParticle(FieldFxSlot* slot, void* data) {
    auto* p = static_cast<FieldFxMovingParticle*>(data);
    // The move uses the velocity from before this update's gravity, so the first step is exactly
    // the throw.
    p->position.x = static_cast<int16_t>(p->position.x + p->velocity.vx);
    p->position.y = static_cast<int16_t>(p->position.y + p->velocity.vy);
    p->position.z = static_cast<int16_t>(p->position.z + p->velocity.vz);
    // Used only for the spin in DrawParticle; the end of the particle is decided by lifetime.
    ++p->age;
    // Falling while above the ground; below it, it bounces back up.
    if (p->position.y <= 0) {
        // World y grows downward, so adding to vy pulls the spark down, 3 units per update faster
        // each time.
        p->velocity.vy = static_cast<int16_t>(p->velocity.vy + 3);
    } else {
        // Height 0 counts as the ground. A spark at y = -5 with vy = 12 moves to 7, gets vy = -(12
        // + 3) = -15, and on the next update is at -8, above the ground again.
        p->velocity.vy = static_cast<int16_t>(-(p->velocity.vy + 3));
    }
    // Testing before the decrement keeps lifetime from going below zero.
    if (p->lifetime == 0) {
        slot->flag = FIELDFX_SLOT_DONE;
    } else {
        --p->lifetime;
    }
    return 0;
}

int32_t DrawParticle(FieldFxObject* object, void* data, const GlowClass& k) {
    const auto* p = static_cast<const FieldFxMovingParticle*>(data);
    SpriteState(16, 16, 16, 0);
    // 64 of 4096 is 1/64 of a turn, about 5.6 degrees per update. A spark reaches age 20 at its
    // last draw, so it turns by less than a third of a circle.
    const GteShortVector turn = {0, 0, static_cast<int16_t>(p->age * 64), 0};
    GteMatrix m{};
    RotMatrix(&turn, &m);
    Place(&m, p->position);
    // The action is looked up at every draw, not stored at the start, so sparks in flight change
    // size if the player's action changes.
    ScaleUniform(&m, k.scale_by_action[ActionRow()]);
    // The final 1 is the mode DrawFacingGlow uses as well; parts that keep the joint's or the
    // floor's orientation pass 0. Template 0 keeps its planted brightness, so sparks vanish at the
    // end of their life without fading.
    FieldFx_DrawGlowSprite(&Statics(object).sprite[0], &m, 1);
    return 0;
}

// ---- Flare layers (id 2) ----

int32_t InitFlareLayers(FieldFxObject* object, void* data, const GlowClass& k) {
    // Freezes the flare at its start. Position and joint matrix are both copied by value, so the
    // flare hangs in the pose the weapon had and doesn't follow the swing.
    auto* f = static_cast<FieldFxMatrixGlow*>(data);
    f->position = AtWeapon(object, k.flare_offsets[ActionRow()]);
    f->transform = *WeaponJoint(object);
    f->brightness = kStartBrightness;
    return 0;
}

int32_t UpdateFlareLayers(FieldFxSlot* slot, void* data) {
    // The large step makes the flare a short flash of six updates, against fourteen for the parts
    // that fade by 8.
    Fade(slot, &static_cast<FieldFxMatrixGlow*>(data)->brightness, 20);
    return 0;
}

// The joint's rotation turned by `spin` (joint on the left).
GteMatrix Spun(const FieldFxMatrixGlow* f, const GteShortVector* spin) {
    // Gives a rotation only; the translation stays zero, so each caller must set the position
    // itself.
    GteMatrix turn{};
    RotMatrixYXZ(spin, &turn);
    GteMatrix m{};
    // With the joint on the left, the spin is applied first, in the joint's own axes. Swapped, the
    // layers would turn about the world axes and no longer follow the weapon's pose.
    MulMatrix0(FieldFx_JointMatrix(&f->transform), &turn, &m);
    return m;
}

void DrawFlareLayer(FieldGlowSprite* sprite, const FieldFxMatrixGlow* f, const GteShortVector* spin,
                    const GteVector* scale) {
    // Builds a new matrix for each layer from the frozen joint, so the scale of one layer never
    // carries over to the next or to the next frame.
    GteMatrix m = Spun(f, spin);
    Place(&m, f->position);
    ScaleMatrix(&m, scale);
    FieldFx_DrawGlowSprite(sprite, &m, 0);
}

// A four-layer flare layer: its centre moved along the spun joint.
void DrawShiftedFlareLayer(FieldGlowSprite* sprite, const FieldFxMatrixGlow* f, const GteShortVector* spin,
                           const GteShortVector& shift) {
    // The shift goes through the joint and the spin together, so it is measured in the layer's own
    // axes. The same shift therefore moves two layers with different spins in different
    // directions.
    GteMatrix m = Spun(f, spin);
    GteShortVector moved{};
    // Has to happen before ScaleMatrix. Afterwards the matrix would shrink the shift too, and 400
    // units would become about 400 * 1168 / 4096 = 114.
    ApplyMatrixSV(&m, &shift, &moved);
    m.t[0] = f->position.x + moved.vx;
    m.t[1] = f->position.y + moved.vy;
    m.t[2] = f->position.z + moved.vz;
    ScaleMatrix(&m, &g_FourLayerGlowScale);
    FieldFx_DrawGlowSprite(sprite, &m, 0);
}

int32_t DrawFlareLayers(FieldFxObject* object, void* data, const GlowClass& k) {
    const auto* f = static_cast<const FieldFxMatrixGlow*>(data);
    SpriteState(16, 32, 16, 2);
    FieldGlowSprite* sprite = &Statics(object).sprite[k.flare_sprite];
    // The template's depth field carries the brightness. It must be set before the two draws,
    // which then share it, so both crossed layers fade together.
    sprite->depth = f->brightness;
    DrawFlareLayer(sprite, f, k.spin_a, k.flare_scale);
    DrawFlareLayer(sprite, f, k.spin_b, k.flare_scale);
    return 0;
}

int32_t DrawFourFlareLayers(FieldFxObject* object, void* data) {
    const auto* f = static_cast<const FieldFxMatrixGlow*>(data);
    SpriteState(16, 32, 16, 2);
    FieldGlowSprite* sprite = &Statics(object).sprite[2];
    // A dimmer pair near the joint, then a full pair far down the blade.
    const GteShortVector near_shift = {0, 0, -20, 0};
    const GteShortVector far_shift = {0, -10, -400, 0};
    // The offset and depth stay in the object's template after the draw. Both are therefore set
    // again for each pair, and the near pair doesn't inherit the far pair's -50 from the last
    // frame.
    sprite->offset = -10;
    // Integer halving: the starting 127 gives 63.
    sprite->depth = static_cast<uint16_t>(f->brightness / 2);
    DrawShiftedFlareLayer(sprite, f, &g_FourLayerGlowSpinA, near_shift);
    DrawShiftedFlareLayer(sprite, f, &g_FourLayerGlowSpinB, near_shift);
    sprite->offset = -50;
    sprite->depth = f->brightness;
    DrawShiftedFlareLayer(sprite, f, &g_FourLayerGlowSpinC, far_shift);
    DrawShiftedFlareLayer(sprite, f, &g_FourLayerGlowSpinD, far_shift);
    return 0;
}

// ---- Core, point and twin glows (id 3) ----

int32_t InitPointGlow(FieldFxObject* object, void* data, const GlowClass& k) {
    // The glow keeps the place it gets here. Its scale counts only the growth, which is why it
    // starts at 0 and the base size is added at draw time.
    auto* g = static_cast<FieldFxGlowPoint*>(data);
    g->position = AtWeapon(object, *k.point_offset);
    g->brightness = kStartBrightness;
    g->scale = 0;
    return 0;
}

int32_t UpdatePointGlow(FieldFxSlot* slot, void* data, const GlowClass& k) {
    auto* g = static_cast<FieldFxGlowPoint*>(data);
    // Fade and growth run side by side: by the last visible update, the thirteenth, brightness is
    // 23 and the growth is 780 in class 0 or 520 in class 1.
    Fade(slot, &g->brightness, 8);
    g->scale = static_cast<int16_t>(g->scale + k.point_scale_step);
    return 0;
}

// A camera-facing glow of `scale` at `position`.
void DrawFacingGlow(FieldGlowSprite* sprite, const FieldFxParticlePosition& position, int32_t scale) {
    // An unrotated matrix is enough, because mode 1 of the draw call turns the sprite to the
    // camera. Only position and size are taken from here.
    GteMatrix m = Identity();
    Place(&m, position);
    ScaleUniform(&m, scale);
    FieldFx_DrawGlowSprite(sprite, &m, 1);
}

int32_t DrawPointGlow(FieldFxObject* object, void* data, const GlowClass& k) {
    const auto* g = static_cast<const FieldFxGlowPoint*>(data);
    SpriteState(16, 32, 32, 2);
    FieldGlowSprite* sprite = &Statics(object).sprite[1];
    // The brightness goes into the object's own template just before the draw, as in the flare.
    sprite->depth = g->brightness;
    DrawFacingGlow(sprite, g->position, g->scale + k.point_scale_base);
    return 0;
}

int32_t InitTwinGlow(FieldFxObject* object, void* data) {
    // One slot holds both glows. They share a single brightness and scale, so they grow and fade
    // in step, and the slot ends for both at once.
    auto* g = static_cast<FieldFxTwinGlow*>(data);
    g->position[0] = AtWeapon(object, g_FourLayerGlowPointOffsetA);
    g->position[1] = AtWeapon(object, g_FourLayerGlowPointOffsetB);
    g->brightness = kStartBrightness;
    g->scale = 0;
    return 0;
}

int32_t UpdateTwinGlow(FieldFxSlot* slot, void* data) {
    auto* g = static_cast<FieldFxTwinGlow*>(data);
    Fade(slot, &g->brightness, 8);
    // Adds to 13 * 60 = 780 by the last visible update, so the drawn scale runs from 1068 to 1848.
    g->scale = static_cast<int16_t>(g->scale + 60);
    return 0;
}

int32_t DrawTwinGlow(FieldFxObject* object, void* data) {
    const auto* g = static_cast<const FieldFxTwinGlow*>(data);
    SpriteState(16, 32, 32, 2);
    FieldGlowSprite* sprite = &Statics(object).sprite[1];
    sprite->depth = g->brightness;
    DrawFacingGlow(sprite, g->position[0], g->scale + kFourLayerGlow.point_scale_base);
    DrawFacingGlow(sprite, g->position[1], g->scale + kFourLayerGlow.point_scale_base);
    return 0;
}

// ---- Ground glow (id 4) ----

int32_t InitGroundGlow(FieldFxObject* object, void* data) {
    // Takes x and z from the weapon's anchor but y from the player, which puts the glow under the
    // weapon at floor height even when the weapon is raised.
    auto* g = static_cast<FieldFxGlowPoint*>(data);
    // On the floor under the weapon: the player's own height (the origin
    // without a player).
    GteShortVector feet{};
    // The vector is cleared beforehand so that a call that stores nothing leaves height 0.
    FieldFx_GetActorPosition(g_PlayerEntity, 1, &feet);
    const GteShortVector& a = Statics(object).anchor;
    g->position = {a.vx, feet.vy, a.vz, 0};
    g->brightness = kStartBrightness;
    g->scale = kGlowScaleStart;
    return 0;
}

int32_t UpdateGroundGlow(FieldFxSlot* slot, void* data) {
    auto* g = static_cast<FieldFxGlowPoint*>(data);
    Fade(slot, &g->brightness, 8);
    // The fastest growth in these classes. The scale is drawn as it stands, with no base added,
    // which is why it starts at 548 and not at 0.
    g->scale = static_cast<int16_t>(g->scale + 120);
    return 0;
}

int32_t DrawGroundGlow(FieldFxObject* object, void* data, const GlowClass& k) {
    const auto* g = static_cast<const FieldFxGlowPoint*>(data);
    SpriteState(256, 32, 32, 2);
    GteMatrix m{};
    RotMatrix(k.ground_rotation, &m);
    Place(&m, g->position);
    ScaleUniform(&m, g->scale);
    // Template 3 is shared with the halo, so the depth must be written right before each draw.
    // Otherwise the ground glow would show the brightness the halo left there.
    FieldGlowSprite* sprite = &Statics(object).sprite[3];
    sprite->depth = g->brightness;
    FieldFx_DrawGlowSprite(sprite, &m, 0);
    return 0;
}

// ---- Halo (id 5) ----

int32_t InitHaloGlow(FieldFxObject* object, void* data, const GlowClass& k) {
    // Like the flare, it keeps a copy of the joint's pose from its start. Unlike the flare, it
    // stores a scale, because it grows while it fades.
    auto* h = static_cast<FieldFxMatrixGlow*>(data);
    h->position = AtWeapon(object, k.halo_offsets[ActionRow()]);
    h->transform = *WeaponJoint(object);
    h->brightness = kStartBrightness;
    h->scale = kGlowScaleStart;
    return 0;
}

int32_t UpdateHaloGlow(FieldFxSlot* slot, void* data) {
    auto* h = static_cast<FieldFxMatrixGlow*>(data);
    Fade(slot, &h->brightness, 8);
    h->scale = static_cast<int16_t>(h->scale + 10);
    return 0;
}

int32_t DrawHaloGlow(FieldFxObject* object, void* data) {
    const auto* h = static_cast<const FieldFxMatrixGlow*>(data);
    SpriteState(256, 32, 32, 2);
    // Works on a local copy. Placing and scaling the stored matrix directly would shrink the halo
    // further with every frame drawn.
    GteMatrix m = *FieldFx_JointMatrix(&h->transform);
    Place(&m, h->position);
    ScaleUniform(&m, h->scale);
    FieldGlowSprite* sprite = &Statics(object).sprite[3];
    sprite->depth = h->brightness;
    FieldFx_DrawGlowSprite(sprite, &m, 0);
    return 0;
}

}  // namespace

// ---- Handlers under their names ----

// clang-format off
int32_t GlowEffect_InitOwner(FieldFxObject* o, FieldFxSlot*, void*) { return InitOwner(o); }
int32_t GlowEffect_UpdateEnd(FieldFxObject*, FieldFxSlot* s, void*) { return UpdateEnd(s); }
// Slot id 0 has no picture, but the draw list needs an entry for it so that later ids keep their
// places.
int32_t GlowEffect_DrawNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t GlowEffect_InitParticle(FieldFxObject* o, FieldFxSlot*, void* d) { return InitParticle(o, d); }
int32_t GlowEffect_UpdateParticle(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateParticle(s, d); }
// These wrappers give the shared bodies the handler signature and tie each one to its class's
// table. A handler that passes the wrong table would read another class's offsets, or a null one.
int32_t GlowEffect_DrawParticle(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawParticle(o, d, kGlowEffect); }
int32_t GlowEffect_InitFlareLayers(FieldFxObject* o, FieldFxSlot*, void* d) { return InitFlareLayers(o, d, kGlowEffect); }
int32_t GlowEffect_UpdateFlareLayers(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateFlareLayers(s, d); }
int32_t GlowEffect_DrawFlareLayers(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawFlareLayers(o, d, kGlowEffect); }
int32_t GlowEffect_InitCoreGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return InitPointGlow(o, d, kGlowEffect); }
int32_t GlowEffect_UpdateCoreGlow(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdatePointGlow(s, d, kGlowEffect); }
int32_t GlowEffect_DrawPointGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawPointGlow(o, d, kGlowEffect); }
int32_t GlowEffect_InitGroundGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return InitGroundGlow(o, d); }
int32_t GlowEffect_UpdateGroundGlow(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateGroundGlow(s, d); }
int32_t GlowEffect_DrawGroundGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawGroundGlow(o, d, kGlowEffect); }
int32_t GlowEffect_InitHaloGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return InitHaloGlow(o, d, kGlowEffect); }
int32_t GlowEffect_UpdateHaloGlow(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateHaloGlow(s, d); }
int32_t GlowEffect_DrawHaloGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawHaloGlow(o, d); }

// Class 1 has ids 0 to 3 only: no ground glow and no halo.
int32_t GlowEffectB_InitOwner(FieldFxObject* o, FieldFxSlot*, void*) { return InitOwner(o); }
int32_t GlowEffectB_UpdateEnd(FieldFxObject*, FieldFxSlot* s, void*) { return UpdateEnd(s); }
int32_t GlowEffectB_DrawNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t GlowEffectB_InitParticle(FieldFxObject* o, FieldFxSlot*, void* d) { return InitParticle(o, d); }
int32_t GlowEffectB_UpdateParticle(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateParticle(s, d); }
int32_t GlowEffectB_DrawParticle(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawParticle(o, d, kGlowEffectB); }
int32_t GlowEffectB_InitFlareLayers(FieldFxObject* o, FieldFxSlot*, void* d) { return InitFlareLayers(o, d, kGlowEffectB); }
int32_t GlowEffectB_UpdateFlareLayers(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateFlareLayers(s, d); }
int32_t GlowEffectB_DrawFlareLayers(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawFlareLayers(o, d, kGlowEffectB); }
int32_t GlowEffectB_InitPointGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return InitPointGlow(o, d, kGlowEffectB); }
int32_t GlowEffectB_UpdatePointGlow(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdatePointGlow(s, d, kGlowEffectB); }
int32_t GlowEffectB_DrawPointGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawPointGlow(o, d, kGlowEffectB); }

// Class 2 stops at the flare, so its handlers touch just templates 0 and 1.
int32_t GlowEffectC_InitOwner(FieldFxObject* o, FieldFxSlot*, void*) { return InitOwner(o); }
int32_t GlowEffectC_UpdateEnd(FieldFxObject*, FieldFxSlot* s, void*) { return UpdateEnd(s); }
int32_t GlowEffectC_DrawNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t GlowEffectC_InitParticle(FieldFxObject* o, FieldFxSlot*, void* d) { return InitParticle(o, d); }
int32_t GlowEffectC_UpdateParticle(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateParticle(s, d); }
int32_t GlowEffectC_DrawParticle(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawParticle(o, d, kGlowEffectC); }
int32_t GlowEffectC_InitFlareLayers(FieldFxObject* o, FieldFxSlot*, void* d) { return InitFlareLayers(o, d, kGlowEffectC); }
int32_t GlowEffectC_UpdateFlareLayers(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateFlareLayers(s, d); }
int32_t GlowEffectC_DrawFlareLayers(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawFlareLayers(o, d, kGlowEffectC); }

int32_t FourLayerGlow_InitOwner(FieldFxObject* o, FieldFxSlot*, void*) { return InitOwner(o); }
int32_t FourLayerGlow_UpdateEnd(FieldFxObject*, FieldFxSlot* s, void*) { return UpdateEnd(s); }
int32_t FourLayerGlow_DrawNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t FourLayerGlow_InitParticle(FieldFxObject* o, FieldFxSlot*, void* d) { return InitParticle(o, d); }
int32_t FourLayerGlow_UpdateParticle(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateParticle(s, d); }
int32_t FourLayerGlow_DrawParticle(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawParticle(o, d, kFourLayerGlow); }
int32_t FourLayerGlow_InitFlareLayers(FieldFxObject* o, FieldFxSlot*, void* d) { return InitFlareLayers(o, d, kFourLayerGlow); }
int32_t FourLayerGlow_UpdateFlareLayers(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateFlareLayers(s, d); }
// The one flare draw with its own body, for its four shifted layers. Init and update are the same
// as in the other classes.
int32_t FourLayerGlow_DrawFlareLayers(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawFourFlareLayers(o, d); }
int32_t FourLayerGlow_InitTwinGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return InitTwinGlow(o, d); }
int32_t FourLayerGlow_UpdateTwinGlow(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateTwinGlow(s, d); }
int32_t FourLayerGlow_DrawTwinGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawTwinGlow(o, d); }
int32_t FourLayerGlow_InitGroundGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return InitGroundGlow(o, d); }
int32_t FourLayerGlow_UpdateGroundGlow(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateGroundGlow(s, d); }
int32_t FourLayerGlow_DrawGroundGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawGroundGlow(o, d, kFourLayerGlow); }
int32_t FourLayerGlow_InitHaloGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return InitHaloGlow(o, d, kFourLayerGlow); }
int32_t FourLayerGlow_UpdateHaloGlow(FieldFxObject*, FieldFxSlot* s, void* d) { return UpdateHaloGlow(s, d); }
int32_t FourLayerGlow_DrawHaloGlow(FieldFxObject* o, FieldFxSlot*, void* d) { return DrawHaloGlow(o, d); }
// clang-format on

// ---- Handler lists and slot sizes ----

const FieldFxHandler g_GlowEffectInitList[7] = {GlowEffect_InitOwner,      GlowEffect_InitParticle,
                                                GlowEffect_InitFlareLayers, GlowEffect_InitCoreGlow,
                                                GlowEffect_InitGroundGlow,  GlowEffect_InitHaloGlow,
                                                FieldFx_NoHandler()};
// The init, update and draw lists and the size table are parallel: a slot's handler_id indexes all
// four. A new part needs an entry at the same place in each, before the end marker.
const FieldFxHandler g_GlowEffectUpdateList[7] = {GlowEffect_UpdateEnd,        GlowEffect_UpdateParticle,
                                                  GlowEffect_UpdateFlareLayers, GlowEffect_UpdateCoreGlow,
                                                  GlowEffect_UpdateGroundGlow,  GlowEffect_UpdateHaloGlow,
                                                  FieldFx_NoHandler()};
const FieldFxHandler g_GlowEffectDrawList[7] = {GlowEffect_DrawNop,        GlowEffect_DrawParticle,
                                                GlowEffect_DrawFlareLayers, GlowEffect_DrawPointGlow,
                                                GlowEffect_DrawGroundGlow,  GlowEffect_DrawHaloGlow,
                                                FieldFx_NoHandler()};
// Each size must cover the record its handlers cast the data to: 24 for a moving particle, 48 for
// a matrix glow, 16 for a glow point. The owner needs none, and 0xFFFF sits beside the end marker
// of the handler lists.
const uint16_t g_GlowEffectSlotSizes[7] = {0, 24, 48, 16, 16, 48, 0xFFFF};

const FieldFxHandler g_GlowEffectBInitList[5] = {GlowEffectB_InitOwner, GlowEffectB_InitParticle,
                                                 GlowEffectB_InitFlareLayers, GlowEffectB_InitPointGlow,
                                                 FieldFx_NoHandler()};
const FieldFxHandler g_GlowEffectBUpdateList[5] = {GlowEffectB_UpdateEnd, GlowEffectB_UpdateParticle,
                                                   GlowEffectB_UpdateFlareLayers, GlowEffectB_UpdatePointGlow,
                                                   FieldFx_NoHandler()};
const FieldFxHandler g_GlowEffectBDrawList[5] = {GlowEffectB_DrawNop, GlowEffectB_DrawParticle,
                                                 GlowEffectB_DrawFlareLayers, GlowEffectB_DrawPointGlow,
                                                 FieldFx_NoHandler()};
const uint16_t g_GlowEffectBSlotSizes[5] = {0, 24, 48, 16, 0xFFFF};

const FieldFxHandler g_GlowEffectCInitList[4] = {GlowEffectC_InitOwner, GlowEffectC_InitParticle,
                                                 GlowEffectC_InitFlareLayers, FieldFx_NoHandler()};
const FieldFxHandler g_GlowEffectCUpdateList[4] = {GlowEffectC_UpdateEnd, GlowEffectC_UpdateParticle,
                                                   GlowEffectC_UpdateFlareLayers, FieldFx_NoHandler()};
const FieldFxHandler g_GlowEffectCDrawList[4] = {GlowEffectC_DrawNop, GlowEffectC_DrawParticle,
                                                 GlowEffectC_DrawFlareLayers, FieldFx_NoHandler()};
const uint16_t g_GlowEffectCSlotSizes[4] = {0, 24, 48, 0xFFFF};

const FieldFxHandler g_FourLayerGlowInitList[7] = {FourLayerGlow_InitOwner,      FourLayerGlow_InitParticle,
                                                   FourLayerGlow_InitFlareLayers, FourLayerGlow_InitTwinGlow,
                                                   FourLayerGlow_InitGroundGlow,  FourLayerGlow_InitHaloGlow,
                                                   FieldFx_NoHandler()};
const FieldFxHandler g_FourLayerGlowUpdateList[7] = {FourLayerGlow_UpdateEnd,        FourLayerGlow_UpdateParticle,
                                                     FourLayerGlow_UpdateFlareLayers, FourLayerGlow_UpdateTwinGlow,
                                                     FourLayerGlow_UpdateGroundGlow,  FourLayerGlow_UpdateHaloGlow,
                                                     FieldFx_NoHandler()};
const FieldFxHandler g_FourLayerGlowDrawList[7] = {FourLayerGlow_DrawNop,        FourLayerGlow_DrawParticle,
                                                   FourLayerGlow_DrawFlareLayers, FourLayerGlow_DrawTwinGlow,
                                                   FourLayerGlow_DrawGroundGlow,  FourLayerGlow_DrawHaloGlow,
                                                   FieldFx_NoHandler()};
// Id 3 takes 24 bytes here and not 16, because a twin glow holds two positions.
const uint16_t g_FourLayerGlowSlotSizes[7] = {0, 24, 48, 24, 16, 48, 0xFFFF};

// ---- Class operations ----

namespace {

// Passes a message on to the object script machine and reports 0 whatever comes of it, so the
// sender learns nothing about the outcome.
int32_t Send(PmSlotHeader* header, int32_t op, int32_t index, intptr_t value, intptr_t unused1, intptr_t unused2) {
    FieldFx_Spawn6(AsObject(header), op, index, value, unused1, unused2);
    return 0;
}

// Only requests the end by setting the state, the same way RegisterPairedTables does when the
// script is finished. The slot's contents are left alone.
int32_t Close(PmSlotHeader* header) {
    header->state = PM_STATE_END_REQUESTED;
    return 0;
}

}  // namespace

// clang-format off
void GlowEffect_ClassNop0() {}
// 25 is the script's length in words and must be changed along with the script. All four templates
// are needed, since this class also draws the ground glow and halo from template 3.
void GlowEffect_PlantScript(PmSlotHeader* h) {
    PlantScript(h, g_GlowEffectScript, 25, {&g_GlowEffectSprite0, &g_GlowEffectSprite1, &g_GlowEffectSprite2, &g_GlowEffectSprite3});
}
int32_t GlowEffect_Spawn6(PmSlotHeader* h, int32_t op, int32_t i, intptr_t v, intptr_t u1, intptr_t u2) { return Send(h, op, i, v, u1, u2); }
int32_t GlowEffect_RegisterDrawList(PmSlotHeader* h) { FieldFx_Register(AsObject(h), g_GlowEffectDrawList); return 0; }
// The update list comes first and the init list second. Both have the same type, so swapping them
// would compile and run the wrong handlers.
int32_t GlowEffect_RegisterPairedTables(PmSlotHeader* h) { return RegisterPairedTables(h, g_GlowEffectUpdateList, g_GlowEffectInitList, g_GlowEffectSlotSizes); }
int32_t GlowEffect_CloseTarget(PmSlotHeader* h) { return Close(h); }
void GlowEffect_ClassNop6() {}

void GlowEffectB_ClassNop0() {}
// Three templates are enough without a ground glow or halo; the fourth stays cleared.
void GlowEffectB_PlantScript(PmSlotHeader* h) {
    PlantScript(h, g_GlowEffectBScript, 13, {&g_GlowEffectBSprite0, &g_GlowEffectBSprite1, &g_GlowEffectBSprite2});
}
int32_t GlowEffectB_Spawn6(PmSlotHeader* h, int32_t op, int32_t i, intptr_t v, intptr_t u1, intptr_t u2) { return Send(h, op, i, v, u1, u2); }
int32_t GlowEffectB_RegisterDrawList(PmSlotHeader* h) { FieldFx_Register(AsObject(h), g_GlowEffectBDrawList); return 0; }
int32_t GlowEffectB_RegisterPairedTables(PmSlotHeader* h) { return RegisterPairedTables(h, g_GlowEffectBUpdateList, g_GlowEffectBInitList, g_GlowEffectBSlotSizes); }
int32_t GlowEffectB_CloseTarget(PmSlotHeader* h) { return Close(h); }
void GlowEffectB_ClassNop6() {}

void GlowEffectC_ClassNop0() {}
// The second template is the flare's, matching the flare_sprite of 1 in kGlowEffectC.
void GlowEffectC_PlantScript(PmSlotHeader* h) {
    PlantScript(h, g_GlowEffectCScript, 12, {&g_GlowEffectCSprite0, &g_GlowEffectCSprite1});
}
int32_t GlowEffectC_Spawn6(PmSlotHeader* h, int32_t op, int32_t i, intptr_t v, intptr_t u1, intptr_t u2) { return Send(h, op, i, v, u1, u2); }
int32_t GlowEffectC_RegisterDrawList(PmSlotHeader* h) { FieldFx_Register(AsObject(h), g_GlowEffectCDrawList); return 0; }
int32_t GlowEffectC_RegisterPairedTables(PmSlotHeader* h) { return RegisterPairedTables(h, g_GlowEffectCUpdateList, g_GlowEffectCInitList, g_GlowEffectCSlotSizes); }
int32_t GlowEffectC_CloseTarget(PmSlotHeader* h) { return Close(h); }
void GlowEffectC_ClassNop6() {}

void FourLayerGlow_ClassNop0() {}
void FourLayerGlow_PlantScript(PmSlotHeader* h) {
    PlantScript(h, g_FourLayerGlowScript, 25, {&g_FourLayerGlowSprite0, &g_FourLayerGlowSprite1, &g_FourLayerGlowSprite2, &g_FourLayerGlowSprite3});
}
int32_t FourLayerGlow_Spawn6(PmSlotHeader* h, int32_t op, int32_t i, intptr_t v, intptr_t u1, intptr_t u2) { return Send(h, op, i, v, u1, u2); }
int32_t FourLayerGlow_RegisterDrawList(PmSlotHeader* h) { FieldFx_Register(AsObject(h), g_FourLayerGlowDrawList); return 0; }
int32_t FourLayerGlow_RegisterPairedTables(PmSlotHeader* h) { return RegisterPairedTables(h, g_FourLayerGlowUpdateList, g_FourLayerGlowInitList, g_FourLayerGlowSlotSizes); }
int32_t FourLayerGlow_CloseTarget(PmSlotHeader* h) { return Close(h); }
void FourLayerGlow_ClassNop6() {}
// clang-format on

const PmCommand g_GlowEffectClass = {GlowEffect_ClassNop0,           GlowEffect_PlantScript,
                                     GlowEffect_Spawn6,              GlowEffect_RegisterDrawList,
                                     GlowEffect_RegisterPairedTables, GlowEffect_CloseTarget,
                                     GlowEffect_ClassNop6};
// The entries are positional: start, message, draw, update and close stand between two empty
// operations, in the same order for all four classes.
const PmCommand g_GlowEffectBClass = {GlowEffectB_ClassNop0,           GlowEffectB_PlantScript,
                                      GlowEffectB_Spawn6,              GlowEffectB_RegisterDrawList,
                                      GlowEffectB_RegisterPairedTables, GlowEffectB_CloseTarget,
                                      GlowEffectB_ClassNop6};
const PmCommand g_GlowEffectCClass = {GlowEffectC_ClassNop0,           GlowEffectC_PlantScript,
                                      GlowEffectC_Spawn6,              GlowEffectC_RegisterDrawList,
                                      GlowEffectC_RegisterPairedTables, GlowEffectC_CloseTarget,
                                      GlowEffectC_ClassNop6};
const PmCommand g_FourLayerGlowClass = {FourLayerGlow_ClassNop0,           FourLayerGlow_PlantScript,
                                        FourLayerGlow_Spawn6,              FourLayerGlow_RegisterDrawList,
                                        FourLayerGlow_RegisterPairedTables, FourLayerGlow_CloseTarget,
                                        FourLayerGlow_ClassNop6};
