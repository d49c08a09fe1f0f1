// Rooms 404 and 349: the sinking drop's hit values and its end off the
// floor, the ring's period setter, its first 16 frames and the sound word
// it never sends to the driver.
#include <string>
#include <vector>

#include "module_replay.h"
#include "room_lib/room_lib.h"
#include "room_m349_cruiser/room_m349.h"
#include "room_m404_skytower/room_m404.h"

namespace modulestest::m404m349 {
namespace {

using roomlibtest::kOpSend;

class M404M349Test : public ModuleReplayWorld {
protected:
    void SetUp() override {
        ModuleReplayWorld::SetUp();
        RoomM404_ResetModule();
        RoomM349_ResetModule();
        BeginRun(11);
    }
    void TearDown() override {
        RoomM404_ResetModule();
        RoomM349_ResetModule();
        ModuleReplayWorld::TearDown();
    }
    std::vector<RoomAttackParticle> Live() {
        std::vector<RoomAttackParticle> out;
        for (RoomAttackParticle* p : Particles<RoomAttackParticle>()) out.push_back(*p);
        return out;
    }
};

// A drop that lands on the player leaves 61 in the owner's counter; a
// puddle or a slide 25 (the next hit no sooner than 24 frames later).
TEST_F(M404M349Test, TheDropHitsWithSixtyOneAndThePuddlesWithTwentyFive) {
    // The drop falls straight down from joint 3 (speed 0) onto the player.
    PlacePlayer(1230, -2385);
    Launch(&g_RoomM404SinkingDropEffects, {1, 0, 0, 0});
    std::vector<uint32_t> after_hits;
    for (int i = 0; i < 200 && Running(); ++i) {
        const size_t before = hits_.size();
        Step();
        if (hits_.size() > before) after_hits.push_back(Counter());
    }
    ASSERT_GE(after_hits.size(), 2u);
    EXPECT_EQ(after_hits[0], 61u);
    for (size_t i = 1; i < after_hits.size(); ++i) EXPECT_EQ(after_hits[i], 25u);
    for (size_t i = 1; i < hits_.size(); ++i) EXPECT_GE(hits_[i] - hits_[i - 1], 24);
}

// A falling drop carried off the floor polygon ends in the step it leaves
// it, without the splash it sheds on odd frames; on the floor the same
// drop sheds one in its first step.
TEST_F(M404M349Test, ADropLeavingTheFloorEndsWithoutASplash) {
    struct Case {
        int16_t edge;  // the floor's far edge along -z
        bool splashes;
    };
    // Joint 3's drop starts at z -2385 and flies 60 a frame along -z.
    for (const Case& c : {Case{-2420, false}, Case{-3000, true}}) {
        SCOPED_TRACE(c.edge);
        RoomM404_ResetModule();
        BeginRun(13);
        SetPolygon({{-3000, c.edge}, {3000, c.edge}, {3000, 3000}, {-3000, 3000}});
        PlacePlayer(3000, 3000);
        Launch(&g_RoomM404SinkingDropEffects, {1, 60, 0, 0});
        bool splashed = false, fell = false;
        for (int i = 0; i < 100 && Running(); ++i) {
            Step();
            for (const RoomAttackParticle& p : Live()) {
                splashed |= p.state == kRoomM404Splash;
                fell |= p.state == kRoomM404Falling;
            }
        }
        EXPECT_EQ(splashed, c.splashes);
        EXPECT_EQ(fell, c.splashes);
        EXPECT_FALSE(Running());
        EndRun();
    }
}

// The period setter: commands other than 2 set the period from their first
// value, at least 2; command 1 also the centre; command 2 radius and last
// frame.
TEST_F(M404M349Test, ThePeriodIsAtLeastTwo) {
    struct Case {
        int32_t command, a, b, c;
        int32_t period, radius, last;
        int16_t x, z;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 2, 0, 0, 0, 0},       {0, 1, 0, 0, 2, 0, 0, 0, 0},     {0, -5, 0, 0, 2, 0, 0, 0, 0},
        {0, 7, 0, 0, 7, 0, 0, 0, 0},       {3, 9, 0, 0, 9, 0, 0, 0, 0},     {1, 300, 4, -600, 300, 0, 0, 300, -600},
        {2, 250, 90, 0, 0, 250, 90, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.a));
        RoomM349_ResetModule();
        const intptr_t out = RoomM349_SetFlareParams(c.command, c.a, c.b, c.c);
        EXPECT_EQ(out, reinterpret_cast<intptr_t>(&g_RoomM349FlareParams));
        EXPECT_EQ(g_RoomM349FlareParams.period, c.period);
        EXPECT_EQ(g_RoomM349FlareParams.radius, c.radius);
        EXPECT_EQ(g_RoomM349FlareParams.lastFrame, c.last);
        EXPECT_EQ(g_RoomM349FlareParams.x, c.x);
        EXPECT_EQ(g_RoomM349FlareParams.z, c.z);
    }
}

// A ring whose last frame is below 16 still runs its first 16 frames; at
// age last + 16 it stops no sound (its create starts none), and a ring
// started before any send spawns at period 2 rather than dividing by 0.
TEST_F(M404M349Test, TheRingRunsSixteenFramesAndStopsNoSound) {
    for (int32_t last : {-1, 0, 5, 15, 40}) {
        SCOPED_TRACE(last);
        RoomM349_ResetModule();
        BeginRun(21);
        fakes::CallLog().clear();
        Launch(&g_RoomM349FlareEffects, {2, 100, last, 0});
        int32_t ring_age = -1;
        for (int i = 0; i < 400 && Running(); ++i) {
            Step();
            for (FieldFxTaskSlot& s : Owner()->tasks.slots)
                if (s.id == 0) ring_age = s.age;
            // The ring lives at least until its age 16.
            if (ring_age >= 0 && ring_age <= 16) EXPECT_TRUE(Running());
        }
        EXPECT_GE(ring_age, 16);
        EXPECT_TRUE(Stops().empty());
        EndRun();
    }
}

}  // namespace
}  // namespace modulestest::m404m349
