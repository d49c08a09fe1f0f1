// The start of a battle, the player's battle state reset, the per-frame entry
// and the running mode.
#include <algorithm>

#include "battle_fixture.h"
#include "entity/contacts.h"

namespace {

using battletest::BattleFixture;
using battletest::RecordedClass;
using ::testing::ElementsAre;

// Checks how a battle starts, how the player's battle state is reset and what one frame of the
// running mode does. The tests put actors in a room, write the battle globals directly, run
// Battle_StartEncounter, StartBattle or Frame, and then read the globals, the recorded sounds and
// the fake call log back. Since that state is global, tables that start a new battle per row call
// Arrange first. The log is cleared just before the step under test, so a count covers that step
// alone.
class Encounter : public BattleFixture {
protected:
    // The next random number after seeding with `seed`, from the generator's
    // rule: state = state * 1103515245 + 12345, bits 16-30.
    static int NextAfterSeed(uint32_t seed) { return int(((seed * 1103515245u + 12345u) >> 16) & 0x7FFF); }
    // Counts one sound number in everything recorded so far, so a test that runs on sees the total
    // grow from 1 to 2 rather than a count per frame.
    size_t Count(uint16_t sound) const { return size_t(std::count(sounds_.begin(), sounds_.end(), sound)); }
    // The name may include the arguments as they are logged, so "Menu_MainUpdate(0)" and
    // "Menu_MainUpdate(1)" are counted apart.
    static size_t Logged(const char* name) { return fakes::LogOnly({name}).size(); }
};

TEST_F(Encounter, StartClearsTheBattleStateReseedsAndPlacesThePlayer) {
    FieldActor* p = Player();
    Enemy();
    Combatant& c = Core();
    // Everything from here to the random counter gets a value that differs from the expected one,
    // so a field the start forgets to write shows up as a failure.
    g_BattleSuspendedModeState = 6;
    g_BattleFrameCounter = 55;
    g_BattleModeState = 3;
    g_BattleGaugeCapLatch = 1;
    g_BattleStepIndex = 4;
    g_BattleAttackAnimFrame = 7;
    g_BattleExpReward = 10;
    g_BattleVnBonusReward = 3;
    g_BattleSaveOverlayActive = 2;
    g_BattleSpritePrimCountdown = 5;
    g_BattleScanPanel.target = p;
    g_BattleScanPanel.state = 0xFFF;
    for (BattleRewardSlot& r : g_BattleRewardSlots) r = BattleRewardSlot{7, 7};
    for (FieldActor*& a : g_BattleActionActors) a = p;
    c.atb = 5000;
    // 120 lies above the expected 100, so the check proves that HP is set and not merely topped
    // up.
    c.curHP = 120;
    g_FrameRngCounter = 1234;
    fakes::ClearLog();

    Battle_StartEncounter(2);

    EXPECT_EQ(g_BattleSuspendedModeState, 0);
    EXPECT_EQ(g_BattleFrameCounter, 0);
    EXPECT_EQ(g_BattleModeState, 0);
    EXPECT_EQ(g_BattleGaugeCapLatch, 0);
    EXPECT_EQ(g_BattleStepIndex, 0);
    EXPECT_EQ(g_BattleAttackAnimFrame, 0);
    EXPECT_EQ(g_BattleExpReward, 0u);
    EXPECT_EQ(g_BattleVnBonusReward, 0);
    EXPECT_EQ(g_BattleSaveOverlayActive, 0);
    EXPECT_EQ(g_BattleSpritePrimCountdown, 0);
    EXPECT_EQ(g_ActiveActor, &c);
    EXPECT_EQ(g_BattleScanPanel.target, nullptr);
    // 0xFFF becomes 0xC00: the low ten bits are cleared, bits 10 and 11 survive.
    EXPECT_EQ(g_BattleScanPanel.state, 0xC00u) << "timer and phase cleared, the rest kept";
    for (const BattleRewardSlot& r : g_BattleRewardSlots) {
        EXPECT_EQ(r.id, 0);
        // An empty reward slot has id 0 but extra -1, so zeroing the array would not be enough.
        EXPECT_EQ(r.extra, -1);
    }
    for (FieldActor* a : g_BattleActionActors) EXPECT_EQ(a, nullptr);
    // The player's state is reset, the gauges are off until a script enables
    // them.
    EXPECT_EQ(c.atb, 0);
    EXPECT_EQ(c.curHP, 100);
    // Zero in this flag means that the gauges do not run, whatever its name suggests; the
    // per-frame test switches them off the same way.
    EXPECT_EQ(g_BattleEnemyEscapeFlag, 0);
    // Seeded from the frame counter: nothing else drew a number since.
    EXPECT_EQ(Lumo_Rand(), NextAfterSeed(1234));
    EXPECT_EQ(p->contact_callback, Entity_CheckActionIdMatch);
    EXPECT_EQ(g_BattlePlayerAimHeight, 800) << "first bone's height 900, minus 100";
    EXPECT_EQ(p->mode, 4) << "the idle action";
    // The filtered log keeps the order of the calls, so this also fixes that the animations are
    // set up before the window bounds. The 2 is the argument given to Battle_StartEncounter.
    EXPECT_THAT(fakes::LogOnly({"Battle_SetupEnemyAnims", "Battle_SetWindowBoundsByMode(2)"}),
                ElementsAre("Battle_SetupEnemyAnims", "Battle_SetWindowBoundsByMode(2)"));
    EXPECT_EQ(g_GameStateBlock.flags & GSB_BATTLE, 0u) << "the battle entry sets the bit, not the start";
}

TEST_F(Encounter, StartClampsTheEnergy) {
    struct Case {
        int32_t vn, max, expected_vn, guard;
    };
    // Energy is 16.16 fixed point, so 65536 is one whole unit.
    const int32_t one = 65536;
    // Energy is raised to at least one unit and then cut to the maximum: -7 becomes 1 unit, 7
    // units become 5. In the last row the maximum is half a unit and wins over the lower bound.
    // The guard is 240 frames exactly where the result equals the maximum, otherwise 0.
    const Case cases[] = {
        {0, 5 * one, one, 0},           {-7, 5 * one, one, 0},          {3 * one, 5 * one, 3 * one, 0},
        {5 * one, 5 * one, 5 * one, 240}, {7 * one, 5 * one, 5 * one, 240}, {0, one / 2, one / 2, 240},
    };
    Player();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.vn);
        Combatant& c = Core();
        c.currentVn = k.vn;
        c.maxVn = k.max;
        // 5 is neither of the two possible results, so both the 0 and the 240 must have been
        // written by the start.
        c.vnFullGuardFrames = 5;
        Battle_StartEncounter(0);
        EXPECT_EQ(c.currentVn, k.expected_vn);
        EXPECT_EQ(c.vnFullGuardFrames, k.guard);
    }
}

