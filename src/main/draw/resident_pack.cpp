#include "draw/resident_pack.h"

#include <cstring>

#include "battle/battle.h"
#include "host/vn_hooks.h"
#include "lumo/log.h"

namespace {

constexpr int32_t kPackBytes = int32_t(kResidentDataPackBytes);
constexpr int32_t kDirectoryBytes = int32_t(sizeof(ResidentTableDirectory));
constexpr uint8_t kTextEnd = 0xFF;
constexpr int32_t kTextHeaderBytes = 4 * kResidentTextTables;
constexpr int32_t kSaveIconBytes = 192;  // palette at 20..51, 16 x 16 four-bit icon at 64..191
constexpr uint32_t kBattleMessageTable = 20;

const char* const kTableNames[RESIDENT_TABLE_COUNT] = {
    "reserved",    "text",      "glyphDescriptors", "itemBaseData",   "statGrowth",   "levelStats",
    "levelExp",    "saveIcon",  "vorlaneSpells",    "mapLocationIds", "glyphMetrics", "locationNames",
};

// The smallest size each table's readers index into without a bound of their
// own (tables read by a bounded index may be any size).
constexpr int32_t kMinTableBytes[RESIDENT_TABLE_COUNT] = {
    0,
    kTextHeaderBytes,
    0,
    0,
    kStatGrowthCategories * kStatGrowthThresholds * 4,
    kIlkaLevelRows * int32_t(sizeof(IlkaLevelStats)),
    kIlkaLevelRows * 4,
    kSaveIconBytes,
    kVorlaneSpellCount * int32_t(sizeof(VorlaneSpellEntry)),
    0,
    0,
    0,
};

// What the last validation accepted: each table's span, and each text table's
// place and count. Everything starts refused, so the accessors answer null
// until a pack has been checked.
struct Span {
    int32_t at = 0;
    int32_t bytes = 0;
    bool valid = false;
};
Span s_tables[RESIDENT_TABLE_COUNT];
struct TextTable {
    int32_t at = 0;  // pack offset of the table's count
    int32_t count = 0;
};
TextTable s_texts[kResidentTextTables];
int32_t s_refusedTexts;

const void* s_TextLookupReplacement;

uint8_t* Pack() { return reinterpret_cast<uint8_t*>(&g_ResidentDataPack); }

int32_t Le32(int32_t at) {
    int32_t v;
    std::memcpy(&v, Pack() + at, 4);
    return v;
}
int32_t Le16s(int32_t at) {
    int16_t v;
    std::memcpy(&v, Pack() + at, 2);
    return v;
}
int32_t Le16u(int32_t at) {
    uint16_t v;
    std::memcpy(&v, Pack() + at, 2);
    return v;
}

// The directory's spans: table i runs from its offset to the next table's
// (the last to the pack's end). The reserved table is read by nothing, so it
// may sit anywhere before the text area (the directory included).
void CheckDirectory() {
    int32_t offsets[RESIDENT_TABLE_COUNT];
    std::memcpy(offsets, &g_ResidentDataPack.directory, sizeof offsets);
    for (int32_t i = 0; i < RESIDENT_TABLE_COUNT; ++i) {
        const int32_t at = offsets[i];
        const int32_t end = i + 1 < RESIDENT_TABLE_COUNT ? offsets[i + 1] : kPackBytes;
        const int32_t lowest = i == RESIDENT_RESERVED ? 0 : kDirectoryBytes;
        Span& s = s_tables[i];
        s.valid = at >= lowest && at <= kPackBytes && end >= at && end <= kPackBytes &&
                  end - at >= kMinTableBytes[i];
        s.at = s.valid ? at : 0;
        s.bytes = s.valid ? end - at : 0;
    }
}

// Text table k: its count and offsets inside the text area, and every text it
// names ended by 0xFF inside the area. `next_end[i]` is the area position of
// the first 0xFF at or after i (the area's size when none).
bool CheckTextTable(int32_t k, const int32_t* next_end) {
    const Span& area = s_tables[RESIDENT_TEXT];
    const int32_t rel = Le32(area.at + 4 * k);
    if (rel < 0 || rel > area.bytes - 2) return false;
    const int32_t count = Le16u(area.at + rel);
    if (int64_t(rel) + 2 + int64_t(count) * 2 > area.bytes) return false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t text = rel + Le16s(area.at + rel + 2 + 2 * i);
        if (text < 0 || text >= area.bytes || next_end[text] >= area.bytes) return false;
    }
    s_texts[k] = {area.at + rel, count};
    return true;
}

