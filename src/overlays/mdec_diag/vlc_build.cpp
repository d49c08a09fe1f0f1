// Builds the decoder table from its compact copy: the runs of literal and
// copied bytes first, then the running XOR of the u64 words (the copy stores
// each word XORed with the one before it, which turns the table's long
// stretches of equal entries into zeros the runs pack well).
#include <cstring>

#include "mdec_diag/mdec_diag.h"
#include "mdec_diag/vlc_table.h"

void MdecDiag_ExpandDecoderTable(void* buffer) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const uint8_t* in = g_MdecVlcTableSource;
    uint8_t* at = out;
    uint32_t token = *in++;
    for (;;) {
        if (token <= 0xEF) {
            std::memcpy(at, in, token + 1);
            at += token + 1;
            in += token + 1;
            token = *in++;
        } else if (token == 0xF0) {
            token = *in++;
        } else {
            const uint32_t v = token << 8 | *in++;
            if (v == 0xFFFF) break;
            const uint32_t distance = v - 0xF0FF;
            for (;;) {
                const uint32_t c = *in++;
                if (c > 0xEF) {
                    token = c;
                    break;
                }
                // Byte by byte: a copy nearer than its length repeats what it
                // has just written.
                for (uint32_t n = 0; n <= c; ++n, ++at) *at = at[-static_cast<ptrdiff_t>(distance)];
            }
        }
    }
    uint64_t previous = 0;
    for (size_t offset = 0; offset < kMdecVlcTableBytes; offset += 8) {
        uint64_t word;
        std::memcpy(&word, out + offset, 8);
        word ^= previous;
        std::memcpy(out + offset, &word, 8);
        previous = word;
    }
}
