// The language mod's text services and text hooks on the real host: game
// text written from UTF-8 and read back as UTF-8, the services other mods
// call, and the hooks that hand the game the pack's table texts, dialogue
// pages, stretches, letters and pictures. The packs are made by the
// independent pack writer (tools/vnlang.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "file_text.h"
#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_l10n.h"
#include "host/vn_registry.h"
#include "host/vn_services.h"
#include "scratch_dir.h"
#include "vn_lang/vn_lang_api.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_pack.h"
#include "vn_lang/vn_lang_pictures.h"
#include "lang_pack_fixture.h"

namespace langtexttest {
namespace {

using Bytes = std::vector<uint8_t>;
using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// A dialogue bank of two pages; the pack knows it by the CRC of these bytes.
const Bytes kBank = {0xFE, 0x00, 0x10, 0xFF, 0xFE, 0x01, 0x11, 0xFF};
// The pack's name followed by its language in parentheses, the form in which the expected log
// lines below name pack L.
constexpr const char* kLabel = "Lingua (ro)";

// Interface texts have no key of their own, so the key is built from a hash of the English,
// zero-padded to eight hex digits. Changing one character of the English therefore gives another
// key.
std::string UiKey(const char* english) {
    char key[32];
    std::snprintf(key, sizeof key, "mod/ui/%08x", vn_lang_hash(english));
    return key;
}

// The text is given as game codes in hex with the closing ff included. Nothing is escaped, so
// neither argument may hold a quote or a backslash.
std::string Entry(const std::string& key, const std::string& hex) {
    return R"({"key":")" + key + R"(","text":")" + hex + R"("})";
}

// Pack L (version 4, "ro"): CJK glyphs U+4E2D and U+6587, code 105 drawn as
// U+0219, two stretches (the first with a marker between its letters) and the
// texts below. Pack R (version 1, "he") reads right to left.
std::string PackSpec() {
    // Byte 30 is a plain one-byte letter, so these two texts have 4096 and 4097 letters, one on
    // each side of the longest text the UTF-8 conversion accepts.
    std::string zeros4096, zeros4097;
    for (int i = 0; i < 4096; ++i) zeros4096 += "30";
    zeros4097 = zeros4096 + "30";
    char bank_key[32];
    // A dialogue page is found in two steps. The CRC of the whole bank leads to this entry, whose
    // bytes 69 6e 74 72 6f spell "intro" in ASCII, and that word then forms the page key
    // dlg/intro/001.
    std::snprintf(bank_key, sizeof bank_key, "bank/%08x", vn_lang_crc32(kBank.data(), kBank.size()));
    // Settings spells "Réglages": 21 is R, 53 is é, 36 is g and so on. The other interface texts
    // each try one path: a code fb 01 that cannot be shown, glyph 1, stretch 0 after an A, and
    // code 12, which has no letter. sys/010 has the same bytes as mod/note on purpose, so a
    // refusal there can only come from its key.
    const std::string entries = "[" + Entry(UiKey("Settings"), "2153363b30363442ff") + "," +
                                Entry(UiKey("Control"), "10fb01ff") + "," + Entry(UiKey("Chinese"), "f1c50001ff") +
                                "," + Entry(UiKey("Stretch"), "10f1c60000ff") + "," +
                                Entry(UiKey("Unlettered"), "0cff") + "," + Entry(UiKey("Long"), zeros4096 + "ff") +
                                "," + Entry(UiKey("TooLong"), zeros4097 + "ff") + "," + Entry("mod/note", "1011ff") +
                                "," + Entry("sys/010", "1011ff") + "," + Entry("item/000", "1617ff") + "," +
                                Entry("item/001", "f1c50000ff") + "," + Entry("item/002", "69ff") + "," +
                                Entry("item/003", "10ff") + "," + Entry("item/254", "10ff") + "," +
                                Entry("sys/115", "104d0f10ff") + "," + Entry("battle/005", "10ff") + "," +
                                Entry(bank_key, "696e74726fff") + "," + Entry("dlg/intro/001", "1213ff") + "]";
    // Stretch 0 is the list 1488, 1113728, 1489, which is U+05D0, the marker and U+05D1. The
    // stretch hook hands over all three values, while the UTF-8 conversion leaves the middle one
    // out. The picture patch sits at sector 10, offset 4.
    return R"([
 {"out":"l.bin","kind":"text","base":"v4","lang":"ro","name":"Lingua","entries":)" +
           entries + R"(,
  "glyphs":[20013,25991],"widths":[12,12],"stretches":[[1488,1113728,1489],[1046]],
  "letters":[{"cp":48,"code":0,"kind":"picture","advance":8},
   {"cp":537,"code":105,"kind":"composed","base":51,"flags":0,"marks":[[2,0,1],[0,0,0],[0,0,0]]}]},
 {"out":"r.bin","kind":"text","base":"v1","lang":"he","name":"Ivrit","entries":[{"key":"sys/001","text":"10ff"}]},
 {"out":"p.bin","kind":"pictures","patches":[{"sector":10,"offset":4,"original":"01020304","replacement":"aabbccdd"}]}
])";
}

