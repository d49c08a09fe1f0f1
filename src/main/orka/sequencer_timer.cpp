// The driver's timer handler: one tick, timed on root counter 2 for an
// informational history of tick durations. Apart from the tick itself so that
// the tick links without the kernel's counters.
#include "lumo/kernel.h"
#include "orka/orka_internal.h"

namespace {
constexpr uint32_t kTimerCounter = 0xF2000002u;  // root counter 2
constexpr int32_t kTimerPeriod = 17640;         // its target: 240 periods a second
}  // namespace

int32_t Orka_TimerCallback() {
    const int32_t before = GetRCnt(kTimerCounter);
    Orka_Tick();
    const int32_t after = GetRCnt(kTimerCounter);
    int32_t elapsed = after - before;
    if (elapsed <= 0) elapsed += kTimerPeriod;
    g_OrkaTimerDeltaHist3 = g_OrkaTimerDeltaHist2;
    g_OrkaTimerDeltaHist2 = g_OrkaTimerDeltaHist1;
    g_OrkaTimerDeltaHist1 = g_OrkaTimerDeltaHist0;
    g_OrkaTimerDeltaHist0 = elapsed;
    g_OrkaTimerDeltaSum = g_OrkaTimerDeltaHist0 + g_OrkaTimerDeltaHist1 + g_OrkaTimerDeltaHist2 + g_OrkaTimerDeltaHist3;
    return elapsed;
}
