// The sweep, orbit and spinning-model emitters of programs 92-99 and their
// particles.
//
// Conventions shared by every emitter here: an emitter or particle that
// lasts until age n ends at its step of age n, so a particle that lasts
// until 23 is stepped 24 times and each list holds exactly the particles
// alive at once. A new particle draws its own random numbers only when its
// list had room, while an emitter's own random numbers (its angle steps, a
// spark's ember chance) are drawn every time. Without a player the emitters
// work at the origin.
#include "fieldfx/emitters_sweep.h"

#include "entity/entity.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"

// The anchors are the points that running particles step around. An emitter writes its anchor when
// it draws, and in some cases also at creation or at its step, so a particle usually steps around
// the point left by the draw before. Each anchor is a single global, shared by every running task
// that uses it.
GteShortVector g_FanSweepSparkAnchor;
GteShortVector g_OrbitingEffectAnchor;
GteShortVector g_VerticalEffectAnchor;
GteShortVector g_HelicalEffectAnchor;
GteShortVector g_SpinningModelAnchorA;
GteShortVector g_SpinningModelAnchorB;
// The pools let a particle reach its emitter's second list, since a particle's callback is given
// its own data and not the emitter's record. The emitter's step stores the list here, and that has
// to happen before a particle takes a trail point or ember.
FieldFxCallbackList* g_FanSweepSparkTrailPool;
FieldFxCallbackList* g_OrbitingEffectParticlePool;
FieldFxCallbackList* g_HelicalEffectParticlePool;

