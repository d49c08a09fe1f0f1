// The glow-sprite family on the real geometry coprocessor: recording
// ordering tables and 57344-byte packet buffers (guard bytes behind) in both
// draw slots, a camera whose view the test chooses, the sprite state reset
// to zero, a player actor to stand on chains, and the frame's packets read
// back entry 4095 first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/glow_sprites.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "packet_decode.h"
#include "render/camera.h"

namespace glowtest {

inline constexpr int kEntries = 4096;
inline constexpr int kBufferBytes = 57344;
inline constexpr int kGuardBytes = 64;
inline constexpr uint8_t kGuard = 0xA5;
inline constexpr int kOffsetX = 160, kOffsetY = 120;
inline constexpr int kDistance = 256;
// The average-depth weights the field sets: a third and a quarter of 4096/4.
inline constexpr unsigned kZsf3 = 0x155, kZsf4 = 0x100;

using packetdecode::Packet;

inline void ResetSpriteState() {
    g_FieldFxSpriteBlendMode = 0;
    g_FieldFxSpriteSemiTrans = 0;
    g_FieldFxSpriteBlendRate = 0;
    g_FieldFxSpriteColorMode = 0;
    g_FieldFxSpriteTpageX = g_FieldFxSpriteTpageY = 0;
    g_FieldFxSpriteTpageValue = 0;
    g_FieldFxSpriteClutX = g_FieldFxSpriteClutY = 0;
    g_FieldFxSpriteCellVBase = 0;
    g_FieldFxSpriteCellUMax = g_FieldFxSpriteCellVExtent = 0;
    for (GteShortVector& v : g_FieldFxCellQuad) v = {};
}

inline GteMatrix Identity() {
    GteMatrix m{};
    for (int i = 0; i < 3; ++i) m.m[i][i] = 4096;
    return m;
}

class GlowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_buffers_ = g_GameState.render_buffers;
        saved_scroll_ = g_GeomScroll;
        saved_slot_ = g_ActiveDrawSlot;
        saved_offset_ = g_DrawPacketOffset;
        saved_player_ = g_PlayerEntity;
        saved_rand_ = Lumo_RandState();
        for (unsigned i = 0; i < 32; ++i) saved_ctrl_[i] = Lumo_GteCtrlRead(i);
        player_ = FieldActor{};
        g_PlayerEntity = &player_;
        Install();
        ResetSpriteState();
    }

    void TearDown() override {
        ResetSpriteState();
        Lumo_PgxpSetEffectEnabled(0);
        Lumo_PgxpSetActive(0);
        g_GameState.render_buffers = saved_buffers_;
        g_GeomScroll = saved_scroll_;
        g_ActiveDrawSlot = saved_slot_;
        g_DrawPacketOffset = saved_offset_;
        g_PlayerEntity = saved_player_;
        Lumo_Srand(saved_rand_);
        for (unsigned i = 0; i < 32; ++i) Lumo_GteCtrlWrite(i, saved_ctrl_[i]);
    }

    // Fresh tables and buffers in both slots, the camera at the origin
    // looking down +z, slot 0 active, the cursor at 0.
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
        Lumo_GteCtrlWrite(29, kZsf3);
        Lumo_GteCtrlWrite(30, kZsf4);
        g_ActiveDrawSlot = 0;
        g_DrawPacketOffset = 0;
    }

    // A fresh table and cursor in the active slot.
    void NewFrame() {
        tables_[g_ActiveDrawSlot & 1].assign(kEntries, OT_TYPE{LUMO_OT_END, 0});
        g_DrawPacketOffset = 0;
        Lumo_PgxpNextFrame();
    }

    std::vector<Packet> Read(int slot = 0) const { return packetdecode::ReadOrderingTable(tables_[slot].data()); }
    long OffsetOf(const Packet& p, int slot = 0) const { return long(p.at - buffers_[slot].data()); }

    bool GuardsIntact() const {
        for (const auto& b : buffers_)
            for (int k = kBufferBytes; k < kBufferBytes + kGuardBytes; ++k)
                if (b[size_t(k)] != kGuard) return false;
        return true;
    }

    void PlacePlayer(int x, int z) {
        player_.pos_x = x * 65536;
        player_.pos_z = z * 65536;
    }

    std::vector<OT_TYPE> tables_[2];
    std::vector<uint8_t> buffers_[2];
    GteMatrix view_{};
    int32_t distance_ = kDistance;
    FieldActor player_{};

private:
    decltype(g_GameState.render_buffers) saved_buffers_{};
    GeomScrollRecord saved_scroll_{};
    int32_t saved_slot_ = 0;
    int32_t saved_offset_ = 0;
    FieldActor* saved_player_ = nullptr;
    uint32_t saved_rand_ = 0;
    unsigned saved_ctrl_[32] = {};
};

}  // namespace glowtest
