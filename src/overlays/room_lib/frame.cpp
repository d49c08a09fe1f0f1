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
