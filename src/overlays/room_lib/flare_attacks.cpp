// The small attacks: a lighter twin of the beam spark, three flares that
// charge at a joint and fly out, a flare dropped in an arc, sparks that
// snake outward on a sine path, and rings that hit once at a fixed time.
#include "room_lib/flare_attacks.h"

#include <cstring>

#include "entity/entity.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"
#include "room_lib/spark_attacks.h"

// Runs five small attacks, each a task program at the bottom that binds a controller, the size of
// its record and a script. A controller is called with a create, step or draw mode: create stores
// a start position and opens a particle list with its own callback, later steps take particles
// from that list, and draw sets up sprites. Once emission is done, controllers return
// FIELDFX_TASK_END_WHEN_LIST_EMPTY, so the task outlives its last particle. Angles count 4096 to a
// turn, rsin and rcos peak at 4096, and y grows downward, so a point above the floor has y below
// g_RoomFloorY.
RoomDroppedFlareSpawn g_RoomDroppedFlareArgs;
// All timed rings share this one colour track, and each samples it with its own frame. It can't be
// const, because the reset passes it on to have its timing cleared.
FieldFxTrackStore RoomLib_TimedRenderTable = {{0, 0}, {{40, 120, 30, 12, 0, 0}, {128, 40, 12, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};

namespace {

const uint16_t s_LineBurstScript[] = {5, 0, 0, 1, 6, 51, 4, 29, 0, 2, 0, 0, 0, 0, 0};
const uint16_t s_OrbitFlareScript[] = {5, 0, 0, 1, 6, 30, 1, 0, 0, 2, 0, 0, 1, 0, 1, 2, 0, 0,
                                       1, 0, 2, 2, 0, 0, 4, 2, 0, 0, 0, 0};
const uint16_t s_DroppedFlareScript[] = {5, 0, 0, 1, 6, 37, 4, 66, 0, 1, 0, 1, 2, 0, 0, 0, 0, 0};
const uint16_t s_SoundBurstScript[] = {5, 0, 0, 1, 6, 31, 4, 14, 0, 2, 0, 0, 4, 14, 0, 0, 0, 0};
const uint16_t s_TimedSpawnScript[] = {5, 0, 0, 1, 6, 102, 4, 48, 0, 2, 0, 0, 0, 0, 0};

int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
// Without a task context the variant counts as 0. The orbit flare then takes its default branch,
// and the dropped flare aims along its joint.
int16_t Variable0() { return g_FieldFxTaskContext != nullptr ? g_FieldFxTaskContext->variables[0] : 0; }
// A zero argument yields three zero words, so callers may read indices 0 to 2 without a null test.
const int32_t* Args3(intptr_t argument) {
    static const int32_t kNone[3] = {};
    return argument != 0 ? reinterpret_cast<const int32_t*>(argument) : kNone;
}
// ---- Line burst ----

const RoomBeamForm kLineBurstForm = {19, -120, 1403, 24, 256, 7, 20, 12, 260, RoomEffect_LineBurstParticle, false};

// The flat disc at the target shows only while glow is non-zero. The 16 by 16 block is set last
// and outside that test, because the line burst particle draws with whatever block is current and
// sets none itself.
void DrawLineBurst(const RoomBeamSpark& r) {
    if (r.glow != 0) {
        RoomAttack_SpriteBlock(32, 2, 4, 0, 4, 5, 0, 32, 32);
        const GteShortVector target{r.tx, r.ty, r.tz, 0};
        const GteRotation flat = RoomAttack_Flat();
        RoomAttack_Quads(target, r.scale, r.scale, 0, RoomAttack_Clut(0, 4), 1, r.glow / 2, &flat);
    }
    RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 8, 16, 16);
}

// ---- Orbit flare ----

constexpr int32_t kFlareSound = 1381;

// The drift is dropped silently when the list has no free slot. In flight one is added every
// second frame and lives about 13 steps, so roughly seven are alive at a time in a list of 16.
void AddDrift(const RoomOrbitFlareState& r, int32_t radius) {
    if (auto* d = RoomAttack_Take<RoomFxDriftParticle>()) *d = RoomFxDriftParticle{r.x, r.y, r.z, 0, radius};
}

// ---- Dropped flare ----

enum : int16_t { kFlight, kStruck, kLanded, kLaunchFlash, kEmber };
const RenderColor kFlareRed = {200, 8, 0};

}  // namespace

// Clearing the arguments leaves launch speed and lift at 0 until the setter runs again.
void RoomLib_ResetFlareAttackState() {
    g_RoomDroppedFlareArgs = RoomDroppedFlareSpawn{};
    RoomLib_ClearColorTrackTiming(&RoomLib_TimedRenderTable);
}

// Every launch writes the same global record and gets its address back. The particles read lift
// through that pointer on each call, so a new launch also changes the size and reach of flares
// still in flight.
intptr_t RoomEffect_DroppedFlareSetArgs(int32_t, intptr_t first, intptr_t second, intptr_t) {
    g_RoomDroppedFlareArgs.reserved00 = int32_t(first);
    g_RoomDroppedFlareArgs.lift = int32_t(second);
    return reinterpret_cast<intptr_t>(&g_RoomDroppedFlareArgs);
}

int32_t RoomEffect_LineBurstController(int32_t mode, void* record, intptr_t argument, int32_t) {
    return RoomLib_RunBeam(kLineBurstForm, mode, *static_cast<RoomBeamSpark*>(record), argument, DrawLineBurst);
}

// Handles only state 0; a particle in another state behaves and draws as a bounce particle of the
// beam spark, which is why both must share one record layout.
int32_t RoomEffect_LineBurstParticle(int32_t mode, void* data, intptr_t argument) {
    auto& p = *static_cast<RoomLineBurstParticle*>(data);
    if (p.state != 0) return RoomEffect_BeamBounceParticle(mode, data, argument);
    const int32_t t = p.timer;
    if (mode == FIELDFX_TASK_STEP) {
        p.x = RoomS16(p.x + p.vx);
        p.y = RoomS16(p.y + p.vy);
        p.z = RoomS16(p.z + p.vz);
        // The division truncates toward zero, so a sideways speed of up to 512 loses exactly one
        // unit per frame: 100 becomes 99, and 1 becomes 0.
        p.vx = RoomS16(p.vx * 511 / 512);
        p.vz = RoomS16(p.vz * 511 / 512);
        // Above the floor the particle is pulled upward by one unit per frame. At or below it the
        // speed is turned round with one unit lost, so a fall of 10 becomes a rise of 9.
        p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy - 1 : 1 - p.vy);
        return ++p.timer >= 24 ? 1 : 0;
    }
    // Age 0 to 23 covers almost a quarter turn, so the scale grows from 4096 to just under 6144.
    // The cell moves on every six frames, through four cells in all.
    const int32_t s = rsin(t * 1024 / 24) / 2 + 4096;
    const GteShortVector at{p.x, p.y, p.z, 0};
    RoomAttack_Quads(at, s, s, Cells() * (t / 6) + 200, RoomAttack_Clut(16), 1, rcos(t * 1204 / 24) / 128 + 40);
    return 0;
}