TEST_F(Encounter, ResetVariants) {
    FieldActor* p = Player();
    FieldActor* e = Enemy();
    // The two variants differ in three results: the state flags, the enemy hold timer and the
    // gauge flag. The other expected values are the same for both.
    for (int revive : {0, 1}) {
        SCOPED_TRACE(revive);
        Combatant& c = Core();
        c.curHP = 150;
        c.hpMirror = 3;
        c.atb = 9000;
        c.actionMode12 = 13;
        c.vnFullGuardFrames = 240;
        // With all bits set beforehand, the result shows which bits survive: the top two in both
        // variants, and bits 22 and 23 as well when reviving.
        c.stateFlags = -1;
        c.panelA.timer = c.panelB.timer = c.panelAux.timer = 30;
        // Set apart from the other three panels because the reset leaves this one running, as the
        // check for 30 below shows.
        c.panelC.timer = 30;
        g_BattleEnemyHoldTimer = 0;
        g_BattlePendingEnemySpawn = e;
        // Starts at the opposite of the expected value, so the reset has to write the flag in both
        // variants.
        g_BattleEnemyEscapeFlag = revive ? 0 : 1;
        // Five lock bits go in and 0x0F comes out: the reset takes down bit 4 and must leave the
        // locks in the lower four bits to their holders.
        g_FieldMoveLock = 0x1F;
        g_BattleHitActionPending = 2;
        g_BattleHitActionMode = 7;
        g_BattleHitActionSubmode = 3;
        g_BattleHitActionParam = 5 << 16;

        Battle_ResetEnemyStats(revive);

        EXPECT_EQ(c.curHP, 100);
        EXPECT_EQ(c.hpMirror, 100);
        EXPECT_EQ(c.atb, 0);
        EXPECT_EQ(c.actionMode12, 4);
        EXPECT_EQ(c.vnFullGuardFrames, 0);
        EXPECT_EQ(g_BattlePendingEnemySpawn, nullptr);
        EXPECT_EQ(uint32_t(c.stateFlags), revive ? 0xC0C00000u : 0xC0000000u);
        EXPECT_EQ(g_BattleEnemyHoldTimer, revive ? 90 : 0);
        EXPECT_EQ(g_BattleEnemyEscapeFlag, revive);
        EXPECT_EQ(c.panelA.timer + c.panelB.timer + c.panelAux.timer, 0);
        EXPECT_EQ(c.panelC.timer, 30);
        EXPECT_EQ(g_FieldMoveLock, 0x0Fu);
        EXPECT_EQ(g_BattleHitActionPending + g_BattleHitActionMode + g_BattleHitActionSubmode, 0);
        EXPECT_EQ(g_BattleHitActionParam, 0);
    }
    // Battle_StartEncounter puts the player into action 4, but the reset alone must not touch the
    // action; a caller that wants the idle action has to start it.
    EXPECT_EQ(p->mode, 0) << "the reset starts no action";
}

