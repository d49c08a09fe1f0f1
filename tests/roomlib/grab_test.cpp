// The grab on FxWorld: the owner (type 11, sub 3) grabs with the hand at its
// model's lookup point 6; the catch window and reach, the catch handing the
// player to the battle's grab hold, the hold and its squeezes, every way of
// letting go, the rooms' await-stance steps, and random script traffic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "battle/battle_state.h"
#include "field/movement.h"
#include "fx_world.h"
#include "long_runs.h"
#include "render/camera.h"
#include "room_lib/room_grab.h"

namespace roomlibtest {
namespace {

constexpr uint32_t kGrabId = 77;
constexpr int32_t kMonsterHp = 40;
constexpr uint16_t kPlayerHp = 100;
constexpr uint8_t kIdleAction = 1;
constexpr int32_t kOffPosition = 0x5A5A5;  // marks fields the release must overwrite

class GrabTest : public FxWorld {
public:
    void SetUp() override {
        FxWorld::SetUp();
        saved_move_lock_ = g_FieldMoveLock;
        saved_hit_pending_ = g_BattleHitActionPending;
        saved_queue_count_ = g_BattleActionQueueCount;
        saved_queue_index_ = g_BattleActionIndex;
        saved_scroll_ = g_GeomScroll;
        g_FieldMoveLock = 0;
        g_BattleHitActionPending = 1;
        signal_ = -5;
        g_GeomScroll.flags = 0;
        // Every action of the player's type is a ten-frame sequence, so the
        // battle's action changes show in the player's mode.
        for (int a = 0; a < kActorActionCount; ++a) g_GameState.bank_rows[player_.type_id][a] = sequence_;
        Core().curHP = kPlayerHp;
        Core().actionMode12 = kIdleAction;
        player_.mode = kIdleAction;
        player_.flags |= 0x100;  // acting: the catch takes that away
        // The player stands 100 units from the hand, off the floor's height.
        player_.pos_x = (kHandPoint[0] + 100) << 16;
        player_.pos_y = (kFloorY - 50) << 16;
        player_.pos_z = kHandPoint[2] << 16;
        Entity_WriteFieldByCmd(&owner_, 44, kMonsterHp);
        Bind(kGrabId, &g_RoomGrabHandlers);
    }
    void TearDown() override {
        g_FieldMoveLock = saved_move_lock_;
        g_BattleHitActionPending = saved_hit_pending_;
        g_BattleActionQueueCount = saved_queue_count_;
        g_BattleActionIndex = saved_queue_index_;
        g_GeomScroll = saved_scroll_;
        FxWorld::TearDown();
    }

    Combatant& Core() { return *AsCombatant(&player_state_); }
    RoomGrabStateTail* State(int32_t slot) { return RoomEnt_State<RoomGrabStateTail>(RoomEnt_Of(Slot(slot))); }

    // Starts the grab on the owner, links the signal word and names the
    // owner as the source.
    int32_t StartGrab(bool with_source = true) {
        const int32_t slot = Start(kGrabId);
        Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&signal_), 0, 0);
        if (with_source) Op(kOpSend, {slot, 512, kOwnerType, kOwnerSub});
        return slot;
    }
    // The monster's animation: its mode, and the previous and current frame.
    void Anim(uint8_t mode, int32_t prev, int32_t cur) {
        owner_.mode = mode;
        owner_.anim_prev = prev << 16;
        owner_.anim.fixed = cur << 16;
    }
    // Starts the grab and lets the monster catch the player at frame 8 of
    // its grab: one frame to see the grab mode, one to catch.
    int32_t Catch() {
        const int32_t slot = StartGrab();
        Anim(16, 7, 8);
        Frame();
        Frame();
        EXPECT_EQ(State(slot)->sub.cb, &RoomEffect_GrabHold);
        return slot;
    }
    bool Held() const { return (player_.flags & 0x10000) != 0; }
    bool BattleHolds() { return (g_FieldMoveLock & 1) != 0 && (Core().stateFlags & COMBATANT_GRABBED) != 0; }

