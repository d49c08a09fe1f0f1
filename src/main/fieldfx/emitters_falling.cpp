// The item and status effects (programs 85-91): sprites that burst from the
// player or a struck enemy and bounce on the ground, pulsing rings and fans,
// scatter bursts with a flash, rising sprites with a sound, a spiral of
// sprites round a spinning model, and a spark fountain.
//
// Every random number is drawn into a named value in the order the effect
// takes them: replays and traces depend on the sequence. A full particle list
// spawns nothing: the sprite, its random numbers and its turn of the
// emitter's angle are all skipped.
#include "fieldfx/emitters_falling.h"

#include <initializer_list>

#include "asset/resident.h"
#include "entity/entity.h"
#include "fieldfx/builtin_effects.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"

// Runs short-lived emitters and their sprites as callbacks that a mode selects: create fills the
// emitter's record and reserves any particle list, step moves or spawns and returns 1 when done,
// draw issues the shapes. An emitter's step takes slots from the running list and fills them,
// after which the slot's own callback moves and draws the sprite by its own age in
// g_FieldFxCurrentAge. Emitters and sprites share g_FieldFxSpriteParams, and the spiral's sprites
// also read the anchor and radius their emitter publishes here. Angles count 4096 to a turn, and
// rsin and rcos return 4096 for 1.0.
GteShortVector g_SpiralEffectAnchor;
int32_t g_SpiralEffectRadius;

namespace {

constexpr int32_t kBlendAdd = 1;
constexpr int32_t kOpaque = 255;
// On the PlayStation GPU 128 leaves a texture's colour unchanged. The fades below start from the
// same level, often as rcos(...) / 32, since 4096 / 32 = 128.
constexpr int32_t kFullIntensity = 128;

// The player's field position raised by `rise`; the origin without a player.
GteShortVector PlayerPositionRaised(int32_t rise) {
    GteShortVector p{};
    FieldFx_GetActorPosition(g_PlayerEntity, 1, &p);
    // The y axis points down, so raising a point means subtracting from vy.
    p.vy = int16_t(p.vy - rise);
    return p;
}

// Most emitters here call this once at creation and keep the point in their record, so the effect
// stays where it began. The bouncing-spin emitter calls it at each spawning step and follows the
// target.
GteShortVector OwnerTarget() { return FieldFx_ActorTarget(FieldFx_TaskOwnerActor()); }

// A bouncing sprite thrown along `angle` at `speed`.
void Throw(FieldFxBouncingSprite* p, const GteShortVector& at, int32_t angle, int32_t speed) {
    p->x = at.vx;
    p->y = at.vy;
    p->z = at.vz;
    // Dividing by 4096 takes out the fixed-point scale of rsin and rcos, so speed is in units per
    // step. Only the position and horizontal velocity are set; the caller must still fill vy,
    // duration and spin, because nothing here clears the slot.
    p->vx = int16_t(speed * rsin(angle) / 4096);
    p->vz = int16_t(speed * rcos(angle) / 4096);
}

// One step of a bouncing sprite: it moves, falls with gravity 3 and turns
// back upward once below the ground line (y above 0), its horizontal speed
// damped by num / den. It is done on the step that brings its age to its
// duration, so a sprite of duration d is drawn for ages up to d - 1.
int32_t Bounce(FieldFxBouncingSprite* p, int32_t num, int32_t den) {
    p->x = int16_t(p->x + p->vx);
    p->y = int16_t(p->y + p->vy);
    p->z = int16_t(p->z + p->vz);
    // The test uses the height just reached, after the move with the old velocity. A sprite that
    // lands at y = 5 with vy = 9 leaves with -9 + 3 = -6, so gravity takes a little off each
    // bounce.
    p->vy = int16_t((p->y <= 0 ? p->vy : -p->vy) + 3);
    // Integer division truncates towards zero, so the damping brings the sprite to a full stop: at
    // 6 / 7 a speed of 32 goes to 27, then 23, and at 31 / 32 a speed below 32 loses one unit per
    // step.
    p->vx = int16_t(p->vx * num / den);
    p->vz = int16_t(p->vz * num / den);
    return g_FieldFxCurrentAge + 1 >= p->duration ? 1 : 0;
}

void Quads(const FieldFxBouncingSprite* p, const GteRotation* rotation, int32_t scale_x, int32_t scale_y,
           int32_t cell, int32_t clut, int32_t page, int32_t intensity, const RenderColor* color) {
    const GteShortVector at{p->x, p->y, p->z, 0};
    FieldFx_DrawShapeQuads(&at, rotation, scale_x, scale_y, cell, clut, page, intensity, color);
}

}  // namespace

