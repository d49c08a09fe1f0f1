// The screenshot panel's input: random event sequences through SDL's queue
// and the overlay's filter against an independent model of the panel
// (screenshot_panel_model.py), and the panel's listed edge cases.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "command_fixture.h"
#include "env_fixture.h"
#include "long_runs.h"
#include "screenshot_fixture.h"

namespace shot_panel {

using shottest::ShotFixture;

// The 600x450 design size at scale 1.25, which is 750 by 562.5 rounded up, set 40 right and 20
// down. With neither scale 1 nor a zero offset, pointer code that forgets one of them hits the
// wrong place.
constexpr OverlayLayout kLayout{1.25f, 40, 20, 750, 563};
constexpr char kUrl[] = "https://hooks.example.org/screens/token";

// Turns one event of the model's output into an SDL event. The kind is already read; its numbers
// follow in the stream in the order each branch takes them. An unknown kind comes back as a zeroed
// event, of type 0.
SDL_Event Build(const std::string& kind, std::istringstream& in) {
    SDL_Event e{};
    if (kind == "key") {
        int code = 0, repeat = 0;
        in >> code >> repeat;
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = SDL_Scancode(code);
        e.key.repeat = Uint8(repeat);
    } else if (kind == "text") {
        std::string hex;
        in >> hex;
        e.type = SDL_TEXTINPUT;
        size_t n = 0;
        // Two hex digits make one byte, so "c3a9" becomes the bytes c3 and a9. A lone "-", the
        // mark for empty text, has no pair and leaves the text empty. The bound on n keeps the
        // last byte of the zeroed array as the terminator and drops what does not fit.
        for (size_t i = 0; i + 1 < hex.size() && n + 1 < sizeof e.text.text; i += 2)
            e.text.text[n++] = char(std::stoi(hex.substr(i, 2), nullptr, 16));
    } else if (kind == "pad") {
        int button = 0;
        in >> button;
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = Uint8(button);
    } else if (kind == "motion") {
        e.type = SDL_MOUSEMOTION;
        in >> e.motion.x >> e.motion.y;
    } else if (kind == "click") {
        int button = 0;
        e.type = SDL_MOUSEBUTTONDOWN;
        in >> e.button.x >> e.button.y >> button;
        e.button.button = Uint8(button);
    } else if (kind == "wheel") {
        e.type = SDL_MOUSEWHEEL;
        in >> e.wheel.y;
    } else if (kind == "quit") {
        e.type = SDL_QUIT;
    }
    return e;
}

std::string Hex(const char* text) {
    std::string out;
    char two[3];
    for (const char* c = text; *c != '\0'; ++c) {
        // Without the cast to unsigned char, a byte such as c3 could be sign-extended to ffffffc3
        // and be cut to "ff" in the small buffer.
        std::snprintf(two, sizeof two, "%02x", unsigned(static_cast<unsigned char>(*c)));
        out += two;
    }
    // Empty text becomes "-" so that the field does not vanish between two spaces and shift the
    // ones after it.
    return out.empty() ? "-" : out;
}

// Writes the panel's state as the text the model prints after an event. Order and spacing are part
// of the comparison, so a change here needs the same change in the model. A null status and an
// empty one both read "-".
std::string Fields() {
    const HostOverlayState& s = s_overlayState;
    std::ostringstream out;
    out << s.row << " " << s.tag_index << " " << Hex(s.note) << " " << s.osk_open << " " << s.osk_row << " "
        << s.osk_col << " " << s.save_shot << " " << s.lumo_open << " " << s.dirty << " "
        << host_options.screenshot_auto_upload << " " << s.quit << " | "
        << (s.status != nullptr && s.status[0] != '\0' ? s.status : "-");
    return out.str();
}

// Puts the panel into its just-opened state, on the Note row (1), with a layout of known scale and
// offset. Tests call it again after an event has closed the panel.
void Open() {
    s_overlayState = HostOverlayState{};
    s_overlayState.lumo_open = 1;
    s_overlayState.screenshot = 1;
    s_overlayState.row = 1;
    s_overlayState.dirty = 1;
    s_overlayLayout = kLayout;
}

class ScreenshotPanelTest : public ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        // Has to be set before SDL's video starts, so that no display is needed. env_ was
        // constructed before SetUp ran and puts the old value back after TearDown.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Keeps SDL from adding its own marker events to the queue; Send expects the event it
        // pushed to be the next one polled.
        SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Starting the subsystems can queue events of their own, which Send would otherwise poll
        // in place of its own.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Open();
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
        SDL_ResetHint(SDL_HINT_POLL_SENTINEL);
        ShotFixture::TearDown();
    }
    // Through SDL's queue and the filter, as the game's pump hands it over.
    void Send(SDL_Event event) {
        // A result of 1 means queued; 0 would mean an SDL event filter dropped it. The overlay
        // must also claim the event. A failed ASSERT leaves Send alone, not the test that called
        // it.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        SDL_Event got{};
        ASSERT_EQ(SDL_PollEvent(&got), 1);
        ASSERT_TRUE(Host_SettingsEvent(&got));
    }
    void Key(SDL_Scancode code, int repeat = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        e.key.repeat = Uint8(repeat);
        Send(e);
    }
    void Pad(int button) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = Uint8(button);
        Send(e);
    }
    void Text(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        Send(e);
    }
    // A window position of a design point.
    void Mouse(float x, float y, bool click) {
        SDL_Event e{};
        // Design points are scaled, then offset, then cut to whole pixels: (-5, 100) becomes 40 -
        // 6.25 = 33.75, so 33, and 20 + 125 = 145. That is left of the panel, which begins at 40.
        const int wx = int(kLayout.x + x * kLayout.scale), wy = int(kLayout.y + y * kLayout.scale);
        if (click) {
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = wx;
            e.button.y = wy;
        } else {
            e.type = SDL_MOUSEMOTION;
            e.motion.x = wx;
            e.motion.y = wy;
        }
        Send(e);
    }
    testenv::SavedEnv env_{"SDL_VIDEODRIVER"};
};

