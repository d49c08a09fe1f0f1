// The widget pool, node creation and destruction, the current node, cursor
// operations, the row count of a list and the cursor memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdrom/game_image.h"
#include "draw/print.h"
#include "fakes/fake_support.h"
#include "fakes/mods_fake.h"
#include "menu/widget.h"

namespace {

// Pad bits passed to Menu_StepScrollCursor as its input word, one bit per direction, so the row
// tests can drive the cursor without a real pad.
constexpr uint32_t kUp = 0x1000;
constexpr uint32_t kDown = 0x4000;
constexpr uint32_t kRight = 0x2000;

// Gives each test a known world of menu globals: descriptors usable for every id, an empty pool,
// cursor memory cleared and switched off, and a mark in the guard log. A test then builds small
// trees of panels and lists, acts on them, and reads back node fields, the active and free lists,
// and the guards reached since the mark. The globals are shared by the whole test program, so
// SetUp copies what it overwrites and TearDown puts it back.
class NodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sizes come from the saved arrays, so their element types and counts must match those
        // of the global tables, or the copies here and in TearDown would run past one side.
        std::memcpy(saved_grid_, g_MenuWidgetGridDescriptors, sizeof saved_grid_);
        std::memcpy(saved_simple_, g_MenuWidgetSimpleDescriptors, sizeof saved_simple_);
        std::memcpy(saved_table_, g_MenuWidgetColumnLayoutTable, sizeof saved_table_);
        saved_mode_ = g_MenuWidgetColumnLayoutMode;
        saved_cursor_x_ = g_TextCursorX;
        saved_cursor_y_ = g_TextCursorY;
        std::memset(g_MenuWidgetGridDescriptors, 0, sizeof saved_grid_);
        std::memset(g_MenuWidgetSimpleDescriptors, 0, sizeof saved_simple_);
        // Every id is usable unless a test says otherwise.
        for (int32_t id = 0; id < kMenuWidgetDescriptorCount; ++id) {
            // In order: x 8, y 12, 1 column, 8 rows shown, 8 rows in all, cells 100 wide, rows 16
            // high, no layout flags. As the rows shown equal the rows in all, a default list gets
            // no scroll bar, and tests that want one install their own descriptor.
            Grid(id, {8, 12, 1, 8, 8, 100, 16, 0});
            // x 20, y 30, 200 wide, 100 high. The non-zero x means the panel is placed and not
            // centred, which the offset test relies on; the row count test relies on the height of
            // 100.
            Panel(id, {20, 30, 200, 100});
        }
        MenuWidget_InitPool();
        // Mode 0 also clears the cursor memory, so a row remembered by an earlier test cannot
        // decide where a list opens in this one.
        MenuWidget_SetColumnLayoutMode(0);
        // Taken last, so a guard reached during the set-up itself is not counted as one of the
        // test's.
        guards_before_ = g_InvAssertRecordCount;
    }

    void TearDown() override {
        // The pool is reset before the tables are put back, so no node made from a test's
        // descriptors outlives them, and nothing the reset might write to the tables survives the
        // copies below.
        MenuWidget_InitPool();
        std::memcpy(g_MenuWidgetGridDescriptors, saved_grid_, sizeof saved_grid_);
        std::memcpy(g_MenuWidgetSimpleDescriptors, saved_simple_, sizeof saved_simple_);
        std::memcpy(g_MenuWidgetColumnLayoutTable, saved_table_, sizeof saved_table_);
        // Assigned directly because MenuWidget_SetColumnLayoutMode(0) would clear the table that
        // was restored on the line above.
        g_MenuWidgetColumnLayoutMode = saved_mode_;
        g_TextCursorX = saved_cursor_x_;
        g_TextCursorY = saved_cursor_y_;
    }

    static void Grid(int32_t id, MenuWidgetGridDescriptor d) { g_MenuWidgetGridDescriptors[id] = d; }
    static void Panel(int32_t id, MenuWidgetSimpleDescriptor d) { g_MenuWidgetSimpleDescriptors[id] = d; }

    // Guard codes reached since SetUp, oldest first.
    std::vector<int32_t> Guards() const {
        std::vector<int32_t> codes;
        // The counter is a running total and the record is a ring, so each number is reduced
        // modulo the ring size to find its entry. This holds while a test reaches at most
        // kInvAssertRecordSize guards; beyond that the oldest entries have been overwritten and
        // newer codes would be read in their place.
        for (uint32_t n = guards_before_; n < g_InvAssertRecordCount; ++n) {
            codes.push_back(g_InvAssertRecord[n % kInvAssertRecordSize]);
        }
        return codes;
    }

    // Follows next to the null that ends both the free and the active list. A list linked into a
    // circle would make this loop forever, so a hanging test points at broken links.
    static int32_t CountList(MenuWidgetNode* head) {
        int32_t n = 0;
        for (; head != nullptr; head = head->next) ++n;
        return n;
    }
    static int32_t FreeCount() { return CountList(g_MenuWidgetFreeListHead); }
    static int32_t LiveCount() { return CountList(g_MenuWidgetActiveListHead); }
    // Head first. New nodes are put at the head, except for non-modal panels made while a modal
    // one is open, so the newest node normally comes first in the expected vectors.
    static std::vector<MenuWidgetNode*> ActiveOrder() {
        std::vector<MenuWidgetNode*> order;
        for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next) order.push_back(n);
        return order;
    }

    MenuWidgetGridDescriptor saved_grid_[kMenuWidgetDescriptorCount];
    MenuWidgetSimpleDescriptor saved_simple_[kMenuWidgetDescriptorCount];
    MenuWidgetSavedLayout saved_table_[kMenuWidgetColumnLayoutSlots];
    int32_t saved_mode_ = 0;
    int32_t saved_cursor_x_ = 0;
    int32_t saved_cursor_y_ = 0;
    uint32_t guards_before_ = 0;
};

// ---- Pool --------------------------------------------------------------------------

TEST_F(NodesTest, InitPoolFreesEveryNodeInPoolOrderAndClosesMenus) {
    // The panel is made current and then saved, so the active list, the current node and the saved
    // node are all non-null before the reset. Otherwise the null checks below would pass without
    // the reset doing anything.
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidget_SetCurrentNode(panel);
    MenuWidget_SaveAndSetCurrentNode(panel);
    MenuWidget_InitPoolUnk();

    EXPECT_EQ(MenuWidget_HasActiveNodes(), 0);
    EXPECT_EQ(g_MenuWidgetActiveListHead, nullptr);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), nullptr);
    EXPECT_EQ(g_MenuWidgetSavedNode, nullptr);
    MenuWidgetNode* n = g_MenuWidgetFreeListHead;
    // Comparing addresses proves order as well as count. The assertion also stops the walk at a
    // list that ends early, since a null n differs from every pool address and is caught before
    // n->next is read.
    for (int32_t i = 0; i < kMenuWidgetPoolSize; ++i, n = n->next) {
        ASSERT_EQ(n, &g_MenuWidgetNodePool[i]);
    }
    EXPECT_EQ(n, nullptr);
}

