// The small room modules' programs (rooms 5, 23, 86, 89, 123 and 256) under
// the sanitizers: random sends at random frames, 400 frames, their models
// present or missing, on an owner model of 12 parts (most joints they name
// are missing). Each run keeps the hit rule: hits at least 16 frames apart
// and the owner's action byte only ever 1, 2 or 4.
#include <random>

#include "attack_world.h"
#include "module_replay.h"
#include "long_runs.h"
#include "room_m005_theater/room_m005.h"
#include "room_m023_theater/room_m023.h"
#include "room_m086_central_park/room_m086.h"
#include "room_m089_central_park/room_m089.h"
#include "room_m123_precinct/room_m123.h"
#include "room_m256_museum/room_m256.h"

namespace modulestest::smoke {
namespace {


// Two entries of one module, such as the m123 ones, share its reset, because a reset covers the
// whole module and not one program. The name only labels a failing run.
struct SmokeProgram {
    const char* name;
    const FieldFxTaskProgram* program;
    void (*reset)();
};

// TearDown calls the reset of every entry, so a module listed twice or three times is reset that
// often in a row; a reset has to bear being repeated.
const SmokeProgram kPrograms[] = {
    {"m005", &g_RoomM005Effects, RoomM005_ResetModule},
    {"m023", &g_RoomM023Effects, RoomM023_ResetModule},
    {"m086 glints", &g_RoomM086GlintProgram, RoomM086_ResetModule},
    {"m086 seeker", &g_RoomM086SeekerProgram, RoomM086_ResetModule},
    {"m089", &g_RoomM089Program, RoomM089_ResetModule},
    {"m123 joint", &g_RoomM123JointEffects, RoomM123_ResetModule},
    {"m123 pulse rings", &g_RoomM123PulseRingEffects, RoomM123_ResetModule},
    {"m123 waves", &g_RoomM123WaveBurstEffects, RoomM123_ResetModule},
    {"m256 scatter", &g_RoomM256ScatterEffects, RoomM256_ResetModule},
    {"m256 trails", &g_RoomM256TrailEffects, RoomM256_ResetModule},
};

const std::vector<uint32_t> kModelKeys = {kRoomM005BeamModelKey,  kRoomM005RingModelKey,   kRoomM023BeamModelKey,
                                          kRoomM086BombModelKey,  kRoomM086SeekerModelKey, kRoomM089ShellModelKey,
                                          kRoomM089CoreModelKey,  kRoomM123BeamModelKey,   kRoomM123RingModelKey,
                                          kRoomM256PulseModelKey, kRoomM256SpineModelKey};
const std::vector<int32_t> kSounds = {1399, 1401, 1408, 1409, 1410, 1451, 1452, 1454, 1455,
                                      1446, 1447, 1457, 1467, 1468, 1469, 1470, 1471, 1528, 1529};

class SmallModulesSmokeTest : public ModuleReplayWorld {
protected:
    // The archives are locals of the test body and are gone by now, so the game's pointer to them
    // is dropped before the resets run.
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        for (const SmokeProgram& p : kPrograms) p.reset();
        ModuleReplayWorld::TearDown();
    }
};

// With 3 sets, the 10 programs and 3 archive choices make 90 runs. They all draw from one
// generator, so a run tried alone, or after an added draw, gets other values than it had in the
// full sequence.
TEST_F(SmallModulesSmokeTest, EveryProgramRunsOnRandomSendsWithModelsPresentOrMissing) {
    roomlibtest::AttackArchive with_models, without_models;
    with_models.Sounds(kSounds);
    with_models.Models(kModelKeys);
    without_models.Sounds(kSounds);
    owner_model_.Attach(owner_, 12);
    std::mt19937 rng(0x5A11);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    auto value = [&] { return SmokeValue(pick); };
    const int sets = vntest::LongRunCases(3, 20);
    for (const SmokeProgram& p : kPrograms) {
        for (int set = 0; set < sets; ++set) {
            for (int archive = 0; archive < 3; ++archive) {
                SCOPED_TRACE(std::string(p.name) + " set " + std::to_string(set) + " archive " +
                             std::to_string(archive));
                // Archive 0 is none at all, 1 has the sounds without the models, 2 has both.
                g_GameState.loaded_scene_archive =
                    archive == 0 ? nullptr : archive == 1 ? without_models.data() : with_models.data();
                // SetUp runs once for the whole test, so each run clears what the last one left.
                // Hits and frame counter go back together, because hits are judged by their
                // distance in frames.
                p.reset();
                owner_state_.core_flags = 0;
                action_byte_ = 1;
                owner_.mode = 2;
                hits_.clear();
                frame_ = 0;
                const int32_t px = pick(-3000, 3000), pz = pick(-3000, 3000);
                const int32_t dx = pick(-20, 20), dz = pick(-20, 20);
                Lumo_Srand(uint32_t(pick(0, 0x7FFFFFFF)));
                // A braced list is evaluated from left to right, so the three draws keep a fixed
                // order.
                Launch(p.program, {0, value(), value(), value()});
                SmokeFrames(pick, value, px, pz, dx, dz, 16, [] {});
                // A fatal failure inside a helper only leaves that helper; without this check the
                // remaining runs would go on.
                if (HasFatalFailure()) return;
            }
        }
    }
}

// The swing class with random sends (lengths and angles of any value, links,
// stops) on an actor whose mode and animation change at random.
TEST_F(SmallModulesSmokeTest, TheSwingRunsOnRandomSends) {
    std::mt19937 rng(0x5716);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    Bind(76, &g_RoomM256SwingClass);
    // Its address is sent as a command argument, so it is declared outside the loop and outlives
    // every run.
    int32_t word = 0;
    for (int run = 0; run < vntest::LongRunCases(20, 200); ++run) {
        g_CurrentEntity = &owner_;
        owner_.mode = 0;
        const int32_t slot = Start(76);
        ASSERT_GE(slot, 0);
        for (int f = 0; f < 400 && Slot(slot)->state != PM_STATE_FREE; ++f) {
            // Draws 5 to 12 do nothing, so on average 8 of 13 frames pass without a change.
            switch (pick(0, 12)) {
            case 0: Pm_SendCmd(slot, 0, 256, pick(-70000, 70000), pick(-70000, 70000), 0); break;
            case 1: Pm_SendCmd(slot, 0, 257, pick(-5, 70000), pick(-5, 70000), pick(-5, 70000)); break;
            case 2: Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&word), 0, 0); break;
            // Mode 11 is favoured: half the draws give it outright and 1 in 21 of the others does
            // too, 11 in 21 altogether.
            case 3: owner_.mode = uint8_t(pick(0, 1) == 0 ? 11 : pick(0, 20)); break;
            case 4: owner_.anim.parts.frame = int16_t(pick(-100, 100)); break;
            default: break;
            }
            Frame();
        }
        // The swing may have ended by itself in the loop, so only one still running is stopped.
        if (Slot(slot)->state == PM_STATE_RUNNING) Pm_Stop(slot, nullptr, 1);
        // Checked before another frame runs, so the override must already be given back when the
        // swing ends.
        EXPECT_EQ(owner_.render_object.rotation_overrides[0].matrix_index, 0);
        Frame();
        Frame();
    }
}

}  // namespace
}  // namespace modulestest::smoke
