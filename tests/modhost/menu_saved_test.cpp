// The saved table behind vn_mods.ini: whole-key lookups that find the first
// of repeated keys, a capacity of 1024 entries, and the aliases that start a
// split-off mod's key from its older mod's value.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "file_text.h"
#include "game_double.h"
#include "host/vn_host.h"
#include "host/vn_hooks.h"
#include "host/vn_mod_menu.h"
#include "scratch_dir.h"

namespace {

using gamedouble::TestModTable;

// These tests drive the host's saved key/value table directly and read its log for the side
// effects. The fixture starts a host on a scratch folder and then empties the table, so each test
// counts entries from zero. Tests append, look up by key or index, and run one alias call over
// several table states. The table and host are global state, so teardown resets both. Count steps
// one character past each match, so overlapping matches count too.
int Count(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}
using gamedouble::Toggles;

class MenuSavedTest : public ::testing::Test {
protected:
    // The order matters: the host is reset onto the scratch folder before init is given a
    // preferences path there, and the table is emptied last, so entries made during init can't
    // shift the indexes tests rely on.
    void SetUp() override {
        table_ = std::make_unique<TestModTable>(std::vector<gamedouble::TestMod>{});
        gamedouble::ResetHost(table_.get(), Toggles().AllMods(true), dir_.path());
        vn_hooks_reset();
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        vn_menu_saved_reset();
    }
    // Passes a null table to the host before the fixture's members, table_ among them, are
    // destroyed.
    void TearDown() override {
        vn_menu_saved_reset();
        gamedouble::ResetHost(nullptr, Toggles());
    }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }

    testenv::ScratchDir dir_{"vn-menu-saved"};
    std::unique_ptr<TestModTable> table_;
};

TEST_F(MenuSavedTest, LookupsCompareWholeKeysAndFindTheFirst) {
    // The trailing space makes this a different key. It takes index 0, so the first exact match
    // below is index 1, not 0.
    ASSERT_NE(vn_menu_saved_append("Cheats/God mode ", 7), nullptr);
    ASSERT_NE(vn_menu_saved_append("Cheats/God mode", 1), nullptr);
    ASSERT_NE(vn_menu_saved_append("Cheats/God mode", 0), nullptr);
    ASSERT_EQ(vn_menu_saved_count(), 3);
    // Without this check, two null results would compare equal on the next line.
    ASSERT_NE(vn_menu_saved_find("Cheats/God mode"), nullptr);
    EXPECT_EQ(vn_menu_saved_find("Cheats/God mode"), vn_menu_saved_at(1));
    EXPECT_EQ(vn_menu_saved_find("Cheats/God mode ")->value, 7);
    EXPECT_EQ(vn_menu_saved_find("Cheats/God"), nullptr);
    EXPECT_EQ(vn_menu_saved_find(nullptr), nullptr);
    EXPECT_EQ(vn_menu_saved_at(3), nullptr);
    EXPECT_EQ(vn_menu_saved_at(-1), nullptr);
}

TEST_F(MenuSavedTest, KeysAreCutTo191BytesAndTheTableHolds1024) {
    const std::string long_key(300, 'k');
    ASSERT_NE(vn_menu_saved_append(long_key.c_str(), 5), nullptr);
    EXPECT_EQ(std::string(vn_menu_saved_at(0)->key), long_key.substr(0, 191));
    // Starts at 1 because the long key already fills slot 0; the loop's last append takes the last
    // slot.
    for (int i = 1; i < VN_MAX_SAVED; ++i) ASSERT_NE(vn_menu_saved_append(("k" + std::to_string(i)).c_str(), i), nullptr);
    EXPECT_EQ(vn_menu_saved_append("one too many", 1), nullptr);
    EXPECT_EQ(vn_menu_saved_count(), VN_MAX_SAVED);
}

TEST_F(MenuSavedTest, AnAliasStartsANewKeyFromItsLegacyValueOnce) {
    const char* economy = "Manage mods/DU Devidizadido: economy";
    const char* shops = "Manage mods/DU Devidizadido: shops";
    struct Case {
        const char* name;
        bool legacy, key, full;
        bool appended;
    };
    const Case cases[] = {
        {"only the legacy key is saved", true, false, false, true},
        {"the new key is saved already", true, true, false, false},
        {"no legacy key", false, false, false, false},
        {"a full table", true, false, true, false},
    };
    // Runs across all cases, because emptying the table leaves the log alone: after the first
    // case, the count must stay at 1.
    int appended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vn_menu_saved_reset();
        if (c.legacy) vn_menu_saved_append(economy, 3);
        if (c.key) vn_menu_saved_append(shops, 1);
        while (c.full && vn_menu_saved_count() < VN_MAX_SAVED) vn_menu_saved_append("filler", 0);
        // Taken after the setup appends: the first case goes from 1 to 2, the full one stays at
        // VN_MAX_SAVED.
        const int before = vn_menu_saved_count();
        vn_menu_alias_setting(shops, economy);
        EXPECT_EQ(vn_menu_saved_count(), before + (c.appended ? 1 : 0));
        if (c.appended) {
            EXPECT_EQ(vn_menu_saved_find(shops)->value, 3);
            // The legacy entry stays for the file.
            EXPECT_EQ(vn_menu_saved_find(economy)->value, 3);
        }
        if (c.appended) ++appended;
        // One log line for each alias that took effect, none for the others.
        EXPECT_EQ(Count(ModsLog(), "setting Manage mods/DU Devidizadido: shops starts from Manage mods/DU "
                                   "Devidizadido: economy (3)"),
                  appended);
    }
}

}  // namespace
