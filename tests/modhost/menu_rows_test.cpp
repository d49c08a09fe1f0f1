// Settings rows on the real host started on test mods: what registration
// refuses and restores, what stepping, accepting and showing each kind of row
// does, how rows and ticks of a mod that is off stay quiet, the call records
// around every callback, and the rows' lines in the crash report.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_text.h"
#include "game_double.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_hook_steps.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mod_menu.h"
#include "scratch_dir.h"

namespace menurowstest {
namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// Drives the settings menu through its C functions and reads back the rows, the bound variables,
// the toasts, the log and the crash text. Tests either register rows straight after the fixture's
// reset, which makes them the host's own, or start the host on test mods whose init registers
// them, which gives the rows an owner that can be on or off. The callbacks handed to the rows
// append their name and argument to g_calls, so a test can compare which of them ran and in what
// order. Many tests walk a table of cases, and where leftover rows would matter the loop resets
// the host for each case. All of this state is global, so SetUp clears it before every test.
constexpr const char* kOffToast = "This mod is off: turn it on in Manage mods, then restart";

// What the callbacks were asked, in order, and the values they work on.
std::vector<std::string> g_calls;
// What Get returns and Set overwrites, so a test can place a live row on a value and then read
// where a step took it.
int g_live;
// What Count reports. Tests set it above a row's registered bound, or to 0, to see how the row
// copes.
unsigned g_count;
std::string g_crash;  // the crash text a callback saw while it ran

// Three names, so the valid indices are 0 to 2. Rows are matched to a list by its address in the
// resize test, so this array must stay one shared object.
const char* const kAbc[] = {"a", "b", "c"};
const char* const kNames[] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"};

// The buffer starts as zeros and is returned as a copy, so a text taken while a callback runs can
// be kept after the callback has returned.
std::string CrashText() {
    std::vector<char> out(16384, '\0');
    vn_mod_crash_describe(out.data(), out.size(), 1);
    return out.data();
}

int Get() {
    g_calls.push_back("get");
    return g_live;
}
// The odd return value is there to show up if a row ever took the setter's result for the new
// value.
int Set(int v) {
    g_calls.push_back("set " + std::to_string(v));
    g_live = v;
    return 7;  // ignored
}
unsigned Count() {
    g_calls.push_back("count");
    return g_count;
}
// Answers "past" from index 8 on instead of reading beyond kNames, so a row that asks too far
// shows up in a comparison.
const char* Name(unsigned i) {
    g_calls.push_back("name " + std::to_string(i));
    return i < 8 ? kNames[i] : "past";
}
void Act() { g_calls.push_back("action"); }
// Logs what the buffer holds before writing to it, which lets a test check that the row hands over
// an empty, terminated text.
void Info(char* out, unsigned size) {
    g_calls.push_back("info " + std::to_string(size) + " [" + out + "]");
    std::snprintf(out, size, "Junk %d", 12345);
}
void Tick1() { g_calls.push_back("tick1"); }
void Tick2() { g_calls.push_back("tick2"); }
void Tick3() { g_calls.push_back("tick3"); }
// Takes the crash text from inside the callback, the one moment at which the record of the running
// call can be seen.
void TickSeeing() { g_crash = CrashText(); }
int GetSeeing() {
    g_crash = CrashText();
    return 0;
}
void ActSeeing() { g_crash = CrashText(); }

// The buffer is filled with 'z' so that a row that writes nothing is not mistaken for an empty
// text. The length is limited to `size`, so a missing end gives a string of exactly `size`
// characters rather than a read beyond it.
std::string Text(const VnMenuRow* row, unsigned size = 96) {
    std::vector<char> out(size + 8, 'z');
    out[0] = 'z';
    vn_menu_row_value_text(row, out.data(), size);
    return std::string(out.data(), strnlen(out.data(), size));
}

// The newest row, since registration adds at the end. On an empty table this asks for row -1,
// which gives null, so check that the registration succeeded first.
const VnMenuRow* Last() { return vn_menu_row(vn_menu_row_count() - 1); }

// Fixture for both kinds of test. After SetUp the host is reset but not started and the row table
// is empty, so a directly registered row is row 0.
class MenuRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        g_calls.clear();
        g_live = 0;
        g_count = 0;
        g_crash.clear();
        vn_toast_recorded_clear();
        // With no mod table and no start, rows registered by the test itself have no owner and
        // count as active.
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
    }
    void TearDown() override {
        // Takes the host off `table_` before the member is destroyed, and drops rows that point at
        // a test's variables.
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
        vn_toast_recorded_clear();
    }
    // Starts the host headless on `mods`; `before` runs once the host was
    // reset, before it starts (e.g. to put values into the saved table).
    void Start(std::vector<TestMod> mods, const Toggles& toggles, const std::function<void()>& before = {}) {
        // Frees the table of any earlier start, so the reset on the next line has to follow at
        // once to give the host the new one.
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), toggles, dir_.path());
        vn_hooks_reset();
        // Has to sit between the reset and the init: the reset would clear values put in earlier,
        // and the init already registers rows that look for their saved value.
        if (before) before();
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        // A failure returns from Start only, so the test body carries on with a host that did not
        // start.
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    // Mod A runs and mod B is off; each registers through `rows` on its own
    // top page ("A" or "B") from its init.
    void StartAB(void (*rows)(const char* top)) {
        // The lambda keeps a copy of the function pointer, so it does not depend on StartAB's
        // parameter when the host calls it later.
        TestMod a = MakeMod("mod_a", "Mod A");
        a.in_init = [rows] {
            vn_menu_begin("A");
            rows("A");
            // Null puts the default top page back, so that rows registered after this init do not
            // land on "A".
            vn_menu_begin(nullptr);
        };
        TestMod b = MakeMod("mod_b", "Mod B");
        // The init of a mod that is off runs as well; tests rely on finding its rows on page "B".
        b.in_init = [rows] {
            vn_menu_begin("B");
            rows("B");
            vn_menu_begin(nullptr);
        };
        // The toggle is chosen by the display name "Mod B", not by the id "mod_b".
        Start({a, b}, Toggles().AllMods(true).Mod("Mod B", false));
    }
    // The first row on page `page` with label `label`.
    static const VnMenuRow* Find(const char* page, const char* label) {
        // Compares the whole page path, so a row on "Cheats/Combat" is not found under "Cheats".
        // Returns null when nothing matches, and callers assert on that before using the row.
        for (int i = 0; i < vn_menu_row_count(); ++i) {
            const VnMenuRow* row = vn_menu_row(i);
            if (std::strcmp(row->page, page) == 0 && std::strcmp(row->label, label) == 0) return row;
        }
        return nullptr;
    }
    // Reads the file afresh on each call, so lines logged since the last call are included.
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }

    testenv::ScratchDir dir_{"vn-menu-rows"};
    std::unique_ptr<TestModTable> table_;
};

// ---- Registration -----------------------------------------------------------

int g_bound;

// Each kind registered with a valid set of arguments and the given label.
struct KindCase {
    // One kind of row with everything but its label fixed. The lambdas capture nothing, which is
    // what lets them convert to plain function pointers.
    const char* name;
    int (*reg)(const char* label);
    VnRowKind kind;
};

