// Host input as pad frames, on the host's virtual game controllers (no
// display needed): hot-plug order, the frames of every controller kind, the
// trigger threshold, the keyboard of port 0 and the button bindings.
#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "virtual_pad.h"
#include "libetc/libetc.h"
#include "lumo/log.h"
#include "platform/host_frame.h"
#include "platform/input.h"
#include "platform/overlay.h"

namespace inputtest {
namespace {

using Frame = std::vector<uint8_t>;

// ------------------------------------------------------------ bindings --

struct BindingCase {
    const char* name;
    bool keyboard;
    int button, value;
    int result;
};

class Bindings : public ::testing::TestWithParam<BindingCase> {
protected:
    void SetUp() override {
        for (int b = 0; b < 16; ++b) pads_[b] = Lumo_GetGamepadBinding_SDL3(b);
    }
    void TearDown() override {
        Lumo_ResetKeyboardBindingsForTest();
        for (int b = 0; b < 16; ++b) Lumo_SetGamepadBinding_SDL3(b, pads_[b]);
    }

private:
    int pads_[16];
};

TEST_P(Bindings, ChangedOnlyWhenAccepted) {
    const BindingCase& c = GetParam();
    auto get = c.keyboard ? Lumo_GetKeyboardBinding_SDL3 : Lumo_GetGamepadBinding_SDL3;
    auto set = c.keyboard ? Lumo_SetKeyboardBinding_SDL3 : Lumo_SetGamepadBinding_SDL3;
    std::vector<int> before;
    for (int b = 0; b < 16; ++b) before.push_back(get(b));
    EXPECT_EQ(set(c.button, c.value), c.result);
    for (int b = 0; b < 16; ++b) {
        const int expected = c.result == 0 && b == c.button ? c.value : before[size_t(b)];
        EXPECT_EQ(get(b), expected) << "button " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bindings,
    ::testing::Values(BindingCase{"key_first", true, 0, 4, 0}, BindingCase{"key_last", true, 15, 511, 0},
                      BindingCase{"key_escape", true, 6, 41, -1}, BindingCase{"key_zero", true, 6, 0, -1},
                      BindingCase{"key_512", true, 6, 512, -1}, BindingCase{"key_button_16", true, 16, 4, -1},
                      BindingCase{"key_button_negative", true, -1, 4, -1},
                      BindingCase{"pad_first", false, 0, 0, 0}, BindingCase{"pad_trigger", false, 15, 27, 0},
                      BindingCase{"pad_28", false, 3, 28, -1}, BindingCase{"pad_negative", false, 3, -1, -1},
                      BindingCase{"pad_button_16", false, 16, 2, -1},
                      BindingCase{"pad_button_negative", false, -1, 2, -1}),
    [](const ::testing::TestParamInfo<BindingCase>& info) { return std::string(info.param.name); });

TEST(BindingDefaults, GamepadFollowsTheConsoleLayout) {
    // L2, R2 the triggers; L1, R1 the shoulders; Triangle north, Circle east,
    // Cross south, Square west; Select back; L3, R3 the sticks; Start; d-pad.
    const int expected[16] = {26, 27, 9, 10, 3, 1, 0, 2, 4, 7, 8, 6, 11, 14, 12, 13};
    const int kept[16] = {Lumo_GetGamepadBinding_SDL3(0),  Lumo_GetGamepadBinding_SDL3(1),
                          Lumo_GetGamepadBinding_SDL3(2),  Lumo_GetGamepadBinding_SDL3(3),
                          Lumo_GetGamepadBinding_SDL3(4),  Lumo_GetGamepadBinding_SDL3(5),
                          Lumo_GetGamepadBinding_SDL3(6),  Lumo_GetGamepadBinding_SDL3(7),
                          Lumo_GetGamepadBinding_SDL3(8),  Lumo_GetGamepadBinding_SDL3(9),
                          Lumo_GetGamepadBinding_SDL3(10), Lumo_GetGamepadBinding_SDL3(11),
                          Lumo_GetGamepadBinding_SDL3(12), Lumo_GetGamepadBinding_SDL3(13),
                          Lumo_GetGamepadBinding_SDL3(14), Lumo_GetGamepadBinding_SDL3(15)};
    for (int b = 0; b < 16; ++b) EXPECT_EQ(kept[b], expected[b]) << "button " << b;
}

// ---------------------------------------------------- virtual gamepads --

std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}

void KeepLog(int, const char* message) { LogLines().push_back(message); }

bool Logged(const std::string& text) {
    for (const std::string& l : LogLines())
        if (l == text) return true;
    return false;
}

// Keys port 0 sees as down.
uint8_t g_keys[SDL_NUM_SCANCODES];
const uint8_t* FakeKeyboard(int* count) {
    if (count != nullptr) *count = SDL_NUM_SCANCODES;
    return g_keys;
}

class VirtualPads : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // A GPU failure injected by another test leaves a quit in the queue.
        SDL_FlushEvent(SDL_QUIT);
        SDL_AtomicSet(&quit_requested, 0);
        std::memset(g_keys, 0, sizeof g_keys);
        Pads_SetKeyboardStateForTest(FakeKeyboard);
        LogLines().clear();
        Lumo_LogSetObserverForTest(KeepLog);
        // The host drops controller input while none of its windows has the
        // keyboard focus, and the tests' window is hidden.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        MyPadInit(0);
        ASSERT_TRUE(is_pads_init) << SDL_GetError();
        ASSERT_EQ(gamepads[0].handle, nullptr) << "a gamepad is left from before";
        for (int port = 0; port < 2; ++port) kinds_[port] = Lumo_PadsSetKind(port, 0, LUMO_CTRL_DIGITAL_PAD);
    }