// Moves through charge, flight and fade in states 0, 1 and 2. During the charge the angle field
// holds only an offset; it becomes a real heading at launch.
int32_t RoomEffect_OrbitFlareController(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomOrbitFlareState*>(record);
    const int32_t* args = Args3(argument);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        const GteShortVector target = FieldFx_ActorTarget(RoomAttack_Owner());
        r.x = target.vx;
        r.y = target.vy;
        r.z = target.vz;
        r.reserved06 = 0;
        r.state = 0;
        r.frame = 0;
        r.soundHandle = -1;
        // The three variants spread into a fan around one yaw: with an offset of 256 they start at
        // -256, 0 and +256. Only the default variant starts the sound and keeps its handle; the
        // others hold -1, so the fan plays it once.
        switch (Variable0()) {
        case 1:
            r.angle = 0;
            break;
        case 2:
            r.angle = RoomS16(args[1]);
            break;
        default:
            r.angle = RoomS16(-args[1]);
            r.soundHandle = RoomS16(RoomAttack_OwnerSound(kFlareSound));
            break;
        }
        return RoomAttack_List(sizeof(RoomFxDriftParticle), 16, RoomEffect_OrbitFlareDrift);
    }
    const GteShortVector at{r.x, r.y, r.z, 0};
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 8, 16, 16);
        const GteShortVector floor{r.x, RoomS16(g_RoomFloorY), r.z, 0};
        const GteRotation flat = RoomAttack_Flat();
        const uint16_t clut = RoomAttack_Clut(64, 2);
        if (r.state != 2) {
            // The sprite turns by 128 per frame, one full turn in 32 frames.
            const GteRotation turn = RoomAttack_Turn(128 * age);
            RoomAttack_Quads(at, r.height, r.height, Cells() * 2 + 220, clut, 1, r.spread, &turn);
            RoomAttack_Quads(at, 2 * r.height, 2 * r.height, Cells() * 2 + 216, clut, 3, r.spread);
            RoomAttack_Quads(floor, r.height, r.height, Cells() * 2 + 216, clut, 3, r.spread, &flat);
        } else {
            const int32_t t = r.frame;
            // Over the 16 fade frames the scale climbs from 2048 toward 6144 while the intensity
            // falls from 128 toward 0.
            const int32_t s = rsin(64 * t) + 2048;
            RoomAttack_Quads(at, s, s, Cells() + 253, clut, 1, rcos(64 * t) / 32);
            RoomAttack_Quads(floor, s, s, Cells() + 253, clut, 3, rcos(64 * t) / 32, &flat);
        }
        return 0;
    }
    switch (r.state) {
    case 0: {
        ++r.frame;
        // The joint is read again on every charge frame, so the flare stays attached while the
        // owner moves.
        const GteShortVector p = RoomAttack_Joint(args[2] != 0 ? 0 : 25, 0, 0, -60);
        r.x = p.vx;
        r.y = p.vy;
        r.z = p.vz;
        // The scale follows a quarter sine over 52 frames. At frame 52 it reaches 4096 * 3 / 2 =
        // 6144, which gives an intensity of 6144 / 48 = 128.
        r.height = RoomS16(rsin(r.frame * 1024 / 52) * 3 / 2);
        r.spread = RoomS16(r.height / 48);
        if (age % 3 == 0) AddDrift(r, r.height);
        if (r.frame > 51) {
            r.state = 1;
            r.frame = 0;
            // Turns the owner's yaw into an angle for rcos on x and rsin on z. With no offset, yaw
            // 0 gives 1024 and flight along +z, and yaw 1024 gives 0 and flight along +x. The yaw
            // is read once, so later turns of the owner don't bend the path.
            r.angle = RoomS16(r.angle + 1024 - RoomAttack_JointAngles(0).vy);
            RoomAttack_LaunchOwner();
        }
        return 0;
    }
    case 1: {
        const int32_t speed = args[0];
        r.x = RoomS16(r.x + speed * rcos(r.angle) / 4096);
        r.z = RoomS16(r.z + speed * rsin(r.angle) / 4096);
        r.height = 4096;
        // Odd ages are brighter and leave a drift particle, even ages are dimmer, which makes the
        // flare flicker.
        if (age & 1) {
            r.spread = 128;
            AddDrift(r, r.height);
        } else {
            r.spread = 96;
        }
        const GteShortVector now{r.x, r.y, r.z, 0};
        // The floor test comes first, so a flare that has just left the floor fades without
        // hitting, even with the player in reach. Both exits leave state 1, so a flare hits at
        // most once, and both must stop the sound.
        if (!RoomAttack_OnFloor(r.x, r.z)) {
            r.state = 2;
            r.frame = 0;
            RoomAttack_StopSound(r.soundHandle);
        } else if (RoomAttack_PlayerWithin(now, 57)) {
            RoomAttack_Hit(kRoomHitCounter17);
            r.state = 2;
            r.frame = 0;
            RoomAttack_StopSound(r.soundHandle);
        }
        return 0;
    }
    default:
        r.y = RoomS16(r.y - 1);
        return ++r.frame >= 16 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    }
}

