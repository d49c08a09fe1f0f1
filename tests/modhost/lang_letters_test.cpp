// The language mod's letters: the built-in Latin letters and composed letter
// records against an independent model (tests/modhost/lang_letters_model.py)
// over a synthetic game font, the fills' treatment of occupied cells, the
// Cyrillic letters' fit, and the cache of cells for letters without a code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "long_runs.h"
#include "scratch_dir.h"
#include "vn_lang/vn_lang_cjk.h"
#include "vn_lang/vn_lang_letters.h"
#include "vn_lang/vn_lang_pack.h"

namespace langletterstest {
namespace {

using Cell = std::vector<uint8_t>;  // 144 pixel values
using Page = std::vector<uint8_t>;  // 128 x 256 bytes

// Works on whole pairs of digits: an odd last digit is dropped and an empty string gives an empty
// vector, which the size checks in Model() then catch.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

// Writes the high half of each byte first, so 0x1F becomes "1f", the order FromHex reads back.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {d[p[i] >> 4], d[p[i] & 15]};
    return s;
}

// One digit per pixel, not two per byte as in Hex: a cell of 144 pixels gives 144 characters, the
// form in which the model prints its cells.
std::string CellHex(const uint8_t* cell) {
    std::string s;
    for (int i = 0; i < VN_FONT_CELL_PIXELS; ++i) s += "0123456789abcdef"[cell[i] & 15];
    return s;
}

// Unpacks a cell to one value per pixel, so that tests can compare cells without regard to how the
// page packs them.
Cell ReadCell(const Page& page, int cell) {
    Cell c(VN_FONT_CELL_PIXELS);
    vn_lang_cell_read(page.data(), VN_FONT_STRIDE, cell, c.data());
    return c;
}

// A cell picture from 12 strings: '#' ink, 'o' shadow, anything else clear.
Cell Picture(const char* const rows[12]) {
    Cell c(VN_FONT_CELL_PIXELS, 0);
    for (int y = 0; y < 12; ++y) {
        // The row's terminating zero ends the inner loop, so short strings leave the rest of the
        // row clear: " #o" gives 0, 1, 2 and nine more zeros. The test of x comes first, which
        // keeps a full row of 12 from being read further.
        for (int x = 0; x < 12 && rows[y][x]; ++x) c[y * 12 + x] = rows[y][x] == '#' ? 1 : rows[y][x] == 'o' ? 2 : 0;
    }
    return c;
}

// The inverse of Picture, used for readable failures and for comparing whole cells as text. Pixel
// values index the three characters, so they must be 0, 1 or 2. The bar at the end of each row
// makes trailing clear pixels visible.
std::string Draw(const Cell& c) {
    std::string s;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) s += " #o"[c[y * 12 + x]];
        s += "|\n";
    }
    return s;
}

// Relies on the table being dense and in code order, which the first test checks entry by entry.
// The code is not range checked.
const VnLatinGlyph& Latin(int code) { return kVnLatinGlyphs[code - VN_LATIN_FIRST]; }

// The model's synthetic font and its answers for the 111 built-in letters,
// made once for the whole suite (one FreeType run).
struct ModelLatin {
    bool ok = false;
    std::string error;
    Page page;
    // The game's tables by letter code, input to the advance and metric functions. The similarly
    // named advance and metric vectors below hold the model's answers, one per built-in letter.
    std::vector<uint8_t> advances, metrics;
    std::vector<std::string> cells;
    std::vector<int> advance, metric;
};

// Returns an empty string when the script is not found. Model() turns that into an error, so a
// test that has asserted m.ok can use the path without checking it again.
std::string ModelPath() {
    std::string model;
    if (!testcmd::SourceTool("tests/modhost/lang_letters_model.py", &model)) return "";
    return model;
}

