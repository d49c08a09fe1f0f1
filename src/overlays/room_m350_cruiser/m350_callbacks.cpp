// Room 350's drop, area, rush and body attacks: drops thrown from the
// boss's joint that splash on the floor, a turning wedge that hurts the
// player standing in it, a rush in which the boss glides at the player
// sweeping a bar, and a body burst of debris and rings.
#include <algorithm>
#include <iterator>

#include "asset/resident.h"
#include "fieldfx/actor_matrix.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/emitter_params.h"
#include "libgpu/libgpu.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"
#include "room_m350_cruiser/m350_internal.h"
#include "room_m350_cruiser/room_m350.h"

using namespace roomm350;

// Rows must stay in ascending frame order: the controller stops at the first row outside the span
// just played. With a previous frame of 4 and a current frame of 7, the two rows for frame 5 and
// the one for frame 7 fire, and the row for 16 ends the walk.
const RoomM350DropEvent g_RoomM350DropEvents[8] = {{5, 0, 1, 0},  {5, 1, 1, 0},  {7, 5, 4, 0},  {16, 0, 1, 0},
                                                   {16, 1, 1, 0}, {18, 5, 4, 0}, {27, 0, 1, 0}, {27, 1, 1, 0}};
const RenderColor g_RoomM350DropColors[3] = {{128, 128, 240}, {40, 40, 80}, {0, 0, 0}};
const RenderColor g_RoomM350DropFlareColors[2] = {{64, 64, 128}, {0, 0, 0}};
const RenderColor g_RoomM350DropSplashColor = {32, 32, 64};
const RenderColor g_RoomM350DropHitColor = {16, 64, 240};
const RenderColor g_RoomM350DropTrailColor = {64, 64, 128};
const RenderColor g_RoomM350DropBurstColor = {128, 128, 240};
// The wedge in its own space, listed round its edge: 256 wide at the owner, 320 wide at 4096 along
// negative z. The hit test turns and shifts these points with area.matrix.
const VECTOR g_RoomM350AreaCorners[4] = {{-128, 0, 0, 0}, {128, 0, 0, 0}, {160, 0, -4096, 0}, {-160, 0, -4096, 0}};
const RenderColor g_RoomM350AreaSparkColor = {240, 160, 255};
const RenderColor g_RoomM350AreaSparkEmitterColor = {192, 128, 192};
const RenderColor g_RoomM350AreaZoneTriangleColor = {32, 16, 32};
const RenderColor g_RoomM350AreaDropletColor = {128, 64, 128};
const RenderColor g_RoomM350AreaPlayerPulseColor = {128, 192, 192};
const RenderColor g_RoomM350RushFlareColors[4] = {{240, 240, 240}, {240, 80, 240}, {240, 240, 240}, {80, 80, 240}};
const RenderColor g_RoomM350BodyRingColor0 = {0, 0, 0};
const RenderColor g_RoomM350BodyRingColor1 = {128, 64, 64};

// The argument is the number of restarts RoomM350_DropController may still make; 2 gives three
// passes of the throwing animation. The controller's create step leaves the value alone, so it
// survives from here to the first step.
intptr_t RoomM350_DropConfigure(int32_t, intptr_t a, intptr_t, intptr_t) {
    g_RoomEffectTrailPositions.reserved2A = int16_t(a);
    return reinterpret_cast<intptr_t>(&g_RoomEffectTrailPositions);
}

// Zero in the first argument keeps the wedge from turning. It is narrowed to a byte, so 256 would
// count as zero too. The second argument is the starting heading, in units of 4096 to the turn.
intptr_t RoomM350_AreaConfigure(int32_t, intptr_t a, intptr_t b, intptr_t c) {
    g_RoomM350AreaData.track = uint8_t(a);
    g_RoomM350AreaData.yaw[0] = int16_t(b);
    g_RoomM350AreaData.yaw[1] = int16_t(c);
    return reinterpret_cast<intptr_t>(&g_RoomM350AreaData);
}

// The argument is the count of restarts left to RoomM350_RushController, which spends one each
// time the animation passes frame 29 and finishes the attack once none remain.
intptr_t RoomM350_RushConfigure(int32_t, intptr_t a, intptr_t, intptr_t) {
    g_RoomM350RushData.state.repeats = int16_t(a);
    return reinterpret_cast<intptr_t>(&g_RoomM350RushData);
}

// Tests a drop against the player and registers the hit. The cooldown is shared by all drops, so
// after one hit the others pass through for 30 controller steps. y grows downward, so a drop more
// than 512 above the floor is ignored. The per-axis checks reject far drops before the distance is
// worked out.
int32_t RoomM350_TestDropPlayerHit(const RoomM350Drop* drop, int32_t radius) {
    RoomM350TrailQueue& q = g_RoomEffectTrailPositions;
    if (q.hit_cooldown != 0 || drop->y < g_RoomFloorY - 512) return 0;
    const GteShortVector p = PlayerModel();
    const int32_t dx = p.vx - drop->x, dz = p.vz - drop->z;
    if (std::abs(dx) > radius || std::abs(dz) > radius || HorizontalDistance(dx, dz) > radius) return 0;
    RegisterHit();
    q.hit_cooldown = 30;
    return 1;
}

namespace {

constexpr int32_t kDropWindUpMode = 6;
constexpr int32_t kRushMode = 9;

// Holds a pointer to the joint's translation rather than a copy, and the callback reads through it
// at each draw, so the flare follows the joint as it moves.
struct JointFlare {
    const int32_t* joint;
};
// An offset from joint 7, not a place in the room; the callback adds the joint's current position
// when it draws.
struct BurstSpark {
    int16_t x, y, z, pad;
};

// A null pointer, as for a joint that could not be found, gives the zero vector instead of a
// crash.
GteShortVector FromTranslation(const int32_t* t) {
    return t != nullptr ? GteShortVector{int16_t(t[0]), int16_t(t[1]), int16_t(t[2]), 0} : GteShortVector{};
}
// Set by the controller on its last step. The drop emitters poll it and then stop spawning, but
// stay until the items already in their lists have run out.
bool DropOver() { return g_RoomEffectTrailPositions.done != 0; }
// A cue is a one-byte message between tasks: one side writes a nonzero value, and the emitter that
// acts on it clears it or counts it down.
uint8_t& Cue(int32_t k) { return g_RoomEffectTrailPositions.event_slots[k]; }

// The owner's model rotation (its first matrix) applied to v.
GteShortVector ModelRotated(const FieldActor* owner, int32_t x, int32_t y, int32_t z) {
    // Without an owner or matrix the result is zero, so the drop lunge adds no movement and the
    // rush bar shrinks to a point.
    const RenderMatrix* m = owner != nullptr ? FieldFx_ActorMatrix(owner, 0) : nullptr;
    if (m == nullptr) return GteShortVector{};
    GteMatrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m->rotation[i][j];
    const GteShortVector v{int16_t(x), int16_t(y), int16_t(z), 0};
    GteShortVector out{};
    ApplyMatrixSV(&r, &v, &out);
    return out;
}

// A rotation about y by `yaw` with rows (cos, 0, sin), (0, 4096, 0), (-sin, 0, cos).
GteMatrix YawMatrix(int32_t yaw) {
    // Angles run 4096 to the turn and 4096 also stands for 1.0. The mask lets callers pass
    // negative or large yaws: -1024 becomes 3072. For yaw 1024 the third column is (4096, 0, 0),
    // so the local z axis points along x; the rush takes its direction of travel from that column.
    GteMatrix m{};
    const int16_t c = int16_t(rcos(yaw & 0xFFF)), s = int16_t(rsin(yaw & 0xFFF));
    m.m[0][0] = c;
    m.m[0][2] = s;
    m.m[1][1] = 4096;
    m.m[2][0] = int16_t(-s);
    m.m[2][2] = c;
    return m;
}

// A null actor is treated as standing at the origin, so distance and angle sums can go on without
// a check.
Vec3Fixed FieldPosition(const FieldActor* a) {
    return a != nullptr ? Vec3Fixed{a->pos_x, a->pos_y, a->pos_z} : Vec3Fixed{};
}

}  // namespace

