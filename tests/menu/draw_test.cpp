// Drawing of the menu widget trees: packets read back from the 2D ordering
// entry, window primitives from the calls the window code tells its observer,
// row callbacks recorded with the cursor and the dimmed flag they saw.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../draw/packet_decode.h"
#include "../draw/print_pack.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "field/pad_map.h"
#include "menu/draw_frame.h"
#include "menu/input_queue.h"
#include "menu/widget.h"

namespace {

// A draw-area packet's two command words.
struct Area {
    uint32_t topLeft, bottomRight;
    bool operator==(const Area&) const = default;
};

// The words the graphics library writes for a rectangle.
Area AreaOf(int x, int y, int w, int h) {
    // Expected corners go through the library's own SetDrawArea, so the tests compare whole
    // encoded command words and need no knowledge of how corners are packed or clamped.
    DR_AREA p{};
    const RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
    SetDrawArea(&p, &r);
    return {static_cast<uint32_t>(p.code[0]), static_cast<uint32_t>(p.code[1])};
}

// A reduced form of the decoder's packet. Only 'a' fills area and only 's' fills u and v; the
// other kinds leave those at zero. Shapes keep just their first corner, so a test that needs a
// second corner has to go to packets::Built itself.
struct Packet {
    char kind;  // 'a' draw area, 's' sprite, 'q' textured quad, 't' triangle,
                // 'f' flat rectangle, 'w' texture window, 'm' draw mode
    Area area;
    int x, y, u, v;
};

// A copy of the globals taken while the row callback runs. It can't be read later, because the
// list code moves the cursor on from cell to cell and puts cursor and dimmed flag back when it is
// done.
struct RowCall {
    int cell, x, y, dimmed;
};

// Global because the row callback is a plain function pointer that can't carry a fixture. Reset
// empties it, and tests that draw twice clear it in between.
std::vector<RowCall> g_rows;

void RecordRow(int32_t cell) { g_rows.push_back({cell, g_TextCursorX, g_TextCursorY, g_DrawTextDimmed}); }
// A node's draw pointer takes only the node, while MenuWidget_DrawList also wants a row callback.
// This adapter supplies RecordRow, so rows are recorded as well when the list is drawn through its
// panel or the whole frame.
void DrawListWithRows(MenuWidgetNode* node) { MenuWidget_DrawList(node, RecordRow); }
// Gives 1 for even cells and 0 for odd ones: cell 34 is allowed, cell 33 is refused.
int32_t EvenCellsOnly(int32_t cell) { return (cell & 1) == 0; }

// The window calls of the test, in order.
std::vector<DrawWindowCall> g_windowCalls;
void RecordWindowCall(const DrawWindowCall& call) { g_windowCalls.push_back(call); }

// Stands in for the vertical blank counter, so a test picks the blink phase instead of waiting for
// it.
int32_t g_vblank;
int32_t FakeVBlank() { return g_vblank; }

// SetUp saves the menu globals, installs the test pack and calls Reset; TearDown puts the saved
// values back. A test builds nodes with Panel, List and Bar, runs a drawing function and then
// reads three records: packets from entry_, window calls from g_windowCalls and row callbacks from
// g_rows. Reset clears all three, so table-driven tests start each case with it.
class WidgetDraw : public ::testing::Test {
protected:
    void SetUp() override {
        // The library clamps draw-area corners to its video memory size,
        // which a silent full reset sets; before it every corner reads alike.
        ResetGraph(5);
        // If both areas encoded to the same words, every comparison of clip areas below would pass
        // whatever was drawn, so the test stops here instead.
        ASSERT_NE(AreaOf(0, 0, 320, 224), AreaOf(18, 26, 80, 42));
        // Copied before printpack::Install runs, so that TearDown can put back the pack that was
        // there before the test.
        std::memcpy(&savedPack_, &g_ResidentDataPack, sizeof savedPack_);
        ASSERT_EQ(printpack::Install(), 0);
        savedHead_ = g_MenuWidgetActiveListHead;
        savedCurrent_ = g_MenuWidgetCurrentNode;
        savedVBlank_ = g_MenuWidgetVBlankCount;
        savedPad_ = g_FieldPadBits;
        savedInputActive_ = g_MenuInputActive;
        savedBuffer_ = g_DrawBufferIndex;
        // Set once per test and left in place by Reset, so calls are recorded in every case of a
        // table; TearDown removes it.
        g_DrawWindowObserver = RecordWindowCall;
        Reset();
    }
    // A clean frame with no nodes; table-driven tests call it per case.
    void Reset() {
        // Node storage is reused from the first slot, so node pointers from an earlier case must
        // not be used after Reset.
        used_ = 0;
        g_MenuWidgetActiveListHead = nullptr;
        g_MenuWidgetCurrentNode = nullptr;
        g_MenuWidgetVBlankCount = FakeVBlank;
        g_vblank = 0;
        g_FieldPadBits = 0;
        g_MenuInputActive = 1;
        g_DrawBufferIndex = 0;
        std::memset(arena_, 0, sizeof arena_);
        // An entry holding only the end mark: whatever Built finds afterwards was linked since
        // this point.
        entry_ = {LUMO_OT_END, 0};
        // Base and cursor both at the start means the whole arena is free. Leave shifts the base
        // to make it look almost full.
        g_DrawPacketArenaBase = arena_;
        g_DrawPacketCursor = arena_;
        g_DrawOrderingTableEntry = &entry_;
        Draw_ResetPrintState();
        g_DrawTextDimmed = 0;
        g_windowCalls.clear();
        g_rows.clear();
        // The guard counter keeps running across cases, so its value is noted here and GuardsSince
        // reports only what came later.
        guardsBefore_ = g_InvAssertRecordCount;
    }
    void TearDown() override {
        g_MenuWidgetActiveListHead = savedHead_;
        g_MenuWidgetCurrentNode = savedCurrent_;
        g_MenuWidgetVBlankCount = savedVBlank_;
        g_FieldPadBits = savedPad_;
        g_MenuInputActive = savedInputActive_;
        g_DrawBufferIndex = savedBuffer_;
        Draw_ResetPrintState();
        // The arena and the ordering entry are members of the fixture and go away with it, so the
        // globals must not keep pointing at them.
        g_DrawPacketArenaBase = g_DrawPacketCursor = nullptr;
        g_DrawOrderingTableEntry = nullptr;
        g_DrawTextDimmed = 0;
        g_DrawWindowObserver = nullptr;
        g_windowCalls.clear();
        std::memcpy(&g_ResidentDataPack, &savedPack_, sizeof savedPack_);
        ResidentPack_Reset();
    }

