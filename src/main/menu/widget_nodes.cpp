// The widget pool and its lists, node creation and destruction, the current
// node, cursor operations, the row count of a list and the cursor memory.
#define LUMO_LOG_FILE "src/main/menu/widget_nodes"

#include <algorithm>
#include <cstring>

#include "cdrom/game_image.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "host/vn_hooks.h"
#include "lumo/log.h"
#include "menu/widget.h"

MenuWidgetNode g_MenuWidgetNodePool[kMenuWidgetPoolSize];
MenuWidgetNode* g_MenuWidgetFreeListHead;
MenuWidgetNode* g_MenuWidgetActiveListHead;
MenuWidgetNode* g_MenuWidgetCurrentNode;
MenuWidgetNode* g_MenuWidgetSavedNode;
MenuWidgetSavedLayout g_MenuWidgetColumnLayoutTable[kMenuWidgetColumnLayoutSlots];
int32_t g_MenuWidgetColumnLayoutMode;

namespace {

// Panels without a position are centred on this point of the 320 x 224 screen.
constexpr int32_t kCentreX = 160;
constexpr int32_t kCentreY = 80;
// Extra drop of a centred panel whose descriptor gives no y either.
constexpr int32_t kCentredDrop = 40;

// Lists that open without a cursor when the cursor memory is cleared.
constexpr int32_t kNoCursorSlots[] = {6, 16, 20, 22, 24, 25, 49, 53};

bool IsLive(const MenuWidgetNode* node) {
    for (const MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next) {
        if (n == node) return true;
    }
    return false;
}

// Takes node out of the active list; false when it was not there.
bool UnlinkActive(MenuWidgetNode* node) {
    for (MenuWidgetNode** link = &g_MenuWidgetActiveListHead; *link != nullptr; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            node->next = nullptr;
            return true;
        }
    }
    return false;
}

int32_t FreeChildSlot(const MenuWidgetNode* node) {
    for (int32_t i = 0; i < kMenuWidgetChildSlots; ++i) {
        if (node->children[i] == nullptr) return i;
    }
    return -1;
}

// A two-column list whose last row holds column 0 only.
bool ShortLastRow(const MenuWidgetNode* list) { return list->grid_width == 2 && list->has_scroll != 0; }

bool RemembersLayout(const MenuWidgetNode* list) {
    return g_MenuWidgetColumnLayoutMode != 0 || (list->layout_flags & kMenuLayoutRemember) != 0;
}

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kMenuWidgetColumnLayoutSlots; }

// A grid descriptor that could not give a drawable list is treated like a
// missing one: a zero width or row height would divide by zero later.
const MenuWidgetGridDescriptor* UsableGrid(int32_t id) {
    const MenuWidgetGridDescriptor* d = MenuWidget_LookupGridDescriptor(id);
    if (d == nullptr) return nullptr;
    if (d->gridWidth < 1 || d->initialDrawState < 1 || d->initialDisabled < 1) return nullptr;
    if (d->visibleRows < 0 || d->yLimit < 0) return nullptr;
    return d;
}

void Guard(int32_t code, const char* what, int32_t value) {
    LUMO_LOGW("menu widget: %s (%d)", what, value);
    Inv_BoundsCheckAssertStub(code);
}

// Every remaining live node forgets `gone`.
void ForgetReferences(const MenuWidgetNode* gone) {
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next) {
        if (n->parent == gone) n->parent = nullptr;
        for (MenuWidgetNode*& child : n->children) {
            if (child == gone) child = nullptr;
        }
        if (n->mode == kMenuWidgetModeList) {
            if (n->linkedPrevious == gone) n->linkedPrevious = nullptr;
            if (n->linkedNext == gone) n->linkedNext = nullptr;
            if (n->popup_node == gone) n->popup_node = nullptr;
        }
    }
}

}  // namespace

// ---- Pool and nodes --------------------------------------------------------------

