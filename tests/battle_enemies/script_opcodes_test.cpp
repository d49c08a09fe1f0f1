// A room script defines an enemy through its fields and an action record and
// runs the record, through the real interpreter and its battle opcodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "script_fixture.h"

namespace {

using namespace scriptbattle;

// The fixed uint32_t base lets these pass straight to Emit as its opcode argument.
enum : uint32_t {
    OP_ASSIGN = 10,
    OP_END = 32,
    OP_GET_FIELD = 89,
    OP_SET_FIELD = 90,
    OP_RUN_COMMAND = 100,
    OP_ANIM_ENTRY12 = 112,
    OP_FIND_FIELD = 139,
    OP_BATTLE_ENTRY = 176,
    OP_ANIM_ENTRY5 = 183,
    OP_SET_FIELD_BY_TYPE = 206,
};

class ScriptOpcodesTest : public ScriptBattleTest {};

// Everything up to the run command takes effect in the first ScriptFrame. The run command then
// holds the script until the record has ended, so local 3 stays 0 until the assignment behind it
// executes.
TEST_F(ScriptOpcodesTest, AnEnemysScriptSetsItsFieldsDefinesARecordAndRunsIt) {
    FieldActor* player = Player();
    FieldActor* e = EnemyOfKind(0);
    e->sub_id = 3;
    EnemyCombatant& core = CoreOf(e);
    // Bit 15 is set so that a sign-extending read would show as 0xFFFF8123 instead of 0x8123.
    core.defense = 0x8123;

    Emit(OP_SET_FIELD, {Lit(44), Lit(-5)});
    // 0x100 | 44 is 300, whose low byte is 44 again, so this reads back the -5 just written.
    Emit(OP_GET_FIELD, {Lit(0x100 | 44), Local(0)});  // the field id is a byte
    Emit(OP_SET_FIELD_BY_TYPE, {Lit(0), Lit(0), Lit(4), Lit(0x1FFFF)});
    Emit(OP_FIND_FIELD, {Lit(1), Lit(3), Lit(61), Local(1)});
    // Record 1's parameters 11 to 14 land in contact ids 4 to 7, four ids to a record. The power
    // 0x18000 loses bit 16 and leaves 0x8000.
    Emit(OP_ANIM_ENTRY12, {Lit(1), Lit(2), Lit(kEnter), Lit(kExit), Lit(0x18000), Lit(11), Lit(12), Lit(13), Lit(14),
                           Lit(1), Lit(kHitFrame)});
    Emit(OP_ANIM_ENTRY5, {Lit(2), Lit(5), Lit(8), Lit(9), Lit(40)});
    // Both steps are 1.0 in 16.16; the count of 12 frames below depends on them.
    Emit(OP_BATTLE_ENTRY, {Lit(1), Lit(0x10000), Lit(0x10000)});
    Emit(OP_RUN_COMMAND, {Lit(1), Local(2)});
    Emit(OP_ASSIGN, {Local(3), Lit(1)});
    Emit(OP_END, {});
    RunScriptOn(e);

    ScriptFrame();
    EXPECT_EQ(core.hpAlive, -5);
    EXPECT_EQ(e->scriptLocals[0], 0u) << "HP below 0 reads 0";
    EXPECT_EQ(AsCombatant(player->state)->curHP, 0xFFFF);
    EXPECT_EQ(e->scriptLocals[1], 0x8123u) << "the defence reads unsigned";
    const EnemyActionEffect& r1 = core.records[1];
    EXPECT_EQ(r1.effectType, 2);
    EXPECT_EQ(r1.power, 0x8000) << "the power operand is 16-bit";
    EXPECT_EQ(r1.category, 1);
    EXPECT_EQ(r1.frame, kHitFrame);
    EXPECT_EQ(core.contactActionIds[4], 11);
    EXPECT_EQ(core.contactActionIds[7], 14);
    EXPECT_EQ(core.records[2].enterMode, 8);
    EXPECT_EQ(core.records[2].power, 40);
    EXPECT_EQ(e->mode, kEnter) << "the record started";
    EXPECT_EQ(e->scriptLocals[3], 0u) << "the script waits on the running record";

    // The ScriptFrame above was the first frame. The bound of 30 ends the loop if the record never
    // finishes.
    int frames = 1;
    while (e->scriptLocals[3] == 0 && frames < 30) {
        ScriptFrame();
        ++frames;
    }
    // Enter and exit take 12 calls (see the records' frame-by-frame test).
    EXPECT_EQ(frames, 12);
    EXPECT_EQ(e->scriptLocals[2], 1u);
    EXPECT_EQ(e->mode, kBase);
    EXPECT_EQ(sounds_, std::vector<uint16_t>{kEventSound});
    EXPECT_EQ(core.effect, nullptr);
}

}  // namespace
