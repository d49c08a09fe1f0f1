// The travel-map scene.
#pragma once

// Runs the travel map until the player has chosen a destination (the next
// room's scene code is then requested): 0, or negative.
int FxCommon_RunFrameLoop();
