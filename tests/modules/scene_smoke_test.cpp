// Event scenes E18 and E20 under the sanitizers: every program with random
// sends at random frames (any command, indices from -1 to 5, any value),
// 400 frames, the models present or missing, owner models of 0, 2, 12 and
// 38 parts, the owner's mode, animation frame and command value changing at
// random. Each run keeps the scenes' hit rules: E18's pulse and blades hit
// at most once a run and the wave never, E20's strikes come at least 116
// frames apart; the owner's action byte is only ever 1, 2 or 4.
#include <random>

#include "long_runs.h"
#include "scene_world.h"

namespace modulestest::scenes {
namespace {

using roomlibtest::kOpSend;

struct SmokeProgram {
    const char* name;
    const FieldFxTaskProgram* program;
    size_t most_hits;  // in one run; 0 for no bound but E20's spacing
};
const SmokeProgram kPrograms[] = {
    {"e18 shell", &g_SceneE18ShellProgram, 1},
    {"e18 pulse", &g_SceneE18PulseProgram, 1},
    {"e18 wave", &g_SceneE18WaveProgram, 0},
    {"e20 orb", &g_SceneE20HoverOrbProgram, 0},
};

class SceneSmokeTest : public SceneWorld {};

TEST_F(SceneSmokeTest, EveryProgramRunsOnRandomSendsWithModelsPresentOrMissing) {
    std::mt19937 rng(0x5CE2);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    auto value = [&] {
        switch (pick(0, 4)) {
        case 0: return 0;
        case 1: return pick(-8, 40);
        case 2: return pick(-4096, 4096);
        default: return pick(-40000, 40000);
        }
    };
    const int32_t part_counts[] = {0, 2, 12, 38};
    const int sets = vntest::LongRunCases(3, 20);
    for (const SmokeProgram& p : kPrograms) {
        const bool orb = p.program == &g_SceneE20HoverOrbProgram;
        for (int set = 0; set < sets; ++set) {
            for (int archive = 0; archive < 3; ++archive) {
                SCOPED_TRACE(std::string(p.name) + " set " + std::to_string(set) + " archive " +
                             std::to_string(archive));
                UseArchive(Archive(archive));
                SceneE18_ResetModule();
                SceneE20_ResetModule();
                BeginRun(uint32_t(pick(0, 0x7FFFFFFF)));
                FillRandomBytes(uint32_t(pick(0, 0x7FFFFFFF)));
                parts_.Attach(owner_, part_counts[pick(0, 3)]);
                owner_.anim.fixed = 0;
                owner_state_.control10 = kCommandValue;
                int32_t px = pick(-2000, 2000), pz = pick(-2000, 2000);
                const int32_t dx = pick(-20, 20), dz = pick(-20, 20);
                Launch(p.program, {pick(0, 5), pick(-1, 5), value(), value()});
                for (int i = 0; i < 400 && Running(); ++i) {
                    if (pick(0, 6) == 0) Op(kOpSend, {slot_, pick(0, 5), pick(-1, 5), value(), value()});
                    switch (pick(0, 40)) {
                    case 0: owner_.mode = uint8_t(pick(0, 1) ? 7 : pick(0, 12)); break;
                    case 1: owner_.anim.parts.frame = int16_t(pick(-50, 50)); break;
                    case 2: owner_state_.control10 = pick(0, 1) ? kFadedValue : kCommandValue; break;
                    default: break;
                    }
                    owner_.anim.fixed += 1 << 16;
                    StandPlayer(px, pz);
                    px += dx;
                    pz += dz;
                    Step();
                    ASSERT_TRUE(action_byte_ == 1 || action_byte_ == 2 || action_byte_ == 4) << int(action_byte_);
                }
                if (orb) {
                    for (size_t i = 1; i < hits_.size(); ++i) EXPECT_GE(hits_[i] - hits_[i - 1], 116);
                } else {
                    EXPECT_LE(hits_.size(), p.most_hits);
                }
                EndRun();
            }
        }
    }
}

}  // namespace
}  // namespace modulestest::scenes
