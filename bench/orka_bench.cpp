// The sound driver's tick against its 240 Hz budget (4.17 ms a tick): one
// tick with every music track of both banks and every effect track playing,
// their LFOs and slides running. The counter "realtime_x" is how many times
// faster than real time the tick runs; the goal is 1000 (about 4.2 us a
// tick). A second benchmark queues one command and drains the queue.
#include <benchmark/benchmark.h>

#include "orka/orka.h"
#include "orka/orka_internal.h"

namespace {

// Notes of every length in an endless loop, with the three LFOs and an
// expression slide switched on by the code itself.
uint8_t g_song[] = {
    0xB4, 0x00, 0x04, 0x07,  // pitch LFO: no delay, 4 ticks a step, wave 7
    0xB5, 0x40,              // its depth
    0xB8, 0x00, 0x03, 0x08,  // volume LFO on wave 8
    0xB9, 0x30,
    0xBC, 0x02, 0x0C,        // pan LFO on the noise wave
    0xBD, 0x40,
    0xC8,                    // loop start
    0xA9, 0x10, 0x40,        // expression slide
    0x26, 0x2A, 0x31, 0x35,  // notes of 6 and 8 steps
    0xDD, 0x08, 0x60,        // pitch LFO depth slide
    0x3C, 0x47, 0x8A,        // two notes and a tie of 3 steps
    0xCA,
};

void StartFullLoad() {
    for (OrkaTrack& track : g_OrkaSequencerTracks) track = OrkaTrack{};
    g_OrkaSequencerState = OrkaSequencerState{};
    g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;
    for (int bank = 0; bank < 2; ++bank) {
        OrkaSequencerBank& b = bank == 0 ? g_OrkaSequencerState.primary : g_OrkaSequencerState.secondary;
        for (int n = 0; n < 24; ++n) Orka_InitVoiceState(&g_OrkaSequencerTracks[bank * 24 + n], g_song);
        b.active_voice_mask = 0xFFFFFF;
        b.tempo = 0xFFFFu << 16;
        b.ticks_per_beat = 48;
        b.beats_per_measure = 4;
    }
    for (int k = 0; k < 12; ++k) {
        OrkaTrack& track = g_OrkaSequencerTracks[48 + k];
        Orka_InitVoiceState(&track, g_song);
        track.parent_track_id = 1;
        track.key_on_mask = 1u << k;
    }
    g_SpuActiveVoiceMask = 0xFFF000;
    g_OrkaSeqPendingFlags = 0;
    g_OrkaSeqLoopCounter = 0;
    g_OrkaTempoScaleAccum = 0;
}

void BM_OrkaTickFullLoad(benchmark::State& state) {
    StartFullLoad();
    // Past the start, so that every track's LFOs and notes are running.
    for (int i = 0; i < 64; ++i) Orka_Tick();
    for (auto _ : state) {
        Orka_Tick();
        benchmark::ClobberMemory();
    }
    // Ticks of real time (1/240 s each) per second of work.
    state.counters["realtime_x"] = benchmark::Counter(double(state.iterations()) / 240.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrkaTickFullLoad);

void BM_OrkaQueuedCommand(benchmark::State& state) {
    StartFullLoad();
    for (auto _ : state) {
        Orka_Cmd_A8(64);
        Orka_ProcessMessageQueue();
    }
}
BENCHMARK(BM_OrkaQueuedCommand);

}  // namespace
