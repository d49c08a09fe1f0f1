// The cutscene-skip prompt's pointer mapping and input, the overlay's common
// quit and close handling, the filter while the overlay is open, the end of a
// fast-forward, and the question asked in a message box when the overlay
// cannot show.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/host/host_callbacks.h"
#include "boot/host/host_dialog.h"
#include "boot/host/host_overlay.h"
#include "env_fixture.h"
#include "platform/audio.h"
#include "platform/video.h"
#include "sdl_events.h"

namespace overlayprompttest {
namespace {

using namespace sdl_events;

// Restores the overlay's globals that a test touches.
class OverlayGlobals : public ::testing::Test {
protected:
    // Saves both globals before overwriting them, so TearDown can put back what was there. Each
    // test then starts from a value-initialised state and a known panel: scale 1, x from 100 to
    // below 560, y from 50 to below 314. The pointer cases that set no layout of their own count
    // on these numbers.
    void SetUp() override {
        state_ = s_overlayState;
        layout_ = s_overlayLayout;
        s_overlayState = HostOverlayState{};
        s_overlayLayout = OverlayLayout{1.0f, 100, 50, 460, 264};
    }
    void TearDown() override {
        s_overlayState = state_;
        s_overlayLayout = layout_;
        // Removes any density function a test installed, so that DensityTwo, for example, cannot
        // scale the coordinates of a later test.
        Host_SetWindowDensityForTest(nullptr);
    }

private:
    HostOverlayState state_;
    OverlayLayout layout_;
};

// A window pointer the density seam answers for; never dereferenced.
SDL_Window* FakeWindow() {
    // Static, so the address is non-null and the same on each call. The pointer is handed over
    // only while a density function is installed, and both of those ignore their argument.
    static int cell;
    return reinterpret_cast<SDL_Window*>(&cell);
}
float DensityTwo(SDL_Window*) { return 2.0f; }
// A density of 0 stands for "not known": the case that uses it expects the same row as with no
// window, so the coordinates count as pixels already.
float DensityUnknown(SDL_Window*) { return 0.0f; }

struct RowCase {
    OverlayLayout layout;
    HostWindowDensityFn density;  // null: no window given
    float x, y;
    // 0 is "Yes" and 1 is "No"; -1 is a point inside the panel but on neither row, -2 a point
    // outside the panel.
    int row;
};

using PromptRowAtTest = OverlayGlobals;

// Each edge is tested from both sides, because the ranges include their start and exclude their
// end. At scale 1 with the corner at (100, 50), window point (116, 162) is design point (16, 112),
// the first point of row 0; y 207.9 is still row 0 and y 208 is row 1.
TEST_F(PromptRowAtTest, MapsWindowPositionsToAnswerRows) {
    const OverlayLayout at1{1.0f, 100, 50, 460, 264};
    const OverlayLayout at2{2.0f, 10, 20, 920, 528};
    const OverlayLayout zero{0.0f, 100, 50, 460, 264};
    const OverlayLayout negative{-3.0f, 100, 50, 460, 264};
    const RowCase cases[] = {
        // Row edges: tops 112 and 158, the rows end before 204.
        {at1, nullptr, 116.0f, 162.0f, 0},
        {at1, nullptr, 116.0f, 161.9f, -1},
        {at1, nullptr, 116.0f, 207.9f, 0},
        {at1, nullptr, 116.0f, 208.0f, 1},
        {at1, nullptr, 116.0f, 253.9f, 1},
        {at1, nullptr, 116.0f, 254.0f, -1},
        // Columns 16 to below 444.
        {at1, nullptr, 115.9f, 170.0f, -1},
        {at1, nullptr, 543.9f, 170.0f, 0},
        {at1, nullptr, 544.0f, 170.0f, -1},
        // The panel: 460 x 264 from the layout's corner.
        {at1, nullptr, 100.0f, 50.0f, -1},
        {at1, nullptr, 99.9f, 60.0f, -2},
        {at1, nullptr, 559.9f, 313.9f, -1},
        {at1, nullptr, 560.0f, 60.0f, -2},
        {at1, nullptr, 200.0f, 314.0f, -2},
        {at1, nullptr, 200.0f, 49.9f, -2},
        // Scale 2: every design unit is two pixels.
        {at2, nullptr, 10.0f + 32.0f, 20.0f + 224.0f, 0},
        {at2, nullptr, 10.0f + 31.9f, 20.0f + 224.0f, -1},
        {at2, nullptr, 10.0f + 32.0f, 20.0f + 316.0f, 1},
        {at2, nullptr, 10.0f + 919.9f, 20.0f + 527.9f, -1},
        {at2, nullptr, 10.0f + 920.0f, 20.0f, -2},
        // A scale of 0 or below counts as 1.
        {zero, nullptr, 116.0f, 162.0f, 0},
        {negative, nullptr, 116.0f, 208.0f, 1},
        {negative, nullptr, 99.0f, 208.0f, -2},
        // Window units times the density are pixels.
        {at1, DensityTwo, 58.0f, 81.0f, 0},
        {at1, DensityTwo, 58.0f, 104.0f, 1},
        {at1, DensityTwo, 116.0f, 162.0f, -2},
        {at1, DensityUnknown, 116.0f, 162.0f, 0},
    };
    for (const RowCase& c : cases) {
        s_overlayLayout = c.layout;
        Host_SetWindowDensityForTest(c.density);
        // The window and the density function go together: a case without a density passes null,
        // so the fake pointer is never used without a function to answer for it.
        SDL_Window* window = c.density != nullptr ? FakeWindow() : nullptr;
        EXPECT_EQ(Host_PromptRowAt(window, c.x, c.y), c.row)
            << "scale " << c.layout.scale << " at " << c.x << ", " << c.y << (c.density ? " with a window" : "");
    }
}

// DensityTwo is installed to make a wrong use visible: doubled, the point would be (232, 324),
// below the panel's end at 314, and the result would be -2 instead of 0.
TEST_F(PromptRowAtTest, WithoutAWindowTheDensityIsNotAsked) {
    Host_SetWindowDensityForTest(DensityTwo);
    EXPECT_EQ(Host_PromptRowAt(nullptr, 116.0f, 162.0f), 0);
}


// One event given to an open prompt, with the selection before it and the expected state after it.
struct InputCase {
    const char* what;
    SDL_Event event;
    int row_before;
    // After: the row, whether the prompt is still open, the answer (when
    // closed), whether a repaint is asked for.
    int row;
    int open;
    // 1 skips the cutscene, 0 keeps watching, and -1 is the value the test puts in beforehand,
    // meaning that no answer was written.
    int skip;
    int dirty;
};

// Panel at (100, 50), scale 1: "Yes" at window y 162..207, "No" 208..253.
constexpr int kYesY = 170, kNoY = 220, kRowX = 200;

using PromptInputTest = OverlayGlobals;

// With two rows, up and down both amount to a toggle, so S on "No" wraps round to "Yes". Moves
// accept key repeats, but Return and Escape do not: a key still held down from earlier can shift
// the selection but cannot answer. A click answers by the row under the pointer, whatever row was
// selected, and a click outside the panel counts as "No".
TEST_F(PromptInputTest, KeysButtonsAndPointerAnswerOrMove) {
    const InputCase cases[] = {
        {"Up toggles", Key(SDL_SCANCODE_UP), 1, 0, 1, -1, 1},
        {"Down toggles", Key(SDL_SCANCODE_DOWN), 0, 1, 1, -1, 1},
        {"W toggles", Key(SDL_SCANCODE_W), 1, 0, 1, -1, 1},
        {"S toggles", Key(SDL_SCANCODE_S), 1, 0, 1, -1, 1},
        {"a repeated Down still toggles", Key(SDL_SCANCODE_DOWN, 1), 1, 0, 1, -1, 1},
        {"Up released does nothing", Key(SDL_SCANCODE_UP, 0, SDL_KEYUP), 1, 1, 1, -1, 0},
        {"Return on No keeps watching", Key(SDL_SCANCODE_RETURN), 1, 1, 0, 0, 0},
        {"Return on Yes skips", Key(SDL_SCANCODE_RETURN), 0, 0, 0, 1, 0},
        {"Space on Yes skips", Key(SDL_SCANCODE_SPACE), 0, 0, 0, 1, 0},
        {"keypad Enter on Yes skips", Key(SDL_SCANCODE_KP_ENTER), 0, 0, 0, 1, 0},
        {"a repeated Return is ignored", Key(SDL_SCANCODE_RETURN, 1), 0, 0, 1, -1, 0},
        {"Return released is ignored", Key(SDL_SCANCODE_RETURN, 0, SDL_KEYUP), 0, 0, 1, -1, 0},
        {"Escape keeps watching", Key(SDL_SCANCODE_ESCAPE), 0, 0, 0, 0, 0},
        {"a repeated Escape is ignored", Key(SDL_SCANCODE_ESCAPE, 1), 0, 0, 1, -1, 0},
        {"another key is ignored", Key(SDL_SCANCODE_Y), 1, 1, 1, -1, 0},
        {"South on Yes skips", Pad(SDL_CONTROLLER_BUTTON_A), 0, 0, 0, 1, 0},
        {"South on No keeps watching", Pad(SDL_CONTROLLER_BUTTON_A), 1, 1, 0, 0, 0},
        {"Start on Yes skips", Pad(SDL_CONTROLLER_BUTTON_START), 0, 0, 0, 1, 0},
        {"East keeps watching", Pad(SDL_CONTROLLER_BUTTON_B), 0, 0, 0, 0, 0},
        {"d-pad up toggles", Pad(SDL_CONTROLLER_BUTTON_DPAD_UP), 1, 0, 1, -1, 1},
        {"d-pad down toggles", Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 0, 1, 1, -1, 1},
        {"South released is ignored", Pad(SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLERBUTTONUP), 0, 0, 1, -1, 0},
        {"West is ignored", Pad(SDL_CONTROLLER_BUTTON_X), 1, 1, 1, -1, 0},
        {"d-pad left is ignored", Pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT), 1, 1, 1, -1, 0},
        {"the stick is ignored", Axis(SDL_CONTROLLER_AXIS_LEFTY, -32000), 1, 1, 1, -1, 0},
        {"the wheel is ignored", Wheel(1), 1, 1, 1, -1, 0},
        {"text input is ignored", Of(SDL_TEXTINPUT), 1, 1, 1, -1, 0},
        {"hovering Yes selects it", Motion(kRowX, kYesY), 1, 0, 1, -1, 1},
        {"hovering the selected row repaints nothing", Motion(kRowX, kNoY), 1, 1, 1, -1, 0},
        {"hovering off the rows changes nothing", Motion(kRowX, 100), 0, 0, 1, -1, 0},
        {"hovering outside changes nothing", Motion(10, 10), 0, 0, 1, -1, 0},
        {"a click on Yes skips", Click(kRowX, kYesY), 1, 1, 0, 1, 0},
        {"a click on No keeps watching", Click(kRowX, kNoY), 0, 0, 0, 0, 0},
        {"a click inside off the rows does nothing", Click(kRowX, 100), 0, 0, 1, -1, 0},
        {"a click at the panel's edge beside a row does nothing", Click(110, kYesY), 0, 0, 1, -1, 0},
        {"a click outside keeps watching", Click(10, 10), 0, 0, 0, 0, 0},
        {"a right click on Yes is ignored", Click(kRowX, kYesY, SDL_BUTTON_RIGHT), 1, 1, 1, -1, 0},
        {"a release on Yes is ignored", Click(kRowX, kYesY, SDL_BUTTON_LEFT, SDL_MOUSEBUTTONUP), 1, 1, 1, -1, 0},
    };
    for (const InputCase& c : cases) {
        HostOverlayState state{};
        state.lumo_open = 1;
        state.prompt = 1;
        state.row = c.row_before;
        // Neither answer produces -1, so an ignored event can be told apart from one that chose to
        // keep watching, which writes 0.
        state.skip = -1;
        // Both windows are null, so no density applies and the pointer coordinates are compared
        // directly with the layout from SetUp.
        Host_ProcessSettingsEvent(&state, &c.event, nullptr, nullptr);
        EXPECT_EQ(state.row, c.row) << c.what;
        EXPECT_EQ(state.lumo_open, c.open) << c.what;
        EXPECT_EQ(state.skip, c.skip) << c.what;
        // A repaint is asked for only when the selected row really changes. An event that closes
        // the prompt leaves this at 0, as does hovering the row that is already selected.
        EXPECT_EQ(state.dirty, c.dirty) << c.what;
        EXPECT_EQ(state.quit, 0) << c.what;
        // Closing clears lumo_open but leaves prompt set, so prompt alone does not tell whether
        // the question is still showing.
        EXPECT_EQ(state.prompt, 1) << c.what;
    }
}

// Real windows on the dummy video driver, for their identifiers.
class OverlayCloseTest : public OverlayGlobals {
protected:
    // The driver variable has to be set before SDL_InitSubSystem, which is when SDL picks its
    // video driver. env_ is a member, so it is constructed before this runs and sees the variable
    // as it was. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        OverlayGlobals::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        game_ = SDL_CreateWindow("game", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        own_ = SDL_CreateWindow("own", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(game_, nullptr) << SDL_GetError();
        ASSERT_NE(own_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        // Either window can still be null when SetUp stopped early. Both have to go before the
        // video subsystem is shut down.
        if (own_ != nullptr) SDL_DestroyWindow(own_);
        if (game_ != nullptr) SDL_DestroyWindow(game_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        OverlayGlobals::TearDown();
    }
    // Builds the close event by hand, with the window's real identifier, since the identifier is
    // all that tells a close of the game from a close of the overlay's own window.
    SDL_Event CloseOf(SDL_Window* window) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(window);
        return e;
    }

