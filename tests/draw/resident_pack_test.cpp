// The resident pack's accessors on a small pack built here, the check made
// when the pack is loaded (each broken directory field and text table is
// refused on its own), and random damage that must never lead a reader
// outside the pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "draw/resident_pack.h"
#include "log_fake.h"
#include "mods_fake.h"

namespace {

// The bounds are those of the whole g_ResidentDataPack object, not of the bytes installed in it,
// so the zeros behind a short test pack count as inside.
const uint8_t* PackBegin() { return reinterpret_cast<const uint8_t*>(&g_ResidentDataPack); }
const uint8_t* PackEnd() { return PackBegin() + sizeof g_ResidentDataPack; }

// Game text of entry i of table k: a few letters, never the end mark.
std::string TextOf(int k, int i) { return "T" + std::to_string(k) + "." + std::to_string(i); }

// The text at p up to its end mark (which must lie inside the pack).
std::string Read(const uint8_t* p) {
    // The scan stops at the pack's end, so a missing end mark shows up as a failed expectation and
    // not as a read beyond the object.
    std::string s;
    for (; p < PackEnd() && *p != 0xFF; ++p) s += char(*p);
    EXPECT_LT(p, PackEnd()) << "text runs past the pack";
    return s;
}

// Text table counts: table 16 reaches past location 3's text (127 + 3).
constexpr int kTextCounts[kResidentTextTables] = {1, 2, 3, 1, 131};
constexpr int kItems = 4;
constexpr int kGlyphs = 3;
// Map -> location: maps 1 to 3 have locations, 4 none, 5 a location with
// neither a name nor a text.
const std::vector<uint8_t> kMapLocations = {0, 1, 2, 3, 0, 200};
constexpr int kLocationNames = 16;
// Location 0 has an empty name, so the names table begins with a lone zero byte.
std::string NameOf(int n) { return n == 0 ? "" : "N" + std::to_string(n); }

// Keeps the sound offsets next to the bytes. A test that damages bytes can still find each table
// through these, since the copies here do not change with them.
struct Layout {
    std::vector<uint8_t> bytes;
    int32_t offsets[RESIDENT_TABLE_COUNT];
    int32_t text_tables[kResidentTextTables];  // text-area offsets
};

// Appends the value's bytes as they lie in memory, without alignment padding between values, so a
// table may start at an odd offset.
template <typename T>
void Put(std::vector<uint8_t>& v, T value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    v.insert(v.end(), p, p + sizeof value);
}

// A sound pack: every table just big enough, in directory order.
Layout BuildPack() {
    Layout l{};
    std::vector<uint8_t> tables[RESIDENT_TABLE_COUNT];
    std::vector<uint8_t>& text = tables[RESIDENT_TEXT];
    // The text area opens with one 4-byte offset per text table, counted from the area's start.
    // With five tables the first one begins at 20.
    text.resize(4 * kResidentTextTables);
    for (int k = 0; k < kResidentTextTables; ++k) {
        const int32_t at = int32_t(text.size());
        l.text_tables[k] = at;
        // The slot is addressed by index on each pass because the Put calls grow the vector and
        // may move its storage.
        std::memcpy(&text[4 * size_t(k)], &at, 4);
        std::vector<uint8_t> body;
        Put(text, uint16_t(kTextCounts[k]));
        // A table is a 16-bit count, one 16-bit offset per text, then the texts; the offsets count
        // from the table's own start. For table 4 with two texts, head is 2 + 2 * 2 = 6, so "T4.0"
        // lies at 6 and, after its four letters and end mark, "T4.1" at 11.
        const int head = 2 + 2 * kTextCounts[k];
        for (int i = 0; i < kTextCounts[k]; ++i) {
            // The offset is taken before this text joins body, so it points at the text's first
            // letter.
            Put(text, int16_t(head + body.size()));
            const std::string s = TextOf(4 * k, i);
            body.insert(body.end(), s.begin(), s.end());
            body.push_back(0xFF);
        }
        text.insert(text.end(), body.begin(), body.end());
    }
    for (int g = 0; g < kGlyphs; ++g)
        Put(tables[RESIDENT_GLYPH_DESCRIPTORS], DrawGlyphDescriptor{uint8_t(g), uint8_t(2 * g), uint16_t(100 + g), 8, 9, 0, 0});
    for (int i = 0; i < kItems * kItemDataRecordBytes; ++i) tables[RESIDENT_ITEM_BASE_DATA].push_back(uint8_t(i));
    // Category and threshold can both be read back from a value: entry 127 of category 3 is 3127,
    // so a wrong row or column shows.
    for (int c = 0; c < kStatGrowthCategories; ++c)
        for (int t = 0; t < kStatGrowthThresholds; ++t) Put(tables[RESIDENT_STAT_GROWTH], int32_t(c * 1000 + t));
    // hp and battleMaxAtk carry the row number with opposite signs, so a lookup that lands on the
    // wrong row, or reads a field at the wrong place, gives a visibly wrong value.
    for (int n = 0; n < kIlkaLevelRows; ++n) {
        IlkaLevelStats row{};
        row.hp = uint16_t(n);
        row.battleMaxAtk = -n;
        Put(tables[RESIDENT_LEVEL_STATS], row);
        Put(tables[RESIDENT_LEVEL_EXP], int32_t(n * 10));
    }
    // Counting from 1 keeps every icon byte non-zero, so the icon cannot be mistaken for the zeros
    // of a cleared pack; the last byte is 192.
    for (int i = 0; i < 192; ++i) tables[RESIDENT_SAVE_ICON].push_back(uint8_t(i + 1));
    for (int s = 0; s < kVorlaneSpellCount; ++s) Put(tables[RESIDENT_VORLANE_SPELLS], VorlaneSpellEntry{uint16_t(s), uint16_t(s + 50)});
    tables[RESIDENT_MAP_LOCATION_IDS] = kMapLocations;
    tables[RESIDENT_GLYPH_METRICS] = {0x81, 0x92, 0xA3, 0xB4, 0xC5};
    // Names have no offsets, only a terminating zero each, so name n is found by passing over n
    // zeros.
    for (int n = 0; n < kLocationNames; ++n) {
        const std::string s = NameOf(n);
        tables[RESIDENT_LOCATION_NAMES].insert(tables[RESIDENT_LOCATION_NAMES].end(), s.begin(), s.end());
        tables[RESIDENT_LOCATION_NAMES].push_back(0);
    }
    // Room for the directory is made first, so the offsets written into it count from the pack's
    // start and the first table follows it directly.
    l.bytes.resize(sizeof(ResidentTableDirectory));
    for (int t = 0; t < RESIDENT_TABLE_COUNT; ++t) {
        // The offset is recorded before the table's bytes are added. A table left empty, such as
        // RESIDENT_RESERVED, therefore has the same offset as the table after it.
        l.offsets[t] = int32_t(l.bytes.size());
        std::memcpy(&l.bytes[4 * size_t(t)], &l.offsets[t], 4);
        l.bytes.insert(l.bytes.end(), tables[t].begin(), tables[t].end());
    }
    return l;
}

// Clearing the whole object first removes the previous pack and leaves zeros behind the new one;
// the lookup of location 200's name depends on those zeros. The bytes must not be longer than
// g_ResidentDataPack.
void Install(const std::vector<uint8_t>& bytes) {
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    std::memcpy(&g_ResidentDataPack, bytes.data(), bytes.size());
}

// Counts the log lines that begin with "W "; rfind with position 0 can only match at the start of
// a line.
int Warnings() {
    int n = 0;
    for (const std::string& line : fakes::CallLog()) n += line.rfind("W ", 0) == 0;
    return n;
}

// Each test starts from a freshly installed sound pack that has passed validation without a
// warning, and with an empty log. The pack, the result of its check, the variant index and the log
// are globals, so TearDown puts them back for whichever test runs next.
class ResidentPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        layout_ = BuildPack();
        Install(layout_.bytes);
        fakes::ClearLog();
        // Validation has to follow Install: the accessors answer according to the last check, not
        // merely to the bytes present.
        ASSERT_EQ(ResidentPack_Validate(), 0);
        ASSERT_EQ(Warnings(), 0);
        fakes::ClearLog();
    }
    void TearDown() override {
        ResidentPack_Reset();
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        g_SaveMetadataWindowIndex = 0;
        fakes::ClearLog();
    }
    Layout layout_;
};

