// Least body of the hook dispatch until the mod host is written: no mods.
#include "lumo/standin.h"
#include "vn_hooks.h"

LUMO_STANDIN int vn_hook_dispatch(int32_t, void*) { return 0; }
