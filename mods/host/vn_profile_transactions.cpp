#include "vn_profile_transactions.h"

#include <cstddef>
#include <cstring>

#include "vn_api_native.h"
#include "vn_economy/vn_junk.h"
#include "vn_extension.h"
#include "vn_host.h"
#include "vn_registry.h"
#include "vn_services.h"

namespace {

constexpr size_t kAdapterKeyField = 48;
constexpr size_t kItemKeyField = 64;

struct Adapter {
    char key[kAdapterKeyField];
    char owner[kAdapterKeyField];
    VnProfileTransactionAdapter record;  // its key points at `key`
};

Adapter s_adapters[VN_PT_MAX_ADAPTERS];
int s_count;

// One purchase whose bits have not reached the profile yet. An empty adapter
// key marks a free record.
struct Receipt {
    char adapter_key[kAdapterKeyField];
    char item_key[kItemKeyField];
    uint8_t bits;
    uint8_t reserved[3];
};
static_assert(sizeof(Receipt) == VN_PT_RECEIPT_SIZE);
static_assert(offsetof(Receipt, bits) == 112);

struct ReceiptTable {
    Receipt records[VN_PT_RECEIPTS];
    uint8_t unused[VN_PT_SECTION_SIZE - VN_PT_RECEIPTS * VN_PT_RECEIPT_SIZE];
};
static_assert(sizeof(ReceiptTable) == VN_PT_SECTION_SIZE);
static_assert(VN_PT_RECEIPTS * VN_PT_RECEIPT_SIZE == 1392);

// The section's live bytes: the save writes them and a load replaces them.
ReceiptTable s_receipts;

const VnExtensionSection kSection = {
    "vn_host/transactions", 1, 1, static_cast<uint16_t>(VN_PT_SECTION_SIZE), &s_receipts, nullptr, nullptr, nullptr};

// A purchase or a promotion is calling into a mod.
bool s_busy;

bool KeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '/' || c == '.';
}

// Non-empty, NUL-terminated within a field of `field` bytes, and made only of
// the key characters.
bool ValidKey(const char* key, size_t field) {
    if (!key) return false;
    const size_t len = strnlen(key, field);
    if (len == 0 || len == field) return false;
    for (size_t i = 0; i < len; ++i)
        if (!KeyChar(key[i])) return false;
    return true;
}

bool Used(const Receipt& r) { return r.adapter_key[0] != '\0'; }

bool TableValid() {
    for (const Receipt& r : s_receipts.records) {
        if (!Used(r)) continue;
        if (!ValidKey(r.adapter_key, kAdapterKeyField) || !ValidKey(r.item_key, kItemKeyField) || r.bits == 0 ||
            r.reserved[0] || r.reserved[1] || r.reserved[2])
            return false;
    }
    return true;
}

bool Same(const Receipt& r, const char* adapter_key, const char* item_key) {
    return Used(r) && std::strcmp(r.adapter_key, adapter_key) == 0 && std::strcmp(r.item_key, item_key) == 0;
}

unsigned PendingBits(const char* adapter_key, const char* item_key) {
    unsigned bits = 0;
    for (const Receipt& r : s_receipts.records)
        if (Same(r, adapter_key, item_key)) bits |= r.bits;
    return bits;
}

Adapter* FindAdapter(const char* key) {
    for (int i = 0; i < s_count; ++i)
        if (std::strcmp(s_adapters[i].key, key) == 0) return &s_adapters[i];
    return nullptr;
}

// The first adapter of that key whose mod runs.
Adapter* FindRunningAdapter(const char* key) {
    for (int i = 0; i < s_count; ++i)
        if (std::strcmp(s_adapters[i].key, key) == 0 && vn_mod_is_running(s_adapters[i].owner))
            return &s_adapters[i];
    return nullptr;
}

const VnJunkApi* Junk() { return static_cast<const VnJunkApi*>(vn_service_get("junk", 1)); }

// One receipt's bits into its adapter's profile: true when the profile holds
// them all afterwards.
bool Promote(const Adapter& a, const Receipt& r) {
    if (!vn_reg_readonly_begin()) return false;
    const unsigned owned = a.record.owned(r.item_key);
    const bool done = (r.bits & ~owned) == 0 || a.record.promote(r.item_key, r.bits) != 0;
    vn_reg_readonly_end();
    return done;
}

}  // namespace

