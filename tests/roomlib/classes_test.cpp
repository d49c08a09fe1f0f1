// The actor-control classes on FxWorld: bound from their table, started with
// the owner as the actor they drive, configured and stepped through the
// process manager's opcodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fx_world.h"
#include "room_lib/classes.h"

namespace roomlibtest {
namespace {

// One id serves all table entries: StartEntry binds it again to the entry it is about to start.
constexpr uint32_t kClassId = 70;

// The helpers are public because the named cases reach the fixture through a ClassesTest
// reference, which would not give them access to protected members.
class ClassesTest : public FxWorld {
public:
    using FxWorld::Frame;
    using FxWorld::Op;
    using FxWorld::Slot;

    // Starts table entry `entry` owned by the owner actor; the slot.
    int32_t StartEntry(int entry) {
        Bind(kClassId, &g_RoomActorClassTable[entry]);
        entry_ = entry;
        slot_ = Start(kClassId);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_GE(slot_, kPmPrimarySlots);
        return slot_;
    }
    void Send(int32_t op, int32_t a = 0, int32_t b = 0, int32_t c = 0) { Op(kOpSend, {slot_, op, a, b, c}); }
    // Links the script word through the query send, as a script's op 25.
    void LinkSignal() { Pm_SendCmd(slot_, 1, 25, reinterpret_cast<intptr_t>(&signal_), 0, 0); }
    // Asks through query op 19. The -1 stays if the class writes no answer, so it can be told from
    // a status of 0.
    int32_t Status() {
        int32_t status = -1;
        Pm_SendCmd(slot_, 1, 19, reinterpret_cast<intptr_t>(&status), 0, 0);
        return status;
    }
    RoomEnt* Ent() { return RoomEnt_Of(Slot(slot_)); }
    // The step function the process will run next. The tests compare it with the handlers to tell
    // which stage a movement has reached.
    RoomStep Step() { return Ent()->sub.cb; }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    // A case that runs on a fresh world, traced by its name.
    struct NamedCase {
        const char* name;
        std::function<void(ClassesTest&)> run;
    };
    void RunFresh(const std::vector<NamedCase>& cases) {
        for (const NamedCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case gets a new world, so actor positions, modes and flags changed by one case
            // do not reach the next.
            Renew();
            c.run(*this);
        }
    }
    // Rebuilds the world only; entry_, slot_ and signal_ belong to this class and keep their
    // values until StartEntry or a linked process writes them.
    void Renew() {
        TearDown();
        SetUp();
    }

