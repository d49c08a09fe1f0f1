// Least bodies of the movie status queries until they are written: no movie.
#include "asset/tim.h"
#include "lumo/standin.h"

LUMO_STANDIN int Draw_CheckDrawStatus() { return 0; }
LUMO_STANDIN int Seq_GetElapsed() { return -1; }
LUMO_STANDIN void Draw_ClearOnFlag() {}