    testenv::SavedEnv env_{"SDL_VIDEODRIVER"};
    SDL_Window* game_ = nullptr;
    SDL_Window* own_ = nullptr;
};

// A quit request or a close of the game window ends the overlay and records a quit. Closing the
// overlay's own window ends only the overlay. The outcome is the same for the prompt, the
// screenshot and the settings.
TEST_F(OverlayCloseTest, QuitAndCloseRequestsCloseTheOverlay) {
    struct Case {
        const char* what;
        SDL_Event event;
        // The overlay's own window, or null when it is drawn over the game's window.
        SDL_Window* fallback;
        int prompt, screenshot;
        int quit;
    };
    const Case cases[] = {
        {"a quit request over the game", Of(SDL_QUIT), nullptr, 1, 0, 1},
        {"a quit request in the own window", Of(SDL_QUIT), own_, 0, 0, 1},
        {"closing the game window", CloseOf(game_), nullptr, 1, 0, 1},
        {"closing the game window beside the own one", CloseOf(game_), own_, 0, 1, 1},
        {"closing the own window", CloseOf(own_), own_, 0, 1, 0},
        {"closing the own window over the settings", CloseOf(own_), own_, 0, 0, 0},
        {"closing the own window from the prompt", CloseOf(own_), own_, 1, 0, 0},
    };
    for (const Case& c : cases) {
        HostOverlayState state{};
        state.lumo_open = 1;
        state.prompt = c.prompt;
        state.screenshot = c.screenshot;
        state.row = 0;  // "Yes": a prompt that took the event as an answer would skip
        Host_ProcessSettingsEvent(&state, &c.event, game_, c.fallback);
        EXPECT_EQ(state.lumo_open, 0) << c.what;
        EXPECT_EQ(state.quit, c.quit) << c.what;
        EXPECT_EQ(state.skip, 0) << c.what;
    }
}

// The event carries the game window's identifier, just like a close request, and differs only in
// its kind. Matching on the identifier alone would close the overlay here and record a quit.
TEST_F(OverlayCloseTest, OtherWindowEventsReachThePrompt) {
    SDL_Event shown = CloseOf(game_);
    shown.window.event = SDL_WINDOWEVENT_SHOWN;
    HostOverlayState state{};
    state.lumo_open = 1;
    state.prompt = 1;
    Host_ProcessSettingsEvent(&state, &shown, game_, nullptr);
    EXPECT_EQ(state.lumo_open, 1);
    EXPECT_EQ(state.quit, 0);
}


using OverlayFilterTest = OverlayGlobals;

// Events that can change the layout or the controllers ask for a repaint and are still passed on,
// so the result is false with dirty at 1. The others are consumed even when the prompt has no use
// for them: F4 changes nothing, yet goes no further.
TEST_F(OverlayFilterTest, WhileOpenLayoutChangesPassAndTheRestIsTaken) {
    struct Case {
        const char* what;
        SDL_Event event;
        bool consumed;
        int row;  // the prompt's row afterwards (it starts on "No")
        int dirty;
    };
    const Case cases[] = {
        {"a resize", WindowEvent(SDL_WINDOWEVENT_RESIZED), false, 1, 1},
        {"a pixel-size change", WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED), false, 1, 1},
        {"a move to another display", WindowEvent(SDL_WINDOWEVENT_DISPLAY_CHANGED), false, 1, 1},
        {"a controller added", Of(SDL_CONTROLLERDEVICEADDED), false, 1, 1},
        {"a controller removed", Of(SDL_CONTROLLERDEVICEREMOVED), false, 1, 1},
        {"a key the prompt takes", Key(SDL_SCANCODE_UP), true, 0, 1},
        {"a key the prompt ignores", Key(SDL_SCANCODE_F4), true, 1, 0},
        {"a window moved", WindowEvent(SDL_WINDOWEVENT_MOVED), true, 1, 0},
        {"a joystick added", Of(SDL_JOYDEVICEADDED), true, 1, 0},
        {"a controller button", Pad(SDL_CONTROLLER_BUTTON_Y), true, 1, 0},
    };
    for (const Case& c : cases) {
        // Host_SettingsEvent works on the global state, so it is rebuilt for each case; otherwise
        // the row and the dirty flag of one case would carry into the next.
        s_overlayState = HostOverlayState{};
        s_overlayState.lumo_open = 1;
        s_overlayState.prompt = 1;
        s_overlayState.row = 1;
        EXPECT_EQ(Host_SettingsEvent(&c.event), c.consumed) << c.what;
        EXPECT_EQ(s_overlayState.row, c.row) << c.what;
        EXPECT_EQ(s_overlayState.dirty, c.dirty) << c.what;
        EXPECT_EQ(s_overlayState.lumo_open, 1) << c.what;
    }
}

