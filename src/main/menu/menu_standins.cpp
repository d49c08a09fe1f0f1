// Least bodies of the menu services until menus are written: no movie, no menu.
#include "lumo/standin.h"
#include "menu/menu.h"

LUMO_STANDIN MenuWidgetNode* g_MenuWidgetCurrentNode;

LUMO_STANDIN bool MenuCardFirst_StepVideo() { return false; }
LUMO_STANDIN void MenuCardFirst_ResetDisplayState() {}
LUMO_STANDIN void MenuCardFirst_StopVideo() {}
LUMO_STANDIN void Menu_DrawSaveBg() {}
LUMO_STANDIN void Menu_FullInit() {}
