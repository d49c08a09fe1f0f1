// The mods panel's and the question's painting: with text switched off
// through the panel's seam, whole pictures at three window sizes against an
// independent model (tests/modhost/panel_paint_model.py); with text on,
// pictures written as PNGs for review (not compared); and, through a
// recording text seam, the title's shrinking, the help's two lines, the key
// hints and the texts chosen for each kind of entry. vn_show paints only when
// asked to or when the window's size changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "file_text.h"
#include "game_double.h"
#include "host/ui/vn_ui_raster.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mod_panel_internal.h"
#include "scratch_dir.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop
#undef STB_IMAGE_WRITE_STATIC
#undef STB_IMAGE_WRITE_IMPLEMENTATION

namespace panelpainttest {
namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// ---- The seam: a window, a presenter and text that tests control -----------

struct Shown {
    int x, y, w, h;
    float dim;
    // The address is kept, not the picture: a later paint may write into these same pixels, so an
    // old entry says nothing about what was shown then.
    const uint8_t* pixels;
};

// One call of the text seam. Positions and em are in picture pixels, already multiplied by the
// panel's scale, so tests compare them with a design coordinate times vn_panel_scale(). The text
// is copied because the caller's buffer need not outlive the call.
struct Drawn {
    float x, baseline, em;
    std::string text;
    VnColor colour;
    VnAlign align;
};

// Tests change these to play a resized or missing window and a font that is not ready; SetUp puts
// the defaults back before each test.
int g_win_w = 1280;
int g_win_h = 720;
int g_font_ready = 1;
// Off, the text calls are recorded but no glyph reaches the surface, so a picture holds the
// painted shapes alone.
bool g_text_on = false;
// Grows with each picture shown. Paint() does not empty it, so a test that paints twice reads
// back() or clears it first.
std::vector<Shown> g_shown;
std::vector<Drawn> g_drawn;

int FontReady() { return g_font_ready; }
int WindowSize(int* w, int* h) {
    *w = g_win_w;
    *h = g_win_h;
    // A side of 0 is still written out, but the result 0 reports that there is no window; setting
    // g_win_w to 0 is how a test takes the window away.
    return g_win_w > 0 && g_win_h > 0 ? 1 : 0;
}
int Show(const VnSurface* s, int x, int y, float dim) {
    g_shown.push_back({x, y, s->w, s->h, dim, s->pixels});
    return 1;
}
void DrawText(VnSurface* s, float x, float baseline, float em, const char* text, VnColor c, VnAlign align) {
    // Recorded before the switch is looked at, so the tests on texts work with the glyphs off. A
    // null text becomes an empty string, since a std::string cannot be built from null.
    g_drawn.push_back({x, baseline, em, text ? text : "", c, align});
    if (g_text_on) vn_ui_draw_text(s, x, baseline, em, text, c, align);
}

// The initialiser is positional, so these entries must keep the order of VnPanelOps's members.
const VnPanelOps kOps = {nullptr, FontReady, WindowSize, Show, nullptr, nullptr, DrawText, nullptr, nullptr, nullptr};

// ---- The rows the pages show -------------------------------------------------

int g_sound = 1, g_speed = 1, g_level = 7, g_extra = 0, g_deeper = 1, g_borrowed = 1, g_bee = 0;
// g_speed starts at 1, which picks the second name: the choice row is expected to show "Fast".
const char* const kSpeeds[] = {"Slow", "Fast"};

// Fills an info row's value when asked; the text comes out as "Junk 1234", which the entry test
// expects beside the row's label "Junk".
void Junk(char* out, unsigned size) { std::snprintf(out, size, "Junk %d", 1234); }
void Nothing() {}

// Mod A (running) fills page A and its sub-pages; mod B (off) puts one row on
// page A and fills page B.
void RowsOfA() {
    vn_menu_begin("A");
    vn_menu_register_toggle(nullptr, "Sound", "Plays the sounds.", &g_sound, nullptr);
    vn_menu_register_choice(nullptr, "Speed", "How fast it goes.", &g_speed, kSpeeds, 2);
    vn_menu_register_int(nullptr, "Level", "A number.", &g_level, 0, 10, 1);
    vn_menu_register_info(nullptr, "Junk", "What you carry.", Junk);
    vn_menu_register_action(nullptr, "Reset", "Starts again.", Nothing);
    // Nine toggles on one variable and without a description. As g_extra is 0 they read OFF, and
    // the entry test uses the first of them as the row with no help text at all.
    static const char* const kExtras[] = {"Extra 1", "Extra 2", "Extra 3", "Extra 4", "Extra 5",
                                          "Extra 6", "Extra 7", "Extra 8", "Extra 9"};
    for (const char* label : kExtras) vn_menu_register_toggle(nullptr, label, "", &g_extra, nullptr);
    // The first argument is a path below the page begun above: "Deep" under "A" gives the page
    // "A/Deep", and "Deep/Er" gives "A/Deep/Er". Row() and Page() take these full paths.
    vn_menu_register_toggle("Deep", "Deeper", "Goes deeper.", &g_deeper, nullptr);
    vn_menu_register_action("Deep", "Rebuild", "Builds it again.", Nothing);
    vn_menu_register_toggle("Deep/Er", "Err", "", &g_deeper, nullptr);
    vn_menu_begin(nullptr);
}
void RowsOfB() {
    vn_menu_begin("A");
    // Page A thus mixes rows of a running mod and of one that is off: the page itself counts as
    // active, while this row's help must still say that its mod is off.
    vn_menu_register_toggle(nullptr, "Borrowed", "A row of a mod that is off.", &g_borrowed, nullptr);
    vn_menu_begin("B");
    vn_menu_register_toggle(nullptr, "Bee", "", &g_bee, nullptr);
    vn_menu_register_toggle("Sub", "Under", "", &g_bee, nullptr);
    vn_menu_begin(nullptr);
}

// Finds a row by page and label together. The rows exist only once vn_host_init has run in SetUp,
// so scenes have to be built inside a test body and not in a static. A miss fails the test and
// returns -1, the same value that marks an entry as a page.
int RowIndex(const char* page, const char* label) {
    for (int i = 0; i < vn_menu_row_count(); ++i) {
        const VnMenuRow* row = vn_menu_row(i);
        if (std::strcmp(row->page, page) == 0 && std::strcmp(row->label, label) == 0) return i;
    }
    ADD_FAILURE() << "no row " << page << "/" << label;
    return -1;
}

VnPanelEntry Row(const char* page, const char* label) {
    VnPanelEntry e{};
    e.row = RowIndex(page, label);
    return e;
}

// Builds an entry for a sub-page: row -1 tells it from a menu row, and name_at is where the last
// part of the path starts. For "A/Deep" the slash is at 1, so name_at is 2 and the name shown is
// "Deep"; for "A" it is 0.
VnPanelEntry Page(const char* path) {
    VnPanelEntry e{};
    e.row = -1;
    std::snprintf(e.page, sizeof e.page, "%s", path);
    const char* slash = std::strrchr(path, '/');
    e.name_at = slash ? static_cast<int>(slash - path + 1) : 0;
    return e;
}

// ---- Scenes -------------------------------------------------------------------

struct Scene {
    // A state to paint, free of the host's own: Put() copies it into the panel's state, or into
    // the question's when choose is set. The name also becomes a file name and a blank-separated
    // field for the model, so it must hold no spaces.
    std::string name;
    bool choose = false;
    // Empty stands for the home page, which lists the top-level pages.
    std::string path;
    std::vector<VnPanelEntry> entries;
    int scroll = 0, cursor = 0;
    // Borrowed pointers: the strings, and the scene itself, have to live until the painting is
    // done.
    std::vector<const char*> names;  // the question's
    const char* title = nullptr;
    const char* help = nullptr;
};

// Page A: a selected toggle ("On"), a choice, a number, an info row, an
// action, the row of the mod that is off, nine more toggles and two
// sub-pages: 16 entries, so a scroll bar.
std::vector<VnPanelEntry> PageA() {
    // The order matters to the tests, which pick entries by index: 0 to 4 are mod A's rows, 5 is
    // the row of mod B, 6 to 14 are the extras and 15 is the sub-page, 6 + 9 + 1 = 16 in all.
    std::vector<VnPanelEntry> e = {Row("A", "Sound"), Row("A", "Speed"), Row("A", "Level"),
                                   Row("A", "Junk"),  Row("A", "Reset"), Row("A", "Borrowed")};
    for (int i = 1; i <= 9; ++i) e.push_back(Row("A", ("Extra " + std::to_string(i)).c_str()));
    e.push_back(Page("A/Deep"));
    return e;
}

// The scenes shared by the model test, the review pictures and the reserved row's test. One Scene
// variable is changed and pushed again for its variants, which works because push_back copies it.
std::vector<Scene> Scenes() {
    static const char* const kLanguages[] = {"English", "Deutsch", "Francais", "Espanol", "Italiano",
                                             "Nederlands", "Polski", "Portugues", "Svenska", "Suomi",
                                             "Dansk", "Norsk", "Cestina", "Magyar", "Romana",
                                             "Turkce", "Eesti", "Latviesu", "Lietuviu", "Slovenscina"};
    std::vector<Scene> scenes;
    Scene a;
    a.name = "page_toggle_selected";
    a.path = "A";
    a.entries = PageA();
    a.cursor = 0;
    // Stays first in the list: several tests take Scenes()[0] and count on its 16 entries and
    // design height of 704.
    scenes.push_back(a);
    a.name = "page_scrolled_subpage_selected";
    // With 12 visible rows, scroll 4 shows entries 4 to 15, so cursor 15 selects the lowest row,
    // at slot 11, and the list is scrolled to its end.
    a.scroll = 4;
    a.cursor = 15;
    scenes.push_back(a);
    a.name = "page_info_selected";
    a.scroll = 1;
    a.cursor = 3;
    scenes.push_back(a);
    Scene deep;
    deep.name = "subpage_action_selected";
    deep.path = "A/Deep";
    deep.entries = {Row("A/Deep", "Deeper"), Row("A/Deep", "Rebuild"), Page("A/Deep/Er")};
    deep.cursor = 1;
    scenes.push_back(deep);
    Scene off;
    off.name = "subpage_of_a_mod_that_is_off";
    off.path = "B/Sub";
    off.entries = {Row("B/Sub", "Under")};
    scenes.push_back(off);
    Scene home;
    home.name = "home";
    home.entries = {Page("A"), Page("B"), Page("Manage mods")};
    home.cursor = 1;
    scenes.push_back(home);
    // A path with no entries, for the painting of a page that has nothing to list.
    Scene empty;
    empty.name = "empty";
    empty.path = "A/Nowhere";
    scenes.push_back(empty);
    Scene q;
    q.name = "question_scrolled";
    q.choose = true;
    q.names.assign(std::begin(kLanguages), std::end(kLanguages));
    q.title = "Pick a language";
    q.help = "The game's texts appear in the language picked here.";
    // Twenty names with 12 rows visible: scroll 4 shows names 4 to 15, leaving some hidden both
    // above and below, with the lowest visible row selected.
    q.cursor = 15;
    q.scroll = 4;
    scenes.push_back(q);
    q.name = "question_short";
    // Three names fit without scrolling, so the cursor and scroll left over from the long question
    // must go back to 0 to stay within the list.
    q.names.resize(3);
    q.cursor = 0;
    q.scroll = 0;
    scenes.push_back(q);
    return scenes;
}

// The letters the model knows the entries by.
std::string Kinds(const Scene& s) {
    if (s.choose || s.entries.empty()) return "-";
    std::string kinds;
    for (const VnPanelEntry& e : s.entries) {
        if (e.row < 0) {
            kinds += 'P';
            continue;
        }
        const VnMenuRow* row = vn_menu_row(e.row);
        kinds += row->kind == VN_ROW_ACTION ? 'A' : row->kind == VN_ROW_INFO ? 'I' : 'V';
    }
    return kinds;
}

struct Window {
    int w, h;
};
// The three sizes reach different scales with 16 entries: 0.875, 2.5 and, where the window is
// lower than the picture, the smallest scale of 0.5.
const Window kWindows[] = {{1280, 720}, {3840, 2160}, {1280, 100}};

// The big window's pictures are slow to check under the sanitizers: a page
// with a sub-page's header, a long page and the question stand for the rest.
bool Checked(const std::string& scene, const Window& win) {
    return win.w != 3840 || scene == "page_scrolled_subpage_selected" || scene == "subpage_action_selected" ||
           scene == "question_scrolled";
}

// ---- Fixture --------------------------------------------------------------------

class PanelPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // The panel's and the question's states are globals of the host, so they are kept here and
        // put back in TearDown; otherwise a test's scene would leak into whatever runs next.
        kept_panel_ = std::make_unique<VnPanelState>(vn_panel_state());
        kept_choose_ = vn_choose_state();
        g_win_w = 1280, g_win_h = 720, g_font_ready = 1, g_text_on = false;
        g_shown.clear();
        g_drawn.clear();
        // The seam goes in before anything can paint, and the reset after it drops a picture left
        // over from earlier, so the first vn_show of a test has to paint.
        vn_panel_set_ops_for_test(&kOps);
        vn_panel_paint_reset();
        TestMod a = MakeMod("mod_a", "Mod A");
        a.in_init = RowsOfA;
        TestMod b = MakeMod("mod_b", "Mod B");
        b.in_init = RowsOfB;
        table_ = std::make_unique<TestModTable>(std::vector<TestMod>{a, b});
        // All mods are switched on first and Mod B then off, which gives the tests one running mod
        // and one that is off. The toggles have to be in place before vn_host_init reads them.
        gamedouble::ResetHost(table_.get(), Toggles().AllMods(true).Mod("Mod B", false), dir_.path());
        vn_hooks_reset();
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        // From here on the rows of both mods are registered and RowIndex() can find them.
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    void TearDown() override {
        vn_panel_paint_reset();
        vn_panel_set_ops_for_test(nullptr);
        vn_panel_state() = *kept_panel_;
        vn_choose_state() = kept_choose_;
        // The host is given no table while table_ is still alive; the fixture's members are
        // destroyed only after TearDown.
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
        g_shown.clear();
        g_drawn.clear();
    }

