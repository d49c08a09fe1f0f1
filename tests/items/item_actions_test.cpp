// What the item screens do with a chosen item: pick rules and selectable
// masks, using, equipping armour with its bag slots, modification moves and
// tool actions, and ammunition moves.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "battle/battle_commands.h"
#include "inventory_fixture.h"
#include "item/item_actions.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/widget.h"
#include "menu/widget.h"
#include "save/save.h"
#include "save_screen_probe.h"

namespace invtest {
namespace {

// Checks the inventory screen's rules by building a small bag directly, calling one screen
// function and comparing the global state it leaves behind. Each test starts with an empty battle
// command stack, no menu result, an empty widget pool and a player at 100 of 100 hp. Hook calls
// made by the inventory code are collected in `hooks`, and a test can set `answer` to play the
// part of a mod. Moves between two items need a fixed order: fill the slots, remember both
// selections, check the move, then carry it out. Refusals are tested by showing that bag, records
// and command stack stay as they were.
class ItemActionsTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        g_BattleCmdStackTop = 0;
        g_MenuCommandResult = 0;
        g_MenuEquipMode = 0;
        MenuWidget_InitPool();
        g_InvCompareLeftItem = g_InvCompareRightItem = nullptr;
        Ilka().max_hp = 100;
        Ilka().current_hp = 100;
        // The id is recorded before `answer` is asked, so `hooks` keeps the call order even for
        // hooks that no test answers. With no `answer` set the result is 0, which lets the game go
        // on by its own rules.
        hook = [this](int32_t id, void* payload) {
            hooks.push_back(id);
            return answer ? answer(id, payload) : 0;
        };
    }

    // An armour instance with modification codes `codes` in bag slot `slot`.
    static ItemDataRecord& Armour(int32_t n, int32_t slot, std::vector<uint8_t> codes, int32_t tail = 3) {
        // Record n appears in the bag as code 256 + n, so the number of the record and the slot
        // that shows it can be chosen apart from each other.
        ItemDataRecord& r = Instance(n, kVest, slot);
        r.tailCount = static_cast<uint8_t>(tail);
        // Only the first codes.size() entries are overwritten, and `tail` is set separately from
        // them. The codes must fit into tailData, and a tail longer than the list exposes entries
        // left as Instance made them.
        std::copy(codes.begin(), codes.end(), r.tailData);
        return r;
    }
    static ItemDataRecord& Gun(int32_t n, int32_t slot, int32_t ammo, std::vector<uint8_t> codes = {}, int32_t tail = 3) {
        ItemDataRecord& r = Instance(n, kPistol, slot);
        r.ammo = static_cast<uint16_t>(ammo);
        r.tailCount = static_cast<uint8_t>(tail);
        std::copy(codes.begin(), codes.end(), r.tailData);
        return r;
    }
    // Selection 0 is the side a move starts from and selection 1 the side it goes to in the calls
    // that pass 0 as their first argument. The bag is made the active list first because both
    // numbers are meant as bag slots.
    static void Remember(int32_t first, int32_t second) {
        Inv_SelectActiveList(0);
        Inv_RememberSelection(0, first);
        Inv_RememberSelection(1, second);
    }
    // Returns a copy of the whole array, including slots past the current limit, so a later
    // comparison also finds an item that slipped beyond the usable length.
    static std::vector<int16_t> BagNow() { return {Bag(), Bag() + kBagSlots}; }
    // Widgets and notices opened by a test are cleared before the base fixture goes, so they
    // cannot count in the next test.
    void TearDown() override {
        MenuWidget_InitPool();
        InventoryTest::TearDown();
    }
    // The refusal notices (message 7) open now.
    static int32_t Notifications() {
        int32_t n = 0;
        for (const savescreen::ShownDialog& d : savescreen::OpenDialogs()) {
            // The && chain binds tighter than ?:, so a dialog adds 1 only when its kind and both
            // message numbers match.
            n += d.kind == savescreen::kNotification && d.m1 == 7 && d.m2 == 0 ? 1 : 0;
        }
        return n;
    }

    std::vector<int32_t> hooks;
    std::function<int(int32_t, void*)> answer;
};

TEST_F(ItemActionsTest, MeleeWeaponsArePickableOnlyWhileAnotherRemains) {
    Instance(0, kKnife, 0);
    Bag()[1] = kTonic;
    EXPECT_EQ(Inv_IsSlotSelectable(0), 0);  // the only melee weapon
    EXPECT_EQ(Inv_IsSlotSelectable(1), 1);
    EXPECT_EQ(Inv_IsSlotSelectable(2), 1);   // empty
    EXPECT_EQ(Inv_IsSlotSelectable(99), 1);  // outside
    // With a second knife in the bag, picking either one still leaves a melee weapon, so both
    // slots become pickable.
    Instance(1, kKnife, 2);
    EXPECT_EQ(Inv_IsSlotSelectable(0), 1);
    EXPECT_EQ(Inv_IsSlotSelectable(2), 1);
    // The equipped weapon and a locked item never.
    Ilka().equipped_weapon_slot = 2;
    EXPECT_EQ(Inv_IsSlotSelectable(2), 0);
    // Slot 0 holds code 256, which names record 0, so the lock is set on the record and not on the
    // bag entry.
    Inv().equipment[0].flags |= ITEM_FLAG_LOCKED;
    EXPECT_EQ(Inv_IsSlotSelectable(0), 0);
}

