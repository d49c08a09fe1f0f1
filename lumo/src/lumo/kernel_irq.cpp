// The kernel lock, critical sections and the interrupt lines: line callbacks,
// the mask, the vertical blank and its callbacks, posted work, and the loop
// that serves them.
//
// The console disabled interrupts around its critical sections; here a
// recursive kernel lock stands in for that. Whoever holds it may service
// interrupts: the interrupt thread "lumo_irq" (root counters, posted work), the
// game thread (vertical blanks, raised events, polls), or, in the video-clocked
// mode, the game thread while it mixes audio. Nothing is serviced while a
// critical section is held or while servicing is already running; such lines
// are latched and serviced when the section ends.
#define LUMO_LOG_FILE "lumo/src/lumo/kernel_irq"

#include <atomic>
#include <mutex>

#include "lumo/kernel.h"
#include "lumo/kernel_internal.h"
#include "lumo/log.h"
#include "lumo/os.h"

using namespace lumo_kernel;

namespace {

constexpr int kIrqLines = 11;
constexpr uint32_t kIrqLineBits = 0x7FF;
constexpr int kVsyncSlots = 8;
constexpr int kPostedMax = 16;

// Event classes the lines deliver as they are served.
constexpr uint32_t kClassVBlank = 0xF0000001;
constexpr uint32_t kClassCounterBase = 0xF2000000;
constexpr uint32_t kSpecInterrupt = 0x0002;
constexpr uint32_t kSpecTrap = 0x1000;

void VBlankDispatcher();

// Everything but the lock owner and the posted count is read and changed
// under the kernel lock; the posted queue has a lock of its own, so that any
// thread may post without waiting for the kernel.
struct IrqState {
    LumoOsLock* kernelLock = nullptr;
    LumoOsLock* postLock = nullptr;
    std::once_flag objectsOnce;
    std::atomic<uint64_t> lockOwner{0};
    std::atomic<int> lockWaiters{0};  // threads blocked taking the lock, for tests
    int lockDepth = 0;
    int inCriticalSection = 0;
    int inInterrupt = 0;
    uint32_t mask = 1;
    uint32_t latched = 0;
    uint32_t savedMask = 0;  // the mask StopCallback put aside
    int callbacksRunning = 1;
    LumoKernelHandler lineCallbacks[kIrqLines] = {VBlankDispatcher};
    LumoKernelHandler vsyncCallbacks[kVsyncSlots] = {};
    LumoKernelHandler posted[kPostedMax] = {};
    int postedHead = 0;
    std::atomic<int> postedLen{0};
};

constinit IrqState s_irq;

void EnsureObjects() {
    std::call_once(s_irq.objectsOnce, [] {
        s_irq.kernelLock = Lumo_OsLockCreate();
        s_irq.postLock = Lumo_OsLockCreate();
        if (!s_irq.kernelLock || !s_irq.postLock) {
            LUMO_LOGE("cannot create the kernel synchronisation objects");
        }
    });
}

// Callers hold the kernel lock.
bool ServicingHeldOff() { return s_irq.inInterrupt != 0 || s_irq.inCriticalSection != 0; }

void ServiceLine(int line) {
    s_irq.latched &= ~(1u << line);
    if (line == kLineVBlank) {
        DeliverLocked(kClassCounterBase + 3, kSpecInterrupt);
        DeliverLocked(kClassVBlank, kSpecTrap);
    } else if (line >= kLineCounterBase && line < kLineCounterBase + kCounters) {
        DeliverLocked(kClassCounterBase + static_cast<uint32_t>(line - kLineCounterBase), kSpecInterrupt);
    }
    if (s_irq.lineCallbacks[line]) s_irq.lineCallbacks[line]();
}

void VBlankDispatcher() {
    for (int slot = 0; slot < kVsyncSlots; ++slot) {
        if (s_irq.vsyncCallbacks[slot]) s_irq.vsyncCallbacks[slot]();
    }
}

bool PopPosted(LumoKernelHandler* fn) {
    if (s_irq.postedLen.load() == 0) return false;
    Lumo_OsLock(s_irq.postLock);
    const bool any = s_irq.postedLen.load() > 0;
    if (any) {
        *fn = s_irq.posted[s_irq.postedHead];
        s_irq.postedHead = (s_irq.postedHead + 1) % kPostedMax;
        s_irq.postedLen.fetch_sub(1);
    }
    Lumo_OsUnlock(s_irq.postLock);
    return any;
}

// Caller holds the kernel lock and servicing is not held off. Lines first,
// lowest first, then raised events, then posted work, until none is left.
void ServicePending() {
    s_irq.inInterrupt = 1;
    for (;;) {
        const uint32_t ready = s_irq.latched & s_irq.mask;
        if (ready != 0) {
            ServiceLine(__builtin_ctz(ready));
            continue;
        }
        if (DeliverNextRaised()) continue;
        LumoKernelHandler fn = nullptr;
        if (PopPosted(&fn)) {
            do {
                if (fn) fn();
            } while (PopPosted(&fn));
            continue;
        }
        break;
    }
    s_irq.inInterrupt = 0;
}

}  // namespace

