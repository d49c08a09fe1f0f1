// The title data check: offsets, sizes and the logo's blocks come from the
// disc, and every one that points outside what was loaded makes its image
// unusable (the rest of the title goes on).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "title_fixture.h"

namespace {

TEST(TitleData, TheFixturesBlockIsUsableWhole) {
    vntest::TitleFixture title;
    const size_t loaded = title.Build();
    ASSERT_EQ(MenuCard_ValidateTitleData(loaded), 1);
    for (int i = 0; i < kTitleImageCount; ++i) {
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(MenuCard_TitleImage(i)), title.Image(i)) << "image " << i;
    }
    for (int i = 1; i <= 7; ++i) {
        const MemcardImagePreset* p = MenuCard_TitlePreset(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x, vntest::kTitleDefaultPresets[size_t(i)].x);
        EXPECT_EQ(p->y, vntest::kTitleDefaultPresets[size_t(i)].y);
        EXPECT_EQ(p->parameter, vntest::kTitleDefaultPresets[size_t(i)].parameter);
    }
    EXPECT_EQ(MenuCard_TitleImage(-1), nullptr);
    EXPECT_EQ(MenuCard_TitleImage(9), nullptr);
    EXPECT_EQ(MenuCard_TitlePreset(8), nullptr);
}

// Each case breaks one thing; only the image it belongs to is refused.
struct BadCase {
    std::string name;
    std::function<void(vntest::TitleFixture&)> bend;
    int refused;  // image index refused, -1 none
};

std::vector<BadCase> BadCases() {
    using F = vntest::TitleFixture;
    const size_t loaded = F::LoadedBytes();
    const int32_t past_end = int32_t(loaded - kTitleDataBase);
    return {
        {"offset before the buffer", [](F& t) { t.SetOffset(3, -int32_t(kTitleDataBase) - 4); }, 3},
        {"offset past the loaded bytes", [=](F& t) { t.SetOffset(5, past_end); }, 5},
        {"header across the end", [=](F& t) { t.SetOffset(7, past_end - 10); }, 7},
        {"offset far out", [](F& t) { t.SetOffset(2, 0x7FFFFFF0); }, 2},
        {"pixels past the end",
         [=](F& t) {
             // Image 1's header moved to 100 bytes before the end.
             std::memcpy(t.Image(8) - t.Offset(8) + past_end - 120, t.Image(1), sizeof(MemcardImage));
             t.SetOffset(1, past_end - 120);
         },
         1},
        {"width past the end", [](F& t) { t.SetImageSize(4, 32000, 12); }, 4},
        {"height past the end", [](F& t) { t.SetImageSize(3, 108, 32000); }, 3},
        {"negative width", [](F& t) { t.SetImageSize(3, -108, 12); }, 3},
        {"negative height", [](F& t) { t.SetImageSize(2, 144, -1); }, 2},
        {"picture one unit narrow", [](F& t) { t.SetImageSize(0, 479, 204); }, 0},
        {"picture a row short", [](F& t) { t.SetImageSize(0, 480, 203); }, 0},
        {"EX row not 84 x 24", [](F& t) { t.SetImageSize(6, 120, 24); }, 6},
        {"logo header past the end", [=](F& t) { t.SetOffset(8, past_end - 4); }, 8},
        {"logo palette length past the end", [](F& t) { t.SetLogoWord(8, 0x7FFFFFFF); }, 8},
        {"logo palette length under its head", [](F& t) { t.SetLogoWord(8, 11); }, 8},
        {"logo palette rect larger than its data",
         [](F& t) { t.SetLogoWord(12 + 4, 257u | (1u << 16)); }, 8},  // 257 x 1 entries
        {"logo pixel length past the end",
         [](F& t) { t.SetLogoWord(8 + F::kLogoPaletteBlock, 0xFFFFFFF0u); }, 8},
        {"logo pixel rect larger than its data",
         [](F& t) { t.SetLogoWord(8 + F::kLogoPaletteBlock + 8, 128u | (81u << 16)); }, 8},
        {"logo pixel rect negative",
         [](F& t) { t.SetLogoWord(8 + F::kLogoPaletteBlock + 8, 128u | (0xFFFFu << 16)); }, 8},
        {"a misaligned image is still usable",
         [](F& t) {
             // Image 7 moved three bytes on, into the gap after the logo.
             std::memmove(t.Image(8) + F::kLogoBytes + 3, t.Image(7), sizeof(MemcardImage) + 12 * 12 * 3);
             t.SetOffset(7, t.Offset(8) + int32_t(F::kLogoBytes) + 3);
         },
         -1},
    };
}

TEST(TitleData, EachBrokenImageIsRefusedAlone) {
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        vntest::TitleFixture title;
        const size_t loaded = title.Build();
        c.bend(title);
        EXPECT_EQ(MenuCard_ValidateTitleData(loaded), c.refused < 0 ? 1 : 0);
        for (int i = 0; i < kTitleImageCount; ++i) {
            EXPECT_EQ(MenuCard_TitleImage(i) == nullptr, i == c.refused) << "image " << i;
        }
        EXPECT_NE(MenuCard_TitlePreset(1), nullptr);
    }
}

TEST(TitleData, ShortLoadsRefuseWhatTheyCut) {
    vntest::TitleFixture title;
    const size_t loaded = title.Build();
    // Cut inside the preset table: the images stay, the presets go.
    EXPECT_EQ(MenuCard_ValidateTitleData(kTitleDataBase + kTitlePresetTable + 8 * 12 - 1), 0);
    EXPECT_EQ(MenuCard_TitlePreset(1), nullptr);
    EXPECT_NE(MenuCard_TitleImage(8), nullptr);
    // Cut inside the picture: everything after it goes too.
    EXPECT_EQ(MenuCard_ValidateTitleData(kTitleDataBase + size_t(title.Offset(0)) + 1000), 0);
    for (int i = 0; i < kTitleImageCount; ++i) EXPECT_EQ(MenuCard_TitleImage(i), nullptr) << i;
    // Nothing loaded: not even the offsets table.
    EXPECT_EQ(MenuCard_ValidateTitleData(0), 0);
    EXPECT_EQ(MenuCard_TitleImage(0), nullptr);
    // A claimed size beyond the buffer counts as the buffer.
    EXPECT_EQ(MenuCard_ValidateTitleData(size_t(1) << 40), 1);
    EXPECT_EQ(MenuCard_ValidateTitleData(loaded), 1);
}

}  // namespace
