// The host painter without text: the surface and its spare row, the blend,
// and every shape and look function byte for byte against an independent
// model (tests/hostcfg/painter_model.py), at the scales a window can give;
// the fitting of a design into the window, against literal layouts and the
// model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "boot/host/host_overlay.h"
#include "boot/host/host_painter.h"
#include "command_fixture.h"
#include "file_text.h"
#include "long_runs.h"
#include "painter_fixture.h"
#include "scratch_dir.h"

namespace {

using paintertest::Canvas;
using paintertest::Hex;
using paintertest::kWhite;
using paintertest::PainterTest;
using paintertest::TextOff;

// ---- The surface -------------------------------------------------------------

int g_allocations = 0;
// While set, CountingAlloc still counts the request but returns null, which lets a test run
// OverlaySurfaceResize out of memory at will.
bool g_fail_allocation = false;
// Takes calloc's parameters and gets its memory from calloc, because PainterTest::TearDown hands
// the surface's pixels to std::free. A refused request is counted too.
void* CountingAlloc(size_t count, size_t size) {
    ++g_allocations;
    return g_fail_allocation ? nullptr : std::calloc(count, size);
}

// Adds the counting allocator to PainterTest. The inherited TearDown takes it out again, so it
// cannot reach a test that runs later.
class PainterSurfaceTest : public PainterTest {
protected:
    void SetUp() override {
        // The base must run first: it resets the allocation seam to the default and would undo
        // CountingAlloc if called after it.
        PainterTest::SetUp();
        g_allocations = 0;
        g_fail_allocation = false;
        OverlaySetZeroedAllocForTest(CountingAlloc);
    }
};

TEST_F(PainterSurfaceTest, ResizeAddsTheSpareRowKeepsAnEqualSizeAndReplacesAnother) {
    ASSERT_EQ(OverlaySurfaceResize(4, 3), 1);
    EXPECT_EQ(s_overlaySurface.w, 4);
    // The height kept in the surface includes the spare row: 3 rows asked for are stored as 4.
    EXPECT_EQ(s_overlaySurface.h, 4);
    EXPECT_EQ(g_allocations, 1);
    for (int i = 0; i < 4 * 4 * 4; ++i) ASSERT_EQ(s_overlaySurface.pixels[i], 0) << "byte " << i;
    // A non-zero byte tells a kept buffer from one that was cleared or replaced by a fresh zeroed
    // one.
    s_overlaySurface.pixels[5] = 77;
    uint8_t* kept = s_overlaySurface.pixels;
    // The same size again keeps the buffer as it is: the caller clears it.
    ASSERT_EQ(OverlaySurfaceResize(4, 3), 1);
    EXPECT_EQ(g_allocations, 1);
    EXPECT_EQ(s_overlaySurface.pixels, kept);
    EXPECT_EQ(s_overlaySurface.pixels[5], 77);
    // Another size, even of as many bytes, takes a new zeroed buffer.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{3, 4}, {7, 2}, {1, 1}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        // The counter runs on through the loop, so each size is checked against the count just
        // before its own call.
        const int before = g_allocations;
        ASSERT_EQ(OverlaySurfaceResize(w, h), 1);
        EXPECT_EQ(g_allocations, before + 1);
        EXPECT_EQ(s_overlaySurface.w, w);
        EXPECT_EQ(s_overlaySurface.h, h + 1);
        for (int i = 0; i < w * (h + 1) * 4; ++i) ASSERT_EQ(s_overlaySurface.pixels[i], 0) << "byte " << i;
        // Dirties the buffer so that the all-zero check of the next size would catch old bytes
        // carried over.
        s_overlaySurface.pixels[0] = 9;
    }
}

