// Least bodies of host input until the event pump is written: no input.
#include "lumo/standin.h"
#include "platform/input.h"

LUMO_STANDIN void Lumo_PadsPoll() {}
LUMO_STANDIN void MyPadInit(int) {}
LUMO_STANDIN int Lumo_QuitRequested() { return 0; }