    int entry_ = -1;
    int32_t slot_ = -1;
    int32_t signal_ = 0;
};

TEST_F(ClassesTest, TheTableHoldsSixEntriesInTheRoomsOrder) {
    // Each entry's initialize leaves its own main step.
    const RoomStep mains[kRoomActorClassCount] = {RoomLib_HandlerD, RoomLib_HandlerD, RoomLib_HandlerE,
                                                  RoomLib_HandlerB, RoomLib_HandlerC, RoomLib_HandlerA};
    for (int i = 0; i < kRoomActorClassCount; ++i) {
        StartEntry(i);
        EXPECT_EQ(Step(), mains[i]) << i;
        EXPECT_EQ(Ent()->flag3, 1) << i;
        EXPECT_EQ(g_RoomActorClassTable[i].start(Slot(slot_)), 0) << i;
    }
}

// Armed on a frame: B wants the previous frame strictly below the arm frame,
// C, D and E at most at it.
TEST_F(ClassesTest, ArmGatesOpenOnTheCrossingFrame) {
    // The arm frame is 5. From 4 to 5 opens all the gates, and from 3 to 6 does too, though 5
    // itself is skipped. From 5 to 6 opens all but B, whose previous frame must be below 5. From 4
    // to 4 has not reached the frame, and from 6 to 7 began past it.
    struct Case {
        int16_t prev, cur;
        bool b, others;
    };
    const Case cases[] = {
        {4, 5, true, true},   {5, 5, false, true}, {5, 6, false, true}, {4, 4, false, false},
        {6, 7, false, false}, {3, 6, true, true},  {-1, 5, true, true},
    };
    struct Entry {
        int entry;
        RoomStep gate, main;
        bool strict;
    };
    const Entry entries[] = {
        {kRoomActorClassB, RoomLib_ArmHandlerB, RoomLib_HandlerB, true},
        {kRoomActorClassC, RoomLib_ArmHandlerC, RoomLib_HandlerC, false},
        {kRoomActorClassD, RoomLib_ArmHandlerD, RoomLib_HandlerD, false},
        {kRoomActorClassE, RoomLib_ArmHandlerE, RoomLib_HandlerE, false},
    };
    for (const Entry& e : entries) {
        for (const Case& c : cases) {
            StartEntry(e.entry);
            // With -1 in place of a mode, the frame sent by op 11 is what the gate waits for.
            Send(10, -1, 0, 0);
            Send(11, 5, 0);
            ASSERT_EQ(Step(), e.gate);
            // Animation positions are 16.16, so whole frame numbers are shifted up by 16.
            owner_.anim.fixed = int32_t(c.cur) << 16;
            owner_.anim_prev = int32_t(c.prev) << 16;
            Frame();
            // B is held to its own column, since its comparison is the strict one.
            const bool want = e.strict ? c.b : c.others;
            EXPECT_EQ(Step() == e.main, want) << "entry " << e.entry << " prev " << c.prev << " cur " << c.cur;
            // The loops start 28 processes in one world; each is stopped and given two frames to
            // leave before the next begins.
            Op(kOpStop, {slot_});
            Frames(2);
        }
    }
}

TEST_F(ClassesTest, ArmGatesWaitForTheArmMode) {
    for (int entry : {kRoomActorClassB, kRoomActorClassC, kRoomActorClassD, kRoomActorClassE}) {
        StartEntry(entry);
        Send(10, 3, 0, 0);
        // The gate's step is remembered instead of named, so the same check serves all four
        // classes.
        const RoomStep gate = Step();
        Frames(3);
        EXPECT_EQ(Step(), gate) << entry;
        owner_.mode = 3;
        Frame();
        EXPECT_NE(Step(), gate) << entry;
        // The owner is shared by the four rounds. Left at mode 3, it would match the next entry's
        // arm mode at once and the waiting would go untested.
        owner_.mode = 2;
        Op(kOpStop, {slot_});
        Frames(2);
    }
}

TEST_F(ClassesTest, EdgeCases) {
    RunFresh({
        {"a leap with the apex pause and no arc stays at its apex, status 2, until stopped",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassB);
             t.LinkSignal();
             t.Send(12, 4 << 16);
             t.Send(16, 1);
             // The speed goes last, after the rise of op 12 and the pause of op 16 are set.
             t.Send(4, 8 << 12, 0);
             t.Frames(6);
             EXPECT_EQ(t.Status(), 2);
             EXPECT_EQ(t.Step(), &RoomLib_HandlerBPhase);
             // Rose 4 + 3 + 2 + 1 + 0 and then the speed turned.
             const int32_t apex_y = t.owner_.pos_y;
             // y shrinks as the actor rises, so the 10 units climbed are subtracted.
             EXPECT_EQ(apex_y, kOwnerPos[1] - (10 << 16));
             const int32_t x = t.owner_.pos_x, z = t.owner_.pos_z;
             t.Frames(30);
             EXPECT_EQ(t.owner_.pos_y, apex_y);
             EXPECT_EQ(t.owner_.pos_x, x);
             EXPECT_EQ(t.owner_.pos_z, z);
             EXPECT_EQ(t.Status(), 2);
             EXPECT_EQ(t.Slot(t.slot_)->state, PM_STATE_RUNNING);
             EXPECT_EQ(t.signal_, 1);
             Op(kOpStop, {t.slot_});
             // Checked with no frame in between: the stop itself clears the script word.
             EXPECT_EQ(t.signal_, 0);
         }},
        {"an arc whose landing point lies above the actor lands on it in one frame",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassB);
             t.Send(12, 1 << 16);
             t.Send(16, 1);
             t.Frames(3);
             ASSERT_EQ(t.Status(), 2);
             // The target differs on all three axes, and its y is 50 units less, which is higher
             // up. The arc thus has no fall on which to count frames.
             const int32_t land[3] = {t.owner_.pos_x + (300 << 16), t.owner_.pos_y - (50 << 16),
                                      t.owner_.pos_z - (200 << 16)};
             t.Send(17, land[0], land[1], land[2]);
             // Op 18 starts the arc towards the point op 17 has stored, so it comes second. The
             // status is 3 at once, before a frame runs.
             t.Send(18, 0);
             EXPECT_EQ(t.Status(), 3);
             t.Frame();
             EXPECT_EQ(t.owner_.pos_x, land[0]);
             EXPECT_EQ(t.owner_.pos_y, land[1]);
             EXPECT_EQ(t.owner_.pos_z, land[2]);
             // Initialize sets this flag to 1; landing takes it back to 0.
             EXPECT_EQ(t.Ent()->flag3, 0);
             EXPECT_EQ(t.Slot(t.slot_)->state, PM_STATE_END_REQUESTED);
         }},
        {"a shove started while the player is busy waits for the player",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassA);
             t.LinkSignal();
             t.Send(4, 16 << 12, 1 << 12, 0);
             t.Send(10, 2);
             // Mode 4 makes the player busy. The script word stays 1 while the shove waits and
             // becomes 2 when it takes hold.
             t.player_.mode = 4;
             const int32_t x = t.player_.pos_x, z = t.player_.pos_z;
             t.Frames(5);
             EXPECT_EQ(t.signal_, 1);
             EXPECT_EQ(t.player_.pos_x, x);
             EXPECT_EQ(t.player_.pos_z, z);
             t.player_.mode = 3;
             t.Frame();
             EXPECT_EQ(t.signal_, 2);
             EXPECT_EQ(t.Step(), &RoomLib_HandlerF);
             // The frame that took hold moved nobody: after this second one the player is a single
             // step of 16 << 12, one whole unit, further on.
             t.Frame();
             // Heading 0: straight along +z by the whole speed.
             EXPECT_EQ(t.player_.pos_x, x);
             EXPECT_EQ(t.player_.pos_z, z + (16 << 12));
             // Setting this flag on the player ends the shove, which also consumes the flag and
             // returns the script word to 0.
             t.player_.flags |= 0x40000;
             t.Frame();
             EXPECT_EQ(t.player_.flags & 0x40000, 0u);
             EXPECT_EQ(t.signal_, 0);
             EXPECT_EQ(t.Slot(t.slot_)->state, PM_STATE_END_REQUESTED);
         }},
        {"a busy player sends the shove back to its gate: it starts once the arm mode matches again",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassA);
             t.LinkSignal();
             t.Send(4, 16 << 12, 0, 0);
             t.Send(10, 2);
             t.player_.mode = 4;
             t.Frames(2);  // the gate opens; the busy player sends the shove back
             EXPECT_EQ(t.Step(), &RoomLib_RearmHandlerA);
             // Takes the owner out of arm mode 2 before the player is freed, so that a free player
             // alone is shown not to be enough.
             t.owner_.mode = 3;
             t.Frame();
             t.player_.mode = 0;
             t.Frames(3);
             EXPECT_EQ(t.signal_, 1) << "free player, but the actor left the arm mode";
             t.owner_.mode = 2;
             t.Frames(2);
             EXPECT_EQ(t.signal_, 2);
             EXPECT_EQ(t.Step(), &RoomLib_HandlerF);
         }},
        {"a shove never armed that meets a busy player starts once the player is free",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassA);
             // What a process of another class left in the slot.
             RoomLibHandlerAState* s = RoomEnt_State<RoomLibHandlerAState>(t.Ent());
             s->t16 = 2;
             // Initializing again over the leftover 2 must wipe it. No op 10 follows and the
             // owner's mode is 5, so a shove that took the 2 for its arm mode would wait at the
             // gate instead of starting.
             g_RoomActorClassTable[kRoomActorClassA].initialize(t.Slot(t.slot_));
             t.LinkSignal();
             t.Send(4, 16 << 12, 0, 0);
             t.player_.mode = 4;
             t.owner_.mode = 5;
             t.Frames(3);
             EXPECT_EQ(t.signal_, 1);
             // Still the main step, not RoomLib_RearmHandlerA: a shove that was never armed has no
             // gate to go back to.
             EXPECT_EQ(t.Step(), &RoomLib_HandlerA);
             t.player_.mode = 0;
             t.Frame();
             EXPECT_EQ(t.signal_, 2);
             EXPECT_EQ(t.Step(), &RoomLib_HandlerF);
         }},
        {"a glide asked for its heading before it runs answers 0, whatever its slot held",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassE);
             RoomEnt_State<RoomLibHandlerEState>(t.Ent())->heading = 0x1234;
             g_RoomActorClassTable[kRoomActorClassE].initialize(t.Slot(t.slot_));
             // Three outcomes can be told apart: -1 for no answer, 0x1234 for the leftover and 0
             // for the cleared heading.
             int32_t heading = -1;
             Pm_SendCmd(t.slot_, 1, 24, reinterpret_cast<intptr_t>(&heading), 0, 0);
             EXPECT_EQ(heading, 0);
         }},
    });
}

