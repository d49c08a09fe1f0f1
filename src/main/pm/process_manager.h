// The process manager: 22 process slots (11 primary of 5120 bytes, 11
// secondary of 272) running instances of process classes.
//
// Class ids 0 to 191: 0-7 the built-in effect classes, 8-84 room classes bound
// per room (70-84 run in secondary slots), 85 and up the field-effect task
// programs, all run through the task class at table entry 85 (ids 189-191
// have no program).
#pragma once

#include <cstdint>

struct PmSlotHeader {
    uint8_t state;    // PM_STATE_*
    uint8_t command;  // class id; 0xFF in a free slot
    uint8_t field02;  // two status bytes of the class's own
    uint8_t field03;
    uint32_t ticks;   // update steps run
    void* owner;      // the actor or object that owns the process
};
static_assert(sizeof(PmSlotHeader) == 16);

enum : uint8_t {
    PM_STATE_FREE = 0,
    PM_STATE_NEW = 1,
    PM_STATE_RUNNING = 2,
    PM_STATE_HELD = 3,           // neither drawn nor updated
    PM_STATE_END_REQUESTED = 4,
    PM_STATE_ENDING = 5,
    PM_STATE_PINNED = 6,         // neither drawn nor updated; Pm_Stop leaves it alone
};

// A process class: seven operations, each of which may be null.
struct PmCommand {
    void (*init)();                      // class-wide set-up when processes are prepared
    void (*initialize)(PmSlotHeader*);   // the process was just placed in a slot
    int32_t (*send)(PmSlotHeader*, int32_t op, int32_t a0, intptr_t a1, intptr_t a2, intptr_t a3);
    int32_t (*start)(PmSlotHeader*);     // draw step
    int32_t (*execute)(PmSlotHeader*);   // update step
    int32_t (*stop)(PmSlotHeader*);      // stopped from outside
    void (*unload)();                    // class-wide tear-down when the room's classes go
};

inline constexpr int kPmPrimarySlots = 11;
inline constexpr int kPmSecondarySlots = 11;
inline constexpr int kPmSlots = kPmPrimarySlots + kPmSecondarySlots;
inline constexpr int kPmHandlerCount = 86;
inline constexpr int kPmTaskClass = 85;
inline constexpr int kPmClassCount = 192;

struct PmPrimarySlot {
    PmSlotHeader header;
    uint8_t body[5104];
};
static_assert(sizeof(PmPrimarySlot) == 5120);

struct PmSecondarySlot {
    PmSlotHeader header;
    uint8_t body[256];
};
static_assert(sizeof(PmSecondarySlot) == 272);

struct PmSlotBanks {
    PmPrimarySlot primary[kPmPrimarySlots];
    PmSecondarySlot secondary[kPmSecondarySlots];
};
static_assert(sizeof(PmSlotBanks) == 11 * 5120 + 11 * 272);

struct PmTables {
    const PmCommand** handlers;  // g_PmCmdHandlerArray
    PmPrimarySlot* primary;
    PmSecondarySlot* secondary;
};

extern const PmCommand* g_PmCmdHandlerArray[kPmHandlerCount];
extern PmTables g_PmTables;

// Run-wide flags (`g_GameState.flags`) of the process manager.
enum : uint32_t {
    GS_PROCESSES_PREPARED = 0x8,
    GS_GLINT_PROGRAMS_BOUND = 0x10000,
};

// Starts a process of class `id` owned by `owner`: the slot number, or -7 (id
// 192 or more), -8 (no class table or task program), -14 (texture step
// failed), -3 (no free slot), -1 (class without initialize).
int32_t Scene_LoadRoomAssets(uint32_t id, void* owner);
void Pm_InitScene();
int32_t Pm_RunPrimary();
int32_t Pm_RunBatch();
int32_t Pm_Start(int32_t slot);
int32_t Pm_Exec(int32_t slot);
int32_t Pm_SendCmd(int32_t slot, int32_t op, int32_t a0, intptr_t a1, intptr_t a2, intptr_t a3);
// With `get` non-zero writes the state as an int to the place `value` points
// to; else sets the state to `value` when it is 0 to 5. The state after.
int32_t Pm_SetGetState(int32_t slot, int32_t get, intptr_t value);
int32_t Pm_Stop(int32_t slot, void* owner, int32_t force);
int32_t Pm_StopAll();
int32_t Pm_StopAllBoth();
int32_t Pm_StopLowerHalf();
int32_t Pm_StopUpperHalf();
// Stops every process `owner` owns (-25 for a null owner).
int32_t Scene_FreeEntityTable(void* owner);
int32_t Pm_AllocSlot(uint32_t id);
int32_t Pm_FreeSlot(int32_t slot);
// Unloads the room's classes at scene end: 0, or -1 without a class-table
// array or (with processes prepared) without a loaded room.
int Asset_UnloadTableEntries();

// The header of slot 0-21; null for any other number or before the slot
// banks are set up.
PmSlotHeader* Pm_SlotHeader(int32_t slot);
