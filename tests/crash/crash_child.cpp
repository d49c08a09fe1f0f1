// A program that installs the crash reporter (headless) and then crashes in
// the way its first argument names, for the reporter's tests.
//
//   crash_child CASE PROGRAM_FOLDER [readonly | interactive]
//
// PROGRAM_FOLDER stands in for the program's folder; with "readonly" no file
// can be made in its "logs" folder, so the logs go to $XDG_STATE_HOME. With
// "interactive" the reporter runs as in a windowed run: it keeps the run's
// output and shows its message after the report. With CRASH_CHILD_CLOCK set
// (seconds since the epoch) the reporter's wall clock stands still at that
// time.
#include <fcntl.h>
#include <fenv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "boot/host/crash_report.h"
#include "boot/host/host_fs.h"
#include "platform/paths.h"
#include "platform/render/gpu_observer.h"

namespace {

std::string g_case;
time_t g_clock;  // the wall clock the reporter is given, when the test sets one
std::string g_readonly_logs;  // "<program folder>logs/"

// Volatile so that the compiler keeps every faulting operation.
volatile int g_zero_int = 0;
volatile double g_zero_double = 0.0;
volatile int* volatile g_null = nullptr;

void DescribeGame(char* out, size_t size) {
    if (g_case == "describer-crash") *g_null = 1;
    if (g_case == "describer-hang")
        for (;;) pause();
    std::snprintf(out, size, "\r\n== Game ==\r\nroom 431, the test child\r\n");
}

int DescribeMods(char* out, size_t size, int game_thread) {
    std::snprintf(out, size, "test mods (on the game thread: %d)\r\n", game_thread);
    return 0;
}

void DescribeSave(char* out, size_t size) { std::snprintf(out, size, "\r\n== Save data ==\r\nno save yet\r\n"); }

int ReadonlyOpen(const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) && std::strncmp(path, g_readonly_logs.c_str(), g_readonly_logs.size()) == 0) {
        errno = EROFS;
        return -1;
    }
    return open(path, flags, mode);
}

__attribute__((noinline)) void CrashNullWrite() { *g_null = 7; }

// Code after the call keeps its return address inside this function.
__attribute__((noinline)) void CrashNullCall() {
    void (*volatile function)() = nullptr;
    function();
}

__attribute__((noinline)) void CrashAbort() {
    if (g_zero_int == 0) std::abort();
    g_zero_int = 1;
}

__attribute__((noinline)) int CrashIntDivide() { return 100 / g_zero_int; }

__attribute__((noinline)) double CrashFloatDivide() {
    feenableexcept(FE_DIVBYZERO);
    return 1.0 / g_zero_double;
}

__attribute__((noinline)) void CrashTrap() { __builtin_trap(); }

// Stops only where no stack could hold it.
__attribute__((noinline)) int CrashRecurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == INT32_MAX) return frame[0];
    return CrashRecurse(depth + 1) + frame[0];
}

// A file mapped in full and then cut short: reading its vanished page is a
// bus error.
__attribute__((noinline)) int CrashBus(const std::string& folder) {
    const std::string path = folder + "truncated.bin";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, 8192) != 0) return 1;
    void* map = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED || ftruncate(fd, 0) != 0) return 1;
    return static_cast<volatile char*>(map)[4096];
}

__attribute__((noinline)) void CrashWorker() {
    std::thread worker([] { CrashNullWrite(); });
    worker.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: crash_child CASE PROGRAM_FOLDER [readonly]\n", stderr);
        return 2;
    }
    g_case = argv[1];
    std::string folder = argv[2];
    if (folder.empty() || folder.back() != '/') folder += '/';
    Lumo_SetBasePathForTest(folder.c_str());
    static HostFsOps ops;
    if (argc > 3 && std::strcmp(argv[3], "readonly") == 0) {
        g_readonly_logs = folder + "logs/";
        ops = Host_Fs();
        ops.open = ReadonlyOpen;
        Host_SetFsForTest(&ops);
    }
    if (g_case == "describer-hang") CrashReport_SetWatchdogMsForTest(300);
    // A fixed wall clock (seconds since the epoch), so that a test knows the
    // names the reports take however long the run takes.
    if (const char* clock = std::getenv("CRASH_CHILD_CLOCK")) {
        g_clock = static_cast<time_t>(std::strtoll(clock, nullptr, 10));
        CrashReport_SetWallClockForTest([] { return g_clock; });
    }

    const int interactive = argc > 3 && std::strcmp(argv[3], "interactive") == 0;
    CrashReport_Install(interactive, DescribeGame);
    std::printf("before the crash\n");
    std::fflush(stdout);
    CrashReport_SetSaveData(DescribeSave);
    CrashReport_SetMods(DescribeMods);

    if (g_case == "renderer") {
        Lumo_GpuNotifyStarted("Test Renderer 3000 (LLVM 15.0.6, 256 bits)");
        CrashAbort();
    }
    if (g_case == "null-write" || g_case == "describer-crash" || g_case == "describer-hang") CrashNullWrite();
    if (g_case == "abort") CrashAbort();
    if (g_case == "null-call") CrashNullCall();
    if (g_case == "int-divide") return CrashIntDivide();
    if (g_case == "float-divide") return static_cast<int>(CrashFloatDivide());
    if (g_case == "trap") CrashTrap();
    if (g_case == "recursion") return CrashRecurse(0);
    if (g_case == "bus") return CrashBus(folder);
    if (g_case == "worker") CrashWorker();
    if (g_case == "exit") return 0;
    // Another process is to send the signal: say when the reporter is ready.
    if (g_case == "wait") {
        std::fputs("waiting for a signal\n", stderr);
        std::fflush(stderr);
        for (;;) pause();
    }
    // Ended from outside before any crash, as a player's kill would.
    if (g_case == "killed") raise(SIGKILL);
    std::fputs("no crash\n", stderr);
    return 1;
}
