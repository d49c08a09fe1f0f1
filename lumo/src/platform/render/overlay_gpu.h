// The host overlay's hooks into the GPU renderer: set-up when the renderer
// starts and drawing at each present, after the game picture.
#pragma once

struct SDL_Window;
struct SDL_GPUDevice;
struct SDL_GPUCommandBuffer;
struct SDL_GPURenderPass;

using LumoOverlayInitCB = void (*)(SDL_Window* window, SDL_GPUDevice* device);
using LumoOverlayRenderCB = void (*)(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass);

// Each installs its callback and returns the previous one.
LumoOverlayInitCB Lumo_OverlayInit_SDL3GPU(LumoOverlayInitCB callback);
LumoOverlayRenderCB Lumo_OverlayRender_SDL3GPU(LumoOverlayRenderCB callback);
