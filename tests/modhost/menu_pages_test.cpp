// The built-in pages under "DU Devidizadido" are described when the host
// starts, with "All mods" on or off, before any mod's init runs: every page
// with its order, the texts as written, siblings in a strict order, and the
// top page ahead of "Manage mods" at home.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_mod_menu.h"
#include "scratch_dir.h"

namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// Starts the host on a small table of test mods and asks it for page descriptions by full path,
// comparing orders and texts with the lists written out below. Every test goes through the
// fixture's Start, which resets the host, clears the hooks and then runs the host's init, so the
// order of those steps is kept in one place. The fixture owns the mod table and hands the host a
// plain pointer to it, so the host is reset to no table before the fixture goes away.
constexpr const char* kTop = "DU Devidizadido";

// Joins with one slash, so "Combat" becomes "DU Devidizadido/Combat"; pass `sub` without a leading
// slash.
std::string Under(const std::string& sub) { return std::string(kTop) + "/" + sub; }

struct PageOrder {
    // Path below the top page. Its order counts only among pages with the same parent, which is
    // why "Movement" and "Combat/Mod effects" can both hold 10.
    const char* sub;
    int order;
};

// The 26 pages below the top page with their orders.
const PageOrder kPages[] = {
    {"Movement", 10},
    {"Combat", 20},
    {"Combat/Mod effects", 10},
    {"Combat/Vorlane Energy", 20},
    {"Combat/Vorlane Energy/Quick powers", 10},
    {"Combat/Combine items", 30},
    {"Combat/Smoke Grenades", 40},
    {"Economy", 30},
    {"Economy/Requisition", 5},
    {"Economy/Mod Catalog", 10},
    {"Economy/Dismantle", 20},
    {"Economy/Rebuild", 30},
    {"Economy/Junk Storage", 40},
    {"Economy/Battle Income", 50},
    {"Economy/Bonus Drops", 60},
    {"Economy/Bundle Redemption", 70},
    {"Economy/Advanced Legacy", 80},
    {"Inventory", 40},
    {"Inventory/Key items", 10},
    {"Collection", 50},
    {"Collection/Bestiary", 10},
    {"Collection/Wardrobe", 20},
    {"Debug", 90},
    {"Debug/Loot tuning", 10},
    {"Debug/Mod Catalog", 20},
    {"Debug/Collection", 30},
};

// Fixture that starts and stops the host, which is global state: whatever one test leaves in it
// would be seen by the next.
class MenuPagesTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no host is started without its
    // folder; TearDown still runs.
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    void TearDown() override { Stop(); }
    // Back to the built-in table with nothing started and empty tables.
    static void Stop() {
        // The null table takes the place of the pointer to `table_`, so this must happen before
        // the fixture's members are destroyed.
        gamedouble::ResetHost(nullptr, Toggles());
        vn_hooks_reset();
    }
    // Starts the host headless on `mods`; its files go to the scratch folder.
    void Start(std::vector<TestMod> mods, const Toggles& toggles = Toggles().AllMods(true)) {
        // Frees the table of an earlier start. A test that starts twice therefore calls Stop() in
        // between, so that the host is off the old table by then.
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), toggles, dir_.path());
        vn_hooks_reset();
        // A named string, because `init` holds only its character pointer and that has to stay
        // valid through vn_host_init.
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        // A fatal assertion in a helper returns from the helper only; the calling test goes on
        // after a failed start.
        ASSERT_EQ(vn_host_init(&init), 0);
    }

    testenv::ScratchDir dir_{"vn-menu-pages"};
    std::unique_ptr<TestModTable> table_;
};

TEST_F(MenuPagesTest, EveryBuiltInPageHasItsOrderWhetherModsRunOrNot) {
    const struct {
        const char* name;
        Toggles toggles;
    } starts[] = {{"all mods on", Toggles().AllMods(true)}, {"all mods off", Toggles().AllMods(false)}};
    // Both starts run the same checks, and each round ends with Stop() so that the second begins
    // from a reset host.
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        Start({MakeMod("mod_a", "Mod A")}, start.toggles);
        const VnMenuPageInfo* top = vn_menu_page_info(kTop);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->order, 10);
        for (const PageOrder& page : kPages) {
            SCOPED_TRACE(page.sub);
            const VnMenuPageInfo* info = vn_menu_page_info(Under(page.sub).c_str());
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->order, page.order);
            // This check is needed before the next one: EXPECT_STRNE treats a null pointer as
            // different from "" and would pass on a missing description.
            ASSERT_NE(info->description, nullptr);
            EXPECT_STRNE(info->description, "");
        }
        // Paths are whole: a sub-page is not found by its path below the top
        // page alone, nor a page the built-in tree does not hold.
        EXPECT_EQ(vn_menu_page_info("Combat"), nullptr);
        EXPECT_EQ(vn_menu_page_info(Under("Cheats").c_str()), nullptr);
        // "Quick powers" exists only below "Combat/Vorlane Energy", so a path that skips a level
        // must find nothing.
        EXPECT_EQ(vn_menu_page_info(Under("Combat/Quick powers").c_str()), nullptr);
        Stop();
    }
}

