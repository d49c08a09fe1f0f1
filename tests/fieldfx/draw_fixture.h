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
#include "packet_decode.h"
#include "render/camera.h"

namespace drawtest {

inline constexpr int kEntries = 4096;
inline constexpr int kBufferBytes = 57344;
inline constexpr int kGuardBytes = 64;
inline constexpr uint8_t kGuard = 0xA5;
inline constexpr int kOffsetX = 160, kOffsetY = 120;
inline constexpr int kDistance = 256;

inline MATRIX Identity() {
    MATRIX m{};
    for (int i = 0; i < 3; ++i) m.m[i][i] = 4096;
    return m;
}

// The geometry unit's rotation and translation as its control words 0-7.
inline std::vector<uint32_t> MatrixWords(const MATRIX& m) {
    auto pair = [](int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; };
    return {pair(m.m[0][0], m.m[0][1]), pair(m.m[0][2], m.m[1][0]), pair(m.m[1][1], m.m[1][2]),
            pair(m.m[2][0], m.m[2][1]), uint32_t(uint16_t(m.m[2][2])), uint32_t(m.t[0]), uint32_t(m.t[1]),
            uint32_t(m.t[2])};
}

class DrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_buffers_ = g_GameState.render_buffers;
        saved_scroll_ = g_GeomScroll;
        saved_slot_ = g_ActiveDrawSlot;
        saved_offset_ = g_DrawPacketOffset;
        saved_params_ = g_FieldFxSpriteParams;
        for (int i = 0; i < 4; ++i) saved_pages_[i] = g_FieldFxTpageTable[i];
        for (int i = 0; i < 32; ++i) saved_ctrl_[i] = Lumo_GteCtrlRead(unsigned(i));
        for (int s = 0; s < 2; ++s) {
            tables_[s].assign(kEntries, OT_TYPE{LUMO_OT_END, 0});
            buffers_[s].assign(kBufferBytes + kGuardBytes, kGuard);
            g_GameState.render_buffers.ordering[s] = tables_[s].data();
            g_GameState.render_buffers.animation[s] = buffers_[s].data();
        }
        view_ = Identity();
        distance_ = kDistance;
        g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&view_);
        g_GeomScroll.position.projectionDistance = &distance_;
        SetGeomOffset(kOffsetX, kOffsetY);
        SetGeomScreen(kDistance);
        // A depth cue that leaves MAC0 non-zero for every depth.
        Lumo_GteCtrlWrite(27, 0);
        Lumo_GteCtrlWrite(28, 0x01000000);
        const MATRIX id = Identity();
        SetRotMatrix(&id);
        SetTransMatrix(&id);
        g_ActiveDrawSlot = 0;
        g_DrawPacketOffset = 0;
        g_FieldFxSpriteParams = RenderEffectParameters{};
        g_FieldFxTpageTable[0] = GetTPage(0, 0, 896, 256);
        g_FieldFxTpageTable[1] = GetTPage(0, 0, 832, 256);
        g_FieldFxTpageTable[2] = GetTPage(1, 0, 896, 256);
        g_FieldFxTpageTable[3] = GetTPage(1, 0, 832, 256);
        Lumo_PgxpNextFrame();
    }

    void TearDown() override {
        Lumo_GteSetPgxpEffectMode(0);
        Lumo_GteClearPgxpMatrix();
        Lumo_PgxpSetEffectEnabled(0);
        Lumo_PgxpSetActive(0);
        g_GameState.render_buffers = saved_buffers_;
        g_GeomScroll = saved_scroll_;
        g_ActiveDrawSlot = saved_slot_;
        g_DrawPacketOffset = saved_offset_;
        g_FieldFxSpriteParams = saved_params_;
        for (int i = 0; i < 4; ++i) g_FieldFxTpageTable[i] = saved_pages_[i];
        for (int i = 0; i < 32; ++i) Lumo_GteCtrlWrite(unsigned(i), saved_ctrl_[i]);
    }

    // A fresh frame: empty tables, the packet cursor at `offset`.
    void NewFrame(int32_t offset = 0) {
        for (auto& t : tables_) t.assign(kEntries, OT_TYPE{LUMO_OT_END, 0});
        g_DrawPacketOffset = offset;
        Lumo_PgxpNextFrame();
    }

    // Loads `m` as the geometry unit's current rotation and translation.
    static void SetCurrent(const MATRIX& m) {
        SetRotMatrix(&m);
        SetTransMatrix(&m);
    }

    std::vector<packetdecode::Packet> Read(int slot = 0) const {
        return packetdecode::ReadOrderingTable(tables_[slot].data());
    }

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

    // Whether anything was written past the end of either packet buffer.
    bool GuardsIntact() const {
        for (const auto& b : buffers_)
            for (int k = kBufferBytes; k < kBufferBytes + kGuardBytes; ++k)
                if (b[size_t(k)] != kGuard) return false;
        return true;
    }

    std::vector<OT_TYPE> tables_[2];
    std::vector<uint8_t> buffers_[2];
    MATRIX view_{};
    int32_t distance_ = kDistance;

private:
    decltype(g_GameState.render_buffers) saved_buffers_{};
    GeomScrollRecord saved_scroll_{};
    int32_t saved_slot_ = 0;
    int32_t saved_offset_ = 0;
    RenderEffectParameters saved_params_{};
    uint16_t saved_pages_[4] = {};
    unsigned saved_ctrl_[32] = {};
};

}  // namespace drawtest