// The filter consumes the quit event, so the quit flag is what keeps the request. The row is on
// "Yes" to show that closing this way does not count as choosing it: skip stays 0.
TEST_F(OverlayFilterTest, AQuitWhileOpenClosesThePromptWithTheQuitRecorded) {
    s_overlayState.lumo_open = 1;
    s_overlayState.prompt = 1;
    s_overlayState.row = 0;
    const SDL_Event quit = Of(SDL_QUIT);
    EXPECT_TRUE(Host_SettingsEvent(&quit));
    EXPECT_EQ(s_overlayState.lumo_open, 0);
    EXPECT_EQ(s_overlayState.quit, 1);
    EXPECT_EQ(s_overlayState.skip, 0);
}

// prompt is set but lumo_open is not, which shows that lumo_open decides. Had the overlay handled
// them, Up would have moved the row to 0, the resize would have set dirty and the quit would have
// set quit.
TEST_F(OverlayFilterTest, WhileClosedTheOverlayTakesNothing) {
    for (const SDL_Event& e : {Key(SDL_SCANCODE_UP), WindowEvent(SDL_WINDOWEVENT_RESIZED), Of(SDL_QUIT)}) {
        s_overlayState = HostOverlayState{};
        s_overlayState.prompt = 1;
        s_overlayState.row = 1;
        Host_SettingsEvent(&e);
        EXPECT_EQ(s_overlayState.row, 1);
        EXPECT_EQ(s_overlayState.dirty, 0);
        EXPECT_EQ(s_overlayState.quit, 0);
    }
}

