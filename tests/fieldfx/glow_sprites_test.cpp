// Glow sprites, shaded quads, oriented sprites, billboards and shaded rings
// on the real geometry unit: their packets for worked cases, where they are
// linked, what they take of the packet buffer (exact fits and one byte
// short), both placement modes, and the ring geometry.
#include <algorithm>
#include <vector>

#include "glow_fixture.h"

namespace glowtest {
namespace {

// Runs each draw routine on small cases whose results can be worked out by hand, then reads the
// packets back and compares places, colours, texels, table entries and bytes taken. SetUp restores
// the texture preset, cell size and placement that the cases build on, since several tests change
// them. A case normally goes NewFrame, fill a descriptor, draw, Read; the ring needs its geometry
// built before it is drawn. The results also depend on global state, namely the sprite settings,
// the camera and g_DrawPacketOffset, which NewFrame puts back to zero.
class GlowSprites : public GlowFixture {
protected:
    void SetUp() override {
        GlowFixture::SetUp();
        FieldFx_SetSpriteTexturePreset(0);
        FieldFx_SetSpriteCellSize(2, 2);  // corners at +-32
        placement_ = Identity();
        placement_.t[2] = 1024;  // +-32 at 1024 projects to +-8 pixels
    }
    GteMatrix placement_{};
};

// Cell 0x35 with CLUT byte 0x21: u 0x50, v 0x30, CLUT at (16, 473).
constexpr uint8_t kCell = 0x35, kClut = 0x21;
// The CLUT word holds x in steps of 16 in its low bits and the row from bit 6 up: 1 + 473 x 64 =
// 30273.
constexpr uint32_t kClutWord = (16 >> 4) | (473 << 6);
// The three corners at z 1024 average to (3 x 1024 x 0x155) >> 12.
constexpr int kQuadOtz = 255;

TEST_F(GlowSprites, GlowSpriteFlipsMirrorItsCellAndFlipThreeTurnsItHalfway) {
    const struct {
        int flip;
        int us[4], vs[4];
    } cases[] = {
        {0, {0x50, 0x51, 0x50, 0x51}, {0x30, 0x30, 0x31, 0x31}},
        {1, {0x51, 0x50, 0x51, 0x50}, {0x30, 0x30, 0x31, 0x31}},
        {2, {0x50, 0x51, 0x50, 0x51}, {0x31, 0x31, 0x30, 0x30}},
        {3, {0x51, 0x50, 0x51, 0x50}, {0x31, 0x31, 0x30, 0x30}},  // texel (u, v) at the opposite corner
    };
    // Bit 0 of flip swaps the left and right texel columns and bit 1 swaps the rows. The corner
    // positions stay the same in all four cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flip);
        NewFrame();
        FieldGlowSprite s{};
        s.r = 200, s.g = 100, s.b = 10, s.cell = kCell, s.clut = kClut, s.flip = uint8_t(c.flip), s.depth = 128;
        FieldFx_DrawGlowSprite(&s, &placement_, 0);
        const std::vector<Packet> p = Read();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].code(), 0x2Cu);
        EXPECT_EQ(p[0].entry, kQuadOtz);
        // A depth of 128 leaves the colour as given; here the field scales brightness and does not
        // move the sprite.
        EXPECT_EQ(p[0].colour(), 200u | 100u << 8 | 10u << 16);
        EXPECT_EQ(p[0].clut(), kClutWord);
        EXPECT_EQ(p[0].page(), 0x1Du);
        // The screen centre is (160, 120), and 32 x 256 / 1024 = 8 pixels to either side.
        const int xs[4] = {152, 168, 152, 168}, ys[4] = {112, 112, 128, 128};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p[0].x(k), xs[k]) << k;
            EXPECT_EQ(p[0].y(k), ys[k]) << k;
            EXPECT_EQ(p[0].u(k), c.us[k]) << k;
            EXPECT_EQ(p[0].v(k), c.vs[k]) << k;
        }
        EXPECT_EQ(g_DrawPacketOffset, 56);
    }
}

