// The mods panel and its question on the real host and the real event pump:
// the host starts interactive (so the panel is installed as the overlay
// filter), a fake presenter stands in for the window, and its frame step
// pushes a script of SDL events per frame and pumps them through
// PollEvents, so the filter is re-entered from inside its own loop exactly as
// in the game. A controller is attached through SDL's virtual joystick.
#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "field/pad_map.h"
#include "file_text.h"
#include "game_double.h"
#include "host/ui/vn_toast.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mod_menu_testing.h"
#include "host/vn_mod_panel.h"
#include "host/vn_mod_panel_internal.h"
#include "libetc/libetc.h"
#include "lumo/os.h"
#include "platform/host_frame.h"
#include "platform/input.h"
#include "platform/overlay.h"
#include "platform/video.h"
#include "scratch_dir.h"
#include "sdl_events.h"
#include "gpu/virtual_pad.h"

namespace paneltest {
namespace {

using namespace sdl_events;

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// A frame that never ends the loop fails the test instead of hanging it.
constexpr int kFrameLimit = 60;

// ---- Events ----

bool SameKey(const SDL_Event& a, const SDL_Event& b) {
    return a.type == b.type && a.key.keysym.scancode == b.key.keysym.scancode && a.key.repeat == b.key.repeat;
}

// ---- The world the panel runs in ----

// One frame of the script: something done first (e.g. a controller moved),
// then the events pushed for the frame's pump.
struct Frame {
    Frame(std::vector<SDL_Event> e, std::function<void()> a = {}) : events(std::move(e)), action(std::move(a)) {}
    std::vector<SDL_Event> events;
    std::function<void()> action;
};

// The state after a frame's events were handled.
struct Snap {
    std::string path;
    int cursor, scroll, open, dirty;
    int choose_cursor, choose_scroll, choose_open;
    bool clock_paused;
    uint32_t speed;
    bool audio_paused;
    int toast_shows;
};

struct World {
    int gpu = 1;
    int shows = 0, hides = 0, vsyncs = 0;
    bool audio_paused = false;
    int audio_pauses = 0, audio_unpauses = 0;
    int toast_shows = 0;
    std::vector<Frame> script;
    size_t next = 0;
    std::vector<Snap> snaps;
    std::vector<SDL_Event> asked_before;  // what the filter installed before the panel saw
    bool before_consumes_f1 = false;
    std::vector<SDL_Event> observed;  // what reached the game
    std::function<void()> each_frame;  // looks at the game after each frame's pump
};
World* g = nullptr;

Snap SnapNow() {
    const VnPanelState& p = vn_panel_state();
    const VnChooseState& c = vn_choose_state();
    return Snap{p.path,  p.cursor, p.scroll,          p.open,          p.dirty,        c.cursor,
                c.scroll, c.open,  HostClockPaused(), Lumo_VideoGetSpeed(), g->audio_paused, g->toast_shows};
}

int FakeVsync(int) {
    World& w = *g;
    ++w.vsyncs;
    // Whatever is left first (the first nested pump ends at the outer
    // pump's end mark); then this frame's events, all handled in its pump.
    PollEvents();
    if ((vn_panel_state().open || vn_choose_state().open) && w.next < w.script.size()) {
        const Frame& f = w.script[w.next++];
        if (f.action) f.action();
        for (SDL_Event e : f.events) EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        PollEvents();
    }
    w.snaps.push_back(SnapNow());
    if (w.each_frame) w.each_frame();
    if (w.vsyncs >= kFrameLimit) {
        ADD_FAILURE() << "the loop is still running after " << kFrameLimit << " frames";
        vn_mod_panel_close();
        vn_choose_state().open = 0;
    }
    return 0;
}

const VnPanelOps kFakePanel = {
    [] { return g->gpu; },
    [] { return 1; },
    [](int* w, int* h) {
        *w = 1280;
        *h = 720;
        return 1;
    },
    [](const VnSurface*, int, int, float) {
        ++g->shows;
        return 1;
    },
    [] { ++g->hides; },
    FakeVsync,
    [](VnSurface*, float, float, float, const char*, VnColor, VnAlign) {},
    [] { return g->audio_paused ? 1 : 0; },
    [] {
        g->audio_paused = true;
        ++g->audio_pauses;
    },
    [] {
        g->audio_paused = false;
        ++g->audio_unpauses;
    },
};

const VnToastOps kFakeToast = {
    [] { return uint64_t{1000}; },
    [] { return 1; },
    [](int* w, int* h) {
        *w = 1280;
        *h = 720;
        return 1;
    },
    [](const VnSurface*, int, int, float) {
        ++g->toast_shows;
        return 1;
    },
    [] {},
};

bool AskedBefore(const SDL_Event* e) {
    g->asked_before.push_back(*e);
    return g->before_consumes_f1 && e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_F1;
}
void Observe(const SDL_Event* e) { g->observed.push_back(*e); }

// ---- The test mod's rows ----

int g_flag, g_pick, g_zed, g_s0, g_long[30], g_du[4], g_q[3], g_big[300];
int g_actions;
std::function<void()> g_on_action;
const char* const kAbc[] = {"a", "b", "c"};

void Act() {
    ++g_actions;
    if (g_on_action) g_on_action();
}

// Every bound value but the choice: no case of the table may touch them.
int OtherValues() {
    int sum = g_flag + g_zed + g_s0;
    for (int v : g_long) sum += v;
    for (int v : g_du) sum += v;
    for (int v : g_q) sum += v;
    return sum;
}

const char* LongLabel(int i) {
    static char labels[300][8];
    std::snprintf(labels[i], sizeof labels[i], "L%d", i);
    return labels[i];
}

// Home, after the host's "Manage mods" (order 100000): Z (order -1), the
// built-in top page (10), A (no description: 1000 + its index 2), so
// Z, DU Devidizadido, A, Q (1003), Manage mods.
// A: Flag, Pick, Go, then Long (30 rows) and Sub.
void RegisterRows() {
    vn_menu_begin("Z");
    vn_menu_top_page("Z", "First of all", -1);
    vn_menu_register_toggle(nullptr, "Zed", "", &g_zed, nullptr);
    vn_menu_begin("A");
    vn_menu_register_toggle(nullptr, "Flag", "", &g_flag, nullptr);
    vn_menu_register_choice(nullptr, "Pick", "", &g_pick, kAbc, 3);
    vn_menu_register_action(nullptr, "Go", "", Act);
    for (int i = 0; i < 30; ++i) vn_menu_register_toggle("Long", LongLabel(i), "", &g_long[i], nullptr);
    vn_menu_register_toggle("Sub", "S0", "", &g_s0, nullptr);
    // The built-in top page: its sub-pages have descriptions with orders
    // (Movement 10, Combat 20, Economy 30), registered here out of order.
    vn_menu_begin(nullptr);
    vn_menu_register_toggle("Economy", "E0", "", &g_du[0], nullptr);
    vn_menu_register_toggle("Combat", "C0", "", &g_du[1], nullptr);
    vn_menu_register_toggle("Combat", "C1", "", &g_du[2], nullptr);
    vn_menu_register_toggle("Movement", "M0", "", &g_du[3], nullptr);
    // Equal orders keep the order of their first rows.
    vn_menu_begin("Q");
    vn_menu_page("P2", "", 7);
    vn_menu_page("P1", "", 7);
    vn_menu_page("P0", "", 3);
    vn_menu_register_toggle("P2", "q2", "", &g_q[2], nullptr);
    vn_menu_register_toggle("P1", "q1", "", &g_q[1], nullptr);
    vn_menu_register_toggle("P0", "q0", "", &g_q[0], nullptr);
    vn_menu_begin(nullptr);
}

void RegisterBig() {
    vn_menu_begin("Big");
    for (int i = 0; i < 300; ++i) vn_menu_register_toggle(nullptr, LongLabel(i), "", &g_big[i], nullptr);
    vn_menu_register_toggle("Sub", "Below", "", &g_s0, nullptr);
    vn_menu_begin(nullptr);
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        had_driver_ = driver != nullptr;
        if (had_driver_) driver_ = driver;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(kSubsystems), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_AtomicSet(&quit_requested, 0);
        speed_ = Lumo_VideoGetSpeed();

        g = &world_;
        g_flag = g_pick = g_zed = g_s0 = g_actions = 0;
        std::memset(g_long, 0, sizeof g_long);
        std::memset(g_du, 0, sizeof g_du);
        std::memset(g_q, 0, sizeof g_q);
        std::memset(g_big, 0, sizeof g_big);
        g_on_action = nullptr;
        vn_toast_recorded_clear();
        vn_toast_set_ops_for_test(&kFakeToast);
        vn_panel_set_ops_for_test(&kFakePanel);
        // The host shell's overlay, which the panel keeps and asks first.
        filter_ = Lumo_SetOverlayEventFilter_SDL3(AskedBefore);
        observer_ = Lumo_OverlayEvent_SDL3(Observe);
    }
    void TearDown() override {
        // Forgets the host and with it the panel, which puts the filter it
        // replaced back.
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
        table_.reset();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Lumo_SetOverlayEventFilter_SDL3(filter_);
        Lumo_OverlayEvent_SDL3(observer_);
        vn_panel_set_ops_for_test(nullptr);
        vn_toast_set_ops_for_test(nullptr);
        vn_toast_recorded_clear();
        Lumo_VideoSetSpeed(speed_);
        g_on_action = nullptr;
        g = nullptr;
        SDL_QuitSubSystem(kSubsystems);
        if (had_driver_)
            setenv("SDL_VIDEODRIVER", driver_.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }

    void Start(void (*rows)() = RegisterRows, int interactive = 1) {
        TestMod mod = MakeMod("mod_a", "Mod A");
        mod.in_init = rows;
        std::vector<TestMod> mods;
        mods.push_back(mod);
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), Toggles().AllMods(true), dir_.path());
        vn_hooks_reset();
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{interactive, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    // Pushes `e` and pumps it as the game's frame would.
    static void PumpWith(SDL_Event e) {
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        PollEvents();
    }
    void Script(std::vector<Frame> frames) {
        world_.script = std::move(frames);
        world_.next = 0;
        world_.snaps.clear();
        world_.vsyncs = 0;
    }
    // Opens the panel on `path` with the cursor on `cursor` (kept from
    // before, as after an earlier close).
    static void Place(const char* path, int cursor) {
        std::snprintf(vn_panel_state().path, VN_PANEL_PATH, "%s", path);
        vn_panel_state().cursor = cursor;
        vn_panel_state().scroll = 0;
    }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }
    bool Observed(const SDL_Event& e) const {
        for (const SDL_Event& seen : world_.observed)
            if (SameKey(seen, e)) return true;
        return false;
    }

