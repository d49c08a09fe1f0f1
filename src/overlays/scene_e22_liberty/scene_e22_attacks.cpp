// Event scene E22's lesser attacks: the link beams along two joint chains,
// the ember drift under the player, the ember column at the player, and the
// ring burst behind its player gate.
#include "battle/battle_parts.h"
#include "entity/entity.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "libgte/libgte.h"
#include "scene_e22_liberty/scene_e22.h"
#include "scene_e22_liberty/scene_e22_internal.h"

// Runs four enemy effects as task handlers that are called to create, step and draw one record
// each. Create takes a position or joint set and opens a particle list with its own callback; step
// spawns particles and times sounds, stuns and hits; draw renders the main shapes from the record
// or the effect's age, while the callback moves and draws each particle. The ember drift and ember
// column halt the player and then hit, and the link beams only draw and make sound. The player
// gate must finish before the ring burst steps, because the burst reads the gate's result from the
// shared task variables.
const SceneE22JointSet g_SceneE22LinkBeamJoints[2] = {{18, 19, 20}, {13, 14, 15}};
const RenderColor g_SceneE22LinkBeamHeadColor = {110, 20, 230};
// Both beam ribbons use this colour at the middle joint, so the two halves meet without a colour
// seam.
const RenderColor g_SceneE22LinkBeamMidColor = {190, 0, 190};
const RenderColor g_SceneE22LinkBeamTailColor = {0, 0, 0};
const RenderColor g_SceneE22EmberDriftRingColor = {50, 0, 200};
const RenderColor g_SceneE22EmberDriftHaloColor = {200, 0, 50};
const RenderColor g_SceneE22EmberColumnColor = {0, 50, 110};
const RenderColor g_SceneE22EmberParticleColor = {128, 128, 128};
const RenderColor g_SceneE22RingBurstRingColor = {200, 190, 120};
const RenderColor g_SceneE22RingBurstHaloColor = {92, 0, 128};
const RenderColor g_SceneE22RingBurstTriangleColor = {200, 0, 140};