// Bit n of the mask stands for bag slot n. The recovery item is in slot 0 (0x1), the varied item
// in slot 1 (0x2), and the optional armour in slot 2 is there only to be found, as its bit stays
// clear in each row. At 99 hp both items qualify and give 0x3; at 100 hp the recovery item drops
// out and 0x2 is the most a row expects.
TEST_F(ItemActionsTest, SelectableMaskFollowsUseFlagsHpAndWhatTheBagHolds) {
    // Base items: 7 a recovery item, 3 a usable of the given effect.
    ItemDataRecord recovery = MakeRecord(7, 10);
    recovery.flags = ITEM_FLAG_FIELD_USE | ITEM_FLAG_BATTLE_USE;
    Base(7, recovery);
    struct Case {
        const char* what;
        int32_t effect;  // of the kind-10 item in slot 1
        bool armour;     // an armour in the bag
        bool gun;        // a firearm in the override list
        int32_t equipMode;
        int32_t battle;
        int32_t hp;
        uint32_t bagBits;
    };
    const Case cases[] = {
        {"plain, armour effect, no armour", 12, false, false, 0, 0, 100, 0x0},
        {"plain, armour effect, armour held", 12, true, false, 0, 0, 100, 0x2},
        {"plain, gun effect, no gun", 5, false, false, 0, 0, 100, 0x0},
        {"plain, gun effect, gun in override", 5, false, true, 0, 0, 100, 0x2},
        {"hp below max: recovery selectable", 1, false, false, 0, 0, 99, 0x3},
        {"equipment screen: effect 2 never", 2, false, false, 1, 0, 100, 0x0},
        {"plain list: effect 2", 2, false, false, 0, 0, 100, 0x2},
        {"equipment screen ignores presence", 12, false, false, 2, 0, 100, 0x2},
        {"battle: battle flag only", 1, false, false, 0, 1, 50, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(Bag(), 0, sizeof(int16_t) * kBagSlots);
        ItemDataRecord usable = MakeRecord(kTonic, 10);
        usable.flags = ITEM_FLAG_FIELD_USE;
        // The use effect is written through its byte offset, 14, in the record. If the record's
        // layout changes, this write has to move with it.
        reinterpret_cast<uint8_t*>(&usable)[14] = static_cast<uint8_t>(c.effect);
        Base(kTonic, usable);
        Bag()[0] = 7;
        Bag()[1] = kTonic;
        if (c.armour) Instance(0, kVest, 2);
        int16_t storage[4] = {0, 0, 0, 0};
        // The gun is put into the last of the four entries as a plain item code, so the search has
        // to reach the end of the list and accept a base item as well as an instance.
        if (c.gun) storage[3] = kPistol;
        Inv_SetActiveListOverride(storage, 4);
        Inv_SelectActiveList(1);  // the override list stays selected
        g_MenuEquipMode = c.equipMode;
        g_MenuBattleEquipMode = c.battle;
        Ilka().current_hp = static_cast<uint16_t>(c.hp);
        // The vector keeps growing over the rows; without clearing it the check for exactly one
        // rebuild hook would fail from the second row on.
        hooks.clear();
        Inv_RebuildSelectableMask();
        EXPECT_EQ(hooks, std::vector<int32_t>{VN_HOOK_INVENTORY_REBUILD});
        // The mask describes the bag although the override list is the selected one. The next
        // check shows that the rebuild leaves that selection in place.
        EXPECT_EQ(g_InvSelectionBitStorage[0], c.bagBits);
        EXPECT_EQ(g_InvItemPtr, storage);
        // The override points at `storage`, which ends with this pass of the loop, so the active
        // list is reset while the array still exists.
        Inv_ResetActiveList();
    }
}

// The bag holds gun, 512, 513, gun in slots 0 to 3, and the other list holds 512, a gun and an
// empty entry. The function returns the number of marks over both lists and leaves them in two
// separate bit sets, one for each list.
TEST_F(ItemActionsTest, PartnersShareTheAmmunitionCategoryAcrossBothLists) {
    Gun(0, 0, 0);            // kind 3, category 1
    Bag()[1] = 512;          // loose category 1 (kind 19)
    Bag()[2] = 513;          // loose category 2 (kind 20)
    Gun(1, 3, 0);            // another kind-3 gun
    int16_t storage[3] = {512, static_cast<int16_t>(256 + 2), 0};
    Inv().equipment[2] = *Item_LookupBaseData(kPistol - 1);
    Inv_SetActiveListOverride(storage, 3);
    Inv_SelectActiveList(0);
    // A gun's partners are the ammunition records of its category.
    EXPECT_EQ(Inv_BuildCompatibleWeaponBitset(0), 2);
    // Slot 1 holds 512, of the gun's category. Slot 2 holds 513 of another category, and slot 3 is
    // a gun, which is no partner for a gun, so only bit 1 is set.
    EXPECT_EQ(g_InvSelectionBitStorage[0], 0x2u);
    EXPECT_EQ(g_InvStorageSelectionBits[0], 0x1u);
    // An ammunition record's partners: guns and records of its category.
    EXPECT_EQ(Inv_BuildCompatibleWeaponBitset(1), 4);
    // Bits 0 and 3 are the two guns. The source's own slot 1 is left out, while the same code 512
    // in the other list is marked, which makes 2 + 2 = 4 partners.
    EXPECT_EQ(g_InvSelectionBitStorage[0], 0x9u);
    EXPECT_EQ(g_InvStorageSelectionBits[0], 0x3u);
    EXPECT_EQ(g_InvItemPtr, Bag());
    // Walking the marks: the next one in the list, then the other list.
    int32_t flag = 0, index = 0;
    // The search starts after `index`, so the mark on slot 0 is passed over and slot 3 is found. A
    // flag of 0 means the result lies in the list the search began in.
    EXPECT_EQ(Inv_InitSlotDisplay(&flag, &index), 3);
    EXPECT_EQ(flag, 0);
    Inv_SelectActiveList(0);
    // Removes the bag's marks and leaves those of the other list, so the next search has to cross
    // over. The returned 0 is then an index in that other list, which only the flag of 1 tells.
    Inv_ClearSelectionBitset();
    index = 4;
    EXPECT_EQ(Inv_InitSlotDisplay(&flag, &index), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(g_InvItemPtr, Bag());
    // A source outside the list or empty marks nothing and changes nothing.
    const uint32_t before = g_InvStorageSelectionBits[0];
    // Slot 10 is just past the ten base slots and slot 4 is empty. Both return 0 before the marks
    // of the previous call are cleared, so a caller must look at the count before it trusts the
    // bits.
    EXPECT_EQ(Inv_BuildCompatibleWeaponBitset(10), 0);
    EXPECT_EQ(Inv_BuildCompatibleWeaponBitset(4), 0);
    EXPECT_EQ(g_InvStorageSelectionBits[0], before);
}

TEST_F(ItemActionsTest, UsingAnItemInBattlePushesTheUseAndTakesTheItem) {
    Bag()[4] = kTonic;
    g_MenuBattleEquipMode = 1;
    Inv_BuildEquipSlotDisplay(4);
    EXPECT_EQ(g_MenuCommandResult, kTonic + kMenuResultItemBase);
    ASSERT_EQ(g_BattleCmdStackTop, 1);
    EXPECT_EQ(g_BattleCmdStack[0].opcode, 0);
    // The command keeps both the item and its slot, because undo has to put the tonic back into
    // slot 4 and not into the first free slot.
    EXPECT_EQ(g_BattleCmdStack[0].payload.inventory_restore.item_id, kTonic);
    EXPECT_EQ(g_BattleCmdStack[0].payload.inventory_restore.slot_index, 4);
    EXPECT_EQ(Bag()[4], 0);
    BattleCmd_UndoPending();
    EXPECT_EQ(Bag()[4], kTonic);
}

// The pushed use records what was taken: nothing when a mod kept the item,
// and then its undo gives nothing back.
TEST_F(ItemActionsTest, UsingAnItemInBattleThatAModKeepsRecordsNothingTaken) {
    struct Case {
        const char* what;
        int remove_answer;  // 0: the removal hook is not answered
        int32_t remove_result;
        int guard_answer;
        int16_t recorded;   // the item the use says it took
        int16_t left;       // bag slot 4 while the item is in use
    };
    const Case cases[] = {
        {"no mod", 0, 0, 0, kTonic, 0},
        {"the equipment guard keeps it", 0, 0, 1, 0, kTonic},
        {"a mod keeps it", 1, 0, 0, 0, kTonic},
        {"a mod takes one of its stack", 1, kTonic, 0, kTonic, kTonic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run again for each row so that the command stack is empty and the bag fresh; otherwise
        // the expected stack height of 1 would hold only for the first row.
        SetUp();
        Bag()[4] = kTonic;
        g_MenuBattleEquipMode = 1;
        answer = [&c](int32_t id, void* payload) {
            if (id == VN_HOOK_ITEM_REMOVE && c.remove_answer != 0) {
                // The result names the item that was taken, 0 meaning none, and is written only
                // when the hook is answered. The second row shows that the equipment guard alone
                // can keep the item as well.
                static_cast<VnHookItemRemove*>(payload)->result = c.remove_result;
                return c.remove_answer;
            }
            return id == VN_HOOK_EQUIPMENT_GUARD ? c.guard_answer : 0;
        };
        Inv_BuildEquipSlotDisplay(4);
        EXPECT_EQ(g_MenuCommandResult, kTonic + kMenuResultItemBase);
        ASSERT_EQ(g_BattleCmdStackTop, 1);
        EXPECT_EQ(g_BattleCmdStack[0].payload.inventory_restore.item_id, c.recorded);
        EXPECT_EQ(BattleCmd_LastItemKept(), c.recorded == 0 ? 1 : 0);
        EXPECT_EQ(Bag()[4], c.left);
        // The mod is removed before the undo, so its answers affect only the use and not the
        // giving back.
        answer = nullptr;
        BattleCmd_UndoPending();
        EXPECT_EQ(Bag()[4], kTonic);
        // A kept item gives 1 because undo returns nothing, and a taken item gives 1 because it
        // comes back. In the stack row slot 4 still shows the tonic when undo returns another, so
        // 2 are counted.
        EXPECT_EQ(Inv_CountByValue(kTonic), c.recorded == 0 || c.left == 0 ? 1 : 2);
    }
}

TEST_F(ItemActionsTest, UsingAnItemInTheFieldFollowsItsUseEffect) {
    struct Case {
        int32_t effect;
        bool used;  // on the player, taken from the bag and the masks rebuilt
    };
    // Of the effects tried, only 1 is applied to the player on the spot. The others leave the item
    // in the bag, call no use hook and do not rebuild the masks.
    const Case cases[] = {{1, true}, {2, false}, {4, false}, {12, false}, {3, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        ItemDataRecord usable = MakeRecord(kTonic, 10);
        usable.flags = ITEM_FLAG_FIELD_USE;
        reinterpret_cast<uint8_t*>(&usable)[14] = static_cast<uint8_t>(c.effect);
        Base(kTonic, usable);
        Bag()[3] = kTonic;
        std::vector<int32_t> used;
        hooks.clear();
        answer = [&](int32_t id, void* payload) {
            if (id == VN_HOOK_ITEM_USE) used.push_back(*static_cast<int32_t*>(payload));
            return 0;
        };
        Inv_BuildEquipSlotDisplay(3);
        EXPECT_EQ(Bag()[3] == 0, c.used);
        EXPECT_EQ(used, c.used ? std::vector<int32_t>{kTonic} : std::vector<int32_t>{});
        EXPECT_EQ(std::count(hooks.begin(), hooks.end(), VN_HOOK_INVENTORY_REBUILD), c.used ? 1 : 0);
        // Outside battle even a used item pushes no command, so there is nothing for a battle undo
        // to give back.
        EXPECT_EQ(g_BattleCmdStackTop, 0);
    }
}

TEST_F(ItemActionsTest, SwapViewMarksAndModifiedItemCounts) {
    Gun(0, 0, 0, {3}, 1);       // equipped: never
    Gun(1, 1, 0, {}, 0);         // no modifications
    Bag()[2] = kTonic;
    Instance(2, kKnife, 3);      // the only melee weapon: never
    Armour(3, 4, {8}, 1);
    Inv().equipment[3].flags = ITEM_FLAG_NO_STORAGE;  // flags from 0x20 up: never
    Ilka().equipped_weapon_slot = 0;
    Inv_SortSlotsByPriority();
    // Empty entries count as pickable.
    EXPECT_EQ(g_InvSelectionBitStorage[0], 0x3E6u);

    int16_t storage[2] = {static_cast<int16_t>(256 + 4), 0};
    // The stored gun gets its own record, a copy of record 0 with its modification. It therefore
    // counts as a modified gun without being the equipped one, which the bag's modified gun is.
    Inv().equipment[4] = Inv().equipment[0];
    Inv_SetActiveListOverride(storage, 2);
    Inv_SelectActiveList(1);
    struct Case {
        uint32_t mask;
        int32_t expected;
    };
    const Case cases[] = {
        {1u << 3, 1},                 // the bag's gun and the stored one
        {(1u << 3) | 0x100u, 0},      // the bag only
        {(1u << 3) | (1u << 9) | 0x100u, 1},
        {1u << 9, 0},
        {1u << 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Inv_SetupSlotDisplay(c.mask), c.expected) << std::hex << c.mask;
        // Counting may look into either list, but must leave the override selected, since the
        // screen goes on reading through this pointer.
        EXPECT_EQ(g_InvItemPtr, storage);
    }
}

TEST_F(ItemActionsTest, OpeningTheInventoryMenuSetsTheModeAndSelectsTheBag) {
    int16_t storage[2] = {};
    Inv_SetActiveListOverride(storage, 2);
    // The override is selected first, so that the later check for the bag proves that opening the
    // menu switched the list.
    Inv_SelectActiveList(1);
    Inv_OpenIlkaItemList(1);
    EXPECT_EQ(Menu_GetBattleEquipMode(), 1);
    EXPECT_EQ(g_InvItemPtr, Bag());
    Inv_OpenIlkaItemList(0);
    EXPECT_EQ(Menu_GetBattleEquipMode(), 0);
}

TEST_F(ItemActionsTest, TheListUnderTheCursorNamesTheEntry) {
    MenuWidget_InitPool();
    EXPECT_EQ(Inv_FetchSelectedInventoryItem(), -1);  // no list open
    Bag()[2] = kTonic;
    Bag()[5] = kTonic;
    Bag()[7] = kWrench;
    // The filter drops the wrench, so the packed list is slot 2, then slot 5. With a list base of
    // 13 the cursor counts packed entries, and row 1 gives bag slot 5.
    Inv_BuildFilteredPackedList(1u << ITEM_KIND_USABLE);
    MenuWidgetNode* list = MenuWidget_AllocNode(nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    list->mode = kMenuWidgetModeList;
    list->selected_base = 13;
    list->grid_width = 1;
    list->cursor_y = 1;
    EXPECT_EQ(Inv_FetchSelectedInventoryItem(), 5);
    // List 1 over the bag: the entry under its cursor goes.
    list->selected_base = 1;
    // With base 1 the row is the bag slot itself, with no packed list between, so row 7 drops the
    // wrench. The packed list is not rebuilt and must not matter here.
    list->cursor_y = 7;
    Inv_DropCurrentSelectionItem();
    EXPECT_EQ(Bag()[7], 0);
    EXPECT_EQ(Bag()[5], kTonic);
    MenuWidget_InitPool();
}

// Bag: ten base slots and those of the armour equipped in slot 0.
struct EquipCase {
    const char* what;
    std::vector<uint8_t> current;  // codes of the equipped armour
    std::vector<uint8_t> chosen;   // codes of the armour in slot 1
    int32_t filled;                // the bag's last slots filled with tonics
    // The result of the equip call: 1 when the armour was changed, 0 when it was refused.
    int32_t expected;
};

// Codes 9 and 10 add 2 and 4 slots to the base ten. In the first row 14 slots hold two armours and
// 11 tonics; 13 items do not fit into 12 slots, so the change is refused. With 10 tonics there are
// exactly 12 items and it succeeds. In the last row 0x21 and 1 give no slots, and the codes after
// the first bag-slot code are ignored, so it is again 14 to 12.
TEST_F(ItemActionsTest, EquippingArmourKeepsTheBagOrChangesNothing) {
    const EquipCase cases[] = {
        {"4 to 2 slots, one free", {10}, {9}, 11, 0},
        {"4 to 2 slots, two free", {10}, {9}, 10, 1},
        {"4 to none, three free", {10}, {}, 9, 0},
        {"2 to 4 slots, bag full", {9}, {10}, 10, 1},
        {"the first bag-slot code counts", {0x21, 10, 8}, {1, 9, 10}, 10, 1},
    };
    for (const EquipCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(Bag(), 0, sizeof(int16_t) * kBagSlots);
        g_BattleCmdStackTop = 0;
        ItemDataRecord& current = Armour(0, 0, c.current);
        Armour(1, 1, c.chosen);
        Ilka().equipped_armor_slot = 0;
        // Writing the equipped slot directly does not update the bonus, so it is set here by hand.
        // It has to come before the slot limit is read, or the bag would be filled for the wrong
        // length.
        g_InvBonusSlotCount = Inv_ArmourBagSlots(&current);
        // The free slots lie before the filled ones, so that a compaction
        // would move items.
        const int32_t length = Inv_GetIlkaSlotLimit();
        // For example, length 14 with 10 tonics fills slots 4 to 13 and leaves 2 and 3 free.
        // Shrinking to 12 then has to move the tonics from slots 12 and 13 forward.
        for (int32_t i = length - c.filled; i < length; ++i) Bag()[i] = kTonic;
        Inv_SelectActiveList(0);
        // The equip call takes an index into this packed list and not a bag slot. Both armours
        // come first in the bag, so here index 1 happens to be slot 1 too.
        Inv_BuildFilteredPackedList(1u << ITEM_KIND_ARMOR);
        const std::vector<int16_t> before = BagNow();

        EXPECT_EQ(Inv_GetSlotItemData(1), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(BagNow(), before);
            EXPECT_EQ(Ilka().equipped_armor_slot, 0);
            EXPECT_EQ(g_BattleCmdStackTop, 0);
        } else {
            EXPECT_EQ(Ilka().equipped_armor_slot, 1);
            ASSERT_EQ(g_BattleCmdStackTop, 1);
            EXPECT_EQ(g_BattleCmdStack[0].opcode, 3);
            // The command points at the armour worn before the change, which is what an undo has
            // to put back on.
            EXPECT_EQ(BattleCmd_GetEquipRecord(g_BattleCmdStack[0]), &current);
            // Nothing is lost: the same items, none past the new length.
            std::vector<int16_t> a = before, b = BagNow();
            // Compaction may change the order, so both bags are compared sorted. Empty slots are
            // sorted along, which makes a lost or doubled item show up.
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b);
            const int32_t shorter = 10 + Inv_ArmourBagSlots(&Inv().equipment[1]);
            for (int32_t i = shorter; i < kBagSlots; ++i) EXPECT_EQ(Bag()[i], 0) << i;
        }
        EXPECT_EQ(g_InvPendingCompactCount, 0);
    }
}

TEST_F(ItemActionsTest, EquippingNeedsAnArmourOfThePackedList) {
    Bag()[0] = kTonic;
    Armour(1, 1, {});
    // Usable items are let into the list on purpose: index 0 is then a valid entry holding a
    // tonic, and its refusal comes from the kind check and not from the range check.
    Inv_BuildFilteredPackedList((1u << ITEM_KIND_ARMOR) | (1u << ITEM_KIND_USABLE));
    const std::vector<int16_t> before = BagNow();
    for (int32_t i : {-1, 2, 50, 0}) {  // outside the packed list, then a tonic
        EXPECT_EQ(Inv_GetSlotItemData(i), 0) << i;
        EXPECT_EQ(Ilka().equipped_armor_slot, -1);
    }
    EXPECT_EQ(BagNow(), before);
    EXPECT_EQ(g_BattleCmdStackTop, 0);
    EXPECT_EQ(Inv_GetSlotItemData(1), 1);
    EXPECT_EQ(Ilka().equipped_armor_slot, 1);
}

// A modification move from the item in slot 0 onto the item in slot 1.
struct ModCase {
    const char* what;
    std::vector<uint8_t> source;
    std::vector<uint8_t> target;
    int32_t targetTail;
    int32_t m;
    int32_t status;
    std::vector<uint8_t> targetAfter;  // after the tool action (when status 1)
};

// The low 5 bits of a code are its effect, and an effect of 0 means a free place, so 0x40 is free.
// The bits above form the family: 0x43 and 0x45 both give 2, so one replaces the other even when a
// free place comes earlier, while 0x25 gives 1 and is left alone. Status 1 means the code can be
// placed, 3 that there is no place and 4 that the target already has this code.
TEST_F(ItemActionsTest, ModificationMovesPlaceCodesByOneRule) {
    const ModCase cases[] = {
        {"no slots", {3}, {}, 0, 0, 3, {}},
        {"same code held", {3}, {0, 3}, 2, 0, 4, {}},
        {"first free slot", {3}, {5, 0, 0}, 3, 0, 1, {5, 3, 0}},
        {"free means low 5 bits 0", {3}, {5, 0x40}, 2, 0, 1, {5, 3}},
        {"levelled replaces its family first", {0x43}, {0, 0x45}, 2, 0, 1, {0, 0x43}},
        {"levelled, other family, free slot", {0x43}, {0x25, 0}, 2, 0, 1, {0x25, 0x43}},
        {"no place", {3}, {5, 6}, 2, 0, 3, {}},
        {"levelled, full, no family", {0x43}, {5, 0x26}, 2, 0, 3, {}},
    };
    for (const ModCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful move uses up the wrench, so each row needs a new one.
        Bag()[5] = kWrench;
        Gun(0, 0, 0, c.source, 2);
        ItemDataRecord& target = Gun(1, 1, 0, c.target, c.targetTail);
        Remember(0, 1);
        EXPECT_EQ(Inv_CheckItemEquippable(0, c.m), c.status);
        if (c.status != 1) continue;
        ASSERT_EQ(Inv_TransferItemBetweenLists(0, c.m, 0, 0), 1);
        EXPECT_EQ(std::vector<uint8_t>(target.tailData, target.tailData + c.targetAfter.size()), c.targetAfter);
        EXPECT_EQ(Bag()[5], 0);  // the tool was used up
        EXPECT_EQ(Bag()[0], 0);  // and the source consumed
        // A record with icon 0 is free for reuse. Clearing only the bag slot would leave the
        // record occupied with nothing pointing to it.
        EXPECT_EQ(Inv().equipment[0].iconId, 0);
    }
}

// A move consumes its source, so moving from the worn armour costs its bag slots: 14 shrinks to 10
// and needs 4 free slots. When the target is worn, only the difference counts: 0x48 replaces 0x4A
// of the same family, 14 becomes 11, and 3 free slots are enough. Without room the status is 0 if
// the moved code itself changes the bag slots, and 5 if the worn source would be lost by moving
// something else or everything.
TEST_F(ItemActionsTest, MovingFromOrOntoTheEquippedArmourKeepsTheBag) {
    struct Case {
        const char* what;
        bool sourceEquipped;  // else the target is
        std::vector<uint8_t> source;
        std::vector<uint8_t> target;
        int32_t m;
        int32_t freeSlots;
        int32_t status;
    };
    const Case cases[] = {
        {"moving the 4-slot code, room", true, {10, 3}, {0}, 0, 4, 1},
        {"moving the 4-slot code, no room", true, {10, 3}, {0}, 0, 3, 0},
        {"moving another code, no room", true, {10, 3}, {0}, 1, 3, 5},
        {"everything, no room", true, {10, 3}, {0}, -1, 3, 5},
        {"target 4 slots gets a 1-slot code in place of it, 3 free", false, {0x48}, {0x4A, 0}, 0, 3, 1},
        {"target 4 slots gets a 1-slot code in place of it, 2 free", false, {0x48}, {0x4A, 0}, 0, 2, 0},
        {"target without bag slots needs none", false, {8}, {0}, 0, 0, 1},
        {"a levelled code replaces the target's 4-slot code, 3 free", false, {0x23}, {0x2A, 0}, 0, 3, 0},
        {"a levelled code replaces the target's 4-slot code, 4 free", false, {0x23}, {0x2A, 0}, 0, 4, 1},
        {"a 1-slot code beside the target's 4-slot code needs none", false, {8}, {10, 0}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(Bag(), 0, sizeof(int16_t) * kBagSlots);
        Armour(0, 0, c.source, 2);
        Armour(1, 1, c.target, 2);
        const int32_t equipped = c.sourceEquipped ? 0 : 1;
        Ilka().equipped_armor_slot = static_cast<int8_t>(equipped);
        g_InvBonusSlotCount = Inv_ArmourBagSlots(&Inv().equipment[equipped]);
        const int32_t length = Inv_GetIlkaSlotLimit();
        // Slots 0 and 1 hold the armours, so filling starts at 2. With 14 slots and 3 to be free,
        // slots 2 to 10 get tonics and 11 to 13 stay empty.
        for (int32_t i = 2; i < length - c.freeSlots; ++i) Bag()[i] = kTonic;
        Remember(0, 1);
        EXPECT_EQ(Inv_CheckItemEquippable(0, c.m), c.status);
        // The check works out whether the bag could shrink, but must not leave a compaction
        // pending, because the player may still decline the move.
        EXPECT_EQ(g_InvPendingCompactCount, 0);
    }
}

TEST_F(ItemActionsTest, ToolActionsRefuseOnGuardsAndBadIndicesAndChangeNothing) {
    Bag()[5] = kWrench;
    Gun(0, 0, 0, {3}, 2);
    Gun(1, 1, 0, {0, 0}, 2);
    const std::vector<int16_t> bag = BagNow();
    // Copies of the records and not references, so that they keep the state from before the calls.
    const ItemDataRecord a = Inv().equipment[0], b = Inv().equipment[1];
    auto unchanged = [&] {
        EXPECT_EQ(BagNow(), bag);
        EXPECT_EQ(std::memcmp(&Inv().equipment[0], &a, sizeof a), 0);
        EXPECT_EQ(std::memcmp(&Inv().equipment[1], &b, sizeof b), 0);
    };
    struct Case {
        const char* what;
        int32_t first, second, which, m;
        int32_t guardKind;  // the guard kind answered (-1 none)
        int32_t notifications;
    };
    // Only a refusal by a guard opens a notice; bad indices are refused silently. Slot 10 is past
    // the base bag, slot 7 is empty, and with a tail of 2 the modification indices are 0 and 1.
    const Case cases[] = {
        {"selection guard", 0, 1, 0, 0, 2, 1},
        {"record guard", 0, 1, 0, 0, 1, 1},
        {"remembered index outside", 0, 10, 0, 0, -1, 0},
        {"remembered index empty", 0, 7, 0, 0, -1, 0},
        {"selection above 1", 0, 1, 2, 0, -1, 0},
        {"modification index past the tail", 0, 1, 0, 2, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closes the notice of the row before, as the count covers whatever is still open.
        MenuWidget_InitPool();
        answer = [&](int32_t id, void* payload) {
            return id == VN_HOOK_EQUIPMENT_GUARD && static_cast<VnHookEquipmentGuard*>(payload)->kind == c.guardKind;
        };
        Remember(c.first, c.second);
        EXPECT_EQ(Inv_TransferItemBetweenLists(c.which, c.m, 0, 0), 0);
        EXPECT_EQ(Notifications(), c.notifications);
        unchanged();
        if (c.guardKind < 0) {
            EXPECT_EQ(Inv_CheckItemEquippable(c.which, c.m), 0);
        }
    }
    // Allowed: the hooks come in their order, the transfer is told.
    answer = nullptr;
    hooks.clear();
    VnHookToolTransfer told{};
    answer = [&](int32_t id, void* payload) {
        // The payload is copied during the call, because the pointer need not be valid once the
        // hook has returned.
        if (id == VN_HOOK_TOOL_TRANSFER) told = *static_cast<VnHookToolTransfer*>(payload);
        return 0;
    };
    Remember(0, 1);
    EXPECT_EQ(Inv_TransferItemBetweenLists(0, 0, 0, 5), 1);
    // Only the first four hooks are compared, since the removals that follow may call more. The
    // guard is asked before the transfer is announced, so a refused move is not reported to mods.
    const std::vector<int32_t> order(hooks.begin(), hooks.begin() + 4);
    EXPECT_EQ(order, (std::vector<int32_t>{VN_HOOK_EQUIPMENT_GUARD, VN_HOOK_TOOL_TRANSFER, VN_HOOK_EQUIPMENT_GUARD,
                                           VN_HOOK_EQUIPMENT_GUARD}));
    EXPECT_EQ(told.modifier, 0);
    EXPECT_EQ(told.cost, 5);
}

TEST_F(ItemActionsTest, ToolsUsedUpByCostAndFlags) {
    // Gives the bag a second kind-13 tool beside the wrench, so that the rows can tell which of
    // the two a flag uses up.
    ItemDataRecord keep = MakeRecord(12, 13);
    Base(12, keep);
    struct Case {
        const char* what;
        int32_t flags, cost;
        bool bagWrench, bagKeep, storageWrench, sourceKept;
    };
    const Case cases[] = {
        {"cost 999 uses no tool", 0, 999, true, true, true, false},
        {"cost 998 uses a bag wrench", 0, 998, false, true, true, false},
        {"flag 1 uses the other tool and keeps the source", 1, 0, true, false, true, true},
        {"flag 2 takes it from the storage", 2, 0, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows use up tools and the source, so both lists are emptied and filled again. A wrench
        // left over from an earlier row would hide which one was taken.
        std::memset(Bag(), 0, sizeof(int16_t) * kBagSlots);
        std::memset(Inv().storage, 0, sizeof Inv().storage);
        Bag()[6] = kWrench;
        Bag()[7] = 12;
        Inv().storage[3] = kWrench;
        Gun(0, 0, 0, {3}, 2);
        Gun(1, 1, 0, {0, 0}, 2);
        Remember(0, 1);
        EXPECT_EQ(Inv_TransferItemBetweenLists(0, 0, c.flags, c.cost), 1);
        EXPECT_EQ(Bag()[6] == kWrench, c.bagWrench);
        EXPECT_EQ(Bag()[7] == 12, c.bagKeep);
        EXPECT_EQ(Inv().storage[3] == kWrench, c.storageWrench);
        EXPECT_EQ(Bag()[0] != 0, c.sourceKept);
    }
}

TEST_F(ItemActionsTest, MovingEverythingAddsStatsAndSplitsTheRounds) {
    ItemDataRecord& source = Gun(0, 0, 40);  // capacity 15: 25 rounds surplus
    source.bonusStats[0] = 500;
    // This stat raises the magazine from 15 to 18. It has to be added before the rounds are moved,
    // or the target would stop at 15 instead of 18.
    source.bonusStats[2] = 3;
    ItemDataRecord& target = Gun(1, 1, 10);  // capacity 15 + 3 after the stats
    target.bonusStats[0] = 600;
    Ilka().equipped_weapon_slot = 0;
    Instance(2, kKnife, 4);
    Loose(512).ammo = 45;  // room 5
    Remember(0, 1);
    // An index of -1 moves everything the source has. The cost of 999 needs no tool, which is why
    // the bag holds none.
    EXPECT_EQ(Inv_TransferItemBetweenLists(0, -1, 0, 999), 1);
    // 500 + 600 would be 1100; the sum is capped at 999.
    EXPECT_EQ(target.bonusStats[0], 999);
    EXPECT_EQ(target.bonusStats[2], 3);
    EXPECT_EQ(target.ammo, 18);
    // 25 surplus: 8 into the target, 17 offered to the loose record (5 fit);
    // then the consumed source's 15 loaded rounds find it full.
    EXPECT_EQ(Loose(512).ammo, 50);
    EXPECT_EQ(Bag()[0], 0);
    EXPECT_EQ(Ilka().equipped_weapon_slot, 4);  // the melee weapon
}

// Both guns are edited as copies in the compare slots, and the real records change only on commit.
// A positive amount goes from left to right, a negative one the other way. The result is 0 when
// the full amount moved, 2 when the receiver was full first and 1 when the giver ran out.
TEST_F(ItemActionsTest, AmmunitionMovesFillCapAndCommit) {
    ItemDataRecord& left = Gun(0, 0, 20);
    ItemDataRecord& right = Gun(1, 1, 10);  // capacity 15: room 5
    Ilka().equipped_weapon_slot = 1;
    EXPECT_EQ(Inv_BuildDisplayFromList(0, 0, 0, 1), 1);
    EXPECT_EQ(Inv_SpendAmmo(20), 2);
    EXPECT_EQ(g_InvCompareSlotRight.ammo, 15);
    EXPECT_EQ(g_InvCompareSlotLeft.ammo, 15);
    EXPECT_EQ(Inv_SpendAmmo(-30), 2);  // the left one is full: nothing moves
    EXPECT_EQ(g_InvCompareSlotLeft.ammo, 15);
    EXPECT_EQ(g_InvCompareSlotRight.ammo, 15);
    // The screen took 7 rounds from loose record 1 for the right copy; it
    // gives all it has and takes them as its rounds.
    g_InvCompareSlotLeft.ammo = 0;
    g_InvCompareSlotRight.reserveAmmo = 7;
    // The left copy has room for 15 and the right one gives its 15 rounds, after which its 7
    // reserve rounds become its loaded ones. The giver ran out just as the receiver became full,
    // and the result is 1.
    EXPECT_EQ(Inv_SpendAmmo(-30), 1);
    EXPECT_EQ(g_InvCompareSlotLeft.ammo, 15);
    EXPECT_EQ(g_InvCompareSlotRight.ammo, 7);
    EXPECT_EQ(g_InvCompareSlotRight.reserveAmmo, 0);
    EXPECT_EQ(Inv_SpendAmmo(3), 0);
    EXPECT_EQ(g_InvCompareSlotLeft.ammo, 12);
    EXPECT_EQ(g_InvCompareSlotRight.ammo, 10);
    // Commit with a reserve on the right copy.
    g_InvCompareSlotRight.reserveAmmo = 4;
    // Names the loose record that the reserve goes back to: 1 stands for code 512. Its 48 rounds
    // plus the reserve of 4 make 52, which the capacity cuts to 50.
    g_InvCompareSlotRight.tailData[10] = 1;
    Loose(512).ammo = 48;
    // The compare slots are copied before the commit, so the records are checked against what was
    // shown and not against what the commit may leave in the slots.
    const ItemDataRecord leftCopy = g_InvCompareSlotLeft, rightCopy = g_InvCompareSlotRight;
    EXPECT_EQ(Inv_StepScrollDisplay(), 1);
    EXPECT_EQ(std::memcmp(&left, &leftCopy, 32), 0);
    EXPECT_EQ(std::memcmp(&right, &rightCopy, 32), 0);
    EXPECT_EQ(Loose(512).ammo, 50);  // capped
    ASSERT_EQ(g_BattleCmdStackTop, 1);
    EXPECT_EQ(g_BattleCmdStack[0].opcode, 4);
    const BattleCmdAmmoRestore restore = BattleCmd_GetAmmoRestore(g_BattleCmdStack[0]);
    EXPECT_EQ(restore.records[0], &left);
    EXPECT_EQ(restore.records[1], &right);
    EXPECT_EQ(restore.records[2], &Loose(512));
    // The three counts are those from before the screen was opened (20, 10 and 48), so one undo
    // takes back every step made on the copies.
    EXPECT_EQ(restore.ammo[0], 20);
    EXPECT_EQ(restore.ammo[1], 10);
    EXPECT_EQ(restore.ammo[2], 48);
    // Committing again moves nothing.
    EXPECT_EQ(Inv_StepScrollDisplay(), 0);
    EXPECT_EQ(g_BattleCmdStackTop, 1);
}

TEST_F(ItemActionsTest, AmmunitionMovesRefuseBadPositionsAndLooseRecords) {
    Gun(0, 0, 20);
    Gun(1, 1, 10);
    // In turn: a right slot past the bag, a negative left slot, an empty right slot, and list 1,
    // for which this test sets no override.
    for (auto [ll, li, rl, ri] : std::vector<std::array<int32_t, 4>>{{0, 0, 0, 10}, {0, -1, 0, 1}, {0, 0, 0, 5}, {0, 0, 1, 0}}) {
        EXPECT_EQ(Inv_BuildDisplayFromList(ll, li, rl, ri), 0);
        EXPECT_EQ(g_InvCompareLeftItem, nullptr);
    }
    for (int32_t byte : {0, 10, 255}) {
        SCOPED_TRACE(byte);
        ASSERT_EQ(Inv_BuildDisplayFromList(0, 0, 0, 1), 1);
        Inv_SpendAmmo(3);
        g_InvCompareSlotLeft.reserveAmmo = 2;
        // With a reserve left, this byte has to name a loose record. For 0, 10 and 255 the commit
        // is refused as a whole, so the 3 rounds already moved between the copies do not reach the
        // real guns either.
        g_InvCompareSlotLeft.tailData[10] = static_cast<uint8_t>(byte);
        const ItemDataRecord a = Inv().equipment[0], b = Inv().equipment[1];
        EXPECT_EQ(Inv_StepScrollDisplay(), 0);
        EXPECT_EQ(std::memcmp(&Inv().equipment[0], &a, 32), 0);
        EXPECT_EQ(std::memcmp(&Inv().equipment[1], &b, 32), 0);
        EXPECT_EQ(g_BattleCmdStackTop, 0);
    }
}

TEST_F(ItemActionsTest, SavedRecordsWriteBackAndNeedValidSelections) {
    ItemDataRecord& a = Gun(0, 0, 20, {3});
    ItemDataRecord& b = Gun(1, 1, 10);
    Remember(0, 1);
    // Keeps a copy of both selected records, which the later call writes back over whatever was
    // changed in between.
    EXPECT_EQ(Inv_InitHollisStorage(), 1);
    const ItemDataRecord savedA = a, savedB = b;
    a.ammo = 1;
    b.tailData[0] = 9;
    EXPECT_EQ(Inv_BuildStorageDisplay(), 1);
    EXPECT_EQ(std::memcmp(&a, &savedA, 32), 0);
    EXPECT_EQ(std::memcmp(&b, &savedB, 32), 0);
    // The first selection is still valid, but slot 20 is outside the bag. The write-back refuses
    // both, so a.ammo stays 2 and is not reset to 20.
    Remember(0, 20);
    a.ammo = 2;
    EXPECT_EQ(Inv_BuildStorageDisplay(), 0);
    EXPECT_EQ(a.ammo, 2);
}

}  // namespace
}  // namespace invtest
