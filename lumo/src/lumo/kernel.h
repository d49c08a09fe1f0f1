// Kernel events, interrupt lines, vertical-blank callbacks, root counters and
// the kernel lock, as the console's kernel offered them to the game.
//
// Three parts, each in a file of its own: events (kernel_events.cpp), the
// kernel lock and interrupt lines (kernel_irq.cpp), root counters and the
// clock (kernel_rcnt.cpp).
#pragma once

#include <cstdint>

using LumoKernelHandler = void (*)();

// Events (handles are 0xF1000000 | slot; only the low 16 bits count).
int32_t OpenEvent(uint32_t desc, int32_t spec, int32_t mode, LumoKernelHandler handler);
int32_t CloseEvent(int32_t event);
int32_t EnableEvent(int32_t event);
int32_t DisableEvent(int32_t event);
void DeliverEvent(uint32_t desc, uint32_t spec);
void UnDeliverEvent(uint32_t desc, uint32_t spec);
int32_t TestEvent(int32_t event);
int32_t WaitEvent(int32_t event);
// From the host: delivered as soon as the kernel may, in the order raised.
void Lumo_KernelRaise(uint32_t desc, uint32_t spec);

// Interrupt lines, callbacks and critical sections.
LumoKernelHandler InterruptCallback(int irq, LumoKernelHandler cb);
uint32_t SetIntrMask(uint32_t mask);
uint32_t GetIntrMask();
LumoKernelHandler VSyncCallbacks(int slot, LumoKernelHandler cb);
LumoKernelHandler VSyncCallback(LumoKernelHandler cb);
int ResetCallback();
int StopCallback();
int RestartCallback();
int CheckCallback();
void EnterCriticalSection();
void ExitCriticalSection();
// From the host: fn runs on the interrupt side at its next service.
void Lumo_KernelPost(LumoKernelHandler fn);
void Lumo_KernelVBlank();

// Root counters and the clock.
int32_t SetRCnt(uint32_t spec, uint16_t target, int32_t mode);
int32_t GetRCnt(uint32_t spec);
int32_t ResetRCnt(uint32_t spec);
int32_t StartRCnt(uint32_t spec);
int32_t StopRCnt(uint32_t spec);
int32_t ChangeClearRCnt(int32_t t, int32_t flag);

// From the host: fires the counters now due (nothing while this thread holds
// the kernel lock).
void Lumo_KernelPoll();
void Lumo_KernelPauseHostClock(int paused);
void Lumo_KernelSetHostClockSpeed(int speed);
uint32_t Lumo_KernelAudioBatch(uint32_t maximum);
void Lumo_KernelAdvanceAudio(uint32_t frames);

// Test seam: back to the power-on state (events, lines, callbacks, counters,
// queues, clock mode decided again from LUMO_AUDIO_CLOCK, clock unpaused at
// speed 1). A running interrupt thread is stopped first. With
// allow_irq_thread 0 no interrupt thread is started afterwards, as when the
// thread cannot start: the calling thread then services the counters through
// polls and vertical blanks, which makes timing tests deterministic.
void Lumo_KernelResetForTest(int allow_irq_thread);
// Test seam: how many threads are waiting to take the kernel lock (one that
// is only about to wait counts already), so that a test can tell the
// interrupt thread is held off by its critical section, not merely slow.
int Lumo_KernelLockWaitersForTest();
