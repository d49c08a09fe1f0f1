// The random byte generator against an independent model of its rule, the
// thieves' picks from the active list and from the loose ammunition, and the
// item message built only from trusted texts within its 32 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../command_fixture.h"
#include "../text_pack_fixture.h"
#include "battle/battle.h"
#include "draw/resident_pack.h"
#include "item/inventory.h"
#include "item/random_bytes.h"
#include "log_fake.h"
#include "menu/save_state.h"
#include "mods_fake.h"
#include "time/game_time.h"

namespace {

// Everything these tests write, restored after each test.
struct Saved {
    uint8_t table[kItemDropRngBytes];
    int32_t index;
    uint8_t message[kInvItemMessageBytes];
    InventoryItemWorkspace workspace;
    // Only timer 0 is kept, as it is the one the generator is seeded from and the only one these
    // tests set.
    GameTimerEntry timer0;
    int32_t variant;
};

class RandomBytesTest : public ::testing::Test {
protected:
    // Saves but sets nothing, so a test must prepare the timer, table or index it depends on
    // before its first draw.
    void SetUp() override {
        std::memcpy(saved_.table, g_ItemDropRngTable, sizeof saved_.table);
        saved_.index = g_ItemDropRngIndex;
        std::memcpy(saved_.message, g_InvItemMessageBuffer, sizeof saved_.message);
        std::memcpy(&saved_.workspace, &g_InventoryItemWorkspace, sizeof saved_.workspace);
        saved_.timer0 = g_GameTimers[0];
        saved_.variant = g_SaveMetadataWindowIndex;
    }
    void TearDown() override {
        std::memcpy(g_ItemDropRngTable, saved_.table, sizeof saved_.table);
        g_ItemDropRngIndex = saved_.index;
        std::memcpy(g_InvItemMessageBuffer, saved_.message, sizeof saved_.message);
        std::memcpy(&g_InventoryItemWorkspace, &saved_.workspace, sizeof saved_.workspace);
        g_GameTimers[0] = saved_.timer0;
        g_SaveMetadataWindowIndex = saved_.variant;
    }

    // The next draws return `bytes` in order (the table is not regenerated
    // while they last).
    static void NextBytes(const std::vector<uint8_t>& bytes) {
        // A draw moves the index on before it reads, so with index 0 the first byte comes from
        // entry 1. After {0, 255} has been drawn the index is 2. At most 520 bytes fit behind
        // entry 0.
        g_ItemDropRngIndex = 0;
        for (size_t i = 0; i < bytes.size(); ++i) g_ItemDropRngTable[1 + i] = bytes[i];
    }

    Saved saved_;
};

// ---- Generator ----------------------------------------------------------------

std::vector<int> ModelBytes(int32_t timer0, int count) {
    std::string model;
    EXPECT_TRUE(testcmd::SourceTool("tests/items/random_bytes_model.py", &model));
    const testcmd::Outcome o =
        testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " " + std::to_string(timer0) + " " +
                     std::to_string(count));
    EXPECT_TRUE(testcmd::Succeeded(o));
    std::vector<int> bytes;
    std::istringstream in(o.output);
    // Reading stops at the first word that isn't a number, so an error text from the script yields
    // a short list, which the caller's size check catches.
    for (int b; in >> b;) bytes.push_back(b);
    return bytes;
}

TEST_F(RandomBytesTest, SeededSequenceMatchesTheModel) {
    // Nearly ten regenerations' worth of bytes after seeding, for seeds that
    // share a step (0 and 59), the first step, a long play time, the largest
    // count and the count whose 32 bits are all set (a negative count).
    constexpr int kDraws = 5000;
    // The counts are written as 64-bit values so that 4294967295 fits; the casts below turn it
    // into -1, the same 32 bits as a signed number.
    for (int64_t count : {int64_t{0}, int64_t{59}, int64_t{60}, int64_t{123456}, int64_t{2147483647},
                          int64_t{4294967295}}) {
        const auto timer0 = static_cast<int32_t>(static_cast<uint32_t>(count));
        SCOPED_TRACE(timer0);
        g_GameTimers[0] = {1, timer0, 0};
        Inv_SetDefaultItemId();
        // Seeding leaves the index on the last byte, so the first draw already regenerates and the
        // seed bytes themselves are never handed out.
        EXPECT_EQ(g_ItemDropRngIndex, kItemDropRngBytes - 1);
        std::vector<int> mine;
        for (int i = 0; i < kDraws; ++i) mine.push_back(Inv_ScrambleGrid());
        const std::vector<int> model = ModelBytes(timer0, kDraws);
        ASSERT_EQ(model.size(), size_t(kDraws));
        EXPECT_EQ(mine, model);
    }
}

