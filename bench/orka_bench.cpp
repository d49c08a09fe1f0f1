// The sound driver's tick against its 240 Hz budget (4.17 ms a tick), with the
// voice work included: every register write goes through Lumo_SpuWrite and
// takes the audio mutex, which exists because audio is started as the program
// starts it (the sound library, then audio, then the driver's start-up).
//
// Two loads, each with both music banks (24 + 24 tracks) and all 12 effect
// tracks playing. The counter "realtime_x" is how many ticks of real time
// (1/240 s each) one second of tick work covers: how many times faster than
// real time the tick runs. Only Orka_Tick is timed; between two ticks the
// sound processor mixes, untimed, as the audio side of the program does.
//   BM_OrkaTickEveryNoteKeyed  notes of one step on every track, so that every
//                              tick frees the music voices, hands them out
//                              again and keys them on. Goal: at least 500
//                              (8.3 us a tick).
//   BM_OrkaTickFullLoad        steady play: notes of 3 to 8 steps with the
//                              three LFOs and slides running. Goal: 1000
//                              (4.2 us a tick).
// A third benchmark queues one command and drains the queue.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libspu/libspu.h"
#include "lumo/spu.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

namespace {

// Steady play: notes of every length in an endless loop, with the three LFOs
// and an expression slide switched on by the code itself.
const uint8_t kSteadySong[] = {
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

// Every note one step long (A2 01 before each), the same LFOs running: each
// step keys the track's last note off and asks for a voice for the next.
const uint8_t kOneStepSong[] = {
    0xB4, 0x00, 0x04, 0x07, 0xB5, 0x40,  // pitch LFO
    0xB8, 0x00, 0x03, 0x08, 0xB9, 0x30,  // volume LFO
    0xBC, 0x02, 0x0C, 0xBD, 0x40,        // pan LFO
    0xC8,                                // loop start
    0xA2, 0x01, 0x26, 0xA2, 0x01, 0x2A,  // four notes of one step
    0xA2, 0x01, 0x31, 0xA2, 0x01, 0x35,
    0xCA,
};

constexpr int kTrackCount = 24;
constexpr uint32_t kAllTracks = 0xFFFFFF;
constexpr uint32_t kMusicVoices = 0x000FFF;  // 12 to 23 belong to the effects
constexpr uint32_t kSilentSample = 0x1010;   // the start-up's silent loop

// A song body as a music bank carries it: track, priority and fixed-voice
// masks, a reserved word, then one offset per track (counted from the end of
// its word) to its code; every track plays `code`.
std::vector<uint8_t> SongBody(const uint8_t* code, size_t size) {
    const size_t code_at = 16 + 2 * kTrackCount;
    std::vector<uint8_t> body(code_at + size);
    const uint32_t header[4] = {kAllTracks, 0, 0, 0};
    std::memcpy(body.data(), header, sizeof header);
    for (int n = 0; n < kTrackCount; ++n) {
        const size_t word = 16 + 2 * size_t(n);
        const uint16_t offset = uint16_t(code_at - (word + 2));
        std::memcpy(body.data() + word, &offset, 2);
    }
    std::memcpy(body.data() + code_at, code, size);
    return body;
}

// Audio as the program starts it, with the clock on vertical blanks: the
// audio mutex exists (so every register write takes it) but no device thread
// mixes behind the benchmark's back, and the driver's 240 Hz timer, opened
// by its start-up, only runs when blanks are mixed, which nothing here does.
bool StartAudio() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LUMO_AUDIO_CLOCK", "video", 1);
    SpuInit();
    if (Lumo_AudioInit() != 0) return false;
    Spu_InitHardware();
    return true;
}

void StopAudio() {
    Spu_Shutdown();
    Lumo_AudioDestroy();
}

// Instrument 0 plays the silent loop, attacks at once, holds at full level
// and releases at the fastest rate, so a keyed-off voice is free within a few
// samples.
void FastReleaseInstrument() {
    OrkaInstrument& ins = g_OrkaInstrumentTable[0];
    ins = OrkaInstrument{};
    ins.start_address = kSilentSample;
    ins.loop_address = kSilentSample;
    ins.adsr_attack_rate = 0;
    ins.adsr_decay_rate = 0;
    ins.adsr_sustain_level = 15;
    ins.adsr_sustain_rate = 0x7F;
    ins.adsr_release_rate = 0;
    ins.adsr_attack_mode = 1;   // linear
    ins.adsr_sustain_mode = 1;  // linear, rising
    ins.adsr_release_mode = 3;  // linear
    for (int i = 0; i < 12; ++i) ins.pitch[i] = 0x1000u + 0x100u * uint32_t(i);
}

// The same song in both banks (the second bank holds a copy of the first, as
// when a song is kept there) and one effect on each of voices 12 to 23.
void StartSongs(std::vector<uint8_t>& body, uint8_t* effect_code) {
    FastReleaseInstrument();
    Orka_StepSequencerVoice(body.data());
    g_OrkaSequencerState.secondary = g_OrkaSequencerState.primary;
    for (int n = 0; n < kTrackCount; ++n) g_OrkaSequencerTracks[kTrackCount + n] = g_OrkaSequencerTracks[n];
    for (int k = 0; k < 12; ++k) {
        OrkaNestedSource source{uint32_t(0x100 + k), 1u << k, 64, 127};
        Seq_StartNestedTrack(&g_OrkaSequencerTracks[48 + k], &source, 1u << (12 + k), effect_code);
    }
}

// Mixes `frames` frames of the sound processor (it takes the audio mutex).
void Mix(int frames) {
    static int16_t out[2 * 256];
    while (frames > 0) {
        const int n = frames < 256 ? frames : 256;
        Lumo_SpuPullSamples(out, n);
        frames -= n;
    }
}

// The voices a tick keyed on, read before the mix takes the key-ons.
uint32_t KeyedOnVoices() {
    uint32_t mask = 0;
    for (int v = 0; v < 24; ++v) mask |= uint32_t(spu.voice[v].key_on_pending != 0) << v;
    return mask;
}

using Clock = std::chrono::steady_clock;

// One timed tick; returns its seconds.
double TimedTick() {
    const Clock::time_point start = Clock::now();
    Orka_Tick();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void ReportRealtime(benchmark::State& state, double tick_seconds) {
    const double ticks = double(state.iterations());
    state.counters["realtime_x"] = tick_seconds > 0 ? ticks / 240.0 / tick_seconds : 0.0;
}

// Times one tick per iteration, with `between` (the audio side's work) run
// untimed after each, then reports the ratio to real time and stops audio.
template <typename Between>
void TimeTicks(benchmark::State& state, Between between) {
    double seconds = 0;
    for (auto _ : state) {
        const double s = TimedTick();
        state.SetIterationTime(s);
        seconds += s;
        between();
    }
    ReportRealtime(state, seconds);
    StopAudio();
}

// The music voices are freed between ticks: a note keyed on and keyed off in
// the same tick reaches the sound processor before its mix, where the key-on
// wins. So, after the first mixed frame has taken the key-ons, the music
// voices are keyed off as the driver asked and mixed until their fastest
// release has ended: their envelopes read 0 at the next tick, which frees
// them and hands them out again.
void FreeMusicVoices() {
    Mix(1);
    Lumo_SpuWrite(0x18C, uint16_t(kMusicVoices));
    Mix(15);
}

void BM_OrkaTickEveryNoteKeyed(benchmark::State& state) {
    if (!StartAudio()) {
        state.SkipWithError("audio did not start");
        return;
    }
    std::vector<uint8_t> body = SongBody(kOneStepSong, sizeof kOneStepSong);
    std::vector<uint8_t> effect(kOneStepSong, kOneStepSong + sizeof kOneStepSong);
    StartSongs(body, effect.data());
    for (int i = 0; i < 64; ++i) {
        Orka_Tick();
        FreeMusicVoices();
    }
    // The load is what it claims: every music voice keyed on in every tick,
    // every effect voice at its effect steps.
    uint32_t effects_keyed = 0;
    for (int i = 0; i < 8; ++i) {
        Orka_Tick();
        const uint32_t keyed = KeyedOnVoices();
        effects_keyed |= keyed;
        FreeMusicVoices();
        if ((keyed & kMusicVoices) != kMusicVoices) {
            state.SkipWithError("a tick left music voices unkeyed");
            StopAudio();
            return;
        }
    }
    if (effects_keyed != 0xFFFFFF) {
        state.SkipWithError("effect voices were not keyed on");
        StopAudio();
        return;
    }

    TimeTicks(state, FreeMusicVoices);
}
BENCHMARK(BM_OrkaTickEveryNoteKeyed)->UseManualTime();

void BM_OrkaTickFullLoad(benchmark::State& state) {
    if (!StartAudio()) {
        state.SkipWithError("audio did not start");
        return;
    }
    std::vector<uint8_t> body = SongBody(kSteadySong, sizeof kSteadySong);
    std::vector<uint8_t> effect(kSteadySong, kSteadySong + sizeof kSteadySong);
    StartSongs(body, effect.data());
    // 44100 frames a second over 240 ticks: 183.75 frames after each tick.
    uint32_t carry = 0;
    auto mix_one_tick = [&carry] {
        carry += 44100;
        Mix(int(carry / 240));
        carry %= 240;
    };
    // Past the start, so that every track's LFOs and notes are running.
    for (int i = 0; i < 64; ++i) {
        Orka_Tick();
        mix_one_tick();
    }
    TimeTicks(state, mix_one_tick);
}
BENCHMARK(BM_OrkaTickFullLoad)->UseManualTime();

void BM_OrkaQueuedCommand(benchmark::State& state) {
    if (!StartAudio()) {
        state.SkipWithError("audio did not start");
        return;
    }
    std::vector<uint8_t> body = SongBody(kSteadySong, sizeof kSteadySong);
    std::vector<uint8_t> effect(kSteadySong, kSteadySong + sizeof kSteadySong);
    StartSongs(body, effect.data());
    for (auto _ : state) {
        Orka_Cmd_A8(64);
        Orka_ProcessMessageQueue();
    }
    StopAudio();
}
BENCHMARK(BM_OrkaQueuedCommand);

}  // namespace
