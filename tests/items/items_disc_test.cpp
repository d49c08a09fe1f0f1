// The demo disc's resident pack, written by the disc builder and checked by
// the engine's validator, read by the item and stats code: its items hold
// every kind the game uses, the ammunition category base is its first
// kind-19 item, and the stats, the experience review and the item messages
// come to what an independent model works out from the same tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../command_fixture.h"
#include "../scratch_dir.h"
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "entity/entity.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "item/random_bytes.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "mods_fake.h"

namespace {

using Answers = std::vector<std::vector<int64_t>>;

// The pack exactly as the disc builder writes it.
std::vector<uint8_t> BuildDemoPack() {
    // These checks are EXPECT because gtest's fatal assertions need a function that returns void.
    // A failed build therefore carries on, and a file that can't be read comes back as an empty
    // vector, which SetUp's size check then stops.
    std::string tool;
    EXPECT_TRUE(testcmd::SourceTool("tools/mkdisc/resident.py", &tool));
    testenv::ScratchDir dir("vn-items-disc");
    EXPECT_TRUE(dir.ok());
    const std::string out = dir / "resident.bin";
    EXPECT_TRUE(testcmd::Succeeded(
        testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " --out " + testcmd::Quote(out))));
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One answer line per query of tests/items/items_disc_model.py ("-" reads as
// no numbers).
Answers Model(const std::vector<std::string>& queries) {
    std::string tool;
    EXPECT_TRUE(testcmd::SourceTool("tests/items/items_disc_model.py", &tool));
    std::string command = "/usr/bin/python3 " + testcmd::Quote(tool);
    // Each query is one quoted argument, so a single run of the model answers the whole list in
    // order.
    for (const std::string& q : queries) command += " " + testcmd::Quote(q);
    const testcmd::Outcome o = testcmd::Run(command);
    EXPECT_TRUE(testcmd::Succeeded(o));
    Answers answers;
    std::istringstream lines(o.output);
    // A line holding just "-" still adds an empty answer, which keeps answers[i] paired with
    // queries[i].
    for (std::string line; std::getline(lines, line);) {
        std::vector<int64_t> values;
        std::istringstream words(line);
        for (std::string w; words >> w;)
            if (w != "-") values.push_back(std::stoll(w));
        answers.push_back(values);
    }
    EXPECT_EQ(answers.size(), queries.size()) << o.output;
    // Padding a short reply with empty answers keeps every query's index valid, so a model failure
    // shows up in the caller's size check or in at(0) and not as a read past the end.
    answers.resize(queries.size());
    return answers;
}

// Join("message", {12, -1, 0}) gives "message,12,-1,0", the form in which the model takes a query.
std::string Join(const std::string& head, const std::vector<int64_t>& args) {
    std::string s = head;
    for (int64_t a : args) s += "," + std::to_string(a);
    return s;
}

// Runs each test on the demo pack copied over the engine's global pack. SetUp saves the globals it
// is about to overwrite, installs and validates the pack and starts from an empty bag; TearDown
// puts the saved values back.
class ItemsDiscTest : public ::testing::Test {
protected:
    // The pack is built once for the suite, since it takes a Python run. Tests change only the
    // copy in g_ResidentDataPack, so pack_ stays as built.
    static void SetUpTestSuite() { pack_ = BuildDemoPack(); }

    void SetUp() override {
        const auto* pack = reinterpret_cast<const uint8_t*>(&g_ResidentDataPack);
        // Saving comes before the size checks because gtest calls TearDown even after an ASSERT in
        // SetUp fails, and TearDown writes back whatever was saved.
        saved_pack_.assign(pack, pack + sizeof g_ResidentDataPack);
        saved_player_ = g_PlayerEntity;
        saved_flags_ = g_GameStateBlock.flags;
        saved_base_ = g_InvCategoryBaseItemId;
        saved_variant_ = g_SaveMetadataWindowIndex;
        std::memcpy(&saved_workspace_, &g_InventoryItemWorkspace, sizeof saved_workspace_);

        ASSERT_GT(pack_.size(), sizeof(ResidentTableDirectory));
        ASSERT_LE(pack_.size(), sizeof g_ResidentDataPack);
        // The pack may be shorter than the global that holds it, so the rest is zeroed and no
        // bytes of an earlier pack remain behind it.
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        std::memcpy(&g_ResidentDataPack, pack_.data(), pack_.size());
        // Validation has to follow the copy, as it judges the bytes now in the global. The tests
        // stop at once unless the result is 0.
        refused_ = ResidentPack_Validate();

        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        std::memset(&g_InventoryItemWorkspace, 0, sizeof g_InventoryItemWorkspace);
        std::memset(g_StatScaleBase, 0, sizeof g_StatScaleBase);
        ilka().inventory_slot_count = 50;
        // Zero is a real bag slot, so after the memset "nothing equipped" has to be written as -1.
        ilka().equipped_weapon_slot = -1;
        ilka().equipped_armor_slot = -1;
        g_InvBonusSlotCount = 0;
        g_InvPendingCompactCount = 0;
        g_PlayerEntity = nullptr;
        Menu_SetBattleEquipMode(0);
        Inv_ResetActiveList();
    }

    void TearDown() override {
        Inv_ResetActiveList();
        Menu_SetBattleEquipMode(0);
        std::memset(g_StatScaleBase, 0, sizeof g_StatScaleBase);
        // The fixture's members are destroyed after TearDown, so the global lets go of the test's
        // actor before actor_ frees it.
        g_PlayerEntity = saved_player_;
        g_GameStateBlock.flags = saved_flags_;
        g_InvCategoryBaseItemId = saved_base_;
        g_SaveMetadataWindowIndex = saved_variant_;
        std::memcpy(&g_InventoryItemWorkspace, &saved_workspace_, sizeof saved_workspace_);
        ResidentPack_Reset();
        std::memcpy(&g_ResidentDataPack, saved_pack_.data(), saved_pack_.size());
    }

    static IlkaSaveState& ilka() { return g_SaveRuntimeState.player.ilka; }
    // Code 512 is entry 1 of the workspace array and 513 is entry 2. The code isn't checked, so it
    // must be 511 or more and within the array.
    static ItemDataRecord& Loose(int32_t code) { return g_InventoryItemWorkspace.ammo[code - 511]; }
    // Item ids count from 1 and table rows from 0, so id 1 reads row 0. The result is dereferenced
    // unchecked, so only ids 1 to 255 may be asked for.
    static const ItemDataRecord& BaseItem(int32_t id) { return *Item_LookupBaseData(id - 1); }

    // Gives the player an actor whose state pointer leads to a Combatant the fixture owns. A
    // second call frees the first pair, so references from an earlier call must not be used
    // afterwards.
    Combatant& AttachCore() {
        actor_ = std::make_unique<FieldActor>();
        core_ = std::make_unique<Combatant>();
        actor_->state = reinterpret_cast<FieldActorState*>(core_.get());
        g_PlayerEntity = actor_.get();
        return *core_;
    }

    static std::vector<uint8_t> pack_;
    // Starts at -1 so that a test can't mistake a validation that never ran for one that refused
    // nothing.
    int32_t refused_ = -1;

private:
    std::vector<uint8_t> saved_pack_;
    FieldActor* saved_player_ = nullptr;
    uint32_t saved_flags_ = 0;
    int32_t saved_base_ = 0;
    int32_t saved_variant_ = 0;
    InventoryItemWorkspace saved_workspace_;
    std::unique_ptr<FieldActor> actor_;
    std::unique_ptr<Combatant> core_;
};

std::vector<uint8_t> ItemsDiscTest::pack_;

// As ids start at 1, the count is also the highest id, while row indexes end at 254.
constexpr int32_t kBaseItems = 255;

// ---- The pack and its items ---------------------------------------------------

TEST_F(ItemsDiscTest, TheLoaderAcceptsEveryTable) {
    EXPECT_EQ(refused_, 0);
    for (int t = RESIDENT_TEXT; t < RESIDENT_TABLE_COUNT; ++t) EXPECT_TRUE(ResidentPack_TableValid(t)) << t;
    EXPECT_EQ(ResidentPack_TableBytes(RESIDENT_ITEM_BASE_DATA), kBaseItems * kItemDataRecordBytes);
    // Row 254 is the last and 255 the first past the end, so the pair pins the lookup's limit from
    // both sides.
    EXPECT_NE(Item_LookupBaseData(kBaseItems - 1), nullptr);
    EXPECT_EQ(Item_LookupBaseData(kBaseItems), nullptr);
    EXPECT_EQ(Ilka_GetLevelExpCount(), kIlkaLevelRows);
}

// Walks the whole table once, checking each record's own limits and collecting the kinds and bag
// effects seen. The sets are judged after the loop, when an absence can be known.
TEST_F(ItemsDiscTest, ItemsHoldEveryKindTheGameUses) {
    ASSERT_EQ(refused_, 0);
    std::set<int> kinds;
    std::set<int> bag_effects;  // armour's first bag modification
    for (int32_t id = 1; id <= kBaseItems; ++id) {
        SCOPED_TRACE(id);
        const ItemDataRecord& r = BaseItem(id);
        kinds.insert(r.kind);
        // Lookups go by position, so a record out of place would answer for another item's id.
        EXPECT_EQ(r.itemId, id);
        EXPECT_LE(r.kind, ITEM_KIND_MAX);
        EXPECT_LE(r.tailCount, r.tailCapacity);
        EXPECT_LE(r.tailCapacity, kItemMaxTail);
        // Capacity is the base and the bonus value added together, and the rounds a firearm is
        // loaded with may not exceed that sum.
        const int32_t capacity = r.baseStats[2] + r.bonusStats[2];
        if (r.kind >= 1 && r.kind <= 7) {
            EXPECT_GT(capacity, 0) << "a firearm holds rounds";
            EXPECT_LE(r.ammo, capacity);
        }
        if (r.kind >= 16 && r.kind <= 18) {
            EXPECT_GT(r.ammo, 0) << "an ammunition item brings rounds";
        }
        if (r.kind >= 19 && r.kind <= 21) {
            EXPECT_GT(capacity, 0);
        }
        if (r.kind == ITEM_KIND_ARMOR) {
            for (int i = 0; i < r.tailCount; ++i) {
                // The low five bits of a tail byte hold the effect number and the upper three are
                // ignored here: 41 & 31 is 9.
                const int effect = r.tailData[i] & 31;
                if (effect >= 8 && effect <= 10) {
                    bag_effects.insert(effect);
                    // Only the first effect from 8 to 10 counts, so a tail with effects 3, 9, 8
                    // records just 9.
                    break;
                }
            }
        }
        if (id >= kVorlaneSpellBaseItem) {
            EXPECT_EQ(r.kind, ITEM_KIND_NEVER_ADDED) << "a spell is never held";
        }
    }
    for (int k = 0; k <= 21; ++k) EXPECT_TRUE(kinds.count(k)) << "kind " << k;
    // Only 8, 9 and 10 can get into the set, so equality means that each of them comes first on at
    // least one armour.
    EXPECT_EQ(bag_effects, (std::set<int>{8, 9, 10}));
    // Some spells may be cast outside a battle (byte 14 is 1), others not.
    int field_spells = 0;
    for (int s = 0; s < kVorlaneSpellCount; ++s)
        field_spells += (BaseItem(kVorlaneSpellBaseItem + s).bonusStats[0] & 0xFF) == 1;
    // Both limits are needed: with all spells or none castable in the field, one side of the rule
    // would go untested.
    EXPECT_GT(field_spells, 0);
    EXPECT_LT(field_spells, kVorlaneSpellCount);
}

// Adds each item to an emptied bag, so slot 0 alone shows what its kind led to: a record of its
// own, a plain id, loose rounds or nothing.
TEST_F(ItemsDiscTest, AddingEachItemFollowsItsKind) {
    ASSERT_EQ(refused_, 0);
    // The base must be set before anything is counted, because the rounds of the three categories
    // are asked for as base, base + 1 and base + 2.
    g_InvCategoryBaseItemId = int32_t(Model({"ammobase"})[0].at(0));
    for (int32_t code = kItemCodeAmmoFirst; code <= kItemCodeAmmoLast; ++code) {
        // The kinds repeat every three codes: offsets 0, 1 and 2 get 19, 20 and 21, and offset 3
        // gets 19 again.
        Loose(code).kind = uint8_t(ITEM_KIND_AMMO_RECORD_FIRST + (code - kItemCodeAmmoFirst) % 3);
        Loose(code).bonusStats[2] = 999;  // what the menus' set-up gives
    }
    int16_t* bag = g_SaveRuntimeState.player.runtime.inventory.slots;
    for (int32_t id = 1; id <= kBaseItems; ++id) {
        SCOPED_TRACE(id);
        std::memset(bag, 0, sizeof(int16_t) * kBagSlots);
        std::memset(g_SaveRuntimeState.player.runtime.inventory.equipment, 0,
                    sizeof g_SaveRuntimeState.player.runtime.inventory.equipment);
        // Loose rounds live outside the bag and would add up from item to item, so they are
        // cleared too; otherwise the count could not equal one item's rounds.
        for (int32_t code = kItemCodeAmmoFirst; code <= kItemCodeAmmoLast; ++code) Loose(code).ammo = 0;
        Inv_ResetActiveList();
        const ItemDataRecord& base = BaseItem(id);
        const int kind = base.kind;
        // The result is 0 even for kinds that are never added, so it can't tell the cases apart
        // and the bag slot has to be looked at.
        EXPECT_EQ(Inv_AddItem(id), 0);
        if (kind >= 1 && kind <= 9) {
            ASSERT_EQ(bag[0], kItemCodeInstanceFirst);
            // The slot holds an instance code, not the item id, and the record behind that code
            // must be a byte-for-byte copy of the base record.
            EXPECT_EQ(std::memcmp(Inv_LookupData(bag[0]), &base, sizeof base), 0);
        } else if (kind == 10 || (kind >= 12 && kind <= 15)) {
            // These kinds need no record of their own, so the slot holds the plain item id.
            EXPECT_EQ(bag[0], id);
        } else if (kind >= 16 && kind <= 18) {
            // The ammunition item kinds map in order onto the first loose codes: kind 17, one past
            // the first, goes to the second code. The item itself never appears in the bag.
            const int32_t loose = kItemCodeAmmoFirst + kind - ITEM_KIND_AMMO_ITEM_FIRST;
            EXPECT_EQ(bag[0], loose);
            EXPECT_EQ(Loose(loose).ammo, base.ammo);
            EXPECT_EQ(Inv_CountByValue(g_InvCategoryBaseItemId + kind - ITEM_KIND_AMMO_ITEM_FIRST), base.ammo);
        } else {
            // Among the kinds left for this branch are 0, 11 and 19 to 21.
            EXPECT_EQ(bag[0], 0) << "kind " << kind << " is never added";
        }
    }
}

TEST_F(ItemsDiscTest, ArmourModificationsGiveTheirBagSlots) {
    ASSERT_EQ(refused_, 0);
    ilka().inventory_slot_count = 10;
    int16_t* bag = g_SaveRuntimeState.player.runtime.inventory.slots;
    int checked = 0;
    for (int32_t id = 1; id <= kBaseItems; ++id) {
        const ItemDataRecord& base = BaseItem(id);
        if (base.kind != ITEM_KIND_ARMOR) continue;
        SCOPED_TRACE(id);
        int32_t expected = 0;
        // The loop ends as soon as a value is found, so effects 3, 9, 10 give 2 slots and not 6.
        // An armour without any of the three effects must give 0.
        for (int i = 0; i < base.tailCount && expected == 0; ++i) {
            const int effect = base.tailData[i] & 31;
            expected = effect == 8 ? 1 : effect == 9 ? 2 : effect == 10 ? 4 : 0;
        }
        std::memset(bag, 0, sizeof(int16_t) * kBagSlots);
        std::memset(g_SaveRuntimeState.player.runtime.inventory.equipment, 0,
                    sizeof g_SaveRuntimeState.player.runtime.inventory.equipment);
        Inv_ResetActiveList();
        ASSERT_EQ(Inv_AddItem(id), 0);
        // The bag was just emptied, so the armour landed in slot 0 and that is the slot to equip.
        ilka().equipped_armor_slot = 0;
        // Zero is a valid answer, so the start value of -1 shows up a call that succeeds without
        // writing its result.
        int32_t slots = -1;
        EXPECT_EQ(Inv_GetActiveSlotCount(&slots), 1);
        EXPECT_EQ(slots, expected);
        ++checked;
    }
    // Guards against a pack with few or no armours, on which the loop would pass having checked
    // almost nothing.
    EXPECT_GE(checked, 4);
}

TEST_F(ItemsDiscTest, AmmunitionCategoryBaseIsTheFirstKind19Item) {
    ASSERT_EQ(refused_, 0);
    const Answers model = Model({"ammobase", "message,0,0,0"});
    const auto g = int32_t(model[0].at(0));
    // Together with the next three checks this confirms the model's answer from the engine's side:
    // no kind-19 item before g, then kinds 19, 20 and 21 in a row.
    for (int32_t id = 1; id < g; ++id) EXPECT_NE(Item_GetBaseType(id), ITEM_KIND_AMMO_RECORD_FIRST) << id;
    EXPECT_EQ(Item_GetBaseType(g), 19);
    EXPECT_EQ(Item_GetBaseType(g + 1), 20);
    EXPECT_EQ(Item_GetBaseType(g + 2), 21);
    int32_t later = 0;  // another kind-19 item further on must not move the base
    for (int32_t id = g + 1; id <= kBaseItems && later == 0; ++id)
        if (Item_GetBaseType(id) == ITEM_KIND_AMMO_RECORD_FIRST) later = id;
    EXPECT_NE(later, 0) << "the pack should hold a later kind-19 item";

    g_InvCategoryBaseItemId = g;
    // The three amounts differ so that a mix-up between categories can't go unnoticed.
    Loose(512).ammo = 7;
    Loose(513).ammo = 8;
    Loose(514).ammo = 9;
    int16_t* bag = g_SaveRuntimeState.player.runtime.inventory.slots;
    bag[0] = 512;
    bag[1] = 513;
    bag[2] = 514;
    if (later != 0) bag[3] = int16_t(later);
    Inv_ResetActiveList();
    // For the base ids the answer is the rounds in the loose record, 7 for code 512, and not the
    // single bag entry that names it.
    EXPECT_EQ(Inv_CountByValue(g), 7);
    EXPECT_EQ(Inv_CountByValue(g + 1), 8);
    EXPECT_EQ(Inv_CountByValue(g + 2), 9);
    if (later != 0) {
        EXPECT_EQ(Inv_CountByValue(later), 1) << "a later copy counts as an entry";
    }
    for (int c = 0; c < 3; ++c) {
        const uint8_t* name = Inv_LookupActiveListDisplayData(c);
        EXPECT_NE(name, nullptr);
        // Pointers are compared here, so the display name must be the pack's own text and not a
        // copy. Names count from 0, hence the - 1.
        EXPECT_EQ(name, Text_LookupTable8(g + c - 1)) << c;
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Inv_GetWeaponCategoryAmmoBase(c), 7 + c);
}

// ---- Stats on the demo tables ---------------------------------------------------

TEST_F(ItemsDiscTest, RecalculationFollowsTheTables) {
    ASSERT_EQ(refused_, 0);
    // Seven stat points and seven modifiers, passed to the model in that order as one list of 14
    // numbers.
    struct Case {
        std::vector<int64_t> points, modifiers;
    };
    // Points are stored in 16-bit fields, so 65535 is the highest a case can use. Modifiers are
    // signed and may pull a stat down.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
        {{9, 8, 9, 10, 11, 12, 13}, {0, 0, 0, 0, 0, 0, 0}},  // on and beside the first thresholds
        {{250, 310, 120, 555, 47, 999, 420}, {3, 1, -2, 4, 0, 2, 5}},
        {{1000, 1000, 1000, 1000, 1000, 1000, 1000}, {-1, 9, 0, 0, 0, 0, 0}},
        {{65535, 3000, 0, 2047, 1, 700, 65535}, {0, -5, 0, 120, -120, 0, 0}},
    };
    std::vector<std::string> queries;
    for (const Case& c : cases) {
        std::vector<int64_t> args = c.points;
        args.insert(args.end(), c.modifiers.begin(), c.modifiers.end());
        queries.push_back(Join("recalc", args));
    }
    const Answers model = Model(queries);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(queries[i]);
        // A new core for each case keeps a stat that the recalculation failed to write from
        // passing on an earlier case's value.
        Combatant& core = AttachCore();
        // Current HP starts high in all three places, so finding the new maximum there afterwards
        // shows that it was cut down to fit.
        core.curHP = 60000;
        core.hpMirror = 60000;
        ilka().current_hp = 60000;
        for (int c = 0; c < kIlkaStatCategories; ++c) {
            ilka().stats.levels[c] = uint16_t(cases[i].points[size_t(c)]);
            g_StatScaleBase[c] = int32_t(cases[i].modifiers[size_t(c)]);
        }
        Inv_RecalcSlotStats();
        const std::vector<int64_t>& m = model[i];
        // Fatal on purpose, since the lines below index the answer up to 10.
        ASSERT_EQ(m.size(), 11u);
        EXPECT_EQ(ilka().max_hp, m[0]);
        EXPECT_EQ(core.maxHP, m[0]);
        EXPECT_EQ(core.curHP, m[0]);
        EXPECT_EQ(ilka().current_hp, m[0]);
        EXPECT_EQ(core.stat1E, m[1]);
        EXPECT_EQ(core.stat20, m[2]);
        EXPECT_EQ(core.maxAtk, m[3]);
        EXPECT_EQ(core.atbRate, m[4]);
        EXPECT_EQ(core.atbStep, m[5]);
        EXPECT_EQ(core.statusStep3C, m[6]);
        EXPECT_EQ(core.statusStep3E, m[7]);
        EXPECT_EQ(core.stat22, m[8]);
        EXPECT_EQ(core.stat26, m[9]);
        EXPECT_EQ(ilka().inventory_slot_count, m[10]);
    }
}

