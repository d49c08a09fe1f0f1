// With precise geometry on, every corner the glow-sprite family stores is an
// effect record within 1e-3 pixel of the double projection of its vertex
// through the matrix the routine loaded (the billboard: of its centre moved by
// the size rule on the float depth); with it off, none is stored.
#include <cmath>
#include <functional>
#include <vector>

#include "glow_fixture.h"

namespace glowtest {
namespace {

// Draws with six routines, first with precision on and then with it off, and compares the record
// behind each polygon corner with a position worked out in doubles. SetUp turns the camera and
// tilts the placement, so a swapped axis or a lost translation shows up in the numbers. Each round
// runs NewFrame, a draw, Read and ExpectCorners. The expected positions come from Project, which
// reads the matrix still loaded in the geometry unit, so it must run after the draw and before
// another matrix is loaded.
class GlowPrecise : public GlowFixture {
protected:
    void SetUp() override {
        GlowFixture::SetUp();
        const GteShortVector turn{100, -300, 50, 0};
        RotMatrix(&turn, &view_);
        view_.t[0] = 37, view_.t[1] = -21, view_.t[2] = 300;
        placement_ = Identity();
        const GteShortVector tilt{-200, 700, 330, 0};
        RotMatrix(&tilt, &placement_);
        placement_.t[0] = 120, placement_.t[1] = -45, placement_.t[2] = 900;
        FieldFx_SetSpriteTexturePreset(0);
        // A 3 by 2 cell puts the corners at +-48 by +-32 and gives the texel extents 2 and 1 that
        // the billboard case multiplies by its scales.
        FieldFx_SetSpriteCellSize(3, 2);
    }

    // The double projection of `v` through the geometry unit's loaded matrix.
    static void Project(const GteShortVector& v, double* x, double* y, double* z) {
        GteMatrix m{};
        ReadRotMatrix(&m);
        double f[3];
        for (int i = 0; i < 3; ++i) {
            // Control registers 5 to 7 hold the translation; the cast reads them as signed, so a
            // negative shift stays negative.
            const double t = int32_t(Lumo_GteCtrlRead(5 + unsigned(i)));
            // 4096 stands for 1.0 in the matrix. Dividing in double keeps the fraction that a
            // 12-bit integer shift would drop, and the 1e-3 tolerance depends on that fraction.
            f[i] = (m.m[i][0] * double(v.vx) + m.m[i][1] * double(v.vy) + m.m[i][2] * double(v.vz)) / 4096.0 + t;
        }
        *z = f[2];
        *x = kOffsetX + f[0] * kDistance / f[2];
        *y = kOffsetY + f[1] * kDistance / f[2];
    }

    // Every corner of every packet drawn: an effect record at the expected
    // place, or (precision off) no record at all.
    void ExpectCorners(const std::vector<Packet>& packets, bool on,
                       const std::function<void(size_t, int, double*, double*)>& expected) {
        // Without this, a routine that drew nothing would pass, since the loop below would have no
        // corner to check.
        ASSERT_FALSE(packets.empty());
        size_t polygon = 0;
        for (const Packet& p : packets) {
            // Draw-mode packets have no corners. They also leave the polygon counter alone, so the
            // number in a failure message counts polygons only.
            if (p.draw_mode()) continue;
            for (int k = 0; k < 4; ++k) {
                float x = 0, y = 0, w = 0;
                // The lookup takes both the place of the corner word in the packet and its value.
                // A result of 2 means an effect record and 0 means none.
                const int kind = Lumo_PgxpLookupVertex(p.xy_at(k), p.xy_word(k), &x, &y, &w);
                if (!on) {
                    EXPECT_EQ(kind, 0) << "packet " << polygon << " corner " << k;
                    continue;
                }
                ASSERT_EQ(kind, 2) << "packet " << polygon << " corner " << k;
                double ex = 0, ey = 0;
                // The callback gets the packet's byte offset rather than its place in the list,
                // because the list follows drawing order while the offset tells which segment was
                // built.
                expected(size_t(OffsetOf(p)), k, &ex, &ey);
                EXPECT_NEAR(x, ex, 1e-3) << "packet " << polygon << " corner " << k;
                EXPECT_NEAR(y, ey, 1e-3) << "packet " << polygon << " corner " << k;
                // The integer corner is the same point in whole pixels (the
                // billboard truncates its half-size and its turn as well).
                EXPECT_NEAR(p.x(k), ex, 3.0);
                EXPECT_NEAR(p.y(k), ey, 3.0);
            }
            ++polygon;
        }
    }

