// The program as a player who starts a new game at once: every scene step is
// the game's own but the title, which does what its new-game row does and
// gives that row's result (1) without showing anything. For the end-to-end
// tests whose many runs are about what comes after the title (the kills of a
// save, the travel map's runs), which would otherwise pass its 770 vertical
// blanks in every run.
//
//   new_game_driver ARGUMENTS...   (the program's own arguments)
#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/field/title_display.h"
#include "boot/host/host_main.h"
#include "cdrom/game_image.h"
#include "fx_common/travel_map.h"
#include "lumo/os.h"
#include "menu/title_scene.h"
#include "scene/field_resources.h"
#include "scene/special_scene_data.h"
#include "time/game_time.h"

namespace {

constexpr int kNewGameRow = 1;  // the title's result for its new-game row

int NewGameRow() {
    // What the title's new-game row does before it returns.
    GameTime_InitCounter2();
    GameTime_InitCounter0();
    return kNewGameRow;
}

constexpr HostSceneSteps kSteps{
    Boot_SyncShutdown,      Asset_OpenVnImage,       Boot_InitGameState, Boot_InitSubsystems,
    Scene_LoadSceneData,    Render_InitDisplayLists, Scene_LoadFieldBg,  CdRom_LoadInitialImage,
    NewGameRow,             Draw_InitDisplay,        CdRom_LoadBootAudio, BootDisplay_RunDisplay,
    Boot_LoadOverlayTables, FxCommon_RunFrameLoop,   Boot_RunFrame};

}  // namespace

int main(int argc, char** argv) {
    // As the program's own entry point: the stop signals are taken first.
    Lumo_OsInstallStopSignals();
    Host_SetSceneStepsForTest(&kSteps);
    return Host_Main(argc, argv);
}
