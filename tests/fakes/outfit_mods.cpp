/*
 * Keeps a currency counter and a table of item bits as two host mods that meet only through host
 * services. A purchase starts in outfits_buy, which calls the host's buy; the host reaches the
 * item table through the callbacks in kAdapter, and on success the wardrobe bytes are updated.
 * s_profile mirrors the profile file: OutfitsInit loads it and Promote replaces it after a write.
 * The state is static, so starting the mods afresh within one process takes outfit_mods_reset
 * first, then the init functions.
 */
#include "outfit_mods.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/vn_extension.h"
#include "host/vn_files.h"
#include "host/vn_host.h"
#include "host/vn_host_tables.h"
#include "host/vn_profile_transactions.h"
#include "host/vn_save.h"
#include "host/vn_services.h"
#include "vn_economy/vn_junk.h"

namespace {

// ---- Test Junk: the wallet --------------------------------------------------

struct Wallet {
    uint32_t counter;
    uint32_t reserved;
};
// The save record takes the struct as raw memory of this size, so its layout is part of the saved
// data.
static_assert(sizeof(Wallet) == 8);

Wallet s_wallet;

void ResetWallet(void* data) {
    Wallet* w = static_cast<Wallet*>(data);
    w->counter = kJunkStartBalance;
    w->reserved = 0;
}

const VnSaveRecord kWalletRecord = {"test_junk.wallet", 1, &s_wallet, sizeof s_wallet, nullptr, nullptr, ResetWallet,
                                    nullptr};

int JunkEnabled() { return 1; }
uint32_t JunkCounter() { return s_wallet.counter; }
// All or nothing: with 30 in the wallet, spending 31 returns 0 and leaves 30. The check also keeps
// the unsigned subtraction from wrapping.
int JunkSpend(uint32_t n) {
    if (s_wallet.counter < n) return 0;
    s_wallet.counter -= n;
    return 1;
}
void JunkGive(uint32_t n) {
    // Caps the balance without forming a sum that could wrap. At 99990 the room left is 9, so
    // giving 9 or more stores 99999 and giving 8 stores 99998. The first test must come first: it
    // keeps the room from wrapping when the counter is already at the cap.
    s_wallet.counter = s_wallet.counter >= kJunkMax || n >= kJunkMax - s_wallet.counter ? kJunkMax : s_wallet.counter + n;
}
int JunkArmorHas(int) { return 0; }
uint32_t JunkPrice(uint32_t) { return 0; }
int JunkHollisWaiting() { return 0; }
int JunkHandinBlocked() { return 0; }

const VnJunkApi kJunkApi = {JunkEnabled,  JunkCounter, JunkSpend,         JunkGive,
                            JunkArmorHas, JunkPrice,   JunkHollisWaiting, JunkHandinBlocked};

int JunkInit() {
    ResetWallet(&s_wallet);
    // Registered before the service is published, so no one is offered a wallet whose save record
    // was refused.
    if (vn_save_register(&kWalletRecord) != 0) return -1;
    return vn_service_publish("junk", 1, &kJunkApi, kJunkMod.id) == 0 ? 0 : -1;
}

// ---- Test Outfits: the profile ----------------------------------------------

constexpr int kProfileItems = 64;
constexpr size_t kItemField = 64;
constexpr size_t kProfileBytes = 8192;

struct ProfileItem {
    char key[kItemField];
    unsigned bits;
};

struct Profile {
    ProfileItem items[kProfileItems];
    int count;
};

Profile s_profile;
uint8_t s_wardrobe[kWardrobeSize];
int s_added;
void (*s_probe)(const char*, const char*);

const VnExtensionSection kWardrobeSection = {kWardrobeSectionKey, 1, 1, kWardrobeSize, s_wardrobe,
                                             nullptr,             nullptr, nullptr};

ProfileItem* Find(Profile& p, const char* key) {
    for (int i = 0; i < p.count; ++i)
        if (std::strcmp(p.items[i].key, key) == 0) return &p.items[i];
    return nullptr;
}

// Adds bits to key, making its line when new: false when the key does not fit
// a line or the profile is full.
bool Grant(Profile& p, const char* key, unsigned bits) {
    // Bits are merged, not replaced: granting 1 and later 4 leaves 5. This path also works when
    // the profile is full.
    if (ProfileItem* item = Find(p, key)) {
        item->bits |= bits;
        return true;
    }
    // The longest key that fits is 63 characters plus its terminator. Refusing longer ones here
    // means the copy below never cuts a key short.
    if (std::strlen(key) >= kItemField || p.count == kProfileItems) return false;
    ProfileItem& item = p.items[p.count++];
    std::snprintf(item.key, sizeof item.key, "%s", key);
    item.bits = bits;
    return true;
}

bool ProfilePath(char* out, size_t size) { return vn_mod_path(out, size, kOutfitsProfileFile) == 0; }

// The profile file as it is on disk; empty when missing or unreadable.
// Lines that do not read as "<key> <bits>" are skipped.
void ReadProfile(Profile& p) {
    // Cleared first, so the early returns below leave an empty profile and not old entries.
    p = Profile{};
    char path[VN_EXT_MAX_PATH];
    // One byte longer than the read limit, so the terminator still fits when the file fills all
    // kProfileBytes.
    static char text[kProfileBytes + 1];
    if (!ProfilePath(path, sizeof path)) return;
    const long n = vn_file_read_all(path, text, kProfileBytes);
    if (n <= 0) return;
    text[n] = '\0';
    for (char* line = text; line && *line;) {
        char* next = std::strchr(line, '\n');
        if (next) *next++ = '\0';
        char* space = std::strchr(line, ' ');
        if (space && space != line) {
            *space = '\0';
            char* end = nullptr;
            const unsigned long bits = std::strtoul(space + 1, &end, 10);
            // The number needs at least one digit, nothing after it and a value up to 255: "hat 3"
            // is kept, while "hat x" and "hat 256" are skipped. A key on two lines gets the bits
            // of both.
            if (end != space + 1 && *end == '\0' && bits <= 255) Grant(p, line, static_cast<unsigned>(bits));
        }
        line = next;
    }
}

bool WriteProfile(const Profile& p) {
    char path[VN_EXT_MAX_PATH];
    if (!ProfilePath(path, sizeof path)) return false;
    static char text[kProfileBytes];
    size_t len = 0;
    for (int i = 0; i < p.count; ++i) {
        const int n = std::snprintf(text + len, sizeof text - len, "%s %u\n", p.items[i].key, p.items[i].bits);
        // snprintf returns the length it wanted to write, so a value that reaches the room left
        // means a cut line. Giving up here leaves the file as it was.
        if (n < 0 || static_cast<size_t>(n) >= sizeof text - len) return false;
        len += static_cast<size_t>(n);
    }
    return vn_file_replace(path, text, len) >= 0;
}

void Probe(const char* what, const char* item) {
    if (s_probe) s_probe(what, item);
}

int Admit(const char* item, unsigned) {
    Probe("admit", item);
    return 1;
}

unsigned Owned(const char* item) {
    Probe("owned", item);
    const ProfileItem* found = item ? Find(s_profile, item) : nullptr;
    return found ? found->bits : 0;
}

// The memory copy changes only once the file holds the new bits.
int Promote(const char* item, unsigned bits) {
    Probe("promote", item);
    if (!item) return 0;
    // Works on a copy, so a refused grant or failed write leaves s_profile unchanged. Being
    // static, it keeps over 4 KB off the stack but makes this function unfit for nested calls.
    static Profile next;
    next = s_profile;
    if (!Grant(next, item, bits) || !WriteProfile(next)) return 0;
    s_profile = next;
    return 1;
}

const VnProfileTransactionAdapter kAdapter = {sizeof(VnProfileTransactionAdapter), kOutfitsAdapterKey,
                                              kOutfitsSupportedBits, Admit, Owned, Promote};

const VnProfileTransactionsApi* Transactions() {
    return static_cast<const VnProfileTransactionsApi*>(vn_service_get("profile_transactions", 1));
}

int OutfitsInit() {
    // Loaded before the adapter is added, so Owned can answer from the file as soon as the host
    // may call it.
    ReadProfile(s_profile);
    const VnProfileTransactionsApi* api = Transactions();
    s_added = api ? api->add(&kAdapter) : 0;
    if (s_added != 1) return -1;
    return vn_extension_register(&kWardrobeSection) == 0 ? 0 : -1;
}

const char* const kNoRequirements[] = {nullptr};

}  // namespace

