// The converging, settling, flash and fade emitters of programs 105-107.
//
// Each emitter keeps its state in its task record; the ones with particles
// lay their list right behind the record, and the task runtime walks it
// after the emitter's own step and draw. A particle takes its random values
// only once the list gave it a place: a full list draws no numbers.
#include "fieldfx/emitters_converging.h"

#include <algorithm>
#include <cstdint>

#include "entity/entity.h"
#include "fieldfx/builtin_effects.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/actor_matrix.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"

// Written by the converging emitter's draw and read by its sprites' draws, which follow it. There
// is one value for the whole program, not one per task.
GteShortVector g_ConvergingSpriteAnchor;
GteShortVector g_SettlingSpriteAnchor;
// These are joint indices of the player's model, in the order the fade emitter lights them; the
// emitter's count is the index and is held below 8 before the lookup.
const int16_t g_FadeEmitterParticleKinds[8] = {1, 2, 5, 13, 16, 23, 26, 28};
// Brightness ceiling that the fade emitter's draw publishes for its list; joint glows and drifts
// are cut to it, sparks are not.
int32_t g_FadeEmitterIntensity;
const GteShortVector g_FieldFxZeroOffset = {0, 0, 0, 0};

namespace {

constexpr int32_t kAdditive = 1;
constexpr int32_t kSubtractive = 3;
// Fixed-point 1.0 for scales and blend weights. It is also one full turn for rsin and rcos, whose
// results run from -4096 to 4096, so 1024 is a quarter turn.
constexpr int32_t kOne = 4096;

struct StarFanRingGlowRecord {
    GteShortVector position;
    int32_t reserved;
};
static_assert(sizeof(StarFanRingGlowRecord) == 12);

// The sprites start around position, at the player's height, and glide up to point, 550 units
// above it.
struct ConvergingEmitterRecord {
    GteShortVector position;
    GteShortVector point;  // where the sprites converge
};
static_assert(sizeof(ConvergingEmitterRecord) == 16);

struct SettlingEmitterRecord {
    GteShortVector position;
};
static_assert(sizeof(SettlingEmitterRecord) == 8);

struct FlashBurstRecord {
    GteShortVector joint_point;      // the weapon joint when the flash began
    GteShortVector player_position;  // kept, not drawn
};
static_assert(sizeof(FlashBurstRecord) == 16);

struct GlowFountainRecord {
    GteShortVector centre;
    int32_t angle;
};
static_assert(sizeof(GlowFountainRecord) == 12);

struct FadeEmitterRecord {
    int16_t count;  // joint glows made
    int16_t intensity;
};
static_assert(sizeof(FadeEmitterRecord) == 4);

// The player's joint `index` applied to the zero offset; joint 0 on a model
// with fewer parts (a small stand-in model has no body joints past the
// first), the origin without a player or model.
GteShortVector PlayerJointOffset(int32_t index) {
    GteShortVector out{};
    const FieldActor* player = g_PlayerEntity;
    // The matrix lookup doubles as the test for whether the model has this joint.
    const int32_t joint = FieldFx_ActorMatrix(player, index) != nullptr ? index : 0;
    FieldFx_TransformMatrixPoint(player, joint, &g_FieldFxZeroOffset, &out);
    return out;
}

// Cutting the angle to 16 bits keeps the direction, because 65536 is exactly 16 turns of 4096.
GteRotation Roll(int32_t angle) { return GteRotation{0, 0, int16_t(angle), 0}; }

// T must be the type whose size the emitter gave when it laid out its list at creation, since the
// slot is simply cast. The result is null when no place is free, so callers test it before
// writing.
template <typename T>
T* Acquire() {
    return static_cast<T*>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()));
}

int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

}  // namespace

// ---- Program 105: the revive glow and the converging sprites.

