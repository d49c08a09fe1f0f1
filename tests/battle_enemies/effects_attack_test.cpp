// Enemy attacks on the player: the HP cuts a mod may change, the protection
// pairs, and the thefts that only an armour leaving the bag within reach
// allows, each taking once per action record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effects_fixture.h"
#include "entity/contacts.h"
#include "libetc/libetc.h"

namespace effectstest {
namespace {

using EffectsAttackTest = EffectsFixture;

// Type 8 takes half of the HP rounded up (101 offers 51 and leaves 50), type 16 a quarter rounded
// up (101 offers 26, 2 offers 1). An answer replaces the loss, so 0 keeps all 101 HP, while -1
// means that the handler gives none. An empty offered list means that no handler was called.
TEST_F(EffectsAttackTest, HpCutsOfferTheirLossToModsAndTakeTheAnswer) {
    struct Case {
        int type;
        uint16_t hp;
        int32_t state;
        int32_t answer;  // -1: the handler leaves the loss alone
        std::vector<int32_t> offered;
        uint16_t left;
    };
    const Case cases[] = {
        {8, 101, 0, -1, {51}, 50},
        {8, 101, 0, 10, {51}, 91},
        {8, 101, 0, 0, {51}, 101},
        {8, 1, 0, -1, {}, 1},             // one HP is never halved away
        {8, 101, 0x200, -1, {}, 101},     // the barrier stops the cut
        {16, 101, 0, -1, {26}, 75},
        {16, 2, 0, -1, {1}, 1},
        {16, 1, 0, 5, {}, 1},
        {9, 101, 0x200, -1, {100}, 1},    // the barrier does not stop type 9
        {9, 101, 0, 30, {100}, 71},
        {9, 1, 0, -1, {2}, 0},            // one HP: knocked down, not wrapped round
        {9, 0, 0, -1, {}, 0},
        {8, 400, 0, 60000, {200}, 0},     // a mod's loss above HP ends at 0
        {9, 65535, 0, -1, {65534}, 1},
    };
    for (const Case& c : cases) {
        ArrangeEffects();
        // ArrangeEffects resets the hooks, so the handler has to be added after it. This call also
        // empties seen_ for the new case.
        WatchHpLoss(c.answer);
        Core().curHP = c.hp;
        Core().hpMirror = 777;
        Core().stateFlags = c.state;
        Attack(c.type);
        const std::string what = "type " + std::to_string(c.type) + " at " + std::to_string(c.hp);
        std::vector<int32_t> offered;
        for (const HpLossSeen& s : seen_) {
            offered.push_back(s.loss);
            EXPECT_EQ(s.source, 4u) << what;
            EXPECT_EQ(s.current_hp, c.hp) << what;
            EXPECT_EQ(s.actor, &Core()) << what;
        }
        EXPECT_EQ(offered, c.offered) << what;
        EXPECT_EQ(Core().curHP, c.left) << what;
        EXPECT_EQ(Core().hpMirror, 777) << what;  // the HUD catches up by itself
    }
}

// The low byte of stateFlags holds four two-bit pairs: 0 is clear, 3 protected, 1 or 2 afflicted.
// For type 3 the flags start at 0x5D, the first attack clears its pair to give 0x51, and the
// second sets the pair to 1. Types 5 and 6 share the pair at shift 6 and differ in the value they
// leave there.
TEST_F(EffectsAttackTest, AProtectionAbsorbsOneStatusAttackThenTheNextLands) {
    struct Case {
        int type;
        uint32_t shift;
        int32_t afflicted;
    };
    const Case cases[] = {{1, 0, 1}, {3, 2, 1}, {4, 4, 1}, {5, 6, 2}, {6, 6, 1}};
    for (const Case& c : cases) {
        ArrangeEffects();
        const int32_t others = 0x55 & ~(3 << c.shift);  // every other pair afflicted
        Core().stateFlags = others | 3 << c.shift;
        // Four timers of 5 add up to 20. A status that lands replaces one of them with 9000, hence
        // 15 + 9000 below.
        Core().statusTimer40 = Core().statusTimer42 = Core().statusTimer44 = Core().statusTimer46 = 5;
        Attack(c.type);
        EXPECT_EQ(Core().stateFlags, others) << "type " << c.type;
        EXPECT_EQ(Core().statusTimer40 + Core().statusTimer42 + Core().statusTimer44 + Core().statusTimer46, 20)
            << "type " << c.type;
        Attack(c.type);
        EXPECT_EQ((Core().stateFlags >> c.shift) & 3, c.afflicted) << "type " << c.type;
        EXPECT_EQ(Core().statusTimer40 + Core().statusTimer42 + Core().statusTimer44 + Core().statusTimer46,
                  15 + 9000)
            << "type " << c.type;
    }
}

// Each type is tried with its own armour bit alone and then with the other four low bits, which
// give no resistance to it. Over 1000 seeds a 70 percent resistance should leave about 700 attacks
// without a status; the margin of 50 is about three standard deviations.
TEST_F(EffectsAttackTest, ArmourResistsItsStatusesAboutAsOftenAsItShould) {
    struct Case {
        int type;
        uint32_t bit;
        uint32_t shift;
        int percent;
    };
    const Case cases[] = {{1, 0x1, 0, 70}, {3, 0x2, 2, 60}, {4, 0x4, 4, 60}, {5, 0x8, 6, 50}, {6, 0x8, 6, 70}};
    for (const Case& c : cases) {
        for (const uint32_t armour : {c.bit, 0x1Fu & ~c.bit}) {
            int resisted = 0;
            for (uint32_t seed = 1; seed <= 1000; ++seed) {
                ArrangeEffects();
                Core().attributes->effectFlags = armour;
                Lumo_Srand(seed);
                Attack(c.type);
                if (((Core().stateFlags >> c.shift) & 3) == 0) ++resisted;
            }
            const int expected = armour == c.bit ? c.percent * 10 : 0;
            EXPECT_NEAR(resisted, expected, 50) << "type " << c.type << " armour " << armour;
        }
    }
}

// All that a theft needs is present except armour bit 0x10: stealable items, loose ammunition and
// generator bytes. The index staying at 0 shows that the thief gives up before drawing a byte, and
// the record keeps its type, so it is not used up.
TEST_F(EffectsAttackTest, WithoutTheArmourBitNothingIsEverStolen) {
    for (int type : {10, 11, 12, 13}) {
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            ArrangeEffects();
            Core().attributes->effectFlags = 0x1F & ~0x10u;
            Base(0, 5, true);
            Base(1, 6, true);
            Loose(1) = Loose(2) = Loose(3) = 50;
            CoreOf(enemy_).lootItemAux = 0;
            NextBytes({128, 128});
            Lumo_Srand(seed);
            Attack(type);
            EXPECT_EQ(BagSlot(0), 5);
            EXPECT_EQ(BagSlot(1), 6);
            EXPECT_EQ(Loose(1) + Loose(2) + Loose(3), 150);
            EXPECT_EQ(CoreOf(enemy_).lootItemId, 0);
            EXPECT_EQ(Record().effectType, type);
            EXPECT_EQ(g_BattleSaveOverlayActive, 0);
            EXPECT_EQ(g_ItemDropRngIndex, 0);
        }
    }
}

// The seed's first random number modulo 100 (60 or more: the theft takes).
uint32_t SeedRolling(bool takes) {
    // The search has no upper limit and ends at the first seed whose roll falls on the wanted
    // side. It uses up that roll, so callers must seed again with the result before attacking.
    for (uint32_t seed = 1;; ++seed) {
        Lumo_Srand(seed);
        if ((Lumo_Rand() % 100 >= 60) == takes) return seed;
    }
}

// State carries over between the three steps, since only SetUp arranges the room. Slot 0 is not
// stealable and keeps its item while the slots after it are robbed.
TEST_F(EffectsAttackTest, AThiefTakesABagItemOncePerRecordAndTheStripNamesIt) {
    Core().attributes->effectFlags = 0x10;
    Base(0, 5, false);
    Base(1, 7, true);
    Base(2, 9, true);
    NextBytes({200});  // the second of the two stealable slots
    Lumo_Srand(SeedRolling(true));
    Attack(10);
    EXPECT_EQ(CoreOf(enemy_).lootItemId, 9);
    EXPECT_EQ(BagSlot(2), 0);
    EXPECT_EQ(Record().effectType, 0);
    EXPECT_EQ(g_BattleSaveOverlayActive, 1);
    EXPECT_EQ(Strip(), "I9S16");

    // The record has no effect any more; another record still steals.
    g_BattleSaveOverlayActive = 0;
    Lumo_Srand(SeedRolling(true));
    // Called directly because Attack would write a type into the record again and hide that the
    // first theft had cleared it.
    Battle_ApplyEnemyAttack(enemy_);
    EXPECT_EQ(BagSlot(1), 7);
    EXPECT_EQ(g_BattleSaveOverlayActive, 0);
    // Record() follows this pointer, so the next Attack fills in record 1. The enemy still carries
    // item 9, which does not stop the theft: lootItemId is overwritten with 7.
    CoreOf(enemy_).effect = &CoreOf(enemy_).records[1];
    NextBytes({0});
    Lumo_Srand(SeedRolling(true));
    Attack(11);
    EXPECT_EQ(CoreOf(enemy_).lootItemId, 7);
    EXPECT_EQ(BagSlot(1), 0);
    EXPECT_EQ(BagSlot(0), 5);

    // A roll below 60 takes nothing and keeps the record.
    CoreOf(enemy_).effect = &CoreOf(enemy_).records[2];
    Base(1, 7, true);
    Lumo_Srand(SeedRolling(false));
    Attack(10);
    EXPECT_EQ(BagSlot(1), 7);
    EXPECT_EQ(Record().effectType, 10);
}

// A lootItemId of 0 leaves the category to be picked, and a negative lootItemAux is a percentage:
// 50 percent of 31 takes 15, rounded down. A positive amount is capped by the stock, so 500
// becomes 80. The strip names base item g_InvCategoryBaseItemId + category - 1, so category 2
// reads I41. A theft that takes nothing still uses up the record and shows text 19.
TEST_F(EffectsAttackTest, AThiefOfAmmunitionTakesFromTheLooseCountsAndTheStripNamesTheAmmunition) {
    struct Case {
        int16_t loot, aux;
        uint16_t a, b, c;
        std::vector<uint8_t> bytes;
        int16_t category, taken;
        std::string strip;
    };
    const Case cases[] = {
        {0, -50, 31, 0, 0, {77}, 1, 15, "I40S16"},        // half of the only category
        {0, 0, 0, 100, 100, {200, 128}, 2, 50, "I41S16"},  // categories 2 and 3: two to pick from
        {2, 500, 0, 80, 0, {}, 2, 80, "I41S16"},          // a set category and amount, capped
        {0, 0, 0, 0, 0, {}, 0, 0, "S19"},                 // nothing to take
        {5, 10, 9, 9, 9, {}, 5, 10, "S19"},               // an unknown category takes nothing
    };
    for (const Case& k : cases) {
        ArrangeEffects();
        Core().attributes->effectFlags = 0x10;
        g_InvCategoryBaseItemId = 40;
        Loose(1) = k.a;
        Loose(2) = k.b;
        Loose(3) = k.c;
        CoreOf(enemy_).lootItemId = k.loot;
        CoreOf(enemy_).lootItemAux = k.aux;
        NextBytes(k.bytes);
        Lumo_Srand(SeedRolling(true));
        Attack(12);
        const std::string what = "loot " + std::to_string(k.loot) + " aux " + std::to_string(k.aux);
        EXPECT_EQ(CoreOf(enemy_).lootItemId, k.category) << what;
        EXPECT_EQ(CoreOf(enemy_).lootItemAux, k.taken) << what;
        EXPECT_EQ(k.a + k.b + k.c - Loose(1) - Loose(2) - Loose(3), k.category <= 3 ? k.taken : 0) << what;
        EXPECT_EQ(Record().effectType, 0) << what;
        EXPECT_EQ(g_BattleSaveOverlayActive, 1) << what;
        EXPECT_EQ(Strip(), k.strip) << what;
    }
}

// The order shows in the numbers: damage of 20 brings 100 HP to 80, then the halving takes 40 and
// leaves 40. Halving first would leave 30.
TEST_F(EffectsAttackTest, AnAttacksDamageComesFirstThenItsHalvingBothOfferedToMods) {
    WatchHpLoss(-1);
    Core().curHP = 100;
    Core().stat20 = 0;
    Record().power = 20;
    Record().category = 1;
    Record().effectType = 8;
    CoreOf(enemy_).effectChance = 0;  // no critical hit
    Entity_ResolveDropTable(enemy_);
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[0].source, 1u);
    EXPECT_EQ(seen_[0].loss, 20);
    EXPECT_EQ(seen_[1].source, 4u);
    EXPECT_EQ(seen_[1].current_hp, 80);
    EXPECT_EQ(seen_[1].loss, 40);
    EXPECT_EQ(Core().curHP, 40);
}

}  // namespace
}  // namespace effectstest
