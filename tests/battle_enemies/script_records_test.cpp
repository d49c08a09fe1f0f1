// The enemies' action records: how scripts define them and how a record runs
// frame by frame, from the base action through its enter and exit actions
// back to the base action, with the hits that cut it short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script_fixture.h"

namespace {

using namespace scriptbattle;

// The core bytes with `fn` applied to a copy: what a call must leave.
template <class Fn>
EnemyCombatant After(const EnemyCombatant& core, Fn fn) {
    EnemyCombatant copy = core;
    fn(copy);
    return copy;
}

bool SameBytes(const EnemyCombatant& a, const EnemyCombatant& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ScriptRecordsTest : public ScriptBattleTest {
protected:
    // Runs record 0 of `e` until its exit action stands at `exit_frame` after
    // a call (the hit frame was passed when exit_frame is above 3).
    static void RunToExitFrame(FieldActor* e, int exit_frame) {
        for (int guard = 0; guard < 40; ++guard) {
            ASSERT_EQ(Entity_TriggerAnimEvent(e, 0), 0);
            if (e->mode == kExit && e->anim.parts.frame == exit_frame) return;
            Step(e);
        }
        FAIL() << "the exit action never reached frame " << exit_frame;
    }
};

TEST_F(ScriptRecordsTest, TwelveArgumentsFillTheRecordAndItsParameterGroup) {
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        ArrangeScriptRoom();
        FieldActor* e = EnemyOfKind(0);
        EnemyCombatant& core = CoreOf(e);
        core.records[r].state = 4;
        const EnemyCombatant want = After(core, [r](EnemyCombatant& c) {
            EnemyActionEffect& rec = c.records[r];
            rec.state = 0;
            rec.effectType = 9;
            rec.enterMode = 12;
            rec.exitMode = 13;
            rec.power = uint16_t(-300);
            rec.category = 3;
            rec.frame = 17;
            // Six groups of four bytes from the contact ids on: records 0-2
            // are the contact ids of their phase, records 3-5 lie over the
            // fields that follow them.
            uint8_t* group = reinterpret_cast<uint8_t*>(&c) + offsetof(EnemyCombatant, contactActionIds) + 4 * r;
            const uint8_t params[4] = {21, 22, 0x85, 0xFF};
            std::memcpy(group, params, 4);
        });
        Script_SetObjAnimEntry12(e, r, 9, 12, 13, -300, 21, 22, 0x85, 0x1FF, 3, 17);
        EXPECT_TRUE(SameBytes(core, want));
        if (r < 3) {
            EXPECT_EQ(core.contactActionIds[4 * r], 21);
            EXPECT_EQ(core.contactActionIds[4 * r + 2], int8_t(0x85));
        }
    }
}

TEST_F(ScriptRecordsTest, FiveArgumentsFillOnlyTheirFieldsAndTheState) {
    FieldActor* e = EnemyOfKind(0);
    EnemyCombatant& core = CoreOf(e);
    Script_SetObjAnimEntry12(e, 2, 9, 12, 13, 300, 1, 2, 3, 4, 3, 17);
    core.records[2].state = 3;
    const EnemyCombatant want = After(core, [](EnemyCombatant& c) {
        c.records[2].state = 0;
        c.records[2].effectType = 5;
        c.records[2].enterMode = 14;
        c.records[2].exitMode = 15;
        c.records[2].power = 70000 & 0xFFFF;
    });
    Script_SetObjAnimEntry5(e, 2, 5, 14, 15, 70000);
    EXPECT_TRUE(SameBytes(core, want));
}

TEST_F(ScriptRecordsTest, EntryStepsSetTheRecordsAnimationSpeeds) {
    FieldActor* e = EnemyOfKind(0);
    EnemyCombatant& core = CoreOf(e);
    const EnemyCombatant want = After(core, [](EnemyCombatant& c) {
        c.records[5].enterStep = -0x8000;
        c.records[5].exitStep = 0x28000;
    });
    Battle_SetEntryCoords(e, 5, -0x8000, 0x28000);
    EXPECT_TRUE(SameBytes(core, want));
}

TEST_F(ScriptRecordsTest, ARecordPastTheSixthOrAnActorWithoutCoreTakesNothing) {
    FieldActor* e = EnemyOfKind(0);
    const EnemyCombatant before = CoreOf(e);
    for (int32_t r : {6, 7, 100, -1}) {
        SCOPED_TRACE(r);
        Script_SetObjAnimEntry12(e, r, 9, 12, 13, 300, 1, 2, 3, 4, 3, 17);
        Script_SetObjAnimEntry5(e, r, 9, 12, 13, 300);
        // Past the sixth record lie the contact ids and the HP cap.
        Battle_SetEntryCoords(e, r, 0x7F7F7F7F, 0x7F7F7F7F);
        EXPECT_TRUE(SameBytes(CoreOf(e), before));
    }
    FieldActor* coreless = Actor(battletest::kEnemyType);
    Script_SetObjAnimEntry12(coreless, 0, 9, 12, 13, 300, 1, 2, 3, 4, 3, 17);
    Script_SetObjAnimEntry5(coreless, 0, 9, 12, 13, 300);
    Battle_SetEntryCoords(coreless, 0, 1, 2);
    Script_SetObjAnimEntry12(nullptr, 0, 9, 12, 13, 300, 1, 2, 3, 4, 3, 17);
    EXPECT_EQ(coreless->state, nullptr);
    EXPECT_TRUE(SameBytes(CoreOf(e), before));
}

// One call of the script and one animation step: what the call returned and
// where the actor and the record stand after the call.
struct Seen {
    int32_t result;
    int mode;
    int state;
    bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{result " << s.result << ", action " << s.mode << ", state " << s.state << "}";
}

TEST_F(ScriptRecordsTest, ARecordRunsFromEnterToExitToItsEndFrameByFrame) {
    FieldActor* e = EnemyOfKind(0);
    EnemyCombatant& core = CoreOf(e);
    DefineRecord(e, 1);
    e->render_object.target_x = 10;
    std::vector<Seen> seen;
    std::vector<size_t> sounds_at;
    std::vector<int32_t> frames;
    for (int call = 0; call < 20; ++call) {
        const int32_t result = Entity_TriggerAnimEvent(e, 1);
        seen.push_back({result, e->mode, core.records[1].state});
        frames.push_back(e->anim.fixed);
        if (!sounds_.empty()) sounds_at.push_back(seen.size() - 1), sounds_.clear();
        if (result != 0) break;
        Step(e);
    }
    // Enter: frames 0-4, its last frame passed at the wrap (call 6). Exit:
    // frames 0-5, hit frame 3 passed on the step to 4 (call 10), the last
    // frame at the wrap (call 12), which ends the record.
    const std::vector<Seen> want = {
        {0, kEnter, 0}, {0, kEnter, 0}, {0, kEnter, 0}, {0, kEnter, 0}, {0, kEnter, 0},  //
        {0, kExit, 1},  {0, kExit, 1},  {0, kExit, 1},  {0, kExit, 1},  {0, kExit, 3},   //
        {0, kExit, 3},  {1, kBase, 0},
    };
    EXPECT_EQ(seen, want);
    EXPECT_EQ(sounds_at, std::vector<size_t>{5}) << "the event sound plays once, as the exit action starts";
    // The running record is followed, never restarted: the frame only grows
    // within each action.
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(frames[i], frames[i - 1] + 0x10000) << i;
    EXPECT_EQ(core.effect, nullptr);
    EXPECT_EQ((core.coreFlags >> 21) & 7, 1u) << "the selection stays on the record that ran";
    EXPECT_EQ(e->anim_step, 0x10000);
}

TEST_F(ScriptRecordsTest, AStartedRecordIsSelectedAndPlaysAtItsSteps) {
    FieldActor* e = EnemyOfKind(0);
    EnemyCombatant& core = CoreOf(e);
    Script_SetObjAnimEntry12(e, 4, 1, kEnter, kExit, 10, 0, 0, 0, 0, 0, 0);
    Battle_SetEntryCoords(e, 4, 0x12345, 0x23456);
    core.coreFlags = 0xFFFFFFFFu & ~(7u << 21) & ~(3u << 13) & ~(1u << 30);
    EXPECT_EQ(Entity_TriggerAnimEvent(e, 4), 0);
    EXPECT_EQ(e->mode, kEnter);
    EXPECT_EQ(e->anim_step, 0x12345);
    EXPECT_EQ(core.effect, &core.records[4]);
    EXPECT_EQ(core.coreFlags, (0xFFFFFFFFu & ~(7u << 21) & ~(3u << 13) & ~(1u << 30)) | 4u << 21);
    // The enter action passed its last frame.
    e->anim_prev = kEnterLast << 16;
    e->anim.fixed = 0;
    EXPECT_EQ(Entity_TriggerAnimEvent(e, 4), 0);
    EXPECT_EQ(e->mode, kExit);
    EXPECT_EQ(e->anim_step, 0x23456);
    EXPECT_EQ(sounds_, std::vector<uint16_t>{kEventSound});
}

TEST_F(ScriptRecordsTest, TheLastFrameIsPassedAcrossTheWrap) {
    struct Case {
        int32_t prev, now;  // 16.16
        bool passed;
    };
    // The enter action's last frame is 4.
    for (const Case& c : {Case{3 << 16, 4 << 16, false}, Case{4 << 16, 0, true}, Case{0x38000, 0x8000, true},
                          Case{2 << 16, 0x48000, false}, Case{4 << 16, 0x48000, false}, Case{0x28000, 1 << 16, true},
                          Case{0, 0, false}, Case{1 << 16, 3 << 16, false}}) {
        SCOPED_TRACE(std::to_string(c.prev) + " -> " + std::to_string(c.now));
        ArrangeScriptRoom();
        FieldActor* e = EnemyOfKind(0);
        DefineRecord(e, 0);
        ASSERT_EQ(Entity_TriggerAnimEvent(e, 0), 0);
        ASSERT_EQ(e->mode, kEnter);
        e->anim_prev = c.prev;
        e->anim.fixed = c.now;
        EXPECT_EQ(Entity_TriggerAnimEvent(e, 0), 0);
        EXPECT_EQ(e->mode, c.passed ? kExit : kEnter);
        EXPECT_EQ(CoreOf(e).records[0].state, c.passed ? 1 : 0);
    }
}

TEST_F(ScriptRecordsTest, PartsAndGroupMembersRunTheRecordOnTheirParent) {
    struct Case {
        int8_t kind;
        bool has_parent;
        bool on_parent;
    };
    for (const Case& c : {Case{2, true, true}, Case{4, true, true}, Case{1, true, false}, Case{0, true, false},
                          Case{3, true, false}, Case{2, false, false}}) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.has_parent ? " with" : " without") + " a parent");
        ArrangeScriptRoom();
        FieldActor* body = EnemyOfKind(0);
        FieldActor* part = EnemyOfKind(c.kind);
        if (c.has_parent) part->parent = body;
        DefineRecord(body, 2);
        DefineRecord(part, 2);
        EXPECT_EQ(Entity_TriggerAnimEvent(part, 2), 0);
        FieldActor* runs = c.on_parent ? body : part;
        FieldActor* idle = c.on_parent ? part : body;
        EXPECT_EQ(runs->mode, kEnter);
        EXPECT_EQ(CoreOf(runs).effect, &CoreOf(runs).records[2]);
        EXPECT_EQ(idle->mode, kBase);
        EXPECT_EQ(CoreOf(idle).effect, &CoreOf(idle).records[0]) << "the slot's first record, untouched";
    }
}

