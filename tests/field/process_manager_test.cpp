// The process manager: slot banks, the state machine of a slot, the frame's
// passes, messages, stops and the class tables of a scene.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "fieldfx/fieldfx.h"
#include "game_disc_fixture.h"
#include "menu_memcard/glint_programs.h"
#include "pm/process_manager.h"
#include "scene/room_load.h"

namespace {

// Shared log that the operations of kFullClass append to. Tests clear it after their setup steps,
// so that a comparison covers just the calls made by the step under test.
std::vector<std::string> g_calls;
// What the test classes' operations return; set per test.
int32_t g_stopResult = 0;
// Run inside execute of the test class, with the header.
std::function<void(PmSlotHeader*)> g_onExecute;

// Reads command and state at the moment of the call, so a log entry also proves which state the
// manager had set before calling: "execute:20:2" means class 20 was already at state 2 when
// execute ran.
std::string Tag(const char* op, const PmSlotHeader* h) {
    return std::string(op) + ":" + std::to_string(h->command) + ":" + std::to_string(h->state);
}

// Stands in for a class with all seven operations, given by position: init, initialize, send,
// start, execute, stop, unload. Init and unload take no header, so they log a bare name.
const PmCommand kFullClass = {
    [] { g_calls.push_back("init"); },
    [](PmSlotHeader* h) { g_calls.push_back(Tag("initialize", h)); },
    [](PmSlotHeader* h, int32_t op, int32_t, intptr_t, intptr_t, intptr_t) {
        g_calls.push_back(Tag("send", h) + ":" + std::to_string(op));
        // A value that no other operation returns by default, so a test can tell that send's
        // result came back through Pm_SendCmd.
        return 7;
    },
    [](PmSlotHeader* h) {
        g_calls.push_back(Tag("start", h));
        return 0;
    },
    [](PmSlotHeader* h) {
        g_calls.push_back(Tag("execute", h));
        if (g_onExecute) g_onExecute(h);
        return 0;
    },
    [](PmSlotHeader* h) {
        g_calls.push_back(Tag("stop", h));
        return g_stopResult;
    },
    [] { g_calls.push_back("unload"); },
};
const PmCommand kBareClass = {};                                          // no operation at all
// Can be bound where a lookup must succeed but start, execute, send and stop must be found
// missing.
const PmCommand kInitializeOnly = {nullptr, [](PmSlotHeader*) {}, nullptr, nullptr, nullptr, nullptr, nullptr};

alignas(16) PmSlotBanks g_banks;
const FieldFxTaskProgram kProgram = {};

class ProcessManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The class and program tables are process-wide and Arrange overwrites them, so they are
        // copied first and put back in TearDown for the tests that follow.
        std::memcpy(savedHandlers, g_PmCmdHandlerArray, sizeof savedHandlers);
        std::memcpy(savedPrograms, g_FieldFxTaskPrograms, sizeof savedPrograms);
        Arrange();
    }
    void TearDown() override {
        std::memcpy(g_PmCmdHandlerArray, savedHandlers, sizeof savedHandlers);
        std::memcpy(g_FieldFxTaskPrograms, savedPrograms, sizeof savedPrograms);
        g_onExecute = nullptr;
        Scene_ResetRoomLoader();
        fieldtest::ResetProcessState();
    }

    // The test classes bound, every slot free in the test's banks; a case of
    // a table starts from here again.
    void Arrange() {
        fieldtest::ResetProcessState();
        g_GameState.scene_process_slots = &g_banks;
        // A non-zero fill lets a test tell bytes that the preparation wrote from bytes it left
        // alone.
        std::memset(&g_banks, 0xAB, sizeof g_banks);
        for (int id = 0; id < kPmHandlerCount; ++id) g_PmCmdHandlerArray[id] = nullptr;
        for (int id : {3, 20, 40, 75}) g_PmCmdHandlerArray[id] = &kFullClass;
        g_PmCmdHandlerArray[kPmTaskClass] = &kFullClass;
        // A task class finds its program at class id minus 85: 90 - 85 = 5, 100 - 85 = 15, and
        // entry 103 belongs to class 188.
        g_FieldFxTaskPrograms[5] = &kProgram;   // class 90
        g_FieldFxTaskPrograms[15] = &kProgram;  // class 100
        g_FieldFxTaskPrograms[103] = nullptr;
        g_PmTables.handlers = g_PmCmdHandlerArray;
        Scene_ResetRoomLoader();
        // Must follow the bank pointer and the table bindings, because it frees the headers in
        // those banks and calls init through those tables. These init calls are logged, which is
        // why the log is cleared afterwards.
        Pm_InitScene();
        g_calls.clear();
        g_stopResult = 0;
        g_onExecute = nullptr;
    }

    // Pm_SlotHeader returns null outside 0 to 21, and this dereferences the result unchecked, so
    // pass valid slot numbers only.
    static PmSlotHeader& H(int slot) { return *Pm_SlotHeader(slot); }
    // The primary bank goes through its whole pass before the secondary bank starts; the expected
    // call lists rely on this order.
    static void Frame() {
        Pm_RunPrimary();
        Pm_RunBatch();
    }

    const PmCommand* savedHandlers[kPmHandlerCount];
    const FieldFxTaskProgram* savedPrograms[kFieldFxTaskProgramCount];
};

