// The interpreter: decoding, operand cells, the scheduler, child threads,
// freezing, events, collection, the task block and the fatal paths.
#include <cctype>
#include <climits>
#include <ostream>
#include <string>

#include "fake_support.h"
#include "script_fixture.h"

using namespace scripttest;

namespace {

// The assignment after opcode 199 is found only if the decoder steps exactly two words. Any other
// step would start decoding inside an instruction, and local 0 would not end up as 7.
TEST_F(ScriptTest, ZeroOperandInstructionIsEightBytesLong) {
    Emit(199, {});  // marks the thread, takes no operands
    Emit(OP_ASSIGN, {Local(0), Lit(7)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    // The node has to be fetched before the frame, because the thread ends and is collected within
    // it. The flag is then read from the node in the pool.
    ScriptNode* main = a->script_node_lists[2];
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 7u);
    EXPECT_TRUE(main->flags & SCRIPT_NODE_UNFROZEN);
}

TEST_F(ScriptTest, SixOperandsTakeTheSixthModeFromTheTailAndSkipAllWords) {
    // Operands 2-5 are ignored by the assignment but still decoded; the
    // sixth one's mode sits in tail bits 0-2.
    Emit(OP_ASSIGN, {Local(0), Lit(5), Lit(0), Lit(0), Lit(0), Var(9)});
    // This is decoded from its own start only if all eight words of the instruction above are
    // skipped: two fixed words and six operands.
    Emit(OP_ASSIGN, {Local(1), Lit(6)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 5u);
    EXPECT_EQ(a->scriptLocals[1], 6u);
}

// An index is range-checked even in a slot the assignment never reads. The variable bank ends at
// 511, so 600 aborts once the tail's mode marks it as a variable; as a literal it would be a plain
// number.
TEST_F(ScriptTest, SixthOperandModeComesFromTheTailWord) {
    // An index that fits no table is fatal only if the tail's mode is used.
    Emit(OP_ASSIGN, {Local(0), Lit(5), Lit(0), Lit(0), Lit(0), Var(600)});
    Emit(OP_END, {});
    Load();
    AddActor(1, 0, 1);
    EXPECT_DEATH(RunFrame(), "Original script opcode 10: bad variable index 600");
}

// The extra bits fill the low 30 bits of the tail, so bits 0-2 read 7, an undefined mode. They
// describe a sixth operand, which this two-operand instruction does not have.
TEST_F(ScriptTest, UnusedTailModesAreIgnored) {
    Emit(OP_ASSIGN, {Local(0), Lit(3)}, /*tail_extra=*/0x3FFFFFFF);
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 3u);
}

// Each index is the last one its table holds: 55, 511, 15 and 63. ScriptBadOperandTest takes the
// next index up for each table and expects an abort.
TEST_F(ScriptTest, OperandModesReachTheirCells) {
    Emit(OP_ASSIGN, {Local(55), Lit(1)});
    Emit(OP_ASSIGN, {Var(511), Lit(2)});
    Emit(OP_ASSIGN, {Table(15), Lit(3)});
    Emit(OP_ASSIGN, {Flag(63), Lit(4)});
    // The offset is kept so the instruction can be read back after the frame. Its first operand is
    // word 2, behind the two fixed words; it is emitted as 0 and holds 5 once the assignment has
    // run.
    const int32_t literal = Emit(OP_ASSIGN, {Lit(0), Lit(5)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(a->scriptLocals[55], 1u);
    EXPECT_EQ(g_ScriptVariableBank[511], 2u);
    EXPECT_EQ(g_ScriptOperandTable[15], 3u);
    EXPECT_EQ(g_ScriptNodeActiveFlags[63], 4u);
    // A literal destination is the script word itself.
    EXPECT_EQ(CodeWord(literal, 2), 5u);
}

// A case's words as a test name: every character other than a letter or a
// digit becomes '_'.
std::string Identifier(const char* words) {
    std::string name = words;
    // GoogleTest accepts only letters, digits and underscores in these names, so "operand mode 5"
    // becomes operand_mode_5. The cast is needed because isalnum is undefined for negative char
    // values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

struct BadOperand {
    Operand operand;
    // The text is spliced into a regular expression, so it must not contain characters that are
    // special there.
    const char* message;
};

// Printed as its message, so that the test's name holds no bytes of the record.
void PrintTo(const BadOperand& c, std::ostream* os) { *os << c.message; }

class ScriptBadOperandTest : public ScriptTest, public ::testing::WithParamInterface<BadOperand> {};

// The bad operand is the destination of the assignment. The block needs no end instruction because
// the frame aborts on this first one.
TEST_P(ScriptBadOperandTest, TakesTheFatalPathNamingOpcodeSceneAndActor) {
    Emit(OP_ASSIGN, {GetParam().operand, Lit(1)});
    Load();
    AddActor(3, 2, 1);
    // The value is above INT32_MAX, hence the cast to the signed token. The message prints it in
    // hexadecimal without a prefix.
    g_SceneDispatchToken = static_cast<int32_t>(0xA8000048u);
    // The statement runs in a child process, so the abort does not stop the test run. The expected
    // text is a regular expression, which is why the parentheses are escaped.
    EXPECT_DEATH(RunFrame(), std::string("Original script opcode 10: bad ") + GetParam().message +
                                 " \\(scene=a8000048 actor=3:2\\)");
}

// The first four cases lie one past the end of their table. The index 4294967295 would be -1 as a
// signed number and pass a check against the upper bound alone. A bare pair gives mode and value
// directly.
INSTANTIATE_TEST_SUITE_P(
    Indices, ScriptBadOperandTest,
    ::testing::Values(BadOperand{Local(56), "actor local index 56"}, BadOperand{Var(512), "variable index 512"},
                      BadOperand{Table(16), "operand table index 16"}, BadOperand{Flag(64), "room flag index 64"},
                      BadOperand{Var(0xFFFFFFFFu), "variable index 4294967295"},
                      BadOperand{{5, 0}, "operand mode 5"}, BadOperand{{7, 0}, "operand mode 7"}),
    [](const auto& info) { return Identifier(info.param.message); });

// Real scripts carry operands of an undefined mode in slots their handler
// never reads: such an instruction runs; only reading or writing the operand
// is fatal.
TEST_F(ScriptTest, UndefinedModeInAnUnreadSlotRuns) {
    // The undefined modes sit in the third, fourth and seventh slots, none of which the assignment
    // reads. A bad index aborts even in an unread slot, whereas an undefined mode matters only on
    // use.
    Emit(OP_ASSIGN, {Var(3), Lit(7), {6, 0}, {5, 9}, Lit(0), Lit(0), {7, 1}});
    // The wait stops the thread for this frame, so the block can do without an end instruction.
    Emit(OP_WAIT, {Lit(1), {5, 0}});
    Load();
    AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(g_ScriptVariableBank[3], 7u);
}

TEST_F(ScriptTest, ReadingAnUndefinedModeOperandIsFatal) {
    // The undefined mode is now in the source slot, which the assignment has to read.
    Emit(OP_ASSIGN, {Var(3), {6, 0}});
    Load();
    AddActor(3, 2, 1);
    g_SceneDispatchToken = static_cast<int32_t>(0xA8000048u);
    EXPECT_DEATH(RunFrame(), "Original script opcode 10: bad operand mode 6 \\(scene=a8000048 actor=3:2\\)");
}

// A waiting handler rewinds by the operand count its opcode is meant to
// have; written with more operands, the instruction must still resume at its
// own start rather than in the middle of itself.
TEST_F(ScriptTest, WaitResumesAtTheInstructionWhateverItsOperandCount) {
    constexpr uint32_t kYieldWhileAirborne = 22;  // waits as an instruction of no operands
    // This instruction is four words long, but a rewind sized for no operands goes back only two.
    // That would leave the script pointer on the literal 0x7FFF.
    Emit(kYieldWhileAirborne, {Lit(0x7FFF), Lit(0x1234)});
    Emit(OP_ASSIGN, {Var(5), Lit(9)});
    Emit(OP_WAIT, {Lit(1000)});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    a->flags |= ACTOR_AIRBORNE;
    // A wrong resume point is executed only from the second frame on, so a single frame would not
    // be enough.
    for (int frame = 0; frame < 3; ++frame) RunFrame();
    EXPECT_EQ(g_ScriptVariableBank[5], 0u);
    EXPECT_EQ(a->script_node_lists[2]->current.script, At(0));
    a->flags &= ~ACTOR_AIRBORNE;
    RunFrame();
    EXPECT_EQ(g_ScriptVariableBank[5], 9u);
}

TEST_F(ScriptTest, JumpOutsideTheTaskBlockIsFatal) {
    for (int32_t target : {4000, 1}) {  // beyond the block, not word-aligned
        // Each abort happens in a child process, so this process still holds the actor and node of
        // the previous round. The code, the actor list and the free list are therefore rebuilt for
        // each target.
        code_.clear();
        Emit(OP_JUMP, {Lit(target)});
        Load();
        actor_count_ = 0;
        g_FieldActorListHead = nullptr;
        Script_InitNodeFreeList();
        AddActor(1, 0, 1);
        EXPECT_DEATH(RunFrame(), "Original script opcode 0: bad script offset") << target;
    }
}

TEST_F(ScriptTest, RunningOffTheEndOfTheBlockIsFatal) {
    Emit(OP_ASSIGN, {Local(0), Lit(1)});  // no end: the next word is the spawn list
    Load();
    AddActor(1, 0, 1);
    EXPECT_DEATH(RunFrame(), "bad instruction");
}

TEST_F(ScriptTest, UnboundOpcodeAborts) {
    // With an instruction in front, opcode 6 is not at the start of the script, so the reported
    // script_byte has to follow the thread's position.
    Emit(OP_ASSIGN, {Local(0), Lit(1)});
    Emit(6, {});
    Load();
    AddActor(4, 1, 1);
    g_SceneDispatchToken = static_cast<int32_t>(0xA9400048u);
    EXPECT_DEATH(RunFrame(), "Unbound original script opcode 6 \\(scene=a9400048 actor=4:1 script_byte=24\\)");
}

TEST_F(ScriptTest, NegativeHandlerResultAborts) {
    // The first operand selects the extended command, yet the message names the outer opcode, 237.
    // A negative handler result ends the program instead of being passed over.
    Emit(OP_EXTENDED, {Lit(2500), Lit(3), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0)});
    Load();
    AddActor(1, 0, 1);
    g_EntityFreeListHead = nullptr;  // the spawn fails (another test may have left free actors)
    EXPECT_DEATH(RunFrame(), "Original script opcode 237 failed: -1");
}

// Local 0 goes up by one per round, and the wait makes a round last five frames. The additions
// fall in frames 1, 6 and 11, which gives five ones, five twos and a three.
TEST_F(ScriptTest, CountdownRunsAtTheNthVisit) {
    const int32_t loop = Emit(OP_EXPR, {Lit(0), Local(0), Local(0), Lit(1)});
    Emit(OP_WAIT, {Lit(5)});
    Emit(OP_JUMP, {Lit(loop)});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    std::vector<uint32_t> seen;
    for (int frame = 1; frame <= 11; ++frame) {
        RunFrame();
        seen.push_back(a->scriptLocals[0]);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
}

// The creator sets local 1 only after the spawn instruction, and the child copies local 1 to local
// 0. A child that ran at the moment of its creation would copy the old value instead of 9.
TEST_F(ScriptTest, ChildThreadRunsInTheSameFrameAfterItsCreator) {
    const int32_t spawn = Emit(OP_SPAWN_CHILD, {Lit(0)});
    Emit(OP_ASSIGN, {Local(1), Lit(9)});
    Emit(OP_END, {});
    const int32_t child = Emit(OP_ASSIGN, {Local(0), Local(1)});
    Emit(OP_END, {});
    // The child's offset is known only once its code has been emitted, so the spawn's operand is
    // filled in afterwards.
    Patch(spawn, 0, child);
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 9u);  // the child saw what its creator did first
    // Both threads ended, and the same frame returned their nodes to the pool.
    EXPECT_EQ(FreeCount(), kScriptNodeCount);
}

TEST_F(ScriptTest, ChildOfAContactThreadGoesToTheHeadOfListTwo) {
    const int32_t spawn = Emit(OP_SPAWN_CHILD, {Lit(0)});
    Emit(OP_WAIT, {Lit(0)});
    const int32_t child = Emit(OP_WAIT, {Lit(0)});
    Patch(spawn, 0, child);
    Load();
    // Entry -1 gives the actor no main thread, so list 2 is empty and whatever appears there must
    // be the child.
    FieldActor* a = AddActor(1, 0, 1, -1);
    ScriptNode* contact = Script_AllocNode(At(0), nullptr);
    contact->flags |= SCRIPT_NODE_CONTACT;
    a->script_node_lists[1] = contact;
    RunFrame();
    ASSERT_NE(a->script_node_lists[2], nullptr);
    // A wait with one operand is three words long, so the pointer stands just behind it.
    EXPECT_EQ(a->script_node_lists[2]->current.script, At(child) + 3);  // it ran its wait this frame
    // The child was not linked behind its creator, so list 1 still holds the contact thread alone.
    EXPECT_EQ(contact->next, nullptr);
}

// One combination of the flags that can stop a thread, set on the actor, on the field or on the
// thread itself, with the expected outcome.
struct FreezeCase {
    const char* name;
    bool player;
    uint32_t actor_flags;
    uint32_t field_flags;
    uint16_t thread_flags;
    bool runs;
};

// Without this overload GoogleTest would print the raw bytes of the record, pointer and padding
// included.
void PrintTo(const FreezeCase& c, std::ostream* os) { *os << c.name; }

class ScriptFreezeTest : public ScriptTest, public ::testing::WithParamInterface<FreezeCase> {};

TEST_P(ScriptFreezeTest, OnlyUnfrozenThreadsRun) {
    const FreezeCase& c = GetParam();
    Emit(OP_ASSIGN, {Local(0), Lit(1)});
    Emit(OP_END, {});
    Load();
    // The player is the actor of type 0, which the field-wide freeze leaves running.
    FieldActor* a = AddActor(c.player ? 0 : 1, 0, 1);
    a->flags = c.actor_flags;
    // The flags are assigned after the actor is added, so the thread carries exactly those of the
    // case.
    a->script_node_lists[2]->flags = c.thread_flags;
    g_GameStateBlock.flags = c.field_flags;
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], c.runs ? 1u : 0u) << c.name;
}

// SCRIPT_NODE_UNFROZEN lifts a thread over both the actor's freeze and the field's. The paused and
// ended cases show that a thread's own flags stop it with no freeze in force.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptFreezeTest,
    ::testing::Values(FreezeCase{"plain", false, 0, 0, 0, true},
                      FreezeCase{"actor frozen", false, ACTOR_SCRIPTS_FROZEN, 0, 0, false},
                      FreezeCase{"frozen, thread 0x80", false, ACTOR_SCRIPTS_FROZEN, 0, SCRIPT_NODE_UNFROZEN, true},
                      FreezeCase{"field frozen, other actor", false, 0, GSB_SCRIPTS_FROZEN, 0, false},
                      FreezeCase{"field frozen, player", true, 0, GSB_SCRIPTS_FROZEN, 0, true},
                      FreezeCase{"field frozen, thread 0x80", false, 0, GSB_SCRIPTS_FROZEN, SCRIPT_NODE_UNFROZEN, true},
                      FreezeCase{"paused", false, 0, 0, SCRIPT_NODE_PAUSED, false},
                      FreezeCase{"ended", false, 0, 0, SCRIPT_NODE_ENDED, false}),
    [](const auto& info) { return Identifier(info.param.name); });

// Event scripts: main thread sets the event entry and waits for good.
class ScriptEventTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Operand 1 is a placeholder until the event script below has been emitted and its offset
        // is known.
        const int32_t set = Emit(OP_SET_ENTRY, {Lit(2), Lit(0)});
        // The endless wait keeps the main thread in list 2, so each actor with a script has a list
        // of length 1 before any event arrives.
        Emit(OP_WAIT, {Lit(0)});
        event_ = Emit(OP_GET_ARG, {Local(0)});
        Emit(OP_END, {});
        Patch(set, 1, event_);
        Load();
    }
    int32_t event_ = 0;
};

