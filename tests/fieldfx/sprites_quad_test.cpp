// The quad a script sprite draws: its packet, its size and depth from the
// projection, where it is linked, what it takes of the packet buffer, and its
// precise corners.
#include <algorithm>
#include <cmath>
#include <vector>

#include "sprites_fixture.h"

namespace spritestest {
namespace {

using SpritesQuad = SpritesFixture;

// half = ((size x 32 x H) / (16 SZ + H)) / 2 in whole pixels.
struct SizeCase {
    int x, y, z, size;
    int sx, sy, half, entry;
};

TEST_F(SpritesQuad, QuadIsCentredOnTheProjectionSizedByDepthAndLinkedAtSzOver4Less8) {
    const SizeCase cases[] = {
        {0, 0, 512, 64, 160, 120, 31, 120},          // 524288 / 8448 = 62
        {100, -60, 512, 64, 210, 90, 31, 120},       // half the distance away
        {256, 512, 1024, 10, 224, 248, 2, 248},      // 81920 / 16640 = 4
        {0, 0, 256, 300, 160, 120, 282, 56},         // 2457600 / 4352 = 564
        {0, 0, 2048, 1, 160, 120, 0, 504},           // below a pixel
        {-512, 1024, 4096, 200, 128, 184, 12, 1016},  // 1638400 / 65792 = 24
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.z << " size " << c.size);
        FieldFx_ClearScriptSprites();
        Spawn(c.x, c.y, c.z, 0, c.size, 5);
        const std::vector<Quad> q = Frame();
        ASSERT_EQ(q.size(), 1u);
        const Quad& k = q[0];
        EXPECT_EQ(k.entry, c.entry);
        EXPECT_EQ(k.command.code(), 0x2Eu);
        EXPECT_EQ(k.packet->len, 9u);
        EXPECT_EQ(k.page(), kPage);
        const int xs[4] = {c.sx - c.half, c.sx + c.half, c.sx - c.half, c.sx + c.half};
        const int ys[4] = {c.sy - c.half, c.sy - c.half, c.sy + c.half, c.sy + c.half};
        const int us[4] = {0, 16, 0, 16};
        const int vs[4] = {208, 208, 224, 224};
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(k.x(v), xs[v]) << "corner " << v;
            EXPECT_EQ(k.y(v), ys[v]) << "corner " << v;
            EXPECT_EQ(k.u(v), us[v]) << "corner " << v;
            EXPECT_EQ(k.v(v), vs[v]) << "corner " << v;
        }
        EXPECT_EQ(g_DrawPacketOffset, 56);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(k.packet), buffers_[0].data());
    }
}

TEST_F(SpritesQuad, QuadsFollowOneAnotherInTheActiveSlotsBuffer) {
    for (int i = 0; i < 3; ++i) Spawn(0, 0, 512 + 64 * i, 1, 64, 1);
    for (int slot : {1, 0}) {
        SCOPED_TRACE(slot);
        g_ActiveDrawSlot = slot;
        tables_[1 - slot].assign(kEntries, OT_TYPE{LUMO_OT_END, 0});
        const std::vector<Quad> q = Frame();
        ASSERT_EQ(q.size(), 3u);
        // Deepest first: 640 / 4 - 8, 576 / 4 - 8, 512 / 4 - 8.
        EXPECT_EQ(q[0].entry, 152);
        EXPECT_EQ(q[1].entry, 136);
        EXPECT_EQ(q[2].entry, 120);
        std::vector<long> offsets;
        for (const Quad& k : q) offsets.push_back(reinterpret_cast<const uint8_t*>(k.packet) - buffers_[slot].data());
        std::sort(offsets.begin(), offsets.end());
        EXPECT_EQ(offsets, (std::vector<long>{0, 56, 112}));
        EXPECT_EQ(g_DrawPacketOffset, 168);
        EXPECT_TRUE(Read(1 - slot).empty());
    }
}

