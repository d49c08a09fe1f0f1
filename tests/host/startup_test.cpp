// Interactive start-up up to the disc images: the setup window of a first
// launch or "--setup", the saved and command-line disc paths and the disc
// dialog, with the images failing to open so that no window is started.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot/field/game_state.h"
#include "boot/host/crash_report.h"
#include "boot/host/host_dialog.h"
#include "boot/host/host_main.h"
#include "cdrom/game_image.h"
#include "../command_fixture.h"
#include "../env_fixture.h"
#include "host_fake.h"
#include "host_fixture.h"
#include "sceneloop_fake.h"

using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

using Log = std::vector<std::string>;

// The message boxes start-up shows: title, then text.
Log s_boxes;
int RecordBox(HostBoxKind kind, const char* title, const char* text, const HostBoxButton*, int, SDL_Window* parent) {
    s_boxes.push_back(std::to_string(kind) + (parent ? " over the window " : " ") + title + "|" + text);
    return 0;
}

// In a child process that exits: each box on standard error, its title,
// then each line of its text behind "box| ".
int s_printed_boxes = 0;
int PrintBox(HostBoxKind, const char* title, const char* text, const HostBoxButton*, int, SDL_Window*) {
    ++s_printed_boxes;
    std::fprintf(stderr, "box: %s\n", title);
    const std::string all = text ? text : "";
    for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find('\n', at), all.size());
        std::fprintf(stderr, "box| %s\n", all.substr(at, end - at).c_str());
        at = end + 1;
    }
    return 0;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() / ("vn-host-start-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("VN_CONFIG_HOME", home.c_str(), 1);
        unsetenv("LUMO_HEADLESS");
        // A windowed start needs a display named; none is ever opened here.
        setenv("DISPLAY", ":9797", 1);
        unsetenv("WAYLAND_DISPLAY");
        hosttest::ResetHost();
        fakes::ClearLog();
        s_boxes.clear();
        Host_SetMessageBoxForTest(RecordBox);
        ON_CALL(host, Host_ChooseDiscs(_)).WillByDefault(Invoke([this](const char** paths) {
            offered.push_back(std::string(paths[0] ? paths[0] : "-") + " " + (paths[1] ? paths[1] : "-"));
            return 0;  // cancelled
        }));
    }
    void TearDown() override {
        Host_SetMessageBoxForTest(nullptr);
        std::filesystem::remove_all(home);
        hosttest::ResetHost();
    }

    void WriteOptionsFile() { std::ofstream(home / "vorlane-nyra.toml") << "[graphics]\n"; }

    int Main(std::vector<std::string> args) {
        args.insert(args.begin(), "vorlane-nyra");
        std::vector<char*> argv;
        for (std::string& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStderr();
        const int code = Host_Main(static_cast<int>(args.size()), argv.data());
        err = ::testing::internal::GetCapturedStderr();
        return code;
    }

    Log Steps() const {
        return fakes::LogOnly({"Host_RunSetupWindow(first launch)", "Host_RunSetupWindow", "CrashReport_Install",
                               "Host_InitOptions", "Host_ChooseDiscs", "Host_HdStop"});
    }

    testenv::SavedEnv env_{"VN_CONFIG_HOME", "LUMO_HEADLESS", "LUMO_AUDIO_CLOCK", "DISPLAY", "WAYLAND_DISPLAY",
                           "SDL_AUDIODRIVER", "LSAN_OPTIONS"};
    std::filesystem::path home;
    NiceMock<fakes::HostMock> host;
    std::vector<std::string> offered;  // the paths the disc dialog was opened with
    std::string err;
};

TEST_F(StartupTest, FirstLaunchOpensTheSetupWindowAndItsQuitEndsWith0) {
    EXPECT_CALL(host, Host_RunSetupWindow(1, nullptr, _)).WillOnce(Return(HOST_SETUP_QUIT));
    EXPECT_EQ(Main({}), 0);
    EXPECT_EQ(Steps(), (Log{"Host_RunSetupWindow(first launch)"}));
}

TEST_F(StartupTest, FirstLaunchWithoutDiscsGoesOnToTheDiscDialog) {
    EXPECT_EQ(Main({}), 0);
    EXPECT_EQ(Steps(), (Log{"Host_RunSetupWindow(first launch)", "CrashReport_Install", "Host_InitOptions",
                            "Host_ChooseDiscs"}));
    EXPECT_EQ(offered, (Log{"- -"}));
    EXPECT_EQ(host_setup_pending, 1);
}

