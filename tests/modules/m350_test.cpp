// Room 350's boss module: the controllers' passes (mode, repeats, restart
// and loop frames, the end on the last frame), an actor search that finds
// nothing, the hits that count once (the trap, the orb, the wedge per
// entry, the rush's bar per charge, the drops' cooldown and height), the
// quad test, and the wedge drawn without its model.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "fx_class_world.h"
#include "module_replay.h"
#include "module_world.h"
#include "room_m350_cruiser/room_m350.h"

namespace modulestest::m350 {
namespace {

using roomlibtest::kOpSend;

// Where the traps' quads reach the player (beneath the hands' beams).
// Hand 0's trap reaches (1070..1326, -2530..-2745) at its first draw and
// (.., -2620..-2925) at its second: a player there would be hit twice
// without the trap's `done`.
constexpr int32_t kTrapX = 1200, kTrapZ = -2700;

class M350Test : public ModuleReplayWorld {
protected:
    void SetUp() override {
        ModuleReplayWorld::SetUp();
        std::memcpy(saved_table_, g_ItemDropRngTable, sizeof saved_table_);
        saved_index_ = g_ItemDropRngIndex;
        FillRandomBytes(350);
        RoomM350_ResetModule();
        BeginRun(1);
        player_.mode = 5;
        owner_.action = 60;
    }
    void TearDown() override {
        RoomM350_ResetModule();
        std::memcpy(g_ItemDropRngTable, saved_table_, sizeof saved_table_);
        g_ItemDropRngIndex = saved_index_;
        ModuleReplayWorld::TearDown();
    }

    int32_t AnimFrame() const { return uint16_t(uint32_t(owner_.anim.fixed) >> 16); }
    // One field frame with the owner's animation one frame further.
    void Advance() {
        owner_.anim_prev = owner_.anim.fixed;
        owner_.anim.fixed += 0x10000;
        Step();
    }

    uint8_t saved_table_[kItemDropRngBytes]{};
    int32_t saved_index_ = 0;
};

// The controllers' table: in the attack's mode, each repeat restarts the
// animation at the loop frame when the restart frame is reached; with none
// left the last frame (action - 1) ends the attack with the owner's action
// byte 4 and the attack's done flag set.
TEST_F(M350Test, ControllersPlayTheirPassesAndEndOnTheLastFrame) {
    struct Row {
        const char* name;
        const FieldFxTaskProgram* program;
        std::vector<int32_t> send;
        uint8_t mode;
        int restarts;
        int32_t restart_at, loop;
        const uint8_t* done;
    };
    const Row rows[] = {
        {"hand", &g_RoomM350HandEffects, {1, kOwnerType, kOwnerSub}, 11, 3, 40, 3, &g_RoomM350HandSweepDone},
        {"orb", &g_RoomM350OrbEffects, {1, kOwnerType, kOwnerSub}, 13, 2, 25, 6,
         &g_RoomM350OrbData.state.completionFlags[0]},
        {"area", &g_RoomM350AreaEffects, {1, 0, 0, 0}, 9, 4, 22, 3, &g_RoomM350AreaData.done},
        {"drop", &g_RoomM350DropEffects, {1, 2}, 7, 2, 31, 6, &g_RoomEffectTrailPositions.done},
        {"rush", &g_RoomM350RushEffects, {1, 3}, 9, 3, 30, 5, &g_RoomM350RushData.state.complete},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RoomM350_ResetModule();
        BeginRun(7);
        owner_.mode = row.mode;
        owner_.anim.fixed = 0;
        owner_.anim_prev = 0;
        Launch(row.program, row.send);
        std::vector<std::pair<int32_t, int32_t>> restarts;
        int32_t ended_at = -1;
        for (int i = 0; i < 400 && ended_at < 0; ++i) {
            const int32_t due = AnimFrame() + 1;
            Advance();
            if (AnimFrame() != due) restarts.push_back({due, AnimFrame()});
            if (action_byte_ == 4) ended_at = AnimFrame();
        }
        const std::vector<std::pair<int32_t, int32_t>> expected(size_t(row.restarts), {row.restart_at, row.loop});
        EXPECT_EQ(restarts, expected);
        EXPECT_EQ(ended_at, owner_.action - 1);
        EXPECT_EQ(*row.done, 1);
        EndRun();
    }
}

// An actor search that finds nothing ends the hand sweep and the orb throw
// at once: the owner's action byte 4 and the done flag, and no joints of a
// missing actor are read.
TEST_F(M350Test, AMissingActorEndsTheAttackAtOnce) {
    for (const FieldFxTaskProgram* program : {&g_RoomM350HandEffects, &g_RoomM350OrbEffects}) {
        RoomM350_ResetModule();
        BeginRun(3);
        owner_.mode = program == &g_RoomM350HandEffects ? 11 : 13;
        Launch(program, {1, 99, 99, 0});
        Advance();
        EXPECT_EQ(action_byte_, 4);
        EXPECT_EQ(g_RoomM350HandActor, nullptr);
        EXPECT_EQ(g_RoomM350OrbData.actor, nullptr);
        const uint8_t done = program == &g_RoomM350HandEffects ? g_RoomM350HandSweepDone
                                                               : g_RoomM350OrbData.state.completionFlags[0];
        EXPECT_EQ(done, 1);
        // The emitters the script starts afterwards run out on their own.
        for (int i = 0; i < 400 && Running(); ++i) Advance();
        EXPECT_FALSE(Running());
        EndRun();
    }
}

// The quad test: inside when no cross product is negative (corners in the
// order that keeps the inside to their right on x, z), edges count inside.
TEST_F(M350Test, TheQuadTestKeepsTheInsideOfTheCornersOrder) {
    const GteShortVector square[4] = {{-100, 0, -100, 0}, {-100, 0, 100, 0}, {100, 0, 100, 0}, {100, 0, -100, 0}};
    const GteShortVector reversed[4] = {square[3], square[2], square[1], square[0]};
    struct Case {
        int32_t x, z;
        int32_t in_square, in_reversed;
    };
    const Case cases[] = {{0, 0, 1, 0}, {99, -99, 1, 0}, {100, 0, 1, 0}, {-100, 100, 1, 0},
                          {101, 0, 0, 0}, {0, -101, 0, 0}, {30000, 30000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.z));
        PlacePlayer(c.x, c.z);
        EXPECT_EQ(RoomM350_PlayerInQuad(square), c.in_square);
        EXPECT_EQ(RoomM350_PlayerInQuad(reversed), c.in_reversed);
    }
}

// A drop hits only with no cooldown and no more than 512 above the floor,
// within the radius on x, on z and by distance; the hit starts a cooldown
// of 30.
TEST_F(M350Test, ADropHitsOnlyOffCooldownAndNearTheFloor) {
    PlacePlayer(0, 0);
    struct Case {
        int16_t x, y, z, cooldown;
        int32_t radius, hits;
    };
    const Case cases[] = {
        {0, int16_t(roomlibtest::kFloorY - 512), 0, 0, 80, 1},  {0, int16_t(roomlibtest::kFloorY - 513), 0, 0, 80, 0},
        {80, 0, 0, 0, 80, 1},  {81, 0, 0, 0, 80, 0},  {57, 0, 57, 0, 80, 1},  {57, 0, 58, 0, 80, 0},
        {0, 0, 0, 1, 200, 0},  {150, 0, -100, 0, 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z));
        g_RoomEffectTrailPositions.hit_cooldown = c.cooldown;
        player_state_.flags = 0;
        const RoomM350Drop drop{{0, 0, 0, 0}, c.x, c.y, c.z, 0, 0};
        EXPECT_EQ(RoomM350_TestDropPlayerHit(&drop, c.radius), c.hits);
        EXPECT_EQ((player_state_.flags & 0x4000) != 0, c.hits == 1);
        EXPECT_EQ(g_RoomEffectTrailPositions.hit_cooldown, c.hits ? 30 : c.cooldown);
    }
}

