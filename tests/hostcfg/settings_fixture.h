// What the settings overlay's tests share: the overlay's calls to the
// platform, the options, the HD worker, the mods panel and the process table
// recorded through its seam (Host_SetSettingsCallsForTest), and a fixture that
// puts the options, the overlay's globals and the seams back after each test.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "boot/host/host_dialog.h"
#include "boot/host/host_main.h"
#include "boot/host/host_options.h"
#include "boot/host/host_overlay.h"
#include "boot/host/host_settings.h"
#include "cdrom/game_image.h"

namespace settingstest {

// The recorded calls and what the fakes answer.
struct World {
    std::vector<std::string> log;
    uint32_t speed = 1;
    int audio_paused = 0;
    int clock_depth = 0;
    SDL_Window* window = nullptr;
    Uint8 keys[SDL_NUM_SCANCODES] = {};
    int save_result = 1;
    int add_result = 0;
    int mods_result = 1;
    std::deque<SDL_Event> waits;
    // What a run of the settings overlay does (the filter's tests).
    std::function<void()> on_settings;
    std::vector<std::string> boxes;
};

inline World& W() {
    static World world;
    return world;
}

inline void Log(const std::string& line) { W().log.push_back(line); }

inline const HostSettingsCalls kRecording{
    [] { return W().window; },
    [] { return W().speed; },
    [](uint32_t speed) {
        W().speed = speed;
        Log("speed " + std::to_string(speed));
        return 0;
    },
    [](int paused) {
        W().clock_depth += paused ? 1 : -1;
        Log(paused ? "clock pause" : "clock resume");
    },
    [] { return W().audio_paused; },
    [] {
        W().audio_paused = 1;
        Log("audio pause");
    },
    [] {
        W().audio_paused = 0;
        Log("audio resume");
    },
    [] { Log("ignore held keys"); },
    [](int* count) -> const Uint8* {
        if (count != nullptr) *count = SDL_NUM_SCANCODES;
        return W().keys;
    },
    [](SDL_JoystickID id) { return SDL_GameControllerFromInstanceID(id); },
    [](SDL_Window*) { Log("apply"); },
    [] {
        Log("save");
        return W().save_result;
    },
    [](unsigned disc, int required) {
        Log("add image " + std::to_string(disc) + " " + std::to_string(required));
        return W().add_result;
    },
    [](int row) { Log("hd " + std::to_string(row)); },
    [] { Log("hd poll"); },
    [] {
        Log("mods panel");
        return W().mods_result;
    },
    [](const char* const* argv) {
        std::string line = "spawn";
        for (const char* const* a = argv; *a != nullptr; ++a) line += std::string(" ") + *a;
        Log(line);
        return 0;
    },
    [](SDL_Window*) {
        Log("settings");
        if (W().on_settings) W().on_settings();
    },
    [] { Log("screenshot"); },
    [](SDL_Event* event) {
        if (W().waits.empty()) return 0;
        *event = W().waits.front();
        W().waits.pop_front();
        return 1;
    },
};

inline int RecordBox(HostBoxKind, const char* title, const char* text, const HostBoxButton*, int, SDL_Window*) {
    W().boxes.push_back(std::string(title) + ": " + text);
    Log("box");
    return 0;
}

// The default bindings the tests start from: every slot bound to a key and
// a button of its own, the host's actions as the options file would have
// them.
inline void DefaultBindings() {
    for (int i = 0; i < kHostBindingSlots; ++i) {
        host_options.keys[i] = 4 + i;  // A, B, C, ...
        host_options.buttons[i] = i <= 15 ? i : -1;
    }
    host_options.keys[kHostSlotSpeed] = SDL_SCANCODE_GRAVE;
    host_options.keys[kHostSlotScreenshot] = SDL_SCANCODE_F12;
    host_options.keys[kHostSlotSettings] = 0;
    host_options.keys[kHostSlotSettings2] = 0;
    host_options.keys[kHostSlotMods] = SDL_SCANCODE_F2;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        options_ = host_options;
        state_ = s_overlayState;
        layout_ = s_overlayLayout;
        volumes_[0] = g_CdImageVolumes[0];
        volumes_[1] = g_CdImageVolumes[1];
        images_ = host_images;
        std::memcpy(executable_, host_executable, sizeof executable_);
        Host_SetSettingsCallsForTest(&kRecording);
        Host_SetMessageBoxForTest(RecordBox);
        Fresh();
    }
    // Everything as a test starts from: no calls recorded, default options,
    // the overlay closed.
    void Fresh() {
        W() = World{};
        host_options = HostOptions{};
        host_options.scale = 2;
        host_options.volume = 100;
        host_options.speed_factor = 2;
        host_options.analog_run_threshold = 50;
        DefaultBindings();
        s_overlayState = HostOverlayState{};
        s_overlayLayout = OverlayLayout{1.0f, 0, 0, 600, 794};
        g_CdImageVolumes[0] = g_CdImageVolumes[1] = nullptr;
        host_images = nullptr;
        ResetGlobals();
    }
    void TearDown() override {
        Host_SetSettingsCallsForTest(nullptr);
        Host_SetMessageBoxForTest(nullptr);
        Host_SetWindowDensityForTest(nullptr);
        ResetGlobals();
        host_options = options_;
        s_overlayState = state_;
        s_overlayLayout = layout_;
        g_CdImageVolumes[0] = volumes_[0];
        g_CdImageVolumes[1] = volumes_[1];
        host_images = images_;
        std::memcpy(host_executable, executable_, sizeof executable_);
    }
    static void ResetGlobals() {
        host_setup_pending = host_setup_mode = host_open_mods = host_relaunch_setup = host_portable_argument = 0;
        host_speed = 1;
        host_speed_key_held = host_speed_toggled = host_speed_was_held = 0;
        host_settings_keys_held = 0;
        for (int i = 0; i < kHostPadHolds; ++i)
            host_speed_pads[i] = host_settings_pads[i] = host_screenshot_pads[i] = HostPadHold{0, 0};
    }
    // The settings page open on `page` at `row`.
    static HostOverlayState Open(int page, int row) {
        HostOverlayState state{};
        state.lumo_open = 1;
        state.page = page;
        state.row = row;
        Host_EnsureControlsRowVisible(&state);
        return state;
    }
    static std::string Joined() {
        std::string all;
        for (const std::string& line : W().log) all += (all.empty() ? "" : ", ") + line;
        return all;
    }

private:
    HostOptions options_{};
    HostOverlayState state_{};
    OverlayLayout layout_{};
    VnDisc* volumes_[2] = {};
    VnDisc* images_ = nullptr;
    char executable_[kHostPathMax] = {};
};

}  // namespace settingstest
