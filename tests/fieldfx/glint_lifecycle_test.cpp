// Every glint program (classes 108-114) lives, frame by frame, as the
// independent lifecycle model (lifecycle_model.py with lifecycle/glints.py)
// says: the same live tasks and particles under fixed seeds, with and
// without a player, and for the cross flash with the battle's stop word set
// at a chosen frame, and the random generator's state after every frame,
// which holds every random draw to its place and count.
// VN_LONG_RUNS sets how many seeds each program takes.
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "battle/powers.h"
#include "builtin_fixture.h"
#include "menu_memcard/glint_programs.h"

namespace builtintest {
namespace {

struct GlintCase {
    uint32_t id;
    uint32_t seed;
    int frames;
    bool player;
    int stop_at;  // the frame before which the stop word is set; -1 never

    std::string Query() const {
        std::string q = "program " + std::to_string(id) + " " + std::to_string(seed) + " " + std::to_string(frames) +
                        " 3 " + (player ? "1" : "0") + " -";
        if (stop_at >= 0) q += " cross_stop:" + std::to_string(stop_at);
        return q + " state";
    }
};

std::vector<GlintCase> GlintLifeCases() {
    std::vector<GlintCase> cases;
    const int seeds = vntest::LongRunCases(3, 200);
    for (uint32_t id = 108; id <= 114; ++id) {
        for (int k = 0; k < seeds; ++k) {
            const uint32_t seed = 17u + 7919u * uint32_t(k);
            cases.push_back({id, seed, 160, k % 3 != 2, -1});
            if (id == 109) cases.push_back({id, seed, 160, true, 3 + int(seed % 90)});
        }
    }
    return cases;
}

class GlintLifecycle : public BuiltinFixture {
protected:
    std::vector<std::string> RunCpp(const GlintCase& c) {
        Arrange(3, kJoints, kTargets, c.seed);
        FieldActor* owner = &player_.actor;
        if (!c.player) {
            g_PlayerEntity = nullptr;
            owner = &enemies_[0].actor;
        }
        const int32_t slot = Start(c.id, owner);
        std::vector<std::string> lines;
        if (slot < 0) return lines;
        for (int f = 0; f < c.frames; ++f) {
            if (f == c.stop_at) g_BattleCrossFlashStop = 1;
            Frame();
            const bool gone = Free(slot) || State(slot) == PM_STATE_END_REQUESTED;
            const TaskCounts n = gone ? TaskCounts{} : LiveTasks(slot);
            lines.push_back(std::to_string(n.tasks) + " " + std::to_string(n.particles) + " " +
                            std::to_string(Lumo_RandState()));
        }
        EXPECT_TRUE(GuardsIntact());
        return lines;
    }
};

TEST_F(GlintLifecycle, EveryProgramMatchesTheModel) {
    const std::vector<GlintCase> cases = GlintLifeCases();
    std::vector<std::string> queries;
    for (const GlintCase& c : cases) queries.push_back(c.Query());
    const std::vector<std::string> model = testcmd::AskModelLines("tests/fieldfx/lifecycle_model.py", queries);
    ASSERT_FALSE(model.empty());
    size_t at = 0;
    for (const GlintCase& c : cases) {
        SCOPED_TRACE(c.Query());
        std::vector<std::string> expected;
        for (; at < model.size() && model[at] != "end"; ++at) expected.push_back(model[at]);
        ASSERT_LT(at, model.size()) << "the model's answer ends early";
        ++at;
        ASSERT_FALSE(expected.empty());
        ASSERT_NE(expected[0].rfind("unmodelled", 0), 0u) << expected[0];
        const std::vector<std::string> cpp = RunCpp(c);
        ASSERT_EQ(cpp.size(), expected.size());
        for (size_t f = 0; f < cpp.size(); ++f) ASSERT_EQ(cpp[f], expected[f]) << "frame " << f;
    }
    EXPECT_EQ(at, model.size());
}

}  // namespace
}  // namespace builtintest