int32_t FieldFx_StarFanRingGlow(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<StarFanRingGlowRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->position = FieldFx_PlayerPoint(1);
        // Smaller y is higher, so the glow sits 510 units above the player's position at creation
        // and does not follow the player afterwards.
        r->position.vy = S16(r->position.vy - 510);
        return 0;
    case FIELDFX_TASK_STEP:
        return age >= 64 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        g_FieldFxSpriteParams.depth = 60;
        // Both fans grow by 32 a frame from 1.0: at age 63 the scale is 6112, about one and a
        // half.
        const int32_t s = 32 * age + kOne;
        const RenderColor c1 = FieldFx_TrackColor(g_StarFanRingGlowColorTrack, age);
        FieldFx_DrawStarFan(&r->position, 500, 500, 16, nullptr, s, s, &c1, nullptr, 128, kAdditive);
        // The ring keeps scale 1.0 while the fans grow, and it takes the colour in its second
        // colour place where the fans take theirs in the first.
        FieldFx_DrawRingBand(&r->position, 410, 500, 20, nullptr, kOne, kOne, nullptr, &c1, 128, kSubtractive);
        const RenderColor c2 = FieldFx_TrackColor(g_StarFanRingGlowSpinColorTrack, age);
        const GteRotation spin = Roll(16 * age);
        FieldFx_DrawStarFan(&r->position, 400, 100, 24, &spin, s, s, &c2, nullptr, 128, kAdditive);
        return 0;
    }
    default:
        return 0;
    }
}

int32_t FieldFx_ConvergingEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<ConvergingEmitterRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->position = FieldFx_PlayerPoint(1);
        r->point = r->position;
        r->point.vy = S16(r->point.vy - 550);
        FieldFxCallbackList* list = nullptr;
        // The size of the list is the create result, so a failed layout is reported as -1 rather
        // than as a record without a list.
        return FieldFx_AllocCallbackList(&list, 0, sizeof(FieldConvergingSprite), 24, FieldFx_ConvergingSprite);
    }
    case FIELDFX_TASK_STEP:
        // The odd ages from 1 to 47 make 24 spawns, exactly the number of places in the list.
        if ((age & 1) != 0 && age <= 48) {
            if (auto* s = Acquire<FieldConvergingSprite>()) {
                const int32_t dx = Lumo_Rand() % 700 - 350;
                const int32_t dz = Lumo_Rand() % 700 - 350;
                const int32_t wobble = Lumo_Rand();
                *s = FieldConvergingSprite{};
                s->x = S16(r->position.vx + dx);
                s->y = r->position.vy;
                s->z = S16(r->position.vz + dz);
                s->wobble = S16(wobble);
            }
        }
        return age >= 140 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        // The anchor and the parameters are set here because the list is drawn after this call;
        // the sprites take their palette from what is left in the shared record.
        g_ConvergingSpriteAnchor = r->point;
        FieldFx_SetSpriteParams(32, 2, 32, 1, 1, 1, 0, 0, 16);
        return 0;
    default:
        return 0;
    }
}

// Glides from its spawn point toward the anchor for 52 frames (drawn along
// the way, stored where it rose to), then flickers for 12 frames at its
// stored point and 12 at each of three random points around the anchor. A
// change of phase or place shows from the next draw.
int32_t FieldFx_ConvergingSprite(int32_t mode, void* data, intptr_t) {
    auto* s = static_cast<FieldConvergingSprite*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        // The step just counts and reports the end; movement and phase changes happen in the draw,
        // so the timings hold when steps and draws alternate one for one.
        ++s->count;
        return s->phase > 1 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW || s->phase > 1) return 0;
    const int32_t age = g_FieldFxCurrentAge;
    GteShortVector at{s->x, s->y, s->z, 0};
    RenderColor colour{};
    int32_t scale = 0;
    if (s->phase == 0) {
        // Blend weight toward the anchor: count 26 gives 2048, half way, and count 52 gives 4096,
        // which puts the sprite on the anchor as the glide ends.
        const int32_t t = s->count * kOne / 52;
        const GteShortVector from = at;
        LoadAverageShort12(&from, &g_ConvergingSpriteAnchor, kOne - t, t, &at);
        // The sideways sway, up to 256 units, goes into the drawn point alone and is not kept in
        // the particle.
        at.vx = S16(at.vx + rsin(s->wobble + 160 * age) / 16);
        // Raises the stored start point, not the drawn one. After the glide the sprite therefore
        // flickers first near where it spawned, a little higher, and not at the anchor.
        s->y = S16(s->y - 2);
        colour = FieldFx_TrackColor(g_ConvergingSpriteColorTrack, age * 64 / 52);
        // Pulses between 0.5 and 1.5 over a 32-frame cycle.
        scale = rsin(128 * age) / 2 + kOne;
        if (s->count > 51) {
            s->phase = 1;
            s->count = 0;
            s->repeat = 0;
        }
    } else {
        // Half a sine wave per 12 frames: age 6 gives 4096, age 12 gives 0, and the following 12
        // frames run negative, which also makes the scale negative.
        const int32_t e = rsin(age * 2048 / 12);
        // At age 18, e is -4096 and h is -128. The word then becomes 0xFFFFFF80, so red is 128
        // while green and blue are both 255, whatever the random bits were.
        const int32_t h = e / 32;
        // One word read as r, g, b: a negative h fills the upper bytes.
        const uint32_t word = (uint32_t(Lumo_Rand() & 15) << 16) | (uint32_t(h) << 8) | uint32_t(h);
        colour = RenderColor{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)};
        scale = e;
        if (s->count > 11) {
            ++s->repeat;
            // The first three times the counter runs out it buys a new place, and the fourth ends
            // the sprite: four flickers of 12 frames.
            if (s->repeat > 3) {
                s->phase = 2;
            } else {
                const int32_t dx = Lumo_Rand() % 400 - 200;
                const int32_t dy = Lumo_Rand() % 400 - 200;
                const int32_t dz = Lumo_Rand() % 400 - 200;
                s->x = S16(g_ConvergingSpriteAnchor.vx + dx);
                s->y = S16(g_ConvergingSpriteAnchor.vy + dy);
                s->z = S16(g_ConvergingSpriteAnchor.vz + dz);
                s->count = 0;
            }
        }
    }
    const GteRotation turn = Roll(12 * age);
    // The palette word is looked up at draw time, so it depends on the palette the emitter set
    // just before its list was walked.
    FieldFx_DrawShapeQuads(&at, &turn, scale, scale, 128, FieldFx_EffectClut(32, 0), kAdditive, 128, &colour);
    return 0;
}

