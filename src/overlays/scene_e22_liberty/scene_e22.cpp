// Event scene E22's module: its tables, state and reset, its initialize
// callbacks, and the swirl bolt's four stages (swirl ring, twist model,
// sweep bolt, quake blast). The other programs are in scene_e22_attacks.cpp.
#include "scene_e22_liberty/scene_e22.h"

#include "battle/battle_parts.h"
#include "entity/entity.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "room_lib/module_draw.h"
#include "room_lib/room_module.h"
#include "scene_e22_liberty/scene_e22_internal.h"

// ---- Task scripts and programs ----

const uint16_t g_SceneE22LinkBeamProgramAScript[] = {1, 6, 64, 1, 0, 0, 2, 1, 0, 4, 17, 0, 1, 0, 1, 2, 1, 0, 0, 0, 0};
const uint16_t g_SceneE22LinkBeamProgramBScript[] = {1, 6, 78, 1, 0, 1, 2, 1, 0, 4, 17, 0, 1, 0, 0, 2, 1, 0, 0, 0, 0};
const uint16_t g_SceneE22EmberDriftProgramScript[] = {5, 0, 0, 1, 6, 65, 4, 20, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_SceneE22EmberColumnProgramScript[] = {5, 0, 0, 1, 6, 66, 4, 20, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_SceneE22SwirlBoltProgramScript[] = {5, 0, 0, 1, 6, 77, 4, 32, 0, 2, 0, 0, 4, 14, 0, 2, 1, 0,
                                                     4, 50, 0, 2, 2, 0, 4, 40, 0, 2, 3, 0, 0, 0, 0};
const uint16_t g_SceneE22RingBurstProgramScript[] = {1, 6, 80, 1, 1, 0, 2, 2, 0, 4, 1, 1, 2, 0, 0, 0, 0, 0};

const FieldFxTaskProgram g_SceneE22LinkBeamProgramA = {
    {{nullptr, SceneE22_LinkBeam}, {0, sizeof(SceneE22LinkBeam)}},
    SceneE22_GetBurstAnchor,
    g_SceneE22LinkBeamProgramAScript,
};
// Programs A and B share the callback, the record size and the anchor callback, so only the script
// tells them apart. A change to `SceneE22_LinkBeam` or its record reaches both.
const FieldFxTaskProgram g_SceneE22LinkBeamProgramB = {
    {{nullptr, SceneE22_LinkBeam}, {0, sizeof(SceneE22LinkBeam)}},
    SceneE22_GetBurstAnchor,
    g_SceneE22LinkBeamProgramBScript,
};
const FieldFxTaskProgram g_SceneE22EmberDriftProgram = {
    {{SceneE22_EmberDrift}, {16}},
    SceneE22_EmberDriftConfigure,
    g_SceneE22EmberDriftProgramScript,
};
const FieldFxTaskProgram g_SceneE22EmberColumnProgram = {
    {{SceneE22_EmberColumn}, {sizeof(GteShortVector)}},
    SceneE22_EmberColumnConfigure,
    g_SceneE22EmberColumnProgramScript,
};
// Callbacks and record sizes pair up by index, and each callback casts its record to its own type,
// so reorder or resize the two lists together. The initialize callback's return value is the
// address of `g_SceneE22BlastTarget`, which the sweep and quake stages read through `Target`.
const FieldFxTaskProgram g_SceneE22SwirlBoltProgram = {
    {{SceneE22_SwirlRing, SceneE22_TwistModel, SceneE22_SweepBolt, SceneE22_QuakeBlast},
     {sizeof(SceneE22SwirlRing), 32, sizeof(SceneE22SweepBolt), sizeof(SceneE22QuakeBlast)}},
    SceneE22_ConfigureBlastTarget,
    g_SceneE22SwirlBoltProgramScript,
};
// The null middle entry and the gate both have size 0, so the gate's callback has no record of its
// own to keep state in.
const FieldFxTaskProgram g_SceneE22RingBurstProgram = {
    {{SceneE22_RingBurst, nullptr, SceneE22_PlayerGate}, {16, 0, 0}},
    SceneE22_GetBurstAnchor,
    g_SceneE22RingBurstProgramScript,
};

// ---- Constants ----

const GteShortVector g_SceneE22JointAnchor = {0, 0, -140, 0};
const GteShortVector g_SceneE22JointOrigin = {0, 0, 0, 0};
// Angles run 4096 to the full circle, so 1024 is a quarter turn about x. It lays the quake's floor
// sprite and ring band flat instead of upright.
const GteRotation g_SceneE22FlatTilt = {1024, 0, 0, 1};
const GteRotation g_SceneE22ZeroSpin = {0, 0, 0, 0};
const RenderColor g_SceneE22SwirlRingColor = {190, 110, 200};
const RenderColor g_SceneE22BoltColor = {140, 50, 200};
const RenderColor g_SceneE22SweepBoltHaloColor = {140, 140, 200};
const RenderColor g_SceneE22TwistBeamColorA = {240, 180, 240};
const RenderColor g_SceneE22TwistBeamColorB = {100, 0, 200};
const RenderColor g_SceneE22QuakeFlashColor = {240, 200, 220};

FieldFxTrackStore g_SceneE22SwirlRingParticleColorTrack = {{0, 0}, {{240, 200, 240, 6, 0, 0}, {200, 50, 170, 0, 0, 0}}};
FieldFxTrackStore g_SceneE22TwistTrailColorTrack = {
    {0, 0}, {{160, 50, 200, 12, 0, 0}, {80, 0, 200, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_SceneE22TwistBeamColorTrack = {
    {0, 0}, {{160, 50, 200, 12, 0, 0}, {80, 0, 200, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_SceneE22QuakeColorTrack = {
    {0, 0}, {{220, 200, 240, 12, 0, 0}, {190, 100, 200, 16, 0, 0}, {100, 0, 200, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};

// ---- State ----

GteShortVector g_SceneE22BurstAnchor;
// Written by `SceneE22_ConfigureBlastTarget` and read through `Target`. The sweep and quake stages
// copy the position when they are created, but the quake reads the radius later, at its hit test.
SceneE22QuakeTarget g_SceneE22BlastTarget;
// Shared by the twist and sweep stages: each fetches it on creation and `DrawBolt` reads it, so
// the model must be fetched before either stage draws.
FieldTexturedModel* g_SceneE22BoltModel;
FieldTexturedModel* g_SceneE22QuakeModel0;
FieldTexturedModel* g_SceneE22QuakeModel1;
// Crack particles stay alive while this is 0. The sweep bolt clears it on creation, so a value
// left from an earlier run can't end the new cracks on their first step.
int16_t g_SceneE22TwistBeamStop;

// Puts the module's shared state back to zero and null. The model pointers can be dropped because
// the stages that draw with them fetch them again on creation.
void SceneE22_ResetModule() {
    g_SceneE22BurstAnchor = GteShortVector{};
    g_SceneE22BlastTarget = SceneE22QuakeTarget{};
    g_SceneE22BoltModel = nullptr;
    g_SceneE22QuakeModel0 = nullptr;
    g_SceneE22QuakeModel1 = nullptr;
    g_SceneE22TwistBeamStop = 0;
}

// ---- Initialize callbacks ----

intptr_t SceneE22_ConfigureBlastTarget(int32_t command, intptr_t value, intptr_t, intptr_t) {
    // Position and radius arrive by separate commands: 1 takes a snapshot of the player's
    // position, which does not follow the player afterwards, and any other command changes only
    // the radius. Neither disturbs what the other stored.
    if (command == 1) {
        const GteShortVector p = RoomAttack_Player(1);
        g_SceneE22BlastTarget.x = p.vx;
        g_SceneE22BlastTarget.y = p.vy;
        g_SceneE22BlastTarget.z = p.vz;
    } else {
        // Keeps the radius at 1 or more: a value of 0 or -5 is stored as 1, and 600 stays 600.
        g_SceneE22BlastTarget.radius = value > 0 ? int32_t(value) : 1;
    }
    // The address of the live global is returned, not a copy, so a stage holding it as its
    // argument sees later sends.
    return reinterpret_cast<intptr_t>(&g_SceneE22BlastTarget);
}

// This callback and the two below ignore their arguments and return the same address, so the link
// beams, the ring burst and both ember programs work from one anchor. Moving the anchor affects
// them all.
intptr_t SceneE22_GetBurstAnchor(int32_t, intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(&g_SceneE22BurstAnchor);
}
intptr_t SceneE22_EmberColumnConfigure(int32_t, intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(&g_SceneE22BurstAnchor);
}
intptr_t SceneE22_EmberDriftConfigure(int32_t, intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(&g_SceneE22BurstAnchor);
}

// ---- What the programs share ----

namespace scene_e22 {

GteShortVector Along(const GteShortVector& from, const GteRotation& angles, int32_t distance) {
    GteShortVector turn{angles.vx, angles.vy, angles.vz, 0};
    GteShortVector v{};
    // The distance is narrowed to 16 bits, so it must stay within -32768 to 32767. A negative
    // distance gives a point behind `from`, which the sweep bolt uses to start 5120 units back.
    FieldFx_AnglesToVector(&turn, int16_t(distance), &v);
    return GteShortVector{RoomS16(from.vx + v.vx), RoomS16(from.vy + v.vy), RoomS16(from.vz + v.vz), 0};
}

GteShortVector At(const RoomOrbitTrailParticle& p) { return GteShortVector{p.x, p.y, p.z, 0}; }

GteRotation Heading(const RoomOrbitTrailParticle& p) {
    return GteRotation{p.heading[0], p.heading[1], p.heading[2], 0};
}

// Takes a record from the running task's list, so that list must have been made for
// `RoomOrbitTrailParticle`. The whole record is overwritten, leaving nothing of an earlier
// particle, and callers then fill in heading and radius. The result can be null, so test it before
// use.
RoomOrbitTrailParticle* Spawn(const GteShortVector& at, int16_t kind) {
    auto* p = RoomAttack_Take<RoomOrbitTrailParticle>();
    if (p != nullptr) *p = RoomOrbitTrailParticle{at.vx, at.vy, at.vz, 0, {0, 0, 0, 0}, kind, 0};
    return p;
}

// Only the three direction angles are drawn at random; `heading[3]`, the winding angle of trail
// particles, is left as it was.
void RandomHeading(RoomOrbitTrailParticle& p) {
    p.heading[0] = RoomS16(RoomAttack_Rand());
    p.heading[1] = RoomS16(RoomAttack_Rand());
    p.heading[2] = RoomS16(RoomAttack_Rand());
}

// Here `heading` holds a velocity in units per step, not angles, so a particle kind must use it
// one way or the other throughout.
void MoveBy(RoomOrbitTrailParticle& p) {
    p.x = RoomS16(p.x + p.heading[0]);
    p.y = RoomS16(p.y + p.heading[1]);
    p.z = RoomS16(p.z + p.heading[2]);
}

// Scales the velocity by `keep / of`. Division truncates toward zero, so with `keep` below `of`
// small speeds of either sign die out: at 7 of 8, 100 becomes 87 and -1 becomes 0. With `vertical`
// false the y speed is kept whole.
void Damp(RoomOrbitTrailParticle& p, int32_t keep, int32_t of, bool vertical) {
    p.heading[0] = RoomS16(p.heading[0] * keep / of);
    if (vertical) p.heading[1] = RoomS16(p.heading[1] * keep / of);
    p.heading[2] = RoomS16(p.heading[2] * keep / of);
}

int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }

// Gives the stages their flicker: brightness drops to three quarters on odd ages, and the sweep
// bolt's shake changes sign with it.
bool OddAge() { return (g_FieldFxCurrentAge & 1) != 0; }

const SceneE22QuakeTarget& Target(intptr_t argument) {
    // A stage started before any send has no argument yet: it aims where
    // the module's target stands.
    return argument != 0 ? *reinterpret_cast<const SceneE22QuakeTarget*>(argument) : g_SceneE22BlastTarget;
}

}  // namespace scene_e22

using namespace scene_e22;

namespace {

constexpr RenderColor kGrey = {128, 128, 128};

GteShortVector Tip(const GteShortVector& position, const GteRotation& heading) { return Along(position, heading, 320); }

// The bolt model at `position` along `heading`, its colours x g / 128.
void DrawBolt(const GteRotation& heading, const GteShortVector& position, int32_t g) {
    RoomAttack_SpriteBlock(-1, -1, 3, 1, 11, -1, -1, -1, -1);
    FieldFx_ModelSetTexture(FieldFx_TexturePage(11) | GetTPage(0, 1, 0, 0), RoomAttack_Clut(0, -1, 3));
    FieldFx_ModelSetSemiTrans(1);
    // The model is drawn half a turn (2048) about x away from the heading. Only this copy is
    // turned, so movement and `Tip` still use the true heading. A scale of 682 out of 4096 is
    // about one sixth.
    const GteShortVector turn{RoomS16(heading.vx + 2048), heading.vy, heading.vz, 0};
    RoomLib_DrawModelPlaced(g_SceneE22BoltModel, turn, position, 682, 682, 682, g);
}

// A trail particle at the bolt's tip: it winds round the bolt's path.
void Trail(const GteShortVector& tip, const GteRotation& heading) {
    RoomOrbitTrailParticle* p = Spawn(tip, kSceneE22Trail);
    if (p == nullptr) return;
    // The greatest winding radius lies between 384 and 639. The first three angles keep the bolt's
    // direction as the axis, and the fourth is a random starting angle round it, so successive
    // particles don't line up.
    p->radius = RoomS16((RoomAttack_Rand() & 255) + 384);
    p->heading[0] = heading.vx;
    p->heading[1] = heading.vy;
    p->heading[2] = heading.vz;
    p->heading[3] = RoomS16(RoomAttack_Rand());
}

// Advances the winding angle by 32 and returns true on the 32nd step, when the particle should be
// released. `DrawTrail` divides its quarter-turn curves over the same 32 steps, so change both
// together.
bool StepTrail(RoomOrbitTrailParticle& p) {
    p.heading[3] = RoomS16(p.heading[3] + 32);
    ++p.timer;
    return p.timer >= 32;
}

void DrawTrail(const RoomOrbitTrailParticle& p, FieldFxTrackStore& track) {
    const int32_t t = p.timer;
    const GteShortVector at = At(p);
    const GteShortVector angles{p.heading[0], p.heading[1], p.heading[2], 0};
    GteShortVector point{};
    // The winding radius grows along a sine while the sprite below shrinks along a cosine. With
    // `radius` 500 at t = 16, the angle is 512 and the sine 2896, giving an offset of 353 and a
    // sprite size of 4344, down from 6144.
    FieldFx_OffsetPointByAngles(&at, &point, 200, &angles, p.radius * rsin(32 * t) / 4096, p.heading[3]);
    point.pad = 0;
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, -1, -1, 32, 32);
    const RenderColor colour = FieldFx_TrackColor(track, t);
    // `heading[3]` has grown by 32 a step, so taking off 30 per step leaves a sprite turn of just
    // 2 a step: a particle that started at angle h is drawn at h + 2t while it winds round much
    // faster.
    const GteRotation turn = RoomAttack_Turn(p.heading[3] - 30 * t);
    const int32_t s = rcos(32 * t) * 3 / 2;
    RoomAttack_Quads(point, s, s, Cells() + 100, RoomAttack_Clut(0, -1, 6), 1, 128, &turn, &colour);
}

}  // namespace

// ---- Swirl ring ----

int32_t SceneE22_SwirlRing(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE22SwirlRing*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r = SceneE22SwirlRing{};
        RoomAttack_TableSound(1494, RoomAttack_OwnerTag());
        RoomAttack_TableSound(1495, 128);
        // The joint's position is read once, so the ring stays where the charge began even if the
        // owner moves.
        const GteShortVector c =
            RoomAttack_Joint(0, g_SceneE22JointAnchor.vx, g_SceneE22JointAnchor.vy, g_SceneE22JointAnchor.vz);
        r.x = c.vx;
        r.y = c.vy;
        r.z = c.vz;
        // The 40 records match what the stage asks for: four converging particles on each of eight
        // steps, then eight rays.
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 40, SceneE22_SwirlRingParticleCallback);
    }
    const GteShortVector charge{r.x, r.y, r.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        ++r.timer;
        if (r.state == 0) {
            // A quarter turn takes 15 frames, so the glow rises and falls within the 30-frame
            // charge: at 15 the sine is 4096 and the glow 128, and at 30 the angle is 2048 and the
            // glow back to 0, just as the state changes.
            const int32_t a = r.timer * 1024 / 15;
            r.glow = RoomS16(rsin(a) / 32);
            r.ring = RoomS16(rcos(a) + 1024);
            if (r.timer <= 8) {
                for (int i = 0; i < 4; ++i) {
                    RoomOrbitTrailParticle* p = Spawn(charge, kSceneE22Converge);
                    if (p == nullptr) break;
                    // Start points are scattered by -128 to 127 on each axis, so the particles
                    // close in on slightly different centres. The radius set below is the distance
                    // they start from, 1400 to 2423.
                    p->x = RoomS16(p->x + (RoomAttack_Rand() & 255) - 128);
                    p->y = RoomS16(p->y + (RoomAttack_Rand() & 255) - 128);
                    p->z = RoomS16(p->z + (RoomAttack_Rand() & 255) - 128);
                    p->radius = RoomS16((RoomAttack_Rand() & 1023) + 1400);
                    RandomHeading(*p);
                }
            }
            if (r.timer == 30) {
                r.state = 1;
                r.timer = 0;
                for (int i = 0; i < 8; ++i) {
                    RoomOrbitTrailParticle* p = Spawn(charge, kSceneE22Ray);
                    if (p == nullptr) break;
                    RandomHeading(*p);
                }
            }
            return 0;
        }
        // The release lasts 20 frames: the glow falls from 128 to 0 while the ring opens from 0 to
        // 4096. The task ends as the glow runs out, so the divisor and the end test belong
        // together.
        const int32_t a = r.timer * 1024 / 20;
        r.glow = RoomS16(rcos(a) / 32);
        r.ring = RoomS16(rsin(a));
        return r.timer >= 20 ? FIELDFX_TASK_END : 0;
    }
    FieldFx_LoadCameraView();
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, -1, 32, 32);
    if (r.state == 0) {
        const int32_t b = OddAge() ? r.glow * 3 / 4 : r.glow;
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 32, -1, -1);
        FieldFx_DrawStarFan(&charge, 800, 700, 16, nullptr, 4096, 4096, &g_SceneE22SwirlRingColor, nullptr, b, 1);
        const GteRotation turn = RoomAttack_Turn(16 * r.timer);
        const int32_t cell = 100 + ((r.timer & 1) != 0 ? Cells() : 0);
        RoomAttack_Quads(charge, 4096, 4096, cell, RoomAttack_Clut(0, 3, 4), 1, b, &turn);
    } else {
        // One frame of full tint comes first, then a second rise: about 0, 63, 110 and 128 at
        // frames 2 to 5, after which the tint stops.
        if (r.timer == 1) {
            FieldFx_DrawScreenTint(&g_SceneE22SwirlRingColor, 128, 2, 8);
        } else if (r.timer >= 2 && r.timer <= 5) {
            FieldFx_DrawScreenTint(&g_SceneE22SwirlRingColor, rsin((r.timer - 2) * 1024 / 3) / 32, 1, 8);
        }
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 32, -1, -1);
        FieldFx_DrawRingBand(&charge, 1100, 1500, 24, nullptr, r.ring, r.ring, nullptr, &g_SceneE22SwirlRingColor,
                             r.glow / 2, 1);
        RoomAttack_Quads(charge, r.ring + 4096, r.ring + 4096, 68, RoomAttack_Clut(0, -1, 6), 1, r.glow);
    }
    // Sprite settings outlast the call that makes them. The branches above put 32 in the seventh
    // place, and this sets it to 4 again so that later drawing doesn't take over their value.
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 4, -1, -1);
    return 0;
}

// Returning 1 from the step releases the particle. Rays last 12 steps and converging particles 24,
// the same numbers that divide the quarter turns in the draw code, so each has shrunk to almost
// nothing when it goes.
int32_t SceneE22_SwirlRingParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.timer;
        if (p.state == kSceneE22Ray) {
            p.heading[0] = RoomS16(p.heading[0] + 8);
            p.heading[1] = RoomS16(p.heading[1] + 12);
            return p.timer > 11 ? 1 : 0;
        }
        p.heading[0] = RoomS16(p.heading[0] + 29);
        p.heading[1] = RoomS16(p.heading[1] + 11);
        return p.timer > 23 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    const GteShortVector at = At(p);
    const GteRotation heading = Heading(p);
    if (p.state == kSceneE22Ray) {
        FieldFx_LoadCameraView();
        const RenderColor colour = FieldFx_TrackColor(g_SceneE22SwirlRingParticleColorTrack, t);
        FieldFx_DrawRotatedTriangle(&at, &heading, 2000, rcos(t * 1024 / 12) / 8, &colour, nullptr, nullptr, 128, 1);
        return 0;
    }
    const int32_t a = t * 1024 / 24;
    // The distance falls from `radius` to 0 along a cosine, so the particle closes in on its start
    // point: a radius of 2000 gives 1414 at t = 12. The step also turns the heading, which bends
    // the path into a spiral. Size shrinks as brightness grows.
    const GteShortVector point = Along(at, heading, rcos(a) * p.radius / 4096);
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, -1, -1, 32, 32);
    const GteRotation turn = RoomAttack_Turn(32 * t);
    RoomAttack_Quads(point, rcos(a) * 2, rcos(a) * 2, Cells() + 100, RoomAttack_Clut(0, 3, 4), 1, rsin(a) / 32, &turn);
    return 0;
}

