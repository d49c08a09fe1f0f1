// Text layout: game text to laid-out letters of the dialogue font, the menu
// font, the mods' glyphs and the credit sheet.
#include "draw/text_layout.h"

#include <cstring>

#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/text_rtl.h"
#include "host/vn_hooks.h"
#include "render/textbox_font.h"

// Indexed by dialogue and menu font code, so the position of a character is its code: 'A' sits at
// 16 and 'a' at 48. GameLetter reads it forwards and VnText_GameCode searches it backwards, so
// reordering entries changes both. The zeros at 12 and 13 are codes without an ASCII character.
const char kGameLetters[kGameLetterCount] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '-', 0,   0,   '%', ' ', 'A', 'B', 'C', 'D',
    'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X',
    'Y', 'Z', '&', '!', '?', '"', '\'', '.', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l',
    'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', ':', ',', '/',
};

// NativeDialogue bounds its index with the count below, so the table and its count have to be
// replaced together.
const TextboxGlyphSpacing* g_TextboxGlyphWidths = g_TextboxGlyphSpacing;
uint32_t g_TextboxGlyphCount = kTextboxGlyphSpacingCount;
// While this is 1, the dialogue style draws a space 7 pixels tighter; names do not use it.
uint8_t g_TextboxKernGlyph0F;
// The menu font page chosen by the last page byte, waiting for the next byte. It lives between
// calls, so menu text has to be read in order, one item after another.
int g_TextRenderMode;

