// Test helpers for the coprocessor: a clean register file and precise-geometry
// state per test, and random register states.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"

namespace gte_test {

inline void ResetAll() {
    for (unsigned i = 0; i < 32; ++i) {
        Lumo_GteDataWrite(i, 0);
        Lumo_GteCtrlWrite(i, 0);
    }
    gte_v0.pad = gte_v1.pad = gte_v2.pad = 0;
    gte_m.pad = gte_l1.pad = gte_l2.pad = 0;
    gte_lzcr = 0;
    std::memset(s_matrixStack, 0, sizeof s_matrixStack);
    s_matrixStackDepth = 0;
    Lumo_PgxpSetActive(0);
    Lumo_PgxpSetCulling(1);
    Lumo_PgxpSetEffectEnabled(0);
    Lumo_PgxpTraceReasonsEnable(0);
    std::memset(pgxp_fifo, 0, sizeof pgxp_fifo);
}

// A 32-bit value that is often small, sometimes at a limit, sometimes anything,
// so that saturation paths are reached as often as ordinary ones.
inline uint32_t Pick(std::mt19937& rng, uint32_t small_range) {
    switch (rng() % 6) {
        case 0: return rng();
        case 1: return static_cast<uint32_t>(static_cast<int32_t>(rng() % (2 * small_range + 1)) - static_cast<int32_t>(small_range));
        case 2: {
            static constexpr uint32_t kEdges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
            return kEdges[rng() % 9];
        }
        default: return rng() % (small_range + 1);
    }
}

// Random values in every register the commands read.
inline void RandomState(std::mt19937& rng) {
    for (unsigned i = 0; i < 28; ++i) Lumo_GteDataWrite(i, Pick(rng, 0x1000));
    for (unsigned i = 0; i < 31; ++i) Lumo_GteCtrlWrite(i, Pick(rng, 0x1000));
    // Typical screen set-up part of the time.
    if (rng() % 2) {
        Lumo_GteCtrlWrite(24, 160u << 16);
        Lumo_GteCtrlWrite(25, 112u << 16);
        Lumo_GteCtrlWrite(26, 240 + rng() % 800);
    }
}

inline std::vector<uint8_t> Snapshot() {
    std::vector<uint8_t> b(Lumo_GteNumericStateBytes());
    Lumo_GteCaptureNumericState(b.data(), b.size());
    return b;
}

}  // namespace gte_test
