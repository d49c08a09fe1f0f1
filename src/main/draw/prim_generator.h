// The game's additive lagged random generator, stepped once per vertical
// blank and by every draw from it.
#pragma once

#include <cstdint>

// Two byte-offset indices (words 14 and 15) and the 17 state words from word 16.
extern uint32_t g_DrawPrimGeneratorWords[33];

void Draw_InitGpuHwRegs();       // seeds the generator
uint32_t Draw_FlushPrimQueue();  // one generator step and its value
// low + (high - low) * r / 65536 rounded down, r the low 16 bits of one step.
int32_t Draw_PackPrimColor(int32_t low, int32_t high);
