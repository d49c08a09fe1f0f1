// Packs whose CJK cells come from the WenQuanYi 12-pixel bitmap font and
// whose extra letters come from DejaVu Sans, drawn by the independent pack
// writer (tools/vnlang.py) through FreeType: the pack parses, every cell and
// letter has ink, and the pictures are the letters' own shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "scratch_dir.h"
#include "vn_lang/vn_lang_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

// First code of the consecutive run that CjkLetters builds. Both strokes also get a shape check of
// their own in the test below, which swaps the axes for the upright one.
constexpr uint32_t kOne = 0x4E00;   // a single stroke across
constexpr uint32_t kLine = 0x4E28;  // a single stroke down
const uint32_t kExtras[] = {0x0414, 0x0416, 0x042F, 0x0431, 0x044E};

// Where tools/install-deps.sh puts the bitmap font.
std::string CjkFontPath() {
    // An empty XDG_CACHE_HOME counts as unset and falls back to HOME/.cache. The last test relies
    // on the writer following the same variable to the same path below it.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = cache && *cache ? cache : std::string(home ? home : "") + "/.cache";
    return base + "/vorlane-nyra/fonts/wenquanyi_9pt.pcf";
}

// Thirty codes in ascending order: the run U+4E00 to U+4E1C, then U+4E28. The test expects the
// pack's cells in exactly this order, so it serves as both input and expected result.
std::vector<uint32_t> CjkLetters() {
    std::vector<uint32_t> cps;
    for (uint32_t cp = kOne; cps.size() < 29; ++cp) cps.push_back(cp);
    cps.push_back(kLine);
    return cps;
}

// Builds the writer's JSON job with code points in decimal. The record for letter 48 carries a
// code, while those from kExtras carry none; the test finds just the latter among the pack's extra
// records.
std::string Spec() {
    std::string glyphs;
    for (uint32_t cp : CjkLetters()) glyphs += (glyphs.empty() ? "" : ",") + std::to_string(cp);
    std::string extras;
    // Each extra record brings its own leading comma, because the record for letter 48 always
    // stands before it.
    for (uint32_t cp : kExtras)
        extras += R"(,{"cp":)" + std::to_string(cp) + R"(,"kind":"picture","font":"dejavu"})";
    return R"([{"out":"fonts.bin","kind":"text","base":"v4","widths":null,"glyph_font":"wqy","glyphs":[)" + glyphs +
           R"(],"letters":[{"cp":48,"code":0,"kind":"picture","advance":8})" + extras + "]}]";
}