// ---- Program 106: settling sparks, the flash and the glow fountain.

int32_t FieldFx_SettlingEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<SettlingEmitterRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->position = FieldFx_PlayerPoint(1);
        FieldFxCallbackList* list = nullptr;
        return FieldFx_AllocCallbackList(&list, 0, sizeof(FieldSettlingSprite), 32, FieldFx_SettlingSprite);
    }
    case FIELDFX_TASK_STEP:
        // One sprite is asked for per step through age 66 with 32 places to hold them; when none
        // is free, that step's sprite is dropped.
        if (age <= 66) {
            if (auto* s = Acquire<FieldSettlingSprite>()) {
                // Spawns fill a column 512 units wide that reaches up to about 600 units above the
                // player's position.
                const int32_t dx = (Lumo_Rand() & 511) - 256;
                const int32_t dy = Lumo_Rand() % 600;
                const int32_t dz = (Lumo_Rand() & 511) - 256;
                const int32_t wobble = Lumo_Rand();
                *s = FieldSettlingSprite{};
                s->x = S16(r->position.vx + dx);
                s->y = S16(r->position.vy - dy);
                s->z = S16(r->position.vz + dz);
                s->wobble = S16(wobble);
            }
        }
        return age > 85 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        // Read again at each draw, so the glow and the sprites homing on it follow the weapon
        // joint as it moves.
        g_SettlingSpriteAnchor = FieldFx_JointPoint(g_PlayerEntity, kFieldFxWeaponJoint);
        if (age < 87) {
            g_FieldFxSpriteParams.depth = 16;
            // Grows from 0.5 at age 0 to 1.5 at age 86, where 4096 + 2048 gives 6144.
            const int32_t s = age * kOne / 86 + 2048;
            const RenderColor c = FieldFx_TrackColor(g_SettlingEmitterColorTrack, age);
            FieldFx_DrawStarFan(&g_SettlingSpriteAnchor, 500, 500, 16, nullptr, s, s, &c, nullptr, 128, kAdditive);
            // Dropping blue shifts the ring toward yellow; it also flips between adding and
            // subtracting light on alternate frames, which makes it flicker.
            const RenderColor inner{c.r, c.g, 0};
            FieldFx_DrawRingBand(&g_SettlingSpriteAnchor, 400, 300, 20, nullptr, s, s, &inner, nullptr, 64,
                                 (age & 1) != 0 ? kSubtractive : kAdditive);
        }
        // The depth stays as the glow left it.
        FieldFx_SetSpriteParams(32, 2, 32, 1, 1, 1, 0, 0, g_FieldFxSpriteParams.depth);
        return 0;
    }
    default:
        return 0;
    }
}

