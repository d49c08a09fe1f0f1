// The language mod's dialogue font: the letters drawn into the font picture
// on its way to video memory, the widths and menu metrics installed and given
// back, the glyph hook, the letter hook's cases, and the glyph cache's
// uploads into video memory. The packs are made by the independent pack
// writer (tools/vnlang.py); the font picture is a synthetic one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "draw/resident_pack.h"
#include "draw/text_layout.h"
#include "host/vn_hooks.h"
#include "libgpu/libgpu.h"
#include "save_screen_probe.h"
#include "scratch_dir.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_letters.h"
#include "vn_lang/vn_lang_pack.h"
#include "lang_pack_fixture.h"

namespace langfonttest {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kGlyphs = 200;
constexpr uint32_t kFirstGlyph = 0x4E00;
constexpr uint32_t kAlef = 0x05D0;  // an extra picture record, metric 0x63
constexpr uint32_t kBet = 0x05D1;   // an extra composed record on 'A', 2 wider
constexpr uint32_t kArabicAlef = 0xFE8D;  // ink in columns 4 and 5 only

// 72 picture bytes with ink (1) in columns `from` to `to` of rows 2 to 9.
std::string InkColumns(int from, int to) {
    Bytes pic(72, 0);
    for (int y = 2; y <= 9; ++y)
        for (int x = from; x <= to; ++x) pic[y * 6 + x / 2] |= uint8_t(x % 2 ? 0x10 : 0x01);
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t b : pic) s += {d[b >> 4], d[b & 15]};
    return s;
}

std::string Packs() {
    std::string glyphs, widths;
    for (int i = 0; i < kGlyphs; ++i) {
        glyphs += (i ? "," : "") + std::to_string(kFirstGlyph + i);
        widths += i ? ",12" : "10";
    }
    const std::string bare = R"("glyphs":[],"letters":[],"stretches":[],"widths":null,"names":[])";
    return R"([
 {"out":"plain.bin","kind":"text","base":"v4","lang":"pl","name":"Plain",)" + bare +
           R"(,"entries":[{"key":"sys/001","text":"10ff"}]},
 {"out":"cyr.bin","kind":"text","base":"v4","lang":"ru","name":"Cyr",)" + bare +
           R"(,"entries":[{"key":"sys/001","text":"c8ff"}]},
 {"out":"full.bin","kind":"text","base":"v4","lang":"xx","name":"Full",
  "entries":[{"key":"sys/001","text":"10ff"}],"stretches":[],
  "glyphs":[)" + glyphs + R"(],"widths":[)" + widths + R"(],
  "letters":[
   {"cp":48,"code":0,"kind":"picture","advance":8,"metric":82,"picture":")" + InkColumns(1, 6) + R"("},
   {"cp":537,"code":105,"kind":"composed","base":51,"advance":1,"flags":0,"marks":[[2,0,1],[0,0,0],[0,0,0]]},
   {"cp":9731,"code":230,"kind":"picture","advance":10,"picture":")" + InkColumns(0, 8) + R"("},
   {"cp":1488,"code":0,"kind":"picture","advance":9,"metric":99,"picture":")" + InkColumns(3, 8) + R"("},
   {"cp":1489,"code":0,"kind":"composed","base":16,"advance":2,"flags":0,"marks":[[0,0,0],[0,0,0],[0,0,0]]},
   {"cp":65165,"code":0,"kind":"picture","advance":11,"picture":")" + InkColumns(4, 5) + R"("}],
  "names_set":{"1":19969,"2":65,"3":1488}}
])";
}

enum PackId { kPlain, kCyr, kFull, kPackCount };
const char* const kFiles[kPackCount] = {"plain.bin", "cyr.bin", "full.bin"};

