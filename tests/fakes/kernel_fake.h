// Fakes of the kernel's event, interrupt and root-counter services.
#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fake_support.h"
#include "lumo/kernel.h"

namespace fakes {

// One scripted kernel result: the queued values first, in order, then
// `otherwise` for every later call.
struct KernelResult {
    std::deque<int32_t> queued;
    int32_t otherwise;
    int32_t Next() {
        if (queued.empty()) return otherwise;
        const int32_t value = queued.front();
        queued.pop_front();
        return value;
    }
};

// The timer and event services a driver starts and stops: their calls with
// arguments in a list of their own (the call log stays as it was), e.g.
// "SetRCnt(2,17640,0x1000)", "OpenEvent(0xF2000002,2,0x1000)",
// "EnableEvent(0xF1000003)", "UnDeliverEvent(0xF2000002,2)", and scripted
// results. The defaults are the fake's plain answers: OpenEvent -1, the
// others 0 (every call fails).
struct KernelTimerState {
    std::vector<std::string> calls;
    KernelResult open_event{{}, -1};
    KernelResult enable_event{{}, 0};
    KernelResult disable_event{{}, 0};
    KernelResult close_event{{}, 0};
    KernelResult set_rcnt{{}, 0};
    KernelResult start_rcnt{{}, 0};
    KernelResult stop_rcnt{{}, 0};
    LumoKernelHandler handler = nullptr;  // the last OpenEvent's
};

KernelTimerState& KernelTimers();
// Back to the defaults, no calls.
void ResetKernelTimers();

struct KernelMock : Installed<KernelMock> {
    MOCK_METHOD(LumoKernelHandler, VSyncCallbacks, (int, LumoKernelHandler));
    MOCK_METHOD(LumoKernelHandler, VSyncCallback, (LumoKernelHandler));
    MOCK_METHOD(int, ResetCallback, ());
};

}  // namespace fakes