TEST_F(GlowSprites, GlowSpriteAddsTheVBaseScalesItsColourAndBlends) {
    FieldFx_SetSpriteTexturePreset(1);  // v base 96, CLUT row 475
    FieldFx_SetSpriteBlendMode(2);
    FieldGlowSprite s{};
    s.r = 200, s.g = 64, s.b = 1, s.cell = kCell, s.clut = 0x03, s.depth = 256;
    FieldFx_DrawGlowSprite(&s, &placement_, 0);
    const std::vector<Packet> p = Read();
    ASSERT_EQ(p.size(), 1u);
    // The blended form of the textured quad: 0x2C with bit 1 set.
    EXPECT_EQ(p[0].code(), 0x2Eu);
    // A depth of 256 doubles each channel: 200 becomes 400 and is held at 255, 64 becomes 128 and
    // 1 becomes 2.
    EXPECT_EQ(p[0].colour(), 255u | 128u << 8 | 2u << 16);
    EXPECT_EQ(p[0].v(0), 0x30 + 96);
    // The low digit of the CLUT byte picks the column, 3 x 16 = 48, and the high digit adds to the
    // preset's first row, here 475 + 0.
    EXPECT_EQ(p[0].clut(), uint32_t((48 >> 4) | (475 << 6)));
    // Blend mode 2 is stored as rate 1, in bits 5 and 6 of the page word.
    EXPECT_EQ(p[0].page(), 0x1Du | 1u << 5);
}

// Entries the glow sprite and shaded quad draw (1-4095) and take bytes for;
// the oriented sprite, billboard and ring always take theirs and drop only
// entries outside 0-4095.
TEST_F(GlowSprites, EntriesAndBytesAtTheEdgesOfTheTable) {
    enum Routine { kGlow, kShaded, kOriented, kBillboard, kRing };
    // The flat quads average three corners with a factor just under a third of a quarter, which
    // gives 255, while the billboard and ring reach the full 1024 / 4 = 256. Using one base for
    // all would shift every edge case by one entry.
    const struct {
        Routine routine;
        int base;  // the projection's own entry
        int bytes;
        bool drawn_at_zero;
        bool bytes_when_dropped;
    } routines[] = {
        {kGlow, kQuadOtz, 56, false, false},   {kShaded, kQuadOtz, 48, false, false},
        {kOriented, kQuadOtz, 56, true, true}, {kBillboard, 256, 56, true, true},
        {kRing, 256, 4 * 72, true, true},
    };
    // Four segments need 4 outer and 4 inner points.
    GteShortVector ring_points[8];
    for (const auto& r : routines) {
        for (int entry : {-1, 0, 1, 4095, 4096}) {
            SCOPED_TRACE(::testing::Message() << "routine " << int(r.routine) << " entry " << entry);
            NewFrame();
            // The offset moves the projected entry exactly onto the one under test: entry 4096
            // from base 255 needs 3841, and entry -1 from base 256 needs -257.
            const int16_t offset = int16_t(entry - r.base);
            switch (r.routine) {
            case kGlow: {
                FieldGlowSprite s{};
                s.offset = offset, s.depth = 128;
                FieldFx_DrawGlowSprite(&s, &placement_, 0);
                break;
            }
            case kShaded: {
                FieldShadedQuadColors c{};
                c.depth = offset, c.brightness = 128;
                FieldFx_DrawShadedQuad(&c, &placement_, 0);
                break;
            }
            case kOriented: {
                FieldOrientedSprite s{};
                s.position = {0, 0, 1024, 0};
                s.scale = {4096, 4096, 4096, 0};
                s.depth = offset, s.brightness = 128;
                FieldFx_DrawOrientedSprite(&s);
                break;
            }
            case kBillboard: {
                FieldBillboard b{};
                b.position = {0, 0, 1024, 0};
                b.scaleX = b.scaleY = 4096;
                b.depth = offset, b.brightness = 128;
                FieldFx_DrawBillboard(&b);
                break;
            }
            case kRing: {
                FieldRingGeometry g{};
                g.source = ring_points, g.mode = 4, g.extent0 = 32, g.extent1 = 64, g.offset = offset;
                g.intensity = 128;
                ASSERT_EQ(FieldFx_BuildRingGeometry(&g), 4);
                FieldFx_DrawShadedRing(&g, &placement_, 0);
                break;
            }
            }
            // Entries 1 to 4095 are drawn by every routine, 0 only by those marked for it, and -1
            // and 4096 by none.
            const bool drawn = entry >= 1 && entry <= 4095 ? true : entry == 0 && r.drawn_at_zero;
            const std::vector<Packet> p = Read();
            // Each of the ring's four segments is a quad plus a draw-mode packet.
            const size_t per = r.routine == kRing ? 8u : 1u;
            ASSERT_EQ(p.size(), drawn ? per : 0u);
            for (const Packet& k : p) EXPECT_EQ(k.entry, entry);
            // The condition groups as (drawn or bytes_when_dropped). At entry 4096 the glow sprite
            // leaves the offset at 0, while the oriented sprite still moves it to 56.
            EXPECT_EQ(g_DrawPacketOffset, drawn || r.bytes_when_dropped ? r.bytes : 0);
        }
    }
}

