// Least bodies of the host facilities the dispatch's own steps call, until
// each is written: nothing stored.
#include <cstdint>

#include "lumo/standin.h"
#include "vn_hook_steps.h"
#include "vn_hooks.h"

LUMO_STANDIN void vn_inventory_api_loaded() {}
LUMO_STANDIN void vn_inventory_api_before_save() {}
LUMO_STANDIN void vn_shop_api_loaded() {}
LUMO_STANDIN void vn_economy_policy_reset() {}
