// Precise geometry: float positions settled against the integer projection,
// the address cache, frame generations, copies, effect records and the float
// backface tests.
#include <gtest/gtest.h>

#include <cstdint>

#include "gte_state.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"

namespace {

// Record keys only: the cache never dereferences them. Bits from 40 up do
// not take part in the set choice, so these all share one set.
void* SameSetAddress(int k) { return reinterpret_cast<void*>((uintptr_t{0x1000} + (uintptr_t(k) << 40))); }

// The reset runs again after each test so that the active switch and cached records do not reach
// other suites. Activation has to follow the reset in SetUp.
class Pgxp : public ::testing::Test {
protected:
    void SetUp() override {
        gte_test::ResetAll();
        Lumo_PgxpSetActive(1);
    }
    void TearDown() override { gte_test::ResetAll(); }

    // Integer projection of (ix, iy) at depth 1000 with H = 1000 (scale 1.0),
    // while the float transform puts the vertex at (fx, fy).
    static void ProjectWithFloat(int32_t ix, int32_t iy, double fx, double fy) {
        Lumo_GteCtrlWrite(26, 1000);
        Lumo_GteCtrlWrite(5, static_cast<uint32_t>(ix));
        Lumo_GteCtrlWrite(6, static_cast<uint32_t>(iy));
        Lumo_GteCtrlWrite(7, 1000);
        // With a zero rotation the vertex does not matter: the translation alone places it at (fx,
        // fy, 1000). This lets a test choose how far the float and integer results lie apart.
        const double rot[3][3] = {};
        const double trans[3] = {fx, fy, 1000.0};
        Lumo_GteSetPgxpMatrix(rot, trans);
        Lumo_GteRtps();
    }

    // Counts the ways that hold this address, including records from earlier frames, which a
    // lookup would not report. A way with generation 0 that is not queued counts as empty. A
    // result above 1 would mean a duplicate.
    static int CountRecords(void* addr) {
        int n = 0;
        for (auto& set : pgxp_addr_cache)
            for (auto& way : set) n += way.addr == reinterpret_cast<uintptr_t>(addr) && (way.gen || way.queued);
        return n;
    }
};

TEST_F(Pgxp, FloatPositionSettledAgainstTheIntegerOne) {
    struct Case {
        int32_t ix;
        double fx;
        float x;  // recorded
        uint32_t reason;  // trace: bit 0 clip limit, bit 1 disagreement
    };
    // The integer reference is the pixel centre, ix + 0.5. The float position stands while it is
    // at most 16 away and the integer one is not at a clip limit, where the clamped value no
    // longer tells the true position. Both reasons can apply at once: 1023 against 900 gives 1 + 2
    // = 3.
    const Case cases[] = {
        {500, 500.25, 500.25f, 0},
        {983, 1000.0, 983.5f, 2},   // 16.5 apart: the integer reference
        {984, 1000.0, 1000.0f, 0},  // 15.5 apart: the float
        {983, 999.5, 999.5f, 0},    // exactly 16 apart: still the float
        {1023, 1023.2, 1023.5f, 1},  // at the clip limit
        {-1024, -1023.9, -1023.5f, 1},
        {1023, 900.0, 1023.5f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ix << " / " << c.fx);
        Lumo_PgxpTraceReasonsEnable(1);
        ProjectWithFloat(c.ix, 10, c.fx, 10.25);
        ASSERT_EQ(gte_sx2, c.ix);
        float x = 0, y = 0, w = 0;
        ASSERT_EQ(Lumo_GteGetLastPgxpVertex(&x, &y, &w), 1);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.reason ? 10.5f : 10.25f) << "a rejected position takes the integer one in both axes";
        EXPECT_EQ(w, 1000.0f);
        LumoPgxpReasons r;
        // Taking also empties the trace, so each case sees its own counts alone.
        Lumo_PgxpTraceReasonsTake(&r);
        EXPECT_EQ(r.matrix_high, 1u);
        EXPECT_EQ(r.xy_disagree, (c.reason & 2) ? 1u : 0u);
        EXPECT_EQ(r.xy_clip, (c.reason & 1) ? 1u : 0u);
        // A sample is kept just for a rejected position.
        ASSERT_EQ(r.samples, c.reason ? 1u : 0u);
        if (c.reason) {
            EXPECT_EQ(r.sample[0].reason, c.reason);
            // The expected position is itself limited to the screen range, so 1023.2 is reported
            // as 1023, while -1023.9 lies inside the range and stays.
            EXPECT_FLOAT_EQ(r.sample[0].expected_x, static_cast<float>(c.fx > 1023 ? 1023 : c.fx));
            EXPECT_EQ(r.sample[0].actual_x, c.ix + 0.5f);
        }
    }
}

