// The language-pack formats checked against an independent writer
// (tools/vnlang.py): every check of the text file, the zip bundle's members,
// picture patches, the selection file and the lookups a loaded pack answers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "host/vn_files.h"
#include "long_runs.h"
#include "model_json.h"
#include "scratch_dir.h"
#include "vn_lang/vn_lang_bundle.h"
#include "vn_lang/vn_lang_pack.h"
#include "vn_lang/vn_lang_pictures.h"
#include "vn_lang/vn_lang_selection.h"

namespace langformatstest {
namespace {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty vector, not an error, so a missing output shows up
// later as a failed parse or compare.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Truncating matters because Batch writes the same spec.json each time: a shorter list must not
// keep the tail of a longer one.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
// Gives the parsers a malloc'd copy of the bytes. Nothing in these tests frees that copy, so
// whichever parser receives it takes over the ownership.
uint8_t* Copy(const Bytes& b) {
    // An empty file still gets a block of one byte, because malloc(0) may return null and a null
    // pointer would test something other than an empty file.
    auto* p = static_cast<uint8_t*>(std::malloc(b.empty() ? 1 : b.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for a
    // length of 0.
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
    return p;
}
// The text up to and including its 0xFF.
Bytes TextOf(const uint8_t* t) {
    Bytes out;
    // A lookup that found nothing comes out as an empty vector. It can't equal an expected text,
    // since those hold at least their 0xFF.
    if (!t) return out;
    // The byte is stored before it is tested, so the 0xFF is part of the result. The loop knows
    // nothing of control codes: for fc ff 10 ff it would stop after two bytes. Texts compared
    // through it must therefore hold no 0xFF before their last byte.
    do out.push_back(*t); while (*t++ != 0xFF);
    return out;
}
Bytes Hex(const std::string& s) { return modeljson::FromHex(s); }

// A pack that frees itself.
struct Pack {
    // Zeroed at the start, so the destructor has defined fields to work on even when a test ends
    // before anything was parsed.
    VnLangPack p{};
    ~Pack() { vn_lang_pack_free(&p); }
};

class LangFormats : public ::testing::Test {
protected:
    // These are fatal asserts: when the folder or the tool is missing, GoogleTest skips the test
    // body, and no test runs with an unset tool_.
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(testcmd::SourceTool("tools/vnlang.py", &tool_));
    }
    // Writes every item of the JSON list `items` into the scratch folder.
    ::testing::AssertionResult Batch(const std::string& items) {
        WriteFile(dir_ / "spec.json", items);
        // One run of the tool writes every item, so a table with a hundred rows costs one Python
        // start. The items' "out" names are resolved in the scratch folder passed last, which is
        // where File looks for them. Callers wrap the result in ASSERT_TRUE, because going on
        // without the files would only report errors that follow from this one.
        return testcmd::Succeeded(testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool_) + " batch " +
                                               testcmd::Quote(dir_ / "spec.json") + " " + testcmd::Quote(dir_.path())));
    }
    Bytes File(const std::string& name) { return ReadFile(dir_ / name); }
    int Parse(const std::string& name, VnLangPack* pack) {
        // The file is read into b first, so that the copy and the size handed to the parser come
        // from the same bytes.
        const Bytes b = File(name);
        return vn_lang_pack_parse(pack, Copy(b), b.size());
    }

