// Stored bytes from anywhere under the sanitizers: random 160-byte sections
// decoded, and random legacy tails upgraded, never read outside their
// bytes, and whatever they give is either refused or a state that passes
// its own checks. Quick counts by default, 10^5 each under VN_LONG_RUNS=full.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "long_runs.h"
#include "vn_economy/vn_econ_config.h"
#include "vn_economy/vn_loot.h"

namespace econbytessmoketest {
namespace {

TEST(EconBytesSmoke, RandomSectionsDecodeToValidStatesOrAreRefused) {
    const int cases = vntest::LongRunCases(5000, 100000);
    std::mt19937 rng(160);
    for (int n = 0; n < cases; ++n) {
        // Exactly 160 bytes on the heap: a read past them is caught.
        auto bytes = std::make_unique<uint8_t[]>(VN_ECON_ENCODED);
        for (size_t i = 0; i < VN_ECON_ENCODED; ++i) bytes[i] = static_cast<uint8_t>(rng());
        if (n % 3 == 0) {  // a valid frame around random fields gets further in
            std::memset(bytes.get() + 30, 0, 2);
            std::memset(bytes.get() + 152, 0, 8);
            bytes[152] = 1;
        }
        VnEconState s;
        std::memset(&s, 0xA5, sizeof s);
        const VnEconState before = s;
        if (vn_econ_decode(bytes.get(), &s) == VN_ECON_OK) {
            ASSERT_EQ(vn_econ_state_validate(&s), VN_ECON_OK) << n;
        } else {
            ASSERT_EQ(std::memcmp(&s, &before, sizeof s), 0) << n;
        }
    }
}

TEST(EconBytesSmoke, RandomLegacyTailsUpgradeToCheckedRecordsOrAreRefused) {
    const int cases = vntest::LongRunCases(5000, 100000);
    std::mt19937 rng(880);
    for (int n = 0; n < cases; ++n) {
        const uint32_t size = rng() % 48;
        auto old = std::make_unique<uint8_t[]>(size + 1);
        for (uint32_t i = 0; i < size; ++i) old[i] = static_cast<uint8_t>(rng());
        if (size >= 8 && n % 2 == 0) {
            std::memcpy(old.get(), "VNLT", 4);
            old[4] = static_cast<uint8_t>(rng() % 6);
            std::memset(old.get() + 5, 0, 3);
        }
        VnLootPersistent st;
        std::memset(&st, 0x5A, sizeof st);
        if (vn_save_upgrade(&st, old.get(), size, rng() % 4 == 0 ? 1 : 0) == 0) {
            ASSERT_LE(st.junk, 99999u) << n;
            ASSERT_LE(st.preset, 2) << n;
            ASSERT_LE(st.disabled, 1) << n;
        }
    }
}

}  // namespace
}  // namespace econbytessmoketest
