// Kernel events: sixteen slots, each either marked when its class and spec are
// delivered (for TestEvent and WaitEvent) or calling its handler there, and
// the queue of events the host raises (disc and card completions) until the
// kernel may deliver them.
#define LUMO_LOG_FILE "lumo/src/lumo/kernel_events"

#include <atomic>
#include <mutex>

#include "lumo/kernel.h"
#include "lumo/kernel_internal.h"
#include "lumo/log.h"
#include "lumo/os.h"

using namespace lumo_kernel;

namespace {

constexpr int kEventSlots = 16;
// The console kept 32 raised events; completion events that are dropped leave
// their waiters waiting for good, so the queue has ample margin over that.
constexpr int kPendingMax = 256;
// With an interrupt thread a waiter only sleeps; without one it polls the
// counters itself between short sleeps.
constexpr uint64_t kWaitStepUs = 100000;
constexpr uint64_t kPollStepUs = 1000;

constexpr uint32_t kStatusFree = 0;
constexpr uint32_t kStatusDisabled = 0x1000;
constexpr uint32_t kStatusEnabled = 0x2000;
constexpr uint32_t kStatusRaised = 0x4000;
constexpr int32_t kModeCall = 0x1000;
constexpr int32_t kModeMark = 0x2000;

struct Event {
    std::atomic<uint32_t> status{kStatusFree};
    uint32_t desc = 0;
    uint32_t spec = 0;
    int32_t mode = 0;
    LumoKernelHandler handler = nullptr;
};

struct PendingEvent {
    uint32_t desc;
    uint32_t spec;
};

// Statuses are atomic because TestEvent and WaitEvent consume a raised event
// without the kernel lock; everything else is changed under the lock.
struct EventsState {
    Event slots[kEventSlots];
    std::atomic<int> waiters{0};
    LumoOsBell* bell = nullptr;  // rung when a marked event is raised and someone waits
    std::once_flag bellOnce;
    PendingEvent pending[kPendingMax] = {};
    int pendingHead = 0;
    int pendingLen = 0;
};

constinit EventsState s_events;

LumoOsBell* Bell() {
    std::call_once(s_events.bellOnce, [] {
        s_events.bell = Lumo_OsBellCreate();
        if (!s_events.bell) LUMO_LOGE("cannot create the kernel synchronisation objects");
    });
    return s_events.bell;
}

int SlotOf(int32_t event) {
    const int slot = static_cast<int>(static_cast<uint32_t>(event) & 0xFFFF);
    return slot < kEventSlots ? slot : -1;
}

int32_t SetOpenedStatus(int32_t event, uint32_t status) {
    const int slot = SlotOf(event);
    if (slot < 0) return 0;
    KernelGuard guard;
    if (s_events.slots[slot].status.load() != kStatusFree) s_events.slots[slot].status.store(status);
    return 1;
}

}  // namespace

namespace lumo_kernel {

void DeliverLocked(uint32_t desc, uint32_t spec) {
    bool raised = false;
    for (auto& ev : s_events.slots) {
        if (ev.status.load() != kStatusEnabled || ev.desc != desc || ev.spec != spec) continue;
        if (ev.mode == kModeMark) {
            uint32_t expected = kStatusEnabled;
            raised |= ev.status.compare_exchange_strong(expected, kStatusRaised);
        } else if (ev.mode == kModeCall && ev.handler) {
            ev.handler();
        }
    }
    if (raised && s_events.waiters.load() != 0) Lumo_OsBellRing(Bell());
}

bool DeliverNextRaised() {
    if (s_events.pendingLen == 0) return false;
    const PendingEvent ev = s_events.pending[s_events.pendingHead];
    s_events.pendingHead = (s_events.pendingHead + 1) % kPendingMax;
    --s_events.pendingLen;
    DeliverLocked(ev.desc, ev.spec);
    return true;
}

void ResetEvents() {
    for (auto& ev : s_events.slots) {
        ev.status.store(kStatusFree);
        ev.desc = ev.spec = 0;
        ev.mode = 0;
        ev.handler = nullptr;
    }
    s_events.pendingHead = s_events.pendingLen = 0;
}

}  // namespace lumo_kernel

int32_t OpenEvent(uint32_t desc, int32_t spec, int32_t mode, LumoKernelHandler handler) {
    KernelGuard guard;
    for (int slot = 0; slot < kEventSlots; ++slot) {
        Event& ev = s_events.slots[slot];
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
    s_events.slots[slot].status.store(kStatusFree);
    return 1;
}

int32_t EnableEvent(int32_t event) { return SetOpenedStatus(event, kStatusEnabled); }
int32_t DisableEvent(int32_t event) { return SetOpenedStatus(event, kStatusDisabled); }

void DeliverEvent(uint32_t desc, uint32_t spec) {
    KernelGuard guard;
    DeliverLocked(desc, spec);
}

void UnDeliverEvent(uint32_t desc, uint32_t spec) {
    KernelGuard guard;
    for (auto& ev : s_events.slots) {
        if (ev.desc != desc || ev.spec != spec || ev.mode != kModeMark) continue;
        uint32_t expected = kStatusRaised;
        ev.status.compare_exchange_strong(expected, kStatusEnabled);
    }
}

int32_t TestEvent(int32_t event) {
    const int slot = SlotOf(event);
    if (slot < 0) return 0;
    uint32_t expected = kStatusRaised;
    if (s_events.slots[slot].status.compare_exchange_strong(expected, kStatusEnabled)) return 1;
    // Without an interrupt thread nobody else advances the counters.
    if (!HasIrqThread()) Lumo_KernelPoll();
    return 0;
}

int32_t WaitEvent(int32_t event) {
    const int slot = SlotOf(event);
    if (slot < 0) return 0;
    std::atomic<uint32_t>& status = s_events.slots[slot].status;
    // An event already raised (a transfer that completed at once) is taken
    // without leaving the caller's critical section: leaving and re-entering
    // it would take the kernel lock again while the caller may hold the
    // audio mutex, against the lock order, and deadlock with a tick that
    // holds the kernel lock and waits for the mutex.
    uint32_t raised = kStatusRaised;
    if (status.compare_exchange_strong(raised, kStatusEnabled)) return 1;
    LumoOsBell* const bell = Bell();
    // Waiting inside the caller's own critical section would keep the
    // interrupt side from ever raising the event.
    bool leftCriticalSection = false;
    if (InCriticalSection()) {
        leftCriticalSection = true;
        ExitCriticalSection();
    }
    s_events.waiters.fetch_add(1);
    int32_t result = 0;
    for (;;) {
        uint32_t expected = kStatusRaised;
        if (status.compare_exchange_strong(expected, kStatusEnabled)) {
            result = 1;
            break;
        }
        if (expected != kStatusEnabled) break;
        if (HasIrqThread()) {
            Lumo_OsBellWait(bell, kWaitStepUs);
        } else {
            Lumo_KernelPoll();
            if (status.load() == kStatusEnabled) Lumo_OsBellWait(bell, kPollStepUs);
        }
    }
    s_events.waiters.fetch_sub(1);
    if (leftCriticalSection) EnterCriticalSection();
    return result;
}

void Lumo_KernelRaise(uint32_t desc, uint32_t spec) {
    KernelGuard guard;
    if (s_events.pendingLen == kPendingMax) {
        LUMO_LOGW("dropped event %08X/%04X", desc, spec);
        return;
    }
    s_events.pending[(s_events.pendingHead + s_events.pendingLen) % kPendingMax] = {desc, spec};
    ++s_events.pendingLen;
    ServicePendingUnlessHeldOff();
}
