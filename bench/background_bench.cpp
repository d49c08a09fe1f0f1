// The room background's cost per field frame and at room start.
//
// Frame: four layers (plain, wrapping, parallax, plain) of 500 tiles each,
// 250 of each on screen, so 1000 of the 2000 tiles are linked every frame.
// `BM_RenderUpdate` times the frame's background and camera update as the
// field calls it; `BM_BackgroundSteps` the background's own steps of it
// (animations, scrolling, linking, darkening, dimming) with the ordering
// table cleared as the frame does. Argument 1 turns widescreen on with the
// renderer's copy of video memory kept, so every linked tile is also
// measured for the widescreen picture. Counters: `us_per_call`, and
// `budget_share`, the time against the budget: 334 us (1 % of a 30 Hz
// frame) without widescreen, 1002 us (3 %) with it.
//
// Room start: `BM_RoomStartAtTheLimit` builds the packets of 58254 tiles,
// all the 8 MiB background buffer holds, and in the same run writes the
// 8 MiB buffer once with memset. Counters: `room_start_ms`, `memset_ms` and
// `ratio` (goal: at most 10).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/video_settings.h"
#include "render/background.h"
#include "render/camera.h"
#include "render/render.h"

namespace {

constexpr int kTable = 4096;
constexpr double kBudgetUs = 334.0;
constexpr double kWideBudgetUs = 1002.0;

struct LayerSpec {
    uint32_t head;
    uint16_t modX, modY;
    int16_t speed;
    std::vector<uint32_t> words;
};

// A loaded geometry block: header, one view at the origin, the tile data,
// then the native entries.
std::vector<uint64_t> BuildBlock(const std::vector<LayerSpec>& layers) {
    size_t at = 64;
    const size_t view = at;
    at += sizeof(CameraViewport);
    std::vector<size_t> data;
    for (const LayerSpec& l : layers) {
        data.push_back(at);
        at += 12 * l.words.size();
    }
    const size_t entries = (at + 7) & ~size_t(7);
    const size_t bytes = entries + layers.size() * sizeof(GeomEntry);
    std::vector<uint64_t> storage(bytes / 8 + 1, 0);
    auto* b = reinterpret_cast<uint8_t*>(storage.data());
    GeomState h{};
    const uint32_t length = uint32_t(bytes);
    std::memcpy(h.pad00, &length, 4);
    h.entry_count06 = uint16_t(layers.size());
    const uint16_t views = 1;
    std::memcpy(h.pad08 + 2, &views, 2);
    h.entry_offset = int32_t(entries);
    h.entry_offset_1C = int32_t(view);
    h.field26 = 100;
    // The origin on screen lands at (0, 0) with the camera at (0, 0).
    h.disp_src_x = uint16_t(-160);
    h.disp_src_y = uint16_t(-112);
    std::memcpy(b, &h, sizeof h);
    CameraViewport v{};
    v.prefix.gpu.geom_screen = 300;
    v.width = 320;
    v.height = 224;
    std::memcpy(b + view, &v, sizeof v);
    for (size_t i = 0; i < layers.size(); ++i) {
        const LayerSpec& l = layers[i];
        const size_t n = l.words.size();
        for (size_t t = 0; t < n; ++t) {
            const uint32_t tex[2] = {uint32_t(480 + t % 32) | 5u << 16 | uint32_t(t & 0xFF) << 24,
                                     uint32_t(t * 16 & 0xFF)};
            std::memcpy(b + data[i] + 4 * t, &l.words[t], 4);
            std::memcpy(b + data[i] + 4 * n + 8 * t, tex, 8);
        }
        GeomEntry e{};
        e.head = l.head;
        e.anim_mod_x = l.modX;
        e.anim_mod_y = l.modY;
        e.speedX = e.speedY = l.speed;
        e.prim_count = uint16_t(n);
        const size_t entryAt = entries + i * sizeof(GeomEntry);
        e.u28 = int32_t(int64_t(data[i]) - int64_t(entryAt));
        e.u2C = int32_t(int64_t(data[i] + 4 * n) - int64_t(entryAt));
        std::memcpy(b + entryAt, &e, sizeof e);
    }
    return storage;
}

uint32_t Word(int x, int y, int depth) { return uint32_t(x) << 22 | uint32_t(y) << 12 | uint32_t(depth); }

// 250 tiles on a 16-pixel grid inside the picture and 250 below it, where
// neither a plain nor a wrapping layer of 224 rows shows them.
std::vector<uint32_t> HalfShown(int depth) {
    std::vector<uint32_t> words;
    for (int i = 0; i < 250; ++i) words.push_back(Word(16 * (i % 20), 16 * (i / 20), depth));
    for (int i = 0; i < 250; ++i) words.push_back(Word(16 * (i % 20), 480 + 16 * (i / 20), depth));
    return words;
}

// The field's background state: ordering tables, the work buffer and a
// started room.
struct Field {
    std::vector<uint64_t> block;
    std::unique_ptr<OT_TYPE[]> tables[2];
    std::unique_ptr<uint8_t[]> buffer;