TEST_F(NodesTest, AllocTakesFirstFreeNodeClearsItAndAttachesToFirstEmptySlot) {
    // The first argument becomes the parent, the second is the node whose child slots receive the
    // new one. They are separate links: a node can have a parent and sit in no slot, as many tests
    // below use.
    MenuWidgetNode* owner = MenuWidget_AllocNode(nullptr, nullptr);
    ASSERT_EQ(owner, &g_MenuWidgetNodePool[0]);
    // A node freed dirty must come back clean.
    MenuWidgetNode* dirty = MenuWidget_AllocNode(owner, owner);
    dirty->x = 5;
    dirty->mode = 2;
    dirty->flags = 1;
    dirty->draw = [](MenuWidgetNode*) {};
    MenuWidget_DestroyNode(dirty);
    // Given an owner but no parent, to show that the two arguments are stored independently. Being
    // the next allocation after the destruction, it also receives the node just freed, which is
    // how the stale values written above can be looked for.
    MenuWidgetNode* sibling = MenuWidget_AllocNode(nullptr, owner);  // slot 0 is free again
    MenuWidgetNode* node = MenuWidget_AllocNode(owner, owner);

    EXPECT_EQ(g_MenuWidgetActiveListHead, node);
    EXPECT_EQ(node->next, sibling);
    EXPECT_EQ(node->parent, owner);
    EXPECT_EQ(owner->children[0], sibling);
    EXPECT_EQ(owner->children[1], node);
    EXPECT_EQ(sibling, dirty);  // the freed node went back to the head of the free list
    EXPECT_EQ(sibling->x, 0);
    EXPECT_EQ(sibling->mode, 0);
    EXPECT_EQ(sibling->flags, 0);
    EXPECT_EQ(sibling->draw, nullptr);
    EXPECT_EQ(sibling->parent, nullptr);
    EXPECT_EQ(LiveCount(), 3);
    EXPECT_EQ(FreeCount(), kMenuWidgetPoolSize - 3);
}

// ---- Creation ----------------------------------------------------------------------

