// The ground sweep, the orbit trail and the rising spray on the real task
// runtime.
#include "room_lib/grab_attacks.h"

#include "attack_world.h"
#include "room_lib/room_lib.h"

namespace roomlibtest {
namespace {

class GrabAttackTest : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        RoomLib_ResetTableState(&g_RoomGrabHandlers);
    }
    RoomGroundSweep* Sweep() {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == 0) return reinterpret_cast<RoomGroundSweep*>(s.start);
        return nullptr;
    }
};

TEST_F(GrabAttackTest, SweepsStartOnAlternateSidesOfTheHandAfterBinding) {
    // Joint 4 turns nothing: the tip's x is the joint's x plus the side's
    // 350 plus a jitter of -16 to 15.
    const int32_t joint_x = AttackModel::JointPoint(4)[0];
    for (int32_t side : {350, -350, 350}) {
        SCOPED_TRACE(side);
        Launch(&g_RoomGroundSweepProgram, {0, 100});
        for (int i = 0; i < 29; ++i) Step();
        ASSERT_NE(Sweep(), nullptr);
        EXPECT_GE(Sweep()->x, joint_x + side - 16);
        EXPECT_LE(Sweep()->x, joint_x + side + 15);
        EXPECT_EQ(Sweep()->y, kFloorY);
        RunToEnd();
    }
}

TEST_F(GrabAttackTest, BindingTheSweepAloneStartsItsFirstSweepOnTheFirstSide) {
    // A room that binds the sweep but not the grab class: the side the last
    // room left does not carry over.
    const int32_t joint_x = AttackModel::JointPoint(4)[0];
    Launch(&g_RoomGroundSweepProgram, {0, 100});
    RunToEnd();
    for (const void* table : {static_cast<const void*>(&g_RoomGroundSweepProgram),
                              static_cast<const void*>(&g_RoomOrbitTrailProgram),
                              static_cast<const void*>(&g_RoomRisingSprayProgram)}) {
        g_RoomGrabSweepSide = 2;
        RoomLib_ResetTableState(table);
        EXPECT_EQ(g_RoomGrabSweepSide, 0);
    }
    g_RoomGrabSweepSide = 2;
    RoomLib_ResetTableState(&g_RoomGroundSweepProgram);
    Launch(&g_RoomGroundSweepProgram, {0, 100});
    for (int i = 0; i < 29; ++i) Step();
    ASSERT_NE(Sweep(), nullptr);
    EXPECT_GE(Sweep()->x, joint_x + 350 - 16);
    EXPECT_LE(Sweep()->x, joint_x + 350 + 15);
    RunToEnd();
}

TEST_F(GrabAttackTest, ASweepOfDistanceZeroStaysPutButRunsEightStrokesAndLaysMarks) {
    Launch(&g_RoomGroundSweepProgram, {0, 0});
    for (int i = 0; i < 29; ++i) Step();
    const int16_t x = Sweep()->x, z = Sweep()->z;
    int32_t strokes = 0, marks = 0;
    int16_t phase = Sweep()->phase;
    while (Running() && Sweep() != nullptr) {
        Step();
        if (Sweep() == nullptr) break;
        EXPECT_EQ(Sweep()->x, x);
        EXPECT_EQ(Sweep()->z, z);
        if (Sweep()->phase != phase && (phase == 1 || phase == 2)) ++strokes;
        phase = Sweep()->phase;
        marks = std::max(marks, int32_t(Particles<RoomGroundSweepMark>().size()));
    }
    EXPECT_EQ(strokes, 8);
    // A mark lives 16 steps, the last of them in the frame the 16th is laid.
    EXPECT_EQ(marks, 15);
}

TEST_F(GrabAttackTest, TheSweepHitsWithCounter61AtItsTip) {
    Launch(&g_RoomGroundSweepProgram, {0, 0});
    for (int i = 0; i < 29; ++i) Step();
    PlacePlayer(Sweep()->x + 20, Sweep()->z);
    RunToEnd();
    // The sweep starts at frame 28 and strokes from its age 4 on; hits come
    // 60 frames apart while the tip lies under the player.
    ASSERT_GE(hits_.size(), 2u);
    EXPECT_EQ(hits_[0], 32);
    EXPECT_EQ(hits_[1] - hits_[0], 60);
}

