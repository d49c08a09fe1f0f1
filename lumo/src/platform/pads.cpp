// Host input as console pad frames: the keyboard (port 0) and up to 16
// gamepads in connection order (port n reads the n-th), with rebindable
// buttons shared by both ports.
#define LUMO_LOG_FILE "lumo/src/platform/pads"

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "libetc/libetc.h"
#include "lumo/log.h"
#include "platform/host_frame.h"
#include "platform/input.h"
#include "platform/overlay.h"

Gamepad gamepads[kMaxGamepads];
// L2 left trigger, R2 right trigger, L1/R1 shoulders, the face buttons by
// position, Select back, L3/R3 stick clicks, Start start, the d-pad.
int gamepad_p1[16] = {26, 27, 9, 10, 3, 1, 0, 2, 4, 7, 8, 6, 11, 14, 12, 13};
bool is_pads_init;

namespace {

constexpr int kPorts = 2;
constexpr int kPadButtons = 16;
constexpr int kInputLeftTrigger = 26;
constexpr int kInputRightTrigger = 27;
constexpr int kInputLast = 27;
// A trigger counts as pressed above this (of 0..32767).
constexpr int kTriggerThreshold = 8000;
constexpr uint16_t kL3R3 = (1u << 9) | (1u << 10);

KeyboardStateSource keyboard_state = SDL_GetKeyboardState;
// Keys held when an overlay closed, up for the game until released. SDL's
// own state is left alone: resetting it would make the window system's next
// auto-repeat of a held key look like a fresh press.
bool ignored_keys[SDL_NUM_SCANCODES];
// Keys whose press an overlay took (the mods panel's F1, which is also a pad
// button's key): up for the game until released. Unlike the keys above their
// presses still go to the overlays, which want every press of their keys.
bool taken_keys[SDL_NUM_SCANCODES];

bool ReadsUp(int scancode) {
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES && (ignored_keys[scancode] || taken_keys[scancode]);
}

// The host's gamepad subsystem was shut down (platform tear-down quits every
// subsystem): its handles are gone, and gamepad support must start again.
void ForgetClosedGamepads() {
    if (!is_pads_init || SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) return;
    std::memset(gamepads, 0, sizeof gamepads);
    is_pads_init = false;
}

bool InputDown(SDL_GameController* pad, int input) {
    if (input == kInputLeftTrigger || input == kInputRightTrigger) {
        const auto axis = input == kInputLeftTrigger ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        return SDL_GameControllerGetAxis(pad, axis) > kTriggerThreshold;
    }
    // The console's further buttons beyond the host's never read as pressed.
    if (input < 0 || input >= SDL_CONTROLLER_BUTTON_MAX) return false;
    return SDL_GameControllerGetButton(pad, SDL_GameControllerButton(input)) != 0;
}

// Pad buttons in console library order (bit 0 L2 .. bit 15 Left), 1 = down.
uint16_t Buttons(int port, SDL_GameController* pad) {
    if (!is_pads_init) {
        LUMO_LOGW("PadInit not called");
        return 0;
    }
    uint16_t buttons = 0;
    if (port == 0) {
        int count = 0;
        const uint8_t* keys = keyboard_state(&count);
        for (int b = 0; b < kPadButtons && keys != nullptr; ++b) {
            const uint64_t code = keyb_p1[b];
            if (code < uint64_t(count) && keys[code] && !ReadsUp(int(code))) buttons |= uint16_t(1u << b);
        }
    }
    if (pad != nullptr) {
        for (int b = 0; b < kPadButtons; ++b) {
            if (InputDown(pad, gamepad_p1[b])) buttons |= uint16_t(1u << b);
        }
    }
    return buttons;
}

// The high byte of a stick axis with 0x80 as centre.
uint8_t AxisByte(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    if (pad == nullptr) return 0x80;
    const uint16_t raw = uint16_t(SDL_GameControllerGetAxis(pad, axis));
    return uint8_t((raw >> 8) ^ 0x80);
}

void BuildFrame(int port, uint8_t* frame) {
    const uint8_t kind = Lumo_PadsSetKind(port, 0, LUMO_CTRL_QUERY_KIND);
    SDL_GameController* pad = gamepads[port].handle;
    // The keyboard is always there and belongs to port 0.
    const bool keyboard = port == 0;
    std::memset(frame, 0, LUMO_PAD_FRAME_BYTES);
    if (kind == LUMO_CTRL_DISCONNECTED || (pad == nullptr && !keyboard)) {
        std::memset(frame, 0xFF, LUMO_PAD_FRAME_BYTES);
        return;
    }
    frame[0] = 0;
    frame[1] = kind;
    switch (kind) {
        case LUMO_CTRL_MOUSE:
            frame[2] = 0xFF;
            frame[3] = 0xFC;
            break;
        case LUMO_CTRL_KEYBOARD:
            break;
        case LUMO_CTRL_DIGITAL_PAD:
        case LUMO_CTRL_ANALOG_STICK:
        case LUMO_CTRL_ANALOG_PAD: {
            uint16_t buttons = Buttons(port, pad);
            if (kind == LUMO_CTRL_ANALOG_STICK) buttons &= uint16_t(~kL3R3);
            frame[2] = uint8_t(~(buttons >> 8));
            frame[3] = uint8_t(~buttons);
            if (kind != LUMO_CTRL_DIGITAL_PAD) {
                frame[4] = AxisByte(pad, SDL_CONTROLLER_AXIS_RIGHTX);
                frame[5] = AxisByte(pad, SDL_CONTROLLER_AXIS_RIGHTY);
                frame[6] = AxisByte(pad, SDL_CONTROLLER_AXIS_LEFTX);
                frame[7] = AxisByte(pad, SDL_CONTROLLER_AXIS_LEFTY);
            }
            break;
        }
        default:
            LUMO_LOGW("unknown controller kind 0x%02X", unsigned(kind));
            break;
    }
}

}  // namespace