// A resize that fails must not leave the old buffer or its size behind: pixels, width and height
// all go to null and zero together, and the painting functions must cope with that state.
TEST_F(PainterSurfaceTest, NoMemoryOrNoSizeGivesAnEmptySurfaceThatPaintingLeavesAlone) {
    ASSERT_EQ(OverlaySurfaceResize(8, 8), 1);
    g_fail_allocation = true;
    EXPECT_EQ(OverlaySurfaceResize(9, 8), 0);
    EXPECT_EQ(s_overlaySurface.pixels, nullptr);
    EXPECT_EQ(s_overlaySurface.w, 0);
    EXPECT_EQ(s_overlaySurface.h, 0);
    // Memory is available again, so the refusals in the loop below come from the sizes alone.
    g_fail_allocation = false;
    // INT32_MAX is a positive height, yet the spare row added to it no longer fits an int, so it
    // has to be refused like a zero or negative size.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {-3, 4}, {4, -3}, {4, INT32_MAX}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        // Each size starts from a live 8 x 8 surface. Otherwise the empty state left by the
        // previous failure would satisfy the checks without the call doing anything.
        ASSERT_EQ(OverlaySurfaceResize(8, 8), 1);
        EXPECT_EQ(OverlaySurfaceResize(w, h), 0);
        EXPECT_EQ(s_overlaySurface.pixels, nullptr);
        EXPECT_EQ(s_overlaySurface.w, 0);
        EXPECT_EQ(s_overlaySurface.h, 0);
    }
    // Whatever is painted into the empty surface goes nowhere.
    const Painter p{&s_overlaySurface, nullptr, 1.0f};
    // Both kinds of entry are tried: functions that go through a Painter and its scale, and
    // functions that take the surface directly. A write through the null pixels would crash here
    // rather than fail an expectation.
    PaintFrame(&p, 460, 264);
    LookTitle(&p, 460, 66, "TITLE", "CORNER");
    LookHelpBox(&p, 460, 100, 80, "Help", "Keys");
    FillRoundRect(&s_overlaySurface, 0, 0, 10, 10, 2, kWhite);
    DrawText(&s_overlaySurface, 5, 5, 12, "Text", kWhite, ALIGN_LEFT);
    BlendPixel(&s_overlaySurface, 0, 0, kWhite, 1.0f);
    OverlayMarkSolidTexel(&s_overlaySurface);
    EXPECT_EQ(s_overlaySurface.pixels, nullptr);
}

// ---- The blend -----------------------------------------------------------------

struct BlendCase {
    const char* what;
    // Bytes in R, G, B, A order with the colour already multiplied by alpha, as in the surface.
    uint8_t before[4];
    // Straight, not premultiplied: the blend multiplies it by its own alpha and the coverage.
    Color colour;
    float coverage;
    uint8_t after[4];
};

// The expected bytes follow from e = alpha x coverage: each channel becomes 255 x colour x e +
// before x (1 - e) + 0.5, cut to a whole number, with alpha treated as a colour of 1. Red 1.0 at e
// = 0.5 over clear gives 127.5 + 0.5 = 128. When e is zero or negative the pixel must stay as it
// was.
TEST_F(PainterTest, BlendIsPremultipliedOverWithHalfUpTruncation) {
    const BlendCase cases[] = {
        {"opaque over clear", {0, 0, 0, 0}, {0.2f, 0.6f, 1.0f, 1.0f}, 1.0f, {51, 153, 255, 255}},
        {"half over clear", {0, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.5f}, 1.0f, {128, 0, 0, 128}},
        // 127.5 + 50 + 0.5, 25 + 0.5, 0.5, 100 + 127.5 + 0.5
        {"half over a pixel", {100, 50, 0, 200}, {1.0f, 0.0f, 0.0f, 0.5f}, 1.0f, {178, 25, 0, 228}},
        // e = 0.8 x 0.25 = 0.2: 51 + 0.5
        {"coverage scales alpha", {0, 0, 0, 0}, {1.0f, 1.0f, 1.0f, 0.8f}, 0.25f, {51, 51, 51, 51}},
        {"no coverage", {10, 20, 30, 40}, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, {10, 20, 30, 40}},
        {"negative coverage", {10, 20, 30, 40}, {1.0f, 1.0f, 1.0f, 1.0f}, -0.5f, {10, 20, 30, 40}},
        {"no alpha", {10, 20, 30, 40}, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f, {10, 20, 30, 40}},
        {"opaque replaces", {200, 200, 200, 255}, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, {0, 0, 0, 255}},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.what);
        Canvas pic(3, 3);
        // Byte 16 is pixel (1, 1) of a picture 3 wide: (1 x 3 + 1) x 4. A middle pixel leaves room
        // on all sides.
        std::memcpy(pic.bytes.data() + 16, c.before, 4);
        BlendPixel(&pic.s, 1, 1, c.colour, c.coverage);
        EXPECT_EQ(std::vector<uint8_t>(pic.at(1, 1), pic.at(1, 1) + 4), std::vector<uint8_t>(c.after, c.after + 4));
    }
}

