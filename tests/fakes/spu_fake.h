// Recording fake of the sound processor's register file and sound memory:
// every register write is kept in order (with the audio mutex held, as the
// real one takes it), the register image and the 512 KiB of sound memory are
// plain arrays, and nothing is mixed (pulled frames are silence).
#pragma once

#include <cstdint>
#include <vector>

#include "fake_support.h"
#include "lumo/spu.h"

namespace fakes {

struct SpuRegisterWrite {
    uint32_t reg;    // byte offset 0 to 0x1FE
    uint16_t value;
    bool operator==(const SpuRegisterWrite&) const = default;
};

// Every Lumo_SpuWrite since the last clear, in order (bad offsets and the
// ignored status register included, as they were asked for).
std::vector<SpuRegisterWrite>& SpuRegisterWrites();
// Clears the write list, the register image and sound memory.
void ResetSpuFake();
// Register of voice `voice` (0 to 23), index 0 to 7 in register order.
inline uint32_t SpuVoiceReg(int voice, int index) { return static_cast<uint32_t>(voice * 16 + index * 2); }

}  // namespace fakes
