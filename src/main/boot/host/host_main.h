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

// The whole program; returns its exit code. A normal quit ends the process
// elsewhere (the event pump or the harness), after the worker shutdown.
int Host_Main(int argc, char** argv);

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
// The shutdown after start-up has mounted the images: the workers, the boot
// display's CD audio, audio, the drive image and its volumes, the disc
// images and the harness schedules.
void Host_Shutdown(VnDisc images[2]);
