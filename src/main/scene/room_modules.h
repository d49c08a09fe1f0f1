// The resets of room-module state that binding a room's tables brings with it.
#pragma once

#include <cstdint>

// Resets chosen by map number alone, before any table is bound.
void SceneRoom_ResetBeforeBinding(int map);
// Resets tied to binding `table` to `slot` in `map`: first those of the map
// and slot, then those of the table itself.
void SceneRoom_ResetOnBind(int map, uint32_t slot, const void* table);
// One entry of a room's class directory, resolved to `table`: a slot below 85
// takes it as its process class, a higher one as task program slot - 85;
// then the resets of SceneRoom_ResetOnBind. The loader binds every entry in
// directory order after SceneRoom_ResetBeforeBinding.
void SceneRoom_BindTable(int map, uint32_t slot, const void* table);