namespace {

// The variant numbers of the programs whose emitters differ.
constexpr int16_t kProgram95Variant = 10;
constexpr int16_t kProgram96Variant = 11;

// Frames of one sweep-sprite phase, and the last phase.
constexpr int32_t kPhaseFrames = 12;
// Phases 0, 1 and 2 of 12 frames make 36, which matches the sweep sprites' end at age 35, their
// 36th step.
constexpr int16_t kLastPhase = 2;

constexpr int32_t kBlendAdd = 1;
constexpr int32_t kBlendSubtract = 3;

// The runtime's age for whatever is running now: the emitter's age inside an emitter, the
// particle's own age inside a particle. That is why a particle made at emitter age 31 still starts
// its motion from 0.
int32_t Age() { return g_FieldFxCurrentAge; }

// A free particle of `list`, cleared, or null when the list is full.
template <typename T>
T* Take(FieldFxCallbackList* list) {
    // Slots are used again, so the clearing below matters: callers set only a few fields and count
    // on the count, phase, copy mark and direction starting at 0.
    void* data = FieldFx_AcquireCallbackSlot(list);
    if (data == nullptr) return nullptr;
    T* particle = static_cast<T*>(data);
    *particle = T{};
    return particle;
}

// Coordinates are cut to 16 bits, so a sum outside -32768 to 32767 would wrap round to the other
// side of the room.
GteShortVector Point(int32_t x, int32_t y, int32_t z) {
    return GteShortVector{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 0};
}

// The owner's target point brought down to the floor.
GteShortVector OwnerTargetOnFloor() {
    const GteShortVector target = FieldFx_ActorTarget(FieldFx_TaskOwnerActor());
    return Point(target.vx, g_RoomFloorY, target.vz);
}

// The bytes two lists take behind the record: the first right behind it,
// the second (published through the record) behind the first.
int32_t CreateTwoLists(FieldFxSweepRecord* record, int32_t stride, int32_t count, FieldFxCallbackListCallback callback,
                       int32_t second_stride, int32_t second_count, FieldFxCallbackListCallback second_callback) {
    // Cleared before the first allocation, so that when it fails the record holds null instead of
    // an old pointer. The first list is not stored here, because emitters reach it through
    // FieldFx_RunningList. The second is not the running list, so its emitter must step and draw
    // it itself.
    record->second = nullptr;
    FieldFxCallbackList* first = nullptr;
    const int32_t first_bytes = FieldFx_AllocCallbackList(&first, 0, stride, count, callback);
    if (first_bytes < 0) return -1;
    const int32_t second_bytes =
        FieldFx_AllocCallbackList(&record->second, first_bytes, second_stride, second_count, second_callback);
    if (second_bytes < 0) return -1;
    // The total is what the emitter hands back from its create call, and -1 stands for failure.
    // With a first list of 400 bytes the second starts at offset 400, so the sum covers both.
    return first_bytes + second_bytes;
}

// ---- Sweep sprites ----

// The sprite's phase, advanced once its count passes 11, and c = count x
// 1024 / 12 within it. Sprites end before their last phase runs out.
int32_t SweepPhase(FieldFxSweepSprite* sprite) {
    // This changes the sprite and is called from its draw, while the count rises in its step. The
    // first draw sees count 1. When the count reaches 12 the phase moves on and that same draw
    // goes on with count 0, so the new phase starts from c = 0.
    if (sprite->phase < kLastPhase && sprite->count >= kPhaseFrames) {
        ++sprite->phase;
        sprite->count = 0;
    }
    // c covers a quarter turn (1024 of 4096) per phase: count 6 gives 512, or 45 degrees, and
    // count 11 gives 938. Callers put it through rsin to grow from 0 or through rcos to shrink
    // towards 0.
    return sprite->count * 1024 / kPhaseFrames;
}

void DrawSweepSprite(const FieldFxSweepSprite* sprite, int32_t scale, int32_t cell, int32_t clut_row,
                     int32_t intensity, const RenderColor* color) {
    const GteShortVector position = Point(sprite->x, sprite->y, sprite->z);
    // The spin comes straight from the age, 128 of 4096 a frame, so a full turn takes 32 frames
    // and no angle has to be stored for it.
    const GteRotation rotation = FieldFx_Rotation(0, 0, 128 * Age(), 0);
    FieldFx_DrawShapeQuads(&position, &rotation, scale, scale, cell, FieldFx_EffectClut(0, clut_row), kBlendAdd,
                           intensity, color);
}

// On the circle of the sprite's radius around `anchor`; then the sprite
// turns on and its radius follows the shrinking cosine.
void OrbitStep(FieldFxSweepSprite* sprite, const GteShortVector& anchor) {
    // The place is worked out with the old angle and radius before either changes, so the first
    // step uses the values the emitter gave. rcos and rsin return 4096 for 1, hence the division.
    sprite->x = static_cast<int16_t>(anchor.vx + sprite->radius * rcos(sprite->angle) / 4096);
    sprite->z = static_cast<int16_t>(anchor.vz + sprite->radius * rsin(sprite->angle) / 4096);
    // Cutting an angle to 16 bits drops whole turns only, as 65536 is 16 x 4096, so the direction
    // stays right after a wrap.
    sprite->angle = static_cast<int16_t>(sprite->angle + 96);
    // The radius is set from the age and not from its last value: 700 at age 0, about 495 at age
    // 18 (rcos(512) is 2896) and about 31 at age 35. The emitter's starting radius therefore
    // serves the first step alone.
    sprite->radius = static_cast<int16_t>(rcos(Age() * 1024 / 36) * 700 / 4096);
}

// A trail point where the sprite is, scattered by up to 4 units each way.
void LeaveTrailPoint(FieldFxCallbackList* pool, const FieldFxSweepSprite* sprite) {
    FieldFxTrailPoint* point = Take<FieldFxTrailPoint>(pool);
    if (point == nullptr) return;
    // Each offset runs from -3 to 4. Drawing them in separate statements fixes which random number
    // goes to which axis, which the order of evaluation inside one call would not.
    const int32_t dx = (Lumo_Rand() & 7) - 3;
    const int32_t dy = (Lumo_Rand() & 7) - 3;
    const int32_t dz = (Lumo_Rand() & 7) - 3;
    point->x = static_cast<int16_t>(sprite->x + dx);
    point->y = static_cast<int16_t>(sprite->y + dy);
    point->z = static_cast<int16_t>(sprite->z + dz);
}

// The orbiting and helical emitters' draw: their trail points small and
// flat, then the anchor for the sprites' next step, then the sprites'
// sheet.
void DrawOrbitEmitter(FieldFxSweepRecord* record, GteShortVector* anchor) {
    // The sprite parameters are global and used by whatever draws next. The trail list has to be
    // drawn between the two settings, and the second setting is left in place for the running
    // list, which draws after the emitter.
    FieldFx_SetSmallSpriteParams(1, 1, 1, 0, 8, 0);
    FieldFx_DrawCallbackList(record->second);
    *anchor = FieldFx_PlayerPoint(1);
    FieldFx_SetSpriteParams(32, 2, 32, 9, 1, 1, 1, 0, 8);
}

void DrawTrailPoint(const FieldFxTrailPoint* point, const GteRotation* rotation, int32_t scale,
                    FieldFxTrackStore& track) {
    const GteShortVector position = Point(point->x, point->y, point->z);
    const RenderColor color = FieldFx_TrackColor(track, Age());
    FieldFx_DrawShapeQuads(&position, rotation, scale, scale, 138, FieldFx_EffectClut(112, 0), kBlendAdd, 128,
                           &color);
}

// ---- Spinning-model flares ----

int32_t FlareStep(FieldFxModelFlare* flare, const GteShortVector& anchor) {
    const int32_t age = Age();
    // A lead follows the anchor for 24 steps and grows, while a copy stays where it was made,
    // turns slowly and fades over 4 steps. A brightness of 128 goes 96, 72, 54, 40 in a copy.
    if (flare->copy != 0) {
        flare->angle = static_cast<int16_t>(flare->angle + 3);
        flare->brightness = static_cast<int16_t>(flare->brightness * 3 / 4);
        ++flare->count;
        return age >= 3 ? 1 : 0;
    }
    flare->x = anchor.vx;
    flare->y = anchor.vy;
    flare->z = anchor.vz;
    // The turn per step grows from 32 at age 0 to 124 at age 23, which adds up to 1872 over the
    // lead's life, a little under half a turn.
    flare->angle = static_cast<int16_t>(flare->angle + 4 * age + 32);
    // Half a sine wave over the life: 0 at age 0, 4096 / 32 = 128 at age 12, then down again. The
    // scale on the next line grows steadily meanwhile, to 2048 at age 12 and 3925 at age 23.
    flare->brightness = static_cast<int16_t>(rsin(age * 2048 / 24) / 32);
    flare->scale = static_cast<int16_t>(age * 4096 / 24);
    // Leads drop a copy at odd ages, into the same list they run in. When the list is full the
    // copy is left out and the lead goes on unchanged.
    if (age & 1) {
        // A copy starts where its lead is now and at its lead's angle.
        if (FieldFxModelFlare* copy = Take<FieldFxModelFlare>(FieldFx_RunningList())) {
            *copy = *flare;
            // This must follow the assignment of the whole flare, which brings over the lead's 0.
            // Without the mark the copy would act as a lead, moving with the anchor and making
            // copies of its own.
            copy->copy = 1;
            copy->count = 0;
        }
    }
    ++flare->count;
    return age >= 23 ? 1 : 0;
}

void FlareDraw(const FieldFxModelFlare* flare, int32_t clut_row, uint8_t r, uint8_t g, uint8_t b) {
    RenderEffectParameters& params = g_FieldFxSpriteParams;
    params.tpage = FieldFx_TexturePage(9);
    params.palette = 1;
    FieldFx_EnsureEffectTexturePage(1);
    params.parameter06 = 1;
    // Without the effect model there is nothing to draw; the flares run on.
    FieldTexturedModel* model = D_800F32D8;
    if (model == nullptr) return;
    GteMatrix placement{};
    const GteShortVector turn = FieldFx_Rotation(0, flare->angle, 0, 0);
    RotMatrixYXZ(&turn, &placement);
    // 4096 is full size, so the model is drawn at a quarter of its width and depth while its
    // height grows from 0 to 981 of 4096 as the flare's scale rises.
    const VECTOR scale{1024, flare->scale / 4, 1024, 0};
    ScaleMatrix(&placement, &scale);
    // RotMatrixYXZ and ScaleMatrix fill and scale the 3x3 part only, so the position has to be
    // written separately.
    placement.t[0] = flare->x;
    placement.t[1] = flare->y;
    placement.t[2] = flare->z;
    // GetTPage(0, 1, 0, 0) contributes 4-bit texture mode and blend rate 1, which adds the model's
    // colour to the background. It is joined to the effect's page by OR.
    FieldFx_ModelSetTexture(FieldFx_TexturePage(9) | GetTPage(0, 1, 0, 0), FieldFx_EffectClut(0, clut_row));
    FieldFx_ModelSetSemiTrans(1);
    // The flares share this one model. Its colours are saved, replaced for this draw and put back,
    // so one flare's tint does not carry over to the next user of the model.
    FieldFx_ModelSaveColors(model);
    FieldFx_ModelSetColors(model, r, g, b);
    FieldFx_ModelDraw(model, &placement);
    FieldFx_ModelRestoreColors(model);
}

// The first lead flare steps before the emitter's first draw: the anchor is
// placed at the start as well, or that flare would stand for a frame where
// an earlier effect left it.
void PlaceFlareAnchor(bool on_target) {
    if (on_target) {
        g_SpinningModelAnchorB = OwnerTargetOnFloor();
    } else {
        g_SpinningModelAnchorA = FieldFx_PlayerPoint(1);
    }
}

// Like the other callbacks here, this does one of three jobs by mode. Creation sets up the record
// and returns the list maker's result, a step returns 1 when the emitter is done and 0 to go on,
// and a draw returns 0.
int32_t SpinningModelEmitter(int32_t mode, void* record, FieldFxCallbackListCallback flare, bool on_target) {
    auto* r = static_cast<FieldFxAngleRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->angle = Lumo_Rand();
        FieldFx_ModelScrollUv(D_800F32D8, 0, 0);
        PlaceFlareAnchor(on_target);
        return FieldFx_MakeRunningList(16, 24, flare);
    case FIELDFX_TASK_STEP:
        // Leads appear at ages 0, 6, 12 and so on to 36, seven in all. The last one ends about age
        // 59 and its last copy a few frames later, before the emitter ends at 70.
        if (age < 40 && age % 6 == 0) {
            if (FieldFxModelFlare* lead = Take<FieldFxModelFlare>(FieldFx_RunningList())) {
                lead->angle = static_cast<int16_t>(r->angle);
            }
            // Each lead starts 1365 to 1620 back from the one before, a third of a turn or
            // somewhat more, so the flares do not settle into three fixed directions.
            r->angle -= 1365 + (Lumo_Rand() & 255);
        }
        return age >= 70 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        PlaceFlareAnchor(on_target);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

// ---- Fan sweep: sparks sweeping round the player, leaving embers ----

int32_t FieldFx_FanSweep(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxSweepRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->angle = Lumo_Rand();
        return CreateTwoLists(r, 16, 24, FieldFx_FanSweepSpark, 8, 18, FieldFx_EmberSpark);
    case FIELDFX_TASK_STEP:
        // Sparks are made at odd ages from 1 to 31, sixteen in all. None is made at age 0, so the
        // emitter's first draw has placed the anchor before a spark steps.
        if ((age & 1) && age < 32) {
            if (FieldFxSweepSprite* spark = Take<FieldFxSweepSprite>(FieldFx_RunningList())) {
                spark->angle = static_cast<int16_t>(r->angle);
                spark->radius = 200;
            }
            // 1365 is a third of 4096 rounded down, so the sparks start in three arms, and three
            // steps back leave the angle just one unit from where it was.
            r->angle -= 1365;
        }
        // The embers are in the second list, which is stepped from here. The pointer is then
        // stored again at each step, because the pool global is shared and the sparks know no
        // other way to this list.
        FieldFx_UpdateCallbackList(r->second);
        g_FanSweepSparkTrailPool = r->second;
        return age >= 70 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        // This depth is for the embers drawn on the next line. The full setting below is for the
        // sparks, which draw later, so the order of these lines matters.
        g_FieldFxSpriteParams.depth = 8;
        FieldFx_DrawCallbackList(r->second);
        g_FanSweepSparkAnchor = FieldFx_PlayerPoint(1);
        FieldFx_SetSpriteParams(32, 2, 32, 9, 1, 1, 1, 0, 8);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_FanSweepSpark(int32_t mode, void* data, intptr_t) {
    auto* s = static_cast<FieldFxSweepSprite*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        const GteShortVector& anchor = g_FanSweepSparkAnchor;
        ++s->count;
        // Smaller y is higher up. The spark starts 700 units above the anchor and comes down
        // evenly: 350 above at age 18 and 20 above at age 35.
        s->y = static_cast<int16_t>(anchor.vy + age * 700 / 36 - 700);
        s->x = static_cast<int16_t>(anchor.vx + s->radius * rcos(s->angle) / 4096);
        s->z = static_cast<int16_t>(anchor.vz + s->radius * rsin(s->angle) / 4096);
        s->angle = static_cast<int16_t>(s->angle + 128);
        // One chance in eight at each step, so a spark leaves four or five embers on average over
        // its 36 steps.
        if ((Lumo_Rand() & 7) == 0) {
            if (FieldFxTrailPoint* ember = Take<FieldFxTrailPoint>(g_FanSweepSparkTrailPool)) {
                ember->x = s->x;
                ember->y = s->y;
                ember->z = s->z;
            }
        }
        return age >= 35 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const int32_t c = SweepPhase(s);
        int32_t scale = 6144;
        int32_t intensity = 64;
        if (s->phase == 0) {
            // The spark grows to 3 x 4096 / 2 = 6144, the size kept in the later phases, so there
            // is no jump between them. At count 6 it is 4344.
            scale = 3 * rsin(c) / 2;
        } else if (s->phase == kLastPhase) {
            // This starts at 4096 / 64 = 64, the steady value of the earlier phases, and falls to
            // 0.
            intensity = rcos(c) / 64;
            // Fading, the spark also drifts outwards, faster and faster.
            s->radius = static_cast<int16_t>(s->radius + 4 * s->count);
        }
        DrawSweepSprite(s, scale, 36, 3, intensity, &g_FieldFxFanSweepSparkTint);
    }
    return 0;
}

int32_t FieldFx_EmberSpark(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxTrailPoint*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        const int32_t dx = (Lumo_Rand() & 7) - 3;
        p->x = static_cast<int16_t>(p->x + dx);
        // From -7 to -4, so an ember always rises, by 72 to 126 units over its 18 steps, while its
        // sideways drift can go either way.
        const int32_t dy = (Lumo_Rand() & 3) - 7;
        p->y = static_cast<int16_t>(p->y + dy);
        const int32_t dz = (Lumo_Rand() & 7) - 3;
        p->z = static_cast<int16_t>(p->z + dz);
        return Age() >= 17 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector position = Point(p->x, p->y, p->z);
        const RenderColor color = FieldFx_TrackColor(g_EmberColorTrack, Age());
        FieldFx_DrawHaloedPoint(&position, &color, 128, kBlendAdd);
    }
    return 0;
}

// ---- Ground glow ----

int32_t FieldFx_FanSweepGlow(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxPointRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        // The place is read once and kept in the record, so the glow stays where the player stood
        // at the start.
        const GteShortVector at = FieldFx_PlayerPoint(0);
        r->x = at.vx;
        r->y = at.vy;
        r->z = at.vz;
        return 0;
    }
    case FIELDFX_TASK_STEP:
        return age >= 60 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        FieldFx_SetSpriteParams(32, 2, 32, 9, 1, 1, 1, 0, 100);
        // Half a sine wave over 60 frames: 0 at age 0, 128 at age 30 and close to 0 at the end, so
        // the glow fades in and out without a jump.
        const int32_t intensity = rsin(age * 2048 / 60) / 32;
        const GteShortVector position = Point(r->x, r->y, r->z);
        FieldFx_DrawShapeQuads(&position, nullptr, 10240, 10240, 4, FieldFx_EffectClut(0, 2), kBlendSubtract,
                               intensity, nullptr);
        // Program 96 draws just the patch and leaves the ring out. The others draw the ring as
        // well, with program 95 adding it to the picture and the rest subtracting it.
        if (FieldFx_TaskVariant() != kProgram96Variant) {
            const GteRotation rotation = FieldFx_Rotation(0, 0, 8 * age, 0);
            // Odd frames draw the ring about 1.5 percent larger, which makes its edge tremble.
            const int32_t scale = (age & 1) ? 4156 : 4096;
            const int32_t blend = FieldFx_TaskVariant() == kProgram95Variant ? kBlendAdd : kBlendSubtract;
            FieldFx_DrawRingBand(&position, 400, 500, 20, &rotation, scale, scale, nullptr,
                                 &g_FieldFxFanSweepGlowTint, intensity, blend);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// ---- Arcing sparks thrown from a growing ring ----

int32_t FieldFx_ArcingSparkEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxArcingRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->angle = Lumo_Rand();
        r->radius = 0;
        const GteShortVector at = FieldFx_PlayerPoint(0);
        r->x = at.vx;
        r->y = at.vy;
        r->z = at.vz;
        return FieldFx_MakeRunningList(8, 24, FieldFx_ArcingSpark);
    }
    case FIELDFX_TASK_STEP:
        // One spark a step from age 0 to 50, each lasting 24 steps, keeps at most 24 alive, which
        // is the size of the list. A spark made at age 50 ends at emitter age 73, where the
        // emitter ends too.
        if (age <= 50) {
            if (FieldFxRisingPoint* spark = Take<FieldFxRisingPoint>(FieldFx_RunningList())) {
                spark->x = static_cast<int16_t>(r->x + r->radius * rcos(r->angle) / 4096);
                spark->y = r->y;
                spark->z = static_cast<int16_t>(r->z + r->radius * rsin(r->angle) / 4096);
                spark->speed = static_cast<int16_t>(Lumo_Rand() & 3);
            }
            // The step is 2218 to 2249, a little over half a turn, so sparks that follow each
            // other leave from nearly opposite sides and slowly work their way round the ring.
            r->angle += 2218 + (Lumo_Rand() & 31);
        }
        return age >= 73 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        g_FieldFxSpriteParams.depth = 8;
        if (age <= 50) {
            const int32_t s = rsin(age * 1024 / 50);
            // The radius is set here and used by the next step, so the first spark leaves from the
            // centre. At age 25 s is 2896 and the radius 362; at age 50 it is 512, just outside
            // the ring's outer edge of 500 at full scale.
            r->radius = s / 8;
            const GteShortVector position = Point(r->x, r->y, r->z);
            const GteRotation rotation = FieldFx_Rotation(1024, 0, 32 * age, 1);
            const RenderColor color = FieldFx_TrackColor(g_ArcingSparkColorTrack, age);
            FieldFx_DrawRingBand(&position, 350, 500, 20, &rotation, s, s, nullptr, &color, 128, kBlendAdd);
        }
        // Set after the ring is drawn, because these values are for the sparks in the running
        // list.
        FieldFx_SetSmallSpriteParams(1, 1, 1, 0, 4, 0);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_ArcingSpark(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxRisingPoint*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        // It rises, slows and falls.
        p->y = static_cast<int16_t>(p->y - p->speed);
        // A spark with speed 3 rises 3, 2 and 1 units, hangs for one step and then falls faster
        // and faster, ending 204 units below its start after 24 steps.
        --p->speed;
        return age >= 23 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector position = Point(p->x, p->y, p->z);
        const RenderColor color = FieldFx_TrackColor(g_ArcingEffectColorTrack, age);
        FieldFx_DrawShapeQuads(&position, nullptr, 4096, 4096, 139, FieldFx_EffectClut(32, 0), kBlendAdd, 128,
                               &color);
    }
    return 0;
}

