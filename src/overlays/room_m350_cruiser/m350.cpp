// Room 350's boss module: the bindings' programs, the module state and its
// reset, the initialize callbacks, what the attacks share (the owner's
// action byte, the hit, the quad test), the controllers that play the hand
// sweep, the orb throw and the turning area over passes of the attacking
// actor's animation, and the hand and orb attacks' emitters.
#include "room_m350_cruiser/room_m350.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "asset/resident.h"
#include "fieldfx/actor_matrix.h"
#include "fieldfx/builtin_effects.h"
#include "item/random_bytes.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"
#include "room_m350_cruiser/m350_internal.h"

using namespace roomm350;

// ---- Programs ----

const uint16_t g_RoomM350HandScript[] = {2, 7, 0, 4, 1, 0, 2, 0, 0, 4, 4, 0, 2, 1, 0, 2, 2, 0,
                                         2, 3, 0, 2, 4, 0, 2, 5, 0, 0, 0, 0};
const uint16_t g_RoomM350OrbScript[] = {2, 7, 0, 4, 1, 0, 2, 0, 0, 2, 1, 0, 4, 23, 0,
                                        2, 2, 0, 2, 3, 0, 2, 4, 0, 2, 5, 0, 0, 0, 0};
const uint16_t g_RoomM350AreaScript[] = {2, 7, 0, 2, 0, 0, 4, 30, 0, 2, 1, 0, 2, 2, 0, 2, 3, 0, 0, 0, 0};
const uint16_t g_RoomM350DropScript[] = {2, 7, 0, 4, 1, 0, 2, 5, 0, 4, 10, 0, 2, 0, 0,
                                         2, 1, 0, 2, 2, 0, 2, 3, 0, 2, 4, 0, 0, 0, 0};
const uint16_t g_RoomM350RushScript[] = {2, 7, 0, 2, 2, 0, 4, 24, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_RoomM350BodyScript[] = {5, 0, 0, 4, 8, 0, 2, 0, 0, 4, 60, 0, 2, 1, 0, 0, 0, 0};

// The second list gives the record size of the callback at the same index, 0 for one that uses no
// record. Both lists must be kept in step: the pulse emitter at index 1 casts its record to
// RoomM350CountDelay, the glow emitter at index 2 to RoomM350GlowRecord.
const FieldFxTaskProgram g_RoomM350HandEffects = {
    {{RoomM350_HandSparkEmitter, RoomM350_HandPulseEmitter, RoomM350_HandGlowEmitter,
      RoomM350_HandSweepTrapEmitter, RoomM350_HandSweepHitEmitter, RoomM350_HandFlashEmitter, nullptr,
      RoomM350_HandSweepController},
     {0, sizeof(RoomM350CountDelay), sizeof(RoomM350GlowRecord), 0, 0, 0, 0, 0}},
    RoomM350_HandConfigure,
    g_RoomM350HandScript,
};
const FieldFxTaskProgram g_RoomM350OrbEffects = {
    {{RoomM350_OrbHandSparkEmitter, RoomM350_OrbBurstEmitter, RoomM350_OrbEmitter, RoomM350_OrbImpactEmitter,
      RoomM350_OrbTrailEmitter, RoomM350_OrbTableFlashEmitter, nullptr, RoomM350_OrbController},
     {0, sizeof(RoomM350CountDelay), 0, 0, 0, 0, 0, 0}},
    RoomM350_OrbConfigure,
    g_RoomM350OrbScript,
};
const FieldFxTaskProgram g_RoomM350AreaEffects = {
    {{RoomM350_AreaSparkEmitter, RoomM350_AreaZoneEmitter, RoomM350_AreaDropletEmitter,
      RoomM350_AreaPlayerPulseEmitter, nullptr, nullptr, nullptr, RoomM350_AreaController},
     {sizeof(RoomM350RadialSpriteState), sizeof(RoomM350AreaZoneRecord), 0, 0, 0, 0, 0, 0}},
    RoomM350_AreaConfigure,
    g_RoomM350AreaScript,
};
const FieldFxTaskProgram g_RoomM350DropEffects = {
    {{RoomM350_DropFlareEmitter, RoomM350_DropEmitter, RoomM350_DropSplashEmitter, RoomM350_DropHitEmitter,
      RoomM350_DropTrailEmitter, RoomM350_DropBurstEmitter, nullptr, RoomM350_DropController},
     {0, 0, 0, 0, 0, 0, 0, sizeof(RoomM350DropControllerRecord)}},
    RoomM350_DropConfigure,
    g_RoomM350DropScript,
};
const FieldFxTaskProgram g_RoomM350RushEffects = {
    {{RoomM350_RushFlareEmitter, nullptr, RoomM350_RushCloudEmitter, nullptr, nullptr, nullptr, nullptr,
      RoomM350_RushController},
     {0, 0, 0, 0, 0, 0, 0, sizeof(RoomM350RushControllerRecord)}},
    RoomM350_RushConfigure,
    g_RoomM350RushScript,
};
const FieldFxTaskProgram g_RoomM350BodyEffects = {
    {{RoomM350_BodyDebrisEmitter, RoomM350_BodyRingEmitter},
     {sizeof(RoomM350CountDelay), sizeof(RoomM350CountDelay)}},
    nullptr,
    g_RoomM350BodyScript,
};

// ---- State and constants ----

FieldActor* g_RoomM350HandActor;
// The hand controller recomputes both points on every step. Pulses, glows, flashes and traps keep
// pointers to them instead of copies, so what they draw follows the moving hands.
GteShortVector g_RoomM350HandPoints[2];
int16_t g_RoomM350HandSweepRepeats;
// Set when the attack ends, by its last frame or by a missing actor; the hit emitter waits for it
// before it lets its task end.
uint8_t g_RoomM350HandSweepDone;
// Raised by a trap that caught the player and lowered by the hit emitter once it has spawned the
// burst.
uint8_t g_RoomM350HandSweepHit;
const GteShortVector g_RoomM350HandSweepTrapInitialCorners[4] = {
    {-128, 0, 0, 0}, {128, 0, 0, 0}, {128, 0, 240, 0}, {-128, 0, 240, 0}};
// Working copy in the owner's frame. The trap callback rewrites the z of the last two corners with
// the beam's length, so after a trap has tested for a hit the values here no longer match the
// initial table.
GteShortVector g_RoomM350HandSweepTrapCorners[4] = {{-128, 0, 0, 0}, {128, 0, 0, 0}, {128, 0, 240, 0},
                                                    {-128, 0, 240, 0}};
RoomM350OrbStorage g_RoomM350OrbData;
RoomM350TrailQueue g_RoomEffectTrailPositions;
RoomM350AreaStorage g_RoomM350AreaData;
RoomM350RushStorage g_RoomM350RushData;

const RenderColor g_RoomM350HandSparkColor = {80, 80, 128};
const RenderColor g_RoomM350HandPulseColors[8] = {{128, 0, 0}, {128, 128, 0}, {128, 64, 0}, {0, 128, 0},
                                                  {0, 64, 128}, {0, 128, 128}, {0, 0, 128}, {128, 0, 128}};
const RenderColor g_RoomM350GlowSpriteColor = {128, 128, 192};
const RenderColor g_RoomM350HandSweepTrapPulseColors[2] = {{192, 192, 240}, {128, 128, 240}};
const RenderColor g_RoomM350HandSweepTrapRingColor = {24, 24, 32};
const RenderColor g_RoomM350HandSweepTrapTriangleColor = {48, 48, 64};
const RenderColor g_RoomM350HandSweepHitColor = {0, 128, 240};
const RenderColor g_RoomM350BlackColor = {0, 0, 0};
const RenderColor g_RoomM350OrbGroundFanColor = {80, 80, 80};
const RenderColor g_RoomM350OrbHandSparkColor = {64, 64, 64};
const RenderColor g_RoomM350OrbImpactColor = {16, 64, 240};
const RenderColor g_RoomM350OrbBurstRingColorA = {192, 192, 240};
const RenderColor g_RoomM350OrbBurstRingColorB = {16, 16, 32};
const GteRotation g_RoomM350StarFanTilt = {1024, 0, 0, 1};
const uint8_t g_RoomM350OrbTableFlashSizes[4] = {2, 3, 6, 7};
const RoomM350TableFlashEntry g_RoomM350OrbTableFlashEntries[6][2] = {
    {{15, 1}, {11, 1}}, {{14, 1}, {10, 1}}, {{13, 1}, {9, 1}}, {{29, 0}, {0, 0}}, {{30, 0}, {0, 0}}, {{31, 0}, {0, 0}}};

// ---- Reset and initialize callbacks ----

void RoomM350_ResetModule() {
    g_RoomM350HandActor = nullptr;
    g_RoomM350HandPoints[0] = g_RoomM350HandPoints[1] = GteShortVector{};
    g_RoomM350HandSweepRepeats = 0;
    g_RoomM350HandSweepDone = 0;
    g_RoomM350HandSweepHit = 0;
    // The traps overwrite the far corners, so they are put back from the constant table.
    std::copy(std::begin(g_RoomM350HandSweepTrapInitialCorners), std::end(g_RoomM350HandSweepTrapInitialCorners),
              g_RoomM350HandSweepTrapCorners);
    // Whole stores, padding included: nothing of an earlier run shows through.
    std::memset(&g_RoomM350OrbData, 0, sizeof g_RoomM350OrbData);
    std::memset(&g_RoomM350AreaData, 0, sizeof g_RoomM350AreaData);
    std::memset(&g_RoomM350RushData, 0, sizeof g_RoomM350RushData);
    std::memset(&g_RoomEffectTrailPositions, 0, sizeof g_RoomEffectTrailPositions);
}

namespace {

// Gives the first list entry with both ids whose flag 0x10 is clear, or null. With two matching
// actors the one nearer the list head is taken.
FieldActor* FindActor(intptr_t type, intptr_t sub) {
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) {
        if (a->type_id == type && a->sub_id == sub && (a->flags & 0x10) == 0) return a;
    }
    return nullptr;
}

}  // namespace

