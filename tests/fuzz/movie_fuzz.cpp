// The movie decoder over arbitrary decode requests, as a movie player feeds
// it: the decoder reset with its power-on tables, then requests one after
// another (table loads and run-length coded frames, each a command word and
// its data words), the pixels of each frame drained slice by slice.
//
// Input: one control byte (bits 0-1 the output mode a player passes, bit 2
// feed through the library call that takes the size from the command word
// rather than the decoder's entry with an explicit size, bits 3-4 the slice
// size), then the requests' little-endian words. A request takes the words
// its command asks for, or what is left of the input; each lies in a buffer
// of its exact size, as does each slice, so a read or write past either is
// seen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "libpress/libpress.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;

void Require(bool ok) {
    if (!ok) std::abort();
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The data words the command asks for.
size_t WordsAsked(uint32_t command) {
    switch (command >> 29) {
        case 1: return command & 0xFFFF;
        case 2: return (command & 1) ? 32 : 16;
        case 3: return 32;
        default: return 0;
    }
}

void Drain(int32_t slice_words) {
    std::unique_ptr<uint32_t[]> slice(new uint32_t[size_t(slice_words)]);
    // Every slice takes at least four bytes, and no request decodes to more
    // than 64 bytes per input byte (a 768-byte macroblock from six
    // one-halfword blocks).
    for (size_t n = 0; !(MDEC_status() & 0x80000000u); ++n) {
        Require(n <= kMaxInput * 64 / 4);
        DecDCTout(slice.get(), slice_words);
        if (DecDCToutSync(0) != 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const uint8_t control = data[0];
    const int mode = control & 3;
    const bool by_library = (control & 4) != 0;
    static constexpr int32_t kSliceWords[4] = {8, 96, 192, 1};
    const int32_t slice_words = kSliceWords[(control >> 3) & 3];
    ++data;
    --size;

    DecDCTReset(0);
    size_t at = 0;
    while (size - at >= 4) {
        const uint32_t command = Le32(data + at);
        at += 4;
        const size_t words = std::min(WordsAsked(command), (size - at) / 4);
        std::unique_ptr<uint32_t[]> request(new uint32_t[words + 1]);
        request[0] = command;
        for (size_t i = 0; i < words; ++i) request[1 + i] = Le32(data + at + 4 * i);
        at += 4 * words;
        if (by_library && (command >> 29) == 1) {
            // The library call reads the size from the command word.
            request[0] = (command & ~0xFFFFu) | uint32_t(words);
            DecDCTin(request.get(), mode);
        } else {
            MDEC_in(request.get(), int32_t(words));
        }
        if ((command >> 29) == 1 && DecDCTinSync(0) == 0) Drain(slice_words);
    }
    // The output buffer is the decoder's own; it is let go so that inputs do
    // not inherit each other's capacity.
    Lumo_MdecReleaseForTest();
    return 0;
}
