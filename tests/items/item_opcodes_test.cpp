// The field's item opcodes (give, count by value, bag total, bag slot limit)
// run as real scripts through the interpreter on the real inventory, with the
// small item pack of the inventory tests.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "../script/script_fixture.h"
#include "inventory_fixture.h"

namespace {

using namespace invtest;
using scripttest::Lit;
using scripttest::Var;

enum : uint32_t {
    OP_GIVE_ITEM = 167,
    OP_COUNT_ITEMS = 168,
    OP_BAG_TOTAL = 228,
    OP_BAG_SLOT_LIMIT = 229,
};

// The script half: one task block and one actor per run, on top of the
// inventory fixture's game state.
class ScriptRig : public scripttest::ScriptTest {
public:
    void TestBody() override {}
    using ScriptTest::AddActor;
    using ScriptTest::Emit;
    using ScriptTest::Load;
    using ScriptTest::RunFrame;
    using ScriptTest::SetUp;
    using ScriptTest::TearDown;
};

// Byte offsets in the save record's player view: the bag and the equipment
// records, read raw so that the check also pins where the opcodes' effects land.
constexpr size_t kSaveBag = 0x068;
constexpr size_t kSaveEquipment = 0x0CC;

int16_t SavedBagSlot(int32_t slot) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&g_SaveRuntimeState) + kSaveBag + 2 * slot, sizeof v);
    return v;
}
const uint8_t* SavedRecord(int32_t n) {
    return reinterpret_cast<const uint8_t*>(&g_SaveRuntimeState) + kSaveEquipment + sizeof(ItemDataRecord) * n;
}

class ItemOpcodesTest : public InventoryTest {
protected:
    // Runs one frame of a script made by `emit` (which ends it) and returns
    // the first `vars` script variables afterwards.
    std::vector<int32_t> Run(const std::function<void(ScriptRig&)>& emit, int vars) {
        ScriptRig rig;
        rig.SetUp();
        emit(rig);
        rig.Emit(scripttest::OP_END, {});
        rig.Load();
        rig.AddActor(1, 0, 1);
        rig.RunFrame();
        std::vector<int32_t> out;
        for (int i = 0; i < vars; ++i) out.push_back(static_cast<int32_t>(g_ScriptVariableBank[i]));
        rig.TearDown();
        return out;
    }
    static int UsedRecords() {
        int n = 0;
        for (const ItemDataRecord& r : Inv().equipment) n += r.iconId != 0;
        return n;
    }
};

TEST_F(ItemOpcodesTest, GivingAWeaponPutsAFreshRecordIntoTheFirstEmptySlot) {
    Bag()[0] = kTonic;
    Instance(0, kKnife, 1);  // record 0 is taken, slot 2 is the first empty one
    Bag()[3] = kWrench;
    const auto v = Run(
        [](ScriptRig& s) {
            s.Emit(OP_GIVE_ITEM, {Lit(kPistol), Var(0)});
            s.Emit(OP_BAG_TOTAL, {Var(1)});
            s.Emit(OP_COUNT_ITEMS, {Lit(kPistol), Var(2)});
        },
        3);
    EXPECT_EQ(v, (std::vector<int32_t>{0, 4, 1}));
    EXPECT_EQ(Bag()[2], 257);
    EXPECT_EQ(SavedBagSlot(2), 257);
    EXPECT_EQ(SavedBagSlot(3), kWrench);
    // The record is a copy of the base record, used (non-zero icon).
    EXPECT_EQ(std::memcmp(SavedRecord(1), Item_LookupBaseData(kPistol - 1), sizeof(ItemDataRecord)), 0);
    EXPECT_NE(SavedRecord(1)[0], 0);
    EXPECT_EQ(UsedRecords(), 2);
}

TEST_F(ItemOpcodesTest, AmmunitionMergesIntoOneLooseRecordCappedAtItsCapacity) {
    Bag()[0] = kTonic;
    const auto v = Run(
        [](ScriptRig& s) {
            s.Emit(OP_GIVE_ITEM, {Lit(kBullets), Var(0)});
            s.Emit(OP_GIVE_ITEM, {Lit(kBullets), Var(1)});
            s.Emit(OP_COUNT_ITEMS, {Lit(kAmmoRecord), Var(2)});  // category 0 by its id
            s.Emit(OP_GIVE_ITEM, {Lit(kBullets), Var(3)});
            s.Emit(OP_COUNT_ITEMS, {Lit(kAmmoRecord), Var(4)});
            s.Emit(OP_BAG_TOTAL, {Var(5)});
            s.Emit(OP_COUNT_ITEMS, {Lit(kBullets), Var(6)});  // the ammunition item itself is not held
        },
        7);
    // 20 + 20 = 40, then 60 capped at the record's capacity 50.
    EXPECT_EQ(v, (std::vector<int32_t>{0, 0, 40, 0, 50, 2, 0}));
    EXPECT_EQ(SavedBagSlot(0), kTonic);
    EXPECT_EQ(SavedBagSlot(1), 512);  // the loose record's code, once
    for (int i = 2; i < 10; ++i) EXPECT_EQ(SavedBagSlot(i), 0) << i;
    EXPECT_EQ(Loose(512).ammo, 50);
    EXPECT_EQ(UsedRecords(), 0);
}

