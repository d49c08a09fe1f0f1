// Least bodies of host frame timing until it is written: nothing to start and
// a watch that sees nothing.
#include "lumo/standin.h"
#include "platform/timing.h"

LUMO_STANDIN void Sdl3Common_TimingInit() {}
LUMO_STANDIN int Sdl3Common_AppEventWatch(void*, SDL_Event*) { return 1; }
