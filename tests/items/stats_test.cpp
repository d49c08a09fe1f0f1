// The player's stats over a small resident pack written here: the threshold
// search with its sub-levels, distances and overflow, the recalculation into
// the save record and the player's core, the armour's attributes, the spells,
// the experience review's workspace and the maximum-level set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "entity/entity.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "mods_fake.h"
#include "player_fixture.h"

namespace {

// One record for each non-zero value of the 8-bit item id; the record at index i carries id i + 1.
constexpr int kBaseItemCount = 255;
constexpr int kExpRows = 99;  // shorter than the search's 128 entries on purpose

// Category c's threshold k: 10 k apart, category 4 keeps t[0] == t[1].
int32_t Threshold(int c, int k) {
    // The offset c gives most categories thresholds of their own, so reading the wrong category's
    // table shows up: k = 1 is 13 in category 3 but 10 in category 0. Category 4 goes without the
    // offset, and its first two thresholds enclose a range of width 0.
    if (c == 4) return k <= 1 ? 0 : 10 * k;
    return 10 * k + c;
}

// Each field starts from its own base, so a test can tell a wrong field as well as a wrong row.
// Level 20 has hp 300, offense 220 and defense 320. The capacity grows by one every second level,
// so rows 26 and 27 both hold 23 and cannot be told apart by it.
IlkaLevelStats Row(int level) {
    IlkaLevelStats r{};
    r.hp = uint16_t(100 + 10 * level);
    r.offense = uint16_t(200 + level);
    r.defense = uint16_t(300 + level);
    r.battleStat22 = uint8_t(level);
    r.inventoryCapacity = uint8_t(10 + level / 2);
    r.battleMaxAtk = 1000 * level;
    r.battleAtbRate = 2000 + level;
    r.battleAtbStep = 3000 + level;
    r.statusStep3C = uint16_t(400 + level);
    r.statusStep3E = uint16_t(500 + level);
    return r;
}

int32_t ExpOf(int level) { return 100 * level; }
// Keys lie 7 apart, so a key plus 1 belongs to no spell.
uint16_t KeyOf(int spell) { return spell == 15 ? 1000 + 7 * 12 : uint16_t(1000 + 7 * spell); }  // 12 and 15 share
uint16_t CostOf(int spell) { return uint16_t(30 + spell); }
// Low byte of the spell's first bonus stat: 1 (usable in the field) for
// spells 2 and 4, whose upper bytes differ.
int16_t FieldWordOf(int spell) { return spell == 2 ? 0x0201 : spell == 4 ? 0x0001 : spell == 3 ? 0x0100 : 0; }

// Appends the raw bytes of the value, so its type decides how many are written: int32_t(20) adds
// four, uint16_t(0) adds two. T must be a plain type with the layout the pack's reader expects.
template <typename T>
void Put(std::vector<uint8_t>& v, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    v.insert(v.end(), p, p + sizeof value);
}

// Writes and validates the pack; every table the stats read must pass.
void InstallPack() {
    std::vector<uint8_t> tables[RESIDENT_TABLE_COUNT];
    auto& text = tables[RESIDENT_TEXT];
    for (int k = 0; k < kResidentTextTables; ++k) Put(text, int32_t(20));
    Put(text, uint16_t(0));
    Put(text, uint16_t(0));  // keeps the following tables 4-byte aligned
    for (int i = 0; i < kBaseItemCount; ++i) {
        ItemDataRecord r{};
        r.itemId = uint8_t(i + 1);
        // A spell's item record stands at kVorlaneSpellBaseItem plus the spell's number, counted
        // in item ids.
        if (i + 1 >= kVorlaneSpellBaseItem) r.bonusStats[0] = FieldWordOf(i + 1 - kVorlaneSpellBaseItem);
        Put(tables[RESIDENT_ITEM_BASE_DATA], r);
    }
    // The categories follow one another without a gap, each with its full run of thresholds.
    for (int c = 0; c < kStatGrowthCategories; ++c)
        for (int k = 0; k < kStatGrowthThresholds; ++k) Put(tables[RESIDENT_STAT_GROWTH], Threshold(c, k));
    for (int l = 0; l < kIlkaLevelRows; ++l) Put(tables[RESIDENT_LEVEL_STATS], Row(l));
    for (int l = 0; l < kExpRows; ++l) Put(tables[RESIDENT_LEVEL_EXP], ExpOf(l));
    tables[RESIDENT_SAVE_ICON].resize(192);
    for (int s = 0; s < kVorlaneSpellCount; ++s)
        Put(tables[RESIDENT_VORLANE_SPELLS], VorlaneSpellEntry{KeyOf(s), CostOf(s)});
    tables[RESIDENT_LOCATION_NAMES].push_back(0);
    // The directory's space comes first, so the first table's offset is the directory's size. Each
    // offset is the length reached before its table is appended. Nothing pads the tables, so the
    // length of one decides the alignment of the next.
    std::vector<uint8_t> bytes(sizeof(ResidentTableDirectory));
    for (int t = 0; t < RESIDENT_TABLE_COUNT; ++t) {
        const int32_t at = int32_t(bytes.size());
        std::memcpy(&bytes[4 * size_t(t)], &at, 4);
        bytes.insert(bytes.end(), tables[t].begin(), tables[t].end());
    }
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    std::memcpy(&g_ResidentDataPack, bytes.data(), bytes.size());
    ResidentPack_Validate();
    // A failed ASSERT leaves only this function, not its caller. When the call came from SetUp,
    // gtest still skips the test body.
    for (int t : {RESIDENT_ITEM_BASE_DATA, RESIDENT_STAT_GROWTH, RESIDENT_LEVEL_STATS, RESIDENT_LEVEL_EXP,
                  RESIDENT_VORLANE_SPELLS})
        ASSERT_TRUE(ResidentPack_TableValid(t)) << t;
}

// The fixture gives each test a pack whose expected values can be worked out by hand from
// Threshold, Row, ExpOf and the spell helpers.
class StatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved here and not in Reset, because tests that loop over cases call Reset again and
        // would then save their own values over the originals.
        saved_player_ = g_PlayerEntity;
        saved_flags_ = g_GameStateBlock.flags;
        Reset();
    }
    // A fresh pack and save record, no player core, no modifiers.
    void Reset() {
        InstallPack();
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        std::memset(g_StatScaleBase, 0, sizeof g_StatScaleBase);
        // Must follow the memset, which would leave slot 0 equipped; -1 means nothing is equipped.
        ilka().equipped_weapon_slot = -1;
        ilka().equipped_armor_slot = -1;
        // Reset detaches the player, so a test that needs a core has to call AttachCore after it.
        g_PlayerEntity = nullptr;
        Menu_SetBattleEquipMode(0);
        Inv_ResetActiveList();
    }
    void TearDown() override {
        g_PlayerEntity = saved_player_;
        g_GameStateBlock.flags = saved_flags_;
        std::memset(g_StatScaleBase, 0, sizeof g_StatScaleBase);
        Menu_SetBattleEquipMode(0);
        // Withdraws the tables, so that a later test cannot read this small pack without
        // installing its own.
        ResidentPack_Reset();
    }

    static IlkaSaveState& ilka() { return g_SaveRuntimeState.player.ilka; }

    // Gives the player actor a battle core.
    Combatant& AttachCore() { return player_.Attach(); }

    // Equips armour as equipment record 3 in bag slot 5.
    ItemDataRecord& EquipArmor(std::vector<uint8_t> tail, uint8_t s1 = 0, uint8_t s2 = 0, uint8_t s3 = 0) {
        // The reference is to the equipped record itself, so callers can still set the bonus stats
        // before they build the attributes. tailCount limits how many modifications apply, which
        // lets a short tail follow a longer one from an earlier case.
        ItemDataRecord& r = itemtest::EquipArmorRecord();
        r.baseStats[0] = s1;
        r.baseStats[1] = s2;
        r.baseStats[2] = s3;
        r.tailCount = uint8_t(tail.size());
        for (size_t i = 0; i < tail.size(); ++i) r.tailData[i] = tail[i];
        return r;
    }

