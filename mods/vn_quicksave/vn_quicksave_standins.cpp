// Least bodies of the Quick save mod's start until it is written: it starts
// and registers nothing.
#include "host/vn_mods.h"
#include "lumo/standin.h"

LUMO_STANDIN int quicksave_init(void) { return 0; }
