// Leaving the title screen.
#pragma once

#include <cstdint>

// The scene codes the title's results lead to.
inline constexpr int32_t SCENE_CODE_TUTORIAL = static_cast<int32_t>(0xA80651C8u);

// Leaves the title screen with its result: clears video memory, resets the
// work areas and fades out; result 1 requests the new game's scene, 3 the
// tutorial's, any other keeps the scene already requested.
void Draw_InitDisplay(int result);