// Sparks read this at twice their timer, so the last drawn value, 7, looks up position 14.
FieldFxTrackStore g_SceneE22LinkBeamSparkColorTrack = {
    {0, 0}, {{200, 100, 100, 12, 0, 0}, {180, 60, 100, 12, 0, 0}, {128, 0, 80, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};
// Sparks and rings both read this at their own timer. The fourth numbers of the keys add up to 24,
// the number of steps either of them lives.
FieldFxTrackStore g_SceneE22EmberDriftColorTrack = {
    {0, 0}, {{200, 200, 200, 8, 0, 0}, {100, 180, 0, 8, 0, 0}, {0, 100, 0, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};
// The wobble particles read this by their timer and the floor ring by the effect's age. The fourth
// numbers add up to 32, which matches the wobble's life, so changing one means checking the other.
FieldFxTrackStore g_SceneE22EmberColumnColorTrack = {{0, 0},
                                                     {{200, 200, 200, 8, 0, 0},
                                                      {80, 200, 0, 8, 0, 0},
                                                      {200, 0, 80, 8, 0, 0},
                                                      {100, 0, 0, 8, 0, 0},
                                                      {0, 0, 0, 0, 0, 0}}};
// Only the streaks use this track. Its fourth numbers add up to 24, the streak's life in steps.
FieldFxTrackStore g_SceneE22RingBurstParticleColorTrack = {
    {0, 0}, {{200, 200, 200, 8, 0, 0}, {128, 80, 200, 8, 0, 0}, {128, 0, 128, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};

using namespace scene_e22;

namespace {

// With no task context a read gives 0 and a write is dropped. The link beam then falls back to
// joint set 0, and the ring burst ends on its first step.
int16_t Variable(int n) { return g_FieldFxTaskContext != nullptr ? g_FieldFxTaskContext->variables[n] : 0; }
void SetVariable(int n, int16_t v) {
    if (g_FieldFxTaskContext != nullptr) g_FieldFxTaskContext->variables[n] = v;
}

// Callers must handle null, which covers both a missing player entity and an entity without a
// state.
FieldActorState* PlayerState() { return g_PlayerEntity != nullptr ? g_PlayerEntity->state : nullptr; }

// Y grows downwards, so a larger value is lower and upward speeds are negative.
bool AtOrBelowFloor(int32_t y) { return y >= g_RoomFloorY; }

// ---- Link beam ----

struct Chain {
    // The ribbons run from a to b and from b to c, sharing b.
    GteShortVector a, b, c;
};

const SceneE22JointSet& JointsOf(const SceneE22LinkBeam& r) {
    // Only the scripts' 0 and 1 name a set; anything else stays on set 1.
    return g_SceneE22LinkBeamJoints[r.jointSet == 0 ? 0 : 1];
}

GteShortVector JointPoint(int32_t joint, const GteShortVector& offset) {
    return RoomAttack_Joint(joint, offset.vx, offset.vy, offset.vz);
}

// The joints are looked up again on each call, so the beam follows the moving model. The last
// point uses a different offset from the first two, and the step code must use that same offset
// for sparks to leave from the beam's end.
Chain ChainOf(const SceneE22LinkBeam& r) {
    const SceneE22JointSet& j = JointsOf(r);
    return Chain{JointPoint(j.first, g_SceneE22JointOrigin), JointPoint(j.middle, g_SceneE22JointOrigin),
                 JointPoint(j.last, g_SceneE22JointAnchor)};
}

}  // namespace

// Two history trails follow three joints while sparks leave the last one. The first 32 steps emit,
// then the ribbons fade as the remaining sparks run out.
int32_t SceneE22_LinkBeam(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE22LinkBeam*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.reserved00 = 0;
        r.timer = 0;
        r.alpha = 128;
        // The script chooses the chain through variable 0, which is read only here, so a later
        // change to the variable does not move a running beam.
        r.jointSet = Variable(0);
        // Both trail histories are handed to the draw helper at creation, with 1010 where the
        // regular draws pass 10, so they have been through it before the first real draw.
        const Chain c = ChainOf(r);
        FieldFx_DrawHistoryTrail(&c.a, &c.b, 1010, &g_SceneE22LinkBeamHeadColor, &g_SceneE22LinkBeamMidColor, 128,
                                 r.trailA, 1);
        FieldFx_DrawHistoryTrail(&c.b, &c.c, 1010, &g_SceneE22LinkBeamMidColor, &g_SceneE22LinkBeamTailColor, 128,
                                 r.trailB, 1);
        // One spark a step with a life of eight steps needs about eight records, the number asked
        // for here.
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 8, SceneE22_LinkBeamSparkCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        ++r.timer;
        const SceneE22JointSet& j = JointsOf(r);
        const GteShortVector c = JointPoint(j.last, g_SceneE22JointAnchor);
        const GteShortVector look = RoomAttack_JointAngles(j.last);
        if (r.timer <= 32) {
            if (RoomOrbitTrailParticle* p = Spawn(c, 0)) {
                // Starting from a zero vector turns the joint's angles into a velocity of length
                // 50 instead of a point in the room.
                const GteShortVector v = Along(GteShortVector{}, GteRotation{look.vx, look.vy, look.vz, 0}, 50);
                p->heading[0] = v.vx;
                p->heading[1] = v.vy;
                p->heading[2] = v.vz;
            }
        } else if (r.alpha > 0) {
            // Fading starts on step 33 and takes eight steps: 128, 112, and so on down to 0. The
            // guard above stops it there.
            r.alpha = RoomS16(r.alpha - 16);
        }
        if (g_FieldFxCurrentAge == 4) RoomAttack_OwnerSound(1491);
        // From step 32 the task ends once its list is empty, so the last sparks play out. The fade
        // needs these later steps too.
        return r.timer < 32 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    if (r.alpha >= 0) {
        const Chain c = ChainOf(r);
        FieldFx_DrawHistoryTrail(&c.a, &c.b, 10, &g_SceneE22LinkBeamHeadColor, &g_SceneE22LinkBeamMidColor, r.alpha,
                                 r.trailA, 1);
        FieldFx_DrawHistoryTrail(&c.b, &c.c, 10, &g_SceneE22LinkBeamMidColor, &g_SceneE22LinkBeamTailColor, r.alpha,
                                 r.trailB, 1);
    }
    RoomAttack_SpriteBlock(-1, -1, 3, 1, 11, 0, 16, -1, -1);
    return 0;
}

int32_t SceneE22_LinkBeamSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.timer;
        MoveBy(p);
        Damp(p, 63, 64, false);
        // The floor test comes after the move, so a spark that has just reached the floor turns
        // back on its next move.
        if (AtOrBelowFloor(p.y)) p.heading[1] = RoomS16(-p.heading[1]);
        return p.timer > 7 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
    const RenderColor colour = FieldFx_TrackColor(g_SceneE22LinkBeamSparkColorTrack, 2 * t);
    const GteRotation turn = RoomAttack_Turn(32 * t);
    // In libgte a full turn is 4096 and so is 1.0. The angle nears a quarter turn over the spark's
    // life, so the size falls from 4096 at 0 to about 2447 at 7, and the brightness below from 128
    // to 24.
    const int32_t s = rcos(128 * t) / 2 + 2048;
    RoomAttack_Quads(At(p), s, s, Cells() + 100, RoomAttack_Clut(0, -1, 4), 1, rcos(128 * t) / 32, &turn, &colour);
    return 0;
}

// ---- Ember drift ----

int32_t SceneE22_EmberDrift(int32_t mode, void* record, intptr_t, int32_t) {
    // Three states share one timer that restarts at each change: 16 steps of rising glow, 32 of
    // eruption, and 24 of fading.
    auto& r = *static_cast<SceneE22EmberBurst*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.state = 0;
        r.timer = 0;
        r.glow = 0;
        RoomAttack_LaunchOwner();
        RoomAttack_OwnerSound(1499);
        const GteShortVector p = RoomAttack_Player(1);
        r.x = p.vx;
        // Only the player's x and z are kept; the flare lies on the floor even if the player is
        // above it. The position is taken once, so the effect does not follow the player.
        r.y = RoomS16(g_RoomFloorY);
        r.z = p.vz;
        // The busiest moment has about 24 sparks, 8 embers and 4 rings alive, 36 in all, which
        // fits the 40 records. Longer lives or faster spawning would need a larger count.
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 40, SceneE22_EmberDriftParticleCallback);
    }
    const GteShortVector centre{r.x, r.y, r.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        // The player stays stunned through the rise and the first 23 frames
        // of the eruption.
        if (r.state == 0 || (r.state == 1 && r.timer <= 23)) Battle_HaltOnPositiveX();
        // The stun test above reads the timer before this increment, so in the eruption it passes
        // for 0 to 23, which is 24 steps. With the 16 steps of the rise the halt is renewed 40
        // times.
        ++r.timer;
        switch (r.state) {
        case 0:
            // The glow climbs a quarter sine: step 8 gives 90 and step 16 gives 128. It then stays
            // at 128 through the eruption because state 1 does not write it.
            r.glow = RoomS16(rsin(r.timer * 64) / 32);
            if (r.timer > 15) {
                r.state = 1;
                r.timer = 0;
            }
            return 0;
        case 1:
            if (RoomOrbitTrailParticle* p = Spawn(centre, kSceneE22Spark)) {
                p->heading[0] = RoomS16(RoomAttack_Rand() % 50 - 25);
                p->heading[1] = RoomS16(-(RoomAttack_Rand() % 32));
                p->heading[2] = RoomS16(RoomAttack_Rand() % 50 - 25);
            }
            // Embers come on odd steps only, up to 64 units to each side and up to 511 above the
            // floor.
            if ((r.timer & 1) != 0) {
                if (RoomOrbitTrailParticle* p = Spawn(centre, kSceneE22Ember)) {
                    p->x = RoomS16(p->x + (RoomAttack_Rand() & 127) - 64);
                    p->y = RoomS16(p->y - (RoomAttack_Rand() & 511));
                    p->z = RoomS16(p->z + (RoomAttack_Rand() & 127) - 64);
                    for (int i = 0; i < 3; ++i) p->heading[i] = RoomS16(RoomAttack_Rand() % 24 - 12);
                }
            }
            // Rings appear at 6, 12, 18, 24 and 30. Nothing is written to the new particle, so a
            // failed spawn needs no check.
            if (r.timer % 6 == 0) Spawn(centre, kSceneE22Ring);
            // The colours are reset on the same step as the last halt, and the hit follows one
            // step later, when the halt is no longer renewed.
            if (r.timer == 24) Battle_InitEntityColors();
            if (r.timer == 25) RoomAttack_Hit(kRoomHitCounter25);
            if (r.timer >= 32) {
                r.state = 2;
                r.timer = 0;
            }
            return 0;
        default:
            // The cosine starts from the full 128 the eruption held, so there is no jump: step 12
            // gives 90 and step 24 gives 0.
            r.glow = RoomS16(rcos(r.timer * 1024 / 24) / 32);
            // This ends the task without waiting for the list. The 24 steps equal the longest
            // particle life, so sparks from the last eruption step have run out by then;
            // shortening the fade would cut them off.
            return r.timer > 23 ? FIELDFX_TASK_END : 0;
        }
    }
    FieldFx_LoadCameraView();
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, -1, 32, 32);
    if (r.glow != 0) {
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 40, -1, -1);
        // The fan and band swap between two colours on alternate frames, which makes the flare
        // flicker.
        const RenderColor& colour = OddAge() ? g_SceneE22EmberDriftRingColor : g_SceneE22EmberDriftHaloColor;
        FieldFx_DrawStarFan(&centre, 400, 400, 16, nullptr, 4096, 4096, &colour, nullptr, r.glow, 1);
        FieldFx_DrawRingBand(&centre, 500, 600, 24, nullptr, 4096, 4096, nullptr, &colour, r.glow / 2, 3);
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 4, -1, -1);
    return 0;
}

// Returning 1 from a step retires the particle: sparks and rings after 24 steps, embers after 16.
// Rings stay where they were spawned.
int32_t SceneE22_EmberDriftParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.timer;
        switch (p.state) {
        case kSceneE22Spark:
            MoveBy(p);
            Damp(p, 127, 128, false);
            // Above the floor the vertical speed loses 1 a step, so sparks are drawn upwards. At
            // the floor the speed is turned round instead: 5 becomes -4.
            p.heading[1] = RoomS16(AtOrBelowFloor(p.y) ? 1 - p.heading[1] : p.heading[1] - 1);
            return p.timer > 23 ? 1 : 0;
        case kSceneE22Ember:
            MoveBy(p);
            Damp(p, 31, 32, false);
            if (AtOrBelowFloor(p.y)) p.heading[1] = RoomS16(-p.heading[1]);
            return p.timer > 15 ? 1 : 0;
        default:
            return p.timer > 23 ? 1 : 0;
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    const GteShortVector at = At(p);
    if (p.state == kSceneE22Spark) {
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, -1, -1, 32, 32);
        const RenderColor colour = FieldFx_TrackColor(g_SceneE22EmberDriftColorTrack, t);
        const GteRotation turn = RoomAttack_Turn(32 * t);
        const int32_t s = rcos(t * 1024 / 24) / 2;
        RoomAttack_Quads(at, s, s, 68, RoomAttack_Clut(0, -1, 6), 1, 128, &turn, &colour);
    } else if (p.state == kSceneE22Ember) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
        const GteRotation turn = RoomAttack_Turn(-32 * t);
        // The ember swells and shrinks over half a turn: 0 at the start, 6144 at step 8, about
        // 1198 at step 15.
        const int32_t s = rsin(128 * t) * 3 / 2;
        // Halving the timer holds each animation image for two steps.
        RoomAttack_Quads(at, s, s, Cells() * (t / 2) + 128, RoomAttack_Clut(0), 2, rsin(128 * t) / 160, &turn);
    } else {
        FieldFx_LoadCameraView();
        RoomAttack_SpriteBlock(64, 4, 3, 1, 11, -1, -1, 64, 64);
        const RenderColor colour = FieldFx_TrackColor(g_SceneE22EmberDriftColorTrack, t);
        // The spin comes from the effect's age, not the ring's timer, so rings of different ages
        // turn together.
        const GteRotation flat = RoomAttack_Flat(g_FieldFxCurrentAge * 64);
        // The ring closes in from 8192 towards 4096 while its brightness rises to 64 at step 12
        // and falls again.
        const int32_t s = rcos(t * 1024 / 24) / 2 * 2 + 4096;
        RoomAttack_Quads(at, s, s, 64, RoomAttack_Clut(0, -1, 2), 1, rsin(t * 2048 / 24) / 64, &flat, &colour);
    }
    return 0;
}

