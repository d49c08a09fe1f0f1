// The save and load screens on the real widget framework: panels are opened
// by the screens' own calls, input goes through the menu event queue, and the
// drawings are read back from the 2D ordering entry. The card manager's port
// records are set by hand (the screens only read them).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "../draw/packet_decode.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "cue_table.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "fakes/mods_fake.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/save_screen_probe.h"
#include "field/pad_map.h"
#include "memcard/memcard.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/widget.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"
#include "save/save.h"

namespace savescreenstest {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kWide = 13;    // menu letter 10 pixels wide in the test pack
constexpr uint8_t kNarrow = 10;  // menu letter 7 pixels wide
// The byte after this one belongs to the same letter, even when its value would start an escape
// elsewhere.
constexpr uint8_t kLead = 251;   // first byte of a two-byte letter
// The new-line code: a stretch escape whose one letter is the new-line letter.
const Bytes kNewLine = {0xF1, 0xC6, 0x00, 0x01};
// SetUp registers kNewLineLetter with the mods fake under this number, which is what gives
// kNewLine its meaning in these tests.
constexpr uint32_t kNewLineStretch = 1;
constexpr uint32_t kNewLineLetter = 0x10FE7F;

// The round brackets matter: Bytes(n, code) makes n copies, while braces would make a vector of
// the two values.
Bytes Letters(size_t n, uint8_t code = kWide) { return Bytes(n, code); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Takes its argument by value, so the caller's bytes stay without the 0xFF end mark.
Bytes Ended(Bytes b) {
    b.push_back(0xFF);
    return b;
}

// ---- A resident pack: the print fixture's glyphs and metrics, and system
// ---- texts that are distinct unless a test gives its own.
constexpr int32_t kTextArea = savescreen::kPackTextArea;
// Texts passed to InstallPack must have numbers below this, since only that many offsets are
// requested from PutSystemTexts.
constexpr int32_t kSystemTexts = 128;

void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
// Uses memcpy because the text table starts at offset 22 and its halfwords and strings have no
// alignment promise.
void Put16(uint8_t* p, int32_t v) {
    const int16_t s = static_cast<int16_t>(v);
    std::memcpy(p, &s, 2);
}

// Builds a fresh pack in which the given texts replace the default ones of the same number. Texts
// are passed without an end mark. The result is that of ResidentPack_Validate, and the tests
// require 0.
int32_t InstallPack(const std::map<int, Bytes>& texts) {
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
    uint8_t* t = base + kTextArea;
    // The area opens with five 4-byte offsets, so the first free byte is 20. A two-byte empty
    // table sits there, and the system texts follow at 22.
    const int32_t empty = 20, sys = 22;
    // Only entry 1 leads to the system texts; the other four share the empty table.
    for (int k = 0; k < 5; ++k) Put32(t + 4 * k, k == 1 ? sys : empty);
    Put16(t + empty, 0);
    uint8_t* table = t + sys;
    // The returned length is where the default strings end, so replacement texts are appended from
    // there and overwrite none of them.
    const int32_t used = savescreen::PutSystemTexts(table, kSystemTexts);
    int32_t end = used;
    for (const auto& [n, text] : texts) {
        // The offset of text n is the halfword at 2 + 2 * n, counted from the start of the table:
        // text 7 has its offset at byte 16. Redirecting it is enough; the default string stays
        // behind unused.
        Put16(table + 2 + 2 * n, end);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!text.empty()) std::memcpy(table + end, text.data(), text.size());
        table[end + static_cast<int32_t>(text.size())] = 0xFF;
        // The extra byte is the end mark: a text of five letters takes six bytes.
        end += static_cast<int32_t>(text.size()) + 1;
    }
    savescreen::PutPackTables();
    return ResidentPack_Validate();
}

// Recovers a sprite's glyph number from its palette field: 0x3883 gives 0x83, the done block of
// the progress bar.
int GlyphOf(const packets::Packet& p) { return p.clut - 0x3800; }

// The cues of one event handed to the current node and up its parents.
using menuscreen::Cues;
using menuscreen::List;
using menuscreen::Panel;
using menuscreen::Press;

// The deferred callback is a plain function without arguments, so its runs can only be counted in
// a global. SetUp clears it before each test.
int g_deferredRuns = 0;
void CountDeferred() { ++g_deferredRuns; }

// Shared world of the save screen tests. SetUp gives known panels, texts and card records; Slot()
// and OpenSlotList() build a card and its list; Draw() runs a frame and returns its packets. Tests
// that loop over cases must themselves clear the widget pool between them, because SetUp runs once
// per test.
class SaveScreens : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(g_MemCardPortStates, 0, sizeof g_MemCardPortStates);
        // All panels get one plain layout first, and those whose rows or columns matter are
        // replaced after it. The order cannot be swapped, or the general layout would overwrite
        // the special ones.
        menuscreen::LayPanels({8, 8, 1, 1, 1, 40, 16, 0});
        g_MenuWidgetGridDescriptors[SAVE_PANEL_PORT_DIALOG] = {8, 8, 1, 3, 3, 100, 16, 0};
        // Fifteen rows, each 48 pixels high; SlotRowsShowTheirStateLabels divides by that height
        // to find the row of a letter.
        g_MenuWidgetGridDescriptors[SAVE_PANEL_SLOT_LIST_0] = {8, 8, 1, 3, 15, 200, 48, 0};
        g_MenuWidgetGridDescriptors[SAVE_PANEL_SLOT_LIST_1] = {8, 8, 1, 3, 15, 200, 48, 0};
        g_MenuWidgetGridDescriptors[SAVE_PANEL_OVERWRITE] = {0, 0, 2, 1, 1, 54, 16, 0};
        g_MenuWidgetGridDescriptors[SAVE_PANEL_FORMAT] = {0, 0, 2, 1, 1, 54, 16, 0};
        MenuInput_InitQueue();
        ASSERT_EQ(InstallPack({}), 0);
        // Teaches the fake that the escape in kNewLine yields the new-line letter, which the line
        // splitting tests rely on.
        mods_.stretches[kNewLineStretch] = {kNewLineLetter};
        g_FieldPadBits = 0;
        world_.Listen(cues_);
        // Tests start in save mode; those about loading switch to 0 themselves or open the dialog
        // with mode 0.
        g_McDialogMode = 1;
        g_MenuMemCardConfirmPending = 0;
        g_MenuDeferredCallback = nullptr;
        g_MenuCommandResult = 0;
        g_McOpPending = 0;
        Save_SetTitleStyleFlag(0);
        g_deferredRuns = 0;
        ResetArena();
    }
    // These globals outlive the fixture. A callback left set or an operation left pending could
    // change the first dialog of a later test.
    void TearDown() override {
        g_McOpPending = 0;
        g_MenuDeferredCallback = nullptr;
        Save_SetTitleStyleFlag(0);
    }

    void ResetArena() {
        draw_.Reset();
    }
    // One frame of drawing: lists learn which rows may be chosen.
    std::vector<packets::Packet> Draw() {
        // Resetting first means the returned packets belong to this frame alone; otherwise letters
        // of an earlier frame would be counted again.
        ResetArena();
        MenuWidget_UpdateAndDraw();
        return packets::Built(draw_.entry);
    }
    // Fills one slot and marks its metadata as ready. It leaves the other slots and the port's
    // present flag alone, so loops that need a clean card clear g_MemCardPortStates before calling
    // it.
    static void Slot(int port, int slot, uint8_t state, uint8_t style = 0) {
        MemCardPortState& p = g_MemCardPortStates[port];
        p.fileCount = kMemCardSlotCount;
        p.slots[slot].state = state;
        p.slots[slot].metadataReady = 1;
        p.slots[slot].titleStyleFlag = style;
    }
    // The port dialog with the card records as the test set them (opening
    // the dialog in save mode resets the manager), port 0 present, and its
    // slot list of 15 rows.
    MenuWidgetNode* OpenSlotList(int32_t mode) {
        // The copy is taken before the dialog opens and written back after it. Without this, the
        // reset in save mode would wipe the slots that the test prepared.
        MemCardPortState ports[2];
        std::memcpy(ports, g_MemCardPortStates, sizeof ports);
        ports[0].present = kMemCardPresentReadable;
        Menu_OpenMemCardSelectDialog(mode);
        std::memcpy(g_MemCardPortStates, ports, sizeof ports);
        Menu_CreateSaveSlotListView(0, kMemCardSlotCount);
        // Needed before any input: a row can only be confirmed properly once a drawn frame has
        // worked out whether it may be chosen.
        Draw();
        return List(SAVE_PANEL_SLOT_LIST_0);
    }

    static constexpr int32_t kConfirmCue = kMenuCueConfirm;
    static constexpr int32_t kCancelCue = kMenuCueCancel;
    static constexpr int32_t kErrorCue = kMenuCueError;

    fakes::ModsScript mods_;
    CueTable cues_;

