// Cursor stepping on lists and grids and page scrolling through a list's
// scroll bar: the two `update` handlers the framework installs by default.
#include <algorithm>
#include <cstdint>

#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/widget.h"

namespace {

// Event bits the handlers test, in the order they test them.
constexpr uint32_t kUp = kMenuPadUp;
constexpr uint32_t kDown = kMenuPadDown;
constexpr uint32_t kLeft = kMenuPadLeft;
constexpr uint32_t kRight = kMenuPadRight;
constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;
constexpr uint32_t kPageUp = kMenuPadL1;
constexpr uint32_t kPageDown = kMenuPadR1;
// Returned for "any other event" by a list that is not paging: the confirm
// button's own press bit, so that press alone counts as handled.
constexpr uint32_t kConfirmPress = kMenuPadConfirm;

// Wide grids leave column 5 empty: the cursor jumps over it.
constexpr int32_t kGapBefore = 4;
constexpr int32_t kGapAfter = 6;

// A list's row height lives in the union that panels use for `disabled`.
int32_t RowHeight(const MenuWidgetNode* list) { return list->disabled; }

// A two-column list with an odd count: its last row holds only column 0.
bool HasShortLastRow(const MenuWidgetNode* list) { return list->has_scroll != 0 && list->y_limit > 0; }

int32_t MaxScroll(const MenuWidgetNode* list) { return std::max(0, list->y_limit - list->visible_rows); }

int32_t ClampScrollValue(const MenuWidgetNode* list, int32_t value) {
    return std::max(0, std::min(value, list->y_limit - list->visible_rows));
}

int32_t CursorCell(const MenuWidgetNode* list) {
    if (list->cursor_x < 0 || list->cursor_y < 0) return -1;
    return list->cursor_x + list->cursor_y * list->grid_width;
}

bool HasMark(const MenuWidgetNode* list) {
    return list->appearance.cursorTargetX >= 0 && list->target_y >= 0;
}

int32_t MarkCell(const MenuWidgetNode* list) {
    if (!HasMark(list)) return -1;
    return list->appearance.cursorTargetX + list->target_y * list->grid_width;
}

void ClearMark(MenuWidgetNode* list) {
    list->appearance.cursorTargetX = -1;
    list->target_y = -1;
}

// Puts the cursor on the list's mark, clears the mark and brings the row into view.
void CursorToMark(MenuWidgetNode* list) {
    list->cursor_x = list->appearance.cursorTargetX;
    list->cursor_y = list->target_y;
    ClearMark(list);
    MenuWidget_ClampScroll(list);
}

// Starts the half-row scroll animation when the view actually moved.
void ScrollBy(MenuWidgetNode* list, int32_t delta) {
    const int32_t scroll = ClampScrollValue(list, list->scroll_y + delta);
    if (scroll == list->scroll_y) return;
    list->scroll_adjust = (delta < 0 ? -1 : 1) * (RowHeight(list) / 2);
    list->scroll_y = scroll;
}

// A wrap lands far from the view: it jumps there without animating.
void JumpViewToCursor(MenuWidgetNode* list) {
    if (list->cursor_y < list->scroll_y) list->scroll_y = std::max(0, list->cursor_y);
    if (list->cursor_y >= list->scroll_y + list->visible_rows) list->scroll_y = MaxScroll(list);
    list->scroll_adjust = 0;
}

// Leaves `from` for the linked list `to`: the cursor keeps its height on the
// screen. `column` is where it lands; on `to`'s short last row a cursor
// bound for column 1 lands on column 0.
void MoveToLinked(MenuWidgetNode* from, MenuWidgetNode* to, int32_t column) {
    int32_t row = from->cursor_y - from->scroll_y + to->scroll_y;
    // Clamped below first: an empty list keeps its cursor row at -1.
    row = std::min(std::max(row, 0), to->y_limit - 1);
    if (HasShortLastRow(to) && row == to->y_limit - 1 && column > 0) column -= 1;
    from->cursor_x = -1;
    MenuWidget_SetCurrentNode(to);
    to->cursor_x = column;
    to->cursor_y = row;
    Menu_PlayMoveSound();
}

int32_t StepUp(MenuWidgetNode* list) {
    bool moved = false;
    if (list->cursor_y > 0) {
        list->cursor_y -= 1;
        moved = true;
        if (list->cursor_y < list->scroll_y && list->scroll_adjust == 0) ScrollBy(list, -1);
    } else if ((list->layout_flags & kMenuLayoutWrap) != 0 && list->y_limit > 1) {
        list->cursor_y = list->y_limit - 1;
        // Column 1 does not exist on a short last row.
        if (HasShortLastRow(list) && list->cursor_x > 0) list->cursor_x = 0;
        moved = true;
        JumpViewToCursor(list);
    }
    if (moved) Menu_PlayMoveSound();
    return (moved || (list->layout_flags & kMenuLayoutPassUp) == 0) ? 1 : 0;
}

int32_t StepDown(MenuWidgetNode* list) {
    const bool short_last = HasShortLastRow(list);
    const int32_t last = (short_last && list->cursor_x != 0) ? list->y_limit - 2 : list->y_limit - 1;
    bool moved = false;
    if (list->cursor_y < last) {
        list->cursor_y += 1;
        moved = true;
        // The view's bottom is one row higher when the short last row comes
        // next, so that row shows even to a cursor in column 1 that cannot
        // step onto it.
        int32_t bottom = list->scroll_y + list->visible_rows - 1;
        if (short_last && list->cursor_y == list->y_limit - 2) bottom -= 1;
        if (list->cursor_y > bottom && list->scroll_adjust == 0) ScrollBy(list, 1);
    } else if ((list->layout_flags & kMenuLayoutWrap) != 0 && list->cursor_y > 0) {
        list->cursor_y = 0;
        moved = true;
        JumpViewToCursor(list);
    }
    if (moved) Menu_PlayMoveSound();
    return (moved || (list->layout_flags & kMenuLayoutPassDown) == 0) ? 1 : 0;
}

// Left and right consume the press unless the list passes that side on; a
// list that passes it still keeps it while up or down is held, so a diagonal
// does not wander into the parent.
int32_t SideResult(const MenuWidgetNode* list, int32_t pass_bit, bool moved) {
    if ((list->layout_flags & pass_bit) == 0) return 1;
    return (moved || MenuInput_HasNavigationRepeat() != 0) ? 1 : 0;
}

int32_t StepLeft(MenuWidgetNode* list) {
    bool moved = false;
    if (list->cursor_x > 0) {
        list->cursor_x = list->cursor_x == kGapAfter ? kGapBefore : list->cursor_x - 1;
        moved = true;
        Menu_PlayMoveSound();
    } else if (list->linkedPrevious != nullptr) {
        // Also taken by a list without a cursor (cursor_x -1).
        MenuWidgetNode* to = list->linkedPrevious;
        MoveToLinked(list, to, to->x_limit - 1);
        moved = true;
    }
    return SideResult(list, kMenuLayoutPassLeft, moved);
}

int32_t StepRight(MenuWidgetNode* list) {
    bool moved = false;
    if (list->cursor_x >= 0) {
        const bool on_short_row = HasShortLastRow(list) && list->cursor_y == list->y_limit - 1;
        const int32_t last = on_short_row ? list->x_limit - 2 : list->x_limit - 1;
        if (list->cursor_x < last) {
            const bool jump = list->cursor_x == kGapBefore && kGapAfter <= last;
            list->cursor_x = jump ? kGapAfter : list->cursor_x + 1;
            moved = true;
            Menu_PlayMoveSound();
        } else if (list->linkedNext != nullptr) {
            MoveToLinked(list, list->linkedNext, 0);
            moved = true;
        }
    }
    return SideResult(list, kMenuLayoutPassRight, moved);
}

// Offers the move of `marked`'s mark to the cursor cell; true when a call was made.
bool OfferMark(MenuWidgetNode* list, MenuWidgetNode* marked, int32_t cursor_cell) {
    if (marked == nullptr || !HasMark(marked)) return false;
    const int32_t mark = MarkCell(marked);
    if (marked->selected_base == list->selected_base && mark == cursor_cell) return false;
    if (list->itemAction(list->selected_base, cursor_cell, marked->selected_base, mark) != 0) {
        ClearMark(marked);
        Menu_PlayConfirmSound();
    } else {
        Menu_PlayErrorSound();
    }
    return true;
}

int32_t StepConfirm(MenuWidgetNode* list) {
    if (list->itemAction == nullptr) return 0;
    const int32_t cursor_cell = CursorCell(list);
    bool called = OfferMark(list, list, cursor_cell);
    called = OfferMark(list, list->linkedPrevious, cursor_cell) || called;
    called = OfferMark(list, list->linkedNext, cursor_cell) || called;
    return called ? 1 : 0;
}

int32_t StepCancel(MenuWidgetNode* list) {
    MenuWidgetNode* marked = nullptr;
    if (HasMark(list)) {
        marked = list;
    } else if (list->linkedPrevious != nullptr && HasMark(list->linkedPrevious)) {
        marked = list->linkedPrevious;
    } else if (list->linkedNext != nullptr && HasMark(list->linkedNext)) {
        marked = list->linkedNext;
    }
    if (marked == nullptr) return 0;
    CursorToMark(marked);
    if (marked != list) {
        list->cursor_x = -1;
        MenuWidget_SetCurrentNode(marked);
    }
    if (list->refreshItems != nullptr) list->refreshItems();
    Menu_PlayCancelSound();
    return 1;
}

void StepPage(MenuWidgetNode* list, uint32_t events) {
    if ((events & kPageUp) != 0) {
        list->cursor_y = std::max(0, list->cursor_y - list->visible_rows);
        Menu_StepListNavigate(list->popup_node, kPageUp);
    } else if ((events & kPageDown) != 0) {
        // Column 1 stops on the last full row.
        int32_t last = list->y_limit - 1;
        if (HasShortLastRow(list) && list->cursor_x > 0) last -= 1;
        list->cursor_y = std::min(list->cursor_y + list->visible_rows, last);
        Menu_StepListNavigate(list->popup_node, kPageDown);
    }
}

}  // namespace

