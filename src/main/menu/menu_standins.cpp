// Least bodies of the menu services until menus are written: no menu.
#include "battle/battle.h"
#include "lumo/standin.h"
#include "menu/menu.h"
#include "menu/name_entry.h"
#include "menu/status_panels.h"

// The window outlines: their shapes are the game's data, which is not known
// here, so the panels keep plain rectangles.
LUMO_STANDIN uint8_t* g_MenuStatusPanelPoints;
LUMO_STANDIN uint8_t* g_MenuStatsListPanelPoints;
LUMO_STANDIN uint8_t* g_MenuBlendColorPanelPoints;
LUMO_STANDIN uint8_t* g_MenuExpReviewPanelPoints;
LUMO_STANDIN uint8_t* g_MenuLevelUpPanelPoints;
LUMO_STANDIN uint8_t* g_MenuRenamePanelPointsWindow0;
LUMO_STANDIN uint8_t* g_MenuRenamePreviewPanelPoints;