const ModelLatin& Model() {
    // A function's static is initialised once, so a failure is kept as well: every test that
    // asserts ok then reports the same error without running the script again. The result is
    // shared and const, so tests that draw must copy the page first.
    static ModelLatin m = [] {
        ModelLatin r;
        const std::string model = ModelPath();
        if (model.empty()) {
            r.error = "the model script is missing";
            return r;
        }
        const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " latin");
        if (!testcmd::Succeeded(o)) {
            r.error = "the model failed: " + o.output;
            return r;
        }
        std::istringstream in(o.output);
        // The output starts with three lines of hex, the page, the advances and the metrics, and
        // they must be read in that order before the letters that follow.
        std::string page, adv, met;
        std::getline(in, page);
        std::getline(in, adv);
        std::getline(in, met);
        r.page = FromHex(page);
        r.advances = FromHex(adv);
        r.metrics = FromHex(met);
        // Each letter is four fields: code, cell, advance, metric. The code only drives the loop
        // and is not stored, so position k in the vectors stands for code VN_LATIN_FIRST + k and
        // the model must answer in code order.
        for (int code, a, mt; in >> code;) {
            std::string cell;
            in >> cell >> a >> mt;
            r.cells.push_back(cell);
            r.advance.push_back(a);
            r.metric.push_back(mt);
        }
        // A truncated or wrongly ordered answer shows up as a wrong size here, so the tests can
        // index these vectors without checks of their own.
        r.ok = r.page.size() == static_cast<size_t>(VN_FONT_PAGE_BYTES) && r.advances.size() == 78 &&
               r.metrics.size() == 241 && r.cells.size() == static_cast<size_t>(VN_LATIN_GLYPHS);
        if (!r.ok) r.error = "the model's answer is malformed";
        return r;
    }();
    return m;
}

// ---- the built-in Latin letters ----------------------------------------------

TEST(LangLetters, LatinLettersEqualTheModelAndLeaveTheGameLettersAlone) {
    const ModelLatin& m = Model();
    ASSERT_TRUE(m.ok) << m.error;
    // A copy, because the fill draws into it and the untouched original is needed for the
    // comparison at the end.
    Page page = m.page;
    EXPECT_EQ(vn_lang_font_fill(page.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT), VN_LATIN_GLYPHS);
    for (int k = 0; k < VN_LATIN_GLYPHS; ++k) {
        const int code = VN_LATIN_FIRST + k;
        EXPECT_EQ(kVnLatinGlyphs[k].code, code);
        const Cell mine = ReadCell(page, code);
        ASSERT_EQ(CellHex(mine.data()), m.cells[k]) << "code " << code << "\n" << Draw(mine);
        EXPECT_EQ(vn_lang_font_advance(&kVnLatinGlyphs[k], m.advances.data()), m.advance[k]) << "code " << code;
        EXPECT_EQ(vn_lang_font_metric(&kVnLatinGlyphs[k], m.metrics.data()), m.metric[k]) << "code " << code;
    }
    // Only the empty cells were drawn into: the game's letters and the cells
    // past the built-in set are as they were.
    for (int cell = 0; cell < VN_FONT_CELLS; ++cell) {
        // The built-in letters were compared with the model above; all the other cells must equal
        // the original page.
        if (cell >= VN_LATIN_FIRST && cell < VN_LATIN_FIRST + VN_LATIN_GLYPHS) continue;
        ASSERT_EQ(ReadCell(page, cell), ReadCell(m.page, cell)) << "cell " << cell;
    }
}

