// The settings pages' picture: with text off every page byte for byte against
// an independent model (tests/hostcfg/settings_paint_model.py) in a 1280 x 720
// and a 3840 x 2160 window, with the Mods page's download at 0, 1, 50 and
// 100 % and the Controls page scrolled to the top, the middle and the end;
// with text on, bindings without a name and pictures kept for review.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "boot/host/host_hd.h"
#include "boot/host/host_settings.h"
#include "command_fixture.h"
#include "file_text.h"
#include "painter_fixture.h"
#include "scratch_dir.h"
#include "settings_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop
#undef STB_IMAGE_WRITE_STATIC
#undef STB_IMAGE_WRITE_IMPLEMENTATION

namespace settingspainttest {
namespace {

using paintertest::TextOff;
using paintertest::TextOn;

struct Case {
    int page, row, scroll, busy, progress, factor, ww, wh;
};

class SettingsPaintTest : public settingstest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        kept_ = s_overlaySurface;
        s_overlaySurface = OverlaySurface{nullptr, 0, 0};
        busy_ = host_hd.busy.load();
        progress_ = host_hd.progress.load();
    }
    void TearDown() override {
        std::free(s_overlaySurface.pixels);
        s_overlaySurface = kept_;
        OverlaySetFontForTest(nullptr);
        host_hd.busy = busy_;
        host_hd.progress = progress_;
        SettingsTest::TearDown();
    }
    // The page painted as the overlay paints it in a window of the case's
    // size; the surface's bytes.
    std::vector<uint8_t> Paint(const Case& c, int device = 0) {
        s_overlayState = HostOverlayState{};
        s_overlayState.lumo_open = 1;
        s_overlayState.bind_device = device;
        s_overlayState.page = c.page;
        s_overlayState.row = c.row;
        s_overlayState.scroll = c.scroll;
        host_options.speed_factor = unsigned(c.factor);
        host_hd.busy = c.busy;
        host_hd.progress = c.progress;
        OverlayLayout layout{};
        OverlayComputeStateLayout(&s_overlayState, c.ww, c.wh, &layout);
        EXPECT_EQ(OverlaySurfaceResize(layout.w, layout.h), 1);
        // What an earlier picture left must not show.
        std::memset(s_overlaySurface.pixels, 0x5a, size_t(s_overlaySurface.w) * size_t(s_overlaySurface.h) * 4);
        OverlayPaint(&layout);
        return std::vector<uint8_t>(s_overlaySurface.pixels,
                                    s_overlaySurface.pixels + size_t(s_overlaySurface.w) * size_t(s_overlaySurface.h) * 4);
    }

private:
    OverlaySurface kept_{nullptr, 0, 0};
    int busy_ = 0, progress_ = 0;
};

// In both windows every page, the Controls page at the top of its scroll
// and at its end, and the Mods page's download at 0, 1, 50 and 100 %; the
// large window selects another row than the small one where it can, so that
// more rows are seen selected. In the small window also other rows, speed
// factors, the middle of the scroll and the Mods page idle.
std::vector<Case> Cases() {
    struct Variant {
        int page, small_row, large_row, scroll, busy, progress, factor;
    };
    const Variant each_window[] = {
        {0, 2, 5, 0, 0, 0, 2}, {1, 3, 0, 0, 0, 0, 2}, {1, 17, 17, 14, 0, 0, 3}, {2, 0, 1, 0, 0, 0, 2},
        {3, 1, 2, 0, 0, 0, 2}, {4, 3, 0, 0, 1, 0, 2}, {4, 3, 2, 0, 1, 1, 2},    {4, 1, 1, 0, 1, 50, 2},
        {4, 3, 3, 0, 1, 100, 2},
    };
    std::vector<Case> cases = {
        {0, 11, 0, 0, 0, 2, 1280, 720}, {1, 17, 14, 0, 0, 2, 1280, 720}, {1, 23, 14, 0, 0, 4, 1280, 720},
        {1, 24, 7, 0, 0, 4, 1280, 720}, {4, 0, 0, 0, 0, 2, 1280, 720},
    };
    for (const Variant& v : each_window) {
        cases.push_back({v.page, v.small_row, v.scroll, v.busy, v.progress, v.factor, 1280, 720});
        cases.push_back({v.page, v.large_row, v.scroll, v.busy, v.progress, v.factor, 3840, 2160});
    }
    return cases;
}

