// Every built-in program and class lives, frame by frame, as the
// independent lifecycle model says: the same live tasks and particles, or
// the same live slots by handler, under fixed seeds, sends and targets.
// Lifetimes hang on random numbers, so this also holds every random draw to
// its place.
#include <string>
#include <vector>

#include "../model_query.h"
#include "builtin_fixture.h"
#include "fieldfx/effect_models.h"

namespace builtintest {
namespace {

// One case feeds two runs that must agree: Query turns it into a single request line for the
// Python model, and RunCpp plays the same values on the process manager. Both give one text line
// per frame, which the test compares in order.
struct LifeCase {
    std::string name;
    uint32_t id;
    uint32_t seed;
    int frames;
    int action;
    bool player;
    int targets;
    std::vector<std::string> sends;  // "frame:variable:value", value T = the target list
};

std::vector<LifeCase> Cases() {
    std::vector<LifeCase> cases;
    // The id and the seed both go into the name because the test names must be unique within the
    // suite.
    for (uint32_t id = 85; id <= 107; ++id) {
        for (uint32_t seed : {1u, 4242u}) {
            cases.push_back({"Program" + std::to_string(id) + "Seed" + std::to_string(seed), id, seed, 320, 3, true,
                             0, {}});
        }
    }
    // With player false, RunCpp clears g_PlayerEntity and lets the first enemy own the effect.
    for (uint32_t id : {85u, 91u, 100u, 105u, 106u, 107u}) {
        cases.push_back({"Program" + std::to_string(id) + "NoPlayer", id, 99, 320, 3, false, 0, {}});
    }
    // Variable 0 is set again on the adjacent frames 12 and 13, and the last send at frame 100
    // leaves 60 of the 160 frames to run on.
    const std::vector<std::string> glow_sends = {"0:0:1", "12:0:1", "13:0:1", "40:0:1", "100:0:2"};
    const char* glow_names[] = {"GlowEffect", "GlowEffectB", "GlowEffectC", "FourLayerGlow"};
    for (uint32_t id = 0; id < 4; ++id) {
        for (int action : {1, 6}) {
            cases.push_back({std::string(glow_names[id]) + "Action" + std::to_string(action), id, 7, 160, action,
                             true, 0, glow_sends});
        }
    }
    const char* burst_names[] = {"BurstEffectB", "BurstEffect", "BurstEffectC"};
    // Sends of one frame go out in list order, so variable 1 holds the target list before variable
    // 0 is set to 1.
    for (uint32_t id = 4; id < 7; ++id) {
        for (int targets : {1, 5, 7}) {
            cases.push_back({std::string(burst_names[id - 4]) + "Targets" + std::to_string(targets), id, 11, 160, 3,
                             true, targets,
                             {"0:1:T", "0:0:1", "30:0:1", "31:0:1", "50:0:3", "51:0:1", "100:0:2"}});
        }
    }
    for (int kind = 0; kind < 3; ++kind) {
        for (int action : {2, 3}) {
            cases.push_back({"PointSpriteKind" + std::to_string(kind) + "Action" + std::to_string(action), 7, 5, 120,
                             action, true, 0, {"0:0:" + std::to_string(kind)}});
        }
    }
    return cases;
}

class Lifecycle : public BuiltinFixture, public ::testing::WithParamInterface<LifeCase> {
protected:
    // The effect models the run has: none are loaded here unless a test
    // loads them.
    static std::string MissingModels() {
        const std::pair<const char*, FieldTexturedModel*> models[] = {
            {"g_FieldFxModel6DEAE684", g_FieldFxModel6DEAE684}, {"D_800F32D8", D_800F32D8},
            {"D_800F3418", D_800F3418},           {"g_FieldFxTwinModelB", g_FieldFxTwinModelB},
            {"g_FieldFxModel83ACD504", g_FieldFxModel83ACD504}, {"g_FieldFxGlintModel", g_FieldFxGlintModel},
        };
        std::string out;
        for (const auto& [name, model] : models)
            if (model == nullptr) out += (out.empty() ? "" : ",") + std::string(name);
        // The dash keeps this field from being blank in the blank-separated request.
        return out.empty() ? "-" : out;
    }

