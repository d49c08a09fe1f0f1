// The cutscene-skip prompt's picture: its shapes byte for byte against the
// painter's independent model (tests/hostcfg/painter_model.py) at the scales
// a window can give, and its texts where they belong.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "boot/host/host_overlay.h"
#include "boot/host/host_painter.h"
#include "command_fixture.h"
#include "file_text.h"
#include "painter_fixture.h"
#include "scratch_dir.h"

namespace {

using paintertest::Hex;
using paintertest::PainterTest;
using paintertest::TextOff;
using paintertest::TextOn;

// The prompt painted into the overlay surface at scale s with `row` selected.
std::vector<uint8_t> PaintPrompt(float s, int row) {
    HostOverlayState state{};
    state.prompt = 1;
    state.row = row;
    const OverlayLayout layout{s, 0, 0, int(std::ceil(460.0f * s)), int(std::ceil(264.0f * s))};
    EXPECT_EQ(OverlaySurfaceResize(layout.w, layout.h), 1);
    // What a picture painted before left behind must not show.
    std::memset(s_overlaySurface.pixels, 0x5a, size_t(s_overlaySurface.w) * size_t(s_overlaySurface.h) * 4);
    OverlayPaintPrompt(&s_overlaySurface, &state, &layout);
    return std::vector<uint8_t>(s_overlaySurface.pixels,
                                s_overlaySurface.pixels + size_t(s_overlaySurface.w) * size_t(s_overlaySurface.h) * 4);
}

// The model's operations for the prompt's shapes: the panel, the title's
// rule, the two answer rows, the separator line and the spare-row mark.
std::string PromptScene(float s, int row) {
    const int w = int(std::ceil(460.0f * s)), h = int(std::ceil(264.0f * s));
    const std::string hs = Hex(s);
    std::ostringstream scene;
    scene << w << " " << h << " | paintframe " << hs << " 460 264 | title " << hs << " 460 66";
    scene << " | rowband " << hs << " 460 112 135 " << (row == 0 ? 1 : 0) << " 1";
    scene << " | rowband " << hs << " 460 158 181 " << (row == 1 ? 1 : 0) << " 0";
    const int y = int(std::floor(208.0f * s + 0.5f));
    const int x0 = int(std::floor(32.0f * s + 0.5f)), x1 = int(std::floor(428.0f * s + 0.5f));
    for (int x = x0; x < x1; x++)
        scene << " | blend " << x << " " << y << " " << Hex(0.8f) << " " << Hex(0.86f) << " " << Hex(0.95f) << " "
              << Hex(0.1f) << " 1";
    scene << " | mark\n";
    return scene.str();
}

using PromptPaintTest = PainterTest;

TEST_F(PromptPaintTest, ShapesMatchTheModelAtEveryKindOfScale) {
    TextOff();
    struct Case {
        float s;
        int row;
    };
    const std::vector<Case> cases = {{0.5f, 1}, {0.625f, 0}, {1.0f, 1}, {1.0f, 0}, {1.375f, 1}, {1.875f, 0},
                                     {2.5f, 1}};
    testenv::ScratchDir dir("vn-prompt-model");
    ASSERT_TRUE(dir.ok());
    std::string input;
    for (const Case& c : cases) input += PromptScene(c.s, c.row);
    const std::string scenes = dir / "scenes.txt";
    std::ofstream(scenes) << input;
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/hostcfg/painter_model.py", &model));
    ASSERT_TRUE(testcmd::Succeeded(testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " paint " +
                                                 testcmd::Quote(dir.path()) + " < " + testcmd::Quote(scenes))));
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE("scale " + std::to_string(cases[n].s) + " row " + std::to_string(cases[n].row));
        const std::vector<uint8_t> got = PaintPrompt(cases[n].s, cases[n].row);
        const std::vector<uint8_t> want = testenv::ReadBytes(dir / (std::to_string(n) + ".rgba"));
        ASSERT_EQ(want.size(), got.size());
        // Whole pictures first: pixel by pixel only to name the first that differs.
        if (want == got) continue;
        for (size_t i = 0; i < want.size(); i += 4) {
            if (std::memcmp(&want[i], &got[i], 4) == 0) continue;
            const size_t w = size_t(s_overlaySurface.w);
            ADD_FAILURE() << "pixel (" << i / 4 % w << ", " << i / 4 / w << "): painted " << int(got[i]) << " "
                          << int(got[i + 1]) << " " << int(got[i + 2]) << " " << int(got[i + 3]) << ", model "
                          << int(want[i]) << " " << int(want[i + 1]) << " " << int(want[i + 2]) << " "
                          << int(want[i + 3]);
            break;
        }
    }
}

// With the font, the texts change the picture in their own bands only: the
// title's, the question's, each answer's and the key line's (design rows).
TEST_F(PromptPaintTest, TextsLieInTheirBands) {
    struct Band {
        const char* what;
        float top, bottom;
    };
    const Band bands[] = {{"title", 0, 64},       {"question", 78, 102}, {"Yes", 118, 146},
                          {"No", 164, 192},       {"key line", 228, 246}};
    for (float s : {1.0f, 1.5f}) {
        for (int row : {0, 1}) {
            TextOff();
            const std::vector<uint8_t> bare = PaintPrompt(s, row);
            TextOn();
            const std::vector<uint8_t> text = PaintPrompt(s, row);
            ASSERT_EQ(bare.size(), text.size());
            const size_t w = size_t(s_overlaySurface.w);
            std::vector<int> changed(std::size(bands), 0);
            int outside = 0, first_outside = -1;
            for (size_t i = 0; i < bare.size(); i += 4) {
                if (std::memcmp(&bare[i], &text[i], 4) == 0) continue;
                const float y = float(i / 4 / w) / s;
                bool in_band = false;
                for (size_t b = 0; b < std::size(bands); ++b)
                    if (y >= bands[b].top && y < bands[b].bottom) {
                        changed[b]++;
                        in_band = true;
                    }
                if (!in_band && outside++ == 0) first_outside = int(i / 4 / w);
            }
            for (size_t b = 0; b < std::size(bands); ++b)
                EXPECT_GT(changed[b], 0) << bands[b].what << " not drawn at scale " << s << " row " << row;
            EXPECT_EQ(outside, 0) << "text outside its bands, first on pixel row " << first_outside << " at scale "
                                  << s;
        }
    }
}

}  // namespace
