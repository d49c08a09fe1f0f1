// The game's additive lagged random generator and its four game timers.
//
// The generator keeps its two indices as byte offsets into the state words, as
// the game stored them; both walk down the 17 words twelve words apart, which
// gives x(n) = x(n-17) + x(n-5) mod 2^32.
#include "time/game_time.h"

#include "asset/tim.h"
#include "boot/field/game_state.h"

uint32_t g_DrawPrimGeneratorWords[33];
GameTimerEntry g_GameTimers[4];

namespace {

constexpr int kIndexA = 14;
constexpr int kIndexB = 15;
constexpr int kStateBase = 16;
constexpr int kStateWords = 17;
constexpr uint32_t kLastOffset = (kStateWords - 1) * 4;  // byte offset of s[16]
constexpr uint32_t kSeedOffsetB = 4 * 4;                 // byte offset of s[4]

constexpr uint32_t kTimerRunning = 0x1;
constexpr uint32_t kTimerCountsDown = 0x2;
constexpr uint32_t kTimerHeld = 0x4;
// 100 hours of 60 Hz vertical blanks.
constexpr int32_t kPlayTimeLimit = 21600000;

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

void Boot_VsyncCallback() {
    Draw_FlushPrimQueue();
    Scene_TickTimers();
}

void Scene_TickTimers() {
    if (g_GameStateBlock.flags & (GSB_PAUSED | GSB_BETWEEN_SCENES)) return;
    if (Draw_CheckDrawStatus() != 0) return;
    for (auto& t : g_GameTimers) {
        if ((t.flags & (kTimerRunning | kTimerHeld)) != kTimerRunning) continue;
        // Two's-complement wrap, as the console's counters did.
        const uint32_t step = (t.flags & kTimerCountsDown) ? 0xFFFFFFFFu : 1u;
        t.current = static_cast<int32_t>(static_cast<uint32_t>(t.current) + step);
    }
}

void GameTime_InitCounter0() { g_GameTimers[0] = {kTimerRunning, 0, kPlayTimeLimit}; }
void GameTime_InitCounter1() { g_GameTimers[1] = {kTimerRunning, 0, 0}; }
void GameTime_InitCounter2() { g_GameTimers[2] = {kTimerRunning, 0, 0}; }

void GameTime_InitCounters() {
    GameTime_InitCounter0();
    GameTime_InitCounter2();
    GameTime_InitCounter1();
}
