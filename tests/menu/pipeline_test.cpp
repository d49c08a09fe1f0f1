// The menu frame: pad word to events, repeat timing, the event queue, one
// event a frame up the node chain, the frame's steps and result, the draw
// buffers, the reset and the text and timer services.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/text_layout.h"
#include "field/pad_map.h"
#include "menu/input_queue.h"
#include "menu/save_bg_fade.h"
#include "menu/widget.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"
#include "time/game_time.h"

#include "cue_table.h"
#include "draw_buffer_storage.h"

namespace {

// Pad bits in the field's layout, which is what g_FieldPadBits holds. Draw_RemapStatusFlags turns
// these four into the menu bits 0x1000, 0x4000, 0x20 and 0x40, so expected events are written with
// kMenuPad names instead.
constexpr uint32_t kFieldUp = 0x8;
constexpr uint32_t kFieldDown = 0x20;
constexpr uint32_t kFieldConfirm = 0x20000000;
constexpr uint32_t kFieldCancel = 0x40000000;

// Flat copy of a queue entry's input payload. The equality operator lets a test compare a frame's
// whole event list, order included, in one EXPECT_EQ.
struct Event {
    int32_t type;
    uint32_t flags;
    bool operator==(const Event& other) const { return type == other.type && flags == other.flags; }
};

// Empties the queue in order. The mask 0xFF matches press, repeat and release alike, and the loop
// ends when the dequeue returns 0, so what comes back is what was queued since the last drain.
std::vector<Event> Drain() {
    std::vector<Event> events;
    MenuQueueEntry entry{};
    while (Queue_DequeueByMask(0xFF, &entry)) events.push_back({entry.payload.input.type, entry.payload.input.flags});
    return events;
}

// Puts every global the frame touches back as the test found it.
class PipelineTest : public ::testing::Test {
protected:
    // The snapshots come first because the resets below overwrite the same globals. The flags set
    // to 0 here without a snapshot are not restored to an earlier value.
    void SetUp() override {
        saved_pad_ = g_FieldPadBits;
        saved_current_ = g_MenuWidgetCurrentNode;
        saved_state_ = g_GameState;
        saved_slot_ = g_ActiveDrawSlot;
        // std::to_array copies the timers by value and its result must match the four-element
        // member, so a change in the number of timers stops the build here instead of making the
        // memcpy in TearDown the wrong size.
        saved_timers_ = std::to_array(g_GameTimers);
        MenuWidget_InitPool();
        g_MenuWidgetCurrentNode = nullptr;
        g_FieldPadBits = 0;
        g_MenuSaveBgFadeState = 0;
        g_MemCardDialogState = 0;
        g_MenuErrorSoundPending = 0;
        g_MenuCommandResult = 0;
        g_MenuInputPausePending = 0;
        g_DrawPresentEnabled = 0;
        // Leaves menu input inactive, so a test that wants a press to count has to run a frame
        // with nothing held first.
        MenuInput_InitQueue();
    }
    // The queue and the widget pool are reset before the saved values go back, so that the
    // restored current node is the last thing written to that global.
    void TearDown() override {
        MenuInput_InitQueue();
        MenuWidget_InitPool();
        g_FieldPadBits = saved_pad_;
        g_MenuWidgetCurrentNode = saved_current_;
        g_GameState = saved_state_;
        g_ActiveDrawSlot = saved_slot_;
        std::memcpy(g_GameTimers, saved_timers_.data(), sizeof(g_GameTimers));
        g_MenuSaveBgFadeState = 0;
        g_MemCardDialogState = 0;
        g_MenuErrorSoundPending = 0;
        g_MenuCommandResult = 0;
        g_DrawPresentEnabled = 0;
        g_DrawPresentImage = nullptr;
    }