TEST_F(GrabAttackTest, TheSweepStopsOnlyTheSoundItPlayed) {
    struct Case {
        bool archive;
        std::vector<std::string> stops;
    };
    for (const Case& c : {Case{true, {"Orka_Cmd_21(1024,0)"}}, Case{false, {}}}) {
        SCOPED_TRACE(c.archive);
        fakes::CallLog().clear();
        sounds_.clear();
        g_GameState.loaded_scene_archive = nullptr;
        if (c.archive) {
            archive_.Sounds({1432});
            UseArchive();
        }
        next_handle_ = 0x400;
        Launch(&g_RoomGroundSweepProgram, {0, 50});
        RunToEnd();
        EXPECT_EQ(SoundIds(), (c.archive ? std::vector<int32_t>{1432} : std::vector<int32_t>{}));
        EXPECT_EQ(Stops(), c.stops);
    }
}

TEST_F(GrabAttackTest, TheOrbitTrailEndsAtAge28AndFlashesAtThePlayer) {
    PlacePlayer(500, -600);
    Launch(&g_RoomOrbitTrailProgram);
    // Wait 12, then the burst: created and stepped at frame 12, age 28 at 40.
    int32_t ended = -1;
    size_t most = 0;
    for (int i = 0; i < 60 && Running(); ++i) {
        const bool task_live = LiveTasks() > 0;
        Step();
        if (LiveTasks() > 0) most = std::max(most, Particles<RoomOrbitTrailParticle>().size());
        if (task_live && LiveTasks() == 0) ended = frame_ - 1;
    }
    EXPECT_EQ(ended, 12 + 28);
    // Four ages of 3 sparks, 5 streaks and 4 blades.
    EXPECT_EQ(most, 48u - 8u);  // the list holds 40
    EXPECT_EQ(g_RoomGrabOrbitCentre[0], 500);
    EXPECT_EQ(g_RoomGrabOrbitCentre[2], -600);
    EXPECT_FALSE(Running());
}

TEST_F(GrabAttackTest, RisingSpraySparksHitAtTheSwirlPointAndVanishOffTheFloor) {
    // The mouth lies at joint 0; the player right below it.
    const auto j = AttackModel::JointPoint(0);
    PlacePlayer(j[0], j[2] - 150);
    Launch(&g_RoomRisingSprayProgram, {0, 0, 0});
    RunToEnd();
    ASSERT_FALSE(hits_.empty());
    EXPECT_EQ(Counter(), 0u);
    // A floor that ends at the mouth: every spray spark vanishes at once.
    SetPolygon({{-3000, -3000}, {-2999, -3000}, {-2999, -2999}});
    Launch(&g_RoomRisingSprayProgram, {0, 0, 0});
    for (int i = 0; i < 40; ++i) {
        Step();
        for (RoomSpraySpark* p : Particles<RoomSpraySpark>()) EXPECT_NE(p->state, 0);
    }
}

TEST_F(GrabAttackTest, ASprayWithNoSpreadScattersNothing) {
    for (int32_t spread : {0, -5, 1}) {
        SCOPED_TRACE(spread);
        Launch(&g_RoomRisingSprayProgram, {0, 20, spread});
        for (int i = 0; i < 18; ++i) Step();
        const auto sparks = Particles<RoomSpraySpark>();
        int sprays = 0;
        for (RoomSpraySpark* p : sparks) {
            if (p->state != 0) continue;
            ++sprays;
            // Joint 0 looks along -z: every spray spark flies straight ahead.
            EXPECT_EQ(p->vx, 0);
            EXPECT_LT(p->vz, 0);
        }
        EXPECT_GT(sprays, 0);
        RunToEnd();
    }
}

}  // namespace
}  // namespace roomlibtest
