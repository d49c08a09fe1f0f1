// The economy shop and catalog discovery: registered shop offers are sold for
// Junk in two steps, a quote and a buy that refuses the purchase when the
// balance, the inventory, the price, the stock or the registry changed since
// the quote. Discovery flags of catalog entries and the sold counts of
// stock-limited offers travel in the save's companion file.
#pragma once

#include <cstdint>

#include "vn_content_api.h"
#include "vn_registry.h"

inline constexpr uint8_t VN_DISCOVERED = 1;
inline constexpr uint8_t VN_UNLOCKED = 2;

inline constexpr int VN_SHOP_QUOTES = 32;
inline constexpr int VN_CATALOG_RECORDS = 20;
inline constexpr int VN_STOCK_RECORDS = 10;
inline constexpr uint16_t VN_CATALOG_SECTION_SIZE = 1024;
inline constexpr uint16_t VN_STOCK_SECTION_SIZE = 512;

// A quote, filled by quote and handed back to buy.
struct VnShopQuote {
    uint32_t generation;
    uint64_t token;
    char offer[VN_DEF_KEY];
    uint32_t price;       // Junk
    uint16_t stock_left;  // 0 for an unlimited offer
    uint8_t unlimited;
};

// One discovery record of "vn_host/catalog"; an empty key is free.
struct VnDiscoveryRecord {
    char key[VN_DEF_KEY];
    uint8_t flags;
    uint8_t unused;
};
static_assert(sizeof(VnDiscoveryRecord) == 50);

// One sold count of "vn_host/shop"; an empty key is free.
struct VnStockRecord {
    char key[VN_DEF_KEY];
    uint8_t sold[2];  // little-endian
};
static_assert(sizeof(VnStockRecord) == 50);

VnRegResult vn_economy_shop_quote(const char* offer_key, VnShopQuote* out);
VnRegResult vn_economy_shop_buy(const VnShopQuote* quote, uint32_t* instance);

const VnCatalogEntryDef* vn_catalog_entry_visible(const char* key);
VnRegResult vn_catalog_entry_state(const char* key, uint8_t* flags);
VnRegResult vn_catalog_entry_discover(const char* key, int unlock);

// At host start: the two companion sections.
void vn_shop_api_install();
// SAVE_READ and NEW_GAME: every quote forgotten.
void vn_shop_api_loaded();

// 0 when every used record's key is terminated within 48 bytes and no key
// occurs twice (records of 50 bytes from the start of data).
int vn_shop_table_check(const void* data, int records);
// FNV-1a 32 over the bytes.
uint32_t vn_shop_fnv1a(const void* data, uint32_t size);
