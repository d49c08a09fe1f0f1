// Cursor stepping on lists and grids (Menu_StepScrollCursor) and page
// scrolling through a list's scroll bar (Menu_StepListNavigate), on lists
// taken from the real node pool and filled by hand; the cues are read off the
// sound driver's queue through a small resident sound table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "field/pad_map.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/widget.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"

#include "cue_table.h"

namespace stepstest {
namespace {

// List() writes this height and the cell width into node fields named disabled and draw_state. The
// expected scroll_adjust values are half of this height.
constexpr int32_t kRowHeight = 16;
constexpr int32_t kCellWidth = 40;
// These are bits of the held pad state in g_FieldPadBits, a different numbering from the event
// masks passed to the step functions, where up is 0x1000 and confirm is 0x10000.
constexpr uint32_t kFieldPadUp = 0x8;
constexpr uint32_t kFieldPadConfirm = 0x20000000;

// ---- Cues: every effect start the driver queue sees ----

std::vector<int32_t>& Cues() {
    // The queue observer is a plain function without a context argument, so what it records has to
    // live outside the fixture. SetUp clears it, and tests that loop over cases clear it again for
    // each case.
    static std::vector<int32_t> cues;
    return cues;
}

// The cue table's effects carry their cue number (cue_table.h).
void RecordCue(const OrkaQueueEntry* entry) {
    // Only the low byte of the opcode is compared, so flags in the higher bits do not hide an
    // effect start. Other queue entries are dropped, which lets a test compare the whole cue list
    // exactly.
    if ((entry->opcode & 0xFF) != 0x24) return;
    Cues().push_back(CueNumber(entry->arg0));
}

// ---- itemAction and refreshItems recorders ----

struct ActionCall {
    int32_t from_base, from_index, to_base, to_index;
    // Memberwise equality lets a test compare complete call lists, so a missing, extra or
    // reordered call fails as well as a wrong argument.
    bool operator==(const ActionCall&) const = default;
};
void PrintTo(const ActionCall& c, std::ostream* os) {
    *os << "{" << c.from_base << ", " << c.from_index << ", " << c.to_base << ", " << c.to_index << "}";
}
std::vector<ActionCall>& Actions() {
    static std::vector<ActionCall> calls;
    return calls;
}
// The value RecordAction hands back to the code under test. Nonzero accepts the move, zero refuses
// it; SetUp resets it to 1 because a refusal case leaves 0 behind.
int32_t& ActionAnswer() {
    static int32_t answer = 1;
    return answer;
}
// Logs the call before answering, so refused moves appear in Actions() too.
int32_t RecordAction(int32_t from_base, int32_t from_index, int32_t to_base, int32_t to_index) {
    Actions().push_back({from_base, from_index, to_base, to_index});
    return ActionAnswer();
}
int32_t& Refreshes() {
    static int32_t count = 0;
    return count;
}
void CountRefresh() { ++Refreshes(); }

class StepsTest : public ::testing::Test {
protected:
    // Every global is saved before it is overwritten, because the code under test reads
    // process-wide state that other tests share. TearDown puts the same values back.
    void SetUp() override {
        saved_pad_ = g_FieldPadBits;
        saved_active_ = g_MenuInputActive;
        saved_table_ = g_GameState.sound_table_handles[0];
        saved_queue_count_ = g_OrkaMessageQueueCount;
        // The pad must start clear: a held confirm button makes the cursor step consume every
        // event, and a held up button changes what happens at the left and right edges.
        g_FieldPadBits = 0;
        g_MenuInputActive = 1;
        // The global only borrows the bytes of table_, which the fixture owns. They stay valid
        // until the fixture is destroyed, and TearDown restores the old pointer before that.
        g_GameState.sound_table_handles[0] = table_.data();
        g_OrkaMessageQueueCount = 0;
        saved_observer_ = Orka_SetQueueObserver(RecordCue);
        // Nodes are never released one by one in these tests. The whole pool is reset here, in
        // TearDown and at the start of each looped case, so any node pointer from before a reset
        // must not be used again.
        MenuWidget_InitPool();
        Cues().clear();
        Actions().clear();
        ActionAnswer() = 1;
        Refreshes() = 0;
    }
    // GoogleTest runs this even after a fatal assertion in the test body, so the saved globals
    // come back on failure too.
    void TearDown() override {
        MenuWidget_InitPool();
        Orka_SetQueueObserver(saved_observer_);
        g_OrkaMessageQueueCount = saved_queue_count_;
        g_GameState.sound_table_handles[0] = saved_table_;
        g_MenuInputActive = saved_active_;
        g_FieldPadBits = saved_pad_;
        Cues().clear();
        Actions().clear();
    }

