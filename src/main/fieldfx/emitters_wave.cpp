// The emitters of energy powers 100-104 and the diamond outline of power 7.
//
// Every emitter runs as a task of its program: mode 0 fills its record and
// lays out its particle list behind it, mode 1 steps it once a frame (1 when
// it is done), mode 2 draws it. The task runtime walks the list after the
// emitter's own step and draw, so an emitter's draw sets up what its
// particles read (anchors, sprite parameters, the geometry unit's
// translation) and a particle made in a step is stepped in the same frame.
#include "fieldfx/emitters_wave.h"

#include <cstdint>
#include <cstring>

#include "entity/entity.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"

// Builds short effects out of ramps over age: sine, cosine and straight-line formulas turn the
// current age into size, angle and brightness, so little has to be stored between frames. An
// emitter fixes its position at creation, and most then fill at most one particle slot per step
// for a limited time; the ring flash and the twin model have no particles. The anchors below are
// shared by all instances, so an emitter copies its own position into its anchor in each draw,
// before its particles read it.
GteShortVector g_SineEffectAnchor;
GteShortVector g_DiamondParticleAnchor;
GteShortVector g_TiltingSpriteAnchor;
// Outlives the emitters: each new ring flash takes its angle from here and moves it on, so flashes
// made one after another land on different sides of the player.
int32_t g_SparkEmitterPhaseSeed;

namespace {

// Additive and subtractive blending.
constexpr int32_t kAdd = 1;
constexpr int32_t kSubtract = 3;
constexpr int32_t kFull = 128;    // intensity 1.0
constexpr int32_t kUnit = 4096;   // scale 1.0

// The four flat lines of a diamond outline and the entry they hang from.
constexpr int32_t kDiamondOutlineBytes = 4 * static_cast<int32_t>(sizeof(LINE_F2));
static_assert(kDiamondOutlineBytes == 128);
constexpr int32_t kDiamondEntry = 4;

// A null pointer stays null through the cast, which lets the emitters test an acquired slot and
// convert it in one condition.
template <typename T>
T* As(void* p) {
    return static_cast<T*>(p);
}

// Keeps the low 16 bits. For angles the wrap is harmless, because 65536 is exactly sixteen turns
// of 4096; positions and lengths have to fit the range themselves.
int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

// A point jittered by up to 256 units on each axis, drawn x, y, z.
FieldFxPointSprite Jittered(const FieldFxSpotRecord& at) {
    // The mask leaves 0 to 511, so each offset runs from -256 to +255. Separate statements fix the
    // order in which the random numbers are taken.
    const int32_t dx = (Lumo_Rand() & 511) - 256;
    const int32_t dy = (Lumo_Rand() & 511) - 256;
    const int32_t dz = (Lumo_Rand() & 511) - 256;
    return {S16(at.x + dx), S16(at.y + dy), S16(at.z + dz)};
}

// The wander of the jitter, rising and drifting sprites: x and z by -3 to
// +4, drawn x then z.
void Wander(FieldFxPointSprite& p) {
    // The range is not centred on zero: the steps average +0.5, so over 32 frames a sprite creeps
    // by about 16 units towards +x, and likewise towards +z.
    const int32_t dx = (Lumo_Rand() & 7) - 3;
    p.x = S16(p.x + dx);
    const int32_t dz = (Lumo_Rand() & 7) - 3;
    p.z = S16(p.z + dz);
}

GteShortVector At(const FieldFxPointSprite& p) { return {p.x, p.y, p.z, 0}; }

// The sprite settings of the jitter and drifting emitters (texture id 1)
// and of the rising jitter (texture id 9 with the second cell sheet).
void SetJitterSpriteParams(int32_t texture_id, int32_t parameter06) {
    // These settings are global and other emitters overwrite them, so they are set again in every
    // draw and not once at creation.
    FieldFx_SetSpriteParams(32, 2, 32, texture_id, 1, 1, parameter06, 0, 16);
}

// The next spread angle of the cosine, sine and tilting emitters: a little
// over half a turn on.
void SpreadAngle(FieldFxWaveRecord& r) {
    // The step is 2218 to 2249, which is 170 to 201 more than the half turn of 2048. Successive
    // particles thus land on nearly opposite sides while the pair of sides slowly walks round the
    // circle.
    const int32_t step = 2218 + (Lumo_Rand() & 31);
    r.angle += step;
}

// ---- Program 100: pulsing fans and a ring with orbit points ----

int32_t CosineEffectStep(FieldFxOrbitPoint& p) {
    const int32_t age = g_FieldFxCurrentAge;
    p.angle = S16(p.angle + 16);
    // The cosine covers a quarter turn over the particle's life, so the offset falls from the full
    // amplitude to 0, slowly at first and fastest at the end. With amplitude 600, duration 24 and
    // age 12 the angle is 512, the cosine 2896 and the offset 424. The duration must not be zero;
    // the emitter gives 22 to 25.
    p.offset = S16(p.amplitude * rcos(age * 1024 / p.duration) / 4096);
    return age >= p.duration ? 1 : 0;
}

// ---- Program 101: the diamond outline ----

struct ScreenPoint {
    int32_t x, y;
};

void PutLine(LINE_F2* line, const ScreenPoint& a, const ScreenPoint& b, const RenderColor& c) {
    // Clearing has to come first, since SetLineF2 writes the packet's length and code, which the
    // memset would wipe.
    std::memset(line, 0, sizeof *line);
    SetLineF2(line);
    line->r0 = c.r;
    line->g0 = c.g;
    line->b0 = c.b;
    line->x0 = S16(a.x);
    line->y0 = S16(a.y);
    line->x1 = S16(b.x);
    line->y1 = S16(b.y);
}

}  // namespace

