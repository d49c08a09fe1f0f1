// Field boot: the once-per-process start of the console run-time, the run
// reset, the field scene loop and frame submission.
#pragma once

#include <cstdint>

#include "boot/field/game_state.h"

// Host callbacks (set by the host shell; null when absent).
extern void (*g_BootSceneStarted)();
extern int (*g_BootMovieSkipConfirm)();
extern int (*g_BootTestSave)();
// Told the line of a start-up failure (Boot_InitSystem: host audio, the audio
// capture) just before the process ends with status 2: a windowed host shows
// it in a box, since the window is about to vanish.
extern void (*g_BootStartFailed)(const char* message);

// Once per process.
void Boot_InitSystem();
void Render_ResetScene(int width, int height);

// Every game run.
void Boot_InitGameState();
void Boot_InitMemoryLayout();
void Asset_ResetGameState();
void Boot_InitSubsystems();
void Boot_SyncShutdown();
Vn1GameState* Boot_Shutdown();
void Boot_InitMemCard();

// Field scenes.
int Boot_RunFrame();
int Draw_InitPipeline();
int Draw_RenderFrame();
void Boot_FinishFrame();
uint32_t Boot_FlushSceneFast();
void Boot_SetBackColor(RenderLightingState* lighting, int r, int g, int b);
void Boot_SetLightColor(RenderLightingState* lighting, int index, int r, int g, int b);

// Seam for tests: how the audio-capture exit handler is registered (atexit).
using BootAtExitRegistrar = int (*)(void (*)());
void Boot_SetAtExitRegistrarForTest(BootAtExitRegistrar registrar);
