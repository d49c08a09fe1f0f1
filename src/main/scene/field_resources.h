// Player banks, story-day scene object and field resources: stepped loaders
// (1 busy, 0 done, -1 error).
#pragma once

#include <cstdint>

int Scene_LoadEntityTexture();
int Scene_SetStoryDay(int32_t day);  // 1..8, or -1 for the pending day
int Scene_LoadEntityTextures();
