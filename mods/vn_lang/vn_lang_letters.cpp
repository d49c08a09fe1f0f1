// Composing letters for the dialogue font. Every picture is worked on as 144
// pixel values; the page is only read and written a whole cell at a time.
#include "vn_lang/vn_lang_letters.h"

#include <cstring>

namespace {

constexpr int kSide = 12;

// Codes 16 to 41 count as capitals. A capital loses a row to make room for a mark, while marks on
// other letters may sit one row lower.
bool is_capital_code(int base) { return base >= 16 && base <= 41; }

// Inclusive bounds of the ink. Without ink x0 and y0 stay 12 and x1 and y1 stay -1, so check `any`
// before using the edges as positions.
struct InkBox {
    int x0, y0, x1, y1;
    bool any;
};

InkBox ink_box(const uint8_t* cell) {
    InkBox b = {kSide, kSide, -1, -1, false};
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Only value 1 is ink; a shadow pixel (2) must not widen the box, or marks would be
            // placed off centre.
            if (cell[y * kSide + x] != 1) continue;
            b.any = true;
            if (x < b.x0) b.x0 = x;
            if (x > b.x1) b.x1 = x;
            if (y < b.y0) b.y0 = y;
            if (y > b.y1) b.y1 = y;
        }
    }
    return b;
}

// Ink only: a base cell's shadow is made again once the letter is complete.
void take_ink(const uint8_t* base, uint8_t* out) {
    for (int i = 0; i < VN_FONT_CELL_PIXELS; ++i) out[i] = base[i] == 1 ? 1 : 0;
}

// Blanks rows 0 to 2, which removes a mark the base letter already has there.
void clear_top(uint8_t* cell) { std::memset(cell, 0, 3 * kSide); }

// Puts value 2 one step right and down of each ink pixel, but only on empty pixels, so ink is
// never covered. The last row and column cast none, since it would land outside the cell.
void add_shadow(uint8_t* cell) {
    for (int y = 0; y < kSide - 1; ++y) {
        for (int x = 0; x < kSide - 1; ++x) {
            if (cell[y * kSide + x] == 1 && cell[(y + 1) * kSide + x + 1] == 0) cell[(y + 1) * kSide + x + 1] = 2;
        }
    }
}

// Half a turn inside the ink's bounding box, so that the letter keeps its place.
void rotate(uint8_t* cell) {
    const InkBox b = ink_box(cell);
    if (!b.any) return;
    uint8_t turned[VN_FONT_CELL_PIXELS] = {};
    for (int y = b.y0; y <= b.y1; ++y) {
        for (int x = b.x0; x <= b.x1; ++x) {
            // With a box of columns 2 to 6 and rows 3 to 9, the pixel at (2, 3) lands on (6, 9).
            if (cell[y * kSide + x] == 1) turned[(b.y0 + b.y1 - y) * kSide + (b.x0 + b.x1 - x)] = 1;
        }
    }
    std::memcpy(cell, turned, sizeof(turned));
}

// A capital fills the cell's top rows; one of its repeated middle rows is
// dropped so that the mark finds the top row free.
void squash(uint8_t* cell) {
    // Tried from the middle outwards. A row equal to the one below it can go without changing the
    // shape; if no pair matches, row 5 is dropped anyway.
    static const int kOrder[] = {5, 4, 6, 3, 7, 2};
    int r = 5;
    for (int candidate : kOrder) {
        if (std::memcmp(cell + candidate * kSide, cell + (candidate + 1) * kSide, kSide) == 0) {
            r = candidate;
            break;
        }
    }
    // Rows 0 to r-1 move down by one over row r, and the rows below r stay put. With r = 4, rows 0
    // to 3 become 1 to 4. The ranges overlap, hence memmove.
    std::memmove(cell + kSide, cell, static_cast<size_t>(r) * kSide);
    std::memset(cell, 0, kSide);
}

// The column a mark's points count from: 1 is the left edge, 2 the right edge, 3 the column with
// the most ink, anything else the middle rounded down. The ink must not be empty.
int anchor_column(const uint8_t* ink, int anchor) {
    const InkBox b = ink_box(ink);
    switch (anchor) {
    case 1:
        return b.x0;
    case 2:
        return b.x1;
    case 3: {
        int best = 0, most = -1;
        for (int x = 0; x < kSide; ++x) {
            int n = 0;
            for (int y = 0; y < kSide; ++y) n += ink[y * kSide + x] == 1;
            // The strict comparison keeps the leftmost of equally full columns.
            if (n > most) {
                most = n;
                best = x;
            }
        }
        return best;
    }
    default:
        return (b.x0 + b.x1) / 2;
    }
}

