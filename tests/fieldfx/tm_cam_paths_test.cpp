// Path sampling: the point between two path points, the heading blended
// toward the next segment's and the bank of the turn, the loop over count - 2
// points with its wrap flag, and the refusals.
#include <random>
#include <string>
#include <vector>

#include "long_runs.h"
#include "tm_cam_fixture.h"

namespace tmcam {
namespace {

class CamPaths : public CameraFixture {
protected:
    struct Sample {
        int32_t count;
        int32_t out[3];
        int16_t extra[3];
        uint8_t wrapped;
    };

    Sample At(uint32_t position, int32_t index) {
        g_FxCommonPathWrapped = 0;
        Sample s{};
        s.count = FxCommon_SamplePath(position, index, g_FxCommonPathTable, s.out, s.extra);
        s.wrapped = g_FxCommonPathWrapped;
        return s;
    }
};

// Paths 0.. of the fixture: a 3-point path (one segment looping on itself), a
// 5-point path (a loop of 3), a square loop turning one way and the other, a
// straight run, a path of 2 points, an empty one.
std::vector<Points> EdgePaths() {
    std::vector<Points> p(kFxCommonPathCount + 1, Points{{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}});
    p[0] = {{7, -8, 9, 0}, {500, 500, 500, 0}, {600, 600, 600, 0}};
    p[1] = {{0, 0, 0, 0}, {256, -256, 100, 0}, {-3, 10, 7, 0}, {999, 999, 999, 0}, {999, 999, 999, 0}};
    p[2] = {{0, 0, 0, 0}, {1000, 0, 0, 0}, {1000, 0, 1000, 0}, {0, 0, 1000, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    p[3] = {{0, 0, 0, 0}, {0, 0, 1000, 0}, {1000, 0, 1000, 0}, {1000, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    p[4] = {{0, 5, 0, 0}, {100, 5, 0, 0}, {200, 5, 0, 0}, {300, 5, 0, 0}, {0, 0, 0, 0}};
    p[5] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    p[6] = {};
    // One path past the table's eighty: a table entry no path number reaches.
    p[kFxCommonPathCount] = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}};
    return p;
}

TEST_F(CamPaths, PointsLoopAndWrapAsTheLoopOfCountMinusTwoPoints) {
    UseTable(EdgePaths());
    struct Case {
        uint32_t position;
        int32_t index;
        int32_t count;
        int32_t x, y, z;
        uint8_t wrapped;
    };
    const Case cases[] = {
        // A 3-point path is one segment looping on itself: point 0 wherever
        // it is sampled; segment 1 is its end, segment 2 runs past it.
        {0, 0, 3, 7, -8, 9, 0},
        {128, 0, 3, 7, -8, 9, 0},
        {256, 0, 3, 7, -8, 9, 0},
        {512, 0, 3, 7, -8, 9, 1},
        // Fraction 0 gives the point itself; 256 x n gives point 0 again,
        // the wrap flag comes from segment n + 1 on.
        {256 * 2, 1, 5, -3, 10, 7, 0},
        {256 * 3, 1, 5, 0, 0, 0, 0},
        {256 * 4, 1, 5, 256, -256, 100, 1},
        {256 * 3 + 128, 1, 5, 128, -128, 50, 0},
        // Between points 0 and 1, and rounding down past point 1 toward 2.
        {128, 1, 5, 128, -128, 50, 0},
        {256 + 1, 1, 5, 254, -255, 99, 0},
        {0xFFFFFFFFu, 1, 5, 255, -255, 99, 1},
    };
    for (const Case& c : cases) {
        const Sample s = At(c.position, c.index);
        EXPECT_EQ(s.count, c.count) << c.position << " on path " << c.index;
        EXPECT_EQ(s.out[0], c.x) << c.position << " on path " << c.index;
        EXPECT_EQ(s.out[1], c.y) << c.position << " on path " << c.index;
        EXPECT_EQ(s.out[2], c.z) << c.position << " on path " << c.index;
        EXPECT_EQ(s.wrapped, c.wrapped) << c.position << " on path " << c.index;
    }
}

TEST_F(CamPaths, HeadingBlendsTowardTheNextSegmentAndTheBankLeansIntoTurns) {
    UseTable(EdgePaths());
    struct Case {
        uint32_t position;
        int32_t index;
        int16_t heading, bank;
    };
    const Case cases[] = {
        // Along +x, turning toward +z: heading 0 blending to -1024, bank 128.
        {0, 2, 0, 128},
        {128, 2, -512, 128},
        // Along +z turning toward +x: the other way round.
        {0, 3, -1024, -128},
        {192, 3, -256, -128},
        // Straight on: no bank.
        {64, 4, 0, 0},
    };
    for (const Case& c : cases) {
        const Sample s = At(c.position, c.index);
        EXPECT_EQ(s.extra[0], 0) << c.position << " on path " << c.index;
        EXPECT_EQ(s.extra[1], c.heading) << c.position << " on path " << c.index;
        EXPECT_EQ(s.extra[2], c.bank) << c.position << " on path " << c.index;
    }
}

TEST_F(CamPaths, RefusesNullArgumentsBadNumbersAndShortPaths) {
    UseTable(EdgePaths());
    int32_t out[3] = {11, 22, 33};
    int16_t extra[3] = {44, 55, 66};
    EXPECT_EQ(FxCommon_SamplePath(0, 1, nullptr, out, extra), -1);
    EXPECT_EQ(FxCommon_SamplePath(0, 1, g_FxCommonPathTable, nullptr, extra), -1);
    EXPECT_EQ(FxCommon_SamplePath(0, 1, g_FxCommonPathTable, out, nullptr), -1);
    for (int32_t index : {-1, 5, 6, kFxCommonPathCount, 255, 0x7FFFFFFF}) {
        g_FxCommonPathWrapped = 0;
        EXPECT_EQ(FxCommon_SamplePath(0x10000, index, g_FxCommonPathTable, out, extra), -1) << "path " << index;
        EXPECT_EQ(g_FxCommonPathWrapped, 0) << "path " << index;
    }
    EXPECT_EQ(out[0], 11);
    EXPECT_EQ(extra[0], 44);
    EXPECT_EQ(FxCommon_SamplePath(0, kFxCommonPathCount - 1, g_FxCommonPathTable, out, extra), 3);
}

TEST_F(CamPaths, EverySampleEqualsTheModels) {
    const int cases = vntest::LongRunCases(4000, 200000);
    std::mt19937 rng(142);
    int done = 0;
    for (int round = 0; done < cases; ++round) {
        // Wide paths, and tiny ones whose segments are often empty or turn hard.
        std::vector<Points> paths = RandomPaths(rng, round % 3 == 2 ? 3 : round % 3 == 1 ? 300 : 16000);
        UseTable(paths);
        std::vector<std::string> calls;
        std::vector<Sample> got;
        std::uniform_int_distribution<int> index(0, kFxCommonPathCount - 1), fraction(0, 255);
        for (int k = 0; k < 1000 && done < cases; ++k, ++done) {
            const int32_t i = index(rng);
            const uint32_t n = uint32_t(paths[size_t(i)].size() - 2);
            uint32_t position = (uint32_t(rng() % (n + 3)) << 8) | uint32_t(fraction(rng));
            if (k % 50 == 0) position = uint32_t(rng());
            calls.push_back("sample " + std::to_string(position) + " " + std::to_string(i));
            got.push_back(At(position, i));
        }
        const std::vector<std::string> want = Model(calls);
        for (size_t k = 0; k < calls.size(); ++k) {
            const Sample& s = got[k];
            const std::string mine = Words({s.count, s.out[0], s.out[1], s.out[2], s.extra[0], s.extra[1],
                                            s.extra[2], s.wrapped});
            ASSERT_EQ(mine, want[k]) << calls[k];
        }
    }
}

}  // namespace
}  // namespace tmcam
