// Least bodies of the Language packs mod's start until it is written: it starts
// and registers nothing.
#include "host/vn_mods.h"
#include "lumo/standin.h"

LUMO_STANDIN int lang_init(void) { return 0; }
LUMO_STANDIN void lang_shutdown(void) {}
