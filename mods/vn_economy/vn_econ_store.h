// The economy state of the current save, kept as the companion-file section
// "vn_economy/policy": cleared at a new game, decoded at every load (a
// damaged section is kept unchanged and refuses changes), changed by the
// settings page's apply and by the rewards mod's commit after each battle.
#pragma once

#include <cstdint>

#include "vn_econ_config.h"

enum VnEconStoreStatus : int {
    VN_ECON_STORE_READY = 0,
    VN_ECON_STORE_DAMAGED = 1,
    VN_ECON_STORE_UNSUPPORTED = 2,
};

int vn_econ_store_register(const char* mod_id);
// The stored configuration while its engine is 1, else null.
const VnEconConfig* vn_econ_store_active();
const VnEconState* vn_econ_store_state();
VnEconStoreStatus vn_econ_store_status();
VnEconResult vn_econ_store_apply(const VnEconConfig* target);
void vn_econ_store_commit(const VnEconProgress* progress);
// The section's bytes as they go into the companion file.
const uint8_t* vn_econ_store_bytes();
// Test seam: the seed of a first opt-in (null: processor clock XOR
// calendar seconds).
void vn_econ_store_set_seed_source_for_test(uint32_t (*source)());
