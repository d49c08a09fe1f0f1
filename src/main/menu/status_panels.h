// The in-game top menu (the action list chosen by the feature mask, its row
// icons and input), the status, stats and bonus-point panels shown beside it,
// and the configuration screens reached from it.
#pragma once

#include <cstdint>

#include "menu/menu.h"

// ---- Descriptor ids ----
inline constexpr int32_t kMenuTopPanel = 0;
inline constexpr int32_t kMenuStatusPanel = 18;
inline constexpr int32_t kMenuBonusPointsPanel = 24;
inline constexpr int32_t kMenuStatsPanel = 45;
inline constexpr int32_t kMenuConfigPanel = 32;
inline constexpr int32_t kMenuSoundOutputPanel = 33;
inline constexpr int32_t kMenuCursorModePanel = 35;
inline constexpr int32_t kMenuColourPanel = 46;
inline constexpr int32_t kMenuColourOptionList = 49;
inline constexpr int32_t kMenuScreenPositionPanel = 56;

// ---- Actions of the top list ----
inline constexpr int32_t kMenuActionItems = 0;
inline constexpr int32_t kMenuActionPowers = 1;
inline constexpr int32_t kMenuActionWeapons = 2;
inline constexpr int32_t kMenuActionArmour = 3;
inline constexpr int32_t kMenuActionEscape = 4;
inline constexpr int32_t kMenuActionConfiguration = 5;
inline constexpr int32_t kMenuActionArrange = 6;
inline constexpr int32_t kMenuActionTools = 7;
inline constexpr int32_t kMenuActionBonusPoints = 8;
inline constexpr int32_t kMenuActionMod = 9;  // a row after the game's rows
inline constexpr int32_t kMenuActionIconBase = 86;

inline constexpr int32_t kMenuMaskAll = 0x1FF;
inline constexpr int32_t kMenuMaskBattle = 0x1F;
inline constexpr int32_t kMenuMaskField = 0x1EF;

// The window colour's channel limits and the colour a reset gives.
inline constexpr int32_t kMenuColourChannelMin = 32;
inline constexpr int32_t kMenuColourChannelMax = 232;
inline constexpr uint32_t kMenuColourReset = 0x404040;

// ---- State ----
// g_MenuItemContextFlag (the feature mask) is declared in save/save.h.
extern int32_t g_MenuBattleStatusOverlayActive;
extern MenuWidgetNode* g_MenuActiveWidget;
extern int32_t g_MenuActionSubmenuSel;
extern uint32_t g_MenuBlendColorBackup;
extern int32_t g_MenuScreenBaseYBackup;
// Window outlines of the status, stats and window-colour panels (null: a
// plain rectangle).
extern uint8_t* g_MenuStatusPanelPoints;
extern uint8_t* g_MenuStatsListPanelPoints;
extern uint8_t* g_MenuBlendColorPanelPoints;

// ---- Mask and action walk ----
// Mask = value & 0x1FF, or every action when that is 0.
void Menu_ClampRange(int32_t value);
int32_t Menu_GetItemContextFlag();
// The mask as the current mode counts it: battle 0x1F, field 0x1EF.
int32_t Menu_GetModeItemMask();
// The action of top-list cell `cell` under `mask`: the bit position of the
// (cell + 1)-th set bit, 9 when the rows of the mask run out first.
int32_t Menu_ActionOfCell(int32_t mask, int32_t cell);

// ---- Top menu ----
MenuWidgetNode* Menu_CreateInventoryTabView();
void Menu_CreateBonusPointAllocationView();
int32_t Menu_StepItemSelectScreen(MenuWidgetNode* node, uint32_t events);
void Menu_DrawItemList(MenuWidgetNode* list);
void Menu_DrawItemSlot(int32_t cell);

// ---- Status panels ----
void Menu_DrawStatusPanel(MenuWidgetNode* node);
void Menu_DrawStatsList(MenuWidgetNode* node);
void Menu_DrawBonusPointSlotValue(MenuWidgetNode* node);
// A stat's value as the stats panel shows it: the workspace's value plus the
// share of its pending gain the bonus-point bars have reached.
int32_t Menu_StatsPanelValue(int32_t stat);
// EXP still missing to the next level, 0 at the top level and beyond.
int32_t Menu_ExpToNextLevel();

