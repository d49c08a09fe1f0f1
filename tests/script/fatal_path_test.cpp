// The fatal script-error path: a thread that never yields is stopped by the
// per-frame instruction budget, and every fatal case writes its line and then
// ends through the test hook when one is set (abort() otherwise). Operands of
// an undefined mode fail only where a handler uses them.
#include <csetjmp>
#include <csignal>
#include <ostream>
#include <string>
#include <tuple>

#include "script_fixture.h"

using namespace scripttest;

namespace {

constexpr uint32_t OP_NOOP = 76;  // no operands, goes on

class ScriptFatalTest : public ScriptTest {
protected:
    void TearDown() override {
        Script_SetFatalForTest(nullptr);
        ScriptTest::TearDown();
    }

    // Runs one frame with the hook set: true when the fatal path was taken,
    // with its stderr output in `*line`.
    bool RunFrameCatchingFatal(std::string* line) {
        s_hookCalls = 0;
        Script_SetFatalForTest(JumpBack);
        ::testing::internal::CaptureStderr();
        volatile bool fatal = true;
        if (setjmp(s_back) == 0) {
            RunFrame();
            fatal = false;
        }
        *line = ::testing::internal::GetCapturedStderr();
        Script_SetFatalForTest(nullptr);
        if (fatal) {
            EXPECT_EQ(s_hookCalls, 1);
        }
        return fatal;
    }

