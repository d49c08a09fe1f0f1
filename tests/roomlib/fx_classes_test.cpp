// The library's object-script effect classes on the real runtime: the
// frames their Parts pin (hits, cooldowns, lifetimes, what each script
// starts), the owner's joints when its model is small, and rooms that lack
// an effect model.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fieldfx/effect_models.h"
#include "fx_class_world.h"
#include "room_lib/room_lib.h"

namespace roomlibtest {
namespace {

using FxClasses = FxClassWorld;

TEST_F(FxClasses, TwelveElementsEndAfterTheirTimerLimitAndNeverAboveOneHundredTwentySeven) {
    struct Case {
        int32_t timer_limit;
        bool ends;
    };
    const Case cases[] = {{30, true}, {127, true}, {128, false}, {200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer_limit);
        TearDown();
        SetUp();
        ASSERT_EQ(StartClass(&g_RoomTwelveElementHandlers), 0);
        Send(0, 20);
        Send(1, c.timer_limit);
        Send(2, 100);
        Send(3, 200);
        Send(4, 0);
        Send(5, 50);
        Send(6, 2000);
        const int closed = RunUntilClosed(400);
        if (c.ends) {
            // The script starts both slots at frame 14; the worker's first
            // update is at 15, its timers reach the limit at update
            // `limit`, and the controller, alone then, ends a frame later.
            EXPECT_EQ(closed, 14 + c.timer_limit + 1);
        } else {
            EXPECT_EQ(closed, -1);
            EXPECT_EQ(Live(), (std::vector<int>{0, 1}));
        }
    }
}

TEST_F(FxClasses, TwelveElementsLightOneAfterAnotherAndHurtOncePerForty) {
    ASSERT_EQ(StartClass(&g_RoomTwelveElementHandlers), 0);
    // Elements 200 apart walking 20 a frame toward the owner and on.
    Send(0, 20);
    Send(1, 120);
    Send(2, 100);
    Send(3, 200);
    Send(4, 0);
    Send(5, 50);
    Send(6, 2000);
    // The player stands at the owner's first joint, which the line passes.
    const auto j0 = SyntheticModel::JointPoint(0);
    PlacePlayer(j0[0], j0[2]);
    std::vector<int> hits;
    RunUntilClosed(200, &hits);
    ASSERT_FALSE(hits.empty());
    for (size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i] - hits[i - 1], 40) << i;
}

TEST_F(FxClasses, ThreeParticleTripletsStartAtFortyOneAndFifty) {
    ASSERT_EQ(StartClass(&g_RoomThreeParticleHandlers), 0);
    Send(0, 64);
    Send(1, 0);
    Send(2, 200);
    Send(3, 300);
    Send(4, 0);
    Send(5, 400);
    Send(6, 30);
    std::vector<int> starts;
    int workers = 0;
    for (int f = 0; f < 60; ++f) {
        FxWorld::Frame();
        const int now = Count(1);
        if (now > workers) starts.push_back(f);
        workers = now;
    }
    EXPECT_EQ(starts, (std::vector<int>{41, 50}));
}

TEST_F(FxClasses, ABlobThatTouchesThePlayerHurtsOnceAndStops) {
    ASSERT_EQ(StartClass(&g_RoomThreeParticleHandlers), 0);
    Send(0, 64);
    Send(1, 0);
    Send(2, 300);
    Send(3, 300);
    Send(4, 0);
    Send(5, 400);
    Send(6, 30);
    // The player just ahead of the owner's first joint, where blob 1 goes.
    const auto j0 = SyntheticModel::JointPoint(0);
    PlacePlayer(j0[0], j0[2] + 60);
    std::vector<int> hits;
    const int closed = RunUntilClosed(600, &hits);
    EXPECT_NE(closed, -1);
    ASSERT_FALSE(hits.empty());
    for (size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i] - hits[i - 1], 30) << i;
}

TEST_F(FxClasses, PairedGlowHitsAtRingFrameSixteenAndSwallowsTheSecondPair) {
    ASSERT_EQ(StartClass(&g_RoomPairedGlowHandlers), 0);
    std::vector<int> hits;
    const int closed = RunUntilClosed(200, &hits);
    // Ring 1 starts at frame 14 and reaches its frame 16 at frame 31; ring 4
    // four frames later, inside the 30-frame cooldown.
    EXPECT_EQ(hits, (std::vector<int>{31 + 1}));
    EXPECT_NE(closed, -1);
}

