// The save title: its two formats, the directive expander, play times past
// 99 hours, and location names too long for the 64-byte title (cut at whole
// Shift-JIS characters). Titles are read back with Python's Shift-JIS codec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_fixture.h"

namespace {

using blocktest::B;
using blocktest::Bytes;
using blocktest::DecodeSjis;

Bytes Title() {
    const size_t n = strnlen(g_SaveTitleBuffer, sizeof g_SaveTitleBuffer);
    return Bytes(g_SaveTitleBuffer, g_SaveTitleBuffer + n);
}

class BlockTitleTest : public blocktest::BlockTest {
protected:
    void SetUp() override {
        BlockTest::SetUp();
        g_ScriptVariableBank[kScriptVarStoryProgress] = 300;
        g_SceneDispatchToken = int32_t(Text_ParseBase32Id("ab0123"));
        ASSERT_GE(Save_GetCurrentMapNumber(), 0);
        ASSERT_LT(Save_GetCurrentMapNumber(), blocktest::kMapsInPack);
    }
};

TEST_F(BlockTitleTest, BothStylesOfTheWrittenExample) {
    // 3725 s in slot B (2), story variable 74 = 300 (day 2), location "X".
    std::memset(g_SaveTitleBuffer, 0x55, sizeof g_SaveTitleBuffer);
    EXPECT_EQ(Save_FormatTitle(2, 3725), g_SaveTitleBuffer);
    const Bytes day = Title();
    EXPECT_EQ(g_SaveTitleBuffer[kSaveTitleBytes], 0);
    EXPECT_EQ(g_SaveSjisFormatArguments.primary.number, 2);

    Save_SetTitleStyleFlag(1);
    EXPECT_EQ(Save_GetTitleStyleFlag(), 1);
    Save_FormatTitle(2, 3725);
    const Bytes ex = Title();
    // The padding after the text is zero up to and including byte 64.
    for (size_t i = ex.size(); i <= size_t(kSaveTitleBytes); ++i) ASSERT_EQ(g_SaveTitleBuffer[i], 0) << i;

    const auto text = DecodeSjis({day, ex});
    EXPECT_EQ(text[0], "ＶＮ−０２／０１：０２：０５／ＤＡＹ２　X");
    EXPECT_EQ(text[1], std::string("ＶＮ−０２／０１：０２：０５／") + blocktest::kName15Utf8);
}

TEST_F(BlockTitleTest, PlayTimesShowTheLastTwoDigitsOfTheHours) {
    struct Case {
        int32_t seconds;
        const char* shown;
    };
    const Case cases[] = {
        {0, "００：００：００"},
        {99 * 3600 + 59 * 60 + 59, "９９：５９：５９"},
        {100 * 3600, "００：００：００"},
        {123 * 3600 + 4 * 60 + 5, "２３：０４：０５"},
        {2147483647, "２３：１４：０７"},  // 596523 h 14 min 7 s
    };
    Save_SetTitleStyleFlag(1);
    std::vector<Bytes> titles;
    for (const Case& c : cases) {
        Save_FormatTitle(1, c.seconds);
        titles.push_back(Title());
    }
    const auto text = DecodeSjis(titles);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(text[i], std::string("ＶＮ−０１／") + cases[i].shown + "／" + blocktest::kName15Utf8)
            << cases[i].seconds;
}

TEST_F(BlockTitleTest, DirectivesConsumeTheSlotsInOrder) {
    auto digit = [](int d) { return Bytes{0x82, uint8_t(0x4F + d)}; };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* fmt;
        const char* primary_text;  // null: primary holds the number 345
        Bytes expected;
    };
    const Case cases[] = {
        {"%D", nullptr, digit(7)},
        {"a%db", nullptr, cat({B("a"), digit(0), digit(7), B("b")})},
        {"%d%d%d", nullptr, cat({digit(0), digit(7), digit(1), digit(2), digit(4), digit(5)})},
        // The fifth slot as a number: tens and units of 345.
        {"%D%D%D%D%d", nullptr, cat({digit(7), digit(2), digit(5), digit(9), digit(4), digit(5)})},
        {"%d%d%d%d[%s]", "ab", cat({digit(0), digit(7), digit(1), digit(2), digit(4), digit(5), digit(5), digit(9),
                                    B("[ab]")})},
        {"%D%D%D%D[%s]", "", cat({digit(7), digit(2), digit(5), digit(9), B("[]")})},
        // An unknown directive is dropped and takes no argument.
        {"a%qb%D", nullptr, cat({B("ab"), digit(7)})},
        {"a%%d", nullptr, B("ad")},
        {"ab%", nullptr, B("ab")},
        // The sixth slot is the last: a seventh directive shows nothing.
        {"%D%D%D%D%D%D%Dz", nullptr, cat({digit(7), digit(2), digit(5), digit(9), digit(5), digit(1), B("z")})},
        {"", nullptr, {}},
    };
    for (const Case& c : cases) {
        SaveSjisFormatArguments& a = g_SaveSjisFormatArguments;
        a = {};
        a.chapter = 7;
        a.hours = 12;
        a.minutes = 45;
        a.seconds = 59;
        if (c.primary_text) {
            a.primary.text = c.primary_text;
        } else {
            a.primary.number = 345;
        }
        a.secondary.number = 1;
        char out[kSaveTitleBytes + 1];
        std::memset(out, 0x55, sizeof out);
        char* end = Save_SprintfSjis(out, c.fmt);
        ASSERT_EQ(end - out, ptrdiff_t(c.expected.size())) << c.fmt;
        EXPECT_EQ(*end, 0) << c.fmt;
        EXPECT_EQ(Bytes(out, end), c.expected) << c.fmt;
    }
    // A null text slot shows nothing.
    g_SaveSjisFormatArguments = {};
    g_SaveSjisFormatArguments.secondary.text = nullptr;
    char out[kSaveTitleBytes + 1];
    EXPECT_EQ(Save_SprintfSjis(out, "<%D%D%D%D%D%s>") - out, 12);
    EXPECT_EQ(Bytes(out, out + 12), cat({B("<"), digit(0), digit(0), digit(0), digit(0), digit(0), B(">")}));
}

