// Least bodies of the host's crash sections until they are written: empty
// sections, no snapshots.
#include "boot/host/crash_report.h"
#include "lumo/standin.h"

LUMO_STANDIN void Host_DescribeCrash(char* out, size_t size) {
    if (out && size) out[0] = '\0';
}
LUMO_STANDIN void Host_DescribeSaveData(char* out, size_t size) {
    if (out && size) out[0] = '\0';
}
LUMO_STANDIN void Host_TakeRoomSnapshot() {}