    // Replaces the whole state, so nothing of the scene painted before shows through. Only one of
    // the two states is written; the painter that Paint() chooses has to match it.
    static void Put(const Scene& s) {
        if (s.choose) {
            VnChooseState& q = vn_choose_state();
            q = VnChooseState{};
            q.open = 1;
            q.count = static_cast<int>(s.names.size());
            // The question's state points into the scene's vector, title and help, so the scene
            // must outlive the call of vn_show.
            q.names = s.names.data();
            q.title = s.title;
            q.help = s.help;
            q.cursor = s.cursor;
            q.scroll = s.scroll;
            q.result = -1;
            return;
        }
        VnPanelState& p = vn_panel_state();
        std::memset(&p, 0, sizeof p);
        p.open = 1;
        std::snprintf(p.path, sizeof p.path, "%s", s.path.c_str());
        // The scene's entries must fit the state's fixed array, as there is no check here; the
        // longest scene has 16.
        for (size_t i = 0; i < s.entries.size(); ++i) p.entries[i] = s.entries[i];
        p.count = static_cast<int>(s.entries.size());
        p.cursor = s.cursor;
        p.scroll = s.scroll;
    }
    // The height that vn_show scales from. It counts visible rows, not entries, and both kinds
    // show 12 at most here: 16 entries and 20 names alike give the height of 12 rows, 704.
    static int DesignHeight(const Scene& s) {
        if (s.choose) return vn_panel_design_height(std::min(static_cast<int>(s.names.size()), 12));
        return vn_panel_design_height(vn_panel_visible_rows(static_cast<int>(s.entries.size())));
    }
    // Paints the scene in a window of w x h: 1 when it painted.
    static int Paint(const Scene& s, int w, int h) {
        Put(s);
        g_win_w = w, g_win_h = h;
        g_drawn.clear();
        int dirty = 1;
        return vn_show(&dirty, DesignHeight(s), s.choose ? vn_paint_choose : vn_paint);
    }
    // Copies the picture out, since the next paint may reuse its pixels. It takes h + 1 rows, the
    // last being the reserved one below the visible picture: at 613 x 616 that is 613 * 617 * 4 =
    // 1512884 bytes.
    static std::vector<uint8_t> Bytes() {
        const VnSurface* s = vn_panel_surface();
        return std::vector<uint8_t>(s->pixels, s->pixels + static_cast<size_t>(s->w) * (s->h + 1) * 4);
    }
    // The texts drawn with this baseline (or the other one given), in order,
    // joined.
    static std::string JoinedAt(float baseline, float or_baseline = -1) {
        std::string out;
        for (const Drawn& d : g_drawn) {
            if (d.baseline == baseline || d.baseline == or_baseline) out += d.text;
        }
        return out;
    }
    // The pointers lead into g_drawn and are good only until the next Paint() clears it.
    static std::vector<const Drawn*> At(float baseline) {
        std::vector<const Drawn*> out;
        for (const Drawn& d : g_drawn) {
            if (d.baseline == baseline) out.push_back(&d);
        }
        return out;
    }

