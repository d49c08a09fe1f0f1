// Room 5's attack: the owner circles itself with sparks until the room
// script's command 1, the sparks gather at joint 20, a cross flare flashes
// 11 frames later and a beacon grows out of joint 20 35 frames after that.
// The room script reads the owner's position and the gathering point from
// the shared record words this program's draw writes.
#include "room_m005_theater/room_m005.h"

#include <initializer_list>

#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "math/geometry.h"
#include "room_lib/module_draw.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Plays a three-stage attack whose controllers are started in turn by this script, each called
// with a mode to create, step or draw. The first and last controllers also feed lists of small
// particles, which have callbacks of their own. Controllers and particles communicate through
// globals: the spark controller's draw publishes the owner's position and the gathering point, and
// the beacon's draw publishes its centre and yaw for the rays. Task variable 0 is what moves the
// sparks from circling to gathering.
const uint16_t g_RoomM005EffectScript[] = {
    5, 0, 0,   // the owner busy until the end
    1, 6, 32,  // the program's index
    1, 0, 0,   //
    2, 0, 0,   // the orbiting sparks
    4, 0, 1,   // until the room script's command 1
    4, 11, 0,  //
    2, 1, 0,   // the cross flare
    4, 35, 0,  //
    2, 2, 0,   // the beacon
    0, 0, 0,
};

// The second number of a script entry starting with 2 indexes these callbacks, and the sizes
// follow the same order. Each size must match the record type its controller casts to.
const FieldFxTaskProgram g_RoomM005Effects = {
    {{RoomM005_Orbiter, RoomM005_CrossFlare, RoomM005_JointBeacon},
     {sizeof(RoomM005OrbiterRec), sizeof(RoomM005CrossFlareRec), sizeof(RoomM005BeaconRec)}},
    RoomLib_SetTaskVar0,
    g_RoomM005EffectScript,
};

const GteShortVector g_RoomM005OrbiterJointAnchor = {0, 0, -60, 0};
const GteShortVector g_RoomM005CrossFlareTwinAnchor = {0, 16, 60, 0};
const GteShortVector g_RoomM005CrossFlareFlashAnchor = {0, 0, -70, 0};
const GteShortVector g_RoomM005JointBeaconAnchor = {0, -40, -92, 0};
FieldFxTrackStore g_RoomM005CrossFlareColorTrack = {
    {0, 0}, {{0, 0, 0, 8, 0, 0}, {0, 255, 64, 16, 0, 0}, {128, 128, 255, 8, 0, 0}, {255, 255, 255, 0, 0, 0}}};
// The first and last entries hold the same colour, which suits a lookup that wraps: the sparks
// mask their index to 0..63.
FieldFxTrackStore RoomM005_Rec2 = {{0, 0}, {{32, 200, 32, 32, 0, 0}, {32, 128, 200, 32, 0, 0}, {32, 200, 32, 0, 0, 0}}};
const RenderColor g_RoomM005BeaconTint = {128, 128, 128};
FieldTexturedModel* g_RoomM005BeaconModel0;
FieldTexturedModel* g_RoomM005BeaconModel1;
// Written at the end of the beacon's draw and read by the rays, which keep no position of their
// own.
GteShortVector g_RoomM005BeaconCenter;
GteShortVector g_RoomM005BeaconOffset;
// Three words are used from each view: 2 to 4 for the owner's position and 6 to 8 for the
// gathering point.
int16_t* const g_RoomM005ScriptAnchorView = g_RoomScriptRecordWords + 2;
int16_t* const g_RoomM005ScriptFadeView = g_RoomScriptRecordWords + 6;

