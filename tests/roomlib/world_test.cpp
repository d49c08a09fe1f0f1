// What FxWorld gives the library's class tests: a floor the field's own
// collision finds, and the same random numbers in every test.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fieldfx/builtin_support.h"
#include "fx_world.h"

namespace roomlibtest {
namespace {

using FxWorldTest = FxWorld;

// Each actor starts zeroed, so a null collision_face after the call means no floor was found. A
// miss must also leave pos_y as it was.
TEST_F(FxWorldTest, TheFloorSquarePutsActorsOnItAtItsHeight) {
    struct Case {
        int32_t x, z;
        bool on;
    };
    const Case cases[] = {
        {1200, -2400, true}, {-4000, 4000, true}, {0, 0, true}, {3000, 100, true}, {-100, 3000, true},
        {5000, 0, false},    {0, -4200, false},
    };
    for (const Case& c : cases) {
        FieldActor a{};
        // Positions carry 16 fraction bits: 1200 becomes 78643200, and even 5000 gives 327680000,
        // which fits an int32_t.
        a.pos_x = c.x * 65536;
        // This start height must differ from kFloorY, or a hit and a miss would end at the same
        // pos_y.
        a.pos_y = 777 * 65536;
        a.pos_z = c.z * 65536;
        Entity_FindFloor(&a);
        EXPECT_EQ(a.collision_face != nullptr, c.on) << c.x << "," << c.z;
        EXPECT_EQ(a.pos_y, c.on ? kFloorY * 65536 : 777 * 65536) << c.x << "," << c.z;
        EXPECT_EQ(FloorSquare::Inside(c.x, c.z), c.on);
    }
}

TEST_F(FxWorldTest, RandomNumbersStartFromTheSameSeedInEveryTest) {
    std::vector<int> first;
    for (int i = 0; i < 8; ++i) first.push_back(Lumo_Rand());
    // Running the pair by hand imitates the boundary between two tests. SetUp has to come last,
    // because gtest calls TearDown once more when the body ends.
    TearDown();
    SetUp();
    std::vector<int> again;
    for (int i = 0; i < 8; ++i) again.push_back(Lumo_Rand());
    EXPECT_EQ(first, again);
}

TEST_F(FxWorldTest, OwnerAndPlayerAreDistinctActorsWithStates) {
    EXPECT_EQ(g_PlayerEntity, &player_);
    EXPECT_EQ(g_CurrentEntity, &owner_);
    EXPECT_NE(owner_.state, nullptr);
    EXPECT_NE(player_.state, owner_.state);
    PmSlotHeader prefix{};
    prefix.owner = &owner_;
    prefix.command = 70;
    EXPECT_EQ(FieldFx_GetStatus(reinterpret_cast<FieldFxObjectPrefix*>(&prefix)), 3);
    // The command stays 70 and only the owner changes, so the answer moves from 3 to 5 because of
    // the actor the prefix points to.
    prefix.owner = &player_;
    EXPECT_EQ(FieldFx_GetStatus(reinterpret_cast<FieldFxObjectPrefix*>(&prefix)), 5);
}

// Classes that look actors up by type walk the field's list: the world's two
// actors must be the pool's, listed, and found the way scripts find them.
TEST_F(FxWorldTest, OwnerAndPlayerComeFromTheActorPoolAndList) {
    EXPECT_EQ(g_FieldActorListHead, &player_);
    EXPECT_EQ(player_.next, &owner_);
    EXPECT_EQ(owner_.next, nullptr);
    // Taking two actors from the front of the pool leaves entry 2 as the next free one.
    EXPECT_EQ(g_EntityFreeListHead, &g_EntityPool[2]);
    EXPECT_EQ(g_EntityFreePoolCount, 2);
    EXPECT_EQ(Script_FindActor(kOwnerType, kOwnerSub), &owner_);
    EXPECT_EQ(Script_FindActor(0, 0), &player_);
    // The type matches here and the sub number does not, so a lookup needs both.
    EXPECT_EQ(Script_FindActor(kOwnerType, kOwnerSub + 1), nullptr);
}

}  // namespace
}  // namespace roomlibtest

namespace roomlibtest {
namespace {

TEST_F(FxWorldTest, TheOwnersModelGivesItsJointsAndItsHandPoint) {
    for (int k = 0; k < kJoints; ++k) {
        const GteShortVector p = FieldFx_JointPoint(&owner_, k);
        const auto want = SyntheticModel::JointPoint(k);
        EXPECT_EQ(p.vx, want[0]) << k;
        EXPECT_EQ(p.vy, want[1]) << k;
        EXPECT_EQ(p.vz, want[2]) << k;
    }
    int32_t hand[3] = {};
    // The point is only worth comparing when the id was found, hence the ASSERT on the result 1.
    ASSERT_EQ(Render_FindAnimEntry(&owner_.render_object, kHandId, hand), 1);
    EXPECT_EQ(hand[0], kHandPoint[0]);
    EXPECT_EQ(hand[1], kHandPoint[1]);
    EXPECT_EQ(hand[2], kHandPoint[2]);
    EXPECT_EQ(Render_FindAnimEntry(&owner_.render_object, 5, hand), 0);
}

}  // namespace
}  // namespace roomlibtest
