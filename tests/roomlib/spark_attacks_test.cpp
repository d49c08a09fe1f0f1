// The beam spark, burst orb, jitter spark and joint spray on the real task
// runtime.
#include "room_lib/spark_attacks.h"

#include "attack_world.h"
#include "room_lib/room_lib.h"

namespace roomlibtest {
namespace {

// Fixture for the four spark attacks. Its two helpers launch the beam and reach a live task's
// record; the other programs are launched directly by their tests.
class SparkAttackTest : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        // The program is a global, so its table state is reset here and not carried over from the
        // test before.
        RoomLib_ResetTableState(&g_RoomBeamSparkProgram);
    }
    // Finds the task slot with this id and reads its start block as a T. The cast is unchecked, so
    // T must be the record type of that task; null means no slot holds the id.
    template <typename T>
    T* Record(int task) {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == task) return reinterpret_cast<T*>(s.start);
        return nullptr;
    }
    // The beam aimed at (x, z), burning `duration` frames, testing every
    // `interval` frames.
    void LaunchBeam(int32_t x, int32_t z, int32_t duration, int32_t interval) {
        // The duration and interval travel in the launch words, while the target follows in a send
        // to slot_, so the launch has to come first.
        Launch(&g_RoomBeamSparkProgram, {1, 2, duration, interval});
        Op(kOpSend, {slot_, 0, 2, x, z});
    }
};

// The beam spawns at frame 46, reaches for 6 frames, flares for 6 and burns
// from frame 58.
constexpr int32_t kBeamSpawn = 46;

TEST_F(SparkAttackTest, ABeamAtATargetOffTheFloorEndsAfterItsReachWithEightSparks) {
    LaunchBeam(5000, 0, 40, 10);
    // These 51 steps run frames 0 to 50, five of the six reach frames. The single step further
    // down runs frame 51, which completes the reach and ends the task.
    for (int i = 0; i < kBeamSpawn + 5; ++i) Step();
    ASSERT_EQ(LiveTasks(), 1);
    // Fetched while slot 0 still belongs to the task, because the list is read again after the
    // task has ended.
    auto* list = reinterpret_cast<FieldFxCallbackList*>(Owner()->tasks.slots[0].end);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Particles<RoomBounceSpark>().size(), 2u);
    Step();
    EXPECT_EQ(LiveTasks(), 0);
    // The list the task left behind holds the two mouth sparks and the
    // eight that left the target.
    int32_t active = 0;
    // Entries follow the list header directly and lie stride bytes apart, so the walk must not use
    // the size of the entry type.
    auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
    for (int32_t i = 0; i < list->count; ++i)
        active += reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride)->active;
    EXPECT_EQ(active, 10);
    RunToEnd();
    EXPECT_TRUE(hits_.empty());
}

TEST_F(SparkAttackTest, TheBurnTestsThePlayerEveryIntervalAndHitsWhenTheCounterAllows) {
    PlacePlayer(100, 100);
    LaunchBeam(0, 0, 80, 10);
    // The pattern repeats from frame 88: the counter is back at 1 on 112, so 98 and 108 are lost
    // and 118 hits. The test at 128 is lost too, and the burn ends at 137.
    RunToEnd();
    // Burn frames 58-137: a test at 58, 68, 78 ...; the hit at 58 sets the
    // counter to 25, which is back at 1 on frame 82, so the tests of 68 and
    // 78 are lost and 88 hits.
    EXPECT_EQ(hits_, (std::vector<int32_t>{58, 88, 118}));
}

TEST_F(SparkAttackTest, ABurnOfNoLengthLastsOneFrame) {
    for (int32_t duration : {0, -3, 1}) {
        SCOPED_TRACE(duration);
        frame_ = 0;
        LaunchBeam(0, 0, duration, 5);
        // 59 steps run frames 0 to 58, so the record is read right after the first burn frame.
        // Durations 0 and -3 must have reached the same state as 1.
        for (int i = 0; i < 59; ++i) Step();
        ASSERT_NE(Record<RoomBeamSpark>(0), nullptr);
        EXPECT_EQ(Record<RoomBeamSpark>(0)->state, 3);
        const int32_t frames = RunToEnd();
        EXPECT_LT(frames, 40);
    }
}

TEST_F(SparkAttackTest, TheBeamDrawsItsModelOnlyWhenTheArchiveHoldsIt) {
    // The pass without the model comes second, so an asset pointer left over from the first pass
    // would fail it.
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        g_GameState.loaded_scene_archive = nullptr;
        if (present) {
            archive_.Models({kRoomBeamSparkModelKey});
            UseArchive();
        }
        LaunchBeam(0, 0, 10, 5);
        for (int i = 0; i < kBeamSpawn + 1; ++i) Step();
        EXPECT_EQ(g_RoomBeamSparkAsset != nullptr, present);
        RunToEnd();
    }
}

