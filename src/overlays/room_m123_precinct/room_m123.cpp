// Room 123's attacks. The joint program charges a triangle between joints
// 40, 34 and 29 with runners along its outline and a glow burst at joint 23,
// then fires a beacon along joint 0's direction (it hurts the player once,
// the first time the player stands in its band) and swirls sparks round it.
// The pulse program lays rings on the floor and strikes the player at its
// 32nd frame wherever the player stands; the wave program raises bubbles
// from joint 34 or 40.
#include "room_m123_precinct/room_m123.h"

#include <algorithm>

#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "math/geometry.h"
#include "room_lib/module_draw.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Runs three separate effect programs whose tasks follow an actor's joints or start from its
// position. Task steps spawn particles and time the hits, while task draws set up the sprite block
// and, for the glow burst and swirl, publish origin, angles and brightness in globals that their
// particles read. Those particles hold only a counter, angle and radius, so their task must draw
// before them to keep them attached to the moving joint. Several tasks end only once their list is
// empty, which ties their lifetime to that of their particles.
const uint16_t g_RoomM123JointScript[] = {5, 0, 0, 1, 6, 43, 2, 0, 0, 2, 1, 0, 4, 34, 0, 2, 2, 0, 2, 3, 0, 0, 0, 0};
const uint16_t g_RoomM123PulseRingScript[] = {5, 0, 0, 1, 6, 58, 4, 16, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_RoomM123WaveScript[] = {1, 6, 59, 4, 16, 0, 2, 0, 0, 0, 0, 0};

// Functions and record sizes pair up by position. RoomM123Word serves three of the tasks, although
// just the glow burst reads or writes its record.
const FieldFxTaskProgram g_RoomM123JointEffects = {
    {{RoomM123_JointTriangleEmitter, RoomM123_GlowBurst, RoomM123_JointBeacon, RoomM123_JointSwirl},
     {sizeof(RoomM123Word), sizeof(RoomM123Word), sizeof(RoomM123BeaconRec), sizeof(RoomM123Word)}},
    RoomLib_SetTaskVar0,
    g_RoomM123JointScript,
};
const FieldFxTaskProgram g_RoomM123PulseRingEffects = {
    {{RoomM123_PulseRing}, {sizeof(RoomM123Ring)}},
    RoomM123_SelectSlotPointer,
    g_RoomM123PulseRingScript,
};
const FieldFxTaskProgram g_RoomM123WaveBurstEffects = {
    {{RoomM123_WaveBurst}, {sizeof(RoomM123Ring)}},
    RoomLib_SetArg1,
    g_RoomM123WaveScript,
};

const GteShortVector g_RoomM123JointAnchor = {0, 0, -60, 0};
const GteShortVector g_RoomM123BeaconAnchor = {0, 0, -70, 0};
const GteShortVector g_RoomM123JointOffset = {0, 0, -110, 0};
const GteShortVector g_RoomM123JointOrigin = {0, 0, 0, 0};
const RenderColor g_RoomM123TriangleColor = {160, 70, 0};
// A quarter turn about x, which lays the ring band flat.
const GteRotation g_RoomM123PulseRingTilt = {1024, 0, 0, 1};
// The spans 16, 16 and 16 add up to 48, the range the orbiters scale their collapse onto.
FieldFxTrackStore g_RoomM123GlowColorTrack = {
    {0, 0}, {{128, 0, 0, 16, 0, 0}, {200, 128, 0, 16, 0, 0}, {240, 240, 0, 16, 0, 0}, {240, 240, 128, 0, 0, 0}}};
FieldFxTrackStore g_RoomM123GlowBurstColorTrack = {
    {0, 0}, {{0, 0, 0, 16, 0, 0}, {200, 128, 0, 16, 0, 0}, {240, 240, 0, 16, 0, 0}, {240, 240, 128, 0, 0, 0}}};
// The spans 8, 8, 16 and 16 add up to 48. The beacon moves through the first 32 while it opens and
// holds, and spends the last 16 fading to black.
FieldFxTrackStore g_RoomM123BeaconColorTrack = {{0, 0},
                                                {{255, 250, 200, 8, 0, 0},
                                                 {240, 240, 0, 8, 0, 0},
                                                 {0, 200, 250, 16, 0, 0},
                                                 {0, 128, 200, 16, 0, 0},
                                                 {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM123PulseColorTrack0 = {{0, 0}, {{190, 110, 30, 12, 0, 0}, {70, 0, 128, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM123PulseColorTrack1 = {{0, 0}, {{70, 120, 140, 12, 0, 0}, {20, 0, 110, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM123WaveColorTrack = {
    {0, 0}, {{0, 0, 128, 4, 0, 0}, {0, 80, 190, 8, 0, 0}, {128, 80, 0, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};
// Points at one of the two pulse tracks. It is null after a reset, and rings draw nothing until a
// track is selected.
FieldFxTrackStore* g_RoomM123SelectedColorTrack;
FieldTexturedModel* g_RoomM123BeaconModel0;
FieldTexturedModel* g_RoomM123BeaconModel1;
// These six globals carry the joint's state from a task's draw or step to its particles. They hold
// one set of values, so two running copies of the same task would share them.
GteShortVector g_RoomM123GlowBurstCenter;
GteRotation g_RoomM123GlowBurstAngles;
GteShortVector g_RoomM123SwirlOrigin;
GteRotation g_RoomM123SwirlAngles;
int32_t g_RoomM123SwirlBrightness;
int32_t g_RoomM123SwirlSpeed;

namespace {

constexpr int32_t kHeadJoint = 23;
// Three sides of 4096 each, so a runner's position gives its side by division and its place on
// that side by remainder.
constexpr int32_t kOutline = 12288;
constexpr int32_t kBeaconLength = 2000;
constexpr int32_t kBeaconBand = 320;
constexpr int32_t kPulseHitCounter = 33;

int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
GteShortVector JointAt(int32_t joint, const GteShortVector& anchor) {
    return RoomAttack_Joint(joint, anchor.vx, anchor.vy, anchor.vz);
}
// Weights are in 4096ths and callers pass pairs that add up to 4096, which keeps the result on the
// line through a and b. A negative weight carries it beyond the ends.
GteShortVector Blend(const GteShortVector& a, const GteShortVector& b, int32_t wa, int32_t wb) {
    GteShortVector out{};
    LoadAverageShort12(&a, &b, wa, wb, &out);
    out.pad = 0;
    return out;
}

// The triangle's corners A, B, C and its centre.
struct Triangle {
    GteShortVector corner[3];
    GteShortVector centre;
};
// Looks the joints up at the moment of the call, so whatever is drawn from the result follows the
// current pose.
Triangle Corners() {
    return Triangle{{JointAt(40, g_RoomM123JointOffset), JointAt(34, g_RoomM123JointOffset),
                     JointAt(29, g_RoomM123JointOrigin)},
                    JointAt(kHeadJoint, g_RoomM123JointOrigin)};
}

// A lens flare's three sprites along the line through the screen centre.
void LensFlare(const GteShortVector& at, int32_t intensity) {
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
    FieldFx_DrawPulledSprite(&at, 4096, 4096, 77, RoomAttack_Clut(80, 3), 1, intensity, nullptr, 2560);
    RoomAttack_SpriteBlock(16, 1, -1, -1, -1, -1, -1, 16, 16);
    FieldFx_DrawPulledSprite(&at, 4096, 4096, 72, RoomAttack_Clut(48), 1, intensity, nullptr, 3072);
    RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
    FieldFx_DrawPulledSprite(&at, 4096, 4096, 73, RoomAttack_Clut(64), 1, intensity, nullptr, 3584);
}

// The owner's model matrix turned first by `turn`, placed at `at`.
GteMatrix TurnedOwner(const GteShortVector& turn, const GteShortVector& at) {
    GteMatrix rot{};
    GteShortVector angles = turn;
    FieldFx_LoadRotationMatrix(&angles, nullptr, &rot);
    // Works on a copy of the joint matrix, so nothing done to the result reaches the owner's pose.
    // The translation of the product is replaced below, leaving just the rotation part from the
    // owner.
    const GteMatrix owner = RoomFx_JointCopy(RoomAttack_Owner(), 0);
    GteMatrix out{};
    MulMatrix0(&rot, &owner, &out);
    out.t[0] = at.vx;
    out.t[1] = at.vy;
    out.t[2] = at.vz;
    return out;
}

// The placement is taken by value: the beacon goes on scaling its own matrix after each draw, and
// a change made during drawing must not leak into it.
void DrawInMode(FieldTexturedModel* model, int32_t rate, GteMatrix placement, int32_t factor = 128) {
    FieldFx_ModelSetTexture(RoomLib_PageWithRate(3, rate), RoomAttack_Clut(96, 3));
    RoomFx_DrawModelTinted(model, &placement, factor);
}

}  // namespace

// Also clears the script record word and the script argument that belong to the room library,
// since the glow burst publishes its brightness through the first of them.
void RoomM123_ResetModule() {
    g_RoomScriptRecordWords[0] = 0;
    g_RoomScriptArg = 0;
    g_RoomM123SelectedColorTrack = nullptr;
    g_RoomM123BeaconModel0 = nullptr;
    g_RoomM123BeaconModel1 = nullptr;
    g_RoomM123GlowBurstAngles = GteRotation{};
    g_RoomM123GlowBurstCenter = GteShortVector{};
    g_RoomM123SwirlSpeed = 0;
    g_RoomM123SwirlBrightness = 0;
    g_RoomM123SwirlAngles = GteRotation{};
    g_RoomM123SwirlOrigin = GteShortVector{};
    for (FieldFxTrackStore* t : {&g_RoomM123GlowColorTrack, &g_RoomM123GlowBurstColorTrack,
                                 &g_RoomM123BeaconColorTrack, &g_RoomM123PulseColorTrack0,
                                 &g_RoomM123PulseColorTrack1, &g_RoomM123WaveColorTrack}) {
        RoomLib_ClearColorTrackTiming(t);
    }
}

// Selects the second track for 1 and the first for any other value. It returns the address of the
// pointer, not of the track, so a later selection also recolours rings already on the floor.
intptr_t RoomM123_SelectSlotPointer(int32_t, intptr_t a, intptr_t, intptr_t) {
    g_RoomM123SelectedColorTrack = a == 1 ? &g_RoomM123PulseColorTrack1 : &g_RoomM123PulseColorTrack0;
    return reinterpret_cast<intptr_t>(&g_RoomM123SelectedColorTrack);
}

// ---- The triangle ----

int32_t RoomM123_JointTriangleEmitter(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        return RoomAttack_List(sizeof(RoomM123TriangleParticle), 16, RoomM123_JointTriangleCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 3, 0, 3, 0, 12, 16, 16);
        return 0;
    }
    if (age % 6 != 0) return 0;
    // Tested after the multiple-of-six check, so the end is first requested at age 42, not at 40.
    if (age >= 40) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // One runner starts at each corner, a third of the outline apart; equal speeds keep them
    // evenly spaced.
    for (int16_t at : {int16_t(0), int16_t(4096), int16_t(8192)}) {
        if (auto* p = RoomAttack_Take<RoomM123TriangleParticle>()) *p = {kRoomM123Runner, 0, at, 0};
    }
    if (age < 25) {
        if (auto* p = RoomAttack_Take<RoomM123TriangleParticle>()) *p = {kRoomM123Triangle, 0, 0, 0};
    }
    return 0;
}

int32_t RoomM123_JointTriangleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomM123TriangleParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.counter;
        // Covers a side in 8 steps, so the 24-step life is exactly one lap. The remainder also
        // keeps the side index at 2 or below, inside the corner array.
        if (p.kind == kRoomM123Runner) p.position = RoomS16((p.position + 512) % kOutline);
        return p.counter >= 24 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const Triangle t = Corners();
    if (p.kind == kRoomM123Triangle) {
        const int32_t s = rsin(p.counter * 128 / 3);
        GteShortVector c[3];
        // The weights add up to 4096 and place each corner at 5 - s/1024 times its distance from
        // the centre. The triangle starts five times too large, is about three times at counter 8
        // (s near 2048), and closes onto the joints as s nears 4096.
        for (int i = 0; i < 3; ++i) c[i] = Blend(t.centre, t.corner[i], 4 * s - 16384, 20480 - 4 * s);
        // Brightens as the triangle closes in, from 0 towards 128 at counter 24.
        const int32_t scale = p.counter * 16 / 3;
        for (int i = 0; i < 3; ++i) {
            FieldFx_DrawGlowLine(&c[i], &c[(i + 1) % 3], &g_RoomM123TriangleColor, &g_RoomM123TriangleColor, scale,
                                 scale, 1);
        }
        return 0;
    }
    // For example, position 5120 gives side 1 and along 1024: a quarter of the way from corner 1
    // to corner 2.
    const int32_t side = p.position / 4096, along = p.position % 4096;
    const GteShortVector point = Blend(t.corner[side], t.corner[(side + 1) % 3], 4096 - along, along);
    FieldFx_DrawHaloedPoint(&point, &g_RoomM123TriangleColor, rsin(p.counter * 256) / 32, 1);
    return 0;
}

// ---- The glow burst ----

int32_t RoomM123_GlowBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM123Word*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r = RoomM123Word{};
        return RoomAttack_List(sizeof(RoomM123Orbiter), 16, RoomM123_GlowBurstParticleCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        // Climbs by 4 a step and stops at 128, reached after 32 steps.
        if (r.value <= 127) r.value = RoomS16(r.value + 4);
        if (age == 1) {
            for (int i = 0; i < 16; ++i) {
                auto* p = RoomAttack_Take<RoomM123Orbiter>();
                if (p == nullptr) break;
                p->counter = 0;
                p->angle = RoomS16(RoomAttack_Rand());
                // Gives 512 to 1023. The colour lookup in the particle callback divides by 1024
                // and counts on the radius staying below that.
                p->radius = RoomS16((RoomAttack_Rand() & 511) | 512);
                p->spare = 0;
            }
            RoomAttack_OwnerSound(1408);
            RoomAttack_TableSound(1469, 128);
        }
        // The orbiters are released at age 1 and live 48 steps, so the glow goes on drawing well
        // past age 32 until they are gone.
        return age >= 32 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    }
    const GteShortVector p = JointAt(kHeadJoint, g_RoomM123JointAnchor);
    const int32_t intensity = age == 0 ? r.value : r.value * 2 / 3;
    RoomAttack_SpriteBlock(64, 64, 3, 1, 11, 0, 50, 64, 64);
    RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, -1, -1);
    FieldFx_DrawPulledSprite(&p, 4096, 4096, 80, RoomAttack_Clut(0, -1, RoomLib_AltRow(2)), 1, intensity, nullptr, 0);
    LensFlare(p, intensity);
    const RenderColor wide = FieldFx_TrackColor(g_RoomM123GlowColorTrack, age / 2);
    FieldFx_DrawStarFan(&p, 700, 700, 16, &g_FieldFxZeroRotation, 4096, 4096, &wide, &g_FieldFxBlackColor, 64, 1);
    // Stretches time so that the 48-long track is used up at age 40.
    const RenderColor narrow = FieldFx_TrackColor(g_RoomM123GlowBurstColorTrack, age * 48 / 40);
    FieldFx_DrawStarFan(&p, 160, 160, 8, &g_FieldFxZeroRotation, 4096, 4096, &narrow, &g_FieldFxBlackColor, 128, 1);
    // The orbiters read these three values when they draw, so they must be refreshed before that.
    // The centre and angles are taken again on each draw to keep up with the joints.
    g_RoomScriptRecordWords[0] = r.value;
    g_RoomM123GlowBurstCenter = p;
    g_RoomM123GlowBurstAngles = RoomAttack_JointAngles(0);
    if (age >= 16 && age <= 32) {
        const GteRotation tilt{g_RoomM123GlowBurstAngles.vx, g_RoomM123GlowBurstAngles.vy,
                               g_RoomM123GlowBurstAngles.vz, 1};
        // The ring closes from full scale at age 16 to nothing at 32, while its track time 3 * age
        // - 48 runs from 0 to 48 over the same frames.
        const int32_t s = rcos((age - 16) * 64);
        const RenderColor outside = FieldFx_TrackColor(g_RoomM123GlowBurstColorTrack, 3 * age - 48);
        FieldFx_DrawRingBand(&p, 700, 1000, 24, &tilt, s, s, &g_FieldFxBlackColor, &outside, 128, 1);
    }
    RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 12, 16, 16);
    return 0;
}

// An orbiter circles the glow's centre and falls into it over 48 steps. It shows as a sprite for
// its first 16 counts and as a streak after that.
int32_t RoomM123_GlowBurstParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomM123Orbiter*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.counter;
        p.angle = RoomS16(p.angle + 16);
        return p.counter >= 48 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // A quarter wave, 4096 at counter 0 and 0 at 48. The ring radius and the offset along the
    // angles shrink together, the offset staying at half the radius.
    const int32_t c = rcos(p.counter * 64 / 3);
    const int32_t ring = p.radius * c / 4096;
    GteShortVector point{};
    FieldFx_OffsetPointByAngles(&g_RoomM123GlowBurstCenter, &point, p.radius * c / 8192, &g_RoomM123GlowBurstAngles,
                                ring, p.angle);
    point.pad = 0;
    // Track time rises as the orbiter falls in: a ring of 512 gives 24, and 0 gives 48.
    const RenderColor colour = FieldFx_TrackColor(g_RoomM123GlowColorTrack, 48 - ring * 48 / 1024);
    const int32_t brightness = g_RoomScriptRecordWords[0];
    if (p.counter < 16) {
        RoomAttack_Quads(point, 4096, 4096, 2 * Cells() + 216, RoomAttack_Clut(32), 3, brightness, nullptr, &colour);
        FieldFx_DrawHaloedPoint(&point, &colour, brightness, 1);
        return 0;
    }
    const int32_t w = rcos((p.counter - 16) * 32);
    // At counter 16 both ends coincide. As w drops to 0 the coloured end moves from the orbiter to
    // the centre, so the streak lengthens inward while its outer end stays black.
    const GteShortVector from = Blend(point, g_RoomM123GlowBurstCenter, w, 4096 - w);
    FieldFx_DrawGlowLine(&from, &point, &colour, &g_FieldFxBlackColor, brightness, 0, 1);
    return 0;
}

// ---- The beacon ----

int32_t RoomM123_JointBeacon(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM123BeaconRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r = RoomM123BeaconRec{};
        r.origin = r.tip = JointAt(kHeadJoint, g_RoomM123BeaconAnchor);
        r.angles = RoomAttack_JointAngles(0);
        r.w = 4096;
        r.q = 4096;
        r.flare = 200;
        RoomAttack_LaunchOwner();
        // Arms the hit test in the step branch; once spent, the flag is not set again for this
        // beacon.
        r.flag = 1;
        g_RoomM123BeaconModel0 = RoomLib_ModuleModel(kRoomM123BeamModelKey);
        g_RoomM123BeaconModel1 = RoomLib_ModuleModel(kRoomM123RingModelKey);
        FieldFx_ModelScrollUv(g_RoomM123BeaconModel1, 0, 240);
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP) {
        // Origin and angles are renewed on each step, so the beam sweeps along when the creature
        // moves. The tip is worked out below, after the phase switch, from these new values.
        r.origin = JointAt(kHeadJoint, g_RoomM123BeaconAnchor);
        r.angles = RoomAttack_JointAngles(0);
        int32_t result = 0;
        ++r.counter;
        switch (r.phase) {
        case 0:
            // Opens wide and settles: the width comes down to 4096 at counter 8. In the same 8
            // steps r.r climbs to 2048 and r.q falls from 4096 to 3072, the ratios the inner
            // layers keep afterwards.
            r.w = rcos(r.counter * 128) / 2 + 4096;
            if (r.r <= 2047) r.r += 256;
            r.q -= 128;
            r.size = RoomS16(rcos(r.counter * 128) + 4096);
            r.colour_time = r.counter;
            if (r.counter >= 8) {
                r.phase = 1;
                r.counter = 0;
            }
            break;
        case 1:
            r.w = 4096;
            // Switching between two sizes on odd and even ages makes the glow flicker while the
            // beam holds.
            r.size = RoomS16((age & 1) != 0 ? 4608 : 4096);
            // Stops at 32 so the colour holds until the last phase, which adds its 16 steps and
            // reaches the track's end at 48.
            if (r.colour_time <= 31) ++r.colour_time;
            if (r.counter >= 32) {
                r.phase = 2;
                r.counter = 0;
            }
            break;
        default:
            ++r.colour_time;
            r.w = 4096;
            r.r = 2048;
            r.size = 4096;
            if (r.counter >= 16) result = FIELDFX_TASK_END;
            break;
        }
        GteShortVector angles = r.angles;
        GteShortVector along{};
        FieldFx_AnglesToVector(&angles, kBeaconLength, &along);
        r.tip = GteShortVector{RoomS16(r.origin.vx + along.vx), RoomS16(r.origin.vy + along.vy),
                               RoomS16(r.origin.vz + along.vz), 0};
        // One chance: the first time the player stands in the band, whether
        // or not the hit counts then.
        if (r.flag != 0 && FieldFx_IsPlayerInSegmentBand(&r.origin, &r.tip, kBeaconBand) != 0) {
            r.flag = 0;
            RoomAttack_Hit(kRoomHitCounter17);
        }
        return result;
    }
    RoomAttack_SpriteBlock(64, 64, 3, 1, 11, 0, 50, 64, 64);
    const RenderColor colour = FieldFx_TrackColor(g_RoomM123BeaconColorTrack, r.colour_time);
    // The record starts zeroed, so a draw that comes before the first step has no size yet and
    // skips the glow.
    if (r.size != 0) {
        const GteRotation turn = RoomAttack_Turn(age * 64);
        RoomAttack_Quads(r.origin, r.size * 3 / 2, r.size * 3 / 2, 80, RoomAttack_Clut(0, -1, RoomLib_AltRow(2)), 1,
                         160, &turn, &colour);
        FieldFx_DrawStarFan(&r.origin, 700, 700, 12, &turn, r.size, r.size, &colour, &g_FieldFxBlackColor, 80, 1);
        FieldFx_DrawStarFan(&r.origin, 240, 240, 8, &turn, r.size, r.size, &colour, &g_FieldFxBlackColor, 128, 1);
    }
    if (r.flare > 0) {
        // Counts down in the draw branch, so the flare's length depends on draws, not steps: from
        // 200 it shows at 192, 184 and so on down to 8.
        r.flare = RoomS16(r.flare - 8);
        if (r.flare > 0) LensFlare(r.origin, r.flare);
    }
    RoomAttack_SpriteBlock(-1, -1, 3, -1, -1, -1, -1, -1, -1);
    FieldFx_ModelSetSemiTrans(1);
    if (FieldTexturedModel* ring = g_RoomM123BeaconModel1; ring != nullptr && age <= 16) {
        FieldFx_ModelSetColors(ring, colour.r, colour.g, colour.b);
        GteMatrix m = TurnedOwner({2048, 0, RoomS16(age * 16), 0}, r.origin);
        // The ring doubles from 1024 to 2048 over 16 frames while its tint falls from 64 to 0.
        const int32_t s = rsin(age * 64) / 4 + 1024;
        RoomFx_Scale(&m, s, s, 4096);
        DrawInMode(ring, 1, m, rcos(age * 64) / 64);
    }
    if (FieldTexturedModel* beam = g_RoomM123BeaconModel0) {
        FieldFx_ModelSetColors(beam, colour.r, colour.g, colour.b);
        GteMatrix m = TurnedOwner({2048, 0, RoomS16(age * 128), 0}, r.origin);
        // The three layers reuse one matrix, so each scale multiplies the one before. While the
        // beam holds, the layers have 0.4, then 0.4 x 0.75 = 0.3, then 0.3 x 0.5 = 0.15 of the
        // model's width. Reordering these calls would change the sizes. The length is stretched by
        // 1.5 once, and the later calls leave it alone.
        RoomFx_Scale(&m, r.w * 2 / 5, r.w * 2 / 5, 6144);
        DrawInMode(beam, 3, m);
        RoomFx_Scale(&m, r.q, r.q, 4096);
        DrawInMode(beam, 3, m);
        RoomFx_Scale(&m, r.r, r.r, 4096);
        DrawInMode(beam, 1, m);
    }
    return 0;
}

// ---- The swirl ----

int32_t RoomM123_JointSwirl(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        return RoomAttack_List(sizeof(RoomM123Orbiter), 24, RoomM123_JointSwirlParticleCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        // At age 1 the whole swirl at once, staggered along its path; one
        // more a frame after that until it ends at age 80 (a spawn then
        // would keep its list from ever emptying).
        const int32_t count = age == 1 ? 24 : age >= 2 && age < 80 ? 1 : 0;
        for (int32_t i = 0; i < count; ++i) {
            auto* p = RoomAttack_Take<RoomM123Orbiter>();
            if (p == nullptr) break;
            p->counter = RoomS16(age == 1 ? i * 64 / 24 : 0);
            // Gives 64 to 127, a narrow tube around the direction of the swirl.
            p->radius = RoomS16((RoomAttack_Rand() & 63) | 64);
            p->angle = RoomS16(RoomAttack_Rand());
            p->spare = 0;
        }
        // Full speed until age 50, then slowing evenly: 2048 at age 65 and 0 at 80. The particles
        // scale both their turning and their distance from the axis by it, so the swirl tightens
        // as it slows.
        g_RoomM123SwirlSpeed = age < 50 ? 4096 : 4096 - (age - 50) * 4096 / 30;
        return age >= 80 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    }
    g_RoomM123SwirlOrigin = JointAt(kHeadJoint, g_RoomM123JointAnchor);
    // Reaches 128 at age 20 and comes back to 0 at age 40.
    g_RoomM123SwirlBrightness = rsin(age * 2048 / 40) / 32;
    g_RoomM123SwirlAngles = RoomAttack_JointAngles(0);
    RoomAttack_SpriteBlock(16, 1, 3, 0, 3, 0, 12, 16, 16);
    return 0;
}

int32_t RoomM123_JointSwirlParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomM123Orbiter*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.counter;
        // At full speed this turns the particle by 24 a step, and by proportionally less as the
        // swirl slows.
        p.angle = RoomS16(p.angle + g_RoomM123SwirlSpeed * 24 / 4096);
        return p.counter > 23 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    GteShortVector point{};
    // The counter carries the particle 64 units further along the joint's direction each step,
    // while the angle and the scaled radius wind it round that line.
    FieldFx_OffsetPointByAngles(&g_RoomM123SwirlOrigin, &point, p.counter * 64, &g_RoomM123SwirlAngles,
                                g_RoomM123SwirlSpeed * p.radius / 4096, p.angle);
    point.pad = 0;
    // Past its middle the swirl's sine goes below zero: a negative intensity
    // would wrap the sprite's colour to bright, so it draws dark instead.
    const int32_t intensity = std::max<int32_t>(g_RoomM123SwirlBrightness, 0);
    RoomAttack_Quads(point, 1365, 1365, (p.counter & 7) * Cells() + 64, RoomAttack_Clut(32), 1, intensity);
    return 0;
}

// ---- The pulse rings ----

int32_t RoomM123_PulseRing(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM123Ring*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        GteShortVector at{};
        FieldFx_GetActorPosition(RoomAttack_Owner(), 1, &at);
        r = RoomM123Ring{at.vx, at.vy, at.vz, 0, 0, 0};
        RoomAttack_LaunchOwner();
        if (RoomAttack_HasArchive()) {
            RoomAttack_TableSound(1410, RoomAttack_OwnerTag());
            RoomAttack_TableSound(1457, 128);
        }
        return RoomAttack_List(sizeof(RoomM123Ring), 8, RoomM123_PulseRingCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 0, 32, 32);
        return 0;
    }
    if (age < 32 && age % 6 == 0) {
        // Uses the room's floor height for y in place of the height read from the owner.
        if (auto* p = RoomAttack_Take<RoomM123Ring>()) *p = RoomM123Ring{r.x, RoomS16(g_RoomFloorY), r.z, 0, 0, 0};
    }
    // The shock reaches the whole floor: no position test.
    if (age == 32) RoomAttack_Hit(kPulseHitCounter);
    // The end is asked for from age 8, but rings come every 6 steps and live 24, so the list stays
    // occupied past age 32. The strike above depends on that: with ring lives shorter than the
    // spacing, the task could end before it.
    return age >= 8 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

int32_t RoomM123_PulseRingCallback(int32_t mode, void* data, intptr_t argument) {
    auto& p = *static_cast<RoomM123Ring*>(data);
    if (mode == FIELDFX_TASK_STEP) return ++p.counter >= 24 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // The argument is the address of the selection pointer, so it is followed twice: once to get
    // the track, again to read it. Either being null means no drawing.
    FieldFxTrackStore* track = argument != 0 ? *reinterpret_cast<FieldFxTrackStore**>(argument) : nullptr;
    if (track == nullptr) return 0;
    const RenderColor colour = FieldFx_TrackColor(*track, p.counter);
    const GteShortVector at{p.x, p.y, p.z, 0};
    // A quarter sine over 24 ages: the ring opens quickly, then slows as it nears full scale. The
    // pulse tracks' spans of 12 and 12 match the 24-step life.
    const int32_t s = rsin(g_FieldFxCurrentAge * 1024 / 24);
    FieldFx_DrawRingBand(&at, 1000, 1500, 24, &g_RoomM123PulseRingTilt, s, s, &g_FieldFxBlackColor, &colour, 128, 1);
    return 0;
}

// ---- The waves ----

int32_t RoomM123_WaveBurst(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomM123Ring*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        // A missing argument counts as 0, which selects joint 40; any other value selects joint
        // 34.
        const int32_t which = argument != 0 ? *reinterpret_cast<const int32_t*>(argument) : 0;
        const GteShortVector at = JointAt(which != 0 ? 34 : 40, g_RoomM123JointOffset);
        r = RoomM123Ring{at.vx, at.vy, at.vz, 0, 0, 0};
        RoomAttack_OwnerSound(1409);
        return RoomAttack_List(sizeof(RoomM123Ring), 24, RoomM123_WaveCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16);
        return 0;
    }
    if (age < 32) {
        if (auto* p = RoomAttack_Take<RoomM123Ring>()) {
            // Scatters the start by -128 to 127 on each axis.
            p->x = RoomS16(r.x + (RoomAttack_Rand() & 255) - 128);
            p->y = RoomS16(r.y + (RoomAttack_Rand() & 255) - 128);
            p->z = RoomS16(r.z + (RoomAttack_Rand() & 255) - 128);
            p->spare = p->counter = p->kind = 0;
        }
    }
    // One bubble a step until age 31 keeps the list filled, so the task outlasts age 8 and ends
    // when the last bubble is gone.
    return age >= 8 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

int32_t RoomM123_WaveCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomM123Ring*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        // Drifts 3 units a step, about 70 over the bubble's life.
        p.y = RoomS16(p.y - 3);
        return ++p.counter >= 24 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const RenderColor colour = FieldFx_TrackColor(g_RoomM123WaveColorTrack, p.counter);
    const GteShortVector at{p.x, p.y, p.z, 0};
    const GteRotation turn = RoomAttack_Turn(age * 32);
    // Shrinks from 4096 to 2048 over 24 ages while the colour track, with spans 4, 8 and 12, runs
    // out to black at counter 24.
    const int32_t s = rcos(age * 1024 / 24) / 2 + 2048;
    RoomAttack_Quads(at, s, s, Cells() + 220, RoomAttack_Clut(48), 1, 128, &turn, &colour);
    return 0;
}
