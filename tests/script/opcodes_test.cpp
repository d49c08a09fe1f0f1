// The flow, thread and system opcodes.
#include <climits>

#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "draw/prim_generator.h"
#include "fake_support.h"
#include "field/movement.h"
#include "render/camera.h"
#include "script_fixture.h"
#include "text/scene_code.h"
#include "time/game_time.h"

using namespace scripttest;

namespace {

// Assembles small room scripts, runs them through the interpreter for whole frames and checks what
// they leave in actors and globals. A test emits its instructions, patches forward addresses,
// loads the block, adds an actor and only then runs frames; patching must come before Load, which
// copies the code. Scripts report through the actor's script locals, which start at zero, so a
// marker that stays 0 means its assignment was not reached. Globals that the fixture does not
// reset are set by the test itself. The handler table is checked directly, without a script.
TEST(ScriptOpcodeTable, MatchesTheHandlersByNumber) {
    const struct {
        int opcode;
        ScriptOpcodeHandler handler;
    } rows[] = {
        {0, Script_JumpToEntityOffset}, {2, Entity_SetCurrentNodeActive}, {9, Script_EvalExpr},
        {49, Script_EncodeBarcode},     {53, Script_LoadSceneData},       {85, Boot_MemCardStepInit},
        {145, Script_Noop3},            {177, Scene_SelectMapById},       {179, Script_SetFloorByEntityRoll},
        {234, Orka_ProcessCommand},     {237, Script_DispatchScriptCmd},  {240, Script_GetPlayerInputFlag},
    };
    for (const auto& r : rows) EXPECT_EQ(g_ScriptQueueOpcodeHandlers[r.opcode], r.handler) << r.opcode;
    // 8191 is the last number that fits the 13 opcode bits of the header word, so the end of the
    // table is covered as well.
    for (int unbound : {6, 7, 15, 16, 33, 51, 52, 56, 58, 59, 60, 61, 86, 87, 88, 158, 163, 241, 8191})
        EXPECT_EQ(g_ScriptQueueOpcodeHandlers[unbound], nullptr) << unbound;
    int bound = 0;
    // Counting the whole table catches a handler gained or lost at a number that neither list
    // above names.
    for (int op = 0; op < kScriptOpcodeSlots; ++op) bound += g_ScriptQueueOpcodeHandlers[op] != nullptr;
    EXPECT_EQ(bound, 220);
}

// One or two values to test; the jump target is not stored here because it is known only once the
// marker has been emitted.
struct BranchCase {
    uint32_t opcode;
    std::vector<int32_t> values;
    bool jumps;
};

TEST_F(ScriptTest, ConditionalJumps) {
    const BranchCase cases[] = {
        {OP_JUMP_IF_ZERO, {0}, true}, {OP_JUMP_IF_ZERO, {-1}, false},
        {OP_COND_BRANCH, {3, 4}, true}, {OP_COND_BRANCH, {4, 4}, false},
    };
    // All cases share one script: case i is a branch over an assignment to local i, so a single
    // frame runs them all.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const BranchCase& c = cases[i];
        // The branch skips the marker when it jumps.
        const int32_t at = c.values.size() == 1 ? Emit(c.opcode, {Lit(c.values[0]), Lit(0)})
                                                : Emit(c.opcode, {Lit(c.values[0]), Lit(c.values[1]), Lit(0)});
        Emit(OP_ASSIGN, {Local(static_cast<uint32_t>(i)), Lit(1)});
        // The target is the last operand, so its index equals the number of values. For the first
        // case the branch and the marker take four words each, which is 16 script units, and the
        // branch is patched to jump to 16.
        Patch(at, static_cast<int>(c.values.size()), Here());
    }
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(a->scriptLocals[i], cases[i].jumps ? 0u : 1u) << i;
}

