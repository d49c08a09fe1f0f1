// The line burst, orbit flares, dropped flare, sound burst and timed spawn
// on the real task runtime.
#include "room_lib/flare_attacks.h"

#include <set>

#include "attack_world.h"
#include "room_lib/room_lib.h"

namespace roomlibtest {
namespace {

// Each test launches a program, steps it frame by frame and judges it by what it leaves behind:
// the frames of its hits, the sounds played and stopped, and the tasks or particles still live.
class FlareAttackTest : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        // The stores behind these tables are globals that outlive a fixture, so values sent by an
        // earlier test would otherwise still be there.
        RoomLib_ResetTableState(&g_RoomDroppedFlareProgram);
        RoomLib_ResetTableState(&g_RoomOrbitFlareEffects);
    }
    // Views the storage of every taken task slot as T without a check, so T must be the record
    // type of the launched program. The pointers lead into task storage, not to copies, so collect
    // them anew after stepping.
    template <typename T>
    std::vector<T*> Records() {
        std::vector<T*> out;
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id != kFieldFxFreeTask) out.push_back(reinterpret_cast<T*>(s.start));
        return out;
    }
};

TEST_F(FlareAttackTest, TheTimedSpawnHitsAtAge7WhereverThePlayerStands) {
    for (int32_t x : {-2900, 0, 2900}) {
        SCOPED_TRACE(x);
        PlacePlayer(x, 2900);
        hits_.clear();
        // hits_ holds frame numbers, so the count restarts for each position; otherwise the second
        // pass could not expect frame 55 again.
        frame_ = 0;
        owner_state_.core_flags = 0;
        Launch(&g_RoomTimedSpawnProgram);
        RunToEnd();
        // Spawned at frame 48.
        EXPECT_EQ(hits_, std::vector<int32_t>{48 + 7});
    }
}

TEST_F(FlareAttackTest, TheTimedSpawnPlaysItsSoundOnlyWithARoomArchive) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        sounds_.clear();
        g_GameState.loaded_scene_archive = nullptr;
        if (present) {
            archive_.Sounds({1416});
            UseArchive();
        }
        Launch(&g_RoomTimedSpawnProgram);
        RunToEnd();
        EXPECT_EQ(SoundIds(), (present ? std::vector<int32_t>{1416} : std::vector<int32_t>{}));
    }
}

TEST_F(FlareAttackTest, AnAttachedFlareChargesAtJointZeroAndItsFlightEndsOffTheFloor) {
    const auto j0 = AttackModel::JointPoint(0);
    const auto j25 = AttackModel::JointPoint(25);
    struct Case {
        int32_t attached;
        std::array<int32_t, 3> joint;
    };
    for (const Case& c : {Case{1, j0}, Case{0, j25}}) {
        SCOPED_TRACE(c.attached);
        PlacePlayer(2900, 2900);
        Launch(&g_RoomOrbitFlareEffects, {0, 40, 512, c.attached});
        // After 52 steps all three flares still sit at their joint, 60 along -z, in state 1. The
        // fourth launch value alone chose joint 0 or joint 25.
        for (int i = 0; i < 52; ++i) Step();
        const auto flares = Records<RoomOrbitFlareState>();
        ASSERT_EQ(flares.size(), 3u);
        for (RoomOrbitFlareState* f : flares) {
            EXPECT_EQ(f->state, 1);
            EXPECT_EQ(f->x, c.joint[0]);
            EXPECT_EQ(f->z, c.joint[2] - 60);
        }
        // Flying 40 a frame, every flare leaves the 6000-wide floor within
        // 150 frames and fades.
        for (int i = 0; i < 150; ++i) Step();
        for (RoomOrbitFlareState* f : Records<RoomOrbitFlareState>()) EXPECT_EQ(f->state, 2);
        RunToEnd();
        EXPECT_TRUE(hits_.empty());
    }
}

TEST_F(FlareAttackTest, AFlareThatReachesThePlayerHitsWithCounter17AndStopsItsSound) {
    archive_.Sounds({1381});
    UseArchive();
    const auto j = AttackModel::JointPoint(25);
    // Joint 0 looks along -z: the middle flare flies straight on.
    PlacePlayer(j[0], j[2] - 60 - 400);
    // The player stands 400 from the start point, ten frames of flight at 40 a frame. Three flares
    // are launched, but one hit is expected, from the middle one.
    Launch(&g_RoomOrbitFlareEffects, {0, 40, 512, 0});
    RunToEnd();
    ASSERT_EQ(hits_.size(), 1u);
    EXPECT_EQ(SoundIds(), std::vector<int32_t>{1381});
    // Only the flare that played the sound stops it (the others keep -1).
    EXPECT_EQ(Stops(), std::vector<std::string>{"Orka_Cmd_21(1024,0)"});
}

