// Writing to a pipe whose reader has gone, without ending the test program:
// while a HeldPipeSignal lives, SIGPIPE is held back for the calling thread,
// so such a write fails with EPIPE; one raised meanwhile is taken off before
// the thread's mask is put back. No signal's disposition changes, so nothing
// else in the process (the sanitizers, other threads) sees a difference.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace testenv {

class HeldPipeSignal {
public:
    HeldPipeSignal() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~HeldPipeSignal() {
        // Held already when we came: whatever is pending stays for its owner.
        if (sigismember(&previous_, SIGPIPE)) return;
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    HeldPipeSignal(const HeldPipeSignal&) = delete;
    HeldPipeSignal& operator=(const HeldPipeSignal&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
};

}  // namespace testenv
