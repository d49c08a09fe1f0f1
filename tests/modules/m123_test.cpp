// Room 123's three programs on the real task runtime: the pulse rings'
// strike at age 32 wherever the player stands, the beacon's single chance,
// the swirl's staggered start, the pulse track chosen by each send, the
// waves' joint, the glow burst's brightness word, and every model missing
// or present.
#include <algorithm>

#include "attack_world.h"
#include "creature_model.h"
#include "room_lib/room_lib.h"
#include "room_m123_precinct/room_m123.h"

namespace modulestest::m123 {
namespace {

using roomlibtest::AttackModel;
using roomlibtest::AttackWorld;
using roomlibtest::kOpSend;

class M123Test : public AttackWorld {
protected:
    void SetUp() override {
        AttackWorld::SetUp();
        creature_.Attach(owner_);
        RoomM123_ResetModule();
        PlacePlayer(-2800, 2800);
    }
    void TearDown() override {
        g_GameState.loaded_scene_archive = nullptr;
        RoomM123_ResetModule();
        AttackWorld::TearDown();
    }
    template <typename Rec>
    Rec* Task(int id) {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == id) return reinterpret_cast<Rec*>(s.start);
        return nullptr;
    }
    CreatureModel creature_;
    void SetCounter(uint32_t n) { owner_state_.core_flags = (owner_state_.core_flags & ~(0x3Fu << 24)) | (n << 24); }
};

TEST_F(M123Test, PulseRingsStrikeAtAge32WhereverThePlayerStands) {
    for (bool busy_at_1 : {true, false}) {
        SCOPED_TRACE(busy_at_1);
        Launch(&g_RoomM123PulseRingEffects, {0, 0, 0, 0});
        frame_ = 0;
        hits_.clear();
        for (int f = 0; f < 16 + 32; ++f) Step();  // the wait, then ages 0-31
        EXPECT_TRUE(hits_.empty());
        if (!busy_at_1) SetCounter(5);
        Step();
        EXPECT_EQ(hits_.size(), busy_at_1 ? 1u : 0u);
        if (busy_at_1) EXPECT_EQ(Counter(), 33u);
        RunToEnd();
        EXPECT_EQ(hits_.size(), busy_at_1 ? 1u : 0u);
        Frame();
    }
}

TEST_F(M123Test, EachSendChoosesThePulseTrack) {
    const struct {
        int32_t a;
        FieldFxTrackStore* track;
    } cases[] = {{1, &g_RoomM123PulseColorTrack1}, {0, &g_RoomM123PulseColorTrack0}, {2, &g_RoomM123PulseColorTrack0},
                 {1, &g_RoomM123PulseColorTrack1}, {-1, &g_RoomM123PulseColorTrack0}};
    Launch(&g_RoomM123PulseRingEffects, {0, 1, 0, 0});
    for (const auto& c : cases) {
        Op(kOpSend, {slot_, int32_t(c.a == 2 ? 3 : 0), c.a, 0, 0});
        EXPECT_EQ(g_RoomM123SelectedColorTrack, c.track) << c.a;
        EXPECT_EQ(Owner()->tasks.argument, reinterpret_cast<intptr_t>(&g_RoomM123SelectedColorTrack));
    }
}

// The beacon's one chance: used up the first time the player stands in the
// band, counted as a hit only when the owner's counter is 1 then.
TEST_F(M123Test, TheBeaconHasOneChance) {
    for (bool counter_high : {false, true}) {
        SCOPED_TRACE(counter_high);
        Launch(&g_RoomM123JointEffects, {0, 0, 0, 0});
        while (Task<RoomM123BeaconRec>(2) == nullptr) Step();
        const RoomM123BeaconRec* b = Task<RoomM123BeaconRec>(2);
        // Halfway along the beam.
        PlacePlayer((b->origin.vx + b->tip.vx) / 2, (b->origin.vz + b->tip.vz) / 2);
        hits_.clear();
        if (counter_high) SetCounter(9);
        Step();
        EXPECT_EQ(b->flag, 0);
        EXPECT_EQ(hits_.size(), counter_high ? 0u : 1u);
        // The counter back at 1 every frame: no second hit.
        while (Task<RoomM123BeaconRec>(2) != nullptr) {
            SetCounter(1);
            Step();
        }
        EXPECT_EQ(hits_.size(), counter_high ? 0u : 1u);
        RunToEnd();
        Frame();
        PlacePlayer(-2800, 2800);
    }
}

TEST_F(M123Test, SwirlParticlesStartedAtCounter24OrMoreEndAtOnce) {
    Launch(&g_RoomM123JointEffects, {0, 0, 0, 0});
    while (Task<RoomM123Word>(3) == nullptr) Step();
    Step();  // the swirl's age 1: 24 at once
    std::vector<int> counters;
    for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
        if (s.id != 3) continue;
        auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
        auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
        for (int32_t i = 0; i < list->count; ++i) {
            auto* e = reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride);
            if (e->active) counters.push_back(reinterpret_cast<RoomM123Orbiter*>(e + 1)->counter);
        }
    }
    // i x 64 / 24 for i = 0..23, stepped once; those from 24 on are gone.
    std::vector<int> expected;
    for (int i = 0; i < 24; ++i)
        if (i * 64 / 24 + 1 <= 23) expected.push_back(i * 64 / 24 + 1);
    EXPECT_EQ(counters, expected);
}