// The surface says it is 4 rows high, but rows 0 to 2 are the picture and row 3 is the spare one.
// So (0, 3) and (3, 3) lie inside the buffer and must still be refused, while (0, 4) lies past its
// end.
TEST_F(PainterTest, BlendLeavesPixelsOutsideAndTheSpareRowAlone) {
    Canvas pic(4, 3);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {3, 3}, {0, 4}}) {
        BlendPixel(&pic.s, x, y, kWhite, 1.0f);
    }
    // Every byte is looked at because a missing bounds check can land elsewhere: x = 4 on row 0
    // has the same address as pixel (0, 1).
    for (uint8_t b : pic.bytes) ASSERT_EQ(b, 0);
    // The last pixel that may be painted, which shows that the limit is not one row or column too
    // tight.
    BlendPixel(&pic.s, 3, 2, kWhite, 1.0f);
    EXPECT_EQ(pic.alpha(3, 2), 255);
}

// Paints things that reach past the bottom edge at three scales and then reads the spare row. Text
// stays on here: SetUp chose the embedded font and TextOff is not called, so glyphs are held to
// the same rule as shapes.
TEST_F(PainterTest, TheSpareRowIsNeverPaintedAndTheMarkSetsOnlyItsFirstAlpha) {
    Canvas pic(120, 40);
    for (float s : {0.5f, 1.0f, 2.5f}) {
        const Painter p{&pic.s, nullptr, s};
        // Even at scale 0.5 this panel is 300 x 397, larger than the 120 x 40 picture both ways,
        // so its fill runs through the spare row's position.
        PaintFrame(&p, 600, 794);
        LookTitle(&p, 600, 30, "BELOW", "THE EDGE");
        LookRowBand(&p, 600, 10, 33, 1, 0);
        PaintValueRow(&p, "Label", "On", 25, 31, 1, 1, kLookText);
        LookHelpBox(&p, 600, 0, 100, "Help text drawn low in the box", "keys");
        LookScrollBar(&p, 30, -10, 200, 0, 200);
        FillRoundRect(&pic.s, -5, 30, 200, 40, 3, kWhite);
        DrawText(&pic.s, 0, 52, 40, "Jgqy|_", kWhite, ALIGN_LEFT);
        LookArrow(&pic.s, 60, 40, 30, 1, kWhite);
        // A height of 41 takes in the spare row, so the bottom edge of these corners, and of the
        // frame after them, falls on row 40, where nothing may appear.
        LookCorners(&pic.s, 0, 0, 120, 41, 30, 4, kWhite);
        LookFrame(&pic.s, 0, 0, 120, 41, kWhite);
    }
    EXPECT_EQ(pic.spare(), std::vector<uint8_t>(120 * 4, 0));
    // Paint did reach the row just above the spare one, so the empty spare row is not merely the
    // result of nothing being drawn that low.
    EXPECT_GT(pic.alpha(60, 39), 0);
    OverlayMarkSolidTexel(&pic.s);
    std::vector<uint8_t> marked(120 * 4, 0);
    // Byte 3 is the alpha of the spare row's first pixel. Its colour bytes and the remaining
    // pixels must stay zero.
    marked[3] = 255;
    EXPECT_EQ(pic.spare(), marked);
}

// ---- Shapes against the model -------------------------------------------------

std::string Hex(Color c) { return Hex(c.r) + " " + Hex(c.g) + " " + Hex(c.b) + " " + Hex(c.a); }

// One drawing step and how the model is told of it.
struct Op {
    // Run later, on the canvas that ExpectModelPaints makes, so the builders below capture their
    // arguments by value.
    std::function<void(OverlaySurface*)> draw;
    // The same step as text: a name and its arguments. Floats are written with %a, so no rounding
    // in the text can cause a difference between the two pictures.
    std::string model;
};

// A picture and the steps painted on it in order. The order matters, since later steps blend over
// earlier ones.
struct Scene {
    std::string name;
    // The paintable size. Canvas adds the spare row itself, so it is not counted here.
    int w, h;
    std::vector<Op> ops;
};

