// The task runtime: the process class every effect class id from 85 to 188
// runs on. An owner's task script spawns tasks into a fixed ring arena; each
// live task is stepped and drawn once a frame with its particle list.
#define LUMO_LOG_FILE "src/main/fieldfx/task_runtime"
#include "fieldfx/task_runtime.h"

#include <cstdint>
#include <cstdio>

#include "asset/resident.h"
#include "entity/entity.h"
#include "fieldfx/builtin_programs.h"
#include "fieldfx/fieldfx.h"
#include "lumo/log.h"
#include "lumo/pgxp.h"
#include "math/gte_load.h"
#include "pm/process_manager.h"
#include "render/camera.h"

const FieldFxTaskProgram* g_FieldFxTaskPrograms[kFieldFxTaskProgramCount] = {
    &g_FieldFxTaskProgramCmd85,  &g_FieldFxTaskProgramCmd86,  &g_FieldFxTaskProgramCmd87,
    &g_FieldFxTaskProgramCmd88,  &g_FieldFxTaskProgramCmd89,  &g_FieldFxTaskProgramCmd90,
    &g_FieldFxTaskProgramCmd91,  &g_FieldFxTaskProgramCmd92,  &g_FieldFxTaskProgramCmd93,
    &g_FieldFxTaskProgramCmd94,  &g_FieldFxTaskProgramCmd95,  &g_FieldFxTaskProgramCmd96,
    &g_FieldFxTaskProgramCmd97,  &g_FieldFxTaskProgramCmd98,  &g_FieldFxTaskProgramCmd99,
    &g_FieldFxTaskProgramCmd100, &g_FieldFxTaskProgramCmd101, &g_FieldFxTaskProgramCmd102,
    &g_FieldFxTaskProgramCmd103, &g_FieldFxTaskProgramCmd104, &g_FieldFxTaskProgramCmd105,
    &g_FieldFxTaskProgramCmd106, &g_FieldFxTaskProgramCmd107,
    // 23-29 the title's glint programs, 30-103 the room's: bound at run time.
};

const PmCommand g_FieldFxTaskClass = {
    FieldFx_InitEffectResources, FieldFx_InitTaskContext, FieldFx_InitTaskProgram, FieldFx_DrawTasks,
    FieldFx_UpdateTasks,         FieldFx_CloseTaskOwner,  nullptr,
};

