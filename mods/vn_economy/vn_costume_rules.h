// Whether costumes must be bought with Junk: the service "costume_rules",
// read by the wardrobe mod.
#pragma once

struct VnCostumeRulesApi {
    int (*active)();
};

int vn_costume_rules_register(const char* mod_id);
int vn_rules_active();
