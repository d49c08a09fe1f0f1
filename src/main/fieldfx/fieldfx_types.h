// The records of the field effects: the two layouts of an effect process's
// primary slot (a task owner running a task program, or an object-script
// effect), their programs and particle lists, and the script sprites.
//
// The layouts are the 64-bit host's: pointers are 8 bytes wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pm/process_manager.h"

struct FieldActor;

// The head of both effect objects. It lies over the process slot header the
// process manager writes at the start, so its fields carry that header's
// values.
struct FieldFxObjectPrefix {
    uint8_t reserved00;  // the process state (PM_STATE_*); 4 ends the process
    uint8_t asset_type;  // the class id: 0-84 object scripts, 85-188 task owners
    uint8_t owner_kind;  // 1 for a task owner
    uint8_t live_slots;  // an object's live slots at its last update pass
    uint8_t reserved04[4];  // the process manager's tick count
    FieldActor* actor;   // the owner actor; may be null
};
static_assert(sizeof(FieldFxObjectPrefix) == 16);
static_assert(offsetof(FieldFxObjectPrefix, reserved00) == offsetof(PmSlotHeader, state));
static_assert(offsetof(FieldFxObjectPrefix, asset_type) == offsetof(PmSlotHeader, command));
static_assert(offsetof(FieldFxObjectPrefix, owner_kind) == offsetof(PmSlotHeader, field02));
static_assert(offsetof(FieldFxObjectPrefix, live_slots) == offsetof(PmSlotHeader, field03));
static_assert(offsetof(FieldFxObjectPrefix, actor) == offsetof(PmSlotHeader, owner));

// ---- Task programs ----

// Task callback modes.
enum : int32_t {
    FIELDFX_TASK_CREATE = 0,
    FIELDFX_TASK_STEP = 1,
    FIELDFX_TASK_DRAW = 2,
};
// Step results (anything else keeps the task running).
enum : int32_t {
    FIELDFX_TASK_END = 1,
    FIELDFX_TASK_END_WHEN_LIST_EMPTY = 2,
};

// A task's callback: create returns the bytes it used behind its record (its
// particle list; negative refuses the spawn), step returns 1 or 2 to end the
// task, draw's result is ignored.
using FieldFxTaskCallback = int32_t (*)(int32_t mode, void* record, intptr_t argument, int32_t index);
// A program's initialize callback: turns the values sent with op 0 into the
// argument every callback gets.
using FieldFxTaskInitialize = intptr_t (*)(int32_t a, intptr_t b, intptr_t c, intptr_t d);

inline constexpr int kFieldFxTaskCallbacks = 8;
inline constexpr int kFieldFxTaskSlots = 8;
inline constexpr int kFieldFxTaskVariables = 7;
inline constexpr int32_t kFieldFxTaskArenaBytes = 4856;
inline constexpr uint16_t kFieldFxFreeTask = 0xFFFF;

struct FieldFxTaskTable {
    FieldFxTaskCallback callbacks[kFieldFxTaskCallbacks];
    uint16_t sizes[kFieldFxTaskCallbacks];  // record bytes per callback
};
static_assert(sizeof(FieldFxTaskTable) == 80);

// A task program (constant data). Task script: instructions of three 16-bit
// words (op, id, arg); a program without a script runs as one end
// instruction.
struct FieldFxTaskProgram {
    FieldFxTaskTable table;
    FieldFxTaskInitialize initialize;  // may be null
    const uint16_t* script;
};
static_assert(sizeof(FieldFxTaskProgram) == 96);

struct FieldFxTaskSlot {
    uint16_t id;   // callback index 0-7; kFieldFxFreeTask when free
    uint16_t age;  // frames the task has been stepped
    // Arena bytes the live task holds from `start`: its rounded record and
    // what its create call returned. A spawn or a list never lands on them.
    uint32_t bytes;
    uint8_t* start;  // the task's record in the arena
    uint8_t* end;    // its particle list, right behind the record, or null
};
static_assert(sizeof(FieldFxTaskSlot) == 24);

struct FieldFxTaskContext {
    const uint16_t* pc;  // the next task-script instruction
    uint8_t* cursor;     // the next free arena byte
    intptr_t argument;   // what the program's initialize callback returned
    uint8_t count;       // live task slots
    uint8_t flags;       // 1 while the owner link is on
    uint16_t delay;      // frames before the script resumes
    uint16_t used;       // arena bytes in use, from its start
    int16_t variables[kFieldFxTaskVariables];  // 6 holds the variant number
    FieldFxTaskSlot slots[kFieldFxTaskSlots];
    const FieldFxTaskProgram* table;
    uint8_t arena[kFieldFxTaskArenaBytes];
};
static_assert(sizeof(FieldFxTaskContext) == 5104);
static_assert(offsetof(FieldFxTaskContext, count) == 24);
static_assert(offsetof(FieldFxTaskContext, variables) == 30);
static_assert(offsetof(FieldFxTaskContext, slots) == 48);
static_assert(offsetof(FieldFxTaskContext, arena) == 248);

