// The settings overlay's pages: the value rows and their options, what
// choosing a row does, and the modal run that shows the overlay, saves the
// options when it closes and then hands over to the mods panel, a relaunch
// into setup or the quit.
#include "boot/host/host_settings.h"

#include <SDL2/SDL.h>
#include <spawn.h>

#include <cstdio>
#include <cstring>

#include "boot/host/host_callbacks.h"
#include "boot/host/host_dialog.h"
#include "boot/host/host_disc.h"
#include "boot/host/host_hd.h"
#include "boot/host/host_main.h"
#include "boot/host/host_options.h"
#include "boot/host/host_screenshot.h"
#include "cdrom/game_image.h"
#include "host/vn_mod_panel.h"
#include "platform/audio.h"
#include "platform/overlay.h"
#include "platform/video.h"

// Runs the settings overlay as a blocking loop and maps each page's rows to fields of
// `host_options`. Host_Settings resets the shared `s_overlayState`, pauses the game clock and the
// audio, and refreshes the overlay until `lumo_open` drops. Host_ApplySettingsAction turns a step
// or a press on the selected row into an option change and pushes it into the game at once. Larger
// steps, such as the mods panel, the relaunch and the quit, are only flagged by the rows and
// carried out after the loop, once the options are saved. Calls into the game go mostly through a
// table that tests can replace.
extern char** environ;

// Nonzero changes the help of the closing row and makes Host_Settings leave `host_open_mods` set
// instead of opening the mods panel.
int host_setup_mode;
int host_open_mods;
// Set by the restart row on the Discs page together with `quit`; Host_Settings starts the new copy
// and clears it.
int host_relaunch_setup;
int host_portable_argument;

HostHdView Host_HdViewState() { return HostHdView{host_hd.message, host_hd.enabled, host_hd.development, host_hd.version}; }

const char* const kPageNames[kHostSettingsPages] = {"Graphics", "Controls", "Audio", "Discs", "Mods"};
const char* const kScaleNames[5] = {"1x", "2x", "4x", "6x", "8x"};
const char* const kSwitchNames[2] = {"Off", "On"};
const char* const kAspectNames[3] = {"Classic 4:3", "Square pixels", "Widescreen"};
const char* const kDitherNames[2] = {"Original", "Off"};
const char* const kAntialiasNames[2] = {"Off", "4x SSAA"};
const char* const kFilterNames[2] = {"Original", "Bilinear"};
const char* const kFrameRateNames[2] = {"30 Hz (original)", "60 Hz (interpolated)"};
// Entry i stands for i * 5 percent, the relation GetVolume and SetVolume rely on.
const char* const kVolumeNames[21] = {"Off", "5%",  "10%", "15%", "20%", "25%", "30%", "35%", "40%", "45%", "50%",
                                      "55%", "60%", "65%", "70%", "75%", "80%", "85%", "90%", "95%", "100%"};
// Runs parallel to `kScaleNames`: index 3 is 6, shown as "6x". GetScale repeats these limits by
// hand, so a new value has to be added there too.
const unsigned kScaleValues[5] = {1, 2, 4, 6, 8};

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Turns any nonzero field into 1, so a value such as 7 still indexes a table of two names.
int Switch(int field) { return field != 0 ? 1 : 0; }

// The options the Controls rows keep beside the bindings.
constexpr unsigned kSpeedMin = 2, kSpeedMax = 4;
// Row 17 lies inside the binding rows 1 to 21 but also carries the speed factor, so its test has
// to come before the range test.
constexpr int kRowSpeed = 17, kRowThreshold = 22, kRowSpeedMode = 23;

// Returns 0 on success and an error number otherwise. `argv` has to end with a null entry, and
// argv[0] is used as a path, without a search through PATH.
int SpawnDetached(const char* const* argv) {
    pid_t pid = 0;
    // The new copy outlives this one, which quits at once: nobody waits.
    return posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
}

SDL_GameController* PadForId(SDL_JoystickID id) { return SDL_GameControllerFromInstanceID(id); }

const Uint8* KeyboardState(int* count) { return SDL_GetKeyboardState(count); }

int OpenModPanel() { return vn_mod_panel_open(); }

void TakeScreenshot() { Host_TakeScreenshot(Lumo_GetWindow_SDL3()); }