    // The player is back on the floor under the hand, no longer held, with
    // its motion cleared and its base taken from its position.
    void ExpectPutBack(const char* why) {
        SCOPED_TRACE(why);
        EXPECT_FALSE(Held());
        EXPECT_EQ(player_.render_object.flags_9C & 0x400, 0);
        EXPECT_EQ(player_.render_object.animation_source, nullptr);
        EXPECT_EQ(player_.render_object.animation_state, 0);
        EXPECT_EQ(player_.pos_x, kHandPoint[0] << 16);
        EXPECT_EQ(player_.pos_z, kHandPoint[2] << 16);
        EXPECT_EQ(player_.pos_y, kFloorY << 16) << "on the floor";
        EXPECT_EQ(player_.base_x, player_.pos_x);
        EXPECT_EQ(player_.base_y, player_.pos_y);
        EXPECT_EQ(player_.base_z, player_.pos_z);
        for (int32_t v : {player_.motion_x, player_.motion_y, player_.motion_z, player_.accel_x, player_.accel_y,
                          player_.accel_z})
            EXPECT_EQ(v, 0);
        EXPECT_NE(g_GeomScroll.flags & 0x80, 0) << "the camera view is marked changed";
    }
    // Gives the held player motion and acceleration the release must clear.
    void Disturb() {
        player_.motion_x = player_.motion_y = player_.motion_z = kOffPosition;
        player_.accel_x = player_.accel_y = player_.accel_z = kOffPosition;
        player_.base_x = player_.base_y = player_.base_z = kOffPosition;
        g_GeomScroll.flags = 0;
    }
    // The grab has let go: the slot ends and the script word reads 0.
    void ExpectLetGo(int32_t slot) {
        EXPECT_EQ(Slot(slot)->state, PM_STATE_END_REQUESTED);
        EXPECT_EQ(signal_, 0);
        EXPECT_EQ(State(slot)->activated, 0);
    }

    int32_t signal_ = -5;
    uint8_t sequence_[4] = {0, 0, 10, 0};

private:
    uint32_t saved_move_lock_ = 0;
    uint8_t saved_hit_pending_ = 0;
    uint8_t saved_queue_count_ = 0;
    uint8_t saved_queue_index_ = 0;
    GeomScrollRecord saved_scroll_{};
};

TEST_F(GrabTest, InitializeAndSend) {
    const int32_t slot = Start(kGrabId);
    EXPECT_EQ(Slot(slot)->field03, 255);
    EXPECT_EQ(State(slot)->sub.cb, &RoomEffect_GrabAwaitTarget);
    EXPECT_EQ(State(slot)->activated, 0);
    EXPECT_EQ(State(slot)->flag1A, 0);

    // Op 25 links the word only as a query.
    Op(kOpSend, {slot, 25, 7});
    EXPECT_EQ(signal_, -5);
    EXPECT_EQ(Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&signal_), 0, 0), 0);
    EXPECT_EQ(signal_, 1);
    EXPECT_EQ(State(slot)->sub.signal, &signal_);

    // Op 512 finds the first listed actor of that type and sub id.
    Op(kOpSend, {slot, 512, kOwnerType, kOwnerSub});
    EXPECT_EQ(State(slot)->source_actor, &owner_);
    Op(kOpSend, {slot, 512, kOwnerType, kOwnerSub + 1});
    EXPECT_EQ(State(slot)->source_actor, nullptr);

    // Any other op is ignored and answered with 0.
    Op(kOpSend, {slot, 512, kOwnerType, kOwnerSub});
    uint8_t before[sizeof(PmSecondarySlot)];
    std::memcpy(before, Slot(slot), sizeof before);
    int32_t cells[3] = {};
    for (int32_t op : {0, 1, 19, 24, 26, 511, 513, -1}) {
        EXPECT_EQ(Pm_SendCmd(slot, 0, op, 11, 3, 0), 0) << op;
        EXPECT_EQ(Pm_SendCmd(slot, 1, op, reinterpret_cast<intptr_t>(&cells[0]), reinterpret_cast<intptr_t>(&cells[1]),
                             reinterpret_cast<intptr_t>(&cells[2])),
                  0)
            << op;
        EXPECT_EQ(std::memcmp(before, Slot(slot), sizeof before), 0) << op;
    }
    Op(kOpStop, {slot});
}

