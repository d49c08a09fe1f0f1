#include "sceneloop_fake.h"

#include <string>

#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/field/title_display.h"
#include "cdrom/game_image.h"
#include "fieldfx/travel_map.h"
#include "menu/title_scene.h"
#include "scene/field_resources.h"
#include "scene/special_scene_data.h"

void Boot_SyncShutdown() { fakes::Record("Boot_SyncShutdown"); }
void Boot_InitGameState() { fakes::Record("Boot_InitGameState"); }
void Boot_InitSubsystems() { fakes::Record("Boot_InitSubsystems"); }
FAKE_RET(SceneLoopMock, int, Asset_OpenVnImage, (), (), 0)
FAKE_RET(SceneLoopMock, int, Scene_LoadSceneData, (), (), 0)
int Render_InitDisplayLists(int disc) {
    fakes::Record(("Render_InitDisplayLists(" + std::to_string(disc) + ")").c_str());
    if (fakes::SceneLoopMock::current) return fakes::SceneLoopMock::current->Render_InitDisplayLists(disc);
    return 0;
}
FAKE_RET(SceneLoopMock, int, Scene_LoadFieldBg, (), (), 0)
FAKE_RET(SceneLoopMock, int, CdRom_LoadInitialImage, (), (), 0)
FAKE_RET(SceneLoopMock, int, MenuCard_RunListScreen, (), (), 1)
void Draw_InitDisplay(int result) {
    fakes::Record(("Draw_InitDisplay(" + std::to_string(result) + ")").c_str());
    if (fakes::SceneLoopMock::current) fakes::SceneLoopMock::current->Draw_InitDisplay(result);
}
FAKE_RET(SceneLoopMock, int, CdRom_LoadBootAudio, (), (), 0)
FAKE_RET(SceneLoopMock, int, BootDisplay_RunDisplay, (), (), 0)
FAKE_RET(SceneLoopMock, int, Boot_LoadOverlayTables, (), (), 0)
FAKE_RET(SceneLoopMock, int, FxCommon_RunFrameLoop, (), (), 0)
FAKE_RET(SceneLoopMock, int, Boot_RunFrame, (), (), 0)