TEST_F(ProcessManagerTest, PreparationFreesEveryHeaderAndLeavesTheBodies) {
    g_GameState.flags = GS_GLINT_PROGRAMS_BOUND;
    for (int slot = 0; slot < kPmSlots; ++slot) {
        const PmSlotHeader& h = H(slot);
        EXPECT_EQ(h.state, PM_STATE_FREE);
        EXPECT_EQ(h.command, 0xFF);
        EXPECT_EQ(h.field02, 0xFF);
        EXPECT_EQ(h.field03, 0xFF);
        EXPECT_EQ(h.ticks, 0u);
        EXPECT_EQ(h.owner, nullptr);
    }
    // The 0xAB fill from Arrange is still there, so preparation writes headers and leaves the
    // bodies for the class to set up.
    EXPECT_EQ(g_banks.primary[4].body[0], 0xAB);
    EXPECT_EQ(g_banks.secondary[10].body[255], 0xAB);
    // Slot 11 is the first secondary slot and lies directly behind the eleven primary slots of
    // 5120 bytes, 56320 bytes from slot 0.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(Pm_SlotHeader(11)) - reinterpret_cast<uint8_t*>(Pm_SlotHeader(0)),
              11 * 5120);
    EXPECT_EQ(Pm_SlotHeader(22), nullptr);
    EXPECT_EQ(Pm_SlotHeader(-1), nullptr);
    // Prepared once: a second preparation changes nothing.
    H(0).state = PM_STATE_RUNNING;
    Pm_InitScene();
    EXPECT_EQ(H(0).state, PM_STATE_RUNNING);
}

TEST_F(ProcessManagerTest, PreparationCallsInitOfBuiltInsThenTheTaskClass) {
    // Arrange has already prepared the scene, and a prepared scene is left as it is. Clearing the
    // block flags makes the next Pm_InitScene do its work again.
    g_GameStateBlock.flags = 0;
    // With 0 and 7 added, seven entries hold the test class, but 20, 40 and 75 are room classes,
    // so four init calls are expected.
    g_PmCmdHandlerArray[0] = &kFullClass;
    g_PmCmdHandlerArray[7] = &kFullClass;
    Pm_InitScene();
    // Classes 0, 3, 7 and 85 have the test class; no room is loaded, so no room class is set up.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"init", "init", "init", "init"}));
    EXPECT_TRUE(g_GameState.flags & GS_PROCESSES_PREPARED);
    EXPECT_FALSE(g_GameState.flags & GS_GLINT_PROGRAMS_BOUND);
    EXPECT_TRUE(g_GameStateBlock.flags & GSB_PROCESSES_READY);
}

