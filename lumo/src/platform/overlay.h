// The platform's window and the host overlay's hooks into event pumping and
// teardown.
#pragma once

struct SDL_Window;
union SDL_Event;

using LumoOverlayEventFilter = bool (*)(const SDL_Event* event);
using LumoOverlayDestroyCB = void (*)();

// The platform's window; null before the platform has started or when headless.
SDL_Window* Lumo_GetWindow_SDL3();
// 1 borderless desktop fullscreen, 0 a window; 1 when the window is now in
// that state (without a window: only for windowed).
int Lumo_SetFullscreen_SDL3(int enabled);
// Every pumped event is offered to the filter first (true consumes it).
// Returns the previous filter.
LumoOverlayEventFilter Lumo_SetOverlayEventFilter_SDL3(LumoOverlayEventFilter filter);
// Called by platform shutdown before the device and window go. Returns the
// previous callback.
LumoOverlayDestroyCB Lumo_OverlayDestroyCB(LumoOverlayDestroyCB callback);