// A battle without the player's core cannot run: it is refused and ends at
// once, so that the script waiting for its end code goes on.
TEST_F(Encounter, ABattleWithoutThePlayersCoreEndsAtOnceWithTheCutOffCode) {
    // First there is no player actor at all, then there is one without a core. Both have to take
    // the same way out.
    for (bool actor : {false, true}) {
        SCOPED_TRACE(actor);
        Arrange();
        FieldActor* p = nullptr;
        if (actor) {
            p = Actor(battletest::kPlayerType);
            g_PlayerEntity = p;
            // Set by hand to what a started battle would install, so that the return to the type
            // table's callback can be seen.
            p->contact_callback = Entity_CheckActionIdMatch;
        }
        Enemy();
        fakes::ClearLog();
        StartBattle(1);
        EXPECT_EQ(g_BattleModeState, 12);
        EXPECT_EQ(g_GameStateBlock.flags & GSB_BATTLE, 0u);
        EXPECT_TRUE(g_GameState.story_day_flags & 0x2);
        EXPECT_EQ(g_BattleLiveEnemyCount, 0);
        if (p) {
            EXPECT_EQ(p->contact_callback, g_FieldActorTypeCallbacks[0].contact);
        }
        size_t w = 0;
        // rfind with position 0 matches only at the start of a line, so this counts the lines
        // beginning with "W ". There must be exactly one.
        for (const std::string& line : fakes::CallLog()) w += line.rfind("W ", 0) == 0;
        EXPECT_EQ(w, 1u);
        // The refusal has to last: later frames neither leave mode 12 nor run the menu update.
        for (int i = 0; i < 3; ++i) Frame();
        EXPECT_EQ(g_BattleModeState, 12);
        EXPECT_EQ(Logged("Menu_MainUpdate(1)"), 0u);
    }
    // A player that loses its core during a battle ends it the same way.
    Arrange();
    FieldActor* p = Player();
    StartBattle();
    Frame();
    // The battle has already run a normal frame, so the check for the core has to be made per
    // frame and not just at the start.
    p->state = nullptr;
    fakes::ClearLog();
    Frame();
    EXPECT_EQ(g_BattleModeState, 12);
    EXPECT_EQ(g_GameStateBlock.flags & GSB_BATTLE, 0u);
}

TEST_F(Encounter, APlayerWithoutBoneMatricesAimsFromItsOrigin) {
    FieldActor* p = Player();
    // Without matrices the bone height counts as 0, and 0 - 100 gives -100, where the fixture's
    // 900 gives 800.
    p->render_object.matrices = nullptr;
    StartBattle();
    EXPECT_EQ(g_BattlePlayerAimHeight, -100);
}