private:
    savescreen::DrawArena draw_;
    menuscreen::MenuWorld world_;
};

// ---- Line splitting ----

TEST_F(SaveScreens, LinesSplitOnlyWhereAWholeCodeFollowsInside) {
    // split is the expected return value. first and next include their end marks, so a missing
    // mark fails the comparison as well.
    struct Case {
        const char* what;
        Bytes line;
        int split;
        Bytes first, next;
    };
    const Bytes five = Letters(5);
    const std::vector<Case> cases = {
        {"no code", Ended(five), 0, Ended(five), {0xFF}},
        {"code with text after", Ended(Cat({five, kNewLine, Letters(3)})), 1, Ended(five), Ended(Letters(3))},
        {"code ending the text is cut, not split", Ended(Cat({five, kNewLine})), 0, Ended(five), {0xFF}},
        // At 57 a code leaves no room for another four bytes: the line ends there.
        {"code at 57", Ended(Cat({Letters(57), kNewLine, Letters(1)})), 0, Ended(Letters(57)), {0xFF}},
        {"code at 56 still splits", Ended(Cat({Letters(56), kNewLine, Letters(3)})), 1, Ended(Letters(56)),
         Ended(Letters(3))},
        // An escape is four bytes: the code-like bytes inside it are not a code.
        {"escape hides a code", Ended(Cat({{0xF1, kWide, 0xF1, 0xC6}, {0x00, 0x01}, Letters(4)})), 0,
         Ended(Cat({{0xF1, kWide, 0xF1, 0xC6}, {0x00, 0x01}, Letters(4)})), {0xFF}},
        // A two-byte letter is one letter: its second byte starts nothing.
        {"two-byte letter hides a code", Ended(Cat({{kLead, 0xF1}, {0xC6, 0x00, 0x01}, Letters(4)})), 0,
         Ended(Cat({{kLead, 0xF1}, {0xC6, 0x00, 0x01}, Letters(4)})), {0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The code needs its own four bytes and four more after it. At 56 that makes 56 + 4 + 4 =
        // 64, which just fits; at 57 it would take 65.
        uint8_t line[kMenuDialogLineBytes];
        uint8_t next[kMenuDialogLineBytes];
        // The filler differs from both letters and the end mark, so a next line that was never
        // written shows up: even without a split it must begin with 0xFF.
        std::memset(line, 0xEE, sizeof line);
        std::memset(next, 0xEE, sizeof next);
        ASSERT_LE(c.line.size(), sizeof line);
        std::memcpy(line, c.line.data(), c.line.size());
        EXPECT_EQ(Menu_SplitDialogLine(line, next), c.split);
        EXPECT_EQ(Bytes(line, line + c.first.size()), c.first);
        EXPECT_EQ(Bytes(next, next + c.next.size()), c.next);
    }
}

TEST_F(SaveScreens, TheBreakSearchStopsAtItsSize) {
    // Ten bytes without an end mark, a code straddling the end: nothing past
    // the ten bytes is read (the sanitizer sees the heap block's end).
    auto text = std::make_unique<uint8_t[]>(10);
    std::memcpy(text.get(), Cat({Letters(8), {0xF1, 0xC6}}).data(), 10);
    EXPECT_EQ(Menu_LineBreakOffset(text.get(), 10), -1);
    // Eleven bytes: two letters, the code at offset 2, four letters and the end mark.
    const Bytes whole = Ended(Cat({Letters(2), kNewLine, Letters(4)}));
    EXPECT_EQ(Menu_LineBreakOffset(whole.data(), static_cast<int32_t>(whole.size())), 2);
    // With nine bytes the code still fits, ending at offset 6, but only three bytes follow it.
    // That is the same shortage as a code at 57 in a full line.
    EXPECT_EQ(Menu_LineBreakOffset(whole.data(), 9), -1);  // the text after the code is cut off
}

// ---- Boxes ----

TEST_F(SaveScreens, AMessageAndSuffixKeepWholeLettersAndTheirEndInsideTheLine) {
    struct Case {
        const char* what;
        Bytes message, suffix;
        Bytes line;
    };
    // A line holds 63 bytes of text and the end mark. Sixty letters leave room for three of the
    // five suffix letters. After 62 letters, a two-byte letter would take the place of the end
    // mark, so it is dropped whole instead of cut in half.
    const std::vector<Case> cases = {
        {"63 letters and a suffix", Letters(63), Letters(5, kNarrow), Ended(Letters(63))},
        {"a suffix fills the rest", Letters(60), Letters(5, kNarrow), Ended(Cat({Letters(60), Letters(3, kNarrow)}))},
        {"a two-byte letter that does not fit stays out", Letters(62), {kLead, kWide}, Ended(Letters(62))},
        {"a long message alone", Letters(90), {}, Ended(Letters(63))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the boxes of the previous case; otherwise the next notification would not land
        // in the second box.
        MenuWidget_InitPool();
        ASSERT_EQ(InstallPack({{7, c.message}, {8, c.suffix}}), 0);
        // The second box uses the second line, the last bytes of the array.
        Menu_CreateNotificationDialog(5, 0);
        // Message number 0 stands for no suffix.
        Menu_CreateNotificationDialog(7, c.suffix.empty() ? 0 : 8);
        ASSERT_NE(Panel(SAVE_PANEL_NOTIFICATION_2), nullptr);
        EXPECT_EQ(Bytes(g_MenuTwoLineDialogText[1], g_MenuTwoLineDialogText[1] + c.line.size()), c.line);
    }
}

TEST_F(SaveScreens, BoxesTakeTheWidthOfTheirWidestLine) {
    struct Case {
        const char* what;
        Bytes m1, m2;  // m2 empty: a notification of m1 alone
        int width, height_growth, x, inner_x;
    };
    // The width is the widest line plus 20, at least 120: lines of 80 and 150 pixels give 170. The
    // box is centred on 320 pixels, so x is (320 - 170) / 2 = 75, and the inner node sits at width
    // - 68 = 102. Every line after the first adds 14 to the height.
    const std::vector<Case> cases = {
        {"narrow notification", Letters(5), {}, 120, 0, 100, 52},
        {"200-pixel notification", Letters(20), {}, 220, 0, 50, 152},
        {"split notification", Cat({Letters(8), kNewLine, Letters(15)}), {}, 170, 14, 75, 102},
        {"two lines", Letters(12), Letters(16), 180, 14, 70, 112},
        {"two lines, one split", Cat({Letters(3), kNewLine, Letters(21)}), Letters(16), 230, 28, 45, 162},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuWidget_InitPool();
        ASSERT_EQ(InstallPack({{30, c.m1}, {31, c.m2}}), 0);
        if (c.m2.empty()) {
            Menu_CreateNotificationDialog(30, 0);
        } else {
            Menu_CreateTwoLineDialog(30, 31);
        }
        MenuWidgetNode* panel = Panel(SAVE_PANEL_NOTIFICATION);
        ASSERT_NE(panel, nullptr);
        MenuWidgetNode* inner = List(SAVE_PANEL_NOTIFICATION);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(panel->grid_width, c.width);
        EXPECT_EQ(panel->visible_rows, 100 + c.height_growth);
        EXPECT_EQ(panel->x, c.x);
        EXPECT_EQ(inner->x, c.inner_x);
        EXPECT_EQ(inner->y, 8 + c.height_growth);
        // The inner node, not the panel, must hold the input, since that is where the next press
        // is delivered.
        EXPECT_EQ(g_MenuWidgetCurrentNode, inner);
    }
}

TEST_F(SaveScreens, TwoNotificationsUseTheirOwnBoxesAndEachDismissalRunsItsCallbackOnce) {
    // There is one callback for all boxes, not one each. The second box clears the first's
    // callback and the test sets it again, so the first dismissal brings the count to 1 and the
    // second finds nothing to run.
    Menu_CreateNotificationDialog(84, 0);
    Menu_SetDeferredCallback(CountDeferred);
    Menu_CreateNotificationDialog(60, 62);
    EXPECT_EQ(savescreen::DeferredCallback(), nullptr) << "a new box starts without a callback";
    Menu_SetDeferredCallback(CountDeferred);
    using savescreen::ShownDialog;
    // The boxes are listed oldest first. Their last numbers, 40 and 61, differ because each
    // notification has a panel of its own.
    EXPECT_EQ(savescreen::OpenDialogs(), (std::vector<ShownDialog>{{savescreen::kNotification, 84, 0, 40},
                                                                   {savescreen::kNotification, 60, 62, 61}}));

    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kConfirmCue});
    EXPECT_EQ(g_deferredRuns, 1);
    EXPECT_EQ(savescreen::OpenDialogs(), (std::vector<ShownDialog>{{savescreen::kNotification, 84, 0, 40}}));
    // The first box's callback was replaced by the second's; it runs no more.
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kConfirmCue});
    EXPECT_EQ(g_deferredRuns, 1);
    EXPECT_TRUE(savescreen::OpenDialogs().empty());
}

