// The text layout: native dialogue and menu letters, two-byte glyphs, the
// mods' escapes and letters (answered by the scripted mods fake), line mode,
// measuring, digit cells and credit letters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "asset/resident.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/text_layout.h"
#include "mods_fake.h"
#include "render/render.h"
#include "render/textbox_font.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Menu-font glyphs whose metrics (width << 4 | inset) the fixture pack sets.
constexpr int kMetricsDigit5 = 5, kMetricsA = 16, kMetricsPaged = 242, kMetricsHigh = 100;

// Fixture for the layout globals. SetUp saves what the tests overwrite, clears the pending menu
// page and the space kerning, then loads a small pack, so a test starts with known metrics.
// TearDown puts the globals back, because they are process-wide and a leftover page or table would
// change the result of a later test.
class TextLayout : public ::testing::Test {
protected:
    void SetUp() override {
        saved_pack_ = new ResidentDataPack(g_ResidentDataPack);
        saved_font_ = g_FieldFontTextureState;
        saved_digit_u_ = g_DrawDigitFontBaseTexU;
        saved_digit_v_ = g_DrawDigitFontBaseTexV;
        g_TextRenderMode = 0;
        g_TextboxKernGlyph0F = 0;
        LoadPack();
    }
    void TearDown() override {
        g_ResidentDataPack = *saved_pack_;
        delete saved_pack_;
        // LoadPack validated the fixture's bytes, and the line above has just replaced them, so
        // the validation state is reset after the copy and not before it.
        ResidentPack_Reset();
        g_FieldFontTextureState = saved_font_;
        g_DrawDigitFontBaseTexU = saved_digit_u_;
        g_DrawDigitFontBaseTexV = saved_digit_v_;
        g_TextRenderMode = 0;
        g_TextboxKernGlyph0F = 0;
        // DialogueNativeLetters points this at an array on its own stack. Without this line the
        // pointer would dangle once that test returns.
        g_TextboxGlyphWidths = g_TextboxGlyphSpacing;
        g_TextboxGlyphCount = kTextboxGlyphSpacingCount;
    }

    // A pack whose tables are just large enough, with a few glyph metrics.
    static void LoadPack() {
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        // Twelve 4-byte offsets fill the 48 bytes before the second entry's target. Equal
        // neighbours describe empty tables. The metrics table runs from 6740 to 7181, which is 441
        // bytes: one per glyph of a 21 by 21 menu font.
        const int32_t at[12] = {0, 48, 112, 112, 112, 3696, 6072, 6468, 6660, 6740, 6740, 7181};
        std::memcpy(&g_ResidentDataPack.directory, at, sizeof at);
        uint8_t* metrics = reinterpret_cast<uint8_t*>(&g_ResidentDataPack) + 6740;
        // 0x62 reads as width 6 and inset 2. The zeroed pack gives glyphs not set here width 0,
        // which is why some menu rows below expect a w of 0.
        metrics[kMetricsDigit5] = 0x62;
        metrics[kMetricsA] = 0x81;
        metrics[kMetricsPaged] = 0x73;
        metrics[kMetricsHigh] = 0x50;
        metrics[15] = 0x40;  // space
        ResidentPack_Validate();
        ASSERT_TRUE(ResidentPack_TableValid(RESIDENT_GLYPH_METRICS));
    }

    // The constant 1 is the draw flag, which reaches the mod hooks as p.draw. Tests that need it
    // off call the VnText functions directly. The return value is the number of bytes consumed,
    // not the number of letters.
    static uint32_t Read(VnTextStyle style, const Bytes& text, uint32_t avail, VnTextItem* item) {
        return VnText_Read(style, text.data(), avail, 1, item);
    }

    ResidentDataPack* saved_pack_ = nullptr;
    FieldFontTextureState saved_font_{};
    int32_t saved_digit_u_ = 0, saved_digit_v_ = 0;
    VnTextItem item_{};
};

// Stands for an unknown length: the text must then hold a 0xFF, which ends it. With a real count
// the count is the limit, and a 0xFF inside it can be read as the second byte of a pair.
constexpr uint32_t kToEnd = 0xFFFFFFFFu;