// Each routine at an exact fit of the buffer and one byte short of it.
TEST_F(GlowSprites, BudgetsFitExactlyOrDrawNothing) {
    GteShortVector ring_points[16];
    const struct {
        const char* name;
        int bytes;
    } routines[] = {{"glow", 56}, {"shaded", 48}, {"oriented", 56}, {"billboard", 56}, {"ring", 8 * 72}};
    for (int r = 0; r < 5; ++r) {
        for (int shortfall : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << routines[r].name << " short " << shortfall);
            NewFrame();
            // With no shortfall the packets end on the last byte of the buffer; with a shortfall
            // of 1 they would run one byte past it.
            const int start = kBufferBytes - routines[r].bytes + shortfall;
            // This has to follow NewFrame, which sets the offset back to zero.
            g_DrawPacketOffset = start;
            FieldGlowSprite glow{};
            glow.depth = 128;
            FieldShadedQuadColors shaded{};
            shaded.brightness = 128;
            FieldOrientedSprite oriented{};
            oriented.position = {0, 0, 1024, 0};
            oriented.scale = {4096, 4096, 4096, 0};
            // The scales stay zero, so the billboard has no area, yet it still has to produce its
            // packet and take its bytes.
            FieldBillboard board{};
            board.position = {0, 0, 1024, 0};
            FieldRingGeometry ring{};
            ring.source = ring_points, ring.mode = 8, ring.extent0 = 32, ring.extent1 = 64;
            // Built in every round, whichever routine is drawn; it takes no packet bytes, so the
            // starting offset holds for the other four.
            FieldFx_BuildRingGeometry(&ring);
            switch (r) {
            case 0: FieldFx_DrawGlowSprite(&glow, &placement_, 0); break;
            case 1: FieldFx_DrawShadedQuad(&shaded, &placement_, 0); break;
            case 2: FieldFx_DrawOrientedSprite(&oriented); break;
            case 3: FieldFx_DrawBillboard(&board); break;
            default: FieldFx_DrawShadedRing(&ring, &placement_, 0); break;
            }
            const std::vector<Packet> p = Read();
            // The ring is all or nothing: one byte short, it draws none of its 8 segments,
            // although seven would fit.
            EXPECT_EQ(p.size(), shortfall ? 0u : (r == 4 ? 16u : 1u));
            EXPECT_EQ(g_DrawPacketOffset, shortfall ? start : kBufferBytes);
            if (!p.empty()) {
                // Packets at one entry read back newest first, so the last one in the list is the
                // first one built, at the starting offset.
                EXPECT_EQ(OffsetOf(p.back()), start);
            }
            EXPECT_TRUE(GuardsIntact());
        }
    }
}