    // Nodes are built by hand so that the drawing is checked apart from
    // creation; they join the active list in the order they are made, the
    // first made at the head.
    MenuWidgetNode* Make(int mode, MenuWidgetNode* owner, int x, int y) {
        // A case can make at most 12 nodes, the size of nodes_, before Reset starts the count
        // again.
        MenuWidgetNode* n = &nodes_[used_++];
        // All fields start at zero, which gives a panel that is visible, not modal and not
        // disabled. The zero next also makes the node a valid end of the active list once it is
        // appended below.
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        n->mode = mode;
        n->x = x;
        n->y = y;
        n->parent = owner;
        if (owner) {
            // The node goes into the owner's first free child slot, so children keep the order in
            // which they were made. With no free slot the loop ends without storing it, and the
            // owner is then known only through n->parent.
            for (auto*& slot : owner->children) {
                if (!slot) {
                    slot = n;
                    break;
                }
            }
        }
        // Walking the address of each next pointer spares a special case for the empty list: with
        // no nodes yet, tail still points at the head, and the store makes n the head.
        MenuWidgetNode** tail = &g_MenuWidgetActiveListHead;
        while (*tail) tail = &(*tail)->next;
        *tail = n;
        return n;
    }
    MenuWidgetNode* Panel(int x, int y, int w, int h, MenuWidgetNode* parent = nullptr) {
        // The owner is passed as null and the parent set afterwards on purpose: a panel opened
        // from another one has a parent link but takes no child slot in it.
        MenuWidgetNode* p = Make(kMenuWidgetModePanel, nullptr, x, y);
        p->parent = parent;
        p->grid_width = w;
        p->visible_rows = h;
        return p;
    }
    MenuWidgetNode* List(MenuWidgetNode* owner, int x, int y, int cols, int shown, int cellW, int rowH,
                         int rows) {
        // Lists use some fields differently from panels: draw_state holds the cell width and
        // disabled the row height, while on a panel the same fields are the dimmed and the
        // disabled flag. cols and shown are the visible grid, rows the full number of rows behind
        // it.
        MenuWidgetNode* l = Make(kMenuWidgetModeList, owner, x, y);
        l->grid_width = l->x_limit = cols;
        l->visible_rows = l->visible_rows_mirror = shown;
        l->draw_state = cellW;
        l->disabled = rowH;
        l->y_limit = rows;
        // Column and row of the marked cell. Zero, as left by Make, would mark cell (0, 0), so -1
        // is needed for no mark.
        l->appearance.cursorTargetX = -1;
        l->target_y = -1;
        l->aux_index = -1;
        l->draw = DrawListWithRows;
        return l;
    }
    MenuWidgetNode* Bar(MenuWidgetNode* list) {
        // The bar belongs to the node that holds the list, not to the list, so that node is looked
        // up first and gets the bar as another child.
        MenuWidgetNode* owner = MenuWidget_FindByFieldValue(list);
        MenuWidgetNode* b = Make(kMenuWidgetModeScrollBar, owner, 0, 0);
        b->parent = list->parent;
        // List and bar are linked both ways: the bar finds the rows to measure through list, and
        // the list finds its bar through popup_node.
        b->list = list;
        b->draw = Draw_FlushFrontBuffer;
        list->popup_node = b;
        return b;
    }

