// Every drawer on random models, turned and placed at depths across the
// ordering table, with packet buffers from roomy to nearly full: the packets,
// their ordering entries and buffer offsets, the bytes used and the frame's
// error equal travel_models_model.py's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "tm_models_fixture.h"

namespace tmmodels {
namespace {

struct Case {
    Draw draw;
    std::vector<uint8_t> bytes;
    uint32_t kinds;
};

// Depth bands: behind and at the camera, the near split range, the middle
// and far texture levels, the deep end of the table and past it.
int RandomDepth(std::mt19937& rng) {
    static const int bands[][2] = {{-400, 300}, {300, 1600}, {1600, 2600}, {2600, 9000}, {9000, 17000}, {15500, 20000}};
    const auto& b = bands[rng() % 6];
    return std::uniform_int_distribution<int>(b[0], b[1])(rng);
}

Case RandomCase(std::mt19937& rng, Mode mode) {
    Case c;
    c.draw.mode = mode;
    c.draw.zsf3 = 1365, c.draw.zsf4 = 1024;  // the average of the corners' depths
    std::uniform_int_distribution<int> xy(-700, 700);
    c.draw.m = RandomPlacement(rng, xy(rng), xy(rng), RandomDepth(rng));
    const int spread = 40 + int(rng() % 400);
    if (mode == Mode::Poly) {
        c.bytes = BuildGroups(RandomGroups(rng, 6, spread), true);
        c.kinds = 0;
        c.draw.bias = rng() % 4 ? 500 : std::uniform_int_distribution<int>(-300, 1500)(rng);
    } else {
        std::vector<std::vector<uint8_t>> models;
        c.kinds = 1 + rng() % 3;
        for (uint32_t k = 0; k < c.kinds; ++k) models.push_back(BuildGroups(RandomGroups(rng, 4, spread), false));
        c.bytes = BuildModelResource(models);
        c.draw.kind = int32_t(rng() % c.kinds);
        c.draw.bias = mode == Mode::Flat ? std::uniform_int_distribution<int>(-40, 4200)(rng)
                                         : std::uniform_int_distribution<int>(-600, 600)(rng);
        c.draw.tint = uint32_t(rng());
    }
    c.draw.room = rng() % 3 ? uint32_t(kFxCommonPacketBufferBytes) : uint32_t(rng() % 600);
    return c;
}

class TmModelsRandom : public ::testing::TestWithParam<Mode> {};

TEST_P(TmModelsRandom, PacketsOrderAndErrorsEqualTheModel) {
    const Mode mode = GetParam();
    std::mt19937 rng(0x7A11u + unsigned(mode));
    const int cases = vntest::LongRunCases(200, 1000);
    std::vector<Case> all;
    std::vector<std::string> queries;
    for (int i = 0; i < cases; ++i) {
        all.push_back(RandomCase(rng, mode));
        queries.push_back(all.back().draw.Text(all.back().bytes));
    }
    const std::vector<std::string> want = testcmd::AskModelLines("tests/fieldfx/travel_models_model.py", queries);
    ASSERT_EQ(want.size(), all.size());
    int drawn = 0, full = 0, deep = 0;
    for (int i = 0; i < cases; ++i) {
        Block block(all[size_t(i)].bytes, all[size_t(i)].kinds);
        Frame frame(all[size_t(i)].draw.room);
        RunDraw(all[size_t(i)].draw, block, &frame);
        ASSERT_EQ(frame.Flat(), want[size_t(i)]) << "case " << i << ": " << queries[size_t(i)];
        ASSERT_TRUE(frame.GuardIntact()) << "case " << i;
        drawn += !frame.Packets().empty();
        full += frame.buffer()->error == FXCOMMON_BUFFER_FULL;
        deep += frame.buffer()->error == FXCOMMON_BUFFER_DEPTH;
    }
    // The cases reach the drawing, the full buffer and the table's end.
    EXPECT_GT(drawn, cases / 4);
    EXPECT_GT(full, 0);
    EXPECT_GT(deep, 0);
}

INSTANTIATE_TEST_SUITE_P(Drawers, TmModelsRandom, ::testing::Values(Mode::Lit, Mode::Flat, Mode::Tinted, Mode::Poly),
                         [](const ::testing::TestParamInfo<Mode>& p) { return std::string(ModeName(p.param)); });

}  // namespace
}  // namespace tmmodels
