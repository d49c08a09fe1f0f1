// The Junk wallet on the real host over the game double: gifts and prices,
// the battle's Junk shown as one labelled entry and paid when taken or left,
// steals, the workshop character's hand-in through the scratch list, the
// sweep, "Take out Junk", the save record's check, reset and legacy
// upgrade, and the services.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "battle/battle.h"
#include "file_text.h"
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
#include "item/inventory.h"
#include "menu/save_state.h"
#include "scratch_dir.h"
#include "vn_economy/vn_loot.h"

namespace loottest {
namespace {


// Drives the Junk wallet the way the game does, by hooks and ticks, and reads the result from the
// module state, the inventory, the toasts and the logs. Junk from steals and battles first waits
// as a pending amount, becomes one reward-list entry, and reaches the counter when that entry is
// taken, left behind or finds no room. The hand-in runs the other way, from the counter into the
// bag. The tests share the game's inventory globals, whose list pointer the module may swap, so
// the fixture sets them before a test and restores the pointers after it.
InventoryRuntime& Inv() { return g_SaveRuntimeState.player.runtime.inventory; }

class Loot : public economytest::EconomyHost {
protected:
    void SetUp() override {
        EconomyHost::SetUp();
        vn_loot_state()->preset = 0;
        game_.BagLimit(10);
        g_InvItemPtr = Inv().slots;
        g_InvSlotLimit = 10;
        g_InvActiveListOverride = nullptr;
        std::memset(g_InvActiveListItems, 0, sizeof g_InvActiveListItems);
        vn_loot_tick();  // the first tick only notes the switch
    }
    // A hand-in test can end with the pointer on the module's scratch list, so the bag is put back
    // before the base fixture resets the module.
    void TearDown() override {
        g_InvItemPtr = Inv().slots;
        g_InvActiveListOverride = nullptr;
        EconomyHost::TearDown();
    }
    static uint32_t Junk() { return vn_loot_state()->junk; }
    // The handler gets a pointer to the code and may rewrite it: 20 turned into 0 means the module
    // kept the Junk for itself, an unchanged code means the game adds the item as usual.
    static int AddItem(int32_t code) {
        vn_hook_dispatch(VN_HOOK_ITEM_ADD, &code);
        return code;
    }
    std::string PlayLog() const { return testenv::ReadText(dir_ / "vn_play.log"); }

};

TEST_F(Loot, ServicesArePublishedWithTheirTables) {
    const auto* junk = static_cast<const VnJunkApi*>(vn_service_get("junk", 1));
    const auto* wallet = static_cast<const VnWalletApi*>(vn_service_get("wallet", 1));
    ASSERT_NE(junk, nullptr);
    ASSERT_NE(wallet, nullptr);
    EXPECT_EQ(wallet->struct_size, 64u);
    junk->give(40);
    EXPECT_EQ(junk->junk(), 40u);
    EXPECT_EQ(junk->spend(41), 0);
    EXPECT_EQ(junk->spend(40), 1);
    EXPECT_EQ(junk->junk(), 0u);
    VnRewardState r{};
    r.hits[6] = 3;
    r.rare_carry = 2;
    r.rng = 99;
    r.permit_since = 4;
    wallet->put_rewards(&r);
    VnRewardState back;
    wallet->get_rewards(&back);
    EXPECT_EQ(std::memcmp(&r, &back, sizeof r), 0);
    EXPECT_EQ(vn_loot_state()->rare_carry, 2);
    vn_loot_state()->preset = 7;
    EXPECT_EQ(wallet->preset(), 1);  // a stored value above 2 reads as Normal
    EXPECT_EQ(wallet->policy(), nullptr);  // Enhanced
    vn_loot_state()->junk = 99000;
    wallet->battle_junk(500);
    // The battle's Junk already counts against the cap before it is paid: 99999 - 99000 - 500 =
    // 499.
    EXPECT_EQ(wallet->room(), 499u);
}

TEST_F(Loot, GiftsSaturateAndNameWhatTheyGave) {
    vn_loot_state()->junk = 99990;
    vn_give_100();
    EXPECT_EQ(Junk(), 99999u);
    EXPECT_EQ(LastToast(), "+100 Junk (total 99999)");
    // A plain 32-bit sum would wrap to 99998 here, so the cap has to hold even where the addition
    // overflows.
    vn_loot_give_junk(0xFFFFFFFFu);
    EXPECT_EQ(Junk(), 99999u);
}

TEST_F(Loot, PricesFollowTheLegacyDifficulty) {
    // Preset 0 charges three quarters and preset 2 five quarters, to the nearest whole: 11.25
    // gives 11, 18.75 gives 19 and 0.75 gives 1, while 0 stays 0. An unknown preset such as 9
    // charges the base price, and prices are not held to the counter's cap, as 125000 shows.
    const struct {
        uint8_t preset;
        uint32_t base, want;
    } cases[] = {{1, 15, 15}, {0, 15, 11}, {2, 15, 19}, {9, 15, 15}, {1, 0, 0}, {0, 1, 1}, {2, 100000, 125000}};
    for (const auto& c : cases) {
        vn_loot_state()->preset = c.preset;
        EXPECT_EQ(vn_loot_price(c.base), c.want) << int{c.preset} << " " << c.base;
    }
}

// The single entry stands for 9 Junk: 1 stolen, 5 reported through battle_junk and 3 entries of
// item 20 in the list.
TEST_F(Loot, TheBattlesJunkBecomesOneEntryAtTheListsEndAndIsPaidWhenTaken) {
    const auto* wallet = static_cast<const VnWalletApi*>(vn_service_get("wallet", 1));
    game_.Battle(true);
    vn_loot_tick();
    // The steal hook marks the item that is added next as stolen; without it the same Junk would
    // go straight to the counter.
    vn_hook_dispatch(VN_HOOK_STEAL, nullptr);
    EXPECT_EQ(AddItem(20), 0);  // a stolen Junk waits in the steal bank
    EXPECT_EQ(Junk(), 0u);
    wallet->battle_junk(5);
    BattleRewardSlot list[10] = {{20, -1}, {14, -1}, {20, -1}, {20, -1}};
    for (int i = 4; i < 10; ++i) list[i] = {0, -1};
    VnHookRewards rewards{100, list};
    vn_hook_dispatch(VN_HOOK_BATTLE_REWARDS, &rewards);
    EXPECT_EQ(list[0].id, 14);
    EXPECT_EQ(list[1].id, 20);
    EXPECT_EQ(list[2].id, 0);
    EXPECT_EQ(Junk(), 0u);
    EXPECT_EQ(vn_loot_state()->steal_bank, 0);
    // The reward screen shows the list; taking the Junk entry pays the 9.
    game_.Battle(false);
    // An override pointing at the active list is what tells the module that a reward list is open.
    g_InvActiveListItems[0] = 14;
    g_InvActiveListItems[1] = 20;
    g_InvActiveListOverride = g_InvActiveListItems;
    // The game adds a single item 20, yet the pending total of 9 is paid and the code becomes 0,
    // so no Junk item lands in the bag.
    EXPECT_EQ(AddItem(20), 0);
    EXPECT_EQ(Junk(), 9u);
    EXPECT_NE(PlayLog().find("junk_take n=9"), std::string::npos) << PlayLog();
}

TEST_F(Loot, JunkLeftInAClosedRewardListIsStillPaid) {
    BattleRewardSlot list[10] = {{20, -1}};
    for (int i = 1; i < 10; ++i) list[i] = {0, -1};
    VnHookRewards rewards{10, list};
    vn_hook_dispatch(VN_HOOK_BATTLE_REWARDS, &rewards);
    EXPECT_EQ(list[0].id, 20);
    g_InvActiveListItems[0] = 20;
    g_InvActiveListOverride = g_InvActiveListItems;
    vn_loot_tick();  // the list was seen open
    EXPECT_EQ(Junk(), 0u);
    // Closing shows as the override going back to null between two ticks, so the tick before this
    // one is needed for the module to have seen the list open.
    g_InvActiveListOverride = nullptr;
    vn_loot_tick();
    EXPECT_EQ(Junk(), 1u);
    EXPECT_NE(PlayLog().find("junk_left n=1 paid=1"), std::string::npos) << PlayLog();
}

TEST_F(Loot, AFullBagTakesTheJunkEntryStraightIntoTheCounterOnce) {
    BattleRewardSlot list[10] = {{20, -1}, {14, -1}};
    for (int i = 2; i < 10; ++i) list[i] = {0, -1};
    vn_loot_state()->steal_bank = 6;
    VnHookRewards rewards{10, list};
    vn_hook_dispatch(VN_HOOK_BATTLE_REWARDS, &rewards);  // one entry for 1 + 6
    for (int i = 0; i < 10; ++i) Inv().slots[i] = 14;
    g_InvActiveListItems[0] = 14;
    g_InvActiveListItems[1] = 20;
    g_InvActiveListOverride = g_InvActiveListItems;
    vn_loot_tick();
    EXPECT_EQ(Junk(), 7u);
    // The entry is cleared on payment; left in place, it could be taken for the same Junk again.
    EXPECT_EQ(g_InvActiveListItems[1], 0);
    EXPECT_NE(PlayLog().find("junk_take n=7 no_room=1"), std::string::npos) << PlayLog();
    // The list stays open with no Junk entry left: nothing more is paid.
    for (int i = 0; i < 5; ++i) vn_loot_tick();
    EXPECT_EQ(Junk(), 7u);
}

// Ten entries fill the list, so there is no slot for a Junk entry and the 4 banked go to the
// counter during the hook, with no later tick or take.
TEST_F(Loot, ARewardListWithoutRoomPaysAtOnce) {
    BattleRewardSlot list[10];
    for (auto& e : list) e = {14, -1};
    vn_loot_state()->steal_bank = 4;
    VnHookRewards rewards{10, list};
    vn_hook_dispatch(VN_HOOK_BATTLE_REWARDS, &rewards);
    EXPECT_EQ(Junk(), 4u);
    EXPECT_EQ(vn_loot_state()->steal_bank, 0);
}

// A code of 0 after the steal hook means the steal got nothing, and under preset 0 that puts 2
// into the bank.
TEST_F(Loot, AnEmptyStealPaysTheTuningIntoTheBank) {
    vn_hook_dispatch(VN_HOOK_STEAL, nullptr);
    EXPECT_EQ(AddItem(0), 0);
    EXPECT_EQ(vn_loot_state()->steal_bank, 2);
    vn_hook_dispatch(VN_HOOK_STEAL, nullptr);
    // Item 14 also uses up the steal mark, which is why the Junk added next is not banked.
    EXPECT_EQ(AddItem(14), 14);  // another item is the game's business
    EXPECT_EQ(vn_loot_state()->steal_bank, 2);
    EXPECT_EQ(AddItem(20), 0);  // a Junk from a script or chest goes straight in
    EXPECT_EQ(Junk(), 1u);
    vn_loot_set_enabled(0);
    EXPECT_EQ(AddItem(20), 20);  // off: Junk stays an item
    EXPECT_EQ(Junk(), 1u);
}

struct HandinCase {
    const char* name;
    int mode;  // 0 Next gun, 1 All Junk
    int hollis;
    uint32_t junk;
    int32_t counted;  // the list length the game's count sees (0: the bag, unchanged)
};

// The module answers the count by pointing the game's item list at a scratch list and setting the
// limit to the number it offers. For the next gun that is the smaller of the counter and an amount
// that depends on the script variable: 280 gives 20, 300 gives 1, and a counter of 7 offers 7.
// With all Junk, 5000 is cut to 999.
TEST_F(Loot, TheHandInCountsFromTheCounterThroughTheScratchList) {
    const HandinCase cases[] = {
        {"next gun at 280", 0, 280, 50, 20},
        {"next gun at 300", 0, 300, 50, 1},
        {"next gun, little Junk", 0, 0, 7, 7},
        {"all junk", 1, 0, 5000, 999},
        {"empty counter", 0, 0, 0, 0},
    };
    for (const HandinCase& c : cases) {
        SCOPED_TRACE(c.name);
        vn_loot_reset_for_test();
        vn_loot_tick();
        vn_loot_state()->junk = c.junk;
        game_.ScriptVar48(static_cast<uint32_t>(c.hollis));
        ASSERT_EQ(vn_menu_control_row("Economy/Hollis hand-in", c.mode), 0);
        g_InvItemPtr = Inv().slots;
        g_InvSlotLimit = 10;
        int32_t value = 20, count = -1;
        int32_t* cells[2] = {&value, &count};
        vn_hook_dispatch(VN_HOOK_ITEM_COUNT, cells);
        if (c.counted == 0) {
            EXPECT_EQ(g_InvItemPtr, Inv().slots);
            EXPECT_EQ(g_InvSlotLimit, 10);
            continue;
        }
        EXPECT_NE(g_InvItemPtr, Inv().slots);
        EXPECT_EQ(g_InvSlotLimit, c.counted);
        // The script removes one: the list comes back and one Junk from the
        // counter lies in the bag for the game to take.
        VnHookInvCommand remove{1112, 20, 0};
        // The Junk moves rather than being copied: the counter goes down by one and the bag gains
        // one, so the game's own removal takes exactly what was paid.
        vn_hook_dispatch(VN_HOOK_INV_COMMAND, &remove);
        EXPECT_EQ(g_InvItemPtr, Inv().slots);
        EXPECT_EQ(g_InvSlotLimit, 10);
        EXPECT_EQ(Inv().slots[0], 20);
        EXPECT_EQ(Junk(), c.junk - 1);
        // A Junk left in the bag would make the module leave the next case's count to the game.
        Inv().slots[0] = 0;
    }
}

// Real Junk in slot 3 is enough for the module to stand back: the list pointer is unchanged, so
// the game counts the bag itself.
TEST_F(Loot, AHandInWithJunkInTheBagIsLeftToTheGame) {
    vn_loot_state()->junk = 50;
    Inv().slots[3] = 20;
    int32_t value = 20, count = -1;
    int32_t* cells[2] = {&value, &count};
    vn_hook_dispatch(VN_HOOK_ITEM_COUNT, cells);
    EXPECT_EQ(g_InvItemPtr, Inv().slots);
}

TEST_F(Loot, ABagFilledBetweenCountAndRemoveKeepsTheCounter) {
    vn_loot_state()->junk = 50;
    game_.ScriptVar48(280);
    int32_t value = 20, count = -1;
    int32_t* cells[2] = {&value, &count};
    vn_hook_dispatch(VN_HOOK_ITEM_COUNT, cells);
    ASSERT_EQ(g_InvSlotLimit, 20);
    for (int i = 0; i < 10; ++i) Inv().slots[i] = 14;  // filled meanwhile
    VnHookInvCommand remove{1112, 20, 0};
    // The counter goes down together with placing an item; with a full bag neither happens, and
    // the hand-in stays open for the next remove command.
    vn_hook_dispatch(VN_HOOK_INV_COMMAND, &remove);
    EXPECT_EQ(Junk(), 50u);  // no Junk placed, none taken from the counter
    for (int i = 0; i < 10; ++i) Inv().slots[i] = 0;
    vn_hook_dispatch(VN_HOOK_INV_COMMAND, &remove);  // room again: the hand-in goes on
    EXPECT_EQ(Junk(), 49u);
    EXPECT_EQ(Inv().slots[0], 20);
}

TEST_F(Loot, TheSweepTakesJunkAndBundlesFromBagAndTrunkInFreeField) {
    Inv().slots[0] = 20;
    Inv().slots[4] = 11;
    Inv().slots[12] = 20;  // past the bag limit: still swept
    Inv().storage[99] = 12;
    Inv().slots[5] = 14;
    vn_loot_tick();
    // One for each of the two Junk, 75 for item 11 and 150 for item 12 make 227.
    EXPECT_EQ(Junk(), 1u + 75 + 1 + 150);
    EXPECT_EQ(Inv().slots[0], 0);
    EXPECT_EQ(Inv().storage[99], 0);
    EXPECT_EQ(Inv().slots[5], 14);
    EXPECT_NE(PlayLog().find("bundle item=0x0B junk=75"), std::string::npos) << PlayLog();
    game_.Menu(true);  // not free: nothing swept
    Inv().slots[1] = 20;
    vn_loot_tick();
    EXPECT_EQ(Inv().slots[1], 20);
}

TEST_F(Loot, TakeOutJunkRefusesWhileOnAndFillsBagThenTrunkWhenOff) {
    vn_loot_state()->junk = 200;
    vn_take_out_junk();
    EXPECT_EQ(LastToast(), "Turn Junk economy off first (it would go back)");
    ASSERT_EQ(vn_menu_control_row("Economy/Junk economy", 0), 0);
    vn_loot_tick();
    EXPECT_EQ(LastToast(), "Junk economy off: 200 Junk kept (Workshop > Take out Junk)");
    EXPECT_EQ(vn_loot_state()->disabled, 1);
    Inv().slots[2] = 14;
    ASSERT_EQ(vn_menu_control_action("Economy/Take out Junk"), 0);
    // Nine free slots within the limit of ten plus a trunk of 100 take 109, and 200 - 109 = 91
    // stays.
    EXPECT_EQ(LastToast(), "109 Junk to the bag and trunk, 91 left in the counter");
    EXPECT_EQ(Inv().slots[0], 20);
    EXPECT_EQ(Inv().slots[2], 14);
    EXPECT_EQ(Inv().slots[10], 0);  // past the bag limit
    EXPECT_EQ(Inv().storage[99], 20);
    EXPECT_EQ(Junk(), 91u);
    game_.NoGame();
    vn_take_out_junk();
    EXPECT_EQ(LastToast(), "Load a game first");
}

TEST_F(Loot, CheckAndResetKeepWhatTheyMust) {
    VnLootPersistent st{};
    st.junk = 100000;
    EXPECT_NE(vn_save_check(&st), 0);
    st.junk = 500;
    st.preset = 5;
    st.disabled = 0xFE;
    st.steal_bank = 9;
    st.hits[3] = 2;
    st.rng = 77;
    st.rare_carry = 3;
    st.charm_left = 4;
    // Out-of-range settings are repaired, preset 5 to 1 and disabled 0xFE to 0; bank, hits and rng
    // are cleared, while rare_carry and charm_left stay.
    EXPECT_EQ(vn_save_check(&st), 0);
    EXPECT_EQ(st.preset, 1);
    EXPECT_EQ(st.disabled, 0);
    EXPECT_EQ(st.steal_bank, 0);
    EXPECT_EQ(st.hits[3], 0);
    EXPECT_EQ(st.rng, 0u);
    EXPECT_EQ(st.rare_carry, 3);
    EXPECT_EQ(st.charm_left, 4);
    st.preset = 2;
    // The reset keeps the record's own preset but takes disabled from the live switch: the record
    // held 0 here and comes back with 1.
    vn_loot_set_enabled(0);
    vn_save_reset(&st);
    EXPECT_EQ(st.junk, 0u);
    EXPECT_EQ(st.rare_carry, 0);
    EXPECT_EQ(st.preset, 2);
    EXPECT_EQ(st.disabled, 1);
}

// ---- Legacy records ---------------------------------------------------------

constexpr VnLootLegacyMasks kMasks = {0x12345678u, 0x0BADF00Du};

struct Legacy {
    uint8_t bytes[32] = {};
    // Stores the low byte first on any host, so 0x00050009 becomes 09 00 05 00.
    void Word(int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// The record starts with its tag, layout and Junk. The check word is the XOR of the stored values
// with a mask and follows the fields, so it moves from offset 12 to 16 to 20 as the layouts grow.
// Layout 1 with 1234 Junk (0x4D2) checks as 0x12345678 ^ 0x4D2 = 0x123452AA. The extension has a
// check of its own and can be spoiled separately.
Legacy Make(uint32_t layout, uint32_t junk, uint32_t packed, uint32_t extra, uint32_t ext, bool good, bool good_ext) {
    Legacy l;
    std::memcpy(l.bytes, "VNLT", 4);
    l.Word(4, layout);
    l.Word(8, junk);
    const uint32_t bad = good ? 0 : 1;
    switch (layout) {
    case 1: l.Word(12, junk ^ kMasks.main ^ bad); break;
    case 2:
        l.Word(12, packed);
        l.Word(16, junk ^ packed ^ kMasks.main ^ bad);
        break;
    default:
        l.Word(12, packed);
        l.Word(16, extra);
        l.Word(20, junk ^ extra ^ packed ^ kMasks.main ^ bad);
        l.Word(24, ext);
        l.Word(28, ext ^ kMasks.extension ^ (good_ext ? 0 : 1));
    }
    return l;
}

TEST_F(Loot, LegacyLayoutsGiveTheirFieldsOnlyUnderAGoodCheck) {
    vn_loot_set_legacy_masks_for_test(&kMasks);
    const uint32_t packed = 0x00050009;  // rare_carry 5, rare_dry 9
    const uint32_t extra = 0x01020033;   // disabled, preset 2, charm 0x33
    const uint32_t ext = 0x0704;         // permit_since 7, econ_since 4
    const struct {
        uint32_t layout;
        bool good, good_ext;
        int result;
        uint32_t junk;
        uint16_t rare_dry, charm;
        uint8_t preset, disabled, econ_since;
    } cases[] = {
        {1, true, true, 0, 1234, 0, 0, 0, 0, 0},
        {2, true, true, 0, 1234, 9, 0, 0, 0, 0},
        {3, true, true, 0, 1234, 9, 0x33, 2, 1, 0},
        {4, true, true, 0, 1234, 9, 0x33, 2, 1, 4},
        // A failed check is damage: refused, so the host keeps the bytes.
        {1, false, true, 1, 0, 0, 0, 0, 0, 0},
        {2, false, true, 1, 0, 0, 0, 0, 0, 0},
        {3, false, true, 1, 0, 0, 0, 0, 0, 0},
        {4, true, false, 1, 0, 0, 0, 0, 0, 0},
        // An unknown layout reads as nothing kept.
        {9, true, true, 0, 0, 0, 0, 0, 0, 0},
    };
    // A spoiled extension refuses the whole layout 4 record, main fields included. In layout 3 the
    // extension bytes are present but not read, so econ_since stays 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout) + (c.good ? "" : " bad") + (c.good_ext ? "" : " bad ext"));
        const Legacy l = Make(c.layout, 1234, packed, extra, ext, c.good, c.good_ext);
        VnLootPersistent st{};
        st.preset = 1;
        EXPECT_EQ(vn_save_upgrade(&st, l.bytes, sizeof l.bytes, 0) != 0 ? 1 : 0, c.result);
        EXPECT_EQ(st.junk, c.junk);
        EXPECT_EQ(st.rare_dry, c.rare_dry);
        EXPECT_EQ(st.charm_left, c.charm);
        EXPECT_EQ(st.econ_since, c.econ_since);
        if (c.result == 0 && (c.layout == 3 || c.layout == 4)) {
            EXPECT_EQ(st.preset, c.preset);
            EXPECT_EQ(st.disabled, c.disabled);
            EXPECT_EQ(st.rare_carry, 5);
        }
    }
    EXPECT_NE(testenv::ReadText(dir_ / "vn_mods.log").find("legacy loot record refused"), std::string::npos);
    // The named masks are not the injected ones: a record made with those fails.
    vn_loot_set_legacy_masks_for_test(nullptr);
    const Legacy l = Make(1, 5, 0, 0, 0, true, true);
    VnLootPersistent st{};
    EXPECT_NE(vn_save_upgrade(&st, l.bytes, sizeof l.bytes, 0), 0);
    // Too short, a newer old version, a counter past the cap.
    EXPECT_NE(vn_save_upgrade(&st, l.bytes, 31, 0), 0);
    EXPECT_NE(vn_save_upgrade(&st, l.bytes, 32, 1), 0);
    vn_loot_set_legacy_masks_for_test(&kMasks);
    // Its check is good, so the refusal comes from the amount: 100000 is above 99999.
    const Legacy big = Make(1, 100000, 0, 0, 0, true, true);
    EXPECT_NE(vn_save_upgrade(&st, big.bytes, 32, 0), 0);
}

TEST_F(Loot, ALoadedSaveDecidesTheSwitchAndTheTickToastsTheChange) {
    vn_loot_state()->disabled = 1;
    vn_loot_state()->junk = 12;
    // The save callback sets the switch and writes the log line; the toast waits for the next
    // tick, which finds off where SetUp's tick noted on.
    vn_on_save_read(nullptr, nullptr);
    EXPECT_EQ(vn_loot_enabled(), 0);
    EXPECT_NE(testenv::ReadText(dir_ / "vn_mods.log").find("save loaded: Junk 12, preset Relaxed, economy off"),
              std::string::npos);
    vn_loot_tick();
    EXPECT_EQ(LastToast(), "Junk economy off: 12 Junk kept (Workshop > Take out Junk)");
    EXPECT_EQ(vn_loot_handin_blocked(), 0);
}

}  // namespace
}  // namespace loottest