// The speed-up state and the game speed, restored afterwards.
class SpeedHoldTest : public ::testing::Test {
protected:
    // The speed is kept in two places, the game's own setting and the host's host_speed, and the
    // two can disagree, so both are saved along with the records of what is held.
    void SetUp() override {
        speed_ = Lumo_VideoGetSpeed();
        host_speed_ = host_speed;
        key_ = host_speed_key_held;
        toggled_ = host_speed_toggled;
        was_ = host_speed_was_held;
        for (int i = 0; i < kHostPadHolds; i++) pads_[i] = host_speed_pads[i];
    }
    void TearDown() override {
        Lumo_VideoSetSpeed(speed_);
        host_speed = host_speed_;
        host_speed_key_held = key_;
        host_speed_toggled = toggled_;
        host_speed_was_held = was_;
        for (int i = 0; i < kHostPadHolds; i++) host_speed_pads[i] = pads_[i];
    }
    // Fills the first entry, one in the middle and the last, so a reset that stops short is
    // noticed. Entry 5 has an id but is not held: its id must be cleared too. Index 5 requires
    // kHostPadHolds to be at least 6.
    void HoldEverything() {
        host_speed_key_held = 1;
        host_speed_toggled = 1;
        host_speed_was_held = 1;
        host_speed_pads[0] = HostPadHold{7, 1};
        host_speed_pads[5] = HostPadHold{9, 0};
        host_speed_pads[kHostPadHolds - 1] = HostPadHold{12, 1};
    }
    void ExpectNothingHeld() {
        EXPECT_EQ(host_speed_key_held, 0);
        EXPECT_EQ(host_speed_toggled, 0);
        EXPECT_EQ(host_speed_was_held, 0);
        for (int i = 0; i < kHostPadHolds; i++) {
            EXPECT_EQ(host_speed_pads[i].id, 0) << "entry " << i;
            EXPECT_EQ(host_speed_pads[i].held, 0) << "entry " << i;
        }
    }

private:
    uint32_t speed_ = 1;
    int host_speed_ = 1, key_ = 0, toggled_ = 0, was_ = 0;
    HostPadHold pads_[kHostPadHolds] = {};
};

