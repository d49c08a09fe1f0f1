// Event scene E22's six programs against an independent integer model of
// their timelines (e22_model.py): over random seeds, scenes with or without
// an archive (and with or without its models), players inside or outside
// the swirl bolt's radius and touch attacks landing at any frame or never,
// every frame's live tasks, hit, owner's counter, sounds to the scene
// archive, owner's action byte, stun, shake step, particles by kind and the
// frame the process ends must be the same.
#include <random>
#include <sstream>

#include "e22_world.h"
#include "long_runs.h"
#include "model_query.h"

namespace modulestest::e22test {
namespace {

constexpr char kModel[] = "tests/modules/e22_model.py";
constexpr int32_t kFrames = 400;
// How far
// from the aim a player outside every radius the runs send stands.
constexpr int32_t kAway = 2600;

struct E22Run {
    std::string name;
    uint32_t seed;
    int32_t archive, near, move, land, radius;
};

const FieldFxTaskProgram* ProgramOf(const std::string& name) {
    if (name == "swirl") return &g_SceneE22SwirlBoltProgram;
    if (name == "linkA") return &g_SceneE22LinkBeamProgramA;
    if (name == "linkB") return &g_SceneE22LinkBeamProgramB;
    if (name == "drift") return &g_SceneE22EmberDriftProgram;
    if (name == "column") return &g_SceneE22EmberColumnProgram;
    return &g_SceneE22RingBurstProgram;
}

class E22TimelineTest : public E22World {
protected:
    std::vector<std::string> RunCpp(const E22Run& r) {
        UseScene(r.archive);
        SceneE22_ResetModule();
        BeginRun(r.seed);
        ClearPlayer();
        PlacePlayer(kAimX, kAimZ);
        const FieldFxTaskProgram* program = ProgramOf(r.name);
        Launch(program, {1, 0, 0, 0}, kProgramId);
        Op(roomlibtest::kOpSend, {slot_, 0, r.radius, 0, 0});
        std::vector<std::string> lines;
        while (frame_ < kFrames && Running()) {
            const int32_t f = frame_;
            if (f == r.move && !r.near) PlacePlayer(kAimX + kAway, kAimZ);
            if (f == r.land) player_state_.flags |= kSceneE22TouchLanded;
            const int32_t shook = StepShake();
            // The owner's positioned sounds go another way.
            lines.push_back(LineHead(f, {1491, 1492, 1493, 1499, 1500, 1501}) + " a " +
                            std::to_string(action_byte_) + " st " + (Stunned() ? "1" : "0") + " k " +
                            (shook ? "1" : "-") + " p " + Kinds(program));
        }
        lines.push_back(Running() ? "end -1" : "end " + std::to_string(frame_ - 1));
        EndRun();
        return lines;
    }
};

TEST_F(E22TimelineTest, EveryFrameMatchesTheModel) {
    std::mt19937 rng(0xE22);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    const int32_t radii[] = {-5, 0, 1, 300, 2000};
    const int runs = vntest::LongRunCases(4, 200);
    std::vector<E22Run> cases;
    std::vector<std::string> queries;
    for (const char* name : {"swirl", "linkA", "linkB", "drift", "column", "ring"}) {
        for (int i = 0; i < runs; ++i) {
            const int32_t land = pick(0, 3) == 0 ? -1 : pick(0, 120);
            const E22Run r{name, uint32_t(pick(0, 0x7FFFFFFF)), pick(0, 2), pick(0, 1), pick(0, 130), land,
                           radii[pick(0, 4)]};
            cases.push_back(r);
            std::ostringstream q;
            q << r.name << ' ' << r.seed << ' ' << r.archive << ' ' << kFrames << ' ' << r.near << ' ' << r.move << ' '
              << r.land;
            queries.push_back(q.str());
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines(kModel, queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const E22Run& r : cases) {
        SCOPED_TRACE(r.name + " seed " + std::to_string(r.seed) + " near " + std::to_string(r.near) + " land " +
                     std::to_string(r.land) + " radius " + std::to_string(r.radius));
        ExpectModelLines(model, at, RunCpp(r));
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace modulestest::e22test
