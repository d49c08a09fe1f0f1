// Scene E19's module: its state and reset, the setters of its programs, and
// the seven attack programs of its enemy: the blast, the spin rays with the
// homing burst, the ember flare, the orbit trail, the glint ribbon, the twin
// glow and the jitter sparks.
#include <algorithm>
#include <cstring>

#include "battle/battle_parts.h"
#include "entity/entity.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "room_lib/grab_attacks.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"
#include "scene_e19_cruiser/scene_e19_internal.h"

// Runs enemy attack effects as tasks called with a mode: create fills the record and returns a
// particle list, step moves timers on and takes particles, and the remaining mode draws. Particles
// step and draw through callbacks of their own, which return 1 when their life is over. Some read
// globals their task writes: blast sparks the glow, spin rays their origin, orbit blades their
// centre. The last two are written in the task's draw, so that draw must come before its
// particles' draws. Angles count 4096 to the turn and sines reach 4096, so `rcos(x) / 32` fades
// from 128 to 0 over a quarter turn.
int32_t g_SceneE19BlastGlow;
FieldTexturedModel* g_SceneE19BlastModel0;
FieldTexturedModel* g_SceneE19BlastModel1;
FieldTexturedModel* g_SceneE19BlastModel2;
FieldTexturedModel* g_SceneE19BlastModel3;
FieldTexturedModel* g_SceneE19BlastModel4;
int16_t g_SceneE19HomingBurstParams[2];
GteShortVector g_SceneE19SpinRayOrigin;
GteShortVector g_SceneE19OrbitTrailCenter;

extern const GteRotation g_SceneE19ZeroSpin = {0, 0, 0, 0};
// The quarter turn about x lays a quad or a ring band flat on the floor.
extern const GteRotation g_SceneE19FlatTilt = {1024, 0, 0, 1};
// Used as an offset from joint 0 in LaunchPoint, not as an angle: rays and fireballs start 500
// units along the joint's negative z.
extern const GteShortVector g_SceneE19RollTilt = {0, 0, -500, 0};
extern const RenderColor g_SceneE19SpinRayColor = {128, 10, 92};
extern const RenderColor g_SceneE19SpinRayBladeHeadColor = {140, 70, 0};
extern const RenderColor g_SceneE19SpinRayBladeTailColor = {140, 140, 10};
extern const RenderColor g_SceneE19SpinRayBurstRingColor = {110, 0, 70};
extern const RenderColor g_SceneE19HomingBurstFlashColor = {40, 100, 140};
extern const RenderColor g_SceneE19HomingBurstRingColor = {180, 140, 80};
extern const RenderColor g_SceneE19HomingParticleColor = {120, 100, 240};
extern const RenderColor g_SceneE19EmberFlareColor = {100, 80, 200};
// In this module the orbit blades draw with this grey, not the embers.
extern const RenderColor g_SceneE19EmberParticleColor = {128, 128, 128};
// Joint numbers of the ribbon, looked up by position through GlintJoint: 0 and 1 are the ends of
// the first trail, 1 and 2 those of the second.
extern const int16_t g_SceneE19GlintRibbonJoints[3] = {41, 42, 43};
extern const GteShortVector g_SceneE19JointOrigin = {0, 0, 0, 0};
extern const GteShortVector g_SceneE19JointAnchor = {0, 0, -40, 0};
extern const RenderColor g_SceneE19GlintRibbonHeadColor = {0, 0, 0};
extern const RenderColor g_SceneE19GlintRibbonMidColor = {0, 0, 140};
extern const RenderColor g_SceneE19GlintRibbonTailColor = {10, 160, 200};
extern const RenderColor g_SceneE19GlintRibbonSparkColor = {10, 120, 230};
extern const RenderColor g_SceneE19OrbitTrailBurstColor = {200, 190, 120};
extern const RenderColor g_SceneE19OrbitTrailBurstRingColor = {92, 0, 128};
extern const RenderColor g_SceneE19TwinGlowColor = {80, 70, 70};
extern const GteShortVector g_SceneE19TwinGlowJointOrigin = {0, 0, -32, 0};
// The fourth numbers add up to 48, the number of steps the spin-ray burst lives, and the burst
// looks its colour up by its own timer.
FieldFxTrackStore g_SceneE19SpinRayBurstColorTrack = {
    {0, 0}, {{0, 0, 0, 16, 0, 0}, {128, 0, 80, 16, 0, 0}, {140, 40, 200, 16, 0, 0}, {190, 100, 200, 0, 0, 0}}};
// The fourth numbers add up to 16, the life of a kGlow particle, which reads the track by its
// timer.
FieldFxTrackStore g_SceneE19SpinRayColorTrack = {
    {0, 0}, {{0, 0, 0, 4, 0, 0}, {128, 0, 80, 12, 0, 0}, {200, 170, 200, 0, 0, 0}}};
