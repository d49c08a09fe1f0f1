// Toasts with an injected clock and presenter: the newest wins and runs four
// seconds from its call, the box's scale, size and place, the cut at 159
// bytes on a character boundary, and what the panel's block does to them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/ui/vn_toast.h"
#include "host/ui/vn_toast_testing.h"
#include "host/ui/vn_ui_raster.h"

namespace {

struct Screen {
    uint64_t now = 1000;
    int win_w = 1280, win_h = 720;
    int font = 1;
    int shows = 0, hides = 0;
    int x = -1, y = -1, w = 0, h = 0;
    float dim = -1;
};
Screen* g_screen = nullptr;

const VnToastOps kFake = {
    [] { return g_screen->now; },
    [] { return g_screen->font; },
    [](int* w, int* h) {
        *w = g_screen->win_w;
        *h = g_screen->win_h;
        return g_screen->win_w > 0 && g_screen->win_h > 0 ? 1 : 0;
    },
    [](const VnSurface* s, int x, int y, float dim) {
        ++g_screen->shows;
        g_screen->x = x;
        g_screen->y = y;
        g_screen->w = s->w;
        g_screen->h = s->h;
        g_screen->dim = dim;
        return 1;
    },
    [] { ++g_screen->hides; },
};

class ToastTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_screen = &screen_;
        vn_toast_recorded_clear();
        vn_toast_set_ops_for_test(&kFake);
    }
    void TearDown() override {
        vn_toast_recorded_clear();
        vn_toast_set_ops_for_test(nullptr);
        g_screen = nullptr;
    }
    static void Tick() { vn_toast_tick(nullptr, nullptr); }

    Screen screen_;
};

TEST_F(ToastTest, TheNewestWinsForFourSecondsFromItsCall) {
    vn_toast("first");
    screen_.now += 1500;
    vn_toast("second");
    Tick();
    EXPECT_EQ(screen_.shows, 1) << "one picture, of the second";
    EXPECT_STREQ(vn_toast_recorded(0), "second");
    EXPECT_EQ(vn_toast_recorded_count(), 2);
    Tick();
    EXPECT_EQ(screen_.shows, 1) << "shown once, not painted again every frame";
    screen_.now += 3999;
    Tick();
    EXPECT_EQ(screen_.hides, 0);
    screen_.now += 1;
    Tick();
    EXPECT_EQ(screen_.hides, 1);
    Tick();
    EXPECT_EQ(screen_.hides, 1);
}

// At 720 pixels the scale is floor(7.02) / 8 = 0.875: the box is ceil(38.5)
// = 39 high at y = 43, centred, its width 60 x scale plus the text's width.
TEST_F(ToastTest, TheBoxFollowsTheWindowsHeight) {
    ASSERT_EQ(vn_ui_font_ready(), 1);
    struct Row {
        int win_w, win_h;
        float scale;
        int box_h, y;
    };
    for (const Row& r : {Row{1280, 720, 0.875f, 39, 43}, Row{3840, 2160, 2.625f, 116, 129},
                         Row{640, 100, 0.5f, 22, 6}}) {
        SCOPED_TRACE(std::to_string(r.win_w) + "x" + std::to_string(r.win_h));
        screen_.win_w = r.win_w;
        screen_.win_h = r.win_h;
        const int shows = screen_.shows;
        vn_toast("Saved");
        Tick();
        ASSERT_EQ(screen_.shows, shows + 1);
        const int box_w = static_cast<int>(std::ceil(60 * r.scale + vn_ui_text_width("Saved", 17 * r.scale)));
        EXPECT_EQ(screen_.w, box_w);
        EXPECT_EQ(screen_.h, r.box_h);
        EXPECT_EQ(screen_.y, r.y);
        EXPECT_EQ(screen_.x, (r.win_w - box_w) / 2);
        EXPECT_EQ(screen_.dim, 0.0f) << "the game is not darkened";
    }
    // Wider than the window: exactly as wide as the window.
    screen_.win_w = 200;
    vn_toast(std::string(150, 'W').c_str());
    Tick();
    EXPECT_EQ(screen_.w, 200);
    EXPECT_EQ(screen_.x, 0);
}

TEST_F(ToastTest, LongTextsAreCutAt159BytesOnACharacterBoundary) {
    vn_toast(std::string(200, 'a').c_str());
    EXPECT_EQ(std::strlen(vn_toast_recorded(0)), 159u);
    // 80 two-byte letters: byte 159 would split the 80th, which goes whole.
    std::string accents;
    for (int i = 0; i < 80; ++i) accents += "\xC3\xA9";
    vn_toast(accents.c_str());
    EXPECT_EQ(std::string(vn_toast_recorded(0)), accents.substr(0, 158));
    // A three-byte letter across the cut.
    const std::string mixed = std::string(158, 'b') + "\xE2\x82\xAC" + "tail";
    vn_toast(mixed.c_str());
    EXPECT_EQ(std::string(vn_toast_recorded(0)), std::string(158, 'b'));
    vn_toast(nullptr);
    EXPECT_STREQ(vn_toast_recorded(0), "");
}

// Nothing is painted without the font or a window; the toast waits for them
// within its four seconds.
TEST_F(ToastTest, WithoutFontOrWindowItWaits) {
    screen_.font = 0;
    vn_toast("later");
    Tick();
    EXPECT_EQ(screen_.shows, 0);
    screen_.font = 1;
    screen_.win_w = 0;
    Tick();
    EXPECT_EQ(screen_.shows, 0);
    screen_.win_w = 1280;
    Tick();
    EXPECT_EQ(screen_.shows, 1);
}

// A toast raised while the panel owns the screen shows when it closes, for
// the rest of its four seconds, and not at all when the panel stayed longer.
TEST_F(ToastTest, APanelHoldsItBackForTheRestOfItsTime) {
    vn_toast("shown");
    Tick();
    ASSERT_EQ(screen_.shows, 1);
    vn_toast_block(1);
    vn_toast("from an action");
    screen_.now += 1000;
    Tick();
    EXPECT_EQ(screen_.shows, 1) << "nothing while blocked";
    vn_toast_block(0);
    Tick();
    EXPECT_EQ(screen_.shows, 2);
    screen_.now += 3000;
    Tick();
    EXPECT_EQ(screen_.hides, 1);

    vn_toast_block(1);
    vn_toast("too late");
    screen_.now += 5000;
    vn_toast_block(0);
    Tick();
    EXPECT_EQ(screen_.shows, 2);
    EXPECT_EQ(screen_.hides, 1) << "never shown, so nothing to hide";
}

}  // namespace