// With host 1 and game 4, a reset that looked only at host_speed would leave the game running at
// 4; host 2 with game 1 is the reverse. The 1 and 1 case shows that the holds are cleared even
// when no fast-forward is running.
TEST_F(SpeedHoldTest, EndsAFastForwardWhicheverSideKnowsOfIt) {
    struct Case {
        int host;
        uint32_t game;
    };
    // The host's record, the game's speed, or both away from 1.
    for (const Case c : {Case{3, 3}, Case{2, 1}, Case{1, 4}, Case{1, 1}}) {
        // A result of 0 means the speed was accepted; without that the case would not start from
        // the state it describes.
        ASSERT_EQ(Lumo_VideoSetSpeed(c.game), 0);
        host_speed = c.host;
        HoldEverything();
        Host_ResetSpeedHold();
        EXPECT_EQ(host_speed, 1) << c.host << " / " << c.game;
        EXPECT_EQ(Lumo_VideoGetSpeed(), 1u) << c.host << " / " << c.game;
        ExpectNothingHeld();
    }
}

// The question in a message box: the box's contents and the answers.
struct Box {
    HostBoxKind kind;
    std::string title, text;
    std::vector<HostBoxButton> buttons;
    // Own copies of the button texts, so the checks made after the call do not depend on how long
    // the caller's strings live.
    std::vector<std::string> labels;
    SDL_Window* parent;
};
std::vector<Box> s_boxes;
// What RecordBox returns: the id of the button pressed, or -1 for a box that was closed or not
// shown. Set it before asking the question.
int s_boxAnswer;