// Mode 0 places through the camera; any other mode keeps the placement's
// rotation and writes the moved translation back.
TEST_F(GlowSprites, PlacementModesAndTheTranslationWrittenBack) {
    // The camera turns a quarter about y and stands 512 back.
    view_ = GteMatrix{};
    // The turn sends world z to view x and world -x to view z. The point (-512, 0, 0) therefore
    // lands at view (0, 0, 512 + 512).
    view_.m[0][2] = 4096, view_.m[1][1] = 4096, view_.m[2][0] = -4096;
    view_.t[2] = 512;
    GteMatrix world = Identity();
    world.t[0] = -512;  // in front of the camera at depth 512 + 512
    FieldGlowSprite s{};
    s.depth = 128;
    FieldFx_SetSpriteCellSize(4, 2);  // +-64 by +-32

    // 5 stands in for the other nonzero values, which must act just like 1.
    for (int mode : {0, 1, 5}) {
        SCOPED_TRACE(mode);
        NewFrame();
        // A copy for each mode, because the nonzero modes change the matrix they are given.
        GteMatrix given = world;
        FieldFx_DrawGlowSprite(&s, &given, uint8_t(mode));
        const std::vector<Packet> p = Read();
        ASSERT_EQ(p.size(), 1u);
        if (mode == 0) {
            // The camera's turn stands the quad edge-on: every corner at
            // x 160, the left ones further away than the right.
            EXPECT_EQ(given.t[0], -512);
            // Mode 0 leaves the caller's matrix as it was.
            EXPECT_EQ(given.t[2], 0);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(p[0].x(k), 160) << k;
            // The left edge lies at depth 512 + 576 = 1088 and the right at 512 + 448 = 960, so a
            // half-height of 32 projects to about 7.5 and 8.5 pixels.
            EXPECT_NE(p[0].y(0), p[0].y(1)) << "depths differ along the turned edge";
        } else {
            EXPECT_EQ(given.t[0], 0);
            EXPECT_EQ(given.t[1], 0);
            // The camera moved the translation but did not turn the quad, so it faces the viewer
            // at depth 1024 and spans +-16 by +-8 pixels.
            EXPECT_EQ(given.t[2], 1024);
            EXPECT_EQ(given.m[0][0], 4096) << "the rotation is kept";
            const int xs[4] = {144, 176, 144, 176}, ys[4] = {112, 112, 128, 128};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(p[0].x(k), xs[k]) << k;
                EXPECT_EQ(p[0].y(k), ys[k]) << k;
            }
        }
    }
}

TEST_F(GlowSprites, ShadedQuadColoursEachCornerAndBlendsWithTheCurrentRate) {
    FieldFx_SetSpriteBlendMode(4);
    FieldShadedQuadColors c{};
    const uint8_t rgb[4][3] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 64}, {100, 101, 102}};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j) c.rgb[k][j] = rgb[k][j];
    c.brightness = 192;
    c.depth = 10;
    FieldFx_DrawShadedQuad(&c, &placement_, 0);
    const std::vector<Packet> p = Read();
    // A single packet: unlike the ring, the shaded quad brings no draw-mode packet of its own and
    // so leaves the blend rate to whatever is current.
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].code(), 0x3Au);
    EXPECT_EQ(p[0].entry, kQuadOtz + 10);
    // A brightness of 192 is a factor of 1.5. 255 is held at 255, 128 becomes 192, and 101 gives
    // 151.5, which is cut to 151.
    const uint32_t want[4] = {255u, 192u << 8, 96u << 16, 150u | 151u << 8 | 153u << 16};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p[0].colour(k), want[k]) << k;
    EXPECT_EQ(g_DrawPacketOffset, 48);
}

TEST_F(GlowSprites, OrientedSpriteTurnsAndScalesItsCellWithoutTheVBase) {
    FieldFx_SetSpriteTexturePreset(1);  // v base 96 is not used
    FieldOrientedSprite s{};
    s.position = {0, 0, 1024, 0};
    s.rotation = {0, 0, 1024, 0};  // a quarter about the view axis
    // 4096 is a scale of 1, so this doubles the width only. An uneven scale is what makes the
    // order of scaling and turning visible.
    s.scale = {8192, 4096, 4096, 0};
    s.rgb[0] = 40, s.rgb[1] = 50, s.rgb[2] = 60;
    s.cell = kCell, s.clut = 0, s.brightness = 128;
    FieldFx_DrawOrientedSprite(&s);
    const std::vector<Packet> p = Read();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].colour(), 40u | 50u << 8 | 60u << 16);
    EXPECT_EQ(p[0].v(0), 0x30);
    // x doubled to +-64, then turned a quarter: the first corner (-64, -32)
    // lands at (32, -64) -> pixels (+8, -16).
    EXPECT_EQ(p[0].x(0), 168);
    EXPECT_EQ(p[0].y(0), 104);
    // The opposite corner (64, 32) turns to (-32, 64), which is pixels (-8, +16) from the centre.
    EXPECT_EQ(p[0].x(3), 152);
    EXPECT_EQ(p[0].y(3), 136);
}