TEST(LangLetters, ComposedRecordsEqualTheModel) {
    const ModelLatin& m = Model();
    ASSERT_TRUE(m.ok) << m.error;
    // A fixed seed repeats the same records on each run of a build, so a failing record number can
    // be found again.
    std::mt19937 rng(1403);
    const int count = vntest::LongRunCases(400, 20000);
    std::vector<std::vector<uint8_t>> records;
    std::string input;
    // Both ends of the range are included.
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int n = 0; n < count; ++n) {
        std::vector<uint8_t> r(80, 0);
        r[4] = static_cast<uint8_t>(any(77, 239));
        // One record in five carries its own picture, marked by 0xFF in byte 6; the others name a
        // game letter from 0 to 76 there and add marks to it.
        if (any(0, 4) == 0) {
            r[5] = static_cast<uint8_t>(any(1, 15));
            r[6] = 0xFF;
            r[7] = any(0, 1) ? 0 : static_cast<uint8_t>(any(0, 15) << 4 | any(0, 11));
            // Two pixels to a byte, each 0, 1 or 2, so the 72 bytes cover the 144 pixels.
            for (int i = 0; i < 72; ++i) r[8 + i] = static_cast<uint8_t>(any(0, 2) | any(0, 2) << 4);
        } else {
            r[5] = static_cast<uint8_t>(any(0, 8));
            r[6] = static_cast<uint8_t>(any(0, 76));
            r[7] = static_cast<uint8_t>(any(0, 7));
            for (int k = 0; k < 3; ++k) {
                // Three blocks of 19 bytes start at bytes 8, 27 and 46 and end before byte 65; the
                // rest of the 80 stays zero. A block is three bytes of settings and eight pairs of
                // coordinates, 3 + 16 = 19. The first byte is zero in at least a third of the
                // cases, so empty blocks are covered too.
                uint8_t* d = &r[8 + 19 * k];
                d[0] = static_cast<uint8_t>(any(0, 2) ? any(0, 8) : 0);
                d[1] = static_cast<uint8_t>(any(0, 1));
                d[2] = static_cast<uint8_t>(any(0, 3));
                // Points beyond the cell on every side, negative rows included.
                for (int p = 0; p < 8; ++p) {
                    // Coordinates are signed bytes: -13 is stored as 0xF3. All eight pairs are
                    // filled even when the block's first byte is smaller, so wrongly using the
                    // surplus pairs would change the picture.
                    d[3 + 2 * p] = static_cast<uint8_t>(static_cast<int8_t>(any(-13, 13)));
                    d[4 + 2 * p] = static_cast<uint8_t>(static_cast<int8_t>(any(-3, 13)));
                }
            }
        }
        input += Hex(r.data(), r.size()) + "\n";
        records.push_back(r);
    }
    testenv::ScratchDir dir("vn-lang-letters");
    ASSERT_TRUE(dir.ok());
    const std::string cases = dir / "records.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the model reads it.
    std::ofstream(cases) << input;
    const testcmd::Outcome o =
        testcmd::Run("/usr/bin/python3 " + testcmd::Quote(ModelPath()) + " records < " + testcmd::Quote(cases));
    ASSERT_TRUE(testcmd::Succeeded(o));
    std::istringstream lines(o.output);
    int n = 0;
    for (std::string cell; lines >> cell; ++n) {
        // Stops before records[n] could be read past its end if the model prints too many answers.
        ASSERT_LT(n, count);
        int advance = 0, metric = 0;
        lines >> advance >> metric;
        const uint8_t* r = records[n].data();
        uint8_t packed[VN_FONT_CELL_BYTES];
        vn_lang_letter_cell(r, m.page.data(), VN_FONT_STRIDE, packed);
        Cell mine(VN_FONT_CELL_PIXELS);
        // The low half of a byte is the left pixel: 0x21 unpacks to 1, then 2.
        for (int i = 0; i < VN_FONT_CELL_BYTES; ++i) {
            mine[2 * i] = packed[i] & 15;
            mine[2 * i + 1] = packed[i] >> 4;
        }
        ASSERT_EQ(CellHex(mine.data()), cell) << "record " << n << ": " << Hex(r, 80) << "\n" << Draw(mine);
        EXPECT_EQ(vn_lang_letter_advance(r, m.advances.data()), advance) << "record " << n;
        EXPECT_EQ(vn_lang_letter_metric(r, m.metrics.data()), metric) << "record " << n;
    }
    // The loop ends quietly when the output does, so without this a model that stopped early would
    // pass.
    EXPECT_EQ(n, count) << "the model answered fewer records";
}

// A page holding only the given game letters.
Page PageWith(std::initializer_list<std::pair<int, Cell>> cells) {
    // All cells not listed are empty. If a code is given twice, the later picture replaces the
    // earlier one.
    Page page(VN_FONT_PAGE_BYTES, 0);
    for (const auto& [code, cell] : cells) vn_lang_cell_write(page.data(), VN_FONT_STRIDE, code, cell.data());
    return page;
}