    // Each test gets its own fixture object and so its own folder, which lets the tests reuse file
    // names such as spec.json.
    testenv::ScratchDir dir_{"vn-lang"};
    std::string tool_;
};

// One row of the text table. The spec starts from one of the writer's base packs and changes one
// thing where it can, so that a refusal points to the check the row is named after. Many limits
// come in pairs, the last value accepted and the first refused, such as 96 and 97 letters in a
// stretch.
struct TextCase {
    const char* name;
    const char* spec;  // a "text" item of vnlang.py, without "out"
    bool ok;
};

// One fixture for each check of the text parse, in the order the parse makes
// them, and the format's edge cases.
const TextCase kTextCases[] = {
    // The valid packs of each version.
    {"version 1", R"("base":"v1")", true},
    {"version 2", R"("base":"v2")", true},
    {"version 3", R"("base":"v3")", true},
    {"version 4", R"("base":"v4")", true},
    {"version 1 with no entries and a text base of 64", R"("base":"v1","entries":[])", true},
    // 1. size, magic, version, lang and name.
    {"63 bytes", R"("base":"v1","entries":[],"truncate":1)", false},
    {"another magic", R"("base":"v1","patch":[[0,"564e4c48"]])", false},
    {"version 0", R"("base":"v1","patch":[[4,"00000000"]])", false},
    {"version 5", R"("base":"v4","patch":[[4,"05000000"]])", false},
    {"empty lang", R"("base":"v1","lang":"")", false},
    {"lang without NUL", R"("base":"v1","lang_hex":"61616161616161616161616161616161")", false},
    {"lang of 15 letters", R"("base":"v1","lang":"abcdefghijklmno")", true},
    {"empty name", R"("base":"v1","name":"")", false},
    {"name without NUL",
     R"("base":"v1","name_hex":"6161616161616161616161616161616161616161616161616161616161616161")", false},
    // 2. the header of versions 2-4 is all there.
    {"version 2 of 64 bytes", R"("base":"v1","entries":[],"patch":[[4,"02000000"]])", false},
    // 3. version 4's stretches, widths and names.
    {"57601 stretches", R"("base":"v4","header":{"stretches":57601})", false},
    {"stretches not at a multiple of 4", R"("base":"v4","letters_pad":1)", false},
    {"stretches past the file", R"("base":"v4","header":{"stretches_at":100000})", false},
    {"a pool larger than the file", R"("base":"v4","header":{"pool":1000})", false},
    {"widths not where the pool ends", R"("base":"v4","header_add":{"widths_at":4})", false},
    {"without widths", R"("base":"v4","widths":null)", true},
    {"1000 names", R"("base":"v4","names_set":{"1":19968,"1000":0})", false},
    {"999 names", R"("base":"v4","names_set":{"1":19968,"999":0})", true},
    {"names four bytes past the widths", R"("base":"v4","names_pad":4)", false},
    {"names not at a multiple of 4", R"("base":"v4","names_pad":1)", false},
    {"a byte after the names", R"("base":"v4","append":"00")", false},
    {"a name above U+10FFFF", R"("base":"v4","names":[1114112])", false},
    {"a name that is a surrogate", R"("base":"v4","names":[55296])", false},
    {"name entry 503 not 0", R"("base":"v4","names_set":{"1":19968,"504":65})", false},
    {"name entry 753 not 0", R"("base":"v4","names_set":{"1":19968,"754":65})", false},
    {"name entries 503 and 753 both 0", R"("base":"v4","names_set":{"1":19968,"754":0})", true},
    {"a stretch index not starting at 0", R"("base":"v4","index":[1,2,3])", false},
    {"a stretch index not ending at the pool count", R"("base":"v4","index":[0,2,2])", false},
    {"a stretch index going down", R"("base":"v4","stretches":[[1488],[1489],[1046]],"index":[0,2,1,3])", false},
    {"a stretch of 97 letters", R"("base":"v4","stretches":[[1488],[1046]],"long_stretch":97)", false},
    {"a stretch of 96 letters", R"("base":"v4","stretches":[[1488],[1046]],"long_stretch":96)", true},
    {"a pool letter 0", R"("base":"v4","stretches":[[0],[1046]])", false},
    {"a pool letter that is a surrogate", R"("base":"v4","stretches":[[57343],[1046]])", false},
    {"a pool letter above U+10FFFF", R"("base":"v4","stretches":[[1114112],[1046]])", false},
    {"a width 0", R"("base":"v4","widths":[0,12])", false},
    {"a width 13", R"("base":"v4","widths":[1,13])", false},
    {"letters ending 4 bytes before the stretches", R"("base":"v4","letters_pad":4)", false},
    // The glyph count is checked only later: widths_at + glyphs must not wrap
    // to the name table's offset and let the width check read 4 GiB.
    {"a glyph count that wraps past the widths",
     R"("base":"v4","entries":[{"key":"sys/001","text":"10ff"}],"glyphs":[],"widths":[],"names":[],)"
     R"("header":{"glyphs":4294967293})", false},
    {"a letter count whose area wraps", R"("base":"v4","header":{"letters":214748365})", false},
    // 4. version 3's letters.
    {"version 3 with no letters", R"("base":"v3","letters":[])", false},
    {"version 3 with a byte after the letters", R"("base":"v3","append":"00")", false},
    // 5. version 2's glyphs.
    {"version 2 with no glyphs", R"("base":"v2","entries":[{"key":"a","text":"10ff"}],"glyphs":[])", false},
    // 6. letter records.
    {"a letter at code point 0", R"("base":"v3","letters":[{"cp":0,"code":100}])", false},
    {"a letter that is a surrogate", R"("base":"v3","letters":[{"cp":55296,"code":100}])", false},
    {"a letter coded 240", R"("base":"v3","letters":[{"cp":1488,"code":240}])", false},
    {"a letter coded 239", R"("base":"v3","letters":[{"cp":1488,"code":239}])", true},
    {"a coded letter after an extra one",
     R"("base":"v4","letters":[{"cp":1046,"code":0},{"cp":263,"code":107}])", false},
    {"coded letters out of order",
     R"("base":"v3","letters":[{"cp":263,"code":107},{"cp":260,"code":105}])", false},
    {"a coded letter twice", R"("base":"v3","letters":[{"cp":263,"code":107},{"cp":264,"code":107}])", false},
    {"a game letter redrawn with another code point", R"("base":"v3","letters":[{"cp":49,"code":0}])", false},
    {"a game letter redrawn with its own code point", R"("base":"v3","letters":[{"cp":65,"code":16}])", true},
    {"a game letter composed",
     R"("base":"v3","letters":[{"cp":65,"code":16,"kind":"composed","base":17}])", false},
    {"a letter composed on a Latin letter",
     R"("base":"v3","letters":[{"cp":263,"code":107,"kind":"composed","base":77}])", false},
    {"extra letters out of order",
     R"("base":"v4","letters":[{"cp":48,"code":0},{"cp":1047,"code":0},{"cp":1046,"code":0}])", false},
    {"extra letters only, the first U+0030",
     R"("base":"v4","letters":[{"cp":48,"code":0},{"cp":1046,"code":0}])", true},
    {"a picture advancing 0", R"("base":"v3","letters":[{"cp":263,"code":107,"advance":0}])", false},
    {"a picture advancing 16", R"("base":"v3","letters":[{"cp":263,"code":107,"advance":16}])", false},
    {"a picture advancing 15 from column 11",
     R"("base":"v3","letters":[{"cp":263,"code":107,"advance":15,"metric":251}])", true},
    {"a picture's first ink column 12", R"("base":"v3","letters":[{"cp":263,"code":107,"metric":12}])", false},
    {"a picture pixel 3", R"("base":"v3","letters":[{"cp":263,"code":107,"picture_byte":[0,3]}])", false},
    {"a picture pixel 3 in the high nibble", R"("base":"v3","letters":[{"cp":263,"code":107,"picture_byte":[71,48]}])", false},
    {"a composed letter adding 9", R"("base":"v3","letters":[{"cp":263,"code":107,"kind":"composed","base":48,"advance":9}])", false},
    {"a composed letter with flags 8", R"("base":"v3","letters":[{"cp":263,"code":107,"kind":"composed","base":48,"flags":8}])", false},
    {"a composed letter adding 8 with flags 7", R"("base":"v3","letters":[{"cp":263,"code":107,"kind":"composed","base":48,"advance":8,"flags":7}])", true},
    {"a mark of 9 points", R"("base":"v3","letters":[{"cp":263,"code":107,"kind":"composed","base":48,"marks":[[0,0,0],[9,0,0],[0,0,0]]}])", false},
    {"a mark with fixed rows 2", R"("base":"v3","letters":[{"cp":263,"code":107,"kind":"composed","base":48,"marks":[[0,0,0],[0,0,0],[1,2,0]]}])", false},
    {"a mark anchored at 4", R"("base":"v3","letters":[{"cp":263,"code":107,"kind":"composed","base":48,"marks":[[1,0,4],[0,0,0],[0,0,0]]}])", false},
    // 7. CJK cells.
    {"57601 glyphs", R"("base":"v2","header":{"glyphs":57601})", false},
    {"a cell size of 75", R"("base":"v2","header":{"cell":75})", false},
    {"reserved not 0", R"("base":"v2","header":{"reserved":1})", false},
    {"cells not filling the gap to the letters", R"("base":"v3","header_add":{"text_end":4})", false},
    {"glyphs out of order", R"("base":"v2","glyphs":[12354,12356,12355])", false},
    {"a glyph twice", R"("base":"v2","glyphs":[12354,12356,12356])", false},
    {"a glyph at code point 0", R"("base":"v2","glyphs":[0,12356,12358])", false},
    {"a glyph that is a surrogate", R"("base":"v2","glyphs":[12354,12356,55296])", false},
    {"a glyph pixel 3", R"("base":"v2","glyphs":[12354,12356,{"cp":12358,"picture_byte":[71,48]}])", false},
    {"a glyph with pixels 2", R"("base":"v2","glyphs":[12354,12356,{"cp":12358,"picture_byte":[71,34]}])", true},
    // 8. entries and the text base.
    {"more entries than the file holds", R"("base":"v1","header":{"count":4})", false},
    {"the text base inside the entries", R"("base":"v1","header":{"text":64})", false},
    {"the text base past the text area", R"("base":"v2","header":{"text":400})", false},
    // 9. texts.
    {"the first text not at offset 0", R"("base":"v1","patch":[[68,"01000000"]])", false},
    {"an empty text", R"("base":"v1","entries":[{"key":"a","text":""},{"key":"b","text":"10ff"}])", false},
    {"a hash twice", R"("base":"v1","entries":[{"hash":5,"text":"10ff"},{"hash":5,"text":"11ff"}])", false},
    {"hashes out of unsigned order",
     R"("base":"v1","keep_order":true,"entries":[{"hash":2147483648,"text":"10ff"},{"hash":1,"text":"11ff"}])", false},
    {"hashes in unsigned order",
     R"("base":"v1","keep_order":true,"entries":[{"hash":1,"text":"10ff"},{"hash":2147483648,"text":"11ff"}])", true},
    {"a span holding two texts", R"("base":"v1","entries":[{"key":"a","text":"10ff11ff"}])", false},
    {"a text without its 0xFF", R"("base":"v1","entries":[{"key":"a","text":"1011"}])", false},
    {"0xF9 before the final 0xFF", R"("base":"v1","entries":[{"key":"a","text":"10f9ff"}])", true},
    {"0xF9 not before the final 0xFF", R"("base":"v1","entries":[{"key":"a","text":"f910ff"}])", false},
    {"0xF9 0xFF with text after it", R"("base":"v1","entries":[{"key":"a","text":"f9ff10ff"}])", false},
    {"one-byte control codes", R"("base":"v1","entries":[{"key":"a","text":"f7f8fa00f0ff"}])", true},
    {"0xF2", R"("base":"v1","entries":[{"key":"a","text":"f2ff"}])", false},
    {"0xF6", R"("base":"v1","entries":[{"key":"a","text":"f6ff"}])", false},
    {"0xFE", R"("base":"v1","entries":[{"key":"a","text":"feff"}])", false},
    {"0xFB 9 7 and 0xFB 7 x", R"("base":"v1","entries":[{"key":"a","text":"fb0907fb07f0fb00ff"}])", true},
    {"0xFB 10", R"("base":"v1","entries":[{"key":"a","text":"fb0aff"}])", false},
    {"0xFB 9 0", R"("base":"v1","entries":[{"key":"a","text":"fb0900ff"}])", false},
    {"0xFB 9 8", R"("base":"v1","entries":[{"key":"a","text":"fb0908ff"}])", false},
    {"0xFC and 0xFD with any byte", R"("base":"v1","entries":[{"key":"a","text":"fcfffdf2ff"}])", true},
    {"0xFC taking the final 0xFF", R"("base":"v1","entries":[{"key":"a","text":"10fcff"}])", false},
    {"the last glyph", R"("base":"v2","entries":[{"key":"a","text":"f1c50002ff"}])", true},
    {"a glyph number equal to the glyph count", R"("base":"v2","entries":[{"key":"a","text":"f1c50003ff"}])", false},
    {"a glyph in a version 1 pack", R"("base":"v1","entries":[{"key":"a","text":"f1c50000ff"}])", false},
    {"a glyph byte of 240", R"("base":"v2","entries":[{"key":"a","text":"f1c5f000ff"}])", false},
    {"0xF1 0xC7", R"("base":"v2","entries":[{"key":"a","text":"f1c70000ff"}])", false},
    {"the last stretch", R"("base":"v4","entries":[{"key":"a","text":"f1c60001ff"}])", true},
    {"a stretch number equal to the stretch count", R"("base":"v4","entries":[{"key":"a","text":"f1c60002ff"}])", false},
    {"a name text with a name letter", R"("base":"v4","entries":[{"key":"sys/117","text":"fb01ff"}])", true},
    {"a name letter whose entry is 0",
     R"("base":"v4","names":[19968,0],"entries":[{"key":"sys/115","text":"fb02ff"}])", false},
    {"a name letter past the name count", R"("base":"v4","entries":[{"key":"sys/116","text":"fb02ff"}])", false},
    {"a name letter 0", R"("base":"v4","entries":[{"key":"sys/030","text":"fb00ff"}])", false},
    {"a control code in a name text", R"("base":"v4","entries":[{"key":"sys/030","text":"f7ff"}])", false},
    {"a name letter in another text", R"("base":"v4","entries":[{"key":"sys/031","text":"fb0100ff"}])", true},
    {"name keys without a name table", R"("base":"v4","names":[],"entries":[{"key":"sys/030","text":"fb0100ff"}])", true},
};

TEST_F(LangFormats, TextFilesPassOrFailCheckByCheck) {
    std::string items = "[";
    // Joins the rows into a JSON list. Row 0 becomes {"out":"t0.bin","base":"v1"} and later rows
    // start with a comma. The spec is pasted in unchanged, so it must be a list of JSON fields
    // without braces. The index is the file's name, which ties each file to its row in the loop
    // below.
    for (size_t i = 0; i < std::size(kTextCases); ++i)
        items += (i ? ",{" : "{") + std::string("\"out\":\"t") + std::to_string(i) + ".bin\"," + kTextCases[i].spec + "}";
    ASSERT_TRUE(Batch(items + "]"));
    for (size_t i = 0; i < std::size(kTextCases); ++i) {
        // The file names are bare numbers, so the trace is what tells the reader of a failure
        // which row it was.
        SCOPED_TRACE(kTextCases[i].name);
        Pack pack;
        // The parse has just two results here, 0 and -1. It doesn't tell which check refused the
        // file, so a new row should be valid in everything but the point it tests.
        EXPECT_EQ(Parse("t" + std::to_string(i) + ".bin", &pack.p), kTextCases[i].ok ? 0 : -1);
        if (!kTextCases[i].ok) {
            // A refused file leaves the pack zeroed.
            const VnLangPack zero{};
            EXPECT_EQ(std::memcmp(&pack.p, &zero, sizeof zero), 0);
        }
    }
}

// The mended sum: a glyph count near 4 GiB taken past the widths must not
// wrap back to the name table (a 32-bit sum would let the width check read
// four billion bytes of a file of a few hundred).
TEST_F(LangFormats, GlyphCountNearFourGibDoesNotWrapPastTheWidths) {
    // The two items differ only in the header's glyph count. 4294967293 is 2^32 - 3, so a 32-bit
    // sum with widths_at gives widths_at - 3. When widths_at is a multiple of 4, rounding that up
    // to one lands on widths_at again, just where an empty width list ends and the names may
    // begin.
    ASSERT_TRUE(Batch(R"([{"out":"wrap.bin","base":"v4","entries":[{"key":"sys/001","text":"10ff"}],)"
                      R"("glyphs":[],"widths":[],"names":[],"header":{"glyphs":4294967293}},)"
                      R"({"out":"nowrap.bin","base":"v4","entries":[{"key":"sys/001","text":"10ff"}],)"
                      R"("glyphs":[],"widths":[],"names":[]}])"));
    Pack pack;
    // The control: this pack passes with its true glyph count, so the refusal below can come from
    // nothing but the changed count.
    EXPECT_EQ(Parse("nowrap.bin", &pack.p), 0);
    Pack wrapped;
    EXPECT_EQ(Parse("wrap.bin", &wrapped.p), -1);
}

TEST_F(LangFormats, TextCodeTableRowsByHand) {
    // The rows sit mostly at the ends of runs, where a table shifted by one entry would show. 'A'
    // at 16 and 'Z' at 41 are 25 apart, as in the alphabet. Other runs leave letters out: codes
    // 209 to 213 take four steps while U+0431 to U+0436 take five. Codes 12, 13 and 240 have no
    // letter, and the row for 240 means the table needs at least 241 entries.
    const std::pair<int, uint32_t> rows[] = {
        {0, '0'},     {9, '9'},     {10, '+'},    {11, '-'},    {12, 0},      {13, 0},      {14, '%'},
        {15, ' '},    {16, 'A'},    {41, 'Z'},    {42, '&'},    {45, '"'},    {46, '\''},   {47, '.'},
        {48, 'a'},    {73, 'z'},    {76, '/'},    {77, 0xE0},   {82, 0xE1},   {87, 0xFD},   {101, 0xE5},   {102, 0x16F},
        {104, 0x15F}, {111, 0x17C}, {117, 0x17E}, {122, 0xF8},  {123, 0xC0},  {148, 0x16E}, {168, 0xD8},
        {169, 0xFF},  {170, 0x178}, {176, 0x130}, {177, 0xBF},  {186, 0x20AC}, {187, 0xB0}, {188, 0x411},
        {198, 0x424}, {199, 0x426}, {208, 0x42F}, {209, 0x431}, {213, 0x436}, {221, 0x43F}, {233, 0x44F},
        {234, 0x404}, {239, 0x45E}, {240, 0},
    };
    for (const auto& [code, cp] : rows) EXPECT_EQ(kVnTextUnicode[code], cp) << "code " << code;
}

TEST_F(LangFormats, HashAndCrcAreTheStandardOnes) {
    EXPECT_EQ(vn_lang_hash(""), 0x811C9DC5u);
    // This is the 32-bit FNV-1a value for one byte, which mixes the byte in before it multiplies.
    // The older FNV-1 order gives 0x050C5D7E. Packs store these hashes in place of keys, so any
    // change to the function makes every existing pack unreadable by key.
    EXPECT_EQ(vn_lang_hash("a"), 0xE40C292Cu);
    // 0xCBF43926 is the well-known check value of the CRC-32 that zip files use, taken over the
    // nine ASCII digits.
    EXPECT_EQ(vn_lang_crc32("123456789", 9), 0xCBF43926u);
    // With a length of 0 the pointer must not be read, so null is allowed here.
    EXPECT_EQ(vn_lang_crc32(nullptr, 0), 0u);
}

TEST_F(LangFormats, RandomKeysAreFoundAsTheWriterStoredThem) {
    // The number of keys isn't fixed, so the checks at the end are written against n.
    const int n = vntest::LongRunCases(10000, 200000);
    // The seed is fixed and the standard defines what mt19937 produces, so a failing key turns up
    // again on the next run.
    std::mt19937 rng(20261217);
    std::string entries, keys;
    std::vector<std::string> stored;
    for (int i = 0; i < n; ++i) {
        // The loop index at the end keeps the keys distinct even when the generator repeats a
        // number. A key stored twice would give one hash twice, which the format refuses.
        std::string key = "mod/k" + std::to_string(rng()) + "/" + std::to_string(i);
        // Half the keys are in the pack, with a text of their own.
        if (i % 2 == 0) {
            char text[16];
            // Bytes from 0 to 240 stay below 0xF1, so no random byte starts a glyph code or one of
            // the codes with arguments, and none is an early 0xFF. The compiler may evaluate the
            // two rng() calls in either order. That does no harm, because the expected text is
            // read back from the writer's output and not computed again here.
            std::snprintf(text, sizeof text, "%02x%02xff", static_cast<unsigned>(rng() % 241),
                          static_cast<unsigned>(rng() % 241));
            // The hex text goes into the pack's entry, while every key, stored or not, goes into
            // the second list below. The writer can then answer for the absent keys too.
            entries += (entries.empty() ? "" : ",") + std::string("{\"key\":\"") + key + "\",\"text\":\"" + text + "\"}";
        }
        keys += (keys.empty() ? "\"" : ",\"") + key + "\"";
    }
    WriteFile(dir_ / "lookup.json",
              R"({"pack":{"base":"v1","entries":[)" + entries + "]},\"keys\":[" + keys + "]}");
    // The command is given the request and the path for its answers, and it also leaves the pack
    // as lookup.bin in the same folder, which Parse opens next.
    ASSERT_TRUE(testcmd::Succeeded(testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool_) + " lookup " +
                                                testcmd::Quote(dir_ / "lookup.json") + " " +
                                                testcmd::Quote(dir_ / "expected.txt"))));
    Pack pack;
    ASSERT_EQ(Parse("lookup.bin", &pack.p), 0);
    std::ifstream expected(dir_ / "expected.txt");
    std::string key, text;
    uint32_t hash = 0;
    int found = 0, rows = 0;
    // Each row is a key, its hash in decimal and its text in hex, separated by white space. That
    // works because neither the keys nor the hex contain spaces.
    while (expected >> key >> hash >> text) {
        ++rows;
        // The hash is compared before the lookup, so a difference between the two hash functions
        // is reported as such and not as a missing text.
        ASSERT_EQ(vn_lang_hash(key.c_str()), hash) << key;
        const uint8_t* got = vn_lang_pack_find(&pack.p, key.c_str());
        // A single dash stands for a key that isn't in the pack. It can't be mistaken for a text,
        // since texts are hex digits.
        if (text == "-") {
            ASSERT_EQ(got, nullptr) << key;
        } else {
            ASSERT_EQ(TextOf(got), Hex(text)) << key;
            ++found;
        }
    }
    // The loop also ends on a missing file or a row it can't read. Without this count it would
    // then pass with nothing compared.
    ASSERT_EQ(rows, n);
    // Even indexes are stored, and index 0 is one of them, so an odd n rounds up: for n = 5 the
    // stored ones are 0, 2 and 4, which is (5 + 1) / 2 = 3.
    EXPECT_EQ(found, (n + 1) / 2);
}