// The entries fill HostSettingsCalls by position, so their order has to follow that struct's
// fields.
const HostSettingsCalls kRealCalls{
    Lumo_GetWindow_SDL3,    Lumo_VideoGetSpeed,   Lumo_VideoSetSpeed,       Lumo_PauseHostClock_SDL3,
    Lumo_AudioIsPaused,     Lumo_AudioPause,      Lumo_AudioUnpause,        Lumo_IgnoreHeldKeys_SDL3,
    KeyboardState,          PadForId,             Host_ApplyOptions,        Host_SaveOptions,
    Host_AddImage,          Host_HdAction,        Host_HdPoll,              OpenModPanel,
    SpawnDetached,          Host_Settings,        TakeScreenshot,           SDL_WaitEvent,
};
// Never null: Host_SetSettingsCallsForTest puts the real table back when it is given null. Only
// the pointer is kept, so a test's table has to live as long as it is in use.
const HostSettingsCalls* s_calls = &kRealCalls;

// Sets `dirty` and pushes the options into the game.
void Apply(HostOverlayState* state, SDL_Window* game) {
    state->dirty = 1;
    s_calls->apply_options(game);
}

// Only marks the record as capturing and returns; it does not wait for the input that will become
// the binding.
void StartCapture(HostOverlayState* state, SDL_Window* game) {
    state->capturing_binding = 1;
    state->status = nullptr;
    Apply(state, game);
}

// "Download optional HD backgrounds from HOST.", HOST the default server's.
const char* HdDefaultStatus() {
    // Static because the caller stores the returned pointer in `status`. The empty first character
    // marks the text as not built yet, so it is put together on the first call only.
    static char text[160];
    if (text[0] == '\0') {
        const char* host = std::strstr(kHostHdDefaultServer, "://");
        // Skips the three characters of "://"; an address without them is shown whole.
        host = host != nullptr ? host + 3 : kHostHdDefaultServer;
        std::snprintf(text, sizeof text, "Download optional HD backgrounds from %s.", host);
    }
    return text;
}

// Row 0 chooses the device whose bindings are shown, rows 1 to 21 are bindings, and rows 22 and 23
// are the run threshold and the speed mode. On a binding row a press starts a capture, while a
// step does nothing except on the speed row.
void ControlsAction(HostOverlayState* state, int action, int activate_only, SDL_Window* game) {
    const int row = state->row;
    HostOptions& o = host_options;
    if (row == 0) {
        state->bind_device = state->bind_device == HOST_BIND_KEYBOARD ? HOST_BIND_CONTROLLER : HOST_BIND_KEYBOARD;
        Apply(state, game);
    } else if (row == kRowSpeed) {
        if (activate_only) {
            StartCapture(state, game);
            return;
        }
        const long candidate = long(o.speed_factor) + action;
        // The factor stops at its ends instead of wrapping: a step of -1 from 2 gives 1, which is
        // refused, and nothing is applied.
        if (candidate < long(kSpeedMin) || candidate > long(kSpeedMax)) return;
        o.speed_factor = unsigned(candidate);
        Apply(state, game);
    } else if (row >= 1 && row <= 21) {
        if (activate_only) StartCapture(state, game);
    } else if (row == kRowThreshold) {
        // Signed arithmetic lets the result fall below zero before it is clamped: 3 with a step of
        // -1 gives -2 and becomes 0, and 98 with a step of 1 gives 103 and becomes 100.
        const long value = long(o.analog_run_threshold) + 5L * action;
        o.analog_run_threshold = value < 0 ? 0u : (value > 100 ? 100u : unsigned(value));
        Apply(state, game);
    } else if (row == kRowSpeedMode) {
        o.speed_toggle = o.speed_toggle ? 0 : 1;
        Host_ResetSpeedHold();
        Apply(state, game);
    }
}

// Rows 0 and 1 are the disc images and row 2 is the restart into setup. Left and Right do nothing
// on this page.
void DiscsAction(HostOverlayState* state, int activate_only, SDL_Window* game) {
    if (!activate_only) return;
    const int row = state->row;
    if (row == 2) {
        // Only flags are set here. Host_Settings saves the options first, then starts the new copy
        // and posts the quit for this one.
        host_relaunch_setup = 1;
        state->quit = 1;
        state->lumo_open = 0;
        return;
    }
    if (g_CdImageVolumes[row] != nullptr) {
        state->status = "This image is already available.";
    } else {
        // Images are numbered from 1 here, so row 0 asks for image 1. Without `host_images` no
        // call is made and the result reads as "No image added."
        const int added = host_images != nullptr ? s_calls->add_image(unsigned(row + 1), 0) : 0;
        state->status = added ? "Image added and remembered." : "No image added.";
    }
    Apply(state, game);
}

