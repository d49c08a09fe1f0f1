// Field pad mapping: the per-frame read of port 1's frame (host keyboard,
// gamepad or the harness's scheduled buttons), its mapping into the 32
// field-pad bits, the masking by game mode, the analog stick and the
// boot-display combination; and the host keyboard that builds port 1's frame.
#include "field/pad_map.h"

#include <SDL2/SDL_events.h>

#include <cstdlib>
#include <cstring>

#include "boot/field/game_state.h"
#include "field/harness.h"
#include "host/vn_hooks.h"
#include "libetc/libetc.h"
#include "lumo/gte.h"
#include "menu/menu.h"
#include "platform/input.h"
#include "platform/overlay.h"
#include "text/scene_code.h"

PadPacket g_PadPackets[2];
int32_t g_FieldRenderFlagTable[32];
uint32_t g_FieldPadBits;
uint32_t g_FieldPadPressed;
uint32_t g_FieldPadReleased;
uint32_t g_FieldPadLastFrame;
uint32_t g_FieldPadBitsPrevious;
int32_t g_FieldPadHeldFrameCounts[32];
// The host's options set the player's choice; this is their default.
int32_t g_FieldAnalogRunThreshold = 85;
uint32_t g_PadComboProgress;

// The boot-display combination, entered while the game is paused and Square
// (bit 31) is held, one newly pressed group a step: Up, Up, Down, Down, Left,
// Right, Left, Right, Triangle. Every step lies within the bits the check
// watches (0x7000007E: Select, Start, the four directions and the three other
// face buttons), so each can be entered.
const uint32_t g_PadComboSequence[kPadComboSteps] = {
    0x00000008u, 0x00000008u, 0x00000020u, 0x00000020u, 0x00000040u,
    0x00000010u, 0x00000040u, 0x00000010u, 0x10000000u,
};