    static constexpr uint32_t kSubsystems = SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
    testenv::ScratchDir dir_{"vn-panel"};
    World world_;
    std::unique_ptr<TestModTable> table_;

private:
    bool had_driver_ = false;
    std::string driver_;
    uint32_t speed_ = 1;
    LumoOverlayEventFilter filter_ = nullptr;
    LumoOverlayEventCB_SDL3 observer_ = nullptr;
};

std::vector<std::string> Names() {
    std::vector<std::string> names;
    const VnPanelState& p = vn_panel_state();
    for (int i = 0; i < p.count; ++i) {
        const VnPanelEntry& e = p.entries[i];
        names.push_back(e.row >= 0 ? vn_menu_row(e.row)->label : e.page + e.name_at);
    }
    return names;
}

// ---- Entries ----

TEST_F(PanelTest, EntriesAreRowsFirstThenSubPagesByOrder) {
    Start();
    struct Row {
        const char* path;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        {"", {"Z", "DU Devidizadido", "A", "Q", "Manage mods"}},
        {"A", {"Flag", "Pick", "Go", "Long", "Sub"}},
        {"DU Devidizadido", {"Movement", "Combat", "Economy"}},
        {"Q", {"P0", "P2", "P1"}},
        {"A/Sub", {"S0"}},
        {"A/Nowhere", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        Place(r.path, 0);
        vn_build_entries();
        EXPECT_EQ(Names(), r.names);
    }
    // Without a description a sub-page sorts by the entry count when it was
    // added plus 1000, and its name starts after its parent's path.
    Place("A", 0);
    vn_build_entries();
    const VnPanelState& p = vn_panel_state();
    ASSERT_EQ(p.count, 5);
    EXPECT_EQ(p.entries[0].row, vn_panel_state().entries[0].row);
    EXPECT_STREQ(p.entries[3].page, "A/Long");
    EXPECT_EQ(p.entries[3].name_at, 2);
    EXPECT_EQ(p.entries[3].order, 1003);
    EXPECT_EQ(p.entries[4].order, 1004);
    Place("", 0);
    vn_build_entries();
    EXPECT_EQ(p.entries[0].name_at, 0);
    EXPECT_EQ(p.entries[0].order, -1);
    EXPECT_EQ(p.entries[2].order, 1002) << "A came third, after Manage mods and Z";
}

TEST_F(PanelTest, NoMoreThan256EntriesAreBuilt) {
    Start(RegisterBig);
    Place("Big", 0);
    vn_build_entries();
    const VnPanelState& p = vn_panel_state();
    ASSERT_EQ(p.count, MAX_ENTRIES);
    EXPECT_STREQ(vn_menu_row(p.entries[255].row)->label, "L255");
    for (int i = 0; i < p.count; ++i) EXPECT_GE(p.entries[i].row, 0) << "no room left for the sub-page";
    // The cursor stays on the entries that exist.
    vn_panel_state().cursor = 299;
    vn_clamp_cursor();
    EXPECT_EQ(p.cursor, 255);
    EXPECT_EQ(p.scroll, 244);
}

TEST_F(PanelTest, RememberedCursorsKeep48PathsAndNeverTheHomePage) {
    Start();
    char path[16];
    for (int i = 0; i < MAX_REMEMBERED; ++i) {
        std::snprintf(path, sizeof path, "p%d", i);
        *vn_remembered_cursor(path) = i + 1;
    }
    for (int i = 0; i < MAX_REMEMBERED; ++i) {
        std::snprintf(path, sizeof path, "p%d", i);
        EXPECT_EQ(*vn_remembered_cursor(path), i + 1) << path;
    }
    // A 49th path takes record 0: the first path is forgotten.
    *vn_remembered_cursor("p48") = 49;
    EXPECT_EQ(*vn_remembered_cursor("p1"), 2);
    EXPECT_EQ(*vn_remembered_cursor("p48"), 49);
    EXPECT_EQ(*vn_remembered_cursor("p0"), 0);
    *vn_remembered_cursor("") = 5;
    EXPECT_EQ(*vn_remembered_cursor(""), 0);
}

// ---- The event table ----

struct EventCase {
    const char* name;
    const char* path;
    int cursor;
    SDL_Event event;
    const char* want_path;
    int want_cursor;
    bool closes;
    int want_pick;
    int want_actions;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class PanelEvents : public PanelTest, public ::testing::WithParamInterface<EventCase> {};

// Each case: the panel open on a page with the cursor placed, one event,
// then F1 (unless the event closed the panel already).
TEST_P(PanelEvents, EachKeyAndButton) {
    const EventCase& c = GetParam();
    Start();
    Place(c.path, c.cursor);
    Script({Frame{{c.event}}, Frame{{Key(SDL_SCANCODE_F1)}}});
    ASSERT_EQ(vn_mod_panel_open(), 1);
    EXPECT_EQ(world_.vsyncs, c.closes ? 1 : 2);
    EXPECT_EQ(vn_panel_state().open, 0);
    EXPECT_STREQ(vn_panel_state().path, c.want_path);
    EXPECT_EQ(vn_panel_state().cursor, c.want_cursor);
    EXPECT_EQ(g_pick, c.want_pick);
    EXPECT_EQ(g_actions, c.want_actions);
    EXPECT_EQ(OtherValues(), 0);
    EXPECT_FALSE(Observed(c.event)) << "every event of the open panel is its own";
}

const EventCase kEventCases[] = {
    {"return_runs_the_action", "A", 2, Key(SDL_SCANCODE_RETURN), "A", 2, false, 0, 1},
    {"space_runs_the_action", "A", 2, Key(SDL_SCANCODE_SPACE), "A", 2, false, 0, 1},
    {"keypad_enter_runs_the_action", "A", 2, Key(SDL_SCANCODE_KP_ENTER), "A", 2, false, 0, 1},
    {"south_runs_the_action", "A", 2, Pad(SDL_CONTROLLER_BUTTON_A), "A", 2, false, 0, 1},
    {"return_repeat_does_nothing", "A", 2, Key(SDL_SCANCODE_RETURN, 1), "A", 2, false, 0, 0},
    {"space_repeat_does_nothing", "A", 2, Key(SDL_SCANCODE_SPACE, 1), "A", 2, false, 0, 0},
    {"return_steps_a_choice", "A", 1, Key(SDL_SCANCODE_RETURN), "A", 1, false, 1, 0},
    {"return_opens_a_sub_page", "A", 3, Key(SDL_SCANCODE_RETURN), "A/Long", 0, false, 0, 0},
    {"escape_goes_back_onto_the_page_left", "A", 4, Key(SDL_SCANCODE_ESCAPE), "", 2, false, 0, 0},
    {"backspace_goes_back", "A/Long", 5, Key(SDL_SCANCODE_BACKSPACE), "A", 3, false, 0, 0},
    {"east_goes_back", "A/Long", 5, Pad(SDL_CONTROLLER_BUTTON_B), "A", 3, false, 0, 0},
    {"escape_repeat_does_nothing", "A", 1, Key(SDL_SCANCODE_ESCAPE, 1), "A", 1, false, 0, 0},
    {"escape_at_home_closes", "", 1, Key(SDL_SCANCODE_ESCAPE), "", 0, true, 0, 0},
    {"east_at_home_closes", "", 1, Pad(SDL_CONTROLLER_BUTTON_B), "", 0, true, 0, 0},
    {"f1_closes", "A", 1, Key(SDL_SCANCODE_F1), "A", 1, true, 0, 0},
    {"f1_repeat_closes", "A", 1, Key(SDL_SCANCODE_F1, 1), "A", 1, true, 0, 0},
    {"guide_closes", "A", 1, Pad(SDL_CONTROLLER_BUTTON_GUIDE), "A", 1, true, 0, 0},
    {"home_goes_to_the_first", "A", 3, Key(SDL_SCANCODE_HOME), "A", 0, false, 0, 0},
    {"end_goes_to_the_last", "A", 1, Key(SDL_SCANCODE_END), "A", 4, false, 0, 0},
    {"page_up_moves_12", "A/Long", 20, Key(SDL_SCANCODE_PAGEUP), "A/Long", 8, false, 0, 0},
    {"page_up_stops_at_the_first", "A/Long", 5, Key(SDL_SCANCODE_PAGEUP), "A/Long", 0, false, 0, 0},
    {"left_shoulder_pages_up", "A/Long", 20, Pad(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), "A/Long", 8, false, 0, 0},
    {"page_down_moves_12", "A/Long", 5, Key(SDL_SCANCODE_PAGEDOWN), "A/Long", 17, false, 0, 0},
    {"page_down_stops_at_the_last", "A/Long", 20, Key(SDL_SCANCODE_PAGEDOWN), "A/Long", 29, false, 0, 0},
    {"right_shoulder_pages_down", "A/Long", 5, Pad(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), "A/Long", 17, false, 0,
     0},
    {"up_moves_up", "A", 2, Key(SDL_SCANCODE_UP), "A", 1, false, 0, 0},
    {"up_wraps_to_the_last", "A", 0, Key(SDL_SCANCODE_UP), "A", 4, false, 0, 0},
    {"up_repeats", "A", 2, Key(SDL_SCANCODE_UP, 1), "A", 1, false, 0, 0},
    {"keypad_8_wraps", "A", 0, Key(SDL_SCANCODE_KP_8), "A", 4, false, 0, 0},
    {"dpad_up_moves_up", "A", 2, Pad(SDL_CONTROLLER_BUTTON_DPAD_UP), "A", 1, false, 0, 0},
    {"down_moves_down", "A", 2, Key(SDL_SCANCODE_DOWN), "A", 3, false, 0, 0},
    {"down_wraps_to_the_first", "A", 4, Key(SDL_SCANCODE_DOWN), "A", 0, false, 0, 0},
    {"down_repeats", "A", 1, Key(SDL_SCANCODE_DOWN, 1), "A", 2, false, 0, 0},
    {"keypad_2_wraps", "A", 4, Key(SDL_SCANCODE_KP_2), "A", 0, false, 0, 0},
    {"dpad_down_moves_down", "A", 1, Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN), "A", 2, false, 0, 0},
    {"right_steps_the_row", "A", 1, Key(SDL_SCANCODE_RIGHT), "A", 1, false, 1, 0},
    {"left_steps_the_row_back", "A", 1, Key(SDL_SCANCODE_LEFT), "A", 1, false, 2, 0},
    {"keypad_6_steps", "A", 1, Key(SDL_SCANCODE_KP_6), "A", 1, false, 1, 0},
    {"keypad_4_steps_back", "A", 1, Key(SDL_SCANCODE_KP_4), "A", 1, false, 2, 0},
    {"dpad_right_steps", "A", 1, Pad(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), "A", 1, false, 1, 0},
    {"dpad_left_steps_back", "A", 1, Pad(SDL_CONTROLLER_BUTTON_DPAD_LEFT), "A", 1, false, 2, 0},
    {"right_repeats", "A", 1, Key(SDL_SCANCODE_RIGHT, 1), "A", 1, false, 1, 0},
    {"left_on_a_sub_page_does_nothing", "A", 3, Key(SDL_SCANCODE_LEFT), "A", 3, false, 0, 0},
    {"right_on_a_sub_page_does_nothing", "A", 4, Key(SDL_SCANCODE_RIGHT), "A", 4, false, 0, 0},
    {"another_key_does_nothing", "A", 2, Key(SDL_SCANCODE_A), "A", 2, false, 0, 0},
    {"another_button_does_nothing", "A", 2, Pad(SDL_CONTROLLER_BUTTON_X), "A", 2, false, 0, 0},
    {"a_release_does_nothing", "A", 2, Key(SDL_SCANCODE_RETURN, 0, SDL_KEYUP), "A", 2, false, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, PanelEvents, ::testing::ValuesIn(kEventCases),
                         [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

// ---- Pages and cursors ----

TEST_F(PanelTest, TheFifthRowSurvivesClosingAndReopening) {
    Start();
    Script({Frame{{Key(SDL_SCANCODE_DOWN), Key(SDL_SCANCODE_DOWN), Key(SDL_SCANCODE_DOWN), Key(SDL_SCANCODE_DOWN)}},
            Frame{{Key(SDL_SCANCODE_F1)}}});
    ASSERT_EQ(vn_mod_panel_open_page("A/Long"), 1);
    Script({Frame{{Key(SDL_SCANCODE_F1)}}});
    PumpWith(Key(SDL_SCANCODE_F1));
    ASSERT_EQ(world_.snaps.size(), 1u);
    EXPECT_EQ(world_.snaps[0].path, "A/Long");
    EXPECT_EQ(world_.snaps[0].cursor, 4);
}

TEST_F(PanelTest, BackFromCombatPutsTheCursorOnCombat) {
    Start();
    // Home: Z, DU Devidizadido, ...; the page: Movement, Combat, Economy.
    Script({Frame{{Key(SDL_SCANCODE_DOWN), Key(SDL_SCANCODE_RETURN)}},
            Frame{{Key(SDL_SCANCODE_DOWN), Key(SDL_SCANCODE_RETURN)}},
            Frame{{Key(SDL_SCANCODE_DOWN)}},
            Frame{{Key(SDL_SCANCODE_ESCAPE)}},
            Frame{{Key(SDL_SCANCODE_F1)}}});
    ASSERT_EQ(vn_mod_panel_open(), 1);
    ASSERT_EQ(world_.snaps.size(), 5u);
    EXPECT_EQ(world_.snaps[1].path, "DU Devidizadido/Combat");
    EXPECT_EQ(world_.snaps[2].cursor, 1);
    EXPECT_EQ(world_.snaps[3].path, "DU Devidizadido");
    EXPECT_EQ(world_.snaps[3].cursor, 1);
    // Into Combat again: its cursor was remembered.
    Script({Frame{{Key(SDL_SCANCODE_RETURN)}}, Frame{{Key(SDL_SCANCODE_F1)}}});
    ASSERT_EQ(vn_mod_panel_open(), 1);
    EXPECT_EQ(world_.snaps[0].path, "DU Devidizadido/Combat");
    EXPECT_EQ(world_.snaps[0].cursor, 1);
}

TEST_F(PanelTest, TheHomePageStartsOnItsFirstEntryEachTime) {
    Start();
    Script({Frame{{Key(SDL_SCANCODE_DOWN), Key(SDL_SCANCODE_DOWN)}}, Frame{{Key(SDL_SCANCODE_F1)}}});
    ASSERT_EQ(vn_mod_panel_open(), 1);
    EXPECT_EQ(vn_panel_state().cursor, 2);
    Script({Frame{{Key(SDL_SCANCODE_F1)}}});
    ASSERT_EQ(vn_mod_panel_open(), 1);
    ASSERT_EQ(world_.snaps.size(), 1u);
    EXPECT_EQ(world_.snaps[0].path, "");
    EXPECT_EQ(world_.snaps[0].cursor, 0);
    // A page without entries (its rows went away) opens the home page too.
    Place("A/Nowhere", 3);
    Script({Frame{{Key(SDL_SCANCODE_F1)}}});
    ASSERT_EQ(vn_mod_panel_open(), 1);
    EXPECT_EQ(world_.snaps[0].path, "");
    EXPECT_EQ(world_.snaps[0].cursor, 0);
}

TEST_F(PanelTest, OpenPageShowsAPageWithRowsElseManageMods) {
    Start();
    struct Row {
        const char* page;
        const char* shown;
    };
    const Row rows[] = {{"A/Long", "A/Long"},
                        {"A", "A"},
                        {"DU Devidizadido", "Manage mods"},  // sub-pages only
                        {"A/Lon", "Manage mods"},
                        {nullptr, "Manage mods"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.page ? r.page : "NULL");
        // The cursor starts on the first entry, whatever was remembered.
        *vn_remembered_cursor(r.shown) = 3;
        Place(r.shown, 3);
        Script({Frame{{Key(SDL_SCANCODE_F1)}}});
        ASSERT_EQ(vn_mod_panel_open_page(r.page), 1);
        ASSERT_EQ(world_.snaps.size(), 1u);
        EXPECT_EQ(world_.snaps[0].path, r.shown);
        EXPECT_EQ(world_.snaps[0].cursor, 0);
    }
}

// ---- Opening and closing ----

TEST_F(PanelTest, InstallKeepsTheShellsFilterAndAsksItFirst) {
    Start();
    EXPECT_NE(ModsLog().find("host: Mods panel on F1"), std::string::npos) << ModsLog();
    // An event the panel does not want reaches the game, after the shell's
    // overlay saw it.
    PumpWith(Key(SDL_SCANCODE_B));
    EXPECT_TRUE(Observed(Key(SDL_SCANCODE_B)));
    bool asked = false;
    for (const SDL_Event& e : world_.asked_before) asked = asked || SameKey(e, Key(SDL_SCANCODE_B));
    EXPECT_TRUE(asked);
    // The shell's overlay consumes F1: the panel does not open.
    world_.before_consumes_f1 = true;
    Script({Frame{{Key(SDL_SCANCODE_F1)}}});
    PumpWith(Key(SDL_SCANCODE_F1));
    EXPECT_EQ(world_.vsyncs, 0);
    EXPECT_FALSE(Observed(Key(SDL_SCANCODE_F1)));
    world_.before_consumes_f1 = false;
    PumpWith(Key(SDL_SCANCODE_F1));
    EXPECT_EQ(world_.vsyncs, 1);
}

TEST_F(PanelTest, F1OpensOnAFirstPressButClosesOnARepeat) {
    Start();
    Script({Frame{{Key(SDL_SCANCODE_F1, 1)}}});
    PumpWith(Key(SDL_SCANCODE_F1, 1));
    EXPECT_EQ(world_.vsyncs, 0) << "a held F1 does not open the panel";
    EXPECT_TRUE(Observed(Key(SDL_SCANCODE_F1, 1)));
    PumpWith(Key(SDL_SCANCODE_F1));
    EXPECT_EQ(world_.vsyncs, 1) << "the repeat closed it in its first frame";
    EXPECT_EQ(world_.hides, 1);
    EXPECT_EQ(vn_panel_state().open, 0);
    EXPECT_FALSE(Observed(Key(SDL_SCANCODE_F1)));
}

TEST_F(PanelTest, ModsActionsInsideTheLoop) {
    Start();
    int reopened = -2, asked = -2;
    const char* const names[] = {"x", "y"};
    g_on_action = [&] {
        reopened = vn_mod_panel_open();
        asked = vn_menu_choose("T", "H", names, 2, 0);
        vn_mod_panel_close();
    };
    Place("A", 2);
    Script({Frame{{Key(SDL_SCANCODE_RETURN)}}});
    ASSERT_EQ(vn_mod_panel_open(), 1);
    EXPECT_EQ(g_actions, 1);
    EXPECT_EQ(reopened, 0) << "already open";
    EXPECT_EQ(asked, -1) << "the question cannot overlap the panel";
    EXPECT_EQ(world_.vsyncs, 1) << "closed after the frame of the action";
}

TEST_F(PanelTest, WhatTheLoopPausesAndPutsBack) {
    for (const bool paused_before : {false, true}) {
        SCOPED_TRACE(paused_before ? "audio paused before" : "audio playing before");
        Start();
        world_ = World{};
        world_.audio_paused = paused_before;
        ASSERT_EQ(Lumo_VideoSetSpeed(2), 0);
        Script({Frame{{Key(SDL_SCANCODE_F1)}, [] {
                          vn_toast("Saved");
                          vn_toast_tick(nullptr, nullptr);
                          g_flag = 1;
                      }}});
        PumpWith(Key(SDL_SCANCODE_F1));
        ASSERT_EQ(world_.snaps.size(), 1u);
        const Snap& s = world_.snaps[0];
        EXPECT_TRUE(s.clock_paused);
        EXPECT_TRUE(s.audio_paused);
        EXPECT_EQ(s.speed, 1u);
        EXPECT_EQ(s.toast_shows, 0) << "toasts wait while the panel is open";
        EXPECT_FALSE(HostClockPaused());
        EXPECT_EQ(world_.audio_paused, paused_before);
        EXPECT_EQ(world_.audio_unpauses, paused_before ? 0 : 1);
        EXPECT_EQ(Lumo_VideoGetSpeed(), 1u) << "speed-up does not come back by itself";
        EXPECT_EQ(world_.hides, 1);
        EXPECT_NE(testenv::ReadText(dir_ / "vn_mods.ini").find("A/Flag=1\n"), std::string::npos)
            << "the settings were saved";
        vn_toast_tick(nullptr, nullptr);
        EXPECT_EQ(world_.toast_shows, 1) << "the toast shows once the panel has closed";
        gamedouble::ResetHost(nullptr, Toggles::None());
        g_flag = 0;
    }
}

TEST_F(PanelTest, AResizeRepaintsAndReachesTheGame) {
    Start();
    Script({Frame{{WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED)}, [] { vn_panel_state().dirty = 0; }},
            Frame{{WindowEvent(SDL_WINDOWEVENT_RESIZED)}, [] { vn_panel_state().dirty = 0; }},
            Frame{{Key(SDL_SCANCODE_F1)}}});
    PumpWith(Key(SDL_SCANCODE_F1));
    ASSERT_EQ(world_.snaps.size(), 3u);
    EXPECT_EQ(world_.snaps[0].dirty, 1);
    EXPECT_EQ(world_.snaps[1].dirty, 1);
    int windows = 0;
    for (const SDL_Event& e : world_.observed) windows += e.type == SDL_WINDOWEVENT;
    EXPECT_EQ(windows, 2);
}

TEST_F(PanelTest, WithoutTheOverlayF1IsConsumedAndLogged) {
    Start();
    world_.gpu = 0;
    PumpWith(Key(SDL_SCANCODE_F1));
    EXPECT_EQ(world_.vsyncs, 0);
    EXPECT_FALSE(Observed(Key(SDL_SCANCODE_F1)));
    EXPECT_FALSE(HostClockPaused());
    EXPECT_EQ(world_.audio_pauses, 0);
    EXPECT_NE(ModsLog().find("host: Mods panel unavailable: no GPU overlay"), std::string::npos) << ModsLog();
    EXPECT_EQ(vn_mod_panel_open(), 0);
    EXPECT_EQ(vn_mod_panel_open_page("A"), 0);
    EXPECT_EQ(world_.vsyncs, 0);
}

// A quit while the panel is open closes it, keeps the settings and then
// ends the program through the pump (checked in a child process).
class PanelQuit : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override {
        GTEST_FLAG_SET(death_test_style, style_);
        PanelTest::TearDown();
    }

private:
    std::string style_;
};

std::string g_settings_file;  // the child's, checked as it exits

void ReportSettingsAtExit() {
    const bool kept = testenv::ReadText(g_settings_file).find("A/Flag=1\n") != std::string::npos;
    std::fprintf(stderr, "%s\n", kept ? "settings kept" : "settings lost");
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(g_settings_file).parent_path(), ignored);
}

TEST_F(PanelQuit, AQuitClosesThePanelSavesAndEndsTheProgram) {
    EXPECT_EXIT(
        {
            Start();
            g_settings_file = dir_ / "vn_mods.ini";
            std::atexit(ReportSettingsAtExit);
            Script({Frame{{Key(SDL_SCANCODE_DOWN)}, [] { g_flag = 1; }}, Frame{{Of(SDL_QUIT)}}});
            // The panel's frames pump from inside this pump; the quit they
            // push back ends the program once this outermost pump is done.
            PumpWith(Key(SDL_SCANCODE_F1));
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "settings kept");
}

TEST_F(PanelTest, AWindowCloseRequestClosesThePanelAndThenReachesTheGame) {
    Start();
    Script({Frame{{Key(SDL_SCANCODE_DOWN)}, [] { g_flag = 1; }}, Frame{{WindowEvent(SDL_WINDOWEVENT_CLOSE)}}});
    PumpWith(Key(SDL_SCANCODE_F1));
    EXPECT_EQ(world_.vsyncs, 2);
    EXPECT_EQ(vn_panel_state().open, 0);
    EXPECT_NE(testenv::ReadText(dir_ / "vn_mods.ini").find("A/Flag=1\n"), std::string::npos);
    int closes = 0;
    for (const SDL_Event& e : world_.observed)
        closes += e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE;
    EXPECT_EQ(closes, 1) << "pushed back, and seen by the game once the panel had closed";
}

// ---- The open binding ----

TEST_F(PanelTest, OpenBindingEvents) {
    Start();
    struct Row {
        const char* name;
        int key, button;
        std::vector<SDL_Event> events;
        std::vector<int> pressed;
    };
    const SDL_GameControllerAxis left = SDL_CONTROLLER_AXIS_TRIGGERLEFT;
    const SDL_GameControllerAxis right = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    const Row rows[] = {
        {"key", SDL_SCANCODE_G, -1, {Key(SDL_SCANCODE_G), Key(SDL_SCANCODE_G, 1), Key(SDL_SCANCODE_H)}, {1, 0, 0}},
        {"no key", 0, -1, {Key(SDL_SCANCODE_UNKNOWN)}, {0}},
        {"button", 0, SDL_CONTROLLER_BUTTON_Y, {Pad(SDL_CONTROLLER_BUTTON_Y), Pad(SDL_CONTROLLER_BUTTON_X)}, {1, 0}},
        {"button 0", 0, 0, {Pad(SDL_CONTROLLER_BUTTON_A)}, {1}},
        {"no button", 0, -1, {Pad(SDL_CONTROLLER_BUTTON_A)}, {0}},
        {"left trigger",
         0,
         26,
         {Axis(left, 12000), Axis(left, 16001), Axis(left, 32767), Axis(left, 8001), Axis(left, 8000),
          Axis(right, 20000), Axis(left, 16001)},
         {0, 1, 0, 0, 0, 0, 1}},
        {"right trigger", 0, 27, {Axis(left, 20000), Axis(right, 16000), Axis(right, 16001)}, {0, 0, 1}},
        {"past the triggers", 0, 40, {Axis(right, 30000)}, {1}},
        {"trigger ignores keys", SDL_SCANCODE_UNKNOWN, 26, {Key(SDL_SCANCODE_G), Pad(SDL_CONTROLLER_BUTTON_A)}, {0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        vn_mod_panel_set_open_binding(r.key, r.button);
        for (size_t i = 0; i < r.events.size(); ++i)
            EXPECT_EQ(vn_open_binding_event(&r.events[i]), r.pressed[i]) << "event " << i;
    }
    // Setting the binding forgets a trigger held down.
    vn_mod_panel_set_open_binding(0, 26);
    const SDL_Event half = Axis(left, 20000);
    EXPECT_EQ(vn_open_binding_event(&half), 1);
    vn_mod_panel_set_open_binding(0, 26);
    EXPECT_EQ(vn_open_binding_event(&half), 1);
}

TEST_F(PanelTest, TheOpenKeyOpensAndClosesThePanel) {
    Start();
    vn_mod_panel_set_open_binding(SDL_SCANCODE_F3, -1);
    Script({Frame{{Key(SDL_SCANCODE_DOWN)}}, Frame{{Key(SDL_SCANCODE_F3)}}});
    PumpWith(Key(SDL_SCANCODE_F3));
    EXPECT_EQ(world_.vsyncs, 2);
    EXPECT_EQ(vn_panel_state().open, 0);
    EXPECT_FALSE(Observed(Key(SDL_SCANCODE_F3)));
}

// ---- The panel's key and the game's pad ----

// The game reads its pad two ways, both watched here: the field's keyboard
// watch (port 1's frame, from every queued key event) and the platform's
// pads (port 0, from the keyboard state, which SDL does not change for
// pushed events: the script keeps it). L3 is on F1, as in the game's keys.
constexpr int kL3 = 9;
uint8_t g_keys[SDL_NUM_SCANCODES];
const uint8_t* ScriptedKeyboard(int* count) {
    if (count != nullptr) *count = SDL_NUM_SCANCODES;
    return g_keys;
}

class PanelKeys : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        std::memset(g_keys, 0, sizeof g_keys);
        Pads_SetKeyboardStateForTest(ScriptedKeyboard);
        Pads_ForgetIgnoredKeys();
        ASSERT_EQ(Lumo_SetKeyboardBinding_SDL3(kL3, SDL_SCANCODE_F1), 0);
        MyPadInit(0);
        ASSERT_TRUE(is_pads_init) << SDL_GetError();
        kind_ = Lumo_PadsSetKind(0, 0, LUMO_CTRL_DIGITAL_PAD);
        // The field's keyboard from a clean start: nothing held, focused.
        SDL_Event quit = Of(SDL_QUIT), focus = WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        Boot_HandlePadEvent(&quit);
        Boot_HandlePadEvent(&focus);
        Lumo_AddEventWatch(Boot_WatchPadEvent, nullptr);
        world_.each_frame = [this] { Look(); };
    }
    void TearDown() override {
        Lumo_DelEventWatch(Boot_WatchPadEvent, nullptr);
        Lumo_PadsSetKind(0, 0, kind_);
        Lumo_ResetKeyboardBindingsForTest();
        Pads_SetKeyboardStateForTest(nullptr);
        Pads_ForgetIgnoredKeys();
        PanelTest::TearDown();
    }

    // A key goes down or up: the keyboard state follows, the event is queued.
    static void Press(SDL_Scancode code, bool down) {
        g_keys[code] = down ? 1 : 0;
        SDL_Event e = Key(code, 0, down ? SDL_KEYDOWN : SDL_KEYUP);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // L3 as the field's frame has it now.
    static bool FieldL3() {
        SDL_Event nothing = Of(SDL_USEREVENT);
        Boot_HandlePadEvent(&nothing);  // builds the frame again from the keys held
        return (g_PadPackets[0].buttons & (1u << ((kL3 + 8) & 15))) == 0;
    }
    // L3 as the platform's port 0 has it after a poll (which pumps too).
    static bool PadsL3() {
        Lumo_PadsPoll();
        uint8_t frame[LUMO_PAD_FRAME_BYTES] = {};
        Lumo_PadsGet(0, frame, LUMO_PAD_FRAME_BYTES);
        const uint16_t down = static_cast<uint16_t>(~(frame[2] << 8 | frame[3]));
        return (down & (1u << kL3)) != 0;
    }
    // Records every time the game could have seen L3.
    void Look() {
        field_l3_ += FieldL3() ? 1 : 0;
        pads_l3_ += PadsL3() ? 1 : 0;
        ++looks_;
    }

    int field_l3_ = 0, pads_l3_ = 0, looks_ = 0;

private:
    LumoControllerKind kind_ = LUMO_CTRL_DISCONNECTED;
};

TEST_F(PanelKeys, F1GivesL3WhileItIsNotThePanelsKey) {
    // No mod host: nothing takes F1, so it is L3's key like any other.
    Press(SDL_SCANCODE_F1, true);
    PollEvents();
    EXPECT_TRUE(FieldL3());
    EXPECT_TRUE(PadsL3());
    Press(SDL_SCANCODE_F1, false);
    PollEvents();
    EXPECT_FALSE(FieldL3());
    EXPECT_FALSE(PadsL3());
    EXPECT_TRUE(Observed(Key(SDL_SCANCODE_F1)));
}

// The press that opens the panel and the one that closes it, each with its
// release, never show as L3: not while the panel runs, not afterwards.
TEST_F(PanelKeys, ThePanelKeysPressesAndReleasesNeverReachTheGamesPad) {
    Start();
    struct Case {
        const char* name;
        std::vector<Frame> frames;  // while open; the closing press is the last
        bool released_inside;       // else the closing F1 is still down after
    };
    const std::vector<Case> cases = {
        {"released while open, closed by F1 and released after",
         {Frame{{Key(SDL_SCANCODE_F1, 0, SDL_KEYUP)}}, Frame{{Key(SDL_SCANCODE_F1)}}},
         false},
        {"held through the panel, closed by a new press",
         {Frame{{Key(SDL_SCANCODE_DOWN)}},
          Frame{{Key(SDL_SCANCODE_F1, 0, SDL_KEYUP), Key(SDL_SCANCODE_F1), Key(SDL_SCANCODE_F1, 0, SDL_KEYUP)}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field_l3_ = pads_l3_ = looks_ = 0;
        const int hides = world_.hides;
        // Each frame's keyboard state follows its events.
        std::vector<Frame> frames;
        for (const Frame& f : c.frames) {
            frames.push_back(Frame{f.events, [events = f.events] {
                                       for (const SDL_Event& e : events)
                                           g_keys[e.key.keysym.scancode] = e.type == SDL_KEYDOWN ? 1 : 0;
                                   }});
        }
        Script(frames);
        Press(SDL_SCANCODE_F1, true);
        PollEvents();
        EXPECT_EQ(world_.hides, hides + 1) << "the panel opened and closed";
        Look();
        if (!c.released_inside) {
            Press(SDL_SCANCODE_F1, false);
            PollEvents();
            Look();
        }
        EXPECT_EQ(looks_, static_cast<int>(c.frames.size()) + (c.released_inside ? 1 : 2));
        EXPECT_EQ(field_l3_, 0) << "the field's keyboard saw L3";
        EXPECT_EQ(pads_l3_, 0) << "the platform's pads saw L3";
        EXPECT_FALSE(Observed(Key(SDL_SCANCODE_F1)));

        // Afterwards the game has its other keys, and F1 again opens the panel.
        Press(SDL_SCANCODE_X, true);
        PollEvents();
        EXPECT_TRUE(Observed(Key(SDL_SCANCODE_X)));
        Press(SDL_SCANCODE_X, false);
        PollEvents();
    }

    // L3 on a key of its own reaches the game while F1 stays the panel's.
    ASSERT_EQ(Lumo_SetKeyboardBinding_SDL3(kL3, SDL_SCANCODE_3), 0);
    Press(SDL_SCANCODE_3, true);
    PollEvents();
    EXPECT_TRUE(FieldL3());
    EXPECT_TRUE(PadsL3());
    Press(SDL_SCANCODE_3, false);
    PollEvents();
    EXPECT_FALSE(FieldL3());
    EXPECT_FALSE(PadsL3());
}

// ---- A controller ----

class PanelPad : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // SDL drops controller input while a window of the program lacks the
        // focus; there is none here, but the rule must not depend on that.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        const int index = testenv::AttachVirtualPad("panel pad");
        ASSERT_GE(index, 0) << SDL_GetError();
        pad_ = SDL_GameControllerOpen(index);
        ASSERT_NE(pad_, nullptr) << SDL_GetError();
        stick_ = SDL_GameControllerGetJoystick(pad_);
        // Triggers at rest (a virtual axis starts half-way), and the
        // controller's arrival handled, before any binding is set.
        for (const SDL_GameControllerAxis axis : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT})
            ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick_, axis, -32768), 0) << SDL_GetError();
        PollEvents();
        world_.asked_before.clear();
        world_.observed.clear();
    }
    void TearDown() override {
        if (pad_) {
            const SDL_JoystickID id = SDL_JoystickInstanceID(stick_);
            SDL_GameControllerClose(pad_);
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
            // The host's pads forget it through the pump.
            Lumo_SetOverlayEventFilter_SDL3(nullptr);
            PollEvents();
            EXPECT_EQ(gamepads[0].handle, nullptr);
        }
        SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
        PanelTest::TearDown();
    }
    void Button(SDL_GameControllerButton b, bool down) {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(stick_, b, down ? 1 : 0), 0) << SDL_GetError();
    }
    // The raw axis value SDL reports as trigger value `value` (the trigger's
    // -32768..32767 travel scaled onto 0..32767).
    void TriggerTo(int value) {
        int raw = -32768;
        while (raw < 32767 && (raw + 32768) * 32767 / 65535 < value) ++raw;
        ASSERT_EQ((raw + 32768) * 32767 / 65535, value);
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, static_cast<int16_t>(raw)), 0)
            << SDL_GetError();
    }
    // The trigger values the shell's overlay saw while the panel was closed.
    std::vector<int> TriggerSeen() const {
        std::vector<int> seen;
        for (const SDL_Event& e : world_.asked_before)
            if (e.type == SDL_CONTROLLERAXISMOTION && e.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT)
                seen.push_back(e.caxis.value);
        return seen;
    }

    SDL_GameController* pad_ = nullptr;
    SDL_Joystick* stick_ = nullptr;
};

