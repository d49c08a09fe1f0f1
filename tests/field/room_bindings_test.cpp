// The native room descriptors: the generated binding table against rows
// typed by hand, and the exact-match lookup over all of it.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "scene/room_bindings.h"
#include "scene/room_native_tables.h"

namespace {

// One lookup triple and the table expected for it. The slot is a full 32 bits wide so that a case
// can hold a value beyond a byte, and the table is compared by address, not by content.
struct Row {
    int map;
    uint32_t slot;
    uint32_t address;
    const void* table;
};

// Several rows share a table: g_RoomGlowOrbHandlers is reached from map 34 and from map 383, each
// through its own address.
TEST(RoomBindings, RowsTypedByHandResolve) {
    const Row rows[] = {
        {34, 8, 0x8018FF7C, &g_RoomGlowOrbHandlers},
        {383, 8, 0x80196CC4, &g_RoomGlowOrbHandlers},
        {14, 70, 0x8019316C, &g_RoomActorClassTable[0]},
        {436, 70, 0x801924E8, &g_RoomActorClassTable[0]},
        {273, 72, 0x8019A864, &g_RoomActorClassTable[3]},
        {432, 75, 0x801990F8, &g_RoomActorClassTable[2]},
        {428, 78, 0x80194090, &g_RoomActorClassTable[0]},
        {418, 46, 0x801986AC, &g_SceneE08Classes[0]},
        {418, 47, 0x80198760, &g_SceneE08Classes[1]},
        {418, 48, 0x80198914, &g_SceneE08Classes[2]},
        {418, 49, 0x80198A48, &g_SceneE08Classes[3]},
        {5, 117, 0x80190B44, &g_RoomM005Effects},
        {391, 136, 0x8019448C, &g_RoomLineBurstProgram},
        {350, 158, 0x8019A5A0, &g_RoomM350AreaEffects},
        {430, 188, 0x80190824, &g_SceneE20HoverOrbProgram},
        {401, 187, 0x80195564, &g_RoomTimedSpawnProgram},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(SceneRoom_ResolveScriptDescriptor(r.map, r.slot, r.address), r.table)
            << "M" << r.map << " slot " << r.slot << std::hex << " 0x" << r.address;
    }
}

// All cases but the last change one part of a triple that resolves. Slot 8 + 256 = 264 would
// become 8 if cut to a byte and then match map 34's row, so the lookup has to compare the whole
// value.
TEST(RoomBindings, AnyOtherTripleGivesNothing) {
    const Row misses[] = {
        {15, 70, 0x8019316C, nullptr},   // same slot and address, other map
        {418, 46, 0x80198760, nullptr},  // slot 46 with slot 47's address
        {14, 71, 0x8019316C, nullptr},   // known address under another slot
        {14, 70, 0x8019316D, nullptr},   // neighbouring address
        {0, 70, 0x8019316C, nullptr},
        {451, 8, 0x8018FF7C, nullptr},
        {-1, 8, 0x8018FF7C, nullptr},
        {34, 8 + 256, 0x8018FF7C, nullptr},  // slot beyond a byte
        {14, 157, 0x8019A5A0, nullptr},      // an unused task slot
    };
    for (const Row& r : misses) {
        EXPECT_EQ(SceneRoom_ResolveScriptDescriptor(r.map, r.slot, r.address), nullptr)
            << "M" << r.map << " slot " << r.slot << std::hex << " 0x" << r.address;
    }
}

TEST(RoomBindings, TableIsSortedUniqueAndEveryRowResolvesToItself) {
    // Without a minimum count, an empty table would pass the loop below unchecked.
    ASSERT_GT(g_SceneRoomBindingCount, 500u);
    std::set<std::tuple<uint32_t, int, int>> keys;
    for (size_t i = 0; i < g_SceneRoomBindingCount; ++i) {
        const SceneRoomBinding& b = g_SceneRoomBindings[i];
        EXPECT_TRUE(keys.emplace(b.address, b.map, b.slot).second) << i;
        if (i) {
            // Strict order by address, then map, then slot. An equal neighbour fails too.
            const SceneRoomBinding& a = g_SceneRoomBindings[i - 1];
            EXPECT_LT(std::make_tuple(a.address, a.map, a.slot), std::make_tuple(b.address, b.map, b.slot)) << i;
        }
        EXPECT_GE(b.map, 1);
        EXPECT_LE(b.map, 450);
        EXPECT_GE(b.slot, 8);
        EXPECT_LE(b.slot, 188);
        // Null is also the lookup's answer for a miss, so a row with a null table would pass the
        // next check even if it were never found.
        ASSERT_NE(b.table, nullptr);
        EXPECT_EQ(SceneRoom_ResolveScriptDescriptor(b.map, b.slot, b.address), b.table) << i;
    }
}

}  // namespace