// ---- Ember column ----

int32_t SceneE22_EmberColumn(int32_t mode, void* record, intptr_t, int32_t) {
    // The record is just the player's position at creation. With no state or timer of its own,
    // everything below is timed by the effect's age.
    auto& anchor = *static_cast<GteShortVector*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        RoomAttack_OwnerSound(1500);
        FieldFx_PlaySoundAtOwner(1501, 128);
        anchor = RoomAttack_Player(0);
        RoomAttack_LaunchOwner();
        // Around age 16 some 32 wobbles, 16 glows and 4 flakes are alive together, about 52 of the
        // 60 records.
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 60, SceneE22_EmberColumnParticleCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        if (age < 28) Battle_HaltOnPositiveX();
        if (age <= 16) {
            for (int i = 0; i < 2; ++i) {
                RoomOrbitTrailParticle* p = Spawn(anchor, kSceneE22Wobble);
                if (p == nullptr) break;
                for (int k = 0; k < 3; ++k) p->heading[k] = RoomS16((RoomAttack_Rand() & 63) - 32);
            }
        }
        if (age <= 32) {
            if (RoomOrbitTrailParticle* p = Spawn(anchor, kSceneE22Glow)) {
                p->heading[0] = RoomS16(RoomAttack_Rand() % 40 - 20);
                p->heading[1] = RoomS16((RoomAttack_Rand() & 31) - 16);
                p->heading[2] = RoomS16(RoomAttack_Rand() % 40 - 20);
            }
            if ((age & 1) != 0) {
                if (RoomOrbitTrailParticle* p = Spawn(anchor, kSceneE22Flake)) {
                    for (int k = 0; k < 3; ++k) p->heading[k] = RoomS16(RoomAttack_Rand() % 48 - 24);
                }
            }
            // The halt was last renewed at age 27. The colours are reset at 28 and the hit lands
            // at 29, so keep the three in this order when changing the timing.
            if (age == 28) Battle_InitEntityColors();
            if (age == 29) RoomAttack_Hit(kRoomHitCounter25);
        }
        // The step at age 32 still spawns its last glow, then the task waits for the list to
        // empty.
        return age < 32 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    FieldFx_LoadCameraView();
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 5, 32, 32, 32);
    if (age <= 32) {
        // Half a turn over 32 frames takes the brightness from 0 to 128 at age 16 and back to 0.
        // Odd ages are cut to 15/16 for a slight flicker.
        int32_t g = rsin(64 * age) / 32;
        if ((age & 1) != 0) g = g * 15 / 16;
        const int32_t e = rsin(32 * age);
        // The glow and fan sit on the owner, looked up at each draw, while the ring below uses the
        // stored player position.
        const GteShortVector owner = RoomAttack_OwnerModel();
        // The glow doubles in size, from 3072 at age 0 to 6144 at age 32.
        const int32_t s = ((e / 2) * 3 + 6144) / 2;
        RoomAttack_Quads(owner, s, s, 70, RoomAttack_Clut(0, -1, 7), 1, g);
        FieldFx_DrawStarFan(&owner, 800, 600, 16, nullptr, 4096, 4096, &g_SceneE22EmberColumnColor, nullptr, g, 1);
        const GteShortVector floor{anchor.vx, RoomS16(g_RoomFloorY), anchor.vz, 0};
        const RenderColor outer = FieldFx_TrackColor(g_SceneE22EmberColumnColorTrack, age);
        FieldFx_DrawRingBand(&floor, 600, 900, 20, &g_SceneE22FlatTilt, e, e, nullptr, &outer, g / 2, 1);
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 8, -1, -1);
    return 0;
}

