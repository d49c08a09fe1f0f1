// Least body of the card flow's save-path entry until the companion files are
// written: every save path is accepted and nothing is staged beside it.
#include "lumo/standin.h"
#include "vn_host_neighbours.h"

LUMO_STANDIN int vn_mod_save_path(const char*) { return 0; }
