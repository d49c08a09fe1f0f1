// Chains: the layout of their links (tilts on the first two, a random bend
// away from the player's side on links 2-5 only), the textured strip drawn
// through them, and the strip's collision step.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "glow_fixture.h"

namespace glowtest {
namespace {

// The console's generator, one step.
int NextRand(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    return int((*state >> 16) & 0x7FFF);
}

class GlowChain : public GlowFixture {
protected:
    void SetUp() override {
        GlowFixture::SetUp();
        chain_.links = links_;
        chain_.matrix = Identity();
        chain_.depth = 100;
        chain_.length = 50;
        chain_.field0E = 77;
    }
    FieldTexturedChainNode links_[8]{};
    FieldChainRecord chain_{};
};

TEST_F(GlowChain, ChainOfEightBendsOnlyLinksTwoToFiveAwayFromThePlayer) {
    // The chain runs down -z from the origin; the player stands to its +x or
    // -x side, and the bend turns the other way.
    for (int side : {1, -1}) {
        SCOPED_TRACE(side);
        PlacePlayer(side * 500, -150);
        const uint32_t seed = 0x1234u + uint32_t(side + 1);
        Lumo_Srand(seed);
        chain_.count = 8;
        chain_.bend = 9;
        FieldFx_BuildParticleChain(&chain_);
        EXPECT_EQ(chain_.field0E, 0);
        EXPECT_EQ(chain_.bend, 1);

        // Links 0 and 1 do not turn (no tilt): straight steps of 100.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(links_[i].matrix.t[2], -100 * (i + 1)) << i;
            EXPECT_EQ(links_[i].matrix.m[0][0], 4096) << i;
            EXPECT_EQ(links_[i].edgeA.vx, -50) << i;
            EXPECT_EQ(links_[i].edgeB.vx, 50) << i;
            EXPECT_EQ(links_[i].edgeA.vz, -100 * i) << i;
        }
        // Every link from the third draws a bend; links 2-5 turn by it.
        uint32_t state = seed;
        for (int i = 2; i < 8; ++i) {
            const int yaw = 64 + NextRand(&state) % 512;
            if (i > 5) {
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) EXPECT_EQ(links_[i].matrix.m[r][c], links_[5].matrix.m[r][c]) << i;
                continue;
            }
            // The turn about y of this link alone: previous frame^T x new.
            const GteMatrix& was = links_[i - 1].matrix;
            const GteMatrix& now = links_[i].matrix;
            int64_t sine = 0;
            for (int r = 0; r < 3; ++r) sine += int64_t(was.m[r][0]) * now.m[r][2];
            const double turn_sin = double(sine) / 4096.0 / 4096.0;
            // The player's side of the line through the two links before.
            const GteMatrix& a = links_[i - 2].matrix;
            const int64_t sx = was.t[0] - a.t[0], sz = was.t[2] - a.t[2];
            const int64_t px = side * 500 - a.t[0], pz = -150 - a.t[2];
            const int turn = sz * px - sx * pz >= 1 ? yaw : -yaw;
            if (i == 2) {
                EXPECT_EQ(turn < 0, side > 0);
            }
            const double want = std::sin(2 * 3.14159265358979 * turn / 4096.0);
            EXPECT_NEAR(turn_sin, want, 0.01) << "link " << i << " yaw " << yaw;
        }
        EXPECT_EQ(Lumo_RandState(), state);
    }
}

TEST_F(GlowChain, FirstTwoLinksTurnByTheirOwnTilts) {
    links_[0].tiltX = 0, links_[0].tiltY = 1024;  // a quarter to the side
    links_[1].tiltX = 1024, links_[1].tiltY = 0;  // then a quarter down
    chain_.count = 2;
    FieldFx_BuildParticleChain(&chain_);
    EXPECT_EQ(chain_.bend, 0);
    // Link 0's step is taken before its turn; link 1 steps along the turned
    // frame's -z, which the quarter about y made -x.
    EXPECT_EQ(links_[0].matrix.t[2], -100);
    EXPECT_EQ(links_[1].matrix.t[0], -100);
    EXPECT_EQ(links_[1].matrix.t[2], -100);
    // Link 1's edges span the turned frame's x, now +z.
    EXPECT_EQ(links_[1].edgeA.vz, -100 + 50);
    EXPECT_EQ(links_[1].edgeB.vz, -100 - 50);
}

void MakeStrip(FieldTexturedChainNode* nodes, int count) {
    // Links 100 apart along +z, 50 either side of x 0, at height 0.
    for (int i = 0; i < count; ++i) {
        nodes[i] = FieldTexturedChainNode{};
        nodes[i].edgeA = {-50, 0, int16_t(100 * i), 0};
        nodes[i].edgeB = {50, 0, int16_t(100 * i), 0};
    }
}