// One start attempt. The setup runs on a freshly arranged scene, and result is the slot number
// when it is zero or more, otherwise the error code.
struct StartCase {
    const char* name;
    uint32_t id;
    std::function<void()> setup;
    int32_t result;
};

TEST_F(ProcessManagerTest, StartTakesTheRightBankOrFails) {
    // The codes separate the causes: -7 for an id beyond the classes, -8 for a class or program
    // with no table, -1 for a table without initialize, -3 for a full bank. A full bank never
    // spills into the other one.
    const StartCase cases[] = {
        {"task program 5 in a primary slot", 90, [] {}, 0},
        {"no program for 189", 189, [] {}, -8},
        {"unbound room program", 188, [] {}, -8},
        {"class 192", 192, [] {}, -7},
        {"secondary class", 75, [] {}, 11},
        {"unbound room class", 41, [] {}, -8},
        {"class without initialize", 40, [] { g_PmCmdHandlerArray[40] = &kBareClass; }, -1},
        {"primary bank full, secondary free", 3,
         [] {
             // Any state other than free makes a slot unavailable, so held slots fill the bank as
             // well as running ones would.
             for (int s = 0; s < kPmPrimarySlots; ++s) H(s).state = PM_STATE_HELD;
         },
         -3},
        {"secondary bank full, primary free", 75,
         [] {
             for (int s = kPmPrimarySlots; s < kPmSlots; ++s) H(s).state = PM_STATE_PINNED;
         },
         -3},
        {"lowest free slot first", 20, [] { H(0).state = PM_STATE_RUNNING; }, 1},
    };
    for (const StartCase& c : cases) {
        Arrange();
        c.setup();
        int owner = 0;
        EXPECT_EQ(Scene_LoadRoomAssets(c.id, &owner), c.result) << c.name;
        if (c.result >= 0) {
            const PmSlotHeader& h = H(c.result);
            EXPECT_EQ(h.state, PM_STATE_NEW) << c.name;
            EXPECT_EQ(h.command, c.id) << c.name;
            EXPECT_EQ(h.field02, 0) << c.name;
            EXPECT_EQ(h.ticks, 0u) << c.name;
            EXPECT_EQ(h.owner, &owner) << c.name;
            // Initialize already sees the final class id and state 1, so the header is filled in
            // before the call. A task class keeps its own id here: 90 is logged, not 85.
            EXPECT_EQ(g_calls, std::vector<std::string>{"initialize:" + std::to_string(c.id) + ":1"}) << c.name;
        } else {
            EXPECT_TRUE(g_calls.empty()) << c.name;
        }
    }
}

TEST_F(ProcessManagerTest, NewProcessIsDrawnAndUpdatedInItsFirstFrame) {
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 0);
    ASSERT_EQ(Scene_LoadRoomAssets(75, nullptr), 11);
    g_calls.clear();
    Frame();
    // Start sees state 1 and execute sees state 2 in the same frame: the update pass raises a new
    // slot to running just before it executes it.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start:20:1", "execute:20:2", "start:75:1", "execute:75:2"}));
    EXPECT_EQ(H(0).ticks, 1u);
}

TEST_F(ProcessManagerTest, ProcessThatAsksToEndIsFreedTwoUpdatesLaterWithoutStop) {
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 0);
    // The request is made by writing the state from inside execute. The next update turns it into
    // ending and the one after frees the slot; neither draws, executes or calls stop.
    g_onExecute = [](PmSlotHeader* h) { h->state = PM_STATE_END_REQUESTED; };
    Frame();
    g_onExecute = nullptr;
    g_calls.clear();
    Frame();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(H(0).state, PM_STATE_ENDING);
    Frame();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(H(0).state, PM_STATE_FREE);
    EXPECT_EQ(H(0).command, 0xFF);
}

