// Room 86's attacks. The glint program scatters sparks and bouncers from
// below joint 7 (the owner is not held for it). The seeker program throws a
// bomb from joint 7 that falls and, 514 above the floor, bursts into a ring
// of debris and a fan of seekers (command 2's count; none without it) that
// fly along their angles and hurt the player they come down on.
#include "room_m086_central_park/room_m086.h"

#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "math/geometry.h"
#include "room_lib/module_draw.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Drives two attacks as tasks that fill a particle list, each with a callback that moves and draws
// the entries. The setters fill parameter blocks kept in this module and return their address; the
// controller and the callbacks read a block through their argument and take zeros when that is 0.
// The controller carries the bomb in its own record and uses the list for flashes, debris and
// seekers; it looks up both models at creation, before a particle needs them. Heights grow
// downwards, so falling adds to y.
const uint16_t g_RoomM086GlintScript[] = {1, 6, 36, 4, 5, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_RoomM086SeekerScript[] = {5, 0, 0, 1, 6, 35, 4, 41, 0, 2, 0, 0, 0, 0, 0};

const FieldFxTaskProgram g_RoomM086GlintProgram = {
    {{RoomM086_BounceGlint}, {sizeof(RoomM086GlintEmitterRec)}},
    RoomM086_SetBounceGlintParams,
    g_RoomM086GlintScript,
};
const FieldFxTaskProgram g_RoomM086SeekerProgram = {
    {{RoomM086_SeekerController}, {sizeof(RoomM086SeekerRec)}},
    RoomM086_SetControllerParams,
    g_RoomM086SeekerScript,
};

RoomM086BounceGlintParams g_RoomM086BounceGlintParams;
RoomM086ControllerParams g_RoomM086ControllerParams;
const GteShortVector g_RoomM086JointAnchor = {0, 0, -30, 0};
const GteShortVector g_RoomM086LaunchVelocity = {0, 0, -41, 0};
FieldTexturedModel* g_RoomM086SeekerModelA;
FieldTexturedModel* g_RoomM086SeekerModelB;

namespace {

constexpr int32_t kJoint = 7;
constexpr int32_t kGlints = 24;
constexpr int32_t kSeekerParticles = 14;
// Used twice: the bomb bursts once it is this close to the floor, and a seeker can hurt the player
// only within the same height.
constexpr int32_t kBurstAbove = 514;

int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
GteShortVector JointPoint() {
    return RoomAttack_Joint(kJoint, g_RoomM086JointAnchor.vx, g_RoomM086JointAnchor.vy, g_RoomM086JointAnchor.vz);
}
const RoomM086BounceGlintParams& GlintParams(intptr_t argument) {
    static const RoomM086BounceGlintParams kNone{};
    return argument != 0 ? *reinterpret_cast<const RoomM086BounceGlintParams*>(argument) : kNone;
}
const RoomM086ControllerParams& SeekerParams(intptr_t argument) {
    static const RoomM086ControllerParams kNone{};
    return argument != 0 ? *reinterpret_cast<const RoomM086ControllerParams*>(argument) : kNone;
}

// Horizontal velocity of `speed` toward `angle`.
void Aim(int16_t& vx, int16_t& vz, int32_t speed, int32_t angle) {
    // A full turn is 4096 units, and rcos and rsin return 4096 for one: speed 20 at angle 1024
    // gives vx 0 and vz 20.
    vx = RoomS16(speed * rcos(angle) / 4096);
    vz = RoomS16(speed * rsin(angle) / 4096);
}

// The bouncing step the glint bouncers and the bomb's debris share: damped
// sideways, falling, thrown back up at the floor.
void Bounce(int16_t& x, int16_t& y, int16_t& z, int16_t& vx, int16_t& vy, int16_t& vz) {
    x = RoomS16(x + vx);
    y = RoomS16(y + vy);
    z = RoomS16(z + vz);
    // Integer division takes at least 1 from a speed that is not 0, so pieces come to rest
    // sideways: 20 becomes 19, 1 becomes 0.
    vx = RoomS16(vx * 31 / 32);
    vz = RoomS16(vz * 31 / 32);
    // A piece that lands with vy 20 is less than 20 below the floor and leaves with -24, so its
    // next move brings it above again. Without the extra 4 it could still be at the floor then,
    // and its speed would flip once more.
    vy = RoomS16(y < g_RoomFloorY ? vy + 4 : -vy - 4);
}

// Fills only the position, counter and kind; the caller sets the motion and the remaining fields.
// Null means that no slot was to be had, and callers stop or skip.
template <typename T>
T* Spawn(int16_t kind, const GteShortVector& at) {
    T* p = RoomAttack_Take<T>();
    if (p == nullptr) return nullptr;
    p->x = at.vx;
    p->y = at.vy;
    p->z = at.vz;
    p->counter = 0;
    p->kind = kind;
    return p;
}

void FloorShadow(int32_t x, int32_t z, int32_t cell, int32_t column, int32_t scale) {
    RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16);
    const GteShortVector at{RoomS16(x), RoomS16(g_RoomFloorY), RoomS16(z), 0};
    const GteRotation flat = RoomAttack_Flat();
    RoomAttack_Quads(at, scale, scale, cell, RoomAttack_Clut(column, 2), 2, 128, &flat);
}

void DrawOpaqueModel(FieldTexturedModel* model, int32_t column, const GteShortVector& angles,
                     const GteShortVector& at, int32_t scale) {
    FieldFx_ModelSetTexture(FieldFx_TexturePage(3), RoomAttack_Clut(column, 3));
    FieldFx_ModelSetSemiTrans(0);
    RoomLib_DrawModelPlaced(model, angles, at, scale, scale, scale, 128);
}

}  // namespace

