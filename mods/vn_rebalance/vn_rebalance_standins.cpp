// Least bodies of the rebalance mod's start until it is written: it starts
// and registers nothing.
#include "host/vn_mods.h"
#include "lumo/standin.h"

LUMO_STANDIN int rebalance_init(void) { return 0; }
LUMO_STANDIN void rebalance_shutdown(void) {}