TEST_F(NodesTest, CreateNodeCopiesTheGridDescriptor) {
    // Nearly every value is different, so a field copied from the wrong place shows up. The two
    // row counts are equal to keep the scroll bar away; the next test tells them apart with 4
    // shown of 10.
    Grid(7, {11, 22, 3, 4, 4, 40, 18, 0x13});
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(2, nullptr, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(7, panel, panel);
    ASSERT_NE(list, nullptr);

    EXPECT_EQ(list->mode, kMenuWidgetModeList);
    EXPECT_EQ(list->selected_base, 7);
    // Starts as the descriptor id. It is the cursor memory slot, which MenuWidget_SetColumnLayout
    // can later point elsewhere while selected_base goes on identifying the list.
    EXPECT_EQ(list->aux_index, 7);
    EXPECT_EQ(list->x, 11);
    EXPECT_EQ(list->y, 22);
    EXPECT_EQ(list->grid_width, 3);
    EXPECT_EQ(list->x_limit, 3);
    EXPECT_EQ(list->visible_rows, 4);
    EXPECT_EQ(list->visible_rows_mirror, 4);
    EXPECT_EQ(list->y_limit, 4);
    // For a list, draw_state carries the cell width and disabled the row height, whatever their
    // names suggest. A panel leaves both at 0.
    EXPECT_EQ(list->draw_state, 40);
    EXPECT_EQ(list->disabled, 18);
    EXPECT_EQ(list->layout_flags, 0x13);
    EXPECT_EQ(list->cursor_x, 0);
    EXPECT_EQ(list->cursor_y, 0);
    EXPECT_EQ(list->appearance.cursorTargetX, -1);
    EXPECT_EQ(list->target_y, -1);
    EXPECT_EQ(list->scroll_y, 0);
    EXPECT_EQ(list->has_scroll, 0);
    EXPECT_EQ(list->popup_node, nullptr);
    EXPECT_EQ(list->linkedPrevious, nullptr);
    EXPECT_EQ(list->linkedNext, nullptr);
    EXPECT_EQ(list->update, Menu_StepScrollCursor);
    EXPECT_EQ(list->draw, nullptr);
    EXPECT_EQ(list->itemAction, nullptr);
    EXPECT_EQ(list->selectionAvailable, nullptr);
    EXPECT_EQ(list->parent, panel);
    EXPECT_EQ(panel->children[0], list);
    EXPECT_EQ(LiveCount(), 2);  // no scroll bar: every row fits
}

TEST_F(NodesTest, CreateNodeAddsScrollBarWhenRowsExceedTheView) {
    // Ten rows with four shown, so six are out of view and a bar is needed. The flags 0x48 are
    // there to be followed from the list's descriptor into the bar.
    Grid(9, {0, 0, 1, 4, 10, 100, 16, 0x48});
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(2, nullptr, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(9, panel, panel);
    ASSERT_NE(list, nullptr);
    MenuWidgetNode* bar = list->popup_node;
    ASSERT_NE(bar, nullptr);

    EXPECT_EQ(bar->mode, kMenuWidgetModeScrollBar);
    EXPECT_EQ(bar->list, list);
    EXPECT_EQ(bar->parent, panel);
    EXPECT_EQ(bar->draw, Draw_FlushFrontBuffer);
    EXPECT_EQ(bar->update, Menu_StepListNavigate);
    EXPECT_EQ(bar->navigation_flags, 0x48u);
    EXPECT_EQ(bar->selected_base, 0);
    // The list is attached first and takes slot 0, so its bar takes slot 1 of the same owner. A
    // list that scrolls therefore uses up two of the owner's four slots.
    EXPECT_EQ(panel->children[1], bar);
    // This finder looks for the node that holds its argument in a child slot and does not read the
    // parent field, so it tells attachment from mere parentage.
    EXPECT_EQ(MenuWidget_FindByFieldValue(bar), panel);
}

// An x of 0 asks for centring. Then x is 160 - width / 2 and y is 80 - height / 2, with 40 added
// when the descriptor's y is also 0. For 100x60 this gives 110 and 50, or 90 with the drop. For
// 101x61 the integer halves are 50 and 30, so the result is again 110 and 90. A panel taller than
// 160 gets a negative y: 80 - 112 = -32.
TEST_F(NodesTest, PanelPositionIsTheDescriptorsOrCentred) {
    struct Case {
        MenuWidgetSimpleDescriptor d;
        int32_t x, y;
    };
    const Case cases[] = {
        {{10, 20, 100, 60}, 10, 20},   // placed
        {{10, 0, 100, 60}, 10, 0},     // placed at the top
        {{0, 0, 100, 60}, 110, 90},    // centred and dropped by 40
        {{0, 7, 100, 60}, 110, 50},    // centred; the descriptor's y is not used
        {{0, 0, 101, 61}, 110, 90},    // halves round toward zero
        {{0, 3, 320, 224}, 0, -32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.d.x << "," << c.d.y << " " << c.d.width << "x" << c.d.height);
        Panel(4, c.d);
        MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(4, nullptr, nullptr, 1);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->x, c.x);
        EXPECT_EQ(panel->y, c.y);
        EXPECT_EQ(panel->mode, kMenuWidgetModePanel);
        EXPECT_EQ(panel->selected_base, 4);
        EXPECT_EQ(panel->grid_width, c.d.width);
        EXPECT_EQ(panel->visible_rows, c.d.height);
        EXPECT_EQ(panel->draw_state, 0);
        EXPECT_EQ(panel->disabled, 0);
        // For a panel cursor_x is no column: it holds the modal flag given as the last argument of
        // the creation, here 1.
        EXPECT_EQ(panel->cursor_x, 1);
        EXPECT_EQ(panel->cursor_y, 0);
        EXPECT_EQ(panel->appearance.gradientPoints, nullptr);
        MenuWidget_DestroyNode(panel);
    }
}

// A modal panel goes to the head of the active list. A non-modal one made while modals are open is
// put right behind the last of them, so it cannot come ahead of a dialog that is already up.
TEST_F(NodesTest, ModalPanelsStayAheadOfLaterNonModalPanels) {
    MenuWidgetNode* base = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidgetNode* modal_a = MenuWidget_CreateSimpleNode(2, nullptr, nullptr, 1);
    MenuWidgetNode* modal_b = MenuWidget_CreateSimpleNode(3, nullptr, nullptr, 1);
    // Last means furthest from the head. With modal_b in front of modal_a this is the older one,
    // and it is the node behind which the next non-modal panel is inserted.
    EXPECT_EQ(MenuWidget_FindLastMode1WithCursorX(), modal_a);
    MenuWidgetNode* later = MenuWidget_CreateSimpleNode(4, nullptr, nullptr, 0);
    // A list (mode 2) is never reordered.
    MenuWidgetNode* list = MenuWidget_CreateNode(5, later, later);

    EXPECT_EQ(ActiveOrder(), (std::vector<MenuWidgetNode*>{list, modal_b, modal_a, later, base}));
    // A new modal goes ahead of everything, including the list that took the head just before it.
    MenuWidgetNode* modal_c = MenuWidget_CreateSimpleNode(6, nullptr, nullptr, 1);
    EXPECT_EQ(g_MenuWidgetActiveListHead, modal_c);
}

TEST_F(NodesTest, NonModalPanelWithoutModalOpenGoesToTheHead) {
    MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidgetNode* second = MenuWidget_CreateSimpleNode(2, nullptr, nullptr, 0);
    EXPECT_EQ(g_MenuWidgetActiveListHead, second);
    // Null here is what sends a non-modal panel to the head: there is no modal to insert it
    // behind.
    EXPECT_EQ(MenuWidget_FindLastMode1WithCursorX(), nullptr);
}

// ---- Guards and refused creations --------------------------------------------------

TEST_F(NodesTest, UnusableGridDescriptorsAreRefusedWithGuard14) {
    // The valid ids are 0 to 64, so 65 is the first one past the table. The id cases leave the
    // descriptor empty because it is not installed; the other cases each spoil one value of an
    // otherwise usable descriptor.
    struct Case {
        const char* what;
        int32_t id;
        MenuWidgetGridDescriptor d;
    };
    const Case cases[] = {
        {"id 65", 65, {}},
        {"id -1", -1, {}},
        {"no columns", 3, {0, 0, 0, 4, 4, 10, 10, 0}},
        {"negative columns", 3, {0, 0, -2, 4, 4, 10, 10, 0}},
        {"no cell width", 3, {0, 0, 1, 4, 4, 0, 10, 0}},
        {"no row height", 3, {0, 0, 1, 4, 4, 10, 0, 0}},
        {"negative rows shown", 3, {0, 0, 1, -1, 4, 10, 10, 0}},
        {"negative rows", 3, {0, 0, 1, 4, -1, 10, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.id == 3) Grid(3, c.d);
        // Read anew for each case, because the counter goes on rising through the loop. One more
        // than this means exactly one guard, and its code sits at index before in the ring.
        const uint32_t before = g_InvAssertRecordCount;
        EXPECT_EQ(MenuWidget_CreateNode(c.id, nullptr, nullptr), nullptr);
        ASSERT_EQ(g_InvAssertRecordCount, before + 1);
        EXPECT_EQ(g_InvAssertRecord[before % kInvAssertRecordSize], kMenuGuardGridDescriptor);
        // A refused list must leave the pool as it was: no node on the active list and none
        // missing from the free list.
        EXPECT_EQ(LiveCount(), 0);
        EXPECT_EQ(FreeCount(), kMenuWidgetPoolSize);
    }
}

TEST_F(NodesTest, PanelDescriptorIdsOutsideTheTableAreRefusedWithGuard12) {
    // Both sides of the range are tried, near and far. Unlike a list, a panel is refused for its
    // id alone; its size is not checked, as the next test shows.
    for (int32_t id : {65, -3, -1, 1000}) {
        SCOPED_TRACE(id);
        const uint32_t before = g_InvAssertRecordCount;
        EXPECT_EQ(MenuWidget_CreateSimpleNode(id, nullptr, nullptr, 0), nullptr);
        ASSERT_EQ(g_InvAssertRecordCount, before + 1);
        EXPECT_EQ(g_InvAssertRecord[before % kInvAssertRecordSize], kMenuGuardPanelDescriptor);
        EXPECT_EQ(LiveCount(), 0);
    }
}

// A panel's size only places and frames it: every size makes a panel.
TEST_F(NodesTest, PanelsTakeAnySizeTheirDescriptorGives) {
    struct Case {
        const char* what;
        MenuWidgetSimpleDescriptor d;
        int32_t x, y;
    };
    // The centring formula holds for odd sizes too. Size 0 puts the corner at 160, 80 + 40 = 120.
    // Size -20 by -30 subtracts negative halves: 160 + 10 = 170 and 120 + 15 = 135.
    const Case cases[] = {
        {"no width", {10, 10, 0, 20}, 10, 10},
        {"no height", {10, 10, 20, 0}, 10, 10},
        {"no size, centred", {0, 0, 0, 0}, 160, 120},
        {"negative size, centred", {0, 0, -20, -30}, 170, 135},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel(3, c.d);
        const uint32_t before = g_InvAssertRecordCount;
        MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(3, nullptr, nullptr, 0);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(g_InvAssertRecordCount, before);
        EXPECT_EQ(panel->grid_width, c.d.width);
        EXPECT_EQ(panel->visible_rows, c.d.height);
        EXPECT_EQ(panel->x, c.x);
        EXPECT_EQ(panel->y, c.y);
        // Its lists go under it as under any panel.
        MenuWidgetNode* list = MenuWidget_CreateNode(2, panel, panel);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(panel->children[0], list);
        // Takes the list with it, so each case starts with an empty active list and a full pool.
        MenuWidget_DestroyNode(panel);
        EXPECT_EQ(LiveCount(), 0);
    }
}

// Each refused creation, and each node its attach target has no room for,
// says so once in the log.
int32_t Warnings() {
    int32_t n = 0;
    // Searching backwards from position 0 can match at the start of the line and nowhere else,
    // which makes this a prefix test that does not scan the rest of the line.
    for (const std::string& line : fakes::CallLog()) n += line.rfind("W menu widget:", 0) == 0 ? 1 : 0;
    return n;
}

TEST_F(NodesTest, RefusedCreationsWarnOnceEach) {
    fakes::ClearLog();
    MenuWidget_CreateNode(65, nullptr, nullptr);
    EXPECT_EQ(Warnings(), 1);
    MenuWidget_CreateSimpleNode(-1, nullptr, nullptr, 0);
    EXPECT_EQ(Warnings(), 2);
    MenuWidgetNode* owner = MenuWidget_AllocNode(nullptr, nullptr);
    // Filling the slots with bare nodes is silent, as the unchanged count below confirms. The next
    // creation finds no free slot and adds the third warning, although it does produce a node.
    for (int32_t i = 0; i < kMenuWidgetChildSlots; ++i) MenuWidget_AllocNode(owner, owner);
    EXPECT_EQ(Warnings(), 2);
    MenuWidget_CreateNode(1, owner, owner);
    EXPECT_EQ(Warnings(), 3);
}

TEST_F(NodesTest, EmptyPoolRefusesWithGuard10) {
    for (int32_t i = 0; i < kMenuWidgetPoolSize; ++i) ASSERT_NE(MenuWidget_AllocNode(nullptr, nullptr), nullptr);
    // Allocation is where an empty pool is noticed, so the bare call and both kinds of creation
    // report the same code, one each, and return null.
    EXPECT_EQ(MenuWidget_AllocNode(nullptr, nullptr), nullptr);
    EXPECT_EQ(MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(MenuWidget_CreateNode(1, nullptr, nullptr), nullptr);
    EXPECT_EQ(Guards(), (std::vector<int32_t>{kMenuGuardPoolEmpty, kMenuGuardPoolEmpty, kMenuGuardPoolEmpty}));
    EXPECT_EQ(LiveCount(), kMenuWidgetPoolSize);
}

// A fifth child is made all the same, live under its parent but owned by
// nobody: its owner's destruction leaves it, and only a pool reset frees it.
TEST_F(NodesTest, FifthChildIsCreatedUnattachedWithGuard11) {
    MenuWidgetNode* owner = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidgetNode* children[kMenuWidgetChildSlots];
    // The loop variable is a reference to the array element, so the assignment inside the
    // assertion stores each list for the slot comparison further down.
    for (MenuWidgetNode*& child : children) ASSERT_NE(child = MenuWidget_CreateNode(2, owner, owner), nullptr);
    // A braced list is evaluated from left to right, so extra[2] is the newest node. The order
    // expected after the destruction depends on this.
    MenuWidgetNode* extra[] = {MenuWidget_CreateNode(2, owner, owner), MenuWidget_CreateSimpleNode(2, owner, owner, 0),
                               MenuWidget_AllocNode(owner, owner)};
    EXPECT_EQ(Guards(), (std::vector<int32_t>{kMenuGuardAttachFull, kMenuGuardAttachFull, kMenuGuardAttachFull}));
    for (MenuWidgetNode* node : extra) {
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parent, owner);
        EXPECT_EQ(MenuWidget_FindByFieldValue(node), nullptr);
    }
    EXPECT_EQ(extra[0]->mode, kMenuWidgetModeList);
    EXPECT_EQ(extra[1]->mode, kMenuWidgetModePanel);
    for (int32_t i = 0; i < kMenuWidgetChildSlots; ++i) EXPECT_EQ(owner->children[i], children[i]) << i;
    // One owner, four attached children and three unattached extras. The default lists need no
    // bars, so nothing else is live.
    EXPECT_EQ(LiveCount(), 8);

    MenuWidget_DestroyNode(owner);
    EXPECT_EQ(ActiveOrder(), (std::vector<MenuWidgetNode*>{extra[2], extra[1], extra[0]}));
    // Being unowned saves these nodes from the destruction, but their parent is gone. The link is
    // cleared so that it cannot point at a freed node that the pool may hand out again.
    for (MenuWidgetNode* node : extra) EXPECT_EQ(node->parent, nullptr);
    MenuWidget_InitPool();
    EXPECT_EQ(FreeCount(), kMenuWidgetPoolSize);
}

// The fourth child of its owner leaves no slot for its scroll bar: the bar
// is made unattached and still goes with its list.
TEST_F(NodesTest, ScrollBarOfAListInAFullOwnerIsCreatedUnattached) {
    Grid(9, {0, 0, 1, 4, 10, 100, 16, 0});
    MenuWidgetNode* owner = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    // Three default lists fill slots 0 to 2 and bring no bars, which leaves exactly one slot for
    // the scrolling list.
    for (int32_t i = 0; i < 3; ++i) MenuWidget_CreateNode(2, owner, owner);
    MenuWidgetNode* list = MenuWidget_CreateNode(9, owner, owner);  // the fourth child
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(owner->children[3], list);
    MenuWidgetNode* bar = list->popup_node;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->mode, kMenuWidgetModeScrollBar);
    EXPECT_EQ(bar->list, list);
    EXPECT_EQ(bar->parent, owner);
    EXPECT_EQ(MenuWidget_FindByFieldValue(bar), nullptr);
    EXPECT_EQ(Guards(), std::vector<int32_t>{kMenuGuardAttachFull});
    // Here the bar can be reached through the list's popup_node only, as no child slot holds it.
    // Four live nodes remain: the owner and the three plain lists. A bar left behind would make
    // five and would be found by the search below.
    MenuWidget_DestroyNode(list);
    EXPECT_EQ(LiveCount(), 4);
    EXPECT_EQ(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeScrollBar, 0), nullptr);
}

