// Least body of the mods' recovery snapshot until it is written: always
// refused, as before the mod host has started, so room snapshots carry no
// mod data.
#include "lumo/standin.h"
#include "vn_host.h"

LUMO_STANDIN int vn_mod_snapshot_recovery(const uint8_t* record, uint32_t size, VnModRecoverySnapshot* snapshot) {
    (void)record;
    (void)size;
    (void)snapshot;
    return -1;
}
