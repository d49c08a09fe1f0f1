// Room 86's two programs on the real task runtime: the bounce glints (not
// holding the owner; the emitter ends at age 70 and its glints with it) and
// the seeker bomb (debris only without a fan count, seekers that hurt the
// player they come down on and flash without a hit elsewhere), sounds,
// setters, and every model missing or present.
#include <algorithm>

#include "attack_world.h"
#include "room_lib/room_lib.h"
#include "room_m086_central_park/room_m086.h"

namespace modulestest::m086 {
namespace {

using roomlibtest::AttackWorld;
using roomlibtest::kFloorY;
using roomlibtest::kOpSend;

constexpr int32_t kSize = 4096, kSpeed = 40, kSpacing = 300;

class M086Test : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        RoomM086_ResetModule();
        PlacePlayer(-2800, 2800);
        // The hand well above the floor, so that the bomb flies before it
        // bursts; joint 0 looking a little down, so that the seekers come
        // down.
        owner_model_.joints[7].translation[1] = -1500;
        RotateJoint0Pitch(600);
    }
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        RoomM086_ResetModule();
        AttackWorld::TearDown();
    }
    void RotateJoint0Pitch(int32_t angle) {
        const GteShortVector pitch{int16_t(angle), 0, 0, 0};
        GteMatrix m{};
        RotMatrixYXZ(&pitch, &m);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) owner_model_.joints[0].rotation[i][j] = m.m[i][j];
    }
    int32_t LaunchSeeker(int32_t count) {
        Launch(&g_RoomM086SeekerProgram, {1, kSize, kSpeed, kSpacing});
        if (count >= 0) Op(kOpSend, {slot_, 2, count, 0, 0});
        return slot_;
    }
    std::vector<RoomM086SeekerParticle*> Of(int16_t kind) {
        std::vector<RoomM086SeekerParticle*> out;
        for (RoomM086SeekerParticle* p : Particles<RoomM086SeekerParticle>())
            if (p->kind == kind) out.push_back(p);
        return out;
    }
    RoomM086SeekerRec* Controller() {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == 0) return reinterpret_cast<RoomM086SeekerRec*>(s.start);
        return nullptr;
    }
    // Steps until the bomb bursts: the frame count, or -1.
    int StepToBurst() {
        for (int f = 0; f < 200 && Running(); ++f) {
            Step();
            if (Controller() != nullptr && Controller()->phase != 0) return f;
        }
        return -1;
    }
};

TEST_F(M086Test, SettersKeepTheirBlocks) {
    EXPECT_EQ(RoomM086_SetControllerParams(1, 10, 20, 30), reinterpret_cast<intptr_t>(&g_RoomM086ControllerParams));
    EXPECT_EQ(RoomM086_SetControllerParams(2, 5, 0, 0), reinterpret_cast<intptr_t>(&g_RoomM086ControllerParams));
    EXPECT_EQ(RoomM086_SetControllerParams(0, 99, 99, 99), reinterpret_cast<intptr_t>(&g_RoomM086ControllerParams));
    EXPECT_EQ(g_RoomM086ControllerParams.size, 10);
    EXPECT_EQ(g_RoomM086ControllerParams.speed, 20);
    EXPECT_EQ(g_RoomM086ControllerParams.spacing, 30);
    EXPECT_EQ(g_RoomM086ControllerParams.count, 5);
    EXPECT_EQ(RoomM086_SetBounceGlintParams(1, 7, 8, 9), reinterpret_cast<intptr_t>(&g_RoomM086BounceGlintParams));
    EXPECT_EQ(g_RoomM086BounceGlintParams.scale, 4096);
    EXPECT_EQ(g_RoomM086BounceGlintParams.a, 7);
    EXPECT_EQ(g_RoomM086BounceGlintParams.b, 8);
}

TEST_F(M086Test, WithoutAFanCountTheBombBurstsIntoDebrisOnly) {
    LaunchSeeker(-1);
    ASSERT_GE(StepToBurst(), 0);
    EXPECT_EQ(Of(kRoomM086Debris).size(), 6u);
    EXPECT_TRUE(Of(kRoomM086Seeker).empty());
}