TEST_F(RandomBytesTest, SeedsFromTimerZeroInWholeSteps) {
    // Reseeds from the given count and returns the first 16 bytes, enough to tell two seeds apart.
    auto first_bytes = [](int32_t timer0) {
        g_GameTimers[0] = {1, timer0, 0};
        Inv_SetDefaultItemId();
        std::vector<int> v;
        for (int i = 0; i < 16; ++i) v.push_back(Inv_ScrambleGrid());
        return v;
    };
    // A step is 60 counts: 120 and 179 both divide to 2, while 180 gives 3 and so another
    // sequence.
    EXPECT_EQ(first_bytes(120), first_bytes(179));
    EXPECT_NE(first_bytes(179), first_bytes(180));
}

TEST_F(RandomBytesTest, RegeneratesOnlyOnTheCallAfterByte520) {
    g_GameTimers[0] = {1, 4321, 0};
    Inv_SetDefaultItemId();
    uint8_t seeded[kItemDropRngBytes];
    // Copies the table as seeded, before any draw, so that the first draw's change to it can be
    // seen.
    std::memcpy(seeded, g_ItemDropRngTable, sizeof seeded);

    const int first = Inv_ScrambleGrid();
    EXPECT_EQ(g_ItemDropRngIndex, 0);
    EXPECT_NE(std::memcmp(seeded, g_ItemDropRngTable, sizeof seeded), 0) << "the first draw regenerates";
    EXPECT_EQ(first, g_ItemDropRngTable[0]);

    uint8_t fresh[kItemDropRngBytes];
    std::memcpy(fresh, g_ItemDropRngTable, sizeof fresh);
    // Entry 0 went out with the regenerating draw, so entries 1 to 520 follow one by one,
    // unchanged and in order.
    for (int i = 1; i < kItemDropRngBytes; ++i) {
        ASSERT_EQ(Inv_ScrambleGrid(), fresh[i]) << i;
        ASSERT_EQ(g_ItemDropRngIndex, i);
    }
    EXPECT_EQ(std::memcmp(fresh, g_ItemDropRngTable, sizeof fresh), 0) << "520 draws read the table as it is";
    // The 521st draw after the regeneration starts the next one.
    const int next = Inv_ScrambleGrid();
    EXPECT_EQ(g_ItemDropRngIndex, 0);
    EXPECT_NE(std::memcmp(fresh, g_ItemDropRngTable, sizeof fresh), 0);
    EXPECT_EQ(next, g_ItemDropRngTable[0]);
    // Byte 0 mixes with byte 489 of the previous table.
    EXPECT_EQ(next, fresh[0] ^ fresh[489]);
    // Byte 40 mixes with byte 8, already regenerated in this pass.
    EXPECT_EQ(g_ItemDropRngTable[40], fresh[40] ^ g_ItemDropRngTable[8]);
}

TEST_F(RandomBytesTest, AnIndexOutsideTheTableRegenerates) {
    // Covers an index below the table, on its last byte and beyond it. The largest int is included
    // because adding 1 to it before checking the range would overflow.
    for (int32_t index : {-7, 520, 600, 2147483647}) {
        SCOPED_TRACE(index);
        for (int i = 0; i < kItemDropRngBytes; ++i) g_ItemDropRngTable[i] = uint8_t(i * 7);
        g_ItemDropRngIndex = index;
        // Byte 0 of the pattern is 0 and byte 489 is 3423, which is 95 in eight bits, so each of
        // these draws must return 95.
        EXPECT_EQ(Inv_ScrambleGrid(), 0 ^ uint8_t(489 * 7));
        EXPECT_EQ(g_ItemDropRngIndex, 0);
    }
}

