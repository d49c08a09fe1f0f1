// The item pick (one list of weapons or armour chosen for a stat item, a
// name, a new modification slot, a tool transfer or bonus points), the tool
// screen behind it (move an item's stats or one modification onto another
// item of its group, spending a tool) and the bonus-point screens (spend
// points 100 at a time on an item's stats or on the two energy stats).
//
// Menu_StepInventoryRoot (mask, source, item) is declared in menu/menu.h; its
// modes are the flags of menu/input_queue.h that the opener sets:
// g_MenuLayoutLocked (tool mode), g_MenuItemUseMode (bonus points),
// g_MenuItemRenameMode (naming pick, source -2), g_MenuItemDiscardMode
// (slot-adding pick, source -3).
#pragma once

#include <cstdint>

#include "battle/battle.h"
#include "menu/menu.h"

// ---- Descriptor ids ----
inline constexpr int32_t kMenuPickListChoice = 54;   // panel and list: bag or storage (storage screens)
inline constexpr int32_t kMenuPickPanel = 13;        // panel and list (16 in bonus-point mode)
inline constexpr int32_t kMenuPickBonusList = 16;
inline constexpr int32_t kMenuPickModsPanel = 11;    // panel and list: the item's modifications
inline constexpr int32_t kMenuPickStatsPanel = 15;   // the item's stats
inline constexpr int32_t kMenuPickStatsList = 29;    // its stats as a list (bonus-point mode)
inline constexpr int32_t kMenuToolCountsPanel = 47;
inline constexpr int32_t kMenuEnergyStatsPanel = 48; // panel and list: the two energy stats
inline constexpr int32_t kMenuDestStatsPanel = 10;   // the destination's stats
inline constexpr int32_t kMenuDestStatsCell = 28;
inline constexpr int32_t kMenuDestModsPanel = 11;    // the destination's modifications
inline constexpr int32_t kMenuToolChoicePanel = 44;
inline constexpr int32_t kMenuTransferQuestionPanel = 4;
inline constexpr int32_t kMenuCannotTransferPanel = 40;
inline constexpr int32_t kMenuSpendPointsPanel = 9;

// ---- Kind masks of the pick ----
inline constexpr uint32_t kMenuPickToolMask = 830;    // kinds 1 to 5, 8, 9
inline constexpr uint32_t kMenuPickBonusMask = 894;   // kinds 1 to 6, 8, 9
inline constexpr uint32_t kMenuPickArmourMask = 512;
inline constexpr int32_t kMenuPickSourceRename = -2;
inline constexpr int32_t kMenuPickSourceAddSlot = -3;

// ---- Tools ----
inline constexpr int32_t kMenuToolKinds = 4;          // 0, 1 in the bag; 2, 3 in the workshop storage
inline constexpr int32_t kMenuToolUnlimited = 999;
inline constexpr int32_t kMenuBonusStep = 100;        // points a step costs
inline constexpr int32_t kMenuEnergyStatFirst = 5;    // stats 5 and 6
inline constexpr int32_t kMenuEnergyStatLast = 6;

// ---- State ----
extern int32_t g_MenuSourceItemSlot;      // the stat item being applied, -1 none
extern int32_t g_MenuSourceItemList;      // its list (0 bag, 1 the override list)
extern int32_t g_MenuStatItemStatIndex;   // which stat it raises (3 none)
extern int32_t g_MenuStatItemAmount;      // by how much
extern int32_t g_StatBaseTable[kMenuToolKinds];  // tools left (999 unlimited)
extern int32_t g_MenuSelectedItemIndex;   // the tool chosen, 0 to 3
extern int32_t g_MenuSelectedItemList;    // the selection moved from (0 source, 1 destination)
extern int32_t g_MenuSelectedItemSlot;    // its modification, -1 the stats
extern int32_t g_BonusPointSpendStat;     // 0 to 2 an item stat, 5 or 6 an energy stat
extern int32_t g_BonusPointSpendWorkingValue;  // points left while the dialog is open
extern int32_t g_BonusPointSpendCurrentValue;  // the energy stat's value in the dialog
extern ItemDataRecord g_BonusPointSpendItemCopy;            // the item being raised
extern ItemDataRecord g_MenuItemUseSelectedItemSnapshot;    // the item when it was chosen
// g_BonusPointDisplayValue and g_MenuBonusStatWorkspace: menu/menu.h;
// g_MenuSpendArrowDirection: menu/storage_screens.h.