TEST_F(LangFormats, LookupsOfALoadedPack) {
    // The bank's text is read as plain ASCII here and not by the game's letter codes: 0x30 to 0x39
    // are the digits 0 to 9. Its 16 bytes spell 0123456789012345, and the dialogue key below it
    // uses the first 15 of them. The entries are out of hash order on purpose or not, as the
    // writer sorts them unless keep_order is given.
    ASSERT_TRUE(Batch(R"([{"out":"v4.bin","base":"v4","entries":[)"
                      R"({"key":"bank/0badf00d","text":"30313233343536373839303132333435ff"},)"
                      R"({"key":"dlg/012345678901234/007","text":"1011ff"},)"
                      R"({"key":"bank/00000001","text":"3031ff"},{"key":"dlg/ab/255","text":"12ff"},)"
                      R"({"key":"sys/999","text":"13ff"},{"key":"item/004","text":"14ff"},{"key":"desc/000","text":"15ff"},)"
                      R"({"key":"misc/010","text":"16ff"},{"key":"battle/100","text":"17f1c60001ff"},)"
                      R"({"key":"sys/030","text":"4dfb01ff"}],)"
                      R"("names_set":{"1":19968,"250":20013,"760":0}},)"
                      R"({"out":"v1.bin","base":"v1"}])"));
    Pack pack;
    ASSERT_EQ(Parse("v4.bin", &pack.p), 0);
    // The lookups take a pointer to a const pack, so nothing below can change it and their order
    // doesn't matter.
    const VnLangPack* p = &pack.p;
    EXPECT_STREQ(p->lang, "ko");
    EXPECT_STREQ(p->name, "Hangugeo");
    // The bank's short name is its first 15 bytes.
    EXPECT_EQ(TextOf(vn_lang_pack_page(p, 0x0BADF00D, 7)), Hex("1011ff"));
    // The bank is known but has no text for page 8, so the second of the two lookups is the one
    // that fails.
    EXPECT_EQ(vn_lang_pack_page(p, 0x0BADF00D, 8), nullptr);
    // Page keys run to 255 at most in this data, and 256 on a known bank must give null, not wrap
    // round to page 0.
    EXPECT_EQ(vn_lang_pack_page(p, 1, 256), nullptr);
    // Bank 2 has no bank/ entry, so there is no short name from which to build a page key.
    EXPECT_EQ(vn_lang_pack_page(p, 2, 0), nullptr);
    // The second argument picks the key's group: 4 is sys, 8 item, 12 desc, 16 misc and 20 battle.
    // The third becomes the three digits, padded with zeros, so 4 finds item/004.
    EXPECT_EQ(TextOf(vn_lang_pack_table(p, 4, 999)), Hex("13ff"));
    EXPECT_EQ(TextOf(vn_lang_pack_table(p, 8, 4)), Hex("14ff"));
    EXPECT_EQ(TextOf(vn_lang_pack_table(p, 12, 0)), Hex("15ff"));
    EXPECT_EQ(TextOf(vn_lang_pack_table(p, 16, 10)), Hex("16ff"));
    EXPECT_EQ(TextOf(vn_lang_pack_table(p, 20, 100)), Hex("17f1c60001ff"));
    // 1000 doesn't fit the three digits of a key and must give null.
    EXPECT_EQ(vn_lang_pack_table(p, 4, 1000), nullptr);
    // 5 lies between two groups. It must not be rounded down to 4, where number 999 does exist.
    EXPECT_EQ(vn_lang_pack_table(p, 5, 999), nullptr);
    // Null for the key and null for the pack both mean no text, so callers may ask without a pack
    // loaded.
    EXPECT_EQ(vn_lang_pack_find(p, nullptr), nullptr);
    EXPECT_EQ(vn_lang_pack_find(nullptr, "sys/999"), nullptr);

    // Starts at a value no stretch here has, so the check for 2 proves that the call wrote it.
    uint32_t count = 9;
    const uint32_t* s = vn_lang_pack_stretch(p, 0, &count);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(s[0], 0x05D0u);
    EXPECT_EQ(s[1], 0x05D1u);
    s = vn_lang_pack_stretch(p, 1, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(s[0], 0x0416u);
    // The pack has two stretches, numbered 0 and 1, so 2 is the first number past the end.
    EXPECT_EQ(vn_lang_pack_stretch(p, 2, &count), nullptr);

    // Extra records: U+0416 then U+05D0; the U+0030 record is coded.
    EXPECT_EQ(p->letter_count, 2u);
    EXPECT_EQ(p->extra_count, 2u);
    // The index counts within the extra records alone. The format requires those in rising code
    // point order, so U+0416 comes before U+05D0 whatever order the stretches use them in.
    EXPECT_EQ(vn_lang_pack_extra_index(p, 0x0416), 0);
    EXPECT_EQ(vn_lang_pack_extra_index(p, 0x05D0), 1);
    EXPECT_EQ(vn_lang_pack_extra_index(p, 0x0030), -1);
    EXPECT_EQ(vn_lang_pack_extra_index(p, 0x0417), -1);

    EXPECT_EQ(vn_lang_pack_glyph_width(p, 0), 10);
    EXPECT_EQ(vn_lang_pack_glyph_width(p, 1), 12);
    // A number past the listed widths and a missing pack both give 12, which is also the largest
    // width the format accepts.
    EXPECT_EQ(vn_lang_pack_glyph_width(p, 2), 12);
    EXPECT_EQ(vn_lang_pack_glyph_width(nullptr, 0), 12);

    // Code 0 keeps its own letter; code 107 is the table's U+0107 as well.
    EXPECT_EQ(vn_lang_pack_has_letter(p, 0), 0);
    EXPECT_EQ(vn_lang_pack_has_letter(p, 107), 0);

    // Name letters: lead 251 byte 1 is number 1, lead 252 byte 0 number 250.
    EXPECT_EQ(vn_lang_pack_name_letter(p, 1 * 256 + 1), 19968u);
    EXPECT_EQ(vn_lang_pack_name_letter(p, 2 * 256 + 0), 20013u);
    // Lead 251 with byte 0 would be number 0, which is no letter.
    EXPECT_EQ(vn_lang_pack_name_letter(p, 256), 0u);
    // Byte 250 is outside its block of 250. Computed blindly it would give number 250, which has a
    // letter here, so this checks that the byte is limited and not just the result.
    EXPECT_EQ(vn_lang_pack_name_letter(p, 1 * 256 + 250), 0u);
    // 1280 is 5 * 256, which would be lead 255. Four leads of 250 numbers cover 0 to 999, so this
    // one is past the last block.
    EXPECT_EQ(vn_lang_pack_name_letter(p, 1280), 0u);
    // Number 2 is inside the table, but its entry is 0 because names_set filled in only 1 and 250
    // with letters.
    EXPECT_EQ(vn_lang_pack_name_letter(p, 1 * 256 + 2), 0u);

    // Texts use codes 16 to 23 and 77 (the name text's 0xFB 1 is a name
    // letter, not a code); the stretches hold U+0416, code 191's letter.
    EXPECT_EQ(vn_lang_pack_uses_glyphs(p, 77, 77), 1);
    EXPECT_EQ(vn_lang_pack_uses_glyphs(p, 78, 190), 0);
    // A letter used only inside a stretch counts as used: its code point is turned back into a
    // code, here U+0416 into 191.
    EXPECT_EQ(vn_lang_pack_uses_glyphs(p, 191, 191), 1);
    EXPECT_EQ(vn_lang_pack_uses_glyphs(p, 192, 999), 0);
    EXPECT_EQ(vn_lang_pack_uses_glyphs(p, 0, 15), 0);

    Pack v1;
    ASSERT_EQ(Parse("v1.bin", &v1.p), 0);
    // A part that the version doesn't have starts at the end of the file, so its length works out
    // as 0 without a special case.
    EXPECT_EQ(v1.p.cjk_offset, v1.p.size);
    EXPECT_EQ(v1.p.letters_offset, v1.p.size);
    // Without letter records there is no table of the pack's own, and readers of this field must
    // be ready for null.
    EXPECT_EQ(v1.p.unicode, nullptr);
    EXPECT_EQ(vn_lang_pack_stretch(&v1.p, 0, &count), nullptr);
    // A failed call sets the count to 0, so a caller that loops over it does nothing even without
    // looking at the pointer.
    EXPECT_EQ(count, 0u);
}

TEST_F(LangFormats, LettersRedrawAndCut) {
    // Each picture is 12 rows of 12 pixels, two to a byte, which makes 6 bytes or 12 hex digits a
    // row. The low half of a byte is the left pixel: 0x21 as the last byte of a row is ink (1) at
    // column 10 and shadow (2) at column 11. In the first picture, 0x10 as a row's third byte is
    // ink at column 5.
    ASSERT_TRUE(Batch(R"([{"out":"l.bin","base":"v4","letters":[)"
                      R"({"cp":48,"code":0,"picture":")"
                      "000000000000" "000010000000" "000000000000" "000000000021" "000000000000" "000000000000"
                      "000000000000" "000000000000" "000000000000" "000000000000" "000000000000" "000000000000"
                      R"("},{"cp":263,"code":100},{"cp":1046,"code":0,"picture":")"
                      "000000000000" "000000000010" "000000000000" "000000000000" "000000000000" "000000000000"
                      "000000000000" "000000000000" "000000000000" "000000000000" "000000000000" "000000000000"
                      R"("},{"cp":1488,"code":0,"picture":")"
                      "000000000000" "020000000000" "000000000000" "000000000000" "000000000000" "000000000000"
                      "000000000000" "000000000000" "000000000000" "000000000000" "000000000000" "000000000000"
                      R"("},{"cp":1489,"code":0,"kind":"composed","base":16}]}])"));
    Pack pack;
    ASSERT_EQ(Parse("l.bin", &pack.p), 0);
    // Records are 80 bytes: 8 for the fields and 72 for the picture. Coded ones come first in code
    // order, so code 0 is at coded and code 100 at coded + 80. The extra ones follow by code
    // point: U+0416 at extra, U+05D0 at extra + 80 and U+05D1 at extra + 160.
    const uint8_t* coded = pack.p.data + pack.p.letters_offset;
    const uint8_t* extra = pack.p.data + pack.p.extra_offset;
    // Code 0 drawn with its own letter redraws it; code 100 given U+0107
    // (the table's is U+00F1) is another letter there.
    EXPECT_EQ(vn_lang_letter_redraws(coded), 1);
    EXPECT_EQ(vn_lang_letter_redraws(coded + 80), 0);
    EXPECT_EQ(vn_lang_pack_has_letter(&pack.p, 100), 1);
    // The pack's own table holds the new letter for code 100, so text measured or shown through it
    // follows the pack and not kVnTextUnicode.
    EXPECT_EQ(pack.p.unicode[100], 263u);
    // An extra letter has no game letter behind it that it could redraw, although its code field
    // is 0 like that of the first record.
    EXPECT_EQ(vn_lang_letter_redraws(extra), 0);
    // Neither value is a possible result, so the checks below prove that both were written.
    int first = -1, width = -1;
    // Ink at columns 5 (row 1) and 10 (row 3; 11 is shadow): width 10 - 5 + 2.
    ASSERT_EQ(vn_lang_letter_cut(coded, &first, &width), 1);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(width, 7);
    // Ink at column 11 alone: the width stops at the picture's edge.
    ASSERT_EQ(vn_lang_letter_cut(extra, &first, &width), 1);
    EXPECT_EQ(first, 11);
    EXPECT_EQ(width, 1);
    // Shadow without ink, and a composed record: nothing to cut.
    EXPECT_EQ(vn_lang_letter_cut(extra + 80, &first, &width), 0);
    EXPECT_EQ(vn_lang_letter_cut(extra + 160, &first, &width), 0);
}