// ---- Falling sprites (programs 85-87) ----

int32_t FieldFx_FallingSprite(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxBouncingSprite*>(data);
    if (mode == FIELDFX_TASK_STEP) return Bounce(p, 6, 7);
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t age = g_FieldFxCurrentAge;
    // Guards the divisions below against a zero duration; the step reads the raw field and would
    // end such a sprite at once.
    const int32_t duration = p->duration != 0 ? p->duration : 1;
    const int32_t variant = FieldFx_TaskVariant();
    FieldFxTrackStore& track = variant == 0   ? g_FallingSpriteColorTrack0
                               : variant == 1 ? g_FallingSpriteColorTrack1
                                              : g_BouncingSpriteColorTrack2;
    // Stretches the sprite's life over 48 track positions whatever its random duration, so short
    // and long sprites run through the same colours.
    const RenderColor color = FieldFx_TrackColor(track, age * 48 / duration);
    const GteRotation rotation = FieldFx_Rotation(0, 0, age * 128 + p->spin, 0);
    const int32_t scale = age * 2048 / duration + 1024;
    // Loops through seven cells starting at 232. With the stride of 1 that the emitter's draw
    // sets, age 9 gives 9 % 7 = 2 and cell 234.
    const int32_t cell = (age % 7) * g_FieldFxSpriteParams.parameter02 + 232;
    Quads(p, &rotation, scale, scale, cell, FieldFx_EffectClut(32, 0), kBlendAdd, kFullIntensity, &color);
    return 0;
}

// Sheds one sprite per step for the first eight steps, each an eighth of a turn further round from
// a random start, so a full set covers the circle evenly. The player's position is read again for
// every sprite, so the burst follows a moving player.
int32_t FieldFx_FallingSpriteEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxAngleRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->angle = Lumo_Rand();
        FieldFxCallbackList* list = nullptr;
        // The size must match the particle struct, 16 bytes here, and the 16 slots leave room for
        // all eight sprites. The local list pointer is not kept: the step finds the list again
        // through FieldFx_RunningList.
        return FieldFx_AllocCallbackList(&list, 0, 16, 16, FieldFx_FallingSprite);
    }
    case FIELDFX_TASK_STEP:
        if (age < 8) {
            if (auto* p = static_cast<FieldFxBouncingSprite*>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) {
                const GteShortVector at = PlayerPositionRaised(FieldFx_TaskVariant() == 0 ? 600 : 400);
                const int32_t speed = (Lumo_Rand() & 7) | 32;
                Throw(p, at, r->angle, speed);
                const int32_t rise = Lumo_Rand() & 7;
                // Negative is upward, so the sprite starts with a vertical speed of -12 to -19
                // before gravity turns it round.
                p->vy = int16_t(-12 - rise);
                const int32_t extra = Lumo_Rand() & 3;
                // Lives run from 26 to 29 steps. The last sprite starts at age 7 and is over by
                // about 7 + 29 = 36, before the emitter ends at 40.
                p->duration = int16_t(26 + extra);
                p->spin = int16_t(Lumo_Rand());
                r->angle += 512;
            }
        }
        return age >= 40 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        // These settings stay in the shared block after the draw returns; the falling sprites take
        // their cell stride from parameter02.
        RenderEffectParameters& s = g_FieldFxSpriteParams;
        s.parameter00 = 16;
        s.parameter02 = 1;
        s.palette = 2;
        s.parameter06 = 0;
        s.tpage = FieldFx_TexturePage(2);
        s.parameter0A = 0;
        s.depth = 32;
        s.extent_x = 32;
        s.extent_y = 16;
        return 0;
    }
    default:
        return 0;
    }
}

