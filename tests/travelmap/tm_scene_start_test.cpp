// The travel map's start: story settings from script words 1, 3 and 74, the
// two data blocks and their checks, the destination table and the special
// starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fx_common/fx_destinations.h"
#include "draw/textbox.h"
#include "fx_common/travel_map.h"
#include "tm_scene_fixture.h"

namespace tmscene {
namespace {

using StartTest = SceneTest;

// Each row puts a room number in script word 1 and reads back the cursor the start chose. Several
// rooms can share a destination, as 93 and 96 do with 2. The last four rows, 999, 0, 184 and 1,
// belong to no destination and fall back to 7, which is also the proper answer for rooms 46, 103
// and 117.
TEST_F(StartTest, CursorFollowsTheRoomThePlayerCameFrom) {
    const struct {
        uint32_t room;
        int16_t cursor;
    } cases[] = {{183, 0}, {161, 1}, {93, 2},  {96, 2},  {260, 3}, {125, 4}, {290, 5}, {24, 6},   {377, 6}, {46, 7},
                 {103, 7}, {117, 7}, {58, 8},  {374, 8}, {191, 9}, {192, 9}, {999, 7}, {0, 7},    {184, 7}, {1, 7}};
    for (const auto& c : cases) {
        g_ScriptVariableBank[1] = c.room;
        // No row expects -3, so a start that left the cursor alone would fail here instead of
        // passing on the previous row's value.
        g_FxCommonRoomVariant = -3;
        ASSERT_EQ(FxCommon_SelectRoomVariant(), 0) << c.room;
        EXPECT_EQ(g_FxCommonRoomVariant, c.cursor) << "room " << c.room;
    }
}

// A story value yields at most one of three settings, and -1 stands for none because 0 is a real
// preset (story 128). The values match exactly rather than by range: 456 forces destination 4
// while 457 sets nothing, and 120 and 528, eight to either side of 128 and 520, set nothing
// either.
TEST_F(StartTest, StoryProgressPicksTheStartConfirmExitOrForcedDestination) {
    const struct {
        uint32_t story;
        int32_t preset, confirmExitTo, forcedTo;
    } cases[] = {
        {128, 0, -1, -1}, {520, 7, -1, -1}, {184, -1, 9, -1}, {328, -1, 9, -1}, {208, -1, 7, -1},
        {376, -1, 7, -1}, {224, -1, 8, -1}, {448, -1, 4, -1}, {192, -1, -1, 9}, {352, -1, -1, 9},
        {216, -1, -1, 7}, {384, -1, -1, 7}, {228, -1, -1, 8}, {456, -1, -1, 4}, {0, -1, -1, -1},
        {120, -1, -1, -1}, {528, -1, -1, -1}, {457, -1, -1, -1},
    };
    for (const auto& c : cases) {
        // Settings of an earlier start must not survive.
        g_FxCommonStartPreset = g_FxCommonConfirmExitVariant = g_FxCommonAutoVariant = 5;
        // 5 is neither -1 nor a value expected in the rows, so each of the five settings has to be
        // written on every start, even when the story asks for nothing.
        g_FxCommonConfirmExit = g_FxCommonAutoPlay = 5;
        g_ScriptVariableBank[74] = c.story;
        ASSERT_EQ(FxCommon_SelectRoomVariant(), 0);
        EXPECT_EQ(g_FxCommonStartPreset, c.preset) << c.story;
        EXPECT_EQ(g_FxCommonConfirmExitVariant, c.confirmExitTo) << c.story;
        // The flag is compared with -1 alone, since its other values carry no meaning here. What
        // must hold is that flag and destination agree: story 184 gives destination 9 with the
        // flag set, story 0 gives -1 for both.
        EXPECT_EQ(g_FxCommonConfirmExit != -1, c.confirmExitTo != -1) << c.story;
        EXPECT_EQ(g_FxCommonAutoVariant, c.forcedTo) << c.story;
        EXPECT_EQ(g_FxCommonAutoPlay != -1, c.forcedTo != -1) << c.story;
    }
}

// Night is bit 0x2000 of script word 3. Both starts read the texture block first and the model
// block second; the models begin at entry 77 by night and at entry 78 by day.
TEST_F(StartTest, NightReadsTheNightModelsAndTheFlagPicksTheMessageBlock) {
    g_ScriptVariableBank[3] = 0x2000;
    g_GameState.flags = GS_SECOND_MESSAGE_BLOCK;
    ASSERT_EQ(FxCommon_SelectRoomVariant(), 0);
    EXPECT_EQ(g_FxCommonNight, 1);
    EXPECT_EQ(g_FxCommonAltFogLayer, 255);
    ASSERT_EQ(disc_.reads.size(), 2u);
    EXPECT_EQ(disc_.reads[0], std::make_pair(kBase + g_VnImageSectorTable[76], Sectors(data_.texture.bytes)));
    EXPECT_EQ(disc_.reads[1].first, kBase + g_VnImageSectorTable[77]);

    // The log keeps growing across starts, so it is emptied to make indexes 0 and 1 mean the
    // second start's reads.
    disc_.reads.clear();
    // All bits but 0x2000 are set, which shows that no other bit of the word can turn night on.
    g_ScriptVariableBank[3] = ~0x2000u;
    g_GameState.flags = 0;
    ASSERT_EQ(FxCommon_SelectRoomVariant(), 0);
    EXPECT_EQ(g_FxCommonNight, 0);
    EXPECT_EQ(g_FxCommonAltFogLayer, 0);
    ASSERT_EQ(disc_.reads.size(), 2u);
    EXPECT_EQ(disc_.reads[1].first, kBase + g_VnImageSectorTable[78]);
}

// A range runs from one table entry to the next and must hold 1 to 128 sectors. The model rows
// also expect no read at all, so both ranges have to be checked before the texture block is
// requested, not each one just before its own read.
TEST_F(StartTest, BadRangesFailBeforeAnythingIsRead) {
    const struct {
        const char* what;
        int entry;        // the table entry changed
        uint32_t value;   // its new value
        uint32_t base;    // the image's base sector
    } cases[] = {
        {"texture range of 129 sectors", 77, kTexture + 129, kBase},
        {"empty texture range", 77, kTexture, kBase},
        {"decreasing texture range", 76, 60000, kBase},
        {"model range of 129 sectors", 79, 0, kBase},  // 79 set below
        {"empty model range", 79, 0, kBase},
        {"range end past 2^32", 78, 0, 0xFFFFFFFFu - 5},
    };
    for (const auto& c : cases) {
        Serve();
        g_GameState.vn_image_base_lba = c.base;
        const std::string what = c.what;
        // The model rows ignore their entry and value columns because their end is counted from
        // entry 78, which is known only after Serve. The 2^32 row leaves the table as it is and
        // moves just the base: 0xFFFFFFFA plus an entry of 6 or more no longer fits in 32 bits.
        if (what == "model range of 129 sectors") {
            g_VnImageSectorTable[79] = uint16_t(g_VnImageSectorTable[78] + 129);
        } else if (what == "empty model range") {
            g_VnImageSectorTable[79] = g_VnImageSectorTable[78];
        } else if (what != "range end past 2^32") {
            g_VnImageSectorTable[c.entry] = uint16_t(c.value);
        }
        // Cleared after Serve and right before the start, so that the empty log below speaks for
        // this start alone.
        disc_.reads.clear();
        EXPECT_EQ(FxCommon_SelectRoomVariant(), -5) << c.what;
        EXPECT_TRUE(disc_.reads.empty()) << c.what;
        EXPECT_EQ(g_FxCommonPathTable, nullptr) << c.what;
    }
    // 128 sectors is still a range.
    Serve();
    // The last row left the base at 0xFFFFFFFA, which would make this start fail for the wrong
    // reason.
    g_GameState.vn_image_base_lba = kBase;
    g_VnImageSectorTable[79] = uint16_t(g_VnImageSectorTable[78] + 128);
    EXPECT_EQ(FxCommon_SelectRoomVariant(), 0);
}

// Refused and failed reads have separate codes for each block: -1 and -2 for the first read, -3
// and -4 for the second. In the refuseAt and failAt columns -1 means no such fault. A refused read
// is still logged, hence a count of 1 for the first row, and nothing is read after the first
// fault.
TEST_F(StartTest, FailedReadsGiveTheirOwnCodes) {
    const struct {
        int refuseAt, failAt, expected;
        size_t reads;
    } cases[] = {{0, -1, -1, 1}, {-1, 0, -2, 1}, {1, -1, -3, 2}, {-1, 1, -4, 2}};
    for (const auto& c : cases) {
        disc_.reads.clear();
        disc_.refuseAt = c.refuseAt;
        disc_.failAt = c.failAt;
        EXPECT_EQ(FxCommon_LoadEffectSectors(), c.expected);
        EXPECT_EQ(disc_.reads.size(), c.reads);
    }
}

// The loop turns the start's -5 into its own -1. The texture range is one sector over the limit,
// so the failure comes before the disc is touched.
TEST_F(StartTest, TheFrameLoopReportsAFailedStart) {
    g_VnImageSectorTable[77] = uint16_t(kTexture + 129);
    EXPECT_EQ(FxCommon_RunFrameLoop(), -1);
    EXPECT_TRUE(disc_.reads.empty());
}

// Block corruptions the loader must refuse with one line naming the table.
TEST_F(StartTest, CorruptBlocksFailTheStartNamingTheTable) {
    // An untouched copy from which the offsets below are worked out. They stay right for each row
    // because data_ is rebuilt the same way before it is corrupted.
    const SceneData good;
    const uint32_t paths = good.texture.at[2];
    // The path table holds 32-bit offsets counted from the table's own start, not from the
    // block's. Path 37 therefore begins at paths plus the word at paths + 148, and its signed
    // 16-bit point count lies 6 bytes into it.
    auto pathAt = [&](int i) { return paths + Get32(good.texture.bytes, paths + 4 * size_t(i)); };
    const uint32_t models = good.model.at[0];
    const uint32_t city = good.model.at[1];
    const struct {
        const char* what;
        bool model;
        std::function<void(Bytes&)> corrupt;
        const char* named;
    } cases[] = {
        {"message block outside", false, [&](Bytes& b) { Put32(b, 0, 1u << 20); }, "message block (entry 0)"},
        {"alternate messages outside", false, [&](Bytes& b) { Put32(b, 4, uint32_t(b.size()) + 4096); },
         "alternate message block"},
        {"path table outside", false, [&](Bytes& b) { Put32(b, 8, 0x7FFFFFF0u); }, "path table"},
        {"no sound table", false, [&](Bytes& b) { Put32(b, 12, 0xFFFFFFFFu); }, "sound table"},
        {"path of 2 points", false, [&](Bytes& b) { Put16(b, pathAt(37) + 6, 2); }, "path 37 has 2 points"},
        {"path of -1 points", false, [&](Bytes& b) { Put16(b, pathAt(79) + 6, -1); }, "path 79 has -1 points"},
        {"points past the end", false, [&](Bytes& b) { Put16(b, pathAt(79) + 6, 30000); }, "path 79's 30000 points"},
        {"path past the end", false, [&](Bytes& b) { Put32(b, paths + 4 * 12, 0x40000000u); }, "path 12 starts"},
        {"city outside", true, [&](Bytes& b) { Put32(b, 4, 0x10000000u); }, "the city (entry 1)"},
        {"model kind outside", true, [&](Bytes& b) { Put32(b, models + 4 * 84, 0x00FFFFFFu); },
         "kind 84"},
        {"model group outside", true,
         [&](Bytes& b) {
             // Kind 3 gets a header of its own whose first group runs past the end.
             const uint32_t own = uint32_t(b.size());
             b.resize(b.size() + sizeof(FxCommonPolyResource) + 4, 0);
             // Kind entries are relative to the kind table, so the old block size, where the new
             // header starts, has to be reduced by the table's offset.
             Put32(b, models + 4 * 3, own - models);
             // Group counts are 16 bits wide from byte 0 of a header and group offsets 32 bits
             // wide from byte 16. This gives group 0 1000 items at offset 48, far more than the
             // few bytes added at the end of the block can hold.
             Put16(b, own, 1000);
             Put32(b, own + 16, 48);
         },
         "kind 3"},
        {"city group outside", true,
         [&](Bytes& b) {
             // The same layout for group 5 of the city: its count is at city + 10 and its offset
             // at city + 36.
             Put16(b, city + 2 * 5, 50);
             Put32(b, city + 16 + 4 * 5, 48);
         },
         "the city"},
    };
    for (const auto& c : cases) {
        data_ = SceneData{};
        c.corrupt(c.model ? data_.model.bytes : data_.texture.bytes);
        // Serving comes after the corruption because a row may change the block's size as well as
        // its bytes, as the kind 3 row does.
        Serve();
        ::testing::internal::CaptureStderr();
        const int32_t result = FxCommon_SelectRoomVariant();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -5) << c.what;
        // Exactly one newline means one message: the loader has to stop at the first bad table and
        // not report what follows from it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << c.what << ": " << err;
        // Entries 78..79 are the daytime models; a night start would take its models from entry
        // 77.
        EXPECT_NE(err.find(c.model ? "model block (data image entries 78..79)" : "texture block (data image entries 76..77)"),
                  std::string::npos)
            << c.what << ": " << err;
        EXPECT_EQ(g_FxCommonPathTable, nullptr) << c.what;
    }
    // A sound block after all the refusals must load again, so a failed start may leave nothing
    // behind that blocks the next one.
    data_ = SceneData{};
    Serve();
    EXPECT_EQ(FxCommon_SelectRoomVariant(), 0);
    EXPECT_NE(g_FxCommonPathTable, nullptr);
}

TEST_F(StartTest, TheDestinationTableIsFilledFromThePathAndScriptWord3) {
    // Bits 14, 16 and 22 go with the three rows enabled below, 0, 6 and 9. Bit 0x2000 is the night
    // bit and enables no row of its own.
    g_ScriptVariableBank[3] = (1u << 22) | (1u << 14) | (1u << 16) | 0x2000;
    ASSERT_EQ(FxCommon_InitScene(), 0);
    // Every column of every destination, as the scene knows them.
    const struct {
        uint8_t motion[4];
        int32_t frames;
        int16_t kinds[3], rotation, nearDepth, farDepth;
        // left and right are row numbers that form one ring through all ten destinations: going
        // left from 0 gives 1, 2, 3, 6, 9, 8, 7, 5, 4 and then 0 again. Each right undoes a left,
        // so changing one link means changing its partner too.
        uint8_t left, right, enabled, page;
        int16_t reflections;
        int32_t value28, value2c;
    } rows[10] = {
        {{27, 26, 47, 46}, 98, {21, 23, 22}, 0, 2000, 3000, 1, 4, 1, 9, 46, 32, 16},
        {{11, 10, 31, 30}, 79, {24, 26, 25}, 0, 2500, 5000, 2, 0, 0, 7, 28, 16, 32},
        {{25, 24, 45, 44}, 86, {15, 17, 16}, 0, 2500, 5000, 3, 1, 0, 5, 39, -48, 32},
        {{29, 28, 49, 48}, 86, {27, 29, 28}, 0, 3500, 5000, 6, 2, 0, 8, 30, -64, 16},
        {{19, 18, 39, 38}, 84, {9, 11, 10}, 3072, 3000, 5000, 0, 5, 0, 6, 36, 16, -16},
        {{17, 16, 37, 36}, 84, {0, 2, 1}, 0, 4000, 7000, 4, 7, 0, 10, 27, 48, -37},
        {{13, 12, 33, 32}, 102, {3, 5, 4}, 2048, 2500, 5000, 9, 3, 1, 1, 50, -96, 5},
        {{23, 22, 43, 42}, 83, {12, 14, 13}, 0, 2500, 5000, 5, 8, 0, 2, 11, 32, -64},
        {{15, 14, 35, 34}, 105, {18, 20, 19}, 0, 12000, 18000, 7, 9, 0, 4, 53, -64, -48},
        {{21, 20, 41, 40}, 89, {6, 8, 7}, 1024, 2500, 5000, 8, 6, 1, 3, 91, -85, -21},
    };
    for (int k = 0; k < 10; ++k) {
        const FxCommonEffectSetupRecord& r = g_FxCommonEffectSetup[k];
        const auto& e = rows[k];
        SCOPED_TRACE(k);
        // Positions come from the loaded path and not from the table, so row 3 must stand at 300,
        // -3, 21. The differing factors and the negative axis would expose swapped coordinates.
        EXPECT_EQ(r.position[0], 100 * k);  // path 0, point k
        EXPECT_EQ(r.position[1], -k);
        EXPECT_EQ(r.position[2], 7 * k);
        EXPECT_EQ(std::vector<uint8_t>(r.motionIndices, r.motionIndices + 4), std::vector<uint8_t>(e.motion, e.motion + 4));
        EXPECT_EQ(r.value0c, e.frames);
        EXPECT_EQ(r.value10, 353);
        // The three kinds are not stored in the order of the field names: row 0's 21, 23, 22
        // become subtype 21, type 23 and variant 22.
        EXPECT_EQ(r.subtype, e.kinds[0]);
        EXPECT_EQ(r.type, e.kinds[1]);
        EXPECT_EQ(r.variant, e.kinds[2]);
        EXPECT_EQ(r.rotation, e.rotation);
        EXPECT_EQ(r.parameter3c, e.nearDepth);
        EXPECT_EQ(r.parameter38, e.farDepth);
        EXPECT_EQ(r.value22, e.left);
        EXPECT_EQ(r.value23, e.right);
        EXPECT_EQ(r.enabled, e.enabled);
        EXPECT_EQ(r.value25, e.page);
        EXPECT_EQ(r.value28, e.value28);
        EXPECT_EQ(r.value2c, e.value2c);
        EXPECT_EQ(r.value30, e.reflections);
    }
}

// Room 0 alone gives cursor 7, so a 9 or a 4 must come from the story value. Story 184 does have 9
// as its confirm-exit destination, yet the cursor stays at 7. Markers show at the start only when
// neither a flight nor a forced destination takes over.
TEST_F(StartTest, SpecialStarts) {
    const struct {
        uint32_t story;
        int16_t cursor, view;
        uint8_t playing, advance;
        int32_t ticks;
        int16_t markers;
    } cases[] = {
        {0, 7, 0, 0, 0, 0, 1},      // an ordinary start from room 0
        {192, 9, 0, 1, 1, 1, 0},    // forced destination 9
        {456, 4, 0, 1, 1, 1, 0},    // forced destination 4
        {128, 7, 10, 0, 0, 0, 0},   // the introductory flight
        {520, 9, 0, 1, 0, 1, 0},    // the start with a camera flight
        {184, 7, 0, 0, 0, 0, 1},    // a confirm-exit story shows nothing at start
    };
    for (const auto& c : cases) {
        g_ScriptVariableBank[1] = 0;
        g_ScriptVariableBank[74] = c.story;
        // No row expects 7 in these four, so each must be set by the start itself, including those
        // that should be 0.
        g_FxCommonPlaying = 7, g_FxCommonPlayAdvance = 7, g_FxCommonPlayTicks = 7, g_FxCommonViewMode = 7;
        ASSERT_EQ(FxCommon_InitScene(), 0) << c.story;
        EXPECT_EQ(g_FxCommonRoomVariant, c.cursor) << c.story;
        EXPECT_EQ(g_FxCommonViewMode, c.view) << c.story;
        EXPECT_EQ(g_FxCommonPlaying, c.playing) << c.story;
        EXPECT_EQ(g_FxCommonPlayAdvance, c.advance) << c.story;
        EXPECT_EQ(g_FxCommonPlayTicks, c.ticks) << c.story;
        EXPECT_EQ(g_FxCommonMarkerFade, c.markers) << c.story;
        EXPECT_EQ(g_FxCommonScreenFade, -1) << c.story;
        EXPECT_EQ(g_FxCommonExitRequested, 0) << c.story;
        EXPECT_EQ(g_FxCommonResourceState.current, -1) << c.story;
        // The camera flight flies along path 62.
        EXPECT_EQ(g_FxCommonCameraPathIndex, c.story == 520 ? 62 : 0) << c.story;
    }
}

}  // namespace
}  // namespace tmscene

