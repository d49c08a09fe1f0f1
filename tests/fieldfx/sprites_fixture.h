// Script sprites on the real geometry coprocessor and precise geometry: two
// recording ordering tables whose entries each end their own chain, the two
// 57344-byte packet buffers with guard bytes behind them, a camera that looks
// down +z from the origin, and a frame that reads back every quad the
// renderer would draw, entry 4095 first.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "battle_enemies/display_fixture.h"
#include "effect_frame.h"
#include "boot/field/game_state.h"
#include "fieldfx/fieldfx.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "render/camera.h"

namespace spritestest {

using effectframe::kBufferBytes;
using effectframe::kDistance;
using effectframe::kEntries;
using effectframe::kGuard;
using effectframe::kGuardBytes;
using effectframe::kOffsetX;
using effectframe::kOffsetY;

// Words of the page and palettes the sprites draw with: the 4-bit page at
// (256, 256) adding to the picture, the palettes at (304, 479) and (304, 476).
inline constexpr uint32_t kPage = 0x0034;
inline constexpr uint32_t kFlipBookClut = 0x77D3;
inline constexpr uint32_t kFadeClut = 0x7713;

// One drawn quad: where it was linked, its packet and its command words.
struct Quad {
    int entry;
    const POLY_FT4* packet;
    displaytest::Command command;

    int x(int k) const { return command.x(k); }
    int y(int k) const { return command.y(k); }
    int u(int k) const { return int(command.words[2 + 2 * k] & 0xFF); }
    int v(int k) const { return int((command.words[2 + 2 * k] >> 8) & 0xFF); }
    uint32_t clut() const { return command.words[2] >> 16; }
    uint32_t page() const { return command.words[4] >> 16; }
    int r() const { return command.r(); }
    int g() const { return command.g(); }
    int b() const { return command.b(); }
};

inline void Spawn(int x, int y, int z, int mode, int size, int delay, int r = 0, int g = 0, int b = 0) {
    const int16_t at[3] = {int16_t(x), int16_t(y), int16_t(z)};
    FieldFx_SpawnScriptSprite(at, mode, size, delay, r, g, b);
}

// The record at walk position `k` (0 is the pool's last record).
inline const FieldScriptSprite& At(int k) { return *(g_FieldFxScriptSpriteList - k); }
inline int LiveRecords() {
    int n = 0;
    for (int k = 0; k < kFieldScriptSpritePool; ++k) n += At(k).active != 0;
    return n;
}

class SpritesFixture : public effectframe::FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        FieldFx_ClearScriptSprites();
    }

    void TearDown() override {
        FieldFx_ClearScriptSprites();
        FrameFixture::TearDown();
    }

    // One field frame of the sprites as the frame loop runs it: a fresh
    // table and packet cursor, a new precise-geometry frame, the walk; the
    // quads in the order the renderer draws them.
    std::vector<Quad> Frame() {
        const int slot = g_ActiveDrawSlot & 1;
        ClearTables(slot);
        g_DrawPacketOffset = 0;
        Lumo_PgxpNextFrame();
        FieldFx_UpdateScriptSprites();
        return Read(slot);
    }

    // Every quad linked into `slot`'s table, entry 4095 down to 0.
    std::vector<Quad> Read(int slot = 0) const {
        std::vector<Quad> out;
        for (int e = kEntries - 1; e >= 0; --e) {
            for (uint64_t at = tables_[slot][size_t(e)].tag; at != LUMO_OT_END;) {
                const auto* p = reinterpret_cast<const POLY_FT4*>(static_cast<uintptr_t>(at));
                const std::vector<displaytest::Command> commands = displaytest::Decode(p);
                EXPECT_EQ(commands.size(), 1u) << "entry " << e;
                if (commands.empty()) break;
                out.push_back(Quad{e, p, commands[0]});
                at = p->tag;
                if (out.size() > 1000) {
                    ADD_FAILURE() << "a chain that does not end at entry " << e;
                    return out;
                }
            }
        }
        return out;
    }
};

}  // namespace spritestest
