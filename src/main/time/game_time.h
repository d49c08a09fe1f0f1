// The game's additive lagged random generator and its four game timers, both
// stepped by the game's vertical-blank callback.
#pragma once

#include <cstdint>

struct GameTimerEntry {
    uint32_t flags;  // 0x1 running, 0x2 counts down, 0x4 held
    int32_t current;
    int32_t limit;
};

extern uint32_t g_DrawPrimGeneratorWords[33];
extern GameTimerEntry g_GameTimers[4];

void Draw_InitGpuHwRegs();          // seeds the generator
uint32_t Draw_FlushPrimQueue();     // one generator step and its value
int32_t Draw_PackPrimColor(int32_t low, int32_t high);
void Boot_VsyncCallback();
void Scene_TickTimers();
void GameTime_InitCounters();
void GameTime_InitCounter0();
void GameTime_InitCounter1();
void GameTime_InitCounter2();
