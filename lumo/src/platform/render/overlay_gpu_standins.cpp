// Least bodies of the overlay hooks until the GPU renderer has them: the
// callbacks are kept but never called.
#include "lumo/standin.h"
#include "platform/render/overlay_gpu.h"

namespace {
LumoOverlayInitCB s_init;
LumoOverlayRenderCB s_render;
}  // namespace

LUMO_STANDIN LumoOverlayInitCB Lumo_OverlayInit_SDL3GPU(LumoOverlayInitCB callback) {
    LumoOverlayInitCB previous = s_init;
    s_init = callback;
    return previous;
}
LUMO_STANDIN LumoOverlayRenderCB Lumo_OverlayRender_SDL3GPU(LumoOverlayRenderCB callback) {
    LumoOverlayRenderCB previous = s_render;
    s_render = callback;
    return previous;
}
