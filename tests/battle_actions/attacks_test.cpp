// The player's attacks by rule: the effect processes an attack starts, firing,
// the hit frame by weapon and mode (melee with its steal, splash, cone, the
// power-boosted shot), the evasion and damage edges, the affinity effect after
// the last shot, the enemy-hit hooks, and the faults mended on the way: no
// reach, a weapon action of 0 shots and a full queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fakes/game_double.h"
#include "attacks_fixture.h"
#include "host/vn_hooks.h"
#include "item/random_bytes.h"
#include "libetc/libetc.h"

namespace attacktest {
namespace {

// Game text up to its end mark.
std::string GameText(const uint8_t* text) {
    std::string s;
    // A null text gives an empty string. Bytes below the end mark are copied as they are, so the
    // result serves for comparing rather than for reading.
    for (; text && *text != 0xFF; ++text) s += char(*text);
    return s;
}

// These bits belong to the weapon's turnWord and reach it through the last argument of Turn. The
// value 0x400 also occurs in an enemy's coreFlags, where it is a different flag.
constexpr uint32_t kAffinityA = 1u << 8, kAffinityB = 1u << 9, kInstantKill = 1u << 10, kPoison = 1u << 11,
                   kStun = 1u << 12;

class AttacksTest : public AttacksFixture {
protected:
    // One roll at an enemy `dist` units away along z.
    BattleEvasionOutcome RollAt(int32_t dist, uint32_t seed = 1, int32_t attack_type = 0) {
        // The first roll creates the enemy and later ones reuse it. A test that arranges a new
        // room must clear target_ first, or the roll would go to an enemy of the old room.
        FieldActor* e = target_ ? target_ : (target_ = EnemyAt(0, 0));
        // Only the target point moves while the actor's position stays, because the roll takes its
        // distance from the target point.
        e->render_object.target_z = int16_t(dist);
        Lumo_Srand(seed);
        BattleEvasionOutcome out{};
        Battle_CheckEvasion(e, &out, attack_type);
        return out;
    }
    // The damage of one hit with `reaction` at an enemy of defence `def`.
    int32_t DamageOf(int32_t reaction, uint16_t def, uint32_t category = 0) {
        FieldActor* e = target_ ? target_ : (target_ = EnemyAt(0, 0));
        EnemyCombatant& ec = CoreOf(e);
        // The damage is read as the loss from 10000 HP, so each call starts from full health
        // however many came before.
        ec.hpAlive = 10000;
        ec.defense = def;
        // This replaces the whole word with a waiting hit: state 1, the reaction from bit 15 and
        // the category from bit 18. Other flags set earlier in coreFlags are lost.
        ec.coreFlags = 1u << 13 | uint32_t(reaction) << 15 | category << 18;
        Battle_StepEnemyMovement(e);
        return 10000 - ec.hpAlive;
    }
    // Queues one shot entry at `target` and lets its hit frame come.
    void HitFrame(FieldActor* target) {
        g_BattleActionQueue[0].actor = target;
        g_BattleActionQueue[0].command = BATTLE_CMD_SHOT;
        g_BattleActionQueueCount = 1;
        g_BattleActionIndex = 0;
        g_BattleHitPending = 1;
        // The timer starts one below the trigger, so a single call reaches the hit frame. With
        // Arm's default trigger of 2 it starts at 1. The weapon must be armed before this helper
        // runs.
        g_BattleHitTimer = uint8_t(Weapon().hitTrigger - 1);
        Battle_ResolveHitOnTimer();
        // Both values back at zero show that the hit frame really came and the call did not just
        // count on.
        EXPECT_EQ(g_BattleHitPending, 0);
        EXPECT_EQ(g_BattleHitTimer, 0);
    }
    // A miss is shown by a panel value of -1 with 30 on its timer, and leaves the hit field alone.
    static bool Missed(FieldActor* e) { return CoreOf(e).panelC.timer == 30 && CoreOf(e).panelC.value == -1; }
    // This holds only for an enemy that was fresh before the shot, as an older hit or panel would
    // count as well.
    static bool Untouched(FieldActor* e) { return HitState(e) == 0 && CoreOf(e).panelC.timer == 0; }

