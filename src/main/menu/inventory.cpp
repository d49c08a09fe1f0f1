// The two storage screens beside the bag (the menu rows, the bag side as its
// transfer list and the storage side), the storage choice a storage item
// opens, and the way back to the bag with the item that opened the storage.
#include <algorithm>

#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "draw/print.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "menu/equip_screen.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"

// Runs the two storage screens and the round trip from the bag to them and back. The storage
// choice takes the opening item out of the bag and remembers it with its place, and
// Menu_OpenEquipScreen then builds a menu with the bag list and the storage list beside it.
// Leaving goes through Menu_OpenInventoryScreen, which rebuilds the bag view and puts the item
// back, unless a move used it up. g_MenuEquipMode holds the open screen, 0 when none is. The
// update handlers sit on the panels, so events climb to them from the current list through the
// parent links.
int32_t g_MenuEquipSwapItem;
// Non-zero once a storage move has used up the remembered item. Menu_OpenInventoryScreen then
// leaves out the put-back, which would otherwise duplicate the item.
int32_t g_MenuEquipSwapSkipRestore;
int32_t g_MenuInventoryViewMode;

// Sprite number of each menu row, one stride per screen. The zeros only pad the stride and the
// draw callback does not filter them, so the list's row count has to keep them from being drawn.
const uint8_t g_MenuEquipSlotGlyphs[2 * kMenuStorageGlyphStride] = {
    97, 92, 98, 0,  0,  0, 0, 0,  // first screen: bag, arrange, exit
    97, 92, 93, 94, 98, 0, 0, 0,  // second: bag, arrange, tools, bonus points, exit
};

namespace {

constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;

constexpr int32_t kFirstScreenRows = 3;
constexpr int32_t kRowBag = 0;
constexpr int32_t kRowArrange = 1;
constexpr int32_t kRowTools = 2;
constexpr int32_t kRowBonusPoints = 3;
constexpr int32_t kStorageSideNoBarShift = 6;

constexpr int32_t kRowInset = 2;
constexpr int32_t kRowStep = 16;
constexpr int32_t kSpriteRowFrame = 104;
constexpr int32_t kSpriteFoundMenuRow = 96;
constexpr int32_t kTextStorageChoice = 93;

constexpr uint32_t kToolsMask = 830;
// The same bits as kToolsMask plus one more: 830 + 64 = 894.
constexpr uint32_t kBonusPointsMask = 894;

MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }
MenuWidgetNode* FindPanel(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id); }

uint32_t KindMask(int32_t screen) {
    return screen == kMenuStorageScreenFirst ? kInvWorkshopKindMask : kInvSpecialKindMask;
}

// The storage menu's row as an action: the first screen has no tool and
// bonus-point rows, so its third row is the exit.
int32_t StorageAction(int32_t row) {
    if (g_MenuEquipMode == kMenuStorageScreenFirst && row == kRowTools) return kMenuStorageExitRow;
    return row;
}

// The list whose rows are being drawn, for the row callbacks.
MenuWidgetNode* s_RowList;
// The storage menu's screen while its rows are drawn.
int32_t s_RowScreen;
// Set by Menu_SetSwapReturnFlag: the return waits one frame.
int32_t s_SwapReturnWait;

// Lays a dimmed frame over each visible row, counting down from the current text cursor: row 2
// lands 32 pixels below it. Cursor and dim state are put back for whatever draws next.
void DrawRowFrames(MenuWidgetNode* list) {
    if (list == nullptr) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const int32_t dimmed = g_DrawTextDimmed;
    g_DrawTextDimmed = 1;
    for (int32_t r = 0; r < list->visible_rows; ++r) {
        Draw_SetCursor(x, y + r * kRowStep);
        Draw_AllocSprite(kSpriteRowFrame);
    }
    g_DrawTextDimmed = dimmed;
    Draw_SetCursor(x, y);
}

// A row sprite 2 pixels up and left, dimmed unless the cursor is on it.
void DrawMenuRowSprite(int32_t row, int32_t sprite) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const int32_t dimmed = g_DrawTextDimmed;
    // The conditional covers the whole OR, so a row is drawn dimmed both when the cursor is
    // elsewhere and when no list is set.
    g_DrawTextDimmed = s_RowList == nullptr || MenuWidget_GridCellIndex(s_RowList) != row ? 1 : 0;
    Draw_SetCursor(x - kRowInset, y - kRowInset);
    Draw_AllocSprite(sprite);
    g_DrawTextDimmed = dimmed;
    Draw_SetCursor(x, y);
}

