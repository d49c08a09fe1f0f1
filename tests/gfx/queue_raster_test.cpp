// The whole path of a frame: the console graphics library queues ordering
// tables and transfers, the executor dispatches them, the software rasterizer
// draws them into its video memory.
#include <vector>

#include <gtest/gtest.h>

#include "libgpu/libgpu.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/software_rasterizer.h"

namespace queuerastertest {
namespace {

uint16_t Rgb(int r, int g, int b) { return static_cast<uint16_t>(r >> 3 | (g >> 3) << 5 | (b >> 3) << 10); }

class QueueRasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGraph(5);
        Lumo_GpuExeque();  // whatever an earlier test left queued
        SoftwareRasterizer_Reset();
    }
    static uint16_t Px(int x, int y) { return SoftwareRasterizer_GetVram()[y * SW_VRAM_WIDTH + x]; }
};

TEST_F(QueueRasterTest, FrameOfOrderingTableIsDrawn) {
    DRAWENV env;
    SetDefDrawEnv(&env, 0, 240, 320, 240);
    env.isbg = 1;
    env.b0 = 0xF8;
    OT_TYPE ot[8];
    ClearOTagR(ot, 8);
    TILE far_tile{}, near_tile{};
    SetTile(&far_tile);
    far_tile.r0 = 0xF8;
    far_tile.x0 = 10;
    far_tile.y0 = 10;  // drawing offset (0, 240) applies
    far_tile.w = far_tile.h = 4;
    SetTile(&near_tile);
    near_tile.g0 = 0xF8;
    near_tile.x0 = 12;
    near_tile.y0 = 12;
    near_tile.w = near_tile.h = 4;
    AddPrim(&ot[6], &far_tile);
    AddPrim(&ot[1], &near_tile);
    DrawOTagEnv(&ot[7], &env);
    // Queued copies: the game may reuse its buffers at once.
    far_tile.r0 = 0;
    EXPECT_EQ(Px(10, 250), 0);
    DrawSync(0);
    EXPECT_EQ(Px(0, 240), Rgb(0, 0, 0xF8));      // background fill of the clip rectangle
    EXPECT_EQ(Px(10, 250), Rgb(0xF8, 0, 0));     // far tile first
    EXPECT_EQ(Px(13, 253), Rgb(0, 0xF8, 0));     // near tile over it
    EXPECT_EQ(Px(319, 479), Rgb(0, 0, 0xF8));
    EXPECT_EQ(Px(320, 240), 0);                  // outside the clip
    EXPECT_EQ(Px(10, 10), 0);
}

TEST_F(QueueRasterTest, TransfersRoundTrip) {
    std::vector<uint16_t> up(16 * 4);
    for (size_t k = 0; k < up.size(); ++k) up[k] = static_cast<uint16_t>(k * 1021u);
    RECT r{640, 100, 16, 4};
    LoadImage(&r, up.data());
    RECT src{640, 100, 16, 4};
    MoveImage(&src, 700, 200);
    std::vector<uint16_t> down(up.size());
    RECT moved{700, 200, 16, 4};
    StoreImage(&moved, down.data());  // runs the queued copy first
    EXPECT_EQ(down, up);
    RECT fill{700, 200, 16, 4};
    ClearImage(&fill, 8, 16, 24);
    StoreImage(&moved, down.data());
    EXPECT_EQ(down, std::vector<uint16_t>(up.size(), Rgb(8, 16, 24)));
}

}  // namespace
}  // namespace queuerastertest