void RoomM086_ResetModule() {
    g_RoomM086ControllerParams = RoomM086ControllerParams{};
    g_RoomM086BounceGlintParams = RoomM086BounceGlintParams{};
    g_RoomM086SeekerModelA = nullptr;
    g_RoomM086SeekerModelB = nullptr;
}

intptr_t RoomM086_SetBounceGlintParams(int32_t command, intptr_t a, intptr_t b, intptr_t) {
    if (command == 1) {
        g_RoomM086BounceGlintParams.scale = 4096;
        g_RoomM086BounceGlintParams.a = int32_t(a);
        g_RoomM086BounceGlintParams.b = int32_t(b);
    }
    return reinterpret_cast<intptr_t>(&g_RoomM086BounceGlintParams);
}

// Command 1 leaves count as it was and command 2 touches nothing else, so they can come in either
// order. The values stay until they are set again or the module is reset, which puts count back to
// 0.
intptr_t RoomM086_SetControllerParams(int32_t command, intptr_t a, intptr_t b, intptr_t c) {
    if (command == 1) {
        g_RoomM086ControllerParams.size = int32_t(a);
        g_RoomM086ControllerParams.speed = int32_t(b);
        g_RoomM086ControllerParams.spacing = int32_t(c);
    } else if (command == 2) {
        g_RoomM086ControllerParams.count = int32_t(a);
    }
    return reinterpret_cast<intptr_t>(&g_RoomM086ControllerParams);
}

