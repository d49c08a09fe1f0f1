// The floor walker class.
#include "room_lib/room_walker.h"

#include "battle/battle.h"
#include "field/collision.h"
#include "fieldfx/actor_matrix.h"
#include "fieldfx/effect_geometry.h"
#include "libgte/libgte.h"
#include "room_lib/room_lib.h"
#include "script/script.h"

namespace {

// Runs an actor that first rides on a leader actor's matrix 4 and later hops across the floor by
// itself. Setup picks the riding callback and configuration supplies the leader, speed and hop
// values. Each update calls the current callback, which moves the actor, and then builds the model
// matrix from the result. The riding callback hands over to the walking one when the leader's
// animation passes frame 2 in its release mode. Both halves share the rest counter: the walker
// sets it on landing, and the update counts it down while squashing the model.
constexpr uint32_t kWalkerActorFlags = 0x10002;
constexpr uint16_t kNoShadowRender = 0x400;
constexpr uint32_t kWasHit = ACTOR_ROLLED_BACK;  // 0x40000
constexpr int kLeaderMatrix = 4;
constexpr uint8_t kLeaderReleaseMode = 7;
constexpr int32_t kFieldHp = 44, kFieldHpMax = 45, kField95 = 95;

RoomFloorWalkerState* StateOf(RoomEnt* ent) { return RoomEnt_State<RoomFloorWalkerState>(ent); }

// Clears the caller's signal word as well as requesting the end, so the word must stay valid for
// as long as the process can run.
int32_t Finish(RoomEnt* ent) {
    ent->state = PM_STATE_END_REQUESTED;
    RoomFloorWalkerState* s = StateOf(ent);
    if (s->sub.signal != nullptr) *s->sub.signal = 0;
    return 0;
}

MATRIX Identity() {
    MATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    return m;
}

// The unsigned casts and the mask keep a negative x out of z's half: x = -1, z = 2 packs to
// 0x0002FFFF.
int32_t Packed(int32_t x, int32_t z) { return int32_t((uint32_t(x) & 0xFFFF) | (uint32_t(z) << 16)); }

// The first floor edge the point lies outside of, or -1.
int32_t OutsideEdge(int32_t x, int32_t z) {
    const int32_t n = g_FloorPolygonVertexCount;
    if (g_FloorPolygonVertices == nullptr || n <= 0) return -1;
    for (int32_t i = 0; i < n; ++i) {
        const PolygonVertex& cur = g_FloorPolygonVertices[i];
        // Edge i runs from vertex i - 1 to vertex i; the modulo joins the last vertex to the first
        // for edge 0.
        const PolygonVertex& prev = g_FloorPolygonVertices[(i + n - 1) % n];
        // Zero passes, so a point exactly on an edge counts as inside. The test relies on a convex
        // polygon wound in one direction.
        if (NormalClip(Packed(x, z), Packed(cur.x, cur.z), Packed(prev.x, prev.z)) < 0) return i;
    }
    return -1;
}

}  // namespace

// Mirrors a heading in an edge, with 4096 to a full turn: an edge at 512 turns heading 0 into
// 1024. An edge taken from its other end gives the same answer, because a half turn doubles to a
// full one.
uint16_t RoomLib_ReflectOnEdge(int32_t dx, int32_t dz, uint16_t angle) {
    const int32_t r = ratan2(dx, dz);
    int32_t e = r & 0xFFF;
    if (r & 0x800) e -= 2048;
    return uint16_t((2 * e - angle) & 0xFFF);
}

void RoomLib_InitHandlerG(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomFloorWalkerState* s = StateOf(ent);
    s->flags = 3;
    s->started = 0;
    s->enabled = int8_t(255);
    s->sub.signal = nullptr;
    s->active = 0;
    s->variant = -1;
    s->frame = -1;
    s->rest = 0;
    s->turning = 0;
    // The slot keeps whatever its last process left: a walker that is never
    // told its leader, or its step and hop, must not ride or walk on those.
    s->leader = nullptr;
    s->speed = 0;
    s->hopVelocity = 0;
    s->gravity = 0;
    s->restTime = 0;
    s->sub.cb = &RoomLib_HandlerG;
    if (ent->link != nullptr) {
        ent->link->flags |= kWalkerActorFlags;
        ent->link->render_object.flags_9C |= kNoShadowRender;
    }
}

