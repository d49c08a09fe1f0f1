// Dialogue textboxes: up to four boxes open by page of the scene's message
// block; every frame each is drawn again in full up to where its message
// waits (new lines, waits, pauses, colours, the player's name, numbers,
// choices, right-to-left lines).
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/text_types.h"
#include "draw/window.h"  // RenderModeTilePacket: the backdrop, a draw mode merged with a tile
#include "libgpu/libgpu.h"

// ---- One dialogue box ----
union TextboxControl {
    int32_t flags;
    struct {
        uint8_t delay;    // frames of the timed pause last passed
        uint8_t elapsed;  // frames waited so far at the current timed pause
        uint16_t bits;    // bits 16-31 of flags
    } parts;
};
static_assert(sizeof(TextboxControl) == 4);

// Bits of TextboxControl::flags.
inline constexpr int32_t kTextboxPauseShift = 16;          // 16-19: the pause the box waits at
inline constexpr int32_t kTextboxPauseMask = 0xF << 16;
inline constexpr int32_t kTextboxHighlighted = 1 << 20;    // a style-3 box
inline constexpr int32_t kTextboxChoice = 1 << 21;         // a choice list is on the page
inline constexpr int32_t kTextboxChoiceShift = 22;         // 22-24: its option count
inline constexpr int32_t kTextboxChoiceMask = 0x7 << 22;
inline constexpr int32_t kTextboxKeepOpen = 1 << 25;       // the end never closes the box

struct TextboxNumber {
    uint8_t digits[5];  // least significant first
    int8_t count;
};
static_assert(sizeof(TextboxNumber) == 6);

// The mods read and write these records directly, so the layout is fixed:
// state 0, message 8, style 16, background 17, control 20, page_id 24,
// x 26, y 28, width 30, height 32, numbers 34 (6 bytes each), 64 in all.
struct TextboxEntry {
    uint8_t state;     // 0 free, 1 opened (not yet drawn), 2 shown
    uint8_t* message;  // reading position; replaced by the page lookup in state 1
    uint8_t style;     // 0 bottom, 1 boxed, 2 rectangle, 3 bottom highlighted
    uint8_t background;  // style 0: the dark backdrop is drawn under it
    TextboxControl control;
    int16_t page_id;  // -1 after a scene reset
    uint16_t x, y, width, height;  // the rectangle of styles 1 and 2
    TextboxNumber numbers[5];
};
static_assert(offsetof(TextboxEntry, message) == 8);
static_assert(offsetof(TextboxEntry, style) == 16);
static_assert(offsetof(TextboxEntry, control) == 20);
static_assert(offsetof(TextboxEntry, page_id) == 24);
static_assert(offsetof(TextboxEntry, x) == 26);
static_assert(offsetof(TextboxEntry, numbers) == 34);
static_assert(sizeof(TextboxEntry) == 64);

inline constexpr int kTextboxEntries = 4;
extern TextboxEntry g_TextboxEntries[kTextboxEntries];

struct TextboxRect {
    int16_t x, y, width, height;
};

// The pen handed to the letter emitters.
struct TextboxPoint {
    uint16_t x, y;
};

// One letter or cursor sprite: a texture-page draw-mode part merged with the
// sprite, 56 bytes.
struct TextboxGlyphPacket {
    DR_TPAGE page;
    SPRT sprite;
};
static_assert(sizeof(TextboxGlyphPacket) == 56);

// Letter packets come from the active draw slot's load buffer: at most this
// many a frame (its first 18424 bytes).
inline constexpr int kTextboxLetterPackets = 329;
inline constexpr uint32_t kTextboxPacketBytes = kTextboxLetterPackets * sizeof(TextboxGlyphPacket);

// The scene's message block and its length in bytes (0: unknown; then no
// page is found in it and only a hook's text can be shown).
extern uint8_t* g_TextboxMessageSource;
extern uint32_t g_TextboxMessageBytes;
extern TextboxRect g_TextboxPendingRect;   // the rectangle the next boxed box takes
extern uint8_t g_DialogueChoiceCursor;     // choice row, shared by all boxes
extern int8_t g_MenuEquipSlotIndex;        // confirmed choice, -1 until one is confirmed
extern uint8_t g_TextboxHighlightColorR, g_TextboxHighlightColorG, g_TextboxHighlightColorB;
extern uint8_t g_TextboxGlyphColorR, g_TextboxGlyphColorG, g_TextboxGlyphColorB;
extern uint8_t g_PlayerMovementEnabled;  // style-0 boxes opened get the backdrop
extern uint8_t g_ScriptCollisionFlag;    // the backdrop is drawn every frame
extern uint8_t g_TextboxDrawnThisFrame;  // 1 when any box was open this frame
extern VnTextLine s_TextboxLine;         // the right-to-left line being collected
extern TextboxGlyphPacket g_TextboxChoiceCursor[2];      // per draw slot
extern RenderModeTilePacket g_TextboxFogTilePackets[2];  // per draw slot

// Scene reset: closes every box, forgets pages, takes the message block and
// its byte length, builds the cursor and backdrop packets of both draw slots.
void Render_SetupFogLayer(const uint8_t* source, uint32_t bytes);
// Opens a box on `page` in `style`; `numbers` (may be null) are up to five
// values ended by -1. Nothing happens when all four boxes are open.
void Render_SetupColorTable(int32_t page, int32_t style, const int16_t* numbers);
void Draw_CloseTextboxPage(int32_t page);
// The state of the first entry showing `page`, open or not; 0 when none.
int Draw_GetTextboxPageState(int32_t page);
// Every box closed and its keep-open bit cleared.
void Draw_ResetTextboxes();
void Menu_SetTextCursorRect(int16_t x, int16_t y, int16_t w, int16_t h);
void Menu_SetHighlightColor(int32_t any, int32_t r, int32_t g, int32_t b);
// Stores the highlight colour (r, g, b2); a, b and c have no effect.
void Draw_SetLightingParams(int32_t a, int32_t b, int32_t c, int32_t r, int32_t g, int32_t b2);
int32_t Menu_GetEquipSlotIndex();  // confirmed choice, -1 while open
// Stores the dialogue font's narrow-space switch (draw/text_layout_switch.cpp).
void Menu_SetEquipSlotIndex(int32_t value);
void Script_SetCollisionFlag(int32_t on);
// Draws every open box for this frame and advances their states.
void Menu_DrawTextboxEntries();

// One letter sprite into *next (advanced by one packet), linked into
// `ordering`; -1 when the packet would pass `limit`, else 0.
int32_t Textbox_EmitLetter(const VnTextLetter* letter, int32_t x, int32_t y, uint32_t rgb, uint8_t** next,
                           const uint8_t* limit, OT_TYPE* ordering);
// The item's letters at the pen in the current glyph colour; the pen moves on
// by the item's advance. -1 at the first letter that does not fit.
int32_t Textbox_EmitTextItem(const VnTextItem* item, uint8_t** next, const uint8_t* limit, TextboxPoint* cursor,
                             OT_TYPE* ordering);
// s_TextboxLine finished and drawn right-aligned at `right`, then emptied;
// -1 when the buffer ran out before its last letter.
int32_t Textbox_EmitLine(int32_t right, int32_t y, uint8_t** next, const uint8_t* limit, OT_TYPE* ordering);
