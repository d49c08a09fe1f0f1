// Save tails built and read back the way the format describes, apart from
// the code under test (only its CRC-32, checked against standard values, is
// shared), for the save storage's tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "host/vn_save.h"

namespace formattail {

using Tail = std::array<uint8_t, VN_SAVE_TAIL_SIZE>;
using Bytes = std::vector<uint8_t>;

inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
inline uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t Crc(const uint8_t* p, size_t n) { return vn_save_crc32(0, p, n); }

inline Bytes Fill(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// The linear view's byte i lies at this tail offset.
inline size_t TailAt(size_t linear) { return linear < 512 ? linear : linear + 136; }

struct TRec {
    uint32_t id;
    uint16_t version;
    Bytes data;
    bool break_crc = false;
    int size_field = -1;  // a lying size field
};

inline TRec R(uint32_t id, uint16_t version, size_t size, uint8_t seed) { return TRec{id, version, Fill(size, seed)}; }

struct TailSpec {
    TailSpec() = default;
    TailSpec(std::vector<TRec> r) : recs(std::move(r)) {}  // NOLINT: a list of records reads as a tail
    std::vector<TRec> recs;
    int format = 1;
    int byte5 = 0;
    int used = -1;  // -1: the records' end
    bool break_whole = false;
    bool break_window = false;
    std::vector<std::pair<uint32_t, Bytes>> window;  // tail offsets in 512..647
};

// A "VNMC" tail written the way the format says, independently of the packer.
inline Tail Build(const TailSpec& s) {
    uint8_t lin[744] = {};
    std::memcpy(lin, "VNMC", 4);
    lin[4] = static_cast<uint8_t>(s.format);
    lin[5] = static_cast<uint8_t>(s.byte5);
    Put16(lin + 16, 1);
    Put16(lin + 18, 1);
    size_t pos = 20;
    for (const TRec& r : s.recs) {
        Put32(lin + pos, r.id);
        Put16(lin + pos + 4, r.version);
        Put16(lin + pos + 6, static_cast<uint32_t>(r.data.size()));
        if (!r.data.empty()) std::memcpy(lin + pos + 12, r.data.data(), r.data.size());
        uint8_t head[8];
        std::memcpy(head, lin + pos, 8);
        uint32_t crc = vn_save_crc32(vn_save_crc32(0, head, 8), r.data.data(), r.data.size());
        if (r.break_crc) crc ^= 1;
        Put32(lin + pos + 8, crc);
        if (r.size_field >= 0) Put16(lin + pos + 6, static_cast<uint32_t>(r.size_field));
        pos += 12 + r.data.size();
    }
    const uint32_t used = s.used >= 0 ? static_cast<uint32_t>(s.used) : static_cast<uint32_t>(pos);
    Put16(lin + 6, used);
    Tail t{};
    for (const auto& [off, bytes] : s.window) std::memcpy(t.data() + off, bytes.data(), bytes.size());
    uint32_t wcrc = Crc(t.data() + 512, 136);
    if (s.break_window) wcrc ^= 1;
    Put32(lin + 12, wcrc);
    uint32_t whole = Crc(lin, used <= 744 ? used : 744);
    if (s.break_whole) whole ^= 0x100;
    Put32(lin + 8, whole);
    for (size_t i = 0; i < 744; ++i) t[TailAt(i)] = lin[i];
    return t;
}

// Keys and sort records as their owner writes them into the window.
inline Bytes Window(const char* magic, size_t size, uint8_t seed) {
    Bytes b = Fill(size, seed);
    std::memcpy(b.data(), magic, 4);
    return b;
}

inline const uint32_t kKeys = 0xDE6CF2F4u;  // FNV-1a of "vn_qol.keys"
inline const uint32_t kSort = 0x8C3DDACCu;  // FNV-1a of "vn_qol.sort"

// A decoded "VNMC" tail, read independently of the parser.
struct Decoded {
    uint32_t used = 0;
    bool whole_ok = false, window_ok = false, rest_zero = false;
    std::vector<std::pair<uint32_t, Bytes>> recs;
    std::vector<uint16_t> versions;
};

inline Decoded Decode(const uint8_t* t) {
    Decoded d;
    uint8_t lin[744];
    for (size_t i = 0; i < 744; ++i) lin[i] = t[TailAt(i)];
    EXPECT_EQ(std::memcmp(lin, "VNMC", 4), 0);
    EXPECT_EQ(lin[4], 1);
    EXPECT_EQ(lin[5], 0);
    EXPECT_EQ(Get16(lin + 16), 1u);
    EXPECT_EQ(Get16(lin + 18), 1u);
    d.used = Get16(lin + 6);
    if (d.used < 20 || d.used > 744) return d;
    uint8_t z[744];
    std::memcpy(z, lin, 744);
    Put32(z + 8, 0);
    d.whole_ok = Crc(z, d.used) == Get32(lin + 8);
    d.window_ok = Crc(t + 512, 136) == Get32(lin + 12);
    d.rest_zero = true;
    for (size_t i = d.used; i < 744; ++i) d.rest_zero = d.rest_zero && lin[i] == 0;
    for (size_t pos = 20; pos + 12 <= d.used;) {
        const uint32_t size = Get16(lin + pos + 6);
        const uint32_t crc = vn_save_crc32(Crc(lin + pos, 8), lin + pos + 12, size);
        EXPECT_EQ(crc, Get32(lin + pos + 8)) << "record at " << pos;
        d.recs.emplace_back(Get32(lin + pos), Bytes(lin + pos + 12, lin + pos + 12 + size));
        d.versions.push_back(static_cast<uint16_t>(Get16(lin + pos + 4)));
        pos += 12 + size;
    }
    return d;
}

}  // namespace formattail