TEST_F(SaveScreens, BoxTextIsDrawnFromItsOwnLines) {
    // Text 30 splits into lines of two and three letters, and text 31 gives a third line of four.
    // The counts differ, so a line drawn at the wrong height or from the wrong buffer is noticed.
    ASSERT_EQ(InstallPack({{30, Cat({Letters(2), kNewLine, Letters(3)})}, {31, Letters(4)}}), 0);
    Menu_CreateTwoLineDialog(30, 31);
    const auto quads = packets::OfKind(Draw(), packets::Kind::kTexQuad);
    std::map<int, int> perLine;  // letters by their offset below the box's top
    MenuWidgetNode* panel = Panel(SAVE_PANEL_NOTIFICATION);
    // Every textured quad of the frame is counted, so a stray letter anywhere else adds a key and
    // fails the comparison too.
    for (const auto& q : quads) ++perLine[q.y[0] - panel->y];
    // Lines 10, 24 and 38 below the top (letters sit one pixel down).
    EXPECT_EQ(perLine, (std::map<int, int>{{11, 2}, {25, 3}, {39, 4}}));
}

// ---- Prompts ----

TEST_F(SaveScreens, OverwritePromptLayoutFollowsItsLabel) {
    struct Case {
        int label;  // pixels
        int width, x, option_x;
    };
    // The prompt is 20 wider than its label but at least 140, so 120 is the last label at the
    // minimum and 210 gives 230. It is centred on 320 pixels, and the options start at (width -
    // 128) / 2: for 230 that is x = 45 and 51.
    const std::vector<Case> cases = {
        {100, 140, 90, 6}, {119, 140, 90, 6}, {120, 140, 90, 6}, {200, 220, 50, 46}, {210, 230, 45, 51}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MenuWidget_InitPool();
        // Rounds up to whole letters of 10 pixels. For 119 that makes twelve letters, and the last
        // is swapped for one of 9 pixels: 11 * 10 + 9 = 119.
        Bytes label = Letters(static_cast<size_t>((c.label + 9) / 10));
        if (c.label % 10 == 9) label.back() = 12;  // a letter 9 pixels wide
        ASSERT_EQ(InstallPack({{68, label}}), 0);
        // Confirms that the built label really has the wanted width, so that a layout failure
        // below cannot come from the test's own text.
        ASSERT_EQ(Draw_MeasureTextWidth(Text_LookupTable4(68)), c.label);
        // In save mode only an occupied slot leads to the overwrite question; an empty one would
        // start the transfer at once.
        Slot(0, 0, MEMCARD_SLOT_OCCUPIED);
        MenuWidgetNode* list = OpenSlotList(1);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kConfirmCue});
        MenuWidgetNode* prompt = Panel(SAVE_PANEL_OVERWRITE);
        ASSERT_NE(prompt, nullptr);
        MenuWidgetNode* options = List(SAVE_PANEL_OVERWRITE);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(prompt->grid_width, c.width);
        EXPECT_EQ(prompt->x, c.x);
        EXPECT_EQ(prompt->visible_rows, 50);
        EXPECT_EQ(options->x, c.option_x);
        EXPECT_EQ(options->y, 30);
        EXPECT_EQ(options->cursor_x, 1) << "the default answer is no";
        EXPECT_EQ(g_MenuWidgetCurrentNode, options);
        // Opening the question must not start the save; that waits for yes.
        EXPECT_FALSE(savescreen::ProgressOpen());
    }
}