TEST_F(ItemOpcodesTest, CategoryIdsCountTheLooseRecordEvenWhenAnItemHasTheSameId) {
    // Category 1's id (kAmmoRecord + 1) is the knife's id in this pack: the
    // category wins. Its capacity is base 200 + bonus 900, so 999.
    Instance(0, kKnife, 0);
    Bag()[1] = 513;
    Loose(513).ammo = 995;
    const auto v = Run(
        [](ScriptRig& s) {
            s.Emit(OP_GIVE_ITEM, {Lit(kShells), Var(0)});
            s.Emit(OP_COUNT_ITEMS, {Lit(kAmmoRecord + 1), Var(1)});
            s.Emit(OP_COUNT_ITEMS, {Lit(kAmmoRecord + 2), Var(2)});
            s.Emit(OP_BAG_TOTAL, {Var(3)});
        },
        4);
    EXPECT_EQ(v, (std::vector<int32_t>{0, 999, 0, 2}));
    EXPECT_EQ(SavedBagSlot(2), 0);  // already held: no second entry
}

TEST_F(ItemOpcodesTest, AmmunitionIntoAFullBagThatHoldsItsRecordStillArrives) {
    FillBag(kTonic);
    Bag()[7] = 512;
    Loose(512).ammo = 5;
    const auto v = Run([](ScriptRig& s) { s.Emit(OP_GIVE_ITEM, {Lit(kBullets), Var(0)}); }, 1);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(Loose(512).ammo, 25);
}

TEST_F(ItemOpcodesTest, AnAddingModTakesTheItemOrChangesIt) {
    struct Answer {
        int32_t replacement;  // the code the mod leaves in the payload
        int result;           // the mod's answer
    } answer{};
    std::vector<int32_t> asked;
    hook = [&](int32_t id, void* payload) {
        if (id != VN_HOOK_ITEM_ADD) return 0;
        int32_t* code = static_cast<int32_t*>(payload);
        asked.push_back(*code);
        if (answer.replacement != 0) *code = answer.replacement;
        return answer.result;
    };
    const auto give = [this] {
        return Run([](ScriptRig& s) { s.Emit(OP_GIVE_ITEM, {Lit(kTonic), Var(0)}); }, 1)[0];
    };
    answer = {0, 1};  // taken: success, nothing placed
    EXPECT_EQ(give(), 0);
    EXPECT_EQ(SavedBagSlot(0), 0);
    answer = {kPistol, 1};  // taken even though the payload was changed
    EXPECT_EQ(give(), 0);
    EXPECT_EQ(SavedBagSlot(0), 0);
    EXPECT_EQ(UsedRecords(), 0);
    answer = {kPistol, 0};  // changed, not taken: the changed item arrives
    EXPECT_EQ(give(), 0);
    EXPECT_EQ(SavedBagSlot(0), 256);
    EXPECT_EQ(Inv().equipment[0].itemId, kPistol);
    EXPECT_EQ(asked, (std::vector<int32_t>{kTonic, kTonic, kTonic}));
}

struct NotAddedCase {
    const char* name;
    int32_t item;
    int32_t result;
};

TEST_F(ItemOpcodesTest, ItemsThatAreNeverHeldAddNothingAndReportSuccess) {
    const NotAddedCase cases[] = {
        {"kind 11", kKeyItem, 0},
        {"kind 0", kNothing, 0},
        {"kind 22", kOdd, 0},
        {"negative code", -3, 0},
    };
    for (const NotAddedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t item = c.item;
        const auto v = Run(
            [item](ScriptRig& s) {
                s.Emit(scripttest::OP_ASSIGN, {Var(0), Lit(77)});  // the result must be overwritten
                s.Emit(OP_GIVE_ITEM, {Lit(item), Var(0)});
                s.Emit(OP_BAG_TOTAL, {Var(1)});
                s.Emit(OP_COUNT_ITEMS, {Lit(item), Var(2)});
            },
            3);
        EXPECT_EQ(v, (std::vector<int32_t>{c.result, 0, 0}));
        for (int i = 0; i < 50; ++i) EXPECT_EQ(SavedBagSlot(i), 0) << i;
        EXPECT_EQ(UsedRecords(), 0);
    }
}

