// Runs frames through the movie bitstream decoder for the differential test
// (mdec_diff.py), which checks them against an independent model.
//
// Each line of standard input is "MODE LIMIT HEX": MODE b for the form
// bounded by the frame's size, u for the unbounded one; LIMIT the
// DecDCTvlcSize2 words (0: none); HEX the frame's bytes (none: an empty
// frame). The frame lies in a buffer of its exact size (b; u gets 8 zero
// bytes after it, which it may read ahead into) and the output in one of the
// size its header gives, so a read or write past either is seen. Each line
// gets "RESULT CALLS HEX": the last call's result, how many calls it took (the
// first, then continuations while they return 1), and with result 0 the
// output after its first u32 as little-endian halfwords (none when the header
// counts none), else "-".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "mdec_diag/mdec_diag.h"

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    std::fprintf(stderr, "mdec_run: %c is no hex digit\n", c);
    std::exit(2);
}

}  // namespace

int main() {
    std::vector<uint64_t> table(kMdecVlcTableBytes / 8);
    MdecDiag_ExpandDecoderTable(table.data());
    const uint32_t* t = reinterpret_cast<const uint32_t*>(table.data());
    std::string line, line_out;
    while (std::getline(std::cin, line)) {
        // An empty frame leaves HEX out.
        std::istringstream fields(line);
        std::string mode, hex;
        uint32_t limit = 0;
        if (!(fields >> mode >> limit)) {
            std::fprintf(stderr, "mdec_run: not \"MODE LIMIT HEX\": %s\n", line.c_str());
            return 2;
        }
        fields >> hex;
        const bool bounded = mode == "b";
        const size_t size = hex.size() / 2;
        const size_t slack = bounded ? 0 : 8;
        uint8_t* frame = static_cast<uint8_t*>(std::calloc(size + slack, 1));
        for (size_t i = 0; i < size; ++i) frame[i] = uint8_t(Hex(hex[2 * i]) << 4 | Hex(hex[2 * i + 1]));
        // The header's count, when there is a header to give it.
        const size_t words = size >= 2 ? (frame[0] | frame[1] << 8) : 0;
        uint32_t* output = static_cast<uint32_t*>(std::malloc(4 + 4 * words));
        const uint32_t* input = reinterpret_cast<const uint32_t*>(frame);
        DecDCTvlcSize2(limit);
        int32_t result = bounded ? DecDCTvlc2Sized(input, size, output, t) : DecDCTvlc2(input, output, t);
        int calls = 1;
        while (result == 1) {
            // The continuations may pass anything else: the frame keeps its own.
            result = bounded ? DecDCTvlc2Sized(nullptr, 0, nullptr, t) : DecDCTvlc2(nullptr, nullptr, t);
            ++calls;
        }
        DecDCTvlcSize2(0);
        line_out = std::to_string(result) + " " + std::to_string(calls) + " ";
        if (result == 0) {
            static const char kDigits[] = "0123456789abcdef";
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(output + 1);
            for (size_t i = 0; i < 4 * words; ++i) {
                line_out += kDigits[bytes[i] >> 4];
                line_out += kDigits[bytes[i] & 15];
            }
        } else {
            line_out += "-";
        }
        std::cout << line_out << "\n";
        std::free(output);
        std::free(frame);
    }
    return 0;
}
