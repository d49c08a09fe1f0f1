// The settings overlay's input: the filter's regimes while the overlay is
// closed (focus pause, Escape, the Settings chord on keys and controllers,
// the Screenshot and Speed bindings with their trigger thresholds), binding
// capture with its swaps and refusals, clearing, the pointer and the wheel,
// and the modal run's pause, save, relaunch, error box and mods panel.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "boot/host/host_settings.h"
#include "env_fixture.h"
#include "sdl_events.h"
#include "settings_fixture.h"

namespace settingsinputtest {
namespace {

using namespace sdl_events;
using settingstest::SettingsTest;
using settingstest::W;

// The base event comes from the shared Pad helper and only the controller's id is stamped on. The
// filter keeps its holds per controller, so tests with several controllers tell them apart by this
// field alone. No controller with that id has to be open unless the code under test reads live
// state, as the Settings chord does.
SDL_Event PadOf(SDL_JoystickID id, Uint8 button, Uint32 type = SDL_CONTROLLERBUTTONDOWN) {
    SDL_Event e = Pad(button, type);
    e.cbutton.which = id;
    return e;
}

// The value goes into the event raw, with no scaling, so a test can sit exactly on a threshold:
// 16000 and 16001 arrive as written. SetAxis below goes through SDL's mapping and cannot promise
// that.
SDL_Event AxisOf(SDL_JoystickID id, Uint8 axis, int value) {
    SDL_Event e = Axis(axis, value);
    e.caxis.which = id;
    return e;
}

// In a removal event SDL's `which` is the instance id, the same number the button and axis events
// carry, so the filter can match it to a hold it has recorded.
SDL_Event RemovedOf(SDL_JoystickID id) {
    SDL_Event e = Of(SDL_CONTROLLERDEVICEREMOVED);
    e.cdevice.which = id;
    return e;
}

// Real windows and controllers on SDL's dummy drivers.
class SdlSettingsTest : public SettingsTest {
protected:
    // The base SetUp runs first because it saves the globals and resets the recorded world;
    // whatever a derived fixture sets has to come after it. A failed ASSERT here skips the test
    // body, but googletest still calls TearDown, which therefore has to cope with a window that
    // was not created.
    void SetUp() override {
        SettingsTest::SetUp();
        // SDL picks its video driver while the subsystem starts, so the variable has to be set
        // before SDL_InitSubSystem; set later it would have no effect on this run.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The hidden window never has focus: the virtual controllers' input
        // would be dropped as meant for another program.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // The window stays hidden: the tests need only its pointer, which the seam hands out as
        // the game window, and its id, which window events are matched against.
        game_ = SDL_CreateWindow("game", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(game_, nullptr) << SDL_GetError();
        // Starting SDL and creating a window can queue events of their own. They are dropped so
        // that the later checks of the queue see only what a test caused.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Undoes SetUp and AddPad from the inside out: controllers are closed before their virtual
    // devices are detached, and all SDL objects go before the subsystems quit. The queue is
    // emptied so that a quit pushed by one test cannot end the next one's modal run. The base
    // TearDown comes last and puts the options and globals back.
    void TearDown() override {
        for (SDL_GameController* pad : pads_) SDL_GameControllerClose(pad);
        for (int index : virtuals_) SDL_JoystickDetachVirtual(index);
        if (game_ != nullptr) SDL_DestroyWindow(game_);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
        SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
        SettingsTest::TearDown();
    }
    // Stamps the event with the real window's id, whether or not the test has told the seam about
    // that window. A test can thus send a focus event for the game's window while W().window is
    // still null.
    SDL_Event WindowOf(Uint8 id) {
        SDL_Event e = WindowEvent(id);
        e.window.windowID = SDL_GetWindowID(game_);
        return e;
    }
    // A virtual controller; its instance id.
    SDL_JoystickID AddPad() {
        // The counts are SDL's full controller enums with no hats, so SetButton and SetAxis can
        // use the controller's button and axis numbers directly as the virtual joystick's indices.
        // The result is a device index, negative on failure.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        // ASSERT cannot be used in a function that returns a value, so a failure here does not
        // stop the test. Callers check HasFailure() right after AddPad for that reason.
        EXPECT_GE(index, 0) << SDL_GetError();
        virtuals_.push_back(index);
        SDL_GameController* pad = SDL_GameControllerOpen(index);
        EXPECT_NE(pad, nullptr) << SDL_GetError();
        pads_.push_back(pad);
        // The device index is good for opening and detaching, but events and
        // SDL_GameControllerFromInstanceID go by the instance id, so that is what the tests get.
        return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    }
    // `pad` is the position in pads_, in the order of the AddPad calls, not an instance id. The
    // update is what carries the new value into the state that SDL_GameControllerGetButton reads.
    // The filter does not hear of the change from this call: the test has to hand it a matching
    // event afterwards.
    void SetButton(size_t pad, int button, int down) {
        SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(pads_[pad]), button, Uint8(down));
        SDL_GameControllerUpdate();
    }
    // A trigger reads about 0..32767 from the virtual axis's full range (one
    // off here and there: the tests keep away from the thresholds).
    void SetAxis(size_t pad, int axis, int value) {
        // Stretches 0..32767 over the signed 16-bit range: 0 becomes -32768, 20000 becomes 7232
        // and 32767 becomes 32766. SDL maps that back to about the value passed in. Values outside
        // 0..32767 would not fit the cast.
        SDL_JoystickSetVirtualAxis(SDL_GameControllerGetJoystick(pads_[pad]), axis, Sint16(2 * value - 32768));
        SDL_GameControllerUpdate();
    }
    // Pumps first so that anything pending reaches the queue, then counts the quit events without
    // taking them: with a null buffer SDL_PeepEvents only counts. The quit stays queued, so a test
    // that runs the overlay again has to flush in between.
    bool QuitQueued() {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
    }

    // Being a member, it is constructed before SetUp overrides the variable and destroyed after
    // TearDown has finished with SDL.
    testenv::SavedEnv env_{"SDL_VIDEODRIVER"};
    SDL_Window* game_ = nullptr;
    // AddPad appends to both vectors in step, the device index here and the opened controller in
    // pads_.
    std::vector<int> virtuals_;
    std::vector<SDL_GameController*> pads_;
};

using ClosedFilterTest = SdlSettingsTest;

// Losing focus makes the filter block in its own wait loop, fed here from W().waits. The A key is
// swallowed, the focus gain ends the wait, and B must stay in the deque, since taking it would
// lose input meant for the game. The speed of 3 is set both in the host's variable and in the
// world, so the two agree when the event arrives.
TEST_F(ClosedFilterTest, FocusLossPausesUntilTheWindowHasFocusAgain) {
    W().window = game_;
    host_speed = 3;
    W().speed = 3;
    W().waits = {Key(SDL_SCANCODE_A), WindowOf(SDL_WINDOWEVENT_FOCUS_GAINED), Key(SDL_SCANCODE_B)};
    const SDL_Event lost = WindowOf(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(Host_SettingsEvent(&lost));
    // The order is part of the contract: the clock stops before the audio, held keys are discarded
    // and the speed goes back to 1 while the clock is still paused, and only then do clock and
    // audio resume.
    EXPECT_EQ(Joined(), "clock pause, audio pause, ignore held keys, speed 1, clock resume, audio resume");
    // The wait ended at the focus: the event after it is still to come.
    ASSERT_EQ(W().waits.size(), 1u);
    // The fake clock adds one for each pause and takes one off for each resume, so 0 shows that
    // the two were balanced.
    EXPECT_EQ(W().clock_depth, 0);
    EXPECT_FALSE(QuitQueued());
}

// A quit or a close also ends the wait, but it belongs to the main loop, so the filter must put it
// back in SDL's queue rather than swallow it. The focus gain queued behind it stays unread. With
// the speed already at 1 there is no speed call in the log.
TEST_F(ClosedFilterTest, AQuitOrACloseWhileUnfocusedIsPushedBack) {
    W().window = game_;
    for (const SDL_Event& end : {Of(SDL_QUIT), WindowOf(SDL_WINDOWEVENT_CLOSE)}) {
        // The check below takes the first event in the queue, whatever its type, so nothing else
        // may be waiting there.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        W().log.clear();
        W().audio_paused = 1;  // paused before: stays paused
        W().waits = {Key(SDL_SCANCODE_A), end, WindowOf(SDL_WINDOWEVENT_FOCUS_GAINED)};
        const SDL_Event lost = WindowOf(SDL_WINDOWEVENT_FOCUS_LOST);
        EXPECT_TRUE(Host_SettingsEvent(&lost));
        EXPECT_EQ(Joined(), "clock pause, audio pause, ignore held keys, clock resume");
        EXPECT_EQ(W().waits.size(), 1u);
        SDL_PumpEvents();
        SDL_Event got{};
        ASSERT_EQ(SDL_PeepEvents(&got, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
        EXPECT_EQ(got.type, end.type);
    }
}

// A focus loss pauses only when it names the known game window. With no window recorded, or with
// an id that does not match, the event is left for others and no call is made, not even a clock
// pause.
TEST_F(ClosedFilterTest, FocusOfAnotherWindowOrWithoutAGameWindowPassesThrough) {
    const SDL_Event lost = WindowOf(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(Host_SettingsEvent(&lost));  // no game window known
    W().window = game_;
    SDL_Event other = lost;
    // An id well away from the game window's own, so the comparison has to fail.
    other.window.windowID = SDL_GetWindowID(game_) + 100;
    EXPECT_FALSE(Host_SettingsEvent(&other));
    EXPECT_EQ(Joined(), "");
}

// Each case is a script of events run against one filter state: holds, toggles and latches carry
// over from step to step, while the log is cleared before each, so a step lists only the calls it
// caused. The Settings chord is judged by the live key state as well as by the event, which is why
// steps can write that state first.
TEST_F(ClosedFilterTest, HostBindingsOnKeys) {
    auto& o = host_options;
    struct Step {
        SDL_Event event;
        int down;  // key state written before the event: 1 down, 0 up, -1 untouched
        bool consumed;
        const char* log;
    };
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::vector<Step> steps;
    };
    // K makes a press, or a repeat when the second argument is 1; U makes the release of the same
    // key.
    const auto K = [](SDL_Scancode c, int repeat = 0) { return Key(c, repeat); };
    const auto U = [](SDL_Scancode c) { return Key(c, 0, SDL_KEYUP); };
    const Case cases[] = {
        {"Escape opens the overlay, its repeat does nothing, its release passes",
         [] {},
         {{K(SDL_SCANCODE_ESCAPE), -1, true, "settings"},
          {K(SDL_SCANCODE_ESCAPE, 1), -1, true, ""},
          {U(SDL_SCANCODE_ESCAPE), -1, false, ""}}},
        {"Escape works with Escape bound elsewhere",
         [&] { o.keys[kHostSlotSpeed] = SDL_SCANCODE_ESCAPE; },
         {{K(SDL_SCANCODE_ESCAPE), -1, true, "settings"}}},
        {"a two-key chord opens once, on the second key",
         [&] {
             // Ctrl alone passes to the game. O completes the chord and is consumed, and from then
             // on the chord counts as held: repeats of either key open nothing and pass through.
             // Letting go of O alone is enough to arm it again, so the next O opens a second time
             // with Ctrl still down.
             o.keys[kHostSlotSettings] = SDL_SCANCODE_LCTRL;
             o.keys[kHostSlotSettings2] = SDL_SCANCODE_O;
         },
         {{K(SDL_SCANCODE_LCTRL), 1, false, ""},
          {K(SDL_SCANCODE_O), 1, true, "settings"},
          {K(SDL_SCANCODE_O, 1), 1, false, ""},
          {K(SDL_SCANCODE_LCTRL, 1), 1, false, ""},
          {U(SDL_SCANCODE_O), 0, false, ""},
          {K(SDL_SCANCODE_O), 1, true, "settings"}}},
        {"one key of the chord alone does nothing",
         [&] {
             o.keys[kHostSlotSettings] = SDL_SCANCODE_LCTRL;
             o.keys[kHostSlotSettings2] = SDL_SCANCODE_O;
         },
         {{K(SDL_SCANCODE_O), 1, false, ""}, {U(SDL_SCANCODE_O), 0, false, ""}}},
        {"a chord of one key when the other is unbound",
         [&] { o.keys[kHostSlotSettings2] = SDL_SCANCODE_O; },
         {{K(SDL_SCANCODE_O), 1, true, "settings"}, {U(SDL_SCANCODE_O), 0, false, ""},
          {K(SDL_SCANCODE_O), 1, true, "settings"}}},
        {"a chord key shared with a console button still reaches the game when it does not open",
         [&] {
             // Slot 6 has key 4 + 6 = 10 by default, and the chord's first half is given the same
             // key. Ctrl is up, so the chord is incomplete and the press must return false, or the
             // console button would stop working.
             o.keys[kHostSlotSettings] = o.keys[6];
             o.keys[kHostSlotSettings2] = SDL_SCANCODE_LCTRL;
         },
         {{K(SDL_Scancode(4 + 6)), 1, false, ""}}},
        {"Screenshot key: down takes one, repeat and release are taken",
         [] {},
         {{K(SDL_SCANCODE_F12), -1, true, "screenshot"},
          {K(SDL_SCANCODE_F12, 1), -1, true, ""},
          {U(SDL_SCANCODE_F12), -1, true, ""}}},
        {"Speed key held",
         [] {},
         {{K(SDL_SCANCODE_GRAVE), -1, true, "speed 2"},
          {K(SDL_SCANCODE_GRAVE, 1), -1, true, ""},
          {U(SDL_SCANCODE_GRAVE), -1, true, "speed 1"}}},
        {"Speed key in toggle mode",
         [&] {
             // In toggle mode only presses change the speed: the first goes to the factor of 4,
             // the second back to 1, the third to 4 again. The releases between them are still
             // consumed, but make no call.
             o.speed_toggle = 1;
             o.speed_factor = 4;
         },
         {{K(SDL_SCANCODE_GRAVE), -1, true, "speed 4"},
          {U(SDL_SCANCODE_GRAVE), -1, true, ""},
          {K(SDL_SCANCODE_GRAVE), -1, true, "speed 1"},
          {U(SDL_SCANCODE_GRAVE), -1, true, ""},
          {K(SDL_SCANCODE_GRAVE), -1, true, "speed 4"}}},
        {"an unbound Speed key is no key",
         [&] { o.keys[kHostSlotSpeed] = 0; },
         {{K(SDL_SCANCODE_UNKNOWN), -1, false, ""}, {K(SDL_SCANCODE_GRAVE), -1, false, ""}}},
        {"other keys pass",
         [] {},
         {{K(SDL_SCANCODE_A), -1, false, ""}, {Motion(4, 4), -1, false, ""}}},
    };
    for (const Case& c : cases) {
        // Fresh assigns a new value to host_options rather than replacing the object, so the
        // reference `o` stays good. The case's setup has to follow it, or the default bindings
        // would overwrite what the case asks for.
        Fresh();
        c.setup();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            W().log.clear();
            // The key state is written only when asked for. The mouse motion step has -1, and so
            // its event's key field, which holds no scancode there, is not used as an index.
            if (s.down >= 0) W().keys[s.event.key.keysym.scancode] = Uint8(s.down);
            EXPECT_EQ(Host_SettingsEvent(&s.event), s.consumed) << c.what << " step " << i;
            EXPECT_EQ(Joined(), s.log) << c.what << " step " << i;
        }
    }
}

// The filter compares the speed it believes in with the real one on whatever event comes next,
// here an unrelated key. On a mismatch it drops the hold and returns to 1, so a later release
// cannot act on a speed the host no longer controls. The key itself still passes to the game.
TEST_F(ClosedFilterTest, SpeedSomebodyElseChangedEndsTheHold) {
    host_options.keys[kHostSlotSpeed] = SDL_SCANCODE_GRAVE;
    const SDL_Event down = Key(SDL_SCANCODE_GRAVE);
    EXPECT_TRUE(Host_SettingsEvent(&down));
    EXPECT_EQ(W().speed, 2u);
    W().speed = 1;  // the game's speed was set back behind the host's back
    W().log.clear();
    const SDL_Event other = Key(SDL_SCANCODE_A);
    EXPECT_FALSE(Host_SettingsEvent(&other));
    EXPECT_EQ(host_speed_key_held, 0);
    EXPECT_EQ(host_speed, 1);
    EXPECT_EQ(Joined(), "speed 1");
}

// Binding 27 is the right trigger. It counts as pressed above 16000 and as released only at 8000
// or below; in between it keeps its state. So 8001 after a press still gives speed 2, while 12000
// after a release still gives 1. The gap keeps a trigger resting near one threshold from
// flickering.
TEST_F(ClosedFilterTest, SpeedOnATriggerKeepsItsHysteresis) {
    host_options.buttons[kHostSlotSpeed] = 27;
    struct Step {
        int value;
        uint32_t speed;
    };
    const Step steps[] = {{16000, 1}, {16001, 2}, {9000, 2}, {8001, 2}, {8000, 1}, {12000, 1}, {32767, 2}, {0, 1}};
    for (const Step s : steps) {
        const SDL_Event e = AxisOf(7, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, s.value);
        // Unlike a button press, a trigger's motion is passed on even when it changes the speed.
        EXPECT_FALSE(Host_SettingsEvent(&e)) << s.value;
        EXPECT_EQ(W().speed, s.speed) << "at " << s.value;
    }
    // The other trigger is not the binding.
    const SDL_Event left = AxisOf(7, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000);
    EXPECT_FALSE(Host_SettingsEvent(&left));
    EXPECT_EQ(W().speed, 1u);
}

// The hold table has 16 entries. A press from a 17th controller is still consumed, since it is the
// Speed button, but leaves no hold. Y is also slot 3's default button, and the host's action takes
// it first.
TEST_F(ClosedFilterTest, TheSeventeenthControllerIsNotTracked) {
    host_options.buttons[kHostSlotSpeed] = SDL_CONTROLLER_BUTTON_Y;
    for (SDL_JoystickID id = 1; id <= 17; ++id) {
        const SDL_Event down = PadOf(id, SDL_CONTROLLER_BUTTON_Y);
        EXPECT_TRUE(Host_SettingsEvent(&down));
    }
    int tracked = 0;
    // `held` is 0 or 1, so the sum is the number of controllers holding the button.
    for (const HostPadHold& pad : host_speed_pads) tracked += pad.held;
    EXPECT_EQ(tracked, 16);
    for (SDL_JoystickID id = 1; id <= 16; ++id) {
        // Checked before each release: as long as one tracked controller holds Y the speed stays
        // at 2. At id 16 only the last tracked hold is left, and its release brings the speed
        // down.
        EXPECT_EQ(W().speed, 2u) << id;
        const SDL_Event up = PadOf(id, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLERBUTTONUP);
        EXPECT_TRUE(Host_SettingsEvent(&up));
    }
    // Only the untracked one still holds its button.
    EXPECT_EQ(W().speed, 1u);
    // A controller that goes away lets go.
    const SDL_Event down = PadOf(3, SDL_CONTROLLER_BUTTON_Y);
    EXPECT_TRUE(Host_SettingsEvent(&down));
    EXPECT_EQ(W().speed, 2u);
    const SDL_Event removed = RemovedOf(3);
    // The removal ends the hold as a release would, but the event itself is passed on so that
    // others can react to it too.
    EXPECT_FALSE(Host_SettingsEvent(&removed));
    EXPECT_EQ(W().speed, 1u);
}

// SDL numbers its first controller 0, which the hold tables must still tell
// from a free entry.
TEST_F(ClosedFilterTest, TheControllerNumberedZeroIsTracked) {
    host_options.buttons[kHostSlotSpeed] = SDL_CONTROLLER_BUTTON_Y;
    host_options.buttons[kHostSlotScreenshot] = 26;
    const SDL_Event down = PadOf(0, SDL_CONTROLLER_BUTTON_Y);
    const SDL_Event up = PadOf(0, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLERBUTTONUP);
    EXPECT_TRUE(Host_SettingsEvent(&down));
    EXPECT_EQ(W().speed, 2u);
    EXPECT_TRUE(Host_SettingsEvent(&up));
    EXPECT_EQ(W().speed, 1u);
    // A held trigger takes one screenshot, not one per motion.
    W().log.clear();
    // All three values lie above 16000 and none falls to 8000, so the trigger is pressed once and
    // stays held. The return value is left unchecked because only the number of screenshots
    // matters here.
    for (int v : {20000, 25000, 30000}) {
        const SDL_Event e = AxisOf(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, v);
        Host_SettingsEvent(&e);
    }
    EXPECT_EQ(Joined(), "screenshot");
}

// On a button, both the press and the release are consumed and only the press takes a picture. On
// a trigger, the same thresholds apply as for Speed, but the motion is passed on.
TEST_F(ClosedFilterTest, ScreenshotOnAButtonOrATrigger) {
    host_options.buttons[kHostSlotScreenshot] = SDL_CONTROLLER_BUTTON_Y;
    const SDL_Event down = PadOf(2, SDL_CONTROLLER_BUTTON_Y);
    const SDL_Event up = PadOf(2, SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLERBUTTONUP);
    EXPECT_TRUE(Host_SettingsEvent(&down));
    EXPECT_TRUE(Host_SettingsEvent(&up));
    EXPECT_EQ(Joined(), "screenshot");

    W().log.clear();
    host_options.buttons[kHostSlotScreenshot] = 26;
    const int values[] = {16000, 16001, 30000, 8001, 16001, 8000, 16001};
    std::string shots;
    for (int v : values) {
        const SDL_Event e = AxisOf(2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, v);
        EXPECT_FALSE(Host_SettingsEvent(&e)) << v;
        // The log is not cleared inside the loop, so each digit is the running total after that
        // value. 16001 takes the first picture; 30000, 8001 and the second 16001 add none because
        // the trigger has not been released; 8000 releases it, and the last 16001 takes the
        // second.
        shots += std::to_string(int(W().log.size()));
    }
    EXPECT_EQ(shots, "0111112");
}

// The chord looks at the controller's live state, so this test needs a real virtual controller.
// Each step sets the state first and then passes the event that would announce it; the event alone
// would not make the other half count as held.
TEST_F(ClosedFilterTest, TheSettingsChordOnAController) {
    const SDL_JoystickID id = AddPad();
    // Stops here if AddPad failed, as its own checks do not end the test.
    ASSERT_FALSE(HasFailure());
    host_options.buttons[kHostSlotSettings] = SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    host_options.buttons[kHostSlotSettings2] = 27;
    SetButton(0, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    const SDL_Event shoulder = PadOf(id, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_FALSE(Host_SettingsEvent(&shoulder));
    EXPECT_EQ(Joined(), "");
    SetAxis(0, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000);
    const SDL_Event trigger = AxisOf(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000);
    // The motion that completes the chord is consumed, although motions that work Speed or
    // Screenshot are not.
    EXPECT_TRUE(Host_SettingsEvent(&trigger));
    EXPECT_EQ(Joined(), "settings");
    // Held on: no second opening.
    EXPECT_FALSE(Host_SettingsEvent(&trigger));
    EXPECT_EQ(Joined(), "settings");
    // Letting go of one half is enough to arm the chord again; the trigger stays pulled. Pressing
    // the shoulder once more completes the chord, this time from the button's side.
    SetButton(0, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0);
    const SDL_Event release = PadOf(id, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLERBUTTONUP);
    EXPECT_FALSE(Host_SettingsEvent(&release));
    SetButton(0, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
    EXPECT_TRUE(Host_SettingsEvent(&shoulder));
    EXPECT_EQ(Joined(), "settings, settings");

    // With the first half unbound the second alone opens.
    W().log.clear();
    host_options.buttons[kHostSlotSettings] = -1;
    host_options.buttons[kHostSlotSettings2] = SDL_CONTROLLER_BUTTON_BACK;
    // The chord is still recorded as held for this controller at this point. The removal event
    // clears that, so the single-button case starts from a free entry. The virtual device stays
    // attached, and its live state can still be read.
    const SDL_Event removed = RemovedOf(id);
    EXPECT_FALSE(Host_SettingsEvent(&removed));
    SetButton(0, SDL_CONTROLLER_BUTTON_BACK, 1);
    const SDL_Event back = PadOf(id, SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_TRUE(Host_SettingsEvent(&back));
    EXPECT_EQ(Joined(), "settings");
}

// Binding numbers below 26 are read as buttons, 26 and 27 as the left and right trigger. The
// triggers are set to about 20000 and 15000, clearly on either side of 16000, because SetAxis may
// be one off. A number past the triggers, an unbound -1 and a null controller all read as not
// held.
TEST_F(ClosedFilterTest, PadBindingHeldReadsButtonsAndTriggers) {
    const SDL_JoystickID id = AddPad();
    ASSERT_FALSE(HasFailure());
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(id);
    SetButton(0, SDL_CONTROLLER_BUTTON_A, 1);
    SetAxis(0, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000);
    SetAxis(0, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 15000);
    EXPECT_EQ(Host_PadBindingHeld(pad, SDL_CONTROLLER_BUTTON_A), 1);
    EXPECT_EQ(Host_PadBindingHeld(pad, SDL_CONTROLLER_BUTTON_B), 0);
    EXPECT_EQ(Host_PadBindingHeld(pad, 26), 1);
    EXPECT_EQ(Host_PadBindingHeld(pad, 27), 0);
    EXPECT_EQ(Host_PadBindingHeld(pad, 28), 0);
    EXPECT_EQ(Host_PadBindingHeld(pad, -1), 0);
    EXPECT_EQ(Host_PadBindingHeld(nullptr, SDL_CONTROLLER_BUTTON_A), 0);
}

// A pending setup is started by the first event that arrives once a game window is known, and that
// event still passes on. The overlay runs in setup mode; if it leaves with host_open_mods set, the
// mods panel is shown and the overlay runs again, until a run ends without asking for the panel.
TEST_F(ClosedFilterTest, APendingSetupRunsTheOverlayAndComesBackFromTheModsPanel) {
    host_setup_pending = 1;
    int runs = 0;
    W().on_settings = [&] {
        EXPECT_EQ(host_setup_mode, 1);
        // The first two runs leave through "Mods menu".
        if (++runs <= 2) host_open_mods = 1;
    };
    const SDL_Event e = Key(SDL_SCANCODE_A);
    // Without a game window the setup waits.
    EXPECT_FALSE(Host_SettingsEvent(&e));
    EXPECT_EQ(host_setup_pending, 1);
    W().window = game_;
    EXPECT_FALSE(Host_SettingsEvent(&e));
    EXPECT_EQ(Joined(), "settings, mods panel, settings, mods panel, settings");
    EXPECT_EQ(host_setup_pending, 0);
    EXPECT_EQ(host_setup_mode, 0);
    EXPECT_EQ(host_open_mods, 0);
    // A panel that cannot show ends the loop.
    W().log.clear();
    host_setup_pending = 1;
    runs = 0;
    // The callback would ask for the panel again on every early run, so only the panel's own
    // failure can end the loop after one round.
    W().mods_result = 0;
    EXPECT_FALSE(Host_SettingsEvent(&e));
    EXPECT_EQ(Joined(), "settings, mods panel");
}

// --- the open overlay ---

using BindingCaptureTest = SettingsTest;

// On the Controls page row 0 is not a binding, so row r edits slot r - 1: row 7 is slot 6, Cross,
// and row 17 is slot 16, Speed. A taken key is swapped if the row has a key to give in return and
// refused if it has none. The chord's slots and the console buttons may share keys, and do not see
// each other.
TEST_F(BindingCaptureTest, CapturedBindingsSwapOrAreRefused) {
    auto& o = host_options;
    struct Case {
        const char* what;
        int row, device;
        std::function<void()> before;
        SDL_Event event;
        std::function<void()> check;
        const char* status;
        // 1 means the event was not taken as an answer and the capture goes on waiting; 0 means it
        // ended with a binding, a refusal or a cancel.
        int capturing;
        const char* log;
    };
    // Slots 6 and 5 have the default keys 10 and 9.
    const int cross = 4 + 6, circle = 4 + 5;
    const Case cases[] = {
        {"Cross takes Circle's key: they swap", 7, 0, [] {}, Key(SDL_Scancode(circle)),
         [&] {
             // Cross asks for 9, which Circle has, so Cross ends with 9 and Circle with Cross's
             // old 10. Both stay bound.
             EXPECT_EQ(o.keys[6], circle);
             EXPECT_EQ(o.keys[5], cross);
         },
         nullptr, 0, "apply"},
        {"an unbound Cross may not take Circle's key", 7, 0, [&] { o.keys[6] = 0; }, Key(SDL_Scancode(circle)),
         [&] {
             // Cross has no key to hand over, so a swap would leave Circle with none. Nothing
             // changes, nothing is applied, the status names the owner and the capture ends.
             EXPECT_EQ(o.keys[6], 0);
             EXPECT_EQ(o.keys[5], circle);
         },
         "Already used by Circle.", 0, ""},
        {"a console button swaps with the Screenshot key", 7, 0, [] {}, Key(SDL_SCANCODE_F12),
         [&] {
             // The host's Screenshot action takes part in the swap like a console button and
             // receives Cross's old key 10.
             EXPECT_EQ(o.keys[6], SDL_SCANCODE_F12);
             EXPECT_EQ(o.keys[kHostSlotScreenshot], cross);
         },
         nullptr, 0, "apply"},
        {"the Settings chord shares a console button's key", 19, 0, [] {}, Key(SDL_Scancode(cross)),
         [&] {
             // The chord takes 10 and Cross keeps it: no swap and no refusal.
             EXPECT_EQ(o.keys[kHostSlotSettings], cross);
             EXPECT_EQ(o.keys[6], cross);
         },
         nullptr, 0, "apply"},
        {"the chord swaps with the Mods key", 20, 0, [&] { o.keys[kHostSlotSettings2] = SDL_SCANCODE_O; },
         Key(SDL_SCANCODE_F2),
         [&] {
             // Among the host's own actions the chord gets no such freedom: taking the key of Mods
             // hands Mods the chord's old O.
             EXPECT_EQ(o.keys[kHostSlotSettings2], SDL_SCANCODE_F2);
             EXPECT_EQ(o.keys[kHostSlotMods], SDL_SCANCODE_O);
         },
         nullptr, 0, "apply"},
        {"an unbound Speed may not take the Mods key", 17, 0, [&] { o.keys[kHostSlotSpeed] = 0; },
         Key(SDL_SCANCODE_F2), [&] { EXPECT_EQ(o.keys[kHostSlotSpeed], 0); }, "Already used by Mods.", 0, ""},
        {"a console button does not see the chord's keys", 7, 0, [&] { o.keys[kHostSlotSettings] = SDL_SCANCODE_O; },
         Key(SDL_SCANCODE_O),
         [&] {
             // The sharing works from the console button's side too, so both slots end with O.
             EXPECT_EQ(o.keys[6], SDL_SCANCODE_O);
             EXPECT_EQ(o.keys[kHostSlotSettings], SDL_SCANCODE_O);
         },
         nullptr, 0, "apply"},
        {"its own key again", 7, 0, [] {}, Key(SDL_Scancode(cross)), [&] { EXPECT_EQ(o.keys[6], cross); }, nullptr, 0,
         "apply"},
        {"Escape cancels", 7, 0, [] {}, Key(SDL_SCANCODE_ESCAPE), [&] { EXPECT_EQ(o.keys[6], cross); }, nullptr, 0,
         ""},
        {"a repeat is not a press", 7, 0, [] {}, Key(SDL_SCANCODE_Q, 1), [&] { EXPECT_EQ(o.keys[6], cross); },
         nullptr, 1, ""},
        {"an unknown key is not a press", 7, 0, [] {}, Key(SDL_SCANCODE_UNKNOWN), [] {}, nullptr, 1, ""},
        {"a release is not a press", 7, 0, [] {}, Key(SDL_SCANCODE_Q, 0, SDL_KEYUP), [] {}, nullptr, 1, ""},
        {"the keyboard ignores buttons", 7, 0, [] {}, Pad(SDL_CONTROLLER_BUTTON_A), [] {}, nullptr, 1, ""},
        {"a controller takes a button and swaps", 7, 1, [] {}, Pad(SDL_CONTROLLER_BUTTON_B),
         [&] {
             // By default slot i has button i up to slot 15. Cross had 6 and takes B, number 1,
             // from slot 1, which gets 6 in return.
             EXPECT_EQ(o.buttons[6], SDL_CONTROLLER_BUTTON_B);
             EXPECT_EQ(o.buttons[1], 6);
         },
         nullptr, 0, "apply"},
        {"a trigger above 16000 is 26", 17, 1, [] {}, Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16001),
         [&] { EXPECT_EQ(o.buttons[kHostSlotSpeed], 26); }, nullptr, 0, "apply"},
        {"a trigger at 16000 is nothing", 17, 1, [] {}, Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16000), [] {},
         nullptr, 1, ""},
        {"the right trigger is 27", 18, 1, [] {}, Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000),
         [&] { EXPECT_EQ(o.buttons[kHostSlotScreenshot], 27); }, nullptr, 0, "apply"},
        {"the stick is nothing", 18, 1, [] {}, Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000), [] {}, nullptr, 1, ""},
        {"a controller ignores keys", 7, 1, [] {}, Key(SDL_SCANCODE_Q), [] {}, nullptr, 1, ""},
        {"a controller is cancelled by Escape", 7, 1, [] {}, Key(SDL_SCANCODE_ESCAPE),
         [&] { EXPECT_EQ(o.buttons[6], 6); }, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        Fresh();
        c.before();
        HostOverlayState state = Open(HOST_PAGE_CONTROLS, c.row);
        state.bind_device = c.device;
        // Capture is switched on directly rather than by pressing Return on the row, so that the
        // log holds only what the captured event did.
        state.capturing_binding = 1;
        Host_ProcessSettingsEvent(&state, &c.event, nullptr, nullptr);
        SCOPED_TRACE(c.what);
        c.check();
        if (c.status == nullptr)
            EXPECT_EQ(state.status, nullptr);
        else
            EXPECT_STREQ(state.status, c.status);
        EXPECT_EQ(state.capturing_binding, c.capturing);
        // Holds for the Escape cases too: during a capture Escape ends the capture and not the
        // overlay.
        EXPECT_EQ(state.lumo_open, 1);
        EXPECT_EQ(Joined(), c.log);
    }
}

// Escape means two things depending on state. While capturing it only abandons the capture,
// leaving Cross with its key 4 + 6 = 10; the next press, with no capture running, closes the
// overlay.
TEST_F(BindingCaptureTest, EscapeCancelsThenClosesAndTheOldBindingStays) {
    HostOverlayState state = Open(HOST_PAGE_CONTROLS, 7);
    const SDL_Event enter = Key(SDL_SCANCODE_RETURN);
    const SDL_Event escape = Key(SDL_SCANCODE_ESCAPE);
    Host_ProcessSettingsEvent(&state, &enter, nullptr, nullptr);
    EXPECT_EQ(state.capturing_binding, 1);
    Host_ProcessSettingsEvent(&state, &escape, nullptr, nullptr);
    EXPECT_EQ(state.capturing_binding, 0);
    EXPECT_EQ(state.lumo_open, 1);
    EXPECT_EQ(host_options.keys[6], 4 + 6);
    Host_ProcessSettingsEvent(&state, &escape, nullptr, nullptr);
    EXPECT_EQ(state.lumo_open, 0);
}

// Backspace, Delete or the controller's X unbinds the selected row, but only for the host's slots:
// rows 17 to 21, slots 16 to 20. The console buttons in rows 7 and 16, the threshold in row 22 and
// other pages are left alone. Slot r - 1 is expected, as in row 21 for slot 20, where even a
// repeated Delete counts.
TEST_F(BindingCaptureTest, ClearingUnbindsOnlyTheHostsActions) {
    struct Case {
        int page, row, device;
        SDL_Event event;
        int slot;  // -1: nothing changes
    };
    const Case cases[] = {
        {1, 17, 0, Key(SDL_SCANCODE_BACKSPACE), 16},
        {1, 18, 0, Key(SDL_SCANCODE_DELETE), 17},
        {1, 21, 0, Key(SDL_SCANCODE_DELETE, 1), 20},
        {1, 19, 1, Pad(SDL_CONTROLLER_BUTTON_X), 18},
        {1, 7, 0, Key(SDL_SCANCODE_BACKSPACE), -1},
        {1, 16, 1, Pad(SDL_CONTROLLER_BUTTON_X), -1},
        {1, 22, 0, Key(SDL_SCANCODE_BACKSPACE), -1},
        {0, 17, 0, Key(SDL_SCANCODE_BACKSPACE), -1},
    };
    for (const Case& c : cases) {
        Fresh();
        // The host's slots have no button by default, so clearing slot 18 would change nothing
        // visible. It gets one before the copy is taken.
        host_options.buttons[18] = 12;
        const HostOptions before = host_options;
        HostOverlayState state = Open(c.page, c.row);
        state.bind_device = c.device;
        // An old message is planted so that the test can see it go when a binding is cleared and
        // stay when nothing happens.
        state.status = "Already used by Circle.";
        Host_ProcessSettingsEvent(&state, &c.event, nullptr, nullptr);
        for (int i = 0; i < kHostBindingSlots; ++i) {
            const bool cleared = i == c.slot;
            // Only the device being edited loses its binding, and the empty value differs: 0 for a
            // key, -1 for a button, since 0 is a real button.
            EXPECT_EQ(host_options.keys[i], cleared && c.device == 0 ? 0 : before.keys[i]) << c.row << " slot " << i;
            EXPECT_EQ(host_options.buttons[i], cleared && c.device == 1 ? -1 : before.buttons[i])
                << c.row << " slot " << i;
        }
        EXPECT_EQ(state.status == nullptr, c.slot >= 0) << c.row;
        EXPECT_EQ(state.dirty, c.slot >= 0 ? 1 : 0) << c.row;
        // Clearing marks the page dirty but does not apply the options, unlike a captured binding.
        EXPECT_EQ(Joined(), "") << c.row;
    }
}

using PageInputTest = SettingsTest;

// Auto-repeat is honoured for moving up and down but ignored for changing values, switching pages
// and closing, so a held key cannot run through those. On Controls, nine scrolling rows show at a
// time: row 10 needs scroll 10 - 9 = 1 and row 23 needs 14, the end. Row 0 is always in view, so
// moving to it leaves the scroll as it was.
TEST_F(PageInputTest, KeysButtonsAndTheStick) {
    struct Case {
        const char* what;
        int page, row, scroll;
        SDL_Event event;
        int want_page, want_row, want_scroll, open, dirty;
        const char* log;
    };
    const Case cases[] = {
        {"Down moves", 0, 0, 0, Key(SDL_SCANCODE_DOWN), 0, 1, 0, 1, 1, ""},
        {"Down repeats", 0, 0, 0, Key(SDL_SCANCODE_DOWN, 1), 0, 1, 0, 1, 1, ""},
        {"Down from Quit wraps", 2, 2, 0, Key(SDL_SCANCODE_DOWN), 2, 0, 0, 1, 1, ""},
        {"Up from the first wraps to Quit", 1, 0, 0, Key(SDL_SCANCODE_UP), 1, 25, 0, 1, 1, ""},
        {"Down to row 10 on Controls scrolls", 1, 9, 0, Key(SDL_SCANCODE_DOWN), 1, 10, 1, 1, 1, ""},
        {"Down to row 23 scrolls to the end", 1, 22, 13, Key(SDL_SCANCODE_DOWN), 1, 23, 14, 1, 1, ""},
        {"Up to row 1 scrolls to the top", 1, 2, 1, Key(SDL_SCANCODE_UP), 1, 1, 0, 1, 1, ""},
        {"Up to row 0 keeps the scroll", 1, 1, 5, Key(SDL_SCANCODE_UP), 1, 0, 5, 1, 1, ""},
        {"Tab to the next page", 0, 3, 0, Key(SDL_SCANCODE_TAB), 1, 0, 0, 1, 1, ""},
        {"Page Down from Mods wraps", 4, 1, 0, Key(SDL_SCANCODE_PAGEDOWN), 0, 0, 0, 1, 1, ""},
        {"Page Up from Graphics wraps", 0, 1, 0, Key(SDL_SCANCODE_PAGEUP), 4, 0, 0, 1, 1, ""},
        {"a repeated Page Up does nothing", 0, 1, 0, Key(SDL_SCANCODE_PAGEUP, 1), 0, 1, 0, 1, 0, ""},
        {"Escape closes", 0, 1, 0, Key(SDL_SCANCODE_ESCAPE), 0, 1, 0, 0, 0, ""},
        {"a repeated Escape does not", 0, 1, 0, Key(SDL_SCANCODE_ESCAPE, 1), 0, 1, 0, 1, 0, ""},
        {"Right changes", 0, 1, 0, Key(SDL_SCANCODE_RIGHT), 0, 1, 0, 1, 1, "apply"},
        {"a repeated Right does not", 0, 1, 0, Key(SDL_SCANCODE_RIGHT, 1), 0, 1, 0, 1, 0, ""},
        {"Return activates", 0, 11, 0, Key(SDL_SCANCODE_RETURN), 0, 11, 0, 0, 0, ""},
        {"keypad Enter activates", 0, 1, 0, Key(SDL_SCANCODE_KP_ENTER), 0, 1, 0, 1, 1, "apply"},
        {"Space activates", 0, 1, 0, Key(SDL_SCANCODE_SPACE), 0, 1, 0, 1, 1, "apply"},
        {"South activates", 0, 1, 0, Pad(SDL_CONTROLLER_BUTTON_A), 0, 1, 0, 1, 1, "apply"},
        {"East closes", 0, 1, 0, Pad(SDL_CONTROLLER_BUTTON_B), 0, 1, 0, 0, 0, ""},
        {"Start closes", 0, 1, 0, Pad(SDL_CONTROLLER_BUTTON_START), 0, 1, 0, 0, 0, ""},
        {"left shoulder", 2, 0, 0, Pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), 1, 0, 0, 1, 1, ""},
        {"right shoulder", 2, 0, 0, Pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), 3, 0, 0, 1, 1, ""},
        {"d-pad down", 2, 0, 0, Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), 2, 1, 0, 1, 1, ""},
        {"d-pad left changes", 2, 0, 0, Pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT), 2, 0, 0, 1, 1, "apply"},
        {"a button released does nothing", 2, 0, 0, Pad(SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLERBUTTONUP), 2, 0, 0, 1,
         0, ""},
        {"stick down past 16000", 0, 0, 0, Axis(SDL_CONTROLLER_AXIS_LEFTY, 16001), 0, 1, 0, 1, 1, ""},
        {"stick down at 16000", 0, 0, 0, Axis(SDL_CONTROLLER_AXIS_LEFTY, 16000), 0, 0, 0, 1, 0, ""},
        {"stick up past -16000", 0, 0, 0, Axis(SDL_CONTROLLER_AXIS_LEFTY, -16001), 0, 11, 0, 1, 1, ""},
        {"stick right", 0, 1, 0, Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767), 0, 1, 0, 1, 1, "apply"},
        {"the right stick does nothing", 0, 1, 0, Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767), 0, 1, 0, 1, 0, ""},
    };
    for (const Case& c : cases) {
        Fresh();
        HostOverlayState state = Open(c.page, c.row);
        // Set after Open, which picks a scroll of its own to bring the row into view and would
        // overwrite it.
        state.scroll = c.scroll;
        // The device and the status are given values other than their defaults, so the check after
        // a page change can tell a reset from a field nobody touched.
        state.bind_device = 1;
        state.status = "x";
        Host_ProcessSettingsEvent(&state, &c.event, nullptr, nullptr);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(state.page, c.want_page);
        EXPECT_EQ(state.row, c.want_row);
        EXPECT_EQ(state.scroll, c.want_scroll);
        EXPECT_EQ(state.lumo_open, c.open);
        EXPECT_EQ(state.dirty, c.dirty);
        EXPECT_EQ(Joined(), c.log);
        // A page change starts the page afresh.
        if (c.want_page != c.page) {
            EXPECT_EQ(state.bind_device, 0);
            EXPECT_EQ(state.status, nullptr);
        }
    }
}