// Counts that divide a movement never fall below one, and an arc that never
// comes down stops counting.
TEST_F(ClassesTest, DivisorsAndCountsStayInRange) {
    RunFresh({
        {"a glide at speed 0 takes the least speed and still ends",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassE);
             t.Send(17, t.owner_.pos_x + (2 << 16), t.owner_.pos_y, t.owner_.pos_z);
             // Taken as it is, a speed of 0 would never cover the 2 units to the target, or would
             // divide by zero when frames are worked out from distance and speed.
             t.Send(4, 0, 0);
             t.Frames(3);
             EXPECT_EQ(t.owner_.pos_x, kOwnerPos[0] + (2 << 16));
             // The exact state is left open, since within three frames the process may have asked
             // to end or already be gone.
             EXPECT_NE(t.Slot(t.slot_)->state, PM_STATE_RUNNING);
         }},
        {"a glide of 0 or fewer frames arrives at once",
         [](ClassesTest& t) {
             const int32_t frames[][2] = {{0, 1}, {-3, 0}};
             for (const auto& f : frames) {
                 SCOPED_TRACE(f[0]);
                 // RunFresh renews the world once for the whole case, so the second pair of
                 // numbers needs its own.
                 t.Renew();
                 t.StartEntry(kRoomActorClassE);
                 t.Send(17, t.owner_.pos_x + (64 << 16), t.owner_.pos_y, t.owner_.pos_z);
                 t.Send(15, f[0], f[1]);
                 t.Frame();
                 EXPECT_EQ(t.owner_.pos_x, kOwnerPos[0] + (64 << 16));
                 EXPECT_EQ(t.Slot(t.slot_)->state, PM_STATE_END_REQUESTED);
             }
         }},
        {"a speed sent while a glide runs ends it at its target",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassE);
             t.Send(17, t.owner_.pos_x + (64 << 16), t.owner_.pos_y, t.owner_.pos_z);
             t.Send(15, 10, 0);
             t.Frames(2);
             // Two of ten steps towards 64 units: 8388608 / 10 is 838860, and cutting that to a
             // multiple of 4096 gives 835584, or 12.75 units instead of 12.8.
             EXPECT_EQ(t.owner_.pos_x, kOwnerPos[0] + 2 * (64 << 16) / 10 / 4096 * 4096);
             // Sent in the middle of the glide; the next frame goes straight to the target, not on
             // by one more step.
             t.Send(4, 1 << 16, 1);
             t.Frame();
             EXPECT_EQ(t.owner_.pos_x, kOwnerPos[0] + (64 << 16));
             EXPECT_EQ(t.Slot(t.slot_)->state, PM_STATE_END_REQUESTED);
         }},
        {"a hop of 0 frames covers its distance in one frame",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassC);
             t.Send(17, t.owner_.pos_x + (96 << 16), t.owner_.pos_y, t.owner_.pos_z);
             t.Send(15, 0);
             t.Frame();
             EXPECT_EQ(t.owner_.pos_x, kOwnerPos[0] + (96 << 16));
         }},
        {"an arc that never comes down counts 1024 frames",
         [](ClassesTest& t) {
             t.StartEntry(kRoomActorClassB);
             t.Send(12, 1 << 16);
             t.Send(16, 1);
             t.Frames(3);
             ASSERT_EQ(t.Status(), 2);
             const int32_t x0 = t.owner_.pos_x;
             // With 0 from op 13 nothing pulls the arc down, and the speed given to op 18 is
             // negative, which is upward. It can never reach a landing point 100 units below.
             t.Send(13, 0);
             t.Send(17, x0 + (1024 << 16), t.owner_.pos_y + (100 << 16), t.owner_.pos_z);
             t.Send(18, -(1 << 16));
             t.Frame();
             // The count stops at 1024, so the 1024 units across are divided into steps of one
             // unit.
             EXPECT_EQ(t.owner_.pos_x, x0 + (1 << 16));
         }},
    });
}

