// Room 404's enemy. Its sinking drop falls from its mouth along the look of
// its head, lands and slides over the floor; both shed splashes that settle
// into burning puddles, and the drop, the slide and the puddles hurt the
// player. Its debris burst throws embers and sparks from a point ahead of
// it.
#include "room_m404_skytower/room_m404.h"

#include "libgte/libgte.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Two effect tasks, each with one callback that steps and draws the particles of its own list. A
// task makes the list on create, feeds it in its first steps and from age 2 on asks to end once
// the list is empty, so the particles decide how long the effect lasts. A particle's `state`
// selects its motion and its look, and a step that returns 1 ends that particle. The sinking
// drop's particles also take new records while they step, whereas debris comes from the task
// alone. Heights grow downward, toward g_RoomFloorY.
const uint16_t g_RoomM404SinkingDropScript[] = {5, 0, 0, 1, 6, 48, 4, 24, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_RoomM404DebrisBurstScript[] = {1, 6, 49, 2, 0, 0, 0, 0, 0};

const FieldFxTaskProgram g_RoomM404SinkingDropEffects = {
    {{RoomM404_SinkingDrop}, {4}},
    RoomLib_SetArg1,
    g_RoomM404SinkingDropScript,
};
const FieldFxTaskProgram g_RoomM404DebrisBurstEffects = {
    {{RoomM404_DebrisBurst}, {sizeof(RoomM404DebrisRecord)}},
    nullptr,
    g_RoomM404DebrisBurstScript,
};

const RenderColor g_RoomM404DropGlowColor = {0, 128, 200};
const RenderColor g_RoomM404DropFanColor = {96, 8, 70};
const GteRotation g_RoomM404DropFanTilt = {1024, 0, 0, 1};
FieldFxTrackStore g_RoomM404SinkingDropColorTrack = {
    {0, 0}, {{80, 20, 190, 8, 0, 0}, {0, 0, 128, 8, 0, 0}, {50, 0, 80, 0, 0, 0}}};
FieldFxTrackStore g_RoomM404DebrisSparkColorTrack = {
    {0, 0}, {{110, 20, 20, 16, 0, 0}, {20, 60, 60, 16, 0, 0}, {0, 0, 0, 0, 0, 0}}};
const RenderColor g_RoomM404DebrisPointColor = {110, 60, 60};
const GteShortVector g_RoomM404DebrisLaunchPoint = {0, 0, 700, 0};
const GteShortVector g_RoomM404DropLaunchPoint = {0, 0, -30, 0};

namespace {

// One list holds the drop, its splashes, the puddles they become and the puddles' spray. When no
// record is left, further splashes and spray are skipped.
constexpr int32_t kDropRecords = 55;
// Six embers and two sparks a step over ages 1 to 4: 8 x 4 = 32.
constexpr int32_t kDebrisRecords = 32;
constexpr int32_t kOpaque = 255;

int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
int32_t Rand() { return RoomAttack_Rand(); }
// `kind` becomes the particle's `state`, which the callback switches on. With no free record
// nothing is launched.
void Spawn(int16_t kind, const GteShortVector& at, int32_t vx, int32_t vy, int32_t vz) {
    if (auto* s = RoomAttack_Take<RoomAttackParticle>()) {
        *s = RoomAttackParticle{at.vx, at.vy, at.vz, 0, RoomS16(vx), RoomS16(vy), RoomS16(vz), 0, kind, 0};
    }
}
// A splash shed by a falling or sliding drop.
void ShedSplash(const RoomAttackParticle& d) {
    // The record is taken before the random draws, so a full list uses up no random numbers. The
    // splash starts with no vertical speed and -16 to 15 on x and z.
    auto* s = RoomAttack_Take<RoomAttackParticle>();
    if (s == nullptr) return;
    const int16_t vx = RoomS16((Rand() & 31) - 16);
    const int16_t vz = RoomS16((Rand() & 31) - 16);
    *s = RoomAttackParticle{d.x, d.y, d.z, 0, vx, 0, vz, 0, kRoomM404Splash, 0};
}
RenderColor TrackColor(FieldFxTrackStore& track, int32_t time) {
    RenderColor out{};
    FieldFx_SampleColorTrack(track.track(), &out, time);
    return out;
}

}  // namespace

void RoomM404_ResetModule() { g_RoomScriptArg = 0; }

// ---- The sinking drop ----

int32_t RoomM404_SinkingDrop(int32_t mode, void*, intptr_t argument, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        RoomAttack_OwnerSound(1465);
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomAttackParticle), kDropRecords, RoomM404_SinkingDropCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
        return 0;
    }
    // The start point comes from joint 3, the direction from joint 0's angles.
    const GteShortVector p = RoomAttack_Joint(3, g_RoomM404DropLaunchPoint.vx, g_RoomM404DropLaunchPoint.vy,
                                              g_RoomM404DropLaunchPoint.vz);
    GteShortVector angles = RoomAttack_JointAngles(0);
    if (age == 1) {
        // The argument is a pointer to the speed, not the speed itself. Without it the speed is 0
        // and the drop sinks almost straight down, moved sideways only by its jitter.
        const int32_t speed = argument != 0 ? *reinterpret_cast<const int32_t*>(argument) : 0;
        GteShortVector v{};
        FieldFx_AnglesToVector(&angles, RoomS16(speed), &v);
        Spawn(kRoomM404Falling, p, v.vx, v.vy, v.vz);
    }
    // The list is still empty until the drop is launched at age 1, so the end request has to wait.
    // Later the splashes and puddles keep the task alive after the drop itself has gone.
    return age <= 1 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
}

