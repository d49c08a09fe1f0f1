// The object-script machine: the register machine that runs an effect's
// object script, the 64 slots it starts with their data in a 2060-byte ring,
// and the update and draw passes over the live slots.
#include "fieldfx/object_script.h"

#include <cstdio>
#include <cstring>

#include "entity/entity.h"

FieldFxState* g_FieldFxScriptState;
FieldFxObject* g_FieldFxScriptObject;
uint8_t* g_FieldFxScriptData;
const uint32_t* g_FieldFxCommandTable;
FieldFxSlot* g_FieldFxSlotTable;

namespace {

// The owner statuses that let a slot start: an active battle actor, a
// special class, the player.
constexpr int32_t kStatusActive = 3;
constexpr int32_t kStatusSpecial = 4;
constexpr int32_t kStatusPlayer = 5;
// The class whose owner's action byte the update pass leaves alone.
constexpr uint8_t kClassKeepsActionByte = 36;

constexpr int32_t kLastVariable = kFieldFxObjectVariables - 1;
constexpr int32_t kLastRegister = kFieldFxObjectRegisters - 1;
// Register 14 tells the script that a start found no room.
constexpr int kFullRegister = 14;

void MakeCurrent(FieldFxObject* object) {
    g_FieldFxScriptObject = object;
    g_FieldFxScriptState = &object->state;
    g_FieldFxScriptData = object->data;
    g_FieldFxCommandTable = object->state.commands;
    g_FieldFxSlotTable = object->slots;
}

bool IsMissing(FieldFxHandler handler) { return handler == FieldFx_NoHandler(); }

// Whether a block of `size` bytes at `offset` would land on the data of a
// live slot, whose extent the class's size of its handler id gives.
bool OverlapsLiveData(const FieldFxSlot* slots, const uint16_t* sizes, int32_t offset, int32_t size) {
    if (size == 0) return false;
    for (int i = 0; i < kFieldFxObjectSlots; ++i) {
        const FieldFxSlot& s = slots[i];
        if (s.flag == FIELDFX_SLOT_FREE) continue;
        const int32_t other = sizes[s.handler_id];
        if (other == 0) continue;
        if (offset < s.data_offset + other && s.data_offset < offset + size) return true;
    }
    return false;
}

// The end of the script: it stays there; -1 (close) once no slot is live.
int32_t Halt(FieldFxState& state, int32_t result) {
    state.halted = 1;
    return state.slot_count == 0 ? -1 : result;
}

FieldActorState* OwnerState(const FieldFxObject* object) {
    return object->prefix.actor ? object->prefix.actor->state : nullptr;
}

}  // namespace

const uint32_t** FieldFx_GetSlot(FieldFxObject* object) {
    if (object == nullptr) return nullptr;
    std::memset(&object->state, 0, sizeof object->state);
    std::memset(object->slots, 0, sizeof object->slots);
    std::memset(object->data, 0, sizeof object->data);
    object->command_count = 0;
    object->prefix.owner_kind = 0;
    object->prefix.live_slots = 0;
    MakeCurrent(object);
    if (FieldFx_GetStatus(&object->prefix) == kStatusActive) {
        FieldActorState* owner = OwnerState(object);
        owner->core_flags = (owner->core_flags & ~kFieldActorHoldMask) | (1u << kFieldActorHoldShift);
    }
    return &object->state.commands;
}

int32_t FieldFx_Spawn6(FieldFxObject* object, int32_t /*op*/, int32_t index, intptr_t value, intptr_t /*unused1*/,
                       intptr_t /*unused2*/) {
    // The index is unsigned for the class: a negative one is as far out as 9.
    if (object == nullptr || static_cast<uint32_t>(index) > static_cast<uint32_t>(kLastVariable)) return -1;
    g_FieldFxScriptState = &object->state;
    object->state.vars[index] = value;
    return 0;
}