// Each step shifts x and z by -3 to 4 and lifts the particle by 2.
int32_t RoomEffect_OrbitFlareDrift(int32_t mode, void* data, intptr_t) {
    auto& d = *static_cast<RoomFxDriftParticle*>(data);
    const int32_t a = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        d.y = RoomS16(d.y - 2);
        d.x = RoomS16(d.x + (RoomAttack_Rand() & 7) - 3);
        d.z = RoomS16(d.z + (RoomAttack_Rand() & 7) - 3);
        return a >= 13 ? 1 : 0;
    }
    const int32_t c = rcos(a * 1024 / 14);
    // The scale shrinks with age but never below 1024. For a radius of 4096 it runs from 5120 down
    // to about 3072, while the cell index steps from 0 to 7.
    const int32_t s = int32_t((int64_t(c) / 2 + 2048) * d.radius / 4096) + 1024;
    const GteShortVector at{d.x, d.y, d.z, 0};
    RoomAttack_Quads(at, s, s, Cells() * (8 * a / 14) + 224, RoomAttack_Clut(64), 1, c / 50);
    return 0;
}

int32_t RoomEffect_DroppedFlareEmitter(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomDroppedFlareEmitter*>(record);
    const auto* args = reinterpret_cast<const RoomDroppedFlareSpawn*>(argument);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        const GteShortVector at = RoomAttack_Joint(19, 0, 0, -16);
        r.x = at.vx;
        r.y = at.vy;
        r.z = at.vz;
        r.reserved06 = 0;
        // Variant 1 takes the yaw toward the player but replaces the computed pitch with a fixed
        // 384, so distance and height don't change the launch angle. Other variants follow joint
        // 19.
        if (Variable0() == 1) {
            const GteShortVector player = RoomAttack_Player(0);
            GteShortVector look{};
            FieldFx_CalculateLookAngles(&at, &player, &look);
            look.vx = 384;
            r.angles = look;
        } else {
            r.angles = RoomAttack_JointAngles(19);
        }
        r.angles.pad = 0;
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomDroppedFlare), 24, RoomEffect_DroppedFlareParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 8, -1, -1);
        return 0;
    }
    // Age 1 is the only emission: one flying flare and one flash that stays at the launch point.
    // The task may end on an empty list only from age 2 on, after both have been requested.
    if (age == 1) {
        const GteShortVector at{r.x, r.y, r.z, 0};
        if (auto* f = RoomAttack_Take<RoomDroppedFlare>()) {
            GteShortVector angles = r.angles;
            GteShortVector v{};
            // The speed is cut to 16 bits. Without arguments it is 0, and the flare simply drops
            // from the joint.
            FieldFx_AnglesToVector(&angles, RoomS16(args != nullptr ? args->reserved00 : 0), &v);
            v.pad = 0;
            *f = RoomDroppedFlare{at.vx, at.vy, at.vz, 0, v, kFlight, 0};
        }
        if (auto* f = RoomAttack_Take<RoomDroppedFlare>()) *f = RoomDroppedFlare{at.vx, at.vy, at.vz, 0, {}, kLaunchFlash, 0};
        RoomAttack_OwnerSound(1414);
    }
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

