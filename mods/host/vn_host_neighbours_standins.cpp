// Least bodies of the host facilities the start sequence calls, until each is
// written: nothing stored, nothing installed, everything available.
#include <cstring>

#include "lumo/standin.h"
#include "vn_host_neighbours.h"