    // One frame of event generation with `pad` held; the events it queued.
    static std::vector<Event> Frame(uint32_t pad, int32_t fast = 0) {
        // The pad word is set before the poll because event generation compares it with the word
        // of the frame before. Draining right after keeps the events of different frames apart and
        // the queue from filling during long holds.
        g_FieldPadBits = pad;
        MenuInput_EnqueueStatusChanges(fast);
        return Drain();
    }
    // Activates input (a frame with nothing held) so that presses count.
    static void Activate() { Frame(0); }

private:
    uint32_t saved_pad_ = 0;
    MenuWidgetNode* saved_current_ = nullptr;
    Vn1GameState saved_state_{};
    int32_t saved_slot_ = 0;
    std::array<GameTimerEntry, 4> saved_timers_{};
};

// ---- Status word ----

TEST_F(PipelineTest, FieldPadBitsMapToTheConsoleLayout) {
    const struct {
        uint32_t field;
        uint32_t menu;
    } cases[] = {
        {0x8, 0x1000}, {0x20, 0x4000}, {0x40, 0x8000}, {0x10, 0x2000}, {0x10000000, 0x10},
        {0x20000000, 0x20}, {0x40000000, 0x40}, {0x80000000, 0x80}, {0x4000000, 0x4}, {0x8000000, 0x8},
        {0x1000000, 0x1}, {0x2000000, 0x2}, {0x2, 0x100}, {0x4, 0x800},
        {0x1, 0}, {0x80, 0}, {0x100000, 0},  // bits the menus do not use
    };
    // The second pass sets every listed field bit at once and expects the OR of the single
    // results. This shows that the bits are mapped independently and that the unused ones add
    // nothing in combination either.
    uint32_t all_field = 0, all_menu = 0;
    for (const auto& c : cases) {
        g_FieldPadBits = c.field;
        EXPECT_EQ(Draw_RemapStatusFlags(), c.menu) << std::hex << c.field;
        all_field |= c.field;
        all_menu |= c.menu;
    }
    g_FieldPadBits = all_field;
    EXPECT_EQ(Draw_RemapStatusFlags(), all_menu);
}

// The pad is already held here, yet the queries answer 0: they depend on the active flag as well
// as on the pad word.
TEST_F(PipelineTest, QueriesReadNothingUntilInputIsActive) {
    g_FieldPadBits = kFieldConfirm | kFieldDown;
    EXPECT_EQ(MenuInput_GetStatusFlags(), 0u);
    EXPECT_EQ(MenuInput_HasConfirm(), 0);
    EXPECT_EQ(MenuInput_HasNavigationRepeat(), 0);
    Activate();
    // Activate leaves the pad word at 0, so the buttons have to be set again before the queries
    // can see them.
    g_FieldPadBits = kFieldConfirm | kFieldDown;
    EXPECT_EQ(MenuInput_GetStatusFlags(), uint32_t(kMenuPadConfirm | kMenuPadDown));
    EXPECT_EQ(MenuInput_HasConfirm(), 1);
    EXPECT_EQ(MenuInput_HasNavigationRepeat(), 1);
    // No frame runs between this change and the queries, so they must read the current pad word
    // and not a queued event.
    g_FieldPadBits = kFieldUp;
    EXPECT_EQ(MenuInput_HasConfirm(), 0);
    EXPECT_EQ(MenuInput_HasNavigationRepeat(), 1);
    g_FieldPadBits = 0x10;  // right is not up or down
    EXPECT_EQ(MenuInput_HasNavigationRepeat(), 0);
}

// ---- Event generation ----

TEST_F(PipelineTest, AButtonHeldFromTheLastScreenDoesNothingUntilEveryButtonIsReleased) {
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(Frame(kFieldConfirm).empty()) << "frame " << i;
    EXPECT_TRUE(Frame(kFieldConfirm | kFieldDown).empty());
    // Letting go of confirm while down is still held is not enough: activation needs a pad word of
    // 0, not just the release of the first button.
    EXPECT_TRUE(Frame(kFieldDown).empty());  // one button still held
    EXPECT_EQ(g_MenuInputActive, 0);
    EXPECT_TRUE(Frame(0).empty());  // released: active, nothing queued
    EXPECT_EQ(g_MenuInputActive, 1);
    // The same button that was ignored for 30 frames now gives a press, since it went down after
    // activation.
    EXPECT_EQ(Frame(kFieldConfirm), (std::vector<Event>{{kMenuQueuePress, kMenuPadConfirm}}));
}

// Holding down: the press, the first repeat on the 9th frame, then every
// second frame; with fast repeat every frame from the 53rd.
TEST_F(PipelineTest, HoldingARowRepeatsOnTheNinthFrameThenEverySecondFrame) {
    for (int32_t fast : {0, 1}) {
        SCOPED_TRACE(fast);
        // Clears the active state and the hold left by the previous pass; without it the second
        // pass would begin with down already held and get no press.
        MenuInput_InitQueue();
        Activate();
        EXPECT_EQ(Frame(kFieldDown, fast), (std::vector<Event>{{kMenuQueuePress, kMenuPadDown}}));
        for (int frame = 1; frame <= 200; ++frame) {
            // Frames are counted after the press, which is frame 0. Slow repeat fires on 9, 11, 13
            // and so on. Fast repeat is the same up to 53, which is odd anyway, so frame 54 is the
            // first where the two differ.
            const bool expected = frame >= 9 && ((frame - 9) % 2 == 0 || (fast && frame >= 53));
            const std::vector<Event> events = Frame(kFieldDown, fast);
            if (expected) {
                EXPECT_EQ(events, (std::vector<Event>{{kMenuQueueRepeat, kMenuPadDown}})) << "frame " << frame;
            } else {
                EXPECT_TRUE(events.empty()) << "frame " << frame;
            }
        }
    }
}

TEST_F(PipelineTest, RepeatStepBecomesEightAfterALongHold) {
    Activate();
    Frame(kFieldDown);
    EXPECT_EQ(MenuInput_GetRepeatStep(), 1);
    // Timer 14 - 2n reaches -300 on frame 157.
    for (int frame = 1; frame <= 156; ++frame) Frame(kFieldDown);
    // After 156 frames the timer is 14 - 312 = -298, one step short of the limit, so the step must
    // still be 1.
    EXPECT_EQ(MenuInput_GetRepeatStep(), 1);
    Frame(kFieldDown);
    EXPECT_EQ(MenuInput_GetRepeatStep(), 8);
    // Frame 157 is a repeat frame (157 - 9 is even) and 158 is not. The step has to stay 8 on a
    // frame that queues no event.
    Frame(kFieldDown);  // frames between repeats keep the step up to date
    EXPECT_EQ(MenuInput_GetRepeatStep(), 8);
    // A change of the word starts over.
    EXPECT_EQ(Frame(kFieldDown | kFieldUp), (std::vector<Event>{{kMenuQueuePress, kMenuPadUp}}));
    // Down was still held when up was added, so the press above carries only the new bit, and that
    // change alone brings the step back to 1.
    EXPECT_EQ(MenuInput_GetRepeatStep(), 1);
}

// Cancel in the held word blocks repeats for the whole word, not just for its own bit.
TEST_F(PipelineTest, CancelNeverRepeatsEvenWithOtherButtons) {
    Activate();
    EXPECT_EQ(Frame(kFieldCancel), (std::vector<Event>{{kMenuQueuePress, kMenuPadCancel}}));
    // Runs to frame 79 with fast repeat on, well past both the ninth frame and the 53rd, where a
    // row button would already repeat every frame.
    for (int frame = 1; frame < 80; ++frame) EXPECT_TRUE(Frame(kFieldCancel, 1).empty()) << frame;
    EXPECT_EQ(Frame(kFieldCancel | kFieldDown), (std::vector<Event>{{kMenuQueuePress, kMenuPadDown}}));
    // Down alone would repeat from the ninth frame on; with cancel held next to it, 39 frames stay
    // empty.
    for (int frame = 1; frame < 40; ++frame) EXPECT_TRUE(Frame(kFieldCancel | kFieldDown).empty()) << frame;
    // Buttons let go in the same frame share one release event with their bits combined.
    EXPECT_EQ(Frame(0), (std::vector<Event>{{kMenuQueueRelease, uint32_t(kMenuPadCancel | kMenuPadDown)}}));
}

TEST_F(PipelineTest, ReleasesComeBeforeTheNewPressOfTheSameFrame) {
    Activate();
    // Confirm is held in both frames, so it is neither released nor pressed and appears in neither
    // event. Only the swap from up to down is reported.
    Frame(kFieldUp | kFieldConfirm);
    EXPECT_EQ(Frame(kFieldConfirm | kFieldDown),
              (std::vector<Event>{{kMenuQueueRelease, kMenuPadUp}, {kMenuQueuePress, kMenuPadDown}}));
}

TEST_F(PipelineTest, PausedPollingQueuesNothingUntilTheFrameLiftsIt) {
    Activate();
    MenuInput_SetPollingPaused(1);
    // The pending flag asks Menu_DeferredExec to end the pause. While bit 0x2 of the day flags is
    // set the request stays pending, so a later frame can still carry it out.
    g_MenuInputPausePending = 1;
    g_GameState.story_day_flags = 0x2;  // a day change holds the pause
    EXPECT_TRUE(Frame(kFieldDown).empty());
    Menu_DeferredExec();
    EXPECT_EQ(g_MenuInputPollingPaused, 1);
    EXPECT_EQ(g_MenuInputPausePending, 1);
    g_GameState.story_day_flags = 0x4;  // other bits do not
    Menu_DeferredExec();
    EXPECT_EQ(g_MenuInputPollingPaused, 0);
    EXPECT_EQ(g_MenuInputPausePending, 0);
    // Down was already held during the pause but still counts as a new press: the paused poll did
    // not record the word as seen.
    EXPECT_EQ(Frame(kFieldDown), (std::vector<Event>{{kMenuQueuePress, kMenuPadDown}}));
}

// ---- Queue ----

TEST_F(PipelineTest, AFullQueueDropsNewEventsAndGivesTheRestInOrder) {
    // The flags serve as serial numbers. The five events beyond the pool size find no free entry
    // and are lost, so the numbers read back run from 0 to the pool size minus 1.
    for (int32_t i = 0; i < kMenuQueuePoolSize + 5; ++i) Queue_Enqueue(kMenuQueuePress, uint32_t(i));
    const std::vector<Event> events = Drain();
    ASSERT_EQ(events.size(), size_t(kMenuQueuePoolSize));
    for (int32_t i = 0; i < kMenuQueuePoolSize; ++i) EXPECT_EQ(events[i].flags, uint32_t(i));
    // Every entry is back in the pool.
    for (int32_t i = 0; i < kMenuQueuePoolSize; ++i) Queue_Enqueue(kMenuQueueRelease, uint32_t(100 + i));
    // A second full load fits only if draining gave each entry back; an entry lost on the way
    // would make this count smaller.
    EXPECT_EQ(Drain().size(), size_t(kMenuQueuePoolSize));
}

// Removal works in the middle of the list and at its end. Taking 2 must join 1 to 3, and taking 4
// must move the tail back to 3, or the later append of 5 would hang on a removed entry.
TEST_F(PipelineTest, DequeueByMaskTakesTheFirstMatchingTypeAndKeepsTheOrder) {
    Queue_Enqueue(kMenuQueuePress, 1);
    Queue_Enqueue(kMenuQueueRelease, 2);
    Queue_Enqueue(kMenuQueueRepeat, 3);
    Queue_Enqueue(kMenuQueueRelease, 4);
    MenuQueueEntry out{};
    ASSERT_EQ(Queue_DequeueByMask(kMenuQueueRelease, &out), 1);
    EXPECT_EQ(out.payload.input.flags, 2u);
    ASSERT_EQ(Queue_DequeueByMask(kMenuQueueRelease, &out), 1);
    EXPECT_EQ(out.payload.input.flags, 4u);  // it was the tail
    Queue_Enqueue(kMenuQueuePress, 5);       // appends after the new tail
    // Nonzero filler makes it visible that a dequeue without a match writes zeros to the output
    // instead of leaving the old payload there.
    out.payload.values = {7, 7};
    EXPECT_EQ(Queue_DequeueByMask(kMenuQueueRelease, &out), 0);
    EXPECT_EQ(out.payload.values.value0, 0);
    EXPECT_EQ(out.payload.values.value1, 0);
    EXPECT_EQ(Drain(), (std::vector<Event>{{kMenuQueuePress, 1}, {kMenuQueueRepeat, 3}, {kMenuQueuePress, 5}}));
}

TEST_F(PipelineTest, AHeadWithoutATailReportsCode31AndStartsANewQueue) {
    Queue_Enqueue(kMenuQueuePress, 1);
    Queue_Enqueue(kMenuQueuePress, 2);
    // Forces the inconsistent state by hand: a head with two entries behind it and no tail to
    // append to.
    g_MenuEventQueueTail = nullptr;
    // The record count keeps running across tests, so the check uses the difference. The record
    // array is a ring, and the count before the call, modulo its size, is the slot that the new
    // code lands in.
    const uint32_t calls = g_InvAssertRecordCount;
    Queue_Enqueue(kMenuQueueRepeat, 3);
    ASSERT_EQ(g_InvAssertRecordCount, calls + 1);
    EXPECT_EQ(g_InvAssertRecord[calls % kInvAssertRecordSize], kMenuGuardQueueMismatch);
    // The new event becomes the whole queue; the two entries that hung on the old head are no
    // longer delivered.
    EXPECT_EQ(Drain(), (std::vector<Event>{{kMenuQueueRepeat, 3}}));
}

// ---- Dispatch ----

struct HandlerLog {
    // Calls are kept in the order made, as node and event bits, which shows both the path up the
    // chain and what each handler received. The consumer is the one node whose handler reports the
    // event as taken.
    std::vector<std::pair<MenuWidgetNode*, uint32_t>> calls;
    MenuWidgetNode* consumer = nullptr;
};
// An update handler gets just the node and the event bits, so the log has to be reached through a
// global. It is set for the length of one DispatchTest, and LogHandler uses it without a null
// check.
HandlerLog* g_log = nullptr;

// Returning 1 ends the walk at this node; 0 passes the event on to the parent.
int32_t LogHandler(MenuWidgetNode* node, uint32_t events) {
    g_log->calls.emplace_back(node, events);
    return node == g_log->consumer ? 1 : 0;
}

// Builds the chain child, middle, top out of fixture members and makes the child current. The
// middle node has no handler, so the walk has to step over it.
class DispatchTest : public PipelineTest {
protected:
    void SetUp() override {
        // Must run before the chain is set up, because the base class sets the current node to
        // null.
        PipelineTest::SetUp();
        g_log = &log_;
        child_.parent = &middle_;
        middle_.parent = &top_;
        child_.update = LogHandler;
        top_.update = LogHandler;  // the middle node has no handler
        middle_.flags = 0;
        log_.consumer = &top_;
        g_MenuWidgetCurrentNode = &child_;
    }
    void TearDown() override {
        g_log = nullptr;
        // The base class puts the saved current node back, so that the global does not keep
        // pointing at child_ once the fixture is gone.
        PipelineTest::TearDown();
    }
    // One dispatch with `pad` held; the handlers' calls.
    std::vector<std::pair<MenuWidgetNode*, uint32_t>> Dispatch(uint32_t pad) {
        // Clears the log first, so the result holds this frame's calls alone. Unlike Frame,
        // nothing is drained: an event that is not dispatched in this call stays queued for the
        // next one.
        log_.calls.clear();
        g_FieldPadBits = pad;
        MenuInput_DispatchQueuedEvents();
        return log_.calls;
    }
    using Calls = std::vector<std::pair<MenuWidgetNode*, uint32_t>>;
    HandlerLog log_;
    MenuWidgetNode child_{}, middle_{}, top_{}, outside_{};
};

TEST_F(DispatchTest, EventsGoUpTheParentChainUntilAHandlerTakesThem) {
    // Puts a node with a working handler above the consumer. It must not show up in the calls,
    // since the walk ends at top_.
    top_.parent = &outside_;
    outside_.update = LogHandler;
    Dispatch(0);
    EXPECT_EQ(Dispatch(kFieldDown), (Calls{{&child_, kMenuPadDown}, {&top_, kMenuPadDown}}));
    log_.consumer = &child_;
    // Uses up the release of down in a frame of its own. Going straight from down to up would
    // queue the release first, and the press would have to wait a frame.
    Dispatch(0);
    EXPECT_EQ(Dispatch(kFieldUp), (Calls{{&child_, kMenuPadUp}}));
}

// Handlers see confirm twice under different bits: kMenuPadConfirm when it goes down and
// kMenuEventConfirm when it is let go. A handler that should act on release has to test the
// second.
TEST_F(DispatchTest, ConfirmReachesHandlersOnlyOnRelease) {
    Dispatch(0);
    EXPECT_EQ(Dispatch(kFieldConfirm), (Calls{{&child_, kMenuPadConfirm}, {&top_, kMenuPadConfirm}}));
    EXPECT_EQ(Dispatch(0), (Calls{{&child_, kMenuEventConfirm}, {&top_, kMenuEventConfirm}}));
    // Other releases are dropped.
    Dispatch(kFieldDown);
    EXPECT_TRUE(Dispatch(0).empty());
}

TEST_F(DispatchTest, RepeatsCarryTheHeldBitsAndTheRepeatBit) {
    Dispatch(0);
    Dispatch(kFieldDown);
    // The eight frames after the press deliver nothing; the ninth brings the first repeat, with
    // the same timing as in the queue tests.
    for (int frame = 1; frame < 9; ++frame) EXPECT_TRUE(Dispatch(kFieldDown).empty()) << frame;
    EXPECT_EQ(Dispatch(kFieldDown),
              (Calls{{&child_, kMenuPadDown | kMenuEventRepeat}, {&top_, kMenuPadDown | kMenuEventRepeat}}));
}

TEST_F(DispatchTest, TheCurrentNodesFlagsAskForFastRepeat) {
    // Dispatch takes the repeat speed from the flags of the current node. With flags 0 the same 60
    // frames would deliver 26 repeats, on the odd frames from 9 to 59.
    child_.flags = 1;
    Dispatch(0);
    Dispatch(kFieldDown);
    int delivered = 0;
    for (int frame = 1; frame <= 60; ++frame) {
        if (!Dispatch(kFieldDown).empty()) ++delivered;
    }
    // Frames 9..51 odd: 22 repeats; 53..60 every frame: 8 (52 included once).
    EXPECT_EQ(delivered, 22 + 8);
}

TEST_F(DispatchTest, OneEventAFrame) {
    // Activates input while the queue is still empty. The pad stays at 0 afterwards, so the two
    // events queued by hand are the only ones.
    Dispatch(0);
    Queue_Enqueue(kMenuQueuePress, kMenuPadUp);
    Queue_Enqueue(kMenuQueuePress, kMenuPadDown);
    log_.consumer = &child_;
    EXPECT_EQ(Dispatch(0), (Calls{{&child_, kMenuPadUp}}));
    EXPECT_EQ(Dispatch(0), (Calls{{&child_, kMenuPadDown}}));
    EXPECT_TRUE(Dispatch(0).empty());
}

TEST_F(DispatchTest, WithoutACurrentNodeEventsAreTakenAndDropped) {
    g_MenuWidgetCurrentNode = nullptr;
    Dispatch(0);
    Dispatch(kFieldDown);
    // The press was taken off the queue although no node could receive it, so it cannot reach a
    // node that becomes current later.
    EXPECT_EQ(g_MenuEventQueueHead, nullptr);
    g_MenuWidgetCurrentNode = &child_;
    // Down is still held, but its press is spent and the repeat is not yet due, so the new current
    // node hears nothing.
    EXPECT_TRUE(Dispatch(kFieldDown).empty());
}

// ---- Frame ----

int32_t g_resultToSet = 0;
// Stands in for a menu command: a handler reports its outcome through g_MenuCommandResult, and the
// frame that dispatched it returns that value. Returning 1 keeps the event from the parents.
int32_t SetResultOnConfirm(MenuWidgetNode*, uint32_t events) {
    if (events & kMenuEventConfirm) g_MenuCommandResult = g_resultToSet;
    return 1;
}

// Three frames are needed for one confirm: the first activates input, the second delivers the
// press, which sets no result, and the third delivers the release, which gives 407.
TEST_F(DispatchTest, AFrameDispatchesAndReturnsTheResultOnce) {
    BattleAction target{};
    child_.update = SetResultOnConfirm;
    g_resultToSet = 407;
    EXPECT_EQ(Menu_RunFrameWithArg(&target), 0);
    EXPECT_EQ(g_MenuActiveListTarget, &target);
    g_FieldPadBits = kFieldConfirm;
    EXPECT_EQ(Menu_RunFrameWithArg(&target), 0);
    g_FieldPadBits = 0;
    EXPECT_EQ(Menu_RunFrameWithArg(&target), 407);
    EXPECT_EQ(Menu_RunFrame(), 0);  // cleared at the start of the next frame
    // The frame stores the pointer it is given, not a copy, and a frame without an argument sets
    // it to null. That also drops the reference to the local target.
    EXPECT_EQ(g_MenuActiveListTarget, nullptr);
}

TEST_F(DispatchTest, WhileTheBackgroundFadeRunsTheFrameDoesNothingElse) {
    Dispatch(0);
    Queue_Enqueue(kMenuQueuePress, kMenuPadDown);
    // Each value set here would change in a normal frame: the event would be dispatched, the
    // dialog state would go to 2 and the result would be cleared. All must survive while the fade
    // is running.
    g_MenuSaveBgFadeState = 1;
    g_MemCardDialogState = 1;
    g_MenuCommandResult = 5;
    log_.calls.clear();
    // Returns 0 although g_MenuCommandResult still holds 5, so a waiting result is not handed out
    // during the fade.
    EXPECT_EQ(Menu_RunFrameWithArg(nullptr), 0);
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_NE(g_MenuEventQueueHead, nullptr);
    EXPECT_EQ(g_MemCardDialogState, 1);
    EXPECT_EQ(g_MenuCommandResult, 5);
    EXPECT_EQ(g_MenuSaveBgFadeState, 2);  // advanced one step
}

TEST_F(PipelineTest, AFrameTakesTheCardDialogToPollingAndClearsACloseRequest) {
    g_MemCardDialogState = 1;
    Menu_RequestErrorSound();
    EXPECT_EQ(g_MenuErrorSoundPending, 1);
    Menu_RunFrameWithArg(nullptr);
    EXPECT_EQ(g_MemCardDialogState, 2);
    EXPECT_EQ(g_MenuErrorSoundPending, 0);
    // A second frame checks that only state 1 is moved on; state 2 is left as it is.
    Menu_RunFrameWithArg(nullptr);
    EXPECT_EQ(g_MemCardDialogState, 2);
}

// ---- Draw buffers ----

class DrawBufferTest : public PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        saved_arena_ = g_DrawPacketArenaBase;
        saved_cursor_ = g_DrawPacketCursor;
        saved_entry_ = g_DrawOrderingTableEntry;
        saved_index_ = g_DrawBufferIndex;
        // The test storage goes in before Draw_InitBuffers, which must leave both frame buffers
        // pointing at its tables and arenas.
        storage_.Install();
        g_DrawBufferIndex = 0;
        Draw_InitBuffers();
    }
    // The draw globals point into vectors owned by storage_, which is destroyed with the fixture.
    // They are restored or cleared here so that none is left dangling.
    void TearDown() override {
        g_DrawPacketArenaBase = saved_arena_;
        g_DrawPacketCursor = saved_cursor_;
        g_DrawOrderingTableEntry = saved_entry_;
        g_DrawBufferIndex = saved_index_;
        for (DrawFrameBuffer& b : g_DrawFrameBuffers) b = DrawFrameBuffer{};
        g_DrawCurrentFrameBuffer = nullptr;
        g_DrawOrderingTableBase = nullptr;
        PipelineTest::TearDown();
    }
    DrawBufferStorage storage_;
    // References to the arrays inside storage_, not copies, so writing through them changes the
    // memory the draw code uses. Members are initialised in order of declaration, so storage_ has
    // to stay above them.
    std::vector<OT_TYPE> (&tables_)[2] = storage_.tables;
    std::vector<uint8_t> (&arenas_)[2] = storage_.arenas;
    uint8_t* saved_arena_ = nullptr;
    uint8_t* saved_cursor_ = nullptr;
    OT_TYPE* saved_entry_ = nullptr;
    int32_t saved_index_ = 0;
};