// Like the other builders, makes both halves of the step from one set of arguments, so that the
// painter and the model cannot be given different values.
Op Blend(int x, int y, Color c, float coverage) {
    return {[=](OverlaySurface* s) { BlendPixel(s, x, y, c, coverage); },
            "blend " + std::to_string(x) + " " + std::to_string(y) + " " + Hex(c) + " " + Hex(coverage)};
}
Op RoundRect(float x, float y, float w, float h, float r, Color c) {
    return {[=](OverlaySurface* s) { FillRoundRect(s, x, y, w, h, r, c); },
            "rrect " + Hex(x) + " " + Hex(y) + " " + Hex(w) + " " + Hex(h) + " " + Hex(r) + " " + Hex(c)};
}
Op Frame(int x, int y, int w, int h, Color c) {
    std::ostringstream m;
    m << "frame " << x << " " << y << " " << w << " " << h << " " << Hex(c);
    return {[=](OverlaySurface* s) { LookFrame(s, x, y, w, h, c); }, m.str()};
}
Op Corners(int x, int y, int w, int h, int len, int t, Color c) {
    std::ostringstream m;
    m << "corners " << x << " " << y << " " << w << " " << h << " " << len << " " << t << " " << Hex(c);
    return {[=](OverlaySurface* s) { LookCorners(s, x, y, w, h, len, t, c); }, m.str()};
}
Op Arrow(float x, float y, float size, int dir, Color c) {
    return {[=](OverlaySurface* s) { LookArrow(s, x, y, size, dir, c); },
            "arrow " + Hex(x) + " " + Hex(y) + " " + Hex(size) + " " + std::to_string(dir) + " " + Hex(c)};
}

// Painter-level steps at scale s, with texts the model does not see (text is
// off in these tests).
Op Panel(float s, float w, float h) {
    return {[=](OverlaySurface* o) {
                // The Painter is made inside the step because the surface it points to does not
                // exist until the scene is drawn.
                const Painter p{o, nullptr, s};
                PaintFrame(&p, w, h);
            },
            "paintframe " + Hex(s) + " " + Hex(w) + " " + Hex(h)};
}
Op Title(float s, float panelW, float ruleY) {
    return {[=](OverlaySurface* o) {
                const Painter p{o, nullptr, s};
                LookTitle(&p, panelW, ruleY, "SETTINGS", "GAME PAUSED");
            },
            "title " + Hex(s) + " " + Hex(panelW) + " " + Hex(ruleY)};
}
Op Band(float s, float panelW, float top, float mid, int selected, int first) {
    return {[=](OverlaySurface* o) {
                const Painter p{o, nullptr, s};
                LookRowBand(&p, panelW, top, mid, selected, first);
            },
            "rowband " + Hex(s) + " " + Hex(panelW) + " " + Hex(top) + " " + Hex(mid) + " " +
                std::to_string(selected) + " " + std::to_string(first)};
}
// The model hears only the scale, the middle and the selected flag. The label, the value, its
// position mid + 6 and the remaining arguments are left out, so with text off they must have no
// effect on the pixels.
Op ValueRow(float s, float mid, int selected, const char* value) {
    return {[=](OverlaySurface* o) {
                const Painter p{o, nullptr, s};
                PaintValueRow(&p, "Label", value, mid, mid + 6, selected, 1, kLookText);
            },
            "valuerow " + Hex(s) + " " + Hex(mid) + " " + std::to_string(selected)};
}
Op HelpBox(float s, float panelW, float top, float h) {
    return {[=](OverlaySurface* o) {
                const Painter p{o, nullptr, s};
                LookHelpBox(&p, panelW, top, h, "Some help for the row", "Esc resume");
            },
            "helpbox " + Hex(s) + " " + Hex(panelW) + " " + Hex(top) + " " + Hex(h)};
}
Op ScrollBar(float s, float x, float trackTop, float trackH, float thumbTop, float thumbH) {
    return {[=](OverlaySurface* o) {
                const Painter p{o, nullptr, s};
                LookScrollBar(&p, x, trackTop, trackH, thumbTop, thumbH);
            },
            "scrollbar " + Hex(s) + " " + Hex(x) + " " + Hex(trackTop) + " " + Hex(trackH) + " " + Hex(thumbTop) +
                " " + Hex(thumbH)};
}
Op Mark() {
    return {[](OverlaySurface* s) { OverlayMarkSolidTexel(s); }, "mark"};
}