    // A list of `count` cells in `columns` columns showing at most `shown` rows.
    static MenuWidgetNode* List(int32_t columns, int32_t count, int32_t shown, int32_t layout = 0, int32_t base = 30) {
        MenuWidgetNode* n = MenuWidget_AllocNode(nullptr, nullptr);
        EXPECT_NE(n, nullptr);
        n->mode = kMenuWidgetModeList;
        // The base identifies the list in itemAction calls, where it appears as from_base or
        // to_base. Neighbouring lists are therefore usually given different bases, such as 30, 31
        // and 33.
        n->selected_base = n->aux_index = base;
        n->grid_width = n->x_limit = columns;
        // Rows are rounded up so that a partly filled last row counts: 5 cells in 2 columns give
        // (5 + 1) / 2 = 3 rows, and 0 cells give 0 rows.
        n->y_limit = (count + columns - 1) / columns;
        // Despite its name, the field is set here when a two-column list has an odd number of
        // cells, meaning its last row lacks column 1. For other column counts it stays 0.
        n->has_scroll = columns == 2 ? (count & 1) : 0;
        // The mirror keeps the requested number of rows, while visible_rows is cut to the rows
        // that exist: 5 cells in 2 columns with 4 requested give 4 and 3.
        n->visible_rows_mirror = shown;
        n->visible_rows = n->y_limit < shown ? n->y_limit : shown;
        n->draw_state = kCellWidth;
        n->disabled = kRowHeight;
        n->layout_flags = layout;
        n->cursor_x = 0;
        // An empty list has row -1 although its column is 0, so the row is what tells that no cell
        // is chosen.
        n->cursor_y = count > 0 ? 0 : -1;
        // A column and row of -1 mean that no cell is marked. Mark() sets the same two fields.
        n->appearance.cursorTargetX = -1;
        n->target_y = -1;
        n->update = Menu_StepScrollCursor;
        return n;
    }
    // The list's scroll bar, as the framework makes it.
    static MenuWidgetNode* Bar(MenuWidgetNode* list) {
        // List and bar are linked both ways: the bar finds the view it scrolls through list, and
        // the list finds its bar through popup_node. The flags are copied once, so changing
        // layout_flags later does not reach the bar.
        MenuWidgetNode* bar = MenuWidget_AllocNode(nullptr, nullptr);
        EXPECT_NE(bar, nullptr);
        bar->mode = kMenuWidgetModeScrollBar;
        bar->list = list;
        bar->navigation_flags = static_cast<uint32_t>(list->layout_flags);
        bar->update = Menu_StepListNavigate;
        list->popup_node = bar;
        return bar;
    }
    // Writes the fields directly without clamping, so a test can start from any state, including
    // column -1 for a list that does not hold the cursor. Leaving out the scroll argument resets
    // the view to the top.
    static void Place(MenuWidgetNode* n, int32_t x, int32_t y, int32_t scroll = 0) {
        n->cursor_x = x;
        n->cursor_y = y;
        n->scroll_y = scroll;
    }
    // Passing -1 for both values leaves the list unmarked, which the table-driven confirm test
    // uses for lists without a mark.
    static void Mark(MenuWidgetNode* n, int32_t x, int32_t y) {
        n->appearance.cursorTargetX = x;
        n->target_y = y;
    }