// Points outside the cell are skipped on both sides: a pack's mark may name
// negative rows, which must not reach memory before the cell.
void place_mark(uint8_t* cell, const uint8_t* ink, const VnLatinMark* mark, bool small) {
    const int column = anchor_column(ink, mark->anchor);
    // Marks on small letters go one row lower, unless the mark's rows are fixed.
    const int lower = small && !mark->fixed_rows ? 1 : 0;
    // The count may come straight from a pack's record, so no more than eight points are read.
    const int count = mark->count > 8 ? 8 : mark->count;
    for (int i = 0; i < count; ++i) {
        const int x = column + mark->points[i][0];
        const int y = mark->points[i][1] + lower;
        if (x < 0 || x >= kSide || y < 0 || y >= kSide) continue;
        cell[y * kSide + x] = 1;
    }
}

// From the bottom-left to the top-right of the ink's box.
void draw_slash(uint8_t* cell) {
    const InkBox b = ink_box(cell);
    // At least 1, so that ink of a single row does not divide by zero below.
    const int a = b.y1 - b.y0 > 1 ? b.y1 - b.y0 : 1;
    for (int j = 0; j <= b.y1 - b.y0; ++j) {
        // Adding half the divisor rounds to the nearest column. For a box 7 rows high and 5
        // columns wide, a = 6 and j = 3 give (6 + 24) / 12 = 2 columns from the left.
        const int x = b.x0 + (a + 2 * j * (b.x1 - b.x0)) / (2 * a);
        cell[(b.y1 - j) * kSide + x] = 1;
    }
}

// Bit x of a row is drawn in column x + 1, so the result runs from 1 to 11, or is -1 for blank
// art.
int rightmost_art_column(const uint16_t* rows) {
    int right = -1;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < 11; ++x) {
            if ((rows[y] >> x & 1) && x + 1 > right) right = x + 1;
        }
    }
    return right;
}

bool cell_inside(int cell, int stride, int height) {
    // The stride is in bytes and a byte holds two pixels, so the page is stride * 2 pixels wide.
    return cell >= 0 && (cell % VN_FONT_COLUMNS) * kSide + kSide <= stride * 2 &&
           (cell / VN_FONT_COLUMNS) * kSide + kSide <= height;
}

// Does no range check of its own; callers test cell_inside first.
bool cell_empty(const uint8_t* pixels, int stride, int cell) {
    const uint8_t* at = pixels + (cell / VN_FONT_COLUMNS) * kSide * stride + (cell % VN_FONT_COLUMNS) * kSide / 2;
    for (int y = 0; y < kSide; ++y) {
        for (int i = 0; i < kSide / 2; ++i) {
            if (at[y * stride + i] != 0) return false;
        }
    }
    return true;
}

// Byte 6 is a base letter's code, or 0xFF when the record brings its own 72-byte picture from byte
// 8 on. Byte 7 then holds a menu metric instead of flags.
bool is_picture_record(const uint8_t* record) { return record[6] == 0xFF; }

}  // namespace

void vn_lang_cell_read(const uint8_t* pixels, int stride, int cell, uint8_t out[VN_FONT_CELL_PIXELS]) {
    const uint8_t* at = pixels + (cell / VN_FONT_COLUMNS) * kSide * stride + (cell % VN_FONT_COLUMNS) * kSide / 2;
    for (int y = 0; y < kSide; ++y) {
        for (int i = 0; i < kSide / 2; ++i) {
            // The low four bits are the left pixel of each pair.
            out[y * kSide + 2 * i] = at[y * stride + i] & 0x0F;
            out[y * kSide + 2 * i + 1] = at[y * stride + i] >> 4;
        }
    }
}

void vn_lang_cell_write(uint8_t* pixels, int stride, int cell, const uint8_t in[VN_FONT_CELL_PIXELS]) {
    uint8_t* at = pixels + (cell / VN_FONT_COLUMNS) * kSide * stride + (cell % VN_FONT_COLUMNS) * kSide / 2;
    for (int y = 0; y < kSide; ++y) {
        for (int i = 0; i < kSide / 2; ++i) {
            at[y * stride + i] = static_cast<uint8_t>((in[y * kSide + 2 * i] & 0x0F) | (in[y * kSide + 2 * i + 1] << 4));
        }
    }
}

