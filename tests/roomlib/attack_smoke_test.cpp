// Every room attack program with random arguments, player paths and floor
// polygons, with and without a room archive, on an owner model of 12 parts
// (most of the joints the attacks name are missing), under the sanitizers.
// Each run keeps the hit rule: hits at least 16 frames apart, and the
// owner's action byte only ever 1, 2 or 4.
#include <random>

#include "attack_world.h"
#include "long_runs.h"
#include "room_lib/homing_attacks.h"
#include "room_lib/spark_attacks.h"
#include "room_lib/trail_attacks.h"

namespace roomlibtest {
namespace {

struct SmokeProgram {
    const char* name;
    const FieldFxTaskProgram* program;
};

// The frame total expected at the end of the test has the length of this table, 21, written into
// it, so a program added or removed here needs that number changed too.
const SmokeProgram kPrograms[] = {
    {"beam spark", &g_RoomBeamSparkProgram},
    {"burst orb", &g_RoomBurstOrbProgram},
    {"jitter spark", &g_RoomJitterSparkProgram},
    {"joint spray", &g_RoomJointSprayProgram},
    {"barrage 124", &g_RoomSparkBarrageProgram124},
    {"barrage 125", &g_RoomSparkBarrageProgram125},
    {"barrage 127", &g_RoomSparkBarrageProgram127},
    {"spark ring", &g_RoomSparkRingProgram},
    {"burst spark", &g_RoomBurstSparkProgram},
    {"homing flash", &g_RoomHomingFlashProgram},
    {"homing projectile", &g_RoomHomingProgram},
    {"scatter trail", &g_RoomScatterTrailProgram},
    {"seeking trail", &g_RoomSeekingTrailProgram},
    {"line burst", &g_RoomLineBurstProgram},
    {"orbit flare", &g_RoomOrbitFlareEffects},
    {"dropped flare", &g_RoomDroppedFlareProgram},
    {"sound burst", &g_RoomSoundBurstProgram},
    {"timed spawn", &g_RoomTimedSpawnProgram},
    {"ground sweep", &g_RoomGroundSweepProgram},
    {"orbit trail", &g_RoomOrbitTrailProgram},
    {"rising spray", &g_RoomRisingSprayProgram},
};

class AttackSmokeTest : public AttackWorld {};

// For each program and argument set, one run with the archive and one without, each with fresh
// draws. The seed is fixed and all draws come from one generator, so an extra pick shifts every
// later case.
TEST_F(AttackSmokeTest, EveryProgramRunsOnAnySetOfArgumentsAndKeepsTheHitRule) {
    archive_.Sounds({1381, 1403, 1413, 1414, 1416, 1418, 1419, 1421, 1427, 1428, 1430, 1432, 1433, 1438, 1441, 1444,
                     1448, 1460, 1461, 1462, 1463, 1530, 1531});
    archive_.Models({kRoomBeamSparkModelKey, kRoomTrailBurstModelKey});
    // Replaces the fixture's 33 parts. Only the part count drops to 12; the matrices of all 33
    // joints are still filled in.
    owner_model_.Attach(owner_, 12);
    std::mt19937 rng(0xA77AC4);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    // Cases 4 and 5 both reach the default, so a third of the values span the wide range; zero and
    // small values of either sign get a sixth each.
    auto value = [&] {
        switch (pick(0, 5)) {
        case 0: return 0;
        case 1: return pick(-8, -1);
        case 2: return pick(1, 8);
        case 3: return pick(0, 4096);
        default: return pick(-40000, 40000);
        }
    };
    const int sets = vntest::LongRunCases(4, 20);
    int64_t total_frames = 0;
    for (const SmokeProgram& p : kPrograms) {
        for (int set = 0; set < sets; ++set) {
            for (bool archive : {true, false}) {
                SCOPED_TRACE(std::string(p.name) + " set " + std::to_string(set) + (archive ? " archive" : ""));
                g_GameState.loaded_scene_archive = archive ? archive_.data() : nullptr;
                // One corner falls in each quadrant, at least 200 from both axes, so the edges
                // never cross and the origin stays inside.
                const int16_t h = int16_t(pick(200, 6000));
                SetPolygon({{int16_t(-h), int16_t(-pick(200, 6000))},
                            {h, int16_t(-pick(200, 6000))},
                            {int16_t(pick(200, 6000)), int16_t(pick(200, 6000))},
                            {int16_t(-pick(200, 6000)), int16_t(pick(200, 6000))}});
                RoomLib_ResetTableState(p.program);
                // Bits 24 to 29 hold the hit counter; a value left by the previous run would hold
                // back this run's first hit.
                owner_state_.core_flags = 0;
                action_byte_ = 1;
                owner_.mode = uint8_t(pick(0, 3) == 0 ? 9 : 2);
                owner_.anim.parts.frame = int16_t(pick(0, 40));
                owner_.action = uint8_t(pick(0, 60));
                hits_.clear();
                frame_ = 0;
                // The player walks a straight line, often off the floor. The furthest coordinate
                // is 4000 + 399 * 40 = 19960, which still fits 32 bits after PlacePlayer shifts it
                // left by 16.
                int32_t px = pick(-4000, 4000), pz = pick(-4000, 4000);
                const int32_t dx = pick(-40, 40), dz = pick(-40, 40);
                Launch(p.program, {pick(0, 2), value(), value(), value()});
                // A second message before the first step; its leading number may repeat the one
                // Launch sent.
                Op(kOpSend, {slot_, pick(0, 2), value(), value(), value()});
                for (int i = 0; i < 400 && Running(); ++i) {
                    PlacePlayer(px, pz);
                    px += dx;
                    pz += dz;
                    Step();
                    ASSERT_TRUE(action_byte_ == 1 || action_byte_ == 2 || action_byte_ == 4) << int(action_byte_);
                }
                // Step advances the frame number, so this adds the steps run, at most 400.
                total_frames += frame_;
                for (size_t i = 1; i < hits_.size(); ++i) EXPECT_GE(hits_[i] - hits_[i - 1], 16);
                // The next Launch overwrites the slot number, so a program still running must be
                // stopped now. The two bare frames that follow record no hits.
                if (Running()) Op(kOpStop, {slot_});
                Frame();
                Frame();
            }
        }
    }
    // Most runs last until their program ends or the 400 frames are over.
    EXPECT_GT(total_frames, int64_t(sets) * 2 * 21 * 60);
}

}  // namespace
}  // namespace roomlibtest
