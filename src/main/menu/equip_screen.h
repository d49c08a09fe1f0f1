// Item rows, the bag screen, the input handler every bag-like list shares,
// the item action submenu and the labelled yes/no dialogs other screens open.
#pragma once

#include <cstdint>

#include "menu/menu.h"

struct ItemDataRecord;

// ---- Descriptor ids ----
inline constexpr int32_t kMenuBagPanel = 1;               // panel and two-column list
inline constexpr int32_t kMenuItemActionPanel = 2;        // contexts 0 and 1
inline constexpr int32_t kMenuItemActionShortPanel = 3;   // context 2
inline constexpr int32_t kMenuBagHeaderPanel = 27;
inline constexpr int32_t kMenuLabelDialogPanel = 41;      // discard dialog; 41 + n for other labels
inline constexpr int32_t kMenuLabelDialogRestorePanel = 42;

// ---- Item action submenu ----
inline constexpr int32_t kMenuItemActionUse = 0;
inline constexpr int32_t kMenuItemActionMove = 1;
inline constexpr int32_t kMenuItemActionDetails = 2;
inline constexpr int32_t kMenuItemActionCombine = 3;
inline constexpr int32_t kMenuItemActionNone = -1;
// Three actions per context (0 kind 10, 1 other kinds, 2 kinds 8, 9, 12-15),
// looked up as context x 3 + row; an action is also its label's system text.
extern const int8_t g_MenuItemActionStateTable[9];

// ---- State ----
extern int32_t g_MenuActiveItemList;       // 0 the bag, 1 the other list
extern int32_t g_MenuActiveItemSlot;
extern int32_t g_MenuItemActionContext;    // 0, 1, 2
extern int32_t g_MenuItemActionDisabled;   // combine unavailable
extern int32_t g_MenuActionSubmenuOpen;    // full-bag mode
extern int32_t g_MenuEquipMode;            // 0 plain bag, 1 and 2 the storage screens
extern int32_t g_MenuEquipSwapSource;      // remembered bag cursor: (scroll << 8 | cell) + 1, 0 none

// ---- Labelled dialogs ----
inline constexpr int32_t kMenuItemLabelBytes = 64;
inline constexpr int32_t kMenuItemLabelPanels = 4;        // label panels 41 .. 44
extern uint8_t g_MenuItemLabelBuffer[kMenuItemLabelPanels][kMenuItemLabelBytes];
extern int32_t g_MenuItemPrimListHandles[kMenuItemLabelPanels];  // second-line system text, 0 none
extern int32_t g_MenuActionTextBase;       // the yes/no rows' first system text (5)
// g_MenuConfirmCallback (panel, yes) is declared in menu/save_screens.h.

// ---- Rows ----
void Menu_DrawSlotRow(const ItemDataRecord* record, const uint8_t* name);
void Menu_DrawActiveListSlot(int32_t slot);
void Menu_CursorRenderData(const ItemDataRecord* record);
void Menu_DrawArmorItemDetail(int32_t slot);
void Menu_DrawWeaponComparisonPanel();

// ---- Bag ----
void Menu_CreateEquipScreen(MenuWidgetNode* parent);
void Menu_DrawAmmoTypeHeader(MenuWidgetNode* panel);
void Menu_DrawSelectableEquipSlotList(MenuWidgetNode* list);
void Menu_DrawSelectableEquipSlotRow(int32_t slot);
int32_t Menu_InventoryInputHandler(MenuWidgetNode* panel, uint32_t events);
// The bag's refreshItems: the selectable mask again after a mark is dropped.
void Menu_RebuildSelectableMask();

// ---- Item action submenu ----
void Menu_OpenItemActionSubmenu(MenuWidgetNode* list, int32_t listId, int32_t slot);
void Menu_DrawContextActionList(MenuWidgetNode* list);
void Menu_ContextPick(int32_t row);
int32_t Menu_StepEquipScreen(MenuWidgetNode* panel, uint32_t events);

// ---- Dialogs ----
void Menu_StepItemDetailPanel();
int32_t Menu_ConfirmDialogHandler(MenuWidgetNode* panel, uint32_t events);
void Menu_OnItemDiscardConfirm(MenuWidgetNode* panel, int32_t yes);
void Menu_CloseActionSubmenu(int32_t n);
void Menu_DrawItemLabel(MenuWidgetNode* panel);
void Menu_DrawActionOptionList(MenuWidgetNode* list);
void Menu_DrawActionOptionRow(int32_t row);
// Copies `name` then system text `suffix` (negative: none) into label panel
// `n`'s buffer, whole letters only while they fit, always ending in 0xFF.
void Menu_SetItemLabel(int32_t n, const uint8_t* name, int32_t suffix);

// ---- Services of the storage, combine and full-bag screens the bag calls ----
// Starts a combine with the active-list entry `slot` as its source.
void Menu_OnInventoryItemConfirm(int32_t slot);
// The combine panel on `parent`, for the source and target chosen.
void Menu_CreateAmmoSpendPanel(MenuWidgetNode* parent);
// The item waiting to go into a full bag.
extern int32_t g_IlkaFullInvHold;

// ---- Found-items list ----
int32_t Menu_GetBattleCount();
int32_t Menu_GetBattleCountEntry(int32_t i);

// ---- Letter grid of name entry ----
void Menu_DrawItemIconList(MenuWidgetNode* list);
void Menu_DrawItemIcon(int32_t cell);
