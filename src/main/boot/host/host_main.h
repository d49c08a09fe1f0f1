// The program entry: start-up, the top-level scene loop and shutdown.
#pragma once

#include <cstdint>

#include "boot/host/host_options.h"
#include "cdrom/disc.h"

// The two disc images opened at start-up (read by the disc prompt); null
// outside a run.
extern VnDisc* host_images;
// The program's folder joined with its file name (only the file name when the
// folder is unknown); used to start a second copy with "--setup".
extern char host_executable[kHostPathMax];
// 1 when the run began with "--setup" or as a first launch.
extern int host_setup_pending;

// Flag of g_GameState.flags: switch discs at the next loop head.
inline constexpr uint32_t GS_DISC_SWITCH = 0x100000;

// The game's steps the top-level loop runs, as a table: the game's own
// functions, unless a test hands the loop scripted scenes through
// Host_SetSceneStepsForTest.
struct HostSceneSteps {
    void (*sync_shutdown)();        // Boot_SyncShutdown
    int (*open_image)();            // Asset_OpenVnImage (also at the mount)
    void (*init_game_state)();      // Boot_InitGameState
    void (*init_subsystems)();      // Boot_InitSubsystems
    int (*load_scene_data)();       // Scene_LoadSceneData
    int (*init_display_lists)(int); // Render_InitDisplayLists (disc switch)
    int (*load_field_bg)();         // Scene_LoadFieldBg
    int (*load_initial_image)();    // CdRom_LoadInitialImage (title assets)
    int (*run_title)();             // MenuCard_RunListScreen
    void (*leave_title)(int);       // Draw_InitDisplay
    int (*load_boot_audio)();       // CdRom_LoadBootAudio
    int (*run_boot_display)();      // BootDisplay_RunDisplay
    int (*load_overlay_tables)();   // Boot_LoadOverlayTables
    int (*run_travel_map)();        // FxCommon_RunFrameLoop
    int (*run_field)();             // Boot_RunFrame
};
// Test seam: the loop and the mount run `steps` from now on; null restores
// the game's own.
void Host_SetSceneStepsForTest(const HostSceneSteps* steps);

// The whole program; returns its exit code. A normal quit ends the process
// elsewhere (the event pump or the harness), after the worker shutdown.
int Host_Main(int argc, char** argv);

// Stores the images the setup window chose (`chosen`: a path per disc, empty
// to keep the saved entry) into the `discs` option. With portable storage in
// use a path inside the program folder is stored relative to it, so that the
// copied folder still finds it; otherwise a relative path is made absolute
// from the program folder, where portable runs resolve it.
void Host_StoreSetupDiscs(const char (*chosen)[kHostPathMax]);

// The top-level scene loop: game runs one after another, restarted by a soft
// reset. It has no normal end: it returns 1 after printing a start-up or
// scene error.
int Host_RunScenes();
// True for the scene codes that never ask for the other disc.
bool Host_SceneSkipsDiscCheck(uint32_t code);

// Stops the HD worker and joins the screenshot upload thread, once per
// process; runs on every way out after the images are mounted, including a
// quit from the event pump or the harness.
void Host_StopWorkers();
// Test seam: the next Host_StopWorkers stops the workers again, as the first
// one in a process does.
void Host_ResetStopWorkersForTest();
// The shutdown after start-up has mounted the images: the workers, the boot
// display's CD audio, audio, the drive image and its volumes, the disc
// images and the harness schedules.
void Host_Shutdown(VnDisc images[2]);
