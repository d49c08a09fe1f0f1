// Least bodies of the operations behind the host's service tables, until each
// facility is written: nothing registered, nothing found, every action
// "unavailable", no record editable.
#include "lumo/standin.h"
#include "vn_host_tables.h"


// Refuses without reading its arguments, so a batch is never partly taken in.
LUMO_STANDIN VnRegResult vn_content_register(const char*, const VnContentDef*) { return VN_REG_UNAVAILABLE; }
// With nothing found, vn_inventory_inspect reports a granted instance that is otherwise intact as
// unavailable; adopted ones do not depend on this lookup.
LUMO_STANDIN const VnContentDef* vn_content_find(const char*) { return nullptr; }
LUMO_STANDIN int vn_content_count() { return 0; }
LUMO_STANDIN const VnContentDef* vn_content_at(int) { return nullptr; }
// Leaves the record unwritten. vn_inventory_prepare_grant stops at this result, before it would
// use the definition that vn_content_find cannot give here.
LUMO_STANDIN VnRegResult vn_content_preview(const char*, ItemDataRecord*) { return VN_REG_UNAVAILABLE; }

// The id is not written on refusal, so a caller must look at the result before the number.
LUMO_STANDIN VnRegResult vn_inventory_grant(const char*, uint32_t*) { return VN_REG_UNAVAILABLE; }
LUMO_STANDIN VnRegResult vn_inventory_inspect(uint32_t, VnInventoryInstance*) { return VN_REG_UNAVAILABLE; }
LUMO_STANDIN VnRegResult vn_inventory_destroy(uint32_t) { return VN_REG_UNAVAILABLE; }
LUMO_STANDIN VnRegResult vn_inventory_adopt(int, uint32_t*) { return VN_REG_UNAVAILABLE; }

LUMO_STANDIN VnRegResult vn_effect_register(const char*, const VnEffectDef*) { return VN_REG_UNAVAILABLE; }
// A null definition makes vn_equipment_effect_apply and vn_equipment_effect_remove return before
// they change a record.
LUMO_STANDIN const VnEffectDef* vn_effect_find(const char*) { return nullptr; }
// Zero agrees with the null from vn_effect_at: a loop up to the count never asks for an entry.
LUMO_STANDIN int vn_effect_count() { return 0; }
LUMO_STANDIN const VnEffectDef* vn_effect_at(int) { return nullptr; }
LUMO_STANDIN VnRegResult vn_equipment_effect_apply(uint32_t, const char*, int) { return VN_REG_UNAVAILABLE; }
LUMO_STANDIN VnRegResult vn_equipment_effect_remove(uint32_t, int) { return VN_REG_UNAVAILABLE; }

// Zero means "may not be edited", so the answer errs towards leaving equipment alone;
// OnEquipmentGuard turns such a 0 into a handler result of 1.
LUMO_STANDIN int vn_mod_equipment_record_guard(const ItemDataRecord*) { return 0; }

LUMO_STANDIN VnRegResult vn_catalog_entry_register(const char*, const VnCatalogEntryDef*) {
    return VN_REG_UNAVAILABLE;
}
LUMO_STANDIN const VnCatalogEntryDef* vn_catalog_entry_find(const char*) { return nullptr; }
LUMO_STANDIN int vn_catalog_entry_count() { return 0; }
LUMO_STANDIN const VnCatalogEntryDef* vn_catalog_entry_at(int) { return nullptr; }
LUMO_STANDIN const VnCatalogEntryDef* vn_catalog_entry_visible(const char*) { return nullptr; }
// The flags byte stays as the caller had it, so it has no meaning after this result.
LUMO_STANDIN VnRegResult vn_catalog_entry_state(const char*, uint8_t*) { return VN_REG_UNAVAILABLE; }
LUMO_STANDIN VnRegResult vn_catalog_entry_discover(const char*, int) { return VN_REG_UNAVAILABLE; }

LUMO_STANDIN VnRegResult vn_shop_offer_register(const char*, const VnShopOfferDef*) { return VN_REG_UNAVAILABLE; }
LUMO_STANDIN const VnShopOfferDef* vn_shop_offer_find(const char*) { return nullptr; }
LUMO_STANDIN int vn_shop_offer_count() { return 0; }
LUMO_STANDIN const VnShopOfferDef* vn_shop_offer_at(int) { return nullptr; }
// Does not fill the quote, and the purchase below refuses whatever quote it is given.
LUMO_STANDIN VnRegResult vn_economy_shop_quote(const char*, VnShopQuote*) { return VN_REG_UNAVAILABLE; }
LUMO_STANDIN VnRegResult vn_economy_shop_buy(const VnShopQuote*, uint32_t*) { return VN_REG_UNAVAILABLE; }

LUMO_STANDIN VnRegResult vn_economy_policy_register(const char*, const VnEconomyPolicyDef*) {
    return VN_REG_UNAVAILABLE;
}
LUMO_STANDIN const VnEconomyPolicyDef* vn_economy_policy_find(const char*) { return nullptr; }
// Gives zero for any kind, in step with the lookup below, which ignores both kind and index.
LUMO_STANDIN int vn_economy_policy_count(int) { return 0; }
LUMO_STANDIN const VnEconomyPolicyDef* vn_economy_policy_at(int, int) { return nullptr; }
// The payout result is left unwritten; a caller has to keep its own figures when it sees this
// refusal.
LUMO_STANDIN VnRegResult vn_economy_policy_preview(const VnPayoutContext*, VnPayoutResult*) {
    return VN_REG_UNAVAILABLE;
}
