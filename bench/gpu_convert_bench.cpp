// Primitive conversion throughput: queued packets are converted into batch
// vertices without any platform, the flush replaced by emptying the batch,
// so the figure is conversion's own cost per primitive on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"

namespace {

// The code goes in the top byte and the colour is masked to 24 bits, so Cmd(0x2C, 0x102030) gives
// 0x2C102030. Without the mask, the colours Queue steps up per packet would spill into the code.
uint32_t Cmd(uint32_t c, uint32_t rgb) { return c << 24 | (rgb & 0xFFFFFF); }
uint32_t XY(int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; }
uint32_t Tex(int u, int v, uint16_t hi) { return uint32_t(u & 0xFF) | uint32_t(v & 0xFF) << 8 | uint32_t(hi) << 16; }

int g_flushes = 0;
void EmptyBatch() {
    g_flushes++;
    Draw_ResetBuffer();
}

// A queue of `count` packets of one code, spread over the screen.
std::vector<uint64_t> Queue(uint32_t code, int count) {
    std::vector<uint64_t> q;
    for (int p = 0; p < count; p++) {
        // The position depends only on p, so each run converts the same packets: p = 10 lands at x
        // = 370 % 300 = 70, y = 530 % 220 = 90.
        const int x = (p * 37) % 300, y = (p * 53) % 220;
        const uint32_t colour = 0x102030u + uint32_t(p) * 0x030507u;
        if (code >= 0x60) {
            q.push_back(Cmd(code, colour));
            q.push_back(XY(x, y));
            if (code & 4) q.push_back(Tex(p & 0xF0, (p * 3) & 0xF0, 0x7FC0));
            // Only size bits of zero call for a size word: 0x60 takes one, here 16 x 16, while
            // 0x7C has both bits set and ends after its texture word.
            if (((code >> 3) & 3) == 0) q.push_back(uint32_t(16 | 16 << 16));
            continue;
        }
        if (code >= 0x40) {
            q.push_back(Cmd(code, colour));
            q.push_back(XY(x, y));
            q.push_back(XY(x + 23, y + 9));
            continue;
        }
        const int nv = (code & 8) ? 4 : 3;
        const int dx[4] = {0, 17, 3, 19}, dy[4] = {0, 2, 15, 18};
        q.push_back(Cmd(code, colour));
        for (int i = 0; i < nv; i++) {
            // The command word already holds the first vertex's colour, so only later vertices add
            // one. Code 0x3C thus fills 1 + 3 colours + 4 positions + 4 texture words = 12 slots.
            if ((code & 0x10) && i > 0) q.push_back(colour ^ (0x1F3F5Fu * uint32_t(i)));
            q.push_back(XY(x + dx[i], y + dy[i]));
            if (code & 4) q.push_back(Tex(dx[i] * 4, dy[i] * 4, i == 0 ? 0x7FC0 : i == 1 ? 0x0085 : 0));
        }
    }
    return q;
}

constexpr int kPackets = 4096;

// A field frame's mix: flat textured quads (background and models), shaded
// textured quads and triangles (models), shaded triangles, 16 x 16 sprites.
std::vector<uint64_t> MixedQueue() {
    const uint32_t codes[8] = {0x2C, 0x3C, 0x34, 0x2C, 0x30, 0x7C, 0x3C, 0x24};
    std::vector<uint64_t> q;
    // 512 rounds of 8 codes give kPackets again, which keeps the item count in Convert right for
    // the mix too.
    for (int p = 0; p < kPackets / 8; p++) {
        for (uint32_t code : codes) {
            const std::vector<uint64_t> one = Queue(code, 1);
            q.insert(q.end(), one.begin(), one.end());
        }
    }
    return q;
}

// A code of 0 selects the mixed queue. The queue is built before the timed loop, so only
// conversion is measured.
void Convert(benchmark::State& state, uint32_t code) {
    Draw_SetConversionOnlyForTest(true);
    Draw_SetFlushHookForTest(EmptyBatch);
    Draw_ResetBuffer();
    s_dither = 1;
    const std::vector<uint64_t> queue = code != 0 ? Queue(code, kPackets) : MixedQueue();
    const int len = int(queue.size());
    for (auto _ : state) {
        // Each call returns the slots it consumed, which is the step to the next packet; a return
        // of 0 would never end the loop.
        for (int i = 0; i < len;) i += Draw_PushPrim(&queue[i], len - i);
        benchmark::DoNotOptimize(vertex_buf[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
    // Leftover primitives are dropped before the hook and the conversion-only mode are undone, so
    // none carry over into the next benchmark.
    Draw_ResetBuffer();
    Draw_SetFlushHookForTest(nullptr);
    Draw_SetConversionOnlyForTest(false);
}

void FlatTriangle(benchmark::State& s) { Convert(s, 0x20); }
void ShadedTriangle(benchmark::State& s) { Convert(s, 0x30); }
void TexturedQuad(benchmark::State& s) { Convert(s, 0x2C); }
void ShadedTexturedQuad(benchmark::State& s) { Convert(s, 0x3C); }
void Sprite16(benchmark::State& s) { Convert(s, 0x7C); }
void Tile(benchmark::State& s) { Convert(s, 0x60); }
void Line(benchmark::State& s) { Convert(s, 0x40); }
void Mixed(benchmark::State& s) { Convert(s, 0); }

}  // namespace

BENCHMARK(FlatTriangle);
BENCHMARK(ShadedTriangle);
BENCHMARK(TexturedQuad);
BENCHMARK(ShadedTexturedQuad);
BENCHMARK(Sprite16);
BENCHMARK(Tile);
BENCHMARK(Line);
BENCHMARK(Mixed);