using langtest::MallocCopy;
using langtest::ReadFile;

// Counts occurrences of a substring, not whole lines, so a caller who needs the end of a line
// pinned must put the newline into the search text.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Game text up to and including its 0xFF.
Bytes GameText(const void* text) {
    Bytes out;
    // The loop has no bound of its own: the text must contain a 0xFF, or the read runs on past its
    // buffer.
    for (const auto* p = static_cast<const uint8_t*>(text);; ++p) {
        out.push_back(*p);
        if (*p == 0xFF) return out;
    }
}

// The packs are written once for the suite, since that means running the external writer, and are
// kept as raw bytes. Each test parses its own copy and gets a new host, hook state and scratch
// directory, so log counts start from nothing and no pack carries over from the test before.
class LangText : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tools_ = new testenv::ScratchDir("vn-lang-text-packs");
        ASSERT_TRUE(tools_->ok());
        ASSERT_TRUE(langtest::WritePacks(*tools_, PackSpec()));
        lingua_ = new Bytes(ReadFile(*tools_ / "l.bin"));
        ivrit_ = new Bytes(ReadFile(*tools_ / "r.bin"));
        pictures_ = new Bytes(ReadFile(*tools_ / "p.bin"));
    }
    static void TearDownTestSuite() {
        delete lingua_;
        delete ivrit_;
        delete pictures_;
        delete tools_;
        lingua_ = ivrit_ = pictures_ = nullptr;
        tools_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // ReadFile gives an empty vector for a file it cannot open, so a pack that was not written
        // stops the test here instead of failing later as a parse error.
        ASSERT_FALSE(lingua_->empty());
        vn_hooks_reset();
        TestMod lang = MakeMod(VN_LANG_MOD_ID, "Language packs");
        // The text services are published from the mod's init, so they can be looked up once
        // vn_host_init has run in this SetUp.
        lang.in_init = [] { vn_lang_text_publish(); };
        // The host is given a plain pointer to this table, so the fixture owns it for the whole
        // test, and TearDown resets the host to no table before the member is destroyed.
        table_ = std::make_unique<TestModTable>(std::vector<TestMod>{std::move(lang)});
        gamedouble::ResetHost(table_.get(), Toggles().AllMods(true), dir_.path());
        // The init struct points into this string, so it needs a name that outlives the
        // vn_host_init call.
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    // The language state is cleared first, while the host is still set up. The host reset must
    // come before the fixture's members are destroyed, because table_ and dir_ are still in use
    // until then.
    void TearDown() override {
        vn_lang_reset_for_test();
        vn_reg_readonly_end();
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
    }

    // Puts pack L (with the picture patches when asked) or R in use.
    static void UseLingua(bool pictures = false) {
        VnLangPack pack{};
        // The parser takes over the buffer it is given, so it gets a malloc'ed copy and lingua_
        // stays whole for the next call.
        ASSERT_EQ(vn_lang_pack_parse(&pack, MallocCopy(*lingua_), lingua_->size()), 0);
        if (pictures) {
            // The patches must be in the pack before it is adopted, so that text and pictures come
            // into use together.
            ASSERT_EQ(vn_lang_pictures_parse(&pack.pictures, MallocCopy(*pictures_), pictures_->size()), 0);
        }
        // Adopting counts as a pack change even when the same pack is adopted again. The
        // once-per-pack log lines then start afresh, which the name grid test relies on.
        vn_lang_adopt_for_test(&pack, 1, 1);
    }
    static void UseIvrit() {
        VnLangPack pack{};
        ASSERT_EQ(vn_lang_pack_parse(&pack, MallocCopy(*ivrit_), ivrit_->size()), 0);
        vn_lang_adopt_for_test(&pack, 1, 1);
    }
    // Gives pack L only after UseLingua. After UseIvrit the same slot holds pack R.
    static VnLangPack* Lingua() { return &vn_lang_packs()[0]; }

    // The service comes back as an untyped pointer, so the name and version asked for must be the
    // ones that belong to this struct.
    static const VnInterfaceTextApi* Interface() {
        return static_cast<const VnInterfaceTextApi*>(
            vn_service_get(VN_INTERFACE_TEXT_SERVICE, VN_INTERFACE_TEXT_VERSION));
    }
    static const VnTranslationsApi* Translations() {
        return static_cast<const VnTranslationsApi*>(vn_service_get(VN_TRANSLATIONS_SERVICE, VN_TRANSLATIONS_VERSION));
    }
    // Reads the log file again on each call, so a count covers what has been logged up to that
    // point in the test.
    std::string ModLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }
    // Requires the mod's prefix directly before the text, so it matches the start of a message.
    // The tests use Count on ModLog() where the text stands in the middle of a line.
    size_t Lines(const std::string& what) const { return Count(ModLog(), "vn_lang: " + what); }

    static testenv::ScratchDir* tools_;
    static Bytes* lingua_;
    static Bytes* ivrit_;
    static Bytes* pictures_;
    testenv::ScratchDir dir_{"vn-lang-text"};
    std::unique_ptr<TestModTable> table_;
};
testenv::ScratchDir* LangText::tools_ = nullptr;
Bytes* LangText::lingua_ = nullptr;
Bytes* LangText::ivrit_ = nullptr;
Bytes* LangText::pictures_ = nullptr;

