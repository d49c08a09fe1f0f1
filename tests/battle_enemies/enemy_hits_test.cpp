// The bookkeeping of a hit on an enemy (the impact list, the splash effect,
// the highlight that fades on the right models), the hit turned into damage
// and a number, the gauge and the holds that an emptied gauge counts down.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "enemy_fixture.h"
#include "libgte/libgte.h"
#include "pm/process_manager.h"
#include "script/script.h"

namespace enemytest {
namespace {

using Rgb = std::array<int32_t, 3>;

// Writes a hit straight into an enemy's coreFlags and follows it through Battle_ProcessActionSlot
// alone or the whole Battle_UpdateEnemy. Hit state 1 is a resolved hit, which may join the impact
// list; state 2 runs the highlight or the flinch; state 0 means the hit is over. The later tests
// drive the damage number, the gauge and the status bits in the same way. WaitingThread lends an
// enemy one script thread, whose `active` field tells whether the enemy was released.
class EnemyHits : public EnemyFixture {
protected:
    // A script thread of `a` waiting to resume.
    ScriptNode* WaitingThread(FieldActor* a) {
        // The cases of a test share this one object; without the reset, a release in an earlier
        // case would leave `active` at 1.
        thread_ = ScriptNode{};
        thread_.next_value = 0x1234;
        a->script_node_lists[0] = &thread_;
        return &thread_;
    }
    ScriptNode thread_{};
};

TEST_F(EnemyHits, AResolvedHitJoinsTheImpactListOrStartsOneSplashEffect) {
    struct Case {
        const char* name;
        int before;        // actors already listed
        int16_t command;   // the running queue entry's
        int weapon_kind;
        bool own_target;   // the entry's target is the enemy hit
        int after;
        bool listed, splash;
    };
    // Weapon kind 6 is the splash. With 3 actors listed, a plain hit goes to index 3 and makes the
    // count 4; with 7 it is left out. A splash on the entry's own target sets the count to 0 and
    // starts the effect.
    const Case cases[] = {
        {"the first hit of a shot starts a fresh list", 0, 1, 0, true, 1, true, false},
        {"later hits are appended", 3, 2, 5, false, 4, true, false},
        {"the list holds seven", 7, 1, 0, true, 7, false, false},
        {"the boosted shot keeps its own list", 2, BATTLE_CMD_POWER_BOOSTED_SHOT, 0, true, 2, false, false},
        {"the transformation keeps its own list", 2, BATTLE_CMD_POWER_TRANSFORM, 0, true, 2, false, false},
        {"a splash on the shot's target starts its effect", 3, 1, 6, true, 0, false, true},
        {"a splash on another enemy adds nothing", 3, 1, 6, false, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrangeEnemies();
        FieldActor* e = Foe(2);
        FieldActor* other = Foe(2);
        g_SavedBattleStateTail.actionCode = int16_t(c.weapon_kind);
        g_BattleActionIndex = 2;
        g_BattleActionQueue[2] = BattleInitSlot{c.own_target ? e : other, c.command, 0, {}};
        // Entries past `before` are filled too, so that clearing can be told from leaving alone: a
        // fresh list must hold null after its first actor, an appended one the old entries.
        for (FieldActor*& a : g_BattleActionActors) a = other;  // what a finished shot left
        g_BattleActionActorCount = uint8_t(c.before);
        CoreOf(e).coreFlags = Hit(1);

        EXPECT_EQ(Battle_ProcessActionSlot(e), 0);
        EXPECT_EQ(g_BattleActionActorCount, c.after);
        if (c.listed) {
            EXPECT_EQ(g_BattleActionActors[c.after - 1], e);
            for (int i = c.after; i < kBattleActionActors; ++i)
                EXPECT_EQ(g_BattleActionActors[i], c.before == 0 ? nullptr : other) << i;
        } else {
            EXPECT_EQ(std::count(std::begin(g_BattleActionActors), std::end(g_BattleActionActors), e), 0);
        }
        if (c.splash) {
            ASSERT_GE(g_BattleAilmentPmSlot, 0);
            EXPECT_EQ(Pm_SlotHeader(g_BattleAilmentPmSlot)->owner, e);
            EXPECT_EQ(Started().size(), 1u);
        } else {
            EXPECT_EQ(g_BattleAilmentPmSlot, -1);
            EXPECT_TRUE(Started().empty());
        }
    }
}

TEST_F(EnemyHits, AHitLightsTheHighlightOnlyOnALivingEnemyOfAKindOtherThanZero) {
    struct Case {
        int32_t kind, hp;
        uint8_t level;
    };
    for (const Case& c : {Case{0, 10, 77}, Case{2, 10, 255}, Case{1, 10, 255}, Case{2, 0, 77}, Case{4, -3, 77}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " hp " << c.hp);
        ArrangeEnemies();
        FieldActor* e = Foe(c.kind, c.hp);
        CoreOf(e).coreFlags = Hit(1);
        // 77 is a marker: it survives where no highlight is lit and becomes 255 where one is. An
        // HP of -3 counts as dead, like 0.
        g_BattleFadeLevel = 77;
        EXPECT_EQ(Battle_ProcessActionSlot(e), 0);
        EXPECT_EQ(g_BattleFadeLevel, c.level);
    }
}

// The highlight falls from 255 by 8 and shows while above 128 on the models
// of the enemy hit: a part's body, every member of a group, the enemy itself
// otherwise while it lives; then it ends on them and the hit state clears.
TEST_F(EnemyHits, TheHighlightFadesOnTheRightModels) {
    struct Case {
        const char* name;
        int32_t kind, hp;
        bool body, group, self;  // which models show it
    };
    const Case cases[] = {
        {"a standalone enemy of kind 2", 2, 10, false, false, true},
        {"a part highlights its body", 1, 10, true, false, false},
        {"a dead part still highlights its body", 1, 0, true, false, false},
        {"a group member highlights the group", 4, 10, false, true, true},
        {"a dead enemy shows none", 2, 0, false, false, false},
    };
    std::vector<Rgb> levels;
    // The 8 comes off before the level is shown, so the first colour is 247 and the fifteenth 255
    // - 15 * 8 = 135.
    for (int l = 247; l > 128; l -= 8) levels.push_back({l, l, l});
    ASSERT_EQ(levels.size(), 15u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrangeEnemies();
        FieldActor* body = Foe(3);
        FieldActor* mate = Foe(4);
        FieldActor* bystander = Foe(2);
        FieldActor* e = Foe(c.kind, c.hp);
        // The parent is set in each case, so a kind that should not use it would light up the body
        // by mistake.
        e->parent = body;
        CoreOf(e).coreFlags = Hit(2);
        g_BattleFadeLevel = 255;

        for (size_t n = 0; n < levels.size(); ++n) ASSERT_EQ(Battle_ProcessActionSlot(e), 0) << n;
        EXPECT_EQ(HitState(e), 2u);
        // The sixteenth call takes the level to 127, which ends the highlight: the result turns to
        // 1 and the hit state to 0. A dead enemy goes through the same calls with nothing drawn.
        EXPECT_EQ(Battle_ProcessActionSlot(e), 1);
        EXPECT_EQ(HitState(e), 0u);
        EXPECT_EQ(g_BattleFadeLevel, 127);

        auto shows = [&](FieldActor* a, bool on) {
            EXPECT_EQ(ColoursOf(a), on ? levels : std::vector<Rgb>{});
            EXPECT_EQ((a->render_object.flags_9C & battle_flow::kFadeEndHighlight) != 0, on);
        };
        shows(body, c.body);
        shows(mate, c.group);
        shows(e, c.self);
        shows(bystander, false);
    }
}

TEST_F(EnemyHits, AStandaloneEnemyHasNoHighlightToFade) {
    FieldActor* e = Foe(0);
    CoreOf(e).coreFlags = Hit(2);
    g_BattleFadeLevel = 255;
    // The result is 1 at once, but the hit stays in state 2: for kind 0 it is the end of the
    // flinch that clears it.
    EXPECT_EQ(Battle_ProcessActionSlot(e), 1);
    EXPECT_EQ(HitState(e), 2u);
    EXPECT_EQ(g_BattleFadeLevel, 255);
    EXPECT_TRUE(colours_.empty());
}

TEST_F(EnemyHits, AResolvedHitTakesItsDamagePlaysTheRoomsHitSoundAndStopsAllButParts) {
    for (int32_t kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        ArrangeEnemies();
        FieldActor* e = Foe(kind, 120);
        CoreOf(e).defense = 8;
        CoreOf(e).coreFlags = Hit(1, 2);
        e->motion_x = 7;
        Updates();
        EXPECT_EQ(CoreOf(e).hpAlive, 120 - (50 - 8));
        EXPECT_EQ(HitState(e), 2u);
        EXPECT_EQ(sounds_, std::vector<uint16_t>{uint16_t(kFirstRoomSound + 1)});
        EXPECT_EQ(e->motion_x, kind == 1 ? 7 : 0);
        EXPECT_EQ(g_BattleActionActors[0], e);
        // The number shows the loss above the target point for 30 frames,
        // drawn once already.
        const BattleStatusPanel& p = CoreOf(e).panelC;
        EXPECT_EQ(p.value, 42);
        EXPECT_EQ(p.style, 0);
        EXPECT_EQ(p.x, 160);
        EXPECT_EQ(p.y, 80);
        EXPECT_EQ(p.timer, 29);
        // previousHP catches up in the update that starts the number, so the next one does not
        // show the same loss again.
        EXPECT_EQ(CoreOf(e).previousHP, CoreOf(e).hpAlive);
    }
}

TEST_F(EnemyHits, TheNumberShowsHealingCriticalsAndInstantKillsAndHoldsAtMostItsLargestValue) {
    struct Case {
        const char* name;
        int32_t before, after;
        uint32_t core;
        int16_t value;
        uint8_t style;
    };
    // The number is the difference between previousHP and hpAlive, held at 32767: 50000 - 10000 =
    // 40000 is cut, 32768 - 1 just fits. Healing takes style 1 even with reaction 3, which gives a
    // loss style 2. The instant kill shows 101, one more than the HP there was.
    const Case cases[] = {
        {"a loss", 100, 60, 0, 40, 0},
        {"a critical loss", 100, 60, Hit(0, 3), 40, 2},
        {"healing", 60, 100, Hit(0, 3), 40, 1},
        {"an instant kill takes all", 100, 100, 0x400, 101, 0},
        {"a script's HP far above", 10, 100000, 0, 32767, 1},
        {"a loss past what the number holds", 50000, 10000, 0, 32767, 0},
        {"the largest shown", 32768, 1, 0, 32767, 0},
        {"the most the number holds", 32767, 0, 0, 32767, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrangeEnemies();
        FieldActor* e = Foe(2, c.before);
        // At Foe's cap of 9999 the 100000 would be cut before the number is made.
        CoreOf(e).hpAliveCap = 200000;
        CoreOf(e).hpAlive = c.after;
        CoreOf(e).coreFlags = c.core;
        Battle_UpdateEnemy(e);
        const BattleStatusPanel& p = CoreOf(e).panelC;
        EXPECT_EQ(p.value, c.value);
        EXPECT_EQ(p.style, c.style);
        EXPECT_EQ(p.timer, 29);
    }
}

TEST_F(EnemyHits, ARunningNumberCountsDownAndNoChangeStartsNone) {
    FieldActor* e = Foe(2, 100);
    Updates();
    EXPECT_EQ(CoreOf(e).panelC.timer, 0);
    CoreOf(e).hpAlive = 90;
    // The update that starts the number also takes its first frame off, so 30 updates bring the
    // timer to exactly 0; the value stays.
    Updates(30);
    EXPECT_EQ(CoreOf(e).panelC.timer, 0);
    EXPECT_EQ(CoreOf(e).panelC.value, 10);
    CoreOf(e).panelC.timer = 3;
    Updates(2);
    EXPECT_EQ(CoreOf(e).panelC.timer, 1);
}

TEST_F(EnemyHits, TheHpIsHeldAtItsCap) {
    FieldActor* e = Foe(2, 100);
    CoreOf(e).hpAliveCap = 80;
    // The cap applies before the number is made, so the 20 HP cut off show up as a loss.
    Updates();
    EXPECT_EQ(CoreOf(e).hpAlive, 80);
    EXPECT_EQ(CoreOf(e).panelC.value, 20);
}

// The gauge adds its step in 32 bits and is held at full: a step near the
// top of its 16-bit range no longer wraps it back below full.
TEST_F(EnemyHits, TheGaugeFillsToFullAndEmptiesOnceTheEnemyActs) {
    struct Case {
        uint16_t gauge, step;
        bool slowed, acting, frozen;
        uint16_t after;
    };
    // Slowed, a step of 100 adds 60 and one of 7 adds 5. In 16 bits 8999 + 56537 would wrap to 0
    // and 8000 + 60000 to 2464; both must stop at 9000. An acting enemy that reaches 9000 drops to
    // 0 in the same update, and a frozen one keeps its gauge.
    const Case cases[] = {
        {0, 100, false, false, false, 100},     {0, 100, true, false, false, 60},
        {0, 7, true, false, false, 5},          {8950, 100, false, false, false, 9000},
        {8950, 100, false, true, false, 0},     {9000, 0, false, false, false, 9000},
        {9000, 100, false, true, false, 0},     {8999, 56537, false, false, false, 9000},
        {8000, 60000, false, false, false, 9000}, {5000, 65535, false, false, false, 9000},
        {100, 65535, true, false, false, 9000}, {10, 100, false, false, true, 10},
        {9000, 100, false, true, true, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gauge << " + " << c.step << (c.slowed ? " slowed" : "")
                                        << (c.acting ? " acting" : "") << (c.frozen ? " frozen" : ""));
        ArrangeEnemies();
        FieldActor* e = Foe(2, 100, c.acting ? 0x1000 : 0);
        CoreOf(e).atbCharge = c.gauge;
        CoreOf(e).chargeStep = c.step;
        CoreOf(e).coreFlags = c.slowed ? 1 : 0;
        Freeze(c.frozen);
        Battle_UpdateEnemy(e);
        EXPECT_EQ(CoreOf(e).atbCharge, c.after);
    }
}

// A stopped enemy fills its gauge and spins; each gauge its action empties
// counts the stop down, then the stun, and the last count-down releases it.
TEST_F(EnemyHits, AnEmptiedGaugeCountsTheStopThenTheStunDownAndReleasesTheEnemy) {
    FieldActor* e = Foe(2, 100, 0x1000);
    EnemyCombatant& core = CoreOf(e);
    core.chargeStep = 4500;
    // Stop 2 from bit 1, stun 3 from bit 11, a 6-bit field from bit 24 that the release clears,
    // and bit 20, which it must leave alone.
    core.coreFlags = 2u << 1 | 3u << 11 | 0x2Au << 24 | 1u << 20;
    core.effect->state = 1;
    e->rot_y = 4000;
    e->motion_z = 3;
    const ScriptNode* thread = WaitingThread(e);

    std::vector<std::array<uint32_t, 4>> seen;  // stop, stun, gauge, acting
    for (int n = 0; n < 7; ++n) {
        Updates();
        seen.push_back({(core.coreFlags >> 1) & 7, (core.coreFlags >> 11) & 3, core.atbCharge, (e->flags >> 12) & 1});
        if (n == 3) {
            EXPECT_EQ(core.effect->state, 1) << "still held";
            EXPECT_EQ(thread->active, 0);
        }
    }
    // An update that finds the gauge at 0 takes one off both counts and adds 4500; the next
    // reaches 9000 and empties it. Stop 2 and stun 3 thus become 1 and 2, then 0 and 1, then 0 and
    // 0, where the acting bit clears. From then on the gauge stays full.
    const std::vector<std::array<uint32_t, 4>> expected = {
        {1, 2, 4500, 1}, {1, 2, 0, 1}, {0, 1, 4500, 1}, {0, 1, 0, 1}, {0, 0, 4500, 0}, {0, 0, 9000, 0}, {0, 0, 9000, 0},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(core.effect->state, 4);
    EXPECT_EQ(thread->active, 1) << "its script threads run again";
    EXPECT_EQ(core.coreFlags >> 24 & 0x3F, 0u);
    EXPECT_EQ(core.coreFlags & (1u << 20), 1u << 20) << "other bits stay";
    // It turns by 128 in each of the two updates that end with the stop still running; 4256 wraps
    // to 160 on the circle of 4096.
    EXPECT_EQ(e->rot_y, (4000 + 2 * 128) % 4096) << "it spun while stopped";
    EXPECT_EQ(e->motion_z, 0);
}

// The flinch of a standalone enemy ends with its animation: the action the
// hit interrupted resumes where it was (once), or the base action starts;
// its scripts go on unless it is stunned or the transformation runs.
TEST_F(EnemyHits, AFlinchEndsByResumingTheInterruptedActionOrTheBaseAction) {
    struct Case {
        const char* name;
        int resume;
        bool stunned, transforming;
        int action;
        bool released;
    };
    // With resumePhase 2 an action is saved, here 6; the base action is 2. The stunned enemy has
    // one saved too, but starts the base action and keeps resumePhase at 2.
    const Case cases[] = {
        {"the interrupted action resumes", 2, false, false, 6, true},
        {"a stunned enemy starts its base action and stays held", 2, true, false, 2, false},
        {"nothing to resume", 1, false, false, 2, true},
        {"the transformation holds its scripts", 1, false, true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrangeEnemies();
        FieldActor* e = Foe(0, 100, 0x1000);
        EnemyCombatant& core = CoreOf(e);
        core.coreFlags = Hit(2) | (c.stunned ? 1u << 11 : 0u);
        // At 0 the gauge would take off the single stun in this very update and release the enemy.
        core.atbCharge = 100;  // no hold is counted down
        core.resumePhase = uint8_t(c.resume);
        core.savedActionMode = 6;
        core.savedInterpolation = 1;
        core.savedAnimFrame = 7 << 16;
        core.savedAnimPrev = 6 << 16;
        core.savedAnimStep = 3 << 16;
        if (c.transforming) Core().stateFlags |= COMBATANT_TRANSFORMING;
        const ScriptNode* thread = WaitingThread(e);
        Ended(e);
        Battle_UpdateEnemy(e);
        EXPECT_EQ(HitState(e), 0u);
        EXPECT_EQ(e->mode, c.action);
        if (c.action == 6) {
            // Falling to 1 uses the saved action up, so another flinch would find nothing to
            // resume.
            EXPECT_EQ(core.resumePhase, 1);
            EXPECT_EQ(e->flags & 0x200u, 0x200u) << "with its interpolation";
            EXPECT_EQ(e->anim.fixed, 7 << 16);
            EXPECT_EQ(e->anim_prev, 6 << 16);
            EXPECT_EQ(e->anim_step, 3 << 16);
        } else {
            EXPECT_EQ(core.resumePhase, c.resume);
            EXPECT_EQ(e->anim.fixed, 0);
        }
        EXPECT_EQ((e->flags & 0x1000u) == 0, c.released);
        EXPECT_EQ(thread->active, c.released ? 1 : 0);
    }
}

// While the flinch plays, a knockback of phase 2 or more slides on for its
// frames; otherwise, or once they are spent, the enemy stands.
TEST_F(EnemyHits, AFlinchSlidesForItsKnockbackFramesThenStands) {
    FieldActor* e = Foe(0, 100);
    EnemyCombatant& core = CoreOf(e);
    core.coreFlags = Hit(2);
    core.motionPhase = 3;
    core.motionFrames = 2;
    core.motionAmplitude = 20;
    core.motionAngle = 512;
    AtFrame(e, 3);
    e->motion_x = 9;
    // Angle 512 is an eighth of the 4096-unit circle, so the slide goes about as far along x as
    // along z.
    const int32_t dx = 20 * rsin(512) * 16, dz = 20 * rcos(512) * 16;
    // With a step of 0 the position checks would pass without a slide.
    ASSERT_NE(dx, 0);
    for (int n = 1; n <= 2; ++n) {
        Updates();
        EXPECT_EQ(e->pos_x, n * dx);
        EXPECT_EQ(e->pos_z, n * dz);
        EXPECT_EQ(core.motionFrames, 2 - n);
        EXPECT_EQ(e->motion_x, 9) << "sliding, not stopped";
    }
    Updates();
    EXPECT_EQ(e->pos_x, 2 * dx);
    EXPECT_EQ(e->motion_x, 0);
    EXPECT_EQ(HitState(e), 2u) << "until the flinch ends";

    core.motionPhase = 1;  // a push without a slide
    core.motionFrames = 4;
    e->motion_x = 9;
    Updates();
    EXPECT_EQ(e->motion_x, 0);
    // The frames stay unspent, so the phase decides whether there is a slide, not the frames left.
    EXPECT_EQ(core.motionFrames, 4);
}

TEST_F(EnemyHits, PoisonTakesItsDamageEvery31stFrame) {
    FieldActor* e = Foe(2, 1000);
    CoreOf(e).periodicDamage = 7;
    CoreOf(e).coreFlags = 0x10;
    std::vector<int> hits;
    // 93 updates are three periods of 31, so the third tick falls on the last one, and 3 * 7 = 21
    // HP are lost.
    for (int n = 1; n <= 93; ++n) {
        const int32_t before = CoreOf(e).hpAlive;
        Updates();
        if (CoreOf(e).hpAlive != before) hits.push_back(n);
    }
    EXPECT_EQ(hits, (std::vector<int>{31, 62, 93}));
    EXPECT_EQ(CoreOf(e).hpAlive, 1000 - 21);
}

}  // namespace
}  // namespace enemytest
