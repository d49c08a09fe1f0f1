// Least bodies of the menu services until menus are written: no menu.
#include "battle/battle.h"
#include "lumo/standin.h"
#include "menu/menu.h"
#include "menu/status_panels.h"

LUMO_STANDIN void Menu_OpenSaveLoadEntryPoint(int32_t) {}

// The window outlines: their shapes are the game's data, which is not known
// here, so the panels keep plain rectangles.
LUMO_STANDIN uint8_t* g_MenuStatusPanelPoints;
LUMO_STANDIN uint8_t* g_MenuStatsListPanelPoints;
LUMO_STANDIN uint8_t* g_MenuBlendColorPanelPoints;
LUMO_STANDIN uint8_t* g_MenuExpReviewPanelPoints;
LUMO_STANDIN uint8_t* g_MenuLevelUpPanelPoints;