// Paints every scene here and in the model and compares them byte for byte,
// naming the first pixel that differs.
void ExpectModelPaints(const std::vector<Scene>& scenes) {
    testenv::ScratchDir dir("vn-painter-model");
    ASSERT_TRUE(dir.ok());
    // One line per scene: width and height, then each step after a bar, as in "40 3 | paintframe
    // ...". The line's position, counted from 0, names the picture the model writes.
    std::ostringstream input;
    for (const Scene& scene : scenes) {
        input << scene.w << " " << scene.h;
        for (const Op& op : scene.ops) input << " | " << op.model;
        input << "\n";
    }
    const std::string cases = dir / "scenes.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the model reads it.
    std::ofstream(cases) << input.str();
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/hostcfg/painter_model.py", &model));
    // The model is run once for all scenes, reading them on standard input and leaving its
    // pictures in the scratch directory as 0.rgba, 1.rgba and so on.
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " paint " +
                                            testcmd::Quote(dir.path()) + " < " + testcmd::Quote(cases));
    ASSERT_TRUE(testcmd::Succeeded(o));
    for (size_t n = 0; n < scenes.size(); ++n) {
        const Scene& scene = scenes[n];
        SCOPED_TRACE(scene.name);
        Canvas pic(scene.w, scene.h);
        for (const Op& op : scene.ops) op.draw(&pic.s);
        const std::vector<uint8_t> want = testenv::ReadBytes(dir / (std::to_string(n) + ".rgba"));
        // The spare row is part of the comparison: a 40 x 3 scene needs 40 x 4 x 4 = 640 bytes.
        // The sizes must agree before the loop below indexes both pictures with one counter.
        ASSERT_EQ(want.size(), pic.bytes.size()) << "the model gave no picture";
        // Whole pictures first: pixel by pixel only to name the first that differs.
        if (want == pic.bytes) continue;
        for (size_t i = 0; i < want.size(); i += 4) {
            if (std::memcmp(&want[i], &pic.bytes[i], 4) == 0) continue;
            // Turns a byte offset back into a pixel: in a picture 40 wide, offset 648 is pixel
            // 162, which is x = 2, y = 4.
            const int x = static_cast<int>(i / 4 % static_cast<size_t>(scene.w));
            const int y = static_cast<int>(i / 4 / static_cast<size_t>(scene.w));
            // The scene's steps in the model's own wording, so that a failing scene can be run
            // again by hand.
            std::string steps;
            for (const Op& op : scene.ops) steps += "\n  " + op.model;
            // A non-fatal failure, so the remaining scenes are still compared. The casts to int
            // keep the bytes from being printed as characters.
            ADD_FAILURE() << "pixel (" << x << ", " << y << "): painted " << int(pic.bytes[i]) << " "
                          << int(pic.bytes[i + 1]) << " " << int(pic.bytes[i + 2]) << " " << int(pic.bytes[i + 3])
                          << ", model " << int(want[i]) << " " << int(want[i + 1]) << " " << int(want[i + 2]) << " "
                          << int(want[i + 3]) << steps;
            break;
        }
    }
}

// Both colours are translucent, so a pixel painted twice by one shape differs from a pixel painted
// once. An opaque colour would hide that.
constexpr Color kHalfBlue = {0.2f, 0.4f, 1.0f, 0.5f};
constexpr Color kAmber = {1.0f, 0.7f, 0.1f, 0.8f};

// A panel as the prompt and the settings pages build it, at the size the
// layout gives it.
Scene PanelScene(const char* name, float s, float designW, float designH) {
    // Sizes are rounded up so that a partly covered last row or column is kept: 460 x 0.625 =
    // 287.5 gives 288 columns.
    Scene scene{name, static_cast<int>(std::ceil(designW * s)), static_cast<int>(std::ceil(designH * s)), {}};
    // The frame comes first because the other parts blend over it, and the mark last. Both the
    // selected and the plain look of bands and value rows are included.
    scene.ops = {Panel(s, designW, designH),
                 Title(s, designW, 66),
                 Band(s, designW, 112, 135, 0, 1),
                 Band(s, designW, 158, 181, 1, 0),
                 Band(s, designW, 204, 227, 0, 0),
                 ValueRow(s, 135, 1, "On"),
                 ValueRow(s, 227, 0, "Off"),
                 HelpBox(s, designW, designH - 92, 80),
                 ScrollBar(s, designW - 13, 100, 120, 130, 47),
                 Mark()};
    return scene;
}

TEST_F(PainterTest, PanelsAtEveryKindOfScaleMatchTheModel) {
    // The model draws no text, so glyphs painted here would show up as differences.
    TextOff();
    std::vector<Scene> scenes;
    // The least scale, scales whose lengths land on half pixels, whole, and the
    // greatest.
    for (float s : {0.5f, 0.625f, 1.0f, 1.375f, 1.875f, 2.5f}) {
        // These scales are whole eighths, which a float holds exactly. The temporary name lives
        // until the call returns, by which time the scene has its own copy.
        scenes.push_back(PanelScene(("prompt at " + std::to_string(s)).c_str(), s, 460, 264));
    }
    scenes.push_back(PanelScene("settings at 0.875", 0.875f, 600, 794));
    ExpectModelPaints(scenes);
}

