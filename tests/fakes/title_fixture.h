// A small, valid title data block as the title range would load it: the
// offsets table, a 320 x 204 picture (image 0), seven node images (kinds 1-7,
// kind 6 the 84 x 24 EX row; every image has some all-zero 32-bit words,
// which blend as transparent), a logo TIM for texture pages 24 and 25
// (image 8) and the presets of the title's flow. Setters move a preset or
// break an offset or size afterwards.
//
//   vntest::TitleFixture title;             // writes into g_StrFileDirBuffer
//   size_t loaded = title.Build();
//   title.SetPreset(3, 300, 230, 0);
//   MenuCard_ValidateTitleData(loaded);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "boot/field/game_state.h"
#include "menu_memcard/title_screen.h"

namespace vntest {

// Pixel sizes of the node images (kinds 1-7). Widths are multiples of 4, so a
// row is whole 32-bit words.
struct TitleImageSize {
    int width;   // 24-bit pixels
    int height;
};
inline constexpr std::array<TitleImageSize, 8> kTitleNodeSizes = {{
    {0, 0},      // (the picture)
    {160, 20},   // 1 title line
    {96, 12},    // 2 press-Start prompt
    {72, 12},    // 3 new game row
    {72, 12},    // 4 continue row
    {72, 12},    // 5 tutorial row (list end)
    {84, 24},    // 6 EX row
    {12, 12},    // 7 cursor
}};

// The title's flow: kind 1's callback (at its step -8) makes the prompt; the
// list rows rest at 160 / 180 (the tutorial row moves to 200 with a card);
// kind 5's callback runs when it comes to rest (step 0).
inline constexpr std::array<MemcardImagePreset, 9> kTitleDefaultPresets = {{
    {0, 20, 0},      // picture
    {80, 48, -8},    // 1 title line
    {112, 150, 0},   // 2 press-Start prompt
    {124, 160, 0},   // 3 new game
    {124, 180, 0},   // 4 continue
    {124, 180, 0},   // 5 tutorial / list end
    {118, 140, 0},   // 6 EX row (x of the row; y comes from its progress)
    {104, 160, 0},   // 7 cursor on new game
    {0, 0, 0},       // logo
}};

// A byte of a picture or node image: a deterministic mix of position and
// index, never 0 except where whole words are cut out as transparent.
inline uint8_t TitleImageByte(int index, size_t byte) {
    uint32_t v = uint32_t(byte) * 2654435761u ^ uint32_t(index + 1) * 40503u;
    v ^= v >> 13;
    return uint8_t((v * 2246822519u) >> 24) | 1u;
}

class TitleFixture {
public:
    explicit TitleFixture(uint8_t* buffer = g_StrFileDirBuffer, size_t capacity = kStrFileDirBytes)
        : buf_(buffer), capacity_(capacity) {}

    // Writes the whole block and returns the bytes loaded (through the end of
    // the preset table, rounded up to whole 2048-byte sectors).
    size_t Build() {
        if (capacity_ < kEnd) std::abort();  // a fixture bug, not a test outcome
        std::memset(buf_, 0, kEnd);
        size_t at = 64;  // relative to kTitleDataBase, after the offsets table
        // Picture.
        offsets_[0] = int32_t(at);
        at = PutImage(0, at, kTitlePictureWidth, kTitlePictureHeight);
        for (int kind = 1; kind <= 7; ++kind) {
            offsets_[kind] = int32_t(at);
            at = PutImage(kind, at, kTitleNodeSizes[kind].width, kTitleNodeSizes[kind].height);
        }
        offsets_[8] = int32_t(at);
        at = PutLogo(at);
        for (int i = 0; i < kTitleImageCount; ++i) SetOffset(i, offsets_[i]);
        for (int i = 0; i < kTitleImageCount; ++i) {
            const MemcardImagePreset& p = kTitleDefaultPresets[size_t(i)];
            SetPreset(i, p.x, p.y, p.parameter);
        }
        return LoadedBytes();
    }

    static constexpr size_t LoadedBytes() { return (kEnd + 2047) / 2048 * 2048; }