    // Holds the options file, the host's log and the files exchanged with the model.
    testenv::ScratchDir dir_{"vn-panel-paint"};
    std::unique_ptr<TestModTable> table_;
    std::unique_ptr<VnPanelState> kept_panel_;
    VnChooseState kept_choose_{};
};

// ---- Against the model -------------------------------------------------------------

TEST_F(PanelPaintTest, TheSpecimenWindowsGetTheirScaleSizeAndPlace) {
    const Scene s = Scenes()[0];  // 16 entries: 12 visible rows, design height 704
    ASSERT_EQ(DesignHeight(s), 704);
    ASSERT_EQ(Paint(s, 1280, 720), 1);
    // The numbers follow from a design of 700 x 704: at 0.875 the width 612.5 rounds up to 613 and
    // the height is 616. Centring gives x = (1280 - 613) / 2 = 333, rounded down, and y = (720 -
    // 616) / 2 = 52.
    EXPECT_EQ(vn_panel_scale(), 0.875f);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].w, 613);
    EXPECT_EQ(g_shown[0].h, 616);
    EXPECT_EQ(g_shown[0].x, 333);
    EXPECT_EQ(g_shown[0].y, 52);
    EXPECT_EQ(g_shown[0].dim, 0.62f);
    ASSERT_EQ(Paint(s, 3840, 2160), 1);
    EXPECT_EQ(vn_panel_scale(), 2.5f);
    EXPECT_EQ(g_shown.back().w, 1750);
    EXPECT_EQ(g_shown.back().h, 1760);
    // A window too low for the picture: the smallest scale, standing out above
    // and below.
    ASSERT_EQ(Paint(s, 1280, 100), 1);
    // At 0.5 the picture is 352 high in a window of 100, so centring gives y = (100 - 352) / 2 =
    // -126. The negative place is wanted: the picture is not shrunk further or moved to the top
    // edge.
    EXPECT_EQ(vn_panel_scale(), 0.5f);
    EXPECT_EQ(g_shown.back().w, 350);
    EXPECT_EQ(g_shown.back().h, 352);
    EXPECT_EQ(g_shown.back().x, 465);
    EXPECT_EQ(g_shown.back().y, -126);
}