// The order matters: the old top goes before the turn so that it does not stretch the box, the
// squash comes before the mark that needs the free row, and the shadow comes last so that it
// covers the mark too.
void vn_lang_font_compose(const VnLatinGlyph* glyph, const uint8_t* base_cell, uint8_t out[VN_FONT_CELL_PIXELS]) {
    std::memset(out, 0, VN_FONT_CELL_PIXELS);
    if (glyph->base == VN_LATIN_PICTURE) {
        // For a picture glyph, `mark` is an index into the art table, not the mark table.
        const uint16_t* rows = kVnLatinArt[glyph->mark];
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < 11; ++x) {
                if (rows[y] >> x & 1) out[y * kSide + x + 1] = 1;
            }
        }
        add_shadow(out);
        return;
    }
    take_ink(base_cell, out);
    if (glyph->ops & 1) clear_top(out);
    if (glyph->ops & 2) rotate(out);
    const bool capital = is_capital_code(glyph->base);
    const VnLatinMark* mark = &kVnLatinMarks[glyph->mark];
    // A slash runs through the letter and needs no free row, so it never squashes.
    if (glyph->mark != VN_MARK_NONE && glyph->mark != VN_MARK_SLASH && !mark->fixed_rows && capital) squash(out);
    if (ink_box(out).any) {
        if (glyph->mark == VN_MARK_SLASH) {
            draw_slash(out);
        } else if (glyph->mark != VN_MARK_NONE) {
            uint8_t ink[VN_FONT_CELL_PIXELS];
            std::memcpy(ink, out, sizeof(ink));
            place_mark(out, ink, mark, !capital);
        }
    }
    add_shadow(out);
}

void vn_lang_letter_compose(const uint8_t* record, const uint8_t* base_cell, uint8_t out[VN_FONT_CELL_PIXELS]) {
    if (is_picture_record(record)) {
        // The picture is taken as it is, shadow included; none is added.
        for (int i = 0; i < VN_FONT_CELL_BYTES; ++i) {
            out[2 * i] = record[8 + i] & 0x0F;
            out[2 * i + 1] = record[8 + i] >> 4;
        }
        return;
    }
    const uint8_t flags = record[7];
    VnLatinMark marks[3];
    std::memcpy(marks, record + 8, sizeof(marks));
    take_ink(base_cell, out);
    if (flags & 1) clear_top(out);
    if (flags & 2) rotate(out);
    // Flag 4 makes a letter count as a capital when its base code is outside 16 to 41.
    const bool capital = is_capital_code(record[6]) || (flags & 4);
    bool squashed = false;
    for (const VnLatinMark& m : marks) {
        // One squash serves up to three marks; a second would cost the letter another row.
        if (m.count && !m.fixed_rows && capital && !squashed) {
            squash(out);
            squashed = true;
        }
    }
    if (ink_box(out).any) {
        // Marks are anchored to this copy of the bare letter, so an earlier mark cannot shift a
        // later one.
        uint8_t ink[VN_FONT_CELL_PIXELS];
        std::memcpy(ink, out, sizeof(ink));
        for (const VnLatinMark& m : marks) {
            if (m.count) place_mark(out, ink, &m, !capital);
        }
    }
    add_shadow(out);
}

void vn_lang_cyrillic_compose(const VnCyrillicGlyph* glyph, uint8_t out[VN_FONT_CELL_PIXELS]) {
    for (int y = 0; y < kSide; ++y) {
        // Bit x is column x here, without the one-column offset of the Latin art.
        for (int x = 0; x < kSide; ++x) out[y * kSide + x] = glyph->rows[y] >> x & 1;
    }
    add_shadow(out);
}