// ---- Orbiting sprites with trails ----

int32_t FieldFx_OrbitingSpriteEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxSweepRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->angle = Lumo_Rand();
        // Its first sprite steps before its first draw places the anchor.
        g_OrbitingEffectAnchor = FieldFx_PlayerPoint(1);
        return CreateTwoLists(r, 16, 12, FieldFx_OrbitingSprite, 8, 32, FieldFx_OrbitTrailPoint);
    case FIELDFX_TASK_STEP:
        // One sprite every third frame, each lasting 36 steps, gives at most 12 alive, which is
        // the size of the first list.
        if (age % 3 == 0 && age <= 43) {
            const GteShortVector player = FieldFx_PlayerPoint(1);
            if (FieldFxSweepSprite* sprite = Take<FieldFxSweepSprite>(FieldFx_RunningList())) {
                sprite->angle = static_cast<int16_t>(r->angle);
                sprite->radius = 700;
                // The height is fixed when the sprite is made, 144 to 655 units above the player's
                // point, while x and z are worked out from the anchor at each step. A sprite
                // therefore follows the player sideways but not up or down.
                sprite->y = static_cast<int16_t>(player.vy + (Lumo_Rand() & 511) - 655);
            }
            r->angle -= 1365;
        }
        FieldFx_UpdateCallbackList(r->second);
        g_OrbitingEffectParticlePool = r->second;
        return age >= 70 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        DrawOrbitEmitter(r, &g_OrbitingEffectAnchor);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_OrbitingSpriteBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxSweepRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->angle = Lumo_Rand();
        return CreateTwoLists(r, 16, 3, FieldFx_OrbitingSprite, 8, 18, FieldFx_OrbitTrailPoint);
    case FIELDFX_TASK_STEP:
        // The three sprites start together a third of a turn apart. Waiting for age 1 lets the
        // draw of age 0 place the anchor, which creation does not do here.
        if (age == 1) {
            const GteShortVector player = FieldFx_PlayerPoint(1);
            for (int i = 0; i < 3; ++i) {
                if (FieldFxSweepSprite* sprite = Take<FieldFxSweepSprite>(FieldFx_RunningList())) {
                    sprite->angle = static_cast<int16_t>(r->angle);
                    sprite->radius = 700;
                    sprite->y = static_cast<int16_t>(player.vy - 400);
                }
                r->angle -= 1365;
            }
        }
        FieldFx_UpdateCallbackList(r->second);
        g_OrbitingEffectParticlePool = r->second;
        // The sprites end at age 36 and their last trail points six steps later, so by 42 both
        // lists have run out. The 18 trail slots are 3 sprites x 6 points alive at once.
        return age >= 42 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        DrawOrbitEmitter(r, &g_OrbitingEffectAnchor);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_OrbitingSprite(int32_t mode, void* data, intptr_t) {
    auto* s = static_cast<FieldFxSweepSprite*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        // The sprite moves before it leaves its trail point, so the point lies at the new place.
        OrbitStep(s, g_OrbitingEffectAnchor);
        // Program 96's three sprites leave a denser trail.
        if (age % 3 == 0 || FieldFx_TaskVariant() == kProgram96Variant) LeaveTrailPoint(g_OrbitingEffectParticlePool, s);
        ++s->count;
        return age >= 35 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const int32_t c = SweepPhase(s);
        int32_t scale = 8192;
        int32_t intensity = 128;
        if (s->phase == 0) {
            // The sprite fades in from 0 to 128, reaching 90 at count 6, holds through phase 1,
            // and in the last phase keeps its brightness but shrinks from 8192 towards 0.
            intensity = rsin(c) / 32;
        } else if (s->phase == kLastPhase) {
            scale = 2 * rcos(c);
        }
        DrawSweepSprite(s, scale, 36, 3, intensity, &g_FieldFxOrbitHelicalTint);
    }
    return 0;
}