TEST_F(PanelPaintTest, PicturesWithoutTextMatchTheModelByteForByte) {
    // The embedded font is written out so that the model works from the same font data as the
    // painter.
    const std::string font = dir_ / "font.ttf";
    std::ofstream(font, std::ios::binary)
        .write(reinterpret_cast<const char*>(ibm_plex_sans_ttf), static_cast<std::streamsize>(ibm_plex_sans_ttf_size));
    // What was painted for one case, kept until the model has answered. All cases are painted
    // first, so that Python starts only once.
    struct Mine {
        std::string name;
        int w, h, x, y;
        float scale;
        std::vector<uint8_t> bytes;
    };
    std::vector<Mine> mine;
    std::ostringstream input;
    for (const Scene& s : Scenes()) {
        for (const Window& win : kWindows) {
            if (!Checked(s.name, win)) continue;
            const std::string name = s.name + "_" + std::to_string(win.w) + "x" + std::to_string(win.h);
            g_shown.clear();
            ASSERT_EQ(Paint(s, win.w, win.h), 1) << name;
            ASSERT_EQ(g_shown.size(), 1u);
            // An empty record would mean that the painter drew its text by another way, whose
            // glyphs could then be in the pixels.
            EXPECT_FALSE(g_drawn.empty()) << name << ": the text went past the seam";
            mine.push_back({name, g_shown[0].w, g_shown[0].h, g_shown[0].x, g_shown[0].y, vn_panel_scale(), Bytes()});
            // One line for each case, its fields parted by blanks, such as
            // "page_toggle_selected_1280x720 panel 1280 720 A 16 0 0 VVVIAVVVVVVVVVVP". An empty
            // path is written as "-" to keep the number of fields, and for the same reason a
            // scene's path here must hold no spaces.
            input << name << (s.choose ? " choose " : " panel ") << win.w << ' ' << win.h << ' '
                  << (s.path.empty() ? "-" : s.path) << ' '
                  << (s.choose ? s.names.size() : s.entries.size()) << ' ' << s.scroll << ' ' << s.cursor << ' '
                  << Kinds(s) << '\n';
        }
    }
    const std::string cases = dir_ / "scenes.txt";
    // The temporary stream closes the file at the end of the statement, so the list is complete on
    // disk before the model is started.
    std::ofstream(cases) << input.str();
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/modhost/panel_paint_model.py", &model));
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " paint " +
                                            testcmd::Quote(font) + " " + testcmd::Quote(dir_.path()) + " < " +
                                            testcmd::Quote(cases));
    ASSERT_TRUE(testcmd::Succeeded(o)) << o.output;
    std::istringstream lines(o.output);
    size_t n = 0;
    // Answers are matched by position, with the name as a check. An extra line stops the test at
    // the first assertion below; missing lines are caught by the count after the loop.
    for (std::string line; std::getline(lines, line); ++n) {
        ASSERT_LT(n, mine.size()) << line;
        const Mine& m = mine[n];
        SCOPED_TRACE(m.name);
        std::istringstream in(line);
        std::string name, scale;
        int w = 0, h = 0, x = 0, y = 0;
        in >> name >> w >> h >> x >> y >> scale;
        ASSERT_EQ(name, m.name);
        EXPECT_EQ(std::stof(scale), m.scale);
        ASSERT_EQ(w, m.w);
        ASSERT_EQ(h, m.h);
        EXPECT_EQ(x, m.x);
        EXPECT_EQ(y, m.y);
        std::ifstream file(dir_ / (name + ".rgba"), std::ios::binary);
        // One byte more than expected is asked for, so that a file that is too long is noticed
        // too: the count read equals the picture's size only when the file has exactly that size.
        // The spare byte is dropped before comparing.
        std::vector<uint8_t> theirs(m.bytes.size() + 1);
        file.read(reinterpret_cast<char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
        ASSERT_EQ(static_cast<size_t>(file.gcount()), m.bytes.size()) << "the model's picture has another size";
        theirs.pop_back();
        if (theirs != m.bytes) {
            const size_t first = static_cast<size_t>(
                std::mismatch(theirs.begin(), theirs.end(), m.bytes.begin()).first - theirs.begin());
            // Turns the byte offset into a place with four bytes to a pixel. In a picture 613
            // wide, byte 2455 is pixel 613, byte 3, reported as (0, 1). A y equal to the picture's
            // height means the reserved row.
            const size_t px = first / 4;
            ADD_FAILURE() << "first difference at pixel (" << px % m.w << ", " << px / m.w << ") byte " << first % 4
                          << ": mine " << int{m.bytes[first]} << ", the model's " << int{theirs[first]};
        }
    }
    EXPECT_EQ(n, mine.size()) << "the model answered fewer pictures";
}