namespace {

constexpr int kPadButtons = 16;
constexpr int kScancodes = 512;

// Field-pad bits.
constexpr uint32_t kBitRun = 1u << 0;
constexpr uint32_t kBitUp = 1u << 3;
constexpr uint32_t kBitRight = 1u << 4;
constexpr uint32_t kBitDown = 1u << 5;
constexpr uint32_t kBitLeft = 1u << 6;
constexpr uint32_t kBitsDirections = kBitUp | kBitRight | kBitDown | kBitLeft;
constexpr uint32_t kBitSquare = 1u << 31;
constexpr uint32_t kComboWatchedBits = 0x7000007Eu;

// Frame buttons (active high after the complement).
constexpr uint32_t kButtonCircle = 0x2000;
constexpr uint32_t kButtonCross = 0x4000;
constexpr uint16_t kButtonsDpad = 0x00F0;

// Default buttons of each field-pad bit; 0 where none.
constexpr int32_t kDefaultMasks[32] = {
    0x4000, 0x0001, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x1000,  // 0..7
    0x2000, 0x2000, 0x4000, 0,      0,      0x8000, 0,      0,       // 8..15
    0,      0,      0,      0,      0,      0,      0,      0,       // 16..23
    0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000,  // 24..31
};

// Keys of the 16 pad buttons in the console library's order (L2, R2, L1, R1,
// Triangle, Circle, Cross, Square, Select, L3, R3, Start, Up, Right, Down,
// Left): 1, 2, Q, E, C, Z, X, V, Tab, F1, F2, Return and the arrows.
constexpr int defaults[kPadButtons] = {30, 31, 20, 8, 6, 29, 27, 25, 43, 58, 59, 40, 82, 79, 81, 80};

enum : int {
    kPadCircle = 5,
    kPadCross = 6,
    kPadStart = 11,
    kPadUp = 12,
    kPadRight = 13,
    kPadDown = 14,
    kPadLeft = 15,
};

// A second key for a button, working while the button keeps its default key
// and the second key is bound to nothing.
struct KeyAlias {
    int button;
    int key;
};
constexpr KeyAlias aliases[] = {
    {kPadUp, 26},       // W
    {kPadRight, 7},     // D
    {kPadDown, 22},     // S
    {kPadLeft, 4},      // A
    {kPadCircle, 225},  // Left Shift
    {kPadCircle, 229},  // Right Shift
    {kPadCross, 44},    // Space
    {kPadStart, 88},    // keypad Enter
};

uint8_t held[kScancodes];
bool focused = true;
bool native_pad_poll = true;
bool initialized;

// Frame bit of a button in the console library's order: the library's bits
// are the frame's two bytes swapped.
constexpr uint16_t FrameBit(int button) { return static_cast<uint16_t>(1u << ((button + 8) & 15)); }

// A key an overlay has set aside (its press opened the mods panel, or it was
// held as an overlay closed) reads as up until it is released, like on the
// platform's own pads.
bool KeyHeld(int key) { return key > 0 && key < kScancodes && held[key] != 0 && !Lumo_KeyIgnored_SDL3(key); }

bool KeyBound(int key) {
    for (int i = 0; i < kPadButtons; ++i) {
        if (Lumo_GetKeyboardBinding_SDL3(i) == key) return true;
    }
    return false;
}

void InstallKeyDefaults() {
    if (initialized) return;
    for (int i = 0; i < kPadButtons; ++i) Lumo_SetKeyboardBinding_SDL3(i, defaults[i]);
    initialized = true;
}

// Port 1's frame from the keyboard: a digital pad, centred sticks.
void publish() {
    uint16_t pressed = 0;
    if (focused) {
        for (int i = 0; i < kPadButtons; ++i) {
            if (KeyHeld(Lumo_GetKeyboardBinding_SDL3(i))) pressed |= FrameBit(i);
        }
        for (const KeyAlias& alias : aliases) {
            if (KeyHeld(alias.key) && Lumo_GetKeyboardBinding_SDL3(alias.button) == defaults[alias.button] &&
                !KeyBound(alias.key)) {
                pressed |= FrameBit(alias.button);
            }
        }
    }
    PadPacket& pad = g_PadPackets[0];
    pad.header = kPadHeaderDigital;
    pad.buttons = static_cast<uint16_t>(~pressed);
    pad.rightX = pad.rightY = pad.leftX = pad.leftY = 0x80;
}

// Merges the gamepad of the console pad layer's port 0 into port 1's frame:
// either source presses; a deflected stick with no direction pressed makes
// the frame analog.
void MergeGamepad() {
    uint8_t raw[LUMO_PAD_FRAME_BYTES] = {};
    Lumo_PadsGet(0, raw, LUMO_PAD_FRAME_BYTES);
    PadPacket frame;
    static_assert(sizeof(frame) == LUMO_PAD_FRAME_BYTES);
    std::memcpy(&frame, raw, sizeof(frame));
    const uint8_t status = frame.header & 0xFF;
    const uint8_t kind = frame.header >> 8;
    if (status != 0 || (kind != LUMO_CTRL_DIGITAL_PAD && kind != LUMO_CTRL_ANALOG_PAD)) return;

    PadPacket& pad = g_PadPackets[0];
    pad.buttons &= frame.buttons;
    if (kind != LUMO_CTRL_ANALOG_PAD || (pad.buttons & kButtonsDpad) != kButtonsDpad) return;
    const auto outside = [](uint8_t v) { return v < 90 || v > 160; };
    if (outside(frame.leftX) || outside(frame.leftY)) {
        pad.header = kPadHeaderAnalog;
        pad.rightX = frame.rightX;
        pad.rightY = frame.rightY;
        pad.leftX = frame.leftX;
        pad.leftY = frame.leftY;
    }
}

// The boot-display combination, checked every paused frame on the mapped
// bits before masking.
void CheckCombination(uint32_t bits) {
    if (bits == 0) {
        g_PadComboProgress = 0;
        g_FieldPadBitsPrevious = 0;
        return;
    }
    if (bits & kBitSquare) {
        const uint32_t fresh = bits & ~g_FieldPadBitsPrevious & kComboWatchedBits;
        if (fresh != 0) {
            // A progress left out of range (by a mod) starts over rather than
            // reading past the sequence.
            if (g_PadComboProgress >= kPadComboSteps) g_PadComboProgress = 0;
            const uint32_t step = g_PadComboSequence[g_PadComboProgress];
            if ((fresh & step) == step) {
                ++g_PadComboProgress;
                if (g_PadComboProgress >= kPadComboSteps) {
                    g_SceneDispatchToken = static_cast<int32_t>(SCENE_CODE_BOOT_DISPLAY);
                    g_GameStateBlock.flags |= GSB_SCENE_CHANGE | GSB_BOOT_DISPLAY_COMBO;
                    // Entered: the next attempt starts from the first step.
                    g_PadComboProgress = 0;
                }
            } else {
                g_PadComboProgress = 0;
            }
        }
    } else {
        g_PadComboProgress = 0;
    }
    g_FieldPadBitsPrevious = bits;
}

// One face button acts at a time: the Circle-mapped group (bits 29, 9, 8)
// over the Cross-mapped group (30, 10, 0), over Triangle (28, 7), over
// Square (31).
uint32_t FacePriority(uint32_t bits) {
    const uint32_t before = bits;
    if (before & (1u << 28 | 1u << 7)) bits &= ~(1u << 31);
    if (before & (1u << 30 | 1u << 10 | 1u << 0)) bits &= ~(1u << 31 | 1u << 28 | 1u << 7);
    if (before & (1u << 29 | 1u << 9 | 1u << 8)) {
        bits &= ~(1u << 31 | 1u << 30 | 1u << 28 | 1u << 10 | 1u << 7 | 1u << 0);
    }
    return bits;
}

uint32_t MaskForMovie(uint32_t bits) {
    if (g_GameState.scene_audio.movie_index == 1) return FacePriority(bits & 0x60FFDB04u);
    return bits & 0x40FFD804u;
}

uint32_t MaskByGameState(uint32_t bits) {
    const uint32_t flags = g_GameState.flags;
    if (flags & GS_ROOM_START_CLEARS) {
        bits &= 0x40FFDC7Fu;
        if (flags & GS_MOVIE_OWNS_DISPLAY) bits = MaskForMovie(bits);
        return bits;
    }
    if (flags & GS_MOVIE_OWNS_DISPLAY) return MaskForMovie(bits);
    return FacePriority(bits);
}

// Directions (and the run bit) from the left stick of an analog frame.
uint32_t ApplyStick(uint32_t bits, const PadPacket& pad) {
    bits &= ~(kBitRun | kBitsDirections);
    const int x = pad.leftX;
    const int y = pad.leftY;
    if (MenuWidget_FindByModeAndSelectedBase(1, 0) != nullptr) {
        // A menu cursor moves only at full deflection.
        if (y <= 19) {
            bits |= kBitUp;
        } else if (y > 230) {
            bits |= kBitDown;
        }
        if (x <= 19) {
            bits |= kBitLeft;
        } else if (x > 230) {
            bits |= kBitRight;
        }
        return bits;
    }
    if (y <= 89) {
        bits |= kBitUp | (y <= 19 ? kBitRun : 0);
    } else if (y >= 161) {
        bits |= kBitDown | (y > 230 ? kBitRun : 0);
    }
    if (x <= 89) {
        bits |= kBitLeft | (x <= 19 ? kBitRun : 0);
    } else if (x >= 161) {
        bits |= kBitRight | (x > 230 ? kBitRun : 0);
    }
    if (!(g_GameStateBlock.flags & GSB_BATTLE)) {
        // Outside battle the run bit follows the stick's deflection against
        // the threshold, in percent of full (127).
        bits &= ~kBitRun;
        if (bits & kBitsDirections) {
            const int64_t dx = x - 128 < -127 ? -127 : x - 128;
            const int64_t dy = y - 128 < -127 ? -127 : y - 128;
            const int64_t threshold = g_FieldAnalogRunThreshold;
            if ((dx * dx + dy * dy) * 10000 >= threshold * threshold * 16129) bits |= kBitRun;
        }
    }
    return bits;
}

}  // namespace