// A bank is a run of pages, each made of 0xFE, one more byte and text up to its terminator. The
// function has to step over the arguments of control codes, as those may have the value of a
// terminator.
TEST_F(LangFormats, BankSizeWalksPagesToTheLastTerminator) {
    struct Row {
        const char* name;
        const char* bank;
        // The number of bytes the function may look at. Some rows set it below the length of the
        // bank, to cut a page short.
        size_t max;
        // 0 means that the bytes are no complete bank.
        size_t size;
    };
    // In fe 00 fb 07 ff ff the code takes fb 07 ff, the last ff ends the page and the size is 6.
    // With one ff fewer the code uses up the only one, the page has no end and the size is 0. In
    // fe 00 fb 01 ff the code takes two bytes, so the ff does end the page at 5. One page without
    // an end makes the whole bank 0, even after a complete page.
    const Row rows[] = {
        {"one page", "fe0010ff", 4, 4},
        {"two pages, 0xF9 ending the second", "fe0010fffe0111f9", 8, 8},
        {"bytes after the last page", "fe0010ff0000", 6, 4},
        {"0xFB 7 takes three bytes", "fe00fb07ffff", 6, 6},
        {"0xFB 7's third byte is no terminator", "fe00fb07ff", 5, 0},
        {"0xFB 1 takes two", "fe00fb01ff", 5, 5},
        {"0xFC takes two", "fe00fcffff", 5, 5},
        {"not starting with 0xFE", "ff0010ff", 4, 0},
        {"shorter than 2 bytes", "fe", 1, 0},
        {"running past max", "fe0010ff", 3, 0},
        {"a page running past max", "fe0010fffe0011", 7, 0},
    };
    for (const Row& r : rows) {
        const Bytes b = Hex(r.bank);
        EXPECT_EQ(vn_lang_bank_size(b.data(), r.max), r.size) << r.name;
    }
}