// SDL holds a guide release that follows its press within a quarter of a
// second (and drops a press while it holds one), so the controller opens
// the panel with the guide button and closes it with east at the home page;
// the guide button's closing is in the event table.
TEST_F(PanelPad, TheGuideButtonOpensThePanel) {
    Start();
    Script({Frame{{}, [this] { Button(SDL_CONTROLLER_BUTTON_GUIDE, false); }},
            Frame{{}, [this] { Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true); }},
            Frame{{}, [this] { Button(SDL_CONTROLLER_BUTTON_B, true); }}});
    Button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    PollEvents();
    EXPECT_EQ(world_.vsyncs, 3);
    EXPECT_EQ(world_.hides, 1);
    EXPECT_EQ(vn_panel_state().open, 0);
    EXPECT_EQ(vn_panel_state().cursor, 1) << "the d-pad moved the cursor";
}

TEST_F(PanelPad, TheLeftTriggerOpensOncePerPress) {
    Start();
    vn_mod_panel_set_open_binding(0, 26);
    const Frame close{{Key(SDL_SCANCODE_F1)}};
    Script({close});
    TriggerTo(12000);
    PollEvents();
    EXPECT_EQ(world_.hides, 0) << "half-way does nothing";
    TriggerTo(16001);
    PollEvents();
    EXPECT_EQ(world_.hides, 1) << "past 16000 opens";
    TriggerTo(8001);
    PollEvents();
    EXPECT_EQ(world_.hides, 1) << "still held";
    TriggerTo(8000);
    PollEvents();
    EXPECT_EQ(world_.hides, 1) << "released";
    Script({close});
    TriggerTo(16001);
    PollEvents();
    EXPECT_EQ(world_.hides, 2) << "pressed again";
    EXPECT_EQ(TriggerSeen(), (std::vector<int>{12000, 16001, 8001, 8000, 16001}));
}

