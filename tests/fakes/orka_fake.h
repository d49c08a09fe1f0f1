// Fakes of the sound driver's start, stop and commands.
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "orka/orka.h"

namespace fakes {

struct OrkaMock : Installed<OrkaMock> {
    MOCK_METHOD(int32_t, Orka_Cmd_24, (void*, uint32_t, int32_t, int32_t));
    MOCK_METHOD(int32_t, Spu_UploadSampleBlockBlocking, (void*, int32_t));
};

}  // namespace fakes