namespace {

// Passed as the available length, this means the text is bounded by its end mark and not by a byte
// count.
constexpr uint32_t kReadToEnd = 0xFFFFFFFFu;
constexpr uint8_t kEndMark = 0xFF;
constexpr uint8_t kEscape = 0xF1;
constexpr uint8_t kEscapeStretch = 0xC6;
constexpr uint8_t kEscapeGlyph = 0xC5;
// The code points from here to kSqueezeLast are commands inside a stretch, not letters. A squeeze
// code carries its width limit in the low byte: 0x10FE80 asks for 128 and 0x10FEFF for 255.
constexpr uint32_t kNewLineLetter = 0x10FE7F;
constexpr uint32_t kSqueezeFirst = 0x10FE80;
constexpr uint32_t kSqueezeLast = 0x10FEFF;
constexpr uint32_t kSqueezeBase = 0x10FE00;
constexpr int kCell = 12;
constexpr int kCellsPerRow = 21;
constexpr int kMenuFontCells = kCellsPerRow * kCellsPerRow;
// Marks a cell that has no game font code. ReadMenu tests for it to decide which width an item
// gets.
constexpr uint16_t kModCode = 0xFFFF;
constexpr int kSpaceCode = 15;
constexpr int kKernedSpace = 7;

// What a mod that answered left in a hook: a failed dispatch (nested or
// inside a registry callback, -1) ran no handler and leaves the payload as
// it was, so only a positive result counts as an answer.
bool Answered(int result) { return result > 0; }

// How many of the `want` bytes at text may be read. Reading up to the end
// mark is bounded by the mark itself, so a lookahead never runs past it.
uint32_t Have(const uint8_t* text, uint32_t avail, uint32_t want) {
    // With a real byte count the end mark is not looked for; the count alone is the limit.
    if (avail != kReadToEnd) return avail < want ? avail : want;
    uint32_t k = 0;
    while (k < want && text[k] != kEndMark) ++k;
    return k;
}

// Gives 0 both for codes outside the table and for codes in it that have no character.
uint32_t GameLetter(int code) {
    return code >= 0 && code < kGameLetterCount ? static_cast<uint8_t>(kGameLetters[code]) : 0;
}

// The dialogue font cell of font code c; false when the spacing table lacks
// the code.
bool NativeDialogue(int c, bool kern, VnTextLetter* out) {
    if (c < 0 || static_cast<uint32_t>(c) >= g_TextboxGlyphCount) return false;
    const TextboxGlyphSpacing& s = g_TextboxGlyphWidths[c];
    // The narrowing is taken from x and from the advance alike. With left 2 and right 10, a space
    // has x -2 and advance 8; narrowed by 7 it has x -9 and advance 1.
    const int k = (c == kSpaceCode && kern && g_TextboxKernGlyph0F == 1) ? kKernedSpace : 0;
    *out = VnTextLetter{};
    // Shifts the 12-pixel cell left by its blank margin, so that the visible part starts at the
    // pen.
    out->x = static_cast<int16_t>(-s.left - k);
    // Cells run 21 to a row: code 25 is column 4 of row 1, so u is 48 and v is 12.
    out->u = static_cast<uint8_t>(kCell * (c % kCellsPerRow));
    out->v = static_cast<uint8_t>(kCell * (c / kCellsPerRow));
    out->w = out->h = kCell;
    out->advance = static_cast<int16_t>(s.right - s.left - k);
    out->code = static_cast<uint16_t>(c);
    out->letter = GameLetter(c);
    return true;
}

// The menu font cell of glyph code g (pending page * 256 + byte); returns the
// item width, which is measured with the metrics of g itself (less the 19
// codes the page numbering skips), not the wrapped font index.
int NativeMenu(int g, VnTextLetter* out) {
    *out = VnTextLetter{};
    if (g == 256) {
        // The first paged code is a sprite of the glyph table.
        out->page = 15;
        out->u = 119;
        out->advance = kCell;
        out->code = kModCode;
    } else {
        // Page 1 byte 1 (g 257) becomes cell 238, and indices from 441 wrap to the start of the
        // font: g 522 gives 503, then cell 62, in row 2 and column 20.
        const int f = (g < 257 ? g : g - 19) % kMenuFontCells;
        const uint8_t m = Draw_LookupGlyphMetrics(f);
        // A metrics byte of 0x72 means 7 pixels wide, starting 2 pixels into the cell.
        const int width = m >> 4, inset = m & 15;
        // Digits and the space sit one pixel further right, and since x is part of the advance
        // below they also take one pixel more.
        out->x = (f < 10 || f == kSpaceCode) ? 1 : 0;
        out->y = 1;
        // The texture window starts at the inset and is as wide as the glyph, so the blank columns
        // of the cell are neither drawn nor counted.
        out->u = static_cast<uint8_t>(inset + kCell * (f % kCellsPerRow));
        out->v = static_cast<uint8_t>(kCell * (f / kCellsPerRow));
        out->w = static_cast<uint8_t>(width);
        out->h = kCell;
        out->nibble = static_cast<uint8_t>(inset);
        out->advance = static_cast<int16_t>(out->x + width + 1);
        out->code = static_cast<uint16_t>(f);
        out->letter = GameLetter(f);
    }
    // For g below 256 this equals the advance. For g 522 the cell drawn is 62, but the width comes
    // from metrics entry 503, so callers that measure need this result and not out->advance.
    return out->x + (Draw_LookupGlyphMetrics(g < 256 ? g : g - 19) >> 4) + 1;
}

// Leaves the letter at 0; both callers fill it in afterwards. A width of 0 from the mod means a
// full 12-pixel cell.
void ModGlyph(VnTextStyle style, const VnHookTextLetter& p, VnTextLetter* out) {
    *out = VnTextLetter{};
    out->y = style == VN_TEXT_MENU ? 1 : 0;
    out->u = p.u;
    out->v = p.v;
    out->w = p.w ? p.w : kCell;
    out->h = kCell;
    out->advance = static_cast<int16_t>(p.advance);
    out->code = kModCode;
}

// kUnanswered lets the caller choose its own fallback. kFailed means a mod did answer, but with a
// dialogue code the spacing table lacks; the menu style never gives it.
enum class Paged { kUnanswered, kLetter, kFailed };

// A paged letter: offered to the mods; a mod may give its own glyph or a
// game font code.
Paged PagedLetter(VnTextStyle style, uint32_t paged, int draw, VnTextLetter* out, int* menu_width) {
    VnHookTextLetter p{};
    p.style = static_cast<uint32_t>(style);
    p.paged = paged;
    p.draw = draw;
    // Set before the dispatch so that a mod which answers without naming a font code is taken to
    // supply its own glyph.
    p.code = -1;
    if (!Answered(vn_hook_dispatch(VN_HOOK_TEXT_LETTER, &p))) return Paged::kUnanswered;
    if (p.code < 0) {
        ModGlyph(style, p, out);
    } else if (style == VN_TEXT_MENU) {
        // menu_width is written in this branch alone; with a mod's own glyph the caller's value
        // stays as it was.
        const int width = NativeMenu(p.code, out);
        if (menu_width) *menu_width = width;
    } else if (!NativeDialogue(p.code, false, out)) {
        return Paged::kFailed;
    }
    // Replaces the character that the font code implied, since the mod knows what the paged letter
    // stands for.
    out->letter = p.letter;
    return Paged::kLetter;
}

// Sets the width to the advance; ReadMenu overwrites the width afterwards where the two can
// differ.
void OneLetter(VnTextItem* item, const VnTextLetter& l, uint32_t bytes) {
    item->letter[0] = l;
    item->count = 1;
    item->advance = item->width = l.advance;
    item->bytes = bytes;
}

// The length test comes first, so the three bytes after the escape are not read when the text ends
// early. Operands of 240 and above are refused, and the bytes are then read as ordinary text.
bool IsEscape(const uint8_t* text, uint32_t avail, uint8_t kind) {
    return Have(text, avail, 4) == 4 && text[0] == kEscape && text[1] == kind && text[2] < 240 && text[3] < 240;
}

// Two digits in base 240: the bytes 1 and 5 give id 245, and the highest id is 57599.
uint32_t StretchId(const uint8_t* text) { return text[2] * 240u + text[3]; }

// Asks the mods for a stretch's letters; false when none answered with any.
bool AskStretch(const uint8_t* text, const uint32_t** letters, uint32_t* count) {
    VnHookTextStretch p{};
    p.id = StretchId(text);
    if (!Answered(vn_hook_dispatch(VN_HOOK_TEXT_STRETCH, &p)) || !p.letters || p.count == 0) return false;
    *letters = p.letters;
    *count = p.count;
    return true;
}

// Lays a whole stretch out as one item, each letter's x being relative to the item's start.
// Returns false, with the item untouched, when no mod supplies letters, so that the caller can try
// another reading.
bool ReadStretch(VnTextStyle style, const uint8_t* text, uint32_t avail, int draw, VnTextItem* item) {
    if (!IsEscape(text, avail, kEscapeStretch)) return false;
    const uint32_t* letters = nullptr;
    uint32_t count = 0;
    if (!AskStretch(text, &letters, &count)) return false;
    // The item holds a fixed number of letters; what exceeds it is dropped. The count includes
    // command code points, which take no slot.
    if (count > static_cast<uint32_t>(kVnTextItemLetters)) count = kVnTextItemLetters;
    uint8_t space[kVnTextItemLetters] = {};
    int target = 0, pen = 0, n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cp = letters[i];
        if (cp >= kSqueezeFirst && cp <= kSqueezeLast) {
            // Just the menu style squeezes. The code is skipped as a letter in either case, and
            // the last one in the stretch wins.
            if (style == VN_TEXT_MENU) target = static_cast<int>(cp - kSqueezeBase);
            continue;
        }
        if (cp == kNewLineLetter) continue;
        VnTextLetter& l = item->letter[n];
        // A letter that cannot be resolved does not advance n, so the next one reuses its slot and
        // no gap is left.
        if (!VnText_ResolveLetter(style, cp, draw, &l)) continue;
        l.x = static_cast<int16_t>(l.x + pen);
        pen += l.advance;
        // Squeeze receives these flags to tell spaces from other letters.
        space[n] = cp == 0x20;
        ++n;
    }
    if (target) pen = Squeeze(item->letter, n, space, pen, target);
    item->count = static_cast<uint32_t>(n);
    item->advance = item->width = pen;
    // The escape is consumed even if no letter came out of it, so a stretch with just a new line
    // gives an empty item of 4 bytes.
    item->bytes = 4;
    return true;
}

