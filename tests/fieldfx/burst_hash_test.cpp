// 150 frames of each burst class and of the status flash, every frame's
// ordering table folded into one hash: any change to what they draw, where,
// in which colour or in which order shows here. The packets of a few frames
// were read once by eye when the values were pinned.
#include "burst_fixture.h"

namespace bursttest {
namespace {

using BurstHash = BurstFixture;

TEST_F(BurstHash, OneHundredFiftyFramesOfEachClass) {
    struct Case {
        const char* name;
        uint32_t id;
        int value;  // the status flash's value; -1 for a burst
        uint64_t hash;
    };
    const Case cases[] = {
        {"class 4", 4, -1, 0x5015ff60f48fa1d5ull},
        {"class 5", 5, -1, 0xf4b5453362b72cf9ull},
        {"class 6", 6, -1, 0x9fb7a019cfcfae57ull},
        {"class 7, stun", 7, 0, 0xf43c6bddf67367c4ull},
        {"class 7, poison", 7, 1, 0xef8b3e5da818b520ull},
        {"class 7, instant kill", 7, 2, 0x0fdfc96628751dbaull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange(5, builtintest::kJoints, 5, 4242);
        const int32_t slot = c.value < 0 ? Start(c.id) : Start(7, &enemies_[3].actor);
        if (c.value >= 0) Send(slot, 0, c.value);
        const uint64_t hash = RunHashed(slot, c.value < 0);
        EXPECT_EQ(hash, c.hash);
        EXPECT_TRUE(GuardsIntact());
        EXPECT_TRUE(Free(slot)) << "every object has closed by the last frame";
    }
}

}  // namespace
}  // namespace bursttest
