// The tables of the host's eight services, each beginning with its own size
// in bytes so that a user built against an older, shorter table can tell
// which operations exist. The records the operations take are their own
// facilities' (declared here only by name).
#pragma once

#include <cstdint>

#include "vn_registry.h"

// Incomplete types are enough here because the tables only pass pointers to them. Code that reads
// or fills such a record needs the header that defines it.
struct ItemDataRecord;
struct VnProfileTransactionAdapter;
struct VnContentDef;
struct VnEffectDef;
struct VnCatalogEntryDef;
struct VnShopOfferDef;
struct VnShopQuote;
struct VnEconomyPolicyDef;
struct VnPayoutContext;
struct VnPayoutResult;
struct VnInventoryInstance;

// "profile_transactions".
struct VnProfileTransactionsApi {
    // Must stay the first member of every table, as a user reads it before knowing how long the
    // table is. With 8-byte pointers buy begins at byte 24, so it exists when struct_size is at
    // least 32.
    uint32_t struct_size;
    int (*add)(const VnProfileTransactionAdapter* adapter);
    unsigned (*pending)(const char* adapter_key, const char* item_key);
    int (*buy)(const char* adapter_key, const char* item_key, unsigned bits, uint32_t price);
};

// "content_registry".
struct VnContentRegistryApi {
    uint32_t struct_size;
    VnRegResult (*add)(const char* batch, const VnContentDef* def);
    const VnContentDef* (*find)(const char* key);
    int (*count)();
    const VnContentDef* (*at)(int index);
    // Fills *out with the equipment record the content would become. A grant copies these bytes
    // into the inventory, so the caller checks the result before using them.
    VnRegResult (*preview)(const char* key, ItemDataRecord* out);
};

// "inventory_actions".
struct VnInventoryActionsApi {
    uint32_t struct_size;
    // id may be NULL when the caller does not need the new instance's number; adopt below insists
    // on one.
    VnRegResult (*grant)(const char* key, uint32_t* id);
    // Reports the state as the record looks at the time of the call, which can differ from the
    // state stored in the ledger.
    VnRegResult (*inspect)(uint32_t id, VnInventoryInstance* out);
    VnRegResult (*destroy)(uint32_t id);
    // code is an inventory list entry, not a record index: 256 stands for equipment record 0, 259
    // for record 3.
    VnRegResult (*adopt)(int code, uint32_t* id);
};

// "equipment_effects".
struct VnEquipmentEffectsApi {
    uint32_t struct_size;
    VnRegResult (*add)(const char* batch, const VnEffectDef* def);
    const VnEffectDef* (*find)(const char* key);
    int (*count)();
    const VnEffectDef* (*at)(int index);
    // slot counts from 0 and has to lie below both the record's own slot count and ten. An
    // occupied slot is a conflict and is not overwritten.
    VnRegResult (*apply)(uint32_t id, const char* effect_key, int slot);
    VnRegResult (*remove)(uint32_t id, int slot);
};

// "equipment_guard".
struct VnEquipmentGuardApi {
    uint32_t struct_size;
    // Returns 1 when the record may be edited and 0 when it may not, the reverse of the hook
    // handler's result for the same question.
    int (*record_editable)(const ItemDataRecord* record);
};

// "catalog_entries".
struct VnCatalogEntriesApi {
    uint32_t struct_size;
    VnRegResult (*add)(const char* batch, const VnCatalogEntryDef* def);
    const VnCatalogEntryDef* (*find)(const char* key);
    int (*count)();
    const VnCatalogEntryDef* (*at)(int index);
    const VnCatalogEntryDef* (*visible)(const char* key);
    VnRegResult (*state)(const char* key, uint8_t* flags);
    VnRegResult (*discover)(const char* key, int unlock);
};

// "economy_shop".
struct VnEconomyShopApi {
    uint32_t struct_size;
    VnRegResult (*add)(const char* batch, const VnShopOfferDef* def);
    const VnShopOfferDef* (*find)(const char* key);
    int (*count)();
    const VnShopOfferDef* (*at)(int index);
    VnRegResult (*quote)(const char* offer_key, VnShopQuote* out);
    // Takes the filled quote instead of an offer key, so quote has to succeed first.
    VnRegResult (*buy)(const VnShopQuote* quote, uint32_t* instance);
};