bool ReadPackedGlyph(VnTextStyle style, const uint8_t* text, uint32_t avail, int draw, VnTextItem* item) {
    if (!IsEscape(text, avail, kEscapeGlyph)) return false;
    VnHookTextGlyph p{};
    p.text = text;
    p.draw = draw;
    if (!Answered(vn_hook_dispatch(VN_HOOK_TEXT_GLYPH, &p))) return false;
    VnTextLetter l{};
    l.y = style == VN_TEXT_MENU ? 1 : 0;
    l.u = p.u;
    l.v = p.v;
    l.w = l.h = kCell;
    l.code = kModCode;
    l.advance = static_cast<int16_t>(p.advance);
    // A mod may claim more bytes than the text holds: it gets no more than
    // what is left before the end mark (or the bytes available).
    uint32_t bytes = p.bytes ? p.bytes : 4;
    bytes = Have(text, avail, bytes);
    OneLetter(item, l, bytes);
    return true;
}

// try_stretch is false when the caller has already asked the mods about this stretch; the packed
// glyph is tried in both cases.
bool ReadEscape(VnTextStyle style, const uint8_t* text, uint32_t avail, int draw, VnTextItem* item,
                bool try_stretch) {
    if (text[0] != kEscape) return false;
    if (try_stretch && ReadStretch(style, text, avail, draw, item)) return true;
    return ReadPackedGlyph(style, text, avail, draw, item);
}

