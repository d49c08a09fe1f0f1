// Stop signals (SIGTERM, SIGINT) in child processes: the program's way of
// ending at a stop point, and the backstop for a wait that never reaches one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lumo/os.h"

namespace {

// Waits of these tests are counted in naps: a bound for a child that never
// ends, not a measure of speed.
constexpr useconds_t kNapUs = 10000;
constexpr int kMaxNaps = 6000;

struct Ended {
    int status = -1;  // exit status; -1 when a signal ended it; -2 when it had to be killed
    std::string err;
};

// Runs `body` in a child whose standard error is kept; the child writes one
// byte into its ready pipe once it waits, then the parent sends `signals`.
template <typename Body>
Ended RunSignalled(Body body, std::initializer_list<int> signals) {
    int ready[2], err[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(err[0]);
        dup2(err[1], STDERR_FILENO);
        body(ready[1]);
        std::_Exit(7);
    }
    close(ready[1]);
    close(err[1]);
    char byte;
    const bool waiting = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (waiting)
        for (const int signal : signals) kill(pid, signal);
    Ended ended;
    int status = 0;
    pid_t done = 0;
    for (int nap = 0; nap < kMaxNaps && (done = waitpid(pid, &status, WNOHANG)) == 0; ++nap) usleep(kNapUs);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ended.status = -2;
    } else {
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    char buffer[512];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) ended.err.append(buffer, size_t(n));
    close(err[0]);
    return ended;
}

void SayReady(int fd) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    close(fd);
}

// A loop that reaches a stop point while it waits, as the frame loop does:
// the run ends there with the line and the shell's status for the signal,
// through exit (the exit handlers run).
TEST(StopSignals, AStopPointEndsTheRunWithTheSignalsStatusThroughExit) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const Ended e = RunSignalled(
            [](int ready) {
                Lumo_OsInstallStopSignals();
                std::atexit([] { std::fputs("exit handlers ran\n", stderr); });
                SayReady(ready);
                // The wake descriptor wakes the wait; the stop point ends it.
                for (;;) {
                    pollfd p{Lumo_OsStopWakeFd(), POLLIN, 0};
                    poll(&p, 1, -1);
                    Lumo_OsStopPoint();
                }
            },
            {signal});
        EXPECT_EQ(e.status, 128 + signal);
        EXPECT_EQ(e.err, "Stopped by signal " + std::to_string(signal) + "\nexit handlers ran\n");
    }
}

// A wait that never reaches a stop point (a read nobody answers; the
// handler restarts it) still ends: by the backstop after its grace time, or
// at once on a second signal, with the status of the first one taken.
[[noreturn]] void WaitOnARead(int ready) {
    Lumo_OsInstallStopSignals();
    int never[2];
    if (pipe(never) != 0) std::_Exit(8);
    SayReady(ready);
    char byte;
    while (read(never[0], &byte, 1) != 0) {
    }
    std::_Exit(9);
}

TEST(StopSignals, AWaitWithoutAStopPointEndsByTheBackstop) {
    const Ended e = RunSignalled(WaitOnARead, {SIGTERM});
    EXPECT_EQ(e.status, 143);
    EXPECT_EQ(e.err, "Stopped by signal 15 (the run did not reach a stop point)\n");
}

// The address sanitizer's own three-line note when the second signal's
// handler ends the process from a thread whose stack it does not know (the
// signal may land on any thread); it is the sanitizer's, not the program's.
std::string WithoutSanitizerNoReturnNote(const std::string& err) {
    std::string kept;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(at, end - at);
        const bool note = (line.rfind("==", 0) == 0 && line.find("__asan_handle_no_return") != std::string::npos) ||
                          line == "False positive error reports may follow\n" ||
                          line == "For details see https://github.com/google/sanitizers/issues/189\n";
        if (!note) kept += line;
        at = end;
    }
    return kept;
}

TEST(StopSignals, ASecondSignalEndsAWaitWithoutAStopPointAtOnce) {
    // Which of the two is taken first is up to the threads they land on.
    Ended e = RunSignalled(WaitOnARead, {SIGINT, SIGTERM});
    e.err = WithoutSanitizerNoReturnNote(e.err);
    EXPECT_TRUE((e.status == 130 && e.err == "Stopped by signal 2\n") ||
                (e.status == 143 && e.err == "Stopped by signal 15\n"))
        << e.status << " " << e.err;
}

// A thread other than the one that installed the handler is not where the
// run ends: its stop points pass, and the installing thread's still end it.
TEST(StopSignals, OnlyTheInstallingThreadStops) {
    const Ended e = RunSignalled(
        [](int ready) {
            Lumo_OsInstallStopSignals();
            SayReady(ready);
            while (Lumo_OsStopSignal() == 0) usleep(1000);
            bool here_elsewhere = true;
            std::thread([&] {
                here_elsewhere = Lumo_OsStopHere();
                Lumo_OsStopPoint();
            }).join();
            std::fprintf(stderr, "elsewhere %d\n", here_elsewhere ? 1 : 0);
            Lumo_OsStopPoint();
        },
        {SIGTERM});
    EXPECT_EQ(e.status, 143);
    EXPECT_EQ(e.err, "elsewhere 0\nStopped by signal 15\n");
}

}  // namespace
