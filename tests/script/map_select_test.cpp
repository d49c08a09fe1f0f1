// Destination-map selection: the shuffle, the moves and the scene choice,
// on a layout file read from a small data image the test binds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "../drive_image_fixture.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "field/map_select.h"
#include "libetc/libetc.h"
#include "render/floor_layout.h"
#include "script/opcodes.h"
#include "text/scene_code.h"

namespace {

// Every record: kind entries 0..23 hold kind i; position p uses entry p % 24;
// positions come in groups of four.
std::vector<uint8_t> Layout(int records) {
    // Byte 0 is the number of records. In each record, byte 2 counts the entries, their kinds
    // follow from byte 3, byte 27 counts the positions, and their entries and groups start at
    // bytes 28 and 128. Position 30, for example, uses entry 6 and belongs to group 7.
    std::vector<uint8_t> file(1 + kFloorRecordBytes * records);
    file[0] = static_cast<uint8_t>(records);
    for (int r = 0; r < records; ++r) {
        uint8_t* rec = &file[1 + kFloorRecordBytes * r];
        rec[2] = 24;
        for (int i = 0; i < 24; ++i) rec[3 + i] = static_cast<uint8_t>(i);
        rec[27] = 48;
        for (int p = 0; p < 48; ++p) {
            rec[28 + p] = static_cast<uint8_t>(p % 24);
            rec[128 + p] = static_cast<uint8_t>(p / 4);
        }
    }
    return file;
}

class MapSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sector table and the base are globals shared with other tests, so TearDown puts them
        // back.
        std::memcpy(savedMarks_, g_VnImageSectorTable, sizeof savedMarks_);
        savedBase_ = g_GameState.vn_image_base_lba;
        g_GameState.flags = 0;  // no read left unpolled
        Serve(Layout(120));
        g_FontSelectionState = {0, 0, 0, 255, 0, 0, nullptr};
        g_SceneDispatchToken = 0;
        g_SceneDispatchCur = 0;
        g_GameState.flags = 0;
        g_GameStateBlock = {};
        // A fixed seed makes the random draws the same on every run.
        Lumo_Srand(1);
    }
    void TearDown() override {
        // The image is unbound before the disc is closed, so no binding to a closed disc remains.
        CdRom_BindImage(nullptr, nullptr);
        vn_disc_close(&disc_);
        std::memcpy(g_VnImageSectorTable, savedMarks_, sizeof savedMarks_);
        g_GameState.vn_image_base_lba = savedBase_;
    }

    // The layout file as image range 79..80, bound as the mounted game image
    // would be: the data image starts kBase sectors into a plain 2048-byte
    // image and the file kLead sectors into the data image, with filler
    // around it, so a read from the wrong sector finds no usable layout.
    void Serve(const std::vector<uint8_t>& file) {
        constexpr uint32_t kBase = 2, kLead = 3, kSector = 2048;
        // Rounds up to whole sectors: a file of 2049 bytes takes two.
        const uint32_t sectors = static_cast<uint32_t>((file.size() + kSector - 1) / kSector);
        std::vector<uint8_t> image((kBase + kLead + sectors + 1) * size_t{kSector}, 0xEE);
        std::memcpy(&image[(kBase + kLead) * size_t{kSector}], file.data(), file.size());
        // The rest of the file's last sector is zero, so the filler begins only at the next
        // sector.
        std::fill(image.begin() + (kBase + kLead) * size_t{kSector} + file.size(),
                  image.begin() + (kBase + kLead + sectors) * size_t{kSector}, 0);
        ASSERT_TRUE(testdrive::BindPlainImage(&disc_, image, kBase));
        g_GameState.vn_image_base_lba = kBase;
        // Both marks count from the start of the data image, so kBase is not added. Entry 80 is
        // the first sector after the file and so gives its length.
        g_VnImageSectorTable[79] = kLead;
        g_VnImageSectorTable[80] = static_cast<uint16_t>(kLead + sectors);
    }
    // Calls a handler with a single operand. The cell is a local copy, so anything the handler
    // writes to it is lost; a test that needs the output passes its own cell.
    static int32_t Op(ScriptOpcodeHandler handler, int32_t operand) {
        int32_t cell = operand;
        ScriptOperand ops[1] = {&cell};
        return handler(ops);
    }
    static int32_t Scene(const char* name) { return static_cast<int32_t>(Text_ParseBase32Id(name)); }

    VnDisc disc_;
    uint16_t savedMarks_[kVnImageSectorMarks];
    uint32_t savedBase_ = 0;
};

