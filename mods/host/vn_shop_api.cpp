/*
 * Keeps catalog discovery and sold stock in two save sections and sells offers for Junk through a
 * quote and a later purchase. vn_economy_shop_quote records the price, stock, balance and an
 * inventory hash under a new token in s_quotes. vn_economy_shop_buy takes that quote back, and Buy
 * rebuilds it, compares it with the remembered state, prepares each step that can fail, and only
 * then spends and commits. s_busy covers both calls against re-entry. vn_shop_api_install must
 * register the sections first, and vn_shop_api_loaded drops the quotes of the previous game.
 */
#include "host/vn_shop_api.h"

#include <cstring>

#include "battle/battle.h"
#include "host/vn_api_native.h"
#include "host/vn_extension.h"
#include "host/vn_inventory_api.h"
#include "host/vn_services.h"
#include "vn_economy/vn_junk.h"

namespace {

constexpr uint32_t kFnvBasis = 0x811c9dc5u;
constexpr uint32_t kFnvPrime = 16777619u;

uint8_t s_catalog_bytes[VN_CATALOG_SECTION_SIZE];
uint8_t s_stock_bytes[VN_STOCK_SECTION_SIZE];

const VnExtensionSection kCatalogSection = {"vn_host/catalog", 1,       1,       VN_CATALOG_SECTION_SIZE,
                                            s_catalog_bytes,   nullptr, nullptr, nullptr};
const VnExtensionSection kStockSection = {"vn_host/shop", 1, 1, VN_STOCK_SECTION_SIZE, s_stock_bytes,
                                          nullptr,        nullptr, nullptr};

// A view onto the section's own bytes: writing a record through it changes the section's data
// directly, with no copy step.
VnDiscoveryRecord* Discovery() { return reinterpret_cast<VnDiscoveryRecord*>(s_catalog_bytes); }
VnStockRecord* Stock() { return reinterpret_cast<VnStockRecord*>(s_stock_bytes); }

// What the shop saw when it gave a quote. Balance and hash stay on this side and are not part of
// the VnShopQuote the caller holds.
struct Remembered {
    VnShopQuote quote;
    uint32_t balance;
    uint32_t hash;
    uint8_t state;  // 0 none, 1 open, 2 used
};
constexpr uint8_t kOpen = 1;
constexpr uint8_t kUsed = 2;

// Indexed by token modulo VN_SHOP_QUOTES, so a later quote overwrites the one that many tokens
// older. The older quote then fails on its token in SameQuote.
Remembered s_quotes[VN_SHOP_QUOTES];
// The last token given. The first quote gets 1, which leaves 0 free to mean no token.
uint64_t s_token;
bool s_busy;

// Records of 50 bytes with a key field of 48 first.
constexpr size_t kRecord = 50;

// The record of `key` among `n`, else the first free one (when free is
// asked for), else -1.
template <typename Record>
int RecordOf(Record* records, int n, const char* key, bool free) {
    int first_free = -1;
    for (int i = 0; i < n; ++i) {
        if (records[i].key[0] == '\0') {
            // The scan goes on past a free record because the key may stand behind it: in {free,
            // "b"} a search for "b" gives 1, not 0.
            if (first_free < 0) first_free = i;
        } else if (std::strncmp(records[i].key, key, VN_DEF_KEY) == 0) {
            return i;
        }
    }
    return free ? first_free : -1;
}

// Low byte first: the bytes 0x2C, 0x01 read as 300.
uint16_t Sold(const VnStockRecord& r) { return static_cast<uint16_t>(r.sold[0] | (r.sold[1] << 8)); }

// The Junk wallet, present only while its service offers the three calls and
// says it is on.
const VnJunkApi* Wallet() {
    const auto* api = static_cast<const VnJunkApi*>(vn_service_get("junk", 1));
    if (api == nullptr || !api->enabled || !api->junk || !api->spend) return nullptr;
    // The service's callback runs inside the registry's read-only window, where publishing
    // services and emitting events are refused.
    if (!vn_reg_readonly_begin()) return nullptr;
    const int on = api->enabled();
    vn_reg_readonly_end();
    return on ? api : nullptr;
}

uint32_t Balance(const VnJunkApi* wallet) {
    if (!vn_reg_readonly_begin()) return 0;
    const uint32_t balance = wallet->junk();
    vn_reg_readonly_end();
    return balance;
}

// Covers the whole InventoryRuntime, so a changed hash makes Buy refuse the quote even if the
// offer has nothing to do with the changed item.
uint32_t InventoryHash() {
    const InventoryRuntime* inv = vn_api_native()->inventory;
    return inv ? vn_shop_fnv1a(inv, sizeof *inv) : 0;
}

// s_busy also turns away a call that comes back in from one of the wallet's callbacks.
bool Busy() { return s_busy || !vn_api_native_loaded() || vn_api_native_in_battle(); }

// The quote the offer gives now (token not set) and the balance seen.
VnRegResult BuildQuote(const char* key, VnShopQuote* q, uint32_t* balance) {
    const VnShopOfferDef* offer = vn_shop_offer_find(key);
    if (offer == nullptr) return VN_REG_UNAVAILABLE;
    const VnJunkApi* wallet = Wallet();
    if (wallet == nullptr) return VN_REG_UNAVAILABLE;
    uint16_t left = 0;
    if (offer->stock > 0) {
        if (!vn_extension_available(&kStockSection)) return VN_REG_UNSAVEABLE;
        if (vn_shop_table_check(s_stock_bytes, VN_STOCK_RECORDS) != 0) return VN_REG_UNSAVEABLE;
        const int at = RecordOf(Stock(), VN_STOCK_RECORDS, offer->key, false);
        const uint16_t sold = at >= 0 ? Sold(Stock()[at]) : 0;
        // Tested before the subtraction, which would wrap. With a stock of 5, 2 sold leaves 3, 5
        // sold gives VN_REG_CAPACITY and 6 sold gives VN_REG_CONFLICT.
        if (sold > offer->stock) return VN_REG_CONFLICT;
        left = static_cast<uint16_t>(offer->stock - sold);
        if (left == 0) return VN_REG_CAPACITY;
    }
    if (offer->kind == VN_OFFER_CATALOG) {
        uint8_t flags = 0;
        const VnRegResult r = vn_catalog_entry_state(offer->target, &flags);
        if (r != VN_REG_OK) return r;
        // An unlocked entry has nothing left to sell, so a catalog offer cannot be bought twice.
        if (flags & VN_UNLOCKED) return VN_REG_CONFLICT;
    }
    std::memset(q, 0, sizeof *q);
    q->generation = vn_reg_generation();
    std::memcpy(q->offer, offer->key, sizeof q->offer);
    q->price = offer->junk_price;
    q->stock_left = left;
    q->unlimited = offer->stock == 0 ? 1 : 0;
    *balance = Balance(wallet);
    return VN_REG_OK;
}

// Compares field by field, so padding bytes in the caller's copy do not matter, while an altered
// price or stock is refused.
bool SameQuote(const VnShopQuote& a, const VnShopQuote& b) {
    return a.generation == b.generation && a.token == b.token && std::strncmp(a.offer, b.offer, VN_DEF_KEY) == 0 &&
           a.price == b.price && a.stock_left == b.stock_left && a.unlimited == b.unlimited;
}

// Expects a quote that vn_economy_shop_buy has matched to its slot. A refusal before the spend
// leaves the slot open, so the same quote can be tried again while nothing it depends on has
// changed.
VnRegResult Buy(const VnShopQuote* quote, uint32_t* instance) {
    VnShopQuote now{};
    uint32_t balance = 0;
    const VnRegResult built = BuildQuote(quote->offer, &now, &balance);
    if (built != VN_REG_OK) return built;
    Remembered& slot = s_quotes[quote->token % VN_SHOP_QUOTES];
    if (balance != slot.balance || InventoryHash() != slot.hash || now.price != quote->price ||
        now.stock_left != quote->stock_left || balance < quote->price)
        return VN_REG_CONFLICT;
    const VnShopOfferDef* offer = vn_shop_offer_find(quote->offer);
    VnInventoryGrantPlan plan{};
    int discovery = -1;
    if (offer->kind == VN_OFFER_CONTENT) {
        // Only a content offer yields an instance; for a catalog offer the pointer may be null and
        // is left untouched.
        if (instance == nullptr) return VN_REG_BAD_ARGUMENT;
        const int r = vn_inventory_prepare_grant(offer->target, &plan);
        if (r != VN_REG_OK) return static_cast<VnRegResult>(r);
    } else {
        uint8_t flags = 0;
        const VnRegResult r = vn_catalog_entry_state(offer->target, &flags);
        if (r != VN_REG_OK) return r;
        // The record is picked before payment because a full table is a refusal, and after the
        // spend there is no path that returns the Junk.
        discovery = RecordOf(Discovery(), VN_CATALOG_RECORDS, offer->target, true);
        if (discovery < 0) return VN_REG_CAPACITY;
        const VnRegResult enabled = vn_extension_enable(&kCatalogSection);
        if (enabled != VN_REG_OK) return enabled;
    }
    int stock = -1;
    if (offer->stock > 0) {
        stock = RecordOf(Stock(), VN_STOCK_RECORDS, offer->key, true);
        if (stock < 0) return VN_REG_CAPACITY;
        const VnRegResult enabled = vn_extension_enable(&kStockSection);
        if (enabled != VN_REG_OK) return enabled;
    }
    // The Junk goes last: everything after it cannot fail.
    const VnJunkApi* wallet = Wallet();
    // The wallet is looked up and read again, since the preparation above called into other code
    // after the first comparison.
    if (wallet == nullptr || Balance(wallet) != slot.balance) return VN_REG_CONFLICT;
    if (!vn_reg_readonly_begin()) return VN_REG_CONFLICT;
    const int spent = wallet->spend(quote->price);
    vn_reg_readonly_end();
    if (!spent) return VN_REG_CONFLICT;
    // Marked as soon as the Junk is gone, so this token cannot pay a second time.
    slot.state = kUsed;
    if (offer->kind == VN_OFFER_CONTENT) {
        *instance = vn_inventory_commit_grant(&plan);
    } else {
        VnDiscoveryRecord& d = Discovery()[discovery];
        std::memcpy(d.key, offer->target, VN_DEF_KEY);
        d.flags |= VN_DISCOVERED | VN_UNLOCKED;
    }
    if (stock >= 0) {
        VnStockRecord& s = Stock()[stock];
        std::memcpy(s.key, offer->key, VN_DEF_KEY);
        // The count is split low byte first: after 255 sales the next one stores 0x00, 0x01.
        const uint16_t sold = static_cast<uint16_t>(Sold(s) + 1);
        s.sold[0] = static_cast<uint8_t>(sold);
        s.sold[1] = static_cast<uint8_t>(sold >> 8);
    }
    return VN_REG_OK;
}

}  // namespace