TEST_F(Pgxp, IntegerMatrixProjectionWithoutTruncation) {
    // RT = 0.5 on x: the integer transform truncates 3 x 0.5 to 1, the float
    // one keeps 1.5.
    Lumo_GteCtrlWrite(0, 0x800);
    Lumo_GteCtrlWrite(26, 1000);
    Lumo_GteCtrlWrite(7, 1000);
    gte_v0 = {3, 0, 0, 0};
    // No float matrix has been set, so the float position is worked out from the integer
    // registers. With H equal to the depth the scale is 1.0, and the half pixel survives to the
    // screen.
    Lumo_GteRtps();
    float x, y, w;
    ASSERT_EQ(Lumo_GteGetLastPgxpVertex(&x, &y, &w), 1);
    EXPECT_EQ(gte_sx2, 1);
    EXPECT_FLOAT_EQ(x, 1.5f);
}

TEST_F(Pgxp, TraceKeepsTheFirstTwoSamples) {
    Lumo_PgxpTraceReasonsEnable(1);
    // Each position is about 100 pixels from its integer reference, so all four are rejected. The
    // counter sees every one, but room is kept for two samples; the second is k = 1, with x = 201.
    for (int k = 0; k < 4; ++k) ProjectWithFloat(100 + k, 0, 200.0 + k, 0.5);
    LumoPgxpReasons r;
    Lumo_PgxpTraceReasonsTake(&r);
    EXPECT_EQ(r.xy_disagree, 4u);
    EXPECT_EQ(r.samples, 2u);
    EXPECT_FLOAT_EQ(r.sample[1].expected_x, 201.0f);
    // Tracing stays on after the take, so a new rejection starts again at one sample.
    ProjectWithFloat(100, 0, 200.0, 0.5);
    Lumo_PgxpTraceReasonsTake(&r);
    EXPECT_EQ(r.samples, 1u) << "taking clears the trace";
}

TEST_F(Pgxp, SameAddressKeepsOneRecordInWayZero) {
    int word = 0;
    Lumo_GteStorePgxpVertex(&word, 0x10001, 1.0f, 1.0f, 5.0f);
    Lumo_GteStorePgxpVertex(SameSetAddress(3), 0x20002, 2.0f, 2.0f, 5.0f);
    // The second store to the same address must replace the first record. A leftover could answer
    // for the old screen word 0x10001.
    Lumo_GteStorePgxpVertex(&word, 0x30003, 3.0f, 3.0f, 6.0f);
    EXPECT_EQ(CountRecords(&word), 1);
    float x, y, w;
    EXPECT_EQ(Lumo_PgxpLookupVertex(&word, 0x10001, &x, &y, &w), 0) << "the first word is gone";
    ASSERT_EQ(Lumo_PgxpLookupVertex(&word, 0x30003, &x, &y, &w), 1);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(w, 6.0f);
    // The set depends on where the stack places word, so the whole cache is searched for it.
    for (auto& set : pgxp_addr_cache) {
        for (int way = 0; way < PGXP_CACHE_WAYS; ++way) {
            if (set[way].addr == reinterpret_cast<uintptr_t>(&word)) {
                EXPECT_EQ(way, 0);
            }
        }
    }
}

// A new record enters at way 0 and pushes the others back, so the last way holds the oldest. Eight
// stores fill the set, and the ninth drops address 0.
TEST_F(Pgxp, FullSetReplacesItsOldestWay) {
    for (int k = 0; k < 8; ++k) Lumo_GteStorePgxpVertex(SameSetAddress(k), 0x100u + k, 1.0f * k, 0, 1);
    Lumo_GteStorePgxpVertex(SameSetAddress(8), 0x108, 8.0f, 0, 1);
    float x, y, w;
    EXPECT_EQ(Lumo_PgxpLookupVertex(SameSetAddress(0), 0x100, &x, &y, &w), 0);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(Lumo_PgxpLookupVertex(SameSetAddress(k), 0x100u + k, &x, &y, &w), 1) << k;
    const PgxpAddrEntry* set = nullptr;
    // The newest record sits in way 0, which identifies the set without repeating the hash here.
    for (auto& s : pgxp_addr_cache)
        if (s[0].addr == reinterpret_cast<uintptr_t>(SameSetAddress(8))) set = s;
    ASSERT_NE(set, nullptr);
    // Way 0 holds address 8 and way 7 holds address 1.
    for (int way = 0; way < 8; ++way) EXPECT_EQ(set[way].addr, reinterpret_cast<uintptr_t>(SameSetAddress(8 - way)));
}