void ReadMenu(const uint8_t* text, uint32_t avail, int draw, VnTextItem* item, bool try_stretch) {
    if (ReadEscape(VN_TEXT_MENU, text, avail, draw, item, try_stretch)) {
        // An escape also uses up a pending page; otherwise the page would apply to the byte after
        // it.
        g_TextRenderMode = 0;
        return;
    }
    const uint8_t b = text[0];
    const int page = g_TextRenderMode;
    // A page holds for one byte. It is cleared before the byte is examined, so each path below
    // leaves it at 0 unless that byte selects a new page.
    g_TextRenderMode = 0;
    item->bytes = 1;
    // A page byte draws nothing and gives an empty item of 1 byte. 252 selects page 2, and a
    // following 10 is then glyph 2 * 256 + 10 = 522.
    if (b >= 250) {
        g_TextRenderMode = b - 250;
        return;
    }
    const int g = page * 256 + b;
    VnTextLetter l{};
    int width = 0;
    // Glyph 256, page 1 byte 0, is not offered to the mods; NativeMenu has a sprite for it.
    if (g > 256) {
        const Paged r = PagedLetter(VN_TEXT_MENU, static_cast<uint32_t>(g), draw, &l, &width);
        if (r == Paged::kLetter) {
            OneLetter(item, l, 1);
            // A mod's own glyph keeps its advance as width. A game font code takes the width
            // measured by NativeMenu.
            if (l.code != kModCode) item->width = width;
            return;
        }
    }
    width = NativeMenu(g, &l);
    OneLetter(item, l, 1);
    item->width = width;
}

// The two-byte glyphs of the dialogue font's other pages.
void DialoguePaged(uint8_t lead, uint8_t n, VnTextLetter* l) {
    *l = VnTextLetter{};
    l->w = l->h = kCell;
    l->advance = kCell;
    l->code = kModCode;
    // The first four glyphs of lead 251 are on a page of their own, from u 64 onwards, in a row
    // given by the font texture's state.
    if (lead == 251 && n < 4) {
        l->page = 2;
        l->u = static_cast<uint8_t>(64 + kCell * n);
        l->v = static_cast<uint8_t>(g_FieldFontTextureState.pages[2].textureY & 0xFF);
        return;
    }
    int i;
    if (lead == 251) {
        // Leads 251, 252 and 253 number one continuous run of cells, which moves to the next page
        // at cell 441. n 10 is cell 247: row 11, column 16, so v is 132 and u is 192.
        i = n + 237;
        const int r = kCell * (i / kCellsPerRow);
        // Row 20 (r 240) is the last on page 0. n 204 gives cell 441 and r 252, which becomes v 0
        // on page 1.
        if (r > 240) {
            l->page = 1;
            l->v = static_cast<uint8_t>(r - 252);
        } else {
            l->page = 0;
            l->v = static_cast<uint8_t>(r);
        }
        l->u = static_cast<uint8_t>(kCell * (i % kCellsPerRow));
        return;
    }
    // Continues where lead 251 stops: its n 255 is cell 492, or 51 on page 1, so 252 starts at 52
    // and 253 at 308.
    i = n + (lead == 252 ? 52 : 308);
    l->page = 1;
    l->u = static_cast<uint8_t>(kCell * (i % kCellsPerRow));
    l->v = static_cast<uint8_t>(kCell * (i / kCellsPerRow));
}

void ReadDialogue(const uint8_t* text, uint32_t avail, int draw, VnTextItem* item, bool try_stretch) {
    if (ReadEscape(VN_TEXT_DIALOGUE, text, avail, draw, item, try_stretch)) return;
    const uint8_t b = text[0];
    VnTextLetter l{};
    // Returning with bytes still 0 tells the caller that nothing was consumed and that it must
    // handle the byte itself.
    if ((b >= 247 && b <= 250) || b == kEndMark) return;  // the textbox's own bytes
    if (b >= 251 && b <= 253) {
        // A lead byte whose second byte is not available consumes nothing, like a control byte.
        if (Have(text, avail, 2) < 2) return;
        const uint8_t n = text[1];
        if (b == 251 && n >= 4 && n <= 9) return;  // a control pair of the textbox
        DialoguePaged(b, n, &l);
        OneLetter(item, l, 2);
        return;
    }
    if (!NativeDialogue(b, true, &l)) {
        // A code without spacing yields no letter. stop tells the caller so, while bytes is 1,
        // unlike the 0 given for control bytes.
        item->stop = 1;
        item->bytes = 1;
        return;
    }
    OneLetter(item, l, 1);
}