// One state lives through the whole list. 20000 moves to row 1; 30000, 8000 and the second 20000
// do nothing because the stick has not come back within 7999. After 7999, 16001 moves to row 2.
// Swinging straight to -16001 acts at once without a stop at the centre, and after -7999 the last
// value moves to row 0.
TEST_F(PageInputTest, TheStickActsOnceAndReArmsWithin7999) {
    HostOverlayState state = Open(HOST_PAGE_GRAPHICS, 0);
    const int values[] = {20000, 30000, 8000, 20000, 7999, 16001, -16001, -20000, -7999, -16001};
    std::string rows;
    for (int v : values) {
        const SDL_Event e = Axis(SDL_CONTROLLER_AXIS_LEFTY, v);
        Host_ProcessSettingsEvent(&state, &e, nullptr, nullptr);
        rows += std::to_string(state.row) + " ";
    }
    EXPECT_EQ(rows, "1 1 1 1 1 2 1 1 1 0 ");
}

// A nonzero preciseY decides the direction, and the whole-step y is used when it is 0; a flipped
// wheel reverses it. Even 0.25 moves a full row. A NaN with y 0 scrolls one row down rather than
// breaking the position. The scroll stays within 0 to 14, and a wheel turn that cannot move it
// leaves the page clean.
TEST_F(PageInputTest, TheWheelScrollsOnlyTheControlsPage) {
    struct Case {
        int page, scroll;
        float precise;
        int y;
        Uint32 direction;
        int want, dirty;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0, 0, 0.0f, -1, SDL_MOUSEWHEEL_NORMAL, 0, 0},   {1, 0, 0.0f, -1, SDL_MOUSEWHEEL_NORMAL, 1, 1},
        {1, 0, 0.0f, 1, SDL_MOUSEWHEEL_NORMAL, 0, 0},    {1, 14, 0.0f, -3, SDL_MOUSEWHEEL_NORMAL, 14, 0},
        {1, 14, 0.0f, 1, SDL_MOUSEWHEEL_NORMAL, 13, 1},  {1, 5, 0.0f, 1, SDL_MOUSEWHEEL_FLIPPED, 6, 1},
        {1, 5, nan, 0, SDL_MOUSEWHEEL_NORMAL, 6, 1},     {1, 5, 0.0f, 0, SDL_MOUSEWHEEL_NORMAL, 5, 0},
        {1, 5, 0.25f, 0, SDL_MOUSEWHEEL_NORMAL, 4, 1},   {3, 0, 0.0f, -1, SDL_MOUSEWHEEL_NORMAL, 0, 0},
    };
    for (const Case& c : cases) {
        HostOverlayState state = Open(c.page, 0);
        state.scroll = c.scroll;
        SDL_Event e = Wheel(c.y);
        e.wheel.preciseY = c.precise;
        e.wheel.direction = c.direction;
        Host_ProcessSettingsEvent(&state, &e, nullptr, nullptr);
        EXPECT_EQ(state.scroll, c.want) << c.page << " " << c.scroll << " " << c.y;
        EXPECT_EQ(state.dirty, c.dirty) << c.page << " " << c.scroll << " " << c.y;
        // The wheel moves the view, not the selection.
        EXPECT_EQ(state.row, 0);
    }
}