// Eases onto the anchor for 28 frames with a vertical sway, then jumps a
// little and jitters there for 8 frames. The jump shows from the next draw.
int32_t FieldFx_SettlingSprite(int32_t mode, void* data, intptr_t) {
    auto* s = static_cast<FieldSettlingSprite*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++s->count;
        return s->phase > 1 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW || s->phase > 1) return 0;
    const int32_t age = g_FieldFxCurrentAge;
    RenderColor colour{};
    int32_t scale = kOne;
    GteShortVector at{};
    if (s->phase == 0) {
        // Share of the remaining distance that is kept in this draw: 4096 at count 0, about 2896
        // (71%) at count 14, and 0 at count 28. Because the result is stored and eased again next
        // time, the shares multiply and the sprite closes in faster than a single cosine would.
        const int32_t f = rcos(s->count * 1024 / 28);
        const GteShortVector& a = g_SettlingSpriteAnchor;
        s->x = S16((s->x * f + a.vx * (kOne - f)) / kOne);
        s->y = S16((s->y * f + a.vy * (kOne - f)) / kOne);
        s->z = S16((s->z * f + a.vz * (kOne - f)) / kOne);
        // The sway, up to 32 units, is added to the stored y, so the next easing step starts from
        // the swayed height.
        s->y = S16(s->y + rsin(s->wobble) / 128);
        s->wobble = S16(s->wobble + 160);
        colour = FieldFx_TrackColor(g_SettlingSpriteColorTrack, age * 64 / 28);
        // Shrinks from 2.0 to 1.0 at count 28, which meets the fixed scale of the jitter phase
        // without a jump.
        scale = 8192 - s->count * kOne / 28;
        at = GteShortVector{s->x, s->y, s->z, 0};
        if (s->count > 27) {
            s->phase = 1;
            s->count = 0;
            const int32_t dx = (Lumo_Rand() & 255) - 128;
            const int32_t dy = (Lumo_Rand() & 255) - 128;
            const int32_t dz = (Lumo_Rand() & 255) - 128;
            s->x = S16(s->x + dx);
            s->y = S16(s->y + dy);
            s->z = S16(s->z + dz);
        }
    } else {
        // Falls from 128 at count 0 to about 64 at count 8, where the phase ends. The cosine would
        // reach zero at count 12, so it is still positive here and fits a byte.
        const auto e = uint8_t(rcos(s->count * 1024 / 12) / 32);
        colour = RenderColor{e, e, 0};
        // Each offset runs from -3 to 4 and is stored, so the jitter is a random walk with a
        // slight drift toward positive values.
        const int32_t dx = (Lumo_Rand() & 7) - 3;
        const int32_t dy = (Lumo_Rand() & 7) - 3;
        const int32_t dz = (Lumo_Rand() & 7) - 3;
        s->x = S16(s->x + dx);
        s->y = S16(s->y + dy);
        s->z = S16(s->z + dz);
        at = GteShortVector{s->x, s->y, s->z, 0};
        if (s->count > 7) s->phase = 2;
    }
    FieldFx_LoadCameraView();
    FieldFx_DrawHaloedPoint(&at, &colour, 128, kAdditive);
    FieldFx_DrawShapeQuads(&at, nullptr, scale, scale, 128, FieldFx_EffectClut(32, 0), kSubtractive, 128, &colour);
    return 0;
}

