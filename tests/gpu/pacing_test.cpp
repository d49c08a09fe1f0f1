// Host frame pacing on a simulated clock: the vertical-blank count across
// speed, mode and pause changes, the choice between driver vsync and the frame
// limiter, the limiter's waits and drift correction, and present skipping.
// Presentation and the event pump run for real on the hidden GL platform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "lumo/log.h"
#include "platform/host_frame.h"
#include "platform/video.h"

namespace {

constexpr double kFrameUs = 1000000.0 / 59.94;

// Simulated time. The performance counter counts nanoseconds and moves on by
// one microsecond at every reading (so a spin ends); a sleep moves it on by
// the time asked plus the OS's lateness; wall time is the same counter.
struct SimClock {
    uint64_t now_ns = 0;
    uint64_t oversleep_us = 0;
    std::vector<uint64_t> sleeps;
};
SimClock g_sim;

// An hour in (and not on a blank boundary), so the count is well away from 0.
constexpr uint64_t kStartNs = 3600'005'000'000ull;

uint64_t SimCounter() { return g_sim.now_ns += 1000; }
uint64_t SimFrequency() { return 1'000'000'000ull; }
uint64_t SimWallNs() { return g_sim.now_ns; }
void SimSleep(uint64_t us) {
    g_sim.sleeps.push_back(us);
    g_sim.now_ns += (us + g_sim.oversleep_us) * 1000;
}
constexpr PacingClock kSimClock{SimCounter, SimFrequency, SimWallNs, SimSleep};

void AdvanceUs(double us) { g_sim.now_ns += static_cast<uint64_t>(us * 1000.0); }
double SimUs() { return static_cast<double>(g_sim.now_ns) / 1000.0; }

double g_refresh_hz = 60.0;
double SimRefresh() { return g_refresh_hz; }

bool g_grant = true;
std::vector<bool> g_driver_requests;
bool SimDriverVsync(bool enable) {
    g_driver_requests.push_back(enable);
    return enable && g_grant;
}

std::vector<std::string> g_logs;
void RecordLog(int level, const char* message) {
    if (level == LUMO_LOG_INFO) g_logs.emplace_back(message);
}

// What presentation saw of present_skip, one entry per present.
std::vector<bool> g_presents;
void RecordPresent() { g_presents.push_back(present_skip); }

template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

uint32_t Count() { return static_cast<uint32_t>(Lumo_VideoVSync(-1)); }

LumoVideoStats Stats() {
    LumoVideoStats stats{};
    EXPECT_EQ(Lumo_VideoStats(&stats), 0);
    return stats;
}

// Each test starts from pacing's start-up state on the simulated clock with a
// 60 Hz monitor that grants driver vsync, and puts the host clock and the
// platform's vsync mode back afterwards.
class PacingTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        saved_mode_ = Lumo_VideoGetVsyncMode();
        g_sim = SimClock{};
        g_sim.now_ns = kStartNs;
        g_refresh_hz = 60.0;
        g_grant = true;
        g_driver_requests.clear();
        g_logs.clear();
        g_presents.clear();
        Pacing_SetClockForTest(&kSimClock);
        Pacing_SetRefreshRateForTest(SimRefresh);
        Pacing_SetDriverVsyncForTest(SimDriverVsync);
        Pacing_ResetForTest();
        previous_observer_ = Lumo_LogSetObserverForTest(RecordLog);
        previous_frame_cb_ = Lumo_OverlayFrameCB(RecordPresent);
    }
    void TearDown() override {
        Lumo_OverlayFrameCB(previous_frame_cb_);
        Lumo_LogSetObserverForTest(previous_observer_);
        Pacing_SetClockForTest(nullptr);
        Pacing_SetRefreshRateForTest(nullptr);
        Pacing_SetDriverVsyncForTest(nullptr);
        Pacing_ResetForTest();
        Lumo_VideoSetVsyncMode(saved_mode_);
    }

    int saved_mode_ = LUMO_VSYNC_LIMITLESS;
    LumoLogObserver previous_observer_ = nullptr;
    LumoOverlayFrameCB previous_frame_cb_ = nullptr;
};

// ------------------------------------------------------------- scenarios --

struct Scenario {
    const char* name;
    std::function<void()> run;
};

