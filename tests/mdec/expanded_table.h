// The decoder's lookup table, expanded once for the process: the tests, the
// fuzz program and the benchmark decode with it as the players do.
#pragma once

#include <cstdint>
#include <vector>

#include "mdec_diag/mdec_diag.h"

namespace mdectest {

inline const uint32_t* Table() {
    static const std::vector<uint64_t> table = [] {
        std::vector<uint64_t> t(kMdecVlcTableBytes / 8);
        MdecDiag_ExpandDecoderTable(t.data());
        return t;
    }();
    return reinterpret_cast<const uint32_t*>(table.data());
}

}  // namespace mdectest