// ---- Encoding ------------------------------------------------------------------

struct EncodeCase {
    const char* name;
    bool pack;
    const char* text;
    // The whole room, with the final 0xFF included: size 3 holds two one-byte letters, so "ABC"
    // becomes 16, 17, 0xFF.
    int size;
    Bytes bytes;  // before the final 0xFF
};

TEST_F(LangText, EncodeWritesGameCodesAndEndsWithinTheRoom) {
    // Code 44 is the question mark that stands for what cannot be written. A malformed sequence
    // with its continuation bytes in place gives one: E0 80 80 41 becomes 44, 16. C3 41 also
    // becomes 44, 16, because 41 is no continuation and is read again as A. A glyph takes four
    // bytes, so A plus a glyph needs 1 + 4 + 1 = 6. In size 5 the text ends after A, and the B
    // behind the glyph is not written although it would fit. Some literals are split because a hex
    // escape would swallow a following A or B as another digit.
    const EncodeCase cases[] = {
        {"e acute without a pack", false, "\xC3\xA9", 16, {83}},
        {"letters and space", false, "Ab 0", 16, {16, 49, 15, 0}},
        {"a character no table holds", false, "\xE2\x98\x83", 16, {44}},
        {"an ASCII control character", false, "\x01", 16, {15}},
        {"size 1 holds only the end", false, "A", 1, {}},
        {"C0 is no lead byte, 80 no start", false, "\xC0\x80", 16, {44, 44}},
        {"an overlong three-byte form is one character", false, "\xE0\x80\x80" "A", 16, {44, 16}},
        {"a surrogate is one character", false, "\xED\xA0\x80" "A", 16, {44, 16}},
        {"above U+10FFFF is one character", false, "\xF4\x90\x80\x80" "A", 16, {44, 16}},
        {"F5 is no lead byte", false, "\xF5" "A", 16, {44, 16}},
        {"a missing continuation starts the next character", false, "\xC3" "A", 16, {44, 16}},
        {"a sequence cut by the end", false, "A\xE2\x98", 16, {16, 44}},
        {"the pack's glyphs", true, "\xE4\xB8\xAD\xE6\x96\x87", 16, {0xF1, 0xC5, 0, 0, 0xF1, 0xC5, 0, 1}},
        {"a four-byte character no pack holds", true, "\xF0\x9F\x98\x80", 16, {44}},
        {"the pack's map before the table", true, "\xC8\x99", 16, {105}},
        {"a letter the pack's map moved away", true, "\xC4\x85", 16, {44}},
        {"a glyph that does not fit ends the text", true, "A\xE4\xB8\xAD" "B", 5, {16}},
        {"a glyph that just fits", true, "A\xE4\xB8\xAD", 6, {16, 0xF1, 0xC5, 0, 0}},
        {"one-byte letters up to the room", false, "ABC", 3, {16, 17}},
    };
    // The pack is active for the whole table, so the cases that pass null also show that the
    // encoder goes by its argument and not by the pack in use.
    UseLingua();
    for (const EncodeCase& c : cases) {
        Bytes out(24, 0xEE);
        const int n = vn_lang_text_encode(c.pack ? vn_lang_active() : nullptr, out.data(), c.size, c.text);
        // Fatal on purpose: n is used as an index into out just below, so a wrong count must not
        // get that far.
        ASSERT_EQ(n, static_cast<int>(c.bytes.size())) << c.name;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), c.bytes) << c.name;
        EXPECT_EQ(out[n], 0xFF) << c.name;
        EXPECT_EQ(out[n + 1], 0xEE) << c.name << ": nothing written past the end";
    }
    Bytes out(4, 0xEE);
    // Size 0 and size 1 both return 0, but size 1 still writes the 0xFF while size 0 has no room
    // even for that.
    EXPECT_EQ(vn_lang_text_encode(nullptr, out.data(), 0, "A"), 0);
    EXPECT_EQ(out, Bytes(4, 0xEE)) << "size 0 writes nothing";
}

