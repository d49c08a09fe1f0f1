// The crashing program of the crash-to-exit benchmark: 63 threads parked 48
// calls deep beside the main thread, the reporter installed headless, and a
// symbol table made large by a generated file of tiny functions. It says
// "ready" on standard output once everything stands, then crashes (a write
// through a null pointer) as soon as a byte arrives on standard input.
//
//   crash_exit_child PROGRAM_FOLDER
//
// PROGRAM_FOLDER stands in for the program's folder: the report goes to its
// "logs" folder.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "boot/host/crash_report.h"
#include "boot/host/crash_trace.h"
#include "platform/paths.h"

namespace {

std::atomic<int> g_parked{0};
std::atomic<bool> g_release{false};  // never set: the threads stay parked until the crash
volatile int* volatile g_null = nullptr;

__attribute__((noinline)) void Deep(int depth) {
    if (depth > 0) {
        Deep(depth - 1);
        asm volatile("" ::: "memory");  // not a tail call: every level keeps its frame
        return;
    }
    g_parked.fetch_add(1);
    while (!g_release.load()) pause();
}

void DescribeGame(char* out, size_t size) { std::snprintf(out, size, "\r\n== Game ==\r\nthe crash benchmark\r\n"); }

__attribute__((noinline)) void CrashNullWrite() { *g_null = 7; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: crash_exit_child PROGRAM_FOLDER\n", stderr);
        return 2;
    }
    std::string folder = argv[1];
    if (folder.empty() || folder.back() != '/') folder += '/';
    Lumo_SetBasePathForTest(folder.c_str());

    // The parked threads come first, so that the reporter's own threads are
    // the ones left out when the report has no room for every thread.
    constexpr int kParked = kCrashMaxThreads - 1;
    std::vector<std::thread> threads;
    for (int i = 0; i < kParked; ++i) threads.emplace_back([] { Deep(kCrashMaxFrames); });
    for (auto& t : threads) t.detach();
    while (g_parked.load() < kParked) usleep(1000);

    CrashReport_Install(0, DescribeGame);
    if (write(1, "ready\n", 6) != 6) return 2;
    char go;
    if (read(0, &go, 1) != 1) return 2;
    CrashNullWrite();
    return 1;
}