// A room whose archive lacks the model runs the effect without it and
// leaves the model render state as it was.
TEST_F(FxClasses, PairedGlowWithoutItsModelLeavesTheModelStateAlone) {
    DropModels();
    g_FieldFxModelSemiTrans = 0;
    g_FieldFxModelTpage = 0x1234;
    ASSERT_EQ(StartClass(&g_RoomPairedGlowHandlers), 0);
    std::vector<int> hits;
    EXPECT_NE(RunUntilClosed(200, &hits), -1);
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(g_FieldFxModelSemiTrans, 0);
    EXPECT_EQ(g_FieldFxModelTpage, 0x1234);
}

TEST_F(FxClasses, OrbitSetStartsItsSparkRingsAloneUnlessVariableZeroIsSet) {
    struct Case {
        int32_t variable0;
        std::vector<int> started;
    };
    const Case cases[] = {{0, {0, 1, 1}}, {1, {0, 2, 1, 1, 3, 3, 3, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable0);
        TearDown();
        SetUp();
        ASSERT_EQ(StartClass(&g_RoomOrbitSetHandlers), 0);
        Send(0, c.variable0);
        // The player at the centre: the class still never hurts.
        const auto j0 = SyntheticModel::JointPoint(0);
        PlacePlayer(j0[0], j0[2]);
        std::vector<int> started, hits;
        uint32_t seen[64] = {};
        for (int f = 0; f < 200 && Running(); ++f) {
            Frame();
            if ((player_state_.flags & 0x4000) != 0) hits.push_back(f);
            const FieldFxObject* o = Object();
            for (int i = 0; i < 64; ++i) {
                const FieldFxSlot& s = o->slots[i];
                const uint32_t tag = s.flag != FIELDFX_SLOT_FREE ? 1u + s.handler_id + 256u * uint32_t(f) : 0;
                if (s.flag != FIELDFX_SLOT_FREE && s.counter == 0 && seen[i] != tag) started.push_back(s.handler_id);
                if (s.flag != FIELDFX_SLOT_FREE && s.counter == 0) seen[i] = tag;
            }
        }
        EXPECT_EQ(started, c.started);
        EXPECT_TRUE(hits.empty());
        EXPECT_FALSE(Running());
    }
}

TEST_F(FxClasses, EruptionHitsOncePerReloadWhileItsRingLivesAndPutsTheFloorAtZero) {
    ASSERT_EQ(StartClass(&g_RoomGroundEruptionHandlers), 0);
    Send(1, 500);
    Send(2, 0);
    Send(3, 400);
    Send(4, 300);
    Send(5, 5);
    PlacePlayer(520, 390);
    std::vector<int> hits;
    const int closed = RunUntilClosed(200, &hits);
    // The ring reports from frame 1 to 16; a contact waits a frame for the
    // controller, and one reported while the cooldown runs is dropped.
    EXPECT_EQ(hits, (std::vector<int>{2, 8, 14}));
    EXPECT_EQ(g_RoomFloorY, 0);
    // Seven chunks fall for 60 frames from frame 1; the controller is last.
    EXPECT_EQ(closed, 61);
    // The owner's action byte is left as it was; its hold count is cleared.
    EXPECT_EQ(action_, 2);
    EXPECT_EQ(owner_state_.core_flags & kFieldActorHoldMask, 0u);
}

TEST_F(FxClasses, EruptionCountsAContactOnlyWhileTheOwnersActionByteIsTwo) {
    ASSERT_EQ(StartClass(&g_RoomGroundEruptionHandlers), 0);
    Send(1, 500);
    Send(3, 400);
    Send(4, 300);
    Send(5, 5);
    PlacePlayer(520, 390);
    action_ = 3;
    std::vector<int> hits;
    RunUntilClosed(200, &hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(FxClasses, FallingBurstDropsItsCountThenAnAimedBlobAndACountOfZeroNeverStops) {
    struct Case {
        int32_t count;
        std::vector<int> blob_frames;
        bool closes;
    };
    const Case cases[] = {
        {1, {0, 45}, true},
        {2, {0, 5, 50}, true},
        {0, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TearDown();
        SetUp();
        ASSERT_EQ(StartClass(&g_RoomFallingBurstHandlers), 0);
        Send(0, c.count);
        Send(1, 20);
        Send(2, 70);
        Send(3, 30);
        std::vector<int> blobs;
        int closed = -1;
        for (int f = 0; f < 95 && closed < 0; ++f) {
            Frame();
            for (const FieldFxSlot& s : Object()->slots)
                if (s.flag == FIELDFX_SLOT_LIVE && s.handler_id == 1 && s.counter == 0) blobs.push_back(f);
            if (!Running()) closed = f;
        }
        EXPECT_EQ(blobs, c.blob_frames);
        if (c.closes) {
            EXPECT_TRUE(closed != -1 || RunUntilClosed(400) != -1);
        } else {
            EXPECT_EQ(RunUntilClosed(300), -1);
        }
    }
}

TEST_F(FxClasses, APulseHurtsThePlayerStandingInItOncePerReload) {
    ASSERT_EQ(StartClass(&g_RoomFallingBurstHandlers), 0);
    Send(0, 3);
    Send(1, 40);
    Send(2, 90);
    Send(3, 25);
    // Where the blobs land: near the owner's body joint.
    const auto j5 = SyntheticModel::JointPoint(5);
    PlacePlayer(j5[0], j5[2] - 40);
    std::vector<int> hits;
    EXPECT_NE(RunUntilClosed(600, &hits), -1);
    ASSERT_FALSE(hits.empty());
    for (size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i] - hits[i - 1], 25) << i;
}

TEST_F(FxClasses, GlowOrbFansOutInTheOrderVariableOneGivesOrFiresNothing) {
    struct Case {
        int32_t order;
        std::vector<int> yaws;
        int closed;
    };
    const Case cases[] = {
        {1, {512, 256, 0, -256, -512}, -2},
        {0, {-512, -256, 0, 256, 512}, -2},
        {2, {}, 1},
        {-1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        TearDown();
        SetUp();
        ASSERT_EQ(StartClass(&g_RoomGlowOrbHandlers), 0);
        Send(0, 40);
        Send(1, c.order);
        Send(2, 0);
        std::vector<int> yaws, frames;
        int closed = -1;
        for (int f = 0; f < 300 && closed < 0; ++f) {
            Frame();
            const FieldFxObject* o = Object();
            for (const FieldFxSlot& s : o->slots) {
                if (s.flag != FIELDFX_SLOT_LIVE || s.handler_id != 2 || s.counter != 0) continue;
                // The orb's step: (0, 0, -40) turned by its yaw.
                const auto* orb = reinterpret_cast<const int16_t*>(o->data + s.data_offset);
                const int16_t vx = orb[11], vz = orb[13];
                yaws.push_back(vx == 0 ? 0 : (vx < 0 ? 1 : -1) * (std::abs(vx) > 20 ? 512 : 256));
                (void)vz;
                frames.push_back(f);
            }
            if (!Running()) closed = f;
        }
        EXPECT_EQ(yaws, c.yaws);
        if (!c.yaws.empty()) {
            EXPECT_EQ(frames, (std::vector<int>{0, 4, 8, 12, 16}));
            EXPECT_NE(closed, -1);
        } else {
            EXPECT_EQ(closed, c.closed);
        }
    }
}

// The orbs leave from the owner's joint 49; a model with fewer parts gives
// its first joint, without reading past its matrices.
TEST_F(FxClasses, GlowOrbsOfASmallModelLeaveFromItsFirstJoint) {
    for (int parts : {8, 12}) {
        SCOPED_TRACE(parts);
        TearDown();
        SetUp();
        if (parts == 12) UseBigModel(12);
        const RenderMatrix& first = owner_.render_object.matrices[0];
        ASSERT_EQ(StartClass(&g_RoomGlowOrbHandlers), 0);
        Send(0, 40);
        Send(1, 1);
        Frame();
        EXPECT_EQ(g_RoomGlowOrbOrigin.t[0], first.translation[0]);
        EXPECT_EQ(g_RoomGlowOrbOrigin.t[2], first.translation[2]);
    }
}

TEST_F(FxClasses, AnOrbHurtsOnceAndVanishes) {
    ASSERT_EQ(StartClass(&g_RoomGlowOrbHandlers), 0);
    Send(0, 40);
    Send(1, 1);
    Send(2, 0);
    const auto j0 = SyntheticModel::JointPoint(0);
    PlacePlayer(j0[0], j0[2] - 60);
    std::vector<int> hits;
    EXPECT_NE(RunUntilClosed(300, &hits), -1);
    EXPECT_GE(hits.size(), 1u);
    EXPECT_LE(hits.size(), 5u);
}

TEST_F(FxClasses, MotionGlintsStartAtSixteenAndEightyOneAndChainsHurtOncePerThirty) {
    UseBigModel(kBigJoints);
    ASSERT_EQ(StartClass(&g_RoomMotionHandlers), 0);
    // The player on the first chain's start, under hand 9.
    const auto hand = BigModel::Point(9);
    PlacePlayer(hand[0], hand[2]);
    std::vector<int> glints, counts, hits;
    int closed = -1;
    for (int f = 0; f < 400 && closed < 0; ++f) {
        Frame();
        const FieldFxObject* o = Object();
        for (const FieldFxSlot& s : o->slots) {
            if (s.flag != FIELDFX_SLOT_LIVE || s.handler_id != 3 || s.counter != 0) continue;
            glints.push_back(f);
            counts.push_back(reinterpret_cast<const int16_t*>(o->data + s.data_offset)[161]);  // the count, at byte 322
        }
        if ((player_state_.flags & 0x4000) != 0) {
            hits.push_back(f);
            player_state_.flags &= ~0x4000;
        }
        if (!Running()) closed = f;
    }
    EXPECT_EQ(glints, (std::vector<int>{16, 81}));
    EXPECT_EQ(counts, (std::vector<int>{6, 3}));
    EXPECT_NE(closed, -1);
    ASSERT_FALSE(hits.empty());
    for (size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i] - hits[i - 1], 30) << i;
}

// The class waits for its owner's attack: in mode 0 or 1 with the start
// flag down nothing runs, and nothing closes.
TEST_F(FxClasses, MotionWaitsWhileTheOwnerHasNotStartedItsAttack) {
    ASSERT_EQ(StartClass(&g_RoomMotionHandlers), 0);
    owner_.mode = 1;
    owner_state_.startFlag = 0;
    for (int f = 0; f < 20; ++f) Frame();
    EXPECT_TRUE(Live().empty());
    EXPECT_TRUE(Running());
    owner_state_.startFlag = 1;
    Frame();
    EXPECT_EQ(Live(), (std::vector<int>{0, 1}));
}

TEST_F(FxClasses, EffectSequenceStartsEachVariantsGlowsAndNeverClosesItself) {
    struct Case {
        int32_t variant;
        // Live slots by handler id 1-6 after 200 frames.
        std::array<int, 6> live;
    };
    const Case cases[] = {
        {0, {14, 0, 0, 0, 0, 0}}, {1, {6, 0, 0, 0, 0, 0}}, {2, {0, 0, 0, 8, 1, 6}},
        {3, {0, 0, 16, 0, 0, 0}}, {4, {0, 23, 0, 0, 0, 0}}, {5, {0, 0, 0, 8, 1, 6}},
        {6, {0, 0, 0, 0, 0, 0}},  {-1, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        TearDown();
        SetUp();
        UseBigModel(kBigJoints);
        ASSERT_EQ(StartClass(&g_RoomEffectSequenceHandlers), 0);
        Send(0, c.variant);
        for (int f = 0; f < 200; ++f) Frame();
        EXPECT_TRUE(Running());
        std::array<int, 6> live{};
        for (int id = 1; id <= 6; ++id) live[size_t(id - 1)] = Count(id);
        EXPECT_EQ(live, c.live);
        // Glows never free their slots, so the controller stays with them;
        // a variant that starts nothing leaves the object empty.
        EXPECT_EQ(Count(0), c.variant >= 0 && c.variant <= 5 ? 1 : 0);
    }
}

// A timed glow is no longer drawn once its lifetime runs out, but keeps its
// slot; stopping the class frees it at once and leaves the owner alone.
TEST_F(FxClasses, EffectSequenceTimedGlowsKeepTheirSlotsUntilTheStop) {
    UseBigModel(kBigJoints);
    ASSERT_EQ(StartClass(&g_RoomEffectSequenceHandlers), 0);
    Send(0, 1);
    for (int f = 0; f < 120; ++f) Frame();
    ASSERT_EQ(Count(1), 6);
    const FieldFxObject* o = Object();
    for (const FieldFxSlot& s : o->slots) {
        if (s.flag != FIELDFX_SLOT_LIVE || s.handler_id != 1) continue;
        const auto* glow = reinterpret_cast<const int16_t*>(o->data + s.data_offset);
        EXPECT_EQ(glow[15], 0) << "active";
    }
    const uint32_t flags = owner_state_.core_flags;
    Op(kOpStop, {slot_});
    EXPECT_EQ(Slot(slot_)->state, PM_STATE_FREE);
    EXPECT_EQ(owner_state_.core_flags, flags);
}

TEST_F(FxClasses, OnlyVariantOneReleasesItsColumnIntoOneSplash) {
    struct Case {
        int32_t variant;
        int columns;
        int cascades;
        int embers;
        int32_t release = 4;  // variable 8
    };
    // In step 30 every drop of the column has left the floor area: the
    // first release still splashes, where drop 0 is; its embers die there
    // in their first update, so the ring ends in the pass that starts it.
    const Case cases[] = {{0, 3, 0, 0}, {1, 1, 1, 1}, {2, 1, 0, 0}, {3, 0, 0, 0}, {1, 1, 1, 0, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variant << " " << c.release);
        TearDown();
        SetUp();
        ASSERT_EQ(StartClass(&g_RoomDropFieldHandlers), 0);
        for (auto [k, v] : {std::pair{0, 0}, {1, 0}, {2, 3000}, {3, 400}, {4, 0}, {5, 1024}, {6, 2048}})
            Send(k, v);
        Send(7, c.variant);
        Send(8, c.release);
        int starts[13] = {};
        int closed = -1;
        for (int f = 0; f < 600 && closed < 0; ++f) {
            Frame();
            CountStarts(starts);
            if (!Running()) closed = f;
        }
        EXPECT_EQ(starts[8], c.columns);
        EXPECT_EQ(starts[1], c.cascades);
        EXPECT_EQ(starts[5], c.embers);
        EXPECT_NE(closed, -1);
    }
}

TEST_F(FxClasses, ADropIsFirstDrawnAfterItsColumnsFifthUpdate) {
    ASSERT_EQ(StartClass(&g_RoomDropFieldHandlers), 0);
    Send(7, 2);
    // Drop 0 after five updates: (0, -300, -750) through the column's
    // frame, the owner's first joint tilted by 32 about x.
    GteMatrix tilt = RoomFx_At(0, 0, 0);
    RotMatrixX(32, &tilt);
    const auto j0 = SyntheticModel::JointPoint(0);
    const GteShortVector local{0, -300, -750, 0};
    const GteShortVector p = RoomFx_Transform(tilt, local);
    PlacePlayer(j0[0] + p.vx, j0[2] + p.vz);
    int column_start = -1;
    std::vector<int> hits;
    for (int f = 0; f < 200 && Running(); ++f) {
        Frame();
        for (const FieldFxSlot& s : Object()->slots)
            if (s.flag == FIELDFX_SLOT_LIVE && s.handler_id == 8 && s.counter == 0) column_start = f;
        if ((player_state_.flags & 0x4000) != 0) {
            hits.push_back(f);
            player_state_.flags &= ~0x4000;
        }
    }
    ASSERT_NE(column_start, -1);
    ASSERT_FALSE(hits.empty());
    // The draw pass of frame S + 6 comes before the column's sixth update;
    // the hit it reports connects in that frame's controller update.
    EXPECT_EQ(hits[0] - column_start, 6);
}

TEST_F(FxClasses, DropFieldClosesWhenItsOwnerStopsBeingAnActiveBattleActor) {
    ASSERT_EQ(StartClass(&g_RoomDropFieldHandlers), 0);
    Send(7, 0);
    for (int f = 0; f < 20; ++f) Frame();
    ASSERT_TRUE(Running());
    owner_state_.control10 = 0;
    Frame();
    EXPECT_FALSE(Running());
    EXPECT_EQ(action_, 4);
}

}  // namespace
}  // namespace roomlibtest
