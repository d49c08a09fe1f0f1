// Scene E19's grab class (class slot 80): the seize stance, the catch strictly
// inside 320 of joint 11 in frames 4 to 11, the call-off at a command value of
// 1000000 or less, the seize's jump from frame 11 to 40, the throw's hit and
// drop, every way of letting go, and the reports to a linked script word,
// none of them before the script links one.
#include <algorithm>
#include <string>
#include <vector>

#include "e19_world.h"
#include "room_lib/room_lib.h"

namespace modulestest::e19test {
namespace {

constexpr int32_t kUnset = -5;
constexpr uint8_t kSeize = 16, kThrow = 13, kHold = 12;

class E19GrabTest : public E19World {
protected:
    void SetUp() override {
        E19World::SetUp();
        Bind(kGrabId, &g_SceneE19GrabClass);
        signal_ = kUnset;
        g_GeomScroll.flags = 0;
        PlaceNearJoint(100);
    }

    // The player `d` units along x from joint 11, on the floor.
    void PlaceNearJoint(int32_t d) {
        const auto j = EnemyModel::JointPoint(11);
        PlacePlayer(j[0] + d, j[2]);
    }
    SceneGrabControl* Control(int32_t slot) { return RoomEnt_State<SceneGrabControl>(RoomEnt_Of(Slot(slot))); }
    RoomStep Step(int32_t slot) { return Control(slot)->sub.cb; }
    int32_t StartGrab(bool link = true) {
        const int32_t slot = Start(kGrabId);
        if (link) Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&signal_), 0, 0);
        return slot;
    }
    // Starts the grab and lets the enemy seize the player at frame `at` of
    // its seize: one frame to see the stance, one to catch.
    int32_t Seize(int32_t at = 6, bool link = true) {
        const int32_t slot = StartGrab(link);
        Anim(kSeize, 60, at - 1, at);
        Frame();
        Frame();
        EXPECT_EQ(Step(slot), &SceneE19_GrabSequence);
        EXPECT_TRUE(Held());
        return slot;
    }
    // The player is put back: no longer held, on the floor where it was
    // seized, its motion cleared, the camera told.
    void ExpectPutBack(int32_t slot) {
        EXPECT_FALSE(Held());
        EXPECT_EQ(Control(slot)->grabbed, 0);
        EXPECT_EQ(player_.render_object.flags_9C & 0x400, 0);
        EXPECT_EQ(player_.render_object.animation_source, nullptr);
        EXPECT_EQ(player_.render_object.animation_state, 0);
        EXPECT_EQ(player_.pos_x, Control(slot)->saved_x);
        EXPECT_EQ(player_.pos_z, Control(slot)->saved_z);
        EXPECT_EQ(player_.base_x, player_.pos_x);
        EXPECT_EQ(player_.motion_x, 0);
        EXPECT_NE(g_GeomScroll.flags & 0x80, 0);
    }
    bool Ended(int32_t slot) { return Slot(slot)->state == PM_STATE_END_REQUESTED; }

    int32_t signal_ = kUnset;
};

TEST_F(E19GrabTest, InitializeLinkAndIgnoredSends) {
    const int32_t slot = StartGrab(false);
    EXPECT_EQ(Slot(slot)->field03, 255);
    EXPECT_EQ(Step(slot), &RoomLib_GrabAwaitStance__scene_e19_cruiser);
    EXPECT_EQ(Control(slot)->grabbed, 0);
    EXPECT_EQ(Control(slot)->started, 0);
    // The player's placement on joint 11: identity x YXZ(3840, 3072, 0),
    // moved by (176, 320, -48).
    const GteShortVector angles{3840, 3072, 0, 0};
    GteMatrix turn{};
    RotMatrixYXZ(&angles, &turn);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(Control(slot)->player_matrix.rotation[i][j], turn.m[i][j]);
    EXPECT_EQ(Control(slot)->player_matrix.translation[0], 176);
    EXPECT_EQ(Control(slot)->player_matrix.translation[1], 320);
    EXPECT_EQ(Control(slot)->player_matrix.translation[2], -48);

    // Only a query's operation 25 links, and writes 1.
    EXPECT_EQ(Pm_SendCmd(slot, 0, 25, reinterpret_cast<intptr_t>(&signal_), 0, 0), 0);
    EXPECT_EQ(signal_, kUnset);
    for (int32_t op : {24, 26, 29, 512})
        EXPECT_EQ(Pm_SendCmd(slot, 1, op, reinterpret_cast<intptr_t>(&signal_), 0, 0), 0) << op;
    EXPECT_EQ(signal_, kUnset);
    EXPECT_EQ(Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&signal_), 0, 0), 0);
    EXPECT_EQ(signal_, 1);
    Op(roomlibtest::kOpStop, {slot});
    EXPECT_EQ(signal_, 0);
    EXPECT_EQ(Slot(slot)->state, PM_STATE_FREE);
}