TEST_F(DrawBufferTest, BuffersDrawIntoOneHalfAndShowTheOther) {
    for (int i = 0; i < 2; ++i) {
        const DrawFrameBuffer& b = g_DrawFrameBuffers[i];
        EXPECT_EQ(b.orderingTableBase, tables_[i].data());
        EXPECT_EQ(b.frontBufferBase, arenas_[i].data());
        EXPECT_EQ(b.draw.clip.x, 0);
        // Buffer 0 draws at y 0 and shows y 224; buffer 1 draws at y 224 and shows y 0. Neither
        // shows the half it is drawing.
        EXPECT_EQ(b.draw.clip.y, i * 224);
        EXPECT_EQ(b.draw.clip.w, 320);
        EXPECT_EQ(b.draw.clip.h, 224);
        EXPECT_EQ(b.draw.isbg, 1);
        // The OR is 0 only if all three components are 0, so the background is cleared to black.
        EXPECT_EQ(b.draw.r0 | b.draw.g0 | b.draw.b0, 0);
        EXPECT_EQ(b.display.disp.y, i == 0 ? 224 : 0);
        EXPECT_EQ(b.display.screen.y, 8);
        EXPECT_EQ(b.display.screen.h, 224);
    }
    EXPECT_EQ(g_DrawPrimColor, 0x808080u);
    EXPECT_EQ(g_DrawPresentImage, nullptr);
}