void CloseStorageSides() {
    // The storage panel was created under the bag list, so it is closed ahead of the bag panel.
    MenuWidget_NavScrollTo(kMenuStoragePanel);
    MenuWidget_NavScrollTo(kMenuStorageBagPanel);
}

void CloseStatusPanels() {
    MenuWidget_NavScrollTo(kMenuStatsPanel);
    MenuWidget_NavScrollTo(kMenuBonusPointsPanel);
    MenuWidget_NavScrollTo(kMenuStatusPanel);
}

// The bag slot the remembered item goes back to: its own when empty, else
// the first empty one; -1 when the bag is full.
int32_t PutBackSlot(int32_t own) {
    // The bag stays the active list after this call, and Menu_OpenInventoryScreen indexes
    // g_InvItemPtr with the slot returned here.
    Inv_SelectActiveList(0);
    if (g_InvItemPtr == nullptr) return -1;
    if (own >= 0 && own < g_InvSlotLimit && g_InvItemPtr[own] == 0) return own;
    return Inv_FindFirstEmptySlot(1);
}

}  // namespace

// ---- Storage screens ----

int32_t Menu_GetEquipMode() { return g_MenuEquipMode; }

// Mode 0 opens the first screen and any other value the second. An existing storage menu is kept
// and only the two sides are built anew, which is what Menu_ReopenEquipScreen relies on.
void Menu_OpenEquipScreen(int32_t mode) {
    const int32_t screen = mode == 0 ? kMenuStorageScreenFirst : kMenuStorageScreenSecond;
    MenuWidgetNode* menu = FindList(kMenuStorageMenuPanel);
    if (menu == nullptr) {
        MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuStorageMenuPanel, g_MenuWidgetCurrentNode, nullptr, 0);
        if (panel != nullptr) {
            panel->update = Menu_StepInventoryCategory;
            menu = MenuWidget_CreateNode(kMenuStorageMenuPanel, panel, panel);
            if (menu != nullptr) {
                menu->draw = Menu_DrawEquipListContainer;
                // The first screen has three rows, fewer than the second, so its count is set
                // explicitly.
                if (screen == kMenuStorageScreenFirst) Draw_SetPrimCallback(menu, kFirstScreenRows);
            }
        }
    }
    // Input starts on the menu rows, after a reopen as well; the bag list becomes current only
    // through its menu row.
    if (menu != nullptr) MenuWidget_SetCurrentNode(menu);

    // The bag side: the bag's entries of the screen's kinds, then its empty
    // slots, as the transfer list.
    MenuWidgetNode* bagPanel = MenuWidget_CreateSimpleNode(kMenuStorageBagPanel, menu, nullptr, 0);
    MenuWidgetNode* bag = nullptr;
    if (bagPanel != nullptr) {
        bagPanel->disabled = 1;
        bagPanel->update = Menu_InventoryInputHandler;
        bag = MenuWidget_CreateNode(kMenuStorageBagPanel, bagPanel, bagPanel);
    }
    g_MenuEquipMode = screen;
    // The returned size becomes the row count of the storage list further down, while the bag list
    // gets its count from the kind mask.
    const int32_t size = Inv_StepScrollDisplay2(screen == kMenuStorageScreenFirst ? 0 : 1);
    BattleCmd_SyncActiveAmmo();
    Menu_SetBattleEquipMode(0);
    const int32_t rows = Inv_TransferItemAlt2(KindMask(screen));
    if (bag != nullptr) {
        // No column is selected while the menu has the input. Menu_StepInventoryCategory sets
        // cursor_x to 0 when the player enters the bag side.
        bag->cursor_x = -1;
        bag->draw = Menu_DrawWeaponList;
        bag->itemAction = Inv_RebuildWithSlotLimit;
        Draw_SetPrimCallback(bag, rows);
    }

    MenuWidgetNode* storagePanel = MenuWidget_CreateSimpleNode(kMenuStoragePanel, bag, nullptr, 0);
    if (storagePanel != nullptr) {
        storagePanel->update = Menu_InventoryInputHandler;
        // Without a popup node on the bag list the storage side moves 6 pixels left. This is
        // checked after the bag has received its row count.
        if (bag == nullptr || bag->popup_node == nullptr) storagePanel->x -= kStorageSideNoBarShift;
        if (MenuWidgetNode* storage = MenuWidget_CreateNode(kMenuStoragePanel, storagePanel, storagePanel)) {
            storage->cursor_x = -1;
            storage->draw = Menu_DrawArmorList;
            storage->itemAction = Inv_RebuildWithSlotLimit;
            storage->refreshItems = Menu_RebuildSelectableMask;
            Draw_SetPrimCallback(storage, size);
            if (bag != nullptr) {
                // The two lists point at each other, so both links must be set together.
                bag->linkedNext = storage;
                storage->linkedPrevious = bag;
            }
        }
    }
    // -1 means nothing is picked, so a half-finished swap from an earlier screen cannot carry
    // over.
    g_InvSelectedItemIndex = -1;
    g_InvSwapTargetIndex = -1;

    Menu_CreateContextHelpPanel();
    g_MenuActionSubmenuOpen = 0;
    g_MenuSelectionLocked = 0;
    // Besides emptying the queue this clears g_MenuInputActive, so a button still held from
    // opening the screen does nothing until a frame with no menu button down.
    MenuInput_InitQueue();
}