TEST(LangLetters, CapitalWithAcuteDropsARepeatedMiddleRowForItsMark) {
    static const char* const kE[12] = {"", " #####", " #o", " #o", " ####", " #ooo", " #o", " #o",
                                       " #####", "  ooooo", "", ""};
    // Rows 5 and 6 are equal: row 5 goes, the rows above move down one and
    // the acute sits in rows 0 and 1 above the centre of the ink (column 3).
    static const char* const kEAcute[12] = {"    #", "   # o", " #####", " #ooooo", " #o", " ####", " #oooo",
                                            " #o", " #####", "  ooooo", "", ""};
    // Both letters get the same picture, so the two results below differ only because of the glyph
    // entries, not the shapes. The shadows in kE are incomplete on purpose of comparison: the
    // expected pictures have them rebuilt from the ink, one pixel right and one down, wherever no
    // ink lies.
    const Page page = PageWith({{20, Picture(kE)}, {52, Picture(kE)}});
    Cell out(VN_FONT_CELL_PIXELS);
    vn_lang_font_compose(&Latin(128), ReadCell(page, 20).data(), out.data());
    EXPECT_EQ(Draw(out), Draw(Picture(kEAcute)));
    // A small letter is not squashed, and its mark goes one row lower.
    static const char* const kSmall[12] = {"", " #####", " #o#ooo", " #o o", " ####", " #oooo", " #o", " #o",
                                           " #####", "  ooooo", "", ""};
    // The mark's pixels fall on column 4 of row 1 and column 3 of row 2. The first is already ink
    // in the top bar, so only the second shows, with its shadow at column 4 of row 3.
    vn_lang_font_compose(&Latin(83), ReadCell(page, 52).data(), out.data());
    EXPECT_EQ(Draw(out), Draw(Picture(kSmall)));
}

TEST(LangLetters, InvertedQuestionAndExclamationAreTurnedInsideTheirInk) {
    static const char* const kQuestion[12] = {"", "  ###", " #   #", "     #", "    #", "   #", "   #", "",
                                              "   #", "", "", ""};
    // (x, y) goes to (6 - x, 9 - y) inside the box of columns 1-5, rows 1-8.
    static const char* const kTurned[12] = {"", "   #", "    o", "   #", "   #o", "  # o", " # o", " #o  #",
                                            "  ### o", "   ooo", "", ""};
    static const char* const kBang[12] = {"", "  #", "  #", "  #", "  #", "  #", "", "  #", "", "", "", ""};
    static const char* const kBangTurned[12] = {"", "  #", "   o", "  #", "  #o", "  #o", "  #o", "  #o",
                                                "   o", "", "", ""};
    const Page page = PageWith({{44, Picture(kQuestion)}, {43, Picture(kBang)}});
    Cell out(VN_FONT_CELL_PIXELS);
    vn_lang_font_compose(&Latin(177), ReadCell(page, 44).data(), out.data());
    EXPECT_EQ(Draw(out), Draw(Picture(kTurned)));
    // The ink here is column 2, rows 1 to 7, so (x, y) goes to (4 - x, 8 - y): the column stays,
    // the dot moves from row 7 to row 1 and the stroke from rows 1-5 to rows 3-7.
    vn_lang_font_compose(&Latin(178), ReadCell(page, 43).data(), out.data());
    EXPECT_EQ(Draw(out), Draw(Picture(kBangTurned)));
}

