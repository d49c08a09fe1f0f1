// The host overlay: its state record, its presentation over the game (the
// renderer's overlay hooks) or in a window of its own, and its hold on input
// through the event pump's filter.
//
// The filter may run a modal loop of frames (the prompt, the settings pages)
// that pumps events again from inside the filter: the pump allows it, and a
// quit seen by such a nested pump only takes effect when the outermost pump
// finishes, so the loop closes with the quit recorded and the run then ends.
#pragma once

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_render.h>
#include <SDL2/SDL_video.h>

#include "boot/host/host_painter.h"
#include "platform/overlay.h"
#include "platform/render/overlay_gpu.h"

enum HostSettingsPage : int {
    HOST_PAGE_GRAPHICS = 0,
    HOST_PAGE_CONTROLS = 1,
    HOST_PAGE_AUDIO = 2,
    HOST_PAGE_IMAGES = 3,
    HOST_PAGE_MODS = 4,
};

enum HostBindDevice : int {
    HOST_BIND_KEYBOARD = 0,
    HOST_BIND_CONTROLLER = 1,
};

// The one overlay state record, cleared each time the settings pages, the
// prompt or the screenshot panel opens; only one of them is open at a time.
struct HostOverlayState {
    int lumo_open;          // 1 while shown; every handler closes it by writing 0
    int page;               // HostSettingsPage
    int row;                // selected row (the prompt's answer, the screenshot panel's row)
    int scroll;             // first visible scrolling row
    int stick_x, stick_y;   // last left-stick direction acted on (-1, 0, 1)
    int bind_device;        // HostBindDevice
    int capturing_binding;  // waiting for a key or button to bind
    int quit;               // the user chose to close the game
    int dirty;              // the surface must be repainted
    const char* status;     // transient help-box message, or null
    int prompt;             // the cutscene-skip prompt is shown
    int skip;               // the prompt's answer
    int screenshot;         // the screenshot panel is shown
    int save_shot;          // the screenshot panel's answer
    int tag_index, osk_open, osk_row, osk_col;
    char note[128];
    char bg_summary[128];
};

extern HostOverlayState s_overlayState;
// The current panel's place in the window, also used to map the pointer.
extern OverlayLayout s_overlayLayout;

// The callbacks that were installed before the overlay's, called in turn by it.
extern LumoOverlayInitCB s_prevOverlayInit;
extern LumoOverlayRenderCB s_prevOverlayRender;
extern LumoOverlayDestroyCB s_prevOverlayDestroy;

// The renderer's hooks, chained at start-up.
void Host_OverlayInitGPU(SDL_Window* window, SDL_GLContext context);
void Host_OverlayRenderGPU(int width, int height);
void Host_OverlayDestroyGPU();

// One pass of a modal loop over the game, before Lumo_VideoVSync(0) presents:
// lays out, repaints when needed and uploads.
void Host_OverlayRefreshGPU(SDL_Window* window, SDL_GLContext context);
// The GL context the overlay's resources belong to (the renderer's), or null
// before the renderer started.
SDL_GLContext Host_OverlayContext();
// One pass of a modal loop in a window of its own: paints the state's mode
// and presents it; the texture slots keep the streaming texture between passes.
void Host_OverlayRenderFallback(SDL_Renderer* renderer, SDL_Window* window, const HostOverlayState* state,
                                SDL_Texture** texture, int* textureW, int* textureH);
// Clears the own window to (12, 14, 18) and draws the last painted surface at
// `layout`, copying the surface first when `painted`.
void Host_PresentOverlaySurface(SDL_Renderer* renderer, SDL_Window* window, const OverlayLayout* layout, int painted,
                                SDL_Texture** texture, int* textureW, int* textureH);

// The event filter. True consumes the event.
bool Host_SettingsEvent(const SDL_Event* event);
// The open overlay's event handler; `fallback` is the own window or null.
void Host_ProcessSettingsEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game,
                               SDL_Window* fallback);
// Ends any fast-forward and sets the game speed back to 1.
void Host_ResetSpeedHold();

// One controller's hold of a binding; id 0 is a free entry.
struct HostPadHold {
    SDL_JoystickID id;
    int held;
};
inline constexpr int kHostPadHolds = 16;
// Speed-up: the multiple last set (1 normal), the Speed key down, toggle mode's
// fast-forward and its memory of the binding at the last event, and the
// controllers holding the Speed binding.
extern int host_speed;
extern int host_speed_key_held;
extern int host_speed_toggled;
extern int host_speed_was_held;
extern HostPadHold host_speed_pads[kHostPadHolds];

// The filter's steps that run before it looks at the event (a pending setup
// run of the settings overlay) and those for the overlay closed (focus pause,
// host bindings, speed-up); the latter returns whether the event is consumed.
void Host_RunPendingSetup();
bool Host_SettingsEventClosed(const SDL_Event* event);
// The handler's branches after its common quit and close handling, one for
// each thing the overlay shows.
void Host_ProcessPromptEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game, SDL_Window* fallback);
void Host_ProcessScreenshotEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game,
                                 SDL_Window* fallback);
void Host_ProcessCaptureEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game,
                              SDL_Window* fallback);
void Host_ProcessSettingsPageEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game,
                                   SDL_Window* fallback);

// Physical pixels per window unit of `window` (pixel width / window width);
// 0 when unknown.
float Host_WindowDensity(SDL_Window* window);
// A pointer position in `window`'s units to the overlay panel's design units
// (the window's pixel density, then the panel's place and scale); `window` may
// be null (no density).
void Host_OverlayPointToPanel(SDL_Window* window, float x, float y, float* dx, float* dy);
// Test seam: the density comes from `density` from now on; null restores the
// window's own.
using HostWindowDensityFn = float (*)(SDL_Window* window);
void Host_SetWindowDensityForTest(HostWindowDensityFn density);

// Painters of the overlay's modes.
void OverlayPaintPrompt(OverlaySurface* surface, const HostOverlayState* state, const OverlayLayout* layout);
void OverlayPaintScreenshot(OverlaySurface* surface, const HostOverlayState* state, const OverlayLayout* layout);
void OverlayPaint(const OverlayLayout* layout);
// The prompt's design size and its answer rows' tops, in design units.
inline constexpr float kPromptDesignW = 460.0f;
inline constexpr float kPromptDesignH = 264.0f;
inline constexpr float kPromptRowTops[2] = {112.0f, 158.0f};
// The prompt's answer row under a window position: 0 "Yes", 1 "No", -1 in
// the panel on no row, -2 outside the panel.
int Host_PromptRowAt(SDL_Window* window, float x, float y);
