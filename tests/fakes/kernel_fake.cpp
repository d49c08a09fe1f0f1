/*
 * Writes timer and event calls as text into one shared KernelTimerState and answers them from its
 * scripted results, so a test can make one step of a driver's start or stop fail and then check
 * the order of the calls. Nothing fires on its own: delivering, raising, posting and polling do
 * nothing, so a test that wants a tick calls the stored handler itself. The state outlives a test,
 * so ResetKernelTimers has to run before the next one that reads it.
 */
#include "kernel_fake.h"

#include <cstdarg>
#include <cstdio>

namespace fakes {

KernelTimerState& KernelTimers() {
    static KernelTimerState state;
    return state;
}

// Assigning a fresh state also drops the stored handler and any results still queued; references
// taken from KernelTimers() stay valid and see the defaults.
void ResetKernelTimers() { KernelTimers() = KernelTimerState{}; }

}  // namespace fakes

namespace {

void Call(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line holds at most 95 characters plus the terminator; longer text is cut short.
void Call(const char* format, ...) {
    char line[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fakes::KernelTimers().calls.emplace_back(line);
}

}  // namespace

// The handler is stored before the result is drawn, so an open scripted to fail still replaces the
// previous one. CloseEvent does not clear it.
int32_t OpenEvent(uint32_t desc, int32_t spec, int32_t mode, LumoKernelHandler handler) {
    Call("OpenEvent(0x%X,%d,0x%X)", desc, spec, static_cast<unsigned>(mode));
    fakes::KernelTimers().handler = handler;
    return fakes::KernelTimers().open_event.Next();
}
int32_t CloseEvent(int32_t event) {
    Call("CloseEvent(0x%X)", static_cast<unsigned>(event));
    return fakes::KernelTimers().close_event.Next();
}
int32_t EnableEvent(int32_t event) {
    Call("EnableEvent(0x%X)", static_cast<unsigned>(event));
    return fakes::KernelTimers().enable_event.Next();
}
int32_t DisableEvent(int32_t event) {
    Call("DisableEvent(0x%X)", static_cast<unsigned>(event));
    return fakes::KernelTimers().disable_event.Next();
}
void DeliverEvent(uint32_t, uint32_t) {}
void UnDeliverEvent(uint32_t desc, uint32_t spec) { Call("UnDeliverEvent(0x%X,%u)", desc, spec); }
int32_t TestEvent(int32_t) { return 0; }
int32_t WaitEvent(int32_t) { return 0; }
LumoKernelHandler InterruptCallback(int, LumoKernelHandler) { return nullptr; }
uint32_t SetIntrMask(uint32_t) { return 1; }
uint32_t GetIntrMask() { return 1; }
FAKE_RET(KernelMock, LumoKernelHandler, VSyncCallbacks, (int slot, LumoKernelHandler cb), (slot, cb), nullptr)
FAKE_RET(KernelMock, LumoKernelHandler, VSyncCallback, (LumoKernelHandler cb), (cb), nullptr)
FAKE_RET(KernelMock, int, ResetCallback, (), (), 0)
int StopCallback() { return 0; }
int RestartCallback() { return 0; }
int CheckCallback() { return 0; }
void EnterCriticalSection() {}
void ExitCriticalSection() {}
int32_t SetRCnt(uint32_t spec, uint16_t target, int32_t mode) {
    Call("SetRCnt(%u,%u,0x%X)", spec, target, static_cast<unsigned>(mode));
    return fakes::KernelTimers().set_rcnt.Next();
}
int32_t GetRCnt(uint32_t) { return 0; }
int32_t ResetRCnt(uint32_t) { return 0; }
int32_t StartRCnt(uint32_t spec) {
    Call("StartRCnt(%u)", spec);
    return fakes::KernelTimers().start_rcnt.Next();
}
int32_t StopRCnt(uint32_t spec) {
    Call("StopRCnt(%u)", spec);
    return fakes::KernelTimers().stop_rcnt.Next();
}
int32_t ChangeClearRCnt(int32_t, int32_t) { return 0; }
void Lumo_KernelRaise(uint32_t, uint32_t) {}
void Lumo_KernelPost(LumoKernelHandler) {}
void Lumo_KernelVBlank() { fakes::Record("Lumo_KernelVBlank"); }
void Lumo_KernelPoll() {}
void Lumo_KernelPauseHostClock(int) {}
void Lumo_KernelSetHostClockSpeed(int) {}
// Grants the whole amount asked for, so a batch is never shortened here.
uint32_t Lumo_KernelAudioBatch(uint32_t maximum) { return maximum; }
void Lumo_KernelAdvanceAudio(uint32_t) {}