// ---- Loose ammunition taken -------------------------------------------------------

struct RollCase {
    const char* what;
    uint16_t counts[3];
    // On input, 1 to 3 name a category and 0 asks for a random one; any other value leaves the
    // counts and both arguments as they were.
    int16_t category;
    // On input, a positive amount is a number of rounds, a negative one a percentage of those
    // held, and 0 a random share. On output it is the number actually taken.
    int16_t amount;
    std::vector<uint8_t> bytes;  // the next random bytes
    int16_t category_after;
    int16_t amount_after;
    uint16_t counts_after[3];
    // Bytes used up by the call. NextBytes sets the index to 0, so the index afterwards is this
    // number.
    int32_t draws;
};

TEST_F(RandomBytesTest, RollTakesLooseAmmunition) {
    // A random category is byte * n / 256 rounded down, with n the number of categories that hold
    // rounds, counted from the first without skipping empty ones. With {3, 0, 5} and byte 200 that
    // is 200 * 2 / 256 = 1, the second category, where nothing can be taken. Random amounts scale
    // the same way: 31 * 128 / 256 gives 15. Percentages also round down, so half of 5 is 2.
    const RollCase cases[] = {
        {"only the first category has any", {10, 0, 0}, 0, 4, {255}, 1, 4, {6, 0, 0}, 1},
        {"nothing to take", {0, 0, 0}, 0, 4, {255}, 0, 4, {0, 0, 0}, 0},
        {"only the third: the first category, empty", {0, 0, 7}, 0, 5, {255}, 1, 0, {0, 0, 7}, 1},
        {"only the second: the first category, empty", {0, 4, 0}, 0, 3, {255}, 1, 0, {0, 4, 0}, 1},
        {"all three, top byte picks the third", {3, 4, 5}, 0, -50, {255}, 3, 2, {3, 4, 3}, 1},
        {"all three, low byte picks the first", {3, 4, 5}, 0, 1, {85}, 1, 1, {2, 4, 5}, 1},
        {"first and second", {3, 4, 0}, 0, 2, {128}, 2, 2, {3, 2, 0}, 1},
        {"first and third may name the empty second", {3, 0, 5}, 0, 2, {200}, 2, 0, {3, 0, 5}, 1},
        {"half of 31 rounds takes 15", {0, 31, 0}, 2, -50, {}, 2, 15, {0, 16, 0}, 0},
        {"a random amount", {0, 31, 0}, 2, 0, {128}, 2, 15, {0, 16, 0}, 1},
        {"a random amount of the top byte", {0, 0, 100}, 3, 0, {255}, 3, 99, {0, 0, 1}, 1},
        {"a random category, then a random amount", {8, 9, 0}, 0, 0, {0, 255}, 1, 7, {1, 9, 0}, 2},
        {"more than held is capped", {31, 0, 0}, 1, 100, {}, 1, 31, {0, 0, 0}, 0},
        {"a whole hundred percent", {0, 0, 31}, 3, -100, {}, 3, 31, {0, 0, 0}, 0},
        {"above a hundred percent is capped", {0, 0, 31}, 3, -300, {}, 3, 31, {0, 0, 0}, 0},
        {"category above 3", {5, 5, 5}, 4, 2, {}, 4, 2, {5, 5, 5}, 0},
        {"negative category", {5, 5, 5}, -1, 2, {}, -1, 2, {5, 5, 5}, 0},
    };
    for (const RollCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The categories are entries 1 to 3 of the array; entry 0 belongs to none of them.
        for (int k = 0; k < 3; ++k) g_InventoryItemWorkspace.ammo[1 + k].ammo = c.counts[k];
        g_InventoryItemWorkspace.ammo[4].ammo = 77;  // the next copy of the categories stays
        NextBytes(c.bytes);
        int16_t category = c.category;
        int16_t amount = c.amount;
        // Both arguments carry the request in and the result out, so the case's values are copied
        // first and the table stays constant.
        Inv_RollRandomItemType(&category, &amount);
        EXPECT_EQ(category, c.category_after);
        EXPECT_EQ(amount, c.amount_after);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(g_InventoryItemWorkspace.ammo[1 + k].ammo, c.counts_after[k]) << k;
        EXPECT_EQ(g_InventoryItemWorkspace.ammo[4].ammo, 77);
        EXPECT_EQ(g_ItemDropRngIndex, c.draws);
    }
}