TEST_F(ItemsDiscTest, ExperienceReviewOnTheExpTable) {
    ASSERT_EQ(refused_, 0);
    const int32_t* exp = Ilka_GetLevelExpTable();
    ASSERT_NE(exp, nullptr);
    struct Case {
        int64_t exp, level, pool, bonus, gain, bonus_gain;
    };
    // Experience values come from the pack's own table, so the cases stay on its thresholds if the
    // table changes. Starting at exp[10] and gaining exp[13] - exp[10] lands exactly on level 13.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, 0},
        {0, 0, 5, 100, exp[1] - 1, 3},            // just short of level 1
        {0, 0, 5, 100, exp[1], 3},                // exactly level 1
        {exp[10], 10, 40, 500, exp[13] - exp[10], 20},  // three levels
        {exp[60] - 1, 59, 60000, 99990, 1, 7000},  // one point over; payout capped, pool wraps at 16 bits
        {exp[97], 97, 9, 7, 100000000, 1},        // past the table's top
    };
    const std::vector<int64_t> points = {15, 260, 31, 400, 999, 0, 88};
    std::vector<std::string> queries;
    for (const Case& c : cases) {
        std::vector<int64_t> args = {c.exp, c.level, c.pool, c.bonus, c.gain, c.bonus_gain};
        args.insert(args.end(), points.begin(), points.end());
        queries.push_back(Join("review", args));
    }
    const Answers model = Model(queries);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(queries[i]);
        fakes::ModsScript mods;
        mods.other = [](int32_t, void*) { return 0; };
        // Clearing the state for each case also wipes what SetUp stored, so the two equipment
        // slots must be set to -1 again.
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        ilka().equipped_weapon_slot = -1;
        ilka().equipped_armor_slot = -1;
        ilka().total_exp = uint32_t(c.exp);
        ilka().level = uint8_t(c.level);
        ilka().vn_bonus_pool = uint16_t(c.pool);
        ilka().bonus_points = uint32_t(c.bonus);
        // An arbitrary figure that must come back as the HP display's start value, while its
        // target comes from the model.
        ilka().max_hp = 777;
        for (int k = 0; k < kIlkaStatCategories; ++k) ilka().stats.levels[k] = uint16_t(points[size_t(k)]);
        BattleRewardSlot rewards[kBattleRewardSlots]{};
        Ilka_SetTotalExp(int32_t(c.gain), int32_t(c.bonus_gain), rewards);

        const std::vector<int64_t>& m = model[i];
        // The answer holds the review level, level target, bonus target and pool in 0 to 3, the
        // seven categories in 4 to 10, the shared multiplier in 11 and the HP target in 12.
        ASSERT_EQ(m.size(), 13u);
        // The display starts from the old total and the target is the sum, so the review has both
        // ends of the count.
        EXPECT_EQ(g_MenuPendingTotalExp, c.exp);
        EXPECT_EQ(g_MenuExpAllocTarget, c.exp + c.gain);
        EXPECT_EQ(g_MenuExpReviewLevel, m[0]);
        EXPECT_EQ(g_MenuLevelDisplayValue, c.level);
        EXPECT_EQ(g_MenuLevelDisplayTarget, m[1]);
        EXPECT_EQ(g_MenuHpMaxDisplayValue, 777);
        EXPECT_EQ(g_BonusPointDisplayValue, c.bonus);
        EXPECT_EQ(g_MenuBonusPointDisplayTarget, m[2]);
        EXPECT_EQ(ilka().vn_bonus_pool, m[3]);
        for (int k = 0; k < kIlkaStatCategories; ++k) {
            EXPECT_EQ(g_MenuBonusStatWorkspace.queryResults[k], m[4 + size_t(k)]) << k;
            EXPECT_EQ(g_MenuBonusStatWorkspace.deltas[k], points[size_t(k)]) << k;
            EXPECT_EQ(g_MenuBonusStatWorkspace.multipliers[k], m[11]) << k;
        }
        EXPECT_EQ(g_MenuHpMaxDisplayTarget, m[12]);
    }
}

