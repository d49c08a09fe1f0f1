// The edges of the point, line, trail, ring, fan and tint family: what each
// call takes of a nearly full packet buffer, entries at the ends of the
// ordering table, too few segments, the trail's tear-down, the blend link and
// the saturating colour scale.
#include <functional>
#include <string>
#include <vector>

#include "draw_fixture.h"

namespace drawtest {
namespace {

using DrawEdges = DrawFixture;
using packetdecode::Packet;

// Three valid pairs in front of the camera.
std::vector<FieldTrailPair> Trail() {
    std::vector<FieldTrailPair> h(3);
    for (int i = 0; i < 3; ++i) {
        h[size_t(i)].head = {int16_t(-50 + 30 * i), -40, int16_t(900 + 20 * i), 1};
        h[size_t(i)].tail = {int16_t(-50 + 30 * i), 40, int16_t(900 + 20 * i), 1};
    }
    return h;
}

struct Budget {
    const char* name;
    int32_t bytes;  // taken up front
    std::function<void(int32_t mode)> draw;
    int32_t draw_modes;  // draw-mode packets it links when blended
    size_t opaque, blended;  // packets linked: opaque / blended with room to spare
    size_t starved;          // blended with room for all but the last draw-mode packet
};

// Each routine's budget at exact fit and one byte short; blended, the
// draw-mode packets are taken when linked, and one that no longer fits drops
// its packet (8 bytes short keeps the packets aligned).
TEST_F(DrawEdges, EachBudgetFitsExactlyAndOneByteShortDrawsNothing) {
    static const GteShortVector kAt{10, -20, 1000, 0}, kTo{90, 30, 1100, 0};
    std::vector<FieldTrailPair> history;
    const Budget budgets[] = {
        {"point", 24, [](int32_t m) { FieldFx_DrawPointTile(&kAt, &kWhite, 128, m); }, 1, 1, 2, 0},
        {"halo", 56, [](int32_t m) { FieldFx_DrawHaloedPoint(&kAt, &kWhite, 128, m); }, 1, 2, 3, 1},
        // The orbit's halo always blends at rate 1: at exact fit only the
        // point itself is drawn.
        {"orbit", 56, [](int32_t) { FieldFx_DrawOrbitPoint(200, 512, &kWhite, 128); }, 1, 1, 3, 1},
        {"glow", 96, [](int32_t m) { FieldFx_DrawGlowLine(&kAt, &kTo, &kWhite, &kBlue, 128, 64, m); }, 1, 2, 3, 1},
        {"trail", 96,
         [&history](int32_t m) {
             history = Trail();
             const GteShortVector head{40, -40, 960, 0}, tail{40, 40, 960, 0};
             FieldFx_DrawHistoryTrail(&head, &tail, 2, &kWhite, &kBlue, 128, history.data(), m);
         },
         2, 2, 4, 2},
        {"ring", 4 * 48,
         [](int32_t m) { FieldFx_DrawRingBand(&kAt, 100, 300, 4, nullptr, 4096, 4096, &kWhite, &kBlue, 128, m); }, 4,
         4, 8, 6},
        {"star", 4 * 40,
         [](int32_t m) { FieldFx_DrawStarFan(&kAt, 300, 100, 4, nullptr, 4096, 4096, &kWhite, &kBlue, 128, m); }, 4,
         4, 8, 6},
        {"tint", 32, [](int32_t m) { FieldFx_DrawScreenTint(&kWhite, 128, m, 7); }, 1, 1, 2, 0},
    };
    for (const Budget& b : budgets) {
        SCOPED_TRACE(b.name);
        const int32_t modes = 24 * b.draw_modes;
        const struct {
            int32_t start, mode;
            size_t linked;
            int32_t after;
        } runs[] = {
            {kBufferBytes - b.bytes, 255, b.opaque, kBufferBytes},
            {kBufferBytes - b.bytes + 1, 255, 0, kBufferBytes - b.bytes + 1},
            {kBufferBytes - b.bytes - modes, 2, b.blended, kBufferBytes},
            {kBufferBytes - b.bytes - modes + 8, 2, b.starved, kBufferBytes - 24 + 8},
        };
        for (const auto& r : runs) {
            SCOPED_TRACE(::testing::Message() << "from " << r.start << " mode " << r.mode);
            NewFrame(r.start);
            b.draw(r.mode);
            EXPECT_EQ(Read().size(), r.linked);
            EXPECT_EQ(g_DrawPacketOffset, r.after);
            EXPECT_TRUE(GuardsIntact());
        }
    }
}

// Entry = SZ / 4 - depth, linked only inside 0-4095: the identity view puts
// SZ at the point's z.
TEST_F(DrawEdges, PointsLinkAtTheirDepthOnlyInsideTheTable) {
    const struct {
        int16_t z, depth;
        int entry;  // -1: nothing linked
    } cases[] = {
        {3, 0, 0}, {16383, 0, 4095}, {16384, 0, -1}, {400, 100, 0}, {400, 101, -1}, {16000, -95, 4095}, {16000, -96, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "z " << c.z << " depth " << c.depth);
        NewFrame();
        g_FieldFxSpriteParams.depth = c.depth;
        const GteShortVector at{0, 0, c.z, 0};
        FieldFx_DrawPointTile(&at, &kWhite, 128, 255);
        const std::vector<Packet> p = Read();
        if (c.entry < 0) {
            EXPECT_TRUE(p.empty());
        } else {
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(p[0].entry, c.entry);
            EXPECT_EQ(p[0].code(), 0x68u);
        }
        EXPECT_EQ(g_DrawPacketOffset, 24);
    }
}

// The line's entry is the mean of its ends' entries; outside the table
// neither the line nor its glow is drawn.
TEST_F(DrawEdges, GlowLineOutsideTheTableDrawsNeitherLineNorGlow) {
    const struct {
        int16_t z0, z1;
        int entry;
    } cases[] = {{16380, 16380, 4095}, {16380, 16388, -1}, {0, 7, 0}, {16380, 16387, 4095}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.z0 << " " << c.z1);
        NewFrame();
        const GteShortVector a{-400, 0, c.z0, 0}, b{400, 0, c.z1, 0};
        FieldFx_DrawGlowLine(&a, &b, &kWhite, &kBlue, 128, 128, 1);
        const std::vector<Packet> p = Read();
        if (c.entry < 0) {
            EXPECT_TRUE(p.empty());
            EXPECT_EQ(g_DrawPacketOffset, 96);
            continue;
        }
        // Drawn: the glow quad, the draw-mode packet, then the line.
        ASSERT_EQ(p.size(), 3u);
        EXPECT_EQ(p[0].code(), 0x3Eu);
        EXPECT_TRUE(p[1].draw_mode());
        EXPECT_EQ(p[1].blend(), 1);
        EXPECT_EQ(p[2].code(), 0x52u);
        for (const Packet& k : p) EXPECT_EQ(k.entry, c.entry);
        EXPECT_EQ(g_DrawPacketOffset, 96 + 24);
    }
}

TEST_F(DrawEdges, RingsAndFansNeedFourSegments) {
    const GteShortVector at{0, 0, 1000, 0};
    for (int segments : {-1, 0, 3, 4, 5}) {
        SCOPED_TRACE(segments);
        NewFrame();
        FieldFx_DrawRingBand(&at, 50, 200, segments, nullptr, 4096, 4096, &kWhite, &kBlue, 128, 255);
        const size_t rings = Read().size();
        const int32_t ring_bytes = g_DrawPacketOffset;
        NewFrame();
        FieldFx_DrawStarFan(&at, 200, 50, segments, nullptr, 4096, 4096, &kWhite, &kBlue, 128, 255);
        const size_t fans = Read().size();
        const size_t drawn = segments < 4 ? 0 : size_t(segments);
        EXPECT_EQ(rings, drawn);
        EXPECT_EQ(fans, drawn);
        EXPECT_EQ(ring_bytes, int32_t(drawn) * 48);
        EXPECT_EQ(g_DrawPacketOffset, int32_t(drawn) * 40);
    }
}

// A trail of 1000 or more is torn down: the first count - 999 pairs lose
// their valid flags, nothing else changes and nothing is drawn.
TEST_F(DrawEdges, TrailOfAThousandOrMoreClearsItsOldestFlags) {
    for (uint32_t count : {1000u, 1003u}) {
        SCOPED_TRACE(count);
        std::vector<FieldTrailPair> history(count + 1);
        for (size_t i = 0; i < history.size(); ++i) {
            history[i].head = {int16_t(i), 1, 900, 1};
            history[i].tail = {int16_t(i), 2, 900, 1};
        }
        const std::vector<FieldTrailPair> before = history;
        const GteShortVector head{5, 5, 900, 0};
        NewFrame();
        FieldFx_DrawHistoryTrail(&head, &head, count, &kWhite, &kBlue, 128, history.data(), 255);
        EXPECT_TRUE(Read().empty());
        EXPECT_EQ(g_DrawPacketOffset, 0);
        for (size_t i = 0; i < history.size(); ++i) {
            const bool cleared = i < count - 999;
            EXPECT_EQ(history[i].head.pad, cleared ? 0 : 1) << i;
            EXPECT_EQ(history[i].tail.pad, cleared ? 0 : 1) << i;
            EXPECT_EQ(history[i].head.vx, before[i].head.vx) << i;
        }
    }
}

// A trail stops at the first pair whose projection leaves MAC0 at 0: the
// pairs after it are not drawn either.
TEST_F(DrawEdges, TrailStopsWhereMacZeroIsZero) {
    std::vector<FieldTrailPair> history = Trail();
    history.push_back(history.back());
    // MAC0 = DQB + DQA x (H / SZ): 0 exactly at the head of the second pair
    // after the shift (z 920).
    const GteShortVector probe = history[1].head;
    Lumo_GteCtrlWrite(27, 1);
    Lumo_GteCtrlWrite(28, 0);
    Lumo_GteLdv0(&probe);
    Lumo_GteCommand(0x180001);
    Lumo_GteCtrlWrite(28, 0u - Lumo_GteDataRead(24));
    const GteShortVector head{-80, -40, 880, 0}, tail{-80, 40, 880, 0};
    NewFrame();
    FieldFx_DrawHistoryTrail(&head, &tail, 3, &kWhite, &kBlue, 128, history.data(), 255);
    // Quad 0 joins the new front and the old pair 0; quad 1 ends at z 920.
    ASSERT_EQ(Read().size(), 1u);
    EXPECT_EQ(g_DrawPacketOffset, 3 * 48);
}

TEST_F(DrawEdges, BlendLinkPutsTheDrawModeInFrontAndTakesItOnlyWhenLinked) {
    const struct {
        bool packet;
        int32_t mode;
        size_t linked;
        int32_t taken;
    } cases[] = {{true, 255, 1, 0}, {true, 0, 2, 24}, {true, 3, 2, 24}, {false, 1, 1, 24}, {false, 255, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.packet << " mode " << c.mode);
        NewFrame(64);
        TILE_1 tile{};
        SetTile1(&tile);
        FieldFx_LinkBlendedPacket(FieldFx_OrderingEntry(9), c.packet ? &tile : nullptr, c.mode);
        const std::vector<Packet> p = Read();
        ASSERT_EQ(p.size(), c.linked);
        EXPECT_EQ(g_DrawPacketOffset, 64 + c.taken);
        if (c.mode != 255) {
            EXPECT_EQ(p[0].at, buffers_[0].data() + 64);
            EXPECT_EQ(p[0].words[0], 0xE1000200u | uint32_t(c.mode) << 5);
        }
        if (c.packet) {
            EXPECT_EQ(p.back().code(), c.mode == 255 ? 0x68u : 0x6Au);
            EXPECT_EQ(p.back().entry, 9);
        }
    }
    NewFrame();
    FieldFx_LinkBlendedPacket(nullptr, nullptr, 2);
    EXPECT_EQ(g_DrawPacketOffset, 0);
}

TEST_F(DrawEdges, ScaleColorSaturatesOnceTheProductReaches32768) {
    const struct {
        int32_t scale;
        uint8_t in, out;
    } cases[] = {{200, 200, 255}, {128, 77, 77}, {128, 255, 255}, {0, 255, 0}, {129, 254, 255},
                 {256, 127, 254}, {256, 128, 255}, {64, 255, 127}, {300, 109, 255}, {300, 108, 253}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scale << " x " << int(c.in));
        const RenderColor src{c.in, uint8_t(c.in / 2), 1};
        RenderColor dst{9, 9, 9};
        FieldFx_ScaleColor(c.scale, &src, &dst);
        EXPECT_EQ(dst.r, c.out);
        EXPECT_EQ(dst.g, uint8_t(src.g * c.scale >= 32768 ? 255 : src.g * c.scale / 128));
        EXPECT_EQ(dst.b, uint8_t(c.scale >= 32768 ? 255 : c.scale / 128));
    }
}

}  // namespace
}  // namespace drawtest