int32_t RoomLib_ConfigureHandlerG(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t c) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomFloorWalkerState* s = StateOf(ent);
    switch (op) {
    case 0:
        // The leader must be set before the first update, since the riding callback ends the
        // process without one.
        s->leader = Script_FindActor(int32_t(a), int32_t(b));
        if (s->leader == nullptr) Finish(ent);
        break;
    case 4: s->speed = int32_t(a); break;
    case 12:
        s->hopVelocity = int32_t(a);
        s->gravity = int32_t(b);
        s->restTime = uint16_t(c);
        break;
    case 25:
        if (query != 0) {
            s->sub.signal = reinterpret_cast<int32_t*>(a);
            if (s->sub.signal != nullptr) *s->sub.signal = 1;
        }
        break;
    default: break;
    }
    return 0;
}

int32_t RoomLib_ReleaseHandlerG(PmSlotHeader* slot) { return Finish(RoomEnt_Of(slot)); }

int32_t RoomLib_HandlerG(RoomEnt* ent) {
    RoomFloorWalkerState* s = StateOf(ent);
    FieldActor* self = ent->link;
    FieldActor* leader = s->leader;
    if (leader == nullptr) return Finish(ent);
    if (const RenderMatrix* m = FieldFx_ActorMatrix(leader, kLeaderMatrix); m != nullptr && self != nullptr) {
        self->pos_x = m->translation[0] << 16;
        self->pos_y = m->translation[1] << 16;
        self->pos_z = m->translation[2] << 16;
    }
    if (self != nullptr) {
        self->rot_x = leader->rot_x;
        self->rot_y = leader->rot_y;
        self->rot_z = leader->rot_z;
    }
    // Compares this frame with the previous one to catch the crossing from 2 to 3. The new
    // callback takes effect at the next update and no longer looks at the leader, so the walker
    // can outlive it.
    if (leader->mode == kLeaderReleaseMode && leader->anim.parts.frame > 2 && (leader->anim_prev >> 16) <= 2)
        s->sub.cb = &RoomLib_HandlerGFloorWalker;
    // While still riding, the actor shares its leader's fate: once the leader's HP is gone, its
    // own fields are zeroed and the process ends.
    if (leader->state != nullptr && Battle_GetEnemyContextField(leader, kFieldHp) > 0) return 0;
    if (leader->state != nullptr && self != nullptr) {
        Entity_WriteFieldByCmd(self, kFieldHpMax, 0);
        Entity_WriteFieldByCmd(self, kFieldHp, 0);
        Entity_WriteFieldByCmd(self, kField95, 0);
    }
    return Finish(ent);
}

