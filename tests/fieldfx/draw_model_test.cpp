// Every point, line, trail, ring, fan and tint call on random geometry,
// colours, blends, depths and packet offsets against an independent model of
// the packets it must leave: codes, colours, screen words, page words,
// ordering entries and the packet cursor after it.
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "long_runs.h"
#include "model_query.h"

namespace drawtest {
namespace {

// Each test builds two parallel lists, one text query per call for the model and one text answer
// read back from the packets the call linked, and Compare matches them by index. A query is
// written before its call, because the call moves the packet cursor it records and may change the
// geometry unit's registers. RandomFrame sets up the state shared by both sides: cursor,
// projection, depth cue, sprite depth, page entry and matrix. Where a routine loads its own
// matrix, the test gives the model that matrix and leaves an unrelated one current.
class DrawModel : public DrawFixture {
protected:
    // The seed is fixed and a test gets its own fixture, so its cases repeat from run to run. An
    // added or removed draw shifts the cases after it.
    std::mt19937 rng_{0x5EED56u};

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int percent) { return Uniform(0, 99) < percent; }

    // The components go to the model even when null is set. get() points into this object, which
    // must outlive the call that uses it.
    struct Colour {
        bool null;
        RenderColor c;
        const RenderColor* get() const { return null ? nullptr : &c; }
    };
    Colour RandomColour() {
        return {Chance(15), RenderColor{uint8_t(Uniform(0, 255)), uint8_t(Uniform(0, 255)), uint8_t(Uniform(0, 255))}};
    }
    // 255 links the packet opaque, with no draw-mode packet; the other four values blend.
    int RandomMode() {
        static const int kModes[] = {0, 1, 2, 3, 255};
        return kModes[Uniform(0, 4)];
    }
    GteShortVector RandomPoint(int reach = 3000) {
        return {int16_t(Uniform(-reach, reach)), int16_t(Uniform(-reach, reach)), int16_t(Uniform(-reach, reach)), 0};
    }
    // 4096 is a full turn, so the angles cover one turn either way. The z translation reaches
    // 24000, or entry 6000 at SZ / 4, well past the last entry 4095, and one in ten lies at or
    // behind the eye, so some shapes get dropped.
    MATRIX RandomMatrix() {
        MATRIX m = Identity();
        const SVECTOR turn{int16_t(Uniform(-4096, 4096)), int16_t(Uniform(-4096, 4096)), int16_t(Uniform(-4096, 4096)), 0};
        RotMatrixYXZ(&turn, &m);
        m.t[0] = Uniform(-2000, 2000);
        m.t[1] = Uniform(-2000, 2000);
        m.t[2] = Chance(10) ? Uniform(-3000, 0) : Uniform(0, 24000);
        return m;
    }
    // A random frame: screen, depth cue (sometimes none, so MAC0 is 0), the
    // sprite depth, the packet cursor (sometimes close to the end).
    void RandomFrame(int budget) {
        // A quarter of the frames start within 32 bytes of an exact fit for the budget: with 48
        // the cursor lies 80 to 16 bytes before the end. Steps of 8 keep the packets aligned.
        NewFrame(Chance(25) ? kBufferBytes - budget - 8 * Uniform(-4, 4) : 8 * Uniform(0, 500));
        SetGeomOffset(Chance(50) ? kOffsetX : Uniform(-200, 500), Chance(50) ? kOffsetY : Uniform(-200, 400));
        SetGeomScreen(Uniform(64, 1024));
        if (Chance(20)) {
            // With both depth cue registers at 0, MAC0 is 0 at every depth.
            Lumo_GteCtrlWrite(27, 0);
            Lumo_GteCtrlWrite(28, 0);
        } else {
            Lumo_GteCtrlWrite(27, uint32_t(Uniform(-3000, 3000)));
            Lumo_GteCtrlWrite(28, uint32_t(Uniform(-(1 << 24), 1 << 24)));
        }
        // 60 % get no depth bias, 32 % a small one and 8 % one of up to 6000, which can push an
        // entry off either end of the table.
        g_FieldFxSpriteParams.depth = int16_t(Chance(60) ? 0 : Chance(80) ? Uniform(-300, 300) : Uniform(-6000, 6000));
        // The mask clears bits 5 and 6, where a page word holds its blend rate, so the table entry
        // brings no rate of its own.
        g_FieldFxTpageTable[1] = uint16_t(Uniform(0, 0xFFFF) & 0x99F);
        SetCurrent(RandomMatrix());
    }

