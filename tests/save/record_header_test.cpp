// The new-game record and the save header: built from the running game before
// a save, applied back after a load.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "record_fixture.h"
#include "save/save.h"
#include "text/scene_code.h"

namespace {

using recordtest::RecordTest;
using recordtest::Text;
using recordtest::WindowText;

std::string DialogueName() {
    return std::string(reinterpret_cast<const char*>(g_TextboxNameGlyphs.letters), size_t(g_TextboxNameGlyphs.length));
}

TEST_F(RecordTest, NewGameRecordStartsFromZeroWithTheDefaultName) {
    SaveRuntimeState& r = g_SaveRuntimeState;
    std::memset(&r, 0xAB, sizeof r);
    for (GameTimerEntry& t : g_GameTimers) t.current = 12345;
    g_MenuWidgetColumnLayoutMode = 1;
    g_SaveMetadataWindowIndex = 0;
    Draw_BlendColor(0x112233);

    Save_InitMetadataState();

    // Header: name window 1 holds the default name in 8 bytes of 0xFF; all else zero.
    std::vector<uint8_t> header(32, 0);
    const std::vector<uint8_t> name = {'R', 'h', 'e', 'n', 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(name.begin(), name.end(), header.begin() + 0x10);
    header[0x1F] = 8;  // screen position
    // Both name windows, read as the header's 32 bytes.
    const uint8_t* windows = reinterpret_cast<const uint8_t*>(r.windows.metadata);
    static_assert(sizeof r.windows.metadata == 32);
    EXPECT_EQ(std::vector<uint8_t>(windows, windows + 32), header);
    EXPECT_EQ(r.flat.drawBlendColor, 0x404040u);
    EXPECT_EQ(uint16_t(r.player.runtime.inventory.specialStorage[0]), 515);
    // Bytes no new-game step writes stay zero.
    EXPECT_EQ(std::vector<uint8_t>(r.reserved1244, r.reserved1244 + sizeof r.reserved1244),
              std::vector<uint8_t>(sizeof r.reserved1244, 0));
    EXPECT_EQ(r.flat.playTimeClass, 0);
    EXPECT_EQ(r.flat.categoryCounts[0], 0);
    // Both item-name windows empty, the rest of them zero.
    for (const SaveMetadataWindow& w : r.cursorMetadata) {
        std::vector<uint8_t> empty(16, 0);
        empty[0] = 0xFF;
        EXPECT_EQ(std::vector<uint8_t>(w.text, w.text + 16), empty);
    }

    EXPECT_EQ(g_SaveMetadataWindowIndex, 1);
    EXPECT_EQ(g_SaveMetadataCursor, r.windows.header.ilkaName);
    EXPECT_EQ(g_SaveMetadataWindowLength, 8);
    EXPECT_EQ(g_SaveMetadataSourceRecord, nullptr);
    EXPECT_EQ(DialogueName(), "Rhen");
    EXPECT_EQ(Draw_GetBlendColor(), 0x404040u);
    for (const GameTimerEntry& t : g_GameTimers) EXPECT_EQ(t.current, 0);
    EXPECT_EQ(Draw_GetBaseY(), 8);
    EXPECT_EQ(MenuWidget_GetColumnLayoutMode(), 0);
}

// The running values go into the header and come back out of it.
TEST_F(RecordTest, HeaderBuildAndRestoreCarryTheRunningSettings) {
    SaveRuntimeState& r = g_SaveRuntimeState;
    for (int i = 0; i < kAmmoRecords; ++i) g_InventoryItemWorkspace.ammo[i].ammo = uint16_t(100 + i);
    Draw_BlendColor(0x00A1B2C3);
    g_MenuItemContextFlag = 0x155;
    g_GameTimers[2].current = 3600 * 60 + 59;  // whole seconds are kept
    g_GameTimers[0].current = 125 * 60;
    g_GameTimers[1].current = 777;
    r.windows.header.drawBaseY = 5;
    r.windows.header.reserved1E = 0x77;
    g_MenuWidgetColumnLayoutMode = 1;
    g_ScriptVariableBank[74] = 600;
    g_SceneDispatchToken = int32_t(SCENE_CODE_NEW_GAME);

    Save_BuildHeader();

    const SaveRuntimeFlat& f = r.flat;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.categoryCounts[i], 101 + i) << "record " << i + 1;
    EXPECT_EQ(f.drawBlendColor, 0x00A1B2C3u);
    EXPECT_EQ(f.menuClampValue, 0x155);
    EXPECT_EQ(f.windows.header.playTimeMinutes, 3600);
    EXPECT_EQ(f.windows.header.gameTimeMinutes, 125);
    EXPECT_EQ(f.windows.header.drawBaseY, 5);
    EXPECT_EQ(f.windows.header.reserved1E, 0);
    // The action-submenu selection is a stand-in's 0 until the configuration
    // screen is written; the column layout mode is bit 2.
    EXPECT_EQ(f.windows.header.menuLayout, (Menu_GetActionSubmenuSelection() & 3) | 4);
    EXPECT_EQ(f.playTimeClass, 5);
    EXPECT_EQ(f.currentMapNumber, 431);

    // A different running game, then the loaded header applied.
    for (int i = 0; i < kAmmoRecords; ++i) g_InventoryItemWorkspace.ammo[i].ammo = 0;
    Draw_BlendColor(0);
    for (GameTimerEntry& t : g_GameTimers) t.current = 0;
    g_MenuWidgetColumnLayoutMode = 0;

    Save_RestoreHeader();

    EXPECT_EQ(g_InventoryItemWorkspace.ammo[0].ammo, 0) << "record 0 is not saved";
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(g_InventoryItemWorkspace.ammo[i].ammo, 100 + i) << "record " << i;
    for (int i = 7; i < kAmmoRecords; ++i) EXPECT_EQ(g_InventoryItemWorkspace.ammo[i].ammo, 0) << "record " << i;
    EXPECT_EQ(Draw_GetBlendColor(), 0x00A1B2C3u);
    EXPECT_EQ(g_GameTimers[2].current, 3600 * 60);
    EXPECT_EQ(g_GameTimers[0].current, 125 * 60);
    EXPECT_EQ(g_GameTimers[1].current, 0) << "only timers 0 and 2 are saved";
    EXPECT_EQ(MenuWidget_GetColumnLayoutMode(), 1);
}

// Play times are divided as unsigned numbers: a timer past 2^31 frames
// does not turn into a negative time.
TEST_F(RecordTest, PlayTimesDivideUnsigned) {
    struct Case {
        int32_t frames, seconds;
    } const cases[] = {{0, 0}, {59, 0}, {60, 1}, {-1, int32_t(0xFFFFFFFFu / 60)}, {INT32_MIN, int32_t(0x80000000u / 60)}};
    for (const Case& c : cases) {
        g_GameTimers[2].current = c.frames;
        g_GameTimers[0].current = c.frames;
        Save_BuildHeader();
        EXPECT_EQ(g_SaveRuntimeState.windows.header.playTimeMinutes, c.seconds) << c.frames;
        EXPECT_EQ(g_SaveRuntimeState.windows.header.gameTimeMinutes, c.seconds) << c.frames;
    }
}

TEST_F(RecordTest, ColumnLayoutModeComesFromBitTwoOfTheLayoutByte) {
    struct Case {
        uint8_t layout;
        int32_t mode;
    } const cases[] = {{0x00, 0}, {0x04, 1}, {0x03, 0}, {0xFB, 0}, {0xFF, 1}, {0x0C, 1}};
    for (const Case& c : cases) {
        g_MenuWidgetColumnLayoutMode = 7;
        g_SaveRuntimeState.windows.header.menuLayout = c.layout;
        Save_RestoreHeader();
        EXPECT_EQ(MenuWidget_GetColumnLayoutMode(), c.mode) << int(c.layout);
    }
}

// The active header window becomes the dialogue name; a loaded window that
// does not end within its room gives only the letters inside it.
TEST_F(RecordTest, RestoredDialogueNameStopsAtTheWindowsRoom) {
    struct Case {
        const char* what;
        int32_t index;
        std::vector<uint8_t> window;  // written from the window's start
        std::string name;
    } const cases[] = {
        {"ended name, window 0", 0, Text("Ash"), "Ash"},
        {"ended name, window 1", 1, Text("Rhen"), "Rhen"},
        {"window 0 full, no end", 0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGH"},
        {"window 1 full, no end", 1, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'}, "abcdefghijklm"},
        {"two-byte code cut by the room", 0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0xFA}, "ABCDEFG"},
        {"two-byte code inside", 1, {'A', 0xFB, 0x21, 'B', 0xFF}, "A\xFB!B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveRuntimeState& r = g_SaveRuntimeState;
        std::memset(&r, 'Z', 32);  // what follows a window is letters too
        g_SaveMetadataWindowIndex = c.index;
        std::memcpy(r.windows.metadata[c.index].text, c.window.data(), c.window.size());
        Save_RestoreHeader();
        EXPECT_EQ(DialogueName(), c.name);
    }
}

}  // namespace