TEST_F(GrabTest, SourceIsTheFirstListedActorWithoutFlag0x10) {
    // A second grabber of the same type and sub id, listed after the owner,
    // with its hand elsewhere.
    FieldActor& other = g_EntityPool[2];
    TakeFromPool(other, &owner_);
    other.type_id = kOwnerType;
    other.sub_id = kOwnerSub;
    SyntheticModel other_model;
    other_model.Attach(other);
    other_model.lookups[1].value0 = int16_t(kHandPoint[0] + 1000);

    const int32_t slot = Start(kGrabId);
    Op(kOpSend, {slot, 512, kOwnerType, kOwnerSub});
    EXPECT_EQ(State(slot)->source_actor, &owner_);
    owner_.flags |= 0x10;
    Op(kOpSend, {slot, 512, kOwnerType, kOwnerSub});
    EXPECT_EQ(State(slot)->source_actor, &other);

    // The catch measures from the source's hand and borrows its animation.
    Anim(16, 7, 8);
    Frame();
    Frame();
    EXPECT_EQ(State(slot)->sub.cb, &RoomEffect_GrabStartOnProximity) << "out of reach of the other hand";
    player_.pos_x = (kHandPoint[0] + 1000 + 30) << 16;
    Frame();
    ASSERT_EQ(State(slot)->sub.cb, &RoomEffect_GrabHold);
    EXPECT_EQ(player_.render_object.animation_source, &other.render_object);
    Op(kOpStop, {slot});
    EXPECT_EQ(player_.pos_x, (kHandPoint[0] + 1000) << 16) << "put back at the source's hand";
}

TEST_F(GrabTest, AwaitsTheGrabMode) {
    const int32_t slot = StartGrab();
    for (uint8_t mode : {2, 6, 7, 15, 17}) {
        Anim(mode, 9, 10);
        Frame();
        EXPECT_EQ(State(slot)->sub.cb, &RoomEffect_GrabAwaitTarget) << int(mode);
    }
    EXPECT_FALSE(Held());
    Anim(16, 9, 10);
    Frame();
    EXPECT_EQ(State(slot)->sub.cb, &RoomEffect_GrabStartOnProximity);
    EXPECT_FALSE(Held()) << "the frame that sees the grab mode does not catch yet";
}

TEST_F(GrabTest, ReachFromTheHand) {
    struct Case {
        int32_t dx, dz;
        bool caught;
    };
    const Case cases[] = {
        {255, 0, true}, {256, 0, false}, {0, -255, true}, {0, -256, false}, {-255, 0, true}, {-256, 0, false},
        // sqrt(65522) rounds down to 255; sqrt(65885) to 256.
        {181, 181, true}, {182, 181, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dz));
        TearDown();
        SetUp();
        // A fraction of a unit farther does not count: distances are in
        // whole units.
        player_.pos_x = ((kHandPoint[0] + c.dx) << 16) + (c.dx >= 0 ? 0xFFFF : 0);
        player_.pos_z = ((kHandPoint[2] + c.dz) << 16) + (c.dz >= 0 ? 0xFFFF : 0);
        const int32_t slot = StartGrab();
        Anim(16, 10, 11);
        Frame();
        Frame();
        EXPECT_EQ(Held(), c.caught);
        EXPECT_EQ(State(slot)->sub.cb == &RoomEffect_GrabHold, c.caught);
        EXPECT_EQ(Slot(slot)->state, PM_STATE_RUNNING);
        Op(kOpStop, {slot});
    }
}