TEST_F(ScriptRecordsTest, AHitBeforeTheHitFrameEndsTheAttackAfterItTheAttackGoesOn) {
    struct Case {
        const char* name;
        int8_t kind;
        int exit_frame;     // where the hit lands
        int32_t result;     // of the call that sees it
        int mode;           // after that call
        int state;          // of record 0 after that call
    };
    for (const Case& c : {
             Case{"before the hit frame", 0, 2, 1, kBase, 0},
             Case{"on the exit action's first frame", 0, 0, 1, kBase, 0},
             Case{"after the hit frame", 0, 4, 2, kExit, 3},
             Case{"a part ignores the hit before", 1, 2, 0, kExit, 1},
             Case{"a part ignores the hit after", 1, 4, 0, kExit, 3},
         }) {
        SCOPED_TRACE(c.name);
        ArrangeScriptRoom();
        FieldActor* e = EnemyOfKind(c.kind);
        DefineRecord(e, 0);
        RunToExitFrame(e, c.exit_frame);
        Step(e);
        CoreOf(e).coreFlags |= kHitWaits;
        EXPECT_EQ(Entity_TriggerAnimEvent(e, 0), c.result);
        EXPECT_EQ(e->mode, c.mode);
        EXPECT_EQ(CoreOf(e).records[0].state, c.state);
        if (c.result == 1) {
            EXPECT_EQ(CoreOf(e).effect, nullptr);
        }
    }
}

