// The spark ring and the burst sparks.
#include "room_lib/ring_attacks.h"

#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Set by RoomEffect_SetSparkSlot, which hands out this variable's address.
int32_t g_RoomSparkSlot;
FieldFxTrackStore g_RoomSparkRingColorRamp = {
    {0, 0}, {{190, 110, 0, 12, 0, 0}, {70, 0, 128, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};

namespace {

const uint16_t s_SparkRingScript[] = {5, 0, 0, 1, 6, 57, 4, 16, 0, 2, 0, 0, 0, 0, 0};
const uint16_t s_BurstSparkScript[] = {5, 0, 0, 1, 6, 95, 4, 44, 0, 2, 0, 0, 0, 0, 0};

constexpr int32_t kRingSound = 1438;
const RenderColor kGlow = {10, 120, 190};
const RenderColor kShade = {0, 30, 120};
const RenderColor kRingStar = {120, 120, 100};

// Reads the shared sprite block, so RoomAttack_SpriteBlock must run first in the same draw. In
// this file it is 2 with the 32-pixel setting and 1 with the 16-pixel one, and serves as the step
// from one animation cell to the next.
int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
GteShortVector At(const RoomAttackParticle& p) { return RoomAttack_At(p); }
void Move(RoomAttackParticle& p) { RoomAttack_Move(p); }

// One particle type and one list serve all five states. kFlash has no case of its own and runs
// through the default branches; kBurst shares the default step but has its own draw.
enum : int16_t { kFlying, kEmber, kBurst, kSpark, kFlash };

// Turns the flying spark itself into the burst and throws up to six sparks from the same point.
// When the list is full the loop stops early and the burst still shows.
void Burst(RoomBurstSpark& p) {
    p.state = kBurst;
    p.timer = 0;
    for (int i = 0; i < 6; ++i) {
        auto* s = RoomAttack_Take<RoomBurstSpark>();
        if (s == nullptr) break;
        // A draw of 0 to 39 becomes a speed of -20 to 19.
        const int32_t vx = RoomAttack_Rand() % 40 - 20;
        const int32_t vy = RoomAttack_Rand() % 40 - 20;
        const int32_t vz = RoomAttack_Rand() % 40 - 20;
        *s = RoomBurstSpark{p.x, p.y, p.z, 0, RoomS16(vx), RoomS16(vy), RoomS16(vz), 0, kSpark, 0};
    }
}

}  // namespace

// The mode is ignored, so a call stores the value whatever the mode. Returning the address instead
// of the value lets its holder see later changes.
intptr_t RoomEffect_SetSparkSlot(int32_t, intptr_t value, intptr_t, intptr_t) {
    g_RoomSparkSlot = int32_t(value);
    return reinterpret_cast<intptr_t>(&g_RoomSparkSlot);
}

void RoomLib_ResetRingAttackState() {
    g_RoomSparkSlot = 0;
    RoomLib_ClearColorTrackTiming(&g_RoomSparkRingColorRamp);
}

// Runs a 20-step wind-up at the owner's joint, then 32 steps that drop particles and test for a
// hit, then waits for the list to empty. A mode that is neither create nor draw is a step.
int32_t RoomEffect_SparkRingController(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomSparkRingState*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        // The player's position is taken once. Both the particles and the hit test use this stored
        // point, so a player who moves away can escape.
        r.target = RoomAttack_Player(0);
        r.target.pad = 0;
        RoomAttack_OwnerSound(kRingSound);
        r.state = 0;
        r.timer = 0;
        RoomAttack_LaunchOwner();
        // One particle is added per step and removed on its 24th step, which the 24 entries are
        // sized for.
        return RoomAttack_List(sizeof(RoomSparkRingParticle), 24, RoomEffect_SparkRingParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 4, 0, 4, 0, 32, 256, 32);
        if (r.state == 0) {
            // Sweeps a quarter turn over the wind-up, so the ring widens while it flattens. At
            // timer 10 the angle is 512, giving a width of 2896 and a height of 1448, and the
            // stars have faded from 64 to 45.
            const int32_t a = r.timer * 1024 / 20;
            const GteShortVector at = RoomAttack_Joint(16, 0, 0, 0);
            const RenderColor colour = FieldFx_TrackColor(g_RoomSparkRingColorRamp, r.timer);
            RoomAttack_Quads(at, rsin(a), rcos(a) / 2, 0, RoomAttack_Clut(0), 1, 128, nullptr, &colour);
            FieldFx_DrawStarFan(&at, 1100, 1100, 16, nullptr, 4096, 4096, &kRingStar, nullptr, rcos(a) / 64, 1);
            FieldFx_DrawStarFan(&at, 500, 500, 8, nullptr, 4096, 4096, &kRingStar, nullptr, rcos(a) / 64, 1);
        }
        // Runs in the later states too. RoomEffect_SparkRingParticle passes -1 for palette and
        // depth, leaving whatever the shared block holds.
        RoomAttack_SpriteBlock(-1, -1, 4, -1, -1, 0, 16, 32, 32);
        return 0;
    }
    switch (r.state) {
    case 0:
        if (r.timer + 1 >= 20) {
            r.state = 1;
            r.timer = 0;
        } else {
            ++r.timer;
        }
        return 0;
    case 1: {
        ++r.timer;
        // With no free entry this step's particle is skipped, but the hit test below still runs.
        if (auto* p = RoomAttack_Take<RoomSparkRingParticle>()) {
            // Particles start within 128 units of the target in x and z and 256 in y, with speeds
            // from -16 to 15.
            const int32_t x = r.target.vx + (RoomAttack_Rand() & 0xFF) - 128;
            const int32_t y = r.target.vy + (RoomAttack_Rand() & 0x1FF) - 256;
            const int32_t z = r.target.vz + (RoomAttack_Rand() & 0xFF) - 128;
            const int32_t vx = (RoomAttack_Rand() & 0x1F) - 16;
            const int32_t vy = (RoomAttack_Rand() & 0x1F) - 16;
            const int32_t vz = (RoomAttack_Rand() & 0x1F) - 16;
            *p = RoomSparkRingParticle{RoomS16(x), RoomS16(y), RoomS16(z), 0, RoomS16(vx), RoomS16(vy), RoomS16(vz),
                                       0, 0, 0};
        }
        RoomAttack_HitWithin(r.target, 180, kRoomHitCounter33);
        if (r.timer >= 32) r.state = 2;
        return 0;
    }
    default:
        return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
}

// Steps and draws one falling particle; returning 1 from a step ends it.
int32_t RoomEffect_SparkRingParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomSparkRingParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        Move(p);
        // Division truncates toward zero, so small speeds lose a whole unit per step: 16 * 255 /
        // 256 is 15, and -16 becomes -15.
        p.vx = RoomS16(p.vx * 255 / 256);
        p.vz = RoomS16(p.vz * 255 / 256);
        // y grows downward. Above the floor the speed gains 1 per step; at or below it the speed
        // is reversed, so 10 becomes -11 and the particle bounces up.
        p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy + 1 : -p.vy - 1);
        return ++p.timer >= 24 ? 1 : 0;
    }
    const int32_t t = p.timer;
    RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
    const RenderColor colour = FieldFx_TrackColor(g_RoomSparkRingColorRamp, t);
    const GteRotation turn = RoomAttack_Turn(24 * g_FieldFxCurrentAge);
    // Grows from 4096 towards three times that over the particle's life; at t = 12 it is 2 * 2896
    // + 4096 = 9888.
    const int32_t s = rsin(t * 1024 / 24) * 2 + 4096;
    RoomAttack_Quads(At(p), s, s, Cells() * (t / 3) + 32, RoomAttack_Clut(16), 1, 160, &turn, &colour);
    return 0;
}

