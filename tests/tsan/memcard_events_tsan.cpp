// The card manager's event flags under ThreadSanitizer. The card events'
// handlers (opened by MemCard_InitManager) raise flags wherever an event is
// delivered; here a second thread stands in for the interrupt side and
// raises every card event, software and hardware, over and over, so their
// handlers run on it, while this (game) thread runs the card detection of
// both ports as the menus do each frame: it reads the flags, lowers them and
// makes its own card requests, whose events are delivered on this thread.
//
// Exit code 0: no report, and the detection went round on both ports (it saw
// the events at all). Any ThreadSanitizer report ends the program first
// (halt_on_error).
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "libcard/libcard.h"
#include "lumo/kernel.h"
#include "memcard/memcard.h"
#include "scratch_dir.h"

namespace {

constexpr int kDefaultRounds = 20000;
// The detection's states (save_flow.cpp): no card, and a card known.
constexpr uint8_t kNoCard = 0;
constexpr uint8_t kCardKnown = 4;

int Rounds() {
    const char* v = std::getenv("MEMCARD_EVENTS_TSAN_ROUNDS");
    const int n = v && *v ? std::atoi(v) : kDefaultRounds;
    return n > 0 ? n : kDefaultRounds;
}

int Fail(const char* what) {
    std::fprintf(stderr, "memcard_events_tsan: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    const int rounds = Rounds();
    // The card library makes the card folders in the working directory.
    testenv::ScratchDir dir("vn-memcard-tsan");
    if (!dir.ok() || chdir(dir.path().c_str()) != 0) return Fail("no scratch folder");
    MemCard_InitManager();

    std::atomic<bool> done{false};
    std::thread interrupts([&] {
        static constexpr uint32_t kSpecs[] = {LUMO_CARD_IOE, 0x8000, LUMO_CARD_TIMEOUT, 0x2000};
        for (int r = 0; r < rounds; ++r) {
            for (const uint32_t spec : kSpecs) {
                Lumo_KernelRaise(LUMO_CARD_EVENT_SW, spec);
                Lumo_KernelRaise(LUMO_CARD_EVENT_HW, spec);
            }
            if (r % 16 == 0) std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
    });

    long steps = 0;
    int known[2] = {0, 0}, lost[2] = {0, 0};
    uint8_t last[2] = {kNoCard, kNoCard};
    auto step = [&] {
        for (int32_t port = 1; port >= 0; --port) {
            MemCard_StepPortState(port);
            const uint8_t now = g_MemCardPortStates[port].cardState;
            if (now != last[port]) {
                known[port] += now == kCardKnown;
                lost[port] += now == kNoCard;
                last[port] = now;
            }
        }
        ++steps;
    };
    while (!done.load(std::memory_order_acquire)) step();
    interrupts.join();
    // A few more steps on this thread alone, the card answering by itself.
    for (int i = 0; i < 64; ++i) step();
    if (chdir("/") != 0) return Fail("cannot leave the scratch folder");

    std::printf("memcard_events_tsan: %d rounds of events, %ld detection steps; ports 0 and 1 known %d and %d times, "
                "lost %d and %d times\n",
                rounds, steps, known[0], known[1], lost[0], lost[1]);
    if (known[0] == 0 || known[1] == 0) return Fail("the detection never found a card");
    return 0;
}
