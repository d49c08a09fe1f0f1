// Least bodies of the kernel's services until the kernel itself is written.
#include "lumo/kernel.h"
#include "lumo/standin.h"

// The handler is neither kept nor called, and the descriptor is -1 whatever the arguments.
LUMO_STANDIN int32_t OpenEvent(uint32_t, int32_t, int32_t, LumoKernelHandler) { return -1; }
LUMO_STANDIN int32_t CloseEvent(int32_t) { return 0; }
LUMO_STANDIN int32_t EnableEvent(int32_t) { return 0; }
LUMO_STANDIN int32_t DisableEvent(int32_t) { return 0; }
LUMO_STANDIN void DeliverEvent(uint32_t, uint32_t) {}
LUMO_STANDIN void UnDeliverEvent(uint32_t, uint32_t) {}
LUMO_STANDIN int32_t TestEvent(int32_t) { return 0; }
// Returns at once instead of blocking, so a caller that loops until an event arrives would spin.
LUMO_STANDIN int32_t WaitEvent(int32_t) { return 0; }
LUMO_STANDIN LumoKernelHandler InterruptCallback(int, LumoKernelHandler) { return nullptr; }
// Answers 1 whatever was set before, the mask the kernel starts with: only the vertical-blank line
// open.
LUMO_STANDIN uint32_t SetIntrMask(uint32_t) { return 1; }
LUMO_STANDIN uint32_t GetIntrMask() { return 1; }
LUMO_STANDIN LumoKernelHandler VSyncCallbacks(int, LumoKernelHandler) { return nullptr; }
LUMO_STANDIN LumoKernelHandler VSyncCallback(LumoKernelHandler) { return nullptr; }
LUMO_STANDIN int ResetCallback() { return 0; }
LUMO_STANDIN int StopCallback() { return 0; }
LUMO_STANDIN int RestartCallback() { return 0; }
LUMO_STANDIN int CheckCallback() { return 0; }
// Takes no lock, so code between the two calls gets no exclusion from other threads.
LUMO_STANDIN void EnterCriticalSection() {}
LUMO_STANDIN void ExitCriticalSection() {}
// 0 is also what the kernel returns for a counter number out of range.
LUMO_STANDIN int32_t SetRCnt(uint32_t, uint16_t, int32_t) { return 0; }
LUMO_STANDIN int32_t GetRCnt(uint32_t) { return 0; }
LUMO_STANDIN int32_t ResetRCnt(uint32_t) { return 0; }
LUMO_STANDIN int32_t StartRCnt(uint32_t) { return 0; }
LUMO_STANDIN int32_t StopRCnt(uint32_t) { return 0; }
LUMO_STANDIN int32_t ChangeClearRCnt(int32_t, int32_t) { return 0; }
LUMO_STANDIN void Lumo_KernelRaise(uint32_t, uint32_t) {}
// The function is dropped and never runs, so nobody may wait for its effect.
LUMO_STANDIN void Lumo_KernelPost(LumoKernelHandler) {}
LUMO_STANDIN void Lumo_KernelVBlank() {}
LUMO_STANDIN void Lumo_KernelPoll() {}
LUMO_STANDIN void Lumo_KernelPauseHostClock(int) {}
LUMO_STANDIN void Lumo_KernelSetHostClockSpeed(int) {}
// Grants the whole batch, as the kernel does on the host clock or before a counter is set; 0 would
// leave the caller no frames to mix.
LUMO_STANDIN uint32_t Lumo_KernelAudioBatch(uint32_t maximum) { return maximum; }
LUMO_STANDIN void Lumo_KernelAdvanceAudio(uint32_t) {}