// ---- The rotating ring (program 85) ----

int32_t FieldFx_RotatingEffect(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age > 23 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    g_FieldFxSpriteParams.depth = 0;
    const GteShortVector at = PlayerPositionRaised(300);
    const GteRotation rotation = FieldFx_Rotation(1024, 0, 256 * age, 1);
    // A quarter sine over 24 frames opens the ring quickly and then slows: 0 at age 0, 2896 at age
    // 12 and nearly 4096 at age 23.
    const int32_t scale = rsin(age * 1024 / 24);
    const RenderColor outer = FieldFx_TrackColor(g_RotatingEffectColorTrack, age);
    FieldFx_DrawRingBand(&at, 300, 400, 10, &rotation, scale, scale, nullptr, &outer, kFullIntensity, kBlendAdd);
    return 0;
}

// ---- The pulsing star fan (programs 86, 87) ----

int32_t FieldFx_PulsingStarFan(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 20 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    g_FieldFxSpriteParams.depth = 200;
    const GteShortVector at = PlayerPositionRaised(300);
    // Grows from 2048 at age 0 through about 3496 at age 10 towards 4096 at age 20, easing out
    // along a quarter sine.
    const int32_t scale = rsin(age * 1024 / 20) / 2 + 2048;
    FieldFxTrackStore& track = FieldFx_TaskVariant() == 1 ? g_PulsingStarFanColorTrack1 : g_PulsingStarFanColorTrack0;
    // Spreads the 20 frames over a track of 24 positions, so age 10 reads position 12.
    const RenderColor centre = FieldFx_TrackColor(track, age * 24 / 20);
    FieldFx_DrawStarFan(&at, 400, 400, 8, nullptr, scale, scale, &centre, nullptr, kFullIntensity, kBlendAdd);
    return 0;
}

// ---- The scatter burst (programs 88, 90) ----

int32_t FieldFx_ScatterBurstSprite(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxBouncingSprite*>(data);
    if (mode == FIELDFX_TASK_STEP) return Bounce(p, 31, 32);
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t age = g_FieldFxCurrentAge;
    const int32_t duration = p->duration != 0 ? p->duration : 1;
    const GteRotation rotation = FieldFx_Rotation(0, 0, p->spin + 8 * age, 0);
    const int32_t scale = rsin(age * 1024 / duration) + 4096;
    // Plays eight cells once over the sprite's life. While age is below duration the frame stays
    // within 0 to 7: at age 8 of 17 it is 64 / 17 = 3, and the intensity has fallen to 128 - 60 =
    // 68.
    const int32_t cell = (age * 8 / duration) * g_FieldFxSpriteParams.parameter02 + 128;
    Quads(p, &rotation, scale, scale, cell, FieldFx_EffectClut(64, 0), kBlendAdd, 128 - age * 128 / duration,
          nullptr);
    return 0;
}