    using DrawFixture::Args;
    static std::string Args(const Colour& c) {
        return Args({c.null ? 1 : 0, c.c.r, c.c.g, c.c.b});
    }

    // Runs the collected calls through the model and compares its answers.
    void Compare(const std::vector<std::string>& queries, const std::vector<std::string>& answers) {
        const std::vector<std::string> model = testcmd::AskModelLines("tests/fieldfx/draw_model.py", queries);
        // Stops here on a short reply, since the loop below indexes both lists by the query
        // number.
        ASSERT_EQ(model.size(), queries.size());
        // The random cases must both draw and drop.
        size_t drawn = 0;
        // Answer puts " |" before a packet and a space before its first value, so " | " is found
        // just when something was linked.
        for (const std::string& a : answers) drawn += a.find(" | ") != std::string::npos;
        EXPECT_GT(drawn, queries.size() / 4);
        EXPECT_LT(drawn, queries.size());
        int failures = 0;
        // Stops after five mismatches to keep the log readable.
        for (size_t i = 0; i < queries.size() && failures < 5; ++i) {
            if (model[i] != answers[i]) {
                ++failures;
                ADD_FAILURE() << "call " << queries[i] << "\n  drawn " << answers[i] << "\n  model " << model[i];
            }
        }
    }

    // Cases per kind of call; tests that alternate kinds multiply it by their number.
    int Cases() { return vntest::LongRunCases(60, 1000); }
};

TEST_F(DrawModel, PointsAndHalosMatchTheModel) {
    std::vector<std::string> queries, answers;
    for (int n = 0; n < 3 * Cases(); ++n) {
        const int kind = n % 3;
        // The budget is the routine's own packets plus one draw-mode packet of 24 bytes.
        RandomFrame(kind == 0 ? 24 + 24 : 56 + 24);
        const GteShortVector at = RandomPoint();
        const Colour c = RandomColour();
        const int scale = Uniform(0, 200), mode = RandomMode();
        if (kind == 2) {
            // Half the angles run to many turns, and both values can exceed 16 bits, which tests
            // how they are wrapped or narrowed.
            const int x = Uniform(-40000, 40000), angle = Chance(50) ? Uniform(-4096, 4096) : Uniform(-70000, 70000);
            queries.push_back(Prefix("orbit", ControlWords()) + Args({x, angle}) + Args(c) + Args({scale}));
            FieldFx_DrawOrbitPoint(x, angle, c.get(), scale);
        } else {
            queries.push_back(Prefix(kind == 0 ? "point" : "halo", ControlWords()) + Args(at) + Args(c) +
                              Args({scale, mode}));
            if (kind == 0) {
                FieldFx_DrawPointTile(&at, c.get(), scale, mode);
            } else {
                FieldFx_DrawHaloedPoint(&at, c.get(), scale, mode);
            }
        }
        answers.push_back(Answer());
    }
    Compare(queries, answers);
    EXPECT_TRUE(GuardsIntact());
}

TEST_F(DrawModel, GlowLinesMatchTheModel) {
    std::vector<std::string> queries, answers;
    for (int n = 0; n < Cases(); ++n) {
        RandomFrame(96 + 24);
        // One line in ten has both ends at the same point, so it has no direction for the glow to
        // widen across.
        const GteShortVector from = RandomPoint(), to = Chance(10) ? from : RandomPoint();
        const Colour c0 = RandomColour(), c1 = RandomColour();
        const int s0 = Chance(10) ? 0 : Uniform(0, 128), s1 = Uniform(0, 128), mode = RandomMode();
        queries.push_back(Prefix("glow", ControlWords()) + Args(from) + Args(to) + Args(c0) + Args(c1) +
                          Args({s0, s1, mode}));
        FieldFx_DrawGlowLine(&from, &to, c0.get(), c1.get(), s0, s1, mode);
        answers.push_back(Answer());
    }
    Compare(queries, answers);
    EXPECT_TRUE(GuardsIntact());
}

TEST_F(DrawModel, HistoryTrailsMatchTheModel) {
    std::vector<std::string> queries, answers;
    std::vector<FieldTrailPair> history;
    for (int n = 0; n < Cases(); ++n) {
        const uint32_t count = Chance(8) ? uint32_t(Uniform(1000, 1012)) : uint32_t(Uniform(0, 14));
        // A count of 1000 or more links nothing, so it reserves no room for quads.
        RandomFrame(int(count < 1000 ? count : 0) * 48 + 24);
        view_ = RandomMatrix();
        // One pair more than count, so even a count of 0 passes a real element.
        history.assign(count + 1, FieldTrailPair{});
        for (FieldTrailPair& p : history) {
            p.head = RandomPoint();
            p.tail = RandomPoint();
            p.head.pad = int16_t(Chance(90) ? 1 : 0);
            // A tail flag of 7 tells a test for non-zero from a test for exactly 1.
            p.tail.pad = int16_t(Chance(90) ? 1 : Chance(50) ? 0 : 7);
        }
        // The lower bound on count keeps the index range 1 to count - 1 from being empty.
        if (count > 1 && count < 1000 && Chance(30)) {
            // A depth cue that gives MAC0 0 at one of the older heads: the
            // trail must stop there.
            const FieldTrailPair& p = history[size_t(Uniform(1, int(count) - 1))];
            // The probe must be projected through the camera view the trail will use, so that view
            // is loaded first.
            ASSERT_TRUE(FieldFx_LoadCameraView());
            Lumo_GteCtrlWrite(27, 1);
            Lumo_GteCtrlWrite(28, 0);
            Lumo_GteLdv0(&p.head);
            Lumo_GteCommand(0x180001);
            // With DQA 1 and DQB 0 the projection leaves H / SZ in MAC0. Its negative as DQB
            // cancels it at this head's depth: a reading of 300 gives DQB -300, and the sum is 0.
            Lumo_GteCtrlWrite(28, 0u - Lumo_GteDataRead(24));
            // Replaces the camera view just loaded, so the trail has to load it itself.
            SetCurrent(RandomMatrix());
        }
        const bool head_null = Chance(15);
        const GteShortVector head = RandomPoint(), tail = RandomPoint();
        const Colour c0 = RandomColour(), c1 = RandomColour();
        const int scale = Uniform(0, 128), mode = RandomMode();
        std::vector<uint32_t> ctrl = ControlWords();
        const std::vector<uint32_t> camera = MatrixWords(view_);
        // Control words 0-7 are the rotation and translation. The trail draws through the camera,
        // so the model gets the camera's words, not the current ones.
        for (size_t i = 0; i < camera.size(); ++i) ctrl[i] = camera[i];
        std::string q = Prefix("trail", ctrl) + Args({head_null ? 1 : 0}) + Args(head) + Args(tail) +
                        Args({int64_t(count)}) + Args(c0) + Args(c1) + Args({scale, mode});
        // Written before the call, which changes the history in place.
        for (const FieldTrailPair& p : history)
            q += Args({p.head.vx, p.head.vy, p.head.vz, p.head.pad, p.tail.vx, p.tail.vy, p.tail.vz, p.tail.pad});
        queries.push_back(q);
        FieldFx_DrawHistoryTrail(head_null ? nullptr : &head, &tail, count, c0.get(), c1.get(), scale, history.data(),
                                 mode);
        // The history after the call follows the packets, so moved pairs and cleared flags are
        // compared too.
        std::string a = Answer() + " #";
        for (const FieldTrailPair& p : history)
            a += Args({p.head.vx, p.head.vy, p.head.vz, p.head.pad, p.tail.vx, p.tail.vy, p.tail.vz, p.tail.pad});
        answers.push_back(a);
    }
    Compare(queries, answers);
    EXPECT_TRUE(GuardsIntact());
}

TEST_F(DrawModel, RingBandsAndStarFansMatchTheModel) {
    std::vector<std::string> queries, answers;
    for (int n = 0; n < 2 * Cases(); ++n) {
        const bool ring = n % 2 == 0;
        // One case in ten lies around the minimum of four segments: 2 and 3 draw nothing, 4 draws.
        const int segments = Chance(10) ? Uniform(2, 4) : Uniform(5, 32);
        // Room for one draw-mode packet only, while a blended shape takes one per segment, so near
        // the end of the buffer some segments are dropped.
        RandomFrame(segments * (ring ? 48 : 40) + 24);
        view_ = RandomMatrix();
        const GteShortVector at = RandomPoint(2000);
        // Both placements: no turn, a turn that keeps the screen's
        // orientation (flags 0) and one composed with the camera's.
        const int placement = Uniform(0, 2);
        const GteRotation turn{int16_t(Uniform(-4096, 4096)), int16_t(Uniform(-4096, 4096)),
                               int16_t(Uniform(-4096, 4096)), int16_t(placement == 2 ? Uniform(1, 3) : 0)};
        const GteRotation* rotation = placement == 0 ? nullptr : &turn;
        // The radii are independent, so the first may be smaller than, larger than or equal to the
        // second.
        const int a = Uniform(0, 1500), b = Uniform(0, 1500);
        const int sx = Uniform(512, 8192), sy = Uniform(512, 8192);
        const Colour c0 = RandomColour(), c1 = RandomColour();
        const int intensity = Uniform(0, 128), mode = RandomMode();
        // The placement is shared code: the model starts from the matrix it
        // loads.
        const GteVector scale{sx, sy, 4096, 0};
        // Takes the same arguments as the draw call below, so the control words read next hold the
        // matrix that call should load.
        ASSERT_TRUE(FieldFx_PlaceLocalShape(&at, rotation, &scale, rotation != nullptr && rotation->pad != 0));
        queries.push_back(Prefix(ring ? "ring" : "star", ControlWords()) + Args({a, b, segments}) + Args(c0) +
                          Args(c1) + Args({intensity, mode}));
        // Overwrites the placement once the query has it, so a draw call that skipped its own
        // placement would show.
        SetCurrent(RandomMatrix());
        if (ring) {
            FieldFx_DrawRingBand(&at, a, b, segments, rotation, sx, sy, c0.get(), c1.get(), intensity, mode);
        } else {
            FieldFx_DrawStarFan(&at, a, b, segments, rotation, sx, sy, c0.get(), c1.get(), intensity, mode);
        }
        answers.push_back(Answer());
    }
    Compare(queries, answers);
    EXPECT_TRUE(GuardsIntact());
}

TEST_F(DrawModel, ScreenTintsMatchTheModel) {
    std::vector<std::string> queries, answers;
    for (int n = 0; n < Cases(); ++n) {
        RandomFrame(32 + 24);
        const Colour c = RandomColour();
        const int scale = Uniform(0, 255), mode = RandomMode();
        // Both ends of the table, the first entry past it, and a value that would be -1 if read as
        // signed.
        static const uint32_t kDepths[] = {0, 4095, 4096, 0xFFFFFFFFu};
        const uint32_t depth = Chance(30) ? kDepths[Uniform(0, 3)] : uint32_t(Uniform(0, 4200));
        // Widening to 64 bits sends 0xFFFFFFFF as 4294967295, not as -1.
        queries.push_back(Prefix("tint", ControlWords()) + Args(c) + Args({scale, mode, int64_t(depth)}));
        FieldFx_DrawScreenTint(c.get(), scale, mode, depth);
        answers.push_back(Answer());
    }
    Compare(queries, answers);
    EXPECT_TRUE(GuardsIntact());
}

}  // namespace
}  // namespace drawtest