TEST_F(DrawBufferTest, PresentingAlternatesTheBuffersAndClearsTheTable) {
    Draw_SetPresentEnabled(1);
    for (int frame = 0; frame < 4; ++frame) {
        // The index starts at 0 and is flipped before use, so the four frames use buffers 1, 0, 1,
        // 0.
        const int expected = (frame + 1) % 2;
        tables_[expected][0].tag = 0xDEAD;  // stale link of an old frame
        // A null cursor makes sure that the value checked below was written by Draw_SelectBuffer
        // and is not left over from the previous round.
        g_DrawPacketCursor = nullptr;
        Draw_SelectBuffer();
        EXPECT_EQ(g_DrawBufferIndex, expected) << frame;
        EXPECT_EQ(g_DrawCurrentFrameBuffer, &g_DrawFrameBuffers[expected]);
        EXPECT_EQ(g_DrawOrderingTableBase, tables_[expected].data());
        EXPECT_EQ(g_DrawOrderingTableEntry, tables_[expected].data() + 1);
        EXPECT_EQ(g_DrawPacketArenaBase, arenas_[expected].data());
        EXPECT_EQ(g_DrawPacketCursor, arenas_[expected].data());
        // Clearing the table writes a link of its own into the first entry, so the check is only
        // that the stale value is gone.
        EXPECT_NE(tables_[expected][0].tag, 0xDEADu) << frame;
    }
}