// A failed search stores null over any earlier actor. The controller looks at this pointer on its
// first step and ends the attack if it is null.
intptr_t RoomM350_HandConfigure(int32_t, intptr_t a, intptr_t b, intptr_t) {
    g_RoomM350HandActor = FindActor(a, b);
    return reinterpret_cast<intptr_t>(&g_RoomM350HandActor);
}

intptr_t RoomM350_OrbConfigure(int32_t, intptr_t a, intptr_t b, intptr_t) {
    g_RoomM350OrbData.actor = FindActor(a, b);
    return reinterpret_cast<intptr_t>(&g_RoomM350OrbData);
}

// ---- Shared helpers ----

namespace roomm350 {

// The action byte lies behind three pointers, each of which may be null; then nothing is written.
void SetAction(uint8_t v) {
    FieldActor* o = RoomAttack_Owner();
    if (o != nullptr && o->state != nullptr && o->state->action_state != nullptr) *o->state->action_state = v;
}

// Moves the byte from 1 to 2 and leaves every other value alone, so the controllers can call it on
// every step without undoing a later state such as the 4 that ends an attack.
void AdvanceAction() {
    FieldActor* o = RoomAttack_Owner();
    if (o != nullptr && o->state != nullptr && o->state->action_state != nullptr && *o->state->action_state == 1)
        *o->state->action_state = 2;
}

void MarkOwnerLinked() {
    FieldActor* o = RoomAttack_Owner();
    if (o != nullptr && o->state != nullptr) o->state->core_flags |= 0x40000000u;
}

// The two marks are independent: a missing player doesn't keep the owner from being marked, nor
// the other way round.
void RegisterHit() {
    if (g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr) g_PlayerEntity->state->flags |= 0x4000;
    FieldActor* o = RoomAttack_Owner();
    if (o != nullptr && o->state != nullptr) o->state->core_flags |= 0x80000000u;
}

bool PlayerModeAbove3() { return g_PlayerEntity != nullptr && g_PlayerEntity->mode > 3; }

// The angle runs from the player to the owner, not the reverse. The orbs take their heading the
// same way and move along minus z, so the two conventions have to change together.
void TurnTowardPlayer(FieldActor* owner, int32_t speed, int32_t offset) {
    const GteShortVector p = PlayerModel(), o = OwnerModel();
    const Vec3Fixed from{p.vx, p.vy, p.vz}, to{o.vx, o.vy, o.vz};
    const int32_t target = FieldFx_VecToAngle(&from, &to) + offset;
    owner->rot_y = int16_t(FieldFx_TurnToward(owner->rot_y, target, speed));
}

// A null actor gives the zero point, so callers get a usable value but can't tell it from a real
// joint at the origin.
GteShortVector JointPoint(const FieldActor* actor, int32_t j, int32_t x, int32_t y, int32_t z) {
    const GteShortVector local{int16_t(x), int16_t(y), int16_t(z), 0};
    GteShortVector out{};
    if (actor != nullptr) FieldFx_TransformMatrixPoint(actor, j, &local, &out);
    out.pad = 0;
    return out;
}

const int32_t* JointTranslation(const FieldActor* actor, int32_t j) {
    const RenderMatrix* m = actor != nullptr ? FieldFx_ActorMatrix(actor, j) : nullptr;
    return m != nullptr ? m->translation : nullptr;
}

GteShortVector PlayerModel() { return RoomAttack_Player(0); }
GteShortVector OwnerModel() { return RoomAttack_OwnerModel(); }
GteShortVector PlayerJoint0() { return JointPoint(g_PlayerEntity, 0); }

// Works in the x and z plane and ignores height. Each edge must have the point on the same side,
// so the corners have to be in the right turning order; the reverse order rejects points inside. A
// cross product of 0 passes, which makes the border count as inside.
int32_t PointInQuad(const GteShortVector& p, const GteShortVector corners[4]) {
    for (int i = 0; i < 4; ++i) {
        const GteShortVector& prev = corners[(i + 3) & 3];
        const GteShortVector& cur = corners[i];
        // Coordinate differences can reach 65535, and the product of two such values doesn't fit
        // in 32 bits.
        const int64_t cross = int64_t(cur.vx - p.vx) * (prev.vz - p.vz) - int64_t(prev.vx - p.vx) * (cur.vz - p.vz);
        if (cross < 0) return 0;
    }
    return 1;
}

int32_t HorizontalDistance(int32_t dx, int32_t dz) {
    return int32_t(FieldFx_IntSqrt(int64_t(dx) * dx + int64_t(dz) * dz));
}

// Age 1 is angle 0 and each further age adds one step. The step must be a power of two for the
// mask to work: with 256 the mask is 0xF00, age 5 gives 1024, a quarter turn, and age 17 wraps
// back to 0.
int32_t FadeAngle(int32_t age, int32_t step) { return ((age - 1) * step) & (0xFFF & ~(step - 1)); }
// The shift turns the sine's peak of 4096 into a brightness of 128. With step 256 this is 0 at age
// 1 and 128 at age 5; CosFade runs the other way, from 128 to 0 over the same ages.
int32_t SinFade(int32_t age, int32_t step) { return int16_t(rsin(FadeAngle(age, step))) >> 5; }
int32_t CosFade(int32_t age, int32_t step) { return int16_t(rcos(FadeAngle(age, step))) >> 5; }

int32_t Rb() { return Inv_ScrambleGrid() & 0xFF; }

// Works on a copy of the angles with the pad cleared, so callers may pass a rotation whose pad is
// in use. The input vector is cut to 16 bits per axis.
GteShortVector Rotate(const GteShortVector& angles, int32_t x, int32_t y, int32_t z) {
    GteMatrix m{};
    GteShortVector a = angles;
    a.pad = 0;
    RotMatrixYXZ(&a, &m);
    const GteShortVector v{int16_t(x), int16_t(y), int16_t(z), 0};
    GteShortVector out{};
    ApplyMatrixSV(&m, &v, &out);
    out.pad = 0;
    return out;
}

GteShortVector Scatter(int32_t mod, int32_t base) {
    // The draws are separate statements because C++ leaves the order of calls inside one
    // expression largely open, and the sequence of random bytes would then depend on the build.
    const int32_t rx = Rb() * 16;
    const int32_t ry = Rb() * 16;
    const int32_t rb1 = Rb();
    const int32_t rb2 = Rb();
    // Turns a vector along z by two random angles, in steps of 16, which gives a point on a shell
    // about the origin. The length is base to base + mod - 1: Scatter(192, 64) lies 64 to 255
    // away.
    return Rotate(GteShortVector{int16_t(rx), int16_t(ry), 0, 0}, 0, 0, ((rb1 * 256 + rb2) % mod) + base);
}

int32_t SoundAt(int32_t id, const GteShortVector& p) {
    FieldActor* o = RoomAttack_Owner();
    // The tag is the owner's progress value, or 0 when there is no owner or state.
    const int32_t tag = o != nullptr && o->state != nullptr ? o->state->progress : 0;
    return Asset_Find08w(id, tag, p.vx, p.vy, p.vz);
}

}  // namespace roomm350