TEST(LangLetters, FillsSkipOccupiedAndOutsideCellsButRecordsDrawOver) {
    const ModelLatin& m = Model();
    ASSERT_TRUE(m.ok) << m.error;
    Page page = m.page;
    // A lone shadow pixel is enough to keep a cell.
    Cell dot(VN_FONT_CELL_PIXELS, 0);
    // Pixel 143 is the bottom right corner, the last one a scan of the cell reaches. Cell 100 lies
    // among the Latin letters and cell 200 among the Cyrillic ones, so each fill has to skip one.
    dot[143] = 2;
    vn_lang_cell_write(page.data(), VN_FONT_STRIDE, 100, dot.data());
    vn_lang_cell_write(page.data(), VN_FONT_STRIDE, 200, dot.data());
    EXPECT_EQ(vn_lang_font_fill(page.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT), VN_LATIN_GLYPHS - 1);
    EXPECT_EQ(ReadCell(page, 100), dot);
    EXPECT_EQ(vn_lang_cyrillic_fill(page.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT), VN_CYRILLIC_GLYPHS - 1);
    EXPECT_EQ(ReadCell(page, 200), dot);
    // A second fill finds every cell taken.
    EXPECT_EQ(vn_lang_font_fill(page.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT), 0);
    EXPECT_EQ(vn_lang_cyrillic_fill(page.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT), 0);

    // A pack's records are drawn whether the cell is taken or not: a redrawn
    // game letter, one over a built-in letter, and one whose cell lies
    // below a short page.
    uint8_t records[3][80] = {};
    // These records carry their own pictures. The fill byte differs per record, so a picture drawn
    // into the wrong cell would be noticed.
    for (int i = 0; i < 3; ++i) {
        records[i][5] = 5;
        records[i][6] = 0xFF;
        for (int b = 0; b < 72; ++b) records[i][8 + b] = static_cast<uint8_t>(0x12 + i);
    }
    records[0][4] = 16;
    records[1][4] = 100;
    records[2][4] = 239;
    const Cell last = ReadCell(page, 239);
    // 132 rows hold 11 rows of 21 cells, codes 0 to 230. Code 239 would need the twelfth row, so
    // two of the three records are drawn.
    EXPECT_EQ(vn_lang_letters_fill(&records[0][0], 3, page.data(), VN_FONT_STRIDE, 132), 2);
    for (int i = 0; i < 2; ++i) {
        Cell want(VN_FONT_CELL_PIXELS);
        // No font page is needed, since a record with 0xFF in byte 6 does not start from a game
        // letter.
        vn_lang_letter_compose(records[i], nullptr, want.data());
        EXPECT_EQ(ReadCell(page, records[i][4]), want) << "record " << i;
    }
    EXPECT_EQ(ReadCell(page, 239), last);

    // Cells beyond a short or narrow page are not drawn: 96 rows hold codes
    // up to 167, and a page 120 pixels wide holds 10 cells a row.
    Page short_page = m.page;
    // 96 / 12 = 8 rows of 21 cells make 168. The Cyrillic codes all start later, hence the zero
    // below.
    EXPECT_EQ(vn_lang_font_fill(short_page.data(), VN_FONT_STRIDE, 96), 168 - VN_LATIN_FIRST);
    EXPECT_EQ(vn_lang_cyrillic_fill(short_page.data(), VN_FONT_STRIDE, 96), 0);
    int latin_narrow = 0, cyrillic_narrow = 0;
    // Codes still wrap after VN_FONT_COLUMNS cells on a narrow page, so a letter is drawn only if
    // its column is below 10; the others are dropped, not moved to another row.
    for (const VnLatinGlyph& g : kVnLatinGlyphs) latin_narrow += g.code % VN_FONT_COLUMNS < 10;
    for (const VnCyrillicGlyph& g : kVnCyrillicGlyphs) cyrillic_narrow += g.code % VN_FONT_COLUMNS < 10;
    // 60 bytes a row are 120 pixels. The page is blank, so position alone decides what is counted,
    // and letters whose base has no ink count as well.
    Page narrow(60 * VN_FONT_HEIGHT, 0);
    EXPECT_EQ(vn_lang_font_fill(narrow.data(), 60, VN_FONT_HEIGHT), latin_narrow);
    EXPECT_EQ(vn_lang_cyrillic_fill(narrow.data(), 60, VN_FONT_HEIGHT), cyrillic_narrow);
}

