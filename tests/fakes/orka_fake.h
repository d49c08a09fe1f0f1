// Fakes of the sound driver's start, stop, commands and bank uploads. Every
// command is recorded in the call log as "Name" without arguments, or
// "Name(a,b,...)" with its integer arguments (pointers are left out). The
// bank check Spu_CheckSampleBlock is not recorded; it accepts every bank
// unless a test's mock says otherwise.
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "orka/orka.h"

namespace fakes {

struct OrkaMock : Installed<OrkaMock> {
    MOCK_METHOD(int32_t, Orka_Cmd_10, (void*));
    MOCK_METHOD(int32_t, Orka_Cmd_19_Then_C0, (void*, int32_t));
    MOCK_METHOD(int32_t, Orka_Cmd_24, (void*, uint32_t, int32_t, int32_t));
    // The uploads take their banks as read-only, as the real functions do.
    MOCK_METHOD(int32_t, Spu_UploadSampleBlockBlocking, (const void*, int32_t));
    MOCK_METHOD(int32_t, Spu_CheckSampleBlock, (const void*, uint32_t));
    MOCK_METHOD(int32_t, Orka_StepNoteSequencer, (const uint8_t*, int32_t));
    MOCK_METHOD(int32_t, Spu_UploadStreamBlockA, (int32_t, const uint8_t*, int32_t));
    MOCK_METHOD(int32_t, Spu_UploadStreamBlockB, (int32_t, const void*));
    MOCK_METHOD(int32_t, Spu_GetTransferStatus, ());
};

// The block-size source the code under test gave Orka_SetBlockBytesSource
// (not recorded in the call log); null until one is given.
OrkaBlockBytesSource InstalledBlockBytesSource();

}  // namespace fakes