void MenuWidget_InitPool() {
    for (int32_t i = 0; i < kMenuWidgetPoolSize; ++i) {
        g_MenuWidgetNodePool[i].next = i + 1 < kMenuWidgetPoolSize ? &g_MenuWidgetNodePool[i + 1] : nullptr;
    }
    g_MenuWidgetFreeListHead = &g_MenuWidgetNodePool[0];
    g_MenuWidgetActiveListHead = nullptr;
    g_MenuWidgetCurrentNode = nullptr;
    // A saved node from before the reset would name a node that is free now.
    g_MenuWidgetSavedNode = nullptr;
}

void MenuWidget_InitPoolUnk() { MenuWidget_InitPool(); }

MenuWidgetNode* MenuWidget_AllocNode(MenuWidgetNode* parent, MenuWidgetNode* attach) {
    MenuWidgetNode* node = g_MenuWidgetFreeListHead;
    if (node == nullptr) {
        Guard(kMenuGuardPoolEmpty, "node pool is empty", kMenuWidgetPoolSize);
        return nullptr;
    }
    // A full attach target still gets its node, live but owned by nobody: a
    // panel is drawn all the same, a list is not drawn, and neither goes when
    // the target is destroyed, only at the next pool reset.
    int32_t slot = -1;
    if (attach != nullptr) {
        slot = FreeChildSlot(attach);
        if (slot < 0) Guard(kMenuGuardAttachFull, "attach target already has four children", attach->selected_base);
    }
    g_MenuWidgetFreeListHead = node->next;
    // The whole record is cleared so that no field of the node's previous use
    // leaks into the new one.
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    node->next = g_MenuWidgetActiveListHead;
    g_MenuWidgetActiveListHead = node;
    node->parent = parent;
    if (slot >= 0) attach->children[slot] = node;
    return node;
}

MenuWidgetNode* MenuWidget_CreateNode(int32_t id, MenuWidgetNode* parent, MenuWidgetNode* attach) {
    const MenuWidgetGridDescriptor* d = UsableGrid(id);
    if (d == nullptr) {
        Guard(kMenuGuardGridDescriptor, "no usable grid descriptor", id);
        return nullptr;
    }
    MenuWidgetNode* list = MenuWidget_AllocNode(parent, attach);
    if (list == nullptr) return nullptr;
    list->mode = kMenuWidgetModeList;
    list->selected_base = id;
    list->aux_index = id;
    list->x = d->x;
    list->y = d->y;
    list->grid_width = d->gridWidth;
    list->x_limit = d->gridWidth;
    list->visible_rows = d->visibleRows;
    list->visible_rows_mirror = d->visibleRows;
    list->y_limit = d->yLimit;
    list->draw_state = d->initialDrawState;
    list->disabled = d->initialDisabled;
    list->layout_flags = d->layoutFlags;
    list->cursor_x = 0;
    list->cursor_y = 0;
    list->appearance.cursorTargetX = -1;
    list->target_y = -1;
    list->scroll_y = 0;
    list->scroll_adjust = 0;
    list->has_scroll = 0;
    list->linkedPrevious = nullptr;
    list->linkedNext = nullptr;
    list->popup_node = nullptr;
    list->update = Menu_StepScrollCursor;
    if (d->visibleRows < d->yLimit) Draw_SwapPrimBuffers(list);
    MenuWidget_ApplyColumnLayout(list);
    return list;
}

