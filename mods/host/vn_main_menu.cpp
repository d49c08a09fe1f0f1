// Main-menu rows and mod screens. Everything here drives the game's own menu
// widgets, so a mod screen looks, scrolls and sounds like the game's screens.
#include "host/vn_main_menu.h"

#include <bit>
#include <cstring>

#include "battle/battle.h"
#include "cdrom/game_image.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "host/vn_api_native.h"
#include "host/vn_host.h"
#include "host/vn_hooks.h"
#include "host/vn_l10n.h"
#include "host/vn_services.h"
#include "item/inventory.h"
#include "menu/equip_screen.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/status_panels.h"
#include "menu/widget.h"
#include "save/save.h"
#include "vn_lang/vn_lang_api.h"

namespace {

// Both the panel of a mod screen and its list are created from this one descriptor. The extra
// panels of vn_screen_panel use it too, so position and width are written into each node after it
// is made.
constexpr int kScreenDescriptor = 32;
constexpr int kQuestionDescriptor = 41;
constexpr int kScreenListBase = 17;
constexpr int kMaxHidden = 4;
constexpr int kMaxWalk = 64;
constexpr int kMaxExtras = 4;
constexpr unsigned kPadRight = 0x2000, kPadLeft = 0x8000;
constexpr int kYesNoTextBase = 5;
// Ends a text in the game's character codes. A zero byte cannot do it, because code 0 is the digit
// '0'.
constexpr uint8_t kEnd = 0xFF;
constexpr int kArenaBytes = 16384;
constexpr int kQuadBytes = 56;
constexpr int kTitleBytes = 64;

// The row is kept as a pointer, not copied, so it must stay valid for as long as it is registered.
// mod_id is the mod that was current at registration and decides later whether the row shows.
struct RowEntry {
    const VnMainMenuRow* row;
    int order;
    const char* mod_id;
};
RowEntry s_rows[VN_MAIN_MENU_MAX_ROWS];
int s_row_count;

// What vn_screen_open changed in the game's menu and vn_screen_close has to put back. There is one
// record for all screens and each open starts it anew, so it describes the screen opened last.
struct Hidden {
    MenuWidgetNode* node[kMaxHidden];
    int selected[kMaxHidden];
    int count;
    int overlay;
};
Hidden s_hidden;

// State of the open question: the node to return to, the choice list and the mod's callback. All
// three are null while no question waits for an answer.
MenuWidgetNode* s_confirm_from;
MenuWidgetNode* s_confirm_choice;
void (*s_confirm_answer)(int yes);

uint8_t s_title[kTitleBytes];

// The mod is checked first, so the shown callback of an inactive mod is not called. A row without
// a callback shows whenever its mod is active.
bool RowShown(const RowEntry& e) {
    if (!vn_mod_active(e.mod_id)) return false;
    return e.row->shown == nullptr || e.row->shown() != 0;
}

// Counts with the same test that vn_row_at uses to skip rows. The two must agree, or the menu
// would have cells that lead to no row, or rows that no cell reaches.
int ShownRows() {
    int n = 0;
    for (int i = 0; i < s_row_count; ++i)
        if (RowShown(s_rows[i])) ++n;
    return n;
}

// The field's main menu: a game, no battle, no item menus inside a battle.
bool InFieldMenu() { return vn_game_loaded() && !vn_in_battle() && Menu_GetBattleEquipMode() == 0; }

// The main list is recognised by its draw function alone, so the handlers below leave lists drawn
// by another function untouched.
bool IsMainList(const MenuWidgetNode* node) { return node != nullptr && node->draw == Menu_DrawItemList; }

// The item record an icon code names, as the game's item menus find it.
const ItemDataRecord* IconRecord(int code) {
    // Codes 256-383 are the 128 equipment records: 300 is equipment[44]. Codes 1-255 are base
    // items counted from one, so code 1 looks up item 0. Codes 512-520 are ammo entries 1-9. Code
    // 0 and the gap 384-511 give null.
    if (code >= 256 && code <= 383) return &g_SaveRuntimeState.player.runtime.inventory.equipment[code - 256];
    if (code >= 1 && code <= 255) return Item_LookupBaseData(code - 1);
    if (code >= 512 && code <= 520) return &g_InventoryItemWorkspace.ammo[code - 511];
    return nullptr;
}

// After the game's cursor step: a cursor that left the visible rows puts the
// window at once so that it is the first or last row shown.
int ScrollInput(MenuWidgetNode* list, unsigned buttons) {
    if (list == nullptr) return 0;
    const int result = Menu_StepScrollCursor(list, buttons);
    // A list without a row count is treated as one row high, so the window still follows the
    // cursor.
    const int visible = list->visible_rows > 0 ? list->visible_rows : 1;
    if (list->cursor_y < list->scroll_y) {
        list->scroll_y = list->cursor_y;
        list->scroll_adjust = 0;
    } else if (list->cursor_y >= list->scroll_y + visible) {
        // With 8 visible rows and scroll_y 0, a cursor moving to row 8 gives scroll_y 1, which
        // shows rows 1 to 8. Clearing scroll_adjust drops any remaining scroll offset, so the
        // window is in place at once.
        list->scroll_y = list->cursor_y - visible + 1;
        list->scroll_adjust = 0;
    }
    return result;
}

int vn_scroll_input(MenuWidgetNode* list, unsigned buttons) { return ScrollInput(list, buttons); }
int32_t ListUpdate(MenuWidgetNode* list, uint32_t buttons) { return vn_scroll_input(list, buttons); }

// The state is copied and cleared before the callback runs, because the callback may itself call
// vn_confirm. Clearing afterwards would wipe the new question. The earlier node is also made
// current first, so that a follow-up question returns to it and not to the finished dialog.
void ConfirmDone(MenuWidgetNode* node, int32_t yes) {
    (void)node;
    MenuWidgetNode* from = s_confirm_from;
    void (*answer)(int) = s_confirm_answer;
    s_confirm_from = nullptr;
    s_confirm_choice = nullptr;
    s_confirm_answer = nullptr;
    if (from != nullptr) MenuWidget_SetCurrentNode(from);
    if (answer != nullptr) answer(yes != 0 ? 1 : 0);
}

}  // namespace