TEST_F(DrawBufferTest, WithoutPresentingTheFieldsSlotIsUsedAsItIs) {
    Draw_SetPresentEnabled(0);
    // Slot 1 comes twice in a row to show that nothing alternates in this mode: the buffer follows
    // g_ActiveDrawSlot, even when it does not change.
    for (int32_t slot : {1, 1, 0}) {
        g_ActiveDrawSlot = slot;
        tables_[slot][0].tag = 0xBEEF;
        Draw_SelectBuffer();
        EXPECT_EQ(g_DrawBufferIndex, slot);
        EXPECT_EQ(g_DrawOrderingTableEntry, tables_[slot].data() + 1);
        EXPECT_EQ(g_DrawPacketArenaBase, arenas_[slot].data());
        // The marker must survive: with presenting off, selecting a buffer does not clear its
        // ordering table.
        EXPECT_EQ(tables_[slot][0].tag, 0xBEEFu);
    }
    Draw_PresentFrame(1);  // presenting off: nothing to do, and no wait
}

// ---- Reset ----

TEST_F(PipelineTest, FullInitClearsTheMenuStateAndSetsUpTheFrame) {
    // Each global starts at a value other than the one expected after the reset. Those that must
    // end nonzero, such as the window index and the kerning flag, therefore start at 0.
    g_MenuErrorSoundPending = 1;
    g_MemCardDialogState = 3;
    g_SavedMenuMode = 2;
    g_MenuItemSelectFlag = 1;
    g_MenuEquipMode = 4;
    g_MenuSelectionLocked = 1;
    g_MenuInputPausePending = 1;
    g_SaveMetadataWindowIndex = 0;
    g_TextboxKernGlyph0F = 0;
    g_GameState.flags = 0;
    // Input is made active and given an event so that the reset has something to undo; the event
    // is queued after Activate because that call drains the queue.
    Activate();
    Queue_Enqueue(kMenuQueuePress, kMenuPadDown);
    g_MenuSaveBgFadeTint = 1;
    Menu_FullInit();
    EXPECT_EQ(g_MenuErrorSoundPending, 0);
    EXPECT_EQ(g_MemCardDialogState, 0);
    EXPECT_EQ(g_SavedMenuMode, 0);
    EXPECT_EQ(g_MenuItemSelectFlag, 0);
    EXPECT_EQ(g_MenuEquipMode, 0);
    EXPECT_EQ(g_MenuSelectionLocked, 0);
    EXPECT_EQ(g_MenuInputPausePending, 0);
    EXPECT_EQ(g_SaveMetadataWindowIndex, 1);  // the player's name window
    EXPECT_EQ(g_MenuInputActive, 0);
    EXPECT_EQ(g_MenuEventQueueHead, nullptr);
    EXPECT_EQ(g_MenuSaveBgFadeTint, kMenuSaveBgDefaultTint);
    // The flags were 0 before, so exact equality shows that the reset sets this one bit and no
    // other.
    EXPECT_EQ(g_GameState.flags, 0x40000000u);
    EXPECT_EQ(g_TextboxKernGlyph0F, 1);
}