int32_t RoomM086_BounceGlint(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM086GlintEmitterRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        // The source is the point on the floor below the joint, taken once, so it stays where it
        // began when the owner moves on.
        const GteShortVector at = JointPoint();
        r.x = at.vx;
        r.y = RoomS16(g_RoomFloorY);
        r.z = at.vz;
        r.spare = 0;
        RoomAttack_OwnerSound(1401);
        return RoomAttack_List(sizeof(RoomM086Glint), kGlints, RoomM086_BounceGlintCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 16, 32, 32);
        return 0;
    }
    const GteShortVector origin{r.x, r.y, r.z, 0};
    // Up to 6 ring sparks, 6 bouncers and 21 single sparks are asked for in 22 steps, 33 for 24
    // slots, and no glint runs out in that time, so a null from Spawn is an ordinary case. A spark
    // from age 22 would last to about 46 and a bouncer from age 4 to about 36, well before the
    // task ends at 69.
    if (age >= 1 && age <= 22) {
        // Shared by everything spawned in this step, so the single spark at ages 2 to 4 leaves in
        // the first bouncer's direction.
        const int32_t start = RoomAttack_Rand();
        if (age == 1) {
            for (int i = 0; i < 6; ++i) {
                RoomM086Glint* g = Spawn<RoomM086Glint>(kRoomM086Spark, origin);
                if (g == nullptr) break;
                // Six directions 682 apart cover 4092 of the 4096 units in a turn, an even ring.
                // Speeds run from 7 to 22.
                Aim(g->vx, g->vz, (RoomAttack_Rand() & 15) + 7, start + 682 * i);
                g->vy = RoomS16(-14 - (RoomAttack_Rand() & 15));
                g->variant = 0;  // the ring's sparks are all of the steady kind
            }
        }
        if (age >= 2 && age <= 4) {
            for (int i = 0; i < 2; ++i) {
                RoomM086Glint* g = Spawn<RoomM086Glint>(kRoomM086Bouncer, origin);
                if (g == nullptr) break;
                Aim(g->vx, g->vz, (RoomAttack_Rand() & 31) + 24, start + 2730 * i);
                g->vy = RoomS16(-24 - (RoomAttack_Rand() & 31));
                g->variant = RoomS16(RoomAttack_Rand() & 1);
            }
        }
        if (age >= 2) {
            if (RoomM086Glint* g = Spawn<RoomM086Glint>(kRoomM086Spark, origin)) {
                g->x = RoomS16(g->x + (RoomAttack_Rand() & 255) - 128);
                g->z = RoomS16(g->z + (RoomAttack_Rand() & 255) - 128);
                int32_t speed = 0;
                // Odd ages throw high and wide, vy -30 to -61 with speed 7 to 22; even ages stay
                // low, vy -8 to -23 with speed 3 to 11.
                if (age & 1) {
                    speed = (RoomAttack_Rand() & 15) + 7;
                    g->vy = RoomS16(-30 - (RoomAttack_Rand() & 31));
                } else {
                    speed = ((RoomAttack_Rand() & 15) + 7) / 2;
                    g->vy = RoomS16(-8 - (RoomAttack_Rand() & 15));
                }
                Aim(g->vx, g->vz, speed, start);
                g->variant = RoomS16(RoomAttack_Rand() & 1);
            }
        }
    }
    // The glints still alive end with it.
    return age >= 69 ? FIELDFX_TASK_END : 0;
}

int32_t RoomM086_BounceGlintCallback(int32_t mode, void* data, intptr_t argument) {
    auto& g = *static_cast<RoomM086Glint*>(data);
    const int32_t scale = GlintParams(argument).scale;
    if (mode == FIELDFX_TASK_STEP) {
        ++g.counter;
        // Sparks gain 1 downwards each step and take no notice of the floor; only bouncers are
        // turned back by it.
        if (g.kind == kRoomM086Spark) {
            g.x = RoomS16(g.x + g.vx);
            g.y = RoomS16(g.y + g.vy);
            g.z = RoomS16(g.z + g.vz);
            g.vy = RoomS16(g.vy + 1);
            return g.counter >= 24 ? 1 : 0;
        }
        Bounce(g.x, g.y, g.z, g.vx, g.vy, g.vz);
        return g.counter >= 32 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at{g.x, g.y, g.z, 0};
    if (g.kind == kRoomM086Spark) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
        // Reaches zero just as the spark's life runs out: count 0 gives 4096 / 32 = 128, count 24
        // gives rcos(1024) = 0.
        const int32_t intensity = rcos(g.counter * 128 / 3) / 32;
        const uint16_t clut = RoomAttack_Clut(0);
        if (g.variant == 1) {
            RoomAttack_Quads(at, scale, scale, Cells() * (g.counter / 6), clut, 2, intensity);
        } else {
            RoomAttack_Quads(at, scale * 3 / 2, scale * 3 / 2, Cells() * ((g.counter / 2) & 3), clut, 1, intensity);
        }
        return 0;
    }
    RoomAttack_SpriteBlock(16, 1, 3, 0, 3, -1, -1, 16, 16);
    const GteRotation turn = RoomAttack_Turn(g_FieldFxCurrentAge * 128);
    RoomAttack_Quads(at, scale * 3 / 2, scale * 3 / 2, g.variant * Cells() + 26, RoomAttack_Clut(112, 3), 255, 128,
                     &turn);
    return 0;
}