int32_t SceneE22_EmberColumnParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.timer;
        const int32_t t = p.timer;
        MoveBy(p);
        if (p.state == kSceneE22Wobble) {
            Damp(p, 127, 128, false);
            if (AtOrBelowFloor(p.y)) p.heading[1] = RoomS16(-p.heading[1]);
            // The sway is added to the position rather than the heading, so damping and the floor
            // bounce do not affect it. It repeats every 16 steps, twice in a wobble's life.
            p.x = RoomS16(p.x + rsin(256 * t) * 40 / 4096);
            p.y = RoomS16(p.y + rcos(256 * t) * 40 / 4096);
            return t > 31 ? 1 : 0;
        }
        Damp(p, 127, 128, true);
        // Glows live 16 steps and flakes 8, and neither is tested against the floor.
        return t > (p.state == kSceneE22Glow ? 15 : 7) ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    const GteShortVector at = At(p);
    if (p.state == kSceneE22Wobble) {
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, -1, -1, 32, 32);
        const RenderColor colour = FieldFx_TrackColor(g_SceneE22EmberColumnColorTrack, t);
        const GteRotation turn = RoomAttack_Turn(32 * t);
        const int32_t s = rcos(32 * t) / 2 + 2048;
        RoomAttack_Quads(at, s, s, Cells() + 100, RoomAttack_Clut(0, -1, 4), 1, 128, &turn, &colour);
    } else if (p.state == kSceneE22Glow) {
        RoomAttack_SpriteBlock(64, 4, 3, 1, 11, -1, -1, 64, 64);
        const RenderColor colour = FieldFx_TrackColor(g_SceneE22EmberColumnColorTrack, t * 8 / 3);
        const GteRotation turn = RoomAttack_Turn(60 * t);
        // The glow grows from 4096 to about three times that over its 16 steps.
        const int32_t s = rsin(64 * t) * 2 + 4096;
        // 1204, not 1024: the glow's fade runs a little past a quarter turn.
        RoomAttack_Quads(at, s, s, 64, RoomAttack_Clut(0, -1, 2), 1, rcos(t * 1204 / 16) / 128, &turn, &colour);
    } else {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
        const GteRotation turn = RoomAttack_Turn(60 * t);
        RoomAttack_Quads(at, 6144, 6144, t * Cells() + 128, RoomAttack_Clut(0, 3), 1, 64, &turn);
    }
    return 0;
}