TEST_F(LangFormats, RightToLeftTags) {
    // A script in the tag decides over the language: az-Arab runs right to left and ar-Latn
    // doesn't, even with a region in between as in ar-IQ-Latn. Without a script the language
    // decides. Upper and lower case are the same, and an underscore separates like a hyphen. Parts
    // are compared whole, so "arabic" isn't taken for ar.
    const std::pair<const char*, int> rows[] = {
        {"ar", 1},       {"fa-IR", 1},   {"az-Arab", 1}, {"ckb", 1},      {"ar-Latn", 0},  {"EN", 0},
        {"HE", 1},       {"yi_001", 1},  {"dv", 1},      {"en-HEBR", 1},  {"pa-Arab-PK", 1}, {"ar-IQ-Latn", 0},
        {"fr", 0},       {"arabic", 0},  {"", 0},        {"uz-Thaa", 1},  {"ckbxxxxxx", 0},
    };
    for (const auto& [tag, rtl] : rows) EXPECT_EQ(vn_lang_code_rtl(tag), rtl) << tag;
    // A missing tag counts as left to right.
    EXPECT_EQ(vn_lang_code_rtl(nullptr), 0);
}

struct ZipCase {
    const char* name;
    const char* spec;  // a "zip" item's members and fields
    // The exact reason is checked, not just the refusal, because the player's message is chosen by
    // it.
    VnLangOpen result;
};

