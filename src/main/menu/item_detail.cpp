// The yes/no dialogs with a text label that the item screens open (the
// discard dialog of the item action submenu first): their labels, layout,
// answer and the discard they confirm.
#include <algorithm>
#include <cstring>

#include "draw/print.h"
#include "draw/resident_pack.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "menu/equip_screen.h"
#include "menu/equip_select.h"
#include "menu/input_queue.h"
#include "menu/save_screens.h"
#include "menu/widget.h"

uint8_t g_MenuItemLabelBuffer[kMenuItemLabelPanels][kMenuItemLabelBytes];
int32_t g_MenuItemPrimListHandles[kMenuItemLabelPanels];
int32_t g_MenuActionTextBase = 5;
void (*g_MenuConfirmCallback)(MenuWidgetNode* node, int32_t yes);

namespace {

constexpr uint8_t kEnd = 0xFF;
constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;

constexpr int32_t kTextDiscardQuestion = 4;

// Layout of a labelled yes/no dialog: a label narrower than kNarrowBelow
// gets the narrow box; a wider one a box kMargin wider than the label,
// centred on kCentreWidth.
constexpr int32_t kNarrowBelow = 120;
constexpr int32_t kNarrowWidth = 140;
constexpr int32_t kNarrowX = 90;
constexpr int32_t kNarrowOptionX = 6;
constexpr int32_t kMargin = 20;
constexpr int32_t kCentreWidth = 300;
constexpr int32_t kOptionsWidth = 108;
constexpr int32_t kOptionsY = 30;
constexpr int32_t kDialogHeight = 50;
constexpr int32_t kAnswerNo = 1;  // the cursor's column when the dialog opens

constexpr int32_t kLabelDrop = 10;
constexpr int32_t kLineStep = 14;

constexpr int32_t kStorageBagList = 51;
constexpr int32_t kEquipModeSecondStorage = 2;
constexpr uint32_t kSecondStorageKinds = 0x3803FE;

// The label panel number of a dialog panel (41 + n), -1 for another panel.
int32_t LabelOf(const MenuWidgetNode* panel) {
    if (panel == nullptr) return -1;
    const int32_t n = panel->selected_base - kMenuLabelDialogPanel;
    return n >= 0 && n < kMenuItemLabelPanels ? n : -1;
}

void PrintCentredAt(const uint8_t* text, int32_t dy) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_OffsetCursor(0, dy);
    Draw_PrintCenteredText(text);
    Draw_SetCursor(x, y);
}

}  // namespace

// ---- Labels ----

// Label panel n with its yes/no list, the cursor on no; the list takes the
// cursor from the current node, which gets it back when the dialog closes.
void Menu_OpenLabelDialog(int32_t n, void (*answer)(MenuWidgetNode*, int32_t)) {
    if (n < 0 || n >= kMenuItemLabelPanels) return;
    const int32_t label = Draw_MeasureTextWidth(g_MenuItemLabelBuffer[n]);
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuLabelDialogPanel + n, g_MenuWidgetCurrentNode, nullptr, 1);
    if (panel == nullptr) return;
    panel->draw = Menu_DrawItemLabel;
    panel->update = Menu_ConfirmDialogHandler;
    int32_t optionX = kNarrowOptionX;
    if (label < kNarrowBelow) {
        panel->grid_width = kNarrowWidth;
        panel->x = kNarrowX;
    } else {
        panel->grid_width = label + kMargin;
        panel->x = (kCentreWidth - label) / 2;
        optionX = (label - kOptionsWidth) / 2;
    }
    panel->visible_rows = kDialogHeight;
    g_MenuConfirmCallback = answer;
    MenuWidgetNode* list = MenuWidget_CreateNode(kMenuLabelDialogPanel + n, panel, panel);
    if (list == nullptr) return;
    list->draw = Menu_DrawActionOptionList;
    list->x = optionX;
    list->y = kOptionsY;
    list->cursor_x = kAnswerNo;
    list->cursor_y = 0;
    MenuWidget_SetCurrentNode(list);
}


