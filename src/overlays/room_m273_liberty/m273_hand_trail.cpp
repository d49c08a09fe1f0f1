// Module M273's hand-trail attack: the boss repeats its swing, turns or
// spins and hops twice while pairs of trails fly from its hands in curves,
// land with a rising pulse and a fan, and hurt the player they pass close.
#include <cstring>

#include "item/random_bytes.h"
#include "libgte/libgte.h"
#include "room_m273_liberty/m273_internal.h"

// Runs the attack through one controller and four emitters that never call each other but meet in
// the module-wide state. Configure stores the pattern; on each step the controller reads the hand
// joints, drives the boss's clip, heading and height, and raises done at the clip's end. The trail
// emitter launches from the stored hand positions, and flying trails write landings and hits back
// into the state, where the landing and hit emitters turn them into particles. Once done is set,
// the emitters launch nothing more and wait for their lists to empty. Since the state is global,
// two runs at once would overwrite each other.
RoomM273BossState g_RoomM273HandTrailState;
int16_t g_RoomM273HandTrailPhase;
int16_t g_RoomM273HandTrailCooldown;
int16_t g_RoomM273HandTrailPeriodA;
int16_t g_RoomM273HandTrailPeriodB;
GteShortVector g_RoomM273HandTrailDropOffset;
FieldFxCallbackList* g_RoomM273HandRingBandPool;
FieldFxCallbackList* g_RoomM273HandTrailLandingFanPool;

namespace {

using namespace m273;

constexpr uint8_t kSwingMode = 11;
constexpr int32_t kHand1 = 13, kHand2 = 18, kSoundJoint = 2;
constexpr int32_t kSwingStart = 4, kSwingEnd = 33;
constexpr int32_t kHopTicks = 118;
// Measured in the XZ plane only; the height limit for a hit is the floor value the controller
// stores.
constexpr int32_t kReach = 319;

const GteShortVector kSampleA = {-96, 0, -128, 0};
const GteShortVector kSampleB = {96, 0, -128, 0};
const RenderColor kTrailColour = {128, 96, 96};
const RenderColor kHitColour = {192, 192, 192};
const RenderColor kFanColour = {96, 32, 16};
const RenderColor kBlack = {0, 0, 0};
const RenderColor kRingColourB = {64, 16, 0};
// The first angle, a quarter turn, lays the fan flat. The third differs by 204, about half of a
// tenth of a turn (4096 / 10 = 409), so alternating the two puts the rays of a ten-part fan
// between each other.
const GteRotation kFanRotations[2] = {{1024, 0, 0, 1}, {1024, 0, 204, 1}};
// Despite the name these are not scales: the pulse callback multiplies them by the cell step to
// pick the rising sprite's picture.
const int16_t kPulseScale[4] = {22, 23, 38, 39};

const uint16_t s_Script[] = {2, 7, 0, 4, 1, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0, 2, 3, 0, 0, 0, 0};

RoomM273BossState& St() { return g_RoomM273HandTrailState; }

struct HitSpark {
    int16_t x, y, z, speed;
};
struct LandingPulse {
    int16_t x, y, z, rise, speed, pad;
};
static_assert(sizeof(LandingPulse) == 12);

// Accepts null, so callers may test the boss and read its frames afterwards without another check.
bool InSwing(const FieldActor* b) { return b != nullptr && b->mode == kSwingMode; }

}  // namespace