using Lookup = const uint8_t* (*)(int32_t);

// The lookups are named by the byte position of their slot in the text area, so key / 4 gives the
// place in kTextCounts: key 16 is place 4, with 131 texts. The first index past the end, a
// negative one and the largest int32_t must all give null; the last would overflow 32 bits if
// doubled to reach a 2-byte entry.
TEST_F(ResidentPackTest, TextTablesAnswerInsideAndNullOutside) {
    struct Case {
        const char* name;
        Lookup lookup;
        int key;
    } cases[] = {{"0", Text_LookupTable0, 0},
                 {"4", Text_LookupTable4, 4},
                 {"8", Text_LookupTable8, 8},
                 {"C", Text_LookupTableC, 12},
                 {"10", Text_LookupTable10, 16}};
    for (const Case& c : cases) {
        const int count = kTextCounts[c.key / 4];
        for (int i = 0; i < count; ++i) {
            const uint8_t* t = c.lookup(i);
            ASSERT_NE(t, nullptr) << c.name << " " << i;
            EXPECT_EQ(Read(t), TextOf(c.key, i)) << c.name;
        }
        EXPECT_EQ(c.lookup(count), nullptr) << c.name;
        EXPECT_EQ(c.lookup(-1), nullptr) << c.name;
        EXPECT_EQ(c.lookup(0x7FFFFFFF), nullptr) << c.name;
    }
}

