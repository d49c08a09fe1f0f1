// The Smoke Grenade on the real host over the game double: the two-press
// purchase with each refusal, the usability flags patched every frame and
// restored at shutdown, the escape or refund on use, and its item texts;
// and the costume rules service.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "battle/battle.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "economy_fixture.h"
#include "game_double.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mods.h"
#include "host/vn_save_state.h"
#include "host/vn_services.h"
#include "menu/save_state.h"
#include "scratch_dir.h"
#include "vn_economy/vn_costume_rules.h"
#include "vn_economy/vn_loot.h"
#include "vn_economy/vn_smoke.h"

namespace smoketest {
namespace {


// Checks buying and using item 24 and its flags through the module's functions, the hooks and
// direct looks at the game's globals. A purchase needs two presses with no smoke tick between
// them; the tick also patches the item record, which the fixture installs and keeps a pointer to.
// Junk is shared with the wallet module, so the price follows its preset. The enemy slots and the
// battle mode are globals too, and TearDown clears them for the next test.
InventoryRuntime& Inv() { return g_SaveRuntimeState.player.runtime.inventory; }

class Smoke : public economytest::EconomyHost {
protected:
    void SetUp() override {
        EconomyHost::SetUp();
        game_.BagLimit(4);
        ItemDataRecord smoke{};
        smoke.itemId = 24;
        smoke.flags = 0x7;
        smoke.kind = 10;
        record_ = game_.BaseItem(24, smoke);
        std::memset(g_BattleEnemySlots, 0, sizeof g_BattleEnemySlots);
    }
    void TearDown() override {
        std::memset(g_BattleEnemySlots, 0, sizeof g_BattleEnemySlots);
        g_BattleModeState = 0;
        EconomyHost::TearDown();
    }
    // Bit 18 of the status word marks the boss. A dead one keeps that bit and its active slot, so
    // the two calls differ by hit points alone.
    static void Boss(bool alive) {
        g_BattleEnemySlots[2].active = 1;
        g_BattleEnemySlots[2].combatant.hpAlive = alive ? 50 : 0;
        g_BattleEnemySlots[2].combatant.statusFlags2 = 1u << 18;
    }
    static std::string Result() { return vn_smoke_result(); }