int32_t FieldFx_RunScript(FieldFxObject* object, const FieldFxHandler* init_handlers, const uint16_t* sizes) {
    if (object == nullptr) return 0;
    MakeCurrent(object);
    FieldFxState& st = object->state;
    if (st.wait != 0) {
        --st.wait;
        return 0;
    }
    int32_t result = 0;
    for (;;) {
        // A script has no end marker of its own beyond the end word, and a
        // branch can leave it: anything outside its words ends it.
        if (st.commands == nullptr || st.pc < 0 || st.pc >= object->command_count) return Halt(st, result);
        const uint32_t word = st.commands[st.pc];
        const uint32_t high = word >> 16;
        const int16_t imm = static_cast<int16_t>(word & 0xFFFF);
        const uint32_t index = word & 0xFFFF;
        const int r = static_cast<int>(high & 0xF);
        const int8_t displacement = static_cast<int8_t>((word >> 16) & 0xFF);
        const int r_branch = static_cast<int>((word >> 24) & 0xF);
        int32_t next = st.pc + 1;
        if (word == kFieldFxScriptEnd) return Halt(st, result);
        if (word == kFieldFxScriptNop) {
        } else if (word == kFieldFxScriptFreeAll) {
            result |= FieldFx_FreeAllSlots();
        } else if (high == 0x0001) {
            FieldFx_StartSlot(object, static_cast<uint8_t>(word & 0xFF), sizes, init_handlers);
        } else if (high == 0x0002) {
            st.wait = imm;
            st.pc = static_cast<int16_t>(next);
            return result;
        } else if ((high & 0xFFF0) == 0x0010) {
            st.regs[r] = imm;
        } else if ((high & 0xFFF0) == 0x0020) {
            st.regs[r] = static_cast<int32_t>(static_cast<uint32_t>(st.regs[r]) + static_cast<uint32_t>(imm));
        } else if ((high & 0xFFF0) == 0x0030) {
            st.regs[r] = static_cast<int32_t>(static_cast<uint32_t>(st.regs[r]) - static_cast<uint32_t>(imm));
        } else if ((high & 0xFFF0) == 0x0040) {
            // Only variables 0-8 exist; any other index reads as 0.
            st.regs[r] = index <= static_cast<uint32_t>(kLastVariable)
                             ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(st.vars[index])))
                             : 0;
        } else if ((high & 0xFFF0) == 0x0050) {
            if (index <= static_cast<uint32_t>(kLastVariable)) st.vars[index] = st.regs[r];
        } else if ((word >> 28) == 1) {
            if (st.regs[r_branch] == imm) next += displacement;
        } else if ((word >> 28) == 2) {
            if (st.regs[r_branch] != imm) next += displacement;
        } else if ((word >> 28) == 3) {
            next += displacement;
        }
        st.pc = static_cast<int16_t>(next);
    }
}

void* FieldFx_StartSlot(FieldFxObject* object, uint8_t id, const uint16_t* sizes, const FieldFxHandler* handlers) {
    FieldFxState* st = g_FieldFxScriptState;
    FieldFxSlot* slots = g_FieldFxSlotTable;
    if (sizes == nullptr || handlers == nullptr || object == nullptr || st == nullptr || slots == nullptr ||
        g_FieldFxScriptData == nullptr)
        return nullptr;
    const int32_t size = sizes[id];
    if (size > kFieldFxObjectDataBytes || st->data_next > kFieldFxObjectDataBytes) return nullptr;
    int free_slot = -1;
    for (int i = 0; i < kFieldFxObjectSlots; ++i) {
        if (slots[i].flag == FIELDFX_SLOT_FREE) {
            free_slot = i;
            break;
        }
    }
    if (free_slot < 0) {
        st->regs[kFullRegister] = 1;
        return nullptr;
    }
    // An owner that may not start slots gets the answer of a full table: a
    // script that starts until register 14 is set must stop starting, or a
    // spawn loop owned by an idle actor never ends.
    const int32_t status = FieldFx_GetStatus(&object->prefix);
    if (status != kStatusActive && status != kStatusSpecial && status != kStatusPlayer) {
        st->regs[kFullRegister] = 1;
        return nullptr;
    }
    // The ring must not wrap onto data a live slot still uses: such a start
    // finds no room, like a full table.
    const int32_t offset = st->data_next + size > kFieldFxObjectDataBytes - 1 ? 0 : st->data_next;
    if (OverlapsLiveData(slots, sizes, offset, size)) {
        st->regs[kFullRegister] = 1;
        return nullptr;
    }
    FieldFx_ActivateSlot(static_cast<uint16_t>(free_slot), id, static_cast<uint16_t>(size));
    FieldFxSlot& slot = slots[free_slot];
    if (slot.flag != FIELDFX_SLOT_LIVE) return nullptr;
    void* data = g_FieldFxScriptData + slot.data_offset;
    if (!IsMissing(handlers[id])) handlers[id](object, &slot, data);
    return data;
}

void FieldFx_ActivateSlot(uint16_t slot, uint8_t id, uint16_t size) {
    FieldFxState* st = g_FieldFxScriptState;
    FieldFxSlot* slots = g_FieldFxSlotTable;
    if (st == nullptr || slots == nullptr || slot >= kFieldFxObjectSlots) return;
    FieldFxSlot& s = slots[slot];
    if (s.flag != FIELDFX_SLOT_FREE || size > kFieldFxObjectDataBytes || st->data_next > kFieldFxObjectDataBytes ||
        st->slot_count >= kFieldFxObjectSlots)
        return;
    s.flag = FIELDFX_SLOT_LIVE;
    s.handler_id = id;
    s.counter = 0;
    // A block that would end at or past the ring's last byte starts it again.
    if (st->data_next + size > kFieldFxObjectDataBytes - 1) {
        s.data_offset = 0;
        st->data_next = static_cast<int16_t>(size);
    } else {
        s.data_offset = st->data_next;
        st->data_next = static_cast<int16_t>(st->data_next + size);
    }
    ++st->slot_count;
}