TEST_F(PainterTest, ShapesAtTheirEdgeCasesMatchTheModel) {
    TextOff();
    // Besides the cases noted below, the lists hold zero and negative sizes, corners whose
    // thickness exceeds their length, and arrows smaller than one pixel. The arrows at 20.5 and
    // 20.49 lie on either side of a rounding step. Blend(3, 10) aims at the spare row of a picture
    // 10 high.
    const std::vector<Scene> scenes = {
        // A 1-row and a 1-column panel take the gradient's start colour.
        {"one-row panel", 40, 3, {Panel(1.0f, 40, 1)}},
        {"one-column panel", 3, 40, {Panel(1.0f, 1, 40)}},
        {"one-row help box", 60, 12, {HelpBox(1.0f, 60, 2, 1)}},
        {"frames",
         30,
         20,
         {Frame(2, 2, 10, 6, kHalfBlue), Frame(4, 4, 1, 1, kAmber), Frame(14, 2, 1, 7, kHalfBlue),
          Frame(16, 2, 7, 1, kHalfBlue), Frame(16, 5, 2, 2, kAmber), Frame(-3, -3, 10, 8, kAmber),
          Frame(25, 15, 10, 10, kHalfBlue), Frame(5, 12, 0, 4, kAmber), Frame(5, 12, 4, -1, kAmber)}},
        {"corners",
         40,
         30,
         {Corners(2, 2, 30, 20, 6, 2, kHalfBlue), Corners(5, 5, 10, 10, 5, 5, kAmber),
          Corners(20, 10, 8, 8, 2, 3, kHalfBlue), Corners(-4, -4, 50, 40, 9, 1, kAmber),
          Corners(30, 20, 6, 6, 4, 1, kHalfBlue)}},
        {"arrows both ways",
         40,
         30,
         {Arrow(10, 10, 12, 1, kAmber), Arrow(10, 10, 12, 0, kHalfBlue), Arrow(20.5f, 15.5f, 7, 1, kAmber),
          Arrow(20.49f, 15.49f, 7, 0, kHalfBlue), Arrow(30, 25, 1, 1, kAmber), Arrow(35, 26, 0.9f, 0, kAmber),
          Arrow(1, 1, 10, 0, kHalfBlue), Arrow(39.6f, 29.4f, 25, 2, kAmber), Arrow(5, 20, 0.4f, 1, kAmber)}},
        {"blends and rounded rectangles into the spare row's neighbour",
         20,
         10,
         {Blend(0, 9, kAmber, 0.5f), Blend(19, 9, kHalfBlue, 1.0f), Blend(3, 10, kAmber, 1.0f),
          RoundRect(-2.5f, 6.25f, 30, 8, 3, kHalfBlue), RoundRect(4.5f, 1.5f, 7, 5, 2.5f, kAmber)}},
        {"bands, value boxes and scroll bars off the surface",
         90,
         40,
         {Band(0.5f, 200, -20, 3, 1, 0), Band(0.5f, 200, 60, 83, 1, 0), Band(1.0f, 60, 20, 43, 0, 0),
          ValueRow(0.25f, 60, 1, "Mounted"), ScrollBar(1.0f, 87, -5, 100, 30, 20), ScrollBar(0.5f, -4, 0, 30, 5, 5),
          Title(0.5f, 150, 70)}},
    };
    ExpectModelPaints(scenes);
}