int32_t RoomLib_HandlerGFloorWalker(RoomEnt* ent) {
    RoomFloorWalkerState* s = StateOf(ent);
    FieldActor* a = ent->link;
    if (a == nullptr) return 0;
    if (s->started == 0) {
        s->started = 1;
        s->angle = uint16_t(a->rot_y);
        a->flags &= ~kWasHit;
        a->motion_y = 0;
        a->gravity_y = 0;
        s->velocity = s->hopVelocity;
    }
    if (a->mode < 2) return 0;
    // Handled before the rest check, so a hit taken while resting still reverses the next hop.
    if (a->flags & kWasHit) {
        s->angle = uint16_t((s->angle + 2048) & 0xFFFF);
        a->flags &= ~kWasHit;
    }
    if (s->rest > 0) return 0;

    int32_t cx = a->pos_x, cz = a->pos_z;
    // The first try uses the current heading and the second a heading mirrored in the edge it
    // crossed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        MATRIX m = Identity();
        RotMatrixY(int32_t(s->angle) + 2048, &m);
        // The shift drops 16.16 speed to 4 fraction bits so it fits a short; the shift by 12 below
        // restores it. A speed of 0x80000, 8 units, becomes 128 and comes back as 0x80000.
        const SVECTOR v{0, 0, int16_t(s->speed >> 12), 0};
        VECTOR step{};
        ApplyMatrix(&m, &v, &step);
        cx = a->pos_x + (step.vx << 12);
        cz = a->pos_z + (step.vz << 12);
        const int32_t edge = OutsideEdge(cx >> 16, cz >> 16);
        if (edge < 0) {
            s->turning = 1;
            break;
        }
        if (s->turning != 1) {
            // Not yet inside the floor, or both tries failed last time: aim at the player instead
            // of bouncing. The half turn here cancels the one added when stepping. The step
            // already worked out is still taken, so the new heading counts from the next move.
            const Vec3Fixed from{a->pos_x, 0, a->pos_z};
            const Vec3Fixed to{g_PlayerEntity != nullptr ? g_PlayerEntity->pos_x : 0, 0,
                               g_PlayerEntity != nullptr ? g_PlayerEntity->pos_z : 0};
            s->angle = uint16_t((FieldFx_VecToAngle(&from, &to) + 2048) & 0xFFF);
            break;
        }
        const int32_t n = g_FloorPolygonVertexCount;
        const PolygonVertex& cur = g_FloorPolygonVertices[edge];
        const PolygonVertex& prev = g_FloorPolygonVertices[(edge + n - 1) % n];
        s->angle = RoomLib_ReflectOnEdge(cur.x - prev.x, cur.z - prev.z, s->angle);
        if (attempt == 1) s->turning = 0;
    }
    a->pos_x = cx;
    a->pos_z = cz;

    a->pos_y += s->velocity;
    // Smaller y is higher. The first flight starts with +hopVelocity and later ones with
    // -hopVelocity, so a positive value means a drop first and upward hops after each landing.
    if ((a->pos_y >> 16) < g_RoomFloorY) {
        s->velocity += s->gravity;
    } else {
        a->pos_y = g_RoomFloorY << 16;
        s->velocity = -s->hopVelocity;
        s->rest = int16_t(s->restTime);
    }
    return 0;
}

int32_t RoomLib_UpdateHandlerG(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    RoomFloorWalkerState* s = StateOf(ent);
    if (s->sub.cb != nullptr) s->sub.cb(ent);
    FieldActor* a = ent->link;
    if (a == nullptr) return 0;
    RenderMatrix& model = a->render_object.model_matrix;
    model.translation[0] = a->pos_x >> 16;
    model.translation[1] = a->pos_y >> 16;
    model.translation[2] = a->pos_z >> 16;
    MATRIX m{};
    const SVECTOR rot{a->rot_x, a->rot_y, a->rot_z, 0};
    RotMatrixYXZ(&rot, &m);
    const VECTOR uniform{a->move_speed, a->move_speed, a->move_speed, 0};
    ScaleMatrix(&m, &uniform);
    // Half a sine wave over the rest: with restTime 8 and rest 4 the angle is 1024, giving 1.5
    // times the width and half the height. The restTime test also guards the division.
    if (s->rest > 0 && s->restTime > 0) {
        const int32_t sq = rsin((((int32_t(s->restTime) - s->rest) << 11) / int32_t(s->restTime)) & 0xFFF);
        const VECTOR squash{4096 + sq / 2, 4096 - sq / 2, 4096 + sq / 2, 0};
        ScaleMatrix(&m, &squash);
        --s->rest;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) model.rotation[i][j] = m.m[i][j];
    return 0;
}

extern const PmCommand g_RoomFloorWalkerHandlers = {
    &RoomLib_ClassNop0,
    &RoomLib_InitHandlerG,
    &RoomLib_ConfigureHandlerG,
    nullptr,
    &RoomLib_UpdateHandlerG,
    &RoomLib_ReleaseHandlerG,
    &RoomLib_ClassNop6,
};
