// Floor collision: the room's runtime collision record.
#pragma once

void Entity_RelocateSceneData();