int32_t FieldFx_OrbitTrailPoint(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxTrailPoint*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        --p->y;
        return age >= 5 ? 1 : 0;
    }
    // The point shrinks by a sixth of full size each frame, from 4096 at age 0 through 2048 at age
    // 3 to 683 at age 5, its last.
    if (mode == FIELDFX_TASK_DRAW) DrawTrailPoint(p, nullptr, 4096 - age * 4096 / 6, g_OrbitTrailColorTrack);
    return 0;
}

// ---- Rings rising round the player ----

namespace {

void VerticalAnchorAndParams() {
    g_VerticalEffectAnchor = FieldFx_PlayerPoint(1);
    FieldFx_SetSpriteParams(32, 2, 32, 9, 1, 1, 1, 0, 8);
}

}  // namespace

int32_t FieldFx_VerticalEffectEmitter(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        return FieldFx_MakeRunningList(12, 14, FieldFx_VerticalRingSprite);
    case FIELDFX_TASK_STEP:
        // Set in the step as well as in the draw, so the rings step around a fresh anchor and
        // creation need not place it.
        VerticalAnchorAndParams();
        if ((age & 1) && age < 32) {
            if (FieldFxRingSprite* ring = Take<FieldFxRingSprite>(FieldFx_RunningList())) {
                ring->angle = static_cast<int16_t>(Lumo_Rand());
            }
        }
        return age >= 50 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        VerticalAnchorAndParams();
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_VerticalRingSprite(int32_t mode, void* data, intptr_t) {
    auto* s = static_cast<FieldFxRingSprite*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        const GteShortVector& anchor = g_VerticalEffectAnchor;
        s->x = anchor.vx;
        s->z = anchor.vz;
        // Worked out from the anchor each time, so the ring stays with the player as it climbs:
        // 450 units up at age 12 and 862 at age 23.
        s->y = static_cast<int16_t>(anchor.vy - age * 900 / 24);
        s->angle = static_cast<int16_t>(s->angle + 128);
        ++s->count;
        return age >= 23 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        if (s->phase == 0 && s->count > 7) s->phase = 1;
        // The ring closes in from about 14786 at count 1 to 8350 at count 7. At count 8 the sine
        // would reach its peak and give 16384 - 8192 = 8192, the fixed size of phase 1, so the
        // change does not show.
        const int32_t scale = s->phase == 0 ? 16384 - 2 * rsin(128 * s->count) : 8192;
        const GteShortVector position = Point(s->x, s->y, s->z);
        const GteRotation rotation = FieldFx_Rotation(1024, 0, 128 * age, 1);
        const RenderColor color = FieldFx_TrackColor(g_VerticalEffectColorTrack, age);
        FieldFx_DrawShapeQuads(&position, &rotation, scale, scale, 68, FieldFx_EffectClut(0, 3), kBlendAdd, 128,
                               &color);
    }
    return 0;
}