TEST_F(RandomBytesTest, RollWithANullPointerDoesNothing) {
    for (int k = 1; k <= 3; ++k) g_InventoryItemWorkspace.ammo[k].ammo = 9;
    // Bytes are laid ready so that a draw made before the null check would show as a moved index.
    NextBytes({200, 200});
    int16_t value = 0;
    Inv_RollRandomItemType(nullptr, &value);
    Inv_RollRandomItemType(&value, nullptr);
    EXPECT_EQ(value, 0);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(g_InventoryItemWorkspace.ammo[k].ammo, 9);
    EXPECT_EQ(g_ItemDropRngIndex, 0);
}

// ---- Random stealable item ------------------------------------------------------

class PickRandomItemTest : public RandomBytesTest {
protected:
    // The base SetUp runs first; this one then saves the whole save state and clears it, so that
    // each test starts from an empty ten-slot bag with nothing equipped.
    void SetUp() override {
        RandomBytesTest::SetUp();
        std::memcpy(&saved_state_, &g_SaveRuntimeState, sizeof saved_state_);
        saved_bonus_ = g_InvBonusSlotCount;
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        g_InvBonusSlotCount = 0;
        IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
        ilka.inventory_slot_count = 10;
        ilka.equipped_weapon_slot = -1;
        ilka.equipped_armor_slot = -1;
        Inv_ResetActiveList();
    }
    void TearDown() override {
        Inv_ResetActiveList();
        std::memcpy(&g_SaveRuntimeState, &saved_state_, sizeof saved_state_);
        g_InvBonusSlotCount = saved_bonus_;
        // The list is reset a second time once the saved state and bonus count are back, since the
        // first reset still saw the test's values.
        Inv_ResetActiveList();
        RandomBytesTest::TearDown();
    }

    static InventoryRuntime& Bag() { return g_SaveRuntimeState.player.runtime.inventory; }
    // Puts equipment record `record` into bag slot `slot` with `flags`.
    static void PutInstance(int slot, int record, uint8_t flags) {
        // Clears the record and fills it as a valid kind-3 item. Record 2 becomes bag code 258
        // with item id 42, so a code found in a result leads back to its record.
        ItemDataRecord& r = Bag().equipment[record];
        r = {};
        r.iconId = 1;
        r.itemId = uint8_t(40 + record);
        r.kind = 3;
        r.flags = flags;
        Bag().slots[slot] = int16_t(256 + record);
    }
    static std::vector<int> Packed() {
        std::vector<int> v;
        // The packed list holds positions in the active list, not item codes, and only its first
        // g_InvPackedListCount entries count.
        for (int i = 0; i < g_InvPackedListCount; ++i) v.push_back(g_InventoryItemWorkspace.packed[i]);
        return v;
    }

    SaveRuntimeState saved_state_;
    int32_t saved_bonus_ = 0;
};

