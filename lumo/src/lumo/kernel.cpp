// Kernel events, interrupt lines, vertical-blank callbacks, root counters and
// the kernel lock.
//
// The console disabled interrupts around its critical sections; here a
// recursive kernel lock stands in for that. Whoever holds it may service
// interrupts: the interrupt thread "lumo_irq" (root counters, posted work), the
// game thread (vertical blanks, raised events, polls), or, in the video-clocked
// mode, the game thread while it mixes audio. Nothing is serviced while a
// critical section is held or while servicing is already running; such lines
// are latched and serviced when the section ends.
#define LUMO_LOG_FILE "lumo/src/lumo/kernel"

#include "lumo/kernel.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "libetc/libetc.h"
#include "lumo/log.h"
#include "lumo/os.h"

namespace {

// Runs event handlers and callbacks in response to timer expiries, vertical blanks, raised events
// and posted functions. A source latches a line or fills a queue, and a thread holding the kernel
// lock drains them until nothing is ready. Counter deadlines follow one clock, driven by host time
// or by mixed audio frames, and are checked by the interrupt thread, at vertical blanks and in
// polls. The tables, mask, latches and event queue belong to the kernel lock; event status is
// atomic so that testing and waiting can do without it.
constexpr int kEventSlots = 16;
constexpr int kIrqLines = 11;
constexpr uint32_t kIrqLineBits = 0x7FF;
constexpr int kVsyncSlots = 8;
constexpr int kCounters = 3;
// The console kept 32 raised events; completion events that are dropped leave
// their waiters waiting for good, so the queue has ample margin over that.
constexpr int kPendingMax = 256;
constexpr int kPostedMax = 16;
// A counter further behind than this restarts from now instead of catching up.
constexpr uint64_t kResyncUs = 200000;
// 2^31 - 1 microseconds, about 36 minutes: stands for no deadline and caps a single wait of the
// interrupt thread.
constexpr uint64_t kNoDeadlineUs = 2147483647;
constexpr uint32_t kAudioRate = 44100;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
constexpr uint64_t kWaitStepUs = 100000;
constexpr uint64_t kPollStepUs = 1000;

// An event goes from free to disabled when opened, to enabled, and to raised on delivery; a
// successful test or wait takes it back to enabled.
constexpr uint32_t kStatusFree = 0;
constexpr uint32_t kStatusDisabled = 0x1000;
constexpr uint32_t kStatusEnabled = 0x2000;
constexpr uint32_t kStatusRaised = 0x4000;
// A call event runs its handler inside the delivery; a mark event is only set to raised for
// TestEvent and WaitEvent.
constexpr int32_t kModeCall = 0x1000;
constexpr int32_t kModeMark = 0x2000;

constexpr uint32_t kClassVBlank = 0xF0000001;
constexpr uint32_t kClassCounterBase = 0xF2000000;
constexpr uint32_t kSpecInterrupt = 0x0002;
constexpr uint32_t kSpecTrap = 0x1000;
constexpr int kLineVBlank = 0;
constexpr int kLineCounterBase = 4;

struct Event {
    std::atomic<uint32_t> status{kStatusFree};
    uint32_t desc = 0;
    uint32_t spec = 0;
    int32_t mode = 0;
    LumoKernelHandler handler = nullptr;
};

struct RootCounter {
    uint64_t last_us;
    uint64_t next_us;
    uint32_t period_us;
    // The period's remainder in units of 1/clock_hz microsecond; frac_acc adds it up so that long
    // runs do not drift.
    uint32_t period_frac;
    uint32_t frac_acc;
    uint32_t clock_hz;
    uint32_t ticks_per_us_q15;
    uint32_t target;
    int irq;
};

struct PendingEvent {
    uint32_t desc;
    uint32_t spec;
};

void VBlankDispatcher();

Event s_events[kEventSlots];
std::atomic<int> s_eventWaiters{0};
LumoOsLock* s_kernelLock;
LumoOsLock* s_postLock;
LumoOsBell* s_bellEvents;
LumoOsBell* s_bellIrq;
std::once_flag s_objectsOnce;
std::atomic<uint64_t> s_lockOwner{0};
int s_lockDepth;
int s_inCriticalSection;
int s_inInterrupt;
// 0 is undecided, 1 means the thread was started, -1 that the counters rely on vertical blanks and
// polls.
std::atomic<int> s_irqThreadState{0};
std::atomic<bool> s_irqThreadStop{false};
std::atomic<bool> s_irqThreadAlive{false};
std::atomic<bool> s_irqThreadForbidden{false};
uint32_t s_irqMask = 1;
// One bit per line. Several raises of a line before it is serviced collapse into one.
uint32_t s_irqLatched;
uint32_t s_irqSavedMask;
int s_callbacksRunning = 1;
int32_t s_rcntAutoAck[4] = {1, 1, 1, 1};
RootCounter s_counters[kCounters];
std::atomic<bool> s_counterStarted{false};
// Lets Lumo_KernelPoll return without the lock while no counter is due.
std::atomic<uint64_t> s_pollDeadlineUs{0};
PendingEvent s_pending[kPendingMax];
int s_pendingHead;
int s_pendingLen;
LumoKernelHandler s_posted[kPostedMax];
int s_postedHead;
std::atomic<int> s_postedLen{0};
LumoKernelHandler s_vsyncCallbacks[kVsyncSlots];
LumoKernelHandler s_irqCallbacks[kIrqLines] = {VBlankDispatcher};
std::atomic<int> s_audioClock{-1};
std::atomic<uint64_t> s_audioTimeUs{0};
std::atomic<uint32_t> s_audioTimeFraction{0};
std::atomic<int> s_hostClockPaused{0};
std::atomic<uint64_t> s_hostClockFrozenUs{0};
std::atomic<int> s_hostClockSpeed{1};
std::atomic<uint64_t> s_hostClockOffsetUs{0};

void CreateObjects() {
    s_kernelLock = Lumo_OsLockCreate();
    s_postLock = Lumo_OsLockCreate();
    s_bellEvents = Lumo_OsBellCreate();
    s_bellIrq = Lumo_OsBellCreate();
    if (!s_kernelLock || !s_postLock || !s_bellEvents || !s_bellIrq) {
        LUMO_LOGE("cannot create the kernel synchronisation objects");
    }
}

void EnsureObjects() { std::call_once(s_objectsOnce, CreateObjects); }

// Relaxed order is enough: only a thread itself stores its own id, so the comparison can match
// only for the holder.
bool HoldsLock() { return s_lockOwner.load(std::memory_order_relaxed) == Lumo_OsThreadSelf(); }

void KernelLock() {
    EnsureObjects();
    const uint64_t self = Lumo_OsThreadSelf();
    if (s_lockOwner.load(std::memory_order_relaxed) == self) {
        ++s_lockDepth;
        return;
    }
    Lumo_OsLock(s_kernelLock);
    s_lockOwner.store(self, std::memory_order_relaxed);
    s_lockDepth = 1;
}

void KernelUnlock() {
    if (--s_lockDepth > 0) return;
    s_lockDepth = 0;
    s_lockOwner.store(0, std::memory_order_relaxed);
    Lumo_OsUnlock(s_kernelLock);
}

struct KernelGuard {
    KernelGuard() { KernelLock(); }
    ~KernelGuard() { KernelUnlock(); }
    KernelGuard(const KernelGuard&) = delete;
    KernelGuard& operator=(const KernelGuard&) = delete;
};

bool UsesAudioClock() {
    int mode = s_audioClock.load();
    if (mode >= 0) return mode == 1;
    const char* env = std::getenv("LUMO_AUDIO_CLOCK");
    const int decided = (env != nullptr && std::strcmp(env, "video") == 0) ? 1 : 0;
    s_audioClock.compare_exchange_strong(mode, decided);
    return s_audioClock.load() == 1;
}

uint64_t HostUs() { return Lumo_OsNowUs(); }

uint64_t KernelNowUs() {
    if (UsesAudioClock()) return s_audioTimeUs.load();
    if (s_hostClockPaused.load()) return s_hostClockFrozenUs.load();
    return HostUs() * static_cast<uint64_t>(s_hostClockSpeed.load()) - s_hostClockOffsetUs.load();
}

// Callers hold the kernel lock.
bool ServicingHeldOff() { return s_inInterrupt != 0 || s_inCriticalSection != 0; }

int SlotOf(int32_t event) {
    const int slot = static_cast<int>(static_cast<uint32_t>(event) & 0xFFFF);
    return slot < kEventSlots ? slot : -1;
}

// Needs the kernel lock. Handlers run in the calling thread with the lock held. A mark event that
// is already raised is passed over, so several deliveries before a test count as one.
void DeliverLocked(uint32_t desc, uint32_t spec) {
    bool raised = false;
    for (auto& ev : s_events) {
        if (ev.status.load() != kStatusEnabled || ev.desc != desc || ev.spec != spec) continue;
        if (ev.mode == kModeMark) {
            uint32_t expected = kStatusEnabled;
            raised |= ev.status.compare_exchange_strong(expected, kStatusRaised);
        } else if (ev.mode == kModeCall && ev.handler) {
            ev.handler();
        }
    }
    if (raised && s_eventWaiters.load() != 0) Lumo_OsBellRing(s_bellEvents);
}

void ServiceLine(int line) {
    // Cleared before the handlers run, so that a raise from inside one latches the line afresh
    // instead of being wiped.
    s_irqLatched &= ~(1u << line);
    if (line == kLineVBlank) {
        DeliverLocked(kClassCounterBase + 3, kSpecInterrupt);
        DeliverLocked(kClassVBlank, kSpecTrap);
    } else if (line >= kLineCounterBase && line < kLineCounterBase + kCounters) {
        DeliverLocked(kClassCounterBase + static_cast<uint32_t>(line - kLineCounterBase), kSpecInterrupt);
    }
    if (s_irqCallbacks[line]) s_irqCallbacks[line]();
}

void VBlankDispatcher() {
    for (int slot = 0; slot < kVsyncSlots; ++slot) {
        if (s_vsyncCallbacks[slot]) s_vsyncCallbacks[slot]();
    }
}

bool PopPosted(LumoKernelHandler* fn) {
    if (s_postedLen.load() == 0) return false;
    Lumo_OsLock(s_postLock);
    // The count was read without the lock, so it is checked again now that no other thread can
    // take the entry.
    const bool any = s_postedLen.load() > 0;
    if (any) {
        *fn = s_posted[s_postedHead];
        s_postedHead = (s_postedHead + 1) % kPostedMax;
        s_postedLen.fetch_sub(1);
    }
    Lumo_OsUnlock(s_postLock);
    return any;
}

// Caller holds the kernel lock and servicing is not held off.
void ServicePending() {
    // While this is set, calls from handlers that would service only latch or queue; this loop
    // picks their work up, so servicing does not nest.
    s_inInterrupt = 1;
    for (;;) {
        const uint32_t ready = s_irqLatched & s_irqMask;
        if (ready != 0) {
            // The lowest ready line goes first. After a line or event the loop starts over, so
            // lines come before queued events and events before posted functions.
            ServiceLine(__builtin_ctz(ready));
            continue;
        }
        if (s_pendingLen > 0) {
            // Copied and removed before the delivery, because a handler may raise another event
            // into the same queue.
            const PendingEvent ev = s_pending[s_pendingHead];
            s_pendingHead = (s_pendingHead + 1) % kPendingMax;
            --s_pendingLen;
            DeliverLocked(ev.desc, ev.spec);
            continue;
        }
        LumoKernelHandler fn = nullptr;
        if (PopPosted(&fn)) {
            do {
                if (fn) fn();
            } while (PopPosted(&fn));
            continue;
        }
        break;
    }
    s_inInterrupt = 0;
}

void ServicePendingUnlessHeldOff() {
    if (!ServicingHeldOff()) ServicePending();
}

// Fires every due counter; returns whether any counter is active and puts the
// earliest deadline into *deadline.
bool ServiceTimers(uint64_t* deadline) {
    KernelGuard guard;
    // Read before this function sets s_inInterrupt itself. When servicing is held off, the
    // counters still advance but their lines are only latched.
    const bool heldOff = ServicingHeldOff();
    if (!heldOff) s_inInterrupt = 1;
    const uint64_t now = KernelNowUs();
    bool active = false;
    uint64_t earliest = 0;
    for (int n = 0; n < kCounters; ++n) {
        RootCounter& c = s_counters[n];
        if (c.period_us == 0 || !c.irq) continue;
        const int line = kLineCounterBase + n;
        // Past 200 ms the missed periods are given up: a 1 ms counter 300 ms behind would
        // otherwise fire 300 times in a row.
        if (c.next_us < now && now - c.next_us > kResyncUs) {
            c.last_us = now;
            c.next_us = now + c.period_us;
            c.frac_acc = 0;
        }
        // Goes round once for each missed period. period_us is tested again because a callback may
        // run in between and reprogram the counter.
        while (c.period_us != 0 && c.next_us <= now) {
            // The next deadline builds on the last one, not on now, so late servicing does not
            // shift the rhythm. It is set before the callback runs, so that a SetRCnt or ResetRCnt
            // made there is not overwritten.
            c.last_us = c.next_us;
            c.next_us += c.period_us;
            c.frac_acc += c.period_frac;
            // Counter 2 with target 1000 has a period of 236 us and a remainder of 870400 out of
            // 4233600; the fifth addition brings the sum to 4352000, adds one extra microsecond
            // and carries 118400 on.
            if (c.frac_acc >= c.clock_hz) {
                c.frac_acc -= c.clock_hz;
                c.next_us += 1;
            }
            if (!heldOff && (s_irqMask & (1u << line))) {
                ServiceLine(line);
            } else {
                s_irqLatched |= 1u << line;
            }
        }
        if (c.period_us == 0 || !c.irq) continue;  // a callback stopped it
        if (!active || c.next_us < earliest) earliest = c.next_us;
        active = true;
    }
    s_pollDeadlineUs.store(active ? earliest : now + kNoDeadlineUs);
    if (deadline) *deadline = active ? earliest : now + kNoDeadlineUs;
    if (!heldOff) {
        s_inInterrupt = 0;
        ServicePending();
    }
    return active;
}

void IrqThread() {
    while (!s_irqThreadStop.load()) {
        uint64_t deadline = 0;
        if (!ServiceTimers(&deadline)) {
            // No counter is active, so the thread sleeps until a ring announces new work; SetRCnt
            // and Lumo_KernelPost both ring.
            Lumo_OsBellWait(s_bellIrq, kWaitForever);
            continue;
        }
        const uint64_t now = KernelNowUs();
        if (deadline > now) {
            const uint64_t wait = deadline - now;
            // A ring ends the wait early, and the loop then works out the deadline anew.
            Lumo_OsBellWait(s_bellIrq, wait < kNoDeadlineUs ? wait : kNoDeadlineUs);
        }
    }
    s_irqThreadAlive.store(false);
}

void StartIrqThread() {
    int state = s_irqThreadState.load();
    if (state != 0) return;
    EnsureObjects();
    if (UsesAudioClock() || s_irqThreadForbidden.load()) {
        s_irqThreadState.compare_exchange_strong(state, -1);
        return;
    }
    if (!s_irqThreadState.compare_exchange_strong(state, 1)) return;
    // Alive from here, so that a test reset waits for a thread still starting.
    s_irqThreadAlive.store(true);
    if (Lumo_OsThreadStart(IrqThread, "lumo_irq") != 0) {
        s_irqThreadAlive.store(false);
        s_irqThreadState.store(-1);
    }
}

void RingIrq() { Lumo_OsBellRing(s_bellIrq); }

int CounterOf(uint32_t spec) { return static_cast<int>(spec & 0xFFFF); }

bool HasIrqThread() { return s_irqThreadState.load() == 1; }

}  // namespace