// ---- Helical sprites ----

int32_t FieldFx_HelicalSpriteEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxSweepRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->angle = Lumo_Rand();
        // Its first pair steps before its first draw places the anchor.
        g_HelicalEffectAnchor = FieldFx_PlayerPoint(1);
        return CreateTwoLists(r, 16, 4, FieldFx_HelicalSprite, 8, 32, FieldFx_HelicalTrailPoint);
    case FIELDFX_TASK_STEP:
        if (age <= 1) {
            // A pair on opposite sides; the one of age 1 climbs, the other
            // comes down.
            for (int32_t half = 0; half < 2; ++half) {
                if (FieldFxSweepSprite* sprite = Take<FieldFxSweepSprite>(FieldFx_RunningList())) {
                    // The second sprite of a pair is 2048, half a turn, away from the first. The
                    // quarter turn added after each pair puts the second pair between the starting
                    // directions of the first.
                    sprite->angle = static_cast<int16_t>(r->angle + 2048 * half);
                    sprite->radius = 700;
                    sprite->direction = static_cast<int16_t>(age);
                }
            }
            r->angle += 1024;
        }
        FieldFx_UpdateCallbackList(r->second);
        g_HelicalEffectParticlePool = r->second;
        return age >= 70 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        DrawOrbitEmitter(r, &g_HelicalEffectAnchor);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_HelicalSprite(int32_t mode, void* data, intptr_t) {
    auto* s = static_cast<FieldFxSweepSprite*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        const GteShortVector& anchor = g_HelicalEffectAnchor;
        OrbitStep(s, anchor);
        const int32_t climb = age * 500 / 36;
        // Climbing sprites go from the anchor's height to 486 units above it, and the others from
        // 1000 above down to 514 above. At age 18 they are at 250 and 750, so the two pairs close
        // in on the same height.
        s->y = static_cast<int16_t>(s->direction == 1 ? anchor.vy - climb : anchor.vy + climb - 1000);
        if (age % 2 == 0) LeaveTrailPoint(g_HelicalEffectParticlePool, s);
        ++s->count;
        return age >= 35 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const int32_t c = SweepPhase(s);
        const int32_t scale = s->phase == kLastPhase ? 2 * rcos(c) : 8192;
        DrawSweepSprite(s, scale, 228, 2, 128, &g_FieldFxOrbitHelicalTint);
    }
    return 0;
}

