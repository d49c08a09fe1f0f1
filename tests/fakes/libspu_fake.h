// Fake of the console sound library front end, whole. The boot's start of
// the library is recorded in the call log ("SpuInit"); every other call is
// recorded with its arguments in a separate list (so the field's call logs
// stay as they were), e.g. "SpuSetNoiseClock(5)", "SpuWrite(0x1010,32)".
// Envelope levels are scripted per voice; transfers copy into the sound
// processor's memory (Lumo_SpuMemWrite) at the transfer address and run the
// transfer callback at once unless a test holds completion back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake_support.h"
#include "libspu/libspu.h"

namespace fakes {

struct SpuLibraryState {
    std::vector<std::string> calls;
    int16_t envelope[24] = {};         // what SpuGetVoiceEnvelope reports
    uint32_t transfer_address = 0;     // last accepted start address
    SpuTransferCallbackProc callback = nullptr;
    bool hold_completion = false;      // SpuWrite leaves the callback to the test
    int32_t reverb_mode = 0;           // what SpuGetReverbModeParam reports
    SpuCommonAttr last_common{};       // the last SpuSetCommonAttr
};

SpuLibraryState& SpuLibrary();
// Clears the calls and the state.
void ResetSpuLibrary();
// Runs the installed transfer callback (completion a test held back).
void CompleteSpuTransfer();

}  // namespace fakes
