// The nodes drawn into the page's overlay: the rectangle rebuilt from the
// picture, what is drawn when, no trail after a move, transparent words, and
// nodes placed anywhere by the disc's presets kept to the screen and the
// overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "title_fixture.h"

namespace {

// Draws into the real screen buffers, which are globals with an overlay and a dirty box for each
// page. The overlay box is what the latest redraw rebuilt; the dirty box is what the nodes covered
// then, kept for the page's next turn.
class TitleRedraw : public ::testing::Test {
protected:
    void SetUp() override {
        loaded_ = title_.Build();
        ASSERT_EQ(MenuCard_ValidateTitleData(loaded_), 1);
        MenuCard_ResetImageNodes();
        // Dirty boxes left by an earlier test would be joined into the first box drawn here and
        // make it too large.
        for (MemcardScreenBuffer& b : g_MemcardScreenStorage) {
            b.overlay = RECT{0, 0, 0, 0};
            b.dirty = RECT{0, 0, 0, 0};
        }
        Page(0);
    }
    void TearDown() override { g_MemcardCurrentScreen = nullptr; }

    // The page number and the current buffer have to change together, as they are two globals
    // describing the same page.
    static void Page(int page) {
        g_MemcardScreenPage = page;
        g_MemcardCurrentScreen = g_MemcardScreenBuffers[page];
    }

    // A resting node of `kind` at (x, y), fully lit, no stepper.
    static MemcardImageNode* Resting(int32_t kind, int16_t x, int16_t y) {
        // Needs a free node in the pool. The node is pending like any other new one, so a frame
        // end must come before a redraw shows it.
        MemcardImageNode* n = MenuCard_CreateImageNode(kind);
        n->draw = nullptr;
        n->x = x;
        n->y = y;
        n->intensity = 256;
        return n;
    }

    // The overlay's colour byte at screen (x, y), channel c.
    static uint8_t At(int x, int y, int c) {
        // The overlay is packed three bytes to a pixel with rows of exactly `r.w` pixels, counted
        // from the box's own corner. With a box at (8, 30), channel 0 of screen pixel (10, 30) is
        // byte (0 + 2) x 3 = 6.
        const RECT& r = g_MemcardCurrentScreen->overlay;
        EXPECT_TRUE(x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) << x << "," << y;
        return g_MemcardCurrentScreen->overlayImage[(size_t(y - r.y) * size_t(r.w) + size_t(x - r.x)) * 3 + size_t(c)];
    }
    uint8_t Picture(int x, int y, int c) {
        // The picture starts at screen row kTitlePictureTop, so y must not be less than that: the
        // unsigned subtraction would wrap round.
        return title_.Pixels(0)[(size_t(y - kTitlePictureTop) * kTitlePictureWidth + size_t(x)) * 3 + size_t(c)];
    }

    vntest::TitleFixture title_;
    size_t loaded_ = 0;
};

TEST_F(TitleRedraw, ANodeMadeThisFrameIsDrawnFromTheNextFrame) {
    MemcardImageNode* n = MenuCard_CreateImageNode(3);
    MenuCard_RedrawImageNodes();
    // A width of 0 stands for nothing drawn.
    EXPECT_EQ(g_MemcardCurrentScreen->overlay.w, 0);
    EXPECT_EQ(n->stepY, -16);  // not stepped either
    MenuCard_FinishImageNodeFrame();
    MenuCard_RedrawImageNodes();
    const RECT& r = g_MemcardCurrentScreen->overlay;
    EXPECT_EQ(r.x, 124);
    EXPECT_EQ(r.y, 144);  // stepped first: 160 - 16
    EXPECT_EQ(r.w, 72);
    EXPECT_EQ(r.h, 12);
    EXPECT_EQ(g_MemcardCurrentScreen->dirty.y, 144);
}

TEST_F(TitleRedraw, TheBoxIsTheNodesAfterSteppingWithThePagesLastTurn) {
    Resting(7, 104, 160);
    MemcardImageNode* row = MenuCard_CreateImageNode(3);
    MenuCard_FinishImageNodeFrame();
    g_MemcardCurrentScreen->dirty = RECT{10, 30, 20, 10};
    // The row is stepped to y 144 first and the boxes are joined after that. With the dirty box,
    // columns 10 to 196 become 8 to 196 and rows run from 30 to 172, so the overlay is 188 x 142.
    MenuCard_RedrawImageNodes();
    const RECT& r = g_MemcardCurrentScreen->overlay;
    EXPECT_EQ(r.x, 8);  // the dirty box's 10, on 4-pixel columns
    EXPECT_EQ(r.y, 30);
    EXPECT_EQ(r.w, 124 + 72 - 8);
    EXPECT_EQ(r.h, 172 - 30);
    // The new dirty box holds the nodes alone. If the old one were carried along, the box could
    // grow from frame to frame and never shrink.
    const RECT& d = g_MemcardCurrentScreen->dirty;
    EXPECT_EQ(d.x, 104);
    EXPECT_EQ(d.y, row->y);
    EXPECT_EQ(d.w, 124 + 72 - 104);
    EXPECT_EQ(d.h, 172 - 144);
    // Outside the nodes the box is the picture.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(At(10, 30, c), Picture(10, 30, c));
        EXPECT_EQ(At(150, 39, c), Picture(150, 39, c));
    }
}