// Selector 0 matches by type and sub. One actor differs in sub and another has no event entry, and
// neither may receive a thread.
TEST_F(ScriptEventTest, SelectorZeroStartsOneThreadInEveryMatchingActorWithAnEntry) {
    FieldActor* a = AddActor(5, 1, 1);
    FieldActor* b = AddActor(5, 1, 2);
    FieldActor* other_sub = AddActor(5, 2, 3);
    FieldActor* no_entry = AddActor(5, 1, 4, -1);
    RunFrame();  // entries set
    // The arguments are the value for the event script, the sub, the type, the trigger value and
    // the selector.
    Script_QueueFieldSfx(0x1234, 1, 5, -77, 0);
    // This empties the queue and starts the threads but does not run them. A full frame would run
    // and collect them before they could be inspected.
    Scene_UpdateEntityList();
    EXPECT_EQ(g_FieldSfxQueueCount, 0);
    for (FieldActor* x : {a, b}) {
        ScriptNode* head = x->script_node_lists[2];
        ASSERT_TRUE(head->flags & SCRIPT_NODE_EVENT);
        EXPECT_EQ(head->trigger_value, -77);
        EXPECT_EQ(head->target14, 0x34);  // the argument is a byte
        // The new event thread stands in front of the waiting main thread.
        EXPECT_EQ(ListLength(head), 2);
    }
    EXPECT_EQ(ListLength(other_sub->script_node_lists[2]), 1);
    EXPECT_EQ(no_entry->script_node_lists[2], nullptr);
}