private:
    FieldActor* saved_player_ = nullptr;
    uint32_t saved_flags_ = 0;
    itemtest::PlayerCore player_;
};

// ---- Threshold search ----------------------------------------------------------

TEST_F(StatsTest, SearchFindsTheLevelWhoseThresholdIsReached) {
    const int32_t* t = Ilka_GetStatGrowthTable(0);
    ASSERT_NE(t, nullptr);
    struct Case {
        int32_t value;
        int32_t level;
    };
    // The table has 128 thresholds but the answer stops at 98: 1270 is t[127] and still gives 98.
    // Values below t[0] give level 0 instead of an error.
    const Case cases[] = {
        {-50, 0}, {0, 0}, {9, 0}, {10, 1}, {11, 1}, {19, 1}, {20, 2}, {630, 63}, {639, 63}, {640, 64},
        {641, 64}, {970, 97}, {979, 97}, {980, 98}, {1269, 98}, {1270, 98}, {1000000, 98},
    };
    for (const Case& c : cases) EXPECT_EQ(Ilka_StatBinarySearch(c.value, t), c.level) << c.value;
    // Every threshold and the value just below it, over the whole table.
    for (int k = 1; k <= 98; ++k) {
        // Checks both sides of each step: for k = 1, 10 gives level 1 and 9 gives level 0.
        EXPECT_EQ(Ilka_StatBinarySearch(10 * k, t), k);
        EXPECT_EQ(Ilka_StatBinarySearch(10 * k - 1, t), k - 1);
    }
}

