// SDL events built as the platform layer delivers them, for tests that hand
// input straight to an event handler.
#pragma once

#include <SDL2/SDL.h>

namespace sdl_events {

inline SDL_Event Of(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// A key by its position on the keyboard.
inline SDL_Event Key(SDL_Scancode code, int repeat = 0, Uint32 type = SDL_KEYDOWN) {
    SDL_Event e = Of(type);
    e.key.keysym.scancode = code;
    e.key.repeat = static_cast<Uint8>(repeat);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// A key by the symbol it types.
inline SDL_Event KeySym(SDL_Keycode sym, int repeat = 0) {
    SDL_Event e = Of(SDL_KEYDOWN);
    e.key.keysym.sym = sym;
    e.key.repeat = static_cast<Uint8>(repeat);
    e.key.state = SDL_PRESSED;
    return e;
}

inline SDL_Event Pad(Uint8 button, Uint32 type = SDL_CONTROLLERBUTTONDOWN) {
    SDL_Event e = Of(type);
    e.cbutton.button = button;
    e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

inline SDL_Event Axis(Uint8 axis, int value) {
    SDL_Event e = Of(SDL_CONTROLLERAXISMOTION);
    e.caxis.axis = axis;
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}

inline SDL_Event Motion(int x, int y) {
    SDL_Event e = Of(SDL_MOUSEMOTION);
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

inline SDL_Event Click(int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 type = SDL_MOUSEBUTTONDOWN) {
    SDL_Event e = Of(type);
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
}

inline SDL_Event Wheel(int y) {
    SDL_Event e = Of(SDL_MOUSEWHEEL);
    e.wheel.y = y;
    return e;
}

inline SDL_Event WindowEvent(Uint8 id) {
    SDL_Event e = Of(SDL_WINDOWEVENT);
    e.window.event = id;
    return e;
}

}  // namespace sdl_events