TEST_F(PanelPad, TheTriggerClosesThePanelOnANewPress) {
    Start();
    vn_mod_panel_set_open_binding(0, 26);
    Script({Frame{{}, [this] { TriggerTo(8001); }}, Frame{{}, [this] { TriggerTo(8000); }},
            Frame{{}, [this] { TriggerTo(16001); }}});
    TriggerTo(16001);
    PollEvents();
    EXPECT_EQ(world_.vsyncs, 3) << "held and released while open, then pressed: closed";
    EXPECT_EQ(world_.hides, 1);
}

// The controller's L3 (left stick click) is the game's whatever key opens
// the panel.
TEST_F(PanelPad, TheLeftStickClickIsL3WhileF1OpensThePanel) {
    Start();
    MyPadInit(0);
    ASSERT_TRUE(is_pads_init) << SDL_GetError();
    ASSERT_NE(gamepads[0].handle, nullptr);
    const LumoControllerKind kind = Lumo_PadsSetKind(0, 0, LUMO_CTRL_DIGITAL_PAD);
    const auto l3 = [] {
        Lumo_PadsPoll();
        uint8_t frame[LUMO_PAD_FRAME_BYTES] = {};
        Lumo_PadsGet(0, frame, LUMO_PAD_FRAME_BYTES);
        return (static_cast<uint16_t>(~(frame[2] << 8 | frame[3])) & (1u << 9)) != 0;
    };
    Button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    EXPECT_TRUE(l3());
    Button(SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    EXPECT_FALSE(l3());
    Lumo_PadsSetKind(0, 0, kind);
}

// ---- The question ----

const char* const kTwenty[] = {"n0",  "n1",  "n2",  "n3",  "n4",  "n5",  "n6",  "n7",  "n8",  "n9",
                               "n10", "n11", "n12", "n13", "n14", "n15", "n16", "n17", "n18", "n19"};

TEST_F(PanelTest, TheQuestionStartsWithItsInitialNameLastVisible) {
    Start();
    ASSERT_EQ(Lumo_VideoSetSpeed(3), 0);
    Script({Frame{{Key(SDL_SCANCODE_ESCAPE)}}, Frame{{Key(SDL_SCANCODE_F1), Pad(SDL_CONTROLLER_BUTTON_B)}},
            Frame{{Key(SDL_SCANCODE_RETURN)}}});
    EXPECT_EQ(vn_menu_choose("Language", nullptr, kTwenty, 20, 15), 15);
    ASSERT_EQ(world_.snaps.size(), 3u);
    EXPECT_EQ(world_.snaps[0].choose_cursor, 15);
    EXPECT_EQ(world_.snaps[0].choose_scroll, 4);
    EXPECT_EQ(world_.snaps[0].choose_open, 1) << "Escape does nothing";
    EXPECT_EQ(world_.snaps[1].choose_open, 1) << "nor F1 or east";
    EXPECT_TRUE(world_.snaps[0].clock_paused);
    EXPECT_TRUE(world_.snaps[0].audio_paused);
    EXPECT_EQ(world_.snaps[0].speed, 3u) << "the question keeps the game speed";
    EXPECT_EQ(vn_panel_state().open, 0) << "the panel never opened";
    EXPECT_STREQ(vn_choose_state().title, "Language");
    EXPECT_STREQ(vn_choose_state().help, "");
    EXPECT_FALSE(HostClockPaused());
    EXPECT_FALSE(world_.audio_paused);
    EXPECT_EQ(world_.hides, 1);
    EXPECT_FALSE(Observed(Key(SDL_SCANCODE_ESCAPE)));
}

struct ChooseCase {
    const char* name;
    int count, initial;
    std::vector<SDL_Event> events;  // then Return when still open
    int cursor, scroll;             // after the events
    int result;
};

void PrintTo(const ChooseCase& c, std::ostream* os) { *os << c.name; }

class QuestionKeys : public PanelTest, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(QuestionKeys, MoveAndChoose) {
    const ChooseCase& c = GetParam();
    Start();
    Script({Frame{c.events}, Frame{{Key(SDL_SCANCODE_RETURN)}}});
    EXPECT_EQ(vn_menu_choose("T", "H", kTwenty, c.count, c.initial), c.result);
    ASSERT_GE(world_.snaps.size(), 1u);
    EXPECT_EQ(world_.snaps[0].choose_cursor, c.cursor);
    EXPECT_EQ(world_.snaps[0].choose_scroll, c.scroll);
}

const ChooseCase kChooseCases[] = {
    {"down", 20, 15, {Key(SDL_SCANCODE_DOWN)}, 16, 5, 16},
    {"down_wraps", 20, 19, {Key(SDL_SCANCODE_DOWN)}, 0, 0, 0},
    {"keypad_2", 20, 3, {Key(SDL_SCANCODE_KP_2)}, 4, 0, 4},
    {"dpad_down", 20, 3, {Pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN)}, 4, 0, 4},
    {"up_wraps", 20, 0, {Key(SDL_SCANCODE_UP)}, 19, 8, 19},
    {"keypad_8", 20, 5, {Key(SDL_SCANCODE_KP_8)}, 4, 0, 4},
    {"dpad_up_scrolls_back", 20, 15, {Key(SDL_SCANCODE_HOME), Key(SDL_SCANCODE_END), Pad(SDL_CONTROLLER_BUTTON_DPAD_UP)},
     18, 8, 18},
    {"home", 20, 15, {Key(SDL_SCANCODE_HOME)}, 0, 0, 0},
    {"end", 20, 2, {Key(SDL_SCANCODE_END)}, 19, 8, 19},
    {"space_chooses", 20, 7, {Key(SDL_SCANCODE_SPACE)}, 7, 0, 7},
    {"keypad_enter_chooses", 20, 7, {Key(SDL_SCANCODE_KP_ENTER)}, 7, 0, 7},
    {"south_chooses", 20, 7, {Pad(SDL_CONTROLLER_BUTTON_A)}, 7, 0, 7},
    {"repeats_do_not_choose", 20, 7, {Key(SDL_SCANCODE_RETURN, 1), Key(SDL_SCANCODE_SPACE, 1)}, 7, 0, 7},
    {"initial_at_count_starts_at_0", 20, 20, {}, 0, 0, 0},
    {"negative_initial_starts_at_0", 20, -3, {}, 0, 0, 0},
    {"few_names_never_scroll", 5, 4, {Key(SDL_SCANCODE_DOWN)}, 0, 0, 0},
    {"one_name", 1, 0, {Key(SDL_SCANCODE_UP)}, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, QuestionKeys, ::testing::ValuesIn(kChooseCases),
                         [](const ::testing::TestParamInfo<ChooseCase>& info) { return std::string(info.param.name); });

TEST_F(PanelTest, AQuitAnswersMinusOneAndIsPushedBack) {
    Start();
    for (const SDL_Event quit : {Of(SDL_QUIT), WindowEvent(SDL_WINDOWEVENT_CLOSE)}) {
        SCOPED_TRACE(quit.type == SDL_QUIT ? "quit" : "window close");
        Script({Frame{{Key(SDL_SCANCODE_DOWN)}}, Frame{{quit}}});
        EXPECT_EQ(vn_menu_choose("T", "H", kTwenty, 20, 0), -1);
        EXPECT_EQ(world_.vsyncs, 2);
        // The game sees it at its next pump.
        SDL_Event left{};
        ASSERT_EQ(SDL_PeepEvents(&left, 1, SDL_GETEVENT, quit.type, quit.type), 1);
        EXPECT_EQ(left.window.event, quit.window.event);
        EXPECT_EQ(SDL_AtomicGet(&quit_requested), 0);
    }
}

// Something run inside the question's loop (here the frame step, as a mod's
// hook would) cannot open the panel over it: the question takes every event
// while it is open, so the panel could never be closed.
TEST_F(PanelTest, ThePanelDoesNotOpenInsideTheQuestion) {
    Start();
    Place("A", 3);
    int opened = -2, opened_page = -2;
    Script({Frame{{}, [&] {
                      opened = vn_mod_panel_open();
                      opened_page = vn_mod_panel_open_page("Q/P0");
                  }},
            Frame{{Key(SDL_SCANCODE_DOWN), Key(SDL_SCANCODE_RETURN)}}});
    EXPECT_EQ(vn_menu_choose("T", "H", kTwenty, 20, 0), 1);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(opened_page, 0);
    EXPECT_EQ(world_.vsyncs, 2) << "the question's two frames, no panel loop";
    EXPECT_EQ(vn_panel_state().open, 0);
    EXPECT_STREQ(vn_panel_state().path, "A") << "the refused page was not taken";
    EXPECT_EQ(vn_panel_state().cursor, 3);
    const std::string log = ModsLog();
    size_t lines = 0;
    const std::string line = "host: Mods panel not opened: a question is open\n";
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 2u) << log;
    // Once the question has gone the panel opens as before.
    Script({Frame{{Key(SDL_SCANCODE_F1)}}});
    EXPECT_EQ(vn_mod_panel_open(), 1);
}