// Takes the first free slot and returns 0xF1000000 plus its index, or -1 when all are taken. The
// event starts disabled and misses deliveries until EnableEvent.
int32_t OpenEvent(uint32_t desc, int32_t spec, int32_t mode, LumoKernelHandler handler) {
    KernelGuard guard;
    for (int slot = 0; slot < kEventSlots; ++slot) {
        Event& ev = s_events[slot];
        if (ev.status.load() != kStatusFree) continue;
        ev.desc = desc;
        ev.spec = static_cast<uint32_t>(spec);
        ev.mode = mode;
        ev.handler = handler;
        ev.status.store(kStatusDisabled);
        return static_cast<int32_t>(0xF1000000u | static_cast<uint32_t>(slot));
    }
    return -1;
}

int32_t CloseEvent(int32_t event) {
    const int slot = SlotOf(event);
    if (slot < 0) return 0;
    KernelGuard guard;
    s_events[slot].status.store(kStatusFree);
    return 1;
}

namespace {
int32_t SetOpenedStatus(int32_t event, uint32_t status) {
    const int slot = SlotOf(event);
    if (slot < 0) return 0;
    KernelGuard guard;
    // A free slot stays free, yet the call reports 1. Enabling an event that is raised discards
    // the raise.
    if (s_events[slot].status.load() != kStatusFree) s_events[slot].status.store(status);
    return 1;
}
}  // namespace

