// The title scene on its real code: the title data of the fixture in the load
// buffer, the cards as folders of a scratch home (a pulled card through the
// card layer's seam), the pads as the field reads them, vertical blanks on
// the simulated clock and the graphics library's operations recorded through
// its table. Each run is driven from the title's per-frame hook.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "field/harness.h"
#include "field/pad_map.h"
#include "libetc/libetc.h"
#include "memcard/card_fixture.h"
#include "menu/input_queue.h"
#include "menu_memcard/title_screen.h"
#include "menu_memcard/video_playback.h"
#include "libpress/libpress.h"
#include "command_fixture.h"
#include "mods_fake.h"
#include "movie/movie_disc.h"
#include "pacing_fake.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/video_settings.h"
#include "save/save.h"
#include "time/game_time.h"
#include "title_fixture.h"

namespace {

// ---- What the graphics library was asked to do ---------------------------------

struct Sprite {
    // The one level that red, green and blue share; Chain checks that the three agree before it
    // keeps r0.
    int grey;
    int x, y, w, h;
};

// Filled by the functions below through g_gpu, in the order the operations ran. A test that looks
// at one stretch of a run notes a vector's size first, or clears the vector between runs.
struct GpuRecord {
    std::vector<RECT> clears;
    std::vector<RECT> loads;
    std::vector<std::array<int, 6>> moves;  // from x, y, w, h, to x, y
    std::vector<std::vector<Sprite>> draws;  // the sprites of each ordering table drawn
    std::vector<uint32_t> controls;
};
// The library's table holds plain function pointers with no room for a context, so the recorders
// reach the running test's record through this global. SetUp points it at the fixture's gpu_ and
// TearDown sets it back to null.
GpuRecord* g_gpu = nullptr;

// Both queue entries run the operation at once instead of storing it, so the record is in call
// order and is complete when the call returns.
int RunNow3(GpuQueueOp exec, uintptr_t p1, uintptr_t p2) { return exec(p1, p2); }
int RunNow(GpuQueueOp exec, uintptr_t p1, int, uintptr_t p2) { return exec(p1, p2); }
int Clear(uintptr_t rect, uintptr_t) {
    // The rectangle is copied by value, so the record does not depend on how long the caller keeps
    // its own.
    g_gpu->clears.push_back(*reinterpret_cast<const RECT*>(rect));
    return 0;
}
int Load(uintptr_t rect, uintptr_t) {
    // Only the target rectangle is kept. The pixels are the ignored second argument, so tests
    // judge an upload by its place and size.
    g_gpu->loads.push_back(*reinterpret_cast<const RECT*>(rect));
    return 0;
}
// A chain of packets: a move, or an ordering table whose sprites are kept.
int Chain(uintptr_t packet, uintptr_t) {
    // The command byte of a packet lies at byte 19 here: 0x80 is a copy within video memory, 0x64
    // a textured sprite of free size. A tag of length 0 carries no command and must not be read
    // that far.
    const auto* head = reinterpret_cast<const uint8_t*>(packet);
    if (reinterpret_cast<const P_TAG*>(packet)->len != 0 && head[19] == 0x80) {
        // The words start at byte 16, so words[0] holds the command byte. words[1] is the source
        // corner, words[2] the target corner and words[3] the size, each with its first value in
        // the low 16 bits and its second in the next 16.
        const auto* words = reinterpret_cast<const uint64_t*>(packet) + 2;
        const auto lo = [](uint64_t w) { return int(int16_t(w & 0xFFFF)); };
        const auto hi = [](uint64_t w) { return int(int16_t((w >> 16) & 0xFFFF)); };
        // The record's order is source, size, target, which is why words[3] comes before words[2].
        // A low half of 0x00000140 reads as 320, 0.
        g_gpu->moves.push_back({lo(words[1]), hi(words[1]), lo(words[3]), hi(words[3]), lo(words[2]), hi(words[2])});
        return 0;
    }
    std::vector<Sprite> sprites;
    // Follows the links from the table's head. Entries of length 0 are bare links and are stepped
    // over; the end mark is tested after the packet is looked at, so the last packet counts too.
    for (const auto* p = reinterpret_cast<const P_TAG*>(packet);;) {
        if (p->len != 0 && reinterpret_cast<const uint8_t*>(p)[19] == 0x64) {
            const auto* s = reinterpret_cast<const SPRT*>(p);
            EXPECT_TRUE(s->r0 == s->g0 && s->g0 == s->b0) << "a grey level";
            sprites.push_back({s->r0, s->x0, s->y0, s->w, s->h});
        }
        if (p->addr == LUMO_OT_END) break;
        // addr is widened to a host pointer, so the chain can be walked only because the real
        // lumo_otc links the table; see SetUp.
        p = reinterpret_cast<const P_TAG*>(uintptr_t(p->addr));
    }
    // A table without sprites leaves no entry, so the size of draws is the number of tables that
    // showed a sprite. The logo tests count their 480 frames this way.
    if (!sprites.empty()) g_gpu->draws.push_back(sprites);
    return 0;
}
// This and the stubs below fill table slots whose work these tests do not look at. Each answers 0,
// apart from Control, which keeps the word.
int Nothing(uintptr_t, uintptr_t) { return 0; }
void Control(uint32_t word) { g_gpu->controls.push_back(word); }
int Zero() { return 0; }
int ZeroN(int) { return 0; }
uint32_t NoStatus() { return 0; }
int NoCwb(const void*, int) { return 0; }

// RECT is a plain C struct without a comparison of its own, so the four fields are compared one by
// one.
bool Same(const RECT& a, const RECT& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// ---- Pads ----------------------------------------------------------------------------

// Menu status bits the title reads.
constexpr uint32_t kStart = kMenuPadStart, kCircle = kMenuPadConfirm, kUp = kMenuPadUp, kDown = kMenuPadDown,
                   kTriangle = kMenuPadTriangle;

// The frame-order buttons that give `menu` through the field's real pad
// mapping (found by trying every button once).
uint16_t FrameButtonsFor(uint32_t menu) {
    // Stays 0 for a bit that no button gives; SetUp asserts that this happened for none of the
    // five.
    uint16_t buttons = 0;
    for (uint32_t bit : {kStart, kCircle, kUp, kDown, kTriangle}) {
        if ((menu & bit) == 0) continue;
        for (int b = 0; b < 16; ++b) {
            g_PadPackets[0].header = kPadHeaderDigital;
            // Pad packets are active low, a cleared bit being a pressed button. For b = 3 the word
            // is 0xFFF7, button 3 alone.
            g_PadPackets[0].buttons = uint16_t(~(1u << b));
            Field_HandleStateTransition();
            // Asks for exactly this bit, so a button that maps to several menu bits at once is
            // passed over.
            if (Draw_RemapStatusFlags() == bit) {
                buttons = uint16_t(buttons | (1u << b));
                break;
            }
        }
    }
    // Releases the last button tried and runs the pad read once more, so the search leaves no
    // button down for the title to see.
    g_PadPackets[0].buttons = 0xFFFF;
    Field_HandleStateTransition();
    return buttons;
}

// A copy of the values, which stays as it was when the node moves on. stepper tells whether the
// node still has a draw function attached.
struct NodeView {
    int kind, y, intensity, target, step;
    bool stepper;
};

// Keeps the order of the active list. The trace test builds its expected lines from it, so that
// order matters.
std::vector<NodeView> ActiveNodes() {
    std::vector<NodeView> out;
    for (const MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next)
        out.push_back({n->kind, n->y, n->intensity, n->targetY, n->stepY, n->draw != nullptr});
    return out;
}

// Gives the first active node of a kind, or null. The tests use kind 1 as the title line, 2 the
// prompt, 4 the continue row, 5 the list's end, 6 the EX row and 7 the cursor. The list outlives
// the title's return, so some tests look nodes up after Run.
const MemcardImageNode* Node(int kind) {
    for (const MemcardImageNode* n = g_MemcardActiveNodeHead; n != nullptr; n = n->next)
        if (n->kind == kind) return n;
    return nullptr;
}

// A run that does not end within its budget of frames stops here.
struct RunBudgetSpent {};

// Run enters the title's own loop, which calls Hook once a frame; Hook counts the frame and passes
// it to per_frame_. That function looks at the nodes, sets the buttons for the next pad read with
// Hold and may write 1 to the flag to end the title with result 2. Counters are members, so a test
// that runs the title several times sets them back between runs.
class TitleScreenTest : public cardtest::CardTest {
protected:
    void SetUp() override {
        CardTest::SetUp();
        fakes::FakeClock::Reset();
        // The table is global to the process, so its whole content is kept here and put back in
        // TearDown.
        saved_gpu_ = _gpucb;
        g_gpu = &gpu_;
        _gpucb.addque = RunNow3;
        _gpucb.addque2 = RunNow;
        _gpucb.clr = Clear;
        _gpucb.ctl = Control;
        _gpucb.cwb = NoCwb;
        // Moves and ordering tables both arrive through this slot; Chain tells them apart by the
        // command byte.
        _gpucb.cwc = Chain;
        _gpucb.drs = Nothing;
        _gpucb.dws = Load;
        _gpucb.exeque = Zero;
        _gpucb.getctl = ZeroN;
        _gpucb.otc = lumo_otc;  // tables are really linked: the logo's is walked
        _gpucb.param = ZeroN;
        _gpucb.reset = ZeroN;
        _gpucb.status = NoStatus;
        _gpucb.sync = ZeroN;
        // The two table entries and the base address belong to global data that other tests may
        // use; LoadedSectors overwrites all three.
        kept_sectors_[0] = g_VnImageSectorTable[70];
        kept_sectors_[1] = g_VnImageSectorTable[71];
        kept_base_ = g_GameState.vn_image_base_lba;
        // Build puts the title data in place and returns its size in bytes, which is then
        // announced in sectors of 2048 bytes. The offsets used by the bad-data test are measured
        // against the same size.
        loaded_ = title_.Build();
        LoadedSectors(uint32_t(loaded_ / 2048));
        g_GameState.display_list_modes = 0;
        g_GameState.scene_audio.movie_active = 0;
        g_GameState.scene_audio.movie_frame = 0;
        // With the logo marked as not yet played, the first Run of a test shows its 480 frames
        // before the first title hook. Later runs in the same test skip it unless the test clears
        // this again.
        g_LogoFadePlayed = 0;
        g_MemcardPrevPad = 0;
        // With the host off and no pad events scheduled, the title writes no trace lines; the
        // trace tests turn both on.
        g_BootHostActive = 0;
        g_BootHostPadEventCount = 0;
        g_BootHostButtons = 0;
        Draw_SetPresentImage(nullptr);
        Boot_BuildRenderFlagTable();
        // Hold works from these five words, so they must be found before its first use at the end
        // of SetUp.
        start_ = FrameButtonsFor(kStart);
        circle_ = FrameButtonsFor(kCircle);
        up_ = FrameButtonsFor(kUp);
        down_ = FrameButtonsFor(kDown);
        triangle_ = FrameButtonsFor(kTriangle);
        // A word of 0 would make Hold press nothing and let the driven tests run into their
        // budget, so a missing mapping stops the test here.
        ASSERT_TRUE(start_ && circle_ && up_ && down_ && triangle_) << "every button the title reads is mapped";
        Hold(0);
        // The hook is attached last, after the pad mapping has been tried out, so only calls made
        // after the setup count against the budgets.
        mods_.other = [this](int32_t id, void* payload) { return Hook(id, payload); };
    }
    void TearDown() override {
        // The table goes back before g_gpu becomes null, so no recording function can be called
        // through it without a record to write to.
        _gpucb = saved_gpu_;
        g_gpu = nullptr;
        g_VnImageSectorTable[70] = kept_sectors_[0];
        g_VnImageSectorTable[71] = kept_sectors_[1];
        g_GameState.vn_image_base_lba = kept_base_;
        g_GameState.display_list_modes = 0;
        g_BootHostActive = 0;
        g_BootHostPadEventCount = 0;
        g_BootHostPadEvents = nullptr;
        g_BootHostButtons = 0;
        g_PadPackets[0].buttons = 0xFFFF;
        // The widescreen test leaves the mode on and its blank callback in place; both are taken
        // back for whichever test runs next.
        Lumo_VideoSetWidescreen(0);
        Lumo_SetVSyncCb(nullptr);
        CardTest::TearDown();
    }

    // The entries are 1000 and 1000 + count, so their difference is the number of sectors: 50
    // sectors give 1000 and 1050. Entries have 16 bits, so count must not exceed 64535.
    static void LoadedSectors(uint32_t count) {
        g_GameState.vn_image_base_lba = 0;
        g_VnImageSectorTable[70] = 1000;
        g_VnImageSectorTable[71] = uint16_t(1000 + count);
    }

    // Buttons held from the next frame's pad read on (menu bits).
    void Hold(uint32_t menu) {
        uint16_t b = 0;
        if (menu & kStart) b |= start_;
        if (menu & kCircle) b |= circle_;
        if (menu & kUp) b |= up_;
        if (menu & kDown) b |= down_;
        if (menu & kTriangle) b |= triangle_;
        g_PadPackets[0].header = kPadHeaderDigital;
        // The packet is active low while g_BootHostButtons is active high. The same press is
        // written to both, once inverted and once as it is.
        g_PadPackets[0].buttons = uint16_t(~b);
        g_BootHostButtons = b;
    }

    // Takes every hook call the mods script passes on. Calls other than the title's frame are
    // counted if they are pad reads and otherwise answered with 0.
    int Hook(int32_t id, void* payload) {
        if (id != VN_HOOK_TITLE_FRAME) {
            // The card dialog reads the pad too: a dialog that never ends
            // spends the budget here.
            if (id == VN_HOOK_PAD_READ && ++pad_reads_ > kPadReadBudget) throw RunBudgetSpent{};
            return 0;
        }
        // Counted before per_frame_ runs, so the title's first frame sees frames_ == 1. With a
        // budget of 3000 the 3001st frame throws.
        if (++frames_ > frame_budget_) throw RunBudgetSpent{};
        int* loaded = static_cast<int*>(payload);
        EXPECT_NE(loaded, nullptr);
        EXPECT_EQ(*loaded, 0) << "the flag starts at 0 every frame";
        if (per_frame_) per_frame_(loaded);
        return 0;
    }

    // Runs the title; -100 when its budget ran out.
    int Run() {
        try {
            return MenuCard_RunListScreen();
        } catch (const RunBudgetSpent&) {
            // Outside the results the tests expect, 1 for new game, 2 for a loaded game and 3 for
            // the tutorial, so a spent budget cannot pass as one of them.
            return -100;
        }
    }

    // A driver that presses Start once the prompt takes it, waits for the
    // settled list (and the EX row when `ex`), then steps the cursor to
    // `row` one press at a time and confirms with Circle.
    std::function<void(int*)> ChooseRow(int row, bool ex = false) {
        // row and ex are captured by value because the function outlives this call. What it
        // remembers between frames sits in last_ and settled_frames_, so a new run needs both at
        // 0.
        return [this, row, ex](int*) {
            const MemcardImageNode* title_line = Node(1);
            const MemcardImageNode* prompt = Node(2);
            const MemcardImageNode* list_end = Node(5);
            const MemcardImageNode* cursor = Node(7);
            const MemcardImageNode* ex_row = Node(6);
            // While the list's end still has a draw function, the list is on its way in and takes
            // no choice yet.
            if (list_end == nullptr || list_end->draw != nullptr || cursor == nullptr) {
                const bool ready = prompt && prompt->intensity > 128 && title_line && title_line->stepY == 0;
                // Start is held for one frame and let go on the next. If a press is not taken, the
                // released frame makes the following one a new press.
                Hold(ready && !(last_ & kStart) ? kStart : 0);
                last_ = ready && !(last_ & kStart) ? kStart : 0;
                return;
            }
            // The list comes to rest at 180 without a card and at 200 with one. A caller that
            // wants the EX row also waits until it is fully in, at 256.
            const bool settled = (list_end->y == 180 || list_end->y == 200) && (!ex || (ex_row && ex_row->intensity == 256));
            // The count goes up only on settled frames, because the left side is tested first. The
            // first 19 are waited out and the 20th goes on.
            if (!settled || ++settled_frames_ < 20) {
                Hold(0);
                last_ = 0;
                return;
            }
            uint32_t want = 0;
            // Rows are named by their y and lie 20 apart. From 160 to 200 the frames go: Down,
            // release at 180, Down, then Circle once the cursor stands at 200.
            if (cursor->y > row) want = kUp;
            if (cursor->y < row) want = kDown;
            if (want == 0) want = kCircle;
            // Up and down need a release between presses.
            const uint32_t press = (last_ & want) && want != kCircle ? 0 : want;
            // Circle needs no release, so it stays held from the frame the row is reached until
            // the title ends.
            Hold(press);
            last_ = press;
        };
    }

    // How far the cursor goes with `presses` presses of `button`.
    std::function<void(int*)> Reach(uint32_t button, int* reached, bool ex) {
        return [this, button, reached, ex](int* loaded) {
            const MemcardImageNode* list_end = Node(5);
            const MemcardImageNode* cursor = Node(7);
            const MemcardImageNode* ex_row = Node(6);
            if (list_end == nullptr || list_end->draw != nullptr || cursor == nullptr) {
                // The condition just tested is the one that sends ChooseRow into its Start branch,
                // so the row given here is never looked at.
                ChooseRow(160)(loaded);
                return;
            }
            const bool settled = (list_end->y == 180 || list_end->y == 200) && (!ex || (ex_row && ex_row->intensity == 256));
            if (!settled || ++settled_frames_ < 20) return Hold(0);
            // Sixteen frames of press and release in turn make eight presses, more than the three
            // steps between the outermost rows 140 and 200. On the 17th frame the cursor has
            // stopped where the list lets it.
            if (++presses_ > 16) {
                *reached = cursor->y;
                *loaded = 1;  // ends the title
                return;
            }
            // Odd frames press and even ones release, since a held direction moves the cursor no
            // further.
            Hold(presses_ % 2 ? button : 0);
        };
    }

    static std::string SaveName(int32_t style, int32_t slot) { return cardtest::CardName(0, style, slot).substr(5); }
    // Both slots change together, so a pulled state means that the title finds no card in either.
    void PullCards(bool pulled) {
        Lumo_CardSetPulledForTest(0, pulled ? 1 : 0);
        Lumo_CardSetPulledForTest(1, pulled ? 1 : 0);
    }

    // Counts over the whole test, as pad_reads_ is not set back between runs. It ends loops that
    // read the pad without reaching the title's frame hook, which frame_budget_ cannot see.
    static constexpr int kPadReadBudget = 20000;
    fakes::ModsScript mods_;
    GpuRecord gpu_;
    GpuVtable saved_gpu_{};
    vntest::TitleFixture title_;
    size_t loaded_ = 0;
    uint16_t kept_sectors_[2]{};
    uint32_t kept_base_ = 0;
    uint16_t start_ = 0, circle_ = 0, up_ = 0, down_ = 0, triangle_ = 0;
    // Stays in place until a test assigns another, so a second Run without a new assignment is
    // driven by the same function.
    std::function<void(int*)> per_frame_;
    int frames_ = 0;
    // Holds for one run, provided the test sets frames_ back to 0 before it.
    int frame_budget_ = 3000;
    int pad_reads_ = 0;
    int settled_frames_ = 0;
    int presses_ = 0;
    // The menu bits the driver pressed on the previous frame, from which it knows when a release
    // is due.
    uint32_t last_ = 0;
};

// ---- The list -------------------------------------------------------------------------

TEST_F(TitleScreenTest, StartIsTakenOnlyWhenThePromptIsMoreThanHalfInAndTheTitleLineRests) {
    // Start held from the first frame is one press, made before the prompt
    // exists: it is not taken, and the list never comes.
    std::vector<int> steps;
    bool early_list = false;
    per_frame_ = [&](int* loaded) {
        // Held without a break, so the pad word changes once, before the prompt is there. The test
        // shows that a level is not enough and a new press is needed.
        Hold(kStart);
        if (const MemcardImageNode* t = Node(1)) steps.push_back(t->stepY);
        if (Node(5)) early_list = true;
        if (frames_ == 200) *loaded = 1;
    };
    EXPECT_EQ(Run(), 2);
    EXPECT_FALSE(early_list);
    // Taking the press sets the title line's step to 1, so a 1 among the recorded steps would mean
    // that Start was accepted.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), 1), 0) << "the title line never started to leave";
    int taken = 0;

    // Pressed on each frame in turn. The hook of the frame that reads the
    // press sees the prompt's intensity the check saw (the check changes only
    // the title line) and the title line's step, 1 when the press was taken.
    for (int press_at = 1; press_at < 40; ++press_at) {
        SCOPED_TRACE(press_at);
        frames_ = 0;
        int intensity = -1, step = -99;
        per_frame_ = [&](int* loaded) {
            // Down for exactly one frame. With press_at = 10 the buttons are set in the 10th hook,
            // read in the 11th frame and judged in that frame's hook.
            Hold(frames_ == press_at ? kStart : 0);
            if (frames_ == press_at + 1) {
                const MemcardImageNode* t = Node(1);
                const MemcardImageNode* p = Node(2);
                intensity = p ? p->intensity : -1;
                // -99 stands for a missing title line, a value that fits neither branch of the
                // check below.
                step = t ? t->stepY : -99;
                if (step == 1) {
                    EXPECT_EQ(t->parameter, 8);
                    EXPECT_EQ(t->field14, MenuCard_AttachFadePayload);
                }
                *loaded = 1;
            }
        };
        ASSERT_EQ(Run(), 2);
        // The two branches together make the rule hold both ways: a taken press had the prompt
        // above 128, and a refused one did not have the prompt in with the line at rest.
        if (step == 1) EXPECT_GT(intensity, 128) << "taken";
        else EXPECT_FALSE(intensity > 128 && step == 0) << "refused though the prompt was in and the line at rest";
        taken += step == 1;
    }
    // Without this the loop could pass with no press ever taken, if the prompt never rose above
    // 128 in the frames tried.
    EXPECT_GT(taken, 10) << "the press is taken from some frame on";
}

// The rows are y positions: 140 is the EX row, 160 new game, 180 continue or, without a card, the
// tutorial, and 200 the tutorial below continue.
struct RowCase {
    const char* what;
    bool card;
    bool ex;
    int bottom;  // the lowest row the cursor reaches
    int top;     // the highest
};

TEST_F(TitleScreenTest, TheRowsFollowTheCardAndTheExSave) {
    const RowCase cases[] = {
        {"no card", false, false, 180, 160},
        {"a card without saves", true, false, 200, 160},
        {"a card with an EX save", true, true, 200, 140},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Saves left on the card by an earlier case would bring rows that this case must not have.
        for (const std::string& n : Names(0)) std::filesystem::remove(InFolder(n));
        if (c.ex) PutSave(7, 1, 2);
        PullCards(!c.card);
        for (uint32_t button : {kDown, kUp}) {
            // The driver's counts and the title's memory of the last pad word are cleared, so that
            // a button held at the end of one run does not carry over into the next.
            frames_ = settled_frames_ = presses_ = 0;
            last_ = 0;
            g_MemcardPrevPad = 0;
            int reached = -1;
            per_frame_ = Reach(button, &reached, c.ex);
            ASSERT_EQ(Run(), 2) << "ended by the hook";
            EXPECT_EQ(reached, button == kDown ? c.bottom : c.top) << (button == kDown ? "down" : "up");
            const MemcardImageNode* list_end = Node(5);
            ASSERT_NE(list_end, nullptr);
            // The end of the list is also its lowest row, so it must agree with what the cursor
            // reached going down.
            EXPECT_EQ(list_end->y, c.card ? 200 : 180) << "the list's end";
            const MemcardImageNode* card_row = Node(4);
            ASSERT_NE(card_row, nullptr);
            // Without a card the continue row is still among the nodes but at intensity 0, since
            // the tutorial takes its place at 180.
            EXPECT_EQ(card_row->intensity, c.card ? 256 : 0) << "the continue row";
        }
    }
}

TEST_F(TitleScreenTest, PullingTheCardTakesTheCursorUpWithTheList) {
    int step = 0;
    std::vector<int> cursor_after_pull, list_end_after_pull;
    per_frame_ = [&](int* loaded) {
        const MemcardImageNode* cursor = Node(7);
        if (step == 0) {
            ChooseRow(200)(loaded);
            if (cursor && cursor->y == 200) {
                // ChooseRow has just pressed Circle, as the cursor stands on the row it was given.
                // This overwrites the press before the title reads the pad.
                Hold(0);  // on the tutorial row, not confirmed
                PullCards(true);
                step = 1;
            }
            return;
        }
        cursor_after_pull.push_back(cursor->y);
        list_end_after_pull.push_back(Node(5)->y);
        // step is 1 when the card is pulled, so 79 frames are recorded. The list needs about 20 of
        // them to go from 200 to 180 at one pixel a frame.
        if (++step == 80) *loaded = 1;
    };
    ASSERT_EQ(Run(), 2);
    ASSERT_FALSE(cursor_after_pull.empty());
    EXPECT_EQ(cursor_after_pull.back(), 180) << "the cursor follows the list's end up";
    EXPECT_EQ(list_end_after_pull.back(), 180);
    for (size_t i = 1; i < cursor_after_pull.size(); ++i) {
        EXPECT_LE(list_end_after_pull[i - 1] - list_end_after_pull[i], 1) << "one pixel a frame";
        // The cursor keeps its place until the list's end rises above it and then moves with it:
        // with the end at 195 the cursor is at 195.
        EXPECT_EQ(cursor_after_pull[i], std::min(200, list_end_after_pull[i]));
    }
    EXPECT_EQ(Node(4)->intensity, 0) << "the continue row faded out";
}

TEST_F(TitleScreenTest, WithoutAnExSaveAnUnrolledExRowFadesAndTheCursorLeavesIt) {
    // The list as it stands when the EX save went away: settled at 200, the
    // EX row fully unrolled and the cursor on it. No card is scanned.
    MemCard_InitState();
    // With no present file the EX row has lost its reason to be shown, which is the condition
    // under test.
    ASSERT_EQ(MemCard_HasAnyPresentFile(), 0);
    MenuCard_ResetImageNodes();
    MenuCard_CreateImageGroup();
    MenuCard_FinishImageNodeFrame();
    // Node hands out const pointers because tests normally only look. Here the state is written by
    // hand, and MenuCard_HandleListInput is called directly instead of through Run.
    MemcardImageNode* list_end = const_cast<MemcardImageNode*>(Node(5));
    MemcardImageNode* ex_row = const_cast<MemcardImageNode*>(Node(6));
    MemcardImageNode* cursor = const_cast<MemcardImageNode*>(Node(7));
    ASSERT_TRUE(list_end && ex_row && cursor);
    // No draw function means that the list is at rest, the same sign ChooseRow waits for.
    list_end->draw = nullptr;
    list_end->y = 200;
    ex_row->targetY = 84;
    ex_row->intensity = 256;
    ex_row->stepY = 0;
    ex_row->draw = MenuCard_UpdateFadeDisplay;
    cursor->y = 140;
    // No button is down, so the cursor's move below comes from the missing save and not from a
    // press.
    g_PadPackets[0].buttons = 0xFFFF;
    Field_HandleStateTransition();
    MenuCard_HandleListInput();
    // One call does three things: the row's draw function becomes the fade-out, its step turns
    // negative and the cursor goes down to new game at 160.
    EXPECT_EQ(ex_row->draw, MenuCard_DecreaseFade);
    EXPECT_EQ(ex_row->stepY, -1);
    EXPECT_EQ(cursor->y, 160);
    // Up cannot reach the row any more once the frame has stepped it.
    ex_row->draw(ex_row);
    // One fade step takes off 16, from 256 to 240, so the row is no longer fully in.
    EXPECT_EQ(ex_row->intensity, 240);
    g_PadPackets[0].buttons = uint16_t(~up_);
    Field_HandleStateTransition();
    MenuCard_HandleListInput();
    EXPECT_EQ(cursor->y, 160);
}

// row is the y given to ChooseRow, and result what the title must return for it.
struct ChoiceCase {
    const char* what;
    bool card;
    int row;
    int result;
};

TEST_F(TitleScreenTest, ChoicesGiveTheirResultWithScreenY8AndNewGameStartsThePlayTimers) {
    const ChoiceCase cases[] = {
        {"new game", true, 160, 1},
        {"the tutorial below continue", true, 200, 3},
        {"the tutorial in continue's place without a card", false, 180, 3},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        PullCards(!c.card);
        frames_ = settled_frames_ = 0;
        last_ = 0;
        g_MemcardPrevPad = 0;
        // 3 is a marker that differs from the expected 8, so a title that left the display offset
        // alone would be noticed.
        for (DISPENV& e : g_RenderDispEnvArray) e.screen.y = 3;
        // Each timer starts with flags 0 and a count of 12345. A restart shows as a count of 0
        // with flags set; an untouched timer keeps 12345.
        for (GameTimerEntry& t : g_GameTimers) t = {0, 12345, 0};
        per_frame_ = ChooseRow(c.row);
        EXPECT_EQ(Run(), c.result);
        for (const DISPENV& e : g_RenderDispEnvArray) EXPECT_EQ(e.screen.y, 8);
        if (c.result == 1) {
            EXPECT_EQ(g_GameTimers[0].current, 0) << "play timer 0 restarted";
            EXPECT_EQ(g_GameTimers[2].current, 0) << "play timer 2 restarted";
            EXPECT_NE(g_GameTimers[0].flags, 0u);
            EXPECT_NE(g_GameTimers[2].flags, 0u);
        } else {
            EXPECT_EQ(g_GameTimers[0].current, 12345);
            EXPECT_EQ(g_GameTimers[2].current, 12345);
        }
        EXPECT_EQ(g_DrawPresentEnabled, 0);
        EXPECT_EQ(g_MemCardDialogState, 0);
    }
}

TEST_F(TitleScreenTest, ThePromptIsMadeOnceWhateverStepTheTitleLineCallsAt) {
    // The title line's start step is varied through its preset: two speeds going up and one that
    // never moves.
    for (int step : {-8, -1, 0}) {
        SCOPED_TRACE(step);
        title_.SetPreset(1, 80, 48, step);
        frames_ = settled_frames_ = 0;
        last_ = 0;
        g_MemcardPrevPad = 0;
        size_t most_prompts = 0;
        per_frame_ = [&](int* loaded) {
            size_t prompts = 0;
            // The comparison adds 1 for each prompt node. The largest number seen in any frame is
            // kept, so a second prompt shows even if it goes away again.
            for (const NodeView& n : ActiveNodes()) prompts += n.kind == 2;
            most_prompts = std::max(most_prompts, prompts);
            ChooseRow(160)(loaded);
        };
        // Reaching new game needs the prompt to take Start, so this also shows that the prompt
        // came for a line that stands still.
        EXPECT_EQ(Run(), 1) << "the list came and new game was chosen";
        EXPECT_EQ(most_prompts, 1u);
    }
}

TEST_F(TitleScreenTest, CircleHeldOnTheListConfirmsOnItsFirstSettledFrame) {
    per_frame_ = [&](int* loaded) {
        const MemcardImageNode* list_end = Node(5);
        if (list_end == nullptr) {
            ChooseRow(160)(loaded);
            return;
        }
        Hold(kCircle);  // held from the list's first frame on, never released
    };
    EXPECT_EQ(Run(), 1);
    // Up and down act once per press, but a Circle already down when the list arrives still
    // confirms. A title that waited for a release would run on to the frame budget.
    EXPECT_LT(frames_, 200) << "no release is needed";
}

TEST_F(TitleScreenTest, AHookThatLoadsAGameEndsTheTitleWithResult2BeforeTheList) {
    for (DISPENV& e : g_RenderDispEnvArray) e.screen.y = 3;
    per_frame_ = [&](int* loaded) {
        // Three frames are too few for the list to appear, so this ends the title during its
        // opening.
        if (frames_ == 3) *loaded = 1;
    };
    EXPECT_EQ(Run(), 2);
    // No further hook call follows the one that raised the flag.
    EXPECT_EQ(frames_, 3);
    EXPECT_EQ(Node(5), nullptr) << "the list was never shown";
    for (const DISPENV& e : g_RenderDispEnvArray) EXPECT_EQ(e.screen.y, 8);
    EXPECT_EQ(g_MemCardDialogState, 0);
    EXPECT_EQ(g_DrawPresentEnabled, 0);
}

TEST_F(TitleScreenTest, TheCardsArePolledThroughTheTitleAndTheLoadDialogAlike) {
    // The card manager's reset clears the dialog state, so the state must be
    // turned on after it for the menu frames of the load dialog to poll.
    int state = -1;
    per_frame_ = [&](int* loaded) {
        // Read inside the frame, because the state is back at 0 once the title has returned.
        state = g_MemCardDialogState;
        *loaded = 1;
    };
    EXPECT_EQ(Run(), 2);
    EXPECT_GT(state, 0);
}

// ---- The load dialog --------------------------------------------------------------------

TEST_F(TitleScreenTest, ADialogThatCannotOpenCountsAsCancelledAndThePassStartsAgainWithoutTheLogo) {
    // The menu framework has no usable list descriptor for the port dialog
    // here, so the dialog opens no list and nothing could ever answer it.
    int passes = 0;
    // The continue row, present because the cards are in. The second pass changes it to new game
    // so that the run can end.
    int choice = 180;
    size_t draws_after_first_pass = 0;
    per_frame_ = [&](int* loaded) {
        const MemcardImageNode* t = Node(1);
        if (t != nullptr && t->stepY == -15) {  // a pass's second frame
            ++passes;
            // The second pass builds a new list, so the driver must wait for that one to settle
            // before it moves.
            settled_frames_ = 0;
            last_ = 0;
            if (passes == 2) {
                choice = 160;
                draws_after_first_pass = gpu_.draws.size();
            }
        }
        ChooseRow(choice)(loaded);
    };
    ASSERT_EQ(Run(), 1) << "cancelled, then new game on the second pass";
    EXPECT_EQ(passes, 2);
    // draws was counted at the start of the second pass; an equal size at the end means that no
    // sprite table was drawn since.
    EXPECT_EQ(gpu_.draws.size(), draws_after_first_pass) << "the logo was not shown again";
    EXPECT_EQ(gpu_.draws.size(), 480u) << "the logo's frames, once";
    EXPECT_EQ(Menu_IsMemCardDialogOpen(), 0) << "no dialog panel is left behind";
    EXPECT_EQ(g_DrawPresentImage, nullptr);
}

TEST_F(TitleScreenTest, TheDialogShowsTheTitlePictureAtAQuarterOfItsBrightness) {
    // The display is unmasked for the dialog with the present image set.
    static const uint16_t* s_shown;
    static std::vector<uint16_t>* s_copy;
    std::vector<uint16_t> copy;
    // Statics outlive a test, so they are set anew here. They are needed because the table takes a
    // plain function pointer, and a lambda that captures cannot become one.
    s_shown = nullptr;
    s_copy = &copy;
    _gpucb.ctl = [](uint32_t word) {
        // The word still goes to the normal recorder, so the record stays complete while this
        // version is in place.
        Control(word);
        if (word == 0x03000000 && g_DrawPresentImage != nullptr && s_shown == nullptr) {
            s_shown = g_DrawPresentImage;
            // Copied on the spot, since the present image is cleared after the dialog. It is 320
            // by 204 pixels of 16 bits, and only the first unmasking is kept.
            s_copy->assign(s_shown, s_shown + 320 * 204);
        }
    };
    int passes = 0;
    per_frame_ = [&](int* loaded) {
        const MemcardImageNode* t = Node(1);
        if (t != nullptr && t->stepY == -15 && ++passes == 2) *loaded = 1;
        ChooseRow(180)(loaded);
    };
    EXPECT_EQ(Run(), 2) << "continue, refused, then the second pass";
    ASSERT_NE(s_shown, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(s_shown), g_MemcardScreenStorage[1].presentImage);
    const uint8_t* rgb = title_.Pixels(0);
    // The first two pixels, one from the middle and the last, 65279, so a wrong row length or a
    // short copy would show.
    for (size_t i : {size_t(0), size_t(1), size_t(4321), size_t(320 * 204 - 1)}) {
        SCOPED_TRACE(i);
        // Going from 8 bits to 5 shifts by 3 and a quarter of the brightness by 2 more, so 5 in
        // all: 200 becomes 25 and then 6.
        const int r = rgb[3 * i] >> 5, g = rgb[3 * i + 1] >> 5, b = rgb[3 * i + 2] >> 5;
        EXPECT_EQ(copy[i], uint16_t(r | g << 5 | b << 10));
    }
    // A quarter of 31 leaves at most 7, three bits in each 5-bit field: 7, 7 << 5 and 7 << 10 make
    // 0x1CE7. Every other bit, the top one included, must be clear.
    for (uint16_t p : copy) ASSERT_EQ(p & ~0x1CE7, 0);
    EXPECT_EQ(g_DrawPresentImage, nullptr) << "cleared after the dialog";
}

// ---- The frame loop's video memory ------------------------------------------------------

TEST_F(TitleScreenTest, VideoMemoryIsParkedWhileThePicturesFillBothPages) {
    per_frame_ = [&](int* loaded) {
        // Two frames, because each frame fills one page and both pages are to be seen.
        if (frames_ == 2) *loaded = 1;
    };
    ASSERT_EQ(Run(), 2);
    ASSERT_EQ(gpu_.moves.size(), 2u);
    // The picture is 480 half-words wide and so covers x 320 to 479, the strip saved here to x
    // 704. The second move puts it back when the title ends.
    EXPECT_EQ(gpu_.moves[0], (std::array<int, 6>{320, 0, 160, 256, 704, 0}));
    EXPECT_EQ(gpu_.moves[1], (std::array<int, 6>{704, 0, 160, 256, 320, 0}));
    int pictures = 0;
    // The pages start 240 lines apart, so the picture's 20-line margin puts it at y 20 on one and
    // 260 on the other.
    for (const RECT& r : gpu_.loads) pictures += Same(r, {0, 20, 480, 204}) || Same(r, {0, 260, 480, 204});
    EXPECT_EQ(pictures, 2);
    EXPECT_EQ(std::memcmp(title_reference, title_.Pixels(0), kTitleReferenceBytes), 0);
    EXPECT_EQ(title_reference_valid, 0) << "forgotten when the title ends";
}

TEST_F(TitleScreenTest, TheOverlayGoesToThePageShownInHalfWordUnits) {
    // At each frame's hook the last frame's page is the other one, and its
    // overlay rectangle is what that frame uploaded last.
    int checked = 0;
    std::set<int> pages;
    per_frame_ = [&](int* loaded) {
        // Start, then the cursor down and up, never a confirm.
        const int k = frames_ % 20;
        // Start, Down and Up are each held for one frame of every 20, which keeps the overlay
        // changing without ending the title.
        Hold(k == 5 ? kStart : k == 10 ? kDown : k == 15 ? kUp : 0);
        const int previous = g_MemcardScreenPage ^ 1;
        const RECT overlay = g_MemcardScreenBuffers[previous]->overlay;
        // The first frame has no frame before it, and a width of 0 means that nothing was uploaded
        // for that page.
        if (frames_ > 1 && overlay.w > 0) {
            ASSERT_FALSE(gpu_.loads.empty());
            const RECT want{int16_t(overlay.x * 3 / 2), int16_t(overlay.y + (previous == 0 ? 240 : 0)),
                            int16_t(overlay.w * 3 / 2), overlay.h};
            EXPECT_TRUE(Same(gpu_.loads.back(), want)) << "frame " << frames_;
            ++checked;
            pages.insert(previous);
        }
        if (frames_ == 120) *loaded = 1;
    };
    ASSERT_EQ(Run(), 2);
    // The comparison is skipped for frames without an overlay, so this makes sure that enough of
    // them were really checked.
    EXPECT_GT(checked, 50);
    EXPECT_EQ(pages, (std::set<int>{0, 1}));
}

// ---- Attract mode -------------------------------------------------------------------------

TEST_F(TitleScreenTest, OnDisc1TheTitleStartsAgainAfter1000IdleFramesElsewhereItWaits) {
    for (int attract : {1, 0}) {
        SCOPED_TRACE(attract);
        g_GameState.display_list_modes = uint8_t(attract);
        frames_ = 0;
        // Just above the 2500 frames after which the hook ends the run itself.
        frame_budget_ = 2600;
        std::vector<int> pass_starts;
        per_frame_ = [&](int* loaded) {
            const MemcardImageNode* t = Node(1);
            // A step of -15 is seen on the second frame of a pass, so each pass adds one entry, at
            // frames 2, 1001 and 2000 when the title restarts.
            if (t != nullptr && t->stepY == -15) pass_starts.push_back(frames_);
            if (frames_ == 2500) *loaded = 1;
        };
        ASSERT_EQ(Run(), 2);
        if (attract) {
            ASSERT_GE(pass_starts.size(), 3u);
            // The timer starts at 1 and the loop runs while it is below 1000.
            EXPECT_EQ(pass_starts[1] - pass_starts[0], 999);
            EXPECT_EQ(pass_starts[2] - pass_starts[1], 999);
            // The movie's bands are cleared on every pass.
            int bands = 0;
            for (const RECT& r : gpu_.clears) bands += Same(r, {0, 464, 480, 16});
            EXPECT_EQ(bands, int(pass_starts.size()));
        } else {
            EXPECT_EQ(pass_starts.size(), 1u);
        }
        gpu_.clears.clear();
    }
}

TEST_F(TitleScreenTest, AMovieThatDoesNotOpenIsNotFollowedByThePause) {
    // No movie on this disc: the title comes at once, without the 60 frames
    // that follow a movie that played.
    g_GameState.display_list_modes = 1;
    uint32_t first_frame_blank = 0;
    per_frame_ = [&](int* loaded) {
        first_frame_blank = fakes::FakeClock::Count();
        *loaded = 1;
    };
    ASSERT_EQ(Run(), 2);
    // Saved before the second run, whose hook writes to the same variable.
    const uint32_t with_movie_attempt = first_frame_blank;
    g_GameState.display_list_modes = 0;
    // The logo plays in both runs and the clock starts from 0 in both, so the two counts differ
    // only by what the movie attempt costs.
    g_LogoFadePlayed = 0;
    fakes::FakeClock::Reset();
    frames_ = 0;
    ASSERT_EQ(Run(), 2);
    EXPECT_LT(with_movie_attempt, first_frame_blank + 20) << "no 60-blank pause";
}

// Movie frames that decode to a flat colour (each macroblock's blocks one DC
// value), through the title player's decoder seam.
int32_t FlatDecoder(const uint32_t* input, size_t input_bytes, uint32_t* output, const uint32_t*) {
    // Three half-words are read from the front of the input, so anything shorter than 6 bytes is
    // refused.
    if (input_bytes < 6) return -1;
    uint16_t h[3];
    std::memcpy(h, input, sizeof h);
    // A macroblock has six blocks, four of brightness and two of colour, and each takes one word
    // here. A count of 1 gives 6 words.
    const uint32_t words = uint32_t(h[2]) * 6;
    // The first output word carries the decoder command and, in its low bits, the number of words
    // that follow it.
    output[0] = 0x38000000u | words;
    // The low half is the block's DC value of 10 bits, the high half the end-of-block code 0xFE00,
    // so each block is one flat level.
    for (uint32_t k = 0; k < words; ++k) output[1 + k] = (h[1] & 0x3FFu) | 0xFE000000u;
    return 0;
}

TEST_F(TitleScreenTest, AMoviePlayedToItsEndIsFollowedBy60BlanksOfCardPolling) {
    // Movie 1 of three 16 x 16 frames, played to its end: the player gives 0
    // for it as for a movie that never opened, so the pause follows the
    // frames it showed.
    std::vector<movietest::Sector> file;
    for (uint32_t f = 1; f <= 3; ++f)
        movietest::Append(file, movietest::Frame(f, 16, 16, 1, 8, {uint8_t(50 + f), 0, 1, 0}));
    struct Case {
        bool movie;
        // Written by the hook at the title's first frame; the run without a movie is the baseline
        // for the other.
        uint32_t blanks = 0;
    } cases[] = {{false}, {true}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.movie);
        movietest::MovieDisc disc;
        if (c.movie) {
            ASSERT_TRUE(disc.Open({movietest::DiscFile{"FMV1", "FMV001.STR", file}}));
        }
        g_MenuCardScreenVideo.decodeFrame = FlatDecoder;
        g_GameState.display_list_modes = 1;
        // Skipping the logo leaves only the movie and the pause between the clock's reset and the
        // first frame.
        g_LogoFadePlayed = 1;
        fakes::FakeClock::Reset();
        frames_ = 0;
        per_frame_ = [&](int* loaded) {
            c.blanks = fakes::FakeClock::Count();
            *loaded = 1;
        };
        const int result = Run();
        // The display state, the decoder and the output callback are put back before the ASSERT
        // below, which would leave the test at once if it failed.
        MenuCard_ResetDisplayState();
        g_MenuCardScreenVideo.decodeFrame = DecDCTvlc2Sized;
        DecDCToutCallback(nullptr);
        ASSERT_EQ(result, 2);
        if (c.movie) {
            EXPECT_EQ(g_GameState.scene_audio.movie_frame, 3) << "the movie played";
        }
    }
    EXPECT_GE(cases[1].blanks, cases[0].blanks + 60);
    // The upper limit leaves 40 blanks for showing the three frames, so a pause made twice would
    // fail.
    EXPECT_LT(cases[1].blanks, cases[0].blanks + 60 + 40) << "three frames and the pause";
}

// ---- Logo ----------------------------------------------------------------------------------

TEST_F(TitleScreenTest, TheLogoRuns480FramesOnTheGreySchedule) {
    // The title ends on its first frame, so the sprite tables recorded here are the logo's.
    per_frame_ = [&](int* loaded) { *loaded = 1; };
    ASSERT_EQ(Run(), 2);
    ASSERT_EQ(gpu_.draws.size(), 480u);
    // The grey rises by 4 a frame, 31 * 4 = 124 and 32 * 4 = 128, and holds until frame 392. It
    // then falls by 4, so frame 423 has 128 - 31 * 4 = 4 and frame 424 is 0. The rest stays black.
    const std::pair<int, int> schedule[] = {{0, 0}, {31, 124}, {32, 128}, {391, 128}, {392, 128}, {423, 4}, {424, 0},
                                            {479, 0}};
    for (auto [frame, grey] : schedule) {
        SCOPED_TRACE(frame);
        const std::vector<Sprite>& sprites = gpu_.draws[size_t(frame)];
        ASSERT_EQ(sprites.size(), 2u);
        for (const Sprite& s : sprites) EXPECT_EQ(s.grey, grey);
    }
    const std::vector<Sprite>& first = gpu_.draws[0];
    EXPECT_TRUE((first[0].x == 32 && first[0].y == 88 && first[0].w == 256 && first[0].h == 64));
    EXPECT_TRUE((first[1].x == 284 && first[1].y == 80 && first[1].w == 8 && first[1].h == 80));

    // A second title in the same run shows no logo.
    gpu_.draws.clear();
    ASSERT_EQ(Run(), 2);
    EXPECT_TRUE(gpu_.draws.empty());
}

TEST_F(TitleScreenTest, AWidescreenSwitchDuringTheLogoClearsBothPages) {
    per_frame_ = [&](int* loaded) { *loaded = 1; };
    // The blank callback is a lambda without captures, so what it needs is handed over in statics,
    // set again for each run of the test.
    static size_t s_switch_at;
    static GpuRecord* s_gpu;
    static size_t s_clears_at;
    s_switch_at = 100;
    s_gpu = &gpu_;
    s_clears_at = 0;
    Lumo_SetVSyncCb([] {
        // The second condition makes the switch happen once: s_clears_at is no longer 0 after it,
        // although more blanks may pass with 100 tables drawn.
        if (s_gpu->draws.size() == s_switch_at && s_clears_at == 0) {
            Lumo_VideoSetWidescreen(1);
            s_clears_at = s_gpu->clears.size();
        }
    });
    ASSERT_EQ(Run(), 2);
    // Fails both when the callback never reached its frame and when nothing had been cleared
    // before the switch, in which case the once-only test above would not hold.
    ASSERT_NE(s_clears_at, 0u);
    ASSERT_GE(gpu_.clears.size(), s_clears_at + 2);
    // A set, so the two pages may be cleared in either order.
    std::set<int> ys;
    for (size_t i = s_clears_at; i < s_clears_at + 2; ++i) {
        EXPECT_EQ(gpu_.clears[i].w, 320);
        EXPECT_EQ(gpu_.clears[i].h, 240);
        ys.insert(gpu_.clears[i].y);
    }
    EXPECT_EQ(ys, (std::set<int>{0, 240})) << "both pages";
    // Exactly one switch: no other clear of a page during the logo.
    int page_clears = 0;
    for (const RECT& r : gpu_.clears) page_clears += r.w == 320 && r.h == 240;
    EXPECT_EQ(page_clears, 2);
}

// ---- Title data that cannot be used --------------------------------------------------------

TEST_F(TitleScreenTest, ABadPictureOrLogoIsSkippedWithOneWarningEach) {
    struct Case {
        const char* what;
        int image;
        const char* warning;
        bool odd;  // pointed one byte into another image instead of past the end
    };
    for (const Case& c : {Case{"picture", 0, "Title picture", false}, Case{"logo", 8, "Title logo", false},
                          Case{"picture on an odd byte", 0, "Title picture", true}}) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so an offset spoiled by the case before is whole again.
        loaded_ = title_.Build();
        // Past everything loaded, or on an odd byte where its size is wrong
        // (read there as bytes).
        title_.SetOffset(c.image, c.odd ? title_.Offset(7) + 1 : int32_t(loaded_));
        g_LogoFadePlayed = 0;
        gpu_ = GpuRecord{};
        // The log is emptied too, so the warnings counted below come from this run alone.
        fakes::ClearLog();
        frames_ = 0;
        per_frame_ = [&](int* loaded) {
            // Thirty frames give a warning repeated on each frame the chance to show up in the
            // count.
            if (frames_ == 30) *loaded = 1;
        };
        ASSERT_EQ(Run(), 2) << "the title runs on";
        int warnings = 0;
        for (const std::string& line : fakes::CallLog()) {
            if (line.rfind("W ", 0) == 0 && line.find(c.warning) != std::string::npos) {
                ++warnings;
                EXPECT_NE(line.find(std::to_string(loaded_)), std::string::npos) << line << ": names the offset";
            }
        }
        EXPECT_EQ(warnings, 1);
        int pictures = 0;
        for (const RECT& r : gpu_.loads) pictures += Same(r, {0, 20, 480, 204}) || Same(r, {0, 260, 480, 204});
        // Only the spoiled part is missing: with a bad logo both pages still get the picture, and
        // with a bad picture the logo still plays its 480 frames.
        EXPECT_EQ(pictures, c.image == 0 ? 0 : 2);
        EXPECT_EQ(gpu_.draws.size(), c.image == 8 ? 0u : 480u);
    }
}