// On Controls, slot 0 belongs to row 0 whatever the scroll, slots 1 to 9 show the rows from scroll
// + 1 on, and rows 24 and 25 stay in slots 10 and 11. With scroll 14, row 15 is in slot 1 and row
// 23 in slot 9. Scrolls of 99 and -5 are clamped to 14 and 0 first. Rows out of view or out of
// range give -1.
TEST_F(PageInputTest, SlotsAndScrolling) {
    HostOverlayState state = Open(HOST_PAGE_CONTROLS, 0);
    struct Case {
        int scroll, row, slot;
    };
    const Case cases[] = {{0, 0, 0},   {14, 0, 0},  {0, 1, 1},   {0, 9, 9},   {0, 10, -1}, {1, 1, -1},
                          {1, 10, 9},  {14, 15, 1}, {14, 23, 9}, {14, 14, -1}, {99, 23, 9}, {-5, 1, 1},
                          {0, 24, 10}, {0, 25, 11}, {0, 26, -1}, {0, -1, -1}};
    for (const Case c : cases) {
        state.scroll = c.scroll;
        EXPECT_EQ(OverlayVisibleSlotForRow(&state, c.row), c.slot) << c.scroll << " " << c.row;
    }
    state = Open(HOST_PAGE_GRAPHICS, 0);
    state.scroll = 3;  // clamped to 0: the page has no more than ten items
    EXPECT_EQ(OverlayVisibleSlotForRow(&state, 9), 9);
    EXPECT_EQ(OverlayVisibleSlotForRow(&state, 10), 10);
    EXPECT_EQ(OverlayVisibleSlotForRow(&state, 11), 11);
}

