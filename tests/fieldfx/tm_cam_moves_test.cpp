// The camera's timed moves, its flights along two paths, the destination
// labels' snap and blend, and the craft riding its paths.
#include <random>
#include <string>
#include <vector>

#include "long_runs.h"
#include "tm_cam_fixture.h"

namespace tmcam {
namespace {

// Comparing points as text checks all three coordinates in one expectation and uses the same form
// as the model's lines.
std::string Point(const FxCommonVec3& v) { return Words({v.x, v.y, v.z}); }

// Gives the path nodes storage inside the test object: g_FxCommonPathNodes holds pointers into
// nodes_, set after the base reset and cleared before the object is destroyed.
class CamMoves : public CameraFixture {
protected:
    FxCommonNode nodes_[kFxCommonPathNodeCount]{};

    void SetUp() override {
        CameraFixture::SetUp();
        for (int k = 0; k < kFxCommonPathNodeCount; ++k) g_FxCommonPathNodes[k] = &nodes_[k];
    }

    void TearDown() override {
        for (FxCommonNode*& n : g_FxCommonPathNodes) n = nullptr;
        CameraFixture::TearDown();
    }

    // The point the model samples on a path.
    FxCommonVec3 ModelSample(uint32_t position, int32_t index) {
        // Runs the model for this one call. The answer is eight numbers, of which 1 to 3 are the
        // point's x, y and z.
        const std::vector<int64_t> v =
            Numbers(Model({"sample " + std::to_string(position) + " " + std::to_string(index)})[0]);
        EXPECT_EQ(v.size(), 8u);
        return {int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    }
};

TEST_F(CamMoves, TargetAndPositionMoveIndependentlyAsTheModel) {
    // Timed moves sample no path, so the model gets an empty table file.
    UseTable({});
    const int cases = vntest::LongRunCases(300, 20000);
    std::mt19937 rng(7142);
    // Starts reach past the int16_t range while ends stay inside it. A shift of n means a move of
    // 2^n frames, here 1 to 128.
    std::uniform_int_distribution<int32_t> start(-40000, 40000), end(-32768, 32767), shift(0, 7);
    std::vector<std::string> calls, got;
    for (int c = 0; c < cases; ++c) {
        g_FxCommonCameraTarget = {start(rng), start(rng), start(rng)};
        g_FxCommonCameraPosition = {start(rng), start(rng), start(rng)};
        const FxCommonVec3 a = {end(rng), end(rng), end(rng)}, b = {end(rng), end(rng), end(rng)};
        const int32_t ai = shift(rng), bi = shift(rng);
        // The calls must be written before the move starts, because stepping overwrites the start
        // points they quote. Target comes before position, the same order in which the answers are
        // stored below.
        calls.push_back("move " + Point(g_FxCommonCameraTarget) + " " + Point(b) + " " + std::to_string(bi));
        calls.push_back("move " + Point(g_FxCommonCameraPosition) + " " + Point(a) + " " + std::to_string(ai));
        // The arguments are crossed: the first point and the last shift belong to the position,
        // the second point and the third argument to the target.
        FxCommon_SetMotionEndpoints(&a, &b, bi, ai);
        std::string targets, positions;
        // Runs one frame longer than the longer move, and each track records up to one frame past
        // its own end, so a move that overshoots is caught. With bi = 2 and ai = 5 there are 33
        // steps, of which 5 targets and 33 positions are kept.
        for (int f = 0; f <= (1 << std::max(ai, bi)); ++f) {
            FxCommon_StepCameraMoves();
            if (f <= (1 << bi)) targets += (targets.empty() ? "" : " | ") + Point(g_FxCommonCameraTarget);
            if (f <= (1 << ai)) positions += (positions.empty() ? "" : " | ") + Point(g_FxCommonCameraPosition);
        }
        got.push_back(targets);
        got.push_back(positions);
    }
    // One run of the model answers the whole batch, so answer k belongs to call k.
    const std::vector<std::string> want = Model(calls);
    for (size_t k = 0; k < calls.size(); ++k) ASSERT_EQ(got[k], want[k]) << calls[k];
}

TEST_F(CamMoves, AMoveOfShiftFourLandsOnTheStoredEndAfterSixteenFrames) {
    // 100 / 16, -7 / 16 and 33 / 16 do not divide: the fifteenth frame is
    // short of the end, the sixteenth on it, later frames leave it there.
    g_FxCommonCameraTarget = {0, 0, 0};
    g_FxCommonCameraPosition = {5, 5, 5};
    const FxCommonVec3 stay = {5, 5, 5}, end = {100, -7, 33};
    // The position gets a one-frame move (shift 0) to the point where it already is, so it has to
    // read 5 5 5 at the end although the target moves for sixteen frames.
    FxCommon_SetMotionEndpoints(&stay, &end, 4, 0);
    for (int f = 0; f < 15; ++f) FxCommon_StepCameraMoves();
    // Fifteen sixteenths of the way are 93.75, -6.5625 and 30.9375, and the expected values are
    // these rounded down. That puts y on its end a frame early, while x and z are still short of
    // theirs.
    EXPECT_EQ(Point(g_FxCommonCameraTarget), "93 -7 30");
    EXPECT_EQ(g_FxCommonMotionRemaining0, 1);
    FxCommon_StepCameraMoves();
    EXPECT_EQ(Point(g_FxCommonCameraTarget), "100 -7 33");
    EXPECT_EQ(g_FxCommonMotionRemaining0, 0);
    FxCommon_StepCameraMoves();
    EXPECT_EQ(Point(g_FxCommonCameraTarget), "100 -7 33");
    EXPECT_EQ(Point(g_FxCommonCameraPosition), "5 5 5");
}

TEST_F(CamMoves, StartCameraMoveFollowsTheDestinationsApproachPaths) {
    std::mt19937 rng(3);
    UseTable(RandomPaths(rng, 16000));
    // Entry 0 names the path the target ends on and entry 1 the one for the position. All four
    // entries differ, so reading the wrong one gives another point.
    g_FxCommonEffectSetup[4].motionIndices[0] = 12;
    g_FxCommonEffectSetup[4].motionIndices[1] = 13;
    g_FxCommonEffectSetup[4].motionIndices[2] = 14;
    g_FxCommonEffectSetup[4].motionIndices[3] = 15;
    const FxCommonVec3 target = ModelSample(0x345, 12), position = ModelSample(0x345, 13);
    g_FxCommonCameraTarget = {100, 200, 300};
    g_FxCommonCameraPosition = {-100, -200, -300};
    // Shift 2 brings the target in after 4 frames and shift 3 the position after 8, which is why
    // the position has 4 frames left when the target has landed.
    FxCommon_StartCameraMove(4, 2, 3, 0x345);
    for (int f = 0; f < 4; ++f) FxCommon_StepCameraMoves();
    EXPECT_EQ(Point(g_FxCommonCameraTarget), Point(target));
    EXPECT_EQ(g_FxCommonMotionRemaining1, 4);
    EXPECT_NE(Point(g_FxCommonCameraPosition), Point(position));
    for (int f = 0; f < 4; ++f) FxCommon_StepCameraMoves();
    EXPECT_EQ(Point(g_FxCommonCameraPosition), Point(position));
}

TEST_F(CamMoves, LabelsSnapAndBlendAsTheModel) {
    std::mt19937 rng(64);
    UseTable(RandomPaths(rng, 16000));
    struct Case {
        // Snap to b0, blend towards b1 for k frames, then towards b2 for m frames. A whole blend
        // takes 32 frames, so {0, 1, 32, 2, 40} finishes the first and steps 8 frames past the
        // second, and {9, 0, 31, 0, 32} breaks off one frame early and then blends to the same
        // place again.
        int b0, b1, k, b2, m;
    };
    // Blends left whole, cut short by another (which starts again from where
    // the labels are, with 32 frames), and stepped past their end.
    const Case cases[] = {{0, 1, 32, 2, 40}, {3, 9, 10, 4, 5}, {5, 5, 0, 6, 1}, {9, 0, 31, 0, 32}, {2, 7, 50, 8, 3}};
    std::vector<std::string> calls, got;
    for (const Case& c : cases) {
        calls.push_back("labels " + Words({c.b0, c.b1, c.k, c.b2, c.m}));
        FxCommon_SnapMotionWhole(c.b0);
        // The record is not reset between cases. The second case ends after 5 of 32 frames, so the
        // third one's snap has to clear the 27 still left.
        EXPECT_EQ(g_FxCommonMotionBlendFrames, 0);
        std::string answer;
        for (auto [base, frames] : {std::pair{c.b1, c.k}, std::pair{c.b2, c.m}}) {
            FxCommon_BeginMotionBlend(base);
            for (int f = 0; f < frames; ++f) FxCommon_StepMotionBlend();
            std::vector<int64_t> v;
            for (const FxCommonMotionRecord& r : g_FxCommonMotionPositions) v.insert(v.end(), {r.point.x, r.point.y, r.point.z});
            // The remaining frames are compared along with the labels, so a blend that reaches the
            // right place with a wrong count still fails.
            v.push_back(g_FxCommonMotionBlendFrames);
            answer += (answer.empty() ? "" : " | ") + Words(v);
        }
        got.push_back(answer);
    }
    const std::vector<std::string> want = Model(calls);
    for (size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(got[k], want[k]) << calls[k];
}

TEST_F(CamMoves, LabelsStayWhenTheirPathNumberIsPastTheTable) {
    std::mt19937 rng(65);
    UseTable(RandomPaths(rng, 16000));
    // A snap to a valid number first gives the labels a place to keep; in the zeroed record a
    // refusal could not be told from a snap to the origin.
    FxCommon_SnapMotionWhole(9);
    const FxCommonVec3 before = g_FxCommonMotionPositions[4].point;
    FxCommon_SnapMotionWhole(16);
    FxCommon_BeginMotionBlend(16);
    EXPECT_EQ(g_FxCommonMotionBlendFrames, 0);
    EXPECT_EQ(Point(g_FxCommonMotionPositions[4].point), Point(before));
}

TEST_F(CamMoves, FlightsEqualTheModel) {
    std::mt19937 rng(62);
    std::vector<Points> paths = RandomPaths(rng, 16000);
    paths[40] = RandomPath(rng, 12, 16000);
    paths[41] = RandomPath(rng, 5, 16000);  // a target path shorter than its position path wraps
    paths[30] = RandomPath(rng, 7, 16000);
    paths[31] = Points{{1, 2, 3, 0}, {4, 5, 6, 0}};  // cannot be sampled
    UseTable(paths);
    // A flight takes its position from path index and its target from path index + 1. Index 78
    // therefore uses the last two of the 80 paths, 79 has no target path, and 30 fails because its
    // target path 31 has two points.
    struct Case {
        int32_t index;
        uint32_t source;
    };
    const Case cases[] = {{62, 0}, {78, 0x123}, {40, 0}, {40, 0x2000}, {30, 0}, {79, 0}, {-1, 0}, {5, 0x10000}};
    std::vector<std::string> calls, got;
    for (const Case& c : cases) {
        ResetRecord();
        // Two steps more than the path has points, so the run goes on past the end of the flight.
        // For index 40 with 12 points that is 14 steps. The index is raised to 0 for the lookup,
        // since -1 would read outside the vector.
        const int steps = int(paths[size_t(std::max(c.index, 0))].size()) + 2;
        calls.push_back("flight " + Words({c.index, c.source, steps}));
        std::string answer;
        const int32_t r = FxCommon_InitCameraPath(c.index, 0, 0, c.source);
        answer = r < 0 ? std::to_string(r)
                       : "0 " + Point(g_FxCommonCameraTarget) + " " + Point(g_FxCommonCameraPosition);
        // The steps are taken even when the start was refused, so the model also checks stepping a
        // record that holds no flight.
        for (int s = 0; s < steps; ++s) {
            const int32_t q = FxCommon_StepCameraPath();
            // The wrap flag is part of each answer, so a wrap reported on the wrong step shows
            // even when the points agree.
            answer += " | " + Words({q}) + " " + Point(g_FxCommonCameraTarget) + " " +
                      Point(g_FxCommonCameraPosition) + " " + std::to_string(g_FxCommonPathWrapped);
        }
        got.push_back(answer);
    }
    const std::vector<std::string> want = Model(calls);
    for (size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(got[k], want[k]) << calls[k];
}

TEST_F(CamMoves, AFlightStopsTheMovesAndHidesTheLabelsAndAFailureChangesNothing) {
    std::vector<Points> paths(kFxCommonPathCount, Points{{0, 0, 0, 0}, {10, 0, 0, 0}, {20, 0, 0, 0}, {30, 0, 0, 0}});
    // Two points are too few to sample, so flight 20 has a good position path and a bad target
    // path.
    paths[21] = Points{{1, 2, 3, 0}, {4, 5, 6, 0}};
    UseTable(paths);
    const FxCommonVec3 a = {1, 2, 3}, b = {4, 5, 6};
    // Both moves get 8 frames. That count has to survive the refused flights below and drop to 0
    // when a flight does start.
    FxCommon_SetMotionEndpoints(&a, &b, 3, 3);

    // A target path that cannot be sampled: the flag the position path's
    // wrap set is put back, and nothing else moves.
    g_FxCommonCameraPosition = {7, 7, 7};
    EXPECT_EQ(FxCommon_InitCameraPath(20, 0, 0, 0x900), -1);
    EXPECT_EQ(g_FxCommonPathWrapped, 0);
    EXPECT_EQ(Point(g_FxCommonCameraPosition), "7 7 7");
    EXPECT_EQ(g_FxCommonMotionRemaining0, 8);
    EXPECT_EQ(g_FxCommonMarkerFade, 1);
    // Path 79 exists, but the target would need path 80, one past the table.
    EXPECT_EQ(FxCommon_InitCameraPath(79, 0, 0, 0), -1);
    EXPECT_EQ(g_FxCommonCameraPathRemaining, 0);

    // A 4-point path: two steps to run, then the flight rests on its last one.
    EXPECT_EQ(FxCommon_InitCameraPath(10, 0, 0, 0), 0);
    EXPECT_EQ(g_FxCommonMotionRemaining0, 0);
    EXPECT_EQ(g_FxCommonMotionRemaining1, 0);
    EXPECT_EQ(g_FxCommonMarkerFade, 0);
    EXPECT_EQ(g_FxCommonCameraPathRemaining, 2);
    // The result is 1 while steps remain and 0 on the one that uses up the last, which leaves the
    // camera where it was.
    EXPECT_EQ(FxCommon_StepCameraPath(), 1);
    EXPECT_EQ(Point(g_FxCommonCameraPosition), "10 0 0");
    EXPECT_EQ(g_FxCommonCameraPathRemaining, 1);
    EXPECT_EQ(FxCommon_StepCameraPath(), 0);
    EXPECT_EQ(Point(g_FxCommonCameraPosition), "10 0 0");

    // A flight whose target path went bad under it fails and keeps its step.
    EXPECT_EQ(FxCommon_InitCameraPath(20, 0, 0, 0), -1);
    // Starting flight 20 is refused, so its state is written by hand to reach the failure inside a
    // step. The wrap flag is set to 1 first, which shows that the failed step leaves it as it
    // found it.
    g_FxCommonCameraPathIndex = 20;
    g_FxCommonCameraPathRemaining = 5;
    g_FxCommonCameraPathStep = 1;
    g_FxCommonPathWrapped = 1;
    EXPECT_EQ(FxCommon_StepCameraPath(), -1);
    EXPECT_EQ(g_FxCommonPathWrapped, 1);
    EXPECT_EQ(g_FxCommonCameraPathStep, 1);
    EXPECT_EQ(g_FxCommonCameraPathRemaining, 5);
    g_FxCommonCameraPathIndex = 79;
    EXPECT_EQ(FxCommon_StepCameraPath(), -1);
}

TEST_F(CamMoves, TheCraftEqualsTheModel) {
    std::mt19937 rng(74);
    std::vector<Points> paths = RandomPaths(rng, 16000);
    for (int k = 74; k <= 77; ++k) paths[size_t(k)] = RandomPath(rng, 30, 400);  // tight turns: big banks
    UseTable(paths);
    const int32_t frames = 60;
    // Banks up to 600 either way lie beyond the limit of 512, so clamping takes part in the
    // comparison.
    std::uniform_int_distribution<int32_t> bank(-600, 600), position(0, 3000000);
    std::vector<std::string> calls, got;
    for (int c = 0; c < 8; ++c) {
        ResetRecord();
        // Fresh nodes for each run, otherwise the banks and angles of the previous one would carry
        // over.
        for (FxCommonNode& n : nodes_) n = FxCommonNode{};
        g_FxCommonTailPathPosition = position(rng);
        g_FxCommonFlyerPathPosition = position(rng);
        nodes_[0].transform.seed.z = int16_t(bank(rng));
        nodes_[2].transform.seed.z = int16_t(bank(rng));
        // Written before the first step, which moves both path positions on and changes the two
        // banks.
        calls.push_back("craft " + Words({g_FxCommonTailPathPosition, g_FxCommonFlyerPathPosition, frames,
                                          nodes_[0].transform.seed.z, nodes_[2].transform.seed.z}));
        std::string answer;
        for (int f = 0; f < frames; ++f) {
            FxCommon_StepPathNodes();
            std::vector<int64_t> v;
            for (const FxCommonNode& n : nodes_) {
                const FxCommonTransformPlacement& p = n.transform;
                // Six numbers per node and frame: where the matrix places it and its three angles.
                v.insert(v.end(), {p.matrix.t[0], p.matrix.t[1], p.matrix.t[2], p.seed.x, p.seed.y, p.seed.z});
            }
            answer += (answer.empty() ? "" : " | ") + Words(v);
        }
        got.push_back(answer);
    }
    const std::vector<std::string> want = Model(calls);
    for (size_t k = 0; k < calls.size(); ++k) EXPECT_EQ(got[k], want[k]) << calls[k];
}

TEST_F(CamMoves, TheCraftsBanksClampAndEaseBackUpright) {
    // Straight paths add no bank of their own.
    std::vector<Points> paths(kFxCommonPathCount, Points{{0, 0, 0, 0}, {0, 0, 100, 0}, {0, 0, 200, 0}, {0, 0, 300, 0}, {0, 0, 0, 0}});
    // All paths are alike, so the expected values do not depend on which of them a node follows.
    UseTable(paths);
    struct Case {
        // With nothing behind, 600 and 513 are cut to 512 and then eased by 8 to 504. A bank of 5
        // stays, while -5 takes the full step to 3. A bank behind moves the craft by 8 more,
        // against its own sign: with 400 behind, 600 ends at 496 instead of 504, and with 20
        // behind, 0 goes to -8.
        int16_t craft, behind;       // banks before
        int16_t craftAfter, behindAfter;
    };
    const Case cases[] = {
        {600, 0, 504, 0},    {513, 0, 504, 0},   {512, 0, 504, 0},     {-600, 0, -504, 0},
        {100, 0, 92, 0},     {5, 0, 5, 0},       {0, 0, 0, 0},         {-5, 0, 3, 0},
        {-100, 0, -92, 0},   {600, 400, 496, 384}, {-600, -400, -496, -384}, {0, 20, -8, 20},
    };
    for (const Case& c : cases) {
        for (FxCommonNode& n : nodes_) n = FxCommonNode{};
        nodes_[0].transform.seed.z = c.craft;
        nodes_[2].transform.seed.z = c.behind;
        // Stepping moves the positions on, so they are set again for each case; the checks after
        // the loop rely on these two numbers.
        g_FxCommonTailPathPosition = 8;
        g_FxCommonFlyerPathPosition = 32;
        FxCommon_StepPathNodes();
        EXPECT_EQ(nodes_[0].transform.seed.z, c.craftAfter) << c.craft << ", " << c.behind;
        EXPECT_EQ(nodes_[2].transform.seed.z, c.behindAfter) << c.craft << ", " << c.behind;
        // Node 1 carries the bank of node 0, and node 3 that of node 2.
        EXPECT_EQ(nodes_[1].transform.seed.z, c.craftAfter);
        EXPECT_EQ(nodes_[3].transform.seed.z, c.behindAfter);
    }
    // Heading along +z (-1024 from the path) turned a further quarter; the
    // positions move on along their paths; the reflections copy the matrix.
    EXPECT_EQ(nodes_[0].transform.seed.y, -2048);
    EXPECT_EQ(nodes_[4].transform.seed.y, -2048);
    // One step adds 4 to the tail's position (8 to 12) and 16 to the flyer's (32 to 48). The
    // loop's last case leaves these values.
    EXPECT_EQ(g_FxCommonTailPathPosition, 12);
    EXPECT_EQ(g_FxCommonFlyerPathPosition, 48);
    EXPECT_EQ(nodes_[0].transform.matrix.t[2], 12);
    EXPECT_EQ(nodes_[4].transform.matrix.t[2], 3);
    EXPECT_EQ(nodes_[1].transform.matrix.t[2], 12);
}

}  // namespace
}  // namespace tmcam