// The wedge hurts once per entry: a player who stays inside is not hit
// again until leaving and coming back; with tracking off it keeps its start
// yaw (it points along the start yaw: -z at yaw 0, from the owner).
TEST_F(M350Test, TheWedgeHitsOncePerEntryAndKeepsItsYawUntracked) {
    owner_.mode = 9;
    owner_.action = 200;
    Launch(&g_RoomM350AreaEffects, {1, 0, 0, 0});
    PlacePlayer(1200, -3400);  // inside: 1000 along -z from the owner's model
    std::vector<int32_t> inside_hits;
    for (int i = 0; i < 80; ++i) {
        if (i == 50) PlacePlayer(3000, 3000);  // out
        if (i == 55) PlacePlayer(1200, -3400);  // in again
        Advance();
    }
    // Brightness reaches 64 during the growth; one hit then, one after the
    // return.
    ASSERT_EQ(hits_.size(), 2u);
    EXPECT_LT(hits_[0], 50);
    EXPECT_EQ(hits_[1], 55);
    EXPECT_EQ(g_RoomM350AreaData.matrix.m[0][0], 4096);  // yaw 0 all along
    EXPECT_EQ(g_RoomM350AreaData.matrix.m[0][2], 0);
}

// The rush's bar hits once per charge: `player_hit` clears only when a new
// charge (phase 1) starts.
TEST_F(M350Test, TheRushBarHitsOncePerCharge) {
    owner_.mode = 9;
    owner_.action = 250;
    Launch(&g_RoomM350RushEffects, {1, 8});
    // The owner's model stays at joint 0 here: its bar lies on z = -2400
    // from x 944 to 1456, and a player on that line is inside the swept
    // (flat) quad.
    PlacePlayer(1200, -2400);
    auto phase = [this]() -> int16_t {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == 7) return reinterpret_cast<const RoomM350RushControllerRecord*>(s.start)->phase;
        return -1;
    };
    std::vector<int> hits_per_charge;
    for (int i = 0; i < 250 && Running(); ++i) {
        const int16_t before = phase();
        const size_t hits_before = hits_.size();
        Advance();
        if (phase() == 1 && before != 1) hits_per_charge.push_back(0);
        if (hits_.size() > hits_before) {
            ASSERT_FALSE(hits_per_charge.empty()) << "a hit outside a charge";
            ++hits_per_charge.back();
        }
    }
    ASSERT_GE(hits_per_charge.size(), 2u);
    EXPECT_THAT(hits_per_charge, ::testing::Each(::testing::Le(1)));
    EXPECT_FALSE(hits_.empty());
}

