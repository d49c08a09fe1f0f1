// Event scene E08's module: its shared records and their reset, the
// controllers every class starts first, and class 0's burst of glow rings
// and sparks.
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
// The `origin` of this record doubles as the scene's shared centre X, read through e08::CentreX.
SceneE08PositionedSprite g_SceneE08LayeredSpriteStorage;
// The `origin` here is the matching centre Z, read through e08::CentreZ, so the two records have
// to be kept in step.
SceneE08PositionedSprite g_SceneE08SpinningGlowStorage;

FieldRingGeometry g_SceneE08RingSpritesRings[2];
GteShortVector g_SceneE08RingSpritesSource[2 * 16];
FieldRingGeometry g_SceneE08RingEffectRings[2];
GteShortVector g_SceneE08RingEffectSource[2 * 64];

// These scales, the colours and the ramps below have no initialisers and start as zeros. Their
// working values come from SceneE08_ResetModule, which therefore has to run before a handler draws
// with them.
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

// Stands in the fourth field of the last entry of each ramp. The interpolator is given no length,
// so a ramp without this entry would give it nothing to stop at.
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
constexpr RenderColorRampEntry k_SpinningGlowRamp[] = {{50, 64, 0, 14}, {100, 90, 0, 10}, {64, 64, 64, kRampEnd}};

// Both parameters share N, so a stored ramp and its working copy of different lengths fail to
// compile instead of leaving stale entries or writing past the end.
template <size_t N>
void Rewrite(RenderColorRampEntry (&ramp)[N], const RenderColorRampEntry (&stored)[N]) {
    std::copy(std::begin(stored), std::end(stored), std::begin(ramp));
}

}  // namespace

// ---- Reset ----