TEST_F(StatsTest, LevelAndSubLevelQueries) {
    // With L the level, the sub-level is (value - t[L]) * 49 / (t[L+1] - t[L]), the distance
    // t[L+1] - value and the overflow value - t[L-1]. For 19 in category 0 that is 9 * 49 / 10 =
    // 44, 20 - 19 = 1 and 19 - 0 = 19. Level 0 has no threshold below it and overflows by 0. The
    // top level has a fixed sub-level of 48 and distance 0.
    struct Case {
        int32_t category, value, level, sub, distance, overflow;
    };
    // Category 0: t[k] = 10 k. Category 3: t[k] = 10 k + 3.
    const Case cases[] = {
        {0, 0, 0, 0, 10, 0},      // level 0: no overflow
        {0, 15, 1, 24, 5, 15},    // 5 * 49 / 10; overflow above t[0]
        {0, 19, 1, 44, 1, 19},
        {0, 20, 2, 0, 10, 10},    // at the threshold: sub-level 0, overflow over t[1]
        {0, 975, 97, 24, 5, 15},
        {0, 980, 98, 48, 0, 10},  // top: overflow over t[97]
        {0, 5000, 98, 48, 0, 4030},
        {3, 13, 1, 0, 10, 10},
        {3, 18, 1, 24, 5, 15},
    };
    for (const Case& c : cases) {
        int32_t level = -1, sub = -1, distance = -1, sub2 = -1;
        EXPECT_EQ(Ilka_StatQueryLevelAndSubLevel(c.category, c.value, &level, &sub), c.sub) << c.value;
        EXPECT_EQ(level, c.level) << c.value;
        EXPECT_EQ(sub, c.sub) << c.value;
        EXPECT_EQ(Ilka_StatQueryDistanceAndSubLevel(c.category, c.value, &distance, &sub2), c.sub) << c.value;
        EXPECT_EQ(distance, c.distance) << c.value;
        EXPECT_EQ(sub2, c.sub) << c.value;
        EXPECT_EQ(Ilka_StatOverflowQuery(c.category, c.value), c.overflow) << c.value;
    }
    // The outs are optional.
    EXPECT_EQ(Ilka_StatQueryLevelAndSubLevel(0, 15, nullptr, nullptr), 24);
    // Equal thresholds (category 4 keeps t[0] == t[1]) give sub-level 0.
    int32_t level = -1;
    // A value below both equal thresholds lands on level 0, whose width of 0 would be the divisor
    // of the sub-level.
    EXPECT_EQ(Ilka_StatQueryLevelAndSubLevel(4, -5, &level, nullptr), 0);
    EXPECT_EQ(level, 0);
}

TEST_F(StatsTest, QueriesAnswerZeroWithoutTheGrowthTable) {
    ResidentPack_Reset();
    int32_t level = -1, sub = -1, distance = -1;
    EXPECT_EQ(Ilka_StatQueryLevelAndSubLevel(0, 500, &level, &sub), 0);
    // The outs are set to 0 and not left at -1, so a caller may use them without checking for the
    // table.
    EXPECT_EQ(level, 0);
    EXPECT_EQ(Ilka_StatQueryDistanceAndSubLevel(0, 500, &distance, nullptr), 0);
    EXPECT_EQ(distance, 0);
    EXPECT_EQ(Ilka_StatOverflowQuery(0, 500), 0);
    EXPECT_EQ(Ilka_StatQueryLevelAndSubLevel(7, 500, &level, nullptr), 0);  // no category 7
    // Without the table the recalculation keeps the old maximum instead of writing 0.
    ilka().max_hp = 77;
    Inv_RecalcSlotStats();
    EXPECT_EQ(ilka().max_hp, 77);
}

// ---- Recalculation -------------------------------------------------------------

TEST_F(StatsTest, MaxHpScalesByTheHpModifier) {
    struct Case {
        int32_t modifier, points, max_hp;
    };
    // Points 100 -> level 10 -> row hp 200; 23/20 of 213 (level 11.3 -> 11: 210) truncates.
    const Case cases[] = {{0, 100, 200}, {3, 100, 230}, {3, 110, 241}, {-20, 100, 0}, {-1, 110, 199}};
    // 110 points reach level 11 with 210 HP. Modifier 3 gives 210 * 23 / 20 = 241 and modifier -1
    // gives 210 * 19 / 20 = 199, both cut down to whole numbers. At -20 the factor is 0.
    for (const Case& c : cases) {
        g_StatScaleBase[0] = c.modifier;
        ilka().stats.levels[0] = uint16_t(c.points);
        Inv_RecalcSlotStats();
        EXPECT_EQ(ilka().max_hp, c.max_hp) << c.modifier << " " << c.points;
        // This function takes a level, not points, and applies the same modifier; category 0 has
        // 10 points to the level.
        EXPECT_EQ(Battle_GetScaledMaxHP(c.points / 10), c.max_hp);
    }
}