TEST_F(ProcessManagerTest, HeldAndPinnedSlotsAreNeitherDrawnNorUpdated) {
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 0);
    ASSERT_EQ(Scene_LoadRoomAssets(3, nullptr), 1);
    H(0).state = PM_STATE_HELD;
    H(1).state = PM_STATE_PINNED;
    g_calls.clear();
    Frame();
    EXPECT_TRUE(g_calls.empty());
    // The tick count stands still as well, so it measures updated frames and not time since the
    // start.
    EXPECT_EQ(H(0).ticks, 0u);
}

TEST_F(ProcessManagerTest, PassesWaitForPreparationAndHonourTheSuspendBits) {
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 0);
    ASSERT_EQ(Scene_LoadRoomAssets(100, nullptr), 1);
    ASSERT_EQ(Scene_LoadRoomAssets(75, nullptr), 11);
    struct Case {
        uint32_t flags;
        std::vector<std::string> calls;
    };
    // The cases share the same slots without a new Arrange, so states carry over. Under
    // GSB_SCRIPTS_FROZEN class 100 still executes and moves to 2, while 20 and 75 are drawn but
    // stay at 1. Under GSB_MENU_OVER_FIELD nothing executes. The last case therefore draws 20 at 1
    // and 100 at 2.
    const Case cases[] = {
        {0x0, {}},  // not prepared: nothing runs
        {GSB_PROCESSES_READY | GSB_SCRIPTS_FROZEN,
         {"start:20:1", "start:100:1", "execute:100:2", "start:75:1"}},
        {GSB_PROCESSES_READY | GSB_MENU_OVER_FIELD, {"start:20:1", "start:100:2", "start:75:1"}},
        {GSB_PROCESSES_READY, {"start:20:1", "start:100:2", "execute:20:2", "execute:100:2", "start:75:1",
                               "execute:75:2"}},
    };
    for (const Case& c : cases) {
        g_GameStateBlock.flags = c.flags;
        g_calls.clear();
        Frame();
        EXPECT_EQ(g_calls, c.calls) << std::hex << c.flags;
    }
}

TEST_F(ProcessManagerTest, StopHonoursOwnerForceAndPinning) {
    int owner = 0, other = 0;
    ASSERT_EQ(Scene_LoadRoomAssets(20, &owner), 0);
    // A stop by someone other than the owner, without force, is ignored and still returns 0, so 0
    // does not prove that the slot was freed.
    EXPECT_EQ(Pm_Stop(0, &other, 0), 0);
    EXPECT_EQ(H(0).state, PM_STATE_NEW);
    // The single entry is initialize from the start; the refused stop never reached the class.
    EXPECT_TRUE(g_calls.size() == 1);
    g_stopResult = 9;
    EXPECT_EQ(Pm_Stop(0, &owner, 0), 9);  // freed whatever stop returned
    EXPECT_EQ(H(0).state, PM_STATE_FREE);
    ASSERT_EQ(Scene_LoadRoomAssets(20, &owner), 0);
    H(0).state = PM_STATE_PINNED;
    g_calls.clear();
    // Pinning outranks both the matching owner and the force argument.
    EXPECT_EQ(Pm_Stop(0, &owner, 1), 0);
    EXPECT_EQ(H(0).state, PM_STATE_PINNED);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ProcessManagerTest, StatusQueryAnswersEvenWhenSendDoesNothing) {
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 0);
    H(0).field02 = 4;
    H(0).field03 = 200;
    H(0).ticks = 77;
    int32_t a = -1, b = -1, t = -1;
    // Op 1 makes the manager write field02, field03 and ticks to the three addresses, in that
    // order. The message is still passed on to the class, hence the 7.
    EXPECT_EQ(Pm_SendCmd(0, 1, 0, reinterpret_cast<intptr_t>(&a), reinterpret_cast<intptr_t>(&b),
                         reinterpret_cast<intptr_t>(&t)),
              7);
    EXPECT_EQ(a, 4);
    // The byte is widened without a sign; as a signed byte 200 would arrive as -56.
    EXPECT_EQ(b, 200);
    EXPECT_EQ(t, 77);
    // Another op leaves the places alone; a query with null places only sends.
    a = -1;
    EXPECT_EQ(Pm_SendCmd(0, 2, 0, reinterpret_cast<intptr_t>(&a), 0, 0), 7);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(Pm_SendCmd(0, 1, 0, 0, 0, 0), 7);
}

