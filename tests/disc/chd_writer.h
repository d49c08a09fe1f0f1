// A minimal writer of compressed CD images (version 5) for tests: the
// reference tool of this era cannot write zstd hunks, and its images never
// hold self references of data tracks, so these come from here. It writes a
// Huffman-coded map (with run lengths and self references for repeated
// hunks), cdzl or cdzs hunks with sync and parity stripped where they can be
// regenerated (or cdfl hunks), a CHT2 track entry and the SHA-1 sums the
// reference tool's verifier checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chdtest {

enum class WriterCodec { kCdZlib, kCdZstd, kCdFlac };

struct ChdWriterOptions {
    WriterCodec codec = WriterCodec::kCdZlib;
    uint32_t hunk_frames = 8;
    bool strip_ecc = true;
    bool dedupe = true;  // repeated hunks become self references
    // Repeated hunks become references to the same hunk of a parent image
    // instead (an image that cannot be read on its own).
    bool repeats_in_parent = false;
};

// Whole 2448-byte frames (2352 sector bytes, 96 subcode bytes) of `bin`'s
// 2352-byte sectors, with zero subcode.
std::vector<uint8_t> FramesOfBin(const std::vector<uint8_t>& bin);

// Writes `frames` (a multiple of 2448 bytes) as one MODE2_RAW track; the
// track is padded with zero frames to a multiple of 4 frames.
bool WriteCdChd(const std::string& path, const std::vector<uint8_t>& frames, const ChdWriterOptions& options);

// SHA-1 of `size` bytes (the verifier's checksum).
void Sha1(const void* data, size_t size, uint8_t out[20]);

}  // namespace chdtest