TEST_F(GrabTest, CatchWindowAndBusyPlayer) {
    struct Case {
        const char* name;
        int32_t frame;
        uint8_t player_mode;
        bool in_reach;
        bool caught, let_go;
    };
    const Case cases[] = {
        {"frame 7 waits", 7, kIdleAction, true, false, false},
        {"frame 8 catches", 8, kIdleAction, true, true, false},
        {"frame 14 catches", 14, kIdleAction, true, true, false},
        {"frame 15 misses", 15, kIdleAction, true, false, true},
        {"out of reach at frame 14 waits", 14, kIdleAction, false, false, false},
        {"out of reach at frame 15 misses", 15, kIdleAction, false, false, true},
        {"a player in mode 17 is caught", 10, 17, true, true, false},
        {"a busy player (mode 18) ends the grab at once", 10, 18, true, false, true},
        {"a busy player ends it even before the window", 3, 20, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (!c.in_reach) player_.pos_x = (kHandPoint[0] + 400) << 16;
        const int32_t x = player_.pos_x, y = player_.pos_y, z = player_.pos_z;
        const int32_t slot = StartGrab();
        Anim(16, 0, 0);
        Frame();
        player_.mode = c.player_mode;
        Anim(16, c.frame - 1, c.frame);
        Frame();
        EXPECT_EQ(Held(), c.caught);
        EXPECT_EQ(BattleHolds(), c.caught);
        if (c.let_go) {
            ExpectLetGo(slot);
            EXPECT_EQ(player_.pos_x, x);
            EXPECT_EQ(player_.pos_y, y);
            EXPECT_EQ(player_.pos_z, z);
            EXPECT_EQ(g_GeomScroll.flags & 0x80, 0) << "nobody was put back";
        } else {
            EXPECT_EQ(Slot(slot)->state, PM_STATE_RUNNING);
            EXPECT_EQ(signal_, 1);
        }
        Op(kOpStop, {slot});
    }
}

TEST_F(GrabTest, TheCatch) {
    const int32_t x = player_.pos_x, z = player_.pos_z;
    const int32_t slot = StartGrab();
    Anim(16, 7, 8);
    Frame();
    EXPECT_FALSE(BattleHolds());
    Frame();
    // The battle takes the player: movement locked, grabbed, out of its
    // action into mode 18, no hit reaction pending.
    EXPECT_NE(g_FieldMoveLock & 1, 0u);
    EXPECT_NE(Core().stateFlags & COMBATANT_GRABBED, 0);
    EXPECT_EQ(player_.mode, 18);
    EXPECT_EQ(player_.flags & 0x100, 0u);
    EXPECT_EQ(g_BattleHitActionPending, 0);
    // The player's model hangs from the source's.
    EXPECT_TRUE(Held());
    EXPECT_NE(player_.render_object.flags_9C & 0x400, 0);
    EXPECT_EQ(player_.render_object.animation_source, &owner_.render_object);
    EXPECT_EQ(player_.render_object.animation_state, 4);
    EXPECT_EQ(player_.render_object.animation_id, 6);
    const RenderMatrix& m = player_.render_object.model_matrix;
    const int16_t turned[3][3] = {{0, 4096, 0}, {-4096, 0, 0}, {0, 0, 4096}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.rotation[i][j], turned[i][j]) << i << j;
    EXPECT_EQ(m.translation[0], 256);
    EXPECT_EQ(m.translation[1], 0);
    EXPECT_EQ(m.translation[2], -192);
    EXPECT_EQ(State(slot)->activated, 1);
    EXPECT_EQ(State(slot)->saved_x, x);
    EXPECT_EQ(State(slot)->saved_z, z);
    EXPECT_EQ(signal_, 1);
    Op(kOpStop, {slot});
}

TEST_F(GrabTest, TheHoldKeepsThePlayerWhateverTheMonsterDoes) {
    const int32_t x = player_.pos_x, z = player_.pos_z;
    const int32_t slot = Catch();
    std::mt19937 rng(104);
    const uint8_t holding_modes[] = {16, 6, 7};
    for (int f = 0; f < 40; ++f) {
        // The monster moves about and animates; its squeeze never gets past
        // frame 13, its hold pose never past 17.
        const uint8_t mode = holding_modes[rng() % 3];
        const int32_t cur = int32_t(rng() % 12);
        Anim(mode, cur - 1, cur);
        owner_.pos_x += int32_t(rng() % 2001) << 12;
        player_.pos_x += int32_t(rng() % 300) << 16;
        player_.pos_z -= int32_t(rng() % 300) << 16;
        Frame();
        ASSERT_EQ(State(slot)->sub.cb, &RoomEffect_GrabHold) << f;
        EXPECT_EQ(player_.pos_x, x) << f;
        EXPECT_EQ(player_.pos_z, z) << f;
    }
    const RenderMatrix& m = player_.render_object.model_matrix;
    const int16_t turned[3][3] = {{0, 5120, 0}, {-5120, 0, 0}, {0, 0, 5120}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.rotation[i][j], turned[i][j]) << i << j;
    EXPECT_EQ(m.translation[0], 256);
    EXPECT_EQ(m.translation[1], -32);
    EXPECT_EQ(m.translation[2], -192);
    EXPECT_TRUE(Held());
    EXPECT_TRUE(BattleHolds());
    Op(kOpStop, {slot});
}

TEST_F(GrabTest, SqueezeFrames) {
    struct Case {
        int32_t prev, cur;
        bool hurts, lets_go;
    };
    const Case cases[] = {
        {1, 2, false, false},  {2, 3, true, false},   {3, 4, false, false},   {0, 5, true, false},
        {12, 13, false, false}, {13, 14, false, true}, {0, 14, false, true},  {14, 15, false, false},
        {3, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.prev) + " -> " + std::to_string(c.cur));
        TearDown();
        SetUp();
        const int32_t slot = Catch();
        Disturb();
        Anim(7, c.prev, c.cur);
        Frame();
        EXPECT_EQ((player_state_.flags & 0x4000) != 0, c.hurts);
        EXPECT_EQ((owner_state_.core_flags & 0x80000000u) != 0, c.hurts);
        if (c.lets_go) {
            ExpectLetGo(slot);
            ExpectPutBack("the squeeze is over");
            EXPECT_FALSE(BattleHolds()) << "returned to idle";
            EXPECT_EQ(player_.mode, kIdleAction);
        } else {
            EXPECT_EQ(State(slot)->sub.cb, &RoomEffect_GrabHold);
            EXPECT_TRUE(Held());
        }
        Op(kOpStop, {slot});
    }
}

