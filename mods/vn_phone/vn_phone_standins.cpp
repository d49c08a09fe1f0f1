// Least bodies of the Phone Calls mod's start until it is written: it starts
// and registers nothing.
#include "host/vn_mods.h"
#include "lumo/standin.h"

LUMO_STANDIN int vn_phone_init(void) { return 0; }