// The catch: frames 4 to 11 of the seize, strictly inside 320 of joint 11;
// before frame 4 the grab waits; from frame 12 (or with a busy player) it
// reports the miss and waits for frame 37 to pass.
TEST_F(E19GrabTest, CatchWindowAndReach) {
    struct Case {
        int32_t frame, distance;
        uint8_t player_mode;
        int32_t signal;  // after the approach step
        bool held;
    };
    const Case cases[] = {
        {3, 0, kIdleAction, 1, false},   {4, 0, kIdleAction, 1, true},    {11, 319, kIdleAction, 1, true},
        {8, 320, kIdleAction, 1, false}, {8, -319, kIdleAction, 1, true}, {12, 0, kIdleAction, 3, false},
        {5, 0, 17, 1, true},             {5, 0, 18, 3, false},            {2, 0, 18, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.frame) + " distance " + std::to_string(c.distance) + " mode " +
                     std::to_string(c.player_mode));
        TearDown();
        SetUp();
        PlaceNearJoint(c.distance);
        player_.mode = c.player_mode;
        const int32_t slot = StartGrab();
        Anim(kSeize, 60, c.frame - 1, c.frame);
        Frame();
        EXPECT_EQ(Step(slot), &RoomLib_GrabOnApproach__scene_e19_cruiser);
        EXPECT_FALSE(Held()) << "the frame that sees the stance does not catch yet";
        Frame();
        EXPECT_EQ(signal_, c.signal);
        EXPECT_EQ(Held(), c.held);
        EXPECT_EQ(MoveLocked(), c.held);
        if (c.held) {
            EXPECT_EQ(player_.render_object.animation_source, &owner_.render_object);
            EXPECT_EQ(player_.render_object.animation_state, 4);
            EXPECT_EQ(player_.render_object.animation_id, 11);
            EXPECT_NE(player_.render_object.flags_9C & 0x400, 0);
            EXPECT_EQ(player_.render_object.model_matrix.translation[0], 176);
        }
        if (c.signal == 3) {
            EXPECT_EQ(Step(slot), &SceneE19_RunAfterFrame37);
            for (int32_t f = c.frame; f < 37; ++f) {
                Advance();
                Frame();
                EXPECT_FALSE(Ended(slot)) << f + 1;
            }
            Advance();
            Frame();
            EXPECT_TRUE(Ended(slot));
            EXPECT_EQ(signal_, 0);
        }
        Op(roomlibtest::kOpStop, {slot});
    }
}

// A command value of 1000000 or less calls the grab off at the next approach
// step, even inside the seize window; the class ends with signal 4.
TEST_F(E19GrabTest, CommandValueCallsTheGrabOff) {
    for (int32_t value : {1000000, 0, -3, 1000001}) {
        SCOPED_TRACE(value);
        TearDown();
        SetUp();
        const int32_t slot = StartGrab();
        Anim(kSeize, 60, 5, 6);
        Frame();
        owner_state_.control10 = value;
        Frame();
        if (value > 1000000) {
            EXPECT_TRUE(Held());
            EXPECT_FALSE(Ended(slot));
        } else {
            EXPECT_FALSE(Held());
            EXPECT_EQ(signal_, 4);
            EXPECT_TRUE(Ended(slot));
            Frame();
            EXPECT_EQ(signal_, 4) << "an ended grab reports nothing more";
        }
        Op(roomlibtest::kOpStop, {slot});
    }
}

// The seize: crossing frame 11 while held jumps to frame 40; a grab that
// seized at frame 11 goes on from there; the last frame reports 2.
TEST_F(E19GrabTest, SeizeJumpsFromElevenToForty) {
    for (int32_t at : {6, 10, 11}) {
        SCOPED_TRACE(at);
        TearDown();
        SetUp();
        const int32_t slot = Seize(at);
        std::vector<int32_t> frames;
        for (int i = 0; i < 8; ++i) {
            Advance();
            Frame();
            frames.push_back(owner_.anim.parts.frame);
        }
        const bool jumps = at < 11;
        EXPECT_EQ(std::find(frames.begin(), frames.end(), 40) != frames.end(), jumps);
        EXPECT_EQ(signal_, 1);
        // The last frame of the seize (60) reports that the seize is over.
        Anim(kSeize, 60, 58, 59);
        Frame();
        EXPECT_EQ(signal_, 2);
        EXPECT_TRUE(Held());
        Op(roomlibtest::kOpStop, {slot});
        EXPECT_EQ(signal_, 0);
        ExpectPutBack(slot);
        EXPECT_FALSE(MoveLocked()) << "the stop returns a living player to idle";
    }
}