namespace {

constexpr int32_t kGatherJoint = 20;
constexpr int32_t kTwinJoint = 9;
constexpr int32_t kSparks = 24;
constexpr int32_t kDriftRays = 8;
constexpr int32_t kBeaconRadius = 100;

// Reads as 0 without a task context, which leaves the sparks circling.
int16_t Variable0() { return g_FieldFxTaskContext != nullptr ? g_FieldFxTaskContext->variables[0] : 0; }
// Depends on the sprite block in force at the time of the call, so it must be read after that
// block is set up.
int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
GteShortVector JointAt(int32_t joint, const GteShortVector& anchor) {
    return RoomAttack_Joint(joint, anchor.vx, anchor.vy, anchor.vz);
}
GteShortVector Words(const int16_t* w) { return GteShortVector{w[0], w[1], w[2], 0}; }
void SetWords(int16_t* w, const GteShortVector& v) {
    w[0] = v.vx;
    w[1] = v.vy;
    w[2] = v.vz;
}

// The owner's model matrix placed at `at`, scaled.
GteMatrix OwnerPlacement(const GteShortVector& at, int32_t sx, int32_t sy, int32_t sz) {
    // Keeps the owner's rotation but replaces its position. Scales are fixed point, with 4096 as
    // 1.0.
    GteMatrix m = RoomFx_JointCopy(RoomAttack_Owner(), 0);
    m.t[0] = at.vx;
    m.t[1] = at.vy;
    m.t[2] = at.vz;
    RoomFx_Scale(&m, sx, sy, sz);
    return m;
}

// One pass of a beam model: scaled by `factor` (or shifted) between the
// save and the restore of its colours.
void DrawScaled(FieldTexturedModel* model, const GteMatrix& placement, int32_t factor) {
    GteMatrix m = placement;
    RoomFx_DrawModelTinted(model, &m, factor);
}
void DrawShifted(FieldTexturedModel* model, const GteMatrix& placement, int32_t r, int32_t g, int32_t b) {
    GteMatrix m = placement;
    // The colours belong to the shared model, so they are saved before the shift and restored
    // after the draw; otherwise the shifts would build up from pass to pass.
    FieldFx_ModelSaveColors(model);
    FieldFx_ModelShiftColors(model, r, g, b);
    FieldFx_ModelDraw(model, &m);
    FieldFx_ModelRestoreColors(model);
}

}  // namespace

// Clearing the model pointers makes the beacon's draw skip its models until its create step has
// fetched them again.
void RoomM005_ResetModule() {
    RoomLib_ClearRecordWords();
    g_RoomM005BeaconModel0 = nullptr;
    g_RoomM005BeaconModel1 = nullptr;
    g_RoomM005BeaconOffset = GteShortVector{};
    g_RoomM005BeaconCenter = GteShortVector{};
}

int32_t RoomM005_Orbiter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM005OrbiterRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r.phase = 0;
        r.counter = 0;
        return RoomAttack_List(sizeof(RoomM005OrbitSpark), kSparks,
                               RoomM005_FxOrbiter);
    }
    if (mode == FIELDFX_TASK_STEP) {
        if (age == 7) {
            RoomAttack_TableSound(1451, RoomAttack_OwnerTag());
            RoomAttack_TableSound(1452, 128);
        }
        // Releases at most one spark per step, and none when the list has no free entry. The
        // height falls within -256 to +255 of the owner and the radius within 256 to 511. x and z
        // are left for the spark's own first step.
        if (age <= 24) {
            if (auto* s = RoomAttack_Take<RoomM005OrbitSpark>()) {
                s->angle = RoomS16(RoomAttack_Rand());
                s->y = RoomS16(RoomAttack_OwnerModel().vy - 256 + (RoomAttack_Rand() & 511));
                s->radius = RoomS16(256 + (RoomAttack_Rand() & 255));
                s->brightness = 0;
                s->phase = 0;
                s->counter = 0;
            }
        }
        // Any nonzero variable starts the countdown here, while a spark starts gathering only on
        // exactly 1.
        if (r.phase == 0) {
            if (Variable0() != 0) r.phase = 1;
            return 0;
        }
        // The 32 steps match the sparks' gathering time. Waiting for an empty list also covers
        // sparks released late, which would otherwise be cut off on their way in.
        return ++r.counter > 31 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    }
    // Refreshed at every draw, so the circling sparks follow the owner and the gathering ones
    // follow the joint as it moves.
    SetWords(g_RoomM005ScriptAnchorView, RoomAttack_OwnerModel());
    SetWords(g_RoomM005ScriptFadeView, JointAt(kGatherJoint, g_RoomM005OrbiterJointAnchor));
    RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 8, 16, 16);
    return 0;
}