TEST_F(ScreenshotPanelTest, RandomEventSequencesFollowTheModel) {
    const int sequences = vntest::LongRunCases(40, 3000);
    const int steps = 120;
    testenv::ScratchDir dir("vn-shot-model");
    ASSERT_TRUE(dir.ok());
    const std::string out = dir / "expected.txt";
    ASSERT_TRUE(testcmd::Succeeded(testcmd::Run(std::string(testcmd::kPython) + " " +
                                                testcmd::Quote(VN_SCREENSHOT_MODEL) + " 94 " +
                                                std::to_string(sequences) + " " + std::to_string(steps) + " > " +
                                                testcmd::Quote(out))));
    std::ifstream in(out);
    std::string line;
    int sequence = -1, step = 0, checked = 0;
    while (std::getline(in, line)) {
        if (line.rfind("seq ", 0) == 0) {
            ++sequence;
            step = 0;
            // Just the sequence headed "seq 1" runs with an upload address; the others have none,
            // so both behaviours of the Auto-upload row are reached.
            std::snprintf(host_options.screenshot_upload_url, sizeof host_options.screenshot_upload_url, "%s",
                          line == "seq 1" ? kUrl : "");
            host_options.screenshot_auto_upload = 1;
            Open();
            continue;
        }
        // The first bar divides the event from the expected fields. Those contain a second bar
        // before the status, so the search must start from the left.
        const size_t bar = line.find(" | ");
        ASSERT_NE(bar, std::string::npos) << line;
        std::istringstream event_text(line.substr(0, bar));
        std::string kind;
        event_text >> kind;
        // An earlier event may have closed the panel. It is reopened afresh, and the model has to
        // do the same for the fields to agree.
        if (!s_overlayState.lumo_open) Open();
        // Cleared after the possible Open, which sets it, so that the compared value tells whether
        // this one event asked for a repaint.
        s_overlayState.dirty = 0;
        // The wrapper ends the test when an ASSERT inside Send fails; otherwise the loop would go
        // on comparing after a lost event.
        ASSERT_NO_FATAL_FAILURE(Send(Build(kind, event_text)));
        ASSERT_EQ(Fields(), line.substr(bar + 3))
            << "sequence " << sequence << " step " << step << ": " << line.substr(0, bar);
        ++step;
        ++checked;
    }
    // Catches a model that stopped early: 40 sequences of 120 steps must give 4800 compared lines,
    // and an empty file would otherwise pass.
    EXPECT_EQ(checked, sequences * steps);
}