TEST_F(M123Test, WavesRiseFromJoint34Or40) {
    for (int32_t arg : {0, 1}) {
        Launch(&g_RoomM123WaveBurstEffects, {0, arg, 0, 0});
        while (Task<RoomM123Ring>(0) == nullptr) Step();
        const auto j = AttackModel::JointPoint(arg != 0 ? 34 : 40);
        const RoomM123Ring* r = Task<RoomM123Ring>(0);
        EXPECT_EQ(r->x, j[0]) << arg;
        EXPECT_EQ(r->z, j[2] - 110) << arg;
        EXPECT_EQ(Counter(), 0u);  // the waves do not hold the owner
        RunToEnd();
        Frame();
    }
}

TEST_F(M123Test, TheGlowBurstSharesItsBrightnessInWord0) {
    Launch(&g_RoomM123JointEffects, {0, 0, 0, 0});
    std::vector<int16_t> words;
    for (int f = 0; f < 40; ++f) {
        Step();
        words.push_back(g_RoomScriptRecordWords[0]);
    }
    // +4 a step while 127 or less, drawn the frame after.
    EXPECT_EQ(words[1], 4);
    EXPECT_EQ(words[2], 8);
    EXPECT_EQ(*std::max_element(words.begin(), words.end()), 128);
}

TEST_F(M123Test, AMissingModelSkipsOnlyThatModel) {
    const std::vector<std::vector<uint32_t>> archives = {
        {}, {kRoomM123BeamModelKey}, {kRoomM123RingModelKey}, {kRoomM123BeamModelKey, kRoomM123RingModelKey}};
    for (const auto& keys : archives) {
        SCOPED_TRACE(keys.size());
        archive_ = roomlibtest::AttackArchive();
        archive_.Models(keys);
        UseArchive();
        RoomM123_ResetModule();
        Launch(&g_RoomM123JointEffects, {0, 0, 0, 0});
        EXPECT_LT(RunToEnd(), 600);
        EXPECT_EQ(g_RoomM123BeaconModel0 != nullptr, std::count(keys.begin(), keys.end(), kRoomM123BeamModelKey) != 0);
        EXPECT_EQ(g_RoomM123BeaconModel1 != nullptr, std::count(keys.begin(), keys.end(), kRoomM123RingModelKey) != 0);
        Frame();
    }
}

}  // namespace
}  // namespace modulestest::m123
