// The renderer's entry points choose the software rasterizer only when
// LUMO_HEADLESS is exactly "1", reading the variable once. This binary links
// no fake of the renderer, so the entry points are the real ones; each case
// runs in its own process and sets the variable before the first drawing.
#include <cstdlib>

#include <gtest/gtest.h>

#include "libgpu/libgpu.h"
#include "platform/render/software_rasterizer.h"

namespace {

// Queues a 4 x 4 red tile at (8, 8) and executes the queue.
void DrawTile() {
    ResetGraph(5);
    TILE tile{};
    SetTile(&tile);
    TermPrim(&tile);
    tile.r0 = 0xF8;
    tile.x0 = tile.y0 = 8;
    tile.w = tile.h = 4;
    DrawOTag(&tile);
    DrawSync(0);
}

uint16_t Px(int x, int y) { return SoftwareRasterizer_GetVram()[y * SW_VRAM_WIDTH + x]; }

TEST(HeadlessSelection, ExactlyOneDrawsWithTheSoftwareRasterizer) {
    ASSERT_EQ(setenv("LUMO_HEADLESS", "1", 1), 0);
    SoftwareRasterizer_Reset();
    DrawTile();
    EXPECT_EQ(Px(8, 8), 0x1F);
    EXPECT_EQ(Px(11, 11), 0x1F);
    EXPECT_EQ(Px(12, 12), 0);
    // Read once: a later change of the variable does not switch backends.
    ASSERT_EQ(setenv("LUMO_HEADLESS", "0", 1), 0);
    RECT r{100, 0, 2, 1};
    ClearImage(&r, 0xFF, 0, 0);
    DrawSync(0);
    EXPECT_EQ(Px(100, 0), 0x1F);
}

class HeadlessSelectionOthers : public ::testing::TestWithParam<const char*> {};

TEST_P(HeadlessSelectionOthers, DoNotSelectIt) {
    if (GetParam() == nullptr) {
        ASSERT_EQ(unsetenv("LUMO_HEADLESS"), 0);
    } else {
        ASSERT_EQ(setenv("LUMO_HEADLESS", GetParam(), 1), 0);
    }
    SoftwareRasterizer_Reset();
    DrawTile();
    EXPECT_EQ(Px(8, 8), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, HeadlessSelectionOthers, ::testing::Values("gpu", "2", "10", "", " 1", "1 ", nullptr));

}  // namespace
