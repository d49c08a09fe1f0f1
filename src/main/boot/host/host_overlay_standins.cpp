// Least bodies of the settings overlay until it is written: nothing is drawn
// and every event goes through.
#include "boot/host/host_overlay.h"
#include "lumo/standin.h"

LUMO_STANDIN LumoOverlayInitCB s_prevOverlayInit;
LUMO_STANDIN LumoOverlayRenderCB s_prevOverlayRender;
LUMO_STANDIN LumoOverlayDestroyCB s_prevOverlayDestroy;

LUMO_STANDIN void Host_OverlayInitGPU(SDL_Window* window, SDL_GLContext context) {
    if (s_prevOverlayInit) s_prevOverlayInit(window, context);
}
LUMO_STANDIN void Host_OverlayRenderGPU(int width, int height) {
    if (s_prevOverlayRender) s_prevOverlayRender(width, height);
}
LUMO_STANDIN void Host_OverlayDestroyGPU() {
    if (s_prevOverlayDestroy) s_prevOverlayDestroy();
}
LUMO_STANDIN bool Host_SettingsEvent(const SDL_Event*) { return false; }