// With text: pictures for a person to look at, composed over a grey game.
TEST_F(PanelPaintTest, PicturesWithTextAreWrittenForReview) {
    g_text_on = true;
    // A directory set by the build and not the scratch directory, so the pictures are still there
    // after the test.
    const std::string out = VN_PANEL_REVIEW_DIR;
    std::error_code error;
    std::filesystem::create_directories(out, error);
    ASSERT_FALSE(error) << out;
    // Quick to write; restored for whatever else writes PNGs here.
    const int kept_level = stbi_write_png_compression_level;
    stbi_write_png_compression_level = 1;
    for (const Scene& s : Scenes()) {
        // Leaves 1280 x 720 for all scenes and 3840 x 2160 for one; the window 100 high is
        // skipped.
        for (const Window& win : kWindows) {
            // The big window once: its pictures are large to write.
            if (win.w == 3840 ? s.name != "page_toggle_selected" : win.h < 720) continue;
            ASSERT_EQ(Paint(s, win.w, win.h), 1);
            const VnSurface* pic = vn_panel_surface();
            std::vector<uint8_t> rgb(static_cast<size_t>(pic->w) * pic->h * 3);
            for (size_t i = 0; i < static_cast<size_t>(pic->w) * pic->h; ++i) {
                const uint8_t* p = pic->pixels + i * 4;
                // The colours are premultiplied by alpha, so only the background is weighted: grey
                // 60 times what alpha leaves over. Alpha 0 gives 60, alpha 255 the pixel's own
                // colour, and a channel of 100 at alpha 128 gives 100 + 127 * 60 / 255 = 129.
                for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>(p[c] + (255 - p[3]) * 60 / 255);
            }
            const std::string path =
                out + "/" + s.name + "_" + std::to_string(win.w) + "x" + std::to_string(win.h) + ".png";
            EXPECT_NE(stbi_write_png(path.c_str(), pic->w, pic->h, 3, rgb.data(), pic->w * 3), 0) << path;
        }
    }
    stbi_write_png_compression_level = kept_level;
}

// ---- Texts ------------------------------------------------------------------------

