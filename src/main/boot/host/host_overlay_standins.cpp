// Least bodies of the settings overlay's pages, the screenshot panel and the
// host bindings until they are written: nothing is painted, the events they
// would take go through, and a pending setup run is left alone.
#include "boot/host/host_overlay.h"
#include "lumo/standin.h"

LUMO_STANDIN void OverlayPaint(const OverlayLayout*) {}
LUMO_STANDIN void OverlayPaintScreenshot(OverlaySurface*, const HostOverlayState*, const OverlayLayout*) {}
LUMO_STANDIN void Host_RunPendingSetup() {}
LUMO_STANDIN bool Host_SettingsEventClosed(const SDL_Event*) { return false; }
LUMO_STANDIN void Host_ProcessScreenshotEvent(HostOverlayState*, const SDL_Event*, SDL_Window*, SDL_Window*) {}
LUMO_STANDIN void Host_ProcessCaptureEvent(HostOverlayState*, const SDL_Event*, SDL_Window*, SDL_Window*) {}
LUMO_STANDIN void Host_ProcessSettingsPageEvent(HostOverlayState*, const SDL_Event*, SDL_Window*, SDL_Window*) {}