void Menu_SetItemLabel(int32_t n, const uint8_t* name, int32_t suffix) {
    if (n < 0 || n >= kMenuItemLabelPanels) return;
    uint8_t* label = g_MenuItemLabelBuffer[n];
    int32_t used = 0;
    label[0] = kEnd;
    // A cut name takes no suffix: the question would read as part of it.
    const int32_t whole = Menu_AppendTextBounded(label, kMenuItemLabelBytes, &used, name);
    if (whole != 0 && suffix >= 0) Menu_AppendTextBounded(label, kMenuItemLabelBytes, &used, Text_LookupTable4(suffix));
}

void Menu_DrawItemLabel(MenuWidgetNode* panel) {
    const int32_t n = LabelOf(panel);
    if (n < 0) return;
    // Split on a copy: the label stays whole for the next frame.
    uint8_t line[kMenuItemLabelBytes];
    uint8_t next[kMenuItemLabelBytes];
    std::memcpy(line, g_MenuItemLabelBuffer[n], sizeof line);
    line[kMenuItemLabelBytes - 1] = kEnd;
    Menu_SplitDialogLine(line, next);
    int32_t dy = kLabelDrop;
    PrintCentredAt(line, dy);
    if (next[0] != kEnd) {
        dy += kLineStep;
        PrintCentredAt(next, dy);
    }
    if (g_MenuItemPrimListHandles[n] != 0) PrintCentredAt(Text_LookupTable4(g_MenuItemPrimListHandles[n]), dy + kLineStep);
}

void Menu_DrawActionOptionList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawActionOptionRow); }

void Menu_DrawActionOptionRow(int32_t row) {
    const int32_t dimmed = g_DrawTextDimmed;
    g_DrawTextDimmed = 0;
    MenuWidget_DrawCenteredTableText(g_MenuActionTextBase + row);
    g_DrawTextDimmed = dimmed;
}

// ---- Answer ----

void Menu_CloseActionSubmenu(int32_t n) {
    MenuWidget_NavScrollTo(kMenuLabelDialogPanel + n);
    if (n != 0) MenuWidget_RestoreSavedCurrentNode();
}

int32_t Menu_ConfirmDialogHandler(MenuWidgetNode* panel, uint32_t events) {
    if (panel == nullptr) return 1;
    int32_t yes = -1;
    if ((events & kConfirm) != 0) {
        const int32_t cell = MenuWidget_GridCellIndex(MenuWidget_GetChild(panel, 0));
        if (cell == 0 || cell == kAnswerNo) yes = cell == 0 ? 1 : 0;
    } else if ((events & kCancel) != 0) {
        yes = 0;
    }
    if (yes < 0) return 1;
    void (*callback)(MenuWidgetNode*, int32_t) = g_MenuConfirmCallback;
    Menu_CloseActionSubmenu(panel->selected_base - kMenuLabelDialogPanel);
    if (callback != nullptr) callback(panel, yes);
    if (yes != 0) {
        Menu_PlayConfirmSound();
    } else {
        Menu_PlayCancelSound();
    }
    return 1;
}

// ---- Discard ----

void Menu_StepItemDetailPanel() {
    const int32_t before = Inv_IsActiveListOverrideSelected();
    Inv_SelectActiveList(g_MenuActiveItemList);
    Menu_SetItemLabel(0, Inv_LookupActiveListDisplayData(g_MenuActiveItemSlot), kTextDiscardQuestion);
    Inv_SelectActiveList(before);
    g_MenuItemPrimListHandles[0] = 0;
    Menu_OpenLabelDialog(0, Menu_OnItemDiscardConfirm);
}

void Menu_OnItemDiscardConfirm(MenuWidgetNode*, int32_t yes) {
    if (yes == 0) return;
    Inv_SelectActiveList(g_MenuActiveItemList);
    Inv_RemoveActiveListItem(g_MenuActiveItemSlot);
    Inv_RebuildSelectableMask();
    MenuWidget_NavScrollTo(kMenuItemActionPanel);
    MenuWidget_NavScrollTo(kMenuItemActionShortPanel);
    if (MenuWidgetNode* bag = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuBagPanel)) {
        Draw_SetPrimCallback(bag, Inv_GetIlkaSlotLimit());
    }
    if (g_MenuEquipMode == kEquipModeSecondStorage) {
        if (MenuWidgetNode* side = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kStorageBagList)) {
            Draw_SetPrimCallback(side, Inv_TransferItemAlt2(kSecondStorageKinds));
        }
    }
}