int32_t EnableEvent(int32_t event) { return SetOpenedStatus(event, kStatusEnabled); }
int32_t DisableEvent(int32_t event) { return SetOpenedStatus(event, kStatusDisabled); }

void DeliverEvent(uint32_t desc, uint32_t spec) {
    KernelGuard guard;
    // Bypasses the queue and the hold-off, so handlers run before the call returns;
    // Lumo_KernelRaise is the one that waits for its turn.
    DeliverLocked(desc, spec);
}

void UnDeliverEvent(uint32_t desc, uint32_t spec) {
    KernelGuard guard;
    for (auto& ev : s_events) {
        if (ev.desc != desc || ev.spec != spec || ev.mode != kModeMark) continue;
        uint32_t expected = kStatusRaised;
        ev.status.compare_exchange_strong(expected, kStatusEnabled);
    }
}

int32_t TestEvent(int32_t event) {
    const int slot = SlotOf(event);
    if (slot < 0) return 0;
    uint32_t expected = kStatusRaised;
    // The exchange consumes the raise: of several testers only one gets 1, and the event is ready
    // for the next delivery.
    if (s_events[slot].status.compare_exchange_strong(expected, kStatusEnabled)) return 1;
    // Without an interrupt thread nobody else advances the counters.
    if (!HasIrqThread()) Lumo_KernelPoll();
    return 0;
}

