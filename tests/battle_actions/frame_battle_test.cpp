// A battle frame by frame without a disc: the battle room with enemy cores set
// here, a first-strike weapon that fills the gauge at the start, the command
// button, three confirmations over two targets and the commit; then the shots
// fire at the frames the independent timeline predicts with its reactions,
// and each hit's damage is applied through Battle_StepEnemyMovement as the
// enemy update calls it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../model_query.h"
#include "attacks_fixture.h"
#include "fakes/battle_later_fake.h"
#include "field/pad_map.h"

namespace attacktest {
namespace {

constexpr uint32_t kPadConfirm = 0x200;
constexpr uint32_t kPadNext = 0x10;
constexpr uint32_t kFirstStrike = 1u << 16;
constexpr int kPlayFrames = 120;
// 100 attack and 100 offense: a base of 120, 41 % of it per shot of three.
constexpr int32_t kNormalDamage = 49, kCriticalDamage = 73;

class FrameBattleTest : public AttacksFixture {
protected:
    // One field frame: the player's animation moves on, then the battle runs.
    void Step(uint32_t pad = 0) {
        FieldActor* p = g_PlayerEntity;
        p->anim_prev = p->anim.fixed;
        if (p->anim.parts.frame < p->action) p->anim.fixed += 65536;
        g_FieldPadPressed = pad;
        Frame();
        g_FieldPadPressed = 0;
    }

    ::testing::NiceMock<fakes::BattlePartsMock> enemies_;
    std::map<int, std::vector<std::string>> hits_;  // frame -> "hE.R"
    int now_ = 0;
};

TEST_F(FrameBattleTest, AFirstStrikeCycleFiresItsShotsAtThePredictedFrames) {
    for (int a : {6, 8, 10}) SetLastFrame(battletest::kPlayerType, a, kAimLast);
    for (int a : {7, 9, 11}) SetLastFrame(battletest::kPlayerType, a, kShotLast);
    Core().stat22 = 100;  // the first-strike roll always succeeds
    Arm(1, 1000, Turn(3, 0, kFirstStrike), Ammo(30), 100);
    const int16_t aim = int16_t(900 - 100);  // the fixture's model height less the eye offset
    FieldActor* near = EnemyAt(300, 0, 300);
    FieldActor* far = EnemyAt(0, 450, 300);
    near->render_object.target_y = aim;
    far->render_object.target_y = aim;
    const std::vector<FieldActor*> foes = {near, far};

    // The enemy update, as far as a hit goes: a resolved hit is applied, an
    // applied one ends.
    ON_CALL(enemies_, Battle_UpdateEnemy).WillByDefault([&](FieldActor* e) {
        EnemyCombatant& ec = CoreOf(e);
        const uint32_t state = (ec.coreFlags >> 13) & 3;
        if (state == 1) {
            const int i = int(std::find(foes.begin(), foes.end(), e) - foes.begin());
            hits_[now_].push_back("h" + std::to_string(i) + "." + std::to_string(Reaction(e)));
            const int32_t before = ec.hpAlive;
            Battle_StepEnemyMovement(e);
            EXPECT_EQ(before - ec.hpAlive, Reaction(e) == 3 ? kCriticalDamage : kNormalDamage);
            EXPECT_EQ((ec.coreFlags >> 13) & 3, 2u);
        } else if (state == 2) {
            ec.coreFlags &= ~(3u << 13);
        }
    });

    StartBattle();
    EXPECT_EQ(Core().atb, kBattleGaugeFull);  // the first strike
    EXPECT_EQ(g_PlayerEntity->mode, 4);

    // The first frame finds the gauge full and seeds the generator.
    const uint32_t seed = g_FrameRngCounter;
    Step();
    ASSERT_EQ(g_BattleGaugeCapLatch, 1);
    ASSERT_EQ(g_BattleModeState, BATTLE_MODE_RUNNING);

    // The command button opens the cycle with both enemies listed, nearest
    // first.
    Step(kPadConfirm);
    ASSERT_EQ(g_BattleModeState, BATTLE_MODE_COMMAND);
    ASSERT_EQ(g_BattleTargetCount, 2);
    EXPECT_EQ(g_BattleTargetList[0].actor, near);
    EXPECT_EQ(g_BattleTargetList[1].actor, far);

    // Confirm the near one, move on, confirm the far one twice: the one
    // command slot is used up and the cycle commits.
    Step(kPadConfirm);
    Step(kPadNext);
    Step(kPadConfirm);
    Step(kPadConfirm);
    EXPECT_EQ(g_BattleActionQueueCount, 3);
    int guard = 0;
    while (g_BattleModeState == BATTLE_MODE_COMMAND && guard++ < 5) Step();
    ASSERT_EQ(g_BattleModeState, BATTLE_MODE_RUNNING);
    EXPECT_EQ(Core().atb, 0);
    EXPECT_EQ(g_BattleActionQueue[0].actor, near);
    EXPECT_EQ(g_BattleActionQueue[1].actor, far);
    EXPECT_EQ(g_BattleActionQueue[2].actor, far);

    // The actions play.
    std::map<int, std::vector<std::string>> events;
    for (now_ = 0; now_ < kPlayFrames; ++now_) {
        const int mode = g_PlayerEntity->mode, index = g_BattleActionIndex;
        TakeSounds();
        Step();
        std::vector<std::string>& ev = events[now_];
        if (g_PlayerEntity->mode != mode) ev.push_back("a" + std::to_string(g_PlayerEntity->mode));
        for (uint16_t s : TakeSounds()) ev.push_back("s" + std::to_string(s));
        if (g_BattleActionIndex != index) ev.push_back("i" + std::to_string(g_BattleActionIndex));
        for (const std::string& h : hits_[now_]) ev.push_back(h);
    }
    std::ostringstream engine;
    bool first = true;
    for (auto& [f, ev] : events) {
        if (ev.empty()) continue;
        std::sort(ev.begin(), ev.end());
        engine << (first ? "" : " ") << f << ':';
        for (size_t i = 0; i < ev.size(); ++i) engine << (i ? "," : "") << ev[i];
        first = false;
    }

    std::ostringstream q;
    q << seed << " 1 0 3 30 1000 " << kAimLast << ' ' << kShotLast << ' ' << kPlayFrames << " 0 0 3 0 1 1 1 1 1 enemies"
      << " 300 0 0 300 0 450 0 300";
    const std::vector<std::string> model = testcmd::AskModelLines("tests/battle_actions/rhythm_model.py", {q.str()});
    ASSERT_EQ(model.size(), 1u);
    const std::string played = engine.str();
    EXPECT_EQ(played, model[0]);
    // Three shots, three hits, and the player back at rest.
    EXPECT_EQ(std::count(played.begin(), played.end(), 'h'), 3);
    EXPECT_EQ(g_PlayerEntity->mode, 4);
    EXPECT_EQ(g_BattleActionQueueCount, 0);
    EXPECT_EQ(Weapon().attackWord & 0x3FF, 27u);
}

}  // namespace
}  // namespace attacktest
