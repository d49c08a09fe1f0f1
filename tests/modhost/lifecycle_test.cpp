// Starting and stopping the mods, the host's queries, its two logs and the
// mods section of crash reports, on mod tables of the tests' own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_text.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mods.h"
#include "scratch_dir.h"

namespace lifecycletest {
namespace {

// Runs the mod host against small mod tables built here and checks which mods started, stopped,
// were logged and were named in the crash text. TestTable turns specs into descriptors whose init
// and shutdown functions record their calls in shared globals, one function per table slot. The
// fixture clears those globals and points the host at a scratch folder; Start then resets the host
// to the test's table, writes g_stored as the settings file and starts it. So a test must fill
// g_stored before Start. Afterwards it compares the recorded calls, the host's queries, the log
// files and the crash text. The last test looks at the built-in table instead.
constexpr int kSlots = 6;

// What the test mods did, in order: "init:<id>" and "shutdown:<id>".
std::vector<std::string> g_calls;
// Per slot: init result, and what a mod's shutdown saw of the running list.
int g_init_result[kSlots];
// One entry per shutdown call: the id of the mod being shut down, a colon, then the ids still
// running in table order, as in "vn_c: vn_a vn_b".
std::vector<std::string> g_seen_at_shutdown;
// Points into the newest TestTable, whose constructor fills it. Slots past the end of that table
// are null, and TearDown nulls them all.
const VnMod* g_slot_mod[kSlots];
std::string g_current_in_init[kSlots];

// A mod's init takes no argument, so the slot is a template parameter: each N gives a separate
// function that can look up its own mod and its own planned result.
template <int N>
int TestInit() {
    g_calls.push_back(std::string("init:") + g_slot_mod[N]->id);
    const char* cur = vn_mod_current();
    // Building a std::string from a null pointer is undefined, so a missing current mod is stored
    // as readable text.
    g_current_in_init[N] = cur ? cur : "(null)";
    return g_init_result[N];
}

template <int N>
void TestShutdown() {
    g_calls.push_back(std::string("shutdown:") + g_slot_mod[N]->id);
    std::string seen = g_slot_mod[N]->id;
    seen += ":";
    // Asks the host about every filled slot while the shutdown is in progress, so the entry
    // captures the running list at that moment and not after it.
    for (int i = 0; i < kSlots; ++i)
        if (g_slot_mod[i] && vn_mod_is_running(g_slot_mod[i]->id)) seen += std::string(" ") + g_slot_mod[i]->id;
    g_seen_at_shutdown.push_back(seen);
}

// Slot i of a table uses entry i of both arrays. They hold kSlots functions, so a TestTable may
// have at most six specs. Raising kSlots alone would leave null entries at the end; both lists
// have to grow with it.
int (*const kInits[kSlots])() = {TestInit<0>, TestInit<1>, TestInit<2>, TestInit<3>, TestInit<4>, TestInit<5>};
void (*const kShutdowns[kSlots])() = {TestShutdown<0>, TestShutdown<1>, TestShutdown<2>,
                                      TestShutdown<3>, TestShutdown<4>, TestShutdown<5>};

// Stored "Manage mods" values, which the start reads from the settings file
// in its preferences folder.
std::map<std::string, int> g_stored;

// Writes g_stored as the settings file of `folder` (none when empty).
void WriteStored(const std::string& folder) {
    // The file sits beside the options file the fixture names, in the same scratch folder.
    const std::string file = (std::filesystem::path(folder) / "vn_mods.ini").string();
    std::error_code ignored;
    // A test may start the host several times in one folder, so an earlier case's settings must go
    // first; otherwise a case with nothing stored would inherit them. The error_code overload
    // keeps a failed removal from throwing.
    std::filesystem::remove(file, ignored);
    if (g_stored.empty()) return;
    std::string text;
    // A key holds both page and row label, so {"Manage mods/Economy", 0} becomes the line "Manage
    // mods/Economy=0".
    for (const auto& [key, value] : g_stored) text += key + "=" + std::to_string(value) + "\n";
    testenv::WriteText(file, text);
}

// The variable the "Manage mods" row `label` is bound to, as the panel
// changes it.
int* ManageFlag(const char* label) {
    // Page and label must both match, so a row with the same label on another page is not taken by
    // mistake.
    for (int i = 0; i < vn_menu_row_count(); ++i) {
        const VnMenuRow* row = vn_menu_row(i);
        if (std::strcmp(row->page, "Manage mods") == 0 && std::strcmp(row->label, label) == 0) return row->value;
    }
    ADD_FAILURE() << "no Manage mods row " << label;
    // ADD_FAILURE marks the test failed but lets it go on, so the caller still gets an address it
    // can write through.
    static int nowhere;
    return &nowhere;
}

// The short form of a mod. The defaults give an init that succeeds and no shutdown function, so
// most tables spell out only id, name and requirements.
struct ModSpec {
    const char* id;
    const char* name;
    std::vector<const char*> requires_ids;
    int init_result = 0;
    bool has_shutdown = false;
};

// A mod table built from specs; the descriptors live as long as the table.
class TestTable {
public:
    // Fills the descriptors and also the globals the slot functions read, so the table built last
    // is the one they report on. Its pointers lead into its own vectors: a copy of a table would
    // still point at the first one's descriptors.
    explicit TestTable(const std::vector<ModSpec>& specs) {
        // Both vectors get their full size before any address is taken. Growing them one by one
        // could move the elements and leave the stored pointers dangling.
        mods_.resize(specs.size());
        requires_.resize(specs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            const ModSpec& s = specs[i];
            requires_[i] = s.requires_ids;
            // The requirement list ends with a null pointer. It has to be added before data() is
            // taken below, because push_back may move the list.
            requires_[i].push_back(nullptr);
            // A mod without requirements gets a null list and not an empty one, so both forms of
            // the descriptor reach the host across the tables.
            mods_[i] = VnMod{s.id, s.name, "1.2", s.requires_ids.empty() ? nullptr : requires_[i].data(),
                             kInits[i], s.has_shutdown ? kShutdowns[i] : nullptr};
            g_init_result[i] = s.init_result;
        }
        for (size_t i = 0; i < mods_.size(); ++i) table_.push_back(&mods_[i]);
        // The table too ends with a null pointer, which stands in for a length.
        table_.push_back(nullptr);
        // Slots this table does not use are nulled, so a shorter table built after a longer one
        // leaves no old mods behind for TestShutdown to ask about.
        for (int i = 0; i < kSlots; ++i) g_slot_mod[i] = i < static_cast<int>(mods_.size()) ? &mods_[i] : nullptr;
    }
    const VnMod* const* get() const { return table_.data(); }

private:
    std::vector<VnMod> mods_;
    std::vector<std::vector<const char*>> requires_;
    std::vector<const VnMod*> table_;
};

class ModHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(dir_.ok());
        g_calls.clear();
        g_seen_at_shutdown.clear();
        g_stored.clear();
        for (auto& s : g_current_in_init) s.clear();
        // No test writes this options file. Its path only tells the host which folder to use for
        // its settings and logs.
        prefs_ = dir_ / "options.toml";
        vn_hooks_reset();
    }
    void TearDown() override {
        // Leave nothing for the exit handler: an empty table runs nothing.
        static const VnMod* const kEmpty[] = {nullptr};
        // The empty table is static, so the pointer handed to the host stays valid after TearDown
        // returns.
        vn_host_test_reset(VnHostTestSeam{kEmpty});
        vn_hooks_reset();
        // GoogleTest calls TearDown after the test body, when a table local to it is already gone,
        // so these pointers must not be kept.
        for (auto& m : g_slot_mod) m = nullptr;
    }
    // The order matters: the reset lets the host start again, and the settings must be on disk
    // before vn_host_init reads them. The assertion returns from Start only, so a failed start
    // does not end the calling test.
    void Start(const TestTable& table, int interactive = 0) {
        vn_host_test_reset(VnHostTestSeam{table.get()});
        WriteStored(dir_.path());
        const VnHookInit init{interactive, prefs_.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }
    static std::string Crash(int on_game_thread = 1) {
        // The buffer starts as zeros, so the result is a valid string even if nothing is written
        // to it.
        std::vector<char> out(16384, '\0');
        vn_mod_crash_describe(out.data(), out.size(), on_game_thread);
        return out.data();
    }

    testenv::ScratchDir dir_{"vn-modhost"};
    std::string prefs_;
};

// A table shaped like the built-in one where it matters: a mod that others
// require, two that require it, and the language mod last.
std::vector<ModSpec> EconomyTable() {
    // Tests rely on these positions: the economy is slot 1, which WithFailingEconomy changes, and
    // the language mod is slot 4.
    return {{"vn_qol", "QoL", {}},
            {"vn_economy", "Economy", {}},
            {"vn_rewards", "Rewards", {"vn_economy"}},
            {"vn_shops", "Shops", {"vn_economy"}},
            {"vn_lang", "Language packs", {}}};
}

// One start and what must follow from it. `states` runs in table order and `calls` in init order,
// which can differ; `running` is only searched, so its order is free.
struct StartCase {
    const char* name;
    std::vector<ModSpec> mods;
    std::map<std::string, int> stored;
    std::vector<std::string> calls;  // init order
    std::vector<int> states;
    std::vector<std::string> log_lines;  // each must be in vn_mods.log
    std::vector<std::string> running;
};

std::vector<ModSpec> WithFailingEconomy() {
    auto t = EconomyTable();
    // A nonzero result counts as a failed init; 5 shows that it need not be 1.
    t[1].init_result = 5;
    return t;
}

// The cases separate two ways of not running. A mod switched off, or blocked by one switched off,
// still has its init called and ends as "pages only": with Economy stored as 0, all five inits run
// while Rewards and Shops end in VN_MOD_NEEDS. When the Economy init fails instead, Rewards and
// Shops have the same state but their inits are never called. Table order gives way to
// requirements: vn_late is slot 0 but starts after vn_base in slot 1.
std::vector<StartCase> StartCases() {
    return {
        {"NoSettingsOnlyLanguageRuns",
         EconomyTable(),
         {},
         {"init:vn_qol", "init:vn_economy", "init:vn_rewards", "init:vn_shops", "init:vn_lang"},
         {VN_MOD_ALL_OFF, VN_MOD_ALL_OFF, VN_MOD_ALL_OFF, VN_MOD_ALL_OFF, VN_MOD_RUNNING},
         {"host: All mods off (Manage mods): pages browsable, the game plays as the original (a picked language "
          "aside)",
          "vn_qol: inactive (off): pages only", "vn_rewards: inactive (off): pages only",
          "vn_lang: started Language packs 1.2"},
         {"vn_lang"}},
        {"AllOnEconomyOffBlocksItsDependants",
         EconomyTable(),
         {{"Manage mods/All mods", 1}, {"Manage mods/Economy", 0}},
         {"init:vn_qol", "init:vn_economy", "init:vn_rewards", "init:vn_shops", "init:vn_lang"},
         {VN_MOD_RUNNING, VN_MOD_OFF, VN_MOD_NEEDS, VN_MOD_NEEDS, VN_MOD_RUNNING},
         {"vn_qol: started QoL 1.2", "vn_economy: inactive (off): pages only",
          "vn_rewards: inactive (a mod it needs is off): pages only",
          "vn_shops: inactive (a mod it needs is off): pages only"},
         {"vn_qol", "vn_lang"}},
        {"FailedInitKeepsDependantsFromStarting",
         WithFailingEconomy(),
         {{"Manage mods/All mods", 1}},
         {"init:vn_qol", "init:vn_economy", "init:vn_lang"},
         {VN_MOD_RUNNING, VN_MOD_FAILED, VN_MOD_NEEDS, VN_MOD_NEEDS, VN_MOD_RUNNING},
         {"vn_economy: init failed, mod off", "vn_rewards: missing a required mod, mod off",
          "vn_shops: missing a required mod, mod off"},
         {"vn_qol", "vn_lang"}},
        {"RequirementCycleNeverStarts",
         {{"vn_a", "A", {"vn_b"}}, {"vn_b", "B", {"vn_a"}}, {"vn_lang", "Language packs", {}}},
         {{"Manage mods/All mods", 1}},
         {"init:vn_lang"},
         {VN_MOD_NEEDS, VN_MOD_NEEDS, VN_MOD_RUNNING},
         {"vn_a: missing a required mod, mod off", "vn_b: missing a required mod, mod off"},
         {"vn_lang"}},
        {"RequirementLaterInTableStartsFirst",
         {{"vn_late", "Late", {"vn_base"}}, {"vn_base", "Base", {}}},
         {{"Manage mods/All mods", 1}},
         {"init:vn_base", "init:vn_late"},
         {VN_MOD_RUNNING, VN_MOD_RUNNING},
         {"vn_base: started Base 1.2", "vn_late: started Late 1.2"},
         {"vn_late", "vn_base"}},
        {"LanguageModOwnToggleStillCounts",
         EconomyTable(),
         {{"Manage mods/Language packs", 0}},
         {"init:vn_qol", "init:vn_economy", "init:vn_rewards", "init:vn_shops", "init:vn_lang"},
         {VN_MOD_ALL_OFF, VN_MOD_ALL_OFF, VN_MOD_ALL_OFF, VN_MOD_ALL_OFF, VN_MOD_OFF},
         {"vn_lang: inactive (off): pages only"},
         {}},
    };
}

TEST_F(ModHostTest, StartTable) {
    for (const StartCase& c : StartCases()) {
        SCOPED_TRACE(c.name);
        // All cases share one test, so the fixture's steps are repeated by hand for each. SetUp
        // clears g_stored and therefore has to come before the case's values are assigned.
        SetUp();
        TestTable table(c.mods);
        g_stored = c.stored;
        Start(table);
        EXPECT_EQ(g_calls, c.calls);
        for (size_t i = 0; i < c.states.size(); ++i)
            EXPECT_EQ(vn_host_test_state(static_cast<int>(i)), c.states[i]) << c.mods[i].id;
        const std::string log = ModsLog();
        // The newline is part of the search, so a log line that goes on after the expected text
        // does not match.
        for (const std::string& line : c.log_lines) EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
        for (const ModSpec& m : c.mods) {
            const bool runs = std::find(c.running.begin(), c.running.end(), m.id) != c.running.end();
            EXPECT_EQ(vn_mod_is_running(m.id), runs ? 1 : 0) << m.id;
            // Everything tried and not running is inactive to hooks and
            // services; a mod never tried does not count as built-in-off.
            const bool tried = std::find(c.calls.begin(), c.calls.end(), std::string("init:") + m.id) != c.calls.end();
            // With a failed Economy init, vn_rewards is neither running nor tried, so 1 is
            // expected; vn_economy was tried and does not run, so 0 is expected.
            EXPECT_EQ(vn_mod_active(m.id), runs || !tried ? 1 : 0) << m.id;
        }
        // Moves the host off this table while it still exists; `table` is destroyed at the end of
        // the iteration.
        TearDown();
    }
}

// Handlers a mod adds before its init fails never run; those of a running
// mod and of the host do.
std::vector<std::string> g_handled;
// The user pointer carries the name to record, so one function serves all the registrations and
// the list shows whose handler ran.
int RecordHandler(void*, void* user) {
    g_handled.push_back(static_cast<const char*>(user));
    return 0;
}
// The handler is registered under the mod being started, which the host has made current, and only
// then does the init fail. The host therefore has a handler to hold back.
int AddFrameHandlerThenFail() {
    vn_hook_add(VN_HOOK_FRAME, RecordHandler, const_cast<char*>("failing"), 0, vn_mod_current());
    return 1;
}
int AddFrameHandler() {
    vn_hook_add(VN_HOOK_FRAME, RecordHandler, const_cast<char*>("running"), 0, vn_mod_current());
    return 0;
}

TEST_F(ModHostTest, HandlersOfAFailedInitNeverRun) {
    // Start takes a TestTable, whose init functions add no handlers, so this test builds its
    // descriptors by hand and repeats Start's steps.
    static const VnMod kFailing{"vn_bad", "Bad", "1", nullptr, AddFrameHandlerThenFail, nullptr};
    static const VnMod kRunning{"vn_good", "Good", "1", nullptr, AddFrameHandler, nullptr};
    static const char* const kNeedsBad[] = {"vn_bad", nullptr};
    static const VnMod kDependant{"vn_dep", "Dep", "1", kNeedsBad, AddFrameHandler, nullptr};
    static const VnMod* const kTable[] = {&kFailing, &kRunning, &kDependant, nullptr};
    g_stored = {{"Manage mods/All mods", 1}};
    vn_host_test_reset(VnHostTestSeam{kTable});
    WriteStored(dir_.path());
    const VnHookInit init{0, prefs_.c_str()};
    vn_host_init(&init);
    // The fixture does not clear this list, so the test does it just before the dispatch.
    g_handled.clear();
    vn_hook_dispatch(VN_HOOK_FRAME, nullptr);
    // The whole list is compared. vn_dep would add the same "running" entry if its init were
    // called, so a single entry also proves that it was not.
    EXPECT_EQ(g_handled, std::vector<std::string>{"running"});
    EXPECT_EQ(vn_mod_active("vn_bad"), 0);
    EXPECT_EQ(vn_mod_data_available("vn_bad"), 0);
    EXPECT_EQ(vn_host_test_state(2), VN_MOD_NEEDS);
    EXPECT_NE(ModsLog().find("vn_dep: missing a required mod, mod off\n"), std::string::npos);
}

TEST_F(ModHostTest, InitRunsWithItsModCurrentAndTheHostAfterwards) {
    TestTable table(EconomyTable());
    Start(table);
    // Nothing is stored, so vn_qol is switched off here; its init still runs with it as the
    // current mod.
    EXPECT_EQ(g_current_in_init[0], "vn_qol");
    EXPECT_EQ(g_current_in_init[4], "vn_lang");
    EXPECT_EQ(vn_mod_current(), nullptr);
}

TEST_F(ModHostTest, ModsLogHoldsTheWholeStartInOrder) {
    // vn_gone is not in the table, so Rewards can never be satisfied. Its line comes after the one
    // for vn_lang although it stands earlier in the table: mods that can start go first and the
    // ones left over are reported after them.
    TestTable table({{"vn_qol", "QoL", {}}, {"vn_rewards", "Rewards", {"vn_gone"}}, {"vn_lang", "Language packs", {}}});
    g_stored = {{"Manage mods/All mods", 1}};
    Start(table);
    // The complete text is compared, so a new service, a changed version or a reordered line has
    // to be changed here as well.
    EXPECT_EQ(ModsLog(),
              "host: mod host started (mod API 1, headless)\n"
              "host: service profile_transactions v1\n"
              "host: service content_registry v1\n"
              "host: service inventory_actions v1\n"
              "host: service equipment_effects v1\n"
              "host: service equipment_guard v1\n"
              "host: service catalog_entries v1\n"
              "host: service economy_shop v1\n"
              "host: service economy_policy v1\n"
              "vn_qol: started QoL 1.2\n"
              "vn_lang: started Language packs 1.2\n"
              "vn_rewards: missing a required mod, mod off\n"
              "host: registry generation 1: content 0, effects 0, catalog 0, shop 0 ready\n");
}

TEST_F(ModHostTest, SecondInitDoesNothing) {
    TestTable table(EconomyTable());
    Start(table);
    const auto calls = g_calls;
    const std::string log = ModsLog();
    const std::string other = dir_ / "other.toml";
    // Both values differ from the first start. If the second call took effect, the interactive
    // flag would turn to 1 or the log would change.
    const VnHookInit again{1, other.c_str()};
    EXPECT_EQ(vn_host_init(&again), 0);
    EXPECT_EQ(g_calls, calls);
    EXPECT_EQ(ModsLog(), log);
    EXPECT_EQ(vn_mod_interactive(), 0);
}

TEST_F(ModHostTest, InteractiveFlagIsCopiedAsZeroOrOne) {
    TestTable table(EconomyTable());
    // Any nonzero value will do; 7 shows that the flag is reduced to 1 and not passed on as it
    // came.
    Start(table, 7);
    EXPECT_EQ(vn_mod_interactive(), 1);
    EXPECT_NE(ModsLog().find("mod host started (mod API 1, interactive)"), std::string::npos);
}

TEST_F(ModHostTest, NotesFollowToggleChangesUntilRestart) {
    TestTable table(EconomyTable());
    g_stored = {{"Manage mods/All mods", 1}};
    Start(table);
    std::string crash = Crash();
    EXPECT_NE(crash.find("  Economy: vn_economy 1.2. Now: running. Next launch: enabled. Startup activation; settings "
                         "do not hot-start mods.\r\n"),
              std::string::npos)
        << crash;
    // The player turns the economy off in the panel: the notes say what the
    // next start does, and nothing stops now.
    *ManageFlag("Economy") = 0;
    vn_mod_manage_refresh();
    crash = Crash();
    EXPECT_NE(crash.find("  Economy: vn_economy 1.2. Now: running. Next launch: Off. Restart game to apply.\r\n"),
              std::string::npos)
        << crash;
    EXPECT_NE(crash.find("  Rewards: vn_rewards 1.2. Now: running. Next launch: dependency blocked. Restart game to "
                         "apply.\r\n"),
              std::string::npos)
        << crash;
    // Two questions with different answers: whether the mod runs now, and whether the next start
    // would run it. Economy is still running but no longer requested. Rewards loses its request
    // through its requirement, though its own toggle was not touched.
    EXPECT_EQ(vn_mod_is_running("vn_economy"), 1);
    EXPECT_EQ(vn_mod_requested("vn_economy"), 0);
    EXPECT_EQ(vn_mod_requested("vn_rewards"), 0);
    EXPECT_EQ(vn_mod_requested("vn_qol"), 1);
    // "All mods" off: every mod but the language mod waits for the master.
    *ManageFlag("All mods") = 0;
    vn_mod_manage_refresh();
    crash = Crash();
    EXPECT_NE(crash.find("Next launch: master Off."), std::string::npos);
    // The language mod does not depend on the master toggle, so it stays requested while vn_qol
    // does not.
    EXPECT_EQ(vn_mod_requested("vn_lang"), 1);
    EXPECT_EQ(vn_mod_requested("vn_qol"), 0);
}

TEST_F(ModHostTest, RequestedIsFalseForCyclesUnknownRequirementsAndUnknownIds) {
    TestTable table({{"vn_a", "A", {"vn_b"}}, {"vn_b", "B", {"vn_a"}}, {"vn_c", "C", {"vn_none"}}, {"vn_d", "D", {"vn_c"}},
                     {"vn_e", "E", {}}});
    g_stored = {{"Manage mods/All mods", 1}};
    Start(table);
    // vn_a and vn_b need each other, so following requirements must end even in a loop. vn_c needs
    // an id that is not in the table, and vn_d is refused one step further on because it needs
    // vn_c. vn_e shows that a bad neighbour does not spoil a mod without requirements.
    const std::pair<const char*, int> cases[] = {{"vn_a", 0}, {"vn_b", 0}, {"vn_c", 0},   {"vn_d", 0},
                                                 {"vn_e", 1}, {nullptr, 0}, {"vn_zz", 0}};
    for (const auto& [id, want] : cases) EXPECT_EQ(vn_mod_requested(id), want) << (id ? id : "NULL");
}

TEST_F(ModHostTest, ShutdownRunsInReverseAndStopsEachModFirst) {
    TestTable table({{"vn_a", "A", {}, 0, true},
                     {"vn_b", "B", {}, 0, false},
                     {"vn_c", "C", {}, 0, true},
                     {"vn_d", "D", {}, 0, false}});
    g_stored = {{"Manage mods/All mods", 1}};
    Start(table);
    // Drops the init records, so the list below holds shutdown calls alone.
    g_calls.clear();
    vn_mods_shutdown_now();
    // The walk goes d, c, b, a. vn_d and vn_b have no shutdown function and leave no record, but
    // they are stopped in their turn: vn_c still sees vn_a and vn_b, and vn_a sees nothing.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"shutdown:vn_c", "shutdown:vn_a"}));
    // At its own shutdown a mod and every later one no longer run.
    EXPECT_EQ(g_seen_at_shutdown, (std::vector<std::string>{"vn_c: vn_a vn_b", "vn_a:"}));
    for (const char* id : {"vn_a", "vn_b", "vn_c", "vn_d"}) EXPECT_EQ(vn_mod_is_running(id), 0) << id;
    // The mod log is closed: later lines reach standard error only.
    vn_mod_log("vn_a", "after shutdown");
    EXPECT_EQ(ModsLog().find("after shutdown"), std::string::npos);
}

TEST_F(ModHostTest, ShutdownWithoutShutdownFunctionsStillStopsEveryMod) {
    TestTable table({{"vn_a", "A", {}}, {"vn_b", "B", {}}});
    g_stored = {{"Manage mods/All mods", 1}};
    Start(table);
    // The function pointers in this table are all null, so the mods must be marked as stopped
    // without any call being made.
    vn_mods_shutdown_now();
    EXPECT_EQ(vn_mod_is_running("vn_a"), 0);
    EXPECT_EQ(vn_mod_is_running("vn_b"), 0);
}

TEST_F(ModHostTest, QueriesBeforeAndAfterStart) {
    TestTable table(EconomyTable());
    // Reset without a start, to ask the host while it has not yet read settings or called an init.
    vn_host_test_reset(VnHostTestSeam{table.get()});
    EXPECT_EQ(vn_mod_active("vn_qol"), 1);  // before start every owner counts as active
    const VnHookInit init{0, prefs_.c_str()};
    vn_host_init(&init);
    struct Case {
        const char* id;
        int active;
        const char* label;
    } cases[] = {{nullptr, 1, "the mod host"}, {"host", 1, "the mod host"}, {"menu", 1, "the mod host"},
                 {"vn_qol", 0, "QoL"},          {"vn_lang", 1, "Language packs"}, {"present", 1, "present"}};
    // Three kinds of owner: null, "host" and "menu" are labelled as the host itself; ids in the
    // table get their mod's name and real state; "present" is in no table, so it counts as active
    // and is its own label.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id ? c.id : "NULL");
        EXPECT_EQ(vn_mod_active(c.id), c.active);
        EXPECT_STREQ(vn_mod_label(c.id), c.label);
        EXPECT_EQ(vn_mod_data_available(c.id), c.active);
    }
    // A null owner is active, as the host, but it is not a running mod.
    EXPECT_EQ(vn_mod_is_running(nullptr), 0);
}