// The table has 78 rows, codes 0 to 77, which is also the bound for a native dialogue code. With
// left at 0, right is the advance itself, as the narrowed space and mod table tests show.
TEST_F(TextLayout, BuiltInSpacingRows) {
    EXPECT_EQ(g_TextboxGlyphWidths, g_TextboxGlyphSpacing);
    EXPECT_EQ(g_TextboxGlyphCount, 78u);
    struct Row {
        int code, right;
    } rows[] = {{0, 7}, {10, 7}, {12, 6}, {13, 8}, {14, 11}, {15, 14}, {28, 11}, {24, 6}, {43, 4}, {56, 5}, {76, 7}, {77, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(g_TextboxGlyphSpacing[r.code].left, 0) << r.code;
        EXPECT_EQ(g_TextboxGlyphSpacing[r.code].right, r.right) << r.code;
    }
}

// Maps a character to its font code: digits at 0, capitals at 16, small letters at 48, with signs
// in between. Anything the font lacks gives -1, and that includes negative values and values above
// 127.
TEST_F(TextLayout, GameCodes) {
    struct Row {
        int c, code;
    } rows[] = {{'0', 0}, {'9', 9}, {'+', 10}, {'-', 11}, {'%', 14}, {' ', 15}, {'A', 16}, {'Z', 41},
                {'&', 42}, {'?', 44}, {'"', 45}, {'\'', 46}, {'a', 48}, {'z', 73}, {':', 74}, {'/', 76},
                {0, -1}, {'#', -1}, {'~', -1}, {127, -1}, {0xE9, -1}, {-5, -1}};
    for (const Row& r : rows) EXPECT_EQ(VnText_GameCode(r.c), r.code) << r.c;
}

// The font sheet has 21 cells of 12 pixels to a row. Code 16 is therefore at u 16 * 12 = 192, v 0,
// and code 21 wraps to u 0, v 12.
TEST_F(TextLayout, DialogueNativeLetters) {
    // Code 21 starts the second row of cells; 'A' is code 16.
    ASSERT_EQ(Read(VN_TEXT_DIALOGUE, {16, 0xFF}, kToEnd, &item_), 1u);
    const VnTextLetter& a = item_.letter[0];
    EXPECT_EQ(item_.count, 1u);
    EXPECT_EQ(a.u, 192);
    EXPECT_EQ(a.v, 0);
    EXPECT_EQ(a.w, 12);
    EXPECT_EQ(a.h, 12);
    EXPECT_EQ(a.advance, 9);
    EXPECT_EQ(a.code, 16);
    EXPECT_EQ(a.letter, uint32_t('A'));
    EXPECT_EQ(item_.advance, 9);
    EXPECT_EQ(item_.width, 9);
    ASSERT_EQ(Read(VN_TEXT_DIALOGUE, {21}, 1, &item_), 1u);
    EXPECT_EQ(item_.letter[0].u, 0);
    EXPECT_EQ(item_.letter[0].v, 12);

    // A mod's spacing table: its left trim moves the cell and shortens the
    // advance, and its count bounds the codes.
    const TextboxGlyphSpacing mine[17] = {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {2, 10}};
    // The layout reads the table through this pointer, so mine must outlive the reads below. For
    // code 16 its row {2, 10} gives x = -2 and an advance of 10 - 2 = 8.
    g_TextboxGlyphWidths = mine;
    g_TextboxGlyphCount = 17;
    ASSERT_EQ(Read(VN_TEXT_DIALOGUE, {16}, 1, &item_), 1u);
    EXPECT_EQ(item_.letter[0].x, -2);
    EXPECT_EQ(item_.letter[0].advance, 8);
    // Code 17 equals the count, so it is the first one out of range. The byte is still consumed,
    // but no letter comes out and stop is set, which lets a caller tell this from a page byte that
    // yields nothing.
    ASSERT_EQ(Read(VN_TEXT_DIALOGUE, {17}, 1, &item_), 1u);
    EXPECT_EQ(item_.count, 0u);
    EXPECT_NE(item_.stop, 0);
}

TEST_F(TextLayout, DialogueSpaceKerning) {
    struct Row {
        VnTextStyle style;
        int32_t kern;
        int advance;
    } rows[] = {{VN_TEXT_DIALOGUE, 1, 7}, {VN_TEXT_DIALOGUE, 0, 14}, {VN_TEXT_DIALOGUE_NAME, 1, 14}};
    for (const Row& r : rows) {
        // Going by its effect here, this call decides whether code 15, the space, is narrowed. The
        // value 1 halves the dialogue space from 14 to 7, while the name style keeps 14.
        Menu_SetEquipSlotIndex(r.kern);
        ASSERT_EQ(Read(r.style, {15}, 1, &item_), 1u);
        EXPECT_EQ(item_.letter[0].advance, r.advance) << r.style << " " << r.kern;
        // Narrowing also moves the cell left by the pixels it lost: 7 - 14 = -7, and 0 for a full
        // space.
        EXPECT_EQ(item_.letter[0].x, r.advance - 14);
        EXPECT_EQ(item_.advance, r.advance);
    }
    Menu_SetEquipSlotIndex(2);  // only 1 narrows the space
    Read(VN_TEXT_DIALOGUE, {15}, 1, &item_);
    EXPECT_EQ(item_.letter[0].advance, 14);
}

TEST_F(TextLayout, DialogueByteTable) {
    // The icon row below expects v 0xF0, the low eight bits of this value, since v counts within a
    // 256-line texture page.
    g_FieldFontTextureState.pages[2].textureY = 0x1F0;
    // For the extended glyphs the index is (lead - 0xFB) * 256 + second + 237, with 441 cells to a
    // page. {0xFC, 0x00} gives 493, which is 52 on page 1: row 2, column 10, so u 120 and v 24.
    // {0xFB, 0xC8} gives 437, row 20, column 17, still on page 0.
    struct Row {
        Bytes text;
        uint32_t avail;
        uint32_t bytes;
        int count, stop;
        int page, u, v;
    } rows[] = {
        {{0xFB, 0x02}, 2, 2, 1, 0, 2, 88, 0xF0},    // icon
        {{0xFB, 0x06}, 2, 0, 0, 0, 0, 0, 0},        // control pair for the textbox
        {{0xFB, 0x0A}, 2, 2, 1, 0, 0, 192, 132},    // extended glyph 247
        {{0xFB, 0xC8}, 2, 2, 1, 0, 0, 204, 240},    // row 20 still on page 0
        {{0xFB, 0xD2}, 2, 2, 1, 0, 1, 72, 0},       // row 21 wraps to page 1
        {{0xFC, 0x00}, 2, 2, 1, 0, 1, 120, 24},
        {{0xFD, 0x00}, 2, 2, 1, 0, 1, 168, 168},
        {{0xFB}, 1, 0, 0, 0, 0, 0, 0},              // lead without its second byte
        {{0xFB, 0xFF}, kToEnd, 0, 0, 0, 0, 0, 0},   // the end mark is not a second byte
        {{0xFB, 0xFF}, 2, 2, 1, 0, 1, 108, 24},      // ...unless the caller says it is there
        {{0xF7}, 1, 0, 0, 0, 0, 0, 0},
        {{0xFA}, 1, 0, 0, 0, 0, 0, 0},
        {{0xFF}, 1, 0, 0, 0, 0, 0, 0},
        {{0xFE, 0x05}, 2, 1, 0, 1, 0, 0, 0},        // 254 is a font code the font lacks
        {{200}, 1, 1, 0, 1, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.text));
        // Zero bytes means that nothing was consumed and the caller must deal with the position
        // itself, as at the end mark or a control pair. One byte with stop set means that a font
        // code was consumed but has no letter.
        EXPECT_EQ(Read(VN_TEXT_DIALOGUE, r.text, r.avail, &item_), r.bytes);
        EXPECT_EQ(item_.count, uint32_t(r.count));
        EXPECT_EQ(item_.stop, r.stop);
        // Rows without a letter carry zeros for page, u and v as padding, so they are not
        // compared.
        if (r.count) {
            EXPECT_EQ(item_.letter[0].page, r.page);
            EXPECT_EQ(item_.letter[0].u, r.u);
            EXPECT_EQ(item_.letter[0].v, r.v);
            // 0xFFFF marks a cell that did not come from a font code, such as an icon, an extended
            // glyph or a mod's own glyph.
            EXPECT_EQ(item_.letter[0].code, 0xFFFF);
            EXPECT_EQ(item_.advance, 12);
        }
    }
    // Null text and a count of 0 both end the read at once with 0 bytes, even though the count of
    // 4 here claims that there is text.
    EXPECT_EQ(VnText_Read(VN_TEXT_DIALOGUE, nullptr, 4, 1, &item_), 0u);
    EXPECT_EQ(Read(VN_TEXT_DIALOGUE, {16}, 0, &item_), 0u);
}

