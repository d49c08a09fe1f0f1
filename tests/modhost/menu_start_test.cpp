// Which built-in mods run is decided by the vn_mods.ini the host loads at
// start: a table of settings files, each written as a real file into the
// host's preferences folder, and the mods each one runs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "file_text.h"
#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_mods.h"
#include "scratch_dir.h"

namespace {

using gamedouble::Toggles;

// Each case starts the host afresh with its own toggles, then asks for every built-in mod whether
// it is running and searches the log for the expected lines. The ids come from the host's own mod
// list, so a mod that a case doesn't mention is still checked. All cases share one scratch folder
// and the host's global state, which is why Start resets the host and its hooks before each init.
const char* const kEconomy = "DU Devidizadido: economy";
const char* const kRewards = "DU Devidizadido: battle rewards";
const char* const kShops = "DU Devidizadido: shops";
const char* const kCollection = "DU Devidizadido: collection";

class MenuStartTest : public ::testing::Test {
protected:
    void TearDown() override { gamedouble::ResetHost(nullptr, Toggles::None(), dir_.path()); }

    // Called once per case rather than from SetUp, since one test needs several starts. The
    // toggles go in before vn_host_init because init is what reads the settings.
    void Start(const Toggles& toggles) {
        gamedouble::ResetHost(nullptr, toggles, dir_.path());
        vn_hooks_reset();
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }

    testenv::ScratchDir dir_{"vn-menu-start"};
};

// Walks the list up to its null end marker, keeping list order.
std::vector<std::string> BuiltInIds() {
    std::vector<std::string> ids;
    for (int i = 0; g_vn_mods[i]; ++i) ids.push_back(g_vn_mods[i]->id);
    return ids;
}

TEST_F(MenuStartTest, TheSettingsFileDecidesWhichBuiltInModsRun) {
    const std::vector<std::string> all = BuiltInIds();
    // Adding or removing a built-in mod stops the test here until the number is updated; the cases
    // with "*" then expect a new mod to run unless it is listed in off.
    ASSERT_EQ(all.size(), 14u);
    struct Case {
        const char* name;
        Toggles toggles;
        // Ignored unless runs holds "*".
        std::set<std::string> off;  // with "all": every mod but these runs; else only `runs` run
        std::set<std::string> runs;
        std::vector<std::string> lines;  // each in vn_mods.log
    };
    const std::vector<Case> cases = {
        {"no file: all mods off, the language mod runs", Toggles::None(), {}, {"vn_lang"},
         {"host: All mods off (Manage mods): pages browsable, the game plays as the original (a picked language "
          "aside)"}},
        {"All mods=1 runs every mod", Toggles().AllMods(true), {}, {"*"}, {}},
        {"economy off: the mods that need it wait for it",
         Toggles().AllMods(true).Mod(kEconomy, false).Mod(kRewards, true).Mod(kShops, true),
         {"vn_economy", "vn_rewards", "vn_shops", "vn_catalog"},
         {"*"},
         {"vn_rewards: inactive (a mod it needs is off): pages only",
          "vn_shops: inactive (a mod it needs is off): pages only", "vn_economy: inactive (off): pages only",
          "host: setting Manage mods/DU Devidizadido: Mod Catalog starts from Manage mods/DU Devidizadido: "
          "economy (0)"}},
        {"collection=0 without a wardrobe key: the wardrobe starts from it",
         Toggles().AllMods(true).Mod(kCollection, false),
         {"vn_collection", "vn_wardrobe"},
         {"*"},
         {"host: setting Manage mods/DU Devidizadido: wardrobe starts from Manage mods/DU Devidizadido: "
          "collection (0)",
          "vn_wardrobe: inactive (off): pages only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.toggles);
        for (const std::string& id : all) {
            // With collection=0, vn_wardrobe is in off, so 0 is expected, while an unlisted id
            // gives 1. Without "*", as in the first case, just vn_lang gives 1.
            const bool runs = c.runs.count("*") ? c.off.count(id) == 0 : c.runs.count(id) == 1;
            EXPECT_EQ(vn_mod_is_running(id.c_str()), runs ? 1 : 0) << id;
        }
        const std::string log = ModsLog();
        // The added newline makes the text match up to the end of a log line, while anything may
        // stand before it.
        for (const std::string& line : c.lines) EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
    }
}

}  // namespace