TEST_F(MenuPagesTest, DescriptionsAreTheTextsAsWritten) {
    // No mods at all: the built-in pages must not depend on any mod being in the table.
    Start({});
    const struct {
        std::string path;
        const char* description;
    } pages[] = {
        {kTop, "Version 0.10.0. Quality of life, rebalance, economy and collection, by topic."},
        {Under("Economy"), "Junk, difficulty, and Hollis's Workshop services."},
        {Under("Economy/Mod Catalog"), "Install unlocked effects on your equipped gun or armor."},
        {Under("Debug/Mod Catalog"), "Prices, unlock-all and test gear."},
        {Under("Economy/Advanced Legacy"), "Enhanced's Difficulty. The other playstyles ignore it."},
        {Under("Combat/Vorlane Energy/Quick powers"), "Choose which VN powers cost half a turn bar."},
        {Under("Collection/Bestiary"), "Creatures you've met: weaknesses and loot."},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.path);
        const VnMenuPageInfo* info = vn_menu_page_info(page.path.c_str());
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->description, nullptr);
        EXPECT_STREQ(info->description, page.description);
    }
}

TEST_F(MenuPagesTest, SiblingsSortStrictlyInTheirOrder) {
    Start({});
    const struct {
        // Empty stands for home, where a child's name is already its whole path and gets no slash
        // in front.
        std::string parent;
        std::vector<std::string> children;  // as the panel lists them
    } families[] = {
        {"", {kTop, "Manage mods"}},
        {kTop, {"Movement", "Combat", "Economy", "Inventory", "Collection", "Debug"}},
        {Under("Combat"), {"Mod effects", "Vorlane Energy", "Combine items", "Smoke Grenades"}},
        {Under("Economy"),
         {"Requisition", "Mod Catalog", "Dismantle", "Rebuild", "Junk Storage", "Battle Income", "Bonus Drops",
          "Bundle Redemption", "Advanced Legacy"}},
        {Under("Collection"), {"Bestiary", "Wardrobe"}},
        {Under("Debug"), {"Loot tuning", "Mod Catalog", "Collection"}},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.parent);
        std::vector<std::pair<int, std::string>> found;
        // Read back to front, so that the order comes from the orders alone.
        for (auto it = family.children.rbegin(); it != family.children.rend(); ++it) {
            const std::string path = family.parent.empty() ? *it : family.parent + "/" + *it;
            const VnMenuPageInfo* info = vn_menu_page_info(path.c_str());
            ASSERT_NE(info, nullptr) << path;
            found.emplace_back(info->order, *it);
        }
        // Being stable, the sort leaves tied pages in the reversed order they were read in, so a
        // tie also breaks the comparison with `children` below.
        std::stable_sort(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> listed;
        for (size_t i = 0; i < found.size(); ++i) {
            listed.push_back(found[i].second);
            if (i > 0) {
                // The list is sorted by now, so comparing neighbours is enough to prove that no
                // two siblings share an order.
                EXPECT_LT(found[i - 1].first, found[i].first) << "a tie leaves the order to chance";
            }
        }
        EXPECT_EQ(listed, family.children);
    }
}

TEST_F(MenuPagesTest, ModsFindThePagesDescribedWhenTheirInitRuns) {
    const VnMenuPageInfo* seen = nullptr;
    TestMod reader = MakeMod("mod_a", "Mod A");
    // Runs inside Start, while `seen` is still in scope. A null afterwards means that the init did
    // not run or that the page was not yet described.
    reader.in_init = [&seen] { seen = vn_menu_page_info(Under("Economy/Requisition").c_str()); };
    Start({reader});
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->order, 5);
    EXPECT_STREQ(seen->description, "Buy supplies and economy effects with Junk.");
}

}  // namespace
