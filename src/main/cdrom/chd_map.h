// Private parts of the compressed-hunk reader: the CRC-16 of maps and hunks,
// the MSB-first bit reader and the Huffman decoder of version 5 maps, and the
// decoded hunk map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cdrom/chd.h"

// How a hunk is stored (the entry types of the decoded map).
enum ChdHunkType : uint8_t {
    CHD_HUNK_CODEC0 = 0,  // compressed with compressor slot 0..3
    CHD_HUNK_CODEC3 = 3,
    CHD_HUNK_NONE = 4,    // stored as is
    CHD_HUNK_SELF = 5,    // same bytes as an earlier hunk of this file
    CHD_HUNK_PARENT = 6,  // bytes of the parent image
    // Encoded map only: shortcuts and run lengths.
    CHD_HUNK_RLE_SMALL = 7,
    CHD_HUNK_RLE_LARGE = 8,
    CHD_HUNK_SELF_0 = 9,
    CHD_HUNK_SELF_1 = 10,
    CHD_HUNK_PARENT_SELF = 11,
    CHD_HUNK_PARENT_0 = 12,
    CHD_HUNK_PARENT_1 = 13,
    // Uncompressed-map images: a hunk that was never written reads as zeros.
    CHD_HUNK_ZERO = 14,
};

inline constexpr size_t kChdMapHeaderBytes = 16;
inline constexpr uint32_t kChdHuffmanCodes = 16;
inline constexpr uint32_t kChdHuffmanMaxBits = 8;

struct ChdMapEntry {
    uint64_t offset;  // file offset, or hunk number for SELF, or unit for PARENT
    uint32_t length;  // stored bytes
    uint16_t crc;     // CRC-16 of the decompressed hunk
    uint8_t type;     // ChdHunkType
};

// CRC-16 (polynomial 0x1021, initial value 0xFFFF, not reflected).
uint16_t Chd_Crc16(const void* data, size_t size, uint16_t crc = 0xFFFF);

class ChdBitReader {
public:
    ChdBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Reads `count` (0 to 32) bits, most significant first; past the end the
    // missing bits read as 0 and overflow() turns true.
    uint32_t Read(uint32_t count);
    uint32_t Peek(uint32_t count);
    void Skip(uint32_t count) { pos_ += count; }
    bool overflow() const { return pos_ > size_ * 8; }

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t pos_ = 0;
};

// The 16-symbol Huffman code of map entry types, at most 8 bits a code.
class ChdHuffman {
public:
    // Reads the code lengths (run-length coded) and builds the canonical
    // codes; false for a tree that is malformed or does not fit.
    bool ImportTreeRle(ChdBitReader& bits);
    // Decodes one symbol; false for a bit pattern that is no code.
    bool Decode(ChdBitReader& bits, uint8_t* symbol) const;

private:
    uint8_t lengths_[kChdHuffmanCodes] = {};
    // Symbol << 4 | length for every 8-bit prefix; 0 where no code begins.
    uint16_t lookup_[1u << kChdHuffmanMaxBits] = {};
};

// Decodes the compressed map that begins (with its 16-byte header) at `map`
// of `size` bytes. Entries of stored hunks must lie inside `file_size`
// bytes, and self references must point to an earlier hunk.
chd_error ChdMap_DecodeCompressed(const uint8_t* map, size_t size, uint32_t hunk_count, uint32_t hunk_bytes,
                                  uint32_t unit_bytes, uint64_t file_size, std::vector<ChdMapEntry>* out);
// Decodes the map of an image without compression: one big-endian 32-bit
// word a hunk, the hunk's file offset in units of the hunk size (0: zeros).
chd_error ChdMap_DecodeUncompressed(const uint8_t* map, size_t size, uint32_t hunk_count, uint32_t hunk_bytes,
                                    uint64_t file_size, std::vector<ChdMapEntry>* out);