namespace {

constexpr char g_FieldFxTaskProgramMissingMsg[] = "TS No Thread No.%d\n";

constexpr int kLastVariable = kFieldFxTaskVariables - 1;
constexpr int32_t kLastListBytes = 0x7FFFFFEF;
constexpr uint32_t kOwnerLinkOn = 1;
// The owner's action byte: what the effect acknowledges, and its end.
constexpr uint8_t kActionStarted = 1;
constexpr uint8_t kActionAcknowledged = 2;
constexpr uint8_t kActionFinished = 4;

FieldFxTaskOwner* OwnerOf(PmSlotHeader* slot) { return reinterpret_cast<FieldFxTaskOwner*>(slot); }

constexpr uint32_t RoundUp8(uint32_t n) { return (n + 7u) & ~7u; }

bool ValidVariable(int32_t index) { return index >= 0 && index <= kLastVariable; }

void MakeCurrent(FieldFxTaskOwner* owner) {
    g_FieldFxOwner = &owner->prefix;
    g_FieldFxTaskContext = &owner->tasks;
}

// The room's effect image of the owner's class decides its sprites' palette
// rows; only a linked owner looks it up.
void RefreshImageFlag(const FieldFxTaskOwner* owner) {
    if (owner->tasks.flags & kOwnerLinkOn) g_FieldFxAltPaletteFlag = Asset_SearchByKeyType(owner->prefix.asset_type);
}

FieldActorState* OwnerState(const FieldFxTaskOwner* owner) {
    return owner->prefix.actor ? owner->prefix.actor->state : nullptr;
}

uint32_t HoldCount(const FieldActorState* state) {
    return (state->core_flags & kFieldActorHoldMask) >> kFieldActorHoldShift;
}

void SetHoldCount(FieldActorState* state, uint32_t count) {
    state->core_flags = (state->core_flags & ~kFieldActorHoldMask) | (count << kFieldActorHoldShift & kFieldActorHoldMask);
}

void FreeTask(FieldFxTaskContext& tasks, FieldFxTaskSlot& slot) {
    slot.id = kFieldFxFreeTask;
    --tasks.count;
}

// Whether [first, last) covers any byte a live task of `tasks` holds, other
// than those of `except`. The ring never compacts, so after a wrap the bytes
// ahead of the cursor may still belong to older tasks.
bool OverlapsLiveTask(const FieldFxTaskContext& tasks, const uint8_t* first, const uint8_t* last,
                      const FieldFxTaskSlot* except) {
    if (first == last) return false;
    for (const FieldFxTaskSlot& s : tasks.slots) {
        if (s.id == kFieldFxFreeTask || &s == except || s.bytes == 0) continue;
        if (first < s.start + s.bytes && s.start < last) return true;
    }
    return false;
}

bool BelongsTo(const FieldFxTaskContext& tasks, const FieldFxTaskSlot* slot) {
    return slot >= tasks.slots && slot < tasks.slots + kFieldFxTaskSlots;
}

// What the script step tells the update pass.
enum class ScriptEnd { kTaskSteps, kFail };

// Op 0 with nothing live: the owner stops and lets its actor go.
void EndOwner(FieldFxTaskOwner* owner) {
    FieldFxTaskContext& tasks = owner->tasks;
    owner->prefix.reserved00 = PM_STATE_END_REQUESTED;
    FieldActorState* state = OwnerState(owner);
    if (!(tasks.flags & kOwnerLinkOn) || !state) return;
    SetHoldCount(state, 0);
    if (state->action_state) *state->action_state = kActionFinished;
    tasks.flags = 0;
}

ScriptEnd StepScript(FieldFxTaskOwner* owner) {
    FieldFxTaskContext& tasks = owner->tasks;
    if (tasks.delay != 0 && --tasks.delay != 0) return ScriptEnd::kTaskSteps;
    for (;;) {
        // A program without a script is a single end instruction.
        const uint16_t* ins = tasks.pc;
        const uint16_t op = ins ? ins[0] : uint16_t(FIELDFX_OP_END);
        if (op == FIELDFX_OP_END) {
            if (tasks.count == 0) EndOwner(owner);
            return ScriptEnd::kTaskSteps;
        }
        const int16_t id = int16_t(ins[1]);
        const int16_t arg = int16_t(ins[2]);
        tasks.pc = ins + 3;
        switch (op) {
        case FIELDFX_OP_SET:
            // A negative index is refused like one above 6: it would write
            // in front of the variables.
            if (!ValidVariable(id)) return ScriptEnd::kFail;
            tasks.variables[id] = arg;
            break;
        case FIELDFX_OP_SPAWN:
            FieldFx_SpawnTask(id);
            break;
        case FIELDFX_OP_COUNT_DOWN: {
            if (!ValidVariable(arg)) return ScriptEnd::kFail;
            const int16_t left = int16_t(tasks.variables[arg] - 1);
            if (left > 0) {
                tasks.variables[arg] = left;
                return ScriptEnd::kFail;
            }
            tasks.variables[arg] = 0;
            return ScriptEnd::kTaskSteps;
        }
        case FIELDFX_OP_WAIT:
            if (arg == 1) {
                if (!ValidVariable(id)) return ScriptEnd::kFail;
                if (tasks.variables[id] != 0) break;
                tasks.pc = ins;
                return ScriptEnd::kTaskSteps;
            }
            tasks.delay = uint16_t(id);
            return ScriptEnd::kTaskSteps;
        case FIELDFX_OP_LINK_OWNER: {
            FieldActorState* state = OwnerState(owner);
            if (id == 0) {
                tasks.flags = kOwnerLinkOn;
                if (state) SetHoldCount(state, 1);
            } else if ((tasks.flags & kOwnerLinkOn) && state && state->action_state &&
                       *state->action_state == kActionStarted) {
                *state->action_state = kActionAcknowledged;
            }
            break;
        }
        default:
            break;
        }
    }
}

// The owner actor's state decides whether the effect goes on: false when
// the tasks are not stepped this frame.
bool CheckOwnerLink(FieldFxTaskOwner* owner) {
    FieldActorState* state = OwnerState(owner);
    if (!(owner->tasks.flags & kOwnerLinkOn) || !state) return true;
    uint32_t hold = HoldCount(state);
    if (hold >= 2) SetHoldCount(state, --hold);
    if (!state->action_state || *state->action_state != 0) return true;
    if (hold != 0 && state->control10 <= 0) owner->prefix.reserved00 = PM_STATE_END_REQUESTED;
    if (state->core_flags & kFieldActorHurtBits) owner->prefix.reserved00 = PM_STATE_END_REQUESTED;
    const uint8_t mode = owner->prefix.actor->mode;
    return mode != 0 && mode != 1;
}

void StepTasks(FieldFxTaskContext& tasks) {
    const FieldFxTaskTable& table = tasks.table->table;
    for (FieldFxTaskSlot& slot : tasks.slots) {
        if (slot.id == kFieldFxFreeTask) continue;
        g_FieldFxActiveTaskSlot = &slot;
        g_FieldFxCurrentAge = slot.age;
        const int32_t result = table.callbacks[slot.id](FIELDFX_TASK_STEP, slot.start, tasks.argument, slot.id);
        if (slot.end) {
            auto* list = reinterpret_cast<FieldFxCallbackList*>(slot.end);
            if (result == FIELDFX_TASK_END_WHEN_LIST_EMPTY) {
                const int32_t active = FieldFx_UpdateCallbackList(list);
                ++slot.age;
                if (active == 0) FreeTask(tasks, slot);
                continue;
            }
            FieldFx_UpdateCallbackList(list);
        }
        ++slot.age;
        if (result == FIELDFX_TASK_END) FreeTask(tasks, slot);
    }
}

}  // namespace