TEST_F(StatsTest, WithoutACoreOnlyMaxHpChanges) {
    ilka().stats.levels[0] = 300;
    ilka().stats.levels[6] = 500;
    // The 300 points allow only 400 HP, yet the larger current HP stays, because it is lowered
    // only when a core is attached. In the same way 500 points in category 6 would stand for a bag
    // of 34, and the count stays at 7.
    ilka().current_hp = 9999;
    ilka().inventory_slot_count = 7;
    Inv_RecalcSlotStats();
    EXPECT_EQ(ilka().max_hp, Row(30).hp);
    EXPECT_EQ(ilka().current_hp, 9999);
    EXPECT_EQ(ilka().inventory_slot_count, 7);
}

TEST_F(StatsTest, RecalculationFillsTheCoreFromTheRowsOfEachCategory) {
    Combatant& core = AttachCore();
    // One HP value starts above the new maximum of 300 and the other below it, to show that the
    // recalculation lowers values but does not raise them.
    core.curHP = 5000;
    core.hpMirror = 150;
    ilka().current_hp = 5000;
    ilka().level = 41;
    // Points per category -> levels 20, 21, 22, 23, 24, 25, 26 (t[k] = 10 k + c).
    for (int c = 0; c < kIlkaStatCategories; ++c) ilka().stats.levels[c] = uint16_t(10 * (20 + c) + c);
    // Modifiers 1 to 5 are added to the level before the row is chosen: 21 + 1 = 22, 22 - 2 = 20,
    // 23 + 3 = 26, 24 + 4 = 28 and 25 + 5 = 30. The 30 for category 6 would lead to row 56 if it
    // counted. Modifier 0 is left at 0 here because it scales HP instead.
    const int32_t m[kIlkaStatCategories] = {0, 1, -2, 3, 4, 5, 30};
    std::memcpy(g_StatScaleBase, m, sizeof m);
    Inv_RecalcSlotStats();
    EXPECT_EQ(core.maxHP, Row(20).hp);
    EXPECT_EQ(core.curHP, Row(20).hp);  // lowered
    EXPECT_EQ(core.hpMirror, 150);      // already below
    EXPECT_EQ(ilka().current_hp, Row(20).hp);
    EXPECT_EQ(core.stat1E, Row(22).offense);
    EXPECT_EQ(core.stat20, Row(20).defense);
    EXPECT_EQ(core.maxAtk, Row(26).battleMaxAtk);
    EXPECT_EQ(core.atbRate, Row(26).battleAtbRate);
    EXPECT_EQ(core.atbStep, Row(26).battleAtbStep);
    EXPECT_EQ(core.statusStep3C, Row(28).statusStep3C);
    EXPECT_EQ(core.statusStep3E, Row(28).statusStep3E);
    EXPECT_EQ(core.stat22, Row(30).battleStat22);
    // Category 6 ignores its modifier.
    EXPECT_EQ(core.stat26, Row(26).inventoryCapacity);
    EXPECT_EQ(ilka().inventory_slot_count, Row(26).inventoryCapacity);
    // The rank is the saved level plus one.
    EXPECT_EQ(core.identity.rank, 42);
    EXPECT_EQ(core.identity.kind, 0);
    int32_t step = 0, divisor = 0;
    Ilka_DeriveStats(&step, &divisor);
    EXPECT_EQ(step, Row(26).battleAtbStep);
    EXPECT_EQ(divisor, Row(26).battleAtbRate);

    // A modifier past the top reads row 98.
    g_StatScaleBase[1] = 500;
    Inv_RecalcSlotStats();
    EXPECT_EQ(core.stat1E, Row(98).offense);

    // Unlike the recalculation, this call fills both HP values: the mirror rises from 150 to 300.
    Battle_SyncEquipSlots();
    EXPECT_EQ(core.curHP, core.maxHP);
    EXPECT_EQ(core.hpMirror, core.maxHP);
}