TEST_F(PanelPaintTest, TheTitleShrinksToItsRoomAndStopsAtEmSixteen) {
    // How far a title is expected to shrink: not at all from em 28, to some em in between, or to
    // the floor of 16, where it stays even if it is still too wide.
    enum Shrink { kNone, kPartly, kToSixteen };
    struct Case {
        const char* path;
        const char* title;
        Shrink shrink;
    };
    const Case cases[] = {
        {"", "MODS", kNone},
        {"A", "A", kNone},
        {"A/Deep", "A", kNone},
        {"Manage mods/Short", "MANAGE MODS", kNone},
        // Forty capitals: too wide at em 28, narrow enough well before 16.
        {"Abcdefghijklmnopqrstuvwxyzabcdefghijklmn", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", kPartly},
        {"Averyveryverylongpagenamethatcannotfitanywhereatall", "AVERYVERYVERYLONGPAGENAMETHATCANNOTFITANYWHEREATALL",
         kToSixteen},
        // A sub-page's name takes room from the title.
        {"Manage mods/A sub-page name long enough to leave the title little room", "MANAGE MODS", kToSixteen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Scene s;
        s.path = c.path;
        // The entry only gives the picture a row to paint; the header under test comes from the
        // path.
        s.entries = {Row("A", "Sound")};
        ASSERT_EQ(Paint(s, 1280, 720), 1);
        const float scale = vn_panel_scale();
        // The title's characters are drawn one by one from x 30 on baseline 66;
        // a sub-page's name, right-aligned at 670, follows on that baseline.
        const char* slash = std::strchr(c.path, '/');
        // Mirrors the header for a nested path: the last part of the path in capitals. The cast to
        // unsigned char is needed because toupper is undefined for negative values.
        std::string sub = slash ? std::string(std::strrchr(c.path, '/') + 1) : "";
        for (char& ch : sub) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::vector<const Drawn*> at = At(66 * scale);
        ASSERT_GE(at.size(), sub.size());
        // "MOD OFF" shares the line on a top-level page without active rows.
        const size_t mod_off = c.path[0] && !slash && !vn_page_active(c.path) ? 7 : 0;
        ASSERT_GE(at.size(), sub.size() + mod_off);
        const size_t title_chars = at.size() - sub.size() - mod_off;
        ASSERT_GT(title_chars, 0u);
        std::string title;
        for (size_t i = 0; i < title_chars; ++i) {
            title += at[i]->text;
            ASSERT_EQ(at[i]->em, at[0]->em) << "one em for the whole title";
        }
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(at[0]->x, 30 * scale);
        const float em = at[0]->em / scale;
        ASSERT_EQ(em, std::round(em)) << "the em shrinks by whole steps";
        // The title may run from x 30 to 670, which is 640. A sub-page's name takes its own width,
        // at em 14 with 3 between letters, and a gap of 32.
        const float room = 640 - (slash ? 32 + vn_spaced_width(sub.c_str(), 14, 3) : 0);
        // The space between letters shrinks with the em: 5 at em 28, about 2.86 at em 16.
        auto width = [&](float e) { return vn_spaced_width(title.c_str(), e, e * 5 / 28); };
        switch (c.shrink) {
        case kNone:
            EXPECT_EQ(em, 28);
            EXPECT_LE(width(28), room);
            break;
        case kPartly:
            EXPECT_GT(em, 16);
            EXPECT_LT(em, 28);
            // The two bounds together fix the em: it fits, and one step larger would not, so the
            // painter must have stopped at the largest whole em with enough room.
            EXPECT_LE(width(em), room) << "still too wide";
            EXPECT_GT(width(em + 1), room) << "shrunk a step too far";
            break;
        case kToSixteen:
            EXPECT_EQ(em, 16);
            // Guards the case rather than the painter: if the font became narrower, a title that
            // just fits at 16 would no longer test the floor.
            EXPECT_GT(width(16), room) << "the case must be too wide even at em 16";
            break;
        }
        // The pen moves by each character's width plus the track of that em.
        if (title_chars >= 2) {
            // The gap is what is left of the step between two characters after the first one's
            // width. It is compared with a tolerance because the pen's position is a rounded float
            // sum.
            const float track = at[1]->x - at[0]->x - vn_ui_text_width(at[0]->text.c_str(), at[0]->em);
            EXPECT_NEAR(track, em * 5 / 28 * scale, 1e-3);
        }
    }
}

TEST_F(PanelPaintTest, TheHelpTakesTwoLinesTheFirstOfWholeWordsWithinTheBox) {
    const std::string word(60, 'W');  // far wider than 640 at em 14
    ASSERT_GT(vn_ui_text_width(word.c_str(), 14), 640);
    // Sixty numbered words, 409 bytes in all, so that the line break can be placed by content. The
    // blank after the last word is removed.
    std::string many;
    for (int i = 0; i < 60; ++i) many += "word" + std::to_string(i) + " ";
    many.pop_back();
    struct Case {
        std::string help;
        std::string first;  // empty: the longest fitting run of words, checked by width
        std::string second;
    };
    // A first word that is wider than the box still goes on line one, alone, and the blanks at the
    // break belong to neither line, even when there are two.
    const Case cases[] = {
        {"Short help.", "Short help.", ""},
        {word + "  and the rest", word, "and the rest"},
        {word, word, ""},
        {many, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.help.substr(0, 40));
        Scene q;
        q.choose = true;
        q.names = {"One"};
        q.title = "T";
        q.help = c.help.c_str();
        ASSERT_EQ(Paint(q, 1280, 720), 1);
        const float s = vn_panel_scale();
        // One name means one row of 42 below the header's 100, so the footer starts at 142 and the
        // help's baselines are 173 and 192.
        const int footer = 100 + 42;
        const std::string first = JoinedAt((footer + 31) * s);
        const std::string second = JoinedAt((footer + 50) * s);
        for (const Drawn* d : At((footer + 31) * s)) EXPECT_EQ(d->em, 14 * s);
        if (!c.first.empty()) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(second, c.second);
            continue;
        }
        // Whole words within 640; one more word would not fit; the rest, not
        // measured, is all on the second line.
        ASSERT_FALSE(first.empty());
        EXPECT_LE(vn_ui_text_width(first.c_str(), 14), 640);
        // The first line has to be an unchanged beginning of the help that ends right before a
        // blank, which shows that no word was split.
        ASSERT_EQ(c.help.compare(0, first.size(), first), 0);
        ASSERT_EQ(c.help[first.size()], ' ');
        // The end of the next word after the break: the text up to there must be too wide, or the
        // painter broke the line too early.
        const size_t next_end = c.help.find(' ', first.size() + 1);
        EXPECT_GT(vn_ui_text_width(c.help.substr(0, next_end).c_str(), 14), 640);
        const std::string rest = c.help.substr(first.size() + 1);
        // The second line carries at most 319 bytes of the rest; what is beyond is cut off, not
        // wrapped to a third line.
        EXPECT_EQ(second, rest.substr(0, 319));
        EXPECT_GT(vn_ui_text_width(second.c_str(), 14), 640) << "the case should overflow the second line";
    }
}

TEST_F(PanelPaintTest, EachEntryShowsItsValueKeyHintsAndHelp) {
    struct Case {
        const char* what;
        Scene scene;
        std::string value;  // texts drawn on the selected row's value baseline
        std::string keys;
        std::string help;   // both help lines joined
        std::string mod_off;  // the baseline "MOD OFF" is drawn on, if any
    };
    Scene a;
    a.path = "A";
    a.entries = PageA();
    const std::vector<Case> cases = [&] {
        std::vector<Case> out;
        Scene s = a;
        // From here the cursor walks down page A in the order PageA() gives, so a change of that
        // order changes which entry each case tests.
        s.cursor = 0;
        out.push_back({"toggle on", s, "ON", "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ESC BACK   F1 CLOSE",
                       "Plays the sounds.", ""});
        s.cursor = 1;
        out.push_back({"choice", s, "Fast", "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ESC BACK   F1 CLOSE",
                       "How fast it goes.", ""});
        s.cursor = 2;
        out.push_back({"number", s, "7", "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ESC BACK   F1 CLOSE", "A number.", ""});
        s.cursor = 3;
        out.push_back({"info", s, "Junk 1234", "UP/DOWN SELECT   ESC BACK   F1 CLOSE", "What you carry.", ""});
        s.cursor = 4;
        out.push_back({"action", s, "PRESS ENTER", "UP/DOWN SELECT   ENTER RUN   ESC BACK   F1 CLOSE", "Starts again.",
                       ""});
        s.cursor = 5;
        // The value is still shown and can still be changed while the mod is off; only the help
        // differs, with the notice put before the row's own description. The header stays without
        // "MOD OFF" because mod A's rows keep the page active.
        out.push_back({"a row of a mod that is off", s, "ON",
                       "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ESC BACK   F1 CLOSE",
                       "Off: turn it on in Manage mods, then restart. A row of a mod that is off.", ""});
        s.cursor = 6;
        out.push_back({"toggle off", s, "OFF", "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ESC BACK   F1 CLOSE", "", ""});
        s.cursor = 15;
        // Entry 15 lies below the 12 rows first visible, so the scene has to scroll as well for
        // its row to be painted.
        s.scroll = 4;
        out.push_back({"sub-page without a description", s, "", "UP/DOWN SELECT   ENTER OPEN   ESC BACK   F1 CLOSE",
                       "Open this page.", ""});
        Scene b;
        b.path = "B";
        b.entries = {Row("B", "Bee"), Page("B/Sub")};
        b.cursor = 1;
        out.push_back({"page of a mod that is off", b, "", "UP/DOWN SELECT   ENTER OPEN   ESC BACK   F1 CLOSE",
                       "Off: turn it on in Manage mods, then restart. Open this page.", "66"});
        Scene b_sub;
        b_sub.path = "B/Sub";
        b_sub.entries = {Row("B/Sub", "Under")};
        out.push_back({"sub-page of a mod that is off", b_sub, "OFF",
                       "UP/DOWN SELECT   LEFT/RIGHT CHANGE   ESC BACK   F1 CLOSE",
                       "Off: turn it on in Manage mods, then restart.", "46"});
        Scene home;
        home.entries = {Page("A"), Page("B")};
        // The home page has nothing above it, so here ESC is announced as closing the panel and
        // not as going back.
        out.push_back({"home", home, "", "UP/DOWN SELECT   ENTER OPEN   ESC CLOSE   F1 CLOSE", "Open this page.", ""});
        Scene empty;
        empty.path = "A/Nowhere";
        out.push_back({"empty page", empty, "", "UP/DOWN SELECT   ESC BACK   F1 CLOSE", "Nothing here yet.", "46"});
        return out;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Paint(c.scene, 1280, 720), 1);
        const float s = vn_panel_scale();
        const int visible = vn_panel_visible_rows(static_cast<int>(c.scene.entries.size()));
        // Where the footer starts, below the header and the visible rows: 12 rows give 100 + 504 =
        // 604, with the help on 635 and 654 and the keys on 676.
        const float footer = static_cast<float>(100 + 42 * visible);
        EXPECT_EQ(JoinedAt((footer + 72) * s), c.keys);
        // The lines are joined without a blank, and the painter drops the one at a break, so the
        // expected helps have to be short enough for a single line.
        EXPECT_EQ(JoinedAt((footer + 31) * s) + JoinedAt((footer + 50) * s), c.help);
        // "MOD OFF" on the title's line on a page, above it on a sub-page.
        const std::string header46 = JoinedAt(46 * s), header66 = JoinedAt(66 * s);
        EXPECT_EQ(header46.find("MOD OFF") != std::string::npos, c.mod_off == "46") << header46;
        EXPECT_EQ(header66.find("MOD OFF") != std::string::npos, c.mod_off == "66") << header66;
        // There is no entry at the cursor in an empty page, so the lookup further down must not be
        // reached. The message takes the baseline of the first row, 100 + 27.
        if (c.scene.entries.empty()) {
            EXPECT_EQ(JoinedAt(127 * s), "Nothing here yet.");
            continue;
        }
        // The cursor counts entries and the slot counts rows on screen: cursor 15 with scroll 4 is
        // slot 11, whose baseline is 100 + 462 + 27 = 589.
        const int slot = c.scene.cursor - c.scene.scroll;
        const float baseline = static_cast<float>(100 + 42 * slot + 27);
        // Letter-spaced values sit one unit higher than plain ones.
        const std::string value = JoinedAt((baseline - 1) * s, baseline * s);
        const VnPanelEntry& e = c.scene.entries[static_cast<size_t>(c.scene.cursor)];
        // The label shares the row with the value and is drawn before it, so the joined text is
        // for example "SoundON". A page has its name in place of a label: "A/Deep" from name_at 2
        // on is "Deep".
        const std::string label = e.row < 0 ? e.page + e.name_at : vn_menu_row(e.row)->label;
        EXPECT_EQ(value, label + c.value);
    }
}

