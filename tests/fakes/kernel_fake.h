// Fakes of the kernel's event, interrupt and root-counter services.
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "lumo/kernel.h"

namespace fakes {

struct KernelMock : Installed<KernelMock> {
    MOCK_METHOD(LumoKernelHandler, VSyncCallbacks, (int, LumoKernelHandler));
    MOCK_METHOD(LumoKernelHandler, VSyncCallback, (LumoKernelHandler));
    MOCK_METHOD(int, ResetCallback, ());
};

}  // namespace fakes