TEST_F(ItemsDiscTest, EverySpellIsLearnedOnTheWayToTheTopLevel) {
    ASSERT_EQ(refused_, 0);
    fakes::ModsScript mods;
    mods.other = [](int32_t, void*) { return 0; };
    int learned = 0;
    for (int32_t level = 1; level <= kIlkaMaxLevel; ++level) learned += Ilka_UnlockVorlaneSpellById(level);
    EXPECT_EQ(learned, kVorlaneSpellCount) << "one spell per unlock level, each reachable";
    // The sum alone could hide one spell counted twice and another missed, so the complete set of
    // flags is checked as well.
    EXPECT_EQ(ilka().vorlane_spell_flags, kVorlaneAllSpells);
}

TEST_F(ItemsDiscTest, MaximumLevelSetUpReachesTheTopOfEveryTable) {
    ASSERT_EQ(refused_, 0);
    // With 1000 points, each category's growth table must resolve to the top level.
    for (int c = 0; c < kIlkaStatCategories; ++c)
        EXPECT_EQ(Ilka_StatBinarySearch(1000, Ilka_GetStatGrowthTable(c)), kIlkaMaxLevel) << c;
    // The core has to be attached before the set-up runs, because the checks below expect the
    // stats to have been written into it.
    Combatant& core = AttachCore();
    Inv_InitMaxLevelInventory(0);
    const IlkaLevelStats* top = Ilka_LookupLevelStats(kIlkaMaxLevel);
    EXPECT_EQ(ilka().level, kIlkaMaxLevel);
    EXPECT_EQ(ilka().total_exp, uint32_t(Ilka_GetLevelExpTable()[kIlkaMaxLevel]));
    EXPECT_EQ(ilka().max_hp, top->hp);
    EXPECT_EQ(core.maxHP, top->hp);
    EXPECT_EQ(core.curHP, top->hp);
    EXPECT_EQ(core.stat1E, top->offense);
    // The table row may name more slots than the bag array holds, so the expected count is limited
    // to kBagSlots.
    EXPECT_EQ(ilka().inventory_slot_count, std::min<int32_t>(top->inventoryCapacity, kBagSlots));
}

