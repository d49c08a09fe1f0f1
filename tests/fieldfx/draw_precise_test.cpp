// Precise effect corners: with effect precision on, every corner of a glow
// line, trail, ring band and star fan carries a float position within 1e-3
// pixel of the double computation, recorded as an effect vertex; with effect
// precision off the renderer finds none of them.
#include <cmath>
#include <vector>

#include "draw_fixture.h"

namespace drawtest {
namespace {

using packetdecode::Packet;

// Tight enough to tell a float position from a whole-pixel one, which can be off by half a pixel,
// yet well above float rounding at screen-sized coordinates.
constexpr double kTolerance = 1e-3;

// Rotation elements keep their fixed-point scale, 4096 for one; Project divides it out.
struct Transform {
    double m[3][3];
    double t[3];
};

// The geometry unit's rotation and translation as they are now.
Transform Loaded() {
    Transform out{};
    int16_t e[9];
    // Registers 0 to 3 hold two elements each, low half first, so register 1 gives e[2] and e[3];
    // the ninth is alone in register 4. The int16_t casts restore the sign: 0xF000 is -4096.
    for (int k = 0; k < 4; ++k) {
        const uint32_t w = Lumo_GteCtrlRead(unsigned(k));
        e[2 * k] = int16_t(w & 0xFFFF);
        e[2 * k + 1] = int16_t(w >> 16);
    }
    e[8] = int16_t(Lumo_GteCtrlRead(4) & 0xFFFF);
    for (int i = 0; i < 9; ++i) out.m[i / 3][i % 3] = e[i];
    // The cast to int32_t comes before the conversion to double; otherwise a translation of -1
    // would become 4294967295.
    for (int i = 0; i < 3; ++i) out.t[i] = int32_t(Lumo_GteCtrlRead(unsigned(5 + i)));
    return out;
}

Transform Of(const MATRIX& m) {
    Transform out{};
    for (int i = 0; i < 9; ++i) out.m[i / 3][i % 3] = m.m[i / 3][i % 3];
    for (int i = 0; i < 3; ++i) out.t[i] = m.t[i];
    return out;
}

struct Screen {
    double x, y;
};

// Rotates, translates and divides by depth in double, with no rounding. With an identity matrix,
// (100, 0, 1000) lands at x = 160 + 100 * 256 / 1000 = 185.6, y = 120. The transformed depth must
// not be 0.
Screen Project(const Transform& f, double x, double y, double z) {
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = (f.m[i][0] * x + f.m[i][1] * y + f.m[i][2] * z) / 4096.0 + f.t[i];
    return {kOffsetX + v[0] * kDistance / v[2], kOffsetY + v[1] * kDistance / v[2]};
}

class DrawPrecise : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        Lumo_PgxpSetActive(1);
        Lumo_PgxpSetEffectEnabled(1);
        NewFrame();
    }

    // Corner k of `p` is an effect record at `want`.
    void ExpectCorner(const Packet& p, int k, Screen want) {
        float x = 0, y = 0, w = 0;
        // A result of 2 means an effect record and 0 means none. The ASSERT leaves only this
        // helper, so a missing record skips the two position checks but not the caller's other
        // corners.
        ASSERT_EQ(Lumo_PgxpLookupVertex(p.xy_at(k), p.xy_word(k), &x, &y, &w), 2) << "corner " << k;
        EXPECT_NEAR(x, want.x, kTolerance) << "corner " << k;
        EXPECT_NEAR(y, want.y, kTolerance) << "corner " << k;
    }

    // No corner of any packet is found by the renderer.
    void ExpectNoCorners(const std::vector<Packet>& packets) {
        for (const Packet& p : packets) {
            if (p.draw_mode()) continue;
            for (int k = 0; k < p.vertices(); ++k) {
                float x, y, w;
                EXPECT_EQ(Lumo_PgxpLookupVertex(p.xy_at(k), p.xy_word(k), &x, &y, &w), 0) << std::hex << p.code();
            }
        }
    }

