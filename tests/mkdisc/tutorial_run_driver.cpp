// The program as a player who picks the title's Tutorial row at once: every
// scene step is the game's own but the title, which gives the Tutorial row's
// result (3) without showing anything. For the end-to-end test that the
// demo disc's tutorial room is where that row leads.
//
//   tutorial_run_driver ARGUMENTS...   (the program's own arguments)
#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/field/title_display.h"
#include "boot/host/host_main.h"
#include "cdrom/game_image.h"
#include "fx_common/travel_map.h"
#include "menu/title_scene.h"
#include "scene/field_resources.h"
#include "scene/special_scene_data.h"

namespace {

constexpr int kTutorialRow = 3;

int TutorialRow() { return kTutorialRow; }

constexpr HostSceneSteps kSteps{
    Boot_SyncShutdown,   Asset_OpenVnImage,       Boot_InitGameState,     Boot_InitSubsystems,
    Scene_LoadSceneData, Render_InitDisplayLists, Scene_LoadFieldBg,      CdRom_LoadInitialImage,
    TutorialRow,         Draw_InitDisplay,        CdRom_LoadBootAudio,    BootDisplay_RunDisplay,
    Boot_LoadOverlayTables, FxCommon_RunFrameLoop, Boot_RunFrame};

}  // namespace

int main(int argc, char** argv) {
    Host_SetSceneStepsForTest(&kSteps);
    return Host_Main(argc, argv);
}
