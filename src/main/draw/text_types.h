// The records the text layers share: laid-out letters, read items, collected
// lines, the credit pen, and the resident pack's glyph descriptors.
#pragma once

#include <cstdint>

enum VnTextStyle : int32_t {
    VN_TEXT_DIALOGUE = 0,
    VN_TEXT_MENU = 1,
    VN_TEXT_DIALOGUE_NAME = 2,
    VN_TEXT_STYLE_COUNT = 3,
};
static_assert(sizeof(VnTextStyle) == 4);

// One laid-out letter: its cell relative to the pen (within an item, to the
// item's start), the cell's texture place and size, its font page and the
// pen advance.
struct VnTextLetter {
    int16_t x, y;
    uint8_t u, v;  // on page 15, u is a glyph-table index
    uint8_t w, h;
    uint8_t page;    // 0-3 dialogue pages (0 also the menu font), 13 credits, 14 small digits, 15 glyph sprite
    uint8_t nibble;  // left inset of the glyph inside its menu-font cell
    uint8_t dw;      // drawing width after squeezing; 0 = w
    int16_t advance;
    uint16_t code;  // game font code; 0xFFFF for a glyph a mod supplied
    uint32_t letter;  // the code point it stands for, 0 when unknown
};
static_assert(sizeof(VnTextLetter) == 20);

inline constexpr int kVnTextItemLetters = 96;
struct VnTextItem {
    uint32_t bytes;  // text bytes consumed
    uint32_t count;  // letters produced
    int32_t advance;
    int32_t width;
    int32_t stop;  // non-zero: the text cannot go on here
    VnTextLetter letter[kVnTextItemLetters];
};
static_assert(sizeof(VnTextItem) == 1940);

inline constexpr int kVnTextLineLetters = 160;
struct VnTextLine {
    uint32_t count;  // at most 160
    int32_t width;   // set when finished
    int32_t narrow;  // squeeze target in 1/256 of the width; 256 = none
    VnTextLetter letter[kVnTextLineLetters];
    uint32_t tag[kVnTextLineLetters];  // caller data carried with each letter
    uint32_t uni[kVnTextLineLetters];
    uint8_t style[kVnTextLineLetters];
    uint8_t again[kVnTextLineLetters];  // 1: resolve the cell from the code point when finished
};
static_assert(sizeof(VnTextLine) == 4812);

struct VnTextCreditPen {
    uint32_t style;  // 0 to 3
    uint32_t x;      // pen x in pixels
};
static_assert(sizeof(VnTextCreditPen) == 8);

// One glyph of the resident pack's glyph table; every glyph sprite is on
// texture page 7.
struct DrawGlyphDescriptor {
    uint8_t u, v;
    uint16_t clut;
    uint8_t width, height;
    uint8_t mode;  // 0 4-bit, 1 8-bit, 2 15-bit texture
    uint8_t reserved;
};
static_assert(sizeof(DrawGlyphDescriptor) == 8);
