// The keyboard keys of port 0's pad buttons, and the event watches through
// which input code outside the platform sees every event.
#include <SDL2/SDL_events.h>

#include <cstdint>

#include "platform/host_frame.h"
#include "platform/input.h"

namespace {

constexpr int kPadButtons = 16;
constexpr int kScancodeFirst = 1;
constexpr int kScancodeLimit = 512;
constexpr int kScancodeEscape = 41;

// W, E, Q, R, S, D, X, Z, Backspace, 1, 2, Return and the arrows; the game
// installs its own set at start.
constexpr uint64_t kDefaultKeys[kPadButtons] = {26, 8, 20, 21, 22, 7, 27, 29, 42, 30, 31, 40, 82, 79, 81, 80};

}  // namespace

// Read by the pad frames of port 0 (pads.cpp).
uint64_t keyb_p1[kPadButtons] = {26, 8, 20, 21, 22, 7, 27, 29, 42, 30, 31, 40, 82, 79, 81, 80};

int Lumo_GetKeyboardBinding_SDL3(int button) {
    if (button < 0 || button >= kPadButtons) return -1;
    return static_cast<int>(keyb_p1[button]);
}

int Lumo_SetKeyboardBinding_SDL3(int button, int scancode) {
    if (button < 0 || button >= kPadButtons) return -1;
    if (scancode < kScancodeFirst || scancode >= kScancodeLimit || scancode == kScancodeEscape) return -1;
    keyb_p1[button] = static_cast<uint64_t>(scancode);
    return 0;
}

void Lumo_ResetKeyboardBindingsForTest() {
    for (int i = 0; i < kPadButtons; ++i) keyb_p1[i] = kDefaultKeys[i];
}

void Lumo_AddEventWatch(LumoEventWatch watch, void* user) {
    if (watch != nullptr) SDL_AddEventWatch(watch, user);
}

void Lumo_DelEventWatch(LumoEventWatch watch, void* user) {
    if (watch != nullptr) SDL_DelEventWatch(watch, user);
}