namespace {

// The expanding model at the weapon joint: twice, the second larger and
// redder, in the flash colour.
void DrawFlashModel(int32_t age) {
    const FieldActor* player = g_PlayerEntity;
    // A copy, so that the scaling below does not touch the joint's own matrix. The first joint
    // supplies the orientation; the position is replaced by the weapon joint's.
    GteMatrix placement = *FieldFx_JointMatrix(FieldFx_JointOrFirst(player, 0));
    // At age 0 the model is a third of its size across and flat along z; by age 16 it has full
    // length in z and no width. The caller stops drawing it after that age, before the cosine
    // turns negative.
    const int32_t spread = rcos(64 * age) / 3;
    const GteVector grow{spread, spread, rsin(64 * age), 0};
    ScaleMatrix(&placement, &grow);
    const RenderMatrix* joint = FieldFx_JointOrFirst(player, kFieldFxWeaponJoint);
    for (int a = 0; a < 3; ++a) placement.t[a] = joint->translation[a];
    const RenderColor colour = FieldFx_TrackColor(g_FlashBurstColorTrack, age);

    RenderEffectParameters& p = g_FieldFxSpriteParams;
    p.tpage = FieldFx_TexturePage(1);
    // Must come before the palette lookup for the model below, which reads this field.
    p.palette = 1;
    FieldFx_EnsureEffectTexturePage(1);
    p.parameter06 = 0;
    FieldFx_LoadCameraView();
    // A room without the game's effect data has no flash model: the rest of
    // the flash still plays.
    FieldTexturedModel* model = g_FieldFxModel83ACD504;
    if (model == nullptr) return;
    // The extra page bits select additive blending for the model's semi-transparent faces.
    FieldFx_ModelSetTexture(FieldFx_TexturePage(1) | GetTPage(0, 1, 0, 0), FieldFx_EffectClut(208, 0));
    FieldFx_ModelSetSemiTrans(1);
    // The model is a shared one, so its colours are saved before tinting and put back after the
    // second draw. A return added between the two would leave it tinted.
    FieldFx_ModelSaveColors(model);
    FieldFx_ModelSetColors(model, colour.r, colour.g, colour.b);
    FieldFx_ModelDraw(model, &placement);
    // Applied on top of the first scaling: one and a half times wider in x and y, unchanged in z.
    const GteVector wider{6144, 6144, kOne, 0};
    ScaleMatrix(&placement, &wider);
    FieldFx_ModelSetColors(model, colour.r, uint8_t(colour.g / 2), 0);
    FieldFx_ModelDraw(model, &placement);
    FieldFx_ModelRestoreColors(model);
}

}  // namespace

int32_t FieldFx_FlashBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FlashBurstRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        // Fixed at creation: the star, the ring and the sprite stay where the flash began, while
        // the model follows the weapon joint.
        r->joint_point = FieldFx_JointPoint(g_PlayerEntity, kFieldFxWeaponJoint);
        r->player_position = FieldFx_PlayerPoint(1);
        FieldFx_ModelScrollUv(g_FieldFxModel83ACD504, 0, 0);
        return 0;
    case FIELDFX_TASK_STEP:
        return age > 24 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        if (age == 0) {
            const RenderColor grey{160, 160, 160};
            FieldFx_DrawScreenTint(&grey, 80, 2, 8);
        } else if (age <= 5) {
            const RenderColor yellow{255, 255, 160};
            // Yellow fades in steps of 32, from 128 at age 1 to 0 at age 5.
            FieldFx_DrawScreenTint(&yellow, (5 - age) * 32, kAdditive, 8);
        }
        if (age <= 16) DrawFlashModel(age);
        if (age <= 24) {
            g_FieldFxSpriteParams.depth = 16;
            // Stretches the colour track over the longer life of the star: age 24 reads time 16,
            // the same entry the model reaches at age 16.
            const RenderColor centre = FieldFx_TrackColor(g_FlashBurstColorTrack, age * 16 / 24);
            FieldFx_DrawStarFan(&r->joint_point, 600, 600, 12, nullptr, kOne, kOne, &centre, nullptr, 128, kAdditive);
            if (age <= 16) {
                const RenderColor inner = FieldFx_TrackColor(g_FlashBurstColorTrack, age);
                // Grows from 0.5 to 1.5 at age 16, a quarter turn.
                const int32_t s = rsin(64 * age) + 2048;
                FieldFx_DrawRingBand(&r->joint_point, 500, 600, 20, nullptr, s, s, &inner, nullptr, 64, kAdditive);
            }
            FieldFx_SetSpriteParams(32, 2, 32, 9, 1, 1, 1, 0, 16);
            const RenderColor white{180, 180, 200};
            // The intensity falls along a cosine from 128 to 0 at age 24. The palette word has to
            // be fetched after the parameters above are set.
            FieldFx_DrawShapeQuads(&r->joint_point, nullptr, 8192, 8192, 66, FieldFx_EffectClut(0, 3), kAdditive,
                                   rcos(age * 1024 / 24) / 32, &white);
        }
        return 0;
    }
    default:
        return 0;
    }
}

