// Least bodies of the card file backend until it is written: empty cards.
#include "lumo/card_file.h"
#include "lumo/standin.h"

LUMO_STANDIN DIRENTRY* my_firstfile(const char*, DIRENTRY*) { return nullptr; }
LUMO_STANDIN DIRENTRY* my_nextfile(DIRENTRY*) { return nullptr; }
LUMO_STANDIN int32_t my_erase(const char*) { return 0; }
LUMO_STANDIN int32_t my_format(const char*) { return 0; }
