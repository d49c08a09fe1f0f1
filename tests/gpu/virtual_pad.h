// A virtual game controller with every button and axis of the host's
// controller layout, attached through SDL's virtual joystick driver (no
// device or display needed). Shared by the input tests and the pads
// benchmark.
#pragma once

#include <SDL2/SDL.h>

namespace testenv {

// Attaches one; its device index, or -1 (SDL_GetError() says why).
inline int AttachVirtualPad(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace testenv