TEST_F(SparkAttackTest, TheOrbHitsWithin150InFlightAnd400InTheFirstFramesOfItsBurst) {
    const auto j = AttackModel::JointPoint(7);
    struct Case {
        int32_t distance;
        bool hit_in_flight;
        bool hit_in_burst;
    };
    // 60 lies inside the flight reach of 150, 300 only inside the burst reach of 400, and 800
    // outside both.
    for (const Case c : {Case{60, true, false}, Case{300, false, true}, Case{800, false, false}}) {
        SCOPED_TRACE(c.distance);
        PlacePlayer(j[0] + c.distance, j[2]);
        hits_.clear();
        frame_ = 0;
        owner_state_.core_flags = 0;
        Launch(&g_RoomBurstOrbProgram, {0, 0});
        int32_t burst = -1;
        while (Running() && frame_ < 200) {
            Step();
            // Step has already advanced frame_, so the frame just run is frame_ - 1. The check on
            // burst keeps the first such frame.
            for (RoomAttackParticle* p : Particles<RoomAttackParticle>(0))
                if (p->state == 1 && burst < 0) burst = frame_ - 1;
        }
        ASSERT_GT(burst, 0);
        // Only the first hit is classed, which is why the case at 60 expects no burst hit.
        const bool in_flight = !hits_.empty() && hits_[0] < burst;
        const bool in_burst = !hits_.empty() && hits_[0] > burst && hits_[0] <= burst + 8;
        EXPECT_EQ(in_flight, c.hit_in_flight);
        EXPECT_EQ(in_burst, c.hit_in_burst);
    }
}

TEST_F(SparkAttackTest, ABurstNoLongerHitsAfterItsNinthFrame) {
    const auto j = AttackModel::JointPoint(7);
    // 2000 units is beyond both reaches, so nothing hits before the player is moved.
    PlacePlayer(j[0] + 2000, j[2]);
    Launch(&g_RoomBurstOrbProgram, {0, 0});
    RoomAttackParticle* burst = nullptr;
    while (Running() && burst == nullptr) {
        Step();
        for (RoomAttackParticle* p : Particles<RoomAttackParticle>(0))
            if (p->state == 1) burst = p;
    }
    ASSERT_NE(burst, nullptr);
    while (burst->timer < 9) Step();
    // Standing at the burst's centre rules out distance, leaving its age as the reason for no hit.
    PlacePlayer(burst->x, burst->z);
    RunToEnd();
    EXPECT_TRUE(hits_.empty());
}

TEST_F(SparkAttackTest, TheJitterSparkPlaysItsTwoSoundsOnlyWithARoomArchive) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        sounds_.clear();
        g_GameState.loaded_scene_archive = nullptr;
        if (present) {
            archive_.Sounds({1530, 1531});
            UseArchive();
        }
        Launch(&g_RoomJitterSparkProgram, {0});
        RunToEnd();
        EXPECT_EQ(SoundIds(), (present ? std::vector<int32_t>{1530, 1531} : std::vector<int32_t>{}));
    }
}

TEST_F(SparkAttackTest, AJointSprayWithNoSpreadFliesStraight) {
    const int32_t yaw = [&] {
        GteShortVector a{};
        FieldFx_GetTransformLookAngles(&owner_, 0, &a);
        return int32_t(a.vy);
    }();
    // Spreads of -1 and 1 must act like 0, with no turn away from the owner's yaw.
    for (int32_t spread : {0, -1, 1}) {
        SCOPED_TRACE(spread);
        Launch(&g_RoomJointSprayProgram, {0, 30, spread});
        int32_t seen = 0;
        for (int i = 0; i < 30; ++i) {
            Step();
            for (RoomSeekerSpark* p : Particles<RoomSeekerSpark>()) {
                if (p->state != 0) continue;
                EXPECT_EQ(p->angles.vy, yaw);
                ++seen;
            }
        }
        // Without this the test would pass even if no spark had been in state 0.
        EXPECT_GT(seen, 0);
        RunToEnd();
    }
}

TEST_F(SparkAttackTest, ASeekerSparkHitsWhenThePlayerIsAheadOfIt) {
    const auto j = AttackModel::JointPoint(3);
    // Joint 0 looks along -z.
    PlacePlayer(j[0], j[2] - 600);
    Launch(&g_RoomJointSprayProgram, {0, 30, 0});
    RunToEnd();
    ASSERT_FALSE(hits_.empty());
    EXPECT_EQ(Counter(), 0u);
}

}  // namespace
}  // namespace roomlibtest