// ---- Item messages ----------------------------------------------------------------

TEST_F(ItemsDiscTest, ItemMessagesOfEachModeAndVariant) {
    ASSERT_EQ(refused_, 0);
    // Nothing, each wording (modes -1, 0, 1), no room (2 and above); a firearm,
    // armour, a usable item, an ammunition item, a key item, a spell's record
    // and an id past the names.
    std::vector<std::string> queries;
    // Filled in step with queries, so one index serves the case, its query and its answer: 2
    // variants, 8 items and 5 modes make 80.
    std::vector<std::vector<int32_t>> cases;
    for (int variant : {0, 1}) {
        for (int32_t item : {0, 1, 12, 14, 30, 22, 240, 256}) {
            for (int32_t mode : {-1, 0, 1, 2, 5}) {
                cases.push_back({item, mode, variant});
                queries.push_back(Join("message", {item, mode, variant}));
            }
        }
    }
    const Answers model = Model(queries);
    int non_empty = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(queries[i]);
        g_SaveMetadataWindowIndex = cases[i][2];
        // The fill contains no 0xFF, so an end mark found later must have been written by this
        // call.
        std::memset(g_InvItemMessageBuffer, 0xAA, kInvItemMessageBytes);
        const uint8_t* m = Inv_GetItemEffectData(cases[i][0], cases[i][1]);
        // Each call returns the same shared buffer, so the text is copied into got before the next
        // case overwrites it.
        ASSERT_EQ(m, g_InvItemMessageBuffer);
        std::vector<int64_t> got;
        int end = 0;
        while (end < kInvItemMessageBytes && m[end] != 0xFF) got.push_back(m[end++]);
        ASSERT_LT(end, kInvItemMessageBytes) << "no end mark";
        EXPECT_EQ(got, model[i]);
        non_empty += !got.empty();
    }
    // Two empty messages also compare equal, so more than 40 of the 80 must have text for the
    // comparison to mean much.
    EXPECT_GT(non_empty, int(cases.size()) / 2);
}

}  // namespace