TEST_F(StatsTest, SmallAccessors) {
    ilka().stats.levels[0] = 123;
    ilka().stats.levels[5] = 456;
    // Going by what they return, the first reads the points of category 0 and the second those of
    // category 5, as stored and without modifiers.
    EXPECT_EQ(Battle_GetAgilityBonus(), 123);
    EXPECT_EQ(Ilka_GetActiveTimeRate(), 456);
    EXPECT_EQ(Battle_GetModifierTable(), g_StatScaleBase);
    // An extra flag is set here, and below everything but the battle flag, so the answer must come
    // from that one bit and be reduced to 0 or 1.
    g_GameStateBlock.flags = GSB_BATTLE | GSB_PAUSED;
    EXPECT_EQ(Battle_GetStateFlag1(), 1);
    g_GameStateBlock.flags = ~GSB_BATTLE;
    EXPECT_EQ(Battle_GetStateFlag1(), 0);
    // No core is attached yet, and the query answers 0 instead of reading through a null player.
    EXPECT_EQ(Battle_GetEnemyEscapeFlag(), 0);
    Combatant& core = AttachCore();
    core.stateFlags = 0x200;
    EXPECT_EQ(Battle_GetEnemyEscapeFlag(), 1);
    core.stateFlags = ~0x200;
    EXPECT_EQ(Battle_GetEnemyEscapeFlag(), 0);
}

// ---- Armour --------------------------------------------------------------------

TEST_F(StatsTest, ArmorParameterWordFromItsStats) {
    struct Case {
        uint8_t s1, s2, s3;
        int16_t b1, b2, b3;
        uint32_t first, second, third;
    };
    // Stats 1 and 2 are base plus bonus, capped at 999: 200 + 900 gives 999. The sum v for stat 3
    // goes through a curve, isqrt(3000 * v) / 10 up to 84 and (v * 249 / 208 + 402) / 10 above.
    // For 200 that is (239 + 402) / 10 = 64.
    const Case cases[] = {
        {10, 20, 84, 0, 0, 0, 10, 20, 50},      // isqrt(252000) / 10
        {10, 20, 85, 0, 0, 0, 10, 20, 50},      // (85 * 249 / 208 + 402) / 10
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0, 0, 0, 5},            // isqrt(3000) = 54
        {200, 200, 200, 900, 799, 0, 999, 999, 64},
        {0, 0, 255, 0, 0, 645, 0, 0, 147},      // 900: (1077 + 402) / 10
        {0, 0, 255, 0, 0, 744, 0, 0, 159},      // 999 reaches the top value already
        {0, 0, 255, 0, 0, 745, 0, 0, 159},      // 1000 and above
    };
    for (const Case& c : cases) {
        ItemDataRecord& r = EquipArmor({}, c.s1, c.s2, c.s3);
        r.bonusStats[0] = c.b1;
        r.bonusStats[1] = c.b2;
        r.bonusStats[2] = c.b3;
        // The word starts with its low 28 bits set, so old bits left in a field would spoil the
        // result. The top four bits hold 0xA and must survive.
        BattleAttributes out{0xA0000000u | 0x0FFFFFFFu, 0xFFFFFFFFu};
        Inv_BuildArmorList(&out);
        EXPECT_EQ(out.first(), c.first) << int(c.s3);
        EXPECT_EQ(out.second(), c.second) << int(c.s3);
        EXPECT_EQ(out.third(), c.third) << int(c.s3) << " " << c.b3;
        EXPECT_EQ(out.parameterWord >> 28, 0xAu);
        EXPECT_EQ(out.effectFlags, 0u);
    }
}

TEST_F(StatsTest, ArmorEffectFlagsFromItsModifications) {
    struct Case {
        std::vector<uint8_t> tail;
        uint32_t flags;
    };
    // Codes 8, 9 and 10 exclude one another and the last in the tail wins, even with another code
    // between them: 9, 1, 10 gives 0x80 for code 10 plus 0x01 for code 1. The other listed codes
    // add up, and 0, 18 and 31 set nothing.
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, 0x1F},
        {{6, 7}, 0xC000},
        {{8}, 0x20},
        {{8, 9}, 0x40},
        {{10, 8}, 0x20},
        {{9, 1, 10}, 0x81},
        {{11, 12, 13, 14, 15, 16, 17}, 0x800 | 0x2000 | 0x10000 | 0x200 | 0x20000 | 0x400 | 0x1000},
        {{0, 18, 31}, 0},
        {{14 + 32, 2 + 64}, 0x200 | 0x2},  // levelled codes keep their low five bits
    };
    for (const Case& c : cases) {
        EquipArmor(c.tail);
        BattleAttributes out{};
        Inv_BuildArmorList(&out);
        EXPECT_EQ(out.effectFlags, c.flags) << c.tail.size();
    }
}

TEST_F(StatsTest, NoArmorKeepsOnlyTheTopBits) {
    ilka().equipped_armor_slot = -1;
    // Without armour the low 28 bits and the flags are cleared, not left as the caller had them.
    BattleAttributes out{0x5FFFFFFFu, 0x1234u};
    Inv_BuildArmorList(&out);
    EXPECT_EQ(out.parameterWord, 0x50000000u);
    EXPECT_EQ(out.effectFlags, 0u);
}