// ---- Rows ---------------------------------------------------------------------

void vn_main_menu_add(const VnMainMenuRow* row, int order) {
    // A null row or a full table is ignored without a report to the caller.
    if (row == nullptr || s_row_count >= VN_MAIN_MENU_MAX_ROWS) return;
    int at = s_row_count;
    // After every row of an equal or lower order: ties keep registration order.
    while (at > 0 && s_rows[at - 1].order > order) {
        // Moves later rows up by one to open a gap. With orders 10 and 20 registered, another 10
        // moves only the 20 and lands between them.
        s_rows[at] = s_rows[at - 1];
        --at;
    }
    s_rows[at] = {row, order, vn_mod_current()};
    ++s_row_count;
}

// Maps a cell of the main list to a mod row. Mod rows follow the game's own, whose number is the
// count of set bits in the context flag under the mask 0x1EF. With five such bits set, cell 4 is
// still a game row and gives null, while cell 5 is the first shown mod row.
const VnMainMenuRow* vn_row_at(int cell) {
    const int game_rows = std::popcount(static_cast<uint32_t>(g_MenuItemContextFlag) & 0x1EFu);
    int pos = cell - game_rows;
    if (pos < 0) return nullptr;
    for (int i = 0; i < s_row_count; ++i) {
        // Rows that are not shown take up no cell, so pos counts down over shown rows only.
        if (!RowShown(s_rows[i])) continue;
        if (pos == 0) return s_rows[i].row;
        --pos;
    }
    return nullptr;
}

int vn_on_list_rows(void* ctx, void*) {
    auto* p = static_cast<VnHookListRows*>(ctx);
    if (p == nullptr || p->count == nullptr || !InFieldMenu() || !IsMainList(p->node)) return 0;
    *p->count += ShownRows();
    // The window is only ever raised to fit the added rows. A list that already shows more keeps
    // its height.
    if (p->node->visible_rows_mirror < *p->count) p->node->visible_rows_mirror = *p->count;
    return 0;
}

// Replaces the help text while the cursor is on a mod row. The text is built in s_title, so the
// pointer handed back is good only until the next title is written there.
int vn_on_row_title(void* ctx, void*) {
    auto** text = static_cast<const uint8_t**>(ctx);
    if (text == nullptr || !InFieldMenu()) return 0;
    MenuWidgetNode* current = MenuWidget_GetCurrentNode();
    if (!IsMainList(current)) return 0;
    const VnMainMenuRow* row = vn_row_at(MenuWidget_GridCellIndex(current));
    if (row == nullptr) return 0;
    *text = vn_tr_ascii(s_title, sizeof s_title, row->title);
    return 0;
}