// The two live choices, with fixed names and with names from callbacks, share the kind
// VN_ROW_LIVE_CHOICE. A new kind of row belongs in this table, so that the label and full-table
// tests cover it.
const KindCase kKinds[] = {
    {"toggle", [](const char* l) { return vn_menu_register_toggle(nullptr, l, nullptr, &g_bound, nullptr); },
     VN_ROW_TOGGLE},
    {"action", [](const char* l) { return vn_menu_register_action(nullptr, l, nullptr, Act); }, VN_ROW_ACTION},
    {"choice", [](const char* l) { return vn_menu_register_choice(nullptr, l, nullptr, &g_bound, kAbc, 3); },
     VN_ROW_CHOICE},
    {"dynamic choice",
     [](const char* l) { return vn_menu_register_dynamic_choice(nullptr, l, nullptr, &g_bound, 4, Count, Name); },
     VN_ROW_DYNAMIC_CHOICE},
    {"info", [](const char* l) { return vn_menu_register_info(nullptr, l, nullptr, Info); }, VN_ROW_INFO},
    {"int", [](const char* l) { return vn_menu_register_int(nullptr, l, nullptr, &g_bound, 0, 10, 1); },
     VN_ROW_INT},
    {"live choice",
     [](const char* l) { return vn_menu_register_live_choice(nullptr, l, nullptr, kAbc, 3, Get, Set); },
     VN_ROW_LIVE_CHOICE},
    {"live dynamic choice",
     [](const char* l) {
         // Here 4 is the upper bound on the number of names; Count gives the actual number when
         // the row is used.
         return vn_menu_register_live_dynamic_choice(nullptr, l, nullptr, 4, Count, Name, Get, Set);
     },
     VN_ROW_LIVE_CHOICE},
    {"live int", [](const char* l) { return vn_menu_register_live_int(nullptr, l, nullptr, 0, 10, 1, Get, Set); },
     VN_ROW_LIVE_INT},
};

TEST_F(MenuRowsTest, EveryKindRefusesAMissingOrEmptyLabelAndLeavesNoRow) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.name);
        // Taken again for each kind, because the valid registration at the end of every round
        // leaves its row in the table.
        const int before = vn_menu_row_count();
        EXPECT_EQ(c.reg(nullptr), -1);
        EXPECT_EQ(c.reg(""), -1);
        EXPECT_EQ(vn_menu_row_count(), before);
        // The same call with a real label succeeds, which shows that the label alone caused the
        // two refusals above.
        ASSERT_EQ(c.reg("Row"), 0);
        ASSERT_EQ(vn_menu_row_count(), before + 1);
        EXPECT_EQ(Last()->kind, c.kind);
        // Actions and info rows have no value to step, so they are the two kinds that report 0.
        EXPECT_EQ(vn_menu_row_adjustable(Last()), c.kind == VN_ROW_ACTION || c.kind == VN_ROW_INFO ? 0 : 1);
    }
    EXPECT_EQ(g_calls, std::vector<std::string>{});  // registering calls nothing
}

// One registration call with a single piece missing or out of range, expected to return -1.
struct RefusalCase {
    const char* name;
    int (*reg)();
};

// Each entry breaks exactly one argument and keeps the others valid, so a refusal can be put down
// to that argument. Keep to this when adding entries: a second fault would hide a check that has
// gone missing.
const RefusalCase kRefusals[] = {
    {"toggle without flag", [] { return vn_menu_register_toggle(nullptr, "R", nullptr, nullptr, Tick1); }},
    {"action without callback", [] { return vn_menu_register_action(nullptr, "R", nullptr, nullptr); }},
    {"choice without names", [] { return vn_menu_register_choice(nullptr, "R", nullptr, &g_bound, nullptr, 3); }},
    {"choice of no names", [] { return vn_menu_register_choice(nullptr, "R", nullptr, &g_bound, kAbc, 0); }},
    {"choice without index", [] { return vn_menu_register_choice(nullptr, "R", nullptr, nullptr, kAbc, 3); }},
    {"dynamic choice without count",
     [] { return vn_menu_register_dynamic_choice(nullptr, "R", nullptr, &g_bound, 4, nullptr, Name); }},
    {"dynamic choice without names",
     [] { return vn_menu_register_dynamic_choice(nullptr, "R", nullptr, &g_bound, 4, Count, nullptr); }},
    {"dynamic choice without index",
     [] { return vn_menu_register_dynamic_choice(nullptr, "R", nullptr, nullptr, 4, Count, Name); }},
    {"info without text", [] { return vn_menu_register_info(nullptr, "R", nullptr, nullptr); }},
    {"int without value", [] { return vn_menu_register_int(nullptr, "R", nullptr, nullptr, 0, 10, 1); }},
    {"int with maximum below minimum", [] { return vn_menu_register_int(nullptr, "R", nullptr, &g_bound, 5, 4, 1); }},
    {"live choice without names",
     [] { return vn_menu_register_live_choice(nullptr, "R", nullptr, nullptr, 3, Get, Set); }},
    {"live choice of no names", [] { return vn_menu_register_live_choice(nullptr, "R", nullptr, kAbc, 0, Get, Set); }},
    {"live choice without getter",
     [] { return vn_menu_register_live_choice(nullptr, "R", nullptr, kAbc, 3, nullptr, Set); }},
    {"live choice without setter",
     [] { return vn_menu_register_live_choice(nullptr, "R", nullptr, kAbc, 3, Get, nullptr); }},
    {"live dynamic choice of no names",
     [] { return vn_menu_register_live_dynamic_choice(nullptr, "R", nullptr, 0, Count, Name, Get, Set); }},
    {"live dynamic choice without count",
     [] { return vn_menu_register_live_dynamic_choice(nullptr, "R", nullptr, 4, nullptr, Name, Get, Set); }},
    {"live dynamic choice without names",
     [] { return vn_menu_register_live_dynamic_choice(nullptr, "R", nullptr, 4, Count, nullptr, Get, Set); }},
    {"live dynamic choice without getter",
     [] { return vn_menu_register_live_dynamic_choice(nullptr, "R", nullptr, 4, Count, Name, nullptr, Set); }},
    {"live dynamic choice without setter",
     [] { return vn_menu_register_live_dynamic_choice(nullptr, "R", nullptr, 4, Count, Name, Get, nullptr); }},
    {"live int without getter", [] { return vn_menu_register_live_int(nullptr, "R", nullptr, 0, 9, 1, nullptr, Set); }},
    {"live int without setter", [] { return vn_menu_register_live_int(nullptr, "R", nullptr, 0, 9, 1, Get, nullptr); }},
};

TEST_F(MenuRowsTest, RegistrationRefusesMissingPiecesAndLeavesNoRowNorTick) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        // A recognisable value that a refused registration must leave alone, whether by restoring,
        // clamping or resetting.
        g_bound = 42;
        EXPECT_EQ(c.reg(), -1);
        EXPECT_EQ(vn_menu_row_count(), 0);
        EXPECT_EQ(g_bound, 42);
    }
    // The refused toggle's per-frame function was not taken as a tick.
    vn_menu_tick(nullptr, nullptr);
    EXPECT_EQ(g_calls, std::vector<std::string>{});
}

TEST_F(MenuRowsTest, LimitsThatAreNotCheckedAreAccepted) {
    // A range of one value is valid, and a step of 0 is raised to 1.
    EXPECT_EQ(vn_menu_register_int(nullptr, "One value", nullptr, &g_bound, 4, 4, 0), 0);
    EXPECT_EQ(Last()->step, 1);
    // Unlike a bound number, a live number with its maximum below its minimum is accepted and both
    // limits are kept as given; only the step of -3 is replaced by 1.
    EXPECT_EQ(vn_menu_register_live_int(nullptr, "Upside down", nullptr, 9, 2, -3, Get, Set), 0);
    EXPECT_EQ(Last()->minimum, 9);
    EXPECT_EQ(Last()->maximum, 2);
    EXPECT_EQ(Last()->step, 1);
    // A bound dynamic choice may start with a bound of 0, while a live dynamic choice with the
    // same bound is refused.
    EXPECT_EQ(vn_menu_register_dynamic_choice(nullptr, "No names yet", nullptr, &g_bound, 0, Count, Name), 0);
    EXPECT_EQ(Last()->count, 0u);
}