// One pointer event and the state expected after it. `click` 0 is a hover, which may select a row
// but does not activate, switch tabs or close. The coordinates are in window units, which equal
// the panel's own at scale 1.
struct PointerCase {
    const char* what;
    int page, row, scroll;
    float x, y;
    int click;
    int want_page, want_row, open, quit, capturing;
    const char* log;
};

// Edges belong to what starts there: the second tab begins at 32 + 107.2 = 139.2, and x = 600 is
// already outside a panel 600 wide. In a scrolled page the row is the slot plus the scroll: y =
// 128 + 46 * 3 + 1 is slot 3, so with scroll 14 it is row 17, Speed. There x decides between the
// two arrows and the binding.
TEST_F(PageInputTest, ThePointerOnTabsRowsAndOutside) {
    // Scale 1 at (0, 0): rows' tops are 128 + 46 k, closing rows 602 and 648.
    const PointerCase cases[] = {
        {"a click on a tab", 0, 3, 0, 32 + 107.2f * 2 + 1, 70, 1, 2, 0, 1, 0, 0, ""},
        {"the tab's right edge is the next tab's", 0, 3, 0, 32 + 107.2f * 1, 95.9f, 1, 1, 0, 1, 0, 0, ""},
        {"hovering a tab does nothing", 0, 3, 0, 150, 70, 0, 0, 3, 1, 0, 0, ""},
        {"a click on the current tab does nothing", 1, 3, 0, 150, 70, 1, 1, 3, 1, 0, 0, ""},
        {"hover selects a row", 0, 0, 0, 300, 128 + 46 * 2 + 1, 0, 0, 2, 1, 0, 0, ""},
        {"above the first row", 0, 0, 0, 300, 127.9f, 0, 0, 0, 1, 0, 0, ""},
        {"left of the rows", 0, 0, 0, 15.9f, 200, 0, 0, 0, 1, 0, 0, ""},
        {"a click on a value's left half", 0, 0, 0, 442.9f, 140, 1, 0, 0, 1, 0, 0, "apply"},
        {"a click on a value's right half", 0, 5, 0, 443, 140, 1, 0, 0, 1, 0, 0, "apply"},
        {"a click on Resume", 0, 0, 0, 300, 603, 1, 0, 10, 0, 0, 0, ""},
        {"a click on Quit", 2, 0, 0, 300, 648, 1, 2, 2, 0, 1, 0, ""},
        {"a click on a binding captures", 1, 0, 0, 500, 128 + 46 * 7 + 1, 1, 1, 7, 1, 0, 1, "apply"},
        {"a click on the Speed row's left arrow", 1, 0, 14, 69.9f, 128 + 46 * 3 + 1, 1, 1, 17, 1, 0, 0, ""},
        {"a click on the Speed row's right arrow", 1, 0, 14, 70, 128 + 46 * 3 + 1, 1, 1, 17, 1, 0, 0, "apply"},
        {"a click on the Speed row's binding", 1, 0, 14, 102, 128 + 46 * 3 + 1, 1, 1, 17, 1, 0, 1, "apply"},
        {"a click on a scrolled-away row lands on the row shown", 1, 0, 5, 500, 128 + 46 * 1 + 1, 1, 1, 6, 1, 0, 1,
         "apply"},
        {"a click on the threshold", 1, 0, 14, 300, 128 + 46 * 8 + 1, 1, 1, 22, 1, 0, 0, "apply"},
        {"a click on Mods menu", 4, 0, 0, 300, 128 + 46 * 3 + 1, 1, 4, 3, 0, 0, 0, ""},
        {"a click on HD backgrounds' left half", 4, 0, 0, 300, 129, 1, 4, 0, 1, 0, 0, "hd 0"},
        {"a click on the pack row", 4, 0, 0, 300, 128 + 46 + 1, 1, 4, 1, 1, 0, 0, "hd 1"},
        {"a click inside off the rows", 0, 4, 0, 300, 110, 1, 0, 4, 1, 0, 0, ""},
        {"a click at the panel's right edge", 0, 4, 0, 600, 110, 1, 0, 4, 0, 0, 0, ""},
        {"a click just inside it", 0, 4, 0, 599.9f, 110, 1, 0, 4, 1, 0, 0, ""},
        {"a click below the panel", 0, 4, 0, 300, 794, 1, 0, 4, 0, 0, 0, ""},
        {"hovering outside", 0, 4, 0, 700, 110, 0, 0, 4, 1, 0, 0, ""},
    };
    for (const PointerCase& c : cases) {
        // Also puts the layout back to scale 1 at the origin, which the coordinates in the table
        // count on.
        Fresh();
        HostOverlayState state = Open(c.page, c.row);
        state.scroll = c.scroll;
        Host_ProcessSettingsPointer(&state, c.x, c.y, c.click, nullptr, nullptr);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(state.page, c.want_page);
        EXPECT_EQ(state.row, c.want_row);
        EXPECT_EQ(state.lumo_open, c.open);
        EXPECT_EQ(state.quit, c.quit);
        EXPECT_EQ(state.capturing_binding, c.capturing);
        EXPECT_EQ(Joined(), c.log);
    }
}