    // The linked packets in the order they were built.
    std::vector<Packet> Built() const {
        // The entry is decoded anew on each call, so the result follows whatever has been linked
        // or reset since the last one.
        std::vector<Packet> out;
        for (const packets::Packet& d : packets::Built(entry_)) {
            Packet p{};
            switch (d.kind) {
                case packets::Kind::kDrawArea: p = {'a', {d.word, d.word2}, 0, 0, 0, 0}; break;
                case packets::Kind::kSprite: p = {'s', {}, d.x[0], d.y[0], d.u, d.v}; break;
                case packets::Kind::kTexQuad: p = {'q', {}, d.x[0], d.y[0], 0, 0}; break;
                case packets::Kind::kFlatTri: p = {'t', {}, d.x[0], d.y[0], 0, 0}; break;
                case packets::Kind::kTile: p = {'f', {}, d.x[0], d.y[0], 0, 0}; break;
                case packets::Kind::kTexWindow: p.kind = 'w'; break;
                default: p.kind = 'm'; break;
            }
            out.push_back(p);
        }
        return out;
    }
    std::vector<Area> Areas() const {
        std::vector<Area> out;
        for (const Packet& p : Built())
            if (p.kind == 'a') out.push_back(p.area);
        return out;
    }
    std::vector<Packet> Sprites() const {
        std::vector<Packet> out;
        for (const Packet& p : Built())
            if (p.kind == 's') out.push_back(p);
        return out;
    }
    // Keeps the order of the calls and returns copies, so front, back and an index into the result
    // tell what was drawn first.
    static std::vector<DrawWindowCall> Calls(int32_t kind) {
        std::vector<DrawWindowCall> out;
        for (const DrawWindowCall& c : g_windowCalls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    std::vector<int32_t> GuardsSince() const {
        std::vector<int32_t> out;
        // The records form a ring while the count only grows, hence the modulo: counts 5 to 7 read
        // slots 5 and 6 of the ring. More than kInvAssertRecordSize reports in one test would
        // overwrite the oldest ones.
        for (uint32_t i = guardsBefore_; i < g_InvAssertRecordCount; ++i)
            out.push_back(g_InvAssertRecord[i % kInvAssertRecordSize]);
        return out;
    }
    // Leaves exactly `left` bytes before the arena's end.
    void Leave(int left) {
        // The end of the arena is taken as base plus kDrawPacketArenaBytes. Moving the base back
        // puts that end at arena_ + left while the cursor stays inside real storage: with left 12
        // the end is arena_ + 12, and 12 bytes remain.
        g_DrawPacketCursor = arena_;
        g_DrawPacketArenaBase = arena_ + left - kDrawPacketArenaBytes;
    }

    alignas(8) uint8_t arena_[kDrawPacketArenaBytes + 64];
    OT_TYPE entry_{};
    MenuWidgetNode nodes_[12];
    int used_ = 0;
    uint32_t guardsBefore_ = 0;

private:
    ResidentDataPack savedPack_;
    MenuWidgetNode* savedHead_ = nullptr;
    MenuWidgetNode* savedCurrent_ = nullptr;
    int32_t (*savedVBlank_)() = nullptr;
    uint32_t savedPad_ = 0;
    int32_t savedInputActive_ = 0;
    int32_t savedBuffer_ = 0;
};

// A panel at (10, 20) holding a 2-column list at (8, 6): 3 rows of 14 px
// shown, cells 40 px wide.
TEST_F(WidgetDraw, ListRowsClipAndFrameFollowTheOwnersPositions) {
    // The second buffer lies 224 lines lower in video memory. Only the clip areas move with it;
    // the row cursors and window positions checked below are the same for both buffers.
    for (int buffer : {0, 1}) {
        SCOPED_TRACE(buffer);
        Reset();
        g_DrawBufferIndex = buffer;
        MenuWidgetNode* panel = Panel(10, 20, 120, 60);
        MenuWidgetNode* list = List(panel, 8, 6, 2, 3, 40, 14, 5);
        list->parent = panel;
        // With the view scrolled by one row, rows 1 to 3 are shown, which are cells 2 to 7 in two
        // columns.
        list->scroll_y = 1;
        list->cursor_x = 1;
        list->cursor_y = 2;
        g_MenuWidgetCurrentNode = list;
        MenuWidget_UpdateAndDraw();

        // The clip is the panel's position plus the list's, 10 + 8 = 18 and 20 + 6 = 26, sized by
        // the visible grid: 2 * 40 = 80 wide and 3 * 14 = 42 high. Only its top moves with the
        // buffer, to 250 for buffer 1.
        const int dy = buffer ? 224 : 0;
        // Built order: the full screen first, then the list's clip.
        const std::vector<Area> want = {AreaOf(0, dy, 320, 224), AreaOf(18, 26 + dy, 80, 42)};
        EXPECT_EQ(Areas(), want);

        ASSERT_EQ(g_rows.size(), 6u);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 2; ++c) {
                const RowCall& got = g_rows[r * 2 + c];
                // r + 1 is the view row plus scroll_y, so the first callback gets cell 2 and the
                // last one cell 7.
                EXPECT_EQ(got.cell, (r + 1) * 2 + c);
                // Each cell's text starts 2 pixels in from the cell's corner, across and down: the
                // second column is at 10 + 8 + 2 + 40 = 60.
                EXPECT_EQ(got.x, 10 + 8 + 2 + c * 40);
                EXPECT_EQ(got.y, 20 + 6 + 2 + r * 14);
                EXPECT_EQ(got.dimmed, 0);
            }
        }
        // Cursor bar on cell (1, 2): view row 1. Then the panel's frame, last.
        ASSERT_GE(g_windowCalls.size(), 2u);
        const DrawWindowCall bar = g_windowCalls.front();
        EXPECT_EQ(bar.kind, kDrawWindowWhole);
        EXPECT_EQ(bar.x, 18 + 40);
        EXPECT_EQ(bar.y, 26 + 14);
        EXPECT_EQ(bar.width, 40);
        EXPECT_EQ(bar.height, 14);
        const DrawWindowCall frame = g_windowCalls.back();
        EXPECT_EQ(frame.kind, kDrawWindowFrame);
        EXPECT_EQ(frame.x, 10);
        EXPECT_EQ(frame.y, 20);
        EXPECT_EQ(frame.width, 120);
        EXPECT_EQ(frame.height, 60);
        EXPECT_EQ(frame.a, 0);  // not modal: plain interior
        // And it is drawn: a band runs along the panel's top edge.
        bool topBand = false;
        for (const packets::Packet& p : packets::Built(entry_))
            topBand |= p.kind == packets::Kind::kFlatTri && p.x[0] == 10 && p.y[0] == 20 && p.x[1] == 130 &&
                       p.y[1] == 20;
        EXPECT_TRUE(topBand);
        // The list leaves its cell width and row height in these globals, where helpers such as
        // Draw_DropShadow and the centred texts read them.
        EXPECT_EQ(g_DrawTextPosX, 40);
        EXPECT_EQ(g_MenuListRowHeight, 14);
        // The stack pointer is back at the bottom, so every cursor push made during the frame had
        // its pop.
        EXPECT_EQ(g_TextCursorStackPtr, g_TextCursorStackBottom);
        EXPECT_TRUE(GuardsSince().empty());
    }
}

// Two owners deep, the offsets add up to x 30 + 5 + 3 = 38 and y 40 + 7 + 2 = 49. The size is the
// list's own grid, 3 * 20 by 4 * 10, and isn't cut to any owner's size. Calling the clip function
// directly leaves out the full-screen area that a whole frame builds first.
TEST_F(WidgetDraw, ClipSumsEveryOwnerUpToTheRoot) {
    MenuWidgetNode* outer = Panel(30, 40, 200, 100);
    MenuWidgetNode* inner = Make(kMenuWidgetModePanel, outer, 5, 7);
    MenuWidgetNode* list = List(inner, 3, 2, 3, 4, 20, 10, 4);
    Draw_AllocPrimWithMask(list);
    const std::vector<Area> want = {AreaOf(38, 49, 60, 40)};
    EXPECT_EQ(Areas(), want);
}

TEST_F(WidgetDraw, FullArenaSkipsTheClipAndReportsGuard1) {
    MenuWidgetNode* panel = Panel(0, 0, 100, 50);
    MenuWidgetNode* list = List(panel, 0, 0, 1, 2, 50, 12, 2);
    Leave(static_cast<int>(sizeof(DR_AREA)));  // not more than one area: none fits
    Draw_AllocPrimWithMask(list);
    EXPECT_TRUE(Areas().empty());
    // One report for one refused packet; the caller gets no area and the test gets no other guard.
    EXPECT_EQ(GuardsSince(), std::vector<int32_t>{kMenuGuardPacketArenaFull});
}

TEST_F(WidgetDraw, FullCursorStackReportsGuard2AndStillDrawsTheRows) {
    MenuWidgetNode* panel = Panel(0, 0, 100, 50);
    MenuWidgetNode* list = List(panel, 0, 0, 1, 2, 50, 12, 2);
    // Fills every entry, so the push made inside MenuWidget_DrawList is the one that finds no
    // room. An entry takes two elements of the stack, which is why the last check expects twice
    // kTextCursorStackEntries.
    for (int i = 0; i < kTextCursorStackEntries; ++i) Draw_StatePush();
    Draw_SetCursor(7, 9);
    MenuWidget_DrawList(list, RecordRow);
    EXPECT_EQ(GuardsSince(), std::vector<int32_t>{kMenuGuardCursorPushFull});
    ASSERT_EQ(g_rows.size(), 2u);
    // The second row is still one row height below the first, 9 + 2 + 12 = 23, so losing the push
    // doesn't upset the cursor steps between rows.
    EXPECT_EQ(g_rows[1].y, 9 + 2 + 12);
    EXPECT_EQ(g_TextCursorX, 7);  // put back without the stack
    EXPECT_EQ(g_TextCursorY, 9);
    // The callers' eight entries are all still there.
    EXPECT_EQ(g_TextCursorStackPtr, g_TextCursorStackBottom + 2 * kTextCursorStackEntries);
}

TEST_F(WidgetDraw, ListNotHeldByAnyNodeDrawsNothing) {
    // Without an owner the list is on the active list but in no node's child slots. Drawing needs
    // the holding node, so neither the callback nor a packet nor a window call comes out.
    MenuWidgetNode* list = List(nullptr, 0, 0, 1, 2, 50, 12, 2);
    MenuWidget_DrawList(list, RecordRow);
    EXPECT_TRUE(g_rows.empty());
    EXPECT_TRUE(Built().empty());
    EXPECT_TRUE(g_windowCalls.empty());
}

TEST_F(WidgetDraw, NullNodesAreIgnored) {
    Draw_PushPrimToList(nullptr);
    MenuWidget_DrawList(nullptr, RecordRow);
    MenuWidget_DrawListRow(nullptr, RecordRow, 0, 1);
    Draw_FlushFrontBuffer(nullptr);
    Draw_AllocPrimWithMask(nullptr);
    MenuWidget_EaseNodePosition(nullptr);
    // With an empty active list even the full-screen draw area, the first packet of a normal
    // frame, is left out.
    MenuWidget_UpdateAndDraw();  // no node at all
    EXPECT_TRUE(Built().empty());
    EXPECT_TRUE(g_rows.empty());
    EXPECT_TRUE(g_windowCalls.empty());
}

// Panels A (outer) and B (opened from A); C is unrelated; the input is in
// B's list. Each case gives the expected dimmed flags of A, B, C.
TEST_F(WidgetDraw, PanelDimmingFollowsTheInputChainAndModalPanels) {
    struct Case {
        const char* name;
        int aDisabled, cModal, bHidden;
        int a, b, c;  // dimmed; -1: not drawn
    };
    // The input chain runs from the list to B and on to A. B holds the input and stays bright, A
    // further up is dimmed unless disabled, and C is outside the chain and stays bright. A modal C
    // dims the others, B included, but again not a disabled A.
    const Case cases[] = {
        {"chain", 0, 0, 0, 1, 0, 0},
        {"disabled outer stays bright", 1, 0, 0, 0, 0, 0},
        {"modal elsewhere dims the rest", 0, 1, 0, 1, 1, 0},
        {"modal cannot dim a disabled panel", 1, 1, 0, 0, 1, 0},
        {"hidden panel is not drawn", 0, 0, 1, 1, -1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        // Made in the order C, B, A, so that the frame order checked at the end can only come from
        // the active list and not from the parent links.
        MenuWidgetNode* c = Panel(200, 10, 50, 30);
        MenuWidgetNode* b = Panel(100, 10, 80, 40);
        MenuWidgetNode* a = Panel(10, 10, 60, 50);
        MenuWidgetNode* list = List(b, 0, 0, 1, 1, 70, 12, 1);
        b->parent = a;
        list->parent = b;
        a->disabled = k.aDisabled;
        // On a panel cursor_x is the modal flag and cursor_y the hidden flag, unlike on a list,
        // where they are the cursor's cell.
        c->cursor_x = k.cModal;
        b->cursor_y = k.bHidden;
        a->draw_state = c->draw_state = 1;  // stale flags from an earlier frame
        g_MenuWidgetCurrentNode = list;
        MenuWidget_UpdateAndDraw();

        const std::vector<DrawWindowCall> frames = Calls(kDrawWindowFrame);
        // A window call doesn't say which node it came from, so frames are matched by position.
        // This works because the three panels have different x values.
        auto frameOf = [&](const MenuWidgetNode* p) -> const DrawWindowCall* {
            for (const DrawWindowCall& f : frames)
                if (f.x == p->x && f.y == p->y) return &f;
            return nullptr;
        };
        const MenuWidgetNode* panels[] = {a, b, c};
        const int want[] = {k.a, k.b, k.c};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const DrawWindowCall* f = frameOf(panels[i]);
            if (want[i] < 0) {
                EXPECT_EQ(f, nullptr);
                continue;
            }
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->dimmed, want[i]);
            EXPECT_EQ(panels[i]->draw_state, want[i]);
            EXPECT_EQ(f->a, panels[i]->cursor_x ? 1 : 0);  // textured when modal
        }
        // Active-list order: the panel made first (head) gets its frame first.
        if (!k.bHidden) {
            ASSERT_EQ(frames.size(), 3u);
            EXPECT_EQ(frames[0].x, 200);
            EXPECT_EQ(frames[2].x, 10);
        }
        // The dimmed flag is global, so one left set would dim whatever is drawn after the menus.
        EXPECT_EQ(g_DrawTextDimmed, 0);
    }
}