int32_t WaitEvent(int32_t event) {
    const int slot = SlotOf(event);
    if (slot < 0) return 0;
    std::atomic<uint32_t>& status = s_events[slot].status;
    EnsureObjects();
    // Waiting inside the caller's own critical section would keep the
    // interrupt side from ever raising the event.
    bool leftCriticalSection = false;
    if (HoldsLock() && s_inCriticalSection) {
        leftCriticalSection = true;
        ExitCriticalSection();
    }
    // Counted before the first look at the status, so a delivery that follows that look sees a
    // waiter and rings.
    s_eventWaiters.fetch_add(1);
    int32_t result = 0;
    for (;;) {
        uint32_t expected = kStatusRaised;
        if (status.compare_exchange_strong(expected, kStatusEnabled)) {
            result = 1;
            break;
        }
        // The failed exchange has put the present status into expected. A free or disabled event
        // ends the wait with 0, since no delivery could raise it.
        if (expected != kStatusEnabled) break;
        if (HasIrqThread()) {
            // Closing or disabling rings no bell; the 100 ms step is what lets the loop notice it.
            Lumo_OsBellWait(s_bellEvents, kWaitStepUs);
        } else {
            Lumo_KernelPoll();
            if (status.load() == kStatusEnabled) Lumo_OsBellWait(s_bellEvents, kPollStepUs);
        }
    }
    s_eventWaiters.fetch_sub(1);
    if (leftCriticalSection) EnterCriticalSection();
    return result;
}