TEST(LangLetters, CyrillicLettersFitTheirAdvances) {
    // The expected advances in code order, written out so that a change to the glyph table has to
    // be made here too.
    static const int kAdvances[VN_CYRILLIC_GLYPHS] = {7, 7, 9, 11, 7, 8, 8, 8, 8, 8, 9, 9, 8, 9, 10, 9, 10, 7,
                                                      7, 10, 8, 7, 7, 6, 8, 9, 6, 7, 7, 7, 7, 9, 7, 7, 7, 9,
                                                      8, 7, 9, 10, 8, 9, 7, 7, 9, 7, 7, 7, 7, 6, 8, 7};
    for (int k = 0; k < VN_CYRILLIC_GLYPHS; ++k) {
        const VnCyrillicGlyph& g = kVnCyrillicGlyphs[k];
        EXPECT_EQ(g.code, VN_CYRILLIC_FIRST + k);
        EXPECT_EQ(g.advance, kAdvances[k]) << "code " << int(g.code);
        Cell cell(VN_FONT_CELL_PIXELS);
        vn_lang_cyrillic_compose(&g, cell.data());
        int right = -1, ink = 0;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 12; ++x) {
                // Bit 0 of a row is its leftmost pixel. Shadow pixels have value 2 and so count as
                // not inked here.
                EXPECT_EQ(cell[y * 12 + x] == 1, (g.rows[y] >> x & 1) != 0);
                if (cell[y * 12 + x] == 1) {
                    ++ink;
                    right = std::max(right, x);
                }
            }
        }
        // Needed beside the width check, which an empty letter would pass with right still at -1.
        EXPECT_GT(ink, 6) << "code " << int(g.code);
        // The ink and its shadow stay inside the advance.
        EXPECT_LE(right + 2, g.advance) << "code " << int(g.code) << "\n" << Draw(cell);
    }
}

// ---- the cache ----------------------------------------------------------------

// A pack with `glyphs` CJK cells (cell n filled with byte n) followed by
// `extras` composed extra letters drawn from game letter n % 77.
struct CachePack {
    // The pack points into this vector, so it must not be resized, and the object must stay in
    // place while a cache uses it. A copied CachePack would still point at the data of the first.
    std::vector<uint8_t> data;
    VnLangPack pack{};
    CachePack(uint32_t glyphs, uint32_t extras) {
        data.assign(glyphs * VN_LANG_CELL_SIZE + extras * VN_LANG_LETTER_SIZE, 0);
        for (uint32_t n = 0; n < glyphs; ++n) {
            uint8_t* c = &data[n * VN_LANG_CELL_SIZE];
            c[0] = static_cast<uint8_t>(n + 1);
            // The picture follows four leading bytes. Its fill value repeats after 256 glyphs, so
            // only smaller packs have a distinct picture for each.
            std::memset(c + 4, static_cast<int>(n & 0xFF), 72);
        }
        for (uint32_t n = 0; n < extras; ++n) {
            uint8_t* r = &data[glyphs * VN_LANG_CELL_SIZE + n * VN_LANG_LETTER_SIZE];
            r[0] = static_cast<uint8_t>(n + 1);
            // Stays within 0 to 76, the game letters an extra letter may be based on.
            r[6] = static_cast<uint8_t>(n % 77);
            r[8] = 1;  // an acute-like dot
            r[12] = 1;
        }
        // Letter ids run through the glyphs first and then the extra letters: with 150 glyphs, id
        // 150 is the first extra one.
        pack.data = data.data();
        pack.size = static_cast<uint32_t>(data.size());
        pack.cjk_offset = 0;
        pack.cjk_count = glyphs;
        pack.extra_offset = glyphs * VN_LANG_CELL_SIZE;
        pack.extra_count = extras;
    }
};

// Stands in for the renderer behind the cache: it logs waits and uploads in order and can be told
// to fail the next uploads. A failed upload appears in events but not in uploads.
struct Recorder {
    std::vector<std::string> events;
    int fail_uploads = 0;
    std::vector<std::pair<int, std::vector<uint8_t>>> uploads;
    static void Sync(void* user) { static_cast<Recorder*>(user)->events.push_back("sync"); }
    static int Upload(void* user, int cell, const uint8_t* bytes) {
        Recorder* r = static_cast<Recorder*>(user);
        r->events.push_back("upload " + std::to_string(cell));
        if (r->fail_uploads > 0) {
            --r->fail_uploads;
            return -1;
        }
        // The bytes are copied, so the later comparison does not depend on the buffer the cache
        // passed in.
        r->uploads.emplace_back(cell, std::vector<uint8_t>(bytes, bytes + VN_FONT_CELL_BYTES));
        return 0;
    }
    int Resolve(VnCjkCache* cache, uint32_t id, int* cell) { return vn_cjk_resolve(cache, id, cell, Sync, Upload, this); }
};