// Takes the place of the real message box: it records what would have been shown and returns at
// once with the prepared answer, so nothing waits for a user.
int RecordBox(HostBoxKind kind, const char* title, const char* text, const HostBoxButton* buttons, int count,
              SDL_Window* parent) {
    Box box{kind, title, text, {}, {}, parent};
    for (int i = 0; i < count; i++) {
        box.buttons.push_back(buttons[i]);
        box.labels.push_back(buttons[i].text);
    }
    s_boxes.push_back(box);
    return s_boxAnswer;
}

class SkipBoxTest : public OverlayGlobals {
protected:
    // Installs the recorder before the test body runs, so that the question never opens a real
    // box. The base SetUp comes first and leaves the overlay closed, which the test checks again
    // at the end.
    void SetUp() override {
        OverlayGlobals::SetUp();
        s_boxes.clear();
        Host_SetMessageBoxForTest(RecordBox);
        speed_ = Lumo_VideoGetSpeed();
    }
    void TearDown() override {
        Host_SetMessageBoxForTest(nullptr);
        // Without an audio device the question finds the audio paused and
        // leaves the pause it added: take it back, as no audio was paused here.
        Lumo_AudioUnpause();
        Lumo_VideoSetSpeed(speed_);
        host_speed = 1;
        // Empties SDL's event queue, so nothing left over from the question reaches a later test.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        OverlayGlobals::TearDown();
    }
    uint32_t speed_ = 1;
};