TEST_F(PanelPaintTest, CutTextsEndOnACharacterBoundary) {
    // Two-byte characters: a cut at 159 or 319 bytes would split one.
    std::string e_acute;
    // 400 bytes, longer than both limits, with characters starting at even offsets only, so that
    // an odd limit falls inside one.
    for (int i = 0; i < 200; ++i) e_acute += "\xC3\xA9";
    Scene q;
    q.choose = true;
    q.names = {"One"};
    q.title = e_acute.c_str();
    q.help = e_acute.c_str();  // one word, wider than the box: line 1 alone
    ASSERT_EQ(Paint(q, 1280, 720), 1);
    const float s = vn_panel_scale();
    const std::vector<const Drawn*> title = At(66 * s);
    // A limit of 159 bytes has room for 79 whole characters; the odd byte is left out instead of
    // drawing half of the eightieth.
    EXPECT_EQ(title.size(), 79u);  // 158 bytes
    for (const Drawn* d : title) ASSERT_EQ(d->text, "\xC3\xA9");
    const std::string line = JoinedAt((100 + 42 + 31) * s);
    // The same for the help: 318 bytes are 159 whole characters, and the part cut off does not
    // move on to the second line.
    EXPECT_EQ(line, e_acute.substr(0, 318));
    EXPECT_EQ(JoinedAt((100 + 42 + 50) * s), "");
}

