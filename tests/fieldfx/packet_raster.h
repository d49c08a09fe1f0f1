// Draws a frame's packets, as packet_decode.h reads them from the ordering
// table, with the software rasterizer over a given video memory: what the
// renderer would show, for the picture tests to hold against the reference
// rasterizer's drawing of the models' packets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packet_decode.h"
#include "platform/render/draw_backend.h"
#include "platform/render/software_rasterizer.h"

namespace packetraster {

inline constexpr int kVramW = 1024, kVramH = 512;

// The video memory after drawing `packets` over `vram` inside the drawing
// area (0, 0)-(right, bottom).
inline std::vector<uint16_t> Rasterize(const std::vector<packetdecode::Packet>& packets,
                                       const std::vector<uint16_t>& vram, int right = kVramW - 1,
                                       int bottom = kVramH - 1) {
    const DrawBackend& be = software_rasterizer;
    SoftwareRasterizer_Reset();
    be.reset_buffer();
    RECT all{0, 0, kVramW, kVramH};
    be.load_image(&all, vram.data());
    be.area_start(0, 0);
    be.area_end(right, bottom);
    be.offset(0, 0);
    for (const packetdecode::Packet& p : packets) {
        if (p.draw_mode()) {
            ParamDrawTexpageMode mode;
            std::memcpy(&mode, &p.words[0], sizeof mode);
            be.texpage_mode(mode);
            continue;
        }
        std::vector<uint64_t> slots(p.words.begin(), p.words.end());
        EXPECT_EQ(be.push_prim(slots.data(), int(slots.size())), int(slots.size()));
    }
    be.flush_buffer();
    be.exeque_sync();
    const uint16_t* v = SoftwareRasterizer_GetVram();
    return std::vector<uint16_t>(v, v + size_t(kVramW) * kVramH);
}

// A video-memory file as the reference rasterizer writes it: little-endian
// 16-bit words (empty when it cannot be read).
inline std::vector<uint16_t> ReadVramFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return words;
}

// How two pictures of the same size differ: the words that differ, the
// first of them, and how many words of `got` differ from `before` (what was
// drawn; 0 without `before`).
struct VramDiff {
    size_t differ = 0, first = 0, drawn = 0;
    std::string Where() const {
        return "first at (" + std::to_string(first % kVramW) + ", " + std::to_string(first / kVramW) + ")";
    }
};
inline VramDiff CompareVram(const std::vector<uint16_t>& got, const std::vector<uint16_t>& want,
                            const std::vector<uint16_t>* before = nullptr) {
    VramDiff d;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i] && d.differ++ == 0) d.first = i;
        if (before != nullptr && i < before->size()) d.drawn += got[i] != (*before)[i];
    }
    return d;
}

}  // namespace packetraster
