// Least bodies of the economy mod's start until it is written: it starts
// and registers nothing.
#include "host/vn_mods.h"
#include "lumo/standin.h"

LUMO_STANDIN int economy_init(void) { return 0; }
LUMO_STANDIN void vn_smoke_shutdown(void) {}
