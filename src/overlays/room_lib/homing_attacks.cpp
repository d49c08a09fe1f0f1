// The homing flash and the homing projectile.
#include "room_lib/homing_attacks.h"

#include <cstring>

#include "asset/resident.h"
#include "battle/battle.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "fieldfx/actor_matrix.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "pm/process_manager.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Runs two attacks: a glow line that releases a spark homing on the player, and a thrown
// projectile that flies over the floor, bounces and stops near the player or when its speed runs
// out. In the flash, one controller charges, draws the line and fills a list that HomingSpark
// steps and draws by state. The projectile takes two tasks: the throw task follows the owner's
// animation and holds the record, and the projectile task moves it through an address published in
// the task context. So the throw task has to be created first and has to outlive the projectile.
// Launch values go through g_RoomHomingLaunch before the throw is created. Positions and speeds
// are 16.16 fixed point, angles have 4096 to a turn, and smaller y is higher.
RoomHomingLaunch g_RoomHomingLaunch;
const int16_t g_RoomHomingReportFields[5] = {0, 1, 2, 5, 6};
const GteRotation g_RoomHomingRingRotation = {1024, 0, 0, 1};
const GteRotation g_RoomHomingSparkRotation = {1024, 0, 0, 1};
const RenderColor g_RoomHomingRingInner = {32, 16, 8};
const RenderColor g_RoomHomingRingOuter = {0, 0, 0};
const RenderColor g_RoomHomingSparkColor = {80, 32, 0};
// The flash line reads this at frames 0 to 3 while it grows and at 4 to 8 after the release, so
// the two phases share one continuous ramp.
FieldFxTrackStore g_RoomFlashColorRamp = {{0, 0}, {{128, 0, 0, 4, 0, 0}, {255, 128, 0, 4, 0, 0}, {0, 0, 0, 0, 0, 0}}};