TEST_F(Encounter, EveryFrameDispatchesTheHookAndRunsTheMenuFrameFirst) {
    Player();
    StartBattle();
    g_BattleStatusPanelSlot = 5;
    // The frame has to set the active actor again by itself, even when something cleared it in
    // between.
    g_ActiveActor = nullptr;
    g_BattleSaveOverlayActive = 1;
    menu_result_ = 77;
    fakes::ClearLog();
    Frame();
    EXPECT_EQ(fakes::CallLog().front(), "hook:3");
    // Fatal on purpose, because back() on an empty vector is undefined.
    ASSERT_FALSE(menu_buffers_.empty());
    EXPECT_EQ(menu_buffers_.back(), &g_BattleMenuActionRecord);
    EXPECT_EQ(g_MenuFrameCommand, 77);
    EXPECT_EQ(g_BattleStatusPanelSlot, 0);
    EXPECT_EQ(g_ActiveActor, &Core());
    // The tail: the message strip in mode 0, the status block while the
    // gauges run, the dimming toggled on a menu result.
    EXPECT_THAT(fakes::LogOnly({"Menu_MainUpdate(1)", "Menu_SaveOverlayDraw", "Battle_DrawActiveStatus",
                                "Render_BeginSceneLoad"}),
                ElementsAre("Menu_MainUpdate(1)", "Menu_SaveOverlayDraw", "Battle_DrawActiveStatus",
                            "Render_BeginSceneLoad"));

    // Without the gauges enabled only the tail runs; no menu result, no
    // dimming.
    g_BattleEnemyEscapeFlag = 0;
    menu_result_ = 0;
    // The frame counter belongs to the part that is skipped without gauges, so it must still hold
    // this value after the frame.
    const int32_t frames = g_BattleFrameCounter;
    fakes::ClearLog();
    Frame();
    EXPECT_THAT(fakes::LogOnly({"Menu_MainUpdate(1)", "Menu_SaveOverlayDraw", "Battle_DrawActiveStatus",
                                "Render_BeginSceneLoad", "Battle_UpdateEnemy"}),
                ElementsAre("Menu_SaveOverlayDraw"));
    EXPECT_EQ(g_BattleFrameCounter, frames);
}

TEST_F(Encounter, ARestWaitsWhileTheTransformationRuns) {
    FieldActor* p = Player();
    StartBattle();
    // Action 5 gets a last frame of 20, so the player is still in the middle of it when the rest
    // is asked for.
    SetLastFrame(battletest::kPlayerType, 5, 20);
    Entity_SetActionMode(p, 5);  // not at rest yet
    Core().stateFlags |= COMBATANT_TRANSFORMING;
    // The requested mode is parked in g_BattleSuspendedModeState while mode 0 runs. The loop
    // checks that the parked 6 survives repeated frames.
    g_BattleModeState = 6;
    for (int i = 0; i < 3; ++i) {
        fakes::ClearLog();
        Frame();
        EXPECT_EQ(g_BattleModeState, 0);
        EXPECT_EQ(g_BattleSuspendedModeState, 6);
        EXPECT_EQ(Logged("Menu_MainUpdate(1)"), 1u) << "the running mode plays on";
    }
    Core().stateFlags &= ~COMBATANT_TRANSFORMING;
    // A single frame has to take the parked mode back, clear the parking place and begin the rest,
    // which locks the player's movement.
    Frame();
    EXPECT_EQ(g_BattleModeState, 6);
    EXPECT_EQ(g_BattleSuspendedModeState, 0);
    EXPECT_TRUE(g_FieldMoveLock & 1) << "the rest has begun";
}

TEST_F(Encounter, AFullGaugePlaysItsCueAndReseedsOncePerCycle) {
    Player();
    Enemy();
    StartBattle();
    // 500 above the full gauge of 9000, so the frame must also cut it back to the cap.
    Core().atb = 9500;
    g_FrameRngCounter = 4321;
    Frame();
    EXPECT_EQ(Core().atb, 9000);
    EXPECT_EQ(Count(1108), 1u);
    // The state still equals the seed, so nothing drew a number after the reseeding within that
    // frame.
    EXPECT_EQ(Lumo_RandState(), 4321u) << "seeded from the frame counter";
    EXPECT_EQ(g_BattleGaugeCapLatch, 1);

    // A marker seed: another reseed, or any number drawn in the next five frames, would change the
    // state from 99.
    Lumo_Srand(99);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Count(1108), 1u) << "however long the gauge stays full";
    EXPECT_EQ(Lumo_RandState(), 99u);

    // A committed cycle clears the latch: the next full gauge plays again.
    g_BattleGaugeCapLatch = 0;
    Frame();
    EXPECT_EQ(Count(1108), 2u);
}