int32_t RoomM350_PlayerInQuad(const GteShortVector corners[4]) { return PointInQuad(PlayerModel(), corners); }

// ---- Controllers ----

namespace {

// One pass step of a controller in the attack's mode: with repeats left, a
// frame at the restart frame (or past it, `past`) restarts the animation at
// `loop` and uses a repeat; with none left, the last frame ends the attack.
enum class Pass { kGoing, kRestarted, kEnded };
Pass RunPass(FieldActor* owner, int16_t& repeats, int32_t restart, bool past, int32_t loop, uint8_t& done) {
    const int32_t frame = Frame(owner);
    if (repeats > 0) {
        // The hand sweep passes 3 repeats, restart frame 40 and loop frame 3: three times frame 40
        // sends the animation back to 3, then a fourth pass runs to the end. With `past` the
        // restart waits one frame longer, so the area's 21 acts from frame 22.
        if (past ? frame > restart : frame >= restart) {
            Restart(owner, loop);
            --repeats;
            return Pass::kRestarted;
        }
        return Pass::kGoing;
    }
    // Reached only with no repeats left. The owner's `action` serves as the frame count here, so
    // its last frame is one less. The done flag is what tells the emitters that the attack is
    // over.
    if (frame >= owner->action - 1) {
        SetAction(4);
        done = 1;
        return Pass::kEnded;
    }
    return Pass::kGoing;
}

// An attack whose actor search found nothing ends at once: there are no
// joints to follow.
int32_t EndWithoutActor(uint8_t& done) {
    // The done flag is set on this path too, since emitters that wait for it would otherwise keep
    // their tasks alive after the controller is gone.
    SetAction(4);
    done = 1;
    return FIELDFX_TASK_END;
}

constexpr int32_t kHandMode = 11;
constexpr int32_t kOrbMode = 13;
constexpr int32_t kAreaMode = 9;

}  // namespace

