/*
 * Runs a scene's processes in two banks of slots, where the command byte in a slot's header
 * selects the class table whose handlers do the work. Pm_InitScene must come first, since it
 * attaches the banks and sets the ready flag that both run passes test. Scene_LoadRoomAssets then
 * fills a free slot, each pass starts and executes the slots of its bank, and the stop functions
 * or the ending states hand slots back through Pm_FreeSlot. Room processes have to be stopped
 * before Asset_UnloadTableEntries, because Pm_Stop needs their class table and returns -24 without
 * it.
 */
#include "pm/process_manager.h"

#include <cstddef>

#include "asset/tim.h"
#include "boot/field/game_state.h"
#include "fieldfx/fieldfx.h"
#include "menu_memcard/glint_programs.h"
#include "render/render.h"
#include "scene/room_load.h"

const PmCommand* g_PmCmdHandlerArray[kPmHandlerCount] = {
    &g_GlowEffectClass,   &g_GlowEffectBClass, &g_GlowEffectCClass, &g_FourLayerGlowClass,
    &g_BurstEffectBClass, &g_BurstEffectClass, &g_BurstEffectCClass, &g_PointSpriteClass,
    // 8-84: room classes, bound per room.
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,
    &g_FieldFxTaskClass,
};

PmTables g_PmTables = {g_PmCmdHandlerArray, nullptr, nullptr};