    // GoogleTest builds a new fixture for each test, so each one gets its own copy of the table.
    std::vector<uint8_t> table_ = CueTable().bytes;
    uint32_t saved_pad_ = 0;
    int32_t saved_active_ = 0;
    void* saved_table_ = nullptr;
    int32_t saved_queue_count_ = 0;
    OrkaQueueObserver saved_observer_ = nullptr;
};

const std::vector<int32_t> kMoved = {kMenuCueMove};
const std::vector<int32_t> kSilent = {};

// ---- Null nodes and the held confirm button ----

TEST_F(StepsTest, NullNodesAreNoOps) {
    for (uint32_t events : {0x1000u, 0x4000u, 0x8000u, 0x2000u, 0x10000u, 0x40u, 0x4u, 0x8u, 0x20u}) {
        EXPECT_EQ(Menu_StepScrollCursor(nullptr, events), 0) << events;
        EXPECT_EQ(Menu_StepListNavigate(nullptr, events), 0) << events;
    }
    // The second null case: the bar itself is valid but has no list to scroll, and the step must
    // answer 0 without following the null pointer.
    MenuWidgetNode* bar = MenuWidget_AllocNode(nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
    bar->mode = kMenuWidgetModeScrollBar;
    bar->list = nullptr;
    EXPECT_EQ(Menu_StepListNavigate(bar, 0x1000), 0) << "a bar without its list";
    EXPECT_EQ(Cues(), kSilent);
}

TEST_F(StepsTest, HeldConfirmConsumesEveryEventAndMovesNothing) {
    // All four pass-on bits and wrapping are set, so an answer of 1 below comes from the held
    // button and not from the list keeping the event at an edge.
    MenuWidgetNode* list = List(2, 12, 3, kMenuLayoutWrap | 0xF);
    Bar(list);
    MenuWidget_SetCurrentNode(list);
    Place(list, 1, 1, 1);
    // The mark lies away from the cursor, and both callbacks are installed, so confirm and cancel
    // would have something to act on if the held button did not stop them.
    Mark(list, 0, 3);
    list->itemAction = RecordAction;
    list->refreshItems = CountRefresh;
    g_FieldPadBits = kFieldPadConfirm;
    for (uint32_t events : {0x1000u, 0x4000u, 0x8000u, 0x2000u, 0x10000u, 0x40u, 0x4u, 0x8u, 0x21000u}) {
        EXPECT_EQ(Menu_StepScrollCursor(list, events), 1) << events;
        EXPECT_EQ(list->cursor_x, 1);
        EXPECT_EQ(list->cursor_y, 1);
        EXPECT_EQ(list->scroll_y, 1);
        EXPECT_EQ(list->target_y, 3);
    }
    EXPECT_TRUE(Actions().empty());
    EXPECT_EQ(Refreshes(), 0);
    EXPECT_EQ(Cues(), kSilent);
}

// ---- Up and down ----

struct VerticalCase {
    // One up or down step: list shape, state before, event, and state after. A result of 1 means
    // the list consumed the event, 0 that it is passed on. adjust is scroll_adjust, which is
    // nonzero while the view is still animating.
    const char* name;
    int32_t columns, count, shown, layout;
    int32_t x, y, scroll, adjust;  // before
    uint32_t events;
    int32_t want_x, want_y, want_scroll, want_adjust, want_result;
    bool cue;
};
void PrintTo(const VerticalCase& c, std::ostream* os) { *os << c.name; }

class StepsVerticalTest : public StepsTest, public ::testing::WithParamInterface<VerticalCase> {};

TEST_P(StepsVerticalTest, MovesScrollsAndAnswers) {
    const VerticalCase& c = GetParam();
    MenuWidgetNode* list = List(c.columns, c.count, c.shown, c.layout);
    Place(list, c.x, c.y, c.scroll);
    // Place() does not touch scroll_adjust, so a running scroll animation is set up separately.
    list->scroll_adjust = c.adjust;
    EXPECT_EQ(Menu_StepScrollCursor(list, c.events), c.want_result);
    EXPECT_EQ(list->cursor_x, c.want_x);
    EXPECT_EQ(list->cursor_y, c.want_y);
    EXPECT_EQ(list->scroll_y, c.want_scroll);
    EXPECT_EQ(list->scroll_adjust, c.want_adjust);
    EXPECT_EQ(Cues(), c.cue ? kMoved : kSilent);
}

// The offset expected right after the view moves: positive when it moved down, negative when it
// moved up. It is half a row whether the view moved one row or a whole page.
constexpr int32_t kHalf = kRowHeight / 2;

// Layout bits 0x4 and 0x8 pass on up and down at the ends; 0x10 wraps and wins over both. Wrapping
// up from row 0 of 10 rows with 4 shown gives row 9 and scroll 10 - 4 = 6. With 5 cells in 2
// columns, wrapping up from column 1 lands on column 0, the only cell of the last row. While
// scroll_adjust is nonzero the cursor still moves but the view stays, even if the cursor leaves
// it.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepsVerticalTest,
    ::testing::Values(
        VerticalCase{"UpInView", 1, 10, 4, 0, 0, 2, 0, 0, 0x1000, 0, 1, 0, 0, 1, true},
        VerticalCase{"UpRepeatBitIgnored", 1, 10, 4, 0, 0, 2, 0, 0, 0x21000, 0, 1, 0, 0, 1, true},
        VerticalCase{"UpAtTopKeeps", 1, 10, 4, 0, 0, 0, 0, 0, 0x1000, 0, 0, 0, 0, 1, false},
        VerticalCase{"UpAtTopPassesOn", 1, 10, 4, 0x4, 0, 0, 0, 0, 0x1000, 0, 0, 0, 0, 0, false},
        VerticalCase{"UpWrapsToLastRow", 1, 10, 4, 0x10 | 0x4, 0, 0, 0, 0, 0x1000, 0, 9, 6, 0, 1, true},
        VerticalCase{"UpLeavesViewScrollsOne", 1, 10, 4, 0, 0, 3, 3, 0, 0x1000, 0, 2, 2, -kHalf, 1, true},
        VerticalCase{"UpDuringAnimationKeepsView", 1, 10, 4, 0, 0, 3, 3, kHalf, 0x1000, 0, 2, 3, kHalf, 1, true},
        VerticalCase{"UpWrapShortLastRowColumnZero", 2, 5, 3, 0x10, 1, 0, 0, 0, 0x1000, 0, 2, 0, 0, 1, true},
        VerticalCase{"DownInView", 1, 10, 4, 0, 0, 1, 0, 0, 0x4000, 0, 2, 0, 0, 1, true},
        VerticalCase{"DownAtLastKeeps", 1, 10, 4, 0, 0, 9, 6, 0, 0x4000, 0, 9, 6, 0, 1, false},
        VerticalCase{"DownAtLastPassesOn", 1, 10, 4, 0x8, 0, 9, 6, 0, 0x4000, 0, 9, 6, 0, 0, false},
        VerticalCase{"DownWrapsToTop", 1, 10, 4, 0x10 | 0x8, 0, 9, 6, 0, 0x4000, 0, 0, 0, 0, 1, true},
        VerticalCase{"DownLeavesViewScrollsOne", 1, 10, 4, 0, 0, 3, 0, 0, 0x4000, 0, 4, 1, kHalf, 1, true},
        VerticalCase{"DownDuringAnimationKeepsView", 1, 10, 4, 0, 0, 3, 0, -kHalf, 0x4000, 0, 4, 0, -kHalf, 1, true},
        VerticalCase{"DownColumnOneStopsAboveShortRow", 2, 5, 3, 0, 1, 1, 0, 0, 0x4000, 1, 1, 0, 0, 1, false},
        VerticalCase{"DownColumnOneShortRowPassesOn", 2, 5, 3, 0x8, 1, 1, 0, 0, 0x4000, 1, 1, 0, 0, 0, false},
        VerticalCase{"DownColumnZeroReachesShortRow", 2, 5, 3, 0, 0, 1, 0, 0, 0x4000, 0, 2, 0, 0, 1, true},
        // Nine cells in two columns: five rows, the fifth short. Stepping onto
        // row 3 brings the short row into view although row 3 is the view's
        // last.
        VerticalCase{"DownRevealsShortRowEarly", 2, 9, 4, 0, 1, 2, 0, 0, 0x4000, 1, 3, 1, kHalf, 1, true},
        VerticalCase{"DownFullLastRowNoEarlyScroll", 2, 10, 4, 0, 1, 2, 0, 0, 0x4000, 1, 3, 0, 0, 1, true},
        VerticalCase{"EmptyListUpNothing", 1, 0, 4, 0x10, 0, -1, 0, 0, 0x1000, 0, -1, 0, 0, 1, false},
        VerticalCase{"EmptyListDownNothing", 1, 0, 4, 0x10 | 0x8, 0, -1, 0, 0, 0x4000, 0, -1, 0, 0, 0, false},
        VerticalCase{"UpWinsOverDown", 1, 10, 4, 0, 0, 2, 0, 0, 0x5000, 0, 1, 0, 0, 1, true}),
    [](const ::testing::TestParamInfo<VerticalCase>& info) { return std::string(info.param.name); });

// ---- Left and right within a list ----

struct SideCase {
    // One left or right step. pad holds the buttons held down during the step, separate from
    // events, which holds the presses being handled.
    const char* name;
    int32_t columns, count, layout;
    int32_t x, y;
    uint32_t pad;  // field pad bits held
    uint32_t events;
    int32_t want_x, want_result;
    bool cue;
};
void PrintTo(const SideCase& c, std::ostream* os) { *os << c.name; }

class StepsSideTest : public StepsTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(StepsSideTest, MovesAndAnswers) {
    const SideCase& c = GetParam();
    // Eight rows may be shown and no case has more than three, so every list fits its view and
    // scrolling plays no part.
    MenuWidgetNode* list = List(c.columns, c.count, 8, c.layout);
    Place(list, c.x, c.y);
    g_FieldPadBits = c.pad;
    EXPECT_EQ(Menu_StepScrollCursor(list, c.events), c.want_result);
    EXPECT_EQ(list->cursor_x, c.want_x);
    EXPECT_EQ(list->cursor_y, c.y);
    EXPECT_EQ(Cues(), c.cue ? kMoved : kSilent);
}

// Bits 0x1 and 0x2 pass on left and right at the edge, unless up is held. In eight columns, column
// 5 is skipped both ways: 6 goes to 4 and 4 goes to 6. In six columns 4 goes to 5, since there is
// no column 6 to land on. With 5 cells in 2 columns, row 2 has only column 0, so right from there
// is already at the edge.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepsSideTest,
    ::testing::Values(SideCase{"LeftOneColumn", 4, 8, 0, 2, 0, 0, 0x8000, 1, 1, true},
                      SideCase{"LeftSkipsColumnFive", 8, 16, 0, 6, 1, 0, 0x8000, 4, 1, true},
                      SideCase{"LeftAtEdgeKeeps", 4, 8, 0, 0, 0, 0, 0x8000, 0, 1, false},
                      SideCase{"LeftAtEdgePassesOn", 4, 8, 0x1, 0, 0, 0, 0x8000, 0, 0, false},
                      SideCase{"LeftAtEdgeKeptWhileUpHeld", 4, 8, 0x1, 0, 0, kFieldPadUp, 0x8000, 0, 1, false},
                      SideCase{"LeftMovedWithPassBit", 4, 8, 0x1, 3, 0, 0, 0x8000, 2, 1, true},
                      SideCase{"RightOneColumn", 4, 8, 0, 1, 1, 0, 0x2000, 2, 1, true},
                      SideCase{"RightSkipsColumnFive", 8, 16, 0, 4, 0, 0, 0x2000, 6, 1, true},
                      SideCase{"RightNoSkipWithoutColumnSix", 6, 12, 0, 4, 0, 0, 0x2000, 5, 1, true},
                      SideCase{"RightAtEdgeKeeps", 4, 8, 0, 3, 0, 0, 0x2000, 3, 1, false},
                      SideCase{"RightAtEdgePassesOn", 4, 8, 0x2, 3, 0, 0, 0x2000, 3, 0, false},
                      SideCase{"RightAtEdgeKeptWhileUpHeld", 4, 8, 0x2, 3, 0, kFieldPadUp, 0x2000, 3, 1, false},
                      SideCase{"RightStopsOnShortLastRow", 2, 5, 0x2, 0, 2, 0, 0x2000, 0, 0, false},
                      SideCase{"RightOnFullRowOfOddList", 2, 5, 0x2, 0, 1, 0, 0x2000, 1, 1, true},
                      SideCase{"RightWithoutCursor", 4, 8, 0, -1, 0, 0, 0x2000, -1, 1, false},
                      SideCase{"RightWithoutCursorPassesOn", 4, 8, 0x2, -1, 0, 0, 0x2000, -1, 0, false}),
    [](const ::testing::TestParamInfo<SideCase>& info) { return std::string(info.param.name); });

// ---- Crossing into linked lists ----

TEST_F(StepsTest, LeftEdgeEntersPreviousListAtTheSameScreenRow) {
    struct Case {
        const char* name;
        int32_t prev_columns, prev_count, prev_scroll;
        int32_t x, y, scroll;
        int32_t want_x, want_y;
    };
    // The target row is the cursor's row on screen plus the neighbour's scroll: 4 - 2 + 1 = 3. The
    // target column is the neighbour's last, here 2. Row 7 is clamped to 2 in a list of 9 cells in
    // 3 columns. With 5 cells in 2 columns, row 3 becomes 2 and column 1 does not exist there, so
    // the cursor lands on column 0.
    const Case cases[] = {
        {"same screen row", 3, 30, 1, 0, 4, 2, 2, 3},
        {"clamped to the last row", 3, 9, 0, 0, 7, 0, 2, 2},
        {"short last row: one column further left", 2, 5, 0, 0, 3, 0, 0, 2},
        {"from a list without a cursor", 3, 30, 0, -1, 2, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuWidget_InitPool();
        Cues().clear();
        MenuWidgetNode* prev = List(c.prev_columns, c.prev_count, 10, 0, 31);
        // List() puts the cursor at column 0, so a neighbour that should not hold it yet needs its
        // column set to -1.
        prev->cursor_x = -1;
        prev->scroll_y = c.prev_scroll;
        // Bit 0x1 would pass the event on at the left edge, but a linked previous list comes first
        // and the event is consumed.
        MenuWidgetNode* list = List(2, 20, 10, 0x1);
        list->linkedPrevious = prev;
        MenuWidget_SetCurrentNode(list);
        Place(list, c.x, c.y, c.scroll);
        EXPECT_EQ(Menu_StepScrollCursor(list, 0x8000), 1);
        // The list left behind loses only its column; its row stays as it was.
        EXPECT_EQ(list->cursor_x, -1);
        EXPECT_EQ(list->cursor_y, c.y);
        EXPECT_EQ(MenuWidget_GetCurrentNode(), prev);
        EXPECT_EQ(prev->cursor_x, c.want_x);
        EXPECT_EQ(prev->cursor_y, c.want_y);
        EXPECT_EQ(Cues(), kMoved);
    }
}

TEST_F(StepsTest, RightEdgeEntersNextListAtColumnZero) {
    MenuWidgetNode* next = List(3, 30, 10, 0, 32);
    next->cursor_x = -1;
    next->scroll_y = 4;
    MenuWidgetNode* list = List(2, 20, 10);
    list->linkedNext = next;
    MenuWidget_SetCurrentNode(list);
    // The cursor is on screen row 5 - 3 = 2, and the next list is scrolled by 4, so it must arrive
    // on row 2 + 4 = 6.
    Place(list, 1, 5, 3);
    EXPECT_EQ(Menu_StepScrollCursor(list, 0x2000), 1);
    EXPECT_EQ(list->cursor_x, -1);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), next);
    EXPECT_EQ(next->cursor_x, 0);
    EXPECT_EQ(next->cursor_y, 6);
    EXPECT_EQ(Cues(), kMoved);

