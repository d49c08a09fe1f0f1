// The command stream files of the differential tests: little-endian u32
// records `op, nargs, args[nargs]` (see swraster_run.cpp for the operations).
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "libgpu/libgpu.h"

namespace rasterdiff {

// The low 16 bits of a stream word read as signed (rectangle fields).
inline int16_t Field16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline RECT RectOf(const uint32_t* a) { return RECT{Field16(a[0]), Field16(a[1]), Field16(a[2]), Field16(a[3])}; }

// Reads the whole stream as words; false when it cannot be read or is not a
// whole number of words.
inline bool ReadStream(const char* path, std::vector<uint32_t>* words) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (bytes.size() % 4 != 0) return false;
    words->resize(bytes.size() / 4);
    for (size_t i = 0; i < words->size(); ++i) {
        const uint8_t* p = &bytes[i * 4];
        (*words)[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    return true;
}

// Writes `n` bytes to `path`; false on any failure.
inline bool WriteFile(const char* path, const void* data, size_t n) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

// Writes 16-bit pixels, or 32-bit words, little-endian; false on any failure.
inline bool WritePixels(const char* path, const uint16_t* pixels, size_t count) {
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        bytes[i * 2] = uint8_t(pixels[i]);
        bytes[i * 2 + 1] = uint8_t(pixels[i] >> 8);
    }
    return WriteFile(path, bytes.data(), bytes.size());
}
inline bool WriteWords(const char* path, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8_t(words[i] >> (8 * b));
    return WriteFile(path, bytes.data(), bytes.size());
}

// Runs a stream that may hold only load_image records (op 10: x, y, w, h,
// then the pixels) through `load` (rectangle, pixels); empty, or what is
// wrong with the stream.
template <class Load>
std::string ApplyUploads(const std::vector<uint32_t>& w, Load load) {
    for (size_t pos = 0; pos < w.size();) {
        if (pos + 2 > w.size() || w[pos + 1] > w.size() - pos - 2) return "upload stream runs past its end";
        const uint32_t op = w[pos], n = w[pos + 1];
        const uint32_t* a = &w[pos + 2];
        if (op != 10 || n < 4) return "the upload stream may hold only load_image records";
        const RECT r = RectOf(a);
        const size_t count = size_t(r.w > 0 ? r.w : 0) * size_t(r.h > 0 ? r.h : 0);
        if (n != 4 + count) return "load_image record of the wrong size";
        std::vector<uint16_t> pixels(count ? count : 1);
        for (size_t i = 0; i < count; ++i) pixels[i] = uint16_t(a[4 + i]);
        load(&r, pixels.data());
        pos += 2 + n;
    }
    return {};
}

}  // namespace rasterdiff