// ---- To UTF-8 --------------------------------------------------------------------

TEST_F(LangText, Utf8ReadsLettersGlyphsAndStretchesAndCachesOnlySuccesses) {
    UseLingua();
    VnLangPack* pack = Lingua();
    // The cache is not set up until the first conversion asks for it.
    EXPECT_EQ(pack->utf8, nullptr);
    const char* settings = vn_lang_text_utf8(pack, UiKey("Settings").c_str());
    ASSERT_NE(settings, nullptr);
    EXPECT_STREQ(settings, "R\xC3\xA9glages");
    // Compares the pointers, not the characters: a second conversion into a new buffer would fail
    // here.
    EXPECT_EQ(vn_lang_text_utf8(pack, UiKey("Settings").c_str()), settings) << "a second call is the cached string";
    EXPECT_STREQ(vn_lang_text_utf8(pack, UiKey("Chinese").c_str()), "\xE6\x96\x87");
    EXPECT_STREQ(vn_lang_text_utf8(pack, UiKey("Stretch").c_str()), "A\xD7\x90\xD7\x91") << "the marker is left out";
    EXPECT_STREQ(vn_lang_text_utf8(pack, "item/002"), "\xC8\x99") << "code 105 through the pack's map";
    const char* full = vn_lang_text_utf8(pack, UiKey("Long").c_str());
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(std::strlen(full), 4096u);

    // Failures return null and are tried again, never cached.
    const char* failing[] = {"Control", "Unlettered", "TooLong"};
    // The three reasons a conversion fails: a code that cannot be shown, a code without a letter,
    // and 4097 letters where 4096 is the limit.
    for (const char* english : failing) {
        const std::string key = UiKey(english);
        EXPECT_EQ(vn_lang_text_utf8(pack, key.c_str()), nullptr) << english;
    }
    EXPECT_EQ(vn_lang_text_utf8(pack, "no/such/key"), nullptr);
    int cached = 0;
    // The cache runs parallel to the pack's entries, one pointer for each. The five filled ones
    // are Settings, Chinese, Stretch, item/002 and Long. The repeated Settings call adds none, and
    // neither do the failures.
    for (uint32_t i = 0; i < pack->count; ++i) cached += pack->utf8[i] != nullptr;
    EXPECT_EQ(cached, 5);
}

// ---- Services ----------------------------------------------------------------------