// ---- Drop attack ----

int32_t RoomM350_DropController(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM350DropControllerRecord*>(record);
    RoomM350TrailQueue& q = g_RoomEffectTrailPositions;
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) {
        // Cues and counters left by an earlier run must be cleared, or the emitters would act on
        // them at once. The restart count in reserved2A is deliberately left out, since
        // RoomM350_DropConfigure fills it.
        std::fill(std::begin(q.event_slots), std::end(q.event_slots), uint8_t(0));
        q.done = 0;
        q.count = 0;
        q.lunge_timer = q.hit_cooldown = 0;
        r.event_index = 0;
        r.pad = 0;
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP || owner == nullptr) return 0;
    AdvanceAction();
    // Counted down before the wind-up return below, so the cooldown runs in either mode.
    if (q.hit_cooldown != 0) q.hit_cooldown = int16_t(q.hit_cooldown - 1);
    const int32_t frame = Frame(owner);
    if (owner->mode == kDropWindUpMode) {
        // During the wind-up the only event is the spark burst. The value 5 is a step count: the
        // burst emitter takes one off per step and tries for two sparks each time, ten in all.
        if (Reached(owner, 6)) Cue(kRoomM350CueBursts) = 5;
        return 0;
    }
    // With no restarts left the last pass plays to its end. Setting done here is what releases the
    // drop emitters, so it has to happen before this task ends.
    if (q.reserved2A <= 0) {
        if (frame >= owner->action - 1) {
            SetAction(4);
            q.done = 1;
            return FIELDFX_TASK_END;
        }
    }
    bool turned = false;
    // Past frame 30 the throwing animation starts over and one restart is spent. The flag skips
    // turning for this step, because `frame` still holds the value from before the restart.
    if (q.reserved2A > 0 && frame > 30) {
        Restart(owner, 6);
        q.reserved2A = int16_t(q.reserved2A - 1);
        turned = true;  // no turning on a restart
    }
    if (!turned) {
        int32_t k = -1;
        // Two turning windows, frames 7 to 14 and 19 to 26, each running k from 8 down to 1.
        if (frame >= 7 && frame <= 14) k = 15 - frame;
        else if (frame >= 19 && frame <= 26) k = 27 - frame;
        // The turn eases in and out along a half sine: k = 8 gives 0, k = 4 (frame 11 or 23) gives
        // the peak of 64, and k = 1 gives 24.
        if (k >= 0) TurnTowardPlayer(owner, rsin(256 * k) >> 6, 0);
    }
    // Cues of the frames passed; one round of the table at most, so that an
    // animation that skipped many frames cannot keep the loop going.
    const int32_t now = Frame(owner), before = PrevFrame(owner);
    for (int guard = 0; guard < 8; ++guard) {
        const RoomM350DropEvent& e = g_RoomM350DropEvents[r.event_index];
        // The span excludes the previous frame and includes the current one, so a cue sitting on a
        // boundary fires in one step and not again in the next.
        if (!(before < e.frame && e.frame <= now)) break;
        Cue(e.cue) = e.value;
        // After the last row the index goes back to 2, not 0: restarts begin at frame 6, past the
        // two rows for frame 5, and waiting on those would stall the table.
        r.event_index = uint16_t(r.event_index + 1 > 7 ? 2 : r.event_index + 1);
    }
    // The lunge begins when the emitter throws a drop and sets the timer to 8. Its speed falls
    // along a cosine from 16 units in the first step to 3 in the last, about 86 units altogether,
    // in the direction the model faces.
    if (q.lunge_timer > 0) {
        const GteShortVector v = ModelRotated(owner, 0, 0, rcos(((8 - q.lunge_timer) & 31) * 128) / 256);
        // Positions hold 16 fraction bits. Shifting as unsigned keeps a negative step well
        // defined.
        owner->pos_x += int32_t(uint32_t(int32_t(v.vx)) << 16);
        owner->pos_z += int32_t(uint32_t(int32_t(v.vz)) << 16);
        q.lunge_timer = int16_t(q.lunge_timer - 1);
    }
    return 0;
}

int32_t RoomM350_DropEmitter(int32_t mode, void*, intptr_t, int32_t) {
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(RoomM350Drop), 4, RoomM350_DropCallback);
    if (mode == FIELDFX_TASK_DRAW) return 0;
    if (DropOver()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // The cue is cleared only after a drop has been obtained, so a throw that finds no free slot
    // or no owner is tried again on the next step.
    if (Cue(kRoomM350CueThrow) == 0 || owner == nullptr) return 0;
    auto* d = RoomAttack_Take<RoomM350Drop>();
    if (d == nullptr) return 0;
    const GteShortVector j = JointPoint(owner, 7);
    const GteShortVector p = PlayerModel();
    const int32_t dist = HorizontalDistance(p.vx - j.vx, p.vz - j.vz);
    // The angle from joint to player plus some random spread. y grows downward, so a joint 300
    // above a player 300 away gives -512, which the mask turns into 3584.
    int32_t pitch = (ratan2(j.vy - p.vy, dist) + SignedRb() / 2) & 0xFFF;
    // Holds the pitch to 3328 through 4095, that is -768 through -1 modulo 4096, whatever the
    // spread added.
    if (pitch < 3328) pitch = 3328;
    // The models face opposite to their rot_y, hence the half turn of 2048;
    // RoomM350_RushController does the same.
    const int32_t yaw = owner->rot_y + 2048 + SignedRb();
    // A forward vector 128 long turned by pitch and yaw; the callback adds it once per step, so
    // the drop flies straight at a constant speed.
    d->velocity = Rotate(GteShortVector{int16_t(pitch), int16_t(yaw), 0, 0}, 0, 0, 128);
    d->x = j.vx;
    d->y = j.vy;
    d->z = j.vz;
    d->landed = 0;
    d->pad = 0;
    Cue(kRoomM350CueThrow) = 0;
    SoundAt(1546, j);
    // Hands the throw over to the controller, which moves the owner forward over the next eight
    // steps.
    g_RoomEffectTrailPositions.lunge_timer = 8;
    return 0;
}