TEST_F(MenuRowsTest, RowsTakeThePageTheTextsAndTheModCurrentAtRegistration) {
    // Static, because the rows keep pointers to these variables and the init lambda can use them
    // without capturing anything.
    static int flag, number, pick;
    static const char* const kLabel = "God mode";
    TestMod cheats = MakeMod("mod_a", "Mod A");
    cheats.in_init = [] {
        vn_menu_begin("Cheats");
        vn_menu_register_toggle(nullptr, kLabel, "Take no damage", &flag, nullptr);
        // The sub-page is appended to the current top page, giving "Cheats/Combat/Mod effects".
        // The null description is stored as "", and the step of -2 becomes 1.
        vn_menu_register_int("Combat/Mod effects", "Power", nullptr, &number, 0, 9, -2);
        // An empty sub-page means the same as null: the row goes on the top page itself, without a
        // trailing slash.
        vn_menu_register_choice("", "Pick", nullptr, &pick, kAbc, 3);
        vn_menu_begin(nullptr);
    };
    Start({cheats}, Toggles().AllMods(true));
    // The host's own rows come first: "All mods" and one per mod.
    const VnMenuRow* god = Find("Cheats", "God mode");
    ASSERT_NE(god, nullptr);
    // Compares addresses, not text: the row keeps the caller's pointer, so a label has to live as
    // long as its row.
    EXPECT_EQ(god->label, kLabel);  // the caller's pointer
    EXPECT_STREQ(god->description, "Take no damage");
    EXPECT_STREQ(god->mod_id, "mod_a");
    EXPECT_EQ(god->value, &flag);
    EXPECT_EQ(god->maximum, 1);
    const VnMenuRow* power = Find("Cheats/Combat/Mod effects", "Power");
    ASSERT_NE(power, nullptr);
    EXPECT_STREQ(power->description, "");
    EXPECT_EQ(power->step, 1);
    const VnMenuRow* choice = Find("Cheats", "Pick");
    ASSERT_NE(choice, nullptr);
    // The range of a choice is made from its names: three names give 0 to 2.
    EXPECT_EQ(choice->maximum, 2);
    EXPECT_EQ(choice->minimum, 0);
    // After the mods, rows land on the default top page again, as the host's.
    ASSERT_EQ(vn_menu_register_action("Sub", "Later", nullptr, Act), 0);
    EXPECT_STREQ(Last()->page, "DU Devidizadido/Sub");
    // No mod's init is running at this point, so the row belongs to the host and has no id.
    EXPECT_EQ(Last()->mod_id, nullptr);
    vn_menu_begin("");
    ASSERT_EQ(vn_menu_register_action(nullptr, "Empty page", nullptr, Act), 0);
    EXPECT_STREQ(Last()->page, "DU Devidizadido");
}

// 80 + 1 + 40 characters make 121, so the path is cut to the 80 t's, the slash and 14 s's. Pages
// and rows must cut alike, or a row on a long path would not find its page's description.
TEST_F(MenuRowsTest, PagePathsAreCutTo95Bytes) {
    const std::string top(80, 't');
    const std::string sub(40, 's');
    vn_menu_begin(top.c_str());
    ASSERT_EQ(vn_menu_register_action(sub.c_str(), "Row", nullptr, Act), 0);
    EXPECT_EQ(std::string(Last()->page), (top + "/" + sub).substr(0, 95));
    ASSERT_EQ(vn_menu_page(sub.c_str(), "long", 1), 0);
    ASSERT_EQ(vn_menu_page(sub.c_str(), "long again", 2), 0);  // the same cut path: one entry
    const VnMenuPageInfo* info = vn_menu_page_info(Last()->page);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->description, "long again");
    EXPECT_EQ(info->order, 2);
    vn_menu_begin(nullptr);
}

TEST_F(MenuRowsTest, PagesAreDescribedOncePerPathUpTo64) {
    EXPECT_EQ(vn_menu_top_page(nullptr, "x", 1), -1);
    EXPECT_EQ(vn_menu_top_page("", "x", 1), -1);
    EXPECT_EQ(vn_menu_page(nullptr, "x", 1), -1);
    EXPECT_EQ(vn_menu_page("", "x", 1), -1);
    // The function that takes a whole path refuses null just as the two that build the path do.
    EXPECT_EQ(vn_page_info_set(nullptr, "x", 1), -1);
    EXPECT_EQ(vn_menu_page_info("Cheats"), nullptr);

    ASSERT_EQ(vn_menu_top_page("Cheats", "Cheat codes", 5), 0);
    vn_menu_begin("Cheats");
    // A page keeps a null description as null, whereas a row turns it into "". Negative orders are
    // accepted.
    ASSERT_EQ(vn_menu_page("Combat/Mod effects", nullptr, -3), 0);
    vn_menu_begin(nullptr);
    const VnMenuPageInfo* top = vn_menu_page_info("Cheats");
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->description, "Cheat codes");
    EXPECT_EQ(top->order, 5);
    const VnMenuPageInfo* sub = vn_menu_page_info("Cheats/Combat/Mod effects");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->description, nullptr);
    EXPECT_EQ(sub->order, -3);
    // Describing a sub-page does not create entries for the levels above it.
    EXPECT_EQ(vn_menu_page_info("Cheats/Combat"), nullptr);
    // Described again: the same entry, new description and order.
    ASSERT_EQ(vn_page_info_set("Cheats", "Codes", 6), 0);
    // The entry is updated in place, so a pointer obtained earlier stays valid and shows the new
    // text.
    EXPECT_EQ(vn_menu_page_info("Cheats"), top);
    EXPECT_STREQ(top->description, "Codes");
    EXPECT_EQ(top->order, 6);

    // The host was not started, so no built-in page takes up room. Two paths are known already,
    // and indices 2 to 63 add 62 more, which fills the 64 entries.
    for (int i = 2; i < VN_MAX_PAGES; ++i) ASSERT_EQ(vn_page_info_set(("P" + std::to_string(i)).c_str(), "", i), 0);
    EXPECT_EQ(vn_page_info_set("One too many", "", 0), -1);
    EXPECT_EQ(vn_menu_page_info("One too many"), nullptr);
    EXPECT_EQ(vn_page_info_set("Cheats", "Full but known", 7), 0);  // a known path is still updated
    EXPECT_STREQ(top->description, "Full but known");
}

TEST_F(MenuRowsTest, RowQueriesStayInsideTheTable) {
    // On an empty table even index 0 is out of range and gives null.
    EXPECT_EQ(vn_menu_row(0), nullptr);
    ASSERT_EQ(vn_menu_register_action(nullptr, "Row", nullptr, Act), 0);
    EXPECT_NE(vn_menu_row(0), nullptr);
    EXPECT_EQ(vn_menu_row(1), nullptr);
    EXPECT_EQ(vn_menu_row(-1), nullptr);
    EXPECT_EQ(vn_menu_row_active(nullptr), 0);
    EXPECT_EQ(vn_menu_row_adjustable(nullptr), 0);
}

// ---- Restore at registration --------------------------------------------------

