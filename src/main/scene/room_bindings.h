// The native room descriptors: the binding of every (room, class slot,
// console address) that a room file names to the native class table (slots
// 8-84, a PmCommand) or task program (slots 85 and up, a FieldFxTaskProgram)
// that stands for it.
#pragma once

#include <cstddef>
#include <cstdint>

struct SceneRoomBinding {
    uint32_t address;  // the console address the room file records
    int16_t map;       // 1-450
    uint8_t slot;
    const void* table;
};

// Sorted by address, then map, then slot.
extern const SceneRoomBinding g_SceneRoomBindings[];
extern const size_t g_SceneRoomBindingCount;

// The native table bound to exactly this room, slot and address; null for
// any other triple.
const void* SceneRoom_ResolveScriptDescriptor(int room, uint32_t slot, uint32_t address);
