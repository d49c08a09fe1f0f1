// The spark barrages. Their sounds play at the owner.
#include "room_lib/barrage_attacks.h"

#include <algorithm>
#include <cstring>

#include "entity/entity.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Spawns and animates the sparks of three effect programs. A program lists controllers; in create
// mode a controller makes a list of particle records and names the function that runs them, in
// draw mode it sets the sprite block they share, and otherwise it takes records from the list and
// fills them in. A particle function moves its record in step mode, returning 1 when its time is
// up, and draws it in any other mode. A record's state picks its behaviour and its timer drives
// lifetime, frame, size and fade. Draw code depends on the sprite block in force, so size changes
// must come before the quads that use them.
GteShortVector g_RoomCometSparkTrail[4];
// The fourth numbers add up to 16 + 8 = 24, the number of steps a state 0 bouncing spark lives,
// and the spark's timer is what the draw passes to FieldFx_TrackColor.
FieldFxTrackStore g_RoomBouncingSparkColors = {
    {0, 0}, {{190, 0, 190, 16, 0, 0}, {0, 0, 190, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};
// Here the fourth numbers add up to 2 + 7 + 7 = 16. The impact ring lives 16 steps and reads the
// track by its timer; the comet lives 8 and reads it at twice its timer.
FieldFxTrackStore g_RoomCometSparkColors = {
    {0, 0}, {{128, 128, 128, 2, 0, 0}, {200, 200, 200, 7, 0, 0}, {0, 0, 255, 7, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomLiftedSparkColors = {
    {0, 0}, {{190, 0, 190, 16, 0, 0}, {190, 0, 0, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomWaveSparkColors = {
    {0, 0}, {{0, 0, 100, 4, 0, 0}, {0, 128, 255, 4, 0, 0}, {255, 255, 255, 0, 0, 0}}};

namespace {

const uint16_t s_Barrage124Script[] = {5, 0, 0, 1, 6, 39, 2, 1, 0, 4, 29, 0, 2, 0, 0, 0, 0, 0};
const uint16_t s_Barrage125Script[] = {5, 0, 0, 1, 6, 40, 2, 0, 0, 4, 25, 0, 2, 1, 0, 0, 0, 0};
const uint16_t s_Barrage127Script[] = {1, 6, 42, 4, 20, 0, 2, 0, 0, 0, 0, 0};

// The distance between animation frames: frame n of a strip is drawn as base + n * Cells(). It is
// read from the sprite block in force at the moment of the call, so call Size or
// RoomAttack_SpriteBlock first.
int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
template <typename T>
GteShortVector At(const T& p) {
    return GteShortVector{p.x, p.y, p.z, 0};
}
template <typename T>
void Move(T& p) {
    p.x = RoomS16(p.x + p.vx);
    p.y = RoomS16(p.y + p.vy);
    p.z = RoomS16(p.z + p.vz);
}
// Slows x and z alone; vy is left to Fall or to the state's own rule. The division truncates
// toward zero, so a speed smaller than `den` loses a whole unit per step: 16 * 31 / 32 is 15, and
// 40 * 255 / 256 is 39.
template <typename T>
void Damp(T& p, int32_t num, int32_t den) {
    p.vx = RoomS16(p.vx * num / den);
    p.vz = RoomS16(p.vz * num / den);
}
// vy grows by `fall` above the floor; at or below it the spark bounces.
template <typename T>
void Fall(T& p, int32_t fall) {
    // Y grows downward, so "above the floor" is the smaller y. With vy 10 and fall 2 a spark in
    // the air goes to 12, and one at the floor goes to -12, upward again.
    p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy + fall : -p.vy - fall);
}
void Palette3(int32_t depth) { RoomAttack_SpriteBlock(-1, -1, 3, -1, 3, 0, depth, -1, -1); }
// The second value follows from the first: Size(32) passes 2 and Size(16) passes 1, the same pairs
// the explicit sprite blocks below use.
void Size(int32_t texels) { RoomAttack_SpriteBlock(texels, texels / 16, -1, -1, -1, -1, -1, texels, texels); }

// ---- Program 124 ----

enum : int16_t { kRise, kBurst124, kDrop, kEmber124 };

// Drops one drifting ember at a point. Its speed is -16 to 15 in x and z and -2 to 1 in y. When
// the list has no free record the ember is left out.
void PhasedEmber(int16_t x, int16_t y, int16_t z) {
    auto* e = RoomAttack_Take<RoomPhasedSpark>();
    if (e == nullptr) return;
    const int32_t vx = (RoomAttack_Rand() & 0x1F) - 16;
    const int32_t vz = (RoomAttack_Rand() & 0x1F) - 16;
    const int32_t vy = (RoomAttack_Rand() & 3) - 2;
    *e = RoomPhasedSpark{x, y, z, 0, RoomS16(vx), RoomS16(vy), RoomS16(vz), 0, kEmber124, 0, 0, 0};
}

// ---- Program 125 ----

GteShortVector Midpoint(int32_t a, int32_t b, int32_t z) {
    // Both joints take the same z offset. The sum is made in int before halving, so two large
    // halfwords cannot overflow, and the halving truncates toward zero.
    const GteShortVector p = RoomAttack_Joint(a, 0, 0, z);
    const GteShortVector q = RoomAttack_Joint(b, 0, 0, z);
    return GteShortVector{RoomS16((p.vx + q.vx) / 2), RoomS16((p.vy + q.vy) / 2), RoomS16((p.vz + q.vz) / 2), 0};
}

}  // namespace

// Puts the state that outlives a single effect back to its start: the two script arguments, the
// shared trail points and the timing of the four colour tracks.
void RoomLib_ResetSparkState() {
    g_RoomScriptArgA = 0;
    g_RoomScriptArgB = 0;
    std::memset(g_RoomCometSparkTrail, 0, sizeof g_RoomCometSparkTrail);
    RoomLib_ClearColorTrackTiming(&g_RoomBouncingSparkColors);
    RoomLib_ClearColorTrackTiming(&g_RoomWaveSparkColors);
    RoomLib_ClearColorTrackTiming(&g_RoomCometSparkColors);
    RoomLib_ClearColorTrackTiming(&g_RoomLiftedSparkColors);
}

// Emits one spark per step from the owner's joint 7 until age 74. The joint is read again each
// step, so the stream follows the owner's movement.
int32_t RoomEffect_BouncingSparkController(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomAttackParticle), 32, RoomEffect_BouncingSparkParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
        return 0;
    }
    const GteShortVector at = RoomAttack_Joint(7, 0, 0, -24);
    if (age == 8) RoomAttack_OwnerSound(1427);
    if (age < 74) {
        if (auto* p = RoomAttack_Take<RoomAttackParticle>()) {
            // The speed is built in the joint's own space: x and y from -16 to 15, z from -63 to
            // -32. Since z is negative throughout, the stream leaves on one side of the joint.
            GteShortVector motion{RoomS16((RoomAttack_Rand() & 0x1F) - 16), RoomS16((RoomAttack_Rand() & 0x1F) - 16),
                                  RoomS16(-(RoomAttack_Rand() & 0x1F) - 32), 0};
            const int16_t kind = RoomS16(RoomAttack_Rand() % 3);
            // Kind 1, the one that turns around at the floor, starts half again as fast: a z of
            // -32 becomes -48. The kind is stored as the particle's state.
            if (kind == 1) {
                motion.vx = RoomS16(motion.vx * 3 / 2);
                motion.vy = RoomS16(motion.vy * 3 / 2);
                motion.vz = RoomS16(motion.vz * 3 / 2);
            }
            GteShortVector v{};
            // Turns the local speed by the joint's matrix into the space the particle moves in.
            // The start point comes from `at` and is not part of this rotation.
            FieldFx_RotateVector(FieldFx_JointMatrix(FieldFx_JointOrFirst(RoomAttack_Owner(), 7)), &motion, &v);
            *p = RoomAttackParticle{at.vx, at.vy, at.vz, 0, v.vx, v.vy, v.vz, 0, kind, 0};
        }
    }
    // The end request is already returned while sparks are being emitted. It does no harm there,
    // because the step that returns it has just added a spark to the list.
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

// State 0 arcs for 24 steps, state 1 falls faster until it meets the floor, and state 2 gains
// upward speed. Movement comes first, so a change to vy shows in the next step's position.
int32_t RoomEffect_BouncingSparkParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomAttackParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        Move(p);
        Damp(p, 31, 32);
        switch (p.state) {
        case 0:
            p.vy = RoomS16(p.vy + 2);
            return ++p.timer >= 24 ? 1 : 0;
        case 1:
            p.vy = RoomS16(p.vy + 3);
            // The timer is not reset on the change to state 2, so both states share 16 steps: a
            // spark that lands as its timer reaches 10 has 6 steps left to rise.
            if (p.y >= g_RoomFloorY) p.state = 2;
            return ++p.timer >= 16 ? 1 : 0;
        default:
            p.vy = RoomS16(p.vy - 1);
            return ++p.timer >= 16 ? 1 : 0;
        }
    }
    const int32_t t = p.timer;
    const int32_t a = g_FieldFxCurrentAge;
    const GteShortVector at = At(p);
    switch (p.state) {
    case 0: {
        const RenderColor colour = FieldFx_TrackColor(g_RoomBouncingSparkColors, t);
        const GteRotation turn = RoomAttack_Turn(50 * a);
        // The size follows the current age and not the spark's timer: 4096 is a full turn and also
        // the value of one, so it is 8192 at age 0, 4096 at 24 and 0 at 48.
        const int32_t s = rcos(a * 1024 / 24) + 4096;
        RoomAttack_Quads(at, s, s, Cells() * (t / 3) + 32, RoomAttack_Clut(16), 1, 128, &turn, &colour);
        break;
    }
    case 1: {
        const RenderColor violet{200, 0, 200};
        FieldFx_DrawPointTile(&at, &violet, 128, 255);
        break;
    }
    default:
        // One scale stays at 4096 while the other grows with the sine, so the spark stretches as
        // it ages. The strip moves one frame every two steps.
        RoomAttack_Quads(at, 4096, rsin(t * 1024 / 24) + 4096, Cells() * (t / 2) + 32, RoomAttack_Clut(16), 1,
                         rcos(t * 1204 / 24) / 32);
        break;
    }
    return 0;
}

// Sends up six phased sparks from joint 6, at ages divisible by 6. The record is the number still
// to send, and it goes down even when no particle record was free, so the barrage keeps its
// length.
int32_t RoomEffect_PhasedSparkController(int32_t mode, void* record, intptr_t, int32_t) {
    auto& count = *static_cast<int32_t*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        count = 6;
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomPhasedSpark), 32, RoomEffect_PhasedSparkParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        Palette3(8);
        return 0;
    }
    const GteShortVector at = RoomAttack_Joint(6, 0, 0, -24);
    if (age % 6 == 0 && count > 0) {
        if (auto* p = RoomAttack_Take<RoomPhasedSpark>()) *p = RoomPhasedSpark{at.vx, at.vy, at.vz, 0, 0, 0, 0, 0, kRise, 0, 0, 0};
        --count;
    }
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

// A main spark climbs, reappears near the player, falls and bursts at the floor, in states kRise
// and kBurst124. The kDrop and kEmber124 records are the trail it leaves on the way and the embers
// of its burst.
int32_t RoomEffect_PhasedSparkParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomPhasedSpark*>(data);
    const int32_t a = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kRise: {
            // Phase 0 climbs 110 a step and phase 1 falls at the same speed. Sixteen steps of
            // climbing lift the spark by 1760.
            p.y = RoomS16(p.y + (p.phase == 0 ? -110 : 110));
            ++p.timer;
            // On odd ages the spark leaves one trail particle, a falling drop or a drifting ember
            // with equal chance.
            if (a & 1) {
                if (RoomAttack_Rand() & 1) {
                    if (auto* d = RoomAttack_Take<RoomPhasedSpark>()) {
                        *d = RoomPhasedSpark{p.x, p.y, p.z, 0, 0, 0, 0, 0, kDrop, 0, 0, 0};
                    }
                } else {
                    PhasedEmber(p.x, p.y, p.z);
                }
            }
            // Y grows downward, so this tests hits from 514 above the floor down; higher up the
            // spark passes without touching anyone.
            if (p.y >= g_RoomFloorY - 514) RoomAttack_HitWithin(At(p), 110, kRoomHitCounter25);
            if (p.phase == 0 && p.timer >= 16) {
                // The player's place is read once, at the top of the climb. The spark then falls
                // straight down on a point up to 600 away in x and z, so a moving player can leave
                // it.
                const GteShortVector player = RoomAttack_Player(1);
                p.timer = 0;
                p.phase = 1;
                p.x = RoomS16(player.vx + RoomAttack_Rand() % 1200 - 600);
                p.z = RoomS16(player.vz + RoomAttack_Rand() % 1200 - 600);
            } else if (p.phase == 1 && p.y >= g_RoomFloorY) {
                // The burst sits exactly on the floor, whatever the last step of 110 overshot. The
                // timer restarts because the burst counts its own 16 steps.
                p.state = kBurst124;
                p.timer = 0;
                p.y = RoomS16(g_RoomFloorY);
            }
            return 0;
        }
        case kBurst124:
            ++p.timer;
            if (a & 1) {
                const int16_t x = RoomS16(p.x + (RoomAttack_Rand() & 0xFF) - 128);
                const int16_t z = RoomS16(p.z + (RoomAttack_Rand() & 0xFF) - 128);
                PhasedEmber(x, p.y, z);
            }
            // The burst hurts during the first 8 of its 16 steps; the rest is for show.
            if (p.timer <= 8) RoomAttack_HitWithin(At(p), 200, kRoomHitCounter25);
            return p.timer >= 16 ? 1 : 0;
        case kDrop:
            // For a drop, `phase` is the falling speed. It goes 0, 2, 4 up to 14, a fall of 56
            // over the 8 steps.
            p.y = RoomS16(p.y + p.phase);
            p.phase = RoomS16(p.phase + 2);
            return ++p.timer >= 8 ? 1 : 0;
        default:
            Move(p);
            return ++p.timer >= 16 ? 1 : 0;
        }
    }
    const int32_t t = p.timer;
    const GteShortVector at = At(p);
    const GteRotation flat = RoomAttack_Flat();
    switch (p.state) {
    case kRise: {
        // The angle moves a quarter turn per frame, so the size flickers through 3456, 3072, 2688
        // and 3072.
        const int32_t s = ((rcos(1024 * a) / 8) * 3 + 0x3000) / 4;
        const GteRotation turn = RoomAttack_Turn(256 * a);
        RoomAttack_Quads(at, s, s, 160, RoomAttack_Clut(32), 0, 190, &turn);
        Size(16);
        // A second sprite lies flat on the floor under the spark at twice its size, marking where
        // it will land.
        const GteShortVector spot{p.x, RoomS16(g_RoomFloorY), p.z, 0};
        RoomAttack_Quads(spot, 2 * s, 2 * s, Cells() * 3 + 167, RoomAttack_Clut(16), 2, 100, &flat);
        // Back to 32 for the next particle: the spark's own quad and the burst set no size
        // themselves and take whatever is in force.
        Size(32);
        break;
    }
    case kBurst124: {
        const int32_t s = (rcos(64 * t) * 3 + 0x3000) / 2;
        // The strip stops at frame 6: steps 14 and 15 would give 7 and are held back.
        RoomAttack_Quads(at, s, s, Cells() * std::min(t / 2, 6), RoomAttack_Clut(0), 0, 190, &flat);
        break;
    }
    case kDrop: {
        Size(16);
        const int32_t s = rcos(128 * t) / 2 + 2048;
        RoomAttack_Quads(at, s, s, 162, RoomAttack_Clut(48), 1, rcos(128 * t) / 32);
        Size(32);
        break;
    }
    default:
        RoomAttack_Quads(at, 4096, rsin(t * 1024 / 24) * 2 + 4096, Cells() * (t / 2) + 32, RoomAttack_Clut(16), 1,
                         rcos(t * 1204 / 24) / 32);
        break;
    }
    return 0;
}

