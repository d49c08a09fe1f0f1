// The costume rules switch and its service.
#include "vn_costume_rules.h"

#include "host/vn_mod_menu.h"
#include "host/vn_services.h"

namespace {
// The menu toggle is given its address and vn_rules_active reads it on each call.
int s_rules = 1;
const VnCostumeRulesApi kApi = {vn_rules_active};
}  // namespace

int vn_rules_active() { return s_rules; }

int vn_costume_rules_register(const char* mod_id) {
    // Registering again switches the rules back on.
    s_rules = 1;
    vn_menu_begin("Economy");
    vn_menu_register_toggle(nullptr, "Costume unlock rules",
                            "On: costumes must be bought with Junk. Off: all can be worn. Bought ones stay yours.",
                            &s_rules, nullptr);
    vn_menu_begin(nullptr);
    // Any nonzero publish result comes back as -1.
    return vn_service_publish("costume_rules", 1, &kApi, mod_id) == 0 ? 0 : -1;
}
