// What the host frame's three parts share: pacing (the vertical-blank count
// and the wait for the next blank), the event pump with the window, and the
// renderer's presentation. Each part owns the state it defines; the others
// read it, or write it where noted. Game thread only, except the four atomic
// flags, which the application lifecycle watch also writes.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

// ------------------------------------------------------------------ pacing --

// The console's blank rate: 59.94, or 50 for a PAL display mode (presentation
// stores it when the display mode changes), and 1000000 / rate.
extern double target_frame_rate;
extern double target_frame_time_us;
// Microseconds added to the next wait, within -5000..5000; presentation
// zeroes it when the rate changes.
extern double drift_compensation;
// Performance counter at the end of the previous paced frame; presentation
// restamps it when the rate changes.
extern uint64_t last_frame_time;
// Performance counter when the renderer finished its present (written by
// presentation, "stamp the finish time").
extern uint64_t finish_time;
// Set by pacing around a present that must not reach the window.
extern bool present_skip;
// Set by presentation when a frame really went to the window this present.
extern bool frame_presented;

// The pacing clock: performance counter ticks (and their rate), wall time in
// nanoseconds since the first reading, a high-resolution sleep. Tests inject
// their own; null restores the host's.
struct PacingClock {
    uint64_t (*perf_counter)();
    uint64_t (*perf_frequency)();
    uint64_t (*wall_ns)();
    void (*sleep_us)(uint64_t us);
};
void Pacing_SetClockForTest(const PacingClock* clock);
// The host's display refresh rate in Hz as pacing reads it (0 when unknown);
// tests inject one, null restores the real reading.
void Pacing_SetRefreshRateForTest(double (*refresh_hz)());
// The driver vsync request as pacing makes it (PlatformBackend_SetDriverVsync:
// true only when it is now on); tests inject one, null restores the
// renderer's.
void Pacing_SetDriverVsyncForTest(bool (*set_driver_vsync)(bool enable));
// Back to the start-up state, the seams kept (tests only).
void Pacing_ResetForTest();

// The performance counter of the pacing clock.
uint64_t Pacing_Now();
// True while the host clock is paused (nested pauses count once).
bool HostClockPaused();
// Called by presentation just before a present reaches the window.
void PaceDriverPresent();
// Chooses driver vsync or the frame limiter for `target_fps` (logged).
void ConfigureVSync(double target_fps);

// ------------------------------------------------------- events and window --

// Flags shared with the lifecycle watch (SDL atomics, 0 or 1).
extern SDL_atomic_t quit_requested;
extern SDL_atomic_t app_in_background;
extern SDL_atomic_t timing_reset_requested;
extern SDL_atomic_t resume_audio_on_foreground;

// The video-memory view (F6) replaces the display in the window.
extern bool debug_show_vram;
// The window is in borderless desktop fullscreen.
extern bool is_fullscreen;
// The window's size in physical pixels, as last read.
extern int wnd_size_in_pixels[2];

// Drains the event queue: the overlay filter and observer first, then quit,
// window and display changes, host keys and gamepad hot-plug. Ends the
// process with status 0 once a quit was asked for.
void PollEvents();
// Borderless desktop fullscreen (true) or a window; nothing when unchanged.
void SetFullScreen(bool on);
// Stores the size and resizes the window to it in physical pixels.
void SetWindowSizeInPixels(int w, int h);
// The largest rectangle of `aspect` centred in a window of w x h; the whole
// window when the aspect or the size is not positive.
SDL_Rect FitGameToWindow(double aspect, int w, int h);
// The picture's aspect ratio for a display of disp_w x disp_h pixels under
// the aspect option and the display ranges.
double GetCurrentGameAspectRatio(int disp_w, int disp_h);
// Each 15-bit pixel as R, G, B, A bytes: round(c x 255 / 31), alpha 0xFF
// with bit 15 set, else 0.
void ConvertRgb5551ToRgba8888(const uint16_t* src, uint8_t* dst, int pixels);
// A new buffer of w x h RGB triples read from the 24-bit picture at
// video-memory (x, y); null when the rectangle does not fit (or no memory).
// The caller frees it with free().
uint8_t* Sdl3Common_ReadRgb24(int x, int y, int w, int h);

// The host's frame callback, called by presentation once per present (also
// when nothing reached the window).
using LumoOverlayFrameCB = void (*)();
LumoOverlayFrameCB Lumo_OverlayFrameCB(LumoOverlayFrameCB callback);
LumoOverlayFrameCB OverlayFrameCallback();

// Reads the window's size in physical pixels into wnd_size_in_pixels
// (nothing without a window).
void UpdateWindowSizeInPixels();

// The audio calls of the lifecycle watch. Tests install their own; null
// restores the audio output's.
struct LifecycleAudio {
    void (*pause)();
    void (*unpause)();
    int (*is_paused)();
};
void Events_SetLifecycleAudioForTest(const LifecycleAudio* audio);

// An open gamepad; entries are kept in connection order without gaps, and
// port n reads entry n. `handle` null marks an empty entry (the host's
// instance ids start at 0).
struct Gamepad {
    SDL_JoystickID instance_id;
    SDL_GameController* handle;
    char name[128];
};
inline constexpr int kMaxGamepads = 16;
extern Gamepad gamepads[kMaxGamepads];
// Pad button 0..15 -> gamepad input: 0..25 buttons, 26 left trigger, 27
// right trigger.
extern int gamepad_p1[16];
// Keyboard scancode of each pad button of port 0.
extern uint64_t keyb_p1[16];
// Gamepad support was started (MyPadInit).
extern bool is_pads_init;
// Opens the gamepad at `device_index` unless it is already open.
void Pads_AddGamepad(int device_index);
// Closes the gamepad with `instance_id` and closes the gap behind it.
void Pads_RemoveGamepad(int32_t instance_id);
// Where port 0 reads the keyboard (SDL_GetKeyboardState's shape). Tests
// install their own; null restores the host's.
using KeyboardStateSource = const uint8_t* (*)(int* count);
void Pads_SetKeyboardStateForTest(KeyboardStateSource source);
// Keys that Lumo_IgnoreHeldKeys_SDL3 set aside: true while `scancode` is one
// of them; its release (key up) ends that.
bool Pads_KeyIgnored(int scancode);
// An overlay took the key's press (true) or let it through (false): while
// taken the pads read the key as up, but its key-down events still reach the
// overlays. Its release ends that too.
void Pads_SetKeyTaken(int scancode, bool taken);
void Pads_KeyReleased(int scancode);
// Forgets the keys set aside and taken.
void Pads_ForgetIgnoredKeys();

// -------------------------------------------------------------- presentation --

// The display state the window code and pacing read.
extern bool is_pal;
// Visible width from the horizontal display range ((end - start) / 10) and
// visible lines from the vertical one.
extern int set_disp_horiz;
extern int set_disp_vert;

// Presents one host frame (called by pacing once per vertical blank).
void PlatformBackend_Present();
// Asks for driver vertical sync (or its absence); true only when it is now on.
bool PlatformBackend_SetDriverVsync(bool enable);
