// Least bodies of the window and overlay hooks until the platform window is
// written: no window, the hooks are kept but never called.
#include "lumo/standin.h"
#include "platform/overlay.h"

namespace {
LumoOverlayEventFilter s_filter;
LumoOverlayDestroyCB s_destroy;
}  // namespace

LUMO_STANDIN SDL_Window* Lumo_GetWindow_SDL3() { return nullptr; }
LUMO_STANDIN int Lumo_SetFullscreen_SDL3(int enabled) { return enabled ? 0 : 1; }
LUMO_STANDIN LumoOverlayEventFilter Lumo_SetOverlayEventFilter_SDL3(LumoOverlayEventFilter filter) {
    LumoOverlayEventFilter previous = s_filter;
    s_filter = filter;
    return previous;
}
LUMO_STANDIN LumoOverlayDestroyCB Lumo_OverlayDestroyCB(LumoOverlayDestroyCB callback) {
    LumoOverlayDestroyCB previous = s_destroy;
    s_destroy = callback;
    return previous;
}