// ---- Spells ----------------------------------------------------------------------

TEST_F(StatsTest, LearningASpellByItsKey) {
    // The return value tells whether the key was found; the spell's number becomes a bit in the
    // save record.
    EXPECT_EQ(Ilka_UnlockVorlaneSpellById(KeyOf(7)), 1);
    EXPECT_EQ(ilka().vorlane_spell_flags, 1u << 7);
    // Two spells share a key: only the first is learned.
    EXPECT_EQ(Ilka_UnlockVorlaneSpellById(KeyOf(15)), 1);
    EXPECT_EQ(ilka().vorlane_spell_flags, 1u << 7 | 1u << 12);
    EXPECT_EQ(Ilka_UnlockVorlaneSpellById(KeyOf(0)), 1);
    EXPECT_EQ(Ilka_UnlockVorlaneSpellById(KeyOf(19)), 1);
    EXPECT_EQ(ilka().vorlane_spell_flags, 1u << 0 | 1u << 7 | 1u << 12 | 1u << 19);
    // The key must match exactly: 999 lies below the first key and 1001 between the first two.
    // Neither changes the flags.
    EXPECT_EQ(Ilka_UnlockVorlaneSpellById(999), 0);
    EXPECT_EQ(Ilka_UnlockVorlaneSpellById(KeyOf(0) + 1), 0);
    EXPECT_EQ(ilka().vorlane_spell_flags, 1u << 0 | 1u << 7 | 1u << 12 | 1u << 19);
}

TEST_F(StatsTest, SpellCostsWithTheHookAndTheArmourSaving) {
    fakes::ModsScript mods;
    int32_t hooked_power = -1;
    int32_t new_cost = -1;  // -1 leaves the cost alone
    // Stands in for a mod that records which spell the hook was called for and, if the case asks,
    // replaces the cost through the payload's pointer. Other hooks get 0.
    mods.other = [&](int32_t id, void* payload) {
        if (id != VN_HOOK_POWER_COST) return 0;
        auto* p = static_cast<VnHookPowerCost*>(payload);
        hooked_power = p->power;
        if (new_cost >= 0) *p->cost = new_cost;
        return 1;
    };
    struct Case {
        int32_t spell, available, modifier_code, hook_cost, cost;
    };
    // The base cost is 30 plus the spell's number. The hook may replace it, and armour code 14
    // then takes off a third: 2 * 50 / 3 = 33. Spells 6 and 19 cost whatever energy is available
    // and skip both steps.
    const Case cases[] = {
        {0, 100, 0, -1, 30},
        {7, 100, 0, -1, 37},
        {7, 100, 14, -1, 24},       // 2 * 37 / 3
        {7, 100, 14 + 32, -1, 24},  // levelled code 46 saves as well
        {7, 100, 13, -1, 37},
        {7, 100, 0, 50, 50},
        {7, 100, 14, 50, 33},       // the saving applies to the hooked cost
        {6, 77, 14, 50, 77},        // all the energy, no hook, no saving
        {19, 12, 0, -1, 12},
    };
    for (const Case& c : cases) {
        // The cases share one save record, so armour from the previous case has to be taken off
        // when this one has none.
        if (c.modifier_code != 0) EquipArmor({uint8_t(c.modifier_code)});
        else ilka().equipped_armor_slot = -1;
        new_cost = c.hook_cost;
        hooked_power = -1;
        EXPECT_EQ(Inv_GetSlotHighlightState(c.spell, c.available), c.cost) << c.spell << " " << c.modifier_code;
        // A value still at -1 shows that the hook was not called.
        EXPECT_EQ(hooked_power, c.spell == 6 || c.spell == 19 ? -1 : c.spell);
    }
}

TEST_F(StatsTest, CostReadingLeavesTheActiveListAlone) {
    EquipArmor({14});
    int16_t list[3] = {1, 2, 3};
    // Selects an override list first. Looking up the armour's saving must not switch the selection
    // back. The cost is also 24 with no energy available, so for this spell the available amount
    // does not limit it.
    Inv_SetActiveListOverride(list, 3);
    Inv_SelectActiveList(1);
    EXPECT_EQ(Inv_GetSlotHighlightState(7, 0), 24);
    EXPECT_EQ(Inv_IsActiveListOverrideSelected(), 1);
    Inv_ResetActiveList();
}