TEST_F(Pgxp, StaleWayIsReusedBeforeTheOldestCurrentOne) {
    for (int k = 0; k < 4; ++k) Lumo_GteStorePgxpVertex(SameSetAddress(k), 1, 0, 0, 1);
    Lumo_PgxpNextFrame();
    for (int k = 4; k < 8; ++k) Lumo_GteStorePgxpVertex(SameSetAddress(k), 1, 0, 0, 1);
    // Ways now: 7 6 5 4 (current), 3 2 1 0 (last frame). The next store takes
    // the first stale way, address 3's, and keeps every current record.
    Lumo_GteStorePgxpVertex(SameSetAddress(8), 1, 0, 0, 1);
    float x, y, w;
    // Five records of this frame now share the set, and all must still be found.
    for (int k = 4; k <= 8; ++k) EXPECT_EQ(Lumo_PgxpLookupVertex(SameSetAddress(k), 1, &x, &y, &w), 1) << k;
    // A lookup would miss last frame's records anyway, so the count looks at the ways themselves
    // to show that their places were reused.
    EXPECT_EQ(CountRecords(SameSetAddress(3)), 0);
    EXPECT_EQ(CountRecords(SameSetAddress(0)), 0) << "stale, not current";
}

TEST_F(Pgxp, RecordsLiveForTheirFrameUnlessQueued) {
    int normal = 0, src = 0, queued = 0;
    Lumo_GteStorePgxpVertex(&normal, 0x50005, 5.0f, 5.0f, 2.0f);
    Lumo_GteStorePgxpVertex(&src, 0x60006, 6.0f, 6.5f, 3.0f);
    // A queued copy outlives the frame change that ends both ordinary records, including the one
    // it was copied from. It keeps the float y of 6.5, not the 6 of the screen word.
    Lumo_GteCopyQueuedPgxpSxy(&src, &queued, 0x60006);
    float x, y, w;
    EXPECT_EQ(Lumo_PgxpLookupVertex(&normal, 0x50005, &x, &y, &w), 1);
    EXPECT_EQ(Lumo_PgxpLookupVertex(&normal, 0x50006, &x, &y, &w), 0) << "another screen word";
    Lumo_PgxpNextFrame();
    EXPECT_EQ(Lumo_PgxpLookupVertex(&normal, 0x50005, &x, &y, &w), 0);
    EXPECT_EQ(Lumo_PgxpLookupVertex(&src, 0x60006, &x, &y, &w), 0);
    ASSERT_EQ(Lumo_PgxpLookupVertex(&queued, 0x60006, &x, &y, &w), 1);
    EXPECT_EQ(y, 6.5f);
    EXPECT_EQ(w, 3.0f);
}

TEST_F(Pgxp, CopyFollowsTheSourceAndAMissDropsTheDestination) {
    int src = 0, dst = 0;
    Lumo_GteStorePgxpVertex(&dst, 0x70007, 7.0f, 7.0f, 1.0f);
    // The destination has a record for the very word being copied. If a miss left it in place, the
    // lookup would return the position of an unrelated earlier vertex.
    Lumo_GteCopyPgxpSxy(&src, &dst, 0x70007);  // nothing at src
    float x, y, w;
    EXPECT_EQ(Lumo_PgxpLookupVertex(&dst, 0x70007, &x, &y, &w), 0);
    Lumo_GteStorePgxpVertex(&src, 0x80008, 8.0f, 8.0f, 1.0f);
    Lumo_GteCopyPgxpSxy(&src, &dst, 0x80008);
    ASSERT_EQ(Lumo_PgxpLookupVertex(&dst, 0x80008, &x, &y, &w), 1);
    EXPECT_EQ(x, 8.0f);
    // A null source counts as a miss and drops the record in the same way.
    Lumo_GteCopyPgxpSxy(nullptr, &dst, 0x80008);
    EXPECT_EQ(Lumo_PgxpLookupVertex(&dst, 0x80008, &x, &y, &w), 0);
}