TEST_F(ResidentPackTest, HookedLookupsNameTableIndexAndPersistence) {
    // Each request is copied during the call, so the fields can be compared after all lookups have
    // returned.
    std::vector<VnHookTextLookup> asked;
    fakes::ModsScript mods;
    mods.other = [&](int32_t id, void* p) {
        EXPECT_EQ(id, VN_HOOK_TEXT_LOOKUP);
        asked.push_back(*static_cast<VnHookTextLookup*>(p));
        return 0;
    };
    // The lookups run while this array is being initialized, and a braced list is evaluated from
    // left to right, so asked[i] is the request made by cases[i]. For the last case, map 2 has
    // location 2, whose text is entry 127 + 2 = 129 of table 16.
    struct Case {
        const uint8_t* text;
        uint32_t table, index;
        int32_t persistent;
        std::string want;
    } cases[] = {
        {Text_LookupTable4(1), 4, 1, 0, TextOf(4, 1)},
        {Text_LookupTable8(2), 8, 2, 0, TextOf(8, 2)},
        {Text_LookupTableC(0), 12, 0, 0, TextOf(12, 0)},
        {Text_LookupTable10(7), 16, 7, 0, TextOf(16, 7)},
        {Text_LookupEditableName(4, 0), 4, 0, 1, TextOf(4, 0)},
        {Text_LookupEditableName(8, 1), 8, 1, 1, TextOf(8, 1)},
        {Text_LookupMapLocationText(2), 16, 129, 0, TextOf(16, 129)},
    };
    // The sizes must agree before the loop indexes both lists; a lookup that asked twice or not at
    // all stops the test here.
    ASSERT_EQ(asked.size(), std::size(cases));
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].table, cases[i].table) << i;
        EXPECT_EQ(asked[i].index, cases[i].index) << i;
        EXPECT_EQ(asked[i].persistent, cases[i].persistent) << i;
        ASSERT_NE(cases[i].text, nullptr) << i;
        EXPECT_EQ(Read(cases[i].text), cases[i].want) << i;
    }
    // No hook for the unhooked table, other kinds, maps without a location or
    // indices outside a table.
    asked.clear();
    EXPECT_NE(Text_LookupTable0(0), nullptr);
    EXPECT_EQ(Text_LookupEditableName(12, 0), nullptr);
    EXPECT_EQ(Text_LookupEditableName(0, 0), nullptr);
    // Table 8 holds three texts, so index 3 is the first one outside.
    EXPECT_EQ(Text_LookupEditableName(8, 3), nullptr);
    EXPECT_EQ(Text_LookupMapLocationText(4), nullptr);
    EXPECT_EQ(Text_LookupMapLocationText(5), nullptr);  // location 200: text 327 is past the table
    // The map list has six entries, 0 to 5, so map 6 is the first beyond it.
    EXPECT_EQ(Text_LookupMapLocationText(6), nullptr);
    EXPECT_EQ(Text_LookupMapLocationText(-1), nullptr);
    EXPECT_TRUE(asked.empty());
}