// ---- Cues ----

int32_t g_orkaMessages = 0;
void CountOrkaMessage(const OrkaQueueEntry*) { ++g_orkaMessages; }

TEST_F(PipelineTest, CuesAreSilentWithoutTheSoundTable) {
    g_GameState.sound_table_handles[0] = nullptr;
    g_orkaMessages = 0;
    const OrkaQueueObserver previous = Orka_SetQueueObserver(CountOrkaMessage);
    Menu_PlayConfirmSound();
    Menu_PlayCancelSound();
    Menu_PlayMoveSound();
    Menu_PlayErrorSound();
    // A made-up handle from an earlier cue. Starting the fade cue without a sound table must
    // replace it with 0, or the flush below would send a stop for a sound that was not started.
    g_OrkaPendingBgmVolumeFade = 0x401;
    Orka_SetBgmVolumeFade();
    EXPECT_EQ(g_OrkaPendingBgmVolumeFade, 0);
    Orka_FlushBgmVolumeFade();  // nothing to stop
    Orka_SetQueueObserver(previous);
    EXPECT_EQ(g_orkaMessages, 0);
}

std::vector<OrkaQueueEntry> g_orkaSeen;
// Keeps a copy of the entry, so the test can read the message after the cue has returned and the
// queue has been changed.
void KeepOrkaMessage(const OrkaQueueEntry* entry) { g_orkaSeen.push_back(*entry); }

