// Every glow-sprite routine against an independent Python model
// (glow_model.py over the coprocessor model) on random cases: random sprite
// state, camera, placements in both modes, colours that saturate, entries in
// and out of the table, buffers with room, an exact fit or one byte short;
// chains with random tilts, players and random states; collision steps
// around the 100th call. Packets are read back from the ordering table and
// must equal the model's word for word, with the cursor and whatever the
// routine hands back.
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "glow_fixture.h"
#include "packet_raster.h"
#include "platform/render/draw_backend.h"
#include "platform/render/software_rasterizer.h"
#include "scratch_dir.h"

namespace glowtest {
namespace {

using Ints = std::vector<int64_t>;

// Separates the numbers with single spaces and puts none at the ends; an empty list gives an empty
// string. Answers are compared with the model's lines as text, so the spacing is part of the
// match.
std::string Join(const Ints& v) {
    std::ostringstream out;
    for (size_t i = 0; i < v.size(); ++i) out << (i ? " " : "") << v[i];
    return out.str();
}

// Each case runs in one order: Begin sets random state and starts the query, the test appends the
// routine's arguments and calls it, and Record stores query and answer. Check then sends all the
// queries to the model in one go. The model reads numbers by position, so the order of every push
// has to agree with glow_model.py.
class GlowModel : public GlowFixture {
protected:
    // Both ends are included. Every draw advances gen_, so adding or removing one changes all the
    // cases after it in the same test.
    int In(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
    // In gives 0 to 99, so Chance(20) holds for 0 to 19, twenty values in a hundred.
    bool Chance(int percent) { return In(0, 99) < percent; }

    // A whole turn is 4096, so the angles cover a full turn either way. Only the z range is the
    // caller's to choose apart from the reach: near may be negative, which puts frames behind the
    // origin as well.
    GteMatrix RandomFrame(int reach, int near, int far) {
        GteMatrix m{};
        // A braced list is evaluated left to right, so the three draws keep a fixed order; as
        // plain function arguments they would not.
        const GteShortVector angles{int16_t(In(-4096, 4096)), int16_t(In(-4096, 4096)), int16_t(In(-4096, 4096)), 0};
        RotMatrix(&angles, &m);
        m.t[0] = In(-reach, reach);
        m.t[1] = In(-reach, reach);
        m.t[2] = In(near, far);
        return m;
    }
    // Adds twelve numbers: the nine of the rotation row by row, then the three of the translation.
    static void Put(Ints& q, const GteMatrix& m) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) q.push_back(m.m[r][c]);
        for (int c = 0; c < 3; ++c) q.push_back(m.t[c]);
    }

    // Random state and camera, set here and written to the query.
    Ints Begin(const char* routine, int bytes) {
        // Clears what the last case left behind, so that the result depends only on what this
        // query tells the model.
        ResetSpriteState();
        // In a picture the table and cursor carry on, so that all the routines collect in one
        // frame.
        if (!picture_) NewFrame();
        Ints q;
        // A picture keeps to the four presets, whose pages and colour tables lie
        // outside the drawn area.
        const int preset = In(0, picture_ ? 3 : 5), colour = Chance(50) ? 16 : 256, blend = In(0, 7);
        // Nine times in ten a side is 1 to 32; otherwise it is 200 to 300, which straddles 255,
        // the largest texture coordinate a byte holds. Width and height are chosen separately, so
        // long thin cells occur too.
        const int w = Chance(10) ? In(200, 300) : In(1, 32), h = Chance(10) ? In(200, 300) : In(1, 32);
        FieldFx_SetSpriteTexturePreset(uint8_t(preset));
        FieldFx_SetSpriteColorMode(colour);
        FieldFx_SetSpriteBlendMode(uint8_t(blend));
        FieldFx_SetSpriteCellSize(w, h);
        q = {preset, colour, blend, w, h};
        // The condition is the whole of "picture or 30 in 100". A picture keeps the identity view,
        // which its placements at positive z rely on.
        view_ = picture_ || Chance(30) ? Identity() : RandomFrame(500, 0, 1500);
        Put(q, view_);
        int start = 0;
        // Half of the draws, 3 to 5, leave the cursor at 0.
        switch (picture_ ? -1 : In(0, 5)) {
        // An exact fit: for a 56-byte sprite in the 57344-byte buffer the cursor starts at 57288.
        case 0: start = kBufferBytes - bytes; break;
        // One byte short: the same sprite starts at 57289 and finds 55 bytes left.
        case 1: start = kBufferBytes - bytes + 1; break;
        // The range includes the very end of the buffer, where there is no room at all.
        case 2: start = 8 * In(0, kBufferBytes / 8); break;  // packets lie on 8-byte steps
        case -1: start = g_DrawPacketOffset; break;  // one frame: where the last left off
        default: break;
        }
        g_DrawPacketOffset = start;
        // The start closes the common head of a query: five sprite settings, twelve numbers of the
        // view and the cursor, 18 in all. The routine's own arguments follow.
        q.push_back(start);
        kind_ = routine;
        return q;
    }