// Floors 10, 20 up to 70 always use records 0 to 6. The other floors draw from record 7 upward,
// with an upper limit that depends on the floor. Floors 2 to 70 are 69 in number, less the seven
// fixed ones, which leaves 62 different records.
TEST_F(MapSelectTest, ShuffleIsFixedBySeedAndKeepsTheDecadeFloors) {
    g_FontSelectionState.seed = 1234;
    ASSERT_GE(Render_LoadFontGlyphAlt(), 0);
    std::vector<uint8_t> first(g_FontGlyphCodeSequence, g_FontGlyphCodeSequence + 71);
    for (int f = 10; f <= 70; f += 10) EXPECT_EQ(first[f], f / 10 - 1) << f;
    std::set<int> drawn;
    for (int f = 2; f <= 70; ++f) {
        if (f % 10 == 0) continue;
        EXPECT_GE(first[f], 7) << f;
        EXPECT_LT(first[f], f < 10 ? 104 : f < 20 ? 109 : 113) << f;
        drawn.insert(first[f]);
    }
    EXPECT_EQ(drawn.size(), 62u);  // enough records: no floor repeats
    EXPECT_EQ(g_FontSelectionState.codeIndex, 2);
    EXPECT_EQ(g_FontSelectionState.code, first[2]);
    Menu_ResetEquipSlotState();
    // The old sequence is wiped and the generator seeded differently, so an equal result can come
    // only from the kept seed 1234.
    memset(g_FontGlyphCodeSequence, 0, 71);
    Lumo_Srand(99);
    ASSERT_GE(Render_LoadFontGlyphAlt(), 0);  // the kept seed gives the same tower
    EXPECT_EQ(std::vector<uint8_t>(g_FontGlyphCodeSequence, g_FontGlyphCodeSequence + 71), first);
    // The first call after a shuffle returns 0 and the next one 255, so the state is reported
    // once.
    EXPECT_EQ(Render_ConsumeFontShuffleSeed(), 0);
    EXPECT_EQ(Render_ConsumeFontShuffleSeed(), 255);
}

TEST_F(MapSelectTest, StartSelectsTheEntryOfKindTwoAndRequestsItsScene) {
    Op(Scene_SelectMapById, 0);
    EXPECT_TRUE(Menu_IsEquipSlotActive());
    EXPECT_EQ(g_FontSelectionState.selected, 2);
    EXPECT_EQ(g_SceneDispatchToken, Scene("m0297i"));  // row 0, kind 2
    int32_t floor = 0;
    // The handler returns the floor through its operand, so the test needs a cell it can read
    // afterwards.
    ScriptOperand ops[1] = {&floor};
    Script_GetFloorNumber(ops);
    EXPECT_EQ(floor, 2);
}

// Action 20 on kind 0 at floor 70 leaves through the top, and action 22 on kind 2 at floor 2
// leaves through the bottom. Each exit requests its own scene and ends the selection.
TEST_F(MapSelectTest, LeavingAtTheTopAndTheBottom) {
    Op(Script_SetFloorByEntityRoll, 70);
    EXPECT_EQ(g_FontSelectionState.codeIndex, 70);
    g_FontSelectionState.selected = 0;  // kind 0 is an exit upward
    Op(Scene_SelectMapById, 20);
    EXPECT_EQ(g_SceneDispatchToken, Scene("m0312i"));
    EXPECT_FALSE(Menu_IsEquipSlotActive());
    EXPECT_EQ(Menu_ConsumeEquipSlotFlag(), 0);
    EXPECT_EQ(Menu_ConsumeEquipSlotFlag(), 255);

    Op(Scene_SelectMapById, 0);  // a new selection on floor 2, at kind 2
    Op(Scene_SelectMapById, 22);  // down from floor 2
    EXPECT_EQ(g_SceneDispatchToken, Scene("m0290i"));
    EXPECT_FALSE(Menu_IsEquipSlotActive());
}