// One record type serves five kinds of particle, told apart by state. A flying flare turns into a
// struck or landed one in place, while flashes and embers keep the state they were created with.
int32_t RoomEffect_DroppedFlareParticle(int32_t mode, void* data, intptr_t argument) {
    auto& p = *static_cast<RoomDroppedFlare*>(data);
    const auto* args = reinterpret_cast<const RoomDroppedFlareSpawn*>(argument);
    const int32_t lift = args != nullptr ? args->lift : 0;
    const int32_t age = g_FieldFxCurrentAge;
    const GteShortVector at{p.x, p.y, p.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kFlight: {
            p.x = RoomS16(p.x + p.velocity.vx);
            p.y = RoomS16(p.y + p.velocity.vy);
            p.z = RoomS16(p.z + p.velocity.vz);
            p.velocity.vy = RoomS16(p.velocity.vy + 2);
            const GteShortVector now{p.x, p.y, p.z, 0};
            // Reach scales with size: a lift of 4096 gives 50 units, 8192 gives 100. Returning at
            // once after the hit skips the ember and the landing test, and the new state prevents
            // a second hit.
            if (RoomAttack_PlayerWithin(now, lift * 50 / 4096)) {
                RoomAttack_Hit(kRoomHitCounter17);
                p.state = kStruck;
                p.timer = 0;
                return 0;
            }
            // One ember every second frame with a life of 24 steps means about 12 alive, which
            // fits the list of 24 beside the flare and the flash.
            if (age & 1) {
                if (auto* e = RoomAttack_Take<RoomDroppedFlare>()) {
                    // A small flare (lift below 86) scatters its embers by
                    // nothing rather than by a remainder of zero.
                    const int32_t spread = lift * 48 / 4096;
                    const int32_t ex = p.x + RoomAttack_Centred(RoomAttack_Rand(), spread);
                    const int32_t ey = p.y + RoomAttack_Centred(RoomAttack_Rand(), spread);
                    const int32_t ez = p.z + RoomAttack_Centred(RoomAttack_Rand(), spread);
                    *e = RoomDroppedFlare{RoomS16(ex), RoomS16(ey), RoomS16(ez), 0, {}, kEmber, 0};
                }
            }
            if (p.y >= g_RoomFloorY) {
                p.state = kLanded;
                p.timer = 0;
            }
            return 0;
        }
        case kStruck:
            // Timers 0 to 7 add 0, 5, 8, 5, 0, -5, -8 and -5, so the struck flare dips by 18 units
            // and comes back to the height of the hit.
            p.y = RoomS16(p.y + rsin(512 * p.timer) / 512);
            return ++p.timer >= 8 ? 1 : 0;
        case kLanded:
            return ++p.timer >= 16 ? 1 : 0;
        case kLaunchFlash:
            p.y = RoomS16(p.y - 2);
            return ++p.timer >= 24 ? 1 : 0;
        default:
            // The ember falls with growing speed, then is pinned to the floor with its swing
            // cleared and lies there until its 24 steps are over.
            p.y = RoomS16(p.y + p.swing);
            if (p.y < g_RoomFloorY) {
                p.swing = RoomS16(p.swing + 2);
            } else {
                p.y = RoomS16(g_RoomFloorY);
                p.swing = 0;
            }
            return ++p.timer >= 24 ? 1 : 0;
        }
    }
    const int32_t t = p.timer;
    RoomAttack_SpriteBlock(32, 2, 4, 0, 4, -1, -1, 32, 32);
    const GteRotation flat = RoomAttack_Flat();
    switch (p.state) {
    case kFlight: {
        // The size pulses once every 16 frames, between 768 and 1280 for a lift of 4096. The
        // 64-bit product keeps a large lift from overflowing.
        const int32_t s = int32_t((int64_t(rcos(256 * age) / 8 + 2048) / 2) * lift / 4096);
        RoomAttack_Quads(at, s, s, 32, RoomAttack_Clut(16), 255, 128, nullptr, &kFlareRed);
        const GteShortVector shadow{p.x, RoomS16(g_RoomFloorY), p.z, 0};
        RoomAttack_Quads(shadow, s, s, 32, RoomAttack_Clut(16), 2, 70, &flat, &kFlareRed);
        break;
    }
    case kStruck:
        RoomAttack_Quads(at, lift, lift, Cells() * t, RoomAttack_Clut(0, 4), 1, 128, nullptr, &kFlareRed);
        break;
    case kLanded:
        // Plays the same eight cells as the struck flare, but at half speed over 16 frames and
        // lying flat.
        RoomAttack_Quads(at, lift, lift, Cells() * (t / 2), RoomAttack_Clut(0, 4), 0, 128, &flat, &kFlareRed);
        break;
    case kLaunchFlash: {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16);
        const int32_t s = int32_t(int64_t(t * 2048 / 24 + 4096) * lift / 4096);
        RoomAttack_Quads(at, s, s, Cells() * 2 + 253, RoomAttack_Clut(128, 2), 1, rcos(t * 1024 / 24) / 32, &flat);
        break;
    }
    default:
        FieldFx_DrawHaloedPoint(&at, &kFlareRed, rcos(t * 1024 / 24) / 32, 1);
        break;
    }
    return 0;
}

