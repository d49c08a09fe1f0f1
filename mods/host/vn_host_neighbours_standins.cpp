// Least bodies of the host facilities the start sequence calls, until each is
// written: nothing stored, nothing installed, everything available.
#include <cstring>

#include "lumo/standin.h"
#include "vn_host_neighbours.h"

LUMO_STANDIN void vn_main_menu_init() {}
LUMO_STANDIN void vn_inventory_api_install() {}
LUMO_STANDIN void vn_shop_api_install() {}
LUMO_STANDIN void vn_equip_sync_init() {}
LUMO_STANDIN int vn_inventory_snapshot_ledger(const uint8_t* native, uint32_t n, uint8_t* out, uint32_t out_size) {
    (void)native;
    (void)n;
    if (!out || out_size != 2048) return -1;
    std::memset(out, 0, out_size);
    return 0;
}