void ReadName(const uint8_t* text, uint32_t avail, int draw, VnTextItem* item, bool try_stretch) {
    if (ReadEscape(VN_TEXT_DIALOGUE_NAME, text, avail, draw, item, try_stretch)) return;
    const uint8_t b = text[0];
    VnTextLetter l{};
    if (b >= 251 && b <= 254 && Have(text, avail, 2) == 2 && text[1] < 250) {
        // Numbered like the menu's pages: the pair 251, 5 is 1 * 256 + 5 = 261.
        const uint32_t paged = (b - 250u) * 256u + text[1];
        const Paged r = PagedLetter(VN_TEXT_DIALOGUE_NAME, paged, draw, &l, nullptr);
        // With no answer from a mod the replacement glyph stands in for the pair. A mod's answer
        // that failed is not replaced and ends in the stop below.
        if (r == Paged::kLetter || (r == Paged::kUnanswered && NativeDialogue(kGameReplacementCode, false, &l))) {
            OneLetter(item, l, 2);
            return;
        }
        item->stop = 1;
        item->bytes = 1;
        return;
    }
    // Names never narrow the space, whatever g_TextboxKernGlyph0F says.
    if (!NativeDialogue(b, false, &l)) {
        item->stop = 1;
        item->bytes = 1;
        return;
    }
    OneLetter(item, l, 1);
}

// Shared by VnText_Read and VnText_LineRead. The item's totals are cleared first but its letters
// are not, so just the first item->count letters are valid. A result of 0 means nothing was
// consumed, and a loop over text has to end or step on by itself.
uint32_t Read(VnTextStyle style, const uint8_t* text, uint32_t avail, int draw, VnTextItem* item, bool try_stretch) {
    item->bytes = item->count = 0;
    item->advance = item->width = item->stop = 0;
    if (!text || avail == 0) return 0;
    switch (style) {
        case VN_TEXT_MENU: ReadMenu(text, avail, draw, item, try_stretch); break;
        case VN_TEXT_DIALOGUE: ReadDialogue(text, avail, draw, item, try_stretch); break;
        case VN_TEXT_DIALOGUE_NAME: ReadName(text, avail, draw, item, try_stretch); break;
        default: break;
    }
    return item->bytes;
}

// Stores a code point without a cell and sets again to 1, whereas VnText_LineAdd stores a finished
// cell and sets it to 0. Letters beyond the line's capacity are dropped.
void LineAddCodePoint(VnTextLine* line, VnTextStyle style, uint32_t cp, uint32_t tag) {
    if (line->count >= static_cast<uint32_t>(kVnTextLineLetters)) return;
    const uint32_t i = line->count++;
    line->letter[i] = VnTextLetter{};
    line->letter[i].letter = cp;
    line->tag[i] = tag;
    line->uni[i] = cp;
    line->style[i] = static_cast<uint8_t>(style);
    line->again[i] = 1;
}

// The paged code at text in line mode, 0 when there is none; `bytes` is what
// it takes.
uint32_t LinePagedCode(VnTextStyle style, const uint8_t* text, uint32_t avail, uint32_t* bytes) {
    const uint8_t b = text[0];
    // Must accept the same pairs as ReadName, or a line would split text differently from single
    // items.
    if (style == VN_TEXT_DIALOGUE_NAME && b >= 251 && b <= 254 && Have(text, avail, 2) == 2 && text[1] < 250) {
        *bytes = 2;
        return (b - 250u) * 256u + text[1];
    }
    // Looks at the pending page without clearing it, because VnText_LineRead may still fall back
    // to Read, which needs it.
    if (style == VN_TEXT_MENU && g_TextRenderMode != 0 && b < 250) {
        const uint32_t g = static_cast<uint32_t>(g_TextRenderMode) * 256u + b;
        // Glyph 256 is left out here as in ReadMenu, so that it is drawn as the built-in sprite.
        if (g > 256) {
            *bytes = 1;
            return g;
        }
    }
    return 0;
}

// One buffer shared by the right-to-left measurements in VnText_MeasureMenu; each one overwrites
// the last, so they cannot overlap.
VnTextLine s_MeasureLine;

}  // namespace

// Reads one item at text and returns the bytes it took. It keeps reading order; text that must be
// joined or reordered goes through VnText_LineRead.
uint32_t VnText_Read(VnTextStyle style, const uint8_t* text, uint32_t avail, int draw, VnTextItem* item) {
    return Read(style, text, avail, draw, item, true);
}