// Fires pairs of a flying spark and a muzzle flash from the owner's joint. The record is a single
// int32_t that counts the pairs.
int32_t RoomEffect_BurstSparkSpawner(int32_t mode, void* record, intptr_t, int32_t) {
    auto& pairs = *static_cast<int32_t*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        RoomAttack_LaunchOwner();
        RoomAttack_OwnerSound(kRingSound);
        pairs = 0;
        return RoomAttack_List(sizeof(RoomBurstSpark), 55, RoomEffect_BurstSparkParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 4, -1, -1);
        return 0;
    }
    // Shots fall on ages 1, 4, 7 and so on, up to eight. A pair is counted even if the list had no
    // room for it.
    if (age % 3 == 1 && pairs < 8) {
        const GteShortVector at = RoomAttack_Joint(17, 0, 0, 50);
        GteShortVector dir = RoomAttack_JointAngles(0);
        // Lowers the aim angle by 512, an eighth of a turn; the flash gets the same direction.
        dir.vx = RoomS16(dir.vx - 512);
        if (auto* p = RoomAttack_Take<RoomBurstSpark>()) {
            *p = RoomBurstSpark{at.vx, at.vy, at.vz, 0, dir.vx, dir.vy, dir.vz, 0, kFlying, 0};
        }
        if (auto* p = RoomAttack_Take<RoomBurstSpark>()) {
            *p = RoomBurstSpark{at.vx, at.vy, at.vz, 0, dir.vx, dir.vy, dir.vz, 0, kFlash, 0};
        }
        ++pairs;
    }
    // From age 8 the task asks to end, but only once the list is empty, so sparks still in flight
    // can finish.
    return age < 8 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
}