// Menu text carries its page from one call to the next in g_TextRenderMode. The lead 0xFB sets it
// to 1, and the next byte reads glyph 1 * 256 + 5 - 19 = 242 and clears it. Calls must therefore
// follow text order, and a caller must not take a count of 0 for the end of the text.
TEST_F(TextLayout, MenuPageBytes) {
    // A page byte sets the page and yields nothing; the next byte reads from
    // that page.
    const Bytes text = {0xFB, 0x05, 0xFF};
    ASSERT_EQ(Read(VN_TEXT_MENU, text, kToEnd, &item_), 1u);
    EXPECT_EQ(item_.count, 0u);
    EXPECT_EQ(g_TextRenderMode, 1);
    ASSERT_EQ(VnText_Read(VN_TEXT_MENU, text.data() + 1, kToEnd, 1, &item_), 1u);
    EXPECT_EQ(g_TextRenderMode, 0);
    ASSERT_EQ(item_.count, 1u);
    const VnTextLetter& l = item_.letter[0];
    EXPECT_EQ(l.code, 242);
    EXPECT_EQ(l.x, 0);
    EXPECT_EQ(l.y, 1);
    // Glyph 242 is row 11, column 11 of the 21-column sheet. Its metrics byte 0x73 adds the inset
    // 3 to u and gives width 7, and the advance is one pixel more than the width.
    EXPECT_EQ(l.u, 3 + 12 * 11);
    EXPECT_EQ(l.v, 12 * 11);
    EXPECT_EQ(l.w, 7);
    EXPECT_EQ(l.nibble, 3);
    EXPECT_EQ(l.advance, 8);
    EXPECT_EQ(item_.width, 8);

    // Byte 250 is page 0: the next byte is glyph 5, a digit set one pixel in.
    ASSERT_EQ(Read(VN_TEXT_MENU, {0xFA}, 1, &item_), 1u);
    ASSERT_EQ(Read(VN_TEXT_MENU, {0x05}, 1, &item_), 1u);
    EXPECT_EQ(item_.letter[0].code, 5);
    EXPECT_EQ(item_.letter[0].x, 1);
    // Inset 2 plus column 5 * 12. The digit's advance of 8 is its one-pixel shift, its width 6 and
    // one pixel of gap.
    EXPECT_EQ(item_.letter[0].u, 2 + 60);
    EXPECT_EQ(item_.letter[0].letter, uint32_t('5'));
    EXPECT_EQ(item_.advance, 8);

    // Glyph 256 is a sprite of the glyph table.
    ASSERT_EQ(Read(VN_TEXT_MENU, {0xFB}, 1, &item_), 1u);
    ASSERT_EQ(Read(VN_TEXT_MENU, {0x00}, 1, &item_), 1u);
    EXPECT_EQ(item_.letter[0].page, 15);
    EXPECT_EQ(item_.letter[0].u, 119);
    EXPECT_EQ(item_.letter[0].advance, 12);
}

TEST_F(TextLayout, MenuPagedLetterFromMod) {
    fakes::ModsScript mods;
    mods.letter = [](VnHookTextLetter& p) {
        // Returning 0 declines the letter. The index offered is page * 256 + byte, here 1 * 256 +
        // 5 = 261, without the 19 that the native glyph number subtracts.
        if (p.paged != 261) return 0;
        p.code = -1;
        p.u = 40;
        p.v = 50;
        p.advance = 10;
        p.letter = 0x5D0;
        return 1;
    };
    g_TextRenderMode = 1;
    ASSERT_EQ(Read(VN_TEXT_MENU, {0x05}, 1, &item_), 1u);
    ASSERT_EQ(mods.letters_asked.size(), 1u);
    EXPECT_EQ(mods.letters_asked[0].style, 1u);
    EXPECT_EQ(mods.letters_asked[0].code, -1);
    const VnTextLetter& l = item_.letter[0];
    EXPECT_EQ(l.code, 0xFFFF);
    EXPECT_EQ(l.y, 1);
    EXPECT_EQ(l.u, 40);
    EXPECT_EQ(l.w, 12);
    EXPECT_EQ(l.advance, 10);
    EXPECT_EQ(l.letter, 0x5D0u);
    EXPECT_EQ(item_.width, 10);
    // Glyph 256 and unpaged glyphs are not offered.
    g_TextRenderMode = 1;
    Read(VN_TEXT_MENU, {0x00}, 1, &item_);
    Read(VN_TEXT_MENU, {0x05}, 1, &item_);
    EXPECT_EQ(mods.letters_asked.size(), 1u);
}

