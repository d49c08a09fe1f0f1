// The driver's command functions: every request from the game reaches the
// driver as a staged command that Orka_EnqueueStagedCommand queues for the
// next tick. None of them touches the sound processor; each masks its values
// to the widths the messages carry before staging them.
//
// Test binaries that record the commands instead replace this file whole, so
// it holds the commands and nothing else (and the source of the block sizes
// they take).
#define LUMO_LOG_FILE "src/main/orka/voice_driver"
#include <atomic>
#include <cstdint>

#include "lumo/log.h"
#include "orka/orka_internal.h"

namespace {

// Set once by the game at start-up; read by the commands on whichever thread
// calls them.
std::atomic<OrkaBlockBytesSource> s_blockBytes{nullptr};

// The effect block's tag and its two part offsets.
constexpr uint32_t kEffectHeaderBytes = 8;

constexpr int32_t kTagBits = 0xFFFFFF;
constexpr int32_t kIdBits = 0xFFFF;
// Effects of the indexed directory keep ten bits of their id, while the
// directory holds only 512 pairs: the message handler lets ids of 512 or more
// select nothing rather than read past the directory.
constexpr int32_t kDirectoryIdBits = 0x3FF;
constexpr int32_t kVolumeBits = 0x7F;
constexpr int32_t kByteBits = 0xFF;

int32_t Stage(int32_t opcode, intptr_t arg0 = 0, int32_t arg1 = 0, int32_t arg2 = 0, int32_t arg3 = 0) {
    g_OrkaCmd = {opcode, arg0, arg1, arg2, arg3};
    return Orka_EnqueueStagedCommand();
}

intptr_t BlockArg(void* block) { return reinterpret_cast<intptr_t>(block); }

}  // namespace

OrkaBlockBytesSource Orka_SetBlockBytesSource(OrkaBlockBytesSource source) { return s_blockBytes.exchange(source); }

uint32_t Orka_BlockBytes(const void* block) {
    const OrkaBlockBytesSource source = s_blockBytes.load();
    return source != nullptr && block != nullptr ? source(block) : 0;
}

int32_t Orka_Cmd_10(void* block) { return Stage(0x10, BlockArg(block)); }

int32_t Orka_Cmd_11(int32_t song) { return Stage(0x11, song); }

int32_t Orka_Cmd_12(void* block, int32_t measures) { return Stage(0x12, BlockArg(block), measures); }

int32_t Orka_Cmd_19_Then_C0(void* block, int32_t volume) {
    const int32_t result = Stage(0x19, BlockArg(block));
    // The volume goes to the current bank even when the start was refused.
    Stage(0xC0, volume & kVolumeBits, 0, 0, 0);
    return result;
}

int32_t Orka_Cmd_20(int32_t id, uint32_t tag, int32_t pan, int32_t volume) {
    return Stage(0x20, id & kDirectoryIdBits, static_cast<int32_t>(tag) & kTagBits, pan & kByteBits,
                 volume & kVolumeBits);
}

int32_t Orka_Cmd_21(int32_t id, int32_t tag_mask) { return Stage(0x21, id & kIdBits, tag_mask & kTagBits); }

int32_t Orka_Cmd_24(void* block, uint32_t tag, int32_t pan, int32_t volume) {
    if (block == nullptr) {
        // A sound handle whose block never loaded: nothing is queued and no
        // handle is taken; the caller gets the tag test's answer for a
        // missing block, as for any block without the tag.
        LUMO_LOGW("sound effect not started: no effect block (tag 0x%06X)",
                  static_cast<unsigned>(tag) & static_cast<unsigned>(kTagBits));
        return Spu_ValidateSampleHeader(nullptr);
    }
    const uint32_t bytes = Orka_BlockBytes(block);
    if (bytes != 0 && bytes < kEffectHeaderBytes) return -1;
    const int32_t refused = Spu_ValidateSampleHeader(block);
    if (refused != 0) return refused;
    // The message carries the block past its tag: the two part offsets.
    return Stage(0x24, BlockArg(block) + 4, static_cast<int32_t>(tag) & kTagBits, pan & kByteBits,
                 volume & kVolumeBits);
}

int32_t Orka_Cmd_30(int32_t id) { return Stage(0x30, id & kDirectoryIdBits); }

int32_t Orka_Cmd_40() { return Stage(0x40); }

int32_t Orka_Cmd_80_81_82(int32_t mode) { return Stage(mode == 1 ? 0x81 : mode == 2 ? 0x82 : 0x80); }

int32_t Orka_Cmd_90(int32_t mask) { return Stage(0x90, mask & kTagBits); }

int32_t Orka_Cmd_92(int32_t value) { return Stage(0x92, value); }

int32_t Orka_Cmd_98_9A_9C(int32_t which) { return Stage(which == 1 ? 0x9A : which == 2 ? 0x9C : 0x98); }

