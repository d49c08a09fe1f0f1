// Least bodies of the game's generator and timers until they are written.
#include "lumo/standin.h"
#include "time/game_time.h"

LUMO_STANDIN uint32_t g_DrawPrimGeneratorWords[33];
LUMO_STANDIN GameTimerEntry g_GameTimers[4];

LUMO_STANDIN void Draw_InitGpuHwRegs() {}
LUMO_STANDIN uint32_t Draw_FlushPrimQueue() { return 0; }
LUMO_STANDIN int32_t Draw_PackPrimColor(int32_t low, int32_t) { return low; }
LUMO_STANDIN void Boot_VsyncCallback() {}
LUMO_STANDIN void Scene_TickTimers() {}
LUMO_STANDIN void GameTime_InitCounters() {}
LUMO_STANDIN void GameTime_InitCounter0() {}
LUMO_STANDIN void GameTime_InitCounter1() {}
LUMO_STANDIN void GameTime_InitCounter2() {}