TEST_F(ScriptEventTest, SerialSelectorAddressesOneActorAndRunsInTheSameFrame) {
    FieldActor* a = AddActor(5, 1, 7);
    FieldActor* b = AddActor(5, 1, 8);
    RunFrame();
    // A selector other than 0 is compared with the actor's serial, here 8.
    Script_QueueFieldSfx(42, 99, 99, 0, 8);  // type and sub do not matter
    RunFrame();
    EXPECT_EQ(b->scriptLocals[0], 42u);
    EXPECT_EQ(a->scriptLocals[0], 0u);
    EXPECT_EQ(ListLength(b->script_node_lists[2]), 1);  // ended and collected
}

TEST_F(ScriptEventTest, EventBeyondTheQueueIsDroppedWithAWarning) {
    AddActor(5, 1, 1);
    RunFrame();
    fakes::ClearLog();
    // One event more than the queue holds: the last is dropped, the count stays at the maximum and
    // a single warning is logged.
    for (int i = 0; i < kFieldSfxQueueSize + 1; ++i) Script_QueueFieldSfx(i, 1, 5, 0, 0);
    EXPECT_EQ(g_FieldSfxQueueCount, kFieldSfxQueueSize);
    const auto log = fakes::CallLog();
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 matches only at the start, so the rest of the message is free to vary.
    EXPECT_EQ(log[0].rfind("W field event queue full", 0), 0u) << log[0];
}

