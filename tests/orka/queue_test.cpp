// The driver's message queue: room, waiting for the tick and giving up,
// sequence starts, effect handles, the handler table and the queue run.
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "queue_fixture.h"

namespace orkatest {
namespace {

// ---- Room and waiting ----------------------------------------------------------

struct RoomCase {
    const char* name;
    int queued;
    std::function<int32_t()> command;
    bool waits;                 // needs the tick to make room first
    std::vector<int32_t> added;  // opcodes of the entries it adds
};

TEST_F(QueueTest, CommandWaitsForTheTickOnlyWhenItsEntriesDoNotFit) {
    const RoomCase cases[] = {
        {"16th single entry", 15, [] { return Orka_Cmd_F1(); }, false, {0xF1}},
        {"17th single entry", 16, [] { return Orka_Cmd_F1(); }, true, {0xF1}},
        {"two entries at 14", 14, [] { return Orka_Cmd_D8(3); }, false, {0xD0, 0xD4}},
        {"two entries at 15", 15, [] { return Orka_Cmd_D8(3); }, true, {0xD0, 0xD4}},
        {"pause of both at 15", 15, [] { return Orka_Cmd_99_9B_9D(0); }, true, {0x9B, 0x9D}},
        {"resume of both at 15", 15, [] { return Orka_Cmd_98_9A_9C(0); }, true, {0x9A, 0x9C}},
        {"slide of both at 15", 15, [] { return Orka_Cmd_D9(1, 2); }, true, {0xD1, 0xD5}},
        {"set and slide of both at 15", 15, [] { return Orka_Cmd_DA(1, 2, 3); }, true, {0xD2, 0xD6}},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        // Filled while the timer is not running yet, so no tick drains it.
        Prefill(c.queued);
        StartDriverTimer();
        EXPECT_EQ(c.command(), 0);
        const int at = c.waits ? 0 : c.queued;
        if (c.waits) {
            EXPECT_GE(g_ticks, 1);
            // The tick ran everything queued before, in order.
            ASSERT_EQ(g_ran.size(), size_t(c.queued));
            for (int i = 0; i < c.queued; ++i) EXPECT_EQ(g_ran[i].arg0, i);
        } else {
            EXPECT_EQ(g_ticks, 0);
            EXPECT_TRUE(g_ran.empty());
        }
        ASSERT_EQ(g_OrkaMessageQueueCount, at + int(c.added.size()));
        for (size_t i = 0; i < c.added.size(); ++i) EXPECT_EQ(g_OrkaMessageQueue[at + i].opcode, c.added[i]);
        EXPECT_EQ(g_OrkaMessageQueueLock.load(), 0u);
        EXPECT_TRUE(g_warnings.empty());
    }
}

TEST_F(QueueTest, SingleEntryFitsWhereTwoEntriesWait) {
    Prefill(15);
    StartDriverTimer();
    // 0xA8 takes the last entry without a tick; 0xD8 then waits for one.
    EXPECT_EQ(Orka_Cmd_A8(77), 0);
    EXPECT_EQ(g_ticks, 0);
    ASSERT_EQ(g_OrkaMessageQueueCount, 16);
    EXPECT_EQ(Orka_Cmd_D8(5), 0);
    EXPECT_GE(g_ticks, 1);
    ASSERT_EQ(g_ran.size(), 16u);
    EXPECT_EQ(g_ran[15].opcode, 0xA8);
    EXPECT_EQ(g_ran[15].arg0, 77);
    ASSERT_EQ(g_OrkaMessageQueueCount, 2);
    EXPECT_EQ(g_OrkaMessageQueue[0].opcode, 0xD0);
    EXPECT_EQ(g_OrkaMessageQueue[1].opcode, 0xD4);
}

// The full-queue wait's clock: each reading moves it on by a tenth of a
// second, so a wait of a second takes ten readings, however fast the machine.
struct WaitClock {
    static constexpr uint64_t kStepUs = 100000;
    static inline uint64_t next_us = 0;
    static inline uint64_t last_read_us = 0;
    static uint64_t Read() {
        last_read_us = next_us;
        next_us += kStepUs;
        return last_read_us;
    }
    WaitClock() {
        next_us = last_read_us = 0;
        previous_ = Orka_SetQueueWaitClockForTest(Read);
    }
    ~WaitClock() { Orka_SetQueueWaitClockForTest(previous_); }
    WaitClock(const WaitClock&) = delete;
    WaitClock& operator=(const WaitClock&) = delete;

private:
    OrkaWaitClock previous_ = nullptr;
};

// Without the driver's timer nothing ever drains the queue: a command that
// finds no room is dropped at once with one warning.
struct StoppedCase {
    const char* name;
    std::function<void(QueueTest*)> timer;
};

TEST_F(QueueTest, FullQueueWithoutTheDriverTimerDropsTheCommand) {
    const StoppedCase timers[] = {
        {"never started", [](QueueTest*) {}},
        {"counter stopped",
         [](QueueTest* t) {
             t->StartDriverTimer();
             StopRCnt(2);
         }},
        // The counter runs and an event of its class counts, but the driver
        // keeps no open event of its own.
        {"driver event not open",
         [](QueueTest* t) {
             ASSERT_EQ(SetRCnt(2, 17640, 0x1000), 1);
             ASSERT_EQ(StartRCnt(2), 1);
             t->OpenCounter();
         }},
    };
    struct Command {
        const char* name;
        std::function<int32_t()> call;
        int32_t dropped;
    };
    SequenceBlock song(7, 0);
    EffectBlock effect;
    const Command commands[] = {
        {"song start", [&] { return Orka_Cmd_10(song.ptr()); }, -1},
        {"song start with measures", [&] { return Orka_Cmd_12(song.ptr(), 3); }, -1},
        {"effect start", [&] { return Orka_Cmd_24(effect.ptr(), 1, 2, 3); }, -1},
        {"volume", [] { return Orka_Cmd_A8(1); }, 0},
        {"both scales", [] { return Orka_Cmd_D8(1); }, 0},
    };
    for (const StoppedCase& t : timers) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(t.name) + " / " + c.name);
            Fresh();
            Prefill(16);
            t.timer(this);
            const int32_t handle = g_OrkaCmd24Sequence.value;
            const WaitClock clock;
            EXPECT_EQ(c.call(), c.dropped);
            // It did not wait for the second a stalled timer gets.
            EXPECT_LT(WaitClock::last_read_us, 1000000u);
            EXPECT_EQ(g_ticks, 0);
            EXPECT_EQ(g_OrkaMessageQueueCount, 16);
            EXPECT_EQ(g_OrkaCmd24Sequence.value, handle);  // no handle used up
            ASSERT_EQ(g_warnings.size(), 1u);
            EXPECT_NE(g_warnings[0].find("dropped"), std::string::npos) << g_warnings[0];
        }
    }
}