TEST(LangLettersCache, SlotsAreTheEmptyCellsFrom250On) {
    const ModelLatin& m = Model();
    ASSERT_TRUE(m.ok) << m.error;
    CachePack p(4, 0);
    VnCjkCache cache;
    Page page = m.page;
    vn_cjk_reset(&cache, &p.pack, page.data());
    ASSERT_EQ(cache.count, VN_CJK_SLOTS);
    for (int i = 0; i < VN_CJK_SLOTS; ++i) EXPECT_EQ(cache.slots[i].cell, VN_CJK_FIRST_CELL + i);
    Cell dot(VN_FONT_CELL_PIXELS, 0);
    dot[77] = 1;
    // Cells 250 and 300 drop out of the slots. Cell 249 lies before the range, so occupying it
    // changes nothing and the count falls by two, not three.
    vn_lang_cell_write(page.data(), VN_FONT_STRIDE, 250, dot.data());
    vn_lang_cell_write(page.data(), VN_FONT_STRIDE, 300, dot.data());
    vn_lang_cell_write(page.data(), VN_FONT_STRIDE, 249, dot.data());
    vn_cjk_reset(&cache, &p.pack, page.data());
    ASSERT_EQ(cache.count, VN_CJK_SLOTS - 2);
    EXPECT_EQ(cache.slots[0].cell, 251);
    // Slots 0 to 48 are cells 251 to 299; 300 is skipped, so slot 49 is cell 301.
    EXPECT_EQ(cache.slots[49].cell, 301);
    EXPECT_EQ(cache.slots[cache.count - 1].cell, VN_CJK_LAST_CELL);
    // Without a pack, or a pack without glyphs and extra letters, there are none.
    vn_cjk_reset(&cache, nullptr, page.data());
    EXPECT_EQ(cache.count, 0);
    CachePack none(0, 0);
    vn_cjk_reset(&cache, &none.pack, page.data());
    EXPECT_EQ(cache.count, 0);
    Recorder rec;
    int cell = -1;
    EXPECT_EQ(rec.Resolve(&cache, 0, &cell), 0);
    EXPECT_TRUE(rec.events.empty());
}

TEST(LangLettersCache, MoreLettersThanCellsInOneFrame) {
    const ModelLatin& m = Model();
    ASSERT_TRUE(m.ok) << m.error;
    CachePack p(150, 60);
    VnCjkCache cache;
    vn_cjk_reset(&cache, &p.pack, m.page.data());
    Recorder rec;
    int shown = 0, failed = 0;
    std::vector<int> cells(200, -1);
    // The conditional picks which counter to increment. 200 of the pack's 210 letters are asked
    // for and the cells number 191, so the last nine fail.
    for (uint32_t id = 0; id < 200; ++id) (rec.Resolve(&cache, id, &cells[id]) ? shown : failed)++;
    EXPECT_EQ(shown, VN_CJK_SLOTS);
    EXPECT_EQ(failed, 9);
    // Stays at 1 although nine letters failed.
    EXPECT_EQ(cache.overflow, 1);
    // One wait covers the whole frame, and the refused letters cause no upload: 1 + 191 events.
    ASSERT_EQ(rec.events.size(), 1u + VN_CJK_SLOTS);
    EXPECT_EQ(rec.events[0], "sync");
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "sync"), 1);
    // Each upload is the letter's picture: a CJK cell as stored, an extra
    // letter composed against the game's page.
    ASSERT_EQ(rec.uploads.size(), static_cast<size_t>(VN_CJK_SLOTS));
    // Ids were first asked for in rising order, so upload number id belongs to letter id.
    for (uint32_t id = 0; id < static_cast<uint32_t>(VN_CJK_SLOTS); ++id) {
        EXPECT_EQ(rec.uploads[id].first, cells[id]);
        std::vector<uint8_t> want(VN_FONT_CELL_BYTES);
        if (id < 150) {
            std::fill(want.begin(), want.end(), static_cast<uint8_t>(id));
        } else {
            vn_lang_letter_cell(&p.data[p.pack.extra_offset + (id - 150) * VN_LANG_LETTER_SIZE], m.page.data(),
                                VN_FONT_STRIDE, want.data());
        }
        EXPECT_EQ(rec.uploads[id].second, want) << "id " << id;
    }

    // The next frame: the cached letters cost no wait and no upload.
    vn_cjk_frame(&cache);
    rec.events.clear();
    for (uint32_t id = 0; id < static_cast<uint32_t>(VN_CJK_SLOTS); ++id) {
        int cell = -1;
        ASSERT_EQ(rec.Resolve(&cache, id, &cell), 1);
        EXPECT_EQ(cell, cells[id]);
    }
    EXPECT_TRUE(rec.events.empty());
}

