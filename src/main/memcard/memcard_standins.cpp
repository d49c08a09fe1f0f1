// Least body of the memory-card manager until it is written.
#include "lumo/standin.h"
#include "memcard/memcard.h"

LUMO_STANDIN void MemCard_InitManager() {}
