// The expression operators, the fixed-point helpers, the pad test and the
// actor vector fields.
#include <climits>

#include "fake_support.h"
#include "field/pad_map.h"
#include "render/camera.h"
#include "script_fixture.h"

using namespace scripttest;

namespace {

// Checks the arithmetic beneath the scripts, mostly by calling the helpers directly with tables of
// inputs and results: expression operators, fixed-point functions and the pad test. Output
// variables are filled with odd values first, so a helper that leaves its output alone can be told
// from one that writes it. The last tests go through the interpreter instead, setting an actor's
// vectors by script and reading them back from the actor and its locals.
struct ExprCase {
    int32_t op, left, right, result;
};

TEST(ScriptExpression, OperatorTable) {
    // The edge rows matter most. Sums wrap at 32 bits, INT_MIN divided by -1 stays INT_MIN, shift
    // counts use their low five bits (33 shifts by 1), and a right shift keeps the sign, so -7
    // becomes -4. Operators 20 and 21 work on 16.16 values: 1.5 times 2 is 3.
    const ExprCase cases[] = {
        {0, INT_MAX, 1, INT_MIN},  {1, INT_MIN, 1, INT_MAX}, {2, 0x0F, 0xF0, 0xFF},    {3, 0x0F, 0x3C, 0x0C},
        {4, 0x0F, 0x3C, 0x33},     {5, 0, 0, 0},             {5, 0, -4, 1},            {6, 3, 0, 0},
        {6, -1, 2, 1},             {7, 0, 9, 1},             {7, 5, 0, 0},             {8, 0, 0, -1},
        {9, -1, -2, 1},            {9, -2, -1, 0},           {10, -2, 1, 1},           {11, 4, 4, 1},
        {12, 4, 4, 1},             {12, 3, 4, 0},            {13, -5, -5, 1},          {14, 4, 4, 0},
        {15, 0x10000, 0x10000, 0}, {15, -3, 7, -21},         {16, -7, 2, -3},          {16, INT_MIN, -1, INT_MIN},
        {17, 1, 33, 2},            {17, 1, 31, INT_MIN},     {18, -7, 1, -4},          {18, INT_MIN, 63, -1},
        {19, 12, 99, 12},          {20, 0x18000, 0x20000, 0x30000}, {20, -0x8000, 0x8000, -0x4000},
        {21, 0x30000, 0x20000, 0x18000}, {22, -7, 2, -1},    {22, INT_MIN, -1, 0},     {23, INT_MIN, 0, INT_MIN},
        {23, 5, 0, -5},
    };
    for (const ExprCase& c : cases) {
        int32_t out = 12345;
        ASSERT_TRUE(Script_ApplyOperator(c.op, c.left, c.right, &out)) << c.op;
        EXPECT_EQ(out, c.result) << "operator " << c.op << " " << c.left << ", " << c.right;
    }
}

TEST(ScriptExpression, DivisionByZeroGivesZeroWithOneWarning) {
    // The warning is given once per process, so its memory is cleared in case an earlier test has
    // used it up.
    Script_ResetDivideWarningForTest();  // as in a fresh process
    fakes::ClearLog();
    for (int32_t op : {16, 22, 21, 16}) {
        int32_t out = 77;
        // Fixed division drops the low eight bits of the divisor first, so 0xFF also counts as
        // zero. The second 16 in the list shows that a repeated operator adds no warning.
        ASSERT_TRUE(Script_ApplyOperator(op, 1000, op == 21 ? 0xFF : 0, &out));
        EXPECT_EQ(out, 0) << op;
    }
    EXPECT_EQ(Math_FixedDivide(5, -1), -1280);  // -1 >> 8 is -1: a real divisor
    size_t warnings = 0;
    for (const std::string& line : fakes::CallLog()) warnings += line.rfind("W ", 0) == 0;
    EXPECT_EQ(warnings, 1u);
}

// 24 and -1 lie just outside the operator numbers 0 to 23 at either end.
TEST(ScriptExpression, UnknownOperatorLeavesTheDestination) {
    int32_t out = 5;
    EXPECT_FALSE(Script_ApplyOperator(24, 1, 2, &out));
    EXPECT_FALSE(Script_ApplyOperator(-1, 1, 2, &out));
    EXPECT_EQ(out, 5);
}

TEST(ScriptFixedPoint, Helpers) {
    EXPECT_EQ(Math_FixedMul(0x7FFF0000, 0x20000), static_cast<int32_t>(0xFFFE0000u));  // low 32 bits
    EXPECT_EQ(Math_FixedMul(-1, 1), -1);  // rounds toward minus infinity
    // The divisor loses eight bits before the division and the quotient gains them after it:
    // 0x10000 / 0x300 is 0x55, shifted to 0x5500. An exact quotient would be 0x5555.
    EXPECT_EQ(Math_FixedDivide(0x10000, 0x30000), 0x5500);  // 8 fraction bits of precision
    EXPECT_EQ(Math_FixedDivide(INT_MIN, -256), 0);  // 2^31 << 8 keeps no low bits, no trap
    EXPECT_EQ(Math_FixedRoundToInt(0x18000), 2);
    EXPECT_EQ(Math_FixedRoundToInt(0x17FFF), 1);
    EXPECT_EQ(Math_FixedRoundToByte(0x180), 0x81);
    // With inputs this large the result is the sum of the squares shifted right by 20: 2^40 + 2^40
    // is 2^41, which gives 2^21.
    EXPECT_EQ(Math_SqrtApprox3(0x100000, 0x100000, 0), 0x200000);
    EXPECT_EQ(Math_SqrtApprox3(INT_MIN, INT_MIN, INT_MIN), static_cast<int32_t>((3LL << 62) >> 20));
}

// The mask goes in and comes out, because a count query can overwrite it; both values are listed
// for that reason.
struct PadCase {
    const char* name;
    int32_t kind;
    uint32_t held, pressed, released;
    uint32_t mask;
    int32_t result;
    uint32_t mask_after;
};

TEST(ScriptPadTest, Kinds) {
    // Each bit gets its own count, so the result tells which counter was read: 108 is bit 8. That
    // query also replaces the mask 0x100 with 23, the number of zero bits above bit 8.
    for (int b = 0; b < 32; ++b) g_FieldPadHeldFrameCounts[b] = 100 + b;
    const PadCase cases[] = {
        {"held all", 0, 0x0F, 0, 0, 0x05, 1, 0x05},
        {"held some", 0, 0x01, 0, 0, 0x05, 0, 0x05},
        {"pressed", 1, 0, 0x10, 0, 0x10, 1, 0x10},
        {"released", 2, 0, 0, 0x20, 0x20, 1, 0x20},
        {"released not", 2, 0x20, 0, 0, 0x20, 0, 0x20},
        {"count bit 8", 3, 0x100, 0, 0, 0x100, 108, 23},
        {"count top bit", 3, 0x80000000, 0, 0, 0x80000000, 131, 0x80000000},
        {"count not held", 3, 0, 0, 0, 0x100, 0, 0x100},
        {"count zero mask", 3, 0xFFFFFFFF, 0, 0, 0, 0, 0},
        {"count all ones", 3, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF},
    };
    for (const PadCase& c : cases) {
        g_FieldPadBits = c.held;
        g_FieldPadPressed = c.pressed;
        g_FieldPadReleased = c.released;
        int32_t mask = static_cast<int32_t>(c.mask), result = -5;
        ASSERT_TRUE(Script_TestPad(c.kind, &mask, &result)) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(mask), c.mask_after) << c.name;
    }
    // An unknown kind is refused and must leave the result as it was.
    int32_t mask = 1, result = -5;
    EXPECT_FALSE(Script_TestPad(4, &mask, &result));
    EXPECT_EQ(result, -5);
}

