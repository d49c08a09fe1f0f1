// Least bodies of the mod host's start until it is written: no mods.
#include "lumo/standin.h"
#include "vn_host.h"

LUMO_STANDIN void vn_host_init(const VnHookInit*) {}
LUMO_STANDIN void vn_mod_bind_native() {}
LUMO_STANDIN void vn_mod_panel_set_open_binding(int, int) {}
LUMO_STANDIN void vn_mod_crash_describe(char* out, size_t size, int) {
    if (out && size) out[0] = '\0';
}
