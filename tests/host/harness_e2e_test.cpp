// The harness of a headless run, end to end on the real program: a stop signal
// ends the run with one line and the shell's status for that signal, both
// while the game runs and while a control point waits for its command; a dump
// path that is a device or a symbolic link is refused before the run and left
// as it was, while a regular file is replaced.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipe_signal.h"
#include "program_fixture.h"
#include "title_pass.h"


namespace fs = std::filesystem;

namespace {

// Waits of the tests below are counted in naps, never timed.
constexpr useconds_t kNapUs = 10000;
constexpr int kMaxNaps = 30000;

// A running program whose standard input and output are pipes held here and
// whose standard error goes to a file.
struct Child {
    pid_t pid = -1;
    int in = -1;    // its standard input, held open so it never ends
    FILE* out = nullptr;

    // The program has ended (it is not reaped here).
    bool Ended() const {
        siginfo_t info{};
        return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    // Waits for the program to end (a bounded count of naps; one that never
    // ends is killed), then takes the rest of its output: its exit status,
    // -1 when a signal ended it, -2 when it had to be killed.
    int Wait(std::string* rest_of_output) {
        int status = 0;
        pid_t ended = 0;
        for (int nap = 0; nap < kMaxNaps && (ended = waitpid(pid, &status, WNOHANG)) == 0; ++nap) usleep(kNapUs);
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        char* text = nullptr;
        size_t cap = 0;
        ssize_t n;
        while (out != nullptr && (n = getline(&text, &cap, out)) > 0) rest_of_output->append(text, size_t(n));
        std::free(text);
        if (out != nullptr) std::fclose(out);
        out = nullptr;
        if (in >= 0) close(in);
        in = -1;
        if (ended == 0) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

class HarnessE2eTest : public hostprog::ProgramFixture {
protected:
    // Starts the program headless with `args` (through the title); false with
    // the reason in `why`.
    bool Start(std::vector<std::string> args, Child* child, std::string* why) {
        args = titlepass::ThroughTitle(args);
        args.insert(args.begin(), VN_HOST_BINARY);
        std::vector<std::string> env = hostprog::ProgramEnvironment(dir / "home", {"LUMO_AUDIO_CLOCK=video"});
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int to_child[2];
        int from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0) {
            *why = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        if (pipe2(from_child, O_CLOEXEC) != 0) {
            close(to_child[0]);
            close(to_child[1]);
            *why = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        const std::string err_path = (dir / "err").string();
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int spawned = posix_spawn(&child->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        close(from_child[1]);
        if (spawned != 0) {
            close(to_child[1]);
            close(from_child[0]);
            *why = std::string("cannot start ") + VN_HOST_BINARY + ": " + std::strerror(spawned);
            return false;
        }
        child->in = to_child[1];
        child->out = fdopen(from_child[0], "r");
        return true;
    }

    // The "Stopped by signal" lines of the run's standard error.
    std::vector<std::string> StopLines() {
        std::vector<std::string> lines;
        const std::string err = testenv::ReadText(dir / "err");
        size_t at = 0;
        while (at < err.size()) {
            const size_t end = err.find('\n', at);
            const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.rfind("Stopped by signal", 0) == 0) lines.push_back(line);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return lines;
    }
};

TEST_F(HarnessE2eTest, AStopSignalEndsTheRunWithOneLineAndTheShellStatus) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "cue", &disc));
    // Each vertical blank adds at least 735 stereo frames of 4 bytes to the
    // audio dump; a dump this long means the game has run this many blanks.
    constexpr uint32_t kRunBlanks = 30;
    constexpr uintmax_t kRunBytes = uintmax_t(kRunBlanks + 2) * 735 * 4;
    const testenv::HeldPipeSignal held;
    for (const int signal : {SIGTERM, SIGINT}) {
        for (const bool at_control : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (at_control ? " at a control point" : " while running"));
            const std::string audio = (dir / "audio.pcm").string();
            fs::remove(audio);
            std::vector<std::string> args = {"--headless", "--frame-limit", "1000000", "--disc", disc,
                                             "--dump-audio", audio};
            if (at_control) {
                args.push_back("--control-at");
                args.push_back("20");
            }
            Child child;
            std::string why;
            ASSERT_TRUE(Start(args, &child, &why)) << why;
            std::string output;
            const std::string control = std::to_string(titlepass::After(disc, 20));
            if (at_control) {
                // The state line is printed (after the title's lines), then
                // the program waits on its standard input, which stays open.
                char* text = nullptr;
                size_t cap = 0;
                for (ssize_t n; (n = getline(&text, &cap, child.out)) > 0;) {
                    output.assign(text, size_t(n));
                    if (!titlepass::IsTitleLine(output)) break;
                }
                std::free(text);
                EXPECT_EQ(output.rfind("{\"event\":\"control\",\"vblanks\":" + control + ",", 0), 0u) << output;
            } else {
                std::error_code error;
                for (int nap = 0; nap < kMaxNaps && !child.Ended(); ++nap) {
                    if (fs::exists(audio, error) && fs::file_size(audio, error) >= kRunBytes) break;
                    usleep(kNapUs);
                }
                EXPECT_GE(fs::file_size(audio, error), kRunBytes);
            }
            kill(child.pid, signal);
            std::string rest;
            const int code = child.Wait(&rest);
            EXPECT_EQ(code, 128 + signal) << testenv::ReadText(dir / "err");
            EXPECT_EQ(rest, "");  // no state line after the stop
            const std::vector<std::string> lines = StopLines();
            EXPECT_EQ(lines.size(), 1u) << testenv::ReadText(dir / "err");
            std::smatch m;
            if (lines.size() != 1 ||
                !std::regex_match(lines[0], m, std::regex("Stopped by signal ([0-9]+) at VBlank ([0-9]+)"))) {
                ADD_FAILURE() << "no stop line of the form \"Stopped by signal N at VBlank V\"";
                continue;
            }
            EXPECT_EQ(m[1].str(), std::to_string(signal));
            if (at_control) {
                EXPECT_EQ(m[2].str(), control);
            } else {
                EXPECT_GE(std::stoul(m[2].str()), kRunBlanks);
            }
        }
    }
}

// What is at `path`, not following a link: its type and device, a link's
// target and that target's contents.
std::string Describe(const fs::path& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    std::string d = std::to_string(st.st_mode & S_IFMT) + " rdev " + std::to_string(st.st_rdev);
    if (S_ISLNK(st.st_mode)) {
        const fs::path target = fs::read_symlink(path);
        d += " -> " + target.string() + " [" + testenv::ReadText(path.parent_path() / target) + "]";
    }
    return d;
}

TEST_F(HarnessE2eTest, ADumpPathThatIsADeviceOrALinkIsRefusedAndLeftAlone) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "cue", &disc));
    const fs::path scratch = dir / "dumps";
    for (const char* option : {"--dump-vram", "--dump-frame"}) {
        for (const char* kind : {"a character device", "a symbolic link", "a regular file"}) {
            SCOPED_TRACE(std::string(option) + " over " + kind);
            fs::remove_all(scratch);
            fs::create_directories(scratch);
            const fs::path path = scratch / "dump";
            const std::string k = kind;
            if (k == "a character device") {
                ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
            } else if (k == "a symbolic link") {
                {
                    std::FILE* f = std::fopen((scratch / "kept.bin").c_str(), "wb");
                    ASSERT_NE(f, nullptr);
                    std::fputs("kept", f);
                    std::fclose(f);
                }
                fs::create_symlink("kept.bin", path);
            } else {
                std::FILE* f = std::fopen(path.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                std::fputs("old", f);
                std::fclose(f);
            }
            const std::string before = Describe(path);
            fs::remove_all(dir / "home");
            const hostprog::Result r = Run(
                titlepass::ThroughTitle({"--headless", "--frame-limit", "10", "--disc", disc, option, path.string()}),
                "LUMO_AUDIO_CLOCK=video");
            if (k == "a regular file") {
                EXPECT_EQ(r.code, 0) << r.err;
                EXPECT_NE(r.out.find("{\"event\":\"frame_limit\",\"vblanks\":" +
                                     std::to_string(titlepass::After(disc, 10)) + ","),
                          std::string::npos)
                    << r.out;
                EXPECT_GT(fs::file_size(path), 3u);
                continue;
            }
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_EQ(r.out, "");
            // Refused with the command line, before the run writes anything.
            EXPECT_EQ(r.err, "Capture path " + path.string() + " is " + k + "; a capture replaces only a regular file\n");
            EXPECT_FALSE(fs::exists(dir / "home")) << "the configuration home was made before the refusal";
            EXPECT_EQ(Describe(path), before);
            std::vector<std::string> names;
            for (const fs::directory_entry& e : fs::directory_iterator(scratch)) names.push_back(e.path().filename());
            std::sort(names.begin(), names.end());
            const std::vector<std::string> left =
                k == "a symbolic link" ? std::vector<std::string>{"dump", "kept.bin"} : std::vector<std::string>{"dump"};
            EXPECT_EQ(names, left);  // no temporary file either
        }
    }
}

}  // namespace