const Scenario kScenarios[] = {
    {"SpeedChangesLeaveNoJump",
     [] {
         const uint32_t c0 = Count();
         ASSERT_EQ(Lumo_VideoSetSpeed(4), 0);
         EXPECT_EQ(Lumo_VideoGetSpeed(), 4u);
         EXPECT_EQ(Count(), c0);
         AdvanceUs(1e6);
         const uint32_t c1 = Count();
         EXPECT_GE(c1, c0 + 239);  // 4 x 59.94 blanks a second
         EXPECT_LE(c1, c0 + 240);
         ASSERT_EQ(Lumo_VideoSetSpeed(1), 0);
         EXPECT_EQ(Count(), c1);
         AdvanceUs(1e6);
         EXPECT_GE(Count(), c1 + 59);
         EXPECT_LE(Count(), c1 + 60);
         EXPECT_EQ(Lumo_VideoSetSpeed(1), 0);
         EXPECT_EQ(Lumo_VideoSetSpeed(0), -1);
         EXPECT_EQ(Lumo_VideoSetSpeed(5), -1);
         EXPECT_EQ(Lumo_VideoGetSpeed(), 1u);
     }},
    {"NestedPauseHoldsTheCount",
     [] {
         const uint32_t c0 = Count();
         Lumo_PauseHostClock_SDL3(1);
         Lumo_PauseHostClock_SDL3(1);
         EXPECT_TRUE(HostClockPaused());
         AdvanceUs(10e6);
         EXPECT_EQ(Count(), c0);
         // The inner resume only unwinds one level: frame timing restarts
         // (and the drift correction is dropped) at the outer one.
         drift_compensation = 1234.0;
         Lumo_PauseHostClock_SDL3(0);
         EXPECT_TRUE(HostClockPaused());
         EXPECT_EQ(drift_compensation, 1234.0);
         AdvanceUs(1e6);
         EXPECT_EQ(Count(), c0);
         Lumo_PauseHostClock_SDL3(0);
         EXPECT_FALSE(HostClockPaused());
         EXPECT_EQ(drift_compensation, 0.0);
         EXPECT_EQ(Count(), c0);
         AdvanceUs(1e6);
         EXPECT_GE(Count(), c0 + 59);
         EXPECT_LE(Count(), c0 + 60);
     }},
    {"ResumeAtDepthZeroDoesNothing",
     [] {
         const uint32_t c0 = Count();
         Lumo_PauseHostClock_SDL3(0);
         EXPECT_FALSE(HostClockPaused());
         EXPECT_EQ(Count(), c0);
         // The stray resume must not leave a debt: one pause still freezes
         // and one resume still ends it.
         Lumo_PauseHostClock_SDL3(1);
         const uint32_t frozen = Count();
         AdvanceUs(5e6);
         EXPECT_EQ(Count(), frozen);
         Lumo_PauseHostClock_SDL3(0);
         EXPECT_FALSE(HostClockPaused());
         EXPECT_EQ(Count(), frozen);
     }},
    {"SpeedChangeWhilePausedResumesFromTheFrozenCount",
     [] {
         Lumo_PauseHostClock_SDL3(1);
         const uint32_t frozen = Count();
         ASSERT_EQ(Lumo_VideoSetSpeed(3), 0);
         AdvanceUs(2e6);
         EXPECT_EQ(Count(), frozen);
         Lumo_PauseHostClock_SDL3(0);
         EXPECT_EQ(Count(), frozen);
         AdvanceUs(1e6);
         EXPECT_GE(Count(), frozen + 179);  // 3 x 59.94
         EXPECT_LE(Count(), frozen + 180);
     }},
    {"LimitlessAddsOnePerFrame",
     [] {
         ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_LIMITLESS), 0);
         EXPECT_EQ(Lumo_VideoGetVsyncMode(), LUMO_VSYNC_LIMITLESS);
         const uint32_t c0 = Count();
         for (uint32_t i = 1; i <= 5; ++i) {
             AdvanceUs(i * 40000.0);  // however long a frame takes
             Lumo_VideoVSync(0);
             EXPECT_EQ(Count(), c0 + i);
         }
         EXPECT_TRUE(g_sim.sleeps.empty());
         // Back to the time-derived count, from where it stood.
         ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_OFF), 0);
         EXPECT_EQ(Count(), c0 + 5);
         AdvanceUs(1e6);
         EXPECT_GE(Count(), c0 + 5 + 59);
         EXPECT_LE(Count(), c0 + 5 + 60);
         EXPECT_EQ(Lumo_VideoSetVsyncMode(4), -1);
         EXPECT_EQ(Lumo_VideoGetVsyncMode(), LUMO_VSYNC_OFF);
     }},
    {"PauseInLimitlessHoldsTheFrameCount",
     [] {
         ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_LIMITLESS), 0);
         const uint32_t c0 = Count();
         Lumo_PauseHostClock_SDL3(1);
         Lumo_VideoVSync(0);
         Lumo_VideoVSync(0);
         EXPECT_EQ(Count(), c0);
         Lumo_PauseHostClock_SDL3(0);
         EXPECT_EQ(Count(), c0);
         Lumo_VideoVSync(0);
         EXPECT_EQ(Count(), c0 + 1);
     }},
    {"TimeSinceLastFrameIn64UsUnits",
     [] {
         ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_LIMITLESS), 0);
         Lumo_VideoVSync(0);
         AdvanceUs(6400);
         EXPECT_EQ(Lumo_VideoVSync(1), 100);
         // Frame 0 answers with the time taken at entry, then presents.
         EXPECT_EQ(Lumo_VideoVSync(0), 100);
         AdvanceUs(64 * 0x10005);
         EXPECT_EQ(Lumo_VideoVSync(1), 5);  // 16 bits
     }},
    {"SpeedTwoWithDriverVsyncSkipsEveryOtherPresent",
     [] {
         ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_AUTO), 0);
         ConfigureVSync(59.94);
         ASSERT_EQ(Lumo_VideoSetSpeed(2), 0);
         const uint32_t c0 = Count();
         const double t0 = SimUs();
         g_presents.clear();
         for (int i = 0; i < 20; ++i) Lumo_VideoVSync(0);
         ASSERT_EQ(g_presents.size(), 20u);
         for (size_t i = 0; i < g_presents.size(); ++i) EXPECT_EQ(g_presents[i], i % 2 == 1) << "present " << i;
         EXPECT_FALSE(present_skip);
         EXPECT_EQ(Stats().using_driver_vsync, 1);
         EXPECT_NEAR(Stats().target_frame_time_us, kFrameUs / 2, 0.01);
         // 119.88 blanks a second: one per paced frame of half the period.
         const double seconds = (SimUs() - t0) / 1e6;
         EXPECT_NEAR(seconds, 20 * kFrameUs / 2 / 1e6, 0.002);
         const double expected = seconds * 119.88;
         EXPECT_NEAR(static_cast<double>(Count() - c0), expected, 1.0);
     }},
    {"DriftCorrectionIsClamped",
     [] {
         ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_OFF), 0);
         AdvanceUs(100000);  // a frame that took 100 ms
         Lumo_VideoVSync(0);
         EXPECT_EQ(drift_compensation, -5000.0);
         EXPECT_TRUE(g_sim.sleeps.empty());
         EXPECT_NEAR(Stats().last_frame_time_us, 100000.0, 20.0);
         // The next frame waits 5 ms less than the period.
         Lumo_VideoVSync(0);
         EXPECT_NEAR(Stats().last_frame_time_us, kFrameUs - 5000.0, 20.0);
     }},
    {"TimingResetRestartsTheFrameClock",
     [] {
         ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_OFF), 0);
         drift_compensation = 1234.0;
         AdvanceUs(40000);
         SDL_AtomicSet(&timing_reset_requested, 1);
         Lumo_VideoVSync(0);
         EXPECT_EQ(SDL_AtomicGet(&timing_reset_requested), 0);
         // The 40 ms before the reset do not count as a late frame.
         EXPECT_NEAR(Stats().last_frame_time_us, kFrameUs, 20.0);
     }},
};