TEST_F(LangFormats, BundlesOpenOrSayWhy) {
    // text.bin must exist under exactly that name, at the top of the zip, and be readable,
    // otherwise the zip as a whole is bad. pictures.bin may be absent, but once it is there a
    // fault in it refuses the bundle. Content that unpacks well and then fails its parse gives
    // BAD_PACK or BAD_PICTURES. The rows expect zips to open, so the test needs a build with zip
    // support.
    const ZipCase cases[] = {
        {"deflated text", R"("members":[{"name":"text.bin","text":{"base":"v4"}}])", VN_LANG_OPEN_OK},
        {"stored text and pictures",
         R"("members":[{"name":"text.bin","text":{"base":"v2"},"method":"stored"},)"
         R"({"name":"pictures.bin","pictures":{"patches":[]},"method":"stored"}])", VN_LANG_OPEN_OK},
        {"no text.bin", R"("members":[{"name":"readme.txt","hex":"41"}])", VN_LANG_OPEN_BAD_ZIP},
        {"a name differing in case", R"("members":[{"name":"Text.bin","text":{"base":"v1"}}])", VN_LANG_OPEN_BAD_ZIP},
        {"text.bin in a folder", R"("members":[{"name":"fr/text.bin","text":{"base":"v1"}}])", VN_LANG_OPEN_BAD_ZIP},
        {"an encrypted text.bin",
         R"("members":[{"name":"text.bin","text":{"base":"v1"},"encrypted":true}])", VN_LANG_OPEN_BAD_ZIP},
        {"text.bin in method 12",
         R"("members":[{"name":"text.bin","text":{"base":"v1"},"method_id":12}])", VN_LANG_OPEN_BAD_ZIP},
        {"an empty text.bin", R"("members":[{"name":"text.bin","hex":""}])", VN_LANG_OPEN_BAD_ZIP},
        {"a text.bin inflating past 64 MiB", R"("members":[{"name":"text.bin","zeros":67108865}])",
         VN_LANG_OPEN_BAD_ZIP},
        {"a damaged zip", R"("members":[{"name":"text.bin","text":{"base":"v1"}}],"truncate":30)",
         VN_LANG_OPEN_BAD_ZIP},
        {"a damaged text", R"("members":[{"name":"text.bin","text":{"base":"v1","lang":""}}])",
         VN_LANG_OPEN_BAD_PACK},
        {"damaged pictures",
         R"("members":[{"name":"text.bin","text":{"base":"v1"}},{"name":"pictures.bin","pictures":{"header":{"version":2}}}])",
         VN_LANG_OPEN_BAD_PICTURES},
        {"encrypted pictures",
         R"("members":[{"name":"text.bin","text":{"base":"v1"}},)"
         R"({"name":"pictures.bin","pictures":{"patches":[]},"encrypted":true}])", VN_LANG_OPEN_BAD_PICTURES},
        {"pictures.bin in method 14",
         R"("members":[{"name":"text.bin","text":{"base":"v1"}},)"
         R"({"name":"pictures.bin","pictures":{"patches":[]},"method_id":14}])", VN_LANG_OPEN_BAD_PICTURES},
        {"a name differing from pictures.bin in case is ignored",
         R"("members":[{"name":"text.bin","text":{"base":"v1"}},{"name":"Pictures.bin","hex":"00"}])",
         VN_LANG_OPEN_OK},
    };
    std::string items = "[";
    for (size_t i = 0; i < std::size(cases); ++i)
        items += (i ? ",{" : "{") + std::string("\"out\":\"z") + std::to_string(i) + ".zip\",\"kind\":\"zip\"," +
                 cases[i].spec + "}";
    // Two files that aren't zips go into the same run: a bare text, which the loader must accept
    // as well, and four bytes that are neither.
    items += R"(,{"out":"bare.bin","base":"v3"},{"out":"junk.bin","kind":"raw","hex":"00112233"}])";
    ASSERT_TRUE(Batch(items));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        Pack pack;
        const VnLangOpen r = vn_lang_bundle_load(&pack.p, (dir_ / ("z" + std::to_string(i) + ".zip")).c_str());
        EXPECT_EQ(r, cases[i].result) << vn_lang_bundle_error(r);
        // Callers can take a non-null data pointer as the sign of a loaded pack, so every refusal
        // has to leave it null, even one that comes after the text was parsed, as with damaged
        // pictures.
        EXPECT_EQ(pack.p.data != nullptr, r == VN_LANG_OPEN_OK);
    }
    Pack bare;
    EXPECT_EQ(vn_lang_bundle_load(&bare.p, (dir_ / "bare.bin").c_str()), VN_LANG_OPEN_OK);
    EXPECT_STREQ(bare.p.lang, "pl");
    Pack junk;
    // Bytes that don't look like a zip are judged as a bare text, so the answer is BAD_PACK and
    // not BAD_ZIP.
    EXPECT_EQ(vn_lang_bundle_load(&junk.p, (dir_ / "junk.bin").c_str()), VN_LANG_OPEN_BAD_PACK);
    Pack none;
    // The same pack is used for all the failures from here on, which is fine because each leaves
    // nothing behind that would need freeing.
    EXPECT_EQ(vn_lang_bundle_load(&none.p, (dir_ / "missing.bin").c_str()), VN_LANG_OPEN_UNREADABLE);
    WriteFile(dir_ / "empty.bin", "");
    EXPECT_EQ(vn_lang_bundle_load(&none.p, (dir_ / "empty.bin").c_str()), VN_LANG_OPEN_UNREADABLE);
    EXPECT_EQ(vn_lang_bundle_parse(&none.p, nullptr, 4), VN_LANG_OPEN_UNREADABLE);
    // A bare text over 64 MiB is refused before it is copied.
    const Bytes big(64u * 1024 * 1024 + 1, 0);
    // This function gets the vector's own memory, not a malloc'd copy as vn_lang_pack_parse does:
    // it doesn't take over the caller's bytes.
    EXPECT_EQ(vn_lang_bundle_parse(&none.p, big.data(), big.size()), VN_LANG_OPEN_UNREADABLE);
}

TEST_F(LangFormats, BundleMessages) {
    // The function takes an int, so values outside the enum are possible, and 7 and -1 check that
    // they get a text too and not a null pointer.
    const std::pair<int, const char*> rows[] = {
        {VN_LANG_OPEN_OK, "ok"},
        {VN_LANG_OPEN_UNREADABLE, "the file can't be read, is empty or is too big"},
        {VN_LANG_OPEN_NO_ZIP, "this build can't open zipped translations"},
        {VN_LANG_OPEN_BAD_ZIP, "the zip is damaged or has no text.bin"},
        {VN_LANG_OPEN_BAD_PACK, "its text is damaged or in a newer format"},
        {VN_LANG_OPEN_BAD_PICTURES, "its pictures are damaged or in a newer format"},
        {VN_LANG_OPEN_NOT_REGULAR, "it is not a regular file"},
        {7, "unknown error"},
        {-1, "unknown error"},
    };
    // The whole wording is compared, so a changed message has to be changed here as well.
    for (const auto& [value, message] : rows) EXPECT_STREQ(vn_lang_bundle_error(value), message) << value;
}