// In name style a lead and its second byte form one item of two bytes, with no page kept between
// calls. The index given to mods is (lead - 250) * 256 + second, so {0xFC, 0x05} asks for 0x205.
TEST_F(TextLayout, NamePagedLetters) {
    // Unanswered: the replacement '?'.
    ASSERT_EQ(Read(VN_TEXT_DIALOGUE_NAME, {0xFB, 0x05}, 2, &item_), 2u);
    EXPECT_EQ(item_.letter[0].code, 44);

    fakes::ModsScript mods;
    mods.letter = [](VnHookTextLetter& p) {
        p.letter = 0x100 + p.paged;
        if (p.paged == 0x205) {  // a game code
            p.code = 16;
        } else {
            // With code -1 the mod supplies the cell itself. A w of 0 then means the full 12-pixel
            // cell, which the first row below checks, while 6 is taken as given.
            p.code = -1;
            p.w = p.paged == 0x105 ? 0 : 6;
            p.advance = 7;
        }
        return 1;
    };
    struct Row {
        Bytes text;
        int code, w;
    } rows[] = {{{0xFB, 0x05}, 0xFFFF, 12}, {{0xFB, 0x06}, 0xFFFF, 6}, {{0xFC, 0x05}, 16, 12}};
    for (const Row& r : rows) {
        ASSERT_EQ(Read(VN_TEXT_DIALOGUE_NAME, r.text, 2, &item_), 2u);
        const uint32_t paged = (r.text[0] - 250u) * 256u + r.text[1];
        EXPECT_EQ(mods.letters_asked.back().paged, paged);
        EXPECT_EQ(mods.letters_asked.back().style, 2u);
        EXPECT_EQ(item_.letter[0].code, r.code);
        EXPECT_EQ(item_.letter[0].w, r.w);
        EXPECT_EQ(item_.letter[0].y, 0);
        // The mod's code point is kept even when it answers with a game code: for {0xFC, 0x05} the
        // cell is that of code 16, but the letter stays 0x305.
        EXPECT_EQ(item_.letter[0].letter, 0x100 + paged);
    }
    // Followed by a byte of 250 up, the lead is a font code of its own.
    ASSERT_EQ(Read(VN_TEXT_DIALOGUE_NAME, {0xFB, 0xFA}, 2, &item_), 1u);
    EXPECT_NE(item_.stop, 0);
}

TEST_F(TextLayout, StretchLaysOutLettersAtTheRunningPen) {
    fakes::ModsScript mods;
    // The two bytes after 0xF1 0xC6 are base-240 digits, most significant first: 2 * 240 + 7 =
    // 487. The value 0x10FE7F is the line break marker, and here it adds neither a letter nor
    // width.
    mods.stretches[2 * 240 + 7] = {'A', 0x10FE7F, 'B'};
    const Bytes text = {0xF1, 0xC6, 2, 7, 0xFF};
    ASSERT_EQ(Read(VN_TEXT_DIALOGUE, text, kToEnd, &item_), 4u);
    EXPECT_EQ(mods.stretches_asked, std::vector<uint32_t>{487});
    ASSERT_EQ(item_.count, 2u);
    EXPECT_EQ(item_.letter[0].code, 16);
    EXPECT_EQ(item_.letter[0].x, 0);
    EXPECT_EQ(item_.letter[1].code, 17);
    // The second letter starts where the advance of 'A' ends, at 9. The 8 pixels of 'B' bring the
    // item to 17.
    EXPECT_EQ(item_.letter[1].x, 9);
    EXPECT_EQ(item_.advance, 17);
    EXPECT_EQ(item_.width, 17);

    // An item holds 96 letters.
    mods.stretches[487] = std::vector<uint32_t>(97, 'A');
    ASSERT_EQ(Read(VN_TEXT_DIALOGUE, text, kToEnd, &item_), 4u);
    EXPECT_EQ(item_.count, 96u);
    EXPECT_EQ(item_.letter[95].x, 95 * 9);

    // Squeeze markers only count in menu style.
    mods.stretches[487] = {0x10FEC0, 'A', ' ', 'A'};
    ASSERT_EQ(Read(VN_TEXT_DIALOGUE, text, kToEnd, &item_), 4u);
    EXPECT_EQ(item_.count, 3u);
    EXPECT_EQ(item_.width, 9 + 14 + 9);
    // Measures the same letters without the marker first, so that the squeezed width can be
    // compared with it and no exact pixel count is tied to the test.
    mods.stretches[487] = {'A', ' ', 'A'};
    Read(VN_TEXT_MENU, text, kToEnd, &item_);
    const int plain = item_.width;
    mods.stretches[487] = {0x10FEC0, 'A', ' ', 'A'};
    Read(VN_TEXT_MENU, text, kToEnd, &item_);
    EXPECT_EQ(item_.count, 3u);
    EXPECT_LT(item_.width, plain);
}

// When no mod supplies letters, an escape loses its special meaning: one byte is consumed, not
// four, and the bytes after it are read in turn as ordinary text. An empty answer counts the same
// as no answer.
TEST_F(TextLayout, UnansweredEscapesAreOrdinaryBytes) {
    fakes::ModsScript mods;
    mods.stretches[5] = {};  // answered without letters
    for (const Bytes& text : {Bytes{0xF1, 0xC6, 0, 5}, Bytes{0xF1, 0xC6, 0, 6}, Bytes{0xF1, 0xC5, 0, 5}}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(Read(VN_TEXT_DIALOGUE, text, 4, &item_), 1u);
        EXPECT_NE(item_.stop, 0);  // 0xF1 is no dialogue font code
        // Set again for each text, because the menu read below uses up the pending page.
        g_TextRenderMode = 2;
        EXPECT_EQ(Read(VN_TEXT_MENU, text, 4, &item_), 1u);
        // The glyph number wraps at the 441 cells of the sheet: 2 * 256 + 241 - 19 = 734, which
        // becomes 293.
        EXPECT_EQ(item_.letter[0].code, (2 * 256 + 0xF1 - 19) % 441);
    }
    // Too short, or with a byte of 240 up, it is no escape: the mods are not
    // asked.
    mods.stretches_asked.clear();
    Read(VN_TEXT_DIALOGUE, {0xF1, 0xC6, 0}, 3, &item_);
    Read(VN_TEXT_DIALOGUE, {0xF1, 0xC6, 0, 240}, 4, &item_);
    Read(VN_TEXT_DIALOGUE, {0xF1, 0xC6, 0, 0xFF}, kToEnd, &item_);
    EXPECT_TRUE(mods.stretches_asked.empty());
}