TEST_F(Pgxp, EffectRecordsNeedEffectPrecision) {
    int word = 0, copy = 0;
    // The mode at the time of the store marks the record. The lookup then returns 2 for an effect
    // record, 1 for an ordinary one and 0 for none, and effect records stay hidden until effect
    // precision is enabled.
    Lumo_GteSetPgxpEffectMode(1);
    Lumo_GteStorePgxpVertex(&word, 0x90009, 9.0f, 9.0f, 1.0f);
    Lumo_GteSetPgxpEffectMode(0);
    float x, y, w;
    EXPECT_EQ(Lumo_PgxpLookupVertex(&word, 0x90009, &x, &y, &w), 0);
    Lumo_PgxpSetEffectEnabled(1);
    EXPECT_EQ(Lumo_PgxpLookupVertex(&word, 0x90009, &x, &y, &w), 2);
    // Effect mode is already off here, so the 2 below shows that the mark travels with the record
    // and is not taken from the current mode.
    Lumo_GteCopyPgxpSxy(&word, &copy, 0x90009);
    EXPECT_EQ(Lumo_PgxpLookupVertex(&copy, 0x90009, &x, &y, &w), 2) << "a copy stays an effect record";
}

TEST_F(Pgxp, StoreOfAScreenRegisterRecordsItsShadowEntry) {
    Lumo_GteCtrlWrite(26, 1000);
    Lumo_GteCtrlWrite(7, 1000);
    gte_v0 = {10, 0, 0, 0};
    gte_v1 = {20, 0, 0, 0};
    gte_v2 = {30, 0, 0, 0};
    Lumo_GteCtrlWrite(0, 0x1000);  // RT11 = 1.0
    // One call fills three screen entries, x = 10, 20 and 30 at scale 1.0. Register 13 is the
    // middle one and so belongs to gte_v1.
    Lumo_GteRtpt();
    uint32_t out[4] = {};
    Lumo_GteStoreSxyTo(13, &out[0]);
    EXPECT_EQ(out[0], Lumo_GteDataRead(13));
    float x, y, w;
    ASSERT_EQ(Lumo_PgxpLookupVertex(&out[0], out[0], &x, &y, &w), 1);
    EXPECT_FLOAT_EQ(x, 20.0f);

    // After a direct write the float position no longer describes the register. The store must
    // then also remove the record made for out[0] above, or a stale position would remain at that
    // address.
    Lumo_GteDataWrite(13, 0x00050005);  // the game rewrites SXY1
    Lumo_GteStoreSxyTo(13, &out[0]);
    EXPECT_EQ(Lumo_PgxpLookupVertex(&out[0], 0x00050005, &x, &y, &w), 0);
    EXPECT_EQ(CountRecords(&out[0]), 0);

    Lumo_GteStoreSxyTo(15, &out[1]);  // SXYP: the newest entry
    ASSERT_EQ(Lumo_PgxpLookupVertex(&out[1], out[1], &x, &y, &w), 1);
    EXPECT_FLOAT_EQ(x, 30.0f);
    // Storing any other register overwrites the word too, so the record for out[1] has to go.
    Lumo_GteStoreSxyTo(8, &out[1]);  // not a screen register
    EXPECT_EQ(CountRecords(&out[1]), 0);

    Lumo_PgxpNextFrame();
    // Shadow entries belong to a frame just as cache records do, so a register kept across the
    // change gives no record.
    Lumo_GteStoreSxyTo(14, &out[2]);  // last frame's entry
    EXPECT_EQ(CountRecords(&out[2]), 0);
}

TEST_F(Pgxp, FloatVertexOfEffectCode) {
    Lumo_GteCtrlWrite(26, 500);
    SetGeomOffset(160, 120);
    Lumo_GteCtrlWrite(0, 0x1000);
    Lumo_GteCtrlWrite(2, 0x1000);
    Lumo_GteCtrlWrite(4, 0x1000);
    int word = 0;
    const unsigned sxy = (145u << 16) | 185u;  // integer 25 * 500 / 500 + offsets
    // Position and depth are passed as doubles but use the same offset, H and rotation: x = 25.25
    // * 500 / 500 + 160 = 185.25. The caller supplies the integer word, which becomes the key for
    // later lookups.
    Lumo_GteProjectFloatVertex(25.25, 25.0, 500.0, &word, sxy);
    float x, y, w;
    ASSERT_EQ(Lumo_PgxpLookupVertex(&word, sxy, &x, &y, &w), 1);
    EXPECT_FLOAT_EQ(x, 185.25f);
    EXPECT_FLOAT_EQ(y, 145.0f);
    EXPECT_FLOAT_EQ(w, 500.0f);
    Lumo_GteProjectFloatVertex(1, 1, 1, nullptr, sxy);  // null: nothing
}

