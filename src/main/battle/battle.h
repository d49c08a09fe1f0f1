// Battle services the field engine calls.
#pragma once

// Boot-time battle reset: player battle state, live enemy count, instance
// counter, the seven enemy slots and global flags.
void Save_InitSystem();

#include <cstdint>

// The player's battle action step (above 1 once the battle rebuild may go on).
extern int32_t g_IlkaActionStep;
// Sets up every battle HUD primitive packet of both draw buffers.
void Battle_DrawHPBar();