void FieldFx_DrawDiamondOutline(const GteShortVector* position, int32_t x, int32_t y, int32_t angle, int32_t radius,
                                int32_t depth, int32_t intensity, const RenderColor* color) {
    // Every caller passes 1 here: it is the blend rate of the outline, which
    // always lies on the same entry near the front of the picture.
    const int32_t mode = depth;
    // The entry is looked up before packet memory is reserved, so giving up here uses none of it.
    // Either lookup failing drops the whole outline, never a part of it.
    OT_TYPE* entry = FieldFx_OrderingEntry(kDiamondEntry);
    if (entry == nullptr) return;
    auto* lines = reinterpret_cast<LINE_F2*>(FieldFx_ReservePackets(kDiamondOutlineBytes));
    if (lines == nullptr) return;
    int32_t sxy = 0, p = 0, flag = 0;
    // Projects with whatever rotation and translation the geometry unit holds, so the caller must
    // have loaded the camera view. The diamond emitter does so in its draw, and its particles rely
    // on that.
    RotTransPers(position, &sxy, &p, &flag);
    // The projected point comes packed, x in the low half and y in the high half. The casts to 16
    // bits bring back the sign for points left of or above the origin; x and y are then added in
    // screen units.
    const ScreenPoint c{static_cast<int16_t>(sxy & 0xFFFF) + x, static_cast<int16_t>(sxy >> 16) + y};
    const ScreenPoint d0{radius * rcos(angle) / 4096, radius * rsin(angle) / 4096};
    // A quarter turn on from d0, so the two vectors and their negatives give the four corners in
    // order round the centre. For angle 0 and radius 112 they are (112, 0), (0, 112), (-112, 0)
    // and (0, -112) from it.
    const ScreenPoint d1{radius * rcos(angle + 1024) / 4096, radius * rsin(angle + 1024) / 4096};
    const ScreenPoint corners[4] = {
        {c.x + d0.x, c.y + d0.y}, {c.x + d1.x, c.y + d1.y}, {c.x - d0.x, c.y - d0.y}, {c.x - d1.x, c.y - d1.y}};
    const RenderColor shade = FieldFx_ScaledColor(color, intensity);
    for (int k = 0; k < 4; ++k) {
        // The mask closes the outline: for k = 3 the next corner is 0 again.
        PutLine(&lines[k], corners[k], corners[(k + 1) & 3], shade);
        FieldFx_LinkBlendedPacket(entry, &lines[k], mode);
    }
}

