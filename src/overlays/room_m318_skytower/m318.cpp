// Room 318's module, first half: its stores and setters, the actor search,
// the reset, and the four ember programs (the ember burst, the ember
// fountain with its spiral, the rising column). The particles of all four
// share one record: sparks that drift with a velocity, glows that orbit and
// fall in onto their centre, puffs that rise.
#include <cstdio>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "room_lib/module_draw.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"
#include "room_m318_skytower/m318_parts.h"

using namespace roomm318;

// Each program below binds task functions to a parameter function and a script. A task is called
// with a mode: create fills its record and opens a particle list, draw only paints, and any other
// mode is a step that advances the timer and spawns particles. The particles then run through the
// list's own callback, which moves, ages and paints them. Parameters, anchors and the spiral's
// model live in globals, so two runs of the same effect share them.
const uint16_t g_RoomM318EmberBurstScript[] = {1, 6, 86, 4, 8, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_RoomM318EmberFountainScript[] = {1, 6, 88, 2, 0, 0, 4, 141, 0, 5, 0, 0, 2, 1, 0, 0, 0, 0};
const uint16_t g_RoomM318RisingColumnScript[] = {1, 6, 87, 4, 8, 0, 2, 0, 0, 0, 0, 0};

// Tasks and record sizes are matched by position. Where the size is written as 16 instead of a
// sizeof, it does not follow the record type, so a change to that record means changing the number
// here too.
const FieldFxTaskProgram g_RoomM318EmberBurstEffects = {
    {{RoomM318_EmberBurst}, {16}},
    RoomM318_SetEmberBurstParams,
    g_RoomM318EmberBurstScript,
};
// Both tasks take their parameters through RoomM318_GetActorParams, which ignores what it is
// passed and hands back the store, so starting this program leaves the stored actor words alone.
const FieldFxTaskProgram g_RoomM318EmberFountainEffects = {
    {{RoomM318_EmberFountain, RoomM318_EmberSpiral}, {sizeof(RoomEmberFountain), 16}},
    RoomM318_GetActorParams,
    g_RoomM318EmberFountainScript,
};
const FieldFxTaskProgram g_RoomM318RisingColumnEffects = {
    {{RoomM318_RisingColumn}, {sizeof(RoomRisingColumn)}},
    RoomM318_SetRisingColumnParams,
    g_RoomM318RisingColumnScript,
};

// Word 0 is matched against sub_id and word 1 against type_id, the order in which
// RoomM318_FindActorPosition takes them.
int32_t g_RoomM318ActorParams[2];
RoomEmberBurstParams g_RoomM318EmberBurstParams;
RoomRisingColumnParams g_RoomM318RisingColumnParams;
RoomTwinRibbonParams g_RoomM318ScriptArg2;
// Written by the fountain's step and read by its orbiting glows, which take it as their centre so
// that they follow the owner.
GteShortVector g_RoomM318EmberFountainAnchor;
// Written by the column's draw and read when its flashes are drawn, since a flash holds no
// position of its own.
GteShortVector g_RoomM318RisingColumnAnchor;
GteShortVector g_RoomM318CrossFlashAnchor;
GteShortVector g_RoomM318FanSweepAnchor;
GteShortVector g_RoomM318ShakeSweepAnchor;
FieldTexturedModel* g_RoomM318EmberSpiralModel;
FieldFxCallbackList* g_RoomM318FanSweepSparkPool;
int32_t g_RoomM318StarFlarePhase;

const RenderColor g_RoomM318EmberRingColor = {110, 200, 0};
const RenderColor g_RoomM318EmberHaloColor = {160, 160, 10};
const RenderColor g_RoomM318EmberParticleColor = {128, 128, 128};
const RenderColor g_RoomM318EmberFountainParticleColor = {140, 140, 50};
const GteRotation g_RoomM318ZeroSpin = {0, 0, 0, 0};
const GteRotation g_RoomM318FlatTilt = {1024, 0, 0, 1};

// The fourth numbers add up to 24, the number of steps an orbiting glow lives, so the glow reads
// the track with its plain timer.
FieldFxTrackStore g_RoomM318EmberBurstParticleColorTrack = {
    {0, 0}, {{200, 200, 120, 8, 0, 0}, {100, 180, 0, 8, 0, 0}, {0, 100, 0, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM318EmberFountainParticleColorTrack = {
    {0, 0}, {{0, 0, 0, 8, 0, 0}, {0, 100, 10, 8, 0, 0}, {100, 180, 50, 8, 0, 0}, {200, 240, 120, 0, 0, 0}}};
// The fourth numbers add up to 32, while the spiral's fan lasts 24 steps; the fan therefore reads
// at 4 * timer / 3, which reaches 32 at timer 24.
FieldFxTrackStore g_RoomM318EmberSpiralColorTrack = {
    {0, 0}, {{190, 190, 140, 10, 0, 0}, {100, 180, 50, 12, 0, 0}, {20, 140, 10, 10, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM318RisingColumnParticleColorTrack = {
    {0, 0}, {{10, 80, 200, 8, 0, 0}, {0, 180, 0, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};

// ---- Setters ----

intptr_t RoomM318_SetActorParams(int32_t, intptr_t a, intptr_t b, intptr_t) {
    // The arguments arrive type id first and are stored the other way round: a = 5, b = 2 gives
    // {2, 5}.
    g_RoomM318ActorParams[0] = int32_t(b);
    g_RoomM318ActorParams[1] = int32_t(a);
    return reinterpret_cast<intptr_t>(g_RoomM318ActorParams);
}

// The same swap as in RoomM318_SetActorParams. The burst later hands &subId to FindInto as an
// array of two words, so typeId has to stay directly behind subId in the struct.
intptr_t RoomM318_SetEmberBurstParams(int32_t, intptr_t a, intptr_t b, intptr_t) {
    g_RoomM318EmberBurstParams.subId = int32_t(b);
    g_RoomM318EmberBurstParams.typeId = int32_t(a);
    return reinterpret_cast<intptr_t>(&g_RoomM318EmberBurstParams);
}

// Command 1 changes the direction alone and any other command changes the three measures alone. A
// direction once set therefore holds for later columns until another command 1 or a module reset.
intptr_t RoomM318_SetRisingColumnParams(int32_t command, intptr_t a, intptr_t b, intptr_t c) {
    if (command == 1) {
        g_RoomM318RisingColumnParams.descend = int32_t(a);
    } else {
        g_RoomM318RisingColumnParams.duration = int32_t(a);
        g_RoomM318RisingColumnParams.height = int32_t(b);
        g_RoomM318RisingColumnParams.offset = int32_t(c);
    }
    return reinterpret_cast<intptr_t>(&g_RoomM318RisingColumnParams);
}

intptr_t RoomM318_GetActorParams(int32_t, intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(g_RoomM318ActorParams);
}

intptr_t RoomM318_SetScriptArg2(int32_t, intptr_t a, intptr_t, intptr_t) {
    g_RoomM318ScriptArg2.stop = int32_t(a);
    return reinterpret_cast<intptr_t>(&g_RoomM318ScriptArg2);
}

// Returns the first match in list order, passing over the player and actors with no state or a
// control10 of zero or less. On a miss `out` is not written, which FindInto relies on to keep the
// old position.
FieldActor* RoomM318_FindActorPosition(int32_t first, int32_t second, GteShortVector* out) {
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) {
        if (a == g_PlayerEntity || a->state == nullptr || a->state->control10 <= 0) continue;
        if (a->sub_id != first || a->type_id != second) continue;
        FieldFx_GetActorPosition(a, 0, out);
        return a;
    }
    // Standard output carries the automation's JSON lines: the miss goes to
    // standard error.
    std::fprintf(stderr, "ThGetLennaPos Error Type %d,Name %d\n", first, second);
    return nullptr;
}

// Puts the stores back to zero. The model and spark pool pointers are only dropped, nothing is
// released here, and the colour tracks are not touched although they are not const.
void RoomM318_ResetModule() {
    g_RoomM318ActorParams[0] = g_RoomM318ActorParams[1] = 0;
    g_RoomM318EmberBurstParams = RoomEmberBurstParams{};
    g_RoomM318RisingColumnParams = RoomRisingColumnParams{};
    g_RoomM318ScriptArg2 = RoomTwinRibbonParams{};
    g_RoomM318EmberFountainAnchor = GteShortVector{};
    g_RoomM318RisingColumnAnchor = GteShortVector{};
    g_RoomM318CrossFlashAnchor = GteShortVector{};
    g_RoomM318FanSweepAnchor = GteShortVector{};
    g_RoomM318ShakeSweepAnchor = GteShortVector{};
    g_RoomM318EmberSpiralModel = nullptr;
    g_RoomM318FanSweepSparkPool = nullptr;
    g_RoomM318StarFlarePhase = 0;
    g_RoomScriptArg = 0;
}

namespace {

using Particle = RoomOrbitTrailParticle;

// May return null, so callers must test the result; a particle that cannot be had is simply left
// out.
Particle* Take() { return RoomAttack_Take<Particle>(); }

// An orbiting glow round (x, y, z) + ((r & 63) - 32) per axis: the radius
// and the heading's draws come after the offsets'.
Particle* OrbitGlow(const GteShortVector& at, int32_t radius_mask, int32_t radius_base) {
    // The null test comes before the random draws, so a glow that is left out uses up none of the
    // sequence.
    Particle* p = Take();
    if (p == nullptr) return nullptr;
    p->state = kRoomM318OrbitGlow;
    p->timer = 0;
    p->x = S16(at.vx + (R() & 63) - 32);
    p->y = S16(at.vy + (R() & 63) - 32);
    p->z = S16(at.vz + (R() & 63) - 32);
    // The burst and the spiral pass 511 and 512 for a radius of 512 to 1023; the fountain passes
    // 1023 and 1000 for 1000 to 2023.
    p->radius = S16((R() & radius_mask) + radius_base);
    return p;
}

// Separate statements fix the order of the three draws. heading[3] is not set here; only the
// spiral's glows give it a value, and they do not use this function.
void RandomHeading(Particle* p) {
    p->heading[0] = S16(R());
    p->heading[1] = S16(R());
    p->heading[2] = S16(R());
}

// A spark scattered round `at` by (r & mask) - (mask + 1) / 2 on x and z and
// 256 - (r & 511) on y, its velocity r % 32 - 16 on x and z and
// r % hy_mod - hy_mod / 2 on y.
void Spark(const GteShortVector& at, int32_t spread_mask, int32_t hy_mod) {
    Particle* p = Take();
    if (p == nullptr) return;
    // The mask must be a power of two less one for the scatter to be even: 255 gives a half of 128
    // and offsets from -128 to 127.
    const int32_t half = (spread_mask + 1) / 2;
    p->state = kRoomM318Spark;
    p->timer = 0;
    p->x = S16(at.vx + (R() & spread_mask) - half);
    p->y = S16(at.vy + 256 - (R() & 511));
    p->z = S16(at.vz + (R() & spread_mask) - half);
    p->heading[0] = S16(R() % 32 - 16);
    // hy_mod sets the vertical spread and must not be zero. The burst passes 8 for a nearly flat
    // drift, the fountain and the spiral 32.
    p->heading[1] = S16(R() % hy_mod - hy_mod / 2);
    p->heading[2] = S16(R() % 32 - 16);
}

// Leaves the heading unset, which holds as long as puffs are stepped by Rise, since that moves y
// alone.
void Puff(const GteShortVector& at, int32_t mask) {
    Particle* p = Take();
    if (p == nullptr) return;
    const int32_t half = (mask + 1) / 2;
    p->state = kRoomM318Puff;
    p->timer = 0;
    p->x = S16(at.vx + (R() & mask) - half);
    p->y = S16(at.vy + (R() & mask) - half);
    p->z = S16(at.vz + (R() & mask) - half);
}

// The spark step: drift, horizontal damping by num/den, the vertical rule
// against the floor; ends past 15 frames.
int32_t SparkStep(Particle& p, int32_t num, int32_t den) {
    p.x = S16(p.x + p.heading[0]);
    p.y = S16(p.y + p.heading[1]);
    p.z = S16(p.z + p.heading[2]);
    // Integer division drops the fraction, so a speed of 16 or less loses one whole unit a step
    // whichever ratio is passed: 16 * 31 / 32 and 16 * 50 / 51 both give 15. The ratios would only
    // differ for faster sparks.
    p.heading[0] = S16(p.heading[0] * num / den);
    p.heading[2] = S16(p.heading[2] * num / den);
    // Tests the y just moved to. While y is less than the floor's the speed drops by one a step,
    // which bends the spark upwards; at or past the floor it is turned round, so 5 becomes -4.
    p.heading[1] = S16(p.y < g_RoomFloorY ? p.heading[1] - 1 : 1 - p.heading[1]);
    ++p.timer;
    return p.timer > 15 ? 1 : 0;
}

// A glow's or a puff's step: `rise` units up, ended once its timer passes
// `life`.
int32_t Rise(Particle& p, int32_t rise, int32_t life) {
    // With a rise of 0 this is only a timer. A life of 23 ends the particle on its 24th step, just
    // as 1024 * t / 24 would reach a quarter turn.
    p.y = S16(p.y - rise);
    return ++p.timer > life ? 1 : 0;
}

// The orbit point of a glow: its centre plus radius x rcos(a) along its
// heading.
GteShortVector OrbitPoint(const Particle& p) {
    GteShortVector angles{p.heading[0], p.heading[1], p.heading[2], p.heading[3]};
    GteShortVector along{};
    // Angles run at 4096 to the turn and rcos gives 4096 for one, so the glow falls in over a
    // quarter turn. A radius of 1000 is 1000 at timer 0, 707 at timer 12 and would be 0 at timer
    // 24.
    FieldFx_AnglesToVector(&angles, S16(p.radius * rcos(1024 * p.timer / 24) / 4096), &along);
    return Point(p.x + along.vx, p.y + along.vy, p.z + along.vz);
}

GteShortVector At(const Particle& p) { return Point(p.x, p.y, p.z); }

GteRotation Spin(int32_t z) { return Turn(0, 0, z); }

void GlowBlock() { RoomAttack_SpriteBlock(32, 2, 3, 1, 11, -1, -1, 32, 32); }
void SmallBlock() { RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16); }
// The four tasks end their draws with this call, even on frames where nothing else was painted.
void EndBlock() { RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 4, -1, -1); }

// The star fan and ring band of the burst and the fountain.
void GlowDisc(const GteShortVector& at, int32_t fan, const RenderColor* centre, int32_t intensity, int32_t inner,
              int32_t outer, int32_t ring_scale, int32_t ring_intensity, int32_t ring_blend) {
    FieldFx_DrawStarFan(&at, fan, fan, 16, &g_RoomM318ZeroSpin, 4096, 4096, centre, nullptr, intensity, 1);
    FieldFx_DrawRingBand(&at, inner, outer, 24, &g_RoomM318ZeroSpin, ring_scale, ring_scale, nullptr,
                         &g_RoomM318EmberRingColor, ring_intensity, ring_blend);
}

}  // namespace

// ---- Ember burst ----

int32_t RoomM318_EmberBurst(int32_t mode, void* record, intptr_t argument, int32_t) {
    // Runs through three states: 16 steps of gathering, 32 of spawning and 24 of fading. The timer
    // restarts at each change and is raised before the state is looked at, so a state sees it from
    // 1.
    auto& r = *static_cast<RoomEmberBurst*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.state = kRoomEmberGather;
        r.timer = 0;
        r.glow = 0;
        // The actor is looked up once, at create, so the burst stays where it started even if the
        // actor moves on. A miss keeps whatever position the record held.
        FindInto(argument, &g_RoomM318EmberBurstParams.subId, r.x, r.y, r.z);
        OwnerSounds(1525, 1526);
        return RoomAttack_List(sizeof(Particle), 40, RoomM318_EmberBurstParticleCallback);
    }
    const GteShortVector at = Point(r.x, r.y, r.z);
    if (mode == FIELDFX_TASK_DRAW) {
        LoadView();
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
        if (r.glow != 0) {
            RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 40, -1, -1);
            // The age's lowest bit swaps the centre colour from one age to the next, which makes
            // the disc flicker.
            const RenderColor* centre = (Age() & 1) != 0 ? &g_RoomM318EmberRingColor : &g_RoomM318EmberHaloColor;
            GlowDisc(at, 400, centre, r.glow, 500, 700, 4096, r.glow / 2, 3);
        }
        EndBlock();
        return 0;
    }
    ++r.timer;
    switch (r.state) {
    case kRoomEmberGather:
        // The glow climbs along a quarter sine: 90 at timer 8 and 128 at timer 16, the value it
        // keeps through the burst state.
        r.glow = S16(rsin(64 * r.timer) / 32);
        if (r.timer == 16) {
            r.state = kRoomEmberBurst;
            r.timer = 0;
        }
        return 0;
    case kRoomEmberBurst:
        // One glow a step for the first 24 steps, with a spark on odd steps and a puff on even
        // ones until the state ends.
        if (r.timer < 25) {
            if (Particle* p = OrbitGlow(at, 511, 512)) RandomHeading(p);
        }
        if ((r.timer & 1) != 0) Spark(at, 255, 8);
        else Puff(at, 511);
        if (r.timer >= 32) {
            r.state = kRoomEmberFade;
            r.timer = 0;
        }
        return 0;
    default:
        // Takes over from 128 and reaches 0 at timer 24. The last spark or puff needs 16 steps, so
        // the particles have run out before the task ends.
        r.glow = S16(rcos(1024 * r.timer / 24) / 32);
        return r.timer > 23 ? FIELDFX_TASK_END : 0;
    }
}

// In step mode a return of 1 means the particle's life is over. The glow rises by 0 because its
// motion comes from OrbitPoint at draw time, while a puff climbs 8 units a step.
int32_t RoomM318_EmberBurstParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<Particle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kRoomM318Spark: return SparkStep(p, 31, 32);
        case kRoomM318OrbitGlow: return Rise(p, 0, 23);
        default: return Rise(p, 8, 15);
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    const int32_t a = 1024 * t / 24;
    if (p.state == kRoomM318Spark) {
        SmallBlock();
        const GteRotation spin = Spin(-32 * t);
        // The spark grows from 2048 towards 4096 while its intensity falls from 128 towards 0,
        // both on the same quarter turn of 16 steps.
        RoomAttack_Quads(At(p), rsin(64 * t) / 2 + 2048, rsin(64 * t) / 2 + 2048, 220, RoomAttack_Clut(48), 1,
                         rcos(64 * t) / 32, &spin);
    } else if (p.state == kRoomM318OrbitGlow) {
        GlowBlock();
        const GteRotation spin = Spin(32 * t);
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318EmberBurstParticleColorTrack, t);
        // The glow starts at size zero and swells to about 2048 as its orbit closes, so it is
        // largest at the centre.
        RoomAttack_Quads(OrbitPoint(p), rsin(a) / 2, rsin(a) / 2, 36, RoomAttack_Clut(0, -1, 4), 1, 128, &spin,
                         &colour);
    } else {
        GlowBlock();
        const GteRotation spin = Spin(-32 * t);
        RoomAttack_Quads(At(p), rsin(64 * t) + 4096, rsin(64 * t) + 4096, 66, RoomAttack_Clut(0, -1, 4), 1,
                         rcos(64 * t) / 64, &spin);
    }
    return 0;
}

// ---- Ember fountain ----

int32_t RoomM318_EmberFountain(int32_t mode, void* record, intptr_t, int32_t) {
    // Unlike the burst, the fountain follows its owner: the step reads the owner's model point
    // anew and the draw uses the stored copy.
    auto& r = *static_cast<RoomEmberFountain*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.reserved08 = r.timer = r.glow = r.ringScale = 0;
        OwnerSounds(1515, 1516);
        return RoomAttack_List(sizeof(Particle), 40, RoomM318_EmberFountainParticleCallback);
    }
    const GteShortVector at = Point(r.x, r.y, r.z);
    if (mode == FIELDFX_TASK_DRAW) {
        LoadView();
        // The length of 141 steps is written here, in the angle below and in the end test as 140;
        // the three have to change together.
        if (r.timer <= 141) {
            const int32_t intensity = (Age() & 1) != 0 ? r.glow * 3 / 4 : r.glow;
            RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 40, -1, -1);
            GlowDisc(at, 1000, &g_RoomM318EmberRingColor, intensity, 1400, 1800, r.ringScale, intensity / 2, 1);
        }
        EndBlock();
        return 0;
    }
    ++r.timer;
    const GteShortVector p = RoomAttack_OwnerModel();
    r.x = p.vx;
    r.y = p.vy;
    r.z = p.vz;
    // A quarter turn spread over the whole run: the glow climbs from 0 to 128 while the ring
    // closes from full scale, 4096, to 0.
    const int32_t a = 1024 * r.timer / 141;
    r.glow = S16(rsin(a) / 32);
    r.ringScale = S16(rcos(a));
    // Spawning stops eight steps before the end. Until then there is a glow a step, a spark on odd
    // steps and a puff on every fourth.
    if (r.timer < 134) {
        if (Particle* g = OrbitGlow(p, 1023, 1000)) RandomHeading(g);
        if ((r.timer & 1) != 0) Spark(p, 511, 32);
        if (r.timer % 4 == 0) Puff(p, 511);
    }
    g_RoomM318EmberFountainAnchor = p;
    return r.timer > 140 ? FIELDFX_TASK_END : 0;
}

