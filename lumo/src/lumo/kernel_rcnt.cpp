// Root counters and the clock they run on.
//
// The counters are timers in microseconds of the kernel clock: the host's
// monotonic clock (pausable, and sped up by whole factors), or in the
// video-clocked mode (LUMO_AUDIO_CLOCK=video) the audio mixed so far. On the
// host clock an interrupt thread "lumo_irq" sleeps until the next expiry;
// in the video-clocked mode, or when no thread can start, the game thread
// fires the due counters from its polls and vertical blanks.
#define LUMO_LOG_FILE "lumo/src/lumo/kernel_rcnt"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "libetc/libetc.h"
#include "lumo/kernel.h"
#include "lumo/kernel_internal.h"
#include "lumo/log.h"
#include "lumo/os.h"

using namespace lumo_kernel;

namespace {

// A counter further behind than this restarts from now instead of catching up.
constexpr uint64_t kResyncUs = 200000;
// Stands in for a deadline when no counter is active and caps one bell wait. It must stay below
// kWaitForever, which Lumo_OsBellWait takes as no timeout.
constexpr uint64_t kNoDeadlineUs = 2147483647;
constexpr uint32_t kAudioRate = 44100;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// The exact period is period_us + period_frac / clock_hz microseconds, and frac_acc, kept below
// clock_hz, carries the fraction between expiries. A period_us of 0 marks a counter that was not
// set.
struct RootCounter {
    uint64_t last_us;
    uint64_t next_us;
    uint32_t period_us;
    uint32_t period_frac;
    uint32_t frac_acc;
    uint32_t clock_hz;
    // Counts per microsecond times 32768, rounded down: 4233600 Hz gives 138726.
    uint32_t ticks_per_us_q15;
    uint32_t target;
    int irq;
};

// The counters are changed under the kernel lock; what the game thread reads
// without it (whether a counter runs, the next deadline, the clocks, the
// thread's state) is atomic.
struct RcntState {
    LumoOsBell* bell = nullptr;  // wakes the interrupt thread
    std::once_flag bellOnce;
    std::atomic<int> threadState{0};  // 0 not decided yet, 1 running, -1 none
    std::atomic<bool> threadStop{false};
    std::atomic<bool> threadAlive{false};
    std::atomic<bool> threadForbidden{false};
    int32_t autoAck[4] = {1, 1, 1, 1};
    RootCounter counters[kCounters] = {};
    std::atomic<bool> counterStarted{false};
    std::atomic<uint64_t> pollDeadlineUs{0};
    std::atomic<int> audioClock{-1};  // -1 not decided yet, 1 video-clocked, 0 host clock
    std::atomic<uint64_t> audioTimeUs{0};
    // The part of a microsecond not yet in audioTimeUs, in units of 1/44100, so 0 to 44099.
    std::atomic<uint32_t> audioTimeFraction{0};
    std::atomic<int> hostClockPaused{0};
    std::atomic<uint64_t> hostClockFrozenUs{0};
    std::atomic<int> hostClockSpeed{1};
    std::atomic<uint64_t> hostClockOffsetUs{0};
};

constinit RcntState s_rcnt;

void EnsureBell() {
    std::call_once(s_rcnt.bellOnce, [] {
        s_rcnt.bell = Lumo_OsBellCreate();
        if (!s_rcnt.bell) LUMO_LOGE("cannot create the kernel synchronisation objects");
    });
}

bool UsesAudioClock() {
    int mode = s_rcnt.audioClock.load();
    if (mode >= 0) return mode == 1;
    const char* env = std::getenv("LUMO_AUDIO_CLOCK");
    const int decided = (env != nullptr && std::strcmp(env, "video") == 0) ? 1 : 0;
    // Threads that race here may each read the environment, but the first store wins and all
    // return the stored value, so the clock cannot differ between them.
    s_rcnt.audioClock.compare_exchange_strong(mode, decided);
    return s_rcnt.audioClock.load() == 1;
}

uint64_t HostUs() { return Lumo_OsNowUs(); }

uint64_t KernelNowUs() {
    if (UsesAudioClock()) return s_rcnt.audioTimeUs.load();
    if (s_rcnt.hostClockPaused.load()) return s_rcnt.hostClockFrozenUs.load();
    // Unsigned wraparound is harmless here: after a drop in speed the offset may be below zero,
    // and the difference still comes out right.
    return HostUs() * static_cast<uint64_t>(s_rcnt.hostClockSpeed.load()) - s_rcnt.hostClockOffsetUs.load();
}

// Fires every due counter; returns whether any counter is active and puts the
// earliest deadline into *deadline.
bool ServiceTimers(uint64_t* deadline) {
    KernelGuard guard;
    // When this is false, expiries only set the line's latch bit, so several of them during a
    // critical section are served as one.
    const bool serveNow = BeginInterrupt();
    const uint64_t now = KernelNowUs();
    bool active = false;
    uint64_t earliest = 0;
    for (int n = 0; n < kCounters; ++n) {
        RootCounter& c = s_rcnt.counters[n];
        if (c.period_us == 0 || !c.irq) continue;
        const int line = kLineCounterBase + n;
        // The first test keeps the unsigned subtraction from wrapping. A counter 250000 us late
        // loses its missed expiries and signals nothing in this pass.
        if (c.next_us < now && now - c.next_us > kResyncUs) {
            c.last_us = now;
            c.next_us = now + c.period_us;
            c.frac_acc = 0;
        }
        while (c.period_us != 0 && c.next_us <= now) {
            // The times move on before the line is signalled, because its callback may call
            // SetRCnt or ResetRCnt under the recursive lock. Advancing afterwards would spoil the
            // times they set.
            c.last_us = c.next_us;
            c.next_us += c.period_us;
            c.frac_acc += c.period_frac;
            // At 4233600 Hz a target of 1000 lasts 236 us with 870400 left over; the fifth expiry
            // brings the sum to 4352000, adds one microsecond and keeps 118400. One subtraction is
            // enough, since both terms are below clock_hz.
            if (c.frac_acc >= c.clock_hz) {
                c.frac_acc -= c.clock_hz;
                c.next_us += 1;
            }
            SignalLine(line, serveNow);
        }
        if (c.period_us == 0 || !c.irq) continue;  // a callback stopped it
        if (!active || c.next_us < earliest) earliest = c.next_us;
        active = true;
    }
    // Stored before EndInterrupt, whose callbacks may set a counter and pull the deadline to now;
    // a later store would undo that.
    s_rcnt.pollDeadlineUs.store(active ? earliest : now + kNoDeadlineUs);
    if (deadline) *deadline = active ? earliest : now + kNoDeadlineUs;
    if (serveNow) EndInterrupt();
    return active;
}

void IrqThread() {
    while (!s_rcnt.threadStop.load()) {
        uint64_t deadline = 0;
        if (!ServiceTimers(&deadline)) {
            // A ring that came after ServiceTimers returned is not lost: the bell stays rung until
            // a wait takes it.
            Lumo_OsBellWait(s_rcnt.bell, kWaitForever);
            continue;
        }
        const uint64_t now = KernelNowUs();
        if (deadline > now) {
            const uint64_t wait = deadline - now;
            // The bell rounds up to whole milliseconds, so a short period may expire several times
            // during one wait; the loop in ServiceTimers catches up.
            Lumo_OsBellWait(s_rcnt.bell, wait < kNoDeadlineUs ? wait : kNoDeadlineUs);
        }
    }
    // Must stay the last step, as StopIrqThread takes it to mean that the thread is done with the
    // shared state.
    s_rcnt.threadAlive.store(false);
}

// The low half is the counter number, 0xF2000002 giving 2. It cannot be negative, so callers need
// only check the upper bound.
int CounterOf(uint32_t spec) { return static_cast<int>(spec & 0xFFFF); }

}  // namespace

