// From the fault to the end of the process: a program of 100,000 function
// symbols with 64 threads, 63 of them parked 48 calls deep, crashes, and the
// reporter reads every thread's stack, names its functions, writes the report
// and ends the process. Timed from the parent's "go" to waitpid's return; the
// goal is under a second, a tenth of the watchdog's ten. Ten crashes are
// timed; the test run's short pass (VN_BENCH_SHORT set) checks two.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

extern char** environ;

namespace {

std::string MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vn-crash-exit-bench-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The one report in `logs`, or "".
std::string FindReport(const std::string& logs) {
    std::string found;
    if (DIR* d = opendir(logs.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.rfind("crash-", 0) == 0 && name.find("emergency") == std::string::npos) found = logs + "/" + name;
        }
        closedir(d);
    }
    return found;
}

struct ReportFigures {
    int threads = 0;
    int min_frames = 0;  // the fewest frames of a thread other than the crashed one
    long symbols = -1;
};

// What the report's call stacks and system description say.
ReportFigures ReadFigures(const std::string& report) {
    ReportFigures f;
    const size_t from = report.find("\r\n== Call stacks (newest call first) ==\r\n");
    const size_t to = report.find("\r\n== Memory when it crashed ==\r\n");
    if (from == std::string::npos || to == std::string::npos || to < from) return f;
    std::istringstream stacks(report.substr(from, to - from));
    static const std::regex header("^Thread [0-9]+.*:\r$");
    static const std::regex frame("^  [ 0-9][0-9]  .*\r$");
    std::string line;
    int frames = 0;
    bool crashed = false;
    f.min_frames = 1 << 30;
    auto close_thread = [&] {
        if (f.threads > 0 && !crashed && frames < f.min_frames) f.min_frames = frames;
    };
    while (std::getline(stacks, line)) {
        if (std::regex_match(line, header)) {
            close_thread();
            ++f.threads;
            frames = 0;
            crashed = line.find(" - CRASHED HERE") != std::string::npos;
        } else if (std::regex_match(line, frame)) {
            ++frames;
        }
    }
    close_thread();
    if (f.min_frames == 1 << 30) f.min_frames = 0;
    static const std::regex names("Function names: in the executable \\(([0-9]+) symbols\\)");
    std::smatch m;
    if (std::regex_search(report, m, names)) f.symbols = std::stol(m[1]);
    return f;
}

void CrashToExit(benchmark::State& state) {
    const std::string folder = MakeFolder();
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string logs = folder + "/logs";
    ReportFigures figures;
    for (auto _ : state) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) {
            state.SkipWithError("no pipes");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        // The report's path on standard error is not needed: the report is
        // the one file in the logs folder.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        char* argv[] = {const_cast<char*>(VN_CRASH_EXIT_CHILD), const_cast<char*>(folder.c_str()), nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, VN_CRASH_EXIT_CHILD, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        close(from_child[1]);
        char ready[6] = {};
        size_t have = 0;
        while (spawned == 0 && have < sizeof ready) {
            const ssize_t n = read(from_child[0], ready + have, sizeof ready - have);
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        close(from_child[0]);
        if (spawned != 0 || have != sizeof ready) {
            if (spawned == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            close(to_child[1]);
            state.SkipWithError("the crashing program did not get ready");
            break;
        }

        const auto start = std::chrono::steady_clock::now();
        const bool sent = write(to_child[1], "g", 1) == 1;
        int status = 0;
        const pid_t waited = waitpid(pid, &status, 0);
        const auto end = std::chrono::steady_clock::now();
        close(to_child[1]);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());

        if (!sent || waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 3) {
            state.SkipWithError("the crashing program did not end with status 3");
            break;
        }
        const std::string report = FindReport(logs);
        figures = ReadFigures(report.empty() ? std::string() : ReadFile(report));
        if (report.empty() || figures.threads != 64 || figures.min_frames != 48) {
            state.SkipWithError("the report does not list 64 threads of 48 frames");
            break;
        }
        std::filesystem::remove_all(logs);
    }
    state.counters["threads"] = figures.threads;
    state.counters["frames"] = figures.min_frames;
    state.counters["symbols"] = static_cast<double>(figures.symbols);
    std::filesystem::remove_all(folder);
}
BENCHMARK(CrashToExit)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(std::getenv("VN_BENCH_SHORT") ? 2 : 10);

}  // namespace