TEST_F(ScriptTest, VectorFieldsSetAndGet) {
    for (int32_t selector = 1; selector <= 6; ++selector) {
        // Each selector's set is followed by a get into three locals of its own, from 3 * selector
        // on. -70000 is chosen because it does not fit in 16 bits.
        Emit(11, {Lit(selector), Lit(-70000), Lit(2), Lit(3)});
        Emit(12, {Lit(selector), Local(3 * selector), Local(3 * selector + 1), Local(3 * selector + 2)});
    }
    // No vector belongs to selector 7; the thread must get past it to its end.
    Emit(11, {Lit(7), Lit(1), Lit(1), Lit(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(a->base_x, -70000);
    EXPECT_EQ(a->motion_y, 2);
    EXPECT_EQ(a->accel_z, 3);
    EXPECT_EQ(a->gravity_x, -70000);
    EXPECT_EQ(a->delta_z, 3);
    EXPECT_EQ(a->rot_x, static_cast<int16_t>(-70000));
    for (int32_t selector = 1; selector <= 6; ++selector) {
        // Selector 5 holds 16-bit values, so -70000 comes back as -4464; the others keep the full
        // number.
        const int32_t x = selector == 5 ? static_cast<int16_t>(-70000) : -70000;
        EXPECT_EQ(static_cast<int32_t>(a->scriptLocals[3 * selector]), x) << selector;
        EXPECT_EQ(a->scriptLocals[3 * selector + 2], 3u) << selector;
    }
}

TEST_F(ScriptTest, SettingThePlayersPositionSetsTheBaseAndTheViewChange) {
    Emit(11, {Lit(0), Lit(10), Lit(20), Lit(30)});
    Emit(OP_END, {});
    Load();
    FieldActor* p = AddActor(0, 0, 1);
    // The fixture does not reset the camera flags, so the bit checked below has to start clear.
    g_GeomScroll.flags = 0;
    RunFrame();
    EXPECT_EQ(p->base_y, 20);
    EXPECT_EQ(p->pos_z, 30);
    EXPECT_EQ(g_GeomScroll.flags & 0x80, 0x80);
}

}  // namespace
