// Room 89's pulse program on the real task runtime: the anchor the script
// sends, the spirals and the spinning core before the pulse, the pulse's
// hits (only in its first 40 frames, counter 41), sounds only with a room
// archive, and every model missing or present.
#include <algorithm>

#include "attack_world.h"
#include "room_lib/room_lib.h"
#include "room_m089_central_park/room_m089.h"

namespace modulestest::m089 {
namespace {

using roomlibtest::AttackWorld;

constexpr int16_t kAnchor[3] = {800, -300, -1200};

class M089Test : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        RoomM089_ResetModule();
        PlacePlayer(-2800, 2800);
        archive_.Sounds({1467, 1468});
    }
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        RoomM089_ResetModule();
        AttackWorld::TearDown();
    }
    void LaunchPulse() { Launch(&g_RoomM089Program, {1, kAnchor[0], kAnchor[1], kAnchor[2]}); }
    bool HasTask(int id) {
        for (const FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == id) return true;
        return false;
    }
    // Frames until the pulse (task 2) starts.
    int StepToPulse() {
        for (int f = 0; f < 100; ++f) {
            if (HasTask(2)) return f;
            Step();
        }
        return -1;
    }
};

TEST_F(M089Test, TheAnchorComesFromCommand1) {
    EXPECT_EQ(RoomM089_SetAnchor(0, 1, 2, 3), reinterpret_cast<intptr_t>(g_RoomM089Anchor));
    EXPECT_EQ(g_RoomM089Anchor[0], 0);
    RoomM089_SetAnchor(1, 4, -5, 6);
    EXPECT_EQ(g_RoomM089Anchor[0], 4);
    EXPECT_EQ(g_RoomM089Anchor[1], -5);
    EXPECT_EQ(g_RoomM089Anchor[2], 6);
}

TEST_F(M089Test, SpiralsCloseInOnTheAnchorAndTheCoreSpinsBeforeThePulse) {
    LaunchPulse();
    EXPECT_EQ(StepToPulse(), 30);
    // 9 spirals asked for, 8 kept; each has taken 16 steps inward and now
    // sits on the anchor.
    const auto spirals = Particles<RoomM089Spiral>();
    EXPECT_FALSE(spirals.empty());
    for (RoomM089Spiral* s : Particles<RoomM089Spiral>()) {
        if (s->phase != 1) continue;
        EXPECT_EQ(s->head.vx, kAnchor[0]);
        EXPECT_EQ(s->head.vz, kAnchor[2]);
    }
    EXPECT_TRUE(HasTask(1));
}

TEST_F(M089Test, ThePulseHitsOnceWithCounter41AndOnlyInItsFirst40Frames) {
    PlacePlayer(kAnchor[0], kAnchor[2]);
    LaunchPulse();
    hits_.clear();
    // The pulse's first step (age 0) ran in the last frame stepped.
    const int start = StepToPulse() - 1;
    ASSERT_GE(start, 0);
    RunToEnd();
    ASSERT_EQ(hits_.size(), 1u);
    EXPECT_EQ(hits_[0], start);

    // With the owner's counter put back to 1 every frame, the pulse hits
    // on each of its first 40 steps and never after.
    Frame();
    LaunchPulse();
    frame_ = 0;
    hits_.clear();
    const int again = StepToPulse() - 1;
    while (Running()) {
        owner_state_.core_flags = (owner_state_.core_flags & ~(0x3Fu << 24)) | (1u << 24);
        Step();
    }
    ASSERT_EQ(hits_.size(), 40u);
    EXPECT_EQ(hits_.front(), again);
    EXPECT_EQ(hits_.back(), again + 39);
}

TEST_F(M089Test, SoundsOnlyWithARoomArchive) {
    for (bool archive : {false, true}) {
        SCOPED_TRACE(archive);
        sounds_.clear();
        g_GameState.loaded_scene_archive = archive ? archive_.data() : nullptr;
        LaunchPulse();
        RunToEnd();
        EXPECT_EQ(SoundIds(), archive ? (std::vector<int32_t>{1467, 1468}) : std::vector<int32_t>{});
        Frame();
    }
}

TEST_F(M089Test, AMissingModelSkipsOnlyThatModel) {
    const std::vector<std::vector<uint32_t>> archives = {
        {}, {kRoomM089ShellModelKey}, {kRoomM089CoreModelKey}, {kRoomM089ShellModelKey, kRoomM089CoreModelKey}};
    for (const auto& keys : archives) {
        SCOPED_TRACE(keys.size());
        archive_ = roomlibtest::AttackArchive();
        archive_.Models(keys);
        UseArchive();
        RoomM089_ResetModule();
        LaunchPulse();
        EXPECT_LT(RunToEnd(), 600);
        EXPECT_EQ(g_RoomM089PulseModel != nullptr, std::count(keys.begin(), keys.end(), kRoomM089ShellModelKey) != 0);
        EXPECT_EQ(g_RoomM089CoreModel != nullptr, std::count(keys.begin(), keys.end(), kRoomM089CoreModelKey) != 0);
        Frame();
    }
}

}  // namespace
}  // namespace modulestest::m089
