// Start of the mod host and its part of crash reports.
#pragma once

#include <cstddef>

struct VnHookInit {
    int interactive;         // 1 with a window
    const char* prefs_file;  // the options file; its folder holds the mods' preferences
};

// Starts the mod host once; later calls do nothing.
void vn_host_init(const VnHookInit* init);
// Hands the game's data to the mod host once at start-up.
void vn_mod_bind_native();
// Writes the mods section of a crash report (game_thread 1 on the game thread).
void vn_mod_crash_describe(char* out, size_t size, int game_thread);
// The extra keyboard scancode (0 none) and gamepad input (26, 27 the
// triggers, -1 none) that open and close the mods panel.
void vn_mod_panel_set_open_binding(int scancode, int button);