int32_t FieldFx_FreeSlot(uint16_t slot) {
    FieldFxState* st = g_FieldFxScriptState;
    FieldFxSlot* slots = g_FieldFxSlotTable;
    if (st == nullptr || slots == nullptr || slot >= kFieldFxObjectSlots) return 0;
    FieldFxSlot& s = slots[slot];
    if (s.flag == FIELDFX_SLOT_FREE || st->slot_count <= 0) return 0;
    s.flag = FIELDFX_SLOT_FREE;
    --st->slot_count;
    return st->slot_count == 0 && st->halted ? -1 : 0;
}

int32_t FieldFx_FreeAllSlots() {
    FieldFxSlot* slots = g_FieldFxSlotTable;
    if (g_FieldFxScriptState == nullptr || slots == nullptr) return 0;
    int32_t result = 0;
    for (int i = 0; i < kFieldFxObjectSlots; ++i) {
        if (slots[i].flag != FIELDFX_SLOT_FREE) result |= FieldFx_FreeSlot(static_cast<uint16_t>(i));
    }
    return result;
}

int32_t FieldFx_UpdateSlots(FieldFxObject* object, const FieldFxHandler* update_handlers) {
    if (object == nullptr) return 0;
    MakeCurrent(object);
    FieldFxState& st = object->state;
    object->prefix.live_slots = static_cast<uint8_t>(st.slot_count);
    if (FieldFx_GetStatus(&object->prefix) == kStatusActive && object->prefix.asset_type != kClassKeepsActionByte) {
        uint8_t* action = OwnerState(object)->action_state;
        if (action != nullptr && *action == 1) *action = 2;
    }
    int32_t result = 0;
    for (int i = 0; i < kFieldFxObjectSlots; ++i) {
        FieldFxSlot& slot = object->slots[i];
        if (slot.flag == FIELDFX_SLOT_LIVE) {
            const FieldFxHandler handler = update_handlers ? update_handlers[slot.handler_id] : FieldFx_NoHandler();
            if (IsMissing(handler)) {
                std::fputs("error : update thread not found\n", stderr);
            } else {
                handler(object, &slot, object->data + slot.data_offset);
            }
            ++slot.counter;
        }
        if (slot.flag == FIELDFX_SLOT_DONE) result |= FieldFx_FreeSlot(static_cast<uint16_t>(i));
    }
    // An active owner that is hurt or stunned with its current phase's byte
    // at 0 was interrupted: the effect closes.
    if (FieldFx_GetStatus(&object->prefix) == kStatusActive) {
        FieldActorState* owner = OwnerState(object);
        if ((owner->core_flags & kFieldActorHurtBits) != 0 &&
            *FieldActorState_PhaseByte(owner, (owner->core_flags >> kFieldActorPhaseShift) & 7) == 0)
            result = -1;
    }
    return result;
}

int32_t FieldFx_Register(FieldFxObject* object, const FieldFxHandler* draw_handlers) {
    if (object == nullptr) return 0;
    g_FieldFxScriptState = &object->state;
    g_FieldFxCommandTable = object->state.commands;
    g_FieldFxSlotTable = object->slots;
    g_FieldFxScriptData = object->data;
    for (int i = 0; i < kFieldFxObjectSlots; ++i) {
        FieldFxSlot& slot = object->slots[i];
        if (slot.flag != FIELDFX_SLOT_LIVE) continue;
        const FieldFxHandler handler = draw_handlers ? draw_handlers[slot.handler_id] : FieldFx_NoHandler();
        if (IsMissing(handler)) {
            std::fputs("error : service thread not found\n", stderr);
        } else {
            handler(object, &slot, object->data + slot.data_offset);
        }
    }
    return 0;
}

int32_t FieldFx_IsLastSlotHalted() {
    const FieldFxState* st = g_FieldFxScriptState;
    return st != nullptr && st->halted == 1 && st->slot_count == 1 ? 1 : 0;
}

void* FieldFx_GetScriptContext() { return g_FieldFxScriptState ? g_FieldFxScriptState->current_context : nullptr; }

FieldFxState* FieldFx_SetScriptContext(void* context) {
    if (g_FieldFxScriptState != nullptr) g_FieldFxScriptState->current_context = context;
    return g_FieldFxScriptState;
}

int32_t* FieldFx_RegPtr(int32_t index) {
    if (g_FieldFxScriptState == nullptr || index < 0 || index > kLastRegister) return nullptr;
    return &g_FieldFxScriptState->regs[index];
}

intptr_t* FieldFx_VarPtr(int32_t index) {
    if (g_FieldFxScriptState == nullptr || index < 0 || index > kLastVariable) return nullptr;
    return &g_FieldFxScriptState->vars[index];
}
