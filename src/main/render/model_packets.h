// What the model code shares about the four primitive classes of a model's
// packet block: packets in descriptor order (textured quads, textured
// triangles, Gouraud quads, Gouraud triangles), each primitive's packet for
// draw buffer 0 followed by the one for draw buffer 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/gte_load.h"
#include "render/render_object.h"

struct ModelPacketClass {
    size_t bytes;          // one packet, with its link and word count
    int corners;
    size_t corner_stride;  // from one corner's colour word to the next
    bool textured;
};
inline constexpr ModelPacketClass kModelPacketClasses[4] = {
    {sizeof(RenderPacket34), 4, 12, true},
    {sizeof(RenderPacket28), 3, 12, true},
    {sizeof(RenderPacket24), 4, 8, false},
    {sizeof(RenderPacket1C), 3, 8, false},
};
// The first corner's colour word, after the link and the word count.
inline constexpr size_t kModelPacketFirstColour = 16;

// Primitives of class `cls` (0..3, in the order above).
inline uint32_t Model_ClassCount(const RenderObjectHeader* h, int cls) {
    switch (cls) {
        case 0: return h->packet34_count;
        case 1: return h->packet28_count;
        case 2: return h->packet24_count;
        default: return h->packet1c_count;
    }
}

// The unit's rotation and translation registers = m.
inline void Model_LoadUnit(const RenderMatrix& m) {
    Gte_LoadRotation(m.rotation);
    Gte_LoadTranslation(m.translation);
}