// A drop goes from falling to sliding and a splash turns into a puddle, both within the same
// record. Spray keeps its state until it ends.
int32_t RoomM404_SinkingDropCallback(int32_t mode, void* data, intptr_t) {
    auto& d = *static_cast<RoomAttackParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (d.state) {
        case kRoomM404Falling: {
            ++d.timer;
            RoomAttack_Move(d);
            d.x = RoomS16(d.x + (Rand() & 15) - 8);
            // A steady 64 a step on top of the launch velocity, so even a drop launched level or
            // upward is drawn down.
            d.y = RoomS16(d.y + 64);
            d.z = RoomS16(d.z + (Rand() & 15) - 8);
            // A drop carried off the floor ends there, before it lands or
            // splashes: nothing of it lies outside the floor.
            if (!RoomAttack_OnFloor(d.x, d.z)) return 1;
            // A step of 64 or more can overshoot the floor, so the height is set back to 16 above
            // it. The sideways speed doubles for the slide, and `timer` is not reset, because the
            // slide's end counts from the launch.
            if (d.y >= g_RoomFloorY - 16) {
                d.vx = RoomS16(d.vx * 2);
                d.vz = RoomS16(d.vz * 2);
                d.vy = 0;
                d.y = RoomS16(g_RoomFloorY - 16);
                d.state = kRoomM404Sliding;
            }
            // Odd steps only, so a splash every second step.
            if ((d.timer & 1) != 0) ShedSplash(d);
            // The falling hit is tested only in the last 514 units above the floor. The landing
            // step still passes this test, so the puddle hit takes over one step later.
            if (d.y >= g_RoomFloorY - 514) {
                RoomAttack_HitWithin(RoomAttack_At(d), kRoomM404HitRadius, kRoomM404FallingHit);
            }
            return 0;
        }
        case kRoomM404Sliding:
            ++d.timer;
            RoomAttack_Move(d);
            d.x = RoomS16(d.x + (Rand() & 31) - 16);
            d.z = RoomS16(d.z + (Rand() & 31) - 16);
            if ((d.timer & 1) != 0) ShedSplash(d);
            RoomAttack_HitWithin(RoomAttack_At(d), kRoomM404HitRadius, kRoomM404PuddleHit);
            // Step 32 since launch ends the drop, wherever it landed: after landing on step 10 it
            // slides for 22 steps.
            return !RoomAttack_OnFloor(d.x, d.z) || d.timer >= 32 ? 1 : 0;
        case kRoomM404Splash:
            RoomAttack_Move(d);
            RoomAttack_Damp(d, 127, 128);
            // Above the floor the splash gains 1 of upward speed a step; at or below it the speed
            // changes sign.
            d.vy = RoomS16(d.y < g_RoomFloorY ? d.vy - 1 : 1 - d.vy);
            ++d.timer;
            // On its 16th step the splash becomes a puddle at floor height, however high it was
            // shed. The timer restarts because the puddle's life and fade count from 0.
            if (d.timer > 15) {
                d.state = kRoomM404Puddle;
                d.timer = 0;
                d.y = RoomS16(g_RoomFloorY);
            }
            return 0;
        case kRoomM404Spray:
            RoomAttack_Move(d);
            RoomAttack_Damp(d, 511, 512);
            d.vy = RoomS16(d.y < g_RoomFloorY ? d.vy - 3 : 3 - d.vy);
            ++d.timer;
            return d.timer > 11 ? 1 : 0;
        // Puddles come here. They test for a hit on each of their 46 steps, and on odd steps have
        // a 1 in 16 chance of throwing spray, which makes about 1.4 sprays per puddle.
        default:
            ++d.timer;
            RoomAttack_HitWithin(RoomAttack_At(d), kRoomM404HitRadius, kRoomM404PuddleHit);
            if ((d.timer & 1) != 0 && (Rand() & 15) == 0) {
                if (auto* s = RoomAttack_Take<RoomAttackParticle>()) {
                    const int16_t x = RoomS16(d.x + (Rand() & 127) - 64);
                    const int16_t y = RoomS16(d.y - (Rand() & 63));
                    const int16_t z = RoomS16(d.z + (Rand() & 127) - 64);
                    const int16_t vx = RoomS16((Rand() & 31) - 16);
                    const int16_t vy = RoomS16(-(Rand() & 7));
                    const int16_t vz = RoomS16((Rand() & 31) - 16);
                    *s = RoomAttackParticle{x, y, z, 0, vx, vy, vz, 0, kRoomM404Spray, 0};
                }
            }
            return d.timer > 45 ? 1 : 0;
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at = RoomAttack_At(d);
    const int32_t age = g_FieldFxCurrentAge;
    switch (d.state) {
    case kRoomM404Falling:
    case kRoomM404Sliding: {
        // 512 is an eighth of a 4096 turn, so the size swings between 3072 and 5120 every 8 ages.
        const int32_t size = rsin(512 * age) / 4 + 4096;
        const int32_t intensity = (age & 1) != 0 ? 176 : 128;
        RoomAttack_Quads(at, size, size, 32, RoomAttack_Clut(16), 1, intensity, nullptr, &g_RoomM404DropGlowColor);
        if ((Rand() & 3) == 0) {
            FieldFx_DrawStarFan(&at, 200, 200, 5, &g_FieldFxZeroRotation, size, size, &g_RoomM404DropGlowColor,
                                nullptr, intensity, 1);
        }
        return 0;
    }
    case kRoomM404Splash: {
        const RenderColor c = TrackColor(g_RoomM404SinkingDropColorTrack, 16 * d.timer / 12);
        RoomAttack_Quads(at, 4096, 4096, 32 + Cells() * (d.timer / 2), RoomAttack_Clut(16), 1, 128, nullptr, &c);
        return 0;
    }
    case kRoomM404Spray: {
        // Grows from 4096 at timer 0 to about 5700 at timer 11, the last one drawn.
        const int32_t s = 4096 + 4 * rsin(64 * d.timer) / 9;
        RoomAttack_Quads(at, s, s, Cells() * (d.timer / 2), RoomAttack_Clut(0), 2, 32);
        return 0;
    }
    default: {
        // Half a turn over the puddle's life: 0 at the start, 4096 at timer 23 and back near 0 at
        // 45. The quads therefore peak at intensity 128 and the fan at 64.
        const int32_t a = rsin(2048 * d.timer / 46);
        // Read before the block is changed: the last value is doubled for this one draw, then set
        // back so that later draws don't inherit it.
        const int32_t p00 = g_FieldFxSpriteParams.parameter00;
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, -1, p00, 2 * p00);
        // Timers 0 to 7 give cells 0 to 7, and 8 to 15 jump to 32 to 39 (9 + 24 = 33); the cycle
        // repeats every 16 steps.
        const int32_t cell = 64 + Cells() * ((d.timer & 15) + ((d.timer & 8) != 0 ? 24 : 0));
        RoomAttack_Quads(at, 6144, 4096, cell, RoomAttack_Clut(32), 1, a / 32);
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, -1, p00, p00);
        if ((Rand() & 3) == 0) {
            FieldFx_DrawStarFan(&at, 320, 320, 6, &g_RoomM404DropFanTilt, 4096, 4096, &g_RoomM404DropFanColor,
                                nullptr, a / 64, 1);
        }
        return 0;
    }
    }
}

