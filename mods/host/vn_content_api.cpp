/*
 * Checks the definitions mods submit, hands the accepted ones to the registry, and reads them back
 * as typed records. A register function fills in what is particular to its kind, such as domain,
 * schema, reference or slot, and Register does the rest, stopping at the first failed check so
 * that a refused definition never reaches vn_reg_submit. Lookups by key, by index and the counts
 * go through Find, so they agree on which records are readable. No state is kept here; the records
 * live in the registry. A preview also combines a found definition with the game's base item, and
 * so needs a running game.
 */
#include "host/vn_content_api.h"

#include <cstring>

#include "battle/battle.h"
#include "host/vn_api_native.h"
#include "host/vn_host.h"

namespace {

constexpr int kMaxEffect = 20;
constexpr int kArmorKind = 9;
constexpr int kMaxKind = 9;
constexpr int kMaxSlots = 10;
constexpr int kMaxBonus = 999;
constexpr uint16_t kMaxOrdinal = 127;
constexpr uint32_t kMaxJunkPrice = 99999;
// Armour effects past the game's own sixteen belong to the economy mod.
constexpr int kLastGameArmorEffect = 16;
constexpr const char* kEconomyMod = "vn_economy";

// A used modification slot's byte: its effect must exist for the item's kind
// (11) and carry its own exclusivity group (12).
VnRegResult CheckUsedEffect(uint8_t byte, bool armor) {
    // The byte 0x45 splits into effect 5 and group 2.
    const int effect = byte & 31;
    const int group = byte >> 5;
    // Armor is refused 16 but may use 17-20, which vn_content_preview then ties to the economy
    // mod; a gun may use 16 too.
    if (effect > kMaxEffect || (armor && effect == kLastGameArmorEffect)) return VN_REG_UNSUPPORTED;
    if (effect != 0 && group != vn_mod_effect_group(armor ? 1 : 0, effect)) return VN_REG_CONFLICT;
    // An empty slot has no group: 0x20, effect 0 with group 1, is a conflict.
    if (effect == 0 && group != 0) return VN_REG_CONFLICT;
    return VN_REG_OK;
}

VnRegResult CheckContent(const VnContentDef& d) {
    if (d.revision == 0 || d.native_item == 0) return VN_REG_BAD_ARGUMENT;
    if (d.kind == 0 || d.kind > kMaxKind) return VN_REG_BAD_ARGUMENT;
    if (d.capacity > kMaxSlots || d.count > d.capacity) return VN_REG_BAD_ARGUMENT;
    const bool armor = d.kind == kArmorKind;
    for (int i = 0; i < kMaxSlots; ++i) {
        if (i < d.count) {
            const VnRegResult r = CheckUsedEffect(d.effects[i], armor);
            if (r != VN_REG_OK) return r;
        } else if (d.effects[i] != 0) {
            // Slots past count must be zero, since vn_content_preview copies the whole array into
            // the item: with count 2, a 5 in effects[2] is refused.
            return VN_REG_BAD_ARGUMENT;
        }
    }
    // Read unsigned, so that a negative bonus is refused as well.
    for (int16_t b : d.bonus)
        if (static_cast<uint16_t>(b) > kMaxBonus) return VN_REG_BAD_ARGUMENT;
    return VN_REG_OK;
}

VnRegResult CheckEffect(const VnEffectDef& d) {
    if (d.revision == 0) return VN_REG_BAD_ARGUMENT;
    if (d.armor > 1 || d.group > 7 || d.removable > 1) return VN_REG_BAD_ARGUMENT;
    // Zero marks an empty slot in an item, so it can't be defined as an effect.
    if (d.native_effect == 0 || d.native_effect > kMaxEffect || (d.armor && d.native_effect == kLastGameArmorEffect))
        return VN_REG_UNSUPPORTED;
    if (d.group != vn_mod_effect_group(d.armor, d.native_effect)) return VN_REG_CONFLICT;
    return VN_REG_OK;
}

VnRegResult CheckCatalog(const VnCatalogEntryDef& d) {
    if (!vn_def_text_ok(d.effect, VN_DEF_KEY)) return VN_REG_BAD_ARGUMENT;
    if (d.ordinal > kMaxOrdinal || d.junk_price > kMaxJunkPrice) return VN_REG_BAD_ARGUMENT;
    return VN_REG_OK;
}

VnRegResult CheckOffer(const VnShopOfferDef& d) {
    if (!vn_def_text_ok(d.target, VN_DEF_KEY) || d.junk_price > kMaxJunkPrice) return VN_REG_BAD_ARGUMENT;
    // vn_shop_offer_register treats an unknown kind as content when it builds the reference; this
    // check refuses such an offer before it is submitted.
    if (d.kind != VN_OFFER_CONTENT && d.kind != VN_OFFER_CATALOG) return VN_REG_BAD_ARGUMENT;
    return VN_REG_OK;
}

// The checks every kind shares, the kind's own, then the registry entry.
template <typename Def>
VnRegResult Register(const char* batch, const Def* def, VnRegResult (*check)(const Def&), VnRegEntry entry) {
    // The register functions build their entry even for a null def, so the refusal has to come
    // before the first use of it.
    if (def == nullptr) return VN_REG_BAD_ARGUMENT;
    // The header comes before the other fields: a record of another version or size may not have
    // them where Def puts them.
    if (!vn_api_header_ok(def->api, sizeof(Def))) return VN_REG_BAD_VERSION;
    if (!vn_def_text_ok(def->key, VN_DEF_KEY) || !vn_def_text_ok(def->name, VN_DEF_NAME)) return VN_REG_BAD_ARGUMENT;
    const VnRegResult r = check(*def);
    if (r != VN_REG_OK) return r;
    // entry is a copy, but its refs still point at the caller's local, which lives until this call
    // returns.
    entry.key = def->key;
    entry.data = def;
    entry.size = sizeof(Def);
    return vn_reg_submit(batch, &entry);
}

template <typename Def>
const Def* Find(uint8_t domain, uint32_t schema, const char* key) {
    if (key == nullptr) return nullptr;
    const auto* def = static_cast<const Def*>(vn_reg_find_typed(domain, key, schema, sizeof(Def)));
    // The registry is asked for a matching schema and size; the header inside the record is tested
    // as well before its fields are used.
    if (def == nullptr || !vn_api_header_ok(def->api, sizeof(Def))) return nullptr;
    return def;
}

// The index-th readable record of the domain in canonical order; with a
// negative index, the number of them in *count.
template <typename Def>
const Def* At(uint8_t domain, uint32_t schema, int index, int* count) {
    const int n = vn_reg_count(domain);
    int seen = 0;
    for (int i = 0; i < n; ++i) {
        const Def* def = Find<Def>(domain, schema, vn_reg_key(domain, i));
        // Skipped records take up no index: if the second of three is unreadable, index 1 gives
        // the third. A negative index never equals seen, so the loop runs to the end and counts.
        if (def == nullptr) continue;
        if (seen == index) return def;
        ++seen;
    }
    if (count) *count = seen;
    return nullptr;
}

template <typename Def>
int Count(uint8_t domain, uint32_t schema) {
    int count = 0;
    At<Def>(domain, schema, -1, &count);
    return count;
}

}  // namespace