namespace {

const uint16_t s_HomingFlashScript[] = {5, 0, 0, 1, 6, 38, 4, 8, 0, 1, 0, 0, 2, 0, 0, 4, 3, 0, 1, 0, 1,
                                        2, 0, 0, 4, 3, 0, 1, 0, 2, 2, 0, 0, 4, 3, 0, 0, 0, 0};
const uint16_t s_HomingScript[] = {5, 0, 0, 2, 7, 0, 2, 0, 0, 0, 0, 0};

int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
// Without a task context this gives 0, which FlashJoint turns into joint 32.
int16_t Variable0() { return g_FieldFxTaskContext != nullptr ? g_FieldFxTaskContext->variables[0] : 0; }
// ---- Homing flash ----

enum : int16_t { kCharge, kLine, kRelease };
enum : int16_t { kSparkFlight, kSparkPop, kSparkTrail };

int32_t FlashJoint(int16_t variant) { return variant == 1 ? 22 : variant == 2 ? 27 : 32; }

// ---- Homing projectile ----

constexpr uint32_t kHurtBits = 0x180E;
constexpr uint32_t kLinkedToRoomClass = 1u << 30;
constexpr int32_t kHpField = 44;
constexpr int32_t kThrowSound = 1413;

// Reads back the pointer that Publish stored. It goes through memcpy because the variables are
// 16-bit values, not a pointer object. The caller borrows the record and must cope with null.
RoomHomingModel* SharedModel() {
    if (g_FieldFxTaskContext == nullptr) return nullptr;
    RoomHomingModel* model = nullptr;
    std::memcpy(&model, g_FieldFxTaskContext->variables, sizeof model);
    return model;
}

// Stores the address, not a copy, so it is good only while the throw task's record exists. On a
// 64-bit build it fills variables 0-3, leaving no room there for other script values.
void Publish(RoomHomingModel* model) {
    static_assert(sizeof model <= 4 * sizeof(int16_t), "the record's address fits variables 0-3");
    if (g_FieldFxTaskContext != nullptr) std::memcpy(g_FieldFxTaskContext->variables, &model, sizeof model);
}

// The shift rounds down, not towards zero: 0x18000 gives 1 and -0x8000 gives -1.
int32_t Whole(int32_t fixed) { return fixed >> 16; }

// Which side of the edge prev -> cur the point lies on (positive inside).
int64_t Side(const PolygonVertex& prev, const PolygonVertex& cur, int32_t x, int32_t z) {
    // Widened to 64 bits before the products are formed. For an edge from (0, 0) to (0, 100) in x,
    // z, the point (-10, 50) gives 0 - 100 * -10 = 1000, so inside is the -x side there.
    const int64_t ex = cur.x - prev.x, ez = cur.z - prev.z;
    return ex * (z - prev.z) - ez * (x - prev.x);
}

// The first edge the point (whole units) lies outside of, or -1.
int32_t EdgeCrossed(int32_t x, int32_t z) {
    const int32_t n = g_FloorPolygonVertexCount;
    const PolygonVertex* v = g_FloorPolygonVertices;
    // With no usable polygon every point counts as inside, so the projectile then flies without
    // bouncing off edges.
    if (v == nullptr || n < 3) return -1;
    for (int32_t i = 0; i < n; ++i) {
        // Edge i runs from vertex i - 1 to vertex i, and edge 0 closes the polygon from the last
        // vertex. Mirror uses the same numbering.
        const PolygonVertex& prev = v[(i + n - 1) % n];
        // Being inside means being on the inner side of every edge, which holds for a convex floor
        // wound in one direction. A point exactly on an edge gives 0 and is still inside.
        if (Side(prev, v[i], x, z) < 0) return i;
    }
    return -1;
}

int16_t Mirror(int16_t heading, int32_t edge) {
    const int32_t n = g_FloorPolygonVertexCount;
    const PolygonVertex& prev = g_FloorPolygonVertices[(edge + n - 1) % n];
    const PolygonVertex& cur = g_FloorPolygonVertices[edge];
    // Only the line's direction matters, and folding it to half a turn changes nothing once it is
    // doubled modulo 4096. An edge along +x has angle 1024, so heading 512 becomes 2048 - 512 =
    // 1536: the x movement stays and the z movement flips.
    const int32_t angle = ratan2(cur.x - prev.x, cur.z - prev.z) & 2047;
    return RoomS16((2 * angle - heading) & 0xFFF);
}

// Movement runs against the sine and cosine, so heading 0 goes towards smaller z. The product
// needs 64 bits: from 8 units a step, speed * 4096 no longer fits in 32.
void Ahead(const RoomHomingModel& m, int16_t heading, int32_t* x, int32_t* z) {
    *x = int32_t(m.x - int64_t(m.speed) * rsin(heading) / 4096);
    *z = int32_t(m.z - int64_t(m.speed) * rcos(heading) / 4096);
}

void FlyAcross(RoomHomingModel& m) {
    int32_t nx, nz;
    Ahead(m, m.angle, &nx, &nz);
    const int32_t edge = EdgeCrossed(Whole(nx), Whole(nz));
    if (edge < 0) {
        m.x = nx;
        m.z = nz;
        // Set once a step has landed inside the floor. From then on an edge reflects the
        // projectile instead of turning it to the player.
        m.escaped = 1;
        return;
    }
    if (m.escaped == 0) {
        // Thrown from outside the floor: it turns to the player and comes in.
        const GteShortVector player = RoomAttack_Player(1);
        const int32_t yaw = ratan2(player.vx - Whole(m.x), player.vz - Whole(m.z));
        // Half a turn is added because Ahead moves opposite to the heading. The step taken below
        // was worked out with the old heading; the new one counts from the next call.
        m.angle = RoomS16((yaw + 2048) & 0xFFF);
        m.x = nx;
        m.z = nz;
        return;
    }
    // The point beyond the edge is dropped and the step is taken again from the old position with
    // the mirrored heading. In a corner that step can cross another edge, so the heading is
    // mirrored once more for the next call.
    m.angle = Mirror(m.angle, edge);
    Ahead(m, m.angle, &nx, &nz);
    m.x = nx;
    m.z = nz;
    const int32_t again = EdgeCrossed(Whole(nx), Whole(nz));
    if (again >= 0) m.angle = Mirror(m.angle, again);
    // Damping is in sixteenths: 8 halves the speed at each edge.
    m.speed = int32_t(int64_t(m.speed) * m.damping / 16);
}

void Report(const RoomHomingModel& m) {
    // The 32 added to y undoes the height at which the projectile rests, so one lying at floor -
    // 32 reports the floor itself.
    const int32_t values[5] = {Whole(m.x), Whole(m.y) + 32, Whole(m.z), m.scriptArg0, m.scriptArg1};
    const int32_t slot = Scene_LoadRoomAssets(kRoomHomingReportClass, RoomAttack_Owner());
    if (slot < 0) return;
    for (int32_t i = 0; i < 5; ++i) Pm_SendCmd(slot, 0, i + 1, values[i], 0, 0);
}

// The projectile task reads the throw task's record through the published
// address, so the throw task may only let its record go once no projectile
// task of this owner is left.
bool ProjectileLive() {
    if (g_FieldFxTaskContext == nullptr) return false;
    for (const FieldFxTaskSlot& s : g_FieldFxTaskContext->slots) {
        // Id 0 is the projectile, the first handler in g_RoomHomingProgram; the throw task is
        // entry 7 of the same table.
        if (s.id == 0) return true;
    }
    return false;
}

// The throw is over: it ends now, or, with the projectile still out, waits
// for it as a released throw does.
int32_t EndThrow(RoomHomingModel& m) {
    // Set before the check, so that if the task has to stay, its next steps take the released
    // branch and keep asking whether the projectile is gone.
    m.released = 1;
    return ProjectileLive() ? 0 : FIELDFX_TASK_END;
}

// Remembers the joint as well as the position, so that an owner mode without a placement of its
// own can keep the projectile where it was last held.
void PlaceHeld(RoomHomingModel& m, int32_t joint, int32_t x, int32_t y, int32_t z) {
    m.matrixIndex = RoomS16(joint);
    const GteShortVector at = RoomAttack_Joint(joint, x, y, z);
    m.x = at.vx * 65536;
    m.y = at.vy * 65536;
    m.z = at.vz * 65536;
}

}  // namespace

