// Effect models on the real geometry coprocessor and precise geometry: two
// recording ordering tables, the two 57344-byte packet buffers with guard
// bytes behind them, a camera whose view the test sets, and models built
// byte by byte into heap blocks of exactly their size (so the address
// sanitizer sees any read past a model).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../model_query.h"

#include "boot/field/game_state.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/fieldfx.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "effect_frame.h"
#include "packet_decode.h"
#include "render/camera.h"

namespace modeltest {

using effectframe::Identity;
using effectframe::kBufferBytes;
using effectframe::kDistance;
using effectframe::kEntries;
using effectframe::kOffsetX;
using effectframe::kOffsetY;
inline constexpr int kZsf3 = 341;  // the library's average-depth factor

// A model description the builder turns into bytes: faces name vertex
// indices, vertices name colour indices.
struct Face {
    std::vector<int> vertex;
    std::vector<uint16_t> uv;
};
struct Vertex {
    int16_t x, y, z;
    int color;
};
struct Color {
    uint8_t r, g, b;
};
struct ModelSpec {
    std::vector<Face> groups[4];  // flat tris, shaded tris, flat quads, shaded quads
    std::vector<Vertex> vertices;
    std::vector<Color> colors;
};

inline void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

inline std::vector<uint8_t> Build(const ModelSpec& s) {
    size_t faces_bytes = 0;
    for (int g = 0; g < 4; ++g) faces_bytes += s.groups[g].size() * (g < 2 ? 12 : 16);
    const size_t vertex_at = 16 + faces_bytes;
    const size_t color_at = vertex_at + 8 * s.vertices.size();
    std::vector<uint8_t> out(color_at + 4 * s.colors.size());
    for (int g = 0; g < 4; ++g) Put16(out, size_t(2 * g), uint32_t(s.groups[g].size()));
    Put16(out, 8, uint32_t(color_at));
    Put16(out, 10, uint32_t(s.colors.size()));
    size_t at = 16;
    for (int g = 0; g < 4; ++g) {
        for (const Face& f : s.groups[g]) {
            for (int v : f.vertex) Put16(out, at, uint32_t(vertex_at + 8 * size_t(v))), at += 2;
            for (uint16_t uv : f.uv) Put16(out, at, uv), at += 2;
        }
    }
    for (const Vertex& v : s.vertices) {
        Put16(out, at, uint16_t(v.x));
        Put16(out, at + 2, uint16_t(v.y));
        Put16(out, at + 4, uint16_t(v.z));
        Put16(out, at + 6, uint32_t(color_at + 4 * size_t(v.color)));
        at += 8;
    }
    for (const Color& c : s.colors) {
        out[at] = c.r, out[at + 1] = c.g, out[at + 2] = c.b, out[at + 3] = 0;
        at += 4;
    }
    return out;
}

// A model's bytes in a heap block of exactly their size.
class ModelBlock {
public:
    explicit ModelBlock(const std::vector<uint8_t>& bytes)
        : size_(bytes.size()), data_(new uint8_t[bytes.size() ? bytes.size() : 1]) {
        if (size_) std::memcpy(data_.get(), bytes.data(), size_);
    }
    FieldTexturedModel* model() const { return reinterpret_cast<FieldTexturedModel*>(data_.get()); }
    uint8_t* bytes() const { return data_.get(); }
    uint32_t size() const { return uint32_t(size_); }
    std::vector<uint8_t> copy() const { return std::vector<uint8_t>(data_.get(), data_.get() + size_); }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) s += digits[b >> 4], s += digits[b & 15];
    return s;
}

inline std::vector<uint8_t> FromHex(const std::string& s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// A placement turned by angles (YXZ) and moved to (x, y, z).
inline GteMatrix Placement(int ax, int ay, int az, int x, int y, int z) {
    GteMatrix m = Identity();
    const SVECTOR angles{int16_t(ax), int16_t(ay), int16_t(az), 0};
    RotMatrixYXZ(&angles, &m);
    m.t[0] = x, m.t[1] = y, m.t[2] = z;
    return m;
}

// The synthetic disc's start-up blob, as its builder writes it.
inline const std::vector<uint8_t>& DiscBlob() {
    static const std::vector<uint8_t> blob = [] {
        const std::vector<std::string> lines = testcmd::AskModelLines("tests/fieldfx/model_ref.py", {"blob"});
        return lines.empty() ? std::vector<uint8_t>{} : FromHex(lines[0]);
    }();
    return blob;
}

inline std::string MatrixText(const GteMatrix& m) {
    std::ostringstream s;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s << m.m[i][j] << ' ';
    s << m.t[0] << ' ' << m.t[1] << ' ' << m.t[2];
    return s.str();
}

// One draw as model_ref.py reads it.
struct DrawQuery {
    GteMatrix view, at;
    int h, ofx, ofy;
    int tpage, clut, semi, bias, offset;
    std::vector<uint8_t> model;

    std::string Text() const {
        std::ostringstream q;
        q << "draw " << MatrixText(view) << ' ' << h << ' ' << ofx << ' ' << ofy << ' ' << kZsf3 << ' '
          << MatrixText(at) << ' ' << (tpage & 0xFFFF) << ' ' << (clut & 0xFFFF) << ' ' << (semi != 0 ? 1 : 0)
          << ' ' << bias << ' ' << offset << ' ' << Hex(model);
        return q.str();
    }
};

class ModelFixture : public effectframe::FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        Lumo_GteCtrlWrite(29, kZsf3);
        FieldFx_ModelSetTexture(0, 0);
        FieldFx_ModelSetSemiTrans(0);
        FieldFx_ModelSetDepthBias(0);
    }

    void TearDown() override {
        FieldFx_ModelSetTexture(0, 0);
        FieldFx_ModelSetSemiTrans(0);
        FieldFx_ModelSetDepthBias(0);
        FrameFixture::TearDown();
    }

    // A fresh frame: empty table, cursor at `offset`.
    void NewFrame(int32_t offset = 0) {
        ClearTables(0);
        g_DrawPacketOffset = offset;
        Lumo_PgxpNextFrame();
    }

    std::vector<packetdecode::Packet> Read() const { return ReadPackets(0); }
    const uint8_t* buffer() const { return buffers_[0].data(); }

    // The frame's packets as the Python model prints them (after the cursor).
    std::string Flat() const {
        const auto packets = Read();
        std::string s = std::to_string(g_DrawPacketOffset) + " " + std::to_string(packets.size());
        for (const auto& p : packets) {
            s += " " + std::to_string(p.entry) + " " + std::to_string(p.at - buffer()) + " " +
                 std::to_string(p.words.size());
            for (uint32_t w : p.words) s += " " + std::to_string(w);
        }
        return s;
    }
};

}  // namespace modeltest
