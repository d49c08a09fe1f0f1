// The command cycle of mode 1 driven frame by frame through its buttons and
// menu results: target choice, cancel and back, items and powers, equipment
// changes and escape, the commit, the queue's bound and flush, and the
// queries the menus ask before they take input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cycle_fixture.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "libetc/libetc.h"
#include "menu/save_state.h"

namespace {

using cycletest::CycleFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Newly pressed button bits as Frame takes them. Several buttons in one frame are ORed together,
// as in kCancel | kConfirm.
constexpr uint32_t kConfirm = 0x200, kBack = 0x400, kCancel = 0x2000, kItem = 0x80;
// What one frame returns: kOpen while commands are still being chosen, kClosed once the cycle has
// ended, either by committing the queue or by backing out with the gauge still full.
constexpr int32_t kOpen = BATTLE_MODE_COMMAND, kClosed = BATTLE_MODE_RUNNING;

// The console generator's next value from `state`, for the random targets.
int32_t NextRand(uint32_t& state) {
    // The caller keeps the state, so starting it at the value given to Lumo_Srand and calling once
    // per engine draw, in the same order, replays the engine's sequence. The unsigned product
    // wraps modulo 2^32, which the generator relies on.
    state = state * 1103515245u + 12345u;
    // Bits 16 to 30 of the state, so the result lies in 0 to 32767 and is never negative; a modulo
    // by the target count is therefore a valid list index.
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
}

// Adds nothing to the fixture. Weapon has to come before OpenMenu in a test, because Battle_Init
// copies the slot count and the shots of the first command out of the weapon.
class CycleTest : public CycleFixture {};

// Slots count down: 2 while the first command takes its three shots, 1 for the second, 0 when
// nothing is left to choose. Reaching 0 by a confirm does not close the menu yet; the following
// frame commits.
TEST_F(CycleTest, ThreeShotsAndTwoSlotsAskForSixTargetsThenEmptyTheGauge) {
    Weapon(3, 2, 0);
    AddEnemies(3);
    Targets({0, 1, 2});
    OpenMenu();
    const int picks[6] = {2, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
        // Set before the frame because the fake target cycle copies it to g_BattleTargetIndex
        // during the frame, and the confirm of that same frame takes the target found there.
        cycle_index_ = picks[i];
        ASSERT_EQ(Frame(kConfirm), kOpen) << "confirm " << i;
        EXPECT_EQ(core_.atb, kBattleGaugeFull) << "confirm " << i;
    }
    EXPECT_EQ(g_BattleActiveTurnSlot, 0);
    EXPECT_THAT(QueuedActors(), ElementsAre(Enemy(2), Enemy(0), Enemy(1), Enemy(1), Enemy(1), Enemy(0)));
    std::vector<int16_t> generations;
    for (int i = 0; i < 6; ++i) generations.push_back(g_BattleActionQueue[i].actionGeneration);
    // An entry's generation is the slot number that was active when it was queued, so three shots
    // in slot 2 and three in slot 1 give 2, 2, 2, 1, 1, 1. Back relies on this number to tell
    // commands apart.
    EXPECT_THAT(generations, ElementsAre(2, 2, 2, 1, 1, 1));
    EXPECT_THAT(QueuedCommands(), ElementsAre(1, 1, 1, 1, 1, 1));

    // Drops the cues and calls of the six confirms, so that the counts below belong to the
    // committing frame alone.
    played_.clear();
    fakes::ClearLog();
    EXPECT_EQ(Frame(0), kClosed);
    EXPECT_EQ(core_.atb, 0);
    EXPECT_TRUE(core_.stateFlags & COMBATANT_FRESH_ACTION);
    EXPECT_EQ(g_BattleRemainingActions, 0);
    EXPECT_EQ(CountCalls("Battle_DispatchEntityEffect"), 1);
    EXPECT_EQ(CountCalls("BattleCmd_ResetTableCursor"), 1);
    EXPECT_EQ(CountCalls("Battle_MarkActiveEntities(0)"), 1);  // the highlight ends
    EXPECT_THAT(played_, ElementsAre(1100));
}

// With one slot, cancel takes the slot number from 1 to 0 and the commit follows in the same
// frame, unlike a confirm, which leaves it to the next. g_BattleSlotCancelPending records that the
// slot was given up with nothing queued: 1 in the first half, 0 when a shot was already in it.
TEST_F(CycleTest, CancelOnTheLastSlotCommitsWhateverIsQueuedEvenNothing) {
    Weapon(2, 1, 0);
    AddEnemies(1);
    Targets({0});
    OpenMenu();
    EXPECT_EQ(Frame(kCancel), kClosed);
    EXPECT_EQ(g_BattleActionQueueCount, 0);
    EXPECT_EQ(core_.atb, 0);  // the gauge empties for nothing
    EXPECT_TRUE(core_.stateFlags & COMBATANT_FRESH_ACTION);
    EXPECT_EQ(g_BattleSlotCancelPending, 1);
    EXPECT_EQ(CountCalls("Battle_DispatchEntityEffect"), 0);
    EXPECT_THAT(played_, ElementsAre(1100));

    // With a shot assigned the cancel commits that shot.
    core_.stateFlags = 0;
    // Refills the gauge and clears the pending cancel through Battle_Init, so the 0 values checked
    // below come from the second commit and are not left from the first.
    OpenMenu();
    Frame(kConfirm);
    EXPECT_EQ(Frame(kCancel), kClosed);
    EXPECT_THAT(QueuedCommands(), ElementsAre(1));
    EXPECT_EQ(g_BattleSlotCancelPending, 0);
    EXPECT_EQ(core_.atb, 0);
    EXPECT_EQ(CountCalls("Battle_DispatchEntityEffect"), 1);
}

// Cancel takes precedence over the other buttons of its frame. The shot already queued in slot 3
// stays, the slot drops to 2 and the shot counter, at 1 after the confirm, is loaded again with
// the weapon's 2.
TEST_F(CycleTest, ACancelledFrameIgnoresConfirmItemAndBack) {
    Weapon(2, 3, 0);
    AddEnemies(2);
    Targets({0, 1});
    OpenMenu();
    Frame(kConfirm);
    EXPECT_EQ(Frame(kCancel | kConfirm | kItem | kBack), kOpen);
    EXPECT_THAT(QueuedCommands(), ElementsAre(1));
    EXPECT_EQ(g_BattleActiveTurnSlot, 2);
    EXPECT_EQ(g_BattleRemainingActions, 2);  // the next command's shots
    EXPECT_EQ(g_BattleItemMenuState, 0);
    EXPECT_EQ(CountCalls("Battle_CycleTarget(0)"), 2);  // the target cycle still runs
    EXPECT_THAT(played_, ElementsAre(1100, 1100));

    // An open mode-1 widget (a question over the menu) takes the cancel itself.
    widget_open_ = true;
    // Same button and same state as a frame that would give up slot 2, but with the widget open
    // the slot number does not move.
    EXPECT_EQ(Frame(kCancel), kOpen);
    EXPECT_EQ(g_BattleActiveTurnSlot, 2);
}

// The menu result 21 arrives in the same frame as the cancel and would otherwise queue an item.
// The cancel wins: the list closes, slot 2 is given up empty and the cycle goes on with slot 1.
TEST_F(CycleTest, CancelInTheItemListClosesItGivesUpTheSlotAndReturnsToShots) {
    Weapon(2, 2, 0);
    AddEnemies(1);
    Targets({0});
    OpenMenu(1);  // opened with the item button
    EXPECT_EQ(Frame(kCancel, 21), kOpen);
    EXPECT_EQ(CountCalls("MenuWidget_InitPool"), 1);
    EXPECT_EQ(g_BattleItemMenuState, 0);
    EXPECT_EQ(g_BattleActiveTurnSlot, 1);
    EXPECT_EQ(g_BattleActionQueueCount, 0);  // the menu's result is not taken
    EXPECT_EQ(g_BattleSlotCancelPending, 1);
    // The next command's targets are chosen as usual.
    Frame(kConfirm);
    EXPECT_THAT(QueuedCommands(), ElementsAre(1));
    // Generation 1 although this is the first entry in the queue: the number follows the slot, not
    // the position, and slot 2 was given up without an entry.
    EXPECT_EQ(g_BattleActionQueue[0].actionGeneration, 1);
}

// The way out that costs nothing. Unlike a cancel on the last slot, it leaves the gauge and the
// fresh-action flag alone, does not reset the table cursor and plays cue 1101 instead of 1100.
TEST_F(CycleTest, BackWithAnEmptyQueueClosesTheMenuAndLeavesTheGaugeFull) {
    Weapon(3, 2, 0);
    AddEnemies(2);
    Targets({0, 1});
    OpenMenu();
    EXPECT_EQ(Frame(kBack), kClosed);
    EXPECT_EQ(core_.atb, kBattleGaugeFull);
    EXPECT_FALSE(core_.stateFlags & COMBATANT_FRESH_ACTION);
    EXPECT_EQ(CountCalls("BattleCmd_ResetTableCursor"), 0);
    EXPECT_EQ(CountCalls("Battle_MarkActiveEntities(0)"), 1);
    EXPECT_THAT(played_, ElementsAre(1101));
}

// A burst queues its shots plus half of them, rounded down: 10 + 5 = 15 here, 15 + 7 = 22 and 7 +
// 3 = 10 in the tests of the queue's bound. One confirm uses the whole slot.
TEST_F(CycleTest, ABurstOfTenShotsQueuesFifteenAtRandomTargets) {
    Weapon(10, 1, 1);
    AddEnemies(4);
    Targets({3, 1, 0, 2});
    OpenMenu();
    uint32_t state = 0x1234567u;
    Lumo_Srand(state);
    EXPECT_EQ(Frame(kConfirm), kOpen);
    ASSERT_EQ(g_BattleActionQueueCount, 15);
    for (int i = 0; i < 15; ++i) {
        // One draw per shot, reduced modulo the 4 targets. The index goes through the target list,
        // whose order 3, 1, 0, 2 differs from the pool's, so picking by pool order would fail.
        EXPECT_EQ(g_BattleActionQueue[i].actor, g_BattleTargetList[NextRand(state) % 4].actor) << i;
        EXPECT_EQ(g_BattleActionQueue[i].command, BATTLE_CMD_BURST_SHOT) << i;
    }
    EXPECT_EQ(g_BattleActiveTurnSlot, 0);
    EXPECT_EQ(Frame(0), kClosed);
    // One call over both frames: the closing frame commits without running the target cycle again.
    EXPECT_EQ(CountCalls("Battle_CycleTarget(1)"), 1);
}

// The number of entries comes from the target list and not from the weapon's 4 shots: three
// targets give three entries of command 2, and a single confirm moves the slot from 2 to 1.
TEST_F(CycleTest, EveryTargetWeaponQueuesOneShotPerTargetInListOrder) {
    Weapon(4, 2, 3);
    AddEnemies(3);
    Targets({2, 0, 1});
    OpenMenu();
    Frame(kConfirm);
    EXPECT_THAT(QueuedActors(), ElementsAre(Enemy(2), Enemy(0), Enemy(1)));
    EXPECT_THAT(QueuedCommands(), ElementsAre(2, 2, 2));
    EXPECT_EQ(g_BattleActiveTurnSlot, 1);
    EXPECT_EQ(CountCalls("Battle_CycleTarget(2)"), 1);
    // Thrown weapons show their own overlay whatever their mode.
    Weapon(4, 2, 3, 8);
    // The weapon is swapped while the menu is open and the next frame already asks for overlay 3,
    // so the cycle looks at the weapon each frame and not just in Battle_Init.
    Frame(0);
    EXPECT_EQ(CountCalls("Battle_CycleTarget(3)"), 1);
}

// Back removes the entries whose generation is the current slot. If there are none, it reopens the
// slot above and empties that one, unless the cancel flag is set: then the slot above was given up
// empty, so it is reopened and the queue is left alone. The second and fourth cases both press
// back in a slot without entries, and the flag alone separates them.
TEST_F(CycleTest, BackUndoesByGenerationAndHonoursAnEmptyCancelledCommand) {
    struct Case {
        const char* name;
        std::vector<uint32_t> presses;
        int slot;
        std::vector<int16_t> generations;  // of the entries still queued
        int shots;
    };
    const Case cases[] = {
        // Two shots of the first command, then back: both go.
        {"partial command", {kConfirm, kConfirm, kBack}, 3, {}, 3},
        // A whole first command, then back: it is reopened and emptied.
        {"whole command", {kConfirm, kConfirm, kConfirm, kBack}, 3, {}, 3},
        // A whole command, one shot of the next, back: only the one shot goes.
        {"one shot of the next", {kConfirm, kConfirm, kConfirm, kConfirm, kBack}, 2, {3, 3, 3}, 3},
        // A whole command, the next given up empty by cancel, back: the
        // cancelled command comes back and the first stays queued.
        {"after an empty cancel", {kConfirm, kConfirm, kConfirm, kCancel, kBack}, 2, {3, 3, 3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapon(3, 3, 0);
        AddEnemies(1);
        Targets({0});
        // Zeroes the queue count and the slot left by the previous case, before OpenMenu loads
        // them from the weapon.
        Save_ResetGlobalFlags();
        OpenMenu();
        for (uint32_t p : c.presses) ASSERT_EQ(Frame(p), kOpen);
        EXPECT_EQ(g_BattleActiveTurnSlot, c.slot);
        std::vector<int16_t> generations;
        for (int i = 0; i < g_BattleActionQueueCount; ++i) generations.push_back(g_BattleActionQueue[i].actionGeneration);
        EXPECT_EQ(generations, c.generations);
        EXPECT_EQ(g_BattleRemainingActions, c.shots);
        EXPECT_EQ(g_BattleSlotCancelPending, 0);
        // Whatever the current slot queued before is cleared past the count.
        for (int i = 0; i < kBattleQueueEntries; ++i)
            EXPECT_NE(g_BattleActionQueue[i].actionGeneration, g_BattleActiveTurnSlot) << i;
    }
}

// An item command is the item number plus 3, so item 18 arrives as 21, and result 0 means nothing
// was chosen this frame. The item is queued on the player and takes a whole slot, whatever the
// weapon's shots.
TEST_F(CycleTest, AnItemFromTheMenuUsesASlotAndBackGivesItBack) {
    Weapon(2, 2, 0);
    AddEnemies(1);
    Targets({0});
    OpenMenu();
    EXPECT_EQ(Frame(kItem), kOpen);
    EXPECT_EQ(g_BattleItemMenuState, 1);
    EXPECT_EQ(CountCalls("Inv_OpenIlkaItemList(1)"), 1);
    EXPECT_EQ(CountCalls("Render_BeginSceneLoad"), 1);
    EXPECT_EQ(Frame(0, 0), kOpen);  // nothing chosen yet
    EXPECT_EQ(g_BattleItemMenuState, 1);
    EXPECT_EQ(Frame(0, 3 + 18), kOpen);
    EXPECT_EQ(g_BattleItemMenuState, 0);
    EXPECT_EQ(g_BattleActionQueue[0].actor, player_);
    EXPECT_EQ(g_BattleActionQueue[0].command, 21);
    EXPECT_EQ(g_BattleActionQueue[0].actionGeneration, 2);
    EXPECT_EQ(g_BattleActiveTurnSlot, 1);
    // The pending command stays set after the item is queued and the menu closed.
    EXPECT_EQ(g_BattlePendingCommand, 21);

    fakes::ClearLog();
    EXPECT_EQ(Frame(kBack), kOpen);
    EXPECT_EQ(g_BattleActionQueueCount, 0);
    EXPECT_EQ(g_BattleActiveTurnSlot, 2);
    EXPECT_EQ(CountCalls("BattleCmd_UndoPending"), 1);  // the item returns to the bag
    EXPECT_EQ(g_BattleActionQueue[0].command, 0);
    // ClearLog does not touch played_, so this covers the whole test: the item button, the choice
    // and the back. The frame with result 0 plays nothing.
    EXPECT_THAT(played_, ElementsAre(1100, 1100, 1101));
}

// Choosing such a power moves the menu to state 2 without queueing anything or using a slot. The
// power waits in g_BattlePendingCommand, and its own target cycle mode, 4 to 7, replaces the
// weapon's. The confirm then queues one entry with the chosen target and uses the slot, although
// the weapon has two shots.
TEST_F(CycleTest, APowerThatNeedsATargetWaitsForItThenBackUndoesItsEnergy) {
    Weapon(2, 2, 0);
    AddEnemies(2);
    Targets({0, 1});
    const struct {
        int16_t power;
        int8_t cycle_mode;
    } powers[] = {{393, 4}, {394, 5}, {395, 6}, {397, 7}};
    for (const auto& p : powers) {
        SCOPED_TRACE(p.power);
        Save_ResetGlobalFlags();
        OpenMenu(1);
        EXPECT_EQ(Frame(0, p.power), kOpen);
        EXPECT_EQ(g_BattleItemMenuState, 2);
        EXPECT_EQ(g_BattleTargetCycleMode, p.cycle_mode);
        EXPECT_EQ(g_BattlePendingCommand, p.power);
        EXPECT_EQ(g_BattleActionQueueCount, 0);
        cycle_index_ = 1;
        EXPECT_EQ(Frame(kConfirm), kOpen);
        EXPECT_EQ(CountCalls("Battle_CycleTarget(" + std::to_string(p.cycle_mode) + ")"), 1);
        EXPECT_EQ(g_BattleItemMenuState, 0);
        EXPECT_EQ(g_BattleTargetCycleMode, 0);
        EXPECT_THAT(QueuedActors(), ElementsAre(Enemy(1)));
        EXPECT_THAT(QueuedCommands(), ElementsAre(p.power));
        EXPECT_EQ(g_BattleActiveTurnSlot, 1);
    }
    // Back while choosing the target: the reserved energy comes back and no
    // slot is used.
    Save_ResetGlobalFlags();
    OpenMenu(1);
    Frame(0, 394);
    fakes::ClearLog();
    EXPECT_EQ(Frame(kBack), kOpen);
    EXPECT_EQ(CountCalls("BattleCmd_UndoPending"), 1);
    EXPECT_EQ(g_BattleItemMenuState, 0);
    EXPECT_EQ(g_BattleTargetCycleMode, 0);
    // cycle_index_ is still 1 from the loop, so a 0 here shows that backing out leaves no index
    // chosen by the target cycle.
    EXPECT_EQ(g_BattleTargetIndex, 0);
    EXPECT_EQ(g_BattleActiveTurnSlot, 2);
    EXPECT_EQ(g_BattleActionQueueCount, 0);
}

// Seven entries but one slot: the slot goes from 2 to 1 however many are queued. The draws are
// taken modulo the target count, so an empty list has to be turned away before the first draw.
TEST_F(CycleTest, TheTransformationQueuesSevenRandomTargetsOrNothingWithoutTargets) {
    Weapon(2, 2, 0);
    AddEnemies(3);
    Targets({0, 1, 2});
    OpenMenu(1);
    g_IlkaActionStep = 6;
    uint32_t state = 77;
    Lumo_Srand(state);
    EXPECT_EQ(Frame(0, BATTLE_CMD_POWER_TRANSFORM), kOpen);
    ASSERT_EQ(g_BattleActionQueueCount, 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(g_BattleActionQueue[i].actor, g_BattleTargetList[NextRand(state) % 3].actor) << i;
        EXPECT_EQ(g_BattleActionQueue[i].command, BATTLE_CMD_POWER_TRANSFORM);
    }
    EXPECT_EQ(g_IlkaActionStep, 0);
    EXPECT_EQ(g_BattleActiveTurnSlot, 1);

    // No target: nothing is queued, the slot stays and the energy the power
    // reserved comes back (a draw modulo 0 before).
    Save_ResetGlobalFlags();
    Targets({});
    OpenMenu(1);
    // Set again because the first half brought it to 0; reading 6 afterwards shows that the
    // refused power did not touch it.
    g_IlkaActionStep = 6;
    EXPECT_EQ(Frame(0, BATTLE_CMD_POWER_TRANSFORM), kOpen);
    EXPECT_EQ(g_BattleActionQueueCount, 0);
    EXPECT_EQ(g_BattleActiveTurnSlot, 2);
    EXPECT_EQ(g_BattleItemMenuState, 0);
    EXPECT_EQ(g_IlkaActionStep, 6);
    EXPECT_EQ(CountCalls("BattleCmd_UndoPending"), 1);
    EXPECT_THAT(played_, ElementsAre(1101));
}

// These commands set the slot to 0 even though one is still free, and commit in the frame that
// delivers them. Shots queued earlier stay in front: two entries of generation 3, then the command
// with generation 2 on the player. In the table, 600 ends the cycle just as the escape does,
// without any of the followed calls.
TEST_F(CycleTest, EquipmentChangesAndEscapeEndTheCycleAtOnce) {
    struct Case {
        int16_t command;
        std::vector<std::string> calls;
        uint8_t idle;
    };
    const Case cases[] = {
        {BATTLE_CMD_WEAPON_CHANGE, {"Battle_CopyPadStateToRecord", "Battle_SetupEnemyAnims"}, 13},
        {BATTLE_CMD_ARMOUR_CHANGE, {"Battle_SyncEnemyAttributes"}, cycletest::kIdleAction},
        {BATTLE_CMD_ESCAPE, {}, cycletest::kIdleAction},
        {600, {}, cycletest::kIdleAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Weapon(2, 3, 0);
        AddEnemies(1);
        Targets({0});
        // The weapon change leaves 13 here, so the idle action is put back before the next case.
        core_.actionMode12 = cycletest::kIdleAction;
        core_.stateFlags = 0;
        Save_ResetGlobalFlags();
        OpenMenu();
        Frame(kConfirm);  // a first command of two shots
        Frame(kConfirm);
        Frame(kItem);
        fakes::ClearLog();
        played_.clear();
        EXPECT_EQ(Frame(0, c.command), kClosed);
        EXPECT_THAT(QueuedCommands(), ElementsAre(1, 1, c.command));
        EXPECT_EQ(g_BattleActionQueue[2].actor, player_);
        EXPECT_EQ(g_BattleActionQueue[2].actionGeneration, 2);
        EXPECT_EQ(g_BattleActiveTurnSlot, 0);
        EXPECT_EQ(g_BattleItemMenuState, 0);
        EXPECT_EQ(core_.atb, 0);
        EXPECT_EQ(core_.actionMode12, c.idle);
        // Compared in order: for a weapon change the copy has to come before the animation setup.
        EXPECT_THAT(fakes::LogOnly({"Battle_CopyPadStateToRecord", "Battle_SetupEnemyAnims",
                                    "Battle_SyncEnemyAttributes"}),
                    ElementsAreArray(c.calls));
        // Committed without the target handling: the highlight is left and
        // only the command's own cue plays.
        EXPECT_EQ(CountCalls("Battle_MarkActiveEntities(0)"), 0);
        EXPECT_EQ(CountCalls("BattleCmd_ResetTableCursor"), 1);
        EXPECT_THAT(played_, ElementsAre(1100));
    }
}

// Freezing depends on the first command and on the player's action: 21 freezes in action 4 but not
// in action 3, while 1, 2, 407 and 409 do not freeze in these rows. The effects look further than
// the first entry: 390 holds them back in second place too, so {21, 390} starts none where {21, 1}
// does. An empty queue does neither.
TEST_F(CycleTest, CommitFreezesScriptsAndStartsEffectsByTheFirstCommand) {
    struct Case {
        std::vector<int16_t> commands;
        uint8_t player_action;
        bool frozen;
        bool effects;
    };
    const Case cases[] = {
        {{}, 4, false, false},
        {{1, 1}, 4, false, true},
        {{2}, 2, false, true},
        {{21, 1}, 4, true, true},
        {{21, 1}, 3, false, true},
        {{386, 1}, 14, true, true},
        {{390, 1}, 4, true, false},
        {{406, 406}, 5, true, false},
        {{407, 1}, 4, false, false},
        {{409, 2}, 4, false, true},
        {{21, 390}, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.commands) + " action " + std::to_string(c.player_action));
        Weapon(2, 1, 0);
        // Clears the freeze bit a previous row may have set; otherwise a row that expects no
        // freeze would fail.
        g_GameStateBlock.flags = GSB_BATTLE;
        OpenMenu();
        // Written after OpenMenu, which puts the player in its idle action and would overwrite it.
        player_->mode = c.player_action;
        for (size_t i = 0; i < c.commands.size(); ++i) {
            g_BattleActionQueue[i].command = c.commands[i];
            g_BattleActionQueue[i].actor = player_;
        }
        g_BattleActionQueueCount = static_cast<uint8_t>(c.commands.size());
        // Slot 0 means that nothing is left to choose, so the next frame commits the hand-filled
        // queue without any button.
        g_BattleActiveTurnSlot = 0;
        g_BattleGaugeCapLatch = 1;
        EXPECT_EQ(Frame(0), kClosed);
        EXPECT_EQ((g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN) != 0, c.frozen);
        EXPECT_EQ(CountCalls("Battle_DispatchEntityEffect"), c.effects ? 1 : 0);
        EXPECT_EQ(g_BattleGaugeCapLatch, 0);
        EXPECT_EQ(core_.atb, 0);
    }
}

TEST_F(CycleTest, InitPreparesTheCycleFromTheWeapon) {
    Weapon(7, 2, 0);
    weapon_.animMode[0] = 5;
    weapon_.animMode[3] = 9;
    // The last of the 45 entries, beyond any count in use, to show that Battle_Init clears the
    // whole array and not just the queued part.
    g_BattleActionQueue[44] = BattleInitSlot{player_, 5, 2, {}};
    g_BattleTargetIndex = 3;
    g_BattleTargetCycleMode = 4;
    g_BattleHitPending = 1;
    g_BattleSlotCancelPending = 1;
    g_BattleSaveOverlayActive = 2;
    g_BattleScanPanel.state = 0x3FF;
    g_BattleAttackPmSlot = g_BattleImpactPmSlot = g_BattleEffectPmSlot = g_BattleAilmentPmSlot = 2;
    // Called directly because OpenMenu clears the call log afterwards, which would lose the
    // Battle_InitFadeVars call counted below.
    Battle_Init();
    EXPECT_EQ(g_BattleActionQueue[44].actor, nullptr);
    EXPECT_EQ(g_BattleActionQueue[44].command, 0);
    EXPECT_EQ(g_BattleActionQueue[44].actionGeneration, 0);
    EXPECT_EQ(g_BattleActiveTurnSlot, 2);
    EXPECT_EQ(g_BattleRemainingActions, 7);
    EXPECT_THAT(g_BattleActionAnimModes, ElementsAre(5, 0, 0, 9));
    EXPECT_EQ(g_BattleTargetIndex, 0);
    EXPECT_EQ(g_BattleTargetCycleMode, 0);
    EXPECT_EQ(g_BattleHitPending, 0);
    EXPECT_EQ(g_BattleSlotCancelPending, 0);
    EXPECT_EQ(g_BattleSaveOverlayActive, 0);
    // From 0x3FF to 0xFF: the bits above the low byte are gone.
    EXPECT_EQ(g_BattleScanPanel.state, 0xFFu);
    EXPECT_EQ(g_BattleAttackPmSlot, -1);
    EXPECT_EQ(g_BattleImpactPmSlot, -1);
    EXPECT_EQ(g_BattleEffectPmSlot, -1);
    EXPECT_EQ(g_BattleAilmentPmSlot, -1);
    EXPECT_EQ(CountCalls("Battle_InitFadeVars"), 1);
}

// ---- The queue's bound ----

std::vector<std::string> QueueWarnings() {
    std::vector<std::string> out;
    for (const std::string& s : fakes::CallLog())
        if (s.rfind("W battle action queue full", 0) == 0) out.push_back(s);
    return out;
}

// Two bursts fill entries 0 to 43. The third finds room for one shot, in entry 44, and its other
// 21 are dropped with a single warning. The slots count down all the same, so the cycle still
// closes and commits.
TEST_F(CycleTest, AFullQueueKeepsFortyFiveEntriesAndWarnsOncePerBattle) {
    // Three bursts of 22 shots: 66 appends.
    Weapon(15, 3, 1);
    AddEnemies(2);
    Targets({0, 1});
    OpenMenu();
    for (int i = 0; i < 3; ++i) Frame(kConfirm);
    EXPECT_EQ(g_BattleActionQueueCount, kBattleQueueEntries);
    EXPECT_THAT(QueueWarnings(),
                ElementsAre("W battle action queue full (45 entries): command 2 dropped, and any further this battle"));
    EXPECT_EQ(g_BattleActionQueue[44].actionGeneration, 1);
    EXPECT_EQ(Frame(0), kClosed);
    EXPECT_EQ(CountCalls("Battle_DispatchEntityEffect"), 1);

    // A counter-attack against the full queue drops too, silently this battle.
    fakes::ClearLog();
    Weapon(5, 3, 0);
    Battle_SetupEntityTarget(Enemy(0));
    EXPECT_EQ(g_BattleActionQueueCount, kBattleQueueEntries);
    EXPECT_TRUE(QueueWarnings().empty());

    // The next battle reports again.
    Save_ResetGlobalFlags();
    // Set after the reset, which zeroes the count and also allows the warning again.
    // Battle_QueueAction returns 0 for a dropped command, and of the two drops just the first is
    // reported.
    g_BattleActionQueueCount = kBattleQueueEntries;
    EXPECT_EQ(Battle_QueueAction(player_, 3), 0);
    EXPECT_EQ(Battle_QueueAction(player_, 3), 0);
    EXPECT_EQ(QueueWarnings().size(), 1u);
}

// A burst or every-target command that the full queue cut short queued fewer
// entries than its formula says; back takes only what it queued, never the
// earlier commands' entries before it.
TEST_F(CycleTest, BackAfterABurstTheFullQueueCutShortKeepsTheEarlierCommands) {
    // The first row traced: 7 shots make a burst of 10, but 40 entries leave room for 5, giving
    // 45. Back has to return to 40; subtracting the full 10 would leave 35 and lose five shots of
    // slot 3. In the third row nothing fits, so back reopens slot 2 and removes no entry.
    struct Case {
        const char* name;
        uint32_t actions, mode;
        int targets;
        int earlier;  // entries of the first command already queued
        int queued;   // entries the second command finds room for
    };
    const Case cases[] = {
        {"a burst of ten cut to five", 7, 1, 2, 40, 5},
        {"seven targets cut to three", 4, 3, 7, 42, 3},
        {"a burst the full queue took nothing of", 7, 1, 2, 45, 0},
        {"a whole burst", 2, 1, 2, 10, 3},
        {"every target, all queued", 4, 3, 7, 20, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Weapon(c.actions, 3, c.mode);
        AddEnemies(7);
        std::vector<int> all;
        for (int i = 0; i < c.targets; ++i) all.push_back(i);
        // Empties the list first. The entries are then written by hand, since Targets takes an
        // initializer list and the number of targets is known just at run time.
        Targets({});
        for (int i : all) g_BattleTargetList[i].actor = Enemy(i);
        g_BattleTargetCount = c.targets;
        Save_ResetGlobalFlags();
        OpenMenu();
        // The first command (slot 3) is queued whole: shots at enemy 6.
        for (int i = 0; i < c.earlier; ++i) g_BattleActionQueue[i] = BattleInitSlot{Enemy(6), 2, 3, {}};
        g_BattleActionQueueCount = static_cast<uint8_t>(c.earlier);
        // OpenMenu loaded slot 3 from the weapon; 2 makes the hand-filled entries of generation 3
        // an earlier, finished command.
        g_BattleActiveTurnSlot = 2;

        EXPECT_EQ(Frame(kConfirm), kOpen);
        EXPECT_EQ(int(g_BattleActionQueueCount), c.earlier + c.queued);
        EXPECT_EQ(g_BattleActiveTurnSlot, 1);
        EXPECT_EQ(Frame(kBack), kOpen);

        EXPECT_EQ(g_BattleActiveTurnSlot, 2);
        EXPECT_EQ(int(g_BattleActionQueueCount), c.earlier);
        for (int i = 0; i < c.earlier; ++i) {
            EXPECT_EQ(g_BattleActionQueue[i].actor, Enemy(6)) << i;
            EXPECT_EQ(g_BattleActionQueue[i].command, 2) << i;
            EXPECT_EQ(g_BattleActionQueue[i].actionGeneration, 3) << i;
        }
        EXPECT_EQ(g_BattleRemainingActions, c.actions);
    }
}

// ---- Flush and reset ----

TEST_F(CycleTest, FlushGivesQueuedItemsNotYetPlayedBackAndEmptiesTheQueue) {
    // The fixture keeps no copy of this state, so the test saves it here and puts it back at its
    // end.
    SaveRuntimeState saved;
    std::memcpy(&saved, &g_SaveRuntimeState, sizeof saved);
    std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
    g_SaveRuntimeState.player.ilka.inventory_slot_count = 10;
    g_SaveRuntimeState.player.ilka.equipped_weapon_slot = -1;
    g_SaveRuntimeState.player.ilka.equipped_armor_slot = -1;
    Inv_ResetActiveList();
    // The entries behind the three item commands below: instances 257, 258 and 261.
    for (int k : {1, 2, 5}) g_SaveRuntimeState.player.runtime.inventory.equipment[k].iconId = 1;

    // Equipment instances 256 + k as item commands 259 + k.
    const int16_t commands[] = {3 + 257, 1, 3 + 258, 390, 3 + 261, 409};
    for (int i = 0; i < 6; ++i) g_BattleActionQueue[i] = BattleInitSlot{player_, commands[i], 1, {}};
    g_BattleActionQueueCount = 6;
    g_BattleActionIndex = 1;  // the first item has been used
    g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
    Battle_FlushScriptSounds();
    EXPECT_EQ(g_BattleActionQueueCount, 0);
    EXPECT_EQ(g_BattleActionIndex, 0);
    EXPECT_FALSE(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN);
    // Flushing lifts the script freeze but leaves the other flag set, so the battle itself goes
    // on.
    EXPECT_TRUE(g_GameStateBlock.flags & GSB_BATTLE);
    const int16_t* bag = g_SaveRuntimeState.player.ilka.inventory_items;
    EXPECT_THAT(std::vector<int16_t>(bag, bag + 4), ElementsAre(258, 261, 0, 0));

    Inv_ResetActiveList();
    std::memcpy(&g_SaveRuntimeState, &saved, sizeof saved);
}

// Each counter starts nonzero, so one that is missed shows up. Tests that run several cases in one
// body rely on this reset between them.
TEST_F(CycleTest, ResetClearsTheCycleCounters) {
    g_BattleActiveTurnSlot = 2;
    g_BattleItemMenuState = 1;
    g_BattleActionQueueCount = 5;
    g_BattleActionIndex = 3;
    g_BattleRemainingActions = 4;
    Save_ResetGlobalFlags();
    EXPECT_EQ(g_BattleActiveTurnSlot, 0);
    EXPECT_EQ(g_BattleItemMenuState, 0);
    EXPECT_EQ(g_BattleActionQueueCount, 0);
    EXPECT_EQ(g_BattleActionIndex, 0);
    EXPECT_EQ(g_BattleRemainingActions, 0);
}

// ---- What the menus ask ----

TEST_F(CycleTest, InputQueriesRefuseWhileActionsAreQueuedOrThePlayerIsHeld) {
    struct Case {
        int queued;
        bool in_battle;
        bool held;
        int32_t active;   // Battle_IsActive and Pad_IsMenuConfirmAvailable
        int32_t pressed;  // Pad_GetMenuPressedBitOrDisabled
    };
    const Case cases[] = {
        {0, true, false, 1, 0},  {3, true, false, 0, 3}, {0, true, true, 0, -1},
        {3, true, true, 0, -1},  {0, false, false, 1, 0}, {0, false, true, 1, -1},
        {2, false, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.queued << " queued, battle " << c.in_battle << ", held " << c.held);
        g_BattleActionQueueCount = static_cast<uint8_t>(c.queued);
        g_GameStateBlock.flags = c.in_battle ? uint32_t(GSB_BATTLE) : 0u;
        core_.stateFlags = c.held ? COMBATANT_GRABBED : 0;
        EXPECT_EQ(Battle_IsActive(), c.active);
        EXPECT_EQ(Pad_IsMenuConfirmAvailable(), c.active);
        EXPECT_EQ(Pad_GetMenuPressedBitOrDisabled(), c.pressed);
    }
}

}  // namespace