// ---- Program 100 ----

int32_t FieldFx_CosineEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *As<FieldFxWaveRecord>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r.angle = Lumo_Rand();
        r.position = FieldFx_PlayerPoint(0);
        return FieldFx_MakeRunningList(8, 24, FieldFx_CosineEffect);
    case FIELDFX_TASK_STEP:
        // New points stop after age 50 and live at most 25 frames, so the last have run down
        // before the emitter reports done at age 80.
        if (age <= 50) {
            if (auto* p = As<FieldFxOrbitPoint>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) {
                const int32_t amplitude = 500 + (Lumo_Rand() & 255);
                const int32_t duration = 22 + (Lumo_Rand() & 3);
                *p = {0, S16(amplitude), S16(r.angle), S16(duration)};
            }
            // Moves on even when no slot was free, so a full list costs a point but does not
            // disturb the spread of the later ones.
            SpreadAngle(r);
        }
        return age > 79 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        if (age < 81) {
            g_FieldFxSpriteParams.depth = 60;
            // The scale grows evenly from 0 to 4096 at age 80, while the intensity below follows
            // half a sine wave: 0 at the start, 4096 / 32 = 128 (full) at age 40, and 0 again at
            // age 80.
            const int32_t s = age * kUnit / 80;
            const int32_t i = rsin(age * 2048 / 80) / 32;
            FieldFx_DrawStarFan(&r.position, 800, 800, 16, nullptr, s, s, &g_FieldFxSparkOuterTint, nullptr, i, kAdd);
            FieldFx_DrawStarFan(&r.position, 250, 250, 8, nullptr, s, s, &g_FieldFxSparkInnerTint, nullptr, i, kAdd);
            FieldFx_DrawRingBand(&r.position, 590, 670, 16, nullptr, s, s, nullptr, &g_FieldFxSparkOuterTint, i,
                                 kSubtract);
        }
        // Set after the fans and the ring, which use 60, so that this value is the one left
        // standing when the orbit points are drawn.
        g_FieldFxSpriteParams.depth = 64;
        // The orbit points turn about the emitter: its view-space position
        // becomes the geometry unit's translation.
        if (FieldFx_LoadCameraView()) {
            GteMatrix around{};
            FieldFx_TransformTranslation(&r.position, &around);
            // SetTransMatrix replaces the translation only, so the camera's rotation stays loaded.
            // Without a camera view the step is left out and the old translation remains.
            SetTransMatrix(&around);
        }
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_CosineEffect(int32_t mode, void* data, intptr_t) {
    auto& p = *As<FieldFxOrbitPoint>(data);
    if (mode == FIELDFX_TASK_STEP) return CosineEffectStep(p);
    if (mode == FIELDFX_TASK_DRAW) {
        const RenderColor c = FieldFx_TrackColor(g_CosineEffectColorTrack, g_FieldFxCurrentAge);
        FieldFx_DrawOrbitPoint(p.offset, p.angle, &c, kFull);
    }
    return 0;
}