struct RestoreCase {
    // One saved value met by one kind of row: `def` is what the variable holds before registration
    // and `want` what it holds afterwards.
    const char* name;
    int (*reg)(int* value);  // registers "Top/Sub/Label" bound to value
    bool saved;
    int stored;
    int def;
    int want;
};

int RegToggle(int* v) { return vn_menu_register_toggle("Sub", "Label", nullptr, v, nullptr); }
int RegChoice(int* v) { return vn_menu_register_choice("Sub", "Label", nullptr, v, kAbc, 3); }
// The range of -5 to 10 has both ends tested as valid saved values and the first value beyond each
// end as invalid.
int RegInt(int* v) { return vn_menu_register_int("Sub", "Label", nullptr, v, -5, 10, 3); }
int RegDynamic(int* v) { return vn_menu_register_dynamic_choice("Sub", "Label", nullptr, v, 4, Count, Name); }

// A saved value out of range is ignored, not clamped: with 11 saved for a range up to 10, the
// variable keeps its default of 4. Toggles differ, since any non-zero saved value counts as on and
// -7 becomes 1.
const RestoreCase kRestores[] = {
    {"toggle, nothing saved", RegToggle, false, 0, 1, 1},
    {"toggle, saved 1", RegToggle, true, 1, 0, 1},
    {"toggle, saved 0", RegToggle, true, 0, 1, 0},
    {"toggle, saved non-zero", RegToggle, true, -7, 0, 1},
    {"choice, nothing saved", RegChoice, false, 0, 1, 1},
    {"choice, saved in range", RegChoice, true, 2, 0, 2},
    {"choice, saved 5 of 3 names", RegChoice, true, 5, 1, 1},
    {"choice, saved below 0", RegChoice, true, -1, 1, 1},
    {"number, saved at the minimum", RegInt, true, -5, 0, -5},
    {"number, saved at the maximum", RegInt, true, 10, 0, 10},
    {"number, saved above", RegInt, true, 11, 4, 4},
    {"number, saved below", RegInt, true, -6, 4, 4},
    {"dynamic choice is not restored", RegDynamic, true, 2, 0, 0},
};

TEST_F(MenuRowsTest, BoundRowsTakeTheirSavedValueWhenRegistered) {
    for (const RestoreCase& c : kRestores) {
        SCOPED_TRACE(c.name);
        gamedouble::ResetHost(nullptr, Toggles::None());
        // The saved values must be in place before the row is registered, because registration is
        // the moment at which a bound row looks for its key.
        vn_menu_saved_append("Top/Sub/Label ", 0);  // a near key never matches
        vn_menu_saved_append("Top/Label", 0);
        if (c.saved) vn_menu_saved_append("Top/Sub/Label", c.stored);
        vn_menu_saved_append("Top/Sub/Label", 1);  // a repeated key: the first counts
        int value = c.def;
        vn_menu_begin("Top");
        ASSERT_EQ(c.reg(&value), 0);
        vn_menu_begin(nullptr);
        EXPECT_EQ(value, c.want);
        // Also true for the toggle saved as -7: the variable becomes 1, but the saved entry still
        // holds -7.
        if (c.saved && c.want != c.stored) {
            // An ignored value stays in the table for the file.
            ASSERT_NE(vn_menu_saved_find("Top/Sub/Label"), nullptr);
            EXPECT_EQ(vn_menu_saved_find("Top/Sub/Label")->value, c.stored);
        }
    }
}

TEST_F(MenuRowsTest, ManageModsTogglesRestoreFromTheSavedTable) {
    // Every toggle starts off here, so "On" for "All mods" must come from the saved table. "Mod A"
    // has no saved entry and still shows "On", its own default.
    Start({MakeMod("mod_a", "Mod A"), MakeMod("mod_b", "Mod B")}, Toggles::None(), [] {
        vn_menu_saved_append("Manage mods/All mods", 1);
        vn_menu_saved_append("Manage mods/Mod B", 0);
    });
    // Guards the loop below, which uses rows 0 to 2 without checking them for null.
    ASSERT_GE(vn_menu_row_count(), 3);
    const char* const labels[] = {"All mods", "Mod A", "Mod B"};
    const char* const shown[] = {"On", "On", "Off"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(labels[i]);
        const VnMenuRow* row = vn_menu_row(i);
        EXPECT_EQ(row->kind, VN_ROW_TOGGLE);
        EXPECT_STREQ(row->page, "Manage mods");
        EXPECT_STREQ(row->label, labels[i]);
        EXPECT_EQ(row->mod_id, nullptr);
        EXPECT_EQ(Text(row), shown[i]);
    }
    // The restored toggles take effect in the same start: the first mod runs and the second is
    // off.
    EXPECT_EQ(vn_host_test_state(0), VN_MOD_RUNNING);
    EXPECT_EQ(vn_host_test_state(1), VN_MOD_OFF);
    const VnMenuPageInfo* page = vn_menu_page_info("Manage mods");
    ASSERT_NE(page, nullptr);
    // Far above the order of 10 that the built-in top page has, which places this page after it at
    // home.
    EXPECT_EQ(page->order, 100000);
    EXPECT_STREQ(page->description, "Turn mods on or off. Changes apply the next time the game starts.");
}

// ---- Step, accept and value text ------------------------------------------------

// Bound rows: one step from a starting value, and the text after it.
struct BoundStep {
    // `direction` is -1 for down and 1 for up; `want` is the variable after one step.
    const char* name;
    int (*reg)(int* value);
    int start;
    int direction;
    int want;
    const char* text;
};

// A toggle flips in either direction. A choice wraps around: from -5, one up is -4, which over
// three names comes to 2, "c". A number stops at its limits: 9 + 3 = 12 becomes 10, and -2 - 3 =
// -5 becomes -4.
const BoundStep kBoundSteps[] = {
    {"toggle off to on", [](int* v) { return vn_menu_register_toggle(nullptr, "T", nullptr, v, nullptr); }, 0, -1, 1,
     "On"},
    {"toggle on to off", [](int* v) { return vn_menu_register_toggle(nullptr, "T", nullptr, v, nullptr); }, 1, 1, 0,
     "Off"},
    {"toggle any non-zero to off", [](int* v) { return vn_menu_register_toggle(nullptr, "T", nullptr, v, nullptr); },
     5, 1, 0, "Off"},
    {"choice down from 0 wraps", [](int* v) { return vn_menu_register_choice(nullptr, "C", nullptr, v, kAbc, 3); }, 0,
     -1, 2, "c"},
    {"choice up from the last wraps",
     [](int* v) { return vn_menu_register_choice(nullptr, "C", nullptr, v, kAbc, 3); }, 2, 1, 0, "a"},
    {"choice out of range comes back in",
     [](int* v) { return vn_menu_register_choice(nullptr, "C", nullptr, v, kAbc, 3); }, -5, 1, 2, "c"},
    {"number up from 9 by 3 stops at 10",
     [](int* v) { return vn_menu_register_int(nullptr, "N", nullptr, v, 0, 10, 3); }, 9, 1, 10, "10"},
    {"number down stops at the minimum",
     [](int* v) { return vn_menu_register_int(nullptr, "N", nullptr, v, -4, 10, 3); }, -2, -1, -4, "-4"},
    {"number steps by its step", [](int* v) { return vn_menu_register_int(nullptr, "N", nullptr, v, 0, 10, 3); }, 4,
     1, 7, "7"},
    // A step that would pass the int range clamps instead of overflowing.
    {"number near the top of int",
     [](int* v) { return vn_menu_register_int(nullptr, "N", nullptr, v, INT_MIN, INT_MAX, INT_MAX); }, INT_MAX - 1,
     1, INT_MAX, "2147483647"},
    {"number near the bottom of int",
     [](int* v) { return vn_menu_register_int(nullptr, "N", nullptr, v, INT_MIN, INT_MAX, INT_MAX); }, INT_MIN + 1,
     -1, INT_MIN, "-2147483648"},
};