namespace {

constexpr uint8_t kFreeCommand = 0xFF;
constexpr int kFirstRoomClass = 8;
constexpr int kFirstSecondaryClass = 70;
constexpr int kLastRoomClass = 84;
constexpr int kFirstGlintClass = 108;
constexpr int kLastGlintClass = 114;
// Programs are indexed from the task class, so ids 108 to 114 give 108 - 85 = 23 up to 29. The
// room programs follow directly at 30.
constexpr int kFirstGlintProgram = kFirstGlintClass - kPmTaskClass;
constexpr int kFirstRoomProgram = 30;

// 0x80 of g_GameStateBlock.flags.
bool Prepared() { return (g_GameStateBlock.flags & GSB_PROCESSES_READY) != 0; }

bool RunsInSecondarySlot(uint32_t id) { return id >= kFirstSecondaryClass && id <= kLastRoomClass; }

// The class table of a class id (ids from 85 share the task class's).
const PmCommand* ClassTable(uint32_t id) {
    const PmCommand** handlers = g_PmTables.handlers;
    if (!handlers) return nullptr;
    return handlers[id < kPmTaskClass ? id : kPmTaskClass];
}

void SetFree(PmSlotHeader* h) {
    h->state = PM_STATE_FREE;
    h->command = kFreeCommand;
    h->field02 = kFreeCommand;
    h->field03 = kFreeCommand;
    h->ticks = 0;
    h->owner = nullptr;
}

void UnbindGlintPrograms() {
    for (int i = 0; i < 7; ++i) g_FieldFxTaskPrograms[kFirstGlintProgram + i] = nullptr;
    g_GameState.flags &= ~GS_GLINT_PROGRAMS_BOUND;
}

void BindGlintPrograms() {
    // Runs once per binding, not once per process: the flag set below keeps later loads of ids 108
    // to 114 from resetting the tracks under a process that already uses them.
    MenuCard_ResetGlintTracks();
    const FieldFxTaskProgram* programs[7] = {
        &g_FieldFxTaskProgramCmd108, &g_FieldFxTaskProgramCmd109, &g_FieldFxTaskProgramCmd110,
        &g_FieldFxTaskProgramCmd111, &g_FieldFxTaskProgramCmd112, &g_FieldFxTaskProgramCmd113,
        &g_FieldFxTaskProgramCmd114,
    };
    for (int i = 0; i < 7; ++i) g_FieldFxTaskPrograms[kFirstGlintProgram + i] = programs[i];
    g_GameState.flags |= GS_GLINT_PROGRAMS_BOUND;
}

// Calls `op` (init or unload) of classes 0-7, of the task class, and of every
// room class the loaded room lists that has a table, in list order.
template <typename Op>
void ForEachSceneClass(Op op) {
    const PmCommand** handlers = g_PmTables.handlers;
    // Entries are passed on even when null, so `op` has to test its argument.
    for (int id = 0; id < kFirstRoomClass; ++id) op(handlers[id]);
    op(handlers[kPmTaskClass]);
    const uint8_t* slots = nullptr;
    uint32_t count = 0;
    if (!Scene_RoomClassSlots(&slots, &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        // The range test keeps a listed id from repeating classes 0-7 or the task class, which
        // were handled above. An id listed twice is still visited twice.
        if (slots[i] >= kFirstRoomClass && slots[i] <= kLastRoomClass) op(handlers[slots[i]]);
    }
}

using SlotTest = bool (*)(const PmSlotHeader&, void*);

// Stops and frees slots first..last that pass `test`; the first non-zero stop
// result ends the walk before that slot is freed a second time.
int32_t StopRange(int32_t first, int32_t last, SlotTest test, void* owner) {
    for (int32_t slot = first; slot <= last; ++slot) {
        PmSlotHeader* h = Pm_SlotHeader(slot);
        if (!h || !test(*h, owner)) continue;
        // Negative codes end the walk too: a class without a stop handler returns -1, and its slot
        // and those after it stay as they were.
        const int32_t r = Pm_Stop(slot, owner, 1);
        if (r != 0) return r;
        // Needed for slots where Pm_Stop returns 0 early: a pinned slot gets no stop call and is
        // freed here.
        Pm_FreeSlot(slot);
    }
    return 0;
}

bool AnySlot(const PmSlotHeader&, void*) { return true; }

}  // namespace

PmSlotHeader* Pm_SlotHeader(int32_t slot) {
    if (slot < 0 || slot >= kPmSlots) return nullptr;
    if (slot < kPmPrimarySlots) return g_PmTables.primary ? &g_PmTables.primary[slot].header : nullptr;
    return g_PmTables.secondary ? &g_PmTables.secondary[slot - kPmPrimarySlots].header : nullptr;
}

void Pm_InitScene() {
    if (Prepared()) return;
    auto* banks = static_cast<PmSlotBanks*>(g_GameState.scene_process_slots);
    g_PmTables.primary = banks->primary;
    g_PmTables.secondary = banks->secondary;
    // Slot memory is cleared before any init handler runs, because Pm_AllocSlot and the passes
    // judge a slot by its state alone.
    for (int32_t slot = 0; slot < kPmSlots; ++slot) SetFree(Pm_SlotHeader(slot));
    if (g_PmTables.handlers) {
        ForEachSceneClass([](const PmCommand* c) {
            if (c && c->init) c->init();
        });
    }
    g_GameState.flags = (g_GameState.flags | GS_PROCESSES_PREPARED) & ~GS_GLINT_PROGRAMS_BOUND;
    g_GameStateBlock.flags |= GSB_PROCESSES_READY;
}

int32_t Scene_LoadRoomAssets(uint32_t id, void* owner) {
    if (id >= kPmClassCount) return -7;
    // Has to precede the program lookup below, which returns -8 for an unbound entry. Id 110, for
    // example, needs program 25.
    if (id >= kFirstGlintClass && id <= kLastGlintClass && !(g_GameState.flags & GS_GLINT_PROGRAMS_BOUND)) {
        BindGlintPrograms();
    }
    int texture;
    while ((texture = Asset_LoadTimTextures(0)) > 0) {
    }
    if (texture < 0) return -14;

    const PmCommand* table;
    if (id >= kPmTaskClass) {
        const uint32_t program = id - kPmTaskClass;
        if (program >= kFieldFxTaskProgramCount || !g_FieldFxTaskPrograms[program]) return -8;
        table = ClassTable(kPmTaskClass);
    } else {
        table = ClassTable(id);
    }
    if (!table) return -8;
    if (!table->initialize) return -1;

    // Taken after the table checks, so their error returns have no slot to give back. A full bank
    // yields -1, for which Pm_SlotHeader returns null, and the caller gets -3.
    const int32_t slot = Pm_AllocSlot(id);
    PmSlotHeader* h = Pm_SlotHeader(slot);
    if (!h) return -3;
    h->state = PM_STATE_NEW;
    h->command = uint8_t(id);
    h->field02 = 0;
    h->field03 = 0;
    h->ticks = 0;
    h->owner = owner;
    // The header is filled and the program bound before initialize, so that handler can already
    // rely on both.
    if (id >= kPmTaskClass) FieldFx_BindTaskProgram(slot, int32_t(id - kPmTaskClass));
    table->initialize(h);
    return slot;
}

int32_t Pm_Start(int32_t slot) {
    PmSlotHeader* h = Pm_SlotHeader(slot);
    if (!h) return -16;
    // A running process qualifies as well, so its start handler is called on every pass and not
    // just the first.
    if (h->state != PM_STATE_NEW && h->state != PM_STATE_RUNNING) return 0;
    if (h->command >= kPmClassCount) return -17;
    const PmCommand* c = ClassTable(h->command);
    if (!c) return -18;
    if (!c->start) return -1;
    return c->start(h);
}

int32_t Pm_Exec(int32_t slot) {
    PmSlotHeader* h = Pm_SlotHeader(slot);
    if (!h) return -19;
    switch (h->state) {
    case PM_STATE_NEW:
    case PM_STATE_RUNNING: {
        // Set before the handler runs, so a state that execute itself sets, such as an end
        // request, survives the call.
        h->state = PM_STATE_RUNNING;
        if (h->command >= kPmClassCount) return -20;
        const PmCommand* c = ClassTable(h->command);
        if (!c) return -21;
        if (!c->execute) return -1;
        const int32_t r = c->execute(h);
        // Counted after the call: the first execute sees 0 ticks.
        ++h->ticks;
        return r;
    }
    // Ending takes two passes. If execute requests the end in pass 1, pass 2 moves the slot to
    // PM_STATE_ENDING and pass 3 frees it. Neither step calls the class's stop handler; that
    // happens only through Pm_Stop.
    case PM_STATE_END_REQUESTED:
        h->state = PM_STATE_ENDING;
        return 0;
    case PM_STATE_ENDING:
        Pm_FreeSlot(slot);
        return 0;
    default:
        return 0;
    }
}

int32_t Pm_SendCmd(int32_t slot, int32_t op, int32_t a0, intptr_t a1, intptr_t a2, intptr_t a3) {
    PmSlotHeader* h = Pm_SlotHeader(slot);
    if (!h) return -10;
    if (h->command >= kPmClassCount) return -11;
    const PmCommand* c = ClassTable(h->command);
    if (!c) return -12;
    if (!c->send) return -1;
    // The class's send handler still runs afterwards and can replace these answers. A class
    // without one has already returned -1, leaving the destinations unwritten.
    if (op == 1 && a0 == 0) {
        // A status query: a null destination is skipped rather than written.
        if (auto* p = reinterpret_cast<int32_t*>(a1)) *p = h->field02;
        if (auto* p = reinterpret_cast<int32_t*>(a2)) *p = h->field03;
        if (auto* p = reinterpret_cast<int32_t*>(a3)) *p = int32_t(h->ticks);
    }
    return c->send(h, op, a0, a1, a2, a3);
}

int32_t Pm_SetGetState(int32_t slot, int32_t get, intptr_t value) {
    PmSlotHeader* h = Pm_SlotHeader(slot);
    if (!h) return -13;
    // The command is not range-checked here. A free slot's 0xFF maps to the task class, so asking
    // for its state gives PM_STATE_FREE and not an error.
    if (!ClassTable(h->command)) return -15;
    // For a read, `value` is an optional destination address, and 0 means the return value is
    // enough. For a write it is the new state; one out of range is ignored and the current state
    // returned.
    if (get) {
        if (auto* p = reinterpret_cast<int32_t*>(value)) *p = h->state;
    } else if (value >= 0 && value <= PM_STATE_ENDING) {
        h->state = uint8_t(value);
    }
    return h->state;
}

int32_t Pm_Stop(int32_t slot, void* owner, int32_t force) {
    PmSlotHeader* h = Pm_SlotHeader(slot);
    if (!h) return -22;
    if (h->state == PM_STATE_FREE || h->state == PM_STATE_PINNED) return 0;
    // An owner mismatch returns 0, the same as a successful stop, so callers cannot tell the two
    // apart.
    if (!force && h->owner != owner) return 0;
    if (h->command >= kPmClassCount) return -23;
    const PmCommand* c = ClassTable(h->command);
    if (!c) return -24;
    if (!c->stop) return -1;
    // The handler sees the header still filled in. The slot is freed afterwards whatever the
    // handler returns.
    const int32_t r = c->stop(h);
    Pm_FreeSlot(slot);
    return r;
}

int32_t Pm_StopAll() {
    return StopRange(0, kPmPrimarySlots - 1,
                     [](const PmSlotHeader& h, void*) {
                         // Room classes in primary slots (8 to 69) and ids above 114 keep running.
                         // Free slots hold 0xFF and fail both tests.
                         return h.command < kFirstRoomClass ||
                                (h.command >= kPmTaskClass && h.command <= kLastGlintClass);
                     },
                     nullptr);
}

int32_t Pm_StopLowerHalf() { return StopRange(0, kPmPrimarySlots - 1, AnySlot, nullptr); }

int32_t Pm_StopUpperHalf() { return StopRange(kPmPrimarySlots, kPmSlots - 1, AnySlot, nullptr); }

int32_t Pm_StopAllBoth() {
    // The first bank's result is dropped, so an error there does not keep the second from being
    // stopped.
    Pm_StopLowerHalf();
    return Pm_StopUpperHalf();
}

int32_t Scene_FreeEntityTable(void* owner) {
    // Free slots and processes loaded without an owner hold null, so a null owner would match all
    // of them.
    if (!owner) return -25;
    return StopRange(0, kPmSlots - 1, [](const PmSlotHeader& h, void* o) { return h.owner == o; }, owner);
}

int32_t Pm_AllocSlot(uint32_t id) {
    if (id >= kPmClassCount) return -1;
    // Id 72 searches the secondary bank, ids 69 and 90 the primary. A full bank does not spill
    // into the other.
    const int32_t first = RunsInSecondarySlot(id) ? kPmPrimarySlots : 0;
    const int32_t last = RunsInSecondarySlot(id) ? kPmSlots - 1 : kPmPrimarySlots - 1;
    for (int32_t slot = first; slot <= last; ++slot) {
        const PmSlotHeader* h = Pm_SlotHeader(slot);
        if (h && h->state == PM_STATE_FREE) return slot;
    }
    return -1;
}

int32_t Pm_FreeSlot(int32_t slot) {
    PmSlotHeader* h = Pm_SlotHeader(slot);
    if (!h) return -1;
    // Tested before SetFree overwrites the command. Freeing a class 114 process unbinds all seven
    // programs, and the next load of an id from 108 to 114 binds them again.
    if (h->command == kLastGlintClass) UnbindGlintPrograms();
    SetFree(h);
    return 0;
}

namespace {

int32_t RunPass(int32_t first, int32_t last, bool (*update)(const PmSlotHeader&)) {
    if (!Prepared()) return 0;
    Render_SetGteScreenOffset();
    // Every slot is started, even those `update` holds back below, so a paused process still gets
    // its start call.
    for (int32_t slot = first; slot <= last; ++slot) Pm_Start(slot);
    Render_ResetGteScreenOffset();
    for (int32_t slot = first; slot <= last; ++slot) {
        const PmSlotHeader* h = Pm_SlotHeader(slot);
        // `update` is asked slot by slot, so a flag changed by one process already affects the
        // later slots of this pass. A process loaded into a later slot during this walk executes
        // now, before its first start call.
        if (h && update(*h)) Pm_Exec(slot);
    }
    return 0;
}

}  // namespace

int32_t Pm_RunPrimary() {
    return RunPass(0, kPmPrimarySlots - 1, [](const PmSlotHeader& h) {
        const uint32_t flags = g_GameStateBlock.flags;
        if (flags & GSB_MENU_OVER_FIELD) return false;
        // While scripts are frozen, ids 85 to 114 go on executing.
        if (flags & GSB_SCRIPTS_FROZEN) return h.command >= kPmTaskClass && h.command <= kLastGlintClass;
        return true;
    });
}

int32_t Pm_RunBatch() {
    return RunPass(kPmPrimarySlots, kPmSlots - 1, [](const PmSlotHeader&) {
        return !(g_GameStateBlock.flags & (GSB_MENU_OVER_FIELD | GSB_SCRIPTS_FROZEN));
    });
}

int Asset_UnloadTableEntries() {
    const PmCommand** handlers = g_PmTables.handlers;
    if (!handlers) return -1;
    int result = 0;
    if (Prepared()) {
        const uint8_t* slots = nullptr;
        uint32_t count = 0;
        // Tested up front because ForEachSceneClass would unload classes 0-7 and the task class
        // before finding that there is no list.
        if (!Scene_RoomClassSlots(&slots, &count)) {
            result = -1;
        } else {
            ForEachSceneClass([](const PmCommand* c) {
                if (c && c->unload) c->unload();
            });
            g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
        }
    }
    // Cleared after the unload walk, which still needs these entries. Classes 0-7 and the task
    // class stay for the next scene, and programs 23 to 29 are left to Pm_FreeSlot.
    for (int id = kFirstRoomClass; id <= kLastRoomClass; ++id) handlers[id] = nullptr;
    for (int i = kFirstRoomProgram; i < kFieldFxTaskProgramCount; ++i) g_FieldFxTaskPrograms[i] = nullptr;
    return result;
}
