// A 200-face effect model for the benchmarks that draw one: 50 faces of each
// group (flat and shaded triangles, flat and shaded quads), every face
// facing the camera and linked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchmodel {

inline constexpr int kFacesPerGroup = 50;
// Where the model's vertices begin: after its header and its faces.
inline constexpr size_t kEffectModelVertexAt = 16 + 2 * kFacesPerGroup * 12 + 2 * kFacesPerGroup * 16;

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// 200 small faces on a 20 x 10 grid at one depth, each on its own four
// vertices (top-left, top-right, bottom-left, bottom-right), one colour each.
inline std::vector<uint8_t> EffectModel() {
    const int faces = 4 * kFacesPerGroup;
    const size_t vertex_at = kEffectModelVertexAt;
    const size_t color_at = vertex_at + size_t(faces) * 4 * 8;
    std::vector<uint8_t> b(color_at + size_t(faces) * 4);
    for (int g = 0; g < 4; ++g) Put16(b, size_t(2 * g), kFacesPerGroup);
    Put16(b, 8, uint32_t(color_at));
    Put16(b, 10, uint32_t(faces));
    size_t at = 16;
    for (int f = 0; f < faces; ++f) {
        const int corners = f < 2 * kFacesPerGroup ? 3 : 4;
        for (int k = 0; k < corners; ++k) Put16(b, at + 2 * size_t(k), uint32_t(vertex_at + 8 * size_t(4 * f + k)));
        for (int k = 0; k < corners; ++k) Put16(b, at + 2 * size_t(corners + k), uint32_t(k * 16 | k * 16 << 8));
        at += size_t(4 * corners);
        const int x = -600 + 60 * (f % 20), y = -300 + 60 * (f / 20);
        const int xs[4] = {x, x + 50, x, x + 50}, ys[4] = {y, y, y + 50, y + 50};
        for (int k = 0; k < 4; ++k) {
            const size_t v = vertex_at + 8 * size_t(4 * f + k);
            Put16(b, v, uint16_t(xs[k]));
            Put16(b, v + 2, uint16_t(ys[k]));
            Put16(b, v + 4, 0);
            Put16(b, v + 6, uint32_t(color_at + 4 * size_t(f)));
        }
        b[color_at + 4 * size_t(f)] = uint8_t(f);
        b[color_at + 4 * size_t(f) + 1] = 128;
        b[color_at + 4 * size_t(f) + 2] = uint8_t(255 - f);
    }
    return b;
}

}  // namespace benchmodel