    GteMatrix placement_{};
};

TEST_F(GlowPrecise, EveryRoutinesCornersAreEffectRecordsOnlyWithPrecisionOn) {
    GteShortVector ring[12];
    FieldTexturedChainNode links[3]{};
    for (int i = 0; i < 3; ++i) {
        links[i].visible = 2;
        links[i].brightness = 128;
        // Every link gets its own corners, e.g. link 2 has edgeA (-66, 20, 900), so a corner taken
        // from the wrong link misses its expected place.
        links[i].edgeA = {int16_t(-80 + 7 * i), int16_t(10 * i), int16_t(600 + 150 * i), 0};
        links[i].edgeB = {int16_t(90 - 5 * i), int16_t(-20), int16_t(640 + 150 * i), 0};
    }
    // The quad corners are read when the callback runs, after the draw. The offset is ignored
    // because these routines draw a single polygon.
    auto cell = [](size_t, int k, double* x, double* y) {
        double z;
        Project(g_FieldFxCellQuad[k], x, y, &z);
    };
    for (bool on : {true, false}) {
        for (int routine = 0; routine < 6; ++routine) {
            SCOPED_TRACE(::testing::Message() << "routine " << routine << (on ? " on" : " off"));
            Lumo_PgxpSetActive(on ? 1 : 0);
            // The effect switch stays on in both passes, so the missing records of the second pass
            // are down to the active switch alone.
            Lumo_PgxpSetEffectEnabled(1);
            NewFrame();
            // A fresh copy for each routine: a draw with a nonzero mode writes the moved
            // translation back, and the next routine would otherwise start from it.
            GteMatrix placement = placement_;
            switch (routine) {
            case 0: {
                FieldGlowSprite s{};
                s.depth = 128;
                FieldFx_DrawGlowSprite(&s, &placement, 0);
                ExpectCorners(Read(), on, cell);
                break;
            }
            case 1: {
                FieldShadedQuadColors c{};
                c.brightness = 128;
                FieldFx_DrawShadedQuad(&c, &placement, 1);
                ExpectCorners(Read(), on, cell);
                break;
            }
            case 2: {
                FieldOrientedSprite s{};
                s.position = {-70, 40, 800, 0};
                s.rotation = {300, -800, 1200, 0};
                s.scale = {5000, 3000, 4096, 0};
                s.brightness = 128;
                FieldFx_DrawOrientedSprite(&s);
                ExpectCorners(Read(), on, cell);
                break;
            }
            case 3: {
                FieldBillboard b{};
                b.position = {-70, 40, 800, 0};
                b.angle = 333;
                b.scaleX = 9000, b.scaleY = 5000;
                b.brightness = 128;
                FieldFx_DrawBillboard(&b);
                double cx, cy, w;
                Project(b.position, &cx, &cy, &w);
                // Whole-number division on purpose, to follow the size rule: 2 x 9000 / 4096 gives
                // 4 and 5000 / 4096 gives 1, before any double arithmetic starts.
                const int32_t size_w = (2 * b.scaleX) / 4096, size_h = (1 * b.scaleY) / 4096;
                // The divisor is the distance plus the depth, not the depth alone as in Project.
                // At depth 1024 a size of 4 gives 4 x 16 x 256 / 1280 = 12.8 pixels.
                const double hw = size_w * 16.0 * kDistance / (kDistance + w);
                const double hh = size_h * 16.0 * kDistance / (kDistance + w);
                const double c = rcos(b.angle) / 4096.0, s = rsin(b.angle) / 4096.0;
                ExpectCorners(Read(), on, [&](size_t, int k, double* x, double* y) {
                    // Bit 0 of the corner number picks right over left and bit 1 picks bottom over
                    // top; the offset is then turned about the projected centre.
                    const double dx = (k & 1) ? hw : -hw, dy = (k & 2) ? hh : -hh;
                    *x = cx + dx * c - dy * s;
                    *y = cy + dx * s + dy * c;
                });
                break;
            }
            case 4: {
                FieldRingGeometry g{};
                g.source = ring, g.mode = 6, g.extent0 = 40, g.extent1 = 130, g.intensity = 128;
                // This fills the ring array with 6 outer and then 6 inner points, which both the
                // draw and the callback below read.
                FieldFx_BuildRingGeometry(&g);
                FieldFx_DrawShadedRing(&g, &placement, 0);
                ExpectCorners(Read(), on, [&](size_t offset, int k, double* x, double* y) {
                    // A segment takes 72 bytes, so offset 360 is segment 5, whose next point wraps
                    // to 0 and closes the ring.
                    const int i = int(offset / 72), next = (i + 1) % 6;
                    const int index[4] = {i, next, 6 + i, 6 + next};
                    double z;
                    Project(ring[index[k]], x, y, &z);
                });
                break;
            }
            default: {
                FieldTexturedStrip strip{};
                strip.nodes = links;
                strip.count = 3;
                FieldFx_DrawTexturedStrip(&strip);
                ExpectCorners(Read(), on, [&](size_t offset, int k, double* x, double* y) {
                    // A strip polygon takes 56 bytes and joins link i to link i + 1, so three
                    // links give segments 0 and 1 at offsets 0 and 56.
                    const int i = int(offset / 56);
                    const GteShortVector* v[4] = {&links[i].edgeA, &links[i].edgeB, &links[i + 1].edgeA,
                                                  &links[i + 1].edgeB};
                    double z;
                    Project(*v[k], x, y, &z);
                });
                break;
            }
            }
        }
    }
}

}  // namespace
}  // namespace glowtest
