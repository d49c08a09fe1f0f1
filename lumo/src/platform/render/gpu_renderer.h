// The GPU renderer's entry points: the draw backend operations under their
// `Draw_` names and the display operations. With LUMO_HEADLESS exactly "1"
// every drawing operation goes to the software rasterizer instead.
#pragma once

#include <cstdint>

#include "platform/render/draw_backend.h"

void Draw_Reset();
void Draw_SetTexpageMode(ParamDrawTexpageMode mode);
void Draw_SetTextureWindow(unsigned mask_x, unsigned mask_y, unsigned off_x, unsigned off_y);
void Draw_SetAreaStart(unsigned x, unsigned y);
void Draw_SetAreaEnd(unsigned x, unsigned y);
void Draw_SetOffset(unsigned x, unsigned y);
int Draw_SetHorizontalGrid(unsigned source_width, unsigned target_width);
void Draw_SetMask(int set_mask, int check_mask);
void Draw_ClearImage(const RECT* rect, uint8_t r, uint8_t g, uint8_t b);
void Draw_LoadImage(const RECT* rect, const uint16_t* pixels);
void Draw_StoreImage(const RECT* rect, uint16_t* pixels);
void Draw_MoveImage(const RECT* rect, int dst_x, int dst_y);
void Draw_ResetBuffer();
void Draw_FlushBuffer();
int Draw_PushPrim(const uint64_t* words, int available);
int Draw_ExequeSync();

// Display operations (the picture shown in the window).
void Draw_DisplayEnable(int enabled);
void Draw_DisplayArea(int x, int y);
void Draw_DisplayHorizontalRange(int x1, int x2);
void Draw_DisplayVerticalRange(int y1, int y2);
void Draw_SetDisplayMode(DisplayMode mode);

// Test seam: the next drawing operation reads LUMO_HEADLESS again and keeps
// what it finds, as the first one in a process does.
void Draw_ResetBackendChoiceForTest();
