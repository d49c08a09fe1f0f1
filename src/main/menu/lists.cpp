// Row callbacks of the bag-like lists (the bag's header with its counts, the
// selectable rows with their dimming and highlight) and of the name entry's
// letter grid.
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/text_layout.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "menu/equip_screen.h"
#include "menu/name_entry.h"
#include "menu/status_panels.h"
#include "menu/widget.h"

namespace {
// Bag header.
constexpr int32_t kRowStep = 16;
constexpr int32_t kHeaderGap = 4;
constexpr int32_t kTextBag = 37;
constexpr int32_t kSpriteCountSlash = 76;
constexpr int32_t kHeaderTextX = 10, kHeaderTextY = 2;
constexpr int32_t kCountX = 70, kCountY = 4;
constexpr int32_t kLimitGap = 5;

// Letter grid.
constexpr int32_t kLetterInset = 2;

// The list whose rows are being drawn, for the row callbacks.
MenuWidgetNode* s_SlotList;

MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }
}  // namespace

// ---- Bag header and rows ----

void Menu_DrawAmmoTypeHeader(MenuWidgetNode* panel) {
    if (MenuWidgetNode* bag = FindList(kMenuBagPanel); panel != nullptr && bag != nullptr) {
        // Four pixels under the bag's last visible row. At the end of a list
        // whose last row is short the header rises by a row, easing with the
        // list's scroll as it arrives there and as it leaves.
        const MenuWidgetSimpleDescriptor* d = MenuWidget_LookupSimpleDescriptor(kMenuBagPanel);
        int32_t y = (d != nullptr ? d->y : 0) + bag->visible_rows * kRowStep + kHeaderGap;
        const int32_t end = bag->y_limit - bag->visible_rows;
        if (bag->has_scroll != 0) {
            if (bag->scroll_y == end) {
                y -= kRowStep - bag->scroll_adjust;
            } else if (bag->scroll_y == end - 1 && bag->scroll_adjust < 0) {
                y += bag->scroll_adjust;
            }
        }
        panel->y = y;
    }
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x + kHeaderTextX, y + kHeaderTextY);
    Draw_PrintTextById(kTextBag);
    Draw_OffsetCursor(kCountX, kCountY);
    Draw_PrintNumberWidth2(Inv_CountTotal());
    Draw_AllocSprite(kSpriteCountSlash);
    Draw_OffsetCursor(kLimitGap, 0);
    Draw_PrintNumberWidth2(Inv_GetIlkaSlotLimit());
    Draw_SetCursor(x, y);
    vn_hook_dispatch(VN_HOOK_INVENTORY_HEADER, panel);
}

void Menu_DrawSelectableEquipSlotList(MenuWidgetNode* list) {
    // The rows are the bag's; whichever list the handlers left selected
    // comes back afterwards.
    const int32_t wasOverride = Inv_IsActiveListOverrideSelected();
    Inv_SelectActiveList(0);
    s_SlotList = list;
    MenuWidget_DrawList(list, Menu_DrawSelectableEquipSlotRow);
    s_SlotList = nullptr;
    Inv_SelectActiveList(wasOverride);
}

void Menu_DrawSelectableEquipSlotRow(int32_t slot) {
    if (g_InvItemPtr == nullptr || slot < 0 || slot >= g_InvSlotLimit) return;
    int32_t dimmed = g_MenuSelectionLocked != 0 || Inv_TestSelectionBit(slot) == 0 ? 1 : 0;
    VnHookInventoryRow row{s_SlotList, slot, &dimmed};
    vn_hook_dispatch(VN_HOOK_INVENTORY_ROW, &row);
    g_DrawTextDimmed = dimmed;
    Menu_DrawActiveListSlot(slot);
    if (Inv_IsIlkaInventorySlotReserved(slot) != 0) Draw_DropShadow();
}

// ---- Letter grid of name entry ----

const uint8_t* g_MenuItemIconGlyphTable;

const uint8_t* Menu_SelectLetterTable() {
    const MenuWidgetNode* pages = FindList(kMenuNamePageList);
    g_MenuItemIconGlyphTable =
        Text_LookupTable4(pages != nullptr ? kMenuLetterPageText + pages->cursor_y : kMenuLetterPageAloneText);
    return g_MenuItemIconGlyphTable;
}

void Menu_DrawItemIconList(MenuWidgetNode* list) {
    Menu_SelectLetterTable();
    MenuWidget_DrawList(list, Menu_DrawItemIcon);
}

void Menu_DrawItemIcon(int32_t cell) {
    if (cell < 0 || g_MenuItemIconGlyphTable == nullptr) return;
    // A language pack's page may hold fewer letters than the grid has cells;
    // those cells stay empty.
    const uint8_t* letter = VnText_NthLetter(g_MenuItemIconGlyphTable, static_cast<uint32_t>(cell));
    if (letter == nullptr) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_OffsetCursor(kLetterInset, 0);
    // A two-byte letter is its page byte, then the letter on that page.
    const uint32_t bytes = VnText_LetterBytes(letter);
    for (uint32_t i = 0; i < bytes; ++i) Draw_AllocTexturedQuad(letter[i]);
    Draw_SetCursor(x, y);
}