// Video-clocked audio that is paused stops emulated time, and with it the
// tick, while the timer counts as running: the wait ends after a second.
TEST_F(QueueTest, StalledTimerDropsTheCommandAfterOneSecond) {
    setenv("LUMO_AUDIO_CLOCK", "video", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Lumo_KernelResetForTest(0);
    ASSERT_EQ(Lumo_AudioInit(), 0);
    Prefill(16);
    StartDriverTimer();
    Lumo_AudioPause();
    SequenceBlock song(9, 0);
    const WaitClock clock;
    EXPECT_EQ(Orka_Cmd_10(song.ptr()), -1);
    // Dropped at the first reading a second after the wait began.
    EXPECT_GE(WaitClock::last_read_us, 1000000u);
    EXPECT_LT(WaitClock::last_read_us, 1000000u + WaitClock::kStepUs);
    EXPECT_EQ(g_ticks, 0);
    EXPECT_EQ(g_OrkaMessageQueueCount, 16);
    EXPECT_EQ(g_warnings.size(), 1u);
    Lumo_AudioUnpause();
}

// ---- Sequence starts -----------------------------------------------------------

struct StartCase {
    const char* name;
    bool tagged;
    uint16_t song;
    uint16_t playing;  // the current bank's song
    int32_t result;
    bool queued;
};

TEST_F(QueueTest, SequenceStartsQueueOnlyTaggedBlocksOfAnotherSong) {
    const StartCase cases[] = {
        {"new song", true, 0x123, 0, 0x123, true},
        {"other song playing", true, 0x123, 0x55, 0x123, true},
        {"same song", true, 0x123, 0x123, 0, false},
        {"no tag", false, 0x123, 0, -1, false},
        {"no tag, same song", false, 0x123, 0x123, -1, false},
    };
    struct Start {
        int32_t opcode;
        std::function<int32_t(void*)> call;
    };
    const Start starts[] = {
        {0x10, [](void* b) { return Orka_Cmd_10(b); }},
        {0x12, [](void* b) { return Orka_Cmd_12(b, 0x4321); }},
    };
    for (const Start& s : starts) {
        for (const StartCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(s.opcode));
            g_OrkaMessageQueueCount = 0;
            g_OrkaSequencerState.primary.bank_id = c.playing;
            SequenceBlock block(c.song, 0, c.tagged);
            EXPECT_EQ(s.call(block.ptr()), c.result);
            ASSERT_EQ(g_OrkaMessageQueueCount, c.queued ? 1 : 0);
            if (!c.queued) continue;
            const OrkaQueueEntry& e = g_OrkaMessageQueue[0];
            EXPECT_EQ(e.opcode, s.opcode);
            EXPECT_EQ(e.arg0, block.body());
            EXPECT_EQ(e.arg2, c.song);
            EXPECT_EQ(e.arg3, s.opcode == 0x12 ? 0x4321 : 0);
        }
    }
}

