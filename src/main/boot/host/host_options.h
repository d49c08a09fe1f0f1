// The host's options record and its file "vorlane-nyra.toml".
#pragma once

#include <cstddef>

struct SDL_Window;

inline constexpr size_t kHostPathMax = 4096;
inline constexpr int kHostBindingSlots = 21;

struct HostOptions {
    unsigned scale;  // internal render resolution multiple 1..8
    unsigned volume;
    int aspect;
    int dither;
    int geometry_correction;
    int frame_interpolation;
    int antialiasing;
    int model_filtering;
    int widescreen;
    int dynamic_lighting;
    int effect_geometry_correction;
    int hd_backgrounds;
    int fullscreen;
    unsigned speed_factor;
    int speed_toggle;
    unsigned analog_run_threshold;
    int keys[kHostBindingSlots];
    int buttons[kHostBindingSlots];
    int screenshot_auto_upload;
    char screenshot_upload_url[kHostPathMax];
    char discs[2][kHostPathMax];  // disc 1 and disc 2 image paths
    char user_file[kHostPathMax];  // the options file; empty: options are not saved
    int enabled;                   // loaded from and saved to files (interactive runs)
};

// The options in force (defined by the program entry).
extern HostOptions host_options;

// Sets the defaults and stores `enabled`; when it is set, loads the options
// file and prepares the memory cards.
void Host_InitOptions(int enabled);
// Pushes the record into the renderer, audio, input and game (window null
// before it exists).
void Host_ApplyOptions(SDL_Window* window);
// 1 when the file was written, 0 when nothing was written.
int Host_SaveOptions();