TEST_F(SaveScreens, FormatPromptLayoutFollowsItsOneOrTwoLineLabel) {
    struct Case {
        const char* what;
        Bytes card, question;
        int width, height, x, option_x;
    };
    // The card's name and the question share the first line: 50 + 150 pixels plus 20 give 220. If
    // the question begins with a new line, only the wider of the two lines counts, 150 + 20 = 170,
    // and the height grows by 14 from 66 to 80. The width never falls below 140.
    const std::vector<Case> cases = {
        {"narrow", Letters(5), Letters(5), 140, 66, 90, 6},
        {"200 pixels", Letters(5), Letters(15), 220, 66, 50, 46},
        {"two lines", Letters(5), Cat({kNewLine, Letters(15)}), 170, 80, 75, 21},
        {"two narrow lines", Letters(5), Cat({kNewLine, Letters(6)}), 140, 80, 90, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuWidget_InitPool();
        // The card's name for any active port the manager reports.
        ASSERT_EQ(InstallPack({{70, c.card}, {71, c.card}, {72, c.card}, {73, c.question}}), 0);
        Menu_OpenMemCardSelectDialog(1);
        // Remembers who had the input before the prompt, for the check at the end that it returns
        // there after both the prompt and the message are gone.
        MenuWidgetNode* before = g_MenuWidgetCurrentNode;
        ASSERT_NE(before, nullptr);
        Menu_StepItemGrid2();
        MenuWidgetNode* prompt = Panel(SAVE_PANEL_FORMAT);
        ASSERT_NE(prompt, nullptr);
        MenuWidgetNode* options = List(SAVE_PANEL_FORMAT);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(prompt->grid_width, c.width);
        EXPECT_EQ(prompt->visible_rows, c.height);
        EXPECT_EQ(prompt->x, c.x);
        EXPECT_EQ(options->x, c.option_x);
        EXPECT_EQ(options->y, c.height - 20);
        EXPECT_EQ(g_MenuWidgetCurrentNode, options);
        Menu_StepItemGrid2();  // already open: nothing more
        int prompts = 0;
        // The panel and its options both carry 42 as their base, so one open prompt counts as 2
        // and a second one would make it 4.
        for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n; n = n->next) prompts += n->selected_base == 42 ? 1 : 0;
        EXPECT_EQ(prompts, 2) << "one panel and its options";
        // No: the cursor returns and the declined message shows.
        EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kCancelCue});
        EXPECT_EQ(Panel(SAVE_PANEL_FORMAT), nullptr);
        // The prompt is not finished when it is declined: the clearing call is left to the
        // dismissal of the message that follows.
        EXPECT_EQ(savescreen::DeferredCallback(), &MemCard_ClearActivePrompt);
        ASSERT_EQ(savescreen::OpenDialogs().size(), 1u);
        EXPECT_EQ(savescreen::OpenDialogs()[0].m2, 75);
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kConfirmCue});
        EXPECT_EQ(g_MenuWidgetCurrentNode, before) << "the port dialog has the input again";
    }
}

