// Least bodies of the disc dialogs until they are written: no dialog can be
// shown.
#include "boot/host/host_disc.h"
#include "lumo/standin.h"

LUMO_STANDIN int Host_RequestImage(int) { return 0; }
LUMO_STANDIN int Host_ChooseDiscs(const char*[2]) { return -1; }