void PrintTo(const Scenario& row, std::ostream* os) { *os << row.name; }

class PacingScenarioTest : public PacingTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(PacingScenarioTest, Runs) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Pacing, PacingScenarioTest, ::testing::ValuesIn(kScenarios),
                         RowName<Scenario>);

// ------------------------------------------------ driver vsync or limiter --

struct VsyncChoice {
    const char* name;
    LumoVsyncMode mode;
    double refresh_hz;
    bool grant;
    const char* log;
    std::vector<bool> requests;  // driver vsync asked on (true) or off
    double driver_period_us;     // 0: the frame limiter paces
};

const VsyncChoice kChoices[] = {
    {"Auto60HzUsesDriver", LUMO_VSYNC_AUTO, 60.0, true, "detected 60.00 Hz monitor, use driver VSync", {true},
     1e6 / 60.0},
    {"Auto60HzRefusedUsesLimiter", LUMO_VSYNC_AUTO, 60.0, false,
     "detected 60.00 Hz monitor but targeting 59.94, use frame limiter", {true, false}, 0.0},
    {"Auto75HzUsesLimiter", LUMO_VSYNC_AUTO, 75.0, true,
     "detected 75.00 Hz monitor but targeting 59.94, use frame limiter", {false}, 0.0},
    {"Auto62HzIsCloseEnough", LUMO_VSYNC_AUTO, 62.0, true, "detected 62.00 Hz monitor, use driver VSync", {true},
     1e6 / 62.0},
    {"AutoUnknownRateIs60Hz", LUMO_VSYNC_AUTO, 0.0, true, "detected 60.00 Hz monitor, use driver VSync", {true},
     1e6 / 60.0},
    {"AutoNegativeRateIs60Hz", LUMO_VSYNC_AUTO, -30.0, true, "detected 60.00 Hz monitor, use driver VSync", {true},
     1e6 / 60.0},
    {"On75HzUsesDriverAtTheMonitorRate", LUMO_VSYNC_ON, 75.0, true, "vsync forced ON (driver VSync)", {true},
     1e6 / 75.0},
    {"OnRefusedUsesLimiter", LUMO_VSYNC_ON, 60.0, false, "vsync forced ON (driver VSync)", {true}, 0.0},
    {"OffUsesLimiter", LUMO_VSYNC_OFF, 60.0, true, "vsync forced OFF (frame limiter)", {false}, 0.0},
    {"LimitlessNeitherWaits", LUMO_VSYNC_LIMITLESS, 60.0, true, "vsync forced OFF, internal frame limiter disabled",
     {false}, 0.0},
};