void Menu_ReopenEquipScreen() {
    if (g_MenuEquipMode == 0) return;
    CloseStorageSides();
    // g_MenuEquipMode counts from 1 while the open call takes a mode from 0, hence the minus one.
    Menu_OpenEquipScreen(g_MenuEquipMode - 1);
}

// Returning 0 lets the dispatcher offer the event to the parent nodes, and 1 ends it here. Confirm
// arrives as a release event and cancel as a press, so the dispatcher does not deliver both in one
// call.
int32_t Menu_StepInventoryCategory(MenuWidgetNode*, uint32_t events) {
    const bool confirm = (events & kConfirm) != 0;
    const bool cancel = (events & kCancel) != 0;
    if (!confirm && !cancel) return 0;
    MenuWidgetNode* menu = FindList(kMenuStorageMenuPanel);
    const int32_t action = cancel ? kMenuStorageExitRow : StorageAction(MenuWidget_GridCellIndex(menu));
    switch (action) {
    case kRowBag:
        if (MenuWidgetNode* bag = FindList(kMenuStorageBagPanel)) {
            bag->cursor_x = 0;
            // The old row is kept but clamped, since the list may have changed length since the
            // cursor was last there.
            MenuWidget_ClampCursor(bag, 0, bag->cursor_y);
            MenuWidget_SetCurrentNode(bag);
        }
        Menu_PlayConfirmSound();
        break;
    case kRowArrange:
        Menu_CreateInvSwapView(menu, 1);
        break;
    case kRowTools:
        // Both sides are closed before the item list opens. This case and the next are reached
        // from the second screen only.
        CloseStorageSides();
        g_MenuLayoutLocked = 1;
        Menu_StepInventoryRoot(kToolsMask, -1, -1);
        Menu_PlayConfirmSound();
        break;
    case kRowBonusPoints:
        CloseStorageSides();
        g_MenuItemUseMode = 1;
        Menu_StepInventoryRoot(kBonusPointsMask, -1, -1);
        Menu_PlayConfirmSound();
        break;
    case kMenuStorageExitRow:
        Menu_OpenInventoryScreen();
        if (cancel) {
            Menu_PlayCancelSound();
        } else {
            Menu_PlayConfirmSound();
        }
        break;
    default: break;
    }
    return 1;
}

void Menu_DrawEquipListContainer(MenuWidgetNode* list) {
    s_RowList = list;
    s_RowScreen = g_MenuEquipMode;
    MenuWidget_DrawList(list, Menu_DrawEquipSlotListItem);
    s_RowList = nullptr;
    DrawRowFrames(list);
}

