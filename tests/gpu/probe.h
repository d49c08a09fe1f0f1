// The window probe program as a child process, on an X server of its own.
//
// Each probe gets a private virtual X server: windows of probes that run at
// the same time (CTest runs tests in parallel) would otherwise overlap on one
// screen, and a window dump or a key press would reach the wrong window.
// Without a window manager, keyboard focus follows the pointer, so a test
// moves the pointer into the window before it presses keys.
//
// Protocol: options on the command line, "ready <window id>" once the window
// shows its picture, then one answer line per command line.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "command_fixture.h"

extern char** environ;

namespace gltest {

// A hang guard only: a working child answers within seconds.
inline constexpr int kProbeGuardMs = 120000;

// Reads one line from `fd` into `line`, keeping what follows it in `buffer`.
inline bool ReadLineFrom(int fd, std::string* buffer, std::string* line) {
    for (;;) {
        const size_t nl = buffer->find('\n');
        if (nl != std::string::npos) {
            *line = buffer->substr(0, nl);
            buffer->erase(0, nl + 1);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kProbeGuardMs) <= 0) {
            *line = *buffer;
            return false;
        }
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            *line = *buffer;
            return false;
        }
        buffer->append(chunk, size_t(n));
    }
}

// Starts `argv` with `env`, its standard input and output on pipes (when the
// pointers are given); the child's pid, or -1.
inline pid_t SpawnChild(std::vector<std::string> argv_s, std::vector<std::string> env, int* to, int* from,
                        int extra_fd = -1) {
    std::vector<char*> argv, envp;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if ((to != nullptr && pipe2(in, O_CLOEXEC) != 0) || (from != nullptr && pipe2(out, O_CLOEXEC) != 0)) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (to != nullptr) dup2(in[0], 0);
        if (from != nullptr) dup2(out[1], 1);
        if (extra_fd >= 0) {
            // The X server writes its display number to descriptor 3.
            if (extra_fd == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(extra_fd, 3);
        }
        if (to == nullptr || from == nullptr) {
            const int null = open("/dev/null", O_RDWR);
            if (to == nullptr) dup2(null, 0);
            if (from == nullptr) dup2(null, 1);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (to != nullptr) {
        close(in[0]);
        *to = in[1];
    }
    if (from != nullptr) {
        close(out[1]);
        *from = out[0];
    }
    return pid;
}

inline std::vector<std::string> Environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    return env;
}

// A virtual X server of one test's own, stopped with the object.
class PrivateXServer {
public:
    ~PrivateXServer() { Stop(); }

    ::testing::AssertionResult Start() {
        std::string xvfb;
        for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
            if (access((std::string(dir) + "Xvfb").c_str(), X_OK) == 0) {
                xvfb = std::string(dir) + "Xvfb";
                break;
            }
        }
        if (xvfb.empty()) return ::testing::AssertionFailure() << "Xvfb is not installed (package xvfb)";
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
        // Large enough for the widest window a test asks for.
        pid_ = SpawnChild({xvfb, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "2048x1536x24"},
                          Environment(), nullptr, nullptr, fds[1]);
        close(fds[1]);
        std::string buffer, line;
        const bool read = ReadLineFrom(fds[0], &buffer, &line);
        close(fds[0]);
        if (pid_ < 0 || !read || line.empty())
            return ::testing::AssertionFailure() << "Xvfb did not start (got '" << line << "')";
        display_ = ":" + line;
        return ::testing::AssertionSuccess();
    }

    const std::string& display() const { return display_; }

private:
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    std::string display_;
};

class Probe {
public:
    ~Probe() { Kill(); }

    // `extra_env`: NAME=value settings the child gets on top of the test's.
    ::testing::AssertionResult Start(const std::vector<std::string>& args,
                                     const std::vector<std::string>& extra_env = {}) {
        if (::testing::AssertionResult x = server_.Start(); !x) return x;
        std::vector<std::string> env;
        auto replaced = [](const std::string& v) {
            for (const char* name : {"DISPLAY=", "LUMO_HEADLESS=", "LIBGL_ALWAYS_SOFTWARE=", "LUMO_AUDIO_CLOCK="})
                if (v.rfind(name, 0) == 0) return true;
            return false;
        };
        for (char** e = environ; *e != nullptr; ++e)
            if (!replaced(*e)) env.push_back(*e);
        env.push_back("DISPLAY=" + server_.display());
        env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
        env.push_back("LUMO_AUDIO_CLOCK=video");
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<std::string> argv = {VN_WINDOW_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = SpawnChild(argv, env, &to_, &from_);
        if (pid_ < 0) return ::testing::AssertionFailure() << "cannot start " << VN_WINDOW_PROBE;
        std::string line;
        if (!ReadLineFrom(from_, &buffer_, &line) || line.rfind("ready ", 0) != 0)
            return ::testing::AssertionFailure() << "no ready line from the probe, got '" << line << "'";
        window_ = line.substr(6);
        if (window_ == "0") return ::testing::AssertionFailure() << "the probe has no X window";
        return ::testing::AssertionSuccess();
    }

    const std::string& Window() const { return window_; }
    const std::string& Display() const { return server_.display(); }

    // A shell command run against the probe's X server.
    testcmd::Outcome OnDisplay(const std::string& command) const {
        return testcmd::Run("DISPLAY=" + testcmd::Quote(server_.display()) + " " + command);
    }

    // One command line; its answer.
    std::string Ask(const std::string& command) {
        const std::string text = command + "\n";
        if (write(to_, text.data(), text.size()) != ssize_t(text.size())) return "(write failed)";
        std::string line;
        if (!ReadLineFrom(from_, &buffer_, &line)) return "(no answer: '" + line + "')";
        return line;
    }

    // Waits for the probe to end; its exit status, or -1 when it did not end
    // normally (or had to be stopped after the guard).
    int Wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        for (int i = 0; i < kProbeGuardMs / 100; ++i) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            poll(nullptr, 0, 100);
        }
        Kill();
        return -1;
    }

    // Asks the probe to quit; its exit status.
    int Quit() {
        if (pid_ <= 0) return -1;
        const std::string line = "quit\n";
        (void)!write(to_, line.data(), line.size());
        return Wait();
    }

private:
    void Kill() {
        if (to_ >= 0) close(to_);
        if (from_ >= 0) close(from_);
        to_ = from_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    PrivateXServer server_;  // outlives the probe: declared first, destroyed last
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_, window_;
};

}  // namespace gltest