int vn_on_icon(void* ctx, void*) {
    auto* p = static_cast<VnHookMainMenuIcon*>(ctx);
    if (p == nullptr || p->action != kMenuActionMod || !InFieldMenu()) return 0;
    const VnMainMenuRow* row = vn_row_at(p->row);
    if (row == nullptr) return 0;
    // A row's own icon callback takes precedence over icon_item and gets the hook data itself, so
    // it can set or draw what it needs.
    if (row->icon != nullptr) {
        row->icon(p);
        return 0;
    }
    if (row->icon_item == 0) return 0;
    const ItemDataRecord* record = IconRecord(row->icon_item);
    // iconId counts from one and 0 means no icon, so iconId 5 becomes sprite 4. Without a record
    // or an icon, the sprite in the hook data stays as it was.
    if (record != nullptr && record->iconId != 0) p->sprite = record->iconId - 1;
    return 0;
}

int vn_on_main_action(void* ctx, void*) {
    auto* p = static_cast<VnHookMenuAction*>(ctx);
    if (p == nullptr || p->action != kMenuActionMod || !InFieldMenu()) return 0;
    const VnMainMenuRow* row = vn_row_at(MenuWidget_GridCellIndex(p->list));
    if (row == nullptr) return 0;
    vn_mod_log("host", "main menu: %s", row->title != nullptr ? row->title : "");
    if (row->open != nullptr) row->open(p->list);
    // Returns 1 once a mod row is found, even if that row has no open function. Actions that
    // belong to no mod row return 0.
    return 1;
}

// Row count, icon, action and title all go through RowShown, three of them by way of vn_row_at, so
// they agree on which row a cell stands for.
void vn_main_menu_init() {
    vn_hook_add(VN_HOOK_LIST_ROWS, vn_on_list_rows, nullptr, 0, "host");
    vn_hook_add(VN_HOOK_MAIN_MENU_ICON, vn_on_icon, nullptr, 0, "host");
    vn_hook_add(VN_HOOK_MAIN_MENU_ACTION, vn_on_main_action, nullptr, 0, "host");
    vn_hook_add(VN_HOOK_HELP_TEXT, vn_on_row_title, nullptr, 100, "host");
}

// ---- Screens ------------------------------------------------------------------

void vn_screen_open(VnScreen* s, MenuWidgetNode* from, int x, int y, int width, int rows_visible,
                    void (*draw)(MenuWidgetNode*), int (*input)(MenuWidgetNode*, unsigned)) {
    // Builds the screen in a fixed order: hide the game's panels, create the panel, create the
    // list under it, then give the list the focus. If a node cannot be created, s->list stays null
    // and the panels stay hidden until vn_screen_close, so the caller must check the list and
    // close the screen on failure.
    if (s == nullptr) return;
    s_hidden = {};
    int walked = 0;
    // The step limit keeps the walk finite whatever the state of the list.
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr && walked < kMaxWalk; n = n->next, ++walked) {
        // Only panels whose cursor_y is 0 are touched. Closing sets cursor_y back to 0, so a panel
        // that already held another value must not be recorded.
        if (n->mode != kMenuWidgetModePanel || n->cursor_y != 0) continue;
        if (n->selected_base != 18 && n->selected_base != 24 && n->selected_base != 45) continue;
        if (s_hidden.count >= kMaxHidden) break;
        n->cursor_y = 1;
        s_hidden.node[s_hidden.count] = n;
        s_hidden.selected[s_hidden.count] = n->selected_base;
        ++s_hidden.count;
    }
    s_hidden.overlay = g_MenuBattleStatusOverlayActive;
    g_MenuBattleStatusOverlayActive = 0;
    s->extras = 0;
    for (MenuWidgetNode*& e : s->extra) e = nullptr;
    s->from = from;
    s->panel = MenuWidget_CreateSimpleNode(kScreenDescriptor, from, nullptr, 0);
    s->list = nullptr;
    if (s->panel == nullptr) return;
    // The mod's input function sits on the panel, while the list gets ListUpdate, which moves the
    // cursor and the window.
    s->panel->update = input;
    s->panel->x = x;
    s->panel->y = y;
    s->panel->grid_width = width;
    s->list = MenuWidget_CreateNode(kScreenDescriptor, s->panel, s->panel);
    if (s->list == nullptr) return;
    // draw_state holds the list's inner width: the panel's width less the list's own offset on
    // both sides. A width of 252 with an offset of 10 leaves 232. vn_screen_inside reads it back.
    s->list->draw_state = width - 2 * s->list->x;
    s->list->draw = draw;
    s->list->update = ListUpdate;
    s->list->selected_base = kScreenListBase;
    s->list->visible_rows_mirror = rows_visible;
    MenuWidget_SetCurrentNode(s->list);
}

