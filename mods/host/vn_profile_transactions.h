// Profile transactions: ownership kept in a mod's own profile file (bought
// with Junk, which lives in the save) reaches the profile only once a save
// that paid for it is on disk. A purchase spends the Junk at once and writes
// a receipt into the companion section "vn_host/transactions"; the receipt
// is promoted into the profile through the mod's adapter when that save is
// committed, after a checkpoint is written, or when a save holding it is
// loaded.
#pragma once

#include <cstdint>

struct VnProfileTransactionAdapter {
    uint32_t struct_size;     // 48
    const char* key;          // "<mod id>/<name>", at most 47 characters
    unsigned supported_bits;  // 1 to 255: the ownership bits it handles
    int (*admit)(const char* item_key, unsigned bits);  // may these bits be bought now
    unsigned (*owned)(const char* item_key);            // bits already in the profile
    int (*promote)(const char* item_key, unsigned bits);  // non-zero when written
};
static_assert(sizeof(VnProfileTransactionAdapter) == 48);

inline constexpr int VN_PT_MAX_ADAPTERS = 8;
inline constexpr int VN_PT_RECEIPTS = 12;
inline constexpr uint32_t VN_PT_RECEIPT_SIZE = 116;
inline constexpr uint32_t VN_PT_SECTION_SIZE = 1408;
inline constexpr uint32_t VN_PT_MAX_PRICE = 99999;

// The service's operations ("profile_transactions", version 1).
int vn_profile_transactions_add(const VnProfileTransactionAdapter* adapter);
unsigned vn_profile_transactions_pending(const char* adapter_key, const char* item_key);
int vn_profile_transactions_buy(const char* adapter_key, const char* item_key, unsigned bits, uint32_t price);

// Registers the receipts' section (host start).
void vn_profile_transactions_install();
// Promotes the receipts: the save being written is on disk, or a checkpoint
// was written.
void vn_profile_transactions_committed();
// SAVE_READ: clears the busy flag and promotes.
void vn_profile_transactions_loaded();