// ---- The debris burst ----

int32_t RoomM404_DebrisBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM404DebrisRecord*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        // Taken once and kept in the record, so all four ages burst from the same point even if
        // the owner moves.
        r.position = RoomAttack_Joint(0, g_RoomM404DebrisLaunchPoint.vx, g_RoomM404DebrisLaunchPoint.vy,
                                      g_RoomM404DebrisLaunchPoint.vz);
        RoomAttack_OwnerSound(1472);
        FieldFx_PlaySoundAtOwner(1473, 128);
        return RoomAttack_List(sizeof(RoomAttackParticle), kDebrisRecords, RoomM404_DebrisSparkCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(-1, -1, 3, 0, 3, 0, 8, -1, -1);
        return 0;
    }
    if (age <= 4) {
        for (int i = 0; i < 6; ++i) {
            auto* e = RoomAttack_Take<RoomAttackParticle>();
            if (e == nullptr) break;
            const int16_t vx = RoomS16(Rand() % 50 - 25);
            const int16_t vy = RoomS16(-(Rand() % 39));
            const int16_t vz = RoomS16(Rand() % 50 - 25);
            *e = RoomAttackParticle{r.position.vx, r.position.vy, r.position.vz, 0, vx, vy, vz, 0, kRoomM404Ember, 0};
        }
        for (int i = 0; i < 2; ++i) {
            auto* s = RoomAttack_Take<RoomAttackParticle>();
            if (s == nullptr) break;
            const int16_t vx = RoomS16(Rand() % 80 - 40);
            const int16_t vy = RoomS16(-(Rand() % 80));
            const int16_t vz = RoomS16(Rand() % 80 - 40);
            *s = RoomAttackParticle{r.position.vx, r.position.vy, r.position.vz, 0, vx, vy, vz, 0, kRoomM404Spark, 0};
        }
    }
    // The end is requested from age 2 while the burst runs to age 4. That works because the embers
    // of age 1 live 32 steps, so the list cannot empty in between.
    return age <= 1 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
}