TEST_F(ResidentPackTest, ReplacementMarkFollowsTheLastHookedLookup) {
    static const uint8_t kModText[] = {'M', 0xFF};
    bool replace = true;
    fakes::ModsScript mods;
    // The handler returns 1 even when it leaves the text alone. The mark must therefore depend on
    // whether the text pointer was changed, not on the return value.
    mods.other = [&](int32_t, void* p) {
        if (replace) *static_cast<VnHookTextLookup*>(p)->text = const_cast<uint8_t*>(kModText);
        return 1;
    };
    EXPECT_EQ(Text_IsLookupReplacement(nullptr), 0);
    const uint8_t* t = Text_LookupTable8(0);
    EXPECT_EQ(t, kModText);
    EXPECT_EQ(Text_IsLookupReplacement(t), 1);
    // Null is not a replacement even while the mark is set, so callers may pass on the result of a
    // failed lookup.
    EXPECT_EQ(Text_IsLookupReplacement(nullptr), 0);

    // An index at the count: null, no hook, the mark kept.
    fakes::ClearLog();
    EXPECT_EQ(Text_LookupTable8(kTextCounts[2]), nullptr);
    EXPECT_TRUE(fakes::LogOnly({"hook:24"}).empty());
    // The lookup that failed made no hook call and must not disturb the mark, so the replaced text
    // from the lookup before it is still recognized.
    EXPECT_EQ(Text_IsLookupReplacement(kModText), 1);

    // A lookup the mods leave alone clears it.
    replace = false;
    const uint8_t* own = Text_LookupTable4(0);
    EXPECT_EQ(Read(own), TextOf(4, 0));
    // The mark remembers only the last hooked lookup: the same pointer that counted as a
    // replacement above no longer does.
    EXPECT_EQ(Text_IsLookupReplacement(kModText), 0);
    EXPECT_EQ(Text_IsLookupReplacement(own), 0);
}

TEST_F(ResidentPackTest, BattleMessageVariants) {
    // The variants of one message lie a fixed distance apart. With a stride of 4 bytes, variant 1
    // of kTexts[0] is kTexts[1].
    static const uint8_t kTexts[2][4] = {{'a', 0xFF}, {'b', 0xFF}};
    static const uint8_t kModText[] = {'m', 0xFF};
    std::vector<VnHookTextLookup> asked;
    fakes::ModsScript mods;
    mods.other = [&](int32_t, void* p) {
        asked.push_back(*static_cast<VnHookTextLookup*>(p));
        *static_cast<VnHookTextLookup*>(p)->text = const_cast<uint8_t*>(kModText);
        return 1;
    };
    // Variant 0: the first text, no hook.
    EXPECT_EQ(Text_LookupBattleMessage(3, kTexts[0], 4), kTexts[0]);
    EXPECT_TRUE(asked.empty());

    // Variant 1: the hook sees table 20 and the message; its text comes back
    // and the mark of the last table lookup stays as it was.
    const uint8_t* marked = Text_LookupTable4(0);
    ASSERT_EQ(marked, kModText);
    asked.clear();
    // This global selects the variant; TearDown sets it back to 0.
    g_SaveMetadataWindowIndex = 1;
    // The new handler changes no text. Had the message lookup updated the mark, it would now be
    // cleared and the last check of Text_IsLookupReplacement would give 0.
    mods.other = [&](int32_t, void* p) {
        asked.push_back(*static_cast<VnHookTextLookup*>(p));
        return 0;
    };
    EXPECT_EQ(Text_LookupBattleMessage(3, kTexts[0], 4), kTexts[1]);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].table, 20u);
    EXPECT_EQ(asked[0].index, 3u);
    EXPECT_EQ(asked[0].persistent, 0);
    EXPECT_EQ(Text_IsLookupReplacement(kModText), 1);
    // A null message stays null even with variant 1 selected, so the stride must not be added to
    // it.
    EXPECT_EQ(Text_LookupBattleMessage(3, nullptr, 4), nullptr);
}

