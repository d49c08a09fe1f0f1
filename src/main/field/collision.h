// Floor collision: the room's floor triangles, the polygons that scripts give
// (door areas, the wall polygon, the effect floor polygon) and the placing of
// actors on the floor.
#pragma once

#include <cstdint>

struct FieldActor;

// A polygon corner as scripts store it: a 16.16 x and z, each split into its
// fraction and its integer half.
struct PolygonVertex {
    uint16_t xFraction;
    int16_t x;
    uint16_t zFraction;
    int16_t z;
};
static_assert(sizeof(PolygonVertex) == 8);

// Floor triangle vertices: x, z in a flat room, x, y, z in a sloped one.
struct CollisionVertexXZ {
    int16_t x, z;
};
static_assert(sizeof(CollisionVertexXZ) == 4);

struct CollisionVertexXYZ {
    int16_t x, y, z;
};
static_assert(sizeof(CollisionVertexXYZ) == 6);

// Edge j runs from vertex j-1 to vertex j (edge 0 from vertex 2 to vertex 0);
// a neighbour of 0xFFFF means none.
struct CollisionTriangleLinks {
    uint16_t vertices[3];
    uint16_t edgeIds[3];
    uint16_t neighbours[3];
    uint16_t reserved;
};
static_assert(sizeof(CollisionTriangleLinks) == 20);

// Bit 0x80 of a triangle's `kind`: blocked (an edge into it is a boundary).
inline constexpr uint8_t kCollisionTriangleBlocked = 0x80;

// Triangle record of a flat room (no plane table).
struct CollisionTriangleXZ {
    uint8_t kind;
    uint8_t region;
    CollisionTriangleLinks links;
};
static_assert(sizeof(CollisionTriangleXZ) == 22);

// Triangle record of a sloped room (with a plane table).
struct CollisionTriangleXYZ {
    uint8_t kind;
    uint8_t region;
    uint16_t plane;
    int32_t distance;
    CollisionTriangleLinks links;
};
static_assert(sizeof(CollisionTriangleXYZ) == 28);

// Floor plane of sloped triangles (16.16).
struct CollisionPlane {
    int32_t a;
    int32_t inverseB;
    int32_t c;
};
static_assert(sizeof(CollisionPlane) == 12);

struct RampEdgeLength {
    uint16_t fraction;
    int16_t integer;
};

// Edge record, indexed by edge id: its length and the unit direction from its
// lower-numbered vertex to its higher-numbered one (16.16).
struct RampEdge {
    union {
        int32_t value;
        RampEdgeLength parts;
    } length;
    int32_t directionX;
    int32_t directionZ;
};
static_assert(sizeof(RampEdge) == 12);

// Region records. A flat region gives its triangles one height; a sloped
// room's triangles take their height from their planes. The triangle indices
// (u16 x `triangleCount`) follow the record.
struct CollisionFlatRegion {
    int16_t height;
    uint16_t triangleCount;
};
static_assert(sizeof(CollisionFlatRegion) == 4);

struct CollisionPlaneRegion {
    uint16_t reserved[2];
    uint16_t triangleCount;
};
static_assert(sizeof(CollisionPlaneRegion) == 6);

// One end of the boundary edge found last (whole units).
struct FloorEdgePoint {
    int16_t x, z;
};
static_assert(sizeof(FloorEdgePoint) == 4);

// The room's floor collision data, relocated at room start.
struct CollisionDatabase {
    uint16_t regionCount;
    uint16_t triangleCount;
    uint16_t planeCount;
    uint16_t visitedBits;
    uint32_t visitedWordCount;  // visitedBits / 32 + 1
    uint8_t* vertices;          // CollisionVertexXYZ with planes, else CollisionVertexXZ
    uint8_t* triangles;         // CollisionTriangleXYZ with planes, else CollisionTriangleXZ
    CollisionPlane* planes;     // null in a flat room
    RampEdge* rampEdges;
    void** regions;             // region records by number
    uint32_t rampEdgeCount;     // edge records that lie inside the block
};

