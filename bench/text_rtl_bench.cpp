// Finishing a full right-to-left line: 160 letters of Hebrew, Arabic (which
// join and are resolved anew), Latin, digits, spaces and brackets, squeezed.
//
// Goal: one line finishes in under 1% of the console's 33.4 ms frame, i.e.
// 334 us. The ordering alone is measured as well.
#include <benchmark/benchmark.h>

#include <cstring>

#include "draw/text_rtl.h"

namespace {

VnTextLine MixedLine() {
    static const uint32_t kWords[] = {0x05E9, 0x05DC, 0x05D5, 0x05DD, ' ',  0x0628, 0x064A, 0x062A, ' ',
                                      'a',    'b',    'c',    ' ',    '1',  '2',    '.',    '5',    ' ',
                                      '(',    0x0644, 0x0627, 0x0645, ')',  ' ',    0x0633, 0x064E, 0x0644,
                                      0x0645, ' ',    '[',    'x',    ']',  ' ',    0x0661, 0x0662, '%'};
    VnTextLine line{};
    line.narrow = 224;
    for (int i = 0; i < kVnTextLineLetters; ++i) {
        const uint32_t cp = kWords[i % (sizeof kWords / sizeof kWords[0])];
        VnTextLetter& l = line.letter[i];
        l.w = cp == ' ' ? 0 : 9;
        l.h = 12;
        l.advance = cp == ' ' ? 6 : 10;
        l.code = 1;
        l.letter = cp;
        line.uni[i] = cp;
        line.tag[i] = static_cast<uint32_t>(i);
    }
    line.count = kVnTextLineLetters;
    return line;
}

void BM_LineFinish160(benchmark::State& state) {
    const VnTextLine tmpl = MixedLine();
    VnTextLine line;
    for (auto _ : state) {
        std::memcpy(&line, &tmpl, sizeof line);
        benchmark::DoNotOptimize(VnText_LineFinish(&line, 1));
        benchmark::ClobberMemory();
    }
    // Seconds per line over 334 us: 1.0 would be the whole 1% allowance.
    state.counters["of_goal"] = benchmark::Counter(
        334e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LineFinish160)->Unit(benchmark::kMicrosecond);

void BM_Order160(benchmark::State& state) {
    const VnTextLine tmpl = MixedLine();
    int order[kVnTextLineLetters];
    uint8_t mirrored[kVnTextLineLetters];
    for (auto _ : state) {
        VnText_Order(tmpl.uni, kVnTextLineLetters, order, mirrored);
        benchmark::DoNotOptimize(order);
        benchmark::DoNotOptimize(mirrored);
    }
}
BENCHMARK(BM_Order160)->Unit(benchmark::kMicrosecond);

}  // namespace