    // Flattens each packet to its table entry, its byte offset in the buffer, its word count and
    // then its words. The count keeps packets of different lengths apart in the flat list, and the
    // offset catches a right packet at a wrong place.
    Ints Packets() const {
        Ints out;
        for (const Packet& p : Read()) {
            out.push_back(p.entry);
            out.push_back(OffsetOf(p));
            out.push_back(int64_t(p.words.size()));
            for (uint32_t w : p.words) out.push_back(w);
        }
        return out;
    }

    // Uses the routine name that the latest Begin stored, so each Begin has to be followed by its
    // own Record before the next one. Queries and answers share an index.
    void Record(const Ints& query, const Ints& answer) {
        queries_.push_back(kind_ + " " + Join(query));
        answers_.push_back(Join(answer));
    }

    // Asks the model every recorded case and compares; stops after a few
    // differences. `picture` asks it to draw them as one frame as well.
    void Check(const std::string& picture = "") {
        std::vector<std::string> lines;
        std::ostringstream sines;
        // Sends the program's own rsin and rcos for all 4096 angles, as pairs in one line, ahead
        // of everything else.
        sines << "sines";
        for (int a = 0; a < 4096; ++a) sines << ' ' << rsin(a) << ' ' << rcos(a);
        lines.push_back(sines.str());
        if (!picture.empty()) lines.push_back(picture);
        lines.insert(lines.end(), queries_.begin(), queries_.end());
        // The sine line and the picture line get no reply, so there must be exactly one line back
        // for each query. The size check also guards the indexing of model below.
        const std::vector<std::string> model = testcmd::AskModelLines("tests/fieldfx/glow_model.py", lines);
        ASSERT_EQ(model.size(), queries_.size());
        // Picture cases are recorded with empty answers; the caller compares the drawn image
        // instead.
        if (picture_) return;
        int differences = 0;
        for (size_t i = 0; i < answers_.size() && differences < 5; ++i) {
            if (model[i] == answers_[i]) continue;
            ++differences;
            ADD_FAILURE() << "case " << i << ": " << queries_[i] << "\n  program: " << answers_[i]
                          << "\n  model:   " << model[i];
        }
    }

    int Cases() { return vntest::LongRunCases(400, 10000); }