// A page of the game's letters: every code 0 to 76 but the two without a
// letter and the space gets a small distinct ink shape; the rest is clear.
Bytes GamePage() {
    Bytes page(VN_FONT_PAGE_BYTES, 0);
    for (int c = 0; c < VN_GAME_LETTERS; ++c) {
        if (c == 12 || c == 13 || c == 15) continue;
        uint8_t cell[VN_FONT_CELL_PIXELS] = {};
        for (int y = 2; y <= 9; ++y) cell[y * 12 + 2 + c % 5] = 1;
        for (int x = 2; x <= 2 + c % 4 + 2; ++x) cell[9 * 12 + x] = 1;
        for (int y = 2; y <= 2 + c % 3; ++y) cell[y * 12 + 7] = 1;
        vn_lang_cell_write(page.data(), VN_FONT_STRIDE, c, cell);
    }
    return page;
}

struct TimShape {
    uint32_t flags = 8;
    int16_t clut_x = 320, clut_y = 252;
    int16_t x = 320, y = 0, w = 64, h = 256;
};

void Put16(Bytes& b, size_t at, int v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A TIM file: header, a 16-colour palette block, the image block holding
// `page` (as much of it as the shape's rectangle takes).
Bytes Tim(const Bytes& page, TimShape s = {}) {
    const size_t clut = 12 + 32;
    const size_t pixels = size_t(s.w) * s.h * 2;
    Bytes b(8 + clut + 12 + pixels, 0);
    Put32(b, 0, 0x10);
    Put32(b, 4, s.flags);
    Put32(b, 8, uint32_t(clut));
    Put16(b, 12, s.clut_x);
    Put16(b, 14, s.clut_y);
    Put16(b, 16, 16);
    Put16(b, 18, 1);
    const size_t at = 8 + clut;
    Put32(b, at, uint32_t(12 + pixels));
    Put16(b, at + 4, s.x);
    Put16(b, at + 6, s.y);
    Put16(b, at + 8, s.w);
    Put16(b, at + 10, s.h);
    std::memcpy(b.data() + at + 12, page.data(), std::min(pixels, page.size()));
    return b;
}
Bytes TimPixels(const Bytes& tim) { return Bytes(tim.begin() + 8 + 44 + 12, tim.end()); }

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Event {
    std::string what;
    int cell;
};
std::vector<Event>* g_events;
void Watch(const char* what, int cell) {
    if (g_events) g_events->push_back({what, cell});
}

Bytes ReadVram(int cell) {
    RECT r{int16_t(320 + (cell % 21) * 3), int16_t((cell / 21) * 12), 3, 12};
    std::vector<uint16_t> words(36);
    StoreImage(&r, words.data());
    DrawSync(0);
    Bytes out(72);
    std::memcpy(out.data(), words.data(), 72);
    return out;
}

class LangFont : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testenv::ScratchDir("vn-lang-font");
        ASSERT_TRUE(dir_->ok());
        ASSERT_TRUE(langtest::WritePacks(*dir_, Packs()));
        for (int i = 0; i < kPackCount; ++i) files_[i] = langtest::ReadFile(*dir_ / kFiles[i]);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        ResetGraph(0);
        resident_.assign(reinterpret_cast<uint8_t*>(&g_ResidentDataPack),
                         reinterpret_cast<uint8_t*>(&g_ResidentDataPack) + sizeof g_ResidentDataPack);
        g_events = &events_;
        vn_lang_font_watch_for_test(Watch);
    }
    void TearDown() override {
        vn_lang_reset_for_test();
        vn_lang_font_watch_for_test(nullptr);
        g_events = nullptr;
        std::memcpy(&g_ResidentDataPack, resident_.data(), resident_.size());
        ResidentPack_Reset();
    }

    // Puts pack `id` in use (none for -1).
    static void Use(int id) {
        if (id < 0) {
            vn_lang_adopt_for_test(nullptr, 0, 0);
            return;
        }
        VnLangPack pack{};
        ASSERT_TRUE(langtest::ParsePack(files_[id], &pack)) << kFiles[id];
        vn_lang_adopt_for_test(&pack, 1, 1);
    }
    // A resident pack whose menu metrics table holds 441 bytes.
    static void UseMetrics() {
        savescreen::PutTextPack(1);
        ResidentPack_Validate();
        ASSERT_NE(Draw_GlyphMetricsTable(nullptr), nullptr);
    }
    // Uploads the font picture through the hook, as the upload hands it
    // over: the file and its length; the log it wrote.
    static std::string Upload(Bytes* tim) { return Upload(tim, uint32_t(tim->size())); }
    static std::string Upload(Bytes* tim, uint32_t bytes) {
        testing::internal::CaptureStderr();
        VnHookTimUpload upload{tim->data(), bytes};
        EXPECT_EQ(on_tim_upload(&upload, nullptr), 0);
        return testing::internal::GetCapturedStderr();
    }
    static uint8_t GameAdvance(int code) { return g_TextboxGlyphSpacing[code].right; }
    static const uint8_t* Glyph(int g) {
        const VnLangPack* p = vn_lang_active();
        return p->data + p->cjk_offset + size_t(g) * VN_LANG_CELL_SIZE + 4;
    }
    static VnHookTextLetter Letter(uint32_t style, uint32_t letter, int draw, uint32_t paged = 0) {
        VnHookTextLetter p{};
        p.style = style;
        p.letter = letter;
        p.paged = paged;
        p.draw = draw;
        p.code = -1;
        return p;
    }

    static testenv::ScratchDir* dir_;
    static Bytes files_[kPackCount];
    Bytes resident_;
    std::vector<Event> events_;
};
testenv::ScratchDir* LangFont::dir_ = nullptr;
Bytes LangFont::files_[kPackCount];

