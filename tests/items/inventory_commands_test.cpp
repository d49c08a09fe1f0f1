// The inventory as a whole: the script's inventory commands, the new-game
// bag, the reward list, the two storages and their transfer screens, and the
// sorting of the bag and the storages (checked against an independent model,
// sort_model.py).
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "battle/battle_commands.h"
#include "boot/field/game_state.h"
#include "host/vn_hooks.h"
#include "ilka/stats.h"
#include "inventory_fixture.h"
#include "item/inventory_commands.h"
#include "menu/input_queue.h"
#include "player_fixture.h"

namespace invtest {
namespace {

// Fixture for the command, reward, storage and sort tests. It builds on InventoryTest, clears the
// globals that the commands and sorts leave behind, and sends script commands through the
// dispatcher. Tests that walk a table of cases call SetUp() again for each row, so a row does not
// inherit what the row before it wrote to these globals.
class InventoryCommandsTest : public InventoryTest {
protected:
    // Also called by hand between the rows of a table, so it has to be repeatable. A global that a
    // new test changes must be reset here, in the base fixture or by the test itself, or it leaks
    // into the next row.
    void SetUp() override {
        InventoryTest::SetUp();
        std::memset(g_InvActiveListItems, 0, sizeof g_InvActiveListItems);
        g_InvActiveListCount = 0;
        g_InvActiveListSlotCount = 0;
        g_InvTransferItemCount = 0;
        g_InvRebuildFilterMode = 0;
        g_InvRebuildMinFirstStat = 0;
        // Null means that no sort has chosen a table yet.
        // OtherBagModesKeepTheLastTablesAndTheSortIsAnnounced relies on this: with null tables an
        // unlisted mode falls back to table A.
        g_InvSortRankTable = nullptr;
        g_InvSortTypeRankTable = nullptr;
        g_InvWeaponSortStatIndex = g_InvAmmoSortStatIndex = 0;
        // This and the flag below start at 0 because the new-game test expects the command to
        // raise both to 1.
        g_GameState.pending_story_day = 0;
        g_MenuMemCardConfirmPending = 0;
    }

    // Goes through the dispatcher and not straight to a handler, so a mod's hook is asked first,
    // as AModThatAnswersTheCommandReplacesIt needs.
    int32_t Command(int32_t command, int32_t value = 0, int32_t other = 0) {
        return Inv_DispatchCommand(command, value, other, nullptr);
    }