// Sets what the controller's create step leaves alone: pattern, repeats and spin target. The
// controller uses up repeat and clears spin_target, so each run needs a new call. Pattern 0 leaves
// spin_step and tick_limit stale, which is harmless because only patterns 1 and 2 read them.
intptr_t RoomM273_HandTrailConfigure(int32_t, intptr_t a, intptr_t, intptr_t) {
    RoomM273BossState& s = St();
    // Only three patterns exist: another number plays pattern 0.
    const int32_t pattern = a >= 0 && a <= 2 ? int32_t(a) : 0;
    s.spinning = uint8_t(pattern);
    switch (pattern) {
    case 1:
        s.spin_step = 2;
        s.repeat = 2;
        s.tick_limit = 97;
        // The low random bit picks the direction. The target must be a multiple of spin_step (42 =
        // 21 * 2, 128 = 32 * 4), or the speed would swing around it instead of settling.
        s.spin_target = (Inv_ScrambleGrid() & 1) ? 42 : -42;
        break;
    case 2:
        s.spin_step = 4;
        s.repeat = 5;
        s.tick_limit = 176;
        s.spin_target = (Inv_ScrambleGrid() & 1) ? 128 : -128;
        break;
    default:
        s.repeat = 2;
        s.spin_target = 0;
        break;
    }
    return reinterpret_cast<intptr_t>(&g_RoomM273HandTrailState);
}

// Advances the boss by one step. The hands are read before the mode test, so glows that point at
// them keep following the joints even outside the swing; ticks, turning and hops advance only
// inside it.
int32_t RoomM273_HandTrailController(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273BossState& s = St();
    FieldActor* b = Boss();
    if (mode == FIELDFX_TASK_CREATE) {
        s.done = 0;
        s.landing_count = 0;
        s.spin = 0;
        s.tick = 0;
        s.hit_flag = 0;
        // Y grows downward, so this is a height 512 units above the floor; trails can hurt only
        // from there down.
        s.floor = S16(g_RoomFloorY - 512);
        // The height is 16.16 fixed point and is taken before the first hop, because each hop is
        // computed from it rather than added to the current height.
        s.base_height = b != nullptr ? b->pos_y : 0;
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP || b == nullptr) return 0;
    s.hands[0] = Joint(kHand1);
    s.hands[1] = Joint(kHand2);
    RoomAttack_LaunchOwner();
    if (b->mode != kSwingMode) return 0;
    // This test comes before the rewind, so a boss that is on the clip's last frame finishes even
    // if repeats remain.
    if (Frame(b) >= int32_t(b->action) - 1) {
        s.done = 1;
        SetBossAction(4);
        return FIELDFX_TASK_END;
    }
    if (Frame(b) > kSwingEnd) {
        // A repeat of 2 rewinds twice and so gives three swings. On the next pass the test fails,
        // and the clip runs on past frame 33 to its end.
        if (s.repeat-- > 0) SetFrame(b, kSwingStart);
    }
    if (s.spinning == 1 || s.spinning == 2) {
        if (s.spin > s.spin_target) {
            s.spin = S16(s.spin - s.spin_step);
        } else if (s.spin < s.spin_target) {
            s.spin = S16(s.spin + s.spin_step);
        }
        b->rot_y = S16((b->rot_y + s.spin) & 4095);
        // Clearing the target makes the same ramp run backwards. In pattern 1 the speed climbs to
        // 42 in 21 steps, holds until tick 97, then falls by 2 a step to rest.
        if (s.tick >= s.tick_limit) s.spin_target = 0;
    } else {
        const Vec3Fixed player = ModelPosition(g_PlayerEntity);
        const Vec3Fixed boss = ModelPosition(b);
        // The bearing is taken with the player first and the boss second; the added 2048, half of
        // a 4096-unit turn, reverses it.
        b->rot_y = S16(FieldFx_TurnToward(b->rot_y, FieldFx_VecToAngle(&player, &boss) + 2048, 32) & 4095);
    }
    // Two hops of 59 ticks each, up to 384 units high. At ticks 0, 59 and 118 the cosine is -4096
    // and the lift 0; near tick 29 it is close to 4096 and the lift close to -384. Tick 118 has to
    // be included: at 117 the boss is still about one unit up and would stay there.
    if (s.tick <= kHopTicks) {
        const int32_t c = Cos((s.tick * 4096 / 59 - 2048) & 4095);
        const int32_t lift = (c + 4096) * -384 / 8192;
        // Unsigned arithmetic lets the negative lift wrap, where shifting it into 16.16 as a
        // signed value could overflow.
        b->pos_y = int32_t(uint32_t(s.base_height) + uint32_t(lift) * 65536u);
    }
    s.tick = S16(s.tick + 1);
    return 0;
}

