// Rotated quads and triangles, textured ribbons, shape quads and pulled
// sprites against an independent model (shapes_model.py) on random cases:
// random cameras and screens, depth cues of 0 (MAC0 0), ordering entries
// driven to 0, 4095 and 4096, null colours, every blend, ribbons that turn
// back on themselves, pulls, both palettes and the alternate sheet, and
// packet cursors at an exact fit and one byte short.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "shapes_fixture.h"

namespace shapestest {
namespace {

// Builds random draw calls, writes each one as a line of text for the Python model, and compares
// the frame the routine drew with the model's answer. A case picks a view and arguments, settles
// the depth where it matters, begins the real frame, writes its question and only then draws,
// because the question records the packet cursor before the draw moves it. Run collects questions
// and frames in step and asks the model once for the whole batch. The cases share the random
// generator and g_FieldFxSpriteParams.
constexpr const char* kModel = "tests/fieldfx/shapes_model.py";
constexpr int32_t kModes[] = {0, 1, 2, 3, 255};

class ShapesModel : public ShapesFixture {
protected:
    int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    bool Chance(int percent) { return In(0, 99) < percent; }

    // A colour, or none in one case of six.
    const RenderColor* Colour(RenderColor* storage) {
        if (In(0, 5) == 0) return nullptr;
        *storage = {uint8_t(In(0, 255)), uint8_t(In(0, 255)), uint8_t(In(0, 255))};
        return storage;
    }
    int Intensity() { return Chance(85) ? In(0, 128) : In(129, 255); }
    int Mode() { return kModes[In(0, 4)]; }
    GteShortVector Point(int reach) {
        return {int16_t(In(-reach, reach)), int16_t(In(-reach, reach)), int16_t(In(-reach, reach)), 0};
    }
    // Angles span a full turn of 4096 either way. The flags land in the fourth member, pad, which
    // ShapeQuads compares with 1 to choose the placement's compose argument.
    GteRotation Turn(int flags) {
        return {int16_t(In(-4096, 4096)), int16_t(In(-4096, 4096)), int16_t(In(-4096, 4096)), int16_t(flags)};
    }

    // Where the packet cursor starts: mostly 0; now and then so that the
    // routine's whole budget fits exactly, or misses by one byte.
    int32_t Offset(int32_t budget) {
        // Twenty outcomes: with a 57344-byte buffer and a budget of 64, pick 0 starts at 57280
        // with 64 bytes left, pick 1 at 57281 with 63 left, and pick 2 at a multiple of 8 that may
        // be the buffer's very end. The other 17 start at 0.
        const int pick = In(0, 19);
        if (pick == 0) return kBufferBytes - budget;
        if (pick == 1) return kBufferBytes - budget + 1;
        if (pick == 2) return In(0, kBufferBytes / 8) * 8;
        return 0;
    }

    // A single-packet routine's depth that puts its packet at entry 0, 4095
    // or 4096 (or one below 0), learnt from a scratch frame at depth 0; a
    // random small depth otherwise.
    void Depth(const std::function<void()>& draw) {
        if (!Chance(25)) {
            g_FieldFxSpriteParams.depth = int16_t(In(-40, 40));
            return;
        }
        // The scratch draw runs at depth 0 so that the entry it finds can serve as the base for
        // the subtraction below. It leaves packets and a moved cursor behind, so the caller must
        // call Begin again.
        g_FieldFxSpriteParams.depth = 0;
        Begin(0);
        draw();
        // Stays -1 when the scratch frame holds no shape packet, and the depth then remains 0.
        // Draw-mode packets are passed over because the shape's own entry is the one to steer.
        int entry = -1;
        for (const packetdecode::Packet& p : Packets())
            if (!p.draw_mode()) entry = p.entry;
        // A larger depth lowers the entry by the same amount. If the scratch packet sat at entry
        // 300, target 4095 gives depth 300 - 4095 = -3795, and target -1 gives 301, one below the
        // table's start.
        const int targets[] = {0, 4095, 4096, -1};
        if (entry >= 0) g_FieldFxSpriteParams.depth = int16_t(entry - targets[In(0, 3)]);
    }