// ---- EXP review and level-up result ----
inline constexpr int32_t kMenuExpReviewPanel = 20;
inline constexpr int32_t kMenuLevelUpResultPanel = 21;
inline constexpr int32_t kMenuLevelUpBannerPanel = 22;
inline constexpr int32_t kMenuStatAllocationList = 47;
inline constexpr int32_t kMenuLevelBannerFrames = 60;  // the banner's time at each level passed
inline constexpr int32_t kMenuLevelStepFrames = 31;    // the result panel's frames per level
inline constexpr int32_t kMenuStatBarWidth = 48;
inline constexpr int32_t kMenuStatBarSettle = 4;       // frames x 2 a crossed level's bar stays full
inline constexpr int32_t kMenuExpShownMax = 999999;

// Menu_DrawExpReviewPanel and Menu_ConfirmExpAllocation are declared in
// menu/menu.h; Menu_InitBonusPointAllocState (points) too.
void Menu_CreateExpReviewView();
void Menu_CreateLevelUpResultPanel();
void Menu_CreateLevelUpBanner();
void Menu_DrawLevelUpBanner(MenuWidgetNode* node);
void Menu_InitStateTables();
void Menu_DrawBonusPointAnimFrame(MenuWidgetNode* node);
int32_t Menu_StepVorlaneScreen(MenuWidgetNode* node, uint32_t events);
void Menu_DrawStatAllocationList(MenuWidgetNode* list);
void Menu_DrawStatAllocationItem(int32_t row);
// Draws stat `stat`'s bar at the text cursor and moves its shown width one
// frame on.
void Menu_UpdateStatBarAnimation(int32_t stat);

// ---- Configuration ----
void Menu_CreateMainMenuView(MenuWidgetNode* parent);
int32_t Menu_MainMenuInputHandler(MenuWidgetNode* node, uint32_t events);
void Menu_DrawMainMenuList(MenuWidgetNode* list);
void Menu_DrawMainMenuItem(int32_t cell);

void Menu_CreateActionSubmenu(MenuWidgetNode* parent);
int32_t Menu_ActionSubmenuInputHandler(MenuWidgetNode* node, uint32_t events);
void Menu_DrawActionSubmenuList(MenuWidgetNode* list);
void Menu_DrawActionSubmenuItem(int32_t cell);
int32_t Menu_GetActionSubmenuSelection();
void Menu_SetActionSubmenuSelection(int32_t row);

void Menu_OpenCursorModeMenu(MenuWidgetNode* parent);
int32_t Menu_CursorModeInputHandler(MenuWidgetNode* node, uint32_t events);
void Menu_DrawCursorModeList(MenuWidgetNode* list);
void Menu_DrawCursorModeItem(int32_t cell);

void Menu_OpenBlendColorScreen(MenuWidgetNode* parent);
int32_t Menu_StepColorSelect(MenuWidgetNode* node, uint32_t events);
void Menu_DrawBlendColorChannelList(MenuWidgetNode* list);
void Menu_DrawBlendColorOptionList(MenuWidgetNode* list);
void Menu_DrawBlendColorChannelRow(int32_t cell);
void Menu_DrawBlendColorOptionRow(int32_t cell);
void Menu_DrawBlendColorArrows(MenuWidgetNode* node);

void Menu_OpenScreenAdjustView(MenuWidgetNode* parent);
int32_t Menu_ScreenAdjustInputHandler(MenuWidgetNode* node, uint32_t events);
void Menu_DrawScreenAdjustPanel(MenuWidgetNode* node);

// ---- Screens of the other actions (owned by the item, power, equipment,
// ---- arrange, tool and bonus-point screens) ----
void Menu_CreateEquipScreen(MenuWidgetNode* parent);
void Menu_CreateSkillActionScreen(MenuWidgetNode* parent);

// ---- Energy powers ----
inline constexpr int32_t kMenuPowersPanel = 8;
inline constexpr int32_t kMenuPowerCount = 20;
extern int32_t g_MenuSelectedSpell;  // the power being confirmed
// 1 when `power` can be used now (energy, full HP, the battle's context flag,
// the equipped weapon), after the availability hook.
int Menu_CheckItemAffordable(int32_t power);
int32_t Menu_GetItemSlotAvailability(int32_t row);  // of the packed list's row; 0 past it
int32_t Menu_SkillActionHandler(MenuWidgetNode* panel, uint32_t events);
void Menu_StepItemDetailPanel2();
void Menu_OnBattleCommandConfirm(MenuWidgetNode* panel, int32_t yes);
void Menu_DrawEquipModList(MenuWidgetNode* list);
void Menu_DrawModNameItem(int32_t row);
void Menu_CreateInventoryListView(MenuWidgetNode* parent);
void Menu_CreateEquipItemSelectionView(MenuWidgetNode* parent);
void Menu_StepSkillList(MenuWidgetNode* parent, int32_t focus);
void Menu_CreateInvSwapView(MenuWidgetNode* parent, int32_t mode);
