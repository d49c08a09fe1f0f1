// The game's additive lagged random generator.
//
// The generator keeps its two indices as byte offsets into the state words, as
// the game stored them; both walk down the 17 words twelve words apart, which
// gives x(n) = x(n-17) + x(n-5) mod 2^32.
#include "draw/prim_generator.h"

uint32_t g_DrawPrimGeneratorWords[33];

namespace {

constexpr int kIndexA = 14;
constexpr int kIndexB = 15;
constexpr int kStateBase = 16;
constexpr int kStateWords = 17;
constexpr uint32_t kLastOffset = (kStateWords - 1) * 4;  // byte offset of s[16]
constexpr uint32_t kSeedOffsetB = 4 * 4;                 // byte offset of s[4]

uint32_t& State(uint32_t byteOffset) { return g_DrawPrimGeneratorWords[kStateBase + byteOffset / 4]; }

// Down one word; below the first word back to the last.
uint32_t StepDown(uint32_t offset) { return offset < 4 ? kLastOffset : offset - 4; }

}  // namespace

void Draw_InitGpuHwRegs() {
    uint32_t* s = &g_DrawPrimGeneratorWords[kStateBase];
    s[16] = 1;
    s[15] = 2;
    for (int k = 14; k >= 0; --k) s[k] = s[k + 1] + s[k + 2];
    g_DrawPrimGeneratorWords[kIndexA] = kLastOffset;
    g_DrawPrimGeneratorWords[kIndexB] = kSeedOffsetB;
}

uint32_t Draw_FlushPrimQueue() {
    uint32_t& a = g_DrawPrimGeneratorWords[kIndexA];
    uint32_t& b = g_DrawPrimGeneratorWords[kIndexB];
    const uint32_t value = State(a) + State(b);
    State(a) = value;
    a = StepDown(a);
    b = StepDown(b);
    return value;
}

int32_t Draw_PackPrimColor(int32_t low, int32_t high) {
    const int64_t span = static_cast<int64_t>(high) - low;
    const int64_t r = static_cast<int64_t>(Draw_FlushPrimQueue() & 0xFFFF);
    return static_cast<int32_t>(low + ((span * r) >> 16));
}
