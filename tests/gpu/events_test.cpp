// The event pump and the lifecycle watch: events pushed into the host's queue
// go through the overlay filter and observer to the pump; a quit ends the
// process (checked in a child). The probe program shows the same with real
// key presses on a shown window.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "gl_fixture.h"
#include "probe.h"
#include "platform/host_frame.h"
#include "platform/input.h"
#include "platform/overlay.h"
#include "platform/timing.h"

extern char** environ;

namespace {

// ------------------------------------------------------------ the pump --

std::vector<SDL_Event>& Observed() {
    static std::vector<SDL_Event> events;
    return events;
}
std::vector<SDL_Event>& Filtered() {
    static std::vector<SDL_Event> events;
    return events;
}

void Observe(const SDL_Event* e) { Observed().push_back(*e); }

// Consumes the key events of Escape and F6 (as a settings screen would while
// open) and lets everything else through.
bool FilterHostKeys(const SDL_Event* e) {
    Filtered().push_back(*e);
    return (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) &&
           (e->key.keysym.scancode == SDL_SCANCODE_ESCAPE || e->key.keysym.scancode == SDL_SCANCODE_F6);
}

bool SawKey(const std::vector<SDL_Event>& events, SDL_Scancode code) {
    for (const SDL_Event& e : events)
        if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == code) return true;
    return false;
}

SDL_Event KeyDown(SDL_Scancode code, uint8_t repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = code;
    return e;
}

SDL_Event WindowEvent(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = SDL_GetWindowID(sdl3_window);
    return e;
}

class Pump : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // A GPU failure injected by another test leaves a quit in the queue.
        SDL_FlushEvent(SDL_QUIT);
        SDL_AtomicSet(&quit_requested, 0);
        SDL_AtomicSet(&timing_reset_requested, 0);
        Observed().clear();
        Filtered().clear();
        vram_ = debug_show_vram;
        filter_ = Lumo_SetOverlayEventFilter_SDL3(nullptr);
        observer_ = Lumo_OverlayEvent_SDL3(Observe);
        std::memcpy(pixels_, wnd_size_in_pixels, sizeof pixels_);
    }
    void TearDown() override {
        Lumo_SetOverlayEventFilter_SDL3(filter_);
        Lumo_OverlayEvent_SDL3(observer_);
        debug_show_vram = vram_;
        SDL_AtomicSet(&quit_requested, 0);
        SDL_AtomicSet(&timing_reset_requested, 0);
        std::memcpy(wnd_size_in_pixels, pixels_, sizeof pixels_);
    }
    static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

private:
    bool vram_ = false;
    LumoOverlayEventFilter filter_ = nullptr;
    LumoOverlayEventCB_SDL3 observer_ = nullptr;
    int pixels_[2] = {};
};

TEST(OverlayHooks, EachSetterReturnsThePreviousHook) {
    auto filter = [](const SDL_Event*) { return false; };
    auto observer = [](const SDL_Event*) {};
    auto frame = []() {};
    auto destroy = []() {};

    const LumoOverlayEventFilter f0 = Lumo_SetOverlayEventFilter_SDL3(filter);
    EXPECT_EQ(Lumo_SetOverlayEventFilter_SDL3(f0), +filter);
    const LumoOverlayEventCB_SDL3 o0 = Lumo_OverlayEvent_SDL3(observer);
    EXPECT_EQ(Lumo_OverlayEvent_SDL3(o0), +observer);
    const LumoOverlayFrameCB fr0 = Lumo_OverlayFrameCB(frame);
    EXPECT_EQ(OverlayFrameCallback(), +frame);
    EXPECT_EQ(Lumo_OverlayFrameCB(fr0), +frame);
    EXPECT_EQ(OverlayFrameCallback(), fr0);
    const LumoOverlayDestroyCB d0 = Lumo_OverlayDestroyCB(destroy);
    EXPECT_EQ(Lumo_OverlayDestroyCB(d0), +destroy);
}

struct PumpCase {
    const char* name;
    SDL_Event event;
    bool filter;        // the host-key filter is installed
    bool observed;      // the observer sees the event
    bool vram_toggled;  // debug_show_vram changes
    bool timing_reset;  // a timing reset is requested
};

class PumpEvents : public Pump, public ::testing::WithParamInterface<PumpCase> {};

