// Least bodies of the wardrobe mod's start until it is written: it starts
// and registers nothing.
#include "host/vn_mods.h"
#include "lumo/standin.h"

LUMO_STANDIN int wardrobe_init(void) { return 0; }
LUMO_STANDIN void wardrobe_shutdown(void) {}
