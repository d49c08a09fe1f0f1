// Effect drawing on the real geometry coprocessor: two recording ordering
// tables whose entries each end their own chain, the two 57344-byte packet
// buffers with guard bytes behind them, a camera view the placed shapes and
// trails load, and readers of what a call linked.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/fieldfx.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "effect_frame.h"
#include "packet_decode.h"
#include "render/camera.h"

namespace drawtest {

using effectframe::Identity;
using effectframe::kBufferBytes;
using effectframe::kDistance;
using effectframe::kEntries;
using effectframe::kGuard;
using effectframe::kGuardBytes;
using effectframe::kOffsetX;
using effectframe::kOffsetY;

// The two colours the drawing tests' effects are given.
inline const RenderColor kWhite{200, 180, 160};
inline const RenderColor kBlue{10, 20, 250};

// The geometry unit's rotation and translation as its control words 0-7.
inline std::vector<uint32_t> MatrixWords(const MATRIX& m) {
    auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
    return {pair(m.m[0][0], m.m[0][1]), pair(m.m[0][2], m.m[1][0]), pair(m.m[1][1], m.m[1][2]),
            pair(m.m[2][0], m.m[2][1]), uint32_t(uint16_t(m.m[2][2])), uint32_t(m.t[0]), uint32_t(m.t[1]),
            uint32_t(m.t[2])};
}

class DrawFixture : public effectframe::FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        // A depth cue that leaves MAC0 non-zero for every depth.
        Lumo_GteCtrlWrite(27, 0);
        Lumo_GteCtrlWrite(28, 0x01000000);
        const MATRIX id = Identity();
        SetRotMatrix(&id);
        SetTransMatrix(&id);
        g_FieldFxTpageTable[0] = GetTPage(0, 0, 896, 256);
        g_FieldFxTpageTable[1] = GetTPage(0, 0, 832, 256);
        g_FieldFxTpageTable[2] = GetTPage(1, 0, 896, 256);
        g_FieldFxTpageTable[3] = GetTPage(1, 0, 832, 256);
        Lumo_PgxpNextFrame();
    }

    // A fresh frame: empty tables, the packet cursor at `offset`.
    void NewFrame(int32_t offset = 0) {
        ClearTables();
        g_DrawPacketOffset = offset;
        Lumo_PgxpNextFrame();
    }

    // Loads `m` as the geometry unit's current rotation and translation.
    static void SetCurrent(const MATRIX& m) {
        SetRotMatrix(&m);
        SetTransMatrix(&m);
    }

    std::vector<packetdecode::Packet> Read(int slot = 0) const { return ReadPackets(slot); }

    // The packet offset after a call and every linked packet, in the form
    // the drawing model answers in.
    std::string Answer(int slot = 0) const {
        std::string s = std::to_string(g_DrawPacketOffset);
        for (const packetdecode::Packet& p : Read(slot)) {
            s += " |";
            for (int64_t v : packetdecode::Flatten(p, buffers_[slot].data())) s += " " + std::to_string(v);
        }
        return s;
    }

    // The 32 control registers of the geometry unit as the model's prefix.
    static std::vector<uint32_t> ControlWords() {
        std::vector<uint32_t> out;
        for (int i = 0; i < 32; ++i) out.push_back(Lumo_GteCtrlRead(unsigned(i)));
        return out;
    }

    // The model's prefix for a call made now: the control words (or those
    // given), the depth, page entry 1 and the packet offset.
    static std::string Prefix(const char* name, const std::vector<uint32_t>& ctrl) {
        std::ostringstream s;
        s << name;
        for (uint32_t w : ctrl) s << ' ' << w;
        s << ' ' << g_FieldFxSpriteParams.depth << ' ' << g_FieldFxTpageTable[1] << ' ' << g_DrawPacketOffset;
        return s.str();
    }
    static std::string Args(std::initializer_list<int64_t> values) {
        std::string s;
        for (int64_t v : values) s += ' ' + std::to_string(v);
        return s;
    }
    static std::string Args(const GteShortVector& v) { return Args({v.vx, v.vy, v.vz}); }
};

}  // namespace drawtest