TEST_F(WidgetDraw, DimmedOwnerDimsEveryCellButTheCursorCell) {
    MenuWidgetNode* panel = Panel(0, 0, 100, 60);
    MenuWidgetNode* list = List(panel, 0, 0, 2, 2, 40, 12, 2);
    list->cursor_x = 1;
    list->cursor_y = 0;
    // The last argument says whether the owner is dimmed. Without selectionAvailable that alone
    // dims the cells, apart from the cursor cell: column 1, row 0 of two columns is cell 1, the
    // single 0 in want.
    MenuWidget_DrawListRow(list, RecordRow, 0, 1);
    MenuWidget_DrawListRow(list, RecordRow, 1, 1);
    ASSERT_EQ(g_rows.size(), 4u);
    const int want[] = {1, 0, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_rows[i].dimmed, want[i]) << i;
    // The cursor moved down by one row height per row.
    EXPECT_EQ(g_TextCursorY, 24);
    // The column steps are undone at the end of each row, so only y has moved on.
    EXPECT_EQ(g_TextCursorX, 0);

    g_rows.clear();
    MenuWidget_DrawListRow(list, RecordRow, 0, 0);
    for (const RowCall& r : g_rows) EXPECT_EQ(r.dimmed, 0);
}

TEST_F(WidgetDraw, SelectionAvailableSetsCellMaskAndDimsRefusedCells) {
    MenuWidgetNode* panel = Panel(0, 0, 100, 60);
    MenuWidgetNode* list = List(panel, 0, 0, 4, 2, 20, 12, 10);
    // The scrolled row 8 of four columns starts at cell 32. The callback refuses the odd cells,
    // and its answers go into cell_mask while the rows are drawn.
    list->selectionAvailable = EvenCellsOnly;
    list->scroll_y = 8;         // cells 32 to 39: bits wrap to 0 to 7
    list->cell_mask = 0x100;    // a bit of a cell not drawn stays
    list->cell_mask |= 0x2;     // a stale bit of a now refused cell is cleared
    for (int ownerDimmed : {0, 1}) {
        g_rows.clear();
        MenuWidget_DrawListRow(list, RecordRow, 0, ownerDimmed);
        MenuWidget_DrawListRow(list, RecordRow, 1, ownerDimmed);
        ASSERT_EQ(g_rows.size(), 8u);
        // Once selectionAvailable is set it alone decides: allowed cells stay bright even when the
        // owner is dimmed.
        for (const RowCall& r : g_rows) EXPECT_EQ(r.dimmed, r.cell & 1) << r.cell;
        // Cells 32, 34, 36 and 38 set bits 0, 2, 4 and 6, which make 0x55. Bit 0x100 was there
        // before and isn't touched, giving 0x155, and the stale 0x2 of cell 33 is gone.
        EXPECT_EQ(list->cell_mask, 0x155);
        EXPECT_EQ(g_rows.front().cell, 32);
    }
    // A masked-out cursor cell is not a chosen cell.
    list->cursor_x = 1;
    // The cursor row counts from the top of the list, not of the view: column 1 of row 8 is cell
    // 33, whose bit 1 is clear.
    list->cursor_y = 8;
    EXPECT_EQ(MenuWidget_GetCellIndex(list), -1);
    // Cell 34 has bit 2 set, so the index itself comes back.
    list->cursor_x = 2;
    EXPECT_EQ(MenuWidget_GetCellIndex(list), 34);
}