// "economy_policy".
struct VnEconomyPolicyApi {
    uint32_t struct_size;
    VnRegResult (*add)(const char* batch, const VnEconomyPolicyDef* def);
    const VnEconomyPolicyDef* (*find)(const char* key);
    // Unlike the other registries' tables, count and at both take a kind here; a loop must pass
    // the same kind to the two of them.
    int (*count)(int kind);
    const VnEconomyPolicyDef* (*at)(int kind, int index);
    VnRegResult (*preview)(const VnPayoutContext* context, VnPayoutResult* result);
};

// The sizes hold for 8-byte pointers: four bytes of size, four of padding, then eight for each
// operation, so three operations give 8 + 24 = 32. Adding an operation means raising its number
// here; inserting or reordering members keeps the sum right but breaks users built against the old
// offsets.
static_assert(sizeof(VnProfileTransactionsApi) == 32);
static_assert(sizeof(VnContentRegistryApi) == 48);
static_assert(sizeof(VnInventoryActionsApi) == 40);
static_assert(sizeof(VnEquipmentEffectsApi) == 56);
static_assert(sizeof(VnEquipmentGuardApi) == 16);
static_assert(sizeof(VnCatalogEntriesApi) == 64);
static_assert(sizeof(VnEconomyShopApi) == 56);
static_assert(sizeof(VnEconomyPolicyApi) == 48);

// The operations behind the tables, each its own facility's.

VnRegResult vn_content_register(const char* batch, const VnContentDef* def);
const VnContentDef* vn_content_find(const char* key);
int vn_content_count();
const VnContentDef* vn_content_at(int index);
VnRegResult vn_content_preview(const char* key, ItemDataRecord* out);

VnRegResult vn_inventory_grant(const char* key, uint32_t* id);
// Can be called during a battle, when grant, adopt and destroy answer with the wrong phase.
VnRegResult vn_inventory_inspect(uint32_t id, VnInventoryInstance* out);
VnRegResult vn_inventory_destroy(uint32_t id);
VnRegResult vn_inventory_adopt(int code, uint32_t* id);

VnRegResult vn_effect_register(const char* batch, const VnEffectDef* def);
const VnEffectDef* vn_effect_find(const char* key);
int vn_effect_count();
const VnEffectDef* vn_effect_at(int index);
VnRegResult vn_equipment_effect_apply(uint32_t id, const char* effect_key, int slot);
VnRegResult vn_equipment_effect_remove(uint32_t id, int slot);

// Also serves as the guard bound for legacy callers and as one case of the equipment hook, so a
// changed meaning of its result reaches all three users.
int vn_mod_equipment_record_guard(const ItemDataRecord* record);

VnRegResult vn_catalog_entry_register(const char* batch, const VnCatalogEntryDef* def);
const VnCatalogEntryDef* vn_catalog_entry_find(const char* key);
int vn_catalog_entry_count();
const VnCatalogEntryDef* vn_catalog_entry_at(int index);
const VnCatalogEntryDef* vn_catalog_entry_visible(const char* key);
VnRegResult vn_catalog_entry_state(const char* key, uint8_t* flags);
VnRegResult vn_catalog_entry_discover(const char* key, int unlock);

VnRegResult vn_shop_offer_register(const char* batch, const VnShopOfferDef* def);
const VnShopOfferDef* vn_shop_offer_find(const char* key);
int vn_shop_offer_count();
const VnShopOfferDef* vn_shop_offer_at(int index);
VnRegResult vn_economy_shop_quote(const char* offer_key, VnShopQuote* out);
VnRegResult vn_economy_shop_buy(const VnShopQuote* quote, uint32_t* instance);

VnRegResult vn_economy_policy_register(const char* batch, const VnEconomyPolicyDef* def);
const VnEconomyPolicyDef* vn_economy_policy_find(const char* key);
int vn_economy_policy_count(int kind);
const VnEconomyPolicyDef* vn_economy_policy_at(int kind, int index);
VnRegResult vn_economy_policy_preview(const VnPayoutContext* context, VnPayoutResult* result);

// The table of host service `name` (version 1), NULL for any other name.
const void* vn_host_service_api(const char* name);