// Throws two sprites per step for six steps, which exactly fills the 12 slots, while its own draw
// adds a flash, a short star fan and a ring spreading over the floor.
int32_t FieldFx_ScatterBurstEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxCentreAngleRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->angle = Lumo_Rand();
        r->centre = OwnerTarget();
        r->centre.pad = 0;
        FieldFxCallbackList* list = nullptr;
        return FieldFx_AllocCallbackList(&list, 0, 16, 12, FieldFx_ScatterBurstSprite);
    }
    case FIELDFX_TASK_STEP:
        if (age < 6) {
            for (int i = 0; i < 2; ++i) {
                if (auto* p = static_cast<FieldFxBouncingSprite*>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) {
                    const int32_t speed = (Lumo_Rand() & 15) + 43;
                    Throw(p, r->centre, r->angle, speed);
                    const int32_t rise = Lumo_Rand() & 7;
                    p->vy = int16_t(-12 - rise);
                    const int32_t extra = Lumo_Rand() & 3;
                    p->duration = int16_t(17 + extra);
                    p->spin = int16_t(Lumo_Rand());
                    // 2389 is about 210 degrees, so successive sprites leave on nearly opposite
                    // sides, and twelve of them still land on twelve different directions about 30
                    // degrees apart.
                    r->angle += 2389;
                }
            }
        }
        return age > 23 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        RenderEffectParameters& s = g_FieldFxSpriteParams;
        s.parameter00 = 32;
        s.parameter02 = 2;
        s.palette = 0;
        s.tpage = FieldFx_TexturePage(8);
        FieldFx_EnsureEffectTexturePage(0);
        s.parameter0A = 0;
        s.depth = 100;
        s.parameter06 = 1;
        // The draw itself moves the stored centre up by 6 each frame. The step spawns from the
        // same field, so later sprites start higher, and the climb depends on how often the effect
        // is drawn.
        r->centre.vy = int16_t(r->centre.vy - 6);

        // The flash opens over a third of a second and then holds its last
        // cell while it fades.
        const GteRotation spin = FieldFx_Rotation(0, 0, 16 * age, 0);
        // Runs from 8192 at age 0 through 12288 at age 12 to 16384 at age 24. The cosine turns
        // negative after age 12, which keeps the flash growing while it fades.
        const int32_t scale = 12288 - rcos(age * 1024 / 12);
        // Age 11 gives 88 / 12 = 7, the last cell. From age 12 the product is above 88 and the
        // frame is held at 7, so the division never runs past the eight cells.
        const int32_t frame = age * 8 < 89 ? age * 8 / 12 : 7;
        FieldFx_DrawShapeQuads(&r->centre, &spin, scale, scale, s.parameter02 * frame, FieldFx_EffectClut(0, 1),
                               kBlendAdd, rcos(age * 1024 / 24) / 32, nullptr);
        // rcos(age * 128) reaches zero at age 8, so the fan has faded out completely when the
        // condition drops it.
        if (age <= 8) {
            FieldFx_DrawStarFan(&r->centre, 250, 250, 12, nullptr, scale, scale, &g_FieldFxGlowFountainTint, nullptr,
                                rcos(age * 128) / 32, kBlendAdd);
        }
        // The depth setting belongs to the shared block and is changed between draws, so the order
        // matters: the flash and fan use 100 and the floor ring uses 4.
        s.depth = 4;
        if (age >= 4 && age <= 16) {
            // Uses the room's floor height instead of the climbing centre, so the ring stays on
            // the ground below the flash.
            const GteShortVector floor{r->centre.vx, int16_t(g_RoomFloorY), r->centre.vz, 0};
            const GteRotation flat = FieldFx_Rotation(1024, 0, 128 * age, 1);
            const int32_t ring = 2 * rsin((age - 4) * 1024 / 12);
            // Over ages 4 to 16 the ring opens from 0 to 8192 while its intensity falls from 128
            // to 0; at age 10 it is 128 - 768 / 12 = 64.
            FieldFx_DrawRingBand(&floor, 250, 400, 12, &flat, ring, ring, nullptr, &g_FieldFxGlowFountainTint,
                                 128 - (128 * age - 512) / 12, kBlendAdd);
        }
        FieldFx_SetDefaultSpriteParams();
        return 0;
    }
    default:
        return 0;
    }
}

// ---- The cosine spark (programs 89, 90) ----

