// Least body of the title screen until it is written: the title starts a new
// game at once.
#include "lumo/standin.h"
#include "menu/title_scene.h"

LUMO_STANDIN int MenuCard_RunListScreen() { return 1; }
