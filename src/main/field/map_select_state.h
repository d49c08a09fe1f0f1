// What the destination-map selection shares with its floor loads and moves
// (render/floor_layout.cpp): the selection state and the active layout
// record's positions.
//
// Nothing outside those two files includes this: the rest of the game sees
// field/map_select.h and render/floor_layout.h.
#pragma once

#include <cstdint>

#include "field/map_select.h"

namespace map_select {

inline FontGlyphSelectionState& S() { return g_FontSelectionState; }

// The kind of position `position` of the active record.
int32_t KindAt(int position);
// The active record's position count, at most kFloorPositions.
int PositionCount();
// Selects the entry position of kind value `kind` and returns its kind.
int32_t FindEntry(int kind);

}  // namespace map_select
