// The travel map's model drawers on the real geometry coprocessor: model and
// polygon resources built record by record into heap blocks of exactly their
// size (so the address sanitizer sees any read past them), a frame buffer
// with guard bytes behind its end, an ordering table read back as the
// graphics unit receives it, and the draw as travel_models_model.py reads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../model_query.h"

#include "fx_common/fx_models.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "packet_decode.h"

namespace tmmodels {

inline constexpr int kH = 768, kOfx = 160, kOfy = 120;
inline constexpr int kCorners[8] = {3, 4, 3, 4, 3, 4, 3, 4};
// The command byte of each group's packet.
inline constexpr uint8_t kCode[8] = {0x20, 0x28, 0x30, 0x38, 0x24, 0x2C, 0x34, 0x3C};

inline void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// One primitive as the builders write it: colour words, texture words (a
// model's three words; a city primitive's sets, three words each) and corners.
struct Prim {
    uint32_t colors[4] = {};
    uint32_t tex[9] = {};
    FxCommonVector v[4] = {};
};

// The records of groups 0-7; `poly` picks the polygon-resource layouts.
struct Groups {
    std::vector<Prim> g[8];
};

inline void PutRecord(std::vector<uint8_t>& out, int group, const Prim& p, bool poly) {
    const int n = kCorners[group];
    const bool gouraud = group == 2 || group == 3 || group >= 6;
    for (int k = 0; k < (gouraud ? n : 1); ++k) Put(out, p.colors[k], 4);
    int tex_words = 0;
    if (group >= 4) tex_words = (poly && group <= 5) ? 9 : 3;
    for (int k = 0; k < tex_words; ++k) Put(out, p.tex[k], 4);
    if (poly && group == 6) Put(out, 0xA5A5A5A5u, 4), Put(out, 0xA5A5A5A5u, 4), Put(out, 0xA5A5A5A5u, 4);
    if (poly && group == 7) for (int k = 0; k < 4; ++k) Put(out, 0x5A5A5A5Au, 4);
    for (int k = 0; k < n; ++k) {
        Put(out, uint16_t(p.v[k].x), 2), Put(out, uint16_t(p.v[k].y), 2), Put(out, uint16_t(p.v[k].z), 2);
        Put(out, 0, 2);
    }
}

// A model (header, margin, groups) or the polygon resource (header, groups).
inline std::vector<uint8_t> BuildGroups(const Groups& gs, bool poly, int32_t margin = 0) {
    std::vector<uint8_t> body;
    uint16_t counts[8];
    int32_t offsets[8];
    const uint32_t head = poly ? 48 : 52;
    for (int g = 0; g < 8; ++g) {
        counts[g] = uint16_t(gs.g[g].size());
        offsets[g] = int32_t(head + body.size());
        for (const Prim& p : gs.g[g]) PutRecord(body, g, p, poly);
    }
    std::vector<uint8_t> out;
    for (uint16_t c : counts) Put(out, c, 2);
    for (int32_t o : offsets) Put(out, uint32_t(o), 4);
    if (!poly) Put(out, uint32_t(margin), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A model resource: the offset table, then the models in order.
inline std::vector<uint8_t> BuildModelResource(const std::vector<std::vector<uint8_t>>& models) {
    std::vector<uint8_t> out;
    uint32_t at = uint32_t(4 * models.size());
    for (const auto& m : models) Put(out, at, 4), at += uint32_t(m.size());
    for (const auto& m : models) out.insert(out.end(), m.begin(), m.end());
    return out;
}

// Resource bytes in a heap block of exactly their size.
class Block {
public:
    explicit Block(const std::vector<uint8_t>& bytes, uint32_t kinds = 0)
        : bytes_(bytes), data_(new uint8_t[bytes.size() ? bytes.size() : 1]), kinds_(kinds) {
        if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
    }
    FxCommonResourceView view() const { return {data_.get(), uint32_t(bytes_.size()), kinds_}; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::unique_ptr<uint8_t[]> data_;
    uint32_t kinds_;
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) s += digits[b >> 4], s += digits[b & 15];
    return s;
}

enum class Mode { Lit, Flat, Tinted, Poly };
inline const char* ModeName(Mode m) {
    return m == Mode::Lit ? "lit" : m == Mode::Flat ? "flat" : m == Mode::Tinted ? "tinted" : "poly";
}

// Everything one draw depends on.
struct Draw {
    Mode mode = Mode::Lit;
    MATRIX m{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, 0}};
    int zsf3 = 4096, zsf4 = 4096;
    int32_t bias = 0;  // depth bias, or the depth base of the city
    uint32_t tint = 0;
    uint32_t room = uint32_t(kFxCommonPacketBufferBytes);
    int32_t kind = 0;

    std::string Text(const std::vector<uint8_t>& bytes) const {
        std::ostringstream q;
        q << "draw " << ModeName(mode);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) q << ' ' << m.m[i][j];
        q << ' ' << m.t[0] << ' ' << m.t[1] << ' ' << m.t[2] << ' ' << kH << ' ' << kOfx << ' ' << kOfy << ' '
          << zsf3 << ' ' << zsf4 << ' ' << bias << ' ' << tint << ' ' << room << ' ' << kind << ' ' << Hex(bytes);
        return q.str();
    }
};

// A frame: a packet buffer with guard bytes past its end and an empty
// ordering table.
class Frame {
public:
    explicit Frame(uint32_t room) : bytes_(size_t(room) + kGuard, 0xEE), table_(kFxCommonOrderingEntries) {
        for (OT_TYPE& e : table_) e = OT_TYPE{LUMO_OT_END, 0};
        buffer_ = FxCommonBuffer{bytes_.data(), table_.data(), bytes_.data() + room, FXCOMMON_BUFFER_OK};
    }
    FxCommonBuffer* buffer() { return &buffer_; }
    const uint8_t* base() const { return bytes_.data(); }
    std::vector<packetdecode::Packet> Packets() const { return packetdecode::ReadOrderingTable(table_.data()); }
    // Whether the bytes past the buffer's end are untouched.
    bool GuardIntact() const {
        for (size_t k = bytes_.size() - kGuard; k < bytes_.size(); ++k)
            if (bytes_[k] != 0xEE) return false;
        return true;
    }
    // The outcome as the Python model prints it.
    std::string Flat() const {
        const auto packets = Packets();
        std::string s = std::to_string(buffer_.error) + " " + std::to_string(buffer_.data - base()) + " " +
                        std::to_string(packets.size());
        for (const auto& p : packets) {
            s += " " + std::to_string(p.entry) + " " + std::to_string(p.at - base()) + " " +
                 std::to_string(p.words.size());
            for (uint32_t w : p.words) s += " " + std::to_string(w);
        }
        return s;
    }

private:
    static constexpr size_t kGuard = 256;
    std::vector<uint8_t> bytes_;
    std::vector<OT_TYPE> table_;
    FxCommonBuffer buffer_;
};

// Loads the draw's coprocessor state and globals and runs it.
inline void RunDraw(const Draw& d, const Block& block, Frame* frame) {
    SetRotMatrix(&d.m);
    SetTransMatrix(&d.m);
    SetGeomOffset(kOfx, kOfy);
    SetGeomScreen(kH);
    Lumo_GteCtrlWrite(29, unsigned(d.zsf3));
    Lumo_GteCtrlWrite(30, unsigned(d.zsf4));
    g_FxCommonDepthBias = d.bias;
    g_FxCommonDepthBase = d.bias;
    std::memcpy(&g_FxCommonFlatColor, &d.tint, 4);
    switch (d.mode) {
        case Mode::Lit:
            FxCommon_DrawModel(frame->buffer(), block.view(), d.kind);
            break;
        case Mode::Flat:
            FxCommon_DrawModelFlat(frame->buffer(), block.view(), d.kind);
            break;
        case Mode::Tinted:
            FxCommon_DrawModelTinted(frame->buffer(), block.view(), d.kind);
            break;
        case Mode::Poly:
            FxCommon_DrawPolyResource(frame->buffer(), block.view());
            break;
    }
}

// A primitive of `group` at depth about `tz` in front of the camera: corners
// within `spread` of the centre, random colours with the group's command
// byte (semi-transparent at random), random texture words.
inline Prim RandomPrim(std::mt19937& rng, int group, int spread) {
    std::uniform_int_distribution<int> c(-spread, spread);
    std::uniform_int_distribution<uint32_t> word(0, 0xFFFFFFFFu);
    Prim p;
    for (uint32_t& w : p.colors) w = (word(rng) & 0xFFFFFF) | uint32_t(kCode[group] | (rng() & 2)) << 24;
    for (uint32_t& w : p.tex) w = word(rng);
    for (int k = 0; k < kCorners[group]; ++k) p.v[k] = FxCommonVector{int16_t(c(rng)), int16_t(c(rng)), int16_t(c(rng)), 0};
    return p;
}

inline Groups RandomGroups(std::mt19937& rng, int most, int spread) {
    Groups gs;
    std::uniform_int_distribution<int> count(0, most);
    for (int g = 0; g < 8; ++g) {
        const int n = count(rng);
        for (int i = 0; i < n; ++i) gs.g[g].push_back(RandomPrim(rng, g, spread));
    }
    return gs;
}

// A random turn (YXZ angles) and translation.
inline MATRIX RandomPlacement(std::mt19937& rng, int x, int y, int z) {
    MATRIX m{};
    const SVECTOR a{int16_t(rng() & 4095), int16_t(rng() & 4095), int16_t(rng() & 4095), 0};
    RotMatrixYXZ(&a, &m);
    m.t[0] = x, m.t[1] = y, m.t[2] = z;
    return m;
}

// A square facing the camera with its corners at depths d0..d3 (the
// console's corner order: 0 and 1 on top, 2 and 3 below), on the identity
// turn with depth factors 4096, so the average depth is the sum of the
// depths a primitive averages.
inline Prim Facing(int group, int d0, int d1, int d2, int d3 = 0) {
    Prim p;
    const int d[4] = {d0, d1, d2, d3};
    const int16_t xs[4] = {-100, 100, -100, 100}, ys[4] = {-100, -100, 100, 100};
    for (int k = 0; k < 4; ++k) p.v[k] = FxCommonVector{xs[k], ys[k], int16_t(d[k]), 0};
    for (uint32_t& w : p.colors) w = 0x00406080u | uint32_t(kCode[group]) << 24;
    for (int k = 0; k < 9; ++k) p.tex[k] = 0x00101010u * uint32_t(k + 1);
    return p;
}

}  // namespace tmmodels
