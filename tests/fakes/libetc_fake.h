// Fake of the console's vertical-blank, pad and system library front end,
// whole: VSync records its mode and returns at once.
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "libetc/libetc.h"

namespace fakes {

struct LibetcMock : Installed<LibetcMock> {
    MOCK_METHOD(int, VSync, (int));
};

}  // namespace fakes