// The panel opens on the Note row: typing appends at once; Left and Right
// there neither leave the row nor edit the note.
TEST_F(ScreenshotPanelTest, OpensOnNoteAndTypesAtOnce) {
    Text("seam");
    Key(SDL_SCANCODE_LEFT);
    Key(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(s_overlayState.row, 1);
    EXPECT_STREQ(s_overlayState.note, "seam");
    // The two bytes of the accented letter are dropped while the "!" in the same event is kept.
    Text("\xc3\xa9!");
    EXPECT_STREQ(s_overlayState.note, "seam!");
    // The note has 5 characters, and 200 more are offered. Twelve rounds bring it to 125; the
    // thirteenth is taken in part, two characters, and the rest is refused at 127.
    for (int i = 0; i < 20; ++i) Text("0123456789");
    EXPECT_EQ(std::strlen(s_overlayState.note), 127u);
}

// Pointer from the on-screen keyboard onto the Auto-upload row closes the
// keyboard; Start with it open only moves to Save, a second Start saves.
TEST_F(ScreenshotPanelTest, PointerClosesKeyboardAndStartSavesInTwoSteps) {
    Key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(s_overlayState.osk_open, 1);
    // Keys start at (34, 210) and repeat every 53.6 across and 38 down. Two steps right and one
    // down, plus 10 to get inside the key, hit column 2 of row 1.
    Mouse(34 + 53.6f * 2 + 10, 210 + 38 + 10, false);
    EXPECT_EQ(s_overlayState.osk_row, 1);
    EXPECT_EQ(s_overlayState.osk_col, 2);
    Mouse(34 + 53.6f * 2 + 10, 210 + 38 + 10, true);
    EXPECT_STREQ(s_overlayState.note, "m");
    // Moving the pointer is enough, without a click: it closes the keyboard and selects row 2.
    Mouse(100, 112 + 92 + 164 + 20, false);
    EXPECT_EQ(s_overlayState.osk_open, 0);
    EXPECT_EQ(s_overlayState.row, 2);

    Key(SDL_SCANCODE_UP);
    Key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(s_overlayState.osk_open, 1);
    Pad(SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(s_overlayState.osk_open, 0);
    EXPECT_EQ(s_overlayState.row, 3);
    EXPECT_EQ(s_overlayState.lumo_open, 1);
    Pad(SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(s_overlayState.lumo_open, 0);
    EXPECT_EQ(s_overlayState.save_shot, 1);
}

// Without an address the Auto-upload row stays as it is and names where to
// set one; with one, the save row's label says it uploads.
TEST_F(ScreenshotPanelTest, AutoUploadWithoutAddressShowsTheHint) {
    Key(SDL_SCANCODE_DOWN);
    Key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(host_options.screenshot_auto_upload, 1);
    ASSERT_NE(s_overlayState.status, nullptr);
    EXPECT_STREQ(s_overlayState.status,
                 "Set [screenshots] upload_url in vorlane-nyra.toml or VN_SCREENSHOT_UPLOAD_URL.");
    // The address is read from the environment while the panel is open, so the next key press
    // already toggles the row and clears the hint.
    setenv("VN_SCREENSHOT_UPLOAD_URL", kUrl, 1);
    Key(SDL_SCANCODE_LEFT);
    EXPECT_EQ(host_options.screenshot_auto_upload, 0);
    EXPECT_EQ(s_overlayState.status, nullptr);
}

// Escape cancels; a click outside the panel cancels too.
TEST_F(ScreenshotPanelTest, EscapeAndClickOutsideCancel) {
    Key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(s_overlayState.lumo_open, 0);
    EXPECT_EQ(s_overlayState.save_shot, 0);
    // Escape has closed the panel, so it is opened again for the click.
    Open();
    Mouse(-5, 100, true);
    EXPECT_EQ(s_overlayState.lumo_open, 0);
    EXPECT_EQ(s_overlayState.save_shot, 0);
}

}  // namespace shot_panel
