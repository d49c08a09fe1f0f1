// The host's hold on input: the pump's filter routes every event to the open
// overlay, and the overlay's handler deals with quitting and closing before
// the part for what the overlay shows.
#include <SDL2/SDL.h>

#include "boot/host/host_overlay.h"
#include "boot/host/host_settings.h"
#include "platform/overlay.h"
#include "platform/video.h"

HostOverlayState s_overlayState;

int host_speed = 1;
int host_speed_key_held;
int host_speed_toggled;
int host_speed_was_held;
HostPadHold host_speed_pads[kHostPadHolds];

namespace {

float WindowDensity(SDL_Window* window) {
    if (window == nullptr) return 0.0f;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    Lumo_GetWindowSizeInPixels(window, &pw, &ph);
    if (w <= 0 || pw <= 0) return 0.0f;
    return float(pw) / float(w);
}

HostWindowDensityFn s_density = WindowDensity;

// Changes of the window's size or scale and of the controllers present: the
// overlay is laid out again, and the pump keeps its own view of them.
bool ChangesLayout(const SDL_Event* e) {
    if (e->type == SDL_CONTROLLERDEVICEADDED || e->type == SDL_CONTROLLERDEVICEREMOVED) return true;
    if (e->type != SDL_WINDOWEVENT) return false;
    // A move to another display is the only sign SDL2 gives of a new scale.
    return e->window.event == SDL_WINDOWEVENT_RESIZED || e->window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
           e->window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED;
}

bool FromWindow(const SDL_Event* e, SDL_Window* window) {
    return window != nullptr && e->window.windowID == SDL_GetWindowID(window);
}

}  // namespace

float Host_WindowDensity(SDL_Window* window) { return s_density(window); }

void Host_OverlayPointToPanel(SDL_Window* window, float x, float y, float* dx, float* dy) {
    if (window != nullptr) {
        const float density = Host_WindowDensity(window);
        if (density > 0.0f) {
            x *= density;
            y *= density;
        }
    }
    const float scale = s_overlayLayout.scale > 0.0f ? s_overlayLayout.scale : 1.0f;
    *dx = (x - float(s_overlayLayout.x)) / scale;
    *dy = (y - float(s_overlayLayout.y)) / scale;
}

void Host_SetWindowDensityForTest(HostWindowDensityFn density) {
    s_density = density != nullptr ? density : WindowDensity;
}

bool Host_SettingsEvent(const SDL_Event* event) {
    Host_RunPendingSetup();
    if (!s_overlayState.lumo_open) return Host_SettingsEventClosed(event);
    if (ChangesLayout(event)) {
        s_overlayState.dirty = 1;
        return false;
    }
    Host_ProcessSettingsEvent(&s_overlayState, event, Lumo_GetWindow_SDL3(), nullptr);
    return true;
}

void Host_ProcessSettingsEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game,
                               SDL_Window* fallback) {
    if (event->type == SDL_QUIT) {
        state->quit = 1;
        state->lumo_open = 0;
        return;
    }
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_CLOSE) {
        // Closing the overlay's own window leaves the game running.
        if (!FromWindow(event, fallback)) state->quit = 1;
        state->lumo_open = 0;
        return;
    }
    if (state->prompt)
        Host_ProcessPromptEvent(state, event, game, fallback);
    else if (state->screenshot)
        Host_ProcessScreenshotEvent(state, event, game, fallback);
    else if (state->capturing_binding)
        Host_ProcessCaptureEvent(state, event, game, fallback);
    else
        Host_ProcessSettingsPageEvent(state, event, game, fallback);
}

void Host_ResetSpeedHold() {
    host_speed_key_held = 0;
    host_speed_toggled = 0;
    host_speed_was_held = 0;
    for (HostPadHold& pad : host_speed_pads) pad = HostPadHold{0, 0};
    const HostSettingsCalls& calls = Host_SettingsCalls();
    if (host_speed != 1 || calls.video_get_speed() != 1) {
        host_speed = 1;
        calls.video_set_speed(1);
    }
}