namespace tmscene {
namespace {

// Counts open boxes rather than answering yes or no, so that a page opened twice shows up as 2.
int OpenBoxes(int16_t page) {
    int n = 0;
    for (const TextboxEntry& e : g_TextboxEntries) n += e.state != 0 && e.page_id == page;
    return n;
}

TEST_F(StartTest, SwitchingTheCaptionClosesTheOldPageAndOpensTheNewOneOnce) {
    ASSERT_EQ(FxCommon_InitScene(), 0);
    // 7 differs from the expected 128, which proves that opening a caption sets all three
    // highlight colours.
    g_TextboxHighlightColorR = g_TextboxHighlightColorG = g_TextboxHighlightColorB = 7;
    EXPECT_EQ(FxCommon_SwitchResource(5, 0), 5);
    EXPECT_EQ(OpenBoxes(5), 1);
    EXPECT_EQ(g_TextboxHighlightColorR, 128);
    EXPECT_EQ(g_TextboxHighlightColorG, 128);
    EXPECT_EQ(g_TextboxHighlightColorB, 128);
    FxCommon_SwitchResource(5, 0);  // already shown: no second box
    EXPECT_EQ(OpenBoxes(5), 1);
    FxCommon_SwitchResource(6, 0);
    EXPECT_EQ(OpenBoxes(5), 0);
    EXPECT_EQ(OpenBoxes(6), 1);
    // With 1 as second argument the call still returns the page it was given, 9, while the page
    // that was showing, 6, is closed.
    EXPECT_EQ(FxCommon_SwitchResource(9, 1), 9);  // closes the page shown
    EXPECT_EQ(OpenBoxes(6), 0);
}

}  // namespace
}  // namespace tmscene