TEST_F(M086Test, AFanOfSeekersSpreadBySpacing) {
    LaunchSeeker(4);
    ASSERT_GE(StepToBurst(), 0);
    const auto seekers = Of(kRoomM086Seeker);
    ASSERT_EQ(seekers.size(), 4u);
    const RoomM086SeekerRec* c = Controller();
    for (size_t i = 0; i < seekers.size(); ++i) {
        // Spawned and stepped once: its angles are those of the fan.
        EXPECT_EQ(seekers[i]->a, int16_t(c->look.vx - 200));
        EXPECT_EQ(seekers[i]->b, int16_t(c->look.vy - 4 * kSpacing / 2 + int32_t(i) * kSpacing));
    }
}

TEST_F(M086Test, SeekersAwayFromThePlayerFlashWithoutAHit) {
    LaunchSeeker(3);
    ASSERT_GE(StepToBurst(), 0);
    hits_.clear();
    // The bomb's own flashes are long gone: every flash now was a seeker.
    ASSERT_TRUE(Of(kRoomM086Flash).empty());
    size_t flashes = 0;
    while (Running() && !Of(kRoomM086Seeker).empty()) {
        Step();
        flashes = std::max(flashes, Of(kRoomM086Flash).size());
    }
    EXPECT_TRUE(Running());
    EXPECT_EQ(flashes, 3u);
    EXPECT_TRUE(hits_.empty());
}

TEST_F(M086Test, ASeekerLandingOnThePlayerHitsAndFlashes) {
    LaunchSeeker(1);
    ASSERT_GE(StepToBurst(), 0);
    // Where the single seeker will come down: follow a copy of it.
    RoomM086SeekerParticle* s = Of(kRoomM086Seeker).at(0);
    GteShortVector angles{s->a, s->b, s->c, 0};
    GteShortVector v{};
    FieldFx_AnglesToVector(&angles, kSpeed, &v);
    int32_t x = s->x, y = s->y, z = s->z;
    while (y < kFloorY - 300) {
        x += v.vx;
        y += v.vy;
        z += v.vz;
    }
    PlacePlayer(x, z);
    hits_.clear();
    for (int f = 0; f < 200 && !Of(kRoomM086Seeker).empty(); ++f) Step();
    EXPECT_EQ(hits_.size(), 1u);
    EXPECT_EQ(Counter(), 17u - uint32_t(frame_ - 1 - hits_.at(0)));
}

TEST_F(M086Test, GlintsDoNotHoldTheOwnerAndTheEmitterEndsAtAge70) {
    Launch(&g_RoomM086GlintProgram, {1, 0, 0, 0});
    int spawned = -1;
    for (int f = 0; f < 200 && Running(); ++f) {
        Step();
        if (spawned < 0 && LiveTasks() > 0) spawned = f;
        EXPECT_EQ(Counter(), 0u);
    }
    // Waits 5 frames, then 70 steps of the emitter.
    EXPECT_EQ(spawned, 5);
    EXPECT_EQ(frame_, 5 + 70 + 1);
}

TEST_F(M086Test, GlintsOfBothKindsAndTheirListLimit) {
    Launch(&g_RoomM086GlintProgram, {1, 0, 0, 0});
    size_t most = 0, bouncers = 0;
    for (int f = 0; f < 40; ++f) {
        Step();
        most = std::max(most, Particles<RoomM086Glint>().size());
        size_t b = 0;
        for (RoomM086Glint* g : Particles<RoomM086Glint>()) b += g->kind == kRoomM086Bouncer;
        bouncers = std::max(bouncers, b);
    }
    // 6 + 3 x 2 + 21 asked for, 24 kept.
    EXPECT_EQ(most, 24u);
    EXPECT_EQ(bouncers, 6u);
}

TEST_F(M086Test, AMissingModelSkipsOnlyThatModel) {
    const std::vector<std::vector<uint32_t>> archives = {
        {}, {kRoomM086BombModelKey}, {kRoomM086SeekerModelKey}, {kRoomM086BombModelKey, kRoomM086SeekerModelKey}};
    for (const auto& keys : archives) {
        SCOPED_TRACE(keys.size());
        archive_ = roomlibtest::AttackArchive();
        archive_.Models(keys);
        UseArchive();
        RoomM086_ResetModule();
        LaunchSeeker(5);
        EXPECT_LT(RunToEnd(), 600);
        EXPECT_EQ(g_RoomM086SeekerModelA != nullptr,
                  std::count(keys.begin(), keys.end(), kRoomM086BombModelKey) != 0);
        EXPECT_EQ(g_RoomM086SeekerModelB != nullptr,
                  std::count(keys.begin(), keys.end(), kRoomM086SeekerModelKey) != 0);
        Frame();
    }
}

}  // namespace
}  // namespace modulestest::m086