TEST_F(NodesTest, AssertionHookKeepsTheLastCodesInARing) {
    // Three codes more than the ring holds, so 100, 101 and 102 are overwritten and 103 is the
    // oldest left. The count need not start at 0: the indexes are worked out from the last record,
    // and the ring can begin anywhere.
    for (int32_t i = 0; i < kInvAssertRecordSize + 3; ++i) Inv_BoundsCheckAssertStub(100 + i);
    const uint32_t last = g_InvAssertRecordCount - 1;
    EXPECT_EQ(g_InvAssertRecord[last % kInvAssertRecordSize], 100 + kInvAssertRecordSize + 2);
    EXPECT_EQ(g_InvAssertRecord[(last - kInvAssertRecordSize + 1) % kInvAssertRecordSize], 103);
}

// ---- Null nodes --------------------------------------------------------------------

TEST_F(NodesTest, EveryOperationTakesANullNodeAsANoOp) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidget_SetCurrentNode(panel);
    // Non-zero values, so that a null node passed to MenuWidget_OffsetPosition with a shift of 5
    // would be noticed if the text cursor moved all the same.
    g_TextCursorX = 3;
    g_TextCursorY = 4;

    MenuWidget_DestroyNode(nullptr);
    MenuWidget_DestroyNodeRecursive(nullptr);
    MenuWidget_DestroyPopupNode(nullptr);
    Draw_SwapPrimBuffers(nullptr);
    Draw_SetPrimCallback(nullptr, 5);
    MenuWidget_ClampCursor(nullptr, 1, 1);
    MenuWidget_ClampScroll(nullptr);
    MenuWidget_SetCursorY(nullptr);
    MenuWidget_ClearCursorY(nullptr);
    MenuWidget_OffsetPosition(nullptr, 5, 5);
    MenuWidget_SetColumnLayout(nullptr, 3);
    MenuWidget_ApplyColumnLayout(nullptr);
    MenuWidget_SaveColumnLayout(nullptr);
    MenuWidget_ClearColumnLayout(nullptr);
    MenuWidget_NavScrollTo(40);  // no such panel open

    // Each query has its own answer for a null node: 0 for the flag, -1 for a cell, null for a
    // node. The 0 reads as not clear, so a caller cannot take it to mean that the node exists and
    // its flag is set.
    EXPECT_EQ(MenuWidget_IsCursorYClear(nullptr), 0);
    EXPECT_EQ(MenuWidget_GridCellIndex(nullptr), -1);
    EXPECT_EQ(MenuWidget_GetCellIndex(nullptr), -1);
    EXPECT_EQ(MenuWidget_GetChild(nullptr, 0), nullptr);
    EXPECT_EQ(MenuWidget_FindByFieldValue(nullptr), nullptr);
    EXPECT_EQ(g_TextCursorX, 3);
    EXPECT_EQ(g_TextCursorY, 4);
    EXPECT_EQ(ActiveOrder(), std::vector<MenuWidgetNode*>{panel});
    EXPECT_EQ(MenuWidget_GetCurrentNode(), panel);
    EXPECT_TRUE(Guards().empty());
}