int32_t RoomM086_SeekerController(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomM086SeekerRec*>(record);
    const RoomM086ControllerParams& params = SeekerParams(argument);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        const GteShortVector at = JointPoint();
        r.x = at.vx;
        r.y = at.vy;
        r.z = at.vz;
        r.spare = r.spare2 = 0;
        const GteMatrix owner = RoomFx_JointCopy(RoomAttack_Owner(), 0);
        GteShortVector v{};
        // The throw is turned with joint 0 and then gets 24 upwards whatever the pose.
        ApplyMatrixSV(&owner, &g_RoomM086LaunchVelocity, &v);
        r.vx = v.vx;
        r.vy = RoomS16(v.vy - 24);
        r.vz = v.vz;
        r.phase = 0;
        r.counter = 0;
        // The burst aims its seekers by these angles, so they follow the pose at launch and not
        // the one at the burst.
        r.look = RoomAttack_JointAngles(0);
        RoomAttack_LaunchOwner();
        g_RoomM086SeekerModelA = RoomLib_ModuleModel(kRoomM086BombModelKey);
        g_RoomM086SeekerModelB = RoomLib_ModuleModel(kRoomM086SeekerModelKey);
        RoomAttack_OwnerSound(1399);
        return RoomAttack_List(sizeof(RoomM086SeekerParticle), kSeekerParticles, RoomM086_SeekerCallback);
    }
    const GteShortVector at{r.x, r.y, r.z, 0};
    // Dividing first rounds down: size 4096 gives z 204, and z * 20 below is 4080.
    const int32_t z = params.size / 20;
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 4, -1, -1);
        if (r.phase == 0) {
            const GteShortVector turn{r.look.vx, r.look.vy, RoomS16(r.counter * 128 + r.look.vz), 0};
            DrawOpaqueModel(g_RoomM086SeekerModelA, 16, turn, at, z);
            FloorShadow(r.x, r.z, Cells() + 253, 128, z * 20);
        } else if (r.phase == 1) {
            RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
            RoomAttack_Quads(at, z * 20, z * 20, r.counter * Cells() + 32, RoomAttack_Clut(128, 3), 1, 128);
        }
        return 0;
    }
    ++r.counter;
    if (r.phase == 0) {
        r.x = RoomS16(r.x + r.vx);
        r.y = RoomS16(r.y + r.vy);
        r.z = RoomS16(r.z + r.vz);
        r.vx = RoomS16(r.vx * 31 / 32);
        r.vz = RoomS16(r.vz * 31 / 32);
        r.vy = RoomS16(r.vy + 5);
        const GteShortVector now{r.x, r.y, r.z, 0};
        if (age == 1) {
            for (int i = 0; i < 6; ++i) {
                RoomM086SeekerParticle* f = Spawn<RoomM086SeekerParticle>(kRoomM086Flash, now);
                if (f == nullptr) break;
                f->x = RoomS16(f->x + (RoomAttack_Rand() & 127) - 64);
                f->y = RoomS16(f->y + (RoomAttack_Rand() & 127) - 64);
                f->z = RoomS16(f->z + (RoomAttack_Rand() & 127) - 64);
                f->a = f->b = f->c = 0;
            }
        }
        // Tested after the move: with the floor at 0, a y of -520 flies on and -514 bursts. It
        // happens once, since the phase leaves 0 in the same step.
        if (r.y >= g_RoomFloorY - kBurstAbove) {
            const int32_t start = RoomAttack_Rand();
            for (int i = 0; i < 6; ++i) {
                RoomM086SeekerParticle* d = Spawn<RoomM086SeekerParticle>(kRoomM086Debris, now);
                if (d == nullptr) break;
                // Debris keeps its velocity in a, b and c, while seekers keep angles there, so
                // code that reads these fields has to check the kind first.
                Aim(d->a, d->c, (RoomAttack_Rand() & 31) + 16, start + 682 * i);
                d->b = RoomS16(-8 - (RoomAttack_Rand() & 15));
            }
            const int32_t n = params.count;
            // Debris can take six of the 14 slots, which leaves eight for seekers, or fewer while
            // the first flashes are still alive. A count of 0 gives none.
            for (int32_t i = 0; i < n; ++i) {
                RoomM086SeekerParticle* s = Spawn<RoomM086SeekerParticle>(kRoomM086Seeker, now);
                if (s == nullptr) break;
                s->a = RoomS16(r.look.vx - 200);
                // The fan starts n * spacing / 2 before the look angle: 3 seekers with a spacing
                // of 200 get the offsets -300, -100 and 100.
                s->b = RoomS16(r.look.vy - n * params.spacing / 2 + i * params.spacing);
                s->c = r.look.vz;
            }
            r.phase = 1;
            r.counter = 0;
        }
        return 0;
    }
    // The burst sprite is shown for counts 0 to 6; after that the task draws nothing itself and
    // stays for 64 more steps, which gives the list time to play out.
    if (r.phase == 1) {
        if (r.counter >= 7) {
            r.phase = 2;
            r.counter = 0;
        }
        return 0;
    }
    // Seekers that never come down end with it.
    return r.counter >= 64 ? FIELDFX_TASK_END : 0;
}