TEST_F(StartupTest, AnExistingOptionsFileSkipsTheSetupWindowAndAFailedDialogEndsWith1) {
    WriteOptionsFile();
    ON_CALL(host, Host_ChooseDiscs(_)).WillByDefault(Return(-1));
    EXPECT_EQ(Main({}), 1);
    EXPECT_EQ(Steps(), (Log{"CrashReport_Install", "Host_InitOptions", "Host_ChooseDiscs"}));
    EXPECT_EQ(host_setup_pending, 0);
    // Every room start from here on keeps the crash report's save snapshot.
    EXPECT_EQ(g_BootSceneStarted, &Host_TakeRoomSnapshot);
    // A failure that reported nothing still gets its line.
    EXPECT_THAT(err, HasSubstr("No file dialog: the disc dialog failed\n"));
}

// The disc dialog's failure is shown in an error box with the line it
// printed; the player's Cancel ends quietly.
TEST_F(StartupTest, AFailedDiscDialogIsShownInABoxAndACancelIsNot) {
    WriteOptionsFile();
    const std::string line = "File dialog failed: zenity exited with status 2";
    ON_CALL(host, Host_ChooseDiscs(_)).WillByDefault(Invoke([&line](const char**) {
        Host_ReportFileDialogFailure(line.c_str());
        return -1;
    }));
    EXPECT_EQ(Main({}), 1);
    EXPECT_EQ(err.substr(err.size() - line.size() - 1), line + "\n");
    EXPECT_EQ(s_boxes, (Log{"0 Vorlane Nyra|" + line}));

    // The same dialog failing after a refused image.
    s_boxes.clear();
    EXPECT_EQ(Main({"--disc", "/nonexistent/one.cue"}), 1);
    ASSERT_EQ(s_boxes.size(), 2u);
    EXPECT_EQ(s_boxes[1], "0 Vorlane Nyra|" + line);

    s_boxes.clear();
    ON_CALL(host, Host_ChooseDiscs(_)).WillByDefault(Return(0));
    EXPECT_EQ(Main({}), 0);
    EXPECT_TRUE(s_boxes.empty());
    EXPECT_EQ(err.find("dialog"), std::string::npos) << err;
}

// A windowed run has no display: it refuses before anything, the options
// and the memory cards included.
TEST_F(StartupTest, NoDisplayRefusesWith2BeforeAnythingStarts) {
    unsetenv("DISPLAY");
    EXPECT_EQ(Main({"--setup"}), 2);
    EXPECT_EQ(err, "No display: use --headless\n");
    EXPECT_EQ(fakes::CallLog(), Log{});
    setenv("WAYLAND_DISPLAY", "wayland-97", 1);
    EXPECT_CALL(host, Host_RunSetupWindow(_, _, _)).WillOnce(Return(HOST_SETUP_QUIT));
    EXPECT_EQ(Main({"--setup"}), 0);
}

TEST_F(StartupTest, SetupWithSavedDiscsShowsThemAndItsChoiceIsMountedThenTheDialogOffersItAgain) {
    WriteOptionsFile();
    std::strcpy(host_options.discs[1], "/saved/disc2.cue");
    EXPECT_CALL(host, Host_RunSetupWindow(0, _, _))
        .WillOnce(Invoke([](int, const char (*saved)[kHostPathMax], char (*discs)[kHostPathMax]) {
            EXPECT_STREQ(saved[1], "/saved/disc2.cue");
            std::strcpy(discs[0], "/nonexistent/chosen1.cue");
            std::strcpy(discs[1], "/nonexistent/chosen2.cue");
            return HOST_SETUP_DISCS;
        }));
    EXPECT_EQ(Main({"--setup"}), 0);
    // Options loaded before the window and again after the crash reporter;
    // the failed mount shuts down through the worker stop.
    EXPECT_EQ(Steps(), (Log{"Host_InitOptions", "Host_RunSetupWindow", "CrashReport_Install", "Host_InitOptions",
                            "Host_ChooseDiscs", "Host_HdStop"}));
    EXPECT_EQ(offered, (Log{"/nonexistent/chosen1.cue /nonexistent/chosen2.cue"}));
    EXPECT_THAT(err, HasSubstr("Cannot open image: "));
    EXPECT_EQ(host_setup_pending, 1);
}

TEST_F(StartupTest, GameArgumentKeepsTheSavedDisc2) {
    WriteOptionsFile();
    std::strcpy(host_options.discs[0], "/saved/disc1.cue");
    std::strcpy(host_options.discs[1], "/saved/disc2.cue");
    EXPECT_EQ(Main({"--game", "/nonexistent/new1.cue"}), 0);
    EXPECT_EQ(offered, (Log{"/nonexistent/new1.cue /saved/disc2.cue"}));
}