TEST_F(BlockTitleTest, LongLocationNamesStopAtWholeCharacters) {
    auto repeat = [](const Bytes& unit, int n) {
        Bytes all;
        for (int i = 0; i < n; ++i) all.insert(all.end(), unit.begin(), unit.end());
        return all;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const Bytes a = {0x82, 0xA0};      // あ
    const Bytes high = {0xE0, 0x40};   // 漾: a lead byte from the upper range
    const Bytes kana = {0xB1};         // ｱ: one byte, not a lead byte
    struct Case {
        const char* what;
        int32_t style;
        Bytes name;  // 70 bytes
        size_t length;
        std::string shown;  // after the format's own text
    };
    auto times = [](const char* letter, int n) {
        std::string all;
        for (int i = 0; i < n; ++i) all += letter;
        return all;
    };
    // The long format's own text takes 40 bytes (24 left for the name), the
    // short one's 30 (34 left).
    const Case cases[] = {
        {"cut before a two-byte letter", 0, cat({B("a"), repeat(a, 34), B("b")}), 63, "a" + times("あ", 11)},
        {"cut on single bytes", 0, B(std::string(70, 'c').c_str()), 64, std::string(24, 'c')},
        {"two-byte letters fill it exactly", 0, cat({repeat(a, 15), B(std::string(40, 'd').c_str())}), 64,
         times("あ", 12)},
        {"upper lead bytes, cut before one", 1, cat({B("a"), repeat(high, 34), B("b")}), 63, "a" + times("漾", 16)},
        {"one-byte kana", 1, repeat(kana, 70), 64, times("ｱ", 34)},
    };
    std::vector<Bytes> titles;
    for (const Case& c : cases) {
        ASSERT_EQ(c.name.size(), 70u) << c.what;
        blocktest::InstallPack(c.name, c.name);
        Save_SetTitleStyleFlag(c.style);
        std::memset(g_SaveTitleBuffer, 0x55, sizeof g_SaveTitleBuffer);
        Save_FormatTitle(2, 3725);
        EXPECT_EQ(Title().size(), c.length) << c.what;
        for (size_t i = c.length; i <= size_t(kSaveTitleBytes); ++i) ASSERT_EQ(g_SaveTitleBuffer[i], 0) << c.what;
        titles.push_back(Title());
    }
    const auto text = DecodeSjis(titles);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string head = cases[i].style ? "ＶＮ−０２／０１：０２：０５／" : "ＶＮ−０２／０１：０２：０５／ＤＡＹ２　";
        EXPECT_EQ(text[i], head + cases[i].shown) << cases[i].what;
    }
}

}  // namespace