int32_t* Boot_StoreTableEntry(uint32_t mask, int32_t value) {
    // The coprocessor counts leading sign bits, so a mask with bit 31 set is
    // placed directly.
    int entry = 31;
    if (!(mask & 0x80000000u)) {
        Lumo_GteDataWrite(30, mask);
        entry = 31 - static_cast<int>(Lumo_GteDataRead(31));
    }
    // A mask of 0 names no entry.
    if (entry >= 0) g_FieldRenderFlagTable[entry] = value;
    return g_FieldRenderFlagTable;
}

void Boot_BuildRenderFlagTable() {
    std::memset(g_FieldRenderFlagTable, 0, sizeof(g_FieldRenderFlagTable));
    g_FieldPadBits = 0;
    g_FieldPadPressed = 0;
    g_FieldPadReleased = 0;
    g_FieldPadLastFrame = 0;
    g_FieldPadBitsPrevious = 0;
    std::memset(g_FieldPadHeldFrameCounts, 0, sizeof(g_FieldPadHeldFrameCounts));
    for (int bit = 0; bit < 31; ++bit) {
        if (kDefaultMasks[bit] != 0) Boot_StoreTableEntry(1u << bit, kDefaultMasks[bit]);
    }
    g_FieldRenderFlagTable[31] = kDefaultMasks[31];
    g_GameStateBlock.flags |= GSB_NO_PAD_FRAME;
}

void Boot_InitHostBindings() { InstallKeyDefaults(); }