TEST_F(MenuRowsTest, BoundRowsStepAndShowTheirValue) {
    for (const BoundStep& c : kBoundSteps) {
        SCOPED_TRACE(c.name);
        gamedouble::ResetHost(nullptr, Toggles::None());
        // Static, because the row keeps its address beyond the end of this round. The reset above
        // drops the previous row, so Last() is the row of the current case.
        static int value;
        value = c.start;
        ASSERT_EQ(c.reg(&value), 0);
        vn_menu_row_step(Last(), c.direction);
        EXPECT_EQ(value, c.want);
        EXPECT_EQ(Text(Last()), c.text);
    }
}

TEST_F(MenuRowsTest, ChoiceOutOfRangeShowsAQuestionMarkAndTextsAreCut) {
    static int pick;
    // One past the two names. Registration leaves the wrong index as it is, and the row shows "?"
    // without reading outside the list.
    pick = 3;
    static const char* const kLong[] = {"Always", "Never"};
    ASSERT_EQ(vn_menu_register_choice(nullptr, "C", nullptr, &pick, kLong, 2), 0);
    EXPECT_EQ(Text(Last()), "?");
    pick = -1;
    EXPECT_EQ(Text(Last()), "?");
    pick = 0;
    // The size includes the end of the text, so 4 bytes hold "Alw" and 1 byte holds only the end.
    EXPECT_EQ(Text(Last(), 4), "Alw");
    EXPECT_EQ(Text(Last(), 1), "");
    ASSERT_EQ(vn_menu_register_action(nullptr, "Go", nullptr, Act), 0);
    EXPECT_EQ(Text(Last()), "Run");
    EXPECT_EQ(g_calls, std::vector<std::string>{});  // showing an action does not run it
}

TEST_F(MenuRowsTest, LiveNumbersGoThroughTheGetterAndSetter) {
    ASSERT_EQ(vn_menu_register_live_int(nullptr, "Speed", nullptr, 0, 10, 3, Get, Set), 0);
    // A step of 3 up from 9 would give 12 and is clamped to 10 before the setter is called, so a
    // mod never sees a value outside its range. The getter is asked once, then the setter.
    g_live = 9;
    vn_menu_row_step(Last(), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"get", "set 10"}));
    g_calls.clear();
    g_live = 1;
    vn_menu_row_step(Last(), -1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"get", "set 0"}));
    EXPECT_EQ(Text(Last()), "0");
    // Showing the text called the getter too, so the list is cleared before the next check.
    g_calls.clear();
    vn_menu_row_accept(Last());  // Enter does nothing on a number
    EXPECT_EQ(g_calls, std::vector<std::string>{});
    // The getter's value near the int limit is clamped, not overflowed.
    ASSERT_EQ(vn_menu_register_live_int(nullptr, "Big", nullptr, 0, INT_MAX, INT_MAX, Get, Set), 0);
    // The limit itself plus a step of the same size: added up as a plain int, this would overflow.
    g_live = INT_MAX;
    vn_menu_row_step(Last(), 1);
    EXPECT_EQ(g_live, INT_MAX);
}

TEST_F(MenuRowsTest, LiveChoicesWrapOverTheirNamesOrTheCallbacksCount) {
    ASSERT_EQ(vn_menu_register_live_choice(nullptr, "Fixed", nullptr, kAbc, 3, Get, Set), 0);
    const VnMenuRow* fixed = Last();
    g_live = 0;
    // Down from 0 wraps to 2, the last of three names. The accept that follows steps up again,
    // from 2 to 0.
    vn_menu_row_step(fixed, -1);
    EXPECT_EQ(g_live, 2);
    EXPECT_EQ(Text(fixed), "c");
    vn_menu_row_accept(fixed);
    EXPECT_EQ(g_live, 0);
    // A getter may answer with anything, so 3 for three names shows "?" instead of reading past
    // the list.
    g_live = 3;
    EXPECT_EQ(Text(fixed), "?");

    // Names from callbacks: never more than the registered bound of 4.
    ASSERT_EQ(vn_menu_register_live_dynamic_choice(nullptr, "Packs", nullptr, 4, Count, Name, Get, Set), 0);
    const VnMenuRow* packs = Last();
    EXPECT_EQ(packs->names, nullptr);
    // The callback reports 6 names, but the bound of 4 wins: up from 3 wraps to 0. With all 6
    // counted, the setter would have been given 4.
    g_count = 6;
    g_live = 3;
    g_calls.clear();
    vn_menu_row_step(packs, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"count", "get", "set 0"}));
    g_live = 2;
    // The list has shrunk to two names while the getter still answers 2, so the index is no longer
    // valid.
    g_count = 2;
    EXPECT_EQ(Text(packs), "?");
    g_count = 3;
    g_calls.clear();
    EXPECT_EQ(Text(packs), "n2");
    // Showing asks the getter first and then the count, the reverse of stepping. Only the one name
    // that is shown is asked for.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"get", "count", "name 2"}));
    // With no names a step sets 0 without asking the getter, as there is no position to step from.
    g_count = 0;
    g_calls.clear();
    vn_menu_row_step(packs, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"count", "set 0"}));
}

TEST_F(MenuRowsTest, LiveChoiceResizeReachesEveryRowOfThatList) {
    static const char* const kLangs[] = {"English", "Deutsch", "Cesky", "Polski"};
    // Registered with two of the four names in the array. The list has to hold as many names as a
    // later resize announces, since the rows read from it directly.
    ASSERT_EQ(vn_menu_register_live_choice(nullptr, "Language", nullptr, kLangs, 2, Get, Set), 0);
    ASSERT_EQ(vn_menu_register_live_choice(nullptr, "Language again", nullptr, kLangs, 2, Get, Set), 0);
    ASSERT_EQ(vn_menu_register_live_choice(nullptr, "Other", nullptr, kAbc, 3, Get, Set), 0);
    static int pick;
    ASSERT_EQ(vn_menu_register_choice(nullptr, "Bound", nullptr, &pick, kLangs, 2), 0);
    // Rows are found by the address of their list, so both rows on kLangs change and the one on
    // kAbc does not. The maximum follows the count: 4 names give 3.
    EXPECT_EQ(vn_menu_live_choice_resize(kLangs, 4), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(vn_menu_row(i)->count, 4u);
        EXPECT_EQ(vn_menu_row(i)->maximum, 3);
    }
    EXPECT_EQ(vn_menu_row(2)->count, 3u);
    EXPECT_EQ(vn_menu_row(3)->count, 2u);  // only live choices follow their list
    g_live = 3;
    EXPECT_EQ(Text(vn_menu_row(0)), "Polski");
    // -1 means that nothing was changed: the list belongs to no live choice, or the list is null,
    // or the new count is 0. The last check shows that the old count is still in place.
    EXPECT_EQ(vn_menu_live_choice_resize(kNames, 4), -1);
    EXPECT_EQ(vn_menu_live_choice_resize(nullptr, 4), -1);
    EXPECT_EQ(vn_menu_live_choice_resize(kLangs, 0), -1);
    EXPECT_EQ(vn_menu_row(0)->count, 4u);
}