TEST_F(PipelineTest, CuesPlayTheirEffectCentredAtFullVolume) {
    CueTable table;
    g_GameState.sound_table_handles[0] = table.bytes.data();
    const int32_t saved_count = g_OrkaMessageQueueCount;
    std::array<OrkaQueueEntry, 16> saved_queue;
    // The length copied is that of the real queue, so the local array must hold at least as many
    // entries as g_OrkaMessageQueue.
    std::memcpy(saved_queue.data(), g_OrkaMessageQueue, sizeof(g_OrkaMessageQueue));
    g_orkaSeen.clear();
    const OrkaQueueObserver previous = Orka_SetQueueObserver(KeepOrkaMessage);
    const struct {
        void (*play)();
        int32_t id;
    } cues[] = {{Menu_PlayConfirmSound, 1100}, {Menu_PlayCancelSound, 1101}, {Menu_PlayMoveSound, 1102},
                {Menu_PlayErrorSound, 1103}, {Orka_SetBgmVolumeFade, 1104}};
    for (const auto& cue : cues) {
        // Each cue starts with an empty queue, so earlier messages cannot affect it and exactly
        // one message is expected.
        g_OrkaMessageQueueCount = 0;
        g_orkaSeen.clear();
        cue.play();
        ASSERT_EQ(g_orkaSeen.size(), 1u) << cue.id;
        const OrkaQueueEntry& m = g_orkaSeen[0];
        EXPECT_EQ(m.opcode & 0xFF, 0x24) << cue.id;
        EXPECT_EQ(CueNumber(m.arg0), cue.id);
        EXPECT_EQ(m.arg1, 256);
        EXPECT_EQ(m.arg2, 128);
        EXPECT_EQ(m.arg3, 127);
    }
    // The tally loop keeps its handle until it is stopped.
    const int32_t handle = g_OrkaPendingBgmVolumeFade;
    // The fade cue is last in the table, so its handle is the one still pending here. It has to
    // lie between 0x400 and 0x5FF.
    EXPECT_GE(handle, 0x400);
    EXPECT_LE(handle, 0x5FF);
    g_OrkaMessageQueueCount = 0;
    g_orkaSeen.clear();
    Orka_FlushBgmVolumeFade();
    EXPECT_EQ(g_OrkaPendingBgmVolumeFade, 0);
    ASSERT_EQ(g_orkaSeen.size(), 1u);
    EXPECT_EQ(g_orkaSeen[0].opcode & 0xFF, 0x21);
    // The stop message names the sound by the handle that the start stored, and the flush then
    // sets the pending value to 0.
    EXPECT_EQ(g_orkaSeen[0].arg0, handle);
    EXPECT_EQ(g_orkaSeen[0].arg1, 0);
    Orka_SetQueueObserver(previous);
    std::memcpy(g_OrkaMessageQueue, saved_queue.data(), sizeof(g_OrkaMessageQueue));
    g_OrkaMessageQueueCount = saved_count;
}