// Stop conditions as the field runtime reads them: with the mode condition on,
// the mode alone decides; the signal flags a condition reads are consumed.
TEST_F(ClassesTest, StopConditionsEndOrInterruptTheMovement) {
    // The three numbers of `stop` switch on, in order, the condition on flag 0x40000, the one on
    // flag 0x80000 and the one on the mode. A first number of -1 sends nothing and leaves the
    // class its defaults.
    struct Case {
        const char* name;
        int entry;
        int32_t stop[3];  // op 23's arguments; -1: the class's own
        uint32_t flags;   // set on the owner before the first frame
        uint32_t core;
        uint8_t mode;
        bool stops;
        uint32_t flags_after;
    };
    const Case cases[] = {
        {"leap: mode condition on, the signal flag is not read", kRoomActorClassB, {-1, 0, 0}, 0x80000, 0, 2, false,
         0x80000},
        {"leap: flag 0x80000 read and consumed", kRoomActorClassB, {0, 1, 0}, 0x80000, 0, 2, true, 0},
        {"hop: flag 0x40000 read and consumed", kRoomActorClassC, {1, 0, 0}, 0x40000, 0, 2, true, 0},
        {"swoop: flag 0x40000 by default", kRoomActorClassD, {-1, 0, 0}, 0x40000, 0, 2, true, 0},
        {"swoop: hurt bits", kRoomActorClassD, {-1, 0, 0}, 0, 0x2, 2, true, 0},
        {"glide: mode below 2", kRoomActorClassE, {0, 0, 1}, 0, 0, 1, true, 0},
        {"glide: mode 2 with the mode condition ignores the hurt bits", kRoomActorClassE, {0, 0, 1}, 0, 0x2, 2,
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        StartEntry(c.entry);
        LinkSignal();
        if (c.stop[0] >= 0) Send(23, c.stop[0], c.stop[1], c.stop[2]);
        // The same sends go to all four classes, so that whichever is under test is still moving
        // when its condition is set after the first frame.
        Send(12, 2 << 16);  // the leap's rise
        Send(17, owner_.pos_x + (40 << 16), owner_.pos_y, owner_.pos_z);
        Send(15, 30);
        Send(4, 1 << 16);   // the swoop's radius
        // The first frame clears the signal flags: they count from then on.
        Frame();
        ASSERT_EQ(Slot(slot_)->state, PM_STATE_RUNNING);
        // Assigned whole, not merged, so the case alone decides which flags the second frame
        // finds.
        owner_.flags = c.flags;
        owner_state_.core_flags = c.core;
        owner_.mode = c.mode;
        Frame();
        // The mask covers both signal flags. One that was read is gone, while one that no
        // condition read is still set.
        EXPECT_EQ(owner_.flags & 0xC0000, c.flags_after);
        const bool leap_or_hop = c.entry == kRoomActorClassB || c.entry == kRoomActorClassC;
        if (leap_or_hop) {
            // Interrupted: the script learns it and the actor falls straight.
            EXPECT_EQ(signal_ == 2, c.stops);
        } else {
            // A swoop or glide that is stopped ends altogether and clears the script word, while
            // an interrupted leap or hop goes on with the word at 2.
            EXPECT_EQ(Slot(slot_)->state == PM_STATE_END_REQUESTED, c.stops);
            EXPECT_EQ(signal_ == 0, c.stops);
        }
    }
}

// The owner's battle action is linked while the class loops its animation:
// the first frame marks the owner, the finishing ends the action (a swoop
// told so: only an action still in its first state).
TEST_F(ClassesTest, ALinkedMovementFinishesTheOwnersAction) {
    // `active` is the second argument of op 10. For the glide 2 links the action and 0 does not,
    // so the byte stays 1 and the owner is unmarked. With only_started, a byte of 2 is past its
    // first state and stays 2, while a byte of 1 is still ended with 4.
    struct Case {
        int entry;
        int16_t active;
        uint8_t byte_before;
        bool only_started;
        uint8_t byte_after;
        bool marked;
    };
    const Case cases[] = {
        {kRoomActorClassE, 2, 1, false, 4, true},  {kRoomActorClassE, 0, 1, false, 1, false},
        {kRoomActorClassD, -1, 2, false, 4, true}, {kRoomActorClassD, -1, 2, true, 2, true},
        {kRoomActorClassD, 3, 1, true, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entry) + " active " + std::to_string(c.active));
        TearDown();
        SetUp();
        uint8_t action = c.byte_before;
        owner_state_.action_state = &action;
        StartEntry(c.entry);
        Send(10, -1, c.active, 0);
        Send(15, 1, 0);
        Send(4, 1 << 16);
        // Sent before the first frame, so the restriction is in place before the movement can
        // finish.
        if (c.only_started) Send(31, 0, 1);
        Frames(2);
        EXPECT_EQ((owner_state_.core_flags & 0x40000000u) != 0, c.marked);
        Op(kOpStop, {slot_});
        // Read right after the stop with no frame between, so the action must have been ended by
        // then.
        EXPECT_EQ(action, c.byte_after);
        // The byte belongs to this round of the loop, so the owner must let go of it before the
        // next world is built.
        owner_state_.action_state = nullptr;
    }
}

}  // namespace
}  // namespace roomlibtest