TEST_F(ScriptTest, BitOpcodes) {
    Emit(41, {Lit(0x2F), Lit(37), Local(0)});  // bit 5: the masked bit itself
    // Bit 4 of 0x0F is clear, so the result is 0.
    Emit(41, {Lit(0x0F), Lit(4), Local(1)});
    Emit(OP_ASSIGN, {Local(2), Lit(0x0F)});
    // Bit numbers wrap at 32: 33 means bit 1, and clearing it turns 0x0F into 0x0D. The next
    // instruction sets bit 31, which gives 0x8000000D.
    Emit(40, {Local(2), Lit(33)});
    Emit(42, {Local(2), Lit(31)});
    // The result is 32 for -1, whose 32 bits are all set.
    Emit(222, {Lit(-1), Local(3)});
    // The count is split into units of 216000, 3600 and 60, giving 2, 5 and 7; the remaining 59 is
    // dropped.
    Emit(211, {Lit(216000 * 2 + 3600 * 5 + 60 * 7 + 59), Local(4), Local(5), Local(6)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 32u);
    EXPECT_EQ(a->scriptLocals[1], 0u);
    EXPECT_EQ(a->scriptLocals[2], 0x8000000Du);
    EXPECT_EQ(a->scriptLocals[3], 32u);
    EXPECT_EQ(a->scriptLocals[4], 2u);
    EXPECT_EQ(a->scriptLocals[5], 5u);
    EXPECT_EQ(a->scriptLocals[6], 7u);
}

TEST_F(ScriptTest, EndByIdEndsItselfAndYieldsOrEndsAnotherAndGoesOn) {
    // Main thread (seq 0) starts a child (seq 1), then ends the child and
    // marks that it went on; the child ends itself by its own id first.
    const int32_t spawn = Emit(OP_SPAWN_CHILD, {Lit(0)});
    Emit(OP_WAIT, {Lit(1)});
    // By the second frame the child has ended itself and its node is gone, so id 1 matches no
    // thread in the list; the main thread must still go on.
    Emit(OP_END_BY_ID, {Lit(1)});
    Emit(OP_ASSIGN, {Local(0), Lit(1)});
    // The endless wait keeps the main thread from running on into the child's code, which follows
    // directly.
    Emit(OP_WAIT, {Lit(0)});
    const int32_t child = Emit(OP_GET_ID, {Local(1)});
    Emit(OP_END_BY_ID, {Local(1)});
    Emit(OP_ASSIGN, {Local(2), Lit(1)});  // never reached
    // The child's entry is known only after the main thread's code has been laid out, so the spawn
    // was emitted with a placeholder.
    Patch(spawn, 0, child);
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(a->scriptLocals[1], 1u);
    EXPECT_EQ(a->scriptLocals[2], 0u);
    // RunFrame collects ended threads after the actors have run, so only the main thread's node is
    // left here.
    EXPECT_EQ(ListLength(a->script_node_lists[2]), 1);
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 1u);
}

TEST_F(ScriptTest, WaitZeroSleepsUntilAResumeJumpsToTheResumeAddress) {
    // The sleeper sets its resume address and sleeps; the main thread wakes
    // it by id two frames later.
    const int32_t spawn = Emit(OP_SPAWN_CHILD, {Lit(0)});
    Emit(OP_WAIT, {Lit(2)});
    Emit(OP_RESUME_BY_ID, {Lit(1)});
    Emit(OP_WAIT, {Lit(0)});
    const int32_t sleeper = Emit(OP_SET_ENTRY, {Lit(3), Lit(0)});
    Emit(OP_WAIT, {Lit(0)});
    Emit(OP_ASSIGN, {Local(1), Lit(1)});  // never reached: the resume jumps
    const int32_t resumed = Emit(OP_ASSIGN, {Local(0), Lit(1)});
    Emit(OP_WAIT, {Lit(0)});
    Patch(spawn, 0, sleeper);
    // Operand 1 of the sleeper's first instruction is the resume address. Without it the resumed
    // thread could not skip the marker for local 1.
    Patch(sleeper, 1, resumed);
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    RunFrame();
    // The main thread's wait of 2 covers the first two frames, so the resume comes in the third.
    EXPECT_EQ(a->scriptLocals[0], 0u);
    RunFrame();  // woken by the thread before it in the list: runs in this frame
    EXPECT_EQ(a->scriptLocals[0], 1u);
    EXPECT_EQ(a->scriptLocals[1], 0u);
}

// The opcode gives up the rest of the frame, so the assignment after it has not run when the frame
// ends, although the scene code and the change flag are already set.
TEST_F(ScriptTest, GoToSceneWritesTheCodeAndYields) {
    Emit(OP_GO_TO_SCENE, {Lit(0x12345678)});
    Emit(OP_ASSIGN, {Local(0), Lit(1)});
    Emit(OP_WAIT, {Lit(0)});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(g_SceneDispatchToken, 0x12345678);
    EXPECT_TRUE(g_GameStateBlock.flags & GSB_SCENE_CHANGE);
    EXPECT_EQ(a->scriptLocals[0], 0u);
}

