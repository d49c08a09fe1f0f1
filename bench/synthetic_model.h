// The synthetic actor the model benchmarks draw: a 10-part model whose
// parts are small sheets of vertices facing the camera, with a given mix of
// primitives per part, and a short animation that bends every bone.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/model_pipeline.h"
#include "render/render_object.h"

namespace benchmodel {

inline constexpr int kParts = 10;
inline constexpr int kGrid = 5;  // a part is a kGrid x kGrid sheet of vertices plus one
inline constexpr int kVerticesPerPart = kGrid * kGrid + 1;
inline constexpr int kVertices = kParts * kVerticesPerPart;  // 260
inline constexpr int kAnimFrames = 8;

// Primitives of each class per part: textured quads and triangles, Gouraud
// quads and triangles.
struct PrimMix {
    int quads34, tris28, quads24, tris1c;
    constexpr int PerModel() const { return kParts * (quads34 + tris28 + quads24 + tris1c); }
};

// Appends raw bytes of a value.
template <class T>
inline void Put(std::vector<uint8_t>& out, const T& v) {
    // Grown and copied into rather than inserted: g++ 12 at -O3 sees an
    // overflow in the insert into an empty vector that is not there.
    const size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

// The corners of cell (cx, cy) of a part's sheet, wound so that the sheet
// faces the camera: top-left, top-right, bottom-left, bottom-right.
struct Cell {
    uint16_t tl, tr, bl, br;
};
inline Cell CellOf(int part, int n) {
    const int cells = kGrid - 1;
    const int cx = n % cells, cy = (n / cells) % cells;
    const auto at = [part](int x, int y) { return uint16_t(part * kVerticesPerPart + y * kGrid + x); };
    return Cell{at(cx, cy), at(cx + 1, cy), at(cx, cy + 1), at(cx + 1, cy + 1)};
}

// A 10-part model with `mix` primitives per part: a root, a three-part spine and two two-part limbs plus
// two single parts; every part a small sheet of vertices facing -z.
inline std::vector<uint8_t> BuildModel(const PrimMix& mix) {
    const int kQuads34 = mix.quads34, kTris28 = mix.tris28, kQuads24 = mix.quads24, kTris1C = mix.tris1c;
    std::vector<uint8_t> out;
    RenderObjectHeader h{};
    h.part_count = kParts;
    h.vertex_count = kVertices;
    h.packet34_count = kParts * kQuads34;
    h.packet28_count = kParts * kTris28;
    h.packet24_count = kParts * kQuads24;
    h.packet1c_count = kParts * kTris1C;
    h.anchor_y = 120;
    h.anchor_matrix_index = 0;
    h.scale = 4096;
    const std::vector<int8_t> commands = {0, -1, 1, 2, 3, -2, -1, 4, 5, -2, -1, 6, 7, -2, 8, 9};
    h.matrix_command_bytes = uint16_t(commands.size());
    // Bound-point entries for parts 0, 3 and 6.
    const auto owns_entry = [](int p) { return p == 0 || p == 3 || p == 6; };
    h.animation_entry_count = 3;
    Put(out, h);

    for (int p = 0; p < kParts; ++p) {
        RenderObjectPart part{};
        part.vertex_start = uint16_t(p * kVerticesPerPart);
        part.vertex_count = kVerticesPerPart;
        part.visible = 1;
        part.translation_z = p == 0 ? 0 : 12;
        Put(out, part);
    }
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int p = 0; p < kParts; ++p) {
        // Each part's sheet sits at its own place in the model so the actor
        // spreads over the screen.
        const int ox = (p % 5) * 70 - 140, oy = (p / 5) * 90 - 90;
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                Put(out, RenderVec3s{int16_t(ox + x * 14), int16_t(oy + y * 18), int16_t(int(next() % 9) - 4),
                                     int16_t(next() % kRenderNormalCount)});
        Put(out, RenderVec3s{int16_t(ox), int16_t(oy - 10), 0, int16_t(next() % kRenderNormalCount)});
    }
    for (int v = 0; v < kVertices; ++v) Put(out, uint32_t{0x30808080u});

    // Descriptors, class by class; every few primitives of each class is
    // semi-transparent.
    const auto descriptor = [&out](uint8_t kind, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        RenderPrimitiveDescriptor desc{};
        desc.kind = kind;
        desc.lookup_indices[0] = a;
        desc.lookup_indices[1] = b;
        desc.lookup_indices[2] = c;
        desc.lookup_indices[3] = d;
        Put(out, desc);
    };
    for (int p = 0; p < kParts; ++p)
        for (int i = 0; i < kQuads34; ++i) {
            const Cell c = CellOf(p, i);
            descriptor(i % 5 == 0 ? 11 : 0, c.tl, c.tr, c.bl, c.br);
        }
    for (int p = 0; p < kParts; ++p)
        for (int i = 0; i < kTris28; ++i) {
            const Cell c = CellOf(p, i);
            descriptor(i % 5 == 0 ? 16 : 0, c.tl, c.tr, c.bl, 0);
        }
    for (int p = 0; p < kParts; ++p)
        for (int i = 0; i < kQuads24; ++i) {
            const Cell c = CellOf(p, i + 3);
            descriptor(i % 5 == 0 ? 21 : 0, c.tl, c.tr, c.bl, c.br);
        }
    for (int p = 0; p < kParts; ++p)
        for (int i = 0; i < kTris1C; ++i) {
            const Cell c = CellOf(p, i + 5);
            descriptor(i % 5 == 0 ? 26 : 0, c.tr, c.br, c.bl, 0);
        }

    const int16_t section14[8] = {0, -60, 0, 90, 0, 0, 0, 0};
    Put(out, section14);
    for (int p = 0; p < kParts; ++p) {
        Put(out, RenderVec3s{int16_t((p % 5) * 70 - 110), int16_t((p / 5) * 90 - 55), 0, 50});
        Put(out, RenderVec3s{0, 0, 0, int16_t(owns_entry(p) ? p : -1)});
    }
    Put(out, RenderVec3s{0, -40, 0, 0});
    for (int8_t c : commands) Put(out, c);
    while (out.size() % 4 != 0) out.push_back(0);

    // Texture records: a 16x16 texel square per primitive.
    for (int i = 0; i < kParts * kQuads34; ++i) {
        const uint8_t u = uint8_t(i * 16), v = uint8_t((i / 16) * 16);
        const uint8_t rec[16] = {u, v, 0x40, 0x7C, uint8_t(u + 15), v, 0x18, 0x00,
                                 u, uint8_t(v + 15), 0, 0, uint8_t(u + 15), uint8_t(v + 15), 0, 0};
        out.insert(out.end(), rec, rec + 16);
    }
    for (int i = 0; i < kParts * kTris28; ++i) {
        const uint8_t u = uint8_t(i * 16), v = uint8_t((i / 16) * 16);
        const uint8_t rec[12] = {u, v, 0x40, 0x7C, uint8_t(u + 15), v, 0x18, 0x00, u, uint8_t(v + 15), 0, 0};
        out.insert(out.end(), rec, rec + 12);
    }
    return out;
}

// A byte-encoded animation of kAnimFrames frames: the root sways, every
// bone bends a little (angles within a few 256ths of a turn).
inline std::vector<uint8_t> BuildAnimation() {
    std::vector<uint8_t> out;
    RenderAnimationDataHeader h{};
    h.encoding_flags = 0;
    h.last_bone_index = kParts - 1;
    h.frame_count = kAnimFrames;
    h.object_value74 = 0;
    h.object_value76 = uint16_t(-40);
    h.object_value78 = 0;
    h.object_value7c = 80;
    Put(out, h);
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<uint8_t> ch((kAnimFrames / 2) * 4 + 4, 0);
        for (int f = 0; f < kAnimFrames; ++f) {
            const int16_t v = int16_t(axis == 1 ? -(f % 4) * 2 : (f % 3) - 1);
            std::memcpy(&ch[2 + 2 * f], &v, 2);
        }
        out.insert(out.end(), ch.begin(), ch.end());
    }
    static constexpr uint8_t kSway[kAnimFrames] = {0, 1, 2, 1, 0, 255, 254, 255};
    for (int c = 0; c < kParts * 3; ++c) {
        std::vector<uint8_t> ch((kAnimFrames / 4 + 1) * 4, 0);
        for (int f = 0; f < kAnimFrames; ++f) ch[1 + f] = kSway[(f + c) % kAnimFrames];
        out.insert(out.end(), ch.begin(), ch.end());
    }
    return out;
}

}  // namespace benchmodel
