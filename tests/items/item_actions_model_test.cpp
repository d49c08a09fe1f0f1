// The modification check, the tool action and the ammunition moves against an
// independent model of their rules (item_actions_model.py) over random pairs
// of records: levelled codes, full tails, the equipped armour with bag slots,
// counts near 999. Every status, all 32 bytes of both records, the loose
// ammunition, the equipped slots and the bag must agree, and the save record
// must stay consistent.
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "inventory_fixture.h"
#include "item/item_actions.h"

namespace invtest {
namespace {

constexpr int32_t kKeepTool = 12;  // base item of kind 13

// All generators below draw from one engine with a fixed seed, so a failing case comes back on the
// next run with the same standard library. Adding, removing or reordering a single draw changes
// everything drawn after it.
class ItemActionsModelTest : public InventoryTest {
protected:
    void SetUp() override {
        InventoryTest::SetUp();
        Base(kKeepTool, MakeRecord(kKeepTool, 13));
    }

    // Both ends are included, and lo must not exceed hi.
    int32_t Draw(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
    // True once in `in` draws on average, so !Coin(3) holds two times out of three.
    bool Coin(int32_t in = 2) { return Draw(0, in - 1) == 0; }
    // Mostly near the top of the range: counts near 999.
    int32_t Count() { return Coin() ? Draw(900, 999) : Draw(0, 999); }
    // Few empty slots, many bag-slot codes, levelled codes of few families
    // (some with low bits 0, which count as free).
    uint8_t Code() {
        const int32_t lows[] = {0, 8, 9, 10, Draw(0, 31)};
        switch (Draw(0, 9)) {
        case 0: return 0;
        case 1:
        case 2:
        case 3: return static_cast<uint8_t>(Draw(8, 10));
        case 4:
        case 5:
        // A family in the top three bits over a low part in the bottom five: family 3 with low
        // part 9 gives 96 | 9 = 105. The largest result, 7 << 5 | 31 = 255, still fits the byte.
        case 6: return static_cast<uint8_t>(Draw(1, 7) << 5 | lows[Draw(0, 4)]);
        default: return static_cast<uint8_t>(Draw(1, 31));
        }
    }
    ItemDataRecord RandomRecord() {
        ItemDataRecord r{};
        auto* raw = reinterpret_cast<uint8_t*>(&r);
        // Noise goes into the whole record first, so bytes that no line below sets hold arbitrary
        // values and still have to match the model.
        for (int32_t i = 0; i < 32; ++i) raw[i] = static_cast<uint8_t>(Draw(0, 255));
        r.iconId = static_cast<uint8_t>(Draw(1, 255));
        r.itemId = static_cast<uint8_t>(Draw(1, 255));
        const int32_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9};
        r.kind = static_cast<uint8_t>(kinds[Draw(0, 10)]);
        r.tailCapacity = static_cast<uint8_t>(Draw(0, 10));
        // One record in three gets a count of 10 whatever its capacity, so a capacity of 4 can
        // come with a count of 10. Otherwise the count stays within the capacity.
        r.tailCount = static_cast<uint8_t>(Coin(3) ? 10 : Draw(0, r.tailCapacity));
        for (uint8_t& c : r.tailData) c = Code();
        r.ammo = static_cast<uint16_t>(Count());
        r.reserveAmmo = static_cast<uint16_t>(Draw(0, 999));
        for (int16_t& s : r.bonusStats) s = static_cast<int16_t>(Count());
        return r;
    }
    // Redraws until it hits an empty slot, so it never returns if the first `length` slots are all
    // taken. Callers must know that one is left.
    int32_t FreeSlot(int32_t length) {
        for (;;) {
            int32_t i = Draw(0, length - 1);
            if (Bag()[i] == 0) return i;
        }
    }

    static void Put(std::ostringstream& out, const ItemDataRecord& r) {
        const auto* raw = reinterpret_cast<const uint8_t*>(&r);
        // The cast makes the stream print a number; a uint8_t would come out as a character.
        for (int32_t i = 0; i < 32; ++i) out << ' ' << int32_t(raw[i]);
    }