int32_t Orka_Cmd_99_9B_9D(int32_t which) { return Stage(which == 1 ? 0x9B : which == 2 ? 0x9D : 0x99); }

int32_t Orka_Cmd_A0(int32_t id, int32_t tag_mask, int32_t volume) {
    return Stage(0xA0, id & kIdBits, tag_mask & kTagBits, volume & kVolumeBits);
}

int32_t Orka_Cmd_A1(int32_t id, int32_t tag_mask, int32_t duration, int32_t volume) {
    return Stage(0xA1, id & kIdBits, tag_mask, duration & kByteBits, volume & kVolumeBits);
}

int32_t Orka_Cmd_A2(int32_t id, int32_t tag_mask, int32_t pan) {
    return Stage(0xA2, id & kIdBits, tag_mask, pan & kByteBits);
}

int32_t Orka_Cmd_A3(int32_t id, int32_t tag_mask, int32_t duration, int32_t pan) {
    return Stage(0xA3, id & kIdBits, tag_mask, duration & kByteBits, pan & kByteBits);
}

int32_t Orka_Cmd_A4(int32_t id, int32_t tag_mask, int32_t pitch) {
    return Stage(0xA4, id & kIdBits, tag_mask, pitch & kByteBits);
}

int32_t Orka_Cmd_A5(int32_t id, int32_t tag_mask, int32_t duration, int32_t pitch) {
    return Stage(0xA5, id & kIdBits, tag_mask, duration & kByteBits, pitch & kByteBits);
}

int32_t Orka_Cmd_A8(int32_t volume) { return Stage(0xA8, volume & kVolumeBits); }

int32_t Orka_Cmd_A9(int32_t duration, int32_t volume) {
    return Stage(0xA9, duration & kByteBits, volume & kVolumeBits);
}

int32_t Orka_Cmd_AA(int32_t pan) { return Stage(0xAA, pan & kByteBits); }

int32_t Orka_Cmd_AB(int32_t duration, int32_t pan) { return Stage(0xAB, duration & kByteBits, pan & kByteBits); }

int32_t Orka_Cmd_AC(int32_t pitch) { return Stage(0xAC, pitch & kByteBits); }

int32_t Orka_Cmd_AD(int32_t duration, int32_t pitch) { return Stage(0xAD, duration & kByteBits, pitch & kByteBits); }

int32_t Orka_Cmd_C0_WithSlot(int32_t song, int32_t volume) { return Stage(0xC0, volume & kVolumeBits, 0, 0, song); }

int32_t Orka_Cmd_C1_WithSlot(int32_t song, int32_t duration, int32_t volume) {
    return Stage(0xC1, duration, volume & kVolumeBits, 0, song);
}

int32_t Orka_Cmd_C2_WithSlot(int32_t song, int32_t duration, int32_t start, int32_t target) {
    return Stage(0xC2, duration, start & kVolumeBits, target & kVolumeBits, song);
}

int32_t Orka_Cmd_C8(int32_t volume) { return Stage(0xC8, volume); }

int32_t Orka_Cmd_C9(int32_t duration, int32_t volume) { return Stage(0xC9, duration, volume); }

int32_t Orka_Cmd_CA(int32_t duration, int32_t start, int32_t target) {
    return Stage(0xCA, duration, start, target);
}

int32_t Orka_Cmd_D0(int32_t scale) { return Stage(0xD0, scale & kByteBits); }

int32_t Orka_Cmd_D1(int32_t duration, int32_t scale) { return Stage(0xD1, duration, scale & kByteBits); }

int32_t Orka_Cmd_D2(int32_t duration, int32_t start, int32_t target) {
    return Stage(0xD2, duration, start & kByteBits, target & kByteBits);
}

int32_t Orka_Cmd_D4(int32_t scale) { return Stage(0xD4, scale & kByteBits); }

int32_t Orka_Cmd_D5(int32_t duration, int32_t scale) { return Stage(0xD5, duration, scale & kByteBits); }

int32_t Orka_Cmd_D6(int32_t duration, int32_t start, int32_t target) {
    return Stage(0xD6, duration, start & kByteBits, target & kByteBits);
}

int32_t Orka_Cmd_D8(int32_t scale) { return Stage(0xD8, scale & kByteBits); }

int32_t Orka_Cmd_D9(int32_t duration, int32_t scale) { return Stage(0xD9, duration, scale & kByteBits); }

int32_t Orka_Cmd_DA(int32_t duration, int32_t start, int32_t target) {
    return Stage(0xDA, duration, start & kByteBits, target & kByteBits);
}

int32_t Orka_Cmd_F0() { return Stage(0xF0); }

int32_t Orka_Cmd_F1() { return Stage(0xF1); }