// The 12 by 12 pixels of a 72-byte picture, rows top to bottom.
using Pixels = std::vector<std::vector<int>>;
// Four bits a pixel and six bytes a row, with the left pixel of each pair in the low half. Pixel x
// = 5, y = 2 is thus the high half of byte 2 * 6 + 5 / 2 = 14.
Pixels PixelsOf(const uint8_t* picture) {
    Pixels p(12, std::vector<int>(12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) p[y][x] = (picture[y * 6 + x / 2] >> (4 * (x % 2))) & 0xF;
    return p;
}
// Counts only pixels of value 1, so a shadow pixel of value 2 never passes for ink.
int Ink(const Pixels& p) {
    int n = 0;
    for (const auto& row : p)
        for (int v : row) n += v == 1;
    return n;
}
std::string Hex(uint32_t cp) {
    char s[16];
    std::snprintf(s, sizeof s, "U+%04X", cp);
    return s;
}
std::string Draw(const Pixels& p) {
    std::string s;
    for (const auto& row : p) {
        for (int v : row) s += v == 1 ? '#' : v == 2 ? '+' : '.';
        s += '\n';
    }
    return s;
}

// Write's result says only whether the tool was found; whether the writer succeeded is left in
// `out` for the test to judge. `env` goes straight in front of the command, so the caller must
// quote its value and end it with a space.
class LangFontCells : public ::testing::Test {
protected:
    ::testing::AssertionResult Write(const std::string& spec, const std::string& env, testcmd::Outcome* out) {
        std::string tool;
        if (::testing::AssertionResult found = testcmd::SourceTool("tools/vnlang.py", &tool); !found) return found;
        {
            // The inner block closes the stream, so the whole spec is on disk before the writer
            // starts.
            std::ofstream f(dir_ / "spec.json", std::ios::binary);
            f << spec;
        }
        *out = testcmd::Run(env + "/usr/bin/python3 " + testcmd::Quote(tool) + " batch " +
                            testcmd::Quote(dir_ / "spec.json") + " " + testcmd::Quote(dir_.path()));
        return ::testing::AssertionSuccess();
    }

    testenv::ScratchDir dir_{"vn-lang-font-cells"};
};

TEST_F(LangFontCells, TheBitmapFontHoldsItsGlyphs) {
    const testcmd::Outcome o = testcmd::Run(
        "/usr/bin/python3 -c 'import sys, freetype; print(freetype.Face(sys.argv[1]).num_glyphs)' " +
        testcmd::Quote(CjkFontPath()));
    ASSERT_TRUE(testcmd::Succeeded(o)) << "tools/install-deps.sh fetches the font and python3-freetype";
    EXPECT_EQ(o.output, "30504\n");
}

TEST_F(LangFontCells, CellsAndExtraLettersDrawnFromFontsParseWithInk) {
    testcmd::Outcome o;
    ASSERT_TRUE(Write(Spec(), "", &o));
    ASSERT_TRUE(testcmd::Succeeded(o));
    std::ifstream in(dir_ / "fonts.bin", std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(file.empty());
    // The parser gets a malloc block rather than the vector's storage. The test never frees it
    // directly: vn_lang_pack_free at the end is the only release.
    auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(data, file.data(), file.size());
    VnLangPack pack{};
    ASSERT_EQ(vn_lang_pack_parse(&pack, data, file.size()), 0);

    const std::vector<uint32_t> cps = CjkLetters();
    ASSERT_EQ(pack.cjk_count, cps.size());
    std::vector<Pixels> seen;
    for (uint32_t i = 0; i < pack.cjk_count; ++i) {
        // A cell is a four-byte code point followed by its 72 picture bytes, hence the + 4 below.
        const uint8_t* cell = pack.data + pack.cjk_offset + VN_LANG_CELL_SIZE * i;
        uint32_t cp;
        std::memcpy(&cp, cell, 4);
        EXPECT_EQ(cp, cps[i]);
        const Pixels p = PixelsOf(cell + 4);
        SCOPED_TRACE(Hex(cp) + "\n" + Draw(p));
        EXPECT_GT(Ink(p), 0);
        for (const auto& row : p)
            for (int v : row) EXPECT_LE(v, 1) << "one bit a pixel: no shadow";
        for (const Pixels& other : seen) EXPECT_NE(p, other) << "every letter its own picture";
        seen.push_back(p);

        // The single strokes: one across is a row of at least 9 pixels with
        // at most a serif in the row next to it; one down likewise a column.
        if (cp == kOne || cp == kLine) {
            // `a` steps through rows for the stroke across and columns for the stroke down.
            // `lines` counts those with any ink, and `longest` is the largest ink count in one of
            // them, gaps not considered.
            int lines = 0, longest = 0;
            for (int a = 0; a < 12; ++a) {
                int n = 0;
                for (int b = 0; b < 12; ++b) n += (cp == kOne ? p[a][b] : p[b][a]) == 1;
                lines += n > 0;
                longest = std::max(longest, n);
            }
            EXPECT_GE(lines, 1);
            EXPECT_LE(lines, 2);
            EXPECT_GE(longest, 9);
        }
    }

    ASSERT_EQ(pack.extra_count, std::size(kExtras));
    for (uint32_t i = 0; i < pack.extra_count; ++i) {
        // An extra record also starts with its code point, but here the advance is byte 5 and the
        // picture starts at byte 8.
        const uint8_t* rec = pack.data + pack.extra_offset + VN_LANG_LETTER_SIZE * i;
        uint32_t cp;
        std::memcpy(&cp, rec, 4);
        EXPECT_EQ(cp, kExtras[i]);
        EXPECT_EQ(vn_lang_pack_extra_index(&pack, cp), static_cast<int>(i));
        const Pixels p = PixelsOf(rec + 8);
        SCOPED_TRACE(Hex(cp) + "\n" + Draw(p));
        int first = -1, width = -1;
        EXPECT_EQ(vn_lang_letter_cut(rec, &first, &width), 1) << "a letter with ink";
        EXPECT_GE(Ink(p), 10);
        // The font's own advance at 12 pixels: about the letter's width.
        EXPECT_GE(rec[5], 5);
        EXPECT_LE(rec[5], 15);
        // The ink may be one pixel wider than the advance: an advance of 8 allows a width of 9.
        EXPECT_GE(rec[5] + 1, width);
    }
    vn_lang_pack_free(&pack);
}

TEST_F(LangFontCells, AMissingFontFileStopsTheWriterWithItsName) {
    testcmd::Outcome o;
    const std::string empty = dir_ / "no-cache";
    // Nothing creates this directory, so the font lookup must fail. The writer should then name
    // the full path in a message of its own, not end in a Python traceback.
    ASSERT_TRUE(Write(Spec(), "XDG_CACHE_HOME=" + testcmd::Quote(empty) + " ", &o));
    EXPECT_FALSE(o.ok());
    EXPECT_NE(o.output.find(empty + "/vorlane-nyra/fonts/wenquanyi_9pt.pcf"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("is missing"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("Traceback"), std::string::npos) << o.output;
}

}  // namespace