// Each byte is XORed in before the multiplication, and a size of 0 returns the basis.
uint32_t vn_shop_fnv1a(const void* data, uint32_t size) {
    const auto* b = static_cast<const uint8_t*>(data);
    uint32_t h = kFnvBasis;
    for (uint32_t i = 0; i < size; ++i) h = (h ^ b[i]) * kFnvPrime;
    return h;
}

// Returns 1 for a bad table, that is, a key with no terminator within its field or a key used
// twice. RecordOf would only ever reach the first of two equal keys. Only the key of a free record
// is read, not the bytes after it.
int vn_shop_table_check(const void* data, int records) {
    const auto* base = static_cast<const uint8_t*>(data);
    for (int i = 0; i < records; ++i) {
        const char* key = reinterpret_cast<const char*>(base + i * kRecord);
        if (key[0] == '\0') continue;
        if (strnlen(key, VN_DEF_KEY) == VN_DEF_KEY) return 1;
        for (int j = 0; j < i; ++j) {
            const char* other = reinterpret_cast<const char*>(base + j * kRecord);
            if (other[0] != '\0' && std::strncmp(key, other, VN_DEF_KEY) == 0) return 1;
        }
    }
    return 0;
}

// ---- Catalog discovery ------------------------------------------------------------

VnRegResult vn_catalog_entry_state(const char* key, uint8_t* flags) {
    const VnRegResult access = vn_reg_access();
    if (access != VN_REG_OK) return access;
    if (key == nullptr || flags == nullptr) return VN_REG_BAD_ARGUMENT;
    const VnCatalogEntryDef* entry = vn_catalog_entry_find(key);
    if (entry == nullptr) return VN_REG_UNAVAILABLE;
    if (!vn_extension_available(&kCatalogSection)) return VN_REG_UNSAVEABLE;
    if (vn_shop_table_check(s_catalog_bytes, VN_CATALOG_RECORDS) != 0) return VN_REG_UNSAVEABLE;
    const int at = RecordOf(Discovery(), VN_CATALOG_RECORDS, entry->key, false);
    // An entry with no record yet is a normal case and reads as neither discovered nor unlocked.
    const uint8_t value = at >= 0 ? Discovery()[at].flags : 0;
    if (value > (VN_DISCOVERED | VN_UNLOCKED)) return VN_REG_UNSAVEABLE;
    *flags = value;
    return VN_REG_OK;
}