TEST_F(ResidentPackTest, MapLocationNames) {
    // Maps 0 and 4 have location 0 and give null, as do maps past the list. Negative maps all give
    // the last name, N15. For location 200 the walk passes the sixteen real names and then one
    // zero per empty name, still inside the cleared part of the pack.
    struct Case {
        int32_t map;
        const char* want;  // null: no name
    } cases[] = {{1, "N1"}, {2, "N2"}, {3, "N3"}, {-1, "N15"}, {-400, "N15"},
                 // Location 200 lies in the zeros after the names: an empty name.
                 {5, ""}, {0, nullptr}, {4, nullptr}, {6, nullptr}, {451, nullptr}};
    for (const Case& c : cases) {
        const uint8_t* name = Text_GetMapLocationName(c.map);
        // Null and an empty name are different answers, so the null cases are settled before any
        // string comparison.
        if (!c.want) {
            EXPECT_EQ(name, nullptr) << c.map;
            continue;
        }
        ASSERT_NE(name, nullptr) << c.map;
        EXPECT_STREQ(reinterpret_cast<const char*>(name), c.want) << c.map;
    }
}

// Checks the first and last valid index and the first invalid one on either side. Out of range,
// the pointer lookups give null and the glyph metrics, which are plain values, give 0; only the
// level lookup clamps.
TEST_F(ResidentPackTest, RecordTablesBoundTheirIndex) {
    const uint8_t* items = PackBegin() + layout_.offsets[RESIDENT_ITEM_BASE_DATA];
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(Item_LookupBaseData(0)), items);
    // Records are 32 bytes, so the last of the four items lies 96 bytes into its table.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(Item_LookupBaseData(kItems - 1)), items + 32 * (kItems - 1));
    EXPECT_EQ(Item_LookupBaseData(kItems), nullptr);
    EXPECT_EQ(Item_LookupBaseData(-1), nullptr);

    ASSERT_NE(Draw_LookupGlyphDescriptor(2), nullptr);
    EXPECT_EQ(Draw_LookupGlyphDescriptor(2)->clut, 102);
    EXPECT_EQ(Draw_LookupGlyphDescriptor(kGlyphs), nullptr);
    EXPECT_EQ(Draw_LookupGlyphDescriptor(-1), nullptr);
    EXPECT_EQ(Draw_LookupGlyphMetrics(0), 0x81);
    EXPECT_EQ(Draw_LookupGlyphMetrics(4), 0xC5);
    EXPECT_EQ(Draw_LookupGlyphMetrics(5), 0);
    EXPECT_EQ(Draw_LookupGlyphMetrics(-1), 0);

    for (int c = 0; c < kStatGrowthCategories; ++c) {
        ASSERT_NE(Ilka_GetStatGrowthTable(c), nullptr);
        EXPECT_EQ(Ilka_GetStatGrowthTable(c)[127], c * 1000 + 127);
    }
    EXPECT_EQ(Ilka_GetStatGrowthTable(7), nullptr);
    EXPECT_EQ(Ilka_GetStatGrowthTable(-1), nullptr);

    // There are 99 rows, 0 to 98. Levels above 98 use row 98 and negative ones row 0, so a checked
    // pack never answers null here.
    struct {
        int32_t level, row;
    } levels[] = {{0, 0}, {5, 5}, {98, 98}, {99, 98}, {120, 98}, {-3, 0}};
    for (const auto& l : levels) {
        ASSERT_NE(Ilka_LookupLevelStats(l.level), nullptr);
        EXPECT_EQ(Ilka_LookupLevelStats(l.level)->hp, l.row) << l.level;
        EXPECT_EQ(Ilka_LookupLevelStats(l.level)->battleMaxAtk, -l.row) << l.level;
    }
    ASSERT_NE(Ilka_GetLevelExpTable(), nullptr);
    // Row 98 was filled with 98 * 10.
    EXPECT_EQ(Ilka_GetLevelExpTable()[98], 980);
    EXPECT_EQ(Ilka_GetLevelExpCount(), kIlkaLevelRows);
    ASSERT_NE(Ilka_GetVorlaneSpellUnlockTable(), nullptr);
    // Spell 19 was given the cost 19 + 50, and it is the last of the twenty.
    EXPECT_EQ(Ilka_GetVorlaneSpellUnlockTable()[19].cost, 69);
    ASSERT_NE(Text_GetSaveIconData(), nullptr);
    EXPECT_EQ(Text_GetSaveIconData()[191], 192);

    // These descriptors are arrays of their own, outside the pack, with valid indices 0 to 64; the
    // addresses are compared, so a copy would not pass.
    EXPECT_EQ(MenuWidget_LookupGridDescriptor(0), &g_MenuWidgetGridDescriptors[0]);
    EXPECT_EQ(MenuWidget_LookupGridDescriptor(64), &g_MenuWidgetGridDescriptors[64]);
    EXPECT_EQ(MenuWidget_LookupGridDescriptor(65), nullptr);
    EXPECT_EQ(MenuWidget_LookupGridDescriptor(-1), nullptr);
    EXPECT_EQ(MenuWidget_LookupSimpleDescriptor(64), &g_MenuWidgetSimpleDescriptors[64]);
    EXPECT_EQ(MenuWidget_LookupSimpleDescriptor(65), nullptr);
    EXPECT_EQ(MenuWidget_LookupSimpleDescriptor(-1), nullptr);
}