// The fourth numbers add up to 24. Sparks, which live 24 steps, read the track at their timer;
// rings read it at twice their timer and so pass through it in 12 steps.
FieldFxTrackStore g_SceneE19EmberFlareColorTrack = {
    {0, 0}, {{200, 200, 200, 8, 0, 0}, {120, 80, 200, 8, 0, 0}, {96, 0, 128, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_SceneE19OrbitTrailColorTrack = {
    {0, 0}, {{200, 200, 200, 8, 0, 0}, {200, 80, 128, 8, 0, 0}, {128, 0, 128, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};

namespace {

// ---- Scripts: (operation, id, value) triplets ----

const uint16_t s_BlastScript[] = {5, 0, 0, 1, 6, 60, 2, 0, 0, 0, 0, 0};
const uint16_t s_HomingScript[] = {5, 0, 0, 1, 6, 61, 4, 11, 0, 2, 1, 0, 4, 48, 0, 2, 0, 0, 0, 0, 0};
const uint16_t s_EmberScript[] = {5, 0, 0, 1, 6, 62, 4, 16, 0, 2, 0, 0, 0, 0, 0};
const uint16_t s_OrbitScript[] = {1, 6, 63, 4, 8, 0, 2, 0, 0, 0, 0, 0};
const uint16_t s_GlintRibbonScript[] = {1, 6, 92, 2, 0, 0, 0, 0, 0};
const uint16_t s_TwinGlowScript[] = {1, 6, 93, 2, 0, 0, 0, 0, 0};
const uint16_t s_JitterSparkScript[] = {1, 6, 94, 2, 0, 0, 0, 0, 0};

intptr_t AddressOf(const void* p) { return reinterpret_cast<intptr_t>(p); }

int32_t Age() { return g_FieldFxCurrentAge; }
bool OddAge() { return (g_FieldFxCurrentAge & 1) != 0; }
int32_t Rand() { return RoomAttack_Rand(); }
int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
int16_t Floor() { return RoomS16(g_RoomFloorY); }
void Camera() { FieldFx_LoadCameraView(); }

GteShortVector Point(int32_t x, int32_t y, int32_t z) { return GteShortVector{RoomS16(x), RoomS16(y), RoomS16(z), 0}; }
// Goes through Point, so the sum has a zero `pad` whatever the operands carried there.
GteShortVector Plus(const GteShortVector& a, const GteShortVector& b) {
    return Point(a.vx + b.vx, a.vy + b.vy, a.vz + b.vz);
}
GteShortVector OnFloor(const GteShortVector& p) { return Point(p.vx, g_RoomFloorY, p.vz); }
GteRotation Rotation(int32_t x, int32_t y, int32_t z, int16_t flags = 0) {
    return GteRotation{RoomS16(x), RoomS16(y), RoomS16(z), flags};
}
// `length` along the angles; the angles themselves are left as they are.
GteShortVector Along(const GteShortVector& angles, int32_t length) {
    GteShortVector a = angles;
    GteShortVector out{};
    FieldFx_AnglesToVector(&a, RoomS16(length), &out);
    out.pad = 0;
    return out;
}
// Flicker: on odd frames the value drops to two thirds, so 128 shows as 85. The literals 85 and
// 128 in the blast's draw are the same pair.
int32_t OddTwoThirds(int32_t v, bool odd) { return odd ? v * 2 / 3 : v; }
// A fainter flicker than OddTwoThirds: 128 drops to 120 on odd frames.
int32_t OddFifteenths(int32_t v, bool odd) { return odd ? v * 15 / 16 : v; }

// The effect-model draws: the model's colours scaled by `factor` (128 =
// unchanged) around a draw under YXZ(rotation) scaled by `scale` at `at`. A
// model the room archive lacks is not drawn.
void DrawModel(FieldTexturedModel* model, const GteRotation& rotation, const GteVector& scale,
               const GteShortVector& at, int32_t factor, int32_t column) {
    if (model == nullptr) return;
    FieldFx_ModelSetTexture(FieldFx_TexturePage(3) | GetTPage(0, 1, 0, 0), RoomAttack_Clut(column, 3));
    FieldFx_ModelSetSemiTrans(1);
    GteMatrix m{};
    // The rotation fills the 3 by 3 part and ScaleMatrix then multiplies it in place, so the two
    // calls cannot trade places. A scale of 4096 keeps the model's size.
    RotMatrixYXZ(&rotation, &m);
    ScaleMatrix(&m, &scale);
    m.t[0] = at.vx;
    m.t[1] = at.vy;
    m.t[2] = at.vz;
    // The colours are scaled inside the shared model, so they are saved first and restored after
    // the draw. BlastShells draws one model twice in a frame; without the restore the second
    // factor would multiply the first, and the model would darken from frame to frame.
    FieldFx_ModelSaveColors(model);
    // A fading factor below zero dims the model to black rather than
    // wrapping to a glare.
    FieldFx_ModelScaleColors(model, uint16_t(std::max(factor, 0)));
    FieldFx_ModelDraw(model, &m);
    FieldFx_ModelRestoreColors(model);
}
// One value serves both x and z, which keeps a model round about its vertical axis while its
// height changes alone.
GteVector Scale(int32_t x, int32_t y) { return GteVector{x, y, x, 0}; }

// ---- Blast ----

const RenderColor kBlastGlow = {140, 140, 70};
const RenderColor kBlastFlare = {140, 70, 140};
// Three radii around the blast's floor point. A player at 1000 is inside 1200 and is hit, one at
// 1500 is past 1200 but inside 1700 and is spared, one at 2000 is past 1700 but inside 2400 and is
// hit, and one at 2500 is out of reach.
constexpr int32_t kBlastOuter = 2400, kBlastSafeFrom = 1200, kBlastSafeTo = 1700;
constexpr int32_t kBlastHitCounter = 45;

// Hands out the address of the pointer, not the model, so that create can fill the five globals
// and the reset can clear them in a loop. The index must lie in 0 to 4; it is not checked.
FieldTexturedModel** BlastModel(int i) {
    static FieldTexturedModel** const kModels[kSceneE19BlastModels] = {
        &g_SceneE19BlastModel0, &g_SceneE19BlastModel1, &g_SceneE19BlastModel2, &g_SceneE19BlastModel3,
        &g_SceneE19BlastModel4};
    return kModels[i];
}

// Puts a spark within 256 units of the centre in x and z and up to 799 above it, since up is
// negative y. Coordinates are stored unsigned, and the callback turns them back into signed values
// through Point. With a full list no spark is made.
void BlastSpark(const SceneE19Blast& r) {
    auto* s = RoomAttack_Take<SceneE19Effect>();
    if (s == nullptr) return;
    const int32_t x = (Rand() & 511) - 256;
    const int32_t y = -(Rand() % 800);
    const int32_t z = (Rand() & 511) - 256;
    *s = SceneE19Effect{uint16_t(r.position.vx + x), uint16_t(r.position.vy + y), uint16_t(r.position.vz + z), 0,
                        0, 0};
}

// Moves the blast through its states: 16 steps of floor glow, 16 and 16 of build-up, 32 of blast
// and 24 of fade, 104 in all. The timer restarts at 0 with each state, and BlastDraw picks its
// pictures from the same state and timer, so a length changed here must be changed in the draw's
// formulas too.
int32_t BlastStep(SceneE19Blast& r) {
    switch (r.state) {
    case 0:
        ++r.timer;
        if (r.timer == 2 && RoomAttack_HasArchive()) {
            RoomAttack_TableSound(1507, RoomAttack_OwnerTag());
            RoomAttack_TableSound(1508, 128);
        }
        if (r.timer > 15) r.state = 1, r.timer = 0;
        return 0;
    case 1:
    case 2:
        // Tested before the increment, so the timer stops at 15 and the sixteenth step moves on to
        // the next state.
        if (r.timer + 1 > 15) {
            ++r.state;
            r.timer = 0;
        } else {
            ++r.timer;
        }
        return 0;
    // The radius test runs on each of the 32 steps, so a player who walks out of the spared band
    // while the blast lasts is hit at that moment, not judged once at the start.
    case 3:
        ++r.timer;
        // The band from 1200 to 1700 is safe; inside 1200 and out to 2400
        // the blast hits.
        if (RoomAttack_PlayerWithin(r.position, kBlastOuter) &&
            (RoomAttack_PlayerWithin(r.position, kBlastSafeFrom) ||
             !RoomAttack_PlayerWithin(r.position, kBlastSafeTo))) {
            RoomAttack_Hit(kBlastHitCounter);
        }
        if (r.timer <= 16) Geo_ClipAlternatingArcPoint(2, 16, r.timer);
        BlastSpark(r);
        // Holds full brightness for the sparks' callback, which multiplies its own fade by this
        // value. The last state then brings it down along a cosine.
        g_SceneE19BlastGlow = 128;
        if (r.timer > 31) r.state = 4, r.timer = 0;
        return 0;
    default:
        ++r.timer;
        BlastSpark(r);
        // Falls from 128 to 0 as the timer reaches 24, the step on which the task ends, so sparks
        // still in the list have already gone dark by then.
        g_SceneE19BlastGlow = rcos(r.timer * 1024 / 24) / 32;
        return r.timer > 23 ? FIELDFX_TASK_END : 0;
    }
}

void BlastFloorGlow(const SceneE19Blast& r, int32_t intensity) {
    RoomAttack_SpriteBlock(64, 4, 3, 1, 11, 0, 4, 64, 64);
    RoomAttack_Quads(OnFloor(r.position), 8192, 8192, 0, RoomAttack_Clut(0, 3, 2), 1, intensity, &g_SceneE19FlatTilt);
}

// Draws one model twice, a quarter turn apart and with the flicker on opposite frames, so one copy
// is bright while the other dips. As `p` goes from 0 to 1024 the shells widen, lose their height
// and fade; the second copy has twice the height of the first.
void BlastShells(const SceneE19Blast& r, int32_t p, int32_t a, bool odd) {
    const int32_t c = rcos(p) / 32;
    DrawModel(g_SceneE19BlastModel4, Rotation(0, a * 32 + 1024, 0), Scale(rsin(p) / 4 + 4608, rcos(p)), r.position,
              OddFifteenths(c, odd), 96);
    DrawModel(g_SceneE19BlastModel4, Rotation(0, a * 32, 0), Scale(rsin(p) / 6 + 4608, rcos(p) * 2), r.position,
              OddFifteenths(c, !odd), 96);
}

// Draws the picture of the current state from its timer; the spin comes from the task's age
// instead, so it does not jump when a state restarts the timer. The camera view is loaded again
// after the models and before the fans, bands and triangles, which are given in world positions.
void BlastDraw(const SceneE19Blast& r) {
    Camera();
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 4, -1, -1);
    const int32_t t = r.timer;
    const int32_t a = Age();
    const bool odd = OddAge();
    const GteShortVector& at = r.position;
    switch (r.state) {
    case 0: BlastFloorGlow(r, OddTwoThirds(rsin(t * 64) / 32, odd)); break;
    case 1: {
        BlastFloorGlow(r, odd ? 85 : 128);
        // The width swells from 0 towards 2048 after halving, while the length grows from 1024 to
        // 2048. State 2 goes on from both figures, so the model does not jump between the states.
        const int32_t s = OddFifteenths(rsin(t * 64), odd);
        DrawModel(g_SceneE19BlastModel1, Rotation(-1024, 0, a * 32), GteVector{s / 2, s / 2, t * 64 + 1024, 0}, at,
                  64, 32);
        Camera();
        FieldFx_DrawStarFan(&at, 300, 300, 12, nullptr, 4096, 4096, &kBlastGlow, nullptr,
                            OddTwoThirds(rsin(t * 64) / 32, odd), 1);
        // The band grows as a sine while its brightness falls as the matching cosine, so it is
        // gone when it reaches full size.
        FieldFx_DrawRingBand(&at, 2000, 2900, 24, &g_SceneE19FlatTilt, rsin(t * 64), rsin(t * 64), nullptr,
                             &kBlastGlow, rcos(t * 64) / 32, 1);
        break;
    }
    case 2: {
        BlastFloorGlow(r, odd ? 85 : 128);
        const int32_t g = odd ? 1920 : 2048;
        DrawModel(g_SceneE19BlastModel1, Rotation(-1024, 0, a * 32), GteVector{g, g, t * 64 + 2048, 0}, at, 64, 32);
        Camera();
        FieldFx_DrawStarFan(&at, 300, 300, 12, nullptr, 4096, 4096, &kBlastGlow, nullptr, odd ? 85 : 128, 1);
        // Sixteen triangles stand 256 apart, a full turn of 4096, on a circle of radius 2000 that
        // turns by 4 a frame. Each is turned with its own place on the circle; one dimension grows
        // towards 2730 while the other shrinks from 512.
        for (int k = 0; k < 16; ++k) {
            const int32_t c = a * 4 + 256 * k;
            const GteShortVector p = Point(at.vx + rcos(c) * 2000 / 4096, at.vy, at.vz + rsin(c) * 2000 / 4096);
            const GteRotation turn = Rotation(1024, 0, c + 1024);
            FieldFx_DrawRotatedTriangle(&p, &turn, rsin(t * 64) * 2 / 3, rcos(t * 64) / 8, &kBlastGlow, nullptr,
                                        nullptr, odd ? 100 : 128, 1);
        }
        // `origin` holds the angles of joint 0 and `target` the owner's position, both saved at
        // create. The two bands differ by 1024 in x, a quarter turn, and so cross at right angles.
        GteRotation tilt = Rotation(r.origin.vx - 512, r.origin.vy + 1024, r.origin.vz);
        for (int i = 0; i < 2; ++i) {
            FieldFx_DrawRingBand(&r.target, 2000, 2700, 32, &tilt, rcos(t * 64), rcos(t * 64), &kBlastFlare, nullptr,
                                 rcos(t * 64) / 32, 1);
            tilt.vx = RoomS16(tilt.vx + 1024);
        }
        break;
    }
    case 3: {
        // `b` makes its quarter turn in the 32 steps of this state. `p` takes 56, the 32 here and
        // the 24 of the fade, so what depends on `p` runs on without a break into the last state.
        const int32_t b = t * 32;
        const int32_t p = t * 1024 / 56;
        if (t == 0) {
            FieldFx_DrawScreenTint(&kBlastGlow, 70, 2, 8);
        } else if (t <= 8) {
            // The tint follows the flash of timer 0 and fades from 112 at timer 1 to 0 at timer 8.
            FieldFx_DrawScreenTint(&kBlastGlow, (8 - t) * 16, 1, 8);
        }
        DrawModel(g_SceneE19BlastModel0, Rotation(0, a * 32, 0), Scale(rcos(b) / 2 + 1024, rsin(b) / 6 + 1365), at,
                  odd ? 120 : 128, 32);
        DrawModel(g_SceneE19BlastModel2, Rotation(0, -48 * a, 0), Scale(rsin(b) / 3 + 1024, rcos(b) / 2), at,
                  OddFifteenths(rcos(b) / 32, odd) / 2, 32);
        const int32_t o = OddFifteenths(rcos(p) / 32, odd);
        DrawModel(g_SceneE19BlastModel3, Rotation(0, -32 * a, 0), Scale(rsin(p) / 4 + 3072, rcos(p) / 4 + 1024),
                  Point(at.vx, at.vy - 24 * t, at.vz), o / 2, 32);
        Camera();
        FieldFx_DrawStarFan(&at, 2500, 2500, 12, nullptr, 4096, 4096, &kBlastGlow, nullptr, o, 1);
        const int32_t ring = rcos(b) / 32;
        const int32_t s1 = rsin(b) / 4 + 3072;
        FieldFx_DrawRingBand(&at, 1900, 2600, 24, &g_SceneE19FlatTilt, s1, s1, &kBlastFlare, nullptr, ring, 1);
        const GteShortVector high = Point(at.vx, at.vy - 1024, at.vz);
        const int32_t s2 = rsin(b) * 3 / 2 + 4096;
        FieldFx_DrawRingBand(&high, 1000, 1500, 24, &g_SceneE19FlatTilt, s2, s2, &kBlastGlow, nullptr, ring, 1);
        BlastShells(r, p, a, odd);
        break;
    }
    default: {
        const int32_t z = t * 1024 / 24;
        // Adding the 32 steps of the blast state carries `p` on: at t = 0 it is 32 * 1024 / 56 =
        // 585, just where the blast state would have gone next. The model's climb of 24 units a
        // frame is carried on the same way below.
        const int32_t p = (t + 32) * 1024 / 56;
        DrawModel(g_SceneE19BlastModel0, Rotation(0, a * 32, 0), Scale((1024 - z) / 2 + 512, rsin(z) / 6 + 1706), at,
                  OddFifteenths(rcos(z) / 32, odd), 32);
        DrawModel(g_SceneE19BlastModel3, Rotation(0, -32 * a, 0), Scale(rsin(p) / 4 + 3072, rcos(p) / 4 + 1024),
                  Point(at.vx, at.vy - 24 * (t + 32), at.vz), OddFifteenths(rcos(p) / 32, odd) / 2, 32);
        BlastShells(r, p, a, odd);
        break;
    }
    }
    // The sparks' callback sets no sprite block of its own, so it draws with what is left in force
    // here. Another block set after this one would change the sparks.
    RoomAttack_SpriteBlock(16, 1, 3, 0, 3, 0, 4, 128, 16);
}

// ---- Spin rays and homing burst ----

constexpr int32_t kSpinRayEnd = 48;
constexpr int32_t kFireballs = 20;
constexpr int32_t kFireballHitCounter = 41;
// kGlow has no case of its own: SceneE19_SpinRayCallback handles it under default, as it would any
// other value.
enum : int16_t { kRay, kBlade, kGlow };
enum : int16_t { kFireballNew, kFireballFlying, kFireballExploding };

// Worked out anew on each call, so it follows the enemy's joint. The spin-ray burst, the homing
// burst and each new fireball share it, which keeps their centres together.
GteShortVector LaunchPoint() {
    return RoomAttack_Joint(0, g_SceneE19RollTilt.vx, g_SceneE19RollTilt.vy, g_SceneE19RollTilt.vz);
}

// Draws reach and spin as a masked random number plus a base, so the masks must be a power of two
// less one. The two fields differ by state: a kRay adds `reach` of -16 to 15 to its x angle each
// step, while a kBlade keeps `reach` of 600 to 1111 as its starting distance.
void AddSpinRay(int16_t state, int32_t reach_mask, int32_t reach_base, int32_t spin_mask, int32_t spin_base) {
    auto* p = RoomAttack_Take<SceneSpinRay>();
    if (p == nullptr) return;
    GteShortVector angles{};
    FieldFx_RandomScatterOffsetXY(&angles);
    angles.pad = 0;
    const int16_t reach = RoomS16((Rand() & reach_mask) + reach_base);
    const int16_t spin = RoomS16((Rand() & spin_mask) + spin_base);
    *p = SceneSpinRay{angles, state, 0, reach, spin};
}

// Leaves out `pad`, which in a fireball's position carries its index and is no part of the point.
GteShortVector FireballPoint(const SceneE19HomingParticle& p) { return Point(p.position.vx, p.position.vy, p.position.vz); }

// The timer restarts because the explosion counts its own 24 steps and its draw fades by them.
void FireballExplode(SceneE19HomingParticle& p) {
    p.state = kFireballExploding;
    p.timer = 0;
}

// ---- Ember flare ----

enum : int16_t { kEmber, kEmberSpark, kEmberRing };

// Sparks leave the flare's centre, at up to 25 a step sideways and up to 31 upwards. Embers start
// scattered within 64 units and up to 511 above, with slow drifts on all axes. Rings stay at the
// centre with no speed. For these kinds `heading` is a velocity.
void AddEmberParticle(const SceneE22EmberBurst& r, int16_t kind) {
    auto* p = RoomAttack_Take<RoomOrbitTrailParticle>();
    if (p == nullptr) return;
    int16_t x = r.x, y = r.y, z = r.z;
    int16_t v[3] = {0, 0, 0};
    if (kind == kEmberSpark) {
        v[0] = RoomS16(Rand() % 50 - 25);
        v[1] = RoomS16(-(Rand() % 32));
        v[2] = RoomS16(Rand() % 50 - 25);
    } else if (kind == kEmber) {
        x = RoomS16(x + (Rand() & 127) - 64);
        y = RoomS16(y - (Rand() & 511));
        z = RoomS16(z + (Rand() & 127) - 64);
        for (int16_t& w : v) w = RoomS16(Rand() % 24 - 12);
    }
    *p = RoomOrbitTrailParticle{x, y, z, 0, {v[0], v[1], v[2], 0}, kind, 0};
}

// Valid only for kinds whose `heading` is a velocity. Orbit streaks and blades keep angles there
// and must not be moved by it.
void MoveParticle(RoomOrbitTrailParticle& p) {
    p.x = RoomS16(p.x + p.heading[0]);
    p.y = RoomS16(p.y + p.heading[1]);
    p.z = RoomS16(p.z + p.heading[2]);
}

// ---- Orbit trail ----

enum : int16_t { kStreak, kOrbitSpark, kOrbitBlade };
// Particles are made up to age 3 and the longest-lived last 24 steps, so at 27 the final ones are
// done and the task may end without asking the list.
constexpr int32_t kOrbitEndPast = 27;

// The meaning of `heading` depends on the kind: a spark gets a velocity of -16 to 15 on each axis
// and no radius, the others get random angles over the full turn. A streak reaches 1500 to 2523
// units, a blade 256 to 511.
void AddOrbitParticle(const RoomOrbitTrailBurst& r, int16_t kind) {
    auto* p = RoomAttack_Take<RoomOrbitTrailParticle>();
    if (p == nullptr) return;
    int16_t h[3];
    int16_t radius = 0;
    if (kind == kOrbitSpark) {
        for (int16_t& w : h) w = RoomS16(Rand() % 32 - 16);
    } else {
        for (int16_t& w : h) w = RoomS16(Rand() & 0xFFF);
        radius = RoomS16(kind == kStreak ? (Rand() & 1023) + 1500 : (Rand() & 255) + 256);
    }
    *p = RoomOrbitTrailParticle{r.x, r.y, r.z, radius, {h[0], h[1], h[2], 0}, kind, 0};
}

// ---- Sparks of the glint ribbon and the twin glow ----

// A spark from the running task's list, or null when it is full. The sparks
// start unspun: a record taken from the list keeps what its last spark left,
// and runs must repeat.
RoomDampedSpark* TakeSpark(const GteShortVector& at, int16_t state) {
    auto* p = RoomAttack_Take<RoomDampedSpark>();
    if (p != nullptr) *p = RoomDampedSpark{at.vx, at.vy, at.vz, 0, 0, 0, 0, 0, state, 0};
    return p;
}

// Above the floor the spark falls faster; at it, it bounces a little less
// than it came.
void FallOrBounce(RoomDampedSpark& p) {
    p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy + 1 : -p.vy - 1);
}

// `i` is a place in g_SceneE19GlintRibbonJoints, 0 to 2, and not a joint number.
GteShortVector GlintJoint(int i, const GteShortVector& offset) {
    return RoomAttack_Joint(g_SceneE19GlintRibbonJoints[i], offset.vx, offset.vy, offset.vz);
}

// Lays a quad of two thirds the size and one of full size over the same point. Each needs its own
// sprite block set just before it, as the two cells differ in size.
void TwinGlowPair(const GteShortVector& at, int32_t s, int32_t f) {
    RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
    RoomAttack_Quads(at, s * 2 / 3, s * 2 / 3, 152, RoomAttack_Clut(16), 1, f);
    RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
    RoomAttack_Quads(at, s, s, 8, RoomAttack_Clut(16), 3, f);
}

// ---- Jitter sparks ----

constexpr int32_t kJitterLivesAbove = 10;

// The enemy in the first primary process slot, while its command value
// stays above 10: the jitter sparks run only around it.
FieldActor* JitterOwner() {
    const auto* first = g_PmTables.primary != nullptr ? reinterpret_cast<FieldFxObjectPrefix*>(g_PmTables.primary)
                                                      : nullptr;
    // The test for an empty slot must stand here: with no process and no owner both pointers would
    // be null and equal, and the next line would read through null.
    if (first == nullptr || g_FieldFxOwner != first) return nullptr;
    FieldActor* owner = g_FieldFxOwner->actor;
    // A null answer ends the spawner's task, so the effect stops for good on the first step that
    // finds the value at 10 or below.
    if (owner == nullptr || owner->state == nullptr || owner->state->control10 <= kJitterLivesAbove) return nullptr;
    return owner;
}

}  // namespace

// ---- Module ----

void SceneE19_ResetModule() {
    g_SceneE19BlastGlow = 0;
    g_SceneE19HomingBurstParams[0] = g_SceneE19HomingBurstParams[1] = 0;
    g_SceneE19SpinRayOrigin = GteShortVector{};
    g_SceneE19OrbitTrailCenter = GteShortVector{};
    // Only forgets the pointers; nothing is freed here. Create looks the models up again.
    for (int i = 0; i < kSceneE19BlastModels; ++i) *BlastModel(i) = nullptr;
}

// Like the five other setters that return this address, it ignores its arguments and stores
// nothing. SceneE19_SetHomingBurstParams is the one that keeps what it is given.
intptr_t SceneE19_BlastConfigure(int32_t, intptr_t, intptr_t, intptr_t) { return AddressOf(&g_SceneE19BlastGlow); }
intptr_t SceneE19_EmberFlareConfigure(int32_t, intptr_t, intptr_t, intptr_t) {
    return AddressOf(&g_SceneE19BlastGlow);
}
intptr_t SceneE19_OrbitTrailConfigure(int32_t, intptr_t, intptr_t, intptr_t) {
    return AddressOf(&g_SceneE19BlastGlow);
}
intptr_t SceneE19_GlintRibbonConfigure(int32_t, intptr_t, intptr_t, intptr_t) {
    return AddressOf(&g_SceneE19BlastGlow);
}
intptr_t SceneE19_TwinGlowConfigure(int32_t, intptr_t, intptr_t, intptr_t) { return AddressOf(&g_SceneE19BlastGlow); }
intptr_t SceneE19_JitterSparkConfigure(int32_t, intptr_t, intptr_t, intptr_t) {
    return AddressOf(&g_SceneE19BlastGlow);
}
// Narrows both arguments to 16 bits before storing them; the result is the address of the pair.
intptr_t SceneE19_SetHomingBurstParams(int32_t, intptr_t first, intptr_t second, intptr_t) {
    g_SceneE19HomingBurstParams[0] = RoomS16(int32_t(first));
    g_SceneE19HomingBurstParams[1] = RoomS16(int32_t(second));
    return AddressOf(g_SceneE19HomingBurstParams);
}

// ---- Blast ----

int32_t SceneE19_Blast(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE19Blast*>(record);
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        // A model the archive lacks stays null: that shell is not drawn and
        // the blast runs on.
        for (int i = 0; i < kSceneE19BlastModels; ++i)
            *BlastModel(i) = RoomLib_ModuleModel(kSceneE19BlastModelKey + uint32_t(i) * 0x400000u);
        r.state = 0;
        r.timer = 0;
        FieldActor* owner = RoomAttack_Owner();
        r.position = GteShortVector{};
        // Taken once, so the blast, its hit test and its sparks stay where the enemy stood even if
        // it moves on. The height is then replaced by the floor's.
        FieldFx_GetActorPosition(owner, 1, &r.position);
        r.position.vy = Floor();
        r.position.pad = 0;
        // Holds the enemy's own position, not the player's, and the bands of state 2 are drawn
        // round it.
        r.target = GteShortVector{};
        FieldFx_GetActorPosition(owner, 0, &r.target);
        r.target.pad = 0;
        // These are angles in spite of the field's name; BlastDraw tilts the two crossed bands by
        // them.
        r.origin = RoomAttack_JointAngles(0);
        r.origin.pad = 0;
        // A spark is taken on each step of the last two states and lives eight steps, which
        // matches the eight records. Should none be free, BlastSpark makes nothing that step.
        return RoomAttack_List(sizeof(SceneE19Effect), 8, SceneE19_BlastGlowCallback);
    }
    case FIELDFX_TASK_STEP: return BlastStep(r);
    default: BlastDraw(r); return 0;
    }
}

int32_t SceneE19_BlastGlowCallback(int32_t mode, void* data, intptr_t) {
    auto& s = *static_cast<SceneE19Effect*>(data);
    if (s.state != 0) return 0;
    if (mode == FIELDFX_TASK_STEP) {
        // Eight steps of 128 lift the spark 1024 units before it ends.
        s.y = uint16_t(s.y - 128);
        ++s.frame;
        return s.frame > 7 ? 1 : 0;
    }
    // The eight frames span a quarter turn: the spark stretches with the sine and fades with the
    // cosine, scaled by the shared glow. At frame 4 under a glow of 128 the brightness is 2896 *
    // 128 / 4096 = 90.
    const int32_t angle = s.frame * 128;
    const GteShortVector at = Point(s.x, s.y, s.z);
    const GteRotation turn = Rotation(0, 0, 1024);
    RoomAttack_Quads(at, 4096, rsin(angle), 136, RoomAttack_Clut(144), 1, rcos(angle) * g_SceneE19BlastGlow / 4096,
                     &turn);
    return 0;
}

// ---- Spin-ray burst ----

int32_t SceneE19_SpinRayBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneSpinRayBurst*>(record);
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r.timer = 0;
        // Counts the kRay particles still to be made, not the kBlade ones. One is made on every
        // fourth step, so the 48 steps of the task make 12 and the count stops at 4.
        r.blades = 16;
        RoomAttack_OwnerSound(1505);
        FieldFx_PlaySoundAtOwner(1506, 128);
        // The 26 blades, up to 12 rays and about 8 glows can be alive together, which the 50
        // records hold.
        return RoomAttack_List(sizeof(SceneSpinRay), 50, SceneE19_SpinRayCallback);
    case FIELDFX_TASK_STEP: {
        // Read before the increment, so glows come on steps 1, 3, 5 and so on.
        const bool was_even = (r.timer & 1) == 0;
        ++r.timer;
        if (was_even) {
            if (auto* p = RoomAttack_Take<SceneSpinRay>()) {
                const int16_t x = RoomS16(Rand()), y = RoomS16(Rand()), z = RoomS16(Rand());
                *p = SceneSpinRay{GteShortVector{x, y, z, 0}, kGlow, 0, 0, 0};
            }
        }
        if (r.timer % 4 == 0 && r.blades > 0) {
            AddSpinRay(kRay, 31, -16, 31, -16);
            --r.blades;
        }
        // The blades are made together on the first step and live 48 steps, which closes them in
        // on the centre just as the task ends.
        if (r.timer == 1)
            for (int i = 0; i < 26; ++i) AddSpinRay(kBlade, 511, 600, 7, -3);
        return r.timer >= kSpinRayEnd ? FIELDFX_TASK_END : 0;
    }
    default: {
        RoomAttack_SpriteBlock(64, 4, 3, 0, 3, 0, 24, 64, 64);
        const GteShortVector at = LaunchPoint();
        // The rays hold no position and read this one, so they follow the enemy's joint as the
        // burst is drawn. Before the first draw it still holds the value of the reset or of the
        // last run.
        g_SceneE19SpinRayOrigin = at;
        const int32_t t = r.timer;
        const int32_t s = rsin(t * 1024 / 48) / 2 + 2048;
        const int32_t glow = (t & 1) ? 96 : 128;
        const RenderColor colour = FieldFx_TrackColor(g_SceneE19SpinRayBurstColorTrack, t);
        FieldFx_DrawStarFan(&at, 800, 800, 12, nullptr, s, s, &colour, nullptr, 100, 1);
        RoomAttack_Quads(at, s, s, 8, RoomAttack_Clut(144), 1, glow);
        RoomAttack_Quads(OnFloor(at), s, s, 8, RoomAttack_Clut(16), 3, glow, &g_SceneE19FlatTilt);
        // The brightness climbs evenly with the timer, 64 at step 24 and 128 at step 48, and so do
        // the blades' quads.
        FieldFx_DrawRingBand(&at, 1100, 6000, 16, nullptr, 4096, 4096, nullptr, &g_SceneE19SpinRayBurstRingColor,
                             t * 8 / 3, 1);
        FieldFx_DrawRingBand(&at, 1000, 1200, 24, nullptr, 4096, 4096, &g_SceneE19SpinRayBurstRingColor, nullptr,
                             t * 8 / 3, 1);
        // Set again for the particles: a kBlade sets no sprite block itself and draws with this
        // one.
        RoomAttack_SpriteBlock(64, 4, 3, 0, 3, 0, 24, 64, 64);
        return 0;
    }
    }
}