const VnMod kJunkMod = {"test_junk", "Test Junk", "1.0", kNoRequirements, JunkInit, nullptr};
const VnMod kOutfitsMod = {"test", "Test Outfits", "1.0", kNoRequirements, OutfitsInit, nullptr};

int outfits_buy(const char* item, unsigned bits, uint32_t price) {
    const VnProfileTransactionsApi* api = Transactions();
    if (!api || !item || api->buy(kOutfitsAdapterKey, item, bits, price) != 1) return 0;
    // The field is cleared first and at most 59 characters are copied, so the key is always
    // terminated and no tail of a longer earlier key remains.
    std::memset(s_wardrobe, 0, kWardrobeKeyField);
    std::strncpy(reinterpret_cast<char*>(s_wardrobe), item, kWardrobeKeyField - 1);
    uint32_t count;
    // The count sits in a byte array with no alignment promised for a uint32_t, so it is copied
    // out, raised and copied back.
    std::memcpy(&count, s_wardrobe + kWardrobeKeyField, sizeof count);
    ++count;
    std::memcpy(s_wardrobe + kWardrobeKeyField, &count, sizeof count);
    vn_extension_enable(&kWardrobeSection);
    return 1;
}

unsigned outfits_profile_owned(const char* item) {
    static Profile on_disk;
    // Reads into a buffer of its own and leaves s_profile alone, so a test can compare the disk
    // with what the mod holds.
    ReadProfile(on_disk);
    const ProfileItem* found = item ? Find(on_disk, item) : nullptr;
    return found ? found->bits : 0;
}

uint32_t test_junk_balance() { return s_wallet.counter; }

const uint8_t* outfits_wardrobe() { return s_wardrobe; }

// The wallet goes to 0, not to the start balance; JunkInit sets that. The profile file is not
// touched, so the next OutfitsInit loads it again.
void outfit_mods_reset() {
    s_wallet = Wallet{};
    s_profile = Profile{};
    std::memset(s_wardrobe, 0, sizeof s_wardrobe);
    s_added = 0;
    s_probe = nullptr;
}

void outfits_set_callback_probe(void (*probe)(const char* what, const char* item)) { s_probe = probe; }

int outfits_adapter_added() { return s_added; }

int outfits_wardrobe_available() { return vn_extension_available(&kWardrobeSection); }
