// Reads back what a frame's ordering table holds, as the graphics unit will
// receive it: every packet linked into entries 4095 down to 0, each chain in
// the order it is drawn, with the packet's command words, where it lies in the
// packet buffer and the vertex, colour, texture and page fields by the
// console's command layouts. Draw-mode packets are read as their page word.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libgpu/libgpu.h"

namespace packetdecode {

inline constexpr int kEntries = 4096;

// Command words of the primitive with command byte `code`; 0 for one the
// effect code does not build.
inline int PrimitiveWords(uint32_t code) {
    if (code >= 0x20 && code <= 0x3F) {
        const int vertices = (code & 0x08) ? 4 : 3;
        const int textured = (code & 0x04) ? 1 : 0;
        const int gouraud = (code & 0x10) ? 1 : 0;
        return 1 + vertices * (1 + textured) + (gouraud ? vertices - 1 : 0);
    }
    if (code >= 0x40 && code <= 0x43) return 3;
    if (code >= 0x50 && code <= 0x53) return 4;
    if (code >= 0x60 && code <= 0x63) return 3;       // sized tile
    if (code >= 0x64 && code <= 0x67) return 4;       // sized sprite
    if (code >= 0x68 && code <= 0x7F) return (code & 0x04) ? 3 : 2;  // fixed tiles and sprites
    return 0;
}

struct Packet {
    int entry = -1;            // the ordering-table entry it hangs from
    const uint8_t* at = nullptr;
    uint32_t len = 0;          // the header's count
    std::vector<uint32_t> words;  // the command words (a draw-mode packet: its page word)

    uint32_t code() const { return words.empty() ? 0 : words[0] >> 24; }
    bool draw_mode() const { return code() == 0xE1; }
    // A draw-mode packet's blend rate (page word bits 5-6).
    int blend() const { return int((words[0] >> 5) & 3); }
    bool semi() const { return !draw_mode() && (code() & 0x02) != 0; }
    bool polygon() const { return code() >= 0x20 && code() <= 0x3F; }
    bool textured() const { return polygon() && (code() & 0x04) != 0; }
    bool gouraud() const { return code() < 0x60 && (code() & 0x10) != 0; }
    int vertices() const {
        if (polygon()) return (code() & 0x08) ? 4 : 3;
        if (code() >= 0x40 && code() < 0x60) return 2;
        return 1;
    }
    size_t xy_index(int k) const { return size_t(1 + k * (1 + (textured() ? 1 : 0) + (gouraud() ? 1 : 0))); }
    uint32_t xy_word(int k) const { return words[xy_index(k)]; }
    int x(int k = 0) const { return int16_t(xy_word(k) & 0xFFFF); }
    int y(int k = 0) const { return int16_t(xy_word(k) >> 16); }
    // The packet-buffer address of vertex k's screen word.
    const void* xy_at(int k) const { return at + 16 + 4 * xy_index(k); }
    // Colour of vertex k (r | g << 8 | b << 16); flat packets give word 0's.
    uint32_t colour(int k = 0) const { return (gouraud() && k > 0 ? words[xy_index(k) - 1] : words[0]) & 0xFFFFFF; }
    int u(int k) const { return int(words[xy_index(k) + 1] & 0xFF); }
    int v(int k) const { return int((words[xy_index(k) + 1] >> 8) & 0xFF); }
    uint32_t clut() const { return words[xy_index(0) + 1] >> 16; }
    uint32_t page() const { return draw_mode() ? words[0] & 0xFFFFFF : words[xy_index(1) + 1] >> 16; }
    // A sized tile's width and height.
    int w() const { return int(words[2] & 0xFFFF); }
    int h() const { return int(words[2] >> 16); }
};

// One packet at `p` (linked from `entry`); a failure for a command it does not
// know or a count that does not match its command.
inline Packet ReadPacket(const void* p, int entry) {
    Packet out;
    out.entry = entry;
    out.at = static_cast<const uint8_t*>(p);
    uint64_t len = 0;
    std::memcpy(&len, out.at + 8, 8);
    out.len = uint32_t(len);
    const uint8_t code = out.at[19];
    if (code == 0xE1) {
        uint32_t w = 0;
        std::memcpy(&w, out.at + 16, 4);
        out.words.push_back(w);
        // A page packet, or a draw-mode packet whose second unit sets the
        // texture window.
        EXPECT_TRUE(out.len == 1u || out.len == 2u) << "draw-mode packet at entry " << entry;
        if (out.len == 2u) {
            EXPECT_EQ(out.at[27], 0xE2) << "draw-mode packet at entry " << entry;
        }
        return out;
    }
    const int n = PrimitiveWords(code);
    EXPECT_NE(n, 0) << "unknown command " << std::hex << unsigned(code) << std::dec << " at entry " << entry;
    EXPECT_EQ(out.len, uint32_t(n)) << "count of command " << std::hex << unsigned(code) << std::dec << " at entry "
                                    << entry;
    for (int k = 0; k < n; ++k) {
        uint32_t w = 0;
        std::memcpy(&w, out.at + 16 + 4 * k, 4);
        out.words.push_back(w);
    }
    return out;
}

// Every packet of `table` from entry 4095 down to 0, each entry's chain in
// link order (the order they are drawn). A chain longer than `limit` packets
// is a failure (a loop).
inline std::vector<Packet> ReadOrderingTable(const OT_TYPE* table, size_t limit = 200000) {
    std::vector<Packet> out;
    for (int e = kEntries - 1; e >= 0; --e) {
        for (uint64_t at = table[e].tag; at != LUMO_OT_END;) {
            const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(at));
            out.push_back(ReadPacket(p, e));
            std::memcpy(&at, p, 8);
            if (out.size() > limit) {
                ADD_FAILURE() << "a chain that does not end at entry " << e;
                return out;
            }
        }
    }
    return out;
}

// A packet as one line of numbers: entry, offset in `buffer`, then the words;
// comparable with a model's packets.
inline std::vector<int64_t> Flatten(const Packet& p, const uint8_t* buffer) {
    std::vector<int64_t> out{p.entry, int64_t(p.at - buffer)};
    for (uint32_t w : p.words) out.push_back(int64_t(w));
    return out;
}

inline std::string Describe(const Packet& p, const uint8_t* buffer) {
    std::string s = "entry " + std::to_string(p.entry) + " @" + std::to_string(p.at - buffer) + ":";
    char b[16];
    for (uint32_t w : p.words) {
        std::snprintf(b, sizeof b, " %08x", w);
        s += b;
    }
    return s;
}

}  // namespace packetdecode
