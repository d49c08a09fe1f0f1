// The settings overlay's hooks into the renderer and the event pump.
#pragma once

#include "platform/overlay.h"
#include "platform/render/overlay_gpu.h"

// The callbacks that were installed before the overlay's, called in turn by it.
extern LumoOverlayInitCB s_prevOverlayInit;
extern LumoOverlayRenderCB s_prevOverlayRender;
extern LumoOverlayDestroyCB s_prevOverlayDestroy;

void Host_OverlayInitGPU(SDL_Window* window, SDL_GLContext context);
void Host_OverlayRenderGPU(int width, int height);
void Host_OverlayDestroyGPU();
// True consumes the event.
bool Host_SettingsEvent(const SDL_Event* event);