int32_t SceneE19_SpinRayCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<SceneSpinRay*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.timer;
        switch (p.state) {
        case kRay:
            p.angles.vz = RoomS16(p.angles.vz + 24);
            p.angles.vx = RoomS16(p.angles.vx + p.reach);
            p.angles.vy = RoomS16(p.angles.vy + p.spinY);
            // A ray does not end by itself; it stays until the burst's task ends.
            return 0;
        case kBlade:
            p.angles.vz = RoomS16(p.angles.vz + 24);
            p.angles.vx = RoomS16(p.angles.vx + 8);
            p.angles.vy = RoomS16(p.angles.vy + p.spinY);
            return p.timer >= kSpinRayEnd ? 1 : 0;
        default:
            p.angles.vz = RoomS16(p.angles.vz + 48);
            p.angles.vx = RoomS16(p.angles.vx + 4);
            p.angles.vy = RoomS16(p.angles.vy + 4);
            return p.timer > 15 ? 1 : 0;
        }
    }
    Camera();
    const GteShortVector origin = g_SceneE19SpinRayOrigin;
    const int32_t t = p.timer;
    switch (p.state) {
    case kRay: {
        const GteRotation turn = p.angles;
        // One dimension grows to 128 over 16 steps and then stays. Without the cap on `t` the sine
        // would pass its peak and the ray would shrink again.
        FieldFx_DrawRotatedTriangle(&origin, &turn, 2500, rsin(std::min(t, 16) * 64) / 32, &g_SceneE19SpinRayColor,
                                    nullptr, nullptr, (t & 1) ? 92 : 128, 1);
        break;
    }
    case kBlade: {
        // The blade starts `reach` units out and closes in on the origin along a cosine. With a
        // reach of 800 it stands 2896 * 800 / 4096 = 565 units out at step 24 and reaches the
        // centre at 48.
        const GteShortVector at = Plus(origin, Along(p.angles, rcos(t * 1024 / 48) * p.reach / 4096));
        const GteRotation turn = p.angles;
        FieldFx_DrawRotatedQuad(&at, &turn, rsin(t * 1024 / 48) / 4 + 500, 140, 128, 128, 128, 16,
                                RoomAttack_Clut(112), &g_SceneE19SpinRayBladeHeadColor,
                                &g_SceneE19SpinRayBladeTailColor, t * 8 / 3, 1);
        break;
    }
    default: {
        RoomAttack_SpriteBlock(64, 4, 3, 0, 3, -1, -1, 64, 64);
        p.angles.pad = 1;
        const RenderColor colour = FieldFx_TrackColor(g_SceneE19SpinRayColorTrack, t);
        // Shrinks from 8192 to nothing over the 16 steps the glow lives.
        const int32_t s = rcos(t * 64) * 2;
        RoomAttack_Quads(origin, s, s, 64, RoomAttack_Clut(0, 3), 1, 128, &p.angles, &colour);
        break;
    }
    }
    return 0;
}