MenuWidgetNode* MenuWidget_CreateSimpleNode(int32_t id, MenuWidgetNode* parent, MenuWidgetNode* attach,
                                            int32_t modal) {
    // Any size is taken as it stands, zero and negative ones too: a panel's
    // size only places, centres and frames it and is never used to reach
    // memory.
    const MenuWidgetSimpleDescriptor* d = MenuWidget_LookupSimpleDescriptor(id);
    if (d == nullptr) {
        Guard(kMenuGuardPanelDescriptor, "no panel descriptor", id);
        return nullptr;
    }
    // Found before the new panel joins the list, so a modal panel never
    // reorders behind itself.
    MenuWidgetNode* last_modal = MenuWidget_FindLastMode1WithCursorX();
    MenuWidgetNode* panel = MenuWidget_AllocNode(parent, attach);
    if (panel == nullptr) return nullptr;
    panel->mode = kMenuWidgetModePanel;
    panel->selected_base = id;
    if (d->x != 0) {
        panel->x = d->x;
        panel->y = d->y;
    } else {
        panel->x = kCentreX - d->width / 2;
        panel->y = kCentreY - d->height / 2 + (d->y == 0 ? kCentredDrop : 0);
    }
    panel->grid_width = d->width;
    panel->visible_rows = d->height;
    panel->draw_state = 0;
    panel->disabled = 0;
    panel->cursor_x = modal;
    panel->cursor_y = 0;
    panel->appearance.gradientPoints = nullptr;

    if (modal == 0 && last_modal != nullptr) {
        // Modal panels stay above: the new panel goes just behind the last one.
        UnlinkActive(panel);
        panel->next = last_modal->next;
        last_modal->next = panel;
    }
    return panel;
}

void Draw_SwapPrimBuffers(MenuWidgetNode* list) {
    if (list == nullptr) return;
    MenuWidgetNode* owner = MenuWidget_FindByFieldValue(list);
    MenuWidgetNode* bar = MenuWidget_AllocNode(list->parent, owner);
    if (bar == nullptr) return;
    bar->mode = kMenuWidgetModeScrollBar;
    bar->list = list;
    bar->draw = Draw_FlushFrontBuffer;
    bar->update = Menu_StepListNavigate;
    bar->navigation_flags = static_cast<uint32_t>(list->layout_flags);
    list->popup_node = bar;
}

void MenuWidget_DestroyNode(MenuWidgetNode* node) { MenuWidget_DestroyNodeRecursive(node); }

namespace {

void DestroySubtree(MenuWidgetNode* node) {
    if (node == nullptr || !UnlinkActive(node)) return;
    node->next = g_MenuWidgetFreeListHead;
    g_MenuWidgetFreeListHead = node;

    if (node->mode == kMenuWidgetModeList) {
        MenuWidget_SaveColumnLayout(node);
        // A bar without its list would draw from a freed record.
        DestroySubtree(node->popup_node);
    }
    for (MenuWidgetNode* child : node->children) DestroySubtree(child);

    if (g_MenuWidgetCurrentNode == node) g_MenuWidgetCurrentNode = node->parent;
    if (g_MenuWidgetSavedNode == node) g_MenuWidgetSavedNode = nullptr;
    ForgetReferences(node);
}

}  // namespace

void MenuWidget_DestroyNodeRecursive(MenuWidgetNode* node) {
    // The current node falls back along the parent chain while the subtree
    // goes; it may end on a parent that is gone too (a dialog whose parent
    // was destroyed in the same subtree), and then no node is current.
    DestroySubtree(node);
    if (g_MenuWidgetCurrentNode != nullptr && !IsLive(g_MenuWidgetCurrentNode)) g_MenuWidgetCurrentNode = nullptr;
}

void MenuWidget_DestroyPopupNode(MenuWidgetNode* bar) {
    if (bar == nullptr) return;
    if (bar->mode == kMenuWidgetModeScrollBar && bar->list != nullptr && bar->list->popup_node == bar) {
        bar->list->popup_node = nullptr;
    }
    MenuWidget_DestroyNodeRecursive(bar);
}

void MenuWidget_NavScrollTo(int32_t id) {
    MenuWidget_DestroyNodeRecursive(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id));
}

// ---- Finding -----------------------------------------------------------------------

MenuWidgetNode* MenuWidget_FindByModeAndSelectedBase(int32_t mode, int32_t base) {
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next) {
        if (n->mode == mode && n->selected_base == base) return n;
    }
    return nullptr;
}