void Menu_DrawEquipSlotListItem(int32_t row) {
    if (s_RowScreen < kMenuStorageScreenFirst || s_RowScreen > kMenuStorageScreenSecond) return;
    if (row < 0 || row >= kMenuStorageGlyphStride) return;
    // With a stride of 8, row 3 of the second screen reads entry 1 * 8 + 3 = 11, which is sprite
    // 94.
    DrawMenuRowSprite(row, g_MenuEquipSlotGlyphs[(s_RowScreen - 1) * kMenuStorageGlyphStride + row]);
}

void Menu_DrawArmorListContainer(MenuWidgetNode* list) {
    s_RowList = list;
    MenuWidget_DrawList(list, Menu_DrawArmorListItem);
    s_RowList = nullptr;
    DrawRowFrames(list);
}

void Menu_DrawArmorListItem(int32_t row) { DrawMenuRowSprite(row, kSpriteFoundMenuRow + row); }

void Menu_DrawWeaponList(MenuWidgetNode* list) {
    // Rows switch the active list to the bag, so the previous choice is saved and restored around
    // the drawing.
    const int32_t wasOverride = Inv_IsActiveListOverrideSelected();
    Inv_SelectActiveList(0);
    MenuWidget_DrawList(list, Menu_DrawInventoryItemRow);
    Inv_SelectActiveList(wasOverride);
}

void Menu_DrawInventoryItemRow(int32_t row) {
    Inv_SelectActiveList(0);
    // A row is not a slot number: the list shows matching entries first and then empty slots, so
    // the slot is looked up. A slot without item data leaves its row blank.
    const int32_t slot = Inv_GetHollisListItemByIndex(row);
    if (Inv_LookupActiveListData(slot) == nullptr) return;
    const int32_t dimmed = g_DrawTextDimmed;
    if (Inv_TestSelectionBit(slot) == 0) g_DrawTextDimmed = 1;
    Menu_DrawActiveListSlot(slot);
    if (Inv_IsIlkaInventorySlotReserved(slot) != 0) Draw_DropShadow();
    g_DrawTextDimmed = dimmed;
}

void Menu_DrawArmorList(MenuWidgetNode* list) {
    const int32_t wasOverride = Inv_IsActiveListOverrideSelected();
    MenuWidget_DrawList(list, Menu_DrawArmorItemRow);
    Inv_SelectActiveList(wasOverride);
}

void Menu_DrawArmorItemRow(int32_t row) { Menu_DrawArmorItemDetail(row); }

// ---- Storage choice ----

void Menu_OpenSkillSelectionView() {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuStorageChoicePanel, g_MenuWidgetCurrentNode, nullptr, 0);
    if (panel == nullptr) return;
    panel->update = Menu_HandleIlkaInventorySelectionInput;
    if (MenuWidgetNode* list = MenuWidget_CreateNode(kMenuStorageChoicePanel, panel, panel)) {
        list->draw = Menu_DrawSkillSelectionList;
        MenuWidget_SetCurrentNode(list);
    }
    // Cancelling hands these same three panels to MenuWidget_ClearCursorY. Confirming closes them
    // instead, so nothing needs undoing there.
    MenuWidget_SetCursorY(FindPanel(kMenuTopPanel));
    MenuWidget_SetCursorY(FindPanel(kMenuBagPanel));
    MenuWidget_SetCursorY(FindPanel(kMenuBagHeaderPanel));
}

int32_t Menu_HandleIlkaInventorySelectionInput(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) != 0) {
        // The chosen row and the bag cell are read before the panels close, because the lists are
        // looked up by id.
        const int32_t row = MenuWidget_GridCellIndex(FindList(kMenuStorageChoicePanel));
        if (MenuWidgetNode* bag = FindList(kMenuBagPanel)) {
            const int32_t cell = MenuWidget_GridCellIndex(bag);
            Inv_SelectActiveList(0);
            if (cell >= 0 && cell < g_InvSlotLimit && g_InvItemPtr != nullptr) {
                // The cell fills the low 8 bits and the scroll position the bits above. The added
                // 1 keeps 0 free for "no item remembered": scroll 2 and cell 5 give 0x205 + 1 =
                // 0x206.
                g_MenuEquipSwapSource = ((bag->scroll_y << 8) | cell) + 1;
                // The item must be copied before the next line removes it from the bag.
                g_MenuEquipSwapItem = g_InvItemPtr[cell];
                Inv_RemoveActiveListItem(cell);
            }
        }
        MenuWidget_NavScrollTo(kMenuStorageChoicePanel);
        MenuWidget_NavScrollTo(kMenuBagHeaderPanel);
        MenuWidget_NavScrollTo(kMenuBagPanel);
        MenuWidget_NavScrollTo(kMenuTopPanel);
        Menu_OpenEquipScreen(row);
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        MenuWidget_NavScrollTo(kMenuStorageChoicePanel);
        MenuWidget_ClearCursorY(FindPanel(kMenuTopPanel));
        MenuWidget_ClearCursorY(FindPanel(kMenuBagPanel));
        MenuWidget_ClearCursorY(FindPanel(kMenuBagHeaderPanel));
        if (MenuWidgetNode* bag = FindList(kMenuBagPanel)) MenuWidget_SetCurrentNode(bag);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawSkillSelectionList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawSkillItem); }

