// TIM images, texture tables and the movie status queries.
#pragma once

int Draw_CheckDrawStatus();  // 0, or 1/2 while a scene movie is drawing
int Seq_GetElapsed();        // the movie's frame, -1 without a movie
void Draw_ClearOnFlag();
