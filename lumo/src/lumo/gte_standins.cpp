// Least bodies of the coprocessor registers until they are written.
#include "lumo/gte.h"
#include "lumo/standin.h"

LUMO_STANDIN void Lumo_GteDataWrite(unsigned, unsigned) {}
LUMO_STANDIN unsigned Lumo_GteDataRead(unsigned) { return 0; }
LUMO_STANDIN void Lumo_GteCtrlWrite(unsigned, unsigned) {}
LUMO_STANDIN unsigned Lumo_GteCtrlRead(unsigned) { return 0; }