bool vn_def_text_ok(const char* text, int field) {
    if (text == nullptr) return false;
    // strnlen stops at the field's end, so an unterminated text gives len == field and fails; a
    // 48-byte key holds at most 47 characters.
    const size_t len = strnlen(text, static_cast<size_t>(field));
    return len > 0 && len < static_cast<size_t>(field);
}

// ---- content -----------------------------------------------------------------

VnRegResult vn_content_register(const char* batch, const VnContentDef* def) {
    VnRegEntry e{};
    e.domain = VN_REG_CONTENT;
    e.schema = VN_SCHEMA_CONTENT;
    return Register(batch, def, CheckContent, e);
}

const VnContentDef* vn_content_find(const char* key) {
    return Find<VnContentDef>(VN_REG_CONTENT, VN_SCHEMA_CONTENT, key);
}
int vn_content_count() { return Count<VnContentDef>(VN_REG_CONTENT, VN_SCHEMA_CONTENT); }
const VnContentDef* vn_content_at(int index) {
    // A negative index would make At count instead of fetch, so it is turned away here.
    return index < 0 ? nullptr : At<VnContentDef>(VN_REG_CONTENT, VN_SCHEMA_CONTENT, index, nullptr);
}

VnRegResult vn_content_preview(const char* key, ItemDataRecord* out) {
    const VnRegResult access = vn_reg_access();
    if (access != VN_REG_OK) return access;
    if (out == nullptr) return VN_REG_BAD_ARGUMENT;
    const VnContentDef* def = vn_content_find(key);
    if (def == nullptr) return VN_REG_UNAVAILABLE;
    if (def->kind == 0 || def->kind > kMaxKind || def->capacity > kMaxSlots || def->count > def->capacity)
        return VN_REG_BAD_ARGUMENT;
    const VnApiNative* native = vn_api_native();
    if (!vn_api_native_loaded() || native->base_item == nullptr) return VN_REG_UNAVAILABLE;
    const ItemDataRecord* base = native->base_item(def->native_item);
    if (base == nullptr || base->iconId == 0 || base->kind != def->kind) return VN_REG_UNSUPPORTED;
    if (def->kind == kArmorKind) {
        for (int i = 0; i < def->count; ++i)
            if ((def->effects[i] & 31) > kLastGameArmorEffect && !vn_mod_is_running(kEconomyMod))
                return VN_REG_UNAVAILABLE;
    }
    // Worked on as a copy of the base, so fields not set below keep the base item's values and
    // *out is written only on success.
    ItemDataRecord r = *base;
    r.tailCapacity = def->capacity;
    r.reserved02[0] = def->native_item;
    r.reserved02[1] = 0;
    std::memcpy(r.baseStats, def->base, sizeof r.baseStats);
    for (int i = 0; i < 3; ++i) r.bonusStats[i] = def->bonus[i];
    r.tailCount = def->count;
    std::memcpy(r.tailData, def->effects, sizeof def->effects);
    // The definition has ten effect bytes; this eleventh would otherwise keep the base item's
    // value.
    r.tailData[10] = 0;
    *out = r;
    return VN_REG_OK;
}

