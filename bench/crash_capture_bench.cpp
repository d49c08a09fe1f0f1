// What capturing standard output costs: 64 MiB printed through the capture
// (pipe, forwarder, console copy, run log with its start-overs, tail) against
// the same bytes written straight to a file. The goal is at most three times
// the plain write. The console copy goes to /dev/null, so neither side pays
// for a terminal.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boot/host/crash_runlog.h"

namespace {

constexpr size_t kTotal = 64u << 20;
constexpr size_t kPiece = 4096;

std::string MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vn-capture-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void Print64MiB(int fd, const std::vector<char>& piece) {
    for (size_t at = 0; at < kTotal; at += kPiece) WriteAll(fd, piece.data(), kPiece);
}

void WriteToFile(benchmark::State& state) {
    const std::string dir = MakeFolder();
    const std::vector<char> piece(kPiece, 'x');
    const std::string path = dir + "/plain.txt";
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Print64MiB(fd, piece);
        close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    std::filesystem::remove_all(dir);
}
BENCHMARK(WriteToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void CaptureStandardOutput(benchmark::State& state) {
    const std::string dir = MakeFolder();
    const std::vector<char> piece(kPiece, 'x');
    const int real_out = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) {
        dup2(null, STDOUT_FILENO);
        if (Crash_OpenRunLog(dir.c_str(), "") != 0 || Crash_Redirect(0) != 0) {
            state.SkipWithError("capture could not start");
            break;
        }
        Print64MiB(STDOUT_FILENO, piece);
        // Ends capture once the forwarder has passed on everything.
        Crash_ResetRunLogForTest();
        dup2(real_out, STDOUT_FILENO);
    }
    dup2(real_out, STDOUT_FILENO);
    close(real_out);
    close(null);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
    std::filesystem::remove_all(dir);
}
BENCHMARK(CaptureStandardOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