TEST_F(ScriptEventTest, FullPoolStartsNoThreadAndGoesOn) {
    FieldActor* a = AddActor(5, 1, 1);
    RunFrame();
    // Takes every remaining node. They are linked to no actor, so the list lengths checked below
    // do not change.
    while (Script_AllocNode(At(0), nullptr)) {
    }
    Script_QueueFieldSfx(1, 1, 5, 0, 0);
    Scene_UpdateEntityList();
    EXPECT_EQ(ListLength(a->script_node_lists[2]), 1);
    // The event is used up although no thread could start, so it is not tried again later.
    EXPECT_EQ(g_FieldSfxQueueCount, 0);
}

// Five nodes are in use: three on the living actor and two on the dead one. Collection takes the
// ended middle node and both of the dead actor's, although those were not marked as ended, and two
// stay in use.
TEST_F(ScriptTest, CollectionReturnsEndedThreadsAndThoseOfDeadActors) {
    Emit(OP_WAIT, {Lit(0)});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    FieldActor* dead = AddActor(2, 0, 2);
    ScriptNode* kept = a->script_node_lists[2];
    ScriptNode* mid = Script_AllocNode(At(0), kept);
    Script_AllocNode(At(0), mid);
    mid->flags |= SCRIPT_NODE_ENDED;
    Script_AllocNode(At(0), dead->script_node_lists[2]);
    dead->flags |= ACTOR_DEAD;
    EXPECT_EQ(FreeCount(), kScriptNodeCount - 5);
    Script_GarbageCollectNodes();
    EXPECT_EQ(FreeCount(), kScriptNodeCount - 2);
    EXPECT_EQ(ListLength(a->script_node_lists[2]), 2);
    // The neighbours of the removed middle node must be joined in both directions.
    EXPECT_EQ(kept->next->prev, kept);
    EXPECT_EQ(dead->script_node_lists[2], nullptr);
}