// Lays the wave out one record per step. Counts 0 to 9 are pairs of points along the limbs, and
// count 10 is the closing flash with state 1. The count also becomes the record's phase, which
// picks the joints.
int32_t RoomEffect_WaveSparkController(int32_t mode, void* record, intptr_t, int32_t) {
    auto& count = *static_cast<int32_t*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        count = 0;
        RoomAttack_OwnerSound(1428);
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomWaveSpark), 14, RoomEffect_WaveSparkParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        Palette3(8);
        return 0;
    }
    if (count <= 10) {
        if (auto* p = RoomAttack_Take<RoomWaveSpark>()) {
            *p = RoomWaveSpark{0, 0, 0, {}, RoomS16(count == 10 ? 1 : 0), 0, RoomS16(count), 0};
        }
        ++count;
    }
    // The end request waits for age 10, by which time the wave is laid out and its records, living
    // 24 steps, still fill the list.
    return age < 10 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
}

// Stepping just counts time. Positions are taken from the joints at draw time, so the sparks stay
// on the limbs as the owner moves.
int32_t RoomEffect_WaveSparkParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomWaveSpark*>(data);
    if (mode == FIELDFX_TASK_STEP) return ++p.timer >= (p.state == 0 ? 24 : 8) ? 1 : 0;
    const int32_t t = p.timer;
    if (p.state == 0) {
        GteShortVector points[2];
        // Phases 0 to 6 use joints 1 to 7 with a point 110 to either side. Phases 7 to 9 use two
        // joints at once: 7 gives joints 16 and 20, 9 gives 18 and 22.
        if (p.phase <= 6) {
            points[0] = RoomAttack_Joint(p.phase + 1, 110, 0, 0);
            points[1] = RoomAttack_Joint(p.phase + 1, -110, 0, 0);
        } else {
            points[0] = RoomAttack_Joint(p.phase + 9, 0, 0, -40);
            points[1] = RoomAttack_Joint(p.phase + 13, 0, 0, -40);
        }
        for (const GteShortVector& at : points) {
            // The first four steps are a flash of small cells, one frame a step. After that a
            // single larger cell grows while its last argument sinks from about 123 toward 8.
            if (t < 4) {
                Size(16);
                RoomAttack_Quads(at, 8192, 8192, Cells() * (t & 3) + 163, RoomAttack_Clut(64), 1, 128);
            } else {
                Size(32);
                const int32_t s = rsin(t * 1024 / 24) + 2048;
                RoomAttack_Quads(at, s, s, 14, RoomAttack_Clut(96), 1, rcos(t * 1024 / 24) / 32);
            }
        }
        return 0;
    }
    const GteShortVector at = Midpoint(11, 15, -40);
    Size(16);
    RoomAttack_Quads(at, 8192, 8192, t * Cells() + 167, RoomAttack_Clut(80), 1, 128);
    const GteShortVector floor{at.vx, RoomS16(g_RoomFloorY), at.vz, 0};
    const GteRotation flat = RoomAttack_Flat();
    RoomAttack_Quads(floor, 4096, 4096, t * Cells() + 167, RoomAttack_Clut(80), 3, 128, &flat);
    const RenderColor outer = FieldFx_TrackColor(g_RoomWaveSparkColors, t);
    // The ring starts at full scale, 4096, and closes in over the 8 steps, reaching about 800 at t
    // = 7.
    const int32_t s = rcos(128 * t);
    FieldFx_DrawRingBand(&at, 350, 700, 24, &flat, s, s, &g_FieldFxBlackColor, &outer, 128, 1);
    return 0;
}

