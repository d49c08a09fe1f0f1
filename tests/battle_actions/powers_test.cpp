// The energy powers and recovery items: what each does to the player or its
// target, what it costs, which effect and sound it starts in a battle, and
// the queued actions around them.
#include "powers_fixture.h"

namespace {

using powerstest::kFresh;
using powerstest::PowersFixture;

// Runs each power and recovery item on a freshly arranged player and compares flags, HP, energy
// and side effects with tables of expected results. The tables start from the fixture's player,
// with 100 of 400 HP and 2000 of 3000 energy, so `ArrangePowers` and `BattlePlayer` must run
// before a case sets its own flags. Tests of random outcomes seed the generator, look at the draw,
// and seed it again before the call. This bit in the armour's effect flags lowers the cost of
// powers.
constexpr uint32_t kArmourSaver = 0x200;

struct PowerRow {
    int power;
    int32_t flags_before;
    // A pair at 3 is protection and outlasts a cure. Power 4 turns 0x2 | 0x4 | 0x30 | 0x80 |
    // 0x1000 into 0x30: poison, confusion and slowness go, the darkness pair at 3 stays.
    int32_t flags_after;
    int hp_after;  // from 100 of 400
    int cost;      // whole units
    // Two thirds of the cost, rounded down to whole units: 500 becomes 333 and 50 becomes 33.
    int saver_cost;
};

// Written from the table of powers: pairs are 2-bit fields of the state
// flags (0-1 poison, 2-3 confusion, 4-5 darkness, 6-7 slowness).
const PowerRow kPowerRows[] = {
    {0, 0, 0, 130, 60, 40},
    {1, 0, 0, 160, 120, 80},
    {2, 0, 0, 380, 500, 333},
    {3, 0x1 | 0x4, 0x4, 100, 100, 66},
    {3, 0x3, 0x3, 100, 100, 66},
    {4, 0x2 | 0x4 | 0x30 | 0x80 | 0x1000, 0x30, 100, 600, 400},
    {5, 0, 0x200, 100, 1000, 666},
    {6, 0, 0, 100, 0, 0},
    {7, 0, 0, 100, 50, 33},
    {8, 0, 0, 100, 90, 60},
    {9, 0x40, 0x100, 100, 200, 133},
    {9, 0xC0, 0x1C0, 100, 200, 133},
    {10, 0, 0, 100, 150, 100},
    {11, 0, 0x400, 100, 400, 266},
    {12, 0, 0x800, 100, 1000, 666},
    {13, 0, 0, 100, 0, 0},
    {14, 0, 0, 100, 0, 0},
    {15, 0, 0, 100, 0, 0},
    {16, 0, 0, 100, 0, 0},
    {17, 0, 0, 100, 0, 0},
    {18, 0x1 | 0x8 | 0xC0 | 0x1000, 0xC0, 400, 1300, 866},
    {19, kFresh, 0x80000, 100, 0, 0},
};

// Walks the table twice per row, without and with the armour's saving; only the energy left may
// differ between the two passes.
TEST_F(PowersFixture, EveryPowerChangesThePlayerAndCostsWithAndWithoutTheArmoursSaving) {
    for (const PowerRow& row : kPowerRows) {
        for (bool saver : {false, true}) {
            SCOPED_TRACE("power " + std::to_string(row.power) + (saver ? " with the saving" : ""));
            ArrangePowers();
            BattlePlayer();
            FieldActor* enemy = LivingEnemy();
            // With both pairs at 3, powers 8 and 10 still cost energy but leave the target's core
            // flags at 0, so one check serves all rows.
            CoreOf(enemy).statusFlags2 = 0x3 << 8 | 0x3 << 10;  // slow and stop never take
            Combatant& c = Core();
            c.stateFlags = row.flags_before;
            c.attributes->effectFlags = saver ? kArmourSaver : 0;
            g_FieldMoveLock = 0x10 | 0x4;
            Battle_ApplySpellEffect(row.power, enemy);
            EXPECT_EQ(c.stateFlags, row.flags_after);
            EXPECT_EQ(c.curHP, row.hp_after);
            // Power 2 leaves 1500 units without the saving and 1667 with it; the shift also
            // demands that no fraction is left.
            EXPECT_EQ(c.currentVn, (2000 - (saver ? row.saver_cost : row.cost)) << 16);
            // The move lock's 0x10 goes only when a full cure meets a confusion pair that is not
            // at 3; 0x4 stays either way.
            const bool confusion_cleared = (row.power == 4 || row.power == 18) && (row.flags_before & 0xC) != 0xC;
            EXPECT_EQ(g_FieldMoveLock, confusion_cleared ? 0x4u : 0x14u);
            EXPECT_EQ(g_ActorEffectFlag100Timer, row.power == 9 ? 450 : 0);
            EXPECT_EQ(CoreOf(enemy).coreFlags, 0u);
            EXPECT_EQ(g_BattleScanPanel.target, row.power == 7 ? enemy : nullptr);
            EXPECT_TRUE(sounds_.empty()) << "in a battle the action plays the sound";
        }
    }
}

TEST_F(PowersFixture, OutsideABattleAPowerPlaysItsSoundAtThePlayerAndMakesItsCoreActive) {
    BattlePlayer();
    // `BattlePlayer` sets the battle flag and the active actor, so both are undone after it. The
    // null actor lets the check below show that the power itself sets it.
    g_GameStateBlock.flags &= ~GSB_BATTLE;
    g_ActiveActor = nullptr;
    // Power 1 heals the player, so it needs no target here.
    Battle_ApplySpellEffect(1, nullptr);
    EXPECT_EQ(g_ActiveActor, &Core());
    EXPECT_EQ(Core().curHP, 160);
    EXPECT_EQ(played_, (std::vector<std::pair<int, int>>{{1172, 1}, {1173, 1}}));
}

// Covers target pairs 1 to 3, whose outcome is fixed; pair 0 depends on the generator and has its
// own test below.
struct TargetRow {
    int power;
    int pair;          // the target's pair for the power
    bool takes;        // from the rule: 2 always, 0 on an even random number
};

TEST_F(PowersFixture, SlowAndStopTakeByTheTargetsPairAndAnEvenRandomNumber) {
    const TargetRow rows[] = {
        {8, 2, true}, {8, 1, false}, {8, 3, false}, {10, 2, true}, {10, 1, false}, {10, 3, false},
    };
    for (const TargetRow& row : rows) {
        SCOPED_TRACE("power " + std::to_string(row.power) + " pair " + std::to_string(row.pair));
        ArrangePowers();
        BattlePlayer();
        FieldActor* enemy = LivingEnemy();
        // Slow reads bits 8-9 of the target's status and stop reads bits 10-11, so pair 2 becomes
        // 0x200 or 0x800.
        const int shift = row.power == 8 ? 8 : 10;
        CoreOf(enemy).statusFlags2 = uint32_t(row.pair) << shift;
        // Reads the first number of the seed, then seeds again so that the power draws that same
        // number.
        Lumo_Srand(5);
        const int32_t draw = Lumo_Rand();
        Lumo_Srand(5);
        Battle_ApplySpellEffect(row.power, enemy);
        const uint32_t flags = CoreOf(enemy).coreFlags;
        if (row.power == 8) {
            EXPECT_EQ(flags, row.takes ? 1u : 0u);
        } else {
            EXPECT_EQ(flags != 0, row.takes);
            EXPECT_EQ((enemy->flags & 0x1000) != 0, row.takes);
            // The stop counter is 3 + a random number modulo 3, drawn only
            // when the power takes (pair 2: the first draw).
            if (row.takes) {
                // The counter sits one bit up, above the bit that slow sets: a draw with remainder
                // 2 gives 5, stored as 10.
                EXPECT_EQ(flags, uint32_t(3 + draw % 3) << 1);
                EXPECT_EQ(enemy->mode, 4);
            }
        }
        // Pairs 1 to 3 draw no number to decide; a stop that takes draws
        // its counter.
        const int32_t next = Lumo_Rand();
        // Replays the seed and skips the counter's draw if there was one. The next numbers agree
        // only if the power drew exactly as many.
        Lumo_Srand(5);
        if (row.power == 10 && row.takes) Lumo_Rand();
        EXPECT_EQ(next, Lumo_Rand());
    }
}

// Tries 40 seeds per power on a target whose pair is left clear, and predicts each outcome from
// the parity of the seed's first number.
TEST_F(PowersFixture, AClearPairTakesOnEvenRandomNumbersOnly) {
    for (int power : {8, 10}) {
        int took = 0, even = 0;
        for (int seed = 0; seed < 40; ++seed) {
            ArrangePowers();
            BattlePlayer();
            FieldActor* enemy = LivingEnemy();
            Lumo_Srand(seed);
            const bool is_even = (Lumo_Rand() & 1) == 0;
            Lumo_Srand(seed);
            Battle_ApplySpellEffect(power, enemy);
            // Works for both powers: slow sets the flags to 1, and a stop counter of at least 3 is
            // stored as 6 or more.
            const bool taken = CoreOf(enemy).coreFlags != 0;
            EXPECT_EQ(taken, is_even) << "power " << power << " seed " << seed;
            took += taken;
            even += is_even;
        }
        EXPECT_EQ(took, even);
        // The seeds must yield both outcomes, or the test would not show that parity decides.
        EXPECT_GT(took, 0);
        EXPECT_LT(took, 40);
    }
}

// Scans targets with different status pairs and compares the whole panel state. Pairs at 1 or 3
// must add nothing to the base value; only a 2 sets a bit.
TEST_F(PowersFixture, ScanShowsTheWeaknessesAndTheHpModeOfTheTarget) {
    struct Row {
        uint32_t status;
        uint32_t state;
    };
    // Weakness bits 12-18 follow the pairs 0-1, 2-3, 4-5, 14-15, 16-17,
    // 12-13, 10-11 at value 2; pair 6-7 at 2 shows HP mode 1.
    const Row rows[] = {
        {0, 75 | 0x100},
        {0x2, 75 | 0x100 | 1u << 12},
        {0x2u << 16, 75 | 0x100 | 1u << 16},
        {0x2u << 10, 75 | 0x100 | 1u << 18},
        {0x2u << 12, 75 | 0x100 | 1u << 17},
        {0x2u << 6, 75 | 0x100 | 0x400},
        {0x1 | 0x3u << 2 | 0x3u << 6, 75 | 0x100},
        {0x2 | 0x2u << 2 | 0x2u << 4 | 0x2u << 6 | 0x2u << 10 | 0x2u << 12 | 0x2u << 14 | 0x2u << 16,
         75 | 0x100 | 0x400 | 0x7Fu << 12},
    };
    // The last row sets all eight pairs the panel reports to 2, which gives the seven weakness
    // bits and the HP mode bit 0x400 together.
    for (const Row& row : rows) {
        ArrangePowers();
        BattlePlayer();
        FieldActor* enemy = LivingEnemy();
        CoreOf(enemy).statusFlags2 = row.status;
        Battle_ApplySpellEffect(7, enemy);
        EXPECT_EQ(g_BattleScanPanel.target, enemy);
        EXPECT_EQ(g_BattleScanPanel.state, row.state) << std::hex << row.status;
    }
}

// ---- Items ----

struct ItemRow {
    int item;
    int32_t flags_before;
    // The single cures 13 to 16 clear a pair at 1 or 2 and keep one at 3. On a healthy pair, 13 to
    // 15 are shown giving the protection value: item 13 turns 0x0 into 0x3.
    int32_t flags_after;
    int hp_after;      // from 100 of 400
    // Unlike HP, energy may pass its maximum: item 12 adds 1500 and ends at 3500 of 3000.
    int energy_after;  // from 2000 of 3000
    int icon;          // in a battle, -1 none
    // True only where a confusion pair is really cured; item 15 on a healthy player gives
    // protection and leaves the lock alone.
    bool lock_cleared;
};

const ItemRow kItemRows[] = {
    {6, 0, 0, 145, 2000, -1, false},
    {7, 0, 0, 190, 2000, -1, false},
    {8, 0, 0, 280, 2000, -1, false},
    {9, 0, 0, 400, 2000, -1, false},  // 500 kept at the maximum
    {10, 0, 0, 400, 2000, -1, false},
    {11, 0, 0, 100, 2750, -1, false},
    {12, 0, 0, 100, 3500, -1, false},  // no limit here
    {13, 0x1, 0x0, 100, 2000, 7, false},
    {13, 0x2, 0x0, 100, 2000, 7, false},
    {13, 0x0, 0x3, 100, 2000, 7, false},
    {13, 0x3, 0x3, 100, 2000, 7, false},
    {14, 0x10, 0x0, 100, 2000, 5, false},
    {14, 0x0, 0x30, 100, 2000, 5, false},
    {15, 0x8, 0x0, 100, 2000, 4, true},
    {15, 0x0, 0xC, 100, 2000, 4, false},
    {16, 0x40, 0x0, 100, 2000, 6, false},
    {16, 0xC0, 0xC0, 100, 2000, 6, false},
    {17, 0x1 | 0x8 | 0x30 | 0x80 | 0x1000, 0x30, 100, 2000, -1, true},
    {5, 0x1, 0x1, 100, 2000, -1, false},  // not a recovery item
};

// Uses each item in a battle and outside one. The player's changes must be the same; only the
// sound's tag and the status icon differ.
TEST_F(PowersFixture, EveryRecoveryItemInAndOutOfABattle) {
    for (const ItemRow& row : kItemRows) {
        for (bool in_battle : {true, false}) {
            SCOPED_TRACE("item " + std::to_string(row.item) + (in_battle ? " in a battle" : " outside"));
            ArrangePowers();
            BattlePlayer();
            Combatant& c = Core();
            c.stateFlags = row.flags_before;
            // An arbitrary marker: it must survive every item except 17, which recomputes the
            // field.
            c.vnRecoveryStep = 77;
            g_FieldMoveLock = 0x10;
            if (!in_battle) {
                g_GameStateBlock.flags &= ~GSB_BATTLE;
                g_ActiveActor = nullptr;
            }
            // Cleared after the room is built, so that only drawing calls made by the item are
            // counted.
            fakes::ClearLog();
            Battle_ApplyDamage(row.item);
            EXPECT_EQ(g_ActiveActor, &c);
            EXPECT_EQ(c.stateFlags, row.flags_after);
            EXPECT_EQ(c.curHP, row.hp_after);
            EXPECT_EQ(c.currentVn, row.energy_after << 16);
            EXPECT_EQ(g_FieldMoveLock, row.lock_cleared ? 0u : 0x10u);
            // The full cure recomputes the energy regeneration (no level
            // table here: 0).
            EXPECT_EQ(c.vnRecoveryStep, row.item == 17 ? 0 : 77);
            // The sound depends on the number alone. Item 5 restores nothing, yet it still plays
            // 1204.
            const int sound = row.item > 12 ? 1205 : 1204;
            EXPECT_EQ(played_, (std::vector<std::pair<int, int>>{{sound, in_battle ? 0 : 1}}));
            const std::vector<std::string> icons = fakes::LogOnly({"Draw_SetupSprites(4)", "Draw_SetupSprites(5)",
                                                                    "Draw_SetupSprites(6)", "Draw_SetupSprites(7)"});
            // The icon belongs to battle: items 13 to 16 set up one sprite there and none outside,
            // and the other items never do.
            if (in_battle && row.icon >= 0) {
                EXPECT_EQ(icons, std::vector<std::string>{"Draw_SetupSprites(" + std::to_string(row.icon) + ")"});
            } else {
                EXPECT_TRUE(icons.empty());
            }
        }
    }
}

// The first use lifts the clear poison pair from 0 to 3. A cure that reset any nonzero pair would
// drop it back to 0 on the second use.
TEST_F(PowersFixture, ASecondCurePKeepsTheProtectionTheFirstGave) {
    BattlePlayer();
    Battle_ApplyDamage(13);
    EXPECT_EQ(Core().stateFlags & 3, 3);
    Battle_ApplyDamage(13);
    EXPECT_EQ(Core().stateFlags & 3, 3);
}

}  // namespace