int32_t FieldFx_CosineEffectB(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxOrbitPoint*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    const int32_t duration = p->duration != 0 ? p->duration : 1;
    if (mode == FIELDFX_TASK_STEP) {
        // Pulls the point from its starting radius in to the centre along a cosine. With radius
        // 512 and duration 12, age 6 gives 512 * 2896 / 4096 = 362, and age 12 gives 0.
        p->offset = int16_t(p->radius * rcos(age * 1024 / duration) / 4096);
        return age >= p->duration ? 1 : 0;
    }
    if (mode == FIELDFX_TASK_DRAW) {
        // Brightness falls only from 128 to 64, so a point is still half lit when it reaches the
        // centre.
        FieldFx_DrawOrbitPoint(p->offset, p->angle, &g_FieldFxCosineEffectTint,
                               rcos(age * 1024 / duration) / 64 + 64);
    }
    return 0;
}

// Opens a ring and sheds orbit points from its edge, which then collapse inward. The draw hands
// the ring's current size to the step through r->radius, so points spawned in a step start at the
// radius of the last frame drawn.
int32_t FieldFx_CosineSparkEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxCosineSparkRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->radius = 0;
        r->angle = Lumo_Rand();
        r->centre = OwnerTarget();
        r->centre.pad = 0;
        FieldFxCallbackList* list = nullptr;
        return FieldFx_AllocCallbackList(&list, 0, 8, 24, FieldFx_CosineEffectB);
    }
    case FIELDFX_TASK_STEP:
        // Three points on each of the seven ages 4 to 10 make 21, within the 24 slots. Waiting
        // until age 4 gives the draw time to set a radius; at creation it is 0.
        if (age >= 4 && age <= 10) {
            for (int i = 0; i < 3; ++i) {
                auto* p = static_cast<FieldFxOrbitPoint*>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()));
                if (p == nullptr) continue;
                p->radius = int16_t(r->radius);
                p->offset = p->radius;
                const int32_t extra = Lumo_Rand() & 3;
                p->duration = int16_t(12 + extra);
                // Narrowing to 16 bits keeps the direction, because 65536 is a whole number of
                // 4096-unit turns.
                p->angle = int16_t(r->angle);
                const int32_t turn = Lumo_Rand() & 31;
                // Turns by 195 to 198 degrees, so points appear on alternate sides and the pattern
                // creeps round unevenly.
                r->angle += 2218 + turn;
            }
        }
        return age > 31 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        g_FieldFxSpriteParams.depth = 64;
        if (age < 13) {
            const int32_t scale = rsin(age * 1024 / 12);
            const RenderColor outer = FieldFx_TrackColor(g_CosineSparkColorTrack, age);
            FieldFx_DrawRingBand(&r->centre, 300, 512, 12, nullptr, scale, scale, nullptr, &outer, kFullIntensity,
                                 kBlendAdd);
            // The ring's outer radius is 512 at scale 4096, so 512 * scale / 4096 = scale / 8 is
            // its visible edge.
            r->radius = scale / 8;
        }
        // The orbit points turn about the geometry unit's translation: put the
        // centre there, in view space (the ring band left its own placement
        // loaded, so the camera's view comes first).
        if (FieldFx_LoadCameraView()) {
            GteMatrix placed{};
            FieldFx_TransformTranslation(&r->centre, &placed);
            SetTransMatrix(&placed);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// ---- Rising sprites (programs 89, 90) ----

int32_t FieldFx_RisingSprite(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxRisingSprite*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        p->x = int16_t(p->x + p->vx);
        p->y = int16_t(p->y + p->vy);
        p->z = int16_t(p->z + p->vz);
        // One random number per live sprite per step, so the number of live sprites and their
        // steps shape the shared random sequence. It makes gravity 2 or 3, which turns the initial
        // rise into a fall within about ten steps.
        const int32_t pull = Lumo_Rand() & 1;
        p->vy = int16_t(p->vy + 2 + pull);
        return age > 23 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const RenderColor color = FieldFx_TrackColor(g_RisingSpriteColorTrack, age);
    const GteRotation rotation = FieldFx_Rotation(0, 0, 32 * age + p->spin, 0);
    const int32_t scale = rsin(age * 1024 / 24) + 4096;
    // Each of eight cells shows for three frames: ages 0 to 23 give frames 0 to 7.
    const int32_t cell = (age / 3) * g_FieldFxSpriteParams.parameter02 + 128;
    const GteShortVector at{p->x, p->y, p->z, 0};
    FieldFx_DrawShapeQuads(&at, &rotation, scale, scale, cell, FieldFx_EffectClut(32, 0), kBlendAdd, kFullIntensity,
                           &color);
    return 0;
}

// Starts one sprite per step for eight steps, filling its eight slots, at random points round the
// centre, and draws one large glow of its own that fades over 30 frames.
int32_t FieldFx_RisingSpriteEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxCentreAngleRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->angle = Lumo_Rand();
        r->centre = OwnerTarget();
        r->centre.pad = 0;
        Asset_Find08Alt(kFieldFxRisingSpriteSound, 0, r->centre.vx, r->centre.vy, r->centre.vz);
        FieldFxCallbackList* list = nullptr;
        return FieldFx_AllocCallbackList(&list, 0, 16, 8, FieldFx_RisingSprite);
    }
    case FIELDFX_TASK_STEP:
        if (age < 8) {
            if (auto* p = static_cast<FieldFxRisingSprite*>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()))) {
                const int32_t dx = (Lumo_Rand() & 127) - 64;
                // Drawn before dy on purpose of order: swapping the two would give x, y and z
                // different numbers from the same sequence. The offsets reach -64 to 63 sideways
                // and -128 to 127 in height.
                const int32_t dz = (Lumo_Rand() & 127) - 64;
                const int32_t dy = (Lumo_Rand() & 255) - 128;
                p->x = int16_t(r->centre.vx + dx);
                p->y = int16_t(r->centre.vy + dy);
                p->z = int16_t(r->centre.vz + dz);
                // OR with 16 sets a floor for the speed, giving 16 to 23.
                const int32_t speed = (Lumo_Rand() & 7) | 16;
                p->vx = int16_t(speed * rsin(r->angle) / 4096);
                p->vz = int16_t(speed * rcos(r->angle) / 4096);
                const int32_t rise = Lumo_Rand() & 7;
                p->vy = int16_t(-12 - rise);
                p->spin = int16_t(Lumo_Rand());
                p->pad = 0;
                r->angle += 2389;
            }
        }
        return age >= 30 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        FieldFx_SetDefaultSpriteParams();
        // The glow rises 4 units per drawn frame, and since sprites spawn round this same centre,
        // their starting points rise with it.
        r->centre.vy = int16_t(r->centre.vy - 4);
        const GteRotation tilt = FieldFx_Rotation(0, 0, -512, 0);
        FieldFx_DrawShapeQuads(&r->centre, &tilt, 9216, 9216, 108, FieldFx_EffectClut(32, 0), kBlendAdd,
                               rcos(age * 1024 / 30) / 32, nullptr);
        FieldFx_SetDefaultSpriteParams();
        return 0;
    }
    default:
        return 0;
    }
}

