// Integer square root, digit by digit (two bits per step from bit 30), so the
// armour's values come out exactly as the console computed them.
#include "battle/battle.h"

int32_t Math_IntSqrt(int32_t value) {
    if (value <= 0) return 0;
    uint32_t rest = static_cast<uint32_t>(value);
    uint32_t root = 0;
    for (uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return static_cast<int32_t>(root);
}

// The same digit-by-digit root over 64 bits, for sums of squares the 32-bit
// form cannot hold (two 16-bit coordinates far apart).
int64_t Math_IntSqrt64(int64_t value) {
    if (value <= 0) return 0;
    uint64_t rest = static_cast<uint64_t>(value);
    uint64_t root = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return static_cast<int64_t>(root);
}