void SceneE08_ResetModule() {
    // Covers all eleven glow sprite records declared above; a new one has to be added to this list
    // by hand. The controllers' init fills the templates again, so the reset belongs before the
    // first controller starts.
    for (FieldGlowSprite* t :
         {&g_SceneE08GlowRingsSprite, &g_SceneE08ParticleClusterSprite, &g_SceneE08GlowSpritesSprite,
          &g_SceneE08PlayerOrbPointSprite, &g_SceneE08RingSpritesFlashSprite, &g_SceneE08RingSpritesGlowSprite,
          &g_SceneE08CentreGlowSpriteRecord, &g_SceneE08GlowModelHaloSprite, &g_SceneE08TrailGlowSpriteRecord,
          &g_SceneE08TrailGlowFloorSprite, &g_SceneE08ArmGlowSprite})
        *t = FieldGlowSprite{};
    // Clearing this record and the next also puts the shared centre back to 0, 0.
    g_SceneE08LayeredSpriteStorage = SceneE08PositionedSprite{};
    g_SceneE08SpinningGlowStorage = SceneE08PositionedSprite{};
    for (FieldRingGeometry& r : g_SceneE08RingSpritesRings) r = FieldRingGeometry{};
    for (FieldRingGeometry& r : g_SceneE08RingEffectRings) r = FieldRingGeometry{};
    // These names are true arrays, so sizeof gives the full byte count; turned into pointers, they
    // would have only their first few bytes cleared.
    std::memset(g_SceneE08RingSpritesSource, 0, sizeof g_SceneE08RingSpritesSource);
    std::memset(g_SceneE08RingEffectSource, 0, sizeof g_SceneE08RingEffectSource);
    std::memset(g_SceneE08LimbBeamAngles, 0, sizeof g_SceneE08LimbBeamAngles);
    std::memset(g_SceneE08LimbBeamOffsets, 0, sizeof g_SceneE08LimbBeamOffsets);
    // Only the pointer is dropped here; nothing is released.
    g_SceneE08GlowModel = nullptr;

    // With libgte's fixed point, where 4096 stands for 1.0, 400 is about a tenth of full size and
    // 2400 a little under six tenths.
    g_SceneE08PlayerOrbPointScale = GteVector{400, 400, 400, 0};
    g_SceneE08RingSpritesFlashScale = GteVector{1800, 1800, 1800, 0};
    g_SceneE08RingSpritesGlowScale = GteVector{2400, 2400, 2400, 0};
    g_SceneE08LayeredSpriteScale = GteVector{1224, 1224, 1224, 0};
    g_SceneE08GlowRingsRotationSeed = GteShortVector{};
    g_SceneE08PlayerOrbRotationSeed = GteShortVector{};
    // Angles in libgte run 4096 to a full turn, so 1024 is a quarter turn about X.
    g_SceneE08RingSpritesRotation = GteShortVector{1024, 0, 0, 0};
    g_SceneE08PlayerOrbTrailBColor = RenderColor{16, 16, 16};
    g_SceneE08ArmGlowHeadColor = RenderColor{32, 64, 128};
    g_SceneE08ArmGlowTailColor = RenderColor{64, 32, 128};
    g_SceneE08ScreenFadeColor = RenderColor{255, 255, 255};

    // The working ramps are writable, so each is restored from its constant copy and a new run of
    // the scene does not inherit changed colours.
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

// Gives the translation of the root matrix stored in the context, cut to 16 bits, not a fresh look
// at the owner. Class 0 takes that matrix once, at its controller's init, so its rings stay where
// the owner stood then. Without a context the result is the origin.
GteShortVector OwnerPoint() {
    const SceneE08Context* c = Context();
    if (c == nullptr) return GteShortVector{};
    return GteShortVector{int16_t(c->rootMatrix.translation[0]), int16_t(c->rootMatrix.translation[1]),
                          int16_t(c->rootMatrix.translation[2]), 0};
}

// Returns -1 when no controller has set a context, and SpriteState passes that value on unchanged.
int32_t Sheet() {
    const SceneE08Context* c = Context();
    return c != nullptr ? c->spriteAsset : -1;
}

void SpriteState(int32_t cell_w, int32_t cell_h) { RoomFx_SpriteState(Sheet(), 16, 2, cell_w, cell_h); }

int32_t CentreX() { return g_SceneE08LayeredSpriteStorage.origin; }
int32_t CentreZ() { return g_SceneE08SpinningGlowStorage.origin; }

GteMatrix Scaled(int32_t sx, int32_t sy, int32_t sz, int32_t x, int32_t y, int32_t z) {
    GteMatrix m = RoomFx_At(x, y, z);
    RoomFx_Scale(&m, sx, sy, sz);
    return m;
}

// The order matters: RotMatrix overwrites the 3x3 part and leaves the translation alone, so the
// position survives it, but a scale applied earlier would be lost.
GteMatrix Turned(const GteShortVector& r, int32_t sx, int32_t sy, int32_t sz, int32_t x, int32_t y, int32_t z) {
    GteMatrix m = RoomFx_At(x, y, z);
    RotMatrix(&r, &m);
    RoomFx_Scale(&m, sx, sy, sz);
    return m;
}

// Copies the drawing fields and leaves out `origin`, which is not part of a glow sprite. The
// result is a separate value, so changing it does not touch the stored record.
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

// Common init of the controllers. It publishes the slot's own record as the script context, which
// OwnerPoint and Sheet then read, so a class's script has to start handler 0 before the effects
// that use them. Fields not written here keep whatever the slot memory held.
SceneE08Context* StartController(FieldFxObject* object, void* data, bool contact) {
    auto* c = static_cast<SceneE08Context*>(data);
    FieldFx_SetScriptContext(c);
    c->source = RoomFx_Owner(object);
    // A snapshot of joint 0: later movement of the owner does not reach this copy unless a handler
    // refreshes it.
    std::memcpy(&c->rootMatrix, RoomFx_Joint(c->source, 0), sizeof c->rootMatrix);
    c->spriteAsset = RoomFx_Sheet(46);
    // The hit fields are set only on request; class 0 passes false and leaves them untouched.
    if (contact) {
        c->hitReload = 30;
        c->hitRequest = 0;
    }
    return c;
}

// The colour starts as black, so the result is defined even for a step at which the interpolator
// writes nothing.
RenderColor Ramp(const RenderColorRampEntry* ramp, uint32_t step) {
    RenderColor c{};
    FieldFx_InterpolateColorRamp(ramp, step, &c);
    return c;
}

// In GetTPage the first argument is the colour depth, 0 for 4-bit and 1 for 8-bit texels, and the
// second the blend mode, here 0. The page column is fixed at 832, so only the row varies.
int32_t Page(int32_t eight_bit, int32_t y) { return GetTPage(eight_bit, 0, 832, y); }
int32_t Clut(int32_t y) { return GetClut(0, y); }

// `source` belongs to the caller and is kept by pointer in the returned value, so it must live as
// long as the geometry is used. `segments` goes into the field called mode. The builder runs last
// because it reads the fields set above it.
FieldRingGeometry Ring(GteShortVector* source, uint16_t segments, uint16_t extent0, uint16_t extent1,
                       int16_t offset, RenderColor inner, RenderColor outer) {
    FieldRingGeometry g{};
    g.source = source;
    g.color0 = inner;
    g.color1 = outer;
    g.mode = segments;
    g.extent0 = extent0;
    g.extent1 = extent1;
    g.offset = offset;
    g.intensity = 128;
    FieldFx_BuildRingGeometry(&g);
    return g;
}

// Positions are 16.16 fixed point and the shift keeps the whole part: 0x00640000 gives 100.
// Without a player the result is the origin, which a caller cannot tell from a player standing
// there.
GteShortVector PlayerPoint() {
    const FieldActor* p = g_PlayerEntity;
    if (p == nullptr) return GteShortVector{};
    return GteShortVector{int16_t(p->pos_x >> 16), int16_t(p->pos_y >> 16), int16_t(p->pos_z >> 16), 0};
}

// The joint's matrix is read without a test, so the actor must exist and the index must name one
// of its joints.
GteShortVector JointPoint(const FieldActor* actor, int32_t index) {
    const RenderMatrix* m = RoomFx_Joint(actor, index);
    return GteShortVector{int16_t(m->translation[0]), int16_t(m->translation[1]), int16_t(m->translation[2]), 0};
}

void Sound(int32_t id) { RoomAttack_TableSound(id, 0); }

}  // namespace e08