// Moves one drop and reports what happens to it through the shared queue: splash and touch places
// for their emitters, and flight points for the trail. There is one slot for each place, so if two
// drops land in the same step the later one's position is used.
int32_t RoomM350_DropCallback(int32_t mode, void* data, intptr_t) {
    auto& d = *static_cast<RoomM350Drop*>(data);
    RoomM350TrailQueue& q = g_RoomEffectTrailPositions;
    if (mode == FIELDFX_TASK_STEP) {
        // A drop that struck the player stays in the list for one more step and is removed here.
        if (d.landed != 0) return 1;
        d.x = int16_t(d.x + d.velocity.vx);
        d.y = int16_t(d.y + d.velocity.vy);
        d.z = int16_t(d.z + d.velocity.vz);
        // Larger y is lower, so this is the moment the drop goes through the floor. The splash
        // reaches the player within 200 units, against 80 for the drop in flight, and the hit
        // sprite is placed 160 above the drop.
        if (d.y > g_RoomFloorY) {
            Cue(kRoomM350CueSplashed) = 1;
            q.splash_x = d.x;
            q.splash_z = d.z;
            Cue(kRoomM350CueTouched) = 1;
            q.hit_x = d.x;
            q.hit_y = int16_t(d.y - 160);
            q.hit_z = d.z;
            RoomM350_TestDropPlayerHit(&d, 200);
            return 1;
        }
        if (RoomM350_TestDropPlayerHit(&d, 80) != 0) {
            Cue(kRoomM350CueTouched) = 1;
            q.hit_x = d.x;
            q.hit_y = d.y;
            q.hit_z = d.z;
            d.landed = 1;
        } else if (q.count <= 3) {
            // The queue takes four points, which the check on count enforces.
            // RoomM350_DropTrailEmitter empties it each step.
            q.points[q.count++] = GteShortVector{d.x, d.y, d.z, 0};
        }
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at{d.x, d.y, d.z, 0};
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32);
    RoomAttack_Quads(at, 2560, 2560, 128 + 6 * Cells(), RoomAttack_Clut(0, 3, 4), 1, 128, nullptr,
                     &g_RoomM350DropColors[0]);
    // Drawn at floor height straight below the drop, so the player can judge where it is while it
    // is in the air.
    const GteShortVector shadow{d.x, int16_t(g_RoomFloorY), d.z, 0};
    FieldFx_DrawStarFan(&shadow, 96, 96, 6, &g_RoomM350StarFanTilt, 4096, 4096, &g_RoomM350DropColors[1],
                        &g_RoomM350DropColors[2], 128, 1);
    return 0;
}

int32_t RoomM350_DropFlareEmitter(int32_t mode, void*, intptr_t, int32_t) {
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(JointFlare), 2, RoomM350_DropFlareCallback);
    if (mode == FIELDFX_TASK_DRAW) return 0;
    if (DropOver()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // As with the throw, the cue stays up until a flare slot is free.
    if (Cue(kRoomM350CueFlare) != 0) {
        if (auto* f = RoomAttack_Take<JointFlare>()) {
            f->joint = JointTranslation(RoomAttack_Owner(), 7);
            Cue(kRoomM350CueFlare) = 0;
        }
    }
    return 0;
}

int32_t RoomM350_DropFlareCallback(int32_t mode, void* data, intptr_t) {
    auto& f = *static_cast<JointFlare*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 3 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at = FromTranslation(f.joint);
    // The flare starts at full size and fades with the same value: at age 1 the scale is 4096 and
    // the brightness 128, at age 2 they are 3784 and 118.
    const int32_t c = int16_t(rcos(((age - 1) * 256) & 0xF00));
    FieldFx_DrawStarFan(&at, 512, 512, 16, &g_FieldFxZeroRotation, c, c, &g_RoomM350DropFlareColors[0],
                        &g_RoomM350DropFlareColors[1], c >> 5, 1);
    return 0;
}

int32_t RoomM350_DropSplashEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM350TrailQueue& q = g_RoomEffectTrailPositions;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(PointSprite), 6, RoomM350_DropSplashCallback);
    if (mode == FIELDFX_TASK_DRAW) return 0;
    if (DropOver()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    if (Cue(kRoomM350CueSplashed) != 0) {
        if (auto* s = RoomAttack_Take<PointSprite>()) {
            *s = PointSprite{q.splash_x, int16_t(g_RoomFloorY), q.splash_z, 0};
        }
        // Cleared even when no sprite was free. A splash that cannot be shown is dropped, since
        // the stored place would soon belong to another drop.
        Cue(kRoomM350CueSplashed) = 0;
    }
    return 0;
}

int32_t RoomM350_DropSplashCallback(int32_t mode, void* data, intptr_t) {
    auto& s = *static_cast<PointSprite*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t a = ((age - 1) * 64) & 0xFC0;
    // The quarter turn of 1024 about x lays the fan flat on the floor; the z angle spins it at one
    // turn per 20 steps.
    const GteRotation turn{1024, 0, int16_t(4096 * age / 20), 1};
    const GteShortVector at = At(s);
    // The splash spreads with the sine while it dims with the cosine. At age 9 the angle is 512,
    // so the scale is 2896 and the brightness 90.
    FieldFx_DrawStarFan(&at, 384, 384, 10, &turn, rsin(a), rsin(a), &g_RoomM350BlackColor, &g_RoomM350DropSplashColor,
                        rcos(a) >> 5, 1);
    return 0;
}

int32_t RoomM350_DropHitEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM350TrailQueue& q = g_RoomEffectTrailPositions;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(PointSprite), 4, RoomM350_DropHitCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        // Sets the texture block for the whole list. The callback does not set one itself, so this
        // draw has to come before those of its sprites.
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32);
        return 0;
    }
    if (DropOver()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    if (Cue(kRoomM350CueTouched) != 0) {
        if (auto* b = RoomAttack_Take<PointSprite>()) *b = PointSprite{q.hit_x, q.hit_y, q.hit_z, 0};
        Cue(kRoomM350CueTouched) = 0;
    }
    return 0;
}

int32_t RoomM350_DropHitCallback(int32_t mode, void* data, intptr_t) {
    auto& b = *static_cast<PointSprite*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        if (age >= 15) return 1;
        // The sprite rises with growing speed. Starting from 0 it moves 0, 2, 4 and so on units
        // upward per step, as smaller y is higher.
        b.y = int16_t(b.y - b.speed);
        b.speed = int16_t(b.speed + 2);
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // Each texture cell is held for two ages, so ages 1 and 2 show cell 0 and ages 3 and 4 show
    // cell 1.
    RoomAttack_Quads(At(b), 6144, 6144, Cells() * (((age - 1) >> 1) & 7), RoomAttack_Clut(0, -1, 2), 1,
                     CosFade(age, 64), nullptr, &g_RoomM350DropHitColor);
    return 0;
}