// Each mode stores one group of values. A zero third argument selects the default, so a damping or
// bounce of 0 can't be requested here. The throw copies the block when it is created, so later
// calls don't alter a projectile already out.
intptr_t RoomEffect_HomingProjectileConfigure(int32_t mode, intptr_t first, intptr_t second, intptr_t third) {
    RoomHomingLaunch& l = g_RoomHomingLaunch;
    switch (mode) {
    case 0:
        l.speed = int32_t(first);
        l.drag = int32_t(second);
        l.damping = third != 0 ? int32_t(third) : 8;
        break;
    case 1:
        l.lift = int32_t(first);
        l.gravity = int32_t(second);
        l.bounce = third != 0 ? int32_t(third) : 10;
        break;
    case 2:
        l.scriptArg0 = int32_t(first);
        l.scriptArg1 = int32_t(second);
        break;
    default:
        break;
    }
    return 0;
}

void RoomLib_ResetHomingAttackState() {
    g_RoomHomingLaunch = RoomHomingLaunch{};
    RoomLib_ClearColorTrackTiming(&g_RoomFlashColorRamp);
}

// Charges for 16 steps, extends the line over 4, then releases the sparks and waits for them. The
// arguments are shared with HomingSpark, which uses the first two; the third is the yaw offset
// here.
int32_t RoomEffect_FlashSpriteController(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomFlashSpriteState*>(record);
    const int32_t* args = argument != 0 ? reinterpret_cast<const int32_t*>(argument) : nullptr;
    if (mode == FIELDFX_TASK_CREATE) {
        GteShortVector aim = RoomAttack_JointAngles(0);
        r.soundHandle = -1;
        const int16_t variant = Variable0();
        const int32_t yaw_offset = args != nullptr ? args[2] : 0;
        r.attachment = RoomS16(FlashJoint(variant));
        // The variants fan out around the joint's yaw: with an offset of 200, variant 2 aims at
        // yaw + 200, variant 1 straight ahead and the others at yaw - 200. Only those others start
        // the sound.
        if (variant == 2) {
            aim.vy = RoomS16(aim.vy + yaw_offset);
        } else if (variant != 1) {
            aim.vy = RoomS16(aim.vy - yaw_offset);
            r.soundHandle = RoomS16(RoomAttack_OwnerSound(1421));
        }
        GteShortVector start = RoomAttack_Joint(r.attachment, 0, 0, -100);
        // The height is replaced by the floor's before the 300 unit reach is added, so the line's
        // far end is measured from the floor point below the joint.
        start.vy = RoomS16(g_RoomFloorY);
        GteShortVector angles = aim;
        GteShortVector reach{};
        FieldFx_AnglesToVector(&angles, 300, &reach);
        r.x = RoomS16(start.vx + reach.vx);
        r.y = RoomS16(start.vy + reach.vy);
        r.z = RoomS16(start.vz + reach.vz);
        r.reserved06 = 0;
        r.ax = aim.vx;
        r.ay = aim.vy;
        r.az = aim.vz;
        r.reserved0E = 0;
        RoomAttack_LaunchOwner();
        r.state = kCharge;
        r.frame = 0;
        return RoomAttack_List(24, 16, RoomEffect_HomingSpark);
    }
    const GteShortVector start{r.x, r.y, r.z, 0};
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector p = RoomAttack_Joint(r.attachment, 0, 0, -100);
        RoomAttack_SpriteBlock(32, 2, 4, 0, 4, 0, 12, 32, 32);
        const int32_t f = r.frame;
        if (r.state == kCharge) {
            // Grows along a quarter sine wave, from 0 at frame 0 to nearly full size at frame 15,
            // while the brightness flickers between 64 and 128.
            const int32_t s = rsin(64 * f);
            RoomAttack_Quads(p, s, s, 32, RoomAttack_Clut(16), 1, (f & 1) ? 64 : 128);
        } else if (r.state == kLine) {
            // The near end follows the joint each frame while the far end stays where it was set
            // at creation. At frame 2 the tip is halfway.
            const GteShortVector to{RoomS16(p.vx + (start.vx - p.vx) * f / 4), RoomS16(p.vy + (start.vy - p.vy) * f / 4),
                                    RoomS16(p.vz + (start.vz - p.vz) * f / 4), 0};
            const RenderColor c = FieldFx_TrackColor(g_RoomFlashColorRamp, f);
            FieldFx_DrawGlowLine(&p, &to, &c, &c, 0, 128, 1);
        } else if (f < 5) {
            const RenderColor c = FieldFx_TrackColor(g_RoomFlashColorRamp, f + 4);
            FieldFx_DrawGlowLine(&p, &start, &c, &c, 0, 128, 1);
        }
        return 0;
    }
    ++r.frame;
    switch (r.state) {
    case kCharge:
        if (r.frame >= 16) {
            r.state = kLine;
            r.frame = 0;
        }
        return 0;
    case kLine:
        if (r.frame > 3) {
            r.state = kRelease;
            r.frame = 0;
            // The flying spark starts level, with the aim's yaw but no pitch, and takes over the
            // sound handle. The pop beside it gets -1, so one record alone is responsible for
            // stopping the sound.
            if (auto* s = RoomAttack_Take<RoomHomingSpark>()) {
                *s = RoomHomingSpark{r.x, r.y, r.z, 0, 0, r.ay, r.az, 0, kSparkFlight, 0, r.soundHandle};
            }
            if (auto* s = RoomAttack_Take<RoomHomingSpark>()) {
                *s = RoomHomingSpark{r.x, r.y, r.z, 0, 0, 0, 0, 0, kSparkPop, 0, -1};
            }
        }
        return 0;
    default:
        // The sparks live in this task's list, so it may end only when the list has emptied.
        return r.frame > 3 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    }
}

