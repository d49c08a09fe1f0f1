// 150 frames of each weapon glow class under fixed sends and seed, folded
// into one hash of the ordering tables: any change to what the classes draw,
// when, or in which order shows here.
#include "wglow_fixture.h"

namespace wglowtest {
namespace {

using WglowHash = GlowFixture;

uint64_t RunFrames(GlowFixture& f, uint32_t id) {
    const int32_t slot = f.Start(id);
    uint64_t h = 1469598103934665603ull;
    for (int frame = 0; frame < 150; ++frame) {
        if (frame == 0 || frame == 12 || frame == 40) f.Send(slot, 0, 1);
        if (frame == 100) f.Send(slot, 0, 2);
        f.Frame();
        h ^= f.TableHash();
        h *= 1099511628211ull;
    }
    EXPECT_TRUE(GlowFixture::Free(slot)) << "class " << id << " ends after command 2";
    return h;
}

TEST_F(WglowHash, OneHundredFiftyFramesOfEachClass) {
    // Reviewed by eye: the opaque particle, the core, point or twin glows and
    // flare layers at the shot's brightness, ground glow and halo in 8-bit
    // colour only after the rested shot at frame 12, four flare layers at two
    // intensities for class 3, nothing once the object ended.
    const uint64_t pinned[4] = {0x40e6bbf26de6601dull, 0xc0d027c9badb058dull, 0x3378589aec4e6e1full,
                                0x530fd9987f5f3138ull};
    for (uint32_t id = 0; id < 4; ++id) {
        Arrange();
        const uint64_t h = RunFrames(*this, id);
        EXPECT_EQ(h, pinned[id]) << "class " << id << std::hex << " 0x" << h;
        EXPECT_TRUE(GuardsIntact()) << id;
    }
}

}  // namespace
}  // namespace wglowtest
