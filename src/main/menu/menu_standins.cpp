// Least bodies of the menu services until menus are written: no menu.
#include "battle/battle.h"
#include "lumo/standin.h"
#include "menu/menu.h"
#include "menu/status_panels.h"

LUMO_STANDIN void Menu_OpenSaveLoadEntryPoint(int32_t) {}

LUMO_STANDIN int32_t g_MenuPendingTotalExp;
LUMO_STANDIN int32_t g_MenuExpAllocTarget;
LUMO_STANDIN int32_t g_MenuExpReviewLevel;
LUMO_STANDIN int32_t g_MenuLevelDisplayValue;
LUMO_STANDIN int32_t g_MenuLevelDisplayTarget;
LUMO_STANDIN int32_t g_MenuHpMaxDisplayValue;
LUMO_STANDIN int32_t g_MenuHpMaxDisplayTarget;
LUMO_STANDIN int32_t g_BonusPointDisplayValue;
LUMO_STANDIN int32_t g_MenuBonusPointDisplayTarget;
LUMO_STANDIN int32_t g_MenuBonusStatWorkspace[kMenuBonusStatWorkspaceWords];
LUMO_STANDIN int32_t g_BonusPointBarAnimStep;
LUMO_STANDIN int32_t g_BonusPointBarAnimProgress;
LUMO_STANDIN int32_t g_MenuExpReviewPanelPoints;
LUMO_STANDIN void Menu_DrawExpReviewPanel(MenuWidgetNode*) {}
LUMO_STANDIN int32_t Menu_ConfirmExpAllocation(MenuWidgetNode*, uint32_t) { return 0; }

// The top menu's window outlines: their shapes are the game's data, which
// is not known here, so the panels keep plain rectangles.
LUMO_STANDIN uint8_t* g_MenuStatusPanelPoints;
LUMO_STANDIN uint8_t* g_MenuStatsListPanelPoints;
LUMO_STANDIN uint8_t* g_MenuBlendColorPanelPoints;