// ---- Text and timers ----

TEST_F(PipelineTest, PromptCodesCopyAtMostSixteenBytesOfWholeLetters) {
    // The code bytes 251 and 254 take the byte after them along as one unit, so the length counts
    // bytes, not letters: 251, 9, 4 gives 3.
    const struct {
        std::vector<uint8_t> text;
        int32_t length;
    } cases[] = {
        {{0xFF}, 0},
        {{1, 2, 3, 0xFF}, 3},
        {{251, 9, 4, 0xFF}, 3},
        {std::vector<uint8_t>(16, 7), 16},      // exactly full (terminator added below)
        {std::vector<uint8_t>(20, 7), 16},      // too long: cut at 16
        {std::vector<uint8_t>(15, 7), 15},      // a code that starts at byte 15 ...
        {std::vector<uint8_t>(14, 7), 16},      // ... is dropped; at byte 14 it fits
    };
    int index = 0;
    for (auto c : cases) {
        // The tails are added by position in the table, so a case inserted earlier shifts these
        // indices. In case 5 the code 254 sits at byte 15 and its second byte would be the 17th,
        // so the copy stops at 15. In case 6 it takes bytes 14 and 15 and the length is 16.
        if (index == 3 || index == 4) c.text.push_back(0xFF);
        if (index == 5 || index == 6) c.text.insert(c.text.end(), {254, 33, 0xFF});
        std::memset(g_TextboxNameGlyphs.letters, 0xAA, sizeof(g_TextboxNameGlyphs.letters));
        Menu_CopyPromptCodes(c.text.data());
        EXPECT_EQ(g_TextboxNameGlyphs.length, c.length) << "case " << index;
        EXPECT_EQ(std::memcmp(g_TextboxNameGlyphs.letters, c.text.data(), size_t(c.length)), 0) << index;
        // The terminator is written only when there is room for it. A name that fills the buffer
        // has none, so readers need the length as well.
        if (c.length < kNameGlyphBytes) {
            EXPECT_EQ(g_TextboxNameGlyphs.letters[c.length], 0xFF) << index;
        }
        ++index;
    }
}

// A full name need not be terminated: nothing past its 16th byte is read
// (a heap block of exactly 16 bytes lets the address checker see it).
TEST_F(PipelineTest, PromptCodesReadNothingPastTheSixteenthByte) {
    const std::vector<uint8_t> name(16, 9);
    Menu_CopyPromptCodes(name.data());
    EXPECT_EQ(g_TextboxNameGlyphs.length, 16);
    std::vector<uint8_t> coded(16, 9);
    // The second byte of the code is at index 15, the last of the block, so the copy may read it
    // but must not look for a terminator after it.
    coded[14] = 252;  // a code that ends on the 16th byte
    Menu_CopyPromptCodes(coded.data());
    EXPECT_EQ(g_TextboxNameGlyphs.length, 16);
    EXPECT_EQ(g_TextboxNameGlyphs.letters[14], 252);
}

TEST_F(PipelineTest, GameTextCopiesKeepTheirTerminator) {
    uint8_t dst[16];
    // The 0xAA filler shows where writing stopped: the byte after each terminator must still hold
    // it.
    std::memset(dst, 0xAA, sizeof(dst));
    const uint8_t first[] = {1, 2, 0xFF};
    const uint8_t second[] = {3, 0xFF};
    Text_CopyFFTerminatedBytes(dst, first);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{1, 2, 0xFF, 0xAA}));
    // Appending starts on the old terminator at index 2, which becomes the 3, and ends with a new
    // terminator at index 3.
    Text_AppendFFTerminatedBytes(dst, second);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 5), (std::vector<uint8_t>{1, 2, 3, 0xFF, 0xAA}));
}

TEST_F(PipelineTest, TimerSecondsAreSixtiethsOfTheCount) {
    // 179 / 60 is just under 3 and reads as 2, so part seconds are dropped, not rounded. The other
    // way, 3600 seconds are stored as 3600 * 60 = 216000.
    g_GameTimers[2].current = 179;
    EXPECT_EQ(GameTime_GetCounterSeconds(2), 2);
    GameTime_SetCounterSeconds(0, 3600);
    EXPECT_EQ(g_GameTimers[0].current, 216000);
    EXPECT_EQ(GameTime_GetCounterSeconds(0), 3600);
    EXPECT_EQ(GameTime_GetZero(), 0);
}

}  // namespace
