// The dialogue textboxes' two hooks through the mod host's dispatch: the
// frame hook before any box is drawn, and the page hook at each page lookup
// with the message block, its length and the message a handler may replace.
#include <gtest/gtest.h>

#include <vector>

#include "../draw/textbox_fixture.h"
#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_hooks_testing.h"

namespace textboxtest {
namespace {

struct Seen {
    int frames = 0;
    std::vector<VnHookTextPage> pages;
    std::vector<uint8_t*> found;  // the message each lookup found
    uint8_t* replacement = nullptr;
    bool open_in_frame_hook = false;
};
Seen* g_seen = nullptr;

int OnFrame(void* payload, void*) {
    EXPECT_EQ(payload, nullptr);
    ++g_seen->frames;
    if (g_seen->open_in_frame_hook) {
        // A mod takes a free entry for a box of its own.
        TextboxEntry& e = g_TextboxEntries[3];
        e = {};
        e.state = 1;
        e.page_id = 2;
        g_seen->open_in_frame_hook = false;
    }
    return 1;
}

int OnPage(void* payload, void*) {
    auto* p = static_cast<VnHookTextPage*>(payload);
    g_seen->pages.push_back(*p);
    g_seen->found.push_back(*p->message);
    if (g_seen->replacement) *p->message = g_seen->replacement;
    return 1;
}

class TextboxHooks : public TextboxTest {
protected:
    void SetUp() override {
        TextboxTest::SetUp();
        g_seen = &seen_;
        vn_hooks_reset();
        ASSERT_EQ(vn_hook_add(VN_HOOK_TEXTBOXES, OnFrame, nullptr, 0, "vn_test"), 0);
        ASSERT_EQ(vn_hook_add(VN_HOOK_TEXT_PAGE, OnPage, nullptr, 0, "vn_test"), 0);
        vn_hooks_activate();
    }
    void TearDown() override {
        vn_hooks_reset();
        g_seen = nullptr;
        TextboxTest::TearDown();
    }
    gamedouble::GameDouble game_;
    Seen seen_;
};

TEST_F(TextboxHooks, TheFrameHookRunsEveryFrameBeforeAnyBoxIsDrawn) {
    Reset(Block({{1, T("A") + kEnd}, {2, T("B") + kEnd}}));
    EXPECT_EQ(Frame().text, "");
    g_ActiveDrawSlot = 2;
    Frame();
    g_ActiveDrawSlot = 0;
    EXPECT_EQ(seen_.frames, 2) << "also with nothing open and no draw slot";
    Render_SetupColorTable(1, 0, nullptr);
    seen_.open_in_frame_hook = true;
    EXPECT_EQ(Frame().text, "AB") << "the mod's box is drawn in the frame it opened it";
    EXPECT_EQ(g_TextboxEntries[3].state, 2);
    EXPECT_EQ(seen_.frames, 3);
}

TEST_F(TextboxHooks, ThePageHookSeesTheBlockItsLengthAndTheMessageFound) {
    const Bytes block = Block({{1, T("A") + kEnd}, {0x85, T("B") + kEnd}});
    Reset(block);
    Render_SetupColorTable(static_cast<int16_t>(0xFF85), 0, nullptr);
    EXPECT_EQ(Frame().text, "B");
    Frame();
    ASSERT_EQ(seen_.pages.size(), 1u) << "only at the lookup";
    EXPECT_EQ(seen_.pages[0].bank, memory_.data());
    EXPECT_EQ(seen_.pages[0].page, 0xFF85u);
    EXPECT_EQ(seen_.pages[0].bank_bytes, block.size());
    EXPECT_EQ(seen_.pages[0].message, &g_TextboxEntries[0].message);
    EXPECT_EQ(seen_.found[0], memory_.data() + 7) << "behind FF FE 85";
}

// A handler's message replaces the page, also one the block does not hold;
// its text is read to its own end mark.
TEST_F(TextboxHooks, AHandlersMessageReplacesThePage) {
    Bytes own = T("XY") + kWait + T("Z") + kEnd;
    seen_.replacement = own.data();
    for (int page : {1, 9}) {
        Reset(Block({{1, T("A") + kEnd}}));
        Render_SetupColorTable(page, 0, nullptr);
        EXPECT_EQ(Frame().text, "XY") << page;
        EXPECT_EQ(Frame(kConfirm).text, "XY") << page;
        EXPECT_EQ(Frame().text, "Z") << page;
        EXPECT_EQ(g_TextboxEntries[0].state, 2) << page;
        EXPECT_EQ(seen_.found.back(), page == 1 ? memory_.data() + 3 : nullptr) << page;
    }
}

}  // namespace
}  // namespace textboxtest