    std::mt19937 rng_{53};
};

TEST_F(ItemActionsModelTest, AgreesWithTheModelOnRandomPairs) {
    const int32_t cases = vntest::LongRunCases(10000, 100000);
    std::vector<std::string> queries, answers;
    for (int32_t n = 0; n < cases; ++n) {
        // SetUp runs once per test, not once per case, so each case has to clear what the previous
        // one left behind.
        std::memset(Bag(), 0, sizeof(int16_t) * kBagSlots);
        std::memset(Inv().storage, 0, sizeof Inv().storage);
        for (int32_t e = 0; e < 3; ++e) Inv().equipment[e] = ItemDataRecord{};
        Ilka().equipped_weapon_slot = Ilka().equipped_armor_slot = -1;
        Inv_ResetActiveList();

        // a and b are references into the equipment array, so printing them after a call shows
        // what the call did to the records. The bag refers to equipment entry e as 256 + e, hence
        // 256, 257 and 258 below.
        ItemDataRecord& a = Inv().equipment[0] = RandomRecord();
        ItemDataRecord& b = Inv().equipment[1] = RandomRecord();
        Ilka().inventory_slot_count = static_cast<uint8_t>(Draw(4, 40));
        int32_t armour = -1;  // which record is the equipped armour
        if (a.kind == ITEM_KIND_ARMOR && Coin()) armour = 0;
        if (armour < 0 && b.kind == ITEM_KIND_ARMOR && Coin()) armour = 1;
        // Set before the slot limit is read, so that the limit is taken with this case's armour in
        // force.
        g_InvBonusSlotCount = armour >= 0 ? Inv_ArmourBagSlots(&Inv().equipment[armour]) : 0;
        const int32_t length = Inv_GetIlkaSlotLimit();
        const int32_t ia = FreeSlot(length);
        Bag()[ia] = 256;
        const int32_t ib = FreeSlot(length);
        Bag()[ib] = 257;
        int32_t knife = -1;
        if (Coin()) {
            Inv().equipment[2] = *Item_LookupBaseData(kKnife - 1);
            knife = FreeSlot(length);
            Bag()[knife] = 258;
        }
        // The two records and the knife may already hold three slots, so a fourth item needs
        // length > 3 and a fifth length > 4. Without these guards FreeSlot could loop forever.
        if (length > 3 && !Coin(3)) Bag()[FreeSlot(length)] = kWrench;
        if (length > 4 && !Coin(3)) Bag()[FreeSlot(length)] = kKeepTool;
        // Mostly a nearly full bag, with its free slots anywhere.
        for (int32_t left = Coin(4) ? Draw(0, length) : Draw(0, 5), i = 0; i < length; ++i) {
            if (Bag()[i] != 0) continue;
            if (left > 0 && Coin()) {
                --left;
            } else {
                Bag()[i] = kTonic;
            }
        }
        // The equipped slots hold bag positions, not equipment indexes, so they can only be set
        // once ia and ib are known.
        if (armour >= 0) Ilka().equipped_armor_slot = static_cast<int8_t>(armour == 0 ? ia : ib);
        std::vector<int32_t> weapons;
        if (a.kind <= ITEM_KIND_MELEE) weapons.push_back(ia);
        if (b.kind <= ITEM_KIND_MELEE) weapons.push_back(ib);
        if (knife >= 0) weapons.push_back(knife);
        if (!weapons.empty() && !Coin(3)) {
            Ilka().equipped_weapon_slot = static_cast<int8_t>(weapons[Draw(0, int32_t(weapons.size()) - 1)]);
        }
        int32_t storageTool = -1, storageKind = 0;
        if (Coin()) {
            storageTool = Draw(0, kWorkshopStorageSlots - 1);
            storageKind = Coin() ? 12 : 13;
            Inv().storage[storageTool] = static_cast<int16_t>(storageKind == 12 ? kWrench : kKeepTool);
        }
        for (int32_t l = 1; l <= 9; ++l) {
            ItemDataRecord& loose = g_InventoryItemWorkspace.ammo[l];
            loose = ItemDataRecord{};
            loose.baseStats[2] = static_cast<uint8_t>(Draw(0, 255));
            loose.bonusStats[2] = static_cast<int16_t>(Count());
            // The count never exceeds the entry's own limit, base plus bonus but at most 999: 40 +
            // 30 allows 70, while 200 + 950 allows 999.
            loose.ammo = static_cast<uint16_t>(Draw(0, std::min(loose.baseStats[2] + loose.bonusStats[2], 999)));
        }
        Inv_SelectActiveList(0);
        // The check and the tool action receive only 0 or 1, not a bag slot. These selections tie
        // 0 to ia and 1 to ib.
        Inv_RememberSelection(0, ia);
        Inv_RememberSelection(1, ib);
        // The generated state must be valid before the call, so that a failure of the same check
        // afterwards points to the call.
        ASSERT_EQ(Inv_ValidateSavedInventory(&g_SaveRuntimeState), 1) << "case " << n;

        // Written before the call, because the call may change the records, the bag and the
        // ammunition. The order of the fields is the format the model script reads, so both must
        // change together.
        std::ostringstream state;
        state << length << ' ' << int32_t(Ilka().equipped_weapon_slot) << ' ' << int32_t(Ilka().equipped_armor_slot);
        for (int32_t i = 0; i < kBagSlots; ++i) state << ' ' << Bag()[i];
        for (int32_t i = 0; i < kBagSlots; ++i) state << ' ' << Inv_GetActiveListItemType(i);
        state << ' ' << storageTool << ' ' << storageKind;
        Put(state, a);
        Put(state, b);
        state << ' ' << ia << ' ' << ib;
        for (int32_t l = 1; l <= 9; ++l) state << ' ' << g_InventoryItemWorkspace.ammo[l].ammo;
        for (int32_t l = 1; l <= 9; ++l) {
            const ItemDataRecord& loose = g_InventoryItemWorkspace.ammo[l];
            state << ' ' << std::min(loose.baseStats[2] + loose.bonusStats[2], 999);
        }

        std::ostringstream query, mine;
        const int32_t which = Draw(0, 1);
        // Runs from -1 up to and including tailCount, so values just outside the used tail entries
        // are tried too: a count of 3 gives -1 to 3.
        const int32_t m = Draw(-1, std::min<int32_t>(Inv().equipment[which].tailCount, 10));
        auto loose = [&] {
            for (int32_t l = 1; l <= 9; ++l) mine << ' ' << g_InventoryItemWorkspace.ammo[l].ammo;
        };
        switch (Draw(0, 2)) {
        case 0:
            query << "c " << which << ' ' << m << ' ' << state.str();
            mine << Inv_CheckItemEquippable(which, m);
            break;
        case 1: {
            const int32_t flags = Draw(0, 3);
            const int32_t costs[] = {0, 500, 998, 999};
            const int32_t cost = costs[Draw(0, 3)];
            query << "t " << which << ' ' << m << ' ' << flags << ' ' << cost << ' ' << state.str();
            mine << Inv_TransferItemBetweenLists(which, m, flags, cost);
            Put(mine, a);
            Put(mine, b);
            loose();
            mine << ' ' << int32_t(Ilka().equipped_weapon_slot) << ' ' << int32_t(Ilka().equipped_armor_slot);
            for (int32_t i = 0; i < kBagSlots; ++i) mine << ' ' << Bag()[i];
            // Storage was cleared for this case and holds at most this one tool, so a single flag
            // tells whether it is still there.
            mine << ' ' << (storageTool >= 0 && Inv().storage[storageTool] != 0 ? 1 : 0);
            break;
        }
        default: {
            const int32_t count = Draw(1, 4);
            std::vector<int32_t> amounts;
            // A quarter are zero; the rest reach past 999 in both directions, beyond any count a
            // record is given.
            for (int32_t i = 0; i < count; ++i) amounts.push_back(Coin(4) ? 0 : Draw(-1200, 1200));
            const int32_t side = Draw(0, 1);
            const int32_t reserve = Coin() ? 0 : Draw(1, 999);
            const int32_t bytes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255};
            const int32_t byte = bytes[Draw(0, 11)];
            query << "a " << count;
            for (int32_t x : amounts) query << ' ' << x;
            query << ' ' << side << ' ' << reserve << ' ' << byte << ' ' << state.str();
            ASSERT_EQ(Inv_BuildDisplayFromList(0, ia, 0, ib), 1);
            ItemDataRecord& copy = side == 0 ? g_InvCompareSlotLeft : g_InvCompareSlotRight;
            // These two values go into the display copy after it is built, not into a or b. The
            // state text therefore lacks them, and the query carries them separately.
            copy.reserveAmmo = static_cast<uint16_t>(reserve);
            copy.tailData[10] = static_cast<uint8_t>(byte);
            // The amounts are spent one after another on the same copy, so each status can depend
            // on the earlier ones. The first has no leading space, since answers are compared as
            // exact text.
            for (size_t i = 0; i < amounts.size(); ++i) mine << (i == 0 ? "" : " ") << Inv_SpendAmmo(amounts[i]);
            mine << ' ' << Inv_StepScrollDisplay();
            Put(mine, a);
            Put(mine, b);
            loose();
            break;
        }
        }
        ASSERT_EQ(Inv_ValidateSavedInventory(&g_SaveRuntimeState), 1) << "case " << n << ": " << query.str();
        queries.push_back(query.str());
        answers.push_back(mine.str());
    }

    // All cases go to the model in one batch and are matched by position, so the sizes must agree
    // before model[i] is read.
    const std::vector<std::string> model = testcmd::AskModelLines("tests/items/item_actions_model.py", queries);
    ASSERT_EQ(model.size(), queries.size());
    int32_t differ = 0;
    // Stops after five differences, which keeps the output readable when one broken rule affects
    // many cases.
    for (size_t i = 0; i < queries.size() && differ < 5; ++i) {
        if (model[i] == answers[i]) continue;
        ++differ;
        ADD_FAILURE() << "query: " << queries[i] << "\nmodel: " << model[i] << "\ngame:  " << answers[i];
    }
}

}  // namespace
}  // namespace invtest