// ---- Homing burst ----

int32_t SceneE19_HomingBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneHomingBurst*>(record);
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        // The flash stays at this point; the fireballs ask for the launch point again as they
        // start and follow the enemy.
        r.position = LaunchPoint();
        r.timer = 0;
        r.released = 0;
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(SceneE19HomingParticle), 32, SceneE19_HomingParticleCallback);
    case FIELDFX_TASK_STEP:
        ++r.timer;
        if (r.released < kFireballs && (r.timer & 1) != 0) {
            if (auto* p = RoomAttack_Take<SceneE19HomingParticle>()) {
                *p = SceneE19HomingParticle{};
                p->state = kFireballNew;
                p->timer = 0;
                // The first step of the fireball fills in its position, so for now just the index
                // is stored. It goes in `pad` and later decides the ball's direction and which
                // trail it draws.
                p->position.pad = r.released;
                ++r.released;
            }
        }
        // Fireballs leave on odd steps from 1 to 39, so some are already in the list when this
        // answer first changes at step 8. They follow two steps apart and each explosion alone
        // lasts 24, so the list does not run empty before the twentieth is out.
        return r.timer <= 7 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    default: {
        const int32_t t = r.timer;
        const GteShortVector& at = r.position;
        if (t <= 24) {
            Camera();
            const int32_t s = rsin(t * 1024 / 24);
            // Reaches 0 at step 24, as the sine brings the ring to full size. The tint below
            // reaches 0 at step 12 in the same way.
            FieldFx_DrawRingBand(&at, 1700, 2500, 22, nullptr, s, s, nullptr, &g_SceneE19HomingBurstFlashColor,
                                 128 - t * 16 / 3, 1);
            if (t <= 12) FieldFx_DrawScreenTint(&g_SceneE19HomingBurstFlashColor, 128 - t * 32 / 3, 1, 8);
        }
        if (t <= 32) {
            RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 50, 32, 32);
            const int32_t fade = 128 - 4 * t;
            const GteRotation turn = Rotation(0, 0, 16 * t);
            RoomAttack_Quads(at, 12288, 12288, 152, RoomAttack_Clut(16, 3), 1, fade, &turn);
            RoomAttack_Quads(at, 6144, 6144, 152, RoomAttack_Clut(112), 1, fade, &turn);
            RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
            RoomAttack_Quads(at, 8192, 8192, 8, RoomAttack_Clut(144), 1, 64 - 2 * t);
            Camera();
            FieldFx_DrawRingBand(&at, 700, 1000, 20, nullptr, 4096 + 32 * t, 4096 + 32 * t, nullptr,
                                 &g_SceneE19HomingBurstRingColor, 64 - 2 * t, 1);
        }
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
        return 0;
    }
    }
}

