// Least bodies of the menu frame's buffers until the frame code is written:
// the print state is reset, no arena is chosen (callers that draw set one).
#include "draw/print.h"
#include "lumo/standin.h"
#include "menu/draw_frame.h"

LUMO_STANDIN int32_t g_DrawBufferIndex;
LUMO_STANDIN int32_t g_SaveMetadataWindowIndex;

LUMO_STANDIN void Draw_InitBuffers() { Draw_ResetPrintState(); }
LUMO_STANDIN void Draw_SelectBuffer() {}