// ---- the font picture ------------------------------------------------------

TEST_F(LangFont, LatinAlwaysAndCyrillicOnlyForAPackUsingIt) {
    struct Case {
        int pack;
        int cyrillic;
    };
    for (const Case c : {Case{kPlain, 0}, Case{kCyr, VN_CYRILLIC_GLYPHS}}) {
        SCOPED_TRACE(kFiles[c.pack]);
        Use(c.pack);
        Bytes page = GamePage();
        // An occupied cell keeps the game's pixels.
        uint8_t taken[VN_FONT_CELL_PIXELS] = {};
        taken[5 * 12 + 5] = 1;
        vn_lang_cell_write(page.data(), VN_FONT_STRIDE, 83, taken);
        Bytes tim = Tim(page);
        const std::string log = Upload(&tim);

        Bytes expected = page;
        EXPECT_EQ(vn_lang_font_fill(expected.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT), VN_LATIN_GLYPHS - 1);
        if (c.cyrillic) vn_lang_cyrillic_fill(expected.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT);
        EXPECT_TRUE(TimPixels(tim) == expected);
        EXPECT_EQ(Count(log, "vn_lang: added 110 Latin Extended, " + std::to_string(c.cyrillic) +
                                 " Cyrillic and 0 of the pack's own letters to the dialogue font"),
                  1)
            << log;
        EXPECT_EQ(Count(log, "own pictures"), 0);

        // Widths: the game's 78, the Latin letters' from their bases, the
        // Cyrillic letters' only when drawn, nothing past them.
        ASSERT_EQ(g_TextboxGlyphCount, 241u);
        ASSERT_NE(g_TextboxGlyphWidths, g_TextboxGlyphSpacing);
        uint8_t advances[VN_GAME_SPACINGS];
        for (int i = 0; i < VN_GAME_SPACINGS; ++i) advances[i] = GameAdvance(i);
        for (int i = 0; i < VN_GAME_SPACINGS - 1; ++i) {
            EXPECT_EQ(g_TextboxGlyphWidths[i].right, GameAdvance(i)) << i;
            EXPECT_EQ(g_TextboxGlyphWidths[i].left, g_TextboxGlyphSpacing[i].left) << i;
        }
        for (const VnLatinGlyph& g : kVnLatinGlyphs) {
            EXPECT_EQ(g_TextboxGlyphWidths[g.code].right, vn_lang_font_advance(&g, advances)) << int(g.code);
            EXPECT_EQ(g_TextboxGlyphWidths[g.code].left, 0);
        }
        EXPECT_EQ(g_TextboxGlyphWidths[83].right, GameAdvance(52));  // 'e' lends its width
        for (const VnCyrillicGlyph& g : kVnCyrillicGlyphs)
            EXPECT_EQ(g_TextboxGlyphWidths[g.code].right, c.cyrillic ? g.advance : 0) << int(g.code);
        EXPECT_EQ(g_TextboxGlyphWidths[240].right, 0);
        vn_lang_reset_for_test();
        EXPECT_EQ(g_TextboxGlyphWidths, g_TextboxGlyphSpacing);
        EXPECT_EQ(g_TextboxGlyphCount, 78u);
    }
}