void ModsAction(HostOverlayState* state, int activate_only) {
    const int row = state->row;
    if (row == 3) {
        if (!activate_only) return;
        // The panel is opened by Host_Settings after the overlay's window is gone and the clock
        // runs again.
        host_open_mods = 1;
        state->lumo_open = 0;
        return;
    }
    // Left and Right switch the backgrounds but never start a download.
    if (activate_only || row == 0) s_calls->hd_action(row);
    // Read after the action, so the status shows the message as the action left it.
    const HostHdView hd = Host_HdViewState();
    state->status = hd.message != nullptr && hd.message[0] != '\0' ? hd.message : HdDefaultStatus();
    state->dirty = 1;
}

}  // namespace

const HostSettingsCalls& Host_SettingsCalls() { return *s_calls; }

// Null restores the real calls. Host_Settings binds the table once at its start, so a swap in the
// middle of a run would reach only the functions that read `s_calls` themselves.
void Host_SetSettingsCallsForTest(const HostSettingsCalls* calls) { s_calls = calls != nullptr ? calls : &kRealCalls; }

// Rounds a value missing from the table up to the next listed one: 3 shows as "4x", 5 as "6x", and
// anything above 6 as "8x". The stored value stays until a step is made; from 3, Right stores 6
// and Left stores 2.
int GetScale() {
    const unsigned scale = host_options.scale;
    if (scale < 2) return 0;
    if (scale == 2) return 1;
    if (scale <= 4) return 2;
    if (scale <= 6) return 3;
    return 4;
}
void SetScale(int index) { host_options.scale = kScaleValues[Clamp(index, 0, 4)]; }

int GetFullscreen() { return Switch(host_options.fullscreen); }
// Writes the option only. As with the other setters, the game sees the change when Apply runs
// after it.
void SetFullscreen(int index) { host_options.fullscreen = index; }

// Two fields make one choice of three, and widescreen wins if both are set. SetAspect leaves at
// most one of them nonzero.
int GetAspect() {
    if (host_options.widescreen) return 2;
    return host_options.aspect ? 1 : 0;
}
void SetAspect(int index) {
    host_options.widescreen = index == 2 ? 1 : 0;
    host_options.aspect = index == 1 ? 1 : 0;
}

// A nonzero field selects the name "Off", the reverse of the rows that use `kSwitchNames`.
int GetDither() { return Switch(host_options.dither); }
void SetDither(int index) { host_options.dither = index; }
int GetGeometryCorrection() { return Switch(host_options.geometry_correction); }
void SetGeometryCorrection(int index) { host_options.geometry_correction = index; }
int GetAntialiasing() { return Switch(host_options.antialiasing); }
void SetAntialiasing(int index) { host_options.antialiasing = index; }
int GetModelFiltering() { return Switch(host_options.model_filtering); }
void SetModelFiltering(int index) { host_options.model_filtering = index; }
int GetFrameInterpolation() { return Switch(host_options.frame_interpolation); }
void SetFrameInterpolation(int index) { host_options.frame_interpolation = index; }
int GetDynamicLighting() { return Switch(host_options.dynamic_lighting); }
void SetDynamicLighting(int index) { host_options.dynamic_lighting = index; }
int GetEffectGeometryCorrection() { return Switch(host_options.effect_geometry_correction); }
void SetEffectGeometryCorrection(int index) { host_options.effect_geometry_correction = index; }

int GetVolume() {
    // Read as the file may hold it: a value written by hand can be anything.
    const int volume = static_cast<int>(host_options.volume);
    // The limits keep the division below inside the table's 21 entries: -7 would give -1 and 103
    // would give 21, while -6 gives 0 and 102 gives 20.
    if (volume < -6) return 0;
    if (volume > 102) return 20;
    // Rounds to the nearest step of 5: 42 gives 44 / 5 = 8, shown as 40%, and 43 gives 45 / 5 = 9,
    // shown as 45%.
    return (volume + 2) / 5;
}
void SetVolume(int index) { host_options.volume = 5u * unsigned(Clamp(index, 0, 20)); }