// Makes six strikes, one every fourth step. The anchor is the owner's place at creation, so the
// strikes stay around that spot, while the direction is read from joint 0 at the moment of the
// strike.
int32_t RoomEffect_CometSparkController(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomCometSparkAnchor*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        const GteShortVector at = RoomAttack_OwnerModel();
        r = RoomCometSparkAnchor{at.vx, at.vy, at.vz, 0, 6};
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomCometSpark), 22, RoomEffect_CometSparkParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 8, -1, -1);
        return 0;
    }
    if (age % 4 != 0) return 0;
    // With no strikes left the task ends once the last sparks are gone. This is asked at ages
    // divisible by 4, since the line above returns first at others.
    if (r.count == 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // The strike falls 1500 to 2899 ahead, turned by -256 to 255 from the joint's heading, where
    // 4096 is a full turn.
    const int32_t distance = RoomAttack_Rand() % 1400 + 1500;
    GteShortVector angles{0, RoomS16(RoomAttack_JointAngles(0).vy + (RoomAttack_Rand() & 0x1FF) - 256), 0, 0};
    GteShortVector reach{};
    FieldFx_AnglesToVector(&angles, RoomS16(distance), &reach);
    const GteShortVector strike{RoomS16(r.x + reach.vx), RoomS16(g_RoomFloorY), RoomS16(r.z + reach.vz), 0};
    // The comet stores the strike point in its velocity fields; its state does not call Move.
    // State 1 is the impact and state 2 the splinters.
    if (auto* c = RoomAttack_Take<RoomCometSpark>()) {
        *c = RoomCometSpark{strike.vx, strike.vy, strike.vz, 0, strike.vx, strike.vy, strike.vz, 0, {}, {}, 0, 0};
    }
    if (auto* s = RoomAttack_Take<RoomCometSpark>()) {
        *s = RoomCometSpark{strike.vx, strike.vy, strike.vz, 0, 0, 0, 0, 0, {}, {}, 1, 0};
    }
    // A strike asks for ten records in all, and its splinters outlive the next strikes, so a list
    // of 22 can run out. Comet and impact are taken first, so a shortage costs splinters.
    for (int i = 0; i < 8; ++i) {
        auto* s = RoomAttack_Take<RoomCometSpark>();
        if (s == nullptr) break;
        const int32_t vx = (RoomAttack_Rand() & 0x7F) - 64;
        const int32_t vz = (RoomAttack_Rand() & 0x7F) - 64;
        const int32_t vy = -(RoomAttack_Rand() & 0x7F);
        *s = RoomCometSpark{strike.vx, strike.vy, strike.vz, 0, RoomS16(vx), RoomS16(vy), RoomS16(vz), 0, {}, {}, 2, 0};
    }
    --r.count;
    return 0;
}

