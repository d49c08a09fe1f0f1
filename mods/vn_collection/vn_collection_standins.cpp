// Least bodies of the collection mod's start until it is written: it starts
// and registers nothing.
#include "host/vn_mods.h"
#include "lumo/standin.h"

LUMO_STANDIN int collection_init(void) { return 0; }
LUMO_STANDIN void collection_shutdown(void) {}