// The position in this table is the row number on the Graphics page. An entry's count has to match
// its list of names, since the index wraps at the count.
const OverlaySetting kGraphics[kGraphicsRows] = {
    {"Picture detail", "Higher values increase image detail and GPU load.", 5, kScaleNames, GetScale, SetScale},
    {"Fullscreen", "Switch between windowed and fullscreen display.", 2, kSwitchNames, GetFullscreen, SetFullscreen},
    {"Aspect ratio",
     "Classic 4:3 matches the console. Wide draws extra room geometry, with bars at room edges. Native0.8 HD side "
     "art covers limited rooms. Unsupported frames use classic output.",
     3, kAspectNames, GetAspect, SetAspect},
    {"Dithering", "Console 15-bit color dithering on shaded polygons.", 2, kDitherNames, GetDither, SetDither},
    {"Geometry correction", "Subpixel vertex precision and perspective-correct 3D textures.", 2, kSwitchNames,
     GetGeometryCorrection, SetGeometryCorrection},
    {"Antialiasing", "Smoother edges: twice each axis, four samples per pixel. Uses more GPU time and memory.", 2,
     kAntialiasNames, GetAntialiasing, SetAntialiasing},
    {"Model textures", "Bilinear filtering for 3D models; backgrounds and text keep original sampling.", 2,
     kFilterNames, GetModelFiltering, SetModelFiltering},
    {"Gameplay display",
     "Interpolate models and scrolling between original game frames. Game speed and input timing stay original.", 2,
     kFrameRateNames, GetFrameInterpolation, SetFrameInterpolation},
    {"Dynamic lighting", "Smooth 3D directional lighting on characters and monsters.", 2, kSwitchNames,
     GetDynamicLighting, SetDynamicLighting},
    {"Effect geometry", "Subpixel vertex precision for spell and particle effects.", 2, kSwitchNames,
     GetEffectGeometryCorrection, SetEffectGeometryCorrection},
};

const OverlaySetting kAudio[1] = {
    {"Master volume", "Overall SPU music, voice and sound effect volume.", 21, kVolumeNames, GetVolume, SetVolume},
};

// Counts only a page's own rows. Two more follow on each page, first the one that closes the
// overlay, then the one that quits: with one audio item they are rows 1 and 2. An unknown page has
// just those two.
int Host_SettingsItemCount(int page) {
    switch (page) {
    case HOST_PAGE_GRAPHICS: return kGraphicsRows;
    case HOST_PAGE_CONTROLS: return kControlsRows;
    case HOST_PAGE_AUDIO: return 1;
    case HOST_PAGE_IMAGES: return 3;
    case HOST_PAGE_MODS: return 4;
    default: return 0;
    }
}

// The closing rows and out-of-range rows are answered first, so the page cases below index their
// tables with a row from 0 to items - 1.
const char* Host_SettingsRowHelp(const HostOverlayState* state, int row) {
    const int items = Host_SettingsItemCount(state->page);
    if (row == items) {
        return host_setup_mode ? "Start the game with these settings. Esc or the Settings button changes them later."
                               : "Return to the game.";
    }
    if (row == items + 1) return "Close the game.";
    if (row < 0 || row > items) return "";
    switch (state->page) {
    case HOST_PAGE_GRAPHICS: return kGraphics[row].help;
    case HOST_PAGE_AUDIO: return kAudio[0].help;
    case HOST_PAGE_CONTROLS:
        if (row == 0) return "Choose whether to inspect and rebind keyboard or controller inputs.";
        if (row <= 16) return "Press Enter or South button to rebind. Duplicate bindings swap automatically.";
        if (row == kRowSpeed) {
            // The two devices mark a missing binding differently: -1 for a controller button, 0
            // for a key.
            const bool unbound = state->bind_device == HOST_BIND_CONTROLLER
                                     ? host_options.buttons[kHostSlotSpeed] == -1
                                     : host_options.keys[kHostSlotSpeed] == 0;
            if (unbound) return "No fast-forward button assigned. Enter/South: choose a binding. Left/Right: 2x-4x.";
            if (host_options.speed_toggle)
                return "Press to speed up, again for normal. Left/Right: 2x-4x. Enter/South binds; Del/West unbinds.";
            return "Hold to speed up. Left/Right: 2x-4x. Enter/South binds; Del/West unbinds.";
        }
        if (row == 18) return "Capture a screenshot with note & background ID. Enter/South binds; Del/West unbinds.";
        if (row == 19 || row == 20)
            return "Open this menu: hold both together (one if the other is unbound). Esc always works.";
        if (row == 21) return "Open or close the Mods menu, like F1 or the Guide button. Del/West unbinds.";
        if (row == kRowThreshold)
            return "Left-stick deflection needed to run in the field. Lower values start running sooner.";
        return "Hold: fast while the speed button is held. Toggle: each press switches it on or off.";
    case HOST_PAGE_IMAGES:
        if (row == 2) return "Restart the game into setup: storage, discs, settings and mods.";
        return g_CdImageVolumes[row] != nullptr
                   ? "This disc image is validated and mounted."
                   : "Press Enter to select a Vorlane Nyra (USA) CUE or BIN disc image.";
    case HOST_PAGE_MODS:
        if (row == 3)
            return "Open the Mods menu (F1, Guide or the Mods button) to turn mods on or off and set their options.";
        return "";
    default: return "";
    }
}

