// Playing the queue: the dispatcher hands each command range to its player,
// runs the equipment change and the escape; the escape, counter-attack and
// first-strike rolls against the model's tables (command_cycle_model.py) with
// the same seeds; the counter-attack's choice of target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycle_fixture.h"
#include "draw/resident_pack.h"
#include "libetc/libetc.h"
#include "menu/save_state.h"

namespace {

using cycletest::CycleFixture;
using ::testing::ElementsAre;

// Every roll is repeated with each of these seeds. The same number goes into Lumo_Srand and into
// the model's query, so both sides start from one generator state.
constexpr uint32_t kSeeds[] = {1u, 0x1234u, 0xDEADBEEFu, 77777u};

// Adds to CycleFixture the save-state globals these tests overwrite, and starts each test with the
// player idle, the battle running and text variant 0.
class DispatchTest : public CycleFixture {
protected:
    // The base comes first because player_ is used below. The variant has to be saved before it is
    // set to 0, or TearDown would restore the 0.
    void SetUp() override {
        CycleFixture::SetUp();
        saved_stats_ = g_SaveRuntimeState.player.ilka.stats;
        saved_variant_ = g_SaveMetadataWindowIndex;
        g_SaveMetadataWindowIndex = 0;
        Entity_SetActionMode(player_, cycletest::kIdleAction);
        g_BattleModeState = BATTLE_MODE_RUNNING;
    }
    // Undoes SetUp in reverse: the saved globals go back first, then the base fixture is taken
    // down.
    void TearDown() override {
        g_SaveMetadataWindowIndex = saved_variant_;
        g_SaveRuntimeState.player.ilka.stats = saved_stats_;
        CycleFixture::TearDown();
    }

    // Queues the commands in the order given, all aimed at the same actor.
    void Queue(std::initializer_list<int16_t> commands, FieldActor* actor) {
        for (int16_t c : commands) Battle_QueueAction(actor, c);
    }

    // The count of failed escapes sits in bits 25 to 27. Masking after the shift drops the flags
    // above it: a word of 0x30800101 | 5 << 25 gives 5.
    static int32_t Failures(const Combatant& c) { return (c.stateFlags >> 25) & 7; }