int VnText_RightToLeft() {
    VnHookTextScript p{};
    // This value asks for the text direction instead of the letter of a font code, the other use
    // of the same hook. Without an answer the text is left to right.
    p.code = 0xFFFFFFFFu;
    if (!Answered(vn_hook_dispatch(VN_HOOK_TEXT_SCRIPT, &p))) return 0;
    return p.rtl ? 1 : 0;
}

// Must come before the first letter is added, since the adders append at count. narrow 256 lies
// just above the 128 to 255 a squeeze code can set.
void VnText_LineStart(VnTextLine* line) {
    line->count = 0;
    line->width = 0;
    line->narrow = 256;
}

void VnText_LineAdd(VnTextLine* line, VnTextStyle style, const VnTextLetter* letter, uint32_t tag) {
    if (line->count >= static_cast<uint32_t>(kVnTextLineLetters)) return;
    const uint32_t i = line->count++;
    line->letter[i] = *letter;
    line->tag[i] = tag;
    line->uni[i] = letter->letter;
    line->style[i] = static_cast<uint8_t>(style);
    line->again[i] = 0;
}

// Collects one item into the line, trying a stretch, then a paged letter, then the ordinary
// reading. On the first two paths item is not written, so callers should rely on the returned byte
// count.
uint32_t VnText_LineRead(VnTextLine* line, VnTextStyle style, const uint8_t* text, uint32_t avail, uint32_t tag,
                         VnTextItem* item) {
    if (!text || avail == 0) return 0;
    // A stretch goes in as code points: the finishing joins and orders them
    // before their cells are chosen.
    const uint32_t* letters = nullptr;
    uint32_t count = 0;
    const bool stretch = IsEscape(text, avail, kEscapeStretch);
    if (stretch && AskStretch(text, &letters, &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t cp = letters[i];
            if (cp >= kSqueezeFirst && cp <= kSqueezeLast) {
                // The limit is stored for the whole line, since the width is not known until the
                // line is finished.
                if (style == VN_TEXT_MENU) line->narrow = static_cast<int>(cp - kSqueezeBase);
                continue;
            }
            if (cp == kNewLineLetter) continue;
            LineAddCodePoint(line, style, cp, tag);
        }
        // Read is bypassed here, so the pending page has to be cleared by hand, as ReadMenu does
        // after an escape.
        if (style == VN_TEXT_MENU) g_TextRenderMode = 0;
        return 4;
    }
    uint32_t paged_bytes = 0;
    const uint32_t paged = LinePagedCode(style, text, avail, &paged_bytes);
    if (paged) {
        VnHookTextLetter p{};
        p.style = static_cast<uint32_t>(style);
        p.paged = paged;
        p.draw = 0;
        p.code = -1;
        // An answer without a letter cannot be joined or ordered, so it is ignored here and Read
        // below asks again for the finished glyph.
        if (Answered(vn_hook_dispatch(VN_HOOK_TEXT_LETTER, &p)) && p.letter != 0) {
            LineAddCodePoint(line, style, p.letter, tag);
            if (style == VN_TEXT_MENU) g_TextRenderMode = 0;
            return paged_bytes;
        }
    }
    // The stretch was asked above already; a mod that did not answer it is
    // not asked twice for the same bytes.
    const uint32_t bytes = Read(style, text, avail, 1, item, !stretch);
    if (item->count == 0 || item->stop) return bytes;
    for (uint32_t i = 0; i < item->count; ++i) {
        VnTextLetter l = item->letter[i];
        // Codes 0 to 76 have their entry in kGameLetters, so the question is asked from 77 on.
        if (l.letter == 0 && l.code >= 77 && l.code <= 240) {
            // Letters of the font's own extra codes: a mod may say which code
            // point they stand for, so that they join and order.
            VnHookTextScript p{};
            p.code = l.code;
            if (Answered(vn_hook_dispatch(VN_HOOK_TEXT_SCRIPT, &p))) l.letter = p.letter;
        }
        VnText_LineAdd(line, style, &l, tag);
    }
    return bytes;
}

// Gives the 4 bytes of a stretch that is exactly one new-line letter, else 0. VnText_LineRead
// skips that letter silently, so a caller that breaks lines has to ask here first.
uint32_t VnText_LineBreakAt(const uint8_t* text, uint32_t avail) {
    if (!text || !IsEscape(text, avail, kEscapeStretch)) return 0;
    const uint32_t* letters = nullptr;
    uint32_t count = 0;
    if (!AskStretch(text, &letters, &count)) return 0;
    return count == 1 && letters[0] == kNewLineLetter ? 4 : 0;
}

