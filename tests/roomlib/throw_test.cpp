// The thrown loop on FxWorld: thrown from the parent's hand toward the
// player and back, one hit per throw, the throwing pose held until the
// catch, the arm gate on the parent, and the stop conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "fx_world.h"
#include "room_lib/room_window.h"

namespace roomlibtest {
namespace {

constexpr uint32_t kThrowId = 74;
// Goes into parent_.action. The catch is expected to finish with anim_prev at frame 59, one short
// of it.
constexpr uint8_t kParentLastFrame = 60;

// Fixture in which owner_ is the flying loop, parent_ the thrower and player_ the target. Its
// members are public because the case lambdas reach them through a ThrowTest reference, which
// protected access would refuse.
class ThrowTest : public FxWorld {
public:
    void SetUp() override {
        FxWorld::SetUp();
        // The cases share one fixture object and call SetUp again, so the thrower is wiped each
        // time. The pointers below are set after the wipe, which would clear them.
        std::memset(static_cast<void*>(&parent_), 0, sizeof parent_);
        std::memset(static_cast<void*>(&parent_state_), 0, sizeof parent_state_);
        parent_.state = &parent_state_;
        parent_state_.action_state = &action_;
        // Differs from the 4 that a finished throw leaves here, so the cases can see the write.
        action_ = 1;
        parent_.mode = 2;
        parent_.action = kParentLastFrame;
        parent_.pos_x = 0;
        parent_.pos_y = kFloorY << 16;
        parent_.pos_z = 0;
        parent_.rot_y = 0;
        owner_.parent = &parent_;
        // The player stands 1200 units ahead of the thrower's hand.
        player_.pos_x = 128 << 16;
        player_.pos_y = kFloorY << 16;
        // The hand is at x 128, z -350, which puts the player at z -1550. The value is multiplied
        // because left-shifting a negative number is undefined before C++20.
        player_.pos_z = (-350 - 1200) * 65536;
        Bind(kThrowId, &g_RoomWindowClassHandlers);
    }

    // Starts the class and then sends its settings, which need the slot number. The radius is
    // 16.16 fixed point, so the default is 40 units.
    int32_t StartThrow(int32_t radius = 40 << 16, int32_t change = 0) {
        const int32_t slot = Start(kThrowId);
        Op(kOpSend, {slot, 0, 0, 0});  // at the player
        Op(kOpSend, {slot, 4, radius});
        Op(kOpSend, {slot, 2, change});
        return slot;
    }
    RoomWindowState* State(int32_t slot) { return RoomEnt_State<RoomWindowState>(RoomEnt_Of(Slot(slot))); }
    // One frame with the parent's animation running a frame ahead.
    void Step() {
        // The old frame is saved before the advance, and the class runs after both. From 8.0 it
        // sees a move from frame 8 to frame 9.
        parent_.anim_prev = parent_.anim.fixed;
        parent_.anim.fixed += 1 << 16;
        Frame();
    }
    // Distance on the floor plane between the loop and the hand, in whole units; height is left
    // out.
    int32_t HandDistance() const {
        const double x = (owner_.pos_x >> 16) - 128, z = (owner_.pos_z >> 16) + 350;
        return int32_t(std::lround(std::hypot(x, z)));
    }

