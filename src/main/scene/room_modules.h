// The resets of room-module state that binding a room's tables brings with it.
#pragma once

#include <cstdint>

// Resets chosen by map number alone, before any table is bound.
void SceneRoom_ResetBeforeBinding(int map);
// Resets tied to binding `table` to `slot` in `map`: first those of the map
// and slot, then those of the table itself.
void SceneRoom_ResetOnBind(int map, uint32_t slot, const void* table);
