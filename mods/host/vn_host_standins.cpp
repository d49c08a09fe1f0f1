// Least bodies of the mod host's neighbours until they are written.
#include "lumo/standin.h"
#include "vn_host.h"

LUMO_STANDIN void vn_mod_panel_set_open_binding(int, int) {}
