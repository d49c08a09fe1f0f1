// Room 5's attack program on the real task runtime: the sparks circle until
// the room script's command 1, gather at joint 20, the cross flare follows
// 11 frames later and the beacon 35 frames after that; the record words the
// room script reads; the beacon's hits; sounds only with a room archive; a
// missing beacon model skips only that model's draws.
#include <algorithm>

#include "attack_world.h"
#include "room_lib/room_lib.h"
#include "room_m005_theater/room_m005.h"

namespace modulestest::m005 {
namespace {

using roomlibtest::AttackModel;
using roomlibtest::AttackWorld;
using roomlibtest::kOpSend;

class M005Test : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        RoomM005_ResetModule();
        archive_.Sounds({1451, 1452, 1528, 1529});
    }
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        RoomM005_ResetModule();
        AttackWorld::TearDown();
    }
    // The ids of the live tasks, in slot order.
    std::vector<int> TaskIds() {
        std::vector<int> ids;
        for (const FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id != kFieldFxFreeTask) ids.push_back(s.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    bool HasTask(int id) {
        const std::vector<int> ids = TaskIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    void Command1() { Op(kOpSend, {slot_, 1, 0, 0, 0}); }
    // The player far from every joint, so that nothing hits unless a test
    // places it.
    void PlayerAway() { PlacePlayer(-2800, 2800); }
};

TEST_F(M005Test, SparksCircleUntilCommand1ThenFlareAfter11AndBeaconAfter35More) {
    PlayerAway();
    Launch(&g_RoomM005Effects, {0, 0, 0, 0});
    for (int f = 0; f < 80; ++f) {
        Step();
        ASSERT_EQ(TaskIds(), std::vector<int>{0}) << f;
    }
    // A full list of 24 spawns nothing more.
    EXPECT_EQ(Particles<RoomM005OrbitSpark>(0).size(), 24u);
    for (RoomM005OrbitSpark* s : Particles<RoomM005OrbitSpark>(0)) EXPECT_EQ(s->phase, 0);
    Command1();
    int flare = -1, beacon = -1;
    for (int f = 1; f < 200 && Running(); ++f) {
        Step();
        if (flare < 0 && HasTask(1)) flare = f;
        if (beacon < 0 && HasTask(2)) beacon = f;
    }
    // The script sees the variable on the next frame, waits 11 frames, then
    // 35 more.
    EXPECT_EQ(flare, 12);
    EXPECT_EQ(beacon, 12 + 35);
    EXPECT_FALSE(Running());
}

TEST_F(M005Test, GatheredSparksEndAfter32StepsAtTheGatheringPoint) {
    PlayerAway();
    Launch(&g_RoomM005Effects, {0, 0, 0, 0});
    for (int f = 0; f < 30; ++f) Step();
    Command1();
    Step();
    for (RoomM005OrbitSpark* s : Particles<RoomM005OrbitSpark>(0)) EXPECT_EQ(s->phase, 1);
    for (int f = 0; f < 30; ++f) Step();
    const auto& w = g_RoomScriptRecordWords;
    for (RoomM005OrbitSpark* s : Particles<RoomM005OrbitSpark>(0)) {
        // 31 steps of the blend: within 1/32 of the way from the circle.
        EXPECT_LE(std::abs(s->x - w[6]), 200);
        EXPECT_LE(std::abs(s->z - w[8]), 200);
    }
    Step();
    Step();
    EXPECT_TRUE(Particles<RoomM005OrbitSpark>(0).empty());
}

TEST_F(M005Test, RecordWordsHoldTheOwnerAndTheGatheringPoint) {
    PlayerAway();
    Launch(&g_RoomM005Effects, {0, 0, 0, 0});
    // The draw after the emitter's first step writes them.
    Step();
    Step();
    const auto owner = AttackModel::JointPoint(0);
    const auto j20 = AttackModel::JointPoint(20);
    const auto& w = g_RoomScriptRecordWords;
    EXPECT_EQ(w[2], owner[0]);
    EXPECT_EQ(w[3], owner[1]);
    EXPECT_EQ(w[4], owner[2]);
    EXPECT_EQ(w[6], j20[0]);
    EXPECT_EQ(w[7], j20[1]);
    EXPECT_EQ(w[8], j20[2] - 60);
    EXPECT_EQ(g_RoomM005ScriptAnchorView, w + 2);
    EXPECT_EQ(g_RoomM005ScriptFadeView, w + 6);
}

TEST_F(M005Test, SoundsOnlyWithARoomArchive) {
    for (bool archive : {false, true}) {
        SCOPED_TRACE(archive);
        sounds_.clear();
        g_GameState.loaded_scene_archive = archive ? archive_.data() : nullptr;
        PlayerAway();
        Launch(&g_RoomM005Effects, {0, 0, 0, 0});
        for (int f = 0; f < 10; ++f) Step();
        Command1();
        RunToEnd();
        if (archive) {
            EXPECT_EQ(SoundIds(), (std::vector<int32_t>{1451, 1452, 1528, 1529}));
        } else {
            EXPECT_TRUE(sounds_.empty());
        }
        Frame();
    }
}

// The beacon may hit on every step, but only while the owner's counter is
// 1: the first hit raises it to 17, and the beacon's 13 steps end first.
TEST_F(M005Test, BeaconHitsOncePerCounterInItsBand) {
    PlayerAway();
    Launch(&g_RoomM005Effects, {0, 0, 0, 0});
    Step();
    Command1();
    while (Running() && !HasTask(2)) Step();
    ASSERT_TRUE(HasTask(2));
    const auto* beacon = reinterpret_cast<const RoomM005BeaconRec*>(Owner()->tasks.slots[2].start);
    for (const FieldFxTaskSlot& s : Owner()->tasks.slots)
        if (s.id == 2) beacon = reinterpret_cast<const RoomM005BeaconRec*>(s.start);
    PlacePlayer(beacon->origin.vx, beacon->origin.vz);
    hits_.clear();
    int steps = 0;
    while (Running() && HasTask(2)) {
        Step();
        ++steps;
    }
    // 5 growing steps and 8 fading ones; the task then waits for the last
    // drift ray (spawned at age 9, 6 steps long).
    EXPECT_EQ(steps, 15);
    EXPECT_EQ(hits_.size(), 1u);
    // The counter has not come down to 1 again.
    EXPECT_GT(Counter(), 1u);
}

// Every model key missing, or each one alone: the beacon runs and draws the
// rest; a model found is kept with its scroll set back.
TEST_F(M005Test, AMissingModelSkipsOnlyThatModel) {
    const std::vector<std::vector<uint32_t>> archives = {
        {}, {kRoomM005BeamModelKey}, {kRoomM005RingModelKey}, {kRoomM005BeamModelKey, kRoomM005RingModelKey}};
    for (const auto& keys : archives) {
        SCOPED_TRACE(keys.size());
        archive_ = roomlibtest::AttackArchive();
        archive_.Models(keys);
        UseArchive();
        RoomM005_ResetModule();
        PlayerAway();
        Launch(&g_RoomM005Effects, {0, 0, 0, 0});
        Step();
        Command1();
        EXPECT_LT(RunToEnd(), 600);
        const bool beam = std::count(keys.begin(), keys.end(), kRoomM005BeamModelKey) != 0;
        const bool ring = std::count(keys.begin(), keys.end(), kRoomM005RingModelKey) != 0;
        EXPECT_EQ(g_RoomM005BeaconModel0 != nullptr, beam);
        EXPECT_EQ(g_RoomM005BeaconModel1 != nullptr, ring);
        Frame();
    }
}

TEST_F(M005Test, ResetClearsWordsModelsAndTheRaysCentre) {
    std::fill(std::begin(g_RoomScriptRecordWords), std::end(g_RoomScriptRecordWords), int16_t(7));
    static FieldTexturedModel dummy{};
    g_RoomM005BeaconModel0 = g_RoomM005BeaconModel1 = &dummy;
    g_RoomM005BeaconCenter = {1, 2, 3, 4};
    g_RoomM005BeaconOffset = {5, 6, 7, 8};
    RoomM005_ResetModule();
    EXPECT_TRUE(std::all_of(std::begin(g_RoomScriptRecordWords), std::end(g_RoomScriptRecordWords),
                            [](int16_t w) { return w == 0; }));
    EXPECT_EQ(g_RoomM005BeaconModel0, nullptr);
    EXPECT_EQ(g_RoomM005BeaconModel1, nullptr);
    EXPECT_EQ(g_RoomM005BeaconCenter.vx | g_RoomM005BeaconCenter.pad, 0);
    EXPECT_EQ(g_RoomM005BeaconOffset.vy | g_RoomM005BeaconOffset.pad, 0);
}

}  // namespace
}  // namespace modulestest::m005
