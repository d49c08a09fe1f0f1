/*
 * Stands in for the steps of the host's scene loop, so the loop can run without real scenes. The
 * steps log their calls, and those with a SceneLoopMock method take their result from the
 * installed mock, or a fixed default without one. The initializer of s_installed hands the table
 * to the host during static initialization, before main, and kSteps is constexpr, so it is ready
 * by then.
 */
#include "sceneloop_fake.h"

#include <string>

#include "boot/host/host_main.h"

// Same names as the game's steps, so the call log reads as the loop's calls.
namespace fakes::steps {
namespace {

// These three have no mock method: a test sees them only in the call log.
void Boot_SyncShutdown() { ::fakes::Record("Boot_SyncShutdown"); }
void Boot_InitGameState() { ::fakes::Record("Boot_InitGameState"); }
void Boot_InitSubsystems() { ::fakes::Record("Boot_InitSubsystems"); }
FAKE_RET(SceneLoopMock, int, Asset_OpenVnImage, (), (), 0)
FAKE_RET(SceneLoopMock, int, Scene_LoadSceneData, (), (), 0)
int Render_InitDisplayLists(int disc) {
    ::fakes::Record(("Render_InitDisplayLists(" + std::to_string(disc) + ")").c_str());
    // The entry is logged first, so it appears with or without a mock.
    if (::fakes::SceneLoopMock::current) return ::fakes::SceneLoopMock::current->Render_InitDisplayLists(disc);
    return 0;
}
FAKE_RET(SceneLoopMock, int, Scene_LoadFieldBg, (), (), 0)
FAKE_RET(SceneLoopMock, int, CdRom_LoadInitialImage, (), (), 0)
FAKE_RET(SceneLoopMock, int, MenuCard_RunListScreen, (), (), 1)
void Draw_InitDisplay(int result) {
    ::fakes::Record(("Draw_InitDisplay(" + std::to_string(result) + ")").c_str());
    if (::fakes::SceneLoopMock::current) ::fakes::SceneLoopMock::current->Draw_InitDisplay(result);
}
FAKE_RET(SceneLoopMock, int, CdRom_LoadBootAudio, (), (), 0)
FAKE_RET(SceneLoopMock, int, BootDisplay_RunDisplay, (), (), 0)
FAKE_RET(SceneLoopMock, int, Boot_LoadOverlayTables, (), (), 0)
FAKE_RET(SceneLoopMock, int, FxCommon_RunFrameLoop, (), (), 0)
FAKE_RET(SceneLoopMock, int, Boot_RunFrame, (), (), 0)

constexpr HostSceneSteps kSteps{
    // Filled by position: several steps share a signature, so swapping two would still compile.
    Boot_SyncShutdown,      Asset_OpenVnImage,       Boot_InitGameState,  Boot_InitSubsystems,
    Scene_LoadSceneData,    Render_InitDisplayLists, Scene_LoadFieldBg,   CdRom_LoadInitialImage,
    MenuCard_RunListScreen, Draw_InitDisplay,        CdRom_LoadBootAudio, BootDisplay_RunDisplay,
    Boot_LoadOverlayTables, FxCommon_RunFrameLoop,   Boot_RunFrame};

// Linked as an object, so every binary that names the group runs its loop
// over these steps.
const bool s_installed = (Host_SetSceneStepsForTest(&kSteps), true);

}  // namespace
}  // namespace fakes::steps