void CheckTexts() {
    for (TextTable& t : s_texts) t = {};
    s_refusedTexts = 0;
    const Span& area = s_tables[RESIDENT_TEXT];
    if (!area.valid) return;
    static int32_t next_end[kResidentDataPackBytes + 1];
    next_end[area.bytes] = area.bytes;
    for (int32_t i = area.bytes - 1; i >= 0; --i) next_end[i] = Pack()[area.at + i] == kTextEnd ? i : next_end[i + 1];
    for (int32_t k = 0; k < kResidentTextTables; ++k) {
        if (CheckTextTable(k, next_end)) continue;
        LUMO_LOGW("resident pack: text table %d refused", int(4 * k));
        ++s_refusedTexts;
    }
}

// The names end inside their table: a zero at its last byte stops every scan.
void CheckLocationNames() {
    Span& s = s_tables[RESIDENT_LOCATION_NAMES];
    if (s.valid && s.bytes > 0 && Pack()[s.at + s.bytes - 1] != 0) s = {};
}

// Entry `index` of text table k, or null.
const uint8_t* TextEntry(int32_t k, int32_t index) {
    const TextTable& t = s_texts[k];
    if (index < 0 || index >= t.count) return nullptr;
    return Pack() + t.at + Le16s(t.at + 2 + 2 * index);
}

// The hooked lookup: null outside the table (no hook, mark kept); otherwise
// a mod may substitute the text, and the mark records whether it did.
const uint8_t* HookedLookup(int32_t k, uint32_t table, int32_t index, int32_t persistent) {
    const uint8_t* text = TextEntry(k, index);
    if (!text) return nullptr;
    void* local = const_cast<uint8_t*>(text);
    VnHookTextLookup payload{table, uint32_t(index), &local, persistent};
    vn_hook_dispatch(VN_HOOK_TEXT_LOOKUP, &payload);
    s_TextLookupReplacement = local != text ? local : nullptr;
    return static_cast<const uint8_t*>(local);
}

// Pointer to record `index` of `size` bytes at `index` of a table, or null.
uint8_t* Entry(int32_t table, int32_t index, int32_t size) {
    const Span& s = s_tables[table];
    if (!s.valid || index < 0 || index >= s.bytes / size) return nullptr;
    return Pack() + s.at + index * size;
}

// The map's location number: -1 when the map is outside the table.
int32_t MapLocation(int32_t map) {
    const uint8_t* id = Entry(RESIDENT_MAP_LOCATION_IDS, map, 1);
    return id ? *id : -1;
}

}  // namespace

int32_t ResidentPack_Validate() {
    CheckDirectory();
    CheckTexts();
    CheckLocationNames();
    int32_t refused = 0;
    for (int32_t i = 0; i < RESIDENT_TABLE_COUNT; ++i) {
        if (s_tables[i].valid) continue;
        LUMO_LOGW("resident pack: table %s refused", kTableNames[i]);
        ++refused;
    }
    return refused + s_refusedTexts;
}

void ResidentPack_Reset() {
    for (Span& s : s_tables) s = {};
    for (TextTable& t : s_texts) t = {};
    s_refusedTexts = 0;
    s_TextLookupReplacement = nullptr;
}

int32_t ResidentPack_TableValid(int32_t table) {
    return table >= 0 && table < RESIDENT_TABLE_COUNT && s_tables[table].valid ? 1 : 0;
}

int32_t ResidentPack_TableBytes(int32_t table) {
    return ResidentPack_TableValid(table) ? s_tables[table].bytes : 0;
}

const uint8_t* Text_LookupTable0(int32_t index) { return TextEntry(0, index); }
const uint8_t* Text_LookupTable4(int32_t index) { return HookedLookup(1, 4, index, 0); }
const uint8_t* Text_LookupTable8(int32_t index) { return HookedLookup(2, 8, index, 0); }
const uint8_t* Text_LookupTableC(int32_t index) { return HookedLookup(3, 12, index, 0); }
const uint8_t* Text_LookupTable10(int32_t index) { return HookedLookup(4, 16, index, 0); }

const uint8_t* Text_LookupEditableName(int32_t kind, int32_t index) {
    if (kind != 4 && kind != 8) return nullptr;
    return HookedLookup(kind / 4, uint32_t(kind), index, 1);
}

const uint8_t* Text_LookupMapLocationText(int32_t map) {
    const int32_t location = MapLocation(map);
    if (location <= 0) return nullptr;
    return Text_LookupTable10(location + kMapLocationTextBase);
}