// State 0 stretches a ribbon from the owner to the strike point, state 1 is the ring that hurts,
// and other states are splinters that bounce on the floor.
int32_t RoomEffect_CometSparkParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomCometSpark*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case 0: {
            const GteShortVector at = Midpoint(11, 15, -24);
            p.x = at.vx;
            p.y = at.vy;
            p.z = at.vz;
            const int16_t s[3] = {p.vx, p.vy, p.vz};
            const int16_t q[3] = {p.x, p.y, p.z};
            int16_t* steer[3] = {&p.steer.vx, &p.steer.vy, &p.steer.vz};
            int16_t* drift[3] = {&p.drift.vx, &p.drift.vy, &p.drift.vz};
            // Two bend points are set at about one and two thirds of the way to the strike. With q
            // = 0 and s = 3000, steer is 999 and drift 1999 before the random part, which is drawn
            // anew each step and makes the ribbon writhe.
            for (int i = 0; i < 3; ++i) *steer[i] = RoomS16((q[i] * 2731 + s[i] * 1365) / 4096 + (RoomAttack_Rand() & 0xFF) - 128);
            for (int i = 0; i < 3; ++i) *drift[i] = RoomS16((q[i] * 1366 + s[i] * 2730) / 4096 + (RoomAttack_Rand() & 0x1FF) - 256);
            return ++p.timer >= 8 ? 1 : 0;
        }
        case 1:
            RoomAttack_HitWithin(At(p), 400, kRoomHitCounter33);
            return ++p.timer >= 16 ? 1 : 0;
        default:
            Move(p);
            Damp(p, 31, 32);
            Fall(p, 2);
            return ++p.timer >= 16 ? 1 : 0;
        }
    }
    const int32_t t = p.timer;
    const GteShortVector at = At(p);
    const GteRotation flat = RoomAttack_Flat();
    switch (p.state) {
    case 0: {
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 5, 8, 32, 32);
        const uint16_t clut = RoomAttack_Clut(0, 3, 2);
        RoomAttack_Quads(at, 2048, 2048, t * Cells() + 64, clut, 1, 128);
        const GteShortVector shadow{p.x, RoomS16(g_RoomFloorY), p.z, 0};
        RoomAttack_Quads(shadow, 2048, 2048, t * Cells() + 64, clut, 3, 128, &flat);
        // The points run in order from the strike to the owner: strike, drift, steer, head. The
        // buffer is shared by the comets, so it has to be filled right before its own ribbon is
        // drawn.
        g_RoomCometSparkTrail[0] = GteShortVector{p.vx, p.vy, p.vz, 0};
        g_RoomCometSparkTrail[1] = p.drift;
        g_RoomCometSparkTrail[2] = p.steer;
        g_RoomCometSparkTrail[3] = at;
        // The comet lives 8 steps, so doubling its timer carries it to 14 of the track's 16.
        const RenderColor colour = FieldFx_TrackColor(g_RoomCometSparkColors, 2 * t);
        FieldFx_DrawTexturedRibbon(g_RoomCometSparkTrail, 3, 300, 0, 129, 127, 30, FieldFx_TexturePage(11), clut, 128,
                                   &colour, &colour, 1);
        break;
    }
    case 1: {
        const RenderColor outer = FieldFx_TrackColor(g_RoomCometSparkColors, t);
        // The ring opens from nothing toward full scale over its 16 steps.
        const int32_t s = rsin(64 * t);
        FieldFx_DrawRingBand(&at, 500, 800, 24, &flat, s, s, &g_FieldFxBlackColor, &outer, 128, 1);
        if (t < 8) RoomAttack_Quads(at, 8192, 8192, t * Cells() + 64, RoomAttack_Clut(0, 3, 2), 1, 128, &flat);
        break;
    }
    default:
        RoomAttack_SpriteBlock(16, 1, 3, 0, 3, 0, 8, 16, 16);
        RoomAttack_Quads(at, 2048, 2048, Cells() * (t / 2) + 167, RoomAttack_Clut(80), 1, 128);
        break;
    }
    return 0;
}

