// Least bodies of the quality of life mod's start until it is written: it starts
// and registers nothing.
#include "host/vn_mods.h"
#include "lumo/standin.h"

LUMO_STANDIN int qol_init(void) { return 0; }
LUMO_STANDIN void vn_inventory_menu_shutdown(void) {}