TEST_F(MenuRowsTest, DynamicChoiceStartsAgainWhenItsNamesChangeAlsoWhenOnlyShown) {
    static int pick;
    // Registration does not ask for the number of names, so the row remembers a count of 0 until
    // it is first used.
    pick = 0;
    ASSERT_EQ(vn_menu_register_dynamic_choice(nullptr, "Skin", nullptr, &pick, 5, Count, Name), 0);
    const VnMenuRow* row = Last();
    g_count = 3;
    vn_menu_row_step(row, -1);  // first seen count: 0 -> 3, start at 0, then down
    EXPECT_EQ(pick, 2);
    EXPECT_EQ(row->last_count, 3u);
    // The count is still 3, so showing the row leaves the index alone.
    EXPECT_EQ(Text(row), "n2");
    vn_menu_row_accept(row);
    EXPECT_EQ(pick, 0);
    vn_menu_row_step(row, 1);
    EXPECT_EQ(pick, 1);
    // Fewer names now: showing the row resets it to the first name.
    g_count = 2;
    EXPECT_EQ(Text(row), "n0");
    EXPECT_EQ(pick, 0);
    // The same count with an index outside it also starts again.
    pick = 7;
    vn_menu_row_step(row, 1);
    EXPECT_EQ(pick, 1);
    // More than the registered bound: the bound counts.
    g_count = 9;
    pick = 4;
    EXPECT_EQ(Text(row), "n0");  // the count changed (2 -> 5)
    // Now the remembered count is 5 already, so index 4 is kept as valid and one step up wraps to
    // 0.
    pick = 4;
    vn_menu_row_step(row, 1);
    EXPECT_EQ(pick, 0);
    // No names at all.
    g_count = 0;
    pick = 3;
    // With no names the index is set to 0 as well, and the step that follows leaves it there.
    EXPECT_EQ(Text(row), "(none)");
    EXPECT_EQ(pick, 0);
    vn_menu_row_step(row, 1);
    EXPECT_EQ(pick, 0);
}

TEST_F(MenuRowsTest, InfoRowsFillAnEmptyTextAndIgnoreSteps) {
    ASSERT_EQ(vn_menu_register_info(nullptr, "Junk", nullptr, Info), 0);
    // Eight bytes hold seven characters and the end, so "Junk 12345" is cut to "Junk 12".
    EXPECT_EQ(Text(Last(), 8), "Junk 12");
    EXPECT_EQ(g_calls, std::vector<std::string>{"info 8 []"});
    g_calls.clear();
    vn_menu_row_step(Last(), 1);
    vn_menu_row_accept(Last());
    EXPECT_EQ(g_calls, std::vector<std::string>{});
}

TEST_F(MenuRowsTest, AcceptedActionsAreLoggedAndRun) {
    // A started host is needed for this test, since the log line is read back from the file in its
    // folder.
    Start({}, Toggles().AllMods(true));
    vn_menu_begin("Cheats");
    ASSERT_EQ(vn_menu_register_action("Warp", "Go now", nullptr, Act), 0);
    vn_menu_begin(nullptr);
    vn_menu_row_step(Last(), 1);  // stepping never runs an action
    EXPECT_EQ(g_calls, std::vector<std::string>{});
    vn_menu_row_accept(Last());
    EXPECT_EQ(g_calls, std::vector<std::string>{"action"});
    // The log names the row by its whole path: top page, sub-page and label.
    EXPECT_NE(ModsLog().find("host: action Cheats/Warp/Go now\n"), std::string::npos) << ModsLog();
    EXPECT_EQ(vn_toast_recorded_count(), 0);
}

// ---- Mods that are off ---------------------------------------------------

// The bound variables of mods A and B (toggle, choice, number), zero at start.
int g_bound_of[2][3];

// Registers one row of nearly every kind on the page its caller has opened. The first letter of
// `top` picks the variables, so a page starting with 'B' uses the second set and any other page
// the first.
void AllKinds(const char* top) {
    int* v = g_bound_of[top[0] == 'B' ? 1 : 0];
    vn_menu_register_toggle(nullptr, "Toggle", nullptr, &v[0], nullptr);
    vn_menu_register_choice(nullptr, "Choice", nullptr, &v[1], kAbc, 3);
    vn_menu_register_int(nullptr, "Number", nullptr, &v[2], 0, 10, 1);
    vn_menu_register_live_int(nullptr, "Live number", nullptr, 0, 10, 1, Get, Set);
    vn_menu_register_live_choice(nullptr, "Live choice", nullptr, kAbc, 3, Get, Set);
    vn_menu_register_live_dynamic_choice(nullptr, "Live list", nullptr, 3, Count, Name, Get, Set);
    vn_menu_register_action(nullptr, "Action", nullptr, Act);
}

TEST_F(MenuRowsTest, RowsOfAModThatIsOffShowOffAndNeverCallIt) {
    StartAB(AllKinds);
    // As many names as the bound of the live list, so the running mod's row has something to show
    // and to step through.
    g_count = 3;
    for (const char* label : {"Live number", "Live choice", "Live list", "Action"}) {
        SCOPED_TRACE(label);
        const VnMenuRow* on = Find("A", label);
        const VnMenuRow* off = Find("B", label);
        ASSERT_NE(on, nullptr);
        ASSERT_NE(off, nullptr);
        EXPECT_EQ(vn_menu_row_active(on), 1);
        EXPECT_EQ(vn_menu_row_active(off), 0);
        // Cleared for each label, so that calls made for the running mod's row in the last round
        // are not charged to the row that is off.
        g_calls.clear();
        EXPECT_EQ(Text(off), "Off");
        vn_menu_row_step(off, 1);
        vn_menu_row_accept(off);
        EXPECT_EQ(g_calls, std::vector<std::string>{});
        // The running mod's row of the same kind does reach its callbacks.
        EXPECT_NE(Text(on), "Off");
        // Both are needed to reach all four kinds: a number ignores accept, and an action ignores
        // a step.
        vn_menu_row_accept(on);
        vn_menu_row_step(on, 1);
        EXPECT_FALSE(g_calls.empty());
    }
    // Only the action of the mod that is off answered with the toast.
    EXPECT_EQ(vn_toast_recorded_count(), 1);
    EXPECT_STREQ(vn_toast_recorded(0), kOffToast);
    EXPECT_EQ(ModsLog().find("action B/Action"), std::string::npos);
    EXPECT_NE(ModsLog().find("action A/Action"), std::string::npos);
}

TEST_F(MenuRowsTest, BoundRowsOfAModThatIsOffStillChange) {
    // The variables are global and other tests use the same ones, so they are set to zero here,
    // before the host starts and registers the rows.
    std::memset(g_bound_of, 0, sizeof g_bound_of);
    StartAB(AllKinds);
    const VnMenuRow* toggle = Find("B", "Toggle");
    const VnMenuRow* choice = Find("B", "Choice");
    const VnMenuRow* number = Find("B", "Number");
    ASSERT_TRUE(toggle && choice && number);
    EXPECT_EQ(vn_menu_row_active(toggle), 0);
    vn_menu_row_accept(toggle);
    // A bound row writes to its variable without calling the mod, so a setting can be prepared
    // while the mod is off.
    EXPECT_EQ(*toggle->value, 1);
    EXPECT_EQ(Text(toggle), "On");
    vn_menu_row_step(choice, -1);
    EXPECT_EQ(Text(choice), "c");
    vn_menu_row_step(number, 1);
    EXPECT_EQ(Text(number), "1");
    // Mod A's variables are its own.
    EXPECT_EQ(g_bound_of[0][0], 0);
    EXPECT_EQ(g_bound_of[0][1], 0);
}

