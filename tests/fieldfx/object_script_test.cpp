// The object-script machine's commands: registers and variables, branches
// counted from the command after them, waits, the end and what the script
// returns, and scripts whose position leaves their words.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "object_fixture.h"

namespace objtest {
namespace {

using ObjectScript = ObjectFixture;

TEST_F(ObjectScript, ALoopOfFiveRunsWithinOneFrame) {
    Plant({Set(0, 0), Add(0, 1), Bne(0, -2, 5), kEnd});
    EXPECT_EQ(Frame(), -1);  // ended with no slot live
    EXPECT_EQ(st().regs[0], 5);
    EXPECT_EQ(st().pc, 3);  // the end keeps the position on itself
    EXPECT_EQ(st().halted, 1);
    // Ended: every later frame returns there again.
    EXPECT_EQ(Frame(), -1);
    EXPECT_EQ(st().regs[0], 5);
}

// A branch at word 4 of a script of waits: the wait where it lands moves the
// position on by one, so after a frame pc = landing + 1.
TEST_F(ObjectScript, BranchesLandAtTheirOwnIndexPlusOnePlusTheirDisplacement) {
    struct Case {
        uint32_t word;
        int32_t reg;  // value of the register the branch tests
        int landing;
    };
    const Case cases[] = {
        {Beq(3, -4, 7), 7, 1},           // equal: taken backwards
        {Beq(3, 2, 7), 8, 5},            // differs: falls through
        {Beq(3, 2, -1), -1, 7},          // the value is a signed halfword
        {Beq(3, 2, -1), 0xFFFF, 5},      // ... not zero-extended
        {Bne(3, 3, 7), 6, 8},            // differs: taken forwards
        {Bne(3, 3, 7), 7, 5},            // equal: falls through
        {Jmp(0), 0, 5},                  // 0 is the next word
        {Jmp(-5), 0, 0},                 // to the first word
        {0x3F02ABCDu, 0, 7},             // nibble and low halfword ignored
        {Beq(15, 1, INT16_MIN), INT16_MIN, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << " reg " << std::dec << c.reg);
        std::vector<uint32_t> words(10, Wait(0));
        words[4] = c.word;
        Plant(words);
        const int r = static_cast<int>((c.word >> 24) & 0xF);
        st().regs[r] = c.reg;
        st().pc = 4;
        EXPECT_EQ(Frame(), 0);
        EXPECT_EQ(st().pc, c.landing + 1);
    }
}

TEST_F(ObjectScript, RegisterCommandsKeepThirtyTwoBitsAndSignExtendHalfwords) {
    Plant({Set(0, -32768), Set(1, 0x7FFF), Set(2, 0), Sub(2, 1), Add(3, -1), Load(4, 0), Load(5, 8), Store(6, 1),
           Store(2, 7), Add(7, 1), Sub(8, 1), Wait(0), kEnd});
    st().regs[7] = INT32_MAX;
    st().regs[8] = INT32_MIN;
    st().regs[6] = -5;
    st().vars[0] = static_cast<intptr_t>(0x123456789LL);  // only the low 32 bits reach a register
    st().vars[8] = -2;
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(st().regs[0], -32768);
    EXPECT_EQ(st().regs[1], 0x7FFF);
    EXPECT_EQ(st().regs[2], -1);
    EXPECT_EQ(st().regs[3], -1);
    EXPECT_EQ(st().regs[4], 0x23456789);
    EXPECT_EQ(st().regs[5], -2);
    EXPECT_EQ(st().vars[1], -5);  // sign-extended into the wide variable
    EXPECT_EQ(st().vars[7], -1);
    EXPECT_EQ(st().regs[7], INT32_MIN);
    EXPECT_EQ(st().regs[8], INT32_MAX);
    EXPECT_EQ(st().pc, 12);
}

// Variables 0-8 are all there is: a load from any other index gives 0 and a
// store to one writes nothing (index 9 would be the script reference).
TEST_F(ObjectScript, VariableIndicesAboveEightReadZeroAndWriteNothing) {
    for (uint32_t index : {9u, 10u, 0x100u, 0xFFFFu}) {
        SCOPED_TRACE(index);
        Plant({Set(1, -7), Load(0, index), Store(1, index), Add(2, 1), Wait(0), kEnd});
        st().regs[0] = 99;
        int context = 0;
        st().current_context = &context;
        const FieldFxState before = st();
        const uint8_t slots_before = obj().slots[0].handler_id;
        EXPECT_EQ(Frame(), 0);
        EXPECT_EQ(st().regs[0], 0);
        EXPECT_EQ(st().commands, script_.data());
        EXPECT_EQ(st().current_context, &context);
        for (int v = 0; v < kFieldFxObjectVariables; ++v) EXPECT_EQ(st().vars[v], before.vars[v]);
        EXPECT_EQ(obj().slots[0].handler_id, slots_before);
        EXPECT_EQ(st().regs[2], 1);  // the script went on
        EXPECT_EQ(st().pc, 5);
    }
}

TEST_F(ObjectScript, OtherWordsAreIgnoredAndMoveOn) {
    for (uint32_t word : {0x00000000u, 0x00030005u, 0x00060001u, 0x000F1234u, 0x00600001u, 0x01000001u, 0x40000000u,
                          0x7FFFFFFFu, 0xEFFFFFFFu, 0xFFFFFFFCu, 0xFFFF0000u, kNop}) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        Plant({word, Wait(0), kEnd});
        const FieldFxState before = st();
        EXPECT_EQ(Frame(), 0);
        EXPECT_EQ(st().pc, 2);
        EXPECT_EQ(std::memcmp(st().regs, before.regs, sizeof before.regs), 0);
        EXPECT_EQ(std::memcmp(st().vars, before.vars, sizeof before.vars), 0);
        EXPECT_EQ(LiveSlots(), 0);
        EXPECT_EQ(st().wait, 0);
        EXPECT_EQ(st().halted, 0);
    }
}

TEST_F(ObjectScript, AWaitOfThreeSkipsTheNextThreeFramesWhileSlotsGoOn) {
    Plant({Start(0), Wait(3), Add(0, 1), Wait(0), Add(0, 1), kEnd});
    std::vector<int> regs;
    std::vector<int> counters;
    for (int frame = 0; frame < 7; ++frame) {
        Frame();
        regs.push_back(st().regs[0]);
        counters.push_back(obj().slots[0].counter);
    }
    // Frame 0 starts the slot and waits; 1-3 skipped; 4 adds and waits 0;
    // 5 adds and ends.
    EXPECT_EQ(regs, (std::vector<int>{0, 0, 0, 0, 1, 2, 2}));
    EXPECT_EQ(counters, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Count(g_calls, "draw:"), 6);
    EXPECT_EQ(Count(g_calls, "update:"), 6);
    EXPECT_EQ(st().halted, 1);
}

TEST_F(ObjectScript, AStartedSlotInitsAtOnceAndIsDrawnAndUpdatedFromTheNextFrame) {
    Plant({Start(5), kEnd});
    int done_at = 3;  // the update handler marks the slot done on its third update
    g_onCall = [&](const std::string& kind, FieldFxObject*, FieldFxSlot* s, void*) {
        if (kind == "update" && s->counter + 1 == done_at) s->flag = FIELDFX_SLOT_DONE;
    };
    std::vector<int32_t> results;
    std::vector<std::vector<std::string>> calls;
    for (int frame = 0; frame < 4; ++frame) {
        g_calls.clear();
        results.push_back(Frame());
        calls.push_back(g_calls);
    }
    EXPECT_EQ(calls[0], (std::vector<std::string>{"init:5:0:0"}));
    EXPECT_EQ(calls[1], (std::vector<std::string>{"draw:5:0:0", "update:5:0:0"}));
    // Closes on the frame its handler marks it done, not before.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, -1}));
    EXPECT_EQ(st().slot_count, 0);
    EXPECT_EQ(obj().slots[0].flag, FIELDFX_SLOT_FREE);
}

// A script has no length of its own: its position leaving the words ends it
// as the end word does, and so does a missing script.
TEST_F(ObjectScript, APositionOutsideTheScriptEndsIt) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        int32_t reg0;  // regs[0] when it ended
    };
    const Case cases[] = {
        {"jump past the end", {Set(0, 1), Jmp(5), Set(0, 2)}, 1},
        {"jump to just past the end", {Set(0, 1), Jmp(1), Set(0, 2)}, 1},
        {"jump before the start", {Set(0, 3), Jmp(-3), Set(0, 2)}, 3},
        {"no end word", {Set(0, 4), Add(0, 1)}, 5},
        {"branch out", {Set(0, 6), Bne(0, 100, 0), kEnd}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plant(c.words);
        EXPECT_EQ(Frame(), -1);
        EXPECT_EQ(st().halted, 1);
        EXPECT_EQ(st().regs[0], c.reg0);
        // Ended for good.
        EXPECT_EQ(Frame(), -1);
        EXPECT_EQ(st().regs[0], c.reg0);
    }
    // The same rule as the end word: a live slot keeps it open.
    Plant({Start(0), Jmp(10)});
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(st().halted, 1);

    // No script at all.
    Plant({});
    *FieldFx_GetSlot(&obj()) = nullptr;
    obj().command_count = 4;
    EXPECT_EQ(Frame(), -1);
    EXPECT_EQ(st().halted, 1);
}

TEST_F(ObjectScript, TheEndReturnsWhatFreeingEverySlotGathered) {
    // A handler may end a script early; freeing every slot then gives -1,
    // and the end word returns it although the slot started after it is
    // live.
    Plant({kFreeAll, Start(0), kEnd});
    st().halted = 1;
    FieldFx_ActivateSlot(0, 0, 16);
    FieldFx_ActivateSlot(1, 0, 16);
    EXPECT_EQ(Frame(), -1);
    EXPECT_EQ(st().slot_count, 1);  // the new one
    EXPECT_EQ(Count(g_calls, "init:"), 1);
}

}  // namespace
}  // namespace objtest