int32_t SceneE19_HomingParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<SceneE19HomingParticle*>(data);
    // Read before the switch because the launch step overwrites the whole position and has to put
    // the index back.
    const int16_t index = p.position.pad;
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kFireballNew: {
            p.state = kFireballFlying;
            p.timer = 0;
            p.angles.pad = 0;
            p.position = LaunchPoint();
            p.position.pad = index;
            const GteShortVector joint = RoomAttack_JointAngles(0);
            // The target is where the player stands at launch and is not read again, so a player
            // who keeps moving can leave it behind.
            p.target = RoomAttack_Player(1);
            p.target.pad = 0;
            const GteShortVector at = FireballPoint(p);
            const GteShortVector player = RoomAttack_Player(0);
            const int32_t d = FieldFx_GetDistanceNonZero(&at, &player);
            p.speed = 24;
            p.turnPhase = 0;
            // A player farther than 1899 units gives an x angle from -390 to 633; a nearer one
            // shifts the range to -890 to 133.
            p.angles.vx = RoomS16((Rand() & 1023) - (d > 1899 ? 390 : 890));
            // Spreads each run of five fireballs into a fan of 256, a sixteenth of a turn, about
            // the joint's direction. Index 5 gives -2 * 256, index 7 gives 0 and index 9 gives 2 *
            // 256.
            p.angles.vy = RoomS16(joint.vy + (index % 5 - 2) * 256);
            p.angles.vz = joint.vz;
            return 0;
        }
        case kFireballFlying: {
            ++p.timer;
            const GteShortVector at = FireballPoint(p);
            GteShortVector desired{};
            FieldFx_CalculateLookAngles(&at, &p.target, &desired);
            // The turning strength follows a half sine wave: none just after launch, up to 4096 /
            // 5 = 819 in the middle, and none again once the phase has stopped at 2048. From then
            // on the ball flies straight.
            FieldFx_EaseAngles(&desired, &p.angles, uint16_t(rsin(p.turnPhase) / 5));
            if (p.speed <= 61) p.speed = RoomS16(p.speed + 4);
            // The speed starts at 24 and gains 4 a step, so it reaches 40 and sets off the phase
            // on the fourth step of flight. The cap at 2048, half a turn, keeps the sine from
            // going negative.
            if (p.speed > 39) p.turnPhase = RoomS16(std::min(p.turnPhase + 102, 2048));
            // The distance grows with the square of the speed: 28 * 28 / 16 = 49 units on the
            // first step and 64 * 64 / 16 = 256 at full speed.
            const GteShortVector step = Along(p.angles, p.speed * p.speed / 16);
            p.position.vx = RoomS16(p.position.vx + step.vx);
            p.position.vy = RoomS16(p.position.vy + step.vy);
            p.position.vz = RoomS16(p.position.vz + step.vz);
            // Besides being within 190 units the ball must be no more than 513 above the floor, so
            // one passing over higher up does not go off.
            if (RoomAttack_PlayerWithin(FireballPoint(p), 190) && p.position.vy >= g_RoomFloorY - 513) {
                RoomAttack_Hit(kFireballHitCounter);
                FireballExplode(p);
            } else if (p.position.vy >= g_RoomFloorY) {
                // The ball may have stepped below the floor; putting it back on it keeps the
                // explosion's hit test and sprites at floor height.
                p.position.vy = Floor();
                FireballExplode(p);
            }
            return 0;
        }
        default:
            ++p.timer;
            // Tested on each of the 24 steps of the explosion, so the blaze also hits a player who
            // walks into it late.
            if (RoomAttack_PlayerWithin(FireballPoint(p), 200)) RoomAttack_Hit(kFireballHitCounter);
            return p.timer > 23 ? 1 : 0;
        }
    }
    const GteShortVector at = FireballPoint(p);
    const int32_t t = p.timer;
    const bool odd = (t & 1) != 0;
    // A ball still in kFireballNew has no position yet and is drawn by neither branch.
    if (p.state == kFireballFlying) {
        GteRotation turn = Rotation(0, 0, 128 * t);
        RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
        RoomAttack_Quads(at, 6144, 6144, 68, RoomAttack_Clut(16), 1, odd ? 46 : 64, &turn);
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        // The second sprite turns against the first.
        turn.vz = RoomS16(-turn.vz);
        RoomAttack_Quads(at, 8192, 8192, 152, RoomAttack_Clut(16), 1, odd ? 92 : 128, &turn);
        Camera();
        FieldFx_DrawStarFan(&at, 600, 600, 5, nullptr, 4096, 4096, &g_SceneE19HomingParticleColor, nullptr, 70, 1);
        // Balls with an odd index draw pulled sprites that fade out by step 24; those with an even
        // index draw a triangle that narrows to nothing by step 12.
        if ((index & 1) != 0 && t <= 23) {
            const int32_t intensity = rcos(t * 1024 / 24) / 128;
            RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
            FieldFx_DrawPulledSprite(&at, 6144, 6144, 12, RoomAttack_Clut(160), 1, intensity, nullptr, 3072);
            RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
            FieldFx_DrawPulledSprite(&at, 6144, 6144, 154, RoomAttack_Clut(176), 1, intensity, nullptr, 1536);
        }
        Camera();
        if ((index & 1) == 0 && t <= 12) {
            const GteRotation aim = p.angles;
            FieldFx_DrawRotatedTriangle(&at, &aim, 1900, (12 - t) * 256, &g_SceneE19HomingParticleColor, nullptr,
                                        nullptr, 62, 1);
        }
    } else if (p.state == kFireballExploding) {
        const int32_t c = rcos(t * 1024 / 24);
        const int32_t intensity = OddTwoThirds(c / 32, odd);
        RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
        RoomAttack_Quads(at, 2 * c, 2 * c, 8, RoomAttack_Clut(16), 1, intensity);
        const GteRotation flat = Rotation(1024, 0, 32 * t, 1);
        // The floor mark grows from 0 to 8192 while the ball's sprite shrinks from 8192 to 0.
        RoomAttack_Quads(OnFloor(at), 8192 - 2 * c, 8192 - 2 * c, 64, RoomAttack_Clut(16), 1, intensity / 2, &flat);
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
    }
    return 0;
}