int32_t RoomM350_HandSweepController(int32_t mode, void*, intptr_t, int32_t) {
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) {
        g_RoomM350HandSweepDone = 0;
        g_RoomM350HandSweepHit = 0;
        g_RoomM350HandSweepRepeats = 3;
        MarkOwnerLinked();
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP || owner == nullptr) return 0;
    if (g_RoomM350HandActor == nullptr) return EndWithoutActor(g_RoomM350HandSweepDone);
    AdvanceAction();
    // The points are refreshed before the mode test, so effects that start ahead of the attack
    // mode already sit on the hands.
    g_RoomM350HandPoints[0] = JointPoint(g_RoomM350HandActor, 11, -112, 0, -80);
    g_RoomM350HandPoints[0].pad = 0;
    g_RoomM350HandPoints[1] = JointPoint(g_RoomM350HandActor, 15, 112, 0, -80);
    g_RoomM350HandPoints[1].pad = 1;
    if (!InMode(owner, kHandMode)) return 0;
    const Pass pass = RunPass(owner, g_RoomM350HandSweepRepeats, 40, false, 3, g_RoomM350HandSweepDone);
    if (pass == Pass::kEnded) return FIELDFX_TASK_END;
    const int32_t frame = Frame(owner);
    if (pass == Pass::kGoing && g_RoomM350HandSweepRepeats > 0 && frame >= 28) {
        // The turn eases in and out over frames 28 to 39: speed 0 at frame 28, about 128 at frame
        // 34, then falling again. Frame 40 restarts the pass.
        const int32_t speed = rsin(((frame - 28) * 170) & 0xFFE) / 32;
        // The aim alternates to either side of the player, 128 of 4096 being about 11 degrees:
        // +128 with 3 repeats left, -128 with 2, +128 with 1. The final pass has 0 left and
        // doesn't turn.
        TurnTowardPlayer(owner, speed, (g_RoomM350HandSweepRepeats & 1) != 0 ? 128 : -128);
    }
    return 0;
}

int32_t RoomM350_OrbController(int32_t mode, void*, intptr_t, int32_t) {
    FieldActor* owner = RoomAttack_Owner();
    RoomM350TrailSequence& st = g_RoomM350OrbData.state;
    if (mode == FIELDFX_TASK_CREATE) {
        MarkOwnerLinked();
        // Flag 0 is the orb attack's done flag; OrbAttackOver reads it, and the orb emitters end
        // by it.
        st.completionFlags[0] = st.completionFlags[1] = st.completionFlags[2] = 0;
        // Two repeats make three passes. The animation loops from frame 25 to 6, ahead of the
        // throw at 15, so there is one throw in each pass, matching the three records of the orb
        // list.
        st.repeats = 2;
        // These counts are the fill levels of the impact and trail queues and the number of live
        // orbs. A count left over from an earlier run would make the emitters read stale entries
        // or wait for orbs that don't exist.
        st.pointerCount = st.positionCount = st.activeCount = 0;
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP || owner == nullptr) return 0;
    if (g_RoomM350OrbData.actor == nullptr) return EndWithoutActor(st.completionFlags[0]);
    AdvanceAction();
    g_RoomM350OrbData.spawn = JointPoint(g_RoomM350OrbData.actor, 17, 0, -144, 128);
    if (!InMode(owner, kOrbMode)) return 0;
    const Pass pass = RunPass(owner, st.repeats, 25, false, 6, st.completionFlags[0]);
    if (pass == Pass::kEnded) return FIELDFX_TASK_END;
    const int32_t frame = Frame(owner);
    if (pass == Pass::kGoing && st.repeats > 0 && frame >= 19) {
        // Turning runs from frame 19 to 24, at its fastest, about 128, on frame 22, and aims
        // straight at the player without an offset.
        TurnTowardPlayer(owner, rsin(((frame - 19) * 341) & 0xFFF) / 32, 0);
    }
    return 0;
}

int32_t RoomM350_AreaController(int32_t mode, void*, intptr_t, int32_t) {
    FieldActor* owner = RoomAttack_Owner();
    RoomM350AreaStorage& a = g_RoomM350AreaData;
    if (mode == FIELDFX_TASK_CREATE) {
        // Four repeats make five passes. This controller follows no joint, so unlike the hand and
        // orb controllers it has no actor to check before it runs.
        a.repeats = 4;
        a.done = a.inside = 0;
        a.entered = 0;
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP || owner == nullptr) return 0;
    AdvanceAction();
    if (!InMode(owner, kAreaMode)) return 0;
    return RunPass(owner, a.repeats, 21, true, 3, a.done) == Pass::kEnded ? FIELDFX_TASK_END : 0;
}

// ---- Hand attack ----

namespace {

struct HandSpark {
    GteShortVector position;
};
static_assert(sizeof(HandSpark) == 8);
// Holds a pointer to the hand point but a copy of the colour, so the pulse moves with the hand and
// keeps the tint it was born with.
struct HandPulse {
    GteRotation rotation;
    const GteShortVector* point;
    RenderColor colour;
};
struct HandGlow {
    const GteShortVector* point;
    int32_t scale;
};
struct HandFlash {
    const GteShortVector* point;
};

void SpawnGlows(int32_t level) {
    for (int i = 0; i < 2; ++i) {
        if (auto* g = RoomAttack_Take<HandGlow>()) *g = HandGlow{&g_RoomM350HandPoints[i], level};
    }
}

}  // namespace

int32_t RoomM350_HandSparkEmitter(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(HandSpark), 64, RoomM350_HandSparkCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16);
        return 0;
    }
    if (age >= 32) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // The count swells and ebbs over the 32 ages: 2 at age 0, 6 at age 8, 10 at age 16, then back
    // down. It is even for every age, so the two hands, picked by i & 1, get equal shares.
    const int32_t n = ((rcos((128 * age + 2048) & 0xFFF) + 4096) / 2048) * 2 + 2;
    for (int i = 0; i < n; ++i) {
        auto* s = RoomAttack_Take<HandSpark>();
        if (s == nullptr) break;
        // The position is copied with its scatter, so a spark stays where it was born while the
        // hand moves on.
        s->position = Add(g_RoomM350HandPoints[i & 1], Scatter(192, 64));
    }
    return 0;
}

int32_t RoomM350_HandSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& s = *static_cast<HandSpark*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 7 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    RoomAttack_Quads(s.position, 6144, 6144, 220 + Cells(), RoomAttack_Clut(48), 1, SinFade(age, 256), nullptr,
                     &g_RoomM350HandSparkColor);
    return 0;
}

int32_t RoomM350_HandPulseEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM350CountDelay*>(record);  // a counter and a spare word
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r = RoomM350CountDelay{};
        return RoomAttack_List(sizeof(HandPulse), 18, RoomM350_HandPulseCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 0, 32, 32);
        return 0;
    }
    if (age >= 16) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    for (int i = 0; i < 2; ++i) {
        auto* p = RoomAttack_Take<HandPulse>();
        if (p == nullptr) break;
        const int16_t rx = int16_t(Rb() * 16);
        const int16_t ry = int16_t(Rb() * 16);
        *p = HandPulse{{rx, ry, 0, 1}, &g_RoomM350HandPoints[i], g_RoomM350HandPulseColors[(r.count + i) & 7]};
    }
    // The count shifts the colours by one each step, with the second hand one colour ahead: count
    // 7 gives entries 7 and 0. It advances even when no record was free.
    r.count = int16_t(r.count + 1);
    return 0;
}

