// Angle arithmetic on the 4096-per-turn scale: the documented cases, and
// every pair of angles against an independent Python model.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geometry_fixture.h"
#include "long_runs.h"

namespace {

using geometrytest::GeometryTest;

constexpr int kTurn = 4096;

// Element j of the SplitMix64 sequence seeded with 0, computed straight from j with no state
// carried between calls. The products wrap modulo 2^64.
uint64_t SplitMix64(uint64_t j) {
    uint64_t z = (j + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TEST_F(GeometryTest, AnglesKnownCases) {
    // The plain difference of 4000 and 100 is 3900, so the short way crosses 0: 4096 - 3900 = 196,
    // in either argument order.
    EXPECT_EQ(FieldFx_AngleDistance(4000, 100), 196);
    EXPECT_EQ(FieldFx_AngleDistance(100, 4000), 196);
    EXPECT_EQ(FieldFx_AngleDistance(0, 2048), 2048);
    // Here the result is masked to one turn: 4090 + 8 = 4098 comes back as 2. A target nearer than
    // the step is landed on, so 100 toward 105 stops at 105 and not at 108.
    EXPECT_EQ(FieldFx_TurnToward(4090, 10, 8), 2);
    EXPECT_EQ(FieldFx_TurnToward(10, 4090, 8), 2);
    EXPECT_EQ(FieldFx_TurnToward(100, 105, 8), 105);
    EXPECT_EQ(FieldFx_TurnToward(100, 200, 8), 108);
    int16_t distance = 0;
    // A direction of 1 means the short way to the second angle goes down: 100 reaches 4000 through
    // 0, just as 200 falls to 100. The distance pointer may be null.
    EXPECT_EQ(FieldFx_GetTurnDirection(100, 4000, &distance), 1);
    EXPECT_EQ(distance, 196);
    EXPECT_EQ(FieldFx_GetTurnDirection(200, 100, &distance), 1);
    EXPECT_EQ(distance, 100);
    EXPECT_EQ(FieldFx_GetTurnDirection(100, 200, nullptr), -1);
}

TEST_F(GeometryTest, EaseMovesPitchAndYawTheShortWayAndLeavesThemUnmasked) {
    struct Case {
        GteShortVector from, to;
        uint16_t speed;
        int16_t x, y;
    };
    const Case cases[] = {
        {{200, 1000, 7, 0}, {100, 1100, 9, 5}, 2048, 150, 1050},  // half way each
        {{4000, 0, 0, 0}, {100, 0, 0, 0}, 2048, 2, 0},            // down across 0: 100 - 98
        {{100, 0, 0, 0}, {4000, 0, 0, 0}, 4096, 4196, 0},         // up across 4096, not masked
        {{300, 300, 0, 0}, {100, 100, 0, 0}, 1000, 148, 148},     // 200 x 1000 / 4096 = 48
        {{300, 300, 0, 0}, {100, 100, 0, 0}, 0, 100, 100},
    };
    for (const Case& c : cases) {
        GteShortVector to = c.to;
        // The second argument is both target and result: it ends at the target plus speed / 4096
        // of the short way back to the start. Speed 0 therefore leaves the target, and 4096 gives
        // the start, possibly a whole turn off (4000 + 196 = 4196 for 100).
        FieldFx_EaseAngles(&c.from, &to, c.speed);
        EXPECT_EQ(to.vx, c.x) << "from " << c.from.vx << " to " << c.to.vx;
        EXPECT_EQ(to.vy, c.y) << "from " << c.from.vy << " to " << c.to.vy;
        EXPECT_EQ(to.vz, c.to.vz);
        EXPECT_EQ(to.pad, c.to.pad);
    }
}

// Every (first, second) pair in 0..4095 of the distance, the turn direction
// with its distance, and the turn toward a target for several steps, summed
// a row at a time as the model sums them.
TEST_F(GeometryTest, AngleFunctionsOnEveryPairMatchTheModel) {
    std::vector<int32_t> steps = {1, 8, 2048, 3000};
    if (vntest::LongRunCases(0, 1) > 0) steps = {0, 1, 7, 8, 100, 1000, 2047, 2048, 2049, 3000, 4095, 5000};
    std::string stepLine;
    for (int32_t s : steps) stepLine += (stepLine.empty() ? "" : " ") + std::to_string(s);

    std::vector<uint64_t> weights(kTurn);
    for (int j = 0; j < kTurn; ++j) weights[j] = SplitMix64(uint64_t(j));
    // Weighting each result by its column makes two swapped results change the sum, which a plain
    // total would hide. A negative result enters as its 32-bit pattern.
    auto row = [&](auto fn, int i) {
        uint64_t sum = 0;
        for (int j = 0; j < kTurn; ++j) sum += uint64_t(uint32_t(fn(i, j))) * weights[j];
        return std::to_string(sum);
    };
    std::vector<std::string> engine;
    engine.reserve(size_t(kTurn) * (2 + steps.size()));
    for (int i = 0; i < kTurn; ++i) engine.push_back(row(FieldFx_AngleDistance, i));
    for (int i = 0; i < kTurn; ++i)
        engine.push_back(row(
            [](int32_t from, int32_t to) {
                int16_t distance = -1;
                const int32_t direction = FieldFx_GetTurnDirection(from, to, &distance);
                // Packs both outputs into one number: a distance of at most 2048 stays below the
                // 8192 spacing, so direction 1 with distance 196 gives 16580.
                return (direction + 1) * 8192 + distance;
            },
            i));
    for (int32_t step : steps)
        for (int i = 0; i < kTurn; ++i)
            engine.push_back(row([step](int32_t c, int32_t t) { return FieldFx_TurnToward(c, t, step); }, i));

    const std::vector<std::string> model = testcmd::AskModelLines("tests/fieldfx/geometry_angles.py", {stepLine});
    ASSERT_EQ(model.size(), engine.size());
    const char* names[] = {"AngleDistance", "GetTurnDirection"};
    int shown = 0;
    for (size_t k = 0; k < engine.size() && shown < 5; ++k) {
        if (engine[k] == model[k]) continue;
        // Rows lie in blocks of 4096, two fixed tables and then one per step: k = 8197 is row 5 of
        // steps[0]. The model must answer in this same order.
        const size_t table = k / kTurn;
        const std::string name =
            table < 2 ? names[table] : "TurnToward step " + std::to_string(steps[table - 2]);
        ADD_FAILURE() << name << ": the row of first argument " << k % kTurn << " differs from the model";
        ++shown;
    }
}

}  // namespace