TEST_F(StatsTest, PackingLearnedSpells) {
    // The bits are given out of order, but the packed list runs by rising spell number. The cursor
    // starts at 5 to show that packing returns it to 0.
    ilka().vorlane_spell_flags = 1u << 19 | 1u << 3 | 1u << 0 | 1u << 20;  // bit 20 is no spell
    g_InvPackedListCursor = 5;
    Item_PackVorlaneSpells();
    ASSERT_EQ(g_InvPackedListCount, 3);
    EXPECT_EQ(g_InventoryItemWorkspace.packed[0], 0);
    EXPECT_EQ(g_InventoryItemWorkspace.packed[1], 3);
    EXPECT_EQ(g_InventoryItemWorkspace.packed[2], 19);
    EXPECT_EQ(g_InvPackedListCursor, 0);
    ilka().vorlane_spell_flags = 0;
    Item_PackVorlaneSpells();
    EXPECT_EQ(g_InvPackedListCount, 0);
}

// ---- Experience review -----------------------------------------------------------

struct ReviewCase {
    const char* name;
    uint32_t exp;
    uint8_t level;
    int32_t gain;
    // The pool plus bonus_gain is paid out once when the level rises, however many levels that is:
    // 5 + 3 = 8 turns 1000 into 1008 over two levels. Without a rise the 8 stay in the pool. The
    // total stops at 99999, so 99990 + 70 ends there.
    uint16_t pool;
    int32_t bonus_gain;
    uint32_t bonus_points;
    int32_t target_level;
    int32_t target_bonus;
    uint16_t pool_after;
};

TEST_F(StatsTest, ExperienceReviewWorkspace) {
    const ReviewCase cases[] = {
        {"same level", 250, 2, 40, 5, 3, 1000, 2, 1000, 8},
        {"two levels", 250, 2, 150, 5, 3, 1000, 4, 1008, 0},
        {"capped payout", 9000, 90, 100, 60, 10, 99990, 91, 99999, 0},
        {"past the table", 9700, 97, 1000000, 0, 0, 5, 98, 5, 0},
    };
    for (const ReviewCase& c : cases) {
        Reset();
        fakes::ModsScript mods;
        VnHookRewards seen{-1, nullptr};
        mods.other = [&](int32_t id, void* payload) {
            if (id == VN_HOOK_BATTLE_REWARDS) {
                // Copies the payload before changing it. The checks below still expect the full
                // gain, so a hook that sets exp to 0 has no effect on the review.
                seen = *static_cast<VnHookRewards*>(payload);
                static_cast<VnHookRewards*>(payload)->exp = 0;  // not read back
            }
            return 1;
        };
        ilka().total_exp = c.exp;
        ilka().level = c.level;
        ilka().vn_bonus_pool = c.pool;
        ilka().bonus_points = c.bonus_points;
        // No row of the pack has 321 HP, so the displayed value must come from the save record and
        // not from a new calculation.
        ilka().max_hp = 321;
        // Places category i exactly on level i + 3.
        for (int i = 0; i < kIlkaStatCategories; ++i) ilka().stats.levels[i] = uint16_t(10 * (i + 3) + i);
        // Starts at 1 so that the 0 expected below must come from the call.
        Menu_SetBattleEquipMode(1);
        BattleRewardSlot rewards[kBattleRewardSlots]{};
        Ilka_SetTotalExp(c.gain, c.bonus_gain, rewards);

        EXPECT_EQ(seen.exp, c.gain) << c.name;
        EXPECT_EQ(seen.list, rewards) << c.name;
        EXPECT_EQ(Menu_GetBattleEquipMode(), 0) << c.name;
        EXPECT_EQ(g_MenuPendingTotalExp, int32_t(c.exp)) << c.name;
        EXPECT_EQ(g_MenuExpAllocTarget, int32_t(c.exp) + c.gain) << c.name;
        EXPECT_EQ(g_MenuExpReviewLevel, int32_t(c.exp / 100)) << c.name;
        EXPECT_EQ(g_MenuSelectionLocked, 1) << c.name;
        EXPECT_EQ(g_MenuLevelDisplayValue, c.level) << c.name;
        EXPECT_EQ(g_MenuLevelDisplayTarget, c.target_level) << c.name;
        EXPECT_EQ(g_MenuHpMaxDisplayValue, 321) << c.name;
        EXPECT_EQ(g_BonusPointDisplayValue, int32_t(c.bonus_points)) << c.name;
        EXPECT_EQ(g_MenuBonusPointDisplayTarget, c.target_bonus) << c.name;
        EXPECT_EQ(ilka().vn_bonus_pool, c.pool_after) << c.name;
        EXPECT_EQ(ilka().bonus_points, c.bonus_points) << c.name;  // the screen pays it later
        // Each level gained is worth 10 points in each category: from 2 to 4 that makes 20. The
        // count starts from the saved level.
        const int32_t gain = (c.target_level - c.level) * 10;
        for (int i = 0; i < kIlkaStatCategories; ++i) {
            // The workspace holds, per category, the present level in queryResults, the present
            // points in deltas and the points to be gained in multipliers.
            EXPECT_EQ(g_MenuBonusStatWorkspace.queryResults[i], i + 3) << c.name << i;
            EXPECT_EQ(g_MenuBonusStatWorkspace.deltas[i], 10 * (i + 3) + i) << c.name << i;
            EXPECT_EQ(g_MenuBonusStatWorkspace.multipliers[i], gain) << c.name << i;
        }
        // Category 0 starts with 30 points, so a gain of 20 makes 50, which is level 5 with 150
        // HP.
        EXPECT_EQ(g_MenuHpMaxDisplayTarget, Row((30 + gain) / 10).hp) << c.name;
    }
}

