// Least bodies of the mod host's card-flow entry points until its companion
// files are written: every save path and every loaded block is accepted.
#include "lumo/standin.h"
#include "vn_host_neighbours.h"

LUMO_STANDIN int vn_mod_save_path(const char*) { return 0; }
LUMO_STANDIN int vn_mod_load_admit(const char*, const unsigned char*) { return 0; }
