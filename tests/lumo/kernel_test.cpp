// Kernel events, interrupt lines, root counters and the kernel lock.
//
// All but the last tests run on an injected clock with no interrupt thread, so
// the counters fire exactly when the test polls them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../env_fixture.h"
#include "libetc/libetc.h"
#include "log_capture.h"
#include "lumo/kernel.h"
#include "lumo/os.h"
#include "pacing_fake.h"

using fakes::FakeClock;

namespace {

constexpr uint32_t kCounter2Class = 0xF2000002;
constexpr uint32_t kCardHw = 0xF0000011;
constexpr int32_t kModeCall = 0x1000;
constexpr int32_t kModeMark = 0x2000;
constexpr int32_t kIrqMode = 0x1000;
constexpr uint64_t kStartUs = 5'000'000;

int g_ticks;
std::vector<int> g_order;

void CountTick() { ++g_ticks; }

uint64_t FakeNow() { return FakeClock::now_us; }

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LUMO_AUDIO_CLOCK");
        FakeClock::Reset();
        FakeClock::now_us = kStartUs;
        Lumo_OsSetClockForTest(FakeNow);
        Lumo_KernelResetForTest(0);
        Lumo_LibetcResetForTest();
        g_ticks = 0;
        g_order.clear();
    }
    void TearDown() override {
        Lumo_KernelResetForTest(0);
        Lumo_OsSetClockForTest(nullptr);
        unsetenv("LUMO_AUDIO_CLOCK");
    }
    // Put back as the run had it once the test is over.
    testenv::SavedEnv env_{"LUMO_AUDIO_CLOCK"};
    // Moves the clock in 1 ms steps, polling the kernel after each.
    static void RunFor(uint64_t us) {
        const uint64_t end = FakeClock::now_us + us;
        while (FakeClock::now_us < end) {
            FakeClock::now_us = std::min(end, FakeClock::now_us + 1000);
            Lumo_KernelPoll();
        }
    }
};

TEST_F(KernelTest, SixteenEventSlotsThenMinusOne) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(OpenEvent(kCardHw, 4, kModeMark, nullptr), static_cast<int32_t>(0xF1000000u | i));
    }
    EXPECT_EQ(OpenEvent(kCardHw, 4, kModeMark, nullptr), -1);
    EXPECT_EQ(CloseEvent(0xF1000003), 1);
    EXPECT_EQ(OpenEvent(kCardHw, 4, kModeMark, nullptr), static_cast<int32_t>(0xF1000003u));
}

TEST_F(KernelTest, BadSlotsAreRefusedAndAClosedSlotStaysClosed) {
    EXPECT_EQ(CloseEvent(0xF1000010), 0);
    EXPECT_EQ(EnableEvent(0xF1000010), 0);
    EXPECT_EQ(DisableEvent(0xF1000010), 0);
    EXPECT_EQ(TestEvent(0xF1000010), 0);
    EXPECT_EQ(WaitEvent(0xF1000010), 0);
    // Enabling a closed slot succeeds but does nothing: a delivery finds no
    // open slot to raise.
    EXPECT_EQ(EnableEvent(0xF1000000), 1);
    DeliverEvent(kCardHw, 4);
    EXPECT_EQ(TestEvent(0xF1000000), 0);
    EXPECT_EQ(WaitEvent(0xF1000000), 0);  // not enabled: returns at once
}

TEST_F(KernelTest, DeliveryRaisesMarkedSlotsAndCallsHandlers) {
    const int32_t marked = OpenEvent(kCardHw, 4, kModeMark, nullptr);
    const int32_t called = OpenEvent(kCardHw, 4, kModeCall, CountTick);
    const int32_t other = OpenEvent(kCardHw, 0x100, kModeMark, nullptr);
    const int32_t disabled = OpenEvent(kCardHw, 4, kModeMark, nullptr);
    EnableEvent(marked);
    EnableEvent(called);
    EnableEvent(other);

    DeliverEvent(kCardHw, 4);
    EXPECT_EQ(g_ticks, 1);
    EXPECT_EQ(TestEvent(marked), 1);
    EXPECT_EQ(TestEvent(marked), 0);  // consumed
    EXPECT_EQ(TestEvent(other), 0);
    EXPECT_EQ(TestEvent(disabled), 0);

    DeliverEvent(kCardHw, 4);
    UnDeliverEvent(kCardHw, 4);
    EXPECT_EQ(TestEvent(marked), 0);
    DeliverEvent(kCardHw, 4);
    EXPECT_EQ(WaitEvent(marked), 1);
    DisableEvent(marked);
    DeliverEvent(kCardHw, 4);
    EXPECT_EQ(TestEvent(marked), 0);
}

