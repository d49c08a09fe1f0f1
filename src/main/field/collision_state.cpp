// The floor collision's state that the rest of the field engine sets or reads:
// the room's collision data and the polygons that scripts give.
#include "field/collision.h"

CollisionDatabase* g_CollisionDb;
PolygonVertex* g_FloorPolygonVertices;
int32_t g_FloorPolygonVertexCount;
PolygonVertex* g_EntityCollisionWallSlot;
int32_t g_EntityCollisionWallParam;