// The throw: the action byte 1 becomes 2, frame 3 hits, frame 18 returns the
// player to idle and puts it back, the last frame marks the action done and
// ends the class.
TEST_F(E19GrabTest, ThrowHitsDropsAndEnds) {
    uint8_t action = 1;
    owner_state_.action_state = &action;
    const int32_t slot = Seize();
    Anim(kThrow, 24, -1, 0);
    std::vector<int32_t> hits;
    int32_t dropped = -1;
    for (int32_t f = 0; f < 24 && !Ended(slot); ++f) {
        player_state_.flags &= ~0x4000;
        owner_state_.core_flags = 0;
        Frame();
        if (f == 0) EXPECT_EQ(action, 2);
        if (player_state_.flags & 0x4000) {
            hits.push_back(f);
            EXPECT_NE(owner_state_.core_flags & 0x80000000u, 0u);
        }
        if (dropped < 0 && !Held()) dropped = f;
        Advance();
    }
    EXPECT_EQ(hits, std::vector<int32_t>{3});
    EXPECT_EQ(dropped, 18);
    EXPECT_FALSE(MoveLocked());
    EXPECT_TRUE(Ended(slot));
    EXPECT_EQ(action, 4);
    EXPECT_EQ(signal_, 0);
}

// Every other way the hold ends: another mode returns the player to idle;
// a player without hit points (or without a state) is put back without the
// idle call; mode 12 keeps holding.
TEST_F(E19GrabTest, HoldEndsByModeOrByThePlayersHitPoints) {
    enum Change { kModeHold, kModeOther, kNoHp, kNoState };
    struct Case {
        const char* what;
        Change change;
        bool ends, idle;
    };
    const Case cases[] = {
        {"mode 12 holds", kModeHold, false, false},
        {"another mode lets go", kModeOther, true, true},
        {"no hit points left", kNoHp, true, false},
        {"no player state", kNoState, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const int32_t slot = Seize();
        switch (c.change) {
        case kModeHold: owner_.mode = kHold; break;
        case kModeOther: owner_.mode = 2; break;
        case kNoHp: Core().curHP = 0; break;
        case kNoState: player_.state = nullptr; break;
        }
        Advance();
        Frame();
        EXPECT_EQ(Ended(slot), c.ends);
        if (c.ends) {
            ExpectPutBack(slot);
            EXPECT_EQ(signal_, 0);
            EXPECT_EQ(MoveLocked(), !c.idle) << "only the idle call unlocks the player";
        } else {
            EXPECT_TRUE(Held());
            Op(roomlibtest::kOpStop, {slot});
        }
        player_.state = &player_state_;
    }
}

// The held player stays where it was seized, on joint 11's placement.
TEST_F(E19GrabTest, HeldPlayerKeepsItsPlace) {
    const int32_t slot = Seize();
    const int32_t x = player_.pos_x, z = player_.pos_z;
    player_.pos_x += 5 << 16;
    player_.pos_z -= 9 << 16;
    player_.render_object.model_matrix.translation[0] = 0;
    owner_.mode = kHold;
    Frame();
    EXPECT_EQ(player_.pos_x, x);
    EXPECT_EQ(player_.pos_z, z);
    EXPECT_EQ(player_.render_object.model_matrix.translation[0], 176);
    Op(roomlibtest::kOpStop, {slot});
}

// A grab the script has not linked yet reports nowhere: it catches, holds
// and lets go without writing through an unset word; the link made later
// reads 1 and the next report lands in it. A slot that held a linked grab
// before does not hand its word to the next grab.
TEST_F(E19GrabTest, ReportsBeforeAnyLinkAreDropped) {
    const int32_t first = StartGrab();
    Op(roomlibtest::kOpStop, {first});
    Frame();
    Frame();
    signal_ = kUnset;

    const int32_t slot = Seize(6, false);
    EXPECT_EQ(Control(slot)->sub.signal, nullptr);
    Anim(kSeize, 60, 58, 59);
    Frame();
    EXPECT_EQ(signal_, kUnset);
    Pm_SendCmd(slot, 1, 25, reinterpret_cast<intptr_t>(&signal_), 0, 0);
    EXPECT_EQ(signal_, 1);
    Frame();
    EXPECT_EQ(signal_, 2);
    Op(roomlibtest::kOpStop, {slot});
    EXPECT_EQ(signal_, 0);

    // A miss and its end, never linked; then a call-off, never linked.
    signal_ = kUnset;
    Frame();
    Frame();
    const int32_t miss = StartGrab(false);
    Anim(kSeize, 60, 12, 13);
    Frame();
    Frame();
    Anim(kSeize, 60, 37, 38);
    Frame();
    EXPECT_TRUE(Ended(miss));
    Frame();
    Frame();
    const int32_t off = StartGrab(false);
    owner_state_.control10 = 5;
    Frame();
    Frame();
    EXPECT_TRUE(Ended(off));
    EXPECT_EQ(signal_, kUnset);
}

}  // namespace
}  // namespace modulestest::e19test