int32_t RoomEffect_HomingSpark(int32_t mode, void* data, intptr_t argument) {
    auto& s = *static_cast<RoomHomingSpark*>(data);
    const int32_t* args = argument != 0 ? reinterpret_cast<const int32_t*>(argument) : nullptr;
    const int32_t age = g_FieldFxCurrentAge;
    const GteShortVector at{s.x, s.y, s.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        switch (s.state) {
        case kSparkFlight: {
            const GteShortVector player = RoomAttack_Player(0);
            GteShortVector aim{};
            FieldFx_CalculateLookAngles(&at, &player, &aim);
            // Drops the pitch, so the spark homes by yaw alone and keeps its height, even when the
            // player is above or below it.
            aim.vx = 0;
            GteShortVector angles{s.hx, s.hy, s.hz, 0};
            // The second argument controls the turn and the first is the distance per step. Both
            // count as 0 when no arguments were given.
            FieldFx_EaseAngles(&aim, &angles, uint16_t(args != nullptr ? args[1] : 0));
            s.hx = angles.vx;
            s.hy = angles.vy;
            s.hz = angles.vz;
            GteShortVector step{};
            FieldFx_AnglesToVector(&angles, RoomS16(args != nullptr ? args[0] : 0), &step);
            s.x = RoomS16(s.x + step.vx);
            s.y = RoomS16(s.y + step.vy);
            s.z = RoomS16(s.z + step.vz);
            // Tested at the new position. On a hit the same record becomes the pop, so its timer
            // has to restart from 0 and the record must be kept by returning 0.
            if (RoomAttack_PlayerWithin(GteShortVector{s.x, s.y, s.z, 0}, 50)) {
                RoomAttack_Hit(kRoomHitCounter17);
                s.state = kSparkPop;
                s.timer = 0;
                RoomAttack_StopSound(s.soundHandle);
                return 0;
            }
            // One trail mark is left on each odd age and lives 16 steps, so about eight exist at
            // once. If none can be taken, the flight goes on without it.
            if (age & 1) {
                if (auto* t = RoomAttack_Take<RoomHomingSpark>()) {
                    *t = RoomHomingSpark{s.x, s.y, s.z, 0, 0, 0, 0, 0, kSparkTrail, 0, -1};
                }
            }
            // A spark that never reaches the player has to stop the sound itself before its record
            // is released.
            if (age > 35) {
                RoomAttack_StopSound(s.soundHandle);
                return 1;
            }
            return 0;
        }
        case kSparkPop:
            s.y = RoomS16(s.y - 8);
            return ++s.timer >= 8 ? 1 : 0;
        default:
            return ++s.timer >= 16 ? 1 : 0;
        }
    }
    const GteRotation flat = RoomAttack_Flat();
    const int32_t t = s.timer;
    switch (s.state) {
    case kSparkFlight:
        RoomAttack_Quads(at, 4096, 4096, 32, RoomAttack_Clut(16), 1, (age & 1) ? 95 : 64, &flat);
        break;
    case kSparkPop: {
        const RenderColor c{255, 128, 0};
        RoomAttack_Quads(at, 4096, 4096, t * Cells(), RoomAttack_Clut(0), 1, 128, &flat, &c);
        break;
    }
    default:
        // Fades evenly with the timer: 41 at 0, 21 at 8 and 3 at 15.
        RoomAttack_Quads(at, 4096, 4096, 32, RoomAttack_Clut(16), 1, 41 - 41 * t / 16, &flat);
        break;
    }
    return 0;
}

