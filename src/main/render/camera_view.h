// What the camera's files share about the current view: its entry of the
// room's view table and the projection through it.
#pragma once

#include <cstdint>

#include "render/camera.h"

namespace camera_view {

// The view table entry `index` of the loaded room geometry block, copied out;
// false when there is no block or the entry does not lie inside the table and
// the loaded block.
bool Read(int32_t index, CameraViewport* out);

// Half the background width and height of the current view (`groupSelect`),
// truncated; (0, 0) when the room holds no such view.
void HalfSize(int32_t* half_width, int32_t* half_height);

// The screen point of the world point (x, y, z) (whole units, each taken as
// 16 bits) seen through the current view with the screen centre (160, 112)
// as offset, projected by the geometry unit (RTPS).
void Project(int32_t x, int32_t y, int32_t z, int32_t* sx, int32_t* sy);

}  // namespace camera_view