int32_t FieldFx_HelicalTrailPoint(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxTrailPoint*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        p->y = static_cast<int16_t>(p->y - 3);
        return age >= 11 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const GteRotation rotation = FieldFx_Rotation(0, 0, 64 * age, 0);
        // The point shrinks over 12 frames, from 4096 through 2048 at age 6 to 342 at age 11,
        // twice as long as an orbiting sprite's trail point.
        DrawTrailPoint(p, &rotation, 4096 - age * 4096 / 12, g_HelicalTrailColorTrack);
    }
    return 0;
}

// ---- Damped spark fountain ----

int32_t FieldFx_DampedSparkEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxPointRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->angle = Lumo_Rand();
        const GteShortVector at = FieldFx_PlayerPoint(0);
        r->x = at.vx;
        r->y = at.vy;
        r->z = at.vz;
        return FieldFx_MakeRunningList(12, 24, FieldFx_DampedSpark);
    }
    case FIELDFX_TASK_STEP:
        // Two sparks at each age from 0 to 11 make 24, the size of the list. Each lasts 41 steps,
        // so none has ended when the last pair is made and each slot is needed.
        if (age <= 11) {
            for (int i = 0; i < 2; ++i) {
                if (FieldFxDampedSparkData* spark = Take<FieldFxDampedSparkData>(FieldFx_RunningList())) {
                    spark->x = r->x;
                    spark->y = r->y;
                    spark->z = r->z;
                    const int32_t speed = 43 + (Lumo_Rand() & 7);
                    spark->vx = static_cast<int16_t>(speed * rsin(r->angle) / 4096);
                    spark->vz = static_cast<int16_t>(speed * rcos(r->angle) / 4096);
                    // From -10 to 21. As larger y is lower, most sparks start out downwards and
                    // are then pulled up by their step.
                    spark->vy = static_cast<int16_t>((Lumo_Rand() & 31) - 10);
                }
                r->angle += 2389;
            }
        }
        return age >= 69 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        FieldFx_SetSpriteParams(32, 2, 32, 9, 1, 1, 1, 0, 100);
        // The flash in the middle runs for a quarter turn, 32 x 32 = 1024. It doubles in size from
        // 4096 to 8192 while its intensity falls from 128 to 0, so nothing is cut off when it
        // stops; at age 16 it is 6992 at intensity 90.
        if (age < 33) {
            const GteShortVector position = Point(r->x, r->y, r->z);
            const GteRotation rotation = FieldFx_Rotation(0, 0, 16 * age, 0);
            const int32_t scale = rsin(32 * age) + 4096;
            FieldFx_DrawShapeQuads(&position, &rotation, scale, scale, 66, FieldFx_EffectClut(0, 3), kBlendAdd,
                                   rcos(32 * age) / 32, &g_FieldFxDampedSparkTint);
        }
        // Set last, because the flash above uses its own parameters and this depth is for the
        // sparks that draw next.
        g_FieldFxSpriteParams.depth = 8;
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_DampedSpark(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxDampedSparkData*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        // The jitter of -1 to 2 is added to the place and not to the velocity, so it shakes the
        // path without building up speed.
        const int32_t jitter_x = (Lumo_Rand() & 3) - 1;
        p->x = static_cast<int16_t>(p->x + p->vx + jitter_x);
        const int32_t jitter_y = (Lumo_Rand() & 3) - 1;
        p->y = static_cast<int16_t>(p->y + p->vy + jitter_y);
        p->z = static_cast<int16_t>(p->z + p->vz);
        // Whole-number division takes at least one unit off any speed that is not 0. A speed of 48
        // drops to 32 in 8 steps and then loses 1 a step, reaching 0 after 40, so a spark has
        // nearly stopped sideways when it ends.
        p->vx = static_cast<int16_t>(p->vx * 31 / 32);
        p->vz = static_cast<int16_t>(p->vz * 31 / 32);
        // The pull is upwards for 19 steps and downwards for the other 22. A spark that starts
        // with vy 0 is at -19 after age 18 and at 3 when it ends.
        p->vy = static_cast<int16_t>(p->vy + (age <= 18 ? -1 : 1));
        return age >= 40 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        // Late sparks flicker: dark three frames in four.
        RenderColor color{};
        // The colour track is followed for ages 0 to 18 only. After that the colour depends on a
        // random number taken at each draw, so drawing too moves the random sequence on.
        if (age < 19) {
            color = FieldFx_TrackColor(g_DampedSparkColorTrack, age);
        } else if ((Lumo_Rand() & 3) == 0) {
            color = RenderColor{200, 200, 0};
        }
        const GteShortVector position = Point(p->x, p->y, p->z);
        FieldFx_DrawHaloedPoint(&position, &color, 128, kBlendAdd);
    }
    return 0;
}

