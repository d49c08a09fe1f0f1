// A resident sound table holding the five menu cues, for tests that need to
// see which cue played: a data block whose list 44 has one 12-byte record
// {size, offset, key << 16} per effect, each effect an "ORKA" block of one
// part whose code starts with its cue number (so a queued message tells which
// cue it was: CueNumber).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct CueTable {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1024);
    CueTable() {
        Put32(4, 64);
        constexpr uint32_t kRecords = 128, kEffects = 512;
        Put32(64 + 44, 5u << 22 | kRecords);
        for (uint32_t i = 0; i < 5; ++i) {
            const uint32_t id = 1100 + i, effect = kEffects + 16 * i;
            Put32(kRecords + 12 * i, 16);
            Put32(kRecords + 12 * i + 4, effect);
            Put32(kRecords + 12 * i + 8, id << 16);
            std::memcpy(&bytes[effect], "ORKA", 4);
            Put32(effect + 4, 0xFFFF0000u);  // the first part at the code's start, no second
            Put32(effect + 8, id);
        }
    }
    void Put32(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
};

// The cue a queued start-effect message plays: its argument is the effect
// block past its tag (the part offsets), and the code follows them.
inline int32_t CueNumber(intptr_t effect_arg) {
    int32_t id = 0;
    std::memcpy(&id, reinterpret_cast<const uint8_t*>(effect_arg) + 4, sizeof id);
    return id;
}