int32_t RoomM350_DropTrailEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM350TrailQueue& q = g_RoomEffectTrailPositions;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(PointSprite), 16, RoomM350_DropTrailCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16);
        return 0;
    }
    if (DropOver()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // Turns the points the drops queued into trail sprites. Points with no free sprite are lost,
    // because the count is reset either way; otherwise the queue would stay full and take no new
    // points.
    for (int i = 0; i < q.count && i < 4; ++i) {
        if (auto* t = RoomAttack_Take<PointSprite>()) {
            *t = PointSprite{q.points[i].vx, q.points[i].vy, q.points[i].vz, 0};
        }
    }
    q.count = 0;
    return 0;
}

int32_t RoomM350_DropTrailCallback(int32_t mode, void* data, intptr_t) {
    auto& t = *static_cast<PointSprite*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 4 ? 1 : 0;
    // Nothing is drawn before age 2, so a trail sprite does not appear on top of the drop that
    // left it. It then shows at brightness 128 and 96 for ages 2 and 3 before it ends.
    if (mode != FIELDFX_TASK_DRAW || age < 2) return 0;
    RoomAttack_Quads(At(t), 4096, 4096, 220, RoomAttack_Clut(48), 1, 32 * (6 - age), nullptr,
                     &g_RoomM350DropTrailColor);
    return 0;
}

int32_t RoomM350_DropBurstEmitter(int32_t mode, void*, intptr_t, int32_t) {
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(BurstSpark), 16, RoomM350_DropBurstCallback);
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16);
        return 0;
    }
    if (DropOver()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    if (Cue(kRoomM350CueBursts) != 0) {
        for (int i = 0; i < 2; ++i) {
            auto* s = RoomAttack_Take<BurstSpark>();
            if (s == nullptr) break;
            const GteShortVector o = Scatter(64, 256);
            *s = BurstSpark{o.vx, o.vy, o.vz, 0};
        }
        // Counted down even if the list was full, so the burst lasts a fixed number of steps
        // rather than a fixed number of sparks.
        Cue(kRoomM350CueBursts) = uint8_t(Cue(kRoomM350CueBursts) - 1);
    }
    return 0;
}

int32_t RoomM350_DropBurstCallback(int32_t mode, void* data, intptr_t) {
    auto& s = *static_cast<BurstSpark*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 7 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // Sparks gather toward the joint while they brighten. At age 1 b is 0, so a spark sits at
    // twice its stored offset and is dark; at age 6 b is about 3406, leaving a third of the offset
    // and a brightness of 106.
    const int32_t b = rsin(((age - 1) * 128) & 0xF80);
    const GteShortVector j = JointPoint(RoomAttack_Owner(), 7);
    const GteShortVector at{int16_t(j.vx + s.x * 2 * (4096 - b) / 4096), int16_t(j.vy + s.y * 2 * (4096 - b) / 4096),
                            int16_t(j.vz + s.z * 2 * (4096 - b) / 4096), 0};
    RoomAttack_Quads(at, 5120, 5120, 216 + 2 * Cells(), RoomAttack_Clut(32), 1, b >> 5, nullptr,
                     &g_RoomM350DropBurstColor);
    return 0;
}

// ---- Area attack ----

