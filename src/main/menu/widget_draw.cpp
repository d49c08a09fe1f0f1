// Drawing of the menu widget trees: panels with their window frames, lists
// row by row with cursor bar, marked cell and clip area, scroll bars, and the
// small text helpers the row callbacks use.
//
// Everything is queued into the 2D ordering entry, where a packet linked later
// is drawn earlier. That is why a panel's frame is queued after its content
// (it ends up beneath it) and a list's clip area after its rows (it takes
// effect before them).
#include <libetc/libetc.h>

#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "menu/input_queue.h"
#include "menu/widget.h"

int32_t g_DrawTextPosX;
int32_t g_MenuListRowHeight;

namespace {

int32_t DefaultVBlankCount() { return VSync(-1); }

// Sprites of the scroll bar's arrows in the resident glyph table.
constexpr int32_t kSpriteArrowUp = 74;
constexpr int32_t kSpriteArrowDown = 75;
constexpr int32_t kArrowUpRise = 6;
constexpr int32_t kScrollBarWidth = 8;
constexpr int32_t kScrollBarGap = 2;
constexpr int32_t kCellInset = 2;
constexpr int32_t kBlinkBit = 0x8;  // the marked cell shows every other 8 blanks
constexpr uint32_t kHighlightColor = 0xFF4000;
constexpr uint32_t kPlainColor = 0x808080;

// The node holding `node` in a child slot: its owner, whose origin it is drawn from.
MenuWidgetNode* OwnerOf(MenuWidgetNode* node) { return node ? MenuWidget_FindByFieldValue(node) : nullptr; }

// A panel owner's dimmed flag; a list or bar held by something else is bright.
int32_t OwnerDimmed(MenuWidgetNode* node) {
    MenuWidgetNode* owner = OwnerOf(node);
    return owner && owner->mode == kMenuWidgetModePanel ? owner->draw_state : 0;
}

// The marked cell's index, or -1 when the list has no mark.
int32_t MarkedCell(const MenuWidgetNode* list) {
    if (list->appearance.cursorTargetX < 0 || list->target_y < 0) return -1;
    return list->appearance.cursorTargetX + list->target_y * list->grid_width;
}

int32_t CursorCell(const MenuWidgetNode* list) {
    if (list->cursor_x < 0 || list->cursor_y < 0) return -1;
    return list->cursor_x + list->cursor_y * list->grid_width;
}

}  // namespace

int32_t (*g_MenuWidgetVBlankCount)() = DefaultVBlankCount;

void Draw_PushPrimToList(MenuWidgetNode* node) {
    if (!node) return;
    // Kept locally rather than on the 8-level cursor stack: a deep tree of
    // panels and lists must not use up the stack the row callbacks rely on.
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_OffsetCursor(node->x, node->y);
    if (node->draw) node->draw(node);
    for (MenuWidgetNode* child : node->children) Draw_PushPrimToList(child);
    Draw_SetCursor(x, y);
}

void MenuWidget_UpdateAndDraw() {
    int32_t anyModal = 0;
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n; n = n->next) {
        if (n->mode != kMenuWidgetModePanel) continue;
        n->draw_state = 0;
        if (n->cursor_x) anyModal = 1;
    }
    // Only the panel the input is in stays bright; the panels it came from
    // (further up the chain) are dimmed. The walk is bounded by the pool so a
    // looped chain cannot hang the frame.
    int32_t seenPanel = 0, steps = 0;
    for (MenuWidgetNode* n = g_MenuWidgetCurrentNode; n && steps < kMenuWidgetPoolSize; n = n->parent, ++steps) {
        if (n->mode != kMenuWidgetModePanel) continue;
        if (seenPanel) n->draw_state = 1;
        seenPanel = 1;
    }
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n; n = n->next) {
        if (n->mode != kMenuWidgetModePanel || n->cursor_y) continue;
        int32_t dimmed = 0;
        if (!n->disabled) dimmed = n->draw_state || (anyModal && !n->cursor_x) ? 1 : 0;
        n->draw_state = dimmed;
        g_DrawTextDimmed = dimmed;
        Draw_SetCursor(0, 0);
        g_DrawTextBoxWidth = n->grid_width;
        Draw_PushPrimToList(n);
        g_DrawTextDimmed = dimmed;
        Draw_SetCursor(n->x, n->y);
        Draw_AllocColorGradient(n->grid_width, n->visible_rows, n->appearance.gradientPoints, n->cursor_x ? 1 : 0);
    }
    g_DrawTextDimmed = 0;
    Draw_SetCursor(0, 0);
}