    // While set, Begin keeps the frame, the cursor and the identity view and stays with the first
    // four presets, and Check skips the comparison of answers.
    bool picture_ = false;
    // The seed is fixed and each test gets a new fixture, so a reported case number comes up again
    // on the next run. The distribution's mapping belongs to the standard library, so another
    // library may give other cases.
    std::mt19937 gen_{20261216};
    std::string kind_;
    std::vector<std::string> queries_, answers_;
};

TEST_F(GlowModel, GlowSpritesAndShadedQuadsUnderBothPlacements) {
    for (int n = 0; n < Cases(); ++n) {
        for (bool glow : {true, false}) {
            // The sizes are those of one whole sprite or quad in the buffer. Begin needs them for
            // its exact fit and one-byte-short starts.
            Ints q = Begin(glow ? "glow" : "shaded", glow ? 56 : 48);
            GteMatrix placement = RandomFrame(3000, -500, 6000);
            // Half the cases use mode 0, the others any nonzero byte, so that 1 is not the only
            // nonzero value tried.
            const int mode = Chance(50) ? 0 : In(1, 255);
            // Written before the call, because the routine gets a pointer to this same matrix.
            Put(q, placement);
            q.push_back(mode);
            // One case in five reaches up to 4200, past the table's 4096 entries on either side;
            // the rest stay near the sprite's own depth.
            const int offset = Chance(20) ? In(-4200, 4200) : In(-100, 100);
            if (glow) {
                FieldGlowSprite s{};
                s.r = uint8_t(In(0, 255)), s.g = uint8_t(In(0, 255)), s.b = uint8_t(In(0, 255));
                s.cell = uint8_t(In(0, 255)), s.clut = uint8_t(In(0, 255)), s.flip = uint8_t(In(0, 255));
                s.offset = int16_t(offset), s.depth = uint16_t(Chance(20) ? 128 : In(0, 600));
                // Taken from the fields after their casts, so the model gets the narrowed values
                // the routine reads.
                q.insert(q.end(), {s.r, s.g, s.b, s.cell, s.clut, s.flip, s.offset, s.depth});
                FieldFx_DrawGlowSprite(&s, &placement, uint8_t(mode));
            } else {
                FieldShadedQuadColors c{};
                for (auto& rgb : c.rgb)
                    for (int j = 0; j < 3; ++j) {
                        rgb[j] = uint8_t(In(0, 255));
                        q.push_back(rgb[j]);
                    }
                c.depth = int16_t(offset), c.brightness = int16_t(In(-50, 600));
                q.push_back(c.depth);
                q.push_back(c.brightness);
                FieldFx_DrawShadedQuad(&c, &placement, uint8_t(mode));
            }
            // The translation is read after the call, so a change that the routine makes to the
            // caller's matrix is part of the answer.
            Ints a{g_DrawPacketOffset, placement.t[0], placement.t[1], placement.t[2]};
            const Ints p = Packets();
            a.insert(a.end(), p.begin(), p.end());
            Record(q, a);
        }
    }
    Check();
}

TEST_F(GlowModel, OrientedSpritesAndBillboards) {
    for (int n = 0; n < Cases(); ++n) {
        for (bool oriented : {true, false}) {
            Ints q = Begin(oriented ? "oriented" : "billboard", 56);
            // With the identity view the negative part of the z range lies behind the camera, so
            // such points are tried as well as visible ones.
            const GteShortVector position{int16_t(In(-3000, 3000)), int16_t(In(-3000, 3000)),
                                          int16_t(In(-1000, 8000)), 0};
            q.insert(q.end(), {position.vx, position.vy, position.vz});
            const int depth = Chance(20) ? In(-4200, 4200) : In(-100, 100);
            const int brightness = Chance(20) ? 128 : In(0, 600);
            if (oriented) {
                FieldOrientedSprite s{};
                s.position = position;
                s.rotation = {int16_t(In(-4096, 4096)), int16_t(In(-4096, 4096)), int16_t(In(-4096, 4096)), 0};
                s.scale = {In(0, 8192), In(0, 8192), In(0, 8192), 0};
                for (int j = 0; j < 3; ++j) s.rgb[j] = uint8_t(In(0, 255));
                s.cell = uint8_t(In(0, 255)), s.clut = uint8_t(In(0, 255));
                s.depth = int16_t(depth), s.brightness = uint16_t(brightness);
                q.insert(q.end(), {s.rotation.vx, s.rotation.vy, s.rotation.vz, s.scale.vx, s.scale.vy, s.scale.vz,
                                   s.rgb[0], s.rgb[1], s.rgb[2], s.cell, s.clut, s.depth, s.brightness});
                FieldFx_DrawOrientedSprite(&s);
            } else {
                FieldBillboard b{};
                b.position = position;
                // Zero is chosen on purpose in 30 cases of 100; the plain draw would hit it only
                // once in 8193.
                b.angle = int16_t(Chance(30) ? 0 : In(-4096, 4096));
                // Billboard scales may be negative, unlike those of the oriented sprites above, so
                // mirrored quads are covered.
                b.scaleX = In(-8192, 16384), b.scaleY = In(-8192, 16384);
                for (int j = 0; j < 3; ++j) b.rgb[j] = uint8_t(In(0, 255));
                b.cell = uint8_t(In(0, 255)), b.clut = uint8_t(In(0, 255));
                b.depth = int16_t(depth), b.brightness = uint16_t(brightness);
                q.insert(q.end(), {b.angle, b.scaleX, b.scaleY, b.rgb[0], b.rgb[1], b.rgb[2], b.cell, b.clut, b.depth,
                                   b.brightness});
                FieldFx_DrawBillboard(&b);
            }
            Ints a{g_DrawPacketOffset};
            const Ints p = Packets();
            a.insert(a.end(), p.begin(), p.end());
            Record(q, a);
        }
    }
    Check();
}

TEST_F(GlowModel, RingsWithTheirGeometry) {
    // A ring uses two points for each segment, so 40 is the most the draw of segments below may
    // give.
    GteShortVector points[2 * 40];
    for (int n = 0; n < Cases(); ++n) {
        // One case in ten has no segments, about 18 in 100 have three or four, and the other 72
        // have 1 to 40.
        const int segments = Chance(10) ? 0 : Chance(20) ? In(3, 4) : In(1, 40);
        // Each segment takes 72 bytes, so the largest ring needs 2880. Without segments the exact
        // fit starts at the very end of the buffer.
        Ints q = Begin("ring", 72 * segments);
        GteMatrix placement = RandomFrame(3000, -500, 6000);
        const int mode = Chance(50) ? 0 : In(1, 255);
        Put(q, placement);
        q.push_back(mode);
        FieldRingGeometry ring{};
        ring.source = points;
        // The field called mode holds the number of segments; the placement mode is a separate
        // argument of the draw.
        ring.mode = uint16_t(segments);
        ring.extent0 = uint16_t(In(0, 3000)), ring.extent1 = uint16_t(In(0, 3000));
        ring.color0 = {uint8_t(In(0, 255)), uint8_t(In(0, 255)), uint8_t(In(0, 255))};
        ring.color1 = {uint8_t(In(0, 255)), uint8_t(In(0, 255)), uint8_t(In(0, 255))};
        ring.offset = int16_t(Chance(20) ? In(-4200, 4200) : In(-100, 100));
        ring.intensity = int16_t(In(-50, 600));
        q.insert(q.end(), {segments, ring.extent0, ring.extent1, ring.color0.r, ring.color0.g, ring.color0.b,
                           ring.color1.r, ring.color1.g, ring.color1.b, ring.offset, ring.intensity});
        // Fills points through ring.source, so it has to run before the ring is drawn. The points
        // then go into the answer ahead of the packets, which tells a wrong layout from a wrong
        // drawing.
        EXPECT_EQ(FieldFx_BuildRingGeometry(&ring), segments);
        FieldFx_DrawShadedRing(&ring, &placement, uint8_t(mode));
        Ints a{g_DrawPacketOffset};
        for (int k = 0; k < 2 * segments; ++k) a.insert(a.end(), {points[k].vx, points[k].vy, points[k].vz});
        const Ints p = Packets();
        a.insert(a.end(), p.begin(), p.end());
        Record(q, a);
    }
    Check();
}

TEST_F(GlowModel, TexturedStrips) {
    FieldTexturedChainNode nodes[8];
    for (int n = 0; n < Cases(); ++n) {
        // Counts of -1, 0 and 1 have no pair of links to join and so no quad.
        const int count = Chance(10) ? In(-1, 1) : In(2, 8);
        // A quad joins two neighbouring links, so eight links need 7 x 56 = 392 bytes. Hidden
        // links count too, since the strip takes their bytes without drawing them.
        Ints q = Begin("strip", 56 * (count > 1 ? count - 1 : 0));
        FieldTexturedStrip strip{};
        strip.nodes = nodes;
        strip.count = int16_t(count);
        strip.cell = uint8_t(In(0, 255)), strip.clut = uint8_t(In(0, 255));
        q.insert(q.end(), {count, strip.cell, strip.clut});
        // A negative count must not reach the array, so it is treated as 0 here while the query
        // still carries the original value.
        for (int i = 0; i < (count > 0 ? count : 0); ++i) {
            FieldTexturedChainNode& l = nodes[i];
            l = FieldTexturedChainNode{};
            // Gives 2 in 70 cases of 100, 0 in 15 and any nonzero byte in 15.
            l.visible = uint8_t(Chance(70) ? 2 : Chance(50) ? 0 : In(1, 255));
            l.cellStep = uint8_t(In(0, 255));
            // The scale is 128 to one: a brightness of 160 turns a colour of 40 into 50. At 600 a
            // colour of 200 would come to 937, far over a byte, and negative values try the other
            // end.
            l.brightness = int16_t(In(-50, 600));
            for (int j = 0; j < 3; ++j) l.rgb[j] = uint8_t(In(0, 255));
            l.edgeA = {int16_t(In(-3000, 3000)), int16_t(In(-3000, 3000)), int16_t(In(-1000, 8000)), 0};
            l.edgeB = {int16_t(In(-3000, 3000)), int16_t(In(-3000, 3000)), int16_t(In(-1000, 8000)), 0};
            q.insert(q.end(), {l.visible, l.cellStep, l.brightness, l.rgb[0], l.rgb[1], l.rgb[2], l.edgeA.vx,
                               l.edgeA.vy, l.edgeA.vz, l.edgeB.vx, l.edgeB.vy, l.edgeB.vz});
        }
        FieldFx_DrawTexturedStrip(&strip);
        Ints a{g_DrawPacketOffset};
        const Ints p = Packets();
        a.insert(a.end(), p.begin(), p.end());
        Record(q, a);
    }
    Check();
}

TEST_F(GlowModel, ChainLayoutsAndCollisionSteps) {
    FieldTexturedChainNode links[10];
    for (int n = 0; n < Cases(); ++n) {
        // A chain.
        {
            // Neither routine in this test has its cursor or packets compared, so no bytes are
            // asked for; the usual head still comes first in the query.
            Ints q = Begin("chain", 0);
            FieldChainRecord chain{};
            chain.links = links;
            // The array holds ten links, the most this draw may give; 0 tries an empty chain.
            chain.count = int16_t(In(0, 10));
            chain.depth = int16_t(In(-300, 300));
            chain.length = int16_t(In(0, 200));
            chain.bend = uint8_t(In(0, 255));
            chain.matrix = RandomFrame(2000, -2000, 2000);
            // Drawn into variables first, because the order in which function arguments are
            // evaluated is not fixed.
            const int px = In(-3000, 3000), pz = In(-3000, 3000);
            PlacePlayer(px, pz);
            // Both sides start the console's generator from this seed, so the model can repeat the
            // random bends.
            const uint32_t seed = uint32_t(gen_());
            Lumo_Srand(seed);
            q.insert(q.end(), {chain.bend, chain.count, chain.depth, chain.length, px, pz, int64_t(seed)});
            Put(q, chain.matrix);
            for (int i = 0; i < chain.count; ++i) {
                links[i] = FieldTexturedChainNode{};
                links[i].tiltX = int16_t(In(-4096, 4096));
                links[i].tiltY = int16_t(In(-4096, 4096));
                q.insert(q.end(), {links[i].tiltX, links[i].tiltY});
            }
            FieldFx_BuildParticleChain(&chain);
            // The generator's final state shows whether the routine drew the right number of
            // times: a chain of ten draws eight, one for each link from the third.
            Ints a{chain.bend, Lumo_RandState()};
            for (int i = 0; i < chain.count; ++i) {
                const FieldTexturedChainNode& l = links[i];
                a.insert(a.end(), {l.edgeA.vx, l.edgeA.vy, l.edgeA.vz, l.edgeB.vx, l.edgeB.vy, l.edgeB.vz});
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) a.push_back(l.matrix.m[r][c]);
                a.insert(a.end(), {l.matrix.t[0], l.matrix.t[1], l.matrix.t[2]});
            }
            Record(q, a);
        }
        // A collision step.
        {
            // Uses the same array as the chain above; each link in use is cleared again before it
            // is filled.
            Ints q = Begin("collide", 0);
            FieldTexturedStrip strip{};
            strip.nodes = links;
            strip.count = int16_t(In(0, 8));
            // A call that starts at step 100 is the one that signals, so 98 to 102 lie on both
            // sides of it. Steps 0 to 9 light the links in turn and run past the end of a strip of
            // at most eight.
            strip.collision_step = int16_t(Chance(30) ? In(98, 102) : In(0, 9));
            const int px = In(-800, 800), pz = In(-800, 800);
            PlacePlayer(px, pz);
            const uint32_t seed = uint32_t(gen_());
            Lumo_Srand(seed);
            q.insert(q.end(), {strip.count, strip.collision_step, px, pz, int64_t(seed)});
            Ints cells;
            for (int i = 0; i < strip.count; ++i) {
                FieldTexturedChainNode& l = links[i];
                l = FieldTexturedChainNode{};
                l.visible = uint8_t(Chance(60) ? 2 : 0);
                // A fade takes 12 off a call and stops at 0, as in 30, 18, 6, 0. This range
                // includes links that go out at once and links that stay lit.
                l.brightness = int16_t(In(-20, 60));
                l.cellStep = uint8_t(In(0, 255));
                l.edgeA = {int16_t(In(-1000, 1000)), int16_t(In(-100, 100)), int16_t(In(-1000, 1000)), 0};
                l.edgeB = {int16_t(In(-1000, 1000)), int16_t(In(-100, 100)), int16_t(In(-1000, 1000)), 0};
                // The heights of the edges are left out: the model decides the hit from x and z
                // alone.
                q.insert(q.end(), {l.visible, l.brightness, l.edgeA.vx, l.edgeA.vz, l.edgeB.vx, l.edgeB.vz});
                // Kept aside because the query lists the cell steps together after all the links,
                // not link by link.
                cells.push_back(l.cellStep);
            }
            q.insert(q.end(), cells.begin(), cells.end());
            // Starts at a value that is neither of the two results, 0 and 1, so an output the
            // routine failed to write shows up as a difference.
            int32_t hit = -1;
            const int32_t result = FieldFx_UpdateStripCollision(&strip, nullptr, &hit);
            Ints a{result, hit, strip.collision_step, Lumo_RandState()};
            for (int i = 0; i < strip.count; ++i) a.insert(a.end(), {links[i].visible, links[i].cellStep, links[i].brightness});
            Record(q, a);
        }
    }
    Check();
}

