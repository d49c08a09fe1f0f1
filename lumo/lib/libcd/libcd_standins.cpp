// Least bodies of the CD drive until it is written: commands complete, no
// sector source is kept.
#include "libcd/libcd.h"
#include "lumo/standin.h"

LUMO_STANDIN int CdControlB(uint8_t, uint8_t*, uint8_t*) { return 1; }
LUMO_STANDIN void Lumo_CdSetReadCB(LumoCdReadCB) {}
