// The overlay callbacks: stored here, called by start-up (init) and by
// presentation (render).
#include "platform/render/overlay_gpu.h"

#include "platform/render/gpu_internal.h"

namespace {
LumoOverlayInitCB s_init;
LumoOverlayRenderCB s_render;
}  // namespace

LumoOverlayInitCB Lumo_OverlayInit_SDL3GPU(LumoOverlayInitCB callback) {
    LumoOverlayInitCB previous = s_init;
    s_init = callback;
    // Installed after the renderer started: start-up will not call it again,
    // so it sets up now, once.
    if (callback != nullptr && is_platform_init_successful && !gpu_failed && sdl3_window != nullptr &&
        gl_context != nullptr)
        callback(sdl3_window, gl_context);
    return previous;
}

LumoOverlayRenderCB Lumo_OverlayRender_SDL3GPU(LumoOverlayRenderCB callback) {
    LumoOverlayRenderCB previous = s_render;
    s_render = callback;
    return previous;
}

LumoOverlayInitCB OverlayGpuInitCallback() { return s_init; }
LumoOverlayRenderCB OverlayGpuRenderCallback() { return s_render; }