TEST_F(PainterTest, RandomShapesMatchTheModel) {
    TextOff();
    const int count = vntest::LongRunCases(60, 1500);
    // A fixed seed makes a failing scene come back on the next run. The standard leaves the
    // distributions and the order of evaluating call arguments open, so another compiler or
    // library may give other scenes. The comparison still holds, since each value is drawn once
    // and goes to both sides.
    std::mt19937 rng(20261217);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // One colour in four gets an alpha of exactly 1, which the random range excludes as its upper
    // end, so the fully opaque case is tested as well.
    auto colour = [&] { return Color{uniform(0, 1), uniform(0, 1), uniform(0, 1), integer(0, 3) ? uniform(0, 1) : 1.0f}; };
    std::vector<Scene> scenes;
    for (int n = 0; n < count; ++n) {
        Scene scene{"random " + std::to_string(n), integer(1, 70), integer(1, 50), {}};
        // Eighths from 4/8 = 0.5 to 20/8 = 2.5, the same steps and limits that the layout cases
        // below expect.
        const float s = static_cast<float>(integer(4, 20)) / 8.0f;
        const int w = scene.w, h = scene.h;
        for (int k = integer(1, 7); k > 0; --k) {
            switch (integer(0, 11)) {
                // The ranges go past the picture on purpose: y may be h, the spare row, or h + 1,
                // beyond the buffer, and the coverage may be negative.
                case 0: scene.ops.push_back(Blend(integer(-2, w + 1), integer(-2, h + 1), colour(), uniform(-0.2f, 1.0f))); break;
                case 1: scene.ops.push_back(RoundRect(uniform(-5, w), uniform(-5, h), uniform(-1, 30), uniform(-1, 30), uniform(0, 9), colour())); break;
                case 2: scene.ops.push_back(Frame(integer(-5, w), integer(-5, h), integer(-1, 30), integer(-1, 30), colour())); break;
                case 3: scene.ops.push_back(Corners(integer(-5, w), integer(-5, h), integer(0, 40), integer(0, 40), integer(0, 12), integer(0, 4), colour())); break;
                case 4: scene.ops.push_back(Arrow(uniform(-5, w + 5), uniform(-5, h + 5), uniform(0, 30), integer(0, 2), colour())); break;
                case 5: scene.ops.push_back(Panel(s, uniform(1, 120), uniform(1, 90))); break;
                case 6: scene.ops.push_back(Title(s, uniform(40, 200), uniform(-5, 60))); break;
                case 7: scene.ops.push_back(Band(s, uniform(30, 200), uniform(-30, 80), uniform(-10, 90), integer(0, 1), integer(0, 1))); break;
                case 8: scene.ops.push_back(ValueRow(s, uniform(-20, 80), integer(0, 1), "x")); break;
                case 9: scene.ops.push_back(HelpBox(s, uniform(30, 200), uniform(-20, 60), uniform(1, 60))); break;
                case 10: scene.ops.push_back(ScrollBar(s, uniform(-5, 80), uniform(-10, 40), uniform(0, 60), uniform(-10, 40), uniform(0, 30))); break;
                // Number 11. The mark can land in the middle of a scene, so later shapes are also
                // painted with it already set.
                default: scene.ops.push_back(Mark()); break;
            }
        }
        scenes.push_back(std::move(scene));
    }
    ExpectModelPaints(scenes);
}

// ---- Fitting a design into the window -------------------------------------------

struct FitCase {
    const char* what;
    float designW, designH;
    int windowW, windowH;
    // In the order scale, x, y, width, height. The position is negative when the design is larger
    // than the window.
    OverlayLayout want;
};

TEST(PainterLayout, FitsTheDesignAsTheRulesSay) {
    // The size is rounded up first and then centred with whole-number division. For 1920 x 1080 at
    // 1.25 the height is 992.5, so 993, and y is (1080 - 993) / 2 = 43. The scale is taken down to
    // an eighth and held between 0.5 and 2.5.
    const FitCase cases[] = {
        // Narrower than the least scale: centred, negative halves truncated
        // toward zero (-297 / 2 is -148).
        {"100 x 100 settings", 600, 794, 100, 100, {0.5f, -100, -148, 300, 397}},
        {"100 x 100 prompt", 460, 264, 100, 100, {0.5f, -65, -16, 230, 132}},
        {"narrow and tall", 600, 794, 300, 2000, {0.5f, 0, 801, 300, 397}},
        {"width decides", 600, 794, 700, 2000, {1.0f, 50, 603, 600, 794}},
        // 0.94 x 1080 / 794 = 1.2786 -> 1.25.
        {"1/8 steps", 600, 794, 1920, 1080, {1.25f, 585, 43, 750, 993}},
        // 720 / 820 = 0.878 bounds the prompt, -> 0.875; 402.5 rounds up.
        {"the settings' scale for small panels", 460, 264, 1280, 720, {0.875f, 438, 244, 403, 231}},
        {"keyboard open", 600, 614, 1280, 720, {0.875f, 377, 91, 525, 538}},
        {"keyboard closed", 600, 450, 1280, 720, {0.875f, 377, 163, 525, 394}},
        {"above 2.5", 460, 264, 8000, 4000, {2.5f, 3425, 1670, 1150, 660}},
        // 2050 / 820 = 2.5 exactly, 0.94 x 2050 / 794 = 2.43 -> 2.375.
        {"just under 2.5", 600, 794, 4000, 2050, {2.375f, 1287, 82, 1425, 1886}},
        {"no window", 460, 264, 0, 0, {0.5f, -115, -66, 230, 132}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // No case expects -1, so a field the function left unwritten would fail.
        OverlayLayout got{-1, -1, -1, -1, -1};
        OverlayFitLayout(c.designW, c.designH, c.windowW, c.windowH, &got);
        // Exact comparison is sound because eighths have exact float values.
        EXPECT_EQ(got.scale, c.want.scale);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.w, c.want.w);
        EXPECT_EQ(got.h, c.want.h);
    }
}