namespace lumo_kernel {

// The first call decides, and the answer holds until ResetRcnt. The exchange from 0 to 1 lets just
// one of several racing callers start the thread; a failed start leaves -1, and polling takes
// over.
void StartIrqThread() {
    int state = s_rcnt.threadState.load();
    if (state != 0) return;
    EnsureBell();
    if (UsesAudioClock() || s_rcnt.threadForbidden.load()) {
        s_rcnt.threadState.compare_exchange_strong(state, -1);
        return;
    }
    if (!s_rcnt.threadState.compare_exchange_strong(state, 1)) return;
    // Alive from here, so that a test reset waits for a thread still starting.
    s_rcnt.threadAlive.store(true);
    if (Lumo_OsThreadStart(IrqThread, "lumo_irq") != 0) {
        s_rcnt.threadAlive.store(false);
        s_rcnt.threadState.store(-1);
    }
}

bool HasIrqThread() { return s_rcnt.threadState.load() == 1; }

void RingIrq() {
    EnsureBell();
    Lumo_OsBellRing(s_rcnt.bell);
}

void ServiceDueCounters() {
    if (s_rcnt.counterStarted.load()) ServiceTimers(nullptr);
}

// Call without the kernel lock: the thread may be waiting for it in ServiceTimers and would then
// never end. threadState stays 1 afterwards, so no new thread starts before ResetRcnt.
void StopIrqThread() {
    if (s_rcnt.threadState.load() != 1) return;
    s_rcnt.threadStop.store(true);
    while (s_rcnt.threadAlive.load()) {
        RingIrq();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s_rcnt.threadStop.store(false);
}

void ResetRcnt(int allow_irq_thread) {
    s_rcnt.threadForbidden.store(allow_irq_thread == 0);
    s_rcnt.threadState.store(0);
    for (auto& f : s_rcnt.autoAck) f = 1;
    std::memset(s_rcnt.counters, 0, sizeof s_rcnt.counters);
    s_rcnt.counterStarted.store(false);
    s_rcnt.pollDeadlineUs.store(0);
    s_rcnt.audioClock.store(-1);
    s_rcnt.audioTimeUs.store(0);
    s_rcnt.audioTimeFraction.store(0);
    s_rcnt.hostClockPaused.store(0);
    s_rcnt.hostClockFrozenUs.store(0);
    s_rcnt.hostClockSpeed.store(1);
    s_rcnt.hostClockOffsetUs.store(0);
}

}  // namespace lumo_kernel

int32_t SetRCnt(uint32_t spec, uint16_t target, int32_t mode) {
    const int n = CounterOf(spec);
    if (n < 0 || n >= kCounters) return 0;
    StartIrqThread();
    // Both values describe one rate: q15 is hz * 32768 / 1000000 rounded down. Change them
    // together, or GetRCnt drifts from the expiries.
    uint32_t hz;
    uint32_t q15;
    if (mode & 1) {
        hz = 33868800;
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
    // A target of 0 means the full 65536 counts. The type is 64 bits wide because counts * 1000000
    // does not fit in 32.
    const uint64_t counts = target == 0 ? 65536u : target;
    KernelGuard guard;
    RootCounter& c = s_rcnt.counters[n];
    c.clock_hz = hz;
    c.ticks_per_us_q15 = q15;
    c.target = static_cast<uint32_t>(counts);
    c.period_us = static_cast<uint32_t>(counts * 1000000u / hz);
    c.period_frac = static_cast<uint32_t>(counts * 1000000u % hz);
    // The floor limits how many expiries one catch-up can fire: 200000 us of lag is about 6250
    // periods of 32 us.
    if (c.period_us < 32) {
        c.period_us = 32;
        c.period_frac = 0;
    }
    c.irq = (mode & 0x1000) ? 1 : 0;
    const uint64_t now = KernelNowUs();
    c.last_us = now;
    c.next_us = now + c.period_us;
    c.frac_acc = 0;
    s_rcnt.counterStarted.store(true);
    // A deadline of now makes the next poll run ServiceTimers, which works out the real one; the
    // old value could lie beyond the new expiry.
    s_rcnt.pollDeadlineUs.store(now);
    RingIrq();
    return 1;
}

int32_t GetRCnt(uint32_t spec) {
    const int n = CounterOf(spec);
    if (n >= kCounters) return 0;
    KernelGuard guard;
    const RootCounter& c = s_rcnt.counters[n];
    if (c.period_us == 0) return 0;
    const uint64_t now = KernelNowUs();
    const uint64_t since = now >= c.last_us ? now - c.last_us : 0;
    // The remainder lets a counter without an interrupt wrap too, although its last_us never
    // advances. With a period of 236 us, 500 us elapsed leave 28 us, which is 118 counts.
    uint64_t count = (since % c.period_us) * c.ticks_per_us_q15 / 32768u;
    // Needed where the period was raised to 32 us: a target of 100 at 4233600 Hz would otherwise
    // read up to 131.
    if (count > c.target - 1) count = c.target - 1;
    return static_cast<int32_t>(count);
}

int32_t ResetRCnt(uint32_t spec) {
    const int n = CounterOf(spec);
    if (n >= kCounters) return 0;
    KernelGuard guard;
    RootCounter& c = s_rcnt.counters[n];
    const uint64_t now = KernelNowUs();
    c.last_us = now;
    c.frac_acc = 0;
    c.next_us = now + c.period_us;
    s_rcnt.pollDeadlineUs.store(now);
    RingIrq();
    return 1;
}

// Counter 3 is the vertical blank: its line can be unmasked and masked here,
// but it is no root counter.
int32_t StartRCnt(uint32_t spec) {
    const int n = CounterOf(spec);
    if (n > kCounters) return 0;
    KernelGuard guard;
    // Only the mask changes. Timing runs from SetRCnt, so an expiry latched while the line was
    // masked is served here, unless servicing is held off.
    UnmaskLine(n < kCounters ? kLineCounterBase + n : kLineVBlank);
    RingIrq();
    return n < kCounters ? 1 : 0;
}

int32_t StopRCnt(uint32_t spec) {
    const int n = CounterOf(spec);
    if (n > kCounters) return 0;
    KernelGuard guard;
    MaskLine(n < kCounters ? kLineCounterBase + n : kLineVBlank);
    return 1;
}

int32_t ChangeClearRCnt(int32_t t, int32_t flag) {
    if (t < 0 || t > 3) return 0;
    KernelGuard guard;
    const int32_t prev = s_rcnt.autoAck[t];
    s_rcnt.autoAck[t] = flag;
    return prev;
}

void Lumo_KernelPoll() {
    // Inside a critical section or a callback the thread holds the lock, so a poll there does
    // nothing.
    if (!s_rcnt.counterStarted.load() || HoldsLock()) return;
    // The video-clocked mode skips this shortcut, so that Lumo_KernelAudioBatch reads a freshly
    // computed deadline.
    if (!UsesAudioClock() && KernelNowUs() < s_rcnt.pollDeadlineUs.load()) return;
    ServiceTimers(nullptr);
}

void Lumo_KernelPauseHostClock(int paused) {
    if (UsesAudioClock()) return;
    KernelGuard guard;
    if (paused) {
        if (!s_rcnt.hostClockPaused.load()) {
            // The frozen time goes in before the flag, since KernelNowUs may read both without the
            // lock.
            s_rcnt.hostClockFrozenUs.store(KernelNowUs());
            s_rcnt.hostClockPaused.store(1);
        }
    } else if (s_rcnt.hostClockPaused.load()) {
        // Time resumes where it stopped: frozen at 5000 with the scaled host clock at 9000, the
        // offset becomes 4000.
        s_rcnt.hostClockOffsetUs.store(HostUs() * static_cast<uint64_t>(s_rcnt.hostClockSpeed.load()) -
                                       s_rcnt.hostClockFrozenUs.load());
        s_rcnt.hostClockPaused.store(0);
    }
    RingIrq();
}

void Lumo_KernelSetHostClockSpeed(int speed) {
    if (UsesAudioClock()) return;
    KernelGuard guard;
    if (s_rcnt.hostClockPaused.load()) {
        // The resume computes the offset from this speed, so none is needed while paused.
        s_rcnt.hostClockSpeed.store(speed);
    } else {
        const uint64_t now = KernelNowUs();
        s_rcnt.hostClockSpeed.store(speed);
        // Keeps the time continuous: going from speed 1 to 2 at 1000 us sets the offset to 1000,
        // and 10 host microseconds later the clock reads 1020.
        s_rcnt.hostClockOffsetUs.store(static_cast<uint64_t>(speed) * HostUs() - now);
    }
    RingIrq();
}

uint32_t Lumo_KernelAudioBatch(uint32_t maximum) {
    if (!UsesAudioClock() || !s_rcnt.counterStarted.load()) return maximum;
    Lumo_KernelPoll();
    const uint64_t deadline = s_rcnt.pollDeadlineUs.load();
    const uint64_t now = s_rcnt.audioTimeUs.load();
    if (deadline <= now) return 1;
    // Cannot wrap: the deadline is at least 1 us ahead, worth 44100 units, and the fraction is at
    // most 44099.
    const uint64_t need = (deadline - now) * kAudioRate - s_rcnt.audioTimeFraction.load();
    // Rounds up so that the batch reaches the deadline: 236 us need 10.4 frames, so 11 are mixed.
    uint64_t frames = (need + 999999u) / 1000000u;
    if (frames < 1) frames = 1;
    if (frames > maximum) frames = maximum;
    return static_cast<uint32_t>(frames);
}

void Lumo_KernelAdvanceAudio(uint32_t frames) {
    {
        KernelGuard guard;
        // Carrying the remainder keeps the clock exact: the first frame adds 22 us and leaves
        // 29800, the second adds 23 us and leaves 15500.
        const uint64_t b = static_cast<uint64_t>(frames) * 1000000u + s_rcnt.audioTimeFraction.load();
        s_rcnt.audioTimeUs.fetch_add(b / kAudioRate);
        s_rcnt.audioTimeFraction.store(static_cast<uint32_t>(b % kAudioRate));
    }
    // Outside the guard's scope on purpose, because Lumo_KernelPoll returns at once when its
    // thread holds the lock.
    Lumo_KernelPoll();
}