MenuWidgetNode* MenuWidget_FindByFieldValue(MenuWidgetNode* child) {
    if (child == nullptr) return nullptr;
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next) {
        for (MenuWidgetNode* c : n->children) {
            if (c == child) return n;
        }
    }
    return nullptr;
}

MenuWidgetNode* MenuWidget_FindLastMode1WithCursorX() {
    MenuWidgetNode* found = nullptr;
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next) {
        if (n->mode == kMenuWidgetModePanel && n->cursor_x != 0) found = n;
    }
    return found;
}

MenuWidgetNode* MenuWidget_GetChild(MenuWidgetNode* node, int32_t index) {
    if (node == nullptr || index < 0 || index >= kMenuWidgetChildSlots) return nullptr;
    return node->children[index];
}

int MenuWidget_HasActiveNodes() { return g_MenuWidgetActiveListHead != nullptr ? 1 : 0; }

// ---- Current node ------------------------------------------------------------------

MenuWidgetNode* MenuWidget_GetCurrentNode() { return g_MenuWidgetCurrentNode; }

void MenuWidget_SetCurrentNode(MenuWidgetNode* node) { g_MenuWidgetCurrentNode = node; }

void MenuWidget_SaveAndSetCurrentNode(MenuWidgetNode* node) {
    g_MenuWidgetSavedNode = g_MenuWidgetCurrentNode;
    g_MenuWidgetCurrentNode = node;
}

void MenuWidget_RestoreSavedCurrentNode() {
    if (g_MenuWidgetSavedNode != nullptr && IsLive(g_MenuWidgetSavedNode)) g_MenuWidgetCurrentNode = g_MenuWidgetSavedNode;
    g_MenuWidgetSavedNode = nullptr;
}

// ---- Cells and cursor --------------------------------------------------------------

int32_t MenuWidget_GridCellIndex(MenuWidgetNode* node) {
    if (node == nullptr || node->cursor_x < 0 || node->cursor_y < 0) return -1;
    return node->cursor_x + node->cursor_y * node->grid_width;
}

int32_t MenuWidget_GetCellIndex(MenuWidgetNode* node) {
    const int32_t cell = MenuWidget_GridCellIndex(node);
    if (cell < 0) return -1;
    const uint32_t bit = 1u << (static_cast<uint32_t>(cell) % 32u);
    return (static_cast<uint32_t>(node->cell_mask) & bit) != 0 ? cell : -1;
}

void MenuWidget_ClampCursor(MenuWidgetNode* node, int32_t x, int32_t y) {
    if (node == nullptr) return;
    node->cursor_x = x < 0 ? 0 : std::min(x, node->x_limit - 1);
    node->cursor_y = y < 0 ? 0 : std::min(y, node->y_limit - 1);
    MenuWidget_ClampScroll(node);
}

void MenuWidget_ClampScroll(MenuWidgetNode* node) {
    if (node == nullptr) return;
    if (node->cursor_y < node->scroll_y) node->scroll_y = node->cursor_y;
    if (node->visible_rows > 0 && node->cursor_y >= node->scroll_y + node->visible_rows) {
        node->scroll_y = node->cursor_y - node->visible_rows + 1;
    }
    if (node->scroll_y < 0) node->scroll_y = 0;
}

void MenuWidget_SetCursorY(MenuWidgetNode* node) {
    if (node != nullptr) node->cursor_y = 1;
}

void MenuWidget_ClearCursorY(MenuWidgetNode* node) {
    if (node != nullptr) node->cursor_y = 0;
}

int32_t MenuWidget_IsCursorYClear(MenuWidgetNode* node) { return node != nullptr && node->cursor_y == 0 ? 1 : 0; }

void MenuWidget_OffsetPosition(MenuWidgetNode* node, int32_t dx, int32_t dy) {
    if (node == nullptr) return;
    node->x += dx;
    node->y += dy;
    g_TextCursorX += dx;
    g_TextCursorY += dy;
}