int32_t FieldFx_SineEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *As<FieldFxWaveRecord>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r.angle = Lumo_Rand();
        r.position = FieldFx_PlayerPoint(0);
        return FieldFx_MakeRunningList(16, 16, FieldFx_SineSweepTriangle);
    case FIELDFX_TASK_STEP:
        // The width and length start at 0 because the triangle's own step works them out before
        // its first draw.
        if (age <= 16) {
            if (auto* p = As<FieldFxSweepTriangle>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) {
                const int32_t roll = Lumo_Rand();
                const int32_t tilt = (Lumo_Rand() & 1023) - 512;
                const int32_t turn = (Lumo_Rand() & 127) - 64;
                *p = {{0, S16(r.angle), S16(roll), 0}, 0, 0, S16(tilt), S16(turn)};
            }
            SpreadAngle(r);
        }
        return age > 72 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        // Copied in every draw, as another instance of the program may have put its own position
        // here since the last one.
        g_SineEffectAnchor = r.position;
        g_FieldFxSpriteParams.depth = 8;
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_SineSweepTriangle(int32_t mode, void* data, intptr_t) {
    auto& p = *As<FieldFxSweepTriangle>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        p.rotation.vz = S16(p.rotation.vz + 8);
        p.rotation.vy = S16(p.rotation.vy + p.turn);
        // The tilt straightens out evenly: a start of 512 is 256 at age 32 and 0 at age 64.
        p.rotation.vx = S16(p.tilt - p.tilt * age / 64);
        // Half a sine wave over 64 frames: the width opens from 0 to 4096 / 64 = 64 at age 32 and
        // closes to 0 at age 64, so the triangle vanishes without a jump. The length meanwhile
        // shrinks from 1600 to 600.
        p.width = S16(rsin(32 * age) / 64);
        p.length = S16(1600 - age * 1000 / 64);
        return age >= 64 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const RenderColor c = FieldFx_TrackColor(g_SineSweepColorTrack, age);
        FieldFx_DrawRotatedTriangle(&g_SineEffectAnchor, &p.rotation, p.length, p.width, &c, nullptr, nullptr, kFull,
                                    kAdd);
    }
    return 0;
}

// ---- Program 101 ----

int32_t FieldFx_DiamondEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *As<FieldFxDiamondRecord>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r = FieldFxDiamondRecord{};
        // The target is read once, so the effect stays where the actor was at creation and does
        // not follow it.
        r.centre = FieldFx_ActorTarget(FieldFx_TaskOwnerActor());
        return FieldFx_MakeRunningList(12, 10, FieldFx_DiamondParticle);
    case FIELDFX_TASK_STEP:
        if (age <= 24) {
            // The diamond spirals in onto the target while it spins and
            // shrinks; the radius of its outline swells and falls back.
            r.angle = -64 * age;
            // The distance from the target falls from 150 to 0 while the direction runs back 128
            // units a frame, three quarters of a turn in all. At age 12 the size is 75 and the
            // direction -1536, giving offsets of about -53 on both axes.
            r.size = 150 - age * 150 / 24;
            r.offset_x = r.size * rcos(-128 * age) / 4096;
            r.offset_y = r.size * rsin(-128 * age) / 4096;
            // Only a quarter of the cosine is used, so the radius falls steadily from 112 at age 0
            // through 88 at age 12 to 32 at age 24.
            r.radius = 32 + 80 * rcos(age * 1024 / 24) / 4096;
            // Leaves a copy of this frame's outline behind. It also stores the emitter's age, from
            // which the copy later takes its colour.
            if (auto* p = As<FieldFxDiamond>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) {
                *p = {S16(r.offset_x), S16(r.offset_y), S16(r.angle), S16(r.radius), {S16(age), 0}};
            }
        } else {
            // Angle and radius are not touched any more, so the outline rests on the target as the
            // last step of the spiral left it: angle -1536, radius 32.
            r.offset_x = 0;
            r.offset_y = 0;
        }
        return age > 71 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        // Needed by the outlines drawn here and by those of the particles, which do not load the
        // view themselves.
        FieldFx_LoadCameraView();
        g_DiamondParticleAnchor = r.centre;
        const RenderColor c = FieldFx_TrackColor(g_DiamondParticleColorTrack, age);
        FieldFx_DrawDiamondOutline(&g_DiamondParticleAnchor, r.offset_x, r.offset_y, r.angle, r.radius, 1, kFull, &c);
        // For 16 frames two fainter outlines close in on the resting one. With its radius of 32,
        // the outer starts at 32 + 256 = 288 and ends at 57, the inner starts at 32 + 128 = 160
        // and ends at 44.
        if (age >= 24 && age <= 39) {
            const int32_t p = age - 24;
            FieldFx_DrawDiamondOutline(&g_DiamondParticleAnchor, r.offset_x, r.offset_y, r.angle,
                                       r.radius + rcos(64 * p) / 16, 1, 64, &c);
            FieldFx_DrawDiamondOutline(&g_DiamondParticleAnchor, r.offset_x, r.offset_y, r.angle,
                                       r.radius + rcos(64 * p) / 32, 1, 96, &c);
        }
        return 0;
    }
    default:
        return 0;
    }
}