const uint8_t* Text_GetMapLocationName(int32_t map) {
    const int32_t location = map < 0 ? kNoLocationMapLocation : MapLocation(map);
    if (location <= 0) return nullptr;
    const Span& s = s_tables[RESIDENT_LOCATION_NAMES];
    if (!s.valid) return nullptr;
    const uint8_t* names = Pack() + s.at;
    int32_t zeros = 0;
    for (int32_t i = 0; i < s.bytes; ++i) {
        if (names[i] != 0) continue;
        // The table ends with a zero, so the name after it is empty at worst;
        // past that last zero there is no name.
        if (++zeros == location) return i + 1 < s.bytes ? names + i + 1 : nullptr;
    }
    return nullptr;
}

const uint8_t* Text_LookupBattleMessage(int32_t index, const uint8_t* texts, int32_t stride) {
    if (!texts) return nullptr;
    const int32_t variant = g_SaveMetadataWindowIndex;
    const uint8_t* text = texts + int64_t(stride) * variant;
    if (variant == 0) return text;
    void* local = const_cast<uint8_t*>(text);
    VnHookTextLookup payload{kBattleMessageTable, uint32_t(index), &local, 0};
    vn_hook_dispatch(VN_HOOK_TEXT_LOOKUP, &payload);
    return static_cast<const uint8_t*>(local);
}

int32_t Text_IsLookupReplacement(const void* text) {
    return text && text == s_TextLookupReplacement ? 1 : 0;
}

const uint8_t* Text_GetSaveIconData() { return Entry(RESIDENT_SAVE_ICON, 0, 1); }

const DrawGlyphDescriptor* Draw_LookupGlyphDescriptor(int32_t index) {
    return reinterpret_cast<const DrawGlyphDescriptor*>(
        Entry(RESIDENT_GLYPH_DESCRIPTORS, index, int32_t(sizeof(DrawGlyphDescriptor))));
}

uint8_t Draw_LookupGlyphMetrics(int32_t glyph) {
    const uint8_t* m = Entry(RESIDENT_GLYPH_METRICS, glyph, 1);
    return m ? *m : 0;
}

uint8_t* Draw_GlyphMetricsTable(int32_t* count) {
    const Span& s = s_tables[RESIDENT_GLYPH_METRICS];
    if (count) *count = s.valid ? s.bytes : 0;
    return s.valid && s.bytes > 0 ? Pack() + s.at : nullptr;
}

ItemDataRecord* Item_LookupBaseData(int32_t index) {
    return reinterpret_cast<ItemDataRecord*>(Entry(RESIDENT_ITEM_BASE_DATA, index, kItemDataRecordBytes));
}

const int32_t* Ilka_GetStatGrowthTable(int32_t category) {
    if (category < 0 || category >= kStatGrowthCategories) return nullptr;
    return reinterpret_cast<const int32_t*>(Entry(RESIDENT_STAT_GROWTH, category, kStatGrowthThresholds * 4));
}

const IlkaLevelStats* Ilka_LookupLevelStats(int32_t level) {
    const int32_t row = level < 0 ? 0 : level >= kIlkaLevelRows ? kIlkaLevelRows - 1 : level;
    return reinterpret_cast<const IlkaLevelStats*>(Entry(RESIDENT_LEVEL_STATS, row, int32_t(sizeof(IlkaLevelStats))));
}

const int32_t* Ilka_GetLevelExpTable() { return reinterpret_cast<const int32_t*>(Entry(RESIDENT_LEVEL_EXP, 0, 4)); }

int32_t Ilka_GetLevelExpCount() { return ResidentPack_TableBytes(RESIDENT_LEVEL_EXP) / 4; }

const VorlaneSpellEntry* Ilka_GetVorlaneSpellUnlockTable() {
    return reinterpret_cast<const VorlaneSpellEntry*>(
        Entry(RESIDENT_VORLANE_SPELLS, 0, int32_t(sizeof(VorlaneSpellEntry))));
}

MenuWidgetGridDescriptor* MenuWidget_LookupGridDescriptor(int32_t index) {
    return index >= 0 && index < kMenuWidgetDescriptorCount ? &g_MenuWidgetGridDescriptors[index] : nullptr;
}

MenuWidgetSimpleDescriptor* MenuWidget_LookupSimpleDescriptor(int32_t index) {
    return index >= 0 && index < kMenuWidgetDescriptorCount ? &g_MenuWidgetSimpleDescriptors[index] : nullptr;
}