// ---- Row count ---------------------------------------------------------------------

void Draw_SetPrimCallback(MenuWidgetNode* list, int32_t count) {
    if (list == nullptr) return;
    VnHookListRows payload{list, &count};
    vn_hook_dispatch(VN_HOOK_LIST_ROWS, &payload);
    if (count < 0) count = 0;  // a handler's negative count means an empty list

    const int32_t columns = std::max(list->grid_width, 1);
    list->y_limit = (count + columns - 1) / columns;
    list->has_scroll = columns == 2 ? (count & 1) : 0;
    list->cursor_y = std::min(list->cursor_y, list->y_limit - 1);
    if (ShortLastRow(list) && list->cursor_y == list->y_limit - 1 && list->cursor_x == 1) list->cursor_x = 0;

    const int32_t old_visible = list->visible_rows;
    list->visible_rows = std::min(list->y_limit, list->visible_rows_mirror);
    if (list->scroll_y > list->y_limit - list->visible_rows) list->scroll_y = list->y_limit - list->visible_rows;

    MenuWidgetNode* parent = list->parent;
    if (parent != nullptr && parent->mode == kMenuWidgetModePanel) {
        parent->visible_rows += (list->visible_rows - old_visible) * list->disabled;
    }

    if (list->visible_rows_mirror >= list->y_limit) {
        if (list->popup_node != nullptr) MenuWidget_DestroyPopupNode(list->popup_node);
    } else if (list->popup_node == nullptr) {
        Draw_SwapPrimBuffers(list);
    }
}

// ---- Cursor memory -----------------------------------------------------------------

void MenuWidget_SetColumnLayout(MenuWidgetNode* node, int32_t slot) {
    if (node == nullptr) return;
    node->aux_index = slot;
    MenuWidget_ApplyColumnLayout(node);
}

void MenuWidget_ApplyColumnLayout(MenuWidgetNode* node) {
    if (node == nullptr || !ValidSlot(node->aux_index)) return;
    const MenuWidgetSavedLayout& saved = g_MenuWidgetColumnLayoutTable[node->aux_index];
    node->cursor_x = saved.cursorX;
    if (!RemembersLayout(node)) return;
    node->cursor_y = std::min<int32_t>(saved.cursorY, node->y_limit - 1);
    if (ShortLastRow(node) && node->cursor_y == node->y_limit - 1 && node->cursor_x == 1) node->cursor_x = 0;
    node->scroll_y = saved.scrollY;
}

void MenuWidget_SaveColumnLayout(MenuWidgetNode* node) {
    if (node == nullptr || !ValidSlot(node->aux_index) || !RemembersLayout(node)) return;
    MenuWidgetSavedLayout& saved = g_MenuWidgetColumnLayoutTable[node->aux_index];
    saved.cursorX = static_cast<int8_t>(node->cursor_x);
    saved.cursorY = static_cast<int8_t>(node->cursor_y);
    saved.scrollY = static_cast<int8_t>(node->scroll_y);
}

void MenuWidget_ClearColumnLayout(MenuWidgetNode* node) {
    if (node == nullptr) return;
    node->aux_index = -1;
    node->cursor_x = -1;
}

void MenuWidget_SetColumnLayoutMode(int32_t mode) {
    g_MenuWidgetColumnLayoutMode = mode;
    if (mode == 0) Menu_InitStateBuffer();
}

int32_t MenuWidget_GetColumnLayoutMode() { return g_MenuWidgetColumnLayoutMode; }

void Menu_InitStateBuffer() {
    std::memset(g_MenuWidgetColumnLayoutTable, 0, sizeof g_MenuWidgetColumnLayoutTable);
    for (int32_t slot : kNoCursorSlots) g_MenuWidgetColumnLayoutTable[slot].cursorX = -1;
}
