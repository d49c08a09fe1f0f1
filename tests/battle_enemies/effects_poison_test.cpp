// The player's poison tick: a wait of the attack's period between drains,
// each drain offered to mods, taken from HP and the HUD's HP, and shown over
// the player.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effects_fixture.h"
#include "entity/contacts.h"

namespace effectstest {
namespace {

class EffectsPoisonTest : public EffectsFixture {
protected:
    void Poisoned(uint16_t step, uint8_t period, uint16_t hp) {
        Combatant& c = Core();
        c.subActionStep = step;
        c.subActionPeriod = period;
        c.subActionCounter = 0;
        c.curHP = c.hpMirror = hp;
        player_->render_object.projected_x = 141;
        player_->render_object.projected_y = 97;
    }
};

TEST_F(EffectsPoisonTest, EachDrainWaitsThePeriodAndIsShownOverThePlayer) {
    WatchHpLoss(-1);
    Poisoned(7, 3, 100);
    std::vector<int> hp, counter, shown;
    for (int frame = 0; frame < 9; ++frame) {
        Core().panelAux.timer = 0;  // as the display counts it down
        Battle_SubActionStep();
        hp.push_back(Core().curHP);
        counter.push_back(Core().subActionCounter);
        shown.push_back(Core().panelAux.timer);
    }
    // Three frames counting up to the period, then a drain every third frame
    // (the counter restarts at 1).
    EXPECT_EQ(hp, (std::vector<int>{100, 100, 100, 93, 93, 93, 86, 86, 86}));
    EXPECT_EQ(counter, (std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 0, 30, 0, 0, 30, 0, 0}));
    EXPECT_EQ(Core().hpMirror, 86);
    const BattleStatusPanel& p = Core().panelAux;
    EXPECT_EQ(p.value, 7);
    EXPECT_EQ(p.x, 141);
    EXPECT_EQ(p.y, 97);
    EXPECT_EQ(p.style, 3);
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[0].source, 3u);
    EXPECT_EQ(seen_[0].loss, 7);
    EXPECT_EQ(seen_[0].current_hp, 100);
    EXPECT_EQ(seen_[1].current_hp, 93);
    EXPECT_EQ(seen_[1].actor, &Core());
}

TEST_F(EffectsPoisonTest, AModChangesTheDrainAndTheDrainNeverWrapsHp) {
    struct Case {
        uint16_t step, hp, mirror;
        int32_t answer;
        uint16_t hp_after, mirror_after;
        int calls;
    };
    const Case cases[] = {
        {7, 100, 100, 2, 98, 98, 1},
        {7, 100, 100, 0, 100, 100, 1},   // the mod forgave it: still shown
        {7, 5, 40, -1, 0, 33, 1},        // more than HP: down to 0, not round to 65534
        {7, 50, 3, 90, 0, 0, 1},
        {7, 0, 9, -1, 0, 9, 0},          // no HP: no drain
        {0, 50, 50, -1, 50, 50, 0},      // no drain step
    };
    for (const Case& c : cases) {
        ArrangeEffects();
        WatchHpLoss(c.answer);
        Poisoned(c.step, 0, c.hp);
        Core().hpMirror = c.mirror;
        Battle_SubActionStep();
        EXPECT_EQ(Core().curHP, c.hp_after) << c.hp << " - " << c.step;
        EXPECT_EQ(Core().hpMirror, c.mirror_after) << c.hp << " - " << c.step;
        EXPECT_EQ(int(seen_.size()), c.calls) << c.hp << " - " << c.step;
        EXPECT_EQ(Core().panelAux.timer, c.calls ? 30 : 0) << c.hp << " - " << c.step;
        EXPECT_EQ(Core().subActionCounter, c.calls ? 1 : 0) << c.hp << " - " << c.step;
    }
}

TEST_F(EffectsPoisonTest, APoisoningAttackDrainsThroughTheTimedStatusesUntilItsTimerRunsOut) {
    CoreOf(enemy_).effectLevel = 4;
    CoreOf(enemy_).effectDuration = 2;
    Core().curHP = Core().hpMirror = 100;
    Core().statusStep3E = 1000;  // the poison's 9000 frames last 9 updates
    Attack(1);
    ASSERT_EQ(Core().stateFlags & 3, 1);
    for (int frame = 0; frame < 12; ++frame) Entity_UpdateTimers();
    // Updates 1 and 2 count; then every other one drains (3, 5, 7, 9); the
    // ninth also clears the poison.
    EXPECT_EQ(Core().curHP, 100 - 4 * 4);
    EXPECT_EQ(Core().stateFlags & 3, 0);
}

}  // namespace
}  // namespace effectstest