int32_t FieldFx_DiamondParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *As<FieldFxDiamond>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age > 7 ? 1 : 0;
    if (mode == FIELDFX_TASK_DRAW) {
        // Looked up by the emitter's age at the time the copy was made, not by the copy's own, so
        // each keeps the colour the diamond had there. Its own age only dims it, by 16 a frame
        // from 128.
        const RenderColor c = FieldFx_TrackColor(g_DiamondParticleColorTrack, p.reserved[0]);
        FieldFx_DrawDiamondOutline(&g_DiamondParticleAnchor, p.offset_x, p.offset_y, p.angle, p.radius, 1,
                                   kFull - 16 * age, &c);
    }
    return 0;
}

// ---- Program 102 ----

int32_t FieldFx_RingFlash(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *As<FieldFxWaveRecord>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        // The seed is read before it is advanced. From a seed of 0 the first flash lies 300 units
        // along x, and the next, at 1365, about 150 back along x and 260 along z.
        r.angle = g_SparkEmitterPhaseSeed;
        // A third of a turn on for the next flash; unsigned, so that a long
        // session wraps instead of overflowing (a whole number of turns).
        g_SparkEmitterPhaseSeed = static_cast<int32_t>(static_cast<uint32_t>(g_SparkEmitterPhaseSeed) + 1365u);
        GteShortVector at = FieldFx_PlayerPoint(0);
        at.vy = S16(at.vy - 100);
        at.vx = S16(at.vx + 300 * rcos(r.angle) / 4096);
        at.vz = S16(at.vz + 300 * rsin(r.angle) / 4096);
        r.position = at;
        return 0;
    }
    case FIELDFX_TASK_STEP:
        return age > 7 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        g_FieldFxSpriteParams.depth = 60;
        // The fans grow from half scale to full at age 4 and on to 5632 at age 7, while the first
        // ring band keeps its fixed scale, so the light bursts through the ring.
        const int32_t s = 512 * age + 2048;
        const RenderColor c1 = FieldFx_TrackColor(g_RingFlashColorTrack, age);
        FieldFx_DrawStarFan(&r.position, 500, 500, 16, nullptr, s, s, &c1, nullptr, kFull, kAdd);
        FieldFx_DrawRingBand(&r.position, 410, 500, 20, nullptr, kUnit, kUnit, nullptr, &c1, kFull, kSubtract);
        const RenderColor c2 = FieldFx_TrackColor(g_RingFlashInnerColorTrack, age);
        FieldFx_DrawStarFan(&r.position, 500, 100, 16, nullptr, s, s, &c2, nullptr, kFull, kAdd);
        return 0;
    }
    default:
        return 0;
    }
}

int32_t FieldFx_JitterSpriteEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *As<FieldFxSpotRecord>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        const GteShortVector target = FieldFx_ActorTarget(FieldFx_TaskOwnerActor());
        r = {target.vx, target.vy, target.vz};
        return FieldFx_MakeRunningList(8, 20, FieldFx_JitterSprite);
    }
    case FIELDFX_TASK_STEP:
        if (age <= 20) {
            // Without a free slot Jittered is not called at all, so no random numbers are used up
            // in that frame.
            if (auto* p = As<FieldFxPointSprite>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) *p = Jittered(r);
        }
        // A sprite made at age 20 lives 32 frames, which takes it just to age 52.
        return age > 52 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        SetJitterSpriteParams(1, 0);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_JitterSprite(int32_t mode, void* data, intptr_t) {
    auto& p = *As<FieldFxPointSprite>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        Wander(p);
        const int32_t dy = Lumo_Rand() & 3;
        // Adds 0 to 3 to y, so these sprites sink, where those of programs 103 and 104 rise.
        p.y = S16(p.y + dy);
        return age >= 32 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector at = At(p);
        const GteRotation turn{0, 0, S16(12 * age), 0};
        const int32_t scale = 128 * age + 6144;
        // Moves on by one parameter02 every eight frames, with factors 2, 3, 4 and 5 over ages 0
        // to 31. The value is the shared one set by the emitter's draw, which must therefore have
        // run first.
        const int32_t cell = g_FieldFxSpriteParams.parameter02 * (age / 8 + 2) + 192;
        const RenderColor c = FieldFx_TrackColor(g_JitterSpriteColorTrack, age);
        FieldFx_DrawShapeQuads(&at, &turn, scale, scale, cell, FieldFx_EffectClut(192, 0), kAdd, kFull, &c);
    }
    return 0;
}