// Feeds a column of slow sparks on odd ages below 60 and throws 16 faster ones at age 48. About 12
// slow ones are alive at that time, so both groups fit in the 32 records.
int32_t RoomEffect_LiftedSparkController(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(RoomAttackParticle), 32, RoomEffect_LiftedSparkParticle);
    if (mode == FIELDFX_TASK_DRAW) {
        Palette3(8);
        return 0;
    }
    const GteShortVector at = RoomAttack_OwnerModel();
    if ((age & 1) && age < 60) {
        if (auto* p = RoomAttack_Take<RoomAttackParticle>()) {
            const int32_t vx = RoomAttack_Rand() % 80 - 40;
            const int32_t vz = RoomAttack_Rand() % 80 - 40;
            const int32_t vy = -(RoomAttack_Rand() % 60);
            *p = RoomAttackParticle{at.vx, at.vy, at.vz, 0, RoomS16(vx), RoomS16(vy), RoomS16(vz), 0, 1, 0};
        }
    }
    if (age == 48) {
        for (int i = 0; i < 16; ++i) {
            auto* p = RoomAttack_Take<RoomAttackParticle>();
            if (p == nullptr) break;
            const int32_t vx = RoomAttack_Rand() % 192 - 96;
            const int32_t vz = RoomAttack_Rand() % 192 - 96;
            const int32_t vy = -(RoomAttack_Rand() % 170);
            *p = RoomAttackParticle{at.vx, at.vy, at.vz, 0, RoomS16(vx), RoomS16(vy), RoomS16(vz), 0, 0, 0};
        }
    }
    if (age == 2) RoomAttack_OwnerSound(1460);
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

