// What the kernel's three parts share: the kernel lock, the interrupt lines
// that the root counters and the vertical blank drive, and the calls each
// part makes into another.
//
//   kernel_events.cpp  events, and the queue of events raised from the host
//   kernel_irq.cpp     the kernel lock and critical sections, interrupt lines,
//                      vertical-blank callbacks, posted work, the servicing
//   kernel_rcnt.cpp    root counters, the interrupt thread and the clocks
//
// Each part keeps its state in one record of its own and puts it back to the
// power-on state in its Reset*, which Lumo_KernelResetForTest calls with the
// kernel lock held and the interrupt thread stopped.
//
// Nothing outside these three files calls anything declared here: the game
// and the tests see only lumo/kernel.h.
#pragma once

#include <cstdint>

#include "lumo/kernel.h"

namespace lumo_kernel {

// Interrupt lines: the vertical blank is line 0, root counter n is line 4 + n.
inline constexpr int kLineVBlank = 0;
inline constexpr int kLineCounterBase = 4;
inline constexpr int kCounters = 3;

// --- kernel_irq.cpp ----------------------------------------------------------

// The recursive kernel lock: whoever holds it may service interrupts.
void KernelLock();
void KernelUnlock();
bool HoldsLock();

struct KernelGuard {
    KernelGuard() { KernelLock(); }
    ~KernelGuard() { KernelUnlock(); }
    KernelGuard(const KernelGuard&) = delete;
    KernelGuard& operator=(const KernelGuard&) = delete;
};

// Whether the calling thread is inside its own critical section.
bool InCriticalSection();

// The rest are called with the kernel lock held.

// Serves latched lines, raised events and posted work unless a critical
// section or servicing already running holds them off.
void ServicePendingUnlessHeldOff();
// Brackets the expiry of counters: BeginInterrupt says whether lines may be
// served now (false while held off, when they are only latched); after a true
// one, EndInterrupt serves whatever came meanwhile.
bool BeginInterrupt();
void EndInterrupt();
// A line fired: served at once when `now` and the line is unmasked, else latched.
void SignalLine(int line, bool now);
// Unmasking serves a line latched meanwhile; masking only stops serving.
void UnmaskLine(int line);
void MaskLine(int line);

// Drops the kernel lock if the calling thread still holds it (a test that
// stopped inside a critical section); does not need the lock held.
void ReleaseLockLeftHeld();
void ResetIrq();

// --- kernel_events.cpp -------------------------------------------------------

void DeliverLocked(uint32_t desc, uint32_t spec);
// Delivers the oldest event raised from the host; false when none is queued.
bool DeliverNextRaised();
void ResetEvents();

// --- kernel_rcnt.cpp ---------------------------------------------------------

// Starts the interrupt thread when this clock mode has one and it may run.
void StartIrqThread();
bool HasIrqThread();
// Wakes the interrupt thread to look at the counters again.
void RingIrq();
// Fires the due counters, if any counter was ever set.
void ServiceDueCounters();
// Stops a running interrupt thread and waits until it has ended; does not
// need the lock held (the thread takes it to serve the counters).
void StopIrqThread();
void ResetRcnt(int allow_irq_thread);

}  // namespace lumo_kernel
