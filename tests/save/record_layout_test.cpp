// The game record's two views, the story day of a save and the map number of
// the current scene.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../command_fixture.h"
#include "record_fixture.h"
#include "save/save.h"
#include "text/scene_code.h"

namespace {

using recordtest::RecordTest;

// Offsets from the record's table, both views.
TEST(RecordLayout, EveryFieldSitsAtItsOffset) {
    // Several rows name the same bytes through different views: menuClampValue and
    // menu_clamp_value both expect 0x060, and both categoryCounts rows expect 0x10CC. The player
    // view starts at 0x020, after the two 16-byte windows, yet its rows still count from the start
    // of the whole record. The last row checks the total size: cursorMetadata at 0x12C4 plus two
    // 16-byte windows gives 0x12E4, which is 4836.
    struct Case {
        const char* field;
        size_t offset, expected;
    } const cases[] = {
        {"windows", offsetof(SaveRuntimeState, flat.windows), 0x000},
        {"saveName", offsetof(SaveRuntimeState, flat.windows.header.saveName), 0x000},
        {"metadata[1]", offsetof(SaveRuntimeState, flat.windows.metadata[1]), 0x010},
        {"playTimeMinutes", offsetof(SaveRuntimeState, flat.windows.header.playTimeMinutes), 0x008},
        {"gameTimeMinutes", offsetof(SaveRuntimeState, flat.windows.header.gameTimeMinutes), 0x00C},
        {"ilkaName", offsetof(SaveRuntimeState, flat.windows.header.ilkaName), 0x010},
        {"menuLayout", offsetof(SaveRuntimeState, flat.windows.header.menuLayout), 0x01D},
        {"reserved1E", offsetof(SaveRuntimeState, flat.windows.header.reserved1E), 0x01E},
        {"drawBaseY", offsetof(SaveRuntimeState, flat.windows.header.drawBaseY), 0x01F},
        {"ilkaStats", offsetof(SaveRuntimeState, flat.ilkaStats), 0x020},
        {"playTimeClass", offsetof(SaveRuntimeState, flat.playTimeClass), 0x05C},
        {"currentMapNumber", offsetof(SaveRuntimeState, flat.currentMapNumber), 0x05E},
        {"menuClampValue", offsetof(SaveRuntimeState, flat.menuClampValue), 0x060},
        {"reserved62", offsetof(SaveRuntimeState, flat.reserved62), 0x062},
        {"drawBlendColor", offsetof(SaveRuntimeState, flat.drawBlendColor), 0x064},
        {"inventory", offsetof(SaveRuntimeState, flat.inventory), 0x068},
        {"categoryCounts", offsetof(SaveRuntimeState, flat.categoryCounts), 0x10CC},
        {"remainder", offsetof(SaveRuntimeState, flat.remainder), 0x10D8},
        {"reserved10D8", offsetof(SaveRuntimeState, flat.remainder.reserved10D8), 0x10D8},
        {"flat cursorMetadata[0]", offsetof(SaveRuntimeState, flat.remainder.cursorMetadata[0]), 0x12C4},
        {"flat cursorMetadata[1]", offsetof(SaveRuntimeState, flat.remainder.cursorMetadata[1]), 0x12D4},
        {"player", offsetof(SaveRuntimeState, player), 0x020},
        {"max_hp", offsetof(SaveRuntimeState, player.ilka.max_hp), 0x026},
        {"current_hp", offsetof(SaveRuntimeState, player.ilka.current_hp), 0x028},
        {"level", offsetof(SaveRuntimeState, player.ilka.level), 0x02A},
        {"new_game_count", offsetof(SaveRuntimeState, player.ilka.new_game_count), 0x02B},
        {"equipped_weapon_slot", offsetof(SaveRuntimeState, player.ilka.equipped_weapon_slot), 0x040},
        {"equipped_armor_slot", offsetof(SaveRuntimeState, player.ilka.equipped_armor_slot), 0x042},
        {"menu_clamp_value", offsetof(SaveRuntimeState, player.ilka.menu_clamp_value), 0x060},
        {"blend_color", offsetof(SaveRuntimeState, player.ilka.blend_color), 0x064},
        {"inventory_items", offsetof(SaveRuntimeState, player.ilka.inventory_items), 0x068},
        {"runtime inventory", offsetof(SaveRuntimeState, player.runtime.inventory), 0x040},
        {"slots", offsetof(SaveRuntimeState, player.runtime.inventory.slots), 0x068},
        {"equipment", offsetof(SaveRuntimeState, player.runtime.inventory.equipment), 0x0CC},
        {"categoryCounts (player)", offsetof(SaveRuntimeState, player.runtime.inventory.categoryCounts), 0x10CC},
        {"storage", offsetof(SaveRuntimeState, player.runtime.inventory.storage), 0x10D8},
        {"specialStorage", offsetof(SaveRuntimeState, player.runtime.inventory.specialStorage), 0x11A0},
        {"reserved1244", offsetof(SaveRuntimeState, reserved1244), 0x1244},
        {"cursorMetadata", offsetof(SaveRuntimeState, cursorMetadata), 0x12C4},
        {"end", sizeof(SaveRuntimeState), 4836},
    };
    // EXPECT rather than ASSERT, so one shifted field lists every later field that moved with it.
    for (const Case& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;
}

// The views share their bytes: a value written through one is read through
// the other (the header build writes the flat view, the item code the other).
TEST_F(RecordTest, TheTwoViewsShareTheirBytes) {
    // SetUp has zeroed the record, so a byte not written below reads as 0.
    SaveRuntimeState& r = g_SaveRuntimeState;
    // The value needs more than one byte, so a view that shared only the low byte would be caught.
    r.flat.menuClampValue = 0x1A5;
    r.flat.drawBlendColor = 0x00123456;
    // Index 5 is the last count, at 0x10CC + 10 = 0x10D6, directly before the remainder at 0x10D8.
    r.flat.categoryCounts[5] = 777;
    r.flat.remainder.cursorMetadata[1].text[3] = 0x42;
    // ilkaStats begins at record offset 0x20, so index 8 is offset 0x28, the low byte of
    // current_hp. Reading back 9 relies on little-endian order and on the high byte still being
    // zero.
    r.flat.ilkaStats[0x28 - 0x20] = 9;
    EXPECT_EQ(r.player.ilka.menu_clamp_value, 0x1A5);
    EXPECT_EQ(r.player.ilka.blend_color, 0x00123456u);
    EXPECT_EQ(r.player.runtime.inventory.categoryCounts[5], 777);
    EXPECT_EQ(r.cursorMetadata[1].text[3], 0x42);
    EXPECT_EQ(r.player.ilka.current_hp, 9);
}

TEST(RecordStoryDay, EachBoundaryStartsTheNextDay) {
    // Each boundary appears as a pair, the last story value of one day and the first of the next:
    // 127 gives day 1 and 128 gives day 2. The outer rows show that negative values stay in day 1
    // and large ones in day 6.
    struct Case {
        int32_t story, day;
    } const cases[] = {
        {-5, 1},  {0, 1},   {127, 1}, {128, 2}, {311, 2}, {312, 3},        {431, 3},
        {432, 4}, {535, 4}, {536, 5}, {722, 5}, {723, 6}, {100000, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(Save_ClassifyPlaytime(c.story), c.day) << "story " << c.story;
}

// The map number of the running scene code, against a model written apart
// from the game's encoder, and against codes worked out by hand.
TEST_F(RecordTest, MapNumberOfTheSceneCodeMatchesTheModel) {
    // The order matters: the first three entries are matched by index with the hand-worked results
    // below, so new codes belong after them.
    std::vector<uint32_t> codes = {SCENE_CODE_NEW_GAME, SCENE_CODE_BOOT_DISPLAY, SCENE_CODE_TRAVEL_MAP, 0u,
                                   0xFFFFFFFFu};
    // A fixed seed gives the same codes on every run, so a failure can be repeated.
    std::mt19937 random(3121);
    for (int i = 0; i < 60; ++i) codes.push_back(uint32_t(random()));
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/save/scene_code_model.py", &model));
    std::string command = "/usr/bin/python3 " + testcmd::Quote(model);
    // All 65 codes go into one command, so the interpreter starts once and its answers come back
    // in the order of the arguments.
    for (uint32_t code : codes) {
        char hex[16];
        // The leading space separates the arguments; with eight digits and the terminator this
        // takes 10 of the 16 bytes.
        std::snprintf(hex, sizeof hex, " %08X", code);
        command += hex;
    }
    const testcmd::Outcome run = testcmd::Run(command);
    ASSERT_TRUE(testcmd::Succeeded(run));
    std::istringstream lines(run.output);
    std::vector<int32_t> expected;
    // Reading stops at the first word that is not a number, so stray output shortens the list and
    // the size check below fails.
    for (int32_t n; lines >> n;) expected.push_back(n);
    // Must stop the test on a mismatch, because the lines below index expected by position.
    ASSERT_EQ(expected.size(), codes.size());
    // These three check the model itself, so that a mistake shared by model and game does not pass
    // unnoticed.
    EXPECT_EQ(expected[0], 431) << "m0431i, by hand";
    EXPECT_EQ(expected[1], 888) << "m8888i, by hand";
    EXPECT_EQ(expected[2], 0) << "m0000i, by hand";
    for (size_t i = 0; i < codes.size(); ++i) {
        // Save_GetCurrentMapNumber takes no argument and is steered through this global, which the
        // fixture puts back after the test.
        g_SceneDispatchToken = int32_t(codes[i]);
        EXPECT_EQ(Save_GetCurrentMapNumber(), expected[i]) << std::hex << codes[i];
    }
}

}  // namespace
