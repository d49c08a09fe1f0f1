// Reading every thread's stack after a crash: 63 other threads, each parked
// 48 calls deep, asked one by one by the stack signal, plus the crashed
// thread's own stack, then the call-stack text with function names. The
// whole report has one second from the fault to the exit.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "boot/host/crash_trace.h"

namespace {

struct Park {
    std::mutex mu;
    std::condition_variable cv;
    int ready = 0;
    bool release = false;
};

__attribute__((noinline)) void Deep(Park* p, int depth) {
    if (depth > 0) {
        Deep(p, depth - 1);
        asm volatile("" ::: "memory");  // not a tail call: every level keeps its frame
        return;
    }
    std::unique_lock<std::mutex> lock(p->mu);
    ++p->ready;
    p->cv.notify_all();
    p->cv.wait(lock, [p] { return p->release; });
}

void CaptureAllThreads(benchmark::State& state) {
    CrashTrace_Prepare();
    Park park;
    std::vector<std::thread> threads;
    for (int i = 0; i < kCrashMaxThreads - 1; ++i) threads.emplace_back([&park] { Deep(&park, kCrashMaxFrames); });
    {
        std::unique_lock<std::mutex> lock(park.mu);
        park.cv.wait(lock, [&park] { return park.ready == kCrashMaxThreads - 1; });
    }
    static CrashThread slots[kCrashMaxThreads];
    static char text[1 << 20];
    pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    int captured = 0, frames = 0;
    for (auto _ : state) {
        ucontext_t uc;
        getcontext(&uc);
        captured = CrashTrace_CaptureThreads(self, &uc, slots, kCrashMaxThreads);
        CrashText t;
        CrashText_Init(&t, text, sizeof text);
        CrashTrace_AppendStacks(&t, slots, captured, self);
        benchmark::DoNotOptimize(t.len);
    }
    frames = 0;
    for (int i = 0; i < captured; ++i) frames += slots[i].frame_count;
    state.counters["threads"] = captured;
    state.counters["frames"] = frames;
    {
        std::lock_guard<std::mutex> lock(park.mu);
        park.release = true;
    }
    park.cv.notify_all();
    for (std::thread& t : threads) t.join();
    CrashTrace_Shutdown();
}
BENCHMARK(CaptureAllThreads)->Unit(benchmark::kMillisecond);

}  // namespace