int32_t RoomEffect_HomingProjectileThrow(int32_t mode, void* record, intptr_t, int32_t) {
    auto& m = *static_cast<RoomHomingModel*>(record);
    FieldActor* owner = RoomAttack_Owner();
    if (mode == FIELDFX_TASK_CREATE) {
        Publish(&m);
        if (owner != nullptr && owner->state != nullptr) owner->state->core_flags |= kLinkedToRoomClass;
        // State and angle are not set here; the projectile's own creation fills them in through
        // the published address.
        const RoomHomingLaunch& l = g_RoomHomingLaunch;
        m.floor = g_RoomFloorY * 65536;
        m.escaped = 0;
        m.finished = 0;
        m.matrixIndex = 26;
        m.released = 0;
        m.armed = 0;
        m.soundHandle = -1;
        m.speed = l.speed;
        m.drag = l.drag;
        m.lift = l.lift;
        m.gravity = l.gravity;
        m.scriptArg0 = l.scriptArg0;
        m.scriptArg1 = l.scriptArg1;
        m.bounce = RoomS16(l.bounce);
        m.damping = RoomS16(l.damping);
        m.x = m.y = m.z = 0;
        return 0;
    }
    if (mode == FIELDFX_TASK_DRAW) return 0;
    FieldActorState* state = owner != nullptr ? owner->state : nullptr;
    // A missing state, no health left or one of the hurt bits releases the throw. What follows
    // depends on whether the projectile has left the hand.
    if (state == nullptr || Battle_GetEnemyContextField(owner, kHpField) <= 0 || (state->core_flags & kHurtBits) != 0) {
        m.released = 1;
    }
    if (m.released != 0) {
        // Already thrown or cancelled: the projectile finishes on its own, and this task keeps the
        // record until then.
        if (m.state != 0) return m.finished != 0 || !ProjectileLive() ? FIELDFX_TASK_END : 0;
        // Still in the hand: -1 makes the projectile task end at its next step, so nothing is
        // thrown.
        m.state = -1;
        return EndThrow(m);
    }
    uint8_t* action = state->action_state;
    // Armed means the action byte was once seen at 1. Without that check, a byte still at 0 before
    // the action begins would cancel the throw at once.
    if (m.state == 0 && m.armed != 0 && (action == nullptr || *action == 0)) {
        m.state = -1;
        return EndThrow(m);
    }
    if (action != nullptr && *action == 1) {
        *action = 2;
        m.armed = 1;
    }
    // The projectile sets this to 1 when it is done; from there it counts steps for the hold
    // below.
    if (m.finished != 0) ++m.finished;
    if (owner->mode != 9) return 0;
    const int32_t frame = owner->anim.parts.frame;
    if (owner->anim_step < 0) {
        if (frame <= 22) owner->anim_step = -owner->anim_step;
        return 0;
    }
    // Reversing here and again at frame 22 swings the owner's animation between frames 22 and 28
    // while the projectile is out. Once the counter reaches 24, 23 steps after the finish, the
    // animation may run on to its end.
    if (frame >= 28 && m.finished <= 23) {
        owner->anim_step = -owner->anim_step;
        return 0;
    }
    if (frame >= int32_t(owner->action) - 1 && action != nullptr && *action == 2) {
        *action = 4;
        return EndThrow(m);
    }
    return 0;
}