int32_t RoomM318_EmberFountainParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<Particle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kRoomM318Spark: return SparkStep(p, 50, 51);
        case kRoomM318OrbitGlow:
            // Moves the centre onto the owner, which overwrites the random offset from OrbitGlow
            // at the first step. The heading and the radius are what keep the glows apart after
            // that.
            p.x = g_RoomM318EmberFountainAnchor.vx;
            p.y = g_RoomM318EmberFountainAnchor.vy;
            p.z = g_RoomM318EmberFountainAnchor.vz;
            // Turns the orbit's direction a little each step, 696 and 264 units over 24 steps, or
            // about 61 and 23 degrees, so the glows curve inwards.
            p.heading[0] = S16(p.heading[0] + 29);
            p.heading[1] = S16(p.heading[1] + 11);
            return Rise(p, 0, 23);
        default: return Rise(p, 1, 23);
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    const int32_t a = 1024 * t / 24;
    if (p.state == kRoomM318Spark) {
        SmallBlock();
        const GteRotation spin = Spin(-24 * t);
        // Stretches the spark's 16 steps over the track's 24: timer 8 reads at 12.
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318EmberFountainParticleColorTrack, 24 * t / 16);
        // The reverse of the burst's spark: it shrinks from 4096 towards 0 as its intensity rises.
        RoomAttack_Quads(At(p), rcos(64 * t), rcos(64 * t), 216, RoomAttack_Clut(32), 1, rsin(64 * t) / 32, &spin,
                         &colour);
    } else if (p.state == kRoomM318OrbitGlow) {
        GlowBlock();
        const GteRotation spin = Spin(32 * t);
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318EmberFountainParticleColorTrack, t);
        RoomAttack_Quads(OrbitPoint(p), rsin(a) * 3 / 2, rsin(a) * 3 / 2, 6, RoomAttack_Clut(0, -1, 3), 1, 128,
                         &spin, &colour);
    } else {
        GlowBlock();
        // The doubled angle makes the puff fade in and out again, with its peak of 64 at timer 12.
        RoomAttack_Quads(At(p), rcos(a) + 4096, rcos(a) + 4096, 66, RoomAttack_Clut(0, -1, 4), 1, rsin(2 * a) / 64,
                         nullptr, &g_RoomM318EmberFountainParticleColor);
    }
    return 0;
}