int32_t FieldFx_BindTaskProgram(int32_t slot, int32_t index) {
    // Only a primary slot holds a whole task owner.
    if (slot < 0 || slot >= kPmPrimarySlots) return -1;
    PmSlotHeader* header = Pm_SlotHeader(slot);
    if (!header || index < 0 || index >= kFieldFxTaskProgramCount) return -1;
    const FieldFxTaskProgram* program = g_FieldFxTaskPrograms[index];
    if (!program) {
        std::fprintf(stderr, g_FieldFxTaskProgramMissingMsg, index);
        return -1;
    }
    FieldFxTaskContext& tasks = OwnerOf(header)->tasks;
    tasks.table = program;
    tasks.pc = program->script;
    return 0;
}

void FieldFx_InitTaskContext(PmSlotHeader* slot) {
    FieldFxTaskOwner* owner = OwnerOf(slot);
    owner->prefix.owner_kind = 1;
    owner->prefix.live_slots = 0;
    FieldFxTaskContext& tasks = owner->tasks;
    tasks.cursor = tasks.arena;
    tasks.count = 0;
    tasks.flags = 0;
    tasks.delay = 0;
    tasks.used = 0;
    // Until an initialize command says otherwise there is no argument: the
    // slot's bytes still hold the previous process's, which a callback of a
    // program started without one would follow.
    tasks.argument = 0;
    for (int16_t& v : tasks.variables) v = 0;
    for (FieldFxTaskSlot& s : tasks.slots) s = {kFieldFxFreeTask, 0, 0, nullptr, nullptr};
}

int32_t FieldFx_InitTaskProgram(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d) {
    if (op != 0) return 0;
    FieldFxTaskOwner* owner = OwnerOf(slot);
    MakeCurrent(owner);
    const FieldFxTaskProgram* program = owner->tasks.table;
    if (program && program->initialize) owner->tasks.argument = program->initialize(a, b, c, d);
    return 0;
}

int32_t FieldFx_DrawTasks(PmSlotHeader* slot) {
    FieldFxTaskOwner* owner = OwnerOf(slot);
    FieldFxTaskContext& tasks = owner->tasks;
    MakeCurrent(owner);
    RefreshImageFlag(owner);
    Lumo_GteSetPgxpEffectMode(1);
    for (FieldFxTaskSlot& s : tasks.slots) {
        if (s.id == kFieldFxFreeTask) continue;
        // A callback may have moved the geometry unit: every task starts from
        // the camera's view.
        if (const auto* view = reinterpret_cast<const GteMatrix*>(g_GeomScroll.position.matrixWords)) {
            Gte_LoadRotation(view->m);
            Gte_LoadTranslation(view->t);
        }
        g_FieldFxActiveTaskSlot = &s;
        g_FieldFxCurrentAge = s.age;
        tasks.table->table.callbacks[s.id](FIELDFX_TASK_DRAW, s.start, tasks.argument, s.id);
        if (s.end) FieldFx_DrawCallbackList(reinterpret_cast<FieldFxCallbackList*>(s.end));
    }
    Lumo_GteSetPgxpEffectMode(0);
    Lumo_GteClearPgxpMatrix();
    return 0;
}