void PrintTo(const VsyncChoice& row, std::ostream* os) { *os << row.name; }

class PacingChoiceTest : public PacingTest, public ::testing::WithParamInterface<VsyncChoice> {};

TEST_P(PacingChoiceTest, ChoosesAndLogs) {
    const VsyncChoice& row = GetParam();
    g_refresh_hz = row.refresh_hz;
    g_grant = row.grant;
    ASSERT_EQ(Lumo_VideoSetVsyncMode(row.mode), 0);
    g_logs.clear();
    g_driver_requests.clear();
    ConfigureVSync(59.94);
    EXPECT_EQ(g_logs, std::vector<std::string>{row.log});
    EXPECT_EQ(g_driver_requests, row.requests);

    Lumo_VideoVSync(0);
    EXPECT_EQ(Stats().using_driver_vsync, row.driver_period_us > 0.0 ? 1 : 0);

    // Present pacing holds the second of two presents one monitor period
    // after the first, and only under driver vsync.
    PaceDriverPresent();
    const double start = SimUs();
    PaceDriverPresent();
    EXPECT_NEAR(SimUs() - start, row.driver_period_us, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Pacing, PacingChoiceTest, ::testing::ValuesIn(kChoices),
                         RowName<VsyncChoice>);

TEST_F(PacingTest, PresentPacingStopsAboveSpeedOne) {
    ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_ON), 0);
    ConfigureVSync(59.94);
    ASSERT_EQ(Lumo_VideoSetSpeed(2), 0);
    PaceDriverPresent();
    const double start = SimUs();
    PaceDriverPresent();
    EXPECT_LT(SimUs() - start, 5.0);
}

// ----------------------------------------------------------- the limiter --

struct LimiterCase {
    const char* name;
    double drift_us;       // drift correction before the frame
    double work_us;        // time the game took before Lumo_VideoVSync(0)
    double oversleep_us;   // how late the OS sleep wakes up
    bool sleeps;           // the OS sleep is used
    double frame_us;       // resulting frame time
    double drift_after_us;
};

const LimiterCase kLimiter[] = {
    // The sleep ends 1 ms short of target; the spin does the rest.
    {"SleepsThenSpinsToTarget", 0, 2000, 0, true, kFrameUs, 0},
    {"OversleepWithinTheMarginIsSpunAway", 0, 2000, 900, true, kFrameUs, 0},
    {"LateWakeIsCorrectedNextFrame", 0, 2000, 1500, true, kFrameUs + 500, -50},
    {"PositiveDriftLengthensTheWait", 300, 2000, 0, true, kFrameUs + 300, 270},
    {"NegativeDriftShortensTheWait", -2000, 2000, 0, true, kFrameUs - 2000, -1800},
    {"ShortWaitOnlySpins", 0, 16000, 0, false, kFrameUs, 0},
    {"WaitUnder100UsIsSkipped", 0, 16620, 0, false, 16620, 6.3},
    {"LateFrameDoesNotWait", 0, 20000, 0, false, 20000, -331.7},
};

