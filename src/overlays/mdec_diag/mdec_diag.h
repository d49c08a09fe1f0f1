// The step between a movie frame's (or a boot picture's) compressed bitstream
// and the run-length words the movie decoder takes: the lookup table, built
// once from its compact copy, and the resumable decoder.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kMdecVlcTableWords = 17408;
inline constexpr size_t kMdecVlcTableBytes = kMdecVlcTableWords * 4;  // 69632

// Writes the decoder table into `buffer` (kMdecVlcTableBytes, 8-byte aligned).
void MdecDiag_ExpandDecoderTable(void* buffer);
// Sets the output limit of one call to 2 x words halfwords (below 2: none);
// returns the previous limit.
uint32_t DecDCTvlcSize2(uint32_t words);
// With input and output, starts a frame; with a null input, continues the
// suspended one. 0 complete, 1 stopped at the limit, -1 on error.
int32_t DecDCTvlc2(const uint32_t* input, uint32_t* output, const uint32_t* table);
// The same, never reading past input_bytes of the frame: running out of
// input is an error (-1). A continuation (null input) keeps the bound of the
// frame it continues. Callers that know the frame's size use this form.
int32_t DecDCTvlc2Sized(const uint32_t* input, size_t input_bytes, uint32_t* output, const uint32_t* table);

// Where a frame stopped at the output limit, for the call that continues it.
struct MdecVlc2State {
    const uint8_t* input;      // the next 16-bit stream word to shift in
    const uint8_t* input_end;  // the end of the frame's bytes; null: unbounded
    uint64_t bits_left;        // stream bits from the window's top to input_end
    uint16_t* output;          // the next code word
    uint16_t* output_end;
    uint32_t window;           // stream bits, left-aligned
    uint32_t bits_used;        // of the word at the window's top (0 to 15)
    uint32_t quant;            // quantisation scale << 10
    uint32_t block;            // 1 to 6 (1, 2 chroma, 3 to 6 luminance); 0 raw DC
    int32_t predictor[3];      // block 1, block 2, the luminance blocks
    int32_t suspended;
};
extern MdecVlc2State g_MdecVlc2SavedState;
// The halfwords one call may write (checked after each DC word).
extern uint32_t g_MdecVlc2SizeLimit;