    // Gives for example "program 85 1 320 3 1 " plus the missing models, or "object 4 11 160 3 1 5
    // 0:1:T ..." with targets and sends. A program request carries neither of those two, so
    // program cases must keep targets at 0 and sends empty, as Cases does.
    std::string Query(const LifeCase& c) const {
        std::string q = c.id >= 85 ? "program " : "object ";
        q += std::to_string(c.id) + " " + std::to_string(c.seed) + " " + std::to_string(c.frames) + " " +
             std::to_string(c.action) + " " + (c.player ? "1" : "0") + " ";
        if (c.id >= 85) return q + MissingModels();
        q += std::to_string(c.targets);
        for (const std::string& s : c.sends) q += " " + s;
        return q;
    }

    std::vector<std::string> RunCpp(const LifeCase& c) {
        // Arranging again replaces the defaults from SetUp and reseeds, so random draws count from
        // the case's seed.
        Arrange(c.action, kJoints, c.targets, c.seed);
        FieldActor* owner = &player_.actor;
        // This must follow Arrange, which sets g_PlayerEntity; TearDown restores the saved
        // pointer.
        if (!c.player) {
            g_PlayerEntity = nullptr;
            owner = &enemies_[0].actor;
        }
        const int32_t slot = Start(c.id, owner);
        std::vector<std::string> lines;
        if (slot < 0) return lines;
        for (int f = 0; f < c.frames; ++f) {
            for (const std::string& s : c.sends) {
                // For "12:0:1" the colons are at 2 and 4, giving frame 12, variable 0 and value
                // "1".
                const size_t a = s.find(':'), b = s.rfind(':');
                if (std::stoi(s.substr(0, a)) != f) continue;
                const int var = std::stoi(s.substr(a + 1, b - a - 1));
                const std::string value = s.substr(b + 1);
                if (value == "T") {
                    SendTargets(slot);
                } else {
                    Send(slot, var, std::stoi(value));
                }
            }
            Frame();
            // Line f shows the state after frame f has run. An ended effect is reported as empty
            // without reading its slot contents, and the loop goes on so that the line count still
            // equals c.frames.
            const bool gone = Free(slot) || State(slot) == PM_STATE_END_REQUESTED;
            if (c.id >= 85) {
                const TaskCounts n = gone ? TaskCounts{} : LiveTasks(slot);
                lines.push_back(std::to_string(n.tasks) + " " + std::to_string(n.particles));
            } else {
                const std::string live = gone ? "" : LiveSlots(slot);
                lines.push_back(live.empty() ? "-" : live);
            }
        }
        EXPECT_TRUE(GuardsIntact());
        return lines;
    }
};

TEST_P(Lifecycle, MatchesTheModel) {
    const LifeCase& c = GetParam();
    std::vector<std::string> model = testcmd::AskModelLines("tests/fieldfx/lifecycle_model.py", {Query(c)});
    ASSERT_FALSE(model.empty());
    // rfind with position 0 tests for a prefix only.
    ASSERT_NE(model[0].rfind("unmodelled", 0), 0u) << model[0];
    // The closing "end" shows that the reply is complete; it is removed so that only frame lines
    // remain.
    ASSERT_EQ(model.back(), "end");
    model.pop_back();
    const std::vector<std::string> cpp = RunCpp(c);
    // If Start fails, RunCpp returns no lines and the mismatch shows here, before any indexing.
    ASSERT_EQ(cpp.size(), model.size());
    for (size_t f = 0; f < cpp.size(); ++f) ASSERT_EQ(cpp[f], model[f]) << "frame " << f << " of " << Query(c);
}

INSTANTIATE_TEST_SUITE_P(Builtin, Lifecycle, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LifeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace builtintest
