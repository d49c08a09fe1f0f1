// libFuzzer target: a room's floor collision block as Entity_RelocateSceneData
// takes it from the loaded room, then the floor walk on actors placed from
// the input: placing on the floor, placing on a given triangle, the
// per-frame resolution with a movement, the boundary query, the triangle
// search along the movement, and the wall polygon tests.
//
// Input: a header of kHeader bytes, then the collision block (copied into a
// buffer of exactly its size, as the room loader hands over the bytes from
// the block's start to the end of the room data).
//   byte 0       actor count - 1 (low 2 bits); bit 2: actor 0 is the player;
//                bit 3: the player slides along the wall polygon
//   byte 1       wall polygon corners (0-8)
//   bytes 2-3    reserved
//   4 actors x 16 bytes: x, z, y (s16, whole units), dx, dz (s16, the
//                frame's movement), triangle index (u16), move speed (u16,
//                4096 = 1.0), hit radius (u8), actor flags (u8: bit 0 the
//                actor is airborne, bit 1 it keeps off the floor)
//   8 corners x 4 bytes: x, z (s16) of the wall polygon
#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "field/movement.h"

namespace {

constexpr size_t kActors = 4, kActorBytes = 16, kCorners = 8;
constexpr size_t kHeader = 4 + kActors * kActorBytes + kCorners * 4;

int16_t S16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Actor flags the floor code reads.
constexpr uint32_t kAirborne = 0x02, kOffFloor = 0x80;

void SetUp(FieldActor* a, const uint8_t* in) {
    *a = FieldActor{};
    a->pos_x = a->base_x = int32_t(uint32_t(S16(in)) << 16);
    a->pos_z = a->base_z = int32_t(uint32_t(S16(in + 2)) << 16);
    a->pos_y = a->base_y = int32_t(uint32_t(S16(in + 4)) << 16);
    a->move_speed = U16(in + 12);
    a->render_object.hit_cylinder.radius = in[14];
    if (in[15] & 1) a->flags |= kAirborne;
    if (in[15] & 2) a->flags |= kOffFloor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    Entity_ResetStateGlobals();
    g_FieldMoveLock = 0;
    g_PlayerEntity = nullptr;
    std::vector<uint8_t> block(data + kHeader, data + size);
    g_GameState.bank_reset_948 = block.empty() ? nullptr : block.data();
    g_GameState.task_data_bytes = uint32_t(block.size());
    Entity_RelocateSceneData();

    const size_t count = 1 + (data[0] & 3);
    FieldActor actors[kActors];
    PolygonVertex corners[kCorners] = {};
    const int32_t cornerCount = data[1] % (kCorners + 1);
    for (size_t c = 0; c < kCorners; ++c) {
        const uint8_t* in = data + 4 + kActors * kActorBytes + 4 * c;
        corners[c] = PolygonVertex{0, S16(in), 0, S16(in + 2)};
    }
    g_EntityCollisionWallSlot = corners;
    g_EntityCollisionWallParam = cornerCount;
    g_FloorPolygonVertices = corners;
    g_FloorPolygonVertexCount = cornerCount;
    if (data[0] & 4) g_PlayerEntity = &actors[0];
    if (data[0] & 8) g_FieldMoveLock |= 0x04;

    for (size_t i = 0; i < count; ++i) {
        const uint8_t* in = data + 4 + i * kActorBytes;
        FieldActor* a = &actors[i];
        SetUp(a, in);
        // Placed as a new actor, then on the triangle the input names.
        Entity_FindFloor(a);
        const uint16_t triangle = U16(in + 10);
        if (g_CollisionDb && triangle < g_CollisionDb->triangleCount) Entity_ResolvePosition(a, triangle);
        const int32_t x = a->pos_x >> 16, z = a->pos_z >> 16;
        Geo_PointInPoly(a->pos_x, a->pos_z, corners, cornerCount);
        g_CollisionRadius = uint16_t((int32_t{a->move_speed} * a->render_object.hit_cylinder.radius) >> 12);
        Geo_FindNearestEdge(x, z, corners, cornerCount);
        if (a->collision_face) {
            Geo_PointInTri(a->collision_face, x, z);
            std::memset(g_FloorEdgeVisitedBitmap, 0, sizeof g_FloorEdgeVisitedBitmap);
            Geo_ClipToFloorBoundary(x, z, a->collision_face);
            Geo_ClipToFloorBoundarySub(a->collision_face, nullptr, x + S16(in + 6), z + S16(in + 8), x, z);
        }
        // One frame's movement and its resolution, twice: the second frame
        // starts from where the first left the actor (and the player's
        // contact with a boundary edge).
        for (int frame = 0; frame < 2; ++frame) {
            a->base_x = a->pos_x;
            a->base_y = a->pos_y;
            a->base_z = a->pos_z;
            a->pos_x += int32_t(uint32_t(S16(in + 6)) << 16);
            a->pos_z += int32_t(uint32_t(S16(in + 8)) << 16);
            if (a == g_PlayerEntity && (g_FieldMoveLock & 0x04)) Entity_ApplyCollisionResponse(a);
            Entity_UpdateAndRender(a);
        }
    }
    g_PlayerEntity = nullptr;
    g_GameState.bank_reset_948 = nullptr;
    g_GameState.task_data_bytes = 0;
    Entity_ResetStateGlobals();
    return 0;
}
