// Packet queue throughput: an ordering table of mixed primitives is walked
// into the queue (DrawOTag) and executed into a backend that draws nothing,
// so the figure is the queue's own cost per command word.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "libgpu/libgpu.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/interp.h"

namespace {

// A null backend in place of the renderer: the queue's dispatch still runs,
// nothing is drawn.
void NullReset() {}
void NullTexpage(ParamDrawTexpageMode) {}
void NullWindow(unsigned, unsigned, unsigned, unsigned) {}
void NullXY(unsigned, unsigned) {}
int NullGrid(unsigned, unsigned) { return 0; }
void NullMask(int, int) {}
void NullClear(const RECT*, uint8_t, uint8_t, uint8_t) {}
void NullLoad(const RECT*, const uint16_t*) {}
void NullStore(const RECT*, uint16_t*) {}
void NullMove(const RECT*, int, int) {}
int NullPush(const uint64_t* words, int available) {
    // The lengths of the primitives this benchmark queues.
    int n = 1;
    switch (static_cast<uint32_t>(words[0]) >> 24) {
    case 0x2C: n = 9; break;
    case 0x30: n = 6; break;
    case 0x64: n = 4; break;
    case 0x60: n = 3; break;
    default: break;
    }
    benchmark::DoNotOptimize(words[n - 1]);
    return n < available ? n : available;
}
int NullSync() { return 0; }
const DrawBackend kNull = {NullReset, NullTexpage, NullWindow, NullXY,  NullXY,    NullXY,   NullGrid, NullMask,
                           NullClear, NullLoad,    NullStore,  NullMove, NullReset, NullReset, NullPush, NullSync};

}  // namespace

namespace {

constexpr int kOtSize = 4096;

// A frame's worth of game packets: textured quads, shaded triangles,
// sprites, tiles and draw-mode packets spread over the ordering table.
struct Frame {
    std::vector<OT_TYPE> ot = std::vector<OT_TYPE>(kOtSize);
    std::vector<POLY_FT4> quads;
    std::vector<POLY_G3> tris;
    std::vector<SPRT> sprites;
    std::vector<TILE> tiles;
    std::vector<DR_MODE> modes;
    int64_t words = 0;

    explicit Frame(int groups)
        : quads(static_cast<size_t>(groups)), tris(static_cast<size_t>(groups)), sprites(static_cast<size_t>(groups)),
          tiles(static_cast<size_t>(groups)), modes(static_cast<size_t>(groups)) {
        ClearOTagR(ot.data(), kOtSize);
        for (int k = 0; k < groups; ++k) {
            OT_TYPE* entry = &ot[static_cast<size_t>((k * 37) % kOtSize)];
            SetPolyFT4(&quads[k]);
            quads[k].clut = GetClut(0, 480);
            quads[k].tpage = GetTPage(0, 0, 640, 0);
            SetPolyG3(&tris[k]);
            SetSprt(&sprites[k]);
            sprites[k].w = sprites[k].h = 16;
            SetTile(&tiles[k]);
            SetDrawMode(&modes[k], 1, 1, GetTPage(1, 1, 512, 256), nullptr);
            AddPrim(entry, &quads[k]);
            AddPrim(entry, &tris[k]);
            AddPrim(entry, &sprites[k]);
            AddPrim(entry, &tiles[k]);
            AddPrim(entry, &modes[k]);
            words += 9 + 6 + 4 + 3 + 2;
        }
        words += 4;  // the terminator's no-ops
    }
};

void QueueAndExecute(benchmark::State& state) {
    GpuQueue_SetBackendForTest(&kNull);
    ResetGraph(5);
    Frame frame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DrawOTag(&frame.ot[kOtSize - 1]);
        DrawSync(0);
    }
    state.SetItemsProcessed(state.iterations() * frame.words);
    state.counters["words_per_frame"] = static_cast<double>(frame.words);
}

// The queue executed into primitive conversion (no platform: the batch is
// emptied instead of drawn), the game's two draw buffers in turn.
void EmptyBatch() { Draw_ResetBuffer(); }
const DrawBackend kConvert = {NullReset, NullTexpage, NullWindow, NullXY,    NullXY,    NullXY,        NullGrid, NullMask,
                              NullClear, NullLoad,    NullStore,  NullMove,  NullReset, NullReset, Draw_PushPrim, NullSync};

void RegisterPairs(Frame& a, Frame& b) {
    for (size_t k = 0; k < a.quads.size(); ++k) {
        Lumo_GpuRegisterInterpolationPair(&a.quads[k], &b.quads[k]);
        Lumo_GpuRegisterInterpolationPair(&a.tris[k], &b.tris[k]);
        Lumo_GpuRegisterInterpolationPair(&a.sprites[k], &b.sprites[k]);
        Lumo_GpuRegisterInterpolationPair(&a.tiles[k], &b.tiles[k]);
    }
}

// With `interpolate`, frame interpolation is on: every word the queue copies
// is announced, and conversion matches every primitive against its pair of
// the previous frame. Goal: at most 1.5 times the cost without.
void QueueAndConvert(benchmark::State& state, bool interpolate) {
    GpuQueue_SetBackendForTest(&kConvert);
    Draw_SetConversionOnlyForTest(true);
    Draw_SetFlushHookForTest(EmptyBatch);
    Draw_ResetBuffer();
    ResetGraph(5);
    Frame frames[2] = {Frame(static_cast<int>(state.range(0))), Frame(static_cast<int>(state.range(0)))};
    Lumo_GpuResetInterpolation();
    const bool was_enabled = interpolation_enabled;
    const unsigned was_scale = interpolated_scale;
    if (interpolate) {
        RegisterPairs(frames[0], frames[1]);
        interpolation_enabled = true;
        interpolated_scale = internal_res + 1;  // an in-between target stands ready
    }
    int n = 0;
    for (auto _ : state) {
        if (interpolate) Lumo_GpuBeginInterpolationFrame();
        Frame& frame = frames[n++ & 1];
        DrawOTag(&frame.ot[kOtSize - 1]);
        DrawSync(0);
    }
    state.SetItemsProcessed(state.iterations() * frames[0].words);
    interpolation_enabled = was_enabled;
    interpolated_scale = was_scale;
    Lumo_GpuResetInterpolation();
    Draw_ResetBuffer();
    Draw_SetFlushHookForTest(nullptr);
    Draw_SetConversionOnlyForTest(false);
    GpuQueue_SetBackendForTest(nullptr);
}

void QueueAndConvertPlain(benchmark::State& state) { QueueAndConvert(state, false); }
void QueueAndConvertInterpolated(benchmark::State& state) { QueueAndConvert(state, true); }

}  // namespace

// 600 groups: about 14400 words, one execution per frame as in the field.
BENCHMARK(QueueAndExecute)->Arg(600);
BENCHMARK(QueueAndConvertPlain)->Arg(600);
BENCHMARK(QueueAndConvertInterpolated)->Arg(600);
