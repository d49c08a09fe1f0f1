// Room 273's boss at work: the grab catching, squeezing and dropping the
// player, the grab effects stopping with the squeeze, the sweep's volleys
// and the sway's kicks, the landing queues that refuse what they cannot
// hold, and every class and program under random sends.
#include <random>

#include "attack_world.h"
#include "battle/battle_records.h"
#include "long_runs.h"
#include "m273_world.h"
#include "render/camera.h"
#include "room_lib/room_lib.h"
#include "room_m273_liberty/m273_internal.h"

namespace modulestest::m273test {
namespace {

constexpr uint8_t kSeize = 16, kSqueeze = 9;

class M273AttacksTest : public M273World {
protected:
    RoomPlacementState& Grab() { return *RoomEnt_State<RoomPlacementState>(RoomEnt_Of(Slot(grab_))); }
    bool Held() const { return (AsCombatant(const_cast<FieldActorState*>(&player_state_))->stateFlags & COMBATANT_GRABBED) != 0; }

    // The grab started and linked to `signal_`; the boss in its seize from
    // frame 0.
    void StartGrab(int32_t squeezes = 0, int32_t index = 0) {
        Bind(kGrabId, &g_RoomM273GrabClass);
        g_CurrentEntity = &owner_;
        grab_ = Start(kGrabId);
        Pm_SendCmd(grab_, 1, 25, reinterpret_cast<intptr_t>(&signal_), 0, 0);
        Op(kOpSend, {grab_, 29, squeezes, index});
        Animate(kSeize, 70);
    }
    // The player in front of the hand (joint 0 of the boss's model), `away`
    // units further along the line from the boss through the hand, turned
    // by `turn` about the boss.
    void PlayerBeforeHand(int32_t away, int32_t turn = 0) {
        const auto hand = BossModel::JointPoint(0);
        const double a = std::atan2(double(hand[0] - kBossX), double(hand[2] - kBossZ)) + turn * 3.14159265 / 2048;
        const double r = std::hypot(double(hand[0] - kBossX), double(hand[2] - kBossZ)) + away;
        PlacePlayer(kBossX + int32_t(std::lround(r * std::sin(a))), kBossZ + int32_t(std::lround(r * std::cos(a))));
    }
    // Runs frames until the boss's frame is `frame` (the step that sees it
    // included).
    void RunTo(int32_t frame) {
        for (int i = 0; i < 200 && owner_.anim.parts.frame < frame; ++i) Step();
    }

    // A floor polygon that holds the boss's hand, until the test ends.
    void FloorUnderTheHand() {
        floor_ = {{0, -3000, 0, -3000}, {0, 3000, 0, -3000}, {0, 3000, 0, 3000}, {0, -3000, 0, 3000}};
        g_FloorPolygonVertices = floor_.data();
        g_FloorPolygonVertexCount = 4;
    }
    void TearDown() override {
        g_FloorPolygonVertices = nullptr;
        g_FloorPolygonVertexCount = 0;
        M273World::TearDown();
    }