void Menu_DrawSkillItem(int32_t row) { Draw_PrintTextById(kTextStorageChoice + row); }

// ---- Back to the bag ----

void Menu_OpenInventoryScreen() {
    Inv_ResetActiveList();
    g_MenuEquipMode = 0;
    // No bag item opened the storage, so there is nothing to return to the bag and the menu ends
    // with command result 9.
    if (g_MenuEquipSwapSource == 0) {
        g_MenuEquipSwapSkipRestore = 0;
        Inv_SetActiveList(9, nullptr);
        return;
    }
    MenuWidget_InitPool();
    MenuWidgetNode* top = Menu_CreateInventoryTabView();
    CloseStatusPanels();
    if (MenuWidgetNode* topList = FindList(kMenuTopPanel)) MenuWidget_SetCurrentNode(topList);
    (void)top;
    // Tested ahead of the put-back. The item value may stay behind, as a source of 0 already marks
    // it as not in use.
    if (g_MenuEquipSwapSkipRestore != 0) {
        // A storage move used the item up.
        Menu_CreateEquipScreen(g_MenuWidgetCurrentNode);
        g_MenuEquipSwapSkipRestore = 0;
        g_MenuEquipSwapSource = 0;
        return;
    }
    // The item goes back only into an empty slot: a move on the storage
    // screen may have filled its own. With no empty slot left the player
    // gives something up for it.
    const int32_t own = (g_MenuEquipSwapSource - 1) & 0xFF;
    const int32_t slot = PutBackSlot(own);
    const int32_t item = g_MenuEquipSwapItem;
    if (slot < 0 && item != 0) {
        Menu_OpenEquipSlotSwap(item);
        g_MenuEquipSwapSource = 0;
        g_MenuEquipSwapItem = 0;
        return;
    }
    Menu_CreateEquipScreen(g_MenuWidgetCurrentNode);
    if (slot >= 0 && item != 0) g_InvItemPtr[slot] = static_cast<int16_t>(item);
    // Has to follow the write above so that the mask takes the returned item into account.
    Inv_RebuildSelectableMask();
    g_MenuEquipSwapSource = 0;
    g_MenuEquipSwapItem = 0;
}

// Works over two calls after Menu_SetSwapReturnFlag: the first only clears the wait and returns 0,
// the second makes the return and gives 1.
int Menu_ProcessSwapReturnIfPending() {
    if (g_MenuEquipSwapSkipRestore == 0) return 0;
    if (s_SwapReturnWait != 0) {
        s_SwapReturnWait = 0;
        return 0;
    }
    if (g_MenuEquipSwapSource != 0) {
        // g_MenuEquipSwapSkipRestore must still be set during this call, as it tells
        // Menu_OpenInventoryScreen not to put the item back.
        Menu_OpenInventoryScreen();
    } else {
        Inv_SetActiveList(9, nullptr);
    }
    g_MenuEquipSwapSkipRestore = 0;
    return 1;
}

// Arms the delayed return only when a bag item is remembered. The result is the packed source, so
// non-zero tells the caller that a return is pending.
int32_t Menu_SetSwapReturnFlag() {
    if (g_MenuEquipSwapSource != 0) {
        g_MenuEquipSwapSkipRestore = 1;
        s_SwapReturnWait = 1;
    }
    return g_MenuEquipSwapSource;
}