// Starts each case in a fast-forward at speed 3 on both sides, asks the question, then checks the
// answer, the recorded box, the speed and the overlay's state. The speed has to be 1 afterwards
// for each answer, including a skip.
TEST_F(SkipBoxTest, WithoutTheOverlayTheBoxAsks) {
    struct Case {
        int answer;
        int skip;
    };
    // "Yes" skips; "No", a closed box and a box not shown keep watching.
    for (const Case c : {Case{1, 1}, Case{0, 0}, Case{-1, 0}}) {
        s_boxes.clear();
        s_boxAnswer = c.answer;
        ASSERT_EQ(Lumo_VideoSetSpeed(3), 0);
        host_speed = 3;
        EXPECT_EQ(Host_ConfirmMovieSkip(), c.skip) << "answer " << c.answer;
        // Fatal on purpose: the next line reads the first entry, which would be out of bounds if
        // no box had been asked for. It also catches the question being asked twice.
        ASSERT_EQ(s_boxes.size(), 1u);
        const Box& box = s_boxes[0];
        EXPECT_EQ(box.kind, HOST_BOX_INFORMATION);
        EXPECT_EQ(box.title, "Vorlane Nyra - Skip cutscene");
        EXPECT_EQ(box.text, "Do you want to skip the cutscene?");
        // "No" first: a desktop dialog program gives Return to the first.
        ASSERT_EQ(box.buttons.size(), 2u);
        EXPECT_EQ(box.buttons[0].id, 0);
        EXPECT_EQ(box.labels[0], "No");
        // Both defaults sit on "No", so pressing Return or Escape without reading keeps the
        // cutscene playing.
        EXPECT_EQ(box.buttons[0].flags, HOST_BOX_RETURN_DEFAULT | HOST_BOX_ESCAPE_DEFAULT);
        EXPECT_EQ(box.buttons[1].id, 1);
        EXPECT_EQ(box.labels[1], "Yes");
        EXPECT_EQ(box.buttons[1].flags, 0);
        // The fast-forward ended before the question and does not come back.
        EXPECT_EQ(Lumo_VideoGetSpeed(), 1u);
        EXPECT_EQ(host_speed, 1);
        // The overlay was not opened.
        EXPECT_EQ(s_overlayState.lumo_open, 0);
        EXPECT_EQ(s_overlayState.prompt, 0);
    }
}

}  // namespace
}  // namespace overlayprompttest
