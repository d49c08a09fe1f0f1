// The travel map's end: the next scene by story progress, destination and
// night, the music that stops or plays on, and the screen's and sound's
// wind-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_support.h"
#include "tm_scene_fixture.h"

namespace tmscene {
namespace {

using EndTest = SceneTest;

// One case of the next-scene choice: story, exit and night are the inputs, code and plays the
// expected answer. Both tests below walk the same rows, so a new row is checked against the picker
// alone and the whole end sequence.
struct Row {
    uint32_t story;
    // Signed, so that rows can hold -1; it and 255 expect the same code as exit 10 at story 0.
    int32_t exit;
    bool night;
    uint32_t code;
    bool plays;
};

// Every row of the next-scene table, with the cases beside each condition.
constexpr Row kRows[] = {
    {128, 3, false, 0xA80650C8, false},  {128, 7, true, 0xA80650C8, false},
    {120, 0, false, 0xA8003348, true},   {520, 9, true, 0xA80032C8, true},
    {528, 5, true, 0xA8029148, false},   {528, 0, false, 0xA80290C8, false},
    {0, 0, false, 0xA80281C8, false},    {0, 1, true, 0xA80260C8, false},
    {0, 2, false, 0xA8009348, false},    {0, 3, false, 0xA8046048, false},
    {448, 4, false, 0xA80034C8, true},   {447, 4, true, 0xA80222C8, false},
    {449, 4, false, 0xA80630C8, false},  {0, 5, false, 0xA8049048, false},
    {0, 6, true, 0xA8002248, false},     {208, 7, false, 0xA80033C8, true},
    {376, 7, true, 0xA80033C8, true},    {384, 7, false, 0xA80201C8, false},
    {519, 7, false, 0xA80201C8, false},  {383, 7, false, 0xA8004348, false},
    {600, 7, false, 0xA8004348, false},  {224, 8, false, 0xA80034C8, true},
    {295, 8, false, 0xA8067248, false},  {0, 8, true, 0xA8067248, false},
    {296, 8, false, 0xA8005448, false},  {184, 9, false, 0xA8003448, true},
    {328, 9, true, 0xA8003448, true},    {329, 9, true, 0xA8029148, false},
    {0, 9, false, 0xA80290C8, false},    {0, 10, false, 0xA9400048, false},
    {120, 10, false, 0xA8003348, true},  {0, 255, true, 0xA9400048, false},
    {0, -1, false, 0xA9400048, false},
};

// Calls the picker directly, with no scene state involved. Neighbouring story values pin the
// limits: with exit 4, stories 447, 448 and 449 give three different codes, and only 448 lets the
// music play on.
TEST_F(EndTest, EveryRowOfTheNextSceneTable) {
    for (const Row& r : kRows) {
        const FxCommonNextScene next = FxCommon_PickNextScene(r.story, r.exit, r.night);
        EXPECT_EQ(next.code, r.code) << "story " << r.story << " exit " << r.exit << " night " << r.night;
        EXPECT_EQ(next.musicPlays, r.plays) << "story " << r.story << " exit " << r.exit << " night " << r.night;
    }
}

TEST_F(EndTest, TheEndSequenceNamesTheSceneAndWindsTheSoundDown) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << "story " << r.story << " exit " << r.exit);
        // Any value but 999 would do: the check below must see the sequence write it.
        g_ScriptVariableBank[1] = 46;
        g_ScriptVariableBank[74] = r.story;
        // Night reaches the sequence as bit 0x2000 of script word 3, not as an argument.
        g_ScriptVariableBank[3] = r.night ? 0x2000u : 0u;
        g_FxCommonExitVariant = r.exit;
        // Set again for each row, because a row whose music stops clears 0x40. 0x80 is there to
        // show that its neighbour survives.
        g_GameState.flags = 0x40 | 0x80;
        // Values other than -1, so that a cleared entry can be told from one left alone.
        g_GameState.scene_audio.banks[0] = 3;
        g_GameState.scene_audio.keys[0][0] = 4;
        g_GameState.scene_audio.keys[0][1] = 5;
        fakes::ClearLog();
        FxCommon_EndSequence();
        EXPECT_EQ(g_ScriptVariableBank[1], 999u);
        EXPECT_EQ(uint32_t(g_SceneDispatchToken), r.code);
        std::vector<std::string> expected = {"SetDispMask(0)", "ResetGraph(1)"};
        if (!r.plays) expected.push_back("Orka_Cmd_C1_WithSlot(5,30,0)");
        expected.push_back("Orka_Cmd_A9(30,0)");
        // With the music stopping the list has 36 entries, with it playing on 34.
        for (int i = 0; i < 30; ++i) expected.push_back("VSync(0)");
        if (!r.plays) expected.push_back("Orka_Cmd_F0");
        expected.push_back("Orka_Cmd_F1");
        // The filter also names the two calls made only when music stops, so a stray one fails a
        // row that plays on.
        EXPECT_EQ(fakes::LogOnly({"SetDispMask(0)", "ResetGraph(1)", "Orka_Cmd_C1_WithSlot(5,30,0)",
                                  "Orka_Cmd_A9(30,0)", "VSync(0)", "Orka_Cmd_F0", "Orka_Cmd_F1"}),
                  expected);
        EXPECT_EQ((g_GameState.flags & 0x40) != 0, r.plays);
        EXPECT_EQ(g_GameState.flags & 0x80, 0x80u);
        EXPECT_EQ(g_GameState.scene_audio.banks[0], r.plays ? 3 : -1);
        EXPECT_EQ(g_GameState.scene_audio.keys[0][0], r.plays ? 4 : -1);
    }
}

}  // namespace
}  // namespace tmscene