// ---- Ember spiral ----

int32_t RoomM318_EmberSpiral(int32_t mode, void* record, intptr_t, int32_t) {
    // The record's x, y and z hold angles here, not a position. The position is asked of the
    // owner's model in both draw and step.
    auto& r = *static_cast<RoomEmberSpiral*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.timer = 0;
        r.glow = 0;
        TableSounds(1517, 1518);
        // A key the room archive lacks leaves the model null: its draw is
        // skipped and the rest of the spiral plays.
        g_RoomM318EmberSpiralModel = RoomLib_ModuleModel(kRoomM318EmberSpiralModelKey);
        RoomAttack_LaunchOwner();
        // Taken once at launch, so the model and the glows keep the launch direction however the
        // joint turns later.
        const GteShortVector angles = RoomAttack_JointAngles(0);
        r.x = angles.vx;
        r.y = angles.vy;
        r.z = angles.vz;
        return RoomAttack_List(sizeof(Particle), 40, RoomM318_EmberSpiralParticleCallback);
    }
    const GteShortVector p = RoomAttack_OwnerModel();
    if (mode == FIELDFX_TASK_DRAW) {
        LoadView();
        // The task can outlive its 24 steps while particles remain. The glow's cosine is negative
        // past that point, and this test keeps it from being drawn.
        if (r.timer <= 24) {
            const int32_t intensity = (Age() & 1) != 0 ? r.glow * 3 / 4 : r.glow;
            RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 40, -1, -1);
            const RenderColor colour = FieldFx_TrackColor(g_RoomM318EmberSpiralColorTrack, 4 * r.timer / 3);
            FieldFx_DrawStarFan(&p, 900, 800, 12, &g_RoomM318ZeroSpin, 4096, 4096, &colour, nullptr, intensity, 1);
            if (FieldTexturedModel* model = g_RoomM318EmberSpiralModel) {
                const int32_t b = 1024 * r.timer / 24;
                GteShortVector angles = Point(r.x, r.y, r.z);
                GteShortVector along{};
                // Places the model 200 units from the owner's point along the launch direction.
                FieldFx_AnglesToVector(&angles, 200, &along);
                const GteShortVector at = Point(p.vx + along.vx, p.vy + along.vy, p.vz + along.vz);
                RoomAttack_SpriteBlock(-1, -1, 3, -1, 3, -1, 4, -1, -1);
                FieldFx_ModelSetTexture(GetTPage(0, 1, 0, 0) | FieldFx_TexturePage(3), RoomAttack_Clut(64, 3));
                FieldFx_ModelSetSemiTrans(1);
                // The model opens up as it turns, more along its length than across: at timer 12
                // the scale is 3796 on x and y and 3496 on z, from 3072 and 2048 at the start.
                const int32_t xy = rsin(b) / 4 + 3072;
                // Adding 2048 to y turns the model half round from the launch direction, and 44
                // units a step make it roll about a quarter turn in 24 steps.
                RoomLib_DrawModelPlaced(model, Turn(r.x, r.y + 2048, 44 * r.timer + r.z), at, xy, xy,
                                        rsin(b) / 2 + 2048, intensity);
            }
        }
        EndBlock();
        return 0;
    }
    ++r.timer;
    r.glow = S16(rcos(1024 * r.timer / 24) / 32);
    if (r.timer < 25) {
        if (Particle* g = OrbitGlow(p, 511, 512)) {
            const GteShortVector at = Point(r.x, r.y, r.z);
            // All of the spiral's glows share the launch direction; the random fourth angle sets
            // where round that axis each one starts.
            g->heading[0] = at.vx;
            g->heading[1] = at.vy;
            g->heading[2] = at.vz;
            g->heading[3] = S16(R());
        }
        if ((r.timer & 1) != 0) Spark(p, 511, 32);
        Puff(p, 31);
    }
    // Tested on every step, with nothing here to remember an earlier hit, so a player who stays
    // within 410 is reported again and again.
    if (RoomAttack_PlayerWithin(p, 410)) RoomAttack_Hit(kHitCounter);
    // Waits for the particle list to empty, because glows and puffs are still being spawned on
    // step 24 and live 24 steps more.
    return r.timer < 24 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
}