int32_t RoomM350_HandPulseCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<HandPulse*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // The pulse starts at 4 * 4096 + 2048 = 18432 and shrinks as its brightness comes up from 0.
    const int32_t scale = 4 * rcos(FadeAngle(age)) + 2048;
    RoomAttack_Quads(*p.point, scale, scale, 110, RoomAttack_Clut(48), 1, SinFade(age), &p.rotation, &p.colour);
    return 0;
}

int32_t RoomM350_HandGlowEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM350GlowRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r.target = 16384;
        r.level = 0;
        return RoomAttack_List(sizeof(HandGlow), 6, RoomM350_HandGlowCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16);
        return 0;
    }
    // While the target is not 0 the level climbs by 4096 on every eighth age, through 4096, 8192
    // and 12288 to 16384, and stays there. Each of these ages adds a new pair of glows at the
    // current level.
    if (r.target != 0) {
        // The controller restarts every repeat at frame 40, so a frame above 40 belongs to the
        // final pass. Clearing the target then starts the way down.
        if (Frame(RoomAttack_Owner()) > 40) r.target = 0;
        if ((age & 7) == 0) {
            if (r.level < r.target) r.level = int16_t(std::min<int32_t>(r.level + 4096, r.target));
            else if (r.level > r.target) r.level = int16_t(std::max<int32_t>(r.level - 4096, r.target));
            if (r.level != 0) SpawnGlows(r.level);
        }
        return 0;
    }
    if (r.level <= 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // Coming down, the level loses 4096 every eighth age. The pair at level 0 is skipped as it
    // would have no size, and the next step lets the task end.
    if ((age & 7) == 0) {
        r.level = int16_t(r.level - 4096);
        if (r.level != 0) SpawnGlows(r.level);
    }
    return 0;
}

int32_t RoomM350_HandGlowCallback(int32_t mode, void* data, intptr_t) {
    auto& g = *static_cast<HandGlow*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // Each glow grows from 0 towards its level along a quarter sine. At level 16384 and age 9 the
    // angle is 512, so the scale is about 11585.
    const int32_t scale = rsin(((age - 1) * 64) & 0xFC0) * g.scale / 4096;
    RoomAttack_Quads(*g.point, scale, scale, 216 + Cells(), RoomAttack_Clut(32), 1, SinFade(age), nullptr,
                     &g_RoomM350GlowSpriteColor);
    return 0;
}

int32_t RoomM350_HandFlashEmitter(int32_t mode, void*, intptr_t, int32_t) {
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(HandFlash), 2, RoomM350_HandFlashCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32);
        return 0;
    }
    if (!InMode(owner, kHandMode)) return 0;
    // The passes loop back to frame 3, so frame 5 comes round in each one and both hands flash
    // again. A frame above 40 shows that no further pass follows.
    if (Reached(owner, 5)) {
        for (int i = 0; i < 2; ++i) {
            if (auto* f = RoomAttack_Take<HandFlash>()) f->point = &g_RoomM350HandPoints[i];
        }
        return 0;
    }
    return Frame(owner) > 40 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

int32_t RoomM350_HandFlashCallback(int32_t mode, void* data, intptr_t) {
    auto& f = *static_cast<HandFlash*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t scale = 3 * rsin(((age - 1) * 64) & 0xFC0);
    RoomAttack_Quads(*f.point, scale, scale, 128 + 6 * Cells(), RoomAttack_Clut(0, -1, 4), 1, SinFade(age));
    return 0;
}

int32_t RoomM350_HandSweepTrapEmitter(int32_t mode, void*, intptr_t, int32_t) {
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) {
        return RoomAttack_List(sizeof(RoomM350SweepTrap), 2, RoomM350_HandSweepTrapCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, 0, 0, 32, 32);
        return 0;
    }
    if (!InMode(owner, kHandMode)) return 0;
    if (Frame(owner) >= 50) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // Each pass runs through frame 8 again after looping to 3. A trap lives 15 ages, so both list
    // records are free by the next pass.
    if (Reached(owner, 8)) {
        for (int i = 0; i < 2; ++i) {
            if (auto* t = RoomAttack_Take<RoomM350SweepTrap>()) *t = RoomM350SweepTrap{&g_RoomM350HandPoints[i], 0};
        }
        SoundAt(1478, JointPoint(owner, 0));
    }
    return 0;
}

