// The integer square root against Python's, the scatter offsets, point
// histories and the background shake step.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geometry_fixture.h"
#include "libetc/libetc.h"
#include "long_runs.h"
#include "render/background.h"

namespace {

using geometrytest::Components;
using geometrytest::GeometryTest;

// ---- Integer square root ----

TEST_F(GeometryTest, IntSqrtIsTheExactFloorRoot) {
    // Edge inputs come first. No expected root is written for any of them, because the Python
    // model below supplies the answer, including those for zero and the negative values.
    std::vector<int64_t> values = {0,
                                   -1,
                                   std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::max(),
                                   int64_t(1) << 62,
                                   (int64_t(1) << 62) - 1,
                                   int64_t(1) << 31,
                                   (int64_t(1) << 31) - 1,
                                   int64_t(1) << 32,
                                   7200000000,  // two 60000-unit sides: beyond 32 bits
                                   10800000000};
    for (int64_t v = 1; v <= 40; ++v) values.push_back(v);
    // For each k the squares' neighbours have known floors: k * k - 1 gives k - 1, while k * k and
    // k * k + 1 give k. The last entry, 3037000499, is the largest k whose square still fits
    // int64_t; one more would overflow the product.
    for (int64_t k : {int64_t(46340), int64_t(46341), int64_t(65535), int64_t(65536), int64_t(1) << 31,
                      int64_t(3037000499)}) {
        values.push_back(k * k);
        values.push_back(k * k - 1);
        values.push_back(k * k + 1);
    }
    // A fixed seed repeats the same inputs in each run, so a reported failure can be reproduced.
    std::mt19937_64 rng(0x5117);
    const int cases = vntest::LongRunCases(3000, 200000);
    for (int i = 0; i < cases; ++i) {
        // The width runs from 1 to 63, so the shift below is 63 down to 1. It never reaches the
        // undefined 64, and the cleared top bit keeps the value non-negative. Choosing the width
        // first gives small and large magnitudes equal weight.
        const int bits = int(rng() % 63) + 1;
        values.push_back(int64_t(rng() >> (64 - bits)));
    }
    std::vector<std::string> queries;
    for (int64_t v : values) queries.push_back(std::to_string(v));
    // All queries go to the model in one batch, and the answers are matched by index, so the order
    // of values must not change after this.
    const std::vector<std::string> model = geometrytest::Ask("geometry_sqrt.py", queries);
    int shown = 0;
    // Stops after eight mismatches, so that a broken routine does not flood the log.
    for (size_t k = 0; k < values.size() && shown < 8; ++k) {
        const int64_t got = FieldFx_IntSqrt(values[k]);
        if (std::to_string(got) == model[k]) continue;
        ADD_FAILURE() << "FieldFx_IntSqrt(" << values[k] << ") = " << got << ", exact " << model[k];
        ++shown;
    }
}

// ---- Scatter offsets ----

TEST_F(GeometryTest, ScatterOffsetsFollowThePhaseAndTheRandomNumbers) {
    constexpr uint32_t kSeed = 0xC0FFEE;
    Lumo_Srand(kSeed);
    // The model generator starts from the same seed as the routine's. It stays in step only if
    // this loop draws as many numbers, in the same order, as the routine does: two per call, the
    // first axis before the second.
    geometrytest::ConsoleRand rand{kSeed};
    int32_t previousSign = 0;
    for (int call = 0; call < 20; ++call) {
        // Every third call uses the YZ form, which shows that both forms advance the same phase
        // counter.
        const bool yz = call % 3 == 2;
        // Non-zero starting values reveal whether the unused axis is really cleared, and 77
        // reveals a write to the pad.
        GteShortVector out{1, 2, 3, 77};
        if (yz) {
            FieldFx_RandomScatterOffsetYZ(&out);
        } else {
            FieldFx_RandomScatterOffsetXY(&out);
        }
        // The counter is stepped before it is used, so call 0 sees phase 1 and call 7 wraps to
        // phase 0.
        const int32_t phase = (call + 1) & 7;
        EXPECT_EQ(g_FieldFxRandomPhaseCounter, phase);
        // The mask drops the lowest phase bit, so the base moves up every second call: phases 2
        // and 3 both give 1024, phases 4 and 5 give 2048. With the random part the result lies
        // between 256 and 3839.
        const int32_t first = 256 + (((phase * 512) & 0xC00) | (rand.Next() & 0x1FF));
        int32_t second = 256 + (rand.Next() & 0x1FF);
        if (phase % 2 == 0) second = -second;
        const GteShortVector want = yz ? GteShortVector{0, int16_t(first), int16_t(second), 77}
                                       : GteShortVector{int16_t(first), int16_t(second), 0, 77};
        EXPECT_EQ(Components(out), Components(want)) << "call " << call;
        EXPECT_EQ(out.pad, 77);
        // The second axis changes sign on every call.
        const int32_t sign = second < 0 ? -1 : 1;
        if (call > 0) {
            EXPECT_EQ(sign, -previousSign) << "call " << call;
        }
        previousSign = sign;
    }
}

// ---- Point histories ----

TEST_F(GeometryTest, PointHistoryShiftsOrFills) {
    // Slots that still hold the sentinel after a call prove that the routine did not write past
    // its last entry.
    const RenderHistoryPoint sentinel{-9, -9, -9, -9};
    auto fresh = [&] {
        std::vector<RenderHistoryPoint> h(6, sentinel);
        for (int i = 0; i < 4; ++i) h[i] = {int16_t(i), int16_t(10 * i), int16_t(100 * i), int16_t(i)};
        return h;
    };
    const RenderHistoryPoint value{7, 8, 9, 1};
    auto text = [](const std::vector<RenderHistoryPoint>& h) {
        std::string s;
        for (const RenderHistoryPoint& p : h) s += "(" + Components(p) + " " + std::to_string(p.pad) + ")";
        return s;
    };

    // count 3: entries 0 to 3 move back one, entry 0 takes the value.
    std::vector<RenderHistoryPoint> h = fresh();
    // A count of 3 touches four entries, so the array needs count + 1 slots. The old entry 3 drops
    // off the end.
    FieldFx_UpdatePointHistory(h.data(), 3, &value, 0);
    EXPECT_EQ(text(h), "(7 8 9 1)(0 0 0 0)(1 10 100 1)(2 20 200 2)(-9 -9 -9 -9)(-9 -9 -9 -9)");

    // Reset fills entries 0 to count.
    h = fresh();
    FieldFx_UpdatePointHistory(h.data(), 4, &value, 1);
    EXPECT_EQ(text(h), "(7 8 9 1)(7 8 9 1)(7 8 9 1)(7 8 9 1)(7 8 9 1)(-9 -9 -9 -9)");

    // A reset with count 32767 changes nothing.
    h = fresh();
    // The vector holds only six entries, so the routine has to return before it starts to fill.
    FieldFx_UpdatePointHistory(h.data(), 32767, &value, 1);
    EXPECT_EQ(text(h), text(fresh()));

    // Count 0: the one entry takes the value.
    h = fresh();
    FieldFx_UpdatePointHistory(h.data(), 0, &value, 0);
    EXPECT_EQ(text(h), "(7 8 9 1)(1 10 100 1)(2 20 200 2)(3 30 300 3)(-9 -9 -9 -9)(-9 -9 -9 -9)");
}

// ---- The background shake ----

TEST_F(GeometryTest, ShakeMovesTheBackgroundAlternatelyWithinItsClip) {
    struct Run {
        int32_t radius, divisor;
        int16_t offsetX, offsetY;
    };
    const Run runs[] = {
        {100, 8, 5, 20},    // within the limits: the offset shows y as it is
        {300, 3, 200, -7},  // beyond them: held at -128..128, x too
        {-77, -6, 0, 0},    // negative radius and divisor
    };
    for (const Run& r : runs) {
        GeomState block{};
        block.clip_offset_x = uint16_t(r.offsetX);
        block.clip_offset_y = uint16_t(r.offsetY);
        // The limits start at 5 so that the 128 expected below can only come from the call.
        block.clip_min_x = block.clip_min_y = -5;
        block.clip_max_x = block.clip_max_y = 5;
        block.depth_offset = 30;
        block.field26 = 456;
        // The global points at a local of this loop pass, so it is set again in each pass and
        // cleared after the loop.
        g_GameState.geometry_state = &block;
        for (int32_t segment = -3; segment <= 40; ++segment) {
            Geo_ClipAlternatingArcPoint(r.radius, r.divisor, segment);
            // Division toward zero at both steps.
            int32_t y = int32_t(int64_t(r.radius) * rcos(segment * 1024 / r.divisor) / 4096);
            // Even segments are negated. With radius 300, divisor 3 and segment 0 the cosine is
            // 4096, so y is 300, then -300; adding the offset -7 gives -307, which is held at
            // -128.
            if (segment % 2 == 0) y = -y;
            const auto clamp = [](int32_t v) { return v < -128 ? -128 : (v > 128 ? 128 : v); };
            const std::string at = "radius " + std::to_string(r.radius) + " segment " + std::to_string(segment);
            EXPECT_EQ(block.clip_min_x, -128) << at;
            EXPECT_EQ(block.clip_max_x, 128) << at;
            EXPECT_EQ(block.clip_min_y, -128) << at;
            EXPECT_EQ(block.clip_max_y, 128) << at;
            EXPECT_EQ(int16_t(block.disp_src_x), clamp(r.offsetX)) << at;
            EXPECT_EQ(int16_t(block.disp_src_y), clamp(y + r.offsetY)) << at;
            EXPECT_EQ(block.field26, 456) << "the base depth stays, " << at;
        }
    }
    g_GameState.geometry_state = nullptr;
}

TEST_F(GeometryTest, ShakeRoundsTowardZero) {
    // The zeroed block has no offsets, so disp_src_y shows the rounded y alone.
    GeomState block{};
    g_GameState.geometry_state = &block;
    // Segment 2 of divisor 1: angle 2048, rcos -4096: y = -(100 x -4096 / 4096) = 100.
    // Segment 1 of divisor 3: angle 341; radius 7: 7 x rcos(341) / 4096 is
    // 6.06.., toward zero 6.
    Geo_ClipAlternatingArcPoint(100, 1, 2);
    EXPECT_EQ(int16_t(block.disp_src_y), 100);
    Geo_ClipAlternatingArcPoint(7, 3, 1);
    EXPECT_EQ(int16_t(block.disp_src_y), 7 * rcos(341) / 4096);
    // A negative product: -7 x rcos(341) / 4096 = -6.06.., toward zero -6, not -7.
    Geo_ClipAlternatingArcPoint(-7, 3, 1);
    // The expected value is a literal here because an arithmetic shift by 12 in place of the
    // division would round down to -7.
    EXPECT_EQ(int16_t(block.disp_src_y), -6);
    g_GameState.geometry_state = nullptr;
}

TEST_F(GeometryTest, ShakeWithoutDivisorOrBlockDoesNotShake) {
    GeomState block{};
    block.clip_offset_y = 12;
    block.clip_min_y = block.clip_max_y = 0;
    g_GameState.geometry_state = &block;
    // With divisor 0 the segment angle cannot be computed, so y adds nothing and the offset 12
    // comes through. The clip limits are still opened to 128.
    Geo_ClipAlternatingArcPoint(100, 0, 3);
    EXPECT_EQ(int16_t(block.disp_src_y), 12);
    EXPECT_EQ(block.clip_max_y, 128);
    g_GameState.geometry_state = nullptr;
    // Without a block there is nothing to compare; the test passes if the call returns.
    Geo_ClipAlternatingArcPoint(100, 4, 3);  // nothing to move
}

}  // namespace