int32_t FieldFx_GlowFountain(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<GlowFountainRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->angle = Lumo_Rand();
        // The fountain starts at the task owner's target point, while the direction of its glows
        // comes from the player's model below.
        r->centre = FieldFx_ActorTarget(FieldFx_TaskOwnerActor());
        FieldFxCallbackList* list = nullptr;
        return FieldFx_AllocCallbackList(&list, 0, sizeof(FieldSpinGlow), 32, FieldFx_SpinGlow);
    }
    case FIELDFX_TASK_STEP:
        // Two glows per step for ages 0 to 15 make 32, the number of places in the list.
        for (int n = 0; n < 2 && age <= 15; ++n) {
            auto* g = Acquire<FieldSpinGlow>();
            if (g == nullptr) continue;
            const int32_t vx = Lumo_Rand() % 48 - 24;
            const int32_t vy = Lumo_Rand() % 48 - 32;
            const int32_t vz = -(Lumo_Rand() % 80);
            const GteShortVector v{S16(vx), S16(vy), S16(vz), 0};
            GteShortVector velocity{};
            // The random velocity leans upward and toward negative z in model space; turning it by
            // the first joint makes the spray follow the way the player's model faces.
            FieldFx_RotateVector(FieldFx_JointMatrix(FieldFx_JointOrFirst(g_PlayerEntity, 0)), &v, &velocity);
            const int32_t dx = (Lumo_Rand() & 255) - 128;
            const int32_t dy = (Lumo_Rand() & 255) - 128;
            const int32_t dz = (Lumo_Rand() & 255) - 128;
            const int32_t intensity = 80 + (Lumo_Rand() & 63);
            const int32_t spin = Lumo_Rand();
            *g = FieldSpinGlow{S16(r->centre.vx + dx), S16(r->centre.vy + dy), S16(r->centre.vz + dz),
                               velocity.vx,          velocity.vy,           velocity.vz,
                               S16(spin),            S16(intensity)};
            r->angle += 2389;
        }
        return age > 47 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        FieldFx_SetSpriteParams(32, 2, 32, 9, 1, 1, 1, 5, 64);
        if (age < 25) {
            // The centre rises in the stored record, so glows spawned later also start higher:
            // after ten draws they start around a point 60 units up.
            r->centre.vy = S16(r->centre.vy - 6);
            const GteRotation turn = Roll(16 * age);
            // Scale 2.0 at age 0, 3.0 at age 12 and 4.0 at age 24; the intensity below falls from
            // 240 to 0 over the same frames.
            const int32_t scale = 12288 - rcos(age * 1024 / 12);
            FieldFx_DrawShapeQuads(&r->centre, &turn, scale, scale, 64, FieldFx_EffectClut(0, 4), kAdditive,
                                   rcos(age * 1024 / 24) * 240 / kOne, nullptr);
            // The star's intensity reaches 0 at age 8, a quarter turn, so stopping here keeps it
            // from going negative.
            if (age < 9) {
                FieldFx_DrawStarFan(&r->centre, 100, 700, 16, &turn, scale, scale, &g_FieldFxGlowFountainTint,
                                    nullptr, rcos(128 * age) / 32, kAdditive);
            }
            g_FieldFxSpriteParams.depth = 0;
            if (age <= 16) {
                const GteRotation ring = Roll(128 * age);
                // The scale passes through zero at age 4, is negative before that, and reaches
                // about 1.85 at age 16.
                const int32_t s = 2 * rsin((age - 4) * 64);
                FieldFx_DrawRingBand(&r->centre, 600, 700, 24, &ring, s, s, nullptr, &g_FieldFxGlowFountainTint,
                                     160 - 8 * age, kAdditive);
            }
        } else {
            g_FieldFxSpriteParams.depth = 0;
        }
        // Leaves the shared parameters as the spin glows need them: they are drawn next and read
        // both the palette and parameter02.
        FieldFx_SetSpriteParams(32, 2, 32, 1, 1, 1, 0, 0, 24);
        return 0;
    default:
        return 0;
    }
}

