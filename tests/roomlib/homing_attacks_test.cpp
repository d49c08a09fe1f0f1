// The homing flash and the homing projectile on the real task runtime.
#include "room_lib/homing_attacks.h"

#include <cstring>

#include "attack_world.h"
#include "room_lib/room_lib.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOMING_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOMING_TEST_ASAN 1
#endif
#endif
#ifdef HOMING_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace roomlibtest {
namespace {

// What class 37 received: the five initialize commands' index and value.
std::vector<std::pair<intptr_t, intptr_t>> g_Reported;
int32_t RecordReport(PmSlotHeader*, int32_t op, int32_t a, intptr_t b, intptr_t, intptr_t) {
    if (op == 0) g_Reported.push_back({a, b});
    return 0;
}
void Nothing() {}
void Initialize(PmSlotHeader*) {}
const PmCommand kReportClass = {Nothing, Initialize, RecordReport, nullptr, nullptr, nullptr, Nothing};

class HomingAttackTest : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        RoomLib_ResetTableState(&g_RoomHomingProgram);
        g_Reported.clear();
        Bind(kRoomHomingReportClass, &kReportClass);
        PlacePlayer(2900, 2900);
    }
    bool TaskLive(uint16_t id) {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == id) return true;
        return false;
    }
    RoomHomingModel* Model() {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == 7) return reinterpret_cast<RoomHomingModel*>(s.start);
        return nullptr;
    }
    // The owner throws at once: mode 9, past frame 2, with an animation that
    // runs on to frame 60.
    void Throw(int32_t speed, int32_t drag, int32_t lift, int32_t gravity) {
        owner_.mode = 9;
        owner_.anim.parts.frame = 2;
        owner_.anim_step = 1;
        owner_.action = 60;
        Launch(&g_RoomHomingProgram, {0, speed << 16, drag << 16, 0});
        Op(kOpSend, {slot_, 1, lift << 16, gravity << 16, 0});
        Op(kOpSend, {slot_, 2, 11, 22, 0});
    }
    // Runs until the projectile has reported, holds the throw's loop for
    // 24 more frames, then plays the owner's animation to its end.
    void RunThrow() {
        for (int i = 0; i < 400 && g_Reported.empty(); ++i) Step();
        for (int i = 0; i < 24; ++i) Step();
        owner_.anim.parts.frame = 59;
        owner_.anim_step = 1;
        RunToEnd();
    }
};

TEST_F(HomingAttackTest, TheHomingSparkGivesUpAfter36Frames) {
    archive_.Sounds({1421});
    UseArchive();
    Launch(&g_RoomHomingFlashProgram, {0, 20, 300, 256});
    int32_t longest = 0;
    while (Running()) {
        Step();
        for (RoomHomingSpark* s : Particles<RoomHomingSpark>())
            if (s->state == 0) longest = std::max(longest, int32_t(++s->reserved06));
    }
    EXPECT_EQ(longest, 36);
    EXPECT_TRUE(hits_.empty());
    // Only the first flash played a sound; its spark stopped it.
    EXPECT_EQ(SoundIds(), std::vector<int32_t>{1421});
    EXPECT_EQ(Stops(), std::vector<std::string>{"Orka_Cmd_21(1024,0)"});
}

TEST_F(HomingAttackTest, ASparkThatReachesThePlayerHitsWithCounter17) {
    const auto j = AttackModel::JointPoint(22);
    PlacePlayer(j[0], j[2] - 700);
    Launch(&g_RoomHomingFlashProgram, {0, 30, 600, 0});
    bool checked = false;
    while (Running()) {
        const size_t before = hits_.size();
        Step();
        if (hits_.size() > before && !checked) {
            EXPECT_EQ(Counter(), 17u);
            checked = true;
        }
    }
    EXPECT_TRUE(checked);
}

TEST_F(HomingAttackTest, AProjectileAtRestReportsItsPointWithYPlus32ToClass37) {
    SetPolygon({{-8000, -8000}, {8000, -8000}, {8000, 8000}, {-8000, 8000}});
    Throw(40, 1, 0, 0);
    RunThrow();
    // Thrown from joint 9 at local (-16, 0, -64) along heading 0 (-z),
    // rolling 40 + 39 + ... + 1 units.
    const auto j = AttackModel::JointPoint(9);
    ASSERT_EQ(g_Reported.size(), 5u);
    EXPECT_EQ(g_Reported[0], (std::pair<intptr_t, intptr_t>{1, j[0] - 16}));
    EXPECT_EQ(g_Reported[1], (std::pair<intptr_t, intptr_t>{2, j[1] + 32}));
    EXPECT_EQ(g_Reported[2], (std::pair<intptr_t, intptr_t>{3, j[2] - 64 - 820}));
    EXPECT_EQ(g_Reported[3], (std::pair<intptr_t, intptr_t>{4, 11}));
    EXPECT_EQ(g_Reported[4], (std::pair<intptr_t, intptr_t>{5, 22}));
    EXPECT_FALSE(Running());
}