void vn_screen_open_game(VnScreen* s, MenuWidgetNode* from, int rows_visible, void (*draw)(MenuWidgetNode*),
                         int (*input)(MenuWidgetNode*, unsigned)) {
    int x = 28, y = 24, width = 252;
    // Takes place and width from the game's simple descriptor 1. Each value that is missing or not
    // positive falls back to the default above on its own.
    if (const MenuWidgetSimpleDescriptor* d = MenuWidget_LookupSimpleDescriptor(1)) {
        if (d->x > 0) x = d->x;
        if (d->y > 0) y = d->y;
        if (d->width > 0) width = d->width;
    }
    vn_screen_open(s, from, x, y, width, rows_visible, draw, input);
}

// Sets the row count and places the cursor. It needs the list and window height that
// vn_screen_open set up. A cursor outside the rows, or an empty list, goes to row 0.
void vn_screen_rows(VnScreen* s, int rows, int cursor) {
    if (s == nullptr || s->list == nullptr) return;
    MenuWidgetNode* list = s->list;
    list->scroll_adjust = 0;
    list->cursor_x = 0;
    if (cursor < 0 || cursor >= rows) cursor = 0;
    list->cursor_y = cursor;
    const int visible = list->visible_rows_mirror;
    // Puts the cursor on the last visible row when it lies beyond the first window: with 8 visible
    // rows, cursor 10 gives scroll_y 3, showing rows 3 to 10.
    list->scroll_y = cursor < visible ? 0 : cursor - visible + 1;
    Draw_SetPrimCallback(list, rows);
}

MenuWidgetNode* vn_screen_panel(VnScreen* s, int x, int y, int width, int rows, void (*draw)(MenuWidgetNode*)) {
    if (s == nullptr || s->panel == nullptr || s->extras >= kMaxExtras) return nullptr;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kScreenDescriptor, s->panel, nullptr, 0);
    if (panel == nullptr) return nullptr;
    // Recorded before the list is created, so that vn_screen_close destroys the panel even when
    // the list could not be made.
    s->extra[s->extras++] = panel;
    panel->x = x;
    panel->y = y;
    panel->grid_width = width;
    // Neither the panel nor its list has an update function, and the focus is left alone, so the
    // main list of the screen keeps the input.
    panel->update = nullptr;
    MenuWidgetNode* list = MenuWidget_CreateNode(kScreenDescriptor, panel, panel);
    if (list == nullptr) return nullptr;
    list->update = nullptr;
    list->selected_base = kScreenListBase;
    list->draw_state = width - 2 * list->x;
    list->visible_rows_mirror = rows;
    list->draw = draw != nullptr ? draw : vn_draw_nothing;
    Draw_SetPrimCallback(list, rows);
    return list;
}

void vn_screen_close(VnScreen* s) {
    if (s == nullptr) return;
    // Extra panels go first, newest to oldest, because they were created under the main panel and
    // must not outlive it.
    for (int i = s->extras - 1; i >= 0; --i) {
        if (s->extra[i] != nullptr) MenuWidget_DestroyNode(s->extra[i]);
        s->extra[i] = nullptr;
    }
    s->extras = 0;
    if (s->panel != nullptr) MenuWidget_DestroyNode(s->panel);
    s->panel = nullptr;
    s->list = nullptr;
    for (int i = 0; i < s_hidden.count; ++i) {
        MenuWidgetNode* n = s_hidden.node[i];
        // A panel is shown again only if the node still has the mode and base it had when hidden.
        // A node that has since become something else is left as it is.
        if (n->mode == kMenuWidgetModePanel && n->selected_base == s_hidden.selected[i]) n->cursor_y = 0;
    }
    g_MenuBattleStatusOverlayActive = s_hidden.overlay;
    s_hidden = {};
    // The focus moves back last, after the screen's nodes are gone and the game's panels are
    // restored.
    if (s->from != nullptr) MenuWidget_SetCurrentNode(s->from);
}