    // Unlike left, right does not leave a list that has no cursor.
    Cues().clear();
    // The first step left this list with column -1. Making it current again gives a list without a
    // cursor, which then keeps the event and stays current.
    MenuWidget_SetCurrentNode(list);
    EXPECT_EQ(Menu_StepScrollCursor(list, 0x2000), 1);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), list);
    EXPECT_EQ(next->cursor_x, 0);
    EXPECT_EQ(Cues(), kSilent);
}

// An empty neighbour takes the cursor but keeps its row at -1, so that no
// cell of it counts as chosen.
TEST_F(StepsTest, MovingOntoAnEmptyLinkedListKeepsItsRowUnset) {
    for (const uint32_t button : {0x8000u, 0x2000u}) {
        SCOPED_TRACE(button);
        MenuWidget_InitPool();
        MenuWidgetNode* empty = List(2, 0, 6, 0, 32);
        MenuWidgetNode* list = List(2, 20, 10);
        if (button == 0x8000u) list->linkedPrevious = empty;
        else list->linkedNext = empty;
        MenuWidget_SetCurrentNode(list);
        // The cursor starts on the edge facing the empty list, column 0 for left and column 1 for
        // right, so one step crosses over.
        Place(list, button == 0x8000u ? 0 : 1, 4, 2);
        EXPECT_EQ(Menu_StepScrollCursor(list, button), 1);
        EXPECT_EQ(MenuWidget_GetCurrentNode(), empty);
        EXPECT_EQ(empty->cursor_y, -1);
        EXPECT_EQ(MenuWidget_GridCellIndex(empty), -1);
    }
}

