// Interactive start-up up to the disc images: the setup window of a first
// launch or "--setup", the saved and command-line disc paths and the disc
// dialog, with the images failing to open so that no window is started.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot/host/host_dialog.h"
#include "boot/host/host_main.h"
#include "../env_fixture.h"
#include "host_fake.h"
#include "host_fixture.h"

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

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::filesystem::temp_directory_path() / ("vn-host-start-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        setenv("VN_CONFIG_HOME", home.c_str(), 1);
        unsetenv("LUMO_HEADLESS");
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

    testenv::SavedEnv env_{"VN_CONFIG_HOME", "LUMO_HEADLESS", "LUMO_AUDIO_CLOCK"};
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

}  // namespace