// ---- Destruction -------------------------------------------------------------------

TEST_F(NodesTest, DestroyingTheCurrentNodeMakesItsParentCurrent) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(1, panel, panel);
    // The destroyed node must be the current one for the fallback to be seen. The parent takes
    // over, so input still has a live node to go to.
    MenuWidget_SetCurrentNode(list);
    MenuWidget_DestroyNode(list);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), panel);
    EXPECT_EQ(panel->children[0], nullptr);
    EXPECT_EQ(LiveCount(), 1);
}

TEST_F(NodesTest, DestroyingAPanelFreesItsWholeSubtreeAndFallsBackPastIt) {
    Grid(9, {0, 0, 1, 4, 10, 100, 16, 0});
    MenuWidgetNode* root = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    // Parent root, but attached to nothing. The fallback after the destruction has to follow the
    // parent link, as root's child slots do not know this panel.
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(2, root, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(9, panel, panel);
    MenuWidgetNode* inner = MenuWidget_CreateSimpleNode(3, panel, panel, 0);
    MenuWidget_CreateNode(4, inner, inner);
    ASSERT_NE(list->popup_node, nullptr);
    // The six are root, panel, list, its scroll bar, inner and the list inside inner. All but root
    // hang below panel through child slots.
    ASSERT_EQ(LiveCount(), 6);
    // The current node lies inside the subtree being destroyed and its parent is destroyed with
    // it, so the fallback must climb to the first node that survives, which is root.
    MenuWidget_SetCurrentNode(list);

    MenuWidget_DestroyNode(panel);
    EXPECT_EQ(ActiveOrder(), std::vector<MenuWidgetNode*>{root});
    EXPECT_EQ(FreeCount(), kMenuWidgetPoolSize - 1);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), root);
    EXPECT_EQ(MenuWidget_HasActiveNodes(), 1);
    MenuWidget_DestroyNode(root);
    EXPECT_EQ(MenuWidget_HasActiveNodes(), 0);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), nullptr);
}

TEST_F(NodesTest, DestroyingAListClearsEveryReferenceToIt) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidgetNode* left = MenuWidget_CreateNode(1, panel, panel);
    MenuWidgetNode* middle = MenuWidget_CreateNode(2, panel, panel);
    MenuWidgetNode* right = MenuWidget_CreateNode(3, panel, panel);
    // Has middle as parent but sits in none of its slots, so it outlives middle and merely loses
    // its parent.
    MenuWidgetNode* dialog = MenuWidget_CreateSimpleNode(4, middle, nullptr, 0);  // not attached
    left->linkedNext = middle;
    right->linkedPrevious = middle;
    middle->linkedPrevious = left;
    middle->linkedNext = right;
    MenuWidget_SetCurrentNode(middle);
    // Saves the node that is current, which is middle, and makes middle current again. Both
    // globals now refer to the node about to go, and each needs its own repair: the saved one
    // becomes null, the current one becomes the parent.
    MenuWidget_SaveAndSetCurrentNode(middle);

    MenuWidget_DestroyNode(middle);
    EXPECT_EQ(left->linkedNext, nullptr);
    EXPECT_EQ(right->linkedPrevious, nullptr);
    EXPECT_EQ(dialog->parent, nullptr);
    EXPECT_EQ(panel->children[1], nullptr);
    EXPECT_EQ(panel->children[0], left);
    EXPECT_EQ(panel->children[2], right);
    EXPECT_EQ(g_MenuWidgetSavedNode, nullptr);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), panel);
    // A node that is not live any more is ignored.
    MenuWidget_DestroyNode(middle);
    // Panel, left, right and dialog. A second release of middle would put it on the free list
    // twice and upset these totals, and later allocations could hand out one node to two users.
    EXPECT_EQ(LiveCount(), 4);
    EXPECT_EQ(FreeCount(), kMenuWidgetPoolSize - 4);
}

TEST_F(NodesTest, DestroyingAListTakesItsScrollBarWithIt) {
    Grid(9, {0, 0, 1, 4, 10, 100, 16, 0});
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(9, panel, panel);
    ASSERT_NE(list->popup_node, nullptr);
    MenuWidget_DestroyNode(list);
    EXPECT_EQ(ActiveOrder(), std::vector<MenuWidgetNode*>{panel});
    EXPECT_EQ(panel->children[0], nullptr);
    EXPECT_EQ(panel->children[1], nullptr);
}

// The reverse of destroying the list: the bar goes alone, and both places that refer to it, the
// list's popup_node and the owner's slot, must be emptied. The list stays usable without a bar.
TEST_F(NodesTest, DestroyPopupNodeClearsTheListsBar) {
    Grid(9, {0, 0, 1, 4, 10, 100, 16, 0});
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(9, panel, panel);
    MenuWidget_DestroyPopupNode(list->popup_node);
    EXPECT_EQ(list->popup_node, nullptr);
    EXPECT_EQ(panel->children[1], nullptr);
    EXPECT_EQ(LiveCount(), 2);
}

// The walk starts at the head, so of two panels with id 8 the newer one is destroyed, together
// with its list. That list stands ahead of both panels and has the same selected_base, so the mode
// must be compared as well as the id.
TEST_F(NodesTest, NavScrollToDestroysTheFirstPanelOfThatId) {
    MenuWidgetNode* older = MenuWidget_CreateSimpleNode(8, nullptr, nullptr, 0);
    MenuWidgetNode* newer = MenuWidget_CreateSimpleNode(8, nullptr, nullptr, 0);
    MenuWidget_CreateNode(8, newer, newer);  // a list of the same id is not a panel
    MenuWidget_NavScrollTo(8);
    EXPECT_EQ(ActiveOrder(), std::vector<MenuWidgetNode*>{older});
}

