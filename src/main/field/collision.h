// Floor collision: the room's runtime collision record.
#pragma once

struct FieldActor;

void Entity_RelocateSceneData();
// Places a new or teleported actor on the floor.
void Entity_FindFloor(FieldActor* actor);
// The player's wall-polygon slide.
void Entity_ApplyCollisionResponse(FieldActor* player);
// The actor's per-frame floor resolution.
void Entity_UpdateAndRender(FieldActor* actor);