// ---- Class 0: controller, glow rings, particle cluster ----

int32_t SceneE08_InitContext(FieldFxObject* object, FieldFxSlot*, void* data) {
    // Has to come first in the class, as the glow rings take their position and sprite sheet from
    // the context it sets.
    e08::StartController(object, data, false);
    // These are starting values. The draw handlers overwrite part of them at each draw: colour and
    // depth for the rings, cell, clut and depth for the cluster. The remaining fields stay as set
    // here.
    e08::SetTemplate(&g_SceneE08GlowRingsSprite, 160, 128, 240, 70, 3, 0, -30, 128);
    e08::SetTemplate(&g_SceneE08ParticleClusterSprite, 160, 128, 240, 70, 3, 0, -400, 128);
    return 0;
}

int32_t SceneE08_UpdateContext(FieldFxObject*, FieldFxSlot* slot, void*) {
    // The controller has no timer of its own. Its record is the context the other slots read, so
    // it must not end before them.
    RoomFx_DoneWhenLast(slot);
    return 0;
}

// Draws nothing, but has to exist so that index 0 of the draw list matches the controller's id.
int32_t SceneE08_DrawContext(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

int32_t SceneE08_InitGlowRings(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<SceneE08GlowRings*>(data);
    for (int i = 0; i < 2; ++i) {
        // The vertices are built into the slot's own record, so each burst has its own set. Both
        // rings get the same shape and differ only in the scale given below.
        const FieldRingGeometry built =
            e08::Ring(g->vertices[i], 16, 1300, 800, 0, RenderColor{0, 0, 0}, RenderColor{0, 0, 0});
        SceneE08SlotRing& r = g->rings[i];
        // The slot's ring record keeps the built settings without the vertex pointer; the draw
        // handler supplies that again from g->vertices.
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
        // The four sprites start at scales 0, 300, 600 and 900, each a quarter turn on from the
        // one before.
        g->spriteScale[i] = int16_t(300 * i);
        g->spriteAngle[i] = int16_t(1024 * i);
    }
    g->intensity = 128;
    return 0;
}

int32_t SceneE08_UpdateGlowRings(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<SceneE08GlowRings*>(data);
    for (int i = 0; i < 4; ++i) {
        g->spriteScale[i] = int16_t(g->spriteScale[i] + 60);
        // A step of 128 is 1/32 of a turn, so over the effect's 40 frames each sprite turns one
        // and a quarter times while its scale grows by 2400.
        g->spriteAngle[i] = int16_t(g->spriteAngle[i] + 128);
    }
    for (int16_t& s : g->ringScale) {
        s = int16_t(s - 30);
        // A scale that falls below zero is pinned at -30, not at 0. The ring that starts at 700 is
        // at 10 after 23 updates, reaches -20 on the next and is held at -30 from then on; the one
        // that starts at 1400 is still at 200 after 40.
        if (s < 0) s = -30;
    }
    // Falls from 128 by 2 an update and would stop at 2, but 40 updates bring it only to 48 before
    // the effect ends.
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
    // The fading intensity is handed to the sprite through its depth field.
    g_SceneE08GlowRingsSprite.depth = uint16_t(g->intensity);
    for (int i = 0; i < 4; ++i) {
        // Works on a copy, so the shared seed keeps its own vz and each sprite's angle replaces it
        // only for this draw.
        GteShortVector seed = g_SceneE08GlowRingsRotationSeed;
        seed.vz = g->spriteAngle[i];
        GteMatrix m = e08::Turned(seed, g->spriteScale[i], g->spriteScale[i], g->spriteScale[i], at.vx, at.vy, at.vz);
        FieldFx_DrawGlowSprite(&g_SceneE08GlowRingsSprite, &m, 1);
    }
    const RenderColor outer = e08::Ramp(g_SceneE08GlowRingsRingRamp, slot->counter);
    for (int i = 0; i < 2; ++i) {
        const SceneE08SlotRing& r = g->rings[i];
        // Rebuilt for each draw from the stored settings. The inner colour stays the black set at
        // init, and the outer one follows the ramp, so the ring shades from dark to the current
        // colour.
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
        // Gives 2 to 51 updates of delay. It must not be 0: the update handler would then never
        // activate the particle, the count would never reach zero and the slot would not end.
        p->delay[i] = uint8_t(RoomFx_Rand() % 50 + 2);
        p->angle[i] = 0;
        // The first four particles are the growing flashes; the others are split by a coin toss
        // between a long animation (88) and a short one (76).
        if (i < 4) {
            p->brightness[i] = 128;
            p->kind[i] = 68;
            p->row[i] = 2;
            p->scale[i] = 124;
        } else {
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
    // Counts particles still to finish, including those waiting on their delay, so the slot cannot
    // end while one has yet to appear.
    p->count = kSceneE08ClusterParticles;
    e08::Sound(1544);
    return 0;
}

int32_t SceneE08_UpdateParticleCluster(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<SceneE08ParticleCluster*>(data);
    for (int i = 0; i < kSceneE08ClusterParticles; ++i) {
        // The delay is tested before it is lowered, so a spent delay stays at 0 and a particle is
        // activated only once. It goes on to its first step in the same update, so the first frame
        // drawn is 1, not 0.
        if (p->delay[i] != 0 && --p->delay[i] == 0) p->active[i] = 1;
        if (!p->active[i]) continue;
        p->brightness[i] = int16_t(p->brightness[i] - 16);
        if (p->kind[i] == 68) p->scale[i] = int16_t(p->scale[i] + 200);
        ++p->frame[i];
        // Brightness lasts as long as the animation. Kind 88 goes from 255 to 15 at frame 15, and
        // the next update, which would leave -1, also switches it off, so no negative value
        // reaches the unsigned depth. Kind 68 goes from 128 to 16 at frame 7 while its scale
        // climbs to 1524.
        const int last = p->kind[i] == 88 ? 15 : 7;
        if (p->frame[i] > last) {
            p->active[i] = 0;
            if (p->count > 0) --p->count;
        }
    }
    // The longest delay, 51, with the 16-step kind puts the end at update 66 at the latest.
    if (p->count == 0) RoomFx_Done(slot);
    return 0;
}

int32_t SceneE08_DrawParticleCluster(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<SceneE08ParticleCluster*>(data);
    e08::SpriteState(16, 16);
    for (int i = 0; i < kSceneE08ClusterParticles; ++i) {
        if (!p->active[i]) continue;
        // One template serves all particles, so depth, clut and cell are written anew for each;
        // one left out would carry over from the particle drawn before.
        FieldGlowSprite& t = g_SceneE08ParticleClusterSprite;
        t.depth = uint16_t(p->brightness[i]);
        t.clut = p->row[i];
        if (p->kind[i] == 68) {
            // The cell size is drawing state that outlasts the call, so each branch sets its own
            // instead of relying on the size set before the loop.
            FieldFx_SetSpriteCellSize(32, 32);
            t.cell = 68;
        } else {
            FieldFx_SetSpriteCellSize(16, 16);
            // Plays the strip backwards, two frames to a cell, down to the cell whose number is
            // the kind. Kind 76 goes from 79 at frame 1 to 79 - 7 / 2 = 76 at frame 7, and kind 88
            // from 95 to 95 - 15 / 2 = 88.
            t.cell = uint8_t((p->kind[i] == 76 ? 79 : 95) - p->frame[i] / 2);
        }
        GteMatrix m = e08::Scaled(p->scale[i], p->scale[i], p->scale[i], p->position[i].vx, p->position[i].vy,
                                  p->position[i].vz);
        FieldFx_DrawGlowSprite(&t, &m, 1);
    }
    return 0;
}