TEST_F(TextLayout, PackedGlyphBytesAreBounded) {
    fakes::ModsScript mods;
    uint32_t claim = 0;
    // The fake answers only when drawing is on and the text is at the escape itself. It takes
    // claim by reference, so each row can change the length it reports.
    mods.glyph = [&claim](VnHookTextGlyph& p) {
        if (p.text[0] != 0xF1 || p.draw != 1) return 0;
        p.bytes = claim;
        p.advance = 11;
        p.u = 24;
        p.v = 36;
        return 1;
    };
    const Bytes text = {0xF1, 0xC5, 1, 2, 'x', 'y', 0xFF, 'z'};
    // A mod's byte count is not taken as it stands. 0 means the four bytes of the escape, and a
    // larger claim is cut at the end mark, so 50 becomes 6, or at the count given, so 50 becomes
    // 5. With a count of 8 the 0xFF at index 6 is no limit and 7 is accepted.
    struct Row {
        uint32_t claim, avail, bytes;
    } rows[] = {{0, kToEnd, 4}, {5, kToEnd, 5}, {6, kToEnd, 6}, {50, kToEnd, 6}, {50, 5, 5}, {7, 8, 7}};
    for (const Row& r : rows) {
        claim = r.claim;
        EXPECT_EQ(Read(VN_TEXT_DIALOGUE, text, r.avail, &item_), r.bytes) << r.claim << " " << r.avail;
    }
    claim = 0;
    struct StyleRow {
        VnTextStyle style;
        int y;
    } styles[] = {{VN_TEXT_DIALOGUE, 0}, {VN_TEXT_MENU, 1}, {VN_TEXT_DIALOGUE_NAME, 0}};
    for (const StyleRow& s : styles) {
        g_TextRenderMode = 3;
        ASSERT_EQ(Read(s.style, text, kToEnd, &item_), 4u);
        const VnTextLetter& l = item_.letter[0];
        EXPECT_EQ(l.y, s.y);
        EXPECT_EQ(l.u, 24);
        EXPECT_EQ(l.v, 36);
        EXPECT_EQ(l.w, 12);
        EXPECT_EQ(l.code, 0xFFFF);
        EXPECT_EQ(l.letter, 0u);
        EXPECT_EQ(item_.advance, 11);
        // A menu escape clears the pending page; the other styles have none.
        EXPECT_EQ(g_TextRenderMode, s.style == VN_TEXT_MENU ? 0 : 3);
    }
}

// Resolving goes from the mod's answer to the game's own letter and then to '?', so a letter is
// found even when the font lacks the one asked for.
TEST_F(TextLayout, ResolveLetter) {
    VnTextLetter l{};
    // Without a mod: game letters, else the replacement.
    EXPECT_EQ(VnText_ResolveLetter(VN_TEXT_DIALOGUE, 0xE9, 1, &l), 1);
    EXPECT_EQ(l.code, 44);
    EXPECT_EQ(VnText_ResolveLetter(VN_TEXT_MENU, 0xE9, 1, &l), 1);
    EXPECT_EQ(l.code, 44);
    EXPECT_EQ(l.y, 1);
    EXPECT_EQ(VnText_ResolveLetter(VN_TEXT_MENU, '#', 1, &l), 1);
    EXPECT_EQ(l.code, 44);
    EXPECT_EQ(VnText_ResolveLetter(VN_TEXT_DIALOGUE, 'A', 1, &l), 1);
    EXPECT_EQ(l.code, 16);
    EXPECT_EQ(l.letter, uint32_t('A'));
    Menu_SetEquipSlotIndex(1);
    VnText_ResolveLetter(VN_TEXT_DIALOGUE, ' ', 1, &l);
    EXPECT_EQ(l.advance, 7);
    VnText_ResolveLetter(VN_TEXT_DIALOGUE_NAME, ' ', 1, &l);
    EXPECT_EQ(l.advance, 14);

    // A mod's answers: its glyph, a game code, or a code the font lacks.
    fakes::ModsScript mods;
    // The default branch answers with 200, a code that the 78-letter dialogue font lacks but the
    // 441-glyph menu font has. Dialogue then falls back, to 17 for 'B' and to '?' for 0x5D2, while
    // menu keeps 200.
    mods.letter = [](VnHookTextLetter& p) {
        switch (p.letter) {
            case 0x5D0: p.code = -1; p.u = 8; p.v = 9; p.w = 5; p.advance = 6; return 1;
            case 0x5D1: p.code = 48; return 1;
            default: p.code = 200; return 1;
        }
    };
    struct Row {
        VnTextStyle style;
        uint32_t letter;
        int code, y, w;
        uint32_t result_letter;
    } rows[] = {
        {VN_TEXT_DIALOGUE, 0x5D0, 0xFFFF, 0, 5, 0x5D0}, {VN_TEXT_MENU, 0x5D0, 0xFFFF, 1, 5, 0x5D0},
        {VN_TEXT_DIALOGUE, 0x5D1, 48, 0, 12, 0x5D1},    {VN_TEXT_MENU, 0x5D1, 48, 1, 0, 0x5D1},
        {VN_TEXT_DIALOGUE, 0x5D2, 44, 0, 12, '?'},      {VN_TEXT_DIALOGUE, 'B', 17, 0, 12, 'B'},
        {VN_TEXT_MENU, 0x5D2, 200, 1, 0, 0x5D2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.letter);
        mods.letters_asked.clear();
        ASSERT_EQ(VnText_ResolveLetter(r.style, r.letter, 0, &l), 1);
        // The hook is asked once for each letter, 'B' included, so a mod can replace letters that
        // the game font already has.
        ASSERT_EQ(mods.letters_asked.size(), 1u);
        EXPECT_EQ(mods.letters_asked[0].letter, r.letter);
        EXPECT_EQ(mods.letters_asked[0].style, uint32_t(r.style));
        // The draw argument of 0 must reach the hook unchanged.
        EXPECT_EQ(mods.letters_asked[0].draw, 0);
        EXPECT_EQ(mods.letters_asked[0].code, -1);
        EXPECT_EQ(l.code, r.code);
        EXPECT_EQ(l.y, r.y);
        EXPECT_EQ(l.w, r.w);
        EXPECT_EQ(l.letter, r.result_letter);
    }
}