// Tries a mod, then the game font for ASCII, then the replacement glyph. The fallbacks leave
// out->letter as the character of the glyph drawn, not the one requested. Returns 0 when even the
// replacement has no dialogue spacing.
int VnText_ResolveLetter(VnTextStyle style, uint32_t letter, int draw, VnTextLetter* out) {
    const bool in_ascii = letter >= 1 && letter <= 126;
    VnHookTextLetter p{};
    p.style = static_cast<uint32_t>(style);
    p.letter = letter;
    p.draw = draw;
    p.code = -1;
    if (Answered(vn_hook_dispatch(VN_HOOK_TEXT_LETTER, &p))) {
        bool found = true;
        if (p.code < 0) {
            ModGlyph(style, p, out);
        } else if (style == VN_TEXT_MENU) {
            NativeMenu(p.code, out);
        } else {
            found = NativeDialogue(p.code, style == VN_TEXT_DIALOGUE, out);
        }
        if (found) {
            out->letter = letter;
            return 1;
        }
        // A mod named a dialogue code without spacing. ASCII can still be drawn by the game's own
        // code below; other letters have just the replacement.
        if (!in_ascii) return NativeDialogue(kGameReplacementCode, false, out) ? 1 : 0;
    }
    // 'A' (65) becomes font code 16; an ASCII character the font lacks gives -1.
    const int code = in_ascii ? VnText_GameCode(static_cast<int>(letter)) : -1;
    if (style == VN_TEXT_MENU) {
        NativeMenu(code >= 0 ? code : kGameReplacementCode, out);
        return 1;
    }
    if (code >= 0 && NativeDialogue(code, style == VN_TEXT_DIALOGUE, out)) return 1;
    return NativeDialogue(kGameReplacementCode, false, out) ? 1 : 0;
}

int VnText_MeasureMenu(const uint8_t* text) {
    if (!text) return 0;
    VnTextItem item;
    // Right-to-left text is measured as a finished line, because joining letters can change their
    // widths.
    if (VnText_RightToLeft()) {
        VnText_LineStart(&s_MeasureLine);
        for (const uint8_t* p = text; *p != kEndMark;) {
            const uint32_t n = VnText_LineRead(&s_MeasureLine, VN_TEXT_MENU, p, kReadToEnd, 0, &item);
            // An item of 0 bytes would repeat this loop for ever.
            if (n == 0) break;
            p += n;
        }
        return VnText_LineFinish(&s_MeasureLine, 0);
    }
    int width = 0;
    for (const uint8_t* p = text; *p != kEndMark;) {
        const uint32_t n = VnText_Read(VN_TEXT_MENU, p, kReadToEnd, 0, &item);
        if (n == 0) break;
        // Adds the width and not the advance, as the two differ for some paged glyphs.
        width += item.width;
        p += n;
    }
    return width;
}

// Returns the character, or 0 outside 0 to 9: digit 7 gives u 84 and returns 55.
int VnText_DialogueDigit(int digit, VnTextLetter* out) {
    *out = VnTextLetter{};
    out->u = static_cast<uint8_t>(kCell * digit);
    out->w = out->h = kCell;
    out->advance = kCell;
    out->code = kModCode;
    out->letter = digit >= 0 && digit < 10 ? static_cast<uint32_t>('0' + digit) : 0;
    return static_cast<int>(out->letter);
}

void VnText_MenuDigit(int digit, VnTextLetter* out) {
    *out = VnTextLetter{};
    if (digit >= 0) {
        // Just the last decimal digit counts: 27 draws a 7, whose cell is 35 pixels right of the
        // digit font's base.
        const int d = digit % 10;
        out->u = static_cast<uint8_t>(g_DrawDigitFontBaseTexU + 5 * d);
        out->v = static_cast<uint8_t>(g_DrawDigitFontBaseTexV);
        out->letter = static_cast<uint32_t>('0' + d);
    } else {
        // A negative value selects one fixed cell and keeps letter at 0.
        out->u = 88;
        out->v = 164;
    }
    out->w = 5;
    out->h = 7;
    out->page = 14;
    out->code = kModCode;
}

uint32_t VnText_LetterBytes(const uint8_t* text) {
    if (!text || text[0] == kEndMark) return 0;
    // Reading text[1] stays inside the text, since text[0] is not the end mark and the mark must
    // still follow. A lead byte directly before the mark counts as 1 byte, so a walk lands on the
    // mark.
    return text[0] >= 251 && text[0] <= 254 && text[1] < 250 ? 2 : 1;
}