// ---- Trace --------------------------------------------------------------------------------

class TitleTraceTest : public TitleScreenTest {
protected:
    // Sets the two conditions for trace lines separately, so a test can leave either one out. The
    // event is a member because the global pointer to it must stay valid for the whole run.
    void Schedule(bool host_active, uint32_t events) {
        g_BootHostActive = host_active ? 1 : 0;
        g_BootHostPadEvents = &event_;
        g_BootHostPadEventCount = events;
    }
    BootHostPadEvent event_{1, 0};
};

// Each line passes a JSON parser.
void ExpectJsonLines(const std::string& text) {
    // A writable array, because mkstemp fills in the X characters in place.
    char path[] = "/tmp/title-trace-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    // The script fails on a line that does not parse, on one with another event name and on a file
    // without lines; any of these makes the exit status other than 0.
    const std::string command = std::string(testcmd::kPython) +
                                " -c 'import json,sys\n"
                                "n=0\n"
                                "for line in open(sys.argv[1]):\n"
                                "    d=json.loads(line); assert d[\"event\"]==\"title_input\"; n+=1\n"
                                "assert n>0' " +
                                path;
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
    std::remove(path);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    // Cuts at each newline and leaves at just past the last one, so text after it would be caught
    // by the check below and not be returned as a line.
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
    EXPECT_EQ(at, text.size()) << "every line ends";
    return out;
}

