// The host's eight service tables, in the order the host publishes them.
#include "vn_host_tables.h"
#include "vn_profile_transactions.h"

#include <cstring>

namespace {

// The values are matched to the struct's members by position, so a new operation goes last here
// and in the struct alike. The size comes from sizeof and grows with the struct.
const VnProfileTransactionsApi kProfileTransactions = {
    sizeof(VnProfileTransactionsApi), vn_profile_transactions_add, vn_profile_transactions_pending,
    vn_profile_transactions_buy};

const VnContentRegistryApi kContentRegistry = {sizeof(VnContentRegistryApi), vn_content_register, vn_content_find,
                                               vn_content_count, vn_content_at, vn_content_preview};

const VnInventoryActionsApi kInventoryActions = {sizeof(VnInventoryActionsApi), vn_inventory_grant,
                                                 vn_inventory_inspect, vn_inventory_destroy, vn_inventory_adopt};

const VnEquipmentEffectsApi kEquipmentEffects = {sizeof(VnEquipmentEffectsApi), vn_effect_register,
                                                 vn_effect_find,
                                                 vn_effect_count,
                                                 vn_effect_at,
                                                 vn_equipment_effect_apply,
                                                 vn_equipment_effect_remove};

const VnEquipmentGuardApi kEquipmentGuard = {sizeof(VnEquipmentGuardApi), vn_mod_equipment_record_guard};

// find and visible have one and the same signature, so swapping those two entries would still
// compile and quietly answer the wrong question.
const VnCatalogEntriesApi kCatalogEntries = {sizeof(VnCatalogEntriesApi), vn_catalog_entry_register,
                                             vn_catalog_entry_find,       vn_catalog_entry_count,
                                             vn_catalog_entry_at,         vn_catalog_entry_visible,
                                             vn_catalog_entry_state,      vn_catalog_entry_discover};

const VnEconomyShopApi kEconomyShop = {sizeof(VnEconomyShopApi), vn_shop_offer_register, vn_shop_offer_find,
                                       vn_shop_offer_count,      vn_shop_offer_at,       vn_economy_shop_quote,
                                       vn_economy_shop_buy};

const VnEconomyPolicyApi kEconomyPolicy = {sizeof(VnEconomyPolicyApi), vn_economy_policy_register,
                                           vn_economy_policy_find,     vn_economy_policy_count,
                                           vn_economy_policy_at,       vn_economy_policy_preview};

// The eight tables have different types, so api drops the type; whoever gets the pointer casts it
// to the struct that belongs to the name.
struct Entry {
    const char* name;
    const void* api;
};

const Entry kTables[] = {
    {"profile_transactions", &kProfileTransactions},
    {"content_registry", &kContentRegistry},
    {"inventory_actions", &kInventoryActions},
    {"equipment_effects", &kEquipmentEffects},
    {"equipment_guard", &kEquipmentGuard},
    {"catalog_entries", &kCatalogEntries},
    {"economy_shop", &kEconomyShop},
    {"economy_policy", &kEconomyPolicy},
};

}  // namespace

// Compares the whole name, case included: "economy_shop" matches the seventh entry and gives
// &kEconomyShop, while "Economy_Shop" gives NULL. The tables are constants of static lifetime, so
// a returned pointer can be kept until the program ends and must not be freed.
const void* vn_host_service_api(const char* name) {
    // strcmp may not be given a null pointer, so a NULL name is answered like an unknown one.
    if (!name) return nullptr;
    for (const Entry& e : kTables)
        if (std::strcmp(e.name, name) == 0) return e.api;
    return nullptr;
}
