// The scatter trails, the seeking trail and their bursts on the real task
// runtime.
#include "room_lib/trail_attacks.h"

#include <set>

#include "attack_world.h"
#include "room_lib/room_lib.h"

namespace roomlibtest {
namespace {

class TrailAttackTest : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        RoomLib_ResetTableState(&g_RoomSeekingTrailProgram);
        PlacePlayer(2900, 2900);
    }
    bool TaskLive(int id) {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == id) return true;
        return false;
    }
};

TEST_F(TrailAttackTest, TheBurstEndsAtAge48WithItsStreaksStillAlive) {
    for (const FieldFxTaskProgram* program : {&g_RoomSeekingTrailProgram, &g_RoomScatterTrailProgram}) {
        frame_ = 0;
        Launch(program);
        size_t streaks = 0;
        do {
            streaks = Particles<RoomModelBurstParticle>(1).size();
            Step();
        } while (TaskLive(1));
        // Spawned at frame 0: age 48 at frame 48.
        EXPECT_EQ(frame_ - 1, 48);
        // One streak a frame, each living 16 steps.
        EXPECT_EQ(streaks, 15u);
        RunToEnd();
    }
}

TEST_F(TrailAttackTest, TheTwoScatterTrailsWriteTwoHistories) {
    Launch(&g_RoomScatterTrailProgram);
    // Trails at frames 46 and 58, their heads a frame later.
    for (int i = 0; i < 62; ++i) Step();
    const GteShortVector& a = g_RoomScatterTrailHistory[0].points[0];
    const GteShortVector& b = g_RoomScatterTrailHistory[1].points[0];
    EXPECT_TRUE(a.vx != 0 || a.vz != 0);
    EXPECT_TRUE(b.vx != 0 || b.vz != 0);
    EXPECT_TRUE(a.vx != b.vx || a.vz != b.vz);
    std::set<int16_t> slots;
    for (RoomSeekingTrail* p : Particles<RoomSeekingTrail>(0))
        if (p->state == 1) slots.insert(p->slot);
    EXPECT_EQ(slots, (std::set<int16_t>{0, 1}));
    RunToEnd();
}

TEST_F(TrailAttackTest, TheRibbonHitsWithCounter63EvenBehindItsHead) {
    // The player stands where the head starts: the head flies off, the
    // ribbon's tail still passes over the player.
    const auto j = AttackModel::JointPoint(7);
    PlacePlayer(j[0], j[2] - 250);
    Launch(&g_RoomSeekingTrailProgram);
    bool checked = false;
    while (Running() && frame_ < 200) {
        const size_t before = hits_.size();
        Step();
        if (hits_.size() > before && !checked) {
            EXPECT_EQ(Counter(), 63u);
            checked = true;
        }
    }
    ASSERT_TRUE(checked);
    // The second hit comes no sooner than 62 frames after the first.
    for (size_t i = 1; i < hits_.size(); ++i) EXPECT_GE(hits_[i] - hits_[i - 1], 62);
}

TEST_F(TrailAttackTest, AStoppedHeadStillTestsItsRibbonUntilItsFadeEnds) {
    Launch(&g_RoomSeekingTrailProgram);
    RoomSeekingTrail* head = nullptr;
    while (Running() && frame_ < 200) {
        Step();
        head = nullptr;
        for (RoomSeekingTrail* p : Particles<RoomSeekingTrail>(0))
            if (p->state == 1) head = p;
        if (head != nullptr && head->fade == 2) break;
    }
    ASSERT_NE(head, nullptr);
    // Stand on the ribbon's oldest point: the stopped head finds the player.
    const GteShortVector tail = g_RoomSeekingTrailHistory[0].points[20];
    PlacePlayer(tail.vx, tail.vz);
    const size_t before = hits_.size();
    Step();
    EXPECT_EQ(hits_.size(), before + 1);
    RunToEnd();
}

}  // namespace
}  // namespace roomlibtest