// ---- Confirm: moving a marked cell ----

TEST_F(StepsTest, ConfirmWithoutItemActionPassesOn) {
    // No itemAction is installed, so confirm is passed on and the mark must survive, even though
    // it is not under the cursor.
    MenuWidgetNode* list = List(2, 8, 4);
    Mark(list, 1, 2);
    EXPECT_EQ(Menu_StepScrollCursor(list, 0x10000), 0);
    EXPECT_EQ(list->target_y, 2);
    EXPECT_EQ(Cues(), kSilent);
}

TEST_F(StepsTest, ConfirmOffersEachMarkToItemAction) {
    // Each case gives the cursor, up to one mark in each of the three lists, the answer of
    // itemAction, and what must follow. The cleared flags say which marks are gone afterwards.
    struct Case {
        const char* name;
        int32_t cursor_x, cursor_y;
        int32_t own_mark_x, own_mark_y;    // -1: none
        int32_t prev_mark_x, prev_mark_y;  // -1: none
        int32_t next_mark_x, next_mark_y;  // -1: none
        int32_t prev_base;
        int32_t answer;
        std::vector<ActionCall> calls;
        std::vector<int32_t> cues;
        int32_t result;
        bool own_cleared, prev_cleared, next_cleared;
    };
    // Indices are row * columns + column. Cursor (1, 2) in 2 columns is 5 and mark (0, 1) is 2, so
    // the call runs from 5 to 2: from the cursor's cell to the marked one. Mark (2, 3) in 4
    // columns is 14. The previous list is offered before the next. A refusal plays the error cue
    // and keeps the mark but still consumes the event. Without any call, confirm is passed on.
    const Case cases[] = {
        {"own mark moved", 1, 2, 0, 1, -1, -1, -1, -1, 31, 1, {{30, 5, 30, 2}}, {kMenuCueConfirm}, 1, true, false, false},
        {"own mark refused", 1, 2, 0, 1, -1, -1, -1, -1, 31, 0, {{30, 5, 30, 2}}, {kMenuCueError}, 1, false, false, false},
        {"own mark under the cursor", 1, 2, 1, 2, -1, -1, -1, -1, 31, 1, {}, {}, 0, false, false, false},
        {"no marks", 1, 2, -1, -1, -1, -1, -1, -1, 31, 1, {}, {}, 0, false, false, false},
        {"mark in the previous list", 0, 1, -1, -1, 2, 3, -1, -1, 31, 1, {{30, 2, 31, 14}}, {kMenuCueConfirm}, 1, false, true, false},
        {"mark in the next list", 0, 1, -1, -1, -1, -1, 0, 0, 31, 1, {{30, 2, 33, 0}}, {kMenuCueConfirm}, 1, false, false, true},
        {"marks in both neighbours", 0, 0, -1, -1, 1, 0, 2, 1, 31, 1, {{30, 0, 31, 1}, {30, 0, 33, 5}},
         {kMenuCueConfirm, kMenuCueConfirm}, 1, false, true, true},
        // A neighbour of the same base whose mark is the cursor's cell is the
        // cell itself.
        {"same base and cell skipped", 1, 1, -1, -1, 3, 0, -1, -1, 30, 1, {}, {}, 0, false, false, false},
        {"same base other cell", 1, 1, -1, -1, 0, 1, -1, -1, 30, 1, {{30, 3, 30, 4}}, {kMenuCueConfirm}, 1, false, true, false},
        {"no cursor: from index -1", -1, 1, 0, 0, -1, -1, -1, -1, 31, 1, {{30, -1, 30, 0}}, {kMenuCueConfirm}, 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuWidget_InitPool();
        Cues().clear();
        Actions().clear();
        ActionAnswer() = c.answer;
        // The three lists have 4, 3 and 2 columns, so an index computed with the wrong list's
        // width gives a different number and fails.
        MenuWidgetNode* prev = List(4, 16, 4, 0, c.prev_base);
        MenuWidgetNode* next = List(3, 12, 4, 0, 33);
        MenuWidgetNode* list = List(2, 8, 4, 0, 30);
        list->linkedPrevious = prev;
        list->linkedNext = next;
        list->itemAction = RecordAction;
        Place(list, c.cursor_x, c.cursor_y);
        Mark(list, c.own_mark_x, c.own_mark_y);
        Mark(prev, c.prev_mark_x, c.prev_mark_y);
        Mark(next, c.next_mark_x, c.next_mark_y);
        EXPECT_EQ(Menu_StepScrollCursor(list, 0x10000), c.result);
        EXPECT_EQ(Actions(), c.calls);
        EXPECT_EQ(Cues(), c.cues);
        // A list must be unmarked afterwards if its mark was cleared or it had none to begin with.
        // Comparing the two sides for equality also catches a mark that vanished when it should
        // have stayed.
        EXPECT_EQ(list->target_y == -1 && list->appearance.cursorTargetX == -1, c.own_cleared || c.own_mark_y < 0);
        EXPECT_EQ(prev->target_y == -1 && prev->appearance.cursorTargetX == -1, c.prev_cleared || c.prev_mark_y < 0);
        EXPECT_EQ(next->target_y == -1 && next->appearance.cursorTargetX == -1, c.next_cleared || c.next_mark_y < 0);
        EXPECT_EQ(list->cursor_x, c.cursor_x) << "the cursor stays";
    }
}

// ---- Cancel: dropping a mark ----

TEST_F(StepsTest, CancelDropsOwnMarkAndReturnsTheCursorToIt) {
    // Twenty cells in 2 columns make 10 rows with 4 shown. The mark on row 7 is outside the
    // starting view of rows 0 to 3, so cancel has to scroll. The exact scroll is left open; the
    // row only has to be visible.
    MenuWidgetNode* list = List(2, 20, 4);
    list->refreshItems = CountRefresh;
    MenuWidget_SetCurrentNode(list);
    Place(list, 1, 1, 0);
    Mark(list, 0, 7);
    EXPECT_EQ(Menu_StepScrollCursor(list, 0x40), 1);
    EXPECT_EQ(list->cursor_x, 0);
    EXPECT_EQ(list->cursor_y, 7);
    EXPECT_LE(list->scroll_y, 7);
    EXPECT_GT(list->scroll_y + list->visible_rows, 7) << "the mark's row is in view";
    EXPECT_EQ(list->target_y, -1);
    EXPECT_EQ(list->appearance.cursorTargetX, -1);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), list);
    EXPECT_EQ(Cues(), (std::vector<int32_t>{kMenuCueCancel}));
}