int32_t RoomM350_AreaZoneEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& z = *static_cast<RoomM350AreaZoneRecord*>(record);
    RoomM350AreaStorage& area = g_RoomM350AreaData;
    FieldActor* owner = RoomAttack_Owner();
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        z.model = RoomLib_ModuleModel(kRoomM350AreaZoneModelKey);
        z.size = 0;
        z.brightness = 0;
        z.spare = 0;
        z.turn_speed = 0;
        z.started = 0;
        // The heading is kept in 1/256 of an angle unit so that slow turning does not round away;
        // it is divided by 256 wherever an angle is needed.
        z.yaw = area.yaw[0] * 256;
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP) {
        // Size and brightness: growing, held, shrinking.
        int32_t v = -1;
        if (age < 16) {
            // The opening starts wide and dark and closes in while it brightens. At age 0 v is
            // 4096, giving size 1365 and brightness 0; at age 15 v is about 2058, giving 686 and
            // 127, which meets the held values of 682 and 128.
            v = (4096 - rsin((age & 63) * 64)) / 2 + 2048;
        } else if (age <= 90) {
            z.size = 682;
            z.brightness = 128;
        } else {
            // The closing runs both values down from the held ones. At age 106 the cosine reaches
            // 0, the size falls below 1 and the task ends, so the negative half of the cosine is
            // not reached.
            v = rcos(((age - 90) & 63) * 64) / 2;
        }
        if (v >= 0 || age > 90) {
            z.size = int16_t(v / 3);
            if (z.size < 1) return FIELDFX_TASK_END;
            z.brightness = int16_t((v <= 2048 ? v : 4096 - v) / 16);
        }
        // Turning, its speed fixed on the first step.
        if (z.started == 0) {
            if (area.track == 0) {
                z.turn_speed = 0;
            } else {
                // Both positions are read once, so the wedge sweeps at a fixed rate and does not
                // follow a player who moves afterwards.
                const Vec3Fixed p = FieldPosition(g_PlayerEntity), o = FieldPosition(owner);
                const int32_t d = FieldFx_GetDistanceXZ(&p, &o);
                const int32_t a = FieldFx_VecToAngle(&p, &o);
                // The difference between the bearing to the player and the heading. If the two are
                // within 512 units, the heading is first moved 512 further away (131072 / 256), so
                // the wedge starts beside the player instead of on top of him.
                int32_t u = (a - z.yaw / 256) & 0xFFF;
                if (u < 512) {
                    z.yaw -= 131072;
                    u = 3584 - u;
                } else if (u <= 2048) {
                } else if (u <= 3584) {
                    u = 4096 - u;
                } else {
                    z.yaw += 131072;
                    u = 4608 - u;
                }
                // Adds extra sweep according to distance, more for a close player. At 512 or
                // nearer the addition is 1536; at 1536 k is 256 and the addition is about 1419; at
                // 4608 k is 1024 and it is 0.
                const int32_t e = d - 512;
                int32_t k = 0, m = 1536;
                if (e >= 0) {
                    k = (e / 4) & 0xFFF;
                    m = e > 1024 ? 1024 : 1536;
                }
                // Past that range the cosine turns negative. The check drops such terms, so the
                // addition cannot reduce the sweep.
                if (rcos(k) * m > -4096) u += rcos(k) * m / 4096;
                // The sign comes from the heading after its shift: a difference in the upper half
                // circle means turning the negative way.
                if (((a - z.yaw / 256) & 0x800) != 0) u = -u;
                // In 1/256 units per step: a sweep of 1024 gives 2048, which is 8 angle units each
                // step.
                z.turn_speed = int16_t(2 * u);
            }
            z.started = 1;
        }
        z.yaw += z.turn_speed;
        // The wedge's placement.
        area.matrix = YawMatrix(z.yaw / 256);
        const GteShortVector om = OwnerModel();
        area.matrix.t[0] = om.vx;
        area.matrix.t[1] = om.vy;
        area.matrix.t[2] = om.vz;
        // The hit, once per entry.
        if (z.brightness >= 64) {
            GteShortVector corners[4];
            for (int i = 0; i < 4; ++i) {
                const VECTOR& c = g_RoomM350AreaCorners[i];
                const GteMatrix& m = area.matrix;
                // The corners have no height, so the y column is left out, and the shift removes
                // the 12 fraction bits of the matrix. All four share the owner's y.
                corners[i].vx = int16_t(((m.m[0][0] * c.vx + m.m[0][2] * c.vz) >> 12) + m.t[0]);
                corners[i].vy = int16_t(m.t[1]);
                corners[i].vz = int16_t(((m.m[2][0] * c.vx + m.m[2][2] * c.vz) >> 12) + m.t[2]);
                corners[i].pad = 0;
            }
            if (RoomM350_PlayerInQuad(corners) == 0) {
                area.inside = 0;
            } else if (area.inside == 0) {
                RegisterHit();
                // The two flags have different readers: inside lasts while the player stands in
                // the wedge and feeds the droplets, while entered is a single signal that the
                // pulse emitter clears.
                area.inside = area.entered = 1;
            }
        }
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // A model missing from the archive draws nothing of itself; the floor
    // triangles still show the wedge.
    if (z.model != nullptr) {
        GteMatrix m = area.matrix;
        // The model keeps the wedge's rotation but is drawn from joint 33, whereas the hit area
        // starts at the owner's model position.
        const GteShortVector j = JointPoint(owner, 33);
        m.t[0] = j.vx;
        m.t[1] = j.vy;
        m.t[2] = j.vz;
        FieldFx_ModelSetTexture(GetTPage(0, 1, 0, 0) | FieldFx_TexturePage(11), RoomAttack_Clut(0, -1, 3));
        FieldFx_ModelSetSemiTrans(1);
        // Scaling changes the colours held by the model, so they are saved first and restored
        // after the draws. Without that, the dimming would build up from one frame to the next.
        FieldFx_ModelSaveColors(z.model);
        FieldFx_ModelScaleColors(z.model, uint16_t(z.brightness));
        // Three nested copies at one, two and three thirds of the size, 227, 454 and 682 while
        // held, drawn semi-transparent over one another.
        for (int k = 1; k <= 3; ++k) {
            GteMatrix scaled = m;
            RoomFx_Scale(&scaled, z.size * k / 3, z.size * k / 3, 2048);
            FieldFx_ModelDraw(z.model, &scaled);
        }
        FieldFx_ModelRestoreColors(z.model);
    }
    const GteShortVector om = OwnerModel();
    for (int i = 0; i < 3; ++i) {
        // Three overlapping triangles, 24 units apart and centred on a half turn from the heading,
        // because the wedge extends along negative z.
        const GteRotation turn{0, int16_t(z.yaw / 256 + 2024 + 24 * i), 0, 0};
        FieldFx_DrawRotatedTriangle(&om, &turn, 6 * z.size, 512, &g_RoomM350AreaZoneTriangleColor,
                                    &g_RoomM350BlackColor, &g_RoomM350BlackColor, z.brightness, 1);
    }
    return 0;
}

int32_t RoomM350_AreaSparkEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM350RadialSpriteState*>(record);
    FieldActor* owner = RoomAttack_Owner();
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        SoundAt(1481, JointPoint(owner, 33));
        r.count = 0;
        r.rotation = GteRotation{};
        r.fade = 0;
        r.brightness = 0;
        r.size = 0;
        return RoomAttack_List(sizeof(RoomM350RadialSpriteParticle), 18, RoomM350_AreaSparkCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16);
        r.rotation.vz = int16_t(256 * age);
        const GteShortVector at = JointPoint(owner, 33);
        // The same sprite is drawn twice with opposite rotation, so the two copies spin against
        // each other.
        for (int i = 0; i < 2; ++i) {
            RoomAttack_Quads(at, r.size, r.size, 216 + Cells(), RoomAttack_Clut(32), 1, r.brightness, &r.rotation,
                             &g_RoomM350AreaSparkEmitterColor);
            r.rotation.vz = int16_t(-r.rotation.vz);
        }
        return 0;
    }
    // Size and brightness follow a sine of this angle. It climbs by 32 per step to 1024, the peak,
    // and holds there with size 16384 and brightness 128.
    int32_t angle = age > 31 ? 1024 : 32 * (age & 127);
    if (g_RoomM350AreaData.done != 0) {
        // Once the attack is done the angle goes on from 1024 in steps of 64, so the glow shrinks
        // along the second half of the sine and ends after 16 steps, at 2048.
        angle = 64 * (r.fade + 16);
        r.fade = int16_t(r.fade + 1);
        if (angle > 2047) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    r.size = int16_t(4 * rsin(angle));
    r.brightness = int16_t(rsin(angle) >> 5);
    // Sparks are tried for in the first 16 steps, two at a time, and grow from size 2048 to 3968
    // over that time. The count rises even if the list was full.
    if (r.count < 16) {
        for (int i = 0; i < 2; ++i) {
            auto* s = RoomAttack_Take<RoomM350RadialSpriteParticle>();
            if (s == nullptr) break;
            const GteShortVector o = Scatter(44, 320);
            *s = RoomM350RadialSpriteParticle{{o.vx, o.vy, o.vz}, int16_t((r.count + 16) * 128)};
        }
        r.count = int16_t(r.count + 1);
    }
    return 0;
}

int32_t RoomM350_AreaSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& s = *static_cast<RoomM350RadialSpriteParticle*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 7 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t a = (128 * age) & 0xF80;
    const GteShortVector j = JointPoint(RoomAttack_Owner(), 33);
    // The offset shrinks with the cosine while the brightness grows with the sine, drawing the
    // spark in to the joint: at age 4 it is at 0.7 of its offset with brightness 90.
    const GteShortVector at{int16_t(j.vx + rcos(a) * s.position[0] / 4096),
                            int16_t(j.vy + rcos(a) * s.position[1] / 4096),
                            int16_t(j.vz + rcos(a) * s.position[2] / 4096), 0};
    RoomAttack_Quads(at, s.size, s.size, 216 + Cells(), RoomAttack_Clut(32), 1, rsin(a) >> 5, nullptr,
                     &g_RoomM350AreaSparkColor);
    return 0;
}