TEST_F(SaveScreens, FormatQuestionInLoadModeIsANotice) {
    // The mode is set directly, without a port dialog, so the notice is the only box that can be
    // open.
    g_McDialogMode = 0;
    Menu_StepItemGrid2();
    EXPECT_EQ(Panel(SAVE_PANEL_FORMAT), nullptr);
    ASSERT_EQ(savescreen::OpenDialogs().size(), 1u);
    EXPECT_EQ(savescreen::OpenDialogs()[0].kind, savescreen::kNotification);
    // Text 73 is the question of the format prompt; here it appears as the second message of a box
    // that can only be dismissed.
    EXPECT_EQ(savescreen::OpenDialogs()[0].m2, 73);
    EXPECT_EQ(savescreen::DeferredCallback(), &MemCard_ClearActivePrompt);
}

// ---- Port dialog ----

TEST_F(SaveScreens, PortDialogRowsAnswerByCardAndExitCloses) {
    struct Case {
        const char* what;
        int row;
        uint8_t present;
        int pending;
        std::vector<int32_t> cues;
        bool closes;
    };
    // Silence and the error cue are different answers. A pending operation or a card still marked
    // new ignores the press, while a row without a card refuses it aloud. Only the exit row closes
    // the dialog.
    const std::vector<Case> cases = {
        {"present card", 0, kMemCardPresentReadable, 0, {kConfirmCue}, false},
        {"present card, operation pending", 0, kMemCardPresentReadable, 1, {}, false},
        {"new card", 0, kMemCardPresentReadable | kMemCardPresentNew, 0, {}, false},
        {"no card", 1, 0, 0, {kErrorCue}, false},
        {"exit", 2, 0, 0, {kConfirmCue}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuWidget_InitPool();
        g_MenuCommandResult = 0;
        // Set beforehand so that the last check can tell apart the exit, which clears it, from the
        // rows that must leave it alone.
        g_MenuMemCardConfirmPending = 1;
        Menu_OpenStartupMemCardDialog();
        EXPECT_EQ(g_McDialogMode, 1);
        // After the dialog's reset of the manager: the cards as they are now.
        g_MemCardPortStates[0].present = g_MemCardPortStates[1].present = c.present;
        // Like the card flags, this is set after the dialog has opened, so that opening cannot
        // undo it.
        g_McOpPending = c.pending;
        MenuWidgetNode* list = List(SAVE_PANEL_PORT_DIALOG);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(g_MenuWidgetCurrentNode, list);
        list->cursor_y = c.row;
        // Lets the list learn which rows may be chosen, now that the card flags have their final
        // values.
        Draw();
        EXPECT_EQ(Press(kMenuPadConfirm), c.cues);
        EXPECT_EQ(Menu_IsMemCardDialogOpen(), c.closes ? 0 : 1);
        EXPECT_EQ(g_MenuCommandResult, c.closes ? -1 : 0);
        EXPECT_EQ(g_MenuMemCardConfirmPending, c.closes ? 0 : 1);
    }
}

TEST_F(SaveScreens, TheSaveDialogStaysOnSoTheMenuFramePollsTheCards) {
    // Starting from 0 makes each step visible: opening the dialog raises the state to 1, and the
    // first menu frame raises it to 2.
    g_MemCardDialogState = 0;
    Menu_OpenStartupMemCardDialog();
    EXPECT_EQ(g_MemCardDialogState, 1) << "the manager's reset must not turn the dialog off again";
    EXPECT_EQ(g_GameState.flags & 0xC000u, 0xC000u);
    Menu_RunFrameWithArg(nullptr);
    EXPECT_EQ(g_MemCardDialogState, 2) << "polled from the next frame on";
    // Load mode leaves the polling to the title screen.
    MenuWidget_InitPool();
    // The first half left the dialog active, so it is turned off here; otherwise the final 0 could
    // not show that load mode leaves it alone.
    MemCard_SetDialogActive(0);
    Menu_OpenMemCardSelectDialog(0);
    EXPECT_EQ(g_MemCardDialogState, 0);
}

TEST_F(SaveScreens, CancelClosesThePortDialogWithItsLists) {
    OpenSlotList(1);
    Panel(SAVE_PANEL_SLOT_LIST_0)->update = nullptr;  // cancel reaches the dialog itself
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kCancelCue});
    EXPECT_EQ(Panel(SAVE_PANEL_PORT_DIALOG), nullptr);
    EXPECT_EQ(Panel(SAVE_PANEL_SLOT_LIST_0), nullptr);
    EXPECT_EQ(g_MenuCommandResult, -1);
}