TEST_F(ScriptTest, GoToTitleWithStoryAt2000ResetsTheStoryWithoutASoftReset) {
    Emit(OP_GO_TO_SCENE, {Lit(SCENE_CODE_TITLE)});
    Load();
    AddActor(1, 0, 1);
    // Set after the fixture has cleared the bank and before the frame runs, because the opcode
    // reads the progress when it executes.
    g_ScriptVariableBank[kScriptVarStoryProgress] = 2000;
    RunFrame();
    EXPECT_EQ(g_ScriptVariableBank[kScriptVarStoryProgress], 0u);
    EXPECT_EQ(g_SceneDispatchToken, SCENE_CODE_TITLE);
    EXPECT_FALSE(g_GameState.flags & GS_SOFT_RESET);
}

TEST_F(ScriptTest, GoToTitleOtherwiseIsASoftReset) {
    Emit(OP_GO_TO_SCENE, {Lit(SCENE_CODE_TITLE)});
    Load();
    AddActor(1, 0, 1);
    // One below 2000 takes the other path: the progress is kept, the soft reset flag goes up and
    // the requested scene code is stored in a script variable.
    g_ScriptVariableBank[kScriptVarStoryProgress] = 1999;
    RunFrame();
    EXPECT_EQ(g_ScriptVariableBank[kScriptVarStoryProgress], 1999u);
    EXPECT_TRUE(g_GameState.flags & GS_SOFT_RESET);
    EXPECT_EQ(g_ScriptVariableBank[kScriptVarSoftResetScene], static_cast<uint32_t>(SCENE_CODE_TITLE));
}

