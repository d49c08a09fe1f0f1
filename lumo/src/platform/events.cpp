// The host event pump and the application lifecycle watch.
//
// The pump runs on the game thread once per presented frame (and once per pad
// poll). A host overlay sees every event first and may keep it for itself;
// what it lets through reaches its observer and then the pump: quit, window
// and display changes, the host keys and gamepad hot-plug. The process ends
// at the end of a pump that saw a quit, so the game never runs a frame after
// the player asked to leave; a stop signal (SIGTERM, SIGINT) ends it there
// too.
#define LUMO_LOG_FILE "lumo/src/platform/events"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "lumo/log.h"
#include "lumo/os.h"
#include "platform/audio.h"
#include "platform/host_frame.h"
#include "platform/input.h"
#include "platform/overlay.h"
#include "platform/render/gpu_internal.h"
#include "platform/timing.h"

SDL_atomic_t quit_requested;
SDL_atomic_t app_in_background;
SDL_atomic_t timing_reset_requested;
SDL_atomic_t resume_audio_on_foreground;
bool debug_show_vram;

namespace {

LumoOverlayEventFilter overlay_event_filter;
LumoOverlayEventCB_SDL3 overlay_event_cb;
LumoOverlayFrameCB overlay_frame_cb;
LumoOverlayDestroyCB overlay_destroy_cb;
int pump_depth;  // pumps running, the outermost counted first

constexpr LifecycleAudio kHostAudio = {Lumo_AudioPause, Lumo_AudioUnpause, Lumo_AudioIsPaused};
// Written by tests before the watch can run; the watch only reads it.
const LifecycleAudio* lifecycle_audio = &kHostAudio;

// SDL2 reports neither display-mode nor display-scale changes as events, so
// the pump compares the window's display with what it saw last.
struct SeenDisplay {
    SDL_Window* window;  // the window the values belong to (null: none seen)
    int w, h, refresh;
    double ratio;  // drawable width / window width
};
SeenDisplay seen_display;

double PixelRatio(SDL_Window* window) {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GL_GetDrawableSize(window, &pw, &ph);
    return ww > 0 && pw > 0 ? double(pw) / double(ww) : 1.0;
}

void CheckDisplay() {
    SDL_Window* window = sdl3_window;
    if (window == nullptr) {
        seen_display.window = nullptr;
        return;
    }
    SDL_DisplayMode mode{};
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) return;
    const double ratio = PixelRatio(window);
    if (seen_display.window != window) {
        seen_display = {window, mode.w, mode.h, mode.refresh_rate, ratio};
        return;
    }
    if (mode.w != seen_display.w || mode.h != seen_display.h || mode.refresh_rate != seen_display.refresh) {
        SDL_AtomicSet(&timing_reset_requested, 1);
    }
    const bool rescaled = ratio != seen_display.ratio;
    seen_display = {window, mode.w, mode.h, mode.refresh_rate, ratio};
    // The same physical size at the new density.
    if (rescaled) SetWindowSizeInPixels(wnd_size_in_pixels[0], wnd_size_in_pixels[1]);
}

void HandleKey(const SDL_KeyboardEvent& key) {
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_ESCAPE:
            SDL_AtomicSet(&quit_requested, 1);
            break;
        case SDL_SCANCODE_F6:
            debug_show_vram = !debug_show_vram;
            break;
        case SDL_SCANCODE_F4:
            if (key.repeat == 0) SetFullScreen(!is_fullscreen);
            break;
        default:
            break;
    }
}

void HandleWindow(const SDL_WindowEvent& window) {
    switch (window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            UpdateWindowSizeInPixels();
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            // Another display may run at another rate.
            SDL_AtomicSet(&timing_reset_requested, 1);
            break;
        default:
            break;
    }
}

void Handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            SDL_AtomicSet(&quit_requested, 1);
            break;
        case SDL_WINDOWEVENT:
            HandleWindow(event.window);
            break;
        case SDL_KEYDOWN:
            HandleKey(event.key);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            Pads_AddGamepad(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            Pads_RemoveGamepad(event.cdevice.which);
            break;
        default:
            break;
    }
}

// Going to the background: whether the audio was playing decides whether
// coming back resumes it.
void EnterBackground() {
    SDL_AtomicSet(&resume_audio_on_foreground, lifecycle_audio->is_paused() ? 0 : 1);
    SDL_AtomicSet(&app_in_background, 1);
    lifecycle_audio->pause();
}