TEST_F(LangFont, PackRecordsRedrawGameLettersAndGoOverTheBuiltInOnes) {
    Use(kFull);
    const Bytes page = GamePage();
    Bytes tim = Tim(page);
    const std::string log = Upload(&tim);

    const VnLangPack* pack = vn_lang_active();
    const uint8_t* records = pack->data + pack->letters_offset;
    Bytes expected = page;
    vn_lang_letters_fill(records, 1, expected.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT);
    vn_lang_font_fill(expected.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT);
    vn_lang_letters_fill(records + 80, 2, expected.data(), VN_FONT_STRIDE, VN_FONT_HEIGHT);
    EXPECT_TRUE(TimPixels(tim) == expected);
    // The redrawn '0' is the record's own picture, not the game's.
    uint8_t zero[VN_FONT_CELL_PIXELS], game_zero[VN_FONT_CELL_PIXELS];
    vn_lang_cell_read(TimPixels(tim).data(), VN_FONT_STRIDE, 0, zero);
    vn_lang_cell_read(page.data(), VN_FONT_STRIDE, 0, game_zero);
    EXPECT_NE(0, std::memcmp(zero, game_zero, sizeof zero));
    EXPECT_EQ(Count(log, "added 111 Latin Extended, 0 Cyrillic and 2 of the pack's own letters to the dialogue font"),
              1)
        << log;
    EXPECT_EQ(Count(log, "vn_lang: text: Full (xx) draws 1 letters with its own pictures and widths"), 1) << log;

    EXPECT_EQ(g_TextboxGlyphWidths[0].right, 8);  // the record's advance
    EXPECT_EQ(g_TextboxGlyphWidths[0].left, 0);
    EXPECT_EQ(g_TextboxGlyphWidths[105].right, 1 + GameAdvance(51));  // composed: base + 1
    EXPECT_EQ(g_TextboxGlyphWidths[230].right, 10);  // a picture record over an undrawn Cyrillic cell

    // The widths go back in at a scene start while the font is extended.
    g_TextboxGlyphWidths = g_TextboxGlyphSpacing;
    g_TextboxGlyphCount = 78;
    vn_lang_font_scene_start();
    EXPECT_NE(g_TextboxGlyphWidths, g_TextboxGlyphSpacing);
    EXPECT_EQ(g_TextboxGlyphCount, 241u);
}

TEST_F(LangFont, OtherPicturesAndNoPackLeaveThePixelsAlone) {
    Use(kPlain);
    struct Case {
        const char* name;
        TimShape shape;
    };
    TimShape eight, elsewhere, clut, short_page;
    eight.flags = 9;
    elsewhere.x = 384;
    clut.clut_y = 480;
    short_page.h = 128;
    for (const Case& c : {Case{"8-bit", eight}, Case{"another place", elsewhere}, Case{"another palette", clut},
                          Case{"half a page", short_page}}) {
        Bytes tim = Tim(GamePage(), c.shape);
        const Bytes before = tim;
        EXPECT_EQ(Upload(&tim), "") << c.name;
        EXPECT_TRUE(tim == before) << c.name;
        EXPECT_EQ(g_TextboxGlyphWidths, g_TextboxGlyphSpacing) << c.name;
    }
    // Without a pack the page is only remembered: nothing drawn, no widths,
    // no cells for letters.
    Use(-1);
    Bytes tim = Tim(GamePage());
    const Bytes before = tim;
    EXPECT_EQ(Upload(&tim), "");
    EXPECT_TRUE(tim == before);
    EXPECT_EQ(g_TextboxGlyphWidths, g_TextboxGlyphSpacing);
    EXPECT_EQ(g_TextboxGlyphCount, 78u);
    const uint8_t text[] = {0xF1, 0xC5, 0, 1, 0xFF};
    VnHookTextGlyph g{text, 0, 0, 1, 0, 0};
    EXPECT_EQ(on_text_glyph(&g, nullptr), 0);
}