int32_t FieldFx_SpinGlow(int32_t mode, void* data, intptr_t) {
    auto* g = static_cast<FieldSpinGlow*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        // The position moves by the old velocity first. Then y gains 1, pulling the glow down, and
        // x and z lose a thirty-second; division drops the fraction, so 24 becomes 23 and 1
        // becomes 0.
        g->x = S16(g->x + g->velocity_x);
        g->y = S16(g->y + g->velocity_y);
        g->z = S16(g->z + g->velocity_z);
        g->velocity_y = S16(g->velocity_y + 1);
        g->velocity_x = S16(g->velocity_x * 31 / 32);
        g->velocity_z = S16(g->velocity_z * 31 / 32);
        return age >= 32 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at{g->x, g->y, g->z, 0};
    const GteRotation turn = Roll(g->spin + 8 * age);
    // Linear fade: a glow that began at 128 is at 64 at age 16 and at 0 at age 32.
    const int32_t intensity = g->intensity - g->intensity * age / 32;
    const int32_t cells = g_FieldFxSpriteParams.parameter02;
    const int32_t glow = rsin(32 * age) + 10240;
    // The texture cell advances every 4 frames in strides of parameter02; with a stride of 2, ages
    // 0 to 31 run from 192 to 206.
    FieldFx_DrawShapeQuads(&at, &turn, glow, glow, cells * (age / 4) + 192, FieldFx_EffectClut(64, 0), kAdditive,
                           intensity, nullptr);
    // A smaller subtractive sprite on the same point darkens the middle of the glow, and its cells
    // change at half the rate.
    FieldFx_DrawShapeQuads(&at, &turn, 6144, 6144, cells * (age / 8) + 96, FieldFx_EffectClut(0, 0), kSubtractive,
                           intensity, nullptr);
    return 0;
}

// ---- Program 107: joint glows shedding sparks while the effect fades.

int32_t FieldFx_FadeEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FadeEmitterRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->count = 0;
        r->intensity = 160;
        FieldFxCallbackList* list = nullptr;
        return FieldFx_AllocCallbackList(&list, 0, sizeof(FieldFadeParticle), 32, FieldFx_FadeParticle);
    }
    case FIELDFX_TASK_STEP:
        // Tries one joint every fourth step. The count moves on only when a place was found, so a
        // full list makes the same joint wait for the next try instead of skipping it.
        if (age % 4 == 0 && r->count < 8) {
            if (auto* p = Acquire<FieldFadeParticle>()) {
                *p = FieldFadeParticle{};
                p->kind = FIELDFX_FADE_JOINT_GLOW;
                p->joint = g_FadeEmitterParticleKinds[r->count];
                ++r->count;
            }
        }
        // From age 32 the intensity drops by 2 per step, so 160 lasts 80 steps and the emitter
        // finishes at age 111.
        if (age >= 32) r->intensity = S16(r->intensity - 2);
        if (r->intensity <= 0) {
            r->intensity = 0;
            return 1;
        }
        return 0;
    case FIELDFX_TASK_DRAW:
        // Published before the list is drawn, so the particles are limited by this frame's value.
        g_FadeEmitterIntensity = r->intensity;
        FieldFx_SetSpriteParams(32, 2, 32, 1, 1, 1, 0, 0, 24);
        return 0;
    default:
        return 0;
    }
}