TEST_F(QueueTest, KeepAndStartQueuesTheVolumeEvenWhenTheStartIsRefused) {
    const StartCase cases[] = {
        {"new song", true, 0x44, 0x10, 0x44, true},
        {"same song", true, 0x44, 0x44, 0, false},
        {"no tag", false, 0x44, 0, -1, false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_OrkaMessageQueueCount = 0;
        g_OrkaSequencerState.primary.bank_id = c.playing;
        SequenceBlock block(c.song, 0, c.tagged);
        EXPECT_EQ(Orka_Cmd_19_Then_C0(block.ptr(), 0x1FF), c.result);
        const int volume_at = c.queued ? 1 : 0;
        ASSERT_EQ(g_OrkaMessageQueueCount, volume_at + 1);
        if (c.queued) {
            EXPECT_EQ(g_OrkaMessageQueue[0].opcode, 0x19);
        }
        const OrkaQueueEntry& v = g_OrkaMessageQueue[volume_at];
        EXPECT_EQ(v.opcode, 0xC0);
        EXPECT_EQ(v.arg0, 0x7F);
        EXPECT_EQ(v.arg3, 0);  // the current bank
    }
}

TEST_F(QueueTest, SameNewSongTwiceWithinOneTickIsQueuedTwice) {
    SequenceBlock block(0x31, 0);
    EXPECT_EQ(Orka_Cmd_10(block.ptr()), 0x31);
    EXPECT_EQ(Orka_Cmd_10(block.ptr()), 0x31);
    EXPECT_EQ(g_OrkaMessageQueueCount, 2);
}

// The song's reverb preset is switched before it is queued, and only when it
// differs: a switch leaves reverb on, no switch leaves it as it was.
TEST_F(QueueTest, SongStartSwitchesTheReverbPresetOnlyWhenItDiffers) {
    struct Case {
        const char* name;
        int32_t current;
        uint16_t wanted;
        int32_t mode_after;
        int reverb_after;
    };
    const Case cases[] = {
        {"differs", 3, 5, 5, 1},
        {"same", 3, 3, 3, 0},
        {"to none", 4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_OrkaMessageQueueCount = 0;
        ASSERT_EQ(SpuSetReverbModeType(c.current), 0);
        SpuSetReverb(0);
        SequenceBlock block(0x60, c.wanted);
        EXPECT_EQ(Orka_Cmd_10(block.ptr()), 0x60);
        SpuReverbAttr attr{};
        SpuGetReverbModeParam(&attr);
        EXPECT_EQ(attr.mode, c.mode_after);
        EXPECT_EQ(_spu_rev_flag, c.reverb_after);
    }
    // Refused starts touch nothing.
    ASSERT_EQ(SpuSetReverbModeType(2), 0);
    g_OrkaSequencerState.primary.bank_id = 0x60;
    SequenceBlock same(0x60, 6);
    EXPECT_EQ(Orka_Cmd_10(same.ptr()), 0);
    SequenceBlock untagged(0x61, 6, false);
    EXPECT_EQ(Orka_Cmd_10(untagged.ptr()), -1);
    SpuReverbAttr attr{};
    SpuGetReverbModeParam(&attr);
    EXPECT_EQ(attr.mode, 2);
}

// ---- Effect handles and the tag test ----------------------------------------------

TEST_F(QueueTest, EffectHandlesCountFrom0x400AndWrapAfter0x5FF) {
    EffectBlock block;
    std::vector<int32_t> handles;
    for (int i = 0; i < 514; ++i) {
        handles.push_back(Orka_Cmd_24(block.ptr(), 0, 0, 0));
        const OrkaQueueEntry& e = g_OrkaMessageQueue[g_OrkaMessageQueueCount - 1];
        ASSERT_EQ(e.opcode, 0x24);
        ASSERT_EQ(e.sequence, handles.back());
        ASSERT_EQ(e.arg0, reinterpret_cast<intptr_t>(block.bytes + 4));
        Orka_ProcessMessageQueue();
    }
    const std::pair<int, int32_t> expected[] = {{0, 0x400}, {1, 0x401}, {511, 0x5FF}, {512, 0x400}, {513, 0x401}};
    for (const auto& [index, handle] : expected) EXPECT_EQ(handles[index], handle) << index;
    // An effect block without parts still gets its handle.
    EXPECT_EQ(g_ran.size(), 514u);
}

TEST_F(QueueTest, TagTestIsTheFirstWordMinusTheTag) {
    struct Case {
        const char* bytes;
        int32_t result;
    };
    const Case cases[] = {
        {"ORKA", 0},
        {"ORKB", 0x01000000},
        {"NRKA", -1},
        {"ORK@", -0x01000000},
        {"AKRO", int32_t(0x4F524B41u - 0x414B524Fu)},
        {"\0\0\0\0", int32_t(0u - 0x414B524Fu)},
    };
    const int32_t untagged = int32_t(0u - 0x414B524Fu);
    // A missing block (a failed load) is refused like a zeroed one.
    EXPECT_EQ(Spu_ValidateSampleHeader(nullptr), untagged);
    EXPECT_EQ(Orka_Cmd_24(nullptr, 1, 2, 3), untagged);
    EXPECT_EQ(Orka_Cmd_10(nullptr), -1);
    EXPECT_EQ(g_OrkaMessageQueueCount, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        uint8_t block[8] = {};
        std::memcpy(block, c.bytes, 4);
        EXPECT_EQ(Spu_ValidateSampleHeader(block), c.result);
        const int32_t handle = g_OrkaCmd24Sequence.value;
        g_OrkaMessageQueueCount = 0;
        // An untagged effect block gets the test's result and no handle.
        EXPECT_EQ(Orka_Cmd_24(block, 1, 2, 3), c.result == 0 ? handle : c.result);
        EXPECT_EQ(g_OrkaMessageQueueCount, c.result == 0 ? 1 : 0);
    }
}

// An effect started with a null sound handle (its block never loaded) is
// refused with one warning: nothing queued, no handle used up, the tag test's
// answer for a missing block returned. A tagged block after it starts as
// usual.
TEST_F(QueueTest, AnEffectWithoutABlockIsRefusedWithOneWarning) {
    const int32_t handle = g_OrkaCmd24Sequence.value;
    EXPECT_EQ(Orka_Cmd_24(nullptr, 0x1234567, 64, 127), int32_t(0u - 0x414B524Fu));
    EXPECT_EQ(g_OrkaMessageQueueCount, 0);
    EXPECT_EQ(g_OrkaCmd24Sequence.value, handle);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "sound effect not started: no effect block (tag 0x234567)");
    EffectBlock effect;
    EXPECT_EQ(Orka_Cmd_24(effect.ptr(), 1, 2, 3), handle);
    EXPECT_EQ(g_OrkaMessageQueueCount, 1);
    EXPECT_EQ(g_warnings.size(), 1u);
}

// ---- The queue run and the handler table -------------------------------------------

TEST_F(QueueTest, TickRunsEveryEntryInOrderAndEmptiesTheQueue) {
    Prefill(5);
    Orka_Cmd_D8(1);
    Orka_ProcessMessageQueue();
    ASSERT_EQ(g_ran.size(), 7u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_ran[i].arg0, i);
    EXPECT_EQ(g_ran[5].opcode, 0xD0);
    EXPECT_EQ(g_ran[6].opcode, 0xD4);
    EXPECT_EQ(g_OrkaMessageQueueCount, 0);
    // An empty queue runs nothing.
    Orka_ProcessMessageQueue();
    EXPECT_EQ(g_ran.size(), 7u);
}

TEST_F(QueueTest, TickLeavesTheQueueAloneWhileEntriesAreBeingWritten) {
    Prefill(3);
    g_OrkaMessageQueueLock.store(1);
    Orka_ProcessMessageQueue();
    EXPECT_TRUE(g_ran.empty());
    EXPECT_EQ(g_OrkaMessageQueueCount, 3);
    g_OrkaMessageQueueLock.store(0);
    Orka_ProcessMessageQueue();
    EXPECT_EQ(g_ran.size(), 3u);
}

TEST_F(QueueTest, HandlerTableSendsUnhandledNumbersToTheNoop) {
    const std::pair<int, OrkaMessageHandler> rows[] = {
        {0x10, Seq_SelectPlaybackBank},         {0x19, Seq_RestoreSecondaryStateAndSelect},
        {0x24, Seq_StartRelativeNestedStream},  {0x34, Seq_StartDefaultNestedStream},
        {0x82, Seq_SetPlaybackMode4AndRefreshVoices}, {0x9D, Spu_VoiceStopAll},
        {0xAD, Spu_SlideAllVoicePitch},         {0xCA, Seq_SlideGlobalPitchFromStartToTarget},
        {0xD6, Orka_SlideGlobalD2CCFromStartToTarget}, {0xF1, Spu_StopActiveVoices},
    };
    for (const auto& [id, handler] : rows) EXPECT_EQ(real_handlers_[id], handler) << std::hex << id;
    // Numbers the commands expand, and numbers nothing sends.
    for (int id : {0x00, 0x13, 0x98, 0x99, 0xD8, 0xD9, 0xDA, 0xFF}) {
        EXPECT_EQ(real_handlers_[id], Orka_MessageNoop) << std::hex << id;
    }
    int handled = 0;
    for (OrkaMessageHandler h : real_handlers_) handled += h != Orka_MessageNoop;
    EXPECT_EQ(handled, 45);
}

TEST_F(QueueTest, MessageWithoutHandlerIsConsumedByTheNoop) {
    Orka_MessageHandlers[0x13] = real_handlers_[0x13];
    g_OrkaCmd = {0x13, 5, 6, 7, 8};
    EXPECT_EQ(Orka_EnqueueStagedCommand(), 0);
    Orka_Cmd_F1();
    Orka_ProcessMessageQueue();
    EXPECT_EQ(g_OrkaMessageQueueCount, 0);
    // Only the second message reached a recorder.
    ASSERT_EQ(g_ran.size(), 1u);
    EXPECT_EQ(g_ran[0].opcode, 0xF1);
}

TEST_F(QueueTest, AllocMessageSlotHandsOutEntriesUntilFull) {
    Prefill(14);
    OrkaQueueEntry* slot = nullptr;
    EXPECT_EQ(Orka_AllocMessageSlot(&slot), 14);
    EXPECT_EQ(slot, &g_OrkaMessageQueue[14]);
    EXPECT_EQ(Orka_AllocMessageSlot(&slot), 15);
    EXPECT_EQ(slot, &g_OrkaMessageQueue[15]);
    EXPECT_EQ(Orka_AllocMessageSlot(&slot), -1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(g_OrkaMessageQueueCount, 16);
}

// ---- The real kernel, video-clocked ------------------------------------------------

// Root counter 2 at 17640 with the driver's event, audio clocked by vertical
// blanks through the real audio output: a second of blanks is 240 ticks, and
// a command that finds the queue full enters after the next one.
TEST_F(QueueTest, VideoClockedTimerTicks240TimesASecondAndDrainsAWaitingCommand) {
    setenv("LUMO_AUDIO_CLOCK", "video", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Lumo_KernelResetForTest(0);
    ASSERT_EQ(Lumo_AudioInit(), 0);
    StartDriverTimer();
    // 60 blanks at 59.94 Hz: 1.001 s, 240.24 periods of 4166.7 us.
    for (int i = 0; i < 60; ++i) Sdl3Audio_VBlank(0);
    EXPECT_EQ(g_ticks, 240);

    Prefill(16);
    const int before = g_ticks;
    EXPECT_EQ(Orka_Cmd_90(0x7BCDEF12), 0);
    EXPECT_EQ(g_ticks, before + 1);
    ASSERT_EQ(g_ran.size(), 16u);
    ASSERT_EQ(g_OrkaMessageQueueCount, 1);
    EXPECT_EQ(g_OrkaMessageQueue[0].opcode, 0x90);
    EXPECT_EQ(g_OrkaMessageQueue[0].arg0, 0xCDEF12);
    EXPECT_TRUE(g_warnings.empty());
}

}  // namespace
}  // namespace orkatest