namespace {

void SpawnDroplet(const GteShortVector& at, int32_t age) {
    auto* d = RoomAttack_Take<RoomM350Droplet>();
    if (d == nullptr) return;
    // For random bytes of 0 to 255 this spreads the droplet from -254 to +256 around the point,
    // drawn separately for x and z.
    const int16_t x = int16_t(at.vx - 2 * Rb() + 256);
    const int16_t z = int16_t(at.vz - 2 * Rb() + 256);
    *d = RoomM350Droplet{x, at.vy, z, 0, int16_t((age & 2) != 0 ? 3 : 2), 0};
}

}  // namespace

int32_t RoomM350_AreaDropletEmitter(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        return RoomAttack_List(sizeof(RoomM350Droplet), 16, RoomM350_AreaDropletCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16);
        return 0;
    }
    // Age 106 is also the step on which the wedge shrinks to nothing, so the two lengths must be
    // changed together.
    if (age >= 106) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // The joint sheds a droplet every second step; a player inside the wedge sheds one every step.
    // Both share a list of 16, and SpawnDroplet gives up quietly when it is full.
    if ((age & 1) != 0) SpawnDroplet(JointPoint(RoomAttack_Owner(), 33), age);
    if (g_RoomM350AreaData.inside != 0) SpawnDroplet(PlayerJoint0(), age);
    return 0;
}

int32_t RoomM350_AreaDropletCallback(int32_t mode, void* data, intptr_t) {
    auto& d = *static_cast<RoomM350Droplet*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        if (age >= 15) return 1;
        d.y = int16_t(d.y + d.speed);
        // Speed is reduced after the move and goes negative, so the droplet rises faster and
        // faster. A gravity of 2 gives moves of 0, -2, -4; the value 3 sets some droplets apart
        // from the rest.
        d.speed = int16_t(d.speed - d.gravity);
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at{d.x, d.y, d.z, 0};
    RoomAttack_Quads(at, 12288, 12288, 200 + Cells() * (((age - 1) >> 1) & 7), RoomAttack_Clut(16), 1, SinFade(age),
                     nullptr, &g_RoomM350AreaDropletColor);
    return 0;
}

int32_t RoomM350_AreaPlayerPulseEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM350AreaStorage& area = g_RoomM350AreaData;
    if (mode == FIELDFX_TASK_CREATE) return RoomAttack_List(sizeof(PointSprite), 2, RoomM350_AreaPlayerPulseCallback);
    if (mode == FIELDFX_TASK_DRAW) return 0;
    if (area.done != 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    if (area.entered != 0) {
        if (auto* p = RoomAttack_Take<PointSprite>()) {
            const GteShortVector at = PlayerModel();
            *p = PointSprite{at.vx, int16_t(at.vy - 320), at.vz, 0};
        }
        area.entered = 0;
    }
    return 0;
}

int32_t RoomM350_AreaPlayerPulseCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<PointSprite*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 7 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // The block is set for each pulse here, as this list's emitter draws nothing.
    RoomAttack_SpriteBlock(32, 2, 2, 0, 2, 0, 32, 32, 32);
    const int32_t scale = int16_t(2 * rsin(FadeAngle(age)) + 4096);
    RoomAttack_Quads(At(p), scale, scale, 192 + Cells() * (((age - 1) >> 2) & 3), RoomAttack_Clut(0, 2, 0), 1,
                     CosFade(age), nullptr, &g_RoomM350AreaPlayerPulseColor);
    return 0;
}

// ---- Rush attack ----

int32_t RoomM350_RushController(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM350RushControllerRecord*>(record);
    RoomM350RushStorage& rush = g_RoomM350RushData;
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) {
        r.speed = r.target = r.rise = r.phase = 0;
        rush.state.complete = 0;
        rush.player_hit = 0;
        // A pad of 0 marks that the bar has no earlier position yet. RoomM350_RushFlareEmitter
        // sets it to 1 after recording one, so the first step cannot sweep a quad from stale
        // points.
        rush.endpoint.pad = 0;
        // The handle is kept so that the sound can be stopped when the rush ends.
        r.sound = SoundAt(1483, JointPoint(owner, 0));
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP || owner == nullptr || owner->mode != kRushMode) return 0;
    AdvanceAction();
    const int32_t frame = Frame(owner);
    if (rush.state.repeats <= 0) {
        if (frame >= owner->action - 1) {
            SetAction(4);
            rush.state.complete = 1;
            RoomAttack_StopSound(r.sound);
            return FIELDFX_TASK_END;
        }
    } else if (frame > 29) {
        Restart(owner, 5);
        rush.state.repeats = int16_t(rush.state.repeats - 1);
    }
    const Vec3Fixed p = FieldPosition(g_PlayerEntity), o = FieldPosition(owner);
    rush.state.playerDistance = int16_t(FieldFx_GetDistanceXZ(&p, &o));
    rush.state.playerAngle = int16_t(FieldFx_VecToAngle(&p, &o) & 0xFFF);
    const int32_t bearing = rush.state.playerAngle;
    if (r.phase == 0) {
        // The owner steers only when slow enough. After a rush at 1536 it must lose 32 per step
        // for eight steps before it may turn, by up to 80 units a step.
        if (r.speed <= 1280) owner->rot_y = int16_t(FieldFx_TurnToward(owner->rot_y, bearing, 80));
        // A new rush needs the speed to have settled at its target and the heading to lie from 64
        // below to 192 above the bearing. Clearing player_hit then allows one hit per rush.
        if (r.speed <= r.target && ((owner->rot_y - bearing + 64) & 0xFFF) <= 256) {
            r.phase = 1;
            r.target = 1536;
            rush.player_hit = 0;
        }
    } else if (r.phase == 1) {
        // The rush runs straight until the player is behind: a difference of 1536 to 2559 is
        // within about 512 of a half turn. Then the target drops to 512 and steering takes over
        // again.
        if (r.speed <= r.target && ((bearing - owner->rot_y - 1536) & 0xFFF) < 1024) {
            r.phase = 0;
            r.target = 512;
        }
    } else {
        r.target = 0;
    }
    // Speeding up is quick and slowing down gradual: 0 to 1536 takes 12 steps, 1536 to 512 takes
    // 32. The targets are multiples of 128, so the speed lands on them exactly.
    if (r.speed < r.target) r.speed = int16_t(r.speed + 128);
    else if (r.speed > r.target) r.speed = int16_t(r.speed - 32);
    rush.matrix = YawMatrix(owner->rot_y + 2048);
    // The matrix's third column is the direction of travel. Multiplying by 4096 below, against 16
    // fraction bits in the position, makes the speed count sixteenths of a unit: 1536 moves the
    // owner 96 units per step.
    const int32_t dx = (rush.matrix.m[0][2] * r.speed) >> 12;
    const int32_t dz = (rush.matrix.m[2][2] * r.speed) >> 12;
    owner->pos_x += dx * 4096;
    owner->pos_z += dz * 4096;
    if (r.rise < 16) {
        r.rise = int16_t(r.rise + 1);
        // Over 16 steps the owner eases down from about 333 above the floor height to 128 below
        // it, and stays there until the last pass goes beyond frame 30.
        owner->pos_y = (g_RoomFloorY + 128 - (4096 - rsin((r.rise & 63) * 64)) / 8) * 65536;
    } else if (frame > 30) {
        // Phase 2 brakes to a halt while the owner comes back up by 16 units per step, eight steps
        // for the 128, and is then set exactly on the floor height.
        r.phase = 2;
        if ((owner->pos_y >> 16) > g_RoomFloorY) owner->pos_y -= 16 * 65536;
        else owner->pos_y = g_RoomFloorY * 65536;
    }
    return 0;
}