int32_t RoomM318_EmberSpiralParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<Particle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kRoomM318Spark: return SparkStep(p, 50, 51);
        case kRoomM318OrbitGlow:
            // Carries the glow round the axis by 50 units a step, 1200 over its life, or about 105
            // degrees.
            p.heading[3] = S16(p.heading[3] + 50);
            return Rise(p, 0, 23);
        default: return Rise(p, 1, 23);
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    const int32_t a = 1024 * t / 24;
    if (p.state == kRoomM318Spark) {
        RoomAttack_SpriteBlock(32, 2, 2, 0, 2, -1, -1, 32, 32);
        const GteRotation spin = Spin(-32 * t);
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318EmberSpiralColorTrack, t);
        const int32_t s = rsin(64 * t) / 2 + 4096;
        // Moves on one picture every two steps, from 0 to 7. The cell width comes from the shared
        // sprite parameters, so this has to stay behind the block call above.
        RoomAttack_Quads(At(p), s, s, 160 + Cells() * (t / 2), RoomAttack_Clut(48), 1, 128, &spin, &colour);
    } else if (p.state == kRoomM318OrbitGlow) {
        GlowBlock();
        const GteShortVector origin = At(p);
        const GteShortVector angles{p.heading[0], p.heading[1], p.heading[2], p.heading[3]};
        GteShortVector point{};
        // The glow swings out from the axis, 200 units ahead of its centre: the distance is 0 at
        // timer 0, the full radius at timer 16 and about three quarters of it at timer 23.
        FieldFx_OffsetPointByAngles(&origin, &point, 200, &angles, p.radius * rsin(64 * t) / 4096, p.heading[3]);
        point.pad = 0;
        const GteRotation spin = Spin(32 * t + p.heading[3]);
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318EmberSpiralColorTrack, 3 * t / 2);
        RoomAttack_Quads(point, rcos(64 * t) * 3 / 2, rcos(64 * t) * 3 / 2, 4, RoomAttack_Clut(0, -1, 3), 1, 128,
                         &spin, &colour);
    } else {
        RoomAttack_SpriteBlock(64, 4, 3, 1, 11, -1, 32, 64, 64);
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318EmberSpiralColorTrack, t);
        RoomAttack_Quads(At(p), rcos(a) + 4096, rcos(a) + 4096, 0, RoomAttack_Clut(0, -1, 2), 1, rcos(a) / 64,
                         nullptr, &colour);
        // Puts the seventh value back to 4 after the puff's 32. The blocks for sparks and glows
        // pass -1 there and bring no value of their own.
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 4, -1, -1);
    }
    return 0;
}

