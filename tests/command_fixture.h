// Running a tool from a test: the command, its exit status and everything it
// printed, so that a tool that fails or is missing fails the test with the
// reason instead of leaving it to guess.
#pragma once

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testcmd {

// The Python the tests run their tools and reference models with.
inline constexpr char kPython[] = "/usr/bin/python3";

// `s` as one word of a POSIX shell command, whatever it holds.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    std::string command;
    int status = -1;  // the exit status; -1 when the command did not exit normally
    std::string how;  // how it ended when it did not exit normally
    std::string output;  // standard output and standard error together
    bool ok() const { return status == 0; }
};

// Runs `command` through the shell with its standard error joined to its
// standard output.
inline Outcome Run(const std::string& command) {
    Outcome o;
    o.command = command;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        o.how = std::string("could not be started: ") + std::strerror(errno);
        return o;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) o.output.append(buffer, n);
    const int status = pclose(pipe);
    if (status == -1) {
        o.how = std::string("could not be waited for: ") + std::strerror(errno);
    } else if (WIFEXITED(status)) {
        o.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        o.how = "killed by signal " + std::to_string(WTERMSIG(status));
    } else {
        o.how = "ended with wait status " + std::to_string(status);
    }
    return o;
}

// Success, or a failure naming the command, its exit status and its output.
inline ::testing::AssertionResult Succeeded(const Outcome& o) {
    if (o.ok()) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "command failed: " << o.command << "\n";
    if (o.how.empty()) {
        failure << "exit status: " << o.status << "\n";
    } else {
        failure << o.how << "\n";
    }
    failure << "output:\n" << (o.output.empty() ? std::string("(none)\n") : o.output);
    return failure;
}

// The project's own tool `relative` (from the top of the source tree, which
// the test run names in VN_SOURCE_DIR); a failure when it cannot be found.
inline ::testing::AssertionResult SourceTool(const std::string& relative, std::string* path) {
    const char* source = std::getenv("VN_SOURCE_DIR");
    if (source == nullptr || *source == '\0') {
        return ::testing::AssertionFailure()
               << "VN_SOURCE_DIR is not set: it must name the top of the source tree, where " << relative
               << " lies (ctest sets it)";
    }
    const std::filesystem::path tool = std::filesystem::path(source) / relative;
    std::error_code error;
    if (!std::filesystem::is_regular_file(tool, error)) {
        return ::testing::AssertionFailure() << "the tool " << tool.string() << " is missing";
    }
    *path = tool.string();
    return ::testing::AssertionSuccess();
}

}  // namespace testcmd