TEST_P(PumpEvents, FilterObserverAndHandling) {
    const PumpCase& c = GetParam();
    if (c.filter) Lumo_SetOverlayEventFilter_SDL3(FilterHostKeys);
    const bool vram = debug_show_vram;
    Push(c.event);
    PollEvents();  // returns: no quit may be left over

    bool observed = false;
    for (const SDL_Event& e : Observed())
        observed = observed || (e.type == c.event.type && e.key.keysym.scancode == c.event.key.keysym.scancode);
    EXPECT_EQ(observed, c.observed);
    if (c.filter) {
        EXPECT_FALSE(Filtered().empty());
    }
    EXPECT_EQ(debug_show_vram != vram, c.vram_toggled);
    EXPECT_EQ(SDL_AtomicGet(&timing_reset_requested) != 0, c.timing_reset);
    EXPECT_EQ(Lumo_QuitRequested(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PumpEvents,
    ::testing::Values(PumpCase{"f6_toggles_vram_view", KeyDown(SDL_SCANCODE_F6), false, true, true, false},
                      PumpCase{"filtered_escape_keeps_running", KeyDown(SDL_SCANCODE_ESCAPE), true, false, false,
                               false},
                      PumpCase{"filtered_f6_changes_nothing", KeyDown(SDL_SCANCODE_F6), true, false, false, false},
                      PumpCase{"other_key_is_observed_through_filter", KeyDown(SDL_SCANCODE_A), true, true, false,
                               false},
                      PumpCase{"other_key_is_observed", KeyDown(SDL_SCANCODE_A), false, true, false, false}),
    [](const ::testing::TestParamInfo<PumpCase>& info) { return std::string(info.param.name); });

TEST_F(Pump, F6TwiceTogglesBack) {
    const bool before = debug_show_vram;
    Push(KeyDown(SDL_SCANCODE_F6));
    Push(KeyDown(SDL_SCANCODE_F6, 1));
    PollEvents();
    EXPECT_EQ(debug_show_vram, before);
    EXPECT_TRUE(SawKey(Observed(), SDL_SCANCODE_F6));
}

TEST_F(Pump, MovingToAnotherDisplayAsksForATimingReset) {
    Push(WindowEvent(SDL_WINDOWEVENT_DISPLAY_CHANGED));
    PollEvents();
    EXPECT_EQ(SDL_AtomicGet(&timing_reset_requested), 1);
}

TEST_F(Pump, SizeChangeRereadsThePixelSize) {
    wnd_size_in_pixels[0] = wnd_size_in_pixels[1] = -1;
    Push(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED));
    PollEvents();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl3_window, &w, &h);
    EXPECT_EQ(wnd_size_in_pixels[0], w);
    EXPECT_EQ(wnd_size_in_pixels[1], h);
    EXPECT_GT(w, 0);
}