int32_t RoomM005_FxOrbiter(int32_t mode, void* data, intptr_t) {
    auto& s = *static_cast<RoomM005OrbitSpark*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        if (s.phase == 0) {
            // The sine is added as a speed of up to 8 units either way, repeating every 64 steps,
            // so the bobbing cancels out over a full cycle.
            s.y = RoomS16(s.y + rsin(age * 64) / 512);
            s.x = RoomS16(s.radius * rcos(s.angle) / 4096 + g_RoomM005ScriptAnchorView[0]);
            s.z = RoomS16(s.radius * rsin(s.angle) / 4096 + g_RoomM005ScriptAnchorView[2]);
            // 24 of 4096 per step makes a full circle in about 171 steps.
            s.angle = RoomS16(s.angle + 24);
            // Fades in over 17 steps: the test still passes at 128, so brightness settles at 136.
            if (s.brightness <= 128) s.brightness = RoomS16(s.brightness + 8);
            if (Variable0() == 1) s.phase = 1;
            return 0;
        }
        ++s.counter;
        const GteShortVector from{s.x, s.y, s.z, 0};
        const GteShortVector to = Words(g_RoomM005ScriptFadeView);
        GteShortVector out{};
        // Blends from the current position, not from where the gathering began, so the spark
        // speeds up as it closes in. Step 1 covers 1/32 of the gap, step 16 half of what remains,
        // and step 32 has weights 0 and 4096, which lands it exactly on the target.
        LoadAverageShort12(&from, &to, 4096 - 128 * s.counter, 128 * s.counter, &out);
        s.x = out.vx;
        s.y = out.vy;
        s.z = out.vz;
        return s.counter >= 32 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // Height and age both shift the index, so sparks at different heights show different colours.
    // The mask keeps the index in range for negative heights too.
    const RenderColor colour = FieldFx_TrackColor(RoomM005_Rec2, (s.y + age) & 63);
    const GteShortVector at{s.x, s.y, s.z, 0};
    // The sprite turns with the orbit angle and therefore stops turning once gathering begins, as
    // the angle no longer advances.
    const GteRotation turn = RoomAttack_Turn(s.angle);
    const uint16_t clut = RoomAttack_Clut(32);
    RoomAttack_Quads(at, 2048, 2048, Cells() + 216, clut, 3, s.brightness, &turn, &colour);
    RoomAttack_Quads(at, 4096, 4096, 2 * Cells() + 216, clut, 3, s.brightness, &turn, &colour);
    return 0;
}

int32_t RoomM005_CrossFlare(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM005CrossFlareRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r = RoomM005CrossFlareRec{};
        RoomAttack_TableSound(1528, RoomAttack_OwnerTag());
        RoomAttack_TableSound(1529, 128);
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP) return age >= 34 ? FIELDFX_TASK_END : 0;
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 64, -1, -1);
    const GteShortVector p1 = JointAt(kTwinJoint, g_RoomM005CrossFlareTwinAnchor);
    if (age < 35) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 0, 32, 32);
        const GteRotation turn = RoomAttack_Turn(age * 64);
        // Half a sine wave over the flare's life: zero at ages 0 and 34, with its peak at age 17,
        // where the angle is 1024.
        const int32_t intensity = rsin(age * 2048 / 34);
        const uint16_t clut = RoomAttack_Clut(16);
        // The pair is offset along world x, whatever way the joint is turned.
        for (int32_t dx : {-16, 16}) {
            const GteShortVector at{RoomS16(p1.vx + dx), p1.vy, p1.vz, 0};
            RoomAttack_Quads(at, 4096, 4096, 2, clut, 1, intensity, &turn);
        }
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 24, -1, -1);
    const GteShortVector p2 = JointAt(kGatherJoint, g_RoomM005CrossFlareFlashAnchor);
    if (age >= 18 && age <= 34) {
        const int32_t t = age - 18;
        // t runs from 0 to 16, so the cosine falls from 4096 to 0 just as the flare ends.
        const int32_t s = rcos(t * 64);
        // Steps through the colour track at twice the pace of the central sprite below, reaching
        // index 32 at the last frame.
        const RenderColor colour = FieldFx_TrackColor(g_RoomM005CrossFlareColorTrack, 2 * t);
        const GteRotation flat = RoomAttack_Flat();
        FieldFx_DrawRingBand(&p2, 600 - 100 * t, 700, 24, &flat, s, s, &colour, &g_FieldFxBlackColor, 64, 1);
        // The two colours are swapped against the inner band, so both bands have the same colour
        // where they meet at radius 700.
        FieldFx_DrawRingBand(&p2, 700, 800, 24, &flat, s, s, &g_FieldFxBlackColor, &colour, 64, 1);
    }
    if (age <= 34) {
        const RenderColor colour = FieldFx_TrackColor(g_RoomM005CrossFlareColorTrack, age);
        RoomAttack_SpriteBlock(64, 64, 3, 1, 11, 0, 0, 64, 64);
        const GteRotation turn = RoomAttack_Turn(age * 64);
        // A quarter sine wave: the sprite grows from nothing to full size at age 34, quickly at
        // first and then more slowly.
        const int32_t s = rsin(age * 1024 / 34);
        RoomAttack_Quads(p2, s, s, 64, RoomAttack_Clut(0, -1, RoomLib_AltRow(2)), 1, 96, &turn, &colour);
    }
    return 0;
}