TEST_F(WidgetDraw, CursorBarActiveAndPressedLook) {
    struct Case {
        const char* name;
        bool current, confirmHeld, noPressedFlag;
        int mode, pulse;
    };
    // The pulse needs only that the list is the current one. The pressed look needs the current
    // list, confirm held and layout bit 0x80 clear, so confirm held over an idle list changes
    // nothing.
    const Case cases[] = {
        {"idle list", false, false, false, 0, 0},
        {"idle list, confirm held", false, true, false, 0, 0},
        {"current list", true, false, false, 0, 1},
        {"current list, confirm held", true, true, false, 1, 1},
        {"current list, confirm held, bit 0x80", true, true, true, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();
        MenuWidgetNode* panel = Panel(0, 0, 100, 60);
        MenuWidgetNode* list = List(panel, 4, 4, 1, 3, 60, 12, 3);
        list->layout_flags = k.noPressedFlag ? kMenuLayoutNoPressedLook : 0;
        g_MenuWidgetCurrentNode = k.current ? list : nullptr;
        g_FieldPadBits = k.confirmHeld ? 0x20000000u : 0;
        // Drawing the panel also draws the list it holds, so the cursor bar is reached without
        // running a whole frame.
        Draw_PushPrimToList(panel);
        const std::vector<DrawWindowCall> bars = Calls(kDrawWindowWhole);
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(bars[0].a, k.mode);
        EXPECT_EQ(bars[0].b, k.pulse);
    }
}

TEST_F(WidgetDraw, CursorBarOnlyForAVisibleCursor) {
    struct Case {
        int cursorX, cursorY, scrollY;
        bool drawn;
    };
    // The bar shows when cursorY - scrollY lies in 0 to 2 and the column isn't -1. Row 3
    // unscrolled is one too low, row 1 scrolled by 2 gives -1, and row 4 scrolled by 2 gives view
    // row 2, drawn at y 24.
    const Case cases[] = {{0, 2, 0, true}, {0, 3, 0, false}, {0, 1, 2, false},
                          {-1, 2, 0, false}, {0, 4, 2, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.cursorX << "," << k.cursorY << " scroll " << k.scrollY);
        Reset();
        MenuWidgetNode* panel = Panel(0, 0, 100, 60);
        MenuWidgetNode* list = List(panel, 0, 0, 1, 3, 60, 12, 6);
        list->cursor_x = k.cursorX;
        list->cursor_y = k.cursorY;
        list->scroll_y = k.scrollY;
        Draw_PushPrimToList(panel);
        const std::vector<DrawWindowCall> bars = Calls(kDrawWindowWhole);
        ASSERT_EQ(bars.size(), k.drawn ? 1u : 0u);
        if (k.drawn) {
            EXPECT_EQ(bars[0].y, (k.cursorY - k.scrollY) * 12);
        }
    }
}

TEST_F(WidgetDraw, ScrollAnimationDrawsTheExtraRowAndHoldsTheCursorBar) {
    MenuWidgetNode* panel = Panel(0, 0, 100, 80);
    MenuWidgetNode* list = List(panel, 0, 0, 1, 3, 60, 14, 8);
    // Rows 2 to 4 are in view and the cursor is on the last of them, so only the animation can
    // hide the bar.
    list->scroll_y = 2;
    list->cursor_y = 4;

    // Moving down: the row above the view slides out from y 7 - 14.
    list->scroll_adjust = 7;
    // The rows are placed with the adjust value from before the step; it then moves 7 towards
    // zero, and the cursor bar is decided on the new value. That is why this call draws shifted
    // rows and the bar together.
    Draw_PushPrimToList(panel);
    ASSERT_EQ(g_rows.size(), 4u);
    EXPECT_EQ(g_rows[0].cell, 1);
    EXPECT_EQ(g_rows[0].y, 2 + 7 - 14);
    EXPECT_EQ(g_rows[3].cell, 4);
    EXPECT_EQ(list->scroll_adjust, 0);  // one step of 7 ends it: the bar shows
    EXPECT_EQ(Calls(kDrawWindowWhole).size(), 1u);

    // Moving up: the view starts a row high and one more row is drawn below.
    g_rows.clear();
    g_windowCalls.clear();
    // Two steps from rest: this draw uses -14 and leaves -7, so the bar has to wait for a later
    // draw.
    list->scroll_adjust = -14;
    Draw_PushPrimToList(panel);
    ASSERT_EQ(g_rows.size(), 4u);
    EXPECT_EQ(g_rows[0].cell, 2);
    EXPECT_EQ(g_rows[0].y, 2 - 14);
    EXPECT_EQ(g_rows[3].cell, 5);
    EXPECT_EQ(list->scroll_adjust, -7);
    EXPECT_TRUE(Calls(kDrawWindowWhole).empty());  // still moving: no cursor bar
}

TEST_F(WidgetDraw, RowHeightZeroStillEndsTheAnimationAndNeverDivides) {
    MenuWidgetNode* panel = Panel(0, 0, 100, 80);
    // Row height is a factor of the divisor for the thumb's offset, and 0 * 5 is 0 here. The list
    // shows 2 of 5 rows, so the shortcut for a fully shown list doesn't apply.
    MenuWidgetNode* list = List(panel, 0, 0, 1, 2, 60, 0, 5);
    MenuWidgetNode* bar = Bar(list);
    list->scroll_adjust = 2;
    list->scroll_y = 1;
    for (int frame = 0; frame < 2; ++frame) MenuWidget_DrawList(list, RecordRow);
    EXPECT_EQ(list->scroll_adjust, 0);
    EXPECT_EQ(bar->visible_rows, 0);
    EXPECT_EQ(bar->draw_state, 0);
}

// Thumb of a list of 12 rows showing 4 of 14 px: length 4*14*4/12 = 18,
// offset 14*4*(14*scroll - adjust)/(14*12).
TEST_F(WidgetDraw, ScrollBarThumbAndArrows) {
    struct Case {
        int scrollY, adjust;
        int offset;
        bool up, down;
    };
    // Results are cut to whole pixels: scroll 2 gives 56 * 28 / 168 = 9, scroll 8 gives 37, and
    // scroll 3 with adjust 7 gives 56 * 35 / 168 = 11. Up needs a row above the view, and down
    // needs rows below it, which scroll 8 lacks since 8 + 4 = 12.
    const Case cases[] = {{0, 0, 0, false, true}, {2, 0, 9, true, true}, {8, 0, 37, true, false},
                          {3, 7, 11, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "scroll " << k.scrollY << " adjust " << k.adjust);
        Reset();
        MenuWidgetNode* panel = Panel(20, 30, 100, 80);
        MenuWidgetNode* list = List(panel, 4, 5, 2, 4, 30, 14, 12);
        MenuWidgetNode* bar = Bar(list);
        list->scroll_y = k.scrollY;
        list->scroll_adjust = k.adjust;
        // On a bar draw_state is the thumb's length and visible_rows its offset; both are worked
        // out here from the linked list and used by the drawing below.
        MenuWidget_EaseNodePosition(bar);
        EXPECT_EQ(bar->draw_state, 18);
        EXPECT_EQ(bar->visible_rows, k.offset);

        panel->draw_state = 1;  // the bar is dimmed like its panel
        Draw_SetCursor(20, 30);
        Draw_FlushFrontBuffer(bar);
        // The bar stands 2 pixels right of the grid, measured from the cursor at the panel's
        // corner: 20 + 60 + 2 = 82. The list's own offset of (4, 5) isn't added. Offset 9 puts the
        // thumb at y 41.
        const int x = 20 + 2 * 30 + 2, y = 30 + k.offset + 2;
        const std::vector<DrawWindowCall> frames = Calls(kDrawWindowFrame);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].x, x);
        EXPECT_EQ(frames[0].y, y);
        EXPECT_EQ(frames[0].width, 8);
        EXPECT_EQ(frames[0].height, 18);
        EXPECT_EQ(frames[0].a, 1);
        EXPECT_EQ(frames[0].dimmed, 1);
        // The bar's tiled interior sprite first, then the arrows.
        std::vector<Packet> want = {{'s', {}, x, y, 0, 0}};
        // The arrows are glyphs 74 and 75 of the test pack. Up sits 6 pixels above the thumb and
        // down right below its 18 pixels, so both travel with it.
        const DrawGlyphDescriptor up = printpack::Glyph(74), down = printpack::Glyph(75);
        if (k.up) want.push_back({'s', {}, x, y - 6, up.u, up.v});
        if (k.down) want.push_back({'s', {}, x, y + 18, down.u, down.v});
        const std::vector<Packet> got = Sprites();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, want[i].x);
            EXPECT_EQ(got[i].y, want[i].y);
            EXPECT_EQ(got[i].u, want[i].u);
            EXPECT_EQ(got[i].v, want[i].v);
        }
        EXPECT_EQ(g_TextCursorX, 20);
        EXPECT_EQ(g_TextCursorY, 30);
        EXPECT_EQ(g_DrawTextDimmed, 0);
    }
}