TEST_F(ScriptRecordsTest, AfterTheHitFrameTheAttackEndsAtItsLastFrame) {
    FieldActor* e = EnemyOfKind(0);
    DefineRecord(e, 0);
    RunToExitFrame(e, 4);
    CoreOf(e).coreFlags |= kHitWaits;
    std::vector<int32_t> results;
    for (int call = 0; call < 4; ++call) {
        Step(e);
        results.push_back(Entity_TriggerAnimEvent(e, 0));
        if (results.back() == 1) break;
    }
    // Frame 5 (hit, state 3: 2), the wrap ends it.
    EXPECT_EQ(results, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(e->mode, kBase);
}

TEST_F(ScriptRecordsTest, AHitInAnExitActionWithoutARunningRecordAnswersTwo) {
    FieldActor* e = EnemyOfKind(0);
    CoreOf(e).effect = nullptr;
    Entity_SetActionMode(e, kExit);
    CoreOf(e).coreFlags |= kHitWaits;
    EXPECT_EQ(Entity_TriggerAnimEvent(e, 3), 2);
    EXPECT_EQ(e->mode, kExit);
}

TEST_F(ScriptRecordsTest, ARunningRecordIsNotRestarted) {
    FieldActor* e = EnemyOfKind(0);
    EnemyCombatant& core = CoreOf(e);
    DefineRecord(e, 0);
    ASSERT_EQ(Entity_TriggerAnimEvent(e, 0), 0);
    // A flinch put the enemy back in its base action while record 0 runs.
    core.records[0].state = 1;
    Entity_SetActionMode(e, kBase);
    AtFrame(e, 3);
    for (int call = 0; call < 3; ++call) EXPECT_EQ(Entity_TriggerAnimEvent(e, 0), 0);
    EXPECT_EQ(e->mode, kBase);
    EXPECT_EQ(e->anim.parts.frame, 3);
    // Flinching answers 0 and changes nothing.
    Entity_SetActionMode(e, 1);
    EXPECT_EQ(Entity_TriggerAnimEvent(e, 0), 0);
    EXPECT_EQ(e->mode, 1);
    EXPECT_EQ(core.records[0].state, 1);
}

TEST_F(ScriptRecordsTest, RecordsThreeToFiveEndWhenTheirEffectEndsThem) {
    FieldActor* e = EnemyOfKind(0);
    EnemyCombatant& core = CoreOf(e);
    DefineRecord(e, 3);
    std::vector<int32_t> results;
    for (int call = 0; call < 16; ++call) {
        results.push_back(Entity_TriggerAnimEvent(e, 3));
        Step(e);
    }
    // The exit action ended and the base action is back, but the record
    // still runs: it never answers 1 by itself.
    EXPECT_EQ(results, std::vector<int32_t>(16, 0));
    EXPECT_EQ(e->mode, kBase);
    EXPECT_EQ(core.records[3].state, 1);
    EXPECT_EQ(core.effect, &core.records[3]);
    // Its effect ends it.
    core.records[3].state = 4;
    Entity_SetActionMode(e, kExit);
    EXPECT_EQ(Entity_TriggerAnimEvent(e, 3), 1);
    EXPECT_EQ(e->mode, kBase);
    EXPECT_EQ(core.records[3].state, 0);
    EXPECT_EQ(core.effect, nullptr);
}

TEST_F(ScriptRecordsTest, AnExitActionHeldByCoreBit30DoesNotEnd) {
    FieldActor* e = EnemyOfKind(0);
    EnemyCombatant& core = CoreOf(e);
    DefineRecord(e, 0);
    RunToExitFrame(e, kExitLast);
    core.coreFlags |= kHoldsExit;
    for (int call = 0; call < 8; ++call) {
        Step(e);
        EXPECT_EQ(Entity_TriggerAnimEvent(e, 0), 0);
    }
    EXPECT_EQ(e->mode, kExit);
    core.coreFlags &= ~kHoldsExit;
    for (int call = 0; call < 8 && e->mode == kExit; ++call) {
        Step(e);
        if (Entity_TriggerAnimEvent(e, 0) == 1) break;
    }
    EXPECT_EQ(e->mode, kBase);
    EXPECT_EQ(core.records[0].state, 0);
}

TEST_F(ScriptRecordsTest, AnEndedRecordIsClearedWhenItIsCalled) {
    FieldActor* e = EnemyOfKind(0);
    EnemyCombatant& core = CoreOf(e);
    DefineRecord(e, 0);
    DefineRecord(e, 5);
    ASSERT_EQ(Entity_TriggerAnimEvent(e, 0), 0);
    // Record 5 was ended while record 0 runs.
    core.records[5].state = 4;
    EXPECT_EQ(Entity_TriggerAnimEvent(e, 5), 1);
    EXPECT_EQ(e->mode, kBase);
    EXPECT_EQ(core.records[5].state, 0);
    EXPECT_EQ(core.effect, nullptr);
}

TEST_F(ScriptRecordsTest, OutsideABattleOrWithoutACoreTheRecordIsDoneAndPastTheSixthNever) {
    FieldActor* e = EnemyOfKind(0);
    DefineRecord(e, 0);
    FieldActor* coreless = Actor(battletest::kEnemyType);
    EXPECT_EQ(Entity_TriggerAnimEvent(coreless, 0), 1);
    EXPECT_EQ(Entity_TriggerAnimEvent(nullptr, 0), 1);
    for (int32_t r : {6, 7, -1}) EXPECT_EQ(Entity_TriggerAnimEvent(e, r), 0) << r;
    EXPECT_EQ(e->mode, kBase);
    g_GameStateBlock.flags &= ~GSB_BATTLE;
    EXPECT_EQ(Entity_TriggerAnimEvent(e, 0), 1);
    EXPECT_EQ(e->mode, kBase);
    EXPECT_EQ(CoreOf(e).records[0].state, 0);
}

}  // namespace