// ---- Rising column ----

int32_t RoomM318_RisingColumn(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomRisingColumn*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.counter = 0;
        r.timer = 0;
        FieldFx_PlaySoundAtOwner(1514, FieldFx_GetOwnerProgress());
        return RoomAttack_List(sizeof(Particle), 32, RoomM318_RisingColumnParticleCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        LoadView();
        // The flashes are painted at this point, so they travel with the column instead of staying
        // where they were spawned.
        g_RoomM318RisingColumnAnchor = Point(r.x, r.y, r.z);
        EndBlock();
        return 0;
    }
    // The parameters are read again on each step. Without an argument the global store is used
    // directly, so a setter call during the run changes a column already under way.
    const RoomRisingColumnParams& c =
        argument != 0 ? *reinterpret_cast<const RoomRisingColumnParams*>(argument) : g_RoomM318RisingColumnParams;
    // The column divides its height by its duration, which the setter takes
    // as sent: a duration below 1 acts as 1.
    const int64_t duration = c.duration < 1 ? 1 : c.duration;
    ++r.timer;
    const GteShortVector owner = RoomAttack_OwnerModel();
    r.x = owner.vx;
    r.z = owner.vz;
    // Only the low 16 bits of the offset count, taken as a signed value.
    const int32_t base = g_RoomFloorY - int16_t(c.offset);
    // The product is formed in 64 bits because height and timer could overflow 32. A height of 600
    // over 60 steps gives 150 at timer 15.
    const int64_t travel = int64_t(c.height) * r.timer / duration;
    // With `descend` set, y runs from base down in value to base - height, the way puffs rise;
    // otherwise it runs from base - height to base. With base 0 and the numbers above, that is
    // -150 or -450.
    r.y = S16(c.descend != 0 ? base - travel : base - c.height + travel);
    // Spawning stops at the full duration. The travel is not held there, so y goes on at the same
    // pace during the closing steps.
    if (r.timer <= duration) {
        if (r.timer % 4 == 0) {
            if (Particle* p = Take()) {
                p->state = kRoomM318ColumnFlash;
                p->timer = 0;
            }
        }
        if (Particle* p = Take()) {
            p->state = kRoomM318ColumnEmber;
            p->timer = 0;
            p->x = S16(r.x + (R() & 255) - 128);
            p->y = r.y;
            p->z = S16(r.z + (R() & 255) - 128);
            p->heading[0] = S16(R() % 32 - 16);
            // This draw is thrown away, but it must stay: without it the next heading and all
            // later random values would shift by one.
            R();
            p->heading[1] = 0;
            p->heading[2] = S16(R() % 32 - 16);
        }
    }
    // The eight steps past the duration give the last particles time to play on.
    return r.timer > duration + 7 ? FIELDFX_TASK_END : 0;
}