// Inside group 1, actions 20 and 21 go back one position and 22 and 23 go forward one. On kinds 1
// and 2 the matching action changes the floor instead, and the arrival is at the opposite kind: up
// from 1 arrives at 2, down from 2 arrives at 1.
TEST_F(MapSelectTest, MovesWithinAGroupAndBetweenFloors) {
    Op(Scene_SelectMapById, 0);
    g_FontSelectionState.selected = 6;  // group 1 = positions 4-7
    EXPECT_EQ(Render_GetOrLoadFontGlyph(22), 7);
    EXPECT_EQ(Render_GetOrLoadFontGlyph(22), 7);  // none further in the group
    EXPECT_EQ(Render_GetOrLoadFontGlyph(20), 6);
    EXPECT_EQ(Render_GetOrLoadFontGlyph(21), 5);
    EXPECT_EQ(Render_GetOrLoadFontGlyph(23), 6);
    g_FontSelectionState.selected = 1;  // kind 1: up a floor
    EXPECT_EQ(Render_GetOrLoadFontGlyph(20), 2);
    EXPECT_EQ(g_FontSelectionState.codeIndex, 3);
    g_FontSelectionState.selected = 2;  // kind 2: down again, at kind 1
    EXPECT_EQ(Render_GetOrLoadFontGlyph(22), 1);
    EXPECT_EQ(g_FontSelectionState.codeIndex, 2);
}

TEST_F(MapSelectTest, KindsSixToEightLeadToTheSameRoom) {
    Op(Scene_SelectMapById, 0);
    for (int kind = 6; kind <= 8; ++kind) {
        g_FontSelectionState.selected = static_cast<uint8_t>(kind + 1);  // moved onto kind by action 21
        Op(Scene_SelectMapById, 21);
        EXPECT_EQ(g_SceneDispatchToken, Scene("m0295i")) << kind;
    }
}

// The requested scene equals the running one, so the token alone shows no change. The two flags
// carry the request to enter it again.
TEST_F(MapSelectTest, ChoosingTheRunningRoomEntersItAgain) {
    g_SceneDispatchCur = Scene("m0297i");
    Op(Scene_SelectMapById, 0);
    EXPECT_TRUE(g_GameState.flags & GS_SCENE_RESTART);
    EXPECT_TRUE(g_GameStateBlock.flags & GSB_SCENE_CHANGE);
}

// Eight records are too few: the fixed floors take 0 to 6, which leaves one to draw from. The last
// case announces 200 records but stores 20. Each failure requests the same scene as leaving
// through the bottom.
TEST_F(MapSelectTest, UnusableLayoutFailsTheSelectionAndLeavesTheTower) {
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"eight records", Layout(8)},
        {"no records", Layout(0)},
        {"records beyond the file", [] {
             auto f = Layout(20);
             f[0] = 200;
             return f;
         }()},
    };
    for (const auto& c : cases) {
        Serve(c.file);
        // The state is reset so that nothing from the previous case can hide a failure.
        g_FontSelectionState = {0, 0, 0, 255, 0, 0, nullptr};
        EXPECT_EQ(Render_LoadFontGlyphAlt(), -1) << c.name;
        Op(Scene_SelectMapById, 0);
        EXPECT_FALSE(Menu_IsEquipSlotActive()) << c.name;
        EXPECT_EQ(g_SceneDispatchToken, Scene("m0290i")) << c.name;
    }
}

TEST(MapSelectTables, IndexRowsAndNames) {
    EXPECT_EQ(g_MapSelectIndexTable[0].entries[0], 0);
    EXPECT_EQ(g_MapSelectIndexTable[0].entries[9], 9);
    EXPECT_EQ(g_MapSelectIndexTable[0].entries[23], 23);
    EXPECT_EQ(g_MapSelectIndexTable[1].entries[0], 24);
    EXPECT_EQ(g_MapSelectIndexTable[1].entries[10], 26);
    EXPECT_EQ(g_MapSelectIndexTable[6].entries[0], 59);
    EXPECT_EQ(g_MapSelectIndexTable[6].entries[23], 65);
    // A later row can still refer to a low index: row 6 gives 5 here, although its entry 23 gives
    // 65.
    EXPECT_EQ(g_MapSelectIndexTable[6].entries[5], 5);
    EXPECT_STREQ(g_MapFilenameTable[15], "m0335i");
    EXPECT_STREQ(g_MapFilenameTable[65], "m0421i");
}

}  // namespace