// The font picture is taken only from the bytes the upload was given: a
// header, palette block or image block that leaves them, or a length that
// stops short of the file, refuses the picture without reading past them.
// Each file lies in a buffer of exactly its bytes, so a read past is caught.
TEST_F(LangFont, APictureLeavingItsBytesIsLeftAlone) {
    Use(kPlain);
    const Bytes whole = Tim(GamePage());
    auto cut = [&](size_t n) { return Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)); };
    Bytes palette_past = cut(40);
    Put32(palette_past, 8, 0x1000);
    Bytes palette_wraps = whole;
    Put32(palette_wraps, 8, 0xFFFFFFF0u);
    Bytes image_past = whole;
    Put32(image_past, 8 + 44, uint32_t(12 + 64 * 256 * 2 + 2));
    struct Case {
        const char* name;
        Bytes tim;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"header only", cut(8), 8},
        {"cut inside the palette's place", cut(14), 14},
        {"palette length past the end", palette_past, uint32_t(palette_past.size())},
        {"palette length that wraps", palette_wraps, uint32_t(palette_wraps.size())},
        {"cut inside the palette block", cut(30), 30},
        {"cut inside the image header", cut(60), 60},
        {"image cut short", cut(whole.size() - 100), uint32_t(whole.size() - 100)},
        {"image length past the end", image_past, uint32_t(image_past.size())},
        {"length given short of the file", whole, uint32_t(whole.size() - 1)},
        {"no bytes given", whole, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes tim = c.tim;
        const Bytes before = tim;
        EXPECT_EQ(Upload(&tim, c.bytes), "");
        EXPECT_TRUE(tim == before);
        EXPECT_EQ(g_TextboxGlyphWidths, g_TextboxGlyphSpacing);
    }
    // No file at all, and no payload.
    VnHookTimUpload none{nullptr, 100};
    EXPECT_EQ(on_tim_upload(&none, nullptr), 0);
    EXPECT_EQ(on_tim_upload(nullptr, nullptr), 0);
    // The whole file, with its whole length, is extended.
    Bytes tim = whole;
    EXPECT_NE(Upload(&tim), "");
    EXPECT_FALSE(tim == whole);
}

// ---- menu metrics ----------------------------------------------------------

TEST_F(LangFont, MenuMetricsArePatchedAndPutBack) {
    UseMetrics();
    int32_t count = 0;
    uint8_t* table = Draw_GlyphMetricsTable(&count);
    ASSERT_EQ(count, 441);
    const Bytes game(table, table + count);
    Use(kFull);
    Bytes tim = Tim(GamePage());
    Upload(&tim);

    EXPECT_EQ(table[0], 82);                       // the redrawn '0': its metric byte
    EXPECT_EQ(table[83], game[52]);                // 'e' with acute: the base's
    EXPECT_EQ(table[179], (5 + 2) * 16);           // the picture of U+00DF: rightmost ink column 5
    EXPECT_EQ(table[230], 10 * 16);                // a picture record without a metric byte
    const int e = game[51] >> 4;                   // composed on 'd', one wider
    EXPECT_EQ(table[105], (std::min(e + 1, 15) << 4) | (game[51] & 15));
    EXPECT_EQ(table[200], game[200]);              // Cyrillic not drawn: left alone
    EXPECT_TRUE(Bytes(table + 241, table + 441) == Bytes(game.begin() + 241, game.end()));
    // A second extension does not save the patched bytes as the game's.
    Bytes again = Tim(GamePage());
    Upload(&again);
    vn_lang_font_scene_start();
    vn_lang_reset_for_test();
    EXPECT_TRUE(Bytes(table, table + count) == game);
}