TEST_F(GrabTest, OneSqueezePerPassThroughFrame3) {
    const int32_t slot = Catch();
    int hurts = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t f = 0; f <= 12; ++f) {
            Anim(7, f == 0 ? 12 : f - 1, f);
            Frame();
            if (player_state_.flags & 0x4000) {
                ++hurts;
                EXPECT_EQ(f, 3);
                player_state_.flags &= ~0x4000;
                EXPECT_NE(owner_state_.core_flags & 0x80000000u, 0u);
                owner_state_.core_flags &= ~0x80000000u;
            }
        }
    }
    EXPECT_EQ(hurts, 3);
    EXPECT_EQ(State(slot)->sub.cb, &RoomEffect_GrabHold);
    Op(kOpStop, {slot});
}

TEST_F(GrabTest, HoldPoseAndOtherModes) {
    const int32_t slot = Catch();
    Anim(16, 16, 17);
    Frame();
    EXPECT_EQ(signal_, 1);
    Anim(16, 17, 18);
    Frame();
    EXPECT_EQ(signal_, 2) << "the script switches the monster to its squeeze";
    EXPECT_EQ(State(slot)->sub.cb, &RoomEffect_GrabHold);
    Anim(6, 40, 41);
    Frame();
    EXPECT_EQ(State(slot)->sub.cb, &RoomEffect_GrabHold);
    EXPECT_TRUE(Held());

    Disturb();
    Anim(2, 0, 1);
    Frame();
    ExpectLetGo(slot);
    ExpectPutBack("a monster out of its grab modes lets go");
    EXPECT_FALSE(BattleHolds());
    EXPECT_EQ(player_.mode, kIdleAction);
}