// ---- Finding and the current node ---------------------------------------------------

TEST_F(NodesTest, FindersWalkTheActiveList) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(5, nullptr, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(5, panel, panel);
    MenuWidgetNode* second = MenuWidget_CreateNode(5, panel, panel);
    MenuWidgetNode* loose = MenuWidget_CreateNode(6, nullptr, nullptr);

    EXPECT_EQ(MenuWidget_FindByModeAndSelectedBase(1, 5), panel);
    EXPECT_EQ(MenuWidget_FindByModeAndSelectedBase(2, 5), second);  // newest first
    EXPECT_EQ(MenuWidget_FindByModeAndSelectedBase(2, 7), nullptr);
    EXPECT_EQ(MenuWidget_FindByFieldValue(list), panel);
    EXPECT_EQ(MenuWidget_FindByFieldValue(loose), nullptr);
    EXPECT_EQ(MenuWidget_GetChild(panel, 0), list);
    EXPECT_EQ(MenuWidget_GetChild(panel, 1), second);
    EXPECT_EQ(MenuWidget_GetChild(panel, 2), nullptr);
    // Valid child indexes are 0 to 3. An empty slot and an index outside the range both give null,
    // so a caller cannot tell them apart.
    EXPECT_EQ(MenuWidget_GetChild(panel, 4), nullptr);
    EXPECT_EQ(MenuWidget_GetChild(panel, -1), nullptr);
}

TEST_F(NodesTest, RestoreSavedCurrentNodeOnlyWhileItIsLive) {
    MenuWidgetNode* list = MenuWidget_CreateNode(1, nullptr, nullptr);
    MenuWidgetNode* dialog = MenuWidget_CreateSimpleNode(2, nullptr, nullptr, 1);
    MenuWidget_SetCurrentNode(list);
    MenuWidget_SaveAndSetCurrentNode(dialog);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), dialog);
    EXPECT_EQ(g_MenuWidgetSavedNode, list);
    // Restoring uses the saved node up: it becomes current and the saved pointer is cleared, so a
    // second restore has nothing to bring back.
    MenuWidget_RestoreSavedCurrentNode();
    EXPECT_EQ(MenuWidget_GetCurrentNode(), list);
    EXPECT_EQ(g_MenuWidgetSavedNode, nullptr);

    // A saved node freed behind the destroyer's back is not restored.
    MenuWidget_SaveAndSetCurrentNode(dialog);
    MenuWidgetNode* freed = list;
    MenuWidget_DestroyNode(freed);
    // Destroying the list has already cleared the saved pointer, so the stale value is written
    // back by hand. Its address is still inside the pool, so a null check would not catch it; the
    // restore has to find out whether the node is live.
    g_MenuWidgetSavedNode = freed;
    MenuWidget_RestoreSavedCurrentNode();
    EXPECT_EQ(MenuWidget_GetCurrentNode(), dialog);
    EXPECT_EQ(g_MenuWidgetSavedNode, nullptr);
}

// ---- Cells and cursor --------------------------------------------------------------

TEST_F(NodesTest, CellIndexOfTheCursor) {
    struct Case {
        int32_t cursor_x, cursor_y, mask, cell, selectable_cell;
    };
    // With 4 columns the cell is cursor_y * 4 + cursor_x, so 2,3 gives 14. The selectable variant
    // also wants bit cell % 32 of cell_mask set, else it answers -1. Cell 41 uses bit 9, which it
    // shares with cell 9, so lists of more than 32 cells have cells that are enabled together. A
    // negative cursor gives -1 in both, even with every mask bit set.
    const Case cases[] = {
        {0, 0, 1, 0, 0},         {2, 3, 0, 14, -1},        {2, 3, 1 << 14, 14, 14}, {-1, 2, -1, -1, -1},
        {1, -1, -1, -1, -1},     {1, 10, 1 << 1, 41, -1},  // bit 41 mod 32 = 9 is clear
        {1, 10, 1 << 9, 41, 41},
    };
    MenuWidgetNode* list = MenuWidget_CreateNode(1, nullptr, nullptr);
    list->grid_width = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cursor_x << "," << c.cursor_y);
        list->cursor_x = c.cursor_x;
        list->cursor_y = c.cursor_y;
        list->cell_mask = c.mask;
        EXPECT_EQ(MenuWidget_GridCellIndex(list), c.cell);
        EXPECT_EQ(MenuWidget_GetCellIndex(list), c.selectable_cell);
    }
}

TEST_F(NodesTest, ClampCursorKeepsTheCursorInsideAndScrollsItIntoView) {
    struct Case {
        int32_t x, y, scroll_before, cx, cy, scroll;
    };
    // The list has 3 columns and 10 rows with 4 shown. Column 9 becomes 2. Row 9 must be the last
    // one shown, so the scroll is 9 - 4 + 1 = 6. Row 4 lies above a view that starts at 6, so the
    // view starts at 4 instead. Row 7 is already inside rows 6 to 9 and the scroll stays.
    const Case cases[] = {
        {-3, -1, 2, 0, 0, 0},  {1, 2, 0, 1, 2, 0},   {9, 9, 0, 2, 9, 6},
        {5, 40, 0, 2, 9, 6},   {0, 4, 6, 0, 4, 4},   {0, 7, 6, 0, 7, 6},
    };
    Grid(3, {0, 0, 3, 4, 10, 10, 10, 0});
    MenuWidgetNode* list = MenuWidget_CreateNode(3, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        // The result depends on the old scroll, since the view moves no further than it must, so
        // each case sets its own start.
        list->scroll_y = c.scroll_before;
        MenuWidget_ClampCursor(list, c.x, c.y);
        EXPECT_EQ(list->cursor_x, c.cx);
        EXPECT_EQ(list->cursor_y, c.cy);
        EXPECT_EQ(list->scroll_y, c.scroll);
    }
}

// On a panel cursor_y serves as a flag of 0 or 1 and not as a row. The offset moves the panel and
// the global text cursor by the same amount, so text positions keep their place relative to the
// panel: 20 + 5 and 30 - 7 for one, 10 + 5 and 20 - 7 for the other.
TEST_F(NodesTest, CursorYFlagsAndOffset) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    EXPECT_EQ(MenuWidget_IsCursorYClear(panel), 1);
    MenuWidget_SetCursorY(panel);
    EXPECT_EQ(panel->cursor_y, 1);
    EXPECT_EQ(MenuWidget_IsCursorYClear(panel), 0);
    MenuWidget_ClearCursorY(panel);
    EXPECT_EQ(panel->cursor_y, 0);

    g_TextCursorX = 10;
    g_TextCursorY = 20;
    MenuWidget_OffsetPosition(panel, 5, -7);
    EXPECT_EQ(panel->x, 25);
    EXPECT_EQ(panel->y, 23);
    EXPECT_EQ(g_TextCursorX, 15);
    EXPECT_EQ(g_TextCursorY, 13);
}

// ---- Row count ---------------------------------------------------------------------