// ---- Spinning effect models: on the player (A) and on the target's floor (B) ----

int32_t FieldFx_PointEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    // The callback and the flag must agree: false keeps anchor A on the player, and flare A is the
    // one that steps around anchor A. Mixing them would leave the flares on an anchor this emitter
    // does not move.
    return SpinningModelEmitter(mode, record, FieldFx_SpinningModelFlareA, false);
}

int32_t FieldFx_SpinningModelEmitterB(int32_t mode, void* record, intptr_t, int32_t) {
    return SpinningModelEmitter(mode, record, FieldFx_SpinningModelFlareB, true);
}

int32_t FieldFx_SpinningModelFlareA(int32_t mode, void* data, intptr_t) {
    auto* f = static_cast<FieldFxModelFlare*>(data);
    if (mode == FIELDFX_TASK_STEP) return FlareStep(f, g_SpinningModelAnchorA);
    if (mode == FIELDFX_TASK_DRAW) {
        // At the peak brightness of 128 this gives green 64 and blue 16, against red 42 and blue
        // 64 for flare B. Copies keep the same hue, up to rounding, as they fade.
        FlareDraw(f, 4, 0, static_cast<uint8_t>(f->brightness / 2), static_cast<uint8_t>(f->brightness / 8));
    }
    return 0;
}

