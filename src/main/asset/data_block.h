// The frame every data block read from the game image shares: word 1 is the
// byte offset of the block's directory, and each directory list is one word
// count << 22 | offset of the first record from the block's start.
#pragma once

#include <cstdint>
#include <cstring>

// Directory bytes of the lists the field engine reads.
enum : uint32_t {
    DATA_BLOCK_KEYED = 8,
    DATA_BLOCK_BANK_ROOTS = 12,
    DATA_BLOCK_BANK_ROWS = 16,
    DATA_BLOCK_TIMS = 40,
    DATA_BLOCK_SAMPLES = 44,
    DATA_BLOCK_TRACKS = 48,
};

inline uint32_t DataBlock_Le32(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
}
inline uint16_t DataBlock_Le16(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return uint16_t(b[0] | b[1] << 8);
}
// The low 24 bits of the word at `p` (the record's size or source offset).
inline uint32_t DataBlock_Le24(const void* p) { return DataBlock_Le32(p) & 0xFFFFFFu; }

struct DataBlockList {
    uint32_t count;
    uint32_t offset;  // from the block's start
};

inline DataBlockList DataBlock_List(const void* block, uint32_t directory_byte) {
    const uint8_t* b = static_cast<const uint8_t*>(block);
    const uint32_t word = DataBlock_Le32(b + DataBlock_Le32(b + 4) + directory_byte);
    return {word >> 22, word & 0x3FFFFFu};
}

// Record i of a list of `record_bytes`-byte records.
inline uint8_t* DataBlock_Record(void* block, const DataBlockList& list, uint32_t record_bytes, uint32_t i) {
    return static_cast<uint8_t*>(block) + list.offset + size_t(i) * record_bytes;
}