// Returns null for an undiscovered entry and for any error alike; call vn_catalog_entry_state to
// tell them apart.
const VnCatalogEntryDef* vn_catalog_entry_visible(const char* key) {
    uint8_t flags = 0;
    if (vn_catalog_entry_state(key, &flags) != VN_REG_OK || !(flags & VN_DISCOVERED)) return nullptr;
    return vn_catalog_entry_find(key);
}

VnRegResult vn_catalog_entry_discover(const char* key, int unlock) {
    const VnRegResult access = vn_reg_access();
    if (access != VN_REG_OK) return access;
    if (Busy()) return VN_REG_WRONG_PHASE;
    if (unlock < 0 || unlock > 1) return VN_REG_BAD_ARGUMENT;
    uint8_t flags = 0;
    const VnRegResult state = vn_catalog_entry_state(key, &flags);
    // This call also refuses a null or unregistered key, so the search and the copy below get a
    // known one.
    if (state != VN_REG_OK) return state;
    const int at = RecordOf(Discovery(), VN_CATALOG_RECORDS, key, true);
    if (at < 0) return VN_REG_CAPACITY;
    // Enabled before the record is touched, so a refusal leaves the table unchanged.
    const VnRegResult enabled = vn_extension_enable(&kCatalogSection);
    if (enabled != VN_REG_OK) return enabled;
    VnDiscoveryRecord& d = Discovery()[at];
    // The key is a registered one (47 characters at most): copied with the
    // rest of the field zeroed, as the section stores it.
    std::memset(d.key, 0, sizeof d.key);
    std::memcpy(d.key, key, strnlen(key, sizeof d.key - 1));
    // Flags are only added: discovering an unlocked entry with unlock 0 leaves it unlocked.
    d.flags |= unlock ? (VN_DISCOVERED | VN_UNLOCKED) : VN_DISCOVERED;
    return VN_REG_OK;
}