// A lead of 0xFB to 0xFE joins the next byte when that byte is below 250, so {0xFE, 0xF9} is 2
// bytes and {0xFE, 0xFA} is 1. The end mark has length 0, so a walk that adds lengths must stop
// there.
TEST_F(TextLayout, LetterBytesAndNthLetter) {
    struct Row {
        Bytes text;
        uint32_t bytes;
    } rows[] = {{{0xFF}, 0}, {{0xFB, 0xFA}, 1}, {{0xFB, 0x05}, 2}, {{0xFE, 0xF9}, 2},
                {{0xFA, 0x05}, 1}, {{0xFE, 0xFA}, 1}, {{'A', 0x05}, 1}};
    for (const Row& r : rows) EXPECT_EQ(VnText_LetterBytes(r.text.data()), r.bytes) << testing::PrintToString(r.text);

    const Bytes text = {16, 0xFB, 0x05, 17, 0xFF};
    EXPECT_EQ(VnText_NthLetter(text.data(), 0), text.data());
    EXPECT_EQ(VnText_NthLetter(text.data(), 1), text.data() + 1);
    // Letter 1 is the pair at offsets 1 and 2, so letter 2 starts at offset 3. An index at or past
    // the end mark gives null, which callers have to check.
    EXPECT_EQ(VnText_NthLetter(text.data(), 2), text.data() + 3);
    EXPECT_EQ(VnText_NthLetter(text.data(), 3), nullptr);
    EXPECT_EQ(VnText_NthLetter(text.data(), 9), nullptr);
}

// Returns the length of the escape when its stretch is the break marker alone, and 0 otherwise. A
// marker followed by 'A' is ordinary text, and an escape cut short at 3 bytes does not count.
TEST_F(TextLayout, LineBreakAt) {
    fakes::ModsScript mods;
    mods.stretches[1] = {0x10FE7F};
    mods.stretches[2] = {0x10FE7F, 'A'};
    struct Row {
        Bytes text;
        uint32_t avail, result;
    } rows[] = {{{0xF1, 0xC6, 0, 1}, 4, 4}, {{0xF1, 0xC6, 0, 1}, 3, 0}, {{0xF1, 0xC6, 0, 2}, 4, 0},
                {{0xF1, 0xC6, 0, 3}, 4, 0}, {{0xF1, 0xC5, 0, 1}, 4, 0}, {{16, 0xFF}, kToEnd, 0}};
    for (const Row& r : rows) EXPECT_EQ(VnText_LineBreakAt(r.text.data(), r.avail), r.result) << testing::PrintToString(r.text);
}

TEST_F(TextLayout, RightToLeftAsksTheScriptHook) {
    EXPECT_EQ(VnText_RightToLeft(), 0);
    fakes::ModsScript mods;
    // Any nonzero answer should come back as exactly 1, which 5 shows and 1 would not.
    int rtl = 5;
    mods.script = [&rtl](VnHookTextScript& p) {
        p.rtl = rtl;
        return 1;
    };
    EXPECT_EQ(VnText_RightToLeft(), 1);
    // The question about direction concerns no glyph, so the hook is asked with the code
    // 0xFFFFFFFF.
    EXPECT_EQ(mods.scripts_asked, std::vector<uint32_t>{0xFFFFFFFFu});
    rtl = 0;
    EXPECT_EQ(VnText_RightToLeft(), 0);
}