int32_t RoomEffect_LiftedSparkParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomAttackParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        Move(p);
        // State 0, the burst, is pulled down harder and lives 16 steps; the column sparks fall
        // gently and live 24.
        if (p.state == 0) {
            Damp(p, 127, 128);
            Fall(p, 5);
            return ++p.timer >= 16 ? 1 : 0;
        }
        Damp(p, 255, 256);
        Fall(p, 2);
        return ++p.timer >= 24 ? 1 : 0;
    }
    const int32_t t = p.timer;
    const GteShortVector at = At(p);
    Size(32);
    if (p.state == 0) {
        // Size and fade follow the same quarter cosine, from 2048 and 128 down toward nothing at
        // step 16.
        RoomAttack_Quads(at, rcos(64 * t) / 2, rcos(64 * t) / 2, 160, RoomAttack_Clut(32), 1, rcos(64 * t) / 32);
    } else {
        const RenderColor colour = FieldFx_TrackColor(g_RoomLiftedSparkColors, t);
        const GteRotation turn = RoomAttack_Turn(32 * g_FieldFxCurrentAge);
        const int32_t s = rsin(t * 1024 / 24) * 2 + 8192;
        RoomAttack_Quads(at, s, s, Cells() * (t / 4) + 32, RoomAttack_Clut(16), 1, 160, &turn, &colour);
    }
    return 0;
}

// The second pair gives the record size of the controller in the same place. PhasedSpark casts its
// record to int32_t, so its size must stay at least 4.
extern const FieldFxTaskProgram g_RoomSparkBarrageProgram124 = {
    {{RoomEffect_PhasedSparkController, RoomEffect_BouncingSparkController}, {4, 4}}, RoomLib_SetArgA,
    s_Barrage124Script};
// The comet controller keeps a whole RoomCometSparkAnchor in its record, hence the larger size in
// second place.
extern const FieldFxTaskProgram g_RoomSparkBarrageProgram125 = {
    {{RoomEffect_WaveSparkController, RoomEffect_CometSparkController}, {4, sizeof(RoomCometSparkAnchor)}},
    RoomLib_SetArgB, s_Barrage125Script};
extern const FieldFxTaskProgram g_RoomSparkBarrageProgram127 = {
    {{RoomEffect_LiftedSparkController}, {4}}, nullptr, s_Barrage127Script};