// ---- Program 103 ----

int32_t FieldFx_TwinModelEffect(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *As<FieldFxTwinModelRecord>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r.phase = 0;
        // Counts the steps within the current phase. It rises in the step, but the draw tests it,
        // resets it and changes the phase, so the effect relies on both being called in turn.
        r.count = 0;
        r.spin = Lumo_Rand();
        r.position = FieldFx_PlayerPoint(1);
        // A missing model (a data set without it) leaves only its draws out.
        FieldFx_ModelScrollUv(D_800F3418, 0, 0);
        FieldFx_ModelScrollUv(g_FieldFxTwinModelB, 0, 0);
        return 0;
    case FIELDFX_TASK_STEP:
        ++r.count;
        return age >= 64 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        r.spin += 16;
        // The pillar grows for 24 frames, the second model then turns out
        // around it for 12, and the pillar stands alone to the end.
        int32_t height = 1024;
        int32_t extra = 0;
        if (r.phase == 0) {
            // Reaches 24 * 4096 / 96 = 1024 in the last frame of this phase, the same height the
            // later phases start from, so the pillar does not jump.
            height = r.count * kUnit / 96;
            if (r.count > 23) {
                r.phase = 1;
                r.count = 0;
            }
        } else if (r.phase == 1) {
            // Turns by a sixth of a turn every two frames: 682 at count 1, 1365 at count 2 and a
            // full 4096 at count 10. It is never 0 in this phase, and 0 is what keeps the second
            // model undrawn in the others.
            extra = ((r.count / 2 + 1) * kUnit) / 6;
            if (r.count > 11) {
                r.phase = 2;
                r.count = 0;
            }
        }
        const RenderColor c = FieldFx_TrackColor(g_TwinModelColorTrack, age);
        RenderEffectParameters& params = g_FieldFxSpriteParams;
        params.tpage = FieldFx_TexturePage(9);
        params.palette = 1;
        FieldFx_EnsureEffectTexturePage(1);
        params.parameter06 = 1;
        FieldFx_LoadCameraView();

        // Reads height by reference, so it may only be called once the phase has settled it; all
        // three models share that height. A positive rise lifts the model, since up is negative y.
        const auto place = [&](int32_t tilt, int32_t turn, int32_t width, int32_t rise) {
            GteMatrix m{};
            const GteShortVector angles{S16(tilt), S16(turn), 0, 0};
            RotMatrixYXZ(&angles, &m);
            const GteVector scale{width, height, width, 0};
            ScaleMatrix(&m, &scale);
            m.t[0] = r.position.vx;
            m.t[1] = r.position.vy - rise;
            m.t[2] = r.position.vz;
            return m;
        };
        FieldFx_ModelSetTexture(FieldFx_TexturePage(9) | GetTPage(0, 3, 0, 0), FieldFx_EffectClut(0, 6));
        FieldFx_ModelSetSemiTrans(1);
        // The tint is written into the model itself. Saving first and restoring after the second
        // draw keeps it from carrying over to the next use of the model.
        FieldFx_ModelSaveColors(D_800F3418);
        FieldFx_ModelSetColors(D_800F3418, c.r, c.g, c.b);
        const GteMatrix lower = place(0, r.spin, 1100, 0);
        FieldFx_ModelDraw(D_800F3418, &lower);
        // The same model again, turned over by half a turn, a little wider and 1000 units higher,
        // so that it points back down at the lower one.
        const GteMatrix upper = place(2048, r.spin, 1200, 1000);
        FieldFx_ModelDraw(D_800F3418, &upper);
        FieldFx_ModelRestoreColors(D_800F3418);
        if (extra != 0) {
            // The texture setting is shared by the model draws, so it is set again for a blend
            // rate of 1 in place of the pillar's 3.
            FieldFx_ModelSetTexture(FieldFx_TexturePage(9) | GetTPage(0, 1, 0, 0), FieldFx_EffectClut(0, 6));
            FieldFx_ModelSetColors(g_FieldFxTwinModelB, 255, 255, 255);
            const GteMatrix around = place(0, r.spin + extra, 1200, 0);
            FieldFx_ModelDraw(g_FieldFxTwinModelB, &around);
        }
        return 0;
    }
    default:
        return 0;
    }
}

