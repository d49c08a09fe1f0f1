#include "kernel_fake.h"

int32_t OpenEvent(uint32_t, int32_t, int32_t, LumoKernelHandler) { return -1; }
int32_t CloseEvent(int32_t) { return 0; }
int32_t EnableEvent(int32_t) { return 0; }
int32_t DisableEvent(int32_t) { return 0; }
void DeliverEvent(uint32_t, uint32_t) {}
void UnDeliverEvent(uint32_t, uint32_t) {}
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
int32_t SetRCnt(uint32_t, uint16_t, int32_t) { return 0; }
int32_t GetRCnt(uint32_t) { return 0; }
int32_t ResetRCnt(uint32_t) { return 0; }
int32_t StartRCnt(uint32_t) { return 0; }
int32_t StopRCnt(uint32_t) { return 0; }
int32_t ChangeClearRCnt(int32_t, int32_t) { return 0; }
void Lumo_KernelRaise(uint32_t, uint32_t) {}
void Lumo_KernelPost(LumoKernelHandler) {}
void Lumo_KernelVBlank() { fakes::Record("Lumo_KernelVBlank"); }
void Lumo_KernelPoll() {}
void Lumo_KernelPauseHostClock(int) {}
void Lumo_KernelSetHostClockSpeed(int) {}
uint32_t Lumo_KernelAudioBatch(uint32_t maximum) { return maximum; }
void Lumo_KernelAdvanceAudio(uint32_t) {}