    FieldActor* target_ = nullptr;
};

TEST_F(AttacksTest, AnAttackStartsTheEffectProcessesOfItsWeapon) {
    struct Case {
        int32_t kind;
        uint32_t turn;
        std::vector<std::string> started;  // muzzle first, then impact
        bool shared;                       // one process is both
    };
    // Kind 2 appears twice: plain it starts classes 1 and 4, with affinity A it starts 0 and 5.
    // The affinity thus overrides the choice made by the kind.
    const Case cases[] = {
        {1, Turn(1), {"initialize 2", "initialize 4"}, false},
        {2, Turn(1), {"initialize 1", "initialize 4"}, false},
        {3, Turn(1, 2), {"initialize 1", "initialize 4"}, false},
        {5, Turn(1), {"initialize 0", "initialize 5"}, false},
        {7, Turn(1, 0, kStun), {"initialize 0", "initialize 5"}, false},
        {2, Turn(1, 0, kAffinityA), {"initialize 0", "initialize 5"}, false},
        {6, Turn(1), {"initialize 3"}, true},
        {8, Turn(1), {"initialize 6"}, false},
    };
    for (const Case& c : cases) {
        ArrangeAttack();
        Arm(c.kind, 1000, c.turn, Ammo(5));
        Battle_DispatchEntityEffect();
        EXPECT_EQ(TakeProcessCalls(), c.started) << "kind " << c.kind << " turn " << c.turn;
        if (c.kind == 8) {
            // A melee weapon has no muzzle, so its only process goes to the impact slot and the
            // attack slot stays at -1.
            EXPECT_EQ(g_BattleAttackPmSlot, -1);
            EXPECT_GE(g_BattleImpactPmSlot, 0);
        } else if (c.shared) {
            EXPECT_GE(g_BattleAttackPmSlot, 0);
            // Both slots name the same process here, so ending one of them ends the other too.
            EXPECT_EQ(g_BattleAttackPmSlot, g_BattleImpactPmSlot);
        } else {
            EXPECT_GE(g_BattleAttackPmSlot, 0);
            EXPECT_GE(g_BattleImpactPmSlot, 0);
            EXPECT_NE(g_BattleAttackPmSlot, g_BattleImpactPmSlot);
        }
    }
}

TEST_F(AttacksTest, FiringSpendsOneRoundSignalsTheMuzzleAndPlaysTheShot) {
    Arm(1, 1000, Turn(1), Ammo(2, 1));
    Battle_DispatchEntityEffect();
    // The starts are thrown away so that the next list holds only what firing itself sends.
    TakeProcessCalls();
    Battle_FinalizeAttackResult();
    EXPECT_EQ(g_BattleHitPending, 1);
    // The count drops from 2 to 1 while the category in bits 20 and 21 must survive the
    // subtraction.
    EXPECT_EQ(Weapon().attackWord, Ammo(1, 1));
    EXPECT_EQ(TakeProcessCalls(), std::vector<std::string>{"send 2 0,0,1"});
    EXPECT_EQ(TakeSounds(), std::vector<uint16_t>{kReadyShotSound});

    // The power-boosted shot fires silently through its own effect.
    Core().stateFlags |= COMBATANT_BOOSTED_SHOT;
    // This takes the last round. The flag stays set for the rest of the test, so the empty click
    // and the melee swing below are checked with it too.
    Battle_FinalizeAttackResult();
    EXPECT_EQ(Weapon().attackWord, Ammo(0, 1));
    EXPECT_TRUE(TakeProcessCalls().empty());
    EXPECT_TRUE(TakeSounds().empty());

    // Empty: a click and nothing in flight.
    Battle_FinalizeAttackResult();
    // The first shot raised this flag and no hit frame has come since. An empty weapon must leave
    // it down, or a hit would land without a round.
    EXPECT_EQ(g_BattleHitPending, 0);
    // The count stays at 0 instead of wrapping below it into the category bits.
    EXPECT_EQ(Weapon().attackWord, Ammo(0, 1));
    EXPECT_EQ(TakeSounds(), std::vector<uint16_t>{1134});

    // A melee weapon swings without ammunition.
    Arm(8, 300, Turn(1), Ammo(0));
    Battle_FinalizeAttackResult();
    EXPECT_EQ(g_BattleHitPending, 1);
    EXPECT_EQ(TakeSounds(), std::vector<uint16_t>{1132});
}

TEST_F(AttacksTest, EvasionEdges) {
    struct Case {
        const char* what;
        int32_t kind;
        int16_t range;
        int32_t dist;
        int32_t state;
        // Here -1 means that the draw decides between a graze and a miss. It is not the status -1
        // that the engine returns for an actor that cannot be hit.
        int8_t status;    // for every draw
        // A plain melee hit carries reaction 0 where a plain shot carries 2, so melee needs a code
        // of its own.
        int8_t reaction;  // -1: graze or miss, -2: normal or critical, -3: critical or none
    };
    // The distances sit just on either side of each limit. In darkness 210 is 1.05 times the reach
    // of 200, so the weapon's own 1000 no longer counts.
    const Case cases[] = {
        {"exactly at the reach: always a hit", 1, 1000, 1000, 0, 1, -2},
        {"1.01 times the reach: a graze at best", 1, 1000, 1010, 0, -1, -1},
        {"beyond 1.8 times the reach: a miss", 1, 1000, 1801, 0, 0, 0},
        {"melee at its reach hits", 8, 300, 300, 0, 1, -3},
        {"melee just beyond its reach misses, never grazes", 8, 300, 304, 0, 0, 0},
        {"darkness: the reach is 200", 1, 1000, 210, 0x10, -1, -1},
        {"the boosted shot hits normally at any distance", 1, 1000, 30000, COMBATANT_BOOSTED_SHOT, 1, 2},
        {"no reach: a miss, even point blank", 1, 0, 0, 0, 0, 0},
        {"a negative reach: a miss", 1, -5, 10, 0, 0, 0},
        {"melee without reach: a miss", 8, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ArrangeAttack();
        target_ = nullptr;
        Arm(c.kind, c.range, Turn(1), Ammo(5));
        Core().stateFlags = c.state;
        int grazes = 0;
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            // The seeds are fixed, so the number of grazes is the same on every run and the
            // tolerance below cannot fail by chance.
            const BattleEvasionOutcome out = RollAt(c.dist, seed * 7919);
            if (c.status == -1) {
                EXPECT_TRUE((out.status == 1 && out.reaction == 1) || (out.status == 0 && out.reaction == 0)) << c.what;
                // The status is 1 for a graze and 0 for a miss, so the sum counts the grazes.
                grazes += out.status;
            } else {
                EXPECT_EQ(out.status, c.status) << c.what;
            }
            if (c.reaction == -2) {
                EXPECT_TRUE(out.reaction == 2 || out.reaction == 3) << c.what;
            } else if (c.reaction == -3) {
                EXPECT_TRUE(out.reaction == 0 || out.reaction == 3) << c.what;
            } else if (c.reaction >= 0) {
                EXPECT_EQ(out.reaction, c.reaction) << c.what;
            }
        }
        // A graze at 1.01 times the reach comes four times in five.
        if (c.status == -1) {
            // Four fifths of 200 rolls are 160, and a difference of up to 25 is accepted.
            EXPECT_NEAR(grazes, 160, 25) << c.what;
        }
    }
    // An actor that cannot be hit.
    ArrangeAttack();
    target_ = nullptr;
    Arm(1, 1000, Turn(1), Ammo(5));
    FieldActor* e = EnemyAt(0, 10);
    e->flags |= 0x4000;
    // RollAt would otherwise create an enemy of its own, without the flag set above.
    target_ = e;
    // At 10 units the shot is well within its reach, so only the flag can prevent the hit.
    EXPECT_EQ(RollAt(10).status, -1);
}

TEST_F(AttacksTest, DamageEdges) {
    Core().stat1E = 100;  // base = power + 20
    struct Case {
        const char* what;
        int32_t kind;
        uint32_t turn;
        uint16_t power;
        int32_t reaction;
        uint16_t def;
        uint32_t category;
        int32_t damage;
    };
    // The base is 80 + 20 = 100 in most rows. Ten shots give 13 - 50 / 10 = 8, and seven give 300
    // * 0.18 - 70 / 7 = 44. Melee takes the same 13 percent but the whole defence: 130 - 50 = 80.
    // The least damage of 1 comes before the critical factor, so 1.5 ends as 2.
    const Case cases[] = {
        {"one shot: the base minus the defence", 1, Turn(1), 80, 2, 30, 0, 70},
        {"a critical: 1.5 times", 1, Turn(1), 80, 3, 30, 0, 105},
        {"a graze: 0.3 times", 1, Turn(1), 80, 1, 30, 0, 21},
        {"a splash: a tenth", 1, Turn(1), 80, 4, 30, 0, 7},
        {"not above the defence: still 1", 1, Turn(1), 80, 2, 100, 0, 1},
        {"not above the defence, critical: 2", 1, Turn(1), 80, 3, 500, 0, 2},
        {"ten shots: 13 % and a tenth of the defence", 1, Turn(10), 80, 2, 50, 0, 8},
        {"seven shots: 18 % and a seventh of the defence", 1, Turn(7), 280, 2, 70, 0, 44},
        {"melee: the whole defence even with ten shots", 8, Turn(10), 980, 2, 50, 0, 80},
        {"an uncounted number of shots: 0 %", 1, Turn(4), 80, 2, 0, 0, 1},
        {"a weapon action of 0 shots takes the defence whole", 1, Turn(0), 80, 2, 30, 0, 1},
        {"a splash of category 3 too small to count: 1", 1, Turn(1), 0, 4, 10, 3, 1},
        {"affinity A on a weak enemy: 1.5 times", 1, Turn(1, 0, kAffinityA), 80, 2, 0, 0, 150},
    };
    for (const Case& c : cases) {
        ArrangeAttack();
        target_ = nullptr;
        Core().stat1E = 100;
        Arm(c.kind, 1000, c.turn, Ammo(5, c.category), c.power);
        FieldActor* e = EnemyAt(0, 10);
        target_ = e;
        // The value 2 in bits 14 and 15 marks a weakness to affinity A. It is set in every row, so
        // the rows without that affinity also show that the weakness alone changes nothing.
        CoreOf(e).statusFlags2 = 2u << 14;
        EXPECT_EQ(DamageOf(c.reaction, c.def, c.category), c.damage) << c.what;
        // The hit field moves from 1 to 2 once the damage has been taken, which keeps the same hit
        // from counting twice.
        EXPECT_EQ(HitState(e), 2u) << c.what;
        if (c.category == 3) {
            EXPECT_TRUE(CoreOf(e).statusFlags2 & (1u << 24)) << c.what;
        }
    }

    // The power-boosted shot adds the energy share of the base; without a
    // whole unit of maximum energy it adds nothing.
    struct Boosted {
        int32_t current, maximum, damage;
    };
    // The first row gives 120 + 60 - 30 = 150. In the second the maximum is one step short of a
    // whole unit, so there is no share and 120 - 30 = 90 remains.
    for (const Boosted& b : {Boosted{4 << 16, 8 << 16, 120 + 120 * 1 * 4 / 8 - 30}, Boosted{3 << 16, 0xFFFF, 90}}) {
        ArrangeAttack();
        Core().stat1E = 100;
        Core().identity.rank = 10;  // (70 + 120) / 160 = 1
        Core().currentVn = b.current;
        Core().maxVn = b.maximum;
        Core().stateFlags |= COMBATANT_BOOSTED_SHOT;
        // The weapon has three shots, yet the expected damage is neither cut to a share nor
        // relieved of part of the defence. The boosted shot ignores the shot count.
        Arm(1, 1000, Turn(3), Ammo(5), 100);
        target_ = EnemyAt(0, 10);
        EXPECT_EQ(DamageOf(2, 30), b.damage) << b.maximum;
    }

    // An enemy weak to instant kill dies from any damaging hit of such a
    // weapon, even a graze.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        ArrangeAttack();
        Arm(1, 1000, Turn(1, 0, kInstantKill), Ammo(5));
        target_ = EnemyAt(0, 10);
        // The value 2 in the lowest pair marks the weakness to instant kill.
        CoreOf(target_).statusFlags2 = 2;
        Lumo_Srand(seed);
        DamageOf(1, 0);
        // DamageOf wrote coreFlags without this bit, so the hit itself must have set it.
        EXPECT_TRUE(CoreOf(target_).coreFlags & 0x400);
    }
}

// The transformation's blows and the power-boosted shot take the defence
// from their damage without the least-damage step of a plain shot: a
// defence above the damage takes nothing, it never heals the enemy.
TEST_F(AttacksTest, AHitNeverHealsTheEnemy) {
    struct Case {
        const char* what;
        uint32_t state;
        int32_t offense, level, targets;
        uint16_t def;
        int32_t damage;
    };
    // For the weak player the first factor is (0 + 1) * 6 - 150 = -144. Taken as damage that would
    // add health, so the result has to stop at 0.
    const Case cases[] = {
        // ((100 + 10) * 6 - 150) * 1.0 / 7 = 72.
        {"a blow under the defence", COMBATANT_TRANSFORMING, 100, 10, 1, 500, 0},
        {"a blow of a weak player: a negative product", COMBATANT_TRANSFORMING, 0, 1, 3, 0, 0},
        {"a blow equal to the defence", COMBATANT_TRANSFORMING, 100, 10, 1, 72, 0},
        {"a blow above the defence", COMBATANT_TRANSFORMING, 100, 10, 1, 70, 2},
        // 100 + 100 / 5 = 120 with no energy.
        {"a boosted shot under the defence", COMBATANT_BOOSTED_SHOT, 100, 10, 1, 900, 0},
        {"a boosted shot above the defence", COMBATANT_BOOSTED_SHOT, 100, 10, 1, 100, 20},
    };
    for (const Case& c : cases) {
        ArrangeAttack();
        target_ = nullptr;
        Core().stat1E = int16_t(c.offense);
        Core().identity.rank = uint8_t(c.level);
        // With no current energy the boosted shot's share is zero, which leaves the plain base of
        // 120.
        Core().currentVn = 0;
        Core().maxVn = 100 << 16;
        Core().stateFlags |= c.state;
        g_BattleTargetCount = c.targets;
        Arm(1, 1000, Turn(1), Ammo(5), 100);
        target_ = EnemyAt(0, 10);
        EXPECT_EQ(DamageOf(2, c.def), c.damage) << c.what;
        // The hit counts as taken even when it costs no health, so the enemy does not stay in
        // state 1.
        EXPECT_EQ(HitState(target_), 2u) << c.what;
    }
    // The count is a global that the later tests would otherwise inherit.
    g_BattleTargetCount = 0;
}

TEST_F(AttacksTest, AMeleeBlowMayStealTheEnemysItem) {
    struct Case {
        const char* what;
        uint32_t hit_state;  // the weapon's field: non-zero steals
        uint32_t pair;
        bool full;
        bool steals;
        int32_t variant;  // of the message; -1 none
    };
    // The enemy's pair decides without chance here: 2 is always robbed and 1 never. Message
    // variant 1 tells of the item taken and 2 of a full bag.
    const Case cases[] = {
        {"a weapon that does not steal", 0, 2, false, false, -1},
        {"an enemy always robbed", 1, 2, false, true, 1},
        {"an enemy never robbed", 1, 1, false, false, -1},
        {"the bag is full: the item stays", 1, 2, true, true, 2},
    };
    for (const Case& c : cases) {
        gamedouble::GameDouble game;
        ItemDataRecord potion{};
        potion.kind = 10;
        potion.itemId = 5;
        game.BaseItem(5, potion);
        ArrangeAttack();
        vn_hooks_reset();
        // The hook is a plain function pointer, so its lambda cannot capture and has to reach the
        // counter through a static. It is set to zero again for each row.
        static int steals;
        steals = 0;
        ASSERT_EQ(vn_hook_add(VN_HOOK_STEAL, [](void* payload, void*) {
            EXPECT_EQ(payload, nullptr);
            ++steals;
            return 0;
        }, nullptr, 0, "vn_test"), 0);
        vn_hooks_activate();
        if (c.full) {
            // Adding stops at the first refusal, and the limit of 60 keeps the loop finite if none
            // comes.
            for (int i = 0; i < 60 && Inv_AddItem(5) == 0; ++i) {}
        }
        // The count is taken after the bag was filled, so the copies added above do not pass for
        // loot.
        const int before = Inv_CountByValue(5);
        Arm(8, 300, Turn(1, 0, c.hit_state << 13), Ammo(0));
        FieldActor* e = EnemyAt(0, 100);
        CoreOf(e).statusFlags2 = c.pair << 12;
        CoreOf(e).stealItemId = 5;
        HitFrame(e);
        // The hit frame only marks the enemy as hit. The damage waits for
        // Battle_StepEnemyMovement, which this test does not call.
        EXPECT_EQ(HitState(e), 1u) << c.what;
        EXPECT_EQ(TakeSounds(), std::vector<uint16_t>{1133}) << c.what;
        // The hook also runs when the bag is full, since it reports the theft and not the gain.
        EXPECT_EQ(steals, c.steals ? 1 : 0) << c.what;
        EXPECT_EQ(Inv_CountByValue(5) - before, c.steals && !c.full ? 1 : 0) << c.what;
        // The enemy gives up its item only if the player received it. With a full bag the id
        // stays, so the item is not lost.
        EXPECT_EQ(CoreOf(e).stealItemId, c.steals && !c.full ? 0 : 5) << c.what;
        EXPECT_EQ(g_BattleSaveOverlayActive, c.steals ? 1 : 0) << c.what;
        if (c.variant >= 0) {
            const std::string shown = GameText(g_CurItemEffectData);
            EXPECT_EQ(shown, GameText(Inv_GetItemEffectData(5, c.variant))) << c.what;
        }
        vn_hooks_reset();
    }
}

TEST_F(AttacksTest, ASplashHitsEveryOtherLivingEnemyByTheTargetsReaction) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        ArrangeAttack();
        Arm(6, 1000, Turn(1), Ammo(5));
        FieldActor* target = EnemyAt(0, 100);
        FieldActor* other = EnemyAt(3000, 3000);  // far beyond the reach: the splash ignores distance
        FieldActor* dead = EnemyAt(0, 200, 0);
        FieldActor* hidden = EnemyAt(0, 300);
        hidden->flags |= 0x4000;
        Lumo_Srand(seed);
        HitFrame(target);
        ASSERT_EQ(HitState(target), 1u);
        const uint32_t r = Reaction(target);
        // At 100 units with a reach of 1000 the target is always hit, and the seeds only choose
        // between normal and critical.
        ASSERT_TRUE(r == 2 || r == 3);
        EXPECT_EQ(HitState(other), 1u);
        // The others take the target's reaction one grade lower: a critical becomes a normal hit
        // and a normal hit a graze. They make no roll of their own.
        EXPECT_EQ(Reaction(other), r == 2 ? 1u : 2u);
        EXPECT_TRUE(Untouched(dead));
        EXPECT_TRUE(Untouched(hidden));
    }
    // A missed splash shows the miss only.
    ArrangeAttack();
    Arm(6, 1000, Turn(1), Ammo(5));
    // Twice the reach is beyond the graze limit of 1.8, so the miss is certain under any seed.
    FieldActor* target = EnemyAt(0, 2000);
    target->render_object.projected_target_x = 120;
    target->render_object.projected_target_y = 90;
    FieldActor* other = EnemyAt(0, 100);
    HitFrame(target);
    EXPECT_TRUE(Missed(target));
    EXPECT_EQ(CoreOf(target).panelC.x, 120);
    // The panel stands 20 above the projected target point: 90 - 20 = 70.
    EXPECT_EQ(CoreOf(target).panelC.y, 70);
    // This enemy is within reach, but the splash depends on the target being hit.
    EXPECT_TRUE(Untouched(other));
}