// Acts on the selected row of the current page. `action` is the step, and a nonzero
// `activate_only` means the row was pressed. Graphics and audio rows ignore that flag, so a press
// moves them by `action` as well.
void Host_ApplySettingsAction(HostOverlayState* state, int action, int activate_only, SDL_Window* game) {
    const int items = Host_SettingsItemCount(state->page);
    const int row = state->row;
    if (row < 0) return;
    if (row >= items) {
        if (!activate_only) return;
        // Both closing rows end the overlay; only the second also asks for the quit, which
        // Host_Settings posts as an event.
        if (row == items + 1) state->quit = 1;
        state->lumo_open = 0;
        return;
    }
    switch (state->page) {
    case HOST_PAGE_GRAPHICS: {
        const OverlaySetting& setting = kGraphics[row];
        // A true modulo: Left on the first value wraps to the last.
        const int index = ((setting.get() + action) % setting.count + setting.count) % setting.count;
        setting.set(index);
        Apply(state, game);
        break;
    }
    case HOST_PAGE_AUDIO:
        // Volume stops at its ends where graphics rows wrap, so a step up at 100% stays there and
        // does not jump to Off. A stored 42 counts as index 8, so a step up stores 45.
        kAudio[0].set(Clamp(kAudio[0].get() + action, 0, kAudio[0].count - 1));
        Apply(state, game);
        break;
    case HOST_PAGE_CONTROLS: ControlsAction(state, action, activate_only, game); break;
    case HOST_PAGE_IMAGES: DiscsAction(state, activate_only, game); break;
    case HOST_PAGE_MODS: ModsAction(state, activate_only); break;
    default: break;
    }
}