// Before any pack was checked, every table reads as empty.
TEST(ResidentPackUnchecked, EverythingReadsEmpty) {
    // This test does not use the fixture, so it discards any earlier check itself and does not
    // depend on the order in which tests run.
    ResidentPack_Reset();
    EXPECT_EQ(Text_LookupTable4(0), nullptr);
    // With a sound pack, map -1 answers N15, so null here can only come from the missing check.
    EXPECT_EQ(Text_GetMapLocationName(-1), nullptr);
    EXPECT_EQ(Item_LookupBaseData(0), nullptr);
    EXPECT_EQ(Ilka_LookupLevelStats(1), nullptr);
    EXPECT_EQ(Ilka_GetLevelExpTable(), nullptr);
    EXPECT_EQ(Text_GetSaveIconData(), nullptr);
    EXPECT_EQ(Draw_LookupGlyphMetrics(0), 0);
}

// One broken field at a time: the tables it touches are refused (with one
// warning each), every other table still answers.
TEST_F(ResidentPackTest, EachBrokenFieldIsRefusedAlone) {
    // Overwrites one directory offset in the bytes only; l.offsets keeps the sound value for later
    // arithmetic.
    auto dir = [](Layout& l, int t, int32_t v) { std::memcpy(&l.bytes[4 * size_t(t)], &v, 4); };
    auto text_at = [](const Layout& l, int k) { return size_t(l.offsets[RESIDENT_TEXT] + l.text_tables[k]); };
    // A table reaches from its own offset to the next table's, so one bad offset can refuse two
    // tables: itself for a bad start and the table before it for a bad end. Moving stat growth to
    // one byte before the items refuses only the items, whose end now precedes their start,
    // because growth itself still begins in the pack and has more than enough room. In the same
    // way, 79 bytes for the 80-byte spell table refuse the spells and not the table after them.
    struct Case {
        const char* name;
        std::function<void(Layout&)> mutate;
        std::vector<int> refused;  // directory tables
        // Bit k stands for text table 4 * k, so 1 << 2 means table 8. It stays 0 when
        // RESIDENT_TEXT itself is refused, because the tables inside a refused area are not
        // counted again.
        int refused_texts;         // text tables 0, 4, 8, 12, 16 refused as a bit mask
    } cases[] = {
        {"glyphs negative", [&](Layout& l) { dir(l, RESIDENT_GLYPH_DESCRIPTORS, -8); },
         {RESIDENT_TEXT, RESIDENT_GLYPH_DESCRIPTORS}, 0},
        {"items past the pack", [&](Layout& l) { dir(l, RESIDENT_ITEM_BASE_DATA, 40000); },
         {RESIDENT_GLYPH_DESCRIPTORS, RESIDENT_ITEM_BASE_DATA}, 0},
        {"growth before items", [&](Layout& l) { dir(l, RESIDENT_STAT_GROWTH, l.offsets[RESIDENT_ITEM_BASE_DATA] - 1); },
         {RESIDENT_ITEM_BASE_DATA}, 0},
        {"level stats short", [&](Layout& l) { dir(l, RESIDENT_LEVEL_EXP, l.offsets[RESIDENT_LEVEL_EXP] - 4); },
         {RESIDENT_LEVEL_STATS}, 0},
        {"text inside the directory", [&](Layout& l) { dir(l, RESIDENT_TEXT, 20); },
         {RESIDENT_RESERVED, RESIDENT_TEXT}, 0},
        {"reserved after text", [&](Layout& l) { dir(l, RESIDENT_RESERVED, l.offsets[RESIDENT_TEXT] + 1); },
         {RESIDENT_RESERVED}, 0},
        // An empty last table is still in the pack.
        {"names at the pack's end", [&](Layout& l) { dir(l, RESIDENT_LOCATION_NAMES, 32772); }, {}, 0},
        {"names past the pack", [&](Layout& l) { dir(l, RESIDENT_LOCATION_NAMES, 32773); },
         {RESIDENT_GLYPH_METRICS, RESIDENT_LOCATION_NAMES}, 0},
        {"spells short", [&](Layout& l) { dir(l, RESIDENT_MAP_LOCATION_IDS, l.offsets[RESIDENT_VORLANE_SPELLS] + 79); },
         {RESIDENT_VORLANE_SPELLS}, 0},
        {"text table 8 outside the area",
         [&](Layout& l) { std::memcpy(&l.bytes[size_t(l.offsets[RESIDENT_TEXT]) + 8], "\x00\x40\x00\x00", 4); }, {}, 1 << 2},
        {"text table 4 negative",
         [&](Layout& l) { std::memcpy(&l.bytes[size_t(l.offsets[RESIDENT_TEXT]) + 4], "\xF0\xFF\xFF\xFF", 4); }, {}, 1 << 1},
        {"count of table 16 too large",
         [&](Layout& l) { std::memcpy(&l.bytes[text_at(l, 4)], "\xFF\x7F", 2); }, {}, 1 << 4},
        {"text of table 12 before the area",
         [&](Layout& l) { std::memcpy(&l.bytes[text_at(l, 3) + 2], "\x00\x80", 2); }, {}, 1 << 3},
        {"last text of table 16 without an end",
         [&](Layout& l) {
             // The last text of the text area loses its end mark.
             l.bytes[size_t(l.offsets[RESIDENT_GLYPH_DESCRIPTORS]) - 1] = 'x';
         },
         {}, 1 << 4},
    };
    for (const Case& c : cases) {
        // Each case damages its own new pack, so no damage carries over from one case to the next.
        Layout l = BuildPack();
        c.mutate(l);
        Install(l.bytes);
        fakes::ClearLog();
        int texts = 0;
        // Adds up the set bits, since validation returns one for each refused text table on top of
        // the refused directory tables.
        for (int k = 0; k < kResidentTextTables; ++k) texts += (c.refused_texts >> k) & 1;
        EXPECT_EQ(ResidentPack_Validate(), int32_t(c.refused.size()) + texts) << c.name;
        EXPECT_EQ(Warnings(), int(c.refused.size()) + texts) << c.name;
        for (int t = 0; t < RESIDENT_TABLE_COUNT; ++t) {
            const bool refused = std::find(c.refused.begin(), c.refused.end(), t) != c.refused.end();
            EXPECT_EQ(ResidentPack_TableValid(t), refused ? 0 : 1) << c.name << " table " << t;
        }
        const Lookup lookups[] = {Text_LookupTable0, Text_LookupTable4, Text_LookupTable8, Text_LookupTableC,
                                  Text_LookupTable10};
        for (int k = 0; k < kResidentTextTables; ++k) {
            // A text table is silent either for its own damage or because the whole text area was
            // refused, in which case all five are.
            const bool refused = ((c.refused_texts >> k) & 1) || !ResidentPack_TableValid(RESIDENT_TEXT);
            EXPECT_EQ(lookups[k](0) == nullptr, refused) << c.name << " text table " << 4 * k;
        }
        EXPECT_EQ(Item_LookupBaseData(0) == nullptr, !ResidentPack_TableValid(RESIDENT_ITEM_BASE_DATA)) << c.name;
        EXPECT_EQ(Ilka_LookupLevelStats(0) == nullptr, !ResidentPack_TableValid(RESIDENT_LEVEL_STATS)) << c.name;
        EXPECT_EQ(Ilka_GetVorlaneSpellUnlockTable() == nullptr, !ResidentPack_TableValid(RESIDENT_VORLANE_SPELLS))
            << c.name;
        EXPECT_EQ(Draw_LookupGlyphDescriptor(0) == nullptr, !ResidentPack_TableValid(RESIDENT_GLYPH_DESCRIPTORS))
            << c.name;
    }
}