TEST_F(NodesTest, RowCountZeroLeavesAnEmptyListWithoutCursorCell) {
    MenuWidgetNode* list = MenuWidget_CreateNode(1, nullptr, nullptr);
    Draw_SetPrimCallback(list, 0);
    EXPECT_EQ(list->y_limit, 0);
    // An empty list has no row to stand on, so the row itself becomes -1. The cell index follows
    // from that and is -1 too, which stops callers from acting on cell 0 of a list that has no
    // entries.
    EXPECT_EQ(list->cursor_y, -1);
    EXPECT_EQ(list->visible_rows, 0);
    EXPECT_EQ(list->scroll_y, 0);
    EXPECT_EQ(MenuWidget_GridCellIndex(list), -1);
}

TEST_F(NodesTest, TwoColumnsWithAnOddCountHaveAShortLastRow) {
    Grid(3, {0, 0, 2, 8, 8, 60, 16, 0});
    MenuWidgetNode* list = MenuWidget_CreateNode(3, nullptr, nullptr);
    list->cursor_x = 1;
    list->cursor_y = 5;
    // Despite its name, Draw_SetPrimCallback takes the number of entries of the list. Five entries
    // in two columns need (5 + 1) / 2 = 3 rows. The cursor row 5 is lowered to 2, and column 1
    // there would be entry 5, one past the last, so the cursor moves to column 0.
    Draw_SetPrimCallback(list, 5);
    EXPECT_EQ(list->y_limit, 3);
    // Not about scrolling: the value is 1 when a two-column list has an odd count and so lacks the
    // last cell of its last row.
    EXPECT_EQ(list->has_scroll, 1);
    EXPECT_EQ(list->cursor_y, 2);
    EXPECT_EQ(list->cursor_x, 0);  // column 1 of the last row does not exist

    // The cursor can neither move right on the short row nor down into it from column 1.
    EXPECT_EQ(Menu_StepScrollCursor(list, kRight), 1);
    EXPECT_EQ(list->cursor_x, 0);
    list->cursor_x = 1;
    list->cursor_y = 1;
    // From column 1 of row 1 the cell below would be 2 * 2 + 1 = 5, which has no entry, so the
    // step is refused and the row stays 1. Moving up from there is not restricted.
    Menu_StepScrollCursor(list, kDown);
    EXPECT_EQ(list->cursor_y, 1);
    Menu_StepScrollCursor(list, kUp);
    EXPECT_EQ(list->cursor_y, 0);

    Draw_SetPrimCallback(list, 6);
    EXPECT_EQ(list->has_scroll, 0);
    Grid(4, {0, 0, 3, 8, 8, 60, 16, 0});
    MenuWidgetNode* three = MenuWidget_CreateNode(4, nullptr, nullptr);
    // Seven entries in three columns also need three rows and leave the last one short, yet
    // has_scroll stays 0. Code that reads it must not take it as a general sign of a short row.
    Draw_SetPrimCallback(three, 7);
    EXPECT_EQ(three->y_limit, 3);
    EXPECT_EQ(three->has_scroll, 0);
}

TEST_F(NodesTest, RowCountCreatesAndDestroysTheBarAndResizesThePanel) {
    Grid(3, {0, 0, 1, 8, 8, 100, 16, 0});
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(1, nullptr, nullptr, 0);
    MenuWidgetNode* list = MenuWidget_CreateNode(3, panel, panel);
    // The list was built for 8 rows and now shows 6, so the owning panel shrinks by two rows of
    // 16: from 100 to 68.
    Draw_SetPrimCallback(list, 6);
    const int32_t height = panel->visible_rows;
    EXPECT_EQ(height, 100 - 2 * 16);
    EXPECT_EQ(list->popup_node, nullptr);

    // The rows shown stop at the descriptor's 8, so the panel grows by 2 rows and not by 6, back
    // to 100. The remaining four rows are reached by scrolling, which is why a bar appears.
    Draw_SetPrimCallback(list, 12);
    EXPECT_EQ(list->y_limit, 12);
    EXPECT_EQ(list->visible_rows, 8);
    ASSERT_NE(list->popup_node, nullptr);
    EXPECT_EQ(list->popup_node->list, list);
    EXPECT_EQ(panel->visible_rows, height + 2 * 16);
    MenuWidgetNode* bar = list->popup_node;
    Draw_SetPrimCallback(list, 13);  // still too many: the same bar stays
    EXPECT_EQ(list->popup_node, bar);
    EXPECT_EQ(LiveCount(), 3);

    // Returning to a count that fits undoes everything: the bar is destroyed, its slot in the
    // panel is emptied and the height goes back to 68. The change is measured from the rows shown
    // before, so repeated calls do not add up.
    Draw_SetPrimCallback(list, 6);
    EXPECT_EQ(list->popup_node, nullptr);
    EXPECT_EQ(panel->visible_rows, height);
    EXPECT_EQ(LiveCount(), 2);
    EXPECT_EQ(panel->children[1], nullptr);
}

TEST_F(NodesTest, RowCountLowersTheScrollAndClampsTheCursor) {
    Grid(3, {0, 0, 1, 4, 20, 100, 16, 0});
    MenuWidgetNode* list = MenuWidget_CreateNode(3, nullptr, nullptr);
    list->cursor_y = 15;
    list->scroll_y = 12;
    // With 10 entries the last row is 9 and the furthest scroll is 10 - 4 = 6, so both the cursor
    // at 15 and the scroll at 12 are beyond the new end and are pulled back.
    Draw_SetPrimCallback(list, 10);
    EXPECT_EQ(list->cursor_y, 9);
    EXPECT_EQ(list->scroll_y, 6);
    EXPECT_EQ(list->visible_rows, 4);
}

TEST_F(NodesTest, ListRowsHookMayChangeTheCount) {
    fakes::ModsScript mods;
    MenuWidgetNode* seen = nullptr;
    int32_t answer = 0;
    mods.other = [&](int32_t id, void* payload) {
        // The fake sends other hooks here too, and their payloads have other types. The id must be
        // checked before the cast below.
        if (id != VN_HOOK_LIST_ROWS) return 0;
        auto* rows = static_cast<VnHookListRows*>(payload);
        seen = rows->node;
        *rows->count += answer;
        return 1;
    };
    MenuWidgetNode* list = MenuWidget_CreateNode(1, nullptr, nullptr);
    // Kept at 0 until the list exists, so the handler changes nothing if it is reached during
    // creation. From here 4 + 3 = 7 entries become 7 rows in one column.
    answer = 3;
    Draw_SetPrimCallback(list, 4);
    EXPECT_EQ(seen, list);
    EXPECT_EQ(list->y_limit, 7);

    // A negative count from a handler counts as an empty list.
    answer = -10;
    // The handler turns 4 into -6. The count is checked after the hook has run, so the list ends
    // up in the same state as one given a count of 0.
    Draw_SetPrimCallback(list, 4);
    EXPECT_EQ(list->y_limit, 0);
    EXPECT_EQ(list->cursor_y, -1);
    EXPECT_EQ(list->visible_rows, 0);
}

// ---- Cursor memory -----------------------------------------------------------------

