// The weapon action built from the equipped weapon, the weapon kind's
// animation set and the armour's stat modifiers.
#include <random>
#include <sstream>

#include "../long_runs.h"
#include "../model_query.h"
#include "commands_fixture.h"
#include "scene/field_resources.h"

namespace commandstest {
namespace {

constexpr int kEquippedWeaponSlot = 3;

// The defaults give round results to check against: attack 100 from the first stat and a reach of
// 1500 from the second. The tail holds the modification codes and must fit the record's tailData,
// because the copy does not check its length.
ItemDataRecord Weapon(uint8_t kind, std::vector<uint8_t> tail, uint8_t b0 = 100, uint8_t b1 = 100) {
    ItemDataRecord r{};
    r.kind = kind;
    r.baseStats[0] = b0;
    r.baseStats[1] = b1;
    r.baseStats[2] = 30;
    r.ammo = 12;
    r.tailCount = static_cast<uint8_t>(tail.size());
    std::copy(tail.begin(), tail.end(), r.tailData);
    return r;
}

// Build puts a record in bag slot 3, equips it without armour and returns the action
// Inv_BuildWeaponList makes from it. The tests of the finished action rest on this; the animation
// and armour tests set their own state and call other functions.
class WeaponTest : public CommandsTest {
protected:
    BattleAction Build(const ItemDataRecord& r) {
        Record(kEquippedWeaponSlot, r);
        game_.Equip(kEquippedWeaponSlot, -1);
        BattleAction out{};
        Inv_BuildWeaponList(0, &out);
        return out;
    }
};

TEST_F(WeaponTest, RandomRecordsBuildTheModelsActions) {
    const int cases = vntest::LongRunCases(10000, 100000);
    std::mt19937 rng(52);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::string> queries;
    std::vector<std::string> engine;
    for (int n = 0; n < cases; ++n) {
        ItemDataRecord r{};
        r.kind = static_cast<uint8_t>(pick(0, 23));
        // Ammunition goes up to 2047, which takes eleven bits, while the next value in attackWord
        // starts at bit 10. Counts above 1023 therefore test how the two fields meet.
        r.ammo = static_cast<uint16_t>(pick(0, 2047));
        for (int i = 0; i < 3; ++i) {
            r.baseStats[i] = static_cast<uint8_t>(pick(0, 255));
            r.bonusStats[i] = static_cast<int16_t>(pick(0, 1000));
        }
        r.tailCount = static_cast<uint8_t>(pick(0, 10));
        // Every byte is filled: those past the count must not count.
        for (uint8_t& b : r.tailData) b = static_cast<uint8_t>(pick(0, 255));
        std::ostringstream q;
        q << int(r.kind) << ' ' << r.ammo;
        for (int i = 0; i < 3; ++i) q << ' ' << int(r.baseStats[i]);
        for (int i = 0; i < 3; ++i) q << ' ' << r.bonusStats[i];
        // The model is told just the counted tail bytes, so an engine that read further would
        // differ from it.
        for (int i = 0; i < r.tailCount; ++i) q << ' ' << int(r.tailData[i]);
        queries.push_back(q.str());
        const BattleAction a = Build(r);
        std::ostringstream e;
        e << a.powerBonus << ' ' << a.range << ' ' << a.actionCode << ' ' << a.attackWord << ' ' << a.turnWord;
        engine.push_back(e.str());
    }
    const std::vector<std::string> model = testcmd::AskModelLines("tests/battle_actions/weapon_model.py", queries);
    ASSERT_EQ(model.size(), engine.size());
    int mismatches = 0;
    for (size_t i = 0; i < engine.size() && mismatches < 5; ++i) {
        if (model[i] != engine[i]) {
            ++mismatches;
            ADD_FAILURE() << "record " << queries[i] << ": engine " << engine[i] << ", model " << model[i];
        }
    }
}

TEST_F(WeaponTest, ModificationEdges) {
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
        uint32_t shots, slots;
        int attack;
    };
    // The low five bits of a tail byte are the code and the upper three the level: 0xF4 is 7 << 5
    // plus 20. Codes for the same property overwrite each other in tail order, so {1, 5} gives 10
    // shots and {5, 1} gives 2, and 17 after 16 restores the full attack.
    const Case cases[] = {
        {"no modification: one shot, one slot", {}, 1, 1, 100},
        {"codes 1 then 5: the last wins", {1, 5}, 10, 1, 100},
        {"codes 5 then 1", {5, 1}, 2, 1, 100},
        {"code 16 halves the attack", {16}, 1, 1, 50},
        {"code 17 after 16 does not halve", {16, 17}, 1, 1, 100},
        {"upper bits are the level, code 20 in 0xF4", {0xF4}, 1, 3, 100},
        {"0 and 21-31 do nothing", {0, 21, 25, 31}, 1, 1, 100},
    };
    for (const Case& c : cases) {
        const BattleAction a = Build(Weapon(1, c.tail));
        EXPECT_EQ(BattleTurnActions(a), c.shots) << c.what;
        EXPECT_EQ(BattleTurnSlots(a), c.slots) << c.what;
        EXPECT_EQ(a.powerBonus, c.attack) << c.what;
    }
    const BattleAction plain = Build(Weapon(1, {}));
    // Bits 6-7 are zero in 0x11, so a plain weapon aims at the selected target alone.
    EXPECT_EQ(plain.turnWord, 0x11u);
    // Reach: the root of stat 1 x 22500, stat 1 capped at 999.
    EXPECT_EQ(plain.range, 1500);
    // Ammunition 12 sits in the low bits, and the third base stat, 30, starts at bit 10. The reach
    // above is the root of 100 x 22500 = 2250000, which is exactly 1500.
    EXPECT_EQ(plain.attackWord, 12u | 30u << 10 | 1u << 20);
}

// A save may name no weapon (-1, stored as 255), a slot past the bag, or an
// entry that was emptied: the player fights empty-handed, kind 0.
TEST_F(WeaponTest, NoWeaponGivesTheEmptyHandedAction) {
    // A real weapon stays in slot 3, though no case names it, so falling back to that slot would
    // show up as a non-zero action.
    Record(kEquippedWeaponSlot, Weapon(3, {2}));
    game_.Bag(7, 0);
    // The words either side of the bag read as code 257, a weapon record: a
    // slot taken at its word would arm the player.
    Record(0, Weapon(3, {2}))->tailCapacity = 1;
    Record(1, Weapon(3, {2}));
    Ilka().blend_color = 257u << 16;
    const int8_t slots[] = {-1, static_cast<int8_t>(255), 50, 120, 7};
    for (int8_t slot : slots) {
        game_.Equip(slot, -1);
        BattleAction out{};
        // The fields start with junk so that the zeros expected below must have been written by
        // the call. The turn word is the exception: it gets a default instead of zero.
        out.powerBonus = 77;
        out.range = 77;
        out.actionCode = 5;
        out.attackWord = 0xFFFF;
        Inv_BuildWeaponList(0, &out);
        EXPECT_EQ(out.powerBonus, 0) << int(slot);
        EXPECT_EQ(out.range, 0) << int(slot);
        EXPECT_EQ(out.actionCode, 0) << int(slot);
        EXPECT_EQ(out.attackWord, 0u) << int(slot);
        EXPECT_EQ(out.turnWord, kWeaponTurnDefault) << int(slot);
    }
}

TEST_F(WeaponTest, KindAnimationSets) {
    struct Row {
        int kind, factor, d0, d1, d2, d3, trigger;
    };
    // A kind past the table (a save's action) takes row 0.
    const Row rows[] = {{0, 0, 0, 0, 0, 0, 0},    {1, 10, 0, 0, 5, 10, 2}, {2, 8, 5, 0, 0, 10, 4},
                        {3, 10, 0, 0, 0, 10, 2},  {4, 8, 10, 7, 0, 10, 4}, {5, 8, 0, 0, 5, 15, 3},
                        {6, 4, 0, 0, 20, 30, 3},  {7, 10, 0, 0, 5, 10, 2}, {8, 20, 0, 0, 0, 0, 5},
                        {9, 0, 0, 0, 0, 0, 0},    {200, 0, 0, 0, 0, 0, 0}};
    // The factor counts tenths and the division drops the rest: an offence of 123 gives 984 / 10 =
    // 98 for kind 2 and 246 for kind 8.
    for (const Row& r : rows) {
        core().stat22 = 123;
        action() = BattleAction{};
        // The 0x300 fills bits above the low byte, so the kind must be masked out of actionCode
        // before it picks a row.
        action().actionCode = static_cast<int16_t>(0x300 | r.kind);
        // Reset for each row, or kinds 9 and 200, which must leave it at 0, would be checked
        // against the variant of the row before.
        g_GameState.pending_story_day = 0;
        Battle_SetupEnemyAnims();
        EXPECT_EQ(core().scaledOffense, 123 * r.factor / 10) << r.kind;
        const uint8_t delays[4] = {uint8_t(r.d0), uint8_t(r.d1), uint8_t(r.d2), uint8_t(r.d3)};
        EXPECT_EQ(0, std::memcmp(action().animMode, delays, 4)) << r.kind;
        EXPECT_EQ(action().hitTrigger, r.trigger) << r.kind;
        const uint8_t poses[8] = {4, 5, 6, 8, 10, 7, 9, 11};
        // The eight pose bytes are the same for every row, unlike the delays; they are read as one
        // block starting at actionMode12.
        EXPECT_EQ(0, std::memcmp(&core().actionMode12, poses, 8)) << r.kind;
        // The player's model variant follows the kind (1-8 are variants).
        EXPECT_EQ(g_GameState.pending_story_day, r.kind >= 1 && r.kind <= 8 ? r.kind : 0) << r.kind;
    }
}

TEST_F(WeaponTest, ArmourModifications) {
    struct Case {
        std::vector<uint8_t> tail;
        int bonus_slots;
        std::array<int32_t, 7> modifiers;
    };
    // Tail bytes split as for weapons: 0x2A is 1 << 5 plus 10, so code 10 at level 1 gives 4 slots
    // where level 0 gives 2 or fewer. The last code wins here too: 12 and 15 write the same
    // modifier, and their order decides between 2 and -2.
    const Case cases[] = {
        {{}, 0, {0, 0, 0, 0, 0, 0, 0}},
        {{8}, 1, {0, 0, 0, 0, 0, 0, 0}},
        {{10, 9}, 2, {0, 0, 0, 0, 0, 0, 0}},
        {{9, 0x2A}, 4, {0, 0, 0, 0, 0, 0, 0}},
        {{11, 13}, 0, {3, 0, 0, 0, 0, -2, 0}},
        {{12, 15}, 0, {0, -2, 0, 0, 0, 0, 0}},
        {{15, 12}, 0, {0, 2, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ItemDataRecord armour = Weapon(9, c.tail);
        Record(5, armour);
        game_.Equip(-1, 5);
        // Stale values are planted in the bonus and in one modifier, so the load must replace them
        // and reset what the armour does not set, not add to them.
        g_InvBonusSlotCount = 3;
        g_StatScaleBase[4] = 9;
        BattleCmd_LoadWeaponModifiers();
        EXPECT_EQ(g_InvBonusSlotCount, c.bonus_slots);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(g_StatScaleBase[i], c.modifiers[i]) << i;
        // The bag, active again, is as long as the bonus allows.
        EXPECT_EQ(g_InvSlotLimit, 20 + c.bonus_slots);
    }
}

}  // namespace
}  // namespace commandstest
