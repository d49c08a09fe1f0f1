// The item model and the inventory: codes and lookups, the active list and
// its selection, adding, merging, removing and compacting, equipping,
// reloading, the record collection and the save check.
#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "inventory_fixture.h"

namespace invtest {
namespace {

// Probes both sides of each boundary in the code space. Codes 1 to 255 are one-based base items,
// 256 to 383 are equipment records (383 - 256 = 127, the last one), and 512 to 520 are loose
// ammunition. The loose array is indexed from 511, so 512 reads ammo[1] and 520 reads ammo[9].
// Zero, the gap from 384 to 511 and everything outside give null.
TEST_F(InventoryTest, CodesNameTheirRecords) {
    struct Case {
        int32_t code;
        const ItemDataRecord* expected;
    };
    const Case cases[] = {
        {0, nullptr},
        {kPistol, Item_LookupBaseData(kPistol - 1)},
        {255, Item_LookupBaseData(254)},
        {256, &Inv().equipment[0]},
        {383, &Inv().equipment[127]},
        {384, nullptr},
        {511, nullptr},
        {512, &g_InventoryItemWorkspace.ammo[1]},
        {520, &g_InventoryItemWorkspace.ammo[9]},
        {521, nullptr},
        {-1, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(Inv_LookupData(c.code), c.expected) << c.code;
}

// Lookups go through two globals, g_InvItemPtr and g_InvSlotLimit, so swapping the pair redirects
// every call below without going through the list functions.
TEST_F(InventoryTest, ActiveListLookupsTestTheRangeOfTheListInUse) {
    Bag()[0] = kTonic;
    // Slot 1 now holds 256 + 5 = 261, so its type comes from equipment record 5 and not from the
    // base table.
    Instance(5, kVest, 1);
    EXPECT_EQ(Inv_GetActiveListItemType(0), 10);
    EXPECT_EQ(Inv_GetActiveListItemType(1), 9);
    EXPECT_EQ(Inv_GetActiveListItemType(2), 0);   // empty
    EXPECT_EQ(Inv_GetActiveListItemType(10), 0);  // past the bag's ten slots
    EXPECT_EQ(Inv_GetActiveListItemType(-1), 0);
    EXPECT_EQ(Inv_LookupActiveListData(1), &Inv().equipment[5]);
    EXPECT_EQ(Inv_LookupActiveListData(2), nullptr);
    // A mod points the globals at a list of its own: every lookup follows.
    int16_t own[3] = {kWrench, 0, 0};
    // The pointer and the limit have to change together, because the limit is what keeps an index
    // inside the three-entry array.
    g_InvItemPtr = own;
    g_InvSlotLimit = 3;
    EXPECT_EQ(Inv_GetActiveListItemType(0), 12);
    EXPECT_EQ(Inv_GetActiveListItemType(1), 0);
    // Asking for null finds the first entry that has no record, which here is the empty entry 1.
    EXPECT_EQ(Inv_FindIndexByData(nullptr), 1);
    EXPECT_EQ(Inv_CountByValue(kWrench), 1);
}

// The bag is list 0 and the override is list 1. Each has its own selection bits and its own
// remembered index, while the active list decides which bits are read and written.
TEST_F(InventoryTest, OverrideListSelectionAndRememberedSelections) {
    int16_t storage[200] = {};
    Inv_SetActiveListOverride(storage, 200);
    EXPECT_EQ(g_InvOverrideSlotLimit, kOverrideListMax);  // capped
    EXPECT_EQ(Inv_IsActiveListOverrideSelected(), 0);
    Inv_SelectActiveList(1);
    EXPECT_EQ(g_InvItemPtr, storage);
    // Four words of 32 bits cover entries 0 to 127. That is why bit 127 sticks below and bit 128
    // is dropped.
    EXPECT_EQ(g_InvSelectionBitWords, 4);
    EXPECT_EQ(Inv_IsActiveListOverrideSelected(), 1);
    Inv_RememberSelection(1, 77);

    // Selection bits live per list and stop at the list's words.
    Inv_SetSelectionBit(127);
    Inv_SetSelectionBit(128);
    EXPECT_EQ(Inv_TestSelectionBit(127), 1);
    EXPECT_EQ(Inv_TestSelectionBit(128), 0);
    Inv_SelectActiveList(0);
    // The bag needs two words, so its last usable bit is 63, stored as the top bit of word 1 (63 =
    // 32 + 31). Bit 64 must be ignored and must not spill into a third word.
    EXPECT_EQ(g_InvSelectionBitWords, 2);
    EXPECT_EQ(Inv_TestSelectionBit(127), 0);
    Inv_SetSelectionBit(63);
    Inv_SetSelectionBit(64);
    EXPECT_EQ(g_InvSelectionBitStorage[1], 0x80000000u);
    EXPECT_EQ(Inv_TestSelectionBit(64), 0);
    Inv_RememberSelection(0, 4);
    Inv_RememberSelection(2, 9);  // ignored

    // Restoring does two things: it returns the remembered index and makes that list active. A
    // list number other than 0 or 1 gives -1.
    EXPECT_EQ(Inv_RestoreSelection(1), 77);
    EXPECT_EQ(g_InvItemPtr, storage);
    EXPECT_EQ(Inv_RestoreSelection(0), 4);
    EXPECT_EQ(g_InvItemPtr, Bag());
    EXPECT_EQ(Inv_RestoreSelection(2), -1);
    // Resetting drops the override pointer but keeps the remembered indices. Restoring list 1
    // therefore still returns 77, now with the bag active.
    Inv_ResetActiveList();
    EXPECT_EQ(Inv_RestoreSelection(1), 77);  // the override is gone: the bag
    EXPECT_EQ(g_InvItemPtr, Bag());
    EXPECT_EQ(g_InvActiveListOverride, nullptr);
}

// The limit is the base count plus the bonus, capped at 50: 48 + 4 gives 50, not 52. The stored
// base count is capped as well, so 70 does not survive in the save record.
TEST_F(InventoryTest, BagLengthFollowsBaseCountAndBonus) {
    struct Case {
        int32_t count;
        int32_t bonus;
        int32_t limit;
    };
    const Case cases[] = {{10, 0, 10}, {10, 4, 14}, {48, 4, 50}, {70, 0, 50}, {0, 2, 2}};
    for (const Case& c : cases) {
        g_InvBonusSlotCount = c.bonus;
        // The bonus must be in place before this call, because the call refreshes the active limit
        // that is checked below.
        Inv_SetIlkaSlotCount(c.count);
        EXPECT_EQ(Inv_GetIlkaSlotLimit(), c.limit) << c.count << "+" << c.bonus;
        EXPECT_EQ(g_InvSlotLimit, c.limit);  // the bag is active
        EXPECT_LE(Ilka().inventory_slot_count, 50);
    }
}

// A slot is reserved while it is the equipped weapon or armour slot. Those numbers are bag
// indices, so the same index in another list must not count as reserved.
TEST_F(InventoryTest, ReservedSlotsOnlyInTheBag) {
    Ilka().equipped_weapon_slot = 2;
    Ilka().equipped_armor_slot = 5;
    EXPECT_EQ(Inv_IsIlkaInventorySlotReserved(2), 1);
    EXPECT_EQ(Inv_IsIlkaInventorySlotReserved(5), 1);
    EXPECT_EQ(Inv_IsIlkaInventorySlotReserved(3), 0);
    int16_t storage[10] = {};
    Inv_SetActiveListOverride(storage, 10);
    Inv_SelectActiveList(1);
    EXPECT_EQ(Inv_IsIlkaInventorySlotReserved(2), 0);
}

// The kind decides what is stored. Weapons and armour get an equipment record and a code from 256
// up, tonics and wrenches keep their base code, and ammunition is stored as the loose code of its
// category. Result 0 does not prove that something was stored: kinds 0, 11, 19 and 22 and unusable
// codes also return 0 and leave the bag empty.
TEST_F(InventoryTest, AddingByKind) {
    struct Case {
        int32_t code;
        int32_t result;
        int16_t slot0;  // what the first empty slot holds afterwards
    };
    const Case cases[] = {
        {kPistol, 0, 256},  {kVest, 0, 256},    {kKnife, 0, 256},    {kTonic, 0, kTonic},
        {kWrench, 0, kWrench}, {kKeyItem, 0, 0}, {kNothing, 0, 0},    {kOdd, 0, 0},
        {kAmmoRecord, 0, 0}, {kBullets, 0, 512}, {kShells, 0, 513},   {200, 0, 0},  // no base record data: kind 0
        {514, 0, 514},      {256, 0, 0},        {384, 0, 0},         {-5, 0, 0},   {600, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh state per case keeps the first free record at 0 and the first empty slot at 0,
        // which the expected codes rely on.
        SetUp();
        EXPECT_EQ(Inv_AddItem(c.code), c.result) << c.code;
        EXPECT_EQ(Bag()[0], c.slot0) << c.code;
        EXPECT_EQ(Bag()[1], 0) << c.code;
        EXPECT_EQ(g_InvItemPtr, Bag());
    }
}

// Record 0 and bag slot 0 are already taken, so the new pistol gets record 1 and code 257 in slot
// 1. The record is a copy, so later changes to it stay off the base item.
TEST_F(InventoryTest, AddedWeaponIsACopyInTheFirstFreeRecord) {
    Instance(0, kKnife, 0);
    EXPECT_EQ(Inv_AddItem(kPistol), 0);
    EXPECT_EQ(Bag()[1], 257);
    EXPECT_EQ(Inv().equipment[1].itemId, kPistol);
    EXPECT_EQ(Inv().equipment[1].kind, 3);
    // A non-zero iconId is what marks an equipment record as used. A copy without one would look
    // free and could be handed out again.
    EXPECT_NE(Inv().equipment[1].iconId, 0);
    // Into an override list; the bag is active afterwards.
    int16_t storage[4] = {kTonic, 0, 0, 0};
    Inv_SetActiveListOverride(storage, 4);
    Inv_SelectActiveList(1);
    EXPECT_EQ(Inv_AddItem(kVest), 0);
    // Records are shared by all lists: the vest takes the third record (256 + 2) although it is
    // only the second entry of this storage.
    EXPECT_EQ(storage[1], 258);
    EXPECT_EQ(g_InvItemPtr, Bag());
}

TEST_F(InventoryTest, NoRoomChangesNothing) {
    // A weapon with all 128 records used.
    for (int n = 0; n < 128; ++n) Instance(n, kKnife, -1);
    // The bag has room here, so the failure comes from the records alone. Nothing may be written
    // to the bag in that case.
    EXPECT_EQ(Inv_AddItem(kPistol), 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Bag()[i], 0);
    EXPECT_EQ(Inv().equipment[127].itemId, kKnife);

    // A full bag: weapons, base codes and instance codes give 1.
    SetUp();
    FillBag(kTonic);
    Instance(3, kVest, -1);
    // The casts give all three list elements one type. The loop could not deduce a type from a mix
    // of enumerators and an int.
    for (int32_t code : {int32_t(kPistol), int32_t(kTonic), 259}) {
        EXPECT_EQ(Inv_AddItem(code), 1) << code;
    }
    // A pistol that finds no slot must not leave a used record behind, since no code would name
    // it.
    EXPECT_EQ(Inv().equipment[0].iconId, 0);  // no record taken
}

// Rounds are kept as one count per category, and a bag entry such as 512 only shows that the
// category is held. Adding rounds therefore needs a free slot only when that entry is missing.
TEST_F(InventoryTest, AmmunitionMergesIntoTheLooseRecordUpToItsCapacity) {
    // A full bag already holding 512: only the count rises, capped at 50.
    FillBag(kTonic);
    Bag()[4] = 512;
    Loose(512).ammo = 40;
    // 40 + 20 would be 60. The count stops at 50, the excess is dropped, and the result is still
    // 0.
    EXPECT_EQ(Inv_AddItem(kBullets), 0);
    EXPECT_EQ(Loose(512).ammo, 50);
    EXPECT_EQ(Bag()[4], 512);

    // Category 1 with a capacity of 200 + 900: capped at 999; the bag has
    // no 513 and no room, so 1 while the count still rises.
    Loose(513).ammo = 995;
    // The capacity sums to 1100 and is cut to 999, and 995 + 6 = 1001 is cut to the same value.
    // Result 1 reports the missing bag entry, not that the rounds were refused.
    EXPECT_EQ(Inv_AddItem(kShells), 1);
    EXPECT_EQ(Loose(513).ammo, 999);

    // Weapon kinds map onto categories; other kinds are refused.
    struct Case {
        int32_t kind;
        int32_t result;
        int32_t code;  // the loose record that received 5 rounds, 0 none
    };
    // Kinds 1, 4 and 5 feed category 0, kind 6 category 1, and kinds 7 and 18 category 2.
    const Case cases[] = {{1, 0, 512}, {4, 0, 512}, {5, 0, 512}, {6, 0, 513}, {7, 0, 514},
                          {18, 0, 514}, {8, 1, 0},  {9, 1, 0},   {19, 1, 0},  {0, 1, 0}};
    for (const Case& c : cases) {
        SetUp();
        // SetUp gives capacities to 512 and 513 only, so 514 needs one here before it can take
        // rounds.
        Loose(514) = MakeRecord(kAmmoRecord + 2, 21, 100);
        ItemDataRecord rounds = MakeRecord(kPistol, c.kind, 0, 5);
        // This call takes a record instead of a code. The item id stays that of the pistol
        // throughout, so the kind alone picks the category.
        EXPECT_EQ(Inv_WriteSlotById(&rounds), c.result) << c.kind;
        for (int32_t code = 512; code <= 514; ++code) {
            EXPECT_EQ(Loose(code).ammo, code == c.code ? 5 : 0) << c.kind << " " << code;
        }
        EXPECT_EQ(Bag()[0], c.code) << c.kind;
    }
}

// The hook can end the add by answering, or rewrite the code in place and return 0 to let the add
// continue with the new code.
TEST_F(InventoryTest, AddHookSeesAPointerToTheCodeAndTheGameGoesOnWithIt) {
    std::vector<int32_t> seen;
    int32_t replacement = 0;
    hook = [&](int32_t id, void* payload) {
        if (id != VN_HOOK_ITEM_ADD) return 0;
        int32_t* code = static_cast<int32_t*>(payload);
        seen.push_back(*code);
        *code = replacement;
        return replacement == 0 ? 1 : 0;  // a mod that only changes the item does not answer
    };
    EXPECT_EQ(Inv_AddItem(kTonic), 0);  // taken by the mod
    EXPECT_EQ(Bag()[0], 0);
    replacement = kWrench;
    EXPECT_EQ(Inv_AddItem(kTonic), 0);  // changed by the mod
    EXPECT_EQ(Bag()[0], kWrench);
    // Both calls show the hook the caller's code. The wrench it wrote is stored without being
    // offered to the hook a second time.
    EXPECT_EQ(seen, (std::vector<int32_t>{kTonic, kTonic}));
}

// Removal passes two gates in order, the remove hook and then the equipment guard. Only when both
// decline is the entry cleared and its record freed.
TEST_F(InventoryTest, RemovingFreesTheRecordAndHooksMayRefuse) {
    Instance(3, kPistol, 3);
    Bag()[4] = kTonic;
    std::vector<int32_t> ids;
    int remove_answer = 0;
    int guard_answer = 0;
    hook = [&](int32_t id, void* payload) {
        ids.push_back(id);
        if (id == VN_HOOK_ITEM_REMOVE && remove_answer != 0) {
            static_cast<VnHookItemRemove*>(payload)->result = 42;
            return remove_answer;
        }
        if (id == VN_HOOK_EQUIPMENT_GUARD) {
            auto* g = static_cast<VnHookEquipmentGuard*>(payload);
            EXPECT_EQ(g->kind, 0);
            EXPECT_EQ(g->value, 259);
            EXPECT_EQ(g->record, nullptr);
            return guard_answer;
        }
        return 0;
    };
    // An answered remove hook replaces the whole operation: its result is returned and the game
    // leaves the entry alone.
    remove_answer = 1;
    EXPECT_EQ(Inv_RemoveActiveListItem(3), 42);
    EXPECT_EQ(Bag()[3], 259);
    remove_answer = 0;
    // A guard that answers vetoes the removal. The caller sees 0, the same value as for an index
    // out of range, and both the entry and the record remain.
    guard_answer = 1;
    EXPECT_EQ(Inv_RemoveActiveListItem(3), 0);
    EXPECT_EQ(Bag()[3], 259);
    EXPECT_NE(Inv().equipment[3].iconId, 0);
    guard_answer = 0;
    ids.clear();
    EXPECT_EQ(Inv_RemoveActiveListItem(3), 259);
    EXPECT_EQ(ids, (std::vector<int32_t>{VN_HOOK_ITEM_REMOVE, VN_HOOK_EQUIPMENT_GUARD}));
    EXPECT_EQ(Bag()[3], 0);
    // Clearing iconId frees the record for the next weapon or armour that is added.
    EXPECT_EQ(Inv().equipment[3].iconId, 0);
    // Out of range: nothing, code 0.
    EXPECT_EQ(Inv_RemoveActiveListItem(10), 0);
    EXPECT_EQ(Inv_RemoveActiveListItem(-1), 0);
    EXPECT_EQ(Inv_ClearActiveListSlot(4), kTonic);
    EXPECT_EQ(Inv_ClearActiveListSlot(12), 0);
    EXPECT_EQ(Bag()[4], 0);
}

// The search covers the bag even while another list is active. It returns 0 when the first match
// was removed and -1 when the bag holds none; the second tonic in slot 6 stays.
TEST_F(InventoryTest, FindItemByIdRemovesTheFirstExactCode) {
    Bag()[2] = kTonic;
    Bag()[6] = kTonic;
    int16_t storage[4] = {kWrench, 0, 0, 0};
    Inv_SetActiveListOverride(storage, 4);
    Inv_SelectActiveList(1);
    EXPECT_EQ(Inv_FindItemById(kTonic), 0);
    EXPECT_EQ(Bag()[2], 0);
    EXPECT_EQ(Bag()[6], kTonic);
    EXPECT_EQ(Inv_FindItemById(kWrench), -1);  // only the bag is searched
    EXPECT_EQ(storage[0], kWrench);
    EXPECT_EQ(Inv_CountTotal(), 1);
}

// Callers use items up until none is held: an entry a mod keeps must not
// read as given up, and one a mod takes from its own stack must.
TEST_F(InventoryTest, FindItemByIdSaysWhetherTheEntryWasGivenUp) {
    struct Case {
        const char* what;
        int remove_answer;  // 0: the removal hook is not answered
        int32_t remove_result;
        int guard_answer;
        int32_t expected;
        int16_t left;  // what bag slot 2 holds afterwards
    };
    // The answer follows the code that the removal returns, not what the slot holds afterwards. In
    // the third case the hook reports kTonic, so the result is 0 although slot 2 still shows a
    // tonic. A removal that returns 0 gives 1.
    const Case cases[] = {
        {"no mod", 0, 0, 0, 0, 0},
        {"a mod keeps it", 1, 0, 0, 1, kTonic},
        {"a mod takes one of its stack", 1, kTonic, 0, 0, kTonic},
        {"the equipment guard refuses", 0, 0, 1, 1, kTonic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Bag()[2] = kTonic;
        // SetUp does not clear the hook, so each case installs its own; otherwise the answer of
        // the previous case would carry over.
        hook = [&c](int32_t id, void* payload) {
            if (id == VN_HOOK_ITEM_REMOVE && c.remove_answer != 0) {
                static_cast<VnHookItemRemove*>(payload)->result = c.remove_result;
                return c.remove_answer;
            }
            return id == VN_HOOK_EQUIPMENT_GUARD ? c.guard_answer : 0;
        };
        EXPECT_EQ(Inv_FindItemById(kTonic), c.expected);
        EXPECT_EQ(Bag()[2], c.left);
        EXPECT_EQ(Inv_FindItemById(kWrench), -1);
    }
}

TEST_F(InventoryTest, RemovingArmourWithFourSlotsCompactsTheBag) {
    // A 14-slot bag (10 + 4 from the armour); the armour's second
    // modification is the 4-slot one (effect 10 at level 1).
    g_InvBonusSlotCount = 4;
    // The active limit was computed in SetUp with no bonus. Without this second reset it would
    // still be 10, and slots 10 to 13 would be out of range.
    Inv_ResetActiveList();
    ItemDataRecord& vest = Instance(0, kVest, 1);
    vest.tailCount = 2;
    vest.tailData[0] = 3;
    vest.tailData[1] = 32 + 10;
    Ilka().equipped_armor_slot = 1;
    Instance(1, kPistol, 12);
    Ilka().equipped_weapon_slot = 12;
    Bag()[0] = kTonic;
    Bag()[10] = kWrench;
    Bag()[13] = kTonic;
    int32_t bonus = -1;
    // The return value says whether the bag can lose these slots, and the out parameter says how
    // many the armour provides.
    EXPECT_EQ(Inv_GetActiveSlotCount(&bonus), 1);
    EXPECT_EQ(bonus, 4);

    // The armour's entry is emptied first, which opens slot 1, and then the last four slots are
    // packed forward. The wrench moves from 10 to 1, code 257 from 12 to 2 and the tonic from 13
    // to 3. Slots 10 to 13 end up empty, so the bag can shrink to ten.
    EXPECT_EQ(Inv_RemoveActiveListItem(1), 256);
    EXPECT_EQ(Ilka().equipped_armor_slot, -1);
    const std::array<int16_t, 14> expected = {kTonic, kWrench, 257, kTonic, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i) EXPECT_EQ(Bag()[i], expected[size_t(i)]) << i;
    // The equipped index has to follow code 257, or it would point at an emptied slot.
    EXPECT_EQ(Ilka().equipped_weapon_slot, 2);
    EXPECT_EQ(g_InvPendingCompactCount, 0);
}

TEST_F(InventoryTest, ArmourBagSlotsByFirstBagModification) {
    struct Case {
        std::vector<uint8_t> tail;
        int32_t used;  // used bag slots besides the armour
        int32_t slots;
        int32_t result;
    };
    // Effects 8, 9 and 10 give 1, 2 and 4 slots. The effect is the low five bits, so 33 is effect
    // 1 and gives none, and {1, 10, 8} gives 4, not 5. Room is counted with the armour still in
    // the bag: six other items leave 3 free slots, too few for 4, while seven leave 2, just enough
    // for 2.
    const Case cases[] = {{{}, 0, 0, 1},         {{8}, 0, 1, 1},      {{33, 9}, 0, 2, 1},  {{1, 10, 8}, 0, 4, 1},
                          {{10}, 6, 4, 0},       {{9}, 7, 2, 1},      {{9}, 8, 2, 0}};
    for (const Case& c : cases) {
        SetUp();
        ItemDataRecord& vest = Instance(0, kVest, 0);
        // The check comes before the copy so that a case with too long a tail stops here and does
        // not write past tailData.
        ASSERT_LE(c.tail.size(), sizeof vest.tailData);
        vest.tailCount = static_cast<uint8_t>(c.tail.size());
        std::copy(c.tail.begin(), c.tail.end(), vest.tailData);
        Ilka().equipped_armor_slot = 0;
        for (int i = 1; i <= c.used; ++i) Bag()[i] = kTonic;
        int32_t slots = -1;
        EXPECT_EQ(Inv_GetActiveSlotCount(&slots), c.result) << c.used;
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(Inv_CheckFreeSlotCapacity(c.slots), c.result);
        // The requested count stays pending even when the check refuses it. A caller that does not
        // compact afterwards has to clear it.
        EXPECT_EQ(g_InvPendingCompactCount, c.slots);
    }
}

TEST_F(InventoryTest, CompactionIsCappedAtTheBag) {
    Bag()[8] = kTonic;
    Bag()[9] = kWrench;
    // Uncapped, the tail would start at 10 - 500 = -490, before the array. With the cap the whole
    // bag is the tail.
    g_InvPendingCompactCount = 500;
    Inv_CompactActiveListSlots();
    EXPECT_EQ(Bag()[0], kTonic);
    EXPECT_EQ(Bag()[1], kWrench);
    EXPECT_EQ(Bag()[8], 0);
    EXPECT_EQ(Bag()[9], 0);
}

// Each of the last p entries, from the front of that tail, goes to the
// first empty entry wherever it lies, and an equipped slot follows its item.
TEST_F(InventoryTest, CompactionMovesEachTailEntryToTheFirstEmptyEntry) {
    // W is 256 + 44, the code of the equipment record created for each case below.
    constexpr int16_t A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, W = 300;
    struct Case {
        const char* what;
        std::array<int16_t, 10> before;
        int32_t pending;
        std::array<int16_t, 10> after;
        int8_t weapon_after;  // the weapon is the entry W
    };
    // In the first case the tail is slots 7 to 9: C goes to 1, D to 3 and E to 4. In the third, W
    // moves from 7 to 9, B fills 7, and W, reached again at 9, drops back to 8. The equipped slot
    // must follow both moves. Holes in front of an empty tail stay open, because entries outside
    // the tail are not moved.
    const Case cases[] = {
        {"holes in front fill from the tail", {A, 0, B, 0, 0, 0, 0, C, D, E}, 3, {A, C, B, D, E, 0, 0, 0, 0, 0}, -1},
        // 7 goes to the hole at 9, 8 to the hole at 7 it left, 9 to 8: the
        // two move past each other.
        {"the hole is in the tail", {A, B, C, D, E, F, W, D, E, 0}, 3, {A, B, C, D, E, F, W, E, D, 0}, 6},
        {"the weapon goes to the back and returns",
         {A, B, C, D, E, F, A, W, B, 0}, 3, {A, B, C, D, E, F, A, B, W, 0}, 8},
        {"an empty tail moves nothing", {A, 0, B, C, 0, 0, 0, 0, 0, 0}, 4, {A, 0, B, C, 0, 0, 0, 0, 0, 0}, -1},
        {"a full bag moves nothing", {A, B, C, D, E, F, A, B, C, W}, 4, {A, B, C, D, E, F, A, B, C, W}, 9},
        {"nothing pending", {0, 0, 0, 0, 0, 0, 0, 0, 0, W}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, W}, 9},
        {"the whole bag", {0, A, 0, B, 0, W, 0, C, 0, 0}, 10, {A, B, W, C, 0, 0, 0, 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Instance(44, kPistol, -1);
        for (size_t i = 0; i < 10; ++i) {
            Bag()[i] = c.before[i];
            if (c.before[i] == W) Ilka().equipped_weapon_slot = static_cast<int8_t>(i);
        }
        g_InvPendingCompactCount = c.pending;
        Inv_CompactActiveListSlots();
        for (size_t i = 0; i < 10; ++i) EXPECT_EQ(Bag()[i], c.after[i]) << i;
        EXPECT_EQ(Ilka().equipped_weapon_slot, c.weapon_after);
        EXPECT_EQ(g_InvPendingCompactCount, 0);
    }
}

// The result is the start of the first unbroken run that is long enough. Slots 4 and 5 suit a
// count of 2, but a count of 3 has to skip them and use 7 to 9.
TEST_F(InventoryTest, FindFirstEmptyRun) {
    struct Case {
        std::vector<int> empties;
        int32_t count;
        int32_t expected;
    };
    const Case cases[] = {{{4, 5, 7, 8, 9}, 3, 7}, {{4, 5, 7, 8, 9}, 2, 4}, {{4, 5, 7, 8, 9}, 1, 4},
                          {{4, 5, 7, 8, 9}, 4, -1}, {{}, 1, -1},           {{9}, 1, 9}};
    for (const Case& c : cases) {
        SetUp();
        FillBag(kTonic);
        for (int i : c.empties) Bag()[i] = 0;
        int16_t storage[4] = {};
        Inv_SetActiveListOverride(storage, 4);
        // The selected storage is completely empty, so searching it would return 0 for a count of
        // 1. The expected indices show that the bag is searched.
        Inv_SelectActiveList(1);
        EXPECT_EQ(Inv_FindFirstEmptySlot(c.count), c.expected) << c.count;
        EXPECT_EQ(g_InvItemPtr, Bag());
    }
}

// The counters measure different things: some count entries, others rounds.
TEST_F(InventoryTest, CountingByValueKindAndStorage) {
    Bag()[0] = kTonic;
    Bag()[1] = kTonic;
    Instance(2, kPistol, 2);
    Instance(3, kPistol, 3);
    Instance(4, kVest, 4);
    Bag()[5] = 512;
    Loose(512).ammo = 33;
    Loose(513).ammo = 7;
    EXPECT_EQ(Inv_CountByValue(kTonic), 2);
    // The two pistols are stored as 258 and 259 and match through the item id in their records,
    // not through the code in the bag.
    EXPECT_EQ(Inv_CountByValue(kPistol), 2);
    // An id starting at g_InvCategoryBaseItemId asks for the rounds of a category. kAmmoRecord is
    // category 0 with 33 rounds, and the next id is category 1 with 7, although the bag holds no
    // 513.
    EXPECT_EQ(Inv_CountByValue(kAmmoRecord), 33);
    EXPECT_EQ(Inv_CountByValue(kAmmoRecord + 1), 7);
    EXPECT_EQ(Inv_CountByValue(0), 0);
    EXPECT_EQ(Inv_CountByCategory(3), 2);
    EXPECT_EQ(Inv_CountByCategory(19), 1);
    EXPECT_EQ(Inv_GetWeaponCategoryAmmoBase(1), 7);
    EXPECT_EQ(Inv_GetWeaponCategoryAmmoBase(3), 0);
    // Each occupied slot counts once, so the 33 rounds behind code 512 add one.
    EXPECT_EQ(Inv_CountTotal(), 6);
    Inv().storage[0] = kTonic;
    Inv().storage[99] = kTonic;
    Inv().storage[50] = 256 + 9;
    Instance(9, kVest, -1);
    EXPECT_EQ(Inv_CountHollisStorageItemType(10), 2);
    EXPECT_EQ(Inv_CountHollisStorageItemType(9), 1);
}

TEST_F(InventoryTest, PackedListsFilterByKindBit) {
    Bag()[0] = kTonic;
    ItemDataRecord& pistol = Instance(1, kPistol, 2);
    pistol.tailCount = 1;
    Instance(2, kVest, 3);
    ItemDataRecord& knife = Instance(3, kKnife, 5);
    knife.tailCount = 2;
    // Bit n admits kind n. Bit 0 admits empty slots, which is why 1, 4 and 6 to 9 are listed
    // beside the pistol and the vest.
    Inv_BuildFilteredPackedList((1u << 3) | (1u << 9) | 1u);
    std::vector<int32_t> got;
    for (int i = 0; i < Inv_GetPackedListCount(); ++i) got.push_back(Inv_GetPackedListItem(i));
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3, 4, 6, 7, 8, 9}));
    // Reading past the end gives 0, which is also a valid slot index, so callers must check the
    // index against the count.
    EXPECT_EQ(Inv_GetPackedListItem(8), 0);
    EXPECT_EQ(Inv_GetPackedListCursor(), 0);
    // All kinds are admitted and slot 5 is left out by index. Of the rest, the pistol in slot 2 is
    // the one entry with a modification, and it alone is listed.
    Inv_BuildFilteredPackedListExcluding(0xFFFFFFFFu, 5);
    ASSERT_EQ(Inv_GetPackedListCount(), 1);
    EXPECT_EQ(Inv_GetPackedListItem(0), 2);
}

TEST_F(InventoryTest, EquipByItemId) {
    Instance(0, kPistol, -1);  // not in the bag
    Instance(1, kVest, 6);
    Instance(2, kKnife, 4);
    Instance(3, kTonic, 7);  // an odd record of kind 10
    struct Case {
        int32_t id;
        int32_t result;
        int8_t weapon;
        int8_t armour;
    };
    // Result 0 does not prove that anything was equipped: id 99 matches no record and returns 0
    // with both slots untouched. A record that is not in the bag, or whose kind is neither weapon
    // nor armour, gives 1.
    const Case cases[] = {{kVest, 0, -1, 6}, {kKnife, 0, 4, -1}, {kPistol, 1, -1, -1},
                          {kTonic, 1, -1, -1}, {99, 0, -1, -1},  {-3, 1, -1, -1}};
    for (const Case& c : cases) {
        Ilka().equipped_weapon_slot = -1;
        Ilka().equipped_armor_slot = -1;
        EXPECT_EQ(Inv_EquipItemById(c.id), c.result) << c.id;
        EXPECT_EQ(Ilka().equipped_weapon_slot, c.weapon) << c.id;
        EXPECT_EQ(Ilka().equipped_armor_slot, c.armour) << c.id;
    }
}

TEST_F(InventoryTest, ReloadingTakesFromTheLooseAmmunition) {
    struct Case {
        int32_t kind;
        int32_t capacity;  // base stat 3 (bonus 0)
        int32_t loaded;
        int32_t loose512;
        int32_t loose513;
        int32_t result;
    };
    // The amount moved is the smaller of the free room in the weapon and the loose rounds: with 15
    // - 5 = 10 wanted and 4 loose, 4 move. Kind 6 draws on 513 and kind 8 uses no ammunition. A
    // weapon loaded above its capacity must give 0, not -5, and a capacity of 250 must be read as
    // unsigned.
    const Case cases[] = {{3, 15, 5, 40, 40, 10},  {3, 15, 5, 4, 40, 4},   {3, 15, 15, 40, 40, 0},
                          {6, 15, 0, 40, 7, 7},     {8, 15, 0, 40, 40, 0},  {3, 15, 20, 40, 40, 0},
                          {3, 250, 0, 50, 0, 50}};
    for (const Case& c : cases) {
        SetUp();
        ItemDataRecord& gun = Instance(0, kPistol, 2);
        gun.kind = static_cast<uint8_t>(c.kind);
        gun.baseStats[2] = static_cast<uint8_t>(c.capacity);
        gun.ammo = static_cast<uint16_t>(c.loaded);
        Ilka().equipped_weapon_slot = 2;
        Loose(512).ammo = static_cast<uint16_t>(c.loose512);
        Loose(513).ammo = static_cast<uint16_t>(c.loose513);
        // This call performs the reload on the weapon in the equipped slot and returns the number
        // of rounds moved.
        EXPECT_EQ(Inv_DrawSlotItemIcon(), c.result) << c.kind << " " << c.loaded;
        EXPECT_EQ(gun.ammo, c.loaded + c.result);
        // Rounds are moved, not created: what the gun gains, the loose records lose.
        EXPECT_EQ(Loose(512).ammo + Loose(513).ammo, c.loose512 + c.loose513 - c.result);
    }
    // No weapon equipped (slot 255): nothing loaded.
    SetUp();
    Loose(512).ammo = 30;
    EXPECT_EQ(Inv_DrawSlotItemIcon(), 0);
    EXPECT_EQ(Loose(512).ammo, 30);
}

TEST_F(InventoryTest, BaseWeaponsInTheBagBecomeInstances) {
    int16_t storage[2] = {kPistol, 0};
    Inv_SetActiveListOverride(storage, 2);
    Bag()[0] = kPistol;
    Bag()[1] = kTonic;
    Bag()[2] = kVest;
    for (int n = 0; n < 127; ++n) Instance(n, kKnife, -1);  // one record left
    // Base codes of weapons and armour in the bag are turned into equipment records from the
    // front. The pistol takes the last free record and the vest finds none. The override is
    // dropped without being converted.
    Inv_ClearDisplaySlots();
    EXPECT_EQ(g_InvActiveListOverride, nullptr);
    EXPECT_EQ(Bag()[0], 256 + 127);
    EXPECT_EQ(Bag()[1], kTonic);
    EXPECT_EQ(Bag()[2], kVest);  // no record free: stays a base code
    EXPECT_EQ(storage[0], kPistol);
    EXPECT_EQ(Inv().equipment[127].itemId, kPistol);
}

TEST_F(InventoryTest, CustomNameMarkIsOnePerClass) {
    ItemDataRecord& a = Instance(0, kPistol, 0);
    ItemDataRecord& b = Instance(1, kKnife, 1);
    ItemDataRecord& vest = Instance(2, kVest, 2);
    a.flags = ITEM_FLAG_CUSTOM_NAME | ITEM_FLAG_STEALABLE;
    vest.flags = ITEM_FLAG_CUSTOM_NAME;
    // Sets the mark on this record and takes it from the other weapon, leaving its other flags
    // alone. Armour is a separate class, so the vest keeps its mark.
    Inv_ClearEquipFlagForKind(&b);
    EXPECT_EQ(a.flags, ITEM_FLAG_STEALABLE);
    EXPECT_EQ(b.flags & ITEM_FLAG_CUSTOM_NAME, ITEM_FLAG_CUSTOM_NAME);
    EXPECT_EQ(vest.flags, ITEM_FLAG_CUSTOM_NAME);
    // The names come from the two windows.
    std::memcpy(g_SaveRuntimeState.cursorMetadata[0].text, "W", 2);
    std::memcpy(g_SaveRuntimeState.cursorMetadata[1].text, "A", 2);
    // Slot 1 holds the marked knife and reads the weapon name. The marked vest reads the armour
    // name, and an empty slot has none.
    EXPECT_EQ(Inv_LookupActiveListDisplayData(1), g_SaveRuntimeState.cursorMetadata[0].text);
    EXPECT_EQ(Inv_LookupActiveListDisplayData(2), g_SaveRuntimeState.cursorMetadata[1].text);
    EXPECT_EQ(Inv_LookupActiveListDisplayData(3), nullptr);
}

TEST_F(InventoryTest, DisabledFlagOnTheBaseRecord) {
    ItemDataRecord* tonic = Item_LookupBaseData(kTonic - 1);
    tonic->flags = ITEM_FLAG_FIELD_USE;
    // The second argument works as an enable switch: 0 sets the lock flag and 1 clears it. The new
    // flags are returned, or 0 for an id with no base record.
    EXPECT_EQ(Item_SetDisabledFlag(kTonic, 0), ITEM_FLAG_FIELD_USE | ITEM_FLAG_LOCKED);
    EXPECT_EQ(Item_SetDisabledFlag(kTonic, 1), ITEM_FLAG_FIELD_USE);
    EXPECT_EQ(Item_SetDisabledFlag(0, 1), 0);
    EXPECT_EQ(Item_SetDisabledFlag(300, 0), 0);
    EXPECT_EQ(Item_GetBaseType(kShells), 17);
    EXPECT_EQ(Item_GetBaseType(0), 0);
}

TEST_F(InventoryTest, CollectionKeepsSpecialStorageScriptRangesAndNamedRecords) {
    // Every record starts with a stale mark, yet 3, 6 and 7 must still be freed. The collector
    // therefore has to rebuild the marks, and it leaves none set when it is done.
    for (int n = 0; n < 8; ++n) Instance(n, kKnife, -1).flags = ITEM_FLAG_COLLECT_MARK;
    Inv().specialStorage[81] = 256 + 0;
    g_ScriptVariableBank[28] = 256 + 1;   // first word of the first range
    g_ScriptVariableBank[337] = 256 + 2;  // last word of the last range
    g_ScriptVariableBank[34] = 256 + 3;   // between ranges
    g_ScriptVariableBank[300] = 256 + 4;
    Inv().equipment[5].flags = ITEM_FLAG_CUSTOM_NAME;
    Inv_RebuildSelectionBitset();
    const bool kept[8] = {true, true, true, false, true, true, false, false};
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(Inv().equipment[n].iconId != 0, kept[n]) << n;
        EXPECT_EQ(Inv().equipment[n].flags & ITEM_FLAG_COLLECT_MARK, 0) << n;
    }
}

TEST_F(InventoryTest, SaveValidation) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        int32_t expected;
    };
    // Each case breaks one rule of a sound save. An equipment code may appear once across bag,
    // storage and special storage and must name a used record. Loose and base codes carry no such
    // limit.
    const std::vector<Case> cases = {
        {"sound", [] {}, 1},
        {"bag size 51", [] { Ilka().inventory_slot_count = 51; }, 0},
        {"code 300 in bag and storage", [] { Inv().storage[5] = 300; }, 0},
        {"code 300 twice in special storage",
         [] {
             Inv().slots[0] = 0;
             Inv().specialStorage[0] = Inv().specialStorage[81] = 300;
         },
         0},
        {"code naming a free record", [] { Inv().storage[0] = 256 + 100; }, 0},
        {"code 400", [] { Inv().slots[9] = 400; }, 0},
        {"code 520 and 255", [] { Inv().slots[8] = 520, Inv().slots[9] = 255; }, 1},
        {"negative code", [] { Inv().slots[9] = -2; }, 0},
        {"armour slot holds a weapon", [] { Ilka().equipped_armor_slot = 1; }, 0},
        {"weapon slot holds armour", [] { Ilka().equipped_weapon_slot = 2; }, 0},
        {"weapon slot on an empty slot", [] { Ilka().equipped_weapon_slot = 3; }, 0},
        {"weapon slot holds a base weapon", [] { Ilka().equipped_weapon_slot = 4; }, 1},
        {"weapon slot past the bag", [] { Ilka().equipped_weapon_slot = 50; }, 0},
        {"record without id", [] { Inv().equipment[44].itemId = 0; }, 0},
        {"record kind 24", [] { Inv().equipment[44].kind = 24; }, 0},
        {"record with 11 modifications", [] { Inv().equipment[1].tailCount = 11; }, 0},
        {"record with room for 11", [] { Inv().equipment[1].tailCapacity = 11; }, 0},
        {"free record may hold anything", [] { Inv().equipment[90].kind = 200; }, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        // The positions matter to the cases: slot 1 holds a weapon, slot 2 armour, slot 3 nothing
        // and slot 4 a base knife.
        Instance(44, kPistol, 1);  // code 300
        Instance(1, kVest, 2);
        Bag()[4] = kKnife;
        Ilka().equipped_weapon_slot = 1;
        Ilka().equipped_armor_slot = 2;
        c.spoil();
        EXPECT_EQ(Inv_ValidateSavedInventory(&g_SaveRuntimeState), c.expected) << c.what;
    }
    EXPECT_EQ(Inv_ValidateSavedInventory(nullptr), 0);
}

// Random play keeps the save consistent and never names a record twice.
TEST_F(InventoryTest, RandomStepsKeepTheSaveConsistent) {
    // The fixed seed and the plain remainder below give the same sequence with every standard
    // library, so a failing step number can be reproduced.
    std::mt19937 rng(20240611u);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const int32_t addable[] = {kPistol, kVest, kTonic, kKeyItem, kBullets, kWrench, kNothing, kKnife, kShells, 520};
    // The game's menus never discard or move the equipped weapon.
    auto movable = [](int32_t i) { return i != Ilka().equipped_weapon_slot; };
    Inv().equipment[127] = MakeRecord(kVest, 9);  // a spare armour kept in special storage
    Inv().equipment[127].tailCount = 1;
    // Effect 9 is the two-slot modification. This record is named by special storage, so it must
    // survive every collection below.
    Inv().equipment[127].tailData[0] = 9;
    Inv().specialStorage[0] = 256 + 127;

    for (int step = 0; step < 10000; ++step) {
        int16_t* storage = Inv().storage;
        switch (pick(9)) {
            case 0:
            case 1:
                Inv_AddItem(addable[pick(10)]);
                break;
            case 2: {  // into the workshop storage
                Inv_SetActiveListOverride(storage, kWorkshopStorageSlots);
                Inv_SelectActiveList(1);
                Inv_AddItem(addable[pick(10)]);
                Inv_ResetActiveList();
                break;
            }
            case 3: {
                // Twelve choices for ten slots, so removal is also tried with the out-of-range
                // indices 10 and 11.
                int32_t i = pick(12);
                if (movable(i)) Inv_RemoveActiveListItem(i);
                break;
            }
            case 4: {  // bag to storage and back, as the storage screen moves them
                int32_t i = pick(10);
                // Equipped armour is skipped here but not in the removal above, because
                // Inv_RemoveActiveListItem also unequips it, while this path clears the entry
                // directly.
                if (!movable(i) || i == Ilka().equipped_armor_slot) break;
                // The entry is cleared before the code is added elsewhere, so that an equipment
                // code is not held by two lists at once.
                int32_t code = Inv_ClearActiveListSlot(i);
                Inv_SetActiveListOverride(storage, kWorkshopStorageSlots);
                Inv_SelectActiveList(1);
                // A full storage refuses the item. The code then goes back to its old slot,
                // otherwise its record would stay used with nothing naming it.
                if (code != 0 && Inv_AddItem(code) != 0) {
                    Inv_SelectActiveList(0);
                    Bag()[i] = static_cast<int16_t>(code);
                }
                Inv_ResetActiveList();
                break;
            }
            case 5:
                Inv_EquipItemById(addable[pick(10)]);
                break;
            case 6:
                if (Inv_CheckFreeSlotCapacity(pick(5)) != 0) Inv_CompactActiveListSlots();
                // A refused check leaves its count pending, and a later compaction would act on
                // it.
                g_InvPendingCompactCount = 0;
                break;
            case 7:
                // Writes past the item functions, so an equipment code may be overwritten and the
                // equipped slots may no longer fit their entries. The two tests below repair the
                // slots: a base weapon is a valid equipped weapon, so only an empty slot clears
                // that index, while the armour index needs kind 9.
                Bag()[pick(10)] = pick(2) != 0 ? int16_t(kPistol) : int16_t(0);
                if (Ilka().equipped_weapon_slot >= 0 && Inv_GetActiveListItemType(Ilka().equipped_weapon_slot) == 0) {
                    Ilka().equipped_weapon_slot = -1;
                }
                if (Ilka().equipped_armor_slot >= 0 && Inv_GetActiveListItemType(Ilka().equipped_armor_slot) != 9) {
                    Ilka().equipped_armor_slot = -1;
                }
                // Converting first gives an equipped base pistol its own record before the reload
                // changes its rounds.
                Inv_ClearDisplaySlots();
                Inv_DrawSlotItemIcon();
                break;
            case 8:
                if (pick(20) == 0) {
                    // A new game+: records not kept are collected, then the bag
                    // and the workshop storage start empty.
                    Inv_RebuildSelectionBitset();
                    // Collection may have freed records that these lists still name, and a code
                    // naming a free record fails validation. The equipped indices are reset for
                    // the same reason, since they would point at empty slots.
                    std::memset(Inv().slots, 0, sizeof Inv().slots);
                    std::memset(Inv().storage, 0, sizeof Inv().storage);
                    Ilka().equipped_weapon_slot = -1;
                    Ilka().equipped_armor_slot = -1;
                }
                break;
        }
        // Checked after every step, so the first action that breaks the save is the one reported.
        ASSERT_EQ(Inv_ValidateSavedInventory(&g_SaveRuntimeState), 1) << "step " << step;
        // Whatever list a step selected, it has to leave the bag active for the next one.
        ASSERT_EQ(g_InvItemPtr, Bag()) << "step " << step;
        ASSERT_NE(Inv().equipment[127].iconId, 0);
    }
}

}  // namespace
}  // namespace invtest
