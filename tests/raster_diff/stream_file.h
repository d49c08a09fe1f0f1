// The command stream files of the differential tests: little-endian u32
// records `op, nargs, args[nargs]` (see swraster_run.cpp for the operations).
#pragma once

#include <cstdint>
#include <cstdio>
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

}  // namespace rasterdiff