constexpr int kVramW = 1024, kVramH = 512;

// Effect images on the sprites' pages and colour tables in their rows, the
// rest of video memory black.
std::vector<uint16_t> Textures(std::mt19937& gen) {
    std::vector<uint16_t> vram(size_t(kVramW) * kVramH, 0);
    // Covers the texture pages. Page 0x1E, for example, begins at x 896, y 256, inside this block.
    for (int y = 256; y < 512; ++y)
        for (int x = 832; x < 960; ++x) vram[size_t(y) * kVramW + size_t(x)] = uint16_t(gen());
    // Covers the colour tables, such as the one at x 32, y 457.
    for (int y = 440; y < 512; ++y)
        for (int x = 0; x < 512; ++x) vram[size_t(y) * kVramW + size_t(x)] = uint16_t(gen());
    return vram;
}

// One frame of every drawing routine, drawn by the software rasterizer from
// the ordering table, equals the model's packets drawn by the reference
// rasterizer.
TEST_F(GlowModel, PictureOfEveryRoutineEqualsTheReference) {
    // The same pixels go to the model through the file and to the software rasterizer directly, so
    // both pictures start from one image.
    const std::vector<uint16_t> textures = Textures(gen_);
    const testenv::ScratchDir dir("vn-glow-picture");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir / "textures.vram", out = dir / "picture.vram";
    {
        std::FILE* f = std::fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (uint16_t p : textures) {
            // Low byte first whatever the host's order: 0x1234 is written as 34 12.
            const uint8_t b[2] = {uint8_t(p & 0xFF), uint8_t(p >> 8)};
            std::fwrite(b, 1, 2, f);
        }
        // Closing flushes the data, which has to be on disk before Check starts the model.
        std::fclose(f);
    }
    // The one fresh frame of this test; it must come before the first Begin, which no longer
    // clears anything once picture_ is set.
    NewFrame();
    picture_ = true;
    GteShortVector ring_points[2 * 12];
    FieldTexturedChainNode nodes[6];
    // Twenty rounds of six routines give 120 cases. A round takes at most 1360 bytes, 864 of them
    // for a ring of twelve segments, so the whole frame needs no more than 27200 and never fills
    // the buffer.
    for (int n = 0; n < 20; ++n) {
        for (int routine = 0; routine < 6; ++routine) {
            static const char* const kNames[6] = {"glow", "shaded", "oriented", "billboard", "ring", "strip"};
            // The byte count is not used here, as the start is simply the current cursor.
            Ints q = Begin(kNames[routine], 0);
            // Things at 300-3000 in front of a camera that looks down +z.
            const int offset = In(-40, 40);
            if (routine == 0 || routine == 1 || routine == 4) {
                GteMatrix placement = RandomFrame(600, 300, 3000);
                const int mode = Chance(50) ? 0 : 1;
                Put(q, placement);
                q.push_back(mode);
                if (routine == 0) {
                    FieldGlowSprite s{};
                    s.r = uint8_t(In(0, 255)), s.g = uint8_t(In(0, 255)), s.b = uint8_t(In(0, 255));
                    s.cell = uint8_t(In(0, 255)), s.clut = uint8_t(In(0, 255)), s.flip = uint8_t(In(0, 3));
                    s.offset = int16_t(offset), s.depth = uint16_t(In(0, 300));
                    q.insert(q.end(), {s.r, s.g, s.b, s.cell, s.clut, s.flip, s.offset, s.depth});
                    FieldFx_DrawGlowSprite(&s, &placement, uint8_t(mode));
                } else if (routine == 1) {
                    FieldShadedQuadColors c{};
                    for (auto& rgb : c.rgb)
                        for (int j = 0; j < 3; ++j) {
                            rgb[j] = uint8_t(In(0, 255));
                            q.push_back(rgb[j]);
                        }
                    c.depth = int16_t(offset), c.brightness = int16_t(In(0, 300));
                    q.insert(q.end(), {c.depth, c.brightness});
                    FieldFx_DrawShadedQuad(&c, &placement, uint8_t(mode));
                } else {
                    FieldRingGeometry ring{};
                    ring.source = ring_points;
                    // At least three segments, so that the ring encloses an area, and at most the
                    // twelve that ring_points has room for.
                    ring.mode = uint16_t(In(3, 12));
                    ring.extent0 = uint16_t(In(0, 400)), ring.extent1 = uint16_t(In(0, 400));
                    ring.color0 = {uint8_t(In(0, 255)), uint8_t(In(0, 255)), uint8_t(In(0, 255))};
                    ring.color1 = {uint8_t(In(0, 255)), uint8_t(In(0, 255)), uint8_t(In(0, 255))};
                    ring.offset = int16_t(offset), ring.intensity = int16_t(In(0, 300));
                    q.insert(q.end(), {ring.mode, ring.extent0, ring.extent1, ring.color0.r, ring.color0.g,
                                       ring.color0.b, ring.color1.r, ring.color1.g, ring.color1.b, ring.offset,
                                       ring.intensity});
                    // As in the ring test, the points have to be built before they are drawn.
                    FieldFx_BuildRingGeometry(&ring);
                    FieldFx_DrawShadedRing(&ring, &placement, uint8_t(mode));
                }
            } else if (routine == 2 || routine == 3) {
                const GteShortVector at{int16_t(In(-600, 600)), int16_t(In(-500, 500)), int16_t(In(300, 3000)), 0};
                q.insert(q.end(), {at.vx, at.vy, at.vz});
                if (routine == 2) {
                    FieldOrientedSprite s{};
                    s.position = at;
                    s.rotation = {int16_t(In(-4096, 4096)), int16_t(In(-4096, 4096)), int16_t(In(-4096, 4096)), 0};
                    // Starts at 1000 instead of 0, so that no sprite shrinks to nothing and leaves
                    // the picture empty there.
                    s.scale = {In(1000, 8192), In(1000, 8192), In(1000, 8192), 0};
                    for (int j = 0; j < 3; ++j) s.rgb[j] = uint8_t(In(0, 255));
                    s.cell = uint8_t(In(0, 255)), s.clut = uint8_t(In(0, 255));
                    s.depth = int16_t(offset), s.brightness = uint16_t(In(0, 300));
                    q.insert(q.end(), {s.rotation.vx, s.rotation.vy, s.rotation.vz, s.scale.vx, s.scale.vy,
                                       s.scale.vz, s.rgb[0], s.rgb[1], s.rgb[2], s.cell, s.clut, s.depth,
                                       s.brightness});
                    FieldFx_DrawOrientedSprite(&s);
                } else {
                    FieldBillboard b{};
                    b.position = at;
                    b.angle = int16_t(Chance(30) ? 0 : In(-4096, 4096));
                    b.scaleX = In(1000, 12000), b.scaleY = In(1000, 12000);
                    for (int j = 0; j < 3; ++j) b.rgb[j] = uint8_t(In(0, 255));
                    b.cell = uint8_t(In(0, 255)), b.clut = uint8_t(In(0, 255));
                    b.depth = int16_t(offset), b.brightness = uint16_t(In(0, 300));
                    q.insert(q.end(), {b.angle, b.scaleX, b.scaleY, b.rgb[0], b.rgb[1], b.rgb[2], b.cell, b.clut,
                                       b.depth, b.brightness});
                    FieldFx_DrawBillboard(&b);
                }
            } else {
                FieldTexturedStrip strip{};
                strip.nodes = nodes;
                // Two links are the least that give a quad, and six are all that nodes holds.
                strip.count = int16_t(In(2, 6));
                strip.cell = uint8_t(In(0, 255)), strip.clut = uint8_t(In(0, 255));
                q.insert(q.end(), {strip.count, strip.cell, strip.clut});
                // The strip is a walk from this point: each link lies 40 to 90 further along y
                // than the last and up to 80 aside in x and z, so neighbouring quads join into a
                // band.
                int x = In(-400, 400), y = In(-300, 300), z = In(300, 2500);
                for (int i = 0; i < strip.count; ++i) {
                    FieldTexturedChainNode& l = nodes[i];
                    l = FieldTexturedChainNode{};
                    l.visible = uint8_t(Chance(80) ? 2 : 0);
                    // The same 0 to 3 that the collision step gives its links.
                    l.cellStep = uint8_t(In(0, 3));
                    l.brightness = int16_t(In(0, 300));
                    for (int j = 0; j < 3; ++j) l.rgb[j] = uint8_t(In(0, 255));
                    l.edgeA = {int16_t(x - 60), int16_t(y), int16_t(z), 0};
                    l.edgeB = {int16_t(x + 60), int16_t(y + In(-20, 20)), int16_t(z + In(-20, 20)), 0};
                    q.insert(q.end(), {l.visible, l.cellStep, l.brightness, l.rgb[0], l.rgb[1], l.rgb[2], l.edgeA.vx,
                                       l.edgeA.vy, l.edgeA.vz, l.edgeB.vx, l.edgeB.vy, l.edgeB.vz});
                    x += In(-80, 80), y += In(40, 90), z += In(-80, 80);
                }
                FieldFx_DrawTexturedStrip(&strip);
            }
            // The query is still needed, since the model draws its picture from it, but there is
            // no answer to compare.
            Record(q, {});
        }
    }
    const std::vector<Packet> packets = Read();
    EXPECT_GT(packets.size(), 150u) << "most of the frame is drawn";
    // Has to run before the output file is read, because the model writes that file while it
    // answers.
    Check("picture " + in + " " + out);

    // The frame through the software rasterizer, as the graphics queue
    // hands it over: draw-mode words set the page, the rest are drawn.
    const std::vector<uint16_t> got = packetraster::Rasterize(packets, textures, 511, 255);

    const std::vector<uint16_t> want = packetraster::ReadVramFile(out);
    // Stops the test on a picture of another size, before the comparison and the indexing below
    // rely on equal lengths.
    ASSERT_EQ(want.size(), textures.size());
    const packetraster::VramDiff d = packetraster::CompareVram(got, want, &textures);
    // The streamed values are evaluated only when the check fails, so d.first is used only if some
    // pixel differs.
    EXPECT_EQ(d.differ, 0u) << d.Where() << ": " << std::hex << got[d.first] << " instead of " << want[d.first];
    // Two untouched images would also agree, so the check above needs this one beside it.
    EXPECT_GT(d.drawn, 20000u) << "the picture is not empty";
}

}  // namespace
}  // namespace glowtest