int32_t RoomEffect_SoundBurstController(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomSoundBurstState*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r.frames = 0;
        r.loopHandle = RoomAttack_OwnerSound(1441);
        return RoomAttack_List(sizeof(RoomSoundBurstParticle), 24, RoomEffect_SoundBurstParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 8, 16, 16);
        return 0;
    }
    // Sparks leave every third frame until age 69. Each lives 63 steps, so about 21 are alive at
    // once, within the list of 24. Their brightness follows a half sine over the 70 frames,
    // peaking near 128 in the middle.
    if (age < 70) {
        const GteShortVector at = RoomAttack_Joint(9, 0, 0, -60);
        const int32_t s = rsin(age * 2048 / 70);
        if (age % 3 == 0) {
            if (auto* p = RoomAttack_Take<RoomSoundBurstParticle>()) {
                // Yaw is stored per spark, so later sparks follow a turning owner while earlier
                // ones keep their line. The random phase only varies the sprite size.
                const int16_t yaw = RoomAttack_JointAngles(0).vy;
                const int16_t phase = RoomS16(RoomAttack_Rand() & 0xFFF);
                *p = RoomSoundBurstParticle{at.vx, at.vy, at.vz, phase, at.vx, at.vy, at.vz,
                                            RoomS16(s / 32), yaw, 0, 0, 0};
            }
            RoomAttack_LaunchOwner();
        }
    } else if (age == 70) {
        RoomAttack_StopSound(r.loopHandle);
    }
    r.frames = age;
    // By age 8 the first sparks are out, and emission keeps the list filled past age 70. The task
    // therefore can't end before the step that stops the loop sound.
    return age < 8 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
}