    static void JumpBack() {
        ++s_hookCalls;
        longjmp(s_back, 1);
    }
    static inline jmp_buf s_back;
    static inline int s_hookCalls = 0;
};

// A thread may run exactly the budget in one frame (its last instruction the
// yield); one instruction more and it is taken as stuck.
TEST_F(ScriptFatalTest, BudgetBoundsTheInstructionsOfOneThreadInOneFrame) {
    for (int32_t noops : {kScriptThreadFrameBudget - 1, kScriptThreadFrameBudget}) {
        code_.clear();
        for (int32_t i = 0; i < noops; ++i) Emit(OP_NOOP, {});
        Emit(OP_WAIT, {Lit(1)});
        Load();
        actor_count_ = 0;
        g_FieldActorListHead = nullptr;
        Script_InitNodeFreeList();
        FieldActor* a = AddActor(2, 1, 1);
        std::string line;
        const bool fatal = RunFrameCatchingFatal(&line);
        EXPECT_EQ(fatal, noops == kScriptThreadFrameBudget) << noops;
        if (fatal) {
            EXPECT_EQ(line, "Original script thread ran " + std::to_string(kScriptThreadFrameBudget) +
                                " instructions without yielding (scene=00000000 actor=2:1 opcode=76)\n");
        } else {
            EXPECT_EQ(line, "");
            // Yielded at the wait, which follows the no-ops (4 units each).
            EXPECT_GE(a->script_node_lists[2]->current.script, At(4 * noops));
        }
    }
}

TEST_F(ScriptFatalTest, LoopWithoutAYieldIsStoppedWithOneLine) {
    Emit(OP_EXPR, {Lit(0), Var(7), Var(7), Lit(1)});
    Emit(OP_JUMP, {Lit(0)});
    Load();
    AddActor(3, 0, 1);
    g_SceneDispatchToken = static_cast<int32_t>(0xA8000048u);
    EXPECT_DEATH(RunFrame(), "^Original script thread ran 100000 instructions without yielding "
                             "\\(scene=a8000048 actor=3:0 opcode=[09]\\)\n$");
}

// Every fatal case keeps its line and, with the hook set, leaves through it
// instead of ending the process.
struct FatalCase {
    const char* name;
    void (*emit)(ScriptTest* t);
    const char* line;  // the line, or its start
};

class FatalHookTest : public ScriptFatalTest, public ::testing::WithParamInterface<FatalCase> {
public:
    void EmitCase() { GetParam().emit(this); }
    int32_t EmitFor(uint32_t opcode, std::initializer_list<Operand> ops) { return Emit(opcode, ops); }
};

TEST_P(FatalHookTest, LineIsWrittenAndTheHookTakesOver) {
    EmitCase();
    Load();
    AddActor(4, 1, 1);
    g_EntityFreeListHead = nullptr;  // the spawning command fails for want of a free actor
    std::string line;
    ASSERT_TRUE(RunFrameCatchingFatal(&line));
    // One line; its start is fixed (a case may end with an address).
    EXPECT_EQ(line.rfind(GetParam().line, 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    // The interpreter runs again afterwards.
    code_.clear();
    Emit(OP_ASSIGN, {Var(2), Lit(5)});
    Emit(OP_WAIT, {Lit(1)});
    Load();
    actor_count_ = 0;
    g_FieldActorListHead = nullptr;
    Script_InitNodeFreeList();
    AddActor(1, 0, 1);
    ASSERT_FALSE(RunFrameCatchingFatal(&line));
    EXPECT_EQ(g_ScriptVariableBank[2], 5u);
}

#define EMIT(...) [](ScriptTest* t) { static_cast<FatalHookTest*>(t)->EmitFor(__VA_ARGS__); }

INSTANTIATE_TEST_SUITE_P(
    Paths, FatalHookTest,
    ::testing::Values(
        FatalCase{"Unbound", EMIT(6, {}),
                  "Unbound original script opcode 6 (scene=00000000 actor=4:1 script_byte=8)\n"},
        FatalCase{"NegativeResult", EMIT(OP_EXTENDED, {Lit(2500), Lit(3), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0)}),
                  "Original script opcode 237 failed: -1\n"},
        FatalCase{"BadOperand", EMIT(OP_ASSIGN, {Var(600), Lit(1)}),
                  "Original script opcode 10: bad variable index 600 (scene=00000000 actor=4:1)\n"},
        FatalCase{"UndefinedModeTouched", EMIT(OP_ASSIGN, {Var(3), {6, 0}}),
                  "Original script opcode 10: bad operand mode 6 (scene=00000000 actor=4:1)\n"},
        FatalCase{"OffTheEnd", EMIT(OP_ASSIGN, {Local(0), Lit(1)}),
                  "Original script opcode 10: bad instruction address "},
        FatalCase{"Runaway", EMIT(OP_JUMP, {Lit(0)}),
                  "Original script thread ran 100000 instructions without yielding (scene=00000000 actor=4:1 "
                  "opcode=0)\n"}),
    [](const auto& info) { return std::string(info.param.name); });
#undef EMIT

// Operands of the undefined modes 5-7 stand for no cell: an instruction that
// carries one runs as long as its handler leaves it alone, and the handler's
// first use of it (read, write, or its cell handed on) takes the fatal path
// with one line naming the mode.
class UndefinedOperandTest;

struct UndefinedUse {
    const char* name;
    // Emits the instruction with the undefined operand `u` in it.
    void (*emit)(UndefinedOperandTest* t, Operand u);
    uint32_t opcode;  // the instruction's opcode, named by the line
    bool used;        // whether its handler uses the operand
};

// Printed as its name, so that a failing case's name holds no addresses.
void PrintTo(const UndefinedUse& use, std::ostream* os) { *os << use.name; }

constexpr uint32_t OP_PAD_TEST = 17;
constexpr uint32_t OP_SET_MOVE_LOCK = 45;
constexpr uint32_t OP_POSITION_OF = 94;
constexpr uint32_t OP_COUNT_ITEMS = 168;

class UndefinedOperandTest : public ScriptFatalTest,
                             public ::testing::WithParamInterface<std::tuple<UndefinedUse, uint32_t>> {
public:
    void EmitFor(uint32_t opcode, std::initializer_list<Operand> ops) { Emit(opcode, ops); }
};

TEST_P(UndefinedOperandTest, FailsWithOneLineOnlyWhereTheHandlerUsesIt) {
    const auto& [use, mode] = GetParam();
    use.emit(this, Operand{mode, 0x1234});
    Emit(OP_ASSIGN, {Var(2), Lit(5)});  // runs only if the thread went on
    Emit(OP_WAIT, {Lit(1)});
    Load();
    AddActor(4, 1, 1);
    std::string line;
    const bool fatal = RunFrameCatchingFatal(&line);
    EXPECT_EQ(fatal, use.used);
    if (use.used) {
        EXPECT_EQ(line, "Original script opcode " + std::to_string(use.opcode) + ": bad operand mode " +
                            std::to_string(mode) + " (scene=00000000 actor=4:1)\n");
        EXPECT_EQ(g_ScriptVariableBank[2], 0u);
    } else {
        EXPECT_EQ(line, "");
        EXPECT_EQ(g_ScriptVariableBank[2], 5u);
    }
}

#define USE(...) [](UndefinedOperandTest* t, Operand u) { t->EmitFor(__VA_ARGS__); }

INSTANTIATE_TEST_SUITE_P(
    Modes, UndefinedOperandTest,
    ::testing::Combine(
        ::testing::Values(
            UndefinedUse{"ReadAsTheSource", USE(OP_ASSIGN, {Var(3), u}), OP_ASSIGN, true},
            UndefinedUse{"WrittenAsTheDestination", USE(OP_ASSIGN, {u, Lit(1)}), OP_ASSIGN, true},
            UndefinedUse{"ReadAsAnUnsignedMask", USE(OP_SET_MOVE_LOCK, {u}), OP_SET_MOVE_LOCK, true},
            UndefinedUse{"ReadByThePadTest", USE(OP_PAD_TEST, {Lit(0), u, Var(1)}), OP_PAD_TEST, true},
            UndefinedUse{"WrittenFromTheTailSlot",
                         USE(OP_POSITION_OF, {Lit(0), Lit(9), Lit(9), Lit(0), Lit(0), Lit(0), u}), OP_POSITION_OF,
                         true},
            UndefinedUse{"HandedToTheItemCountHook", USE(OP_COUNT_ITEMS, {u, Var(1)}), OP_COUNT_ITEMS, true},
            UndefinedUse{"BeyondWhatTheAssignmentReads", USE(OP_ASSIGN, {Var(3), Lit(7), u}), OP_ASSIGN, false},
            UndefinedUse{"ArgumentsOfAnUnknownExtendedCommand",
                         USE(OP_EXTENDED, {Lit(9999), u, u, u, u, u, u, u}), OP_EXTENDED, false},
            UndefinedUse{"MaskAndResultOfAnUnknownPadTest", USE(OP_PAD_TEST, {Lit(9), u, u}), OP_PAD_TEST, false},
            UndefinedUse{"VectorOfAnActorNotFound", USE(OP_POSITION_OF, {u, Lit(9), Lit(9), u, u, u, Var(1)}),
                         OP_POSITION_OF, false}),
        ::testing::Values(5u, 6u, 7u)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "Mode" + std::to_string(std::get<1>(info.param));
    });
#undef USE

// Decoding an undefined operand leaves the process's handling of faults
// alone: a crash signal after such a script still ends the program.
TEST_F(ScriptTest, ACrashSignalAfterAnUnusedUndefinedOperandStillEndsTheProgram) {
    Emit(OP_ASSIGN, {Var(3), Lit(7), {6, 0}});
    Emit(OP_WAIT, {Lit(1)});
    Load();
    AddActor(1, 0, 1);
    EXPECT_DEATH(
        {
            RunFrame();
            if (g_ScriptVariableBank[3] == 7) std::raise(SIGSEGV);
        },
        "");
}

}  // namespace