TEST_F(SettingsPaintTest, PagesMatchTheModelWithTextOff) {
    TextOff();
    const std::vector<Case> cases = Cases();
    testenv::ScratchDir dir("vn-settings-paint");
    ASSERT_TRUE(dir.ok());
    std::ostringstream input;
    for (const Case& c : cases)
        input << c.page << " " << c.row << " " << c.scroll << " " << c.busy << " " << c.progress << " " << c.factor
              << " " << c.ww << " " << c.wh << "\n";
    const std::string in_path = dir / "cases.txt";
    std::ofstream(in_path) << input.str();
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/hostcfg/settings_paint_model.py", &model));
    const testcmd::Outcome run = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(model) + " " +
                                              testcmd::Quote(dir.path()) + " < " + testcmd::Quote(in_path));
    ASSERT_TRUE(testcmd::Succeeded(run));
    std::istringstream sizes(run.output);
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE("page " + std::to_string(c.page) + " row " + std::to_string(c.row) + " scroll " +
                     std::to_string(c.scroll) + " progress " + std::to_string(c.busy ? c.progress : -1) + " in " +
                     std::to_string(c.ww) + "x" + std::to_string(c.wh));
        const std::vector<uint8_t> got = Paint(c);
        int w = 0, h = 0;
        sizes >> w >> h;
        EXPECT_EQ(s_overlaySurface.w, w);
        EXPECT_EQ(s_overlaySurface.h, h + 1);
        const std::vector<uint8_t> want = testenv::ReadBytes(dir / (std::to_string(n) + ".rgba"));
        ASSERT_EQ(want.size(), got.size());
        // Whole pictures first: pixel by pixel only to name the first that differs.
        if (want == got) continue;
        for (size_t i = 0; i < want.size(); i += 4) {
            if (std::memcmp(&want[i], &got[i], 4) == 0) continue;
            const size_t sw = size_t(s_overlaySurface.w);
            ADD_FAILURE() << "pixel (" << i / 4 % sw << ", " << i / 4 / sw << "): painted " << int(got[i]) << " "
                          << int(got[i + 1]) << " " << int(got[i + 2]) << " " << int(got[i + 3]) << ", model "
                          << int(want[i]) << " " << int(want[i + 1]) << " " << int(want[i + 2]) << " "
                          << int(want[i + 3]);
            break;
        }
    }
}

// The progress bar's fill: none below three pixels, then growing from the
// bar's left edge.
TEST_F(SettingsPaintTest, TheProgressFillGrowsFromTheLeft) {
    TextOff();
    const Case idle{4, 3, 0, 1, 0, 2, 1280, 720};
    const std::vector<uint8_t> empty = Paint(idle);
    const int w = s_overlaySurface.w;
    const float s = 0.75f;
    const int y = int(std::floor(335.0f * s + 0.5f));
    const int x0 = int(std::floor(32.0f * s + 0.5f));
    int previous_end = x0 + 1;
    for (int progress : {1, 10, 50, 100}) {
        const std::vector<uint8_t> got = Paint({4, 3, 0, 1, progress, 2, 1280, 720});
        int changed_end = -1, changed_start = -1;
        for (int x = 0; x < w; ++x) {
            const size_t i = (size_t(y) * w + x) * 4;
            if (std::memcmp(&got[i], &empty[i], 4) == 0) continue;
            if (changed_start < 0) changed_start = x;
            changed_end = x + 1;
        }
        const int n = progress * (int(std::floor(568.0f * s + 0.5f)) - x0) / 100;
        if (n < 3) {
            EXPECT_EQ(changed_start, -1) << progress;
            continue;
        }
        EXPECT_EQ(changed_start, x0 + 1) << progress;
        EXPECT_EQ(changed_end, x0 + n - 1) << progress;
        EXPECT_GE(changed_end, previous_end) << progress;
        previous_end = changed_end;
    }
}

// With the font: a stored binding SDL has no name for reads "Unbound", the
// same picture as no binding at all; one it names does not.
TEST_F(SettingsPaintTest, BindingsWithoutANameReadUnbound) {
    TextOn();
    struct Pair {
        int device, value, unbound;
        bool same;
    };
    const Pair pairs[] = {
        {1, 22, -1, true}, {1, 25, -1, true}, {0, 0, -7, true}, {0, SDL_NUM_SCANCODES, 0, true},
        {1, 20, -1, false}, {1, 26, -1, false}, {0, SDL_SCANCODE_Q, 0, false},
    };
    for (const Pair& pair : pairs) {
        const Case c{1, 5, 0, 0, 0, 2, 1280, 720};
        host_options.buttons[0] = host_options.keys[0] = pair.value;
        s_overlayState.bind_device = pair.device;
        std::vector<uint8_t> with = Paint(c, pair.device);
        host_options.buttons[0] = host_options.keys[0] = pair.unbound;
        std::vector<uint8_t> without = Paint(c, pair.device);
        EXPECT_EQ(with == without, pair.same) << "device " << pair.device << " value " << pair.value;
    }
}

// With the font: every page as the player sees it, over a dark game, for a
// person to look at.
TEST_F(SettingsPaintTest, PicturesWithTextAreWrittenForReview) {
    TextOn();
    const std::string out = VN_SETTINGS_REVIEW_DIR;
    std::error_code error;
    std::filesystem::create_directories(out, error);
    ASSERT_FALSE(error) << out;
    const int kept_level = stbi_write_png_compression_level;
    stbi_write_png_compression_level = 1;
    host_options.keys[kHostSlotSettings] = SDL_SCANCODE_LCTRL;
    const Case pages[] = {{0, 2, 0, 0, 0, 2, 1280, 720}, {1, 17, 14, 0, 0, 3, 1280, 720},
                          {1, 7, 0, 0, 0, 2, 1280, 720}, {2, 0, 0, 0, 0, 2, 1280, 720},
                          {3, 1, 0, 0, 0, 2, 1280, 720}, {4, 1, 0, 1, 42, 2, 1280, 720}};
    int n = 0;
    for (const Case& c : pages) {
        const std::vector<uint8_t> got = Paint(c);
        const int w = s_overlaySurface.w, h = s_overlaySurface.h - 1;
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (size_t i = 0; i < size_t(w) * h; ++i)
            for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = uint8_t(got[i * 4 + k] + (255 - got[i * 4 + 3]) * 30 / 255);
        const std::string path = out + "/settings_" + std::to_string(n++) + "_" + kPageNames[c.page] + ".png";
        EXPECT_NE(stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3), 0) << path;
    }
    stbi_write_png_compression_level = kept_level;
}

}  // namespace
}  // namespace settingspainttest
