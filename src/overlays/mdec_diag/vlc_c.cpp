// The movie frame's bitstream to the movie decoder's run-length words: DC
// values raw (version 2) or as MPEG-1 size codes and differences against
// three predictors (version 3 and later), the coefficients through the
// lookup table MdecDiag_ExpandDecoderTable builds. A call may stop after a DC
// word once it has written its limit of halfwords; the next call with a null
// input goes on from there.
#include "mdec_diag/mdec_diag.h"

MdecVlc2State g_MdecVlc2SavedState = {};
uint32_t g_MdecVlc2SizeLimit = 0xFFFFFF;

namespace {

constexpr uint16_t kEndOfBlock = 0xFE00;
constexpr uint16_t kEscape = 0x7C1F;
constexpr uint32_t kNoLimit = 0xFFFFFF;
// u32 offsets of the table's parts.
constexpr uint32_t kLumaDc = 0;
constexpr uint32_t kChromaDc = 256;
constexpr uint32_t kPairs = 512;
constexpr uint32_t kLongCodes = 16896;
constexpr uint32_t kHeaderBytes = 8;

inline uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// The frame in progress, in locals while a call runs. Bounded: the frame's
// byte count is known, so a word past it is never read (zeros stand in for
// the look-ahead) and taking a bit past it fails the frame.
template <bool kBounded>
struct Decoder {
    MdecVlc2State s;

    uint32_t NextWord() {
        if (kBounded && s.input_end - s.input < 2) return 0;
        const uint32_t word = Le16(s.input);
        s.input += 2;
        return word;
    }

    uint32_t Peek(uint32_t n) const { return s.window >> (32 - n); }

    // False when the frame has fewer bits left than n.
    bool Consume(uint32_t n) {
        if (kBounded) {
            if (n > s.bits_left) return false;
            s.bits_left -= n;
        }
        // n is at most 16, so one word at most is due.
        s.window <<= n;
        s.bits_used += n;
        if (s.bits_used >= 16) {
            s.bits_used -= 16;
            s.window |= NextWord() << s.bits_used;
        }
        return true;
    }

    bool Write(uint32_t word) {
        if (s.output >= s.output_end) return false;
        *s.output++ = static_cast<uint16_t>(word);
        return true;
    }

    // The coefficients of one block up to its end of block.
    bool Coefficients(const uint32_t* table) {
        for (;;) {
            const uint32_t* pair = table + kPairs + Peek(13) * 2;
            uint32_t words[3] = {pair[0] >> 16, pair[1] & 0xFFFF, pair[1] >> 16};
            if (pair[0] == 0) {
                // Longer than 13 bits: eight zeros, then the code's rest.
                if (!Consume(8)) return false;
                const uint32_t entry = table[kLongCodes + Peek(9)];
                if (!Consume(entry & 0x1F)) return false;
                words[0] = entry >> 16;
                words[1] = 0;
            } else if (!Consume(pair[0] & 0x1F)) {
                return false;
            }
            for (int n = 0; n < 3 && (n == 0 || words[n] != 0); ++n) {
                uint32_t word = words[n];
                if (word == kEscape) {
                    word = Peek(16);
                    if (!Consume(16)) return false;
                } else if (word == kEndOfBlock) {
                    return Write(word);
                }
                if (!Write(word)) return false;
            }
        }
    }

    // 1 at the limit, 0 at the frame's end, -1 on error; `resume` starts with
    // the coefficients of the block whose DC the last call wrote.
    int32_t Run(const uint32_t* table, bool resume) {
        const uint16_t* const start = s.output;
        const uint32_t limit = g_MdecVlc2SizeLimit;
        if (resume && !Coefficients(table)) return -1;
        for (;;) {
            uint32_t dc;
            if (s.block == 0) {
                if (Peek(10) == 0x1FF) break;
                dc = s.quant | Peek(10);
                if (!Consume(10)) return -1;
            } else {
                if (Peek(10) == 0x3FF) break;
                const uint32_t entry = table[(s.block <= 2 ? kChromaDc : kLumaDc) + Peek(8)];
                if (!Consume(entry & 0xFFFF)) return -1;
                const uint32_t size = entry >> 16;
                int32_t difference = 0;
                if (size != 0) {
                    const uint32_t value = Peek(size);
                    if (!Consume(size)) return -1;
                    // MPEG-1: a leading 0 bit makes the difference negative.
                    difference = (value >> (size - 1)) ? int32_t(value) : int32_t(value) - int32_t((1u << size) - 1);
                }
                int32_t& predictor = s.predictor[s.block <= 2 ? s.block - 1 : 2];
                predictor += difference;
                dc = s.quant | (uint32_t(predictor * 4) & 0x3FF);
                s.block = s.block == 6 ? 1 : s.block + 1;
            }
            if (!Write(dc)) return -1;
            if (uint32_t(s.output - start) >= limit) return 1;
            if (!Coefficients(table)) return -1;
        }
        while (s.output < s.output_end) *s.output++ = kEndOfBlock;
        return 0;
    }
};

// Sets up a new frame's state; false when the bounded frame has no header.
bool Start(MdecVlc2State& s, const uint32_t* input, size_t input_bytes, bool bounded, uint32_t* output) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(input);
    if (bounded && input_bytes < kHeaderBytes) return false;
    output[0] = input[0];
    s = {};
    s.output = reinterpret_cast<uint16_t*>(output + 1);
    s.output_end = s.output + 2 * size_t(Le16(in));
    s.quant = Le16(in + 4) << 10;
    s.block = Le16(in + 6) >= 3 ? 1 : 0;
    s.input = in + kHeaderBytes;
    s.input_end = bounded ? in + input_bytes : nullptr;
    s.bits_left = bounded ? uint64_t((input_bytes - kHeaderBytes) / 2) * 16 : 0;
    return true;
}

template <bool kBounded>
int32_t Continue(MdecVlc2State& saved, const uint32_t* table, bool resume) {
    Decoder<kBounded> d{saved};
    if (!resume) {
        // The window starts with the stream's first two words.
        const uint32_t high = d.NextWord();
        d.s.window = high << 16 | d.NextWord();
    }
    const int32_t result = d.Run(table, resume);
    saved = d.s;
    saved.suspended = result == 1;
    return result;
}

int32_t Decode(const uint32_t* input, size_t input_bytes, bool bounded, uint32_t* output, const uint32_t* table) {
    MdecVlc2State& s = g_MdecVlc2SavedState;
    if (table == nullptr) return -1;
    bool resume = false;
    if (input == nullptr) {
        if (!s.suspended) return -1;
        resume = true;
    } else {
        if (output == nullptr) return -1;
        if (!Start(s, input, input_bytes, bounded, output)) {
            s.suspended = 0;
            return -1;
        }
    }
    // A continuation keeps the bound of the frame it continues, whichever
    // form is called.
    return s.input_end ? Continue<true>(s, table, resume) : Continue<false>(s, table, resume);
}

}  // namespace

uint32_t DecDCTvlcSize2(uint32_t words) {
    const uint32_t previous = g_MdecVlc2SizeLimit;
    g_MdecVlc2SizeLimit = words < 2 ? kNoLimit : 2 * words;
    return previous;
}

int32_t DecDCTvlc2(const uint32_t* input, uint32_t* output, const uint32_t* table) {
    return Decode(input, 0, false, output, table);
}

int32_t DecDCTvlc2Sized(const uint32_t* input, size_t input_bytes, uint32_t* output, const uint32_t* table) {
    return Decode(input, input_bytes, true, output, table);
}