namespace lumo_kernel {

bool HoldsLock() { return s_irq.lockOwner.load(std::memory_order_relaxed) == Lumo_OsThreadSelf(); }

void KernelLock() {
    EnsureObjects();
    const uint64_t self = Lumo_OsThreadSelf();
    if (s_irq.lockOwner.load(std::memory_order_relaxed) == self) {
        ++s_irq.lockDepth;
        return;
    }
    s_irq.lockWaiters.fetch_add(1, std::memory_order_relaxed);
    Lumo_OsLock(s_irq.kernelLock);
    s_irq.lockWaiters.fetch_sub(1, std::memory_order_relaxed);
    s_irq.lockOwner.store(self, std::memory_order_relaxed);
    s_irq.lockDepth = 1;
}

void KernelUnlock() {
    if (--s_irq.lockDepth > 0) return;
    s_irq.lockDepth = 0;
    s_irq.lockOwner.store(0, std::memory_order_relaxed);
    Lumo_OsUnlock(s_irq.kernelLock);
}

bool InCriticalSection() { return HoldsLock() && s_irq.inCriticalSection; }

void ServicePendingUnlessHeldOff() {
    if (!ServicingHeldOff()) ServicePending();
}

bool BeginInterrupt() {
    if (ServicingHeldOff()) return false;
    s_irq.inInterrupt = 1;
    return true;
}

void EndInterrupt() {
    s_irq.inInterrupt = 0;
    ServicePending();
}

void SignalLine(int line, bool now) {
    if (now && (s_irq.mask & (1u << line))) {
        ServiceLine(line);
    } else {
        s_irq.latched |= 1u << line;
    }
}

void UnmaskLine(int line) {
    s_irq.mask |= 1u << line;
    ServicePendingUnlessHeldOff();
}

void MaskLine(int line) { s_irq.mask &= ~(1u << line); }

void ReleaseLockLeftHeld() {
    EnsureObjects();
    if (HoldsLock()) {
        s_irq.lockDepth = 1;
        KernelUnlock();
    }
}

void ResetIrq() {
    s_irq.inCriticalSection = 0;
    s_irq.inInterrupt = 0;
    s_irq.mask = 1;
    s_irq.latched = 0;
    s_irq.savedMask = 0;
    s_irq.callbacksRunning = 1;
    Lumo_OsLock(s_irq.postLock);
    s_irq.postedHead = 0;
    s_irq.postedLen.store(0);
    Lumo_OsUnlock(s_irq.postLock);
    for (auto& cb : s_irq.vsyncCallbacks) cb = nullptr;
    for (auto& cb : s_irq.lineCallbacks) cb = nullptr;
    s_irq.lineCallbacks[kLineVBlank] = VBlankDispatcher;
}

}  // namespace lumo_kernel