// One input pair for the triangle test: the float area, set through y2, and the area from the
// integer code, with the value the combined test must return.
struct NclipCase {
    float y2;       // third vertex (0, y2) with (0, 0) and (1, 0): area = y2
    int int_area;
    int result;
};

TEST_F(Pgxp, TriangleFacingFromFloatPositions) {
    // The float sign decides and the integer value is kept where it agrees. 0.5 with 7 gives 7,
    // but 0.5 with -3 gives 1, and -0.5 with 5 gives -1. An area as small as 0.00005 is too close
    // to zero to judge, so the integer value is returned unchanged.
    const NclipCase cases[] = {
        {0.5f, 0, 1}, {0.5f, 7, 7}, {0.5f, -3, 1}, {-0.5f, 0, -1}, {-0.5f, 5, -1},
        {-0.5f, -5, -5}, {0.00005f, 0, 0}, {0.00005f, 9, 9}, {-0.00005f, 0, 0},
    };
    int a = 0, b = 0, c = 0;
    for (const NclipCase& k : cases) {
        Lumo_GteStorePgxpVertex(&a, 1, 0.0f, 0.0f, 1);
        Lumo_GteStorePgxpVertex(&b, 2, 1.0f, 0.0f, 1);
        Lumo_GteStorePgxpVertex(&c, 3, 0.0f, k.y2, 1);
        EXPECT_EQ(Lumo_GtePgxpNclip3(&a, 1, &b, 2, &c, 3, k.int_area), k.result) << k.y2 << " " << k.int_area;
    }
    // Without a record, with culling off or while inactive the integer value stands.
    EXPECT_EQ(Lumo_GtePgxpNclip3(&a, 1, &b, 2, &c, 4, 0), 0);
    // The record is valid again and would give 1, so the 0 below comes from the culling switch.
    Lumo_GteStorePgxpVertex(&c, 3, 0.0f, 0.5f, 1);
    Lumo_PgxpSetCulling(0);
    EXPECT_EQ(Lumo_GtePgxpNclip3(&a, 1, &b, 2, &c, 3, 0), 0);
    // Effect drawing with effect precision uses the float test even while culling is off.
    Lumo_GteSetPgxpEffectMode(1);
    Lumo_PgxpSetEffectEnabled(1);
    EXPECT_EQ(Lumo_GtePgxpNclip3(&a, 1, &b, 2, &c, 3, 0), 1) << "effect drawing with effect precision";
    // Once inactive, the integer -2 is returned although the stored positions face the other way.
    Lumo_PgxpSetActive(0);
    EXPECT_EQ(Lumo_GtePgxpNclip3(&a, 1, &b, 2, &c, 3, -2), -2);
}

TEST_F(Pgxp, QuadFacingPositiveTestWins) {
    // Vertices 0 (0,0), 1 (1,0), 2 (0,-1): area012 = -1; vertex 3 (0,2)
    // makes triangle 1, 3, 2 +3, so the total is +2.
    int s[4] = {};
    const float pos[4][2] = {{0, 0}, {1, 0}, {0, -1}, {0, 2}};
    for (int k = 0; k < 4; ++k) Lumo_GteStorePgxpVertex(&s[k], 10u + k, pos[k][0], pos[k][1], 1);
    // The first triangle alone is -1, but the total is +2, and one positive value is enough to
    // call the quad front-facing. An integer of 4 agrees and is kept; -4 disagrees and becomes 1.
    EXPECT_EQ(Lumo_GtePgxpNclip4(&s[0], 10, &s[1], 11, &s[2], 12, &s[3], 13, 4), 4);
    EXPECT_EQ(Lumo_GtePgxpNclip4(&s[0], 10, &s[1], 11, &s[2], 12, &s[3], 13, -4), 1);
    // Both negative: the integer value if negative, else -1.
    Lumo_GteStorePgxpVertex(&s[3], 13, 1.0f, 0.5f, 1);
    // With vertex 3 at (1, 0.5) the second triangle is +0.5, so the total is -0.5 and the first
    // triangle is still -1.
    EXPECT_EQ(Lumo_GtePgxpNclip4(&s[0], 10, &s[1], 11, &s[2], 12, &s[3], 13, 4), -1);
    EXPECT_EQ(Lumo_GtePgxpNclip4(&s[0], 10, &s[1], 11, &s[2], 12, &s[3], 13, -6), -6);
}