// Launches a mirrored pair of trails, one from each hand, and gives them pitch, yaw and turn rate
// by pattern. Frames up to 5 and the clip's tail, once the previous frame is past 34, launch
// nothing.
int32_t RoomM273_HandTrailEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273BossState& s = St();
    if (mode == FIELDFX_TASK_CREATE) {
        g_RoomM273HandTrailPhase = 0;
        g_RoomM273HandTrailCooldown = 0;
        return ListAt(0, sizeof(RoomM273FallingTrail), 10, &RoomM273_HandTrailCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 0, g_FieldFxSpriteParams.parameter00,
                               g_FieldFxSpriteParams.parameter00);
        return 0;
    }
    if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    FieldActor* b = Boss();
    if (!InSwing(b) || PrevFrame(b) > 34 || Frame(b) <= 5) return 0;
    const int16_t was = g_RoomM273HandTrailCooldown;
    g_RoomM273HandTrailCooldown = S16(was - 1);
    // The value before the decrement is tested, so a cooldown of 6 blocks six steps and the
    // seventh launches again.
    if (was > 0) return 0;
    const int32_t phase = g_RoomM273HandTrailPhase;
    int32_t pitch1, pitch2, drop, size;
    switch (s.spinning) {
    case 1: {
        const int32_t d = -(Inv_ScrambleGrid() & 63);
        pitch1 = d - 800;
        pitch2 = d - 640;
        drop = 128;
        size = 16;
        break;
    }
    case 2: {
        const int32_t d = (phase & 3) * 24;
        pitch1 = d - 960;
        pitch2 = d - 672;
        drop = 128;
        size = 32;
        break;
    }
    default:
        // Both hands share a pitch that changes by 32 every four pairs: -768 for phases 0 to 3,
        // then -736. The turn size cycles through 0, 64, 128 and 192, so every fourth pair flies
        // straight.
        pitch1 = pitch2 = ((phase >> 2) - 24) * 32;
        drop = phase * 2 + 128;
        size = (phase * 64) & 255;
        break;
    }
    // This step vector is shared by all trails and read again on each of their steps, so a new
    // launch also changes the speed of those in flight. In pattern 0 it grows from 128 by 2 per
    // launch.
    g_RoomM273HandTrailDropOffset = GteShortVector{0, 0, S16(drop), 0};
    for (int k = 0; k < 2; ++k) {
        auto* t = Take<RoomM273FallingTrail>();
        // With the list full the pair is cut short, yet phase, cooldown and sound go on as usual,
        // so the rhythm holds.
        if (t == nullptr) break;
        const int32_t sz = k == 0 ? size : -size;
        std::memset(static_cast<void*>(t), 0, sizeof *t);
        t->position = s.hands[k];
        t->position.pad = 0;
        t->pitch = S16(k == 0 ? pitch1 : pitch2);
        // The trail starts four turn steps off the boss's heading: a size of 64 gives 256 units,
        // or 22.5 degrees, to one side for the first hand and the other side for the second.
        t->yaw = S16(sz * 4 + b->rot_y);
        t->spin = S16(sz);
        t->landed = 0;
        t->head = 0;
        t->count = 0;
    }
    g_RoomM273HandTrailPhase = S16(phase + 1);
    g_RoomM273HandTrailCooldown = 6;
    SoundAt(1488, Joint(kSoundJoint));
    return 0;
}