// ---- Ember flare ----

int32_t SceneE19_EmberFlare(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE22EmberBurst*>(record);
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        r.state = r.timer = r.glow = 0;
        r.reserved06 = 0;
        RoomAttack_LaunchOwner();
        if (RoomAttack_HasArchive()) {
            RoomAttack_TableSound(1509, RoomAttack_OwnerTag());
            RoomAttack_TableSound(1510, 128);
        }
        // The flare is fixed on the floor under the player at the start and does not follow.
        const GteShortVector centre = RoomAttack_Player(1);
        r.x = centre.vx;
        r.y = Floor();
        r.z = centre.vz;
        // Sparks live 24 steps and come every step, embers live 16 and come every second, rings
        // live 24 and come every sixth: 24 + 8 + 4 = 36 at once, within the 40 records.
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 40, SceneE19_EmberFlareParticleCallback);
    }
    case FIELDFX_TASK_STEP:
        // The player stays stunned through the rise and the eruption.
        if (r.state < 2) Battle_HaltOnPositiveX();
        switch (r.state) {
        case 0:
            ++r.timer;
            // Reaches 128 on step 16 and is left there through the eruption, which does not touch
            // it.
            r.glow = RoomS16(rsin(r.timer * 64) / 32);
            if (r.timer > 15) r.state = 1, r.timer = 0;
            return 0;
        case 1:
            ++r.timer;
            AddEmberParticle(r, kEmberSpark);
            if (r.timer & 1) AddEmberParticle(r, kEmber);
            if (r.timer % 6 == 0) AddEmberParticle(r, kEmberRing);
            if (r.timer == 32) {
                Battle_InitEntityColors();
                r.state = 2;
                r.timer = 0;
            }
            return 0;
        default:
            ++r.timer;
            r.glow = RoomS16(rcos(r.timer * 1024 / 24) / 32);
            // Comes once, on the first step of the fade, and without any distance test: neither
            // the centre nor the player's position is compared here.
            if (r.timer == 1) RoomAttack_Hit(kRoomHitCounter25);
            return r.timer > 23 ? FIELDFX_TASK_END : 0;
        }
    default: {
        Camera();
        RoomAttack_SpriteBlock(64, 4, 3, 1, 11, 0, -1, 64, 64);
        if (r.glow != 0) {
            // Two flickers are joined, one by the state's timer and one by the task's age. When
            // both are odd, 128 becomes 120 and then 80.
            const int32_t c = OddFifteenths(r.glow, (r.timer & 1) != 0);
            const int32_t d = OddTwoThirds(c, OddAge());
            const GteShortVector centre = Point(r.x, r.y, r.z);
            const GteShortVector floor = Point(r.x, g_RoomFloorY, r.z);
            RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 0, -1, -1);
            const GteRotation slow = Rotation(1024, 0, Age() * 8, 1);
            RoomAttack_Quads(floor, 4096, 4096, 0, RoomAttack_Clut(0, 3, 2), 1, d, &slow);
            RoomAttack_SpriteBlock(-1, -1, 3, 0, 3, -1, -1, -1, -1);
            const GteRotation fast = Rotation(1024, 0, Age() * 32, 1);
            RoomAttack_Quads(floor, 6144, 6144, 64, RoomAttack_Clut(16, 3), 1, d, &fast);
            RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 40, -1, -1);
            FieldFx_DrawStarFan(&centre, 400, 400, 16, nullptr, 4096, 4096, &g_SceneE19EmberFlareColor, nullptr, d,
                                1);
            FieldFx_DrawRingBand(&centre, 500, 600, 24, nullptr, 4096, 4096, nullptr, &g_SceneE19EmberFlareColor, d,
                                 3);
        }
        RoomAttack_SpriteBlock(-1, -1, 3, 0, 3, 0, 4, -1, -1);
        return 0;
    }
    }
}

int32_t SceneE19_EmberFlareParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kEmberSpark:
            MoveParticle(p);
            // Integer division cuts towards zero, so for speeds this small each step takes off
            // exactly 1: 25 * 127 / 128 is 24. The drift dies out evenly, not by a fraction.
            p.heading[0] = RoomS16(p.heading[0] * 127 / 128);
            p.heading[2] = RoomS16(p.heading[2] * 127 / 128);
            // Above the floor the spark rises ever faster; at it, it turns.
            p.heading[1] = RoomS16(p.y < g_RoomFloorY ? p.heading[1] - 1 : 1 - p.heading[1]);
            return ++p.timer > 23 ? 1 : 0;
        case kEmber:
            MoveParticle(p);
            p.heading[0] = RoomS16(p.heading[0] * 31 / 32);
            p.heading[2] = RoomS16(p.heading[2] * 31 / 32);
            if (p.y >= g_RoomFloorY) p.heading[1] = RoomS16(-p.heading[1]);
            return ++p.timer > 15 ? 1 : 0;
        default: return ++p.timer > 23 ? 1 : 0;
        }
    }
    const int32_t t = p.timer;
    const GteShortVector at = Point(p.x, p.y, p.z);
    switch (p.state) {
    case kEmberSpark: {
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        const RenderColor colour = FieldFx_TrackColor(g_SceneE19EmberFlareColorTrack, t);
        const GteRotation turn = Rotation(0, 0, 32 * t);
        const int32_t s = rcos(t * 1024 / 24);
        RoomAttack_Quads(at, s, s, 152, RoomAttack_Clut(128), 1, 128, &turn, &colour);
        break;
    }
    case kEmber: {
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        const GteRotation turn = Rotation(0, 0, -32 * t);
        // Half a sine wave over the 16 steps: the ember swells up to step 8 and shrinks back to
        // nothing.
        const int32_t s = rsin(t * 128) * 3 / 2;
        RoomAttack_Quads(at, s, s, 152, RoomAttack_Clut(144), 2, rsin(t * 128) / 160, &turn);
        break;
    }
    default: {
        Camera();
        const RenderColor colour = FieldFx_TrackColor(g_SceneE19EmberFlareColorTrack, 2 * t);
        const int32_t s = rsin(t * 1024 / 24);
        FieldFx_DrawRingBand(&at, 800, 1400, 24, &g_SceneE19FlatTilt, s, s, nullptr, &colour, rcos(t * 1024 / 24) / 32,
                             1);
        break;
    }
    }
    return 0;
}

// ---- Orbit trail ----

int32_t SceneE19_OrbitTrailBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomOrbitTrailBurst*>(record);
    // The burst runs on the task's age and leaves its record's timer at 0.
    const int32_t age = Age();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        const GteShortVector centre = RoomAttack_Player(0);
        r = RoomOrbitTrailBurst{centre.vx, centre.vy, centre.vz, 0, 0, 0};
        RoomAttack_OwnerSound(1503);
        FieldFx_PlaySoundAtOwner(1504, 128);
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 60, SceneE19_OrbitTrailParticleCallback);
    }
    case FIELDFX_TASK_STEP:
        if (age <= 3) {
            // Sixteen particles a step while the age is at most 3. If the 60 records run out,
            // AddOrbitParticle makes nothing, and the blades, asked for last, are the first to go
            // short.
            for (int i = 0; i < 4; ++i) AddOrbitParticle(r, kOrbitSpark);
            for (int i = 0; i < 7; ++i) AddOrbitParticle(r, kStreak);
            for (int i = 0; i < 5; ++i) AddOrbitParticle(r, kOrbitBlade);
        }
        return age > kOrbitEndPast ? FIELDFX_TASK_END : 0;
    default: {
        Camera();
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 32, 32, 32);
        const GteShortVector centre = Point(r.x, r.y, r.z);
        if (age <= 20) {
            const int32_t a = age * 1024 / 20;
            const int32_t c = rcos(a);
            RoomAttack_Quads(centre, 8192, 8192, 152, RoomAttack_Clut(144), 1, c / 32);
            FieldFx_DrawStarFan(&centre, 800, 800, 12, nullptr, 4096, 4096, &g_SceneE19OrbitTrailBurstColor, nullptr,
                                c / 32, 1);
            const int32_t s = rsin(a) / 2 + 4096;
            FieldFx_DrawRingBand(&centre, 550, 800, 20, nullptr, s, s, nullptr, &g_SceneE19OrbitTrailBurstColor, c / 64,
                                 1);
            const GteShortVector look = RoomAttack_JointAngles(0);
            // The bands lean 512 to either side of the enemy's direction, a quarter turn apart, so
            // they cross at right angles.
            GteRotation tilt = Rotation(look.vx + 512, look.vy + 1024, look.vz, 1);
            for (int i = 0; i < 2; ++i) {
                FieldFx_DrawRingBand(&centre, 1100, 1400, 20, &tilt, rsin(a), rsin(a), nullptr,
                                     &g_SceneE19OrbitTrailBurstRingColor, c / 32, 1);
                tilt.vx = RoomS16(tilt.vx - 1024);
            }
            RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
            FieldFx_DrawPulledSprite(&centre, 4096, 4096, 12, RoomAttack_Clut(160), 1, c / 32, nullptr, 3072);
            RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
            FieldFx_DrawPulledSprite(&centre, 4096, 4096, 154, RoomAttack_Clut(176), 1, c / 32, nullptr, 2560);
            FieldFx_DrawPulledSprite(&centre, 4096, 4096, 156, RoomAttack_Clut(192), 1, c / 32, nullptr, 1536);
        }
        // The blades measure their distance from this point and not from their own stored
        // position, so it has to be written before they draw.
        g_SceneE19OrbitTrailCenter = centre;
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
        return 0;
    }
    }
}