TEST_F(StepsTest, CancelDropsANeighboursMarkAndMovesThere) {
    for (bool previous : {true, false}) {
        SCOPED_TRACE(previous ? "previous" : "next");
        MenuWidget_InitPool();
        Cues().clear();
        Refreshes() = 0;
        MenuWidgetNode* prev = List(1, 10, 4, 0, 31);
        MenuWidgetNode* next = List(1, 10, 4, 0, 33);
        prev->cursor_x = next->cursor_x = -1;
        MenuWidgetNode* list = List(2, 8, 4, 0, 30);
        list->linkedPrevious = prev;
        list->linkedNext = next;
        // Only the list that receives the event has refreshItems, so the count of 1 shows that its
        // callback runs even when the dropped mark belongs to a neighbour.
        list->refreshItems = CountRefresh;
        MenuWidget_SetCurrentNode(list);
        Place(list, 1, 2);
        MenuWidgetNode* marked = previous ? prev : next;
        Mark(marked, 0, 6);
        EXPECT_EQ(Menu_StepScrollCursor(list, 0x40), 1);
        EXPECT_EQ(list->cursor_x, -1);
        EXPECT_EQ(MenuWidget_GetCurrentNode(), marked);
        EXPECT_EQ(marked->cursor_x, 0);
        EXPECT_EQ(marked->cursor_y, 6);
        EXPECT_GT(marked->scroll_y + marked->visible_rows, 6);
        EXPECT_EQ(marked->target_y, -1);
        EXPECT_EQ(Refreshes(), 1);
        EXPECT_EQ(Cues(), (std::vector<int32_t>{kMenuCueCancel}));
    }
}