TEST_F(ProcessManagerTest, SetGetStateSetsOnlyStatesUpToFive) {
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 0);
    int32_t state = -1;
    // Mode 1 reads: the state is both stored at the address and returned. Mode 0 sets, taking the
    // third argument as the new state.
    EXPECT_EQ(Pm_SetGetState(0, 1, reinterpret_cast<intptr_t>(&state)), PM_STATE_NEW);
    EXPECT_EQ(state, PM_STATE_NEW);
    EXPECT_EQ(Pm_SetGetState(0, 0, PM_STATE_HELD), PM_STATE_HELD);
    // A refused value is not reported as an error: the call returns the unchanged state, so
    // compare the result with the request. Pinned cannot be set this way, which is why tests write
    // it into the header.
    EXPECT_EQ(Pm_SetGetState(0, 0, PM_STATE_PINNED), PM_STATE_HELD);
    EXPECT_EQ(Pm_SetGetState(0, 0, -1), PM_STATE_HELD);
    EXPECT_EQ(Pm_SetGetState(0, 0, PM_STATE_ENDING), PM_STATE_ENDING);
}

TEST_F(ProcessManagerTest, ErrorCodesOfTheSlotOperations) {
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 0);  // slot 0: a full class
    ASSERT_EQ(Scene_LoadRoomAssets(3, nullptr), 1);   // slot 1: class table removed below
    ASSERT_EQ(Scene_LoadRoomAssets(40, nullptr), 2);  // slot 2: class without operations below
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 3);  // slot 3: class id out of range below
    // The tables are broken only after the four starts, because a start itself needs a bound class
    // with an initialize operation.
    g_PmCmdHandlerArray[3] = nullptr;
    g_PmCmdHandlerArray[40] = &kInitializeOnly;
    H(3).command = 200;
    struct Case {
        const char* what;
        std::function<int32_t(int32_t)> op;
        int32_t badSlot, badClass, noTable, noOperation;
    };
    const Case cases[] = {
        {"start", [](int32_t s) { return Pm_Start(s); }, -16, -17, -18, -1},
        {"exec", [](int32_t s) { return Pm_Exec(s); }, -19, -20, -21, -1},
        {"send", [](int32_t s) { return Pm_SendCmd(s, 3, 1, 0, 0, 0); }, -10, -11, -12, -1},
        {"stop", [](int32_t s) { return Pm_Stop(s, nullptr, 1); }, -22, -23, -24, -1},
    };
    for (const Case& c : cases) {
        // The slots must be live for the class checks to be reached, since a free slot is passed
        // over without an error.
        for (int s : {0, 1, 2, 3}) H(s).state = PM_STATE_RUNNING;
        EXPECT_EQ(c.op(22), c.badSlot) << c.what;
        EXPECT_EQ(c.op(3), c.badClass) << c.what;
        EXPECT_EQ(c.op(1), c.noTable) << c.what;
        EXPECT_EQ(c.op(2), c.noOperation) << c.what;
    }
    EXPECT_EQ(Pm_SetGetState(22, 0, 0), -13);
    // Even a plain state change looks up the class table first, and class 3 has lost its table.
    EXPECT_EQ(Pm_SetGetState(1, 0, 0), -15);
    EXPECT_EQ(Pm_FreeSlot(22), -1);
    // Freeing needs no class table, so it works on a slot whose class can no longer be called.
    EXPECT_EQ(Pm_FreeSlot(1), 0);
    // A free slot is neither drawn nor an error to draw.
    EXPECT_EQ(Pm_Start(1), 0);
}

