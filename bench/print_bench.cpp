// The 2D print layer's cost: 1 KiB of menu text read, laid out and built into
// packets. Goal: under 1% of the console's 33.4 ms field frame (334 us).
//
// One arena holds 292 letter quads, so the text is printed as four strings of
// 256 letters with the arena emptied between them: every letter is drawn.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "draw/print.h"
#include "tests/draw/print_pack.h"

namespace {

void BM_PrintMenuText1KiB(benchmark::State& state) {
    if (printpack::Install() != 0) {
        state.SkipWithError("the pack fixture was refused");
        return;
    }
    constexpr int kPieces = 4, kLetters = 256;
    std::vector<uint8_t> text[kPieces];
    for (int p = 0; p < kPieces; ++p) {
        for (int i = 0; i < kLetters - 1; ++i) text[p].push_back(static_cast<uint8_t>(i % 9 == 8 ? 15 : 16 + (i * 7 + p) % 60));
        text[p].push_back(0xFF);
    }
    alignas(8) static uint8_t arena[kDrawPacketArenaBytes];
    OT_TYPE entry{};
    g_DrawOrderingTableEntry = &entry;
    g_DrawPacketArenaBase = arena;
    Draw_ResetPrintState();
    for (auto _ : state) {
        for (int p = 0; p < kPieces; ++p) {
            g_DrawPacketCursor = arena;
            entry.tag = LUMO_OT_END;
            Draw_SetCursor(8, 16 + 14 * p);
            Draw_PrintRawText(text[p].data());
        }
        benchmark::DoNotOptimize(entry.tag);
        benchmark::ClobberMemory();
    }
    state.counters["letters_built"] =
        static_cast<double>((g_DrawPacketCursor - arena) / static_cast<long>(sizeof(RenderTexturedQuad)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPieces * kLetters);
    g_DrawPacketArenaBase = g_DrawPacketCursor = nullptr;
    g_DrawOrderingTableEntry = nullptr;
}
BENCHMARK(BM_PrintMenuText1KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