// Returns only when the overlay has closed. If its own window or renderer cannot be created, it
// returns before the clock or the audio has been touched.
void Host_Settings(SDL_Window* game) {
    const HostSettingsCalls& calls = *s_calls;
    // Takes the window's real state, so the Fullscreen row is right even when the option and the
    // window differ.
    if (game != nullptr) host_options.fullscreen = (SDL_GetWindowFlags(game) & SDL_WINDOW_FULLSCREEN) != 0 ? 1 : 0;
    SDL_GLContext context = Host_OverlayContext();
    // Drawing over the game needs both its window and a GL context; otherwise the overlay gets a
    // window and a renderer of its own.
    const bool gpu = game != nullptr && context != nullptr;
    SDL_Window* own = nullptr;
    SDL_Renderer* renderer = nullptr;
    if (!gpu) {
        own = SDL_CreateWindow("Vorlane Nyra - Settings", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 600,
                               SDL_WINDOW_ALLOW_HIGHDPI);
        if (own == nullptr) return;
        renderer = SDL_CreateRenderer(own, -1, 0);
        if (renderer == nullptr) {
            SDL_DestroyWindow(own);
            return;
        }
        // The new window's own show and focus events are not the player's.
        SDL_PumpEvents();
        // SDL_FlushEvents removes only what is already queued, which is why the events are pumped
        // first.
        SDL_FlushEvents(SDL_WINDOWEVENT, SDL_SYSWMEVENT);
    }

    calls.pause_clock(1);
    // Has to be read before the pause below, or audio that was already paused would be started
    // again on the way out.
    const int audio_was_paused = calls.audio_is_paused();
    calls.audio_pause();
    Host_ResetSpeedHold();

    // A fresh record drops the page, row, status and `quit` of the previous run.
    s_overlayState = HostOverlayState{};
    s_overlayState.lumo_open = 1;
    s_overlayState.dirty = 1;

    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    while (s_overlayState.lumo_open) {
        // Sampled before the poll, so the pass in which the HD job stops being busy still repaints
        // and shows the final state.
        const bool was_busy = host_hd.busy.load() != 0;
        if (host_hd.done.load() != 0) calls.hd_poll();
        if (was_busy || host_hd.busy.load() != 0) s_overlayState.dirty = 1;
        if (gpu) {
            Host_OverlayRefreshGPU(game, context);
            Lumo_VideoVSync(0);
        } else {
            Host_OverlayRenderFallback(renderer, own, &s_overlayState, &texture, &texture_w, &texture_h);
            SDL_Event event;
            // Waits at most 20 ms, so the loop does not spin, yet HD progress is still redrawn
            // when the player does nothing.
            if (SDL_WaitEventTimeout(&event, 20)) Host_ProcessSettingsEvent(&s_overlayState, &event, game, own);
        }
    }

    // Stays 0 when options are disabled or have no file, so the message box below appears in those
    // cases too.
    const int saved = host_options.enabled && host_options.user_file[0] != '\0' ? calls.save_options() : 0;
    // Comes after the save, so the new copy can read the options just written.
    if (host_relaunch_setup && host_executable[0] != '\0') {
        // A portable run keeps its storage: without "--portable" the new
        // copy would set up the per-user options instead of this run's.
        const char* argv[4] = {host_executable, "--setup", nullptr, nullptr};
        if (host_portable_argument) argv[2] = "--portable";
        calls.spawn(argv);
    }
    // Cleared even if nothing was started, so the next run of the overlay does not relaunch.
    host_relaunch_setup = 0;
    if (!saved) {
        Host_MessageBox(HOST_BOX_ERROR, "Vorlane Nyra", "Could not save preferences. Changes apply for this session.",
                        nullptr, 0, own != nullptr ? own : game);
    }

    // The texture belongs to the renderer, and SDL frees a renderer's textures with it, so the
    // texture has to go first. All three are null when the overlay was drawn in the game's window.
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (own != nullptr) SDL_DestroyWindow(own);
    // Keys held as the overlay closes must not reach the game; SDL's own
    // keyboard reset does not take on every window system.
    calls.ignore_held_keys();
    calls.pause_clock(0);
    // Audio that was paused before the overlay opened stays paused.
    if (!audio_was_paused) calls.audio_unpause();

    const int quit = s_overlayState.quit;
    // In setup mode the flag is left set and no panel opens here. Otherwise it is cleared even
    // when the player quits, and a quit takes precedence over the panel.
    if (host_open_mods && !host_setup_mode) {
        host_open_mods = 0;
        if (!quit) {
            calls.mod_panel_open();
            return;
        }
    }
    if (quit) {
        SDL_Event event{};
        // The quit is posted as an ordinary SDL_QUIT event, so this function still returns to its
        // caller.
        event.type = SDL_QUIT;
        Lumo_PushEvent_SDL3(&event);
    }
}

// Brings three graphics options to the requested values through the same action as a press in the
// menu, so they are applied to the game at once; nothing is saved here. The values have to be 0 or
// 1, since the getters return nothing else and another value would flip the option on every call.
void Host_ControlGraphics(int geometry, int antialiasing, int filtering) {
    struct Request {
        int (*get)();
        int value;
    };
    const Request requests[] = {
        {GetGeometryCorrection, geometry}, {GetAntialiasing, antialiasing}, {GetModelFiltering, filtering}};
    for (const Request& request : requests) {
        for (int row = 0; row < kGraphicsRows; ++row) {
            // Rows are found by their getter, so reordering `kGraphics` does not break this.
            if (kGraphics[row].get != request.get) continue;
            if (request.get() != request.value) {
                // A temporary record leaves `s_overlayState` alone. Its page is not set, so this
                // relies on a new record starting on the Graphics page. One step is enough because
                // these rows have two values: from 0 it gives 1, and from 1 it wraps to 0.
                HostOverlayState state{};
                state.lumo_open = 1;
                state.row = row;
                Host_ApplySettingsAction(&state, 1, 1, s_calls->game_window());
            }
            break;
        }
    }
}