TEST_F(Pgxp, SwitchingOffForgetsEverything) {
    int word = 0;
    Lumo_GteStorePgxpVertex(&word, 1, 1, 1, 1);
    const double rot[3][3] = {};
    const double trans[3] = {};
    Lumo_GteSetPgxpMatrix(rot, trans);
    Lumo_GteSetPgxpEffectMode(1);
    // Deactivation clears the matrix, the effect mode and the records together, so nothing from
    // before can be picked up after a later activation.
    Lumo_PgxpSetActive(0);
    EXPECT_EQ(pgxp_matrix_valid, 0);
    EXPECT_EQ(pgxp_effect_mode, 0);
    float x, y, w;
    EXPECT_EQ(Lumo_PgxpLookupVertex(&word, 1, &x, &y, &w), 0);
    Lumo_GteStorePgxpVertex(&word, 1, 1, 1, 1);  // inactive: not stored
    // Switching back on before the lookup shows that neither store left a record; while inactive,
    // the lookup would return 0 in any case.
    Lumo_PgxpSetActive(1);
    EXPECT_EQ(Lumo_PgxpLookupVertex(&word, 1, &x, &y, &w), 0);
    EXPECT_EQ(Lumo_GteGetLastPgxpVertex(&x, &y, &w), 0);
}

TEST_F(Pgxp, GenerationWrapClearsTheCache) {
    int src = 0, queued = 0;
    pgxp_frame_gen = 0xFFFFFFFFu;
    Lumo_GteStorePgxpVertex(&src, 1, 1, 1, 1);
    Lumo_GteCopyQueuedPgxpSxy(&src, &queued, 1);
    // Generation 0 marks an empty way, so the counter goes from 0xFFFFFFFF to 1. The whole cache
    // is cleared at that point, because records from the previous round of numbers could otherwise
    // pass as current. Even the queued record goes, though it would survive an ordinary frame
    // change.
    Lumo_PgxpNextFrame();
    EXPECT_EQ(pgxp_frame_gen, 1u);
    float x, y, w;
    EXPECT_EQ(Lumo_PgxpLookupVertex(&queued, 1, &x, &y, &w), 0);
}

TEST_F(Pgxp, LibraryProjectionsRecordTheirWordsInEffectMode) {
    Lumo_GteCtrlWrite(26, 1000);
    Lumo_GteCtrlWrite(7, 1000);
    Lumo_GteCtrlWrite(0, 0x1000);
    const SVECTOR v[4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}};
    int32_t sxy[5], p, flag;
    float x, y, w;
    Lumo_PgxpSetEffectEnabled(1);
    // Effect precision is already enabled here, so the missing record is due to the effect mode
    // being off.
    RotTransPers3(&v[0], &v[1], &v[2], &sxy[0], &sxy[1], &sxy[2], &p, &flag);
    EXPECT_EQ(Lumo_PgxpLookupVertex(&sxy[1], static_cast<unsigned>(sxy[1]), &x, &y, &w), 0) << "outside effect mode";
    Lumo_GteSetPgxpEffectMode(1);
    // Scale 1.0 maps each x to itself, so word k must be recorded with x = k + 1. The fourth
    // vertex is projected separately and needs its own record.
    RotTransPers4(&v[0], &v[1], &v[2], &v[3], &sxy[0], &sxy[1], &sxy[2], &sxy[3], &p, &flag);
    RotTransPers(&v[0], &sxy[4], &p, &flag);
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(Lumo_PgxpLookupVertex(&sxy[k], static_cast<unsigned>(sxy[k]), &x, &y, &w), 2) << k;
        EXPECT_FLOAT_EQ(x, 1.0f + k);
    }
    EXPECT_EQ(Lumo_PgxpLookupVertex(&sxy[4], static_cast<unsigned>(sxy[4]), &x, &y, &w), 0) << "RotTransPers never records";
}

}  // namespace
