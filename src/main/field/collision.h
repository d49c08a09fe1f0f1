// Floor collision: the room's runtime collision record.
#pragma once

struct FieldActor;

void Entity_RelocateSceneData();
// Places a new or teleported actor on the floor.
void Entity_FindFloor(FieldActor* actor);