// Location names that do not end inside the pack are refused: the scan for a
// name never runs off the pack's end.
TEST_F(ResidentPackTest, LocationNamesMustEndInsideThePack) {
    Layout l = BuildPack();
    // Filling up to the full pack size with 'x' removes the zeros that would otherwise end the
    // last run of letters.
    l.bytes.resize(sizeof g_ResidentDataPack, 'x');
    Install(l.bytes);
    EXPECT_EQ(ResidentPack_Validate(), 1);
    EXPECT_EQ(ResidentPack_TableValid(RESIDENT_LOCATION_NAMES), 0);
    // N15 itself is intact, but a table that failed the check is refused as a whole.
    EXPECT_EQ(Text_GetMapLocationName(-1), nullptr);
}

// Random damage, checked under the address sanitizer: whatever the check
// accepts, every answer lies inside the pack and every text ends inside it.
TEST_F(ResidentPackTest, RandomByteFlipsNeverLeadOutsideThePack) {
    // The fixed seed makes every run repeat the same damage, so the round number printed by a
    // failure is enough to reproduce it.
    std::mt19937 rng(12345);
    const size_t used = layout_.bytes.size();
    auto inside = [](const void* p, size_t bytes) {
        const auto* b = static_cast<const uint8_t*>(p);
        // Equality is allowed because a record may end exactly at the pack's end.
        return b >= PackBegin() && b + bytes <= PackEnd();
    };
    auto none_or_inside = [&](const void* p, size_t bytes) { return !p || inside(p, bytes); };
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> bytes = layout_.bytes;
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f) {
            // Mostly the directory and the tables' heads, where one byte moves a whole table.
            const size_t at = rng() % 2 ? rng() % 96 : rng() % (used + 16);
            // Half of the positions come from the whole pack and up to 15 bytes beyond it; the
            // vector then grows with zeros, the same as the cleared pack holds there.
            if (at >= bytes.size()) bytes.resize(at + 1, 0);
            // Flipping one bit can change a value a little or a lot: the top bit of an offset's
            // fourth byte turns it negative.
            bytes[at] = uint8_t(bytes[at] ^ (1u << (rng() % 8)));
        }
        Install(bytes);
        // The result is ignored because some damage is harmless and some refuses several tables.
        // Only what the accessors answer afterwards matters.
        ResidentPack_Validate();
        // Drops the warnings of this round so that the log does not grow over ten thousand rounds.
        fakes::ClearLog();
        const Lookup lookups[] = {Text_LookupTable0, Text_LookupTable4, Text_LookupTable8, Text_LookupTableC,
                                  Text_LookupTable10};
        for (Lookup lookup : lookups)
            for (int i : {0, 1, 2, 130, int(rng() % 70000) - 1000})
                if (const uint8_t* t = lookup(i)) {
                    ASSERT_TRUE(inside(t, 1)) << round;
                    // Read fails the test when the text has no end mark before the pack's end.
                    Read(t);
                }
        for (int map : {-1, 0, 1, 2, 3, 5, int(rng() % 600)}) {
            if (const uint8_t* t = Text_LookupMapLocationText(map)) Read(t);
            // An accepted name must have its zero within the bytes left in the pack.
            if (const uint8_t* n = Text_GetMapLocationName(map)) {
                ASSERT_NE(std::memchr(n, 0, size_t(PackEnd() - n)), nullptr) << round;
            }
        }
        // Gives -100 to 499, so both sides of the small tables are tried.
        const int32_t index = int32_t(rng() % 600) - 100;
        ASSERT_TRUE(none_or_inside(Item_LookupBaseData(index), 32)) << round;
        ASSERT_TRUE(none_or_inside(Draw_LookupGlyphDescriptor(index), 8)) << round;
        // The answer is a value and not an address, so there is nothing to compare; the call is
        // made for the sanitizer to catch a read outside the object.
        Draw_LookupGlyphMetrics(index);
        // Categories from -1 to 7 cover one invalid index on each side; a row is 128 values of 4
        // bytes, hence 512.
        ASSERT_TRUE(none_or_inside(Ilka_GetStatGrowthTable(int32_t(rng() % 9) - 1), 512)) << round;
        ASSERT_TRUE(none_or_inside(Ilka_LookupLevelStats(index), 24)) << round;
        ASSERT_TRUE(none_or_inside(Ilka_GetLevelExpTable(), 4 * size_t(Ilka_GetLevelExpCount()))) << round;
        ASSERT_TRUE(none_or_inside(Ilka_GetVorlaneSpellUnlockTable(), 80)) << round;
        ASSERT_TRUE(none_or_inside(Text_GetSaveIconData(), 192)) << round;
    }
}

}  // namespace
