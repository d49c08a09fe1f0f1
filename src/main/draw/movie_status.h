// Whether a scene movie is drawing, and the clear of the screen it drew over
// once it ends.
#pragma once

#include <cstdint>

int Draw_CheckDrawStatus();  // 0, or 1/2 while a scene movie is drawing
int32_t Draw_GetDrawEnabled();
int Seq_GetElapsed();        // the movie's frame, -1 without a movie
void Draw_ClearOnFlag();