    FieldActor parent_;
    FieldActorState parent_state_;
    uint8_t action_ = 0;
};

TEST_F(ThrowTest, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(ThrowTest&)> run;
    };
    const Case cases[] = {
        {"a throw without a parent finishes at once",
         [](ThrowTest& t) {
             // Cleared after SetUp linked it and before the throw starts.
             t.owner_.parent = nullptr;
             const int32_t slot = t.StartThrow();
             Frame();
             EXPECT_EQ(Slot(slot)->state, PM_STATE_END_REQUESTED);
             EXPECT_EQ(Slot(slot)->field03, 0);
             EXPECT_EQ(t.owner_.flags & 0x10000u, 0u);
         }},
        {"a throw goes out toward the player, hurts once, comes back within 255 of the hand and is caught",
         [](ThrowTest& t) {
             const int32_t slot = t.StartThrow();
             int32_t farthest = 0, hits = 0, caught_at = -1;
             for (int f = 0; f < 400 && caught_at < 0; ++f) {
                 // Taken before the step, so the catch can be shown to happen from near the hand
                 // and not by a jump from far away.
                 const int32_t before = t.HandDistance();
                 t.Step();
                 // The class raises this bit on a hit. Clearing it below lets a second hit be
                 // counted.
                 if (t.player_state_.flags & 0x4000) {
                     ++hits;
                     EXPECT_NE(t.parent_state_.core_flags & 0x80000000u, 0u);
                     // Stand in the loop's way again: no second hit.
                     t.player_state_.flags = 0;
                     t.parent_state_.core_flags &= ~0x80000000u;
                 }
                 // Once the loop has touched, the player is put on it after every step, so a
                 // repeated hit would have every chance to show.
                 if (t.State(slot)->touched) {
                     t.player_.pos_x = t.owner_.pos_x;
                     t.player_.pos_z = t.owner_.pos_z;
                 }
                 farthest = std::max(farthest, t.HandDistance());
                 // The change of callback marks the catch. Until then the actor must keep its
                 // 0x10000 flag.
                 if (t.State(slot)->sub.cb == &RoomLib_WindowArrived) {
                     caught_at = f;
                     EXPECT_EQ(t.parent_.anim.fixed, kRoomWindowCatch);
                     EXPECT_EQ(t.owner_.flags & 0x10000u, 0u);
                     EXPECT_EQ(t.owner_.render_object.flags_9C & 0x400, 0);
                     // pos is held to be an offset from the hand: the hand's own world position is
                     // about 373 units from the origin and would fail the bound of 255.
                     const int32_t wx = t.State(slot)->pos[0] >> 16, wz = t.State(slot)->pos[2] >> 16;
                     EXPECT_LE(wx * wx + wz * wz, 255 * 255);
                     EXPECT_LE(before, 300) << "caught on its way back to the hand";
                 } else {
                     EXPECT_NE(t.owner_.flags & 0x10000u, 0u) << f;
                 }
             }
             EXPECT_EQ(hits, 1);
             // Rules out a catch at the start, while the loop is still close to the hand it left.
             ASSERT_GT(caught_at, 10);
             EXPECT_GT(farthest, 800) << "the loop reaches out toward the player";
             EXPECT_NE(t.parent_state_.core_flags & 0x40000000u, 0u);
             // The catch plays out; the class finishes at the parent's
             // second-last frame.
             int frames = 0;
             while (Slot(slot)->state == PM_STATE_RUNNING && frames < 100) {
                 t.Step();
                 ++frames;
             }
             // Step saves the frame before advancing, so the animation itself already stands at 60
             // here.
             EXPECT_EQ(t.parent_.anim_prev >> 16, kParentLastFrame - 1);
             EXPECT_EQ(Slot(slot)->state, PM_STATE_END_REQUESTED);
             EXPECT_EQ(Slot(slot)->field03, 0);
             EXPECT_EQ(t.action_, 4);
         }},
        {"the thrower holds its pose at 24.0 while its animation runs past frame 45",
         [](ThrowTest& t) {
             const int32_t slot = t.StartThrow();
             // The hold goes by anim_prev and not by the new frame: with 45 saved the animation
             // still reaches 46, and only the next step puts it back.
             t.parent_.anim.fixed = 44 << 16;
             t.Step();  // prev 44
             EXPECT_EQ(t.parent_.anim.fixed, 45 << 16);
             t.Step();  // prev 45
             EXPECT_EQ(t.parent_.anim.fixed, 46 << 16);
             t.Step();  // prev 46: held
             EXPECT_EQ(t.parent_.anim.fixed, kRoomWindowHoldPose);
             EXPECT_EQ(t.State(slot)->sub.cb, &RoomLib_WindowHandler);
         }},
        {"an armed throw waits for the parent's mode and the crossing of its frame",
         [](ThrowTest& t) {
             const int32_t slot = t.StartThrow();
             // Arms the throw for parent mode 5, and the next send for frame 10.
             Op(kOpSend, {slot, 10, 5, 0});
             Op(kOpSend, {slot, 11, 10});
             t.parent_.anim.fixed = 8 << 16;
             t.Step();  // mode 2, frames 8 -> 9
             t.parent_.mode = 5;
             t.Step();  // 9 -> 10: crosses
             // The crossing only swaps the callback; the throw itself starts a frame later.
             EXPECT_EQ(t.State(slot)->started, 0);
             EXPECT_EQ(t.State(slot)->sub.cb, &RoomLib_WindowHandler);
             t.Step();
             EXPECT_EQ(t.State(slot)->started, 1);
             const int32_t slot2 = t.StartThrow();
             Op(kOpSend, {slot2, 10, 5, 0});
             Op(kOpSend, {slot2, 11, 10});
             t.parent_.mode = 5;
             // The mode now fits, but going from 12 to 13 does not cross frame 10, so the throw
             // stays armed.
             t.parent_.anim.fixed = 12 << 16;
             t.Step();  // 12 -> 13: past the frame
             EXPECT_EQ(t.State(slot2)->sub.cb, &RoomLib_ArmWindowClass);
         }},
        {"a stop condition of the actor ends the throw at once and is consumed",
         [](ThrowTest& t) {
             const int32_t slot = t.StartThrow();
             Op(kOpSend, {slot, 23, 1, 0, 0});
             // Two steps without the flag show that setting the condition does not end the throw
             // by itself.
             t.Step();
             t.Step();
             EXPECT_EQ(Slot(slot)->state, PM_STATE_RUNNING);
             t.owner_.flags |= 0x40000;
             t.Step();
             EXPECT_EQ(Slot(slot)->state, PM_STATE_END_REQUESTED);
             EXPECT_EQ(t.owner_.flags & 0x40000u, 0u);
             EXPECT_EQ(t.owner_.flags & 0x10000u, 0u);
             EXPECT_EQ(t.action_, 4);
         }},
        {"a loop too small to turn never comes back and runs on",
         [](ThrowTest& t) {
             // A radius that rounds to 0 whole units never advances the
             // loop angle, so the actor creeps straight on.
             const int32_t slot = t.StartThrow(0x7FFF, 0);
             // 0x7FFF is just under half of 65536 and rounds to 0, where 0x8000 would round to 1.
             int32_t last = 0;
             for (int f = 0; f < 300; ++f) {
                 t.Step();
                 EXPECT_GE(t.HandDistance(), last) << f;
                 last = t.HandDistance();
             }
             // The check in the loop would also accept an actor that never moves; this one demands
             // real travel.
             EXPECT_GT(last, 20);
             EXPECT_EQ(Slot(slot)->state, PM_STATE_RUNNING);
             EXPECT_EQ(t.State(slot)->sub.cb, &RoomLib_WindowHandler);
         }},
    };
    // GoogleTest has already called SetUp before the test body, so each case first tears down the
    // standing world and then builds its own. The last world is closed by the framework.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.run(*this);
    }
}

}  // namespace
}  // namespace roomlibtest