TEST_F(LangFormats, PicturesApplyOnlyOverTheirOriginalBytes) {
    // Sector 10 at 100: made for zeros. Sector 11 at 0: made for other bytes.
    // Sector 12 at 2040 (the sector's last 8 bytes). Sector 13: past a read
    // of three sectors from 10.
    ASSERT_TRUE(Batch(R"([{"out":"p.bin","kind":"pictures","patches":[)"
                      R"({"sector":10,"offset":100,"original":"0000000000","replacement":"0102030405"},)"
                      R"({"sector":11,"offset":0,"original":"aaaa","replacement":"bbbb"},)"
                      R"({"sector":12,"offset":2040,"original":"0000000000000000","replacement":"1111111111111111"},)"
                      R"({"sector":13,"offset":0,"original":"00","replacement":"ff"}],"append":"")"
                      R"(}])"));
    const Bytes file = File("p.bin");
    VnLangPictures pictures{};
    ASSERT_EQ(vn_lang_pictures_parse(&pictures, Copy(file), file.size()), 0);
    EXPECT_EQ(pictures.count, 4u);
    // One sector of 2048 bytes more than the read will cover. The patch for sector 13 would land
    // in this spare part, so the comparison with want also shows that nothing was written past the
    // three sectors.
    Bytes read(4 * 2048, 0);
    Bytes want = read;
    // The result is the number of patches applied. Sectors 10 and 12 match the zeros in the
    // buffer. The patch for sector 11 expects aa aa, finds zeros and is left out without stopping
    // the ones after it.
    EXPECT_EQ(vn_lang_pictures_apply(&pictures, 10, 3, read.data()), 2);
    for (int i = 0; i < 5; ++i) want[100 + i] = static_cast<uint8_t>(i + 1);
    // Sector 12 is the third of the read, so its patch starts at 2 * 2048 + 2040 = 6136 and ends
    // with byte 6143, the last one covered.
    for (int i = 0; i < 8; ++i) want[2 * 2048 + 2040 + i] = 0x11;
    EXPECT_EQ(read, want);
    // Applied bytes no longer match: a second pass changes nothing.
    EXPECT_EQ(vn_lang_pictures_apply(&pictures, 10, 3, read.data()), 0);
    EXPECT_EQ(read, want);
    // A read starting after a patch's sector, and one before every patch.
    Bytes one(2048, 0);
    // The position in the buffer counts from the first sector read, so the patch for sector 13 now
    // lands at byte 0.
    EXPECT_EQ(vn_lang_pictures_apply(&pictures, 13, 1, one.data()), 1);
    EXPECT_EQ(one[0], 0xFF);
    // Ten sectors from 0 are 0 to 9. Sector 10 is the first one outside, so its patch must not be
    // applied.
    EXPECT_EQ(vn_lang_pictures_apply(&pictures, 0, 10, read.data()), 0);
    // An empty read and a null buffer do nothing and report 0 patches.
    EXPECT_EQ(vn_lang_pictures_apply(&pictures, 10, 0, read.data()), 0);
    EXPECT_EQ(vn_lang_pictures_apply(&pictures, 10, 1, nullptr), 0);
    vn_lang_pictures_free(&pictures);
    // After the free the structure counts as having no patches, so a late read finds none and
    // doesn't touch freed memory.
    EXPECT_EQ(vn_lang_pictures_apply(&pictures, 10, 3, read.data()), 0);
}

TEST_F(LangFormats, PictureFilesPassOrFail) {
    // A patch must lie within one sector: two bytes at 2046 end at 2048 and pass, two at 2047
    // would end at 2049. Patches are ordered by sector and then by offset. The same place twice is
    // allowed, a step back isn't. An empty list is a valid file, but a patch of length 0 is
    // refused.
    const std::pair<const char*, bool> cases[] = {
        {R"("patches":[{"sector":1,"offset":0,"original":"00","replacement":"01"}])", true},
        {R"("patches":[])", true},
        {R"("patches":[],"truncate":1)", false},
        {R"("patches":[],"patch":[[0,"56"]],"append":"")", true},
        {R"("patches":[],"patch":[[3,"59"]])", false},
        {R"("patches":[],"header":{"version":2})", false},
        {R"("patches":[],"header":{"count":1,"bytes_at":32})", false},
        {R"("patches":[{"sector":1,"offset":0,"replacement":"01"}],"header":{"bytes_at":16})", false},
        {R"("patches":[{"sector":1,"offset":0,"replacement":"01","length":0}])", false},
        {R"("patches":[{"sector":1,"offset":2047,"replacement":"0102"}])", false},
        {R"("patches":[{"sector":1,"offset":2046,"replacement":"0102"}])", true},
        {R"("patches":[{"sector":2,"offset":0,"replacement":"01"},{"sector":1,"offset":5,"replacement":"02"}])", false},
        {R"("patches":[{"sector":1,"offset":5,"replacement":"01"},{"sector":1,"offset":5,"replacement":"02"}])", true},
        {R"("patches":[{"sector":1,"offset":5,"replacement":"01"},{"sector":1,"offset":4,"replacement":"02"}])", false},
        {R"("patches":[{"sector":1,"offset":0,"replacement":"0102","from":1}])", false},
    };
    std::string items = "[";
    for (size_t i = 0; i < std::size(cases); ++i)
        items += (i ? ",{" : "{") + std::string("\"out\":\"p") + std::to_string(i) + ".bin\",\"kind\":\"pictures\"," +
                 cases[i].first + "}";
    ASSERT_TRUE(Batch(items + "]"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        const Bytes b = File("p" + std::to_string(i) + ".bin");
        VnLangPictures pictures{};
        EXPECT_EQ(vn_lang_pictures_parse(&pictures, Copy(b), b.size()), cases[i].second ? 0 : -1);
        // Freed after a refusal too: a failed parse must leave a structure that this call can
        // take.
        vn_lang_pictures_free(&pictures);
    }
}

TEST_F(LangFormats, ABundlesPicturesPatchReads) {
    ASSERT_TRUE(Batch(R"([{"out":"b.zip","kind":"zip","members":[{"name":"text.bin","text":{"base":"v1"}},)"
                      R"({"name":"pictures.bin","pictures":{"patches":[)"
                      R"({"sector":7,"offset":4,"original":"0000","replacement":"abcd"}]}}]}])"));
    Pack pack;
    ASSERT_EQ(vn_lang_bundle_load(&pack.p, (dir_ / "b.zip").c_str()), VN_LANG_OPEN_OK);
    Bytes read(2048, 0);
    // The pictures of a zip are reached through the loaded pack itself, and they work the same as
    // ones parsed on their own.
    EXPECT_EQ(vn_lang_pictures_apply(&pack.p.pictures, 7, 1, read.data()), 1);
    EXPECT_EQ(read[4], 0xAB);
    EXPECT_EQ(read[5], 0xCD);
}

TEST_F(LangFormats, SelectionFiles) {
    // A selection is 52 bytes: 4 of magic, 16 for the language and 32 for the name. 53.dat is one
    // byte too long. The two files filled with 0x61 leave a field without its NUL. magic.dat has
    // the right length and zeros for the rest, so its first four bytes are all that can refuse it.
    ASSERT_TRUE(Batch(R"([{"out":"ok.dat","kind":"selection","lang":"pt-BR","name":"Portugues"},)"
                      R"({"out":"53.dat","kind":"selection","lang":"pt-BR","name":"Portugues","append":"00"},)"
                      R"({"out":"nolang.dat","kind":"selection","lang_hex":"61616161616161616161616161616161","name":"x"},)"
                      R"({"out":"noname.dat","kind":"selection","lang":"fr",)"
                      R"("name_hex":"6161616161616161616161616161616161616161616161616161616161616161"},)"
                      R"({"out":"magic.dat","kind":"raw","hex":")"
                      "504c5332" "00000000000000000000000000000000"
                      "0000000000000000000000000000000000000000000000000000000000000000" R"("},)"
                      R"({"out":"own.dat","kind":"selection","lang":"","name":""}])"));
    VnLangSelection id{};
    ASSERT_EQ(vn_lang_selection_load((dir_ / "ok.dat").c_str(), &id), 0);
    EXPECT_STREQ(id.lang, "pt-BR");
    EXPECT_STREQ(id.name, "Portugues");
    for (const char* bad : {"53.dat", "nolang.dat", "noname.dat", "magic.dat", "missing.dat"}) {
        // Filled with a pattern before each load, so the zeros found afterwards must have been
        // written by the failed call and aren't left from before.
        std::memset(&id, 0x5A, sizeof id);
        EXPECT_EQ(vn_lang_selection_load((dir_ / bad).c_str(), &id), -1) << bad;
        const VnLangSelection zero{};
        EXPECT_EQ(std::memcmp(&id, &zero, sizeof id), 0) << bad;
    }
    // The game's own text: all zero after the magic.
    ASSERT_EQ(vn_lang_selection_load((dir_ / "own.dat").c_str(), &id), 0);
    // This counts as a successful load: an empty language is a choice that was saved, unlike a
    // missing file, which gives -1.
    EXPECT_EQ(id.lang[0], 0);

    // Saved files are what the writer writes.
    VnLangSelection pt{};
    std::strcpy(pt.lang, "pt-BR");
    std::strcpy(pt.name, "Portugues");
    ASSERT_EQ(vn_lang_selection_save((dir_ / "saved.dat").c_str(), &pt), 0);
    EXPECT_EQ(File("saved.dat"), File("ok.dat"));
    VnLangSelection unended{};
    // All 16 bytes are letters with no room for a NUL. Saving must refuse what loading would
    // refuse.
    std::memset(unended.lang, 'a', sizeof unended.lang);
    EXPECT_EQ(vn_lang_selection_save((dir_ / "bad.dat").c_str(), &unended), -1);
    // Clears the language again, so that the name is the one thing wrong in the second try.
    std::memset(&unended, 0, sizeof unended);
    std::memset(unended.name, 'a', sizeof unended.name);
    EXPECT_EQ(vn_lang_selection_save((dir_ / "bad.dat").c_str(), &unended), -1);
    // The fields are checked before the target is touched, so a refused save leaves no file.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.dat"));

    // Finding the saved pack among loaded ones.
    VnLangPack packs[3]{};
    std::strcpy(packs[0].lang, "pt-BR");
    std::strcpy(packs[0].name, "Brasil");
    std::strcpy(packs[1].lang, "pt");
    std::strcpy(packs[1].name, "Portugues");
    std::strcpy(packs[2].lang, "pt-BR");
    std::strcpy(packs[2].name, "Portugues");
    // The result counts from 1, so 3 is packs[2] and 0 is free to mean that none was found.
    EXPECT_EQ(vn_lang_selection_find(&pt, packs, 3), 3);
    EXPECT_EQ(vn_lang_selection_find(&pt, packs, 2), 0);
    VnLangSelection empty{};
    std::strcpy(empty.name, "Portugues");
    // The name alone matches two of the packs, yet without a language nothing is found.
    EXPECT_EQ(vn_lang_selection_find(&empty, packs, 3), 0);

    // Of the four cases only this one asks. Each of the others breaks one condition: a first
    // argument that isn't 0, a second that is 0, or a third that is 0.
    EXPECT_EQ(vn_lang_selection_ask(0, 1, 1), 1);
    EXPECT_EQ(vn_lang_selection_ask(1, 1, 1), 0);
    EXPECT_EQ(vn_lang_selection_ask(0, 0, 1), 0);
    EXPECT_EQ(vn_lang_selection_ask(0, 2, 0), 0);
}