int32_t RoomM005_JointBeacon(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM005BeaconRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        // The origin and angles are taken once, so the beam stays where it was fired even if the
        // joint moves afterwards.
        r.origin = JointAt(kGatherJoint, g_RoomM005JointBeaconAnchor);
        r.tip = r.origin;
        r.angles = RoomAttack_JointAngles(0);
        r.angles.pad = 1;
        r.phase = r.counter = r.length = 0;
        r.scale = 4096;
        RoomAttack_LaunchOwner();
        g_RoomM005BeaconModel0 = RoomLib_ModuleModel(kRoomM005BeamModelKey);
        g_RoomM005BeaconModel1 = RoomLib_ModuleModel(kRoomM005RingModelKey);
        return RoomAttack_List(sizeof(RoomM005DriftRay), kDriftRays,
                               RoomM005_BeaconDriftCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        // One ray per step while the list has room. The starting angles spread from -512 to 511,
        // about 45 degrees either way, and the drift is -3 to 4 per step.
        if (age <= 9) {
            if (auto* d = RoomAttack_Take<RoomM005DriftRay>()) {
                d->ax = RoomS16((RoomAttack_Rand() & 1023) - 512);
                d->ay = RoomS16((RoomAttack_Rand() & 1023) - 512);
                d->az = 0;
                d->vx = RoomS16((RoomAttack_Rand() & 7) - 3);
                d->vy = RoomS16((RoomAttack_Rand() & 7) - 3);
                d->vz = 0;
            }
        }
        int32_t result = 0;
        ++r.counter;
        if (r.phase == 0) {
            r.scale = 4096;
            // Five steps of 512 extend the beam to 2560, where it stays.
            r.length = RoomS16(r.length + 512);
            if (r.counter >= 5) {
                r.phase = 1;
                r.counter = 0;
            }
        } else {
            // The beam then thins at full length: 3584 on the first step and 0 on the eighth, when
            // the end is requested.
            r.scale = RoomS16(4096 - 512 * r.counter);
            if (r.counter > 7) result = FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        }
        GteShortVector angles = r.angles;
        GteShortVector along{};
        FieldFx_AnglesToVector(&angles, r.length, &along);
        r.tip = GteShortVector{RoomS16(r.origin.vx + along.vx), RoomS16(r.origin.vy + along.vy),
                               RoomS16(r.origin.vz + along.vz), 0};
        // Tested after the tip has moved, so the hit area matches this step's length. Its radius
        // stays at 100 while the drawn beam thins.
        if (FieldFx_IsPlayerInSegmentBand(&r.origin, &r.tip, kBeaconRadius) != 0) RoomAttack_Hit(kRoomHitCounter17);
        return result;
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 8, -1, -1);
    if (FieldTexturedModel* beam = g_RoomM005BeaconModel0) {
        FieldFx_ModelSetTexture(FieldFx_TexturePage(3), RoomAttack_Clut(48, 3));
        FieldFx_ModelSetSemiTrans(1);
        // The length factor reaches 4096 at a length of 8680, which would draw the model unscaled
        // along its axis; the full 2560 gives 1208. The thickness factor starts at 4096 / 40 =
        // 102.
        const GteMatrix base = OwnerPlacement(r.origin, r.scale / 40, r.scale / 40, r.length * 4096 / 8680);
        DrawScaled(beam, base, 50);
        // The wide and thin passes each start from a copy of the base, so their scales don't
        // multiply together. They are twice and a quarter as thick, at the same length.
        GteMatrix wide = base;
        RoomFx_Scale(&wide, 8192, 8192, 4096);
        DrawShifted(beam, wide, -255, -130, 48);
        GteMatrix thin = base;
        RoomFx_Scale(&thin, 1024, 1024, 4096);
        DrawScaled(beam, thin, 200);
        // Repeats the wide pass at floor height with a weaker tint, as a glow beneath the beam.
        GteMatrix floor = wide;
        floor.t[1] = g_RoomFloorY;
        DrawScaled(beam, floor, 24);
    }
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 32, 32, 32);
    // Flickers on alternate frames: even ages give normal size at intensity 160, odd ages 1.5
    // times the size at 128.
    const bool odd = (age & 1) != 0;
    const int32_t intensity = odd ? 128 : 160;
    const int32_t first = odd ? r.scale * 3 / 2 : r.scale;
    const uint16_t first_clut = RoomAttack_Clut(0, 3, 4);
    RoomAttack_Quads(r.origin, first, first, 2, first_clut, 1, intensity);
    RoomAttack_Quads(r.tip, r.scale / 2, r.scale / 2, 2, RoomAttack_Clut(0, -1, RoomLib_AltRow(4)), 1, intensity);
    // Laid flat directly under the origin, with the same size and flicker as the glow above it.
    const GteShortVector below{r.origin.vx, RoomS16(g_RoomFloorY), r.origin.vz, 0};
    const GteRotation flat = RoomAttack_Flat();
    RoomAttack_Quads(below, first, first, 2, first_clut, 3, intensity, &flat);
    if (FieldTexturedModel* ring = g_RoomM005BeaconModel1; ring != nullptr && age <= 12) {
        FieldFx_ModelSetTexture(FieldFx_TexturePage(11), RoomAttack_Clut(0, 3, RoomLib_AltRow(3)));
        FieldFx_ModelSetSemiTrans(1);
        const GteShortVector turn{RoomS16(r.angles.vx + 2048), r.angles.vy, RoomS16(age * 128), 0};
        // The ring grows as it dims: at age 12 the sine gives a scale of about 1448, while the
        // tint factor below has dropped from 64 to about 45.
        const int32_t s = rsin(age * 1024 / 24) / 2;
        const GteVector scale{s, s, s, 0};
        GteMatrix m{};
        FieldFx_LoadRotationMatrix(&turn, &scale, &m);
        m.t[0] = r.origin.vx;
        m.t[1] = r.origin.vy;
        m.t[2] = r.origin.vz;
        RoomFx_DrawModelTinted(ring, &m, (rcos(age * 1024 / 24) / 64));
    }
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 4, 32, 32);
    g_RoomM005BeaconCenter = r.origin;
    // Only the yaw is passed on, so the rays turn with the beam's heading but ignore its pitch.
    g_RoomM005BeaconOffset = GteShortVector{0, r.angles.vy, 0, 0};
    return 0;
}