TEST_F(FlareAttackTest, ADroppedFlareOfNoLiftNeverHits) {
    const auto j = AttackModel::JointPoint(19);
    PlacePlayer(j[0], j[2]);
    // The player stands on the starting joint in both launches and only the third launch value
    // differs, so it decides between no hit and one.
    Launch(&g_RoomDroppedFlareProgram, {0, 30, 0});
    RunToEnd();
    EXPECT_TRUE(hits_.empty());
    // Reach 4096: the flare hits the player it starts on.
    owner_state_.core_flags = 0;
    Launch(&g_RoomDroppedFlareProgram, {0, 30, 4096});
    RunToEnd();
    EXPECT_EQ(hits_.size(), 1u);
}

TEST_F(FlareAttackTest, SmallDroppedFlaresDropTheirEmbersOnTheirPath) {
    struct Case {
        int32_t lift;
        bool scatter;
    };
    for (const Case c : {Case{85, false}, Case{40, false}, Case{1, false}, Case{4096, true}}) {
        SCOPED_TRACE(c.lift);
        PlacePlayer(2900, 2900);
        Launch(&g_RoomDroppedFlareProgram, {0, 30, c.lift});
        std::set<std::pair<int16_t, int16_t>> path;
        int32_t embers = 0, off_path = 0;
        while (Running()) {
            Step();
            for (RoomDroppedFlare* p : Particles<RoomDroppedFlare>())
                if (p->state == 0 || p->state == 2) path.insert({p->x, p->z});
            for (RoomDroppedFlare* p : Particles<RoomDroppedFlare>()) {
                // State 4 with timer 1 picks out the embers laid in this very step, so older
                // embers are not counted again.
                if (p->state != 4 || p->timer != 1) continue;
                ++embers;
                // An ember laid this frame lies where the flare was before
                // its move or, scattered, beside it.
                off_path += path.count({p->x, p->z}) == 0 ? 1 : 0;
            }
            for (RoomDroppedFlare* p : Particles<RoomDroppedFlare>())
                if (p->state == 0 || p->state == 2) path.insert({p->x, p->z});
        }
        // Without this check a flare that laid no embers would leave off_path at 0 and pass the
        // three unscattered cases untested.
        EXPECT_GT(embers, 0);
        EXPECT_EQ(off_path > 0, c.scatter);
    }
}

TEST_F(FlareAttackTest, TheSoundBurstStopsItsLoopAtAge70WithSparksStillFlying) {
    archive_.Sounds({1441});
    UseArchive();
    PlacePlayer(2900, 2900);
    Launch(&g_RoomSoundBurstProgram, {0, 8, 4, 100});
    // Spawned at frame 14: age 70 at frame 84.
    for (int i = 0; i < 84; ++i) Step();
    // The 84 steps above run frames 0 to 83, and 14 + 70 = 84, so the stop belongs to the very
    // next step.
    EXPECT_TRUE(Stops().empty());
    Step();
    EXPECT_EQ(Stops(), std::vector<std::string>{"Orka_Cmd_21(1024,0)"});
    EXPECT_FALSE(Particles<RoomSoundBurstParticle>().empty());
    RunToEnd();
}

TEST_F(FlareAttackTest, ALineBurstAtATargetOffTheFloorEndsAfterItsReach) {
    Launch(&g_RoomLineBurstProgram, {1, 3, 30, 5});
    Op(kOpSend, {slot_, 0, 3, 9000, 0});
    // Spawned at frame 29, reaches for six frames.
    for (int i = 0; i < 29 + 5; ++i) Step();
    // The 34 steps cover frames 0 to 33, five of the six frames of reach; the step that follows
    // runs frame 34, the last.
    EXPECT_EQ(LiveTasks(), 1);
    Step();
    EXPECT_EQ(LiveTasks(), 0);
    RunToEnd();
}

TEST_F(FlareAttackTest, ALineBurstBurnsWithinRadius260) {
    for (int32_t distance : {200, 320}) {
        SCOPED_TRACE(distance);
        PlacePlayer(distance, 0);
        hits_.clear();
        owner_state_.core_flags = 0;
        Launch(&g_RoomLineBurstProgram, {1, 3, 30, 5});
        Op(kOpSend, {slot_, 0, 3, 0, 0});
        RunToEnd();
        // The target is at x 0, z 0, so the player's x is the distance: 200 must give a hit, 320
        // none.
        EXPECT_EQ(hits_.empty(), distance > 260);
    }
}

}  // namespace
}  // namespace roomlibtest