// ---- effects -----------------------------------------------------------------

VnRegResult vn_effect_register(const char* batch, const VnEffectDef* def) {
    VnRegEntry e{};
    e.domain = VN_REG_EFFECT;
    e.schema = VN_SCHEMA_EFFECT;
    return Register(batch, def, CheckEffect, e);
}

const VnEffectDef* vn_effect_find(const char* key) { return Find<VnEffectDef>(VN_REG_EFFECT, VN_SCHEMA_EFFECT, key); }
int vn_effect_count() { return Count<VnEffectDef>(VN_REG_EFFECT, VN_SCHEMA_EFFECT); }
const VnEffectDef* vn_effect_at(int index) {
    return index < 0 ? nullptr : At<VnEffectDef>(VN_REG_EFFECT, VN_SCHEMA_EFFECT, index, nullptr);
}

// ---- catalog entries -----------------------------------------------------------

VnRegResult vn_catalog_entry_register(const char* batch, const VnCatalogEntryDef* def) {
    VnRegEntry e{};
    VnRegRef ref{VN_REG_EFFECT, def ? def->effect : nullptr, VN_SCHEMA_EFFECT};
    e.domain = VN_REG_CATALOG;
    e.schema = VN_SCHEMA_CATALOG;
    // Ordinals 0-127 become slots 1-128, keeping ordinal 0 distinct from the zero that the other
    // kinds leave in this field.
    e.unique_slot = def ? def->ordinal + 1u : 0;
    e.refs = &ref;
    e.nrefs = 1;
    return Register(batch, def, CheckCatalog, e);
}

const VnCatalogEntryDef* vn_catalog_entry_find(const char* key) {
    return Find<VnCatalogEntryDef>(VN_REG_CATALOG, VN_SCHEMA_CATALOG, key);
}
int vn_catalog_entry_count() { return Count<VnCatalogEntryDef>(VN_REG_CATALOG, VN_SCHEMA_CATALOG); }
const VnCatalogEntryDef* vn_catalog_entry_at(int index) {
    return index < 0 ? nullptr : At<VnCatalogEntryDef>(VN_REG_CATALOG, VN_SCHEMA_CATALOG, index, nullptr);
}

// ---- shop offers ---------------------------------------------------------------

VnRegResult vn_shop_offer_register(const char* batch, const VnShopOfferDef* def) {
    VnRegEntry e{};
    const bool catalog = def && def->kind == VN_OFFER_CATALOG;
    // The kind decides the domain and schema the reference names, so the same key can mean a
    // content definition or a catalog entry.
    VnRegRef ref{catalog ? VN_REG_CATALOG : VN_REG_CONTENT, def ? def->target : nullptr,
                 catalog ? VN_SCHEMA_CATALOG : VN_SCHEMA_CONTENT};
    e.domain = VN_REG_SHOP;
    e.schema = VN_SCHEMA_SHOP;
    e.refs = &ref;
    e.nrefs = 1;
    return Register(batch, def, CheckOffer, e);
}

const VnShopOfferDef* vn_shop_offer_find(const char* key) {
    return Find<VnShopOfferDef>(VN_REG_SHOP, VN_SCHEMA_SHOP, key);
}
int vn_shop_offer_count() { return Count<VnShopOfferDef>(VN_REG_SHOP, VN_SCHEMA_SHOP); }
const VnShopOfferDef* vn_shop_offer_at(int index) {
    return index < 0 ? nullptr : At<VnShopOfferDef>(VN_REG_SHOP, VN_SCHEMA_SHOP, index, nullptr);
}