    void TearDown() override {
        while (!attached_.empty()) Detach(attached_.back());
        Lumo_PadsPoll();
        for (int port = 0; port < 2; ++port) Lumo_PadsSetKind(port, 0, kinds_[port]);
        Pads_SetKeyboardStateForTest(nullptr);
        Pads_ForgetIgnoredKeys();
        Lumo_LogSetObserverForTest(nullptr);
        is_pads_init = true;
        SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    }

    // A new virtual game controller, hot-plugged; its instance id.
    SDL_JoystickID Attach() {
        const int index = testenv::AttachVirtualPad("test pad");
        EXPECT_GE(index, 0) << SDL_GetError();
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        attached_.push_back(id);
        return id;
    }

    void Detach(SDL_JoystickID id) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
        std::erase(attached_, id);
    }

    static SDL_Joystick* Stick(SDL_JoystickID id) { return SDL_JoystickFromInstanceID(id); }

    static void Press(SDL_JoystickID id, SDL_GameControllerButton button, bool down) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(Stick(id), button, down ? 1 : 0), 0) << SDL_GetError();
    }
    static void Axis(SDL_JoystickID id, SDL_GameControllerAxis axis, int16_t value) {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(Stick(id), axis, value), 0) << SDL_GetError();
    }

    // Polls host input and returns the port's frame.
    static Frame Poll(int port) {
        Lumo_PadsPoll();
        Frame f(LUMO_PAD_FRAME_BYTES);
        Lumo_PadsGet(port, f.data(), LUMO_PAD_FRAME_BYTES);
        return f;
    }

    static int Connected() {
        int n = 0;
        while (n < kMaxGamepads && gamepads[n].handle != nullptr) ++n;
        return n;
    }

    std::vector<SDL_JoystickID> attached_;

private:
    LumoControllerKind kinds_[2] = {};
};

// Bytes 2..3 of a frame for pad buttons (console library bits) held down.
uint16_t FrameButtons(const Frame& f) { return uint16_t(~(f[2] << 8 | f[3])); }

constexpr uint16_t kCross = 1u << 6;
constexpr uint16_t kCircle = 1u << 5;
constexpr uint16_t kL2 = 1u << 0;
constexpr uint16_t kR2 = 1u << 1;
constexpr uint16_t kR3 = 1u << 10;
constexpr uint16_t kStart = 1u << 11;
constexpr uint16_t kLeft = 1u << 15;