TEST_F(AttacksTest, AConeRollsTheEnemiesWithin512OfTheFacingAcrossTheTurn) {
    struct Case {
        int32_t facing;  // the enemy lies at direction 0
        bool rolled;
    };
    // A facing of 2048 looks straight at the enemy ahead. The limit itself still belongs to the
    // cone, so 512 to either side is rolled and 513 is not.
    const Case cases[] = {{2048, true}, {2048 + 512, true}, {2048 - 512, true}, {2048 + 513, false},
                          {2048 - 513, false}, {0, false}, {2047, true}, {2049, true}};
    for (const Case& c : cases) {
        for (bool boosted : {false, true}) {
            ArrangeAttack();
            Arm(2, 1000, Turn(1, 2), Ammo(5));
            g_PlayerEntity->rot_y = int16_t(c.facing);
            if (boosted) Core().stateFlags |= COMBATANT_BOOSTED_SHOT;
            FieldActor* ahead = EnemyAt(0, 100);
            // It lies opposite the first enemy, so no facing in the table covers both.
            FieldActor* aimed = EnemyAt(0, -100);  // the entry's target, behind the cone
            HitFrame(aimed);
            if (boosted) {
                // The boosted shot ignores the cone: its target alone, normally.
                EXPECT_TRUE(Untouched(ahead)) << c.facing;
                EXPECT_EQ(HitState(aimed), 1u) << c.facing;
                EXPECT_EQ(Reaction(aimed), 2u) << c.facing;
            } else {
                // Either outcome proves that a roll took place, and an enemy outside the cone must
                // show neither.
                EXPECT_EQ(HitState(ahead) == 1 || Missed(ahead), c.rolled) << c.facing;
                // In a cone the entry's target has no special right: it is rolled only at facing
                // 0, when the cone points at it.
                EXPECT_EQ(Untouched(aimed), c.facing != 0) << c.facing;
            }
        }
    }
}

