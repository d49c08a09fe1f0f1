// Fakes of the sound driver's start, stop, commands and bank uploads. Every
// command is recorded in the call log as "Name" without arguments, or
// "Name(a,b,...)" with its integer arguments (pointers are left out).
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "orka/orka.h"

namespace fakes {

struct OrkaMock : Installed<OrkaMock> {
    MOCK_METHOD(int32_t, Orka_Cmd_10, (void*));
    MOCK_METHOD(int32_t, Orka_Cmd_19_Then_C0, (void*, int32_t));
    MOCK_METHOD(int32_t, Orka_Cmd_24, (void*, uint32_t, int32_t, int32_t));
    MOCK_METHOD(int32_t, Spu_UploadSampleBlockBlocking, (void*, int32_t));
    MOCK_METHOD(int32_t, Orka_StepNoteSequencer, (void*, int32_t));
    MOCK_METHOD(int32_t, Spu_UploadStreamBlockA, (int32_t, void*, int32_t));
    MOCK_METHOD(int32_t, Spu_UploadStreamBlockB, (int32_t, void*));
    MOCK_METHOD(int32_t, Spu_GetTransferStatus, ());
};

}  // namespace fakes
