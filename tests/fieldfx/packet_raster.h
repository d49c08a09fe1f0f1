// Draws a frame's packets, as packet_decode.h reads them from the ordering
// table, with the software rasterizer over a given video memory: what the
// renderer would show, for the picture tests to hold against the reference
// rasterizer's drawing of the models' packets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

}  // namespace packetraster