// An entry outside the table drops the quad after its bytes are taken; the
// sprite is stepped all the same.
TEST_F(SpritesQuad, DepthsOutsideTheTableAreSteppedNotDrawn) {
    const struct {
        int z, entry;  // -1: dropped
    } cases[] = {{31, -1}, {32, 0}, {16, -1}, {0, -1}, {16412, 4095}, {16416, -1}, {30000, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        FieldFx_ClearScriptSprites();
        Spawn(0, 0, c.z, 0, 64, 0);
        for (int f = 0; f < 3; ++f) {
            const std::vector<Quad> q = Frame();
            if (c.entry < 0) {
                EXPECT_TRUE(q.empty());
            } else {
                ASSERT_EQ(q.size(), 1u);
                EXPECT_EQ(q[0].entry, c.entry);
                EXPECT_EQ(q[0].u(0), 16 * f);
            }
            EXPECT_EQ(g_DrawPacketOffset, 56);
        }
        EXPECT_TRUE(Frame().empty());
        EXPECT_EQ(g_DrawPacketOffset, 0);
        EXPECT_EQ(g_FieldFxScriptSpriteCount, 0);
    }
}

// The last quad that fits starts 56 bytes before the buffer's end; a cursor
// past that takes nothing and draws nothing.
TEST_F(SpritesQuad, PacketBufferTakesAQuadAtOffset57288AndNoneAbove) {
    const struct {
        int offset;
        bool drawn;
        int after;
    } cases[] = {{57288, true, 57344}, {57289, false, 57289}, {57344, false, 57344}, {0, true, 56},
                 {57280, true, 57336}, {-8, false, -8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        FieldFx_ClearScriptSprites();
        tables_[0].assign(kEntries, OT_TYPE{LUMO_OT_END, 0});
        Spawn(0, 0, 512, 0, 64, 0);
        g_DrawPacketOffset = c.offset;
        FieldFx_UpdateScriptSprites();
        const std::vector<Quad> q = Read();
        EXPECT_EQ(g_DrawPacketOffset, c.after);
        ASSERT_EQ(q.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(q[0].packet), buffers_[0].data() + c.offset);
        }
        EXPECT_EQ(At(0).cell, 16) << "stepped";
        EXPECT_TRUE(GuardsIntact());
    }
}

// Without a place to draw or a camera the sprite is stepped and nothing is
// taken; a zero depth divisor takes the quad's bytes and draws nothing.
TEST_F(SpritesQuad, MissingTargetsOrCameraOnlySkipTheDrawing) {
    enum Missing { kNone, kSlot, kSlotNegative, kMatrix, kDistance, kTable, kBuffer, kZeroDivisor };
    const struct {
        Missing missing;
        int offset_after;
    } cases[] = {{kNone, 56},   {kSlot, 0},   {kSlotNegative, 0}, {kMatrix, 0},
                 {kDistance, 0}, {kTable, 0}, {kBuffer, 0},       {kZeroDivisor, 56}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.missing));
        Install();
        FieldFx_ClearScriptSprites();
        Spawn(0, 0, 512, 1, 64, 30, 255, 255, 255);
        switch (c.missing) {
        case kNone: break;
        case kSlot: g_ActiveDrawSlot = 2; break;
        case kSlotNegative: g_ActiveDrawSlot = -1; break;
        case kMatrix: g_GeomScroll.position.matrixWords = nullptr; break;
        case kDistance: g_GeomScroll.position.projectionDistance = nullptr; break;
        case kTable: g_GameState.render_buffers.ordering[0] = nullptr; break;
        case kBuffer: g_GameState.render_buffers.animation[0] = nullptr; break;
        case kZeroDivisor: distance_ = -16 * 512; break;
        }
        g_DrawPacketOffset = 0;
        FieldFx_UpdateScriptSprites();
        EXPECT_EQ(g_DrawPacketOffset, c.offset_after);
        EXPECT_EQ(Read().size(), c.missing == kNone ? 1u : 0u);
        EXPECT_EQ(Read(1).size(), 0u);
        EXPECT_EQ(At(0).fade, 30) << "stepped";
    }
}

// With precise geometry on, each corner's float position is the precise
// projection of the centre moved by the same size rule on the float depth.
TEST_F(SpritesQuad, PreciseCornersFollowTheFloatProjection) {
    Lumo_PgxpSetActive(1);
    Lumo_PgxpSetEffectEnabled(1);
    const struct {
        int x, y, z, size;
    } cases[] = {{37, -91, 700, 48}, {-333, 250, 1234, 100}, {5, 7, 333, 17}, {1000, -800, 5000, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << "," << c.z << " size " << c.size);
        FieldFx_ClearScriptSprites();
        Spawn(c.x, c.y, c.z, 1, c.size, 1, 90, 90, 90);
        const std::vector<Quad> q = Frame();
        ASSERT_EQ(q.size(), 1u);
        const double h = kDistance;
        const double cx = kOffsetX + c.x * h / c.z;
        const double cy = kOffsetY + c.y * h / c.z;
        const double half = c.size * 32.0 * h / (16.0 * c.z + h) / 2.0;
        const double xs[4] = {cx - half, cx + half, cx - half, cx + half};
        const double ys[4] = {cy - half, cy - half, cy + half, cy + half};
        const int16_t* words[4] = {&q[0].packet->x0, &q[0].packet->x1, &q[0].packet->x2, &q[0].packet->x3};
        for (int v = 0; v < 4; ++v) {
            const uint32_t word = uint32_t(uint16_t(q[0].x(v))) | uint32_t(uint16_t(q[0].y(v))) << 16;
            float x = 0, y = 0, w = 0;
            ASSERT_EQ(Lumo_PgxpLookupVertex(words[v], word, &x, &y, &w), 2) << "an effect record, corner " << v;
            EXPECT_NEAR(x, xs[v], 1e-3) << "corner " << v;
            EXPECT_NEAR(y, ys[v], 1e-3) << "corner " << v;
            EXPECT_FLOAT_EQ(w, float(c.z)) << "corner " << v;
            // The integer corner is the integer centre moved by the whole
            // pixels of the integer rule.
            EXPECT_NEAR(q[0].x(v), xs[v], 2.0) << "corner " << v;
            EXPECT_NEAR(q[0].y(v), ys[v], 2.0) << "corner " << v;
        }
        // The renderer leaves effect records alone unless effect precision
        // is on.
        Lumo_PgxpSetEffectEnabled(0);
        float x, y, w;
        EXPECT_EQ(Lumo_PgxpLookupVertex(words[0], q[0].command.words[1], &x, &y, &w), 0);
        Lumo_PgxpSetEffectEnabled(1);
    }
}

TEST_F(SpritesQuad, NoPreciseCornersWithoutPreciseGeometry) {
    Spawn(37, -91, 700, 1, 48, 1);
    const std::vector<Quad> q = Frame();
    ASSERT_EQ(q.size(), 1u);
    Lumo_PgxpSetActive(1);
    Lumo_PgxpSetEffectEnabled(1);
    float x, y, w;
    EXPECT_EQ(Lumo_PgxpLookupVertex(&q[0].packet->x0, q[0].command.words[1], &x, &y, &w), 0);
}

}  // namespace
}  // namespace spritestest