// Numbers follow the order of allocation, not the place in the list: a is 0, c is 1 and b is 2,
// although b is inserted between a and c. The pool is initialised again first so that counting
// starts at 0.
TEST_F(ScriptTest, AllocNodeLinksAfterAThreadAndNumbersThreads) {
    Script_InitNodePool();
    Script_InitNodeFreeList();
    uint32_t word = 0;
    ScriptNode* a = Script_AllocNode(&word, nullptr);
    ScriptNode* c = Script_AllocNode(&word, a);
    ScriptNode* b = Script_AllocNode(&word, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(a->seq, 0);
    EXPECT_EQ(b->seq, 2);
    EXPECT_EQ(b->active, 1);
    // Three nodes are already taken, so the loop uses up exactly the rest, and the next request
    // must return null.
    for (int i = 3; i < kScriptNodeCount; ++i) ASSERT_NE(Script_AllocNode(&word, nullptr), nullptr);
    EXPECT_EQ(Script_AllocNode(&word, nullptr), nullptr);
}

struct BadBlock {
    const char* name;
    std::vector<uint32_t> words;
    size_t size;  // 0 = the words' size
};

TEST(ScriptRelocBlock, RejectsMalformedBlocksAndKeepsThePrevious) {
    Script_InitNodePool();
    // The words are the byte offset of the spawn list, the number of entries, and one byte offset
    // per entry. All offsets count from the start of the block.
    std::vector<uint32_t> good = {16, 2, 12, 14, 0};
    RelocBlock* kept = Script_RelocBlock(good.data(), good.size() * 4);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->count, 2u);
    EXPECT_EQ(kept->base, reinterpret_cast<uint8_t*>(good.data()) + 16);
    EXPECT_EQ(kept->offsets[1], reinterpret_cast<uint8_t*>(good.data()) + 14);
    // Each offset must lie inside the block, so one equal to the size is refused. The huge count
    // matters because 8 + 4 * 0xFFFFFFFF wraps to 4 in 32 bits and would then look small.
    const BadBlock bad[] = {
        {"below 8 bytes", {0, 0}, 7},
        {"spawn list at the end", {8, 0}, 0},
        {"count beyond the block", {8, 1}, 0},
        {"huge count", {8, 0xFFFFFFFF, 0}, 0},
        {"entry at the end", {12, 1, 12}, 0},
    };
    for (const BadBlock& b : bad) {
        std::vector<uint32_t> words = b.words;
        EXPECT_EQ(Script_RelocBlock(words.data(), b.size ? b.size : words.size() * 4), nullptr) << b.name;
        EXPECT_EQ(g_SceneDataTable1, kept) << b.name;
    }
    EXPECT_EQ(Script_RelocBlock(nullptr, 100), nullptr);
    EXPECT_EQ(Script_RelocBlock(kept, 0), kept);  // already relocated
    // No entries is a valid table. The spawn list at byte 8 lies inside these 12 bytes, unlike in
    // the rejected block {8, 0}, which ends there.
    std::vector<uint32_t> empty = {8, 0, 0};
    RelocBlock* none = Script_RelocBlock(empty.data(), empty.size() * 4);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0u);
    Script_InitNodePool();
}

}  // namespace