TEST(PainterLayout, ManyWindowsMatchTheModel) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> side(1, 5000);
    const int designs[][2] = {{460, 264}, {600, 614}, {600, 450}, {600, 794}, {640, 388}, {640, 434}};
    std::ostringstream input;
    std::vector<OverlayLayout> mine;
    for (int n = 0; n < 3000; ++n) {
        const auto& d = designs[n % 6];
        // A grid of sizes up to 820 x 1210 first, then any.
        const int ww = n < 64 * 40 ? 1 + n % 64 * 13 : side(rng);
        // The first 64 x 40 = 2560 cases walk the grid, the last 440 are random. Case 100 has
        // width 1 + 36 x 13 = 469 and height 1 + 1 x 31 = 32. The design goes by n % 6, so each
        // grid size is tried with one design.
        const int wh = n < 64 * 40 ? 1 + n / 64 * 31 : side(rng);
        OverlayLayout l{};
        OverlayFitLayout(static_cast<float>(d[0]), static_cast<float>(d[1]), ww, wh, &l);
        mine.push_back(l);
        input << d[0] << " " << d[1] << " " << ww << " " << wh << "\n";
    }
    testenv::ScratchDir dir("vn-painter-fit");
    ASSERT_TRUE(dir.ok());
    const std::string cases = dir / "fit.txt";
    std::ofstream(cases) << input.str();
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/hostcfg/painter_model.py", &model));
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " fit < " + testcmd::Quote(cases));
    ASSERT_TRUE(testcmd::Succeeded(o));
    std::istringstream lines(o.output);
    // The inputs are read again alongside the answers so that a mismatch can name its design and
    // window.
    std::istringstream inputs(input.str());
    size_t n = 0;
    // Stops when either side runs out, which also keeps n within mine if the model prints extra
    // lines.
    for (std::string line, in; std::getline(lines, line) && std::getline(inputs, in); ++n) {
        const OverlayLayout& l = mine[n];
        std::istringstream fields(line);
        double scale = 0;
        OverlayLayout want{};
        fields >> scale >> want.x >> want.y >> want.w >> want.h;
        // A line that does not hold five numbers ends the test here, before its half-read values
        // are compared.
        ASSERT_TRUE(fields) << "the model's line " << line;
        EXPECT_EQ(l.scale, static_cast<float>(scale)) << "design and window " << in;
        EXPECT_EQ(l.x, want.x) << "design and window " << in;
        EXPECT_EQ(l.y, want.y) << "design and window " << in;
        EXPECT_EQ(l.w, want.w) << "design and window " << in;
        EXPECT_EQ(l.h, want.h) << "design and window " << in;
    }
    // Without this, a model that printed little or nothing would pass, since the loop compares
    // only the lines it gets.
    EXPECT_EQ(n, mine.size()) << "the model answered fewer cases";
}

TEST(PainterLayout, EachModeHasItsDesignSize) {
    struct ModeCase {
        const char* what;
        int prompt, screenshot, osk;
        float w, h;
    };
    // The keyboard flag changes the design only together with the screenshot flag: 450 becomes 614
    // there, while the settings stay at 794 whatever the flag says.
    const ModeCase cases[] = {
        {"prompt", 1, 0, 0, 460, 264},
        {"screenshot", 0, 1, 0, 600, 450},
        {"screenshot with the keyboard", 0, 1, 1, 600, 614},
        {"settings", 0, 0, 0, 600, 794},
        {"settings, keyboard flag left over", 0, 0, 1, 600, 794},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        HostOverlayState state{};
        state.prompt = c.prompt;
        state.screenshot = c.screenshot;
        state.osk_open = c.osk;
        for (const auto& [ww, wh] : std::vector<std::pair<int, int>>{{1280, 720}, {3840, 2160}, {100, 100}}) {
            OverlayLayout got{}, want{};
            OverlayComputeStateLayout(&state, ww, wh, &got);
            // The expected layout comes from OverlayFitLayout itself, so this test checks the
            // choice of design and leaves the arithmetic to the tests above. A wrong design shows
            // in the height: in the 100 x 100 window 450 gives 225 and 794 gives 397.
            OverlayFitLayout(c.w, c.h, ww, wh, &want);
            EXPECT_EQ(got.scale, want.scale);
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.w, want.w);
            EXPECT_EQ(got.h, want.h);
        }
    }
}

}  // namespace