TEST_F(NodesTest, ClearedMemoryOpensTheListedSlotsWithoutCursor) {
    for (int32_t slot = 0; slot < 65; ++slot) {
        MenuWidgetNode* list = MenuWidget_CreateNode(slot, nullptr, nullptr);
        // These eight slots start with column -1, so their lists open with no cell under the
        // cursor. The other slots start at column 0. The row is 0 for both.
        const bool none = slot == 6 || slot == 16 || slot == 20 || slot == 22 || slot == 24 || slot == 25 ||
                          slot == 49 || slot == 53;
        EXPECT_EQ(list->cursor_x, none ? -1 : 0) << "slot " << slot;
        EXPECT_EQ(list->cursor_y, 0);
        MenuWidget_DestroyNode(list);
    }
}

TEST_F(NodesTest, MemoryOffForgetsTheCursorOnReopen) {
    Grid(16, {0, 0, 1, 4, 20, 100, 16, 0});
    MenuWidgetNode* list = MenuWidget_CreateNode(16, nullptr, nullptr);
    EXPECT_EQ(list->cursor_x, -1);
    // Gives the list a position worth remembering, row 9 with scroll 6, so that finding -1, 0 and
    // 0 after reopening shows it was dropped and not merely absent.
    MenuWidget_ClampCursor(list, 0, 9);
    MenuWidget_DestroyNode(list);

    list = MenuWidget_CreateNode(16, nullptr, nullptr);
    EXPECT_EQ(list->cursor_x, -1);
    EXPECT_EQ(list->cursor_y, 0);
    EXPECT_EQ(list->scroll_y, 0);
}

TEST_F(NodesTest, MemoryOnReopensAtTheClosingRowAndScroll) {
    MenuWidget_SetColumnLayoutMode(1);
    EXPECT_EQ(MenuWidget_GetColumnLayoutMode(), 1);
    Grid(16, {0, 0, 1, 4, 20, 100, 16, 0});
    MenuWidgetNode* list = MenuWidget_CreateNode(16, nullptr, nullptr);
    EXPECT_EQ(list->cursor_x, -1);
    MenuWidget_ClampCursor(list, 0, 9);
    ASSERT_EQ(list->scroll_y, 6);
    // Closing the list is the moment its position is written to the table, in the slot named by
    // aux_index, which is still the descriptor id 16.
    MenuWidget_DestroyNode(list);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[16].cursorX, 0);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[16].cursorY, 9);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[16].scrollY, 6);

    // The remembered column 0 replaces the -1 that slot 16 has when cleared, so the list now opens
    // with a cursor.
    list = MenuWidget_CreateNode(16, nullptr, nullptr);
    EXPECT_EQ(list->cursor_x, 0);
    EXPECT_EQ(list->cursor_y, 9);
    EXPECT_EQ(list->scroll_y, 6);

    // A non-zero mode keeps the table; mode 0 clears it.
    MenuWidget_SetColumnLayoutMode(2);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[16].cursorY, 9);
    MenuWidget_SetColumnLayoutMode(0);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[16].cursorX, -1);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[16].cursorY, 0);
}

TEST_F(NodesTest, RememberBitKeepsTheCursorWithMemoryOff) {
    // The bit belongs to this descriptor alone and lets the list save and restore although the
    // mode is still 0 from SetUp. Row 5 with 4 rows shown gives a scroll of 5 - 4 + 1 = 2.
    Grid(30, {0, 0, 1, 4, 20, 100, 16, kMenuLayoutRemember});
    MenuWidgetNode* list = MenuWidget_CreateNode(30, nullptr, nullptr);
    MenuWidget_ClampCursor(list, 0, 5);
    MenuWidget_DestroyNode(list);
    list = MenuWidget_CreateNode(30, nullptr, nullptr);
    EXPECT_EQ(list->cursor_y, 5);
    EXPECT_EQ(list->scroll_y, 2);
}

TEST_F(NodesTest, AppliedRowIsClampedAndShortRowMovesToColumnZero) {
    MenuWidget_SetColumnLayoutMode(1);
    // Column 1 with row 30 lies far past the end of the list, while the entry for slot 41 is valid
    // as it stands. A remembered position can be stale in this way when a list has become shorter
    // since it was closed.
    g_MenuWidgetColumnLayoutTable[40] = {1, 30, 0, 0};
    g_MenuWidgetColumnLayoutTable[41] = {1, 1, 0, 0};
    Grid(3, {0, 0, 2, 8, 20, 60, 16, 0});
    MenuWidgetNode* list = MenuWidget_CreateNode(3, nullptr, nullptr);
    Draw_SetPrimCallback(list, 5);  // rows 0..2, row 2 holds column 0 only

    // Row 30 is lowered to the last row, 2, and only then is the column checked: row 2 has no
    // column 1, so it becomes 0. Checking the column against the unclamped row would not catch
    // this.
    MenuWidget_SetColumnLayout(list, 40);
    EXPECT_EQ(list->aux_index, 40);
    EXPECT_EQ(list->cursor_y, 2);
    EXPECT_EQ(list->cursor_x, 0);
    MenuWidget_SetColumnLayout(list, 41);
    EXPECT_EQ(list->cursor_y, 1);
    EXPECT_EQ(list->cursor_x, 1);

    // A negative slot is only recorded, and nothing is saved from it.
    MenuWidget_SetColumnLayout(list, -1);
    EXPECT_EQ(list->aux_index, -1);
    EXPECT_EQ(list->cursor_x, 1);
    // Moves the cursor away from the row stored for slot 41. If the destruction still wrote to
    // that slot, its row would turn to 0 and the check below would fail.
    list->cursor_y = 0;
    MenuWidget_DestroyNode(list);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[41].cursorY, 1);
}

TEST_F(NodesTest, ClearColumnLayoutDropsMemoryAndCursor) {
    MenuWidget_SetColumnLayoutMode(1);
    MenuWidgetNode* list = MenuWidget_CreateNode(12, nullptr, nullptr);
    MenuWidget_ClampCursor(list, 0, 3);
    // Detaches the list from its slot as well as removing the cursor. With aux_index at -1 the
    // later destruction has nowhere to save to, so row 3 does not reach slot 12 although the
    // memory is on.
    MenuWidget_ClearColumnLayout(list);
    EXPECT_EQ(list->aux_index, -1);
    EXPECT_EQ(list->cursor_x, -1);
    MenuWidget_DestroyNode(list);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[12].cursorY, 0);
}

TEST_F(NodesTest, InitStateBufferClearsTheTableButKeepsTheMode) {
    MenuWidget_SetColumnLayoutMode(1);
    // One ordinary slot and one of the eight that start without a cursor, both filled with other
    // values. The clearing must bring back column 0 for slot 3 and -1 for slot 49, the same
    // starting values that mode 0 gives, but leave the mode at 1.
    g_MenuWidgetColumnLayoutTable[3] = {2, 4, 1, 0};
    g_MenuWidgetColumnLayoutTable[49] = {0, 4, 1, 0};
    Menu_InitStateBuffer();
    EXPECT_EQ(MenuWidget_GetColumnLayoutMode(), 1);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[3].cursorX, 0);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[3].cursorY, 0);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[49].cursorX, -1);
    EXPECT_EQ(g_MenuWidgetColumnLayoutTable[49].cursorY, 0);
}

}  // namespace