TEST_F(WidgetDraw, AllRowsShownLeavesTheThumbAlone) {
    MenuWidgetNode* panel = Panel(0, 0, 100, 80);
    MenuWidgetNode* list = List(panel, 0, 0, 1, 4, 30, 14, 4);
    MenuWidgetNode* bar = Bar(list);
    // Values the thumb calculation wouldn't give, so any write to the bar would show.
    bar->draw_state = 5;
    bar->visible_rows = 6;
    MenuWidget_EaseNodePosition(bar);
    EXPECT_EQ(bar->draw_state, 5);
    EXPECT_EQ(bar->visible_rows, 6);
}

TEST_F(WidgetDraw, MarkedCellBlinksOnVerticalBlankBit3) {
    // Only 0x8 has bit 3 set; 0x17 is 16 + 4 + 2 + 1 and lacks it. The mark is on for eight counts
    // and off for the next eight.
    for (int vblank : {0x8, 0x17, 0x7, 0x10}) {
        SCOPED_TRACE(vblank);
        Reset();
        g_vblank = vblank;
        MenuWidgetNode* panel = Panel(0, 0, 100, 80);
        MenuWidgetNode* list = List(panel, 0, 0, 2, 2, 30, 14, 2);
        list->appearance.cursorTargetX = 1;
        list->target_y = 1;
        Draw_SetCursor(50, 60);
        // Both rows are drawn because the marked cell is in the second, and the first row is what
        // moves the cursor down by 14.
        MenuWidget_DrawListRow(list, RecordRow, 0, 0);
        MenuWidget_DrawListRow(list, RecordRow, 1, 0);
        const std::vector<DrawWindowCall> fills = Calls(kDrawWindowFill);
        if (vblank & 8) {
            ASSERT_EQ(fills.size(), 1u);
            // The fill reaches one pixel past the cell on every side: from 79 and 73, with 30 + 2
            // by 14 + 2 pixels.
            EXPECT_EQ(fills[0].x, 50 + 30 - 1);
            EXPECT_EQ(fills[0].y, 60 + 14 - 1);
            EXPECT_EQ(fills[0].width, 32);
            EXPECT_EQ(fills[0].height, 16);
        } else {
            EXPECT_TRUE(fills.empty());
        }
    }
}