TEST_F(StartupTest, DiscArgumentUsesNoSavedPathAndChooseDiscsAsksFirst) {
    WriteOptionsFile();
    std::strcpy(host_options.discs[1], "/saved/disc2.cue");
    EXPECT_EQ(Main({"--disc", "/nonexistent/new1.cue"}), 0);
    EXPECT_EQ(offered, (Log{"/nonexistent/new1.cue -"}));
    // The failed mount says why in an error box, before the dialog.
    EXPECT_EQ(s_boxes, (Log{"0 Vorlane Nyra|Cannot open image: /nonexistent/new1.cue: No such file or directory\n\n"
                            "Cannot mount these images. Select the USA Disc 1 and Disc 2 CUE or CHD files together. "
                            "Cancel to quit."}));

    // With "--choose-discs" the dialog comes before any mount; cancelling it
    // ends before the shutdown.
    fakes::ClearLog();
    offered.clear();
    EXPECT_EQ(Main({"--choose-discs"}), 0);
    EXPECT_EQ(offered, (Log{"- /saved/disc2.cue"}));
    EXPECT_EQ(err, "");
    EXPECT_EQ(s_boxes.size(), 1u) << "no mount, no box";
}

// Runs the whole start-up in a child process up to the engine, on a real
// image whose mount is scripted: the first mount (disc 1 at start-up) passes,
// the run's own mount answers `run_mount`. The child prints its boxes and
// their count and exits with Host_Main's code. It works in `folder` (its own
// scratch folder, where the mod host of a run without an options file keeps
// its logs) and removes it at the end.
[[noreturn]] void StartAndExit(std::vector<std::string> args, int run_mount, const std::filesystem::path& folder) {
    if (::chdir(folder.c_str()) != 0) std::exit(99);
    NiceMock<fakes::SceneLoopMock> field;
    ::testing::Mock::AllowLeak(&field);
    int mounts = 0;
    ON_CALL(field, Asset_OpenVnImage()).WillByDefault(Invoke([&mounts, run_mount] {
        if (mounts++ > 0) return run_mount;
        g_GameState.display_list_modes = VN_DISC_1;
        return 0;
    }));
    Host_SetMessageBoxForTest(PrintBox);
    args.insert(args.begin(), "vorlane-nyra");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = Host_Main(static_cast<int>(args.size()), argv.data());
    std::fprintf(stderr, "boxes=%d\n", s_printed_boxes);
    std::fflush(stderr);
    // The child set up its own folder and never reaches the fixture's end.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::exit(code);
}

// A windowed start that fails before its first frame leaves an error box with
// its line, not only a window that vanishes; a headless one never shows one.
TEST_F(StartupTest, StartFailuresBeforeTheFirstFrameAreShownInABoxInAWindowedRunOnly) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ::testing::Mock::AllowLeak(&host);  // the children end inside the run
    WriteOptionsFile();
    std::string builder;
    ASSERT_TRUE(testcmd::SourceTool("tools/mkdisc/mkdisc.py", &builder));
    ASSERT_TRUE(testcmd::Succeeded(testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(builder) + " --disc 1 --out " +
                                                testcmd::Quote((home / "disc").string()) + " --forms iso")));
    const std::string disc = (home / "disc" / "vn-disc1.iso").string();
    // The platform's D-Bus connection under SDL stays open at exit; the
    // children start afresh and read this.
    std::string suppressions;
    ASSERT_TRUE(testcmd::SourceTool("tests/gpu/lsan.supp", &suppressions));
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions + ":print_suppressions=0").c_str(), 1);

    // No audio device: the engine's start ends the process with status 2,
    // its line first, then the driver tried with SDL's reason and how to run
    // without sound, on standard error and in the box alike.
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    const std::string tried = "Tried the SDL audio driver \"no-such-audio-driver\" \\(SDL_AUDIODRIVER\\): [^\n]*"
                              "no-such-audio-driver[^\n]*\n";
    const std::string advice =
        "To run without sound, set SDL_AUDIODRIVER=dummy, or use --headless with LUMO_AUDIO_CLOCK=video for a run "
        "without a window\n";
    EXPECT_EXIT(StartAndExit({"--disc", disc}, 0, home), ::testing::ExitedWithCode(2),
                "Cannot initialize host audio\n" + tried + advice + "box: Vorlane Nyra\nbox\\| " +
                    "Cannot initialize host audio\nbox\\| " + tried + "box\\| " + advice);

    // The game image fails at the run's start, before the title.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LUMO_AUDIO_CLOCK", "video", 1);
    // Without a window the video layer keeps drawing at 1x.
    EXPECT_EXIT(StartAndExit({"--disc", disc, "--internal-resolution", "2"}, 0, home), ::testing::ExitedWithCode(1),
                "Requested internal resolution unavailable\nbox: Vorlane Nyra\n.*boxes=1\n");
    EXPECT_EXIT(StartAndExit({"--disc", disc}, -3, home), ::testing::ExitedWithCode(1),
                "Game image mount failed: -3: [^\n]*vn-disc1.iso: damaged image [^\n]*\n"
                "box: Vorlane Nyra\n.*boxes=1\n");
    EXPECT_EXIT(StartAndExit({"--headless", "--disc", disc}, -3, home), ::testing::ExitedWithCode(1),
                "Game image mount failed: -3: [^\n]*\n.*boxes=0\n");
}

}  // namespace
