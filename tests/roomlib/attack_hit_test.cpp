// The hit rule every room attack follows, on the real task runtime: a
// program whose one task tries to hit the player on every step with the
// counter value its argument names.
#include "attack_world.h"

namespace roomlibtest {
namespace {

int32_t g_TryCounter;

int32_t TryEveryFrame(int32_t mode, void*, intptr_t argument, int32_t) {
    if (mode == FIELDFX_TASK_CREATE) {
        RoomAttack_LaunchOwner();
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP) {
        RoomAttack_Hit(*reinterpret_cast<const int32_t*>(argument));
        return g_FieldFxCurrentAge >= 200 ? FIELDFX_TASK_END : 0;
    }
    return 0;
}

intptr_t TakeCounter(int32_t, intptr_t a, intptr_t, intptr_t) {
    g_TryCounter = int32_t(a);
    return reinterpret_cast<intptr_t>(&g_TryCounter);
}

const uint16_t kBusyScript[] = {5, 0, 0, 2, 0, 0, 0, 0, 0};
const uint16_t kIdleScript[] = {2, 0, 0, 0, 0, 0};
const FieldFxTaskProgram kBusyProgram = {{{TryEveryFrame}, {8}}, TakeCounter, kBusyScript};
const FieldFxTaskProgram kIdleProgram = {{{TryEveryFrame}, {8}}, TakeCounter, kIdleScript};

class AttackHitTest : public AttackWorld {};

TEST_F(AttackHitTest, EachCounterValueSpacesTheHitsAndKeepsTheOtherBits) {
    struct Case {
        int32_t counter;
        int32_t gap;
    };
    for (const Case c : {Case{17, 16}, Case{25, 24}, Case{33, 32}, Case{61, 60}, Case{63, 62}}) {
        SCOPED_TRACE(c.counter);
        owner_state_.core_flags = 0x40000000u | 0x00ABCDEFu;
        action_byte_ = 1;
        hits_.clear();
        frame_ = 0;
        Launch(&kBusyProgram, {0, c.counter});
        for (int i = 0; i < 3 * c.gap + 3; ++i) Step();
        ASSERT_GE(hits_.size(), 3u);
        EXPECT_EQ(hits_[1] - hits_[0], c.gap);
        EXPECT_EQ(hits_[2] - hits_[1], c.gap);
        EXPECT_EQ(owner_state_.core_flags & 0x40FFFFFFu, 0x40ABCDEFu);
        EXPECT_NE(owner_state_.core_flags & 0x80000000u, 0u);
        EXPECT_EQ(action_byte_, 2);
        while (Running()) Step();
        EXPECT_EQ(action_byte_, 4);
        EXPECT_EQ(Counter(), 0u);
    }
}

TEST_F(AttackHitTest, WithoutTheBusyMarkItNeverHitsNorLaunches) {
    owner_state_.core_flags = 1u << 24;  // even a counter of 1 left by another process
    Launch(&kIdleProgram, {0, 25});
    RunToEnd();
    EXPECT_TRUE(hits_.empty());
    EXPECT_EQ(action_byte_, 1);
}

TEST_F(AttackHitTest, ACounterAboveOneHoldsTheHitUntilItComesDownToOne) {
    Launch(&kBusyProgram, {0, 25});
    Step();  // the busy mark sets the counter to 1, and the first hit comes
    ASSERT_EQ(hits_, std::vector<int32_t>{0});
    // An earlier hit of the same owner left 9: the next hit waits 8 frames.
    owner_state_.core_flags = (owner_state_.core_flags & ~(0x3Fu << 24)) | (9u << 24);
    hits_.clear();
    for (int i = 0; i < 12; ++i) Step();
    ASSERT_FALSE(hits_.empty());
    EXPECT_EQ(hits_[0], 8);
}

}  // namespace
}  // namespace roomlibtest
