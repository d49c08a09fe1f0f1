// The built-in effects start on the real process manager, and the frame they
// run in draws nothing while their bodies are still to come.
#include "builtin_fixture.h"

namespace builtintest {
namespace {

using BuiltinSmoke = BuiltinFixture;

TEST_F(BuiltinSmoke, EveryProgramStartsAndEnds) {
    for (uint32_t id = 85; id <= 107; ++id) {
        Arrange();
        const int32_t slot = Start(id);
        ASSERT_GE(slot, 0);
        for (int f = 0; f < 600 && !Free(slot); ++f) Frame();
        EXPECT_TRUE(Free(slot)) << id;
        EXPECT_TRUE(GuardsIntact()) << id;
    }
}

TEST_F(BuiltinSmoke, ThePlayerReadsItsWeaponAction) {
    EXPECT_EQ(combatant_.action, &action_);
    EXPECT_EQ(AsCombatant(g_PlayerEntity->state)->action->actionCode, 3);
    EXPECT_EQ(ListCount(nullptr), 0);
    EXPECT_EQ(target_list_[7], nullptr);
}

}  // namespace
}  // namespace builtintest
