// A clean message queue for each test: the kernel at its power-on state with
// no interrupt thread (the tests poll it themselves), an empty queue, the
// first effect handle, no song in the current bank, and every message
// handler replaced by a recorder (the real handlers are the music banks' and
// would act on the test's made-up entries). Everything is put back after.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver_reset.h"
#include "env_fixture.h"
#include "libetc/libetc.h"
#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/log.h"
#include "lumo/spu.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

namespace orkatest {

// Messages the recorder saw, in the order the queue ran them.
inline std::vector<OrkaQueueEntry> g_ran;
inline void RecordMessage(OrkaQueueEntry* entry) { g_ran.push_back(*entry); }

// Warnings logged while a test runs.
inline std::vector<std::string> g_warnings;
inline void KeepWarning(int level, const char* message) {
    if (level >= LUMO_LOG_WARN) g_warnings.emplace_back(message);
}

// Deliveries of root counter 2's interrupt event; each also drains the queue
// as the driver's tick does at its end.
inline int g_ticks = 0;
inline void CountAndDrain() {
    ++g_ticks;
    if (g_OrkaMessageQueueLock.load() == 0) Orka_ProcessMessageQueue();
}
inline void DriverTimer() { Orka_TimerCallback(); }

constexpr uint32_t kTimerClass = 0xF2000002u;

// A sequence block header (tag, song id, reverb type) and a little body.
struct SequenceBlock {
    uint8_t bytes[32] = {};
    SequenceBlock(uint16_t song, uint16_t reverb, bool tagged = true) {
        std::memcpy(bytes, tagged ? "ORKA" : "ORKX", 4);
        bytes[4] = uint8_t(song);
        bytes[5] = uint8_t(song >> 8);
        bytes[8] = uint8_t(reverb);
        bytes[9] = uint8_t(reverb >> 8);
    }
    void* ptr() { return bytes; }
    intptr_t body() const { return reinterpret_cast<intptr_t>(bytes + 16); }
};

struct EffectBlock {
    uint8_t bytes[16] = {'O', 'R', 'K', 'A', 0xFF, 0xFF, 0xFF, 0xFF};
    void* ptr() { return bytes; }
};

class QueueTest : public ::testing::Test {
public:
    void SetUp() override {
        std::memcpy(real_handlers_, Orka_MessageHandlers, sizeof real_handlers_);
        saved_sequence_ = g_OrkaCmd24Sequence;
        saved_song_ = g_OrkaSequencerState.primary.bank_id;
        previous_observer_ = Lumo_LogSetObserverForTest(KeepWarning);
        Fresh();
    }
    // The state every test starts from; table tests call it between cases.
    void Fresh() {
        unsetenv("LUMO_AUDIO_CLOCK");
        orkatest::FreshSoundLayer();
        for (auto& h : Orka_MessageHandlers) h = RecordMessage;
        g_OrkaSequencerState.primary.bank_id = 0;
        g_OrkaCmd24Sequence.value = 0x400;
        g_OrkaMessageQueueCount = 0;
        g_OrkaMessageQueueLock.store(0);
        std::memset(g_OrkaMessageQueue, 0, sizeof g_OrkaMessageQueue);
        g_OrkaTimerEventDesc = -1;
        g_ran.clear();
        g_warnings.clear();
        g_ticks = 0;
    }
    void TearDown() override {
        Lumo_AudioDestroy();
        Lumo_LogSetObserverForTest(previous_observer_);
        std::memcpy(Orka_MessageHandlers, real_handlers_, sizeof real_handlers_);
        g_OrkaCmd24Sequence = saved_sequence_;
        g_OrkaSequencerState.primary.bank_id = saved_song_;
        g_OrkaMessageQueueCount = 0;
        g_OrkaMessageQueueLock.store(0);
        g_OrkaTimerEventDesc = -1;
        env_.reset();
        Lumo_KernelResetForTest(0);
    }

    // The driver's timer as its start-up leaves it: root counter 2 at 240 Hz
    // with its interrupt, and the driver's event open and enabled; beside it
    // an event of the same class that counts the ticks and drains the queue.
    void StartDriverTimer() {
        ASSERT_EQ(SetRCnt(2, 17640, 0x1000), 1);
        ASSERT_EQ(StartRCnt(2), 1);
        g_OrkaTimerEventDesc = OpenEvent(kTimerClass, 2, 0x1000, DriverTimer);
        ASSERT_NE(g_OrkaTimerEventDesc, -1);
        ASSERT_EQ(EnableEvent(g_OrkaTimerEventDesc), 1);
        OpenCounter();
    }
    void OpenCounter() {
        const int32_t counter = OpenEvent(kTimerClass, 2, 0x1000, CountAndDrain);
        ASSERT_NE(counter, -1);
        ASSERT_EQ(EnableEvent(counter), 1);
    }

    // Fills the queue with `n` volume messages carrying 0, 1, 2, ...
    static void Prefill(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(Orka_Cmd_A8(i), 0);
        ASSERT_EQ(g_OrkaMessageQueueCount, n);
    }

    OrkaMessageHandler real_handlers_[256] = {};
    std::unique_ptr<testenv::SavedEnv> env_ = std::make_unique<testenv::SavedEnv>(
        std::initializer_list<const char*>{"LUMO_AUDIO_CLOCK", "SDL_AUDIODRIVER"});

private:
    OrkaSequenceCounter saved_sequence_{};
    uint16_t saved_song_ = 0;
    LumoLogObserver previous_observer_ = nullptr;
};

}  // namespace orkatest