TEST_F(VirtualPads, HotPlugOrderSetsThePorts) {
    const SDL_JoystickID first = Attach();
    const SDL_JoystickID second = Attach();
    Lumo_PadsPoll();
    ASSERT_EQ(Connected(), 2);
    EXPECT_EQ(gamepads[0].instance_id, first);
    EXPECT_EQ(gamepads[1].instance_id, second);
    EXPECT_TRUE(Logged("connected test pad"));

    Press(second, SDL_CONTROLLER_BUTTON_A, true);
    Press(first, SDL_CONTROLLER_BUTTON_B, true);
    Lumo_PadsPoll();
    Frame f0(34), f1(34);
    Lumo_PadsGet(0, f0.data(), 34);
    Lumo_PadsGet(1, f1.data(), 34);
    EXPECT_EQ(FrameButtons(f0), kCircle);
    EXPECT_EQ(FrameButtons(f1), kCross);
}

TEST_F(VirtualPads, RemovingPadZeroMovesPadOneUp) {
    const SDL_JoystickID first = Attach();
    const SDL_JoystickID second = Attach();
    const SDL_JoystickID third = Attach();
    Lumo_PadsPoll();
    ASSERT_EQ(Connected(), 3);
    Press(second, SDL_CONTROLLER_BUTTON_START, true);

    Detach(first);
    const Frame f0 = Poll(0);
    ASSERT_EQ(Connected(), 2);
    EXPECT_EQ(gamepads[0].instance_id, second);
    EXPECT_EQ(gamepads[1].instance_id, third);
    EXPECT_EQ(FrameButtons(f0), kStart);

    // The removal of an id no longer open is only reported.
    Pads_RemoveGamepad(first);
    EXPECT_TRUE(Logged("gamepad already removed"));
    EXPECT_EQ(Connected(), 2);
}

TEST_F(VirtualPads, SeventeenthPadIsRefused) {
    std::vector<SDL_JoystickID> ids;
    for (int i = 0; i < kMaxGamepads + 1; ++i) ids.push_back(Attach());
    Lumo_PadsPoll();
    EXPECT_EQ(Connected(), kMaxGamepads);
    EXPECT_TRUE(Logged("too many gamepads connected"));
    for (int i = 0; i < kMaxGamepads; ++i) EXPECT_EQ(gamepads[i].instance_id, ids[size_t(i)]) << "entry " << i;

    // A free entry takes the refused pad when it is announced again.
    Detach(ids[0]);
    Lumo_PadsPoll();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) Pads_AddGamepad(i);
    EXPECT_EQ(Connected(), kMaxGamepads);
    EXPECT_EQ(gamepads[kMaxGamepads - 1].instance_id, ids.back());
}

TEST_F(VirtualPads, KnownPadIsNotOpenedTwice) {
    Attach();
    Lumo_PadsPoll();
    ASSERT_EQ(Connected(), 1);
    MyPadInit(0);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) Pads_AddGamepad(i);
    EXPECT_EQ(Connected(), 1);
}

struct TriggerCase {
    int16_t raw;
    bool pressed;
};

class Triggers : public VirtualPads, public ::testing::WithParamInterface<TriggerCase> {};