void vn_screen_inside(MenuWidgetNode* list, int* x, int* y, int* w, int* h) {
    int rx = 0, ry = 0, rw = 0, rh = 0;
    if (list != nullptr) {
        rx = list->x + (list->parent != nullptr ? list->parent->x : 0);
        ry = list->y + (list->parent != nullptr ? list->parent->y : 0);
        rw = list->draw_state;
        // The field named disabled serves here as the height of one row: 16 with 8 visible rows
        // gives 128. A null list gives zeros, and any of the four output pointers may be null.
        rh = list->disabled * list->visible_rows_mirror;
    }
    if (x != nullptr) *x = rx;
    if (y != nullptr) *y = ry;
    if (w != nullptr) *w = rw;
    if (h != nullptr) *h = rh;
}

int vn_screen_preview_input(MenuWidgetNode* list, unsigned buttons) {
    // Left or right drops the whole input, so the cursor does not move even if up or down is held
    // as well.
    if ((buttons & (kPadRight | kPadLeft)) != 0) return 0;
    return vn_scroll_input(list, buttons);
}

int vn_screen_title_base() { return kScreenListBase; }

// ---- Yes/No ---------------------------------------------------------------------

void vn_confirm(const char* question, int default_yes, void (*answer)(int yes)) {
    // Taken before the dialog changes the focus, since ConfirmDone returns to this node. If a node
    // cannot be created it is cleared again, and the answer callback is never called.
    s_confirm_from = MenuWidget_GetCurrentNode();
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kQuestionDescriptor, s_confirm_from, nullptr, 1);
    if (panel == nullptr) {
        s_confirm_from = nullptr;
        return;
    }
    panel->draw = Menu_DrawItemLabel;
    panel->update = Menu_ConfirmDialogHandler;
    MenuWidgetNode* choice = MenuWidget_CreateNode(kQuestionDescriptor, panel, panel);
    if (choice == nullptr) {
        MenuWidget_DestroyNode(panel);
        s_confirm_from = nullptr;
        return;
    }
    choice->draw = Menu_DrawActionOptionList;
    g_MenuActionTextBase = kYesNoTextBase;
    // Column 0 is yes and column 1 is no.
    choice->cursor_x = default_yes != 0 ? 0 : 1;
    choice->cursor_y = 0;
    MenuWidget_SetCurrentNode(choice);
    s_confirm_choice = choice;
    s_confirm_answer = answer;

    // The label panel prints the first label only, so the question is bounded
    // by that label.
    vn_tr_ascii(g_MenuItemLabelBuffer[0], kMenuItemLabelBytes, question != nullptr ? question : "");
    g_MenuItemPrimListHandles[0] = 0;
    // Measured after translation, because the dialog is sized to the text really shown.
    int width = Draw_MeasureTextWidth(g_MenuItemLabelBuffer[0]);
    if (width < 120) width = 120;
    panel->grid_width = width + 20;
    panel->visible_rows = 50;
    // Centres the panel on x 160: a width of 120 gives x 90 and a panel 140 wide, from 90 to 230.
    panel->x = (300 - width) >> 1;
    choice->x = width / 2 - 54;
    choice->y = 50 - 20;
    g_MenuConfirmCallback = ConfirmDone;
}

// The choice pointer alone is not enough: the question counts as open only while its choice list
// has the focus.
int vn_confirm_open() {
    return s_confirm_choice != nullptr && MenuWidget_GetCurrentNode() == s_confirm_choice ? 1 : 0;
}

// ---- Icons ------------------------------------------------------------------------

