/*
 * Finds a native table by binary search on one composite key.
 */
#include <algorithm>
#include <tuple>

#include "scene/room_bindings.h"

const void* SceneRoom_ResolveScriptDescriptor(int room, uint32_t slot, uint32_t address) {
    // The fields follow the table's sort order, address first. The room is widened, so a number
    // beyond int16_t matches nothing instead of wrapping.
    const auto key = std::make_tuple(address, int64_t(room), slot);
    const auto keyOf = [](const SceneRoomBinding& b) { return std::make_tuple(b.address, int64_t(b.map), uint32_t(b.slot)); };
    const SceneRoomBinding* end = g_SceneRoomBindings + g_SceneRoomBindingCount;
    const SceneRoomBinding* it = std::lower_bound(g_SceneRoomBindings, end, key,
                                                  [&](const SceneRoomBinding& b, const auto& k) { return keyOf(b) < k; });
    return it != end && keyOf(*it) == key ? it->table : nullptr;
}