// A metrics table shorter than the codes is patched only as far as it goes:
// the bytes after it belong to the next table.
TEST_F(LangFont, AShortMetricsTableIsPatchedOnlyAsFarAsItGoes) {
    UseMetrics();
    int32_t dir[12];
    std::memcpy(dir, &g_ResidentDataPack.directory, sizeof dir);
    dir[RESIDENT_GLYPH_METRICS + 1] = dir[RESIDENT_GLYPH_METRICS] + 100;
    std::memcpy(&g_ResidentDataPack.directory, dir, sizeof dir);
    ResidentPack_Validate();
    int32_t count = 0;
    uint8_t* table = Draw_GlyphMetricsTable(&count);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(count, 100);
    const Bytes before(table, table + 441);
    Use(kFull);
    Bytes tim = Tim(GamePage());
    Upload(&tim);
    EXPECT_EQ(table[0], 82);
    EXPECT_EQ(table[83], before[52]);
    EXPECT_TRUE(Bytes(table + 100, table + 441) == Bytes(before.begin() + 100, before.end()));
    vn_lang_reset_for_test();
    EXPECT_TRUE(Bytes(table, table + 441) == before);
}

TEST_F(LangFont, ExtraLettersMeasureAgainstTheMenuMetricsOrAdvanceTwelve) {
    for (const bool metrics : {true, false}) {
        SCOPED_TRACE(metrics ? "with metrics" : "without metrics");
        if (metrics) {
            UseMetrics();
        } else {
            ResidentPack_Reset();
        }
        Use(kFull);
        Bytes tim = Tim(GamePage());
        Upload(&tim);
        const uint8_t a = metrics ? Draw_GlyphMetricsTable(nullptr)[16] : 0;
        struct Case {
            uint32_t letter;
            uint32_t style;
            uint32_t advance;
            int w;  // 0: none
        };
        const Case cases[] = {
            {kAlef, 1, metrics ? 7u : 12u, metrics ? 6 : 0},  // metric 0x63
            {kAlef, 0, 9, 0},                                  // its advance byte
            {kAlef, 2, 9, 0},
            {kBet, 1, metrics ? uint32_t(std::min((a >> 4) + 2, 15) + 1) : 12u,
             metrics ? std::min(std::min((a >> 4) + 2, 15), 12 - (a & 15)) : 0},
            {kBet, 0, 2u + GameAdvance(16), 0},
            {kArabicAlef, 0, 4, 3},  // cut tight: columns 4-5, width 3
            {kArabicAlef, 1, 4, 3},
        };
        for (const Case& c : cases) {
            VnHookTextLetter p = Letter(c.style, c.letter, 0);
            ASSERT_EQ(on_text_letter(&p, nullptr), 1) << std::hex << c.letter << " style " << c.style;
            EXPECT_EQ(p.code, -1);
            EXPECT_EQ(p.advance, c.advance) << std::hex << c.letter << " style " << c.style;
            EXPECT_EQ(p.w, c.w) << std::hex << c.letter << " style " << c.style;
        }
        vn_lang_reset_for_test();
    }
}

// ---- glyphs, letters and the cache -----------------------------------------

TEST_F(LangFont, GlyphHookLoadsTheGlyphIntoAFreeCell) {
    Use(kFull);
    Bytes tim = Tim(GamePage());
    Upload(&tim);
    const uint8_t text[] = {0xF1, 0xC5, 0, 5, 0xFF};
    VnHookTextGlyph g{text, 0, 0, 0, 0, 0};
    ASSERT_EQ(on_text_glyph(&g, nullptr), 1);  // measured only: nothing loaded
    EXPECT_EQ(g.bytes, 4u);
    EXPECT_EQ(g.advance, 12u);
    EXPECT_TRUE(events_.empty());
    g.draw = 1;
    ASSERT_EQ(on_text_glyph(&g, nullptr), 1);
    EXPECT_EQ(g.u, (250 % 21) * 12);
    EXPECT_EQ(g.v, (250 / 21) * 12);
    ASSERT_EQ(events_.size(), 2u);
    EXPECT_EQ(events_[0].what, "sync");
    EXPECT_EQ(events_[1].what, "upload");
    EXPECT_EQ(events_[1].cell, 250);
    EXPECT_TRUE(ReadVram(250) == Bytes(Glyph(5), Glyph(5) + 72));

    struct Refused {
        const char* name;
        std::vector<uint8_t> text;
    };
    for (const Refused& r : {Refused{"past the glyphs", {0xF1, 0xC5, 0, 200, 0xFF}},
                             Refused{"a byte of 240", {0xF1, 0xC5, 240, 0, 0xFF}},
                             Refused{"a stretch", {0xF1, 0xC6, 0, 0, 0xFF}}, Refused{"a letter", {16, 0xFF}}}) {
        VnHookTextGlyph x{r.text.data(), 0, 0, 1, 0, 0};
        EXPECT_EQ(on_text_glyph(&x, nullptr), 0) << r.name;
    }
}