void MenuWidget_DrawListRow(MenuWidgetNode* list, MenuWidgetRowCallback callback, int32_t row,
                            int32_t ownerDimmed) {
    if (!list) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const int32_t cellWidth = list->draw_state, rowHeight = list->disabled;
    const int32_t cursorCell = CursorCell(list);
    const int32_t marked = MarkedCell(list);
    const int32_t dimmedBefore = g_DrawTextDimmed;
    for (int32_t col = 0; col < list->grid_width; ++col) {
        const int32_t cell = (row + list->scroll_y) * list->grid_width + col;
        const int32_t cellX = x + col * cellWidth;
        int32_t dimmed = 0;
        if (list->selectionAvailable) {
            const uint32_t bit = 1u << (static_cast<uint32_t>(cell) & 31u);
            const int32_t ok = list->selectionAvailable(cell);
            uint32_t mask = static_cast<uint32_t>(list->cell_mask);
            mask = ok ? (mask | bit) : (mask & ~bit);
            list->cell_mask = static_cast<int32_t>(mask);
            dimmed = ok ? 0 : 1;
        } else if (ownerDimmed) {
            dimmed = cell != cursorCell ? 1 : 0;
        }
        g_DrawTextDimmed = dimmed;
        Draw_SetCursor(cellX + kCellInset, y + kCellInset);
        if (callback) callback(cell);
        if ((g_MenuWidgetVBlankCount() & kBlinkBit) && cell == marked) {
            // One pixel out on every side: 2 pixels larger than the cell.
            Draw_SetCursor(cellX - 1, y - 1);
            Draw_AllocColorTri(cellWidth + 2, rowHeight + 2, 0);
        }
    }
    g_DrawTextDimmed = dimmedBefore;
    Draw_SetCursor(x, y + rowHeight);
}

void Draw_AllocPrimWithMask(MenuWidgetNode* list) {
    if (!list) return;
    int32_t x = 0, y = 0, steps = 0;
    for (MenuWidgetNode* n = list; n && steps <= kMenuWidgetPoolSize; n = OwnerOf(n), ++steps) {
        x += n->x;
        y += n->y;
    }
    if (!Draw_AllocPrimRectFull(x, y, list->grid_width * list->draw_state, list->visible_rows * list->disabled)) {
        Inv_BoundsCheckAssertStub(kMenuGuardPacketArenaFull);
    }
}

void MenuWidget_EaseNodePosition(MenuWidgetNode* bar) {
    if (!bar || !bar->list) return;
    const MenuWidgetNode* list = bar->list;
    if (list->y_limit <= list->visible_rows) return;
    const int64_t rowHeight = list->disabled, shown = list->visible_rows, rows = list->y_limit;
    // 64-bit products: the console's 32-bit ones cannot overflow for its
    // small lists, and neither must ours for a mod's long one.
    bar->draw_state = static_cast<int32_t>(shown * rowHeight * shown / rows);
    const int64_t total = rowHeight * rows;
    bar->visible_rows =
        total ? static_cast<int32_t>(rowHeight * shown * (rowHeight * list->scroll_y - list->scroll_adjust) / total)
              : 0;
}

