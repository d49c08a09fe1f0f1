// One title frame's image nodes: all seven kinds live (title line, prompt,
// list rows, the card row, the cursor and the EX row half unrolled), stepped
// and drawn into the page's overlay with the page's last turn joined in, the
// pages taking turns as on the title.
//
// Goal: at most 1% of the title's 33.4 ms frame (two vertical blanks), i.e.
// 334 us.
#include <benchmark/benchmark.h>

#include "title_fixture.h"

namespace {

MemcardImageNode* Kind(int32_t kind) {
    for (MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next)
        if (n->kind == kind) return n;
    return nullptr;
}

void BM_RedrawAllKinds(benchmark::State& state) {
    vntest::TitleFixture title;
    if (MenuCard_ValidateTitleData(title.Build()) != 1) {
        state.SkipWithError("the fixture's title data is not usable");
        return;
    }
    MenuCard_ResetImageNodes();
    MenuCard_CreateImageNode(1);
    MenuCard_CreateFadeImageNode();
    MenuCard_CreateImageGroup();
    MenuCard_FinishImageNodeFrame();
    for (MemcardScreenBuffer& b : g_MemcardScreenStorage) b.dirty = b.overlay = RECT{0, 0, 0, 0};
    // Everything at rest and lit; the card row fully shown; the EX row at
    // progress 40 (84 x 44 at y 120), held there.
    for (int32_t kind : {1, 2, 3}) Kind(kind)->stepY = 0;
    Kind(4)->intensity = 256;
    Kind(5)->draw = nullptr;
    Kind(7)->intensity = 256;
    MemcardImageNode* ex = Kind(6);
    ex->intensity = 256;
    int page = 0;
    for (auto _ : state) {
        ex->targetY = 39;  // the stepper moves it to 40
        g_MemcardCurrentScreen = g_MemcardScreenBuffers[page];
        page ^= 1;
        MenuCard_RedrawImageNodes();
        benchmark::ClobberMemory();
    }
    state.counters["box_rows"] = g_MemcardCurrentScreen->overlay.h;
    // Seconds per frame over 334 us: 1.0 would be the whole 1% allowance.
    state.counters["of_goal"] =
        benchmark::Counter(334e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    g_MemcardCurrentScreen = nullptr;
}
BENCHMARK(BM_RedrawAllKinds)->Unit(benchmark::kMicrosecond);

}  // namespace
