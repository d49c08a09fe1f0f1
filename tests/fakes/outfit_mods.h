// Two small mods that exercise profile transactions end to end, for tests
// and for programs that drive the host on a mod table of their own:
//
// "test_junk" (Test Junk) keeps a Junk wallet in the save record
// "test_junk.wallet" (a new game starts with 100) and publishes it as the
// service "junk" version 1.
//
// "test" (Test Outfits) owns outfits in a profile file of its own,
// "test_outfits.dat" in the mods' files folder (lines "<item key> <bits>"),
// buys them with Junk through the host's "profile_transactions" service
// under the adapter "test/outfits", and remembers the last purchase in the
// companion section "test/wardrobe".
//
// Plain C++ on purpose: programs link it as well as test binaries. Put the
// descriptors in a mod table in this order (the outfits mod needs the wallet
// service at purchase time, not at start).
#pragma once

#include <cstdint>

#include "host/vn_mods.h"

extern const VnMod kJunkMod;
extern const VnMod kOutfitsMod;

inline constexpr const char* kOutfitsAdapterKey = "test/outfits";
inline constexpr unsigned kOutfitsSupportedBits = 0x0F;
inline constexpr const char* kOutfitsProfileFile = "test_outfits.dat";
inline constexpr const char* kWardrobeSectionKey = "test/wardrobe";
inline constexpr uint32_t kWardrobeSize = 64;
inline constexpr uint32_t kWardrobeKeyField = 60;  // then the u32 purchase count
inline constexpr uint32_t kJunkStartBalance = 100;
inline constexpr uint32_t kJunkMax = 99999;

// Buys bits of item through the service's buy; on success the wardrobe
// section records the purchase and is enabled for the next save. 1 or 0.
int outfits_buy(const char* item, unsigned bits, uint32_t price);
// The bits the profile file on disk grants item (read afresh each call).
unsigned outfits_profile_owned(const char* item);
// The wallet's counter as the running game holds it.
uint32_t test_junk_balance();
// The wardrobe section's live bytes (kWardrobeSize).
const uint8_t* outfits_wardrobe();
// Forgets what both mods hold in memory (wallet, profile copy, wardrobe,
// adapter result, callback probe), as a fresh process would start.
void outfit_mods_reset();

// Called at the start of every adapter callback with its name ("admit",
// "owned", "promote") and the item key; NULL for none. Lets a test look at
// the host's state while the host is inside the mod.
void outfits_set_callback_probe(void (*probe)(const char* what, const char* item));
// The result of the outfits mod's last add of its adapter (1 registered).
int outfits_adapter_added();
// Whether the wardrobe section's data can be used now (vn_extension_available).
int outfits_wardrobe_available();
