// The operations the library's class tables share: the no-ops, the send that
// feeds an object script, the close that tells the owner its effect is over,
// the step-callback execute, and the draw and update bodies of the
// object-script classes.
#include "entity/entity.h"
#include "fieldfx/object_script.h"
#include "room_lib/room_lib.h"

namespace {

FieldFxObject* ObjectOf(PmSlotHeader* slot) { return reinterpret_cast<FieldFxObject*>(slot); }

int32_t StatusOf(PmSlotHeader* slot) { return FieldFx_GetStatus(&ObjectOf(slot)->prefix); }

bool StatusAllows(int32_t status, bool active_only) { return active_only ? status == 3 : status > 1; }

constexpr uint8_t kActionFinished = 4;

}  // namespace

void RoomLib_ClassNop0() {}
void RoomLib_ClassNop6() {}

int32_t RoomLib_Spawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d) {
    FieldFx_Spawn6(ObjectOf(slot), op, a, b, c, d);
    return 0;
}

int32_t RoomLib_CloseTarget(PmSlotHeader* slot) {
    slot->state = PM_STATE_END_REQUESTED;
    // The special classes report a status above 1 without looking at the
    // owner, so the owner and its state are tested themselves.
    auto* owner = static_cast<FieldActor*>(slot->owner);
    if (StatusOf(slot) > 1 && owner != nullptr && owner->state != nullptr) {
        FieldActorState* state = owner->state;
        state->core_flags &= ~kFieldActorHoldMask;
        if (state->action_state != nullptr) *state->action_state = kActionFinished;
    }
    return 0;
}

int32_t RoomLib_UpdateCallback(PmSlotHeader* slot) {
    RoomEnt* ent = RoomEnt_Of(slot);
    if (ent->sub.cb != nullptr) ent->sub.cb(ent);
    return 0;
}

void RoomLib_PlantScriptWith(PmSlotHeader* slot, const uint32_t* script, uint16_t words) {
    FieldFxObject* object = ObjectOf(slot);
    *FieldFx_GetSlot(object) = script;
    object->command_count = words;
}

int32_t RoomLib_RegisterDrawListWith(PmSlotHeader* slot, const RoomScriptLists& lists, bool active_only) {
    if (StatusAllows(StatusOf(slot), active_only)) FieldFx_Register(ObjectOf(slot), lists.draw);
    return 0;
}

int32_t RoomLib_RegisterPairedTablesWith(PmSlotHeader* slot, const RoomScriptLists& lists, bool active_only) {
    if (!StatusAllows(StatusOf(slot), active_only)) {
        RoomLib_CloseTarget(slot);
        return 0;
    }
    FieldFxObject* object = ObjectOf(slot);
    const int32_t updated = FieldFx_UpdateSlots(object, lists.update);
    const int32_t ran = FieldFx_RunScript(object, lists.init, lists.sizes);
    if ((updated | ran) == -1) RoomLib_CloseTarget(slot);
    return 0;
}

// ---- Each object-script class's named operations ----

namespace {

void Plant(PmSlotHeader* slot, const RoomObjectScript& script) {
    RoomLib_PlantScriptWith(slot, script.words, script.count);
}

constexpr RoomScriptLists kGlowOrbLists{g_RoomDrawList, g_RoomUpdateList, g_RoomInitList, g_RoomSpawnLayout};
constexpr RoomScriptLists kFallingLists{g_RoomDrawList__falling, g_RoomUpdateList__falling, g_RoomInitList__falling,
                                        g_RoomSpawnLayout__falling};
constexpr RoomScriptLists kMotionLists{g_RoomDrawList__motion, g_RoomUpdateList__motion, g_RoomInitList__motion,
                                       g_RoomSpawnLayout__motion};
constexpr RoomScriptLists kPairedLists{g_RoomDrawList__paired, g_RoomUpdateList__paired, g_RoomInitList__paired,
                                       g_RoomSpawnLayout__paired};

}  // namespace

void RoomLib_PlantScript(PmSlotHeader* slot) { Plant(slot, g_RoomScript); }
void RoomLib_PlantScript__falling(PmSlotHeader* slot) { Plant(slot, g_RoomScript__falling); }
void RoomLib_PlantScript__motion(PmSlotHeader* slot) { Plant(slot, g_RoomScript__motion); }
void RoomLib_PlantScript__paired(PmSlotHeader* slot) { Plant(slot, g_RoomScript__paired); }
void RoomLib_PlantScript__scene_e08_skytower(PmSlotHeader* slot) { Plant(slot, g_RoomScript__scene_e08_skytower); }

int32_t RoomLib_RegisterDrawList__falling(PmSlotHeader* slot) {
    return RoomLib_RegisterDrawListWith(slot, kFallingLists, false);
}
int32_t RoomLib_RegisterDrawList__motion(PmSlotHeader* slot) {
    return RoomLib_RegisterDrawListWith(slot, kMotionLists, false);
}
int32_t RoomLib_RegisterDrawList__paired(PmSlotHeader* slot) {
    return RoomLib_RegisterDrawListWith(slot, kPairedLists, false);
}
int32_t RoomLib_RegisterDrawListActive(PmSlotHeader* slot) {
    return RoomLib_RegisterDrawListWith(slot, kGlowOrbLists, true);
}

int32_t RoomLib_RegisterPairedTables__falling(PmSlotHeader* slot) {
    return RoomLib_RegisterPairedTablesWith(slot, kFallingLists, false);
}
int32_t RoomLib_RegisterPairedTables__paired(PmSlotHeader* slot) {
    return RoomLib_RegisterPairedTablesWith(slot, kPairedLists, false);
}
int32_t RoomLib_RegisterPairedTablesActive(PmSlotHeader* slot) {
    return RoomLib_RegisterPairedTablesWith(slot, kGlowOrbLists, true);
}

int32_t RoomLib_RegisterPairedTablesGated__motion(PmSlotHeader* slot) {
    // The effect waits for its owner's attack: while the owner is in mode 0
    // or 1 and has not raised its start flag, the frame passes untouched (in
    // particular the effect is not closed). An owner without a state has no
    // flag to wait for; the status check closes the effect.
    const auto* owner = static_cast<const FieldActor*>(slot->owner);
    if (owner != nullptr && owner->state != nullptr && owner->mode <= 1 && owner->state->startFlag == 0) return 0;
    return RoomLib_RegisterPairedTablesWith(slot, kMotionLists, false);
}