TEST_F(KernelTest, SoundDriverCounterFiresExactly240TimesASecond) {
    ASSERT_EQ(SetRCnt(kCounter2Class, 17640, kIrqMode), 1);
    InterruptCallback(6, CountTick);
    const int32_t ev = OpenEvent(kCounter2Class, 0x0002, kModeCall, [] { g_order.push_back(0); });
    EnableEvent(ev);
    // The period is 4166 2/3 us, kept to the microsecond: the 240th expiry of
    // each second falls within a microsecond of the second (a whole-microsecond
    // period would bring it 160 us early, and drift further each second).
    for (int second = 1; second <= 10; ++second) {
        RunFor(1'000'000 - 2);
        EXPECT_EQ(g_ticks, 240 * second - 1) << "just before " << second << " s";
        RunFor(2);
        EXPECT_EQ(g_ticks, 240 * second) << "at " << second << " s";
    }
    EXPECT_EQ(g_order.size(), 2400u);  // the counter's event came with every tick
}

struct BacklogCase {
    uint64_t behind_us;
    int fired;
};

TEST_F(KernelTest, ABacklogUpTo200msCatchesUpAndALongerOneRestarts) {
    const BacklogCase cases[] = {{150'000, 36}, {300'000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behind_us);
        Lumo_KernelResetForTest(0);
        g_ticks = 0;
        SetRCnt(2, 17640, kIrqMode);
        InterruptCallback(6, CountTick);
        FakeClock::now_us += c.behind_us;
        Lumo_KernelPoll();
        EXPECT_EQ(g_ticks, c.fired);
        // Either way the counter then runs on from now at its rate.
        g_ticks = 0;
        RunFor(1'000'000);
        EXPECT_NEAR(g_ticks, 240, 1);
    }
}

