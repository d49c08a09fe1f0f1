// Precise corners of the effect shapes: with effect precision on, every
// corner of every packet is an effect record lying within 1e-3 pixel of the
// same geometry worked in double; with precision (or effect precision) off,
// none is stored.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shapes_fixture.h"

namespace shapestest {
namespace {

using Corners = std::vector<std::pair<double, double>>;

// One drawing call with the geometry it should produce. The tests hand the fixture to draw, then
// match what it returns against the packets that were linked.
struct Scene {
    const char* name;
    int bytes;  // of each packet: a packet's place in the buffer tells which it is
    // Draws the scene from an empty buffer and returns where each packet's
    // corners lie, packet by packet in the order they were taken.
    std::function<std::vector<Corners>(ShapesFixture&)> draw;
};

// At namespace scope, so the lambdas below can take its address without capturing anything.
const RenderColor kWhite{255, 255, 255};

// The lambdas capture nothing and get the fixture as an argument, so the list can be rebuilt for
// each setting under test. The expected corners come from ProjectDouble and literal local points,
// not from the packets drawn.
std::vector<Scene> Scenes() {
    return {
        {"rotated quad", 64,
         [](ShapesFixture& f) {
             const GteShortVector at{10, 20, 0, 0};
             const GteRotation turn{1024, 200, 100, 0};
             const ShapesFixture::Placement p = ShapesFixture::Placed(&at, &turn, nullptr, true);
             f.Begin();
             FieldFx_DrawRotatedQuad(&at, &turn, 150, 81, 0, 0, 16, 16, 0, &kWhite, &kWhite, 128, 1);
             Corners c(4);
             // The quad lies in its local xz plane, near edge at z 0 and far edge at the length,
             // 150. The odd width 81 halves in whole units to 40, not 40.5; half a unit more would
             // show at the 1e-3 tolerance.
             const double local[4][3] = {{-40, 0, 0}, {40, 0, 0}, {-40, 0, 150}, {40, 0, 150}};
             for (int k = 0; k < 4; ++k)
                 f.ProjectDouble(p.m, p.t, local[k][0], local[k][1], local[k][2], &c[size_t(k)].first,
                                 &c[size_t(k)].second);
             return std::vector<Corners>{c};
         }},
        {"rotated triangle", 40,
         [](ShapesFixture& f) {
             const GteShortVector at{-30, 5, 40, 0};
             const GteRotation turn{900, -300, 50, 0};
             const ShapesFixture::Placement p = ShapesFixture::Placed(&at, &turn, nullptr, true);
             f.Begin();
             FieldFx_DrawRotatedTriangle(&at, &turn, 120, 61, &kWhite, &kWhite, &kWhite, 128, 255);
             Corners c(3);
             // The apex sits on the origin and the base at z 120. Width 61 halves to 30, the
             // fraction dropped as in the quad.
             const double local[3][3] = {{0, 0, 0}, {-30, 0, 120}, {30, 0, 120}};
             for (int k = 0; k < 3; ++k)
                 f.ProjectDouble(p.m, p.t, local[k][0], local[k][1], local[k][2], &c[size_t(k)].first,
                                 &c[size_t(k)].second);
             return std::vector<Corners>{c};
         }},
        {"shape quads", 56,
         [](ShapesFixture& f) {
             // Selects row 5 of the vertex table, the shape made of four quads, which is why four
             // are expected below.
             g_FieldFxSpriteParams.parameter0A = 5;
             g_FieldFxSpriteParams.extent_x = g_FieldFxSpriteParams.extent_y = 32;
             const GteShortVector at{0, -10, 20, 0};
             const GteRotation turn{300, 600, 100, 1};
             // The x and y scales are twice the 2048 passed to the draw call. That makes 4096,
             // which is 1.0 in the coprocessor's fixed point, so the table's coordinates keep
             // their size.
             const GteVector scale{2 * 2048, 2 * 2048, 4096, 0};
             const ShapesFixture::Placement p = ShapesFixture::Placed(&at, &turn, &scale, true);
             f.Begin();
             FieldFx_DrawShapeQuads(&at, &turn, 2048, 2048, 3, 0, 255, 128, nullptr);
             std::vector<Corners> quads;
             for (int q = 0; q < 4; ++q) {
                 Corners c(4);
                 for (int k = 0; k < 4; ++k) {
                     // The table holds only x and y; the shape is flat, so z is 0.
                     const int16_t* xy = g_FieldFxShapeVertexTable[5][q][k];
                     f.ProjectDouble(p.m, p.t, xy[0], xy[1], 0, &c[size_t(k)].first, &c[size_t(k)].second);
                 }
                 quads.push_back(c);
             }
             return quads;
         }},
        {"pulled sprite", 56,
         [](ShapesFixture& f) {
             g_FieldFxSpriteParams.extent_x = 32;
             g_FieldFxSpriteParams.extent_y = 16;
             const GteShortVector at{30, -20, 100, 0};
             f.Begin();
             FieldFx_DrawPulledSprite(&at, 4096, 4096, 3, 0, 1, 128, &kWhite, 512);
             double x = 0, y = 0;
             const ShapesFixture::Placement cam = f.Camera();
             f.ProjectDouble(cam.m, cam.t, at.vx, at.vy, at.vz, &x, &y);
             // A pull of 512 out of 2048 moves the centre a quarter of the way to (160, 120): an x
             // of 200 becomes 190. Only the centre is pulled; the half extents 16 and 8 are added
             // afterwards, unchanged.
             x += (160 - x) * 512 / 2048.0;
             y += (120 - y) * 512 / 2048.0;
             return std::vector<Corners>{{{x - 16, y - 8}, {x + 16, y - 8}, {x - 16, y + 8}, {x + 16, y + 8}}};
         }},
        {"textured ribbon", 64,
         [](ShapesFixture& f) {
             const GteShortVector points[4] = {{-100, 0, 0, 0}, {-20, 30, 50, 0}, {60, 10, 80, 0}, {120, -40, 60, 0}};
             // Each point's place in view space and on the screen, as the
             // coprocessor gives them, and the edge pairs across the screen
             // segments in double.
             SetRotMatrix(&f.view_);
             SetTransMatrix(&f.view_);
             VECTOR view[4];
             int32_t sxy[4];
             for (int k = 0; k < 4; ++k) {
                 int32_t flag = 0, p = 0;
                 RotTrans(&points[k], &view[k], &flag);
                 RotTransPers(&points[k], &sxy[k], &p, &flag);
             }
             Corners edges[4];
             int angle = 0;
             for (int k = 0; k < 4; ++k) {
                 // A screen word holds x in its low half and y in its high half, and the int16_t
                 // casts restore the signs. The last point starts no segment, so it keeps the
                 // angle of the one before.
                 if (k < 3) angle = ratan2(int16_t(sxy[k + 1] >> 16) - int16_t(sxy[k] >> 16),
                                           int16_t(sxy[k + 1] & 0xFFFF) - int16_t(sxy[k] & 0xFFFF));
                 // A full turn is 4096, so adding 1024 turns the segment's direction into its
                 // perpendicular. For a segment running straight right the angle is 0, c is 0 and
                 // s is 4096, and the local point (25, 0) lands at (0, 25).
                 const int c = rcos(angle + 1024), s = rsin(angle + 1024);
                 const int32_t m[9] = {c, -s, 0, s, c, 0, 0, 0, 4096};
                 // The point is already in view space, so it serves directly as the translation
                 // and the camera is not applied a second time.
                 const int32_t t[3] = {view[k].vx, view[k].vy, view[k].vz};
                 // Half the width of 50 to either side. The +1 side comes first, and this order
                 // must match the packet's corner order.
                 for (int side : {1, -1}) {
                     double x = 0, y = 0;
                     f.ProjectDouble(m, t, side * 25, 0, 0, &x, &y);
                     edges[k].emplace_back(x, y);
                 }
             }
             f.Begin();
             FieldFx_DrawTexturedRibbon(points, 3, 50, 0, 0, 48, 15, 0, 0, 128, &kWhite, &kWhite, 255);
             // Quad i joins the edges of point i to those of point i + 1.
             std::vector<Corners> quads;
             // Four points make three quads, and neighbours share an edge: the last two corners of
             // quad 0 are the first two of quad 1.
             for (int i = 0; i < 3; ++i) {
                 Corners c = edges[i];
                 c.insert(c.end(), edges[i + 1].begin(), edges[i + 1].end());
                 quads.push_back(c);
             }
             return quads;
         }},
    };
}

class ShapesPrecise : public ShapesFixture {};

TEST_F(ShapesPrecise, CornersAreEffectRecordsOfTheDoubleGeometry) {
    for (const Scene& scene : Scenes()) {
        Lumo_PgxpSetActive(1);
        Lumo_PgxpSetEffectEnabled(1);
        // Clears what an earlier scene set, such as shape 5, before the next one draws.
        g_FieldFxSpriteParams = RenderEffectParameters{};
        const std::vector<Corners> want = scene.draw(*this);
        // Counts the corners compared, across all packets of the scene.
        size_t at = 0;
        for (const packetdecode::Packet& p : Packets()) {
            // Draw-mode packets are passed over, as there are no corners to compare.
            if (p.draw_mode()) continue;
            // The byte offset gives the index in taking order, whatever order the packets are
            // listed in: with 56-byte packets, offset 112 is slot 2.
            const size_t slot = size_t((p.at - buffers_[0].data()) / scene.bytes);
            // Stops the test before a packet beyond the expected ones would index past the end of
            // want.
            ASSERT_LT(slot, want.size()) << scene.name;
            for (int k = 0; k < p.vertices(); ++k, ++at) {
                const std::pair<double, double>& c = want[slot][size_t(k)];
                float x = 0, y = 0, w = 0;
                // The lookup needs both the address of the corner and its packed integer word. A
                // result of 2 means an effect record, 0 means none.
                EXPECT_EQ(Lumo_PgxpLookupVertex(p.xy_at(k), p.xy_word(k), &x, &y, &w), 2)
                    << scene.name << " packet " << slot << " vertex " << k;
                EXPECT_NEAR(x, c.first, 1e-3) << scene.name << " packet " << slot << " vertex " << k;
                EXPECT_NEAR(y, c.second, 1e-3) << scene.name << " packet " << slot << " vertex " << k;
                // The integer corner is the same place to within a pixel.
                EXPECT_NEAR(p.x(k), c.first, 1.5) << scene.name << " packet " << slot << " vertex " << k;
                EXPECT_NEAR(p.y(k), c.second, 1.5) << scene.name << " packet " << slot << " vertex " << k;
            }
        }
        // The loop above checks only packets that were found, so a scene that drew too few would
        // pass it. The totals expose that: the ribbon must give 3 x 4 = 12 corners.
        size_t corners = 0;
        for (const Corners& c : want) corners += c.size();
        EXPECT_EQ(at, corners) << scene.name;
    }
}

TEST_F(ShapesPrecise, NothingIsStoredWithPrecisionOff) {
    struct Setting {
        int active, effect;
    };
    // The three combinations in which at least one of the two switches is off.
    for (const Setting s : {Setting{0, 0}, Setting{0, 1}, Setting{1, 0}}) {
        for (const Scene& scene : Scenes()) {
            Lumo_PgxpSetActive(s.active);
            Lumo_PgxpSetEffectEnabled(s.effect);
            g_FieldFxSpriteParams = RenderEffectParameters{};
            // Drawn after the switches are set, so they apply while the packets are built. The
            // returned corners are not needed here.
            scene.draw(*this);
            int vertices = 0;
            for (const packetdecode::Packet& p : Packets()) {
                if (p.draw_mode()) continue;
                for (int k = 0; k < p.vertices(); ++k, ++vertices) {
                    float x = 0, y = 0, w = 0;
                    EXPECT_EQ(Lumo_PgxpLookupVertex(p.xy_at(k), p.xy_word(k), &x, &y, &w), 0)
                        << scene.name << " active " << s.active << " effect " << s.effect;
                }
            }
            // Without this, a scene that drew nothing would pass with no lookup made.
            EXPECT_GT(vertices, 0) << scene.name;
        }
    }
}

}  // namespace
}  // namespace shapestest