TEST_F(LangFont, AFrameOfMoreGlyphsThanCellsShowsQuestionMarksForTheRest) {
    Use(kFull);
    Bytes tim = Tim(GamePage());
    Upload(&tim);
    testing::internal::CaptureStderr();
    std::vector<int> cells;
    for (int i = 0; i < kGlyphs; ++i) {
        const uint8_t text[] = {0xF1, 0xC5, uint8_t(i / 240), uint8_t(i % 240), 0xFF};
        VnHookTextGlyph g{text, 0, 0, 1, 0, 0};
        ASSERT_EQ(on_text_glyph(&g, nullptr), 1);
        cells.push_back(g.v / 12 * 21 + g.u / 12);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "vn_lang: CJK glyph cache unavailable/full (191 eligible cells); showing ?"), 1) << log;
    ASSERT_EQ(events_.size(), 1u + 191u);
    EXPECT_EQ(events_[0].what, "sync");
    for (int i = 0; i < 191; ++i) {
        EXPECT_EQ(cells[i], 250 + i);
        EXPECT_EQ(events_[1 + i].cell, 250 + i);
    }
    for (int i = 191; i < kGlyphs; ++i) EXPECT_EQ(cells[i], 44) << i;
    EXPECT_TRUE(ReadVram(440) == Bytes(Glyph(190), Glyph(190) + 72));

    // Next frame: the cached glyphs cost no wait and no upload.
    vn_lang_font_frame();
    events_.clear();
    for (int i = 0; i < 191; ++i) {
        const uint8_t text[] = {0xF1, 0xC5, 0, uint8_t(i), 0xFF};
        VnHookTextGlyph g{text, 0, 0, 1, 0, 0};
        ASSERT_EQ(on_text_glyph(&g, nullptr), 1);
        EXPECT_EQ(g.v / 12 * 21 + g.u / 12, 250 + i);
    }
    EXPECT_TRUE(events_.empty());
}