// Flag 0x80 marks what a thief may take. Of the six filled slots, 0 and 7 are equipped, 2 lacks
// the flag and 8 has no record, which leaves slots 3 and 6.
TEST_F(PickRandomItemTest, PicksAmongFlaggedEntriesByTheByte) {
    PutInstance(0, 0, 0x80);   // equipped weapon: never taken
    PutInstance(2, 1, 0x7F);   // every flag but the thief's
    PutInstance(3, 2, 0x80);
    PutInstance(6, 3, 0x81);
    PutInstance(7, 4, 0x80);   // equipped armour: never taken
    Bag().slots[8] = 9999;     // no record
    g_SaveRuntimeState.player.ilka.equipped_weapon_slot = 0;
    g_SaveRuntimeState.player.ilka.equipped_armor_slot = 7;
    struct Case {
        uint8_t byte;
        int32_t code;
    } const cases[] = {{0, 258}, {127, 258}, {128, 259}, {255, 259}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.byte));
        NextBytes({c.byte});
        // Starts away from 0 so that the pick can be seen to rewind the cursor.
        g_InvPackedListCursor = 5;
        EXPECT_EQ(Inv_PickRandomItem(123), c.code);
        EXPECT_EQ(Packed(), (std::vector<int>{3, 6}));
        EXPECT_EQ(g_InvPackedListCursor, 0);
        EXPECT_EQ(g_ItemDropRngIndex, 1);
        EXPECT_EQ(Bag().slots[3], 258) << "the item is not removed here";
        EXPECT_EQ(Bag().slots[6], 259);
    }
}

TEST_F(PickRandomItemTest, OnlyTheEquippedWeaponFlaggedGivesNothing) {
    PutInstance(4, 0, 0x80);
    PutInstance(5, 1, 0x01);
    g_SaveRuntimeState.player.ilka.equipped_weapon_slot = 4;
    NextBytes({200});
    // A leftover count from an earlier list; the pick must clear it even when it finds no
    // candidate.
    g_InvPackedListCount = 3;
    EXPECT_EQ(Inv_PickRandomItem(0), 0);
    EXPECT_EQ(g_InvPackedListCount, 0);
    EXPECT_EQ(g_ItemDropRngIndex, 0) << "no byte is drawn";
}

TEST_F(PickRandomItemTest, AnOverrideListKeepsEveryIndex) {
    // The equipped slots are the bag's: on another list index 0 may be taken.
    PutInstance(0, 0, 0x80);
    g_SaveRuntimeState.player.ilka.equipped_weapon_slot = 0;
    // Codes are in the opposite order to their records, so a pick that confused a list position
    // with a record number would return the wrong code. The zeros are empty entries.
    int16_t list[4] = {257, 0, 256, 0};
    // Code 257 needs a flagged record too, so record 1 is made a copy of record 0.
    Bag().equipment[1] = Bag().equipment[0];
    Inv_SetActiveListOverride(list, 4);
    Inv_SelectActiveList(1);
    // Byte 0 takes the first candidate, index 0, which the bag would have excluded as the equipped
    // weapon.
    NextBytes({0});
    EXPECT_EQ(Inv_PickRandomItem(0), 257);
    EXPECT_EQ(Packed(), (std::vector<int>{0, 2}));
}

// ---- Item message ---------------------------------------------------------------

// A pack with only a text area: system texts 0..19 and the item names.
class ItemMessageTest : public RandomBytesTest {
protected:
    static std::string System(int i) { return "S" + std::to_string(i); }

    void SetUp() override {
        RandomBytesTest::SetUp();
        const auto* pack = reinterpret_cast<const uint8_t*>(&g_ResidentDataPack);
        saved_pack_.assign(pack, pack + sizeof g_ResidentDataPack);
        // The lengths matter for the 32-byte limit: with a 10-byte wording and the end mark, 21
        // makes exactly 32, 22 makes 33, and 28 fits only by itself.
        names_ = {"Rope", "Kit", std::string(21, 'n'), std::string(22, 'm'), std::string(28, 'w')};
        std::vector<std::vector<std::string>> tables(kResidentTextTables);
        // Table 1 of the pack is what Text_LookupTable4 reads, and table 2, filled below, is what
        // Text_LookupTable8 reads.
        for (int i = 0; i < 20; ++i) tables[1].push_back(System(i));
        tables[1][16] = "got ten!!!";  // 10 bytes: with name 2 the message is 32 bytes
        tables[2] = names_;
        texttest::InstallTextOnlyPack(tables);  // the empty tables are refused; the texts stand
        fakes::ClearLog();
        // Confirms that the last text of both tables can be read, so an empty message in a test
        // comes from the message rules and not from a failed install.
        ASSERT_TRUE(Text_LookupTable4(19));
        ASSERT_TRUE(Text_LookupTable8(int32_t(names_.size()) - 1));
    }
    void TearDown() override {
        ResidentPack_Reset();
        std::memcpy(&g_ResidentDataPack, saved_pack_.data(), saved_pack_.size());
        fakes::ClearLog();
        RandomBytesTest::TearDown();
    }