int32_t SceneE19_OrbitTrailParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kStreak:
            p.heading[0] = RoomS16(p.heading[0] + 16);
            p.heading[1] = RoomS16(p.heading[1] + 8);
            return ++p.timer > 23 ? 1 : 0;
        case kOrbitSpark:
            MoveParticle(p);
            p.heading[0] = RoomS16(p.heading[0] * 127 / 128);
            p.heading[2] = RoomS16(p.heading[2] * 127 / 128);
            // Looks one step ahead, so a spark turns before it would enter the floor.
            p.heading[1] = RoomS16(p.y + p.heading[1] < g_RoomFloorY ? p.heading[1] + 1 : -p.heading[1] - 1);
            return ++p.timer >= 16 ? 1 : 0;
        default:
            p.heading[2] = RoomS16(p.heading[2] + 128);
            return ++p.timer > 11 ? 1 : 0;
        }
    }
    const int32_t t = p.timer;
    const GteShortVector at = Point(p.x, p.y, p.z);
    const GteShortVector angles{p.heading[0], p.heading[1], p.heading[2], 0};
    switch (p.state) {
    case kStreak: {
        Camera();
        // The tip runs from half the radius to the full one while the tail runs from the centre up
        // to the tip. With a radius of 2000 the line covers 0 to 1000 at first and about 1206 to
        // 1707 at step 12, and closes to a point at 24.
        const int32_t s = rsin(t * 128 / 3);
        const GteShortVector arm = Along(angles, p.radius * ((s + 4096) / 2) / 4096);
        const GteShortVector tip = Plus(at, arm);
        const GteShortVector tail = Point((at.vx * (4096 - s) + tip.vx * s) / 4096,
                                          (at.vy * (4096 - s) + tip.vy * s) / 4096,
                                          (at.vz * (4096 - s) + tip.vz * s) / 4096);
        const RenderColor colour = FieldFx_TrackColor(g_SceneE19OrbitTrailColorTrack, t);
        FieldFx_DrawGlowLine(&tail, &tip, &g_FieldFxBlackColor, &colour, 0, 128, 1);
        break;
    }
    case kOrbitSpark: {
        RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
        const GteRotation turn = Rotation(0, 0, 32 * t);
        const int32_t s = rsin(t * 64) + 2048;
        RoomAttack_Quads(at, s, s, 64, RoomAttack_Clut(96), 1, (rcos(t * 1204 / 16) / 128 + 40) / 2, &turn);
        break;
    }
    default: {
        // The blade slides outwards along a sine and nears its radius at the end of its 12 steps,
        // spinning about z as it goes.
        const GteShortVector point =
            Plus(g_SceneE19OrbitTrailCenter, Along(angles, rsin(t * 1024 / 12) * p.radius / 4096));
        Camera();
        RoomAttack_SpriteBlock(-1, -1, 3, -1, 3, -1, -1, -1, -1);
        const RenderColor grey = g_SceneE19EmberParticleColor;
        FieldFx_DrawRotatedQuad(&point, &angles, 1000, 320, 128, 144, 31, 31, RoomAttack_Clut(16, 3), &grey, &grey,
                                rcos(t * 1024 / 12) / 32, 1);
        break;
    }
    }
    return 0;
}

// ---- Glint ribbon ----

int32_t SceneE19_GlintRibbon(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomGlintRibbon*>(record);
    // The joints are read in every mode, as create fills the histories with them and draw adds to
    // the trails.
    const GteShortVector a = GlintJoint(0, g_SceneE19JointOrigin);
    const GteShortVector b = GlintJoint(1, g_SceneE19JointOrigin);
    const GteShortVector c = GlintJoint(2, g_SceneE19JointAnchor);
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r.reserved00 = 0;
        r.timer = 0;
        r.alpha = 128;
        r.reserved06 = 0;
        // A count above 1000 fills every entry of the histories.
        FieldFx_DrawHistoryTrail(&a, &b, 1010, &g_SceneE19GlintRibbonHeadColor, &g_SceneE19GlintRibbonMidColor, 128,
                                 r.trailA, 1);
        FieldFx_DrawHistoryTrail(&b, &c, 1010, &g_SceneE19GlintRibbonMidColor, &g_SceneE19GlintRibbonTailColor, 128,
                                 r.trailB, 1);
        // Two sparks are made on each of 12 steps, so 24 at most are alive and the 36 records are
        // enough.
        return RoomAttack_List(sizeof(RoomDampedSpark), 36, SceneE19_GlintRibbonSparkCallback);
    case FIELDFX_TASK_STEP: {
        ++r.timer;
        const GteShortVector p = GlintJoint(2, g_SceneE19JointOrigin);
        if (r.timer < 13) {
            // State 0 sparks spring up from the floor below the joint and state 1 sparks scatter
            // from the joint itself; the callback moves and draws the two differently.
            if (RoomDampedSpark* s = TakeSpark(OnFloor(p), 0)) {
                s->vx = RoomS16(Rand() % 32 - 16);
                s->vy = RoomS16(-(Rand() % 32));
                s->vz = RoomS16(Rand() % 32 - 16);
            }
            if (RoomDampedSpark* s = TakeSpark(p, 1)) {
                s->vx = RoomS16(Rand() % 32 - 16);
                s->vy = RoomS16(Rand() % 32 - 16);
                s->vz = RoomS16(Rand() % 32 - 16);
            }
        } else if (r.alpha > 0) {
            // Starts on step 13 and goes down by 16, so 128 lands exactly on 0 at step 20. The
            // last floor sparks live longer than that and keep the task going until the list is
            // empty.
            r.alpha = RoomS16(r.alpha - 16);
        }
        return r.timer < 12 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    default:
        if (r.alpha >= 0) {
            FieldFx_DrawHistoryTrail(&a, &b, 10, &g_SceneE19GlintRibbonHeadColor, &g_SceneE19GlintRibbonMidColor,
                                     r.alpha, r.trailA, 1);
            FieldFx_DrawHistoryTrail(&b, &c, 10, &g_SceneE19GlintRibbonMidColor, &g_SceneE19GlintRibbonTailColor,
                                     r.alpha, r.trailB, 1);
        }
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 16, 16, 16);
        return 0;
    }
}

int32_t SceneE19_GlintRibbonSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomDampedSpark*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        if (p.state == 0) {
            RoomAttack_Move(p);
            // Damping follows the move, so a new spark covers its full first speed.
            RoomAttack_Damp(p, 63, 64);
            FallOrBounce(p);
            return ++p.timer > 23 ? 1 : 0;
        }
        p.w = RoomS16(p.w + 32);
        RoomAttack_Move(p);
        RoomAttack_Damp(p, 63, 64);
        if (p.y >= g_RoomFloorY) p.vy = RoomS16(-p.vy);
        return ++p.timer > 15 ? 1 : 0;
    }
    const int32_t t = p.timer;
    const GteShortVector at = Point(p.x, p.y, p.z);
    RoomAttack_SpriteBlock(16, 1, -1, -1, -1, -1, -1, 16, 16);
    if (p.state == 0) {
        const int32_t a = t * 1024 / 24;
        const GteRotation turn = Rotation(0, 0, 32 * t + uint16_t(p.w));
        // The sprite index moves on by Cells() every eight steps, which shows three cells in the
        // 24 steps of its life. Cells() reads the sprite parameters in force, so the block must be
        // set first.
        RoomAttack_Quads(at, rsin(a) + 6144, rsin(a) + 6144, Cells() * (t / 8) + 253, RoomAttack_Clut(128), 1,
                         rcos(a) / 128, &turn);
    } else {
        const GteRotation turn = Rotation(0, 0, uint16_t(p.w));
        const int32_t s = rsin(64 * t) / 2 + 2048;
        // The cell changes every second step, eight cells over the spark's 16 steps.
        RoomAttack_Quads(at, s, s, Cells() * (t / 2) + 184, RoomAttack_Clut(128), 1, rcos(64 * t) / 64 + 16, &turn,
                         &g_SceneE19GlintRibbonSparkColor);
    }
    return 0;
}

// ---- Twin glow ----