int32_t RoomM404_DebrisSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomAttackParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        RoomAttack_Move(p);
        if (p.state == kRoomM404Spark) {
            RoomAttack_Damp(p, 255, 256);
            // A spark bounces with about a quarter of its speed: falling at 20 it leaves at -21 /
            // 4 = -5.
            p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy + 1 : (-p.vy - 1) / 4);
            ++p.timer;
            // Adds a small circling drift of up to 8 units a step, one round every 8 steps.
            p.x = RoomS16(p.x + rcos(512 * p.timer) / 512);
            p.z = RoomS16(p.z + rsin(512 * p.timer) / 512);
            return p.timer >= 64 ? 1 : 0;
        }
        RoomAttack_Damp(p, 127, 128);
        // Embers fall twice as fast as sparks gain speed and keep their speed on the floor: 20
        // becomes -22. They live 32 steps against a spark's 64.
        p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy + 2 : -p.vy - 2);
        ++p.timer;
        return p.timer >= 32 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    GteShortVector at = RoomAttack_At(p);
    if (p.state == kRoomM404Spark) {
        FieldFx_DrawPointTile(&at, &g_RoomM404DebrisPointColor, 40, kOpaque);
        // A second tile 8 units lower stretches the spark vertically.
        at.vy = RoomS16(at.vy + 8);
        FieldFx_DrawPointTile(&at, &g_RoomM404DebrisPointColor, 40, kOpaque);
        return 0;
    }
    RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
    const GteRotation spin = RoomAttack_Turn(32 * g_FieldFxCurrentAge);
    // Shrinks from 4096 at timer 0 to a little over half at timer 31, so an ember ends before it
    // has shrunk away.
    const int32_t scale = (rcos(32 * p.timer) + 4096) / 2;
    const RenderColor c = TrackColor(g_RoomM404DebrisSparkColorTrack, p.timer);
    RoomAttack_Quads(at, scale, scale, Cells() * (p.timer / 4), RoomAttack_Clut(0), 1, 96, &spin, &c);
    return 0;
}