// Flies one trail, then lets it fade. In flight, count is the number of stored samples, up to 8;
// after landing it becomes the countdown to removal, so a full trail lasts eight more steps.
int32_t RoomM273_HandTrailCallback(int32_t mode, void* data, intptr_t) {
    RoomM273FallingTrail& t = *static_cast<RoomM273FallingTrail*>(data);
    RoomM273BossState& s = St();
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        if (t.landed) {
            const int16_t was = t.count;
            t.count = S16(was - 1);
            return was <= 1 ? 1 : 0;
        }
        if (t.spin != 0) {
            t.yaw = S16(t.yaw + t.spin);
            // The turn rate grows away from zero by 2 a step (64, 66, 68), so the curve tightens
            // while the sign keeps its side.
            t.spin = S16(t.spin + (t.spin > 0 ? 2 : -2));
        }
        const GteShortVector old = t.position;
        const GteShortVector step = Aim(t.pitch, t.yaw, g_RoomM273HandTrailDropOffset);
        t.position.vx = S16(old.vx + step.vx);
        t.position.vy = S16(old.vy + step.vy);
        t.position.vz = S16(old.vz + step.vz);
        bool landed_now = false;
        // A step covers 128 units or more, so a trail this close is snapped onto the floor instead
        // of passing through it.
        if (t.position.vy >= g_RoomFloorY - 128) {
            t.position.vy = S16(g_RoomFloorY);
            t.landed = 1;
            landed_now = true;
        }
        // Runs on the landing step too, so a trail can touch down and hurt at once. A hit also
        // lands the trail in mid-air, and a landed trail returns early above, which limits each
        // trail to one hit.
        if (t.position.vy >= s.floor && g_PlayerEntity != nullptr && g_PlayerEntity->mode > 3 &&
            DistanceToPlayerModel(t.position) <= kReach) {
            if (!t.landed) landed_now = true;
            t.landed = 1;
            const GteShortVector p = PlayerPoint();
            s.hit[0] = S16((t.position.vx + p.vx) / 2);
            s.hit[1] = S16((t.position.vy + p.vy) / 2);
            s.hit[2] = S16((t.position.vz + p.vz) / 2);
            // There is one slot for the hit point: a second hit before the hit emitter's step
            // replaces the first.
            s.hit_flag = 1;
            HitPlayer();
        }
        // The queue holds what lands between two steps of the landing
        // emitter; landings past its end are dropped.
        if (landed_now && s.landing_count >= 0 && s.landing_count < kRoomM273Landings) {
            s.landing_x[s.landing_count] = t.position.vx;
            s.landing_y[s.landing_count] = t.position.vy;
            s.landing_z[s.landing_count] = t.position.vz;
            ++s.landing_count;
        }
        // The ring of eight is filled backwards, so head is the newest sample and head + i is i
        // steps older.
        t.head = S16((t.head - 1) & 7);
        const GteShortVector a = Aim(t.pitch, t.yaw, kSampleA);
        const GteShortVector bb = Aim(t.pitch, t.yaw, kSampleB);
        t.trail_x[t.head * 2] = S16(old.vx + a.vx);
        t.trail_z[t.head * 2] = S16(old.vz + a.vz);
        t.trail_x[t.head * 2 + 1] = S16(old.vx + bb.vx);
        t.trail_z[t.head * 2 + 1] = S16(old.vz + bb.vz);
        // One height serves both edges: the samples differ only in X, and without roll that offset
        // stays level.
        t.trail_y[t.head] = S16(old.vy + a.vy);
        if (t.count < 8) ++t.count;
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    int32_t scale = 4096, intensity = 128;
    if (!t.landed) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
        const GteRotation r{S16(t.pitch + 1024), t.yaw, -1024, 1};
        const int32_t sx = age > 16 ? 8192 : Sin(age * 64) * 6144 / 4096 + 2048;
        Sprite(t.position, sx, 12, 48, 0, 128, nullptr, &r, 4096, 3);
    } else {
        // With count 8 this gives scale 4096 and intensity 128, the values used in flight, so a
        // full trail starts fading without a jump. At count 3 the newest sample has 9216 and 48.
        scale = 12288 - t.count * 1024;
        intensity = t.count * 16;
    }
    RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16);
    GteRotation r{0, 0, S16(age * 256), 0};
    for (int i = 0; i < t.count && i < 8; ++i) {
        const int h = (t.head + i) & 7;
        for (int e = 0; e < 2; ++e) {
            const GteShortVector p{t.trail_x[h * 2 + e], t.trail_y[h], t.trail_z[h * 2 + e], 0};
            Sprite(p, scale, 220, 48, 0, intensity, &kTrailColour, &r);
            // The half turn mirrors the second edge; two of them bring the rotation back for the
            // next sample.
            r.vy = S16(r.vy + 2048);
        }
        r.vz = S16(r.vz + 256);
        scale += 1024;
        intensity -= 16;
    }
    return 0;
}