// ---- Player gate and ring burst ----

int32_t SceneE22_PlayerGate(int32_t mode, void*, intptr_t, int32_t) {
    // This waits for the enemy's touch to land, for up to 100 frames. Both outcomes set variable
    // 1; only a landed touch sets variable 2, which the ring burst tests. Without a player state
    // only the timeout can end it.
    FieldActorState* player = PlayerState();
    if (mode == FIELDFX_TASK_CREATE) {
        SetVariable(1, 0);
        SetVariable(2, 0);
        // Clearing the flag first keeps a touch that landed before this attack from opening the
        // gate at once.
        if (player != nullptr) player->flags &= ~kSceneE22TouchLanded;
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP) return 0;
    if (player != nullptr && (player->flags & kSceneE22TouchLanded) != 0) {
        SetVariable(1, 1);
        SetVariable(2, 1);
        return FIELDFX_TASK_END;
    }
    // The flag is tested before the age, so a touch seen on the very step of the timeout still
    // counts.
    if (g_FieldFxCurrentAge < 100) return 0;
    SetVariable(1, 1);
    SetVariable(2, 0);
    return FIELDFX_TASK_END;
}

// All particles are spawned in the first frames and the rest is playback. The centre is fixed at
// creation, so the burst does not follow the player.
int32_t SceneE22_RingBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomOrbitRingBurst*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r.counterA = 0;
        r.counterB = 0;
        r.sweep = 1;
        const GteShortVector c = RoomAttack_Player(0);
        r.x = c.vx;
        r.y = c.vy;
        r.z = c.vz;
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 24, SceneE22_RingBurstParticleCallback);
    }
    const GteShortVector centre{r.x, r.y, r.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        // The gate ran out of time: the touch attack never landed.
        if (Variable(2) == 0) return FIELDFX_TASK_END;
        if (age == 2) {
            RoomAttack_OwnerSound(1492);
            FieldFx_PlaySoundAtOwner(1493, 128);
        }
        if (age <= 2) {
            for (int i = 0; i < 2; ++i) {
                RoomOrbitTrailParticle* p = Spawn(centre, kSceneE22Spark);
                if (p == nullptr) break;
                // For sparks the heading is a velocity. For the streaks and blades below it holds
                // angles, with the reach kept in the radius.
                for (int k = 0; k < 3; ++k) p->heading[k] = RoomS16(RoomAttack_Rand() % 60 - 30);
            }
            for (int i = 0; r.sweep != 0 && i < 5; ++i) {
                RoomOrbitTrailParticle* p = Spawn(centre, kSceneE22Streak);
                if (p == nullptr) break;
                RandomHeading(*p);
                // Streak reach is 512 to 1535, and blade reach below is 1024 to 3071.
                p->radius = RoomS16((RoomAttack_Rand() & 1023) + 512);
            }
            for (int i = 0; i < 5; ++i) {
                RoomOrbitTrailParticle* p = Spawn(centre, kSceneE22Blade);
                if (p == nullptr) break;
                RandomHeading(*p);
                p->radius = RoomS16((RoomAttack_Rand() & 2047) + 1024);
            }
        }
        // Streaks live longest, 24 steps, so those spawned at age 2 are finished before the task
        // ends at 28.
        return age > 27 ? FIELDFX_TASK_END : 0;
    }
    FieldFx_LoadCameraView();
    RoomAttack_SpriteBlock(64, 4, 3, 1, 11, 0, 32, 64, 64);
    if (age <= 20) {
        // A quarter turn over 20 frames: the glow grows from 4096 to 8192 and the ring opens from
        // 0 to 4096, while the brightnesses fall to 0 at age 20.
        const int32_t a = age * 1024 / 20;
        RoomAttack_Quads(centre, rsin(a) + 4096, rsin(a) + 4096, 4, RoomAttack_Clut(0, -1, 3), 1, rcos(a) / 64);
        FieldFx_DrawStarFan(&centre, 800, 800, 12, nullptr, 4096, 4096, &g_SceneE22RingBurstHaloColor, nullptr,
                            rcos(a) / 32, 1);
        const GteRotation flat = RoomAttack_Flat(0);
        FieldFx_DrawRingBand(&centre, 1100, 1400, 20, &flat, rsin(a), rsin(a), nullptr, &g_SceneE22RingBurstRingColor,
                             rcos(a) / 64, 1);
    }
    // Streaks and blades are drawn from this shared point, not from their own positions. It must
    // be written before they are drawn, or they start from whatever it held before.
    g_SceneE22BurstAnchor = centre;
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
    return 0;
}

