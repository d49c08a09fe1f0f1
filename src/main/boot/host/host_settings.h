// The settings overlay: its pages and rows, what choosing a row does, the
// modal run that shows it, the host's own bindings while it is closed and the
// painting of its pages. The state record, the filter's entry and the common
// close handling are the overlay's (host_overlay.h).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "boot/host/host_overlay.h"
#include "boot/host/host_painter.h"

// One value row of the Graphics and Audio pages. `get` and `set` touch only
// their own fields of host_options; the caller applies the options.
struct OverlaySetting {
    const char* label;
    const char* help;
    int count;
    const char* const* names;
    int (*get)();
    void (*set)(int index);
};

inline constexpr int kHostSettingsPages = 5;
inline constexpr int kGraphicsRows = 10;
inline constexpr int kControlsRows = 24;
// The Controls page's scrolling rows stop at this first visible row.
inline constexpr int kControlsMaxScroll = 14;

extern const OverlaySetting kGraphics[kGraphicsRows];
extern const OverlaySetting kAudio[1];
extern const char* const kPageNames[kHostSettingsPages];
extern const char* const kScaleNames[5];
extern const char* const kSwitchNames[2];
extern const char* const kAspectNames[3];
extern const char* const kDitherNames[2];
extern const char* const kAntialiasNames[2];
extern const char* const kFilterNames[2];
extern const char* const kFrameRateNames[2];
extern const char* const kVolumeNames[21];
extern const unsigned kScaleValues[5];

int GetScale();
void SetScale(int index);
int GetFullscreen();
void SetFullscreen(int index);
int GetAspect();
void SetAspect(int index);
int GetDither();
void SetDither(int index);
int GetGeometryCorrection();
void SetGeometryCorrection(int index);
int GetAntialiasing();
void SetAntialiasing(int index);
int GetModelFiltering();
void SetModelFiltering(int index);
int GetFrameInterpolation();
void SetFrameInterpolation(int index);
int GetDynamicLighting();
void SetDynamicLighting(int index);
int GetEffectGeometryCorrection();
void SetEffectGeometryCorrection(int index);
int GetVolume();
void SetVolume(int index);

// Rows of `page` before its "Resume game" and "Quit game" rows.
int Host_SettingsItemCount(int page);
// The help text of a row (empty for none), as the help box shows it.
const char* Host_SettingsRowHelp(const HostOverlayState* state, int row);

// The modal run: opens the settings overlay over `game` (or in a window of
// its own) and returns when it has closed.
void Host_Settings(SDL_Window* game);
// What the selected row does: `action` +1 or -1 steps the value;
// `activate_only` is 1 for Enter, South and a click on an action row.
void Host_ApplySettingsAction(HostOverlayState* state, int action, int activate_only, SDL_Window* game);

// Pointer hover (`click` 0) and click on the settings pages, in window units.
void Host_ProcessSettingsPointer(HostOverlayState* state, float x, float y, int click, SDL_Window* game,
                                 SDL_Window* fallback);
// 1 when `binding` (a button, 26 left trigger, 27 right trigger) is down on
// `pad`.
int Host_PadBindingHeld(SDL_GameController* pad, int binding);
// Unbinds the selected host-action slot (Controls rows 17 to 21) for the
// device shown.
void Host_ClearSpeedBinding(HostOverlayState* state);
void Host_EnsureControlsRowVisible(HostOverlayState* state);
// The slot (0-9 item rows, 10 "Resume game", 11 "Quit game") a row is shown
// in, or -1 when it is scrolled away.
int OverlayVisibleSlotForRow(const HostOverlayState* state, int row);

void PaintRows(const Painter* p);

// What the Mods page shows of the HD pack beside the worker's shared state.
struct HostHdView {
    const char* message;  // the status text, empty for none
    int enabled;          // HD backgrounds switched on
    int development;      // a local preview overrides the installed pack
    const char* version;  // the active pack's version, empty for none
};
HostHdView Host_HdViewState();

// Globals of the modal run.
extern int host_setup_mode;     // the overlay runs as the setup step
extern int host_open_mods;      // "Mods menu" was chosen
extern int host_relaunch_setup; // "Setup wizard" was chosen
// 1 when this run was started with "--portable" (the relaunch passes it on).
extern int host_portable_argument;

// The Settings chord's and the Screenshot trigger's per-controller holds.
extern HostPadHold host_settings_pads[kHostPadHolds];
extern HostPadHold host_screenshot_pads[kHostPadHolds];
extern int host_settings_keys_held;

// The calls through which the settings overlay and the host bindings reach
// the platform, the options, the HD worker, the mods panel and the process
// table, in one table so that a test can record them. Null members are never
// called through; a test fills every one it needs.
struct HostSettingsCalls {
    SDL_Window* (*game_window)();
    uint32_t (*video_get_speed)();
    int (*video_set_speed)(uint32_t speed);
    void (*pause_clock)(int paused);
    int (*audio_is_paused)();
    void (*audio_pause)();
    void (*audio_unpause)();
    void (*ignore_held_keys)();
    const Uint8* (*keyboard_state)(int* count);
    SDL_GameController* (*pad_for_id)(SDL_JoystickID id);
    void (*apply_options)(SDL_Window* game);
    int (*save_options)();
    int (*add_image)(unsigned disc, int required);
    void (*hd_action)(int row);
    void (*hd_poll)();
    int (*mod_panel_open)();
    // Starts `argv[0]` with `argv` detached; 0 when it started.
    int (*spawn)(const char* const* argv);
    void (*settings)(SDL_Window* game);
    void (*take_screenshot)();
    // Waits for the next event as SDL_WaitEvent does.
    int (*wait_event)(SDL_Event* event);
};
// The real calls.
const HostSettingsCalls& Host_SettingsCalls();
// Test seam: `calls` from now on; null restores the real ones.
void Host_SetSettingsCallsForTest(const HostSettingsCalls* calls);