TEST_F(Encounter, TheCommandButtonsOpenTheCommandMenu) {
    struct Case {
        const char* name;
        uint16_t atb;
        bool stunned;
        bool enemy;
        uint32_t pad;
        int targets;
        bool flash, opened;
        // -1 is the preset and means that no menu opened; the gauge button leaves 0 and the item
        // button 1.
        int item_state;
    };
    // Bit 0x200 is the gauge button and 0x80 the item button; with 0x280 both are down and the
    // gauge button wins. 8999 is one short of a full gauge. The flash depends on being able to
    // act, not on a press, so it also appears in the row where nothing is pressed.
    const Case cases[] = {
        {"gauge button", 9000, false, true, 0x200, 0, true, true, 0},
        {"item button", 9000, false, true, 0x80, 2, true, true, 1},
        {"both: the gauge button", 9000, false, true, 0x280, 1, true, true, 0},
        {"nothing pressed", 9000, false, true, 0, 0, true, false, -1},
        {"gauge not full", 8999, false, true, 0x200, 0, false, false, -1},
        {"stunned", 9000, true, true, 0x200, 0, false, false, -1},
        {"no enemy left", 9000, false, false, 0x200, 0, false, false, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Arrange();
        Player();
        if (k.enemy) Enemy();
        StartBattle();
        Combatant& c = Core();
        c.atb = k.atb;
        if (k.stunned) c.stateFlags |= COMBATANT_STUNNED;
        g_BattleAttackAnimFrame = 5;
        g_BattleItemMenuState = -1;
        g_MenuItemSelectFlag = 7;
        ::testing::NiceMock<fakes::BattlePartsMock> parts;
        // The target count is dictated per row, since the selection flag depends on it: the flag
        // becomes 1 with no targets and 0 otherwise.
        ON_CALL(parts, Battle_BuildTargetList()).WillByDefault(::testing::Return(k.targets));
        g_FieldPadPressed = k.pad;
        fakes::ClearLog();
        Frame();
        EXPECT_EQ(Logged("Battle_FlashGauges(0)"), k.flash ? 1u : 0u);
        EXPECT_EQ(g_BattleModeState, k.opened ? 1 : 0);
        EXPECT_EQ(g_BattleItemMenuState, k.item_state);
        if (k.opened) {
            EXPECT_EQ(Logged("Orka_Cmd_21(0,255)"), 1u);
            EXPECT_EQ(g_BattleAttackAnimFrame, 0);
            EXPECT_TRUE(g_GameStateBlock.flags & GSB_MENU_OVER_FIELD);
            EXPECT_EQ(g_BattleTargetCount, k.targets);
            EXPECT_EQ(g_MenuItemSelectFlag, k.targets == 0 ? 1 : 0);
            EXPECT_EQ(Logged("Menu_MainUpdate(0)"), 1u) << "the player may not act";
        } else {
            EXPECT_EQ(Logged("Menu_MainUpdate(1)"), 1u);
            EXPECT_FALSE(g_GameStateBlock.flags & GSB_MENU_OVER_FIELD);
        }
        EXPECT_EQ(Logged("Inv_OpenIlkaItemList(1)"), k.item_state == 1 ? 1u : 0u);
        // Dimming comes with the item list alone; the gauge button opens the menu without it.
        EXPECT_EQ(Logged("Render_BeginSceneLoad"), k.item_state == 1 ? 1u : 0u);
    }
}

TEST_F(Encounter, AModeOneFrameDrawsNoTail) {
    Player();
    StartBattle();
    g_BattleModeState = 1;
    g_GameStateBlock.flags |= GSB_MENU_OVER_FIELD;
    // The overlay flag and the menu result would bring up the strip and the dimming in mode 0, so
    // their absence here is due to the mode.
    g_BattleSaveOverlayActive = 1;
    menu_result_ = 5;
    fakes::ClearLog();
    Frame();
    EXPECT_EQ(Logged("Battle_DrawActiveStatus"), 0u);
    EXPECT_EQ(Logged("Render_BeginSceneLoad"), 0u);
    EXPECT_EQ(Logged("Menu_MainUpdate(1)"), 0u);
    // Leaving the command cycle takes the menu flag down and shows the strip.
    const bool left = g_BattleModeState == 0;
    EXPECT_EQ((g_GameStateBlock.flags & GSB_MENU_OVER_FIELD) == 0, left);
    EXPECT_EQ(Logged("Menu_SaveOverlayDraw"), left ? 1u : 0u);
}

TEST_F(Encounter, QueuedActionsPlayUnlessAnEnemyAttackTouchesThePlayer) {
    struct Case {
        const char* name;
        int32_t state_flags;
        uint32_t frozen;
        uint8_t hit_pending;
        // The argument expected for Menu_MainUpdate: 2 while a queued action plays, 1 while the
        // queue has to wait.
        int turn_state;
        bool resolve;
    };
    // Bit 0x4000 marks a touch and makes the queue wait, except while the field's scripts are
    // frozen. Bit 0x10000 also holds the queue, and in addition keeps a pending hit from being
    // resolved.
    const Case cases[] = {
        {"plays", 0, 0, 0, 2, false},
        {"a shot waits for its hit", 0, 0, 1, 2, true},
        {"touched", 0x4000, 0, 1, 1, true},
        {"touched while the field is frozen", 0x4000, GSB_SCRIPTS_FROZEN, 0, 2, false},
        {"held", 0x10000, 0, 1, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Arrange();
        Player();
        StartBattle();
        g_BattleActionQueue[0] = BattleInitSlot{g_PlayerEntity, 3, 0, {}};
        // Entry and count have to be set together; the count tells how many entries are valid.
        g_BattleActionQueueCount = 1;
        Core().stateFlags = k.state_flags;
        g_GameStateBlock.flags |= k.frozen;
        g_BattleHitPending = k.hit_pending;
        fakes::ClearLog();
        Frame();
        EXPECT_EQ(Logged(("Menu_MainUpdate(" + std::to_string(k.turn_state) + ")").c_str()), 1u);
        EXPECT_EQ(Logged("Battle_ResolveHitOnTimer"), k.resolve ? 1u : 0u);
    }
}

TEST_F(Encounter, EnemiesEffectsAndIconsOfAFrame) {
    Player();
    FieldActor* a = Enemy();
    Actor(battletest::kEnemyType);  // scenery: no core
    FieldActor* b = Enemy();
    StartBattle();
    // Returns the process slot, or a negative number when none could be started, hence the
    // assertion before the slot is used.
    const int32_t impact = StartRecordedProcess(20);
    ASSERT_GE(impact, 0);
    g_BattleImpactPmSlot = impact;
    g_BattleActionActors[0] = a;
    g_BattleActionActors[1] = b;
    g_BattleActionActorCount = 2;
    g_BattleSpritePrimCountdown = 3;
    g_BattleScanPanel.state = 0x100;
    ::testing::StrictMock<fakes::BattlePartsMock> parts;
    {
        ::testing::InSequence order;
        // The strict mock fails on calls that are not expected, so an update of the coreless actor
        // would be caught. The sequence demands the menu first, then the enemies in the order they
        // were placed.
        EXPECT_CALL(parts, Menu_MainUpdate(1));
        EXPECT_CALL(parts, Battle_UpdateEnemy(a));
        EXPECT_CALL(parts, Battle_UpdateEnemy(b));
    }
    RecordedClass::calls.clear();
    fakes::ClearLog();
    Frame();
    // The first send carries the address of the actor list, printed as a decimal number; the list
    // itself is not copied into the message.
    EXPECT_THAT(RecordedClass::calls,
                ElementsAre("send 20 0,1," + std::to_string(reinterpret_cast<intptr_t>(g_BattleActionActors)),
                            "send 20 0,0,1"));
    // Emptying the list is what prevents a second send on the next frame.
    EXPECT_EQ(g_BattleActionActorCount, 0);
    EXPECT_EQ(Logged("Draw_QueuePrimitive"), 1u);
    EXPECT_EQ(Logged("Save_DrawSlotMetadata"), 1u);
    EXPECT_EQ(g_BattleFrameCounter, 1);
    // Nothing more to hand over: no second send.
    RecordedClass::calls.clear();
    g_BattleSpritePrimCountdown = 0;
    // 0x100 lies in the timer and phase bits that the start clears, 0x400 does not, so the panel
    // is no longer drawn.
    g_BattleScanPanel.state = 0x400;
    EXPECT_CALL(parts, Menu_MainUpdate(1));
    EXPECT_CALL(parts, Battle_UpdateEnemy(::testing::_)).Times(2);
    fakes::ClearLog();
    Frame();
    EXPECT_TRUE(RecordedClass::calls.empty());
    EXPECT_EQ(Logged("Draw_QueuePrimitive") + Logged("Save_DrawSlotMetadata"), 0u);
    EXPECT_EQ(g_BattleFrameCounter, 2);
}

TEST_F(Encounter, APendingHitReactionStartsWhenThePlayersActionEnds) {
    struct Case {
        const char* name;
        int action;
        bool ended;
        uint8_t pending;
        int expected_action;
        bool acting;
    };
    // An attack action that has ended passes into the pending action 7. A pending value of 2 also
    // raises the player's flag 0x100, while 1 does not.
    const Case cases[] = {
        {"hit reaction", 2, true, 2, 7, true},
        {"hit reaction without the acting flag", 0, true, 1, 7, false},
        {"the action still plays", 2, false, 2, 2, false},
        {"not an attack action", 5, true, 2, 5, false},
        {"nothing pending: idle", 3, true, 0, 4, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Arrange();
        FieldActor* p = Player();
        StartBattle();
        Entity_SetActionMode(p, k.action);
        if (k.ended) Ended(p);
        g_BattleHitActionPending = k.pending;
        g_BattleHitActionMode = 7;
        g_BattleHitActionParam = 5 << 16;
        Frame();
        EXPECT_EQ(p->mode, k.expected_action);
        EXPECT_EQ((p->flags & 0x100) != 0, k.acting);
        if (k.expected_action == 7) {
            // The reaction starts at frame 5 in 16.16 fixed point, with the previous position one
            // whole frame behind at 4.
            EXPECT_EQ(p->anim.fixed, 5 << 16);
            EXPECT_EQ(p->anim_prev, 4 << 16);
            EXPECT_EQ(g_BattleHitActionPending, 0);
        }
    }
}

TEST_F(Encounter, TheCounterAttackIsRolledOnlyWhenNothingElseWaits) {
    struct Case {
        const char* name;
        bool reload, queued, counter_weapon;
        bool rolled;
    };
    const Case cases[] = {
        {"rolled", false, false, true, true},
        {"no counter on the weapon", false, false, false, false},
        {"a model reload is pending", true, false, true, false},
        {"actions are queued", false, true, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Arrange();
        FieldActor* p = Player();
        FieldActor* e = Enemy();
        StartBattle();
        // The roll shows only through g_BattlePendingEnemySpawn: it is emptied when the counter
        // was rolled and keeps the enemy otherwise.
        if (k.counter_weapon) g_SavedBattleStateTail.turnWord |= kBattleTurnCounter;
        if (k.reload) g_GameState.story_day_flags |= 1;
        if (k.queued) {
            g_BattleActionQueueCount = 1;
            Core().stateFlags |= 0x4000;  // touched: the queue waits
        }
        Entity_SetActionMode(p, 2);
        Ended(p);
        g_BattlePendingEnemySpawn = e;
        Frame();
        EXPECT_EQ(p->mode, 4) << "the idle action starts in every case";
        EXPECT_EQ(g_BattlePendingEnemySpawn, k.rolled ? nullptr : e);
    }
}

TEST_F(Encounter, TheEquipmentPoseEndsInTheIdleAction) {
    FieldActor* p = Player();
    StartBattle();
    Entity_SetActionMode(p, 13);
    // Preset to 9, so that the return to the resting value 4 is visible.
    Core().actionMode12 = 9;
    p->flags |= 0x100;
    g_FieldMoveLock |= 1;
    // At frame 3 the pose changes actionMode12, plays its sound and drops flag 0x100, yet action
    // 13 itself plays on until its end.
    AtFrame(p, 3);
    Frame();
    EXPECT_EQ(Core().actionMode12, 4);
    EXPECT_EQ(Count(1107), 1u);
    EXPECT_FALSE(p->flags & 0x100);
    EXPECT_EQ(p->mode, 13);
    Frame();
    EXPECT_EQ(Count(1107), 1u) << "the sound plays once";
    Ended(p);
    Frame();
    EXPECT_EQ(p->mode, 4);
    EXPECT_FALSE(g_FieldMoveLock & 1);

    // While the player's model reloads the pose is left alone.
    Entity_SetActionMode(p, 13);
    Core().actionMode12 = 9;
    p->flags |= 0x100;
    // Bit 0 marks a pending model reload. Even an ended pose must then stay as it is, without a
    // second sound.
    g_GameState.story_day_flags |= 1;
    Ended(p);
    Frame();
    EXPECT_EQ(p->mode, 13);
    EXPECT_EQ(Core().actionMode12, 9);
    EXPECT_EQ(Count(1107), 1u);
}

}  // namespace
