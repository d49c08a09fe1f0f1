// Least bodies of the menu screens', the card manager's and the item code's
// services that the menu frame and the menu reset call, until those are
// written: no screen flag set, no swap pending, no card dialog, no result.
#include "lumo/standin.h"
#include "item/inventory_commands.h"
#include "menu/equip_screen.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/status_panels.h"
#include "save/save.h"

LUMO_STANDIN int32_t g_MenuItemSelectFlag;
LUMO_STANDIN int32_t g_MenuItemRenameMode;
LUMO_STANDIN int32_t g_MenuLayoutLocked;
LUMO_STANDIN int32_t g_MenuItemDiscardMode;
LUMO_STANDIN int32_t g_MenuItemUseMode;

LUMO_STANDIN void Menu_ProcessSwapReturnIfPending() {}

LUMO_STANDIN int32_t Menu_GetEquipMode() { return g_MenuEquipMode; }
LUMO_STANDIN void Menu_OpenSkillSelectionView() {}
LUMO_STANDIN void Menu_StepInventoryRoot(int32_t, int32_t, int32_t) {}

// The screens the top menu's actions open: nothing opens yet.
LUMO_STANDIN void Menu_CreateSkillActionScreen(MenuWidgetNode*) {}
LUMO_STANDIN void Menu_CreateInventoryListView(MenuWidgetNode*) {}
LUMO_STANDIN void Menu_CreateEquipItemSelectionView(MenuWidgetNode*) {}
LUMO_STANDIN void Menu_StepSkillList(MenuWidgetNode*, int32_t) {}
LUMO_STANDIN void Menu_CreateInvSwapView(MenuWidgetNode*, int32_t) {}

// The combine and the full-bag screen the bag's handler and item actions
// reach: no combine starts and no item waits.
LUMO_STANDIN void Menu_OnInventoryItemConfirm(int32_t) {}
LUMO_STANDIN void Menu_CreateAmmoSpendPanel(MenuWidgetNode*) {}
LUMO_STANDIN int32_t g_IlkaFullInvHold;

LUMO_STANDIN void Menu_InitBonusPointAllocState(int32_t) {}
LUMO_STANDIN int32_t Menu_SetSwapReturnFlag() { return 0; }

// The item screens' record whose modifications a list shows.
LUMO_STANDIN ItemDataRecord* g_MenuActionItemData;
// The storage menu's help texts come with the storage screens; until then
// every row names misc text 0.
LUMO_STANDIN uint16_t g_MenuContextHelpTextIds[kMenuStorageHelpRows];