int32_t RoomM318_RisingColumnParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<Particle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        if (p.state == kRoomM318ColumnFlash) return ++p.timer > 15 ? 1 : 0;
        // The ember starts with no vertical speed and gains one unit a step towards the floor. At
        // or past the floor a speed of 5 becomes -6. FallStep raises the timer but returns
        // nothing, so the end test follows here.
        FallStep(p, 127, 128, false);
        return p.timer > 23 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    if (p.state == kRoomM318ColumnFlash) {
        RoomAttack_SpriteBlock(32, 2, 2, 1, 10, -1, -1, 32, 32);
        // A quarter turn about x lays the flash flat. The spin follows the task age, not the
        // particle's timer, so flashes alive together turn as one.
        const GteRotation flat = Turn(1024, 0, 32 * Age(), 1);
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318RisingColumnParticleColorTrack, t);
        const int32_t s = rsin(64 * t) * 5 / 2;
        RoomAttack_Quads(g_RoomM318RisingColumnAnchor, s, s, 68, RoomAttack_Clut(0, -1, 4), 1, rcos(64 * t) / 32,
                         &flat, &colour);
        return 0;
    }
    SmallBlock();
    const int32_t a = 1024 * t / 24;
    // Read at double speed: 2 * t reaches 16, the sum of the track's fourth numbers, at timer 8, a
    // third of the way through the ember's life.
    const RenderColor colour = FieldFx_TrackColor(g_RoomM318RisingColumnParticleColorTrack, 2 * t);
    // Halves the size from 2048 to 1024 over the life, passing 1748 at timer 12.
    const int32_t s = (rcos(a) / 2 + 2048) / 2;
    RoomAttack_Quads(At(p), s, s, 216 + 2 * Cells(), RoomAttack_Clut(32), 1, rcos(a) / 32, nullptr, &colour);
    return 0;
}