TEST_F(ProcessManagerTest, AllocSlotLooksWithoutTaking) {
    // The same slot comes back twice because nothing is marked; a caller has to claim it before
    // asking again. Ids 84 and 85 show the border: 84 still goes to the secondary bank, 85 is back
    // in the primary one.
    EXPECT_EQ(Pm_AllocSlot(20), 0);
    EXPECT_EQ(Pm_AllocSlot(20), 0);
    EXPECT_EQ(Pm_AllocSlot(84), 11);
    EXPECT_EQ(Pm_AllocSlot(85), 0);
    EXPECT_EQ(Pm_AllocSlot(192), -1);
}

TEST_F(ProcessManagerTest, BulkStopsReachTheirSlotsAndEndAtTheFirstFailure) {
    struct Case {
        const char* what;
        std::function<int32_t()> op;
        std::vector<int> stopped;  // slots expected free afterwards
        std::vector<int> kept;
    };
    // Pm_StopAll chooses by class and not by bank: it takes class 3 and task class 90 but leaves
    // room classes 20 and 75. The halves go by bank, whatever the class.
    const Case cases[] = {
        // Slots: 0 class 3, 1 class 20, 2 class 90, 11 class 75.
        {"all effects", [] { return Pm_StopAll(); }, {0, 2}, {1, 11}},
        {"lower half", [] { return Pm_StopLowerHalf(); }, {0, 1, 2}, {11}},
        {"upper half", [] { return Pm_StopUpperHalf(); }, {11}, {0, 1, 2}},
        {"both halves", [] { return Pm_StopAllBoth(); }, {0, 1, 2, 11}, {}},
    };
    for (const Case& c : cases) {
        Arrange();
        ASSERT_EQ(Scene_LoadRoomAssets(3, nullptr), 0);
        ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 1);
        ASSERT_EQ(Scene_LoadRoomAssets(90, nullptr), 2);
        ASSERT_EQ(Scene_LoadRoomAssets(75, nullptr), 11);
        EXPECT_EQ(c.op(), 0) << c.what;
        for (int s : c.stopped) EXPECT_EQ(H(s).state, PM_STATE_FREE) << c.what << " slot " << s;
        for (int s : c.kept) EXPECT_EQ(H(s).state, PM_STATE_NEW) << c.what << " slot " << s;
    }
    // A failing stop ends the lower half at that slot; both halves go on with the upper one.
    Arrange();
    ASSERT_EQ(Scene_LoadRoomAssets(3, nullptr), 0);
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 1);
    ASSERT_EQ(Scene_LoadRoomAssets(75, nullptr), 11);
    // Each stop now fails. Slot 0 is freed all the same, but its result ends the lower half before
    // slot 1, and the upper half still runs and frees slot 11.
    g_stopResult = 5;
    EXPECT_EQ(Pm_StopAllBoth(), 5);  // the upper half's result
    EXPECT_EQ(H(0).state, PM_STATE_FREE);
    EXPECT_EQ(H(1).state, PM_STATE_NEW);
    EXPECT_EQ(H(11).state, PM_STATE_FREE);
}

TEST_F(ProcessManagerTest, BulkStopFreesPinnedSlotsWithoutStop) {
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 0);
    H(0).state = PM_STATE_PINNED;
    g_calls.clear();
    // Unlike Pm_Stop, which leaves a pinned slot alone even with force, the bulk stop clears it
    // and does not tell the class.
    EXPECT_EQ(Pm_StopLowerHalf(), 0);
    EXPECT_EQ(H(0).state, PM_STATE_FREE);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ProcessManagerTest, FreeEntityTableStopsOnlyTheOwnersProcesses) {
    int owner = 0, other = 0;
    EXPECT_EQ(Scene_FreeEntityTable(nullptr), -25);
    ASSERT_EQ(Scene_LoadRoomAssets(20, &owner), 0);
    // Same class as slot 0 but another owner, so what survives shows that the owner decides. The
    // owner's slots lie in both banks, and both are searched.
    ASSERT_EQ(Scene_LoadRoomAssets(20, &other), 1);
    ASSERT_EQ(Scene_LoadRoomAssets(75, &owner), 11);
    EXPECT_EQ(Scene_FreeEntityTable(&owner), 0);
    EXPECT_EQ(H(0).state, PM_STATE_FREE);
    EXPECT_EQ(H(1).state, PM_STATE_NEW);
    EXPECT_EQ(H(11).state, PM_STATE_FREE);
}