int32_t RoomM350_HandSweepTrapCallback(int32_t mode, void* data, intptr_t) {
    auto& trap = *static_cast<RoomM350SweepTrap*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    FieldActor* owner = RoomAttack_Owner();
    const int32_t t = age - 1;
    // T counts from 0 on the first drawn age. The beam's pitch swings from -1280 at t 0 to -1888
    // at t 8 and then holds.
    const int16_t yaw = owner != nullptr ? owner->rot_y : 0;
    // 1. The beam's direction, then its sprites' rotation.
    GteRotation r{int16_t(-1280 - 608 * rsin(128 * std::min(t, 8)) / 4096), yaw, 1024, 0};
    // The direction has to be taken before the next line changes r: the sprites need a quarter
    // turn more about x than the beam itself, 1024 being a quarter of 4096. One step along the
    // beam is 112 long.
    const GteShortVector dir = Rotate(r, 0, 0, 112);
    r.vx = int16_t(r.vx + 1024);
    r.pad = 1;
    // 2. Intensity.
    const int32_t intensity = t > 8 ? rcos(((age - 9) * 128) & 0xF80) >> 5 : 128;
    const RenderColor& pulse = g_RoomM350HandSweepTrapPulseColors[age & 1];
    // 3. The beam down to the floor.
    const GteShortVector hand = *trap.anchor;
    GteShortVector p = hand;
    RoomAttack_SpriteBlock(-1, -1, 3, 0, 3, -1, -1, -1, -1);
    // A beam that points up never reaches the floor: it is cut at its
    // sprites' reach.
    for (int k = t; p.vy < g_RoomFloorY && k < t + 64; ++k) {
        // Since k starts at t, the cell at the hand moves on by one each age and the pattern runs
        // along the beam.
        RoomAttack_Quads(p, 2048, 6144, 64 + Cells() * (k & 7), RoomAttack_Clut(0), 1, intensity, &r, &pulse);
        p = Add(p, dir);
    }
    // The first point at or below the floor, or the cut end. A hand already at floor level skips
    // the loop, which leaves the foot at the hand and the length at 0.
    const GteShortVector foot = p;
    // 4. The foot.
    RoomAttack_SpriteBlock(-1, -1, 3, 1, 11, -1, -1, -1, -1);
    const GteRotation footTurn{1024, 0, int16_t(128 * age), 1};
    RoomAttack_Quads(foot, 8192, 8192, 132 + 17 * Cells(), RoomAttack_Clut(0, 3, 4), 1, intensity, &footTurn, &pulse);
    // 5. Two floor triangles back to the hand.
    const int32_t length = HorizontalDistance(hand.vx - foot.vx, hand.vz - foot.vz);
    for (int side : {-20, 20}) {
        const GteRotation tri{0, int16_t(r.vy + side), 0, 0};
        FieldFx_DrawRotatedTriangle(&foot, &tri, length, 512, &g_RoomM350HandSweepTrapTriangleColor,
                                    &g_RoomM350BlackColor, &g_RoomM350BlackColor, intensity, 1);
    }
    // 6. The ring at the hand.
    const GteRotation ringTurn{0, 0, int16_t(128 * age), 0};
    const int32_t ringScale = rsin(64 * t) + 4096;
    FieldFx_DrawRingBand(&hand, 256, 448, 16, &ringTurn, ringScale, ringScale, &g_RoomM350BlackColor,
                         &g_RoomM350HandSweepTrapRingColor, CosFade(age, 64), 1);
    // 7. The hit: the player inside the quad swept from the foot back
    // along the owner's facing.
    if (trap.done == 0 && PlayerModeAbove3()) {
        GteShortVector* c = g_RoomM350HandSweepTrapCorners;
        // Besides setting the depth, the minus sign gives the corners the turning order
        // PointInQuad accepts; the table's own +240 has the reverse order. The turn by yaw below
        // keeps that order.
        c[2].vz = c[3].vz = int16_t(-length);
        const int32_t cs = rcos(yaw & 0xFFF), sn = rsin(yaw & 0xFFF);
        GteShortVector world[4];
        for (int i = 0; i < 4; ++i) {
            world[i].vx = int16_t(((cs * c[i].vx + sn * c[i].vz) >> 12) + foot.vx);
            world[i].vy = foot.vy;
            world[i].vz = int16_t(((-sn * c[i].vx + cs * c[i].vz) >> 12) + foot.vz);
            world[i].pad = 0;
        }
        if (RoomM350_PlayerInQuad(world) != 0) {
            RegisterHit();
            g_RoomM350HandSweepHit = 1;
            // Each trap registers at most one hit in its life, but the two hands have separate
            // flags and can each land one.
            trap.done = 1;
        }
    }
    return 0;
}

int32_t RoomM350_HandSweepHitEmitter(int32_t mode, void*, intptr_t, int32_t) {
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(PointSprite), 4, RoomM350_HandSweepHitCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32);
        return 0;
    }
    if (g_RoomM350HandSweepDone != 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // The flag is lowered only once a record was taken, so a full list delays the burst to a later
    // step instead of losing it. Two traps that hit in the same frame share one flag and give one
    // burst.
    if (g_RoomM350HandSweepHit != 0) {
        if (auto* b = RoomAttack_Take<PointSprite>()) {
            const GteShortVector at = PlayerJoint0();
            *b = PointSprite{at.vx, at.vy, at.vz, 0};
            g_RoomM350HandSweepHit = 0;
        }
    }
    return 0;
}

int32_t RoomM350_HandSweepHitCallback(int32_t mode, void* data, intptr_t) {
    auto& b = *static_cast<PointSprite*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        if (age >= 15) return 1;
        // The burst rises faster and faster: it moves by 0, 1, 2, 3 and 4 on its first five steps,
        // 10 units in all.
        b.y = int16_t(b.y - b.speed);
        b.speed = int16_t(b.speed + 1);
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    RoomAttack_Quads(At(b), 8192, 8192, Cells() * (((age - 1) >> 1) & 7), RoomAttack_Clut(0, -1, 2), 1,
                     CosFade(age, 64), nullptr, &g_RoomM350HandSweepHitColor);
    return 0;
}

// ---- Orb attack ----

namespace {

// Points at the orb's own position, so the impact follows the orb; the rise is kept apart and
// added to a copy when drawing, which leaves the orb's path alone.
struct OrbImpact {
    const GteShortVector* orb;
    int16_t rise;
};
struct TrailPuff {
    int16_t x, y, z, yaw, index, pad;
};
static_assert(sizeof(TrailPuff) == 12);
struct TableFlash {
    int16_t x, y, z, size;
};
static_assert(sizeof(TableFlash) == 8);
struct OrbHandSpark {
    int16_t x, y, z, size;
    RenderColor colour;
    uint8_t pad;
};
static_assert(sizeof(OrbHandSpark) == 12);
struct OrbBurst {
    const GteShortVector* point;
};

bool OrbAttackOver() { return g_RoomM350OrbData.state.completionFlags[0] != 0; }

// Queues an orb for the impact emitter. The queue holds four entries, and a mark beyond that is
// dropped.
void MarkImpact(RoomM350Particle& orb) {
    RoomM350TrailSequence& st = g_RoomM350OrbData.state;
    if (st.pointerCount < 4) g_RoomM350OrbData.pointers[st.pointerCount++] = &orb.position;
}

void SpawnOrbBurst(RoomM350CountDelay& r) {
    auto* b = RoomAttack_Take<OrbBurst>();
    // Without a record neither the count nor the delay is reset, so the emitter tries again on its
    // next step and still gets its full number of bursts.
    if (b == nullptr) return;
    b->point = &g_RoomM350OrbData.spawn;
    r.count = int16_t(r.count - 1);
    r.delay = 1;
    SoundAt(1479, g_RoomM350OrbData.spawn);
}

}  // namespace

