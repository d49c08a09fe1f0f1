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
#include "effect_frame.h"
#include "packet_decode.h"
#include "render/camera.h"

namespace glowtest {

using effectframe::Identity;
using effectframe::kBufferBytes;
using effectframe::kDistance;
using effectframe::kEntries;
using effectframe::kGuard;
using effectframe::kGuardBytes;
using effectframe::kOffsetX;
using effectframe::kOffsetY;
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

class GlowFixture : public effectframe::FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        saved_player_ = g_PlayerEntity;
        saved_rand_ = Lumo_RandState();
        player_ = FieldActor{};
        g_PlayerEntity = &player_;
        Lumo_GteCtrlWrite(29, kZsf3);
        Lumo_GteCtrlWrite(30, kZsf4);
        ResetSpriteState();
    }

    void TearDown() override {
        ResetSpriteState();
        g_PlayerEntity = saved_player_;
        Lumo_Srand(saved_rand_);
        FrameFixture::TearDown();
    }

    // A fresh table and cursor in the active slot.
    void NewFrame() {
        ClearTables(g_ActiveDrawSlot & 1);
        g_DrawPacketOffset = 0;
        Lumo_PgxpNextFrame();
    }

    std::vector<Packet> Read(int slot = 0) const { return ReadPackets(slot); }
    long OffsetOf(const Packet& p, int slot = 0) const { return long(p.at - buffers_[slot].data()); }

    void PlacePlayer(int x, int z) {
        player_.pos_x = x * 65536;
        player_.pos_z = z * 65536;
    }

    FieldActor player_{};

private:
    FieldActor* saved_player_ = nullptr;
    uint32_t saved_rand_ = 0;
};

}  // namespace glowtest
