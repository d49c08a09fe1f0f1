// The Economy page on the real host over the game double: the pick list,
// the draft behind the field rows, the preview texts and the apply action's
// refusals and success.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "economy_fixture.h"
#include "game_double.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mods.h"
#include "host/vn_save_state.h"
#include "scratch_dir.h"
#include "vn_economy/vn_econ_menu.h"
#include "vn_economy/vn_econ_store.h"
#include "vn_economy/vn_loot.h"

namespace econmenutest {
namespace {


// The helpers read rows by path, as text and as a number, so the tests check what the page shows
// as well as the draft behind it.
class EconMenu : public economytest::EconomyHost {
protected:
    static std::string Text(const char* path) {
        const VnMenuRow* row = vn_menu_row_find(path);
        // A missing row gives a text that no test expects, so a wrong path fails the comparison
        // instead of dereferencing null.
        if (row == nullptr) return "<no row>";
        char out[96] = "";
        vn_menu_row_value_text(row, out, sizeof out);
        return out;
    }
    static int Get(const char* path) {
        const VnMenuRow* row = vn_menu_row_find(path);
        // -1 covers both a missing row and a row without a getter.
        return row != nullptr && row->get != nullptr ? row->get() : -1;
    }

};

TEST_F(EconMenu, ThePickListHoldsTheBuiltinsThenCustom) {
    ASSERT_EQ(vn_econ_menu_pick_count(), 6u);  // no presets registered
    const char* const want[] = {"Enhanced", "Vanilla drops + inventory QoL", "Light economy", "Steady Income",
                                "Treasure Hunter", "Custom"};
    for (unsigned i = 0; i < 6; ++i) EXPECT_STREQ(vn_econ_menu_pick_name(i), want[i]);
    EXPECT_EQ(Get("Economy/Choose playstyle"), 0);
    EXPECT_EQ(Text("Economy/Current playstyle"), "Enhanced");
    EXPECT_EQ(Text("Economy/Added rewards"), "Battle Junk + rares");
}

TEST_F(EconMenu, EditingAPickedPlaystyleMakesItCustomWithTheKeyCleared) {
    // Index 4 of the pick list is Treasure Hunter.
    ASSERT_EQ(vn_menu_control_row("Economy/Choose playstyle", 4), 0);
    EXPECT_STREQ(vn_econ_menu_draft()->key, "vn.treasure");
    EXPECT_EQ(Get("Economy/Bonus Drops/Rare chance %"), 10);
    ASSERT_EQ(vn_menu_control_row("Economy/Bonus Drops/Rare chance %", 15), 0);
    // The row takes whole percent and the draft holds hundredths of a percent: 15 becomes 1500.
    EXPECT_EQ(vn_econ_menu_draft()->item_chance, 1500);
    // An edited draft is no longer the builtin its key named, so the key is emptied and the pick
    // row moves to index 5, Custom.
    EXPECT_STREQ(vn_econ_menu_draft()->key, "");
    EXPECT_EQ(Get("Economy/Choose playstyle"), 5);
    EXPECT_EQ(Text("Economy/Choose playstyle"), "Custom");
}

TEST_F(EconMenu, EditingWhileEnhancedStartsFromTheCustomConfiguration) {
    // Engine 0 is the draft of Enhanced. The field rows then show Custom's values, and the first
    // edit switches the draft to engine 1.
    EXPECT_EQ(vn_econ_menu_draft()->engine, 0);
    EXPECT_EQ(Get("Economy/Battle Income/Payment chance %"), 100);  // Custom's, shown while Enhanced
    ASSERT_EQ(vn_menu_control_row("Economy/Battle Income/Junk per battle", 5), 0);
    EXPECT_EQ(vn_econ_menu_draft()->engine, 1);
    EXPECT_EQ(vn_econ_menu_draft()->income, 5);
    // This field was not edited: the whole Custom configuration is taken over, not just the
    // changed row. The edit is also written back to Custom.
    EXPECT_EQ(vn_econ_menu_draft()->payment_chance, 10000);
    EXPECT_EQ(vn_econ_menu_custom()->income, 5);
}

TEST_F(EconMenu, PreviewTextsFollowTheDraft) {
    EXPECT_EQ(Text("Economy/Apply would"), "No change");
    EXPECT_EQ(Text("Economy/Shop prices"), "100%");
    ASSERT_EQ(vn_menu_control_row("Economy/Choose playstyle", 3), 0);
    EXPECT_EQ(Text("Economy/Apply would"), "Leaves Enhanced");
    EXPECT_EQ(Text("Economy/Bundles redeemed"), "None");
    EXPECT_EQ(Text("Economy/Enhanced's held rare"), "Not affected");
    // The state is changed directly, with no refresh between: the text is worked out when the row
    // is read.
    vn_loot_state()->rare_carry = 1;
    EXPECT_EQ(Text("Economy/Enhanced's held rare"), "Waits for Enhanced");
    vn_loot_set_enabled(0);
    EXPECT_EQ(Text("Economy/Apply would"), "Can't apply");
    // Junk economy is still off here, so the missing game takes precedence over "Can't apply".
    game_.NoGame();
    EXPECT_EQ(Text("Economy/Apply would"), "-");
    EXPECT_EQ(Text("Economy/Current playstyle"), "load a game");
}

TEST_F(EconMenu, ApplyRefusesWithItsReasons) {
    // The action returns 0 even when it refuses, so the toast is what tells the outcomes apart.
    ASSERT_EQ(vn_menu_control_action("Economy/Apply playstyle"), 0);
    EXPECT_EQ(LastToast(), "Already in use");
    ASSERT_EQ(vn_menu_control_row("Economy/Choose playstyle", 3), 0);
    // The draft now differs from what is in use, so the refusal moves on from "Already in use" to
    // the open menu.
    game_.Menu(true);
    ASSERT_EQ(vn_menu_control_action("Economy/Apply playstyle"), 0);
    EXPECT_EQ(LastToast(), "Settings can only change in free field.");
    game_.Menu(false);
    vn_loot_set_enabled(0);
    ASSERT_EQ(vn_menu_control_action("Economy/Apply playstyle"), 0);
    EXPECT_EQ(LastToast(), "Turn Junk economy on first");
    vn_loot_set_enabled(1);
    // The draft is still Steady Income, whose extra income needs the counter; sending normal Junk
    // to the Bag breaks that rule.
    ASSERT_EQ(vn_menu_control_row("Economy/Junk Storage/Normal Junk goes to", 1), 0);  // Bag with income: invalid
    ASSERT_EQ(vn_menu_control_action("Economy/Apply playstyle"), 0);
    EXPECT_EQ(LastToast(), "Extra income, empty-steal Junk and redemption need native Junk routed to the counter.");
    // None of the refusals may leave a stored configuration behind.
    EXPECT_EQ(vn_econ_store_active(), nullptr);
    // The draft is still invalid, so this also shows that the loaded game is checked before the
    // draft's rules.
    game_.NoGame();
    ASSERT_EQ(vn_menu_control_action("Economy/Apply playstyle"), 0);
    EXPECT_EQ(LastToast(), "Load a game first");
}

}  // namespace
}  // namespace econmenutest