void vn_icon_part(int sprite, int u, int v, int w, int h, int dx, int dy, int dw, int dh) {
    const DrawGlyphDescriptor* g = Draw_LookupGlyphDescriptor(sprite);
    if (g == nullptr || g_DrawPacketArenaBase == nullptr || g_DrawPacketCursor == nullptr ||
        g_DrawOrderingTableEntry == nullptr)
        return;
    // The last accepted start is 16327 bytes into the arena. Adding 56 gives 16383, still inside
    // the 16384 bytes.
    if (g_DrawPacketCursor - g_DrawPacketArenaBase > kArenaBytes - kQuadBytes - 1) return;
    auto* q = reinterpret_cast<RenderTexturedQuad*>(g_DrawPacketCursor);
    std::memset(q, 0, sizeof *q);
    g_DrawPacketCursor += sizeof *q;
    SetPolyFT4(q);
    const uint32_t c = g_DrawTextDimmed ? g_DrawColorShaded : g_DrawPrimColor;
    // The colour is packed with red in the lowest byte, then green, then blue.
    q->r0 = static_cast<uint8_t>(c);
    q->g0 = static_cast<uint8_t>(c >> 8);
    q->b0 = static_cast<uint8_t>(c >> 16);
    const int x = g_TextCursorX + dx, y = g_TextCursorY + dy;
    // The corners run top left, top right, bottom left, bottom right, and the texture coordinates
    // below must keep the same order or the image would be twisted.
    q->x0 = static_cast<int16_t>(x), q->y0 = static_cast<int16_t>(y);
    q->x1 = static_cast<int16_t>(x + dw), q->y1 = static_cast<int16_t>(y);
    q->x2 = static_cast<int16_t>(x), q->y2 = static_cast<int16_t>(y + dh);
    q->x3 = static_cast<int16_t>(x + dw), q->y3 = static_cast<int16_t>(y + dh);
    const auto u0 = static_cast<uint8_t>(u + g->u), u1 = static_cast<uint8_t>(u + g->u + w);
    const auto v0 = static_cast<uint8_t>(v + g->v), v1 = static_cast<uint8_t>(v + g->v + h);
    q->u0 = u0, q->v0 = v0;
    q->u1 = u1, q->v1 = v0;
    q->u2 = u0, q->v2 = v1;
    q->u3 = u1, q->v3 = v1;
    q->clut = g->clut;
    // Bits 7 and 8 of the texture page word carry the colour mode and the low bits select page 7,
    // so mode 1 gives 0x87.
    q->tpage = static_cast<uint16_t>(((g->mode << 7) & 0x180) | 7);
    AddPrim(g_DrawOrderingTableEntry, q);
}

void vn_icon_sprite(int sprite, int dx, int dy) {
    g_TextCursorX += dx;
    g_TextCursorY += dy;
    Draw_AllocSprite(sprite);
    // The offset is subtracted afterwards instead of restoring a saved position, so any cursor
    // movement made by the draw call itself is kept.
    g_TextCursorX -= dx;
    g_TextCursorY -= dy;
}

void vn_draw_nothing(MenuWidgetNode*) {}

// ---- Text -----------------------------------------------------------------------

uint8_t* vn_tr_ascii(uint8_t* out, size_t size, const char* source) {
    // No room at all: not even the end byte may be written.
    if (out == nullptr || size == 0) return out;
    const char* text = vn_l10n_ui(source != nullptr ? source : "");
    if (text == nullptr) text = "";
    const auto* api = static_cast<const VnInterfaceTextApi*>(
        vn_service_get(VN_INTERFACE_TEXT_SERVICE, VN_INTERFACE_TEXT_VERSION));
    if (api != nullptr && api->encode != nullptr) {
        const int limit = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
        api->encode(out, limit, text);
        return out;
    }
    size_t n = 0;
    // One byte is held back for the end code, so a 64-byte buffer takes at most 63 characters and
    // longer text is cut.
    for (; text[n] != '\0' && n + 1 < size; ++n) {
        const char c = text[n];
        // Code 15 stands for a space and for every character the table lacks. "Ab 1" becomes 16,
        // 49, 15, 1 and then the end code.
        uint8_t code = 15;
        if (c >= '0' && c <= '9') code = static_cast<uint8_t>(c - '0');
        else if (c >= 'A' && c <= 'Z') code = static_cast<uint8_t>(16 + c - 'A');
        else if (c >= 'a' && c <= 'z') code = static_cast<uint8_t>(48 + c - 'a');
        else {
            switch (c) {
            case '!': code = 43; break;
            case '%': code = 14; break;
            case '\'': code = 46; break;
            case '+': code = 10; break;
            case ',': code = 75; break;
            case '-': code = 11; break;
            case '.': code = 47; break;
            case '/': code = 76; break;
            case ':': code = 74; break;
            case '?': code = 44; break;
            default: break;
            }
        }
        out[n] = code;
    }
    out[n] = kEnd;
    return out;
}

// Forgets rows, hidden panels and the question without destroying nodes or removing the hook
// handlers.
void vn_main_menu_test_reset() {
    s_row_count = 0;
    s_hidden = {};
    s_confirm_from = nullptr;
    s_confirm_choice = nullptr;
    s_confirm_answer = nullptr;
}