    void SetPreset(int index, int32_t x, int32_t y, int32_t parameter) {
        const int32_t v[3] = {x, y, parameter};
        std::memcpy(buf_ + kTitleDataBase + kTitlePresetTable + size_t(index) * 12, v, sizeof v);
    }
    // Replaces the offset of image `index` (relative to kTitleDataBase).
    void SetOffset(int index, int32_t offset) {
        std::memcpy(buf_ + kTitleDataBase + kTitleImageOffsets + size_t(index) * 4, &offset, 4);
    }
    // Replaces the size in the header of image `index` (0-7), width in
    // 16-bit units as stored.
    void SetImageSize(int index, int16_t width_units, int16_t height) {
        uint8_t* image = Image(index);
        std::memcpy(image + 16, &width_units, 2);
        std::memcpy(image + 18, &height, 2);
    }
    // Replaces a 32-bit word of the logo TIM at byte `at` from its start
    // (8 the palette block's length, 8 + palette length the pixel block's).
    void SetLogoWord(size_t at, uint32_t value) { std::memcpy(Image(8) + at, &value, 4); }
    uint32_t LogoWord(size_t at) const {
        uint32_t v;
        std::memcpy(&v, buf_ + kTitleDataBase + size_t(offsets_[8]) + at, 4);
        return v;
    }

    int32_t Offset(int index) const { return offsets_[size_t(index)]; }
    uint8_t* Image(int index) { return buf_ + kTitleDataBase + size_t(offsets_[size_t(index)]); }
    // The 24-bit pixels of image `index` as built (before any setter).
    const uint8_t* Pixels(int index) { return Image(index) + sizeof(MemcardImage); }

    // Palette block: 256 x 1 entries at (0, 480); pixel block: 4-bit pixels
    // filling texture pages 24 and 25 (x 512-639, y 256-335).
    static constexpr size_t kLogoPaletteBlock = 4 + 8 + 512;
    static constexpr size_t kLogoPixelBlock = 4 + 8 + 128 * 80 * 2;
    static constexpr size_t kLogoBytes = 8 + kLogoPaletteBlock + kLogoPixelBlock;

private:
    static constexpr size_t kEnd = kTitleDataBase + kTitlePresetTable + kTitleImageCount * 12;

    size_t PutImage(int index, size_t at, int width, int height) {
        uint8_t* image = buf_ + kTitleDataBase + at;
        std::memset(image, 0, 16);
        const int16_t w = int16_t(width * 3 / 2), h = int16_t(height);
        std::memcpy(image + 16, &w, 2);
        std::memcpy(image + 18, &h, 2);
        uint8_t* px = image + sizeof(MemcardImage);
        const size_t bytes = size_t(width) * size_t(height) * 3;
        for (size_t i = 0; i < bytes; ++i) px[i] = TitleImageByte(index, i);
        // Transparent words: every fifth word of a node image (the picture
        // keeps a few too, which the overlay copies as they are).
        const size_t words = bytes / 4;
        for (size_t wd = (index == 0 ? 7 : 1); wd < words; wd += (index == 0 ? 997 : 5))
            std::memset(px + wd * 4, 0, 4);
        return at + sizeof(MemcardImage) + (bytes + 3) / 4 * 4;
    }

    size_t PutLogo(size_t at) {
        uint8_t* tim = buf_ + kTitleDataBase + at;
        const uint32_t head[2] = {0x10, 0x08};  // id, 4-bit pixels with a palette
        std::memcpy(tim, head, 8);
        uint8_t* block = tim + 8;
        PutBlock(block, kLogoPaletteBlock, 0, 480, 256, 1);
        for (size_t i = 12; i < kLogoPaletteBlock; i += 2) {
            const uint16_t c = uint16_t((i / 2) * 0x0421u & 0x7FFF);
            std::memcpy(block + i, &c, 2);
        }
        block += kLogoPaletteBlock;
        PutBlock(block, kLogoPixelBlock, 512, 256, 128, 80);
        for (size_t i = 12; i < kLogoPixelBlock; ++i) block[i] = TitleImageByte(8, i);
        return at + kLogoBytes;
    }

    static void PutBlock(uint8_t* block, size_t length, int16_t x, int16_t y, int16_t w, int16_t h) {
        const uint32_t len = uint32_t(length);
        const int16_t rect[4] = {x, y, w, h};
        std::memcpy(block, &len, 4);
        std::memcpy(block + 4, rect, 8);
    }

    uint8_t* buf_;
    size_t capacity_;
    std::array<int32_t, kTitleImageCount> offsets_{};
};

}  // namespace vntest
