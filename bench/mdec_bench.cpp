// The movie frame bitstream decoder on a 320x240 version 3 frame (300
// macroblocks, each block a DC difference and a typical spread of short
// codes, every fourth block a long code, every eighth an escape), against
// the console's need of 30 frames a second: the counter x_console is the
// decoded frames a second over 30 (goal: at least 300, 111 us a frame). The
// table's expansion is timed for information.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/mdec/expanded_table.h"
#include "mdec_diag/mdec_diag.h"

namespace {

struct Frame {
    std::vector<uint8_t> bytes;
    uint32_t words = 0;  // of output after the first u32
};

// Bits written most significant first into 16-bit little-endian words.
struct BitWriter {
    std::vector<uint8_t> out;
    uint32_t word = 0, used = 0;
    void Put(const char* bits) {
        for (; *bits; ++bits) {
            if (*bits == ' ') continue;
            word = word << 1 | uint32_t(*bits == '1');
            if (++used == 16) {
                out.push_back(uint8_t(word));
                out.push_back(uint8_t(word >> 8));
                word = used = 0;
            }
        }
    }
};

Frame MakeFrame() {
    BitWriter bits;
    // Short codes with their sign bits: (0,1) (1,1) (0,2) (2,1) (0,3) (3,1)
    // (0,-1) (1,2).
    static const char* kShort[] = {"110", "0110", "01001", "01010", "001011", "001110", "111", "0001100"};
    uint32_t halfwords = 0;
    int block_number = 0;
    for (int macroblock = 0; macroblock < 20 * 15; ++macroblock) {
        for (int block = 0; block < 6; ++block, ++block_number) {
            // DC: a difference of +1 or -1 (size 1) in the block's table.
            bits.Put(block < 2 ? "01" : "00");
            bits.Put(block_number & 1 ? "1" : "0");
            const int count = 4 + block_number % 7;
            for (int n = 0; n < count; ++n) bits.Put(kShort[(block_number + n) % 8]);
            halfwords += 2 + uint32_t(count);
            if (block_number % 4 == 0) {
                bits.Put("0000 0000 1101 0 0");  // (0,12), 14 bits with its sign
                ++halfwords;
            }
            if (block_number % 8 == 0) {
                bits.Put("000001 000010 0001100100");  // run 2, level 100
                ++halfwords;
            }
            bits.Put("10");
        }
    }
    bits.Put("1111111111");
    bits.Put("0000000000000000 0000000000000000");  // flush, and a word to read ahead
    Frame f;
    f.words = (halfwords + 1) / 2;
    const uint8_t header[8] = {uint8_t(f.words), uint8_t(f.words >> 8), 0x00, 0x38, 2, 0, 3, 0};
    // Sized once and copied into: g++ 12 at -O3 sees an overflow in the
    // insert after the header that is not there.
    f.bytes.resize(sizeof header + bits.out.size());
    std::memcpy(f.bytes.data(), header, sizeof header);
    std::copy(bits.out.begin(), bits.out.end(), f.bytes.begin() + sizeof header);
    return f;
}

using mdectest::Table;

template <bool kSized>
void BM_DecodeFrame320x240(benchmark::State& state) {
    const Frame frame = MakeFrame();
    std::vector<uint32_t> out(1 + frame.words);
    const uint32_t* in = reinterpret_cast<const uint32_t*>(frame.bytes.data());
    DecDCTvlcSize2(0);
    for (auto _ : state) {
        const int32_t r = kSized ? DecDCTvlc2Sized(in, frame.bytes.size(), out.data(), Table())
                                 : DecDCTvlc2(in, out.data(), Table());
        if (r != 0) {
            state.SkipWithError("the frame did not decode");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_console"] = benchmark::Counter(double(state.iterations()) / 30.0, benchmark::Counter::kIsRate);
    state.counters["halfwords"] = double(2 * frame.words);
}
BENCHMARK(BM_DecodeFrame320x240<false>)->Name("DecDCTvlc2/320x240_v3");
BENCHMARK(BM_DecodeFrame320x240<true>)->Name("DecDCTvlc2Sized/320x240_v3");

void BM_ExpandTable(benchmark::State& state) {
    std::vector<uint64_t> t(kMdecVlcTableBytes / 8);
    for (auto _ : state) {
        MdecDiag_ExpandDecoderTable(t.data());
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_ExpandTable);

}  // namespace