void MyPadInit(int) {
    ForgetClosedGamepads();
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0 && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        LUMO_LOGE("failed to initialize SDL_INIT_GAMEPAD");
        return;
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (SDL_IsGameController(i)) Pads_AddGamepad(i);
    }
    is_pads_init = true;
}

void Pads_AddGamepad(int device_index) {
    ForgetClosedGamepads();
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    int slot = -1;
    for (int i = 0; i < kMaxGamepads; ++i) {
        if (gamepads[i].handle == nullptr) {
            if (slot < 0) slot = i;
        } else if (gamepads[i].instance_id == id) {
            return;
        }
    }
    if (slot < 0) {
        LUMO_LOGE("too many gamepads connected");
        return;
    }
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (pad == nullptr) {
        LUMO_LOGE("failed to open gamepad %d", device_index);
        return;
    }
    Gamepad& g = gamepads[slot];
    g.instance_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    g.handle = pad;
    const char* name = SDL_GameControllerName(pad);
    std::snprintf(g.name, sizeof g.name, "%s", name != nullptr ? name : "");
    LUMO_LOGI("connected %s", g.name);
}

void Pads_RemoveGamepad(int32_t instance_id) {
    ForgetClosedGamepads();
    for (int i = 0; i < kMaxGamepads; ++i) {
        if (gamepads[i].handle == nullptr || gamepads[i].instance_id != instance_id) continue;
        SDL_GameControllerClose(gamepads[i].handle);
        // The next pads move up one port each.
        for (int j = i; j + 1 < kMaxGamepads; ++j) gamepads[j] = gamepads[j + 1];
        gamepads[kMaxGamepads - 1] = Gamepad{};
        return;
    }
    LUMO_LOGW("gamepad already removed");
}

void Lumo_PadsPoll() {
    for (int port = 0; port < kPorts; ++port) {
        PollEvents();
        ForgetClosedGamepads();
        uint8_t frame[LUMO_PAD_FRAME_BYTES];
        BuildFrame(port, frame);
        Lumo_PadsSet(port, frame, LUMO_PAD_FRAME_BYTES);
    }
}

int Lumo_GetGamepadBinding_SDL3(int button) {
    if (button < 0 || button >= kPadButtons) return -1;
    return gamepad_p1[button];
}

int Lumo_SetGamepadBinding_SDL3(int button, int input) {
    if (button < 0 || button >= kPadButtons || input < 0 || input > kInputLast) return -1;
    gamepad_p1[button] = input;
    return 0;
}

void Lumo_IgnoreHeldKeys_SDL3() {
    int count = 0;
    const uint8_t* keys = keyboard_state(&count);
    if (keys == nullptr) return;
    if (count > SDL_NUM_SCANCODES) count = SDL_NUM_SCANCODES;
    for (int i = 0; i < count; ++i)
        if (keys[i]) ignored_keys[i] = true;
}

void Pads_SetKeyTaken(int scancode, bool taken) {
    if (scancode >= 0 && scancode < SDL_NUM_SCANCODES) taken_keys[scancode] = taken;
}

int Lumo_KeyIgnored_SDL3(int scancode) { return ReadsUp(scancode) ? 1 : 0; }

bool Pads_KeyIgnored(int scancode) { return scancode >= 0 && scancode < SDL_NUM_SCANCODES && ignored_keys[scancode]; }

void Pads_KeyReleased(int scancode) {
    if (scancode >= 0 && scancode < SDL_NUM_SCANCODES) ignored_keys[scancode] = taken_keys[scancode] = false;
}

void Pads_ForgetIgnoredKeys() {
    std::memset(ignored_keys, 0, sizeof ignored_keys);
    std::memset(taken_keys, 0, sizeof taken_keys);
}

void Pads_SetKeyboardStateForTest(KeyboardStateSource source) {
    keyboard_state = source != nullptr ? source : SDL_GetKeyboardState;
}
