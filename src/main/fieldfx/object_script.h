// The object-script machine: an object-script effect (process classes 0-84)
// runs a small program of 32-bit commands that starts slots (sub-objects
// with an init, an update and a draw handler), waits frames and keeps
// counters in sixteen registers; the starter sends values into nine
// variables.
//
// A class's initialize stores its script and its length:
//     *FieldFx_GetSlot(object) = script;
//     object->command_count = word count;
#pragma once

#include <cstdint>

#include "fieldfx/fieldfx_types.h"

// Object-script words.
inline constexpr uint32_t kFieldFxScriptEnd = 0xFFFFFFFFu;
inline constexpr uint32_t kFieldFxScriptNop = 0xFFFFFFFEu;
inline constexpr uint32_t kFieldFxScriptFreeAll = 0xFFFFFFFDu;

// The running object, valid during its passes and the handlers they call.
extern FieldFxState* g_FieldFxScriptState;
extern FieldFxObject* g_FieldFxScriptObject;
extern uint8_t* g_FieldFxScriptData;
extern const uint32_t* g_FieldFxCommandTable;
extern FieldFxSlot* g_FieldFxSlotTable;

// Resets the object (state, slots, data and the script length cleared, the
// prefix's slot bytes 0), makes it current and, for an owner with status 3,
// sets bits 24-29 of its core flags to 1. The place to store the script.
const uint32_t** FieldFx_GetSlot(FieldFxObject* object);
// The send operation: vars[index] := value; 0, or -1 for a null object or an
// index above 8.
int32_t FieldFx_Spawn6(FieldFxObject* object, int32_t op, int32_t index, intptr_t value, intptr_t unused1,
                       intptr_t unused2);
// Runs the script until a wait or the end: 0, or -1 once it has ended with
// no slot live.
int32_t FieldFx_RunScript(FieldFxObject* object, const FieldFxHandler* init_handlers, const uint16_t* sizes);
// The update pass over the live slots: 0, or -1 to close.
int32_t FieldFx_UpdateSlots(FieldFxObject* object, const FieldFxHandler* update_handlers);
// The draw pass over the live slots; 0.
int32_t FieldFx_Register(FieldFxObject* object, const FieldFxHandler* draw_handlers);
// Starts a slot with handler `id`: its data, or null.
void* FieldFx_StartSlot(FieldFxObject* object, uint8_t id, const uint16_t* sizes, const FieldFxHandler* handlers);
// Claims slot `slot` of the current object for handler `id` with `size` data
// bytes.
void FieldFx_ActivateSlot(uint16_t slot, uint8_t id, uint16_t size);
// Frees a slot of the current object: -1 when it was the last live slot of a
// halted script, else 0.
int32_t FieldFx_FreeSlot(uint16_t slot);
int32_t FieldFx_FreeAllSlots();
// 1 when the current script has ended and exactly one slot is live.
int32_t FieldFx_IsLastSlotHalted();
void* FieldFx_GetScriptContext();
FieldFxState* FieldFx_SetScriptContext(void* context);
// Registers and variables of the current object (null outside 0-15 / 0-8).
int32_t* FieldFx_RegPtr(int32_t index);
intptr_t* FieldFx_VarPtr(int32_t index);
// The owner status: 0 no owner actor, 1 no state record, 2 command value 0 or
// below, 3 above 0; then class 7 or 14 makes it 4 and the player 5.
int32_t FieldFx_GetStatus(const FieldFxObjectPrefix* prefix);
