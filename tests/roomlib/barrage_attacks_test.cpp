// The spark barrages 124, 125 and 127 on the real task runtime.
#include "room_lib/barrage_attacks.h"

#include <cstdlib>
#include <map>

#include "attack_world.h"
#include "room_lib/room_lib.h"
#include "scene/room_modules.h"

namespace roomlibtest {
namespace {

class BarrageAttackTest : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        // Runs after the base set-up, so each test starts from reset spark state, whatever the
        // test before it launched.
        RoomLib_ResetSparkState();
    }
};

TEST_F(BarrageAttackTest, PhasedSparksFallWhereThePlayerStoodAtTheTopOfTheirRise) {
    Launch(&g_RoomSparkBarrageProgram124, {0, 0});
    std::map<RoomPhasedSpark*, int32_t> apex_x;  // the player's x at each spark's apex
    int32_t bursts = 0;
    while (Running() && frame_ < 400) {
        // The player walks 25 units a frame, so 24 frames after a spark's apex it is already 600
        // away from the recorded x, the whole tolerance of the burst check below.
        const int32_t player_x = -2000 + 25 * frame_;
        // Placed before the step, so the sparks of this frame see the same x that is recorded for
        // the apex.
        PlacePlayer(player_x, 2500);
        Step();
        for (RoomPhasedSpark* p : Particles<RoomPhasedSpark>(0)) {
            if (p->state == 0 && p->phase == 1 && p->timer == 0) {
                apex_x[p] = player_x;
                EXPECT_LE(std::abs(p->x - player_x), 600);
                EXPECT_LE(std::abs(p->z - 2500), 600);
            }
            if (p->state == 1 && p->timer == 1) {
                ++bursts;
                // Asserted before the map is read, because operator[] would insert an x of 0 for a
                // spark whose apex was missed and compare the burst with that.
                ASSERT_EQ(apex_x.count(p), 1u);
                // The player has walked on since; the burst lies where it stood.
                EXPECT_LE(std::abs(p->x - apex_x[p]), 600);
                EXPECT_EQ(p->y, kFloorY);
            }
        }
    }
    // The checks in the loop run only when a spark is in the right state; the count keeps the test
    // from passing without a burst.
    EXPECT_EQ(bursts, 6);
}

TEST_F(BarrageAttackTest, TheBarragesHitsComeAtLeast24FramesApart) {
    PlacePlayer(0, 0);
    Launch(&g_RoomSparkBarrageProgram124, {0, 0});
    RunToEnd();
    // Six sparks fall within 600 of a player who stands still: some bursts
    // reach it, each hit holding the next for 24 frames.
    EXPECT_FALSE(hits_.empty());
    for (size_t i = 1; i < hits_.size(); ++i) EXPECT_GE(hits_[i] - hits_[i - 1], 24);
    EXPECT_EQ(action_byte_, 4);
}

TEST_F(BarrageAttackTest, TheWavesEleventhParticleIsTheRingAtTheHands) {
    Launch(&g_RoomSparkBarrageProgram125, {0, 0});
    // -1 marks a phase not yet seen. The phase is the index, so it must stay within 0 to 10.
    std::vector<int16_t> kinds(11, -1);
    for (int i = 0; i < 12; ++i) {
        Step();
        for (RoomWaveSpark* p : Particles<RoomWaveSpark>(0)) kinds[p->phase] = p->state;
    }
    EXPECT_EQ(kinds, (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    RunToEnd();
}

TEST_F(BarrageAttackTest, CometStrikesHitWithCounter33) {
    // The strikes fall 1500-2900 ahead of the owner along joint 0's aim (-z).
    PlacePlayer(AttackModel::JointPoint(0)[0], -2400 - 2200);
    SetPolygon({{-8000, -8000}, {8000, -8000}, {8000, 8000}, {-8000, 8000}});
    Launch(&g_RoomSparkBarrageProgram125, {0, 0});
    bool checked = false;
    while (Running() && frame_ < 300) {
        const size_t before = hits_.size();
        Step();
        if (hits_.size() > before && !checked) {
            EXPECT_EQ(Counter(), 33u);
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
}

TEST_F(BarrageAttackTest, TheLiftedSparksNeverHitNorLaunch) {
    owner_state_.core_flags = 1u << 24;
    PlacePlayer(kOwnerTarget[0], kOwnerTarget[2]);
    Launch(&g_RoomSparkBarrageProgram127);
    const int32_t frames = RunToEnd();
    EXPECT_TRUE(hits_.empty());
    // The byte reads 1 here, where the run of program 124 ends with 4.
    EXPECT_EQ(action_byte_, 1);
    EXPECT_GT(frames, 60);
}

TEST_F(BarrageAttackTest, BindingABarrageClearsItsArgumentInAnyRoom) {
    struct Case {
        const FieldFxTaskProgram* program;
        int32_t* argument;
    };
    for (const Case& c : {Case{&g_RoomSparkBarrageProgram124, &g_RoomScriptArgA},
                          Case{&g_RoomSparkBarrageProgram125, &g_RoomScriptArgB}}) {
        *c.argument = 77;
        // The cell held 77, so a 0 afterwards comes from the bind.
        SceneRoom_ResetOnBind(5, 124, c.program);
        EXPECT_EQ(*c.argument, 0);
    }
}

}  // namespace
}  // namespace roomlibtest