TEST_F(LangFont, LettersByCodePoint) {
    Use(kFull);
    const uint32_t e_acute = kVnTextUnicode[83];
    // Before the font is extended the added codes are not offered.
    testing::internal::CaptureStderr();
    VnHookTextLetter early = Letter(0, e_acute, 0);
    EXPECT_EQ(on_text_letter(&early, nullptr), 0);
    testing::internal::GetCapturedStderr();

    Bytes tim = Tim(GamePage());
    Upload(&tim);
    testing::internal::CaptureStderr();
    struct Case {
        const char* name;
        VnHookTextLetter p;
        int result;
        int code;
        uint32_t advance;
        int cell;  // the cell drawn, -1: not looked at
    };
    const Case cases[] = {
        {"an added code", Letter(0, e_acute, 1), 1, 83, 0, -1},
        {"the pack's letter at code 105", Letter(1, 537, 1), 1, 105, 0, -1},
        {"a game letter is the game's", Letter(0, 'A', 1), 0, -1, 0, -1},
        {"a CJK letter: its width", Letter(0, kFirstGlyph, 1), 1, -1, 10, 250},
        {"an extra letter", Letter(0, kAlef, 1), 1, -1, 9, 251},
        {"a letter nobody has", Letter(0, 0x263A, 1), 0, -1, 0, -1},
        {"again", Letter(2, 0x263A, 1), 0, -1, 0, -1},
        {"a name letter of a glyph", Letter(2, 0, 1, 257), 1, -1, 12, 252},
        {"a name letter of the game font", Letter(2, 0, 1, 258), 1, 16, 0, -1},
        {"a name letter of an extra letter", Letter(2, 0, 0, 259), 1, -1, 9, -1},
    };
    for (const Case& c : cases) {
        VnHookTextLetter p = c.p;
        EXPECT_EQ(on_text_letter(&p, nullptr), c.result) << c.name;
        EXPECT_EQ(p.code, c.code) << c.name;
        if (c.advance) {
            EXPECT_EQ(p.advance, c.advance) << c.name;
        }
        if (c.cell >= 0) {
            EXPECT_EQ(p.u, (c.cell % 21) * 12) << c.name;
            EXPECT_EQ(p.v, (c.cell / 21) * 12) << c.name;
        }
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "vn_lang: text: Full (xx) has no letter U+263A; it shows '?'"), 1) << log;
    EXPECT_EQ(Count(log, "vn_lang: text: name letters in use (first drawn: FB 01, U+4E01)"), 1) << log;
    EXPECT_EQ(Count(log, "name letters in use"), 1) << log;
    EXPECT_EQ(Count(log, "vn_lang: text: Full (xx)'s letters with no code in use in dialogue (first drawn: U+05D0, "
                         "advance 9)"),
              1)
        << log;
    EXPECT_EQ(Count(log, "letters with no code"), 1) << log;
    EXPECT_TRUE(ReadVram(251) == [] {
        Bytes cell(72);
        const VnLangPack* p = vn_lang_active();
        const Bytes page = GamePage();
        vn_lang_letter_cell(p->data + p->extra_offset, page.data(), VN_FONT_STRIDE, cell.data());
        return cell;
    }());

    // The Arabic letter cut tight: the cell's u moves to its first ink column.
    VnHookTextLetter arabic = Letter(0, kArabicAlef, 1);
    ASSERT_EQ(on_text_letter(&arabic, nullptr), 1);
    EXPECT_EQ(arabic.u, (253 % 21) * 12 + 4);
    EXPECT_EQ(arabic.w, 3);

    // A name letter the pack lacks, and any without a pack, go to the names
    // part, which decides alone.
    for (const int pack : {int(kFull), -1}) {
        if (pack < 0) Use(-1);
        VnHookTextLetter p = Letter(2, 0, 1, 260), q = p;
        const int expected = vn_lang_name_letter_missing(&q);
        EXPECT_EQ(on_text_letter(&p, nullptr), expected);
        EXPECT_EQ(p.code, q.code);
    }
    VnHookTextLetter none = Letter(0, kAlef, 1);
    EXPECT_EQ(on_text_letter(&none, nullptr), 0);
}

TEST_F(LangFont, NoFreeCellShowsQuestionMarksAndSaysSoOnce) {
    Use(kFull);
    Bytes page = GamePage();
    uint8_t ink[VN_FONT_CELL_PIXELS] = {};
    ink[0] = 1;
    for (int c = 250; c <= 440; ++c) vn_lang_cell_write(page.data(), VN_FONT_STRIDE, c, ink);
    Bytes tim = Tim(page);
    Upload(&tim);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        const uint8_t text[] = {0xF1, 0xC5, 0, uint8_t(i), 0xFF};
        VnHookTextGlyph g{text, 0, 0, 1, 0, 0};
        ASSERT_EQ(on_text_glyph(&g, nullptr), 1);
        EXPECT_EQ(g.u, 24);
        EXPECT_EQ(g.v, 24);
        VnHookTextLetter p = Letter(1, kAlef, 1);
        ASSERT_EQ(on_text_letter(&p, nullptr), 1);
        EXPECT_EQ(p.u, 24);
        EXPECT_EQ(p.v, 24);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "vn_lang: CJK glyph cache unavailable/full (0 eligible cells); showing ?"), 1) << log;
    EXPECT_EQ(Count(log, "vn_lang: letter cache unavailable/full (0 cells); showing ?"), 1) << log;
    EXPECT_TRUE(events_.empty());
    // The next upload of the font clears the warnings.
    Bytes again = Tim(page);
    Upload(&again);
    testing::internal::CaptureStderr();
    VnHookTextLetter p = Letter(0, kAlef, 1);
    on_text_letter(&p, nullptr);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(log, "letter cache unavailable/full"), 1) << log;
}

}  // namespace
}  // namespace langfonttest
