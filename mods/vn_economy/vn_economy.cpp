// The economy mod's start: the store of the playstyle state, the Economy
// page, the Junk wallet with its loot hooks, the bag's Junk counter, the
// costume rules and the Smoke Grenade.
#include "host/vn_mods.h"
#include "vn_costume_rules.h"
#include "vn_econ_menu.h"
#include "vn_econ_store.h"
#include "vn_junk_counter.h"
#include "vn_smoke.h"
#include "vn_loot.h"

namespace {
constexpr const char* kModId = "vn_economy";
}  // namespace

int economy_init(void) {
    vn_econ_store_register(kModId);
    vn_econ_menu_register(kModId);
    vn_loot_register(kModId);
    vn_junk_counter_register(kModId);
    vn_costume_rules_register(kModId);
    vn_smoke_register(kModId);
    return 0;
}