TEST_F(GlowSprites, BillboardSizesByDepthInsetsItsCellAndTurnsAboutItsCentre) {
    FieldFx_SetSpriteCellSize(16, 8);  // UMax 15, VExtent 7
    const struct {
        int angle;
        int xs[4], ys[4];
    } cases[] = {
        // (15 x 8192 / 4096) x 16 x 256 / (256 + 1024) = 96; (7 x 4096 / 4096) x 16 x 256 / 1280 = 22
        {0, {64, 256, 64, 256}, {98, 98, 142, 142}},
        {1024, {182, 182, 138, 138}, {24, 216, 24, 216}},
    };
    // Unturned, the corners are 160 +- 96 and 120 +- 22. At 1024, a quarter turn, the first offset
    // (-96, -22) becomes (22, -96), which is pixel (182, 24).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        NewFrame();
        FieldBillboard b{};
        b.position = {0, 0, 1024, 0};
        b.angle = int16_t(c.angle);
        b.scaleX = 8192, b.scaleY = 4096;
        b.rgb[0] = 255, b.rgb[1] = 255, b.rgb[2] = 255;
        b.brightness = 64;
        b.cell = kCell, b.clut = kClut, b.depth = -6;
        FieldFx_DrawBillboard(&b);
        const std::vector<Packet> p = Read();
        ASSERT_EQ(p.size(), 1u);
        // The depth field is added to the projected entry: 256 - 6.
        EXPECT_EQ(p[0].entry, 250);
        // A brightness of 64 halves the colour, and 127.5 is cut to 127.
        EXPECT_EQ(p[0].colour(), 127u | 127u << 8 | 127u << 16);
        // The near edges move in by one texel, 0x50 to 0x51 and 0x30 to 0x31, while the far edges
        // sit at the cell start plus 15 and plus 7.
        const int us[4] = {0x51, 0x5F, 0x51, 0x5F}, vs[4] = {0x31, 0x31, 0x37, 0x37};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p[0].x(k), c.xs[k]) << k;
            EXPECT_EQ(p[0].y(k), c.ys[k]) << k;
            EXPECT_EQ(p[0].u(k), us[k]) << k;
            EXPECT_EQ(p[0].v(k), vs[k]) << k;
        }
    }
}

TEST_F(GlowSprites, RingGeometryLaysOuterThenInnerCircleAndModeZeroWritesNothing) {
    GteShortVector points[8];
    // A filler value that the builder would overwrite, so finding it again after mode 0 shows that
    // nothing was written.
    for (GteShortVector& v : points) v = {111, 111, 111, 111};
    FieldRingGeometry g{};
    g.source = points, g.mode = 0, g.extent0 = 100, g.extent1 = 300;
    EXPECT_EQ(FieldFx_BuildRingGeometry(&g), 0);
    for (const GteShortVector& v : points) EXPECT_EQ(v.vx, 111);

    g.mode = 4;
    EXPECT_EQ(FieldFx_BuildRingGeometry(&g), 4);
    // Point k lies at angle k x 4096 / mode, with the sine in x and the cosine in y. The first
    // half of the array uses extent1 and the second half extent0.
    const int want[8][2] = {{0, 300}, {300, 0}, {0, -300}, {-300, 0}, {0, 100}, {100, 0}, {0, -100}, {-100, 0}};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(points[k].vx, want[k][0]) << k;
        EXPECT_EQ(points[k].vy, want[k][1]) << k;
        EXPECT_EQ(points[k].vz, 0) << k;
    }
    // A step of 4096 / 3 = 1365 leaves the last gap wider; sine 1365 is
    // 3547 in the table: 3547 x 77 >> 12 = 66, and negative values round down.
    g.mode = 3;
    g.extent1 = 77;
    FieldFx_BuildRingGeometry(&g);
    EXPECT_EQ(points[1].vx, (rsin(1365) * 77) >> 12);
    // The shift rounds down: a product near -66.6 becomes -67, where a division would give -66.
    EXPECT_EQ(points[2].vx, (rsin(2730) * 77) >> 12);
    EXPECT_LT(points[2].vx, 0);
}

