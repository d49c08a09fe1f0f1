// Least bodies of the movie bitstream decoder until it is written: no table,
// every frame refused.
#include "lumo/standin.h"
#include "mdec_diag/mdec_diag.h"

LUMO_STANDIN void MdecDiag_ExpandDecoderTable(void*) {}
LUMO_STANDIN uint32_t DecDCTvlcSize2(uint32_t) { return 0xFFFFFF; }
LUMO_STANDIN int32_t DecDCTvlc2(const uint32_t*, uint32_t*, const uint32_t*) { return -1; }
LUMO_STANDIN int32_t DecDCTvlc2Sized(const uint32_t*, size_t, uint32_t*, const uint32_t*) { return -1; }