// ---- The spiral (program 91) ----

int32_t FieldFx_SpiralSprite(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxSpiralSprite*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        // The position is rebuilt each step from the shared anchor and radius, so the sprite keeps
        // only its angle between steps and moves outward as the emitter widens the radius.
        p->x = int16_t(g_SpiralEffectAnchor.vx + g_SpiralEffectRadius * rcos(p->angle) / 4096);
        p->z = int16_t(g_SpiralEffectAnchor.vz + g_SpiralEffectRadius * rsin(p->angle) / 4096);
        p->angle = int16_t(p->angle + 2);
        return age > 23 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // Each frame the sprite flickers to a new height just above the ring.
    const int32_t lift = Lumo_Rand() & 31;
    p->y = int16_t(g_SpiralEffectAnchor.vy - lift);
    // The mask brings the unmasked random phase, even a negative one, into 0 to 7, so the sprites
    // run through the same eight cells out of step with each other.
    const int32_t frame = (p->phase + age / 2) & 7;
    // frame | 32 equals 32 + frame, so later cells are up to 39 / 32 as large. At age 12 with
    // frame 3 the size is 35 * 3072 / 32 = 3360; the quad is drawn twice as wide as it is high.
    const int32_t size = (frame | 32) * (age * 2048 / 24 + 2048) / 32;
    const GteShortVector at{p->x, p->y, p->z, 0};
    FieldFx_DrawShapeQuads(&at, nullptr, 2 * size, size, g_FieldFxSpriteParams.parameter02 * frame + 128,
                           FieldFx_EffectClut(64, 0), kBlendAdd, 128 - age * 128 / 24, &g_FieldFxSpiralSpriteTint);
    return 0;
}

