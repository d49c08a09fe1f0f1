// Fakes of the vertical-blank and pad entries of the console library.
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "libetc/libetc.h"

namespace fakes {

struct LibetcMock : Installed<LibetcMock> {
    MOCK_METHOD(int, VSync, (int));
};

}  // namespace fakes