int32_t RoomM005_BeaconDriftCallback(int32_t mode, void* data, intptr_t) {
    auto& d = *static_cast<RoomM005DriftRay*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        d.ax = RoomS16(d.ax + d.vx);
        d.ay = RoomS16(d.ay + d.vy);
        d.az = RoomS16(d.az + d.vz);
        // A short life frees list entries for the controller, which makes more release attempts
        // than the list has places.
        return age >= 5 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteRotation turn{RoomS16(d.ax + g_RoomM005BeaconOffset.vx), RoomS16(d.ay + g_RoomM005BeaconOffset.vy),
                           RoomS16(d.az + g_RoomM005BeaconOffset.vz), 0};
    // The two alternating arguments combine into a four-frame cycle: 0 and 32, 128 and 32, 0 and
    // 48, 128 and 48. The cosine term starts at 4096 / 24 = 170 and would reach zero at age 12,
    // but the ray's step ends it from age 5, so it goes out while still bright.
    FieldFx_DrawRotatedQuad(&g_RoomM005BeaconCenter, &turn, 1100, 110, (age * 128) & 255, (age & 2) ? 48 : 32, 127,
                            15, RoomAttack_Clut(0), &g_RoomM005BeaconTint, &g_RoomM005BeaconTint,
                            rcos(age * 1024 / 12) / 24, 1);
    return 0;
}