TEST_F(PanelTest, TheQuestionRefuses) {
    Start();
    const char* const names[] = {"x"};
    EXPECT_EQ(vn_menu_choose("T", "H", names, 0, 0), -1);
    EXPECT_EQ(vn_menu_choose("T", "H", kTwenty, -1, 0), -1);
    EXPECT_EQ(vn_menu_choose("T", "H", nullptr, 1, 0), -1);
    std::vector<const char*> many(257, "n");
    EXPECT_EQ(vn_menu_choose("T", "H", many.data(), 257, 0), -1);
    EXPECT_EQ(world_.vsyncs, 0);
    EXPECT_EQ(ModsLog().find("question unavailable"), std::string::npos);
    // 256 names are fine.
    Script({Frame{{Key(SDL_SCANCODE_END), Key(SDL_SCANCODE_RETURN)}}});
    EXPECT_EQ(vn_menu_choose("T", "H", many.data(), 256, 0), 255);
    // Without the overlay: logged.
    world_.gpu = 0;
    world_.vsyncs = 0;
    world_.audio_pauses = 0;
    EXPECT_EQ(vn_menu_choose("T", "H", names, 1, 0), -1);
    EXPECT_EQ(world_.vsyncs, 0);
    EXPECT_NE(ModsLog().find("host: question unavailable: no GPU overlay"), std::string::npos) << ModsLog();
    EXPECT_EQ(world_.audio_pauses, 0);
}