int32_t FieldFx_SpiralEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxSpiralRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->spin = 0;
        const GteShortVector target = OwnerTarget();
        r->x = target.vx;
        r->y = int16_t(g_RoomFloorY);
        r->z = target.vz;
        r->pad = 0;
        FieldFx_ModelScrollUv(g_FieldFxModel6DEAE684, 0, 192);
        FieldFxCallbackList* list = nullptr;
        return FieldFx_AllocCallbackList(&list, 0, 16, 24, FieldFx_SpiralSprite);
    }
    case FIELDFX_TASK_STEP:
        if (age == 0) {
            // Steps of 170 up to 4080 give 24 angles, exactly the list's 24 slots, spaced almost
            // evenly round the turn.
            for (int32_t angle = 0; angle < 4080; angle += 170) {
                auto* p = static_cast<FieldFxSpiralSprite*>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()));
                if (p == nullptr) break;
                p->x = r->x;
                p->y = r->y;
                p->z = r->z;
                p->reserved0 = 0;
                p->angle = int16_t(angle);
                p->reserved1 = 0;
                p->phase = int16_t(Lumo_Rand());
                p->pad = 0;
            }
        }
        // Published every step for the sprites' own steps to read. The radius grows from 0 through
        // 965 at age 12 to about 1362 at age 23.
        g_SpiralEffectAnchor = GteShortVector{r->x, r->y, r->z, 0};
        g_SpiralEffectRadius = rsin(age * 1024 / 24) / 3;
        return age > 23 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        // The spinning model: an outer copy and an inner one at half size,
        // fading as the spiral closes. Without the model the sprites still
        // draw.
        if (FieldTexturedModel* model = g_FieldFxModel6DEAE684) {
            const GteShortVector turn{0, int16_t(32 * age), 0, 0};
            GteMatrix placement{};
            FieldFx_ModelSetTexture(FieldFx_TexturePage(0) | GetTPage(0, 1, 0, 0), FieldFx_EffectClut(192, 0));
            FieldFx_ModelSetSemiTrans(1);
            // The model is shared and its colours are scaled in place, so they are saved first and
            // restored after both copies; otherwise each frame's fade would build on the last.
            FieldFx_ModelSaveColors(model);
            // The cosine stays at or above zero up to age 24, so the cast to unsigned does not
            // wrap during the effect's life.
            FieldFx_ModelScaleColors(model, uint16_t(rcos(age * 1024 / 24) / 32));
            const int32_t scale = rsin(age * 1024 / 24) / 2;
            for (const int32_t s : {scale, scale / 2}) {
                // ScaleMatrix multiplies the matrix in place, so the rotation is rebuilt for each
                // copy; without that the inner copy would take on the outer one's scale as well.
                // At age 12 the two scales are 1448 and 724.
                RotMatrixYXZ(&turn, &placement);
                const GteVector axes{s, s, s, 0};
                ScaleMatrix(&placement, &axes);
                placement.t[0] = r->x;
                placement.t[1] = r->y;
                placement.t[2] = r->z;
                FieldFx_ModelDraw(model, &placement);
            }
            FieldFx_ModelRestoreColors(model);
        }
        FieldFx_SetDefaultSpriteParams();
        return 0;
    }
    default:
        return 0;
    }
}

// ---- The ring pulse (program 91) ----