TEST_F(LangText, ServicesAnswerFromTheActivePackOnly) {
    const VnInterfaceTextApi* ui = Interface();
    const VnTranslationsApi* tr = Translations();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(ui->localize("Settings"), nullptr) << "no pack";
    EXPECT_EQ(ui->item_name(1), nullptr);
    EXPECT_EQ(tr->find("mod/note"), nullptr);
    Bytes out(8, 0xEE);
    // U+0219 is the probe for which table is in use: the built-in one lacks it and gives the
    // question mark 44, while pack L's map gives 105 further down.
    EXPECT_EQ(ui->encode(out.data(), 8, "\xC8\x99"), 1);
    EXPECT_EQ(out[0], 44) << "the built-in table without a pack";

    UseLingua();
    EXPECT_STREQ(ui->localize("Settings"), "R\xC3\xA9glages");
    EXPECT_EQ(ui->localize("Control"), nullptr) << "a control code keeps the English";
    EXPECT_EQ(ui->localize("Missing"), nullptr);
    EXPECT_EQ(ui->localize(nullptr), nullptr);
    // Item ids start at 1 and keys at 0, so id 1 reads item/000 and id 255 reads item/254. Ids 0
    // and 256 lie outside the range and give null.
    EXPECT_STREQ(ui->item_name(1), "GH") << "item/000";
    EXPECT_STREQ(ui->item_name(255), "A") << "item/254";
    EXPECT_EQ(ui->item_name(0), nullptr);
    EXPECT_EQ(ui->item_name(256), nullptr);
    EXPECT_EQ(ui->encode(out.data(), 8, "\xC8\x99"), 1);
    EXPECT_EQ(out[0], 105) << "the pack's map";

    const uint8_t* note = tr->find("mod/note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(GameText(note), (Bytes{0x10, 0x11, 0xFF}));
    // The pack does hold sys/010, so the null comes from the key's beginning and not from a
    // missing entry.
    EXPECT_EQ(tr->find("sys/010"), nullptr) << "only keys beginning mod/";
    EXPECT_EQ(tr->find("mod"), nullptr);
    EXPECT_EQ(tr->find(nullptr), nullptr);
}

TEST_F(LangText, InterfaceTextReachesTheHostsLocaliseRule) {
    EXPECT_STREQ(vn_l10n_ui("Settings"), "Settings");
    UseLingua();
    EXPECT_STREQ(vn_l10n_ui("Settings"), "R\xC3\xA9glages");
    // The pack has an entry for Control, but the service answers null for it and the host then
    // falls back to the English it was given.
    EXPECT_STREQ(vn_l10n_ui("Control"), "Control");
}

// ---- Table texts ----------------------------------------------------------------------

TEST_F(LangText, LookupReplacesTableTextsAndKeepsSavedNamesReadable) {
    // The tests tell a replaced text from an untouched one by the pointer: the hook changes where
    // text points and does not write into the game's bytes.
    uint8_t english[] = {0x20, 0xFF};
    struct Case {
        const char* name;
        uint32_t table, index;
        int persistent;
        Bytes result;  // empty: the game's text stays
    };
    // Table 8 maps to the item/ keys. A saved name may be read later under another pack, so a text
    // with a glyph (item/001) or with a letter the pack redefines (code 105 in item/002) is
    // refused when persistent is set. Code 16 in item/003 means the same letter everywhere and
    // passes.
    const Case cases[] = {
        {"a pack text", 8, 0, 0, {0x16, 0x17, 0xFF}},
        {"a glyph in a text not saved", 8, 1, 0, {0xF1, 0xC5, 0, 0, 0xFF}},
        {"a glyph in a saved name", 8, 1, 1, {}},
        {"a redefined letter in a saved name", 8, 2, 1, {}},
        {"a saved name in letters of every pack", 8, 3, 1, {0x10, 0xFF}},
        {"no entry", 8, 4, 0, {}},
        {"a table without keys", 5, 0, 0, {}},
    };
    for (const Case& c : cases) {
        void* text = english;
        VnHookTextLookup p{c.table, c.index, &text, c.persistent};
        EXPECT_EQ(on_text_lookup(&p, nullptr), 0) << c.name;
        EXPECT_EQ(text, english) << c.name << ": no pack";
    }
    UseLingua();
    for (const Case& c : cases) {
        void* text = english;
        VnHookTextLookup p{c.table, c.index, &text, c.persistent};
        // The return value is 0 whether or not the text was replaced, so the result has to be read
        // from the pointer.
        EXPECT_EQ(on_text_lookup(&p, nullptr), 0) << c.name;
        if (c.result.empty()) {
            EXPECT_EQ(text, english) << c.name;
        } else {
            EXPECT_EQ(GameText(text), c.result) << c.name;
        }
    }
}

TEST_F(LangText, NameEntryGridsAreBlankedAndLoggedOncePerPack) {
    // 50 and 51 are codes 80 and 81, outside the letters a name keeps, and are blanked to 0F. FB
    // begins a two-byte code, so its second byte 60 must be stepped over with it: taken alone, it
    // would be blanked too.
    uint8_t game116[] = {0x10, 0x50, 0x51, 0xFB, 0x60, 0xFF};
    uint8_t game117[] = {0x10, 0x11, 0xFF};
    void* text = game116;
    VnHookTextLookup p{4, 116, &text, 0};
    on_text_lookup(&p, nullptr);
    EXPECT_EQ(text, game116) << "no pack: the game's grid";

    UseLingua();
    uint8_t game115[] = {0x10, 0xFF};
    text = game115;
    p = {4, 115, &text, 0};
    on_text_lookup(&p, nullptr);
    // The pack's 10 4D 0F 10 becomes 10 0F 0F 10. The third cell was blank already, so one cell is
    // counted, as the log line below says.
    EXPECT_EQ(GameText(text), (Bytes{0x10, 0x0F, 0x0F, 0x10, 0xFF})) << "the pack's grid, code 77 blanked";
    // Kept so that the lookup of grid 116 can be shown not to overwrite the copy already handed
    // out for 115.
    const void* grid115 = text;

    text = game116;
    p = {4, 116, &text, 0};
    on_text_lookup(&p, nullptr);
    EXPECT_EQ(GameText(text), (Bytes{0x10, 0x0F, 0x0F, 0xFB, 0x60, 0xFF})) << "the game's grid, two-byte code kept";
    EXPECT_NE(text, grid115) << "each grid has its own copy";
    EXPECT_EQ(GameText(grid115), (Bytes{0x10, 0x0F, 0x0F, 0x10, 0xFF}));
    EXPECT_EQ(GameText(game116), (Bytes{0x10, 0x50, 0x51, 0xFB, 0x60, 0xFF})) << "the game's bytes untouched";

    text = game117;
    p = {4, 117, &text, 0};
    on_text_lookup(&p, nullptr);
    // When no cell changes, the game's own pointer stays in place and no copy is handed out.
    EXPECT_EQ(text, game117) << "nothing to blank";

    // Only the first grid blanked under a pack is logged, so the line names sys/115 with 1 cell,
    // and the 2 cells of sys/116 go unlogged.
    EXPECT_EQ(Lines(std::string("names: ") + kLabel +
                    ": 1 name entry grid cells kept empty, as in English (sys/115)\n"),
              1u)
        << ModLog();
    EXPECT_EQ(Count(ModLog(), "name entry grid cells"), 1u) << "once per pack";

    // After the change the first grid looked up is 116, so this time the line names sys/116 and
    // its 2 cells.
    UseLingua();  // a pack change
    text = game116;
    p = {4, 116, &text, 0};
    on_text_lookup(&p, nullptr);
    EXPECT_EQ(Lines(std::string("names: ") + kLabel +
                    ": 2 name entry grid cells kept empty, as in English (sys/116)\n"),
              1u)
        << ModLog();
}

TEST_F(LangText, BattleLookupsAreLoggedForTheFirstTwoHundred) {
    uint8_t english[] = {0x20, 0xFF};
    void* text = english;
    VnHookTextLookup p{20, 5, &text, 0};
    on_text_lookup(&p, nullptr);
    // A lookup without a pack writes nothing and does not use up any of the 200 lines.
    EXPECT_EQ(Lines("battle/"), 0u) << "no pack, no lines";

    UseLingua();
    on_text_lookup(&p, nullptr);
    EXPECT_EQ(GameText(text), (Bytes{0x10, 0xFF}));
    text = english;
    p.index = 6;
    on_text_lookup(&p, nullptr);
    EXPECT_EQ(text, english);
    EXPECT_EQ(Lines("battle/005: the pack's line\n"), 1u) << ModLog();
    EXPECT_EQ(Lines("battle/006: the game's English\n"), 1u) << ModLog();
    // Repeats of one line are logged again each time. With the two lookups above this makes 252
    // under the pack, of which the first 200 leave a line.
    for (int i = 0; i < 250; ++i) on_text_lookup(&p, nullptr);
    EXPECT_EQ(Lines("battle/"), 200u);
}

// ---- Dialogue pages ---------------------------------------------------------------------

TEST_F(LangText, PagesAreReplacedByTheBanksCrc) {
    uint8_t english[] = {0x20, 0xFF};
    Bytes bank = kBank;
    uint8_t* message = english;
    VnHookTextPage p{bank.data(), 1, &message, static_cast<uint32_t>(bank.size())};
    on_text_page(&p, nullptr);
    EXPECT_EQ(message, english) << "no pack";

    UseLingua();
    on_text_page(&p, nullptr);
    EXPECT_EQ(GameText(message), (Bytes{0x12, 0x13, 0xFF}));
    message = english;
    // The bank is known, but the pack has no dlg/intro/000, so this page alone keeps the game's
    // text.
    p.page = 0;
    on_text_page(&p, nullptr);
    EXPECT_EQ(message, english) << "a page the pack lacks";

    Bytes other = kBank;
    // Changes a letter of page 0 while page 1 is asked for. The page still is not found, because
    // the CRC covers the whole bank.
    other[2] = 0x20;
    p = {other.data(), 1, &message, static_cast<uint32_t>(other.size())};
    on_text_page(&p, nullptr);
    EXPECT_EQ(message, english) << "another bank's CRC";
}

TEST_F(LangText, ABankOfUnknownLengthIsNeverLookedUpUntilForgotten) {
    UseLingua();
    uint8_t english[] = {0x20, 0xFF};
    Bytes bank = kBank;
    uint8_t* message = english;
    VnHookTextPage p{bank.data(), 1, &message, 0};
    on_text_page(&p, nullptr);
    EXPECT_EQ(message, english) << "bank_bytes 0";
    // The failure is remembered for the bank, so giving the right length afterwards does not help
    // until the scene start clears what was remembered.
    p.bank_bytes = static_cast<uint32_t>(bank.size());
    on_text_page(&p, nullptr);
    EXPECT_EQ(message, english) << "the same bank stays unknown";
    vn_lang_text_scene_start();
    on_text_page(&p, nullptr);
    EXPECT_EQ(GameText(message), (Bytes{0x12, 0x13, 0xFF})) << "measured after the scene start";
}

TEST_F(LangText, ABankIsMeasuredOnlyWithinItsLength) {
    UseLingua();
    uint8_t english[] = {0x20, 0xFF};
    // Exactly bank_bytes long on the heap: the sanitizer catches any read
    // past it. The first is the known bank; the second's last page runs past
    // its end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[kBank.size()]);
    std::memcpy(exact.get(), kBank.data(), kBank.size());
    uint8_t* message = english;
    VnHookTextPage p{exact.get(), 1, &message, static_cast<uint32_t>(kBank.size())};
    on_text_page(&p, nullptr);
    EXPECT_EQ(GameText(message), (Bytes{0x12, 0x13, 0xFF}));

    // Drops the final 0xFF, so the last page is FE 01 11 with no end inside the buffer. Measuring
    // must stop at byte 7 and leave the bank unknown.
    const size_t cut = kBank.size() - 1;
    std::unique_ptr<uint8_t[]> open(new uint8_t[cut]);
    std::memcpy(open.get(), kBank.data(), cut);
    message = english;
    p = {open.get(), 1, &message, static_cast<uint32_t>(cut)};
    on_text_page(&p, nullptr);
    EXPECT_EQ(message, english);

    // A longer buffer whose first bank_bytes hold the known bank: only those
    // bytes count.
    Bytes longer = kBank;
    // Adds a third page but passes the old length of 8. The CRC over those 8 bytes is the known
    // one, where all 12 would give another.
    longer.insert(longer.end(), {0xFE, 0x02, 0x14, 0xFF});
    message = english;
    p = {longer.data(), 1, &message, static_cast<uint32_t>(kBank.size())};
    on_text_page(&p, nullptr);
    EXPECT_EQ(GameText(message), (Bytes{0x12, 0x13, 0xFF}));
}

// ---- Stretches and script ---------------------------------------------------------------------

TEST_F(LangText, StretchesComeFromThePackAndMissingOnesAreLoggedOnce) {
    VnHookTextStretch s{0, nullptr, 0};
    EXPECT_EQ(on_text_stretch(&s, nullptr), 0) << "no pack";
    EXPECT_EQ(s.letters, nullptr);

    UseLingua();
    EXPECT_EQ(on_text_stretch(&s, nullptr), 1);
    // The count takes in the marker, which stands at letters[1] between the two letters checked
    // here. The check is fatal because the next lines index the list.
    ASSERT_EQ(s.count, 3u);
    EXPECT_EQ(s.letters[0], 0x5D0u);
    EXPECT_EQ(s.letters[2], 0x5D1u);
    s = {1, nullptr, 0};
    EXPECT_EQ(on_text_stretch(&s, nullptr), 1);
    EXPECT_EQ(s.count, 1u);
    // One line for each pack, written at the first stretch used, so stretch 1 adds none.
    EXPECT_EQ(Lines(std::string("text: ") + kLabel + "'s stretches in use (first: 0, 3 letters)\n"), 1u) << ModLog();
    EXPECT_EQ(Count(ModLog(), "stretches in use"), 1u);

    // Asks for the 40 missing ids 2 to 41, each twice. An id is logged the first time only, and
    // once 32 ids are remembered the remaining ones, 34 to 41, get no line at all.
    for (uint32_t id = 2; id < 2 + 40; ++id) {
        s = {id, nullptr, 0};
        EXPECT_EQ(on_text_stretch(&s, nullptr), 0);
        EXPECT_EQ(on_text_stretch(&s, nullptr), 0);
    }
    EXPECT_EQ(Lines(std::string("text: ") + kLabel + " has no stretch 2\n"), 1u) << ModLog();
    EXPECT_EQ(Count(ModLog(), "has no stretch"), 32u) << "at most 32 ids kept";
}

TEST_F(LangText, ScriptAnswersDirectionAndLettersOnlyWithAPack) {
    // 7 and 9 are marker values no answer would give here, so a field the hook leaves alone can be
    // told from one it sets.
    VnHookTextScript s{16, 7, 9};
    EXPECT_EQ(on_text_script(&s, nullptr), 0);
    EXPECT_EQ(s.rtl, 7);
    EXPECT_EQ(s.letter, 9u);

    UseLingua();
    s = {105, 7, 9};
    EXPECT_EQ(on_text_script(&s, nullptr), 1);
    EXPECT_EQ(s.rtl, 0);
    EXPECT_EQ(s.letter, 0x219u) << "the pack's map";
    // The hook still answers 1 and sets the direction, but leaves letter as it came in, so a
    // caller must not take the 1 to mean that a letter was found.
    s = {241, 7, 9};
    EXPECT_EQ(on_text_script(&s, nullptr), 1);
    EXPECT_EQ(s.letter, 9u) << "no letter for codes above 240";

    UseIvrit();
    s = {105, 0, 0};
    EXPECT_EQ(on_text_script(&s, nullptr), 1);
    EXPECT_EQ(s.rtl, 1);
    EXPECT_EQ(s.letter, kVnTextUnicode[105]) << "the built-in table";
    // The second call under the same pack must not log the direction again.
    on_text_script(&s, nullptr);
    EXPECT_EQ(Lines("text: Ivrit (he) reads right to left (he)\n"), 1u) << ModLog();
    EXPECT_EQ(Count(ModLog(), "reads right to left"), 1u);
}

// ---- Pictures -------------------------------------------------------------------------------

TEST_F(LangText, PicturesApplyWhereTheOriginalMatchesAndAreLoggedOnce) {
    // Two sectors of 2048 bytes, read from sector 9. The patch for sector 10, offset 4, thus falls
    // at (10 - 9) * 2048 + 4 = 2052, the position checked throughout this test.
    Bytes read(2 * 2048, 0);
    const Bytes original = {1, 2, 3, 4};
    std::memcpy(read.data() + 2048 + 4, original.data(), 4);
    VnHookDiscRead p{9, 2, read.data()};
    EXPECT_EQ(on_disc_read(&p, nullptr), 0);
    EXPECT_EQ(Bytes(read.begin() + 2052, read.begin() + 2056), original) << "no pack";

    UseLingua(/*pictures=*/false);
    on_disc_read(&p, nullptr);
    EXPECT_EQ(Bytes(read.begin() + 2052, read.begin() + 2056), original) << "a pack without pictures";

    UseLingua(/*pictures=*/true);
    Bytes changed = read;
    // Alters the second of the four original bytes. The first still matches, so finding it
    // unchanged shows that the whole piece is compared before anything is written.
    changed[2048 + 5] = 9;
    p.data = changed.data();
    on_disc_read(&p, nullptr);
    EXPECT_EQ(changed[2048 + 4], 1) << "other bytes than the patch was made for";
    // A read in which nothing matched does not use up the one log line, which must still appear
    // for the first read that is patched.
    EXPECT_EQ(Count(ModLog(), "its pictures are in use"), 0u);

    p.data = read.data();
    on_disc_read(&p, nullptr);
    EXPECT_EQ(Bytes(read.begin() + 2052, read.begin() + 2056), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
    // The sectors named are those of the whole read, 9 to 10, not just the patched sector 10.
    EXPECT_EQ(Lines(std::string(kLabel) + ": its pictures are in use (1 pieces in the first read, sectors 9-10)\n"),
              1u)
        << ModLog();
    // Puts the original bytes back as a second read of the same sectors would. The patch has to be
    // applied to each such read, though it is logged only once.
    std::memcpy(read.data() + 2048 + 4, original.data(), 4);
    on_disc_read(&p, nullptr);
    EXPECT_EQ(read[2052], 0xAA) << "applied again";
    EXPECT_EQ(Count(ModLog(), "its pictures are in use"), 1u) << "logged once";
}

}  // namespace
}  // namespace langtexttest