TEST_F(TitleTraceTest, ALineForEveryChangeOfThePadWordInItsExactForm) {
    Schedule(true, 1);
    // A start value well away from 0 shows that the line carries this counter and not a frame
    // number.
    g_BootHostVBlankCount = 5000;
    std::vector<std::string> expected;
    uint32_t previous = 0;
    per_frame_ = [&](int* loaded) {
        // The word read this frame, and the nodes the line listed.
        const uint32_t pad = Draw_RemapStatusFlags();
        // The title writes its line before the hook in the same frame, so the state read here is
        // the state that was printed.
        if (pad != previous) {
            char head[128];
            std::snprintf(head, sizeof head, "{\"event\":\"title_input\",\"vblank\":%u,\"pad\":%u,\"timer\":%d,\"nodes\":[",
                          g_BootHostVBlankCount, pad, g_MemcardScreenTimer);
            std::string line = head;
            for (const NodeView& n : ActiveNodes()) {
                char node[128];
                // A comma goes before each node but the first, which is recognised by the bracket
                // still being the last character.
                std::snprintf(node, sizeof node, "%s{\"kind\":%d,\"y\":%d,\"intensity\":%d,\"target\":%d,\"step\":%d}",
                              line.back() == '[' ? "" : ",", n.kind, n.y, n.intensity, n.target, n.step);
                line += node;
            }
            expected.push_back(line + "]}");
        }
        previous = pad;
        // Advanced after the expected line is made, so each frame has its own number.
        ++g_BootHostVBlankCount;
        // Triangle, which the title does not use, toggled each frame for 20
        // frames, then held for 20.
        if (frames_ < 20) Hold(frames_ % 2 ? 0 : kTriangle);
        else Hold(kTriangle);
        if (frames_ == 40) *loaded = 1;
    };
    testing::internal::CaptureStdout();
    const int result = Run();
    // The capture ends before the ASSERT, so a failed result cannot leave standard output
    // redirected.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 2);
    EXPECT_EQ(Lines(out), expected);
    // Triangle is first set in hook 2 and read in frame 3. The word then changes every frame up to
    // frame 20, which makes 18, and the press that stays down is read in frame 21 as the 19th.
    EXPECT_EQ(expected.size(), 19u) << "one per toggle, none while held";
    ExpectJsonLines(out);
}