// The selection save through the host's file calls: one that fails leaves the
// old file and no temporary one behind.
int g_fail_fsync = 0;   // fail the fsync number n (1-based), 0 never
int g_fail_rename = 0;  // fail every rename
// The replacement calls below are plain function pointers and can't capture anything, so they
// reach the test through these globals. This one must point to a list before the calls are
// installed, since they use it without a test for null.
std::vector<std::string>* g_calls = nullptr;

TEST_F(LangFormats, SelectionSaveCommitsBeforeAndAfterTheRename) {
    // Static, so the table outlives every use of the pointer handed to vn_files_set_ops_for_test.
    // The entries go by position, the second being fsync and the fourth rename, so a change to the
    // order in VnFileOps has to be followed here.
    static const VnFileOps ops = {
        nullptr,
        [](int fd) -> int {
            // Recorded before the count is taken, so the first call counts as 1. That is also why
            // 0 in g_fail_fsync never matches.
            g_calls->push_back("fsync");
            if (static_cast<int>(std::count(g_calls->begin(), g_calls->end(), "fsync")) == g_fail_fsync) {
                // A real failing call sets errno as well, so the code under test sees the same
                // state it would meet on a bad disk.
                errno = EIO;
                return -1;
            }
            return ::fsync(fd);
        },
        nullptr,
        [](const char* from, const char* to) -> int {
            g_calls->push_back("rename");
            if (g_fail_rename) {
                errno = EIO;
                return -1;
            }
            // When no failure is asked for, the real rename runs, so the checks of the folder
            // below look at true files.
            return ::rename(from, to);
        },
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    VnLangSelection fr{};
    std::strcpy(fr.lang, "fr");
    std::strcpy(fr.name, "Francais");
    VnLangSelection de{};
    std::strcpy(de.lang, "de");
    std::strcpy(de.name, "Deutsch");
    const std::string path = dir_ / "vn_lang_selection.dat";
    // Saved with the real calls, before the replacements are in place, so every row starts with a
    // finished file to replace.
    ASSERT_EQ(vn_lang_selection_save(path.c_str(), &fr), 0);
    const Bytes old = File("vn_lang_selection.dat");

    struct Row {
        const char* name;
        int fail_fsync, fail_rename, result;
    };
    // The order matters: the two rows that must keep the old file come first. From the third row
    // on the file holds "de", and a later check against the old bytes would fail.
    const Row rows[] = {
        {"the temporary file's commit fails", 1, 0, -1},
        {"the rename fails", 0, 1, -1},
        // The new file is in place and stays: told apart from a failure.
        {"the folder's commit fails", 2, 0, VN_FILE_REPLACED_NOT_DURABLE},
        {"all goes through", 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new list for each row, because the number of the fsync that fails is counted from the
        // calls recorded in it.
        std::vector<std::string> calls;
        g_calls = &calls;
        g_fail_fsync = r.fail_fsync;
        g_fail_rename = r.fail_rename;
        vn_files_set_ops_for_test(&ops);
        const int result = vn_lang_selection_save(path.c_str(), &de);
        // The real calls come back before g_calls is cleared, otherwise a call in between would
        // use a null list. It also means that the load further down runs undisturbed and isn't
        // recorded.
        vn_files_set_ops_for_test(nullptr);
        g_calls = nullptr;
        g_fail_fsync = g_fail_rename = 0;
        EXPECT_EQ(result, r.result);
        // The folder must hold this one name. A temporary file left over after a failure would
        // appear as a second entry.
        EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"vn_lang_selection.dat"});
        VnLangSelection now{};
        ASSERT_EQ(vn_lang_selection_load(path.c_str(), &now), 0);
        // The result for a replaced but not yet durable file isn't negative, so a test for >= 0
        // tells whether the new selection is in place.
        EXPECT_STREQ(now.lang, r.result >= 0 ? "de" : "fr");
        if (r.result >= 0) {
            // The file, then after the rename its folder.
            EXPECT_EQ(calls, (std::vector<std::string>{"fsync", "rename", "fsync"}));
        } else {
            // Compared byte by byte, so a failed save may not even rewrite the old file with an
            // equal meaning.
            EXPECT_EQ(File("vn_lang_selection.dat"), old);
        }
    }
}

}  // namespace
}  // namespace langformatstest