TEST_F(AttacksTest, TheAffinityEffectAfterTheLastShotFirstMatchWins) {
    struct Case {
        uint32_t turn;
        uint32_t pairs;
        std::vector<std::string> started;
        std::vector<uint16_t> sounds;
    };
    // The value 1 in a pair is a resistance, which makes the choice pass on to the weapon's next
    // affinity.
    const uint32_t a1 = 1u << 14, b1 = 1u << 16;
    // Instant kill goes before affinity A, and A and B before poison. In the fourth row A and B
    // are both resisted, so poison starts. Instant kill, poison and stun share class 7 and differ
    // by the last number sent: 2, 1 and 0.
    const Case cases[] = {
        {kInstantKill | kAffinityA, 0, {"initialize 7", "send 7 0,0,2"}, {1156}},
        {kInstantKill | kAffinityA, 1, {"initialize 88"}, {1160}},
        {kAffinityA | kAffinityB, a1, {"initialize 90"}, {1160}},
        {kAffinityA | kAffinityB | kPoison, a1 | b1, {"initialize 7", "send 7 0,0,1"}, {1154}},
        {kAffinityA | kAffinityB, a1 | b1, {}, {}},
        {kAffinityA, 0, {"initialize 88"}, {1160}},
        {kAffinityA | kStun, a1, {"initialize 7", "send 7 0,0,0"}, {1152}},
        {kAffinityB, 2u << 16, {"initialize 89"}, {1158}},
        {kPoison | kStun, 1u << 2, {"initialize 7", "send 7 0,0,0"}, {1152}},
        {kPoison | kStun, 1u << 2 | 1u << 4, {}, {}},
        {0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        ArrangeAttack();
        Arm(1, 1000, Turn(1, 0, c.turn), Ammo(5));
        FieldActor* e = EnemyAt(0, 100);
        CoreOf(e).statusFlags2 = c.pairs;
        TakeProcessCalls();
        TakeSounds();
        Battle_StartEnemyAttackEffect(e);
        EXPECT_EQ(TakeProcessCalls(), c.started) << c.turn << " " << c.pairs;
        EXPECT_EQ(TakeSounds(), c.sounds) << c.turn << " " << c.pairs;
        if (!c.started.empty()) {
            EXPECT_GE(g_BattleAilmentPmSlot, 0);
        }
    }
}

TEST_F(AttacksTest, TheEnemyHitHooksEncloseTheDamageWithTheEnemy) {
    // The list is static because the hook lambdas cannot capture, and it is cleared because it
    // outlives the test.
    static std::vector<std::pair<int, int32_t>> seen;  // hook, the enemy's HP at the time
    seen.clear();
    vn_hooks_reset();
    for (int id : {int(VN_HOOK_ENEMY_HIT), int(VN_HOOK_ENEMY_HIT_END)}) {
        // One lambda serves both hooks, and the user pointer carries the id that tells them apart.
        ASSERT_EQ(vn_hook_add(id, [](void* payload, void* user) {
            FieldActor* a = static_cast<FieldActor*>(payload);
            seen.push_back({int(reinterpret_cast<intptr_t>(user)), AsEnemyCombatant(a->state)->hpAlive});
            return 1;  // ignored
        }, reinterpret_cast<void*>(intptr_t(id)), 0, "vn_test"), 0);
    }
    vn_hooks_activate();
    Arm(1, 1000, Turn(1), Ammo(5), 80);
    FieldActor* e = EnemyAt(0, 100, 500);
    CoreOf(e).coreFlags = 1u << 13 | 2u << 15;
    Battle_StepEnemyMovement(e);
    vn_hooks_reset();
    // The damage is 80 + 20 = 100. The first hook must still see 500 HP and the second already
    // 400, which fixes both the order and the place of the calls.
    const std::vector<std::pair<int, int32_t>> expected = {{VN_HOOK_ENEMY_HIT, 500}, {VN_HOOK_ENEMY_HIT_END, 400}};
    EXPECT_EQ(seen, expected);
}

TEST_F(AttacksTest, AFlinchFacesAwayFromBehindAndKnocksBack) {
    Arm(1, 1000, Turn(1), Ammo(5));
    FieldActor* e = EnemyAt(0, 100);
    EnemyCombatant& ec = CoreOf(e);
    ec.coreFlags = 1u << 20;
    // The flinch overwrites the enemy's current action, so this phase, the mode and the frame must
    // turn up in the saved fields below.
    ec.motionPhase = 2;
    e->mode = 7;
    e->anim.fixed = 3 << 16;
    g_PlayerEntity->rot_y = 1024;
    const int32_t x = e->pos_x, z = e->pos_z;
    Battle_UpdateEntityFacing(e);
    EXPECT_EQ(ec.resumePhase, 2);
    EXPECT_EQ(ec.savedActionMode, 7);
    EXPECT_EQ(ec.savedAnimFrame, 3 << 16);
    const int32_t seen = Battle_CalcRelativeAngle(e, g_PlayerEntity);
    // The mode depends on the side from which the enemy sees the player. Both limits are part of
    // the range that gives 1.
    EXPECT_EQ(e->mode, seen >= 1025 && seen <= 3071 ? 1 : 0);
    EXPECT_TRUE(e->flags & 0x1000);
    EXPECT_EQ(ec.motionAmplitude, 70);
    EXPECT_EQ(ec.motionFrames, 2);
    EXPECT_EQ(ec.motionAngle, 3072);
    // One step has already been made by now. The sine of 3072 is -4096, so x changes by 70 * -4096
    // * 16 = -70 * 65536, which is 70 whole units.
    EXPECT_EQ(e->pos_x - x, 70 * rsin(3072) * 16);
    EXPECT_EQ(e->pos_z - z, 70 * rcos(3072) * 16);

    // A stopped enemy or one of another kind does not flinch.
    for (auto [kind, stop] : {std::pair{1, 0u}, std::pair{0, 2u}}) {
        FieldActor* o = EnemyAt(0, 100);
        CoreOf(o).identity.kind = int8_t(kind);
        CoreOf(o).coreFlags = stop;
        o->mode = 7;
        Battle_UpdateEntityFacing(o);
        // The mode keeps its 7, so an enemy that does not flinch goes on with its action
        // undisturbed.
        EXPECT_EQ(o->mode, 7);
        EXPECT_EQ(CoreOf(o).resumePhase, 1);
    }
}

TEST_F(AttacksTest, AFullQueueEndsAfterItsLastEntryWithoutReadingPastIt) {
    for (int a : {6, 8, 10}) SetLastFrame(battletest::kPlayerType, a, 1);
    for (int a : {7, 9, 11}) SetLastFrame(battletest::kPlayerType, a, 1);
    Arm(3, 1000, Turn(1), Ammo(999), 10, 2);
    Battle_SetupEnemyAnims();
    // The reach is written again so that the shots below use 1000 whatever the setup call left
    // there.
    Weapon().range = 1000;
    FieldActor* a = EnemyAt(0, 100, 30000);
    FieldActor* b = EnemyAt(100, 0, 30000);
    for (int i = 0; i < kBattleQueueEntries; ++i) {
        // The last entry alone names the second enemy, so a change of target falls on the very end
        // of the queue.
        g_BattleActionQueue[i].actor = i < kBattleQueueEntries - 1 ? a : b;
        g_BattleActionQueue[i].command = BATTLE_CMD_SHOT;
    }
    g_BattleActionQueueCount = kBattleQueueEntries;
    Entity_SetActionMode(g_PlayerEntity, 4);
    Core().stateFlags |= COMBATANT_FRESH_ACTION;
    Battle_DispatchEntityEffect();
    int frames = 0;
    int shots = 0;
    // The limit turns a queue that never empties into a failure instead of an endless loop.
    for (; frames < 2000 && g_BattleActionQueueCount != 0; ++frames) {
        FieldActor* p = g_PlayerEntity;
        p->anim_prev = p->anim.fixed;
        // The test plays the animation itself, one whole frame per round, and holds it at the last
        // frame.
        if (p->anim.parts.frame < p->action) p->anim.fixed += 65536;
        Battle_StepScriptEntry();
        // The hit is resolved after the script step, so a shot fired in this round is already
        // counted by its timer.
        if (g_BattleHitPending) Battle_ResolveHitOnTimer();
        for (uint16_t s : TakeSounds()) shots += s == kReadyShotSound;
    }
    EXPECT_LT(frames, 2000);
    EXPECT_EQ(shots, kBattleQueueEntries);
    // One round per entry shows that nothing was fired from beyond the end. The 999 rounds fit the
    // ten bits of the count.
    EXPECT_EQ(Weapon().attackWord & 0x3FF, 999u - kBattleQueueEntries);
    EXPECT_EQ(g_PlayerEntity->mode, 4);
}

}  // namespace
}  // namespace attacktest
