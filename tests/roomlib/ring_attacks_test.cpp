// The spark ring and the burst sparks on the real task runtime.
#include "room_lib/ring_attacks.h"

#include "attack_world.h"
#include "room_lib/room_lib.h"

namespace roomlibtest {
namespace {

class RingAttackTest : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        RoomLib_ResetTableState(&g_RoomSparkRingProgram);
        RoomLib_ResetTableState(&g_RoomBurstSparkProgram);
    }
};

TEST_F(RingAttackTest, TheRingRainsWhereThePlayerStoodWhenItWasCreated) {
    struct Case {
        int32_t moved;  // how far the player walks once the ring is made
        bool hit;
    };
    for (const Case c : {Case{0, true}, Case{150, true}, Case{200, false}, Case{600, false}}) {
        SCOPED_TRACE(c.moved);
        hits_.clear();
        frame_ = 0;
        owner_state_.core_flags = 0;
        PlacePlayer(-700, 900);
        Launch(&g_RoomSparkRingProgram);
        for (int i = 0; i < 17; ++i) Step();  // created at frame 16
        PlacePlayer(-700 + c.moved, 900);
        RunToEnd();
        EXPECT_EQ(!hits_.empty(), c.hit);
        // Charge 20 frames, then the rain: the first hit on its first frame.
        if (c.hit) {
            EXPECT_EQ(hits_[0], 16 + 20);
        }
    }
}

TEST_F(RingAttackTest, TheRainLastsThirtyTwoFramesAndThenDrains) {
    Launch(&g_RoomSparkRingProgram);
    int32_t most = 0;
    while (Running()) {
        Step();
        most = std::max(most, int32_t(Particles<RoomSparkRingParticle>().size()));
    }
    // One ember a frame, each living 24 steps, the last in the frame the
    // 24th is made.
    EXPECT_EQ(most, 23);
}

TEST_F(RingAttackTest, BurstSparksLeaveInEightPairsAndFlashOutOfTheFloor) {
    // A floor round the launch point at joint 17, 100 units deep ahead of it.
    SetPolygon({{1200, -2300}, {1500, -2300}, {1500, -2000}, {1200, -2000}});
    PlacePlayer(2900, 2900);
    Launch(&g_RoomBurstSparkProgram, {0, 60});
    int32_t flying = 0, flashes = 0, sparks = 0;
    while (Running()) {
        Step();
        for (RoomBurstSpark* p : Particles<RoomBurstSpark>()) {
            if (p->state == 0 && p->timer == 1) ++flying;
            if (p->state == 4 && p->timer == 1) ++flashes;
            if (p->state == 3) ++sparks;
        }
    }
    EXPECT_EQ(flying, 8);
    EXPECT_EQ(flashes, 8);
    // Every spark leaves the narrow floor before it reaches the ground: a
    // flash without sparks.
    EXPECT_EQ(sparks, 0);
    EXPECT_TRUE(hits_.empty());
}

}  // namespace
}  // namespace roomlibtest
