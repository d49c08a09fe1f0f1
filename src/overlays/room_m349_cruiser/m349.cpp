// Room 349's flare ring: at a set period sparks rise from random points of a
// ring on the floor, smaller ones in between, while sparks flicker about the
// owner's body and two glows burn at its head.
#include "room_m349_cruiser/room_m349.h"

#include <algorithm>

#include "libgte/libgte.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Runs a ring of sparks about a floor point, plus sparks and two glows on the owner. The setter
// fills one shared parameter block. On create the task copies the centre into its record, with the
// floor height for y, so the centre has to be set first; radius, period and last age are read
// afresh on every call, through the argument or from the shared block when that is 0. Steps put
// particles of three states into the task's list, and the list callback moves, ages and draws each
// by its state.
const uint16_t g_RoomM349FlareScript[] = {5, 0, 0, 1, 6, 37, 4, 62, 0, 1, 0, 1, 2, 0, 0, 0, 0, 0};

const FieldFxTaskProgram g_RoomM349FlareEffects = {
    {{RoomM349_FlareRing}, {sizeof(RoomM349FlareRecord)}},
    RoomM349_SetFlareParams,
    g_RoomM349FlareScript,
};

RoomM349FlareParams g_RoomM349FlareParams;
const RenderColor g_RoomM349FlareColor = {32, 200, 0};
// The two anchors differ only in the sign of y, so the glows sit mirrored about joint 13.
const GteShortVector g_RoomM349JointGlowAnchorNegY = {-36, -13, -15, 0};
const GteShortVector g_RoomM349JointGlowAnchorPosY = {-36, 13, -15, 0};
const GteRotation g_RoomM349SparkRotationBase = {0, 0, 0, 0};

namespace {

constexpr int32_t kSparkRecords = 70;
constexpr int32_t kGlowJoint = 13;
constexpr int32_t kMinPeriod = 2;

int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
int32_t Rand() { return RoomAttack_Rand(); }

// The period a ring spawns by. The setter keeps it at 2 or more; a ring
// started before any send finds the cleared 0, which would divide by zero.
int32_t Period(const RoomM349FlareParams& p) { return std::max(p.period, kMinPeriod); }

// A spark on the ring: a random point of the disc of `radius` about the
// ring's centre, lifted a little.
void RingSpark(const RoomM349FlareRecord& r, const RoomM349FlareParams& p, int16_t kind) {
    auto* s = RoomAttack_Take<RoomAttackParticle>();
    if (s == nullptr) return;
    const int32_t ph = Rand();
    // The distance stays short of the radius: radius 512 with a byte of 128 gives 256. It is even
    // in distance, not in area, so sparks crowd toward the centre.
    const int32_t d = p.radius * (Rand() & 255) / 256;
    const int16_t x = RoomS16(r.x + rcos(ph) * d / 4096);
    const int16_t y = RoomS16(r.y - (Rand() & 31));
    const int16_t z = RoomS16(r.z + rsin(ph) * d / 4096);
    const int16_t spin = RoomS16(Rand());
    const int32_t w = kind == kRoomM349Rising ? 32 : 24;
    const int16_t vx = RoomS16(Rand() % w - w / 2);
    const int16_t vy = RoomS16(-(Rand() % w));
    const int16_t vz = RoomS16(Rand() % w - w / 2);
    *s = RoomAttackParticle{x, y, z, spin, vx, vy, vz, 0, kind, 0};
}

// Steps one cell every two frames and repeats after 16: t 0 to 7 gives cells 0 to 3, t 8 to 15
// gives 16 to 19.
int32_t TwinkleCell(int32_t t) { return ((t / 2) & 7) + (((t / 2) & 4) != 0 ? 12 : 0); }

}  // namespace

void RoomM349_ResetModule() { g_RoomM349FlareParams = RoomM349FlareParams{}; }

// Command 2 sets radius and last age alone. Every other command ends by writing the period from a,
// command 1 included after it has stored a as x, so the period has to be sent after the centre.
intptr_t RoomM349_SetFlareParams(int32_t command, intptr_t a, intptr_t b, intptr_t c) {
    RoomM349FlareParams& p = g_RoomM349FlareParams;
    if (command == 2) {
        p.radius = int32_t(a);
        p.lastFrame = int32_t(b);
    } else {
        if (command == 1) {
            p.x = RoomS16(int32_t(a));
            p.y = RoomS16(int32_t(b));
            p.z = RoomS16(int32_t(c));
        }
        // At 2 or more, the half period is at least 1, which keeps the two spawns of a period on
        // different frames.
        p.period = std::max(int32_t(a), kMinPeriod);
    }
    return reinterpret_cast<intptr_t>(&g_RoomM349FlareParams);
}