    // Everything a refused move must leave as it was.
    struct Snapshot {
        // The whole runtime save state as raw bytes, so a change in any of its fields shows
        // without the test naming the field.
        std::vector<uint8_t> save;
        std::vector<int16_t> rewards;
        // The fixture argument is not read; both copies are taken from globals at the moment of
        // construction.
        explicit Snapshot(const InventoryCommandsTest&)
            : save(reinterpret_cast<const uint8_t*>(&g_SaveRuntimeState),
                   reinterpret_cast<const uint8_t*>(&g_SaveRuntimeState) + sizeof g_SaveRuntimeState),
              rewards(std::begin(g_InvActiveListItems), std::end(g_InvActiveListItems)) {}
        bool operator==(const Snapshot&) const = default;
    };
};

// ---- Script commands ---------------------------------------------------------------

TEST_F(InventoryCommandsTest, CommandsGiveTheirResultsAndEffects) {
    // One row: prepare runs on a freshly reset inventory, then the command is sent, its result
    // compared, and check looks at the side effects.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        int32_t command, value, other, result;
        std::function<void()> check;
    };
    auto none = [] {};
    // The two removals report a miss differently: 1112 gives -1 and 1119 gives 1, while both give
    // 0 after removing something. The unknown command 1121 also gives 0, so its row has to look at
    // the bag to show that nothing was removed. Command 1105 clamps its value to 0..50: 70 becomes
    // 50 and -20 becomes 0.
    const Case cases[] = {
        {"1100 counts the filled bag slots", [] { Bag()[0] = kTonic; Bag()[7] = kWrench; Bag()[9] = 513; }, 1100, 0, 0, 3,
         none},
        {"1101 the bag length is at most 50", [] { g_InvBonusSlotCount = 45; }, 1101, 0, 0, 50, none},
        {"1102 counts an item, an instance by its item id", [] { Bag()[1] = kTonic; Bag()[4] = kTonic; Instance(3, kPistol, 5); },
         1102, kTonic, 0, 2, none},
        {"1102 an ammunition category id gives the loose count", [] { Loose(513).ammo = 321; }, 1102, kAmmoRecord + 1, 0, 321,
         none},
        {"1105 value 70 sets the base size 50", none, 1105, 70, 0, 0,
         [] { EXPECT_EQ(Ilka().inventory_slot_count, 50); EXPECT_EQ(g_InvSlotLimit, 50); }},
        {"1105 a negative value sets the base size 0", none, 1105, -20, 0, 0,
         [] { EXPECT_EQ(Ilka().inventory_slot_count, 0); }},
        {"1106 and 1107 read the HP", [] { Ilka().current_hp = 17; }, 1106, 0, 0, 17, none},
        {"1107 the maximum HP", [] { Ilka().max_hp = 230; }, 1107, 0, 0, 230, none},
        {"1112 removes the first matching entry", [] { Bag()[2] = kWrench; Bag()[6] = kWrench; }, 1112, kWrench, 0, 0,
         [] { EXPECT_EQ(Bag()[2], 0); EXPECT_EQ(Bag()[6], kWrench); }},
        {"1112 an item the bag does not hold", [] { Bag()[2] = kWrench; }, 1112, kTonic, 0, -1,
         [] { EXPECT_EQ(Bag()[2], kWrench); }},
        {"1119 clears only the first matching workshop entry",
         [] { Inv().storage[10] = kTonic; Inv().storage[40] = kTonic; }, 1119, kTonic, 0, 0,
         [] { EXPECT_EQ(Inv().storage[10], 0); EXPECT_EQ(Inv().storage[40], kTonic); }},
        {"1119 none holds it", [] { Inv().storage[10] = kWrench; }, 1119, kTonic, 0, 1,
         [] { EXPECT_EQ(Inv().storage[10], kWrench); }},
        {"1103 sets the filter", none, 1103, 1, 30, 0,
         [] { EXPECT_EQ(g_InvRebuildFilterMode, 1); EXPECT_EQ(g_InvRebuildMinFirstStat, 30); }},
        {"an unknown command", [] { Bag()[0] = kTonic; }, 1121, kTonic, 0, 0, [] { EXPECT_EQ(Bag()[0], kTonic); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes before prepare; the other way round it would wipe what the row had just
        // set up.
        SetUp();
        c.prepare();
        EXPECT_EQ(Command(c.command, c.value, c.other), c.result);
        c.check();
    }
}

// Command 1112 taking the equipped weapon unequips it: the weapon slot names
// no bag entry any more (else the next item put there would be wielded and
// get the old weapon's rounds written into it) and the player's weapon
// action becomes the empty-handed one.
TEST_F(InventoryCommandsTest, RemovingTheEquippedWeaponUnequipsIt) {
    struct Case {
        const char* what;
        int32_t removed;     // the code command 1112 is given
        bool guard_refuses;  // a mod keeps every item
        int8_t weapon_slot;  // afterwards
        bool unequipped;     // the player's action became the empty-handed one
    };
    // Bag codes from 256 up name equipment records: code 256 + n is Inv().equipment[n]. This is
    // record 0, the pistol that Instance(0, kPistol, 4) puts into bag slot 4.
    constexpr int16_t kGun = 256 + 0;
    const Case cases[] = {
        {"the equipped weapon", kGun, false, -1, true},
        {"another item", kTonic, false, 4, false},
        {"the other weapon", 256 + 1, false, 4, false},
        {"the equipped weapon a mod keeps", kGun, true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        itemtest::PlayerCore player;
        Combatant& core = player.Attach();
        // Both fields start non-zero, so that a later zero can only come from the unequipping.
        BattleAction action{};
        action.actionCode = 3;
        action.attackWord = 12;
        core.action = &action;
        g_MenuActiveListTarget = &g_BattleMenuActionRecord;
        g_GameStateBlock.flags = 0;
        Instance(0, kPistol, 4).ammo = 12;
        Instance(1, kKnife, 7);
        Bag()[1] = kTonic;
        Ilka().equipped_weapon_slot = 4;
        g_MenuBattleEquipMode = 1;  // left over from a battle's item menu
        // Answering 1 to the guard hook refuses the removal. Every other hook id gets 0, which
        // lets the game go on.
        hook = [&c](int32_t id, void*) { return id == VN_HOOK_EQUIPMENT_GUARD && c.guard_refuses ? 1 : 0; };

        // The result is 0 even when the mod keeps the weapon, so a script cannot tell a refusal
        // from a removal by it. The weapon slot and the action below show which one happened.
        EXPECT_EQ(Command(1112, c.removed), 0);
        EXPECT_EQ(int(Ilka().equipped_weapon_slot), int(c.weapon_slot));
        // Checked in both directions: the action must turn empty-handed when the weapon goes, and
        // must stay as it was when another item goes or the mod refuses.
        EXPECT_EQ(action.actionCode == 0, c.unequipped);
        // Looks at the low ten bits alone. The starting value 12 lies within them, so zero means
        // that the count was really cleared.
        EXPECT_EQ((action.attackWord & 0x3FF) == 0, c.unequipped);
        if (c.unequipped) {
            EXPECT_EQ(Bag()[4], 0);
            // An iconId of 0 marks an equipment record as free, so the removed weapon's record can
            // be used again.
            EXPECT_EQ(Inv().equipment[0].iconId, 0);
            // The next item into that bag slot is not taken for the weapon.
            Bag()[4] = kTonic;
            // Five rounds in the action would be written into whatever item the weapon slot names.
            // With the slot at -1 the tonic now lying in the old weapon's place must keep an ammo
            // of 0.
            core.action->attackWord = 5;
            BattleCmd_SyncActiveAmmo();
            EXPECT_EQ(Inv_LookupData(kTonic)->ammo, 0);
        }
        // The hook refers to this row, and the player and its action are locals of this pass.
        // Clearing the globals here keeps later code from reaching objects that are gone.
        hook = nullptr;
        g_PlayerEntity = nullptr;
        g_MenuActiveListTarget = nullptr;
    }
}

// A hook that returns 1 takes the command over, and its result field becomes the command's result.
// Returning 0 leaves the work to the game, whatever the hook has looked at.
TEST_F(InventoryCommandsTest, AModThatAnswersTheCommandReplacesIt) {
    Bag()[3] = kWrench;
    std::vector<int32_t> asked;
    hook = [&](int32_t id, void* payload) {
        // The one hook function receives every hook id, and the payload's type depends on the id,
        // so the id must be tested before the cast.
        if (id != VN_HOOK_INV_COMMAND) return 0;
        auto* p = static_cast<VnHookInvCommand*>(payload);
        asked.push_back(p->command);
        EXPECT_EQ(p->value, kWrench);
        EXPECT_EQ(p->result, 0);
        if (p->command != 1112) return 0;
        p->result = 77;
        return 1;
    };
    EXPECT_EQ(Command(1112, kWrench), 77);
    EXPECT_EQ(Bag()[3], kWrench);  // the game's own removal did not run
    EXPECT_EQ(Command(1102, kWrench), 1);  // not answered: the game counts
    // Both commands were offered to the mod, including the one it declined.
    EXPECT_EQ(asked, (std::vector<int32_t>{1112, 1102}));
}

// The test splits the three minima over two commands: 1103 stores the first one (30), then 1104
// brings the second and third (5 and 5) and counts. Slot 0 fails on 10 < 30 and slot 3 on 1 < 5;
// slots 1 and 2 pass, which gives 2. A stat equal to its minimum passes, as 5 against 5 in slot 1
// shows.
TEST_F(InventoryCommandsTest, FilteredCheckCountsTheItemsAboveTheMinimaNegativeWithANamedRecord) {
    // Weapons with stats (1, 2, 3); the special weapon never counts.
    struct W {
        int32_t slot, n, id, s1, s2, s3;
    };
    const W weapons[] = {{0, 0, kPistol, 10, 5, 5}, {1, 1, kPistol, 40, 5, 5}, {2, 2, kKnife, 40, 9, 5},
                         {3, 3, kPistol, 40, 5, 1}, {4, 4, 97, 90, 90, 90}};
    // Given the weapon kind 3 and, below, stats of 90, so nothing but its item id can keep the
    // special weapon out of the count.
    Base(97, MakeRecord(97, 3));
    for (const W& w : weapons) {
        ItemDataRecord& r = Instance(w.n, w.id, w.slot);
        r.baseStats[0] = uint8_t(w.s1);
        // One point of the second stat is moved into the bonus. Slot 1 then has 4 + 1 = 5 and
        // reaches the minimum 5 only if base and bonus are added.
        r.baseStats[1] = uint8_t(w.s2 - 1);
        r.bonusStats[1] = 1;  // stats are base + bonus
        r.baseStats[2] = uint8_t(w.s3);
    }
    Instance(6, kVest, 6).baseStats[0] = 99;  // armour: not of the weapons' class
    EXPECT_EQ(Command(1103, 1, 30), 0);
    EXPECT_EQ(Command(1104, 5, 5), 2);  // slots 1 and 2
    // The cursor stands on the first entry that passed, packed entry 1; when nothing passes it is
    // 0.
    EXPECT_EQ(Inv_GetPackedListCursor(), 1);
    EXPECT_EQ(Inv_TestSelectionBit(1), 1);
    EXPECT_EQ(Inv_TestSelectionBit(2), 1);
    EXPECT_EQ(Inv_TestSelectionBit(0) + Inv_TestSelectionBit(3) + Inv_TestSelectionBit(4), 0);

    // The record is in no bag slot, yet its custom name is enough to turn the answer from 2 into
    // -2. With no match the answer stays 0, so a script cannot see the named record in that case.
    Inv().equipment[40] = MakeRecord(kKnife, 8);  // a used, named weapon record anywhere
    Inv().equipment[40].flags = ITEM_FLAG_CUSTOM_NAME;
    EXPECT_EQ(Command(1104, 5, 5), -2);
    EXPECT_EQ(Command(1104, 50, 5), 0);
    EXPECT_EQ(Inv_GetPackedListCursor(), 0);
}

TEST_F(InventoryCommandsTest, OpeningTheSlotAddingPickMarksTheEquipmentWithFreeModificationSlots) {
    struct Item {
        int32_t slot, n, id, count, capacity;
    };
    // Packed entries: the kinds 1-9 only (the tonic is left out).
    const Item items[] = {{0, 0, kPistol, 3, 3}, {2, 1, kVest, 1, 3}, {4, 2, kKnife, 0, 0}, {6, 3, kPistol, 2, 10}};
    for (const Item& it : items) {
        ItemDataRecord& r = Instance(it.n, it.id, it.slot);
        r.tailCount = uint8_t(it.count);
        r.tailCapacity = uint8_t(it.capacity);
    }
    // The tonic sits between the pistol and the vest but is not packed, so the marks below go by
    // packed index: entry 1 is the vest from bag slot 2.
    Bag()[1] = kTonic;
    EXPECT_EQ(Command(1113), 0);
    ASSERT_EQ(Inv_GetPackedListCount(), 4);
    const int32_t marked[] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Inv_TestSelectionBit(i), marked[i]) << i;
    // Gives 2, the number of marked entries.
    EXPECT_EQ(Inv_TransferToStorage(), 2);
}

// Weapon 97 becomes weapon 147. The old one is taken out of slot 3, but the new one goes to the
// first free slot: slot 0 holds the tonic, so that is slot 1, and the equipped slot has to follow
// it there.
TEST_F(InventoryCommandsTest, SpecialWeaponUpgradeReplacesItAndEquipsTheFirstKind7Weapon) {
    Base(97, MakeRecord(97, 7));
    Base(147, MakeRecord(147, 7));
    Bag()[0] = kTonic;
    Instance(0, 97, 3);
    Ilka().equipped_weapon_slot = 3;
    EXPECT_EQ(Command(1120), 0);
    EXPECT_EQ(Bag()[3], 0);                                     // the special weapon left
    ASSERT_EQ(Ilka().equipped_weapon_slot, 1);                  // the upgrade took the first free slot
    ASSERT_GE(Bag()[1], 256);
    // The record is found through the bag code because the test does not fix which free record the
    // upgrade takes.
    EXPECT_EQ(Inv().equipment[Bag()[1] - 256].itemId, 147);
    EXPECT_EQ(Menu_GetBattleEquipMode(), 0);

    // A mod that keeps the special weapon keeps everything as it was.
    SetUp();
    Base(97, MakeRecord(97, 7));
    Base(147, MakeRecord(147, 7));
    Instance(0, 97, 3);
    Ilka().equipped_weapon_slot = 3;
    hook = [](int32_t id, void*) { return id == VN_HOOK_EQUIPMENT_GUARD ? 1 : 0; };
    EXPECT_EQ(Command(1120), 0);
    EXPECT_EQ(Bag()[3], 256);
    // Nine of the ten slots are still empty, so no upgraded weapon was added beside the one the
    // mod kept.
    EXPECT_EQ(std::count(Bag(), Bag() + 10, int16_t(0)), 9);
    EXPECT_EQ(Ilka().equipped_weapon_slot, 3);
}

// Here 0 is the answer for success and 1 means that nothing was merged. The list entry is set to 0
// only in the success case; a tonic or an index outside the list changes nothing.
TEST_F(InventoryCommandsTest, MergingOneRewardClearsItOnlyWhenTheRoundsWereTaken) {
    BattleRewardSlot slots[10] = {{kBullets, -1}, {kTonic, -1}};
    ASSERT_EQ(Inv_LoadHollisItemsAsOverride(slots), 2);
    EXPECT_EQ(Inv_CanAddActiveListItemToIlka(2), 1);   // outside the list
    EXPECT_EQ(Inv_CanAddActiveListItemToIlka(-1), 1);
    EXPECT_EQ(Inv_CanAddActiveListItemToIlka(1), 1);   // not ammunition
    EXPECT_EQ(g_InvActiveListItems[1], kTonic);
    EXPECT_EQ(Inv_CanAddActiveListItemToIlka(0), 0);
    EXPECT_EQ(g_InvActiveListItems[0], 0);
    EXPECT_EQ(Loose(512).ammo, 20);
}

// The new run's bag from items 68, 150, 63, 1 and 6 and the named weapon and
// armour; the records are collected first, so no bag entry names a freed record.
TEST_F(InventoryCommandsTest, NewGamePlusCollectsThenSetsUpTheBag) {
    for (int32_t id : {68, 150, 63}) Base(id, MakeRecord(id, 10));
    // Slot -1 makes the record without putting it into the bag. The named knife is thus held by no
    // list, and the command has to find it by its custom-name flag.
    ItemDataRecord& named = Instance(20, kKnife, -1);
    named.flags |= ITEM_FLAG_CUSTOM_NAME;
    ItemDataRecord& armour = Instance(21, kVest, -1);
    armour.flags |= ITEM_FLAG_CUSTOM_NAME;
    // The named armour starts in the special storage. It must move to the bag and leave this entry
    // empty, or two entries would name the same record.
    Inv().specialStorage[5] = 256 + 21;
    Instance(22, kPistol, 3);  // an ordinary weapon of the old run: collected
    Bag()[0] = kTonic;

    struct Step {
        int32_t before, after;
    };
    // The counter stops at 99. The command also runs three times in a row on its own result, so
    // the bag checked below must come out the same when a new run starts from a new-run bag.
    for (const Step s : {Step{0, 1}, Step{98, 99}, Step{99, 99}}) {
        Ilka().new_game_count = uint8_t(s.before);
        EXPECT_EQ(Command(1117), 0);
        EXPECT_EQ(Ilka().new_game_count, s.after);
    }
    EXPECT_EQ(g_GameState.pending_story_day, 1);
    EXPECT_EQ(g_MenuMemCardConfirmPending, 1);
    EXPECT_EQ(Bag()[0], 68);
    EXPECT_EQ(Bag()[1], 150);
    EXPECT_EQ(Bag()[2], 63);
    ASSERT_GE(Bag()[3], 256);
    EXPECT_EQ(Inv().equipment[Bag()[3] - 256].itemId, kPistol);
    EXPECT_EQ(Bag()[4], kWrench);
    EXPECT_EQ(Bag()[5], 256 + 20);
    EXPECT_EQ(Bag()[6], 256 + 21);
    EXPECT_EQ(Inv().specialStorage[5], 0);
    for (int i = 0; i < 10; ++i) {
        // Codes 256 to 383 are the equipment records. Their iconId must not be 0, since that would
        // mean a bag entry naming a freed record.
        if (Bag()[i] >= 256 && Bag()[i] <= 383) {
            EXPECT_NE(Inv().equipment[Bag()[i] - 256].iconId, 0) << i;
        }
    }
    EXPECT_EQ(Ilka().equipped_weapon_slot, 0);
    EXPECT_EQ(Ilka().equipped_armor_slot, 1);
    EXPECT_EQ(Ilka().level, 0);
    EXPECT_EQ(Ilka().vorlane_spell_flags, 1u);
}

TEST_F(InventoryCommandsTest, WorkAreaResetCopiesTheAmmunitionRecordsFromTheKind19BaseRecords) {
    Base(20, MakeRecord(20, 19, 7));
    Base(21, MakeRecord(21, 20, 7));
    Base(22, MakeRecord(22, 21, 7));
    // Taking the kind away from the usual first ammunition record forces the reset to search by
    // kind, and the first match is then id 20.
    Base(kAmmoRecord, MakeRecord(kAmmoRecord, 3));  // no longer kind 19: id 20 is the first
    Bag()[0] = kTonic;
    Inv().storage[99] = kTonic;
    Inv().specialStorage[81] = kTonic;
    // A local array as the override list: the reset has to drop the pointer, or it would outlive
    // this test.
    int16_t other[3] = {};
    Inv_SetActiveListOverride(other, 3);
    Inv_BuildItemGridFromCategory();
    // Codes are not negative here, so a sum of 0 means that all three are 0. The storage entries
    // used are the last ones, which shows that the clearing reaches the end of both arrays.
    EXPECT_EQ(Bag()[0] + Inv().storage[99] + Inv().specialStorage[81], 0);
    EXPECT_EQ(g_InvActiveListOverride, nullptr);
    EXPECT_EQ(g_InvItemPtr, Bag());
    EXPECT_EQ(g_InvCategoryBaseItemId, 20);
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        // The nine work records repeat the three base records in turn: record 512 + 4 comes from
        // id 20 + 4 % 3 = 21.
        EXPECT_EQ(Loose(512 + k).itemId, 20 + k % 3);
        EXPECT_EQ(Loose(512 + k).baseStats[2], 0);
        EXPECT_EQ(Loose(512 + k).bonusStats[2], 999);
    }
}

// ---- Reward list -------------------------------------------------------------------

TEST_F(InventoryCommandsTest, RewardRoundsOfOneCategoryAddUpAndAreListedOnce) {
    // Category ids are kAmmoRecord + 0..2; their work records 518..520.
    struct Case {
        const char* what;
        std::vector<BattleRewardSlot> slots;
        std::vector<int16_t> listed;
        int32_t count518, count519;
    };
    const int16_t c0 = kAmmoRecord, c1 = kAmmoRecord + 1;
    const Case cases[] = {
        {"30 + 15 + 6 rounds", {{c1, 30}, {c1, 15}, {c1, 6}}, {519}, 0, 51},
        {"mixed with items", {{kTonic, -1}, {c1, 5}, {c0, 7}, {kWrench, -1}, {c1, 8}}, {kTonic, 519, 518, kWrench}, 7, 13},
        {"at most 999", {{c0, 600}, {c0, 600}}, {518}, 999, 0},
        {"the list ends at id 0", {{kTonic, -1}, {0, -1}, {kWrench, -1}}, {kTonic}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The unused slots stay at id 0, which is what ends the reward list.
        BattleRewardSlot slots[10] = {};
        std::copy(c.slots.begin(), c.slots.end(), slots);
        EXPECT_EQ(Inv_LoadHollisItemsAsOverride(slots), int32_t(c.listed.size()));
        EXPECT_EQ(std::vector<int16_t>(g_InvActiveListItems, g_InvActiveListItems + c.listed.size()), c.listed);
        EXPECT_EQ(g_InvActiveListOverride, g_InvActiveListItems);
        // The limit is the number of listed entries and not the array's size, so moves beyond the
        // last reward can be refused.
        EXPECT_EQ(g_InvOverrideSlotLimit, int32_t(c.listed.size()));
        EXPECT_EQ(Loose(518).ammo, c.count518);
        EXPECT_EQ(Loose(519).ammo, c.count519);
    }
    // Taking everything leaves the rounds in the list.
    SetUp();
    BattleRewardSlot rounds[10] = {{c1, 30}, {c1, 15}, {c1, 6}};
    ASSERT_EQ(Inv_LoadHollisItemsAsOverride(rounds), 1);
    Inv_TransferItemAlt();
    EXPECT_EQ(g_InvActiveListItems[0], 519);
    EXPECT_EQ(Loose(519).ammo, 51);
}

TEST_F(InventoryCommandsTest, TakingAllMergesAmmunitionMovesItemsAndKeepsAmmunitionRecords) {
    BattleRewardSlot slots[10] = {{kBullets, -1}, {kTonic, -1}, {short(kAmmoRecord + 1), 12}, {kWrench, -1}};
    ASSERT_EQ(Inv_LoadHollisItemsAsOverride(slots), 4);
    FillBag(kTonic);
    // With a single free slot the order of the rewards decides. The bullets come first and their
    // record takes slot 8, so the tonic and the wrench find no room and stay in the list.
    Bag()[8] = 0;  // one free slot
    Loose(512).ammo = 0;
    Inv_TransferItemAlt();
    EXPECT_EQ(g_InvActiveListItems[0], 0);       // merged: 20 rounds, the record into slot 8
    EXPECT_EQ(Loose(512).ammo, 20);
    EXPECT_EQ(Bag()[8], 512);
    EXPECT_EQ(g_InvActiveListItems[1], kTonic);  // no room left
    EXPECT_EQ(g_InvActiveListItems[2], 519);     // ammunition records stay
    EXPECT_EQ(g_InvActiveListItems[3], kWrench);
    EXPECT_EQ(Inv_LoadHollisItemsAsOverride(nullptr), 0);
    EXPECT_EQ(g_InvActiveListCount, 0);
}

// Pane 13 is the reward list and pane 14 the bag. Refused moves give 0, and moves that were
// carried out give 1.
TEST_F(InventoryCommandsTest, RewardMovesFollowThePickRules) {
    BattleRewardSlot slots[10] = {{kTonic, -1}, {kBullets, -1}, {kWrench, -1}};
    ASSERT_EQ(Inv_LoadHollisItemsAsOverride(slots), 3);
    Instance(0, kPistol, 2);
    Ilka().equipped_weapon_slot = 2;
    Bag()[4] = kKnife;  // the only melee weapon: may not leave
    Bag()[5] = kOdd;

    EXPECT_EQ(Inv_TransferItem(13, 0, 14, 2), 0);  // onto the equipped weapon
    EXPECT_EQ(Inv_TransferItem(14, 4, 13, 0), 0);  // the last melee weapon
    EXPECT_EQ(Inv_TransferItem(13, 0, 14, 5), 1);  // swaps
    EXPECT_EQ(Bag()[5], kTonic);
    EXPECT_EQ(g_InvActiveListItems[0], kOdd);
    // The target slot 6 is not used: the rounds are added to record 512, and that record goes into
    // the first free bag slot, 0.
    EXPECT_EQ(Inv_TransferItem(13, 1, 14, 6), 1);  // ammunition merges instead of swapping
    EXPECT_EQ(Bag()[6], 0);
    EXPECT_EQ(Bag()[0], 512);
    EXPECT_EQ(Loose(512).ammo, 20);
    EXPECT_EQ(g_InvActiveListItems[1], 0);
    EXPECT_EQ(Inv_TransferItem(14, 2, 14, 7), 1);  // in the bag the equipped slot follows
    EXPECT_EQ(Ilka().equipped_weapon_slot, 7);
    EXPECT_EQ(Inv_TransferItem(13, 2, 13, 0), 1);
    EXPECT_EQ(g_InvActiveListItems[0], kWrench);
}

// Indices from the menus and mods out of range move nothing.
TEST_F(InventoryCommandsTest, MovesOutOfRangeAreRefusedAndChangeNothing) {
    BattleRewardSlot slots[10] = {{kTonic, -1}, {kWrench, -1}};
    ASSERT_EQ(Inv_LoadHollisItemsAsOverride(slots), 2);
    Bag()[0] = kTonic;
    Bag()[9] = kWrench;
    Inv().storage[0] = kTonic;
    Inv().storage[99] = kWrench;
    // The storage list and the bag rows must be built before the moves, so that each move is
    // refused for its own bad index or pane and not for want of a list.
    ASSERT_EQ(Inv_StepScrollDisplay2(0), 100);
    ASSERT_EQ(Inv_TransferItemAlt2(kInvWorkshopKindMask), 10);
    struct Move {
        int32_t a, i, b, j;
    };
    // Each row has one thing wrong: an index of -1, an index at or past the end (the list has 2
    // entries, the bag 10 slots), or a pane other than 13 and 14.
    const Move transfers[] = {{13, 2, 14, 0}, {13, -1, 13, 0}, {14, 10, 14, 0}, {14, 0, 14, -1}, {14, 0, 13, 10},
                              {13, 0, 14, 50}, {12, 0, 14, 0}, {13, 0, 15, 0}, {13, 9, 13, 1}};
    // The same for the storage screen, where 51 is the bag column with 10 rows and 52 the storage
    // column with 100 entries.
    const Move storage[] = {{51, 10, 52, 0}, {51, -1, 51, 0}, {52, 100, 52, 0}, {52, 0, 51, 10}, {52, -1, 51, 0},
                            {50, 0, 52, 0}, {51, 0, 53, 0}};
    // Taken after the lists are built, since building them may itself write state. The moves are
    // checked one by one through their result, the bytes once at the end.
    const Snapshot before(*this);
    for (const Move& m : transfers) {
        EXPECT_EQ(Inv_TransferItem(m.a, m.i, m.b, m.j), 0) << m.a << " " << m.i << " " << m.b << " " << m.j;
    }
    for (const Move& m : storage) {
        EXPECT_EQ(Inv_RebuildWithSlotLimit(m.a, m.i, m.b, m.j), 0) << m.a << " " << m.i << " " << m.b << " " << m.j;
    }
    Inv_SelectActiveList(0);
    // Inv_SwapSlots works within the selected list and takes two indices, so just i and j of these
    // rows are used.
    for (const Move& m : {Move{0, 10, 0, 0}, Move{0, -1, 0, 0}, Move{0, 0, 0, 50}}) {
        EXPECT_EQ(Inv_SwapSlots(m.i, m.j), 0) << m.i << " " << m.j;
    }
    EXPECT_TRUE(Snapshot(*this) == before);
}

// ---- Storages ------------------------------------------------------------------------

TEST_F(InventoryCommandsTest, SpecialStorageShowsTheAmmunitionRecordEntryOnceItHoldsIt) {
    Base(12, MakeRecord(12, 6));
    // Argument 1 opens the special storage, 0 the workshop's. The result is the length shown: 80,
    // or 81 once entry 516 is in the storage.
    EXPECT_EQ(Inv_StepScrollDisplay2(1), 80);  // no kind-6 weapon
    EXPECT_EQ(std::count(Inv().specialStorage, Inv().specialStorage + 82, 516), 0);
    Bag()[3] = 12;
    Inv().specialStorage[0] = kTonic;
    // Opening the storage with the kind-6 weapon in the bag adds 516 at the first free entry, here
    // 1 because entry 0 is taken.
    EXPECT_EQ(Inv_StepScrollDisplay2(1), 81);
    EXPECT_EQ(Inv().specialStorage[1], 516);
    EXPECT_EQ(g_InvActiveItemList, Inv().specialStorage);
    EXPECT_EQ(g_InvOverrideSlotLimit, 81);
    Bag()[3] = 0;  // the weapon leaves the bag
    EXPECT_EQ(Inv_StepScrollDisplay2(1), 81);
    // Opening it again must not add a second 516, and the entry stays although the weapon has left
    // the bag.
    EXPECT_EQ(std::count(Inv().specialStorage, Inv().specialStorage + 82, 516), 1);
    // All of the first 81 full: the 82nd entry takes it.
    std::fill(Inv().specialStorage, Inv().specialStorage + 82, int16_t(kTonic));
    Inv().specialStorage[81] = 0;
    Bag()[3] = 12;
    EXPECT_EQ(Inv_StepScrollDisplay2(1), 81);
    EXPECT_EQ(Inv().specialStorage[81], 516);
    EXPECT_EQ(Inv_StepScrollDisplay2(0), 100);
    EXPECT_EQ(g_InvActiveItemList, Inv().storage);
}

TEST_F(InventoryCommandsTest, StorageMovesBetweenTheColumnsFollowTheStorageRules) {
    Bag()[0] = kTonic;
    Bag()[1] = kWrench;
    ItemDataRecord* locked = Base(20, MakeRecord(20, 12));
    locked->flags = ITEM_FLAG_NO_STORAGE;
    Bag()[2] = 20;
    Inv().storage[0] = kWrench;
    Inv().storage[1] = 512;  // an ammunition record stays in the storage
    ASSERT_EQ(Inv_StepScrollDisplay2(0), 100);
    // Rows: the tools (slots 0, 1, 2), then the empty slots 3..9.
    ASSERT_EQ(Inv_TransferItemAlt2(kInvWorkshopKindMask), 10);
    EXPECT_EQ(Inv_GetHollisListItemByIndex(3), 3);
    // A row past the end answers 0, the same number that row 0's slot has, so a caller must check
    // the row count itself.
    EXPECT_EQ(Inv_GetHollisListItemByIndex(10), 0);

    EXPECT_EQ(Inv_RebuildWithSlotLimit(51, 2, 52, 5), 0);  // flag 0x20
    EXPECT_EQ(Inv_RebuildWithSlotLimit(52, 1, 51, 3), 0);  // an ammunition record
    EXPECT_EQ(Inv_RebuildWithSlotLimit(51, 0, 52, 0), 1);
    EXPECT_EQ(Bag()[0], kWrench);
    EXPECT_EQ(Inv().storage[0], kTonic);
    // Within the storage the ammunition record may change places; it is refused only on the way to
    // the bag.
    EXPECT_EQ(Inv_RebuildWithSlotLimit(52, 0, 52, 1), 1);
    EXPECT_EQ(Inv().storage[1], kTonic);

    std::vector<int32_t> asked;
    hook = [&](int32_t id, void* payload) {
        if (id != VN_HOOK_STORAGE_TRANSFER) return 0;
        auto* p = static_cast<VnHookStorageTransfer*>(payload);
        asked = {p->from_mode, p->from_index, p->to_mode, p->to_index, p->result};
        p->result = 9;
        return 1;
    };
    // The mod's 9 comes back unchanged as the result of the move.
    EXPECT_EQ(Inv_RebuildWithSlotLimit(51, 1, 52, 7), 9);
    EXPECT_EQ(asked, (std::vector<int32_t>{51, 1, 52, 7, 0}));
    EXPECT_EQ(Bag()[1], kWrench);  // the mod's step replaced the game's
}

TEST_F(InventoryCommandsTest, SwapsKeepTheEquippedSlotsOnTheirItems) {
    Instance(0, kPistol, 1);
    Instance(1, kVest, 4);
    Ilka().equipped_weapon_slot = 1;
    Ilka().equipped_armor_slot = 4;
    Inv_SelectActiveList(0);
    // Both ends of this swap are equipped, so the two slot numbers have to change places together
    // with the items.
    EXPECT_EQ(Inv_SwapSlots(1, 4), 1);
    EXPECT_EQ(Ilka().equipped_weapon_slot, 4);
    EXPECT_EQ(Ilka().equipped_armor_slot, 1);
    EXPECT_EQ(Inv_SwapSlots(4, 9), 1);
    EXPECT_EQ(Ilka().equipped_weapon_slot, 9);
    EXPECT_EQ(Bag()[9], 256);
}

// ---- Sorting -------------------------------------------------------------------------

struct SortRun {
    std::string table, type;
    int32_t weaponStat, armourStat;
};

// Writes each entry as code:kind:byte 14:item id:three stat sums, so the model can sort without
// the game's records. An empty slot reads 0:-1:0:0:0:0:0, and a code without a record looks the
// same after its code. It must be called before the sort changes the list.
std::string Describe(const int16_t* list, int32_t n) {
    std::ostringstream out;
    for (int32_t i = 0; i < n; ++i) {
        const ItemDataRecord* r = list[i] != 0 ? Inv_LookupData(list[i]) : nullptr;
        out << ' ' << list[i] << ':' << (r != nullptr ? int32_t(r->kind) : -1) << ':'
            << (r != nullptr ? int32_t(reinterpret_cast<const uint8_t*>(r)[14]) : 0) << ':'
            << (r != nullptr ? int32_t(r->itemId) : 0);
        for (int k = 0; k < 3; ++k) out << ':' << (r != nullptr ? r->baseStats[k] + r->bonusStats[k] : 0);
    }
    return out.str();
}

std::string Codes(const int16_t* list, int32_t n) {
    std::ostringstream out;
    for (int32_t i = 0; i < n; ++i) out << ' ' << list[i];
    return out.str();
}

// Fills the records and lists with random values drawn from narrow ranges, so that many entries
// tie and the later sort keys are put to use.
class SortTest : public InventoryCommandsTest {
protected:
    // Base items 20..80 and equipment records 0..99 of random kinds,
    // sub-types, ids and stats, then random lists of them.
    void RandomRecords(std::mt19937& rng) {
        auto fill = [&rng](ItemDataRecord& r, int32_t id) {
            r = MakeRecord(id, std::uniform_int_distribution<int>(0, 25)(rng));
            // Overwrites the id set just above. Twelve ids over 161 records, with stat sums
            // between -2 and 6, give plenty of ties.
            r.itemId = uint8_t(std::uniform_int_distribution<int>(1, 12)(rng));  // many equal ids
            for (int k = 0; k < 3; ++k) {
                r.baseStats[k] = uint8_t(std::uniform_int_distribution<int>(0, 3)(rng));
                r.bonusStats[k] = int16_t(std::uniform_int_distribution<int>(-2, 3)(rng));
            }
            reinterpret_cast<uint8_t*>(&r)[14] = uint8_t(std::uniform_int_distribution<int>(0, 255)(rng));
        };
        // The lookup takes an index one below the item id.
        for (int32_t id = 20; id <= 80; ++id) fill(*Item_LookupBaseData(id - 1), id);
        // Stops at record 99; records 100 to 119 are kept for the equipped weapon and armour.
        for (int32_t n = 0; n < 100; ++n) fill(Inv().equipment[n], n);
    }
    // Out of six equally likely draws, one is an empty slot, one a code without a record, two are
    // base items and two equipment records.
    static int16_t RandomCode(std::mt19937& rng) {
        switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
            case 0: return 0;
            case 1: return int16_t(std::uniform_int_distribution<int>(600, 700)(rng));  // no record
            case 2: case 3: return int16_t(std::uniform_int_distribution<int>(20, 80)(rng));
            default: return int16_t(256 + std::uniform_int_distribution<int>(0, 99)(rng));
        }
    }
};

TEST_F(SortTest, BagAndStoragesSortAsTheModelSaysAndTheEquippedItemsStayEquipped) {
    // The seed is fixed, so a failing run number can be produced again.
    std::mt19937 rng(53);
    const int runs = vntest::LongRunCases(40, 400);
    std::vector<std::string> queries;
    std::vector<std::string> what;
    for (int run = 0; run < runs; ++run) {
        SetUp();
        RandomRecords(rng);
        Ilka().inventory_slot_count = 50;
        for (int i = 0; i < 50; ++i) Bag()[i] = RandomCode(rng);
        for (int16_t& e : Inv().storage) e = RandomCode(rng);
        for (int16_t& e : Inv().specialStorage) e = RandomCode(rng);
        int32_t weapon = std::uniform_int_distribution<int>(0, 49)(rng);
        int32_t armour = std::uniform_int_distribution<int>(0, 49)(rng);
        // Random codes end at 355. The weapon gets 356 to 365 and the armour 366 to 375, so each
        // code occurs once and can be traced through the sort.
        Bag()[weapon] = int16_t(256 + 100 + run % 10);  // unique codes, so they can be found again
        Bag()[armour] = int16_t(256 + 110 + run % 10);
        Inv().equipment[100 + run % 10] = MakeRecord(kPistol, 3);
        Inv().equipment[110 + run % 10] = MakeRecord(kVest, 9);
        Ilka().equipped_weapon_slot = int8_t(weapon);
        // When both draws hit the same slot, the armour has overwritten the weapon there, and the
        // armour slot is set to -1. The codes are read back from the bag afterwards, so weaponCode
        // is then simply what the weapon slot holds.
        Ilka().equipped_armor_slot = int8_t(weapon == armour ? -1 : armour);
        const int16_t weaponCode = Bag()[weapon];
        const int16_t armourCode = Bag()[armour];
        const int32_t stat = std::uniform_int_distribution<int>(0, 2)(rng);
        // The four sorts take turns by run number, so they get equal shares of the runs.
        const int32_t op = run % 4;

        const std::string bagBefore = Describe(Bag(), 50);
        std::string listBefore;
        int16_t* list = nullptr;
        int32_t n = 0;
        SortRun sorted{}, bagSort{};
        switch (op) {
            case 0:  // the bag by weapons: table A, the type table chosen last (A before any)
                Inv_SortInventoryByMode(1, stat);
                bagSort = {"A", "A", stat, 0};
                break;
            case 1:  // the bag by armour
                Inv_SortInventoryByMode(0, stat);
                bagSort = {"C", "A", 0, stat};
                break;
            case 2:  // the workshop storage, then the bag in mode 2
                list = Inv().storage;
                n = 100;
                listBefore = Describe(list, n);
                // Any stat other than 0 counts as true: 0 asks for table B, 1 and 2 for table A.
                // The bag is sorted as well, with D for the kinds but the storage's type table.
                Inv_SortContainerItems(stat != 0);
                sorted = {stat != 0 ? "A" : "B", stat != 0 ? "A" : "B", 0, 0};
                bagSort = {"D", stat != 0 ? "A" : "B", 0, 0};
                break;
            default:  // the special storage, then the bag with the same mode
                list = Inv().specialStorage;
                n = 82;
                listBefore = Describe(list, n);
                Inv_SortInventoryItems(1, stat);
                sorted = {"A", "A", stat, 0};
                bagSort = {"A", "A", stat, 0};
                break;
        }
        // One line for the model: tables, stat indices, count, the full entries before the sort,
        // then -- and the codes after it. No separator is written in front of either list because
        // each entry begins with its own space.
        auto query = [](const SortRun& s, const std::string& before, const int16_t* after, int32_t count) {
            std::ostringstream q;
            q << "c " << s.table << ' ' << s.type << ' ' << s.weaponStat << ' ' << s.armourStat << ' ' << count << before
              << " --" << Codes(after, count);
            return q.str();
        };
        queries.push_back(query(bagSort, bagBefore, Bag(), 50));
        what.push_back("run " + std::to_string(run) + " bag");
        if (list != nullptr) {
            queries.push_back(query(sorted, listBefore, list, n));
            what.push_back("run " + std::to_string(run) + " storage");
        }
        // The slot numbers must have followed the items. An item that was sorted away from its
        // slot would silently equip something else.
        ASSERT_EQ(Bag()[Ilka().equipped_weapon_slot], weaponCode) << run;
        if (weapon != armour) {
            ASSERT_EQ(Bag()[Ilka().equipped_armor_slot], armourCode) << run;
        }
        // Each sort reset the tables; a later mode choice starts from them.
        g_InvSortRankTable = nullptr;
        g_InvSortTypeRankTable = nullptr;
    }
    // The questions are collected over the runs and put to the model in one batch. The size check
    // must come first, since the loop below uses the answers' index for what and queries too.
    const std::vector<std::string> answers = testcmd::AskModelLines("tests/items/sort_model.py", queries);
    ASSERT_EQ(answers.size(), queries.size());
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], "ok") << what[i] << ": " << queries[i];
}

// The tool starts in front of the weapon, so table A has to swap them and table D has to swap them
// back. Mode 5 then leaves the order alone; had it returned to A, the weapon would be first again.
TEST_F(InventoryCommandsTest, OtherBagModesKeepTheLastTablesAndTheSortIsAnnounced) {
    Base(20, MakeRecord(20, 10));  // a tool
    Base(21, MakeRecord(21, 3));   // a weapon
    int32_t sorted = 0;
    hook = [&](int32_t id, void* payload) {
        if (id == VN_HOOK_INVENTORY_SORTED) {
            EXPECT_EQ(payload, nullptr);
            ++sorted;
        }
        return 0;
    };
    Bag()[0] = 20;
    Bag()[1] = 21;
    Inv_SortInventoryByMode(7, 0);  // none chosen yet: table A, weapons first
    EXPECT_EQ(Bag()[0], 21);
    Inv_SortInventoryByMode(2, 0);  // table D: tools first
    EXPECT_EQ(Bag()[0], 20);
    Inv_SortInventoryByMode(5, 0);  // keeps D
    EXPECT_EQ(Bag()[0], 20);
    // One announcement for each call, including the last one, which moved nothing.
    EXPECT_EQ(sorted, 3);
}

}  // namespace
}  // namespace invtest
