// The script's inventory command opcode reaches the inventory's commands.
#include <cstring>

#include "fake_support.h"
#include "item/inventory_commands.h"
#include "menu/save_state.h"
#include "script_fixture.h"

using namespace scripttest;

namespace {

constexpr uint32_t OP_INV_COMMAND = 233;

// Runs the inventory commands from a script against an empty bag of ten slots. The base fixture is
// set up first and torn down last.
class InventoryOpcodeTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        g_SaveRuntimeState.player.ilka.inventory_slot_count = 10;
        g_InvBonusSlotCount = 0;
        // After the memset these fields would name slot 0 as equipped; -1 stands for no slot.
        g_SaveRuntimeState.player.ilka.equipped_weapon_slot = -1;
        g_SaveRuntimeState.player.ilka.equipped_armor_slot = -1;
        Inv_ResetActiveList();
    }
    void TearDown() override {
        Inv_ResetActiveList();
        ScriptTest::TearDown();
    }
};

// The commands run in order within one frame and build on each other. Command 1105 sets a size
// that 1101 reads back: 70 comes back as 50 and -3 as 0. Command 1112 removes one item, so the
// count from 1100, which follows it, is 2 and not 3.
TEST_F(InventoryOpcodeTest, CommandsRunWithTheirOperandsAndStoreTheirResults) {
    int16_t* bag = g_SaveRuntimeState.player.runtime.inventory.slots;
    bag[2] = 300;
    bag[3] = 7;
    bag[8] = 7;
    // command, value, other, result, extra
    Emit(OP_INV_COMMAND, {Lit(1105), Lit(70), Lit(0), Local(0), Local(9)});
    Emit(OP_INV_COMMAND, {Lit(1101), Lit(0), Lit(0), Local(1), Local(9)});
    Emit(OP_INV_COMMAND, {Lit(1112), Lit(7), Lit(0), Local(2), Local(9)});
    Emit(OP_INV_COMMAND, {Lit(1112), Lit(5), Lit(0), Local(3), Local(9)});
    Emit(OP_INV_COMMAND, {Lit(1100), Lit(0), Lit(0), Local(4), Local(9)});
    Emit(OP_INV_COMMAND, {Lit(1105), Lit(-3), Lit(0), Local(5), Local(9)});
    Emit(OP_INV_COMMAND, {Lit(1101), Lit(0), Lit(0), Local(6), Local(9)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 1, 1);
    // A non-zero start value shows that the result 0 was really stored.
    a->scriptLocals[0] = 99;
    a->scriptLocals[9] = 1234;
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 0u);
    EXPECT_EQ(a->scriptLocals[1], 50u);
    EXPECT_EQ(a->scriptLocals[2], 0u);                // the first 7 went
    EXPECT_EQ(bag[3], 0);
    EXPECT_EQ(bag[8], 7);
    EXPECT_EQ(a->scriptLocals[3], uint32_t(-1));      // none held
    EXPECT_EQ(a->scriptLocals[4], 2u);                // 300 and the second 7
    EXPECT_EQ(a->scriptLocals[6], 0u);                // a negative size is none
    EXPECT_EQ(a->scriptLocals[9], 1234u);             // the extra operand is left alone
}

}  // namespace
