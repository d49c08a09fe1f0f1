// Lookups into the resident data pack (game texts, glyphs, item base records,
// the player's level tables, spells, location names, the save icon) and into
// the two menu layout tables copied from the console executable.
//
// The pack comes from the disc, so nothing in it is trusted: when it is loaded
// `ResidentPack_Validate` checks every table once, a table that fails reads as
// empty, and every accessor bounds its index (null or 0 outside).
#pragma once

#include <cstdint>

#include "asset/resident.h"
#include "cdrom/game_image.h"
#include "draw/text_types.h"

struct ItemDataRecord;

// One row of the level table (meanings belong to the player's battle stats).
struct IlkaLevelStats {
    uint16_t hp;
    uint16_t offense;
    uint16_t defense;
    uint8_t battleStat22;
    uint8_t inventoryCapacity;
    int32_t battleMaxAtk;
    int32_t battleAtbRate;
    int32_t battleAtbStep;
    uint16_t statusStep3C;
    uint16_t statusStep3E;
};
static_assert(sizeof(IlkaLevelStats) == 24);

// One energy power of the spell table.
struct VorlaneSpellEntry {
    uint16_t unlockKey;
    uint16_t cost;
};
static_assert(sizeof(VorlaneSpellEntry) == 4);

// Layout constants of the pack's tables.
inline constexpr int32_t kResidentTextTables = 5;          // text-area bytes 0, 4, 8, 12, 16
inline constexpr int32_t kItemDataRecordBytes = 32;
inline constexpr int32_t kStatGrowthCategories = 7;
inline constexpr int32_t kStatGrowthThresholds = 128;     // s32 each, per category
inline constexpr int32_t kIlkaLevelRows = 99;             // levels 0..98
inline constexpr int32_t kVorlaneSpellCount = 20;
inline constexpr int32_t kNoLocationMapLocation = 15;     // the location of a negative map
inline constexpr int32_t kMapLocationTextBase = 127;      // misc text of location n: n + 127

// The directory's twelve tables, in directory order.
enum ResidentTable : int32_t {
    RESIDENT_RESERVED = 0,
    RESIDENT_TEXT,
    RESIDENT_GLYPH_DESCRIPTORS,
    RESIDENT_ITEM_BASE_DATA,
    RESIDENT_STAT_GROWTH,
    RESIDENT_LEVEL_STATS,
    RESIDENT_LEVEL_EXP,
    RESIDENT_SAVE_ICON,
    RESIDENT_VORLANE_SPELLS,
    RESIDENT_MAP_LOCATION_IDS,
    RESIDENT_GLYPH_METRICS,
    RESIDENT_LOCATION_NAMES,
    RESIDENT_TABLE_COUNT,
};

// Checks g_ResidentDataPack (called by the loader after the pack is read):
// each table that fails is refused (reads as empty) with one warning. Returns
// the number of refused tables (0 for a sound pack).
int32_t ResidentPack_Validate();
// Marks every table refused, as before the pack is loaded.
void ResidentPack_Reset();
// 1 when table `table` passed the last validation.
int32_t ResidentPack_TableValid(int32_t table);
// Byte size of a table that passed (from its offset to the next table's), 0
// for a refused one.
int32_t ResidentPack_TableBytes(int32_t table);

// Entry `index` of the text area's first table; no hook. Null outside.
const uint8_t* Text_LookupTable0(int32_t index);
// System text `index` (hooked, table 4). Null outside.
const uint8_t* Text_LookupTable4(int32_t index);
// Item name `index` (hooked, table 8). Null outside.
const uint8_t* Text_LookupTable8(int32_t index);
// Description `index` (hooked, table 12). Null outside.
const uint8_t* Text_LookupTableC(int32_t index);
// Miscellaneous text `index` (hooked, table 16). Null outside.
const uint8_t* Text_LookupTable10(int32_t index);
// Text `index` of table 4 or 8 (kind 4 or 8) as a name the player may edit
// (hooked with persistent 1); null for any other kind.
const uint8_t* Text_LookupEditableName(int32_t kind, int32_t index);
// Miscellaneous text (location + 127) of the map's location; null when the
// map has none.
const uint8_t* Text_LookupMapLocationText(int32_t map);
// The map's location name (a negative map means location 15); null for
// location 0 or a name past the list.
const uint8_t* Text_GetMapLocationName(int32_t map);
// Variant g_SaveMetadataWindowIndex of a message held by the caller: texts +
// stride * variant; variants other than 0 go through the hook (table 20).
const uint8_t* Text_LookupBattleMessage(int32_t index, const uint8_t* texts, int32_t stride);
// 1 when `text` is not null and is the text a mod substituted in the last
// hooked lookup.
int32_t Text_IsLookupReplacement(const void* text);
// The save icon's image data; null when the table was refused.
const uint8_t* Text_GetSaveIconData();

// Glyph descriptor `index`; null outside the table.
const DrawGlyphDescriptor* Draw_LookupGlyphDescriptor(int32_t index);
// Metrics byte of menu-font glyph `glyph` (width high nibble, inset low
// nibble); 0 outside the table.
uint8_t Draw_LookupGlyphMetrics(int32_t glyph);
// The menu glyph metrics in place, for a mod that widens the font and puts the
// bytes back later: the table and its byte count, or null (count 0) when the
// pack has none.
uint8_t* Draw_GlyphMetricsTable(int32_t* count);

// ItemDataRecord* Item_LookupBaseData(int32_t index) is declared in
// battle/battle.h and defined with these accessors: null outside the table.

// The 128 thresholds of growth category 0..6; null outside.
const int32_t* Ilka_GetStatGrowthTable(int32_t category);
// Level row, the level clamped to 0..98; null when the table was refused.
const IlkaLevelStats* Ilka_LookupLevelStats(int32_t level);
// The EXP table (s32 per level); null when refused.
const int32_t* Ilka_GetLevelExpTable();
// Number of entries of the EXP table (0 when refused).
int32_t Ilka_GetLevelExpCount();
// The 20 energy-power entries; null when refused.
const VorlaneSpellEntry* Ilka_GetVorlaneSpellUnlockTable();

// Menu layout entry `index`; null for a negative index or 65 and above.
MenuWidgetGridDescriptor* MenuWidget_LookupGridDescriptor(int32_t index);
MenuWidgetSimpleDescriptor* MenuWidget_LookupSimpleDescriptor(int32_t index);

// The text variant in use (0 or 1); kept by the save record.
extern int32_t g_SaveMetadataWindowIndex;