// ---- Quote and buy ------------------------------------------------------------------

VnRegResult vn_economy_shop_quote(const char* offer_key, VnShopQuote* out) {
    const VnRegResult access = vn_reg_access();
    if (access != VN_REG_OK) return access;
    if (Busy()) return VN_REG_WRONG_PHASE;
    if (offer_key == nullptr || out == nullptr) return VN_REG_BAD_ARGUMENT;
    // Stops before the counter would wrap to 0 and hand out old tokens again.
    if (s_token == UINT64_MAX) return VN_REG_CAPACITY;
    s_busy = true;
    VnShopQuote q{};
    uint32_t balance = 0;
    const VnRegResult built = BuildQuote(offer_key, &q, &balance);
    if (built != VN_REG_OK) {
        s_busy = false;
        return built;
    }
    // Only a successful quote uses up a token.
    q.token = ++s_token;
    s_quotes[q.token % VN_SHOP_QUOTES] = Remembered{q, balance, InventoryHash(), kOpen};
    *out = q;
    s_busy = false;
    return VN_REG_OK;
}

VnRegResult vn_economy_shop_buy(const VnShopQuote* quote, uint32_t* instance) {
    const VnRegResult access = vn_reg_access();
    if (access != VN_REG_OK) return access;
    if (Busy()) return VN_REG_WRONG_PHASE;
    if (quote == nullptr) return VN_REG_BAD_ARGUMENT;
    if (quote->generation != vn_reg_generation()) return VN_REG_STALE_GENERATION;
    if (quote->token == 0) return VN_REG_CONFLICT;
    const Remembered& slot = s_quotes[quote->token % VN_SHOP_QUOTES];
    // Refuses a used or overwritten quote, and one whose fields the caller changed.
    if (slot.state != kOpen || !SameQuote(slot.quote, *quote)) return VN_REG_CONFLICT;
    s_busy = true;
    const VnRegResult r = Buy(quote, instance);
    s_busy = false;
    return r;
}

// ---- The host's steps ---------------------------------------------------------------

void vn_shop_api_install() {
    vn_extension_register(&kCatalogSection);
    vn_extension_register(&kStockSection);
}

// Cleared slots are not open, so a quote from before the load is refused. s_token keeps counting,
// so an old token is not given out again.
void vn_shop_api_loaded() {
    std::memset(s_quotes, 0, sizeof s_quotes);
    s_busy = false;
}
