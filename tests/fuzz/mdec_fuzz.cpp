// The movie frame bitstream decoder, bounded by the frame's size, over
// arbitrary frames: the frame in a buffer of its exact size and the output in
// one of the size its header gives, so that a read or write past either is
// seen; decoded once without a limit and once stopping at a per-call limit,
// the two must end alike and, when complete, hold the same words.
//
// Input: one control byte (the limit in 32-bit words: below 2 none), then
// the frame's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../mdec/expanded_table.h"
#include "mdec_diag/mdec_diag.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;

void Require(bool ok) {
    if (!ok) std::abort();
}

using mdectest::Table;

// The last result, the output in `out`.
int32_t Decode(const uint8_t* frame, size_t size, uint32_t limit, std::vector<uint32_t>* out) {
    const size_t words = size >= 2 ? size_t(frame[0] | frame[1] << 8) : 0;
    std::unique_ptr<uint8_t[]> input(new uint8_t[size]);
    if (size) std::memcpy(input.get(), frame, size);
    std::unique_ptr<uint32_t[]> output(new uint32_t[1 + words]);
    DecDCTvlcSize2(limit);
    int32_t result =
        DecDCTvlc2Sized(reinterpret_cast<const uint32_t*>(input.get()), size, output.get(), Table());
    // Each call but the last writes at least its limit (four halfwords or
    // more), so the header's count bounds the calls.
    for (size_t calls = 1; result == 1; ++calls) {
        Require(calls <= words);
        result = DecDCTvlc2Sized(nullptr, 0, nullptr, Table());
    }
    DecDCTvlcSize2(0);
    if (result == 0) out->assign(output.get(), output.get() + 1 + words);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const uint32_t limit = data[0];
    std::vector<uint32_t> whole, split;
    const int32_t a = Decode(data + 1, size - 1, 0, &whole);
    const int32_t b = Decode(data + 1, size - 1, limit, &split);
    Require(a == 0 || a == -1);
    Require(a == b);
    Require(whole == split);
    return 0;
}
