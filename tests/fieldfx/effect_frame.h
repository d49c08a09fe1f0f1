// The frame effect drawing tests draw into: both draw slots' recording
// ordering tables (every entry ends its own chain) and 57344-byte packet
// buffers with guard bytes behind them, a camera at the origin looking down
// +z at projection distance 256 with the screen centre as offset, slot 0
// active and the packet cursor at 0. Everything it changes is put back after
// each test: the frame targets, the camera record, the sprite parameters,
// the page table, the alternate-sheet flag, the geometry unit's control
// registers and the precise-geometry switches.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "boot/field/game_state.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "packet_decode.h"
#include "render/camera.h"

namespace effectframe {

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

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_buffers_ = g_GameState.render_buffers;
        saved_scroll_ = g_GeomScroll;
        saved_slot_ = g_ActiveDrawSlot;
        saved_offset_ = g_DrawPacketOffset;
        saved_params_ = g_FieldFxSpriteParams;
        saved_alt_ = g_FieldFxAltPaletteFlag;
        for (int i = 0; i < 4; ++i) saved_pages_[i] = g_FieldFxTpageTable[i];
        for (unsigned i = 0; i < 32; ++i) saved_ctrl_[i] = Lumo_GteCtrlRead(i);
        Install();
    }

    // Fresh tables and buffers in both slots, the camera, slot 0 active, the
    // cursor at 0, no sprite parameters.
    void Install() {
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
        g_ActiveDrawSlot = 0;
        g_DrawPacketOffset = 0;
        g_FieldFxSpriteParams = RenderEffectParameters{};
        g_FieldFxAltPaletteFlag = 0;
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
        g_FieldFxAltPaletteFlag = saved_alt_;
        for (int i = 0; i < 4; ++i) g_FieldFxTpageTable[i] = saved_pages_[i];
        for (unsigned i = 0; i < 32; ++i) Lumo_GteCtrlWrite(i, saved_ctrl_[i]);
    }

    // Empties `slot`'s ordering table (both for -1).
    void ClearTables(int slot = -1) {
        for (int s = 0; s < 2; ++s)
            if (slot < 0 || slot == s) tables_[s].assign(kEntries, OT_TYPE{LUMO_OT_END, 0});
    }

    // Every packet linked into `slot`'s table, in the order they are drawn.
    std::vector<packetdecode::Packet> ReadPackets(int slot = 0) const {
        return packetdecode::ReadOrderingTable(tables_[slot].data());
    }

    // Whether anything was written past the end of either packet buffer.
    bool GuardsIntact() const {
        for (const auto& b : buffers_)
            for (int k = kBufferBytes; k < kBufferBytes + kGuardBytes; ++k)
                if (b[size_t(k)] != kGuard) return false;
        return true;
    }

public:
    // Open to the cases of table-driven tests, which get the fixture.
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
    int32_t saved_alt_ = 0;
    uint16_t saved_pages_[4] = {};
    uint32_t saved_ctrl_[32] = {};
};

}  // namespace effectframe