void Boot_ResetPadInput() {
    InstallKeyDefaults();
    const char* headless = std::getenv("LUMO_HEADLESS");
    native_pad_poll = headless == nullptr || headless[0] == '\0';
    if (g_BootHostActive) {
        PadInit(0);
        Lumo_PadsSetKind(0, 0, LUMO_CTRL_ANALOG_PAD);
    }
    // Removed first, so a second reset leaves one watch.
    Lumo_DelEventWatch(Boot_WatchPadEvent, nullptr);
    Lumo_AddEventWatch(Boot_WatchPadEvent, nullptr);
    std::memset(held, 0, sizeof(held));
    focused = true;
    std::memset(g_PadPackets, 0, sizeof(g_PadPackets));
    g_PadPackets[1].header = 0x00FF;
    publish();
}

int Boot_WatchPadEvent(void*, SDL_Event* event) {
    if (event == nullptr) return 1;
    switch (event->type) {
    case SDL_QUIT:
        focused = false;
        std::memset(held, 0, sizeof(held));
        break;
    case SDL_WINDOWEVENT:
        if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            focused = false;
            std::memset(held, 0, sizeof(held));
        } else if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            focused = true;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (focused) {
            const int code = event->key.keysym.scancode;
            if (code > 0 && code < kScancodes) held[code] = event->type == SDL_KEYDOWN ? 1 : 0;
        }
        break;
    default:
        break;
    }
    publish();
    return 1;
}

void Boot_HandlePadEvent(SDL_Event* event) { Boot_WatchPadEvent(nullptr, event); }

void Field_HandleStateTransition() {
    PadPacket& pad = g_PadPackets[0];

    // 1. Input source.
    if (g_BootHostActive) {
        if (native_pad_poll) {
            publish();
            if (focused) MergeGamepad();
        }
        if (g_BootHostPadEventCount != 0) {
            // A scheduled run sees only its own buttons.
            pad.header = kPadHeaderHarness;
            pad.buttons = static_cast<uint16_t>(~Boot_TakeHostButtons());
        }
    }

    // 2. Mods may rewrite the frames.
    vn_hook_dispatch(VN_HOOK_PAD_READ, nullptr);

    // 3. No pad: a running game pauses once (Start pressed), then nothing.
    uint32_t& mode = g_GameStateBlock.flags;
    if ((pad.header & 0xFF) != 0) {
        const bool running = (mode & (GSB_NO_PAD_FRAME | GSB_PAUSED)) == 0;
        mode |= GSB_NO_PAD_FRAME;
        g_FieldPadBits = g_FieldPadPressed = running ? 0x4u : 0u;
        g_FieldPadReleased = 0;
        return;
    }

    // 4. Only pads of the digital and analog families map.
    const uint8_t family = pad.header >> 12;
    if (family != 4 && family != 7) {
        g_FieldPadBits = g_FieldPadPressed = g_FieldPadReleased = 0;
        return;
    }

    // 5.
    mode &= ~GSB_NO_PAD_FRAME;
    g_FieldPadLastFrame = g_FieldPadBits;

    // 6. Buttons active high, Circle and Cross swapped.
    uint32_t buttons = static_cast<uint16_t>(~pad.buttons);
    buttons = (buttons & ~(kButtonCircle | kButtonCross)) | (buttons & kButtonCircle) << 1 |
              (buttons & kButtonCross) >> 1;

    // 7. Mods may change the buttons and this frame's run mask.
    int32_t runMask = g_FieldRenderFlagTable[0];
    VnHookPadMap payload{buttons, 0, &runMask};
    vn_hook_dispatch(VN_HOOK_PAD_MAP, &payload);
    buttons = payload.buttons;

    // 8. The table, with held counts.
    uint32_t bits = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t mask = static_cast<uint32_t>(bit == 0 ? runMask : g_FieldRenderFlagTable[bit]);
        if (mask & buttons) {
            bits |= 1u << bit;
            g_FieldPadHeldFrameCounts[bit] += 1;
        } else {
            g_FieldPadHeldFrameCounts[bit] = 0;
        }
    }

    // 9. The boot-display combination while paused.
    if (mode & GSB_PAUSED) CheckCombination(bits);

    // 10. What the current mode may see.
    bits = MaskByGameState(bits);

    // 11. The analog stick.
    if (family == 7) bits = ApplyStick(bits, pad);

    // 12.
    g_FieldPadPressed = bits & ~g_FieldPadLastFrame;
    g_FieldPadReleased = g_FieldPadLastFrame & ~bits;
    g_FieldPadBits = bits;
}

void Boot_ResetPadMapForTest() {
    initialized = false;
    std::memset(held, 0, sizeof(held));
    focused = true;
    native_pad_poll = true;
}
