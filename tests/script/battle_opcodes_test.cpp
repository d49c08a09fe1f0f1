// The script opcodes that reach the battle records of actors.
#include <gmock/gmock.h>

#include "battle_fake.h"
#include "fake_support.h"
#include "script_fixture.h"

using namespace scripttest;

namespace {

using ::testing::_;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;

// The numbers are what Emit writes into the script, so they have to match the interpreter's own
// numbering. OP_END and OP_ASSIGN, used below as well, come from the included headers.
enum : uint32_t {
    OP_GET_FIELD = 89,
    OP_SET_FIELD = 90,
    OP_RUN_COMMAND = 100,
    OP_ALLOC_SLOT = 111,
    OP_ANIM_ENTRY12 = 112,
    OP_FIND_FIELD = 139,
    OP_BATTLE_ENTRY = 176,
    OP_ANIM_ENTRY5 = 183,
    OP_SET_FIELD_BY_TYPE = 206,
};

class BattleOpcodeTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        fakes::ClearLog();
    }
};

TEST_F(BattleOpcodeTest, FieldAccessGoesToThePlayersCombatantOrTheActorsCore) {
    struct Case {
        const char* name;
        uint8_t type;
    };
    // Both cases share one test body, so each pass calls SetUp and TearDown itself, on top of the
    // calls gtest makes around the test. The script buffer and actor count are reset by hand, or
    // the second script would be appended to the first.
    for (const Case& c : {Case{"player", 0}, Case{"enemy", 4}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        code_.clear();
        actor_count_ = 0;
        // The field id is one byte of its operand.
        Emit(OP_GET_FIELD, {Lit(0x305), Local(0)});
        // Only the low byte counts: 0x305 reads field 5 and 0x106 writes field 6, while the value
        // -77 keeps its sign.
        Emit(OP_SET_FIELD, {Lit(0x106), Lit(-77)});
        Emit(OP_END, {});
        Load();
        FieldActor* a = AddActor(c.type, 1, 1);
        // Being strict and local to the pass, the mock fails a case that takes the other case's
        // route, and it checks its expectations before the next actor type is tried.
        StrictMock<fakes::BattleMock> battle;
        if (c.type == 0) {
            EXPECT_CALL(battle, Battle_GetContextField(5)).WillOnce(Return(1234));
            EXPECT_CALL(battle, Battle_SetContextField(6, -77));
        } else {
            EXPECT_CALL(battle, Battle_GetEnemyContextField(a, 5)).WillOnce(Return(1234));
            EXPECT_CALL(battle, Entity_WriteFieldByCmd(a, 6, -77));
        }
        RunFrame();
        EXPECT_EQ(a->scriptLocals[0], 1234u);
        TearDown();
    }
}

TEST_F(BattleOpcodeTest, FieldAccessBySelectedActor) {
    Emit(OP_FIND_FIELD, {Lit(0), Lit(9), Lit(2), Local(0)});   // the player, whatever the sub
    Emit(OP_FIND_FIELD, {Lit(3), Lit(2), Lit(0x102), Local(1)});  // enemy (3, 2)
    Emit(OP_FIND_FIELD, {Lit(3), Lit(7), Lit(2), Local(2)});   // no such actor
    Emit(OP_SET_FIELD_BY_TYPE, {Lit(0), Lit(0), Lit(4), Lit(40)});
    Emit(OP_SET_FIELD_BY_TYPE, {Lit(3), Lit(2), Lit(0x204), Lit(41)});
    // No actor of type 5 is added, so this write must reach no battle function; the strict mock
    // would report one.
    Emit(OP_SET_FIELD_BY_TYPE, {Lit(5), Lit(0), Lit(4), Lit(42)});
    Emit(OP_END, {});
    Load();
    FieldActor* enemy = AddActor(3, 2, 2, -1);
    FieldActor* deadTwin = AddActor(3, 7, 3, -1);
    // This actor matches the lookup of (3, 7) in everything but the flag, so the test also shows
    // that dead actors are passed over.
    deadTwin->flags |= ACTOR_DEAD;
    AddActor(0, 0, 4, -1);
    FieldActor* runner = AddActor(1, 0, 1);
    // A nonzero start value tells an untouched local from one that was overwritten with 0.
    runner->scriptLocals[2] = 555;
    StrictMock<fakes::BattleMock> battle;
    EXPECT_CALL(battle, Battle_GetContextField(2)).WillOnce(Return(10));
    EXPECT_CALL(battle, Battle_GetEnemyContextField(enemy, 2)).WillOnce(Return(20));
    EXPECT_CALL(battle, Battle_SetContextField(4, 40));
    EXPECT_CALL(battle, Entity_WriteFieldByCmd(enemy, 4, 41));

    RunFrame();

    EXPECT_EQ(runner->scriptLocals[0], 10u);
    EXPECT_EQ(runner->scriptLocals[1], 20u);
    EXPECT_EQ(runner->scriptLocals[2], 555u) << "no match leaves the result";
}

TEST_F(BattleOpcodeTest, RunCommandWaitsWhileTheRecordRuns) {
    Emit(OP_RUN_COMMAND, {Lit(3), Local(0)});
    // Marks progress: local 1 stays 0 for as long as the thread is held at the command before it.
    Emit(OP_ASSIGN, {Local(1), Lit(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(2, 0, 1);
    NiceMock<fakes::BattleMock> battle;
    // The result is a signed byte.
    EXPECT_CALL(battle, Entity_TriggerAnimEvent(a, 3))
        .WillOnce(Return(0))
        .WillOnce(Return(0x100))
        .WillOnce(Return(0x1FF));
    RunFrame();
    EXPECT_EQ(a->scriptLocals[1], 0u) << "waits while the record has not answered";
    RunFrame();
    EXPECT_EQ(a->scriptLocals[1], 0u) << "0x100 is 0 as a byte";
    RunFrame();
    // 0x1FF is cut to the byte 0xFF, which is -1 and is sign-extended into the local. Being
    // nonzero, it also ends the wait.
    EXPECT_EQ(a->scriptLocals[0], 0xFFFFFFFFu);
    EXPECT_EQ(a->scriptLocals[1], 1u);
}

TEST_F(BattleOpcodeTest, ActionRecordSlotAndEntryOpcodesPassTheirOperands) {
    Emit(OP_ALLOC_SLOT, {});
    Emit(OP_ANIM_ENTRY12,
         {Lit(1), Lit(2), Lit(3), Lit(4), Lit(0x18000), Lit(5), Lit(6), Lit(7), Lit(8), Lit(9), Lit(10)});
    // The fifth operand keeps its low 16 bits: 0x12345 becomes 0x2345, still positive, while
    // 0x18000 above becomes 0x8000, which is -32768.
    Emit(OP_ANIM_ENTRY12,
         {Lit(5), Lit(0), Lit(0), Lit(0), Lit(0x12345), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0)});
    // 70000 does not fit in 16 bits, so it shows that this opcode's last operand is passed on
    // uncut, unlike the power above.
    Emit(OP_ANIM_ENTRY5, {Lit(2), Lit(11), Lit(12), Lit(13), Lit(70000)});
    Emit(OP_BATTLE_ENTRY, {Lit(5), Lit(-100), Lit(200)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(6, 0, 1);
    StrictMock<fakes::BattleMock> battle;
    {
        // The calls must come in script order, and all within the single RunFrame below, so none
        // of these opcodes may yield.
        InSequence order;
        EXPECT_CALL(battle, Entity_AllocSlot(a));
        // The power is 16-bit signed.
        EXPECT_CALL(battle, Script_SetObjAnimEntry12(a, 1, 2, 3, 4, -32768, 5, 6, 7, 8, 9, 10));
        EXPECT_CALL(battle, Script_SetObjAnimEntry12(a, 5, 0, 0, 0, 0x2345, 0, 0, 0, 0, 0, 0));
        EXPECT_CALL(battle, Script_SetObjAnimEntry5(a, 2, 11, 12, 13, 70000));
        EXPECT_CALL(battle, Battle_SetEntryCoords(a, 5, -100, 200));
    }
    RunFrame();
}

}  // namespace