LumoKernelHandler InterruptCallback(int irq, LumoKernelHandler cb) {
    if (irq < 0 || irq >= kIrqLines) return nullptr;
    if (cb && irq >= kLineCounterBase && irq < kLineCounterBase + kCounters) StartIrqThread();
    KernelGuard guard;
    const LumoKernelHandler prev = s_irqCallbacks[irq];
    s_irqCallbacks[irq] = cb;
    if (cb) {
        s_irqMask |= 1u << irq;
    } else {
        s_irqMask &= ~(1u << irq);
    }
    // A line latched while masked is serviced now, in this thread and with the new callback.
    ServicePendingUnlessHeldOff();
    RingIrq();
    return prev;
}

uint32_t SetIntrMask(uint32_t mask) {
    KernelGuard guard;
    const uint32_t prev = s_irqMask;
    s_irqMask = mask & kIrqLineBits;
    ServicePendingUnlessHeldOff();
    return prev;
}

uint32_t GetIntrMask() {
    KernelGuard guard;
    return s_irqMask;
}

LumoKernelHandler VSyncCallbacks(int slot, LumoKernelHandler cb) {
    if (slot < 0 || slot >= kVsyncSlots) return nullptr;
    KernelGuard guard;
    const LumoKernelHandler prev = s_vsyncCallbacks[slot];
    s_vsyncCallbacks[slot] = cb;
    return prev;
}