TEST_F(SaveScreens, ACursorLeftOnExitStartsOnTheFirstCard) {
    // Row 2 is the exit row. With the layout mode set to 1 the stored cursor would be taken up
    // again, and the dialog must replace it with row 0.
    g_MenuWidgetColumnLayoutTable[SAVE_PANEL_PORT_DIALOG].cursorY = 2;
    MenuWidget_SetColumnLayoutMode(1);
    Menu_OpenMemCardSelectDialog(0);
    EXPECT_EQ(List(SAVE_PANEL_PORT_DIALOG)->cursor_y, 0);
    // Neither SetUp nor TearDown touches this mode, so the test has to put it back for the ones
    // after it.
    MenuWidget_SetColumnLayoutMode(0);
}

// ---- Slot list ----

TEST_F(SaveScreens, SaveModeChoosesBySlotAndCardFullness) {
    struct Case {
        const char* what;
        uint8_t state;
        int sequence;
        std::vector<int32_t> cues;
        bool progress, overwrite;
        savescreen::ShownDialog box;  // kind 0: none
    };
    // The sequence field is read as the number of blocks in use: 14 still leaves one for a new
    // save, 15 leaves none. An occupied slot is accepted even at 15, because overwriting needs no
    // further block.
    const std::vector<Case> cases = {
        {"empty slot", MEMCARD_SLOT_EMPTY, 3, {kConfirmCue}, true, false, {}},
        {"empty slot, 14 blocks in use", MEMCARD_SLOT_EMPTY, 14, {kConfirmCue}, true, false, {}},
        {"empty slot, card full", MEMCARD_SLOT_EMPTY, 15, {}, false, false, {savescreen::kTwoLine, 71, 67, 40}},
        {"occupied slot", MEMCARD_SLOT_OCCUPIED, 15, {kConfirmCue}, false, true, {}},
        {"unavailable slot", MEMCARD_SLOT_UNAVAILABLE, 3, {kErrorCue}, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuWidget_InitPool();
        std::memset(g_MemCardPortStates, 0, sizeof g_MemCardPortStates);
        Slot(0, 0, c.state);
        g_MemCardPortStates[0].sequence = static_cast<uint8_t>(c.sequence);
        g_MenuMemCardConfirmPending = 1;
        ASSERT_NE(OpenSlotList(1), nullptr);
        EXPECT_EQ(Press(kMenuPadConfirm), c.cues);
        EXPECT_EQ(savescreen::ProgressOpen(), c.progress);
        if (c.progress) {
            EXPECT_EQ(g_MemCardProgressPrimList, 69);
            // The progress panel takes the input away from the slot list, which is what keeps
            // further presses from starting another transfer.
            EXPECT_EQ(g_MenuWidgetCurrentNode, Panel(SAVE_PANEL_PROGRESS));
            EXPECT_EQ(Save_GetTitleStyleFlag(), 1) << "the save starts an EX game";
        }
        EXPECT_EQ(Panel(SAVE_PANEL_OVERWRITE) != nullptr, c.overwrite);
        const auto boxes = savescreen::OpenDialogs();
        // A box of kind 0 in the table means that no dialog may be open at all, not merely that
        // its content is unchecked.
        EXPECT_EQ(boxes.size(), c.box.kind ? 1u : 0u);
        if (c.box.kind && !boxes.empty()) {
            EXPECT_EQ(boxes[0], c.box);
        }
        // The chosen row is recorded even when the card is full and only a box appears; it stays
        // at -1 only if the slot itself cannot be chosen.
        EXPECT_EQ(g_SaveSlotCellIndex, c.state == MEMCARD_SLOT_UNAVAILABLE ? -1 : 0);
    }
}

TEST_F(SaveScreens, ASecondConfirmWhileTheTransferRunsDoesNothing) {
    Slot(0, 0, MEMCARD_SLOT_EMPTY);
    OpenSlotList(1);
    ASSERT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kConfirmCue});
    ASSERT_TRUE(savescreen::ProgressOpen());
    MenuWidgetNode* progress = Panel(SAVE_PANEL_PROGRESS);
    // No cue at all is expected, not even the error cue: the running transfer swallows both
    // buttons.
    EXPECT_TRUE(Press(kMenuPadConfirm).empty());
    EXPECT_TRUE(Press(kMenuPadCancel).empty());
    int panels = 0;
    // A second progress panel would raise this count to 2, even if the lookup by panel number
    // still found the first.
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n; n = n->next) panels += n->selected_base == 39 ? 1 : 0;
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(g_MenuWidgetCurrentNode, progress);
    EXPECT_NE(Panel(SAVE_PANEL_SLOT_LIST_0), nullptr);
}