// A wedge whose model is missing from the archive runs the rest of its
// effect: it grows, turns, hurts and ends as with the model.
TEST_F(M350Test, TheWedgeRunsWithoutItsModel) {
    std::vector<int32_t> runs[2];
    for (int with_model = 0; with_model < 2; ++with_model) {
        RoomM350_ResetModule();
        BeginRun(5);
        FillRandomBytes(35);
        roomlibtest::FxRoomArchive archive(with_model ? std::vector<uint32_t>{kRoomM350AreaZoneModelKey}
                                                      : std::vector<uint32_t>{0x12345678});
        archive.Install();
        owner_.mode = 9;
        owner_.action = 200;
        owner_.anim.fixed = 0;
        Launch(&g_RoomM350AreaEffects, {1, 0, 0, 0});
        PlacePlayer(1200, -3400);
        const int32_t frames = RunToEnd(300);
        runs[with_model] = hits_;
        runs[with_model].push_back(frames);
        EXPECT_FALSE(hits_.empty());
        EndRun();
        g_GameState.loaded_scene_archive = nullptr;
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// A hand sweep's trap hits at most once: each pass lays two traps, so a
// player standing under them is hit at most twice a pass.
TEST_F(M350Test, ATrapHitsAtMostOnce) {
    owner_.mode = 11;
    owner_.action = 45;
    Launch(&g_RoomM350HandEffects, {1, kOwnerType, kOwnerSub, 0});
    PlacePlayer(kTrapX, kTrapZ);
    std::vector<int> per_pass(1, 0);
    while (Running() && frame_ < 400) {
        const int32_t due = AnimFrame() + 1;
        const size_t before = hits_.size();
        Advance();
        if (AnimFrame() != due) per_pass.push_back(0);
        per_pass.back() += int(hits_.size() - before);
    }
    ASSERT_EQ(per_pass.size(), 4u);
    EXPECT_EQ(per_pass[0], 1);
    EXPECT_THAT(per_pass, ::testing::Each(::testing::Le(2)));
}

// The drops' cues: the frame-5 cues once an attack, those of frames 16 and
// 27 on every pass: 1 + 2 x (passes + 1) throws. The player stands under
// joint 7, so the drops fall steeply and their list never fills (a full
// list keeps a throw waiting).
TEST_F(M350Test, DropCuesFireOncePerPass) {
    for (int32_t passes : {0, 1, 3}) {
        SCOPED_TRACE(passes);
        RoomM350_ResetModule();
        BeginRun(9);
        owner_.mode = 7;
        owner_.action = 40;
        owner_.anim.fixed = owner_.anim_prev = 0;
        PlacePlayer(1270, -2295);
        Launch(&g_RoomM350DropEffects, {1, passes});
        int throws = 0;
        for (int i = 0; i < 400 && Running(); ++i) {
            Advance();
            // A throw sets the lunge to 8; the controller lowers it first
            // thing in the next frame.
            throws += g_RoomEffectTrailPositions.lunge_timer == 8;
        }
        EXPECT_EQ(throws, 1 + 2 * (passes + 1));
        EXPECT_EQ(g_RoomEffectTrailPositions.done, 1);
        EndRun();
    }
}

// With tracking on, the wedge's turn speed is fixed on its first step from
// the player's bearing and distance then: a player who moves afterwards
// does not change it.
TEST_F(M350Test, ATrackingWedgeFixesItsTurnSpeedOnItsFirstStep) {
    owner_.mode = 9;
    owner_.action = 200;
    Launch(&g_RoomM350AreaEffects, {1, 1, 0, 0});
    PlacePlayer(2400, -2400);  // to the owner's side, 1200 away
    auto zone = [this]() -> const RoomM350AreaZoneRecord* {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots)
            if (s.id == 1) return reinterpret_cast<const RoomM350AreaZoneRecord*>(s.start);
        return nullptr;
    };
    while (zone() == nullptr && frame_ < 100) Advance();
    ASSERT_NE(zone(), nullptr);
    const int16_t speed = zone()->turn_speed;
    EXPECT_NE(speed, 0);
    for (int i = 0; i < 30; ++i) {
        PlacePlayer(2400 - 100 * i, -2400 + 80 * i);
        const int32_t yaw = zone()->yaw;
        Advance();
        ASSERT_NE(zone(), nullptr);
        EXPECT_EQ(zone()->turn_speed, speed);
        EXPECT_EQ(zone()->yaw - yaw, speed);
    }
}

}  // namespace
}  // namespace modulestest::m350