// ---- The pick ----
// Menu_StepInventoryRoot: menu/menu.h.
void Menu_AlignEquipPanels();
void Menu_SetEquipPanelsCursorY();
int32_t Menu_ItemListInputHandler(MenuWidgetNode* panel, uint32_t events);      // panel 13
int32_t Menu_InventoryPageNavHandler(MenuWidgetNode* panel, uint32_t events);   // panel 54
void Menu_DrawBattleCommandList(MenuWidgetNode* list);
void Menu_DrawBattleCommandItem(int32_t row);
void Menu_StepEquipSlotSelect2(MenuWidgetNode* panel);                          // panel 15
void Menu_DrawEmptyList(MenuWidgetNode* list);
void Menu_ItemUseAction(MenuWidgetNode* panel, int32_t yes);
// The stats of a candidate after stat item (stat, amount): the chosen one
// min(bonus + amount, 999), the others min(bonus, 999); stat 3 raises none.
int32_t Menu_StatItemBonusAfter(int32_t bonus, int32_t stat, int32_t chosen, int32_t amount);

// ---- The tool screen ----
int32_t Menu_GetStatBaseValue(int32_t tool);
// Counts the tools into g_StatBaseTable.
void Menu_CountTools();
void Menu_DrawItemDetailPanel(MenuWidgetNode* panel);                           // panel 47
void Menu_CreateItemActionSubmenu();
void Menu_ConfigureScreen();
void Menu_CreateItemDetailView(MenuWidgetNode* parent);
void Menu_CreateEquipStatsPanel(MenuWidgetNode* parent);
void Menu_OpenItemList();
void Menu_CreateItemList();
int32_t Menu_InventoryItemHandler(MenuWidgetNode* panel, uint32_t events);      // panel 44
int32_t Menu_StepSkillSelect(MenuWidgetNode* panel, uint32_t events);           // panel 4
int32_t Menu_EquipStatsInputHandler(MenuWidgetNode* panel, uint32_t events);    // panel 10
int32_t Menu_DetailViewInput(MenuWidgetNode* panel, uint32_t events);           // panel 11
int32_t Menu_InventoryNavigate(MenuWidgetNode* list, MenuWidgetNode* other, uint32_t events);
void Menu_InitCategoryTabs();
void Menu_DrawEquipStats(MenuWidgetNode* panel);
void Menu_DrawEquipScreenHeader(MenuWidgetNode* panel);
void Menu_DrawScreenModeList(MenuWidgetNode* list);
void Menu_DrawScreenModeItem(int32_t row);
void Menu_DrawItemActionSubmenu(MenuWidgetNode* panel);
void Menu_DrawItemListHeader(MenuWidgetNode* panel);
void Menu_DrawNotificationDialogContent(MenuWidgetNode* list);
void Menu_DrawNotificationItem(int32_t row);
// Whether moving with `tool` goes on to the question for a move of
// status `status` whose modification code is `code` (tool picked without
// the choice list).
bool Menu_ToolMoveAsks(int32_t status, int32_t tool, int32_t code);
// The sprite of the cannot-transfer header for the equipped armour (null:
// none equipped).
int32_t Menu_CannotTransferSprite(const ItemDataRecord* armour);
// Called by the weapon and armour screens' handlers while tool mode is on.
void Menu_ToolDestinationChosen();
void Menu_ToolDestinationCancelled();

// ---- Bonus points ----
void Menu_OpenBonusPointSpendDialog(MenuWidgetNode* parent, int32_t stat);
int32_t Menu_SpendBonusPoints(MenuWidgetNode* panel, uint32_t events);        // panel 9
int32_t Menu_StatSlotInputHandler(MenuWidgetNode* panel, uint32_t events);    // panel 48
int32_t Menu_BonusPointCancelHandler(MenuWidgetNode* panel, uint32_t events); // panel 15
void Menu_ExitBonusPointAllocation();
void Menu_DrawBonusPointSpendPanel(MenuWidgetNode* panel);
void Menu_DrawVorlaneAbilityList(MenuWidgetNode* list);
void Menu_DrawVorlaneAbilityItem(int32_t row);
// Loads the stats workspace and the points shown from the game record.
void Menu_LoadBonusWorkspace();
// Writes the workspace's stat values and the points left into the record.
void Menu_StoreBonusWorkspace();