TEST_F(TitleTraceTest, NoLineWithoutTheHostOrWithoutScheduledPads) {
    // Each pair lacks one of the two conditions: events without the host, then the host without
    // events.
    for (auto [active, events] : {std::pair{false, 1u}, std::pair{true, 0u}}) {
        SCOPED_TRACE(active);
        Schedule(active, events);
        frames_ = 0;
        per_frame_ = [&](int* loaded) {
            // The pad word changes all the time, so the missing lines are not for want of a
            // change.
            Hold(frames_ % 2 ? 0 : kTriangle);
            if (frames_ == 10) *loaded = 1;
        };
        testing::internal::CaptureStdout();
        const int result = Run();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, 2);
        EXPECT_EQ(out.find("title_input"), std::string::npos);
    }
}

// ---- HD backdrop --------------------------------------------------------------------------

struct BackdropCall {
    // A null path, which takes the backdrop away, is kept as the text "(null)".
    std::string path;
    const unsigned char* reference;
    int width, height, top, bottom;
};
// The setter is a plain function pointer, so its record and the list of paths that may load are
// globals, emptied in SetUp.
std::vector<BackdropCall> g_backdrops;
std::set<std::string> g_loadable;

int RecordBackdrop(const char* path, const unsigned char* reference, int width, int height, int top, int bottom) {
    g_backdrops.push_back({path ? path : "(null)", reference, width, height, top, bottom});
    // Answers 1 for a path the test has listed as loadable and 0 otherwise, which decides whether
    // the next file is tried.
    return path != nullptr && reference != nullptr && g_loadable.count(path) ? 1 : 0;
}