int vn_lang_font_fill(uint8_t* pixels, int stride, int height) {
    int drawn = 0;
    for (const VnLatinGlyph& g : kVnLatinGlyphs) {
        // Occupied cells are left alone, so letters the pack has already put in the page win over
        // the built-in ones. The range test must come first because the empty test reads the page.
        if (!cell_inside(g.code, stride, height) || !cell_empty(pixels, stride, g.code)) continue;
        uint8_t base[VN_FONT_CELL_PIXELS] = {};
        // Bases are read from the page being filled, so a letter redrawn earlier also changes the
        // letters built on it.
        if (g.base != VN_LATIN_PICTURE) vn_lang_cell_read(pixels, stride, g.base, base);
        uint8_t cell[VN_FONT_CELL_PIXELS];
        vn_lang_font_compose(&g, base, cell);
        vn_lang_cell_write(pixels, stride, g.code, cell);
        ++drawn;
    }
    return drawn;
}

int vn_lang_cyrillic_fill(uint8_t* pixels, int stride, int height) {
    int drawn = 0;
    for (const VnCyrillicGlyph& g : kVnCyrillicGlyphs) {
        if (!cell_inside(g.code, stride, height) || !cell_empty(pixels, stride, g.code)) continue;
        uint8_t cell[VN_FONT_CELL_PIXELS];
        vn_lang_cyrillic_compose(&g, cell);
        vn_lang_cell_write(pixels, stride, g.code, cell);
        ++drawn;
    }
    return drawn;
}

// Unlike the two fills above, this overwrites cells that already hold a picture, which is how a
// pack redraws letters. Records run in order, so a later one can build on a cell drawn by an
// earlier one.
int vn_lang_letters_fill(const uint8_t* records, int count, uint8_t* pixels, int stride, int height) {
    int drawn = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = records + static_cast<size_t>(i) * 80;
        if (!cell_inside(record[4], stride, height)) continue;
        uint8_t base[VN_FONT_CELL_PIXELS] = {};
        if (!is_picture_record(record)) vn_lang_cell_read(pixels, stride, record[6], base);
        uint8_t cell[VN_FONT_CELL_PIXELS];
        vn_lang_letter_compose(record, base, cell);
        vn_lang_cell_write(pixels, stride, record[4], cell);
        ++drawn;
    }
    return drawn;
}

// Composes one letter without touching the page and packs it for upload: pixels 1 and 2 become the
// byte 0x21.
void vn_lang_letter_cell(const uint8_t* record, const uint8_t* page, int stride, uint8_t out[VN_FONT_CELL_BYTES]) {
    uint8_t base[VN_FONT_CELL_PIXELS] = {};
    if (!is_picture_record(record)) vn_lang_cell_read(page, stride, record[6], base);
    uint8_t cell[VN_FONT_CELL_PIXELS];
    vn_lang_letter_compose(record, base, cell);
    for (int i = 0; i < VN_FONT_CELL_BYTES; ++i) out[i] = static_cast<uint8_t>((cell[2 * i] & 0x0F) | (cell[2 * i + 1] << 4));
}

int vn_lang_font_advance(const VnLatinGlyph* glyph, const uint8_t advances[VN_GAME_SPACINGS]) {
    // Ink ending in column 7 gives 9: eight columns up to the ink and one for its shadow.
    if (glyph->base == VN_LATIN_PICTURE) return rightmost_art_column(kVnLatinArt[glyph->mark]) + 2;
    return advances[glyph->base];
}

// A metric holds the width in its high four bits and the first column in its low four. Art gets
// first column 0; other letters take over the base's whole byte.
int vn_lang_font_metric(const VnLatinGlyph* glyph, const uint8_t* metrics) {
    if (glyph->base == VN_LATIN_PICTURE) return (rightmost_art_column(kVnLatinArt[glyph->mark]) + 2) * 16;
    return metrics[glyph->base];
}

int vn_lang_letter_advance(const uint8_t* record, const uint8_t advances[VN_GAME_SPACINGS]) {
    if (is_picture_record(record)) return record[5];
    // Byte 5 is added to the base's advance here, but is the whole advance for a picture: base 7
    // with byte 5 at 1 gives 8.
    return record[5] + advances[record[6]];
}

int vn_lang_letter_metric(const uint8_t* record, const uint8_t* metrics) {
    // A picture's own metric wins when it is not zero; otherwise its advance becomes the width,
    // with first column 0.
    if (is_picture_record(record)) return record[7] ? record[7] : record[5] * 16;
    const int base = metrics[record[6]];
    int width = (base >> 4) + record[5];
    // The width has only four bits. Base 0xE0 with 3 added would be 17, which cut to a byte would
    // leave a width of 1; it becomes 0xF0 instead.
    if (width > 15) width = 15;
    return width << 4 | (base & 0x0F);
}
