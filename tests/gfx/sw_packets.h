// Packet words and video-memory helpers shared by the software rasterizer's
// tests: they build drawing packets word by word and feed them straight to
// the rasterizer's backend table.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/render/software_rasterizer.h"

namespace swtest {

inline const DrawBackend& B = software_rasterizer;

inline uint32_t Cmd(uint32_t c, uint32_t rgb = 0) { return c << 24 | (rgb & 0xFFFFFF); }
inline uint32_t XY(int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; }
inline uint32_t Tex(int u, int v, uint16_t hi = 0) {
    return uint32_t(u & 0xFF) | uint32_t(v & 0xFF) << 8 | uint32_t(hi) << 16;
}
inline uint32_t Size(int w, int h) { return uint32_t(w & 0xFFFF) | uint32_t(h & 0xFFFF) << 16; }
inline uint32_t Grey(int c) { return uint32_t(c) * 0x010101u; }
inline uint16_t Rgb(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }
inline uint16_t ClutId(int x, int y) { return uint16_t((y << 6) | (x / 16)); }
inline uint16_t Page(int x64, int y256, int depth, int abr = 0) {
    return uint16_t(x64 | y256 << 4 | abr << 5 | depth << 7);
}

// Pushes one packet; `max_len` slots available (default: its own length).
inline int Push(const std::vector<uint32_t>& words, int max_len = -1) {
    std::vector<uint64_t> slots(words.begin(), words.end());
    return B.push_prim(slots.data(), max_len < 0 ? int(slots.size()) : max_len);
}

inline void SetTexpage(uint32_t word) { B.texpage_mode(std::bit_cast<ParamDrawTexpageMode>(word)); }

inline uint16_t Px(int x, int y) { return SoftwareRasterizer_GetVram()[y * SW_VRAM_WIDTH + x]; }

inline void Upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels) {
    RECT r{int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
    B.load_image(&r, pixels.data());
}

// A w x h block of video memory at (x, y) set to `v`.
inline void Paint(int x, int y, int w, int h, uint16_t v) {
    Upload(x, y, w, h, std::vector<uint16_t>(size_t(w) * h, v));
}

}  // namespace swtest