// ---- vn_show ---------------------------------------------------------------------

TEST_F(PanelPaintTest, ShowPaintsOnlyWhenDirtyOrTheWindowSizeChanged) {
    Scene s = Scenes()[0];
    Put(s);
    const int design = DesignHeight(s);
    int dirty = 1;
    EXPECT_EQ(vn_show(&dirty, design, vn_paint), 1);
    EXPECT_EQ(dirty, 0);
    ASSERT_EQ(g_shown.size(), 1u);
    // Kept to tell a repaint in place from a new allocation: the address may change only with the
    // picture's size.
    const uint8_t* kept = vn_panel_surface()->pixels;
    // Nothing changed: nothing painted, nothing shown.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vn_show(&dirty, design, vn_paint), 0);
    EXPECT_EQ(g_shown.size(), 1u);
    // Dirty: painted again into the same pixels.
    dirty = 1;
    EXPECT_EQ(vn_show(&dirty, design, vn_paint), 1);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(vn_panel_surface()->pixels, kept);
    // A window of another size but the same scale and picture: painted and
    // placed anew, the pixels kept.
    g_win_w = 1300;
    EXPECT_EQ(vn_show(&dirty, design, vn_paint), 1);
    ASSERT_EQ(g_shown.size(), 3u);
    // The window is wider but no higher, so the scale and the size 613 x 616 stay and only the
    // centring moves: (1300 - 613) / 2 = 343.
    EXPECT_EQ(g_shown.back().x, (1300 - 613) / 2);
    EXPECT_EQ(vn_panel_surface()->pixels, kept);
    EXPECT_EQ(vn_show(&dirty, design, vn_paint), 0);
    // A larger window: a larger picture.
    g_win_w = 1920, g_win_h = 1080;
    EXPECT_EQ(vn_show(&dirty, design, vn_paint), 1);
    EXPECT_EQ(g_shown.back().w, 875);  // scale 1.25
    EXPECT_EQ(vn_panel_scale(), 1.25f);
    // Without the font or a window nothing is painted, even when dirty, and
    // the dirty flag waits for a paint.
    dirty = 1;
    g_font_ready = 0;
    EXPECT_EQ(vn_show(&dirty, design, vn_paint), 0);
    g_font_ready = 1;
    // The font is ready again here, so this refusal comes from the missing window alone.
    g_win_w = 0;
    EXPECT_EQ(vn_show(&dirty, design, vn_paint), 0);
    EXPECT_EQ(dirty, 1);
    // Four pictures so far: the first, the dirty repaint, the wider window and the larger one. The
    // two refused calls added none.
    EXPECT_EQ(g_shown.size(), 4u);
    g_win_w = 1920;
    EXPECT_EQ(vn_show(&dirty, design, vn_paint), 1);
    EXPECT_EQ(dirty, 0);
    // Reset forgets the size painted for: the next call paints.
    vn_panel_paint_reset();
    EXPECT_EQ(vn_panel_surface()->pixels, nullptr);
    // The dirty flag is still 0 from the paint before, so it is the forgotten size alone that
    // makes this call paint.
    EXPECT_EQ(vn_show(&dirty, design, vn_paint), 1);
}

// A design height of 0 or less gives no scale to fit the window with: each
// call is refused with a log line, and the picture shown last stays, pixels
// and all, with the dirty flag waiting for a real paint.
TEST_F(PanelPaintTest, ShowRefusesAPictureWithoutADesignHeight) {
    Scene s = Scenes()[0];
    Put(s);
    int dirty = 1;
    ASSERT_EQ(vn_show(&dirty, DesignHeight(s), vn_paint), 1);
    // Copies the surface's description, not its pixels: enough to see that the picture was neither
    // replaced nor resized.
    const VnSurface before = *vn_panel_surface();
    for (const int design : {0, -1, -420}) {
        SCOPED_TRACE(design);
        dirty = 1;
        // Both reasons to paint hold at once, a set flag and a new size, so the refusal can only
        // be due to the design height.
        g_win_w += 2;  // a new size would paint too
        EXPECT_EQ(vn_show(&dirty, design, vn_paint), 0);
        EXPECT_EQ(dirty, 1);
        EXPECT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(vn_panel_surface()->pixels, before.pixels);
        EXPECT_EQ(vn_panel_surface()->w, before.w);
        EXPECT_EQ(vn_panel_surface()->h, before.h);
    }
    const std::string log = testenv::ReadText(dir_ / "vn_mods.log");
    for (const char* line : {"host: panel picture of design height 0 not painted\n",
                             "host: panel picture of design height -1 not painted\n",
                             "host: panel picture of design height -420 not painted\n"}) {
        size_t count = 0;
        // Counts the line's occurrences by searching on from one past the last hit; exactly one is
        // expected, as each height was tried once.
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << line << log;
    }
    // The next real paint goes ahead.
    EXPECT_EQ(vn_show(&dirty, DesignHeight(s), vn_paint), 1);
    EXPECT_EQ(dirty, 0);
}

TEST_F(PanelPaintTest, TheReservedRowHoldsOnlyTheDimmingPixel) {
    for (const Scene& s : Scenes()) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(Paint(s, 1280, 720), 1);
        const VnSurface* pic = vn_panel_surface();
        // The row right after the last visible one, which Bytes() copies as row h + 1. Its first
        // pixel must be opaque black, byte 3 being the alpha, and the rest of the row zero,
        // whatever scene was painted.
        const uint8_t* reserved = pic->pixels + static_cast<size_t>(pic->w) * pic->h * 4;
        for (int i = 0; i < pic->w * 4; ++i) ASSERT_EQ(reserved[i], i == 3 ? 255 : 0) << "byte " << i;
    }
}

}  // namespace
}  // namespace panelpainttest