// ---- Twist model ----

int32_t SceneE22_TwistModel(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE22TwistModel*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.state = 0;
        r.timer = 0;
        r.reserved1C = 0;
        g_SceneE22BoltModel = RoomLib_ModuleModel(kSceneE22BoltModelKey);
        r.position = RoomAttack_Joint(0, g_SceneE22JointAnchor.vx, g_SceneE22JointAnchor.vy, g_SceneE22JointAnchor.vz);
        r.origin = r.position;
        const GteShortVector look = RoomAttack_JointAngles(0);
        // The bolt's aim is the joint's facing at creation with fixed offsets in x and y. It is
        // not updated, so the later flight is a straight line.
        r.heading = GteRotation{RoomS16(look.vx - 544), RoomS16(look.vy - 128), look.vz, 0};
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 24, SceneE22_TwistTrailCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        switch (r.state) {
        case 0:
            // The fade-in takes 16 steps but the timer stops at 15, which keeps the drawn angle 64
            // * t below a quarter turn. The last brightness, about 127, then meets the flight's
            // opening 128 without a visible jump.
            if (r.timer + 1 > 15) {
                r.state = 1;
                r.timer = 0;
            } else {
                ++r.timer;
            }
            return 0;
        case 1:
            ++r.timer;
            // The trail particle is left at the tip before the bolt moves on. Sixteen steps of 160
            // units carry the bolt 2560 units in all.
            Trail(Tip(r.position, r.heading), r.heading);
            r.position = Along(r.position, r.heading, 160);
            if (r.timer > 15) {
                r.state = 2;
                r.timer = 0;
            }
            return 0;
        default:
            // The bolt is no longer drawn, but the task stays until its list is empty, because
            // trail particles live 32 steps and would otherwise be cut short.
            return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        }
    }
    FieldFx_LoadCameraView();
    const int32_t t = r.timer;
    if (r.state == 0) {
        int32_t g = rsin(64 * t) / 32;
        if (OddAge()) g = g * 3 / 4;
        DrawBolt(r.heading, r.position, g);
    } else if (r.state == 1) {
        // Brightness falls only halfway during the flight, from 128 at t = 0 towards 64, so the
        // bolt is still lit when it vanishes.
        int32_t g = (rcos(64 * t) / 2 + 2048) / 32;
        if (OddAge()) g = g * 3 / 4;
        DrawBolt(r.heading, r.position, g);
        const GteShortVector tip = Tip(r.position, r.heading);
        RoomAttack_SpriteBlock(64, 4, 3, 1, 11, 0, 40, 64, 64);
        const GteRotation turn = RoomAttack_Turn(32 * t);
        RoomAttack_Quads(tip, 4096, 4096, 4, RoomAttack_Clut(0, 3, 3), 1, g / 2, &turn);
        const int32_t s = rsin(64 * t) + 4096;
        FieldFx_DrawStarFan(&tip, 1100, 1500, 32, nullptr, s, s, &g_SceneE22BoltColor, nullptr, g, 1);
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        FieldFx_DrawPulledSprite(&tip, 4096, 4096, Cells() + 100, RoomAttack_Clut(0, -1, 4), 1, g, nullptr, 1536);
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
        FieldFx_DrawPulledSprite(&tip, 6144, 6144, 2, RoomAttack_Clut(64, 3), 1, g, nullptr, 2560);
        RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
        FieldFx_DrawPulledSprite(&tip, 6144, 6144, 4, RoomAttack_Clut(80), 1, g, nullptr, 3584);
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 4, -1, -1);
    return 0;
}