int32_t RoomEffect_HomingProjectile(int32_t mode, void*, intptr_t, int32_t) {
    RoomHomingModel* mp = SharedModel();
    FieldActor* owner = RoomAttack_Owner();
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        if (mp != nullptr) {
            mp->state = 0;
            mp->angle = owner != nullptr ? owner->rot_y : 0;
        }
        return RoomAttack_List(8, 4, RoomEffect_HomingBounceSpark);
    }
    // Without a published record there is nothing to move or draw.
    if (mp == nullptr) return FIELDFX_TASK_END;
    RoomHomingModel& m = *mp;
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector at{RoomS16(Whole(m.x)), RoomS16(Whole(m.y)), RoomS16(Whole(m.z)), 0};
        RoomAttack_SpriteBlock(32, 2, 4, 0, 4, 0, 0, 32, 32);
        int32_t s = 4096, i;
        if (age < 8) {
            // Over the first eight frames the size swells from normal to double at age 4 and
            // returns to normal at age 8.
            s = rsin((256 * age) & 0xF00) + 4096;
            i = 128;
        } else {
            // Repeats every four frames: 160, 96, 32, 96.
            i = rcos((1024 * age) & 0xC00) / 64 + 96;
        }
        RoomAttack_Quads(at, s, s, 66, RoomAttack_Clut(48), 1, i);
        if (m.state == 1) {
            const GteShortVector ring{at.vx, RoomS16(Whole(m.floor)), at.vz, 0};
            FieldFx_DrawStarFan(&ring, 80, 80, 8, &g_RoomHomingRingRotation, 4096, 4096, &g_RoomHomingRingInner,
                                &g_RoomHomingRingOuter, i, 1);
        }
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16);
        return 0;
    }
    if (m.state == -1) return FIELDFX_TASK_END;
    if (m.state == 0) {
        const int32_t frame = owner != nullptr ? owner->anim.parts.frame : 0;
        const uint8_t owner_mode = owner != nullptr ? owner->mode : 0;
        if (owner_mode == 8) {
            if (frame <= 7) {
                PlaceHeld(m, 26, 0, 0, 0);
            } else {
                PlaceHeld(m, 9, -16, 0, -64);
            }
        } else if (owner_mode == 9) {
            PlaceHeld(m, 9, -16, 0, -64);
            if (frame >= 2) {
                // Set after the projectile was placed in the hand, so the flight starts from that
                // point at the next step.
                m.state = 1;
                const RenderMatrix* hand = FieldFx_ActorMatrix(owner, 9);
                if (hand != nullptr) {
                    m.soundHandle = Asset_Find08w(kThrowSound, owner->state != nullptr ? owner->state->progress : 0,
                                                  hand->translation[0], hand->translation[1], hand->translation[2]);
                }
            }
        } else {
            // In other owner modes it stays at the last joint used, with the offset that belongs
            // to joint 9 if that is the one.
            PlaceHeld(m, m.matrixIndex, m.matrixIndex == 9 ? -16 : 0, 0, m.matrixIndex == 9 ? -64 : 0);
        }
        return 0;
    }
    FlyAcross(m);
    // Non-zero gravity means bouncing. At zero the height is left alone and drag takes over, so
    // drag has no effect while it still bounces.
    if (m.gravity != 0) {
        m.y -= m.lift;
        if (m.y < m.floor - 32 * 65536) {
            m.lift -= m.gravity;
        } else {
            m.y = m.floor - 32 * 65536;
            // Lift is negative on the way down, so the kick is positive and its sixteenth is the
            // new upward lift. With bounce 10, a fall of 80 units a step gives a kick of 800 and a
            // lift of 50.
            const int64_t kick = -int64_t(m.lift) * m.bounce;
            m.lift = int32_t(kick / 16);
            m.speed = int32_t(int64_t(m.speed) * m.damping / 16);
            // The limit is just under 768 units, a new lift of 48. A fall of 80 passes it, leaves
            // a spark and bounces on; a fall of 70 gives 700, so bouncing stops here.
            if (kick > 0x2FFFFFF) {
                if (auto* spark = RoomAttack_Take<GteShortVector>()) {
                    *spark = GteShortVector{RoomS16(Whole(m.x)), RoomS16(Whole(m.floor)), RoomS16(Whole(m.z)), 0};
                }
            } else {
                m.gravity = 0;
            }
        }
    } else {
        m.speed -= m.drag;
        if (m.speed <= 0 && m.finished == 0) m.finished = 1;
    }
    // Height counts only as this limit of 511 units above the floor; the distance to the player is
    // then measured in x and z alone.
    if (m.y >= m.floor - 511 * 65536 && m.finished == 0 && g_PlayerEntity != nullptr) {
        const Vec3Fixed here{m.x, m.y, m.z};
        const Vec3Fixed player{g_PlayerEntity->pos_x, g_PlayerEntity->pos_y, g_PlayerEntity->pos_z};
        if (FieldFx_GetDistanceXZ(&here, &player) <= 127) m.finished = 1;
    }
    // Whether it reached the player or ran out of speed, the ending is the same: stop the sound,
    // report the place and end. The throw task sees the finish through the shared record.
    if (m.finished == 0) return 0;
    if (m.soundHandle != -1) RoomAttack_StopSound(m.soundHandle);
    Report(m);
    return FIELDFX_TASK_END;
}