// n counts from 0. Gives null when the text has n letters or fewer, and never a pointer to the end
// mark.
const uint8_t* VnText_NthLetter(const uint8_t* text, uint32_t n) {
    if (!text) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t b = VnText_LetterBytes(text);
        if (b == 0) return nullptr;
        text += b;
    }
    return *text == kEndMark ? nullptr : text;
}

int VnText_GameCode(int c) {
    // 0 must be refused, as the search would find the empty entry at code 12.
    if (c < 1 || c > 126) return -1;
    const void* at = std::memchr(kGameLetters, c, sizeof kGameLetters);
    return at ? static_cast<int>(static_cast<const char*>(at) - kGameLetters) : -1;
}

namespace {

// The order matters: a mark's position is added to the base cell in VnText_CreditCell, so '!' (1)
// is cell 93 in style 0 and 27 in the others.
constexpr char kCreditMarks[] = "~!@#&()-',./?:";

int CreditMark(int c) {
    // strchr also matches the terminating zero, which would make 0 look like a mark.
    if (c <= 0) return -1;
    const char* at = std::strchr(kCreditMarks, c);
    return at ? static_cast<int>(at - kCreditMarks) : -1;
}

}  // namespace

uint32_t VnText_CreditCell(uint32_t style, int c) {
    const int mark = CreditMark(c);
    if (style == 0) {
        if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 25);
        if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 31);
        if (c >= '0' && c <= '9') return static_cast<uint32_t>(c + 58);
        return mark >= 0 ? static_cast<uint32_t>(92 + mark) : 91;
    }
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 32);
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 65);
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c + 58);
    return mark >= 0 ? static_cast<uint32_t>(26 + mark) : 25;
}

uint32_t VnText_CreditWidth(uint32_t style, int c) {
    if (style > 3) return 0;
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    if (upper || lower) {
        if (style == 3) return 0;
        // Style 0 has separate width columns for capitals and small letters; styles 1 and 2 use
        // one column for both.
        const int column = style == 0 ? (upper ? 0 : 1) : static_cast<int>(style);
        return g_TextCreditLetterWidths[(upper ? c - 'A' : c - 'a')][column];
    }
    if (style == 2) {
        switch (c) {
            case '!': case '\'': case '.': case ':': return 3;
            case '(': case ')': case ',': case '-': case '/': return 4;
            case '?': return 6;
            case '#': return 7;
            case '@': return 9;
            case '&': return 11;
            default: return 8;
        }
    }
    // Styles 0, 1 and 3 share these widths. A space falls to the default, so it is 6 pixels here
    // and 8 in style 2.
    switch (c) {
        case '!': case '.': case ':': return 2;
        case '\'': case ',': return 3;
        case '(': case ')': case '-': case '/': case '?': return 4;
        case '&': case '@': return 9;
        default: return 6;
    }
}

// Handles one character and returns 1 when it filled a letter, or 0 when it moved the pen or met
// the end. It does not advance text, so the caller steps through the string.
int VnText_ReadCredit(VnTextCreditPen* pen, const char* text, VnTextLetter* out) {
    const int c = static_cast<unsigned char>(text[0]);
    switch (c) {
        case 0: return 0;
        case ' ': pen->x += VnText_CreditWidth(pen->style, ' '); return 0;
        case '\t': pen->x += 14 * VnText_CreditWidth(pen->style, ' '); return 0;
        case '\\': {
            if (text[1] == 0) {
                pen->x = 160;
                return 0;
            }
            // A leading backslash centres the rest of the string on a 320-pixel screen: a sum of
            // 100 puts the pen at 110.
            uint32_t sum = 0;
            for (const char* p = text + 1; *p; ++p) sum += VnText_CreditWidth(pen->style, static_cast<unsigned char>(*p));
            pen->x = (320u - sum) >> 1;
            return 0;
        }
        default: break;
    }
    const uint32_t cell = VnText_CreditCell(pen->style, c);
    const uint32_t advance = VnText_CreditWidth(pen->style, c);
    *out = VnTextLetter{};
    out->x = static_cast<int16_t>(pen->x);
    // The cast keeps the low 8 bits, which selects the column of 16: cell 40 gives 640, so u is
    // 128 (column 8), and v is 32.
    out->u = static_cast<uint8_t>(cell * 16);
    out->v = static_cast<uint8_t>(16 * (cell / 16));
    out->w = out->h = 16;
    out->page = 13;
    out->advance = static_cast<int16_t>(advance);
    out->code = static_cast<uint16_t>(c);
    out->letter = static_cast<uint32_t>(c);
    pen->x += advance;
    return 1;
}
