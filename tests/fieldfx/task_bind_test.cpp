// Binding programs to task owners and the owner's fresh context.
#include <string>

#include "fieldfx/builtin_programs.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

using TaskBind = TaskFixture;

// A started owner: the program and its script bound, the context cleared,
// the rest of the slot left as it was.
TEST_F(TaskBind, StartBindsAndClears) {
    const int32_t slot = Start();
    const FieldFxTaskOwner& o = Owner(slot);
    EXPECT_EQ(o.prefix.reserved00, PM_STATE_NEW);
    EXPECT_EQ(o.prefix.asset_type, kProgramClass);
    EXPECT_EQ(o.prefix.owner_kind, 1);
    EXPECT_EQ(o.prefix.live_slots, 0);
    const FieldFxTaskContext& t = o.tasks;
    EXPECT_EQ(t.table, &program_);
    EXPECT_EQ(t.pc, program_.script);
    EXPECT_EQ(t.cursor, t.arena);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.flags, 0);
    EXPECT_EQ(t.delay, 0);
    EXPECT_EQ(t.used, 0);
    for (int16_t v : t.variables) EXPECT_EQ(v, 0);
    for (const FieldFxTaskSlot& s : t.slots) {
        EXPECT_EQ(s.id, kFieldFxFreeTask);
        EXPECT_EQ(s.age, 0);
        EXPECT_EQ(s.start, nullptr);
        EXPECT_EQ(s.end, nullptr);
    }
    EXPECT_EQ(t.arena[0], 0xAB);
}

// Only a primary slot and an index of 0-103 with a program bind. An empty
// entry names its index on standard error (standard output carries the
// automation's records); the other refusals are silent.
TEST_F(TaskBind, Refusals) {
    struct Case {
        int32_t slot, index;
        const char* message;
    };
    const Case cases[] = {
        {0, 104, ""},  // class 189
        {0, 200, ""},
        {0, -1, ""},
        {-1, kProgramIndex, ""},
        {11, kProgramIndex, ""},  // a secondary slot cannot hold an owner
        {22, kProgramIndex, ""},
        {0, 40, "TS No Thread No.40\n"},
        {3, 103, "TS No Thread No.103\n"},
    };
    for (const Case& c : cases) {
        Arrange();
        g_FieldFxTaskPrograms[40] = nullptr;
        g_FieldFxTaskPrograms[103] = nullptr;
        FieldFxTaskContext before{};
        if (c.slot >= 0 && c.slot < kPmPrimarySlots) before = Tasks(c.slot);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(FieldFx_BindTaskProgram(c.slot, c.index), -1) << c.slot << " " << c.index;
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, c.message) << c.slot << " " << c.index;
        EXPECT_EQ(out, "");
        if (c.slot >= 0 && c.slot < kPmPrimarySlots) {
            EXPECT_EQ(Tasks(c.slot).table, before.table);
            EXPECT_EQ(Tasks(c.slot).pc, before.pc);
        }
    }
    // The process manager refuses class 189 before any slot is taken.
    EXPECT_EQ(Scene_LoadRoomAssets(kPmTaskClass + kFieldFxTaskProgramCount, nullptr), -8);
}

TEST_F(TaskBind, BindsIntoAPrimarySlot) {
    EXPECT_EQ(FieldFx_BindTaskProgram(10, kProgramIndex), 0);
    EXPECT_EQ(Tasks(10).table, &program_);
    EXPECT_EQ(Tasks(10).pc, program_.script);
}

// Entries 0-22 are the built-in programs; every started one stops on its own.
TEST_F(TaskBind, BuiltInProgramsRunToTheirEnd) {
    const FieldFxTaskProgram* builtins[] = {
        &g_FieldFxTaskProgramCmd85,  &g_FieldFxTaskProgramCmd86,  &g_FieldFxTaskProgramCmd87,
        &g_FieldFxTaskProgramCmd88,  &g_FieldFxTaskProgramCmd89,  &g_FieldFxTaskProgramCmd90,
        &g_FieldFxTaskProgramCmd91,  &g_FieldFxTaskProgramCmd92,  &g_FieldFxTaskProgramCmd93,
        &g_FieldFxTaskProgramCmd94,  &g_FieldFxTaskProgramCmd95,  &g_FieldFxTaskProgramCmd96,
        &g_FieldFxTaskProgramCmd97,  &g_FieldFxTaskProgramCmd98,  &g_FieldFxTaskProgramCmd99,
        &g_FieldFxTaskProgramCmd100, &g_FieldFxTaskProgramCmd101, &g_FieldFxTaskProgramCmd102,
        &g_FieldFxTaskProgramCmd103, &g_FieldFxTaskProgramCmd104, &g_FieldFxTaskProgramCmd105,
        &g_FieldFxTaskProgramCmd106, &g_FieldFxTaskProgramCmd107,
    };
    for (int i = 0; i < 23; ++i) {
        Arrange();
        EXPECT_EQ(g_FieldFxTaskPrograms[i], builtins[i]) << i;
        const int32_t slot = Scene_LoadRoomAssets(uint32_t(kPmTaskClass + i), nullptr);
        ASSERT_GE(slot, 0);
        EXPECT_EQ(Pm_SendCmd(slot, 0, 0, 0, 0, 0), 0);
        // The longest program lives a few hundred frames.
        for (int f = 0; f < 600 && State(slot) != PM_STATE_FREE; ++f) Frame();
        EXPECT_EQ(State(slot), PM_STATE_FREE) << i;
    }
}

}  // namespace
}  // namespace tasktest