    // The message up to its end mark ("<no end>" when there is none).
    static std::string Message(const uint8_t* m) {
        EXPECT_EQ(m, g_InvItemMessageBuffer);
        std::string s;
        // The search is limited to the buffer's size, and "<no end>" matches none of the expected
        // texts, so a missing end mark fails the comparison.
        for (int i = 0; i < kInvItemMessageBytes; ++i) {
            if (m[i] == 0xFF) return s;
            s += char(m[i]);
        }
        return "<no end>";
    }

    std::vector<std::string> names_;
    std::vector<uint8_t> saved_pack_;
};

TEST_F(ItemMessageTest, BuildsTheMessageOfEachMode) {
    // Item 0 gives text 19 in either mode tried. Otherwise a mode of 2 or more gives text 18
    // without a name, and lower modes join the name of item - 1 with text 16 + mode: mode -1 takes
    // text 15. Variant 0 puts the name first, variant 1 the wording. If either text doesn't exist,
    // the message is empty.
    struct Case {
        int32_t item, mode, variant;
        std::string expected;
    } const cases[] = {
        {0, 0, 0, "S19"},
        {0, 2, 1, "S19"},
        {2, 2, 0, "S18"},
        {2, 7, 1, "S18"},
        {1, 0, 0, "Ropegot ten!!!"},
        {1, 1, 0, "RopeS17"},
        {2, 0, 1, "got ten!!!Kit"},
        {2, 1, 1, "S17Kit"},
        {2, -1, 0, "KitS15"},
        {6, 0, 0, ""},   // no such name
        {-3, 1, 1, ""},  // no such name
        {2, -17, 0, ""},  // no such system text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + "/" + std::to_string(c.mode) + "/" + std::to_string(c.variant));
        // The fill has no end mark, so even an empty message must write one.
        std::memset(g_InvItemMessageBuffer, 'x', sizeof g_InvItemMessageBuffer);
        g_SaveMetadataWindowIndex = c.variant;
        EXPECT_EQ(Message(Inv_GetItemEffectData(c.item, c.mode)), c.expected);
    }
}

TEST_F(ItemMessageTest, AMessageMustFitWithItsEndMark) {
    // A message too long by one byte is dropped whole, not cut short. The variant changes the
    // order but not the length, so both orders share the same limit.
    struct Case {
        int32_t item, variant;
        std::string expected;
    } const cases[] = {
        {3, 0, std::string(21, 'n') + "got ten!!!"},  // 31 bytes and the end mark
        {3, 1, "got ten!!!" + std::string(21, 'n')},
        {4, 0, ""},  // 33 bytes
        {4, 1, ""},
        {5, 0, ""},  // the name alone fits, the whole does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + "/" + std::to_string(c.variant));
        g_SaveMetadataWindowIndex = c.variant;
        EXPECT_EQ(Message(Inv_GetItemEffectData(c.item, 0)), c.expected);
    }
}

