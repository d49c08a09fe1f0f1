// Actor contacts, player hits and timed statuses.
#pragma once

// The end-of-frame contact pass between every pair of actors.
void Scene_UpdateEntityPositions();