// A task owner: fills one primary process slot exactly.
struct FieldFxTaskOwner {
    FieldFxObjectPrefix prefix;
    FieldFxTaskContext tasks;
};
static_assert(sizeof(FieldFxTaskOwner) == 5120);
static_assert(sizeof(FieldFxTaskOwner) == sizeof(PmPrimarySlot));

// ---- Particle lists ----

// A particle's callback: step (1) returns non-zero to free the particle,
// draw (2) draws it.
using FieldFxCallbackListCallback = int32_t (*)(int32_t mode, void* data, intptr_t argument);

// The head of each record; the particle's data follows from byte 8.
struct FieldFxCallbackListEntry {
    int16_t active;  // non-zero: in use
    int16_t age;     // frames stepped
    int16_t reserved[2];
};
static_assert(sizeof(FieldFxCallbackListEntry) == 8);

// A list's 16-byte header; `count` records of `stride` bytes follow.
struct FieldFxCallbackList {
    int32_t stride;  // bytes per record, its head included
    int32_t count;
    FieldFxCallbackListCallback callback;
};
static_assert(sizeof(FieldFxCallbackList) == 16);

// ---- Object-script effects ----

struct FieldFxObject;
struct FieldFxSlot;

// A slot handler (init, update or draw); the result is ignored.
using FieldFxHandler = int32_t (*)(FieldFxObject* object, FieldFxSlot* slot, void* data);
// The handler-list entry that means "no handler here" (all bits set).
inline FieldFxHandler FieldFx_NoHandler() { return reinterpret_cast<FieldFxHandler>(~uintptr_t(0)); }

inline constexpr int kFieldFxObjectSlots = 64;
inline constexpr int kFieldFxObjectRegisters = 16;
inline constexpr int kFieldFxObjectVariables = 9;
inline constexpr int32_t kFieldFxObjectDataBytes = 2060;

struct FieldFxState {
    int16_t wait;        // frames before the script runs again
    int16_t pc;          // index of the next command
    int16_t data_next;   // where the next slot's data goes in `data`
    int8_t slot_count;   // live slots
    int8_t halted;       // 1 once the script reached its end
    int32_t regs[kFieldFxObjectRegisters];  // 14 = 1: a start found no free slot
    intptr_t vars[kFieldFxObjectVariables];  // sent by the starter; 0 the mailbox
    const uint32_t* commands;  // the object script
    void* current_context;     // what the class attaches
};
static_assert(sizeof(FieldFxState) == 160);

// Slot flags.
enum : int8_t {
    FIELDFX_SLOT_FREE = 0,
    FIELDFX_SLOT_LIVE = 1,
    FIELDFX_SLOT_DONE = 2,  // set by a handler: freed after its update
};

struct FieldFxSlot {
    uint8_t handler_id;  // index into the class's handler lists and sizes
    int8_t flag;         // FIELDFX_SLOT_*
    uint16_t counter;    // frames updated
    int16_t data_offset;  // where its data starts in `data`
};
static_assert(sizeof(FieldFxSlot) == 6);

// An object-script effect: fills the head of one primary process slot.
struct FieldFxObject {
    FieldFxObjectPrefix prefix;
    FieldFxState state;
    FieldFxSlot slots[kFieldFxObjectSlots];
    uint8_t data[kFieldFxObjectDataBytes];
    // The script's length in words, stored by the class's initialize next to
    // `commands`: a position outside the script ends it like the end word.
    uint16_t command_count;
    uint8_t reserved[2];
};
static_assert(sizeof(FieldFxObject) == 2624);
static_assert(sizeof(FieldFxObject) <= sizeof(PmPrimarySlot));

// ---- Script sprites ----

struct FieldScriptSprite {
    uint8_t active;     // 0 free; 1 running or fading in; 2 fading out
    uint8_t delay;      // flip-book frames per cell, or fade step
    uint8_t remaining;  // flip-book frames left on the cell
    uint8_t cell;       // flip-book texture u: 0, 16, 32 or 48
    int16_t x, y, z;    // world position
    uint8_t mode;       // 0 flip-book, 1 fade
    uint8_t reserved;
    int16_t fade;       // 0-255
    int16_t size;       // world units
    uint8_t r, g, b;    // fade colour
    uint8_t padding;
};
static_assert(sizeof(FieldScriptSprite) == 20);
