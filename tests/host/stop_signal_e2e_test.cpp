// SIGTERM and SIGINT sent to the real program while it waits in a window of
// its own on a private X server: the setup window, the disc dialog (a child
// dialog program), an error box over nothing, and play at the title. Each run
// ends within the hang guard with the shell's status for the signal, one
// stop line, no sanitizer report, no window left and nothing half-written
// in the configuration home.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../command_fixture.h"
#include "file_text.h"
#include "program_fixture.h"

extern char** environ;

namespace stoptest {
namespace {

namespace fs = std::filesystem;

// Waits are counted in naps: bounds for a run that never ends, not measures
// of speed.
constexpr useconds_t kNapUs = 10000;
constexpr int kMaxNaps = 12000;

// One virtual X server for the suite: it picks a free display itself.
pid_t s_server = 0;
std::string s_display;

// The temporary files left in `home`, recursively: a save or options file
// being written when the run ended would be one.
std::string Temporaries(const fs::path& home) {
    std::string all;
    std::error_code error;
    for (fs::recursive_directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().find(".tmp") != std::string::npos) all += it->path().string() + "\n";
    }
    return all;
}

class StopSignalE2eTest : public hostprog::ProgramFixture {
protected:
    static void SetUpTestSuite() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24",
                              nullptr};
        const int spawned = ::posix_spawnp(&s_server, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            s_server = 0;
            ::close(fds[0]);
            return;
        }
        std::string number;
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) break;  // a server that never starts
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) s_display = ":" + number;
    }
    static void TearDownTestSuite() {
        if (s_server > 0) {
            ::kill(s_server, SIGTERM);
            ::waitpid(s_server, nullptr, 0);
        }
        s_server = 0;
        s_display.clear();
    }

    void SetUp() override {
        hostprog::ProgramFixture::SetUp();
        for (const char* tool : {"Xvfb", "xdotool", "zenity", "timeout"}) {
            ASSERT_TRUE(testcmd::Run(std::string("command -v ") + tool).ok())
                << tool << " is needed for this test and is missing";
        }
        ASSERT_FALSE(s_display.empty()) << "the virtual X server did not start";
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        hostprog::ProgramFixture::TearDown();
    }

    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), VN_HOST_BINARY);
        std::vector<std::string> kept;
        for (const std::string& e : hostprog::ProgramEnvironment(dir / "home", {})) {
            const std::string name = e.substr(0, e.find('='));
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER" && name != "HOME" &&
                name != "ASAN_OPTIONS")
                kept.push_back(e);
        }
        kept.insert(kept.end(), {"DISPLAY=" + s_display, "HOME=" + (dir / "user").string(), "SDL_AUDIODRIVER=dummy",
                                 "LUMO_AUDIO_CLOCK=video", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1",
                                 // The desktop libraries keep caches until exit
                                 // (some are unloaded by then); they are not
                                 // this program's leaks.
                                 "ASAN_OPTIONS=detect_leaks=0"});
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : kept) envp.push_back(e.data());
        envp.push_back(nullptr);
        fs::create_directories(dir / "user");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = (dir / "out").string(), err = (dir / "err").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0) << std::strerror(spawned);
    }

    // Waits until a window whose title matches the pattern `title` shows.
    // The search walks the server's window tree: a window another client
    // destroys meanwhile (a dialog closing, the program replacing its setup
    // window) ends that walk with BadWindow, so such a search is tried again.
    ::testing::AssertionResult WindowShows(const std::string& title) {
        testcmd::Outcome found;
        for (int attempt = 0; attempt < 20; ++attempt) {
            found = testcmd::Run("DISPLAY=" + s_display + " timeout 120 xdotool search --sync --name " +
                                 testcmd::Quote(title));
            if (found.ok() || found.output.find("BadWindow") == std::string::npos) break;
        }
        if (found.ok()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window \"" << title << "\" did not show: " << found.output
                                             << "\nthe program said:\n" << testenv::ReadText(dir / "err");
    }

    // Sends `signal` and waits for the end: the exit status, -1 when a
    // signal ended it, -2 when it had to be killed.
    int StopWith(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        pid_t ended = 0;
        for (int nap = 0; nap < kMaxNaps && (ended = ::waitpid(pid_, &status, WNOHANG)) == 0; ++nap) usleep(kNapUs);
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
        if (ended == 0) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // No window of the run is left on the server (a dialog program the run
    // started ends with it).
    bool WindowsLeft(const std::string& title) {
        return testcmd::Run("DISPLAY=" + s_display + " xdotool search --name " +
                            testcmd::Quote(title))
            .ok();
    }

    pid_t pid_ = 0;
};

struct Case {
    const char* what;
    bool options_file;  // false: a first launch, which opens the setup window
    std::vector<std::string> args;
    const char* window;  // a pattern of the wait's window's title
    int signal;
    const char* line;  // the stop line on standard error
};

TEST_F(StopSignalE2eTest, AStopSignalEndsAWindowedRunWhereverItWaits) {
    std::string disc;
    ASSERT_TRUE(Disc("1", "iso", &disc));
    const std::string missing = (dir / "no-such-disc.iso").string();
    const Case cases[] = {
        {"the setup window", false, {}, "^Vorlane Nyra - Setup$", SIGTERM, "Stopped by signal 15"},
        // The dialog for both discs has the dialog program's own title.
        {"the disc dialog", true, {}, "^zenity$", SIGTERM, "Stopped by signal 15"},
        // The platform's box has a loop of its own: the stop ends the box
        // from outside, and the run then stops in the disc dialog after it.
        {"an error box", true, {"--disc", missing}, "^Vorlane Nyra$", SIGTERM, "Stopped by signal 15"},
        {"play", true, {"--disc", disc}, "^Vorlane Nyra \\(Mods\\)", SIGINT, "Stopped by signal 2"},
    };
    const fs::path home = dir / "home";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path options = home / "vorlane-nyra.toml";
        if (c.options_file) testenv::WriteText(options, "[graphics]\n");
        ASSERT_NO_FATAL_FAILURE(Start(c.args));
        ASSERT_TRUE(WindowShows(c.window));
        EXPECT_EQ(StopWith(c.signal), 128 + c.signal) << testenv::ReadText(dir / "err");
        const std::string err = testenv::ReadText(dir / "err");
        EXPECT_NE(("\n" + err).find(std::string("\n") + c.line + "\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        // The options file is as it was (none on a first launch) or whole
        // (play saves it at start), and nothing was left half-written.
        EXPECT_EQ(fs::exists(options), c.options_file);
        const std::string kept = testenv::ReadText(options);
        if (c.options_file) {
            EXPECT_TRUE(kept == "[graphics]\n" || kept.find("\n[controller]\n") != std::string::npos) << kept;
        }
        EXPECT_EQ(Temporaries(home), "");
        EXPECT_FALSE(WindowsLeft(c.window)) << "a window of the stopped run is still open";
    }
}

}  // namespace
}  // namespace stoptest