int vn_profile_transactions_add(const VnProfileTransactionAdapter* adapter) {
    const char* mod = vn_mod_current();
    if (vn_reg_registration_access() != VN_REG_OK || !mod) return 0;
    if (!adapter || adapter->struct_size != sizeof(VnProfileTransactionAdapter)) return 0;
    if (!adapter->key || strnlen(adapter->key, kAdapterKeyField) == kAdapterKeyField) return 0;
    if (adapter->supported_bits < 1 || adapter->supported_bits > 255) return 0;
    if (!adapter->admit || !adapter->owned || !adapter->promote) return 0;
    if (s_count == VN_PT_MAX_ADAPTERS) return 0;
    const size_t mod_len = std::strlen(mod);
    if (mod_len >= kAdapterKeyField || std::strncmp(adapter->key, mod, mod_len) != 0 || adapter->key[mod_len] != '/')
        return 0;
    // Its key goes into receipts, whose keys use only these characters: a key
    // outside them would make every receipt table holding it invalid, and the
    // Junk paid for it would never reach the profile.
    if (!ValidKey(adapter->key, kAdapterKeyField)) return 0;
    if (FindAdapter(adapter->key)) return 0;

    Adapter& a = s_adapters[s_count++];
    std::memcpy(a.key, adapter->key, std::strlen(adapter->key) + 1);
    std::memcpy(a.owner, mod, mod_len + 1);
    a.record = *adapter;
    a.record.key = a.key;
    return 1;
}

unsigned vn_profile_transactions_pending(const char* adapter_key, const char* item_key) {
    if (vn_reg_access() != VN_REG_OK || !adapter_key || !item_key) return 0;
    if (!TableValid() || !vn_extension_available(&kSection)) return 0;
    return PendingBits(adapter_key, item_key);
}

int vn_profile_transactions_buy(const char* adapter_key, const char* item_key, unsigned bits, uint32_t price) {
    // 1.
    if (vn_reg_access() != VN_REG_OK || s_busy) return 0;
    if (!vn_game_loaded() || vn_in_battle()) return 0;
    if (!ValidKey(item_key, kItemKeyField) || price > VN_PT_MAX_PRICE || bits == 0) return 0;
    if (!TableValid() || !adapter_key) return 0;
    // 2.
    const Adapter* a = FindAdapter(adapter_key);
    if (!a || !vn_mod_is_running(a->owner) || (bits & ~a->record.supported_bits) != 0) return 0;
    // 3.
    const VnJunkApi* junk = Junk();
    if (!junk || !junk->enabled || !junk->junk || !junk->spend) return 0;

    // 4. The busy flag turns away a purchase started from inside these calls.
    s_busy = true;
    if (!vn_reg_readonly_begin()) {
        s_busy = false;
        return 0;
    }
    const int enabled = junk->enabled();
    const int admitted = a->record.admit(item_key, bits);
    const uint32_t balance = junk->junk();
    const unsigned owned = a->record.owned(item_key);
    vn_reg_readonly_end();
    if (!enabled || !admitted || balance < price || (bits & ~owned & ~PendingBits(adapter_key, item_key)) == 0) {
        s_busy = false;
        return 0;
    }

    // 5.
    Receipt* record = nullptr;
    for (Receipt& r : s_receipts.records)
        if (Same(r, adapter_key, item_key)) {
            record = &r;
            break;
        }
    if (!record)
        for (Receipt& r : s_receipts.records)
            if (!Used(r)) {
                record = &r;
                break;
            }
    if (!record) {
        s_busy = false;
        return 0;
    }

    // 6. The Junk goes only once the receipt is sure to travel with the save,
    // and only from the balance the mod was asked about.
    if (vn_extension_enable(&kSection) != VN_REG_OK || !vn_reg_readonly_begin()) {
        s_busy = false;
        return 0;
    }
    const bool paid = junk->junk() == balance && junk->spend(price) != 0;
    vn_reg_readonly_end();
    if (!paid) {
        s_busy = false;
        return 0;
    }

    // 7.
    std::memcpy(record->adapter_key, adapter_key, std::strlen(adapter_key) + 1);
    std::memcpy(record->item_key, item_key, std::strlen(item_key) + 1);
    record->bits = static_cast<uint8_t>(record->bits | bits);
    s_busy = false;
    return 1;
}

void vn_profile_transactions_install() {
    s_count = 0;
    s_busy = false;
    std::memset(&s_adapters, 0, sizeof s_adapters);
    std::memset(&s_receipts, 0, sizeof s_receipts);
    if (vn_extension_register(&kSection) != 0) vn_mod_log(nullptr, "profile transactions: receipts not registered");
}

void vn_profile_transactions_committed() {
    if (vn_reg_access() != VN_REG_OK || s_busy || !TableValid()) return;
    s_busy = true;
    for (Receipt& r : s_receipts.records) {
        if (!Used(r)) continue;
        const Adapter* a = FindRunningAdapter(r.adapter_key);
        // Receipts of a mod that does not run wait for a run in which it does.
        if (a && Promote(*a, r)) r = Receipt{};
    }
    s_busy = false;
}

void vn_profile_transactions_loaded() {
    s_busy = false;
    vn_profile_transactions_committed();
}