// The position is rebuilt from the stored origin on every step instead of being added up. With
// arguments 40, 6 and 256, the fourth step gives radius 160, amplitude 24 and swing 1024, so the
// spark is 160 out and the full 24 to the side.
int32_t RoomEffect_SoundBurstParticle(int32_t mode, void* data, intptr_t argument) {
    auto& p = *static_cast<RoomSoundBurstParticle*>(data);
    const int32_t* args = Args3(argument);
    const int32_t a = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        p.radius = RoomS16(p.radius + args[0]);
        p.amplitude = RoomS16(p.amplitude + args[1]);
        p.swing = RoomS16(p.swing + args[2]);
        const GteShortVector origin{p.ox, p.oy, p.oz, 0};
        const GteShortVector angles{0, p.yaw, 0, 0};
        GteShortVector out{};
        FieldFx_OffsetPointByAngles(&origin, &out, p.radius, &angles, p.amplitude * rsin(p.swing) / 4096, 0);
        p.x = out.vx;
        p.y = out.vy;
        p.z = out.vz;
        // The spark keeps no mark of a hit, so this test is made again on every step of its life.
        RoomAttack_HitWithin(GteShortVector{p.x, p.y, p.z, 0}, 100, kRoomHitCounter33);
        return a >= 63 ? 1 : 0;
    }
    // The fade runs over almost a quarter turn in 64 frames. At full brightness the product starts
    // at 128 * 128, giving the spark 128 and its floor glow, divided by 512, a quarter of that.
    const int32_t k = p.brightness * (rcos(16 * a) / 32);
    const int32_t size = int32_t(int64_t(rcos(p.phase) / 4 + 4096) * (256 * a + 4096) / 4096);
    const int32_t cell = 253 + (((a / 4) & 1) ? Cells() : 0);
    const RenderColor violet{64, 0, 128};
    const GteShortVector at{p.x, p.y, p.z, 0};
    RoomAttack_Quads(at, size, size, cell, RoomAttack_Clut(128), 1, k / 128, nullptr, &violet);
    const GteShortVector floor{p.x, RoomS16(g_RoomFloorY), p.z, 0};
    const GteRotation flat = RoomAttack_Flat();
    RoomAttack_Quads(floor, size, size, cell, RoomAttack_Clut(128), 2, k / 512, &flat);
    return 0;
}

