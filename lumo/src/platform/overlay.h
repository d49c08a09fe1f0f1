// The platform's window and the host overlay's hooks into event pumping and
// teardown.
#pragma once

struct SDL_Window;
union SDL_Event;

using LumoOverlayEventFilter = bool (*)(const SDL_Event* event);
using LumoOverlayEventFilter_SDL3 = LumoOverlayEventFilter;
using LumoOverlayEventCB_SDL3 = void (*)(const SDL_Event* event);
using LumoOverlayDestroyCB = void (*)();

// The platform's window; null before the platform has started or when headless.
SDL_Window* Lumo_GetWindow_SDL3();
// 1 borderless desktop fullscreen, 0 a window; 1 when the window is now in
// that state (without a window: only for windowed).
int Lumo_SetFullscreen_SDL3(int enabled);
// Every pumped event is offered to the filter first, on the game thread
// (true consumes it: nothing else sees it, quit and host keys included). The
// filter may pump again (an overlay running its own loop of frames); a quit
// seen by such a nested pump ends the process only when the outermost pump
// finishes. Returns the previous filter.
LumoOverlayEventFilter Lumo_SetOverlayEventFilter_SDL3(LumoOverlayEventFilter filter);
// Puts a copy of `event` back at the end of the queue (an overlay closing on
// a quit lets the game see it afterwards): 1, or 0 when the queue refused it.
int Lumo_PushEvent_SDL3(const SDL_Event* event);
// Keys held down now stop reaching the game and the overlays until they are
// released: their key-down events (auto-repeats, or presses that the window
// system reports again) are dropped and the pads read them as up. An overlay
// calls it as it closes, so that a key held then does nothing afterwards.
void Lumo_IgnoreHeldKeys_SDL3();
// 1 while the key (SDL scancode) belongs to an overlay: held when an overlay
// closed, or pressed into an overlay filter that took the press, and not
// released since. Input read outside the platform's pads (the game's own
// keyboard watch) reads such a key as up.
int Lumo_KeyIgnored_SDL3(int scancode);
// Drops the key presses and text input still queued (key releases stay, so
// that the pads see keys go up): a modal window of another program, such as
// a file dialog, must not leave the keys typed into it to the game.
void Lumo_DropKeyEvents_SDL3();
// The observer sees every event the filter let through, before the pump
// handles it. Returns the previous observer.
LumoOverlayEventCB_SDL3 Lumo_OverlayEvent_SDL3(LumoOverlayEventCB_SDL3 callback);
// Called by platform shutdown before the device and window go. Returns the
// previous callback.
LumoOverlayDestroyCB Lumo_OverlayDestroyCB(LumoOverlayDestroyCB callback);

// Copies at most 255 characters of `text` as the window title and shows it
// on the window when there is one.
void Lumo_SetTitle(const char* text);
// The window's size in physical pixels; 0 x 0 without a window. Either
// pointer may be null.
void Lumo_VideoGetDisplaySize(int* w, int* h);
// `window`'s size in physical pixels (any window, the hidden renderer's
// included); 0 x 0 for none. Either pointer may be null.
void Lumo_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h);
// The picture always fills the window's fitted rectangle: nothing to set.
void Lumo_VideoSetDrawArea();
