// One menu frame (Menu_RunFrameWithArg) with the whole widget pool live, as
// the field runs it while a menu is open: pad word to events, one event up the
// node chain, the widget tree drawn into 2D packets. Goal: under 1% of the
// console's 33.4 ms field frame (334 us); the counter "ratio_to_334us" is the
// measured frame time over 334 us (below 1 meets the goal).
//
// The tree (24 live nodes): a panel holding two linked two-column lists of 50
// rows with scroll bars, 8 rows shown each (32 cells whose row callback prints
// the cell number), plus six panels with one scrolled list each and one empty
// panel. The pad cycles so that the cursor moves, scrolls and crosses between
// the linked lists. The menu draws into the field's slot, whose 2D entry the
// field empties before each frame; that reset is not timed.
#include <benchmark/benchmark.h>

#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "field/pad_map.h"
#include "menu/draw_frame.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_bg_fade.h"
#include "menu/widget.h"
#include "menu_bench_setup.h"
#include "tests/draw/print_pack.h"

namespace {

constexpr int kMainPanel = 0;
constexpr int kLeftList = 1;
constexpr int kRightList = 2;
constexpr int kSidePanels = 6;     // panel ids 10.., list ids 20..
constexpr int kEmptyPanel = 30;
constexpr int kRows = 50;
constexpr int kColumns = 2;

// Field pad bits the menu reads (up, down, left, right).
constexpr uint32_t kPadUp = 0x8;
constexpr uint32_t kPadDown = 0x20;
constexpr uint32_t kPadLeft = 0x40;
constexpr uint32_t kPadRight = 0x10;

void PrintCellNumber(int32_t cell) { Draw_PrintNumberWidth3(cell); }
void DrawMainList(MenuWidgetNode* list) { MenuWidget_DrawList(list, PrintCellNumber); }
// The side lists show a short number too, in the small font.
void PrintSmallNumber(int32_t cell) { Draw_PrintNumberWidth2Unk(cell % 100); }
void DrawSideList(MenuWidgetNode* list) { MenuWidget_DrawList(list, PrintSmallNumber); }

int32_t g_frame;
int32_t FrameCount() { return g_frame; }

// One 64-frame pad cycle: hold down (a press, then repeats every second
// frame, scrolling the list), step right twice (column 1, then the linked
// list), hold up, step left twice back.
uint32_t PadAt(int32_t frame) {
    const int32_t f = frame % 64;
    if (f < 28) return kPadDown;
    if (f == 30 || f == 32) return kPadRight;
    if (f >= 34 && f < 58) return kPadUp;
    if (f == 60 || f == 62) return kPadLeft;
    return 0;
}

struct Setup {
    menubench::FieldSlot slot;
    MenuWidgetNode* left = nullptr;
    MenuWidgetNode* right = nullptr;
};

bool Build(Setup* s) {
    if (printpack::Install() != 0) return false;
    s->slot.Install(FrameCount);
    menubench::ClearDescriptors();
    g_MenuWidgetSimpleDescriptors[kMainPanel] = {8, 8, 304, 130};
    // x, y, columns, rows shown, rows, cell width, row height, layout flags
    g_MenuWidgetGridDescriptors[kLeftList] = {6, 6, kColumns, 8, kRows, 64, 14, kMenuLayoutWrap};
    g_MenuWidgetGridDescriptors[kRightList] = {150, 6, kColumns, 8, kRows, 64, 14, kMenuLayoutWrap};
    for (int i = 0; i < kSidePanels; ++i) {
        g_MenuWidgetSimpleDescriptors[10 + i] = {8 + 50 * i, 150, 48, 60};
        g_MenuWidgetGridDescriptors[20 + i] = {4, 4, 1, 4, kRows, 24, 12, 0};
    }
    g_MenuWidgetSimpleDescriptors[kEmptyPanel] = {260, 4, 56, 20};

    menubench::ResetMenu();

    // Side panels first: the main panel, created last, is drawn on top.
    for (int i = 0; i < kSidePanels; ++i) {
        MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(10 + i, nullptr, nullptr, 0);
        MenuWidgetNode* list = MenuWidget_CreateNode(20 + i, panel, panel);
        if (!panel || !list) return false;
        list->draw = DrawSideList;
        Draw_SetPrimCallback(list, kRows);
    }
    if (!MenuWidget_CreateSimpleNode(kEmptyPanel, nullptr, nullptr, 0)) return false;
    MenuWidgetNode* main = MenuWidget_CreateSimpleNode(kMainPanel, nullptr, nullptr, 0);
    if (!main) return false;
    s->left = MenuWidget_CreateNode(kLeftList, main, main);
    s->right = MenuWidget_CreateNode(kRightList, main, main);
    if (!s->left || !s->right) return false;
    for (MenuWidgetNode* list : {s->left, s->right}) {
        list->draw = DrawMainList;
        Draw_SetPrimCallback(list, kRows * kColumns);
        if (!list->popup_node) return false;
    }
    s->left->linkedNext = s->right;
    s->right->linkedPrevious = s->left;
    MenuWidget_SetCurrentNode(s->left);

    int live = 0;
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n; n = n->next) ++live;
    return live == kMenuWidgetPoolSize;
}

void BM_MenuFrameFullPool(benchmark::State& state) {
    static Setup s;
    menubench::Totals totals;  // the guards of the build count too
    if (!Build(&s)) {
        state.SkipWithError("the widget tree could not be built with 24 live nodes");
        return;
    }
    g_frame = 0;
    long scrolls = 0;
    long crossings = 0;
    int32_t lastScroll = 0;
    MenuWidgetNode* lastCurrent = g_MenuWidgetCurrentNode;
    for (auto _ : state) {
        s.slot.EmptyEntries();
        g_FieldPadBits = PadAt(g_frame);
        menubench::TimedFrame(state, totals);
        MenuWidgetNode* current = g_MenuWidgetCurrentNode;
        crossings += current != lastCurrent;
        if (current) {
            scrolls += current == lastCurrent && current->scroll_y != lastScroll;
            lastScroll = current->scroll_y;
        }
        lastCurrent = current;
        ++g_frame;
    }
    state.counters["scrolls"] = static_cast<double>(scrolls);
    state.counters["list_changes"] = static_cast<double>(crossings);
    menubench::Report(state, totals);
}
BENCHMARK(BM_MenuFrameFullPool)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
