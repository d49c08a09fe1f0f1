#include "menu_fake.h"

#include "menu/equip_screen.h"
#include "menu/status_panels.h"

MenuWidgetNode* g_MenuWidgetCurrentNode;

FAKE_RET(MenuMock, bool, MenuCardFirst_StepVideo, (), (), false)
void MenuCardFirst_ResetDisplayState() { fakes::Record("MenuCardFirst_ResetDisplayState"); }
void MenuCardFirst_StopVideo() { fakes::Record("MenuCardFirst_StopVideo"); }
void MenuCardFirst_InitVideoBuffers(int32_t, uint8_t**) { fakes::Record("MenuCardFirst_InitVideoBuffers"); }
FAKE_RET(MenuMock, int, MenuCardFirst_OpenVideo, (int32_t number), (number), 0)
void MenuCardFirst_RequestVideoDepthFlip(int32_t) { fakes::Record("MenuCardFirst_RequestVideoDepthFlip"); }
void Menu_DrawSaveBg() { fakes::Record("Menu_DrawSaveBg"); }
void MemCard_InitManager() { fakes::Record("MemCard_InitManager"); }
FAKE_RET(MenuMock, int32_t, Menu_RunFrameWithArg, (BattleAction * out), (out), 0)
FAKE_RET(MenuMock, MenuWidgetNode*, MenuWidget_FindByModeAndSelectedBase, (int32_t mode, int32_t base), (mode, base),
         nullptr)

// The rest of the pool, cursor memory and fade the field and the menu
// resets reach: nothing is ever open and no fade runs.
int MenuWidget_HasActiveNodes() { return 0; }
void MenuWidget_InitPool() { fakes::Record("MenuWidget_InitPool"); }
// The top menu: no menu opens.
MenuWidgetNode* Menu_CreateInventoryTabView() {
    fakes::Record("Menu_CreateInventoryTabView");
    return nullptr;
}
void Menu_InitStateBuffer() { fakes::Record("Menu_InitStateBuffer"); }
// The bag and its item actions: never open; the item code and the menu
// reset read and clear the storage-screen mode and the full-bag flag.
int32_t g_MenuEquipMode;
int32_t g_MenuActionSubmenuOpen;
int32_t Menu_GetEquipMode() { return g_MenuEquipMode; }
// The item screens the scripts and the item code open: none opens; the
// calls are recorded, and the full-bag screen finds no bag open.
ItemDataRecord* g_MenuActionItemData;
void Menu_OpenEquipScreen(int32_t) { fakes::Record("Menu_OpenEquipScreen"); }
void Menu_OpenSaveLoadEntryPoint(int32_t) { fakes::Record("Menu_OpenSaveLoadEntryPoint"); }
void Menu_CreateItemUsePanel(int32_t) { fakes::Record("Menu_CreateItemUsePanel"); }
int Menu_OpenEquipSlotSwap(int32_t) {
    fakes::Record("Menu_OpenEquipSlotSwap");
    return 0;
}
void Menu_OpenSkillSelectionView() { fakes::Record("Menu_OpenSkillSelectionView"); }
void Menu_StepInventoryRoot(int32_t, int32_t, int32_t) { fakes::Record("Menu_StepInventoryRoot"); }
// No storage item was taken out of the bag.
int32_t Menu_SetSwapReturnFlag() { return 0; }
void MemCard_InitSlotState() { fakes::Record("MemCard_InitSlotState"); }
void Menu_SaveBgStartFadeOut() { fakes::Record("Menu_SaveBgStartFadeOut"); }
void Menu_SaveBgInitFade() { fakes::Record("Menu_SaveBgInitFade"); }
void Menu_ComputeGammaLut(int32_t, int32_t) { fakes::Record("Menu_ComputeGammaLut"); }

// The column layout mode the save header keeps and the new game resets:
// only stored.
namespace {
int32_t s_columnLayoutMode;
}  // namespace
void MenuWidget_SetColumnLayoutMode(int32_t mode) { s_columnLayoutMode = mode; }
int32_t MenuWidget_GetColumnLayoutMode() { return s_columnLayoutMode; }

