// Least bodies of the menu screens', the card manager's and the item code's
// services that the menu frame and the menu reset call, until those are
// written: no screen flag set, no swap pending, no card dialog, no result.
#include "lumo/standin.h"
#include "menu/input_queue.h"

LUMO_STANDIN int32_t g_MenuItemSelectFlag;
LUMO_STANDIN int32_t g_MenuItemRenameMode;
LUMO_STANDIN int32_t g_MenuLayoutLocked;
LUMO_STANDIN int32_t g_MenuItemDiscardMode;
LUMO_STANDIN int32_t g_MenuItemUseMode;
LUMO_STANDIN int32_t g_MenuCardConfirmPending;
LUMO_STANDIN int32_t g_MenuActionSubmenuOpen;
LUMO_STANDIN int32_t g_MenuEquipMode;

LUMO_STANDIN void Menu_ProcessSwapReturnIfPending() {}
LUMO_STANDIN int32_t g_MemCardDialogState;
LUMO_STANDIN void MemCard_DelayedCallback() {}
LUMO_STANDIN void MemCard_UpdateSavePolling() {}
LUMO_STANDIN void MemCard_ClearDelayedCallback() {}

LUMO_STANDIN int32_t g_MenuCommandResult;
LUMO_STANDIN void Menu_ClearCommandResult() { g_MenuCommandResult = 0; }
LUMO_STANDIN int32_t Menu_GetCommandResult() { return g_MenuCommandResult; }
LUMO_STANDIN int32_t Menu_GetActiveMode() { return 0; }
LUMO_STANDIN void BattleCmd_ResetTableCursor() {}
LUMO_STANDIN void Save_InitMetadataState() {}
LUMO_STANDIN void Inv_ApplyArmorModifiers() {}
