// The host overlay's hooks into the GPU renderer: set-up when the renderer
// starts and drawing at each present, after the game picture.
#pragma once

#include <SDL2/SDL_video.h>

// Called once the renderer has started, with its window and GL context.
using LumoOverlayInitCB = void (*)(SDL_Window* window, SDL_GLContext context);
// Called at each present with the window's default framebuffer bound, its
// size in pixels, and blending, scissor and depth off. The callback may change
// any GL state; the renderer sets its own again before it draws.
using LumoOverlayRenderCB = void (*)(int width, int height);

// Each installs its callback and returns the previous one.
LumoOverlayInitCB Lumo_OverlayInit_SDL3GPU(LumoOverlayInitCB callback);
LumoOverlayRenderCB Lumo_OverlayRender_SDL3GPU(LumoOverlayRenderCB callback);

// The installed callbacks (null when none), for the renderer's start-up and
// presentation.
LumoOverlayInitCB OverlayGpuInitCallback();
LumoOverlayRenderCB OverlayGpuRenderCallback();