TEST_F(ModHostTest, ModPathFromTheOptionsFile) {
    const std::string long_dir = std::string(1100, 'd') + "/x.toml";
    // The folder is whatever precedes the last separator of either kind, so
    // "/mixed\\dir/last\\opt.toml" is cut at its final backslash. The sizes 17 and 16 mark the
    // limit: "/cfg/vn_mods.ini" has 16 characters and needs one more byte for the terminator.
    struct Case {
        const char* prefs;
        size_t size;
        int result;
        const char* path;
    } cases[] = {
        {"/cfg/options.toml", 64, 0, "/cfg/vn_mods.ini"},
        {"C:\\games\\vn\\opt.toml", 64, 0, "C:\\games\\vn\\vn_mods.ini"},
        {"/mixed\\dir/last\\opt.toml", 64, 0, "/mixed\\dir/last\\vn_mods.ini"},
        {"options.toml", 64, 0, "vn_mods.ini"},  // relative to the working directory
        {"", 64, 0, "vn_mods.ini"},
        {nullptr, 64, 0, "vn_mods.ini"},
        {long_dir.c_str(), 64, 0, "vn_mods.ini"},  // directory too long: dropped
        {"/cfg/options.toml", 17, 0, "/cfg/vn_mods.ini"},
        {"/cfg/options.toml", 16, -1, ""},  // one byte short
    };
    TestTable table(std::vector<ModSpec>{{"vn_lang", "Language packs", {}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefs ? c.prefs : "NULL");
        // A second init does nothing, so each case needs a reset before its own options path can
        // count.
        vn_host_test_reset(VnHostTestSeam{table.get()});
        const VnHookInit init{0, c.prefs};
        // Relative folders resolve against the working directory: keep the
        // log file the start writes inside the scratch folder.
        const std::filesystem::path was = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        vn_host_init(&init);
        std::filesystem::current_path(was);
        // Filled with 'x' so that the empty string expected on failure can only come from a
        // terminator the function wrote.
        std::vector<char> out(c.size, 'x');
        EXPECT_EQ(vn_mod_path(out.data(), out.size(), "vn_mods.ini"), c.result);
        EXPECT_STREQ(out.data(), c.path);
    }
    vn_host_test_reset(VnHostTestSeam{table.get()});
    char out[8];
    // Eight bytes are plenty for an empty string, so the refusal comes from the empty result and
    // not from the size.
    EXPECT_EQ(vn_mod_path(out, sizeof out, ""), -1);  // an empty result
}

TEST_F(ModHostTest, ModLogCutsAt512AndNamesTheHost) {
    TestTable table(std::vector<ModSpec>{{"vn_lang", "Language packs", {}}});
    Start(table);
    // 700 characters are cut to 511, which is 512 bytes with the terminator. The "host: " prefix
    // and the newline are not counted in that, and having both in the search proves the exact
    // length.
    const std::string big(700, 'q');
    vn_mod_log(nullptr, "%s", big.c_str());
    vn_mod_log("vn_lang", "n=%d", 3);
    const std::string log = ModsLog();
    EXPECT_NE(log.find("host: " + std::string(511, 'q') + "\n"), std::string::npos);
    EXPECT_NE(log.find("vn_lang: n=3\n"), std::string::npos);
}

TEST_F(ModHostTest, PlayLogAppendsAndCutsAt1100) {
    testenv::WriteText(dir_ / "vn_play.log", "earlier run\n");
    TestTable table(std::vector<ModSpec>{{"vn_lang", "Language packs", {}}});
    Start(table);
    vn_log("econ", "junk=%d gain=%d", 12, 3);
    vn_log("big", "%s", std::string(1500, 'z').c_str());
    // 1500 characters become 1099, so the limit of 1100 includes the terminator while the tag "big
    // " comes on top. Comparing the whole file also shows that the earlier run's text was kept.
    EXPECT_EQ(testenv::ReadText(dir_ / "vn_play.log"),
              "earlier run\necon junk=12 gain=3\nbig " + std::string(1099, 'z') + "\n");
}

// Logs an older run left readable by others, and the umask's usual 022, do
// not make the host's logs readable by anyone but the player.
TEST_F(ModHostTest, TheHostsLogsAreReadableByThePlayerOnly) {
    // Both files exist beforehand with mode 0644. A mode given when a file is created does not
    // change one that is already there, so the host has to tighten these itself.
    for (const char* name : {"vn_mods.log", "vn_play.log"}) {
        testenv::WriteText(dir_ / name, "earlier run\n");
        ASSERT_EQ(::chmod((dir_ / name).c_str(), 0644), 0);
    }
    // The mask belongs to the whole process, so it is put back below for later tests. A failed
    // assertion inside Start returns only from Start, so the mask is restored then too.
    const mode_t kept_mask = ::umask(022);
    TestTable table(std::vector<ModSpec>{{"vn_lang", "Language packs", {}}});
    Start(table);
    vn_log("econ", "junk=%d", 12);
    ::umask(kept_mask);
    for (const char* name : {"vn_mods.log", "vn_play.log"}) {
        struct stat st{};
        ASSERT_EQ(::stat((dir_ / name).c_str(), &st), 0) << name;
        // 07777 removes the file type from the mode and keeps the permission and special bits, all
        // of which must equal 0600.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
    EXPECT_EQ(testenv::ReadText(dir_ / "vn_play.log"), "earlier run\necon junk=12\n");
}

TEST_F(ModHostTest, CrashTextNeverPassesItsSize) {
    TestTable table(EconomyTable());
    g_stored = {{"Manage mods/All mods", 1}};
    Start(table);
    // An open call puts a running mod into the text, so the cut is tested on a report with that
    // section filled.
    vn_mod_call_begin("vn_qol", "hook", "frame");
    const std::string whole = Crash();
    for (size_t size : {size_t{0}, size_t{1}, size_t{64}}) {
        SCOPED_TRACE(size);
        // Sixteen marker bytes follow the size passed on; a write past the end would change one of
        // them.
        std::vector<char> buf(size + 16, '#');
        vn_mod_crash_describe(buf.data(), size, 1);
        for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << i;
        // With size 0 there is no room even for a terminator, so the buffer cannot be read as a
        // string.
        if (size == 0) continue;
        const std::string got(buf.data());
        EXPECT_EQ(got.size(), size - 1);
        // The cut text must be the start of the full one: size 64 gives 63 characters and size 1
        // gives an empty string.
        EXPECT_EQ(got, whole.substr(0, size - 1));
    }
    vn_mod_call_end();
}

TEST_F(ModHostTest, CrashTextHeadingAndNoCall) {
    struct Case {
        const char* name;
        std::map<std::string, int> stored;
        bool started;
        const char* first;
        const char* none;
    } cases[] = {
        {"AllOn", {{"Manage mods/All mods", 1}}, true, "Mod API 1, mod host started, All mods on\r\n",
         "Mod code running at the crash: none. A mod can still have changed game data earlier: if this repeats, "
         "try the same steps with All mods off.\r\n"},
        {"OnlyLanguage", {}, true, "Mod API 1, mod host started, All mods off (only Language packs ran)\r\n",
         "Mod code running at the crash: none.\r\n"},
        {"NothingRan",
         {{"Manage mods/Language packs", 0}},
         true,
         "Mod API 1, mod host started, All mods off (mods did not touch the game)\r\n",
         "Mod code running at the crash: none.\r\n"},
        {"NotStarted", {}, false, "Mod API 1, mod host not started yet, All mods off (mods did not touch the game)\r\n",
         "Mod code running at the crash: none.\r\n"},
    };
    TestTable table(EconomyTable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings reach the disk only through Start, so the NotStarted case is a bare reset
        // and its heading comes from a host that has read nothing.
        g_stored = c.stored;
        if (c.started)
            Start(table);
        else
            vn_host_test_reset(VnHostTestSeam{table.get()});
        const std::string crash = Crash();
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(crash.rfind(c.first, 0), 0u) << crash;
        // The short form ends right after "none.", so it does not match the longer advice that is
        // expected when all mods are on.
        EXPECT_NE(crash.find(c.none), std::string::npos) << crash;
        EXPECT_NE(crash.find("Mod settings (F1, saved in vn_mods.ini):\r\n"), std::string::npos);
        EXPECT_NE(crash.find("Mods' save data (the room snapshot): "), std::string::npos);
    }
}

TEST_F(ModHostTest, CrashTextListsNineNestedCallsAsEightAndOneMore) {
    TestTable table(EconomyTable());
    g_stored = {{"Manage mods/All mods", 1}};
    Start(table);
    // A null owner is reported as the host, "the mod host (host)". With the seven menu calls below
    // it fills the eight records that are kept.
    vn_mod_call_begin(nullptr, "hook", "frame");
    for (int i = 0; i < 7; ++i) vn_mod_call_begin("menu", "F1 row", "Speed");
    vn_mod_call_begin("vn_economy", "event", "play.log");  // ninth: counted, not kept
    const std::string crash = Crash();
    EXPECT_NE(crash.find("Mod code running at the crash (innermost first):\r\n"
                         "  the mod host (menu): F1 row Speed\r\n"),
              std::string::npos)
        << crash;
    EXPECT_NE(crash.find("  the mod host (host): hook frame\r\n  (1 more calls not kept)\r\n"), std::string::npos)
        << crash;
    EXPECT_EQ(crash.find("play.log"), std::string::npos);
    // The innermost kept record is the host's menu: no likely cause.
    EXPECT_EQ(crash.find("Most likely cause"), std::string::npos);
    // The depth counts the ninth call as well, though no record of it was kept, so nine ends
    // return 8 down to 0.
    for (int i = 9; i > 0; --i) EXPECT_EQ(vn_mod_call_end(), i - 1);
    EXPECT_EQ(vn_mod_call_end(), 0);  // never below zero
}

TEST_F(ModHostTest, CrashTextNamesTheLikelyCauseOnlyOnTheGameThread) {
    TestTable table(EconomyTable());
    g_stored = {{"Manage mods/All mods", 1}};
    Start(table);
    // Opened first, so it is the outer call and is listed second. The null detail in the next call
    // leaves just "per-frame tick" in its line.
    vn_mod_call_begin("vn_economy", "hook", "item add");
    vn_mod_call_begin("vn_qol", "per-frame tick", nullptr);
    const std::string here = Crash(1);
    EXPECT_NE(here.find("Mod code running at the crash (innermost first):\r\n"
                        "  QoL (vn_qol): per-frame tick\r\n"
                        "  Economy (vn_economy): hook item add\r\n"
                        "Most likely cause: the mod \"QoL\" (vn_qol), in its per-frame tick. The call stack below "
                        "shows which of its functions.\r\n"),
              std::string::npos)
        << here;
    // The calls are still open; only the thread differs. They are listed as the game thread's, but
    // no mod is blamed for a crash that happened elsewhere.
    const std::string elsewhere = Crash(0);
    EXPECT_NE(elsewhere.find("Mod code running at the crash on the game thread (the crash itself was on another "
                             "thread) (innermost first):\r\n"),
              std::string::npos)
        << elsewhere;
    EXPECT_EQ(elsewhere.find("Most likely cause"), std::string::npos);
    vn_mod_call_end();
    vn_mod_call_end();
}

// Uses no fixture, because it only reads the built-in descriptors and never starts the host.
TEST(ModTable, BuiltInTableInStartOrder) {
    const char* const ids[] = {"vn_qol",     "vn_rebalance", "vn_economy", "vn_rewards",   "vn_catalog",
                               "vn_shops",   "vn_collection", "vn_wardrobe", "vn_stacks",   "vn_warp",
                               "vn_quicksave", "vn_cheats",   "vn_phone",    "vn_lang"};
    int n = 0;
    while (g_vn_mods[n]) ++n;
    // Fatal on purpose: `ids` has 14 entries and the checks below use fixed positions up to 13, so
    // a table of another length must stop here.
    ASSERT_EQ(n, 14);
    for (int i = 0; i < n; ++i) EXPECT_STREQ(g_vn_mods[i]->id, ids[i]);
    // Position 3 is vn_rewards. Its list must hold vn_economy, which stands just before it in the
    // table, and then the closing null.
    ASSERT_NE(g_vn_mods[3]->requires_, nullptr);
    EXPECT_STREQ(g_vn_mods[3]->requires_[0], "vn_economy");
    EXPECT_EQ(g_vn_mods[3]->requires_[1], nullptr);
    EXPECT_STREQ(g_vn_mods[9]->name, "Warp");
    EXPECT_STREQ(g_vn_mods[12]->version, "0.2");
    EXPECT_NE(g_vn_mods[13]->shutdown, nullptr);
    EXPECT_EQ(g_vn_mods[4]->shutdown, nullptr);
}

}  // namespace
}  // namespace lifecycletest
