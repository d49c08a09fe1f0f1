// The coprocessor's command handlers and the arithmetic they share. The game
// reaches them through Lumo_GteCommand; the geometry library and the register
// macros call some of them directly with fixed command words.
#pragma once

#include <cstdint>

#include "lumo/gte.h"

using GteOp = void (*)(uint32_t cmd);
// Handler per opcode (bits 0-5 of the command word).
extern const GteOp gte_ops[64];

// Newton-Raphson seed of the projection's division: entry i is
// max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101).
extern const uint8_t unr_table[257];

void NOOP(uint32_t cmd);
void RTPS(uint32_t cmd);
void RTPT(uint32_t cmd);
void NCLIP_cmd(uint32_t cmd);
void OP(uint32_t cmd);
void DPCS(uint32_t cmd);
void INTPL(uint32_t cmd);
void MVMVA(uint32_t cmd);
void NCDS(uint32_t cmd);
void CDP(uint32_t cmd);
void NCDT(uint32_t cmd);
void DCPL(uint32_t cmd);
void NCCS(uint32_t cmd);
void CC(uint32_t cmd);
void NCS(uint32_t cmd);
void NCT(uint32_t cmd);
void SQR(uint32_t cmd);
void DPCT(uint32_t cmd);
void AVSZ3_cmd(uint32_t cmd);
void AVSZ4_cmd(uint32_t cmd);
void GPF(uint32_t cmd);
void GPL(uint32_t cmd);
void NCCT(uint32_t cmd);
// The projections in any mode; RTPS and RTPT hand the usual mode (sf = 1,
// lm = 0) to Lumo_GteRtps and Lumo_GteRtpt instead, which give the same result.
void gte_rtps_general(uint32_t cmd);
void gte_rtpt_general(uint32_t cmd);
// The depth averages without a command word, for the library.
void AVSZ3();
void AVSZ4();

// Matrix-vector step: MAC1..3 = (t << 12 + m * (x, y, z)) >> (sf ? 12 : 0),
// IR1..3 saturated; sets the MAC and IR bits of FLAG (it does not clear FLAG
// nor set the summary bit). A null translation adds nothing.
void mat_vec(int sf, int lm, const int16_t m[3][3], int16_t x, int16_t y, int16_t z, const int32_t* t);
// The OP command's cross product of (d1, d2, d3) and (i1, i2, i3) in 32-bit
// arithmetic into MAC1..3 and IR1..3 (FLAG cleared first, summary set).
void op_product(int sf, int lm, int16_t d1, int16_t d2, int16_t d3, int16_t i1, int16_t i2, int16_t i3);
// Sets the summary bit 31 of FLAG from its error bits.
inline void gte_flag_summary() {
    if (gte_flag & GTE_FLAG_ERROR_MASK) gte_flag |= GTE_FLAG_ERROR;
}

// Command words of the fixed forms the library and the register macros run.
namespace gte_word {
inline constexpr uint32_t kSf = 1u << 19;
inline constexpr uint32_t kLm = 1u << 10;
constexpr uint32_t Mvmva(uint32_t sf, uint32_t mx, uint32_t v, uint32_t cv, uint32_t lm) {
    return (sf << 19) | (mx << 17) | (v << 15) | (cv << 13) | (lm << 10) | 0x12u;
}
}  // namespace gte_word
