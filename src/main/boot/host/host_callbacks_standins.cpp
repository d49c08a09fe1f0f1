// Least bodies of the game-facing host callbacks until they are written.
#include "boot/host/host_callbacks.h"
#include "lumo/standin.h"

LUMO_STANDIN void Host_ControlGraphics(int, int, int) {}
LUMO_STANDIN void Host_ControlHd(int, const char*) {}