TEST_F(ProcessManagerTest, GlintProgramsAreBoundOnDemandAndUnboundWithClass114) {
    // Starting one class of the group binds all seven programs, entries 23 to 29 for classes 108
    // to 114.
    ASSERT_EQ(Scene_LoadRoomAssets(110, nullptr), 0);
    EXPECT_TRUE(g_GameState.flags & GS_GLINT_PROGRAMS_BOUND);
    EXPECT_EQ(g_FieldFxTaskPrograms[23], &g_FieldFxTaskProgramCmd108);
    EXPECT_EQ(g_FieldFxTaskPrograms[29], &g_FieldFxTaskProgramCmd114);
    ASSERT_EQ(Scene_LoadRoomAssets(114, nullptr), 1);
    // Stopping 114 unbinds the whole group although the process of class 110 in slot 0 has not
    // been stopped.
    EXPECT_EQ(Pm_Stop(1, nullptr, 1), 0);
    for (int i = 23; i <= 29; ++i) EXPECT_EQ(g_FieldFxTaskPrograms[i], nullptr) << i;
    EXPECT_FALSE(g_GameState.flags & GS_GLINT_PROGRAMS_BOUND);
    // Slot 0 is still taken by the first 110, so this one gets the slot that 114 left, and its
    // start binds the programs again.
    ASSERT_EQ(Scene_LoadRoomAssets(110, nullptr), 1);
    EXPECT_EQ(g_FieldFxTaskPrograms[25], &g_FieldFxTaskProgramCmd110);
}

TEST_F(ProcessManagerTest, UnloadClearsRoomBindingsAndKeepsSlots) {
    ASSERT_EQ(Scene_LoadRoomAssets(20, nullptr), 0);
    // Entry 30 belongs to class 115 and is treated as a room binding, whereas entry 5 survives the
    // unload.
    g_FieldFxTaskPrograms[30] = &kProgram;
    // Prepared but no room loaded: refused, the bindings still go.
    EXPECT_EQ(Asset_UnloadTableEntries(), -1);
    EXPECT_EQ(g_PmCmdHandlerArray[20], nullptr);
    EXPECT_EQ(g_PmCmdHandlerArray[3], &kFullClass);
    EXPECT_EQ(g_PmCmdHandlerArray[kPmTaskClass], &kFullClass);
    EXPECT_EQ(g_FieldFxTaskPrograms[30], nullptr);
    EXPECT_EQ(g_FieldFxTaskPrograms[5], &kProgram);
    // The slot outlives its class table, so operations on it now meet a class without a table
    // until it is freed or the class is bound again.
    EXPECT_EQ(H(0).state, PM_STATE_NEW);
    // Not prepared: nothing to unload, still a success.
    g_GameStateBlock.flags = 0;
    g_calls.clear();
    EXPECT_EQ(Asset_UnloadTableEntries(), 0);
    EXPECT_TRUE(g_calls.empty());
    // The missing table is checked before the preparation flag: the scene is still unprepared
    // here, yet the result changes from 0 to -1.
    g_PmTables.handlers = nullptr;
    EXPECT_EQ(Asset_UnloadTableEntries(), -1);
    // TearDown copies back the contents of the arrays, not this pointer, so the test restores it
    // itself.
    g_PmTables.handlers = g_PmCmdHandlerArray;
}

}  // namespace
