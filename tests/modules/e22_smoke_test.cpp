// Event scene E22's six programs under the sanitizers: random sends of both
// kinds (107 and 108) at random frames, 400 frames, the scene archive with
// its models, without them or missing, an enemy model of 12 parts (most of
// the joints the programs name are missing), a wandering player and touch
// attacks landing at random. Each run keeps the hit rule (at most one hit
// per run: every program that hits, hits once), the owner's action byte
// only ever 1, 2 or 4, and a run that ends by itself leaves no stun behind.
#include <random>

#include "e22_world.h"
#include "long_runs.h"

namespace modulestest::e22test {
namespace {

using roomlibtest::kOpQuery;

struct SmokeProgram {
    const char* name;
    const FieldFxTaskProgram* program;
};

const SmokeProgram kPrograms[] = {
    {"swirl bolt", &g_SceneE22SwirlBoltProgram},   {"link beams A", &g_SceneE22LinkBeamProgramA},
    {"link beams B", &g_SceneE22LinkBeamProgramB}, {"ember drift", &g_SceneE22EmberDriftProgram},
    {"ember column", &g_SceneE22EmberColumnProgram}, {"ring burst", &g_SceneE22RingBurstProgram},
};

class E22SmokeTest : public E22World {};

TEST_F(E22SmokeTest, EveryProgramRunsOnRandomSendsWithModelsPresentOrMissing) {
    owner_model_.Attach(owner_, 12);
    std::mt19937 rng(0xE22E);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    auto value = [&] { return SmokeValue(pick); };
    // Beside the sends of op 107: op 108's, and touch attacks landing.
    auto each = [&] {
        switch (pick(0, 40)) {
        case 0: Op(kOpQuery, {slot_, pick(0, 2), 0, 0, 0}); break;
        case 1: player_state_.flags |= kSceneE22TouchLanded; break;
        default: break;
        }
    };
    const int sets = vntest::LongRunCases(3, 20);
    for (const SmokeProgram& p : kPrograms) {
        for (int set = 0; set < sets; ++set) {
            for (int archive = 0; archive < 3; ++archive) {
                SCOPED_TRACE(std::string(p.name) + " set " + std::to_string(set) + " archive " +
                             std::to_string(archive));
                UseScene(archive);
                SceneE22_ResetModule();
                BeginRun(uint32_t(pick(0, 0x7FFFFFFF)));
                ClearPlayer();
                const int32_t px = pick(-3000, 3000), pz = pick(-3000, 3000);
                const int32_t dx = pick(-20, 20), dz = pick(-20, 20);
                PlacePlayer(px, pz);
                Launch(p.program, {pick(0, 2), value(), value(), value()}, kProgramId);
                // Every program ends by itself well within the 400 frames.
                SmokeFrames(pick, value, px, pz, dx, dz, 16, each);
                EXPECT_LE(hits_.size(), 1u);
                EXPECT_FALSE(Stunned()) << "a stun left behind";
            }
        }
    }
}

}  // namespace
}  // namespace modulestest::e22test