TEST_F(GrabTest, EndsWhenEitherSideIsSpent) {
    struct Case {
        const char* name;
        bool monster_state;
        int32_t monster_hp;
        uint16_t player_hp;
        bool idle;  // the player returns to its idle action
    };
    const Case cases[] = {
        {"the player's HP runs out", true, kMonsterHp, 0, false},
        {"the monster is beaten", true, 0, kPlayerHp, true},
        {"the monster is beaten as the player's HP runs out", true, 0, 0, false},
        {"a monster without a state", false, 0, kPlayerHp, true},
        {"a monster without a state, the player's HP gone", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const int32_t slot = Catch();
        Disturb();
        Anim(7, 1, 2);
        Entity_WriteFieldByCmd(&owner_, 44, c.monster_hp);
        if (!c.monster_state) owner_.state = nullptr;
        Core().curHP = c.player_hp;
        Frame();
        ExpectLetGo(slot);
        ExpectPutBack(c.name);
        EXPECT_EQ(BattleHolds(), !c.idle);
        EXPECT_EQ(player_.mode, c.idle ? kIdleAction : 18);
        owner_.state = &owner_state_;
    }
}

// A player without a state has no HP to read: the hold treats it as spent.
TEST_F(GrabTest, APlayerWithoutAStateIsPutBack) {
    const int32_t slot = Catch();
    Disturb();
    player_.state = nullptr;
    Anim(7, 1, 2);
    Frame();
    ExpectLetGo(slot);
    ExpectPutBack("a player without a state");
    player_.state = &player_state_;
}

TEST_F(GrabTest, StopLetsGo) {
    // Holding: the player is returned to idle and put back at the hand.
    {
        const int32_t slot = Catch();
        Disturb();
        Op(kOpStop, {slot});
        EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
        EXPECT_EQ(signal_, 0);
        ExpectPutBack("stopped while holding");
        EXPECT_FALSE(BattleHolds());
        EXPECT_EQ(player_.mode, kIdleAction);
    }
    // Holding a player whose HP is gone: put back without the idle call.
    {
        TearDown();
        SetUp();
        const int32_t slot = Catch();
        Core().curHP = 0;
        Disturb();
        Op(kOpStop, {slot});
        ExpectPutBack("stopped holding a spent player");
        EXPECT_TRUE(BattleHolds());
        EXPECT_EQ(player_.mode, 18);
    }
    // Not holding: nothing happens to the player.
    {
        TearDown();
        SetUp();
        const int32_t x = player_.pos_x, y = player_.pos_y;
        const int32_t slot = StartGrab();
        Anim(16, 2, 3);
        Frame();
        Frame();
        Op(kOpStop, {slot});
        EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
        EXPECT_EQ(signal_, 0);
        EXPECT_EQ(player_.pos_x, x);
        EXPECT_EQ(player_.pos_y, y);
        EXPECT_EQ(g_GeomScroll.flags & 0x80, 0);
        EXPECT_EQ(g_FieldMoveLock & 1, 0u);
    }
    // Never linked to a script word: the stop has no word to clear.
    {
        TearDown();
        SetUp();
        const int32_t slot = Start(kGrabId);
        Frame();
        Op(kOpStop, {slot});
        EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
        EXPECT_EQ(signal_, -5);
    }
}

// Without a source (op 512 never sent, or it found nothing, or the source has
// no hand on its model) the grab never catches: it waits out its window and
// misses.
TEST_F(GrabTest, WithoutASourceNeverCatches) {
    const std::vector<std::function<void(int32_t)>> setups = {
        [](int32_t) {},
        [](int32_t slot) { Op(kOpSend, {slot, 512, kOwnerType, kOwnerSub + 1}); },
        [](int32_t slot) { Op(kOpSend, {slot, 512, 0, 0}); },  // the player: a model without lookup points
    };
    for (size_t k = 0; k < setups.size(); ++k) {
        SCOPED_TRACE("setup " + std::to_string(k));
        TearDown();
        SetUp();
        player_.pos_x = kHandPoint[0] << 16;  // right at the hand
        const int32_t slot = StartGrab(false);
        setups[k](slot);
        Anim(16, 0, 0);
        Frame();
        for (int32_t f = 8; f <= 14; ++f) {
            Anim(16, f - 1, f);
            Frame();
            EXPECT_FALSE(Held()) << f;
            EXPECT_EQ(Slot(slot)->state, PM_STATE_RUNNING) << f;
        }
        EXPECT_FALSE(BattleHolds());
        Anim(16, 14, 15);
        Frame();
        ExpectLetGo(slot);
        EXPECT_EQ(player_.pos_x, kHandPoint[0] << 16);
    }
}

// The rooms' grab classes start with the await-stance step and run it
// through the library's step-callback execute.
template <RoomStep First>
void InitAwaitStance(PmSlotHeader* slot) {
    RoomEnt_Of(slot)->sub.cb = First;
}

TEST_F(GrabTest, RoomsAwaitTheGrabStance) {
    struct Case {
        PmCommand table;
        RoomStep next;
    };
    const Case cases[] = {
        {{&RoomLib_ClassNop0, &InitAwaitStance<&RoomLib_GrabAwaitStance>, nullptr, nullptr, &RoomLib_UpdateCallback,
          &RoomLib_CloseTarget, &RoomLib_ClassNop6},
         &RoomLib_GrabOnApproach},
        {{&RoomLib_ClassNop0, &InitAwaitStance<&RoomLib_GrabAwaitStance__scene_e19_cruiser>, nullptr, nullptr,
          &RoomLib_UpdateCallback, &RoomLib_CloseTarget, &RoomLib_ClassNop6},
         &RoomLib_GrabOnApproach__scene_e19_cruiser},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Bind(78, &c.table);
        const int32_t slot = Start(78);
        const RoomStep first = RoomEnt_Of(Slot(slot))->sub.cb;
        for (uint8_t mode : {0, 2, 7, 15, 17}) {
            owner_.mode = mode;
            Frame();
            EXPECT_EQ(RoomEnt_Of(Slot(slot))->sub.cb, first) << int(mode);
        }
        owner_.mode = 16;
        Frame();
        EXPECT_EQ(RoomEnt_Of(Slot(slot))->sub.cb, c.next);
        Op(kOpStop, {slot});
    }
}

// Random script traffic: whatever a script sends, in whatever order, and
// whatever the monster and the player do, the grab runs without reading
// through null (the sanitizers watch), a held player keeps its saved place,
// a grab that ends has let the player go, and a stop frees the slot.
TEST_F(GrabTest, RandomTrafficRunsAndStopsCleanly) {
    const int count = vntest::LongRunCases(20, 200);
    std::mt19937 rng(1104);
    auto pick = [&rng](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    // The monster's actions: mostly its grab, squeeze and still hold.
    const uint8_t modes[] = {16, 16, 16, 16, 7, 7, 6, 6, 2, 0};
    int held_frames = 0;
    for (int run = 0; run < count; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TearDown();
        SetUp();
        int32_t cells[3] = {};
        int32_t slot = -1;
        int32_t last_frame = 0;
        for (int frame = 0; frame < 400; ++frame) {
            if (slot < 0 || Slot(slot)->state == PM_STATE_FREE) {
                EXPECT_FALSE(Held()) << frame;
                slot = Start(kGrabId);
                ASSERT_GE(slot, kPmPrimarySlots);
                if (pick(0, 3) != 0) Op(kOpSend, {slot, 512, kOwnerType, kOwnerSub});
            }
            const int sends = pick(0, 9) == 0 ? pick(1, 3) : 0;
            for (int i = 0; i < sends; ++i) {
                const int32_t ops[] = {25, 512, 0, 19, 511, 513, pick(-5, 600)};
                const int32_t op = ops[pick(0, 6)];
                if (pick(0, 2) == 0) {
                    Pm_SendCmd(slot, 1, op, reinterpret_cast<intptr_t>(&cells[0]),
                               reinterpret_cast<intptr_t>(&cells[1]), reinterpret_cast<intptr_t>(&cells[2]));
                } else {
                    Pm_SendCmd(slot, 0, op, pick(0, 1) ? kOwnerType : pick(-1, 12), pick(0, 1) ? kOwnerSub : pick(-1, 4),
                               pick(-1, 4));
                }
            }
            // The monster plays an action to its last frame, then another.
            owner_.anim_prev = owner_.anim.fixed;
            owner_.anim.fixed += pick(0, 2) * 65536 + pick(0, 0xFFFF);
            if (owner_.anim.parts.frame > last_frame) {
                owner_.mode = modes[pick(0, 9)];
                owner_.anim.fixed = owner_.anim_prev = 0;
                last_frame = pick(5, 24);
            }
            switch (pick(0, 40)) {
                case 0: player_.mode = uint8_t(pick(0, 20)); break;
                case 1:
                case 2: player_.mode = kIdleAction; break;
                case 3:
                case 4:
                    player_.pos_x = (kHandPoint[0] + pick(-300, 300)) << 16;
                    player_.pos_z = (kHandPoint[2] + pick(-300, 300)) << 16;
                    break;
                case 5: Core().curHP = pick(0, 3) == 0 ? 0 : kPlayerHp; break;
                case 6: Entity_WriteFieldByCmd(&owner_, 44, pick(0, 3) == 0 ? pick(-1, 0) * kMonsterHp : kMonsterHp); break;
                case 7: owner_.state = pick(0, 3) == 0 ? nullptr : &owner_state_; break;
                case 8: Disturb(); break;
                default: break;
            }
            Frame();
            const RoomEnt* ent = RoomEnt_Of(Slot(slot));
            if (Slot(slot)->state == PM_STATE_RUNNING && ent->sub.cb == &RoomEffect_GrabHold) {
                ++held_frames;
                EXPECT_TRUE(Held()) << frame;
                EXPECT_EQ(player_.pos_x, State(slot)->saved_x) << frame;
                EXPECT_EQ(player_.pos_z, State(slot)->saved_z) << frame;
            } else {
                EXPECT_FALSE(Held()) << frame;
            }
        }
        // The word the grab links lies in `cells`: stop before it goes.
        Op(kOpStop, {slot});
        EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
        EXPECT_FALSE(Held());
        owner_.state = &owner_state_;
    }
    EXPECT_GT(held_frames, count * 10) << "the traffic holds the player often enough to test the hold";
}

}  // namespace
}  // namespace roomlibtest