// Line mode gathers code points together with their cells, so that a whole line can be shaped
// before it is drawn. Slots 0 and 1 come from the stretch, slot 2 from a paged letter and slot 3
// from a native one, and the rows are checked in both styles.
TEST_F(TextLayout, LineReadCollectsCodePointsAndCells) {
    fakes::ModsScript mods;
    mods.stretches[9] = {0x10FEC0, 0x5D0, 0x10FE7F, 0x5D1};
    mods.letter = [](VnHookTextLetter& p) {
        if (p.paged != 0x105) return 0;
        p.letter = 0x5D2;
        return 1;
    };
    mods.script = [](VnHookTextScript& p) {
        p.letter = 0x600 + p.code;
        return 1;
    };
    VnTextLine line;
    VnTextItem item;
    for (VnTextStyle style : {VN_TEXT_MENU, VN_TEXT_DIALOGUE_NAME}) {
        SCOPED_TRACE(style);
        // Filling the line with 0xAB makes a header field that VnText_LineStart fails to set show
        // up in the checks below.
        std::memset(&line, 0xAB, sizeof line);
        VnText_LineStart(&line);
        EXPECT_EQ(line.count, 0u);
        EXPECT_EQ(line.width, 0);
        EXPECT_EQ(line.narrow, 256);
        const Bytes stretch = {0xF1, 0xC6, 0, 9};
        g_TextRenderMode = 2;
        ASSERT_EQ(VnText_LineRead(&line, style, stretch.data(), 4, 77, &item), 4u);
        // Four values went in, but the squeeze and the break markers are not letters, so two
        // remain.
        ASSERT_EQ(line.count, 2u);
        EXPECT_EQ(line.uni[0], 0x5D0u);
        EXPECT_EQ(line.uni[1], 0x5D1u);
        // The again flag is 1 for letters that came from a mod and 0 for native ones, whose cells
        // are already final.
        EXPECT_EQ(line.again[0], 1);
        EXPECT_EQ(line.tag[1], 77u);
        EXPECT_EQ(line.style[0], style);
        // The squeeze is the low byte of the marker, in 256ths, so 0xC0 means three quarters.
        // VnText_LineStart sets 256, which is no squeeze, and styles other than menu leave it
        // there.
        EXPECT_EQ(line.narrow, style == VN_TEXT_MENU ? 0xC0 : 256);
        EXPECT_EQ(g_TextRenderMode, style == VN_TEXT_MENU ? 0 : 2);
        // A paged letter goes in as the mod's code point, asked with drawing off.
        const Bytes paged = style == VN_TEXT_MENU ? Bytes{0x05} : Bytes{0xFB, 0x05};
        // Page 1 turns the menu byte 0x05 into 0x105, the same index that the name pair spells
        // out, so one hook answer serves both styles.
        g_TextRenderMode = 1;
        ASSERT_EQ(VnText_LineRead(&line, style, paged.data(), uint32_t(paged.size()), 5, &item), paged.size());
        EXPECT_EQ(mods.letters_asked.back().draw, 0);
        EXPECT_EQ(line.uni[2], 0x5D2u);
        EXPECT_EQ(line.again[2], 1);
        // Native letters keep their cells.
        g_TextRenderMode = 0;
        // Braces make this a one-byte text holding 16, where parentheses would make sixteen zero
        // bytes. The temporary lives until the end of the statement, so the text is read within
        // the call.
        ASSERT_EQ(VnText_LineRead(&line, style, Bytes{16}.data(), 1, 6, &item), 1u);
        EXPECT_EQ(line.uni[3], uint32_t('A'));
        EXPECT_EQ(line.again[3], 0);
        EXPECT_EQ(line.letter[3].code, 16);
        EXPECT_EQ(line.tag[3], 6u);
        EXPECT_EQ(line.count, 4u);
    }
    // A menu glyph beyond the game letters is named by the script hook.
    mods.scripts_asked.clear();
    VnText_LineStart(&line);
    // Glyph 100 lies past the 78 game letters, so it has no character of its own and the hook's
    // 0x600 + 100 names it.
    ASSERT_EQ(VnText_LineRead(&line, VN_TEXT_MENU, Bytes{kMetricsHigh}.data(), 1, 0, &item), 1u);
    EXPECT_EQ(mods.scripts_asked, std::vector<uint32_t>{uint32_t(kMetricsHigh)});
    EXPECT_EQ(line.uni[0], 0x600u + kMetricsHigh);
    EXPECT_EQ(line.letter[0].letter, 0x600u + kMetricsHigh);
    // A letter the font lacks adds nothing.
    EXPECT_EQ(VnText_LineRead(&line, VN_TEXT_DIALOGUE, Bytes{200}.data(), 1, 0, &item), 1u);
    EXPECT_EQ(line.count, 1u);
}

TEST_F(TextLayout, LineHoldsAtMost160Letters) {
    fakes::ModsScript mods;
    mods.stretches[9] = std::vector<uint32_t>(150, 0x5D0);
    VnTextLine line;
    VnTextItem item;
    VnText_LineStart(&line);
    const Bytes stretch = {0xF1, 0xC6, 0, 9};
    VnText_LineRead(&line, VN_TEXT_DIALOGUE, stretch.data(), 4, 0, &item);
    EXPECT_EQ(line.count, 150u);
    VnText_LineRead(&line, VN_TEXT_DIALOGUE, stretch.data(), 4, 0, &item);
    // The second stretch would bring the count to 300. The line takes the 10 letters that still
    // fit and drops the rest, and an add to a full line changes nothing.
    EXPECT_EQ(line.count, 160u);
    VnTextLetter l{};
    l.letter = 'x';
    VnText_LineAdd(&line, VN_TEXT_DIALOGUE, &l, 1);
    EXPECT_EQ(line.count, 160u);
    // Lowering the count frees the slots above it, so the next add writes slot 3 over the old
    // letter and has to reset its style, tag and again flag too.
    line.count = 3;
    VnText_LineAdd(&line, VN_TEXT_MENU, &l, 9);
    EXPECT_EQ(line.count, 4u);
    EXPECT_EQ(line.uni[3], uint32_t('x'));
    EXPECT_EQ(line.tag[3], 9u);
    EXPECT_EQ(line.style[3], VN_TEXT_MENU);
    EXPECT_EQ(line.again[3], 0);
}

// The width is the sum of the advances, 8 + 8 + 8 = 24. Null and empty text both measure 0.
TEST_F(TextLayout, MeasureMenu) {
    // Digit 5 (8 px) twice, a page byte (nothing) and glyph 242 (8 px).
    const Bytes text = {0x05, 0x05, 0xFB, 0x05, 0xFF};
    EXPECT_EQ(VnText_MeasureMenu(text.data()), 24);
    EXPECT_EQ(VnText_MeasureMenu(Bytes{0xFF}.data()), 0);
    EXPECT_EQ(VnText_MeasureMenu(nullptr), 0);

    // Right to left: the finished line's width.
    fakes::ModsScript mods;
    mods.script = [](VnHookTextScript& p) {
        p.rtl = 1;
        return 1;
    };
    EXPECT_EQ(VnText_MeasureMenu(Bytes{0x05, 0x05, 0xFF}.data()), 16);
}