TEST_F(ItemOpcodesTest, AFullBagRefusesWithOneAndKeepsEveryRecordFree) {
    FillBag(kWrench);
    const auto v = Run(
        [](ScriptRig& s) {
            s.Emit(OP_GIVE_ITEM, {Lit(kPistol), Var(0)});
            s.Emit(OP_GIVE_ITEM, {Lit(kTonic), Var(1)});
            s.Emit(OP_GIVE_ITEM, {Lit(kKeyItem), Var(2)});  // nothing to do: still 0
            s.Emit(OP_BAG_TOTAL, {Var(3)});
        },
        4);
    EXPECT_EQ(v, (std::vector<int32_t>{1, 1, 0, 10}));
    EXPECT_EQ(UsedRecords(), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(SavedBagSlot(i), kWrench) << i;
}

TEST_F(ItemOpcodesTest, CountingByIdCountsBaseCodesAndInstancesByTheirItemId) {
    Instance(0, kPistol, 0);
    Instance(5, kPistol, 4);
    Instance(2, kVest, -1);  // a used record that no bag slot names
    Bag()[2] = kTonic;
    Bag()[6] = kTonic;
    Bag()[9] = kTonic;
    const auto v = Run(
        [](ScriptRig& s) {
            s.Emit(OP_COUNT_ITEMS, {Lit(kPistol), Var(0)});
            s.Emit(OP_COUNT_ITEMS, {Lit(kTonic), Var(1)});
            s.Emit(OP_COUNT_ITEMS, {Lit(kVest), Var(2)});
            s.Emit(OP_COUNT_ITEMS, {Lit(0), Var(3)});  // empty slots are not items
            s.Emit(OP_BAG_TOTAL, {Var(4)});
        },
        5);
    EXPECT_EQ(v, (std::vector<int32_t>{2, 3, 0, 0, 5}));
}

TEST_F(ItemOpcodesTest, ACountingModAnswersInsteadOfTheGame) {
    Bag()[0] = kTonic;
    std::vector<int32_t> asked;
    int answer = 1;
    hook = [&](int32_t id, void* payload) {
        if (id != VN_HOOK_ITEM_COUNT) return 0;
        int32_t** ops = static_cast<int32_t**>(payload);
        asked.push_back(*ops[0]);
        if (answer) *ops[1] = 42;
        return answer;
    };
    auto count = [this] {
        return Run(
            [](ScriptRig& s) {
                s.Emit(scripttest::OP_ASSIGN, {Var(0), Lit(-5)});
                s.Emit(OP_COUNT_ITEMS, {Lit(kTonic), Var(0)});
            },
            1)[0];
    };
    EXPECT_EQ(count(), 42);
    answer = 0;  // no mod counted: the game's own count
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(asked, (std::vector<int32_t>{kTonic, kTonic}));
}

TEST_F(ItemOpcodesTest, TheTotalCountsTheBagEvenWhileAnotherListIsActive) {
    Bag()[0] = kTonic;
    Bag()[8] = kWrench;
    int16_t reward[4] = {kTonic, kWrench, kPistol, 0};
    Inv_SetActiveListOverride(reward, 4);
    Inv_SelectActiveList(1);
    ASSERT_EQ(Inv_IsActiveListOverrideSelected(), 1);
    const auto v = Run([](ScriptRig& s) { s.Emit(OP_BAG_TOTAL, {Var(0)}); }, 1);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(Inv_IsActiveListOverrideSelected(), 0);
}

TEST_F(ItemOpcodesTest, TheSlotLimitGrowsByTheEquippedArmoursBagSlots) {
    const auto limit_and_total = [this] {
        return Run(
            [](ScriptRig& s) {
                s.Emit(OP_BAG_SLOT_LIMIT, {Var(0)});
                s.Emit(OP_BAG_TOTAL, {Var(1)});
            },
            2);
    };
    Bag()[12] = kTonic;  // beyond the plain bag: counted only with the armour's slots
    EXPECT_EQ(limit_and_total(), (std::vector<int32_t>{10, 0}));

    // The armour arrives through the give opcode and is equipped; its first
    // bag-slot modification (effect 10) is worth 4 slots.
    ASSERT_EQ(Run([](ScriptRig& s) { s.Emit(OP_GIVE_ITEM, {Lit(kVest), Var(0)}); }, 1)[0], 0);
    ASSERT_EQ(Inv_EquipItemById(kVest), 0);
    ASSERT_EQ(Ilka().equipped_armor_slot, 0);
    ItemDataRecord& vest = Inv().equipment[Bag()[0] - 256];
    vest.tailCount = 3;
    vest.tailData[0] = 3;              // not a bag-slot effect
    vest.tailData[1] = 32 * 2 + 10;    // levelled: the effect is the low 5 bits
    vest.tailData[2] = 9;              // a later 2-slot effect does not count
    int32_t bonus = -1;
    EXPECT_EQ(Inv_GetActiveSlotCount(&bonus), 1);
    EXPECT_EQ(bonus, 4);
    // The armour change itself belongs to the battle module; it sets the bonus.
    g_InvBonusSlotCount = bonus;
    EXPECT_EQ(limit_and_total(), (std::vector<int32_t>{14, 2}));

    // The bag never exceeds 50 slots.
    Ilka().inventory_slot_count = 48;
    EXPECT_EQ(limit_and_total(), (std::vector<int32_t>{50, 2}));
}

}  // namespace