TEST_F(HomingAttackTest, AProjectileBouncesOffTheFloorsEdgeAtHalfSpeed) {
    // The floor's far edge lies 200 ahead of the hand.
    const auto j = AttackModel::JointPoint(9);
    const int16_t edge = int16_t(j[2] - 64 - 200);
    SetPolygon({{-3000, edge}, {3000, edge}, {3000, 3000}, {-3000, 3000}});
    Throw(60, 1, 0, 0);
    int32_t turned = -1;
    int32_t last_z = 0;
    for (int i = 0; i < 30 && turned < 0; ++i) {
        Step();
        if (Model() == nullptr) break;
        const int32_t z = Model()->z >> 16;
        if (i > 1 && z > last_z) turned = i;
        last_z = z;
        if (turned >= 0) {
            EXPECT_EQ(Model()->angle, 2048);
            // 60, less the drag of each frame, halved by the bounce.
            EXPECT_LT(Model()->speed, 30 << 16);
        }
    }
    EXPECT_GT(turned, 0);
    RunThrow();
    ASSERT_EQ(g_Reported.size(), 5u);
    EXPECT_GE(g_Reported[2].second, edge);
}

TEST_F(HomingAttackTest, AProjectileThrownFromOutsideTheFloorTurnsToThePlayer) {
    // The floor lies behind the owner; the player stands on it.
    SetPolygon({{-3000, 0}, {3000, 0}, {3000, 3000}, {-3000, 3000}});
    PlacePlayer(1274, 2000);
    Throw(60, 1, 0, 0);
    Step();
    Step();
    ASSERT_NE(Model(), nullptr);
    EXPECT_EQ(Model()->state, 1);
    EXPECT_EQ(Model()->escaped, 0);
    // Turned round toward the player (+z): heading 2048.
    EXPECT_NEAR(Model()->angle, 2048, 4);
    RunThrow();
}

TEST_F(HomingAttackTest, AThrowWhoseOwnerIsHurtBeforeTheThrowIsAbandoned) {
    owner_.mode = 8;
    owner_.anim.parts.frame = 0;
    Launch(&g_RoomHomingProgram, {0, 40 << 16, 1 << 16, 0});
    Step();
    owner_state_.core_flags |= 0x2;
    RunToEnd();
    EXPECT_TRUE(g_Reported.empty());
}

TEST_F(HomingAttackTest, TheThrowOutlivesAProjectileStillFlyingWhenTheOwnersAnimationEnds) {
    SetPolygon({{-8000, -8000}, {8000, -8000}, {8000, 8000}, {-8000, 8000}});
    Throw(40, 1, 0, 0);
    owner_.action = 10;
    Step();
    Step();
    RoomHomingModel* record = Model();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->state, 1);
    // The owner's animation reaches its end while the object is in flight.
    owner_.anim.parts.frame = 9;
    bool outlived = false;
    bool poisoned = false;
    for (int i = 0; i < 200 && Running(); ++i) {
        Step();
        if (TaskLive(0) && !TaskLive(7) && !poisoned) {
            // The throw's record is free for the next task the arena holds:
            // write over it as such a task would, and let the sanitizer
            // catch any read of it.
            outlived = true;
            poisoned = true;
            std::memset(static_cast<void*>(record), 0xA5, sizeof *record);
#ifdef HOMING_TEST_ASAN
            ASAN_POISON_MEMORY_REGION(record, sizeof *record);
#endif
        }
    }
#ifdef HOMING_TEST_ASAN
    if (poisoned) ASAN_UNPOISON_MEMORY_REGION(record, sizeof *record);
#endif
    EXPECT_FALSE(outlived);
    EXPECT_EQ(action_byte_, 4);
    EXPECT_FALSE(Running());
    // The flight ran its full course from the hand: 40 + 39 + ... + 1.
    const auto j = AttackModel::JointPoint(9);
    ASSERT_EQ(g_Reported.size(), 5u);
    EXPECT_EQ(g_Reported[2], (std::pair<intptr_t, intptr_t>{3, j[2] - 64 - 820}));
    // The loop that holds the throw's animation stays off once it has ended.
    EXPECT_EQ(owner_.anim_step, 1);
}

}  // namespace
}  // namespace roomlibtest
