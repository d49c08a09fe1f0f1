// The floor collision's state that the rest of the field engine sets or reads:
// the room's collision data, the last boundary edge found and the polygons
// that scripts give. Kept apart from the floor resolution so that the
// subsystem start can clear it without linking the resolution in.
#include <cstring>

#include "field/collision.h"

CollisionDatabase* g_CollisionDb;
CollisionDatabase g_CollisionRuntime;
CollisionPlane* g_CollisionPlaneTable;
void** g_RegionHeightTable;
RampEdge* g_SceneDataTable2;
void* g_CollisionRegions[kCollisionRegionSlots];
uint16_t g_CollisionRadius;
uint32_t g_FloorEdgeVisitedBitmap[kFloorEdgeVisitedWords];
FloorEdgePoint g_FloorBlockedEdges[2];
int16_t g_FloorBlockedEdgeMinX, g_FloorBlockedEdgeMaxX, g_FloorBlockedEdgeMinZ, g_FloorBlockedEdgeMaxZ;
uint16_t g_FieldCollisionTriIndex;

PolygonVertex* g_FloorPolygonVertices;
int32_t g_FloorPolygonVertexCount;
PolygonVertex* g_EntityCollisionWallSlot;
int32_t g_EntityCollisionWallParam;

void Entity_ResetStateGlobals() {
    g_CollisionDb = nullptr;
    g_CollisionRuntime = CollisionDatabase{};
    g_CollisionPlaneTable = nullptr;
    g_RegionHeightTable = nullptr;
    g_SceneDataTable2 = nullptr;
    g_CollisionRadius = 0;
    // Every query clears the words it uses first; the whole bitmap is
    // cleared here all the same so that no stale bit outlives a run.
    std::memset(g_FloorEdgeVisitedBitmap, 0, sizeof g_FloorEdgeVisitedBitmap);
    std::memset(g_FloorBlockedEdges, 0, sizeof g_FloorBlockedEdges);
    g_FloorBlockedEdgeMinX = g_FloorBlockedEdgeMaxX = 0;
    g_FloorBlockedEdgeMinZ = g_FloorBlockedEdgeMaxZ = 0;
    g_FieldCollisionTriIndex = 0;
    // The polygons point into the last room's task block.
    g_FloorPolygonVertices = nullptr;
    g_FloorPolygonVertexCount = 0;
    g_EntityCollisionWallSlot = nullptr;
    g_EntityCollisionWallParam = 0;
}
