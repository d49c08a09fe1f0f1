// The overlay callbacks: stored here, called by start-up (init) and by
// presentation (render).
#include "platform/render/overlay_gpu.h"

namespace {
LumoOverlayInitCB s_init;
LumoOverlayRenderCB s_render;
}  // namespace

LumoOverlayInitCB Lumo_OverlayInit_SDL3GPU(LumoOverlayInitCB callback) {
    LumoOverlayInitCB previous = s_init;
    s_init = callback;
    return previous;
}

LumoOverlayRenderCB Lumo_OverlayRender_SDL3GPU(LumoOverlayRenderCB callback) {
    LumoOverlayRenderCB previous = s_render;
    s_render = callback;
    return previous;
}

LumoOverlayInitCB OverlayGpuInitCallback() { return s_init; }
LumoOverlayRenderCB OverlayGpuRenderCallback() { return s_render; }