LumoKernelHandler VSyncCallback(LumoKernelHandler cb) { return VSyncCallbacks(4, cb); }

int ResetCallback() {
    KernelGuard guard;
    if (s_callbacksRunning) return 0;
    for (auto& cb : s_irqCallbacks) cb = nullptr;
    s_irqCallbacks[kLineVBlank] = VBlankDispatcher;
    for (auto& cb : s_vsyncCallbacks) cb = nullptr;
    s_irqMask = 1;
    s_irqLatched = 0;
    s_callbacksRunning = 1;
    return 1;
}

int StopCallback() {
    KernelGuard guard;
    if (!s_callbacksRunning) return 0;
    s_irqSavedMask = s_irqMask;
    s_irqMask = 0;
    // Lines latched so far are lost, but those raised while stopped stay latched until
    // RestartCallback restores the mask.
    s_irqLatched = 0;
    s_callbacksRunning = 0;
    return 1;
}

int RestartCallback() {
    KernelGuard guard;
    if (s_callbacksRunning) return 0;
    s_callbacksRunning = 1;
    s_irqMask = s_irqSavedMask;
    ServicePendingUnlessHeldOff();
    return 1;
}

int CheckCallback() {
    // Another thread's servicing does not count, and without the lock s_inInterrupt may not be
    // read.
    if (!HoldsLock()) return 0;
    return s_inInterrupt != 0 ? 1 : 0;
}

void EnterCriticalSection() {
    // Sections do not nest: a second enter does nothing, and the first exit ends the section.
    // Serviced handlers already hold the lock, so entering has no effect there.
    if (HoldsLock()) return;
    KernelLock();
    s_inCriticalSection = 1;
}

void ExitCriticalSection() {
    if (!HoldsLock() || !s_inCriticalSection) return;
    s_inCriticalSection = 0;
    // Work latched during the section runs here, in the leaving thread and before the lock is
    // released.
    if (!s_inInterrupt) ServicePending();
    KernelUnlock();
}

int32_t SetRCnt(uint32_t spec, uint16_t target, int32_t mode) {
    const int n = CounterOf(spec);
    if (n < 0 || n >= kCounters) return 0;
    StartIrqThread();
    uint32_t hz;
    uint32_t q15;
    if (mode & 1) {
        hz = 33868800;
        // Ticks per microsecond times 32768, rounded down: 33.8688 * 32768 is 1109812.8.
        q15 = 1109812;
    } else if (n == 0) {
        hz = 6711647;
        q15 = 219927;
    } else if (n == 1) {
        const bool pal = GetVideoMode() == 1;
        hz = pal ? 15625 : 15734;
        q15 = pal ? 512 : 515;
    } else {
        hz = 4233600;
        q15 = 138726;
    }
    // Target 0 means the full 16-bit range.
    const uint64_t counts = target == 0 ? 65536u : target;
    KernelGuard guard;
    RootCounter& c = s_counters[n];
    c.clock_hz = hz;
    c.ticks_per_us_q15 = q15;
    c.target = static_cast<uint32_t>(counts);
    c.period_us = static_cast<uint32_t>(counts * 1000000u / hz);
    c.period_frac = static_cast<uint32_t>(counts * 1000000u % hz);
    // The floor limits how often a counter can fire: target 100 on the fast clock would come to 2
    // us.
    if (c.period_us < 32) {
        c.period_us = 32;
        c.period_frac = 0;
    }
    // Without bit 12 the counter never fires, but GetRCnt still counts for it.
    c.irq = (mode & 0x1000) ? 1 : 0;
    const uint64_t now = KernelNowUs();
    c.last_us = now;
    c.next_us = now + c.period_us;
    c.frac_acc = 0;
    s_counterStarted.store(true);
    s_pollDeadlineUs.store(now);
    RingIrq();
    return 1;
}

