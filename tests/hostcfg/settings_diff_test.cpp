// The open settings overlay against an independent model of its state
// machine (tests/hostcfg/settings_model.py): random sequences of SDL events go
// through SDL's queue and the overlay's filter, and after every event the
// state record, the options and the bindings equal the model's.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boot/host/host_settings.h"
#include "command_fixture.h"
#include "env_fixture.h"
#include "long_runs.h"
#include "scratch_dir.h"
#include "settings_fixture.h"

namespace settingsdifftest {
namespace {

using settingstest::SettingsTest;

// Turns one event of the model's text into an SDL event: the kind word picks the branch, and the
// numbers left in the stream fill the fields in the order they are read. "key 40 0" becomes a
// key-down of scancode 40 that is not a repeat. The event starts zeroed, so an unknown kind comes
// back with type 0.
SDL_Event Build(const std::string& kind, std::istringstream& in) {
    SDL_Event e{};
    if (kind == "key" || kind == "keyup") {
        int code = 0, repeat = 0;
        in >> code >> repeat;
        e.type = kind == "key" ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = kind == "key" ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_Scancode(code);
        // Small fields are read through an int first: Uint8 is a character type, so extracting
        // straight into it would take the digit '1' as 49.
        e.key.repeat = Uint8(repeat);
    } else if (kind == "pad" || kind == "padup") {
        int button = 0;
        in >> button;
        e.type = kind == "pad" ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.button = Uint8(button);
    } else if (kind == "axis") {
        int axis = 0, value = 0;
        in >> axis >> value;
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = Uint8(axis);
        e.caxis.value = Sint16(value);
    } else if (kind == "wheel") {
        int y = 0, direction = 0;
        // Read as a word because stream extraction into a float does not accept "nan"; a failed
        // read would also leave the direction after it unread.
        std::string precise;
        in >> y >> precise >> direction;
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.preciseY = precise == "nan" ? std::nanf("") : std::strtof(precise.c_str(), nullptr);
        e.wheel.direction = direction ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    } else if (kind == "motion") {
        in >> e.motion.x >> e.motion.y;
        e.type = SDL_MOUSEMOTION;
    } else if (kind == "click" || kind == "release") {
        int x = 0, y = 0, button = 0;
        in >> x >> y >> button;
        e.type = kind == "click" ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.x = x;
        e.button.y = y;
        e.button.button = Uint8(button);
    } else if (kind == "resize") {
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_RESIZED;
    }
    return e;
}

// The same fields as the model prints, in its order.
std::string Fields(int consumed) {
    const HostOverlayState& s = s_overlayState;
    const HostOptions& o = host_options;
    std::ostringstream out;
    out << s.page << " " << s.row << " " << s.scroll << " " << s.stick_x << " " << s.stick_y << " " << s.bind_device
        << " " << s.capturing_binding << " " << s.quit << " " << s.lumo_open << " " << s.dirty << " " << consumed;
    out << " " << o.scale << " " << o.volume << " " << o.aspect << " " << o.widescreen << " " << o.dither << " "
        << o.geometry_correction << " " << o.antialiasing << " " << o.model_filtering << " " << o.frame_interpolation
        << " " << o.dynamic_lighting << " " << o.effect_geometry_correction << " " << o.fullscreen << " "
        << o.speed_factor << " " << o.speed_toggle << " " << o.analog_run_threshold;
    for (int k : o.keys) out << " " << k;
    for (int b : o.buttons) out << " " << b;
    // A null or empty status prints as "-", so the last column is never blank.
    out << " | " << (s.status != nullptr && s.status[0] != '\0' ? s.status : "-");
    return out.str();
}

// Resets only the overlay state; options and bindings keep what earlier events of the sequence
// changed.
void OpenAfresh() {
    s_overlayState = HostOverlayState{};
    s_overlayState.lumo_open = 1;
    s_overlayState.dirty = 1;
}

class SettingsDiffTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Each event is polled right after it is pushed: SDL's marker for the
        // end of a pump would otherwise come first every other time.
        SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
        // Controller events are dropped from the queue until their subsystem runs.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Starting the subsystems can queue events of its own, and a poll returns the oldest
        // first, ahead of the one a step pushes.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        s_overlayLayout = OverlayLayout{1.25f, 40, 20, 750, 993};
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
        SDL_ResetHint(SDL_HINT_POLL_SENTINEL);
        SettingsTest::TearDown();
    }
    testenv::SavedEnv env_{"SDL_VIDEODRIVER"};
};

TEST_F(SettingsDiffTest, RandomEventSequencesFollowTheModel) {
    const int sequences = vntest::LongRunCases(60, 4000);
    const int steps = 80;
    testenv::ScratchDir dir("vn-settings-model");
    ASSERT_TRUE(dir.ok());
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/hostcfg/settings_model.py", &model));
    const std::string out = dir / "expected.txt";
    // The model runs to its end before the first event is replayed, so its expectations cannot
    // depend on what the overlay does.
    ASSERT_TRUE(testcmd::Succeeded(testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(model) +
                                                " 93 " + std::to_string(sequences) + " " + std::to_string(steps) +
                                                " > " + testcmd::Quote(out))));
    std::ifstream in(out);
    std::string line;
    int sequence = -1, step = 0, checked = 0;
    while (std::getline(in, line)) {
        if (line == "seq") {
            ++sequence;
            step = 0;
            // Fresh() comes first, so the layout and the open overlay set after it are what the
            // sequence's first event meets.
            Fresh();
            s_overlayLayout = OverlayLayout{1.25f, 40, 20, 750, 993};
            OpenAfresh();
            continue;
        }
        // Only the first separator splits the line; the later one before the status belongs to the
        // state. In "key 40 0 | 0 1 ..." it is found at 8 and the expected state starts at 11.
        const size_t bar = line.find(" | ");
        ASSERT_NE(bar, std::string::npos) << line;
        std::istringstream event_text(line.substr(0, bar));
        std::string kind;
        event_text >> kind;
        const SDL_Event event = Build(kind, event_text);
        // SDL_PushEvent takes a non-const pointer and stamps the time into the event, so it gets a
        // copy.
        SDL_Event copy = event;
        ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
        SDL_Event got{};
        ASSERT_EQ(SDL_PollEvent(&got), 1) << "dropped by the queue: " << line.substr(0, bar);
        ASSERT_EQ(got.type, event.type);
        // Cleared before each event, so the flag compared is this event's doing and not left from
        // opening or an earlier step.
        s_overlayState.dirty = 0;
        const int consumed = Host_SettingsEvent(&got) ? 1 : 0;
        const std::string want = line.substr(bar + 3);
        const std::string have = Fields(consumed);
        ASSERT_EQ(have, want) << "sequence " << sequence << " step " << step << ": " << line.substr(0, bar);
        // An event may close the overlay. The closed state has been compared by now, and reopening
        // lets the remaining steps act on an open overlay again.
        if (!s_overlayState.lumo_open) OpenAfresh();
        ++step;
        ++checked;
    }
    // Empty or cut-short model output would end the loop without a mismatch; the count catches
    // that. 60 sequences of 80 steps must give 4800 checks.
    EXPECT_EQ(checked, sequences * steps);
}

}  // namespace
}  // namespace settingsdifftest