TEST_F(WidgetDraw, DropShadowHighlightsTheCellAndRestoresColours) {
    // These two globals are the cell's width and height here. Normally drawing a list sets them;
    // this test calls the helper alone and has to set them itself.
    g_DrawTextPosX = 44;
    g_MenuListRowHeight = 13;
    Draw_SetCursor(30, 40);
    Draw_DropShadow();
    const std::vector<DrawWindowCall> fills = Calls(kDrawWindowFill);
    ASSERT_EQ(fills.size(), 1u);
    // The cursor is at the text's place, 2 pixels inside the cell, so the box starts at 30 - 2 and
    // 40 - 2.
    EXPECT_EQ(fills[0].x, 28);
    EXPECT_EQ(fills[0].y, 38);
    EXPECT_EQ(fills[0].width, 44);
    EXPECT_EQ(fills[0].height, 13);
    EXPECT_EQ(fills[0].a, 0);
    // The colours are those in force when the box was drawn. Each part of the shaded one is half
    // the full one, FF to 7F and 40 to 20. The checks below show both globals back at their usual
    // values.
    EXPECT_EQ(fills[0].color, 0xFF4000u);
    EXPECT_EQ(fills[0].shaded, 0x7F2000u);
    EXPECT_EQ(g_DrawPrimColor, 0x808080u);
    EXPECT_EQ(g_DrawColorShaded, 0x404040u);
    EXPECT_EQ(g_TextCursorX, 30);
    EXPECT_EQ(g_TextCursorY, 40);
}

