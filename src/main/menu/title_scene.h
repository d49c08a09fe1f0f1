// The title screen and the boot display, the two scenes the menus run for the
// host's scene loop.
#pragma once

#include <cstdint>

// Non-zero while the boot display's CD audio is attached.
extern int32_t g_BootDisplayPlaybackActive;

// Runs the title screen until the player starts: 1 a new game, 3 the
// tutorial, or the result of a loaded game.
int MenuCard_RunListScreen();
// Runs the boot display to its end: 0, or negative.
int BootDisplay_RunDisplay();
// Detaches the boot display's CD audio and restores the boot VSync callback:
// 0, or -1 when stopping the drive fails.
int BootDisplay_WaitForCdAndRestoreCallbacks();