inline constexpr int kFloorEdgeVisitedWords = 2048;
inline constexpr int kCollisionRegionSlots = 65535;

// The current room's collision data, null when the room has none.
extern CollisionDatabase* g_CollisionDb;
// The record `g_CollisionDb` points at while the room has collision data.
extern CollisionDatabase g_CollisionRuntime;
extern CollisionPlane* g_CollisionPlaneTable;
extern void** g_RegionHeightTable;  // the region records
extern RampEdge* g_SceneDataTable2;  // the edge records
extern void* g_CollisionRegions[kCollisionRegionSlots];
// Radius of the current floor or wall query, whole units.
extern uint16_t g_CollisionRadius;
// One bit per edge id: edges already looked at by the current query.
extern uint32_t g_FloorEdgeVisitedBitmap[kFloorEdgeVisitedWords];
// The last boundary edge found: its end points, bounding box and edge id.
extern FloorEdgePoint g_FloorBlockedEdges[2];
extern int16_t g_FloorBlockedEdgeMinX, g_FloorBlockedEdgeMaxX, g_FloorBlockedEdgeMinZ, g_FloorBlockedEdgeMaxZ;
extern uint16_t g_FieldCollisionTriIndex;

// The effect floor polygon and the wall polygon that scripts set; a count of 0
// means none.
extern PolygonVertex* g_FloorPolygonVertices;
extern int32_t g_FloorPolygonVertexCount;
extern PolygonVertex* g_EntityCollisionWallSlot;
extern int32_t g_EntityCollisionWallParam;

// Clears the collision state (subsystem start).
void Entity_ResetStateGlobals();
// Builds the runtime record from the room's collision block
// (`g_GameState.bank_reset_948`, `task_data_bytes` long); a missing or
// malformed block leaves the room without collision data.
void Entity_RelocateSceneData();
// Places a new or teleported actor on the floor.
void Entity_FindFloor(FieldActor* actor);
// Puts the actor on floor triangle `index`.
void Entity_ResolvePosition(FieldActor* actor, int32_t index);
// The player's wall-polygon slide.
void Entity_ApplyCollisionResponse(FieldActor* player);
// The actor's per-frame floor resolution.
void Entity_UpdateAndRender(FieldActor* actor);
// 1 when the point (x, z) (16.16) lies inside the polygon of `count` corners by
// the even-odd rule on integer parts, else 0.
int32_t Geo_PointInPoly(int32_t x, int32_t z, const PolygonVertex* corners, int32_t count);
// The same rule for a floor triangle of the current room and a point in
// whole units.
int32_t Geo_PointInTri(const void* triangle, int32_t x, int32_t z);
// The first edge of the polygon that the circle of radius `g_CollisionRadius`
// around (x, z) (whole units) touches, or -1.
int32_t Geo_FindNearestEdge(int32_t x, int32_t z, const PolygonVertex* corners, int32_t count);
// 1 when the circle of radius `g_CollisionRadius` around (x, z) (whole units)
// touches no boundary edge of the floor reached from `triangle`; 0 with the
// edge in the blocked-edge globals. The caller clears the visited bitmap.
int32_t Geo_ClipToFloorBoundary(int32_t x, int32_t z, void* triangle);
// The floor triangle that holds (x0, z0), found by following the movement
// from (x1, z1) across the edges from `triangle`; null when none.
void* Geo_ClipToFloorBoundarySub(void* triangle, void* previous, int32_t x0, int32_t z0, int32_t x1, int32_t z1);
// Slides the actor's movement along the last boundary edge found.
void Entity_SlideOnRamp(FieldActor* actor);
// Slides the actor's movement along edge `edge` of the polygon (the edge from
// corner edge - 1 to corner edge).
void Entity_SlideOnWall(FieldActor* actor, const PolygonVertex* corners, int32_t count, int32_t edge);