int32_t FieldFx_SpinningModelFlareB(int32_t mode, void* data, intptr_t) {
    auto* f = static_cast<FieldFxModelFlare*>(data);
    if (mode == FIELDFX_TASK_STEP) return FlareStep(f, g_SpinningModelAnchorB);
    if (mode == FIELDFX_TASK_DRAW) {
        FlareDraw(f, 3, static_cast<uint8_t>(f->brightness / 3), 0, static_cast<uint8_t>(f->brightness / 2));
    }
    return 0;
}

// ---- Spinning sprites rising from the player and falling on the target ----

int32_t FieldFx_RisingSpinEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxPositionRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        const GteShortVector at = FieldFx_PlayerPoint(1);
        r->x = at.vx;
        r->y = at.vy;
        r->z = at.vz;
        return FieldFx_MakeRunningList(8, 12, FieldFx_RisingSpinSprite);
    }
    case FIELDFX_TASK_STEP:
        // Sprites are made at odd ages from 1 to 31. With one every second frame and a life of 24
        // steps, 12 are alive at most, which is the size of the list.
        if ((age & 1) && age < 32) {
            if (FieldFxRisingPoint* sprite = Take<FieldFxRisingPoint>(FieldFx_RunningList())) {
                // For random numbers of 0 or more this gives -200 to 199, so the sprites rise
                // within a square 400 units wide around the point stored at creation.
                const int32_t dx = Lumo_Rand() % 400 - 200;
                const int32_t dz = Lumo_Rand() % 400 - 200;
                sprite->x = static_cast<int16_t>(r->x + dx);
                sprite->y = r->y;
                sprite->z = static_cast<int16_t>(r->z + dz);
                sprite->speed = static_cast<int16_t>(-16 - (Lumo_Rand() & 7));
            }
        }
        return age >= 70 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        FieldFx_SetSpriteParams(32, 2, 32, 1, 1, 1, 0, 0, 8);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_RisingSpinSprite(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxRisingPoint*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        p->y = static_cast<int16_t>(p->y + p->speed);
        // Speeding up stops after age 18, so a sprite that starts at -16 reaches -54 and keeps it
        // for its last five steps, having risen 916 units in all.
        if (age <= 18) p->speed = static_cast<int16_t>(p->speed - 2);
        return age >= 23 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector position = Point(p->x, p->y, p->z);
        const GteRotation rotation = FieldFx_Rotation(0, 128 * age, 0, 1);
        FieldFx_DrawShapeQuads(&position, &rotation, 4096, 4096, 136, FieldFx_EffectClut(96, 0), kBlendAdd,
                               rsin(age * 2048 / 24) / 32, nullptr);
    }
    return 0;
}

int32_t FieldFx_DescendingSpriteEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxPositionRecord*>(record);
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        const GteShortVector at = OwnerTargetOnFloor();
        r->x = at.vx;
        r->y = at.vy;
        r->z = at.vz;
        return FieldFx_MakeRunningList(8, 12, FieldFx_DescendingSprite);
    }
    case FIELDFX_TASK_STEP:
        if ((age & 1) && age < 40) {
            if (FieldFxRisingPoint* sprite = Take<FieldFxRisingPoint>(FieldFx_RunningList())) {
                const int32_t dx = Lumo_Rand() % 400 - 200;
                const int32_t dz = Lumo_Rand() % 400 - 200;
                sprite->x = static_cast<int16_t>(r->x + dx);
                // Sprites start 800 units above the floor, whatever the target's own height, and
                // are scattered around its x and z as they were at creation.
                sprite->y = static_cast<int16_t>(g_RoomFloorY - 800);
                sprite->z = static_cast<int16_t>(r->z + dz);
                sprite->speed = static_cast<int16_t>(42 + (Lumo_Rand() & 7));
            }
        }
        return age >= 70 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        FieldFx_SetSpriteParams(32, 2, 32, 1, 1, 1, 0, 0, 32);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_DescendingSprite(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxRisingPoint*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        p->y = static_cast<int16_t>(p->y + p->speed);
        // The fall slows for 19 steps and is then steady. From 42 the speed goes down to 23, and
        // the sprite covers 742 units in its 24 steps.
        if (age <= 18) --p->speed;
        return age >= 23 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector position = Point(p->x, p->y, p->z);
        // Adding the position gives sprites made in different places different angles at the same
        // age. As y grows while the sprite falls, the fall also adds to its turn.
        const GteRotation rotation = FieldFx_Rotation(0, 0, p->x + p->y + 32 * age, 0);
        // The picture changes every 6 frames, giving four over the 24 steps: cell 96 first, then
        // one, two and three times parameter02 further on. That stride is read from the shared
        // parameters, so it depends on the emitter's draw having set them.
        const int32_t cell = (age / 6) * g_FieldFxSpriteParams.parameter02 + 96;
        FieldFx_DrawShapeQuads(&position, &rotation, 4096, 4096, cell, FieldFx_EffectClut(96, 0), kBlendAdd,
                               rsin(age * 2048 / 24) / 128, nullptr);
    }
    return 0;
}
