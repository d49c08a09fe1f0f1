// The target bursts walk the list of targets a shot hit: one set of slots
// per target, the walk ending at the list's null entry (or at its eighth
// entry, or at once for no list), the count of class 5 carried from shot to
// shot, command 3 clearing the sparks, and the target sound.
#include <gmock/gmock.h>

#include <array>
#include <memory>
#include <vector>

#include "burst_fixture.h"
#include "boot/field/game_state.h"
#include "fake_support.h"
#include "orka_fake.h"

namespace bursttest {
namespace {

using BurstTargets = BurstFixture;

constexpr int kIndexRegister = 13;
constexpr int kLastRegister = 14;

// The live slots after a shot at one target, and one frame later.
struct ClassSlots {
    uint32_t id;
    const char* one_target;
    const char* after_slot0;
};

TEST_F(BurstTargets, AListOfOneRunsTheWalkOnceAndWaitsAgain) {
    const ClassSlots cases[] = {
        {4, "0:1 1:1 2:1", "1:1 2:1"},
        {5, "0:1 1:1 2:1 3:1", "1:1 2:1 3:1"},
        {6, "0:1 1:1", "1:1"},
    };
    for (const ClassSlots& c : cases) {
        Arrange(3, builtintest::kJoints, 1);
        const int32_t slot = Start(c.id);
        SendTargets(slot);
        Send(slot, 0, 1);
        Frame();
        EXPECT_EQ(LiveSlots(slot), c.one_target) << c.id;
        EXPECT_EQ(Reg(slot, kLastRegister), 1) << c.id;
        EXPECT_EQ(Reg(slot, kIndexRegister), 1) << c.id;
        EXPECT_EQ(Object(slot).state.vars[0], 0) << c.id << ": the command is taken once";
        Frame();
        EXPECT_EQ(LiveSlots(slot), c.after_slot0) << c.id;
        EXPECT_EQ(State(slot), PM_STATE_RUNNING) << c.id;
        // The object fires again on the next command (class 6 once its three
        // sparks are placed).
        for (int f = 0; f < 8; ++f) Frame();
        Send(slot, 0, 1);
        Frame();
        EXPECT_NE(LiveSlots(slot).find("0:1"), std::string::npos) << c.id;
        EXPECT_TRUE(GuardsIntact());
    }
}

// The null entry, no list at all and a full list of eight targets without a
// null end: the walk ends, reads no entry past the eighth, and a null entry
// leaves the sparks at the last target's point.
TEST_F(BurstTargets, TheWalkEndsAtANullEntryOrTheEighthEntry) {
    for (uint32_t id : {4u, 5u, 6u}) {
        Arrange();
        const int32_t slot = Start(id);
        // One shot at enemy 2 first, so that there is a last target.
        SetTargets(0);
        target_list_[0] = &enemies_[2].actor;
        SendTargets(slot);
        Send(slot, 0, 1);
        for (int f = 0; f < 12; ++f) Frame();

        // A list that starts with its null: one set of slots at enemy 2.
        SetTargets(0);
        SendTargets(slot);
        Send(slot, 0, 1);
        Frame();
        EXPECT_EQ(Reg(slot, kLastRegister), 1) << id;
        EXPECT_EQ(Reg(slot, kIndexRegister), 0) << id;
        const GteShortVector kept = FieldFx_ActorTarget(&enemies_[2].actor);
        if (id == 4) {
            EXPECT_EQ(BurstEffectB_Statics(&Object(slot)).target, &enemies_[2].actor);
            const auto clusters = Records<FieldFxSparkCluster>(slot, 1);
            ASSERT_EQ(clusters.size(), 1u);
            EXPECT_EQ(clusters[0]->center.x, kept.vx);
            EXPECT_EQ(clusters[0]->center.y, kept.vy);
        } else if (id == 5) {
            const auto pairs = Records<FieldFxTwoPointMotion>(slot, 2);
            ASSERT_EQ(pairs.size(), 1u);
            EXPECT_EQ(pairs[0]->center_x, kept.vx);
            EXPECT_EQ(pairs[0]->center_z, kept.vz);
        } else {
            EXPECT_EQ(BurstEffectC_Statics(&Object(slot)).target, &enemies_[2].actor);
        }
        for (int f = 0; f < 60; ++f) Frame();

        // No list at all.
        Send(slot, 1, 0);
        Send(slot, 0, 1);
        Frame();
        EXPECT_EQ(Reg(slot, kLastRegister), 1) << id;
        for (int f = 0; f < 60; ++f) Frame();

        // Eight targets and no null behind them, in a block of exactly eight
        // entries (a read past it is an overflow).
        auto full = std::make_unique<FieldActor*[]>(8);
        for (int t = 0; t < 8; ++t) full[size_t(t)] = &enemies_[t % builtintest::kTargets].actor;
        Send(slot, 1, reinterpret_cast<intptr_t>(full.get()));
        Send(slot, 0, 1);
        for (int f = 0; f < (id == 6 ? 60 : 1); ++f) Frame();
        EXPECT_EQ(Reg(slot, kLastRegister), 1) << id;
        EXPECT_EQ(Reg(slot, kIndexRegister), 7) << id;
        if (id == 4) {
            EXPECT_EQ(LiveSlots(slot), "0:8 1:8 2:8");
            EXPECT_EQ(BurstEffectB_Statics(&Object(slot)).target, full[7]);
        }
        EXPECT_EQ(State(slot), PM_STATE_RUNNING) << id;
        EXPECT_TRUE(GuardsIntact()) << id;
    }
}

// The first of every four targets gets class 5's ground glow and rising
// spark, counted across shots.
TEST_F(BurstTargets, FiveTargetsGlowOnTheFirstAndFifthAndTheCountCarries) {
    Arrange(3, builtintest::kJoints, 5);
    const int32_t slot = Start(5);
    auto glow_xs = [&] {
        std::vector<int> xs;
        for (const FieldFxGlowPoint* g : Records<FieldFxGlowPoint>(slot, 1)) xs.push_back(g->position.x);
        return xs;
    };
    SendTargets(slot);
    Send(slot, 0, 1);
    Frame();
    EXPECT_EQ(LiveSlots(slot), "0:5 1:2 2:5 3:2");
    // Enemy t stands at x = -2400 + 800 t: targets 1 and 5 are enemies 0 and 4.
    EXPECT_EQ(glow_xs(), (std::vector<int>{-2400, 800}));
    for (int f = 0; f < 20; ++f) Frame();
    EXPECT_EQ(LiveSlots(slot), "");

    // Two more targets counted: the next shot's fourth target is the next
    // first of four.
    SendTargets(slot);
    Send(slot, 0, 1);
    Frame();
    EXPECT_EQ(LiveSlots(slot), "0:5 1:1 2:5 3:1");
    EXPECT_EQ(glow_xs(), (std::vector<int>{0}));
    EXPECT_EQ(Reg(slot, 12), 2);
}

TEST_F(BurstTargets, CommandThreeClearsTheSparksAndTheObjectWaitsOn) {
    for (uint32_t id : {4u, 5u}) {
        Arrange(3, builtintest::kJoints, 3);
        const int32_t slot = Start(id);
        SendTargets(slot);
        Send(slot, 0, 1);
        Frame();
        Frame();
        ASSERT_NE(LiveSlots(slot), "") << id;
        Send(slot, 0, 3);
        Frame();
        EXPECT_EQ(LiveSlots(slot), "") << id;
        EXPECT_EQ(Object(slot).state.slot_count, 0) << id;
        Frame();
        EXPECT_EQ(TableDump(), "") << id << ": nothing is drawn after the clear";
        EXPECT_EQ(State(slot), PM_STATE_RUNNING) << id;
        // It still answers: a shot, then the end closes it.
        SendTargets(slot);
        Send(slot, 0, 1);
        Frame();
        EXPECT_NE(LiveSlots(slot), "") << id;
        Send(slot, 0, 2);
        for (int f = 0; f < 80 && !Free(slot); ++f) Frame();
        EXPECT_TRUE(Free(slot)) << id;
    }
}

// Class 6 places three sparks per target, each wait of 2 holding its script
// for two frames after the current one: sparks three frames apart, the next
// target six frames after the last.
TEST_F(BurstTargets, ClassSixTakesItsTargetsOneAfterTheOther) {
    Arrange(3, builtintest::kJoints, 3);
    const int32_t slot = Start(6);
    SendTargets(slot);
    Send(slot, 0, 1);
    std::vector<std::pair<int, int>> sparks;  // (frame, target nearest the new spark)
    for (int f = 0; f < 30; ++f) {
        Frame();
        FieldFxObject& o = Object(slot);
        for (const FieldFxSlot& s : o.slots) {
            if (s.flag != FIELDFX_SLOT_LIVE || s.counter != 0 || s.handler_id != 1) continue;
            const auto* t = reinterpret_cast<const FieldFxTimedSpark*>(o.data + s.data_offset);
            sparks.emplace_back(f, (t->x + 2400 + 400) / 800);
        }
    }
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {3, 0}, {6, 0}, {6, 1}, {9, 1},
                                                       {12, 1}, {12, 2}, {15, 2}, {18, 2}};
    EXPECT_EQ(sparks, expected);
}

// Two live objects of one class each keep their own target and sprites: the
// second object's shot does not move the first one's sparks.
TEST_F(BurstTargets, TwoObjectsKeepTheirOwnTargets) {
    for (uint32_t id : {4u, 5u, 6u}) {
        Arrange();
        const int32_t a = Start(id);
        const int32_t b = Start(id);
        std::array<FieldActor*, 8> list_a{}, list_b{};
        list_a[0] = &enemies_[0].actor;
        list_b[0] = &enemies_[6].actor;
        Send(a, 1, reinterpret_cast<intptr_t>(list_a.data()));
        Send(a, 0, 1);
        Frame();
        Send(b, 1, reinterpret_cast<intptr_t>(list_b.data()));
        Send(b, 0, 1);
        // Class 6 places each object's second spark after the other object
        // took its target.
        for (int f = 0; f < 4; ++f) Frame();
        const auto xs = [&](int32_t slot) {
            std::vector<int> out;
            if (id == 4) {
                for (auto* r : Records<FieldFxSparkCluster>(slot, 1)) out.push_back(r->center.x);
            } else if (id == 5) {
                for (auto* r : Records<FieldFxTwoPointMotion>(slot, 2)) out.push_back(r->center_x);
            } else {
                for (auto* r : Records<FieldFxTimedSpark>(slot, 1)) out.push_back((r->x + 2800) / 800 * 800 - 2400);
            }
            return out;
        };
        const size_t sparks = id == 6 ? 2 : 1;
        EXPECT_EQ(xs(a), std::vector<int>(sparks, -2400)) << id;
        EXPECT_EQ(xs(b), std::vector<int>(sparks, 2400)) << id;
    }
}

TEST_F(BurstTargets, TheTargetSoundPlaysOnlyWhenRoomSoundsAreOn) {
    struct Case {
        uint32_t id;
        uint8_t mode;
        int sounds;
    };
    const Case cases[] = {{4, 0, 0}, {4, 1, 3}, {5, 0, 0}, {5, 2, 3}, {6, 1, 0}};
    uint8_t record[16] = {};
    for (const Case& c : cases) {
        Arrange(3, builtintest::kJoints, 3);
        g_GameState.sound_table_handles[3] = record;
        g_GameState.cd_range_read_mode = c.mode;
        testing::NiceMock<fakes::OrkaMock> orka;
        EXPECT_CALL(orka, Orka_Cmd_24(testing::_, testing::_, testing::_, testing::_)).Times(0);
        EXPECT_CALL(orka, Orka_Cmd_24(static_cast<void*>(record), 0u, 128, 127)).Times(c.sounds);
        const int32_t slot = Start(c.id);
        SendTargets(slot);
        Send(slot, 0, 1);
        for (int f = 0; f < 12; ++f) Frame();
        testing::Mock::VerifyAndClearExpectations(&orka);
    }
}

}  // namespace
}  // namespace bursttest