// A stolen equipment piece (bag codes 256 and up) is named as the bag names
// it: by its record's item, or by the player's name for a named piece; the
// ammunition codes by their category.
TEST_F(ItemMessageTest, NamesAStolenPieceByItsRecord) {
    // The fixture doesn't save this state, so the test keeps its own copy, on the heap because the
    // structure may be large.
    std::vector<uint8_t> saved(sizeof g_SaveRuntimeState);
    std::memcpy(saved.data(), &g_SaveRuntimeState, saved.size());
    InventoryRuntime& bag = g_SaveRuntimeState.player.runtime.inventory;
    // Record 44 is bag code 300, as codes start at 256, and record 45 is 301. Both name item 2,
    // "Kit", so only the custom name flag can make the second one read differently.
    bag.equipment[44] = ItemDataRecord{};
    bag.equipment[44].iconId = 1;
    bag.equipment[44].itemId = 2;
    bag.equipment[44].kind = 1;
    bag.equipment[45] = bag.equipment[44];
    bag.equipment[45].kind = ITEM_KIND_ARMOR;
    bag.equipment[45].flags = ITEM_FLAG_CUSTOM_NAME;
    const uint8_t name[] = {'A', 'c', 'e', 0xFF};
    std::memcpy(g_SaveRuntimeState.cursorMetadata[1].text, name, sizeof name);
    // With base 1 the loose code 513, the second category, stands for item 2 and so reads "Kit".
    g_InvCategoryBaseItemId = 1;
    struct Case {
        int32_t item, mode, variant;
        std::string expected;
    } const cases[] = {
        {300, 0, 0, "Kitgot ten!!!"},
        {300, 1, 1, "S17Kit"},
        {301, 0, 0, "Acegot ten!!!"},   // the armour window's name
        {513, 0, 0, "Kitgot ten!!!"},   // the second category
        {384, 0, 0, ""},                // no bag code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + "/" + std::to_string(c.mode) + "/" + std::to_string(c.variant));
        g_SaveMetadataWindowIndex = c.variant;
        // The checks inside the loop are not fatal, so the lines that put the state back are
        // reached even when a case fails.
        EXPECT_EQ(Message(Inv_GetItemEffectData(c.item, c.mode)), c.expected);
    }
    g_InvCategoryBaseItemId = 0;
    std::memcpy(&g_SaveRuntimeState, saved.data(), saved.size());
}

TEST_F(ItemMessageTest, TakesTheTextsAModSubstituted) {
    // The texts are declared before the script object, so they outlive the hook that hands out
    // pointers to them.
    std::vector<uint8_t> name = {'C', 'o', 'i', 'l', 0xFF};
    std::vector<uint8_t> wording = {'!', '?', 0xFF};
    // Exactly 32 bytes long, so a search for the end mark that went beyond the message size would
    // leave the vector.
    std::vector<uint8_t> endless(32, 'z');  // no end mark anywhere in it
    // The hook captures these pointers by reference, so the test can swap or withdraw a text
    // between calls without installing a new hook.
    std::vector<uint8_t>* name_text = &name;
    std::vector<uint8_t>* wording_text = &wording;
    fakes::ModsScript mods;
    mods.other = [&](int32_t id, void* payload) {
        if (id != VN_HOOK_TEXT_LOOKUP) return 0;
        auto* p = static_cast<VnHookTextLookup*>(payload);
        // Index 0 of table 8 is the name of item 1, and index 16 of table 4 is the wording of mode
        // 0. Writing through p->text redirects the lookup; other texts keep the pack's pointer.
        if (p->table == 8 && p->index == 0 && name_text) *p->text = name_text->data();
        if (p->table == 4 && p->index == 16 && wording_text) *p->text = wording_text->data();
        return 1;
    };
    g_SaveMetadataWindowIndex = 0;
    EXPECT_EQ(Message(Inv_GetItemEffectData(1, 0)), "Coil!?") << "both texts substituted";
    g_SaveMetadataWindowIndex = 1;
    EXPECT_EQ(Message(Inv_GetItemEffectData(1, 0)), "!?Coil");
    EXPECT_EQ(Message(Inv_GetItemEffectData(1, 1)), "S17Coil") << "a pack text beside a substituted one";
    name_text = &endless;
    // A substituted text without an end mark is refused, and the whole message is then empty
    // although the wording is good.
    EXPECT_EQ(Message(Inv_GetItemEffectData(1, 1)), "");
    wording_text = nullptr;
    name_text = nullptr;
    // The hook still answers 1 but changes nothing now, so the pack's own texts return. The
    // variant is still 1, which puts the wording first.
    EXPECT_EQ(Message(Inv_GetItemEffectData(1, 0)), "got ten!!!Rope");
}

}  // namespace