    explicit Field(const std::vector<LayerSpec>& layers) {
        // The video setting flushes the renderer, which then starts the
        // software back end rather than a window.
        setenv("LUMO_HEADLESS", "1", 0);
        block = BuildBlock(layers);
        for (auto& t : tables) t.reset(new OT_TYPE[kTable]);
        buffer.reset(new uint8_t[kRenderBackgroundBufferBytes]);
        g_GameState.geometry_state = block.data();
        g_GameState.render_buffers.ordering[0] = tables[0].get();
        g_GameState.render_buffers.ordering[1] = tables[1].get();
        g_GameState.render_buffers.load_buffers[0] = buffer.get();
        ClearTable(0);
        ClearTable(1);
        g_ActiveDrawSlot = 0;
    }
    ~Field() {
        g_GameState.geometry_state = nullptr;
        g_GameState.render_buffers.ordering[0] = g_GameState.render_buffers.ordering[1] = nullptr;
        g_GameState.render_buffers.load_buffers[0] = nullptr;
    }
    void ClearTable(int slot) {
        OT_TYPE* ot = tables[slot].get();
        ot[0] = OT_TYPE{LUMO_OT_END, 0};
        for (int i = 1; i < kTable; ++i) ot[i] = OT_TYPE{uint64_t(reinterpret_cast<uintptr_t>(&ot[i - 1])), 0};
    }
    int32_t Start() {
        Render_InitViewState(&g_EntityRenderScratch.view, &g_EntityRenderScratch.projection_distance);
        uint8_t* end = nullptr;
        const int32_t rc = Render_DrawMeshList(buffer.get(), &end);
        Render_ResetAllEntries();
        return rc;
    }
};

std::vector<LayerSpec> FrameLayers() {
    return {
        {0x02, 0, 0, 0, HalfShown(10)},
        {0x06, 320, 224, 0x40, HalfShown(20)},
        {0x0A, 0, 0, 0x80, HalfShown(30)},
        {0x02, 0, 0, 0, HalfShown(40)},
    };
}

// Widescreen (with the video-memory copy its measurement reads) or not.
void SetWidescreen(bool on) {
    Lumo_GpuSetVramCopy(on ? 1 : 0);
    Lumo_VideoSetWidescreen(on ? 1 : 0);
}

// Time per call from the wall time of the whole loop (benchmark's own
// counters give rates, not times).
struct LoopTimer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void Report(benchmark::State& state, bool wide) const {
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                          double(state.iterations());
        state.counters["us_per_call"] = us;
        state.counters["budget_us"] = wide ? kWideBudgetUs : kBudgetUs;
        state.counters["budget_share"] = us / (wide ? kWideBudgetUs : kBudgetUs);
    }
};

void BM_RenderUpdate(benchmark::State& state) {
    const bool wide = state.range(0) != 0;
    Field field(FrameLayers());
    if (field.Start() != 0) {
        state.SkipWithError("the room start failed");
        return;
    }
    SetWidescreen(wide);
    const LoopTimer timer;
    for (auto _ : state) {
        field.ClearTable(g_ActiveDrawSlot & 1);
        Render_Update();
        g_ActiveDrawSlot ^= 1;
    }
    timer.Report(state, wide);
    SetWidescreen(false);
}
BENCHMARK(BM_RenderUpdate)->ArgName("widescreen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BackgroundSteps(benchmark::State& state) {
    const bool wide = state.range(0) != 0;
    Field field(FrameLayers());
    if (field.Start() != 0) {
        state.SkipWithError("the room start failed");
        return;
    }
    SetWidescreen(wide);
    int64_t linked = 0;
    const LoopTimer timer;
    for (auto _ : state) {
        const int slot = g_ActiveDrawSlot & 1;
        field.ClearTable(slot);
        Render_StepGroupAnimations();
        Render_ScrollEntries();
        Render_BuildMeshList();
        Render_StepFade();
        Render_ApplyScreenTint();
        benchmark::DoNotOptimize(field.tables[slot][kTable - 1]);
        g_ActiveDrawSlot ^= 1;
    }
    timer.Report(state, wide);
    // How many tiles a frame links (a check of the set-up, outside the timing).
    const OT_TYPE* ot = field.tables[(g_ActiveDrawSlot & 1) ^ 1].get();
    for (int d = kTable - 1; d > 0; --d) {
        for (uint64_t next = ot[d].tag; next != uint64_t(reinterpret_cast<uintptr_t>(&ot[d - 1]));
             next = reinterpret_cast<const P_TAG*>(uintptr_t(next))->addr) {
            linked += reinterpret_cast<const P_TAG*>(uintptr_t(next))->len == 7;
        }
    }
    state.counters["tiles_linked"] = double(linked);
    SetWidescreen(false);
}
BENCHMARK(BM_BackgroundSteps)->ArgName("widescreen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RoomStartAtTheLimit(benchmark::State& state) {
    constexpr int kTiles = int(kRenderBackgroundBufferBytes / kRenderBytesPerTile);  // 58254
    std::vector<LayerSpec> layers;
    for (int l = 0, left = kTiles; l < 4; ++l) {
        const int n = l < 3 ? kTiles / 4 : left;
        left -= n;
        std::vector<uint32_t> words;
        for (int i = 0; i < n; ++i) words.push_back(Word(16 * (i % 64), 16 * (i / 64 % 64), 16 + l));
        layers.push_back({0x02, 0, 0, 0, std::move(words)});
    }
    Field field(layers);
    using Clock = std::chrono::steady_clock;
    double start_s = 0, memset_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int32_t rc = field.Start();
        const auto t1 = Clock::now();
        std::memset(field.buffer.get(), int(state.iterations() & 0xFF), kRenderBackgroundBufferBytes);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        if (rc != 0) {
            state.SkipWithError("the room start failed");
            return;
        }
        start_s += std::chrono::duration<double>(t1 - t0).count();
        memset_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = double(state.iterations());
    state.counters["tiles"] = kTiles;
    state.counters["room_start_ms"] = 1e3 * start_s / n;
    state.counters["memset_ms"] = 1e3 * memset_s / n;
    state.counters["ratio"] = memset_s > 0 ? start_s / memset_s : 0;
}
BENCHMARK(BM_RoomStartAtTheLimit)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