// The host scales a virtual trigger from -32768..32767 to 0..32767: -16766
// reads 8000 (not above the threshold) and -16765 reads 8001.
TEST_P(Triggers, CountAboveThreshold) {
    const TriggerCase& c = GetParam();
    const SDL_JoystickID id = Attach();
    Lumo_PadsPoll();
    Axis(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, c.raw);
    Axis(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, c.raw);
    const Frame f = Poll(0);
    EXPECT_EQ(FrameButtons(f), c.pressed ? (kL2 | kR2) : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Triggers,
                         ::testing::Values(TriggerCase{-32768, false}, TriggerCase{-16766, false},
                                           TriggerCase{-16765, true}, TriggerCase{32767, true}));

struct KindCase {
    const char* name;
    uint8_t kind;
    Frame head;  // the first bytes; the rest must be 0 (or 0xFF when the head is all 0xFF)
    const char* warning;
};

class Kinds : public VirtualPads, public ::testing::WithParamInterface<KindCase> {};

// A pad with Cross, L3 and Left held, the right stick full left and up, the
// left stick centred right and down.
TEST_P(Kinds, FrameOfTheKind) {
    const KindCase& c = GetParam();
    const SDL_JoystickID id = Attach();
    Lumo_PadsPoll();
    Press(id, SDL_CONTROLLER_BUTTON_A, true);
    Press(id, SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    Press(id, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    Axis(id, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    Axis(id, SDL_CONTROLLER_AXIS_RIGHTY, -256);
    Axis(id, SDL_CONTROLLER_AXIS_LEFTX, 0);
    Axis(id, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    Lumo_PadsSetKind(0, 0, LumoControllerKind(c.kind));
    const Frame f = Poll(0);

    Frame expected = c.head;
    const uint8_t fill = c.head.size() == 34 ? 0xFF : 0;
    expected.resize(34, fill);
    EXPECT_EQ(f, expected);
    EXPECT_EQ(Logged(c.warning), c.warning[0] != '\0') << c.warning;
}

// Buttons down: Cross (bit 6), L3 (bit 9), Left (bit 15): byte 2 = ~0x82,
// byte 3 = ~0x40; without L3 byte 2 = ~0x80.
INSTANTIATE_TEST_SUITE_P(
    Cases, Kinds,
    ::testing::Values(KindCase{"digital", 0x41, {0x00, 0x41, 0x7D, 0xBF}, ""},
                      KindCase{"analog_stick_drops_L3_R3", 0x53, {0x00, 0x53, 0x7F, 0xBF, 0x00, 0x7F, 0x80, 0xFF}, ""},
                      KindCase{"analog_pad", 0x73, {0x00, 0x73, 0x7D, 0xBF, 0x00, 0x7F, 0x80, 0xFF}, ""},
                      KindCase{"mouse", 0x12, {0x00, 0x12, 0xFF, 0xFC, 0x00, 0x00}, ""},
                      KindCase{"keyboard", 0x96, {0x00, 0x96}, ""},
                      KindCase{"disconnected", 0xFF, Frame(34, 0xFF), ""},
                      KindCase{"unknown", 0x23, {0x00, 0x23}, "unknown controller kind 0x23"}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(VirtualPads, AnalogAxesAreCentredWithoutAGamepad) {
    Lumo_PadsSetKind(0, 0, LUMO_CTRL_ANALOG_PAD);
    const Frame f = Poll(0);
    const Frame head(f.begin(), f.begin() + 8);
    EXPECT_EQ(head, (Frame{0x00, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}));
}

TEST_F(VirtualPads, PortOneWithoutGamepadIsDisconnectedWhilePortZeroReadsTheKeyboard) {
    g_keys[keyb_p1[6]] = 1;  // Cross
    g_keys[keyb_p1[11]] = 1;  // Start
    Lumo_PadsPoll();
    Frame f0(34), f1(34);
    Lumo_PadsGet(0, f0.data(), 34);
    Lumo_PadsGet(1, f1.data(), 34);
    EXPECT_EQ(f1, Frame(34, 0xFF));
    Frame expected = {0x00, 0x41, 0xF7, 0xBF};
    expected.resize(34, 0);
    EXPECT_EQ(f0, expected);
}

// Port 0's keys and its gamepad add up; the gamepad of port 1 reads no keys.
// A key held while an overlay closes stays away from the game until it is
// released: its presses (the window system's auto-repeats, which may come as
// fresh presses) never reach the overlay filter or the pump, and the pad
// reads it as up; after its release it works as before. Keys not held then
// are untouched.
std::vector<SDL_Event>& SeenByFilter() {
    static std::vector<SDL_Event> events;
    return events;
}
bool RecordingFilter(const SDL_Event* e) {
    SeenByFilter().push_back(*e);
    return false;
}
bool FilterSawKey(uint32_t type, SDL_Scancode code) {
    for (const SDL_Event& e : SeenByFilter())
        if (e.type == type && e.key.keysym.scancode == code) return true;
    return false;
}
void PushKey(uint32_t type, SDL_Scancode code, uint8_t repeat) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
}

TEST_F(VirtualPads, KeysHeldWhenAnOverlayClosesAreSetAsideUntilReleased) {
    const auto start = SDL_Scancode(keyb_p1[11]);
    const auto circle = SDL_Scancode(keyb_p1[5]);
    g_keys[start] = 1;
    Lumo_IgnoreHeldKeys_SDL3();
    g_keys[circle] = 1;  // pressed afterwards: not set aside
    const LumoOverlayEventFilter previous = Lumo_SetOverlayEventFilter_SDL3(RecordingFilter);
    SeenByFilter().clear();

    PushKey(SDL_KEYDOWN, start, 1);
    PushKey(SDL_KEYDOWN, start, 0);
    PushKey(SDL_KEYDOWN, circle, 0);
    EXPECT_EQ(FrameButtons(Poll(0)), kCircle);
    EXPECT_FALSE(FilterSawKey(SDL_KEYDOWN, start));
    EXPECT_TRUE(FilterSawKey(SDL_KEYDOWN, circle));

    PushKey(SDL_KEYUP, start, 0);
    Lumo_PadsPoll();
    EXPECT_TRUE(FilterSawKey(SDL_KEYUP, start));
    SeenByFilter().clear();
    PushKey(SDL_KEYDOWN, start, 0);  // pressed again
    EXPECT_EQ(FrameButtons(Poll(0)), kCircle | kStart);
    EXPECT_TRUE(FilterSawKey(SDL_KEYDOWN, start));

    Lumo_SetOverlayEventFilter_SDL3(previous);
    Pads_ForgetIgnoredKeys();
}

TEST_F(VirtualPads, KeyboardAndGamepadCombineOnPortZeroOnly) {
    const SDL_JoystickID a = Attach();
    const SDL_JoystickID b = Attach();
    Lumo_PadsPoll();
    g_keys[keyb_p1[5]] = 1;  // Circle
    Press(a, SDL_CONTROLLER_BUTTON_A, true);
    Press(b, SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    Lumo_PadsPoll();
    Frame f0(34), f1(34);
    Lumo_PadsGet(0, f0.data(), 34);
    Lumo_PadsGet(1, f1.data(), 34);
    EXPECT_EQ(FrameButtons(f0), kCross | kCircle);
    EXPECT_EQ(FrameButtons(f1), kR3);
}

TEST_F(VirtualPads, RebindingMovesTheButton) {
    const SDL_JoystickID id = Attach();
    Lumo_PadsPoll();
    const int kept = Lumo_GetGamepadBinding_SDL3(11);
    ASSERT_EQ(Lumo_SetGamepadBinding_SDL3(11, 26), 0);  // Start on the left trigger
    Axis(id, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    const Frame f = Poll(0);
    Lumo_SetGamepadBinding_SDL3(11, kept);
    EXPECT_EQ(FrameButtons(f), kL2 | kStart);
}

// The console's further buttons beyond the host's (inputs 21..25) are never
// down, whatever the pad does.
TEST_F(VirtualPads, InputsBeyondTheHostsButtonsAreNeverDown) {
    const SDL_JoystickID id = Attach();
    Lumo_PadsPoll();
    const int kept = Lumo_GetGamepadBinding_SDL3(6);
    ASSERT_EQ(Lumo_SetGamepadBinding_SDL3(6, 21), 0);
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button)
        Press(id, SDL_GameControllerButton(button), true);
    const Frame f = Poll(0);
    Lumo_SetGamepadBinding_SDL3(6, kept);
    EXPECT_EQ(FrameButtons(f) & kCross, 0);
    EXPECT_EQ(FrameButtons(f) & kLeft, kLeft);
}

TEST_F(VirtualPads, WithoutPadInitNoButtonsAndAWarning) {
    is_pads_init = false;
    g_keys[keyb_p1[6]] = 1;
    const Frame f = Poll(0);
    EXPECT_EQ(FrameButtons(f), 0);
    EXPECT_EQ(f[1], 0x41);
    EXPECT_TRUE(Logged("PadInit not called"));
}

}  // namespace
}  // namespace inputtest
