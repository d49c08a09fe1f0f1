// The travel-map scene.
#pragma once

// What a failed run returns.
inline constexpr int kFxCommonSetUpFailed = -1;  // the scene could not be set up
inline constexpr int kFxCommonFrameFailed = -2;  // a frame's packet buffer failed

// Runs the travel map until the player has chosen a destination (the next
// room's scene code is then requested): 0, or one of the failures above.
int FxCommon_RunFrameLoop();
