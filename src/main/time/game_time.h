// The game's four game timers, stepped by the game's vertical-blank callback
// together with the random generator (draw/prim_generator.h).
#pragma once

#include <cstdint>

struct GameTimerEntry {
    uint32_t flags;  // 0x1 running, 0x2 counts down, 0x4 held
    int32_t current;
    int32_t limit;
};

extern GameTimerEntry g_GameTimers[4];

void Boot_VsyncCallback();
void Scene_TickTimers();
void GameTime_InitCounters();
void GameTime_InitCounter0();
void GameTime_InitCounter1();
void GameTime_InitCounter2();