int32_t RoomM086_SeekerCallback(int32_t mode, void* data, intptr_t argument) {
    auto& p = *static_cast<RoomM086SeekerParticle*>(data);
    const RoomM086ControllerParams& params = SeekerParams(argument);
    const int32_t s = params.size / 8;
    const GteShortVector at{p.x, p.y, p.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.kind) {
        case kRoomM086Seeker: {
            ++p.counter;
            GteShortVector angles{p.a, p.b, p.c, 0};
            GteShortVector v{};
            FieldFx_AnglesToVector(&angles, int16_t(params.speed), &v);
            p.x = RoomS16(p.x + v.vx);
            p.y = RoomS16(p.y + v.vy);
            p.z = RoomS16(p.z + v.vz);
            const GteShortVector now{p.x, p.y, p.z, 0};
            bool flash = p.y >= g_RoomFloorY;
            // The reach follows the size: 4096 gives s 512 and a value of 41. The result of the
            // hit is not looked at; the seeker becomes a flash either way, so it strikes at most
            // once.
            if (p.y >= g_RoomFloorY - kBurstAbove && RoomAttack_PlayerWithin(now, s * 41 / 512)) {
                RoomAttack_Hit(kRoomHitCounter17);
                flash = true;
            }
            // The slot is reused in place, and the counter starts over so that the flash gets its
            // full eight steps. The old angles stay in a, b and c, which a flash does not read.
            if (flash) {
                p.kind = kRoomM086Flash;
                p.counter = 0;
            }
            return 0;
        }
        case kRoomM086Flash:
            ++p.counter;
            p.y = RoomS16(p.y - 6);
            return p.counter >= 8 ? 1 : 0;
        default:
            ++p.counter;
            Bounce(p.x, p.y, p.z, p.a, p.b, p.c);
            return p.counter >= 32 ? 1 : 0;
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    switch (p.kind) {
    case kRoomM086Seeker: {
        const GteShortVector turn{RoomS16(p.a + 2048), p.b, RoomS16(p.counter * 256), 0};
        DrawOpaqueModel(g_RoomM086SeekerModelB, 32, turn, at, s);
        FloorShadow(p.x, p.z, 232, 80, s * 8);
        return 0;
    }
    case kRoomM086Flash:
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16);
        RoomAttack_Quads(at, s * 8, s * 8, p.counter * Cells() + 200, RoomAttack_Clut(16, 2), 1, 128);
        return 0;
    default: {
        RoomAttack_SpriteBlock(16, 1, 3, 0, 3, -1, -1, 16, 16);
        const GteRotation turn = RoomAttack_Turn(g_FieldFxCurrentAge * 128);
        // Debris has a fixed size, about a third of 4096, and does not follow params.size.
        RoomAttack_Quads(at, 1365, 1365, 26, RoomAttack_Clut(16, 3), 1, 128, &turn);
        return 0;
    }
    }
}
