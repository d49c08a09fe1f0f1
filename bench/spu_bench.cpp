// The sound processor's tick: 24 looping voices at mixed pitches, the reverb
// set up as the library's mode 4 and CD input, against the 44100 ticks of a
// second of audio (goal: 200 times real time, about 113 ns a tick); and the
// reverb step on its own, and over a run; and one 2048-frame request of the
// audio device (mix, rate conversion and gain) on SDL's dummy driver.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <array>
#include <cstring>
#include <vector>

#include "lumo/spu.h"
#include "platform/audio.h"

namespace {

int CdSource(int16_t* out, int want) {
    for (int i = 0; i < want; i++) {
        out[2 * i] = static_cast<int16_t>(i * 37);
        out[2 * i + 1] = static_cast<int16_t>(-i * 53);
    }
    return want;
}

void SetUpReverbModeFour() {
    const uint16_t preset4[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xA680, 0x5680, 0x52C0, 0x0DFB,
                                  0x0B58, 0x0D09, 0x0A3C, 0x0BD9, 0x0973, 0x0B59, 0x08DA, 0x08D9, 0x05E9, 0x07EC, 0x04B0,
                                  0x06EF, 0x03D2, 0x05EA, 0x031D, 0x031C, 0x0238, 0x0154, 0x00AA, 0x8000, 0x8000};
    for (uint32_t i = 0; i < 32; i++) Lumo_SpuWrite(0x1C0 + 2 * i, preset4[i]);
    Lumo_SpuWrite(0x1A2, 0xF204);
    Lumo_SpuWrite(0x184, 0x3000);
    Lumo_SpuWrite(0x186, 0x3000);
}

void SetUpVoices() {
    // A 16-block looping sample of pseudo-random ADPCM at 0x1010.
    uint32_t s = 12345;
    std::vector<uint8_t> data(16 * 16);
    for (int b = 0; b < 16; b++) {
        uint8_t* blk = data.data() + b * 16;
        blk[0] = static_cast<uint8_t>((b % 5) << 4 | (4 + b % 8));
        blk[1] = b == 0 ? 4 : (b == 15 ? 3 : 0);
        for (int i = 2; i < 16; i++) {
            s = s * 1664525u + 1013904223u;
            blk[i] = static_cast<uint8_t>(s >> 24);
        }
    }
    Lumo_SpuMemWrite(0x1010, data.data(), static_cast<uint32_t>(data.size()));
    for (uint32_t v = 0; v < 24; v++) {
        uint32_t r = v * 16;
        Lumo_SpuWrite(r + 0, 0x1800);
        Lumo_SpuWrite(r + 2, 0x1800);
        Lumo_SpuWrite(r + 4, static_cast<uint16_t>(0x0400 + v * 0x2A0));  // 0x400 to 0x4220
        Lumo_SpuWrite(r + 6, 0x1010 / 8);
        Lumo_SpuWrite(r + 8, 0x00FF);
        Lumo_SpuWrite(r + 10, 0x1FC0);
        Lumo_SpuWrite(r + 14, 0x1010 / 8);
    }
    Lumo_SpuWrite(0x198, 0xFFFF);
    Lumo_SpuWrite(0x19A, 0x00FF);
    Lumo_SpuWrite(0x188, 0xFFFF);
    Lumo_SpuWrite(0x18A, 0x00FF);
}

void SetUp() {
    Lumo_SpuInit();
    Lumo_SpuReset(0);
    std::memset(&spu_RXX, 0, sizeof spu_RXX);
    Lumo_SpuSetCdSourceForTest(CdSource);
    Lumo_SpuWrite(0x180, 0x3FFF);
    Lumo_SpuWrite(0x182, 0x3FFF);
    Lumo_SpuWrite(0x1B0, 0x3FFF);
    Lumo_SpuWrite(0x1B2, 0x3FFF);
    Lumo_SpuWrite(0x1AA, 0xC081);
    SetUpReverbModeFour();
    SetUpVoices();
}

void BM_SpuTicks(benchmark::State& state) {
    SetUp();
    std::vector<int16_t> out(2048 * 2);
    Lumo_SpuPullSamples(out.data(), 64);  // past the key-on delay
    for (auto _ : state) {
        Lumo_SpuPullSamples(out.data(), 2048);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 2048);
    // Seconds of audio made per second: the real-time factor.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2048 / 44100.0, benchmark::Counter::kIsRate);
    Lumo_SpuSetCdSourceForTest(nullptr);
}
BENCHMARK(BM_SpuTicks);

void BM_ReverbStep(benchmark::State& state) {
    SetUp();
    int16_t in = 0;
    for (auto _ : state) {
        int16_t l, r;
        reverb_tick(in, static_cast<int16_t>(-in), &l, &r);
        in = static_cast<int16_t>(in + 97);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    Lumo_SpuSetCdSourceForTest(nullptr);
}
BENCHMARK(BM_ReverbStep);

// The reverb over a mixed run of 256 ticks, as the mix takes it.
void BM_ReverbRun(benchmark::State& state) {
    SetUp();
    int16_t in[256][2], out[256][2];
    for (int t = 0; t < 256; t++) {
        in[t][0] = static_cast<int16_t>(t * 97);
        in[t][1] = static_cast<int16_t>(-t * 89);
    }
    for (auto _ : state) {
        reverb_run_for_mix(in, out, 256, nullptr, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * 256);
    Lumo_SpuSetCdSourceForTest(nullptr);
}
BENCHMARK(BM_ReverbRun);

// The device's own thread is paused, so every request here is this loop's.
void BM_DeviceCallbackBatch(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("LUMO_AUDIO_CLOCK");
    if (Lumo_AudioInit() != 0) {
        state.SkipWithError("the dummy audio device did not open");
        return;
    }
    Lumo_AudioPause();
    SetUp();
    std::vector<uint8_t> out(2048 * 4);
    Lumo_AudioFillDeviceBuffer(out.data(), static_cast<int>(out.size()));  // past the key-on delay
    for (auto _ : state) {
        Lumo_AudioFillDeviceBuffer(out.data(), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 2048);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2048 / 44100.0, benchmark::Counter::kIsRate);
    Lumo_SpuSetCdSourceForTest(nullptr);
    Lumo_AudioDestroy();
}
BENCHMARK(BM_DeviceCallbackBatch);

}  // namespace