    // Kept because the counter-attack test writes levels[0] of these global stats.
    IlkaStatAllocationWords saved_stats_{};
    int32_t saved_variant_ = 0;
};

// ---- The dispatcher ----

TEST_F(DispatchTest, EachCommandRangeGoesToItsPlayer) {
    struct Case {
        int16_t command;
        const char* played;  // the part that plays it, or none
        // A command that a part plays is still current after one step, so the index stays 0; one
        // that no part plays is passed over, leaving 1.
        int index_after;
    };
    // The values sit on both sides of each border: 2 and 3, 386 and 387, 406 and 407. From 407 on,
    // none of the three parts may be called.
    const Case cases[] = {
        {0, "Battle_UpdatePlayerTurn", 0},      {1, "Battle_UpdatePlayerTurn", 0},
        {2, "Battle_UpdatePlayerTurn", 0},      {3, "Battle_ApplyPlayerHit", 0},
        {386, "Battle_ApplyPlayerHit", 0},      {387, "Battle_AdvancePhase", 0},
        {406, "Battle_AdvancePhase", 0},        {407, nullptr, 1},
        {408, nullptr, 1},                      {409, nullptr, 1},
        {1000, nullptr, 1},
    };
    const std::vector<std::string> parts = {"Battle_UpdatePlayerTurn", "Battle_ApplyPlayerHit", "Battle_AdvancePhase"};
    AddEnemies(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The expected indices count from an empty queue, so what the previous case queued has to
        // go first.
        Save_ResetGlobalFlags();
        Entity_SetActionMode(player_, cycletest::kIdleAction);
        player_->motion_x = player_->motion_y = player_->motion_z = 5;
        // The trailing 1 would log Battle_UpdatePlayerTurn if a step ran on past a command without
        // a player. The empty log then shows that one step deals with one command only.
        Queue({c.command, 1}, Enemy(0));
        // Cleared after queueing, so the log holds only what the step itself calls.
        fakes::ClearLog();
        Battle_StepScriptEntry();
        const std::vector<std::string> played = fakes::LogOnly(parts);
        if (c.played) {
            EXPECT_THAT(played, ElementsAre(c.played));
        } else {
            EXPECT_TRUE(played.empty());
        }
        EXPECT_EQ(g_BattleActionIndex, c.index_after);
        // The OR is 0 only if all three are 0. They started at 5, so the step must have stopped
        // the player, whichever command it found.
        EXPECT_EQ(player_->motion_x | player_->motion_y | player_->motion_z, 0);
    }
}

TEST_F(DispatchTest, AnEquipmentChangeStartsItsPoseAndLocksMovement) {
    for (int16_t command : {BATTLE_CMD_WEAPON_CHANGE, BATTLE_CMD_ARMOUR_CHANGE}) {
        SCOPED_TRACE(command);
        Save_ResetGlobalFlags();
        Entity_SetActionMode(player_, cycletest::kIdleAction);
        player_->flags = 0;
        // A lock bit that is already set: 0x11 afterwards shows that the change adds its own bit
        // 0x01 and leaves the others alone. The flags start at 0 for the same reason, so 0x100 can
        // only come from the step.
        g_FieldMoveLock = 0x10;
        Queue({command}, player_);
        Battle_StepScriptEntry();
        EXPECT_EQ(player_->mode, 13);
        EXPECT_EQ(g_FieldMoveLock, 0x11u);
        EXPECT_EQ(player_->flags & 0x100, 0x100u);
        // The command is finished within its own step, but the counters are not reset until the
        // next one finds nothing left to play.
        EXPECT_EQ(g_BattleActionIndex, 1);
        // The queue played out: both counters go back to 0.
        Battle_StepScriptEntry();
        EXPECT_EQ(g_BattleActionIndex, 0);
        EXPECT_EQ(g_BattleActionQueueCount, 0);
    }
}

TEST_F(DispatchTest, QueuedActionsWaitWhileTheHitReactionPlays) {
    AddEnemies(1);
    Queue({1}, Enemy(0));
    // Action modes 0 to 3 hold the queue back and 4 is the first that lets it go on. The one
    // queued command survives the four held steps and is played by the fifth.
    for (uint8_t reaction = 0; reaction <= 3; ++reaction) {
        Entity_SetActionMode(player_, reaction);
        player_->motion_y = 9;
        fakes::ClearLog();
        Battle_StepScriptEntry();
        EXPECT_EQ(CountCalls("Battle_UpdatePlayerTurn"), 0) << int(reaction);
        EXPECT_EQ(player_->motion_y, 0);  // stopped all the same
    }
    Entity_SetActionMode(player_, 4);
    Battle_StepScriptEntry();
    // The log was last cleared in the round for mode 3, which counted 0 calls, so this one call
    // belongs to the step in mode 4.
    EXPECT_EQ(CountCalls("Battle_UpdatePlayerTurn"), 1);
}

TEST_F(DispatchTest, AnEscapeThatSucceedsStartsTheIdleActionAndModeFour) {
    AddEnemies(1, 90);
    core_.identity.rank = 1;
    // The mode expected after the escape. It differs from the starting mode 14, so finding 6
    // proves that the action was changed.
    core_.actionMode12 = 6;
    core_.stateFlags = 5 << 25;  // the sixth attempt always succeeds
    Entity_SetActionMode(player_, 14);
    Queue({BATTLE_CMD_ESCAPE}, player_);
    Battle_StepScriptEntry();
    EXPECT_EQ(g_BattleModeState, BATTLE_MODE_ESCAPE);
    EXPECT_EQ(player_->mode, 6);
    EXPECT_EQ(g_BattleActionIndex, 1);
    EXPECT_EQ(g_BattleSaveOverlayActive, 0);

    // A blocked escape: the message strip shows why and the battle goes on.
    Save_ResetGlobalFlags();
    // The successful escape changed both the action and the battle mode. They are set again
    // because this half checks that a blocked attempt leaves them as they were.
    Entity_SetActionMode(player_, 14);
    g_BattleModeState = BATTLE_MODE_RUNNING;
    enemies_[0].statusFlags2 = 0x40000;
    Queue({BATTLE_CMD_ESCAPE}, player_);
    Battle_StepScriptEntry();
    EXPECT_EQ(g_BattleModeState, BATTLE_MODE_RUNNING);
    EXPECT_EQ(player_->mode, 14);
    EXPECT_EQ(g_BattleActionIndex, 1);
    EXPECT_EQ(g_BattleSaveOverlayActive, 1);
    // Compares the pointer, not the letters. Index 0 is the text variant chosen in SetUp.
    EXPECT_EQ(g_CurItemEffectData, g_EscapeBlockedTexts[0]);
}

// ---- Escape ----

// One escape roll on a battle of three enemies: a living one of level
// `level - d` (which may forbid escape), a weaker living one and a dead one of
// a far higher level that forbids escape (the dead neither count nor block).
TEST_F(DispatchTest, EscapeChancesMatchTheModel) {
    AddEnemies(3);
    // queries[i] and engine[i] belong to the same roll, as both grow once per innermost pass. The
    // 7 * 2 * 6 * 2 * 4 = 672 rolls go to the model in a single call after the loops.
    std::vector<std::string> queries;
    // result is 1 for an escape, 0 for a failed attempt and -1 for an impossible one. rand is the
    // generator state after the roll, so drawing too many or too few numbers shows up even if the
    // outcome agrees.
    struct Engine {
        int32_t result, failures, message;
        uint32_t rand;
    };
    std::vector<Engine> engine;
    // d is the player's level lead over the first enemy: with level 20, d = -3 makes that enemy 23
    // and the weaker one 21, while d = 3 makes them 17 and 15.
    for (int d = -3; d <= 3; ++d)
        for (bool low_hp : {false, true})
            for (int fails = 0; fails <= 5; ++fails)
                for (bool blocked : {false, true})
                    for (uint32_t seed : kSeeds) {
                        const uint8_t level = 20;
                        core_.identity.rank = level;
                        core_.maxHP = 200;
                        core_.curHP = low_hp ? 19 : 20;  // 10 % exactly is not low
                        // Bits outside the failure count that the roll must preserve. Bit 28 lies
                        // directly above the count, so a carry out of the three bits would be
                        // noticed.
                        const int32_t kept = 0x20800101 | int32_t(0x10000000);
                        core_.stateFlags = kept | fails << 25;
                        enemies_[0].identity.rank = uint8_t(level - d);
                        enemies_[0].hpAlive = 5;
                        // The unblocked case sets the neighbouring bit 0x20000 instead of 0, so
                        // that only 0x40000 itself may forbid the escape.
                        enemies_[0].statusFlags2 = blocked ? 0x40000 : 0x20000;
                        enemies_[1].identity.rank = uint8_t(level - d - 2);
                        enemies_[1].hpAlive = 1;
                        enemies_[1].statusFlags2 = 0;
                        enemies_[2].identity.rank = 99;
                        enemies_[2].hpAlive = 0;
                        enemies_[2].statusFlags2 = 0x40000;
                        // Cleared before each roll, because a success shows no message and would
                        // otherwise be judged by the one left from an earlier roll.
                        g_BattleSaveOverlayActive = 0;
                        g_CurItemEffectData = nullptr;
                        // Seeded right before the roll, so the state read afterwards reflects the
                        // roll's own draws and nothing from the setup.
                        Lumo_Srand(seed);
                        Engine e{};
                        e.result = Battle_RollEscapeChance();
                        e.failures = Failures(core_);
                        // Turns the message pointer into a number to compare: 1 blocked, 2 failed,
                        // 0 none, and -1 for a pointer that is none of these.
                        e.message = g_CurItemEffectData == g_EscapeBlockedTexts[0]  ? 1
                                    : g_CurItemEffectData == g_EscapeFailedTexts[0] ? 2
                                    : g_CurItemEffectData == nullptr               ? 0
                                                                                   : -1;
                        e.rand = Lumo_RandState();
                        engine.push_back(e);
                        EXPECT_EQ(core_.stateFlags & ~(7 << 25), kept);
                        EXPECT_EQ(g_BattleSaveOverlayActive, e.message != 0 ? 1 : 0);
                        // Order: seed, level, HP, maximum HP, failures, then level, alive and
                        // forbids for each enemy. The first query is "escape 1 20 20 200 0 23 1 0
                        // 21 1 0 99 0 1".
                        queries.push_back("escape " + std::to_string(seed) + " " + std::to_string(level) + " " +
                                          std::to_string(core_.curHP) + " 200 " + std::to_string(fails) + " " +
                                          std::to_string(level - d) + " 1 " + std::to_string(blocked) + " " +
                                          std::to_string(level - d - 2) + " 1 0 99 0 1");
                    }
    const std::vector<std::string> model = cycletest::AskModel(queries, queries.size());
    // Must stop the test here, as the loop below indexes the model's answers by the engine's
    // count.
    ASSERT_EQ(model.size(), engine.size());
    int mismatches = 0;
    for (size_t i = 0; i < engine.size(); ++i) {
        const Engine& e = engine[i];
        const std::string mine = std::to_string(e.result) + " " + std::to_string(e.failures) + " " +
                                 std::to_string(e.message) + " " + std::to_string(e.rand);
        // Every difference is counted, but only the first five are printed, so one wrong rule does
        // not flood the output with hundreds of rolls.
        if (mine != model[i] && ++mismatches <= 5)
            ADD_FAILURE() << queries[i] << "\n  engine: " << mine << "\n  model:  " << model[i];
    }
    EXPECT_EQ(mismatches, 0) << "of " << engine.size();
}

TEST_F(DispatchTest, EscapeEdgesOfTheRules) {
    AddEnemies(1, 10);
    core_.maxHP = core_.curHP = 100;
    // Two failures at a level advantage of 2: 160 %, whatever the draw.
    core_.identity.rank = 12;
    for (uint32_t seed : kSeeds) {
        // Set anew for each seed, since a roll may change the failure count.
        core_.stateFlags = 2 << 25;
        Lumo_Srand(seed);
        EXPECT_EQ(Battle_RollEscapeChance(), 1) << seed;
    }
    // Five failures: the sixth attempt succeeds even far below the enemy,
    // still drawing one number.
    core_.identity.rank = 1;
    enemies_[0].identity.rank = 90;
    for (uint32_t seed : kSeeds) {
        core_.stateFlags = 5 << 25;
        Lumo_Srand(seed);
        EXPECT_EQ(Battle_RollEscapeChance(), 1) << seed;
        // One step of the generator, wrapping at 32 bits. From seed 1 it gives 1103527590, and a
        // second draw would move the state on from there.
        uint32_t state = seed * 1103515245u + 12345u;
        EXPECT_EQ(Lumo_RandState(), state);
    }
    // A forbidding enemy: every attempt is impossible, and each counts (up to 5).
    enemies_[0].statusFlags2 = 0x40000;
    core_.stateFlags = 0;
    for (int attempt = 1; attempt <= 7; ++attempt) {
        const uint32_t before = Lumo_RandState();
        EXPECT_EQ(Battle_RollEscapeChance(), -1);
        // The count runs 1, 2, 3, 4, 5, 5, 5. Attempts six and seven still return -1, so a
        // forbidding enemy outranks the guaranteed sixth attempt.
        EXPECT_EQ(Failures(core_), attempt < 5 ? attempt : 5);
        EXPECT_EQ(Lumo_RandState(), before);  // no number drawn
    }
}

TEST_F(DispatchTest, EscapeMessagesComeInTheTextVariantInUse) {
    AddEnemies(1, 90);
    core_.identity.rank = 1;
    core_.maxHP = core_.curHP = 100;
    // Variant 1 is the second text of each pair (a mod may replace it).
    g_SaveMetadataWindowIndex = 1;
    bool failed = false;
    // Looks for a seed whose roll fails, since only a failure shows the text wanted here. The
    // count is cleared for each try because five stored failures would guarantee an escape.
    for (uint32_t seed = 1; seed < 50 && !failed; ++seed) {
        core_.stateFlags = 0;
        Lumo_Srand(seed);
        failed = Battle_RollEscapeChance() == 0;
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(g_CurItemEffectData, g_EscapeFailedTexts[1]);
    enemies_[0].statusFlags2 = 0x40000;
    // The message is not cleared in between, so this also shows that a new message replaces the
    // old one.
    Battle_RollEscapeChance();
    EXPECT_EQ(g_CurItemEffectData, g_EscapeBlockedTexts[1]);
    // Game text ends with 0xFF.
    EXPECT_EQ(g_EscapeBlockedTexts[1][13], 0xFF);
    // The index is the length of the text before its end mark; a text of another length needs
    // another index here and above.
    EXPECT_EQ(g_EscapeFailedTexts[1][16], 0xFF);
}

// ---- Counter-attack and first strike ----

TEST_F(DispatchTest, CounterAttackRollsMatchTheModel) {
    AddEnemies(1);
    Weapon(3, 2, 0);
    std::vector<std::string> queries;
    std::vector<std::string> engine;
    for (int d : {-4, -2, -1, 0, 1, 3})
        for (int bonus : {0, 1, 2, 3, 5, 10, 20, 34, 50, 99, 150, 300})
            for (bool alive : {true, false})
                for (uint32_t seed : kSeeds) {
                    const int level = 30;
                    core_.identity.rank = uint8_t(level);
                    enemies_[0].identity.rank = uint8_t(level - d);
                    enemies_[0].hpAlive = alive ? 1 : 0;
                    // The bonus under test is read from the global stats, which the fixture
                    // restores after the test.
                    g_SaveRuntimeState.player.ilka.stats.levels[0] = uint16_t(bonus);
                    Save_ResetGlobalFlags();
                    Lumo_Srand(seed);
                    Battle_RollEnemySpawn(Enemy(0));
                    // A counter-attack is recognised by the queue it fills, so the queue has to be
                    // emptied before each roll. The text is "1" or "0" followed by the generator
                    // state.
                    engine.push_back(std::to_string(g_BattleActionQueueCount > 0) + " " +
                                     std::to_string(Lumo_RandState()));
                    queries.push_back("counter " + std::to_string(seed) + " " + std::to_string(level) + " " +
                                      std::to_string(level - d) + " " + std::to_string(alive) + " " +
                                      std::to_string(bonus));
                }
    const std::vector<std::string> model = cycletest::AskModel(queries, queries.size());
    ASSERT_EQ(model.size(), engine.size());
    int mismatches = 0, countered = 0;
    for (size_t i = 0; i < engine.size(); ++i) {
        countered += engine[i][0] == '1';
        if (engine[i] != model[i] && ++mismatches <= 5)
            ADD_FAILURE() << queries[i] << "\n  engine: " << engine[i] << "\n  model:  " << model[i];
    }
    EXPECT_EQ(mismatches, 0) << "of " << engine.size();
    // Guards against an empty agreement: if no roll ever led to a counter-attack, matching the
    // model would prove little.
    EXPECT_GT(countered, 0);
    // Nothing is rolled for a missing enemy or one without a core.
    const uint32_t before = Lumo_RandState();
    Battle_RollEnemySpawn(nullptr);
    // The enemy stays without its core from here on, so this check has to come after all the
    // rolls.
    Enemy(0)->state = nullptr;
    Battle_RollEnemySpawn(Enemy(0));
    EXPECT_EQ(Lumo_RandState(), before);
}

TEST_F(DispatchTest, FirstStrikeRollsMatchTheModel) {
    std::vector<std::string> queries;
    std::vector<std::string> engine;
    // The same turn word without and with bit 16; the shift binds tighter than the OR, so only
    // that bit is added.
    for (uint32_t turn : {cycletest::TurnWord(3, 1, 0), cycletest::TurnWord(3, 1, 0) | 1u << 16})
        for (int speed : {0, 1, 30, 50, 99, 100, 150})
            for (uint32_t seed : kSeeds) {
                weapon_.turnWord = turn;
                core_.stat22 = uint16_t(speed);
                // Starts from 0, so the gauge value compared with the model is entirely the roll's
                // doing.
                core_.atb = 0;
                Lumo_Srand(seed);
                Battle_CheckDropChance();
                engine.push_back(std::to_string(core_.atb) + " " + std::to_string(Lumo_RandState()));
                queries.push_back("first " + std::to_string(seed) + " " + std::to_string(turn) + " " +
                                  std::to_string(speed));
            }
    const std::vector<std::string> model = cycletest::AskModel(queries, queries.size());
    ASSERT_EQ(model.size(), engine.size());
    for (size_t i = 0; i < engine.size(); ++i) EXPECT_EQ(engine[i], model[i]) << queries[i];
}

TEST_F(DispatchTest, ACounterAttackQueuesTheWeaponsShotsAtItsTarget) {
    AddEnemies(5);
    // Enemy 0: the body of a multi-part enemy; 1 a dead part, 2 a part of
    // another body, 3 a living part, 4 another living part.
    FieldActor* body = Enemy(0);
    body->flags = 0x4000;
    enemies_[0].identity.kind = 3;
    for (int i = 1; i <= 4; ++i) {
        enemies_[i].identity.kind = 1;
        Enemy(i)->parent = body;
    }
    enemies_[1].hpAlive = 0;
    // Leaves enemy 3 as the first part that counts for the body: 1 is dead and 2 now answers to
    // enemy 4.
    Enemy(2)->parent = Enemy(4);
    struct Case {
        const char* name;
        uint32_t flags;     // the attacked actor's entityFlags
        uint8_t persist;    // its deathPersist
        uint32_t turn;      // the weapon
        FieldActor* attacker;
        int expected_target;  // enemy index, or -1 for no counter-attack
        std::vector<int16_t> commands;
    };
    // The expected commands follow the turn word: 3 as first argument gives three single shots and
    // 2 gives two, while a third argument of 1 or 3 gives one command 2, even for a first argument
    // of 6.
    const Case cases[] = {
        {"single shots", 0, 0, cycletest::TurnWord(3, 2, 0), Enemy(4), 4, {1, 1, 1}},
        {"a burst weapon queues one burst", 0, 0, cycletest::TurnWord(3, 2, 1), Enemy(4), 4, {2}},
        {"an every-target weapon too", 0, 0, cycletest::TurnWord(6, 1, 3), Enemy(4), 4, {2}},
        {"the body gives way to its first living part", 0x4000, 0, cycletest::TurnWord(2, 1, 0), body, 3, {1, 1}},
        {"a body without a slot link too", 0x2000, 0, cycletest::TurnWord(2, 1, 0), body, 3, {1, 1}},
        {"an untargetable actor is not attacked", 0x4000, 0, cycletest::TurnWord(2, 1, 0), Enemy(4), -1, {}},
        {"without a slot link it is", 0x2000, 0, cycletest::TurnWord(2, 1, 0), Enemy(4), 4, {1, 1}},
        {"an actor being removed is not", 0x40000000, 0, cycletest::TurnWord(2, 1, 0), Enemy(4), -1, {}},
        {"unless its core persists", 0x40000000, 1, cycletest::TurnWord(2, 1, 0), Enemy(4), 4, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Save_ResetGlobalFlags();
        // Slot 2 is what each queued entry must carry as its actionGeneration.
        g_BattleActiveTurnSlot = 2;
        weapon_.turnWord = c.turn;
        weapon_.animMode[1] = 7;
        c.attacker->flags = c.flags;
        // The persist value belongs in the attacker's own core: that of enemy 0 for the body,
        // otherwise that of enemy 4.
        enemies_[c.attacker == body ? 0 : 4].deathPersist = c.persist;
        core_.stateFlags = 0;
        core_.atb = 1234;
        // Set beforehand, because the pending hit has to be cleared even when no counter-attack
        // follows.
        g_BattleHitPending = 1;
        fakes::ClearLog();
        Battle_SetupEntityTarget(c.attacker);
        EXPECT_EQ(g_BattleHitPending, 0);
        EXPECT_EQ(g_BattleActionAnimModes[1], 7);
        EXPECT_EQ(core_.atb, 1234);  // the gauge is not touched
        EXPECT_EQ(QueuedCommands(), c.commands);
        // Where -1 is expected the queue is empty and the loop body does not run, so Enemy(-1) is
        // not asked for.
        for (FieldActor* a : QueuedActors()) EXPECT_EQ(a, Enemy(c.expected_target));
        for (int i = 0; i < g_BattleActionQueueCount; ++i) EXPECT_EQ(g_BattleActionQueue[i].actionGeneration, 2);
        const bool queued = c.expected_target >= 0;
        // A queued counter-attack leaves no actions remaining; without one the count is the
        // weapon's full number.
        EXPECT_EQ(g_BattleRemainingActions, queued ? 0 : BattleTurnActions(weapon_));
        EXPECT_EQ(CountCalls("Battle_DispatchEntityEffect"), queued ? 1 : 0);
        EXPECT_EQ((core_.stateFlags & COMBATANT_FRESH_ACTION) != 0, queued);
        // The body and enemy 4 serve in several cases, so flags left set would reach a later case
        // in which the actor is only a bystander.
        c.attacker->flags = 0;
    }
    // A body whose parts are all dead is not attacked.
    enemies_[3].hpAlive = enemies_[4].hpAlive = 0;
    // The flag has to be set again because the loop cleared it. Enemy 2 cannot stand in as a
    // target, as its parent is enemy 4 and not this body.
    body->flags = 0x4000;
    Save_ResetGlobalFlags();
    Battle_SetupEntityTarget(body);
    EXPECT_EQ(g_BattleActionQueueCount, 0);
}

}  // namespace