TEST_F(ScriptTest, ExtendedCommands) {
    // A command number with no effect here: the thread passes it, and the exact flag comparison
    // below would show a stray bit.
    Emit(OP_EXTENDED, {Lit(9999), Lit(1), Lit(2), Lit(3), Lit(4), Lit(5), Lit(6), Lit(7)});
    Emit(OP_EXTENDED, {Lit(2101), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0)});
    Emit(OP_EXTENDED, {Lit(2201), Lit(-3), Lit(4), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0)});
    // Only the low byte of the first value is kept, so 0x101 is stored as 1. The third value lands
    // in byte 2.
    Emit(OP_EXTENDED, {Lit(2401), Lit(0x101), Lit(2), Lit(3), Lit(0), Lit(0), Lit(0), Lit(0)});
    Emit(OP_EXTENDED, {Lit(2600), Lit(0x1FF), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0)});
    Emit(OP_EXTENDED, {Lit(2601), Lit(7), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0)});
    Emit(OP_EXTENDED, {Lit(2700), Lit(10), Lit(20), Lit(30), Lit(0), Lit(0), Lit(0), Lit(0)});
    Emit(OP_EXTENDED, {Lit(2900), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0), Lit(0)});
    Emit(OP_EXTENDED, {Lit(3200)});  // missing operands read as 0
    Emit(OP_ASSIGN, {Local(0), Lit(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 1u);
    // Compares the whole word, so exactly these three bits may be set after all the commands.
    EXPECT_EQ(g_GameState.flags, 0x800u | 0x400000u | 0x8000000u);
    EXPECT_EQ(g_GeomScroll.position.originX, -3);
    EXPECT_EQ(g_GeomScroll.position.originY, 4);
    EXPECT_EQ(g_ScriptCameraBytes[0], 1);
    EXPECT_EQ(g_ScriptCameraBytes[2], 3);
    EXPECT_EQ(a->shadow_matrix_index, 0xFF);
    EXPECT_EQ(a->shadow_intensity, 7);
    EXPECT_EQ(g_GeomScroll.position.lightTint[1], 20);
}

// Reads are placed between the opcodes that change a state, since one read at the end could not
// tell which of them worked.
TEST_F(ScriptTest, FieldControlWordAndModeFlags) {
    Emit(45, {Lit(0x30)});
    Emit(64, {});
    Emit(240, {Local(0)});
    Emit(63, {});
    Emit(174, {});
    Emit(240, {Local(1)});
    Emit(43, {Lit(0x10)});
    Emit(44, {Local(2)});
    // The mask 0x500 is set and 0x100 is taken out again, so the test for 0x400 gives 1 and the
    // test for 0x100 gives 0.
    Emit(82, {Lit(0x500)});
    Emit(83, {Lit(0x100)});
    Emit(81, {Lit(0x400), Local(3)});
    Emit(81, {Lit(0x100), Local(4)});
    Emit(150, {});
    Emit(148, {Local(5)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    // The fixture does not reset this word, and a bit left by an earlier test would show up in the
    // value read back.
    g_FieldMoveLock = 0;
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 0u);
    EXPECT_EQ(a->scriptLocals[1], 1u);
    // 0x30 without the 0x10 named by opcode 43 leaves 0x20; the 0x04 comes from the other opcodes
    // run before the read.
    EXPECT_EQ(a->scriptLocals[2], 0x24u);
    EXPECT_EQ(a->scriptLocals[3], 1u);
    EXPECT_EQ(a->scriptLocals[4], 0u);
    EXPECT_EQ(a->scriptLocals[5], 8u);
}

TEST_F(ScriptTest, TimerOpcodes) {
    Emit(103, {Lit(1), Lit(2), Lit(30), Lit(1)});
    Emit(210, {Lit(3), Local(0)});
    Emit(105, {});
    Emit(104, {Local(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    // Starts with leftover values so that the checks prove they were replaced. The 0x04 flag must
    // survive: the final 0x07 is that bit plus 0x03.
    g_GameTimers[3] = {0x04, 5, 9};
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 3u * 216000 + 1800);
    EXPECT_EQ(g_GameTimers[3].limit, 0);
    EXPECT_EQ(a->scriptLocals[1], 1u);
    EXPECT_EQ(g_GameTimers[3].flags, 0x07u);
}

TEST_F(ScriptTest, TimerIndexOutsideTheTimersIsFatal) {
    Emit(210, {Lit(4), Local(0)});
    Load();
    AddActor(1, 0, 1);
    // The frame runs in a child process, so the abort does not end the test program. Index 3 is
    // accepted in the test above, and 4 is the first one refused.
    EXPECT_DEATH(RunFrame(), "Original script opcode 210: bad game timer 4");
}

// While the flag is set the opcode neither finishes nor ends the thread; it is tried again each
// frame, and the marker is written in the same frame in which the flag is found clear.
TEST_F(ScriptTest, AirborneWaitHoldsUntilTheActorLands) {
    Emit(22, {});
    Emit(OP_ASSIGN, {Local(0), Lit(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    a->flags = ACTOR_AIRBORNE;
    RunFrame();
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 0u);
    a->flags = 0;
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 1u);
}

TEST_F(ScriptTest, RandomWithEqualBoundsGivesAFullWord) {
    Emit(26, {Local(0), Lit(5), Lit(5)});
    Emit(26, {Local(1), Lit(10), Lit(20)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    // The generator is restarted, two numbers are drawn as a reference, and it is restarted again
    // so that the script draws the same two. The draws must stay in script order.
    Draw_InitGpuHwRegs();
    const uint32_t first = Draw_FlushPrimQueue();
    // The low 16 bits scale the distance between the bounds: the largest draw, 0xFFFF, gives 10 +
    // 9 = 19, so the upper bound 20 itself is not reached.
    const int32_t second = static_cast<int32_t>(10 + ((10LL * (Draw_FlushPrimQueue() & 0xFFFF)) >> 16));
    Draw_InitGpuHwRegs();
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], first);
    EXPECT_EQ(static_cast<int32_t>(a->scriptLocals[1]), second);
}

TEST_F(ScriptTest, BattleEntryStepsThroughItsPhases) {
    Emit(85, {Lit(2)});
    Emit(OP_ASSIGN, {Local(0), Lit(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    // The fixture clears only the flags of the game state, so the fields that drive the phases are
    // put at their start by hand.
    g_GameState.memcard_init_phase = 0;
    g_GameState.story_day_flags = 0;
    // A field scene whose processes run and whose room has no effect
    // textures pending: the texture step finishes without a disc read.
    g_GameStateBlock.flags |= GSB_PROCESSES_READY;
    g_GameState.tim_load_state = 0;
    RunFrame();
    EXPECT_EQ(g_GameState.memcard_init_phase, '7');
    EXPECT_TRUE(g_GameState.flags & 0x800000);
    RunFrame();  // fade, music, textures: all done at once here; the battle starts
    EXPECT_EQ(g_GameState.memcard_init_phase, ';');
    EXPECT_EQ(g_GameState.tim_load_state, 0);  // no texture load was started
    EXPECT_TRUE(g_GameStateBlock.flags & GSB_BATTLE);
    // A non-zero value holds the opcode in its last phase; going back to 0 below lets it clear the
    // phase and the flag and release the thread.
    g_GameState.story_day_flags = 1;  // the battle runs
    RunFrame();
    EXPECT_EQ(a->scriptLocals[0], 0u);
    g_GameState.story_day_flags = 0;
    RunFrame();
    EXPECT_EQ(g_GameState.memcard_init_phase, 0);
    EXPECT_FALSE(g_GameState.flags & 0x800000);
    EXPECT_EQ(a->scriptLocals[0], 1u);
}

TEST_F(ScriptTest, MovieWithoutADiscImageIsFatal) {
    Emit(53, {Lit(3)});
    Load();
    AddActor(1, 0, 1);
    // The handler's result of -1 is turned into a fatal error that names the opcode.
    EXPECT_DEATH(RunFrame(), "Original script opcode 53 failed: -1");
}

// A movie that cannot start (the scene player refuses it: its file missing,
// its first frame bad, or an image without raw sectors) is left out: the
// script goes on, the state the opcode changed is put back, and one warning
// names the movie and the image.
TEST_F(ScriptTest, AMovieThatCannotStartIsLeftOut) {
    // The image has a path but nothing else, which lets the opcode get past the check for a
    // missing image and fail later.
    static VnDisc image;
    alignas(16) static uint8_t area[16];
    VnDisc* const saved_image = g_CdImage;
    uint8_t* const saved_area = g_StrFileDirBuffer;
    g_CdImage = &image;
    image.path = "plain.iso";
    g_StrFileDirBuffer = area;
    // Two movies fail in one run, so the check on the number of warnings means something.
    Emit(53, {Lit(3)});
    Emit(OP_ASSIGN, {Local(0), Lit(1)});
    Emit(53, {Lit(4)});
    Emit(OP_ASSIGN, {Local(1), Lit(1)});
    Emit(OP_END, {});
    Load();
    FieldActor* a = AddActor(1, 0, 1);
    // Both bits are cleared and the resulting word is kept, because the opcode must restore
    // exactly this value.
    const uint32_t flags = g_GameState.flags &= ~(GS_MOVIE_OWNS_DISPLAY | GS_PAUSE_BLOCKED);
    g_GameState.scene_audio.movie_volume = 99;
    ::testing::internal::CaptureStderr();
    RunFrame();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Put back before the checks, since both globals point at objects that belong to this test.
    g_CdImage = saved_image;
    g_StrFileDirBuffer = saved_area;
    EXPECT_EQ(a->scriptLocals[0], 1u);
    EXPECT_EQ(a->scriptLocals[1], 1u);
    EXPECT_EQ(g_GameState.flags, flags);
    EXPECT_EQ(g_GameState.scene_audio.movie_volume, 99);
    size_t warnings = 0;
    for (size_t at = printed.find("Scene movie"); at != std::string::npos; at = printed.find("Scene movie", at + 1)) {
        ++warnings;
        EXPECT_NE(printed.find("plain.iso", at), std::string::npos) << printed;
    }
    // Zero is accepted too, as the warning may already have been given earlier in the same
    // process.
    EXPECT_LE(warnings, 1u) << "one warning a run: " << printed;
}

TEST_F(ScriptTest, FieldEventOpcodeQueuesTheSendersSerial) {
    Emit(28, {Lit(4), Lit(2), Lit(0x1FF)});
    Emit(OP_END, {});
    Load();
    // The serial 33 differs from the other values used, so finding it in the queue entry shows
    // that it came from the sender.
    AddActor(1, 0, 33);
    RunFrame();
    // Delivered at the start of the next frame.
    ASSERT_EQ(g_FieldSfxQueueCount, 1);
    EXPECT_EQ(g_FieldSfxQueue[0].typeId, 4);
    EXPECT_EQ(g_FieldSfxQueue[0].subId, 2);
    // Only the low byte of 0x1FF is kept.
    EXPECT_EQ(g_FieldSfxQueue[0].taskArgument, 0xFF);
    EXPECT_EQ(g_FieldSfxQueue[0].taskValue, 33);
    EXPECT_EQ(g_FieldSfxQueue[0].actorSelector.word, 0u);
}

}  // namespace