// The system texts of the test pack are one letter each; a centred text
// starts (width - text width - 4) / 2 right of the cursor.
TEST_F(WidgetDraw, CenteredTextsUseCellOrPanelWidth) {
    const uint8_t* text = Text_LookupTable4(5);
    ASSERT_NE(text, nullptr);
    // Measured rather than written down, so the expected start follows the font of the test pack.
    const int w = Draw_MeasureTextWidth(text);
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table capture nothing. Two of them
        // ignore the text and look up index 5 themselves, which is the same text, so one formula
        // covers all three.
        void (*print)(const uint8_t*);
        int width;
    };
    // The two widths are far apart, so a function using the wrong one would start its text 45
    // pixels off.
    g_DrawTextPosX = 60;
    g_DrawTextBoxWidth = 150;
    const Case cases[] = {
        {"cell text", [](const uint8_t* t) { MenuWidget_DrawCenteredText(t); }, 60},
        {"cell table text", [](const uint8_t*) { MenuWidget_DrawCenteredTableText(5); }, 60},
        {"panel table text", [](const uint8_t*) { Draw_FlushPrimList(5); }, 150},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Unlinks the letter of the previous case, so exactly one quad is expected each time.
        entry_ = {LUMO_OT_END, 0};
        Draw_SetCursor(10, 20);
        k.print(text);
        std::vector<Packet> quads;
        for (const Packet& p : Built())
            if (p.kind == 'q') quads.push_back(p);
        ASSERT_EQ(quads.size(), 1u);
        const int start = 10 + (k.width - w - 4) / 2;
        // The letter's inset within its cell is the font's; only its cell start matters.
        EXPECT_GE(quads[0].x, start);
        EXPECT_LE(quads[0].x, start + 2);
        EXPECT_EQ(g_TextCursorX, 10);
    }
    // Emptied once more, so the final check sees only the calls that have no text to print.
    entry_ = {LUMO_OT_END, 0};
    MenuWidget_DrawCenteredTableText(100000);  // no such text: nothing
    Draw_FlushPrimList(-1);
    MenuWidget_DrawCenteredText(nullptr);
    EXPECT_TRUE(Built().empty());
}

}  // namespace