TEST(LangLettersCache, LettersOfTheFrameAreNotEvicted) {
    const ModelLatin& m = Model();
    ASSERT_TRUE(m.ok) << m.error;
    // 400 glyphs make id 390 a valid letter, so its refusal below can only come from the lack of a
    // free cell.
    CachePack p(400, 0);
    VnCjkCache cache;
    vn_cjk_reset(&cache, &p.pack, m.page.data());
    Recorder rec;
    int cell = -1;
    for (uint32_t id = 0; id < static_cast<uint32_t>(VN_CJK_SLOTS); ++id) ASSERT_EQ(rec.Resolve(&cache, id, &cell), 1);
    vn_cjk_frame(&cache);
    int kept = -1;
    // Asking for letter 5 marks it as used in the new frame, which is what protects its cell; the
    // other 190 cells were last used in the frame before.
    ASSERT_EQ(rec.Resolve(&cache, 5, &kept), 1);
    rec.events.clear();
    // 190 new letters take every other cell; the letter of this frame stays.
    for (uint32_t id = 200; id < 390; ++id) {
        ASSERT_EQ(rec.Resolve(&cache, id, &cell), 1);
        EXPECT_NE(cell, kept);
    }
    EXPECT_EQ(rec.events.front(), "sync");
    EXPECT_EQ(rec.Resolve(&cache, 390, &cell), 0) << "every cell is in use in this frame";
    rec.events.clear();
    ASSERT_EQ(rec.Resolve(&cache, 5, &cell), 1);
    EXPECT_EQ(cell, kept);
    EXPECT_TRUE(rec.events.empty());
}

TEST(LangLettersCache, RefusedIdsAndFailedUploads) {
    const ModelLatin& m = Model();
    ASSERT_TRUE(m.ok) << m.error;
    CachePack p(3, 2);
    VnCjkCache cache;
    vn_cjk_reset(&cache, &p.pack, m.page.data());
    Recorder rec;
    int cell = -1;
    EXPECT_EQ(rec.Resolve(&cache, 5, &cell), 0) << "beyond the glyphs and extra letters";
    // The largest id checks that working out an offset from it does not wrap round into the valid
    // range.
    EXPECT_EQ(rec.Resolve(&cache, 0xFFFFFFFFu, &cell), 0);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(rec.Resolve(&cache, 4, &cell), 1) << "the last extra letter";

    rec.fail_uploads = 1;
    cell = -1;
    EXPECT_EQ(rec.Resolve(&cache, 1, &cell), 0);
    // A failed call leaves the caller's cell number as it was.
    EXPECT_EQ(cell, -1);
    // Not cached: the next attempt loads it again, into a cell.
    const size_t before = rec.uploads.size();
    ASSERT_EQ(rec.Resolve(&cache, 1, &cell), 1);
    EXPECT_EQ(rec.uploads.size(), before + 1);
    EXPECT_EQ(rec.uploads.back().first, cell);
}

}  // namespace
}  // namespace langletterstest