// The particle kind needs no test here, since the twist model puts only trail particles in its
// list.
int32_t SceneE22_TwistTrailCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) return StepTrail(p) ? 1 : 0;
    if (mode == FIELDFX_TASK_DRAW) DrawTrail(p, g_SceneE22TwistTrailColorTrack);
    return 0;
}

// ---- Sweep bolt ----

int32_t SceneE22_SweepBolt(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<SceneE22SweepBolt*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.state = 0;
        r.timer = 0;
        r.reserved1C = 0;
        r.sweep = 0;
        g_SceneE22TwistBeamStop = 0;
        g_SceneE22BoltModel = RoomLib_ModuleModel(kSceneE22BoltModelKey);
        RoomAttack_LaunchOwner();
        const SceneE22QuakeTarget& target = Target(argument);
        // The target is copied once, so a position sent after creation doesn't move the strike.
        r.origin = GteShortVector{target.x, target.y, target.z, 0};
        r.position = r.origin;
        r.heading = GteRotation{-800, -512, 0, 0};
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 32, SceneE22_TwistBeamCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        // The bolt approaches from 5120 units behind the target, 320 nearer each step. On the 16th
        // step `sweep` is 15, the position is -320 and the tip, 320 ahead, touches the target as
        // the state changes to the impact.
        r.position = Along(r.origin, r.heading, 320 * r.sweep - 5120);
        const GteShortVector tip = Tip(r.position, r.heading);
        ++r.timer;
        if (r.state == 0) {
            ++r.sweep;
            Trail(tip, r.heading);
            if (r.timer > 15) {
                r.state = 1;
                r.timer = 0;
                RoomAttack_TableSound(1496, RoomAttack_OwnerTag());
                RoomAttack_TableSound(1497, 128);
            }
            return 0;
        }
        Battle_HaltOnPositiveX();
        if (r.timer <= 8) Geo_ClipAlternatingArcPoint(2, 8, r.timer);
        // Starts from the strike point again each step, so the shake below doesn't add up. The
        // jolt is at most 8 units, is 5 at count 12 and fades to 0 by count 24.
        r.position = r.origin;
        const int32_t jolt = rcos(r.timer * 1024 / 24) / 512;
        r.position.vy = RoomS16(r.position.vy + (OddAge() ? jolt : -jolt));
        if (r.timer <= 12) {
            if (RoomOrbitTrailParticle* p = Spawn(r.origin, kSceneE22Crack)) {
                // Only the y angle is set, the others staying 0 from `Spawn`, so cracks differ in
                // direction about the vertical but share one plane. Their size is 2000 to 3023.
                p->heading[1] = RoomS16(RoomAttack_Rand());
                p->radius = RoomS16((RoomAttack_Rand() & 1023) + 2000);
            }
        }
        if (r.timer >= 4 && r.timer <= 8) {
            // By count 8 the stage has asked for 16 trail particles, 8 cracks and 10 shards, 34 in
            // all, from a list made for 32. A null result is therefore an ordinary case here and
            // just means fewer shards.
            for (int i = 0; i < 2; ++i) {
                RoomOrbitTrailParticle* p = Spawn(r.origin, kSceneE22Shard);
                if (p == nullptr) break;
                p->heading[0] = RoomS16(RoomAttack_Rand() % 768 + 256);
                p->heading[1] = RoomS16(RoomAttack_Rand());
                p->heading[2] = RoomS16(RoomAttack_Rand());
            }
        }
        // Unlike the twist model, this stage ends outright at count 24 and doesn't wait for its
        // particles. The impact's brightness curve reaches 0 at the same count.
        if (r.timer > 23) {
            Battle_InitEntityColors();
            return FIELDFX_TASK_END;
        }
        return 0;
    }
    FieldFx_LoadCameraView();
    const int32_t t = r.timer;
    if (r.state == 0) {
        int32_t g = (rcos(64 * t) / 2 + 2048) / 32;
        if (OddAge()) g = g * 3 / 4;
        DrawBolt(r.heading, r.position, g);
        const GteShortVector tip = Tip(r.position, r.heading);
        RoomAttack_SpriteBlock(64, 4, 3, 1, 11, 0, 40, 64, 64);
        const GteRotation turn = RoomAttack_Turn(32 * t);
        RoomAttack_Quads(tip, 4096, 4096, 4, RoomAttack_Clut(0, 3, 3), 1, g / 2, &turn);
        const int32_t s = rsin(64 * t) + 4096;
        FieldFx_DrawStarFan(&tip, 1100, 1500, 32, nullptr, s, s, &g_SceneE22BoltColor, nullptr, g, 1);
    } else {
        const int32_t a = t * 1024 / 24;
        int32_t g = rcos(a) / 32;
        if (OddAge()) g = g * 3 / 4;
        DrawBolt(r.heading, r.position, g);
        const GteRotation spin = RoomAttack_Turn(32 * t);
        const int32_t s = rcos(a) + 4096;
        // The star and ring are centred on `origin`, not on the shaking `position`, so only the
        // bolt jolts. The star shrinks from double to single scale while the ring opens from
        // nothing.
        FieldFx_DrawStarFan(&r.origin, 1000, 50, 8, &spin, s, s, &g_SceneE22SweepBoltHaloColor, nullptr, g, 1);
        const GteRotation flat = RoomAttack_Flat(-32 * t);
        FieldFx_DrawRingBand(&r.origin, 2000, 4000, 16, &flat, rsin(a), rsin(a), nullptr, &g_SceneE22BoltColor, g, 1);
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 4, -1, -1);
    return 0;
}

