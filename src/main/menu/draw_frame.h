// The menu frame's drawing buffers: the two frame buffers with their ordering
// tables and 2D packet arenas, and which of them the frame draws into.
#pragma once

#include <cstdint>

extern int32_t g_DrawBufferIndex;          // 0 or 1: the buffer being drawn
extern int32_t g_SaveMetadataWindowIndex;  // 0 or 1: the text variant in use

// Sets up both frame buffers and resets the 2D print state.
void Draw_InitBuffers();
// Picks the frame's buffer: its ordering table, its 2D packet arena and the
// 2D ordering-table entry.
void Draw_SelectBuffer();
