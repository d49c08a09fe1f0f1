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
