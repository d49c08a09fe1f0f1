/*
 * Binds a room's program tables and clears the private state that belongs to them, so that a room
 * does not start on what an earlier one left behind. Resets are chosen in three ways: by map
 * number before binding, by map and slot, and by the address of the table being bound.
 * SceneRoom_BindTable stores the pointer first and then passes the same map, slot and table on to
 * the two reset lists. A table that matches neither list is bound without a reset.
 */
#include "scene/room_modules.h"

#include <iterator>

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"
#include "scene/room_native_tables.h"

namespace {

void ResetLibraryTable(const void* table) { RoomLib_ResetTableState(table); }
// Gives a reset without arguments the signature TableReset needs; the table pointer is dropped
// because the reset is already fixed by the template argument.
template <void (*Reset)()>
void ResetModule(const void*) {
    Reset();
}

// A row matches by the table's address. One table may have several rows: g_RoomM005Effects resets
// its module in one and the shared record words in a later one.
struct TableReset {
    const void* table;
    void (*reset)(const void*);
};

// Tables whose binding resets state: the private state of the module that
// owns them, or state of the room library that their programs use.
const TableReset kTableResets[] = {
    {&g_RoomTwelveElementHandlers, ResetLibraryTable},
    {&g_RoomOrbitSetHandlers, ResetLibraryTable},
    {&g_RoomOrbitFlareEffects, ResetLibraryTable},
    {&g_RoomM349FlareEffects, ResetModule<RoomM349_ResetModule>},
    {&g_RoomM005Effects, ResetModule<RoomM005_ResetModule>},
    {&g_RoomM023Effects, ResetModule<RoomM023_ResetModule>},
    {&g_RoomBurstOrbProgram, ResetLibraryTable},
    {&g_RoomBurstSparkProgram, ResetLibraryTable},
    {&g_RoomJitterSparkProgram, ResetLibraryTable},
    {&g_RoomSparkRingProgram, ResetLibraryTable},
    {&g_RoomHomingProgram, ResetLibraryTable},
    {&g_RoomHomingFlashProgram, ResetLibraryTable},
    {&g_RoomPairedGlowHandlers, ResetLibraryTable},
    {&g_RoomLineBurstProgram, ResetLibraryTable},
    {&g_RoomGroundEruptionHandlers, ResetLibraryTable},
    {&g_RoomFallingBurstHandlers, ResetLibraryTable},
    {&g_RoomBeamSparkProgram, ResetLibraryTable},
    {&g_RoomDroppedFlareProgram, ResetLibraryTable},
    {&g_RoomSeekingTrailProgram, ResetLibraryTable},
    {&g_RoomGrabHandlers, ResetLibraryTable},
    {&g_RoomM089Program, ResetModule<RoomM089_ResetModule>},
    {&g_RoomM086GlintProgram, ResetModule<RoomM086_ResetModule>},
    {&g_RoomM086SeekerProgram, ResetModule<RoomM086_ResetModule>},
    {&g_RoomGlowOrbHandlers, ResetLibraryTable},
    {&g_RoomEffectSequenceHandlers, ResetLibraryTable},
    {&g_RoomThreeParticleHandlers, ResetLibraryTable},
    {&g_RoomDropFieldHandlers, ResetLibraryTable},
    {&g_RoomTimedSpawnProgram, ResetLibraryTable},
    {&g_RoomJointSprayProgram, ResetLibraryTable},
    {&g_RoomSoundBurstProgram, ResetLibraryTable},
    {&g_SceneE20HoverOrbProgram, ResetModule<SceneE20_ResetModule>},
    {&g_RoomSparkBarrageProgram124, ResetLibraryTable},
    {&g_RoomSparkBarrageProgram125, ResetLibraryTable},
    // The programs whose initialize setter hands out the record words that
    // room scripts and modules share.
    {&g_RoomM005Effects, ResetModule<RoomLib_ClearRecordWords>},
    {&g_RoomM023Effects, ResetModule<RoomLib_ClearRecordWords>},
    {&g_RoomM123JointEffects, ResetModule<RoomLib_ClearRecordWords>},
};

// Map and slot must both match, since slot 75 alone appears here for six different maps.
struct SlotReset {
    int map;
    uint32_t slot;
    void (*reset)();
};

const SlotReset kSlotResets[] = {
    {429, 75, SceneE19_ResetModule}, {428, 75, SceneE18_ResetModule}, {432, 75, SceneE22_ResetModule},
    {256, 75, RoomM256_ResetModule}, {404, 75, RoomM404_ResetModule}, {350, 75, RoomM350_ResetModule},
    {273, 82, RoomM273_ResetModule}, {123, 73, RoomM123_ResetModule},
};

}  // namespace

void SceneRoom_ResetBeforeBinding(int map) {
    switch (map) {
    case 75:
    case 80:
    case 82:
    case 419:
    case 420:
        RoomLib_ResetMotionState();
        break;
    case 188:
    case 390:
        RoomLib_ResetSparkState();
        break;
    case 272:
        RoomM272_ResetModule();
        break;
    case 318:
        RoomM318_ResetModule();
        break;
    case 418:
        SceneE08_ResetModule();
        break;
    default:
        break;
    }
}

void SceneRoom_ResetOnBind(int map, uint32_t slot, const void* table) {
    // The scan goes on after a match, so a second row for the same map and slot would run too.
    for (const SlotReset& r : kSlotResets) {
        if (r.map == map && r.slot == slot) r.reset();
    }
    for (const TableReset& r : kTableResets) {
        if (r.table == table) r.reset(table);
    }
}

void SceneRoom_BindTable(int map, uint32_t slot, const void* table) {
    // The slot picks both the array and the type the pointer is cast to, so the table must be of
    // the kind its slot calls for. With the boundary at 85, slot 90 becomes task program 5.
    if (slot < kPmTaskClass) {
        g_PmCmdHandlerArray[slot] = static_cast<const PmCommand*>(table);
    } else {
        g_FieldFxTaskPrograms[slot - kPmTaskClass] = static_cast<const FieldFxTaskProgram*>(table);
    }
    SceneRoom_ResetOnBind(map, slot, table);
}
