// Least body of the economy mod's shutdown until the Smoke Grenade is
// written: there is nothing to restore.
#include "host/vn_mods.h"
#include "lumo/standin.h"

LUMO_STANDIN void vn_smoke_shutdown(void) {}
