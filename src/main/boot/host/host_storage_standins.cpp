// Least bodies of the storage choice until it is written: only a
// VN_CONFIG_HOME set by the user is known.
#include <cstdio>
#include <cstdlib>

#include "boot/host/host_storage.h"
#include "lumo/standin.h"

LUMO_STANDIN int Host_PrepareStorage(int) { return 0; }
LUMO_STANDIN void Host_PortableMode() {}
LUMO_STANDIN int Host_ConfigHome(char* out, size_t capacity) {
    const char* home = std::getenv("VN_CONFIG_HOME");
    if (!home || !*home || !out) return 0;
    const int n = std::snprintf(out, capacity, "%s", home);
    return n > 0 && static_cast<size_t>(n) < capacity;
}
