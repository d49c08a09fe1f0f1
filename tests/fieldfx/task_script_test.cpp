// The task script of an owner run by the process manager: its timeline,
// waits, variables, the count-down, bad variable indices, sends and programs
// without a script.
#include <string>
#include <vector>

#include "task_fixture.h"

namespace tasktest {
namespace {

using TaskScript = TaskFixture;

// Set variable 6, spawn task 0, wait 5 frames, spawn task 1, end: the owner
// asks to stop in the first frame after both tasks ended, and the process
// manager frees it two frames later.
TEST_F(TaskScript, TimelineFromStartToFree) {
    SetScript(Ins({{1, 6, 3}, {2, 0, 0}, {4, 5, 0}, {2, 1, 0}, {0, 0, 0}}));
    Recorder::behaviour[0] = [](int32_t mode, uint8_t*, int32_t age) { return mode == 1 && age == 6 ? 1 : 0; };
    Recorder::behaviour[1] = [](int32_t mode, uint8_t*, int32_t age) { return mode == 1 && age == 3 ? 1 : 0; };
    const int32_t slot = Start();
    ASSERT_EQ(State(slot), PM_STATE_NEW);
    struct FrameCase {
        const char* calls;
        uint8_t state_after;
    };
    const FrameCase frames[] = {
        {"C0 S0:0", PM_STATE_RUNNING},            // 1
        {"D0:1 S0:1", PM_STATE_RUNNING},          // 2
        {"D0:2 S0:2", PM_STATE_RUNNING},          // 3
        {"D0:3 S0:3", PM_STATE_RUNNING},          // 4
        {"D0:4 S0:4", PM_STATE_RUNNING},          // 5
        {"D0:5 C1 S0:5 S1:0", PM_STATE_RUNNING},  // 6: five frames after the first spawn
        {"D0:6 D1:1 S0:6 S1:1", PM_STATE_RUNNING},  // 7: task 0 ends
        {"D1:2 S1:2", PM_STATE_RUNNING},          // 8
        {"D1:3 S1:3", PM_STATE_RUNNING},          // 9: task 1 ends
        {"", PM_STATE_END_REQUESTED},             // 10
        {"", PM_STATE_ENDING},                    // 11
        {"", PM_STATE_FREE},                      // 12
    };
    for (size_t f = 0; f < std::size(frames); ++f) {
        Frame();
        EXPECT_EQ(Take(), frames[f].calls) << "frame " << f + 1;
        EXPECT_EQ(State(slot), frames[f].state_after) << "frame " << f + 1;
        if (f == 0) {
            EXPECT_EQ(Tasks(slot).variables[6], 3);
            EXPECT_EQ(Tasks(slot).delay, 5);
        }
    }
    EXPECT_EQ(Pm_SlotHeader(slot)->command, 0xFF);
}

// Each frame's update result, next instruction, the watched variable and
// the callbacks run.
struct OpCase {
    const char* name;
    Script script;
    int watch;  // variable shown
    std::vector<std::string> frames;
};

TEST_F(TaskScript, OpsAndBadIndices) {
    const OpCase cases[] = {
        // A wait of n frames resumes n frames later; 0 and 1 both resume on
        // the next frame.
        {"wait 0", Ins({{4, 0, 0}, {2, 0, 0}, {0, 0, 0}}), 0, {"0 1 v0 ", "0 2 v0 C0 S0:0"}},
        {"wait 1", Ins({{4, 1, 0}, {2, 0, 0}, {0, 0, 0}}), 0, {"0 1 v0 ", "0 2 v0 C0 S0:0"}},
        {"wait 3", Ins({{4, 3, 0}, {2, 0, 0}, {0, 0, 0}}), 0,
         {"0 1 v0 ", "0 1 v0 ", "0 1 v0 ", "0 2 v0 C0 S0:0"}},
        // Set with an index above 6 or below 0: -1 for that frame, the
        // instruction is consumed, the next frame goes on after it.
        {"set 7", Ins({{1, 7, 5}, {1, 0, 9}, {0, 0, 0}}), 0, {"-1 1 v0 ", "0 2 v9 "}},
        {"set -1", Ins({{1, -1, 5}, {1, 0, 9}, {0, 0, 0}}), 0, {"-1 1 v0 ", "0 2 v9 "}},
        // Count down: still positive returns -1 at once without stepping the
        // tasks; reaching 0 ends the step.
        {"count down", Ins({{2, 0, 0}, {1, 2, 3}, {3, 0, 2}, {3, 0, 2}, {3, 0, 2}, {0, 0, 0}}), 2,
         {"-1 3 v2 C0", "-1 4 v1 ", "0 5 v0 S0:0", "0 5 v0 S0:1"}},
        {"count down from 0", Ins({{3, 0, 4}, {2, 0, 0}, {0, 0, 0}}), 4, {"0 1 v0 ", "0 2 v0 C0 S0:0"}},
        {"count down 7", Ins({{3, 0, 7}, {2, 0, 0}, {0, 0, 0}}), 0, {"-1 1 v0 ", "0 2 v0 C0 S0:0"}},
        // Wait for a variable: the instruction is tried again each frame.
        {"wait on zero", Ins({{4, 3, 1}, {2, 0, 0}, {0, 0, 0}}), 3, {"0 0 v0 ", "0 0 v0 "}},
        {"wait on set", Ins({{1, 3, 1}, {4, 3, 1}, {2, 0, 0}, {0, 0, 0}}), 3, {"0 3 v1 C0 S0:0"}},
        {"wait on 7", Ins({{4, 7, 1}, {2, 0, 0}, {0, 0, 0}}), 0, {"-1 1 v0 ", "0 2 v0 C0 S0:0"}},
        {"wait on -2", Ins({{4, -2, 1}, {2, 0, 0}, {0, 0, 0}}), 0, {"-1 1 v0 ", "0 2 v0 C0 S0:0"}},
        // Ops 6 and above are skipped; a failed spawn is ignored.
        {"skipped", Ins({{6, 0, 0}, {900, 1, 1}, {2, 9, 0}, {2, 0, 0}, {0, 0, 0}}), 0, {"0 4 v0 C0 S0:0"}},
    };
    for (const OpCase& c : cases) {
        Arrange();
        SetScript(c.script);
        const int32_t slot = Start();
        for (size_t f = 0; f < c.frames.size(); ++f) {
            const int32_t r = Pm_Exec(slot);
            const std::string got = std::to_string(r) + " " + std::to_string(Pc(slot)) + " v" +
                                    std::to_string(Tasks(slot).variables[c.watch]) + " " + Take();
            EXPECT_EQ(got, c.frames[f]) << c.name << ", frame " << f + 1;
        }
    }
}

// A send of op 0 runs the initialize callback again and replaces the
// argument; room programs use it to release a script waiting on a variable.
TEST_F(TaskScript, SendOfOpZeroRerunsInitialize) {
    SetScript(Ins({{4, 2, 1}, {2, 0, 0}, {0, 0, 0}}));
    const int32_t slot = Start();
    EXPECT_EQ(Pm_SendCmd(slot, 0, 1, 2, 3, 4), 0);
    EXPECT_EQ(Tasks(slot).argument, 1002);
    Frame();
    Frame();
    EXPECT_EQ(Take(), "");  // still waiting for variable 2
    // Other ops do not reach the program.
    EXPECT_EQ(Pm_SendCmd(slot, 3, 9, 9, 9, 9), 0);
    EXPECT_EQ(initialized_.size(), 1u);
    on_initialize_ = [](int32_t) { g_FieldFxTaskContext->variables[2] = 1; };
    EXPECT_EQ(Pm_SendCmd(slot, 0, 5, 6, 7, 8), 0);
    ASSERT_EQ(initialized_.size(), 2u);
    EXPECT_EQ(initialized_[1], (std::array<intptr_t, 4>{5, 6, 7, 8}));
    EXPECT_EQ(Tasks(slot).argument, 5006);
    Frame();
    ASSERT_EQ(Recorder::calls.size(), 2u);
    EXPECT_EQ(Recorder::calls[0].argument, 5006);  // create
    EXPECT_EQ(Recorder::calls[1].argument, 5006);  // step
    EXPECT_EQ(Take(), "C0 S0:0");
    // Without an initialize callback a send keeps the argument.
    program_.initialize = nullptr;
    EXPECT_EQ(Pm_SendCmd(slot, 0, 1, 1, 1, 1), 0);
    EXPECT_EQ(Tasks(slot).argument, 5006);
}

// A process that gets no initialize command has no argument: its
// callbacks see 0, not what the slot's previous process left (the banks
// start filled with 0xAB here, as a reused slot would be).
TEST_F(TaskScript, ProcessWithoutInitializeHasNoArgument) {
    SetScript(Ins({{2, 0, 0}, {0, 0, 0}}));
    const int32_t slot = Start();
    EXPECT_EQ(Tasks(slot).argument, 0);
    Frame();
    ASSERT_EQ(Recorder::calls.size(), 2u);
    EXPECT_EQ(Recorder::calls[0].argument, 0);  // create
    EXPECT_EQ(Recorder::calls[1].argument, 0);  // step
    EXPECT_TRUE(initialized_.empty());
}

// A program without a script runs as one end instruction: the owner stops on
// its first update; one written `= {}` (no callbacks either) too.
TEST_F(TaskScript, ProgramWithoutScriptEnds) {
    const FieldFxTaskProgram empty = {};
    for (const FieldFxTaskProgram* p : {static_cast<const FieldFxTaskProgram*>(&program_), &empty}) {
        Arrange();
        program_.script = nullptr;
        g_FieldFxTaskPrograms[kProgramIndex] = p;
        const int32_t slot = Start();
        EXPECT_EQ(Pm_SendCmd(slot, 0, 1, 2, 3, 4), 0);
        const uint8_t states[] = {PM_STATE_END_REQUESTED, PM_STATE_ENDING, PM_STATE_FREE};
        for (uint8_t s : states) {
            Frame();
            EXPECT_EQ(State(slot), s);
        }
        EXPECT_EQ(Take(), "");
    }
}

}  // namespace
}  // namespace tasktest