int32_t RoomM350_OrbEmitter(int32_t mode, void*, intptr_t, int32_t) {
    FieldActor* owner = RoomAttack_Owner();
    RoomM350TrailSequence& st = g_RoomM350OrbData.state;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(RoomM350Particle), 3, RoomM350_OrbCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 64, 32, 32);
        return 0;
    }
    if (OrbAttackOver()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // A throw needs both the mode and the frame, so frame 15 of some other animation starts no
    // orb.
    if (InMode(owner, kOrbMode) && Reached(owner, 15)) {
        if (auto* o = RoomAttack_Take<RoomM350Particle>()) {
            o->position = g_RoomM350OrbData.spawn;
            o->position.pad = 16;
            o->heading = GteShortVector{512, owner->rot_y, 0, 0};
            // Later orbs are slower while earlier ones still fly: 100 with none alive, 80 with
            // one, 60 with two.
            o->speed = 100 - 20 * st.activeCount;
            o->brightness = 16;
            o->frame = 0;
            o->hit = 0;
            o->pad = 0;
            // Counts live orbs. The orb callback takes one off at the end of each life; the impact
            // and trail emitters stay until it is back at 0, so every spawn must be matched by
            // exactly one decrease.
            st.activeCount = int16_t(st.activeCount + 1);
        }
    }
    return 0;
}

int32_t RoomM350_OrbCallback(int32_t mode, void* data, intptr_t) {
    auto& o = *static_cast<RoomM350Particle*>(data);
    RoomM350TrailSequence& st = g_RoomM350OrbData.state;
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        if (age >= 48) {
            st.activeCount = int16_t(st.activeCount - 1);
            return 1;
        }
        // A hit jumps the frame forward, so it can reach 48 before the age does. The orb then
        // idles unseen until its age removes it and lowers the live count.
        if (o.frame >= 48) return 0;
        if (o.hit == 0) {
            // The pitch starts at 512 and loses 64 a step, so the orb levels off over eight steps
            // and only then begins to steer.
            if (o.heading.vx <= 0) {
                const GteShortVector p = PlayerModel(), w = OwnerModel();
                const Vec3Fixed from{p.vx, p.vy, p.vz}, to{w.vx, w.vy, w.vz};
                const int32_t toward = FieldFx_VecToAngle(&from, &to);
                // The turn speed grows with age, from near 0 to 391 at age 16, so the homing
                // tightens as the orb flies.
                int32_t yaw = FieldFx_TurnToward(o.heading.vy, toward, rsin(16 * (age & 255)) / 4);
                // Adds between 80 and 92 to the yaw on each steering step, which keeps pushing the
                // orb to one side of the straight line.
                yaw = yaw + 80 - rsin((age + 2048) & 0xFFF) * 160 / 4096;
                o.heading.vy = int16_t(yaw);
            } else {
                o.heading.vx = int16_t(o.heading.vx - 64);
            }
            const GteShortVector step = Rotate(o.heading, 0, 0, -o.speed);
            // The pad is saved and put back so that the value set at spawn survives the addition.
            const int16_t pad = o.position.pad;
            o.position = Add(o.position, step);
            o.position.pad = pad;
        }
        // In flight the brightness beats between 64 and 192 every eight frames. From frame 40 it
        // fades, from 128 at 40 to about 24 at 47.
        o.brightness = int16_t(o.frame < 40 ? (rsin((o.frame & 7) * 512) >> 6) + 128
                                            : rcos(((o.frame - 40) & 31) * 128) >> 5);
        if (o.hit == 0 && PlayerModeAbove3()) {
            const GteShortVector p = PlayerModel();
            // The distance ignores height, so an orb above or below the player within 128 also
            // hits.
            if (HorizontalDistance(p.vx - o.position.vx, p.vz - o.position.vz) < 128) {
                RegisterHit();
                o.hit = 1;
                o.speed = 0;
                // Jumps straight to the fade. With `hit` set the orb no longer moves, steers or
                // tests for the player.
                if (o.frame < 40) o.frame = 40;
                if (st.pointerCount <= 3) MarkImpact(o);
            }
        }
        // An orb that missed marks impacts as it fades; one that hit has
        // marked its one impact.
        if (o.hit == 0 && o.frame > 35 && (o.frame & 3) == 0 && st.pointerCount < 4) MarkImpact(o);
        // Every live orb adds its position each step, and the trail emitter empties the queue;
        // past eight entries a position is dropped.
        if (st.positionCount < 8) g_RoomM350OrbData.positions[st.positionCount++] = o.position;
        o.frame = int16_t(o.frame + 1);
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW || o.frame >= 48) return 0;
    RoomAttack_Quads(o.position, 4096, 4096, 108, RoomAttack_Clut(32), 1, o.brightness);
    // A flat disc on the floor under the orb; the tilt of 1024 turns it by a quarter so that it
    // lies down.
    const GteShortVector shadow{o.position.vx, int16_t(g_RoomFloorY), o.position.vz, 0};
    FieldFx_DrawStarFan(&shadow, 192, 192, 8, &g_RoomM350StarFanTilt, 4096, 4096, &g_RoomM350OrbGroundFanColor,
                        &g_RoomM350BlackColor, o.brightness, 1);
    return 0;
}

int32_t RoomM350_OrbImpactEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM350TrailSequence& st = g_RoomM350OrbData.state;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(OrbImpact), 16, RoomM350_OrbImpactCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32);
        return 0;
    }
    // Orbs may outlive the attack, so the end waits for the last of them as well as for the done
    // flag.
    if (OrbAttackOver() && st.activeCount == 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    for (int i = 0; i < st.pointerCount && i < 4; ++i) {
        if (auto* m = RoomAttack_Take<OrbImpact>()) *m = OrbImpact{g_RoomM350OrbData.pointers[i], 0};
    }
    // The queue is emptied even when no record could be taken: such an impact is dropped, not kept
    // for the next step.
    st.pointerCount = 0;
    return 0;
}

int32_t RoomM350_OrbImpactCallback(int32_t mode, void* data, intptr_t) {
    auto& m = *static_cast<OrbImpact*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        if (age >= 15) return 1;
        m.rise = int16_t(m.rise - 16);
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    GteShortVector at = *m.orb;
    at.vy = int16_t(at.vy + m.rise);
    at.pad = 0;
    RoomAttack_Quads(at, 8192, 8192, Cells() * ((age - 1) >> 1), RoomAttack_Clut(0, -1, 2), 1, SinFade(age),
                     nullptr, &g_RoomM350OrbImpactColor);
    return 0;
}

int32_t RoomM350_OrbTrailEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM350TrailSequence& st = g_RoomM350OrbData.state;
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(TrailPuff), 50, RoomM350_OrbTrailCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 0, 32, 32);
        return 0;
    }
    if (OrbAttackOver() && st.activeCount == 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    FieldActor* owner = RoomAttack_Owner();
    for (int i = 0; i < st.positionCount && i < 8; ++i) {
        if (auto* p = RoomAttack_Take<TrailPuff>()) {
            const GteShortVector& at = g_RoomM350OrbData.positions[i];
            *p = TrailPuff{at.vx, at.vy, at.vz, owner != nullptr ? owner->rot_y : int16_t(0), int16_t(age & 7), 0};
        }
    }
    st.positionCount = 0;
    return 0;
}

