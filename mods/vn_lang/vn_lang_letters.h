// The letters a language pack adds to the game's dialogue font: the built-in
// Latin letters (composed from the game's own letters and a mark), the
// built-in Cyrillic letters, and the pack's own letter records, drawn into a
// 4-bit font page, with the widths they lend to the text layout.
//
// A font page holds 12 by 12 pixel cells, 21 a row; the cell of game code c
// is cell c. Pixels are stored two a byte, the even column in the low nibble;
// values 0 clear, 1 ink, 2 shadow. A cell picture is 144 such values, row by
// row. A letter record is the pack's 80-byte record (vn_lang_pack.h).
#pragma once

#include <cstdint>

inline constexpr int VN_FONT_COLUMNS = 21;        // cells a row of the page
inline constexpr int VN_FONT_CELLS = 441;         // cells of the whole page
inline constexpr int VN_FONT_CELL_PIXELS = 144;   // a cell picture
inline constexpr int VN_FONT_CELL_BYTES = 72;     // a packed cell, two pixels a byte
inline constexpr int VN_FONT_STRIDE = 128;        // bytes a row of the dialogue font page
inline constexpr int VN_FONT_HEIGHT = 256;        // rows of the dialogue font page
inline constexpr int VN_FONT_PAGE_BYTES = VN_FONT_STRIDE * VN_FONT_HEIGHT;
inline constexpr int VN_GAME_LETTERS = 77;        // the game's own letters, codes 0 to 76
inline constexpr int VN_GAME_SPACINGS = 78;       // entries of the game's dialogue spacing table

inline constexpr int VN_LATIN_MARKS = 16;
inline constexpr int VN_LATIN_GLYPHS = 111;       // codes 77 to 187
inline constexpr int VN_LATIN_FIRST = 77;
inline constexpr int VN_LATIN_ART = 9;
inline constexpr uint8_t VN_LATIN_PICTURE = 255;  // base of a drawn picture
inline constexpr int VN_MARK_NONE = 0;
inline constexpr int VN_MARK_SLASH = 15;

inline constexpr int VN_CYRILLIC_GLYPHS = 52;     // codes 188 to 239
inline constexpr int VN_CYRILLIC_FIRST = 188;

// A mark: count points (0 to 8); fixed_rows 1: rows are absolute, 0: one row
// lower on a small letter; anchor 0 centre of the ink, 1 leftmost ink column,
// 2 rightmost, 3 the column with the most ink (first from the left); points
// {column offset from the anchor, row}. Also the layout of a record's marks.
struct VnLatinMark {
    uint8_t count;
    uint8_t fixed_rows;
    uint8_t anchor;
    int8_t points[8][2];
};
static_assert(sizeof(VnLatinMark) == 19);

// Code `code` drawn from game letter `base` with mark `mark`; ops bit 0 clears
// the base's top three rows, bit 1 turns it half a turn. Base 255: the picture
// kVnLatinArt[mark].
struct VnLatinGlyph {
    uint8_t code;
    uint8_t base;
    uint8_t mark;
    uint8_t ops;
};

// rows[y] bit x is pixel (x, y).
struct VnCyrillicGlyph {
    uint8_t code;
    uint8_t advance;
    uint16_t rows[12];
};

extern const VnLatinMark kVnLatinMarks[VN_LATIN_MARKS];
extern const VnLatinGlyph kVnLatinGlyphs[VN_LATIN_GLYPHS];
// Rows top to bottom; bit x is pixel column x + 1.
extern const uint16_t kVnLatinArt[VN_LATIN_ART][12];
extern const VnCyrillicGlyph kVnCyrillicGlyphs[VN_CYRILLIC_GLYPHS];

// Cell `cell` of a page of `stride` bytes a row, as a cell picture and back.
// The caller makes sure the cell lies inside the page.
void vn_lang_cell_read(const uint8_t* pixels, int stride, int cell, uint8_t out[VN_FONT_CELL_PIXELS]);
void vn_lang_cell_write(uint8_t* pixels, int stride, int cell, const uint8_t in[VN_FONT_CELL_PIXELS]);

// Cell pictures of a built-in Latin letter (base_cell: the picture of its game
// letter; unused for a drawn picture), of a letter record (base_cell: the
// picture of a composed record's base; unused for a picture record) and of a
// Cyrillic letter, with their shadows.
void vn_lang_font_compose(const VnLatinGlyph* glyph, const uint8_t* base_cell, uint8_t out[VN_FONT_CELL_PIXELS]);
void vn_lang_letter_compose(const uint8_t* record, const uint8_t* base_cell, uint8_t out[VN_FONT_CELL_PIXELS]);
void vn_lang_cyrillic_compose(const VnCyrillicGlyph* glyph, uint8_t out[VN_FONT_CELL_PIXELS]);

// Draw the built-in Latin (Cyrillic) letters whose cells lie inside a page of
// `stride` bytes by `height` rows and are empty; the Latin letters take their
// bases from the same page. Return the letters drawn.
int vn_lang_font_fill(uint8_t* pixels, int stride, int height);
int vn_lang_cyrillic_fill(uint8_t* pixels, int stride, int height);
// Draws `count` 80-byte letter records into their codes' cells, occupied or
// not (cells outside the page are skipped). Returns the records drawn.
int vn_lang_letters_fill(const uint8_t* records, int count, uint8_t* pixels, int stride, int height);
// A record composed against a font page (its base from the page) and packed
// two pixels a byte, the even column in the low nibble, for upload.
void vn_lang_letter_cell(const uint8_t* record, const uint8_t* page, int stride, uint8_t out[VN_FONT_CELL_BYTES]);

// Widths. `advances` are the game's 78 dialogue advances (the right bytes of
// its spacing table); `metrics` the menu glyph metrics by game code (high
// nibble ink width, low nibble first ink column).
// A Latin letter: its base's advance; a picture: rightmost ink column + 2.
int vn_lang_font_advance(const VnLatinGlyph* glyph, const uint8_t advances[VN_GAME_SPACINGS]);
// A Latin letter: its base's metric; a picture: (rightmost ink column + 2) * 16.
int vn_lang_font_metric(const VnLatinGlyph* glyph, const uint8_t* metrics);
// A picture record: byte 5; composed: byte 5 + the base's advance.
int vn_lang_letter_advance(const uint8_t* record, const uint8_t advances[VN_GAME_SPACINGS]);
// A picture record: byte 7, or byte 5 * 16 when it is 0; composed: the base's
// first column, and its width + byte 5 (at most 15).
int vn_lang_letter_metric(const uint8_t* record, const uint8_t* metrics);
