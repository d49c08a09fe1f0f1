// The 2D print layer of the menus, status screens and battle display: one text
// cursor with a small stack, a print colour with a dimmed variant, and printers
// for glyph sprites, menu letters, small digits, numbers, play times, the stat
// gauge and game-text strings. Every printer builds console packets in the
// frame's 2D packet arena and links them at the head of one ordering-table
// entry, so the packet built last is drawn first.
#pragma once

#include <cstdint>

#include "draw/text_types.h"
#include "libgpu/libgpu.h"

// The console primitive layouts the print layer builds.
using RenderNativeTag = P_TAG;
using RenderSpritePacket = SPRT;            // 32 bytes, 4 words, code 0x64
using RenderTexturedQuad = POLY_FT4;        // 56 bytes, 9 words, code 0x2C
using RenderDrawModePacket = DR_TPAGE;      // 24 bytes, one draw-mode word
static_assert(sizeof(RenderSpritePacket) == 32);
static_assert(sizeof(RenderTexturedQuad) == 56);
static_assert(sizeof(RenderDrawModePacket) == 24);

// Size of one frame's 2D packet arena; a packet is built only when it ends
// strictly below the arena's end.
inline constexpr int32_t kDrawPacketArenaBytes = 16384;
// Entries of the cursor stack.
inline constexpr int32_t kTextCursorStackEntries = 8;

// ---- Print state ----
extern int32_t g_TextCursorX;  // cursor in screen pixels
extern int32_t g_TextCursorY;
extern int32_t g_TextCursorStackBottom[2 * kTextCursorStackEntries];  // (x, y) pairs
extern int32_t* g_TextCursorStackPtr;  // next free pair; == bottom when empty
extern uint32_t g_DrawPrimColor;       // primitive colour word 0xBBGGRR
extern uint32_t g_DrawColorShaded;     // dimmed print colour
extern int32_t g_DrawTextDimmed;       // non-zero: packets take the dimmed colour
extern int32_t g_DrawTextBoxWidth;     // width for Draw_PrintCenteredText
extern int32_t g_DrawDigitFontTpageClut;  // CLUT word of the small digit font
extern int32_t g_DrawDigitFontBaseTexU;   // texture place of digit 0
extern int32_t g_DrawDigitFontBaseTexV;
extern uint8_t* g_DrawPacketArenaBase;  // the frame's 16384-byte 2D packet arena
extern uint8_t* g_DrawPacketCursor;     // its next free byte
extern OT_TYPE* g_DrawOrderingTableEntry;  // entry every 2D packet is linked into
extern VnTextLine s_DrawLine;              // line collected for right-to-left text
extern int32_t g_DrawGlyphAdvance;         // stored by Draw_SetGlyphAdvance, read by nothing

// Puts the print state back to its start: cursor (0, 0), empty stack, colour
// 0x808080, digit font variant 0 (called by the frame code's buffer set-up).
void Draw_ResetPrintState();

// ---- Cursor and colour ----
void Draw_SetCursor(int32_t x, int32_t y);     // cursor = (x, y)
void Draw_OffsetCursor(int32_t x, int32_t y);  // cursor += (x, y)
void Draw_StatePush();                         // saves the cursor; a full stack saves nothing
void Draw_StatePop();                          // restores and drops the top; empty: no change
void Draw_SetColor(uint32_t value);            // colour = value, dimmed = (value >> 1) & 0x7F7F7F
void Draw_SetStatCompareColor(int32_t a, int32_t b);  // colour by a compared with b
void Draw_SetTextDimmed(int32_t value);        // g_DrawTextDimmed = value
void Draw_SetFontVariant(int32_t variant);     // digit font variant 0 (0) or 1 (other)
int32_t Draw_GetBaseY();                       // saved vertical screen offset, 0 to 15
void Draw_SetBaseOffsetPosition(int32_t x, int32_t y);  // Draw_SetBaseY(saved + y); x unused

// ---- Sprites and letters (at the cursor) ----
// Glyph `index` as a sprite plus a page-7 draw-mode packet; returns the
// draw-mode packet, null when the arena is full.
RenderDrawModePacket* Draw_AllocSprite(int32_t index);
// Glyph `index` as a textured quad on page 7; mode 2 samples it turned half a turn.
void Draw_EmitGlyph(int32_t index, int32_t mode);
// One small-font cell: digit mod 10, blank cell for a negative digit.
void Draw_EmitDigitSprite(int32_t digit);
// One laid-out letter at the cursor; 0 when it could not be drawn.
int32_t Draw_EmitLetter(const VnTextLetter* letter);
// The letters of one item, then the cursor moves by its advance, which is
// returned; 0 at the first letter that could not be drawn.
int32_t Draw_EmitTextItem(const VnTextItem* item);
// The single byte `code` read as menu text and emitted; 0 when no letter came.
int32_t Draw_AllocTexturedQuad(int32_t code);
// One item of menu text at `text` emitted; returns the bytes consumed (>= 1).
int32_t Draw_TextItem(const uint8_t* text);

// ---- Numbers ----
void Draw_PrintNumberWidth2(int32_t value);  // N menu-font cells, right-aligned,
void Draw_PrintNumberWidth3(int32_t value);  // then N more pixels right
void Draw_PrintNumberWidth4(int32_t value);
void Draw_PrintNumberWidth5(int32_t value);
void Draw_PrintNumberWidth6(int32_t value);
void Draw_PrintNumberWidth2Unk(int32_t value);     // 2 small-font cells
void Draw_PrintNumberWidth3Unk(int32_t value);     // 3 small-font cells
void Draw_PrintNumberWidth4Unk(int32_t value);     // 4 small-font cells
void Draw_PrintSignedNumberWidth3(int32_t value);  // sign and 2 digits
void Draw_PrintSignedNumberWidth4(int32_t value);  // sign and 3 digits
void Draw_PrintTimeValue(int32_t seconds, int32_t flag);  // play time HH:MM:SS
void Draw_AllocTexturedRectAlt(int32_t value, int32_t width);  // the stat gauge, width 0-48

// ---- Texts (the cursor is restored unless said) ----
int32_t Draw_PrintRawText(const uint8_t* text);  // 0 for a null text, else 1
int32_t Draw_PrintTextById(int32_t id);          // system text `id`; 0 when absent
void Draw_PrintCenteredTextInWidth(const uint8_t* text, int32_t width);
void Draw_PrintCenteredText(const uint8_t* text);  // width g_DrawTextBoxWidth
int32_t Draw_MeasureTextWidth(const uint8_t* text);  // pixel width of menu text
void Draw_TextToEnd(const uint8_t* text);  // prints to 0xFF; the cursor ends after it

// ---- Operations no part of the game calls ----
void Draw_SetGlyphAdvance(int32_t value);
// Draw-area packet for the full 320 x 224 screen of the current buffer; null
// when the arena is full.
DR_AREA* Draw_AllocPrimRect();
// The same for a rectangle of the screen (cut to it; a rectangle wholly off
// the screen gives an area that holds no pixel).
DR_AREA* Draw_AllocPrimRectFull(int32_t x, int32_t y, int32_t width, int32_t height);
// Menu text in lines of at most `width` pixels, 14 px apart; returns the cursor y.
int32_t Draw_PrintTextWrapped(const uint8_t* text, int32_t width);