void MenuWidget_DrawList(MenuWidgetNode* list, MenuWidgetRowCallback row) {
    if (!list || !OwnerOf(list)) return;
    const int32_t cellWidth = list->draw_state, rowHeight = list->disabled;
    const int32_t ownerDimmed = OwnerDimmed(list);
    g_DrawTextPosX = cellWidth;
    g_MenuListRowHeight = rowHeight;
    if (!Draw_AllocPrimRect()) Inv_BoundsCheckAssertStub(kMenuGuardPacketArenaFull);

    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    // A push refused by a full stack must not be popped: that pop would take
    // an entry some caller below us saved.
    const bool pushed = g_TextCursorStackPtr < g_TextCursorStackBottom + 2 * kTextCursorStackEntries;
    if (pushed) {
        Draw_StatePush();
    } else {
        Inv_BoundsCheckAssertStub(kMenuGuardCursorPushFull);
    }
    if (list->scroll_adjust > 0) {
        Draw_OffsetCursor(0, list->scroll_adjust - rowHeight);
        MenuWidget_DrawListRow(list, row, -1, ownerDimmed);
    } else {
        Draw_OffsetCursor(0, list->scroll_adjust);
    }
    const int32_t rows = list->visible_rows + (list->scroll_adjust < 0 ? 1 : 0);
    for (int32_t r = 0; r < rows; ++r) MenuWidget_DrawListRow(list, row, r, ownerDimmed);
    if (pushed) Draw_StatePop();
    Draw_SetCursor(x, y);

    Draw_AllocPrimWithMask(list);
    MenuWidget_EaseNodePosition(list->popup_node);

    if (list->scroll_adjust) {
        // A row height below 2 would step by 0; one pixel keeps it moving.
        int32_t step = rowHeight / 2;
        if (step < 1) step = 1;
        if (list->scroll_adjust > 0) {
            list->scroll_adjust = list->scroll_adjust > step ? list->scroll_adjust - step : 0;
        } else {
            list->scroll_adjust = list->scroll_adjust < -step ? list->scroll_adjust + step : 0;
        }
        if (list->scroll_adjust) return;
    }

    if (list->cursor_x < 0 || list->cursor_y < list->scroll_y || list->cursor_y >= list->scroll_y + list->visible_rows)
        return;
    const int32_t active = list == g_MenuWidgetCurrentNode ? 1 : 0;
    const int32_t pressed =
        active && !(list->layout_flags & kMenuLayoutNoPressedLook) && MenuInput_HasConfirm() ? 1 : 0;
    Draw_SetCursor(x + list->cursor_x * cellWidth, y + (list->cursor_y - list->scroll_y) * rowHeight);
    Draw_AllocColorTriGradient(cellWidth, rowHeight, pressed, active);
    Draw_SetCursor(x, y);
}

void Draw_FlushFrontBuffer(MenuWidgetNode* bar) {
    if (!bar || !bar->list) return;
    const MenuWidgetNode* list = bar->list;
    const int32_t x0 = g_TextCursorX, y0 = g_TextCursorY;
    const int32_t dimmedBefore = g_DrawTextDimmed;
    g_DrawTextDimmed = OwnerDimmed(bar);
    const int32_t x = x0 + list->grid_width * list->draw_state + kScrollBarGap;
    const int32_t y = y0 + bar->visible_rows + kScrollBarGap;
    Draw_SetCursor(x, y);
    Draw_AllocColorGradient(kScrollBarWidth, bar->draw_state, nullptr, 1);
    if (list->scroll_y > 0) {
        Draw_SetCursor(x, y - kArrowUpRise);
        Draw_AllocSprite(kSpriteArrowUp);
    }
    if (list->scroll_y + list->visible_rows < list->y_limit) {
        Draw_SetCursor(x, y + bar->draw_state);
        Draw_AllocSprite(kSpriteArrowDown);
    }
    g_DrawTextDimmed = dimmedBefore;
    Draw_SetCursor(x0, y0);
}

void MenuWidget_DrawCenteredText(const uint8_t* text) { Draw_PrintCenteredTextInWidth(text, g_DrawTextPosX); }

void MenuWidget_DrawCenteredTableText(int32_t id) {
    Draw_PrintCenteredTextInWidth(Text_LookupTable4(id), g_DrawTextPosX);
}

void Draw_FlushPrimList(int32_t id) { Draw_PrintCenteredText(Text_LookupTable4(id)); }

void Draw_DropShadow() {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x - kCellInset, y - kCellInset);
    // Draw_SetColor gives the dimmed form 0x7F2000 along with 0xFF4000.
    Draw_SetColor(kHighlightColor);
    Draw_AllocColorTri(g_DrawTextPosX, g_MenuListRowHeight, 0);
    Draw_SetColor(kPlainColor);
    Draw_SetCursor(x, y);
}