// ---- Ticks -----------------------------------------------------------------

TEST_F(MenuRowsTest, TicksRunInOrderForActiveOwnersFromOneFrameHandler) {
    static int flag;
    TestMod a = MakeMod("mod_a", "Mod A");
    a.in_init = [] {
        // The toggle's own tick goes into the same list as this one, so "tick1" comes before
        // "tick3" in registration order.
        vn_menu_register_tick(Tick1);
        vn_menu_register_toggle(nullptr, "With tick", nullptr, &flag, Tick3);
    };
    TestMod b = MakeMod("mod_b", "Mod B");
    b.in_init = [] { vn_menu_register_tick(Tick2); };
    Start({a, b}, Toggles().AllMods(true).Mod("Mod B", false));
    // The handler came with the first tick, from mod A's init.
    vn_hook_dispatch(VN_HOOK_FRAME, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"tick1", "tick3"}));
    g_calls.clear();
    // Tick2 is now registered twice, by mod B and by the host. Since "tick2" then appears once per
    // frame, mod B's entry must have been skipped.
    ASSERT_EQ(vn_menu_register_tick(Tick2), 0);  // the host's own tick (no owner)
    EXPECT_EQ(vn_menu_register_tick(nullptr), -1);
    vn_hook_dispatch(VN_HOOK_FRAME, nullptr);
    // Mod B's tick is skipped, not removed; one handler runs them all once.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"tick1", "tick3", "tick2"}));
    g_calls.clear();
    EXPECT_EQ(vn_menu_tick(nullptr, nullptr), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"tick1", "tick3", "tick2"}));
}

TEST_F(MenuRowsTest, The65thTickIsRefusedAndAToggleThenReportsItsMissingTick) {
    // The same function is taken 64 times: ticks are not checked for duplicates, and each entry
    // runs.
    for (int i = 0; i < VN_MAX_TICKS; ++i) ASSERT_EQ(vn_menu_register_tick(Tick1), 0);
    EXPECT_EQ(vn_menu_register_tick(Tick2), -1);
    static int flag;
    const int rows = vn_menu_row_count();
    // -1 here does not mean that nothing was registered. The row is added before its tick, so a
    // caller that tries again after the failure would add a second row.
    EXPECT_EQ(vn_menu_register_toggle(nullptr, "Toggle with tick", nullptr, &flag, Tick3), -1);
    // The row is there all the same.
    ASSERT_EQ(vn_menu_row_count(), rows + 1);
    EXPECT_STREQ(Last()->label, "Toggle with tick");
    vn_menu_tick(nullptr, nullptr);
    EXPECT_EQ(g_calls, std::vector<std::string>(VN_MAX_TICKS, "tick1"));
}

TEST_F(MenuRowsTest, The513thRowIsRefused) {
    static int flag;
    // Rows with equal labels on the same page are accepted, which is what lets this loop fill the
    // table.
    while (vn_menu_row_count() < VN_MAX_ROWS)
        ASSERT_EQ(vn_menu_register_toggle(nullptr, "Row", nullptr, &flag, nullptr), 0);
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reg("One too many"), -1);
    }
    EXPECT_EQ(vn_menu_row_count(), VN_MAX_ROWS);
    EXPECT_EQ(vn_menu_row(VN_MAX_ROWS), nullptr);
}

TEST_F(MenuRowsTest, WithAllModsOffAnActionShowsOffAndAToggleStillFlips) {
    static int flag;
    TestMod a = MakeMod("mod_a", "Mod A");
    a.in_init = [] {
        vn_menu_begin("A");
        vn_menu_register_action(nullptr, "Spend", nullptr, Act);
        vn_menu_register_toggle(nullptr, "Option", nullptr, &flag, nullptr);
        vn_menu_begin(nullptr);
    };
    flag = 0;
    // The main toggle is off as well, so no mod is active; the init has run all the same, since
    // its rows are found below.
    Start({a}, Toggles::None());
    const VnMenuRow* action = Find("A", "Spend");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(Text(action), "Off");
    vn_menu_row_accept(action);
    EXPECT_STREQ(vn_toast_recorded(0), kOffToast);
    EXPECT_EQ(g_calls, std::vector<std::string>{});
    // The flag belongs to the mod, but flipping it runs none of the mod's code, so it works here
    // too.
    vn_menu_row_accept(Find("A", "Option"));
    EXPECT_EQ(flag, 1);
}

// ---- Call records ------------------------------------------------------------

struct CallCase {
    // `act` makes the row call back into the mod, and `line` is the text expected for that call in
    // the crash report.
    const char* name;
    void (*act)(const VnMenuRow* row);
    const char* label;
    const char* line;
};

TEST_F(MenuRowsTest, CallbacksRunInsideACallRecordNamingTheModAndRow) {
    static int flag;
    TestMod a = MakeMod("mod_a", "Mod A");
    a.in_init = [] {
        vn_menu_begin("A");
        // The getter itself takes the crash text, so both stepping this row and showing it pass
        // through a recorded call.
        vn_menu_register_live_int(nullptr, "Speed", nullptr, 0, 10, 1, GetSeeing, Set);
        vn_menu_register_action(nullptr, "Warp", nullptr, ActSeeing);
        vn_menu_register_toggle(nullptr, "Ticking", nullptr, &flag, TickSeeing);
        vn_menu_begin(nullptr);
    };
    Start({a}, Toggles().AllMods(true));
    // Rows are named by their label and ticks only as a per-frame tick. The tick case ignores the
    // row it is given; its label just has to find one.
    const CallCase cases[] = {
        {"step", [](const VnMenuRow* r) { vn_menu_row_step(r, 1); }, "Speed", "  Mod A (mod_a): F1 row Speed\r\n"},
        {"text", [](const VnMenuRow* r) { Text(r); }, "Speed", "  Mod A (mod_a): F1 row Speed\r\n"},
        {"accept", [](const VnMenuRow* r) { vn_menu_row_accept(r); }, "Warp", "  Mod A (mod_a): F1 row Warp\r\n"},
        {"tick", [](const VnMenuRow*) { vn_menu_tick(nullptr, nullptr); }, "Speed",
         "  Mod A (mod_a): per-frame tick\r\n"},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a callback that never ran would pass on the text of the case before.
        g_crash.clear();
        c.act(Find("A", c.label));
        // The call's line must follow the heading directly, which makes it the innermost call.
        EXPECT_NE(g_crash.find("Mod code running at the crash (innermost first):\r\n" + std::string(c.line)),
                  std::string::npos)
            << g_crash;
        EXPECT_NE(g_crash.find("Most likely cause: the mod \"Mod A\" (mod_a)"), std::string::npos);
        // The record is gone once the callback returned.
        EXPECT_NE(CrashText().find("Mod code running at the crash: none."), std::string::npos);
    }
}

// ---- The rows' lines in the crash report ---------------------------------------

