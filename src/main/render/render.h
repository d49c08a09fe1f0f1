// The background, camera, screen-tint, dialogue and widescreen services the
// field engine calls at room start and every frame.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"
#include "render/widescreen.h"

extern uint8_t g_TextboxDrawnThisFrame;

int Render_PrepareFrame();
void Render_SetupFogLayer(void* source);
int Render_Update();
int Render_BeginSceneLoad();
void Render_Noop();
void Menu_SetEquipSlotIndex(int32_t value);
void Render_SetGteScreenOffset();
void Render_ResetGteScreenOffset();
void CdRom_InitScreenState();
void Render_SetCDDCSlot();
// Screen tint fades: to (r, g, b) with semi-transparency mode `blend` (0-3;
// above 3 additive), to black, and from the tint's colour to none (then off).
void CdRom_SetScreenPos(int32_t frames, int32_t r, int32_t g, int32_t b, int32_t blend);
void CdRom_SetSeekPos(int32_t frames);
void Render_SetFadeColour(int32_t frames);
void Menu_DrawTextboxEntries();

// Dialogue boxes.
extern uint8_t g_PlayerMovementEnabled;  // style-0 boxes get the dark backdrop
extern uint8_t g_ScriptCollisionFlag;    // the backdrop is drawn once
// Opens a dialogue box for a text page; `numbers` ends in -1 (null for none).
void Render_SetupColorTable(int32_t page_id, int32_t style, const int32_t* numbers);
void Draw_CloseTextboxPage(int32_t page_id);
int Draw_GetTextboxPageState(int32_t page_id);  // 0 when none is open
void Menu_SetTextCursorRect(int16_t x, int16_t y, int16_t w, int16_t h);
int32_t Menu_GetEquipSlotIndex();  // confirmed choice, -1 while open
void Script_SetCollisionFlag(int32_t on);

// One dialogue box.
union TextboxControl {
    int32_t flags;
    struct {
        uint8_t delay;
        uint8_t elapsed;
        uint16_t bits;
    } parts;
};
static_assert(sizeof(TextboxControl) == 4);

struct TextboxNumber {
    uint8_t digits[5];  // least significant first
    int8_t count;
};
static_assert(sizeof(TextboxNumber) == 6);

struct TextboxEntry {
    uint8_t state;  // 0 free, 1 opened, 2 shown
    uint8_t* message;
    uint8_t style;  // 0 bottom, 1 boxed, 2 rectangle, 3 bottom highlighted
    uint8_t background;
    TextboxControl control;
    int16_t page_id;
    uint16_t x, y, width, height;  // the rectangle of styles 1 and 2
    TextboxNumber numbers[5];
};
static_assert(sizeof(TextboxEntry) == 64);

inline constexpr int kTextboxEntries = 4;
extern TextboxEntry g_TextboxEntries[kTextboxEntries];