int32_t RoomM350_RushFlareEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM350RushStorage& rush = g_RoomM350RushData;
    FieldActor* owner = RoomAttack_Owner();
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        return RoomAttack_List(sizeof(RoomM350FlareParticle), 4, RoomM350_RushFlareCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector a = JointPoint(owner, 15), b = JointPoint(owner, 11);
        // Kept up to date at each draw because the flare callback places its sprites around it;
        // the point lies midway between joints 15 and 11.
        rush.center = GteShortVector{int16_t((a.vx + b.vx) / 2), int16_t((a.vy + b.vy) / 2),
                                     int16_t((a.vz + b.vz) / 2), 0};
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 0, 32, 32);
        return 0;
    }
    if (Frame(owner) > 30) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    if ((age & 1) == 0) {
        if (auto* f = RoomAttack_Take<RoomM350FlareParticle>()) {
            const int32_t b = Rb();
            *f = RoomM350FlareParticle{int16_t(b), int16_t((b >> 2) + 64), 0, 0};
        }
    }
    // Once the player has been hit, the test rests until the controller clears the flag for the
    // next rush.
    if (rush.player_hit == 0 && InMode(owner, kRushMode)) {
        rush.previous_endpoint = rush.endpoint;
        rush.previous_opposite = rush.opposite;
        // The bar reaches 256 units to each side of the owner along the model's own x axis.
        const GteShortVector v = ModelRotated(owner, 256, 0, 0);
        const GteShortVector om = OwnerModel();
        rush.endpoint.vx = int16_t(om.vx + v.vx);
        rush.endpoint.vz = int16_t(om.vz + v.vz);
        rush.endpoint.pad = 1;
        rush.opposite.vx = int16_t(om.vx - v.vx);
        rush.opposite.vz = int16_t(om.vz - v.vz);
        if (rush.previous_endpoint.pad == 1) {
            // The bar's present and previous ends form the ground it crossed in this step, so a
            // fast rush cannot jump over the player. The points go round the edge; swapping the
            // last two would make the quad cross itself.
            const GteShortVector swept[4] = {rush.endpoint, rush.opposite, rush.previous_opposite,
                                             rush.previous_endpoint};
            if (RoomM350_PlayerInQuad(swept) != 0) {
                rush.player_hit = 1;
                RegisterHit();
            }
        }
    }
    return 0;
}

int32_t RoomM350_RushFlareCallback(int32_t mode, void* data, intptr_t) {
    auto& f = *static_cast<RoomM350FlareParticle*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        if (age >= 7) return 1;
        // The brightness rises and falls along a half sine: 48 at age 1, 128 at age 4, 90 at age
        // 6.
        f.shade = int16_t(int16_t(rsin((age & 15) * 256)) >> 5);
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const RoomM350RushStorage& rush = g_RoomM350RushData;
    const GteMatrix& m = rush.matrix;
    // Flare offsets have no x part, so the first matrix column is left out. The matrix comes from
    // RoomM350_RushController, which keeps the offsets turned with the owner.
    const GteShortVector at{int16_t(((m.m[0][1] * f.y + m.m[0][2] * f.z) >> 12) + rush.center.vx),
                            int16_t(((m.m[1][1] * f.y + m.m[1][2] * f.z) >> 12) + rush.center.vy),
                            int16_t(((m.m[2][1] * f.y + m.m[2][2] * f.z) >> 12) + rush.center.vz), 0};
    FieldActor* owner = RoomAttack_Owner();
    const GteRotation turn{int16_t(384 * age), owner != nullptr ? owner->rot_y : int16_t(0), 0, 1};
    RoomAttack_Quads(at, 8704, 4096, 64 + Cells() * (age & 7), RoomAttack_Clut(0), 1, f.shade, &turn,
                     &g_RoomM350RushFlareColors[age & 3]);
    return 0;
}

int32_t RoomM350_RushCloudEmitter(int32_t mode, void*, intptr_t, int32_t) {
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) {
        return RoomAttack_List(sizeof(RoomM350CloudParticle), 16, RoomM350_RushCloudCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 16, 16, 16);
        return 0;
    }
    if (g_RoomM350RushData.state.complete != 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // One puff per joint each step. When the list is full, the loop stops and the step goes
    // without the rest.
    for (int joint : {15, 11}) {
        auto* c = RoomAttack_Take<RoomM350CloudParticle>();
        if (c == nullptr) break;
        GteShortVector o = Scatter(128, 0);
        // Doubling the height and adding 128 stretches the scatter vertically and shifts it
        // downward.
        o.vy = int16_t(2 * o.vy + 128);
        // The anchor is a pointer into the joint's translation, so the puff moves along with the
        // joint.
        c->anchor = JointTranslation(owner, joint);
        c->position[0] = o.vx;
        c->position[1] = o.vy;
        c->position[2] = o.vz;
        c->size = int16_t(16 * Rb() + 4096);
        c->state = RoomM350CloudShades{};
    }
    return 0;
}

int32_t RoomM350_RushCloudCallback(int32_t mode, void* data, intptr_t) {
    auto& c = *static_cast<RoomM350CloudParticle*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        // Each puff is two sprites: one of fixed size that fades along a cosine and is gone by age
        // 6, and one that grows as it dims.
        c.state.firstShade = int16_t(rcos(((3 * age) & 63) * 64) >> 5);
        c.state.secondShade = int16_t(128 - 16 * age);
        // Grows toward three times the puff's size, about 2.1 times at age 4. For a random byte
        // the largest size is 8176, and three times that, 24528, still fits 16 bits.
        c.state.animatedSize = int16_t(rsin((age & 31) * 128) * c.size * 3 / 4096);
        return age >= 7 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector base = FromTranslation(c.anchor);
    const GteShortVector at{int16_t(base.vx + c.position[0]), int16_t(base.vy + c.position[1]),
                            int16_t(base.vz + c.position[2]), 0};
    // The cosine goes below zero at age 6, and a negative brightness must not be drawn.
    if (c.state.firstShade > 0) {
        RoomAttack_Quads(at, c.size, c.size, 216 + 2 * Cells(), RoomAttack_Clut(32), 1, c.state.firstShade, nullptr,
                         &g_RoomM350GlowSpriteColor);
    }
    RoomAttack_Quads(at, c.state.animatedSize, c.state.animatedSize, 216 + 2 * Cells(), RoomAttack_Clut(32), 1,
                     c.state.secondShade, nullptr, &g_RoomM350GlowSpriteColor);
    return 0;
}

