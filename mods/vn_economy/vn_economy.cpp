// The economy mod's start: the store of the playstyle state, the Junk
// wallet with its loot hooks, and the costume rules.
#include "host/vn_mods.h"
#include "vn_costume_rules.h"
#include "vn_econ_store.h"
#include "vn_loot.h"

namespace {
constexpr const char* kModId = "vn_economy";
}  // namespace

int economy_init(void) {
    vn_econ_store_register(kModId);
    vn_loot_register(kModId);
    vn_costume_rules_register(kModId);
    return 0;
}
