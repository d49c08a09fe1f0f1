// The random choices of the modules' smoke runs: whole numbers in a range,
// and the values a room script might send (0, small, angle-sized or wild).
#pragma once

#include <cstdint>
#include <random>

namespace modulestest {

class SmokeDice {
public:
    explicit SmokeDice(uint32_t seed) : rng_(seed) {}
    int32_t Pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng_); }
    int32_t Value() {
        switch (Pick(0, 4)) {
        case 0: return 0;
        case 1: return Pick(-8, 8);
        case 2: return Pick(0, 4096);
        default: return Pick(-40000, 40000);
        }
    }

private:
    std::mt19937 rng_;
};

}  // namespace modulestest