    // Draws once with effect precision on (checked by `check`), then with it
    // off and precision inactive (no corner found either way).
    template <typename Draw, typename Check>
    void Both(Draw draw, Check check) {
        // `draw` runs twice, so it has to set up anything it changes itself; `check` sees only the
        // first run.
        NewFrame();
        draw();
        const std::vector<Packet> on = Read();
        ASSERT_FALSE(on.empty());
        check(on);
        // The packets and their records stay as they were; only the switch changes, and the lookup
        // must now find nothing.
        Lumo_PgxpSetEffectEnabled(0);
        ExpectNoCorners(on);
        Lumo_PgxpSetEffectEnabled(1);
        Lumo_PgxpSetActive(0);
        NewFrame();
        draw();
        // Switched on again before the lookup, so that a miss shows nothing was recorded during
        // the draw, not that lookups were off.
        Lumo_PgxpSetActive(1);
        ExpectNoCorners(Read());
    }
};

TEST_F(DrawPrecise, RingCornersLieOnTheTrueCircle) {
    const GteShortVector at{30, -20, 900, 0};
    const struct {
        bool composed;
        int16_t pitch, yaw, roll;
        int32_t sx, sy;
        int segments;
    } cases[] = {{false, 0, 0, 0, 4096, 4096, 24}, {false, 300, -200, 700, 6000, 3000, 7}, {true, 900, 100, -50, 4096, 5000, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segments);
        view_ = Identity();
        const SVECTOR look{120, -80, 40, 0};
        RotMatrixYXZ(&look, &view_);
        view_.t[2] = 200;
        const GteRotation turn{c.pitch, c.yaw, c.roll, int16_t(c.composed ? 1 : 0)};
        const int inner = 60, outer = 150;
        Transform placed{};
        Both(
            [&] {
                FieldFx_DrawRingBand(&at, inner, outer, c.segments, &turn, c.sx, c.sy, &kWhite, &kBlue, 128, 255);
                // Read right after the draw, while the geometry unit still holds the ring's
                // placement.
                placed = Loaded();
            },
            [&](const std::vector<Packet>& quads) {
                ASSERT_EQ(quads.size(), size_t(c.segments));
                for (const Packet& q : quads) {
                    // Packets come in drawing order, so the segment is found from the address:
                    // quads are 48 bytes each from the buffer's start, and offset 96 is segment 2.
                    const int i = int((q.at - buffers_[0].data()) / 48);
                    // The angles are exact, not rounded to 4096ths of a turn: a seventh of a turn
                    // is 585.14 units. Segment 2 of 24 spans 30 to 45 degrees.
                    const double t0 = 2 * M_PI * i / c.segments, t1 = 2 * M_PI * (i + 1) / c.segments;
                    ExpectCorner(q, 0, Project(placed, outer * std::cos(t0), outer * std::sin(t0), 0));
                    ExpectCorner(q, 1, Project(placed, outer * std::cos(t1), outer * std::sin(t1), 0));
                    ExpectCorner(q, 2, Project(placed, inner * std::cos(t0), inner * std::sin(t0), 0));
                    ExpectCorner(q, 3, Project(placed, inner * std::cos(t1), inner * std::sin(t1), 0));
                }
            });
    }
}

TEST_F(DrawPrecise, StarFanCornersAreTheProjectedRimPoints) {
    const GteShortVector at{-40, 10, 800, 0};
    Transform placed{};
    const int segments = 10, width = 160, height = 70;
    Both(
        [&] {
            FieldFx_DrawStarFan(&at, width, height, segments, nullptr, 4096, 4096, &kWhite, &kBlue, 128, 1);
            placed = Loaded();
        },
        [&](const std::vector<Packet>& packets) {
            int triangles = 0;
            for (const Packet& p : packets) {
                if (p.draw_mode()) continue;
                const int i = int((p.at - buffers_[0].data()) / 40);
                auto rim = [&](int k) {
                    // Unlike the ring, the fan's rim uses whole-number angles and points. Even k
                    // lie at `width`, odd at `height`: k = 3 gives radius 70 at angle 12288 / 10 =
                    // 1228. With 10 segments, k = 10 is a full turn at `width` again, which closes
                    // the fan on k = 0.
                    const int r = k % 2 == 0 ? width : height, a = k * 4096 / segments;
                    return Project(placed, std::trunc(r * rcos(a) / 4096.0), std::trunc(r * rsin(a) / 4096.0), 0);
                };
                ExpectCorner(p, 0, Project(placed, 0, 0, 0));
                ExpectCorner(p, 1, rim(i));
                ExpectCorner(p, 2, rim(i + 1));
                ++triangles;
            }
            // Draw-mode packets are skipped above, so the triangles are counted apart to show that
            // none is missing.
            EXPECT_EQ(triangles, segments);
        });
}

