// Text layout: turns game text (one- and two-byte font codes, the escapes by
// which mods insert their own letters, paged letters) into laid-out letters of
// the game's fonts, and collects letters into lines for right-to-left text.
// The mods answer the text hooks for letters the game fonts lack.
//
// Game thread only: the pending menu page and the measuring line are shared
// state of the reader, so reading is not reentrant.
#pragma once

#include <cstdint>

#include "draw/text_types.h"

// The ASCII letter of each dialogue/menu font code 0 to 76 (0 where a code
// stands for no letter).
inline constexpr int kGameLetterCount = 77;
extern const char kGameLetters[kGameLetterCount];
// Font code of '?', put where a letter cannot be shown.
inline constexpr int kGameReplacementCode = 44;

// Dialogue font spacing of one font code: the cell's left trim and the pen
// advance.
struct TextboxGlyphSpacing {
    uint8_t left;
    uint8_t right;
};
static_assert(sizeof(TextboxGlyphSpacing) == 2);

inline constexpr int kTextboxGlyphSpacingCount = 78;
// The built-in dialogue font spacing (generated from tools/data).
extern const TextboxGlyphSpacing g_TextboxGlyphSpacing[kTextboxGlyphSpacingCount];
// The spacing table in use and its entry count; mods may point them at their
// own table. Font codes at or above the count have no letter.
extern const TextboxGlyphSpacing* g_TextboxGlyphWidths;
extern uint32_t g_TextboxGlyphCount;

// 1: a dialogue space read with kerning is 7 px narrower (set by the textbox
// code through Menu_SetEquipSlotIndex).
extern uint8_t g_TextboxKernGlyph0F;
// The pending page of menu text (0 none), set by a page byte and used by the
// next letter byte.
extern int g_TextRenderMode;

// Credit letter advances of 'A' to 'Z': columns 0 (style 0 upper case),
// 1 (style 0 lower case, style 1), 2 (style 2) (generated from tools/data).
extern const uint8_t g_TextCreditLetterWidths[26][3];

// Reads one item of text in `style` from at most `avail` bytes (0xFFFFFFFF:
// up to the end mark) into `item`; returns the bytes consumed (0: nothing).
uint32_t VnText_Read(VnTextStyle style, const uint8_t* text, uint32_t avail, int draw, VnTextItem* item);
// 1 when a mod says text runs right to left, else 0.
int VnText_RightToLeft();
// Empties a line: count 0, width 0, no squeeze (narrow 256).
void VnText_LineStart(VnTextLine* line);
// Adds the letters of one item to the line (right-to-left text); returns the
// bytes consumed. `item` is scratch space of the caller.
uint32_t VnText_LineRead(VnTextLine* line, VnTextStyle style, const uint8_t* text, uint32_t avail, uint32_t tag,
                         VnTextItem* item);
// Appends one laid-out letter (its code point is its `letter`); nothing when
// the line is full.
void VnText_LineAdd(VnTextLine* line, VnTextStyle style, const VnTextLetter* letter, uint32_t tag);
// 4 when a new-line escape starts at text, else 0.
uint32_t VnText_LineBreakAt(const uint8_t* text, uint32_t avail);
// The cell of a code point in `style`; 1 when found (every code point yields
// at least the replacement '?').
int VnText_ResolveLetter(VnTextStyle style, uint32_t letter, int draw, VnTextLetter* out);
// Pixel width of a menu-style string ended by 0xFF.
int VnText_MeasureMenu(const uint8_t* text);
// A 12 x 12 dialogue-font digit cell; returns its ASCII letter (0 above 9).
int VnText_DialogueDigit(int digit, VnTextLetter* out);
// A cell of the small digit font (digit modulo 10; negative: the blank cell).
void VnText_MenuDigit(int digit, VnTextLetter* out);
// Bytes of the letter at text: 0 at 0xFF, 2 for a lead byte 251-254 followed by
// a byte below 250, else 1.
uint32_t VnText_LetterBytes(const uint8_t* text);
// Letter n of the text (counted with VnText_LetterBytes), null when the text
// ends first.
const uint8_t* VnText_NthLetter(const uint8_t* text, uint32_t n);
// Font code of an ASCII character 1 to 126; -1 when the fonts lack it.
int VnText_GameCode(int c);

// Credit letters of the boot display (ASCII text ended by a zero byte, a sheet
// of 16 x 16 cells, 16 to a row), in styles 0 to 3.
// The sheet cell of a character.
uint32_t VnText_CreditCell(uint32_t style, int c);
// The pen advance of a character; 0 for a style above 3.
uint32_t VnText_CreditWidth(uint32_t style, int c);
// Reads the character at text: spaces, tabs and backslashes move the pen only
// (returns 0); any other character gives one letter at the pen (returns 1).
int VnText_ReadCredit(VnTextCreditPen* pen, const char* text, VnTextLetter* out);