// The experience review panel the player stats open: no node is made (the pool is
// never open here); the current node is only stored.
MenuWidgetNode* MenuWidget_CreateSimpleNode(int32_t, MenuWidgetNode*, MenuWidgetNode*, int32_t) {
    fakes::Record("MenuWidget_CreateSimpleNode");
    return nullptr;
}
void MenuWidget_SetCurrentNode(MenuWidgetNode* node) { g_MenuWidgetCurrentNode = node; }
// The review panel's callbacks (never run: the panel is never made) and the
// script's level-up result, which records its call.
void Menu_DrawExpReviewPanel(MenuWidgetNode*) {}
int32_t Menu_ConfirmExpAllocation(MenuWidgetNode*, uint32_t) { return 0; }
void Menu_InitBonusPointAllocState(int32_t) { fakes::Record("Menu_InitBonusPointAllocState"); }
// The card manager keeps the current node around its operations and closes
// its panels by id: the node is only stored, no panel is open to close.
namespace {
MenuWidgetNode* s_savedCurrentNode;
}  // namespace
void MenuWidget_SaveAndSetCurrentNode(MenuWidgetNode* node) {
    s_savedCurrentNode = g_MenuWidgetCurrentNode;
    g_MenuWidgetCurrentNode = node;
}
void MenuWidget_RestoreSavedCurrentNode() { g_MenuWidgetCurrentNode = s_savedCurrentNode; }
void MenuWidget_NavScrollTo(int32_t) { fakes::Record("MenuWidget_NavScrollTo"); }
// No grid is ever open here: no cell is under a cursor.
int32_t MenuWidget_GridCellIndex(MenuWidgetNode*) { return 0; }

// The save and load screens, which need the pool: no panel opens; the calls
// the field, the item code, the save code and the card manager make are
// recorded.
int32_t g_McDialogMode;
int32_t g_MenuMemCardConfirmPending;
int32_t g_SaveSelectedSlot;
int32_t g_SaveSlotCellIndex;
void Menu_OpenMemCardSelectDialog(int32_t mode) {
    fakes::Record("Menu_OpenMemCardSelectDialog");
    g_McDialogMode = mode;
}
void Menu_OpenStartupMemCardDialog() { Menu_OpenMemCardSelectDialog(1); }
int32_t Menu_IsMemCardDialogOpen() { return 0; }
int32_t MemCard_GetDialogMode() { return g_McDialogMode; }
int32_t Menu_CreateSaveSlotListView(int32_t, int32_t) {
    fakes::Record("Menu_CreateSaveSlotListView");
    return 0;
}
void Menu_CloseSaveSlotListView(int32_t) { fakes::Record("Menu_CloseSaveSlotListView"); }
void Menu_ShowMemCardErrorDialog(int32_t) { fakes::Record("Menu_ShowMemCardErrorDialog"); }
void Menu_CloseNotificationDialogs() { fakes::Record("Menu_CloseNotificationDialogs"); }
void Menu_NavToSaveConfirmDialog() { fakes::Record("Menu_NavToSaveConfirmDialog"); }
void Menu_StepItemGrid2() { fakes::Record("Menu_StepItemGrid2"); }
void Menu_CreateMemCardProgressWidget(int32_t) { fakes::Record("Menu_CreateMemCardProgressWidget"); }
void Menu_DestroyMemCardProgressWidget() { fakes::Record("Menu_DestroyMemCardProgressWidget"); }
void Menu_CreateNotificationDialog(int32_t, int32_t) { fakes::Record("Menu_CreateNotificationDialog"); }
void Menu_CreateTwoLineDialog(int32_t, int32_t) { fakes::Record("Menu_CreateTwoLineDialog"); }
void Menu_SetDeferredCallback(void (*)()) { fakes::Record("Menu_SetDeferredCallback"); }

// What the mod host's main-menu rows and screens use of the pool, the top
// menu and the labelled dialogs: no node is made, so no screen or question
// opens; the calls that would change the menus are recorded.
MenuWidgetNode* g_MenuWidgetActiveListHead;
int32_t g_MenuBattleStatusOverlayActive;
uint8_t g_MenuItemLabelBuffer[kMenuItemLabelPanels][kMenuItemLabelBytes];
int32_t g_MenuItemPrimListHandles[kMenuItemLabelPanels];
int32_t g_MenuActionTextBase;
void (*g_MenuConfirmCallback)(MenuWidgetNode*, int32_t);
MenuWidgetNode* MenuWidget_CreateNode(int32_t, MenuWidgetNode*, MenuWidgetNode*) {
    fakes::Record("MenuWidget_CreateNode");
    return nullptr;
}
void MenuWidget_DestroyNode(MenuWidgetNode*) { fakes::Record("MenuWidget_DestroyNode"); }
MenuWidgetNode* MenuWidget_GetCurrentNode() { return g_MenuWidgetCurrentNode; }
void MenuWidget_ClampScroll(MenuWidgetNode*) {}
void Draw_SetPrimCallback(MenuWidgetNode*, int32_t) { fakes::Record("Draw_SetPrimCallback"); }
void Menu_DrawItemList(MenuWidgetNode*) {}
void Menu_DrawItemLabel(MenuWidgetNode*) {}
void Menu_DrawActionOptionList(MenuWidgetNode*) {}
int32_t Menu_ConfirmDialogHandler(MenuWidgetNode*, uint32_t) { return 1; }