int32_t RoomM350_OrbTrailCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<TrailPuff*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    // At age 1 the angle below would be -64, which the mask turns into 4032, so drawing starts at
    // age 2 with angle 0 and full brightness.
    if (mode != FIELDFX_TASK_DRAW || age < 2) return 0;
    const int32_t c = ((age - 2) * 64) & 0xFC0;
    const GteRotation turn{1024, p.yaw, 1024, 1};
    const GteShortVector at{p.x, p.y, p.z, 0};
    RoomAttack_Quads(at, rcos(c), 2 * rcos(c), 64 + p.index * Cells(), RoomAttack_Clut(0), 1, rcos(c) >> 5, &turn,
                     &g_RoomM350GlowSpriteColor);
    return 0;
}

int32_t RoomM350_OrbTableFlashEmitter(int32_t mode, void*, intptr_t, int32_t) {
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(TableFlash), 10, RoomM350_OrbTableFlashCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32);
        return 0;
    }
    if (OrbAttackOver()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    const int32_t frame = Frame(owner);
    // The table has six rows for frames 7 to 12, and this test keeps the index between 0 and 5.
    // The orb passes loop to frame 6, so the flashes return in each pass.
    if (frame < 7 || frame > 12) return 0;
    for (const RoomM350TableFlashEntry& e : g_RoomM350OrbTableFlashEntries[frame - 7]) {
        // Index 0 ends a row, which is how the last three rows carry a single flash; joint 0
        // itself can't be named in the table.
        if (e.index == 0) break;
        auto* f = RoomAttack_Take<TableFlash>();
        if (f == nullptr) break;
        // The alternate mark picks the actor found by the setter, otherwise the joint is the
        // owner's. The size grows with the frame, from 2048 at frame 7 to about 5450 at frame 12.
        const GteShortVector at = JointPoint(e.alternate != 0 ? g_RoomM350OrbData.actor : owner, e.index);
        *f = TableFlash{at.vx, at.vy, at.vz, int16_t(rsin((frame - 7) * 128) + 2048)};
    }
    return 0;
}

int32_t RoomM350_OrbTableFlashCallback(int32_t mode, void* data, intptr_t) {
    auto& f = *static_cast<TableFlash*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 7 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at{f.x, f.y, f.z, 0};
    // Two ages per entry: ages 1 and 2 use cell 2, 3 and 4 cell 3, 5 and 6 cell 6, and age 7 cell
    // 7.
    const int32_t step = g_RoomM350OrbTableFlashSizes[std::clamp((age - 1) / 2, 0, 3)];
    RoomAttack_Quads(at, f.size, f.size, 128 + Cells() * step, RoomAttack_Clut(0, -1, 4), 1, SinFade(age), nullptr,
                     &g_RoomM350GlowSpriteColor);
    return 0;
}

int32_t RoomM350_OrbHandSparkEmitter(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(OrbHandSpark), 64, RoomM350_OrbHandSparkCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16);
        return 0;
    }
    if (age >= 40) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    for (int i = 0; i < 2; ++i) {
        auto* s = RoomAttack_Take<OrbHandSpark>();
        if (s == nullptr) break;
        const GteShortVector at = Add(JointPoint(g_RoomM350OrbData.actor, i == 0 ? 15 : 11), Scatter(192, 128));
        // Each channel is a halved byte, 0 to 127. The size set below swells with the emitter's
        // age: 4096 at age 0, 8192 at age 20 and back toward 4096 at 40.
        const uint8_t red = uint8_t(Rb() / 2), green = uint8_t(Rb() / 2), blue = uint8_t(Rb() / 2);
        *s = OrbHandSpark{at.vx, at.vy, at.vz, int16_t(rsin(2048 * age / 40) + 4096), {red, green, blue}, 0};
    }
    return 0;
}

int32_t RoomM350_OrbHandSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& s = *static_cast<OrbHandSpark*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 7 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at{s.x, s.y, s.z, 0};
    const int32_t scale = rsin(FadeAngle(age)) * s.size / 4096;
    RoomAttack_Quads(at, scale, scale, 216 + 5 * Cells(), RoomAttack_Clut(48), 1, CosFade(age), nullptr, &s.colour);
    FieldFx_DrawStarFan(&at, 96, 96, 8, &g_FieldFxZeroRotation, scale, scale, &g_RoomM350OrbHandSparkColor,
                        &g_RoomM350BlackColor, SinFade(age, 256), 1);
    return 0;
}

int32_t RoomM350_OrbBurstEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM350CountDelay*>(record);
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) {
        r.count = 0;
        r.delay = 0;
        return RoomAttack_List(sizeof(OrbBurst), 4, RoomM350_OrbBurstCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) return 0;
    if (InMode(owner, kOrbMode)) {
        // Repeats turn back at frame 25, so a frame above it means the last pass.
        if (Frame(owner) > 25) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (Reached(owner, 8)) {
            r.count = 4;
            SpawnOrbBurst(r);
            // Returning here keeps the delay just set from being counted down in the same step.
            return 0;
        }
    }
    // Outside the mode test, so a started series finishes even if the owner leaves the mode. A
    // delay of 1 skips one step, so the four bursts come on every second step.
    if (r.count > 0) {
        const int16_t before = r.delay;
        r.delay = int16_t(r.delay - 1);
        if (before <= 0) SpawnOrbBurst(r);
    }
    return 0;
}

int32_t RoomM350_OrbBurstCallback(int32_t mode, void* data, intptr_t) {
    auto& b = *static_cast<OrbBurst*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 7 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteRotation turn{0, 0, int16_t(128 * age), 0};
    const int32_t fan = rsin(FadeAngle(age));
    FieldFx_DrawStarFan(b.point, 320, 320, 16, &turn, fan, fan, &g_RoomM350OrbBurstRingColorA, &g_RoomM350BlackColor,
                        CosFade(age), 1);
    // The ring widens evenly, from 2560 at age 1 to 5632 at age 7, and lights up while the inner
    // fan opens and fades.
    const int32_t ring = 512 * (age + 4);
    FieldFx_DrawRingBand(b.point, 256, 512, 16, &turn, ring, ring, &g_RoomM350BlackColor,
                         &g_RoomM350OrbBurstRingColorB, SinFade(age, 256), 1);
    return 0;
}
