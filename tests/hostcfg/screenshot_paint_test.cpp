// The screenshot panel's picture with text off against an independent numpy
// model of its painting steps (screenshot_paint_model.py), both panel sizes
// in a 1280x720 and a 3840x2160 window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "painter_fixture.h"
#include "screenshot_fixture.h"

namespace shot_paint {

// One picture to paint: the selected row, whether the keyboard is open, its selected key, and the
// window's size. The model gets the same six numbers in this order, so a new field has to be added
// to its input as well.
struct PaintCase {
    int row, osk, key_row, key_col, ww, wh;
};

class ScreenshotPaintTest : public shottest::ShotFixture {
protected:
    void SetUp() override {
        ShotFixture::SetUp();
        kept_ = s_overlaySurface;
        // Starts from an empty surface so that the resize in Paint allocates pixels of this test's
        // own and the ones in kept_ are left alone.
        s_overlaySurface = OverlaySurface{nullptr, 0, 0};
    }
    void TearDown() override {
        // Frees the test's own pixels before kept_ overwrites the pointer to them. If no case was
        // painted the pointer is still null, which free accepts.
        std::free(s_overlaySurface.pixels);
        s_overlaySurface = kept_;
        OverlaySetFontForTest(nullptr);
        ShotFixture::TearDown();
    }
    // Paints one case from a fresh state and returns a copy of the bytes, since the next case
    // resizes and refills the same surface.
    std::vector<uint8_t> Paint(const PaintCase& c) {
        s_overlayState = HostOverlayState{};
        s_overlayState.lumo_open = 1;
        s_overlayState.screenshot = 1;
        s_overlayState.row = c.row;
        s_overlayState.osk_open = c.osk;
        s_overlayState.osk_row = c.key_row;
        s_overlayState.osk_col = c.key_col;
        std::snprintf(s_overlayState.bg_summary, sizeof s_overlayState.bg_summary, "Room 430   Scene: 0x43303430");
        OverlayLayout layout{};
        OverlayComputeStateLayout(&s_overlayState, c.ww, c.wh, &layout);
        EXPECT_EQ(OverlaySurfaceResize(layout.w, layout.h), 1);
        // A pixel the painter skips keeps 5a in all four bytes instead of passing for a painted
        // zero, and leftovers of the case before cannot show through.
        std::memset(s_overlaySurface.pixels, 0x5a, size_t(s_overlaySurface.w) * size_t(s_overlaySurface.h) * 4);
        OverlayPaintScreenshot(&s_overlaySurface, &s_overlayState, &layout);
        return std::vector<uint8_t>(s_overlaySurface.pixels,
                                    s_overlaySurface.pixels + size_t(s_overlaySurface.w) * size_t(s_overlaySurface.h) * 4);
    }

private:
    OverlaySurface kept_{nullptr, 0, 0};
};

TEST_F(ScreenshotPaintTest, PanelMatchesTheModelWithTextOff) {
    paintertest::TextOff();
    // Three of the eight cases have the keyboard open, two in the small window and one in the
    // large; between them the rows 0 to 4 are each selected at least once.
    const std::vector<PaintCase> cases = {
        {0, 0, 0, 0, 1280, 720}, {1, 0, 0, 0, 1280, 720}, {3, 0, 0, 0, 1280, 720}, {4, 0, 0, 0, 1280, 720},
        {1, 1, 2, 5, 1280, 720}, {4, 1, 3, 9, 1280, 720}, {2, 0, 0, 0, 3840, 2160}, {1, 1, 0, 0, 3840, 2160},
    };
    testenv::ScratchDir dir("vn-shot-paint");
    ASSERT_TRUE(dir.ok());
    std::ostringstream input;
    for (const PaintCase& c : cases)
        input << c.row << " " << c.osk << " " << c.key_row << " " << c.key_col << " " << c.ww << " " << c.wh << "\n";
    const std::string in_path = dir / "cases.txt";
    std::ofstream(in_path) << input.str();
    // One run of the model handles the whole table: it reads the cases from standard input, prints
    // a width and height for each, and leaves the pixels of case n in "n.rgba" in the scratch
    // folder.
    const testcmd::Outcome run = testcmd::Run(std::string(testcmd::kPython) + " " +
                                              testcmd::Quote(VN_SCREENSHOT_PAINT_MODEL) + " " +
                                              testcmd::Quote(dir.path()) + " < " + testcmd::Quote(in_path));
    ASSERT_TRUE(testcmd::Succeeded(run));
    std::istringstream sizes(run.output);
    for (size_t n = 0; n < cases.size(); ++n) {
        const PaintCase& c = cases[n];
        SCOPED_TRACE("row " + std::to_string(c.row) + " keyboard " + std::to_string(c.osk) + " in " +
                     std::to_string(c.ww) + "x" + std::to_string(c.wh));
        const std::vector<uint8_t> got = Paint(c);
        int w = 0, h = 0;
        sizes >> w >> h;
        EXPECT_EQ(s_overlaySurface.w, w);
        // The surface is one row taller than the height the model prints. The pixel file has to
        // contain that row too, because its size is compared with the whole surface below.
        EXPECT_EQ(s_overlaySurface.h, h + 1);
        std::ifstream file(dir / (std::to_string(n) + ".rgba"), std::ios::binary);
        const std::vector<uint8_t> want((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Must stop the test here: a missing or short file gives fewer bytes than were painted,
        // and the loop below indexes both vectors by the same offset.
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); i += 4) {
            if (std::memcmp(&want[i], &got[i], 4) == 0) continue;
            const size_t sw = size_t(s_overlaySurface.w);
            // The byte offset becomes a position through the pixel number: in a surface 600 wide,
            // offset 2408 is pixel 602, so column 2 of row 1.
            ADD_FAILURE() << "pixel (" << i / 4 % sw << ", " << i / 4 / sw << "): painted " << int(got[i]) << " "
                          << int(got[i + 1]) << " " << int(got[i + 2]) << " " << int(got[i + 3]) << ", model "
                          << int(want[i]) << " " << int(want[i + 1]) << " " << int(want[i + 2]) << " "
                          << int(want[i + 3]);
            // The first differing pixel is enough; without this a shifted edge would report
            // thousands of failures for one case.
            break;
        }
    }
}

}  // namespace shot_paint