int32_t GetRCnt(uint32_t spec) {
    const int n = CounterOf(spec);
    if (n >= kCounters) return 0;
    KernelGuard guard;
    const RootCounter& c = s_counters[n];
    if (c.period_us == 0) return 0;
    const uint64_t now = KernelNowUs();
    const uint64_t since = now >= c.last_us ? now - c.last_us : 0;
    // The modulo wraps counters that do not fire, whose last_us stays at the start. 100 us into
    // counter 2 with target 1000 gives 100 * 138726 / 32768 = 423.
    uint64_t count = (since % c.period_us) * c.ticks_per_us_q15 / 32768u;
    // Needed where the 32 us floor stretched the period: target 100 on the fast clock would reach
    // 1049 after 31 us and is held at 99.
    if (count > c.target - 1) count = c.target - 1;
    return static_cast<int32_t>(count);
}

int32_t ResetRCnt(uint32_t spec) {
    const int n = CounterOf(spec);
    if (n >= kCounters) return 0;
    KernelGuard guard;
    RootCounter& c = s_counters[n];
    const uint64_t now = KernelNowUs();
    c.last_us = now;
    c.frac_acc = 0;
    c.next_us = now + c.period_us;
    s_pollDeadlineUs.store(now);
    RingIrq();
    return 1;
}

int32_t StartRCnt(uint32_t spec) {
    const int n = CounterOf(spec);
    if (n > kCounters) return 0;
    KernelGuard guard;
    const int line = n < kCounters ? kLineCounterBase + n : kLineVBlank;
    s_irqMask |= 1u << line;
    ServicePendingUnlessHeldOff();
    RingIrq();
    return n < kCounters ? 1 : 0;
}

int32_t StopRCnt(uint32_t spec) {
    const int n = CounterOf(spec);
    if (n > kCounters) return 0;
    KernelGuard guard;
    const int line = n < kCounters ? kLineCounterBase + n : kLineVBlank;
    // The counter itself runs on; expiries while masked leave one latched firing for the next
    // unmasking.
    s_irqMask &= ~(1u << line);
    return 1;
}

int32_t ChangeClearRCnt(int32_t t, int32_t flag) {
    if (t < 0 || t > 3) return 0;
    KernelGuard guard;
    const int32_t prev = s_rcntAutoAck[t];
    s_rcntAutoAck[t] = flag;
    return prev;
}

void Lumo_KernelRaise(uint32_t desc, uint32_t spec) {
    KernelGuard guard;
    if (s_pendingLen == kPendingMax) {
        LUMO_LOGW("dropped event %08X/%04X", desc, spec);
        return;
    }
    s_pending[(s_pendingHead + s_pendingLen) % kPendingMax] = {desc, spec};
    ++s_pendingLen;
    ServicePendingUnlessHeldOff();
}

void Lumo_KernelPost(LumoKernelHandler fn) {
    EnsureObjects();
    // Takes only the post lock, so a poster need not wait for whoever holds the kernel lock.
    Lumo_OsLock(s_postLock);
    const bool full = s_postedLen.load() == kPostedMax;
    if (!full) {
        s_posted[(s_postedHead + s_postedLen.load()) % kPostedMax] = fn;
        s_postedLen.fetch_add(1);
    }
    Lumo_OsUnlock(s_postLock);
    if (full) {
        LUMO_LOGW("dropped a posted interrupt");
        return;
    }
    StartIrqThread();
    RingIrq();
}

void Lumo_KernelVBlank() {
    if (s_counterStarted.load()) ServiceTimers(nullptr);
    KernelGuard guard;
    s_irqLatched |= 1u << kLineVBlank;
    ServicePendingUnlessHeldOff();
}

void Lumo_KernelPoll() {
    // Inside a handler or critical section the poll returns at once.
    if (!s_counterStarted.load() || HoldsLock()) return;
    if (!UsesAudioClock() && KernelNowUs() < s_pollDeadlineUs.load()) return;
    ServiceTimers(nullptr);
}

void Lumo_KernelPauseHostClock(int paused) {
    if (UsesAudioClock()) return;
    KernelGuard guard;
    if (paused) {
        if (!s_hostClockPaused.load()) {
            s_hostClockFrozenUs.store(KernelNowUs());
            s_hostClockPaused.store(1);
        }
    } else if (s_hostClockPaused.load()) {
        // Frozen at 5000 and resumed at host time 9000 with speed 1, the offset becomes 4000 and
        // the clock goes on from 5000.
        s_hostClockOffsetUs.store(HostUs() * static_cast<uint64_t>(s_hostClockSpeed.load()) -
                                  s_hostClockFrozenUs.load());
        s_hostClockPaused.store(0);
    }
    RingIrq();
}