// Offers `event` to the overlay filter. A key press the overlay takes is the
// overlay's until the key goes up: the pads read the key as up meanwhile, so
// a key that is both a pad button's and an overlay's (F1 opens the mods panel
// and is L3's default) never presses the button. The key is taken before the
// filter runs, since a filter may run a loop of frames of its own (the
// panel) in which the game must not see it held either.
bool OverlayTakes(const SDL_Event& event) {
    const bool press = event.type == SDL_KEYDOWN;
    const int code = press ? int(event.key.keysym.scancode) : 0;
    if (press) Pads_SetKeyTaken(code, true);
    if (overlay_event_filter(&event)) return true;
    // Let through: the key is the game's.
    if (press) Pads_SetKeyTaken(code, false);
    return false;
}

}  // namespace

void PollEvents() {
    // A host overlay may run a loop of its own inside the filter (the mods
    // panel), presenting frames and so pumping again from inside this pump.
    // Events are taken one at a time, so a nested pump simply goes on with
    // the queue; but a quit seen there must wait for the outermost pump: the
    // overlay still has to close and keep what the player changed first.
    ++pump_depth;
    CheckDisplay();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN && Pads_KeyIgnored(event.key.keysym.scancode)) continue;
        if (event.type == SDL_KEYUP) Pads_KeyReleased(event.key.keysym.scancode);
        if (overlay_event_filter != nullptr && OverlayTakes(event)) continue;
        if (overlay_event_cb != nullptr) overlay_event_cb(&event);
        Handle(event);
    }
    --pump_depth;
    if (pump_depth == 0 && SDL_AtomicGet(&quit_requested)) {
        QuitPlatform();
        std::exit(0);
    }
    // A stop signal ends the run here as a quit would, with the status of
    // the signal; an overlay's own loop closes first (it watches the same
    // request), so what the player changed in it is kept.
    if (pump_depth == 0 && Lumo_OsStopHere()) {
        QuitPlatform();
        Lumo_OsStopPoint();
    }
}

int Lumo_PushEvent_SDL3(const SDL_Event* event) {
    if (event == nullptr) return 0;
    SDL_Event copy = *event;
    return SDL_PushEvent(&copy) == 1 ? 1 : 0;
}

void Lumo_DropKeyEvents_SDL3() {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_KEYDOWN);
    SDL_FlushEvents(SDL_TEXTEDITING, SDL_TEXTINPUT);
}

LumoOverlayEventFilter Lumo_SetOverlayEventFilter_SDL3(LumoOverlayEventFilter filter) {
    LumoOverlayEventFilter previous = overlay_event_filter;
    overlay_event_filter = filter;
    return previous;
}

LumoOverlayEventCB_SDL3 Lumo_OverlayEvent_SDL3(LumoOverlayEventCB_SDL3 callback) {
    LumoOverlayEventCB_SDL3 previous = overlay_event_cb;
    overlay_event_cb = callback;
    return previous;
}

LumoOverlayFrameCB Lumo_OverlayFrameCB(LumoOverlayFrameCB callback) {
    LumoOverlayFrameCB previous = overlay_frame_cb;
    overlay_frame_cb = callback;
    return previous;
}

LumoOverlayFrameCB OverlayFrameCallback() { return overlay_frame_cb; }

LumoOverlayDestroyCB Lumo_OverlayDestroyCB(LumoOverlayDestroyCB callback) {
    LumoOverlayDestroyCB previous = overlay_destroy_cb;
    overlay_destroy_cb = callback;
    return previous;
}

int Lumo_QuitRequested() { return SDL_AtomicGet(&quit_requested) ? 1 : 0; }

void Events_SetLifecycleAudioForTest(const LifecycleAudio* audio) {
    lifecycle_audio = audio != nullptr ? audio : &kHostAudio;
}

int Sdl3Common_AppEventWatch(void*, SDL_Event* event) {
    if (event == nullptr) return 1;
    switch (event->type) {
        case SDL_APP_TERMINATING:
            SDL_AtomicSet(&quit_requested, 1);
            lifecycle_audio->pause();
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            EnterBackground();
            break;
        case SDL_APP_DIDENTERBACKGROUND:
            // Normally announced just before: keep what was remembered then.
            if (SDL_AtomicGet(&app_in_background)) {
                SDL_AtomicSet(&app_in_background, 1);
                lifecycle_audio->pause();
            } else {
                EnterBackground();
            }
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            SDL_AtomicSet(&app_in_background, 0);
            SDL_AtomicSet(&timing_reset_requested, 1);
            // Taken once, so a second foreground does not undo a pause the
            // game made in between.
            if (SDL_AtomicSet(&resume_audio_on_foreground, 0)) lifecycle_audio->unpause();
            break;
        default:
            break;
    }
    return 1;
}