int32_t FieldFx_RingPulse(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxRingPulseRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->random = Lumo_Rand();
        r->centre = OwnerTarget();
        r->centre.pad = 0;
        r->upper = r->centre;
        r->upper.vy = int16_t(r->upper.vy - 440);
        return 0;
    case FIELDFX_TASK_STEP:
        return age >= 32 ? 1 : 0;
    case FIELDFX_TASK_DRAW: {
        g_FieldFxSpriteParams.depth = 100;
        // The fan shrinks from 4096 to 2048 over the 32 frames while its intensity falls from 128
        // to 0, reaching zero as the step ends the effect.
        const int32_t fan = rcos(32 * age) / 2 + 2048;
        FieldFx_DrawStarFan(&r->centre, 700, 700, 12, nullptr, fan, fan, &g_FieldFxRingPulseTint, nullptr,
                            rcos(32 * age) / 32, kBlendAdd);
        g_FieldFxSpriteParams.depth = 0;
        if (age <= 16) {
            const GteRotation flat = FieldFx_Rotation(1024, 0, 128 * age, 1);
            // In the first half the ring opens from 0 to 8192 as its intensity drops by 8 a frame,
            // reaching 0 at age 16, the last frame it is drawn.
            const int32_t ring = 2 * rsin(64 * age);
            FieldFx_DrawRingBand(&r->centre, 800, 1000, 16, &flat, ring, ring, nullptr, &g_FieldFxRingPulseTint,
                                 128 - 8 * age, kBlendAdd);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// ---- The bouncing spin sprites (program 91) ----

int32_t FieldFx_BouncingSpinSprite(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<FieldFxBouncingSprite*>(data);
    if (mode == FIELDFX_TASK_STEP) return Bounce(p, 31, 32);
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t age = g_FieldFxCurrentAge;
    // One random value gives both tilt and size. Multiplied by 256, only its low four bits affect
    // the angle, giving 16 starting positions; the low eleven bits set a scale from 1024 to 3071.
    const GteRotation rotation = FieldFx_Rotation(0, 0, 256 * p->spin + 128 * age, 0);
    const int32_t scale = (p->spin & 2047) + 1024;
    Quads(p, &rotation, scale, scale, 188, FieldFx_EffectClut(128, 0), kOpaque, kFullIntensity,
          &g_FieldFxBouncingSpriteTint);
    return 0;
}

// Throws three sprites per step for eight steps, which fills the 24 slots, faster and higher than
// the other bursts.
int32_t FieldFx_BouncingSpinEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<FieldFxAngleRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r->angle = Lumo_Rand();
        FieldFxCallbackList* list = nullptr;
        return FieldFx_AllocCallbackList(&list, 0, 16, 24, FieldFx_BouncingSpinSprite);
    }
    case FIELDFX_TASK_STEP:
        if (age < 8) {
            const GteShortVector at = OwnerTarget();
            for (int i = 0; i < 3; ++i) {
                auto* p = static_cast<FieldFxBouncingSprite*>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()));
                if (p == nullptr) break;
                const int32_t turn = Lumo_Rand() & 31;
                // The angle is advanced before the throw, so the first sprite already leaves 210
                // to 213 degrees past the random start.
                r->angle += 2389 + turn;
                const int32_t speed = 70 + (Lumo_Rand() & 127);
                Throw(p, at, r->angle, speed);
                const int32_t rise = Lumo_Rand() & 31;
                p->vy = int16_t(-36 - rise);
                const int32_t extra = Lumo_Rand() & 7;
                // Lives run from 26 to 33 steps, so the last sprites, started at age 7, end at
                // about the emitter's own limit of 40.
                p->duration = int16_t(26 + extra);
                p->spin = int16_t(Lumo_Rand());
            }
        }
        return age >= 40 ? 1 : 0;
    case FIELDFX_TASK_DRAW:
        FieldFx_SetSmallSpriteParams(0, 0, 0, 0, 0, 0);
        return 0;
    default:
        return 0;
    }
}