TEST_F(MenuRowsTest, CrashLinesListEveryBoundRowAndNoneWithout) {
    std::vector<char> out(512, '\0');
    // The function adds to the text already in the buffer, so the buffer must hold a proper end
    // before the call.
    std::strcpy(out.data(), "Head\r\n");
    // An action, a live number and an info row have no variable of their own to read, so the list
    // of values stays empty and says "none".
    ASSERT_EQ(vn_menu_register_action(nullptr, "Go", nullptr, Act), 0);
    ASSERT_EQ(vn_menu_register_live_int(nullptr, "Live", nullptr, 0, 9, 1, Get, Set), 0);
    ASSERT_EQ(vn_menu_register_info(nullptr, "Info", nullptr, Info), 0);
    vn_menu_describe_values(out.data(), out.size());
    EXPECT_STREQ(out.data(), "Head\r\n  none\r\n");

    static int on, off, pick, bad, number, dynamic;
    // `bad` is one past the three names and must come out as "?". `dynamic` is printed as "choice
    // 2", because looking up its name would mean calling the mod.
    on = 1, off = 0, pick = 1, bad = 3, number = -12, dynamic = 2;
    vn_menu_begin("Cheats");
    ASSERT_EQ(vn_menu_register_toggle(nullptr, "God mode", nullptr, &on, nullptr), 0);
    ASSERT_EQ(vn_menu_register_toggle("Combat", "One hit", nullptr, &off, nullptr), 0);
    ASSERT_EQ(vn_menu_register_choice(nullptr, "Pick", nullptr, &pick, kAbc, 3), 0);
    ASSERT_EQ(vn_menu_register_choice(nullptr, "Broken", nullptr, &bad, kAbc, 3), 0);
    ASSERT_EQ(vn_menu_register_int(nullptr, "Level", nullptr, &number, -20, 20, 1), 0);
    ASSERT_EQ(vn_menu_register_dynamic_choice(nullptr, "Skin", nullptr, &dynamic, 4, Count, Name), 0);
    vn_menu_begin(nullptr);
    std::strcpy(out.data(), "Head\r\n");
    vn_menu_describe_values(out.data(), out.size());
    const std::string whole =
        "Head\r\n"
        "  Cheats/God mode = On\r\n"
        "  Cheats/Combat/One hit = Off\r\n"
        "  Cheats/Pick = b\r\n"
        "  Cheats/Broken = ?\r\n"
        "  Cheats/Level = -12\r\n"
        "  Cheats/Skin = choice 2\r\n";
    EXPECT_EQ(std::string(out.data()), whole);
    EXPECT_EQ(g_calls, std::vector<std::string>{});  // the report calls no mod

    // Cut to the room left, never past size.
    for (size_t size : {size_t{1}, size_t{6}, size_t{7}, size_t{40}, whole.size(), whole.size() + 1}) {
        SCOPED_TRACE(size);
        // The eight extra bytes stay '#' unless something is written beyond `size`.
        std::vector<char> buf(size + 8, '#');
        // Leaves room for the end: size 1 gives an empty text, size 6 gives "Head" and the return
        // character.
        const size_t head = std::min<size_t>(size - 1, 6);
        std::memcpy(buf.data(), "Head\r\n", head);
        buf[head] = '\0';
        vn_menu_describe_values(buf.data(), size);
        for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << i;
        EXPECT_EQ(std::string(buf.data()), whole.substr(0, size - 1));
    }
    // A text without its end inside size is left alone.
    std::vector<char> full(4, 'x');
    vn_menu_describe_values(full.data(), full.size());
    EXPECT_EQ(std::string(full.data(), 4), "xxxx");
}

TEST_F(MenuRowsTest, TheHostsCrashTextCarriesTheRowsLines) {
    // No row is registered by the mod, so the host's two toggles are the only lines between the
    // heading and the save data.
    Start({MakeMod("mod_a", "Mod A")}, Toggles().AllMods(true));
    EXPECT_NE(CrashText().find("Mod settings (F1, saved in vn_mods.ini):\r\n"
                               "  Manage mods/All mods = On\r\n"
                               "  Manage mods/Mod A = On\r\n"
                               "Mods' save data (the room snapshot): "),
              std::string::npos)
        << CrashText();
}

}  // namespace
}  // namespace menurowstest

namespace menurowstest {
namespace {

// ---- Rows set and run by path (the harness's mod-row and mod-action) ------

struct ControlCase {
    // `path` is page and label joined by a slash, and `result` is 0 when the value was taken and
    // -1 when it was refused.
    const char* path;
    int value;
    int result;
    std::vector<std::string> calls;  // of the live callbacks
};

TEST_F(MenuRowsTest, ControlCommandsSetRowsByPathWithinTheirRangeAndKeepThem) {
    std::memset(g_bound_of, 0, sizeof g_bound_of);
    StartAB(AllKinds);
    g_count = 3;
    // A value out of range is refused, not clamped, unlike a step. The live list asks Count before
    // it can judge the index, so "count" is logged for the refused 3 as well. No getter is called,
    // because the value is set outright.
    const ControlCase cases[] = {
        {"A/Toggle", 1, 0, {}},
        {"A/Toggle", 2, -1, {}},
        {"A/Choice", 2, 0, {}},
        {"A/Choice", 3, -1, {}},
        {"A/Number", 10, 0, {}},
        {"A/Number", -1, -1, {}},
        {"A/Live number", 7, 0, {"set 7"}},
        {"A/Live number", 11, -1, {}},
        {"A/Live list", 2, 0, {"count", "set 2"}},
        {"A/Live list", 3, -1, {"count"}},
        {"B/Live number", 1, -1, {}},  // mod B is off: its setter is never called
        {"B/Number", 4, 0, {}},        // its bound values still change, as on the panel
        {"A/Action", 1, -1, {}},       // an action has no value
        {"A/Nothing", 1, -1, {}},
        {"A", 1, -1, {}},
        {"A/", 1, -1, {}},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.value));
        g_calls.clear();
        EXPECT_EQ(vn_menu_control_row(c.path, c.value), c.result);
        EXPECT_EQ(g_calls, c.calls);
    }
    // Each refused value came after an accepted one on the same row, so these totals also show
    // that a refusal changes nothing.
    EXPECT_EQ(g_bound_of[0][0], 1);
    EXPECT_EQ(g_bound_of[0][1], 2);
    EXPECT_EQ(g_bound_of[0][2], 10);
    EXPECT_EQ(g_bound_of[1][2], 4);
    // The values went into the settings file as the panel's closing puts them.
    const std::string ini = testenv::ReadText(dir_ / "vn_mods.ini");
    EXPECT_NE(ini.find("A/Number"), std::string::npos) << ini;
    EXPECT_NE(ini.find("B/Number"), std::string::npos) << ini;
}

TEST_F(MenuRowsTest, ControlActionRunsOnlyActionRowsAsTheirAcceptDoes) {
    StartAB(AllKinds);
    EXPECT_EQ(vn_menu_control_action("A/Action"), 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"action"});
    EXPECT_NE(ModsLog().find("action A/Action"), std::string::npos);
    g_calls.clear();
    // 0 says that the path named an action row, not that the action ran; a caller cannot tell from
    // the result that the mod is off.
    EXPECT_EQ(vn_menu_control_action("B/Action"), 0);  // off: the panel's toast, no call
    EXPECT_EQ(g_calls, std::vector<std::string>{});
    ASSERT_EQ(vn_toast_recorded_count(), 1);
    EXPECT_STREQ(vn_toast_recorded(0), kOffToast);
    // A toggle could be accepted on the panel, but this command refuses every row that is not an
    // action.
    EXPECT_EQ(vn_menu_control_action("A/Toggle"), -1);
    EXPECT_EQ(vn_menu_control_action("A/Missing"), -1);
    EXPECT_EQ(vn_menu_control_action(nullptr), -1);
    EXPECT_EQ(g_calls, std::vector<std::string>{});
}

}  // namespace
}  // namespace menurowstest