int32_t RoomM349_FlareRing(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomM349FlareRecord*>(record);
    const RoomM349FlareParams& p =
        argument != 0 ? *reinterpret_cast<const RoomM349FlareParams*>(argument) : g_RoomM349FlareParams;
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r.x = p.x;
        r.y = RoomS16(g_RoomFloorY);
        r.z = p.z;
        r.spare = 0;
        // The ring starts no sound of its own: nothing to stop at its end.
        r.sound = -1;
        r.pad = 0;
        return RoomAttack_List(sizeof(RoomAttackParticle), kSparkRecords, RoomM349_FlareSparkCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 4, 16, 16);
        // Drawn once for both glows, so they flicker together, between 32 and 63.
        const int32_t glow = (Rand() & 31) + 32;
        for (const GteShortVector* anchor : {&g_RoomM349JointGlowAnchorNegY, &g_RoomM349JointGlowAnchorPosY}) {
            const GteShortVector at = RoomAttack_Joint(kGlowJoint, anchor->vx, anchor->vy, anchor->vz);
            RoomAttack_Quads(at, 682, 682, 216 + Cells(), RoomAttack_Clut(32), 1, glow, nullptr,
                             &g_RoomM349FlareColor);
        }
        RoomAttack_SpriteBlock(64, 4, 3, 0, 3, 0, -1, 64, 64);
        return 0;
    }
    if (age <= p.lastFrame) {
        const int32_t period = Period(p);
        // With a period of 10, rising sparks start at ages 10, 20, 30 and small ones at 15, 25,
        // 35.
        if (age % period == 0) RingSpark(r, p, kRoomM349Rising);
        if (age % period == period / 2) RingSpark(r, p, kRoomM349Small);
    }
    // Even ages with an even draw, so about one frame in four. This spawn doesn't look at the last
    // age.
    if ((age & 1) == 0 && (Rand() & 1) == 0) {
        if (auto* s = RoomAttack_Take<RoomAttackParticle>()) {
            const GteShortVector o = RoomAttack_OwnerModel();
            const int16_t x = RoomS16(o.vx + (Rand() & 511) - 256);
            const int16_t y = RoomS16(o.vy + Rand() % 800 - 400);
            const int16_t z = RoomS16(o.vz + (Rand() & 511) - 256);
            const int16_t size = RoomS16((Rand() & 511) + 682);
            const int16_t spin = RoomS16(Rand());
            const int16_t vx = RoomS16(Rand() % 24 - 12);
            const int16_t vy = RoomS16(-(Rand() % 24));
            const int16_t vz = RoomS16(Rand() % 24 - 12);
            *s = RoomAttackParticle{x, y, z, spin, vx, vy, vz, size, kRoomM349Body, 0};
        }
    }
    if (age == p.lastFrame + 16) RoomAttack_StopSound(r.sound);
    // The first 16 ages hold the task open, so a list that is still empty at the start can't end
    // it.
    return age < 16 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
}

int32_t RoomM349_FlareSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& s = *static_cast<RoomAttackParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++s.timer;
        RoomAttack_Move(s);
        RoomAttack_Damp(s, 63, 64);
        if (s.state == kRoomM349Body) {
            if (s.y >= g_RoomFloorY) s.vy = RoomS16(-s.vy);
            s.x = RoomS16(s.x + (Rand() & 7) - 3);
            s.y = RoomS16(s.y + (Rand() & 7) - 3);
            s.z = RoomS16(s.z + (Rand() & 7) - 3);
            s.w = RoomS16(s.w + 8);
            return s.timer > 7 ? 1 : 0;
        }
        const bool rising = s.state == kRoomM349Rising;
        const int32_t pull = rising ? 1 : 2;
        // Y grows downward. Above the floor the pull speeds the spark upward; at or below it the
        // speed is turned round: a rising spark with vy 6 leaves with 1 - 6 = -5.
        s.vy = RoomS16(s.y < g_RoomFloorY ? s.vy - pull : pull - s.vy);
        // The jitter is -7 to 8 for a rising spark and -3 to 4 for a small one.
        const int32_t mask = rising ? 15 : 7, centre = rising ? 7 : 3;
        s.vx = RoomS16(s.vx + (Rand() & mask) - centre);
        s.vy = RoomS16(s.vy + (Rand() & mask) - centre);
        s.vz = RoomS16(s.vz + (Rand() & mask) - centre);
        return s.timer >= (rising ? 48 : 32) ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at = RoomAttack_At(s);
    const int32_t t = s.timer;
    if (s.state == kRoomM349Rising) {
        // A quarter turn over the 48 frames of life: scale shrinks from 10240 to 8192, while
        // brightness, at twice the angle, goes from 0 to 42 at t 24 and back to 0.
        const int32_t a = 1024 * t / 48;
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 550, -1, -1);
        const GteRotation spin = RoomAttack_Turn(s.w - 8 * t);
        const int32_t scale = rcos(a) / 2 + 8192;
        RoomAttack_Quads(at, scale, scale, Cells() * TwinkleCell(t), RoomAttack_Clut(0), 2, rsin(2 * a) / 96, &spin);
        return 0;
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 128, -1, -1);
    if (s.state == kRoomM349Small) {
        const GteRotation spin = RoomAttack_Turn(s.w + 12 * t);
        // Over 32 frames the scale falls from 9216 to 8192 and the brightness peaks at 128 at t
        // 16.
        const int32_t scale = rcos(32 * t) / 4 + 8192;
        RoomAttack_Quads(at, scale, scale, Cells() * TwinkleCell(t), RoomAttack_Clut(0), 3, rsin(64 * t) / 32, &spin);
        return 0;
    }
    const GteRotation spin = RoomAttack_Turn(s.w);
    // For a body spark vw carries the size picked at spawn, not a speed; the sprite is twice as
    // tall as wide.
    RoomAttack_Quads(at, s.vw, 2 * s.vw, 128 + Cells() * (t / 2), RoomAttack_Clut(16), 1, 80, &spin);
    FieldFx_DrawStarFan(&at, 500, 500, 8, &g_RoomM349SparkRotationBase, s.vw, s.vw, &g_RoomM349FlareColor, nullptr,
                        rcos(32 * t) / 40, 3);
    return 0;
}
