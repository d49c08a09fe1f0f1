// The renderer's entry points choose the software rasterizer only when
// LUMO_HEADLESS is exactly "1", reading the variable once. This binary links
// no fake of the renderer, so the entry points are the real ones; each case
// sets the variable and has the renderer choose afresh, as at process start,
// before its first drawing.
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "../env_fixture.h"
#include "../gl_pin.h"
#include "libgpu/libgpu.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/software_rasterizer.h"

namespace {

// Values other than "1" start the GL renderer: on the GPU tests' virtual
// display when the test run provides one.
class VirtualDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        const char* file = std::getenv("VN_GPU_DISPLAY_FILE");
        if (!file) return;
        std::ifstream in(file);
        std::string display;
        if (std::getline(in, display) && !display.empty()) setenv("DISPLAY", display.c_str(), 1);
    }
};
const auto* const s_display = ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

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

// The variable as it was, and a renderer that has not chosen yet, before and
// after every case.
class HeadlessSelection : public ::testing::Test {
protected:
    void SetUp() override { Draw_ResetBackendChoiceForTest(); }
    void TearDown() override {
        // Other values start the GL renderer, which the reset tears down.
        testenv::PinLoadedLibraries();
        Draw_ResetBackendChoiceForTest();
    }
    testenv::SavedEnv env_{"LUMO_HEADLESS"};
};

TEST_F(HeadlessSelection, ExactlyOneDrawsWithTheSoftwareRasterizer) {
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

class HeadlessSelectionOthers : public HeadlessSelection, public ::testing::WithParamInterface<const char*> {};

// The value as a test name: "Unset", "Empty", spaces spelt out ("Space1").
std::string ValueName(const char* value) {
    if (value == nullptr) return "Unset";
    if (*value == '\0') return "Empty";
    std::string name;
    for (const char* p = value; *p; ++p) name += *p == ' ' ? std::string("Space") : std::string(1, *p);
    return name;
}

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

INSTANTIATE_TEST_SUITE_P(Values, HeadlessSelectionOthers, ::testing::Values("gpu", "2", "10", "", " 1", "1 ", nullptr),
                         [](const auto& info) { return ValueName(info.param); });

}  // namespace