int32_t FieldFx_RisingJitterEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *As<FieldFxSpotRecord>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        const GteShortVector at = FieldFx_PlayerPoint(0);
        r = {at.vx, at.vy, at.vz};
        return FieldFx_MakeRunningList(8, 20, FieldFx_RisingJitterSprite);
    }
    case FIELDFX_TASK_STEP:
        // The last sprite, made at age 39, ends at its own age 14, about when the emitter does at
        // age 53.
        if (age <= 39) {
            if (auto* p = As<FieldFxPointSprite>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) *p = Jittered(r);
        }
        return age > 52 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        SetJitterSpriteParams(9, 1);
        return 0;
    default:
        return 0;
    }
}

namespace {

// The rising sprites of programs 103 and 104 drift upwards by 2 to 5 a frame.
void Rise(FieldFxPointSprite& p) {
    Wander(p);
    const int32_t dy = 2 + (Lumo_Rand() & 3);
    p.y = S16(p.y - dy);
}

}  // namespace

int32_t FieldFx_RisingJitterSprite(int32_t mode, void* data, intptr_t) {
    auto& p = *As<FieldFxPointSprite>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        Rise(p);
        return age > 13 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector at = At(p);
        const GteRotation turn{0, 0, S16(128 * age), 0};
        // Half a sine wave over 14 frames: the sprite swells from nothing to full scale (4096) at
        // age 7 and is back at 0 at age 14, where its step ends it.
        const int32_t scale = rsin(age * 2048 / 14);
        const RenderColor c = FieldFx_TrackColor(g_RisingJitterColorTrack, age);
        FieldFx_DrawShapeQuads(&at, &turn, scale, scale, 226, FieldFx_EffectClut(0, 2), kAdd, kFull, &c);
    }
    return 0;
}

// ---- Program 104 ----

int32_t FieldFx_DriftingEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *As<FieldFxSpotRecord>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        const GteShortVector at = FieldFx_PlayerPoint(1);
        r = {at.vx, at.vy, at.vz};
        return FieldFx_MakeRunningList(8, 20, FieldFx_DriftingEffect);
    }
    case FIELDFX_TASK_STEP:
        // Only odd ages make a sprite, the last at age 31, so at most 16 are made.
        if ((age & 1) != 0 && age <= 32) {
            if (auto* p = As<FieldFxPointSprite>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) {
                const int32_t dx = Lumo_Rand() % 800 - 400;
                // For a number that is not negative this gives -700 to -301, so the sprites start
                // well above the player, within 400 units to each side.
                const int32_t dy = Lumo_Rand() % 400 - 700;
                const int32_t dz = Lumo_Rand() % 800 - 400;
                *p = {S16(r.x + dx), S16(r.y + dy), S16(r.z + dz)};
            }
        }
        return age >= 60 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        SetJitterSpriteParams(1, 0);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_DriftingEffect(int32_t mode, void* data, intptr_t) {
    auto& p = *As<FieldFxPointSprite>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        Rise(p);
        return age >= 32 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector at = At(p);
        const GteRotation turn{0, 0, S16(24 * age), 0};
        // Grows from twice the unit scale to three times at age 32.
        const int32_t scale = 128 * age + 8192;
        const RenderColor c = FieldFx_TrackColor(g_DriftingEffectColorTrack, age);
        FieldFx_DrawShapeQuads(&at, &turn, scale, scale, 130, FieldFx_EffectClut(48, 0), kAdd, kFull, &c);
    }
    return 0;
}

