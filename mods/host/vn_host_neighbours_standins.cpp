// Least bodies of the host facilities the start sequence calls, until each is
// written: nothing stored, nothing installed, everything available.
#include "lumo/standin.h"
#include "vn_host_neighbours.h"

LUMO_STANDIN void vn_inventory_api_install() {}
LUMO_STANDIN void vn_shop_api_install() {}
LUMO_STANDIN void vn_equip_sync_init() {}
LUMO_STANDIN int vn_save_crash_describe(char* out, size_t size) {
    (void)out;
    (void)size;
    return 0;
}