    ItemDataRecord* record_ = nullptr;
};

TEST_F(Smoke, APurchaseArmsOnTheFirstPressAndBuysOnTheSecond) {
    vn_loot_state()->junk = 40;
    Inv().slots[0] = 14;
    vn_buy_smoke();
    EXPECT_EQ(Result(), "Press Buy again to spend Junk");
    EXPECT_EQ(Inv().slots[1], 0);
    vn_buy_smoke();
    EXPECT_EQ(Result(), "Bought Smoke Grenade");
    EXPECT_EQ(Inv().slots[1], 24);
    // The Normal price is 15: 40 - 15 = 25.
    EXPECT_EQ(vn_loot_junk(), 25u);
    // Armed for slot 2, then slot 2 is taken: the second press arms again.
    vn_buy_smoke();
    Inv().slots[2] = 14;
    vn_buy_smoke();
    EXPECT_EQ(Result(), "Press Buy again to spend Junk");
    EXPECT_EQ(vn_loot_junk(), 25u);
    // A game frame disarms.
    vn_smoke_tick();
    vn_buy_smoke();
    EXPECT_EQ(Result(), "Press Buy again to spend Junk");
    EXPECT_EQ(vn_loot_junk(), 25u);
}

TEST_F(Smoke, PurchasesAreRefusedWithTheirReasons) {
    // One short of the price of 15.
    vn_loot_state()->junk = 14;
    vn_buy_smoke();
    EXPECT_EQ(Result(), "Not enough Junk");
    vn_loot_state()->junk = 100;
    for (int i = 0; i < 4; ++i) Inv().slots[i] = 14;
    vn_buy_smoke();
    EXPECT_EQ(Result(), "Bag full");
    Inv().slots[3] = 0;
    g_GameStateBlock.flags |= 0x4;
    vn_buy_smoke();
    EXPECT_EQ(Result(), "Buy in the field, outside battle and game menus");
    g_GameStateBlock.flags = 0;
    vn_loot_set_enabled(0);
    vn_buy_smoke();
    EXPECT_EQ(Result(), "Turn on Junk economy first");
    vn_loot_set_enabled(1);
    vn_loot_state()->preset = 2;  // Grind: 19 Junk
    vn_buy_smoke();
    vn_buy_smoke();
    EXPECT_EQ(Result(), "Bought Smoke Grenade");
    // 15 at five quarters is 18.75, charged as 19, which leaves 81 of 100.
    EXPECT_EQ(vn_loot_junk(), 81u);
    EXPECT_EQ(vn_toast_recorded(0), std::string("Bought Smoke Grenade"));
}

TEST_F(Smoke, TheGrenadeIsUsableInBattleUnlessABossLivesAndItsFlagsComeBack) {
    vn_smoke_tick();
    EXPECT_EQ(record_->flags, 0x6);  // field use off, battle use on
    game_.Battle(true);
    Boss(true);
    vn_smoke_tick();
    // Bit 0 is field use and bit 1 battle use: 0x7 became 0x6 and now loses bit 1 as well, while
    // bit 2 stays as the record had it.
    EXPECT_EQ(record_->flags, 0x4);
    Boss(false);
    vn_smoke_tick();
    EXPECT_EQ(record_->flags, 0x6);
    vn_smoke_shutdown();
    EXPECT_EQ(record_->flags, 0x7);
    // Changed by someone else since: left alone.
    vn_smoke_tick();
    record_->flags = 0x1;
    // Shutdown restores the first flags just where the record still holds the value the module
    // wrote; 0x1 is not that value.
    vn_smoke_shutdown();
    EXPECT_EQ(record_->flags, 0x1);
}

TEST_F(Smoke, UsingItEscapesOrdinaryBattlesAndComesBackAgainstABoss) {
    game_.Battle(true);
    int32_t id = 24;
    vn_hook_dispatch(VN_HOOK_ITEM_USE, &id);
    EXPECT_EQ(g_BattleModeState, 4);
    // Back to 0, so that a second escape would show.
    g_BattleModeState = 0;
    Boss(true);
    // Against the boss the battle mode is untouched and the grenade goes back into the bag; with
    // all four slots taken there is nowhere to put it, and a toast says so.
    vn_hook_dispatch(VN_HOOK_ITEM_USE, &id);
    EXPECT_EQ(g_BattleModeState, 0);
    EXPECT_EQ(Inv().slots[0], 24);
    EXPECT_EQ(vn_toast_recorded(0), std::string("Cannot escape. Smoke Grenade returned"));
    for (int i = 0; i < 4; ++i) Inv().slots[i] = 14;
    vn_hook_dispatch(VN_HOOK_ITEM_USE, &id);
    EXPECT_EQ(vn_toast_recorded(0), std::string("Cannot escape. No room to return Smoke Grenade"));
}

TEST_F(Smoke, ItsNameAndDescriptionAreGameText) {
    void* text = nullptr;
    // The lookup index is one below the item id: 23 for item 24.
    VnHookTextLookup lookup{8, 23, &text, 0};
    vn_hook_dispatch(VN_HOOK_TEXT_LOOKUP, &lookup);
    ASSERT_NE(text, nullptr);
    const auto* name = static_cast<const uint8_t*>(text);
    // Game text stores these letters as their ASCII code minus 49 and a space as 15, and ends with
    // 0xFF, found at index 13 because the name has 13 characters.
    const uint8_t want[] = {'S' - 49, 'm' - 49, 'o' - 49, 'k' - 49, 'e' - 49, 15, 'G' - 49};
    EXPECT_EQ(std::memcmp(name, want, sizeof want), 0);
    EXPECT_EQ(name[13], 0xFF);
    text = nullptr;
    lookup = {12, 23, &text, 0};
    vn_hook_dispatch(VN_HOOK_TEXT_LOOKUP, &lookup);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(text)[23], 0xFF);
    text = nullptr;
    lookup = {8, 22, &text, 0};  // another item: not ours
    vn_hook_dispatch(VN_HOOK_TEXT_LOOKUP, &lookup);
    EXPECT_EQ(text, nullptr);
    uint8_t out[6];
    vn_encode(out, sizeof out, "Ab 9!x");
    // The 6-byte buffer holds five characters and the end mark, so the x is dropped; '9' is stored
    // as 9, and '!' gets the same 15 as a space.
    const uint8_t encoded[] = {16, 49, 15, 9, 15, 0xFF};
    EXPECT_EQ(std::memcmp(out, encoded, sizeof out), 0);
}

TEST_F(Smoke, CostumeRulesFollowTheirRow) {
    const auto* api = static_cast<const VnCostumeRulesApi*>(vn_service_get("costume_rules", 1));
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->active(), 1);
    // The service pointer fetched before the change stays in use: active() follows the row without
    // a new lookup.
    ASSERT_EQ(vn_menu_control_row("Economy/Costume unlock rules", 0), 0);
    EXPECT_EQ(api->active(), 0);
}

}  // namespace
}  // namespace smoketest