int32_t RoomEffect_BurstSparkParticle(int32_t mode, void* data, intptr_t argument) {
    auto& p = *static_cast<RoomBurstSpark*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kFlying: {
            ++p.timer;
            // The argument is read as a pointer to an int32_t speed, cut to 16 bits; a null one
            // gives speed 0.
            const int16_t speed = argument != 0 ? RoomS16(*reinterpret_cast<const int32_t*>(argument)) : 0;
            GteShortVector dir{p.vx, p.vy, p.vz, 0};
            GteShortVector step{};
            FieldFx_AnglesToVector(&dir, speed, &step);
            p.x = RoomS16(p.x + step.vx);
            p.y = RoomS16(p.y + step.vy);
            p.z = RoomS16(p.z + step.vz);
            // An ember is shed on even timer values only, which leaves a trail with gaps and
            // spares list entries.
            if ((p.timer & 1) == 0) {
                if (auto* e = RoomAttack_Take<RoomBurstSpark>()) {
                    const int32_t vx = (RoomAttack_Rand() & 0x1F) - 16;
                    const int32_t vy = (RoomAttack_Rand() & 0x1F) - 16;
                    const int32_t vz = (RoomAttack_Rand() & 0x1F) - 16;
                    *e = RoomBurstSpark{p.x, p.y, p.z, 0, RoomS16(vx), RoomS16(vy), RoomS16(vz), 0, kEmber, 0};
                }
            }
            // The player is tested only from 513 units above the floor downward. The result of the
            // hit is ignored, so the spark bursts on the player even when the hit is refused;
            // leaving kFlying then keeps it from testing again.
            if (p.y >= g_RoomFloorY - 513 && RoomAttack_PlayerWithin(At(p), 50)) {
                RoomAttack_Hit(kRoomHitCounter25);
                Burst(p);
            }
            if (p.y >= g_RoomFloorY) Burst(p);
            // Past the edge of the floor polygon the spark becomes a burst without throwing
            // further sparks.
            if (!RoomAttack_OnFloor(p.x, p.z)) {
                p.state = kBurst;
                p.timer = 0;
            }
            return 0;
        }
        case kEmber:
            Move(p);
            p.vx = RoomS16(p.vx * 63 / 64);
            p.vz = RoomS16(p.vz * 63 / 64);
            // Embers accelerate upward, the opposite of kSpark; at the floor a downward speed of 5
            // becomes -4.
            p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy - 1 : 1 - p.vy);
            return ++p.timer >= 6 ? 1 : 0;
        case kSpark:
            Move(p);
            p.vx = RoomS16(p.vx * 63 / 64);
            p.vz = RoomS16(p.vz * 63 / 64);
            p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy + 1 : -p.vy - 1);
            return ++p.timer >= 12 ? 1 : 0;
        default:
            // Bursts and flashes stay in place and only count 16 steps.
            return ++p.timer >= 16 ? 1 : 0;
        }
    }
    const int32_t t = p.timer;
    const GteShortVector at = At(p);
    switch (p.state) {
    case kFlying: {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16);
        // The glow flickers between full and half intensity on alternate steps.
        const int32_t i = (t & 1) ? 64 : 128;
        const GteRotation turn = RoomAttack_Turn(128 * t);
        const uint16_t clut = RoomAttack_Clut(32, 2);
        RoomAttack_Quads(at, 4096, 4096, 216, clut, 1, i, &turn, &kGlow);
        RoomAttack_Quads(at, 8192, 8192, Cells() + 216, clut, 1, i / 2, &turn, &kShade);
        // A flat copy on the floor below the spark shows where it is heading over the ground.
        const GteShortVector floor{p.x, RoomS16(g_RoomFloorY), p.z, 0};
        const GteRotation flat = RoomAttack_Flat();
        RoomAttack_Quads(floor, 4096, 4096, Cells() + 216, clut, 1, i, &flat, &kShade);
        break;
    }
    case kEmber:
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16);
        RoomAttack_Quads(at, 4096, 4096, Cells() * t + 224, RoomAttack_Clut(32, 2), 1, rsin(128 * t) / 64 + 64,
                         nullptr, &kShade);
        break;
    case kBurst: {
        RoomAttack_SpriteBlock(32, 2, 4, 0, 4, -1, -1, 32, 32);
        int32_t j = rcos(64 * t) / 32;
        // Odd steps are dimmed to two thirds, so the fading burst flickers: 128 at t = 0, then 127
        // cut to 84 at t = 1.
        if (t & 1) j = j * 2 / 3;
        RoomAttack_Quads(at, 6144, 6144, Cells() * (t / 2) + 192, RoomAttack_Clut(0), 1, j, nullptr, &kGlow);
        const int32_t s = rsin(64 * t) + 2048;
        FieldFx_DrawStarFan(&at, 300, 300, 5, nullptr, s, s, &kShade, nullptr, j / 2, 1);
        break;
    }
    case kSpark:
        RoomAttack_SpriteBlock(16, 1, -1, -1, -1, -1, -1, 16, 16);
        // Steps through cells 200 to 207 as t goes from 0 to 11, while the cosine fades the spark
        // out.
        RoomAttack_Quads(at, 4096, 4096, Cells() * (2 * t / 3) + 200, RoomAttack_Clut(32), 1,
                         rcos(t * 1024 / 12) / 32, nullptr, &kShade);
        break;
    default: {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16);
        // The draw overwrites the stored vz to spin the flash. Its step never reads the direction,
        // so nothing else is disturbed.
        p.vz = RoomS16(24 * t);
        const GteRotation spin{p.vx, p.vy, p.vz, 1};
        const int32_t s = rsin(64 * t) + 4096;
        RoomAttack_Quads(at, s, s, Cells() * 2 + 253, RoomAttack_Clut(144, 2), 1, rcos(64 * t) / 32, &spin);
        break;
    }
    }
    return 0;
}

extern const FieldFxTaskProgram g_RoomSparkRingProgram = {
    {{RoomEffect_SparkRingController}, {sizeof(RoomSparkRingState)}}, nullptr, s_SparkRingScript};
// The 4 is the size of the record, the int32_t pair counter the spawner casts it to; the two must
// change together.
extern const FieldFxTaskProgram g_RoomBurstSparkProgram = {
    {{RoomEffect_BurstSparkSpawner}, {4}}, RoomEffect_SetSparkSlot, s_BurstSparkScript};
