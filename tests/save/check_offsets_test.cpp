// The record's two views laid out byte for byte as the block format places
// them, and a block built from a known game read back, field by field, by the
// independent reader tools/check_save.py: what the reader finds is what the
// game held, so the writer and the format agree without sharing code.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "check_fixture.h"
#include "text/scene_code.h"

namespace checkoffsetstest {
namespace {

using savecheck::Json;

// ---- The record's layout ----

struct FieldPlace {
    // `offset` and `size` are what the compiler produced; the `want_` pair is typed in by hand
    // from the block format. Deriving one from the other would make the comparison empty.
    const char* name;
    size_t offset;
    size_t size;
    size_t want_offset;
    size_t want_size;
};

// #member turns the path into the name shown on failure. offsetof is used on nested members and
// array elements here, and sizeof only inspects the type, so the global's contents do not matter.
#define PLACE(member, offset, size) \
    FieldPlace { #member, offsetof(SaveRuntimeState, member), sizeof(g_SaveRuntimeState.member), offset, size }

TEST(CheckRecordLayout, FlatViewFieldsSitWhereTheBlockFormatPutsThem) {
    const FieldPlace places[] = {
        PLACE(flat.windows, 0x000, 32),
        PLACE(flat.windows.metadata, 0x000, 32),
        PLACE(flat.windows.header.saveName, 0x000, 8),
        PLACE(flat.windows.header.playTimeMinutes, 0x008, 4),
        PLACE(flat.windows.header.gameTimeMinutes, 0x00C, 4),
        PLACE(flat.windows.header.ilkaName, 0x010, 13),
        PLACE(flat.windows.header.menuLayout, 0x01D, 1),
        PLACE(flat.windows.header.reserved1E, 0x01E, 1),
        PLACE(flat.windows.header.drawBaseY, 0x01F, 1),
        PLACE(flat.ilkaStats, 0x020, 60),
        PLACE(flat.playTimeClass, 0x05C, 2),
        PLACE(flat.currentMapNumber, 0x05E, 2),
        PLACE(flat.menuClampValue, 0x060, 2),
        PLACE(flat.reserved62, 0x062, 2),
        PLACE(flat.drawBlendColor, 0x064, 4),
        PLACE(flat.inventory, 0x068, 4196),
        PLACE(flat.categoryCounts, 0x10CC, 12),
        PLACE(flat.remainder, 0x10D8, 524),
        PLACE(flat.remainder.reserved10D8, 0x10D8, 492),
        PLACE(flat.remainder.cursorMetadata, 0x12C4, 32),
        PLACE(flat.remainder.cursorMetadata[1], 0x12D4, 16),
    };
    // EXPECT keeps the loop going, so one run lists every field that moved. A single inserted byte
    // usually shows up as a whole tail of shifted entries.
    for (const FieldPlace& p : places) {
        EXPECT_EQ(p.offset, p.want_offset) << p.name;
        EXPECT_EQ(p.size, p.want_size) << p.name;
    }
    // The last field starts at 0x10D8 and is 524 bytes long: 4312 + 524 = 4836, so the record ends
    // with it and has no padding behind.
    EXPECT_EQ(sizeof(SaveRuntimeState), 4836u);
}

TEST(CheckRecordLayout, PlayerViewFieldsSitWhereTheBlockFormatPutsThem) {
    // `ilka` and `runtime` both start at 0x020 and overlap. The parts still meet end to end: 0x020
    // + 4644 = 0x1244, where reserved1244 begins, and its 0x80 bytes lead to cursorMetadata at
    // 0x12C4.
    const FieldPlace places[] = {
        PLACE(windows, 0x000, 32),
        PLACE(player, 0x020, 4644),
        PLACE(player.ilka, 0x020, 172),
        PLACE(player.ilka.total_exp, 0x020, 4),
        PLACE(player.ilka.max_hp, 0x026, 2),
        PLACE(player.ilka.current_hp, 0x028, 2),
        PLACE(player.ilka.level, 0x02A, 1),
        PLACE(player.ilka.new_game_count, 0x02B, 1),
        PLACE(player.ilka.equipped_weapon_slot, 0x040, 1),
        PLACE(player.ilka.equipped_armor_slot, 0x042, 1),
        PLACE(player.ilka.menu_clamp_value, 0x060, 2),
        PLACE(player.ilka.blend_color, 0x064, 4),
        PLACE(player.ilka.inventory_items, 0x068, 100),
        PLACE(player.runtime.prefix, 0x020, 32),
        PLACE(player.runtime.inventory, 0x040, 4612),
        PLACE(player.runtime.inventory.slots, 0x068, 100),
        PLACE(player.runtime.inventory.equipment, 0x0CC, 128 * 32),
        PLACE(player.runtime.inventory.categoryCounts, 0x10CC, 12),
        PLACE(player.runtime.inventory.storage, 0x10D8, 200),
        PLACE(player.runtime.inventory.specialStorage, 0x11A0, 164),
        PLACE(reserved1244, 0x1244, 0x80),
        PLACE(cursorMetadata, 0x12C4, 32),
    };
    for (const FieldPlace& p : places) {
        EXPECT_EQ(p.offset, p.want_offset) << p.name;
        EXPECT_EQ(p.size, p.want_size) << p.name;
    }
}

#undef PLACE

TEST(CheckRecordLayout, BothViewsNameTheSameBytes) {
    // A value written through one view must be read back through the other;
    // a view that drifted by a byte reads something else.
    SaveRuntimeState s{};
    // Writes go through the player view and reads through the flat one. The struct starts zeroed,
    // so a view that is off by a byte reads zero or half a value instead of stale data that might
    // match.
    s.player.ilka.menu_clamp_value = 0x01A5;
    s.player.ilka.blend_color = 0x00123456u;
    s.player.runtime.inventory.categoryCounts[5] = 0xBEEF;
    s.player.runtime.inventory.storage[0] = 0x0123;
    s.cursorMetadata[1].text[15] = 0x77;
    s.windows.header.drawBaseY = -3;
    EXPECT_EQ(s.flat.menuClampValue, 0x01A5);
    EXPECT_EQ(s.flat.drawBlendColor, 0x00123456u);
    EXPECT_EQ(s.flat.categoryCounts[5], 0xBEEF);
    // storage[0] lies at 0x10D8, where the flat view has plain bytes. 0x0123 must appear as 0x23,
    // 0x01, low byte first, as in the block.
    EXPECT_EQ(s.flat.remainder.reserved10D8[0], 0x23);
    EXPECT_EQ(s.flat.remainder.reserved10D8[1], 0x01);
    EXPECT_EQ(s.flat.remainder.cursorMetadata[1].text[15], 0x77);
    // The same byte as in the line above: 0x12D4 + 15 and 0x10D8 + 523 are both 0x12E3, the
    // record's last byte.
    EXPECT_EQ(s.flat.remainder.bytes[523], 0x77);
    EXPECT_EQ(s.flat.windows.header.drawBaseY, -3);
    // ilkaStats begins at record offset 0x20, hence the subtraction. The weapon slot was never
    // written, so it must still be zero.
    EXPECT_EQ(s.flat.ilkaStats[0x40 - 0x20], 0);
    s.flat.ilkaStats[0x42 - 0x20] = 0xFF;  // the armour slot, seen from the flat view
    // The slot is a signed byte, so 0xFF reads as -1.
    EXPECT_EQ(s.player.ilka.equipped_armor_slot, -1);
}

// ---- A known game read back by the independent reader ----

struct KnownCase {
    const char* name;
    bool action_set;
    bool attributes_set;
    int32_t ex_title;     // the title style flag
    // Unsigned, so that a case can use values above the signed range, such as 0xFFFFFFF0.
    uint32_t play_timer;  // game timer 2's current value
    const char* scene;    // the scene's six-letter code
    int32_t map;          // its map number
};

class CheckKnownBlock : public ::testing::TestWithParam<KnownCase> {
protected:
    // saved_ is declared first, so it is built before pack_ and destroyed after it.
    savecheck::SavedGlobals saved_;
    savecheck::InstalledDemoPack pack_;
};

// Gives a JSON array of decimal numbers: the bytes 0x21, 0x22 become [33,34], and n = 0 gives [].
std::string Bytes(const uint8_t* b, size_t n) {
    std::string s = "[";
    for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(b[i]);
    return s + "]";
}

TEST_P(CheckKnownBlock, ReaderFindsEveryFieldTheGameHeld) {
    const KnownCase& c = GetParam();
    ASSERT_TRUE(pack_.ok());

    // The record: names, stats and windows the header build leaves alone.
    SaveRuntimeState& r = g_SaveRuntimeState;
    std::memset(&r, 0, sizeof r);
    // 0xFF ends a name. Three glyphs come before it here, so the reader is expected to list three
    // bytes.
    const uint8_t save_name[] = {0x21, 0x22, 0x23, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The longest case: twelve bytes with the terminator in the thirteenth and last place. The
    // 0xFB inside must come back as an ordinary byte.
    const uint8_t ilka_name[] = {0x30, 0xFB, 0x41, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0xFF};
    std::memcpy(r.flat.windows.header.saveName, save_name, sizeof save_name);
    std::memcpy(r.flat.windows.header.ilkaName, ilka_name, sizeof ilka_name);
    for (int i = 0; i < 60; ++i) r.flat.ilkaStats[i] = static_cast<uint8_t>(0x90 + i);
    r.flat.windows.header.drawBaseY = 11;  // the screen position lives in the record itself
    r.flat.reserved62 = 0x1234;
    const uint8_t item0[] = {0x40, 0x41, 0xFB, 0x42, 0xFF};
    std::memcpy(r.flat.remainder.cursorMetadata[0].text, item0, sizeof item0);
    // An empty second window, expected below as [].
    r.flat.remainder.cursorMetadata[1].text[0] = 0xFF;
    // Header fields with stale values the build must replace.
    r.flat.windows.header.playTimeMinutes = -1;
    r.flat.playTimeClass = 99;
    r.flat.currentMapNumber = 999;

    // The running game.
    g_GameTimers[0].current = 123456;
    // The cast keeps the bit pattern: 0xFFFFFFF0 is stored as -16, and the save must still treat
    // it as a large unsigned time.
    g_GameTimers[2].current = static_cast<int32_t>(c.play_timer);
    Draw_BlendColor(0x00123456u);
    g_MenuItemContextFlag = 0x1A5;
    MenuWidget_SetColumnLayoutMode(1);
    Menu_SetActionSubmenuSelection(2);
    // Steps of 11 make each record recognisable. The expected counts run from 1011 to 1066, so
    // category i comes from ammo record i + 1 and record 0, with 1000, must not appear.
    for (int i = 0; i < kAmmoRecords; ++i) g_InventoryItemWorkspace.ammo[i].ammo = static_cast<uint16_t>(1000 + 11 * i);
    for (int i = 0; i < kScriptVariableCount; ++i) g_ScriptVariableBank[i] = 2654435761u * static_cast<uint32_t>(i + 1);
    // Has to follow the loop, which fills this variable too.
    g_ScriptVariableBank[74] = 300;  // story day 2
    g_SceneDispatchToken = static_cast<int32_t>(Text_ParseBase32Id(c.scene));
    g_FieldMoveLock = 0x8000000Fu;
    g_GameStateBlock.flags = 0xFEDC2BAFu;
    uint8_t* game_state = reinterpret_cast<uint8_t*>(&g_GameState);
    // Bytes 4 to 14 receive 0x45 to 0x4F. The reader should find 4 to 11 as the eight state bytes
    // and 12, 13 and 14 as the two story days and the day flags.
    for (int i = 4; i <= 14; ++i) game_state[i] = static_cast<uint8_t>(0x41 + i);
    g_GeomScroll.position.tint.fadeMode = 0x42;
    for (int i = 0; i < 56; ++i) g_IlkaBattleState.words[i] = -1000003 * (i + 1);
    // Host addresses mean nothing in a file, so the block stores a fixed marker for a set pointer
    // and 0 for a null one. The four cases cover every combination of the two.
    g_IlkaBattleState.action = c.action_set ? &g_SavedBattleStateTail : nullptr;
    g_IlkaBattleState.attributes = c.attributes_set ? &g_BattleEquipStateBlock : nullptr;
    auto* weapon = reinterpret_cast<uint8_t*>(&g_SavedBattleStateTail);
    for (size_t i = 0; i < sizeof g_SavedBattleStateTail; ++i) weapon[i] = static_cast<uint8_t>(3 * i + 1);
    auto* armour = reinterpret_cast<uint8_t*>(&g_BattleEquipStateBlock);
    for (size_t i = 0; i < sizeof g_BattleEquipStateBlock; ++i) armour[i] = static_cast<uint8_t>(0xA0 + i);
    Save_SetTitleStyleFlag(c.ex_title);

    // The header build must come first: it replaces the stale header fields set above, and the
    // card build then writes the record out.
    Save_BuildHeader();
    ASSERT_EQ(Save_BuildCardFile(savecheck::kSlotAPath), 0);
    // The cursor stops just past the four CRC bytes.
    EXPECT_EQ(g_SaveIoCursor, g_MemCardFileBuffer + kSaveCrcOffset + 4);

    // What the reader must find, from the values set above (not from the record).
    Json j;
    j.Open().Key("valid").Bool(true).Key("size").Num(8192);
    j.Key("header").Open().Key("iconDisplay").Num(0x11).Key("blockCount").Num(1).Close();
    j.Key("record").Open();
    j.Key("saveName").Raw(Bytes(save_name, 3)).Key("saveNameTerminated").Bool(true);
    j.Key("ilkaName").Raw(Bytes(ilka_name, 12)).Key("ilkaNameTerminated").Bool(true);
    // Unsigned division, rounding down: 59 seconds give 0 minutes, 223559 give 3725, and
    // 0xFFFFFFF0 gives 71582788, where signed arithmetic would give 0.
    j.Key("playTimeMinutes").Num(static_cast<int32_t>(c.play_timer / 60));
    j.Key("gameTimeMinutes").Num(123456 / 60);
    // The shift binds before the OR: submenu selection 2 in the low bits and column layout 1 at
    // bit 2 make 2 | 4 = 6.
    j.Key("menuLayout").Num(Menu_GetActionSubmenuSelection() | 1 << 2);
    j.Key("reserved1E").Num(0).Key("drawBaseY").Num(11);
    j.Key("playTimeClass").Num(2).Key("currentMapNumber").Num(c.map);
    j.Key("menuClampValue").Num(0x1A5).Key("reserved62").Num(0x1234);
    j.Key("drawBlendColor").Num(0x00123456);
    const uint16_t counts[6] = {1011, 1022, 1033, 1044, 1055, 1066};
    j.Key("categoryCounts").List(counts, 6);
    j.Key("itemNameWindows").Raw("[" + Bytes(item0, 4) + ",[]]");
    j.Close();
    j.Key("tail").Open();
    j.Key("scriptVariables").List(g_ScriptVariableBank, kScriptVariableCount);
    j.Key("moveLock").Num(0x8000000F).Key("sceneCode").Num(Text_ParseBase32Id(c.scene));
    j.Key("fieldFlags").Num(0xFEDC2BAF);
    const uint8_t state_bytes[8] = {0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C};
    j.Key("gameStateBytes").List(state_bytes, 8);
    j.Key("currentStoryDay").Num(0x4D).Key("pendingStoryDay").Num(0x4E).Key("storyDayFlags").Num(0x4F);
    j.Key("fadeMode").Num(0x42);
    std::string words = "[";
    for (int i = 0; i < 56; ++i) {
        // Only words 0 to 26 without word 7 are stored, 26 in all. For the others the reader must
        // answer null, not a number.
        const bool saved = i != 7 && i <= 26;
        words += (i ? "," : "") + (saved ? std::to_string(-1000003 * (i + 1)) : std::string("null"));
    }
    j.Key("battleWords").Raw(words + "]");
    j.Key("actionMarker").Num(c.action_set ? 0x800B0CB0 : 0).Key("actionSet").Bool(c.action_set);
    j.Key("attributesMarker").Num(c.attributes_set ? 0x8009D1B0 : 0).Key("attributesSet").Bool(c.attributes_set);
    int32_t action_words[6];
    // Copied as raw bytes, so the words can be compared without relying on the struct's field
    // types.
    std::memcpy(action_words, &g_SavedBattleStateTail, sizeof action_words);
    j.Key("weaponAction").List(action_words, 6);
    j.Key("armour").Raw(Bytes(armour, 8));
    j.Close();
    // Nothing in this test puts mod data into the block, so the region has to be all zero.
    j.Key("modRegion").Open().Key("zero").Bool(true).Close();
    j.Close();

    std::string args = "--title A --header-built --icon";
    if (c.ex_title) args += " --ex";
    EXPECT_TRUE(savecheck::CheckBlock(g_MemCardFileBuffer, args, j.str()));
}

// The timers cover whole minutes with seconds left over, less than one minute, a value beyond the
// signed range and a very long game. The last case uses map 0, which has no location name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckKnownBlock,
    ::testing::Values(KnownCase{"both_pointers", true, true, 0, 3725u * 60u + 59u, "t0007a", 7},
                      KnownCase{"no_pointers_ex", false, false, 1, 59u, "m0431i", 431},
                      KnownCase{"action_only_big_timer", true, false, 0, 0xFFFFFFF0u, "a0015b", 15},
                      KnownCase{"attributes_only_no_location", false, true, 0, 360000u * 60u, "m0000i", 0}),
    [](const ::testing::TestParamInfo<KnownCase>& info) { return std::string(info.param.name); });

// ---- The reader refuses what the format forbids ----

struct Damage {
    const char* name;
    std::function<void(uint8_t*)> apply;
    bool fix_crc;       // recompute the CRC so that only the damage itself is wrong
    const char* error;  // the check the reader must name
};

void StoreCrc(uint8_t* block) {
    // The CRC runs over the whole block including its own field, so the field must be zero while
    // it is computed. Storing 32 bits also clears the high half, which the reader checks
    // separately.
    std::memset(block + kSaveCrcOffset, 0, 4);
    const uint32_t crc = Save_CalcCrc16(kSaveBlockSize, block);
    std::memcpy(block + kSaveCrcOffset, &crc, 4);
}

TEST(CheckReader, NamesTheCheckADamagedBlockFails) {
    savecheck::SavedGlobals saved;
    savecheck::InstalledDemoPack pack;
    ASSERT_TRUE(pack.ok());
    // Both pointers are set so that both markers in the good block are non-zero. With a null
    // pointer, clearing the top byte of the attributes marker would change nothing and that case
    // would prove nothing.
    g_IlkaBattleState.action = &g_SavedBattleStateTail;
    g_IlkaBattleState.attributes = &g_BattleEquipStateBlock;
    Save_BuildHeader();
    ASSERT_EQ(Save_BuildCardFile(savecheck::kSlotAPath), 0);
    uint8_t good[kSaveBlockSize];
    std::memcpy(good, g_MemCardFileBuffer, sizeof good);
    {
        // The control run: the undamaged block passes, so each failure below comes from its damage
        // alone.
        const testcmd::Outcome o = savecheck::RunChecker(good, sizeof good);
        EXPECT_TRUE(testcmd::Succeeded(o));
    }

    // In the title cases, 'x' stands behind a zero byte, where only padding may follow, and 0x82
    // 0x20 is a Shift-JIS lead byte with an invalid second byte. The action marker becomes
    // 0x800B0CB4, which is neither zero nor the accepted value.
    const Damage damages[] = {
        {"mod region byte", [](uint8_t* b) { b[kSaveModRegionOffset + 879] ^= 1; }, false, "crc"},
        {"record byte", [](uint8_t* b) { b[kSaveRecordOffset + 0x1000] ^= 0x80; }, false, "crc"},
        {"crc high half", [](uint8_t* b) { b[kSaveCrcOffset + 2] = 1; }, false, "crcHighHalf"},
        {"product code", [](uint8_t* b) { b[1] = 'D'; }, true, "productCode"},
        {"icon display", [](uint8_t* b) { b[2] = 0x12; }, true, "iconDisplay"},
        {"block count", [](uint8_t* b) { b[3] = 2; }, true, "blockCount"},
        {"reserved header", [](uint8_t* b) { b[0x5F] = 1; }, true, "reservedHeader"},
        {"title padding", [](uint8_t* b) { b[4 + 63] = 'x'; b[4 + 62] = 0; }, true, "titlePadding"},
        {"title not Shift-JIS", [](uint8_t* b) { std::memset(b + 4, 0, 64); b[4] = 0x82; b[5] = 0x20; }, true, "title"},
        {"action marker", [](uint8_t* b) { b[kSaveTailOffset + kSaveTailActionMarker] ^= 4; }, true, "actionMarker"},
        {"attributes marker", [](uint8_t* b) { b[kSaveTailOffset + kSaveTailAttributesMarker + 3] = 0; }, true,
         "attributesMarker"},
    };
    for (const Damage& d : damages) {
        uint8_t block[kSaveBlockSize];
        std::memcpy(block, good, sizeof block);
        d.apply(block);
        // The CRC is recomputed after the damage. Otherwise the reader would blame the CRC and the
        // check under test would never be named.
        if (d.fix_crc) StoreCrc(block);
        const testcmd::Outcome o = savecheck::RunChecker(block, sizeof block);
        EXPECT_EQ(o.status, 1) << d.name << "\n" << o.output;
        // The search includes the quotes and the space after the colon, so "crc" cannot match
        // "crcHighHalf". A change in how the tool prints its JSON breaks this test.
        EXPECT_NE(o.output.find(std::string("\"error\": \"") + d.error + "\""), std::string::npos)
            << d.name << "\n" << o.output;
    }
    // One byte short, 8191 instead of 8192: the contents are good, so only the length can be at
    // fault.
    const testcmd::Outcome short_file = savecheck::RunChecker(good, sizeof good - 1);
    EXPECT_EQ(short_file.status, 1) << short_file.output;
    EXPECT_NE(short_file.output.find("\"error\": \"size\""), std::string::npos) << short_file.output;
}

}  // namespace
}  // namespace checkoffsetstest