// ---- Body attack ----

namespace {

// A joint among the owner's model parts, past the root, by a random byte.
int32_t RandomPart(const FieldActor* owner, int32_t rb) {
    const int32_t parts = owner != nullptr && owner->render_object.header != nullptr
                              ? owner->render_object.header->part_count
                              : 1;
    // Leaves out part 0. With 20 parts, byte 0 picks part 1 and byte 255 picks part 19, the last.
    // Without an owner the result is 1.
    return ((parts - 1) * rb) / 256 + 1;
}

}  // namespace

int32_t RoomM350_BodyDebrisEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM350CountDelay*>(record);
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) {
        SoundAt(1353, JointPoint(owner, 0));
        r.count = r.delay = 0;
        // Cleared here and set by RoomM350_BodyRingEmitter after its last ring, which is how the
        // debris learns when to stop.
        g_RoomM350RushData.body_done = 0;
        return RoomAttack_List(sizeof(RoomM350FadingParticle), 10, RoomM350_BodyDebrisCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 32, 32, 32);
        return 0;
    }
    if (g_RoomM350RushData.body_done != 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    r.delay = int16_t(r.delay + 1);
    // One piece every four steps. The delay is reset only on success, so a full list is tried
    // again on each step.
    if (r.delay > 3) {
        if (auto* d = RoomAttack_Take<RoomM350FadingParticle>()) {
            // The result is dropped; the call merely advances the random sequence, and removing it
            // would shift the values drawn after it.
            RoomAttack_Rand();
            // Each piece is 128 larger than the last, and its height offset and distance scale
            // with it. At size 4096 it is raised by up to 63 and moved up to 32 to 79 units
            // sideways.
            const int32_t size = 4096 + 128 * r.count;
            const int32_t rb = Rb();
            GteShortVector at = JointPoint(owner, RandomPart(owner, rb));
            at.vy = int16_t(at.vy - (((rb & 127) * size) >> 13));
            const int32_t dist = ((size >> 1) * (RoomAttack_Rand() % 96 + 64)) >> 12;
            const int32_t r1 = RoomAttack_Rand();
            const int32_t r2 = RoomAttack_Rand();
            // Two separate random angles serve the sine and the cosine, so pieces fill a square
            // around the joint rather than lying on a circle.
            at.vx = int16_t(at.vx + rsin(r2) * dist / 4096);
            at.vz = int16_t(at.vz + rcos(r1) * dist / 4096);
            *d = RoomM350FadingParticle{at, 0, 0, 64, int16_t(size), 0, 0};
            r.delay = 0;
            r.count = int16_t(r.count + 1);
            SoundAt(1534, at);
        }
    }
    return 0;
}

int32_t RoomM350_BodyDebrisCallback(int32_t mode, void* data, intptr_t) {
    auto& d = *static_cast<RoomM350FadingParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        d.phase = int16_t(d.counter / 2);
        if (d.counter > 15) return 1;
        // Brightness loses 8 on each of the steps with counter 8 to 15, 64 in all, while phase
        // moves to the next texture cell every second step.
        if (d.counter > 7) d.brightness = int16_t(d.brightness - 8);
        d.counter = int16_t(d.counter + 1);
        d.position.vy = int16_t(d.position.vy - d.velocity / 2);
        d.velocity = int16_t(d.velocity + d.acceleration);
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    GteShortVector at = d.position;
    at.pad = 0;
    RoomAttack_Quads(at, d.size, d.size, d.phase * Cells(), RoomAttack_Clut(0, -1, 2), 1, d.brightness);
    return 0;
}

int32_t RoomM350_BodyRingEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM350CountDelay*>(record);
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) {
        r.count = r.delay = 0;
        return RoomAttack_List(sizeof(RoomM350SineParticle), 8, RoomM350_BodyRingCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(64, 4, 3, 1, 11, 5, 0, 64, 64);
        return 0;
    }
    // After 24 rings the flag releases the debris emitter as well, so both halves of the attack
    // stop spawning together.
    if (r.count > 23) {
        g_RoomM350RushData.body_done = 1;
        return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    if (r.delay > 0) {
        r.delay = int16_t(r.delay - 1);
        return 0;
    }
    auto* g = RoomAttack_Take<RoomM350SineParticle>();
    if (g == nullptr) return 0;
    g->position = JointPoint(owner, RandomPart(owner, Rb()));
    g->brightness = 128;
    // Read unsigned: the last rings' amplitude passes 32767.
    g->amplitude = int16_t(uint16_t((r.count + 1) * 2048));
    g->size = 0;
    g->pad = 0;
    r.count = int16_t(r.count + 1);
    // The wait is 12 to 19 steps. A ring comes on the step after the wait reaches zero, so rings
    // are 13 to 20 steps apart.
    r.delay = int16_t((Rb() & 7) + 12);
    const int32_t v = RoomAttack_Rand();
    // Gives a tilt of 768 to 1023 or -1024 to -769 depending on one random bit, so rings lean to
    // either side; the x angle stays between 512 and 767.
    const int32_t ry = (v & 2) != 0 ? (((v >> 8) & 255) | 0x300) : (((v >> 8) & 255) - 1024);
    g->rotation = GteRotation{int16_t((v & 255) | 0x200), int16_t(ry), 0, 0};
    return 0;
}

int32_t RoomM350_BodyRingCallback(int32_t mode, void* data, intptr_t) {
    auto& g = *static_cast<RoomM350SineParticle*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        // The amplitude is widened through uint16_t to undo the wrap: the 24th ring stores 49152,
        // which reads as -16384 when signed. Its size at age 22 is about 25270, which fits 16
        // bits.
        g.size = int16_t((rsin(16 * age) * int32_t(uint16_t(g.amplitude))) >> 12);
        if (age > 7) {
            g.brightness = int16_t(g.brightness - 8);
            // From 128, losing 8 per step from age 8 on, the brightness reaches 8 at age 22 and
            // the ring ends there.
            if (g.brightness <= 15) return 1;
        }
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    GteShortVector at = g.position;
    at.pad = 0;
    RoomAttack_Quads(at, g.size, g.size, 128, RoomAttack_Clut(0, -1, 3), 1, g.brightness, &g.rotation);
    // A flat, spinning fan under the ring at the owner's model height, sharing the ring's size and
    // brightness so that the two grow and fade together.
    const GteShortVector ground{at.vx, OwnerModel().vy, at.vz, 0};
    const GteRotation turn{1024, int16_t(192 * age), 0, 1};
    FieldFx_DrawStarFan(&ground, 384, 384, 10, &turn, g.size, g.size, &g_RoomM350BodyRingColor0,
                        &g_RoomM350BodyRingColor1, g.brightness, 1);
    return 0;
}