int32_t FieldFx_UpdateTasks(PmSlotHeader* slot) {
    FieldFxTaskOwner* owner = OwnerOf(slot);
    MakeCurrent(owner);
    RefreshImageFlag(owner);
    if (StepScript(owner) == ScriptEnd::kFail) return -1;
    if (!CheckOwnerLink(owner)) return 0;
    StepTasks(owner->tasks);
    return 0;
}

int32_t FieldFx_CloseTaskOwner(PmSlotHeader* slot) {
    slot->state = PM_STATE_END_REQUESTED;
    return 0;
}

int32_t FieldFx_SpawnTask(int32_t id) {
    FieldFxTaskContext* tasks = g_FieldFxTaskContext;
    if (!tasks || id < 0 || id >= kFieldFxTaskCallbacks || !tasks->table) return -1;
    const FieldFxTaskCallback callback = tasks->table->table.callbacks[id];
    if (!callback) return -1;
    FieldFxTaskSlot* slot = nullptr;
    for (FieldFxTaskSlot& s : tasks->slots) {
        if (s.id == kFieldFxFreeTask) {
            slot = &s;
            break;
        }
    }
    if (!slot) return -1;

    const uint32_t rounded = RoundUp8(tasks->table->table.sizes[id]);
    const uint32_t used = tasks->used;
    if (rounded > uint32_t(kFieldFxTaskArenaBytes) || used > uint32_t(kFieldFxTaskArenaBytes) ||
        tasks->cursor != tasks->arena + used) {
        return -1;
    }
    uint32_t padding = uint32_t(-reinterpret_cast<uintptr_t>(tasks->cursor)) & 7u;
    uint8_t* record;
    uint32_t used_from;
    if (uint32_t(kFieldFxTaskArenaBytes) - used < rounded + padding) {
        record = tasks->arena;
        used_from = 0;
        padding = 0;
    } else {
        record = tasks->cursor + padding;
        used_from = used;
    }
    // A wrapped (or, after a wrap, a following) record must not land on a
    // task that is still live.
    if (OverlapsLiveTask(*tasks, record, record + rounded, nullptr)) return -1;

    const FieldFxTaskSlot saved_slot = *slot;
    FieldFxTaskSlot* const saved_active = g_FieldFxActiveTaskSlot;
    uint8_t* const saved_cursor = tasks->cursor;
    ++tasks->count;
    *slot = {uint16_t(id), 0, rounded, record, record + rounded};
    tasks->used = uint16_t(used_from + rounded + padding);
    g_FieldFxActiveTaskSlot = slot;

    const int32_t extra = callback(FIELDFX_TASK_CREATE, record, tasks->argument, id);
    if (extra >= 0 && uint32_t(extra) <= uint32_t(kFieldFxTaskArenaBytes) - tasks->used &&
        !OverlapsLiveTask(*tasks, record + rounded, record + rounded + extra, slot)) {
        if (extra == 0) slot->end = nullptr;
        tasks->used = uint16_t(tasks->used + extra);
        tasks->cursor = record + rounded + extra;
        slot->bytes = rounded + uint32_t(extra);
        return int32_t(padding + rounded) + extra;
    }
    *slot = saved_slot;
    g_FieldFxActiveTaskSlot = saved_active;
    --tasks->count;
    tasks->cursor = saved_cursor;
    tasks->used = uint16_t(used);
    return -1;
}

int32_t FieldFx_AllocCallbackList(FieldFxCallbackList** out, int32_t offset, int32_t stride, int32_t count,
                                  FieldFxCallbackListCallback callback) {
    if (!out || offset < 0 || !g_FieldFxActiveTaskSlot || !g_FieldFxActiveTaskSlot->end) return -1;
    // A running task's particle area is its owner's arena: an offset that
    // reaches past the arena's end would write into the next process slot.
    if (const FieldFxTaskContext* tasks = g_FieldFxTaskContext; tasks && BelongsTo(*tasks, g_FieldFxActiveTaskSlot)) {
        const uint8_t* arena_end = tasks->arena + kFieldFxTaskArenaBytes;
        if (offset > arena_end - g_FieldFxActiveTaskSlot->end) return -1;
    }
    uint8_t* list = g_FieldFxActiveTaskSlot->end + offset;
    const int32_t bytes = FieldFx_InitCallbackList(list, stride, count, callback);
    if (bytes >= 0) *out = reinterpret_cast<FieldFxCallbackList*>(list);
    return bytes;
}

