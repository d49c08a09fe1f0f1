// The glow-sprite state shared by the effects: the corners of the current
// sprite cell, which the sprite hit test places in the ground plane.
#pragma once

#include "math/geometry.h"

// (-16w, -16h, 0), (16w, -16h, 0), (-16w, 16h, 0), (16w, 16h, 0) for a cell of
// w x h texels; all zero until a cell size is set.
extern GteShortVector g_FieldFxCellQuad[4];
