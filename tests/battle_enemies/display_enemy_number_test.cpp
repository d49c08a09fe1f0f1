// An enemy's number as the display draws it after a real enemy update: a
// loss larger than the panel's 16-bit value shows its largest number, never
// the miss word a wrapped negative value would read as.
#include <algorithm>

#include "display_fixture.h"
#include "enemy_fixture.h"

namespace {

using displaytest::Command;

class EnemyNumber : public enemytest::EnemyFixture {
protected:
    // The digits (or "miss") drawn at entry 7 of the current buffer.
    std::string Drawn() {
        std::vector<Command> cs;
        const OT_TYPE& head = ordering_[g_ActiveDrawSlot & 1][7];
        for (uint64_t at = head.tag; at != 0 && at != LUMO_OT_END && cs.size() < 100;) {
            const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(at));
            for (const Command& c : displaytest::Decode(p))
                if (c.sprite() && c.v() == 224) cs.push_back(c);
            at = static_cast<const P_TAG*>(p)->addr;
        }
        std::sort(cs.begin(), cs.end(), [](const Command& a, const Command& b) { return a.x() < b.x(); });
        std::string s;
        for (const Command& c : cs) s += c.u() == 80 ? std::string("miss") : std::string(1, char('0' + c.u() / 8));
        return s;
    }
};

TEST_F(EnemyNumber, ALossPastTheLargestNumberShowsItNotTheMissWord) {
    Battle_DrawHPBar();
    struct Case {
        int32_t before, after;
        const char* shown;
    };
    const Case cases[] = {{50000, 10000, "32767"}, {100000, 0, "32767"}, {32768, 1, "32767"}, {100, 60, "40"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before - k.after);
        ArrangeEnemies();
        FieldActor* e = Foe(2, k.before);
        CoreOf(e).hpAliveCap = 200000;
        CoreOf(e).hpAlive = k.after;
        ordering_[g_ActiveDrawSlot & 1][7] = OT_TYPE{};
        g_BattleStatusPanelSlot = 0;
        Battle_UpdateEnemy(e);
        EXPECT_EQ(Drawn(), k.shown);
    }
}

}  // namespace

namespace {

// The ring's first frame plays resident sound 1111 at the player; later
// frames play nothing.
class RingSound : public battletest::BattleFixture {};

TEST_F(RingSound, TheFirstFramePlaysTheRingSound) {
    Player();
    g_BattleAttackAnimFrame = 0;
    Render_AnimationFrame();
    EXPECT_EQ(sounds_, std::vector<uint16_t>{1111});
    sounds_.clear();
    for (int i = 0; i < 12; ++i) Render_AnimationFrame();
    EXPECT_TRUE(sounds_.empty());
    EXPECT_EQ(g_BattleAttackAnimFrame, 13);
}

}  // namespace