LumoKernelHandler InterruptCallback(int irq, LumoKernelHandler cb) {
    if (irq < 0 || irq >= kIrqLines) return nullptr;
    if (cb && irq >= kLineCounterBase && irq < kLineCounterBase + kCounters) StartIrqThread();
    KernelGuard guard;
    const LumoKernelHandler prev = s_irq.lineCallbacks[irq];
    s_irq.lineCallbacks[irq] = cb;
    if (cb) {
        s_irq.mask |= 1u << irq;
    } else {
        s_irq.mask &= ~(1u << irq);
    }
    ServicePendingUnlessHeldOff();
    RingIrq();
    return prev;
}

uint32_t SetIntrMask(uint32_t mask) {
    KernelGuard guard;
    const uint32_t prev = s_irq.mask;
    s_irq.mask = mask & kIrqLineBits;
    ServicePendingUnlessHeldOff();
    return prev;
}

uint32_t GetIntrMask() {
    KernelGuard guard;
    return s_irq.mask;
}

LumoKernelHandler VSyncCallbacks(int slot, LumoKernelHandler cb) {
    if (slot < 0 || slot >= kVsyncSlots) return nullptr;
    KernelGuard guard;
    const LumoKernelHandler prev = s_irq.vsyncCallbacks[slot];
    s_irq.vsyncCallbacks[slot] = cb;
    return prev;
}

LumoKernelHandler VSyncCallback(LumoKernelHandler cb) { return VSyncCallbacks(4, cb); }

int ResetCallback() {
    KernelGuard guard;
    if (s_irq.callbacksRunning) return 0;
    for (auto& cb : s_irq.lineCallbacks) cb = nullptr;
    s_irq.lineCallbacks[kLineVBlank] = VBlankDispatcher;
    for (auto& cb : s_irq.vsyncCallbacks) cb = nullptr;
    s_irq.mask = 1;
    s_irq.latched = 0;
    s_irq.callbacksRunning = 1;
    return 1;
}

int StopCallback() {
    KernelGuard guard;
    if (!s_irq.callbacksRunning) return 0;
    s_irq.savedMask = s_irq.mask;
    s_irq.mask = 0;
    s_irq.latched = 0;
    s_irq.callbacksRunning = 0;
    return 1;
}

int RestartCallback() {
    KernelGuard guard;
    if (s_irq.callbacksRunning) return 0;
    s_irq.callbacksRunning = 1;
    s_irq.mask = s_irq.savedMask;
    ServicePendingUnlessHeldOff();
    return 1;
}

int CheckCallback() {
    if (!HoldsLock()) return 0;
    return s_irq.inInterrupt != 0 ? 1 : 0;
}

void EnterCriticalSection() {
    if (HoldsLock()) return;
    KernelLock();
    s_irq.inCriticalSection = 1;
}

void ExitCriticalSection() {
    if (!HoldsLock() || !s_irq.inCriticalSection) return;
    s_irq.inCriticalSection = 0;
    if (!s_irq.inInterrupt) ServicePending();
    KernelUnlock();
}

void Lumo_KernelPost(LumoKernelHandler fn) {
    EnsureObjects();
    Lumo_OsLock(s_irq.postLock);
    const bool full = s_irq.postedLen.load() == kPostedMax;
    if (!full) {
        s_irq.posted[(s_irq.postedHead + s_irq.postedLen.load()) % kPostedMax] = fn;
        s_irq.postedLen.fetch_add(1);
    }
    Lumo_OsUnlock(s_irq.postLock);
    if (full) {
        LUMO_LOGW("dropped a posted interrupt");
        return;
    }
    StartIrqThread();
    RingIrq();
}

void Lumo_KernelVBlank() {
    ServiceDueCounters();
    KernelGuard guard;
    s_irq.latched |= 1u << kLineVBlank;
    ServicePendingUnlessHeldOff();
}

int Lumo_KernelLockWaitersForTest() { return s_irq.lockWaiters.load(std::memory_order_relaxed); }

// The whole kernel, each part by its own reset. The lock a test may have left
// held goes first, then the interrupt thread (which needs the lock to end).
void Lumo_KernelResetForTest(int allow_irq_thread) {
    ReleaseLockLeftHeld();
    StopIrqThread();
    KernelGuard guard;
    ResetEvents();
    ResetIrq();
    ResetRcnt(allow_irq_thread);
}
