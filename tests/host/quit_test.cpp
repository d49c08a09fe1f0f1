// A normal quit ends the process from inside a scene (the event pump or the
// harness call exit): the HD worker and the screenshot upload thread must
// still be stopped first.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "boot/field/game_state.h"
#include "boot/host/host_main.h"
#include "cdrom/game_image.h"
#include "../command_fixture.h"
#include "sceneloop_fake.h"

using ::testing::Invoke;
using ::testing::NiceMock;

namespace {

// Runs the whole program headless on the synthetic disc; the first field
// scene removes the disc's folder (the child process built its own) and quits
// the way the event pump does.
void RunAndQuitFromAScene(const std::string& disc, const std::filesystem::path& folder) {
    NiceMock<fakes::SceneLoopMock> field;
    ::testing::Mock::AllowLeak(&field);  // the process ends inside the scene
    ON_CALL(field, Asset_OpenVnImage()).WillByDefault(Invoke([] {
        g_GameState.display_list_modes = VN_DISC_1;
        return 0;
    }));
    ON_CALL(field, Draw_InitDisplay(::testing::_)).WillByDefault(Invoke([](int) {
        g_SceneDispatchToken = static_cast<int32_t>(0xA80830C8u);
    }));
    ON_CALL(field, Boot_RunFrame()).WillByDefault(Invoke([folder]() -> int {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::exit(0);
    }));
    std::string a0 = "vorlane-nyra", a1 = "--headless", a2 = "--disc", a3 = disc;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    setenv("LUMO_AUDIO_CLOCK", "video", 1);
    unsetenv("LUMO_HEADLESS");
    Host_Main(4, argv);
    std::exit(3);  // not reached: the scene quits
}

TEST(QuitPath, QuitFromInsideASceneStopsTheWorkersBeforeTheProcessEnds) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    std::string builder;
    ASSERT_TRUE(testcmd::SourceTool("tools/mkdisc/mkdisc.py", &builder));
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("vn-host-quit-" + std::to_string(::getpid()));
    struct RemoveAtEnd {
        std::filesystem::path folder;
        ~RemoveAtEnd() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } remove_at_end{out};
    ASSERT_TRUE(testcmd::Succeeded(testcmd::Run(std::string(testcmd::kPython) + " '" + builder + "' --disc 1 --out '" + out.string() +
                                                "' --forms iso")));
    const std::string disc = (out / "vn-disc1.iso").string();
    // The screenshot upload's join is the real one (it prints nothing); the
    // pack worker's stop comes after it in the same step.
    EXPECT_EXIT(RunAndQuitFromAScene(disc, out), ::testing::ExitedWithCode(0), "Host_HdStop\n");
}

}  // namespace