// Serves the sweep bolt's three particle kinds, with shards as the default case. Trails and shards
// end by their own timers, 32 and 16 steps; a crack's timer only drives its flicker, and its end
// depends on `g_SceneE22TwistBeamStop`.
int32_t SceneE22_TwistBeamCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kSceneE22Trail:
            return StepTrail(p) ? 1 : 0;
        case kSceneE22Crack:
            ++p.timer;
            return g_SceneE22TwistBeamStop != 0 ? 1 : 0;
        default:
            p.heading[0] = RoomS16(p.heading[0] + 8);
            p.heading[1] = RoomS16(p.heading[1] + 12);
            ++p.timer;
            return p.timer > 15 ? 1 : 0;
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    if (p.state == kSceneE22Trail) {
        DrawTrail(p, g_SceneE22TwistBeamColorTrack);
        return 0;
    }
    FieldFx_LoadCameraView();
    const GteShortVector at = At(p);
    const GteRotation heading = Heading(p);
    if (p.state == kSceneE22Crack) {
        RoomAttack_SpriteBlock(-1, -1, 3, 0, 3, -1, -1, -1, -1);
        // The low bit of the crack's random angle picks one of two texture columns: 1000 gives 128
        // and 1001 gives 192. The step leaves a crack's heading alone, so it keeps the same
        // picture for life.
        const int32_t u = (p.heading[1] & 1) == 0 ? 128 : 192;
        FieldFx_DrawRotatedQuad(&at, &heading, p.radius, 190, u, 160, 64, 32, RoomAttack_Clut(32, 3), &kGrey, nullptr,
                                (p.timer & 1) != 0 ? 128 : 150, 1);
        return 0;
    }
    FieldFx_DrawRotatedTriangle(&at, &heading, 4100, rcos(64 * p.timer) / 8, &g_SceneE22TwistBeamColorA,
                                &g_SceneE22TwistBeamColorB, &g_SceneE22TwistBeamColorB, 128, 1);
    return 0;
}

