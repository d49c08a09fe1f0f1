// Right-to-left line finishing: classes and tables (checked against Python's
// unicodedata), ordering (checked against fribidi and a plain model of the
// rules), joining (checked against fribidi's shaping), squeezing and the
// finishing of a whole line.
#include "draw/text_rtl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../command_fixture.h"
#include "../file_text.h"
#include "../scratch_dir.h"
#include "fakes/mods_fake.h"

namespace {

using Letters = std::vector<uint32_t>;

// Indexed by the class number that BidiClass returns, so the order has to follow the VN_BIDI_
// values. A name out of place would make the dump below report ranges under the wrong class.
const char* const kClassNames[] = {"L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "WS", "ON"};

// Writes the lead byte and then six bits per following byte. For U+05D0, 0x5D0 >> 6 is 0x17, which
// gives 0xD7, and the low bits 0x10 give 0x90. Surrogates and values above U+10FFFF are not
// checked.
void AppendUtf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reverses AppendUtf8 for the text fribidi prints. In EF BA 91 the lead announces two more bytes
// and leaves 0xF; shifting in 0x3A and 0x11 gives U+FE91. The input must be well formed: a stray
// continuation byte would be read as a two-byte lead.
Letters DecodeUtf8(const std::string& s) {
    Letters out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        uint32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
        // The second condition keeps a sequence cut off by the end of the string from reading past
        // it; the step below then moves i beyond the end and the loop stops.
        for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

// The join tests compare these strings, so that a failure prints code points in hex. The space
// after each value keeps two different lists from giving the same string.
std::string Hex(const Letters& v) {
    std::ostringstream s;
    s << std::hex << std::uppercase;
    for (uint32_t c : v) s << c << ' ';
    return s.str();
}

// Entry i of the result is the index in v of the letter shown at place i from the left. Both
// buffers are sized first because VnText_Order writes through plain pointers.
std::vector<int> Order(const Letters& v, std::vector<uint8_t>* mirrored = nullptr) {
    std::vector<int> order(v.size());
    std::vector<uint8_t> m(v.size());
    VnText_Order(v.data(), static_cast<int>(v.size()), order.data(), m.data());
    if (mirrored) *mirrored = m;
    return order;
}

// Runs a command and returns its standard output; a failure names the command.
::testing::AssertionResult Output(const std::string& command, std::string* out) {
    const testcmd::Outcome o = testcmd::Run(command);
    if (!o.ok()) return testcmd::Succeeded(o);
    *out = o.output;
    return ::testing::AssertionSuccess();
}

// The letters the random lines are made of: Latin, Hebrew and Arabic letters,
// both kinds of digits, space and the separators and brackets.
Letters RandomAlphabet() {
    Letters a;
    for (uint32_t c = 'a'; c <= 'z'; ++c) a.push_back(c);
    for (uint32_t c = 'A'; c <= 'Z'; ++c) a.push_back(c);
    for (uint32_t c = 0x05D0; c <= 0x05EA; ++c) a.push_back(c);
    for (uint32_t c = 0x0621; c <= 0x063A; ++c) a.push_back(c);
    for (uint32_t c = 0x0641; c <= 0x064A; ++c) a.push_back(c);
    for (uint32_t c = 0x0660; c <= 0x0669; ++c) a.push_back(c);
    for (uint32_t c = '0'; c <= '9'; ++c) a.push_back(c);
    for (int k = 0; k < 6; ++k) a.push_back(' ');
    for (char c : std::string("+-%$,./:!()[]")) a.push_back(static_cast<unsigned char>(c));
    return a;
}

// ---------------------------------------------------------------- classes

TEST(TextRtlClass, FollowsTheTestOrder) {
    // Several rows pin classes that depart from Unicode, so a table taken straight from its data
    // would fail here: tab is WS and not S, line feed ON and not B, U+06DD AL and not AN.
    struct Case {
        uint32_t cp;
        int cls;
    } const cases[] = {
        {0x0000, VN_BIDI_ON}, {'q', VN_BIDI_L},       {'7', VN_BIDI_EN},      {'-', VN_BIDI_ES},
        {'%', VN_BIDI_ET},    {':', VN_BIDI_CS},      {'\t', VN_BIDI_WS},     {'\n', VN_BIDI_ON},
        {'(', VN_BIDI_ON},    {0x00A0, VN_BIDI_CS},   {0x00A1, VN_BIDI_ON},   {0x00A3, VN_BIDI_ET},
        {0x00AA, VN_BIDI_L},  {0x00B1, VN_BIDI_ET},   {0x00B2, VN_BIDI_ON},   {0x00C0, VN_BIDI_L},
        {0x00D7, VN_BIDI_ON}, {0x00F7, VN_BIDI_ON},   {0x0301, VN_BIDI_NSM},  {0x05B0, VN_BIDI_NSM},
        {0x05BE, VN_BIDI_R},  {0x05D0, VN_BIDI_R},    {0x060C, VN_BIDI_CS},   {0x0628, VN_BIDI_AL},
        {0x064E, VN_BIDI_NSM}, {0x0663, VN_BIDI_AN},  {0x066A, VN_BIDI_ET},   {0x066C, VN_BIDI_AN},
        {0x06F4, VN_BIDI_EN}, {0x06DD, VN_BIDI_AL},   {0x0750, VN_BIDI_AL},   {0x08CA, VN_BIDI_AL},
        {0x2005, VN_BIDI_WS}, {0x200B, VN_BIDI_L},    {0x200E, VN_BIDI_L},    {0x200F, VN_BIDI_R},
        {0x2014, VN_BIDI_ON}, {0x2028, VN_BIDI_L},    {0x2030, VN_BIDI_ET},   {0x2039, VN_BIDI_ON},
        {0x20AC, VN_BIDI_ET}, {0x2212, VN_BIDI_ES},   {0x3000, VN_BIDI_WS},   {0x3002, VN_BIDI_ON},
        {0x4E00, VN_BIDI_L},  {0xFB1D, VN_BIDI_R},    {0xFB4F, VN_BIDI_R},    {0xFB50, VN_BIDI_AL},
        {0xFEFB, VN_BIDI_AL}, {0xFEFF, VN_BIDI_L},    {0xFF08, VN_BIDI_ON},   {0xFF10, VN_BIDI_L},
        {0x10FFFF, VN_BIDI_L},
    };
    for (const Case& c : cases) EXPECT_EQ(BidiClass(c.cp), c.cls) << std::hex << "U+" << c.cp;
}

// The first list has ends and inner points of the ranges, the second their neighbours outside:
// U+036F is a mark, U+0370 is not. U+08D3 is a combining mark in Unicode, yet IsMark does not
// cover it.
TEST(TextRtlClass, MarksAreTheListedRanges) {
    for (uint32_t cp : {0x0300u, 0x036Fu, 0x0591u, 0x05BFu, 0x05C7u, 0x0610u, 0x065Fu, 0x0670u, 0x06E8u, 0x06EDu})
        EXPECT_TRUE(IsMark(cp)) << std::hex << cp;
    for (uint32_t cp : {0x02FFu, 0x0370u, 0x05BEu, 0x05C0u, 0x05C3u, 0x05C6u, 0x0640u, 0x06E5u, 0x06E9u, 0x06EEu,
                        0x0041u, 0x08D3u})
        EXPECT_FALSE(IsMark(cp)) << std::hex << cp;
}

// The compiled class, form and lam-alef tables against unicodedata; the
// script lists where the classes differ by design.
TEST(TextRtlClass, UnicodeDataConfirmsTheTables) {
    std::string script;
    ASSERT_TRUE(testcmd::SourceTool("tests/draw/rtl_unicode_check.py", &script));
    testenv::ScratchDir dir("vn-rtl");
    ASSERT_TRUE(dir.ok());
    std::string dump;
    // Collapses the classes of all code points into runs, one line each. first and cls describe
    // the run still open; a different class at cp closes it with cp - 1 as its last member, so a
    // change at 0x5D0 ends a run at 0x5CF.
    int first = 0, cls = BidiClass(0);
    for (int cp = 1; cp <= 0x110000; ++cp) {
        // The extra round at 0x110000 yields -1, which is no index into kClassNames, and so forces
        // the last open run out. Without it the run that reaches U+10FFFF would be missing from
        // the dump.
        const int c = cp < 0x110000 ? BidiClass(static_cast<uint32_t>(cp)) : -1;
        if (c == cls) continue;
        char line[64];
        std::snprintf(line, sizeof line, "class %X %X %s\n", first, cp - 1, kClassNames[cls]);
        dump += line;
        first = cp;
        cls = c;
    }
    for (const ArabicForms& f : kArabicForms) {
        char line[64];
        std::snprintf(line, sizeof line, "form %X %X %d\n", f.letter, f.alone, f.forms);
        dump += line;
    }
    for (const LamAlef& l : kLamAlef) {
        char line[64];
        std::snprintf(line, sizeof line, "lamalef %X %X\n", l.alef, l.ligature);
        dump += line;
    }
    testenv::WriteText(dir / "tables.txt", dump);
    EXPECT_TRUE(testcmd::Succeeded(testcmd::Run("/usr/bin/python3 " + testcmd::Quote(script) + " " +
                                                testcmd::Quote(dir / "tables.txt"))));
}

TEST(TextRtlClass, MirrorSwapsTheSixPairsOnly) {
    const std::pair<uint32_t, uint32_t> pairs[] = {{'(', ')'}, {'[', ']'}, {'{', '}'},
                                                   {'<', '>'}, {0xAB, 0xBB}, {0x2039, 0x203A}};
    for (auto [a, b] : pairs) {
        EXPECT_EQ(VnText_Mirror(a), b);
        EXPECT_EQ(VnText_Mirror(b), a);
    }
    // The fullwidth parenthesis U+FF08 stays as it is although Unicode mirrors it: the swap covers
    // the six pairs above and nothing else.
    for (uint32_t cp : Letters{0, 'a', '/', 0x2018, 0xFF08}) EXPECT_EQ(VnText_Mirror(cp), cp);
    EXPECT_EQ(VnText_Layout(nullptr, 37), 37);
}

// ---------------------------------------------------------------- ordering

TEST(TextRtlOrder, EdgeCases) {
    // Both expected lists run from left to right over the shown line. For U+05D0, '(', U+05D1, ')'
    // place 0 holds letter 3, the closer, and place 2 holds letter 1, the opener, so mirrored is
    // 1, 0, 1, 0.
    struct Case {
        const char* name;
        Letters letters;
        std::vector<int> order;
        std::vector<uint8_t> mirrored;
    } const cases[] = {
        {"Latin keeps its order", {'a', 'b', 'c'}, {0, 1, 2}, {0, 0, 0}},
        {"Hebrew reverses", {0x05D0, 0x05D1, 0x05D2}, {2, 1, 0}, {0, 0, 0}},
        {"digits after Hebrew", {0x05D0, 0x05D1, 0x05D2, '1', '2'}, {3, 4, 2, 1, 0}, {0, 0, 0, 0, 0}},
        {"unmatched closer is a neutral", {'a', ')', 0x05D0}, {2, 1, 0}, {0, 1, 0}},
        {"opener at level 1 is mirrored", {0x05D0, '(', 0x05D1, ')'}, {3, 2, 1, 0}, {1, 0, 1, 0}},
        {"brackets around Latin after Latin are L", {'a', ' ', '(', 'b', ')'}, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}},
        {"brackets around Latin after Hebrew are R",
         {0x05D0, ' ', '(', 'b', ')'}, {4, 3, 2, 1, 0}, {1, 0, 1, 0, 0}},
        {"trailing space is level 1", {'a', 'b', ' '}, {2, 0, 1}, {0, 0, 0}},
        {"number with separator and percent", {0x05D0, ' ', '1', ',', '5', '%'}, {2, 3, 4, 5, 1, 0},
         {0, 0, 0, 0, 0, 0}},
        {"European number after Arabic is Arabic", {0x0628, '1', '2'}, {1, 2, 0}, {0, 0, 0}},
        {"mark at the start is R", {0x0301, 'a'}, {1, 0}, {0, 0}},
        {"mark follows its base", {'a', 0x0301, 'b'}, {0, 1, 2}, {0, 0, 0}},
    };
    // The base direction is right to left throughout, which is why the space after "ab" goes to
    // the far left. A comma between digits and a percent sign behind them count as part of the
    // number, so "1,5%" stays together and reads left to right.
    for (const Case& c : cases) {
        std::vector<uint8_t> mirrored;
        // In the two rows with brackets around a Latin letter, the letter before decides, because
        // the content runs against the base direction. After 'a' the pair goes with the Latin
        // text; after Hebrew it runs right to left and both brackets are mirrored.
        EXPECT_EQ(Order(c.letters, &mirrored), c.order) << c.name;
        EXPECT_EQ(mirrored, c.mirrored) << c.name;
    }
}

TEST(TextRtlOrder, StopsAtOneHundredSixtyLetters) {
    Letters v(200, 'a');
    // The -1 marks entries the call did not write: entry 160 must still have it although 200
    // letters were passed. The null last argument shows that the mirror flags are optional.
    std::vector<int> order(200, -1);
    VnText_Order(v.data(), 200, order.data(), nullptr);
    for (int i = 0; i < 160; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(order[160], -1);
}

// VnText_Order against fribidi's visual-to-logical map of random lines.
TEST(TextRtlOrder, MatchesFribidiOnRandomLines) {
    testenv::ScratchDir dir("vn-rtl");
    ASSERT_TRUE(dir.ok());
    const Letters alphabet = RandomAlphabet();
    std::mt19937 rng(20261215);
    std::vector<Letters> lines;
    std::string text;
    for (int k = 0; k < 3000; ++k) {
        // Every tenth line may have up to 160 letters, the rest up to 40. VnText_Order handles no
        // more than 160, so a longer line would differ from fribidi by its length alone; the 1 +
        // rules out empty lines.
        const int n = 1 + static_cast<int>(rng() % (k % 10 == 0 ? 160 : 40));
        Letters line;
        for (int i = 0; i < n; ++i) line.push_back(alphabet[rng() % alphabet.size()]);
        for (uint32_t c : line) AppendUtf8(text, c);
        text += '\n';
        lines.push_back(line);
    }
    testenv::WriteText(dir / "lines.txt", text);
    std::string out;
    // --rtl fixes the base direction on fribidi's side too, and --nobreak stops it from wrapping
    // long lines, which would give more rows than lines and shift all later comparisons. --vtol
    // with --novisual leaves just the index map.
    ASSERT_TRUE(Output("fribidi --rtl --nopad --nobreak --vtol --novisual " + testcmd::Quote(dir / "lines.txt"), &out));
    std::istringstream rows(out);
    int differ = 0;
    for (const Letters& line : lines) {
        std::string row;
        ASSERT_TRUE(std::getline(rows, row)) << "fribidi gave fewer maps than lines";
        std::istringstream nums(row);
        std::vector<int> want;
        for (int x; nums >> x;) want.push_back(x);
        if (Order(line) != want && ++differ <= 5) ADD_FAILURE() << "line " << Hex(line);
    }
    EXPECT_EQ(differ, 0);
}

// The plain model of the rules and fribidi agree on 15,000 random lines.
TEST(TextRtlOrder, ModelAgreesWithFribidi) {
    std::string model, tables;
    // VnText_Order is not called here: the Python model itself is run against fribidi. A failure
    // therefore points away from the C++ ordering, which the test above covers.
    ASSERT_TRUE(testcmd::SourceTool("tests/draw/rtl_model.py", &model));
    ASSERT_TRUE(testcmd::SourceTool("tools/data/text_rtl.txt", &tables));
    EXPECT_TRUE(testcmd::Succeeded(
        testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " " + testcmd::Quote(tables) + " 15000 7")));
}

// ---------------------------------------------------------------- joining

struct Joined {
    // The lists keep the length of the input, so a letter with keep 0 still stands in its place.
    // joins[i] is 1 where letter i connects to the next kept letter, even across a dropped mark.
    Letters letters;
    std::vector<uint8_t> keep, joins;
};

Joined Join(Letters v) {
    Joined j;
    j.keep.resize(v.size());
    j.joins.resize(v.size());
    JoinLetters(v.data(), static_cast<int>(v.size()), j.keep.data(), j.joins.data());
    j.letters = v;
    return j;
}

TEST(TextRtlJoin, EdgeCases) {
    // A ligature takes the lam's place and the alef gets keep 0 with its code unchanged. In beh,
    // lam, U+0623 the ligature is the final form 0xFEF8 because beh joins it. It ends the
    // connection, so a beh behind a lam-alef starts anew as the isolated 0xFE8F.
    constexpr uint32_t kBeh = 0x0628, kLam = 0x0644, kAlef = 0x0627, kMaksura = 0x0649, kFatha = 0x064E;
    struct Case {
        const char* name;
        Letters in, out;
        std::vector<uint8_t> keep, joins;
    } const cases[] = {
        {"three dual-joining letters", {kBeh, 0x062A, 0x062B}, {0xFE91, 0xFE98, 0xFE9A}, {1, 1, 1}, {1, 1, 0}},
        {"one dual-joining letter", {kBeh}, {0xFE8F}, {1}, {0}},
        {"lam alef", {kLam, kAlef}, {0xFEFB, kAlef}, {1, 0}, {0, 0}},
        {"lam alef after a joining letter", {kBeh, kLam, 0x0623}, {0xFE91, 0xFEF8, 0x0623}, {1, 1, 0}, {1, 0, 0}},
        {"lam alef does not join on", {kLam, 0x0625, kBeh}, {0xFEF9, 0x0625, 0xFE8F}, {1, 0, 1}, {0, 0, 0}},
        {"lam, mark, alef", {kLam, kFatha, 0x0622}, {0xFEF5, kFatha, 0x0622}, {1, 0, 0}, {0, 0, 0}},
        {"mark is dropped and transparent", {kBeh, kFatha, kBeh}, {0xFE91, kFatha, 0xFE90}, {1, 0, 1}, {1, 0, 0}},
        {"alef maksura joins the previous only", {kBeh, kMaksura, kBeh}, {0xFE91, 0xFEF0, 0xFE8F}, {1, 1, 1},
         {1, 0, 0}},
        {"hamza is non-joining", {kBeh, 0x0621, kBeh}, {0xFE8F, 0xFE80, 0xFE8F}, {1, 1, 1}, {0, 0, 0}},
        {"tatweel causes joining and keeps its code", {kBeh, 0x0640, kBeh}, {0xFE91, 0x0640, 0xFE90}, {1, 1, 1},
         {1, 1, 0}},
        {"zero-width joiner causes joining", {0x200D, kBeh, 0x200D}, {0x200D, 0xFE92, 0x200D}, {1, 1, 1}, {1, 1, 0}},
        {"Latin letters break joining", {kBeh, 'a', kBeh}, {0xFE8F, 'a', 0xFE8F}, {1, 1, 1}, {0, 0, 0}},
        {"Persian letters from the A block", {0x067E, 0x0686, 0x06AF}, {0xFB58, 0xFB7D, 0xFB93}, {1, 1, 1}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        const Joined j = Join(c.in);
        EXPECT_EQ(Hex(j.letters), Hex(c.out)) << c.name;
        EXPECT_EQ(j.keep, c.keep) << c.name;
        EXPECT_EQ(j.joins, c.joins) << c.name;
    }
}

TEST(TextRtlJoin, JoinCompactsTheKeptLetters) {
    Letters v = {0x0644, 0x064E, 0x0627, 0x0628, 0x0301, 0x0628};
    // Filled with 9 so that an entry left unwritten shows up. The flags move along with the
    // letters: letters 0, 3 and 5 are kept, and their flags 0, 1 and 0 end up side by side.
    uint8_t joins[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(VnText_Join(v.data(), 6, joins), 3);
    EXPECT_EQ(Hex(Letters(v.begin(), v.begin() + 3)), Hex({0xFEFB, 0xFE91, 0xFE90}));
    EXPECT_EQ(std::vector<uint8_t>(joins, joins + 3), (std::vector<uint8_t>{0, 1, 0}));
    Letters w = {0x0628, 0x0628};
    EXPECT_EQ(VnText_Join(w.data(), 2, nullptr), 2);
    EXPECT_EQ(Hex(w), Hex({0xFE91, 0xFE90}));
}

// Random Arabic words shaped by fribidi: its visual line read back to front,
// less the U+FEFF it leaves where a lam-alef's alef was. U+0649 is left out
// (fribidi joins it both ways), and fribidi leaves the non-joining hamza as
// it is where the line uses its isolated form.
TEST(TextRtlJoin, MatchesFribidiShaping) {
    testenv::ScratchDir dir("vn-rtl");
    ASSERT_TRUE(dir.ok());
    Letters letters;
    for (const ArabicForms& f : kArabicForms)
        if (f.letter != 0x0649) letters.push_back(f.letter);
    const uint32_t alefs[] = {0x0622, 0x0623, 0x0625, 0x0627};
    std::mt19937 rng(4124);
    std::vector<Letters> lines;
    std::string text;
    for (int k = 0; k < 400; ++k) {
        Letters line;
        const int words = 1 + static_cast<int>(rng() % 5);
        for (int w = 0; w < words; ++w) {
            if (w) line.push_back(' ');
            const int n = 1 + static_cast<int>(rng() % 7);
            for (int i = 0; i < n; ++i) {
                // One draw in six adds a lam and an alef as a pair, because independent draws
                // would seldom put the two together.
                if (rng() % 6 == 0) {
                    line.push_back(0x0644);
                    line.push_back(alefs[rng() % 4]);
                } else {
                    line.push_back(letters[rng() % letters.size()]);
                }
            }
        }
        for (uint32_t c : line) AppendUtf8(text, c);
        text += '\n';
        lines.push_back(line);
    }
    testenv::WriteText(dir / "words.txt", text);
    std::string out;
    ASSERT_TRUE(Output("fribidi --rtl --nopad --nobreak " + testcmd::Quote(dir / "words.txt"), &out));
    std::istringstream rows(out);
    int differ = 0;
    for (Letters line : lines) {
        std::string row;
        ASSERT_TRUE(std::getline(rows, row)) << "fribidi gave fewer lines";
        Letters want;
        // Inserting at the front turns the shown line back into reading order, the order
        // VnText_Join works in: two behs are printed as 0xFE90, 0xFE91 and become 0xFE91, 0xFE90.
        // This works for the whole row because nothing in it runs left to right.
        for (uint32_t c : DecodeUtf8(row))
            if (c != 0xFEFF) want.insert(want.begin(), c == 0x0621 ? 0xFE80 : c);
        const Letters in = line;
        const int kept = VnText_Join(line.data(), static_cast<int>(line.size()), nullptr);
        line.resize(kept);
        if (Hex(line) != Hex(want) && ++differ <= 5)
            ADD_FAILURE() << "input " << Hex(in) << "\n ours    " << Hex(line) << "\n fribidi " << Hex(want);
    }
    EXPECT_EQ(differ, 0);
}

// ---------------------------------------------------------------- squeezing

TEST(TextRtlSqueeze, TakeSpreadsCutsEvenly) {
    // left is the part of need that the caps together could not cover. The cuts fit a running
    // share rounded down: caps 3, 0, 3 with need 3 give totals of 1, 1 and 3, so the cuts are 1, 0
    // and 2.
    struct Case {
        std::vector<int> caps;
        int need;
        std::vector<int> cuts;
        int left;
    } const cases[] = {
        {{1, 1, 1, 1}, 2, {0, 1, 0, 1}, 0},
        {{3, 0, 3}, 3, {1, 0, 2}, 0},
        {{2, 1}, 5, {2, 1}, 2},
        {{0, 0}, 4, {0, 0}, 4},
        {{5, 5, 5}, 0, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> caps = c.caps, cuts(c.caps.size(), 0);
        EXPECT_EQ(Take(caps.data(), cuts.data(), static_cast<int>(caps.size()), c.need), c.left);
        EXPECT_EQ(cuts, c.cuts);
        // Take lowers the caps by what it cut, so a later call on the same array sees just what is
        // left to give.
        for (size_t i = 0; i < caps.size(); ++i) EXPECT_EQ(caps[i] + cuts[i], c.caps[i]);
    }
}

// Letters placed at a running pen: each (advance, cell offset, width).
struct Placed {
    std::vector<VnTextLetter> letters;
    std::vector<uint8_t> space;
    int pen = 0;
};

// Each offset is relative to the pen at its cell, so a negative one reaches into the cell before.
// spaces needs one character per cell; a blank marks the cell as a space for Squeeze.
Placed Place(const std::vector<std::tuple<int, int, int>>& cells, const std::string& spaces) {
    Placed p;
    for (size_t i = 0; i < cells.size(); ++i) {
        auto [adv, x, w] = cells[i];
        VnTextLetter l{};
        l.x = static_cast<int16_t>(p.pen + x);
        l.w = static_cast<uint8_t>(w);
        l.advance = static_cast<int16_t>(adv);
        p.letters.push_back(l);
        p.space.push_back(spaces[i] == ' ' ? 1 : 0);
        p.pen += adv;
    }
    return p;
}

TEST(TextRtlSqueeze, HundredToSeventyFiveSpacesFirst) {
    // Four letters of 20 (16 wide) and two spaces of 10: 100 px.
    Placed p = Place({{20, 0, 16}, {10, 0, 0}, {20, 0, 16}, {20, 0, 16}, {10, 0, 0}, {20, 0, 16}}, "x xx x");
    ASSERT_EQ(p.pen, 100);
    // The last argument is a scale in 256ths: 100 * 192 / 256 is 75, so 25 px have to go.
    EXPECT_EQ(Squeeze(p.letters.data(), 6, p.space.data(), p.pen, 192), 75);
    // Spaces lose 6 each (down to 4), the gaps give the other 13 of the 16 they hold.
    const int want_x[] = {0, 17, 21, 38, 55, 59};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(p.letters[i].x, want_x[i]) << i;
        EXPECT_EQ(p.letters[i].dw, 0) << i;
    }
}

TEST(TextRtlSqueeze, CutsGlyphsOnlyWhenAllElseIsGone) {
    // No gaps, spaces already small: 40 px to 20 takes 2 from the spaces
    // (4 down to 2) and the rest from the glyphs.
    Placed p = Place({{12, 0, 12}, {4, 0, 0}, {12, 0, 12}, {4, 0, 0}, {8, 0, 8}}, "x x x");
    ASSERT_EQ(p.pen, 40);
    EXPECT_EQ(Squeeze(p.letters.data(), 5, p.space.data(), p.pen, 128), 20);
    int drawn = 0;
    for (int i = 0; i < 5; ++i) {
        if (p.space[i]) continue;
        EXPECT_GT(p.letters[i].dw, 0) << i;
        drawn += p.letters[i].dw;
    }
    EXPECT_EQ(drawn, 32 - 16);
    EXPECT_EQ(p.letters[1].x, p.letters[0].dw);
}

TEST(TextRtlSqueeze, KeepsOffsetsWithinCells) {
    Placed p = Place({{10, 2, 6}, {14, 0, 0}, {10, -1, 9}}, "x x");
    // 34 * 200 / 256 is 26.56 and comes out as 27. The space gives all 7 px, from 14 down to 7, so
    // the letters keep their advances and their offsets within the cell.
    EXPECT_EQ(Squeeze(p.letters.data(), 3, p.space.data(), p.pen, 200), 27);
    EXPECT_EQ(p.letters[0].x, 2);
    EXPECT_EQ(p.letters[1].x, 10);
    EXPECT_EQ(p.letters[2].x, 17 - 1);
}

// ---------------------------------------------------------------- finishing

class TextRtlLine : public ::testing::Test {
protected:
    // Every letter the line resolves anew is a mod glyph 10 wide, advance 12,
    // whose u is the code point's low byte.
    void SetUp() override {
        mods_.letter = [](VnHookTextLetter& p) {
            // The -1 turns up as 0xFFFF in the finished letter, which is how the tests below tell
            // a glyph resolved again from one that kept the code given by Add.
            p.code = -1;
            p.u = static_cast<uint8_t>(p.letter & 0xFF);
            p.w = 10;
            p.advance = 12;
            return 1;
        };
    }

    // Appends a letter whose cell is already laid out (advance, width).
    void Add(uint32_t cp, int advance = 8, int w = 6, uint16_t code = 1, uint8_t again = 0) {
        const uint32_t i = line_.count++;
        VnTextLetter& l = line_.letter[i];
        l = VnTextLetter{};
        l.u = static_cast<uint8_t>(cp & 0xFF);
        l.w = static_cast<uint8_t>(w);
        l.advance = static_cast<int16_t>(advance);
        l.code = code;
        l.letter = cp;
        line_.uni[i] = cp;
        // The tag records where a letter was added, so it can be traced after reordering: 103 in
        // front means that the fourth letter is shown first.
        line_.tag[i] = 100 + i;
        line_.style[i] = VN_TEXT_DIALOGUE;
        line_.again[i] = again;
    }

    Letters Shown() const {
        Letters v;
        for (uint32_t i = 0; i < line_.count; ++i) v.push_back(line_.letter[i].letter);
        return v;
    }

    fakes::ModsScript mods_;
    // 256 is the full scale, so nothing is squeezed unless a test lowers narrow.
    VnTextLine line_{0, 0, 256, {}, {}, {}, {}, {}};
};

TEST_F(TextRtlLine, OrdersPlacesAndCarriesTags) {
    for (uint32_t cp : Letters{0x05D0, 0x05D1, ' ', '1', '2'}) Add(cp);
    EXPECT_EQ(VnText_LineFinish(&line_, 1), 40);
    EXPECT_EQ(line_.width, 40);
    ASSERT_EQ(line_.count, 5u);
    EXPECT_EQ(Hex(Shown()), Hex({'1', '2', ' ', 0x05D1, 0x05D0}));
    const uint32_t tags[] = {103, 104, 102, 101, 100};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(line_.letter[i].x, 8 * i) << i;
        EXPECT_EQ(line_.tag[i], tags[i]) << i;
    }
    // No letter changed its code point, so the existing cells are reused and the hook is not
    // asked.
    EXPECT_TRUE(mods_.letters_asked.empty());
}

TEST_F(TextRtlLine, JoinsDropsMarksAndResolvesChangedLetters) {
    Add(0x0628);
    Add(0x064E);  // a mark: dropped
    Add(0x0628);
    Add('x', 8, 6, 1, 1);  // must be resolved anew
    // All three come back as 10-wide mod glyphs of advance 12; the joined pair
    // touches (the final form's advance becomes 9).
    EXPECT_EQ(VnText_LineFinish(&line_, 0), 12 + 9 + 12);
    ASSERT_EQ(line_.count, 3u);
    // 'x' stays left; the joined pair reads right to left.
    EXPECT_EQ(Hex(Shown()), Hex({'x', 0xFE90, 0xFE91}));
    EXPECT_EQ(line_.letter[2].x, 21);
    EXPECT_EQ(line_.letter[1].code, 0xFFFF);
    EXPECT_EQ(line_.letter[1].u, 0x90);
    EXPECT_EQ(line_.tag[1], 102u);
    EXPECT_EQ(line_.tag[2], 100u);
    // The hook is asked for the two letters that took a joined form and for x, which has its again
    // flag set; the dropped mark costs no call.
    ASSERT_EQ(mods_.letters_asked.size(), 3u);
}

TEST_F(TextRtlLine, MirroredBracketTakesItsPartnersCell) {
    Add(0x05D0);
    Add('(');
    Add(0x05D1);
    Add(')');
    VnText_LineFinish(&line_, 1);
    // Visual: ')' '(' shown swapped: the closer's place shows '(' and so on.
    EXPECT_EQ(Hex(Shown()), Hex({'(', 0x05D1, ')', 0x05D0}));
    // The mirrored bracket is another code point than the one Add laid out, so its u and code come
    // from the hook and not from the old cell.
    EXPECT_EQ(line_.letter[0].u, '(');
    EXPECT_EQ(line_.letter[0].code, 0xFFFF);
}

TEST_F(TextRtlLine, JoiningModGlyphsTouch) {
    // Two tatweels (join-causing, code points unchanged) drawn as 12-wide mod
    // glyphs: the left one's advance shrinks so that the right one starts on
    // its last column.
    Add(0x0640, 12, 12, 0xFFFF);
    Add(0x0640, 12, 12, 0xFFFF);
    Add(0x0640, 12, 12, 1);  // a game-font letter: no touching
    // The line is shown in reverse, so the game-font letter added last is leftmost and keeps its
    // 12. Of the two mod glyphs only the left one shrinks, to 11, and the next starts at 23.
    EXPECT_EQ(VnText_LineFinish(&line_, 1), 12 + 11 + 12);
    EXPECT_EQ(line_.letter[0].x, 0);
    EXPECT_EQ(line_.letter[1].x, 12);
    EXPECT_EQ(line_.letter[2].x, 23);
    EXPECT_EQ(line_.tag[2], 100u);
}

TEST_F(TextRtlLine, SqueezesToTheNarrowTarget) {
    for (uint32_t cp : Letters{'a', ' ', 'b', ' ', 'c'}) Add(cp, cp == ' ' ? 14 : 10, 8);
    // With this scale 58 * 192 / 256 is 43.5, which comes out as 44.
    line_.narrow = 192;
    // 58 px: need 58 - 44 = 14; the spaces give 10 of it.
    EXPECT_EQ(VnText_LineFinish(&line_, 1), 44);
    EXPECT_EQ(line_.width, 44);
    EXPECT_EQ(Hex(Shown()), Hex({'a', ' ', 'b', ' ', 'c'}));
}

TEST_F(TextRtlLine, EmptyLineFinishesEmpty) {
    EXPECT_EQ(VnText_LineFinish(&line_, 1), 0);
    EXPECT_EQ(line_.count, 0u);
    EXPECT_EQ(line_.width, 0);
}

}  // namespace
