// The shapes' edge cases: a fully pulled sprite, shape indices past the
// table, and each routine's packet budget at an exact fit and one byte short.
#include <gtest/gtest.h>

#include <functional>

#include "shapes_fixture.h"

namespace shapestest {
namespace {

const RenderColor kGrey{100, 100, 100};

class ShapesEdges : public ShapesFixture {};

TEST_F(ShapesEdges, FullyPulledSpriteSitsAtTheCentreAtEntryFourteen) {
    g_FieldFxSpriteParams.extent_x = 32;
    g_FieldFxSpriteParams.extent_y = 16;
    g_FieldFxSpriteParams.depth = 300;
    for (const GteShortVector at : {GteShortVector{80, -50, 200, 0}, GteShortVector{-300, 200, -400, 0}}) {
        Begin();
        FieldFx_DrawPulledSprite(&at, 4096, 8192, 0, 0, 255, 128, &kGrey, 2048);
        const std::vector<packetdecode::Packet> packets = Packets();
        ASSERT_EQ(packets.size(), 1u);
        const packetdecode::Packet& p = packets[0];
        EXPECT_EQ(p.entry, 14);
        // Half-width 32 x 4096 / 8192, half-height 16 x 8192 / 8192.
        const int want[4][2] = {{144, 104}, {176, 104}, {144, 136}, {176, 136}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p.x(k), want[k][0]) << k;
            EXPECT_EQ(p.y(k), want[k][1]) << k;
        }
    }
}

// The shape table has six shapes: any other index draws nothing and takes no
// packet bytes.
TEST_F(ShapesEdges, AShapePastTheTableDrawsNothing) {
    g_FieldFxSpriteParams.extent_x = g_FieldFxSpriteParams.extent_y = 16;
    const GteShortVector at{0, 0, 0, 0};
    for (uint16_t shape : {6, 7, 100, 0xFFFF}) {
        g_FieldFxSpriteParams.parameter0A = shape;
        Begin(128);
        FieldFx_DrawShapeQuads(&at, nullptr, 4096, 4096, 0, 0, 255, 128, &kGrey);
        EXPECT_TRUE(Packets().empty()) << shape;
        EXPECT_EQ(g_DrawPacketOffset, 128) << shape;
    }
    g_FieldFxSpriteParams.parameter0A = 5;
    Begin(128);
    FieldFx_DrawShapeQuads(&at, nullptr, 4096, 4096, 0, 0, 255, 128, &kGrey);
    EXPECT_EQ(Packets().size(), 4u);
    EXPECT_EQ(g_DrawPacketOffset, 128 + 4 * 56);
}

TEST_F(ShapesEdges, BudgetsAtAnExactFitAndOneByteShort) {
    const GteShortVector at{0, 0, 0, 0};
    const GteRotation turn{1024, 0, 0, 0};
    const GteShortVector points[4] = {{-60, 0, 0, 0}, {-20, 10, 0, 0}, {20, -10, 0, 0}, {60, 0, 0, 0}};
    struct Case {
        const char* name;
        int32_t budget;
        size_t packets;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"rotated quad", 64, 1,
         [&] { FieldFx_DrawRotatedQuad(&at, &turn, 100, 100, 0, 0, 16, 16, 0, &kGrey, &kGrey, 128, 255); }},
        {"rotated triangle", 40, 1,
         [&] { FieldFx_DrawRotatedTriangle(&at, &turn, 100, 100, &kGrey, &kGrey, &kGrey, 128, 255); }},
        // Blended, the triangle's draw-mode packet needs its 24 bytes too.
        {"blended triangle", 64, 2,
         [&] { FieldFx_DrawRotatedTriangle(&at, &turn, 100, 100, &kGrey, &kGrey, &kGrey, 128, 1); }},
        {"textured ribbon", 3 * 64, 3,
         [&] { FieldFx_DrawTexturedRibbon(points, 3, 20, 0, 0, 32, 8, 0, 0, 128, &kGrey, &kGrey, 2); }},
        {"shape quads", 4 * 56, 4,
         [&] {
             g_FieldFxSpriteParams.parameter0A = 5;
             FieldFx_DrawShapeQuads(&at, nullptr, 4096, 4096, 0, 0, 255, 128, &kGrey);
         }},
        {"pulled sprite", 56, 1, [&] { FieldFx_DrawPulledSprite(&at, 4096, 4096, 0, 0, 3, 128, nullptr, 0); }},
    };
    for (const Case& c : cases) {
        g_FieldFxSpriteParams = RenderEffectParameters{};
        g_FieldFxSpriteParams.extent_x = g_FieldFxSpriteParams.extent_y = 16;
        Begin(kBufferBytes - c.budget);
        c.draw();
        EXPECT_EQ(Packets().size(), c.packets) << c.name;
        EXPECT_EQ(g_DrawPacketOffset, kBufferBytes) << c.name;
        EXPECT_TRUE(GuardsIntact()) << c.name;

        if (c.packets == 2) {
            // Packets start at multiples of 8: 16 bytes left after the
            // triangle's own are short of the blend's 24, and the triangle
            // is dropped rather than drawn opaque.
            Begin(kBufferBytes - 56);
            c.draw();
            EXPECT_EQ(g_DrawPacketOffset, kBufferBytes - 16) << c.name;
        } else {
            Begin(kBufferBytes - c.budget + 1);
            c.draw();
            EXPECT_EQ(g_DrawPacketOffset, kBufferBytes - c.budget + 1) << c.name;
        }
        EXPECT_TRUE(Packets().empty()) << c.name;
        EXPECT_TRUE(GuardsIntact()) << c.name;
    }
}

}  // namespace
}  // namespace shapestest
