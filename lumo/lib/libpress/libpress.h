// The console's movie decoder library: run-length coded DCT blocks in, pixels
// out. The whole stream is decoded when it is fed; the pixels wait in a growing
// buffer until the caller takes them slice by slice, and the completion
// callbacks of the two DMA channels run as each transfer finishes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "libetc/libetc.h"

// The decoder's tables: quantisation in zigzag order and the IDCT scale table
// (row u = frequency, column x = position).
struct DECDCTENV {
    uint8_t iq_y[64];
    uint8_t iq_c[64];
    int16_t dct[64];
};
static_assert(sizeof(DECDCTENV) == 256, "DECDCTENV is a console record of 256 bytes");

// Default command blocks: a command word followed by 32 data words.
inline constexpr uint32_t MDEC_CMD_SET_IQ = 0x40000001u;
inline constexpr uint32_t MDEC_CMD_SET_SCALE = 0x60000000u;
extern uint32_t mdec_iq[33];
extern uint32_t mdec_coef[33];

// The zigzag order: entry k is the natural index (row x 8 + column) of the
// k-th coefficient.
extern const std::array<uint8_t, 64> mdec_scan;
// The default intra quantiser matrix in natural order (generated at build time).
extern const uint8_t mdec_intra_quant_natural[64];

// Console library calls.
void DecDCTReset(int mode);
DECDCTENV* DecDCTGetEnv(DECDCTENV* env);
DECDCTENV* DecDCTPutEnv(DECDCTENV* env);
void DecDCTin(uint32_t* buf, int mode);
void DecDCTout(uint32_t* buf, int32_t size);
int DecDCTinSync(int mode);
int DecDCToutSync(int mode);
LumoDmaCallback DecDCTinCallback(LumoDmaCallback func);
LumoDmaCallback DecDCToutCallback(LumoDmaCallback func);
int32_t DecDCTBufSize(const uint32_t* bs);
int DecDCTvlc(uint32_t* bs, uint32_t* buf);

// The decoder itself. Sizes are in 32-bit words; for MDEC_in they count the
// words after the command word.
void MDEC_reset(int mode);
void MDEC_in(const uint32_t* buf, int32_t size);
void MDEC_out(uint32_t* buf, int32_t size);
int MDEC_in_sync();
int MDEC_out_sync();
uint32_t MDEC_status();

// Test seams: the allocator the output buffer grows with (nullptr restores
// realloc), and the buffer's capacity in bytes.
using LumoMdecRealloc = void* (*)(void* old, size_t bytes);
void Lumo_MdecSetReallocForTest(LumoMdecRealloc fn);
size_t Lumo_MdecCapacityForTest();
// Test seam: frees the output buffer, so growth starts again from empty.
void Lumo_MdecReleaseForTest();
// Test seam: called with each block's 64 dequantised coefficients in natural
// order, before the inverse transform (nullptr: none).
using LumoMdecCoefficientHook = void (*)(const int64_t* coefficients);
void Lumo_MdecSetCoefficientHookForTest(LumoMdecCoefficientHook fn);
// Test seam: false keeps the decoder on its 128-bit vector code even where the
// processor has 256-bit vectors (true, the default, lets it choose).
void Lumo_MdecAllowWideVectorsForTest(bool allow);
