// Draw steps the small room modules repeat: an effect model placed by
// angles, a point and a scale with its colours scaled for the one draw, a
// texture page with another blend rate, and the palette rows that move 4
// further under the alternate palette.
#pragma once

#include <cstdint>

#include "fieldfx/effect_models.h"
#include "math/geometry.h"

// `model` (nothing for null) turned by the YXZ `angles`, scaled by
// (sx, sy, sz), at `at`, its colours x factor / 128 for this draw only.
void RoomLib_DrawModelPlaced(FieldTexturedModel* model, const GteShortVector& angles, const GteShortVector& at,
                             int32_t sx, int32_t sy, int32_t sz, int32_t factor);
// Texture id `id`'s page word with its blend rate set to `rate` (0-3).
uint16_t RoomLib_PageWithRate(int32_t id, int32_t rate);
// Row k, or k + 4 while the alternate palette is on.
int32_t RoomLib_AltRow(int32_t k);