class TitleHdTest : public TitleScreenTest {
protected:
    void SetUp() override {
        TitleScreenTest::SetUp();
        // The setter that was in place is returned by the call and put back in TearDown.
        previous_ = MenuCard_SetBackdropSetterForTest(RecordBackdrop);
        g_backdrops.clear();
        g_loadable.clear();
    }
    void TearDown() override {
        MenuCard_SetBackdropSetterForTest(previous_);
        // Some tests set this flag by hand without running a title, so it is cleared for the next
        // one.
        title_reference_valid = 0;
        TitleScreenTest::TearDown();
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const BackdropCall& c : g_backdrops) out.push_back(c.path);
        return out;
    }
    testenv::SavedEnv hd_{"VN_HD_BACKGROUNDS"};
    MenuCardBackdropSetter previous_ = nullptr;
};

TEST_F(TitleHdTest, WebpIsTriedBeforePngAndTheFirstThatLoadsWins) {
    // No title runs in this test, so the reference picture is declared known by hand; without that
    // no path would be tried.
    title_reference_valid = 1;
    struct Case {
        const char* what;
        const char* folder;  // null: unset
        std::vector<std::string> loadable;
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {"unset", nullptr, {}, {}},
        {"empty", "", {}, {}},
        {"neither loads", "/hd", {}, {"/hd/title.webp", "/hd/title.png"}},
        {"webp loads", "/hd", {"/hd/title.webp"}, {"/hd/title.webp"}},
        {"only png loads", "/hd", {"/hd/title.png"}, {"/hd/title.webp", "/hd/title.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An unset variable and an empty one are different states, but both must lead to no
        // attempt.
        if (c.folder) setenv("VN_HD_BACKGROUNDS", c.folder, 1);
        else unsetenv("VN_HD_BACKGROUNDS");
        g_loadable = {c.loadable.begin(), c.loadable.end()};
        g_backdrops.clear();
        MenuCard_RefreshHdBackground();
        EXPECT_EQ(Paths(), c.tried);
        for (const BackdropCall& call : g_backdrops) {
            EXPECT_EQ(call.reference, title_reference);
            EXPECT_EQ(call.width, 320);
            EXPECT_EQ(call.height, 204);
            // The picture's 204 lines with 20 above and 16 below fill the 240 lines of the screen.
            EXPECT_EQ(call.top, 20);
            EXPECT_EQ(call.bottom, 16);
        }
    }
    setenv("VN_HD_BACKGROUNDS", "/hd", 1);
    // The folder stays set, so the picture's flag alone decides that nothing is tried.
    title_reference_valid = 0;
    g_backdrops.clear();
    MenuCard_RefreshHdBackground();
    EXPECT_TRUE(g_backdrops.empty()) << "no title picture is known";
}

TEST_F(TitleHdTest, APathOf4096CharactersOrMoreIsSkipped) {
    title_reference_valid = 1;
    // "/title.webp" is 11 characters, "/title.png" 10.
    const std::string folder = "/" + std::string(4084, 'h');
    setenv("VN_HD_BACKGROUNDS", folder.c_str(), 1);
    MenuCard_RefreshHdBackground();
    // The folder has 1 + 4084 = 4085 characters. With 11 more the webp path reaches 4096 and is
    // skipped; with 10 more the png path has 4095 and is still tried.
    ASSERT_EQ(g_backdrops.size(), 1u) << "the 4096-character webp path is skipped";
    EXPECT_EQ(g_backdrops[0].path, folder + "/title.png");
    EXPECT_EQ(g_backdrops[0].path.size(), 4095u);
}

TEST_F(TitleHdTest, TheTitleSetsTheBackdropFromItsPictureAndClearsItAtTheEnd) {
    setenv("VN_HD_BACKGROUNDS", "/hd", 1);
    g_loadable = {"/hd/title.png"};
    std::vector<uint8_t> reference_seen;
    per_frame_ = [&](int* loaded) {
        // Copied during the first frame, while the title still counts the reference as valid.
        if (reference_seen.empty()) reference_seen.assign(title_reference, title_reference + kTitleReferenceBytes);
        *loaded = 1;
    };
    ASSERT_EQ(Run(), 2);
    // The last call, with a null path, is the one that clears the backdrop as the title ends.
    ASSERT_EQ(Paths(), (std::vector<std::string>{"/hd/title.webp", "/hd/title.png", "(null)"}));
    EXPECT_EQ(g_backdrops[1].reference, title_reference);
    EXPECT_EQ(std::memcmp(reference_seen.data(), title_.Pixels(0), kTitleReferenceBytes), 0);
    // After the title, a change of packs brings nothing back.
    g_backdrops.clear();
    MenuCard_RefreshHdBackground();
    EXPECT_TRUE(g_backdrops.empty());
}

}  // namespace
