// The driver's start-up and shutdown on the real kernel, sound library and
// sound processor, with audio clocked by vertical blanks: the timer ticks 240
// times a second while the driver runs, not at all after its shutdown, and
// again after a restart; a start while running never adds a second tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "env_fixture.h"
#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/spu.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

namespace {

constexpr uint32_t kTimerClass = 0xF2000002u;

// Deliveries of root counter 2's interrupt event, counted beside the driver's.
int g_deliveries = 0;
void CountDelivery() { ++g_deliveries; }

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lumo_AudioDestroy();
        setenv("LUMO_AUDIO_CLOCK", "video", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Lumo_KernelResetForTest(0);
        ASSERT_EQ(Lumo_AudioInit(), 0);
        // The library starts again with the driver (its transfer event
        // included) on the fresh kernel.
        _spu_isCalled = 0;
        g_OrkaTimerEventDesc = -1;
        g_deliveries = 0;
    }
    void TearDown() override {
        Spu_Shutdown();
        Lumo_AudioDestroy();
        g_OrkaTimerEventDesc = -1;
        Lumo_KernelResetForTest(0);
    }
    static void CountDeliveries() {
        const int32_t event = OpenEvent(kTimerClass, 2, 0x1000, CountDelivery);
        ASSERT_NE(event, -1);
        ASSERT_EQ(EnableEvent(event), 1);
    }
    // One second of blanks at 59.94 Hz: 60 blanks are 1.001 s, 240.24 periods.
    // Returns the driver ticks run meanwhile.
    static int OneSecond() {
        const uint16_t before = g_OrkaGlobalSlideTick;
        g_deliveries = 0;
        for (int i = 0; i < 60; ++i) Sdl3Audio_VBlank(0);
        return uint16_t(g_OrkaGlobalSlideTick - before);
    }

    testenv::SavedEnv env_{"LUMO_AUDIO_CLOCK", "SDL_AUDIODRIVER"};
};

TEST_F(LifecycleTest, TimerRunsFromStartUpToShutdownAndAgainAfterARestart) {
    Spu_InitHardware();
    ASSERT_NE(g_OrkaTimerEventDesc, -1);
    EXPECT_TRUE(Orka_DriverTimerRuns());
    CountDeliveries();
    EXPECT_EQ(OneSecond(), 240);
    EXPECT_EQ(g_deliveries, 240);

    Spu_Shutdown();
    EXPECT_EQ(g_OrkaTimerEventDesc, -1);
    EXPECT_FALSE(Orka_DriverTimerRuns());
    EXPECT_EQ(OneSecond(), 0);
    EXPECT_EQ(g_deliveries, 0);

    Spu_InitHardware();
    ASSERT_NE(g_OrkaTimerEventDesc, -1);
    EXPECT_EQ(OneSecond(), 240);
    EXPECT_EQ(g_deliveries, 240);
}

TEST_F(LifecycleTest, AStartWhileRunningKeepsOneTick) {
    Spu_InitHardware();
    const int32_t first = g_OrkaTimerEventDesc;
    ASSERT_NE(first, -1);
    Spu_InitHardware();
    ASSERT_NE(g_OrkaTimerEventDesc, -1);
    EXPECT_EQ(OneSecond(), 240);
    // The first event was closed: its slot is the first free one again.
    EXPECT_EQ(g_OrkaTimerEventDesc, first);
}

TEST_F(LifecycleTest, StartUpLeavesTheSilentSampleAndAnIdleDriver) {
    Spu_InitHardware();
    uint8_t silent[32] = {};
    Lumo_SpuMemRead(0x1010, silent, sizeof silent);
    EXPECT_EQ(std::memcmp(silent, g_OrkaSilentLoopSample, sizeof silent), 0);
    EXPECT_EQ(Spu_GetTransferStatus(), 0);
    EXPECT_EQ(OneSecond(), 240);
    EXPECT_EQ(g_OrkaSequencerState.primary.active_voice_mask, 0u);
    EXPECT_EQ(g_OrkaMessageQueueCount, 0);
}

}  // namespace
