// The game's four game timers and the vertical-blank callback that steps
// them and the random generator (draw/prim_generator.h).
#include "time/game_time.h"

#include "boot/field/game_state.h"
#include "draw/movie_status.h"
#include "draw/prim_generator.h"

GameTimerEntry g_GameTimers[4];

namespace {

constexpr uint32_t kTimerRunning = 0x1;
constexpr uint32_t kTimerCountsDown = 0x2;
constexpr uint32_t kTimerHeld = 0x4;
// 100 hours of 60 Hz vertical blanks.
constexpr int32_t kPlayTimeLimit = 21600000;

}  // namespace

void Boot_VsyncCallback() {
    Draw_FlushPrimQueue();
    Scene_TickTimers();
}

void Scene_TickTimers() {
    if (g_GameStateBlock.flags & (GSB_PAUSED | GSB_BETWEEN_SCENES)) return;
    if (Draw_CheckDrawStatus() != 0) return;
    for (auto& t : g_GameTimers) {
        if ((t.flags & (kTimerRunning | kTimerHeld)) != kTimerRunning) continue;
        // Two's-complement wrap, as the console's counters did.
        const uint32_t step = (t.flags & kTimerCountsDown) ? 0xFFFFFFFFu : 1u;
        t.current = static_cast<int32_t>(static_cast<uint32_t>(t.current) + step);
    }
}

void GameTime_InitCounter0() { g_GameTimers[0] = {kTimerRunning, 0, kPlayTimeLimit}; }
void GameTime_InitCounter1() { g_GameTimers[1] = {kTimerRunning, 0, 0}; }
void GameTime_InitCounter2() { g_GameTimers[2] = {kTimerRunning, 0, 0}; }

void GameTime_InitCounters() {
    GameTime_InitCounter0();
    GameTime_InitCounter2();
    GameTime_InitCounter1();
}