int32_t SceneE19_TwinGlow(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneTwinGlow*>(record);
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r.state = 0;
        r.timer = 0;
        r.jointA = 6;
        r.jointB = 18;
        r.position = GteShortVector{};
        // The burst takes two sparks in each of 16 directions, which just fills the 32 records.
        return RoomAttack_List(sizeof(RoomDampedSpark), 32, SceneE19_TwinGlowSparkCallback);
    case FIELDFX_TASK_STEP: {
        const int32_t old = r.timer++;
        // The burst comes on step 15 and uses `position`, which the draw sets while the timer is
        // 14. It relies on that draw falling between the two steps; otherwise the sparks would
        // start from the zero that create left there.
        if (old == 14) {
            for (int32_t o = 0; o <= 3840; o += 256) {
                if (RoomDampedSpark* s = TakeSpark(r.position, 0)) {
                    s->x = RoomS16(s->x + (Rand() & 255) - 128);
                    s->z = RoomS16(s->z + (Rand() & 255) - 128);
                    // State 0 sparks fly out evenly at 60 a step: `o` = 1024 gives 0 in x and 60
                    // in z. They also rise by 8 to 23 a step. State 1 sparks go in random
                    // directions.
                    s->vx = RoomS16(rcos(o) * 60 / 4096);
                    s->vy = RoomS16(-(Rand() & 15) - 8);
                    s->vz = RoomS16(rsin(o) * 60 / 4096);
                }
                if (RoomDampedSpark* s = TakeSpark(r.position, 1)) {
                    s->vx = RoomS16(Rand() % 49 - 24);
                    s->vy = RoomS16(Rand() % 128 - 64);
                    s->vz = RoomS16(Rand() % 49 - 24);
                }
            }
        }
        return r.timer < 34 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    default: {
        Camera();
        RoomAttack_SpriteBlock(64, 4, 3, 0, 3, 0, 32, 64, 64);
        const GteShortVector a = RoomAttack_Joint(r.jointA, g_SceneE19TwinGlowJointOrigin.vx,
                                                  g_SceneE19TwinGlowJointOrigin.vy, g_SceneE19TwinGlowJointOrigin.vz);
        const GteShortVector b = RoomAttack_Joint(r.jointB, g_SceneE19TwinGlowJointOrigin.vx,
                                                  g_SceneE19TwinGlowJointOrigin.vy, g_SceneE19TwinGlowJointOrigin.vz);
        const int32_t t = r.timer;
        if (t < 14) {
            const int32_t s = rsin(t * 32) / 2 + 2048;
            // Ramps up by 32 a frame for the first four frames and then flickers between 128 and
            // 192.
            const int32_t f = t < 4 ? t * 32 : ((t & 1) ? 192 : 128);
            TwinGlowPair(a, s, f);
            TwinGlowPair(b, s, f);
        } else if (t <= 34) {
            // Fixes the ring and the floor mark below joint A for the rest of the effect, while
            // the two glows go on following their joints.
            if (t == 14) r.position = OnFloor(a);
            // Over the next 20 frames the glows grow from 4096 to 8192 and fade from 128 to 0.
            const int32_t k = t - 14;
            const int32_t s = rsin(k * 1024 / 20) + 4096;
            const int32_t f = 128 - k * 128 / 20;
            TwinGlowPair(a, s, f);
            TwinGlowPair(b, s, f);
            FieldFx_DrawRingBand(&r.position, 800, 400, 20, &g_SceneE19FlatTilt, s, s, &g_SceneE19TwinGlowColor, nullptr,
                                 f / 2, 1);
            // The sine starts at 800, shortly before its peak, so the mark swells for about four
            // frames and then shrinks to 2048.
            const int32_t g = rsin(k * 1248 / 20 + 800) + 2048;
            RoomAttack_Quads(OnFloor(r.position), g, g, 8, RoomAttack_Clut(16), 1, f * 2 / 3, &g_SceneE19FlatTilt);
        }
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, 0, -1, 32, 32);
        return 0;
    }
    }
}

int32_t SceneE19_TwinGlowSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomDampedSpark*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        // Only the scattered sparks use `w` as their spin; those of the ring keep it at 0 and turn
        // by their timer in the draw.
        if (p.state != 0) p.w = RoomS16(p.w + 20);
        RoomAttack_Move(p);
        if (p.state == 0) {
            RoomAttack_Damp(p, 63, 64);
        } else {
            RoomAttack_Damp(p, 31, 32);
        }
        FallOrBounce(p);
        return ++p.timer > 23 ? 1 : 0;
    }
    const int32_t t = p.timer;
    const int32_t a = t * 1024 / 24;
    const GteShortVector at = Point(p.x, p.y, p.z);
    if (p.state == 0) {
        RoomAttack_SpriteBlock(16, 1, -1, -1, -1, -1, -1, 16, 16);
        const GteRotation turn = Rotation(0, 0, 32 * t + uint16_t(p.w));
        RoomAttack_Quads(at, rsin(a) + 8192, rsin(a) + 8192, Cells() * (t / 8) + 253, RoomAttack_Clut(128), 1,
                         rcos(a) / 80, &turn);
    } else {
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        const GteRotation turn = Rotation(0, 0, uint16_t(p.w));
        RoomAttack_Quads(at, rcos(a) / 4, rcos(a) / 4, 152, RoomAttack_Clut(16), 1, rcos(a) / 46, &turn);
    }
    return 0;
}

// ---- Jitter sparks ----

int32_t SceneE19_JitterSparkSpawner(int32_t mode, void*, intptr_t, int32_t) {
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        return RoomAttack_List(sizeof(RoomJitterSpark), 10, SceneE19_JitterSparkCallback);
    case FIELDFX_TASK_STEP: {
        // Asked on each step, not once at create, as the owner's command value can change while
        // the effect runs.
        FieldActor* owner = JitterOwner();
        if (owner == nullptr) return FIELDFX_TASK_END;
        GteShortVector p{};
        FieldFx_GetActorPosition(owner, 0, &p);
        for (int i = 0; i < 3; ++i) {
            // Each of the three tries makes a spark half the time, so a step adds from none to
            // three.
            if ((Rand() & 1) == 0) continue;
            auto* s = RoomAttack_Take<RoomJitterSpark>();
            if (s == nullptr) continue;
            // `p` itself is moved, so the shift adds up within a step: the first spark is centred
            // 110 below the actor's position, a second 220 and a third 330.
            p.vy = RoomS16(p.vy + 110);
            const int16_t x = RoomS16(p.vx + Rand() % 400 - 200);
            const int16_t y = RoomS16(p.vy + Rand() % 800 - 400);
            const int16_t z = RoomS16(p.vz + Rand() % 400 - 200);
            const int16_t size = RoomS16((Rand() & 511) + 682);
            const uint16_t angle = uint16_t(Rand());
            const int16_t vx = RoomS16(Rand() % 24 - 12);
            const int16_t vy = RoomS16(-(Rand() % 24));
            const int16_t vz = RoomS16(Rand() % 24 - 12);
            *s = RoomJitterSpark{x, y, z, angle, vx, vy, vz, size, 0, 0};
        }
        return 0;
    }
    default:
        // Nothing is drawn here. The block is set for SceneE19_JitterSparkCallback, which sets
        // none and reads its cell step from it.
        RoomAttack_SpriteBlock(16, 1, 3, 0, 3, 0, 32, 16, 16);
        return 0;
    }
}

int32_t SceneE19_JitterSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomJitterSpark*>(data);
    if (p.state != 0) return 0;
    if (mode == FIELDFX_TASK_STEP) {
        ++p.timer;
        p.x = RoomS16(p.x + p.vx);
        p.y = RoomS16(p.y + p.vy);
        p.z = RoomS16(p.z + p.vz);
        p.vx = RoomS16(p.vx * 63 / 64);
        p.vz = RoomS16(p.vz * 63 / 64);
        if (p.y >= g_RoomFloorY) p.vy = RoomS16(-p.vy);
        // The shake of -3 to 4 on each axis is added to the position alone, so it does not build
        // up in the speed.
        p.x = RoomS16(p.x + (Rand() & 7) - 3);
        p.y = RoomS16(p.y + (Rand() & 7) - 3);
        p.z = RoomS16(p.z + (Rand() & 7) - 3);
        p.angle = uint16_t(p.angle + 8);
        return p.timer > 7 ? 1 : 0;
    }
    GteRotation turn = g_SceneE19ZeroSpin;
    turn.vz = RoomS16(p.angle);
    const GteShortVector at = Point(p.x, p.y, p.z);
    // The cell moves on every step, eight over the spark's life. Sizes of 682 to 1193 come out as
    // 4092 to 7158 after the factor of 6.
    RoomAttack_Quads(at, p.size * 6, p.size * 6, p.timer * Cells() + 184, RoomAttack_Clut(208), 1, 88, &turn);
    return 0;
}

// ---- The programs ----

extern const FieldFxTaskProgram g_SceneE19BlastProgram = {
    {{SceneE19_Blast}, {sizeof(SceneE19Blast)}}, SceneE19_BlastConfigure, s_BlastScript};
// The record sizes stand in the same order as the task functions and have to be kept in step: each
// task casts its record to its own type without a check.
extern const FieldFxTaskProgram g_SceneE19HomingProgram = {
    {{SceneE19_HomingBurst, SceneE19_SpinRayBurst}, {sizeof(SceneHomingBurst), sizeof(SceneSpinRayBurst)}},
    SceneE19_SetHomingBurstParams,
    s_HomingScript};
// The size is written out as 16 here, so it must be raised by hand if the record that
// SceneE19_EmberFlare casts to grows beyond it.
extern const FieldFxTaskProgram g_SceneE19EmberProgram = {
    {{SceneE19_EmberFlare}, {16}}, SceneE19_EmberFlareConfigure, s_EmberScript};
extern const FieldFxTaskProgram g_SceneE19OrbitProgram = {
    {{SceneE19_OrbitTrailBurst}, {sizeof(RoomOrbitTrailBurst)}}, SceneE19_OrbitTrailConfigure, s_OrbitScript};
extern const FieldFxTaskProgram g_SceneE19GlintRibbonProgram = {
    {{SceneE19_GlintRibbon}, {sizeof(RoomGlintRibbon)}}, SceneE19_GlintRibbonConfigure, s_GlintRibbonScript};
extern const FieldFxTaskProgram g_SceneE19TwinGlowProgram = {
    {{SceneE19_TwinGlow}, {sizeof(SceneTwinGlow)}}, SceneE19_TwinGlowConfigure, s_TwinGlowScript};
// The spawner does not use its record; what it needs between steps is held by its particles and
// the owner.
extern const FieldFxTaskProgram g_SceneE19JitterSparkProgram = {
    {{SceneE19_JitterSparkSpawner}, {12}}, SceneE19_JitterSparkConfigure, s_JitterSparkScript};