namespace {

// A joint glow sheds a spark (one time in three) or a drift into its list.
void Shed(const FieldFadeParticle& glow) {
    // New particles share the 32 places with the glows that shed them. This runs during a glow's
    // own step, while its list is being walked.
    auto* q = Acquire<FieldFadeParticle>();
    if (q == nullptr) return;
    *q = FieldFadeParticle{};
    if (Lumo_Rand() % 3 == 0) {
        q->kind = FIELDFX_FADE_SPARK;
        q->x = glow.x;
        q->y = glow.y;
        q->z = glow.z;
        const int32_t vx = (Lumo_Rand() & 7) - 3;
        // From -12 to 3, so sparks mostly rise.
        const int32_t vy = (Lumo_Rand() & 15) - 12;
        const int32_t vz = (Lumo_Rand() & 7) - 3;
        q->velocity_x = S16(vx);
        q->velocity_y = S16(vy);
        q->velocity_z = S16(vz);
        return;
    }
    q->kind = FIELDFX_FADE_DRIFT;
    const int32_t dx = (Lumo_Rand() & 127) - 64;
    const int32_t dy = (Lumo_Rand() & 127) - 64;
    const int32_t dz = (Lumo_Rand() & 127) - 64;
    q->x = S16(glow.x + dx);
    q->y = S16(glow.y + dy);
    q->z = S16(glow.z + dz);
    const int32_t vx = (Lumo_Rand() & 15) - 7;
    // From -11 to -4, so a drift starts out rising in every case.
    const int32_t vy = (Lumo_Rand() & 7) - 11;
    const int32_t vz = (Lumo_Rand() & 15) - 7;
    q->velocity_x = S16(vx);
    q->velocity_y = S16(vy);
    q->velocity_z = S16(vz);
}

void Move(FieldFadeParticle* p) {
    p->x = S16(p->x + p->velocity_x);
    p->y = S16(p->y + p->velocity_y);
    p->z = S16(p->z + p->velocity_z);
}

int32_t StepFadeParticle(FieldFadeParticle* p) {
    switch (p->kind) {
    case FIELDFX_FADE_JOINT_GLOW: {
        ++p->count;
        // The glow is pinned to its joint anew at each step. This has to precede the shedding,
        // which copies the position into the new particle.
        const GteShortVector at = PlayerJointOffset(p->joint);
        p->x = at.vx;
        p->y = at.vy;
        p->z = at.vz;
        if (g_FieldFxCurrentAge % 4 == 0) Shed(*p);
        // A joint glow does not end by itself and keeps its place in the list; it fades through
        // the emitter's intensity.
        return 0;
    }
    case FIELDFX_FADE_DRIFT: {
        Move(p);
        // The jitter shifts the position without changing the velocity, so the path wavers around
        // a straight line.
        const int32_t dx = (Lumo_Rand() & 7) - 3;
        const int32_t dy = (Lumo_Rand() & 7) - 3;
        const int32_t dz = (Lumo_Rand() & 7) - 3;
        p->x = S16(p->x + dx);
        p->y = S16(p->y + dy);
        p->z = S16(p->z + dz);
        ++p->count;
        return p->count > 15 ? 1 : 0;
    }
    case FIELDFX_FADE_SPARK:
        Move(p);
        ++p->count;
        return p->count > 23 ? 1 : 0;
    default:
        return 0;
    }
}

void DrawFadeParticle(const FieldFadeParticle* p) {
    const GteShortVector at{p->x, p->y, p->z, 0};
    const int32_t count = p->count;
    const int32_t cells = g_FieldFxSpriteParams.parameter02;
    switch (p->kind) {
    case FIELDFX_FADE_JOINT_GLOW: {
        const int32_t flicker = (count & 1) != 0 ? 128 : 100;
        int32_t scale = 3072;
        int32_t intensity = flicker;
        if (count <= 32) {
            // Grows from 1024 to 3072 at count 32, the fixed scale used from then on, so the
            // change does not show as a jump.
            scale = (rsin(32 * count) + 2048) / 2;
            if (count <= 24) intensity = rsin(count * 1024 / 24) / 32;
        }
        // The ceiling starts at 160, above the glow's own peak of 128, so it has no effect until
        // the emitter has faded below that.
        intensity = std::min(intensity, g_FadeEmitterIntensity);
        // Cycles through four cells, one per count: with parameter02 at 2 they are 104, 106, 108
        // and 110.
        FieldFx_DrawShapeQuads(&at, nullptr, scale, scale, cells * (count & 3) + 104, FieldFx_EffectClut(16, 0),
                               kAdditive, intensity, nullptr);
        return;
    }
    case FIELDFX_FADE_DRIFT: {
        const int32_t scale = rcos(64 * count) / 2 + 2048;
        // The ceiling is applied before halving: a new drift takes the smaller of 128 and the
        // ceiling, so it starts at 64 at most and reaches 0 at count 16.
        const int32_t intensity = std::min(rcos(64 * count) / 32, g_FadeEmitterIntensity) / 2;
        FieldFx_DrawShapeQuads(&at, nullptr, scale, scale, cells * (count & 3) + 104, FieldFx_EffectClut(16, 0),
                               kAdditive, intensity, nullptr);
        return;
    }
    case FIELDFX_FADE_SPARK: {
        // Doubles in size over 24 counts and is drawn half as wide as it is tall. The brightness
        // comes from the colour track, with a fixed intensity of 128.
        const int32_t s = rsin(count * 1024 / 24) + kOne;
        const RenderColor colour = FieldFx_TrackColor(g_FadeParticleColorTrack, count);
        FieldFx_DrawShapeQuads(&at, nullptr, s / 2, s, cells * (count / 6) + 96, FieldFx_EffectClut(0, 0), kAdditive,
                               128, &colour);
        return;
    }
    default:
        return;
    }
}

}  // namespace

int32_t FieldFx_FadeParticle(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFadeParticle*>(data);
    // The step result carries the end of the particle's life: 1 after 16 steps for a drift and 24
    // for a spark.
    if (mode == FIELDFX_TASK_STEP) return StepFadeParticle(p);
    if (mode == FIELDFX_TASK_DRAW) DrawFadeParticle(p);
    return 0;
}