TEST_F(DrawPrecise, GlowCornersFollowTheFloatLine) {
    MATRIX current = Identity();
    const SVECTOR turn{-60, 200, 30, 0};
    RotMatrixYXZ(&turn, &current);
    current.t[0] = 13;
    current.t[2] = 300;
    // A long slanted line, one whose ends fall less than a pixel apart on screen, so that its
    // direction exists only in the float positions, and one running right to left.
    const struct {
        GteShortVector from, to;
    } cases[] = {{{-300, -50, 900, 0}, {250, 120, 1300, 0}}, {{10, 10, 700, 0}, {12, 11, 700, 0}},
                 {{100, 0, 1000, 0}, {-100, 0, 1000, 0}}};
    for (const auto& c : cases) {
        SetCurrent(current);
        const Transform f = Of(current);
        Both([&] { FieldFx_DrawGlowLine(&c.from, &c.to, &kWhite, &kBlue, 128, 128, 0); },
             [&](const std::vector<Packet>& p) {
                 ASSERT_EQ(p.size(), 3u);
                 const Screen a = Project(f, c.from.vx, c.from.vy, c.from.vz);
                 const Screen b = Project(f, c.to.vx, c.to.vy, c.to.vz);
                 ExpectCorner(p[2], 0, a);
                 ExpectCorner(p[2], 1, b);
                 const double dx = b.x - a.x, dy = b.y - a.y, n = std::hypot(dx, dy);
                 const double ux = dx / n, uy = dy / n;
                 // The quad reaches 16 pixels past both ends and 8 to either side. For a line from
                 // (100, 100) to (200, 100) its corners are (84, 108), (84, 92), (216, 108) and
                 // (216, 92).
                 ExpectCorner(p[0], 0, {a.x - 16 * ux - 8 * uy, a.y - 16 * uy + 8 * ux});
                 ExpectCorner(p[0], 1, {a.x - 16 * ux + 8 * uy, a.y - 16 * uy - 8 * ux});
                 ExpectCorner(p[0], 2, {b.x + 16 * ux - 8 * uy, b.y + 16 * uy + 8 * ux});
                 ExpectCorner(p[0], 3, {b.x + 16 * ux + 8 * uy, b.y + 16 * uy - 8 * ux});
             });
    }
}

TEST_F(DrawPrecise, TrailCornersAreTheProjectedPairs) {
    view_ = Identity();
    const SVECTOR look{40, -300, 0, 0};
    RotMatrixYXZ(&look, &view_);
    view_.t[2] = 400;
    std::vector<FieldTrailPair> history;
    const GteShortVector head{-60, -30, 700, 0}, tail{-60, 30, 700, 0};
    Both(
        [&] {
            // Filled anew for each of the two draws; the check then compares with the pairs as the
            // call left them. Four pairs make three quads, since quad i spans pairs i and i + 1.
            history.assign(4, FieldTrailPair{});
            for (int i = 0; i < 4; ++i) {
                history[size_t(i)].head = {int16_t(-40 + 25 * i), -30, int16_t(720 + 15 * i), 1};
                history[size_t(i)].tail = {int16_t(-40 + 25 * i), 30, int16_t(720 + 15 * i), 1};
            }
            FieldFx_DrawHistoryTrail(&head, &tail, 3, &kWhite, &kBlue, 100, history.data(), 255);
        },
        [&](const std::vector<Packet>& quads) {
            ASSERT_EQ(quads.size(), 3u);
            // Trail points go through the camera matrix alone, so no current matrix is set here.
            const Transform f = Of(view_);
            auto at = [&](const GteShortVector& v) { return Project(f, v.vx, v.vy, v.vz); };
            for (const Packet& q : quads) {
                const size_t i = size_t((q.at - buffers_[0].data()) / 48);
                ExpectCorner(q, 0, at(history[i].head));
                ExpectCorner(q, 1, at(history[i].tail));
                ExpectCorner(q, 2, at(history[i + 1].head));
                ExpectCorner(q, 3, at(history[i + 1].tail));
            }
        });
}

}  // namespace
}  // namespace drawtest