TEST_F(TitleRedraw, AMovedNodeLeavesNoTrailTwoFramesLater) {
    MemcardImageNode* cursor = Resting(7, 104, 160);
    MenuCard_FinishImageNodeFrame();
    // Both pages are drawn once with the cursor at its old place, so that each one has something
    // to erase after the move.
    for (int page : {0, 1}) {
        Page(page);
        MenuCard_RedrawImageNodes();
    }
    cursor->y = 180;  // down one row
    for (int page : {0, 1}) {
        Page(page);
        MenuCard_RedrawImageNodes();
        // Each page joins the place it drew last, rows 160 to 172, with the new one, 180 to 192:
        // 32 rows from 160. The old place is repainted from the picture because it lies inside
        // this box.
        const RECT& r = g_MemcardCurrentScreen->overlay;
        EXPECT_EQ(r.y, 160);
        EXPECT_EQ(r.h, 32);
        for (int y = 160; y < 172; ++y)
            for (int x = 104; x < 116; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(At(x, y, c), Picture(x, y, c)) << x << "," << y;
        int drawn = 0;
        for (int y = 180; y < 192; ++y)
            for (int x = 104; x < 116; ++x)
                for (int c = 0; c < 3; ++c) drawn += At(x, y, c) != Picture(x, y, c);
        // Without this the test would pass if the cursor had vanished altogether.
        EXPECT_GT(drawn, 50);
    }
    // The page after: only the new place.
    Page(0);
    MenuCard_RedrawImageNodes();
    EXPECT_EQ(g_MemcardCurrentScreen->overlay.y, 180);
    EXPECT_EQ(g_MemcardCurrentScreen->overlay.h, 12);
}

TEST_F(TitleRedraw, ZeroWordsAreTransparentEvenFullyLit) {
    Resting(3, 124, 160);
    MenuCard_FinishImageNodeFrame();
    MenuCard_RedrawImageNodes();
    const uint8_t* px = title_.Pixels(3);
    int zero_words = 0, lit = 0;
    for (int row = 0; row < 12; ++row) {
        // A row is 72 x 3 = 216 bytes or 54 words, and transparency is decided by word, not by
        // pixel. Words cross pixel borders: byte 0 of word 1 is k = 4, which is channel 1 of the
        // pixel at x 125.
        for (int w = 0; w < 72 * 3 / 4; ++w) {
            const uint8_t* word = px + (row * 54 + w) * 4;
            const bool zero = word[0] == 0 && word[1] == 0 && word[2] == 0 && word[3] == 0;
            zero_words += zero;
            for (int b = 0; b < 4; ++b) {
                const int k = w * 4 + b, x = 124 + k / 3, y = 160 + row, c = k % 3;
                // Outside a zero word the brighter of the two bytes shows, so a single zero byte
                // there also leaves the picture as it was.
                const uint8_t want = zero ? Picture(x, y, c) : std::max(Picture(x, y, c), word[b]);
                ASSERT_EQ(At(x, y, c), want) << x << "," << y;
                lit += !zero && word[b] > Picture(x, y, c);
            }
        }
    }
    // Makes sure the image holds both kinds of word; otherwise the loop above would prove only
    // half of the rule.
    EXPECT_GT(zero_words, 20);
    EXPECT_GT(lit, 100);
}

// The nodes' rows are stepped in whole words: with one node off the 4-pixel
// columns every later node's rows used to slide two bytes a row.
TEST_F(TitleRedraw, NodesOffTheFourPixelColumnsDrawStraight) {
    Resting(7, 102, 160);  // box from column 102
    Resting(3, 127, 180);
    MenuCard_FinishImageNodeFrame();
    MenuCard_RedrawImageNodes();
    const RECT& r = g_MemcardCurrentScreen->overlay;
    // The nodes cover columns 102 to 199, which are widened to 100 to 200.
    EXPECT_EQ(r.x % 4, 0);
    EXPECT_EQ(r.w % 4, 0);
    for (const auto& [kind, x0, y0, w, h] : {std::tuple{7, 102, 160, 12, 12}, std::tuple{3, 127, 180, 72, 12}}) {
        const uint8_t* px = title_.Pixels(kind);
        for (int row = 0; row < h; ++row) {
            for (int k = 0; k < w * 3; ++k) {
                // Words are counted from the start of the image's row and not from the screen
                // column, so moving a node must not change which bytes are transparent. Byte 6,
                // for one, belongs to the word of bytes 4 to 7.
                const uint8_t* word = px + size_t(row * w * 3 + k / 4 * 4);
                const bool zero = word[0] == 0 && word[1] == 0 && word[2] == 0 && word[3] == 0;
                const int x = x0 + k / 3, y = y0 + row, c = k % 3;
                const uint8_t b = px[row * w * 3 + k];
                ASSERT_EQ(At(x, y, c), zero ? Picture(x, y, c) : std::max(Picture(x, y, c), b))
                    << "kind " << kind << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(TitleRedraw, AnImageOnAnOddByteDrawsTheSame) {
    Resting(7, 104, 160);
    MenuCard_FinishImageNodeFrame();
    MenuCard_RedrawImageNodes();
    // A copy, because the second drawing goes into the same overlay. The cursor spans columns 104
    // to 116, both multiples of four, so the box is the node itself and holds 432 bytes.
    const std::vector<uint8_t> aligned(g_MemcardCurrentScreen->overlayImage,
                                       g_MemcardCurrentScreen->overlayImage + 12 * 12 * 3);
    // The cursor's image moved three bytes past the logo's end.
    using F = vntest::TitleFixture;
    // Header and pixels move together, since the pixels are read from right behind the header. The
    // new offset counts only after the data has been checked again.
    std::memmove(title_.Image(8) + F::kLogoBytes + 3, title_.Image(7), sizeof(MemcardImage) + 12 * 12 * 3);
    title_.SetOffset(7, title_.Offset(8) + int32_t(F::kLogoBytes) + 3);
    ASSERT_EQ(MenuCard_ValidateTitleData(loaded_), 1);
    MenuCard_ResetImageNodes();
    g_MemcardCurrentScreen->dirty = RECT{0, 0, 0, 0};
    MemcardImageNode* n = Resting(7, 104, 160);
    // Proves that the image really lies on an odd address; on an even one the comparison below
    // would say nothing new.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(n->image) % 2, 1u);
    EXPECT_EQ(n->width, 12);
    MenuCard_FinishImageNodeFrame();
    MenuCard_RedrawImageNodes();
    EXPECT_EQ(std::memcmp(g_MemcardCurrentScreen->overlayImage, aligned.data(), aligned.size()), 0);
}

TEST_F(TitleRedraw, WithoutAPictureTheBoxIsRebuiltBlack) {
    title_.SetImageSize(0, 478, 204);
    ASSERT_EQ(MenuCard_ValidateTitleData(loaded_), 0);
    MemcardImageNode* n = Resting(7, 104, 160);
    n->intensity = 0;
    MenuCard_FinishImageNodeFrame();
    // The fill covers the 432 bytes checked below, so a zero there must have been written by the
    // redraw. The node is dark and adds nothing of its own.
    std::memset(g_MemcardCurrentScreen->overlayImage, 0x55, 1000);
    MenuCard_RedrawImageNodes();
    for (int i = 0; i < 12 * 12 * 3; ++i) ASSERT_EQ(g_MemcardCurrentScreen->overlayImage[i], 0) << i;
}

TEST_F(TitleRedraw, PresetsFromTheDiscFarOutsideKeepTheOverlayOnTheScreen) {
    const MemcardImagePreset presets[][8] = {
        {{}, {-32768, -32768, -8}, {32767, 32767, 0}, {320, 224, 0}, {-72, 0, 0}, {0, 300, 0}, {-200000, 9, 0}, {319, 223, 0}},
        {{}, {250, 210, -8}, {300, -10, 0}, {-30, 10, 0}, {310, 219, 0}, {100000, 100000, 0}, {280, 200, 0}, {-11, 215, 0}},
    };
    for (const auto& set : presets) {
        // Entry 0 of each set is a filler that keeps the index equal to the image number.
        for (int i = 1; i <= 7; ++i) title_.SetPreset(i, set[i].x, set[i].y, set[i].parameter);
        MenuCard_ResetImageNodes();
        MemcardImageNode* line = MenuCard_CreateImageNode(1);
        line->field14 = [](MemcardImageNode*) { MenuCard_CreateFadeImageNode(); };
        MenuCard_CreateImageGroup();
        MenuCard_FinishImageNodeFrame();
        for (int frame = 0; frame < 60; ++frame) {
            Page(frame & 1);
            // Starts the EX row unrolling and node 4 fading in halfway, so the limits are also
            // tested while a row changes its height and place.
            if (frame == 30) {
                for (MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next) {
                    if (n->kind == 6) {
                        n->targetY = 20;
                        n->stepY = 1;
                    }
                    if (n->kind == 4) n->targetY = 16;
                }
            }
            MenuCard_RedrawImageNodes();
            const RECT& r = g_MemcardCurrentScreen->overlay;
            ASSERT_GE(r.x, 0);
            ASSERT_GE(r.y, 20);
            ASSERT_LE(r.x + r.w, 320);
            ASSERT_LE(r.y + r.h, 224);
            // Lying on the screen is not enough: a box of 320 x 204 would need 195840 bytes, more
            // than the overlay holds.
            ASSERT_LE(size_t(r.w) * size_t(r.h) * 3, kMemcardOverlayBytes);
            MenuCard_FinishImageNodeFrame();
        }
    }
}

// A node drawn alone over a black screen (no usable picture): its pixels,
// row by row, as the overlay shows them for a node fully inside.
struct Drawn {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

class TitleClip : public TitleRedraw {
protected:
    void SetUp() override {
        TitleRedraw::SetUp();
        // Has to follow the base SetUp, which builds the data afresh and asserts that all of it is
        // usable.
        title_.SetImageSize(0, 478, 204);  // black background: what a node draws is position-free
        ASSERT_EQ(MenuCard_ValidateTitleData(loaded_), 0);
    }

    // Draws one node of `kind` at (x, y) (for the EX row, progress p placed
    // as the stepper places it) and returns it.
    static MemcardImageNode* DrawAlone(int32_t kind, int32_t x, int32_t y, int32_t p) {
        MenuCard_ResetImageNodes();
        // Keeps the previous drawing out of the box, so that the overlay shows this node alone and
        // is empty when the node is off the screen.
        g_MemcardCurrentScreen->dirty = RECT{0, 0, 0, 0};
        MemcardImageNode* n = Resting(kind, int16_t(x), int16_t(y));
        // Resting took the stepper away, so progress and height are set by hand: p 30 gives height
        // 54, and anything above 60 gives 24. The place stays the one asked for and does not
        // follow p.
        if (kind == 6) {
            n->update = MenuCard_BlendRotatedImage;
            n->targetY = p;
            n->height = int16_t(p > 60 ? 24 : 84 - p);
        }
        MenuCard_FinishImageNodeFrame();
        MenuCard_RedrawImageNodes();
        return n;
    }
    static Drawn Reference(int32_t kind, int32_t p) {
        // The whole node is on the screen here and 100 is a multiple of four. The checks below
        // confirm that the box has no extra columns, so the overlay can be copied as the node's
        // own rows.
        MemcardImageNode* n = DrawAlone(kind, 100, 60, p);
        const RECT& r = g_MemcardCurrentScreen->overlay;
        EXPECT_EQ(r.x, 100);
        EXPECT_EQ(r.y, 60);
        EXPECT_EQ(r.w, n->width);
        EXPECT_EQ(r.h, n->height);
        Drawn d{n->width, n->height, {}};
        d.rgb.assign(g_MemcardCurrentScreen->overlayImage,
                     g_MemcardCurrentScreen->overlayImage + size_t(d.width) * size_t(d.height) * 3);
        return d;
    }
};

TEST_F(TitleClip, NodesAnywhereDrawOnlyTheirPartOnTheScreen) {
    struct Kind {
        int32_t kind, p;
    };
    const Kind kinds[] = {{1, 0}, {6, 30}, {6, 61}, {6, 84}};
    for (const Kind& k : kinds) {
        const Drawn ref = Reference(k.kind, k.p);
        ASSERT_GT(std::count_if(ref.rgb.begin(), ref.rgb.end(), [](uint8_t b) { return b != 0; }), 1000);
        const int w = ref.width, h = ref.height;
        // Covers the corners, each edge crossed, a single pixel left, nodes just outside and the
        // ends of the 16-bit range. At (-w + 1, 20 - h + 1) only the pixel at (0, 20) is visible.
        const std::pair<int32_t, int32_t> places[] = {
            {0, 20},          {320 - w, 224 - h}, {-10, 100},          {300, 100},      {100, 10},
            {100, 215},       {-w + 1, 20 - h + 1}, {319, 223},       {-w, 100},       {320, 100},
            {100, 224},       {100, 20 - h},      {32000, 100},        {100, 32000},    {-32768, -32768},
            {32767, 32767},   {-30000, 100},      {100, -30000},       {250, -5},       {-3, 200},
        };
        for (auto [x, y] : places) {
            SCOPED_TRACE("kind " + std::to_string(k.kind) + " p " + std::to_string(k.p) + " at " +
                         std::to_string(x) + "," + std::to_string(y));
            DrawAlone(k.kind, x, y, k.p);
            const RECT& r = g_MemcardCurrentScreen->overlay;
            // The sums are made in 64 bits, as 32767 plus a width no longer fits the 16 bits of a
            // node's place.
            const int64_t vx0 = std::max<int64_t>(x, 0), vx1 = std::min<int64_t>(int64_t(x) + w, 320);
            const int64_t vy0 = std::max<int64_t>(y, 20), vy1 = std::min<int64_t>(int64_t(y) + h, 224);
            if (vx1 <= vx0 || vy1 <= vy0) {
                EXPECT_EQ(r.w, 0);
                continue;
            }
            // On 4-pixel columns.
            ASSERT_EQ(r.x, vx0 & ~3);
            ASSERT_EQ(r.y, vy0);
            ASSERT_EQ(r.x + r.w, (vx1 + 3) & ~3);
            ASSERT_EQ(r.y + r.h, vy1);
            for (int64_t sy = vy0; sy < vy1; ++sy)
                for (int64_t sx = vx0; sx < vx1; ++sx)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(At(int(sx), int(sy), c),
                                  ref.rgb[(size_t(sy - y) * size_t(w) + size_t(sx - x)) * 3 + size_t(c)])
                            << sx << "," << sy;
        }
    }
}

TEST_F(TitleClip, TheBoxKeepsToWhatTheOverlayHolds) {
    // Image 3 pointed at the picture: a 320 x 204 node, more than the
    // overlay's 81920 bytes.
    title_.SetImageSize(0, 480, 204);
    title_.SetOffset(3, title_.Offset(0));
    ASSERT_EQ(MenuCard_ValidateTitleData(loaded_), 1);
    for (int page : {0, 1}) {
        Page(page);
        MemcardImageNode* n = DrawAlone(3, 0, 20, 0);
        ASSERT_EQ(n->width, 320);
        const RECT& r = g_MemcardCurrentScreen->overlay;
        EXPECT_EQ(r.w, 320);
        EXPECT_EQ(r.y, 20);
        // A row takes 320 x 3 = 960 bytes, so 81920 bytes hold 85 whole rows. The box keeps its
        // top at 20 and loses the node's lower rows.
        EXPECT_EQ(size_t(r.h), kMemcardOverlayBytes / 960);
        // Lit over itself: the overlay is the picture.
        EXPECT_EQ(std::memcmp(g_MemcardCurrentScreen->overlayImage, title_.Pixels(0), size_t(r.h) * 960), 0);
    }
}

}  // namespace