// Only a non-null pointer to pass along to the density hook, which ignores it. It points at an
// int, so it must not reach a real SDL call.
SDL_Window* FakeWindow() {
    static int cell;
    return reinterpret_cast<SDL_Window*>(&cell);
}

// The pointer is multiplied by the window's density, then the panel's origin is taken off and the
// rest divided by the scale. With origin 40, 10 and scale 2, row 4's point (300, 313) lies at
// (640, 636); at density 2 the window reports (320, 318) for the same spot. A scale or density of
// 0 and a negative scale count as 1.
TEST_F(PageInputTest, ThePointerAtOtherScalesAndDensities) {
    struct Case {
        OverlayLayout layout;
        HostWindowDensityFn density;
        float x, y;
        int row;
    };
    const Case cases[] = {
        {{2.0f, 40, 10, 1200, 1588}, nullptr, 40 + 2 * 300, 10 + 2 * (128 + 46 * 4 + 1), 4},
        {{2.0f, 40, 10, 1200, 1588}, [](SDL_Window*) { return 2.0f; }, (40 + 2 * 300) / 2.0f,
         (10 + 2 * (128 + 46 * 4 + 1)) / 2.0f, 4},
        {{0.0f, 0, 0, 600, 794}, [](SDL_Window*) { return 0.0f; }, 300, 128 + 46 * 6 + 1, 6},
        {{-1.0f, 0, 0, 600, 794}, nullptr, 300, 128 + 46 * 7 + 1, 7},
    };
    for (const Case& c : cases) {
        s_overlayLayout = c.layout;
        Host_SetWindowDensityForTest(c.density);
        // Starts at row 0, which no case expects, so a hover that misses the rows cannot pass by
        // accident.
        HostOverlayState state = Open(HOST_PAGE_GRAPHICS, 0);
        Host_ProcessSettingsPointer(&state, c.x, c.y, 0, c.density ? FakeWindow() : nullptr, nullptr);
        EXPECT_EQ(state.row, c.row) << c.layout.scale;
    }
}