TEST_F(PanelTest, TheQuestionNeedsAnInteractiveHost) {
    Start(RegisterRows, 0);
    const char* const names[] = {"x"};
    EXPECT_EQ(vn_menu_choose("T", "H", names, 1, 0), -1);
    EXPECT_EQ(world_.vsyncs, 0);
    EXPECT_EQ(ModsLog().find("Mods panel on F1"), std::string::npos) << "a headless host installs no panel";
}

// A stop signal (SIGTERM) while the panel is open closes it after that frame,
// keeps the settings and then ends the program through the pump with the
// signal's status (checked in a child process, which owns the signals).
void ReportSettingsAndFramesAtExit() {
    std::fprintf(stderr, "after %d frames\n", g->vsyncs);
    ReportSettingsAtExit();
}

TEST_F(PanelQuit, AStopSignalClosesThePanelSavesAndEndsTheProgramWithItsStatus) {
    EXPECT_EXIT(
        {
            Lumo_OsInstallStopSignals();
            Start();
            g_settings_file = dir_ / "vn_mods.ini";
            std::atexit(ReportSettingsAndFramesAtExit);
            Script({Frame{{Key(SDL_SCANCODE_DOWN)}, [] {
                              g_flag = 1;
                              raise(SIGTERM);
                          }}});
            PumpWith(Key(SDL_SCANCODE_F1));
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(143), "Stopped by signal 15\nafter 1 frames\nsettings kept");
}

}  // namespace
}  // namespace paneltest
