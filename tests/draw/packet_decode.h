// Reads back the 2D packets linked into one ordering-table entry, by their
// command bytes, so that tests check what the drawing code built rather than
// how it was called.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "libgpu/libgpu.h"

namespace packets {

enum class Kind {
    kFlatTri,      // 0x20-0x23
    kGouraudQuad,  // 0x38-0x3B
    kTexQuad,      // 0x2C-0x2F
    kTile,         // 0x60-0x63
    kSprite,       // 0x64-0x67
    kDrawMode,     // 0xE1 (merged or not)
    kTexWindow,    // 0xE2
    kDrawArea,     // 0xE3
    kOther,
};

struct Packet {
    Kind kind = Kind::kOther;
    const void* at = nullptr;  // the packet in the arena
    uint8_t code = 0;          // command byte
    uint32_t colour = 0;       // first colour, 0x00BBGGRR
    uint32_t colours[4] = {};  // gouraud corners
    int x[4] = {}, y[4] = {};  // corners (triangles: 3; sprites and tiles: 1)
    int w = 0, h = 0;          // sprites and tiles
    int u = 0, v = 0, clut = 0;
    uint32_t word = 0;   // environment packets: their command word
    uint32_t word2 = 0;  // and the second one (draw areas)
};

inline uint32_t Word(const uint8_t* p, int k) {
    uint32_t w;
    std::memcpy(&w, p + 16 + 4 * k, 4);
    return w;
}
inline int S16(const uint8_t* p, int offset) {
    int16_t v;
    std::memcpy(&v, p + offset, 2);
    return v;
}

inline Packet Decode(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    Packet d;
    d.at = at;
    d.code = p[19];
    d.colour = Word(p, 0) & 0xFFFFFF;
    auto xy = [&](int i, int word) {
        d.x[i] = S16(p, 16 + 4 * word);
        d.y[i] = S16(p, 18 + 4 * word);
    };
    if (d.code >= 0x20 && d.code <= 0x23) {
        d.kind = Kind::kFlatTri;
        for (int i = 0; i < 3; ++i) xy(i, 1 + i);
    } else if (d.code >= 0x38 && d.code <= 0x3B) {
        d.kind = Kind::kGouraudQuad;
        for (int i = 0; i < 4; ++i) {
            d.colours[i] = Word(p, 2 * i) & 0xFFFFFF;
            xy(i, 2 * i + 1);
        }
    } else if (d.code >= 0x2C && d.code <= 0x2F) {
        d.kind = Kind::kTexQuad;
        for (int i = 0; i < 4; ++i) xy(i, 1 + 2 * i);
    } else if (d.code >= 0x60 && d.code <= 0x63) {
        d.kind = Kind::kTile;
        xy(0, 1);
        d.w = S16(p, 24), d.h = S16(p, 26);
    } else if (d.code >= 0x64 && d.code <= 0x67) {
        d.kind = Kind::kSprite;
        xy(0, 1);
        d.u = p[24], d.v = p[25];
        d.clut = static_cast<uint16_t>(S16(p, 26));
        d.w = S16(p, 28), d.h = S16(p, 30);
    } else {
        d.word = Word(p, 0);
        d.word2 = Word(p, 2);  // 64-bit units: the second command's low word
        switch (d.code) {
            case 0xE1: d.kind = Kind::kDrawMode; break;
            case 0xE2: d.kind = Kind::kTexWindow; break;
            case 0xE3: d.kind = Kind::kDrawArea; break;
            default: break;
        }
    }
    return d;
}

// The packets of an entry in the order they were linked (the oldest first,
// which is the reverse of the order they are drawn in).
inline std::vector<Packet> Built(const OT_TYPE& entry) {
    std::vector<Packet> out;
    for (uint64_t at = entry.tag; at != LUMO_OT_END;) {
        const auto* tag = reinterpret_cast<const P_TAG*>(static_cast<uintptr_t>(at));
        out.insert(out.begin(), Decode(tag));
        at = tag->addr;
    }
    return out;
}

inline std::vector<Packet> OfKind(const std::vector<Packet>& all, Kind kind) {
    std::vector<Packet> out;
    for (const Packet& p : all)
        if (p.kind == kind) out.push_back(p);
    return out;
}

}  // namespace packets
