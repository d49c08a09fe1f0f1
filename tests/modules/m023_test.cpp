// Room 23's attack program on the real task runtime: task variable 0 picks
// each task's joint, variable 1 is the scatter period and 0 stops it, a full
// list of 12 drift pulses takes nothing more, each beacon hits the player
// at most once, sounds only with a room archive, and a missing beam model
// skips only the beam's draws.
#include <algorithm>

#include "attack_world.h"
#include "room_lib/room_lib.h"
#include "room_m023_theater/room_m023.h"

namespace modulestest::m023 {
namespace {

using roomlibtest::AttackModel;
using roomlibtest::AttackWorld;

class M023Test : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        RoomM023_ResetModule();
        PlacePlayer(-2800, 2800);
    }
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        RoomM023_ResetModule();
        AttackWorld::TearDown();
    }
    template <typename Rec>
    std::vector<Rec*> Records(int id) {
        std::vector<Rec*> out;
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == id) out.push_back(reinterpret_cast<Rec*>(s.start));
        return out;
    }
    int16_t& Variable(int k) { return Owner()->tasks.variables[k]; }
};

TEST_F(M023Test, Variable0PicksJoint8Or16ForEachTask) {
    Launch(&g_RoomM023Effects, {0, 0, 0, 0});
    Step();
    std::vector<int> scatter;
    for (RoomM023ScatterRec* r : Records<RoomM023ScatterRec>(0)) scatter.push_back(r->joint);
    EXPECT_EQ(scatter, (std::vector<int>{8, 16}));
    while (Records<RoomM023GlowRec>(1).empty()) Step();
    std::vector<int> glow;
    for (RoomM023GlowRec* r : Records<RoomM023GlowRec>(1)) glow.push_back(r->joint);
    EXPECT_EQ(glow, (std::vector<int>{8, 16}));
    while (Records<RoomM023BeaconRec>(2).empty()) Step();
    std::vector<int> beacon;
    for (RoomM023BeaconRec* r : Records<RoomM023BeaconRec>(2)) beacon.push_back(r->joint);
    EXPECT_EQ(beacon, (std::vector<int>{8, 16}));
    // The last emitter drawn leaves its joint in the record words 0-2.
    Step();
    const auto j16 = AttackModel::JointPoint(16);
    EXPECT_EQ(g_RoomScriptRecordWords[0], j16[0]);
    EXPECT_EQ(g_RoomScriptRecordWords[1], j16[1]);
    EXPECT_EQ(g_RoomScriptRecordWords[2], j16[2] - 70);
}

// The scatter spawns one pulse when its counter passes the period; period 0
// ends the emitters once their pulses are gone; a full list spawns nothing.
TEST_F(M023Test, ScatterPeriodAndItsStop) {
    Launch(&g_RoomM023Effects, {0, 0, 0, 0});
    Step();
    Variable(1) = 0;  // what the script's last step does
    int frames = 0;
    while (!Records<RoomM023ScatterRec>(0).empty() && frames < 20) {
        Step();
        ++frames;
    }
    EXPECT_LE(frames, 8);  // a pulse lives at most 8 steps
    Frame();
}

// Pulses live at most 8 steps and come at most every other frame, so only a
// list filled by hand shows the rule: nothing is taken and no random number
// is drawn.
TEST_F(M023Test, AFullListOf12TakesNothingMore) {
    Launch(&g_RoomM023Effects, {0, 0, 0, 0});
    Step();
    for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
        if (s.id != 0) continue;
        auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
        ASSERT_EQ(list->count, 12);
        auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
        for (int32_t i = 0; i < list->count; ++i) {
            auto* e = reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride);
            e->active = 1;
            e->age = 0;
            *reinterpret_cast<RoomM023DriftPulse*>(e + 1) = RoomM023DriftPulse{0, 0, 0, 1, 0, 0, 0, 0};
        }
        reinterpret_cast<RoomM023ScatterRec*>(s.start)->counter = 4;  // due this step
    }
    Lumo_Srand(77);
    const int32_t first = Lumo_Rand();
    Lumo_Srand(77);
    Step();
    EXPECT_EQ(Particles<RoomM023DriftPulse>(0).size(), 24u);
    EXPECT_EQ(Lumo_Rand(), first);
}

// Each beacon hits once however often the owner's counter comes back to 1.
TEST_F(M023Test, EachBeaconHitsAtMostOnce) {
    PlacePlayer(1320, -2550);
    Launch(&g_RoomM023Effects, {0, 0, 0, 0});
    hits_.clear();
    while (Running()) {
        // The counter back at 1 every frame: only the beacons' flags limit.
        owner_state_.core_flags = (owner_state_.core_flags & ~(0x3Fu << 24)) | (1u << 24);
        Step();
    }
    EXPECT_EQ(hits_.size(), 2u);
}

TEST_F(M023Test, SoundsOnlyWithARoomArchiveAndOnlyForJoint8) {
    archive_.Sounds({1454, 1455});
    for (bool archive : {false, true}) {
        SCOPED_TRACE(archive);
        sounds_.clear();
        g_GameState.loaded_scene_archive = archive ? archive_.data() : nullptr;
        Launch(&g_RoomM023Effects, {0, 0, 0, 0});
        RunToEnd();
        std::vector<int32_t> table;
        for (const roomlibtest::SoundSent& s : sounds_)
            if (s.id == 1455) table.push_back(s.id);
        EXPECT_EQ(table.size(), archive ? 1u : 0u);
        Frame();
    }
}

TEST_F(M023Test, AMissingBeamModelSkipsOnlyTheBeam) {
    for (bool present : {false, true}) {
        SCOPED_TRACE(present);
        archive_ = roomlibtest::AttackArchive();
        archive_.Models(present ? std::vector<uint32_t>{kRoomM023BeamModelKey} : std::vector<uint32_t>{});
        UseArchive();
        RoomM023_ResetModule();
        Launch(&g_RoomM023Effects, {0, 0, 0, 0});
        EXPECT_LT(RunToEnd(), 600);
        EXPECT_EQ(g_RoomM023BeaconModel != nullptr, present);
        Frame();
    }
}

}  // namespace
}  // namespace modulestest::m023
