// The host's options record and its file "vorlane-nyra.toml".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SDL_Window;

inline constexpr size_t kHostPathMax = 4096;
inline constexpr int kHostBindingSlots = 21;
// Slots 0-15 are the console pad's buttons; 16-20 the host's own actions.
inline constexpr int kHostPadSlots = 16;
inline constexpr int kHostSlotSpeed = 16;
inline constexpr int kHostSlotScreenshot = 17;
inline constexpr int kHostSlotSettings = 18;
inline constexpr int kHostSlotSettings2 = 19;
inline constexpr int kHostSlotMods = 20;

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

// The action names, in slot order, as the file's [keyboard] and [controller]
// keys spell them.
extern const char* const host_button_names[kHostBindingSlots];

// Sets the defaults and stores `enabled`; when it is set, loads the options
// files and prepares the memory cards.
void Host_InitOptions(int enabled);
// Reads one options file into the record; a missing file is skipped. Bad
// lines are reported as "PATH:LINE: invalid preference". Notes, for the save,
// whether the file could not be read although it is there, and whether it
// held anything the rewrite would drop (refused or ignored lines, unknown
// keys, comments other than the program's own first line).
void Host_LoadOptions(const char* path);
// Pushes the record into the renderer, audio, input and game (window null
// before it exists).
void Host_ApplyOptions(SDL_Window* window);
// 1 when the file was written, 0 when nothing was written. Writes only the
// configuration home's file (`user_file`): never over one that could not be
// read when it was loaded, and only after copying one whose content the
// rewrite would drop to the same path with ".bak" (once; a warning names the
// copy). A save that fails says why on standard error, once per run.
int Host_SaveOptions();
// Opens a file named by a UTF-8 path; null on failure. Files opened for
// writing are created readable by their owner only.
FILE* Host_OptionsFile(const char* path, const char* mode);
// Moves past leading white space and cuts trailing white space in place.
char* Host_Trim(char* text);
// Parses a quoted value into `out` (4096 bytes): 1, or 0 when malformed.
int Host_String(const char* value, char* out);
// Writes `text` as a double-quoted string the reader reads back unchanged.
void Host_WriteString(FILE* stream, const char* text);

// The calls through which Host_ApplyOptions reaches the mod panel, renderer,
// audio, input and window, in a table so that a test can watch their order
// and values.
struct HostApplyTargets {
    void (*mod_panel_binding)(int scancode, int button);
    int (*set_internal_resolution)(int multiplier);
    int (*set_aspect_mode)(int mode);
    int (*set_dithering_mode)(int mode);
    int (*set_frame_interpolation)(int enabled);
    int (*set_geometry_correction)(int enabled);
    int (*set_antialiasing)(int enabled);
    int (*set_model_filtering)(int enabled);
    int (*set_dynamic_lighting)(int enabled);
    int (*set_effect_geometry_correction)(int enabled);
    unsigned (*get_internal_resolution)();
    int (*get_antialiasing)();
    int (*get_geometry_correction)();
    int (*get_model_filtering)();
    int (*get_dynamic_lighting)();
    int (*get_effect_geometry_correction)();
    int (*set_widescreen)(int enabled);
    int (*set_output_volume)(uint32_t percent);
    int (*set_keyboard_binding)(int button, int scancode);
    int (*set_gamepad_binding)(int button, int input);
    int (*set_fullscreen)(int enabled);
};
// Test seam: `targets` from now on; null restores the real calls.
void Host_SetApplyTargetsForTest(const HostApplyTargets* targets);
// Test seam: forgets what the files read so far left out and which save
// failure was already told, as at the start of a run.
void Host_ForgetOptionsNoticesForTest();