int32_t RoomM273_HandTrailHitEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273BossState& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: return ListAt(0, sizeof(HitSpark), 4, &RoomM273_HandTrailHitCallback);
    case FIELDFX_TASK_STEP:
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (s.hit_flag) {
            if (auto* h = Take<HitSpark>()) {
                // Cleared only once a slot is found, so with a full list the hit waits for a later
                // step.
                s.hit_flag = 0;
                *h = HitSpark{s.hit[0], s.hit[1], s.hit[2], 0};
            }
        }
        return 0;
    default: RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32); return 0;
    }
}

int32_t RoomM273_HandTrailHitCallback(int32_t mode, void* data, intptr_t) {
    HitSpark& h = *static_cast<HitSpark*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        // The spark rises by 0, 1, 2 and so on, gaining speed.
        h.y = S16(h.y - h.speed);
        h.speed = S16(h.speed + 1);
        return age >= 15 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = age - 1;
    Sprite(GteShortVector{h.x, h.y, h.z, 0}, 2 * Sin(t * 64), 102, 0, 5, Sin((t & 31) * 128) >> 6, &kHitColour);
    return 0;
}

int32_t RoomM273_HandTrailLandingEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273BossState& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        return ListWithPool(sizeof(LandingPulse), 10, &RoomM273_HandTrailLandingPulseCallback, 8, 10,
                            &RoomM273_HandTrailLandingFanCallback, &g_RoomM273HandTrailLandingFanPool);
    }
    case FIELDFX_TASK_STEP:
        if (s.done) {
            FieldFx_UpdateCallbackList(g_RoomM273HandTrailLandingFanPool);
            return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        }
        for (int i = 0; i < s.landing_count && i < kRoomM273Landings; ++i) {
            auto* p = Take<LandingPulse>();
            if (p == nullptr) break;
            *p = LandingPulse{s.landing_x[i], S16(s.landing_y[i] - 128), s.landing_z[i], 128, 0, 0};
            // The fan keeps a pointer to its pulse instead of a copy. That holds because both are
            // made in the same step and both end at age 15; change the two lifetimes together.
            if (auto* f = Take<LandingPulse*>(g_RoomM273HandTrailLandingFanPool)) *f = p;
        }
        // The queue is emptied even if slots ran out, so landings left over are dropped, not
        // delayed.
        s.landing_count = 0;
        FieldFx_UpdateCallbackList(g_RoomM273HandTrailLandingFanPool);
        return 0;
    default:
        FieldFx_DrawCallbackList(g_RoomM273HandTrailLandingFanPool);
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 0, 32, 32);
        return 0;
    }
}

