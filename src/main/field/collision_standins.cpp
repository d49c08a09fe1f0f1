// Least body of the floor collision until it is written: no collision data.
#include "field/collision.h"
#include "lumo/standin.h"

LUMO_STANDIN void Entity_RelocateSceneData() {}
LUMO_STANDIN void Entity_FindFloor(FieldActor*) {}
LUMO_STANDIN void Entity_ResolvePosition(FieldActor*, int32_t) {}
LUMO_STANDIN void Entity_ApplyCollisionResponse(FieldActor*) {}
LUMO_STANDIN void Entity_UpdateAndRender(FieldActor*) {}
LUMO_STANDIN int32_t Geo_PointInPoly(int32_t, int32_t, const PolygonVertex*, int32_t) { return 0; }
