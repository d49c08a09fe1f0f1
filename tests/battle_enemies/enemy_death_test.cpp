// Enemies' deaths: the live count, the green fade (or none), the death
// sound, the children that go with the model, the rewards, multi-part
// enemies and groups, and the victory that starts only when it is due.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "enemy_fixture.h"

namespace enemytest {
namespace {

using Rgb = std::array<int32_t, 3>;

// Kills enemies made by Foe and follows their deaths through Updates. deathAnimPhase is 1 while a
// death waits for its frame, 2 while the colour steps run and 3 while it waits to be freed; then
// the actor's state turns null. No renderer runs here, so a test clears the fade bits in flags_9C
// itself, or a persistent death would stay in phase 3. Loops over cases call ArrangeEnemies first,
// so each case starts from a fresh room.
class EnemyDeath : public EnemyFixture {
protected:
    // Runs updates until `a`'s core is gone, ending each fade the model
    // starts as the renderer would; the number of updates, or -1 when it
    // lasts past `limit`.
    int UpdatesUntilGone(FieldActor* a, int limit = 100) {
        // Counting starts at 1, so -1 cannot be mistaken for a result and callers just check for
        // at least 0.
        for (int n = 1; n <= limit; ++n) {
            Updates();
            if (a->state == nullptr) return n;
            // With both bits cleared, a death in phase 3 can finish at the next update; the other
            // bits are kept.
            a->render_object.flags_9C &= ~uint16_t(battle_flow::kFadeToNormal | battle_flow::kFadeToFlat);
        }
        return -1;
    }
    int SoundCount(uint16_t id) const { return int(std::count(sounds_.begin(), sounds_.end(), id)); }
};

TEST_F(EnemyDeath, APersistentDeathFadesGreenStepByStepThenFreesItsCorePaysAndWins) {
    FieldActor* e = Foe(0, 0);
    FieldActor* child = Actor(battletest::kEnemyType);  // e.g. its weapon, no core
    child->parent = e;
    EnemyCombatant& core = CoreOf(e);
    core.hpMirror = 40;
    core.previousHP = 0;
    e->motion_x = 5;
    ASSERT_EQ(g_BattleLiveEnemyCount, 1);

    Updates();  // in its base action: the fade starts at once
    // The enemy leaves the live count as the fade starts, long before its core is freed, so a
    // count of 0 does not yet mean victory.
    EXPECT_EQ(g_BattleLiveEnemyCount, 0);
    EXPECT_EQ(core.deathAnimPhase, 2);
    EXPECT_EQ(e->flags & 0x1100u, 0x1100u);
    EXPECT_EQ(e->motion_x, 0);
    EXPECT_EQ(FadesOf(&e->render_object), std::vector<int32_t>{22});
    EXPECT_EQ(FadesOf(&child->render_object), std::vector<int32_t>{22});
    EXPECT_EQ(Logged("Orka_Cmd_21"), (std::vector<std::string>{"Orka_Cmd_21(0,1)"})) << "its sounds stop";

    // Nine steps of (c, 128, c), c falling by 16 to 0, on the model and its
    // child; the death sound from the room's table on the first.
    std::vector<Rgb> expected;
    // Step 0 gives (128, 128, 128), step 3 (80, 128, 80) and step 8 (0, 128, 0). The sound is
    // counted at each step, so a repeat on a later one would fail too.
    for (int step = 0; step <= 8; ++step) {
        Updates();
        expected.push_back({128 - 16 * step, 128, 128 - 16 * step});
        EXPECT_EQ(SoundCount(kFirstRoomSound + 2), 1) << "step " << step;
    }
    EXPECT_EQ(ColoursOf(e), expected);
    EXPECT_EQ(ColoursOf(child), expected);
    EXPECT_EQ(core.deathAnimPhase, 3);
    EXPECT_EQ(e->render_object.flags_9C & battle_flow::kFadeToNormal, battle_flow::kFadeToNormal);
    EXPECT_EQ(child->render_object.flags_9C & battle_flow::kFadeToNormal, battle_flow::kFadeToNormal);

    // The fade back runs: it waits.
    Updates(3);
    EXPECT_NE(e->state, nullptr);
    EXPECT_NE(g_BattleModeState, BATTLE_MODE_VICTORY);

    // This stands for the renderer ending the fade. The child's bit stays set, so the next update
    // shows that just the enemy's own model is waited for.
    e->render_object.flags_9C = 0;
    Updates();
    EXPECT_EQ(e->state, nullptr);
    EXPECT_EQ(g_BattleEnemySlots[0].active, 0);
    EXPECT_EQ(e->flags & 0x410u, 0x410u);
    EXPECT_EQ(child->flags & ACTOR_DEAD, uint32_t(ACTOR_DEAD));
    EXPECT_EQ(g_BattleExpReward, 40u);
    EXPECT_EQ(g_BattleModeState, BATTLE_MODE_VICTORY);
}

TEST_F(EnemyDeath, WithoutPersistenceItVanishesWithoutColourOrWaiting) {
    FieldActor* e = Foe(0, 0);
    EnemyCombatant& core = CoreOf(e);
    core.deathPersist = 0;
    core.previousHP = 0;
    e->render_object.flags_9C = battle_flow::kFadeToNormal;  // a fade of its own runs

    // The fade bit set above is never cleared in this test, yet the core is gone after the second
    // update: without persistence a running fade is ignored.
    Updates();
    EXPECT_EQ(core.deathAnimPhase, 3);
    EXPECT_EQ(Logged("Orka_Cmd_21"), (std::vector<std::string>{"Orka_Cmd_21(0,1)"}));
    Updates();
    EXPECT_EQ(e->state, nullptr);
    EXPECT_TRUE(colours_.empty());
    EXPECT_TRUE(fades_.empty());
    EXPECT_EQ(SoundCount(kFirstRoomSound + 2), 0);
    EXPECT_EQ(g_BattleModeState, BATTLE_MODE_VICTORY);
}

TEST_F(EnemyDeath, TheFadeWaitsForTheDeathFrameOnlyInActionZeroOfAStandaloneOrPart) {
    struct Case {
        int32_t kind, action, frame;
        bool fades;
    };
    // The death frame is 5. Kind 0 in action 0 waits at frame 4 and fades from 5 on; in action 3
    // it fades at frame 0 already, and kinds 2 and 4 do so even in action 0.
    const Case cases[] = {
        {0, 0, 4, false}, {0, 0, 5, true}, {0, 0, 9, true}, {1, 0, 4, false},
        {0, 3, 0, true},  {2, 0, 0, true}, {4, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " action " << c.action << " frame " << c.frame);
        ArrangeEnemies();
        FieldActor* e = Foe(c.kind, 1);
        CoreOf(e).deathAnimFrame = 5;
        CoreOf(e).hpAlive = 0;
        Entity_SetActionMode(e, c.action);
        // The position is 16.16 fixed point, so frame 5 is 5 << 16, or 327680. It is set after the
        // action, so that starting the action cannot replace it.
        e->anim.fixed = c.frame << 16;
        Battle_StepEntityAnimState(e);
        EXPECT_EQ(CoreOf(e).deathAnimPhase, c.fades ? 2 : 1);
        EXPECT_EQ(FadesOf(&e->render_object).size(), c.fades ? 1u : 0u);
        // Rows whose fade did not start are held to the same count: a death still waiting for its
        // frame no longer counts as live.
        Battle_StepEntityAnimState(e);
        EXPECT_EQ(g_BattleLiveEnemyCount, 0) << "counted down once";
    }
}

TEST_F(EnemyDeath, TheDeathSoundPlaysOnlyWhenEnabled) {
    for (int enabled : {0, 1}) {
        SCOPED_TRACE(enabled);
        ArrangeEnemies();
        FieldActor* e = Foe(2, 0);
        CoreOf(e).deathAssetEnabled = uint8_t(enabled);
        EXPECT_GE(UpdatesUntilGone(e), 0);
        // The setting doubles as the expected number of plays, 0 or 1, taken after the whole death
        // so that a late or repeated play is counted too.
        EXPECT_EQ(SoundCount(kFirstRoomSound + 2), enabled);
    }
}

TEST_F(EnemyDeath, RewardsFillTheSlotsInOrder) {
    // A struct named just Foe would hide the fixture's Foe(), which is called below.
    struct Foe_ {
        uint16_t exp, base, a, b;
        uint8_t slot;
        int16_t loot, aux;
    };
    struct Case {
        const char* name;
        int taken;  // reward slots already holding items
        std::vector<Foe_> foes;
        uint32_t exp;
        uint16_t bonus;
        std::vector<std::array<int16_t, 2>> slots;  // the slots from `taken` on
    };
    // The bonus is the base less the product of the factors, held at 0: 100 - 3 * 4 = 88, but 10 -
    // 12 gives 0. 65535 * 65535 is 4294836225, too large for a signed 32-bit product; wrapped to
    // -131071 it would raise the bonus. The two foes give 3 + 4 = 7 and (20 - 1) + (30 - 10) = 39.
    // A slot or loot id of 0 takes no reward slot.
    const Case cases[] = {
        {"plain", 0, {{10, 0, 0, 0, 0, 0, -1}}, 10, 0, {{0, -1}}},
        {"bonus and slot", 0, {{5, 100, 3, 4, 7, 0, -1}}, 5, 88, {{7, -1}, {0, -1}}},
        {"no bonus below its factors", 0, {{5, 10, 3, 4, 7, 0, -1}}, 5, 0, {{7, -1}, {0, -1}}},
        {"the factors' product past 32 bits", 0, {{0, 65535, 65535, 65535, 0, 0, -1}}, 0, 0, {{0, -1}}},
        {"loot with its extra", 0, {{0, 0, 0, 0, 9, 301, 4}}, 0, 0, {{9, -1}, {301, 4}, {0, -1}}},
        {"loot without extra", 0, {{0, 0, 0, 0, 9, 301, -1}}, 0, 0, {{9, -1}, {301, -1}, {0, -1}}},
        {"loot without a reward slot", 0, {{0, 0, 0, 0, 0, 44, 2}}, 0, 0, {{44, 2}, {0, -1}}},
        {"two foes add up", 0, {{3, 20, 1, 1, 5, 0, -1}, {4, 30, 2, 5, 6, 12, 0}}, 7, 39,
         {{5, -1}, {6, -1}, {12, 0}, {0, -1}}},
        {"the last free slot takes the slot id, the loot is lost", 9, {{0, 0, 0, 0, 8, 77, 1}}, 0, 0, {{8, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrangeEnemies();
        // Id 0 with extra -1 is an empty slot. All rows but the last end with such a pair, to show
        // that nothing follows the last reward.
        for (BattleRewardSlot& r : g_BattleRewardSlots) r = BattleRewardSlot{0, -1};
        for (int i = 0; i < c.taken; ++i) g_BattleRewardSlots[i] = BattleRewardSlot{int16_t(500 + i), -1};
        std::vector<FieldActor*> foes;
        for (const Foe_& f : c.foes) {
            FieldActor* a = Foe(2, 0);
            EnemyCombatant& e = CoreOf(a);
            e.hpMirror = f.exp;
            e.rewardBase = f.base;
            e.rewardFactorA = f.a;
            e.rewardFactorB = f.b;
            e.rewardSlotId = f.slot;
            e.lootItemId = f.loot;
            e.lootItemAux = f.aux;
            e.deathPersist = 0;
            foes.push_back(a);
        }
        // Updates reaches every foe, not just `a`, so they die side by side and a later call may
        // find its foe already gone. The slots fill in the order of the updates, here the order of
        // `foes`.
        for (FieldActor* a : foes) EXPECT_GE(UpdatesUntilGone(a), 0);
        EXPECT_EQ(g_BattleExpReward, c.exp);
        EXPECT_EQ(g_BattleVnBonusReward, c.bonus);
        for (size_t i = 0; i < c.slots.size(); ++i) {
            const BattleRewardSlot& r = g_BattleRewardSlots[c.taken + i];
            EXPECT_EQ(r.id, c.slots[i][0]) << "slot " << c.taken + i;
            EXPECT_EQ(r.extra, c.slots[i][1]) << "slot " << c.taken + i;
        }
    }
}

// A body (kind 3) and its two parts (kind 1), killed in every order: a part
// goes at once, the body waits for its last part, the last death steps the
// body's, and the battle is won once the body is gone.
TEST_F(EnemyDeath, ABodyAndTwoPartsDieInEveryOrder) {
    // It must start sorted: std::next_permutation steps from here to the last order and then
    // returns false, which gives all six.
    std::array<int, 3> order{0, 1, 2};  // 0 the body, 1 and 2 the parts
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        ArrangeEnemies();
        FieldActor* body = Foe(3, 50);
        // The parts take slots but are no opponents of their own.
        FieldActor* part1 = Foe(1, 20, 0x2000);
        FieldActor* part2 = Foe(1, 20, 0x2000);
        part1->parent = part2->parent = body;
        CoreOf(body).hpMirror = 30;
        CoreOf(body).deathPersist = 0;
        ASSERT_EQ(g_BattleLiveEnemyCount, 1);
        FieldActor* actors[3] = {body, part1, part2};

        for (int k = 0; k < 3; ++k) {
            FieldActor* victim = actors[order[k]];
            // In order 012 the body is at 0 HP first and stays in phase 0 for two updates; in
            // order 120 it is the last victim, with no part left to wait for.
            CoreOf(victim).hpAlive = 0;
            const bool last = k == 2;
            Updates();
            if (victim != body) {
                EXPECT_EQ(victim->state, nullptr) << "a part goes at once";
                EXPECT_TRUE(victim->flags & ACTOR_DEAD);
            }
            if (!last) {
                ASSERT_NE(body->state, nullptr);
                EXPECT_EQ(CoreOf(body).deathAnimPhase, 0) << "the body waits while a part lives";
                EXPECT_EQ(g_BattleLiveEnemyCount, 1);
            }
        }
        // The body goes on with its death.
        EXPECT_EQ(g_BattleLiveEnemyCount, 0);
        // How far the body's death has come by now depends on the order, so up to three more
        // updates are allowed.
        for (int n = 0; n < 3 && body->state != nullptr; ++n) Updates();
        EXPECT_EQ(body->state, nullptr);
        EXPECT_EQ(g_BattleExpReward, 30u) << "only the body pays";
        EXPECT_EQ(g_BattleModeState, BATTLE_MODE_VICTORY);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(EnemyDeath, TheLastPartStepsItsBodysDeath) {
    FieldActor* body = Foe(3, 0);
    FieldActor* part = Foe(1, 10, 0x2000);
    part->parent = body;
    CoreOf(body).deathPersist = 0;
    // Only the part is updated: its death steps the body's.
    CoreOf(part).hpAlive = 0;
    // Updates() would step the body as well and hide where its new phase came from, so the part is
    // updated alone.
    Battle_UpdateEnemy(part);
    EXPECT_EQ(part->state, nullptr);
    EXPECT_EQ(CoreOf(body).deathAnimPhase, 3);
    EXPECT_EQ(g_BattleLiveEnemyCount, 0);
}

TEST_F(EnemyDeath, ADeadPartWithAHitPendingStaysUntilItsBodysHighlightEnds) {
    FieldActor* body = Foe(3, 50);
    FieldActor* part = Foe(1, 0, 0x2000);
    part->parent = body;
    CoreOf(part).coreFlags = Hit(2);
    CoreOf(part).previousHP = 0;
    g_BattleFadeLevel = 255;
    // Each update takes 8 off the level: after 15 it is 255 - 120 = 135, still above 128. The
    // sixteenth reaches 127, ends the highlight and frees the part in the same update.
    for (int n = 0; n < 15; ++n) {
        Updates();
        ASSERT_NE(part->state, nullptr) << n;
    }
    std::vector<Rgb> levels;
    for (int l = 247; l > 128; l -= 8) levels.push_back({l, l, l});
    EXPECT_EQ(ColoursOf(body), levels) << "the highlight is the body's";
    EXPECT_TRUE(ColoursOf(part).empty());
    Updates();
    EXPECT_EQ(part->state, nullptr);
    EXPECT_TRUE(body->render_object.flags_9C & battle_flow::kFadeEndHighlight);
    EXPECT_EQ(CoreOf(body).deathAnimPhase, 0) << "the body lives";
}

TEST_F(EnemyDeath, AGroupMemberDiesAfterItsHitAndTheGroupWinsWhenAllAreGone) {
    FieldActor* a = Foe(4, 0);
    FieldActor* b = Foe(4, 30);
    FieldActor* c = Foe(4, 30);
    for (FieldActor* f : {a, b, c}) CoreOf(f).deathPersist = 0;
    CoreOf(a).coreFlags = Hit(2);
    CoreOf(a).previousHP = 0;
    g_BattleFadeLevel = 255;

    // Its highlight fades on every member; its death waits for it.
    for (int n = 0; n < 15; ++n) {
        Updates();
        ASSERT_EQ(CoreOf(a).deathAnimPhase, 0) << n;
    }
    Updates();
    EXPECT_EQ(HitState(a), 0u);
    // The member at 0 HP is highlighted as well, unlike a dead enemy of kind 2.
    for (FieldActor* f : {a, b, c}) EXPECT_TRUE(f->render_object.flags_9C & battle_flow::kFadeEndHighlight);
    EXPECT_EQ(CoreOf(a).deathAnimPhase, 3) << "the death ran in the frame the hit ended";
    EXPECT_EQ(g_BattleLiveEnemyCount, 2);
    Updates();
    EXPECT_EQ(a->state, nullptr);
    EXPECT_NE(g_BattleModeState, BATTLE_MODE_VICTORY);

    CoreOf(b).hpAlive = 0;
    CoreOf(c).hpAlive = 0;
    Updates(2);
    EXPECT_EQ(g_BattleLiveEnemyCount, 0);
    EXPECT_EQ(g_BattleModeState, BATTLE_MODE_VICTORY);
}

// The live count leaves out an actor spawned without a slot link: its death
// leaves the count alone, so the last counted death still wins the battle.
TEST_F(EnemyDeath, AnUncountedEnemysDeathLeavesTheLiveCount) {
    // With the counted enemy first, the count is 0 while the other core lives, and the battle must
    // go on. The victory thus depends on the cores left, not on the count alone.
    for (bool uncounted_first : {true, false}) {
        SCOPED_TRACE(uncounted_first);
        ArrangeEnemies();
        FieldActor* counted = Foe(0, 10);
        FieldActor* uncounted = Foe(0, 10, 0x2000);
        for (FieldActor* f : {counted, uncounted}) CoreOf(f).deathPersist = 0;
        ASSERT_EQ(g_BattleLiveEnemyCount, 1);
        FieldActor* first = uncounted_first ? uncounted : counted;
        FieldActor* second = uncounted_first ? counted : uncounted;
        CoreOf(first).hpAlive = 0;
        Updates(2);
        EXPECT_EQ(g_BattleLiveEnemyCount, uncounted_first ? 1 : 0);
        EXPECT_NE(g_BattleModeState, BATTLE_MODE_VICTORY) << "another core is left";
        CoreOf(second).hpAlive = 0;
        Updates(2);
        EXPECT_EQ(g_BattleLiveEnemyCount, 0);
        EXPECT_EQ(g_BattleModeState, BATTLE_MODE_VICTORY);
    }
}

TEST_F(EnemyDeath, TheLiveCountNeverGoesBelowNone) {
    FieldActor* e = Foe(0, 0);
    CoreOf(e).deathPersist = 0;
    // A death that took one off regardless would leave -1 or a wrapped value here.
    g_BattleLiveEnemyCount = 0;  // e.g. a count the battle start cleared
    Updates(2);
    EXPECT_EQ(g_BattleLiveEnemyCount, 0);
    EXPECT_EQ(g_BattleModeState, BATTLE_MODE_VICTORY);
}

TEST_F(EnemyDeath, TheVictoryStartsOnlyWhenDue) {
    struct Case {
        const char* name;
        bool part_left, player_down, fade_runs;
        bool wins;
    };
    const Case cases[] = {
        {"the last death completed with the player up", false, false, false, true},
        {"a live part is left", true, false, false, false},
        {"the player is at 0 HP", false, true, false, false},
        {"the last death still fades", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrangeEnemies();
        FieldActor* e = Foe(3, 0);
        if (c.part_left) Foe(1, 10, 0x2000)->parent = e;
        if (c.player_down) Core().curHP = 0;
        // Phase 3 is reached after ten updates; the two left over show that the death stays there
        // while the fade bit is set.
        for (int n = 0; n < 12; ++n) Updates();  // the fade start and its nine steps
        ASSERT_EQ(CoreOf(e).deathAnimPhase, c.part_left ? 0 : 3);
        if (!c.fade_runs) e->render_object.flags_9C = 0;
        Updates();
        // With the player down the core is freed all the same; just the victory is withheld.
        EXPECT_EQ(e->state == nullptr, !c.part_left && !c.fade_runs);
        EXPECT_EQ(g_BattleModeState == BATTLE_MODE_VICTORY, c.wins);
    }
}

TEST_F(EnemyDeath, FrozenScriptsHoldEveryDeath) {
    FieldActor* e = Foe(0, 0);
    Freeze(true);
    Updates(5);
    EXPECT_EQ(CoreOf(e).deathAnimPhase, 0);
    EXPECT_EQ(g_BattleLiveEnemyCount, 1);
    Freeze(false);
    // One update after the thaw is enough to start the fade, so the frozen updates delayed the
    // death without losing it.
    Updates();
    EXPECT_EQ(CoreOf(e).deathAnimPhase, 2);
}

}  // namespace
}  // namespace enemytest