TEST_F(SaveScreens, OverwriteYesStartsTheSaveAndNoLeavesTheList) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        MenuWidget_InitPool();
        Slot(0, 0, MEMCARD_SLOT_OCCUPIED);
        OpenSlotList(1);
        Press(kMenuPadConfirm);
        ASSERT_NE(Panel(SAVE_PANEL_OVERWRITE), nullptr);
        // The question opens on no, so only the yes case has to move the cursor.
        if (yes) List(SAVE_PANEL_OVERWRITE)->cursor_x = 0;
        // Both answers are given with the confirm button, yet choosing no sounds like a cancel.
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{yes ? kConfirmCue : kCancelCue});
        EXPECT_EQ(Panel(SAVE_PANEL_OVERWRITE), nullptr);
        EXPECT_EQ(savescreen::ProgressOpen(), yes);
        if (yes) {
            EXPECT_EQ(g_MemCardProgressPrimList, 69);
        } else {
            // The cursor is back on the slot list, which moves again.
            EXPECT_EQ(g_MenuWidgetCurrentNode, List(SAVE_PANEL_SLOT_LIST_0));
        }
    }
}

TEST_F(SaveScreens, LoadModeOffersOnlySavesOfTheCurrentTitleStyle) {
    struct Case {
        const char* what;
        uint8_t state, style;
        int current_style;
        std::vector<int32_t> cues;
        bool progress;
    };
    // A save can be loaded only if the slot is occupied and its style equals the current one. Both
    // mismatches are listed because the rule works in both directions.
    const std::vector<Case> cases = {
        {"normal save, normal title", MEMCARD_SLOT_OCCUPIED, 0, 0, {kConfirmCue}, true},
        {"EX save, EX title", MEMCARD_SLOT_OCCUPIED, 1, 1, {kConfirmCue}, true},
        {"EX save, normal title", MEMCARD_SLOT_OCCUPIED, 1, 0, {kErrorCue}, false},
        {"normal save, EX title", MEMCARD_SLOT_OCCUPIED, 0, 1, {kErrorCue}, false},
        {"empty slot", MEMCARD_SLOT_EMPTY, 0, 0, {kErrorCue}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuWidget_InitPool();
        std::memset(g_MemCardPortStates, 0, sizeof g_MemCardPortStates);
        Slot(0, 0, c.state, c.style);
        // Must come before OpenSlotList, whose drawn frame already decides which rows may be
        // chosen.
        Save_SetTitleStyleFlag(c.current_style);
        OpenSlotList(0);
        EXPECT_EQ(Menu_IsMemCardSlotCompatible(0), c.progress ? 1 : 0);
        EXPECT_EQ(Press(kMenuPadConfirm), c.cues);
        EXPECT_EQ(savescreen::ProgressOpen(), c.progress);
        if (c.progress) {
            // Text 70 goes with loading, where the save tests expect 69.
            EXPECT_EQ(g_MemCardProgressPrimList, 70);
        }
    }
}

// Cancel takes away one level only: the list and the port label go, while the port dialog stays
// open and usable.
TEST_F(SaveScreens, CancellingTheListGivesTheInputBackToThePortDialog) {
    OpenSlotList(1);
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kCancelCue});
    EXPECT_EQ(Panel(SAVE_PANEL_SLOT_LIST_0), nullptr);
    EXPECT_EQ(Panel(SAVE_PANEL_PORT_LABEL), nullptr);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(SAVE_PANEL_PORT_DIALOG));
    EXPECT_EQ(Menu_IsMemCardDialogOpen(), 1);
}

TEST_F(SaveScreens, ClosingAListRunsThePendingCallbackAndClosesOnlyItsOwnPort) {
    // The list that opens belongs to port 0 in both rounds. Closing port 1 must still dismiss the
    // notification and run the callback once, but leave port 0's list and label in place.
    for (const int port : {0, 1}) {
        SCOPED_TRACE(port);
        MenuWidget_InitPool();
        g_deferredRuns = 0;
        OpenSlotList(1);
        Menu_CreateNotificationDialog(83, 0);
        Menu_SetDeferredCallback(CountDeferred);
        Menu_CloseSaveSlotListView(port);
        EXPECT_EQ(g_deferredRuns, 1);
        EXPECT_EQ(savescreen::DeferredCallback(), nullptr);
        EXPECT_TRUE(savescreen::OpenDialogs().empty());
        const bool own = port == 0;
        EXPECT_EQ(Panel(SAVE_PANEL_SLOT_LIST_0) == nullptr, own);
        EXPECT_EQ(Panel(SAVE_PANEL_PORT_LABEL) == nullptr, own);
        if (own) {
            EXPECT_EQ(g_MenuWidgetCurrentNode, List(SAVE_PANEL_PORT_DIALOG));
            EXPECT_EQ(List(SAVE_PANEL_PORT_DIALOG)->cursor_x, 0);
        }
    }
}

// ---- Drawing ----