int32_t RoomEffect_HomingBounceSpark(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<GteShortVector*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) return age >= 7 ? 1 : 0;
    // The angle rises by 128 a frame from age 1, so the spark grows as it fades: scale 512 and
    // brightness 128 at age 1, about 3408 and 90 at age 5.
    const int32_t a = ((age - 1) * 128) & 0xF80;
    const GteShortVector at{p.vx, p.vy, p.vz, 0};
    RoomAttack_Quads(at, rsin(a) + 512, rsin(a) + 512, Cells() * 2 + 253, RoomAttack_Clut(128), 1, rcos(a) / 32,
                     &g_RoomHomingSparkRotation, &g_RoomHomingSparkColor);
    return 0;
}

extern const FieldFxTaskProgram g_RoomHomingFlashProgram = {
    {{RoomEffect_FlashSpriteController}, {sizeof(RoomFlashSpriteState)}}, RoomLib_SetArgs3, s_HomingFlashScript};
// The projectile's record size is 0 because it works on the throw task's record. Moving either
// handler to another place in the table would break the id test in ProjectileLive.
extern const FieldFxTaskProgram g_RoomHomingProgram = {
    {{RoomEffect_HomingProjectile, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      RoomEffect_HomingProjectileThrow},
     {0, 0, 0, 0, 0, 0, 0, sizeof(RoomHomingModel)}},
    RoomEffect_HomingProjectileConfigure,
    s_HomingScript};