void Lumo_KernelSetHostClockSpeed(int speed) {
    if (UsesAudioClock()) return;
    KernelGuard guard;
    if (s_hostClockPaused.load()) {
        s_hostClockSpeed.store(speed);
    } else {
        const uint64_t now = KernelNowUs();
        s_hostClockSpeed.store(speed);
        // At time 1000 and host time 1000, speed 2 gives offset 1000; at host time 1010 the clock
        // reads 1020.
        s_hostClockOffsetUs.store(static_cast<uint64_t>(speed) * HostUs() - now);
    }
    RingIrq();
}

uint32_t Lumo_KernelAudioBatch(uint32_t maximum) {
    if (!UsesAudioClock() || !s_counterStarted.load()) return maximum;
    Lumo_KernelPoll();
    const uint64_t deadline = s_pollDeadlineUs.load();
    const uint64_t now = s_audioTimeUs.load();
    if (deadline <= now) return 1;
    // In units of 1/44100 us. The fraction is below 44100 and the gap is at least 1 us, so this
    // stays positive.
    const uint64_t need = (deadline - now) * kAudioRate - s_audioTimeFraction.load();
    // Rounded up so that the batch reaches the deadline: 1000 us need 44.1 frames, so 45.
    uint64_t frames = (need + 999999u) / 1000000u;
    if (frames < 1) frames = 1;
    if (frames > maximum) frames = maximum;
    return static_cast<uint32_t>(frames);
}

void Lumo_KernelAdvanceAudio(uint32_t frames) {
    {
        KernelGuard guard;
        // 735 frames give 16666 us with 29400 left over, which the next call adds in.
        const uint64_t b = static_cast<uint64_t>(frames) * 1000000u + s_audioTimeFraction.load();
        s_audioTimeUs.fetch_add(b / kAudioRate);
        s_audioTimeFraction.store(static_cast<uint32_t>(b % kAudioRate));
    }
    // Outside the guard, because the poll returns at once while this thread holds the lock.
    Lumo_KernelPoll();
}

void Lumo_KernelResetForTest(int allow_irq_thread) {
    EnsureObjects();
    // A test that stopped inside a critical section leaves the lock held.
    if (HoldsLock()) {
        // Forces the depth so that one unlock releases the lock however deep it was.
        s_lockDepth = 1;
        KernelUnlock();
    }
    if (s_irqThreadState.load() == 1) {
        s_irqThreadStop.store(true);
        // The kernel lock must not be held here, since the thread takes it in ServiceTimers and
        // could not finish.
        while (s_irqThreadAlive.load()) {
            RingIrq();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        s_irqThreadStop.store(false);
    }
    KernelGuard guard;
    s_inCriticalSection = 0;
    s_inInterrupt = 0;
    for (auto& ev : s_events) {
        ev.status.store(kStatusFree);
        ev.desc = ev.spec = 0;
        ev.mode = 0;
        ev.handler = nullptr;
    }
    s_irqThreadForbidden.store(allow_irq_thread == 0);
    s_irqThreadState.store(0);
    s_irqMask = 1;
    s_irqLatched = 0;
    s_irqSavedMask = 0;
    s_callbacksRunning = 1;
    for (auto& f : s_rcntAutoAck) f = 1;
    std::memset(s_counters, 0, sizeof s_counters);
    s_counterStarted.store(false);
    s_pollDeadlineUs.store(0);
    s_pendingHead = s_pendingLen = 0;
    Lumo_OsLock(s_postLock);
    s_postedHead = 0;
    s_postedLen.store(0);
    Lumo_OsUnlock(s_postLock);
    for (auto& cb : s_vsyncCallbacks) cb = nullptr;
    for (auto& cb : s_irqCallbacks) cb = nullptr;
    s_irqCallbacks[kLineVBlank] = VBlankDispatcher;
    s_audioClock.store(-1);
    s_audioTimeUs.store(0);
    s_audioTimeFraction.store(0);
    s_hostClockPaused.store(0);
    s_hostClockFrozenUs.store(0);
    s_hostClockSpeed.store(1);
    s_hostClockOffsetUs.store(0);
}
