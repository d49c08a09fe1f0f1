// The room library's frame: how the process manager runs a bound class
// (start before execute, state 4 -> 5 -> free, the opcodes that start,
// command, query and stop), the shared operations, the argument setters and
// the table resets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fx_world.h"
#include "scene/room_bindings.h"

namespace roomlibtest {
namespace {

// A class that notes every operation it gets as "op:slot", and whose execute
// and send can be scripted.
struct Noted {
    // The log and both scripts are static because the operations are plain static functions that
    // get only a header. All bound slots therefore share them, and the fixture has to reset them
    // between tests.
    static inline std::vector<std::string> calls;
    static inline std::function<void(PmSlotHeader*)> on_execute;
    static inline std::function<void(PmSlotHeader*, int32_t, int32_t, intptr_t, intptr_t, intptr_t)> on_send;

    // Finds the slot number by comparing the header's address with that of each slot, giving for
    // example "start:11". A header that belongs to no slot is logged as "?" instead of failing
    // here.
    static std::string Name(const char* op, PmSlotHeader* h) {
        for (int32_t s = 0; s < kPmSlots; ++s)
            if (Pm_SlotHeader(s) == h) return std::string(op) + ":" + std::to_string(s);
        return std::string(op) + ":?";
    }
    static void Initialize(PmSlotHeader* h) { calls.push_back(Name("init", h)); }
    static int32_t Send(PmSlotHeader* h, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d) {
        // Logged before the script runs, so a send shows up in the log even when no on_send is
        // set.
        calls.push_back(Name("send", h));
        if (on_send) on_send(h, op, a, b, c, d);
        return 0;
    }
    static int32_t Start(PmSlotHeader* h) {
        calls.push_back(Name("start", h));
        return 0;
    }
    static int32_t Execute(PmSlotHeader* h) {
        // The tick count is noted before the script can change the header. The first execute reads
        // "@0", which shows that the manager counts a frame only after running it.
        calls.push_back(Name("exec", h) + "@" + std::to_string(h->ticks));
        if (on_execute) on_execute(h);
        return 0;
    }
    static int32_t Stop(PmSlotHeader* h) {
        calls.push_back(Name("stop", h));
        return 0;
    }
    // The scripts often capture locals of a test by reference, so one left in place would refer to
    // dead variables when the next test sends or executes.
    static void Reset() {
        calls.clear();
        on_execute = nullptr;
        on_send = nullptr;
    }
    static constexpr PmCommand kClass = {nullptr, Initialize, Send, Start, Execute, Stop, nullptr};
};

constexpr uint32_t kSecondaryId = 70;
constexpr uint32_t kPrimaryId = 8;
// Slot numbers run through the primary bank first and go on into the secondary one. The tests
// write this first secondary slot as 11 in their expected logs.
constexpr int32_t kFirstSecondarySlot = kPmPrimarySlots;

class FrameTest : public FxWorld {
protected:
    void SetUp() override {
        FxWorld::SetUp();
        Noted::Reset();
        // One class serves both ids, so the two kinds of slot differ in the log by slot number
        // alone.
        Bind(kSecondaryId, &Noted::kClass);
        Bind(kPrimaryId, &Noted::kClass);
    }
    void TearDown() override {
        Noted::Reset();
        FxWorld::TearDown();
    }
    // Joins the log with spaces and empties it, so each expectation covers just the calls since
    // the last one. A bare Calls() throws away what the setup logged.
    static std::string Calls() {
        std::string out;
        for (const std::string& c : Noted::calls) out += (out.empty() ? "" : " ") + c;
        Noted::calls.clear();
        return out;
    }
};

// ---- The edge cases of the frame ----

TEST_F(FrameTest, EdgeCasesOfTheFrame) {
    struct Case {
        const char* name;
        std::function<void(FrameTest&)> run;
    };
    const Case cases[] = {
        {"a class that asks to end from its execute is not run again",
         [](FrameTest&) {
             const int32_t slot = Start(kSecondaryId);
             // The class only asks for its end; the manager carries it out over the next two
             // frames.
             Noted::on_execute = [](PmSlotHeader* h) { h->state = PM_STATE_END_REQUESTED; };
             Calls();
             Frame();
             EXPECT_EQ(Calls(), "start:" + std::to_string(slot) + " exec:" + std::to_string(slot) + "@0");
             EXPECT_EQ(Slot(slot)->state, PM_STATE_END_REQUESTED);
             // This frame runs neither start nor execute and moves the state on to
             // PM_STATE_ENDING. The slot keeps its command until the following frame, which frees
             // it, sets the command to 0xFF and drops the owner.
             Frame();
             EXPECT_EQ(Calls(), "");
             EXPECT_EQ(Slot(slot)->state, PM_STATE_ENDING);
             EXPECT_EQ(Slot(slot)->command, kSecondaryId);
             Frame();
             EXPECT_EQ(Calls(), "");
             EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
             EXPECT_EQ(Slot(slot)->command, 0xFF);
             EXPECT_EQ(Slot(slot)->owner, nullptr);
         }},
        {"a query with a first value of 0 gets the status bytes and ticks before the class runs",
         [](FrameTest&) {
             const int32_t slot = Start(kSecondaryId);
             Frame();
             Frame();
             Frame();
             // The two status bytes get different values so that a swap of them would show; the
             // three frames above make the tick count 3.
             Slot(slot)->field02 = 0x12;
             Slot(slot)->field03 = 0x34;
             std::vector<int32_t> seen;
             // In a query the last three values are addresses of the script's variables, so the
             // script reads through them. What it sees is what the manager had already stored when
             // it called the class.
             Noted::on_send = [&seen](PmSlotHeader*, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d) {
                 seen = {op, a, *reinterpret_cast<int32_t*>(b), *reinterpret_cast<int32_t*>(c),
                         *reinterpret_cast<int32_t*>(d)};
             };
             Calls();
             // The variables start at -1, so each value read back must have been written by the
             // query. The op the class receives is 1, where a plain send gives 0.
             const std::vector<int32_t> cells = Op(kOpQuery, {slot, 0, -1, -1, -1});
             EXPECT_EQ(Calls(), "send:" + std::to_string(slot));
             EXPECT_EQ(seen, (std::vector<int32_t>{1, 0, 0x12, 0x34, 3}));
             EXPECT_EQ(cells[2], 0x12);
             EXPECT_EQ(cells[3], 0x34);
             EXPECT_EQ(cells[4], 3);
             // Another first value leaves the variables to the class.
             const std::vector<int32_t> other = Op(kOpQuery, {slot, 5, -1, -2, -3});
             EXPECT_EQ(seen, (std::vector<int32_t>{1, 5, -1, -2, -3}));
             EXPECT_EQ(other[2], -1);
         }},
        {"the send that feeds an object script stores nothing above variable 8",
         [](FrameTest& t) {
             // The object is laid over the slot's own memory, so the header passed to
             // RoomLib_Spawn6 and the object are the same bytes.
             auto* object = reinterpret_cast<FieldFxObject*>(&t.banks_.primary[0]);
             std::memset(static_cast<void*>(object), 0, sizeof *object);
             // Each variable gets a value of its own, 100 to 100 + i, so a stray write to one of
             // them can be told from its neighbours.
             for (int i = 0; i < kFieldFxObjectVariables; ++i) object->state.vars[i] = 100 + i;
             // Wider than 32 bits, so variable 8 reads back equal only if the whole pointer-sized
             // value is kept.
             const intptr_t big = intptr_t(0x123456789ABCLL);
             auto* slot = reinterpret_cast<PmSlotHeader*>(object);
             // 9 is the first index refused and -1 checks the lower side. A refused index still
             // returns 0, so the caller is not told.
             for (int32_t index : {9, 10, 255, -1}) EXPECT_EQ(RoomLib_Spawn6(slot, 0, index, big, 0, 0), 0) << index;
             for (int i = 0; i < kFieldFxObjectVariables; ++i) EXPECT_EQ(object->state.vars[i], 100 + i) << i;
             EXPECT_EQ(RoomLib_Spawn6(slot, 1, 8, big, 0, 0), 0);
             EXPECT_EQ(object->state.vars[8], big);
         }},
        {"the frame sample reads the owner of the program being started, not the player",
         [](FrameTest& t) {
             // Static storage keeps the program's address good after the case returns, and the
             // assignment below clears whatever an earlier run left in it.
             static FieldFxTaskProgram program{};
             program = FieldFxTaskProgram{};
             program.initialize = RoomLib_CaptureFrameSample;
             constexpr uint32_t kId = 130;
             BindProgram(kId, &program);
             // Filled with sevens so that a field the capture failed to write would stand out.
             g_RoomSparkCapture = RoomSparkRingParams{7, 7, 7, 7, 7};
             const int32_t slot = Start(kId);
             ASSERT_GE(slot, 0);
             Op(kOpSend, {slot, 0, 11, 22, 33});
             // x and z come from the owner's target and y is the floor height. The values 11, 22
             // and 33 sent above appear nowhere in the sample.
             EXPECT_EQ(g_RoomSparkCapture.x, kOwnerTarget[0]);
             EXPECT_EQ(g_RoomSparkCapture.y, kFloorY);
             EXPECT_EQ(g_RoomSparkCapture.z, kOwnerTarget[2]);
             EXPECT_EQ(g_RoomSparkCapture.radius, 1900);
             auto* owner = reinterpret_cast<FieldFxTaskOwner*>(Slot(slot));
             EXPECT_EQ(owner->tasks.argument, reinterpret_cast<intptr_t>(&g_RoomSparkCapture));
             // Guards the check on x: if the player's target had the same x as the owner's,
             // reading the wrong actor would go unnoticed.
             EXPECT_NE(g_RoomSparkCapture.x, t.player_.render_object.target_x);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once, so each case first takes that world down
        // and builds a fresh one. The last world is left for the framework's own TearDown, which
        // keeps the pairs even.
        TearDown();
        SetUp();
        c.run(*this);
    }
}

// ---- The frame protocol ----

TEST_F(FrameTest, RoomsReachTheActorClassesByRoomSlotAndAddress) {
    struct Case {
        int room;
        uint32_t slot;
        uint32_t address;
        const void* want;
    };
    // Room, slot and address must all match. Room 14 with slot 70 finds entry 0, but the same
    // address gives null for room 15 or slot 71. Room 428 reaches entry 0 too, through a different
    // slot and address.
    const Case cases[] = {
        {14, 70, 0x8019316C, &g_RoomActorClassTable[0]}, {22, 75, 0x80192520, &g_RoomActorClassTable[2]},
        {22, 73, 0x80192558, &g_RoomActorClassTable[4]}, {273, 72, 0x8019A864, &g_RoomActorClassTable[3]},
        {428, 78, 0x80194090, &g_RoomActorClassTable[0]}, {15, 70, 0x8019316C, nullptr},
        {14, 71, 0x8019316C, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SceneRoom_ResolveScriptDescriptor(c.room, c.slot, c.address), c.want)
            << c.room << " " << c.slot << " " << std::hex << c.address;
    }
    EXPECT_EQ(sizeof g_RoomActorClassTable / sizeof g_RoomActorClassTable[0], 6u);
}

TEST_F(FrameTest, StartPicksTheSlotKindAndRunsInitializeOnceWithAFreshHeader) {
    const int32_t secondary = Start(kSecondaryId);
    const int32_t primary = Start(kPrimaryId);
    EXPECT_EQ(secondary, kFirstSecondarySlot);
    EXPECT_EQ(primary, 0);
    // Starting a slot calls initialize and nothing else; the start and execute operations wait for
    // the next frame.
    EXPECT_EQ(Calls(), "init:11 init:0");
    const PmSlotHeader* h = Slot(secondary);
    EXPECT_EQ(h->state, PM_STATE_NEW);
    EXPECT_EQ(h->command, kSecondaryId);
    EXPECT_EQ(h->field02, 0);
    EXPECT_EQ(h->field03, 0);
    EXPECT_EQ(h->ticks, 0u);
    EXPECT_EQ(h->owner, &owner_);
    // The body is left as it was: a class's initialize sets what it reads.
    EXPECT_EQ(banks_.secondary[0].body[0], 0xAB);
    // Full secondary bank: -3, the primary bank unaffected.
    for (int i = 1; i < kPmSecondarySlots; ++i) EXPECT_EQ(Start(kSecondaryId), kFirstSecondarySlot + i);
    // A full bank is reported as -3 and the start does not spill into the other bank. The next
    // primary slot is 1 because slot 0 was taken at the top of this test.
    EXPECT_EQ(Start(kSecondaryId), -3);
    EXPECT_EQ(Start(kPrimaryId), 1);
}

TEST_F(FrameTest, SecondarySlotsRunBeforePrimaryAndStartBeforeExecute) {
    // The primary slot is started first on purpose: the order of the calls below must then come
    // from the banks, not from the order of starting.
    const int32_t p = Start(kPrimaryId);
    const int32_t s = Start(kSecondaryId);
    Calls();
    Frame();
    EXPECT_EQ(Calls(), "start:11 exec:11@0 start:0 exec:0@0");
    EXPECT_EQ(Slot(p)->state, PM_STATE_RUNNING);
    EXPECT_EQ(Slot(s)->state, PM_STATE_RUNNING);
    Frame();
    EXPECT_EQ(Calls(), "start:11 exec:11@1 start:0 exec:0@1");
    // Two executes, logged as @0 and @1, leave the count at 2.
    EXPECT_EQ(Slot(s)->ticks, 2u);
    // With the field frozen both draw, only the task classes update.
    g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
    Frame();
    EXPECT_EQ(Calls(), "start:11 start:0");
    g_GameStateBlock.flags &= ~GSB_SCRIPTS_FROZEN;
    // Slots not yet set up for the scene run nothing.
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    // Both slots are still running, so the empty log comes from the cleared flag alone.
    Frame();
    EXPECT_EQ(Calls(), "");
}

TEST_F(FrameTest, StateOpcodesSetZeroToFiveAndReadTheState) {
    const int32_t slot = Start(kSecondaryId);
    struct Case {
        int32_t set;
        int32_t want;
    };
    // 6 and -1 lie outside 0 to 5. They follow the row that sets 0, so 0 is what must be read back
    // after them.
    const Case cases[] = {{2, 2}, {5, 5}, {0, 0}, {6, 0}, {-1, 0}, {3, 3}, {4, 4}};
    for (const Case& c : cases) {
        Op(kOpSetState, {slot, c.set});
        // The -9 fills the cell that the opcode overwrites with the state; cell 0 is the slot
        // number.
        EXPECT_EQ(Op(kOpGetState, {slot, -9})[1], c.want) << c.set;
    }
}

TEST_F(FrameTest, StopOpcodeStopsTheRunningActorsProcessAndFreesItAtOnce) {
    const int32_t slot = Start(kSecondaryId);
    Calls();
    // Another actor's script cannot stop it.
    FieldActor other{};
    // The opcode acts for the current entity, which must be the slot's owner. With another actor
    // here the slot is neither stopped nor changed.
    g_CurrentEntity = &other;
    Op(kOpStop, {slot});
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Slot(slot)->state, PM_STATE_NEW);
    g_CurrentEntity = &owner_;
    Op(kOpStop, {slot});
    // A stop calls the class's stop operation and frees the slot within the opcode, without the
    // two further frames that an end requested by state takes.
    EXPECT_EQ(Calls(), "stop:11");
    EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
    Frame();
    EXPECT_EQ(Calls(), "");
}

TEST_F(FrameTest, CommandOpcodeSendsFourValuesWithQueryFlagZero) {
    const int32_t slot = Start(kSecondaryId);
    std::vector<intptr_t> seen;
    Noted::on_send = [&seen](PmSlotHeader*, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d) {
        seen = {op, a, b, c, d};
    };
    // The values include a negative one and one too large for 16 bits, so a narrowed or unsigned
    // copy on the way to the class would show.
    Op(kOpSend, {slot, 25, -7, 300000, 9});
    EXPECT_EQ(seen, (std::vector<intptr_t>{0, 25, -7, 300000, 9}));
}

// ---- Shared operations ----

TEST_F(FrameTest, CloseTargetEndsTheSlotAndTellsAnOwnerWithAStateItsEffectIsOver) {
    struct Case {
        const char* name;
        bool owner;
        bool state;
        int32_t control;
        bool action;
        uint8_t command;
        bool told;
    };
    // Owner, state and action are absent in turn. Being told depends on an owner with a state;
    // neither the control value nor a missing action prevents it.
    const Case cases[] = {
        {"no owner", false, false, 0, false, 40, false},
        {"owner without a state", true, false, 0, true, 40, false},
        {"owner with a state", true, true, 0, true, 40, true},
        {"active battle owner", true, true, 1, true, 40, true},
        {"active owner without an action", true, true, 1, false, 40, true},
        {"special class without an owner", false, false, 0, false, 14, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmSecondarySlot slot{};
        slot.header.state = PM_STATE_RUNNING;
        slot.header.command = c.command;
        FieldActor actor{};
        FieldActorState state{};
        uint8_t action = 2;
        // 0xC0FFFFFF has bits 24 to 29 clear and all others set. The hold value 5 is added on top,
        // so the result shows both that the hold is cleared and that the other bits survive.
        state.core_flags = 0xC0FFFFFFu | (5u << kFieldActorHoldShift);
        state.control10 = c.control;
        state.action_state = c.action ? &action : nullptr;
        if (c.state) actor.state = &state;
        slot.header.owner = c.owner ? &actor : nullptr;
        EXPECT_EQ(RoomLib_CloseTarget(&slot.header), 0);
        // The slot is asked to end in every case, whether or not there is an owner to tell.
        EXPECT_EQ(slot.header.state, PM_STATE_END_REQUESTED);
        EXPECT_EQ(state.core_flags, c.told ? 0xC0FFFFFFu : (0xC0FFFFFFu | (5u << kFieldActorHoldShift)));
        // The action goes from 2 to 4 only when the owner is told and has an action; with a null
        // action_state just the hold is cleared.
        EXPECT_EQ(action, c.told && c.action ? 4 : 2);
    }
}

TEST_F(FrameTest, UpdateCallbackRunsTheSlotsStepAndReturnsZero) {
    // Static so that the callback below can set it without a capture.
    static RoomEnt* stepped;
    stepped = nullptr;
    PmSecondarySlot slot{};
    RoomEnt* ent = RoomEnt_Of(&slot.header);
    ent->sub.cb = [](RoomEnt* e) -> int32_t {
        stepped = e;
        // The 7 must not come back: RoomLib_UpdateCallback drops the step's result and returns 0.
        return 7;
    };
    EXPECT_EQ(RoomLib_UpdateCallback(&slot.header), 0);
    EXPECT_EQ(stepped, ent);
    // A slot without a step is allowed; the update then calls nothing and still returns 0.
    ent->sub.cb = nullptr;
    stepped = nullptr;
    EXPECT_EQ(RoomLib_UpdateCallback(&slot.header), 0);
    EXPECT_EQ(stepped, nullptr);
}

TEST_F(FrameTest, ClassStatesThatFitBehindTheHeaderAreTold) {
    // The array takes up what RoomSub leaves, so this state fills the space exactly. TooBig adds
    // one byte, which puts the two checks on either side of the limit.
    struct Fits {
        RoomSub sub;
        uint8_t rest[kRoomEntStateBytes - sizeof(RoomSub)];
    };
    struct TooBig {
        RoomSub sub;
        uint8_t rest[kRoomEntStateBytes - sizeof(RoomSub) + 1];
    };
    EXPECT_TRUE(kRoomStateFits<Fits>);
    EXPECT_FALSE(kRoomStateFits<TooBig>);
    PmSecondarySlot slot{};
    // A class's state begins at the first byte of the slot's body, directly over the bytes that a
    // start leaves uncleared.
    EXPECT_EQ(static_cast<void*>(RoomEnt_State<Fits>(RoomEnt_Of(&slot.header))), static_cast<void*>(slot.body));
    RoomEnt* ent = RoomEnt_Of(&slot.header);
    slot.header.owner = &owner_;
    slot.header.field03 = 9;
    // RoomEnt is a view of the slot itself, so values written through the header are read back
    // under its own field names.
    EXPECT_EQ(ent->link, &owner_);
    EXPECT_EQ(ent->flag3, 9);
}

// ---- Argument setters ----

TEST_F(FrameTest, SettersStoreTheirValuesAndReturnTheStore) {
    g_RoomScriptArg = g_RoomScriptArgA = g_RoomScriptArgB = 0;
    // Each of these setters stores its second argument and ignores the rest: here -5 is kept while
    // 9, 8 and 7 leave no trace. The returned number is the address of the store.
    EXPECT_EQ(RoomLib_SetArg1(9, -5, 8, 7), reinterpret_cast<intptr_t>(&g_RoomScriptArg));
    EXPECT_EQ(RoomLib_SetArgA(9, 600, 8, 7), reinterpret_cast<intptr_t>(&g_RoomScriptArgA));
    EXPECT_EQ(RoomLib_SetArgB(9, 70000, 8, 7), reinterpret_cast<intptr_t>(&g_RoomScriptArgB));
    EXPECT_EQ(g_RoomScriptArg, -5);
    EXPECT_EQ(g_RoomScriptArgA, 600);
    EXPECT_EQ(g_RoomScriptArgB, 70000);
    // Here the last three arguments are stored and the leading 99 is ignored.
    EXPECT_EQ(RoomLib_SetArgs3(99, 1, -2, 3), reinterpret_cast<intptr_t>(g_RoomScriptArgs));
    EXPECT_EQ(g_RoomScriptArgs[0], 1);
    EXPECT_EQ(g_RoomScriptArgs[1], -2);
    EXPECT_EQ(g_RoomScriptArgs[2], 3);
}

TEST_F(FrameTest, TaskVariableSetterReleasesOnlyWithModeOne) {
    FieldFxTaskContext context{};
    g_FieldFxTaskContext = &context;
    struct Case {
        int32_t mode;
        int16_t want;
    };
    // Only mode 1 sets the variable to 1; 2 and -1 show that a merely nonzero mode is not enough.
    for (const Case& c : {Case{0, 0}, Case{2, 0}, Case{-1, 0}, Case{1, 1}}) {
        context.variables[0] = 0;
        EXPECT_EQ(RoomLib_SetTaskVar0(c.mode, 4, 5, 6), reinterpret_cast<intptr_t>(g_RoomScriptRecordWords));
        EXPECT_EQ(context.variables[0], c.want) << c.mode;
    }
    // Clearing the global also takes away its pointer to the local context before that goes out of
    // scope. With no task running the setter stores nothing and returns the same address.
    g_FieldFxTaskContext = nullptr;
    EXPECT_EQ(RoomLib_SetTaskVar0(1, 0, 0, 0), reinterpret_cast<intptr_t>(g_RoomScriptRecordWords));
}

TEST_F(FrameTest, SlotSetModesWriteTheirHalvesOfTheRecord) {
    std::memset(RoomLib_SlotTable, 0, sizeof RoomLib_SlotTable);
    // Mode 0 stores the point: 1500 and -2500 go to h0 and h4, and h2 takes the floor height
    // rather than an argument.
    auto* r3 = reinterpret_cast<RoomSlotRec*>(RoomLib_SlotSet(0, 3, 1500, -2500));
    ASSERT_EQ(r3, &RoomLib_SlotTable[3]);
    EXPECT_EQ(r3->h0, 1500);
    EXPECT_EQ(r3->h2, kFloorY);
    EXPECT_EQ(r3->h4, -2500);
    EXPECT_EQ(r3->w8, 0);
    // Mode 1 fills only w8 and wC, so a script can send the two halves of a record separately
    // without one wiping the other.
    EXPECT_EQ(RoomLib_SlotSet(1, 3, 123456, -654321), reinterpret_cast<intptr_t>(r3));
    EXPECT_EQ(r3->w8, 123456);
    EXPECT_EQ(r3->wC, -654321);
    EXPECT_EQ(r3->h0, 1500);
    // Any mode but 1 takes the point, with the floor height of the moment.
    g_RoomFloorY = -200;
    RoomLib_SlotSet(7, 7, -1, 2);
    EXPECT_EQ(RoomLib_SlotTable[7].h0, -1);
    EXPECT_EQ(RoomLib_SlotTable[7].h2, -200);
    EXPECT_EQ(RoomLib_SlotTable[7].h4, 2);
    EXPECT_EQ(RoomLib_SlotTable[7].w8, 0);
}

TEST_F(FrameTest, SlotSetOutsideTheTableStoresNothingAndGivesAZeroedSpare) {
    // Every record gets nonzero contents, so a stray write is caught by the byte comparison at the
    // end.
    for (int i = 0; i < kRoomSlotRecords; ++i) RoomLib_SlotTable[i] = RoomSlotRec{int16_t(i), 1, 2, 3, 4, 5};
    RoomSlotRec before[kRoomSlotRecords];
    std::memcpy(before, RoomLib_SlotTable, sizeof before);
    // Neighbours of the table on both sides: its bytes must stay as they are.
    for (intptr_t idx : {intptr_t(-1), intptr_t(8), intptr_t(9), intptr_t(-8), intptr_t(1000), intptr_t(1) << 40}) {
        // The index 1 << 40 has 32 zero low bits, so cut to 32 bits it would pass as record 0. The
        // range check has to use the full width.
        for (int32_t mode : {0, 1}) {
            auto* spare = reinterpret_cast<RoomSlotRec*>(RoomLib_SlotSet(mode, idx, 77, 88));
            ASSERT_NE(spare, nullptr);
            EXPECT_TRUE(spare < RoomLib_SlotTable || spare >= RoomLib_SlotTable + kRoomSlotRecords) << idx;
            EXPECT_EQ(spare->h0, 0);
            EXPECT_EQ(spare->h2, 0);
            EXPECT_EQ(spare->h4, 0);
            EXPECT_EQ(spare->w8, 0);
            EXPECT_EQ(spare->wC, 0);
            // What a program writes there is gone at the next call.
            spare->w8 = 5;
        }
    }
    EXPECT_EQ(std::memcmp(before, RoomLib_SlotTable, sizeof before), 0);
}

// ---- Table resets ----

TEST_F(FrameTest, BindingALibraryTableClearsTheStoresItsProgramsUse) {
    struct Case {
        const void* table;
        std::function<bool()> cleared;
    };
    // Sets all six stores to nonzero values before each case, so a store found cleared was cleared
    // by that one reset.
    auto fill = [] {
        g_RoomScriptArg = 1;
        g_RoomScriptArgA = 2;
        g_RoomScriptArgB = 3;
        g_RoomScriptArgs[0] = g_RoomScriptArgs[1] = g_RoomScriptArgs[2] = 4;
        for (RoomSlotRec& r : RoomLib_SlotTable) r = RoomSlotRec{5, 5, 5, 5, 5, 5};
        g_RoomSparkCapture = RoomSparkRingParams{6, 6, 6, 6, 6};
    };
    // This check and the two below return true when their store is all zero, so the count further
    // down negates them.
    auto args3 = [] { return g_RoomScriptArgs[0] == 0 && g_RoomScriptArgs[1] == 0 && g_RoomScriptArgs[2] == 0; };
    auto slots = [] {
        for (const RoomSlotRec& r : RoomLib_SlotTable)
            if (r.h0 || r.h2 || r.h4 || r.pad6 || r.w8 || r.wC) return false;
        return true;
    };
    auto spark = [] {
        return g_RoomSparkCapture.x == 0 && g_RoomSparkCapture.y == 0 && g_RoomSparkCapture.z == 0 &&
               g_RoomSparkCapture.reserved06 == 0 && g_RoomSparkCapture.radius == 0;
    };
    const Case cases[] = {
        {&g_RoomBurstOrbProgram, [] { return g_RoomScriptArg == 0; }},
        {&g_RoomSparkBarrageProgram124, [] { return g_RoomScriptArgA == 0; }},
        {&g_RoomSparkBarrageProgram125, [] { return g_RoomScriptArgB == 0; }},
        {&g_RoomHomingFlashProgram, args3},
        {&g_RoomOrbitFlareEffects, args3},
        {&g_RoomSoundBurstProgram, args3},
        {&g_RoomBeamSparkProgram, slots},
        {&g_RoomLineBurstProgram, slots},
        {&g_RoomJitterSparkProgram, spark},
    };
    int at = 0;
    for (const Case& c : cases) {
        fill();
        RoomLib_ResetTableState(c.table);
        EXPECT_TRUE(c.cleared()) << "case " << at;
        // Only that store: the total of what stayed set drops by one store.
        int set = (g_RoomScriptArg != 0) + (g_RoomScriptArgA != 0) + (g_RoomScriptArgB != 0) + !args3() + !slots() +
                  !spark();
        // Six stores were filled and one reset may clear one of them, which leaves 5. A reset that
        // also touched a second store would give 4.
        EXPECT_EQ(set, 5) << "case " << at;
        ++at;
    }
    // A table with no state of the library's clears nothing.
    fill();
    RoomLib_ResetTableState(&g_RoomGlowOrbHandlers);
    RoomLib_ResetTableState(nullptr);
    EXPECT_EQ(g_RoomScriptArg, 1);
    EXPECT_FALSE(args3());
    EXPECT_FALSE(slots());
}

}  // namespace
}  // namespace roomlibtest