int32_t RoomM273_HandTrailLandingPulseCallback(int32_t mode, void* data, intptr_t) {
    LandingPulse& p = *static_cast<LandingPulse*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        // The rise starts at 128 and grows by 0, 2, 4 and so on, reaching 338 after 15 steps.
        p.rise = S16(p.rise + p.speed);
        p.speed = S16(p.speed + 2);
        return age >= 15 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = age - 1;
    const int32_t cells = g_FieldFxSpriteParams.parameter02;
    const GteShortVector at{p.x, p.y, p.z, 0};
    Sprite(at, 2 * Sin(t * 64) + 2048, cells * (t / 2) + 128, 16, 0, Cos(t * 64) >> 5);
    const GteShortVector up{p.x, S16(p.y - p.rise), p.z, 0};
    Sprite(up, 8192, kPulseScale[(t / 4) & 3] * cells, 64, 0, Sin(t * 128) >> 5);
    return 0;
}

int32_t RoomM273_HandTrailLandingFanCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const LandingPulse& p = **static_cast<LandingPulse**>(data);
    const GteShortVector at{p.x, S16(g_RoomFloorY), p.z, 0};
    const int32_t scale = 2 * Sin((age - 1) * 64) + 2048;
    FieldFx_DrawStarFan(&at, 192, 192, 10, &kFanRotations[(age & 1) ^ 1], scale, scale, &kBlack, &kFanColour,
                        Cos((age - 1) * 64) >> 5, 1);
    return 0;
}

int32_t RoomM273_HandGlowEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273BossState& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        return ListWithPool(8, 6, &RoomM273_PulseSpriteCallback, 8, 6, &RoomM273_HandRingBandCallback,
                            &g_RoomM273HandRingBandPool);
    }
    case FIELDFX_TASK_STEP: {
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        const FieldActor* b = Boss();
        if (!InSwing(b)) return 0;
        const int32_t f = Frame(b);
        // Starts glows on frames 8, 16, 24 and 32 of each pass; frame 0 can count only before the
        // first rewind, which goes back to frame 4.
        if (f <= 34 && f % 8 == 0) {
            for (int k = 0; k < 2; ++k) {
                // Stores the address of the hand, not its position, so the glow moves with the
                // joint for its whole life.
                if (auto* p = Take<GteShortVector*>()) *p = &s.hands[k];
            }
            for (int k = 0; k < 2; ++k) {
                if (auto* p = Take<GteShortVector*>(g_RoomM273HandRingBandPool)) *p = &s.hands[k];
            }
        }
        FieldFx_UpdateCallbackList(g_RoomM273HandRingBandPool);
        return 0;
    }
    default:
        FieldFx_DrawCallbackList(g_RoomM273HandRingBandPool);
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32);
        return 0;
    }
}

int32_t RoomM273_PulseSpriteCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector& at = **static_cast<GteShortVector**>(data);
    Sprite(at, 2 * Sin((age - 1) * 64) + 4096, 100, 0, 4, Sin((age - 1) * 128) >> 5);
    return 0;
}

int32_t RoomM273_HandRingBandCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector& at = **static_cast<GteShortVector**>(data);
    const FieldActor* b = Boss();
    // The band faces with the boss and rolls a sixteenth of a turn per tick.
    const GteRotation r{0, S16(b != nullptr ? b->rot_y : 0), S16((age - 1) * 256), 1};
    const int32_t scale = 2 * Sin((age - 1) * 64) + 4096;
    FieldFx_DrawRingBand(&at, 32, 96, 8, &r, scale, scale, &kBlack, &kRingColourB, Sin((age - 1) * 128) >> 5, 1);
    return 0;
}

// A const object at namespace scope is local to its source file in C++; extern makes this table
// visible to others.
extern const FieldFxTaskProgram g_RoomM273HandTrailEffects = {
    {{&RoomM273_HandTrailEmitter, &RoomM273_HandTrailLandingEmitter, &RoomM273_HandTrailHitEmitter,
      &RoomM273_HandGlowEmitter, nullptr, nullptr, nullptr, &RoomM273_HandTrailController},
     {0, 0, 0, 0, 0, 0, 0, 0}},
    &RoomM273_HandTrailConfigure,
    s_Script};
