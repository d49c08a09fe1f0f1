// Fake of the mod host's hook dispatch: records hooks as "hook:<id>".
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "host/vn_hooks.h"

namespace fakes {

struct ModsMock : Installed<ModsMock> {
    MOCK_METHOD(int, vn_hook_dispatch, (int32_t, void*));
};

}  // namespace fakes