TEST_F(TextLayout, DigitCells) {
    VnTextLetter l{};
    EXPECT_EQ(VnText_DialogueDigit(3, &l), '3');
    EXPECT_EQ(l.u, 36);
    EXPECT_EQ(l.v, 0);
    EXPECT_EQ(l.w, 12);
    EXPECT_EQ(l.advance, 12);
    EXPECT_EQ(l.code, 0xFFFF);
    // Out of range, the cell is still computed as 10 * 12 = 120, but the returned letter is 0, so
    // a caller can tell that it is no digit.
    EXPECT_EQ(VnText_DialogueDigit(10, &l), 0);
    EXPECT_EQ(l.u, 120);

    g_DrawDigitFontBaseTexU = 100;
    g_DrawDigitFontBaseTexV = 30;
    // Menu digits are 5 pixels apart from the base and use the last decimal digit: 13 gives 100 +
    // 3 * 5 = 115 and the letter '3'. The value -1 selects a separate cell with no letter.
    struct Row {
        int digit, u, v;
        uint32_t letter;
    } rows[] = {{0, 100, 30, '0'}, {13, 115, 30, '3'}, {-1, 88, 164, 0}};
    for (const Row& r : rows) {
        VnText_MenuDigit(r.digit, &l);
        EXPECT_EQ(l.u, r.u) << r.digit;
        EXPECT_EQ(l.v, r.v) << r.digit;
        EXPECT_EQ(l.letter, r.letter) << r.digit;
        EXPECT_EQ(l.w, 5);
        EXPECT_EQ(l.h, 7);
        EXPECT_EQ(l.page, 14);
        // The letter still holds 12 from the dialogue digit at the start, so this checks that the
        // call clears the advance. Spacing menu digits is left to the caller.
        EXPECT_EQ(l.advance, 0);
    }
}

TEST_F(TextLayout, CreditCellsAndWidths) {
    // Styles place the same letter in different cells: 'A' is 40 in style 0 and 0 in style 1,
    // while the digits start at 106 in both. In style 0 a space maps to 91, the cell of 'z', so a
    // space must be skipped and not drawn.
    struct Cell {
        uint32_t style;
        int c;
        uint32_t cell;
    } cells[] = {{0, 'A', 40}, {0, 'Z', 65}, {0, 'a', 66}, {0, 'z', 91}, {0, '0', 106}, {0, '9', 115},
                 {0, '~', 92}, {0, ':', 105}, {0, ' ', 91}, {1, 'A', 0}, {2, 'Z', 25}, {3, 'a', 65},
                 {1, '0', 106}, {1, '~', 26}, {3, ':', 39}, {2, '*', 25}};
    for (const Cell& c : cells) EXPECT_EQ(VnText_CreditCell(c.style, c.c), c.cell) << c.style << " " << char(c.c);
    // Widths depend on the style as well as the character. Some pairs have width 0, such as 'W' in
    // styles 3 and 4, and these leave the pen where it is.
    struct Width {
        uint32_t style;
        int c;
        uint32_t width;
    } widths[] = {{0, 'M', 10}, {0, 'm', 10}, {0, 'W', 11}, {0, 'w', 9}, {1, 'W', 9}, {2, 'w', 13}, {3, 'W', 0},
                  {4, 'W', 0}, {0, '!', 2}, {0, ':', 2}, {1, ',', 3}, {3, '?', 4}, {0, '@', 9}, {0, ' ', 6},
                  {0, '7', 6}, {2, '!', 3}, {2, ',', 4}, {2, '?', 6}, {2, '#', 7}, {2, '@', 9}, {2, '&', 11},
                  {2, ' ', 8}, {4, ' ', 0}};
    for (const Width& w : widths) EXPECT_EQ(VnText_CreditWidth(w.style, w.c), w.width) << w.style << " " << char(w.c);
}

TEST_F(TextLayout, ReadCredit) {
    VnTextLetter l{};
    VnTextCreditPen pen{0, 7};
    // A backslash centres the text after it on a 320-pixel line and draws nothing. The old x of 7
    // is overwritten: "CREDITS" is 52 wide in style 0, so x becomes (320 - 52) / 2 = 134, and with
    // no text after it 160.
    EXPECT_EQ(VnText_ReadCredit(&pen, "\\CREDITS", &l), 0);
    EXPECT_EQ(pen.x, 134u);
    EXPECT_EQ(VnText_ReadCredit(&pen, "\\", &l), 0);
    EXPECT_EQ(pen.x, 160u);
    // One call handles one character: the pen moves by the 6 pixels of the space and the 'x' is
    // not read. A tab moves it by 14 spaces.
    EXPECT_EQ(VnText_ReadCredit(&pen, " x", &l), 0);
    EXPECT_EQ(pen.x, 166u);
    EXPECT_EQ(VnText_ReadCredit(&pen, "\t", &l), 0);
    EXPECT_EQ(pen.x, 166u + 14 * 6);
    // The pen holds the style first and then x. A drawn letter is placed at the old x, and
    // afterwards the pen moves by its advance, 40 + 10 = 50.
    pen = {2, 40};
    EXPECT_EQ(VnText_ReadCredit(&pen, "A", &l), 1);
    EXPECT_EQ(l.x, 40);
    EXPECT_EQ(l.u, 0);
    EXPECT_EQ(l.v, 0);
    EXPECT_EQ(l.w, 16);
    EXPECT_EQ(l.page, 13);
    EXPECT_EQ(l.advance, 10);
    EXPECT_EQ(l.code, 'A');
    EXPECT_EQ(l.letter, uint32_t('A'));
    EXPECT_EQ(pen.x, 50u);
    pen = {0, 0};
    EXPECT_EQ(VnText_ReadCredit(&pen, "9", &l), 1);  // cell 115: row 7, column 3
    // Credit cells are 16 pixels square, 16 to a row: 115 = 7 * 16 + 3, so u is 3 * 16 and v is 7
    // * 16.
    EXPECT_EQ(l.u, 48);
    EXPECT_EQ(l.v, 112);
    // Wider than the screen: the halving is unsigned.
    std::string wide = "\\" + std::string(40, 'W');
    VnText_ReadCredit(&pen, wide.c_str(), &l);
    // Forty 'W' of 11 pixels make 440, and 320 - 440 wraps round in 32 bits, so x becomes
    // 2147483588 and not -60. A signed division would change this result.
    EXPECT_EQ(pen.x, (320u - 40u * 11u) >> 1);
}

}  // namespace