int32_t SceneE22_RingBurstParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.timer;
        switch (p.state) {
        case kSceneE22Streak:
            // Changing the angles makes the streak sweep round the anchor. The second angle gains
            // 24 a step, 576 of 4096 over its life, or about 50 degrees.
            p.heading[0] = RoomS16(p.heading[0] + 4);
            p.heading[1] = RoomS16(p.heading[1] + 24);
            return p.timer > 23 ? 1 : 0;
        case kSceneE22Spark:
            MoveBy(p);
            Damp(p, 127, 128, false);
            // Here the vertical speed gains 1 a step, so these sparks fall, unlike the ember
            // drift's. At the floor a speed of 10 becomes -11.
            p.heading[1] = RoomS16(AtOrBelowFloor(p.y) ? -p.heading[1] - 1 : p.heading[1] + 1);
            return p.timer > 15 ? 1 : 0;
        default:
            p.heading[0] = RoomS16(p.heading[0] + 2);
            return p.timer > 7 ? 1 : 0;
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    const GteShortVector anchor = g_SceneE22BurstAnchor;
    if (p.state == kSceneE22Streak) {
        const int32_t w = rsin(t * 1024 / 24);
        // The streak starts at half its radius and nears full length: a radius of 1000 gives 500
        // at step 0.
        const GteShortVector tip = Along(anchor, Heading(p), p.radius * ((w + 4096) / 2) / 4096);
        FieldFx_LoadCameraView();
        const RenderColor colour = FieldFx_TrackColor(g_SceneE22RingBurstParticleColorTrack, t);
        FieldFx_DrawGlowLine(&anchor, &tip, &colour, nullptr, 128, 0, 1);
    } else if (p.state == kSceneE22Spark) {
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        const GteRotation turn = RoomAttack_Turn(32 * t);
        const int32_t s = rsin(64 * t) + 2048;
        // The added 40 keeps the brightness positive once the cosine passes a quarter turn: 72 at
        // step 0, about 35 at step 15.
        RoomAttack_Quads(At(p), s, s, Cells() * (t / 2) + 128, RoomAttack_Clut(0), 1, rcos(t * 1204 / 16) / 128 + 40,
                         &turn);
    } else {
        FieldFx_LoadCameraView();
        const GteRotation heading = Heading(p);
        // The blade lengthens from three quarters of its radius to almost all of it, while its
        // other dimension narrows from 240 to about 46 at step 7.
        FieldFx_DrawRotatedTriangle(&anchor, &heading, p.radius * (rsin(128 * t) / 4 + 3072) / 4096,
                                    rcos(128 * t) * 240 / 4096, &g_SceneE22RingBurstTriangleColor, nullptr, nullptr,
                                    rcos(128 * t) / 32, 1);
    }
    return 0;
}
