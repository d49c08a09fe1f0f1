// The screens that move items between lists: the two storage screens beside
// the bag, the storage choice, the arrange (sort) lists, the combine panel
// that moves rounds between an ammunition item and a gun, the found-items
// screen after a battle or a pickup, and the full-bag screen that makes the
// player give something up to take a new item.
#pragma once

#include <cstdint>

#include "menu/menu.h"

// ---- Descriptor ids ----
inline constexpr int32_t kMenuFullBagHeaderPanel = 27;
inline constexpr int32_t kMenuFoundItemsMenuPanel = 12;
inline constexpr int32_t kMenuFoundItemsPanel = 13;
inline constexpr int32_t kMenuFoundItemsBagPanel = 14;
inline constexpr int32_t kMenuStorageMenuPanel = 50;
inline constexpr int32_t kMenuStorageBagPanel = 51;
inline constexpr int32_t kMenuStoragePanel = 52;
inline constexpr int32_t kMenuArrangePanel = 58;        // + mode: 58 the bag, 59 a storage screen
inline constexpr int32_t kMenuArrangeByTypePanel = 59;
inline constexpr int32_t kMenuArrangeByStatPanel = 60;
inline constexpr int32_t kMenuCombinePanel = 62;
inline constexpr int32_t kMenuStorageChoicePanel = 64;

// ---- Storage screens ----
inline constexpr int32_t kMenuStorageScreenFirst = 1;   // bag kinds 0xF400 against the workshop storage
inline constexpr int32_t kMenuStorageScreenSecond = 2;  // bag kinds 0x3803FE against the special storage
inline constexpr int32_t kMenuStorageExitRow = 4;       // the second screen's fifth row; the first's third
inline constexpr int32_t kMenuStorageGlyphStride = 8;

// g_MenuEquipMode and g_MenuEquipSwapSource: menu/equip_screen.h.
extern int32_t g_MenuEquipSwapItem;         // the item taken out of the remembered bag slot
extern int32_t g_MenuEquipSwapSkipRestore;  // back to the bag next frame without putting it back
extern int32_t g_MenuInventoryViewMode;     // arrange rows: 0 the bag, 1 and 2 the storage screens

// Row sprites.
extern const int8_t g_MenuModSlotIconIndexOffsetByView[3];
extern const uint8_t g_MenuModSlotFirstGlyphs[7];
extern const uint8_t g_MenuModSlotSecondGlyphs[7];
extern const uint8_t g_MenuModSlotThirdGlyphs[3];
extern const uint8_t g_MenuSortToggleGlyphs[2];
extern const uint8_t g_MenuEquipSlotGlyphs[2 * kMenuStorageGlyphStride];

// Combine: the source's list (0 the bag, 1 the other list) and the arrow.
// The source and target entries and the target's list are
// g_InvSelectedItemIndex, g_InvSwapTargetIndex and g_InvSwapSourceList
// (item/item_actions.h).
extern int32_t g_InvAmmoSpendActiveList;
extern int32_t g_MenuSpendArrowDirection;  // 0 down, 1 up

// ---- Storage screens ----
// Menu_OpenEquipScreen (mode) is declared in menu/menu.h: mode 0 the first
// storage screen, any other the second.
void Menu_ReopenEquipScreen();
int32_t Menu_StepInventoryCategory(MenuWidgetNode* panel, uint32_t events);
void Menu_DrawEquipListContainer(MenuWidgetNode* list);
void Menu_DrawEquipSlotListItem(int32_t row);
void Menu_DrawArmorListContainer(MenuWidgetNode* list);
void Menu_DrawArmorListItem(int32_t row);
void Menu_DrawWeaponList(MenuWidgetNode* list);
void Menu_DrawInventoryItemRow(int32_t row);
void Menu_DrawArmorList(MenuWidgetNode* list);
void Menu_DrawArmorItemRow(int32_t row);

// ---- Storage choice ----
// Menu_OpenSkillSelectionView () is declared in menu/menu.h.
int32_t Menu_HandleIlkaInventorySelectionInput(MenuWidgetNode* panel, uint32_t events);
void Menu_DrawSkillSelectionList(MenuWidgetNode* list);
void Menu_DrawSkillItem(int32_t row);

// ---- Back to the bag ----
void Menu_OpenInventoryScreen();
// Runs a return the skip flag asked for, on the frame after; 1 when it ran.
int Menu_ProcessSwapReturnIfPending();
// Menu_SetSwapReturnFlag () is declared in menu/menu.h.

// ---- Full bag ----
// 1 when the bag was already open (nothing done), else 0.
int Menu_OpenEquipSlotSwap(int32_t item);

// ---- Arrange ----
void Menu_CreateInvSwapView(MenuWidgetNode* parent, int32_t mode);
void Menu_CreateEquipInfoPanel(MenuWidgetNode* parent, int32_t row);
void Menu_OpenInventoryOrSwapView(int32_t showList);
int32_t Menu_EquipOptionsInputHandler(MenuWidgetNode* panel, uint32_t events);
void Menu_DrawEquipOptionsList(MenuWidgetNode* list);
void Menu_DrawWeaponModSlots(int32_t row);
int32_t Menu_EquipGridHandler(MenuWidgetNode* panel, uint32_t events);
void Menu_DrawEquipSortToggleList(MenuWidgetNode* list);
void Menu_DrawEquipSortToggleRow(int32_t row);
int32_t Menu_EquipSelectInput(MenuWidgetNode* panel, uint32_t events);
void Menu_DrawEquipInfoOptionList(MenuWidgetNode* list);
void Menu_DrawEquipInfoOptionRow(int32_t row);

// ---- Combine ----
// Menu_OnInventoryItemConfirm and Menu_CreateAmmoSpendPanel: menu/equip_screen.h.
int32_t Menu_AmmoSpendInputHandler(MenuWidgetNode* panel, uint32_t events);
void Menu_DrawAmmoSpendPanel(MenuWidgetNode* panel);

// ---- Found items ----
void Menu_StepSaveLoadScreen();
int32_t Menu_SaveLoadNavigate(MenuWidgetNode* panel, uint32_t events);
void Menu_DrawArmorSelectionList(MenuWidgetNode* list);
void Menu_DrawArmorEquipItem(int32_t row);
// The bag row the found-items screen scrolls to for `count` found items:
// the last slot of the first run of `count` empty slots, else the first
// empty slot + 7; -1 when the bag has no empty slot.
int32_t Menu_FoundItemsBagRow(int32_t count);