// ---- Quake blast ----

int32_t SceneE22_QuakeBlast(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<SceneE22QuakeBlast*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.state = 0;
        r.timer = 0;
        RoomAttack_TableSound(1498, RoomAttack_OwnerTag());
        g_SceneE22QuakeModel0 = RoomLib_ModuleModel(kSceneE22QuakeModel0Key);
        g_SceneE22QuakeModel1 = RoomLib_ModuleModel(kSceneE22QuakeModel1Key);
        const SceneE22QuakeTarget& target = Target(argument);
        r.position = GteShortVector{target.x, target.y, target.z, 0};
        return RoomAttack_List(sizeof(SceneE22Effect), 32, SceneE22_QuakeSparkCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        ++r.timer;
        // The hit test runs once, on the sixth step. It uses the position saved at creation but
        // reads the radius now, so a radius sent in the meantime still counts.
        if (r.timer == 6) RoomAttack_HitWithin(r.position, Target(argument).radius, kRoomHitCounter33);
        // Six steps of four sparks make 24, within the list's 32. Sparks live 32 steps, so even
        // the last ones are finished before the stage ends at 40.
        if (r.timer <= 6) {
            for (int i = 0; i < 4; ++i) {
                auto* d = RoomAttack_Take<SceneE22Effect>();
                if (d == nullptr) break;
                // Sparks start within about 2048 units of the target in x and z. Coordinates are
                // kept as unsigned 16-bit values that wrap, and the draw code turns them back into
                // signed ones.
                d->x = uint16_t(r.position.vx + (RoomAttack_Rand() & 4095) - 2048);
                d->y = uint16_t(r.position.vy - (RoomAttack_Rand() & 127));
                d->z = uint16_t(r.position.vz + (RoomAttack_Rand() & 4095) - 2048);
                d->speed = RoomS16((RoomAttack_Rand() & 4095) + 2048);
                d->state = 0;
                d->frame = 0;
            }
        }
        return r.timer >= 40 ? FIELDFX_TASK_END : 0;
    }
    const int32_t t = r.timer;
    const int32_t d = t * 1024 / 40;
    int32_t g = rcos(d) / 32;
    if ((t & 1) != 0) g = g * 3 / 4;
    FieldFx_LoadCameraView();
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 41, -1, -1);
    // The flash goes from white to the quake colour just before the hit, then fades from frame 6:
    // 64 at first, 45 at frame 9 and 0 at frame 12.
    if (t <= 3) {
        constexpr RenderColor kWhite = {255, 255, 255};
        FieldFx_DrawScreenTint(&kWhite, 110, 2, 8);
    } else if (t <= 5) {
        FieldFx_DrawScreenTint(&g_SceneE22QuakeFlashColor, 128, 1, 8);
    } else if (t <= 12) {
        FieldFx_DrawScreenTint(&g_SceneE22QuakeFlashColor, rcos((t - 6) * 1024 / 6) / 64, 1, 8);
    }
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, -1, -1, 32, 32);
    // Uses the room's floor height instead of the target's y, so the glow lies on the floor even
    // if the player was above it when the target was taken.
    const GteShortVector floor{r.position.vx, RoomS16(g_RoomFloorY), r.position.vz, 0};
    RoomAttack_Quads(floor, 8192, 8192, 100, RoomAttack_Clut(0, 3, 4), 1, g, &g_SceneE22FlatTilt);
    const RenderColor colour = FieldFx_TrackColor(g_SceneE22QuakeColorTrack, t);
    FieldFx_DrawStarFan(&r.position, 1200, 1500, 16, nullptr, 4096, 4096, &colour, nullptr, g, 1);
    FieldFx_DrawRingBand(&r.position, 3000, 6000, 18, &g_SceneE22FlatTilt, rsin(d), rsin(d), nullptr, &colour, g, 1);
    RoomAttack_SpriteBlock(-1, -1, 3, -1, 3, -1, 4, -1, -1);
    const int32_t page = FieldFx_TexturePage(3) | GetTPage(0, 1, 0, 0);
    FieldFx_ModelSetTexture(page, RoomAttack_Clut(16, 3));
    FieldFx_ModelSetSemiTrans(1);
    // The scale grows from half to one and a half (2048 to 6144) over the 40 frames, while the
    // models' brightness falls to 0 along the matching cosine.
    const int32_t s = rsin(d) + 2048;
    RoomLib_DrawModelPlaced(g_SceneE22QuakeModel0, GteShortVector{0, RoomS16(rsin(d)), 0, 0}, r.position, s, 2 * s, s,
                            rcos(d) / 32 * 3 / 2);
    // A second copy of the same model forms a thinner, taller core: half the width, four times `s`
    // in height and twice the turning speed. At `s` = 2048 that is 1024 wide and 8192 high.
    RoomLib_DrawModelPlaced(g_SceneE22QuakeModel0, GteShortVector{0, RoomS16(2 * rsin(d)), 0, 0}, r.position, s / 2,
                            s / 2 * 8, s / 2, rcos(d) / 32);
    // The second model closes in and dims to 0 at frame 24, so the limit and the divisor must
    // agree; past a quarter turn the cosine would make the scale negative.
    if (t <= 24) {
        FieldFx_ModelSetTexture(page, RoomAttack_Clut(48, 3));
        const int32_t k = rcos(t * 1024 / 24);
        RoomLib_DrawModelPlaced(g_SceneE22QuakeModel1, GteShortVector{0, RoomS16(40 * t), 0, 0}, r.position, k, 4096, k,
                                k / 32);
    }
    // `SceneE22_QuakeSparkCallback` draws its quads without setting a sprite block itself, so the
    // settings left here matter to sparks drawn after this record.
    RoomAttack_SpriteBlock(16, 1, 3, 0, 3, 0, 4, 16, 16);
    return 0;
}

int32_t SceneE22_QuakeSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& d = *static_cast<SceneE22Effect*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++d.frame;
        // `speed` is in 4096ths of 24 units: 2048 moves a spark 12 units a step and 4096 moves it
        // 24. It also scales the sprite in the draw code, so faster sparks are larger.
        d.y = uint16_t(d.y - d.speed * 24 / 4096);
        return d.frame >= 32 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at{RoomS16(d.x), RoomS16(d.y), RoomS16(d.z), 0};
    // The turn comes from the shared effect age, not the spark's own frame, so all sparks turn in
    // step whenever they were launched.
    const GteRotation turn = RoomAttack_Turn(g_FieldFxCurrentAge * 32);
    const int32_t s = rcos(32 * d.frame) * d.speed / 4096;
    RoomAttack_Quads(at, s, s, 34, RoomAttack_Clut(112), 255, 128, &turn);
    return 0;
}