TEST_F(KernelTest, NothingIsServicedInsideACriticalSection) {
    SetRCnt(2, 17640, kIrqMode);
    InterruptCallback(6, CountTick);
    int vblanks = 0;
    static int* s_vblanks;
    s_vblanks = &vblanks;
    VSyncCallback([] { ++*s_vblanks; });
    const int32_t ev = OpenEvent(kCardHw, 4, kModeCall, [] { g_order.push_back(1); });
    EnableEvent(ev);

    EnterCriticalSection();
    EnterCriticalSection();  // the holder entering again changes nothing
    RunFor(50'000);
    Lumo_KernelVBlank();
    Lumo_KernelRaise(kCardHw, 4);
    SetIntrMask(GetIntrMask());
    EXPECT_EQ(g_ticks, 0);
    EXPECT_EQ(vblanks, 0);
    EXPECT_TRUE(g_order.empty());

    // Leaving serves what was latched: each line once, then the raised event.
    ExitCriticalSection();
    EXPECT_EQ(g_ticks, 1);
    EXPECT_EQ(vblanks, 1);
    EXPECT_EQ(g_order, std::vector<int>{1});
    ExitCriticalSection();  // not in one any more: nothing
    RunFor(10'000);
    EXPECT_GT(g_ticks, 1);
}

TEST_F(KernelTest, CounterWithoutInterruptModeNeverFiresButCounts) {
    SetRCnt(2, 17640, 0);
    InterruptCallback(6, CountTick);
    RunFor(100'000);
    EXPECT_EQ(g_ticks, 0);
    // 1000 us into a 4166 us period at 4233600 Hz.
    FakeClock::now_us = kStartUs + 1000;
    SetRCnt(2, 17640, 0);
    FakeClock::now_us += 1000;
    EXPECT_EQ(GetRCnt(2), 1000 * 138726 / 32768);
    EXPECT_EQ(GetRCnt(3), 0);
    EXPECT_EQ(GetRCnt(0), 0);  // never programmed
}

TEST_F(KernelTest, HorizontalBlankCounterFollowsTheVideoMode) {
    struct Case {
        int32_t video_mode;
        uint64_t first_expiry_us;  // 15625 counts at 15625 Hz or 15734 Hz
    };
    const Case cases[] = {{1, 1'000'000}, {0, 15625ull * 1'000'000 / 15734}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video_mode);
        Lumo_KernelResetForTest(0);
        SetVideoMode(c.video_mode);
        FakeClock::now_us = kStartUs;
        g_ticks = 0;
        SetRCnt(1, 15625, kIrqMode);
        InterruptCallback(5, CountTick);
        FakeClock::now_us = kStartUs + c.first_expiry_us - 1;
        Lumo_KernelPoll();
        EXPECT_EQ(g_ticks, 0);
        FakeClock::now_us = kStartUs + c.first_expiry_us;
        Lumo_KernelPoll();
        EXPECT_EQ(g_ticks, 1);
    }
}

TEST_F(KernelTest, BadCountersAndLinesChangeNothing) {
    EXPECT_EQ(SetRCnt(3, 100, kIrqMode), 0);
    EXPECT_EQ(ResetRCnt(3), 0);
    EXPECT_EQ(StopRCnt(4), 0);
    EXPECT_EQ(StartRCnt(4), 0);
    EXPECT_EQ(ChangeClearRCnt(4, 0), 0);
    EXPECT_EQ(ChangeClearRCnt(3, 0), 1);
    EXPECT_EQ(ChangeClearRCnt(3, 1), 0);
    EXPECT_EQ(InterruptCallback(11, CountTick), nullptr);
    EXPECT_EQ(VSyncCallbacks(8, CountTick), nullptr);
    EXPECT_EQ(GetIntrMask(), 1u);
    EXPECT_EQ(SetIntrMask(0xFFFF), 1u);
    EXPECT_EQ(GetIntrMask(), 0x7FFu);
    // Counter 3 is the vertical blank: StartRCnt unmasks line 0 but says 0.
    SetIntrMask(0);
    EXPECT_EQ(StartRCnt(3), 0);
    EXPECT_EQ(GetIntrMask(), 1u);
    EXPECT_EQ(StopRCnt(3), 1);
    EXPECT_EQ(GetIntrMask(), 0u);
}

TEST_F(KernelTest, StoppedCounterLineLatchesUntilStarted) {
    SetRCnt(2, 17640, kIrqMode);
    InterruptCallback(6, CountTick);
    EXPECT_EQ(StopRCnt(2), 1);
    RunFor(100'000);
    EXPECT_EQ(g_ticks, 0);
    EXPECT_EQ(StartRCnt(2), 1);  // the latched line is served once
    EXPECT_EQ(g_ticks, 1);
}

TEST_F(KernelTest, CallbackDispatchStartsOnAndResetsOnlyAfterStop) {
    VSyncCallbacks(0, [] { g_order.push_back(0); });
    VSyncCallback([] { g_order.push_back(4); });
    EXPECT_EQ(ResetCallback(), 0);  // already running: keeps everything
    Lumo_KernelVBlank();
    EXPECT_EQ(g_order, (std::vector<int>{0, 4}));

    EXPECT_EQ(StopCallback(), 1);
    EXPECT_EQ(StopCallback(), 0);
    Lumo_KernelVBlank();
    EXPECT_EQ(g_order.size(), 2u);
    // The mask comes back and the blank latched meanwhile is served.
    EXPECT_EQ(RestartCallback(), 1);
    EXPECT_EQ(RestartCallback(), 0);
    EXPECT_EQ(g_order.size(), 4u);
    Lumo_KernelVBlank();
    EXPECT_EQ(g_order.size(), 6u);

    StopCallback();
    EXPECT_EQ(ResetCallback(), 1);
    EXPECT_EQ(GetIntrMask(), 1u);
    Lumo_KernelVBlank();
    EXPECT_EQ(g_order.size(), 6u);  // the vertical-blank callbacks were cleared
}

TEST_F(KernelTest, VerticalBlankRaisesBothClassesAndCheckCallbackSeesTheInterrupt) {
    const int32_t rc3 = OpenEvent(0xF2000003, 0x0002, kModeMark, nullptr);
    const int32_t vb = OpenEvent(0xF0000001, 0x1000, kModeMark, nullptr);
    EnableEvent(rc3);
    EnableEvent(vb);
    static int s_inside;
    s_inside = -1;
    VSyncCallback([] { s_inside = CheckCallback(); });
    EXPECT_EQ(CheckCallback(), 0);
    Lumo_KernelVBlank();
    EXPECT_EQ(TestEvent(rc3), 1);
    EXPECT_EQ(TestEvent(vb), 1);
    EXPECT_EQ(s_inside, 1);
}

TEST_F(KernelTest, RaisedEventsHaveMarginAndADropIsLogged) {
    const int32_t ev = OpenEvent(kCardHw, 4, kModeCall, CountTick);
    EnableEvent(ev);
    LogCapture log;
    // More completions than the console's 32-entry queue held, all while the
    // game keeps interrupts off: none may be lost.
    EnterCriticalSection();
    for (int i = 0; i < 200; ++i) Lumo_KernelRaise(kCardHw, 4);
    ExitCriticalSection();
    EXPECT_EQ(g_ticks, 200);
    EXPECT_EQ(log.Count("dropped event"), 0);

    g_ticks = 0;
    EnterCriticalSection();
    for (int i = 0; i < 1000; ++i) Lumo_KernelRaise(kCardHw, 4);
    ExitCriticalSection();
    EXPECT_GE(g_ticks, 200);
    EXPECT_LT(g_ticks, 1000);
    EXPECT_EQ(log.Count("dropped event F0000011/0004"), 1000 - g_ticks);
}

TEST_F(KernelTest, PostedFunctionsRunInOrderAtTheNextServiceAndAFullQueueDrops) {
    LogCapture log;
    EnterCriticalSection();
    Lumo_KernelPost([] { g_order.push_back(1); });
    Lumo_KernelPost([] { g_order.push_back(2); });
    for (int i = 0; i < 14; ++i) Lumo_KernelPost([] { g_order.push_back(0); });
    Lumo_KernelPost([] { g_order.push_back(9); });  // the seventeenth
    EXPECT_TRUE(g_order.empty());
    ExitCriticalSection();
    ASSERT_EQ(g_order.size(), 16u);
    EXPECT_EQ(g_order[0], 1);
    EXPECT_EQ(g_order[1], 2);
    EXPECT_EQ(log.Count("dropped a posted interrupt"), 1);
}

TEST_F(KernelTest, PauseFreezesAndSpeedMultipliesTheHostClock) {
    SetRCnt(2, 17640, kIrqMode);
    InterruptCallback(6, CountTick);
    RunFor(500'000);
    EXPECT_EQ(g_ticks, 120);
    Lumo_KernelPauseHostClock(1);
    RunFor(2'000'000);
    EXPECT_EQ(g_ticks, 120);
    Lumo_KernelPauseHostClock(0);  // continues from where it stopped
    RunFor(500'000);
    EXPECT_EQ(g_ticks, 240);
    Lumo_KernelSetHostClockSpeed(2);
    RunFor(500'000);
    EXPECT_EQ(g_ticks, 480);
}

TEST_F(KernelTest, VideoClockedModeMovesOnlyWithMixedAudio) {
    setenv("LUMO_AUDIO_CLOCK", "video", 1);
    Lumo_KernelResetForTest(1);  // the thread is allowed, but this mode has none
    EXPECT_EQ(Lumo_KernelAudioBatch(4096), 4096u);  // no counter yet
    SetRCnt(2, 17640, kIrqMode);
    InterruptCallback(6, CountTick);
    Lumo_KernelPauseHostClock(1);
    Lumo_KernelSetHostClockSpeed(4);
    RunFor(1'000'000);
    EXPECT_EQ(g_ticks, 0);
    // The first expiry is 4166.67 us away: 183.75 frames, so 184 may be mixed.
    EXPECT_EQ(Lumo_KernelAudioBatch(4096), 184u);
    EXPECT_EQ(Lumo_KernelAudioBatch(100), 100u);
    for (int i = 0; i < 10; ++i) Lumo_KernelAdvanceAudio(4410);
    EXPECT_EQ(g_ticks, 240);
    Lumo_KernelAdvanceAudio(183);
    EXPECT_EQ(g_ticks, 240);
    EXPECT_EQ(Lumo_KernelAudioBatch(4096), 1u);
    Lumo_KernelAdvanceAudio(1);
    EXPECT_EQ(g_ticks, 241);
}

TEST_F(KernelTest, WaitEventPollsTheCountersWithoutAnInterruptThread) {
    // A clock that moves 500 us each time it is read.
    Lumo_OsSetClockForTest([] { return FakeClock::now_us += 500; });
    const int32_t ev = OpenEvent(kCounter2Class, 0x0002, kModeMark, nullptr);
    EnableEvent(ev);
    SetRCnt(2, 17640, kIrqMode);
    StartRCnt(2);  // unmasks the counter's line
    EnterCriticalSection();  // the wait leaves it and comes back into it
    EXPECT_EQ(WaitEvent(ev), 1);
    EXPECT_EQ(CheckCallback(), 0);
    ExitCriticalSection();
}

// The reset seam resets each part of the kernel by its own reset; each of the
// next three tests leaves one part in a used state and checks it comes back
// as at power-on.
TEST_F(KernelTest, ResetFreesEverySlotAndForgetsRaisedEvents) {
    for (int i = 0; i < 16; ++i) EnableEvent(OpenEvent(kCardHw, 4, kModeCall, CountTick));
    EnterCriticalSection();
    Lumo_KernelRaise(kCardHw, 4);  // queued: servicing is held off
    Lumo_KernelResetForTest(0);    // also leaves the critical section

    const int32_t ev = OpenEvent(kCardHw, 4, kModeCall, CountTick);
    EXPECT_EQ(ev, static_cast<int32_t>(0xF1000000u));
    EnableEvent(ev);
    Lumo_KernelVBlank();  // serves whatever is still queued
    EXPECT_EQ(g_ticks, 0);
    for (int i = 1; i < 16; ++i) {
        EXPECT_EQ(OpenEvent(kCardHw, 4, kModeMark, nullptr), static_cast<int32_t>(0xF1000000u | i));
    }
    EXPECT_EQ(OpenEvent(kCardHw, 4, kModeMark, nullptr), -1);
}

TEST_F(KernelTest, ResetClearsLinesCallbacksAndPostedWork) {
    VSyncCallbacks(0, CountTick);
    VSyncCallback(CountTick);
    InterruptCallback(6, CountTick);
    SetRCnt(2, 17640, kIrqMode);
    StopCallback();  // dispatch stopped, the mask put aside
    SetIntrMask(0x7FF);
    EnterCriticalSection();
    RunFor(10'000);
    Lumo_KernelVBlank();  // latches the blank and the counter's line
    Lumo_KernelPost([] { g_order.push_back(1); });
    Lumo_KernelResetForTest(0);
    g_ticks = 0;

    EXPECT_EQ(GetIntrMask(), 1u);
    EXPECT_EQ(RestartCallback(), 0);  // dispatch runs, as at power-on
    EXPECT_EQ(CheckCallback(), 0);
    // Unmasking the counter's line serves what is latched and posted: nothing.
    EXPECT_EQ(InterruptCallback(6, CountTick), nullptr);
    EXPECT_EQ(g_ticks, 0);
    EXPECT_TRUE(g_order.empty());
    EXPECT_EQ(VSyncCallbacks(0, nullptr), nullptr);
    EXPECT_EQ(VSyncCallback(nullptr), nullptr);
    // The blank's line dispatches the vertical-blank callbacks again.
    VSyncCallback(CountTick);
    Lumo_KernelVBlank();
    EXPECT_EQ(g_ticks, 1);
}

TEST_F(KernelTest, ResetStopsTheCountersAndPutsTheClockBack) {
    SetRCnt(0, 100, kIrqMode);
    SetRCnt(2, 17640, kIrqMode);
    EXPECT_EQ(ChangeClearRCnt(1, 0), 1);
    RunFor(1'000);
    Lumo_KernelPauseHostClock(1);
    Lumo_KernelSetHostClockSpeed(4);
    Lumo_KernelResetForTest(0);

    // No counter is programmed any more.
    InterruptCallback(4, CountTick);
    InterruptCallback(6, CountTick);
    RunFor(100'000);
    EXPECT_EQ(g_ticks, 0);
    EXPECT_EQ(GetRCnt(2), 0);
    EXPECT_EQ(ChangeClearRCnt(1, 1), 1);
    // The host clock runs again, at speed 1.
    SetRCnt(2, 17640, kIrqMode);
    RunFor(1'000'000);
    EXPECT_EQ(g_ticks, 240);
    // The clock mode, decided above on the host clock, is decided again.
    setenv("LUMO_AUDIO_CLOCK", "video", 1);
    Lumo_KernelResetForTest(0);
    SetRCnt(2, 17640, kIrqMode);
    EXPECT_EQ(Lumo_KernelAudioBatch(4096), 184u);
}

// Real interrupt thread on the host clock.
class KernelThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("LUMO_AUDIO_CLOCK");
        Lumo_OsSetClockForTest(nullptr);
        Lumo_KernelResetForTest(1);
        s_ticks.store(0);
        s_lastTickUs.store(0);
    }
    void TearDown() override {
        Lumo_KernelResetForTest(0);
        Lumo_OsSetClockForTest(nullptr);
    }
    static void Tick() {
        s_ticks.fetch_add(1);
        s_lastTickUs.store(Lumo_OsNowUs());
    }
    static inline std::atomic<int> s_ticks{0};
    static inline std::atomic<uint64_t> s_lastTickUs{0};
};

// The thread's clock is the test's: the thread sleeps on the host, wakes when
// its (short) wait runs out and fires what the test clock says is due.
std::atomic<uint64_t> g_threadClockUs{0};
uint64_t ThreadClock() { return g_threadClockUs.load(); }

TEST_F(KernelThreadTest, CounterTicksAt240HzOnTheInterruptThread) {
    static std::atomic<uint64_t> s_tickThread{0};
    s_tickThread.store(0);
    g_threadClockUs.store(kStartUs);
    Lumo_OsSetClockForTest(ThreadClock);
    // The callback first: expiries before it would only latch the line.
    InterruptCallback(6, [] {
        s_tickThread.store(Lumo_OsThreadSelf());
        Tick();
    });
    SetRCnt(2, 17640, kIrqMode);
    // Two seconds and a little (not on a tick) in 7 ms steps; each step has
    // a tick or two due, and the next step waits until the thread has fired
    // the last of them (so it is never far enough behind to skip ahead).
    constexpr uint64_t kStepUs = 7'000;
    for (uint64_t t = kStartUs + kStepUs; t <= kStartUs + 2'002'000; t += kStepUs) {
        g_threadClockUs.store(t);
        // A hang guard only: the thread's waits are a few milliseconds.
        for (int i = 0; i < 20'000 && s_lastTickUs.load() != t; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(s_lastTickUs.load(), t) << "the interrupt thread did not fire the ticks due";
    }
    // A step's wait ends at the first tick stamped with its time; with two
    // ticks due the thread can still be firing the second, so the last step
    // may end a tick early: wait for the count (a hang guard only).
    for (int i = 0; i < 20'000 && s_ticks.load() < 480; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(s_ticks.load(), 480);
    EXPECT_NE(s_tickThread.load(), 0u);
    EXPECT_NE(s_tickThread.load(), Lumo_OsThreadSelf());
}

// Waits, a hang guard only, until `done` holds; false if it never did. The
// bound is a count of naps, not a clock: a busy machine only makes it longer.
template <class Done>
bool WaitUntil(Done done) {
    for (int i = 0; i < 60'000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

TEST_F(KernelThreadTest, CriticalSectionHoldsTheThreadOffAndPostsArriveFromOtherThreads) {
    // The test's clock: ticks are due only when the test says.
    g_threadClockUs.store(kStartUs);
    Lumo_OsSetClockForTest(ThreadClock);
    InterruptCallback(6, Tick);
    SetRCnt(2, 17640, kIrqMode);  // 240 Hz: a tick every 4166.7 us
    g_threadClockUs.store(kStartUs + 4'200);
    ASSERT_TRUE(WaitUntil([] { return s_ticks.load() == 1; })) << "the interrupt thread did not fire the tick due";

    EnterCriticalSection();
    // Three more ticks due; the thread comes for them and is held at the
    // kernel lock, so none may fire for as long as the section lasts.
    g_threadClockUs.store(kStartUs + 16'700);
    ASSERT_TRUE(WaitUntil([] { return Lumo_KernelLockWaitersForTest() == 1 || s_ticks.load() != 1; }));
    EXPECT_EQ(Lumo_KernelLockWaitersForTest(), 1);
    EXPECT_EQ(s_ticks.load(), 1);
    ExitCriticalSection();
    // Leaving the section lets the thread fire the three, and no more.
    EXPECT_TRUE(WaitUntil([] { return s_ticks.load() >= 4; }));
    EXPECT_EQ(s_ticks.load(), 4);

    // An audio-side thread posts work; it runs on the interrupt side.
    static std::atomic<uint64_t> s_ranOn{0};
    s_ranOn.store(0);
    std::thread poster([] { Lumo_KernelPost([] { s_ranOn.store(Lumo_OsThreadSelf()); }); });
    poster.join();
    EXPECT_TRUE(WaitUntil([] { return s_ranOn.load() != 0; }));
    EXPECT_NE(s_ranOn.load(), 0u);
    EXPECT_NE(s_ranOn.load(), Lumo_OsThreadSelf());
}

TEST_F(KernelThreadTest, WaitEventTakesARaisedEventWithoutLeavingTheCriticalSection) {
    // The sound library waits for its transfer event inside the critical
    // section while the driver may hold the audio mutex: leaving the section
    // there would take the kernel lock again against the lock order. Work
    // posted to the interrupt side proves the section was never left: it
    // may run only once the caller leaves.
    static std::atomic<int> s_ran{0};
    s_ran.store(0);
    const int32_t ev = OpenEvent(kCardHw, 4, kModeMark, nullptr);
    EnableEvent(ev);
    EnterCriticalSection();
    DeliverEvent(kCardHw, 4);
    std::thread poster([] { Lumo_KernelPost([] { s_ran.store(1); }); });
    poster.join();
    EXPECT_EQ(WaitEvent(ev), 1);
    // The interrupt thread, started and rung by the post, comes to serve the
    // work: it must be waiting for the kernel lock with the work not run.
    ASSERT_TRUE(WaitUntil([] { return Lumo_KernelLockWaitersForTest() == 1 || s_ran.load() != 0; }));
    EXPECT_EQ(Lumo_KernelLockWaitersForTest(), 1);
    EXPECT_EQ(s_ran.load(), 0);
    ExitCriticalSection();
    EXPECT_TRUE(WaitUntil([] { return s_ran.load() != 0; }));
    EXPECT_EQ(s_ran.load(), 1);
}

TEST_F(KernelThreadTest, WaitEventWakesWhenTheThreadRaisesIt) {
    const int32_t ev = OpenEvent(kCounter2Class, 0x0002, kModeMark, nullptr);
    EnableEvent(ev);
    SetRCnt(2, 17640, kIrqMode);
    StartRCnt(2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(WaitEvent(ev), 1);
}

}  // namespace