void PrintTo(const LimiterCase& row, std::ostream* os) { *os << row.name; }

class PacingLimiterTest : public PacingTest, public ::testing::WithParamInterface<LimiterCase> {};

TEST_P(PacingLimiterTest, WaitsUntilTargetPlusDrift) {
    const LimiterCase& row = GetParam();
    ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_OFF), 0);
    g_sim.oversleep_us = static_cast<uint64_t>(row.oversleep_us);
    drift_compensation = row.drift_us;
    AdvanceUs(row.work_us);
    Lumo_VideoVSync(0);

    if (row.sleeps) {
        ASSERT_EQ(g_sim.sleeps.size(), 1u);
        // Stops 1 ms short of target + drift (the readings on the way cost a
        // simulated microsecond each).
        EXPECT_NEAR(static_cast<double>(g_sim.sleeps[0]), kFrameUs + row.drift_us - row.work_us - 1000.0, 20.0);
    } else {
        EXPECT_TRUE(g_sim.sleeps.empty());
    }
    EXPECT_NEAR(Stats().last_frame_time_us, row.frame_us, 20.0);
    EXPECT_NEAR(drift_compensation, row.drift_after_us, 2.5);
    EXPECT_EQ(Stats().total_frames, 1u);
    EXPECT_NEAR(Stats().target_frame_time_us, kFrameUs, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Pacing, PacingLimiterTest, ::testing::ValuesIn(kLimiter),
                         RowName<LimiterCase>);

TEST_F(PacingTest, StatsRefusedWithoutAPlaceOrAPlatform) {
    EXPECT_EQ(Lumo_VideoStats(nullptr), -1);
    gltest::StopPlatform();
    LumoVideoStats stats{};
    EXPECT_EQ(Lumo_VideoStats(&stats), -1);
    const std::string error = gltest::StartPlatform();
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(Lumo_VideoStats(&stats), 0);
}

// ------------------------------------------------------- a long run --

// Frame after frame on the simulated clock, the sleep, the spin and the drift
// correction together hold the console's period on average, however late the
// OS wakes up and however long the game's work takes (within a frame). What
// the real clock does on a real machine is the pacing benchmark's figure.
struct LongRun {
    const char* name;
    uint64_t (*oversleep_us)(int frame);
    double (*work_us)(int frame);
};

// A small deterministic scramble for lateness and work that vary.
uint64_t Scramble(int frame) {
    uint32_t v = uint32_t(frame) * 2654435761u;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    return v;
}

const LongRun kLongRuns[] = {
    {"PunctualSleep", [](int) -> uint64_t { return 0; }, [](int) { return 2000.0; }},
    {"SleepAlwaysLateBeyondTheSpinMargin", [](int) -> uint64_t { return 1500; }, [](int) { return 2000.0; }},
    {"SleepLatenessAndWorkVary", [](int f) -> uint64_t { return Scramble(f) % 3000; },
     [](int f) { return 1000.0 + static_cast<double>(Scramble(f + 7919) % 9000); }},
};

void PrintTo(const LongRun& row, std::ostream* os) { *os << row.name; }

class PacingLongRunTest : public PacingTest, public ::testing::WithParamInterface<LongRun> {};

TEST_P(PacingLongRunTest, AveragesTheConsolePeriod) {
    const LongRun& row = GetParam();
    ASSERT_EQ(Lumo_VideoSetVsyncMode(LUMO_VSYNC_OFF), 0);
    constexpr int kWarmUp = 5, kFrames = 300;
    double start = 0.0;
    for (int frame = 0; frame < kWarmUp + kFrames; ++frame) {
        if (frame == kWarmUp) start = SimUs();
        g_sim.oversleep_us = row.oversleep_us(frame);
        AdvanceUs(row.work_us(frame));
        Lumo_VideoVSync(0);
        // The correction never runs into its limit.
        ASSERT_GT(drift_compensation, -5000.0) << "frame " << frame;
        ASSERT_LT(drift_compensation, 5000.0) << "frame " << frame;
    }
    const double average = (SimUs() - start) / kFrames;
    EXPECT_NEAR(average, kFrameUs, kFrameUs * 0.01);
    EXPECT_EQ(Stats().total_frames, uint64_t(kWarmUp + kFrames));
}

INSTANTIATE_TEST_SUITE_P(Pacing, PacingLongRunTest, ::testing::ValuesIn(kLongRuns), RowName<LongRun>);

}  // namespace
