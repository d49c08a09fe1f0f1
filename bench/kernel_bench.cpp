// The kernel's hot paths on the game thread: the poll that every VSync and
// failed TestEvent makes (it should cost next to nothing before the next
// counter is due), an event test, and a raised event delivered at once.
#include <benchmark/benchmark.h>

#include "lumo/kernel.h"

namespace {

void KernelPollBeforeTheDeadline(benchmark::State& state) {
    Lumo_KernelResetForTest(0);
    SetRCnt(2, 17640, 0x1000);  // 240 Hz: almost every poll is early
    for (auto _ : state) Lumo_KernelPoll();
}
BENCHMARK(KernelPollBeforeTheDeadline);

void TestEventNotRaised(benchmark::State& state) {
    Lumo_KernelResetForTest(0);
    const int32_t ev = OpenEvent(0xF0000011, 4, 0x2000, nullptr);
    EnableEvent(ev);
    for (auto _ : state) benchmark::DoNotOptimize(TestEvent(ev));
}
BENCHMARK(TestEventNotRaised);

void RaiseAndConsume(benchmark::State& state) {
    Lumo_KernelResetForTest(0);
    const int32_t ev = OpenEvent(0xF0000011, 4, 0x2000, nullptr);
    EnableEvent(ev);
    for (auto _ : state) {
        Lumo_KernelRaise(0xF0000011, 4);
        benchmark::DoNotOptimize(TestEvent(ev));
    }
}
BENCHMARK(RaiseAndConsume);

}  // namespace
