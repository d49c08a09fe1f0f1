// Typed definitions on top of the content registry: items a mod adds
// (content), equipment effects, catalog entries and shop offers. Each kind
// checks a record field by field, turns it into one registry entry of its
// domain with a fixed schema tag and record size, and reads accepted records
// back only while domain, schema, size and record header all still match.
//
// Adds are made during the owner mod's init; reads work once the registry is
// sealed and find only the entries of running mods. Pointers handed out point
// at the registry's own copy and stay valid for the rest of the process.
#pragma once

#include <cstdint>

#include "vn_registry.h"

struct ItemDataRecord;

// At the start of every record handed to a host service: version 1 and the
// record's own size; anything else is refused.
struct VnApiHeader {
    uint32_t version;
    uint32_t size;
};
static_assert(sizeof(VnApiHeader) == 8);

inline constexpr uint32_t VN_API_VERSION = 1;

// Schema tags: 'V', the domain letter, 1, 1, read big-endian.
inline constexpr uint32_t VN_SCHEMA_CONTENT = 0x56430101u;
inline constexpr uint32_t VN_SCHEMA_EFFECT = 0x56450101u;
inline constexpr uint32_t VN_SCHEMA_CATALOG = 0x56410101u;
inline constexpr uint32_t VN_SCHEMA_SHOP = 0x56530101u;
inline constexpr uint32_t VN_SCHEMA_POLICY = 0x56500101u;

inline constexpr int VN_DEF_KEY = 48;   // registry key field, NUL included
inline constexpr int VN_DEF_NAME = 64;  // display name field, NUL included

// An item a mod adds, built on one of the game's base items.
struct VnContentDef {
    VnApiHeader api;
    char key[VN_DEF_KEY];
    char name[VN_DEF_NAME];
    uint16_t revision;     // non-zero
    uint8_t kind;          // 1-9, the game's item kind; 9 is armor
    uint8_t native_item;   // the base item (1-255) it is built on
    uint8_t base[3];       // base stats
    uint8_t capacity;      // modification slots, at most 10
    uint8_t count;         // slots in use, at most capacity
    uint8_t effects[10];   // per slot: effect in bits 0-4, its group in bits 5-7
    int16_t bonus[3];      // bonus stats, 0-999 each
};
static_assert(sizeof(VnContentDef) == 148);

// An equipment effect that behaves as one of the game's effects.
struct VnEffectDef {
    VnApiHeader api;
    char key[VN_DEF_KEY];
    char name[VN_DEF_NAME];
    uint16_t revision;      // non-zero
    uint8_t armor;          // 0 gun, 1 armor
    uint8_t native_effect;  // 1-20
    uint8_t group;          // the effect's exclusivity group
    uint8_t removable;      // 0 or 1
};
static_assert(sizeof(VnEffectDef) == 128);

// An entry of the modification catalog, unlocking one effect.
struct VnCatalogEntryDef {
    VnApiHeader api;
    char key[VN_DEF_KEY];
    char name[VN_DEF_NAME];
    char effect[VN_DEF_KEY];  // key of the effect definition
    uint16_t ordinal;         // 0-127, stable position within its mod
    uint32_t junk_price;      // 0-99999
};
static_assert(sizeof(VnCatalogEntryDef) == 176);

inline constexpr uint8_t VN_OFFER_CONTENT = 1;  // the target is a content definition
inline constexpr uint8_t VN_OFFER_CATALOG = 2;  // the target is a catalog entry

// An offer of the economy shop.
struct VnShopOfferDef {
    VnApiHeader api;
    char key[VN_DEF_KEY];
    char name[VN_DEF_NAME];
    char target[VN_DEF_KEY];  // what is sold
    uint32_t junk_price;      // 0-99999
    uint16_t stock;           // 0 unlimited
    uint8_t kind;             // VN_OFFER_CONTENT or VN_OFFER_CATALOG
};
static_assert(sizeof(VnShopOfferDef) == 176);

VnRegResult vn_content_register(const char* batch, const VnContentDef* def);
const VnContentDef* vn_content_find(const char* key);
int vn_content_count();
const VnContentDef* vn_content_at(int index);
// The item record the definition would produce in the game, without touching
// the inventory.
VnRegResult vn_content_preview(const char* key, ItemDataRecord* out);

VnRegResult vn_effect_register(const char* batch, const VnEffectDef* def);
const VnEffectDef* vn_effect_find(const char* key);
int vn_effect_count();
const VnEffectDef* vn_effect_at(int index);

VnRegResult vn_catalog_entry_register(const char* batch, const VnCatalogEntryDef* def);
const VnCatalogEntryDef* vn_catalog_entry_find(const char* key);
int vn_catalog_entry_count();
const VnCatalogEntryDef* vn_catalog_entry_at(int index);

VnRegResult vn_shop_offer_register(const char* batch, const VnShopOfferDef* def);
const VnShopOfferDef* vn_shop_offer_find(const char* key);
int vn_shop_offer_count();
const VnShopOfferDef* vn_shop_offer_at(int index);

// Non-empty and NUL-terminated within a field of `field` bytes.
bool vn_def_text_ok(const char* text, int field);
// 1 when the header is {1, size}.
inline bool vn_api_header_ok(const VnApiHeader& h, uint32_t size) {
    return h.version == VN_API_VERSION && h.size == size;
}