int32_t Menu_StepScrollCursor(MenuWidgetNode* node, uint32_t events) {
    if (node == nullptr) return 0;
    events &= ~kMenuEventRepeat;
    // Nothing moves under a held confirm button: the release that follows
    // acts on the cell the player pressed it on.
    if (MenuInput_HasConfirm() != 0) return 1;
    if ((events & kUp) != 0) return StepUp(node);
    if ((events & kDown) != 0) return StepDown(node);
    if ((events & kLeft) != 0) return StepLeft(node);
    if ((events & kRight) != 0) return StepRight(node);
    if ((events & kConfirm) != 0) return StepConfirm(node);
    if ((events & kCancel) != 0) return StepCancel(node);
    if (node == g_MenuWidgetCurrentNode && node->popup_node != nullptr) {
        StepPage(node, events);
        return 0;
    }
    return static_cast<int32_t>(events & kConfirmPress);
}

int32_t Menu_StepListNavigate(MenuWidgetNode* bar, uint32_t events) {
    if (bar == nullptr) return 0;
    MenuWidgetNode* list = bar->list;
    if (list == nullptr) return 0;
    // One page at a time: a page key during the animation is swallowed.
    if (list->scroll_adjust != 0) return 1;
    int32_t direction = 0;
    if ((events & (kUp | kPageUp)) != 0) {
        direction = -1;
    } else if ((events & (kDown | kPageDown)) != 0) {
        direction = 1;
    }
    if (direction != 0) {
        const int32_t scroll = ClampScrollValue(list, list->scroll_y + direction * list->visible_rows);
        if (scroll != list->scroll_y) {
            list->scroll_y = scroll;
            list->scroll_adjust = direction * (RowHeight(list) / 2);
            Menu_PlayMoveSound();
        }
        return 1;
    }
    return (bar->navigation_flags & static_cast<uint32_t>(kMenuLayoutBarPasses)) != 0 ? 0 : 1;
}
