// Every object-script effect class of the library under the sanitizers: a
// run of random variables for 400 frames each, with the room's effect
// models present or missing and an owner model of 12 parts, with the player
// somewhere on the floor. Nothing may read or write outside its records;
// the owner's hold count is cleared once a class that clears it has closed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "fx_class_world.h"
#include "long_runs.h"
#include "room_lib/room_lib.h"

namespace roomlibtest {
namespace fx_smoke {

struct ClassCase {
    const char* name;
    const PmCommand* table;
    // Variables 0-8: each drawn from [lo, hi].
    int32_t lo[9], hi[9];
};

const ClassCase kClasses[] = {
    {"drop field", &g_RoomDropFieldHandlers, {0, -200, 0, 0, -2048, -2048, -2048, -1, 0},
     {1, 200, 6000, 2000, 2048, 2048, 2048, 3, 40}},
    {"effect sequence", &g_RoomEffectSequenceHandlers, {-1, 0, 0, 0, 0, 0, 0, 0, 0}, {6, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"falling burst", &g_RoomFallingBurstHandlers, {-1, 0, 0, 0, 0, 0, 0, 0, 0}, {4, 80, 120, 60, 0, 0, 0, 0, 0}},
    {"glow orb", &g_RoomGlowOrbHandlers, {0, -1, -2048, 0, 0, 0, 0, 0, 0}, {120, 2, 2048, 0, 0, 0, 0, 0, 0}},
    {"ground eruption", &g_RoomGroundEruptionHandlers, {0, -3000, -200, -3000, 0, 0, 0, 0, 0},
     {0, 3000, 200, 3000, 800, 60, 0, 0, 0}},
    {"motion", &g_RoomMotionHandlers, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"orbit set", &g_RoomOrbitSetHandlers, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"paired glow", &g_RoomPairedGlowHandlers, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"three particle", &g_RoomThreeParticleHandlers, {-64, -8, 0, -1024, 0, 0, 0, 0, 0},
     {256, 8, 400, 1024, 1, 800, 60, 0, 0}},
    {"twelve element", &g_RoomTwelveElementHandlers, {-40, 1, 0, -400, -2048, -50, 0, 0, 0},
     {40, 200, 400, 400, 2048, 200, 4000, 0, 0}},
};

using FxSmoke = FxClassWorld;

TEST_F(FxSmoke, EveryClassRunsRandomVariablesWithAndWithoutItsModels) {
    const int sets = vntest::LongRunCases(20, 200);
    std::mt19937 rng(95);
    for (const ClassCase& c : kClasses) {
        for (int set = 0; set < sets; ++set) {
            for (bool models : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + " set " + std::to_string(set) + (models ? "" : " without models"));
                TearDown();
                SetUp();
                if (!models) DropModels();
                UseBigModel(12);
                PlacePlayer(int32_t(rng() % 6000) - 3000, int32_t(rng() % 6000) - 3000);
                Lumo_Srand(rng());
                ASSERT_EQ(StartClass(c.table), 0);
                for (int k = 0; k < 9; ++k) {
                    const uint32_t span = uint32_t(c.hi[k] - c.lo[k]) + 1;
                    Send(k, c.lo[k] + int32_t(rng() % span));
                }
                const int closed = RunUntilClosed(400);
                // The effect sequence only ends when it is stopped.
                if (c.table == &g_RoomEffectSequenceHandlers) {
                    EXPECT_EQ(closed, -1);
                    Op(kOpStop, {slot_});
                }
                if (closed != -1 && c.table != &g_RoomGroundEruptionHandlers) {
                    EXPECT_EQ(owner_state_.core_flags & kFieldActorHoldMask, 0u);
                }
            }
        }
    }
}

}  // namespace fx_smoke
}  // namespace roomlibtest