    // Runs `cases` cases: each sets its state, returns the model's question
    // and draws; the frames must equal the model's answers.
    void Run(int cases, const std::function<std::string()>& one) {
        std::vector<std::string> queries, got;
        for (int n = 0; n < cases; ++n) {
            queries.push_back(one());
            got.push_back(Answer());
            ASSERT_TRUE(GuardsIntact()) << queries.back();
        }
        const std::vector<std::string> want = testcmd::AskModelLines(kModel, queries);
        ASSERT_EQ(want.size(), queries.size());
        int failures = 0, drawn = 0;
        // Five mismatches end the comparison, which keeps a broken routine from flooding the log.
        // The count in drawn then covers just the frames looked at, so the check after the loop
        // can fail too.
        for (size_t n = 0; n < queries.size() && failures < 5; ++n) {
            drawn += got[n].find(';') != std::string::npos;
            if (got[n] != want[n]) {
                ++failures;
                ADD_FAILURE() << queries[n] << "\n  got  " << got[n] << "\n  want " << want[n];
            }
        }
        // The cases draw something most of the time.
        EXPECT_GT(drawn, cases / 3);
    }

    // The seed is fixed and each test gets a new fixture, so failures repeat. Adding or moving a
    // random pick changes the later cases of that test.
    std::mt19937 gen_{56};
};

TEST_F(ShapesModel, RotatedQuads) {
    Run(vntest::LongRunCases(400, 10000), [&] {
        RandomView(gen_);
        const GteShortVector at = Point(300);
        const GteRotation turn = Turn(In(0, 2));
        const GteRotation* rotation = Chance(10) ? nullptr : &turn;
        const int length = In(-50, 400), width = In(0, 400), u = In(0, 255), v = In(0, 255);
        const int tw = In(1, 64), th = In(1, 64), clut = In(0, 0xFFFF), intensity = Intensity(), mode = Mode();
        RenderColor s0, s1;
        const RenderColor* c0 = Colour(&s0);
        const RenderColor* c1 = Colour(&s1);
        g_FieldFxSpriteParams.tpage = uint16_t(In(0, 0xFFFF));
        const auto draw = [&] {
            FieldFx_DrawRotatedQuad(&at, rotation, length, width, u, v, tw, th, clut, c0, c1, intensity, mode);
        };
        Depth(draw);
        Begin(Offset(64));
        std::ostringstream q;
        // PlacedFields runs the shared placement and reads the matrix back from the coprocessor,
        // so the model receives the finished matrix and does not need the angles.
        q << "quad " << GteFields() << ' ' << PlacedFields(&at, rotation, nullptr, true) << " length=" << length
          << " width=" << width << " u=" << u << " v=" << v << " tw=" << tw << " th=" << th << " clut=" << clut
          << " c0=" << ColourField(c0) << " c1=" << ColourField(c1) << " intensity=" << intensity << " mode=" << mode
          << " tpage=" << g_FieldFxSpriteParams.tpage;
        draw();
        return q.str();
    });
}

TEST_F(ShapesModel, RotatedTriangles) {
    Run(vntest::LongRunCases(400, 10000), [&] {
        RandomView(gen_);
        const GteShortVector at = Point(300);
        const GteRotation turn = Turn(In(0, 2));
        const GteRotation* rotation = Chance(10) ? nullptr : &turn;
        const int length = In(-50, 400), width = In(0, 400), intensity = Intensity(), mode = Mode();
        RenderColor s0, s1, s2;
        const RenderColor* c0 = Colour(&s0);
        const RenderColor* c1 = Colour(&s1);
        const RenderColor* c2 = Colour(&s2);
        const auto draw = [&] {
            FieldFx_DrawRotatedTriangle(&at, rotation, length, width, c0, c1, c2, intensity, mode);
        };
        Depth(draw);
        // The blend's draw-mode packet is taken when linked: room for the
        // triangle alone, or for both exactly.
        const int32_t offset = Offset(40);
        // Chance is asked only when the usual offset came out 0. Starting at 57344 - 64 = 57280
        // leaves 40 bytes for the triangle and 24 for the draw-mode packet.
        Begin(offset == 0 && Chance(5) ? kBufferBytes - 64 : offset);
        std::ostringstream q;
        q << "tri " << GteFields() << ' ' << PlacedFields(&at, rotation, nullptr, true) << " length=" << length
          << " width=" << width << " c0=" << ColourField(c0) << " c1=" << ColourField(c1)
          << " c2=" << ColourField(c2) << " intensity=" << intensity << " mode=" << mode;
        draw();
        return q.str();
    });
}

TEST_F(ShapesModel, TexturedRibbons) {
    Run(vntest::LongRunCases(120, 3000), [&] {
        RandomView(gen_);
        // A walk of points; now and then one turns straight back, or stays.
        const int count = Chance(5) ? In(-2, 0) : In(1, 10);
        // A ribbon of count segments needs count + 1 points, 11 for a count of 10. Counts of zero
        // or less still get one, so points[0] exists.
        std::vector<GteShortVector> points(size_t(count > 0 ? count + 1 : 1));
        points[0] = Point(300);
        for (size_t k = 1; k < points.size(); ++k) {
            GteShortVector step = Point(200);
            // Undoes the last move in x and holds y and z: after going from x 100 to 150 the step
            // is -50, back to 100. At k = 1 there is no earlier move, so the index falls back to 0
            // and the step is zero.
            if (Chance(10)) step = {int16_t(-(points[k - 1].vx - points[k > 1 ? k - 2 : 0].vx)), 0, 0, 0};
            if (Chance(5)) step = {0, 0, 0, 0};
            // No step exceeds 200 on an axis, so ten steps from a start within 300 reach at most
            // 2300 and fit in int16_t.
            points[k] = {int16_t(points[k - 1].vx + step.vx), int16_t(points[k - 1].vy + step.vy),
                         int16_t(points[k - 1].vz + step.vz), 0};
        }
        const int width = In(0, 300), u = In(0, 255), v = In(0, 255), du = In(-255, 255), height = In(0, 64);
        const int tpage = In(0, 0xFFFF), clut = In(0, 0xFFFF), scale = Intensity(), mode = Mode();
        RenderColor s0{uint8_t(In(0, 255)), uint8_t(In(0, 255)), uint8_t(In(0, 255))};
        RenderColor s1{uint8_t(In(0, 255)), uint8_t(In(0, 255)), uint8_t(In(0, 255))};
        // Depths that cut some ribbons short.
        g_FieldFxSpriteParams.depth = int16_t(Chance(20) ? In(-4000, 4000) : In(-40, 40));
        // The budget is 64 bytes a segment, 320 for a count of 5. A count of zero or less is
        // budgeted as one segment.
        Begin(Offset(64 * (count > 0 ? count : 1)));
        std::ostringstream q;
        q << "ribbon " << GteFields() << ' ' << CameraFields() << " count=" << count << " width=" << width
          << " u=" << u << " v=" << v << " du=" << du << " height=" << height << " tpage=" << tpage
          << " clut=" << clut << " scale=" << scale << " c0=" << ColourField(&s0) << " c1=" << ColourField(&s1)
          << " mode=" << mode << " points=";
        for (size_t k = 0; k < points.size(); ++k)
            q << (k ? "," : "") << points[k].vx << ',' << points[k].vy << ',' << points[k].vz;
        FieldFx_DrawTexturedRibbon(points.data(), int16_t(count), width, u, v, du, height, tpage, clut, scale, &s0,
                                   &s1, mode);
        return q.str();
    });
}

TEST_F(ShapesModel, ShapeQuads) {
    Run(vntest::LongRunCases(400, 10000), [&] {
        RandomView(gen_);
        RenderEffectParameters& p = g_FieldFxSpriteParams;
        p.parameter0A = uint16_t(Chance(8) ? (Chance(50) ? In(6, 9) : 0xFFFF) : In(0, 5));
        p.palette = uint16_t(Chance(40) ? 4 : In(0, 7));
        p.parameter06 = uint16_t(Chance(50) ? 0 : In(1, 3));
        p.tpage = uint16_t(In(0, 0xFFFF));
        const int sizes[] = {16, 32, 48, 64};
        // Extents are mostly multiples of 16 because the scale below divides by 16 in whole
        // numbers: 40 gives 2, and 15 gives 0, which flattens that axis.
        p.extent_x = uint16_t(Chance(80) ? sizes[In(0, 3)] : In(1, 80));
        p.extent_y = uint16_t(Chance(80) ? sizes[In(0, 3)] : In(1, 80));
        p.depth = int16_t(Chance(10) ? In(-4200, 4200) : In(-40, 40));
        g_FieldFxAltPaletteFlag = Chance(50) ? 1 : 0;
        const GteShortVector at = Point(300);
        const GteRotation turn = Turn(In(0, 3));
        const GteRotation* rotation = Chance(15) ? nullptr : &turn;
        const int sx = In(256, 8192), sy = In(256, 8192), texture = In(0, 255), clut = In(0, 0xFFFF);
        const int page = Mode(), intensity = Intensity();
        RenderColor s;
        const RenderColor* colour = Colour(&s);
        const int quads = p.parameter0A < 6 ? g_FieldFxStripPacketCounts[p.parameter0A] : 1;
        Begin(Offset(56 * quads));
        std::ostringstream q;
        const GteVector scale{sx * (p.extent_x / 16), sy * (p.extent_y / 16), 4096, 0};
        // With no rotation the compose argument is false, and the null test comes first so that
        // pad is not read through a null pointer.
        q << "shapes " << GteFields() << ' '
          << PlacedFields(&at, rotation, &scale, rotation != nullptr && rotation->pad == 1)
          << " shape=" << int(int16_t(p.parameter0A)) << " texture=" << texture << " clut=" << clut
          << " page=" << page << " intensity=" << intensity << " color=" << ColourField(colour)
          << " p06=" << p.parameter06 << " palette=" << p.palette << " tpage=" << p.tpage << " ex=" << p.extent_x
          << " ey=" << p.extent_y << " alt=" << g_FieldFxAltPaletteFlag;
        FieldFx_DrawShapeQuads(&at, rotation, sx, sy, texture, clut, page, intensity, colour);
        return q.str();
    });
}

TEST_F(ShapesModel, PulledSprites) {
    Run(vntest::LongRunCases(400, 10000), [&] {
        RandomView(gen_);
        RenderEffectParameters& p = g_FieldFxSpriteParams;
        p.parameter06 = uint16_t(Chance(50) ? 0 : 1);
        // Neither the palette nor the alternate flag goes into the question, so a frame that
        // changed with either one could not keep matching the model.
        p.palette = uint16_t(Chance(50) ? 4 : In(0, 5));
        g_FieldFxAltPaletteFlag = 1;  // the alternate sheet is no business of this sprite
        p.tpage = uint16_t(In(0, 0xFFFF));
        p.extent_x = uint16_t(In(1, 80));
        p.extent_y = uint16_t(In(1, 80));
        const GteShortVector at = Point(300);
        const int sx = In(0, 16384), sy = In(0, 16384), texture = In(0, 255), clut = In(0, 0xFFFF);
        const int page = Mode(), intensity = Intensity();
        // Half the cases do not pull at all, a third pull by 1 to 2047 and a sixth by exactly
        // 2048.
        const int pick = In(0, 5);
        const int pull = pick == 0 ? 2048 : pick <= 2 ? In(1, 2047) : 0;
        RenderColor s;
        const RenderColor* colour = Colour(&s);
        const auto draw = [&] {
            FieldFx_DrawPulledSprite(&at, sx, sy, texture, clut, page, intensity, colour, pull);
        };
        Depth(draw);
        Begin(Offset(56));
        std::ostringstream q;
        q << "pulled " << GteFields() << ' ' << CameraFields() << " pos=" << at.vx << ',' << at.vy << ',' << at.vz
          << " sx=" << sx << " sy=" << sy << " texture=" << texture << " clut=" << clut << " page=" << page
          << " intensity=" << intensity << " color=" << ColourField(colour) << " pull=" << pull
          << " p06=" << p.parameter06 << " tpage=" << p.tpage << " ex=" << p.extent_x << " ey=" << p.extent_y;
        draw();
        return q.str();
    });
}

}  // namespace
}  // namespace shapestest