// ---- Maximum level ----------------------------------------------------------------

TEST_F(StatsTest, MaximumLevelSetUp) {
    for (int flag : {0, 1}) {
        // The order matters: Reset detaches the player, and the core has to be there when the
        // set-up recalculates.
        Reset();
        Combatant& core = AttachCore();
        ilka().inventory_slot_count = 12;
        Inv_InitMaxLevelInventory(flag);
        EXPECT_EQ(ilka().level, 98);
        EXPECT_EQ(ilka().total_exp, uint32_t(ExpOf(98)));
        // The low 20 bits, one for each spell from 0 to 19.
        EXPECT_EQ(ilka().vorlane_spell_flags, 0xFFFFFu);
        // 1000 points lie past the top threshold of every category, so they read row 98. A
        // non-zero flag leaves categories 1 and 2 without points, which puts the offense checked
        // below at row 0.
        for (int i = 0; i < kIlkaStatCategories; ++i)
            EXPECT_EQ(ilka().stats.levels[i], flag != 0 && (i == 1 || i == 2) ? 0 : 1000) << flag << i;
        EXPECT_EQ(ilka().max_hp, Row(98).hp);
        EXPECT_EQ(ilka().current_hp, Row(98).hp);
        EXPECT_EQ(core.maxHP, Row(98).hp);
        EXPECT_EQ(core.curHP, Row(98).hp);
        EXPECT_EQ(core.stat1E, flag != 0 ? Row(0).offense : Row(98).offense);
        // The stats then set the bag from category 6's row (59, at most 50).
        EXPECT_EQ(ilka().inventory_slot_count, 50);
    }
}

}  // namespace

// ---- The player's record bound at a map load ------------------------------------

// A new game's record starts empty (the boot reset); the first map load takes
// its HP from the save record, so that the first battle does not find the
// player already down. A record with HP of its own keeps it.
TEST_F(StatsTest, AMapLoadGivesANewRecordTheSaveRecordsHp) {
    // Kept by value and put back at the end, since the cases write straight into this global
    // record.
    const IlkaBattleState saved_record = g_IlkaBattleState;
    FieldActor player{};
    g_PlayerEntity = &player;
    struct Case {
        uint16_t core_hp, core_max, record_hp;
        uint16_t expected;  // 0xFFFF: the core's maximum
    } const cases[] = {
        {0, 0, 80, 80},        // a new game: the save record's HP
        {0, 0, 60000, 0xFFFF},  // never above the maximum
        {0, 0, 0, 0},          // a record that holds none stays empty
        {50, 100, 80, 50},     // a bound record keeps its own
        {0, 100, 80, 0},       // the player is down: it stays down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.core_hp) + "/" + std::to_string(c.core_max) + " " + std::to_string(c.record_hp));
        // The boot reset has to come before the case's values are written, or it would replace
        // them.
        Save_InitSystem();
        // The same record seen as a Combatant, so the HP written here is what the map load finds.
        Combatant& core = *reinterpret_cast<Combatant*>(&g_IlkaBattleState);
        core.curHP = core.hpMirror = c.core_hp;
        core.maxHP = c.core_max;
        ilka().current_hp = c.record_hp;
        // Binds the actor to the global record and works out its maximum HP, which is why the
        // maximum is above 0 afterwards even where the case set it to 0.
        Battle_InitEquipLists(&player.state);
        ASSERT_EQ(player.state, reinterpret_cast<FieldActorState*>(&g_IlkaBattleState));
        ASSERT_GT(core.maxHP, 0);
        // The maximum depends on the record's stats, so the case marks it with 0xFFFF and the
        // value is read from the core after the call.
        const uint16_t expected = c.expected == 0xFFFF ? core.maxHP : c.expected;
        EXPECT_EQ(core.curHP, expected);
        EXPECT_EQ(core.hpMirror, expected);
    }
    g_IlkaBattleState = saved_record;
}