// --- the modal run in a window of its own ---

class ModalRunTest : public SdlSettingsTest {
protected:
    // Saving needs both the enabled flag and a file name, so the ordinary case has to supply them;
    // the box test takes them away again. The save itself goes to the recorder, so the path is not
    // written. These lines follow the base SetUp because Fresh clears the options there.
    void SetUp() override {
        SdlSettingsTest::SetUp();
        host_options.enabled = 1;
        std::strcpy(host_options.user_file, "/nonexistent/vorlane-nyra.toml");
        std::strcpy(host_executable, "/opt/vn/vorlane-nyra");
    }
    // Runs the overlay with `keys` waiting in the queue.
    void Run(const std::vector<SDL_Scancode>& keys) {
        // Host_Settings does not return until the overlay closes, so all the keys have to be
        // queued beforehand, and the last ones must close it.
        for (SDL_Scancode k : keys) {
            SDL_Event e = Key(k);
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
        Host_Settings(nullptr);
    }
};

// The speed goes back to 1 on the way in, after both pauses, and the save is made while the clock
// is still stopped. Closing with Escape does not ask the program to quit.
TEST_F(ModalRunTest, PausesSavesAndResumes) {
    host_speed = 2;
    W().speed = 2;
    Run({SDL_SCANCODE_ESCAPE});
    EXPECT_EQ(Joined(), "clock pause, audio pause, speed 1, save, ignore held keys, clock resume, audio resume");
    EXPECT_TRUE(W().boxes.empty());
    EXPECT_EQ(s_overlayState.lumo_open, 0);
    EXPECT_FALSE(QuitQueued());
}

// With the options disabled or the file name empty the save is not even tried; in the third case
// it is tried and fails. All three lead to the same box, shown while the game is still paused.
TEST_F(ModalRunTest, OptionsNotSavedGiveTheBoxAtEveryClose) {
    struct Case {
        int enabled;
        const char* file;
        int save_result;
        const char* log;
    };
    const Case cases[] = {
        {0, "/x/vorlane-nyra.toml", 1, "clock pause, audio pause, box, ignore held keys, clock resume, audio resume"},
        {1, "", 1, "clock pause, audio pause, box, ignore held keys, clock resume, audio resume"},
        {1, "/x/vorlane-nyra.toml", 0,
         "clock pause, audio pause, save, box, ignore held keys, clock resume, audio resume"},
    };
    for (const Case& c : cases) {
        host_options.enabled = c.enabled;
        std::strcpy(host_options.user_file, c.file);
        W().save_result = c.save_result;
        // The second run shows that the message is not limited to once per session.
        for (int run = 0; run < 2; ++run) {
            W().log.clear();
            W().boxes.clear();
            Run({SDL_SCANCODE_ESCAPE});
            EXPECT_EQ(Joined(), c.log);
            ASSERT_EQ(W().boxes.size(), 1u);
            EXPECT_EQ(W().boxes[0], "Vorlane Nyra: Could not save preferences. Changes apply for this session.");
        }
    }
}

// The run pauses the audio again without harm but remembers that it was paused already, so the log
// ends without an audio resume.
TEST_F(ModalRunTest, AudioPausedBeforeStaysPaused) {
    W().audio_paused = 1;
    Run({SDL_SCANCODE_ESCAPE});
    EXPECT_EQ(Joined(), "clock pause, audio pause, save, ignore held keys, clock resume");
}

// The options are saved before the new process is started, and this one then asks to quit. The
// command line repeats the portable flag only if this run was given it, so both copies use the
// same storage.
TEST_F(ModalRunTest, SetupWizardRelaunchesWithThisRunsStorage) {
    struct Case {
        int portable;
        const char* spawn;
    };
    for (const Case c : {Case{0, "spawn /opt/vn/vorlane-nyra --setup"},
                         Case{1, "spawn /opt/vn/vorlane-nyra --setup --portable"}}) {
        W().log.clear();
        host_portable_argument = c.portable;
        // The first pass leaves its quit in the queue, since QuitQueued only looks. Without the
        // flush the second run would meet that quit before its own keys.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // Page Up twice: Mods, then Discs; row 2 is "Setup wizard".
        Run({SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEUP, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
        EXPECT_EQ(Joined(), std::string("clock pause, audio pause, save, ") + c.spawn +
                                ", ignore held keys, clock resume, audio resume");
        // The request is used up by the run, so closing the settings later does not start another
        // process.
        EXPECT_EQ(host_relaunch_setup, 0);
        EXPECT_TRUE(QuitQueued()) << "this copy quits";
    }
}

// An empty path skips the spawn alone: the options are saved and the quit is pushed just as when
// the new process had been started.
TEST_F(ModalRunTest, WithoutItsOwnPathNothingIsStarted) {
    host_executable[0] = '\0';
    Run({SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEUP, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    EXPECT_EQ(Joined(), "clock pause, audio pause, save, ignore held keys, clock resume, audio resume");
    EXPECT_TRUE(QuitQueued());
}

TEST_F(ModalRunTest, ModsMenuOpensThePanelAfterwardsOrWaitsForTheSetupLoop) {
    // Page Up wraps from the first page to Mods at row 0. Three times Up goes to Quit, then
    // Resume, then row 3, the Mods menu.
    const std::vector<SDL_Scancode> mods = {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_UP,
                                            SDL_SCANCODE_RETURN};
    Run(mods);
    // The panel comes after the clock and the audio have resumed, so the overlay's pause is over
    // before it opens.
    EXPECT_EQ(Joined(), "clock pause, audio pause, save, ignore held keys, clock resume, audio resume, mods panel");
    EXPECT_EQ(host_open_mods, 0);
    EXPECT_FALSE(QuitQueued());

    W().log.clear();
    // In setup mode the run leaves host_open_mods set instead of opening the panel, because the
    // setup loop in the event filter reads the flag, shows the panel and then returns to the
    // overlay.
    host_setup_mode = 1;
    Run(mods);
    EXPECT_EQ(Joined(), "clock pause, audio pause, save, ignore held keys, clock resume, audio resume");
    EXPECT_EQ(host_open_mods, 1);
}

// Up from row 0 wraps to Quit, and Return activates it. The second half sends a quit from outside:
// the modal loop takes it from the queue to close the overlay, so it has to push one again for the
// main loop to see.
TEST_F(ModalRunTest, QuitGameAndAQuitRequestPushTheQuit) {
    Run({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    EXPECT_TRUE(QuitQueued());
    // Removes the first run's quit, so that the last check speaks only for the second.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event quit = Of(SDL_QUIT);
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    Host_Settings(nullptr);
    EXPECT_TRUE(QuitQueued());
}

}  // namespace
}  // namespace settingsinputtest