TEST_F(SaveScreens, ProgressShowsOneDoneBlockPerKilobyte) {
    for (const int chunks : {0, 1, 4, 7, 8}) {
        SCOPED_TRACE(chunks);
        MenuWidget_InitPool();
        g_MemCardActiveState = 0;
        g_MemCardActiveBytesRemaining = kMemCardBlockBytes;
        // Transfer size counts down from a whole block, so subtracting n chunks describes a
        // transfer that has moved n of them; 0 and 8 cover the two ends of the bar.
        g_MemCardPortStates[0].transferSize = static_cast<int16_t>(kMemCardBlockBytes - chunks * kMemCardChunkBytes);
        Menu_CreateMemCardProgressWidget(69);
        const MenuWidgetNode* panel = Panel(SAVE_PANEL_PROGRESS);
        ASSERT_NE(panel, nullptr);
        // The drawing is compared with the manager's own figure, so the bar and that function have
        // to agree at every step.
        const int done = MemCard_GetActiveProgressBlocks();
        std::vector<int> glyphs, xs;
        for (const auto& s : packets::OfKind(Draw(), packets::Kind::kSprite)) {
            // Keeps only the sprites on the bar's line, 20 below the panel's top; the other
            // sprites of the frame are of no interest here.
            if (s.y[0] != panel->y + 20) continue;
            glyphs.push_back(GlyphOf(s));
            xs.push_back(s.x[0] - panel->x);
        }
        std::vector<int> want, wantX;
        for (int i = 0; i < 8; ++i) {
            // With four blocks done, the row reads four times 0x83 and then four times 0x82. The
            // eight blocks stand 16 pixels apart, from x = 16 to x = 128.
            want.push_back(i < done ? 0x83 : 0x82);
            wantX.push_back(16 + 16 * i);
        }
        EXPECT_EQ(glyphs, want);
        EXPECT_EQ(xs, wantX);
    }
    // The active state is not reset by the fixture, so a transfer left marked as running would be
    // seen by later tests.
    g_MemCardActiveState = -1;
    g_MemCardPortStates[0].transferSize = 0;
}

TEST_F(SaveScreens, AFormatProgressHasNoBar) {
    // Text 64 belongs to formatting. Neither glyph of the bar may appear, done or not done.
    Menu_CreateMemCardProgressWidget(64);
    for (const auto& s : packets::OfKind(Draw(), packets::Kind::kSprite)) {
        EXPECT_NE(GlyphOf(s), 0x82);
        EXPECT_NE(GlyphOf(s), 0x83);
    }
}

TEST_F(SaveScreens, TitlesFromAFileArePrintedNoFurtherThanTheirField) {
    struct Case {
        const char* what;
        int window;  // 0 primary title (8 bytes), 1 alternate (12)
        uint8_t letter;
        int letters;
    };
    const std::vector<Case> cases = {
        {"primary title without an end", 0, kWide, 8},
        {"alternate title without an end", 1, kNarrow, 12},
    };
    // The window index is shared by all tests and not reset by SetUp, so the old value is kept and
    // restored at the end.
    const int32_t keptWindow = g_SaveMetadataWindowIndex;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuWidget_InitPool();
        std::memset(g_MemCardPortStates, 0, sizeof g_MemCardPortStates);
        Slot(0, 0, MEMCARD_SLOT_OCCUPIED);
        MemCardSaveSlot& s = g_MemCardPortStates[0].slots[0];
        // Every byte of the record reads as a letter: only the field may print.
        uint8_t* raw = reinterpret_cast<uint8_t*>(&s);
        // Skips the first four bytes so that the state set by Slot() survives. The rest holds no
        // end mark, so only the length of the field can stop the printing.
        std::memset(raw + 4, c.letter, sizeof s - 4);
        // The fill turned this index into a letter code, so it is put back to 0 before the list is
        // drawn.
        s.levelIndex = 0;
        g_SaveMetadataWindowIndex = c.window;
        OpenSlotList(1);
        const MenuWidgetNode* panel = Panel(SAVE_PANEL_SLOT_LIST_0);
        const MenuWidgetNode* list = List(SAVE_PANEL_SLOT_LIST_0);
        const int x0 = panel->x + list->x + 2, y0 = panel->y + list->y + 2;
        int title = 0;
        for (const auto& q : packets::OfKind(Draw(), packets::Kind::kTexQuad)) {
            // The window of 88 by 14 pixels covers the title line of the first row. It has room
            // for one letter too many: a ninth wide letter would start at 80 and a thirteenth
            // narrow one at 84, so running past the field raises the count.
            if (q.x[0] >= x0 && q.x[0] < x0 + 88 && q.y[0] >= y0 && q.y[0] < y0 + 14) ++title;
        }
        EXPECT_EQ(title, c.letters);
    }
    g_SaveMetadataWindowIndex = keptWindow;
}

TEST_F(SaveScreens, SlotRowsShowTheirStateLabels) {
    // The labels have three and five letters, so a swap of the two states would show in the
    // counts.
    ASSERT_EQ(InstallPack({{65, Letters(3)}, {118, Letters(5)}}), 0);
    Slot(0, 0, MEMCARD_SLOT_EMPTY);
    Slot(0, 1, MEMCARD_SLOT_UNAVAILABLE);
    OpenSlotList(1);
    const MenuWidgetNode* panel = Panel(SAVE_PANEL_SLOT_LIST_0);
    const MenuWidgetNode* list = List(SAVE_PANEL_SLOT_LIST_0);
    const int y0 = panel->y + list->y + 2;
    std::map<int, int> byRow;  // letters 18 below each row's top (one pixel down)
    for (const auto& q : packets::OfKind(Draw(), packets::Kind::kTexQuad)) {
        const int dy = q.y[0] - y0;
        // The remainder is the height within a row and the quotient is the row: a letter at dy =
        // 67 gives 19 and row 1. Text at other heights of a row is left out.
        if (dy % 48 == 19) ++byRow[dy / 48];
    }
    EXPECT_EQ(byRow, (std::map<int, int>{{0, 3}, {1, 5}}));
}

}  // namespace
}  // namespace savescreenstest