int32_t FieldFx_InitCallbackList(void* list, int32_t stride, int32_t count, FieldFxCallbackListCallback callback) {
    if (!list || (reinterpret_cast<uintptr_t>(list) & 7u) || stride < 0 || count < 0) return -1;
    const int64_t record_stride = int64_t(RoundUp8(uint32_t(stride))) + 8;
    if (record_stride > INT32_MAX || count > kLastListBytes / record_stride) return -1;
    const int64_t bytes = int64_t(count) * record_stride + 16;
    auto* first = static_cast<uint8_t*>(list);
    if (const FieldFxTaskContext* tasks = g_FieldFxTaskContext) {
        const uint8_t* arena_end = tasks->arena + kFieldFxTaskArenaBytes;
        const bool in_arena = first >= tasks->arena && first < arena_end;
        if (in_arena && bytes > arena_end - first) return -1;
        const FieldFxTaskSlot* running = g_FieldFxActiveTaskSlot;
        if (first == arena_end && BelongsTo(*tasks, running)) return -1;
        // The running task may lay its list out again inside its own bytes;
        // nobody else's may be written over.
        if (in_arena && OverlapsLiveTask(*tasks, first, first + bytes, BelongsTo(*tasks, running) ? running : nullptr)) {
            return -1;
        }
    }
    auto* head = static_cast<FieldFxCallbackList*>(list);
    head->stride = int32_t(record_stride);
    head->count = count;
    head->callback = callback;
    for (int32_t i = 0; i < count; ++i) {
        reinterpret_cast<FieldFxCallbackListEntry*>(first + 16 + int64_t(i) * record_stride)->active = 0;
    }
    return int32_t(bytes);
}

void* FieldFx_AcquireCallbackSlot(FieldFxCallbackList* list) {
    if (!list) return nullptr;
    auto* records = reinterpret_cast<uint8_t*>(list) + sizeof(FieldFxCallbackList);
    for (int32_t i = 0; i < list->count; ++i) {
        auto* entry = reinterpret_cast<FieldFxCallbackListEntry*>(records + int64_t(i) * list->stride);
        if (entry->active != 0) continue;
        entry->active = 1;
        entry->age = 0;
        return entry + 1;
    }
    return nullptr;
}

namespace {

// Visits the list's active records with `mode`; a step may free them.
int32_t RunList(FieldFxCallbackList* list, int32_t mode) {
    // A list without a callback (a room's list formatted with none, or
    // damaged) cannot run its particles: the pass is refused and leaves every
    // record as it is. It visits none, so a task waiting for its list to
    // empty ends rather than waiting for ever.
    const char* pass = mode == FIELDFX_TASK_STEP ? "step" : "draw";
    if (list == nullptr) {
        LUMO_LOGW("particle %s pass refused: no list", pass);
        return 0;
    }
    if (list->callback == nullptr) {
        LUMO_LOGW("particle %s pass refused: the list at %p (%d records) has no callback", pass,
                  static_cast<void*>(list), list->count);
        return 0;
    }
    const int32_t saved_age = g_FieldFxCurrentAge;
    const intptr_t argument = g_FieldFxTaskContext ? g_FieldFxTaskContext->argument : 0;
    auto* records = reinterpret_cast<uint8_t*>(list) + sizeof(FieldFxCallbackList);
    int32_t visited = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        auto* entry = reinterpret_cast<FieldFxCallbackListEntry*>(records + int64_t(i) * list->stride);
        if (entry->active == 0) continue;
        ++visited;
        g_FieldFxCurrentAge = entry->age;
        const int32_t result = list->callback(mode, entry + 1, argument);
        if (mode != FIELDFX_TASK_STEP) continue;
        if (result != 0) {
            entry->active = 0;
        } else {
            entry->age = int16_t(entry->age + 1);
        }
    }
    g_FieldFxCurrentAge = saved_age;
    return visited;
}

}  // namespace

int32_t FieldFx_UpdateCallbackList(FieldFxCallbackList* list) { return RunList(list, FIELDFX_TASK_STEP); }

int32_t FieldFx_DrawCallbackList(FieldFxCallbackList* list) { return RunList(list, FIELDFX_TASK_DRAW); }
