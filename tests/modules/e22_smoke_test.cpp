// Event scene E22's six programs under the sanitizers: random sends of both
// kinds (107 and 108) at random frames, 400 frames, the scene archive with
// its models, without them or missing, an enemy model of 12 parts (most of
// the joints the programs name are missing), a wandering player and touch
// attacks landing at random. Each run keeps the hit rule (at most one hit
// per run: every program that hits, hits once), the owner's action byte
// only ever 1, 2 or 4, and a run that ends by itself leaves no stun behind.
#include "e22_world.h"
#include "long_runs.h"
#include "smoke_dice.h"

namespace modulestest::e22test {
namespace {

using roomlibtest::kOpQuery;
using roomlibtest::kOpSend;
using roomlibtest::kOpStop;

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
    SmokeDice dice(0xE22E);
    auto pick = [&](int32_t lo, int32_t hi) { return dice.Pick(lo, hi); };
    auto value = [&] { return dice.Value(); };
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
                int32_t px = pick(-3000, 3000), pz = pick(-3000, 3000);
                const int32_t dx = pick(-20, 20), dz = pick(-20, 20);
                PlacePlayer(px, pz);
                Launch(p.program, {pick(0, 2), value(), value(), value()}, kProgramId);
                for (int i = 0; i < 400 && Running(); ++i) {
                    switch (pick(0, 40)) {
                    case 0: Op(kOpSend, {slot_, pick(0, 2), value(), value(), value()}); break;
                    case 1: Op(kOpQuery, {slot_, pick(0, 2), 0, 0, 0}); break;
                    case 2: player_state_.flags |= kSceneE22TouchLanded; break;
                    default: break;
                    }
                    PlacePlayer(px, pz);
                    px += dx;
                    pz += dz;
                    StepShake();
                    ASSERT_TRUE(action_byte_ == 1 || action_byte_ == 2 || action_byte_ == 4) << int(action_byte_);
                }
                EXPECT_LE(hits_.size(), 1u);
                if (!Running()) {
                    EXPECT_FALSE(Stunned()) << "a stun left behind";
                } else {
                    Op(kOpStop, {slot_});
                }
                Frame();
                Frame();
            }
        }
    }
}

}  // namespace
}  // namespace modulestest::e22test