TEST_F(GlowSprites, RingOfEightDrawsEightQuadsEachBehindADrawModePacket) {
    FieldFx_SetSpriteBlendMode(3);  // rate 2
    GteShortVector points[16];
    FieldRingGeometry g{};
    // A mode of 8 fills all 16 points, 8 on the outer circle of radius 128 and 8 on the inner one
    // of radius 64.
    g.source = points, g.mode = 8, g.extent0 = 64, g.extent1 = 128;
    g.color0 = {100, 0, 0}, g.color1 = {0, 200, 40}, g.intensity = 160, g.offset = 3;
    ASSERT_EQ(FieldFx_BuildRingGeometry(&g), 8);
    FieldFx_DrawShadedRing(&g, &placement_, 0);
    const std::vector<Packet> p = Read();
    ASSERT_EQ(p.size(), 16u);
    EXPECT_EQ(g_DrawPacketOffset, 8 * 72);
    for (int k = 0; k < 8; ++k) {
        // The draw-mode packet comes first in drawing order, so its blend rate is in force when
        // the quad behind it is drawn.
        const Packet& mode = p[size_t(2 * k)];
        const Packet& quad = p[size_t(2 * k + 1)];
        EXPECT_TRUE(mode.draw_mode()) << k;
        EXPECT_EQ(mode.blend(), 2) << k;
        EXPECT_EQ(mode.page(), 0xE1000240u & 0xFFFFFF) << k;  // rate 2, dithered like every blend packet
        EXPECT_EQ(quad.code(), 0x3Au) << k;
        EXPECT_EQ(quad.entry, 256 + 3);
        EXPECT_EQ(mode.entry, quad.entry);
        // In memory the order is reversed: the quad's 48 bytes come first and the draw-mode packet
        // takes the remaining 24 of the segment's 72.
        EXPECT_EQ(OffsetOf(mode), OffsetOf(quad) + 48) << k;
        // An intensity of 160 is a factor of 1.25. The outer corners 0 and 1 take color1, so 200
        // becomes 250 and 40 becomes 50; the inner corners 2 and 3 take color0, so 100 becomes
        // 125.
        EXPECT_EQ(quad.colour(0), 0u | 250u << 8 | 50u << 16);
        EXPECT_EQ(quad.colour(1), quad.colour(0));
        EXPECT_EQ(quad.colour(2), 125u);
        EXPECT_EQ(quad.colour(3), 125u);
    }
    // Each segment's outer edge spans two neighbouring outer points; the
    // segments together go once round.
    std::vector<int> starts;
    // A quad's offset divided by 72 is its segment number. Sorted, the numbers must read 0 to 7,
    // so no segment is missing or drawn twice.
    for (int k = 0; k < 8; ++k) starts.push_back(int(OffsetOf(p[size_t(2 * k + 1)]) / 72));
    std::sort(starts.begin(), starts.end());
    for (int k = 0; k < 8; ++k) EXPECT_EQ(starts[size_t(k)], k);
    // Offset 0 belongs to the quad of segment 0, which starts at angle 0, straight along y, so its
    // first corner stays on the centre column.
    const Packet& first = *std::find_if(p.begin(), p.end(), [&](const Packet& q) { return OffsetOf(q) == 0; });
    EXPECT_EQ(first.x(0), 160);
    EXPECT_EQ(first.y(0), 120 + 32);  // (0, 128) at depth 1024
    EXPECT_EQ(first.y(2), 120 + 16);  // (0, 64)
}

}  // namespace
}  // namespace glowtest