TEST_F(GlowChain, StripCollisionSignalsOnItsHundredAndFirstCallOnly) {
    MakeStrip(links_, 3);
    FieldTexturedStrip strip{};
    strip.nodes = links_;
    strip.count = 3;
    PlacePlayer(5000, 5000);
    for (int call = 1; call <= 130; ++call) {
        int32_t hit = 7;
        EXPECT_EQ(FieldFx_UpdateStripCollision(&strip, nullptr, &hit), call == 101 ? 1 : 0) << call;
        EXPECT_EQ(hit, 0);
        EXPECT_EQ(strip.collision_step, call);
    }
}

TEST_F(GlowChain, StripCollisionLightsALinkACallFadesThemAndFindsThePlayer) {
    MakeStrip(links_, 4);
    for (auto& n : links_) n.brightness = 30;
    FieldTexturedStrip strip{};
    strip.nodes = links_;
    strip.count = 4;
    PlacePlayer(10, 150);  // between links 1 and 2
    Lumo_Srand(99);
    uint32_t state = 99;
    const struct {
        int visible[4];
        int brightness[4];
        int hit;
    } calls[] = {
        {{2, 0, 0, 0}, {18, 30, 30, 30}, 0},
        {{2, 2, 0, 0}, {6, 18, 30, 30}, 1},
        {{0, 2, 2, 0}, {0, 6, 18, 30}, 1},
        {{0, 0, 2, 2}, {0, 0, 6, 30}, 1},  // link 1 finds the player as it fades out;
        // the last link only lights, never fades
        {{0, 0, 0, 2}, {0, 0, 0, 30}, 0},
    };
    for (size_t k = 0; k < std::size(calls); ++k) {
        SCOPED_TRACE(k);
        int32_t hit = 5;
        FieldFx_UpdateStripCollision(&strip, nullptr, &hit);
        EXPECT_EQ(hit, calls[k].hit);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(links_[i].visible, calls[k].visible[i]) << i;
            EXPECT_EQ(links_[i].brightness, calls[k].brightness[i]) << i;
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(links_[i].cellStep, NextRand(&state) % 4) << i;
    }
    EXPECT_EQ(Lumo_RandState(), state);
    // A single link only lights.
    strip.count = 1;
    strip.collision_step = 0;
    FieldFx_UpdateStripCollision(&strip, nullptr, nullptr);
    EXPECT_EQ(Lumo_RandState(), state);
}

TEST_F(GlowChain, StripDrawsItsVisibleLinksAndTakesBytesForEveryLink) {
    FieldFx_SetSpriteTexturePreset(3);
    FieldFx_SetSpriteCellSize(16, 16);
    FieldFx_SetSpriteBlendMode(2);
    // The strip stands 1000 in front of the camera.
    for (int count : {0, 1, 2, 5}) {
        SCOPED_TRACE(count);
        NewFrame();
        MakeStrip(links_, count);
        for (int i = 0; i < count; ++i) {
            links_[i].edgeA.vz = links_[i].edgeB.vz = int16_t(1000 + 100 * i);
            links_[i].visible = i == 1 ? 0 : 2;
            links_[i].rgb[0] = uint8_t(8 * i), links_[i].rgb[1] = 40, links_[i].rgb[2] = 200;
            links_[i].brightness = 160;
            links_[i].cellStep = uint8_t(i);
        }
        FieldTexturedStrip strip{};
        strip.nodes = links_;
        strip.count = int16_t(count);
        strip.cell = 0x11;
        strip.clut = 0x12;
        FieldFx_DrawTexturedStrip(&strip);
        const std::vector<Packet> p = Read();
        EXPECT_EQ(g_DrawPacketOffset, count >= 2 ? 56 * (count - 1) : 0);
        const size_t drawn = count >= 2 ? size_t(count - 1 - (count > 2 ? 1 : 0)) : 0u;
        ASSERT_EQ(p.size(), drawn);
        for (const Packet& q : p) {
            const int i = int(OffsetOf(q) / 56);
            EXPECT_NE(i, 1);
            EXPECT_EQ(q.code(), 0x2Eu);
            EXPECT_EQ(q.page(), 0x1Eu | 1u << 5);
            EXPECT_EQ(q.colour(), uint32_t(10 * i) | 50u << 8 | 250u << 16);
            const int cell = 0x11 + i;
            EXPECT_EQ(q.u(0), (cell * 16) & 0xFF);
            EXPECT_EQ(q.v(0), cell & 0xF0);
            EXPECT_EQ(q.u(3), ((cell * 16) & 0xFF) + 15);
            EXPECT_EQ(q.clut(), uint32_t((32 >> 4) | (457 << 6)));
            EXPECT_EQ(q.entry, (1000 + 100 * (i + 1)) / 4);
        }
    }
}

}  // namespace
}  // namespace glowtest