int32_t FieldFx_TiltingSpriteEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *As<FieldFxWaveRecord>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r.angle = Lumo_Rand();
        r.position = FieldFx_PlayerPoint(0);
        return FieldFx_MakeRunningList(16, 16, FieldFx_TiltingSprite);
    case FIELDFX_TASK_STEP:
        if (age <= 16) {
            if (auto* p = As<FieldFxSweepTriangle>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) {
                // Takes its random numbers as tilt, roll, turn, where the sine emitter takes roll
                // first. Sharing one helper between them would change which number goes where.
                const int32_t tilt = (Lumo_Rand() & 511) - 256;
                const int32_t roll = Lumo_Rand();
                const int32_t turn = (Lumo_Rand() & 31) - 16;
                *p = {{0, S16(r.angle), S16(roll), 0}, 0, 0, S16(tilt), S16(turn)};
            }
            SpreadAngle(r);
        }
        return age > 72 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        // The ring and fans stop after age 64, but the lines below the block still run, because
        // strips that are alive go on reading the anchor and the sprite settings.
        if (age <= 64) {
            g_FieldFxSpriteParams.depth = 60;
            const RenderColor c = FieldFx_TrackColor(g_TiltingSpriteColorTrack, age);
            const int32_t grow = 64 * age + 2048;
            // The blend mode changes with every frame, which makes the inner ring flicker, while
            // its scale grows from 2048 to 6144.
            FieldFx_DrawRingBand(&r.position, 200, 300, 16, nullptr, grow, grow, &c, nullptr, kFull,
                                 (age & 1) != 0 ? kSubtract : kAdd);
            // A quarter sine wave: from half scale to full at age 64, fast at first and then
            // levelling off.
            const int32_t s2 = rsin(16 * age) / 2 + 2048;
            FieldFx_DrawStarFan(&r.position, 700, 700, 16, nullptr, s2, s2, &c, nullptr, kFull, kAdd);
            FieldFx_DrawRingBand(&r.position, 600, 800, 24, nullptr, s2, s2, nullptr, &c, kFull, kSubtract);
        }
        g_TiltingSpriteAnchor = r.position;
        g_FieldFxSpriteParams.tpage = FieldFx_TexturePage(1);
        g_FieldFxSpriteParams.palette = 1;
        FieldFx_EnsureEffectTexturePage(1);
        g_FieldFxSpriteParams.parameter06 = 0;
        // The ring and fans needed 60, so the strips' value can only be set after them.
        g_FieldFxSpriteParams.depth = 8;
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_TiltingSprite(int32_t mode, void* data, intptr_t) {
    auto& p = *As<FieldFxSweepTriangle>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        p.rotation.vy = S16(p.rotation.vy + p.turn);
        p.rotation.vz = S16(p.rotation.vz + 8);
        p.width = 114;
        // Dividing by 128 over a life of 64 frames takes away only half the tilt: 256 ends at 128,
        // so the strips never stand quite straight.
        p.rotation.vx = S16(p.tilt - p.tilt * age / 128);
        // Shrinks from 1024 + 200 = 1224 at age 0 to 200 at age 64, slowly at first.
        p.length = S16(rcos(16 * age) / 4 + 200);
        return age >= 64 ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        // The strip's texture runs through four cells two frames each, and
        // flips between its two rows every eight frames.
        const int32_t u = 64 * ((age / 2) & 3);
        // At age 11, age / 2 is 5, which gives u = 64 and the second row, v = 176.
        const int32_t v = ((age / 2) & 4) != 0 ? 176 : 160;
        const RenderColor c = FieldFx_TrackColor(g_TiltingSpriteColorTrack, age);
        FieldFx_DrawRotatedQuad(&g_TiltingSpriteAnchor, &p.rotation, p.length, p.width, u, v, 64, 16,
                                FieldFx_EffectClut(176, 0), nullptr, &c, kFull, kAdd);
    }
    return 0;
}