// A quit ends the process with status 0 at the end of the pump, whether it
// came as a quit, as Escape or from the lifecycle watch. The child is a fresh
// run of this binary, so that it starts its own platform.
class PumpQuit : public Pump {
protected:
    void SetUp() override {
        Pump::SetUp();
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override {
        GTEST_FLAG_SET(death_test_style, style_);
        Pump::TearDown();
    }

private:
    std::string style_;
};

TEST_F(PumpQuit, QuitEventEndsTheProcessWithStatusZero) {
    EXPECT_EXIT(
        {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
            PollEvents();
            std::fprintf(stderr, "still running\n");
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PumpQuit, EscapeEndsTheProcessWithStatusZero) {
    EXPECT_EXIT(
        {
            SDL_Event e = KeyDown(SDL_SCANCODE_ESCAPE);
            SDL_PushEvent(&e);
            PollEvents();
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PumpQuit, TerminatingEndsTheProcessAtTheNextPump) {
    EXPECT_EXIT(
        {
            SDL_Event e{};
            e.type = SDL_APP_TERMINATING;
            Sdl3Common_AppEventWatch(nullptr, &e);
            if (Lumo_QuitRequested() != 1) std::_Exit(8);
            PollEvents();
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

// An overlay running its own frames from inside the filter pumps again; a
// quit that pump sees (here pushed back by the overlay as it closes) waits
// until the overlay's loop has returned and the outermost pump finishes.
bool NestedOverlay(const SDL_Event* e) {
    if (e->type != SDL_KEYDOWN || e->key.keysym.scancode != SDL_SCANCODE_F9) return false;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    if (Lumo_PushEvent_SDL3(&quit) != 1) std::_Exit(9);
    // The overlay's frames: each pumps; the quit arrives within a few.
    for (int frame = 0; frame < 10 && Lumo_QuitRequested() != 1; ++frame) PollEvents();
    if (Lumo_QuitRequested() != 1) std::_Exit(10);
    std::fprintf(stderr, "overlay closed after its nested pump\n");
    return true;
}

TEST_F(PumpQuit, AQuitSeenByANestedPumpEndsTheProcessOnlyAfterTheOutermostPump) {
    EXPECT_EXIT(
        {
            Lumo_SetOverlayEventFilter_SDL3(NestedOverlay);
            SDL_Event e = KeyDown(SDL_SCANCODE_F9);
            SDL_PushEvent(&e);
            PollEvents();
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "overlay closed after its nested pump");
}

// ---------------------------------------------------------- lifecycle --

struct AudioLog {
    bool paused = false;
    int pauses = 0;
    int unpauses = 0;
};
AudioLog g_audio;
const LifecycleAudio kFakeAudio = {
    [] {
        g_audio.paused = true;
        ++g_audio.pauses;
    },
    [] {
        g_audio.paused = false;
        ++g_audio.unpauses;
    },
    [] { return g_audio.paused ? 1 : 0; },
};

struct LifecycleCase {
    const char* name;
    bool paused_before;
    std::vector<uint32_t> events;
    bool paused_after;
    int unpauses;
    bool background;
    bool timing_reset;
    bool quit;
};

class Lifecycle : public Pump, public ::testing::WithParamInterface<LifecycleCase> {
protected:
    void SetUp() override {
        Pump::SetUp();
        g_audio = AudioLog{};
        Events_SetLifecycleAudioForTest(&kFakeAudio);
        SDL_AtomicSet(&app_in_background, 0);
        SDL_AtomicSet(&resume_audio_on_foreground, 0);
        // Exactly one watch, whether or not the platform's start-up left one.
        SDL_DelEventWatch(Sdl3Common_AppEventWatch, nullptr);
        SDL_AddEventWatch(Sdl3Common_AppEventWatch, nullptr);
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_APP_TERMINATING, SDL_APP_DIDENTERFOREGROUND);
        Events_SetLifecycleAudioForTest(nullptr);
        SDL_AtomicSet(&app_in_background, 0);
        SDL_AtomicSet(&resume_audio_on_foreground, 0);
        Pump::TearDown();
    }
};

TEST_P(Lifecycle, PausesAndResumesTheAudio) {
    const LifecycleCase& c = GetParam();
    g_audio.paused = c.paused_before;
    for (uint32_t type : c.events) {
        SDL_Event e{};
        e.type = type;
        SDL_PushEvent(&e);
    }
    EXPECT_EQ(g_audio.paused, c.paused_after);
    EXPECT_EQ(g_audio.unpauses, c.unpauses);
    EXPECT_EQ(SDL_AtomicGet(&app_in_background) != 0, c.background);
    EXPECT_EQ(SDL_AtomicGet(&timing_reset_requested) != 0, c.timing_reset);
    EXPECT_EQ(Lumo_QuitRequested() != 0, c.quit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lifecycle,
    ::testing::Values(
        LifecycleCase{"background_pauses", false, {SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND}, true, 0,
                      true, false, false},
        LifecycleCase{"round_trip_resumes_playing_audio",
                      false,
                      {SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND, SDL_APP_DIDENTERFOREGROUND},
                      false,
                      1,
                      false,
                      true,
                      false},
        // The second announcement must not forget that the audio played.
        LifecycleCase{"did_only_resumes_too",
                      false,
                      {SDL_APP_DIDENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND, SDL_APP_DIDENTERFOREGROUND},
                      false,
                      1,
                      false,
                      true,
                      false},
        LifecycleCase{"paused_audio_stays_paused",
                      true,
                      {SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND, SDL_APP_DIDENTERFOREGROUND},
                      true,
                      0,
                      false,
                      true,
                      false},
        LifecycleCase{"second_foreground_resumes_once",
                      false,
                      {SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERFOREGROUND, SDL_APP_DIDENTERFOREGROUND},
                      false,
                      1,
                      false,
                      true,
                      false},
        LifecycleCase{"foreground_alone_resumes_nothing", true, {SDL_APP_DIDENTERFOREGROUND}, true, 0, false, true,
                      false},
        LifecycleCase{"terminating_quits_and_pauses", false, {SDL_APP_TERMINATING}, true, 0, false, false, true}),
    [](const ::testing::TestParamInfo<LifecycleCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- probe --

using gltest::Probe;

// Real key presses reach the window once the pointer is in it (without a
// window manager, focus follows the pointer).
class ProbeKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testcmd::Succeeded(testcmd::Run("command -v xdotool"))) << "xdotool is missing (package xdotool)";
    }
    static ::testing::AssertionResult Key(const Probe& probe, const std::string& args) {
        return testcmd::Succeeded(probe.OnDisplay("xdotool " + args));
    }
    static ::testing::AssertionResult Focus(const Probe& probe) {
        return Key(probe, "mousemove --window " + probe.Window() + " 10 10");
    }
};

TEST_F(ProbeKeys, EscapeEndsTheProgramWithStatusZero) {
    Probe probe;
    ASSERT_TRUE(probe.Start({}));
    ASSERT_TRUE(Focus(probe));
    ASSERT_TRUE(Key(probe, "key Escape"));
    EXPECT_EQ(probe.Wait(), 0);
}

TEST_F(ProbeKeys, FilteredEscapeKeepsTheProgramRunning) {
    Probe probe;
    ASSERT_TRUE(probe.Start({"--filter-escape"}));
    ASSERT_TRUE(Focus(probe));
    ASSERT_TRUE(Key(probe, "key Escape"));
    EXPECT_EQ(probe.Ask("frames 10"), "done");
    EXPECT_EQ(probe.Ask("fullscreen"), "fullscreen 0");  // still answering
    probe.Ask("quit");
    EXPECT_EQ(probe.Wait(), 0);
}

TEST_F(ProbeKeys, F4TogglesFullscreen) {
    Probe probe;
    ASSERT_TRUE(probe.Start({}));
    ASSERT_TRUE(Focus(probe));
    EXPECT_EQ(probe.Ask("fullscreen"), "fullscreen 0");
    ASSERT_TRUE(Key(probe, "key F4"));
    EXPECT_EQ(probe.Ask("frames 5"), "done");
    EXPECT_EQ(probe.Ask("fullscreen"), "fullscreen 1");
    ASSERT_TRUE(Focus(probe));
    ASSERT_TRUE(Key(probe, "key F4"));
    EXPECT_EQ(probe.Ask("frames 5"), "done");
    EXPECT_EQ(probe.Ask("fullscreen"), "fullscreen 0");
    probe.Ask("quit");
    EXPECT_EQ(probe.Wait(), 0);
}

// "pad0 " and 34 bytes in hex: byte 3 bit 0 is L2, active low.
bool L2Up(const std::string& answer) {
    if (answer.size() != 5 + 68 || answer.rfind("pad0 ", 0) != 0) return false;
    return (std::stoi(answer.substr(5 + 6, 2), nullptr, 16) & 1) != 0;
}

TEST_F(ProbeKeys, HeldKeyClearsItsPadBit) {
    Probe probe;
    ASSERT_TRUE(probe.Start({}));
    ASSERT_TRUE(Focus(probe));
    const std::string idle = probe.Ask("pad");
    ASSERT_EQ(idle.size(), 5u + 68u) << idle;
    EXPECT_EQ(idle.substr(5, 4), "0041") << idle;
    EXPECT_TRUE(L2Up(idle)) << idle;

    ASSERT_TRUE(Key(probe, "keydown w"));
    EXPECT_EQ(probe.Ask("frames 5"), "done");
    const std::string held = probe.Ask("pad");
    ASSERT_TRUE(Key(probe, "keyup w"));
    EXPECT_FALSE(L2Up(held)) << held;

    EXPECT_EQ(probe.Ask("frames 5"), "done");
    const std::string released = probe.Ask("pad");
    EXPECT_TRUE(L2Up(released)) << released;
    probe.Ask("quit");
    EXPECT_EQ(probe.Wait(), 0);
}

// A GPU failure in windowed mode asks for a quit; the pump ends the program
// normally. The platform then keeps the GL driver alive on purpose (its work
// may still run), which the leak check at exit cannot walk.
TEST(ProbeGpuFailure, EndsTheProgramWithStatusZero) {
    Probe probe;
    probe.Start({"--fail-gpu-after", "5"}, {"ASAN_OPTIONS=detect_leaks=0"});  // it may end before it is ready
    EXPECT_EQ(probe.Wait(), 0);
}

}  // namespace
