// The queued item and power actions of a battle: the pose, the effect
// process and the sound of each power, the wait for the effect, the cost at
// the end, targets that are gone, a full bag of items given back when no
// enemy is left, an effect that cannot start, and the power-boosted shot.
#include "powers_fixture.h"

namespace {

using powerstest::kFresh;
using powerstest::PowersFixture;

// Steps queued powers and items through their whole life. A test queues commands and calls
// Battle_AdvancePhase, or Battle_ApplyPlayerHit for an item, once per step. The call that starts a
// power sets the pose, starts the effect process and its sounds, clears kFresh and freezes the
// scripts. Later calls wait until the effect's slot is free; then the energy is paid, kFresh
// returns and the queue index moves on. A power that cannot start moves the index without payment.
constexpr int32_t kBoosted = 0x100000;
// Power n is queued as 387 + n, so power 7 is command 394. An item is queued as its code plus 3.
constexpr int kPowerCommand = 387;

// One power and what it should start. The sound is the first of a pair, as the next number plays
// with it, and the cost is in whole units of energy. Power 6 has no row because it is the boosted
// shot, command 393, with a test of its own below.
struct PowerActionRow {
    int power;
    int effect;
    int sound;
    int cost;
    bool on_target;
};

// Effect programs, sounds and costs from the table of powers; 7, 8 and 10
// are aimed at a target.
const PowerActionRow kActionRows[] = {
    {0, 92, 1170, 60, false},   {1, 93, 1172, 120, false},  {2, 94, 1174, 500, false},
    {3, 100, 1176, 100, false}, {4, 104, 1178, 600, false}, {5, 103, 1180, 1000, false},
    {7, 101, 1184, 50, true},   {8, 99, 1186, 90, true},    {9, 98, 1188, 200, false},
    {10, 102, 1190, 150, true}, {11, 96, 1192, 400, false}, {12, 97, 1194, 1000, false},
    {13, 92, 1170, 0, false},   {14, 92, 1170, 0, false},   {15, 92, 1170, 0, false},
    {16, 92, 1170, 0, false},   {17, 92, 1170, 0, false},   {18, 95, 1196, 1300, false},
};

TEST_F(PowersFixture, EveryPowerActionPlaysItsEffectAndSoundAndPaysWhenTheEffectIsOver) {
    for (const PowerActionRow& row : kActionRows) {
        SCOPED_TRACE("power " + std::to_string(row.power));
        // Sets the scene again for each row, so every power starts with an energy of 2000 and an
        // empty queue.
        ArrangePowers();
        FieldActor* player = BattlePlayer();
        FieldActor* enemy = LivingEnemy(50, 300, 700);
        enemy->pos_x = 9 << 16;  // the sound goes to the target point, not the position
        CoreOf(enemy).statusFlags2 = 0x3 << 8 | 0x3 << 10;
        Combatant& c = Core();
        c.stateFlags = kFresh;
        Entity_SetActionMode(player, 4);
        Queue(row.on_target ? enemy : player, kPowerCommand + row.power);

        Battle_AdvancePhase();
        EXPECT_EQ(Initialized(), std::vector<std::string>{"initialize " + std::to_string(row.effect)});
        ASSERT_GE(g_BattleEffectPmSlot, 0);
        // The effect belongs to the enemy for an aimed power and to the player for the others.
        EXPECT_EQ(g_PmTables.primary[g_BattleEffectPmSlot].header.owner, row.on_target ? enemy : player);
        EXPECT_EQ(played_, (std::vector<std::pair<int, int>>{{row.sound, 0}, {row.sound + 1, 0}}));
        EXPECT_EQ(player->mode, 15);
        EXPECT_EQ(c.stateFlags & kFresh, 0);
        EXPECT_TRUE(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN);

        // The pose ends while the effect still runs: the player stands idle
        // and waits, nothing is paid yet.
        Ended(player);
        Battle_AdvancePhase();
        // A second call with the effect still running shows that waiting is a stable state: the
        // index stays and no cost is taken.
        Battle_AdvancePhase();
        EXPECT_EQ(player->mode, 4);
        EXPECT_EQ(g_BattleActionIndex, 0);
        EXPECT_EQ(c.currentVn, 2000 << 16);

        // Ends the effect by hand, which is what the waiting action looks for.
        Pm_Stop(g_BattleEffectPmSlot, nullptr, 1);
        Battle_AdvancePhase();
        EXPECT_EQ(g_BattleActionIndex, 1);
        // The cost is taken once, in 16.16 fixed point: power 18 leaves 2000 - 1300 = 700.
        EXPECT_EQ(c.currentVn, (2000 - row.cost) << 16);
        EXPECT_TRUE(c.stateFlags & kFresh);
        EXPECT_FALSE(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN);
    }
}

// Four ways for a target to be gone: no HP left, a flag that rules it out, a null actor, and an
// actor without a core. Each has to be noticed before anything starts, since there would be
// nothing to aim the effect at.
TEST_F(PowersFixture, APowerWhoseTargetIsGoneIsPassedOverUnpaid) {
    enum Gone { kDead, kUntargetable, kMissing, kCoreless };
    for (Gone gone : {kDead, kUntargetable, kMissing, kCoreless}) {
        SCOPED_TRACE(int(gone));
        ArrangePowers();
        FieldActor* player = BattlePlayer();
        // Without a living enemy the whole queue would be dropped and its items given back, as a
        // later test shows, instead of this one entry being skipped.
        LivingEnemy();  // someone still lives
        FieldActor* target = nullptr;
        if (gone == kDead) target = LivingEnemy(0);
        if (gone == kUntargetable) (target = LivingEnemy())->flags |= 0x4000;
        if (gone == kCoreless) target = Actor(battletest::kEnemyType);
        Combatant& c = Core();
        c.stateFlags = kFresh;
        // Any pose but idle, so that the 4 checked below shows the player being put back.
        Entity_SetActionMode(player, 9);
        Queue(target, kPowerCommand + 7);
        Queue(player, kPowerCommand + 0);
        g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;

        // One call passes over one entry: the power behind it is not started yet, as the empty
        // effect list shows.
        Battle_AdvancePhase();
        EXPECT_EQ(g_BattleActionIndex, 1);
        EXPECT_TRUE(Initialized().empty());
        EXPECT_TRUE(played_.empty());
        EXPECT_EQ(c.currentVn, 2000 << 16);
        EXPECT_EQ(player->mode, 4);
        EXPECT_TRUE(c.stateFlags & kFresh);
        // The next entry is a power and the player is not hit: the scripts
        // stay frozen.
        EXPECT_TRUE(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN);
    }
}

TEST_F(PowersFixture, APowerWhoseEffectCannotStartIsReportedAndPassedOverUnpaid) {
    FieldActor* player = BattlePlayer();
    LivingEnemy();
    // The table is indexed by the effect number less kPmTaskClass; 92 is the effect of power 0.
    g_FieldFxTaskPrograms[92 - kPmTaskClass] = nullptr;  // no program: the start fails
    Combatant& c = Core();
    c.stateFlags = kFresh;
    Entity_SetActionMode(player, 9);
    Queue(player, kPowerCommand + 0);
    Queue(player, kPowerCommand + 1);

    ::testing::internal::CaptureStderr();
    Battle_AdvancePhase();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The whole message is compared, so a change to its wording or to the status number has to be
    // made here too.
    EXPECT_EQ(err, "Cannot start original VN effect 92 (command=387, status=-8)\n");
    EXPECT_EQ(g_BattleActionIndex, 1);
    EXPECT_EQ(c.currentVn, 2000 << 16);
    EXPECT_EQ(player->mode, 4);
    EXPECT_TRUE(c.stateFlags & kFresh);
    EXPECT_TRUE(played_.empty());

    // The next power plays.
    Battle_AdvancePhase();
    // The failure is not carried over: the next call starts the second power as usual.
    EXPECT_EQ(Initialized(), std::vector<std::string>{"initialize 93"});
    EXPECT_EQ(player->mode, 15);
}

// With the only enemy dead, the power at the index ends the queue. Items from there on return to
// the bag in queue order, powers are dropped unpaid, and the item before the index stays used.
TEST_F(PowersFixture, APowerWithNoEnemyLeftGivesTheQueuedItemsBack) {
    FieldActor* player = BattlePlayer();
    LivingEnemy(0);
    // Items the bag can hold without a base item table: equipment records
    // in use (codes 256 and up).
    for (int index : {4, 6, 9}) g_SaveRuntimeState.player.runtime.inventory.equipment[index].iconId = 1;
    Queue(player, 3 + 256 + 6);  // already played
    Queue(player, kPowerCommand + 0);
    Queue(player, 3 + 256 + 4);
    Queue(player, kPowerCommand + 9);
    Queue(player, 3 + 256 + 9);
    // The same item queued twice has to come back twice.
    Queue(player, 3 + 256 + 4);
    g_BattleActionIndex = 1;
    g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
    Core().stateFlags = kFresh;

    Battle_AdvancePhase();
    const int16_t* bag = g_SaveRuntimeState.player.runtime.inventory.slots;
    // Entries 2, 4 and 5 of the queue fill the first three slots with 260, 265 and 260; the 262 of
    // entry 0 is not among them.
    EXPECT_EQ(std::vector<int16_t>(bag, bag + 4), (std::vector<int16_t>{256 + 4, 256 + 9, 256 + 4, 0}));
    EXPECT_EQ(g_BattleActionQueueCount, 0);
    EXPECT_EQ(g_BattleActionIndex, 0);
    EXPECT_FALSE(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN);
    EXPECT_TRUE(Initialized().empty());
    EXPECT_EQ(Core().currentVn, 2000 << 16);
}

// An item takes effect when its pose ends, not when it starts. Whether the scripts stay frozen
// then depends on the next entry: an item or a power keeps them frozen, while an attack or an
// empty queue releases them.
TEST_F(PowersFixture, AnItemActionPosesThenAppliesTheItemAndKeepsScriptsFrozenOnlyForAnotherAction) {
    struct Row {
        int next;  // the next queued command, 0 none
        bool frozen;
    };
    for (const Row& row : {Row{0, false}, Row{3 + 7, true}, Row{kPowerCommand + 2, true}, Row{1, false}}) {
        SCOPED_TRACE(row.next);
        ArrangePowers();
        FieldActor* player = BattlePlayer();
        FieldActor* enemy = LivingEnemy();
        Combatant& c = Core();
        c.stateFlags = kFresh;
        Queue(player, 3 + 6);
        // Commands below 3 are attacks and need the enemy as their target; items and powers are
        // queued on the player here.
        if (row.next != 0) Queue(row.next < 3 ? enemy : player, row.next);

        Battle_ApplyPlayerHit();
        EXPECT_EQ(player->mode, 14);
        EXPECT_EQ(played_, (std::vector<std::pair<int, int>>{{1203, 0}}));
        EXPECT_TRUE(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN);
        EXPECT_EQ(c.stateFlags & kFresh, 0);
        // The pose is still running, so a further call must not apply the item early.
        Battle_ApplyPlayerHit();
        EXPECT_EQ(c.curHP, 100);

        Ended(player);
        Battle_ApplyPlayerHit();
        // The item heals 45, from 100 to 145, and does so after the pose.
        EXPECT_EQ(c.curHP, 145);
        EXPECT_EQ(player->mode, 4);
        EXPECT_TRUE(c.stateFlags & kFresh);
        EXPECT_EQ(Initialized(), std::vector<std::string>{"initialize 85"});
        EXPECT_EQ(g_BattleActionIndex, 1);
        EXPECT_EQ(bool(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN), row.frozen);
    }
}

// The boosted shot shares the life of the other powers but also sets kBoosted while it runs, and
// it takes all the energy at the end in place of a fixed cost.
TEST_F(PowersFixture, ThePowerBoostedShotAimsFiresUntilItsEffectEndsThenEmptiesTheEnergyAndStuns) {
    FieldActor* player = BattlePlayer();
    FieldActor* enemy = LivingEnemy(50, 100, 2000);
    Combatant& c = Core();
    // Three different modes, so that the pose reveals which entry was picked: 8, the middle one,
    // is for a target at the player's height.
    c.targetAngleActionModes[0] = 6;
    c.targetAngleActionModes[1] = 8;
    c.targetAngleActionModes[2] = 10;
    c.stateFlags = kFresh;
    Queue(enemy, 393);

    Battle_AdvancePhase();
    EXPECT_EQ(player->mode, 8);  // level with the player
    EXPECT_EQ(c.stateFlags & (kFresh | kBoosted), kBoosted);
    EXPECT_EQ(std::vector<uint8_t>(g_BattleActionAnimModes, g_BattleActionAnimModes + 4),
              (std::vector<uint8_t>{0, 88, 24, 0}));
    EXPECT_EQ(Initialized(), std::vector<std::string>{"initialize 106"});
    EXPECT_EQ(g_PmTables.primary[g_BattleEffectPmSlot].header.owner, enemy);
    EXPECT_EQ(played_, (std::vector<std::pair<int, int>>{{1182, 0}, {1183, 0}}));

    // Leaves only calls from here on in the log, so the halt can be shown to be absent during the
    // effect and present once after it.
    fakes::ClearLog();
    // Several steps with the effect still running: the boost stays on and nothing is paid.
    for (int i = 0; i < 5; ++i) Battle_AdvancePhase();
    EXPECT_TRUE(c.stateFlags & kBoosted);
    EXPECT_EQ(c.currentVn, 2000 << 16);
    EXPECT_TRUE(fakes::LogOnly({"Battle_HaltOnPositiveX"}).empty());

    Pm_Stop(g_BattleEffectPmSlot, nullptr, 1);
    // Set by hand so that the check below shows the end of the shot clearing it.
    player->flags |= 0x100;
    Battle_AdvancePhase();
    EXPECT_EQ(c.currentVn, 0);
    EXPECT_EQ(c.stateFlags & (kFresh | kBoosted), kFresh);
    EXPECT_EQ(player->flags & 0x100, 0u);
    EXPECT_FALSE(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN);
    EXPECT_EQ(fakes::LogOnly({"Battle_HaltOnPositiveX"}), std::vector<std::string>{"Battle_HaltOnPositiveX"});
}

}  // namespace