// A previous list is linked but nothing is marked anywhere, so cancel is passed on and must
// neither refresh nor move the cursor.
TEST_F(StepsTest, CancelWithoutMarkPassesOn) {
    MenuWidgetNode* prev = List(1, 10, 4, 0, 31);
    MenuWidgetNode* list = List(2, 8, 4);
    list->linkedPrevious = prev;
    list->refreshItems = CountRefresh;
    Place(list, 1, 2);
    EXPECT_EQ(Menu_StepScrollCursor(list, 0x40), 0);
    EXPECT_EQ(list->cursor_x, 1);
    EXPECT_EQ(Refreshes(), 0);
    EXPECT_EQ(Cues(), kSilent);
}

// ---- Page keys on the cursor's list ----

TEST_F(StepsTest, PageKeysMoveCursorAndViewOfTheCurrentList) {
    struct Case {
        const char* name;
        int32_t columns, count;
        int32_t x, y, scroll;
        uint32_t events;
        int32_t want_y, want_scroll, want_adjust;
        bool cue;
    };
    // Cursor and view both move by the 4 visible rows and are clamped separately: from row 17 and
    // scroll 15, R1 gives row 19 and scroll 20 - 4 = 16. The cue follows the view, not the cursor,
    // so going from row 1 to 0 with the view already at the top is silent. With 19 cells in 2
    // columns, column 1 ends at row 8 and column 0 at row 9.
    const Case cases[] = {
        {"L1 a page up", 1, 20, 0, 9, 8, 0x4, 5, 4, -kHalf, true},
        {"L1 stops at the top", 1, 20, 0, 2, 1, 0x4, 0, 0, -kHalf, true},
        {"L1 at the top", 1, 20, 0, 1, 0, 0x4, 0, 0, 0, false},
        {"R1 a page down", 1, 20, 0, 1, 0, 0x8, 5, 4, kHalf, true},
        {"R1 stops at the last row", 1, 20, 0, 17, 15, 0x8, 19, 16, kHalf, true},
        {"R1 column 1 stops at the last full row", 2, 19, 1, 7, 6, 0x8, 8, 6, 0, false},
        {"R1 column 0 reaches the short row", 2, 19, 0, 7, 6, 0x8, 9, 6, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuWidget_InitPool();
        Cues().clear();
        MenuWidgetNode* list = List(c.columns, c.count, 4);
        // Paging needs both a scroll bar and the list being current; the next test shows that L1
        // or R1 moves nothing when either is absent.
        Bar(list);
        MenuWidget_SetCurrentNode(list);
        Place(list, c.x, c.y, c.scroll);
        // Page keys answer 0 even when they moved the cursor, unlike the arrow steps, which answer
        // 1.
        EXPECT_EQ(Menu_StepScrollCursor(list, c.events), 0);
        EXPECT_EQ(list->cursor_x, c.x);
        EXPECT_EQ(list->cursor_y, c.want_y);
        EXPECT_EQ(list->scroll_y, c.want_scroll);
        EXPECT_EQ(list->scroll_adjust, c.want_adjust);
        EXPECT_EQ(Cues(), c.cue ? kMoved : kSilent);
    }
}

TEST_F(StepsTest, OtherEventsAnswerByScrollBarAndCurrency) {
    struct Case {
        const char* name;
        bool bar, current;
        uint32_t events;
        int32_t result;
    };
    // The answer can be an event mask instead of 0 or 1. A list that is not current or has no bar
    // returns the confirm press bit 0x20 and drops the rest, so 0xA0 gives 0x20 and 0x80 gives 0.
    // A current list with a bar answers 0 even for 0x20.
    const Case cases[] = {
        {"paging list: confirm press", true, true, 0x20, 0},
        {"paging list: triangle", true, true, 0x10, 0},
        {"not current: L1", true, false, 0x4, 0},
        {"not current: confirm press", true, false, 0x20, 0x20},
        {"no bar: R1", false, true, 0x8, 0},
        {"no bar: confirm press with square", false, true, 0xA0, 0x20},
        {"no bar: square", false, true, 0x80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuWidget_InitPool();
        Cues().clear();
        MenuWidgetNode* list = List(1, 20, 4);
        if (c.bar) Bar(list);
        MenuWidget_SetCurrentNode(c.current ? list : nullptr);
        Place(list, 0, 5, 4);
        EXPECT_EQ(Menu_StepScrollCursor(list, c.events), c.result);
        EXPECT_EQ(list->cursor_y, 5);
        EXPECT_EQ(list->scroll_y, 4);
        EXPECT_EQ(Cues(), kSilent);
    }
}

// ---- Page scrolling through the bar ----

TEST_F(StepsTest, ScrollBarPagesTheView) {
    struct Case {
        const char* name;
        int32_t count, scroll, adjust;
        uint32_t nav_flags;
        uint32_t events;
        int32_t want_scroll, want_adjust, want_result;
        bool cue;
    };
    // A page is the 4 visible rows and the scroll stays between 0 and 20 - 4 = 16, so 14 + 4 = 18
    // becomes 16. A nonzero scroll_adjust consumes the event before anything else, even with flag
    // 0x40 set. Otherwise that flag decides whether events other than paging are passed on; it is
    // unrelated to the cancel event, which happens to have the same value.
    const Case cases[] = {
        {"up a page", 20, 8, 0, 0, 0x1000, 4, -kHalf, 1, true},
        {"L1 a page", 20, 8, 0, 0, 0x4, 4, -kHalf, 1, true},
        {"up clamps at 0", 20, 2, 0, 0, 0x1000, 0, -kHalf, 1, true},
        {"up at the top", 20, 0, 0, 0, 0x1000, 0, 0, 1, false},
        {"down a page", 20, 4, 0, 0, 0x4000, 8, kHalf, 1, true},
        {"R1 a page", 20, 4, 0, 0, 0x8, 8, kHalf, 1, true},
        {"down clamps at the end", 20, 14, 0, 0, 0x4000, 16, kHalf, 1, true},
        {"down at the end", 20, 16, 0, 0, 0x4000, 16, 0, 1, false},
        {"animation swallows", 20, 8, kHalf, 0x40, 0x1000, 8, kHalf, 1, false},
        {"animation swallows others", 20, 8, -kHalf, 0x40, 0x40, 8, -kHalf, 1, false},
        {"other event consumed", 20, 8, 0, 0, 0x40, 8, 0, 1, false},
        {"other event passed with 0x40", 20, 8, 0, 0x40, 0x40, 8, 0, 0, false},
        {"repeat of up", 20, 8, 0, 0, 0x21000, 4, -kHalf, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuWidget_InitPool();
        Cues().clear();
        MenuWidgetNode* list = List(1, c.count, 4);
        MenuWidgetNode* bar = Bar(list);
        // Replaces the flags Bar() copied from the list, so the pass-on flag can be varied for
        // each case.
        bar->navigation_flags = c.nav_flags;
        Place(list, 0, 0, c.scroll);
        list->scroll_adjust = c.adjust;
        EXPECT_EQ(Menu_StepListNavigate(bar, c.events), c.want_result);
        EXPECT_EQ(list->scroll_y, c.want_scroll);
        EXPECT_EQ(list->scroll_adjust, c.want_adjust);
        EXPECT_EQ(list->cursor_y, 0) << "the bar moves only the view";
        EXPECT_EQ(Cues(), c.cue ? kMoved : kSilent);
    }
}

TEST_F(StepsTest, CuesAreSilentWithoutASoundTable) {
    // TearDown restores the handle. Without a table no cue is queued, but the cursor must still
    // move, so a step may not depend on its sound being available.
    g_GameState.sound_table_handles[0] = nullptr;
    MenuWidgetNode* list = List(1, 10, 4);
    Place(list, 0, 2);
    EXPECT_EQ(Menu_StepScrollCursor(list, 0x1000), 1);
    EXPECT_EQ(list->cursor_y, 1);
    EXPECT_EQ(Cues(), kSilent);
}

}  // namespace
}  // namespace stepstest