    int32_t grab_ = -1;
    int32_t signal_ = -5;
    std::vector<PolygonVertex> floor_;
};

TEST_F(M273AttacksTest, GrabCatchesOnlyInFrontOfTheHandAndWithinReach) {
    struct Case {
        const char* what;
        int32_t away, turn;
        bool caught;
    };
    // The sector reaches 64 before and 191 after the hand's direction.
    const Case cases[] = {{"at the hand", 0, 0, true},        {"300 beyond", 300, 0, true},
                          {"383 beyond", 383, 0, true},       {"390 beyond", 390, 0, false},
                          {"50 before the sector", 0, -70, false}, {"inside after", 0, 150, true},
                          {"past the sector", 0, 230, false}, {"behind the boss", 0, 2048, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerBeforeHand(c.away, c.turn);
        StartGrab();
        // Frames 1 to 13: too early.
        for (int f = 1; f < 14; ++f) {
            Step();
            ASSERT_FALSE(Held()) << f;
        }
        RunTo(31);
        EXPECT_EQ(Held(), c.caught);
        EXPECT_EQ(Grab().active, c.caught ? 1 : 0);
        EXPECT_EQ(signal_, c.caught ? 1 : 3);
        if (c.caught) {
            EXPECT_TRUE(player_.flags & 0x10000);
            EXPECT_EQ(player_.render_object.animation_source, &owner_.render_object);
            EXPECT_EQ(player_.render_object.animation_id, 0x2C);
            EXPECT_EQ(player_.render_object.animation_state, 4);
            EXPECT_EQ(std::memcmp(&player_.render_object.model_matrix, &Grab().hold, sizeof(RenderMatrix)), 0);
            Op(roomlibtest::kOpStop, {grab_});
        } else {
            // A miss lets go once the seize passes frame 58.
            RunTo(58);
            EXPECT_EQ(signal_, 3);
            EXPECT_TRUE(Alive(grab_));
            Step();
            EXPECT_EQ(signal_, 0);
            EXPECT_FALSE(Alive(grab_));
            EXPECT_EQ(action_byte_[0], 4);
        }
        Step();
        Step();
        EXPECT_FALSE(Held());
        action_byte_[0] = 1;
        signal_ = -5;
    }
}

// Two extra squeezes: three hurts, the selection stored, the descent of 16
// frames to the floor, the player put back at frame 50.
TEST_F(M273AttacksTest, SqueezesHurtDescendAndLetGo) {
    PlayerBeforeHand(100);
    const int32_t caught_x = player_.pos_x, caught_z = player_.pos_z;
    StartGrab(2, 1);
    RunTo(15);
    ASSERT_TRUE(Held());
    Animate(kSqueeze, 60);
    std::vector<int32_t> hurts;
    int32_t put_back_at = -1;
    for (int f = 0; f < 200 && Alive(grab_); ++f) {
        const bool was_held = (player_.flags & 0x10000) != 0;
        if (Step()) hurts.push_back(f);
        if (was_held && !(player_.flags & 0x10000)) put_back_at = owner_.anim.parts.frame;
    }
    EXPECT_EQ(hurts.size(), 3u);
    EXPECT_EQ(action_byte_[1], 7);  // selection index 1
    EXPECT_EQ(put_back_at, 50);
    // Down to the floor in 16 steps of equal size.
    EXPECT_EQ(owner_.pos_y >> 16, roomlibtest::kFloorY);
    EXPECT_EQ(action_byte_[0], 4);
    EXPECT_EQ(signal_, 0);
    EXPECT_FALSE(Held());
    // No floor polygon holds the hand: the player lands where it was caught.
    EXPECT_EQ(player_.pos_x, caught_x);
    EXPECT_EQ(player_.pos_z, caught_z);
}

// Put back at frame 50 under the hand, the player stays there for the rest
// of the squeeze.
TEST_F(M273AttacksTest, PlayerPutBackAtFrame50StaysWhereItLanded) {
    FloorUnderTheHand();
    PlayerBeforeHand(100);
    StartGrab();
    RunTo(15);
    ASSERT_TRUE(Held());
    Animate(kSqueeze, 60);
    RunTo(50);
    const auto hand = BossModel::JointPoint(0);
    EXPECT_FALSE(Held());
    for (int f = 0; f < 20 && Alive(grab_); ++f) {
        Step();
        ASSERT_EQ(player_.pos_x, hand[0] << 16) << f;
        ASSERT_EQ(player_.pos_z, hand[2] << 16) << f;
    }
}

TEST_F(M273AttacksTest, PlayerLandsUnderTheHandWhenTheFloorHoldsIt) {
    FloorUnderTheHand();
    PlayerBeforeHand(100);
    StartGrab();
    RunTo(15);
    ASSERT_TRUE(Held());
    g_GeomScroll.flags &= ~0x80;
    Op(roomlibtest::kOpStop, {grab_});
    const auto hand = BossModel::JointPoint(0);
    EXPECT_EQ(player_.pos_x, hand[0] << 16);
    EXPECT_EQ(player_.pos_z, hand[2] << 16);
    EXPECT_TRUE(g_GeomScroll.flags & 0x80);
    EXPECT_FALSE(Held());
}

// A player whose HP runs out while held is put back once and not returned
// to its idle action.
TEST_F(M273AttacksTest, PlayerOutOfHpIsPutBackOnce) {
    PlayerBeforeHand(100);
    StartGrab(1);
    RunTo(15);
    ASSERT_TRUE(Held());
    Animate(kSqueeze, 60);
    AsCombatant(&player_state_)->curHP = 0;
    g_GeomScroll.flags &= ~0x80;
    Step();
    EXPECT_TRUE(g_GeomScroll.flags & 0x80);
    EXPECT_EQ(Grab().placement_checked, 1);
    EXPECT_EQ(Grab().phase_countdown, 0);
    g_GeomScroll.flags &= ~0x80;
    int hurts = 0;
    for (int f = 0; f < 100 && Alive(grab_); ++f) hurts += Step();
    EXPECT_EQ(hurts, 0);
    EXPECT_FALSE(g_GeomScroll.flags & 0x80);
    // Still held as the battle sees it: nobody returned it to idle.
    EXPECT_TRUE(Held());
}

// The boss holds the player (mode 8) past the effects' 60-frame wait, then
// squeezes (mode 9): columns, streaks and a star burst at the squeeze's
// start, and the effects stop past its frame 32; what lives runs out.
TEST_F(M273AttacksTest, GrabEffectsPlayAtTheSqueezeAndStopPastFrame32) {
    Animate(8, 100);
    Launch(&g_RoomM273GrabEffects, 0, 2, 0, 183);
    EXPECT_EQ(g_RoomM273GrabColorIndex, 2);
    for (int f = 0; f < 70; ++f) Step();
    EXPECT_GT(Live(4), 0);  // the hold flares at the hand
    Animate(kSqueeze, 60);
    int32_t columns = 0, streaks = 0, bursts = 0, stopped_at = -1, ended_at = -1;
    for (int f = 0; f < 200 && Running(); ++f) {
        Step();
        columns += Fresh(0);
        streaks += Fresh(1);
        bursts += Fresh(3);
        if (g_RoomM273GrabEffectStopped && stopped_at < 0) stopped_at = owner_.anim.parts.frame;
        if (!Running()) ended_at = f;
    }
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(streaks, 2);
    EXPECT_EQ(bursts, 1);
    EXPECT_EQ(stopped_at, 33);
    EXPECT_GT(ended_at, 33);
}

// A player standing (mode 3 or less) within the first 20 frames gets one
// pulse; one that never stands gets none.
TEST_F(M273AttacksTest, PlacementPulseOnlyForAStandingPlayer) {
    for (uint8_t mode : {uint8_t(2), uint8_t(9)}) {
        SCOPED_TRACE(int(mode));
        player_.mode = mode;
        Animate(9, 60);
        Launch(&g_RoomM273GrabPlacementEffects, 0, 0, 0, 167);
        int32_t pulses = 0, fans = 0;
        for (int f = 0; f < 100 && Running(); ++f) {
            Step();
            pulses += Fresh(2);
            fans += Fresh(0) + Fresh(1);
        }
        EXPECT_EQ(pulses, mode <= 3 ? 1 : 0);
        EXPECT_EQ(fans, 2 * 12);
        EXPECT_FALSE(Running());
    }
}

TEST_F(M273AttacksTest, SweepThrowsOneVolleyAPassAndSwayKicksOnRepeats) {
    for (int32_t loops : {0, 2}) {
        SCOPED_TRACE(loops);
        RoomM273_ResetModule();
        Animate(13, 130);
        Launch(&g_RoomM273SweepEffects, loops, 0, 0, 185);
        EXPECT_EQ(g_RoomM273SweepState.divisor, 6 * loops + 6);
        int32_t volleys = 0, drops = 0;
        for (int f = 0; f < 400 && Running(); ++f) {
            Step();
            const int32_t fresh = Fresh(0);
            volleys += fresh > 0;
            drops += fresh;
        }
        EXPECT_EQ(volleys, loops + 1);
        EXPECT_EQ(drops, 10 * (loops + 1));
        EXPECT_EQ(action_byte_[0], 4);
        action_byte_[0] = 1;
    }
    for (int32_t repeat : {0, 2}) {
        SCOPED_TRACE(repeat);
        RoomM273_ResetModule();
        owner_.rot_y = 0;
        Animate(15, 30);
        Launch(&g_RoomM273SwayEffects, repeat, 0, 0, 186);
        int32_t kicks = 0, passes = 1;
        for (int f = 0; f < 400 && Running(); ++f) {
            const int16_t before = g_RoomM273SwayStorage.state.sway_timer;
            const int32_t frame = owner_.anim.parts.frame;
            Step();
            if (g_RoomM273SwayStorage.state.sway_timer == 7 && before == 0) ++kicks;
            if (owner_.anim.parts.frame < frame) ++passes;
        }
        EXPECT_EQ(kicks, repeat);
        EXPECT_EQ(passes, repeat + 1);
    }
}

// More landings between two steps of an emitter than its queue holds: the
// extra ones are dropped, and nothing behind the queue is written.
TEST_F(M273AttacksTest, LandingQueuesDropWhatTheyCannotHold) {
    {
        RoomM273BossState& s = g_RoomM273HandTrailState;
        s.floor = int16_t(roomlibtest::kFloorY - 512);
        s.landing_count = kRoomM273Landings;
        s.repeat = 0x1234;
        RoomM273FallingTrail t{};
        t.position = GteShortVector{3000, int16_t(roomlibtest::kFloorY - 10), 3000, 0};
        g_RoomM273HandTrailDropOffset = GteShortVector{0, 0, 0, 0};
        EXPECT_EQ(RoomM273_HandTrailCallback(FIELDFX_TASK_STEP, &t, 0), 0);
        EXPECT_EQ(t.landed, 1);
        EXPECT_EQ(s.landing_count, kRoomM273Landings);
        EXPECT_EQ(s.repeat, 0x1234);
    }
    {
        RoomM273DropQueue& q = g_RoomM273SweepState;
        q.floor = int16_t(roomlibtest::kFloorY - 384);
        q.count = kRoomM273SweepLandings;
        q.loops = 0x2345;
        RoomM273Drop d{};
        d.position = GteShortVector{3000, int16_t(roomlibtest::kFloorY - 10), 3000, 0};
        d.vy = 40;
        EXPECT_EQ(RoomM273_SweepDropCallback(FIELDFX_TASK_STEP, &d, 0), 0);
        EXPECT_EQ(d.position.pad, 1);
        EXPECT_EQ(q.count, kRoomM273SweepLandings);
        EXPECT_EQ(q.loops, 0x2345);
    }
}

// Every class and program, random sends of both kinds, 400 frames, with
// the room archive's models and without.
TEST_F(M273AttacksTest, SmokeEveryClassAndProgram) {
    roomlibtest::AttackArchive archive;
    archive.Models({0xC5941704u, 0xC5541704u});
    std::mt19937 rng(0x273);
    auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    auto value = [&] {
        switch (pick(0, 4)) {
        case 0: return 0;
        case 1: return pick(-3, 3);
        case 2: return pick(0, 64);
        case 3: return pick(-70000, 70000);
        default: return pick(INT32_MIN, INT32_MAX);
        }
    };
    struct Runnable {
        const char* name;
        const PmCommand* cls;
        const FieldFxTaskProgram* program;
    };
    const Runnable runnables[] = {
        {"hover", &g_RoomM273OscillationClass, nullptr},     {"grab", &g_RoomM273GrabClass, nullptr},
        {"placement", nullptr, &g_RoomM273GrabPlacementEffects}, {"grab effects", nullptr, &g_RoomM273GrabEffects},
        {"hand trail", nullptr, &g_RoomM273HandTrailEffects}, {"sweep", nullptr, &g_RoomM273SweepEffects},
        {"sway", nullptr, &g_RoomM273SwayEffects},
    };
    const uint8_t modes[] = {2, 8, 9, 11, 13, 15, 16, 20};
    const int sets = vntest::LongRunCases(3, 20);
    int32_t cells[3] = {};
    for (const Runnable& r : runnables) {
        for (int set = 0; set < sets; ++set) {
            for (bool models : {true, false}) {
                SCOPED_TRACE(std::string(r.name) + " set " + std::to_string(set) + (models ? " models" : ""));
                g_GameState.loaded_scene_archive = models ? archive.data() : nullptr;
                RoomM273_ResetModule();
                owner_.rot_y = int16_t(pick(0, 4095));
                owner_.pos_y = kBossY << 16;
                action_byte_[0] = 1;
                player_.mode = uint8_t(pick(0, 20));
                AsCombatant(&player_state_)->curHP = uint16_t(pick(0, 2));
                Animate(modes[pick(0, 7)], uint8_t(pick(0, 130)));
                int32_t slot;
                if (r.cls != nullptr) {
                    Bind(r.cls == &g_RoomM273GrabClass ? 81 : 82, r.cls);
                    g_CurrentEntity = &owner_;
                    slot = Start(r.cls == &g_RoomM273GrabClass ? 81 : 82);
                } else {
                    slot = Launch(r.program, value(), value(), value(), 140);
                }
                int32_t px = pick(-1500, 1500), pz = pick(-1500, 1500);
                const int32_t dx = pick(-20, 20), dz = pick(-20, 20);
                for (int f = 0; f < 400 && (Slot(slot)->state == PM_STATE_NEW || Slot(slot)->state == PM_STATE_RUNNING);
                     ++f) {
                    if (pick(0, 9) == 0) {
                        const int32_t op = pick(0, 3) == 0 ? pick(-2, 40) : std::vector<int32_t>{0, 1, 2, 3, 4, 5, 25, 29}[pick(0, 7)];
                        if (pick(0, 1)) {
                            Op(kOpSend, {slot, op, value(), value(), value()});
                        } else {
                            for (int32_t& c : cells) c = value();
                            Pm_SendCmd(slot, 1, op, reinterpret_cast<intptr_t>(&cells[0]),
                                       reinterpret_cast<intptr_t>(&cells[1]), reinterpret_cast<intptr_t>(&cells[2]));
                        }
                    }
                    if (pick(0, 49) == 0) Animate(modes[pick(0, 7)], uint8_t(pick(0, 130)));
                    PlacePlayer(px, pz);
                    px += dx;
                    pz += dz;
                    Step();
                    ASSERT_TRUE(action_byte_[0] == 1 || action_byte_[0] == 2 || action_byte_[0] == 4)
                        << int(action_byte_[0]);
                }
                Op(roomlibtest::kOpStop, {slot});
                Frame();
                Frame();
            }
        }
    }
    g_GameState.loaded_scene_archive = nullptr;
}

}  // namespace
}  // namespace modulestest::m273test