int32_t RoomLib_ControlTimedSpawn(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomTimedSpawnState*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        const GteShortVector at = RoomAttack_OwnerModel();
        r = RoomTimedSpawnState{0, at.vx, at.vy, at.vz, {0, 0}};
        RoomAttack_LaunchOwner();
        if (RoomAttack_HasArchive()) RoomAttack_TableSound(1416, RoomAttack_OwnerTag());
        return RoomAttack_List(sizeof(RoomFxTimedRenderState), 8, RoomLib_UpdateTimedRender);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 0, 32, 32);
        return 0;
    }
    // Rings start on multiples of 6 up to age 30. Each lasts 24 frames, so about four overlap,
    // well within the list of 8.
    if (age < 32 && age % 6 == 0) {
        if (auto* ring = RoomAttack_Take<RoomFxTimedRenderState>()) {
            *ring = RoomFxTimedRenderState{r.x, RoomS16(g_RoomFloorY), r.z, 0, 0, 0};
        }
    }
    // The hit falls on this one frame and is made here without a distance test; the rings
    // themselves never test for the player.
    if (age == 7) RoomAttack_Hit(kRoomHitCounter33);
    // The wait until age 8 makes sure that the first ring and the hit at age 7 have happened
    // before an empty list can end the task.
    return age < 8 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
}

int32_t RoomLib_UpdateTimedRender(int32_t mode, void* data, intptr_t) {
    auto& ring = *static_cast<RoomFxTimedRenderState*>(data);
    // This test precedes the step, so a disabled ring doesn't age either and keeps its place in
    // the list.
    if (ring.disabled != 0) return 0;
    if (mode == FIELDFX_TASK_STEP) return ++ring.frame >= 24 ? 1 : 0;
    const GteShortVector at{ring.x, ring.y, ring.z, 0};
    const GteRotation flat = RoomAttack_Flat();
    const RenderColor outer = FieldFx_TrackColor(RoomLib_TimedRenderTable, ring.frame);
    // The quarter sine opens the ring quickly and then slows it: at frame 12 of 24 the scale is
    // already 2896 of 4096.
    const int32_t s = rsin(ring.frame * 1024 / 24);
    FieldFx_DrawRingBand(&at, 1400, 1600, 20, &flat, s, s, &g_FieldFxBlackColor, &outer, 128, 1);
    return 0;
}

// The extern is needed because a const at namespace scope is otherwise local to its source file.
// In each program the size must match the record its controller casts to, and the setter must
// return the argument layout the controller and its particles read; the timed rings ignore their
// argument and so have no setter.
extern const FieldFxTaskProgram g_RoomLineBurstProgram = {
    {{RoomEffect_LineBurstController}, {sizeof(RoomBeamSpark)}}, RoomLib_SlotSet, s_LineBurstScript};
extern const FieldFxTaskProgram g_RoomOrbitFlareEffects = {
    {{RoomEffect_OrbitFlareController}, {sizeof(RoomOrbitFlareState)}}, RoomLib_SetArgs3, s_OrbitFlareScript};
extern const FieldFxTaskProgram g_RoomDroppedFlareProgram = {
    {{RoomEffect_DroppedFlareEmitter}, {sizeof(RoomDroppedFlareEmitter)}}, RoomEffect_DroppedFlareSetArgs,
    s_DroppedFlareScript};
extern const FieldFxTaskProgram g_RoomSoundBurstProgram = {
    {{RoomEffect_SoundBurstController}, {sizeof(RoomSoundBurstState)}}, RoomLib_SetArgs3, s_SoundBurstScript};
extern const FieldFxTaskProgram g_RoomTimedSpawnProgram = {
    {{RoomLib_ControlTimedSpawn}, {sizeof(RoomTimedSpawnState)}}, nullptr, s_TimedSpawnScript};
